/*
 * Drives the city news rules against a small hand-built city and checks what each call leaves
 * behind: queued events, cash, prices, flags, counters and log lines. The News fixture wires a
 * city, a seeded generator with a draw log and a game state together, and its helpers address one
 * shared byte array both as per-news tables and as three-byte pool records. Most tests loop over a
 * table of cases on a single fixture, so state from one case carries into the next unless the loop
 * resets it. Draining the event queue between cases matters for the same reason. The last test
 * runs a whole simulation tick instead, to check that a mod's effect reaches the city from there.
 */
#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <vlm/sim/city/city.hpp>
#include <vlm/sim/city/news.hpp>
#include <vlm/sim/economy.hpp>
#include <vlm/sim/mod_hooks.hpp>
#include <vlm/sim/rng.hpp>
#include <vlm/sim/simulation.hpp>
#include <vlm/sim/transport/network.hpp>

#include "city_fixture.hpp"
#include "fake_hooks.hpp"

namespace {

using vlm::sim::Draw;
using vlm::sim::Effect;
using vlm::sim::EffectKind;
using vlm::sim::Event;
using vlm::sim::EventKind;
using vlm::sim::GameState;
using vlm::sim::HookEvent;
using vlm::sim::HookId;
using vlm::sim::Rng;
using vlm::sim::RngClock;
using vlm::sim::city::City;
using vlm::sim::city::news_event;
using vlm::sim::city::news_index;
using vlm::sim::city::news_pick;
using vlm::sim::city::NewsTable;
using vlm::sim::city::Statistic;
using vlm::test::log_count;

namespace city = vlm::sim::city;

/// A city on an empty network whose news memory is all zero: no news is active, none lasts, none is
/// once, and the pool is empty. Its draws come from a seeded generator and are logged.
struct News : ::testing::Test {
    // The city and the generator keep pointers to members of this fixture, so both are wired here,
    // once all members exist. The chosen date avoids the special cases: June 5th at 10:00 is
    // neither a greeting day nor an hour at which the hourly news fires. prepare_tick comes last,
    // after the state it is given has been filled in.
    News() {
        vlm::test::restart_city_log();
        city.rng = &rng;
        rng.draws = &draws;
        state.year = 5;
        state.month = 6;
        state.day = 5;
        state.hour = 10;
        state.weekday = 2;
        state.economy_phase = 2;
        state.share_price[0] = 500;
        state.cash = 1'000'000;
        vlm::sim::economy::prepare_tick(state, rules());
    }

    vlm::sim::RuleOptions& rules() { return network.rules; }
    // Hands out a reference into the news memory, so a test can read or write the byte in place.
    // Take it anew after the memory has been resized or reassigned, as an old reference may no
    // longer be valid.
    std::uint8_t& at(NewsTable table, unsigned n) { return city.state.news_memory[news_index(table, n)]; }
    // Records lie back to back, three bytes each: a season and phase mask, the news number, then
    // the group in the top two bits with the cooldown weeks in the lower six. Record 4 therefore
    // takes bytes 12 to 14.
    std::uint8_t& pool(unsigned record, unsigned byte) { return city.state.news_memory[3 * record + byte]; }
    // Writes a record that is not waiting: the shift leaves the six cooldown bits zero. Group 2
    // gives 0x80 and group 3 gives 0xC0; a group above 3 would lose its upper bits in the cast.
    void set_pool(unsigned record, std::uint8_t mask, std::uint8_t event, std::uint8_t group) {
        pool(record, 0) = mask;
        pool(record, 1) = event;
        pool(record, 2) = static_cast<std::uint8_t>(group << 6);
    }

    /// The numbers of the news fired since the last call.
    std::vector<std::int32_t> fired() {
        // Taking the events empties the city's queue, so greetings and other kinds are dropped
        // along with the news. Some tests call this only to start the next case with an empty
        // queue.
        std::vector<std::int32_t> numbers;
        for (const Event& e : city.take_events())
            if (e.kind == EventKind::news_fired) numbers.push_back(e.a);
        return numbers;
    }

