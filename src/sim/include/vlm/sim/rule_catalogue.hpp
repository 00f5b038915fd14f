#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vlm::sim {

/// The version of the rule catalogue, printed in rules texts and listings.
inline constexpr int rule_catalogue_version = 3;

/// How a rule parameter is stored in the original tables.
enum class RuleParamType : std::uint8_t { u8 = 0, i8 = 1, u16 = 2, i16 = 3, i32 = 4, bits = 5 };

/// Where the vanilla value of a rule parameter lives.
enum class RuleParamTable : std::uint8_t { builtin = 0, transport = 1, city = 2 };

/// One entry of the pattern list; a key with placeholders expands into one row per index value.
/// A built-in row's defaults are those of RuleParams; a table row's offset is base + steps x indices.
struct RuleParamPattern {
    std::string_view key;
    std::string_view first_name;
    std::int32_t first_from = 0, first_to = 0;
    std::string_view second_name;
    std::int32_t second_from = 0, second_to = 0;
    RuleParamType type = RuleParamType::i32;
    RuleParamTable table = RuleParamTable::builtin;
    std::int32_t base = 0;
    std::int32_t first_step = 0;
    std::int32_t second_step = 0;
    std::uint8_t mask = 0;
    std::int64_t min = 0, max = 0; ///< both 0: the type's range
    std::string_view meaning;
};

/// One row of the rule catalogue: one concrete rule key.
struct RuleParamInfo {
    std::string key;
    std::string pattern;
    std::string index;
    std::string vanilla_source;
    RuleParamType type = RuleParamType::i32;
    std::int64_t min = 0, max = 0;
    RuleParamTable table = RuleParamTable::builtin;
    std::int32_t offset = 0;
    std::uint8_t mask = 0;
    std::int64_t default_value = 0;
    std::string_view meaning;
};

