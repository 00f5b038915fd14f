#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <vlm/editor/cell_classes.hpp>
#include <vlm/editor/command.hpp>
#include <vlm/sim/commands/command.hpp>
#include <vlm/sim/transport/map_layers.hpp>
#include <vlm/sim/transport/network.hpp>
#include <vlm/sim/transport/station_build.hpp>

namespace vlm::editor {

// The commands the editor's building tools make from a click or a drag. They read the network
// and build player commands; none of them changes anything.

struct MapCell {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const MapCell&) const = default;
};

/// How far the transport tool may go below the player's rules: `format_only` also allows what
/// the file format holds but no player can build (portals, raw track pieces).
enum class Strictness : std::uint8_t { game_rules = 0, format_only = 1 };
std::string_view strictness_name(Strictness strictness);

/// The direction 0..7 and number of steps of a drag, and the cell it ends on; dir -1 for none.
struct DragAim {
    std::int32_t dir = -1;
    std::int32_t steps = 0;
    MapCell end;
    bool operator==(const DragAim&) const = default;
};

struct ScreenPoint {
    std::int64_t x = 0;
    std::int64_t y = 0;
};

/// The cell's pixel point on the staggered map: odd rows sit half a cell to the right.
ScreenPoint screen_point(MapCell cell);
/// The cell n steps away in a direction; the cell itself for n <= 0.
MapCell step_cells(const sim::transport::Network& network, MapCell cell, std::int32_t direction, std::int32_t n);
/// The direction and steps from `from` whose end lies nearest to `to` on the screen; the first
/// direction and the fewest steps win ties.
DragAim aim_drag(const sim::transport::Network& network, MapCell from, MapCell to, bool odd_only);

/// A drag of a line tool (0 rail .. 6 monorail) from one cell towards another on a level.
sim::cmd::TrackDrag track_drag_command(const sim::transport::Network& network, std::int32_t tool, bool remove,
                                       MapCell from, MapCell to, std::int32_t level);
/// A slope; `connect` only when asked for and not removing.
sim::cmd::TrackSlope slope_command(bool road, std::int32_t variant, bool remove, MapCell cell, std::int32_t level,
                                   bool connect);
/// The cell before a slope's low end, where track at the slope's level joins it; `cell` is the
/// slope command's cell, variant 1..4 rises to direction 1, 3, 5, 7.
MapCell slope_low_end(const sim::transport::Network& network, std::int32_t variant, MapCell cell);
/// A station or bus stop with the cursor on the cell, rails off.
sim::cmd::StationTool station_command(bool bus, std::int32_t type, bool remove, MapCell cell, std::int32_t level);
/// The stage change of the station on the cell and level; none when no station is there.
std::optional<sim::cmd::StationStage> stage_command(const sim::transport::Network& network, MapCell cell,
                                                    std::int32_t level, bool expand);
/// Putting the vehicle of a slot on the map at a cell and track level.
sim::cmd::VehiclePlace place_command(std::int32_t slot, MapCell cell, std::int32_t level);

/// The level the tools work on at a cell: the given one clamped to 0..11, else the highest level
/// with track, else the cell's ground level (clamped). The cell is clamped onto the map.
std::int32_t top_track_level(const sim::transport::MapLayers& layers, MapCell cell,
                             std::optional<std::int32_t> level = std::nullopt);

/// The station record in use whose footprint covers the cell on that level.
std::optional<std::int32_t> station_on_cell(const sim::transport::Network& network, std::int32_t x, std::int32_t y,
                                            std::int32_t level);
bool is_large_station(const sim::transport::Network& network, std::int32_t station);
/// The cursor cell a station record was built from: two steps back along its rows.
MapCell station_anchor(const sim::transport::Network& network, std::int32_t station);
/// The cells a station command covers: a bus stop its cell, a station two rows of five, along and
/// across as the game's station tool reads them from the network's tables.
std::vector<MapCell> station_cells(const sim::transport::Network& network, const sim::cmd::StationTool& command);
/// The bus stop record at exactly the cell and level.
std::optional<std::int32_t> bus_stop_at(const sim::transport::Network& network, MapCell cell, std::int32_t level);

/// The row direction of a slope building: 5 for a building on a hill slope, 3 for any other.
std::int32_t ramp_direction(const BuildingChoice& choice);
/// The ground a building needs before it is placed at the cell: water under a pier, harbour or
/// port, a ramp under the two slope buildings; nothing for the others.
std::vector<TerrainEdit> terrain_preparation(const sim::transport::Network& network, const BuildingChoice& choice,
                                             MapCell cell);

/// The cells whose layers, stack or track differ, row by row.
std::vector<MapCell> changed_layer_cells(const sim::transport::MapLayers& before,
                                         const sim::transport::MapLayers& after);

/// Which junction table a track byte needs a record in.
enum class JunctionTable : std::uint8_t { none = 0, ap = 1, pb = 2 };
JunctionTable junction_kind(std::uint8_t track_byte);

/// True for the commands only `format_only` allows: raw track sprites and pieces, building a portal.
bool needs_format_only(const Command& command);
/// Why the transport tool may not issue the command under the strictness; empty when it may.
std::string check_station_edit(const sim::transport::Network& network, const Command& command, Strictness strictness);

} // namespace vlm::editor
