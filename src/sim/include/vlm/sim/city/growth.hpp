#pragma once
#include <cstdint>

namespace vlm::sim::city {

/// The six weights 0..15 of one block of 8 x 8 cells, as the block tables hold them packed.
/// Pending: the block statistics bring the full declaration; this one carries what the accounts read.
struct BlockStats {
    unsigned a = 0, b = 0, c = 0, d = 0, e = 0, f = 0;
    bool operator==(const BlockStats&) const = default;
};

/// A block's three table bytes (A and B, C and D, E and F; the low nibble first) unpacked.
BlockStats unpack_block(std::uint8_t plane0, std::uint8_t plane1, std::uint8_t plane2);

} // namespace vlm::sim::city
