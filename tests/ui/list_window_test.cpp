/*
 * Checks list windows from their size to their pixels: how many rows a list gets, how a window
 * description is stretched to hold them, and how the scroll column and the row texts behave. The
 * descriptions have ten rows, 19 pixels apart, and the expected numbers are offsets from that.
 * ScrollColumn keeps its mode between calls of handle, but the first visible row belongs to the
 * caller, who passes it in and takes the new one from the result.
 */
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <log_capture.hpp>
#include <title_fixtures.hpp>
#include <vlm/ui/list_window.hpp>

namespace {

using vlm::render::Rect;
using vlm::ui::ScrollColumn;

TEST(ListWindow, RowsForAListOfEntries) {
    struct Case {
        std::size_t count;
        std::uint64_t max_rows;
        std::int32_t y, height, bottom;
        bool shrink;
        std::size_t rows;
    };
    // Ten rows are the normal size. Shrinking stops at 4 and growing at 30, and neither happens
    // when max_rows is 10. The bottom limits growth too: (480 - 64 - 240) / 19 gives 9 more rows,
    // hence 19, and a bottom of 100 leaves no room, hence 10.
    const Case cases[] = {
        {3, 30, 64, 240, 1000, true, 4},   {7, 30, 64, 240, 1000, true, 7},    {7, 10, 64, 240, 1000, true, 10},
        {7, 30, 64, 240, 1000, false, 10}, {25, 30, 64, 240, 1000, false, 25}, {25, 10, 64, 240, 1000, false, 10},
        {25, 30, 64, 240, 480, false, 19}, {50, 40, 0, 0, 5000, false, 30},    {25, 30, 64, 240, 100, false, 10},
    };
    for (const Case& c : cases) {
        // A count of 7 with 30 rows shows as 7030; cases that differ only in the other values
        // share a number.
        SCOPED_TRACE(c.count * 1000 + c.max_rows);
        EXPECT_EQ(vlm::ui::list_rows_for(c.count, c.max_rows, c.y, c.height, c.bottom, c.shrink), c.rows);
    }
}

std::size_t row_records(const vlm::formats::FmtWindow& window) {
    std::size_t n = 0;
    for (const auto& r : window.records)
        n += r.code == 'b';
    return n;
}

TEST(ListWindow, GrowsShrinksAndWidens) {
    const auto window = vlm::test::list_window_description(1);
    // Six rows fewer take 6 * 19 = 114 from the height, and fifteen more add 285. numbers[1] is a
    // record's y, so the last of four rows stands at 30 + 19 * 3.
    const auto four = vlm::ui::grown_rows(window, 4);
    EXPECT_EQ(row_records(four), 4u);
    EXPECT_EQ(four.height, 240 - 114);
    EXPECT_EQ(four.records.back().numbers[1], 30 + 19 * 3);
    const auto many = vlm::ui::grown_rows(window, 25);
    EXPECT_EQ(row_records(many), 25u);
    EXPECT_EQ(many.height, 240 + 285);
    EXPECT_EQ(many.records.back().numbers[1], 30 + 19 * 9 + 19 * 15);
    // The drive box under the rows follows the last row: inside the shorter window, below the
    // added rows of the taller one; the title above the rows stays.
    for (const auto& [grown, rows] : {std::pair{&four, 4}, std::pair{&many, 25}}) {
        SCOPED_TRACE(rows);
        const std::int32_t last_row_bottom = 30 + 19 * (rows - 1) + 18;
        // With 4 rows the box ends at 100 + 20 = 120, between the last row's bottom at 105 and the
        // height of 126; with 25 rows it ends at 519, between 504 and 525.
        EXPECT_EQ(grown->records[1].numbers[1], 214 + 19 * (rows - 10));
        EXPECT_GT(grown->records[1].numbers[1] + 20, last_row_bottom);
        EXPECT_LE(grown->records[1].numbers[1] + 20, grown->height);
        EXPECT_EQ(grown->records[0].numbers[1], 8);
    }
    const auto wide = vlm::ui::grown_list_window(window, 10, 160);
    EXPECT_EQ(wide.width, 460);
    EXPECT_EQ(wide.records.back().numbers[2], 360);
    EXPECT_EQ(wide.records[1].numbers[2], 50) << "a B record keeps its width";

    vlm::test::LogCapture log;
    // Without a row record there is nothing to repeat or drop, so both calls keep the height and
    // log why.
    const auto bare = vlm::test::fmt_window(7, 100, 50);
    EXPECT_EQ(vlm::ui::grown_rows(bare, 12).height, 50);
    EXPECT_EQ(vlm::ui::grown_rows(bare, 3).height, 50);
    EXPECT_EQ(log.lines_with("list window 7 has no row record to repeat; drawn with its own rows").size(), 1u);
    EXPECT_EQ(log.lines_with("list window 7 has no row record to drop; drawn with its own rows").size(), 1u);
}

TEST(ListWindow, ScrollHitsGoBeforeTheEndEntry) {
    std::vector<vlm::ui::HitEntry> hits{vlm::ui::HitEntry::area(vlm::ui::HitKind::window_rect, 1001, 0, 0, 1, 1, 0),
                                        {}};
    // The arrows go in before the entry of kind 0, which has to stay last. Twelve rows are two
    // more than ten, so the lower arrow moves down by 2 * 19 = 38.
    vlm::ui::add_list_scroll_hits(hits, 12);
    ASSERT_EQ(hits.size(), 4u);
    EXPECT_EQ(hits[1].id, 1100u);
    EXPECT_EQ(hits[2].id, 1101u);
    EXPECT_EQ(hits[2].y0, 194 + 38);
    EXPECT_EQ(hits[2].y1, 194 + 38 + 20);
    EXPECT_EQ(hits[1].flags, 0x2000);
    EXPECT_EQ(hits[3].kind, 0);
}

TEST(ListWindow, ThumbSpan) {
    const Rect track{48, 91, 13, 103};
    // The result is the thumb's y and height. 103 * 10 / 1000 would be 1, so the height is raised
    // to 3; 10 of 20 gives 51, and a list shorter than the page fills the track.
    EXPECT_EQ(vlm::ui::thumb_span(track, 0, 10, 1000), (std::pair{91, 3}));
    EXPECT_EQ(vlm::ui::thumb_span(track, 990, 10, 1000), (std::pair{91 + 100, 3}))
        << "the last page sits at the bottom";
    EXPECT_EQ(vlm::ui::thumb_span(track, 5, 10, 20), (std::pair{91 + 25, 51}));
    EXPECT_EQ(vlm::ui::thumb_span(track, 0, 10, 4), (std::pair{91, 103}));
}

TEST(ListWindow, HoldingBelowTheThumbPagesWithARepeat) {
    vlm::ui::InputRouter router;
    const auto geometry = vlm::ui::list_scroll_geometry(10);
    ScrollColumn column;
    router.pointer = {50, 180};
    router.set_button(false, true);
    std::size_t first = 0;
    std::vector<int> paged_at;
    for (int frame = 0; frame < 30; ++frame) {
        const auto [next, changed] = column.handle(router, {0, 0}, geometry, first, 10, 100);
        // Clearing the press leaves a button that is merely held, so the pages after frame 0 come
        // from the repeat: the first after 20 frames, then one every 4. Four pages of 9 rows make
        // 36, which keeps one of the ten visible rows in view.
        router.left_presses = 0;
        // The comma puts both the note and the move under the if.
        if (changed) paged_at.push_back(frame), first = next;
    }
    EXPECT_EQ(paged_at, (std::vector<int>{0, 20, 24, 28}));
    EXPECT_EQ(first, 36u);
    // The column learns of the release in the next call of handle.
    router.set_button(false, false);
    column.handle(router, {0, 0}, geometry, first, 10, 100);
    EXPECT_EQ(column.mode, ScrollColumn::idle);
}

TEST(ListWindow, DraggingTheThumbMapsItsPlaceToARow) {
    vlm::ui::InputRouter router;
    const auto geometry = vlm::ui::list_scroll_geometry(10);
    ScrollColumn column;
    router.pointer = {50, 92};
    router.set_button(false, true);
    EXPECT_FALSE(column.handle(router, {0, 0}, geometry, 0, 10, 20).second);
    EXPECT_EQ(column.mode, ScrollColumn::dragging);
    router.left_presses = 0;
    // Far below the track, so the row stops at the last full page, 20 - 10 = 10.
    router.pointer = {50, 300};
    EXPECT_EQ(column.handle(router, {0, 0}, geometry, 0, 10, 20), (std::pair<std::size_t, bool>{10, true}));
    EXPECT_EQ(column.handle(router, {0, 0}, geometry, 0, 10, 5).second, false);
    EXPECT_EQ(column.mode, ScrollColumn::idle) << "nothing to scroll";
}

class ListDrawing : public ::testing::Test {
protected:
    ListDrawing() { window = bench.desktop.open_window(1, 100, 50); }
    std::string row_text(std::int32_t x, std::int32_t y, int cells) const {
        std::string out;
        for (int i = 0; i < cells; ++i) {
            const int code = vlm::test::cell_code(bench.fb, x + 8 * i, y, 187);
            // A cell with code 0 becomes '_', so the text keeps one character per cell.
            out += code == 0 ? '_' : static_cast<char>(code);
        }
        return out;
    }

