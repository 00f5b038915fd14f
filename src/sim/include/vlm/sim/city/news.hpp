#pragma once
#include <cstddef>
#include <cstdint>

#include <vlm/sim/city/city.hpp>
#include <vlm/sim/game_state.hpp>

namespace vlm::sim::city {

inline constexpr unsigned last_news_id = 149;
/// Records of the random-news pool, three bytes each from the start of the news memory.
inline constexpr unsigned news_pool_size = 63;

/// The tables of `CityState::news_memory`: the entry of news n lies at the table's start + n, pool
/// record k at 3 k. The tables overlap where the original's did (pool record 62 is also the follow-up
/// weeks of news 1 to 3), so they stay one byte image.
enum class NewsTable : std::size_t {
    pool = 0,
    follow_up_weeks = 185,     ///< bits 0-4 weeks to a scheduled follow-up; `news_once` for good
    duration_weeks = 335,      ///< how long a news' effect runs
    control = 485,             ///< economy phase operation, R-IX price operation, `news_active`
    follow_up_countdown = 635, ///< weeks until the news fires as a follow-up; 0 none
    running_countdown = 785,   ///< weeks until the news' effect ends; 0 not running
};

/// Bits of the news tables' bytes.
inline constexpr std::uint8_t news_follow_up_weeks_mask = 0x1F;
inline constexpr std::uint8_t news_once = 0x40;
inline constexpr std::uint8_t news_phase_op_mask = 0x07;
inline constexpr std::uint8_t news_price_op_mask = 0x60;
inline constexpr std::uint8_t news_active = 0x80;
/// Byte 2 of a pool record: the group 1..3 (0 never picked) and the weeks the record still waits.
inline constexpr std::uint8_t news_pool_group_mask = 0xC0;
inline constexpr std::uint8_t news_pool_cooldown_mask = 0x3F;

/// The index into the news memory of news n's entry in a table.
constexpr std::size_t news_index(NewsTable table, unsigned n) {
    return static_cast<std::size_t>(table) + n;
}

/// Fires news `id` 1..149 with its variant, effects and event; the number that fired, or 0.
std::uint32_t news_event(City& city, GameState& state, unsigned id);
/// One random pick from the pool for a group 1..3 with a chance in percent; true when the group's
/// turn was taken (a news fired or group 1 still has one pending).
bool news_pick(City& city, GameState& state, int group, int chance);

/// The dated news of 8 o'clock and the greetings.
void news_hourly(City& city, GameState& state);
/// The news of the month that has just begun.
void news_monthly(City& city, GameState& state);
/// The weekly random picks, run after `news_countdowns`.
void news_weekly(City& city, GameState& state);
/// Counts the follow-ups, the running effects and the pool cooldowns down by a week.
void news_countdowns(City& city, GameState& state);
/// Resets the news state for a new game, or before a saved game's countdown tables come back.
void clear_news_flags(City& city, GameState& state);

namespace detail {

/// Bits 0-3: which of the flags 0x2556..0x2559 are set; fired news and greetings carry them.
std::int32_t news_status_bits(const City& city, const GameState& state);
/// The pool condition of the current economy phase and season.
std::uint8_t news_pool_mask(const GameState& state);

} // namespace detail

} // namespace vlm::sim::city
