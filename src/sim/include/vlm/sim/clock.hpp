#pragma once
#include <cstdint>
#include <vector>

#include <vlm/sim/game_state.hpp>
#include <vlm/sim/rule_options.hpp>
#include <vlm/sim/world.hpp>

namespace vlm::sim::clock {

inline constexpr std::uint16_t ticks_per_hour = 312;

/// The kinds of day that `day_type` gives; 3 and 5 never occur.
inline constexpr std::uint8_t working_day = 0;
inline constexpr std::uint8_t sunday = 1;
inline constexpr std::uint8_t holiday = 2;
inline constexpr std::uint8_t new_year = 4;
inline constexpr std::uint8_t saturday = 6;

/// Moves the game one tick on; true when the tick begins a new hour. Day, week, month, season and
/// year boundaries call the world's hooks; a tick inside an hour changes nothing but `sub_tick`.
bool advance(GameState& state, World& world, std::vector<Event>& events, const RuleOptions& options);

/// 0 March to June, 1 July to September, 2 October and November, 3 December to February.
std::uint8_t season_of(unsigned month);

std::uint8_t day_type(const GameState& state, bool year_end_holidays);
/// The same, with the year-end holidays of the game's currency.
std::uint8_t day_type(const GameState& state, const RuleOptions& options);

/// While the calendar stands at year 999, loans due after it come one year nearer at each turn.
void shift_late_due_dates(GameState& state);

} // namespace vlm::sim::clock
