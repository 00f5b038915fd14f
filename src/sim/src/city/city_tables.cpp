/*
 * Reads byte ranges and building piece words from the city tables, finding a building's pieces by
 * adding up the footprints of all buildings before it.
 */
#include <vlm/sim/city/city_tables.hpp>

#include <vlm/core/log.hpp>

namespace vlm::sim::city {
namespace {

// A nibble of 15 means 16 cells, so size byte 0xF2 is 2 wide and 16 high and takes 32 words.
std::int64_t footprint_cells(std::uint32_t nibble) {
    return nibble == 15 ? 16 : nibble;
}

} // namespace

std::vector<std::uint8_t> CityTables::range_bytes(std::uint32_t first, std::uint32_t end) const {
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t offset = first; offset < end; ++offset)
        bytes.push_back(u8(offset));
    return bytes;
}

std::uint16_t CityTables::building_piece(std::uint32_t index, int x, int y, int level) const {
    if (index >= building_count) return 0;
    std::int64_t base = 0;
    for (std::uint32_t b = 0; b < index; ++b) {
        const std::uint8_t size = u8(building_sizes + b);
        base += footprint_cells(size & 15) * footprint_cells(size >> 4);
    }
    const std::uint8_t size = u8(building_sizes + index);
    const std::int64_t w = footprint_cells(size & 15);
    const std::int64_t h = footprint_cells(size >> 4);
    if (w == 0 || h == 0) return 0;
    // 64-bit, so that no cell or level can overflow; division and remainder truncate toward zero.
    const std::int64_t shifted = std::int64_t{y} - 2 * std::int64_t{level};
    // Adding a multiple of w leaves the remainder alone but keeps usual dividends positive. For a
    // 2 by 2 building at x 5, y 7, level 1, shifted is 5, giving column 0 and row 1.
    const std::int64_t column = (w * 1000 + shifted - shifted / 2 + x) % w;
    const std::int64_t row = (h * 1000 + shifted / 2 - x) % h;
    const std::int64_t word = piece_words + 2 * (base + row * w + column);
    // Far-off cells can still give negative remainders, and the word must end before the size
    // table.
    if (column >= 0 && row >= 0 && word + 1 < building_sizes) return u16(static_cast<std::uint32_t>(word));
    VLM_LOG("city", warn, "building_piece: id {:#04x} at ({}, {}) L{}: piece word {:#06x} outside the table",
            index + 0xA8, x, y, level, word);
    return 0;
}

} // namespace vlm::sim::city
