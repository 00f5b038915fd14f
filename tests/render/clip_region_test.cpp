#include <vector>

#include <gtest/gtest.h>

#include <vlm/render/clip_region.hpp>

namespace {

using vlm::render::ClipRegion;
using vlm::render::Rect;
using vlm::render::RowSpan;
using Spans = std::vector<RowSpan>;

TEST(ClipRegion, RowsOfAViewWithWindowsOverIt) {
    ClipRegion plain({10, 20, 100, 50});
    EXPECT_EQ(plain.row_spans(20), (Spans{{10, 110}}));
    EXPECT_EQ(plain.row_spans(69), (Spans{{10, 110}}));
    EXPECT_TRUE(plain.row_spans(19).empty());
    EXPECT_TRUE(plain.row_spans(70).empty());

    ClipRegion region({10, 20, 100, 50});
    const Rect windows[] = {
        {30, 25, 20, 10},   // over columns 30..49, rows 25..34
        {40, 30, 20, 10},   // overlapping the first on rows 30..34
        {90, 0, 100, 200},  // reaching past the right edge: kept inside the bounds
        {500, 500, 10, 10}, // wholly outside: changes nothing
        {12, 60, 0, 5},     // no width: changes nothing
    };
    region.exclude_all(windows);
    EXPECT_EQ(region.excluded().size(), 3u);
    EXPECT_EQ(region.excluded()[2], (Rect{90, 20, 20, 50}));
    // No empty run between the overlapping windows, none after the one at the right edge.
    EXPECT_EQ(region.row_spans(32), (Spans{{10, 30}, {60, 90}}));
    EXPECT_EQ(region.row_spans(26), (Spans{{10, 30}, {50, 90}}));
    EXPECT_EQ(region.row_spans(50), (Spans{{10, 90}}));

    EXPECT_TRUE(region.contains(10, 20));
    EXPECT_FALSE(region.contains(30, 25));
    EXPECT_FALSE(region.contains(110, 21)); // the right edge line is outside
    EXPECT_FALSE(region.contains(11, 70));  // so is the bottom one
    EXPECT_FALSE(region.contains(95, 40));

    ClipRegion empty({0, 0, 0, 10});
    empty.exclude({0, 0, 5, 5});
    EXPECT_TRUE(empty.excluded().empty());
    EXPECT_TRUE(empty.row_spans(3).empty());
    // Edges near the int32 limits neither wrap nor fail.
    ClipRegion far({INT32_MAX - 10, 0, 10, 1});
    far.exclude({INT32_MAX - 5, 0, 100, 1});
    EXPECT_EQ(far.row_spans(0), (Spans{{INT32_MAX - 10, INT32_MAX - 5}}));
}

} // namespace
