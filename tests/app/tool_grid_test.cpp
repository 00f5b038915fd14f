/*
 * Checks the grid arithmetic behind the map tools with tables of hand-worked cases: stepping
 * between cells, choosing a drag direction, cutting rectangles and placing a tool window. Rows of
 * the staggered grid are 8 pixels apart and odd rows sit half a cell to the right, so expected
 * columns depend on row parity. Drag results travel as one 64-bit number, which packed() builds
 * for comparison. The mode bytes outlive a test, so the last one clears what it set.
 */
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include <vlm/app/tools/tool_grid.hpp>

namespace {

using namespace vlm::app::tools;
using vlm::render::Rect;

// Step count in the upper 32 bits, direction in the lower. The direction must not be negative,
// since its sign extension would overwrite the count.
std::int64_t packed(std::int64_t count, int direction) {
    return (count << 32) | direction;
}

TEST(ToolGrid, StepsAndDirectionsOnTheIsometricGrid) {
    // 3 * 32 + 16 for the odd row gives 112, and 5 * 8 gives 40.
    EXPECT_EQ(cell_point({3, 5}), (vlm::render::Point{112, 40}));
    // From even row 10 the first step keeps column 10, and from odd row 11 the second moves on to
    // column 11.
    EXPECT_EQ(step_cell({10, 10}, down_right, 2), (ScreenCell{11, 12}));
    EXPECT_EQ(step_cell({10, 11}, up_left, 1), (ScreenCell{10, 10}));
    // Directions wrap modulo 8, so -2 is the same as 6.
    EXPECT_EQ(step_cell({10, 10}, -2, 1), step_cell({10, 10}, right, 1));
    EXPECT_EQ(step_cell({10, 10}, up, 0), (ScreenCell{10, 10}));
    // d + 4 is the opposite direction and runs up to 11, so this relies on the wrap too; three
    // steps from an odd row cross both parities.
    for (int d = 0; d < 8; ++d)
        EXPECT_EQ(step_cell(step_cell({20, 21}, d, 3), d + 4, 3), (ScreenCell{20, 21})) << d;

    struct Case {
        ScreenCell a, b;
        bool diagonal;
        int direction;
    };
    // clang-format off
    const Case cases[] = {
        {{10, 10}, {10, 10}, false, -1},
        {{10, 10}, {10, 14}, false, down},
        {{10, 10}, {10, 6},  false, up},
        {{10, 10}, {14, 10}, false, right},
        {{10, 10}, {6, 10},  false, left},
        {{10, 10}, {12, 14}, false, down_right},
        {{10, 10}, {12, 6},  false, up_right},
        {{10, 10}, {8, 14},  false, down_left},
        {{10, 10}, {8, 6},   false, up_left},
        {{10, 10}, {14, 10}, true,  down_right},
        {{10, 10}, {6, 10},  true,  up_left},
        {{10, 10}, {10, 6},  true,  up_right},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.b.x << "," << c.b.y << " " << c.diagonal);
        EXPECT_EQ(direction_to(c.a, c.b, c.diagonal), c.direction);
    }
    // The same cell answers -1, not 0.
    EXPECT_EQ(grid_distance({10, 10}, {10, 10}), -1);
    EXPECT_EQ(grid_distance({10, 10}, {14, 10}), 128);
    // 80 pixels across, plus half of the 40 pixels down.
    EXPECT_EQ(grid_distance({10, 10}, {12, 15}), 80 + 20);
}

TEST(ToolGrid, DragsTowardTheTarget) {
    // Vertical steps span two rows, so four rows down count as 2 steps, while four rows down right
    // count as 4.
    struct Case {
        ScreenCell from, to;
        bool diagonal, best_fit;
        std::int64_t steps;
    };
    // clang-format off
    const Case cases[] = {
        {{10, 10}, {10, 10}, false, false, -1},
        {{10, 10}, {10, 14}, false, false, packed(2, down)},
        {{10, 10}, {14, 10}, false, false, packed(4, right)},
        {{10, 10}, {12, 14}, false, false, packed(4, down_right)},
        {{10, 10}, {14, 10}, true,  false, packed(6, down_right)},
        {{10, 10}, {11, 10}, false, false, packed(1, right)},
        {{10, 10}, {14, 11}, false, true,  packed(4, right)},
        {{0, -6},  {0, -6},  false, true,  -1},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.to.x << "," << c.to.y << " " << c.diagonal << c.best_fit);
        EXPECT_EQ(steps_toward(c.from, c.to, c.diagonal, c.best_fit), c.steps);
    }
    // A ray stops at the map edge: from the first column nothing leads left, and of the two
    // equally near first steps up and down the first direction wins.
    EXPECT_EQ(best_ray({0, 10}, {-5, 10}, false), packed(1, up));
    // Row 10 is even, so both left diagonals would lead to column -1; the two right ones remain,
    // equally near.
    EXPECT_EQ(best_ray({0, 10}, {-5, 10}, true), packed(1, down_right));
}

TEST(ToolGrid, SubtractsRectangles) {
    struct Case {
        Rect a, b;
        std::vector<Rect> pieces;
    };
    // Pieces come in a fixed order, which the comparison needs: full-width strips above and below,
    // then left and right at the overlap's height.
    const Case cases[] = {
        {{0, 0, 100, 100}, {20, 30, 10, 10}, {{0, 0, 100, 30}, {0, 40, 100, 60}, {0, 30, 20, 10}, {30, 30, 70, 10}}},
        {{0, 0, 100, 100}, {200, 0, 10, 10}, {{0, 0, 100, 100}}},
        {{0, 0, 0, 100}, {200, 0, 10, 10}, {}},
        {{0, 0, 100, 100}, {-10, -10, 200, 200}, {}},
        {{0, 0, 100, 100}, {50, -10, 100, 200}, {{0, 0, 50, 100}}},
        {{0, 0, 100, 100}, {0, 0, 100, 20}, {{0, 20, 100, 80}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.b.x << "," << c.b.y);
        EXPECT_EQ(subtract_rect(c.a, c.b), c.pieces);
    }
}

TEST(ToolGrid, PlacesTheToolWindowBesideTheMenu) {
    const vlm::render::Size screen{640, 480};
    const Rect map{0, 0, 592, 448};
    struct Case {
        std::int32_t edge, width, height, x;
    };
    // The window goes 4 pixels right of the edge if it fits, otherwise to x 16: at edge 300 a
    // width of 120 gives 304, but 130 falls back.
    const Case cases[] = {
        {32, 100, 200, 36},  {12, 100, 200, 16}, {300, 120, 200, 304},
        {300, 130, 200, 16}, {32, 100, 470, 16}, {560, 60, 200, 16},
    };
    for (const auto& c : cases)
        EXPECT_EQ(menu_x(c.edge, c.width, c.height, screen, map), c.x) << c.edge;
}

TEST(ToolGrid, KeepsAModePerToolKind) {
    mode_byte(3) = 1;
    EXPECT_EQ(mode_byte(3), 1);
    EXPECT_EQ(mode_byte(4), 0);
    // Index 99 lands on the byte of index 27.
    mode_byte(99) = 1;
    EXPECT_EQ(mode_byte(27), 1);
    mode_byte(3) = 0;
    mode_byte(27) = 0;
}

} // namespace
