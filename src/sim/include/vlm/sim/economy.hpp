#pragma once
#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include <vlm/sim/game_state.hpp>
#include <vlm/sim/rng.hpp>
#include <vlm/sim/rule_options.hpp>
#include <vlm/sim/world.hpp>

namespace vlm::sim {

/// The business categories, the index of an account row.
enum class Category : std::uint8_t { trains = 0, buses = 1, subsidiaries = 2 };

namespace economy {

/// The first index of every history; each keeps twelve ages, age 0 the running period.
enum class Period : unsigned { day = 0, month = 1, year = 2 };

/// The balance-sheet column of a month: April is 11, March 0.
inline unsigned balance_column(unsigned month) {
    return 11 - ((month + 8) % 12);
}

/// Every account entry and every running sum of the valuation stays inside these bounds.
inline constexpr std::int64_t account_min = -1'000'000'000;
inline constexpr std::int64_t account_max = 2'000'000'000;

/// A 64-bit amount brought into a 32-bit money field by clamping.
inline std::int32_t clamp_i32(std::int64_t value) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

/// Sets the cash bounds and the saturating switch from the rule options.
void prepare_tick(GameState& state, const RuleOptions& options);

void book_income(GameState& state, Category category, std::int32_t amount);
/// An expense is a positive amount; a negative one reverses a booking.
void book_expense(GameState& state, Category category, std::int32_t amount);

void accounts_roll(GameState& state, unsigned period);

void assets_monthly_valuation(GameState& state, World& world, const RuleOptions& options);
void balance_sheet_update(GameState& state, const RuleOptions& options);

std::int64_t vehicle_value(std::uint16_t price, std::uint8_t model, std::uint8_t cars, bool sell_mode,
                           std::int32_t divisor);

/// Appends the event to the tick's list and hands it to the mods when they listen.
void raise(std::vector<Event>& events, const RuleOptions& options, Event event);

/// The jobs of the hour that has just begun.
void hourly(GameState& state, World& world, Rng& rng, std::vector<Event>& events, const RuleOptions& options);
/// The jobs of the day that has just begun, at 0:00 after `hourly`.
void daily(GameState& state, World& world, std::vector<Event>& events, const RuleOptions& options);
void tax_payment_9h(GameState& state, std::vector<Event>& events, const RuleOptions& options);
void deposit_interest(GameState& state, std::vector<Event>& events, const RuleOptions& options);
void dividends(GameState& state, std::vector<Event>& events, const RuleOptions& options);
void economy_index_drift(GameState& state, Rng& rng, const RuleOptions& options);
void land_valuation_start(GameState& state);
void land_valuation_row(GameState& state, World& world, const RuleOptions& options);
void station_upkeep(GameState& state, const RuleOptions& options);

struct StartDate {
    std::int32_t year = 1;
    std::int32_t month = 4;
    std::int32_t day = 1;
};

/// The money of a map that a new game starts from, in the map's units.
struct NewGameMapValues {
    std::int32_t share_capital = 0;
    std::int32_t retained_profit = 0;
    std::int32_t loans = 0;
    std::uint32_t scenario = 1;
    std::optional<std::int32_t> start_cash;
    std::optional<StartDate> start_date;
};

struct MilestoneThresholds {
    std::int32_t up = 0;
    std::int32_t down = 0;
    std::int32_t billions = 0;
};

void start_new_game(GameState& state, World& world, std::vector<Event>& events, const NewGameMapValues& map,
                    const RuleOptions& options);
void on_game_loaded(GameState& state, const RuleOptions& options);
/// Once per game hour: won, lost or running, keeping the cash and track milestones on the way.
Outcome check_game_end(GameState& state, std::vector<Event>& events, const RuleOptions& options, World* world);
MilestoneThresholds milestone_thresholds(const RuleParams& params, int level);
/// The player's held shares of a scenario 1..10; 0 outside.
std::uint16_t scenario_held_shares(std::uint32_t scenario, const RuleParams& params);

} // namespace economy
} // namespace vlm::sim