    // Must stay declared before the city, which is constructed with its address.
    vlm::sim::transport::Network network;
    City city{&network};
    Rng rng{1234, RngClock::game};
    // The generator appends every draw here. Tests clear it before a call and then count the
    // entries to learn how many random decisions the call made.
    std::vector<Draw> draws;
    GameState state;
};

// Only 0 and 150, outside the valid range, are logged as errors. 12 and 130 are refused silently,
// and 34 and 10 only in scenario 5: in scenario 4 both fire, while news 2 fires in scenario 5 as
// well.
TEST_F(News, RefusedNumbers) {
    struct Case {
        unsigned id;
        std::uint16_t scenario;
        std::uint32_t fired;
        std::size_t errors;
    };
    const Case cases[] = {
        {0, 1, 0, 1},  {150, 1, 0, 1}, {12, 1, 0, 0},  {130, 1, 0, 0}, {34, 5, 0, 0},
        {10, 5, 0, 0}, {34, 4, 34, 0}, {10, 4, 10, 0}, {2, 5, 2, 0},   {149, 1, 149, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        vlm::test::restart_city_log();
        city.state.scenario = c.scenario;
        EXPECT_EQ(news_event(city, state, c.id), c.fired);
        EXPECT_EQ(log_count(fmt::format("news_event: id {} outside 1..149", c.id)), c.errors);
        // Besides checking the count, this drains the queue, so the next case does not see this
        // one's event.
        EXPECT_EQ(fired().size(), c.fired == 0 ? 0u : 1u);
    }
}

// Some news come in pairs, and a request for either number gives the same outcome for the same
// draw. Asking for 18 or 24 with a draw of 7 fires 24, and with a draw of 8 fires 18. News 105 has
// no partner: below 8 nothing fires and the result is 0.
TEST_F(News, VariantsFollowTheDraw) {
    struct Case {
        unsigned requested;
        std::int16_t below;
        std::uint32_t when_below, otherwise;
    };
    const Case cases[] = {
        {18, 8, 24, 18}, {24, 8, 24, 18}, {19, 8, 26, 19},  {26, 8, 26, 19},    {40, 7, 76, 40},    {76, 7, 76, 40},
        {41, 7, 46, 41}, {46, 7, 46, 41}, {48, 7, 48, 73},  {73, 7, 48, 73},    {70, 8, 70, 119},   {119, 8, 70, 119},
        {79, 6, 84, 79}, {84, 6, 84, 79}, {105, 8, 0, 105}, {120, 8, 120, 121}, {121, 8, 120, 121},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requested);
        // Without these two flags the test would pass even if the sixty draws all fell on one side
        // of the threshold.
        bool seen_below = false, seen_otherwise = false;
        for (int i = 0; i < 60; ++i) {
            state.sub_tick = static_cast<std::uint16_t>(i);
            draws.clear();
            const std::uint32_t got = news_event(city, state, c.requested);
            // Exactly one draw may be spent on the choice. It also has to be fatal, because the
            // next lines index the log.
            ASSERT_EQ(draws.size(), 1u);
            EXPECT_EQ(draws[0].lo, 0);
            EXPECT_EQ(draws[0].hi, 10);
            const bool below = draws[0].result < c.below;
            EXPECT_EQ(got, below ? c.when_below : c.otherwise) << "draw " << draws[0].result;
            (below ? seen_below : seen_otherwise) = true;
        }
        EXPECT_TRUE(seen_below);
        EXPECT_TRUE(seen_otherwise);
    }
}

// News 72 and 89 are a pair as well, but the number of stadiums decides: up to four gives 72, five
// or more gives 89, whichever was requested. News 2 and 8 have no variant, so they come back
// unchanged and use no draw.
TEST_F(News, VariantsWithoutDraw) {
    struct Case {
        unsigned requested;
        std::uint16_t stadiums;
        std::uint32_t fired;
    };
    const Case cases[] = {{72, 4, 72}, {89, 4, 72}, {72, 5, 89}, {89, 9, 89}, {2, 0, 2}, {8, 0, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requested);
        city.state.subsidiaries.count[2] = c.stadiums;
        draws.clear();
        EXPECT_EQ(news_event(city, state, c.requested), c.fired);
        EXPECT_TRUE(draws.empty());
    }
}

// A request for news 40 zeroes the stored year, and this must hold whether the draw then gives 40
// or its variant 76.
TEST_F(News, JuneNewsForgetsItsYearBeforeTheDraw) {
    city.state.news28_year = 7;
    news_event(city, state, 40);
    EXPECT_EQ(city.state.news28_year, 0);
    // News 39 brings it back for next June.
    news_event(city, state, 39);
    // The current year is 5, so the stored year is the next one. The monthly news compares it with
    // the year when June comes.
    EXPECT_EQ(city.state.news28_year, 6);
}

// A mod's filter may let a news through by returning its number or cancel it with 0. A different
// valid number, such as 7, is reported and ignored, so news 20 still fires. A number outside the
// range is rejected earlier, by the general range check for filters, with another message.
TEST_F(News, ModFilter) {
    vlm::test::FakeHooks hooks;
    hooks.set_subscribed(HookId::news_fire, true);
    // The rules hold only a pointer, so the hooks object has to outlive every news call made in
    // the test.
    rules().mod_hooks = &hooks;
    struct Case {
        std::int64_t answer;
        std::uint32_t fired;
        std::string log;
    };
    const Case cases[] = {
        {20, 20, ""},
        {0, 0, "news 0x14 cancelled by news.fire"},
        {7, 20, "news.fire returned 7 for news 20: only 0 (cancel) or the id itself are allowed; the news fires"},
        {150, 20, "filter news.fire: result 150 outside [0, 149] (vanilla 20); the vanilla value is used"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        vlm::test::restart_city_log();
        std::vector<std::int64_t> seen;
        hooks.filter = [&](HookId id, std::int64_t value, std::span<const std::int64_t> args) {
            EXPECT_EQ(id, HookId::news_fire);
            seen.push_back(value);
            seen.insert(seen.end(), args.begin(), args.end());
            return c.answer;
        };
        EXPECT_EQ(news_event(city, state, 20), c.fired);
        // The filter receives the news number twice: once as the value it may change and once as
        // its single argument.
        EXPECT_EQ(seen, (std::vector<std::int64_t>{20, 20}));
        if (!c.log.empty()) {
            EXPECT_EQ(log_count(c.log), 1u);
        }
    }
}

// The variant is chosen before the filter runs. With five stadiums a request for 72 has already
// become 89 when the mod is asked, so a mod has to compare against the number that will really
// fire.
TEST_F(News, ModFilterSeesTheVariant) {
    vlm::test::FakeHooks hooks;
    hooks.set_subscribed(HookId::news_fire, true);
    rules().mod_hooks = &hooks;
    city.state.subsidiaries.count[2] = 5;
    std::int64_t seen = 0;
    // The assignment is also the return value, so the filter records the number and lets it pass
    // unchanged.
    hooks.filter = [&](HookId, std::int64_t value, std::span<const std::int64_t>) { return seen = value; };
    EXPECT_EQ(news_event(city, state, 72), 89u);
    EXPECT_EQ(seen, 89);
}

// The active bit normally silences a news until it ends. News 8 is the one exception here and
// fires twice in a row although it is marked active.
TEST_F(News, ActiveNewsFiresOnlyWhenItIsEight) {
    at(NewsTable::control, 8) = city::news_active;
    at(NewsTable::control, 9) = city::news_active;
    EXPECT_EQ(news_event(city, state, 8), 8u);
    EXPECT_EQ(news_event(city, state, 8), 8u);
    EXPECT_EQ(news_event(city, state, 9), 0u);
    EXPECT_EQ(fired(), (std::vector<std::int32_t>{8, 8}));
}

// A fired news becomes active if it has the once bit or a duration above zero. The last case sets
// only low bits of the follow-up byte, 0x1F, which are weeks and not the once bit, so the news
// stays inactive. The running countdown is loaded with the duration in each case.
TEST_F(News, FiringActivatesAndStartsTheCountdown) {
    struct Case {
        std::uint8_t follow_up_weeks, duration;
        bool active;
    };
    const Case cases[] = {{0, 0, false}, {city::news_once, 0, true}, {0, 4, true}, {0x1F, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.follow_up_weeks) << " " << int(c.duration));
        // Clears the active bit that the case before may have set; otherwise the news would stay
        // silent and the case would check nothing.
        at(NewsTable::control, 2) = 0;
        at(NewsTable::follow_up_weeks, 2) = c.follow_up_weeks;
        at(NewsTable::duration_weeks, 2) = c.duration;
        EXPECT_EQ(news_event(city, state, 2), 2u);
        EXPECT_EQ((at(NewsTable::control, 2) & city::news_active) != 0, c.active);
        EXPECT_EQ(at(NewsTable::running_countdown, 2), c.duration);
        // An active news stays silent until it ends.
        EXPECT_EQ(news_event(city, state, 2), c.active ? 0u : 2u);
    }
}

// The third field of a fired event holds the status bits as they were before that news took
// effect. News 113 therefore reports only bit 1, and 114 reports bits 1 and 3 but not its own bit
// 2.
TEST_F(News, EventCounterAndStatusBits) {
    // The city's flag array starts at position 0x253D, so 0x2557 is index 26 and 0x2559, the last
    // of its 29 bytes, is index 28.
    city.state.news_flags[0x2557 - 0x253D] = 1; // news 43's flag, bit 1
    news_event(city, state, 113);               // sets 0x2559 (bit 3) only after its event is out
    news_event(city, state, 114);               // 0x2558, bit 2
    EXPECT_EQ(city.take_events(),
              (std::vector<Event>{{EventKind::news_fired, 113, 0b0010}, {EventKind::news_fired, 114, 0b1010}}));
    EXPECT_EQ(city.state.statistic(Statistic::news_fired), 2u);
    // Read after both news, the bits include 114's own: 1, 2 and 3 are set.
    EXPECT_EQ(city::detail::news_status_bits(city, state), 0b1110);
}

// Bits 0x60 of the control byte choose how a news changes the share price of company 0, and the
// economy phase sets how strongly. 0x20 lowers 500 to 400 in phase 0 but only to 470 in phase 3,
// while 0x40 raises it to 525 in phase 1 and 700 in phase 5.
TEST_F(News, PriceOperations) {
    struct Case {
        std::uint8_t op;
        std::int8_t phase;
        std::uint16_t price;
        bool fix;
        std::uint16_t after;
    };
    // The large prices show where 16 bits run out. 60000 * 7 is 420000, which wraps to 26784 and
    // gives 5356 after the division by 5. With the rule on, the product is not cut: the fall gives
    // a true 48000, and the rise stops at 65535.
    const Case cases[] = {
        {0x20, 0, 500, false, 400},    {0x20, 3, 500, false, 470},
        {0x20, 4, 500, false, 480},    {0x40, 1, 500, false, 525},
        {0x60, 2, 500, false, 600},    {0x40, 5, 500, false, 700},
        {0x40, 5, 60000, true, 65535}, {0x40, 5, 60000, false, static_cast<std::uint16_t>((60000u * 7 % 65536) / 5)},
        {0x20, 1, 60000, true, 48000}, {0x20, 1, 60000, false, static_cast<std::uint16_t>((60000u * 4 % 65536) / 5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.op) << " phase " << int(c.phase) << " " << c.price << " " << c.fix);
        rules().fix_news_price_op_overflow = c.fix;
        at(NewsTable::control, 2) = c.op;
        state.economy_phase = c.phase;
        state.share_price[0] = c.price;
        news_event(city, state, 2);
        EXPECT_EQ(state.share_price[0], c.after);
        // The low bits of the control byte are zero here, so the phase must stay as it was.
        EXPECT_EQ(state.economy_phase, c.phase);
    }
}

// The low three bits of the control byte change the economy phase, which stays within 0 to 5. 0
// and 7 keep it, 1 sets 0 and 2 sets 5. 3 and 4 move it two steps down or up, 5 and 6 one step,
// each stopping at the end of the range: 4 takes both 3 and 4 to 5.
TEST_F(News, PhaseOperations) {
    struct Case {
        std::uint8_t op;
        std::int8_t before, after;
    };
    const Case cases[] = {{0, 3, 3}, {7, 3, 3}, {1, 3, 0}, {2, 3, 5}, {3, 3, 1}, {3, 1, 0},
                          {4, 3, 5}, {4, 4, 5}, {5, 0, 0}, {5, 3, 2}, {6, 5, 5}, {6, 3, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.op) << " from " << int(c.before));
        at(NewsTable::control, 2) = c.op;
        state.economy_phase = c.before;
        news_event(city, state, 2);
        EXPECT_EQ(state.economy_phase, c.after);
    }
}