/// Every built-in rule value the simulation reads, once: its RuleParams member, its key and its
/// default (the German CD edition's value). X(member, key, default) is a single value, A(member,
/// key pattern, defaults...) an indexed one with one default per index value. RuleParams, the slot
/// list and the built-in values are all derived from this list; the catalogue adds type, range and
/// meaning.
// clang-format off
#define VLM_BUILTIN_RULES(X, A) \
    X(economy_newgame_cash,                  "economy.newgame.cash",                  12500000) \
    X(economy_newgame_map_divisor,           "economy.newgame.map_divisor",           4) \
    X(economy_currency,                      "economy.currency",                      0) \
    X(economy_cash_max,                      "economy.cash.max",                      2000000000) \
    X(economy_cash_min,                      "economy.cash.min",                      -1000000000) \
    X(economy_win_cash,                      "economy.win_cash",                      1900000000) \
    X(economy_tax_income_divisor,            "economy.tax.income_divisor",            2) \
    X(economy_tax_income_minimum,            "economy.tax.income_minimum",            10) \
    X(economy_tax_wealth_divisor,            "economy.tax.wealth_divisor",            20) \
    X(economy_upkeep_station_small,          "economy.upkeep.station.small",          3) \
    X(economy_upkeep_station_large,          "economy.upkeep.station.large",          5) \
    X(economy_upkeep_station_extra,          "economy.upkeep.station.extra",          3) \
    X(economy_upkeep_stop_small,             "economy.upkeep.stop.small",             1) \
    X(economy_upkeep_stop_large,             "economy.upkeep.stop.large",             2) \
    X(economy_value_station_small,           "economy.value.station.small",           120000) \
    X(economy_value_station_large,           "economy.value.station.large",           240000) \
    X(economy_value_stop_plain,              "economy.value.stop.plain",              575) \
    X(economy_value_stop_built,              "economy.value.stop.built",              2575) \
    X(economy_value_subsidiary_factor,       "economy.value.subsidiary_factor",       25) \
    X(economy_bank_rate_factor,              "economy.bank.rate_factor",              7) \
    X(economy_bank_rate_min,                 "economy.bank.rate_min",                 6) \
    X(economy_bank_rate_max,                 "economy.bank.rate_max",                 14) \
    X(economy_bank_rate_surcharge,           "economy.bank.rate_surcharge",           5) \
    X(economy_bank_limit_numerator,          "economy.bank.limit_numerator",          7) \
    X(economy_bank_limit_denominator,        "economy.bank.limit_denominator",        10) \
    X(economy_bank_big_loan_numerator,       "economy.bank.big_loan_numerator",       7) \
    X(economy_bank_big_loan_denominator,     "economy.bank.big_loan_denominator",     10) \
    X(economy_bank_rich_cash,                "economy.bank.rich_cash",                1000000000) \
    X(economy_bank_max_interest,             "economy.bank.max_interest",             999999999) \
    X(economy_bank_max_term,                 "economy.bank.max_term",                 3) \
    X(economy_interest_divisor,              "economy.interest.divisor",              1000) \
    X(economy_dividend_base,                 "economy.dividend.base",                 18) \
    X(economy_dividend_divisor,              "economy.dividend.divisor",              20) \
    X(economy_dividend_rate_min,             "economy.dividend.rate_min",             8) \
    X(economy_dividend_rate_max,             "economy.dividend.rate_max",             28) \
    X(economy_dividend_per_share,            "economy.dividend.per_share",            50) \
    X(economy_index_min,                     "economy.index.min",                     5) \
    X(economy_index_max,                     "economy.index.max",                     220) \
    X(economy_index_drift_threshold,         "economy.index.drift_threshold",         90) \
    X(economy_low_cash_warning,              "economy.low_cash_warning",              100000) \
    X(transport_running_cost_interval,       "transport.running_cost.interval",       10) \
    X(transport_running_cost_train,          "transport.running_cost.train",          1) \
    X(transport_running_cost_bus,            "transport.running_cost.bus",            4) \
    X(transport_max_passengers,              "transport.max_passengers",              2500) \
    X(transport_station_stat_cap,            "transport.station.stat_cap",            30000) \
    X(construction_tunnel_step_factor,       "construction.tunnel.step_factor",       27) \
    X(construction_tunnel_value_factor,      "construction.tunnel.value_factor",      50) \
    X(construction_bridge_step_factor,       "construction.bridge.step_factor",       50) \
    X(construction_monorail_drag_value,      "construction.monorail.drag_value",      500) \
    X(construction_remove_divisor,           "construction.remove_divisor",           5) \
    X(city_growth_budget_max,                "city.growth.budget_max",                500) \
    X(city_growth_step_cost,                 "city.growth.step_cost",                 50) \
    X(city_material_radius,                  "city.material.radius",                  16) \
    X(city_tower_storey_units,               "city.tower.storey_units",               6) \
    X(city_tower_storey_radius,              "city.tower.storey_radius",              32) \
    X(market_price_floor,                    "market.price.floor",                    25) \
    X(market_price_ceiling,                  "market.price.ceiling",                  1525) \
    X(market_price_week_up,                  "market.price.week_up",                  250) \
    X(market_price_week_down,                "market.price.week_down",                200) \
    X(market_fee_divisor,                    "market.fee_divisor",                    100) \
    X(market_sell_fee_numerator,             "market.sell_fee.numerator",             7) \
    X(market_sell_fee_denominator,           "market.sell_fee.denominator",           20) \
    X(market_takeover_warning_margin,        "market.takeover.warning_margin",        2405) \
    A(economy_milestone_up,                  "economy.milestone.<n>.up",              100000000, 500000000, 1000000000, 1500000000, 1700000000) \
    A(economy_milestone_down,                "economy.milestone.<n>.down",            90000000, 450000000, 900000000, 1400000000, 1600000000) \
    A(economy_milestone2_length,             "economy.milestone2.<n>.length",         200, 500, 1000, 2000) \
    A(economy_milestone2_down,               "economy.milestone2.<n>.down",           150, 400, 800, 1600) \
    A(construction_station_tool_price,       "construction.station.tool_price.<t>",   480, 480, 480, 480, 960, 960, 960, 960) \
    A(market_company_volatility,             "market.company.<i>.volatility",         30, 20, 20, 20, 30, 40, 30, 30, 20, 30, 20, 30, 20, 20, 30, 20, 20, 20, 20, 20, 10, 20, 20, 10, 20, 20, 20, 20, 30, 20, 40, 30, 20, 20, 40, 10) \
    A(market_scenario_held_shares,           "market.scenario.<s>.held_shares",       6000, 5500, 5000, 4500, 4000, 3000, 2500, 2500, 1000, 500) \
    A(market_scenario_outside_holder,        "market.scenario.<s>.outside_holder",    0, 2000, 3000, 2000, 4000, 4000, 4000, 4000, 4000, 4000) \
    A(news_random_cooldown,                  "news.random.cooldown.<g>",              13, 26, 52)
