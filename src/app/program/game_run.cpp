#include "game_run.hpp"

#include <fmt/format.h>

#include <vlm/app/import_job.hpp>
#include <vlm/cli/shared.hpp>
#include <vlm/core/version.hpp>

namespace vlm::app::program {

namespace {

std::string path_text(const std::filesystem::path& path) {
    return log::printable(log::to_utf8(path), 1024);
}

} // namespace

int run_game(const Options& given, const UserDirs& dirs, const std::string& command_line, AfterGame& after,
             const Knowledge& knowledge) {
    (void)after;
    (void)knowledge;
    Options options = given;
    VLM_LOG_SCOPE("run_game", "data={} headless={} frames={}", path_text(options.data), options.headless,
                  options.frames);
    VLM_LOG("app", info, "{} starting: {}", core::version_text(), log::printable(command_line, 4096));
    VLM_LOG("app", info, "player data folder {}{}", path_text(dirs.root), dirs.portable ? " (portable)" : "");
    const bool in_use = !options.headless || !options.user_dir.empty();
    if (options.data.empty() && in_use && has_imported_game(dirs.data)) {
        options.data = dirs.data;
        VLM_LOG("app", info, "imported game data in {}", path_text(options.data));
    }
    if (options.data.empty()) {
        if (options.headless && options.frames == 0) {
            cli::write_text(stderr,
                            "velmora: no imported game in " + dirs.data.string() + " (use --data or --import)\n");
            return 1;
        }
        cli::write_text(stderr, "velmora: the first-start import screen is not built yet\n");
        return 2;
    }
    cli::write_text(
        stderr, fmt::format("velmora: the game is not built yet (game data in {} loaded)\n", options.data.string()));
    return 2;
}

} // namespace vlm::app::program