// News 64 raises the building prices by a tenth, and the scenario number is raised with them, 10
// becoming 11, unless the rule keeps it. Word 81 goes the same way, so the two must agree after
// the news.
TEST_F(News, BuildingPricesAndTheScenarioWord) {
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep);
        rules().fix_news_keep_scenario = keep;
        city.state.scenario = 10;
        // The news rewrites the words in place, so the second pass has to start from fresh values,
        // not from prices already raised.
        city.state.price_words.fill(0);
        city.state.price_words[0] = 1000;
        city.state.price_words[1] = -15;
        city.state.price_words[2] = 32000;
        city.state.price_words[80] = 9;
        city.state.price_words[81] = 10;
        news_event(city, state, 64);
        EXPECT_EQ(city.state.price_words[0], 1100);
        // A tenth more than -15 is -16.5, and the fraction is cut towards zero.
        EXPECT_EQ(city.state.price_words[1], -16);
        // 35200 does not fit in a signed 16-bit word, so the price wraps to -30336 instead of
        // stopping at 32767.
        EXPECT_EQ(city.state.price_words[2], static_cast<std::int16_t>(35200 - 65536));
        EXPECT_EQ(city.state.price_words[80], 9);
        EXPECT_EQ(city.state.scenario, keep ? 10 : 11);
        EXPECT_EQ(city.state.price_words[81], keep ? 10 : 11);
    }
}

// Amounts depend on the currency of the economy rules. Currency 1 takes two thirds with the
// fraction cut: the 500000 that news 3 costs in currency 0 becomes 333333. News 6 has no cash
// effect.
TEST_F(News, CashByCurrency) {
    struct Case {
        int currency;
        unsigned id;
        std::int64_t change;
    };
    const Case cases[] = {{0, 3, -500000}, {1, 3, -333333},  {2, 1, -50000},   {3, 2, -250000}, {1, 99, 1666},
                          {0, 100, 12500}, {3, 122, -50000}, {1, 72, -166666}, {0, 6, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.currency << " news " << c.id);
        rules().params.economy_currency = c.currency;
        state.cash = 1'000'000;
        // Fatal on purpose: if another variant fired, the cash below would belong to a different
        // news.
        ASSERT_EQ(news_event(city, state, c.id), c.id);
        EXPECT_EQ(state.cash, 1'000'000 + c.change);
    }
}

