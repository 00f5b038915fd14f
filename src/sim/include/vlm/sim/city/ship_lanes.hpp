#pragma once
#include <cstdint>
#include <vector>

#include <vlm/sim/game_state.hpp>
#include <vlm/sim/transport/project.hpp>

namespace vlm::sim::city {

/// One bit per map cell, y x 128 + x: the cells on a ship's lane, where no pillar may stand.
using ShipLaneMask = transport::ShipLanes;

/// The sea piece of open water, at sea level.
inline constexpr std::uint8_t sea_piece_water = 52;
inline constexpr int sea_level = 3;

/// Looks for open water between a dock and the map edge.
struct LaneProbe {
    const transport::Network& network;
    /// Super Project pillars standing in the water do not block a lane; they are to be removed.
    bool pillars_as_water = false;

    /// 52 for open water; the map's outermost cells are always water.
    std::uint8_t sea_piece(transport::Cell cell) const;
    bool water(transport::Cell cell) const { return sea_piece(cell) == sea_piece_water; }
    /// Water from the cell in the direction until the map's edge.
    bool lane_clear(int direction, transport::Cell cell) const;
    /// The lane of a dock: bits 0..2 the heading from the map edge toward the dock, bits 4..5 how many
    /// cells (0..2) out from the dock it runs; -1 when no lane reaches the edge.
    int find_lane(transport::Cell dock, int dock_direction) const;
};

/// The cells of a dock's lane, pillars counted as water; a cell may come more than once.
std::vector<transport::Cell> ship_lane_cells(const transport::Network& network, int dock_x, int dock_y,
                                             int dock_direction);
/// The lanes of every port in use.
ShipLaneMask ship_lane_mask(const transport::Network& network, const Ships& ships);
/// Removes the Super Project pillars standing on a dock's lane; how many.
int clear_ship_lane(transport::Network& network, int dock_x, int dock_y, int dock_direction);

} // namespace vlm::sim::city
