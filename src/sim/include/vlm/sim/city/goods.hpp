#pragma once
#include <cstdint>
#include <optional>

#include <vlm/sim/city/city.hpp>

namespace vlm::sim::city {

/// Up to four units of goods lying on a cell; the cell's track byte 251..254 holds them.
struct GoodsPile {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t level = 0;
    std::int32_t units = 0;  ///< 1..4
    std::uint8_t ground = 0; ///< the cell's catalogue byte at that level
    bool operator==(const GoodsPile&) const = default;
};

/// The topmost pile under a view position, looking down from the view level.
std::optional<GoodsPile> goods_at(const transport::Network& network, int x, int ys, int view_level);
bool goods_remove(transport::Network& network, const GoodsPile& pile);
/// Moves a pile onto a free cell of the same ground kind on its level.
bool goods_move(transport::Network& network, const GoodsPile& pile, transport::Cell target);
/// The nearest cell on a spiral of six rings round the pile that could take it; the city, when given,
/// keeps reserved cells out.
std::optional<transport::Cell> goods_free_cell(const transport::Network& network, const City* city,
                                               const GoodsPile& pile);
/// Takes goods from or puts goods on one cell, at most 4 units; the units moved, or that would move on
/// a dry run.
int pile_transfer(City& city, int x, int y, int level_hint, int amount, bool take, std::uint8_t ground, bool dry_run);
/// Takes or puts an amount on the cells of `rings` rings round (x, y), not on (x, y) itself; a negative
/// amount is a dry run of its size. The units that found no place.
int pile_spread(City& city, int x, int y, int level_hint, int amount, bool take, int rings, std::uint8_t ground);

} // namespace vlm::sim::city
