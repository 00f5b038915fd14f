/*
 * Drives TransportWorld, the layer that answers the vehicle hooks from a Network and hands the
 * remaining hooks to the world behind it. Most tests call a hook directly on the small VehicleMap
 * and then read the network fields it should have changed. Recorder takes the place of the next
 * world where the forwarding itself is checked. The month-long test instead runs BusyGame through
 * a Simulation, so that the hooks fire in the order of real play, and compares two complete runs.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <vlm/sim/transport/movement.hpp>
#include <vlm/sim/transport/transport_world.hpp>

#include "transport_world_fixture.hpp"
#include "vehicle_fixture.hpp"

namespace {

using namespace vlm::sim::transport;
using vlm::sim::GameState;
using vlm::sim::World;
using vlm::test::BusyGame;
using vlm::test::VehicleMap;

/// The next world: records what reached it.
struct Recorder : World {
    // Kept in call order and compared as a whole, so a missing, doubled or reordered call fails
    // the test.
    std::vector<std::string> calls;
    // The result depends on the row, so a 7 for row 6 shows that both the argument and the answer
    // passed through.
    int land_row_value(unsigned row) override {
        calls.push_back("land_row_value");
        return static_cast<int>(row) + 1;
    }
    void on_hour(GameState&) override { calls.push_back("hour"); }
    void on_weekly(GameState&) override { calls.push_back("weekly"); }
    void on_daily_start(GameState&) override { calls.push_back("daily_start"); }
    void on_month_start(GameState&) override { calls.push_back("month_start"); }
    void on_town_growth(GameState&) override { calls.push_back("growth"); }
    void on_vehicle_step(GameState&, unsigned) override { calls.push_back("vehicle"); }
    void on_projects_tick(GameState&) override { calls.push_back("projects"); }
    void on_planes_tick(GameState&) override { calls.push_back("planes"); }
    // Answers true on purpose: the test expects false, which can then only be TransportWorld's own
    // answer.
    bool learning_mode() override {
        calls.push_back("learning_mode");
        return true;
    }
};

TEST(TransportWorld, ForwardsWhatTheNetworkDoesNotModel) {
    VehicleMap m;
    Recorder next;
    TransportWorld world(m.network, next);
    EXPECT_EQ(world.land_row_value(6), 7);
    world.on_hour(m.state);
    world.on_weekly(m.state);
    world.on_daily_start(m.state);
    world.on_month_start(m.state);
    world.on_town_growth(m.state);
    // This step, the projects tick, the planes tick and learning_mode do not appear in the
    // expected list, because TransportWorld handles them without calling the next world.
    world.on_vehicle_step(m.state, 0);
    world.on_projects_tick(m.state);
    world.on_planes_tick(m.state);
    EXPECT_FALSE(world.learning_mode());
    const std::vector<std::string> expected = {"land_row_value", "hour",        "weekly",
                                               "daily_start",    "month_start", "growth"};
    EXPECT_EQ(next.calls, expected);
    // Entry 43 of the 16-bit price table, at 234 + 86 = 320. It changes after the world was built,
    // so a price copied at construction would fail, and 0xBEEF has its top bit set, so a signed
    // 16-bit reading would fail too.
    m.network.tables.set_u16(234 + 2 * 43, 0xBEEF);
    EXPECT_EQ(world.vehicle_price(43), 0xBEEF);
}

TEST(TransportWorld, DayAndMonthResetOnlyTheirFigures) {
    VehicleMap m;
    TransportWorld world(m.network, vlm::sim::default_world());
    // No vehicle was bought on this map, so the daily reset has to cover empty slots as well.
    for (Vehicle& v : m.network.vehicles) {
        v.tally_a = 11;
        v.tally_b = 22;
    }
    // The filled columns reach past both cleared ranges, so that a reset running too far shows up.
    for (RecordTable* table : {&m.network.stations, &m.network.bus_stops})
        for (std::uint64_t row = 0; row < table->rows; ++row)
            for (std::uint64_t column = 4; column <= 33; ++column)
                table->set_byte(row, column, 0x5A);
    world.on_daily_start(m.state);
    for (const Vehicle& v : m.network.vehicles) {
        EXPECT_EQ(v.tally_a, 0);
        EXPECT_EQ(v.tally_b, 0);
    }
    world.on_month_start(m.state);
    for (const RecordTable* table : {&m.network.stations, &m.network.bus_stops})
        for (std::uint64_t row = 0; row < table->rows; ++row) {
            SCOPED_TRACE(row);
            EXPECT_EQ(table->byte(row, 4), 0x5A);
            EXPECT_EQ(table->byte(row, 5), 0x5A);
            // Of the checked columns, the month start clears 6 to 11 and 33, while the neighbours
            // 5, 12 and 32 keep their 0x5A.
            for (std::uint64_t column = 6; column <= 11; ++column)
                EXPECT_EQ(table->byte(row, column), 0);
            EXPECT_EQ(table->byte(row, 12), 0x5A);
            EXPECT_EQ(table->byte(row, 32), 0x5A);
            EXPECT_EQ(table->byte(row, 33), 0);
        }
}

TEST(TransportWorld, TheBlockedNewsWaitsOneWeek) {
    VehicleMap m;
    TransportWorld world(m.network, vlm::sim::default_world());
    m.network.blocked_news = 1;
    m.network.blocked_news_weeks = 2;
    world.on_weekly(m.state);
    EXPECT_EQ(m.network.blocked_news, 1);
    EXPECT_EQ(m.network.blocked_news_weeks, 1);
    world.on_weekly(m.state);
    EXPECT_EQ(m.network.blocked_news, 0);
    EXPECT_EQ(m.network.blocked_news_weeks, 0);
    // With the count already at zero, another week must not take it below zero.
    world.on_weekly(m.state);
    EXPECT_EQ(m.network.blocked_news_weeks, 0);
}

TEST(TransportWorld, AnExtraBusStepsRightAfterItsBus) {
    VehicleMap m;
    m.network.rules.tweak_more_buses = true;
    m.state.cash = 100'000'000;
    TransportWorld world(m.network, vlm::sim::default_world());
    ASSERT_EQ(buy_bus(m.network, m.state, 52, 43).refusal, Refusal::none);
    ASSERT_EQ(place_vehicle(m.network, m.state, 52, 16, 36, VehicleMap::level, true).refusal, Refusal::none);
    ASSERT_EQ(buy_bus(m.network, m.state, 61, 43).refusal, Refusal::none); // bought, never placed
    // The counter runs on over the whole test, so each case looks at the difference around its own
    // step.
    const auto moved = [&] { return m.network.counters[static_cast<std::size_t>(Counter::cells_moved)]; };
    struct Case {
        unsigned slot;
        bool moves;
    };
    // Only bus slot 30 pairs with the placed extra bus; slot 39 steps the unplaced one, which stays;
    // slot 40 has no extra bus 22 slots higher.
    for (const Case c : {Case{31, false}, Case{29, false}, Case{39, false}, Case{40, false}, Case{30, true}}) {
        SCOPED_TRACE(c.slot);
        const auto before = moved();
        // The whole record is compared, so stepping slot 39, whose partner is 39 + 22 = 61, may
        // not alter a single field of the unplaced bus.
        const Vehicle unplaced = m.network.vehicles[61];
        world.on_vehicle_step(m.state, c.slot);
        EXPECT_EQ(moved() - before, c.moves ? 1u : 0u);
        EXPECT_EQ(m.network.vehicles[61], unplaced);
    }
}

TEST(TransportWorld, AMonthOfTheBusyLoopRepeatsExactly) {
    // Each run builds its own game, so a result that depends on leftover or uninitialised data
    // makes the two differ.
    const auto run = [] {
        BusyGame game;
        TransportWorld world(game.m.network, vlm::sim::default_world());
        auto sim = game.simulation(world);
        game.attach(sim);
        EXPECT_EQ(sim.run_ticks(BusyGame::month_ticks), vlm::sim::Outcome::running);
        // Guards against an idle month: two games in which nothing stops or boards would also
        // match.
        EXPECT_GT(game.m.network.counters[static_cast<std::size_t>(Counter::station_stops)], 100u);
        EXPECT_GT(game.m.network.counters[static_cast<std::size_t>(Counter::boarding_runs)], 100u);
        return std::pair{BusyGame::network_hash(game.m.network), sim.state};
    };
    const auto a = run();
    const auto b = run();
    EXPECT_EQ(a.first, b.first);
    EXPECT_EQ(a.second, b.second);
    EXPECT_EQ(a.second.month, 5);
}

TEST(TransportWorld, TheBusyGameHasEveryVehicleOnTheMap) {
    BusyGame game;
    int on_map = 0;
    for (const Vehicle& v : game.m.network.vehicles)
        on_map += (v.flags & on_map_flag) != 0 ? 1 : 0;
    // 30 trains, 30 buses and the 2 project trains. BusyGame ignores the results of its purchases
    // and placements, so this count is what reveals a refused one.
    EXPECT_EQ(on_map, 62);
    EXPECT_EQ(game.m.network.vehicles[50].model, project_models[0]);
    EXPECT_EQ(game.m.network.vehicles[51].model, project_models[1]);
}

} // namespace