// News 2 costs 1,000,000. From -2,147,000,000 that passes the lowest 32-bit value and wraps to
// +2,146,967,296. From -999,500,000 it gives -1,000,500,000, or exactly the floor when the rule
// makes cash saturate.
TEST_F(News, CashWrapsUnlessSaturating) {
    struct Case {
        std::int64_t before;
        bool saturating;
        std::int64_t after;
    };
    const Case cases[] = {
        {-2'147'000'000, false, -2'148'000'000LL + (1LL << 32)},
        {-999'500'000, false, -1'000'500'000},
        {-999'500'000, true, -1'000'000'000}, // the default cash floor
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        rules().tweak_no_takeover = c.saturating;
        // The fixture ran this with the default rules, so it has to run again after the rule
        // changes, and before the cash under test is set.
        vlm::sim::economy::prepare_tick(state, rules());
        state.cash = c.before;
        news_event(city, state, 2);
        EXPECT_EQ(state.cash, c.after);
    }
}

// Each list names companies the news raises; where a last entry stays at 1000, it is a company the
// news must leave alone.
TEST_F(News, SharePrices) {
    struct Case {
        unsigned id;
        std::vector<std::pair<std::size_t, std::uint16_t>> prices; ///< after each price started at 1000
    };
    const Case cases[] = {
        {63, {{0, 1100}, {35, 1100}}},
        {133, {{1, 1200}, {12, 1200}, {22, 1200}, {29, 1200}, {32, 1200}, {2, 1000}}},
        {145, {{8, 1200}, {14, 1200}, {16, 1200}, {20, 1200}, {22, 1200}, {35, 1200}, {15, 1000}}},
        {149, {{6, 1200}, {15, 1200}, {16, 1200}, {20, 1200}, {30, 1200}, {0, 1000}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // Each case needs the full reset, since some companies, such as 22 and 35, appear in more
        // than one list and their rises would add up.
        state.share_price.fill(1000);
        ASSERT_EQ(news_event(city, state, c.id), c.id);
        for (const auto& [company, price] : c.prices)
            EXPECT_EQ(state.share_price[company], price) << "company " << company;
    }
    // News 48 and 73 are each other's variants.
    for (int i = 0; i < 40; ++i) {
        state.sub_tick = static_cast<std::uint16_t>(i);
        state.share_price.fill(1000);
        const bool rise = news_event(city, state, 48) == 48;
        // The falling variant does not mirror the rise: 48 lifts all three companies to 1500,
        // while 73 takes them from 1000 to 20, 30 and 60.
        EXPECT_EQ(state.share_price[9], rise ? 1500 : 20);
        EXPECT_EQ(state.share_price[23], rise ? 1500 : 30);
        EXPECT_EQ(state.share_price[27], rise ? 1500 : 60);
        EXPECT_EQ(state.share_price[8], 1000);
    }
    // Raises wrap in 16 bits.
    state.share_price.fill(65500);
    news_event(city, state, 63);
    // News 63 adds a fixed 100 and not a tenth: 65500 + 100 is 65600, which leaves 64 after the
    // 16-bit wrap.
    EXPECT_EQ(state.share_price[7], 64);
}

// News 56 sets the price of company 0 to 2000 and the phase to 1, whatever they were before.
TEST_F(News, ResetOfTheRixPrice) {
    state.economy_phase = 4;
    news_event(city, state, 56);
    EXPECT_EQ(state.share_price[0], 2000);
    EXPECT_EQ(state.economy_phase, 1);
    // News 41 lowers it by the falling operation of the phase, with the overflow fix.
    for (const bool fix : {false, true}) {
        rules().fix_news_price_op_overflow = fix;
        std::uint32_t got = 0;
        // Repeats the request until the draw gives 41 itself. Price and phase are set again in
        // each pass because a 46 fired before may have changed them.
        for (std::uint16_t i = 0; i < 100 && got != 41; ++i) { // 46 is its variant
            state.sub_tick = i;
            state.share_price[0] = 60000;
            state.economy_phase = 0;
            got = news_event(city, state, 41);
        }
        ASSERT_EQ(got, 41u);
        EXPECT_EQ(state.share_price[0], fix ? 48000 : (60000u * 4 % 65536) / 5);
    }
}

// News 23 ends the game by setting two state bits. With the tweak on, the news still fires and is
// reported, but neither bit is set and the log line says so.
TEST_F(News, HostileTakeover) {
    for (const bool tweak : {false, true}) {
        SCOPED_TRACE(tweak);
        vlm::test::restart_city_log();
        rules().tweak_no_takeover = tweak;
        // The pass without the tweak runs first and sets both bits, so they have to be cleared
        // before the second pass can prove they stay off.
        state.year_overflow = state.takeover = false;
        EXPECT_EQ(news_event(city, state, 23), 23u);
        EXPECT_EQ(state.year_overflow, !tweak);
        EXPECT_EQ(state.takeover, !tweak);
        EXPECT_EQ(log_count("news 0x17: hostile takeover, game over"), tweak ? 0u : 1u);
        EXPECT_EQ(log_count("news 0x17 with tweak.no_takeover: no game-over bit"), tweak ? 1u : 0u);
    }
}

// News 7 and 10 zero a single income cell. The neighbours in the same row and the same column hold
// other values to show that nothing wider is cleared.
TEST_F(News, DaysRailIncomeIsLost) {
    for (const unsigned id : {7u, 10u}) {
        state.income[0][0] = 2'000'000'000;
        state.income[0][1] = 77;
        state.income[1][0] = 55;
        news_event(city, state, id);
        EXPECT_EQ(state.income[0][0], 0);
        EXPECT_EQ(state.income[0][1], 77);
        EXPECT_EQ(state.income[1][0], 55);
    }
}

// News 3 starts the countdown of news 80 from 80's own follow-up byte. Only the week bits are
// copied: 0x43 gives 3, without the once bit 0x40.
TEST_F(News, FlagsAndFollowUps) {
    at(NewsTable::follow_up_weeks, 80) = 0x43; // once, three weeks
    news_event(city, state, 3);
    EXPECT_EQ(at(NewsTable::follow_up_countdown, 80), 3);
    at(NewsTable::follow_up_countdown, 80) = 1;
    news_event(city, state, 3);
    EXPECT_EQ(at(NewsTable::follow_up_countdown, 80), 1); // a running countdown is not restarted

    struct Case {
        unsigned id;
        std::uint32_t position;
    };
    const Case cases[] = {{11, 0x253D}, {32, 0x253F}, {65, 0x2547}, {90, 0x254F}, {96, 0x2555}, {114, 0x2558}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_FALSE(city::detail::flag(city, state, c.position));
        news_event(city, state, c.id);
        EXPECT_TRUE(city::detail::flag(city, state, c.position));
    }
    // These two bytes live in the game state and not in the city, though the same position lookup
    // reaches them: 0x2547, set by news 65, is the second byte.
    EXPECT_EQ(state.news_flags, (std::array<std::uint8_t, 2>{1, 1}));
}

// A follow-up countdown loses one each week and fires its news on the step from 1 to 0, so a value
// of 2 stays quiet for the first call.
TEST_F(News, CountdownsFireAndEnd) {
    at(NewsTable::follow_up_countdown, 80) = 2;
    city::news_countdowns(city, state);
    EXPECT_TRUE(fired().empty());
    EXPECT_EQ(at(NewsTable::follow_up_countdown, 80), 1);
    city::news_countdowns(city, state);
    EXPECT_EQ(fired(), (std::vector<std::int32_t>{80}));
    EXPECT_EQ(at(NewsTable::follow_up_countdown, 80), 0);

    // Running effects: the flag of 11 is cleared at its end, that of 43 stays; a once news and a
    // news whose number stands among the pool's first 63 bytes stay active.
    struct Case {
        unsigned id;
        std::uint32_t position;
        bool flag_after;
        std::uint8_t once;
        bool in_pool;
        bool active_after;
    };
    const Case cases[] = {
        {11, 0x253D, false, 0, false, false},
        {43, 0x2557, true, 0, false, false},
        {11, 0x253D, false, city::news_once, false, true},
        {11, 0x253D, false, 0, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.id << " once " << int(c.once) << " pool " << c.in_pool);
        city.state.news_memory.assign(city.state.news_memory.size(), 0);
        // The scan goes by bytes, not records: record 20 starts at byte 60, inside the first 63,
        // while the event byte of record 30 is byte 91 and lies outside.
        pool(20, 0) = c.in_pool ? static_cast<std::uint8_t>(c.id) : 0; // a mask byte, not an event byte
        pool(30, 1) = static_cast<std::uint8_t>(c.id); // a pool event byte past the first 63 does not count
        at(NewsTable::follow_up_weeks, c.id) = c.once;
        // Two weeks need two countdown calls: after the first the effect must still be running,
        // and after the second it has ended.
        at(NewsTable::duration_weeks, c.id) = 2;
        ASSERT_EQ(news_event(city, state, c.id), c.id);
        city::news_countdowns(city, state);
        EXPECT_EQ(at(NewsTable::running_countdown, c.id), 1);
        EXPECT_NE(at(NewsTable::control, c.id) & city::news_active, 0);
        EXPECT_TRUE(city::detail::flag(city, state, c.position));
        city::news_countdowns(city, state);
        EXPECT_EQ(at(NewsTable::running_countdown, c.id), 0);
        EXPECT_EQ(city::detail::flag(city, state, c.position), c.flag_after);
        EXPECT_EQ((at(NewsTable::control, c.id) & city::news_active) != 0, c.active_after);
        // News 43 leaves its flag set, and the flags are not part of the memory reset above, so
        // the flag is cleared by hand.
        city::detail::set_flag(city, state, c.position, false);
    }
}

// While the countdown runs, news 7 zeroes the rail income again every week. With three weeks, the
// calls in weeks 1 and 2 take it; the third brings the countdown to 0 and leaves the income alone.
TEST_F(News, RunningCountdownTakesTheRailIncomeEveryWeek) {
    at(NewsTable::duration_weeks, 7) = 3;
    news_event(city, state, 7);
    for (int week = 1; week <= 3; ++week) {
        state.income[0][0] = 1'000'000;
        city::news_countdowns(city, state);
        EXPECT_EQ(state.income[0][0], week < 3 ? 0 : 1'000'000) << "week " << week;
    }
}

// When a picked record has waited out its weeks, its news is deactivated and its group's counter
// drops by one. The counter may go below zero, 0 to -1, unless the rule sets a floor, and a once
// news stays active even then.
TEST_F(News, PoolCooldowns) {
    struct Case {
        bool floor;
        std::int8_t counter_before, counter_after;
        std::uint8_t once;
        bool active_after;
    };
    const Case cases[] = {
        {false, 1, 0, 0, false},
        {false, 0, -1, 0, false},
        {true, 0, 0, 0, false},
        {true, 2, 1, city::news_once, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.floor << " " << int(c.counter_before));
        rules().fix_news_group_counter_floor = c.floor;
        city.state.news_group_count = {0, c.counter_before, 0};
        set_pool(4, 0xFF, 30, 2);
        // Group 2 with two weeks is 0x82. The calls take it to 0x81 and 0x80, and the group bits
        // must survive each step.
        pool(4, 2) |= 2; // two weeks left
        at(NewsTable::follow_up_weeks, 30) = c.once;
        at(NewsTable::control, 30) = city::news_active;
        city::news_countdowns(city, state);
        EXPECT_EQ(pool(4, 2), 0x81);
        EXPECT_EQ(city.state.news_group_count[1], c.counter_before);
        EXPECT_NE(at(NewsTable::control, 30) & city::news_active, 0);
        city::news_countdowns(city, state);
        EXPECT_EQ(pool(4, 2), 0x80);
        EXPECT_EQ(city.state.news_group_count[1], c.counter_after);
        EXPECT_EQ((at(NewsTable::control, 30) & city::news_active) != 0, c.active_after);
        city::news_countdowns(city, state);
        EXPECT_EQ(city.state.news_group_count[1], c.counter_after); // a finished cooldown counts once
    }
}

// Before drawing, a pick looks at the counter of its group. Group 1 answers true without firing as
// soon as its counter is not zero, even at -1. Group 2 refuses from 6 and group 3 from 3. One
// below those limits the chance is drawn, and the empty pool then gives false.
TEST_F(News, PickRefusals) {
    vlm::test::restart_city_log();
    EXPECT_FALSE(news_pick(city, state, 0, 100));
    EXPECT_FALSE(news_pick(city, state, 4, 100));
    EXPECT_EQ(log_count("news_pick: group 0 outside 1..3"), 1u);
    EXPECT_EQ(log_count("news_pick: group 4 outside 1..3"), 1u);

    struct Case {
        int group;
        std::int8_t counter;
        bool result;
        std::size_t draws;
    };
    const Case cases[] = {
        {1, 1, true, 0},  {1, -1, true, 0}, {2, 6, false, 0}, {3, 3, false, 0},
        {2, 5, false, 1}, {3, 2, false, 1}, {1, 0, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.group << " " << int(c.counter));
        city.state.news_group_count = {};
        city.state.news_group_count[static_cast<std::size_t>(c.group - 1)] = c.counter;
        draws.clear();
        EXPECT_EQ(news_pick(city, state, c.group, 100), c.result); // the pool is empty
        EXPECT_EQ(draws.size(), c.draws);
        EXPECT_TRUE(fired().empty());
    }
}

// With a single candidate no second draw is made. When the rule is off, the index runs past the
// one-entry list and the news of record 0 fires instead; with it on, the candidate itself does.
// Either way the pick succeeds and the group's counter goes up.
TEST_F(News, PickWithOneCandidate) {
    set_pool(0, 0xFF, 2, 0); // in no group, but fired when the pick reaches past the list
    set_pool(17, 0xFF, 9, 1);
    for (const bool fix : {false, true}) {
        SCOPED_TRACE(fix);
        rules().fix_news_pick_any_candidate = fix;
        // The first pass leaves the counter at 1, at which group 1 answers true without firing
        // anything, so it has to go back to 0.
        city.state.news_group_count = {};
        draws.clear();
        EXPECT_TRUE(news_pick(city, state, 1, 100));
        EXPECT_EQ(fired(), (std::vector<std::int32_t>{fix ? 9 : 2}));
        EXPECT_EQ(draws.size(), 1u); // the chance only
        EXPECT_EQ(city.state.news_group_count[0], 1);
    }
}

TEST_F(News, PickAmongCandidates) {
    // Records 3, 7 and 11 of group 2; the original never picks the first.
    set_pool(3, 0xFF, 131, 2);
    set_pool(7, 0xFF, 132, 2);
    set_pool(11, 0xFF, 133, 2);
    set_pool(12, 0xFF, 20, 3); // another group
    // 0xBF lacks bit 0x40, the one that stands for season 0, so this record drops out although its
    // phase bits match.
    set_pool(13, 0xBF, 21, 2); // not in season 0
    set_pool(14, 0xFF, 4, 2);  // needs an airport
    set_pool(15, 0xFF, 25, 2); // active
    at(NewsTable::control, 25) = city::news_active;
    for (const bool fix : {false, true}) {
        SCOPED_TRACE(fix);
        rules().fix_news_pick_any_candidate = fix;
        std::vector<int> counts(3);
        for (int i = 0; i < 90; ++i) {
            city.state.news_group_count = {};
            state.sub_tick = static_cast<std::uint16_t>(i);
            draws.clear();
            ASSERT_TRUE(news_pick(city, state, 2, 100));
            // The first draw is the chance, and the second, made only when there are several
            // candidates, is the index into their list in pool order.
            ASSERT_EQ(draws.size(), 2u);
            // The upper bound is exclusive, so three candidates give 0 to 2 with the rule on and
            // just 1 or 2 with it off.
            EXPECT_EQ(draws[1].lo, fix ? 0 : 1);
            EXPECT_EQ(draws[1].hi, 3);
            const auto numbers = fired();
            ASSERT_EQ(numbers.size(), 1u);
            const int index = numbers[0] - 131;
            EXPECT_EQ(index, draws[1].result);
            ++counts[static_cast<std::size_t>(index)];
        }
        // The first candidate can come up only when the draw starts at 0.
        EXPECT_EQ(counts[0] > 0, fix);
        EXPECT_GT(counts[1], 0);
        EXPECT_GT(counts[2], 0);
    }
}

// Certain news need something in the city to be about. The same pick is made twice, first with
// nothing built, where the record must not count as a candidate, then with one building of the
// category, or one airport.
TEST_F(News, PickEligibility) {
    struct Case {
        std::uint8_t event;
        std::size_t category; ///< 21 for the airport count
    };
    const Case cases[] = {{4, 21},  {44, 2}, {68, 2}, {66, 10}, {95, 10},  {67, 3},  {90, 3},
                          {82, 11}, {87, 1}, {93, 6}, {94, 9},  {102, 14}, {103, 13}};
    // Needed because each case has one candidate, and with the rule off a lone candidate would
    // lead to the news of record 0.
    rules().fix_news_pick_any_candidate = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.event));
        city.state.news_memory.assign(city.state.news_memory.size(), 0);
        set_pool(5, 0xFF, c.event, 3);
        city.state.news_group_count = {};
        EXPECT_FALSE(news_pick(city, state, 3, 100));
        if (c.category == 21)
            city.state.airport_count = 1;
        else
            city.state.subsidiaries.count[c.category] = 1;
        EXPECT_TRUE(news_pick(city, state, 3, 100));
        EXPECT_EQ(fired().size(), 1u);
        city.state.airport_count = 0;
        city.state.subsidiaries.count = {};
    }
}

// The mask combines one season bit with phase bits. Seasons 0 to 3 give 0x40, 0x80, 0x10 and 0x20.
// Each phase sets 0x01, plus 0x02 for phases 0 and 1, 0x04 for 2 and 3, and 0x08 for 4 and 5.
// Season 2 in phase 2 is 0x10 + 0x01 + 0x04 = 0x15.
TEST_F(News, PoolMaskBySeasonAndPhase) {
    struct Case {
        std::int8_t phase;
        std::uint16_t season;
        std::uint8_t mask;
    };
    const Case cases[] = {{0, 0, 0x43}, {1, 1, 0x83}, {2, 2, 0x15}, {3, 3, 0x25}, {4, 0, 0x49}, {5, 1, 0x89}};
    for (const Case& c : cases) {
        state.economy_phase = c.phase;
        state.season = c.season;
        EXPECT_EQ(city::detail::news_pool_mask(state), c.mask) << int(c.phase) << " " << c.season;
    }
}

// The record allows every season and phase, yet in season 1 it is found only with the rule on. The
// other seasons do not depend on the rule.
TEST_F(News, SummerNewsOnlyWithTheMaskFix) {
    rules().fix_news_pick_any_candidate = true;
    set_pool(9, 0xFF, 2, 1);
    for (const int season : {0, 1, 2, 3})
        for (const bool fix : {false, true}) {
            SCOPED_TRACE(testing::Message() << season << " " << fix);
            rules().fix_news_summer_mask = fix;
            state.season = static_cast<std::uint16_t>(season);
            city.state.news_group_count = {};
            EXPECT_EQ(news_pick(city, state, 1, 100), season != 1 || fix);
            fired();
        }
}

// The weeks are combined by OR with the record's last byte unless the rule replaces the old ones:
// 0x25 weeks left and 26 new ones give 0x3F, not 26. A record that still waits can be picked,
// which is how old weeks can be there at all.
TEST_F(News, PickSetsTheCooldown) {
    rules().fix_news_pick_any_candidate = true;
    struct Case {
        bool replace;
        std::int32_t weeks;
        std::uint8_t left; ///< weeks the record still waited when picked
        std::uint8_t after;
    };
    // A rule value past 6 bits reaches the group bits unless the fix keeps them.
    const Case cases[] = {
        {false, 26, 0, 0x80 | 26},   {true, 26, 0, 0x80 | 26}, {false, 26, 0x25, 0x80 | 0x25 | 26},
        {true, 26, 0x25, 0x80 | 26}, {false, 0x45, 0, 0xC5},   {true, 0x45, 0, 0x85},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.replace << " " << c.weeks << " " << int(c.left));
        rules().fix_news_cooldown_replace = c.replace;
        // Cooldowns are stored by group starting at index 0, so entry 1 belongs to group 2.
        rules().params.news_random_cooldown[1] = c.weeks;
        set_pool(6, 0xFF, 2, 2);
        pool(6, 2) |= c.left;
        city.state.news_group_count = {};
        EXPECT_TRUE(news_pick(city, state, 2, 100));
        EXPECT_EQ(pool(6, 2), c.after);
    }
}