    vlm::test::DesktopBench bench;
    vlm::ui::DrawnWindow window;
};

TEST_F(ListDrawing, FieldsColumnsAndCuts) {
    vlm::test::LogCapture log("ui=debug");
    const std::vector<std::string> entries{"a\tb\tcd\te\tf", "A rather long name here\vXY\vZ", "Tiny\vQ"};
    vlm::ui::draw_list_rows(bench.desktop, window, {100, 50}, entries, 10);
    const std::int32_t left = 100 + 70, top = 50 + 30;
    EXPECT_EQ(bench.fb.at({left, top}), 11) << "row boxes are filled";
    EXPECT_EQ(row_text(left + 9, top + 3, 1), "a");
    EXPECT_EQ(row_text(100 + 104 - 8, top + 3, 1), "b") << "field 1 ends at column 104";
    EXPECT_EQ(row_text(100 + 208 - 16, top + 3, 2), "cd");
    EXPECT_EQ(row_text(100 + 256 - 8, top + 3, 1), "e");
    EXPECT_EQ(log.lines_with("list row 0: field 4 has no place; not drawn").size(), 1u);
    // Right edge 269: "Z" at 269 - 8 - 4, "XY" before it after a blank cell; the first part has
    // (233 - 16 - 8 - 201) / 8 = 1 ... cells of room.
    const std::int32_t right = 100 + 70 + 199, row1 = top + 19 + 3;
    EXPECT_EQ(row_text(right - 12, row1, 1), "Z");
    EXPECT_EQ(row_text(right - 12 - 8 - 16, row1, 2), "XY");
    // (333 - 8 - 201) / 8 gives 15 cells. The two dots take the last two, which leaves 13
    // characters: "A rather long..".
    const std::int32_t room = (right - 12 - 8 - 16 - 8 - (left + 31)) / 8;
    EXPECT_EQ(row_text(left + 31, row1, room),
              std::string("A rather long name here").substr(0, static_cast<std::size_t>(room - 2)) + "..");
    EXPECT_EQ(row_text(left + 31, top + 38 + 3, 4), "Tiny");
}

} // namespace
