#pragma once
#include <cstdint>

namespace vlm::sim::transport {

/// The tool of a track operation. The odd values are the road tools, whose drags are booked
/// under the buses' account; the others are booked under the trains'.
enum class TrackTool : std::uint8_t {
    rail = 0,
    road = 1,
    rail_tunnel = 2,
    road_tunnel = 3,
    rail_bridge = 4,
    road_bridge = 5,
    monorail = 6,
};

} // namespace vlm::sim::transport
