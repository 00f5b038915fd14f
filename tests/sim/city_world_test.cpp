/*
 * Tests how a CityWorld divides the world operations between the city and an inner world. The
 * fixture chains a network, a city, a recording inner world and the CityWorld over both, all
 * working on one GameState. A test calls an operation on the outer world, then reads what arrived
 * at the inner one, which events the city holds and which state is bound. A binding outlasts the
 * call that made it, so tests that depend on an unbound world must query it before a binding
 * operation runs.
 */
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <vlm/sim/city/city.hpp>
#include <vlm/sim/city/city_world.hpp>
#include <vlm/sim/city/market.hpp>
#include <vlm/sim/economy.hpp>
#include <vlm/sim/simulation.hpp>
#include <vlm/sim/transport/network.hpp>

#include "city_fixture.hpp"

namespace {

using vlm::sim::Event;
using vlm::sim::EventKind;
using vlm::sim::GameState;
using vlm::sim::SubsidiaryMonth;
using vlm::sim::city::City;
using vlm::sim::city::CityWorld;
using vlm::test::log_count;

/// An inner world that notes each operation that reaches it, with the city's event count and
/// forest scan at that moment, so that a test sees whether the city's part ran before or after.
class InnerWorld : public vlm::sim::World {
public:
    explicit InnerWorld(const City& c) : city(c) {}
    // Held by reference, so each note sees the city's event count as it is during the call; the
    // city must outlive this object.
    const City& city;
    // One entry per call, in call order, such as "vehicle_step events=0". The names hold no space,
    // so a test can cut an entry at its first space to get the name back.
    std::vector<std::string> calls;

