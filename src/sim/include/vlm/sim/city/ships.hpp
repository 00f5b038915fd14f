#pragma once
#include <cstddef>
#include <cstdint>

#include <vlm/sim/city/city.hpp>
#include <vlm/sim/city/ship_lanes.hpp>
#include <vlm/sim/game_state.hpp>

namespace vlm::sim::city {

/// Where the ship is on its voyage (`Ships::phase`).
enum class ShipPhase : std::int16_t {
    no_port = -1,
    idle = 0,
    sailing_in = 1,
    sliding_in = 2,
    at_dock = 3,
    leaving = 4,
    sailing_out = 5,
};

/// The ship records every game has, and the most `tweak.more_ports` allows.
inline constexpr std::size_t original_ship_records = 5;
inline constexpr std::size_t max_ship_records = 1000;
/// The ship moves once an hour, at this sub-hour tick; voyages start at this hour.
inline constexpr int ship_sub_tick = 7;
inline constexpr int ship_start_hour = 14;

/// The ship's share of one sub-hour tick: a voyage step once an hour, a new voyage daily at 14:00.
void ships_tick(City& city, GameState& state);
/// A ship record for a new port; its index, or -1 when every record is in use.
int ship_add(City& city, GameState& state, int dock_x, int dock_y, int dock_direction);
/// Frees the records of a port; a ship sailing to or lying at it turns for home.
void port_removed(GameState& state, int dock_x, int dock_y);
/// The port's lane code (see `LaneProbe::find_lane`), pillars blocking it; -1 for none.
int find_lane(const City& city, int dock_x, int dock_y, int dock_direction);
/// The dock direction of a port built with a rotation.
int port_direction(int rotation);

} // namespace vlm::sim::city
