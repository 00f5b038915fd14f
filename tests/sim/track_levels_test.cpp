#include <gtest/gtest.h>

#include <vlm/sim/transport/track_build.hpp>

#include "track_fixture.hpp"

using namespace vlm::sim::transport;
using vlm::test::TrackMap;

TEST(TrackLevels, CellQueriesStayOnTheMap) {
    struct Case {
        int x, ys, level;
        bool on_map;
    };
    const Case cases[] = {
        {0, 0, 0, true},  {127, 127, 0, true}, {-1, 0, 0, false},  {128, 0, 0, false},
        {0, -2, 1, true}, {0, -3, 1, false},   {0, 126, 1, false}, {5, -30, 15, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.ys << " L" << c.level);
        EXPECT_EQ(row_on_map(c.x, c.ys, c.level), c.on_map);
    }
    TrackMap m;
    m.network.layers.mh[MapLayers::cell_index(0, 5)] = 0xC0 | 12;
    EXPECT_EQ(slope_phase(m.network, 0, 5), 3);
    for (const Cell c : {Cell{-1, 5}, Cell{5, -1}, Cell{128, 5}, Cell{5, 128}})
        EXPECT_EQ(slope_phase(m.network, c.x, c.y), 0);
    EXPECT_EQ(content_class(m.network, -1, 5, 2), 0);
}

TEST(TrackLevels, ContentClassAndClearance) {
    TrackMap m;
    // Grass on level 3 is open ground; the earth below the ground level counts as filled.
    EXPECT_EQ(content_class(m.network, 10, 10, 3), 0x80);
    EXPECT_EQ(content_class(m.network, 10, 10, 2), 0xFE);
    EXPECT_EQ(content_class(m.network, 10, 10, 4), 0);
    struct Case {
        int level, expected;
    };
    const Case cases[] = {{5, 2}, {4, 1}, {3, 0}, {0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        EXPECT_EQ(clearance(m.network, 10, 10, c.level), c.expected);
    }
    // Content at level 5 itself.
    m.network.layers.set_cell_sprite(10, 10, 5, TrackMap::grass);
    EXPECT_EQ(clearance(m.network, 10, 10, 5), 0);
    // Nothing anywhere below: one more than the level.
    TrackMap empty;
    empty.network.layers.catalogue.assign(empty.network.layers.catalogue.size(), 0xFF);
    empty.network.layers.mh.fill(0);
    EXPECT_EQ(clearance(empty.network, 10, 10, 5), 6);
}

TEST(TrackLevels, BuildHeight) {
    struct Case {
        bool modern;
        TrackTool tool;
        bool remove;
        int height, view, expected;
    };
    const Case cases[] = {
        {true, TrackTool::rail, false, 6, 5, -1},          {true, TrackTool::rail, false, 6, 6, 6},
        {true, TrackTool::road_bridge, false, 11, 15, 11}, {false, TrackTool::rail, false, 6, 6, -1},
        {true, TrackTool::rail, true, 6, 6, -1},           {true, TrackTool::rail_tunnel, false, 6, 6, -1},
        {true, TrackTool::monorail, false, 6, 6, -1},      {true, TrackTool::rail, false, 3, 6, -1},
        {true, TrackTool::rail, false, 12, 15, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << tool_name(c.tool) << " height " << c.height << " view " << c.view);
        vlm::sim::RuleOptions rules;
        rules.modern = c.modern;
        DragRequest request;
        request.tool = c.tool;
        request.remove = c.remove;
        request.height = c.height;
        request.view_level = c.view;
        EXPECT_EQ(build_height(rules, request), c.expected);
    }
}

TEST(TrackLevels, StartLevel) {
    TrackMap m;
    m.put(20, 20, 0x43);
    m.put(30, 20, 0x73);
    m.put(40, 20, 0x8C);
    m.network.layers.mh[MapLayers::cell_index(31, 20)] = 0x40 | 12;
    m.put(31, 20, 0x73);
    struct Case {
        TrackTool tool;
        int x, ys, view, height;
        bool modern;
        StartLevel expected;
    };
    const Case cases[] = {
        {TrackTool::rail, 20, 14, 3, -1, false, {3, 1}},    // on rail
        {TrackTool::rail, 20, 14, 5, -1, false, {3, 1}},    // looking down from level 5
        {TrackTool::rail, 30, 14, 3, -1, false, {3, 4}},    // slope cell of phase 0
        {TrackTool::rail, 31, 14, 3, -1, false, {3, -100}}, // a slope above phase 0 is no start: the ground
        {TrackTool::rail, 50, 14, 3, -1, false, {3, -100}}, // grass
        {TrackTool::road, 40, 14, 3, -1, false, {3, 6}},    // on road
        {TrackTool::rail, 40, 14, 3, -1, false, {3, -100}}, // another network's piece: the ground level
        {TrackTool::rail, 50, 14, 6, 6, true, {6, 0}},      // a Modern build height over grass
        {TrackTool::rail, 50, 14, 5, 6, true, {3, -100}},   // the view below the height: the ground
        {TrackTool::rail, -1, 14, 3, -1, false, {-1, 0}},   // off the map
        {TrackTool::rail, 128, 14, 3, -1, false, {-1, 0}},
        {TrackTool::rail, 50, 122, 6, 6, true, {-1, -100}}, // the build height's row leaves the map
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << tool_name(c.tool) << " (" << c.x << ", " << c.ys << ") view " << c.view);
        m.network.rules.modern = c.modern;
        DragRequest request;
        request.tool = c.tool;
        request.x = c.x;
        request.ys = c.ys;
        request.view_level = c.view;
        request.height = c.height;
        EXPECT_EQ(start_level(m.network, request), c.expected);
    }
}

