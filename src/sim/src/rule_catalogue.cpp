/*
 * Expands a compile-time table of rule patterns into one row per concrete key, with its type,
 * range and place. A pattern is either a built-in value, whose defaults are read from a default
 * RuleParams through the slot map, or a value in a transport or city table, for which the row
 * stores an offset. The rows, the key index and the slot map are statics built on first use: the
 * index needs the rows, and the rows need the slots. The index keeps views into the row strings,
 * so the rows must not change once built.
 */
#include <vlm/sim/rule_catalogue.hpp>

#include <bit>
#include <type_traits>

#include <fmt/format.h>

#include <vlm/core/log.hpp>

namespace vlm::sim {

namespace {

using B = BuiltinRule;

// VLM_BUILTIN_RULES applies its first argument to single values and its second to arrays. Here a
// single value contributes 1 and an array the number of its defaults, which gives one count per
// built-in value in list order.
#define VLM_RULE_ONE(...) 1,
#define VLM_RULE_MANY(member, key, ...) builtin_rule_count({__VA_ARGS__}),
// Shares its order with builtin_rule_keys: builtins_match_patterns() uses one position for both
// arrays, so a count taken from a differently ordered list would be compared with the wrong key.
constexpr std::size_t builtin_counts[] = {VLM_BUILTIN_RULES(VLM_RULE_ONE, VLM_RULE_MANY)};
#undef VLM_RULE_ONE
#undef VLM_RULE_MANY

// The same list expanded for values: a single value becomes a {key, value} pair. The array form
// below expands to nothing, not even a comma, so arrays leave no gap in the initializer.
#define VLM_RULE_VALUE(member, key, value) {key, value},
#define VLM_RULE_ARRAY(...)
// Holds single values only. Code that needs the defaults of an indexed value has to go through
// rule_params_slots() instead, because builtin_value() searches this array and will not find it.
constexpr std::pair<std::string_view, std::int64_t> single_builtin_values[] = {
    VLM_BUILTIN_RULES(VLM_RULE_VALUE, VLM_RULE_ARRAY)};
#undef VLM_RULE_VALUE
#undef VLM_RULE_ARRAY

/// An index placeholder: its name, its values from..to and, in a table, the bytes between two values.
struct Index {
    // An empty name means that the pattern has no such placeholder; the expansion then runs over a
    // single value, and the range below is not used.
    std::string_view name;
    // Both ends are inclusive, so {"n", 0, 4} stands for five keys. Built-in rows leave the step
    // at 0, because their values are picked by position in a RuleParams member and not by a byte
    // offset.
    std::int32_t from = 0, to = 0, step = 0;
};

/// The values a key accepts; `any` is the whole range of its type.
struct Range {
    // Both ends are inclusive. The pair {0, 0} is taken as "no range given" by build_table(), so a
    // key that accepts nothing but 0 cannot be described with it. A range such as {0, 3} counts as
    // given because one end differs from 0.
    std::int64_t min = 0, max = 0;
};
// Value-initialized to {0, 0}, the pair that makes build_table() fall back to type_range().
constexpr Range any{};

using enum RuleParamType;

// The common end of the row helpers below. It flattens the two Index values and the Range into the
// fields of RuleParamPattern by name, so the table rows do not depend on the order in which that
// struct declares its members.
constexpr RuleParamPattern pattern(std::string_view key, Index i, Index j, RuleParamType type, Range range,
                                   RuleParamTable table, std::int32_t base, std::uint8_t mask,
                                   std::string_view meaning) {
    RuleParamPattern p;
    p.key = key;
    // The first index is the outer loop of build_table() and the second the inner one. A pattern
    // with one placeholder has to use the first, since index_text() stops when the first name is
    // empty.
    p.first_name = i.name;
    p.first_from = i.from;
    p.first_to = i.to;
    p.first_step = i.step;
    p.second_name = j.name;
    p.second_from = j.from;
    p.second_to = j.to;
    p.second_step = j.step;
    p.type = type;
    p.table = table;
    p.base = base;
    p.mask = mask;
    // Passed on unresolved: {0, 0} stays in the pattern and is replaced by the type's limits only
    // in the expanded rows. Code that reads rule_param_patterns() directly sees the zeros.
    p.min = range.min;
    p.max = range.max;
    p.meaning = meaning;
    return p;
}

// A built-in value, single or indexed; its defaults are RuleParams' own.
constexpr RuleParamPattern builtin(B rule, Index i, RuleParamType type, Range range, std::string_view meaning) {
    // The key comes from the enumerator and not from a literal, so a row cannot misspell it. Base
    // and mask stay 0 because a built-in value has no offset; build_table() finds it by key in the
    // slot map.
    return pattern(builtin_rule_key(rule), i, {}, type, range, RuleParamTable::builtin, 0, 0, meaning);
}

// A value in one of the data segment's tables at base + step x index.
constexpr RuleParamPattern transport_table(std::string_view key, Index i, RuleParamType type, Range range,
                                           std::int32_t base, std::string_view meaning) {
    // The step inside the Index gives the distance between two values. For the price pattern with
    // base 0x00ea and step 2, m = 3 lies at 0x00ea + 6 = 0x00f0.
    return pattern(key, i, {}, type, range, RuleParamTable::transport, base, 0, meaning);
}

// The one-index form for the city table. The offset works as in transport_table(), but the row is
// tagged with the other table, so equal offsets in the two tables are different places.
constexpr RuleParamPattern city_table(std::string_view key, Index i, RuleParamType type, Range range, std::int32_t base,
                                      std::string_view meaning) {
    return pattern(key, i, {}, type, range, RuleParamTable::city, base, 0, meaning);
}

// The two-index form, where each index has its own step. For the growth chances with base 0x3998
// and steps 8 and 1, n = 2 and j = 3 give 0x3998 + 16 + 3 = 0x39ab.
constexpr RuleParamPattern city_table(std::string_view key, Index i, Index j, RuleParamType type, Range range,
                                      std::int32_t base, std::string_view meaning) {
    // The outer step must cover the whole inner range, or keys would share bytes: the eight values
    // of j at step 1 fill exactly the step of 8 between two values of n.
    return pattern(key, i, j, type, range, RuleParamTable::city, base, 0, meaning);
}

// The bits of a mask within one byte of a city table.
constexpr RuleParamPattern city_bits(std::string_view key, Index i, std::uint8_t mask, Range range, std::int32_t base,
                                     std::string_view meaning) {
    // Fixes the type to bits, the one type for which type_range() looks at the mask. Several
    // patterns may name the same byte with different masks, as 0x07 and 0x60 do at 0x5606, so
    // whoever writes one field has to keep the other bits.
    return pattern(key, i, {}, bits, range, RuleParamTable::city, base, mask, meaning);
}

// Each pattern names its placeholders and index ranges; the offsets step per index value. A bits
// row has its mask in the type column. Keys that act as divisors or as ring counts keep ranges
// that cannot stall or divide by zero.
// clang-format off
constexpr RuleParamPattern patterns[] = {
//  kind(built-in value or key)                          index              type  range       base    meaning
    builtin(B::economy_newgame_cash,                     {},                i32,  any,                "cash of a new game on every map"),
    builtin(B::economy_newgame_map_divisor,              {},                i16,  {1, 32767},         "the map's Stammkapital, profit and loans are divided by this at a new game"),
    builtin(B::economy_currency,                         {},                u8,   {0, 3},             "money scale and code rules of the edition: 0 DM (German CD, prices / 4), 1 dollars (US CD, / 6, no New Year rest), 2 pounds (English floppy, / 10, the win does not end the game), 3 DM in the floppy's code (German floppy, / 4, the floppy rules)"),
    builtin(B::economy_cash_max,                         {},                i32,  any,                "upper clamp of the saturating bookings"),
    builtin(B::economy_cash_min,                         {},                i32,  any,                "lower clamp of the saturating bookings"),
    builtin(B::economy_win_cash,                         {},                i32,  any,                "cash that wins the game"),
    builtin(B::economy_milestone_up,                     {"n", 0, 4},       i32,  any,                "cash milestone: level n goes up when cash exceeds this"),
    builtin(B::economy_milestone_down,                   {"n", 1, 5},       i32,  any,                "cash milestone: level n goes down when cash falls below this"),
    builtin(B::economy_milestone2_length,                {"n", 0, 3},       u16,  any,                "track-length milestone thresholds"),
    builtin(B::economy_milestone2_down,                  {"n", 1, 4},       u16,  any,                "track-length milestone: level n goes down when the length falls below this"),
    builtin(B::economy_tax_income_divisor,               {},                i16,  {1, 32767},         "income tax = profit / this + minimum"),
    builtin(B::economy_tax_income_minimum,               {},                i32,  any,                "minimum income tax"),
    builtin(B::economy_tax_wealth_divisor,               {},                i16,  {1, 32767},         "wealth tax = (land + buildings + subsidiaries) / this"),
    builtin(B::economy_upkeep_station_small,             {},                i16,  any,                "daily upkeep of a station, size < 4"),
    builtin(B::economy_upkeep_station_large,             {},                i16,  any,                "daily upkeep of a station, size >= 4"),
    builtin(B::economy_upkeep_station_extra,             {},                i16,  any,                "upkeep per station extension"),
    builtin(B::economy_upkeep_stop_small,                {},                i16,  any,                "daily upkeep of a bus stop, size < 4"),
    builtin(B::economy_upkeep_stop_large,                {},                i16,  any,                "daily upkeep of a bus stop, size >= 4"),
    builtin(B::economy_value_station_small,              {},                i32,  any,                "asset value of a station, size < 4"),
    builtin(B::economy_value_station_large,              {},                i32,  any,                "asset value of a station, size >= 4"),
    builtin(B::economy_value_stop_plain,                 {},                i32,  any,                "asset value of a plain bus stop"),
    builtin(B::economy_value_stop_built,                 {},                i32,  any,                "asset value of a bus stop with a building"),
    builtin(B::economy_value_subsidiary_factor,          {},                i16,  any,                "subsidiary asset value = this x V"),
    builtin(B::economy_bank_rate_factor,                 {},                i16,  any,                "loan rate = economy index x this / 100"),
    builtin(B::economy_bank_rate_min,                    {},                i16,  any,                "lowest loan rate (% per year)"),
    builtin(B::economy_bank_rate_max,                    {},                i16,  any,                "highest loan rate (% per year)"),
    builtin(B::economy_bank_rate_surcharge,              {},                i16,  any,                "rate surcharge of the news flag"),
    builtin(B::economy_bank_limit_numerator,             {},                i16,  any,                "loan limit = AKTIVA x this / denominator"),
    builtin(B::economy_bank_limit_denominator,           {},                i16,  {1, 32767},         "see limit_numerator"),
    builtin(B::economy_bank_big_loan_numerator,          {},                i16,  any,                "a loan above limit x this / denominator raises the big-loan news"),
    builtin(B::economy_bank_big_loan_denominator,        {},                i16,  {1, 32767},         "see big_loan_numerator"),
    builtin(B::economy_bank_rich_cash,                   {},                i32,  any,                "no loans above this cash"),
    builtin(B::economy_bank_max_interest,                {},                i32,  any,                "cap of the up-front loan interest"),
    builtin(B::economy_bank_max_term,                    {},                u16,  {1, 65535},         "longest loan term in years"),
    builtin(B::economy_interest_divisor,                 {},                i16,  {1, 32767},         "deposit interest = lowest cash / this"),
    builtin(B::economy_dividend_base,                    {},                i16,  any,                "dividend rate = change / divisor + base"),
    builtin(B::economy_dividend_divisor,                 {},                i16,  {1, 32767},         "see dividend.base"),
    builtin(B::economy_dividend_rate_min,                {},                i16,  any,                "lowest dividend rate"),
    builtin(B::economy_dividend_rate_max,                {},                i16,  any,                "highest dividend rate"),
    builtin(B::economy_dividend_per_share,               {},                i16,  any,                "dividend = held x this x rate / 100"),
    builtin(B::economy_index_min,                        {},                i16,  any,                "lowest economy index"),
    builtin(B::economy_index_max,                        {},                i16,  any,                "highest economy index"),
    builtin(B::economy_index_drift_threshold,            {},                i16,  any,                "the 22:00 index drift moves only when the draw 1..99 is above this"),
    builtin(B::economy_low_cash_warning,                 {},                i32,  any,                "the low-cash warning (message 0x35, issue #282) comes when the cash after a tool's price would be below this; not in the English floppy edition"),
    transport_table("transport.model.<m>.price",         {"m", 0, 54, 2},   u16,  any,        0x00ea, "price base of the model (trains: book value formula; buses x 25 / 4)"),
    transport_table("transport.model.<m>.fare",          {"m", 0, 54, 2},   u16,  any,        0x0158, "fare: revenue = fare x q x load / 100"),
    transport_table("transport.model.<m>.capacity",      {"m", 0, 54, 1},   u8,   any,        0x01c6, "passengers per car (tens), cap = capacity x cars x 2"),
    transport_table("transport.model.<m>.speed_delay",   {"m", 0, 54, 1},   u8,   any,        0x007a, "turns skipped between two moves (higher = slower)"),
    transport_table("transport.distance_factor.<d>",     {"d", 0, 24, 1},   u8,   any,        0x4b04, "distance factor of a trip of d x 4 cells (f = value / 5)"),
    transport_table("transport.demand.profile_a.<h>",    {"h", 0, 23, 1},   i8,   any,        0x395e, "hourly passenger profile A"),
    transport_table("transport.demand.profile_b.<h>",    {"h", 0, 23, 1},   i8,   any,        0x3976, "hourly passenger profile B"),
    builtin(B::transport_running_cost_interval,          {},                u8,   {1, 255},           "moves per running-cost booking"),
    builtin(B::transport_running_cost_train,             {},                i16,  any,                "running cost per car (trains)"),
    builtin(B::transport_running_cost_bus,               {},                i16,  any,                "running cost per bus"),
    builtin(B::transport_max_passengers,                 {},                u16,  any,                "most passengers one boarding takes"),
    builtin(B::transport_station_stat_cap,               {},                u16,  any,                "cap of the station statistics, incl. the growth budget"),
    city_table("construction.building_price.<k>",        {"k", 0, 80, 2},   i16,  any,        0x0f02, "price word of construction item k (start value; news 0x40 raises it)"),
    builtin(B::construction_station_tool_price,          {"t", 0, 7},       i16,  any,                "station tool price of type t (shown x 1000 / 4)"),
    builtin(B::construction_tunnel_step_factor,          {},                i16,  any,                "tunnel price per step"),
    builtin(B::construction_tunnel_value_factor,         {},                i16,  any,                "tunnel price multiplier"),
    builtin(B::construction_bridge_step_factor,          {},                i16,  any,                "bridge price per step"),
    builtin(B::construction_monorail_drag_value,         {},                i16,  any,                "flat monorail price value per drag (price = value x 1000 / 4)"),
    builtin(B::construction_remove_divisor,              {},                i16,  {1, 32767},         "removing costs the build price / this"),
    city_table("city.growth.type.<j>",                   {"j", 0, 7, 1},    u8,   any,        0x3990, "growth type T[j] (sprite id; 0xFE/0xFF = business)"),
    city_table("city.growth.chance.<n>.<j>",             {"n", 0, 7, 8}, {"j", 0, 7, 1}, i8,   any,        0x3998, "chance P[n][j] (tenths) of type j at growth level n"),
    city_table("city.tower.height.<k>",                  {"k", 0, 7, 9},    u8,   any,        0x01fe, "height base F[k] of tower kind k"),
    builtin(B::city_growth_budget_max,                   {},                i16,  any,                "growth budget clamp per site"),
    builtin(B::city_growth_step_cost,                    {},                i16,  {1, 32767},         "budget spent per growth step"),
    builtin(B::city_material_radius,                     {},                u8,   {0, 128},           "rings searched for growth material"),
    builtin(B::city_tower_storey_units,                  {},                i16,  any,                "material units per tower storey"),
    builtin(B::city_tower_storey_radius,                 {},                u8,   {0, 128},           "rings searched per storey"),
    city_table("subsidiary.<c>.value_byte",              {"c", 0, 20, 2},   u8,   any,        0x3e02, "value table byte of category c"),
    city_table("subsidiary.<c>.margin_percent",          {"c", 0, 20, 2},   u8,   any,        0x3e03, "monthly margin of category c in percent of the turnover"),
    city_table("subsidiary.<c>.turnover_weight",         {"c", 0, 20, 1},   u8,   any,        0x1630, "turnover weight w of category c"),
    city_table("market.company.<i>.shares",              {"i", 0, 35, 2},   u16,  any,        0x1ac2, "shares outstanding of company i"),
    builtin(B::market_company_volatility,                {"i", 0, 35},      u8,   any,                "volatility v of company i"),
    builtin(B::market_price_floor,                       {},                i16,  any,                "price floor (25 - rr(0, 20) below)"),
    builtin(B::market_price_ceiling,                     {},                i16,  any,                "price ceiling (+ rr(0, 125) above)"),
    builtin(B::market_price_week_up,                     {},                i16,  any,                "most a price rises over last week's"),
    builtin(B::market_price_week_down,                   {},                i16,  any,                "most a price falls under last week's"),
    builtin(B::market_fee_divisor,                       {},                i16,  {1, 32767},         "trading fee = P x Q / this"),
    builtin(B::market_sell_fee_numerator,                {},                i16,  any,                "fee booked on a sale = P x Q x numerator / denominator"),
    builtin(B::market_sell_fee_denominator,              {},                i16,  {1, 32767},         "see numerator"),
    builtin(B::market_scenario_held_shares,              {"s", 1, 10},      u16,  any,                "R-IX shares held at the start of scenario s"),
    builtin(B::market_scenario_outside_holder,           {"s", 1, 10},      u16,  any,                "R-IX shares of the outside holder at the start"),
    builtin(B::market_takeover_warning_margin,           {},                u16,  any,                "takeover warning above half the R-IX shares minus this"),
    city_bits("news.<n>.follow_up_weeks",                {"n", 1, 149, 1},  0x1f, any,        0x54da, "A[n] bits 0-4: weeks until a scheduled follow-up of event n"),
    city_table("news.<n>.duration_weeks",                {"n", 1, 149, 1},  u8,   any,        0x5570, "CEinit[n]: effect duration of event n in weeks"),
    city_bits("news.<n>.phase_op",                       {"n", 1, 149, 1},  0x07, any,        0x5606, "CJ[n] bits 0-2: economy phase change of event n"),
    city_bits("news.<n>.price_op",                       {"n", 1, 149, 1},  0x60, any,        0x5606, "CJ[n] bits 5-6: R-IX price change of event n"),
    city_table("news.pool.<k>.mask",                     {"k", 0, 61, 3},   u8,   any,        0x5420, "condition mask of random-news record k (phase, season)"),
    city_table("news.pool.<k>.event",                    {"k", 0, 61, 3},   u8,   {0, 149},   0x5421, "event id of random-news record k"),
    city_bits("news.pool.<k>.group",                     {"k", 0, 61, 3},   0xc0, any,        0x5422, "group of random-news record k (0 = never picked)"),
    builtin(B::news_random_cooldown,                     {"g", 1, 3},       u8,   {0, 63},            "weeks a fired record of group g waits (6-bit field)"),
};
// clang-format on

// Every built-in value has exactly one pattern, with one index value per default.
constexpr bool builtins_match_patterns() {
    // The loop below uses b as a position in both arrays, so they must have the same length. Equal
    // order is not tested here; it follows from both being made from the same list of rules.
    static_assert(std::size(builtin_counts) == std::size(builtin_rule_keys));
    for (std::size_t b = 0; b < std::size(builtin_counts); ++b) {
        // Counts matches instead of stopping at the first one, so that a value listed twice is
        // noticed as well as a value without a pattern.
        int found = 0;
        for (const auto& p : patterns) {
            // Rows of the transport and city tables are passed over: their values have no default
            // in RuleParams to compare with.
            if (p.table != RuleParamTable::builtin || p.key != builtin_rule_keys[b]) continue;
            ++found;
            // The range is inclusive, hence the + 1: {"n", 1, 5} gives 5 - 1 + 1 = 5 values,
            // whatever index it starts at. A pattern without a placeholder counts as one value.
            const std::size_t count =
                p.first_name.empty() ? 1 : static_cast<std::size_t>(p.first_to - p.first_from + 1);
            // A range longer than the array would make build_table() read past its end, and a
            // shorter one would leave defaults without a key.
            if (count != builtin_counts[b]) return false;
        }
        // 0 means that a built-in value was added without a pattern, and 2 or more that its keys
        // would appear repeatedly in the table.
        if (found != 1) return false;
    }
    return true;
}
// Evaluated at compile time, so a mismatch stops the build. build_table() relies on it when it
// indexes the defaults without a bounds check.
static_assert(builtins_match_patterns(), "one pattern per built-in value, one index value per default");

// Replaces one placeholder by an index value. With name "n" and value 2,
// "city.growth.chance.<n>.<j>" becomes "city.growth.chance.2.<j>"; a second call with "j" and 3
// completes it to "city.growth.chance.2.3". An empty name returns the pattern as it is.
std::string expand(std::string_view pattern, std::string_view name, std::int32_t value) {
    std::string key(pattern);
    if (name.empty()) return key;
    const std::string placeholder = fmt::format("<{}>", name);
    // Only the first occurrence is replaced. If the placeholder is not in the key, the text stays
    // unchanged, and all index values would end up with the same key, so the name in the Index
    // must match the one between the angle brackets.
    if (const auto at = key.find(placeholder); at != std::string::npos)
        key.replace(at, placeholder.size(), std::to_string(value));
    return key;
}

// Gives the index ranges as text, for example "n = 0..7, j = 0..7" for the growth chances, and an
// empty string for a pattern without placeholders. The second index is looked at only when there
// is a first.
std::string index_text(const RuleParamPattern& p) {
    if (p.first_name.empty()) return {};
    std::string text = fmt::format("{} = {}..{}", p.first_name, p.first_from, p.first_to);
    if (!p.second_name.empty()) text += fmt::format(", {} = {}..{}", p.second_name, p.second_from, p.second_to);
    return text;
}

// Describes where the value comes from as a formula over the placeholders. The growth chances give
// "DS:0x3998 + 8n + j", and the news pool group gives "DS:0x5422 + 3k, bits 0xc0". Built-in values
// return early, since their base of 0 is not an offset.
std::string source_text(const RuleParamPattern& p) {
    if (p.table == RuleParamTable::builtin) return "built-in constant";
    std::string text = fmt::format("DS:{:#06x}", p.base);
    // Appends to text by reference, so the calls below must stay in the order of the indexes. A
    // missing index adds nothing, and a step of 1 is left out of the formula.
    const auto term = [&](std::string_view name, std::int32_t step) {
        if (name.empty()) return;
        if (step == 1)
            text += fmt::format(" + {}", name);
        else
            text += fmt::format(" + {}{}", step, name);
    };
    term(p.first_name, p.first_step);
    term(p.second_name, p.second_step);
    if (p.type == RuleParamType::bits) text += fmt::format(", bits {:#04x}", p.mask);
    return text;
}

// Runs over the patterns and, for each, over the product of its index ranges. Rows come out in
// pattern order with the second index running fastest. The result is kept by rule_param_table(),
// so this work is done once per program run.
std::vector<RuleParamInfo> build_table() {
    std::vector<RuleParamInfo> rows;
    // Affects only the capacity. If the patterns yield more rows than this, the vector grows by
    // itself and the table is still complete.
    rows.reserve(1483);
    // The source of the built-in defaults. It is not const because the slot functions take a
    // RuleParams& and return a mutable pointer; the values are copied into the rows before this
    // object goes out of scope.
    RuleParams defaults;
    for (const auto& p : patterns) {
        // The limits of the type, used for rows without a range of their own. For bits they depend
        // on the mask, so they are worked out per pattern.
        const auto [type_min, type_max] = type_range(p.type, p.mask);
        // One end other than 0 is enough, so {0, 128} is taken as a range although its lower end
        // is 0.
        const bool explicit_range = p.min != 0 || p.max != 0;
        // The two texts use placeholder names and not index values, so they are the same for all
        // rows of the pattern and are made once, outside the loops.
        const std::string index = index_text(p);
        const std::string source = source_text(p);
        // A missing placeholder runs over the single value 0.
        const std::int32_t i_from = p.first_name.empty() ? 0 : p.first_from;
        const std::int32_t i_to = p.first_name.empty() ? 0 : p.first_to;
        const std::int32_t j_from = p.second_name.empty() ? 0 : p.second_from;
        const std::int32_t j_to = p.second_name.empty() ? 0 : p.second_to;
        // The position of a value among the defaults, counted from 0 while the index may start
        // elsewhere. For {"n", 1, 5}, n = 1 reads default 0 and n = 5 reads default 4.
        std::size_t w = 0;
        // The upper bounds are inclusive in both loops. A pattern without placeholders runs from 0
        // to 0 twice and so yields exactly one row.
        for (std::int32_t i = i_from; i <= i_to; ++i) {
            for (std::int32_t j = j_from; j <= j_to; ++j, ++w) {
                RuleParamInfo row;
                // The inner call fills in the first index and the outer call the second. With an
                // empty name a call changes nothing, so keys with no, one or two placeholders take
                // the same path.
                row.key = expand(expand(p.key, p.first_name, i), p.second_name, j);
                row.pattern = std::string(p.key);
                row.index = index;
                row.vanilla_source = source;
                row.type = p.type;
                row.min = explicit_range ? p.min : type_min;
                row.max = explicit_range ? p.max : type_max;
                row.table = p.table;
                row.mask = p.mask;
                row.meaning = p.meaning;
                if (p.table == RuleParamTable::builtin) {
                    // The lookup uses the pattern key, not the expanded one, because an array has
                    // a single slot for all its values. at() throws std::out_of_range for a key
                    // without a slot, so a missing slot is not passed over silently.
                    row.default_value = rule_params_slots().at(p.key).first(defaults)[w];
                } else {
                    // Counted from the first index value, so the base is the place of that value
                    // and not of index 0. For the news duration, base 0x5570 belongs to n = 1, and
                    // n = 10 lies at 0x5570 + 9 = 0x5579.
                    row.offset = p.base + (i - i_from) * p.first_step + (j - j_from) * p.second_step;
                }
                rows.push_back(std::move(row));
            }
        }
    }
    return rows;
}

// Turns a pointer to a RuleParams member into a uniform slot: a function that returns the address
// of the first value, and the number of values. Callers can then treat a single value like an
// array of length 1.
template <auto Member>
RuleParamSlot slot() {
    using Field = std::remove_cvref_t<decltype(std::declval<RuleParams&>().*Member)>;
    // A member of any type but std::int32_t takes the other branch and must offer data() and
    // std::tuple_size, as std::array does. With if constexpr the branch that does not fit is never
    // instantiated, so a plain integer needs no data().
    if constexpr (std::is_same_v<Field, std::int32_t>)
        return {[](RuleParams& params) { return &(params.*Member); }, 1};
    else
        return {[](RuleParams& params) { return (params.*Member).data(); }, std::tuple_size_v<Field>};
}

} // namespace

// A view of the constexpr array, with placeholders and unresolved ranges still in place. It stays
// valid for the whole program run.
std::span<const RuleParamPattern> rule_param_patterns() {
    return patterns;
}

// Built on the first call; the language makes this initialization run once even when several
// threads arrive together. build_table() must not call this function, directly or through the key
// index, since re-entering the initialization is undefined behaviour.
const std::vector<RuleParamInfo>& rule_param_table() {
    static const std::vector<RuleParamInfo> table = build_table();
    return table;
}

// The same rows as rule_param_table() without exposing the container. The span stays valid because
// the vector behind it is const after its construction.
std::span<const RuleParamInfo> rule_params() {
    return rule_param_table();
}

// Maps an expanded key to its position in rule_param_table(). The map keys are views of the
// strings inside the rows; a short string may be stored in the row itself, so moving or
// reallocating the rows would leave these views dangling.
const std::unordered_map<std::string_view, std::size_t>& rule_key_index() {
    static const auto index = [] {
        std::unordered_map<std::string_view, std::size_t> map;
        const auto& rows = rule_param_table();
        map.reserve(rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i)
            map.emplace(rows[i].key, i); // the first row of a key wins
        return map;
    }();
    return index;
}

// Expects a concrete key such as "transport.model.3.fare"; the pattern with "<m>" is not found.
// The result is nullptr for an unknown key and otherwise points into the static table, so the
// caller must not free it.
const RuleParamInfo* find_param_spec(std::string_view key) {
    const auto& index = rule_key_index();
    const auto it = index.find(key);
    return it == index.end() ? nullptr : &rule_param_table()[it->second];
}

// One entry per built-in value, stored under its pattern key. The same macro serves single values
// and arrays, because slot() tells them apart by the member's type. Adding a value to
// VLM_BUILTIN_RULES therefore adds its slot here too.
const std::unordered_map<std::string_view, RuleParamSlot>& rule_params_slots() {
#define VLM_RULE_SLOT(member, key, ...) {key, slot<&RuleParams::member>()},
    static const std::unordered_map<std::string_view, RuleParamSlot> slots = {
        VLM_BUILTIN_RULES(VLM_RULE_SLOT, VLM_RULE_SLOT)};
#undef VLM_RULE_SLOT
    return slots;
}

std::span<const std::pair<std::string_view, std::int64_t>> builtin_values() {
    return single_builtin_values;
}

// Searches the single values from front to back. An unknown key, or the key of an indexed value,
// is logged as an error and gives 0, so a result of 0 alone does not show whether the key exists.
std::int64_t builtin_value(std::string_view key) {
    for (const auto& [name, value] : single_builtin_values)
        if (name == key) return value;
    VLM_LOG("sim", error, "rule catalogue: no built-in value for {}", log::printable(key));
    return 0;
}

// There is no default label, so a compiler that checks switches over enums can point out a type
// added later. A value outside the enumerators ends at "?".
std::string_view rule_param_type_text(RuleParamType type) {
    switch (type) {
    case RuleParamType::u8:
        return "u8";
    case RuleParamType::i8:
        return "i8";
    case RuleParamType::u16:
        return "u16";
    case RuleParamType::i16:
        return "i16";
    case RuleParamType::i32:
        return "i32";
    case RuleParamType::bits:
        return "bits";
    }
    return "?";
}

// Transport and city give the same text, so the table cannot be recovered from it; code that needs
// to know which one it is must use the enum.
std::string_view rule_param_table_text(RuleParamTable table) {
    switch (table) {
    case RuleParamTable::builtin:
        return "builtin";
    case RuleParamTable::transport:
    case RuleParamTable::city:
        return "exe";
    }
    return "?";
}

// The width is in bytes. The default covers u8, i8 and bits, since a bit field is read from a
// single byte; a wider type added later would also get 1 here until it has its own case.
int type_width(RuleParamType type) {
    switch (type) {
    case RuleParamType::u16:
    case RuleParamType::i16:
        return 2;
    case RuleParamType::i32:
        return 4;
    default:
        return 1;
    }
}

// The distance of the lowest set bit from bit 0: 0x1f gives 0, 0x60 gives 5 and 0xc0 gives 6. A
// mask of 0 gives 8, the width of the type, so type_range() tests for 0 before it calls this.
int mask_shift(std::uint8_t mask) {
    return std::countr_zero(mask);
}

// Inclusive limits of what a value can hold. The mask matters only for bits; the other types
// ignore it.
std::pair<std::int64_t, std::int64_t> type_range(RuleParamType type, std::uint8_t mask) {
    switch (type) {
    case RuleParamType::u8:
        return {0, 255};
    case RuleParamType::i8:
        return {-128, 127};
    case RuleParamType::u16:
        return {0, 65535};
    case RuleParamType::i16:
        return {-32768, 32767};
    case RuleParamType::i32:
        return {-2147483648LL, 2147483647LL};
    case RuleParamType::bits:
        // The largest field value after shifting down: 0x60 >> 5 = 3, so the range is 0..3. This
        // describes the field only if the bits of the mask are adjacent, as they are in the
        // patterns above. An empty mask leaves 0 as the one value.
        return {0, mask == 0 ? 0 : mask >> mask_shift(mask)};
    }
    return {0, 0};
}

} // namespace vlm::sim