// The comparison includes the chance itself: a draw of exactly 30 still picks. As draws stay below
// 100, a chance of 100 can never fail, and other tests use it to make the pick certain.
TEST_F(News, PickChance) {
    rules().fix_news_pick_any_candidate = true;
    set_pool(1, 0xFF, 2, 2);
    for (int i = 0; i < 40; ++i) {
        state.sub_tick = static_cast<std::uint16_t>(i);
        city.state.news_group_count = {};
        draws.clear();
        const bool picked = news_pick(city, state, 2, 30);
        ASSERT_FALSE(draws.empty());
        EXPECT_EQ(draws[0].hi, 100);
        EXPECT_EQ(picked, draws[0].result <= 30);
        EXPECT_EQ(fired().size(), picked ? 1u : 0u);
    }
}

/// One candidate in each group; the draws tell which group and chance each pick tried.
TEST_F(News, WeeklyPicksByCash) {
    rules().fix_news_pick_any_candidate = true;
    // News 131 to 133 tell the groups apart. A single candidate per group also means no index
    // draw, so each attempt costs exactly one draw.
    for (const int g : {1, 2, 3})
        set_pool(static_cast<unsigned>(g), 0xFF, static_cast<std::uint8_t>(130 + g), static_cast<std::uint8_t>(g));
    struct Pick {
        int group, chance;
    };
    struct Case {
        std::int64_t cash;
        std::vector<Pick> picks; ///< tried in order until one fires
    };
    // The limits belong to the lower band: exactly 100,000,000 still makes only the one attempt
    // for group 1, and 1,000,000,000 still uses the middle list. Group 3 is tried twice there,
    // first with chance 2 and last with 30.
    const Case cases[] = {
        {-5, {{1, 30}}},
        {100'000'000, {{1, 30}}},
        {100'000'001, {{3, 2}, {2, 5}, {3, 30}}},
        {1'000'000'000, {{3, 2}, {2, 5}, {3, 30}}},
        {1'000'000'001, {{3, 5}, {2, 10}, {1, 30}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cash);
        int fires = 0;
        for (int i = 0; i < 100; ++i) {
            state.sub_tick = static_cast<std::uint16_t>(i);
            state.cash = c.cash;
            // A counter left at 1 by the pass before would let group 1 answer without drawing, and
            // the replay below would then run out of step.
            city.state.news_group_count = {};
            draws.clear();
            city::news_weekly(city, state);
            std::vector<std::int32_t> expected;
            std::size_t tried = 0;
            // Replays the logged draws against the expected attempts and stops at the first
            // success, as the weekly code should.
            for (const Pick& pick : c.picks) {
                ASSERT_LT(tried, draws.size());
                EXPECT_EQ(draws[tried].hi, 100);
                if (draws[tried++].result <= pick.chance) {
                    expected.push_back(130 + pick.group);
                    break;
                }
            }
            // An extra draw would mean that another group was tried after a news had already
            // fired.
            EXPECT_EQ(draws.size(), tried);
            EXPECT_EQ(fired(), expected);
            fires += expected.empty() ? 0 : 1;
        }
        EXPECT_GT(fires, 0);
        EXPECT_LT(fires, 100);
    }
}

// The flag at 0x2547 waits until the phase reaches 4 and is then cleared, whether or not news 71
// follows. The news also needs more than 100,000,000 in cash and no golf club, so a missed chance
// does not come back the next week.
TEST_F(News, WeeklyBoom) {
    struct Case {
        std::int8_t phase;
        std::int64_t cash;
        std::uint16_t golf_clubs;
        bool flag_after, fires;
    };
    const Case cases[] = {
        {3, 200'000'000, 0, true, false},
        {4, 100'000'000, 0, false, false},
        {4, 200'000'000, 0, false, true},
        {5, 200'000'000, 1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.phase) << " " << c.cash << " " << c.golf_clubs);
        state.economy_phase = c.phase;
        state.cash = c.cash;
        state.news_flags[1] = 1;
        city.state.subsidiaries.count[9] = c.golf_clubs;
        city::news_weekly(city, state);
        EXPECT_EQ(city::detail::flag(city, state, 0x2547), c.flag_after);
        EXPECT_EQ(fired(), c.fires ? std::vector<std::int32_t>{71} : std::vector<std::int32_t>{});
    }
}

// Steps through every hour of five days to show that each greeting and its news come only at 8:00
// on their own day, the news first. The group counters must be back at zero by the end.
TEST_F(News, ChristmasAndNewYearOnce) {
    std::vector<Event> all;
    city.state.news_group_count = {3, -2, 1};
    for (const auto& [month, day] : {std::pair{12, 24}, {12, 25}, {12, 26}, {1, 1}, {1, 2}})
        for (std::uint16_t hour = 0; hour < 24; ++hour) {
            state.month = static_cast<std::uint16_t>(month);
            state.day = static_cast<std::uint16_t>(day);
            state.hour = hour;
            city::news_hourly(city, state);
            for (const Event& e : city.take_events())
                all.push_back(e);
        }
    EXPECT_EQ(all, (std::vector<Event>{{EventKind::news_fired, 55, 0},
                                       {EventKind::greeting, 2, 0},
                                       {EventKind::news_fired, 115, 0},
                                       {EventKind::greeting, 3, 0}}));
    EXPECT_EQ(city.state.news_group_count, (std::array<std::int8_t, 3>{}));
    EXPECT_EQ(log_count("Christmas greeting (5-12-25 8:00)"), 1u);
    EXPECT_EQ(log_count("New Year greeting (5-1-1 8:00)"), 1u);
}

// An active news 55 is silent, but the greeting does not depend on it firing.
TEST_F(News, GreetingComesAlsoWhenTheNewsIsActive) {
    at(NewsTable::control, 55) = city::news_active;
    state.month = 12;
    state.day = 25;
    state.hour = 8;
    city::news_hourly(city, state);
    EXPECT_EQ(city.take_events(), (std::vector<Event>{{EventKind::greeting, 2, 0}}));
}

// News 99 needs its flag, weekday 1 and a day from 1 to 7. Each weekday falls once in those seven
// days, so this can fire on one day of the month only.
TEST_F(News, OctoberFirstWeek) {
    struct Case {
        std::uint16_t day, weekday;
        bool flagged, fires;
    };
    const Case cases[] = {
        {7, 1, true, true}, {1, 1, true, true}, {8, 1, true, false}, {3, 2, true, false}, {3, 1, false, false}};
    state.month = 10;
    state.hour = 8;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.day << " " << c.weekday << " " << c.flagged);
        state.day = c.day;
        state.weekday = c.weekday;
        city::detail::set_flag(city, state, 0x2546, c.flagged);
        city::news_hourly(city, state);
        EXPECT_EQ(fired(), c.fires ? std::vector<std::int32_t>{99} : std::vector<std::int32_t>{});
    }
}

