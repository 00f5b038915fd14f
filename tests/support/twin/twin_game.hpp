#pragma once
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <utility>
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
    /// The rail loop runs 20 x 10 steps in place of 10 x 6 (`rail_loop`), so that its far side has
    /// straight cells far from the station.
    bool long_rail_loop = false;
    /// The train of slot 0 runs on a second rail loop of its own (`second_loop`), with no station, in
    /// place of the first loop's first side: a train placed on the first loop then shares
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

/// A cell of the map, (x, y).
using GridCell = std::pair<int, int>;
/// `steps` steps from `cell` in `direction` (0 up, 1 up-left, ... 7 up-right) as the twin's program
/// file steps: by the staggered grid of the map view, whose rows take every other place.
GridCell grid_step(GridCell cell, int direction, int steps = 1);

/// A loop of track: from its corner (x, y) it runs `along` steps in direction 1, `across` steps in
/// direction 3, and back in directions 5 and 7. The default is the twin map's rail loop, with the
/// station on its first side.
struct Loop {
    int x = 16, y = 30, along = 10, across = 6;
};
/// The rail loop with the station: the default loop, or the long one of 20 x 10 steps from the same
/// corner, so that its far side has straight cells far from the station.
Loop rail_loop(const TwinMap& map);
/// The second rail loop, where the map has one, and the road loop with the bus stop.
constexpr Loop second_loop{60, 30, 10, 6};
constexpr Loop road_loop{16, 60, 10, 6};
/// The cell `along` steps along the loop's first side and then `across` steps along its second.
GridCell loop_cell(const Loop& loop, int along, int across);
/// The loop's cells in the order a vehicle runs them, from its corner.
std::vector<GridCell> loop_cells(const Loop& loop);
/// The middle cell of the station's track row and the bus stop's road cell, counted along the first
/// sides of the rail and road loops.
constexpr int station_track_row = 3, bus_stop_road = 3;
/// The record cells of station 0 (its building row's middle, beside the rail loop) and bus stop 0.
GridCell station_cell();
GridCell bus_stop_cell();

/// A map folder named "TWINTON", written by the save library from the sim tests' vehicle map laid in
/// the program file's grid: a rail loop with a station and a road loop with a bus stop, a train and a
/// bus running on them, and a goods train of two cars bought but not placed.
void write_twin_map(const std::filesystem::path& folder, const TwinMap& map = {});

/// The maps of the generated game folder, by folder name: MAP01 with the long rail loop and open land
/// for the town (the train of slot 0 on a second loop of its own with `second_rail_loop`), and MAP02
/// to MAP10 the same, each with a raised patch at a place of its own.
std::vector<std::pair<std::string, TwinMap>> generated_maps(bool second_rail_loop);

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
