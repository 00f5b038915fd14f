// vlm_test_game_files DIR: the binary files of the generated test game folder: the program file
// "_.EXE", MAP01 (the twin map with its rail and road loops, station, stop, trains and bus), MAP02 to
// MAP10 (the same map, each with a raised patch at a place of its own), the palettes, BASE.DAT,
// DIP.DAT and the map graphics with a distinct sprite for every piece.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "map_fixtures.hpp"
#include "test_support.hpp"
#include "twin_game.hpp"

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
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "vlm_test_game_files: %s\n", error.what());
        return 1;
    }
}
