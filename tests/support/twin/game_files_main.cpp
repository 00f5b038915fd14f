// vlm_test_game_files DIR [--second-rail-loop]: the binary files of the generated test game folder: the program
// file "_.EXE", MAP01 (the twin map with its rail and road loops, station, stop, trains and bus; with
// --second-rail-loop the train of slot 0 runs on a second loop of its own), MAP02 to
// MAP10 (the same map, each with a raised patch at a place of its own), the palettes, BASE.DAT,
// DIP.DAT, the map graphics with a distinct sprite for every piece, and layout.json: where on MAP01
// the tests find the rail loop's cells, the station and bus-stop records' cells, the train slots in use, seven
// straight loop cells at least 16 cells from every station with no vehicle on them ("rail_straight")
// and a flat free area ([x0, y0, x1, y1]); cells are [x, y].
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "map_fixtures.hpp"
#include "test_support.hpp"
#include "twin_game.hpp"

namespace {

std::string cell_list(const std::vector<std::pair<int, int>>& cells) {
    std::string text;
    for (const auto& [x, y] : cells)
        text += fmt::format("{}[{}, {}]", text.empty() ? "" : ", ", x, y);
    return text;
}

} // namespace

int main(int argc, char** argv) {
    const bool second_loop = argc == 3 && std::string(argv[2]) == "--second-rail-loop";
    if (argc != 2 && !second_loop) {
        std::fputs("usage: vlm_test_game_files DIR [--second-rail-loop]\n", stderr);
        return 2;
    }
    try {
        const std::filesystem::path folder = argv[1];
        namespace twin = vlm::cli::test;
        twin::write_game_files(folder);
        const auto& exe = twin::twin_exe_with_buildings();
        vlm::test::write_file(folder / "_.EXE", std::string(exe.begin(), exe.end()));
        const auto maps = twin::generated_maps(second_loop);
        for (const auto& [name, map] : maps)
            twin::write_twin_map(folder / name, map);
        vlm::render::test::write_graphics_folder(vlm::render::test::patterned_graphics(), folder);
        // Station 0 stands beside the rail loop's first side, bus stop 0 beside the road loop's; slot 0 is the train on
        // that side (or on the second loop), slot 2 the goods train bought but not placed; the far side's cells from
        // its corner on are straight, at least 16 cells from the station; the area far from all track is flat. The
        // listed straight starts two cells from the corner, so that its second cell has two straight cells on either
        // side: the middle of a station's track row of five, which is where the editor puts a station clicked on the
        // track.
        const twin::Loop loop = twin::rail_loop(maps.front().second);
        std::vector<std::pair<int, int>> straight;
        for (int k = 2; k <= 8; ++k)
            straight.push_back(twin::loop_cell(loop, loop.along, k));
        vlm::test::write_file(folder / "layout.json",
                              fmt::format("{{\n  \"rail_loop\": [{}],\n  \"stations\": [{}],\n"
                                          "  \"stops\": [{}],\n"
                                          "  \"train_slots\": [0, 2],\n  \"rail_straight\": [{}],\n"
                                          "  \"free_area\": [90, 90, 113, 113]\n}}\n",
                                          cell_list(twin::loop_cells(loop)), cell_list({twin::station_cell()}),
                                          cell_list({twin::bus_stop_cell()}), cell_list(straight)));
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "vlm_test_game_files: %s\n", error.what());
        return 1;
    }
}
