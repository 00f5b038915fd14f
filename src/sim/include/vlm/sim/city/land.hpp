#pragma once
#include <cstdint>

#include <vlm/sim/city/city.hpp>

namespace vlm::sim::city {

/// A byte of the city's block tables by its offset in the original data segment, which held the three
/// tables in another order and some constants behind them; 0 (logged) past those.
std::uint8_t block_byte(const transport::Network& network, int offset);
/// The land value class 1..15 of a cell, from its block's weights and its attraction class.
int cell_land_value(const transport::Network& network, int x, int y);
int cell_land_value(const City& city, int x, int y);
/// Whether the cell counts for the land valuation: flat, and built on or of a valued ground kind.
bool is_valued_cell(const City& city, int x, int y);
/// The network's `area_land_value`: 0, 100, 200 or 300 for the land of rows 0..rows of cells 0..cols
/// from (x, y) along the map's stagger; cells of ground kind 1 do not count.
int area_land_value(const City& city, int x, int y, int rows, int cols);
/// The land valuation of one map row, the city's answer to the world's row valuation.
std::int32_t land_row_value(const City& city, std::uint32_t row);

} // namespace vlm::sim::city
