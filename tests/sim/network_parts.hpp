#pragma once
#include <string>

#include <gtest/gtest.h>

#include <vlm/sim/city/city.hpp>
#include <vlm/sim/game_state.hpp>
#include <vlm/sim/transport/network.hpp>

#include "city_parts.hpp"

namespace vlm::test {

/// Compares two networks part by part, so that a failure names the part that changed. The drag tools'
/// own counters (`drag_piece_count`, `last_direction`) are left to the caller: every applied drag
/// resets them.
inline void expect_same_network(const sim::transport::Network& a, const sim::transport::Network& b) {
    EXPECT_TRUE(a.layers.mb == b.layers.mb) << "mb";
    EXPECT_TRUE(a.layers.mr == b.layers.mr) << "mr";
    EXPECT_TRUE(a.layers.mh == b.layers.mh) << "mh";
    EXPECT_TRUE(a.layers.ma == b.layers.ma) << "ma";
    EXPECT_TRUE(a.layers.catalogue == b.layers.catalogue) << "catalogue";
    EXPECT_TRUE(a.layers.track_rows == b.layers.track_rows) << "track rows";
    EXPECT_TRUE(a.layers.uses == b.layers.uses) << "use counts";
    EXPECT_TRUE(a.layers == b.layers) << "map layers";
    EXPECT_TRUE(a.vehicles == b.vehicles) << "vehicles";
    EXPECT_TRUE(a.stations == b.stations) << "stations";
    EXPECT_TRUE(a.bus_stops == b.bus_stops) << "bus stops";
    EXPECT_TRUE(a.switches == b.switches) << "switches";
    EXPECT_TRUE(a.junctions == b.junctions) << "junctions";
    EXPECT_TRUE(a.extra_bus_data == b.extra_bus_data) << "extra bus data";
    EXPECT_TRUE(a.freight_stops == b.freight_stops) << "freight stops";
    EXPECT_TRUE(a.counters == b.counters) << "counters";
    EXPECT_TRUE(a.events == b.events) << "events";
    EXPECT_TRUE(a.blocked_news == b.blocked_news) << "blocked news";
    EXPECT_TRUE(a.blocked_news_weeks == b.blocked_news_weeks) << "blocked news weeks";
    EXPECT_EQ(a.monorail_station_track, b.monorail_station_track);
    EXPECT_EQ(a.player_portal_built, b.player_portal_built);
}

inline void expect_same_state(const sim::GameState& a, const sim::GameState& b) {
    EXPECT_EQ(a.cash, b.cash);
    EXPECT_TRUE(a.expenses == b.expenses) << "expenses";
    EXPECT_TRUE(a.income == b.income) << "income";
    EXPECT_TRUE(a == b) << "game state";
}

/// Compares two cities: the saved state part by part, naming the first part that differs, then the
/// city tables range by range and the events not yet taken.
inline void expect_same_city(const sim::city::City& a, const sim::city::City& b) {
    std::string first;
    city_parts(a.state, b.state, [&first](const char* name, const auto& x, const auto& y) {
        if (first.empty() && !(x == y)) first = name;
    });
    EXPECT_TRUE(first.empty()) << "city state differs first in " << first;
    // A part missing from the list above still shows here.
    EXPECT_TRUE(a.state == b.state) << "city state";
    for (const auto& range : sim::city::CityTables::ranges)
        EXPECT_TRUE(a.tables.range_bytes(range.start, range.end) == b.tables.range_bytes(range.start, range.end))
            << "city tables from " << range.start;
    EXPECT_TRUE(a.events == b.events) << "city events";
}

} // namespace vlm::test
