/*
 * Rates land from the terrain and from block bytes that each cover 8 by 8 cells. cell_land_value
 * scores a single cell, Network::area_land_value adds the scores of a small rectangle and turns
 * them into a capped price, and land_row_value totals such areas along one map row. The City
 * overloads forward to the city's network, so both entry points give the same figure. Nothing here
 * writes to the map.
 */
#include <vlm/sim/city/land.hpp>

#include <algorithm>
#include <array>

#include <vlm/core/log.hpp>
#include <vlm/sim/city/detail.hpp>
#include <vlm/sim/transport/network.hpp>

namespace vlm::sim::city {

namespace {

/// The bytes that followed the block tables in the original data segment.
constexpr std::array<std::uint8_t, 16> after_block_tables = {0x00, 0x00, 0x6A, 0x02, 0xF2, 0x01, 0x8F, 0x00,
                                                             0x17, 0x00, 0x00, 0x00, 0xC0, 0x01, 0xE0, 0x01};

bool valued_ground(int sprite) {
    return sprite == 1 || sprite == 5 || (sprite >= 200 && sprite <= 213) || (sprite >= 216 && sprite <= 223);
}

} // namespace

// Offset 300, for example, is byte 44 of the plane at index 2. Offsets past the table bytes are
// logged and read as 0.
std::uint8_t block_byte(const transport::Network& network, int offset) {
    // The original order is the first plane, the third, the second.
    static constexpr std::array<std::size_t, 3> plane_at = {0, 2, 1};
    if (offset >= 0 && offset < 768)
        return network
            .city_inputs.planes[plane_at[static_cast<std::size_t>(offset / 256)]][static_cast<std::size_t>(offset % 256)];
    if (offset >= 768 && offset < 784) return after_block_tables[static_cast<std::size_t>(offset - 768)];
    VLM_LOG("city", error, "price class: block byte {} outside the modelled DGROUP range; reading 0", offset);
    return 0;
}

int cell_land_value(const transport::Network& network, int x, int y) {
    // Cells on the map give blocks 0..255. For y in 128..135 the block runs on to 256..271, and
    // the second read then lands in the 16 table bytes, so a step just over that edge still reads
    // defined data.
    const int block = (y / 8) * 16 + x / 8;
    const int c = block_byte(network, block);
    const int d = block_byte(network, block + 512);
    // The weights 9, 3, 2, 1 and 1 add up to 16. Ground bits 4, c 0x25 and d 0x13 give 36 + 9 + 10
    // + 2 + 1 = 58, so v is 3 and the score 4.
    const int v =
        (9 * detail::ground_bits(network.layers, x, y) + 3 * (d & 15) + 2 * (c & 15) + (c >> 4) + (d >> 4)) / 16;
    return v < 14 ? v + 1 : 15;
}

int cell_land_value(const City& city, int x, int y) {
    return cell_land_value(*city.network, x, y);
}

bool is_valued_cell(const City& city, int x, int y) {
    const auto& layers = city.network->layers;
    if (!transport::MapLayers::on_map(x, y) || !detail::is_flat(layers, x, y)) return false;
    const int level = detail::cell_ground_level(layers, x, y);
    const int sprite = layers.catalogue_byte(x, y, level);
    if (sprite == 255) return false;
    // A cell with track counts whatever its sprite; the sprite ranges decide only for cells
    // without track.
    if (layers.track_byte(x, y, level) != 255) return true;
    return valued_ground(sprite);
}

} // namespace vlm::sim::city

namespace vlm::sim::transport {

// The network answers for the land under its constructions; the valuation itself is the city's.
int Network::area_land_value(int x, int y, int rows, int cols) const {
    // rows and cols are inclusive last indices, so 1, 1 covers four cells. Both loops stop once
    // the sum passes 3, since the result is capped at 300 anyway.
    int sum = 0;
    Cell start{x, y};
    for (int i = 0; i <= rows && sum <= 3; ++i) {
        Cell cell = start;
        for (int j = 0; j <= cols && sum <= 3; ++j) {
            const int level = city::detail::cell_ground_level(layers, cell.x, cell.y);
            if (city::detail::aliased_catalogue_byte(layers, cell.x, cell.y, level) != 1)
                sum += city::cell_land_value(*this, cell.x, cell.y);
            cell = step_cell(tables, cell.x, cell.y, 5);
        }
        start = step_cell(tables, start.x, start.y, 3);
    }
    return std::min(sum, 3) * 100;
}

} // namespace vlm::sim::transport

namespace vlm::sim::city {

int area_land_value(const City& city, int x, int y, int rows, int cols) {
    return city.network->area_land_value(x, y, rows, cols);
}

std::int32_t land_row_value(const City& city, std::uint32_t row) {
    if (row > 127) {
        VLM_LOG("city", error, "land_row_value: row {} outside 0..127", row);
        return 0;
    }
    const int r = static_cast<int>(row);
    const bool fixed = city.network->rules.fix_land_valuation_xy;
    std::int32_t sum = 0;
    for (int i = 0; i < 128; ++i) {
        if (!is_valued_cell(city, i, r)) continue;
        // The original valued the cell with its coordinates exchanged.
        sum += fixed ? area_land_value(city, i, r, 1, 1) : area_land_value(city, r, i, 1, 1);
    }
    VLM_LOG("city", trace, "land row {}: {}", row, sum);
    return sum;
}

} // namespace vlm::sim::city
