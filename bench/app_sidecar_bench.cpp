// A map-screen frame that redraws the map views, in one run on MAP01 of a game folder: the game
// loaded from a save whose sidecar (VELMORA.JSON) is small  vs  the same game loaded from a save
// whose sidecar holds 740,000 more values. The map views read the map without the sidecar, so the
// two frames should cost the same.
//   app_sidecar_bench GAME_FILES [rounds]   (GAME_FILES holds _.EXE, PLT1..3.COL and MAP01)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <vlm/app/game_app.hpp>
#include <vlm/app/user_dirs.hpp>

#include "bench_game.hpp"
#include "bench_map_screen.hpp"
#include "bench_support.hpp"

namespace {

namespace fs = std::filesystem;
using vlm::bench::median;
using vlm::bench::seconds_of;

constexpr int frames_per_round = 20;
constexpr std::size_t padding_values = 740'000;

/// The map screen of the game saved in `slot` of the user folder at `root`, loaded again.
vlm::bench::MapScreen loaded(const fs::path& files, const fs::path& root, int slot) {
    vlm::bench::MapScreen screen(files);
    screen.app->run_options.dirs = vlm::app::make_user_dirs(root, false);
    if (!screen.app->load_slot(slot)) {
        std::fprintf(stderr, "slot %d cannot be loaded\n", slot);
        std::exit(1);
    }
    screen.app->set_speed(0);
    for (int i = 0; i < 3; ++i)
        screen.app->frame(vlm::bench::MapScreen::frame_us, false);
    return screen;
}

/// The seconds of one frame that redraws the map, the median of a round.
double redraw_frame(vlm::app::GameApp& app) {
    return seconds_of([&] {
               for (int f = 0; f < frames_per_round; ++f) {
                   app.map_dirty = true;
                   app.frame(0, false);
               }
           }) /
           frames_per_round;
}

} // namespace

int main(int argc, char** argv) {
    const vlm::bench::BenchArgs args(argc, argv, "app_sidecar_bench");
    const vlm::bench::ScratchDir scratch("vlm-sidecar-bench");
    {
        // One game saved twice: slot 2's sidecar gets a member of many values that the game keeps.
        vlm::bench::MapScreen screen(args.files);
        screen.app->run_options.dirs = vlm::app::make_user_dirs(scratch.path(), false);
        fs::create_directories(screen.app->run_options.dirs.saves);
        if (!screen.app->save_slot(1, "") || !screen.app->save_slot(2, "")) {
            std::fprintf(stderr, "the game cannot be saved\n");
            return 1;
        }
        const fs::path sidecar = vlm::app::save_slot_name(screen.app->run_options.dirs, 2) / "VELMORA.JSON";
        std::ifstream in(sidecar, std::ios::binary);
        std::string text{std::istreambuf_iterator<char>(in), {}};
        const std::size_t end = text.rfind('}');
        if (end == std::string::npos) {
            std::fprintf(stderr, "%s holds no object\n", sidecar.c_str());
            return 1;
        }
        std::string padding = ",\n  \"bench_padding\": [0";
        for (std::size_t i = 1; i < padding_values; ++i)
            padding += ",0";
        padding += "]\n";
        text.insert(end, padding);
        std::ofstream(sidecar, std::ios::binary | std::ios::trunc) << text;
    }
    vlm::bench::MapScreen small = loaded(args.files, scratch.path(), 1);
    vlm::bench::MapScreen large = loaded(args.files, scratch.path(), 2);
    std::vector<double> small_frames, large_frames;
    for (int round = 0; round < args.rounds; ++round)
        vlm::bench::alternate(
            round, [&] { large_frames.push_back(redraw_frame(*large.app)); },
            [&] { small_frames.push_back(redraw_frame(*small.app)); });
    std::printf("map redraw frame: sidecar of %zu more values min %.4f ms median %.4f ms max %.4f ms, small sidecar "
                "min %.4f ms median %.4f ms max %.4f ms, ratio of the medians %.3f\n",
                padding_values, *std::min_element(large_frames.begin(), large_frames.end()) * 1e3,
                median(large_frames) * 1e3, *std::max_element(large_frames.begin(), large_frames.end()) * 1e3,
                *std::min_element(small_frames.begin(), small_frames.end()) * 1e3, median(small_frames) * 1e3,
                *std::max_element(small_frames.begin(), small_frames.end()) * 1e3,
                median(large_frames) / median(small_frames));
    return 0;
}
