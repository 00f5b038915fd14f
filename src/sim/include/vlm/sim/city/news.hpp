#pragma once
#include <cstdint>

#include <vlm/sim/game_state.hpp>

namespace vlm::sim::city {

class City;

inline constexpr unsigned last_news_id = 149;

/// Fires a news item; the id that fired, or 0. Until the city's news model exists no item fires.
std::uint32_t news_event(City& city, GameState& state, unsigned id);

} // namespace vlm::sim::city