TEST(TrackLevels, NetworkLevelFindsSlopeTopsAndPiecesAbove) {
    TrackMap m;
    const ToolKinds rail = tool_kinds(TrackTool::rail);
    m.put(20, 20, 0x73, 2);
    m.network.layers.mh[MapLayers::cell_index(20, 20)] = 0xC0 | 12;
    std::uint8_t piece = 0;
    // Flag 1: a slope top one level down counts for the level above it.
    EXPECT_EQ(network_level(m.network, rail, 20, 14, 3, 1, piece), 3);
    EXPECT_EQ(piece, 0x73);
    EXPECT_EQ(network_level(m.network, rail, 20, 14, 3, 2, piece), -1);
    // Flag 4: a piece one level up.
    m.put(25, 20, 0x41, 4);
    EXPECT_EQ(network_level(m.network, rail, 25, 14, 3, 4, piece), 3);
    EXPECT_EQ(piece, 0x41);
}

namespace {

/// Raises a square hill of height `h` (corner heights) round a cell, `r` cells each side.
void hill(TrackMap& m, int cx, int cy, int r, int h) {
    for (int y = cy - r; y <= cy + r; ++y)
        for (int x = cx - r; x <= cx + r; ++x)
            if (MapLayers::on_map(x, y))
                m.network.layers.mh[MapLayers::cell_index(x, y)] = static_cast<std::uint8_t>(h);
}

} // namespace

TEST(TrackLevels, TunnelLines) {
    TrackMap m;
    hill(m, 64, 64, 5, 24);
    // Through the hill at level 3: runs of equal length that come out of both sides.
    TunnelLine t = tunnel_line(m.network, {64, 64}, 3, 1, 0);
    ASSERT_TRUE(t.ok);
    EXPECT_TRUE(t.usable());
    EXPECT_EQ(t.forward.end, (Cell{70, 64}));
    EXPECT_EQ(t.back.end, (Cell{57, 64})); // a cell's corners reach one column east
    EXPECT_EQ(t.forward.length, 6);
    EXPECT_EQ(t.back.length, 7);

    // A hill of 40 cells each side is longer than a tunnel reaches without flexible tunnels.
    TrackMap big;
    hill(big, 64, 64, 40, 24);
    t = tunnel_line(big.network, {64, 64}, 3, 3, 0);
    EXPECT_FALSE(t.forward.closed);
    EXPECT_FALSE(t.back.closed);
    EXPECT_EQ(t.forward.length, 32);
    EXPECT_EQ(t.back.length, 32);
    EXPECT_FALSE(t.usable());

    // Flexible tunnels may start outside the hill and walk into it.
    m.network.rules.modern = true;
    m.network.rules.tweak_flexible_tunnels = true;
    t = tunnel_line(m.network, {50, 64}, 3, 1, 20);
    ASSERT_TRUE(t.ok);
    EXPECT_EQ(t.forward.end, (Cell{70, 64}));
    EXPECT_EQ(t.back.end, (Cell{57, 64}));
    // Never entering the terrain within the steps.
    t = tunnel_line(m.network, {30, 64}, 3, 1, 10);
    EXPECT_FALSE(t.ok);
    EXPECT_EQ(t, TunnelLine{});
    // Walking to the map's edge fails too.
    t = tunnel_line(m.network, {100, 30}, 3, 1, 100);
    EXPECT_FALSE(t.ok);
}
