#include <array>

#include <gtest/gtest.h>

#include <vlm/sim/transport/track_build.hpp>

#include "track_fixture.hpp"

using namespace vlm::sim::transport;
using vlm::test::TrackMap;

TEST(TrackPieces, PieceIndexStaysInItsFamily) {
    struct Case {
        TrackTool tool;
        int piece, entry;
    };
    const Case cases[] = {
        {TrackTool::rail, 0x40, 0},         {TrackTool::rail, 0x5F, 31},        {TrackTool::rail, 0x60, -1},
        {TrackTool::rail, 0x3F, -1},        {TrackTool::rail, 0x8C, -1},        {TrackTool::road, 0x8C, 32},
        {TrackTool::road, 0x92, 38},        {TrackTool::road, 0x93, -1},        {TrackTool::road, 0x8B, -1},
        {TrackTool::road, 0x40, -1},        {TrackTool::road_bridge, 0x8D, 33}, {TrackTool::rail_bridge, 0x41, 1},
        {TrackTool::rail_bridge, 124, 0},   {TrackTool::rail_bridge, 0x7B, -1}, {TrackTool::rail_bridge, 155, 31},
        {TrackTool::rail_bridge, 156, -1},  {TrackTool::monorail, 0x60, 0},     {TrackTool::monorail, 0x80, -1},
        {TrackTool::road_tunnel, 0x79, -1}, {TrackTool::rail_tunnel, 0x45, 5},  {TrackTool::rail, 0xFF, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << tool_name(c.tool) << " " << c.piece);
        EXPECT_EQ(piece_index(c.tool, static_cast<std::uint8_t>(c.piece)), c.entry);
    }
    EXPECT_EQ(piece_code(TrackTool::road, 34), Network::switch_piece);
    EXPECT_EQ(piece_code(TrackTool::monorail, 3), 0x63);
    EXPECT_EQ(piece_code(TrackTool::rail_bridge, 3), 0x43);
}

TEST(TrackPieces, SideSets) {
    SideSet set{-1, 3, 7, -1, -1};
    add_side(set, 3); // already there
    add_side(set, -1);
    EXPECT_EQ(set, (SideSet{-1, 3, 7, -1, -1}));
    add_side(set, 2);
    add_side(set, 5);
    EXPECT_EQ(set, (SideSet{2, 3, 7, 5, -1}));
    drop_side(set, 3);
    sort_sides(set);
    EXPECT_EQ(set, (SideSet{-1, 2, 7, 5, -1}));
}

TEST(TrackPieces, SupportsUnderElevatedPieces) {
    TrackMap m;
    // Rail at level 5 over ground of level 3: rail supports on 3 and 4.
    ASSERT_EQ(write_piece(m.network, m.state, TrackTool::rail, 10, 10, 5, 0x41, 5), 0);
    EXPECT_EQ(m.piece(10, 10, 5), 0x41);
    EXPECT_EQ(m.piece(10, 10, 4), 0x3F);
    EXPECT_EQ(m.piece(10, 10, 3), 0x3F);
    EXPECT_EQ(m.piece(10, 10, 2), Network::no_piece);
    // A level whose content class is water gets the water support instead.
    m.network.layers.set_cell_sprite(12, 10, 3, TrackMap::shore);
    ASSERT_EQ(write_piece(m.network, m.state, TrackTool::rail, 12, 10, 5, 0x41, 5), 0);
    EXPECT_EQ(m.piece(12, 10, 3), 0x0F);
    EXPECT_EQ(m.piece(12, 10, 4), 0x3F);
    // Removing the piece takes the supports below it away.
    ASSERT_EQ(write_piece(m.network, m.state, TrackTool::rail, 10, 10, 5, Network::no_piece, 5), 0);
    for (int l = 0; l < 12; ++l)
        EXPECT_EQ(m.piece(10, 10, l), Network::no_piece) << l;
    // Supports do not stand on another piece: the piece goes up without them.
    m.put(14, 10, 0x43);
    ASSERT_EQ(write_piece(m.network, m.state, TrackTool::rail, 14, 10, 5, 0x41, 5), 0);
    EXPECT_EQ(m.piece(14, 10, 4), Network::no_piece);
}

