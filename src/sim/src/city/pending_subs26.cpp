// Pending: the block statistics' own source replaces this minimal unpacking when it lands.
#include <vlm/sim/city/growth.hpp>

namespace vlm::sim::city {

BlockStats unpack_block(std::uint8_t plane0, std::uint8_t plane1, std::uint8_t plane2) {
    const unsigned p0 = plane0, p1 = plane1, p2 = plane2;
    return {p0 & 15, p0 >> 4, p1 & 15, p1 >> 4, p2 & 15, p2 >> 4};
}

} // namespace vlm::sim::city
