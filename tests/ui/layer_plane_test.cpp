/*
 * Checks a plane that keeps one 16-bit tag per screen pixel, and the arithmetic that lays out the
 * map screen on canvases larger than 640x480. The tests write through mark, set_point, fill_row or
 * the span from row, then look at what follows: the changed rectangle from take_dirty and the
 * single owner from row_owner. tag_for turns a picture placement into a tag, and source_point
 * leads from tag and screen pixel back into the picture. take_dirty empties what it returns, so
 * tests drain it before the writes they want to observe.
 */
#include <algorithm>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include <log_capture.hpp>
#include <vlm/ui/layer_plane.hpp>
#include <vlm/ui/screen_layout.hpp>

namespace {

using vlm::render::Rect;
using vlm::ui::LayerPlane;
using vlm::ui::PicturePlacement;

TEST(LayerPlane, MarksOnlyWhatChangesAndStartsOverAtTheCap) {
    LayerPlane plane;
    plane.reset({640, 480});
    EXPECT_EQ(plane.take_dirty(), (Rect{0, 0, 640, 480}));
    EXPECT_TRUE(plane.take_dirty().empty());

    // A mark is cut to the plane: 20 wide at 630 leaves 10 of 640. Repeating it with the same tag
    // changes no pixel, so nothing becomes dirty.
    plane.mark({630, 470, 20, 20}, 1);
    EXPECT_EQ(plane.take_dirty(), (Rect{630, 470, 10, 10}));
    plane.mark({630, 470, 20, 20}, 1);
    EXPECT_TRUE(plane.take_dirty().empty());
    plane.mark({0, 0, 0, 5}, 1);
    EXPECT_TRUE(plane.take_dirty().empty());
    plane.set_point({5, 5}, 3);
    plane.set_point({5, 5}, 3);
    plane.set_point({-1, 5}, 3);
    EXPECT_EQ(plane.take_dirty(), (Rect{5, 5, 1, 1}));
    EXPECT_EQ(plane.row(635, 470).size(), 5u);
    EXPECT_TRUE(plane.row(640, 0).empty());
    EXPECT_TRUE(plane.row(0, 480).empty());

    const vlm::formats::IndexedImage picture{10, 10, std::vector<std::uint8_t>(100)};
    const PicturePlacement first{&picture, {1, 2}};
    // Equal placements share a tag. Picture tags start at 2, so 0 and 1 have no placement, and 3
    // has none until a second placement is handed in.
    EXPECT_EQ(plane.tag_for(first), 2);
    EXPECT_EQ(plane.tag_for(first), 2);
    EXPECT_EQ(plane.placement(0), nullptr);
    EXPECT_EQ(plane.placement(1), nullptr);
    EXPECT_EQ(*plane.placement(2), first);
    EXPECT_EQ(plane.placement(3), nullptr);

    vlm::test::LogCapture log("ui=debug");
    // With the first placement these 4095 make 4096. The next new one starts the list again: it
    // gets tag 2, the generation rises by one, and the 1 marked at 630,470 is back to 0.
    for (int i = 1; i < 4096; ++i)
        plane.tag_for({&picture, {i, 0}});
    EXPECT_EQ(plane.placements().size(), 4096u);
    const auto generation = plane.generation();
    (void)plane.take_dirty();
    EXPECT_EQ(plane.tag_for({&picture, {9999, 0}}), 2);
    EXPECT_EQ(plane.generation(), generation + 1);
    EXPECT_EQ(plane.tag_at({630, 470}), 0);
    EXPECT_EQ(plane.take_dirty(), (Rect{0, 0, 640, 480}));
    EXPECT_EQ(vlm::test::log_count("layer plane: 4096 picture placements, starting over"), 1u);
}

/// Whether row y of the plane holds one tag throughout, found by reading every tag.
std::optional<std::uint16_t> scanned_owner(const LayerPlane& plane, std::int32_t y) {
    const auto tags = plane.row(0, y);
    // A row outside the plane is empty and has no front tag to read.
    if (tags.empty()) return std::nullopt;
    if (std::any_of(tags.begin(), tags.end(), [&](std::uint16_t t) { return t != tags.front(); })) return std::nullopt;
    return tags.front();
}

TEST(LayerPlane, KnowsWhichRowsHaveOneOwnerWhateverWroteThem) {
    // Few tags and wide marks, so that rows often become one owner again after being mixed.
    std::mt19937 random(36);
    // Both ends can come up, so pick(-1, 6) on six rows also gives the row above and the row below
    // the plane.
    const auto pick = [&](std::int32_t from, std::int32_t to) {
        return std::uniform_int_distribution<std::int32_t>(from, to)(random);
    };
    LayerPlane plane;
    plane.reset({24, 6});
    const vlm::formats::IndexedImage picture{1, 1, std::vector<std::uint8_t>(1)};
    for (int step = 0; step < 4000; ++step) {
        const auto tag = static_cast<std::uint16_t>(pick(0, 2));
        switch (pick(0, 9)) {
        case 0:
            plane.set_point({pick(-1, 24), pick(-1, 6)}, tag);
            break;
        case 1: {
            // Writes into the span itself, past mark and fill_row, so row_owner has to be right
            // without a call that announces the change. The empty check also keeps pick from an
            // upper end of -1.
            const auto tags = plane.row(pick(-2, 24), pick(-1, 6));
            if (!tags.empty())
                tags[static_cast<std::size_t>(pick(0, static_cast<std::int32_t>(tags.size()) - 1))] = tag;
            break;
        }
        case 2:
            plane.fill_row(pick(-30, 24), pick(-1, 6), pick(0, 40), tag);
            break;
        case 3:
            if (pick(0, 40) == 0) plane.reset({24, 6});
            break;
        case 4:
            if (pick(0, 40) == 0) plane.tag_for({&picture, {pick(0, 9999), 0}}); // may start over
            break;
        default:
            plane.mark({pick(-30, 24), pick(-2, 6), pick(0, 60), pick(0, 4)}, tag);
            break;
        }
        const std::int32_t y = pick(-1, 6);
        SCOPED_TRACE(testing::Message() << "step " << step << " row " << y);
        EXPECT_EQ(plane.row_owner(y), scanned_owner(plane, y));
    }
    for (std::int32_t y = 0; y < 6; ++y)
        EXPECT_EQ(plane.row_owner(y), scanned_owner(plane, y));
}

TEST(LayerPlane, FillRowSetsTagsWithoutWideningTheChangedRectangle) {
    LayerPlane plane;
    plane.reset({10, 3});
    (void)plane.take_dirty();
    // Columns -2 to 2 are cut to 0 to 2 and columns 8 to 17 to 8 and 9; row 3 lies below the plane
    // and is ignored.
    plane.fill_row(-2, 1, 5, 7);
    plane.fill_row(8, 2, 10, 7);
    plane.fill_row(0, 3, 10, 7);
    EXPECT_TRUE(plane.take_dirty().empty());
    const std::vector<std::uint16_t> row1(plane.row(0, 1).begin(), plane.row(0, 1).end());
    EXPECT_EQ(row1, (std::vector<std::uint16_t>{7, 7, 7, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(plane.tag_at({7, 2}), 0);
    EXPECT_EQ(plane.tag_at({8, 2}), 7);
    EXPECT_EQ(plane.tag_at({9, 2}), 7);
    EXPECT_EQ(plane.row_owner(0), 0);
    EXPECT_EQ(plane.row_owner(1), std::nullopt);
    EXPECT_EQ(plane.row_owner(3), std::nullopt);
}

TEST(LayerPlane, StretchedPicturesMapScreenPixelsBack) {
    struct Case {
        int c, size, length, start, source, expected;
    };
    // With a band of 10 at 245 that repeats 244, pixels 245 to 254 give 244 and later ones move
    // back by 10: 309 gives 299, and 310 is past the end. A length of -4 counts as no band.
    const Case cases[] = {
        {250, 300, 10, 245, 244, 244}, {255, 300, 10, 245, 244, 245}, {-1, 300, 0, 0, 0, -1},
        {300, 300, 0, 0, 0, -1},       {244, 300, 10, 245, 244, 244}, {309, 300, 10, 245, 244, 299},
        {310, 300, 10, 245, 244, -1},  {5, 300, -4, 2, 0, 5},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vlm::ui::stretch_coordinate(c.c, c.size, c.length, c.start, c.source), c.expected) << c.c;

    LayerPlane plane;
    plane.reset({100, 100});
    const vlm::formats::IndexedImage picture{4, 4, std::vector<std::uint8_t>(16)};
    // Offset 3 (13 - 10) lies in the band of 5 that starts at offset 2 and gives column 1; offset
    // 7 lies behind it and gives 7 - 5 = 2.
    const auto tag = plane.tag_for({&picture, {10, 20, 5, 0, 2, 0, 1, 0}});
    EXPECT_EQ(plane.source_point(tag, {13, 21}), (vlm::render::Point{1, 1}));
    EXPECT_EQ(plane.source_point(tag, {17, 21}), (vlm::render::Point{2, 1}));
    EXPECT_EQ(plane.source_point(tag, {9, 21}), std::nullopt);
    EXPECT_EQ(plane.source_point(tag, {15, 24}), std::nullopt);
    EXPECT_EQ(plane.source_point(1, {15, 21}), std::nullopt);
}

TEST(ScreenLayout, WiderCanvasesMoveAndStretchThePieces) {
    EXPECT_EQ(vlm::ui::layout_extension({500, 400}, 0), vlm::ui::layout_extension({640, 480}, 1));
    const auto small = vlm::ui::layout_extension({640, 480}, 3);
    EXPECT_EQ(small.system_menu, (vlm::render::Point{248, 0}));
    EXPECT_EQ(small.day_panel.x, 392);
    EXPECT_EQ(small.report_bar.y, 448);
    EXPECT_EQ(small.map_area, (Rect{32, 16, 448, 432}));

    // The pieces join up: the gap runs from 428 + 144 = 572 to 699, and the day panel's 248 + 53
    // pixels end at 1000. The map now reaches the bottom (16 + 584), while at 640x480 it ends at
    // the report bar (16 + 432 = 448).
    const auto e = vlm::ui::layout_extension({1000, 600}, 3);
    EXPECT_EQ(e.system_menu.x, 428);
    EXPECT_EQ(e.day_panel.x, 699);
    EXPECT_EQ(e.day_panel.band_width, 53);
    EXPECT_EQ(e.day_gap.width, 127);
    EXPECT_EQ(e.day_shift, 307);
    EXPECT_EQ(e.satellite_x, 840);
    EXPECT_EQ(e.report_bar.band_width, 0);
    EXPECT_EQ(e.satellite_lower.band_height, 152);
    EXPECT_EQ(e.map_area, (Rect{32, 16, 808, 584}));
    EXPECT_EQ(e.report_edge, (vlm::ui::ColumnRun{178, 568, 2, 32}));
    EXPECT_EQ(e.centre, (Rect{180, 60, 640, 480}));

    // E = 180 >= 32: the report bar's left part has no width and is dropped.
    const Rect window{100, 100, 50, 50};
    const auto areas = vlm::ui::covered_areas(e, 32, std::span(&window, 1));
    EXPECT_EQ(areas,
              (std::vector<Rect>{{0, 0, 1000, 16}, {0, 0, 32, 600}, {840, 0, 160, 600}, {178, 568, 642, 32}, window}));
}

} // namespace
