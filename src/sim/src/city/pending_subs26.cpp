// Pending: the block statistics' own source replaces this minimal unpacking when it lands.
#include <vlm/sim/city/growth.hpp>

namespace vlm::sim::city {

BlockStats unpack_block(std::uint8_t plane0, std::uint8_t plane1, std::uint8_t plane2) {
    const auto low = [](std::uint8_t byte) { return static_cast<std::uint8_t>(byte & 15); };
    const auto high = [](std::uint8_t byte) { return static_cast<std::uint8_t>(byte >> 4); };
    return {low(plane0), high(plane0), low(plane1), high(plane1), low(plane2), high(plane2)};
}

} // namespace vlm::sim::city
