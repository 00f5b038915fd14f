#pragma once
#include <array>
#include <cstdint>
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
enum class RuleParamTable : std::uint8_t { spec = 0, transport = 1, city = 2 };

/// One entry of the pattern list; a key with placeholders expands into one row per index value.
struct RuleParamPattern {
    std::string_view key;
    std::string_view first_name;
    std::int32_t first_from = 0, first_to = 0;
    std::string_view second_name;
    std::int32_t second_from = 0, second_to = 0;
    RuleParamType type = RuleParamType::i32;
    RuleParamTable table = RuleParamTable::spec;
    std::int32_t base = 0;
    std::int32_t first_step = 0;
    std::int32_t second_step = 0;
    std::uint8_t mask = 0;
    std::int64_t min = 0, max = 0; ///< both 0: the type's range
    std::vector<std::int64_t> defaults;
    std::string_view spec;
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
    RuleParamTable table = RuleParamTable::spec;
    std::int32_t offset = 0;
    std::uint8_t mask = 0;
    std::int64_t default_value = 0;
    std::string_view spec;
    std::string_view meaning;
};

/// The built-in economy parameters that the simulation reads, one 32-bit slot for each row of the
/// catalogue's `spec` table: the single keys first, then the indexed ones as arrays. Default construction gives the
/// catalogue's spec defaults (the German CD edition's values).
struct RuleParams {
    std::int32_t economy_newgame_cash = 12500000;
    std::int32_t economy_newgame_map_divisor = 4;
    std::int32_t economy_currency = 0;
    std::int32_t economy_cash_max = 2000000000;
    std::int32_t economy_cash_min = -1000000000;
    std::int32_t economy_win_cash = 1900000000;
    std::int32_t economy_tax_income_divisor = 2;
    std::int32_t economy_tax_income_minimum = 10;
    std::int32_t economy_tax_wealth_divisor = 20;
    std::int32_t economy_upkeep_station_small = 3;
    std::int32_t economy_upkeep_station_large = 5;
    std::int32_t economy_upkeep_station_extra = 3;
    std::int32_t economy_upkeep_stop_small = 1;
    std::int32_t economy_upkeep_stop_large = 2;
    std::int32_t economy_value_station_small = 120000;
    std::int32_t economy_value_station_large = 240000;
    std::int32_t economy_value_stop_plain = 575;
    std::int32_t economy_value_stop_built = 2575;
    std::int32_t economy_value_subsidiary_factor = 25;
    std::int32_t economy_bank_rate_factor = 7;
    std::int32_t economy_bank_rate_min = 6;
    std::int32_t economy_bank_rate_max = 14;
    std::int32_t economy_bank_rate_surcharge = 5;
    std::int32_t economy_bank_limit_numerator = 7;
    std::int32_t economy_bank_limit_denominator = 10;
    std::int32_t economy_bank_big_loan_numerator = 7;
    std::int32_t economy_bank_big_loan_denominator = 10;
    std::int32_t economy_bank_rich_cash = 1000000000;
    std::int32_t economy_bank_max_interest = 999999999;
    std::int32_t economy_bank_max_term = 3;
    std::int32_t economy_interest_divisor = 1000;
    std::int32_t economy_dividend_base = 18;
    std::int32_t economy_dividend_divisor = 20;
    std::int32_t economy_dividend_rate_min = 8;
    std::int32_t economy_dividend_rate_max = 28;
    std::int32_t economy_dividend_per_share = 50;
    std::int32_t economy_index_min = 5;
    std::int32_t economy_index_max = 220;
    std::int32_t economy_index_drift_threshold = 90;
    std::int32_t economy_low_cash_warning = 100000;
    std::int32_t transport_running_cost_interval = 10;
    std::int32_t transport_running_cost_train = 1;
    std::int32_t transport_running_cost_bus = 4;
    std::int32_t transport_max_passengers = 2500;
    std::int32_t transport_station_stat_cap = 30000;
    std::int32_t construction_tunnel_step_factor = 27;
    std::int32_t construction_tunnel_value_factor = 50;
    std::int32_t construction_bridge_step_factor = 50;
    std::int32_t construction_monorail_drag_value = 500;
    std::int32_t construction_remove_divisor = 5;
    std::int32_t city_growth_budget_max = 500;
    std::int32_t city_growth_step_cost = 50;
    std::int32_t city_material_radius = 16;
    std::int32_t city_tower_storey_units = 6;
    std::int32_t city_tower_storey_radius = 32;
    std::int32_t market_price_floor = 25;
    std::int32_t market_price_ceiling = 1525;
    std::int32_t market_price_week_up = 250;
    std::int32_t market_price_week_down = 200;
    std::int32_t market_fee_divisor = 100;
    std::int32_t market_sell_fee_numerator = 7;
    std::int32_t market_sell_fee_denominator = 20;
    std::int32_t market_takeover_warning_margin = 2405;
    std::array<std::int32_t, 5> economy_milestone_up = {100000000, 500000000, 1000000000, 1500000000, 1700000000};
    std::array<std::int32_t, 5> economy_milestone_down = {90000000, 450000000, 900000000, 1400000000, 1600000000};
    std::array<std::int32_t, 4> economy_milestone2_length = {200, 500, 1000, 2000};
    std::array<std::int32_t, 4> economy_milestone2_down = {150, 400, 800, 1600};
    std::array<std::int32_t, 8> construction_station_tool_price = {480, 480, 480, 480, 960, 960, 960, 960};
    std::array<std::int32_t, 36> market_company_volatility = {30, 20, 20, 20, 30, 40, 30, 30, 20, 30, 20, 30,
                                                              20, 20, 30, 20, 20, 20, 20, 20, 10, 20, 20, 10,
                                                              20, 20, 20, 20, 30, 20, 40, 30, 20, 20, 40, 10};
    std::array<std::int32_t, 10> market_scenario_held_shares = {6000, 5500, 5000, 4500, 4000,
                                                                3000, 2500, 2500, 1000, 500};
    std::array<std::int32_t, 10> market_scenario_outside_holder = {0,    2000, 3000, 2000, 4000,
                                                                   4000, 4000, 4000, 4000, 4000};
    std::array<std::int32_t, 3> news_random_cooldown = {13, 26, 52};

    bool operator==(const RuleParams&) const = default;
};

/// Where one spec pattern's slots lie in a RuleParams, and how many there are.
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
/// The RuleParams slots of every spec pattern key (72 entries).
const std::unordered_map<std::string_view, RuleParamSlot>& rule_params_slots();
/// The built-in value of a single spec key; 0 with an error log line for any other key.
std::int64_t spec_value(std::string_view key);
std::span<const std::pair<std::string_view, std::int64_t>> spec_values();

std::string_view rule_param_type_text(RuleParamType type);
std::string_view rule_param_table_text(RuleParamTable table);
/// The values a type can hold; for "bits" the mask shifted down to bit 0 gives the top.
std::pair<std::int64_t, std::int64_t> type_range(RuleParamType type, std::uint8_t mask);
/// The bytes a value of the type takes in the tables.
int type_width(RuleParamType type);
/// The number of trailing zero bits of a mask byte (8 for 0).
int mask_shift(std::uint8_t mask);

} // namespace vlm::sim
