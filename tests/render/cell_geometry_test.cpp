/*
 * Checks how map cells become diamonds on the screen and how a pixel finds its cell again. Vertex
 * heights come from a grid of 128 x 128 bytes, drawn_corners() turns them into the heights of a
 * cell's corners, and cell_quad() places the diamond in a viewport. Picking reverses this and has
 * to agree with the same quads.
 */
#include <vlm/render/cell_geometry.hpp>

#include <vector>

#include <gtest/gtest.h>

#include <vlm/render/camera.hpp>

namespace {

using namespace vlm::render;

TEST(CellGeometry, DiamondEdges) {
    const CellQuad q{{16, 0}, {0, 8}, {32, 8}, {16, 16}};
    EXPECT_FALSE(quad_contains(q, {-1, 8}));
    EXPECT_FALSE(quad_contains(q, {32, 8}));
    EXPECT_TRUE(quad_contains(q, {16, 8}));
    // Pixel centres just inside and just outside the two western edges.
    EXPECT_TRUE(quad_contains(q, {1, 8}));
    // The pixel centre (0.5, 8.5) lies below the lower edge, which is at y = 8.25 there. For (1,
    // 8) the edge is at 8.75 and the centre, still at 8.5, lies inside.
    EXPECT_FALSE(quad_contains(q, {0, 8}));
    EXPECT_TRUE(quad_contains(q, {8, 4}));
    EXPECT_FALSE(quad_contains(q, {8, 3}));
    EXPECT_TRUE(quad_contains(q, {8, 11}));
    EXPECT_FALSE(quad_contains(q, {8, 12}));
}

TEST(CellGeometry, DiamondsTileTheView) {
    const std::vector<std::uint8_t> heights(16384, 0);
    const auto vp = viewport_for({{8, 10}, {0, 0}}, {32, 16, 200, 120}, 15, 1, false);
    for (std::int32_t y = 40; y < 100; ++y)
        for (std::int32_t x = 60; x < 200; ++x) {
            // A count of 0 would be a gap between diamonds, and 2 an overlap. Flat ground must
            // have neither, since each pixel belongs to exactly one cell.
            int count = 0;
            for (std::int32_t cy = 0; cy < 40; ++cy)
                for (std::int32_t cx = 0; cx < 30; ++cx)
                    count += quad_contains(cell_quad(vp, heights, {cx, cy}, {}), {x, y});
            ASSERT_EQ(count, 1) << x << "," << y;
        }
}

TEST(CellGeometry, HeightsRotationAndLevels) {
    std::vector<std::uint8_t> heights(16384, 0);
    // The 0x40 bit shares the byte but is no part of the height.
    heights[0] = 0x40 | 40;
    EXPECT_EQ(vertex_height(heights, 0, 0, false), 40);
    // Coordinates below zero read the nearest vertex of the grid, here (0, 0).
    EXPECT_EQ(vertex_height(heights, -5, -1, false), 40);
    // Turned, vertex (0, 0) is byte 128 + 128 * 127, past the grid.
    EXPECT_EQ(vertex_height(heights, 0, 0, true), 0);
    auto vp = viewport_for({{0, 0}, {0, 0}}, {0, 0, 640, 480}, 2, 1, false);
    EXPECT_EQ(drawn_corners(vp, heights, {0, 0}, {})[1], 8);
    // All four corners take one height, 40 + 20 = 60, and the lower value of the line above does
    // not limit it.
    EXPECT_EQ(drawn_corners(vp, heights, {0, 0}, {20, true}), (Corners{60, 60, 60, 60}));
    vp.rotated = true;
    vp.cell_x = 120;
    vp.cell_y = 120;
    const auto q = cell_quad(vp, heights, {0, 0}, {});
    // In the turned view cell (0, 0) takes the place of (127, 127), as 127 - 0 on both axes.
    EXPECT_EQ(q, quad_of(vp, {127, 127}, drawn_corners(vp, heights, {127, 127}, {})));
}

TEST(CellGeometry, PickFindsTheFrontCell) {
    std::vector<std::uint8_t> heights(16384, 0);
    // A raised cell (20, 20) overlaps the cells behind it; the front-most one wins.
    for (const auto& [x, y] : {std::pair{20, 19}, {20, 20}, {21, 20}, {20, 21}})
        heights[static_cast<std::size_t>(x + 128 * y)] = 8;
    const auto vp = viewport_for({{8, 0}, {0, 0}}, {32, 16, 448, 432}, 15, 1, false);
    const auto quad = cell_quad(vp, heights, {20, 20}, {});
    // The middle of the raised diamond, halfway between its top and bottom corner.
    const Point centre{quad.top.x, (quad.top.y + quad.bottom.y) / 2};
    const auto pick = pick_cell(vp, heights, centre, {});
    ASSERT_TRUE(pick);
    EXPECT_EQ(pick->cell, (Point{20, 20}));
    EXPECT_EQ(pick->corners, (Corners{8, 8, 8, 8}));
    // This pixel is left of and above the view, which starts at (32, 16).
    EXPECT_FALSE(pick_cell(vp, heights, {10, 10}, {}));
    // Too few height bytes for the grid give no cell instead of a read past the end.
    EXPECT_FALSE(pick_cell(vp, std::vector<std::uint8_t>(100), centre, {}));
    // Row 127 is never picked: the bottom of a view over the last rows finds nothing there.
    const auto low = viewport_for({{0, 100}, {0, 0}}, {0, 0, 640, 480}, 15, 1, false);
    // The view starts at row 100 and is 60 rows high, so its lower edge lies past the map. Finding
    // nothing is fine here; only a cell of row 127 would be wrong.
    for (std::int32_t x = 0; x < 640; x += 7)
        if (const auto p = pick_cell(low, heights, {x, 479}, {})) {
            EXPECT_LT(p->cell.y, 127);
        }
}

} // namespace
