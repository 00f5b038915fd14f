/*
 * Tests the helpers beneath track building: the junction record tables, the search for the station
 * that owns a cell, and the search for track under the cursor. Junction records are keyed by x, y
 * and level and lie packed from the start of their table, with a zero first byte marking the end.
 * Both station and track lookups answer with -1 values when they find nothing.
 */
#include <gtest/gtest.h>

#include <vlm/sim/transport/track_build.hpp>

#include "vehicle_fixture.hpp"

using namespace vlm::sim::transport;
using vlm::test::VehicleMap;

TEST(JunctionRecords, InsertKeepsKeysUniqueAndStopsWhenFull) {
    Network network;
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(junction_insert(network, false, 1 + i % 100, 7, 3), RecordInsert::inserted) << i;
    const auto before = network.switches;
    // The key is looked up before the space is checked: (5, 7, 3) is already there and gives
    // present, while (5, 8, 3) is new and meets the full table of 100.
    EXPECT_EQ(junction_insert(network, false, 5, 7, 3), RecordInsert::present);
    EXPECT_EQ(junction_insert(network, false, 5, 8, 3), RecordInsert::full);
    EXPECT_EQ(network.switches, before);
    // Column 0 would end the table, so it takes no record; nor does a key that is no byte.
    EXPECT_EQ(junction_insert(network, true, 0, 9, 3), RecordInsert::bad_key);
    EXPECT_EQ(junction_insert(network, true, -1, 9, 3), RecordInsert::bad_key);
    EXPECT_EQ(network.junctions[0], 0);
    // A free record starts with 0, so a delete for column 0 must not take the free space for a
    // match.
    EXPECT_FALSE(junction_delete(network, true, 0, 0, 0));
}

TEST(JunctionRecords, DeleteMovesLaterRecordsAndTheirCompanionRows) {
    Network network;
    for (int i = 0; i < 6; ++i) {
        ASSERT_EQ(junction_insert(network, true, 10 + i, 20, 3), RecordInsert::inserted);
        // Byte 3 and the companion row are tagged with the record's number, so the checks below
        // can tell which record each slot received.
        network.junctions[static_cast<std::size_t>(i) * Network::junction_width + 3] = static_cast<std::uint8_t>(i);
        network.extra_bus_data.junction_choice[static_cast<std::size_t>(i) * ExtraBusData::buses] =
            static_cast<std::uint8_t>(100 + i);
    }
    EXPECT_TRUE(junction_delete(network, true, 13, 20, 3));
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        // Deleting x = 13 removes record 3, and the later ones move down one. Slot 3 then holds
        // old record 4: x 14, tag 4 and choice 104.
        const int was = i < 3 ? i : i + 1;
        EXPECT_EQ(network.junctions[static_cast<std::size_t>(i) * Network::junction_width], 10 + was);
        EXPECT_EQ(network.junctions[static_cast<std::size_t>(i) * Network::junction_width + 3], was);
        EXPECT_EQ(network.extra_bus_data.junction_choice[static_cast<std::size_t>(i) * ExtraBusData::buses], 100 + was);
    }
    // The slot left over at the end must be cleared in both tables, or the last record would
    // appear twice.
    EXPECT_EQ(network.junctions[5 * Network::junction_width], 0);
    EXPECT_EQ(network.extra_bus_data.junction_choice[5 * ExtraBusData::buses], 0);
    EXPECT_FALSE(junction_delete(network, true, 13, 20, 3));
}

TEST(StationLookup, RowsAndParts) {
    VehicleMap m; // axis steps: direction 1 is +x, 3 is +y
    auto& s = m.network.stations;
    s = RecordTable(Network::station_rows, Network::station_width);
    // Station 1 at (40, 40) facing 1: row 0 starts two steps in 7 (at (40, 38)) and runs in 3.
    s.set_byte(0, 0, 1); // a station elsewhere on level 4
    s.set_byte(0, 2, 4);
    s.set_byte(1, 0, 40);
    s.set_byte(1, 1, 40);
    s.set_byte(1, 2, 3);
    s.set_byte(1, 3, 1);
    struct Case {
        int x, y, level;
        bool expanded;
        StationSpot spot;
    };
    // clang-format off
    //       x   y   L  expanded  spot
    const Case cases[] = {
        {40, 38, 3, false, {1, 0, 0}},
        {40, 42, 3, false, {1, 0, 0}},
        {41, 40, 3, false, {1, 2, 0}},
        {42, 40, 3, false, {-1, -1, 0}},
        {42, 40, 3, true,  {1, 2, 1}},
        {43, 40, 3, true,  {1, 1, 1}},
        {44, 40, 3, true,  {1, 2, 2}},
        {41, 40, 4, false, {-1, -1, 0}},
        {0, 0, 0,   false, {-1, -1, 0}},  // free rows claim nothing
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " L" << c.level << " expanded " << c.expanded);
        // Byte 58 set to 0x30 marks the expansion. It decides whether the cells from x = 42 on
        // belong to the station or to nobody.
        s.set_byte(1, 58, c.expanded ? 0x30 : 0);
        EXPECT_EQ(station_at(m.network, c.x, c.y, c.level), c.spot);
    }
    // Directions 3 and 7 are the two ways along a station that faces 1. Facing it head on does not
    // count, nor does -1 for no direction.
    EXPECT_TRUE(runs_along_station(m.network, 1, 3));
    EXPECT_TRUE(runs_along_station(m.network, 1, 7));
    EXPECT_FALSE(runs_along_station(m.network, 1, 1));
    EXPECT_FALSE(runs_along_station(m.network, 1, -1));
}

TEST(StationLookup, TrackLevelUnderTheCursor) {
    VehicleMap m;
    m.network.layers.set_track_sprite(5, 20 + 2 * 4, 4, VehicleMap::rail_ew);
    m.network.layers.set_track_sprite(6, 20 + 2 * 2, 2, 200); // a piece of kind 0
    // The cursor row is y - 2 * level, so the piece at y = 28 on level 4 lies under row 20. A view
    // cut off at level 3 hides it, and the piece of kind 0 at x = 6 does not count as track.
    EXPECT_EQ(track_level_at(m.network, {5, 20}, 15), 4);
    EXPECT_EQ(track_level_at(m.network, {5, 20}, 3), -1);
    EXPECT_EQ(track_level_at(m.network, {6, 20}, 15), -1);
    EXPECT_EQ(track_level_at(m.network, {-1, 20}, 15), -1);
}