// clang-format on

/// The built-in rule values by their RuleParams member's name, in the order of VLM_BUILTIN_RULES.
enum class BuiltinRule : std::uint8_t {
#define VLM_RULE_NAME(member, ...) member,
    VLM_BUILTIN_RULES(VLM_RULE_NAME, VLM_RULE_NAME)
#undef VLM_RULE_NAME
};

/// The keys (or key patterns) of the built-in rule values, by BuiltinRule.
#define VLM_RULE_KEY(member, key, ...) key,
inline constexpr std::string_view builtin_rule_keys[] = {VLM_BUILTIN_RULES(VLM_RULE_KEY, VLM_RULE_KEY)};
#undef VLM_RULE_KEY

constexpr std::string_view builtin_rule_key(BuiltinRule rule) {
    return builtin_rule_keys[static_cast<std::size_t>(rule)];
}

/// The number of values of an indexed built-in rule.
constexpr std::size_t builtin_rule_count(std::initializer_list<std::int32_t> values) {
    return values.size();
}

/// The built-in economy parameters that the simulation reads, one 32-bit slot for each row of the
/// catalogue's `builtin` table: the single keys first, then the indexed ones as arrays. Default
/// construction gives the built-in defaults.
struct RuleParams {
#define VLM_RULE_VALUE(member, key, value) std::int32_t member = value;
#define VLM_RULE_ARRAY(member, key, ...)                                                                               \
    std::array<std::int32_t, builtin_rule_count({__VA_ARGS__})> member = {__VA_ARGS__};
    VLM_BUILTIN_RULES(VLM_RULE_VALUE, VLM_RULE_ARRAY)
#undef VLM_RULE_VALUE
#undef VLM_RULE_ARRAY

    bool operator==(const RuleParams&) const = default;
};

/// Where one built-in pattern's slots lie in a RuleParams, and how many there are.
struct RuleParamSlot {
    std::int32_t* (*first)(RuleParams& params) = nullptr;
    std::size_t count = 0;
};

/// The pattern list the catalogue is expanded from, in catalogue order.
std::span<const RuleParamPattern> rule_param_patterns();
/// The catalogue: 1483 rows in catalogue order, built on first use. The row index is a rule's identity.
const std::vector<RuleParamInfo>& rule_param_table();
std::span<const RuleParamInfo> rule_params();
/// The row of a key (matched exactly), or null.
const RuleParamInfo* find_param_spec(std::string_view key);
/// The row index of every key.
const std::unordered_map<std::string_view, std::size_t>& rule_key_index();
/// The RuleParams slots of every built-in pattern key (72 entries).
const std::unordered_map<std::string_view, RuleParamSlot>& rule_params_slots();
/// The built-in value of a single built-in key; 0 with an error log line for any other key.
std::int64_t builtin_value(std::string_view key);
std::span<const std::pair<std::string_view, std::int64_t>> builtin_values();

std::string_view rule_param_type_text(RuleParamType type);
std::string_view rule_param_table_text(RuleParamTable table);
/// The values a type can hold; for "bits" the mask shifted down to bit 0 gives the top.
std::pair<std::int64_t, std::int64_t> type_range(RuleParamType type, std::uint8_t mask);
/// The bytes a value of the type takes in the tables.
int type_width(RuleParamType type);
/// The number of trailing zero bits of a mask byte (8 for 0).
int mask_shift(std::uint8_t mask);

} // namespace vlm::sim