TEST(TrackPieces, WritePieceRefusals) {
    TrackMap m;
    const auto before = m.network.layers;
    // Rail at level 3 over ground of level 2.
    m.network.layers.mh[MapLayers::cell_index(20, 20)] = 8;
    const auto low = m.network.layers;
    EXPECT_EQ(write_piece(m.network, m.state, TrackTool::rail, 20, 20, 3, 0x41, 3), -1);
    EXPECT_EQ(m.network.layers, low);
    // A rail bridge over ground of level 3, and over terrain higher than its level.
    EXPECT_EQ(write_piece(m.network, m.state, TrackTool::rail_bridge, 30, 20, 4, 0x41, 4), -1);
    m.network.layers.mh[MapLayers::cell_index(40, 20)] = 20;
    EXPECT_EQ(write_piece(m.network, m.state, TrackTool::monorail, 40, 20, 4, 0x61, 4), -1);
    m.network.layers.mh[MapLayers::cell_index(40, 20)] = 12;
    m.network.layers.mh[MapLayers::cell_index(20, 20)] = 12;
    EXPECT_EQ(m.network.layers, before);
}

TEST(TrackPieces, FullTrackCatalogueCountsAsWritten) {
    TrackMap m;
    m.put(20, 20, 0x43);
    m.network.layers.set_cell_sprite(20, 20, 3, TrackMap::bed);
    m.fill_track_catalogue();
    const auto before = m.network.layers;
    EXPECT_EQ(write_piece(m.network, m.state, TrackTool::rail, 20, 20, 3, 0x5A, 3), 0);
    EXPECT_EQ(m.network.layers, before);
    EXPECT_TRUE(m.network.track_rows_full(1));
}

TEST(TrackPieces, TrackRowsFull) {
    TrackMap m;
    // Row 0 is the empty stack every cell starts on; 1023 rows are left.
    EXPECT_FALSE(m.network.track_rows_full(1023));
    EXPECT_TRUE(m.network.track_rows_full(1024));
    m.put(10, 10, 0x41);
    EXPECT_FALSE(m.network.track_rows_full(1022));
    EXPECT_TRUE(m.network.track_rows_full(1023));
}

TEST(TrackPieces, JoinAndTrim) {
    TrackMap m;
    // A road line (10..12, 20) and a road end at (11, 21) below its middle.
    for (int x = 10; x <= 12; ++x)
        m.put(x, 20, 0x8C);
    m.put(11, 21, 0x8D);
    m.put(11, 19, 0x8D);
    struct Case {
        const char* name;
        TrackTool tool;
        int x, y, cur, side_b, side_a, expected;
    };
    const Case cases[] = {
        // Three connected sides make the road junction.
        {"road T", TrackTool::road, 11, 20, 0x8C, 3, -1, 0x8E},
        // A single side becomes the straight piece through the cell.
        {"rail single side", TrackTool::rail, 40, 40, 0xFF, 3, -1, 0x43},
        {"road bend", TrackTool::road, 12, 20, 0x8C, 3, -1, 0x90},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(join_piece(m.network, c.tool, static_cast<std::uint8_t>(c.cur), c.x, c.y, 3, c.side_b, c.side_a),
                  c.expected);
    }
    // Rail: a line cell that gets a fourth side keeps its piece; a third side makes a switch; at a line
    // end a side at 45 degrees bends the line, and a side at 135 degrees makes a switch of the two.
    for (int y = 30; y <= 34; ++y)
        m.put(30, y, 0x43);
    m.put(30, 29, 0x40);
    m.put(31, 28, 0x40);
    EXPECT_EQ(join_piece(m.network, TrackTool::rail, 0x43, 30, 32, 3, 2, 6), 0x43);
    struct SwitchCase {
        int y, side;
        std::array<int, 3> sides;
    };
    const SwitchCase switches[] = {{32, 2, {2, 3, 7}}, {34, 6, {2, 6, 7}}};
    for (const auto& c : switches) {
        SCOPED_TRACE(c.y);
        const std::uint8_t piece = join_piece(m.network, TrackTool::rail, 0x43, 30, c.y, 3, c.side, -1);
        EXPECT_GE(piece, Network::first_switch_piece);
        EXPECT_LE(piece, Network::last_switch_piece);
        const SideSet sides = entry_sides(m.network, piece_index(TrackTool::rail, piece));
        EXPECT_EQ((std::array<int, 3>{sides[0], sides[1], sides[2]}), c.sides);
    }
    EXPECT_EQ(join_piece(m.network, TrackTool::rail, 0x43, 30, 34, 3, 2, -1), 0x4F);
    // The road family never makes a switch of a 45 degree side: no such piece, the piece stays.
    EXPECT_EQ(join_piece(m.network, TrackTool::road, 0x8D, 11, 21, 3, 2, -1), 0x8D);

    // Trimming a straight piece of both its sides leaves nothing; of one side of a T, the bend.
    EXPECT_EQ(trim_piece(m.network, TrackTool::rail, 0x43, 30, 32, 3, 3, 7), Network::no_piece);
    EXPECT_EQ(trim_piece(m.network, TrackTool::road, 0x8E, 11, 20, 3, 5, -1), 0x8F);
    EXPECT_EQ(trim_piece(m.network, TrackTool::road, 0x8E, 11, 20, 3, 1, -1), 0x90);
}

