#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include <vlm/sim/rule_catalogue.hpp>

namespace vlm::sim {

/// The money of an edition; a running game keeps it as the rule value `economy.currency`.
enum class Currency : std::uint8_t { dm = 0, dollars = 1, pounds = 2, dm_floppy = 3 };

/// Everything in which the editions' money and money rules differ, one row per currency.
struct CurrencyInfo {
    Currency currency;
    std::string_view name;
    std::uint32_t price_divisor;
    std::array<std::uint32_t, 2> project_price;
    std::uint32_t ship_trade_unit;
    std::uint32_t plane_income;
    std::array<std::uint32_t, 2> factory_cost;
    std::uint32_t news_start_value; ///< read as 16 bits
    std::array<std::uint32_t, 3> subsidiary_value;
    std::array<std::uint32_t, 3> market_draw;
    std::uint32_t bus_fare_percent;
    std::array<std::uint32_t, 2> code_thresholds;
    bool interest_rule;
    bool loan_checks_first;
    bool new_year_holidays; ///< 1-3 January and 26-31 December are holidays (the day type's year-end rule)
    bool holiday_music_speed_cap;
    bool win_ends_game;
    bool low_cash_warning;
    bool learning_scenario;
    std::uint32_t learning_line;
};

/// A rule value that a currency puts in place of the German CD edition's default.
struct RuleOverride {
    std::string_view key;
    std::int64_t value;
};

/// The row of a rule value `economy.currency`; anything outside 0..3 falls back to DM, with a
/// warning the first time in the process.
const CurrencyInfo& currency_info(int value);
const CurrencyInfo& currency_info_at(Currency currency);
std::string_view currency_name(Currency currency);
std::uint32_t price_divisor(const RuleParams& params);
/// The cash effect of a news item in a currency; 0 for news without one.
std::int32_t currency_value(int currency, int news_id);
/// The rule values a currency changes in a vanilla rule set; empty for DM and unknown values.
std::span<const RuleOverride> currency_overrides(Currency currency);
Currency currency_for_edition(std::string_view edition_id);
/// The message line that refuses a user-interface event in the learning scenario; 0 allows it.
std::uint16_t learning_refusal(int currency, int scenario, std::uint16_t event);
std::uint16_t learning_refusal_line(std::uint16_t event, std::uint32_t row_line);

} // namespace vlm::sim
