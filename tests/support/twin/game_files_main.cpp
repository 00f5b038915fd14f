// vlm_test_game_files DIR: the binary files of the generated test game folder: the program file
// "_.EXE", MAP01 (the twin map with its rail and road loops, station, stop, trains and bus), MAP02 to
// MAP10 (the same map, each with a raised patch at a place of its own), the palettes, BASE.DAT,
// DIP.DAT, the map graphics with a distinct sprite for every piece, and layout.json: where on MAP01
// the tests find the rail loop's cells, the station records' cells, the train slots in use and a
// flat free area ([x0, y0, x1, y1]); cells are [x, y].
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "map_fixtures.hpp"
#include "test_support.hpp"
#include "twin_game.hpp"

namespace {

/// The cells of the vehicle map's rail loop round (10..20, 10..16), clockwise from its top-left corner.
std::string rail_loop_cells() {
    std::string cells;
    const auto add = [&cells](int x, int y) { cells += fmt::format("{}[{}, {}]", cells.empty() ? "" : ", ", x, y); };
    for (int x = 10; x < 20; ++x)
        add(x, 10);
    for (int y = 10; y < 16; ++y)
        add(20, y);
    for (int x = 20; x > 10; --x)
        add(x, 16);
    for (int y = 16; y > 10; --y)
        add(10, y);
    return cells;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: vlm_test_game_files DIR\n", stderr);
        return 2;
    }
    try {
        const std::filesystem::path folder = argv[1];
        namespace twin = vlm::cli::test;
        twin::write_game_files(folder);
        const auto& exe = twin::twin_exe();
        vlm::test::write_file(folder / "_.EXE", std::string(exe.begin(), exe.end()));
        twin::write_twin_map(folder / "MAP01");
        for (int map = 2; map <= 10; ++map) {
            twin::TwinMap patched;
            patched.patch_x = 8 * map;
            patched.patch_y = 100;
            twin::write_twin_map(folder / ("MAP" + std::string(map < 10 ? "0" : "") + std::to_string(map)), patched);
        }
        vlm::render::test::write_graphics_folder(vlm::render::test::patterned_graphics(), folder);
        // Station 0 stands at (11, 10); slot 0 is the train on the loop, slot 2 the goods train bought
        // but not placed; the area far from all track is flat.
        vlm::test::write_file(folder / "layout.json",
                              fmt::format("{{\n  \"rail_loop\": [{}],\n  \"stations\": [[11, 10]],\n"
                                          "  \"train_slots\": [0, 2],\n  \"free_area\": [90, 90, 113, 113]\n}}\n",
                                          rail_loop_cells()));
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "vlm_test_game_files: %s\n", error.what());
        return 1;
    }
}
