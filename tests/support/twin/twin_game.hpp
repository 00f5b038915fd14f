#pragma once
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include <vlm/formats/exe_dgroup.hpp>
#include <vlm/world/exe_tables.hpp>

namespace vlm::cli::test {

/// The generator's program file in the reference layout, with the vehicle map's transport tables, the
/// station tool's tables, city tables that let the town grow, the vehicle windows' string tables, the
/// clock's names and a mouse pointer.
const std::vector<std::uint8_t>& twin_exe();
/// The same with a small catalogue of the player's buildings (the factory tool's two, 2 x 2 cells on
/// own land): the generated game folder's program file, so that its buildings can be placed.
const std::vector<std::uint8_t>& twin_exe_with_buildings();

struct TwinMap {
    bool with_at = true;             ///< AT.DAT, with two vehicles on the map and one bought but not placed
    bool extended_catalogue = false; ///< a sidecar that declares the unlimited cell catalogue
    /// The rail loop runs round (10..30, 10..20) in place of (10..20, 10..16), so that its east side
    /// has straight cells far from the station.
    bool long_rail_loop = false;
    /// The train of slot 0 runs on a second rail loop of its own round (40..50, 10..16), with no
    /// station, in place of the first loop's top row: a train placed on the first loop then shares
    /// its track with no other, which a single track without signals cannot do for long.
    bool second_rail_loop = false;
    /// Open land round the station, with material piles inside the rail loop, for the town to grow on.
    bool open_town = false;
    std::uint16_t subsidiaries = 0; ///< subsidiaries of category 0 in AV.DAT, on cells (40 + i, 60)
    /// When not 0: the 3 x 3 cells from (patch_x, patch_y) stand one height step higher, which makes
    /// the map differ from the same map with another patch.
    std::int32_t patch_x = 0;
    std::int32_t patch_y = 0;
};

/// The corners of the twin map's rail loop (the first, with the station): x0, x1, y0, y1.
struct LoopBounds {
    int x0 = 10, x1 = 20, y0 = 10, y1 = 16;
};
LoopBounds rail_loop_bounds(const TwinMap& map);
/// The corners of the second rail loop, where the map has one.
constexpr LoopBounds second_loop_bounds{40, 50, 10, 16};

/// A map folder named "TWINTON", written by the save library from the sim tests' vehicle map: a rail
/// loop with a station and a road loop with a bus stop, a train and a bus running on them.
void write_twin_map(const std::filesystem::path& folder, const TwinMap& map = {});

/// The game folder's palette files (6144 bytes each, PLT2.COL only `with_plt2`; every byte of palette p
/// of PLTi.COL is 16 i + p), BASE.DAT and DIP.DAT (16 bytes of 0: the prices follow the daylight).
void write_game_files(const std::filesystem::path& folder, bool with_plt2 = true);

/// A game folder: the game files, the map folder "MAP03" and the program file "_.EXE".
void write_twin_game(const std::filesystem::path& folder, const TwinMap& map = {}, bool with_plt2 = true);

/// The program-file builds that the test programs recognise: the generator's program file
/// (`twin_exe` and `twin_exe_with_buildings`) as the build "de-cd", then the real builds.
std::span<const formats::ExeBuild> sim_run_exe_builds();

/// The game tables read from `twin_exe` as its build, read once.
const world::GameTables& twin_tables();

} // namespace vlm::cli::test