// June can bring two news: 100 when its flag is set, then 40 when the stored year equals the
// current year 5. A stored year of 6 waits. October brings 88 and December 6, while January
// ignores both the flag and the year.
TEST_F(News, MonthlyNews) {
    struct Case {
        std::uint16_t month;
        bool flagged;
        std::uint16_t june_year;
        std::vector<std::int32_t> fired;
    };
    const Case cases[] = {
        {6, false, 0, {}},    {6, true, 0, {100}}, {6, true, 5, {100, 40}}, {6, false, 6, {}},
        {10, false, 0, {88}}, {12, false, 0, {6}}, {1, true, 5, {}},        {11, false, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.month << " " << c.flagged << " " << c.june_year);
        state.month = c.month;
        city::detail::set_flag(city, state, 0x2546, c.flagged);
        // Set for each case, because firing news 40 or its variant clears it.
        city.state.news28_year = c.june_year;
        city::news_monthly(city, state);
        std::vector<std::int32_t> numbers = fired();
        // News 40 may come as its variant 76.
        if (numbers.size() == 2 && numbers[1] == 76) numbers[1] = 40;
        EXPECT_EQ(numbers, c.fired);
    }
    // The turn of the month also clears the counters that limit how many news each group may fire.
    city.state.news_group_count = {1, 2, 3};
    state.month = 7;
    city::news_monthly(city, state);
    EXPECT_EQ(city.state.news_group_count, (std::array<std::int8_t, 3>{}));
}

