// The game program's start-up against its peers, in one run:
//   - `velmora --version` against `velmora-cli --version` (both whole processes, alternately);
//   - one frame of the first-start import screen, 1280 x 720, software renderer, unpaced, against
//     the 33.3 ms of a frame at 30 frames per second;
//   - loading the generated game folder (`LoadedData` with the test twin's builds) against reading
//     every file of that folder;
//   - a headless first start (3 frames and a shot of the import screen), which loads SDL, against
//     the same start of another build of velmora when one is named (one that links SDL, say).
//   app_program_bench [rounds [other-velmora]]   prints min and median of each and the medians' ratio
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <vlm/app/import_screen.hpp>
#include <vlm/app/loaded_data.hpp>
#include <vlm/platform/platform.hpp>
#include <vlm/platform/window.hpp>

#include "bench_support.hpp"
#include "twin_game.hpp"

extern char** environ;

namespace {

using namespace vlm;
namespace fs = std::filesystem;

void spawn_quietly(const std::string& program, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    std::string name = program;
    argv.push_back(name.data());
    std::vector<std::string> copies = args;
    for (auto& arg : copies)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", 1, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", 1, 0);
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("cannot start " + program);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(program + " failed");
}

std::uint64_t read_every_file(const fs::path& folder) {
    std::uint64_t bytes = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) bytes += bench::read_all(entry.path()).size();
    return bytes;
}

void report(const char* row, const std::vector<double>& ours, const std::vector<double>& peer, const char* peer_name) {
    const auto min = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };
    std::printf("%-40s ours min %8.3f ms median %8.3f ms | %s min %8.3f ms median %8.3f ms | ratio %.2f\n", row,
                min(ours) * 1e3, bench::median(ours) * 1e3, peer_name, min(peer) * 1e3, bench::median(peer) * 1e3,
                bench::median(ours) / bench::median(peer));
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 20;
    const std::string other_velmora = argc > 2 ? argv[2] : "";
    try {
        // Whole processes: the game program against the console tool.
        std::vector<double> velmora, cli;
        for (int round = 0; round < rounds; ++round)
            bench::alternate(
                round, [&] { velmora.push_back(bench::seconds_of([] { spawn_quietly(VLM_VELMORA, {"--version"}); })); },
                [&] { cli.push_back(bench::seconds_of([] { spawn_quietly(VLM_VELMORA_CLI, {"--version"}); })); });
        report("velmora --version", velmora, cli, "velmora-cli");
        {
            bench::ScratchDir scratch("velmora-start");
            const auto start = [&](const std::string& program) {
                return bench::seconds_of([&] {
                    spawn_quietly(program, {"--headless", "--user-dir", scratch.path().string(), "--frames", "3",
                                            "--shot", (scratch.path() / "s.png").string()});
                });
            };
            std::vector<double> ours, other;
            for (int round = 0; round < rounds; ++round) {
                if (other_velmora.empty()) {
                    ours.push_back(start(VLM_VELMORA));
                    continue;
                }
                bench::alternate(
                    round, [&] { ours.push_back(start(VLM_VELMORA)); }, [&] { other.push_back(start(other_velmora)); });
            }
            if (other_velmora.empty())
                std::printf("%-40s ours min %8.3f ms median %8.3f ms (name another velmora to compare)\n",
                            "headless first start, 3 frames", *std::min_element(ours.begin(), ours.end()) * 1e3,
                            bench::median(ours) * 1e3);
            else
                report("headless first start, 3 frames", ours, other, "other velmora");
        }

        bench::quiet_logs();
        {
            // Frames of the import screen, unpaced, in a 1280 x 720 window of the software renderer.
            bench::ScratchDir scratch("velmora-screen");
            const platform::Platform platform({"velmora", true});
            platform::WindowOptions options;
            options.title = "Velmora";
            options.size = {1280, 720};
            options.ui = true;
            platform::Window window(options);
            app::ImportScreenParams params;
            params.target = scratch.path() / "data";
            params.language = app::Language::en;
            params.fps = 0;
            constexpr std::uint64_t frames = 30;
            params.frames = frames;
            app::run_import_screen(window, params); // the GUI's fonts and textures are made once
            std::vector<double> frame, budget;
            for (int round = 0; round < rounds; ++round) {
                frame.push_back(bench::seconds_of([&] { app::run_import_screen(window, params); }) / frames);
                budget.push_back(1.0 / 30.0);
            }
            report("import screen frame 1280x720 (software)", frame, budget, "30 fps frame");
        }
        {
            // The generated game folder, made here by the tests' own generator.
            bench::ScratchDir scratch("velmora-data");
            const fs::path game = scratch.path() / "game";
            bench::shell("python3 " VLM_GAME_DATA_SCRIPT " " + game.string() + " --files-writer " VLM_GAME_FILES +
                         " > /dev/null");
            read_every_file(game);
            std::vector<double> load, read;
            for (int round = 0; round < rounds; ++round)
                bench::alternate(
                    round,
                    [&] {
                        load.push_back(bench::seconds_of([&] {
                            const auto data = std::make_unique<app::LoadedData>(game, cli::test::sim_run_exe_builds());
                        }));
                    },
                    [&] { read.push_back(bench::seconds_of([&] { read_every_file(game); })); });
            report("LoadedData (generated folder)", load, read, "reading its files");
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "app_program_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
