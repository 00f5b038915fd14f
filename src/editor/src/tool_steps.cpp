/*
 * Turns editor gestures, given as map cells and a track level, into the command structs of the
 * simulation, and answers the questions that go with them: which cells a tool covers, which
 * station or stop stands on a cell, which cells differ between two layer states. The functions
 * take the network and layers by const reference and return values, so the map is not changed
 * here. Track, slope and station commands carry the row as y - 2 * level, and station_cells undoes
 * that shift. check_station_edit judges a finished command and returns an empty string when it has
 * no objection.
 */
#include <vlm/editor/tool_steps.hpp>

#include <algorithm>
#include <array>
#include <limits>

#include <fmt/format.h>

#include <vlm/sim/city/building_catalogue.hpp>
#include <vlm/sim/transport/track_build.hpp>

namespace vlm::editor {
namespace {

using sim::transport::MapLayers;
using sim::transport::Network;

constexpr std::int32_t map_size = 128;
constexpr std::int32_t track_levels = 12;

bool on_map(std::int32_t x, std::int32_t y) {
    return x >= 0 && x < map_size && y >= 0 && y < map_size;
}

// The type sits in bits 4 to 6 of byte 3, so 0x52 gives 5 and 0xC0 gives 4, bit 7 being masked
// off. The station index is not checked here; callers pass a valid row.
std::int32_t station_type(const Network& network, std::int32_t station) {
    return (network.stations.byte(static_cast<std::uint64_t>(station), 3) >> 4) & 7;
}

// Rejects negative and too large indices before any byte is read, so callers can hand in a lookup
// result unchecked. A zero in byte 0, which is also the x of the record, marks a free row.
bool station_in_use(const Network& network, std::int32_t station) {
    return station >= 0 && static_cast<std::uint64_t>(station) < network.stations.rows &&
           network.stations.byte(static_cast<std::uint64_t>(station), 0) != 0;
}

/// Tools 1, 2, 3 and 5 lay pieces that run only along the odd directions.
bool odd_only_tool(std::int32_t tool) {
    return tool == 1 || tool == 2 || tool == 3 || tool == 5;
}

} // namespace

std::string_view strictness_name(Strictness strictness) {
    return strictness == Strictness::format_only ? "format_only" : "game_rules";
}

// Rows are staggered: cells are 32 apart in x, rows 8 apart in y, and odd rows shift right by 16.
// Cell (3, 5) gives (3 * 32 + 16, 5 * 8) = (112, 40). The 64-bit result leaves room for the
// squared distances in aim_drag.
ScreenPoint screen_point(MapCell cell) {
    return {32 * std::int64_t{cell.x} + 16 * (std::int64_t{cell.y} & 1), 8 * std::int64_t{cell.y}};
}

// A count of zero or less returns the cell itself, which lets the loops below use their index,
// starting at 0, as the step count. The result is not limited to the map, so callers test or clamp
// it.
MapCell step_cells(const Network& network, MapCell cell, std::int32_t direction, std::int32_t n) {
    if (n <= 0) return cell;
    const auto c = sim::transport::step_cells(network.tables, {cell.x, cell.y}, direction, n);
    return {c.x, c.y};
}

// Walks a ray from the start cell in each allowed direction and keeps the cell whose screen
// position is nearest to the target. Distances are measured on screen because the staggered rows
// make cell coordinates a poor measure of closeness. Direction -1 with 0 steps means there is no
// drag: both cells are equal, or no allowed step stays on the map.
DragAim aim_drag(const Network& network, MapCell from, MapCell to, bool odd_only) {
    DragAim best{-1, 0, from};
    if (from == to) return best;
    const ScreenPoint target = screen_point(to);
    const auto distance = [&target](MapCell c) {
        const ScreenPoint p = screen_point(c);
        return (p.x - target.x) * (p.x - target.x) + (p.y - target.y) * (p.y - target.y);
    };
    std::int64_t best_distance = std::numeric_limits<std::int64_t>::max();
    for (std::int32_t dir = 0; dir < 8; ++dir) {
        if (odd_only && dir % 2 == 0) continue;
        MapCell at = from;
        for (std::int32_t steps = 1; steps <= 127; ++steps) {
            // One cell at a time, so that the ray ends at the last cell on the map. A step that
            // does not move ends it too. From any cell 127 steps are the most that one row or
            // column of 128 cells allows.
            const MapCell next = step_cells(network, at, dir, 1);
            if (!on_map(next.x, next.y) || next == at) break;
            at = next;
            // The strict comparison keeps the first of two equally near cells, which is the one
            // with the lower direction and, within a ray, with fewer steps. The start cell is not
            // a candidate, so a pointer in another cell yields at least one step wherever a step
            // is possible.
            if (const std::int64_t d = distance(at); d < best_distance) {
                best_distance = d;
                best = {dir, steps, at};
            }
        }
    }
    return best;
}

// The end of the drag is snapped to a straight line by aim_drag, so the command holds a direction
// and a length instead of the target cell. With no drag it still returns a command, with dir -1
// and steps 0.
sim::cmd::TrackDrag track_drag_command(const Network& network, std::int32_t tool, bool remove, MapCell from, MapCell to,
                                       std::int32_t level) {
    const DragAim aim = aim_drag(network, from, to, odd_only_tool(tool));
    sim::cmd::TrackDrag c;
    c.tool = tool;
    c.remove = remove ? 1 : 0;
    c.x = from.x;
    // Row 40 at level 3 becomes 34: each level takes two rows off, the same shift as in the slope
    // and station commands.
    c.ys = from.y - 2 * level;
    c.view_level = level;
    // Only the tunnel level is limited to the track levels 0 to 11; view_level keeps the caller's
    // value, because ys was computed with it. Level 14 gives tunnel_level 11 and view_level 14.
    c.tunnel_level = std::clamp(level, 0, track_levels - 1);
    c.dir = aim.dir;
    c.steps = aim.steps;
    c.connect = 0;
    c.height = -1;
    return c;
}

sim::cmd::TrackSlope slope_command(bool road, std::int32_t variant, bool remove, MapCell cell, std::int32_t level,
                                   bool connect) {
    sim::cmd::TrackSlope c;
    c.road = road ? 1 : 0;
    c.variant = variant;
    c.remove = remove ? 1 : 0;
    c.x = cell.x;
    c.ys = cell.y - 2 * level;
    c.view_level = level;
    // A removal never asks for a connection, whatever the caller passed.
    c.connect = connect && !remove ? 1 : 0;
    return c;
}

// Finds the top end first, then goes back five steps in the opposite direction: four slope cells
// and one more. Variant 1 goes 1 step along direction 1 and 5 along 5, ending four cells from the
// cursor along 5; variant 2 goes 4 along 3 and 5 along 7, ending one cell away along 7.
MapCell slope_low_end(const Network& network, std::int32_t variant, MapCell cell) {
    // The top end lies one step beyond a slope of variant 1 or 4 and four beyond one of 2 or 3; the
    // slope's four cells lie between the two ends.
    const std::int32_t v = std::clamp(variant, 1, 4);
    // Variants 1, 2, 3 and 4 map to the odd directions 1, 3, 5 and 7. Adding 4 modulo 8 below
    // turns a direction round, for example 7 into 3.
    const std::int32_t dir = 2 * v - 1;
    const MapCell top = step_cells(network, cell, dir, v == 1 || v == 4 ? 1 : 4);
    return step_cells(network, top, (dir + 4) % 8, 5);
}

sim::cmd::StationTool station_command(bool bus, std::int32_t type, bool remove, MapCell cell, std::int32_t level) {
    sim::cmd::StationTool c;
    c.bus = bus ? 1 : 0;
    c.type = type;
    c.remove = remove ? 1 : 0;
    c.x = cell.x;
    c.ys = cell.y - 2 * level;
    c.view_level = level;
    c.rails = 0;
    return c;
}

// Gives no command when no station in use covers the cell at this level. Whether the station is
// large enough to change its stage is not asked here but in check_station_edit.
std::optional<sim::cmd::StationStage> stage_command(const Network& network, MapCell cell, std::int32_t level,
                                                    bool expand) {
    const auto station = station_on_cell(network, cell.x, cell.y, level);
    if (!station) return std::nullopt;
    sim::cmd::StationStage c;
    c.station = *station;
    c.expand = expand ? 1 : 0;
    c.view_level = level;
    return c;
}

// Unlike the track and station commands this one takes the plain cell row, without the 2 * level
// shift.
sim::cmd::VehiclePlace place_command(std::int32_t slot, MapCell cell, std::int32_t level) {
    sim::cmd::VehiclePlace c;
    c.slot = slot;
    c.x = cell.x;
    c.y = cell.y;
    c.level = level;
    return c;
}

// An explicit level wins and is only clamped. Otherwise the scan runs from level 11 down, so with
// pieces at levels 2 and 5 the answer is 5; 255 means no piece. A cell without track falls back to
// its ground level. Cells outside the map are read as the nearest edge cell.
std::int32_t top_track_level(const MapLayers& layers, MapCell cell, std::optional<std::int32_t> level) {
    if (level) return std::clamp(*level, 0, track_levels - 1);
    const std::int32_t x = std::clamp(cell.x, 0, map_size - 1), y = std::clamp(cell.y, 0, map_size - 1);
    for (std::int32_t l = track_levels - 1; l >= 0; --l)
        if (layers.track_byte(x, y, l) != 255) return l;
    return std::clamp(layers.ground_level(x, y), 0, track_levels - 1);
}

// The map test comes before the lookup, and station_in_use then filters out negative, too large
// and free rows, so a returned index can be used to read the station table directly.
std::optional<std::int32_t> station_on_cell(const Network& network, std::int32_t x, std::int32_t y,
                                            std::int32_t level) {
    if (!on_map(x, y)) return std::nullopt;
    const auto spot = sim::transport::station_at(network, x, y, level);
    if (!station_in_use(network, spot.station)) return std::nullopt;
    return spot.station;
}

// Bit 0x40 is the top bit of the three-bit type field, so it is set exactly for types 4 to 7.
bool is_large_station(const Network& network, std::int32_t station) {
    return station_in_use(network, station) &&
           (network.stations.byte(static_cast<std::uint64_t>(station), 3) & 0x40) != 0;
}

// The record's cell lies two steps beyond the anchor along the station's direction, so the way
// back is two steps in the opposite one. The row is read without a check; callers pass a station
// that exists.
MapCell station_anchor(const Network& network, std::int32_t station) {
    const auto row = static_cast<std::uint64_t>(station);
    const MapCell record{network.stations.byte(row, 0), network.stations.byte(row, 1)};
    const std::int32_t a = sim::transport::station_directions(network, station_type(network, station)).along;
    return step_cells(network, record, (a + 4) % 8, 2);
}

// A bus stop covers the cursor cell alone, a station two rows of five cells. Cells beyond the map
// edge are left out, so fewer than ten cells for a station mean that part of it would lie outside.
std::vector<MapCell> station_cells(const Network& network, const sim::cmd::StationTool& command) {
    // Undoes the shift of station_command: ys 34 at view level 3 is row 40 again.
    const MapCell cursor{command.x, command.ys + 2 * command.view_level};
    std::vector<MapCell> cells;
    if (command.bus != 0) {
        if (on_map(cursor.x, cursor.y)) cells.push_back(cursor);
        return cells;
    }
    const sim::transport::StationDirections dirs = sim::transport::station_directions(network, command.type);
    for (std::int32_t row = 0; row < 2; ++row) {
        const MapCell start = step_cells(network, cursor, dirs.across, row);
        for (std::int32_t i = 0; i < 5; ++i)
            if (const MapCell c = step_cells(network, start, dirs.along, i); on_map(c.x, c.y)) cells.push_back(c);
    }
    return cells;
}

std::optional<std::int32_t> bus_stop_at(const Network& network, MapCell cell, std::int32_t level) {
    for (std::uint64_t r = 0; r < network.bus_stops.rows; ++r) {
        // Records in use come first, so the first free one ends the search.
        if (network.bus_stops.byte(r, 0) == 0) break;
        if (network.bus_stops.byte(r, 0) == cell.x && network.bus_stops.byte(r, 1) == cell.y &&
            network.bus_stops.byte(r, 2) == level)
            return static_cast<std::int32_t>(r);
    }
    return std::nullopt;
}

// Returns the cells that differ in a map byte or in the content of their stack, row by row. Two
// cells that use different catalogue rows with equal bytes count as equal.
std::vector<MapCell> changed_layer_cells(const MapLayers& before, const MapLayers& after) {
    // Most cells keep their rows, and most rows their bytes: which rows are equal in both is
    // worked out once, so that such a cell costs one look-up instead of 28 byte reads.
    constexpr std::size_t levels = MapLayers::cell_levels;
    const std::size_t rows = std::min(before.row_count(), after.row_count());
    std::vector<char> db_same(rows), dr_same(MapLayers::track_row_count);
    for (std::size_t r = 0; r < rows; ++r)
        db_same[r] = std::equal(before.catalogue.begin() + static_cast<std::ptrdiff_t>(r * levels),
                                before.catalogue.begin() + static_cast<std::ptrdiff_t>((r + 1) * levels),
                                after.catalogue.begin() + static_cast<std::ptrdiff_t>(r * levels));
    for (std::size_t r = 0; r < dr_same.size(); ++r)
        dr_same[r] =
            std::equal(before.track_rows.begin() + static_cast<std::ptrdiff_t>(r * MapLayers::track_levels),
                       before.track_rows.begin() + static_cast<std::ptrdiff_t>((r + 1) * MapLayers::track_levels),
                       after.track_rows.begin() + static_cast<std::ptrdiff_t>(r * MapLayers::track_levels));
    std::vector<MapCell> cells;
    for (std::int32_t y = 0; y < map_size; ++y)
        for (std::int32_t x = 0; x < map_size; ++x) {
            const std::size_t i = MapLayers::cell_index(x, y);
            bool changed = before.mb[i] != after.mb[i] || before.mr[i] != after.mr[i] || before.mh[i] != after.mh[i] ||
                           before.ma[i] != after.ma[i];
            if (!changed) {
                const std::size_t row = before.catalogue_index(x, y);
                // The shortcut holds only if both states use the same catalogue row, that row
                // exists in both, and the catalogue and track rows are byte for byte equal. The mr
                // values are already known to be equal here, so one track row index serves both
                // sides. Anything else goes on to the comparison by level.
                if (row == after.catalogue_index(x, y) && row < rows && db_same[row] && dr_same[before.mr[i] & 0x3FFu])
                    continue;
            }
            // Compares what the cell shows at each level, whichever row it comes from, and stops
            // at the first difference. Track bytes exist for the lower 12 of the 16 levels only.
            for (std::int32_t level = 0; !changed && level < 16; ++level)
                changed = before.catalogue_byte(x, y, level) != after.catalogue_byte(x, y, level) ||
                          (level < track_levels && before.track_byte(x, y, level) != after.track_byte(x, y, level));
            if (changed) cells.push_back({x, y});
        }
    return cells;
}

JunctionTable junction_kind(std::uint8_t track_byte) {
    if (track_byte >= 0x50 && track_byte <= 0x5F) return JunctionTable::ap;
    if (track_byte == 0x8E) return JunctionTable::pb;
    return JunctionTable::none;
}

// Setting a track sprite or piece directly needs the looser strictness, and so does placing a
// portal; removing a portal does not.
bool needs_format_only(const Command& command) {
    if (std::holds_alternative<SetTrackSprite>(command) || std::holds_alternative<SetTrackPiece>(command)) return true;
    const auto* portal = std::get_if<SetPortal>(&command);
    return portal && portal->remove == 0;
}

// The strictness test comes first and covers every command; the rest concerns stage commands for
// small stations in use. With format_only a small station may be reduced but not expanded, with
// game_rules neither. For a type 2 station, expand 1 is therefore refused under both.
std::string check_station_edit(const Network& network, const Command& command, Strictness strictness) {
    if (needs_format_only(command) && strictness == Strictness::game_rules)
        return fmt::format("{}: needs the strictness \"format only\"", command_to_json(command).dump());
    const auto* wrapped = std::get_if<SimCommand>(&command);
    const auto* stage = wrapped ? std::get_if<sim::cmd::StationStage>(&wrapped->command) : nullptr;
    if (!stage || !station_in_use(network, stage->station) || is_large_station(network, stage->station)) return {};
    if (strictness == Strictness::format_only && stage->expand == 0) return {};
    return fmt::format("{}: station {} is small (type {}) and keeps its size; only a large station (type 4-7) can be "
                       "expanded or reduced",
                       command_to_json(command).dump(), stage->station, station_type(network, stage->station));
}

std::int32_t ramp_direction(const BuildingChoice& choice) {
    return choice.placement == static_cast<std::uint8_t>(sim::city::BuildingKind::slope) ? 5 : 3;
}

// Returns the terrain edits to run before the building is placed, and an empty list for buildings
// that need none. A small pier gives 2 * 2 = 4 edits, a marina 16 and the other piers 9.
std::vector<TerrainEdit> terrain_preparation(const Network& network, const BuildingChoice& choice, MapCell cell) {
    std::vector<TerrainEdit> edits;
    const auto kind = static_cast<sim::city::BuildingKind>(choice.placement);
    if (sim::city::is_pier(kind)) {
        // Piers stand on open water: flood the square they cover, rows along 5, cells along 3.
        const std::int32_t side = kind == sim::city::BuildingKind::small_pier ? 2
                                  : kind == sim::city::BuildingKind::marina   ? 4
                                                                              : 3;
        for (std::int32_t i = 0; i < side; ++i)
            for (std::int32_t j = 0; j < side; ++j) {
                const MapCell c = step_cells(network, step_cells(network, cell, 5, i), 3, j);
                edits.push_back(
                    TerrainEdit{.tool = "water", .x = c.x, .y = c.y, .radius = 0, .strength = 4, .height = 8});
            }
    } else if (kind == sim::city::BuildingKind::slope && (choice.sprite == 0 || choice.sprite == 1)) {
        // The two hill buildings stand on a ramp falling one quarter level a row.
        const std::int32_t e = choice.sprite == 0 ? 5 : 3;
        const std::int32_t f = choice.sprite == 0 ? 3 : 5;
        for (std::int32_t i = 0; i < 4; ++i)
            for (std::int32_t j = 0; j < 4; ++j) {
                const MapCell c = step_cells(network, step_cells(network, cell, e, i), f, j);
                // The edit goes to the neighbour 16 right and 8 up on screen. Odd rows are already
                // shifted right, so there x must grow by one as well: (10, 21) becomes (11, 20),
                // while (10, 20) becomes (10, 19). The clamps keep ramps at the edge on the map.
                // Rows i = 0 to 3 get the heights 24, 20, 16 and 12.
                const std::int32_t odd = c.y & 1;
                edits.push_back(TerrainEdit{.tool = "set",
                                            .x = std::clamp(c.x + odd, 0, 127),
                                            .y = std::clamp(c.y - 1, 0, 127),
                                            .radius = 0,
                                            .strength = 4,
                                            .height = 24 - 4 * i});
            }
    }
    return edits;
}

} // namespace vlm::editor
