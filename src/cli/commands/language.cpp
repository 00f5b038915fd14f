#include <array>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include <vlm/app/language_pack.hpp>
#include <vlm/cli/cli.hpp>
#include <vlm/cli/common.hpp>
#include <vlm/core/log.hpp>
#include <vlm/formats/game_text.hpp>

namespace {

using namespace vlm;

constexpr std::string_view usage_text = "usage: language template [--out <file>] | language check <file>";
/// Bounds of the texts in a line: a path, a file's name or stem and a finding's key are named whole
/// (a key can be no longer than its pack), the pack's name as the game's log names it.
constexpr std::size_t shown_path_bytes = 4096;
constexpr std::size_t shown_name_bytes = 1024;
constexpr std::size_t shown_key_bytes = app::max_language_pack_bytes;
constexpr std::size_t shown_pack_name_bytes = 64;

int usage_error(std::string_view message) {
    VLM_LOG("cli", error, "language: {} ({})", message, usage_text);
    return 2;
}

/// Standard output that cannot take the text (a full device, a closed pipe) fails the command; the
/// tool's entry says why.
int print(std::string_view text) {
    return cli::write_stdout(text) ? 0 : 1;
}

int make_template(const cli::ParsedArgs& args) {
    const auto out = args.value("--out");
    if (const std::string empty = cli::empty_path_error(out, "--out", "file"); !empty.empty())
        return usage_error(empty);
    const std::string text = app::language_pack_template();
    if (!out) return print(text);
    if (const std::string problem = cli::write_whole_file(cli::utf8_path(*out), text); !problem.empty()) {
        VLM_LOG("cli", error, "language template: cannot write {}: {}", log::printable(*out, shown_path_bytes),
                problem);
        return 1;
    }
    return print(fmt::format("wrote {}\n", log::printable(*out, shown_path_bytes)));
}

int check(const cli::ParsedArgs& args) {
    const std::filesystem::path path = cli::utf8_path(args.positionals[1]);
    // A file's name and every text of the pack may hold any bytes: each is escaped in the lines.
    const std::string file_name = log::path_text(path.filename(), shown_name_bytes);
    const std::string stem = log::to_utf8(path.stem());
    std::string why;
    const auto pack = app::read_language_pack_file(path, stem, &why);
    if (!pack) {
        VLM_LOG("cli", error, "language check: cannot read {}: {}",
                log::printable(args.positionals[1], shown_path_bytes), why);
        return 1;
    }
    std::string out;
    // A finding of the whole file (line 0) names the file alone.
    for (const app::LanguagePackFinding& finding : pack->findings)
        out += fmt::format("{} {}{}{}: {}\n", finding.error ? "error  " : "warning", file_name,
                           finding.line > 0 ? fmt::format(":{}", finding.line) : std::string(),
                           finding.key.empty() ? std::string() : " " + log::printable(finding.key, shown_key_bytes),
                           log::printable(finding.message, shown_name_bytes));
    const std::size_t errors = pack->error_count();
    // A file refused whole names no code and no name: the summary still names the pack by its file.
    out += fmt::format("{}{}: {} of {} texts translated, {} error(s), {} warning(s)\n",
                       log::printable(pack->code.empty() ? stem : pack->code, shown_name_bytes),
                       pack->name.empty()
                           ? ""
                           : " (" + log::printable(formats::game_text_to_utf8(pack->name), shown_pack_name_bytes) + ")",
                       pack->texts.size(), app::text_count, errors, pack->findings.size() - errors);
    if (const int failed = print(out)) return failed;
    return errors > 0 ? 1 : 0;
}

int run(const cli::Context& context) {
    static constexpr std::array<std::string_view, 1> value_options = {"--out"};
    std::string error;
    const auto args = cli::parse_args(context.args, value_options, {}, error);
    if (!args) return usage_error(error);
    if (args->positionals.empty()) return usage_error("missing subcommand");
    const auto& words = args->positionals;
    if (words.size() == 1 && words[0] == "template") return make_template(*args);
    if (words.size() == 2 && words[0] == "check") return check(*args);
    VLM_LOG("cli", error, "language: unknown or incomplete subcommand '{}' ({})", log::printable(words[0]), usage_text);
    return 2;
}

constexpr cli::Action actions[] = {{"template"}, {"check"}};

const cli::CommandRegistration registration({"language", "template [--out <file>] | check <file>",
                                             "translation pack template and check", run, usage_text, actions});

} // namespace
