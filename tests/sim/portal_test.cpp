/*
 * Checks the building and removal of portals, the pieces that lead track off the edge of the map,
 * together with their fees. Each test starts from a PortalMap, lays track on it and calls
 * portal_build, whose last two arguments choose removal and a free build. The result is compared
 * with the map and the cash, since a refusal may change neither.
 */
#include <gtest/gtest.h>

#include <vlm/sim/transport/portal.hpp>
#include <vlm/sim/transport/station_build.hpp>

#include "network_parts.hpp"
#include "station_fixture.hpp"

using namespace vlm::sim::transport;
using vlm::test::StationMap;
using vlm::test::TrackMap;

namespace {

/// A map with player portals on, a size class of 4 and fees of 5 and 10 a class.
struct PortalMap : StationMap {
    // Both switches must be on for portals to work. Amounts of 5 and 10 with class 4 give a fee of
    // 5 + 4 * 10 = 45.
    PortalMap() {
        network.rules.modern = true;
        network.rules.tweak_player_portals = true;
        network.rules.tweak_player_portals_amount = 5;
        network.rules.tweak_player_portals_class_amount = 10;
        network.city_inputs.size_class = 4;
    }
};

} // namespace

TEST(Portal, FeesByTheSizeClass) {
    PortalMap m;
    EXPECT_EQ(m.network.rules.portal_fee(4), 45);
    EXPECT_EQ(m.network.rules.portal_removal_fee(4), 9);
    // Classes above 4 pay the fee of class 4.
    EXPECT_EQ(m.network.rules.portal_fee(9), 45);
    EXPECT_EQ(m.network.rules.portal_fee(0), 5);
    m.network.rules.tweak_player_portals_amount = 2'000'000'000;
    m.network.rules.tweak_player_portals_class_amount = 2'000'000'000;
    // The true sum is 10,000,000,000; the fee stops at the largest 32-bit value and does not wrap.
    EXPECT_EQ(m.network.rules.portal_fee(4), 2'147'483'647);
    m.network.rules.params.construction_remove_divisor = 0;
    // A divisor of 0 leaves the fee undivided. Class 0 pays the base amount alone, here
    // 2,000,000,000.
    EXPECT_EQ(m.network.rules.portal_removal_fee(0), 2'000'000'000);
}

// The second piece, at (1, 50), gives the portal a neighbour. Removal puts straight track back
// because of it, and costs 9 after the building fee of 45, which makes the 54 taken from the cash.
TEST(Portal, BuildsAndRemovesForItsFee) {
    PortalMap m;
    m.put(0, 50, 0x41);
    m.put(1, 50, 0x41);
    const auto cash = m.state.cash;
    const PortalResult built = portal_build(m.network, m.state, 0, 50, 3, false, false);
    EXPECT_EQ(built.refusal, PortalRefusal::ok);
    EXPECT_EQ(built.fee, 45);
    EXPECT_EQ(built.booked, 45);
    EXPECT_EQ(m.piece(0, 50), portal_piece);
    EXPECT_EQ(m.network.player_portal_built, 1);
    const PortalResult removed = portal_build(m.network, m.state, 0, 50, 3, true, false);
    EXPECT_EQ(removed.refusal, PortalRefusal::ok);
    EXPECT_EQ(removed.booked, 9);
    EXPECT_EQ(m.piece(0, 50), 0x41);
    EXPECT_EQ(m.state.cash, cash - 54);

    // An isolated portal leaves no track behind.
    m.put(0, 80, portal_piece);
    EXPECT_EQ(portal_build(m.network, m.state, 0, 80, 3, true, false).refusal, PortalRefusal::ok);
    EXPECT_EQ(m.piece(0, 80), Network::no_piece);
}

TEST(Portal, Refusals) {
    struct Case {
        const char* what;
        int x, y, level;
        bool remove;
        PortalRefusal refusal;
        std::array<std::uint8_t, 2> message;
    };
    // Message pairs depend on the action too: the same refusal gives {20, 79} when building and
    // {20, 40} when removing, while a vehicle gives {20, 99} both times.
    const Case cases[] = {
        {"the middle of the map", 60, 60, 3, false, PortalRefusal::outside, {20, 79}},
        {"removal in the middle", 60, 60, 3, true, PortalRefusal::outside, {20, 40}},
        {"level 12", 0, 50, 12, false, PortalRefusal::outside, {20, 79}},
        {"a bend at the edge", 0, 60, 3, false, PortalRefusal::not_straight, {20, 79}},
        {"a straight along the edge", 50, 1, 0, false, PortalRefusal::no_exit, {20, 79}},
        {"a station's track", 1, 22, 3, false, PortalRefusal::station, {20, 79}},
        {"a station's track, removal", 1, 22, 3, true, PortalRefusal::station, {20, 40}},
        {"a vehicle", 0, 70, 3, false, PortalRefusal::vehicle, {20, 99}},
        {"removal under a vehicle", 0, 70, 3, true, PortalRefusal::vehicle, {20, 99}},
        {"removal of plain track", 0, 90, 3, true, PortalRefusal::no_portal, {20, 40}},
    };
    PortalMap m;
    m.put(0, 60, 0x49);
    // This piece runs along x, which leaves the map at column 0 but merely follows the edge at row
    // 1, so it has no exit.
    m.put(50, 1, 0x41, 0);
    m.row(1, 20, 3, 0x43);
    // The station cases below need the station to exist; if it were not built, they would be
    // refused for some other reason.
    ASSERT_EQ(station_tool(m.network, m.state, StationMap::click(2, 20, 3), true, true).record, 0);
    m.put(0, 70, 0x41);
    m.park(0, 0, 70);
    m.put(0, 90, 0x41);
    const Network before = m.network;
    const auto cash = m.state.cash;
    // The cases share one map, so a refusal that changed something would also upset those after
    // it; the comparison after the loop covers them all.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PortalResult r = portal_build(m.network, m.state, c.x, c.y, c.level, c.remove, false);
        EXPECT_EQ(r.refusal, c.refusal);
        EXPECT_EQ(r.message, c.message);
        EXPECT_EQ(r.booked, 0);
    }
    vlm::test::expect_same_network(m.network, before);
    EXPECT_EQ(m.state.cash, cash);
}

TEST(Portal, DisabledWithoutModernOrTheOption) {
    // Each round turns on exactly one of the two conditions, so neither is enough alone.
    for (const bool modern : {false, true}) {
        PortalMap m;
        m.network.rules.modern = modern;
        m.network.rules.tweak_player_portals = !modern;
        m.put(0, 50, 0x41);
        m.put(0, 60, portal_piece);
        EXPECT_FALSE(m.network.rules.portals_enabled());
        EXPECT_EQ(portal_build(m.network, m.state, 0, 50, 3, false, false).refusal, PortalRefusal::disabled);
        EXPECT_EQ(portal_build(m.network, m.state, 0, 60, 3, true, false).refusal, PortalRefusal::disabled);
        EXPECT_EQ(m.piece(0, 50), 0x41);
    }
}

TEST(Portal, FreeCashAndFullCatalogue) {
    PortalMap m;
    m.put(0, 50, 0x41);
    m.state.cash = 0;
    const PortalResult poor = portal_build(m.network, m.state, 0, 50, 3, false, false);
    EXPECT_TRUE(poor.cannot_afford);
    EXPECT_EQ(m.piece(0, 50), 0x41);
    // The same build succeeds at zero cash when free. It books nothing and does not raise the
    // count of built portals.
    const PortalResult free = portal_build(m.network, m.state, 0, 50, 3, false, true);
    EXPECT_EQ(free.refusal, PortalRefusal::ok);
    EXPECT_EQ(free.booked, 0);
    EXPECT_EQ(m.network.player_portal_built, 0);
    EXPECT_EQ(m.piece(0, 50), portal_piece);

    PortalMap full;
    full.put(0, 50, 0x41);
    // The portal needs an entry in the track catalogue, and none is left. The refusal must come
    // before the fee is booked.
    full.fill_track_catalogue();
    const auto cash = full.state.cash;
    const PortalResult r = portal_build(full.network, full.state, 0, 50, 3, false, false);
    EXPECT_TRUE(r.catalogue_full);
    EXPECT_EQ(r.message, (std::array<std::uint8_t, 2>{35, 209}));
    EXPECT_EQ(r.booked, 0);
    EXPECT_EQ(full.state.cash, cash);
    EXPECT_EQ(full.piece(0, 50), 0x41);
}

TEST(Portal, EdgeCellsAndCandidates) {
    EXPECT_TRUE(is_edge_cell(0, 60, 3));
    EXPECT_TRUE(is_edge_cell(127, 60, 3));
    // The view row is y less two per level: 7 - 2 * 3 = 1. At the top, the edge is therefore
    // measured on the screen and not by y alone.
    EXPECT_TRUE(is_edge_cell(60, 7, 3)); // view row 1
    EXPECT_FALSE(is_edge_cell(60, 60, 3));
    EXPECT_FALSE(is_edge_cell(-1, 60, 3));
    EXPECT_FALSE(is_edge_cell(60, 128, 3));
    PortalMap m;
    m.put(0, 50, 0x41);
    // One of the two cells lies on the edge and carries straight track, so it is the candidate;
    // with two inner cells there is none.
    const PortalCandidate c = portal_candidate(m.network, {0, 50}, {60, 60}, 3);
    EXPECT_TRUE(c.found);
    EXPECT_EQ(c.cell, (Cell{0, 50}));
    EXPECT_FALSE(portal_candidate(m.network, {60, 60}, {61, 61}, 3).found);
}
