#pragma once
#include <cstdint>

#include <vlm/sim/city/city.hpp>
#include <vlm/sim/game_state.hpp>

namespace vlm::sim::city {

/// The yearly turnover, in display units, of the building on a map cell, and in `category` the
/// subsidiary category it belongs to (-1 and turnover 0 when the cell holds none).
std::int32_t turnover(const City& city, const GameState& state, std::int32_t x, std::int32_t y, std::int32_t& category);

} // namespace vlm::sim::city
