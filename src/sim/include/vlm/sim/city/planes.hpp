#pragma once

#include <vlm/sim/city/city.hpp>

namespace vlm::sim::city {

/// Sets up the pair of planes of a new airport at cell (x, y), after the airport has been counted.
void planes_place(City& city, GameState& state, int x, int y);
/// Takes away the pair of the airport at (x, y); false when none parks there.
bool planes_remove_airport(City& city, GameState& state, int x, int y);
/// Takes every plane off the map.
void clear_planes(City& city, GameState& state);

} // namespace vlm::sim::city
