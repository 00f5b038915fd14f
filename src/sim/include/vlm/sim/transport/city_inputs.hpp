#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

namespace vlm::sim::transport {

class MapLayers;
class Network;

/// The city's coarse picture of the map that the transport side reads: per block of 8 x 8 cells six
/// 4-bit weights of what stands in and around it, and the city size class. The city keeps it up to
/// date; demand, land value and portal fees read it.
struct CityInputs {
    static constexpr std::size_t blocks = 256; ///< 16 x 16, block (y / 8) x 16 + x / 8
    static constexpr std::size_t plane_count = 3;
    static constexpr std::uint16_t largest_size_class = 4;

    /// Plane 0 holds A (low nibble) and B, plane 1 C and D, plane 2 E and F.
    std::array<std::array<std::uint8_t, blocks>, plane_count> planes{};
    std::uint16_t size_class = 0; ///< 0..4

    /// Fresh tables from the map, with the class table of the network's program tables.
    void build(const MapLayers& layers, const Network& network);
    void clear();

    bool operator==(const CityInputs&) const = default;
};

} // namespace vlm::sim::transport
