/*
 * Gives month lengths, checks a GameState and does arithmetic on its money fields.
 * check_game_state returns the first problem it finds as text, or nullopt when there is none.
 * Money sums run in one of two modes: with saturating set they stop at limits, otherwise they wrap
 * as 32-bit integers do.
 */
#include <vlm/sim/game_state.hpp>

#include <algorithm>
#include <limits>

#include <fmt/format.h>

namespace vlm::sim {

namespace {

bool fits_int32(std::int64_t value) {
    return value >= std::numeric_limits<std::int32_t>::min() && value <= std::numeric_limits<std::int32_t>::max();
}

} // namespace

// The leap rule is year % 4 alone, so February of years 4 and 100 has 29 days. A month outside
// 1..12 yields 31 before the table is indexed.
int days_in_month(int year, int month) {
    static constexpr int lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 31;
    if (month == 2 && year % 4 == 0) return 29;
    return lengths[month - 1];
}

std::optional<std::string> check_game_state(const GameState& state) {
    if (state.year < 1 || state.year > 999) return fmt::format("year {} outside 1..999", state.year);
    if (state.month < 1 || state.month > 12) return fmt::format("month {} outside 1..12", state.month);
    // The month has to pass its own check first, because the day limit is looked up from it.
    const int days = days_in_month(state.year, state.month);
    if (state.day < 1 || state.day > days)
        return fmt::format("day {} outside 1..{} (year {} month {})", state.day, days, state.year, state.month);
    if (state.hour > 23 || state.sub_tick > 311 || state.weekday > 6 || state.season > 3)
        return fmt::format("time out of range: hour {} sub_tick {} weekday {} season {}", state.hour, state.sub_tick,
                           state.weekday, state.season);
    if (state.vehicle_slot >= 52) return fmt::format("vehicle slot {} outside 0..51", state.vehicle_slot);
    const std::size_t ships = state.ships.records.size();
    const std::size_t planes = state.planes.size();
    if (ships < 5 || planes < 2 || planes % 2 != 0)
        return fmt::format("{} ship / {} plane records (at least 5 / 2, planes in pairs)", ships, planes);
    const std::int16_t current = state.ships.ship_current;
    // The sign test must precede the cast, which would turn -1 into a huge index. At least 5 ships
    // are certain here, so ships - 1 cannot wrap.
    if (current < 0 || static_cast<std::size_t>(current) >= ships)
        return fmt::format("ship record index {} outside 0..{}", current, ships - 1);
    return std::nullopt;
}

bool money_fits_int32(const GameState& state) {
    if (!fits_int32(state.cash) || !fits_int32(state.min_cash) || !fits_int32(state.profit)) return false;
    // The generic lambda takes a flat array, and also serves as the predicate over the rows of
    // cash_hist.
    const auto all_fit = [](const auto& values) { return std::all_of(values.begin(), values.end(), fits_int32); };
    return all_fit(state.aktiva) && all_fit(state.capital) &&
           std::all_of(state.cash_hist.begin(), state.cash_hist.end(), all_fit);
}

// Spending down to exactly zero is allowed: cash 100 affords 100 but not 101. Cash below zero does
// not afford even an amount of 0.
bool can_afford(const GameState& state, std::int32_t amount) {
    std::int64_t rest = 0;
    // Only cash at the very bottom of the 64-bit range can overflow; it affords nothing.
    if (__builtin_sub_overflow(state.cash, std::int64_t{amount}, &rest)) return amount < 0;
    return rest >= 0;
}

std::int64_t GameState::saturated_cash(std::int64_t delta) const {
    // Cash and delta may both be near the 64-bit ends; an overflowing sum saturates first.
    std::int64_t sum = 0;
    if (__builtin_add_overflow(cash, delta, &sum))
        sum = delta < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
    return std::min(std::max(sum, cash_floor), cash_ceiling);
}

// The wrapping branch keeps the low 32 bits: cash 2147483647 plus 1 becomes -2147483648. Unsigned
// operands avoid signed overflow, which is undefined.
std::int64_t GameState::cash_plus(std::int64_t delta, bool force_saturation) const {
    if (force_saturation || saturating) return saturated_cash(delta);
    const auto sum = static_cast<std::uint32_t>(cash) + static_cast<std::uint32_t>(delta);
    return static_cast<std::int32_t>(sum);
}

std::int32_t GameState::money_plus(std::int32_t field, std::int64_t delta) const {
    // A delta near the 64-bit ends cannot overflow once clamped to a range the sum can reach.
    const std::int64_t sum = field + std::clamp<std::int64_t>(delta, -(std::int64_t{1} << 40), std::int64_t{1} << 40);
    // Wrapping uses the unclamped delta, so adding 2^32 leaves the field unchanged, while the
    // saturating branch would return the int32 maximum.
    if (!saturating)
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(field) + static_cast<std::uint32_t>(delta));
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(sum, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

} // namespace vlm::sim
