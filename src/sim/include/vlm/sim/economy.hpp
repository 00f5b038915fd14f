#pragma once
#include <cstdint>

#include <vlm/sim/rule_options.hpp>
#include <vlm/sim/simulation.hpp>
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

} // namespace economy
} // namespace vlm::sim