    // The comma operator records the call first and then yields the value.
    int land_row_value(unsigned) override { return note("land_row_value"), 7; }
    // The 42 lets the slot test see that the inner world's answer came back unchanged through the
    // outer one.
    std::uint16_t vehicle_price(std::uint8_t) override { return note("vehicle_price"), 42; }
    int subsidiary_value_total() override { return note("subsidiary_value_total"), 0; }
    void subsidiary_month_results(std::vector<SubsidiaryMonth>&) override { note("subsidiary_month_results"); }
    void on_weekly(GameState&) override { note("weekly"); }
    void on_new_month(GameState&) override { note("new_month"); }
    void on_season_changed(GameState&) override { note("season"); }
    void on_year_frozen(GameState&) override { note("year_frozen"); }
    void on_win_cash_reached(GameState&) override { note("win_cash"); }
    // Answers true while the slot test expects false from the outer world, so forwarding this
    // query would show in the result as well as in the call list.
    bool learning_mode() override { return note("learning_mode"), true; }
    void on_hour(GameState&) override { note("hour"); }
    void on_market_event(GameState&) override { note("market"); }
    void on_daily_start(GameState&) override { note("daily_start"); }
    void on_weekday5(GameState&) override { note("weekday5"); }
    void on_month_start(GameState&) override { note("month_start"); }
    void on_fiscal_year_close(GameState&) override { note("fiscal_year_close"); }
    void on_vehicle_step(GameState&, unsigned) override { note("vehicle_step"); }
    void on_planes_tick(GameState&) override { note("planes"); }
    void on_ships_tick(GameState&) override { note("ships"); }
    void on_projects_tick(GameState&) override { note("projects"); }
    void on_town_growth(GameState&) override { note("growth"); }
    void on_new_game_list(GameState&) override { note("new_game_list"); }
    void on_new_game_prices(GameState&) override { note("new_game_prices"); }
    void on_new_game_shares(GameState&) override { note("new_game_shares"); }

private:
    void note(const char* what) {
        calls.push_back(std::string(what) + " events=" + std::to_string(city.events.size()));
    }
};

struct CityWorldTest : ::testing::Test {
    // Runs after the members are built, so the network's rules are ready for prepare_tick. The log
    // is restarted because tests count messages in it and would otherwise include those of earlier
    // tests.
    CityWorldTest() {
        vlm::test::restart_city_log();
        state.year = 3;
        state.month = 6;
        state.day = 2;
        state.share_price.fill(500);
        state.economy_index = 100;
        vlm::sim::economy::prepare_tick(state, network.rules);
    }
    // The numbers of the fired news in event order, with events of other kinds left out.
    std::vector<std::int32_t> fired() {
        std::vector<std::int32_t> numbers;
        for (const Event& e : city.events)
            if (e.kind == EventKind::news_fired) numbers.push_back(e.a);
        return numbers;
    }
    // The order of these members matters: the city takes the network's address, the inner world
    // refers to the city, and the outer world points at both. Members are built from top to bottom
    // and destroyed in reverse, so none outlives what it points to.
    vlm::sim::transport::Network network;
    City city{&network};
    InnerWorld inner{city};
    CityWorld world{&city, &inner};
    GameState state;
};

// Runs each operation once and checks two independent things: whether the inner world hears of it,
// and whether the outer world remembers the state it was given. The city and the state are shared
// by all rows, so effects of earlier rows carry over; for that reason the event count in the entry
// is not compared here.
TEST_F(CityWorldTest, ForwardsAndBindsAsTheSlotTableSays) {
    struct Slot {
        const char* name;
        // The lambdas capture nothing, which lets them convert to this plain function pointer.
        void (*call)(CityWorld&, GameState&);
        const char* forwarded; ///< the inner operation reached, or nullptr
        // True when bound_state() must return the passed state after the call; false means it must
        // still be null.
        bool binds;
    };
    // clang-format off
    //  operation                  call                                                                         forwarded              binds
    const Slot slots[] = {
        {"land_row_value",          [](CityWorld& w, GameState&) { w.land_row_value(3); },                        nullptr,               false},
        {"vehicle_price",           [](CityWorld& w, GameState&) { EXPECT_EQ(w.vehicle_price(9), 42); },           "vehicle_price",       false},
        {"weekly",                  [](CityWorld& w, GameState& s) { w.on_weekly(s); },                            "weekly",              true},
        {"new_month",               [](CityWorld& w, GameState& s) { w.on_new_month(s); },                         nullptr,               true},
        {"season",                  [](CityWorld& w, GameState& s) { w.on_season_changed(s); },                    nullptr,               true},
        {"year_frozen",             [](CityWorld& w, GameState& s) { w.on_year_frozen(s); },                       "year_frozen",         true},
        {"win_cash",                [](CityWorld& w, GameState& s) { w.on_win_cash_reached(s); },                  "win_cash",            true},
        {"learning_mode",           [](CityWorld& w, GameState&) { EXPECT_FALSE(w.learning_mode()); },             nullptr,               false},
        {"hour",                    [](CityWorld& w, GameState& s) { w.on_hour(s); },                              nullptr,               true},
        {"market",                  [](CityWorld& w, GameState& s) { w.on_market_event(s); },                      nullptr,               true},
        {"daily_start",             [](CityWorld& w, GameState& s) { w.on_daily_start(s); },                       "daily_start",         false},
        {"weekday5",                [](CityWorld& w, GameState& s) { w.on_weekday5(s); },                          nullptr,               true},
        {"month_start",             [](CityWorld& w, GameState& s) { w.on_month_start(s); },                       "month_start",         false},
        {"fiscal_year_close",       [](CityWorld& w, GameState& s) { w.on_fiscal_year_close(s); },                 "fiscal_year_close",   true},
        {"vehicle_step",            [](CityWorld& w, GameState& s) { w.on_vehicle_step(s, 4); },                   "vehicle_step",        true},
        {"planes",                  [](CityWorld& w, GameState& s) { w.on_planes_tick(s); },                       "planes",              true},
        {"ships",                   [](CityWorld& w, GameState& s) { w.on_ships_tick(s); },                        "ships",               true},
        {"projects",                [](CityWorld& w, GameState& s) { w.on_projects_tick(s); },                     "projects",            false},
        {"growth",                  [](CityWorld& w, GameState& s) { w.on_town_growth(s); },                       nullptr,               true},
        {"new_game_list",           [](CityWorld& w, GameState& s) { w.on_new_game_list(s); },                     nullptr,               true},
        {"new_game_prices",         [](CityWorld& w, GameState& s) { w.on_new_game_prices(s); },                   nullptr,               true},
        {"new_game_shares",         [](CityWorld& w, GameState& s) { w.on_new_game_shares(s); },                   nullptr,               true},
    };
    // clang-format on
    for (const Slot& slot : slots) {
        SCOPED_TRACE(slot.name);
        // A new outer world for each row, since a binding left by an earlier row would hide
        // whether this operation binds.
        CityWorld fresh{&city, &inner};
        inner.calls.clear();
        slot.call(fresh, state);
        // Stops the test on a mismatch, because the next check reads the first entry. It also
        // catches an operation forwarded twice.
        ASSERT_EQ(inner.calls.size(), slot.forwarded ? 1u : 0u);
        if (slot.forwarded) {
            EXPECT_EQ(inner.calls[0].substr(0, inner.calls[0].find(' ')), slot.forwarded);
        }
        EXPECT_EQ(fresh.bound_state(), slot.binds ? &state : nullptr);
    }
}

// Reads the order from the event count in the inner world's entry: a count that already includes
// the city's event means the city ran first.
TEST_F(CityWorldTest, TheCityRunsBeforeOrAfterTheInnerWorld) {
    // The fiscal year's news comes before the inner world hears of the close.
    state.year_expenses[11] = 1000;
    // One below the expenses of 1000, which is enough for the loss news 116.
    state.revenue[11] = 999;
    world.on_fiscal_year_close(state);
    EXPECT_EQ(fired(), (std::vector<std::int32_t>{116}));
    EXPECT_EQ(inner.calls.back(), "fiscal_year_close events=1");
    // The network's events move into the city after the vehicle step, in order; a blocked vehicle's
    // news fires right after its event.
    city.events.clear();
    // The blocked vehicle stands between two other events, so the test can tell news placed right
    // after it from news appended at the end.
    network.events = {{EventKind::loan_reminder, 1, 2}, {EventKind::vehicle_blocked, 3, 7}, {EventKind::season, 2, 0}};
    world.on_vehicle_step(state, 7);
    // Zero events shows that the three were still waiting in the network when the inner world ran.
    EXPECT_EQ(inner.calls.back(), "vehicle_step events=0");
    EXPECT_TRUE(network.events.empty());
    // Three moved events and one news. The stop here protects the indexed reads below.
    ASSERT_EQ(city.events.size(), 4u);
    EXPECT_EQ(city.events[0].kind, EventKind::loan_reminder);
    EXPECT_EQ(city.events[1].kind, EventKind::vehicle_blocked);
    EXPECT_EQ(city.events[2].kind, EventKind::news_fired);
    EXPECT_EQ(city.events[2].a, 3);
    EXPECT_EQ(city.events[3].kind, EventKind::season);
}

TEST_F(CityWorldTest, YearResultNews) {
    struct Case {
        std::int32_t expenses, revenue;
        std::vector<std::int32_t> news;
    };
    // With expenses of 1000, a gain of 99 stays silent, a gain of 100 fires news 54 and a loss of
    // 1 fires news 116. In the last row the true difference is -4,000,000,000; wrapped to 32 bits
    // it would be 294,967,296 and look like a gain.
    const Case cases[] = {{1000, 1099, {}},
                          {1000, 1100, {54}},
                          {1000, 999, {116}},
                          {2'000'000'000, -2'000'000'000, {116}}}; // the difference does not wrap
    for (const Case& c : cases) {
        // Without this, fired() would also return the news of the earlier rows.
        city.events.clear();
        state.year_expenses[11] = c.expenses;
        state.revenue[11] = c.revenue;
        world.on_fiscal_year_close(state);
        EXPECT_EQ(fired(), c.news) << c.revenue;
    }
}

TEST_F(CityWorldTest, HourlyJobsByHour) {
    struct Case {
        std::uint16_t hour;
        std::uint8_t day_type;
        bool forest, prices;
    };
    // The forest scan moves at hours 9 and 21 and rests at 10. Hour 4 appears with both day types,
    // because the share prices may change there on day type 0 but not on 1.
    const Case cases[] = {
        {9, 0, true, false}, {21, 0, true, false}, {10, 0, false, false}, {4, 0, false, true}, {4, 1, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hour);
        vlm::test::restart_city_log();
        state.hour = c.hour;
        state.day_type = c.day_type;
        // Both values are copied before the call, to compare with what the hour leaves behind.
        const std::uint16_t scan = city.state.forest_scan;
        const auto price = state.share_price;
        world.on_hour(state);
        EXPECT_EQ(city.state.forest_scan != scan, c.forest);
        // A one-way check: prices must hold still outside their hour, while a row with prices set
        // permits a change without requiring one.
        if (!c.prices) {
            EXPECT_EQ(state.share_price, price);
        }
        EXPECT_TRUE(inner.calls.empty());
    }
}

// Each query made before a state is bound logs the fallback once, giving two messages. The season
// change then binds the state, so the third query leaves the count at two.
TEST_F(CityWorldTest, ValueQueriesWithoutABoundState) {
    EXPECT_EQ(world.subsidiary_value_total(), 0);
    std::vector<SubsidiaryMonth> months;
    world.subsidiary_month_results(months);
    EXPECT_EQ(log_count("CityWorld: a valuation hook ran before any GameState was bound; using defaults"), 2u);
    world.on_season_changed(state);
    world.subsidiary_value_total();
    EXPECT_EQ(log_count("CityWorld: a valuation hook ran before any GameState was bound; using defaults"), 2u);
}

// The freeze lowers the news year to 999 when it lies later, as with 1000, and leaves an earlier
// one such as 998 alone.
TEST_F(CityWorldTest, FrozenYearAndNewGameShares) {
    city.state.news28_year = 1000;
    world.on_year_frozen(state);
    EXPECT_EQ(city.state.news28_year, 999);
    EXPECT_EQ(log_count("year frozen at 999: news 0x28 now due in June of year 999"), 1u);
    city.state.news28_year = 998;
    world.on_year_frozen(state);
    EXPECT_EQ(city.state.news28_year, 998);
    // Enough R-IX shares that the weekly settlement keeps the holding, in a phase the investor sits out.
    city.tables.set_u16(vlm::sim::city::shares_outstanding_table, 20'000);
    state.economy_phase = 6;
    // One city goes through all three scenarios, so the last row also shows that the holding is
    // overwritten: it must fall from 3000 to 0.
    for (const auto& [scenario, holder] : {std::pair{11, 4000}, {3, 3000}, {1, 0}}) {
        city.state.scenario = static_cast<std::uint16_t>(scenario);
        world.on_new_game_shares(state);
        EXPECT_EQ(city.state.outside_holder, holder) << scenario;
    }
}

// The loan must be accepted in both dry runs, since a refused one would say little about what an
// accepted command touches. Hour, cash and assets are therefore set before the simulation is built
// from the state.
TEST_F(CityWorldTest, DryRunsCallNoWorldOperation) {
    state.hour = 10;
    state.cash = 10'000'000;
    state.aktiva.fill(20'000'000);
    vlm::sim::Simulation sim(state, world, vlm::sim::Rng(1, vlm::sim::RngClock::game), network.rules);
    sim.attach(&network, &city);
    // Drops anything noted during construction and attaching, so that the final check covers the
    // dry runs alone.
    inner.calls.clear();
    const vlm::sim::cmd::Command loan = vlm::sim::cmd::LoanTake{100'000, 1};
    EXPECT_EQ(sim.try_command(loan, false).code, vlm::sim::cmd::Code::ok);
    EXPECT_EQ(sim.preview(loan, false, [](vlm::sim::cmd::Target&) {}).code, vlm::sim::cmd::Code::ok);
    EXPECT_TRUE(inner.calls.empty());
    EXPECT_EQ(world.bound_state(), nullptr); // nothing reached the city world either
}

} // namespace
