#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <vlm/cli/cli.hpp>
#include <vlm/cli/common.hpp>
#include <vlm/core/log.hpp>
#include <vlm/core/os.hpp>
#include <vlm/core/support_bundle.hpp>
#include <vlm/mods/mod_setup.hpp>
#include <vlm/mods/original_files.hpp>

namespace {

using namespace vlm;

int run(const cli::Context& context) {
    constexpr std::array<std::string_view, 2> value_options = {"--mods-dir", "--editions"};
    std::string error;
    const auto args = cli::parse_args(context.args, value_options, {}, error);
    // A failed parse has said why; the folder is the first word, and an empty one names none.
    if (args)
        error = args->positionals.empty() ? std::string("missing output folder")
                                          : cli::empty_path_error(args->positionals.front(), "<out-dir>", "folder");
    if (!error.empty()) {
        VLM_LOG("cli", error, "support-bundle: {} ({})", error,
                "usage: support-bundle <out-dir> [file...] [--mods-dir <dir>]");
        return 2;
    }
    const std::filesystem::path out_dir = cli::utf8_path(args->positionals.front());
    std::vector<std::filesystem::path> extra_files;
    for (std::size_t i = 1; i < args->positionals.size(); ++i)
        extra_files.push_back(cli::utf8_path(args->positionals[i]));
    const auto mods_word = args->value("--mods-dir");
    const std::filesystem::path mods_dir = mods_word ? cli::utf8_path(*mods_word) : cli::default_mods_dir();

    // The editions serve only to recognise the original game's files among the mods' files.
    const mods::OriginalFiles originals = [&] {
        const content::EditionDb editions = cli::edition_db_from_args(*args);
        return mods::OriginalFiles(editions.all());
    }();
    const crash::AppInfo manifest_lines = mods::log_installed(mods_dir, &originals, std::nullopt);

    // Ctrl-C and termination requests stop the copies between two pieces; the writer then removes
    // the bundle it had begun, and the folders made for it go too.
    const cli::MadeFolders made(out_dir);
    const os::InterruptCatcher catcher;
    const std::filesystem::path bundle = crash::write_support_bundle(out_dir, extra_files, nullptr, manifest_lines);
    if (bundle.empty()) {
        // The writer has logged why.
        made.remove();
        if (const auto interrupt = os::caught_interrupt()) return interrupt->exit_status;
        return 1;
    }
    cli::write_stdout(log::path_text(bundle) + "\n");
    return 0;
}

const cli::CommandRegistration registration({"support-bundle",
                                             "<out-dir> [file...] [--mods-dir <dir>] [--editions <dir>]",
                                             "copy logs, crash reports and files into a folder; the manifest lists "
                                             "the installed mods",
                                             run});

} // namespace
