#pragma once

#include <vlm/sim/city/city.hpp>

namespace vlm::sim::city {

/// A ship record for a new port's dock; its index, or -1 when no record is free.
int ship_add(City& city, GameState& state, int dock_x, int dock_y, int dock_direction);
/// Frees the ship records of a removed port's dock.
void port_removed(GameState& state, int dock_x, int dock_y);
/// The lane code from a dock to the map edge, or -1 when a ship cannot sail there.
int find_lane(const City& city, int dock_x, int dock_y, int dock_direction);
/// Removes the Super Project pillars standing on a dock's lane; how many were removed.
int clear_ship_lane(transport::Network& network, int dock_x, int dock_y, int dock_direction);
/// The dock direction of a port from its rotation: 5, 3, 7, 1.
int port_direction(int rotation);

} // namespace vlm::sim::city
