/*
 * Keeps currency-dependent amounts and switches in constant tables and hands them out by lookup.
 * Raw integers pass through index_of, which maps bad numbers to row 0, while lookups by Currency
 * index the table directly and rely on the enum matching the row order. Rule values that differ
 * from the base currency are short override lists. The one piece of mutable state is a flag that
 * limits the bad-value warning to a single log entry.
 */
#include <vlm/sim/currency.hpp>

#include <atomic>

#include <vlm/core/log.hpp>

namespace vlm::sim {

namespace {

// One row per currency, in the order of Currency.
// clang-format off
constexpr CurrencyInfo currency_rows[] = {
    {.currency = Currency::dm,        .name = "DM (German CD)",          .price_divisor = 4,  .project_price = {2500, 3750}, .ship_trade_unit = 30, .plane_income = 700, .factory_cost = {2, 25}, .news_start_value = 500, .subsidiary_value = {11, 500, 30},  .market_draw = {20, 125, 25}, .bus_fare_percent = 100, .code_thresholds = {2500000, 3750000}, .interest_rule = true,  .loan_checks_first = false, .new_year_holidays = true,  .holiday_music_speed_cap = false, .win_ends_game = true,  .low_cash_warning = true,  .learning_scenario = false, .learning_line = 122},
    {.currency = Currency::dollars,   .name = "dollars (US CD)",         .price_divisor = 6,  .project_price = {1666, 2500}, .ship_trade_unit = 20, .plane_income = 466, .factory_cost = {1, 16}, .news_start_value = 333, .subsidiary_value = {22, 333, 30},  .market_draw = {13, 83, 16},  .bus_fare_percent = 100, .code_thresholds = {1666666, 2500000}, .interest_rule = true,  .loan_checks_first = false, .new_year_holidays = false, .holiday_music_speed_cap = true,  .win_ends_game = true,  .low_cash_warning = true,  .learning_scenario = false, .learning_line = 122},
    {.currency = Currency::pounds,    .name = "pounds (English floppy)", .price_divisor = 10, .project_price = {1000, 1500}, .ship_trade_unit = 12, .plane_income = 280, .factory_cost = {1, 10}, .news_start_value = 200, .subsidiary_value = {22, 200, 150}, .market_draw = {8, 50, 10},   .bus_fare_percent = 130, .code_thresholds = {1000000, 1500000}, .interest_rule = false, .loan_checks_first = true,  .new_year_holidays = true,  .holiday_music_speed_cap = false, .win_ends_game = false, .low_cash_warning = false, .learning_scenario = true,  .learning_line = 122},
    {.currency = Currency::dm_floppy, .name = "DM (German floppy)",      .price_divisor = 4,  .project_price = {2500, 3750}, .ship_trade_unit = 30, .plane_income = 700, .factory_cost = {2, 25}, .news_start_value = 500, .subsidiary_value = {11, 500, 150}, .market_draw = {20, 125, 25}, .bus_fare_percent = 100, .code_thresholds = {2500000, 3750000}, .interest_rule = false, .loan_checks_first = true,  .new_year_holidays = true,  .holiday_music_speed_cap = false, .win_ends_game = false, .low_cash_warning = false, .learning_scenario = true,  .learning_line = 121},
};
// clang-format on

constexpr bool in_currency_order() {
    // currency_info_at uses the enum value as a row index, so row i has to carry the enumerator
    // with value i.
    for (std::size_t i = 0; i < std::size(currency_rows); ++i)
        if (static_cast<std::size_t>(currency_rows[i].currency) != i) return false;
    return true;
}
// A misplaced row stops the build. The loop covers just the rows that exist, so a new enumerator
// needs its row added by hand.
static_assert(in_currency_order(), "one currency row per Currency, in enum order");

using B = BuiltinRule;

constexpr std::string_view key(BuiltinRule rule) {
    return builtin_rule_key(rule);
}

// The rule values each currency changes in a vanilla rule set.
// clang-format off
//   key                                       value
constexpr RuleOverride dollar_overrides[] = {
    {key(B::economy_currency),                 1},
    {key(B::economy_newgame_cash),             8333333},
    {key(B::economy_newgame_map_divisor),      6},
    {key(B::economy_value_station_small),      80000},
    {key(B::economy_value_station_large),      160000},
    {key(B::economy_value_stop_plain),         383},
    {key(B::economy_value_stop_built),         1716},
    {key(B::market_price_floor),               16},
    {key(B::market_price_ceiling),             1016},
    {key(B::market_price_week_up),             166},
    {key(B::market_price_week_down),           133},
};

// Money values here and in the dollar list are the same base sums divided by the map divisor and
// cut to whole units: a small station is 48000 * 10 = 480000 here and 80000 * 6 = 480000 there,
// and a ceiling of 6100 becomes 610 and 1016. A change to one list needs its counterpart in the
// other.
constexpr RuleOverride pound_overrides[] = {
    {key(B::economy_currency),                 2},
    {key(B::economy_newgame_cash),             5000000},
    {key(B::economy_newgame_map_divisor),      10},
    {key(B::economy_value_station_small),      48000},
    {key(B::economy_value_station_large),      96000},
    {key(B::economy_value_stop_plain),         230},
    {key(B::economy_value_stop_built),         1030},
    {key(B::market_price_floor),               10},
    {key(B::market_price_ceiling),             610},
    {key(B::market_price_week_up),             100},
    {key(B::market_price_week_down),           80},
};

// Only the currency number changes, so amounts stay those of the base rule set; the other
// differences come from this currency's row in currency_rows and its column in news_cash.
constexpr RuleOverride floppy_dm_overrides[] = {
    {key(B::economy_currency),                 3},
};
// clang-format on

struct NewsCash {
    std::uint32_t news_id;
    // One column per currency in enum order, picked with the result of index_of.
    std::int32_t amount[4];
};

// clang-format off
//   news       DM CD    dollars     pounds  DM floppy
constexpr NewsCash news_cash[] = {
    {1,    {  -500000,   -500000,    -50000,   -125000}},
    {2,    { -1000000,  -1000000,   -100000,   -250000}},
    {3,    {  -500000,   -333333,   -200000,   -500000}},
    {4,    {  -500000,   -333333,   -200000,   -500000}},
    {5,    {  -375000,   -250000,   -150000,   -375000}},
    {40,   {   -25000,    -16666,    -10000,    -25000}},
    {41,   {  -500000,   -333333,   -200000,   -500000}},
    {72,   {  -250000,   -166666,   -100000,   -250000}},
    {79,   {   -50000,    -33333,    -20000,    -50000}},
    {99,   {     2500,      1666,      1000,      2500}},
    {100,  {    12500,      8333,      5000,     12500}},
    {120,  {  -125000,    -83333,         0,         0}},
    {121,  {        0,         0,    -50000,   -125000}},
    {122,  {   -50000,    -33333,    -20000,    -50000}},
};
// clang-format on

std::atomic<bool> bad_currency_logged{false};

std::size_t index_of(int value) noexcept {
    // The cast turns negative numbers into huge ones, so one comparison rejects both sides: -1
    // becomes 4294967295 and fails just as 4 does.
    if (static_cast<unsigned>(value) <= 3u) return static_cast<std::size_t>(value);
    // exchange sets the flag and returns its previous value in one step, so a single caller logs
    // even with several threads. The flag is not reset, so later bad values fall back to row 0
    // silently.
    if (!bad_currency_logged.exchange(true))
        VLM_LOG("sim", warn,
                "economy.currency = {} is not 0 (DM), 1 (dollars), 2 (pounds) or 3 (DM, German floppy); DM is used",
                value);
    return 0;
}

} // namespace

const CurrencyInfo& currency_info(int value) {
    return currency_rows[index_of(value)];
}

// Does no range check, unlike the integer version: the argument must be one of the four
// enumerators.
const CurrencyInfo& currency_info_at(Currency currency) {
    return currency_rows[static_cast<std::size_t>(currency)];
}

std::string_view currency_name(Currency currency) {
    return currency_info_at(currency).name;
}

std::uint32_t price_divisor(const RuleParams& params) {
    return currency_info(params.economy_currency).price_divisor;
}

// Returns the amount in the currency's column: currency 1 and news 3 give -333333. A result of 0
// comes back both for ids without a row and for stored zeros such as news 120 in pounds.
std::int32_t currency_value(int currency, int news_id) {
    const std::size_t column = index_of(currency);
    for (const auto& row : news_cash)
        if (static_cast<std::int64_t>(row.news_id) == news_id) return row.amount[column];
    return 0;
}

// The base currency takes the default branch and gets an empty span, so nothing is overridden. The
// other spans view constant arrays and stay valid for the whole run.
std::span<const RuleOverride> currency_overrides(Currency currency) {
    switch (currency) {
    case Currency::dollars:
        return dollar_overrides;
    case Currency::pounds:
        return pound_overrides;
    case Currency::dm_floppy:
        return floppy_dm_overrides;
    default:
        return {};
    }
}

Currency currency_for_edition(std::string_view edition_id) {
    if (edition_id == "us-cd") return Currency::dollars;
    if (edition_id == "en-floppy") return Currency::pounds;
    if (edition_id == "de-floppy") return Currency::dm_floppy;
    return Currency::dm;
}

// Maps an event to a text line, with 0 for events that have none. The last group takes its line
// from the caller because it differs per currency: event 0x114 gives 121 with the German floppy
// row and 122 with the pounds row.
std::uint16_t learning_refusal_line(std::uint16_t event, std::uint32_t row_line) {
    switch (event) {
    case 0x98:
    case 0xCD:
        return 121;
    case 0xDD:
    case 0xE2:
    case 0x106:
    case 0x107:
    case 0x108:
    case 0x109:
        return 120;
    case 0x114:
    case 0x115:
    case 0x118:
    case 0x119:
    case 0x11A:
        return static_cast<std::uint16_t>(row_line);
    default:
        return 0;
    }
}

// The event matters only in scenario 1 and with a row that sets learning_scenario, which the table
// does for the two floppy currencies. For the CD currencies the result is 0 whatever learning_line
// holds.
std::uint16_t learning_refusal(int currency, int scenario, std::uint16_t event) {
    const CurrencyInfo& row = currency_info(currency);
    if (scenario != 1 || !row.learning_scenario) return 0;
    return learning_refusal_line(event, row.learning_line);
}

} // namespace vlm::sim
