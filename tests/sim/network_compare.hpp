#pragma once
#include <gtest/gtest.h>

#include <vlm/sim/transport/network.hpp>

namespace vlm::test {

/// Compares two networks part by part, so that a failure names the part that differs.
inline void expect_same_network(const sim::transport::Network& a, const sim::transport::Network& b) {
    EXPECT_EQ(a.vehicles, b.vehicles);
    EXPECT_EQ(a.stations, b.stations);
    EXPECT_EQ(a.bus_stops, b.bus_stops);
    EXPECT_EQ(a.switches, b.switches);
    EXPECT_EQ(a.junctions, b.junctions);
    EXPECT_TRUE(a.layers == b.layers);
    EXPECT_EQ(a.counters, b.counters);
    EXPECT_EQ(a.events, b.events);
    EXPECT_EQ(a.blocked_news, b.blocked_news);
    EXPECT_EQ(a.blocked_news_weeks, b.blocked_news_weeks);
    EXPECT_EQ(a.freight_stops, b.freight_stops);
    EXPECT_EQ(a.extra_bus_data, b.extra_bus_data);
}

} // namespace vlm::test
