/*
 * Works out what the subsidiaries earn and what they are worth. For the monthly result, the sprite
 * on an entry's cell gives a category and a size factor, the weights of its block give a demand,
 * and the category's own formula applies news and season. month_results adds a twelfth of that to
 * the entry's running year, which value later reads together with the year before;
 * close_fiscal_year moves one into the other. Amounts are 32-bit integers whose products wrap and
 * whose divisions truncate, so the order of the steps is part of the result. The last function
 * deals with message texts too long for their buffer, which change the table's x column.
 */
#include <vlm/sim/city/subsidiaries.hpp>

#include <algorithm>
#include <array>
#include <string>

#include <fmt/format.h>

#include <vlm/core/log.hpp>
#include <vlm/sim/city/detail.hpp>
#include <vlm/sim/city/land.hpp>
#include <vlm/sim/currency.hpp>
#include <vlm/sim/transport/network.hpp>

namespace vlm::sim::city {

namespace {

using Cat = SubsidiaryCategory;
using N = TurnoverNews;

/// Where the city tables keep a category's weights: the demand weight, and the value byte followed
/// by the margin in percent.
constexpr std::uint32_t turnover_weights = 5680;
// Two bytes per category: for category 3 the value is at 15880 and the margin at 15881.
constexpr std::uint32_t value_bytes = 15874;

/// The original's message buffer, terminating zero included.
constexpr std::size_t message_buffer_size = 60;
/// The footprint height word takes the first two bytes past the buffer.
constexpr std::size_t height_bytes = 2;

/// No piece check: the building covers a single cell.
constexpr std::uint16_t no_piece_check = 0;
/// Sprites of the multi-cell buildings count from here in the building piece table.
constexpr int first_building_sprite = 168;

/// A range of building sprites of one category, with the size factor of each sprite in percent.
struct CategoryRow {
    // Both ends belong to the row, and factors is indexed by the sprite's distance from first;
    // places past the last sprite stay 0.
    std::uint8_t first;
    std::uint8_t last;
    Cat category;
    std::array<std::uint8_t, 5> factors;
    // When set, building_piece must return this word for the building's origin, or the cell has no
    // category.
    std::uint16_t piece_check;
};

constexpr CategoryRow rows_of(std::uint8_t first, std::uint8_t last, Cat category, std::array<std::uint8_t, 5> factors,
                              std::uint16_t piece_check = no_piece_check) {
    return {first, last, category, factors, piece_check};
}
constexpr CategoryRow one(std::uint8_t sprite, Cat category) {
    return {sprite, sprite, category, {100}, no_piece_check};
}

// clang-format off
//               sprites        category          factors                     piece check
constexpr CategoryRow category_rows[] = {
    one(    0x0D,               Cat::aquarium),
    one(    0x21,               Cat::ski_resort),
    one(    0x26,               Cat::ski_resort),
    rows_of(0x93, 0x95,         Cat::houses,      {100, 108, 116}),
    one(    0x96,               Cat::tower),
    one(    0x97,               Cat::landmark),
    rows_of(0x98, 0x9C,         Cat::offices,     {100, 104, 107, 109, 112}),
    rows_of(0x9D, 0xA1,         Cat::high_rise,   {115, 118, 121, 125, 129}),
    rows_of(0xAA, 0xAB,         Cat::amusement,   {100, 150},                 0x01F0),
    rows_of(0xAC, 0xAC,         Cat::stadium,     {100},                      0x01EC),
    rows_of(0xAE, 0xAF,         Cat::golf_club,   {100, 100},                 0x01D9),
    rows_of(0xB2, 0xB2,         Cat::commerce,    {100},                      0x012C),
    rows_of(0xE0, 0xE2,         Cat::motel,       {100, 118, 136}),
    rows_of(0xE3, 0xE5,         Cat::villas,      {100, 104, 108}),
    rows_of(0xE8, 0xEA,         Cat::restaurant,  {100, 114, 128}),
    rows_of(0xEB, 0xED,         Cat::inn,         {100, 112, 124}),
    rows_of(0xF0, 0xF2,         Cat::hotel,       {100, 115, 130}),
    rows_of(0xF3, 0xF5,         Cat::store,       {100, 121, 142}),
    rows_of(0xF8, 0xFA,         Cat::apartments,  {100, 111, 122}),
};
// clang-format on

constexpr bool every_sprite_has_a_factor() {
    // Checked while compiling, because cell_category indexes factors without a test. A row of more
    // than five sprites, or one with a missing factor, stops the build.
    for (const CategoryRow& row : category_rows) {
        if (row.last < row.first || row.last - row.first >= static_cast<int>(row.factors.size())) return false;
        for (int i = 0; i <= row.last - row.first; ++i)
            if (row.factors[static_cast<std::size_t>(i)] == 0) return false;
    }
    return true;
}
static_assert(every_sprite_has_a_factor(), "one factor per sprite of each category row");

/// The original's 32-bit arithmetic: a product wraps instead of overflowing.
std::int32_t mul(std::int64_t a, std::int64_t b) {
    // For 32-bit operands the product fits in 64 bits, and the cast keeps its low half: 70000 x
    // 70000 gives 605032704.
    return static_cast<std::int32_t>(a * b);
}
std::int32_t add(std::int64_t a, std::int64_t b) {
    return static_cast<std::int32_t>(a + b);
}

// The enumerator's number is itself the flag position that detail::flag expects.
bool has_news(const City& city, const GameState& state, TurnoverNews news) {
    return detail::flag(city, state, static_cast<std::uint32_t>(news));
}

std::int32_t id(Cat category) {
    return static_cast<std::int32_t>(category);
}

const RuleParams& params_of(const City& city) {
    return city.network->rules.params;
}

std::int32_t divisor_of(const City& city) {
    return static_cast<std::int32_t>(price_divisor(params_of(city)));
}

/// An office tower's share (u x C) / (48 - 2c) with its storeys; no share while the storeys planned
/// (MA bits 4..6) are not all built (bits 0..2).
struct TowerShare {
    std::int32_t share = 0;
    std::int32_t storeys = 0;
};

// The map byte 0x43 means 3 storeys built of 4 planned, so the share is 0. With 0x44, a demand of
// 100, C 6 and category 20, the share is 600 / 8 = 75.
TowerShare tower_share(const City& city, std::int32_t u, std::int32_t category, std::int32_t x, std::int32_t y,
                       BlockStats blocks) {
    const std::uint8_t ma = ma_read(city, x, y);
    const std::int32_t storeys = ma & 7;
    const std::int64_t divisor = 48 - 2 * std::int64_t{category};
    // Category 24 would divide by zero; no tower has it.
    if (storeys != ((ma >> 4) & 7) || divisor == 0) return {0, storeys};
    return {static_cast<std::int32_t>(mul(u, blocks.c) / divisor), storeys};
}

/// Calls visit(category, flat index) for every entry from a category on, in table order. Counts that
/// add up past the table's places (a damaged save) end the walk at its last place.
template <typename Visit>
void for_each_entry(const Subsidiaries& table, std::uint32_t first_category, Visit visit) {
    // k counts on across the categories as the flat index, so visit must not add or remove entries
    // during the walk.
    std::uint32_t k = table.first_of(first_category);
    for (std::uint32_t c = first_category; c < Subsidiaries::categories; ++c)
        for (std::uint32_t j = 0; j < table.count[c]; ++j, ++k) {
            if (k >= Subsidiaries::capacity) {
                VLM_LOG("city", warn,
                        "subsidiary table counts {} entries, more than its {} places; the rest are passed over",
                        table.count_all(), Subsidiaries::capacity);
                return;
            }
            visit(c, k);
        }
}

} // namespace

// Finds out what stands on a cell from its sprite alone; the subsidiary table is not consulted. A
// sprite outside 11 to 250, or one in no row, gives the default result.
CellCategory cell_category(const City& city, std::int32_t x, std::int32_t y) {
    const auto& layers = city.network->layers;
    // Levels below 3 are not looked at, even where the ground lies lower.
    const int level = std::max(detail::cell_ground_level(layers, x, y), 3);
    const int sprite = detail::aliased_catalogue_byte(layers, x, y, level);
    if (sprite <= 10 || sprite >= 251) return {};
    const auto* row = std::find_if(std::begin(category_rows), std::end(category_rows),
                                   [&](const CategoryRow& r) { return sprite >= r.first && sprite <= r.last; });
    if (row == std::end(category_rows)) return {};
    if (row->piece_check != no_piece_check) {
        // A cell inside a multi-cell building finds the building's origin from its piece word.
        const std::uint16_t word = layers.piece_on_level(x, y, level);
        int origin_x = x;
        int origin_y = y;
        // The word is taken as a position inside a building only with bit 15 set and its level
        // bits equal to this level; otherwise the cell counts as the origin itself.
        if ((word & 0x8000) != 0 && ((word >> 8) & 15) == level) {
            const int v = y - 2 * level;
            const int e = word & 15;
            const int f = (word >> 4) & 15;
            // Cell (10, 20) on level 3 with word 0x8321 has e 1, f 2, v 14 and h 11, which puts
            // the origin at (10, 17).
            const int h = v - e - f;
            origin_x = x - v / 2 + f + h / 2;
            origin_y = 2 * level + h;
        }
        // Every row with a piece check starts at 0xAA or later, so the index cannot go below 2.
        const auto index = static_cast<std::uint32_t>(sprite - first_building_sprite);
        if (city.tables.building_piece(index, origin_x, origin_y, level) != row->piece_check) return {};
    }
    return {id(row->category), row->factors[static_cast<std::size_t>(sprite - row->first)]};
}

// Coordinates off the map are clamped to its edge, which matters because month_results passes
// signed bytes. Cell (20, 40) lies in block 5 x 16 + 2 = 82.
BlockStats cell_block_stats(const City& city, std::int32_t x, std::int32_t y) {
    const int block = (std::clamp(y, 0, 127) / 8) * 16 + std::clamp(x, 0, 127) / 8;
    return unpack_block(city.network->city_inputs, block);
}

// Turns the density F and the size class into the demand that the category formulas build on. With
// F 6, weight 10 and size class 1 it is 160 / 4 + 6 = 46, then 46 x 6 / 6 = 46, and an economy
// index of 100 leaves it so.
std::int32_t category_demand(const City& city, const GameState& state, std::int32_t category, BlockStats blocks,
                             bool fixed) {
    const std::int32_t w = city.tables.u8(turnover_weights + static_cast<std::uint32_t>(category));
    const std::int32_t f = blocks.f;
    const std::int32_t s = mul(f + 10, w) / 4 + f;
    const std::int32_t v = mul(s, std::int32_t{city.network->city_inputs.size_class} + 5) / 6;
    // The fixed form replaces the economy index by a constant 1.2.
    if (fixed) return mul(v, 12) / 10;
    // The index is halved first, so 100 and 101 give the same demand.
    return mul(v, state.economy_index / 2) / 50;
}

// Most formulas multiply the demand by block weight B and divide by a number that news can change;
// the homes use A or the demand alone, and the storeyed buildings also need the map cell. A
// category outside the known range gives 0.
std::int32_t category_turnover(const City& city, const GameState& state, std::int32_t u, std::int32_t category,
                               std::int32_t x, std::int32_t y, BlockStats blocks) {
    const auto news = [&](TurnoverNews n) { return has_news(city, state, n); };
    const std::int32_t a = blocks.a;
    const std::int32_t b = blocks.b;
    const std::int32_t month = state.month;
    if (category < 0 || category > id(Cat::skyscraper)) return 0;
    switch (static_cast<Cat>(category)) {
    case Cat::factory:
        return 0;
    case Cat::amusement:
        return mul(u, b) / (news(N::news87) ? 24 : 8);
    case Cat::stadium: {
        std::int32_t t = mul(u, b) / (news(N::news40) ? 16 : 4);
        if (news(N::news68)) t /= 2;
        // This can push the turnover below 0, and the next line would then triple the loss.
        // month_results passes over a negative turnover.
        if (news(N::news72)) t = add(t, -100'000);
        if (news(N::news76)) t = mul(t, 3);
        return t;
    }
    case Cat::aquarium: {
        std::int32_t t = mul(u, b) / (news(N::news67) ? 8 : 4);
        if (news(N::news90)) t = mul(t, 2);
        if (news(N::news91)) t = mul(t, 3) / 4;
        return t;
    }
    case Cat::hotel: {
        const std::int32_t t = mul(u, b) / 8;
        return news(N::news93) ? mul(t, 2) : t;
    }
    case Cat::inn:
        return mul(u, b) / 12;
    case Cat::motel: {
        const std::int32_t w = news(N::news13) ? u / 5 : u;
        const std::int32_t t = mul(w, b) / 7;
        return news(N::news93) ? mul(t, 2) : t;
    }
    case Cat::store: {
        std::int32_t w = news(N::news34) ? u / 5 : u;
        // The two cuts add up: with both flags set, a demand of 130 falls to 26 and then to 5.
        if (news(N::news13)) w /= 5;
        return mul(w, b) / (news(N::news92) ? 8 : 4);
    }
    case Cat::restaurant:
        return mul(u, b) / 16;
    case Cat::golf_club: {
        // Outside March to November the block no longer counts and only a twentieth of the demand
        // is left.
        const std::int32_t t = month >= 3 && month <= 11 ? mul(u, b) / 4 : u / 20;
        return news(N::news94) ? mul(t, 2) : t;
    }
    case Cat::ski_resort: {
        std::int32_t g = month == 1 || month == 2 ? mul(u, b) : u / 20;
        if (news(N::news66)) g /= 20;
        // Without the flag half of g is earned; with it the full amount, as long as the doubling
        // does not wrap.
        return news(N::news95) ? mul(g, 2) / 2 : g / 2;
    }
    case Cat::marina:
        return mul(u, b) / (month >= 6 && month <= 8 ? 4 : 12);
    case Cat::tower:
    case Cat::landmark:
        return mul(u, b) / 8;
    case Cat::commerce: {
        std::int32_t w = news(N::news13) ? u / 5 : u;
        if (news(N::news34)) w /= 5;
        // The one formula that uses both B and C, so commerce gains from each of them and earns
        // nothing where either is 0.
        return mul(w, mul(b, blocks.c)) / 16;
    }
    case Cat::apartments:
        return mul(u, a) / (news(N::news51) ? 40 : 8);
    case Cat::houses:
        return news(N::news51) ? u / 5 : u;
    case Cat::villas: {
        const std::int32_t t = news(N::news51) ? mul(u, 3) / 10 : mul(u, 3) / 2;
        // June and July double the result, whichever of the two rates applied.
        return month == 6 || month == 7 ? mul(t, 2) : t;
    }
    case Cat::offices:
    case Cat::high_rise:
    case Cat::skyscraper:
        return storey_turnover(city, state, u, category, x, y, blocks);
    }
    return 0;
}

// The share grows by a third of itself per storey: 3 storeys double it. An unfinished building has
// no share and earns 0.
std::int32_t storey_turnover(const City& city, const GameState& state, std::int32_t u, std::int32_t category,
                             std::int32_t x, std::int32_t y, BlockStats blocks) {
    // Either flag cuts the demand to a fifth, but both together cut it only once, unlike in the
    // store and commerce formulas.
    const std::int32_t w = has_news(city, state, N::news11) || has_news(city, state, N::news13) ? u / 5 : u;
    const TowerShare tower = tower_share(city, w, category, x, y, blocks);
    const std::int32_t t = mul(tower.share, tower.storeys + 3) / 3;
    return has_news(city, state, N::news51) ? t / 10 : t;
}

std::int32_t turnover(const City& city, const GameState& state, std::int32_t x, std::int32_t y,
                      std::int32_t& category) {
    const CellCategory cell = cell_category(city, x, y);
    // Set before the early return, so the caller learns the category even when the turnover is 0.
    category = cell.category;
    if (cell.category < 0) return 0;
    const BlockStats blocks = cell_block_stats(city, x, y);
    const std::int32_t u = category_demand(city, state, cell.category, blocks, false);
    const std::int32_t r = category_turnover(city, state, u, cell.category, x, y, blocks);
    // The size factor is a percentage: 1000 at factor 118 becomes 1180, which is then divided by
    // the currency's divisor.
    const std::int32_t t = mul(r, cell.factor) / 100 / divisor_of(city);
    VLM_LOG("city", trace, "turnover ({}, {}): category {} factor {} -> {}", x, y, cell.category, cell.factor, t);
    return t;
}

// Values a site for a category given by the caller, without looking at the sprite. News flags and
// the season play no part here, in contrast to category_turnover.
std::int32_t site_turnover(const City& city, const GameState& state, std::int32_t x, std::int32_t y,
                           std::int32_t category) {
    const BlockStats blocks = cell_block_stats(city, x, y);
    const bool fixed = currency_info(params_of(city).economy_currency).learning_scenario && city.state.scenario == 1;
    const std::int32_t u = category_demand(city, state, category, blocks, fixed);
    std::int32_t t = 0;
    std::int32_t k = 0;
    if (category == id(Cat::marina)) {
        t = mul(u, blocks.b);
        k = 100;
    } else {
        const TowerShare tower = tower_share(city, u, category, x, y, blocks);
        t = mul(tower.share, tower.storeys + 3);
        k = 492;
    }
    // For the marina this is an eighth of demand times B, since k is 100: demand 46 and B 8 give
    // 46 before the divisor. The division by 8 comes first, which keeps the product smaller.
    return mul(t / 8, k) / 100 / divisor_of(city);
}

void month_results(City& city, const GameState& state, std::vector<SubsidiaryMonth>& out) {
    out.clear();
    auto& table = city.state.subsidiaries;
    // The factories earn by their production instead.
    for_each_entry(table, static_cast<std::uint32_t>(Cat::amusement), [&](std::uint32_t c, std::uint32_t k) {
        const auto category = static_cast<std::int32_t>(c);
        // The bytes are read as signed, so values from 128 up become negative coordinates.
        const std::int32_t x = static_cast<std::int8_t>(table.x[k]);
        const std::int32_t y = static_cast<std::int8_t>(table.y[k]);
        // The entry earns what now stands on its cell, whatever category that is.
        std::int32_t standing = -1;
        // Marina and skyscraper have no row in category_rows, so turnover could not recognise them
        // on the map.
        const std::int32_t t = category == id(Cat::marina) || category == id(Cat::skyscraper)
                                   ? site_turnover(city, state, x, y, category)
                                   : turnover(city, state, x, y, standing);
        // A skipped entry adds nothing to out, so positions in out need not match places in the
        // table.
        if (t < 0) return;
        const std::int32_t m = t / 12;
        // Each month adds one on top of the earnings: a turnover of 1200 adds 101, and a turnover
        // of 0 still adds 1. The sum is cut to 16 bits.
        table.this_year[k] = static_cast<std::int16_t>(std::int64_t{table.this_year[k]} + m + 1);
        const std::int32_t margin = city.tables.u8(value_bytes + 2 * c + 1);
        const std::int32_t r = mul(m, margin) / 100;
        out.push_back({m, r});
        VLM_LOG("city", trace, "subsidiary {} (category {}): T {} m {} r {}", k, c, t, m, r);
    });
}

// Combines a fixed part from the tables with this year's earnings. Houses and villas follow the
// economy index alone, and a category past the skyscraper is valued like commerce.
std::int32_t value(const City& city, const GameState& state, std::int32_t category, std::int16_t this_year,
                   std::int16_t last_year) {
    const std::int32_t valued = category <= id(Cat::skyscraper) ? category : id(Cat::commerce);
    if (category < 0) {
        VLM_LOG("city", error, "subsidiary value: category {} is negative; value 0", category);
        return 0;
    }
    const CurrencyInfo& money = currency_info(params_of(city).economy_currency);
    const std::int32_t v = city.tables.u8(value_bytes + 2 * static_cast<std::uint32_t>(valued));
    const std::int32_t base = mul(v, money.subsidiary_value[0]) / 5;
    const std::int32_t index = state.economy_index;
    if (category == id(Cat::houses) || category == id(Cat::villas))
        return mul(mul(base, 10), index) / divisor_of(city) / 3;
    const std::int32_t p = mul(base, money.subsidiary_value[1]);
    const std::int32_t cap = mul(p, 130);
    // A negative year counts as 1, so losses do not pull the value below its fixed part.
    const std::int32_t q = mul(this_year >= 0 ? this_year : 1, money.subsidiary_value[2]);
    // The step is in sixteenths, so 16 leaves the earnings part unchanged. At index 100 with a
    // profit last year it is 17, which turns 160 into 170.
    const std::int32_t step = (index < 40     ? 14
                               : index <= 79  ? 15
                               : index <= 120 ? 16
                               : index <= 160 ? 17
                                              : 18) +
                              (last_year > 0 ? 1 : 0);
    return std::min(cap, add(p, mul(add(q, 15), step) / 16)) / 3;
}

std::int64_t value_money(const RuleParams& params, std::int32_t value) {
    // 64-bit products, wrapped where the currency's original arithmetic wrapped them.
    const auto product = static_cast<std::uint64_t>(std::int64_t{params.economy_value_subsidiary_factor} * value);
    switch (currency_info(params.economy_currency).currency) {
    case Currency::dollars:
        // Here the cut to 32 bits comes before the division, for pounds after it; swapping them
        // changes large amounts.
        return static_cast<std::int32_t>(product * 4) / 6;
    case Currency::pounds:
        return static_cast<std::int32_t>(static_cast<std::int64_t>(product * 4) / 10);
    case Currency::dm_floppy:
        return static_cast<std::int32_t>(product);
    case Currency::dm:
        break;
    }
    return static_cast<std::int64_t>(product);
}

// A value of 1000 becomes 750 in phases 0 and 1, 900 in 2 and 3, and 1200 above. A negative phase
// becomes a large unsigned byte and takes the last branch.
std::int32_t phase_price(const GameState& state, std::int32_t value) {
    const auto phase = static_cast<std::uint8_t>(state.economy_phase);
    const std::int64_t v = value;
    if (phase < 2) return static_cast<std::int32_t>(v - v / 4);
    if (phase < 4) return static_cast<std::int32_t>(v - v / 10);
    return static_cast<std::int32_t>(v + v / 5);
}

std::int32_t value_total(const City& city, const GameState& state) {
    constexpr std::int64_t lowest = -1'000'000'000;
    constexpr std::int64_t highest = 2'000'000'000;
    const auto& table = city.state.subsidiaries;
    std::int64_t total = 0;
    for_each_entry(table, static_cast<std::uint32_t>(Cat::factory), [&](std::uint32_t c, std::uint32_t k) {
        const std::int32_t v = value(city, state, static_cast<std::int32_t>(c), table.this_year[k], table.last_year[k]);
        // The sum is clamped after every entry, not once at the end, so it stays within 32 bits
        // and what goes past a limit is lost for later entries.
        total = std::clamp(total + value_money(params_of(city), phase_price(state, v)), lowest, highest);
    });
    return static_cast<std::int32_t>(total);
}

void close_fiscal_year(City& city) {
    auto& table = city.state.subsidiaries;
    // The copy has to come before the fill, or last year's figures would be zeros too.
    table.last_year = table.this_year;
    table.this_year.fill(0);
}

// Returns how many bytes went past the buffer, 0 when the text fits. Up to 59 characters fit,
// because the terminating zero needs the sixtieth place.
std::uint64_t write_message_buffer(City& city, std::string_view text, const RuleOptions& options) {
    const std::size_t n = text.size();
    if (n < message_buffer_size) return 0;
    if (options.fix_ui_message_overflow) {
        VLM_LOG("city", debug, "fix.ui.message_overflow: message text of {} bytes kept inside its buffer", n);
        return 0;
    }
    auto& x = city.state.subsidiaries.x;
    const auto h0 = static_cast<std::uint16_t>(city.state.footprint_height);
    std::uint16_t h = h0;
    std::string trace;
    // The text past the buffer, then its terminating zero.
    const std::size_t overflow = n - message_buffer_size + 1;
    std::size_t stored = 0;
    for (; stored < overflow; ++stored) {
        const std::size_t at = message_buffer_size + stored;
        const auto byte = static_cast<std::uint8_t>(at < n ? text[at] : '\0');
        if (stored == 0) {
            // Low byte first. With a text of exactly 60 bytes only this half changes, to 0: a
            // height of 259 becomes 256.
            h = static_cast<std::uint16_t>((h & 0xFF00) | byte);
        } else if (stored == 1) {
            h = static_cast<std::uint16_t>((h & 0x00FF) | byte << 8);
        } else {
            const std::size_t k = stored - height_bytes;
            // Ends the writing at the end of the x column; stored then holds only the bytes really
            // written.
            if (k >= x.size()) {
                VLM_LOG("city", warn,
                        "message text of {} bytes reaches past the subsidiary x table; the rest is not modelled", n);
                break;
            }
            trace += fmt::format(" x[{}] {}->{}", k, x[k], byte);
            x[k] = byte;
        }
    }
    // The loop works on a copy, so the height is stored once, after both of its bytes are known.
    city.state.footprint_height = static_cast<std::int16_t>(h);
    VLM_LOG("city", info, "message text of {} bytes overran 6a1a:5D5A by {} byte(s): tool area h {}->{}{}", n, stored,
            static_cast<std::int16_t>(h0), static_cast<std::int16_t>(h), trace);
    return stored;
}

} // namespace vlm::sim::city
