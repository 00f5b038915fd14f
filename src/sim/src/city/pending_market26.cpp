// STAND-IN until the subsidiary accounts land: the coordinator removes this file when merging.
// The share market's list needs a cell's subsidiary category and turnover; this gives the category
// of the building sprite by the category table's sprite ranges (without the piece check of the
// multi-cell buildings) and the sprite's factor as the turnover.
#include <vlm/sim/city/subsidiaries.hpp>

#include <algorithm>

#include <vlm/sim/city/detail.hpp>
#include <vlm/sim/transport/network.hpp>

namespace vlm::sim::city {

namespace {

struct SpriteRow {
    std::uint8_t first = 0;
    std::uint8_t last = 0;
    std::int32_t category = -1;
};

// clang-format off
//                              sprites     category
constexpr SpriteRow sprite_rows[] = {
    {0x0D, 0x0D, 3},  {0x21, 0x21, 10}, {0x26, 0x26, 10}, {0x93, 0x95, 16}, {0x96, 0x96, 12},
    {0x97, 0x97, 13}, {0x98, 0x9C, 18}, {0x9D, 0xA1, 19}, {0xAA, 0xAB, 1},  {0xAC, 0xAC, 2},
    {0xAE, 0xAF, 9},  {0xB2, 0xB2, 14}, {0xE0, 0xE2, 6},  {0xE3, 0xE5, 17}, {0xE8, 0xEA, 8},
    {0xEB, 0xED, 5},  {0xF0, 0xF2, 4},  {0xF3, 0xF5, 7},  {0xF8, 0xFA, 15},
};
// clang-format on

} // namespace

std::int32_t turnover(const City& city, const GameState&, std::int32_t x, std::int32_t y, std::int32_t& category) {
    category = -1;
    const auto& layers = city.network->layers;
    const int level = std::max(detail::cell_ground_level(layers, x, y), 3);
    const int sprite = detail::aliased_catalogue_byte(layers, x, y, level);
    if (sprite <= 10 || sprite >= 251) return 0;
    for (const SpriteRow& row : sprite_rows)
        if (sprite >= row.first && sprite <= row.last) {
            category = row.category;
            return 100 + 4 * (sprite - row.first);
        }
    return 0;
}

} // namespace vlm::sim::city
