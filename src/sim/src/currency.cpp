#include <vlm/sim/currency.hpp>

#include <atomic>

#include <vlm/core/log.hpp>

namespace vlm::sim {

namespace {

constexpr CurrencyInfo currency_rows[] = {
    {Currency::dm, "DM (German CD)",   4,    {2500, 3750}, 30,   700,   {2, 25}, 500,  {11, 500, 30}, {20, 125, 25},
     100,          {2500000, 3750000}, true, false,        true, false, true,    true, false,         122},
    {Currency::dollars,
     "dollars (US CD)",
     6,
     {1666, 2500},
     20,
     466,
     {1, 16},
     333,
     {22, 333, 30},
     {13, 83, 16},
     100,
     {1666666, 2500000},
     true,
     false,
     false,
     true,
     true,
     true,
     false,
     122},
    {Currency::pounds,
     "pounds (English floppy)",
     10,
     {1000, 1500},
     12,
     280,
     {1, 10},
     200,
     {22, 200, 150},
     {8, 50, 10},
     130,
     {1000000, 1500000},
     false,
     true,
     true,
     false,
     false,
     false,
     true,
     122},
    {Currency::dm_floppy,
     "DM (German floppy)",
     4,
     {2500, 3750},
     30,
     700,
     {2, 25},
     500,
     {11, 500, 150},
     {20, 125, 25},
     100,
     {2500000, 3750000},
     false,
     true,
     true,
     false,
     false,
     false,
     true,
     121},
};

constexpr RuleOverride dollar_overrides[] = {
    {"economy.currency", 1},
    {"economy.newgame.cash", 8333333},
    {"economy.newgame.map_divisor", 6},
    {"economy.value.station.small", 80000},
    {"economy.value.station.large", 160000},
    {"economy.value.stop.plain", 383},
    {"economy.value.stop.built", 1716},
    {"market.price.floor", 16},
    {"market.price.ceiling", 1016},
    {"market.price.week_up", 166},
    {"market.price.week_down", 133},
};

constexpr RuleOverride pound_overrides[] = {
    {"economy.currency", 2},
    {"economy.newgame.cash", 5000000},
    {"economy.newgame.map_divisor", 10},
    {"economy.value.station.small", 48000},
    {"economy.value.station.large", 96000},
    {"economy.value.stop.plain", 230},
    {"economy.value.stop.built", 1030},
    {"market.price.floor", 10},
    {"market.price.ceiling", 610},
    {"market.price.week_up", 100},
    {"market.price.week_down", 80},
};

constexpr RuleOverride floppy_dm_overrides[] = {
    {"economy.currency", 3},
};

struct NewsCash {
    std::uint32_t news_id;
    std::int32_t amount[4];
};

constexpr NewsCash news_cash[] = {
    {1, {-500000, -500000, -50000, -125000}},
    {2, {-1000000, -1000000, -100000, -250000}},
    {3, {-500000, -333333, -200000, -500000}},
    {4, {-500000, -333333, -200000, -500000}},
    {5, {-375000, -250000, -150000, -375000}},
    {40, {-25000, -16666, -10000, -25000}},
    {41, {-500000, -333333, -200000, -500000}},
    {72, {-250000, -166666, -100000, -250000}},
    {79, {-50000, -33333, -20000, -50000}},
    {99, {2500, 1666, 1000, 2500}},
    {100, {12500, 8333, 5000, 12500}},
    {120, {-125000, -83333, 0, 0}},
    {121, {0, 0, -50000, -125000}},
    {122, {-50000, -33333, -20000, -50000}},
};

std::atomic<bool> bad_currency_logged{false};

std::size_t index_of(int value) noexcept {
    if (static_cast<unsigned>(value) <= 3u) return static_cast<std::size_t>(value);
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

const CurrencyInfo& currency_info_at(Currency currency) {
    return currency_rows[static_cast<std::size_t>(currency)];
}

std::string_view currency_name(Currency currency) {
    return currency_info_at(currency).name;
}

std::uint32_t price_divisor(const RuleParams& params) {
    return currency_info(params.economy_currency).price_divisor;
}

std::int32_t currency_value(int currency, int news_id) {
    const std::size_t column = index_of(currency);
    for (const auto& row : news_cash)
        if (static_cast<std::int64_t>(row.news_id) == news_id) return row.amount[column];
    return 0;
}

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

std::uint16_t learning_refusal(int currency, int scenario, std::uint16_t event) {
    const CurrencyInfo& row = currency_info(currency);
    if (scenario != 1 || !row.learning_scenario) return 0;
    return learning_refusal_line(event, row.learning_line);
}

} // namespace vlm::sim
