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

/// The cells of the rail loop, clockwise from its top-left corner.
std::vector<std::pair<int, int>> rail_loop_cells(const vlm::cli::test::LoopBounds& b) {
    std::vector<std::pair<int, int>> cells;
    for (int x = b.x0; x < b.x1; ++x)
        cells.emplace_back(x, b.y0);
    for (int y = b.y0; y < b.y1; ++y)
        cells.emplace_back(b.x1, y);
    for (int x = b.x1; x > b.x0; --x)
        cells.emplace_back(x, b.y1);
    for (int y = b.y1; y > b.y0; --y)
        cells.emplace_back(b.x0, y);
    return cells;
}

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
        twin::TwinMap map01;
        map01.long_rail_loop = true;
        map01.open_town = true;
        map01.second_rail_loop = second_loop;
        twin::write_twin_map(folder / "MAP01", map01);
        for (int map = 2; map <= 10; ++map) {
            twin::TwinMap patched = map01;
            patched.patch_x = 8 * map;
            patched.patch_y = 100;
            twin::write_twin_map(folder / ("MAP" + std::string(map < 10 ? "0" : "") + std::to_string(map)), patched);
        }
        vlm::render::test::write_graphics_folder(vlm::render::test::patterned_graphics(), folder);
        // Station 0 stands at (11, 10), bus stop 0 at (12, 30) on the road loop; slot 0 is the train on the loop's top
        // row (or on the second loop), slot 2 the goods train bought but not placed; the east side's cells from y0 + 1
        // on are straight, at least 20 cells from the station; the area far from all track is flat. The listed straight
        // starts one cell further down, so that its second cell has two straight cells on either side: the middle of a
        // station's track row of five, which is where the editor puts a station clicked on the track.
        const twin::LoopBounds bounds = twin::rail_loop_bounds(map01);
        std::vector<std::pair<int, int>> straight;
        for (int y = bounds.y0 + 2; y <= bounds.y0 + 8; ++y)
            straight.emplace_back(bounds.x1, y);
        vlm::test::write_file(folder / "layout.json",
                              fmt::format("{{\n  \"rail_loop\": [{}],\n  \"stations\": [[11, 10]],\n"
                                          "  \"stops\": [[12, 30]],\n"
                                          "  \"train_slots\": [0, 2],\n  \"rail_straight\": [{}],\n"
                                          "  \"free_area\": [90, 90, 113, 113]\n}}\n",
                                          cell_list(rail_loop_cells(bounds)), cell_list(straight)));
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "vlm_test_game_files: %s\n", error.what());
        return 1;
    }
}
