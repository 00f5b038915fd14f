// The game's own pages and the map editor started from the game program, each against its budget,
// in one run over the generated game folder:
//   - `run_editor_mode` to the first editor frame (headless, software renderer, the loaded data's
//     graphics) against 100 ms;
//   app_pages_bench [rounds]   prints min and median of each and the median's ratio to the budget
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <vlm/app/loaded_data.hpp>
#include <vlm/app/user_dirs.hpp>
#include <vlm/platform/platform.hpp>
#include <vlm/platform/window.hpp>

#include "bench_support.hpp"
#include "game_run.hpp"
#include "twin_game.hpp"

namespace {

using namespace vlm;
namespace fs = std::filesystem;

/// The map editor over the loaded data for exactly one frame, as the title menu starts it.
void editor_rows(const fs::path& game, const fs::path& user, int rounds) {
    const auto data =
        std::make_unique<app::LoadedData>(game, cli::test::sim_run_exe_builds(), cli::test::drawable_tables);
    const platform::Platform platform({"velmora", true});
    platform::WindowOptions window_options;
    window_options.title = "Velmora";
    window_options.size = {640, 480};
    window_options.ui = true;
    platform::Window window(window_options);
    app::program::Options options;
    options.data = game;
    options.user_dir = user;
    options.headless = true;
    options.frames = 1;
    const app::UserDirs dirs = app::make_user_dirs(user, false);
    const app::program::Knowledge knowledge;
    bool back = false;
    const auto first_frame = [&] {
        if (app::program::run_editor_mode(options, dirs, window, data.get(), app::Language::en, &back, knowledge) != 0)
            throw std::runtime_error("the editor did not run");
    };
    first_frame(); // the GUI's fonts and textures are made once per window
    const std::vector<double> seconds = bench::times_of(rounds, [&](int) { first_frame(); });
    bench::print_budget_row("", "run_editor_mode to the first editor frame", seconds, 0.100);
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    try {
        bench::ScratchDir scratch("velmora-pages");
        const fs::path game = scratch.path() / "game";
        bench::shell("python3 " VLM_GAME_DATA_SCRIPT " " + game.string() + " --files-writer " VLM_GAME_FILES +
                     " > /dev/null");
        bench::quiet_logs();
        editor_rows(game, scratch.path() / "user", rounds);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "app_pages_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
