/*
 * Decides which news fires and applies what it does to cash, share prices, the economy phase and
 * the flags. Calendar dates, random picks and follow-up countdowns all go through `news_event`,
 * which may swap or cancel the requested number first. The shared state is the city's news memory:
 * tables with one byte per news, reached through `byte_of`, and a pool of three-byte records for
 * the random picks. An active bit in the control table keeps a news from firing again until
 * `news_end` or `news_countdowns` clears it. `news_countdowns` has to run regularly, or no
 * follow-up comes and no running news ends.
 */
#include <vlm/sim/city/news.hpp>

#include <algorithm>
#include <array>

#include <vlm/core/log.hpp>
#include <vlm/sim/city/city.hpp>
#include <vlm/sim/currency.hpp>
#include <vlm/sim/economy.hpp>
#include <vlm/sim/mod_hooks.hpp>
#include <vlm/sim/transport/network.hpp>

namespace vlm::sim::city {

namespace {

using detail::flag;
using detail::rr;
using detail::set_flag;

/// News that the jobs here name by what they do or when they come.
namespace id {
constexpr unsigned december = 6;
constexpr unsigned rail_income_lost = 7;
constexpr unsigned repeatable = 8; ///< fires again while it is active
constexpr unsigned rail_income_lost_too = 10;
constexpr unsigned hostile_takeover = 23;
constexpr unsigned june_news_due = 39; ///< brings `june_of_year` next June
constexpr unsigned june_of_year = 40;
constexpr unsigned rix_price_falls = 41;
constexpr unsigned three_prices_rise = 48;
constexpr unsigned christmas = 55;
constexpr unsigned rix_price_reset = 56;
constexpr unsigned seasonal = 61; ///< its flag brings `june_flagged` and `october_first_week`
constexpr unsigned market_rises = 63;
constexpr unsigned building_prices_rise = 64;
constexpr unsigned rich_without_golf = 71;
constexpr unsigned three_prices_set = 73;
constexpr unsigned october = 88;
constexpr unsigned october_first_week = 99;
constexpr unsigned june_flagged = 100;
constexpr unsigned new_year = 115;
constexpr unsigned first_share_raise = 133;
} // namespace id

/// Scenario 5 has none of the news 10 and 34.
constexpr unsigned quiet_scenario = 5;
// Compared with the requested number, before `news_variant` can swap it.
constexpr std::array<unsigned, 2> quiet_scenario_news = {10, 34};

// clang-format off
constexpr std::uint8_t never_fires[] = {12, 30, 35, 36, 37, 47, 52, 53, 59, 74, 75, 78, 86, 101, 104, 107, 108, 109,
                                        110, 111, 112, 118, 123, 126, 129, 130};
// clang-format on

struct FlagRow {
    // Two news may share one flag position, as 18 and 113 do, so a set flag does not tell which of
    // them fired.
    std::uint8_t news;
    std::uint16_t position;
    bool cleared_at_end;
};

// clang-format off
//  news  flag    cleared when the news ends
constexpr FlagRow flag_rows[] = {
    {11,  0x253D, true},
    {13,  0x253E, true},
    {18,  0x2559, false},
    {113, 0x2559, false},
    {19,  0x2558, false},
    {114, 0x2558, false},
    {25,  0x2556, false},
    {33,  0x2556, false},
    {32,  0x253F, true},
    {34,  0x2540, true},
    {40,  0x2544, true},
    {43,  0x2557, false},
    {51,  0x2545, true},
    {61,  0x2546, false},
    {65,  0x2547, false},
    {66,  0x2548, true},
    {67,  0x2549, true},
    {68,  0x254A, true},
    {72,  0x254B, true},
    {76,  0x254C, true},
    {87,  0x254D, true},
    {89,  0x254E, true},
    {90,  0x254F, true},
    {91,  0x2550, true},
    {92,  0x2551, true},
    {93,  0x2552, true},
    {94,  0x2553, true},
    {95,  0x2554, true},
    {96,  0x2555, true},
};
// clang-format on

constexpr const FlagRow* flag_row(unsigned news) {
    for (const FlagRow& row : flag_rows)
        if (row.news == news) return &row;
    return nullptr;
}

// Only for news that have a row. Used in a constant expression, a missing row is a null
// dereference and stops the build.
constexpr std::uint32_t flag_of(unsigned news) {
    return flag_row(news)->position;
}

constexpr std::uint32_t seasonal_flag = flag_of(id::seasonal);
/// Set by news 65; a boom clears it every week.
constexpr std::uint32_t boom_cleared_flag = flag_of(65);
/// The four flags a fired news carries, from bit 0 up.
constexpr std::uint32_t first_status_flag = 0x2556;
constexpr std::uint32_t status_flag_count = 4;

// One link of a chain: 3 schedules 80, and 80 in turn schedules 120. The follow-up fires through
// `news_event`, so it can still be swapped, cancelled or blocked.
struct FollowUp {
    std::uint8_t news;
    std::uint8_t follow_up;
};

// clang-format off
//  news  schedules
constexpr FollowUp follow_ups[] = {
    {3,   80},
    {4,   81},
    {5,   105},
    {7,   122},
    {14,  16},
    {15,  25},
    {16,  22},
    {17,  32},
    {20,  28},
    {27,  17},
    {28,  19},
    {29,  15},
    {32,  18},
    {44,  72},
    {67,  91},
    {80,  120},
    {81,  46},
    {87,  92},
    {91,  70},
    {92,  84},
    {99,  124},
    {105, 106},
    {124, 125},
};
// clang-format on

constexpr unsigned follow_up_of(unsigned news) {
    for (const FollowUp& row : follow_ups)
        if (row.news == news) return row.follow_up;
    // No news has the number 0, so 0 can stand for "no follow-up".
    return 0;
}

// Needed because 0 is a valid company index and the shorter rows are filled up with zeros behind
// this mark.
constexpr std::uint8_t end_of_companies = 255;

// clang-format off
// companies whose price rises by 200 with news 133 + row; each list ends with 255
constexpr std::array<std::array<std::uint8_t, 7>, 17> share_raises = {{
    {1, 12, 22, 29, 32, 255},
    {4, 18, 19, 26, 33, 255},
    {8, 10, 28, 35, 255},
    {24, 29, 255},
    {8, 10, 13, 24, 28, 35, 255},
    {8, 27, 32, 35, 255},
    {12, 32, 255},
    {30, 34, 255},
    {3, 31, 34, 255},
    {11, 14, 17, 21, 24, 255},
    {7, 9, 27, 255},
    {5, 23, 255},
    {8, 14, 16, 20, 22, 35, 255},
    {14, 35, 255},
    {15, 16, 20, 255},
    {2, 3, 21, 31, 255},
    {6, 15, 16, 20, 30, 255},
}};
// clang-format on
static_assert(id::first_share_raise + share_raises.size() - 1 == last_news_id, "one raise row per news up to the last");

constexpr std::int32_t share_raise = 200;

// Asking for either number of a pair leads to the same draw. With the row {18, 24, 8, 24, 18}, a
// draw of 3 fires 24 and a draw of 9 fires 18, whichever of the two was requested.
struct VariantRow {
    std::uint8_t first;
    std::uint8_t second;
    std::int16_t below; ///< the draw 0..9 that picks `when_below` stays under this
    std::uint8_t when_below;
    std::uint8_t otherwise; ///< 0 cancels the news
};

// clang-format off
//  requested   draw below  fires   else
constexpr VariantRow variants[] = {
    {18,  24,   8,          24,     18},
    {19,  26,   8,          26,     19},
    {40,  76,   7,          76,     40},
    {41,  46,   7,          46,     41},
    {48,  73,   7,          48,     73},
    {70,  119,  8,          70,     119},
    {79,  84,   6,          84,     79},
    {105, 105,  8,          0,      105},
    {120, 121,  8,          120,    121},
};
// clang-format on

/// The news 72 and 89, picked by how many stadiums the player owns.
constexpr unsigned few_stadiums = 72;
constexpr unsigned many_stadiums = 89;
constexpr std::uint32_t many_stadiums_from = 5;

/// Subsidiary categories the news look at.
constexpr std::size_t amusement = 1;
constexpr std::size_t stadium = 2;
constexpr std::size_t aquarium = 3;
constexpr std::size_t motel = 6;
constexpr std::size_t golf_club = 9;
constexpr std::size_t ski_resort = 10;
constexpr std::size_t marina = 11;
constexpr std::size_t landmark = 13;
constexpr std::size_t commerce = 14;
constexpr std::int8_t needs_airport = -1;

// A news without a row has no such condition. Only random picks look at this table; a news fired
// by date or as a follow-up skips it.
struct Eligibility {
    std::uint8_t news;
    std::int8_t category; ///< a category the player must own, or `needs_airport`
};

// clang-format off
//  news  needs
constexpr Eligibility eligibility[] = {
    {4,   needs_airport},
    {44,  stadium},
    {68,  stadium},
    {66,  ski_resort},
    {95,  ski_resort},
    {67,  aquarium},
    {90,  aquarium},
    {82,  marina},
    {87,  amusement},
    {93,  motel},
    {94,  golf_club},
    {102, commerce},
    {103, landmark},
};
// clang-format on

struct PriceFactor {
    // A fraction instead of a floating-point factor, so prices are computed with integers alone
    // and the division rounds down.
    std::uint32_t numerator;
    std::uint32_t denominator;
};

// The one price operation that lowers the price; `apply_price_op` treats every other non-zero
// value as a rise.
constexpr std::uint8_t price_falls_op = 0x20;

// clang-format off
//                                          phase 0..1  2..3      4..5
constexpr std::array<PriceFactor, 3> price_falls = {{{4, 5},    {47, 50}, {24, 25}}};
constexpr std::array<PriceFactor, 3> price_rises = {{{21, 20},  {6, 5},   {7, 5}}};
// clang-format on

enum class Greeting : std::int32_t { christmas = 2, new_year = 3 };

const RuleOptions& rules_of(const City& city) {
    // A city without a network runs with default-constructed options, so callers always get a
    // valid reference.
    static const RuleOptions original;
    return city.network != nullptr ? city.network->rules : original;
}

// Gives a reference into the memory, so writing to it changes the table. Callers check
// `memory_usable` and the range 1..`last_news_id` first.
std::uint8_t& byte_of(City& city, NewsTable table, unsigned n) {
    return city.state.news_memory[news_index(table, n)];
}

/// A news memory of another size came from outside the game and is not read.
bool memory_usable(const City& city, const char* job) {
    if (city.state.news_memory.size() == CityState::news_memory_size) return true;
    VLM_LOG("city", error, "{}: the news memory holds {} bytes, not {}; no news", job, city.state.news_memory.size(),
            CityState::news_memory_size);
    return false;
}

// The sum is cut to 16 bits: 65500 + 200 is stored as 164.
void add_share_price(GameState& state, std::size_t company, std::int32_t amount) {
    state.share_price[company] = static_cast<std::uint16_t>(state.share_price[company] + amount);
}

void clear_group_counters(City& city) {
    city.state.news_group_count.fill(0);
}

// Turns the requested number into the one that really fires, or into 0 to cancel it. The draw is
// made before `news_event` tests the active bit, so even a blocked news uses up a random number.
unsigned news_variant(City& city, const GameState& state, unsigned n) {
    // Decided by ownership without a draw: with four stadiums a request for 72 or 89 gives 72,
    // with five it gives 89.
    if (n == few_stadiums || n == many_stadiums)
        return city.state.subsidiaries.count[stadium] >= many_stadiums_from ? many_stadiums : few_stadiums;
    // Asking for either June news uses up the year that news 39 left, whichever of the two is then
    // drawn.
    if (n == 40 || n == 76) city.state.news28_year = 0;
    for (const VariantRow& row : variants)
        if (n == row.first || n == row.second)
            return rr(city, state, 0, 10) < row.below ? row.when_below : row.otherwise;
    return n;
}

bool news_eligible(const City& city, unsigned n) {
    for (const Eligibility& row : eligibility)
        if (row.news == n)
            return row.category == needs_airport
                       ? city.state.airport_count != 0
                       : city.state.subsidiaries.count[static_cast<std::size_t>(row.category)] != 0;
    return true;
}

// Codes 1 and 2 set the lowest and highest phase, 3 to 6 move it by two or one. Any other code
// leaves the phase as it is.
void apply_phase_op(GameState& state, unsigned op) {
    int phase = state.economy_phase;
    switch (op) {
    case 1:
        phase = 0;
        break;
    case 2:
        phase = 5;
        break;
    case 3:
        phase -= 2;
        break;
    case 4:
        phase += 2;
        break;
    case 5:
        phase -= 1;
        break;
    case 6:
        phase += 1;
        break;
    default:
        return;
    }
    // Keeps the phase in 0..5, which the price columns and the pool mask rely on: phase 4 moved up
    // by 2 stays at 5.
    state.economy_phase = static_cast<std::int8_t>(std::clamp(phase, 0, 5));
}

// Scales the price of company 0 by a factor that depends on the current phase. In phase 1 a fall
// takes 2000 to 2000 * 4 / 5 = 1600; in phase 4 a rise takes it to 2000 * 7 / 5 = 2800.
void apply_price_op(GameState& state, unsigned op, bool no_overflow) {
    if (op == 0) return;
    const int phase = state.economy_phase;
    const std::size_t column = phase < 2 ? 0 : phase < 4 ? 1 : 2;
    const PriceFactor factor = op == price_falls_op ? price_falls[column] : price_rises[column];
    // Computed in 32 bits so that both ways below can start from the full product. For 20000 * 4 =
    // 80000, `no_overflow` gives 16000; otherwise the product wraps to 14464 and gives 2892.
    const std::uint32_t product = std::uint32_t{state.share_price[0]} * factor.numerator;
    // The original multiplied in 16 bits, so large prices wrapped before the division.
    state.share_price[0] = no_overflow ? static_cast<std::uint16_t>(std::min(product / factor.denominator, 0xFFFFu))
                                       : static_cast<std::uint16_t>((product & 0xFFFFu) / factor.denominator);
}

/// News 7 and 10 take the day's rail income: fifteen divisions by 25 leave nothing of any 32-bit value.
void news_weekly_effect(GameState& state, unsigned n) {
    // Called for every running news at each countdown step, so all the others must drop out here.
    if (n != id::rail_income_lost && n != id::rail_income_lost_too) return;
    std::int32_t& income = state.income[static_cast<std::size_t>(Category::trains)][0];
    for (int i = 0; i < 15; ++i)
        income /= 25;
}

/// The price words and, as the original did, the scenario word behind them rise by a tenth.
void raise_building_prices(City& city, bool keep_scenario) {
    // Integer division drops the fraction: 105 becomes 115, and a word between -9 and 9 stays as
    // it is.
    const auto raised = [](std::int16_t word) { return static_cast<std::int16_t>(word + word / 10); };
    auto& words = city.state.price_words;
    // Stops before the last word, which mirrors the scenario and is handled below.
    for (std::size_t i = 0; i + 1 < words.size(); ++i)
        words[i] = raised(words[i]);
    if (keep_scenario) return;
    const std::int16_t scenario = raised(static_cast<std::int16_t>(city.state.scenario));
    city.state.scenario = static_cast<std::uint16_t>(scenario);
    // Written from the raised scenario, so the last word and `scenario` agree afterwards.
    words.back() = scenario;
}

// Applies what belongs to this news in particular. It runs after the phase and price operations of
// `news_event`, so a case that sets the phase or a price outright overrides them.
void effect(City& city, GameState& state, unsigned m) {
    const RuleOptions& rules = rules_of(city);
    if (const FlagRow* row = flag_row(m)) set_flag(city, state, row->position, true);
    // A value of 0 means that the news moves no cash.
    if (const std::int32_t cash = currency_value(rules.params.economy_currency, static_cast<int>(m)); cash != 0)
        state.cash = state.cash_plus(cash, false);
    if (const unsigned f = follow_up_of(m); f != 0) {
        std::uint8_t& countdown = byte_of(city, NewsTable::follow_up_countdown, f);
        // A follow-up that is already waiting keeps its date. The delay comes from the follow-up's
        // own byte, not from that of the news that schedules it; the mask removes the other bits
        // stored there. A delay of 0 starts no countdown.
        if (countdown == 0) countdown = byte_of(city, NewsTable::follow_up_weeks, f) & news_follow_up_weeks_mask;
    }
    switch (m) {
    case id::rail_income_lost:
    case id::rail_income_lost_too:
        news_weekly_effect(state, m);
        break;
    case id::hostile_takeover:
        if (rules.tweak_no_takeover) {
            VLM_LOG("city", info, "news 0x17 with tweak.no_takeover: no game-over bit");
            break;
        }
        state.year_overflow = true;
        state.takeover = true;
        VLM_LOG("city", info, "news 0x17: hostile takeover, game over");
        break;
    case id::june_news_due:
        // Fired in year 5, this stores 6, and `news_monthly` brings the June news in month 6 of
        // year 6.
        city.state.news28_year = static_cast<std::uint16_t>(state.year + 1);
        break;
    case id::rix_price_falls:
        apply_price_op(state, price_falls_op, rules.fix_news_price_op_overflow);
        break;
    case id::three_prices_rise:
        for (const std::size_t company : {9, 23, 27})
            add_share_price(state, company, 500);
        break;
    case id::rix_price_reset:
        state.share_price[0] = 2000;
        state.economy_phase = 1;
        break;
    case id::market_rises:
        for (std::size_t company = 0; company < state.share_price.size(); ++company)
            add_share_price(state, company, 100);
        break;
    case id::building_prices_rise:
        raise_building_prices(city, rules.fix_news_keep_scenario);
        break;
    case id::three_prices_set:
        state.share_price[23] = 30;
        state.share_price[27] = 60;
        state.share_price[9] = 20;
        break;
    default:
        // The row is the distance from the first raise news: 134 uses row 1 and raises companies
        // 4, 18, 19, 26 and 33. The upper end holds because `news_event` rejects larger numbers
        // and the static assertion ties the table size to the last id.
        if (m >= id::first_share_raise)
            for (const std::uint8_t company : share_raises[m - id::first_share_raise]) {
                if (company == end_of_companies) break;
                add_share_price(state, company, share_raise);
            }
        break;
    }
}

// Runs when the running countdown reaches 0. The flag goes first, so it is cleared even if one of
// the checks below keeps the news active.
void news_end(City& city, GameState& state, unsigned n) {
    if (const FlagRow* row = flag_row(n); row != nullptr && row->cleared_at_end)
        set_flag(city, state, row->position, false);
    // The original compared the first 63 bytes of the pool, not the records' event bytes; a news
    // number that equals any of them stays active.
    const auto& memory = city.state.news_memory;
    if (std::find(memory.begin(), memory.begin() + news_pool_size, n) != memory.begin() + news_pool_size) return;
    // A one-time news stays active after its end, which is what prevents a second firing.
    if ((byte_of(city, NewsTable::follow_up_weeks, n) & news_once) != 0) return;
    byte_of(city, NewsTable::control, n) &= static_cast<std::uint8_t>(~news_active);
}

// The greeting is an event of its own besides the news of that day, so it is sent even if that
// news was blocked or cancelled.
void greet(City& city, const GameState& state, Greeting greeting) {
    city.events.push_back(
        Event{EventKind::greeting, static_cast<std::int32_t>(greeting), detail::news_status_bits(city, state)});
    VLM_LOG("city", info, "{} greeting ({}-{}-{} 8:00)", greeting == Greeting::christmas ? "Christmas" : "New Year",
            state.year, state.month, state.day);
}

} // namespace

namespace detail {

// Packs four neighbouring flags into bits 0 to 3. With only 0x2558 set, `i` is 2 and the result is
// 4.
std::int32_t news_status_bits(const City& city, const GameState& state) {
    std::int32_t bits = 0;
    for (std::uint32_t i = 0; i < status_flag_count; ++i)
        if (flag(city, state, first_status_flag + i)) bits |= 1 << i;
    return bits;
}

// Builds the condition bits that a pool record must all have to be picked: one class for the
// phase, one bit for the season. Phase 2 in season 0 gives 0x05 | 0x40 = 0x45.
std::uint8_t news_pool_mask(const GameState& state) {
    const int phase = state.economy_phase;
    const std::uint8_t phase_class = phase < 2 ? 0x03 : phase < 4 ? 0x05 : 0x09;
    static constexpr std::array<std::uint8_t, 4> season_bits = {0x40, 0x80, 0x10, 0x20};
    // A season outside 0..3 adds no bit, so only the phase then restricts the pick.
    const std::uint8_t season = state.season < season_bits.size() ? season_bits[state.season] : 0;
    return static_cast<std::uint8_t>(phase_class | season);
}

} // namespace detail

// Fires one news and returns the number that really fired, which can differ from `n`, or 0 if
// nothing fired. Everything that can refuse the news comes before the first change to its control
// byte.
std::uint32_t news_event(City& city, GameState& state, unsigned n) {
    if (n < 1 || n > last_news_id) {
        VLM_LOG("city", error, "news_event: id {} outside 1..149", n);
        return 0;
    }
    if (!memory_usable(city, "news_event")) return 0;
    if (city.state.scenario == quiet_scenario &&
        std::find(quiet_scenario_news.begin(), quiet_scenario_news.end(), n) != quiet_scenario_news.end())
        return 0;
    if (std::find(std::begin(never_fires), std::end(never_fires), n) != std::end(never_fires)) return 0;
    const unsigned m = news_variant(city, state, n);
    if (m == 0) return 0;

    const RuleOptions& rules = rules_of(city);
    if (rules.mod_hooks != nullptr && rules.mod_hooks->subscribed(HookId::news_fire)) {
        // The filter sees the number after the swap. It can only cancel: a result other than 0 or
        // `m` is logged and the news fires unchanged.
        const std::int64_t result = hooks::run_filter(*rules.mod_hooks, HookId::news_fire, m, {m}, state);
        if (result == 0) {
            VLM_LOG("city", debug, "news {:#04x} cancelled by news.fire", m);
            return 0;
        }
        if (result != m)
            VLM_LOG("mods", error,
                    "news.fire returned {} for news {}: only 0 (cancel) or the id itself are allowed; the news fires",
                    result, m);
    }

    std::uint8_t& control = byte_of(city, NewsTable::control, m);
    if (m != id::repeatable && (control & news_active) != 0) return 0;
    const std::uint8_t duration = byte_of(city, NewsTable::duration_weeks, m);
    // A news with no duration that is not a one-time news never becomes active here, so nothing
    // stops it from firing again at once.
    if ((byte_of(city, NewsTable::follow_up_weeks, m) & news_once) != 0 || duration != 0) control |= news_active;
    // The phase has to move before the price, because the price factor is chosen by the new phase.
    apply_phase_op(state, control & news_phase_op_mask);
    apply_price_op(state, control & news_price_op_mask, rules.fix_news_price_op_overflow);
    byte_of(city, NewsTable::running_countdown, m) = duration;
    ++city.state.statistic(Statistic::news_fired);
    // Raised before `effect` runs, so the status bits show the flags as they were before this news
    // sets its own.
    economy::raise(city.events, rules,
                   Event{EventKind::news_fired, static_cast<std::int32_t>(m), detail::news_status_bits(city, state)});
    VLM_LOG("city", debug, "news {:#04x} ({}-{}-{} {}:00): phase {} R-IX price {} cash {}", m, state.year, state.month,
            state.day, state.hour, state.economy_phase, state.share_price[0], state.cash);
    effect(city, state, m);
    return m;
}

// Tries to fire one random news of a group. True means that the group is settled for this call,
// not that a news appeared: the chosen one may still be cancelled in `news_event`, yet the counter
// and cooldown are already set.
bool news_pick(City& city, GameState& state, int group, int chance) {
    if (group < 1 || group > 3) {
        VLM_LOG("city", error, "news_pick: group {} outside 1..3", group);
        return false;
    }
    if (!memory_usable(city, "news_pick")) return false;
    const auto g = static_cast<std::size_t>(group - 1);
    std::int8_t& counter = city.state.news_group_count[g];
    // Group 1 has one pick at a time; while its counter is not 0, it reports success without
    // drawing.
    if (group == 1 && counter != 0) return true;
    // Counts picks whose cooldown has not ended. Group 2 stops at six, group 3 at three.
    if ((group == 2 && counter > 5) || (group == 3 && counter > 2)) return false;
    // A draw equal to `chance` still passes.
    if (rr(city, state, 0, 100) > chance) return false;

    const RuleOptions& rules = rules_of(city);
    const std::uint8_t mask8 = detail::news_pool_mask(state);
    // The original widened the mask with its sign: in season 1 (bit 7) no 8-bit record could match.
    const auto mask = rules.fix_news_summer_mask
                          ? std::uint16_t{mask8}
                          : static_cast<std::uint16_t>(static_cast<std::int16_t>(static_cast<std::int8_t>(mask8)));
    auto& memory = city.state.news_memory;
    // One place more than the pool has records, so the 0 appended below fits even if every record
    // is a candidate.
    std::array<std::uint8_t, news_pool_size + 1> candidates{};
    std::int32_t count = 0;
    for (unsigned k = 0; k < news_pool_size; ++k) {
        const std::uint8_t event = memory[3 * k + 1];
        if (event < 1 || event > last_news_id) continue;
        if ((byte_of(city, NewsTable::control, event) & news_active) != 0) continue;
        // The top two bits of the third byte are the group; the cooldown sits in the bits below.
        if ((memory[3 * k + 2] >> 6) != group) continue;
        // The record must have every bit of the mask, not just one of them.
        if ((memory[3 * k] & mask) != mask) continue;
        if (!news_eligible(city, event)) continue;
        candidates[static_cast<std::size_t>(count++)] = static_cast<std::uint8_t>(k);
    }
    if (count == 0) return false;
    counter = static_cast<std::int8_t>(counter + 1);
    // The appended 0 is pool record 0, which the original's pick reached past the candidates.
    candidates[static_cast<std::size_t>(count)] = 0;
    std::int32_t pick = 0;
    // With the option, the draw counts from 0 and a lone candidate is taken. Without it, the draw
    // counts from 1, and a lone candidate gives index 1, which is the appended 0 and so pool
    // record 0.
    if (rules.fix_news_pick_any_candidate)
        pick = count == 1 ? 0 : rr(city, state, 0, count);
    else
        pick = count == 1 ? 1 : rr(city, state, 1, count);
    // The clamp keeps the index within the candidates and the appended 0, whatever was drawn.
    std::uint8_t record = candidates[static_cast<std::size_t>(std::clamp(pick, 0, count))];
    if (!rules.fix_news_pick_any_candidate && pick < 0) {
        // The original indexed the list below its start and read the bytes before it.
        const std::size_t at = static_cast<std::size_t>(std::max<std::int32_t>(pick + 936, 0));
        record = memory[at];
        VLM_LOG("city", debug, "random news: pick index {} reads DS:{:#06x} = pool record {}", pick, 0x57C8 + pick,
                record);
    }

    std::uint8_t& cooldown = memory[3u * record + 2];
    const auto weeks = static_cast<std::uint8_t>(rules.params.news_random_cooldown[g]);
    // Both ways keep the group bits. With 2 weeks left and 4 new ones, replacing gives 4, while
    // the OR gives 2 | 4 = 6.
    cooldown = rules.fix_news_cooldown_replace
                   ? static_cast<std::uint8_t>((cooldown & news_pool_group_mask) | (weeks & news_pool_cooldown_mask))
                   : static_cast<std::uint8_t>(cooldown | weeks);
    const std::uint8_t event = memory[3u * record + 1];
    VLM_LOG("city", debug, "random news: group {} candidates {} -> pool record {} (event {:#04x})", group, count,
            record, event);
    news_event(city, state, event);
    return true;
}

// Cash decides which groups are tried and with what chance. The `||` chains stop at the first
// group that reports success, so later groups are not tried and draw no random numbers.
void news_weekly(City& city, GameState& state) {
    if (state.cash <= 100'000'000)
        news_pick(city, state, 1, 30);
    else if (state.cash > 1'000'000'000)
        (void)(news_pick(city, state, 3, 5) || news_pick(city, state, 2, 10) || news_pick(city, state, 1, 30));
    else
        (void)(news_pick(city, state, 3, 2) || news_pick(city, state, 2, 5) || news_pick(city, state, 3, 30));
    // The rest applies to a boom only, phases 4 and 5.
    if (state.economy_phase < 4) return;
    set_flag(city, state, boom_cleared_flag, false);
    if (state.cash > 100'000'000 && city.state.subsidiaries.count[golf_club] == 0)
        news_event(city, state, id::rich_without_golf);
}

// One step of all countdowns: follow-ups and running news first, pool cooldowns after them.
void news_countdowns(City& city, GameState& state) {
    if (!memory_usable(city, "news_countdowns")) return;
    for (unsigned n = 1; n <= last_news_id; ++n) {
        // A follow-up fired here sets its running countdown, which the next lines already lower in
        // the same pass: a duration of 4 stands at 3 afterwards, and a duration of 1 ends at once.
        // A newly scheduled follow-up with a higher number is also reached in this pass.
        if (std::uint8_t& follow_up = byte_of(city, NewsTable::follow_up_countdown, n); follow_up > 0)
            if (--follow_up == 0) news_event(city, state, n);
        // The weekly effect is skipped in the step that ends the news.
        if (std::uint8_t& running = byte_of(city, NewsTable::running_countdown, n); running > 0) {
            if (--running == 0)
                news_end(city, state, n);
            else
                news_weekly_effect(state, n);
        }
    }
    auto& memory = city.state.news_memory;
    for (unsigned k = 0; k < news_pool_size; ++k) {
        std::uint8_t& wait = memory[3 * k + 2];
        if ((wait & news_pool_cooldown_mask) == 0) continue;
        // Lowers only the cooldown bits; they are not 0 here, so the subtraction cannot borrow
        // from the group bits.
        wait = static_cast<std::uint8_t>((wait & news_pool_group_mask) | ((wait & news_pool_cooldown_mask) - 1));
        // Past this point the cooldown has just run out, so the counter is lowered once per
        // cooldown.
        if ((wait & news_pool_cooldown_mask) != 0) continue;
        // Group 0 has no counter, and `group - 1` would be out of range for it.
        if (const unsigned group = wait >> 6; group >= 1) {
            std::int8_t& counter = city.state.news_group_count[group - 1];
            if (!rules_of(city).fix_news_group_counter_floor || counter > 0)
                counter = static_cast<std::int8_t>(counter - 1);
        }
        const std::uint8_t event = memory[3 * k + 1];
        // Releases the news for new picks, except a one-time news. This does not depend on its
        // running countdown.
        if (event >= 1 && event <= last_news_id && (byte_of(city, NewsTable::follow_up_weeks, event) & news_once) == 0)
            byte_of(city, NewsTable::control, event) &= static_cast<std::uint8_t>(~news_active);
    }
}

void news_hourly(City& city, GameState& state) {
    // Each date below is thus handled in a single hour of its day, provided this is called once
    // per hour.
    if (state.hour != 8) return;
    if (state.month == 12 && state.day == 25) {
        news_event(city, state, id::christmas);
        greet(city, state, Greeting::christmas);
    }
    // Among days 1 to 7 each weekday occurs once, so this is the first day of October with weekday
    // 1.
    if (state.month == 10 && state.weekday == 1 && state.day <= 7 && flag(city, state, seasonal_flag))
        news_event(city, state, id::october_first_week);
    if (state.month == 1 && state.day == 1) {
        // Gives the groups their full number of picks again; `news_monthly` does the same in July.
        clear_group_counters(city);
        news_event(city, state, id::new_year);
        greet(city, state, Greeting::new_year);
    }
}

void news_monthly(City& city, GameState& state) {
    switch (state.month) {
    case 6:
        if (flag(city, state, seasonal_flag)) news_event(city, state, id::june_flagged);
        // Matches only in the June after news 39. Firing it resets the stored year in
        // `news_variant`.
        if (city.state.news28_year == state.year) news_event(city, state, id::june_of_year);
        break;
    case 7:
        clear_group_counters(city);
        break;
    case 10:
        news_event(city, state, id::october);
        break;
    case 12:
        news_event(city, state, id::december);
        break;
    default:
        break;
    }
}

// Puts the news back to a starting state. Clearing the active bits also allows one-time news to
// fire again.
void clear_news_flags(City& city, GameState& state) {
    if (memory_usable(city, "clear_news_flags")) {
        for (unsigned n = 1; n <= last_news_id; ++n) {
            byte_of(city, NewsTable::running_countdown, n) = 0;
            byte_of(city, NewsTable::follow_up_countdown, n) = 0;
            byte_of(city, NewsTable::control, n) &= static_cast<std::uint8_t>(~news_active);
        }
        // Keeps the group of each record, which `news_pick` needs, and drops only its cooldown.
        for (unsigned k = 0; k < news_pool_size; ++k)
            city.state.news_memory[3 * k + 2] &= news_pool_group_mask;
    }
    // From here on nothing touches the news memory, so this part runs even if that memory has the
    // wrong size.
    clear_group_counters(city);
    city.state.news_flags.fill(0);
    city.state.news28_year = 0;
    state.news_flags.fill(0);
    state.economy_phase = 1;
    state.share_price[0] =
        static_cast<std::uint16_t>(currency_info(rules_of(city).params.economy_currency).news_start_value);
}

} // namespace vlm::sim::city