// Clearing resets what is running and keeps what describes the news. Countdowns, cooldown weeks,
// flags, counters and the active bit go. Durations, masks, news numbers and groups stay.
TEST_F(News, ClearNewsFlags) {
    for (unsigned n = 1; n <= city::last_news_id; ++n) {
        at(NewsTable::follow_up_countdown, n) = 3;
        at(NewsTable::running_countdown, n) = 4;
        at(NewsTable::control, n) = 0xE5;
        at(NewsTable::follow_up_weeks, n) = 0x45;
        at(NewsTable::duration_weeks, n) = 6;
    }
    // Written after the tables, so where the two share bytes the pool's values stand.
    for (unsigned k = 0; k < city::news_pool_size - 1; ++k)
        set_pool(k, 0x13, static_cast<std::uint8_t>(k + 1), static_cast<std::uint8_t>(k % 4));
    for (unsigned k = 0; k < city::news_pool_size - 1; ++k)
        pool(k, 2) |= 0x2A;
    city.state.news_group_count = {1, -3, 2};
    city.state.news_flags.fill(1);
    city.state.news28_year = 9;
    state.news_flags = {1, 1};
    state.economy_phase = 4;
    rules().params.economy_currency = 1;

    city::clear_news_flags(city, state);

    for (unsigned n = 1; n <= city::last_news_id; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(at(NewsTable::follow_up_countdown, n), 0);
        EXPECT_EQ(at(NewsTable::running_countdown, n), 0);
        // 0xE5 without the active bit 0x80 is 0x65: the price and phase operations of the news
        // must survive.
        EXPECT_EQ(at(NewsTable::control, n), 0x65);
        EXPECT_EQ(at(NewsTable::duration_weeks, n), 6);
        if (n > 3) { // 1..3 share bytes with pool record 62
            EXPECT_EQ(at(NewsTable::follow_up_weeks, n), 0x45);
        }
    }
    for (unsigned k = 0; k < city::news_pool_size - 1; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(pool(k, 0), 0x13);
        EXPECT_EQ(pool(k, 1), k + 1);
        EXPECT_EQ(pool(k, 2), (k % 4) << 6);
    }
    EXPECT_EQ(city.state.news_group_count, (std::array<std::int8_t, 3>{}));
    EXPECT_EQ(city.state.news_flags, (std::array<std::uint8_t, 29>{}));
    EXPECT_EQ(city.state.news28_year, 0);
    EXPECT_EQ(state.news_flags, (std::array<std::uint8_t, 2>{}));
    EXPECT_EQ(state.economy_phase, 1);
    // The opening price is 500 in currency 0, and currency 1 takes two thirds of it with the
    // fraction cut.
    EXPECT_EQ(state.share_price[0], 333);

    struct Case {
        int currency;
        std::uint16_t price;
    };
    // The price is set anew and not scaled from the current one: after the 200 of currency 2,
    // currency 3 gives 500 again.
    for (const Case& c : {Case{0, 500}, Case{2, 200}, Case{3, 500}}) {
        rules().params.economy_currency = c.currency;
        city::clear_news_flags(city, state);
        EXPECT_EQ(state.share_price[0], c.price) << c.currency;
    }
}

