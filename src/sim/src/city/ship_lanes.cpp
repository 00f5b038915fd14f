#include <vlm/sim/city/ship_lanes.hpp>

namespace vlm::sim::city {

ShipLaneMask ship_lane_mask(const transport::Network&) {
    return {};
}

} // namespace vlm::sim::city
