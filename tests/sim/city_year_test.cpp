#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "city_parts.hpp"
#include "city_year_fixture.hpp"
#include "network_parts.hpp"

namespace {

using vlm::sim::city::Statistic;
using vlm::test::CityYear;

void expect_same_game(const CityYear& a, const CityYear& b) {
    vlm::test::expect_same_state(a.sim.state, b.sim.state);
    vlm::test::expect_same_network(a.game.m.network, b.game.m.network);
    vlm::test::expect_same_city(a.city, b.city);
    EXPECT_EQ(a.sim.rng.actions, b.sim.rng.actions);
}

// The whole year, also under the sanitizers: some 70 s there, 15 s in the normal build.
TEST(CityYear, TwoRunsAndAReplayOfTheJournalAgreeEveryWeek) {
    // Three games of some megabytes each: on the heap.
    const auto first = std::make_unique<CityYear>();
    const auto second = std::make_unique<CityYear>();
    const auto replay = std::make_unique<CityYear>();
    // The game as set up: every port has its ship record, both airports their planes, the table is full.
    const auto& ships = first->sim.state.ships.records;
    EXPECT_EQ(std::count_if(ships.begin(), ships.end(), [](const auto& r) { return r.in_use != 0; }), 5);
    EXPECT_EQ(first->sim.state.planes.size(), 4u);
    EXPECT_EQ(first->city.state.subsidiaries.count_all(), vlm::sim::city::Subsidiaries::capacity);
    first->schedule(CityYear::commands());
    second->schedule(CityYear::commands());
    std::size_t journaled = 0;
    for (std::uint64_t week = 1; first->sim.tick_count < CityYear::year_ticks; ++week) {
        SCOPED_TRACE(::testing::Message() << "week " << week);
        const std::uint64_t ticks = std::min(CityYear::week_ticks, CityYear::year_ticks - first->sim.tick_count);
        first->sim.run_ticks(ticks);
        // The replay is a week behind: every command the first run journaled is still ahead of it.
        for (; journaled < first->sim.journal.size(); ++journaled)
            ASSERT_TRUE(replay->sim.schedule(first->sim.journal[journaled]));
        second->sim.run_ticks(ticks);
        replay->sim.run_ticks(ticks);
        ASSERT_EQ(first->sim.outcome, vlm::sim::Outcome::running)
            << "cash " << first->sim.state.cash << " takeover " << first->sim.state.takeover;
        expect_same_game(*first, *second);
        expect_same_game(*first, *replay);
        if (::testing::Test::HasFailure()) return;
    }
    EXPECT_EQ(first->sim.journal, second->sim.journal);
    EXPECT_EQ(replay->sim.journal, first->sim.journal);
    // The year did something: the commands ran, and the city's jobs left their marks.
    std::vector<vlm::sim::cmd::Code> codes;
    for (const auto& e : first->sim.executed)
        codes.push_back(e.result.code);
    EXPECT_EQ(codes, std::vector(CityYear::commands().size(), vlm::sim::cmd::Code::ok));
    EXPECT_GT(first->statistic(Statistic::growth_sites_visited), 0u);
    EXPECT_GT(first->statistic(Statistic::buildings_grown), 0u);
    EXPECT_GT(first->statistic(Statistic::news_fired), 0u);
    EXPECT_GT(first->statistic(Statistic::plane_landings), 0u);
    EXPECT_GT(first->statistic(Statistic::ship_voyages), 0u);
    EXPECT_EQ(first->sim.tick_count, CityYear::year_ticks);
    EXPECT_EQ(first->sim.state.month, 4);
    EXPECT_EQ(first->sim.state.day, 1);
    EXPECT_EQ(first->sim.state.year, 2);
}

TEST(CityParts, TheFirstDifferingPartIsNamed) {
    using vlm::sim::city::CityState;
    struct Case {
        const char* expected;
        void (*change)(CityState&);
    };
    // clang-format off
    //  first part named          change
    const Case cases[] = {
        {"growth_site",            [](CityState& c) { c.view_level = 2; c.growth_site = 5; }},
        {"subsidiaries.this_year", [](CityState& c) { c.subsidiaries.this_year[300] = -1; }},
        {"offers",                 [](CityState& c) { c.offers[20][63].mark = 1; }},
        {"news_memory",            [](CityState& c) { c.news_memory.push_back(0); }},
        {"statistics",             [](CityState& c) { ++c.statistic(Statistic::ship_voyages); }},
        {"reservations",           [](CityState& c) { c.reservations.push_back({}); }},
        {"base_prices.day_night",  [](CityState& c) { c.base_prices.day_night = true; }},
        {"view_level",             [](CityState& c) { c.view_level = 0; }},
    };
    // clang-format on
    for (const Case& c : cases) {
        CityState a, b;
        c.change(b);
        std::string first;
        vlm::test::city_parts(a, b, [&](const char* name, const auto& x, const auto& y) {
            if (first.empty() && !(x == y)) first = name;
        });
        EXPECT_EQ(first, c.expected);
    }
}

} // namespace