// Both entry points compare the size of the memory with the 936 bytes they need and give up with
// an error, before any table is indexed.
TEST_F(News, ShortMemoryFiresNothing) {
    vlm::test::restart_city_log();
    city.state.news_memory.resize(100);
    EXPECT_EQ(news_event(city, state, 2), 0u);
    city::news_countdowns(city, state);
    EXPECT_EQ(log_count("news_event: the news memory holds 100 bytes, not 936; no news"), 1u);
    EXPECT_EQ(log_count("news_countdowns: the news memory holds 100 bytes, not 936; no news"), 1u);
    EXPECT_TRUE(city.events.empty());
}

// The notice is posted to the mod queue with the news number as its first argument. It is still
// waiting there because nothing flushes the queue in this test.
TEST_F(News, FiredNewsReachesTheMods) {
    vlm::test::FakeHooks hooks;
    hooks.set_subscribed(HookId::news_fired, true);
    rules().mod_hooks = &hooks;
    news_event(city, state, 2);
    EXPECT_EQ(hooks.queue(), (std::vector<HookEvent>{{HookId::news_fired, {2, 0, 0, 0}, "", 0}}));
}

// One flush handles the whole chain: the week event reaches the handler, its effect fires news 3,
// and the notice of that news is delivered in the same flush.
TEST_F(News, ModEffectFiresNewsAndTellsTheMods) {
    vlm::test::FakeHooks hooks;
    hooks.set_subscribed(HookId::time_week, true);
    hooks.set_subscribed(HookId::news_fired, true);
    hooks.handler = [](const HookEvent& e) {
        std::vector<Effect> effects;
        // Answering only the week event keeps the chain finite; a news effect returned for
        // news_fired as well would ask for another news each time.
        if (e.id == HookId::time_week) effects.push_back(Effect{EffectKind::news_fire, 3, 0, 0, 0, ""});
        return effects;
    };
    rules().mod_hooks = &hooks;
    state.cash = 2'000'000;
    vlm::sim::hooks::post_event(hooks, HookId::time_week, {});
    vlm::sim::hooks::flush(hooks, state, rules(), vlm::sim::EffectTargets{&network, &city, nullptr});
    EXPECT_TRUE(hooks.errors.empty());
    ASSERT_EQ(hooks.delivered.size(), 2u);
    EXPECT_EQ(hooks.delivered[1].id, HookId::news_fired);
    EXPECT_EQ(hooks.delivered[1].args[0], 3);
    EXPECT_EQ(fired(), (std::vector<std::int32_t>{3}));
    EXPECT_EQ(state.cash, 2'000'000 - 500'000);
}

} // namespace

namespace {

// Runs the same chain through a full tick, with the simulation posting the hour event and flushing
// the hooks itself.
TEST(NewsInTheTick, ModEffectFiresNewsThree) {
    vlm::test::restart_city_log();
    vlm::sim::World world;
    GameState s;
    s.year = 1;
    s.month = 4;
    s.day = 1;
    s.sub_tick = 311; // the next tick begins 1:00 and posts time.hour
    s.cash = 10'000'000;
    s.economy_index = 100;
    vlm::sim::Simulation sim(s, world, Rng(1, RngClock::game), vlm::sim::RuleOptions{});
    vlm::sim::transport::Network network;
    City city(&network);
    // The city must be attached before the tick, so that the news effect has a city to act on.
    sim.attach(&network, &city);
    vlm::test::FakeHooks hooks;
    hooks.set_subscribed(HookId::time_hour, true);
    hooks.set_subscribed(HookId::news_fired, true);
    hooks.handler = [](const HookEvent& e) {
        std::vector<Effect> effects;
        if (e.id == HookId::time_hour) effects.push_back(Effect{EffectKind::news_fire, 3, 0, 0, 0, ""});
        return effects;
    };
    sim.set_mod_hooks(&hooks);
    // Taken from the simulation's own state after all setup, so the difference below covers the
    // tick alone.
    const std::int64_t cash = sim.state.cash;
    sim.tick();
    EXPECT_TRUE(hooks.errors.empty());
    std::vector<std::string> delivered;
    for (const HookEvent& e : hooks.delivered)
        delivered.push_back(fmt::format("{} {}", vlm::sim::hook_name(e.id), e.args[0]));
    // The order matters: the hour is delivered first, and the news it caused follows within the
    // same tick.
    EXPECT_EQ(delivered, (std::vector<std::string>{"time.hour 1", "news.fired 3"}));
    EXPECT_EQ(city.take_events(), (std::vector<Event>{{EventKind::news_fired, 3, 0}}));
    EXPECT_EQ(sim.state.cash, cash - 500'000);
}

} // namespace
