#pragma once
#include <cstdint>

#include <vlm/sim/city/city.hpp>
#include <vlm/sim/game_state.hpp>

namespace vlm::sim::city {

/// What a plane record is doing.
enum class PlaneState : std::int16_t {
    off = -1, ///< no way in from the map edge was found
    parked = 1,
    taxiing = 2,
    climbing = 3,
    away = 4,
    cruising = 5,
    descending = 6,
};

/// The picture of a plane, as a sprite in the air and as a track piece on the ground.
inline constexpr std::uint8_t plane_piece = 0xC6;
/// The most plane records a game keeps, two per airport.
inline constexpr std::size_t max_plane_records = 512;

/// Sets up the pair of planes of a new airport at (x, y); the airport is already counted.
void planes_place(City& city, GameState& state, int x, int y);
/// Takes away the pair of the airport at (x, y); false, changing nothing, when no pair parks there.
bool planes_remove_airport(City& city, GameState& state, int x, int y);
/// Takes every plane off the map and leaves the two records of the original game, inactive.
void clear_planes(City& city, GameState& state);
/// The planes' share of one sub-hour tick: every plane moves once per 11 ticks, the second plane of
/// a pair 5 ticks after the first; a landing books the landing income.
void planes_tick(City& city, GameState& state);

} // namespace vlm::sim::city
