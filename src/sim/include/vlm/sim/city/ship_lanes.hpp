#pragma once
#include <bitset>

#include <vlm/sim/transport/map_layers.hpp>

namespace vlm::sim::transport {
class Network;
} // namespace vlm::sim::transport

namespace vlm::sim::city {

/// One bit per map cell, y x 128 + x: the cells on a ship's lane, where no pillar may stand.
using ShipLaneMask = std::bitset<transport::MapLayers::cells>;

/// The lanes of the ships sailing on the map. Ships do not sail yet, so no cell is a lane.
ShipLaneMask ship_lane_mask(const transport::Network& network);

} // namespace vlm::sim::city
