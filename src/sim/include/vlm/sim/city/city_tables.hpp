#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include <vlm/sim/table_ranges.hpp>

namespace vlm::sim::city {

/// The city simulation's copy of thirteen stretches of the original program's data segment, read and
/// written by their original offsets. Reads outside the stretches give 0 and writes there change nothing;
/// both are logged.
class CityTables {
public:
    static constexpr std::size_t range_count = 13;
    static constexpr std::array<detail::DsRange, range_count> ranges = {{
        {0x01FE, 0x0290},
        {0x0F02, 0x0FA6},
        {0x0FDE, 0x1000},
        {0x1630, 0x1646},
        {0x1AC2, 0x1B0A},
        {0x1C32, 0x1E32},
        {0x355C, 0x372C},
        {0x385C, 0x395C},
        {0x3990, 0x39D8},
        {0x3B8E, 0x3DC4},
        {0x3E02, 0x3E2C},
        {0x3E2C, 0x3E78},
        {0x5420, 0x57C8},
    }};
    /// The piece words of the multi-cell buildings, followed by one size byte per building.
    static constexpr std::uint32_t piece_words = 0x355C;
    static constexpr std::uint32_t building_sizes = 0x3714;
    static constexpr std::uint32_t building_count = 24;

    static constexpr detail::RangeMessages messages = {
        "city", "CityTables: DGROUP offset {:#06x} is outside the loaded city ranges, reading 0",
        "CityTables: cannot write DGROUP offset {:#06x} (outside the city ranges)"};

    CityTables() : store_(ranges, messages) {}

    void fill(std::uint16_t offset, std::span<const std::uint8_t> bytes) { store_.fill(offset, bytes); }
    bool complete() const { return store_.complete(); }

    /// The byte or little-endian word at an offset; 0 outside the ranges.
    std::uint8_t u8(std::uint32_t offset) const { return store_.u8(offset); }
    std::uint16_t u16(std::uint32_t offset) const { return store_.u16(offset); }
    /// Stores a byte or a word (low byte first); bytes outside the ranges are dropped.
    void set_u8(std::uint32_t offset, std::uint8_t value) { store_.set_u8(offset, value); }
    void set_u16(std::uint32_t offset, std::uint16_t value) { store_.set_u16(offset, value); }

    /// `u8` of every offset from `first` up to `end`.
    std::vector<std::uint8_t> range_bytes(std::uint32_t first, std::uint32_t end) const;
    /// The piece word that a multi-cell building shows at a cell and level of the map's grid, or 0.
    std::uint16_t building_piece(std::uint32_t index, int x, int y, int level) const;

private:
    detail::TableRanges store_;
};

} // namespace vlm::sim::city