TEST(TrackPieces, ConnectedSidesFollowNeighbourExits) {
    TrackMap m;
    m.put(20, 20, 0x41);
    m.put(21, 20, 0x41); // joins the east side
    m.put(19, 20, 0x43); // runs north-south: does not join the west side
    EXPECT_EQ(connected_sides(m.network, TrackTool::rail, 0x41, 20, 20, 3), (SideSet{-1, 1, -1, -1, -1}));
    // A slope top one level down joins as well.
    m.put(19, 20, 0xFF);
    m.put(19, 20, 0x71, 2);
    m.network.layers.mh[MapLayers::cell_index(19, 20)] = 0xC0 | 12;
    EXPECT_EQ(connected_sides(m.network, TrackTool::rail, 0x41, 20, 20, 3), (SideSet{-1, 1, 5, -1, -1}));
    m.network.layers.mh[MapLayers::cell_index(19, 20)] = 0x80 | 12;
    EXPECT_EQ(connected_sides(m.network, TrackTool::rail, 0x41, 20, 20, 3), (SideSet{-1, 1, -1, -1, -1}));
}

TEST(TrackPieces, PieceExits) {
    TrackMap m;
    struct Case {
        int cls, piece, entry;
        std::vector<int> exits;
    };
    const Case cases[] = {
        {0, 0x41, 1, {1}},    {0, 0x41, 3, {}},  {0, 0x50, 4, {4, 5}}, // a switch below 88 branches to the right
        {0, 0x58, 4, {4, 3}},                                          // from 88 on to the left
        {0, 0x50, 0, {0}},    {1, 0x8C, 5, {5}}, {0, 0x8C, 5, {}},     {4, 0x41, 1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cls << " " << c.piece << " " << c.entry);
        EXPECT_EQ(piece_exits(m.network, c.cls, static_cast<std::uint8_t>(c.piece), c.entry), c.exits);
    }
}

TEST(TrackPieces, SupportsOfEachTool) {
    struct Case {
        TrackTool tool;
        int piece, cls;
    };
    const Case cases[] = {
        {TrackTool::rail, 0x3F, 0},      {TrackTool::road, 0x3E, 1},           {TrackTool::rail_tunnel, -1, 5},
        {TrackTool::road_tunnel, -1, 5}, {TrackTool::rail_bridge, 0x3D, 3},    {TrackTool::road_bridge, 0x37, 4},
        {TrackTool::monorail, 0x3C, 2},  {static_cast<TrackTool>(9), 0x3F, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.tool));
        EXPECT_EQ(support_piece(c.tool), c.piece);
        EXPECT_EQ(support_class(c.tool), c.cls);
    }
}
