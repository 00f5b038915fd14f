/*
 * Tests the rules that end a game, start or load one, and book its periodic money such as taxes,
 * dividends, interest and station upkeep. A test fills a GameState by hand, calls an economy
 * function and compares the changed fields and the events appended to a vector. Events gather
 * across calls, so a comparison covers the calls made since the vector was created or cleared.
 * Some tests call prepare_tick first, which derives the cash bounds from the options; others set
 * the bounds themselves.
 */
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "recording_world.hpp"
#include <vlm/sim/economy.hpp>

namespace {

using vlm::sim::Event;
using vlm::sim::EventKind;
using vlm::sim::GameState;
using vlm::sim::Outcome;
using vlm::sim::RuleOptions;
namespace economy = vlm::sim::economy;

TEST(GameEnd, Cases) {
    struct Case {
        const char* name;
        std::int64_t cash;
        bool takeover, year_overflow, endless;
        int currency;
        Outcome outcome;
        std::vector<Event> events;
        std::int64_t cash_after;
    };
    const std::int64_t win = 1'900'000'000;
    // The last number of a lost event is the cause: 0 for cash, 1 for the year overflow, 2 for a
    // takeover; the number before it is the cash. The rows with several conditions fix the order:
    // a win is tested first, then the takeover, then the year.
    const Case cases[] = {
        {"running", 5, false, false, false, 0, Outcome::running, {}, 5},
        {"bankrupt at exactly 0", 0, false, false, false, 0, Outcome::lost, {{EventKind::lost, 0, 0}}, 0},
        {"won at exactly the win cash",
         win,
         false,
         false,
         false,
         0,
         Outcome::won,
         {{EventKind::won, 1'900'000'000, 0}},
         win},
        {"win before loss", win, true, true, false, 0, Outcome::won, {{EventKind::won, 1'900'000'000, 0}}, win},
        {"takeover beats year", 100, true, true, false, 0, Outcome::lost, {{EventKind::lost, 100, 2}}, 100},
        {"year overflow", 100, false, true, false, 0, Outcome::lost, {{EventKind::lost, 100, 1}}, 100},
        {"floppy plays on and caps cash", 3'000'000'000, false, false, false, 3, Outcome::running, {}, 2'000'000'000},
        {"endless never ends", -50, true, true, true, 0, Outcome::running, {}, -50},
        {"endless never wins", win + 5, false, false, true, 0, Outcome::running, {}, win + 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RuleOptions options;
        options.set_endless_game(c.endless);
        // Currency 3 switches the win off: 3'000'000'000 is cut to 2'000'000'000 and the game runs
        // on. The endless option also prevents an end but leaves the cash alone, even at -50.
        options.params.economy_currency = c.currency;
        GameState s;
        s.cash = c.cash;
        s.takeover = c.takeover;
        s.year_overflow = c.year_overflow;
        s.fast_forward = true; // milestones wait; the outcome does not
        std::vector<Event> events;
        vlm::test::RecordingWorld world;
        EXPECT_EQ(economy::check_game_end(s, events, options, &world), c.outcome);
        EXPECT_EQ(events, c.events);
        EXPECT_EQ(s.cash, c.cash_after);
        // A loss stops fast forward, while a win or a running game leaves it on. The world is
        // called in the currency 3 row and in no other.
        EXPECT_EQ(s.fast_forward, c.outcome != Outcome::lost);
        EXPECT_EQ(!world.calls.empty(), c.currency == 3);
    }
}

TEST(GameEnd, MilestonesMoveOneLevelPerCheck) {
    GameState s;
    // This cash is enough for level 4, but a check climbs a single level, so four checks are
    // needed and each adds its own event.
    s.cash = 1'600'000'000;
    std::vector<Event> events;
    const RuleOptions options;
    for (int level = 1; level <= 4; ++level) {
        economy::check_game_end(s, events, options, nullptr);
        EXPECT_EQ(s.milestone_level, level);
    }
    EXPECT_EQ(events, (std::vector<Event>{{EventKind::milestone, 1, 0},
                                          {EventKind::milestone, 5, 0},
                                          {EventKind::milestone, 10, 0},
                                          {EventKind::milestone, 15, 0}}));
    s.cash = 10;
    // Falling goes by single steps too: cash of 10 takes level 4 to 3, not to 0.
    economy::check_game_end(s, events, options, nullptr);
    EXPECT_EQ(s.milestone_level, 3);

    // An unpaid tax's marker counts as level 4 and is tested against its thresholds at once.
    s.milestone_level = 16;
    // Marker 16 is read as level 4, and 1'650'000'000 is too little for level 5, so it stays
    // there.
    s.cash = 1'650'000'000;
    economy::check_game_end(s, events, options, nullptr);
    EXPECT_EQ(s.milestone_level, 4);
    s.milestone_level = 17;
    // Marker 17 is read as level 4 as well, but this cash lets the same check climb on to 5. The
    // 17 in the event belongs to the level 5 milestone, as 15 did to level 4; it is not the
    // marker.
    s.cash = 1'750'000'000;
    events.clear();
    economy::check_game_end(s, events, options, nullptr);
    EXPECT_EQ(s.milestone_level, 5);
    EXPECT_EQ(events, (std::vector<Event>{{EventKind::milestone, 17, 0}}));

    // During fast forward the level is frozen: cash of 10 would otherwise lower it to 4.
    s.fast_forward = true;
    s.cash = 10;
    economy::check_game_end(s, events, options, nullptr);
    EXPECT_EQ(s.milestone_level, 5);
}

TEST(GameEnd, TrackMilestonesRepairOneStepPerCheck) {
    GameState s;
    s.cash = 50;
    // Level 9 is too high for a length of 5000, so each check takes one off. Cash of 50 keeps the
    // game running and reaches no cash milestone.
    s.milestone2 = 9;
    s.track_length = 5000;
    std::vector<Event> events;
    for (int expected : {8, 7, 6, 5, 4}) {
        economy::check_game_end(s, events, {}, nullptr);
        EXPECT_EQ(s.milestone2, expected);
    }
    s.milestone2 = 0;
    s.track_length = 201;
    economy::check_game_end(s, events, {}, nullptr);
    EXPECT_EQ(s.milestone2, 1);
    // This is the only event after six checks, so the five steps down reported nothing.
    EXPECT_EQ(events, (std::vector<Event>{{EventKind::track_milestone, 1, 201}}));
    s.track_length = 10;
    economy::check_game_end(s, events, {}, nullptr);
    EXPECT_EQ(s.milestone2, 0);
}

TEST(NewGame, StartsOnFirstAprilWithTheMapsMoney) {
    GameState s;
    s.weekday = 3;
    s.loans[0].amount = 4000;
    s.super_projects[1].state = 1;
    // Project 1 has state 1 and keeps its level; project 0 is left in its default state and comes
    // out at level -1.
    s.super_projects[1].level = 3;
    std::vector<Event> events;
    vlm::test::RecordingWorld world;
    RuleOptions options;
    options.tweak_monthly_payment = true;
    economy::prepare_tick(s, options);
    economy::NewGameMapValues map;
    // Share capital of 800 and loans of 4000 come out as 200 and 1000, a quarter of each.
    map.share_capital = 800;
    map.loans = 4000;
    map.scenario = 2;
    economy::start_new_game(s, world, events, map, options);
    EXPECT_EQ(s.year, 1);
    EXPECT_EQ(s.month, 4);
    EXPECT_EQ(s.day, 1);
    EXPECT_EQ(s.weekday, 3);
    EXPECT_EQ(s.cash, 12'500'000); // no monthly payment on the first day
    EXPECT_EQ(s.share_capital, 200);
    EXPECT_EQ(s.loans[0].amount, 1000);
    EXPECT_EQ(s.super_projects[0].level, -1);
    EXPECT_EQ(s.super_projects[1].level, 3);
    EXPECT_EQ(s.shares_held[0], 5500);
    EXPECT_TRUE(events.empty()); // no annual report
    // Taking the loans out of the liabilities leaves the taxes, 10 in this game.
    EXPECT_EQ(s.tax_due, s.liabilities[11] - s.loans_total);
    EXPECT_EQ(s.tax_due, 10);
    EXPECT_FALSE(s.new_game_setup);
    // The recorded dates show the order: the list call comes before the start date is set, the
    // shares call after it.
    EXPECT_EQ(world.calls.front(), "new_game_list 0-00-00 00h");
    EXPECT_EQ(world.calls.back(), "new_game_shares 1-04-01 00h");

    economy::NewGameMapValues later;
    // A map that brings its own date and cash replaces the defaults, and this start leaves no tax
    // due.
    later.start_date = economy::StartDate{5, 7, 3};
    later.start_cash = 777;
    GameState t;
    economy::start_new_game(t, world, events, later, {});
    EXPECT_EQ(t.cash, 777);
    EXPECT_EQ(t.tax_due, 0);
}

TEST(NewGame, LoadedGamesKeepTheTaxOnlyInTheTaxMonths) {
    const std::pair<std::uint16_t, bool> months[] = {{3, false}, {4, true}, {5, true}, {6, false}};
    for (auto [month, kept] : months) {
        GameState s;
        s.month = month;
        s.tax_due = 40;
        economy::on_game_loaded(s, {});
        EXPECT_EQ(s.tax_due, kept ? 40 : 0) << month;
    }
    // The option keeps the debt in month 6 too, where it was wiped above.
    RuleOptions keep;
    keep.fix_economy_keep_tax_on_load = true;
    GameState s;
    s.month = 6;
    s.tax_due = 40;
    economy::on_game_loaded(s, keep);
    EXPECT_EQ(s.tax_due, 40);
}

TEST(EconomyJobs, TaxCycle) {
    for (bool no_tax : {false, true}) {
        RuleOptions options;
        options.tweak_no_tax = no_tax;
        GameState s;
        economy::prepare_tick(s, options);
        // Payment falls in month 6: 5 - 20 leaves -15, and the milestone level takes marker 16,
        // which check_game_end later reads as level 4. With the tax off the debt is still cleared,
        // but cash, level and events stay as they were.
        s.month = 6;
        s.day = 1;
        s.cash = 5;
        s.tax_due = 20;
        std::vector<Event> events;
        economy::tax_payment_9h(s, events, options);
        EXPECT_EQ(s.tax_due, 0);
        EXPECT_EQ(s.cash, no_tax ? 5 : -15);
        EXPECT_EQ(s.milestone_level, no_tax ? 0 : 16);
        EXPECT_EQ(events.size(), no_tax ? 0u : 1u);
    }
    GameState s;
    // Month 5 is too early and leaves the debt standing; in month 7 it is set to 0.
    s.month = 5;
    s.tax_due = 20;
    std::vector<Event> events;
    economy::tax_payment_9h(s, events, {});
    EXPECT_EQ(s.tax_due, 20);
    s.month = 7;
    economy::tax_payment_9h(s, events, {});
    EXPECT_EQ(s.tax_due, 0);
}

TEST(EconomyJobs, DividendsOfAFallenPriceWrapUnlessFixed) {
    for (bool fixed : {false, true}) {
        RuleOptions options;
        options.fix_economy_dividend_signed_change = fixed;
        GameState s;
        s.shares_held[4] = 1000;
        s.share_price[4] = 99;
        s.last_price[4] = 100;
        std::vector<Event> events;
        economy::dividends(s, events, options);
        // The price fell by 1. As a signed change that gives rate 18 and 18 * 50 * 1000 / 100 =
        // 9000; the wrapped change gives 28 and 14000.
        const std::int32_t rate = fixed ? 18 : 28;
        EXPECT_EQ(events, (std::vector<Event>{{EventKind::dividends_paid, rate * 50 * 1000 / 100, 0}}));
        EXPECT_EQ(s.interest_income, rate * 500);
    }
    // Many shares at a high rate stay inside 32 bits.
    GameState s;
    // Set by hand, as prepare_tick is not called. One holding of 65535 shares at 1'000'000 is
    // already far past 32 bits, so the event must carry the largest 32-bit value instead of a
    // wrapped one.
    s.saturating = true;
    s.cash_ceiling = 999'999'999'999'999;
    s.shares_held.fill(65535);
    std::vector<Event> events;
    RuleOptions rich;
    rich.params.economy_dividend_per_share = 1'000'000;
    economy::dividends(s, events, rich);
    EXPECT_EQ(events[0].a, std::numeric_limits<std::int32_t>::max());
}

TEST(EconomyJobs, DepositInterestAndLandPass) {
    GameState s;
    std::vector<Event> events;
    // A fresh state earns nothing, yet an event with amount 0 is still posted.
    economy::deposit_interest(s, events, {});
    EXPECT_EQ(events, (std::vector<Event>{{EventKind::interest_paid, 0, 0}}));

    class Land : public vlm::sim::World {
    public:
        int land_row_value(unsigned row) override { return row == 127 ? 1000 : 1; }
    } land;
    for (bool last_row : {false, true}) {
        RuleOptions options;
        options.fix_land_last_row = last_row;
        economy::land_valuation_start(s);
        // A call values one row, and 200 calls are more than a pass needs, so the surplus must add
        // nothing. Rows 0 to 126 give 127; row 127 adds its 1000 only with the option set.
        for (int hour = 0; hour < 200; ++hour)
            economy::land_valuation_row(s, land, options);
        EXPECT_EQ(s.land_holdings, last_row ? 1127 : 127);
        EXPECT_FALSE(s.valuation_running);
    }
}

TEST(EconomyJobs, StationUpkeep) {
    GameState s;
    // The bounds are set by hand because prepare_tick, which would set them, is not called.
    s.cash_floor = -1'000'000;
    s.cash_ceiling = 1'000'000;
    s.station_summaries[0] = {1, 0x40, 0x0C30};
    s.station_summaries[1] = {1, 0x00, 0x0010};
    s.station_summaries[2] = {0, 0x40, 0};
    s.stop_summaries[2] = {1, 0x00}; // sized by station 2's kind byte unless fixed
    economy::station_upkeep(s, {});
    EXPECT_EQ(s.expenses[0][0], 5 + 3 + 3 + 3);
    EXPECT_EQ(s.expenses[1][0], 2);
    RuleOptions fixed;
    fixed.fix_economy_stop_upkeep_size = true;
    economy::station_upkeep(s, fixed);
    // The accounts add up over both calls: 2 with the station's kind byte, then 1 with the stop's
    // own, makes 3.
    EXPECT_EQ(s.expenses[1][0], 3);
}

} // namespace
