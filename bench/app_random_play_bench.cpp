// Seeded random play of the map screen, longer than the tests play it: every screen of the tests
// over many seeds, each seed's screen compared with a whole redraw at the moments it draws. Prints
// each failing seed with its steps shortened fully; exits 1 when any failed.
//   app_random_play_bench GAME [first_seed] [seeds] [actions]   (GAME: the generated game folder)
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include <vlm/app/game_app.hpp>
#include <vlm/app/game_mods.hpp>
#include <vlm/app/loaded_data.hpp>
#include <vlm/app/user_dirs.hpp>
#include <vlm/core/log.hpp>

#include "bench_game.hpp"
#include "random_play.hpp"

namespace {

namespace fs = std::filesystem;

/// A folder of its own below the system's temporary folder, removed at the end.
class ScratchFolder {
public:
    ScratchFolder() {
        std::string name = (fs::temp_directory_path() / "vlm-random-play-XXXXXX").string();
        if (::mkdtemp(name.data()) == nullptr) {
            std::fprintf(stderr, "app_random_play_bench: cannot make a temporary folder\n");
            std::exit(2);
        }
        path = name;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    fs::path path;
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: app_random_play_bench GAME [first_seed] [seeds] [actions]\n");
        return 2;
    }
    const fs::path game = argv[1];
    const std::uint64_t first = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1;
    const std::uint64_t seeds = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 50;
    const int actions = argc > 4 ? std::atoi(argv[4]) : 1000;
    vlm::log::Config config;
    config.default_levels = "off";
    config.use_environment = false;
    vlm::log::init(config);

    ScratchFolder scratch;
    // A copy of the folder, with the left column's pictures that the generated folder lacks.
    const fs::path copy = scratch.path / "game";
    std::unique_ptr<vlm::app::LoadedData> loaded;
    try {
        fs::copy(game, copy, fs::copy_options::recursive);
        if (fs::is_directory(copy / "editions"))
            for (const fs::directory_entry& edition : fs::directory_iterator(copy / "editions"))
                if (fs::is_directory(edition.path() / "files")) {
                    vlm::test::add_left_column_pictures(edition.path() / "files");
                    vlm::test::size_tool_windows(edition.path() / "files");
                }
        loaded = std::make_unique<vlm::app::LoadedData>(copy, vlm::bench::game_builds());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "app_random_play_bench: %s\n", e.what());
        return 2;
    }
    vlm::app::LoadedData& data = *loaded;
    int made = 0;
    const vlm::test::AppMaker make = [&](const vlm::app::Settings& settings) {
        const fs::path user = scratch.path / ("user" + std::to_string(made++));
        std::error_code ignored;
        fs::remove_all(scratch.path / ("user" + std::to_string(made - 2)), ignored);
        vlm::app::GameResources resources;
        resources.data = &data;
        resources.tables = &data.tables;
        resources.painter = data.painter.get();
        vlm::app::GameRunOptions options;
        options.maps = data.game_data.maps;
        options.dirs = vlm::app::make_user_dirs(user, false);
        fs::create_directories(options.dirs.saves);
        options.mods = std::make_shared<const vlm::app::GameMods>(user / "mods", "de", vlm::app::ModChoices{});
        return std::make_unique<vlm::app::GameApp>(resources, options, settings);
    };
    int failed = 0;
    for (std::uint64_t seed = first; seed < first + seeds; ++seed)
        for (const vlm::test::PlayConfig& screen : vlm::test::play_configs) {
            const auto began = std::chrono::steady_clock::now();
            std::optional<vlm::test::PlayFailure> failure = vlm::test::random_play(make, screen, seed, actions);
            const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
            if (!failure) {
                std::printf("seed %llu on %s: as a whole redraw draws it (%.1f s)\n",
                            static_cast<unsigned long long>(seed), screen.name, took);
                std::fflush(stdout);
                continue;
            }
            ++failed;
            const std::size_t played = failure->steps.size();
            if (!failure->steps.empty()) *failure = vlm::test::shorten(make, screen, *failure, std::chrono::hours(24));
            std::printf("seed %llu on %s: %s\n%zu step(s), shortened from %zu:\n%s",
                        static_cast<unsigned long long>(seed), screen.name, failure->difference.c_str(),
                        failure->steps.size(), played, vlm::test::listing(failure->steps).c_str());
            std::fflush(stdout);
        }
    return failed == 0 ? 0 : 1;
}
