/*
 * Checks how a pointer position is resolved against lists of clickable areas, and how the area
 * found is shown as pressed. The first test feeds find_hit() small lists and compares the whole
 * Hit, position and size included. The others draw press looks on a patterned framebuffer and
 * count the pixels that differ from an untouched copy. PressMark joins the two halves: it takes a
 * Hit, draws its look through the canvas and remembers it, so that the look can be taken off again
 * before another is drawn.
 */
#include <vector>

#include <gtest/gtest.h>

#include <vlm/ui/canvas.hpp>
#include <vlm/ui/hit_list.hpp>

namespace {

using vlm::render::Framebuffer8;
using vlm::render::Point;
using vlm::render::Rect;
using vlm::ui::Canvas;
using vlm::ui::Hit;
using vlm::ui::HitEntry;
using vlm::ui::HitKind;
using List = std::vector<HitEntry>;

// Both corners belong to the area, so 10 to 19 gives a hit 10 pixels wide.
HitEntry rect(HitKind kind, std::uint32_t id, int x0, int y0, int x1, int y1, std::uint16_t flags = 0) {
    return HitEntry::area(kind, id, x0, y0, x1, y1, flags);
}

// With the gaps, cells repeat every 12 pixels across and 9 down. In a kind 10 grid of 3 columns,
// pointer (25, 10) falls in column 25 / 12 = 2 and row 10 / 9 = 1, and the id is 256 + 1 * 3 + 2 =
// 261.
HitEntry grid(int kind, int columns, int rows, int grid_x, int grid_y) {
    HitEntry e;
    e.kind = kind;
    e.flags = 7;
    e.columns = columns;
    e.rows = rows;
    e.cell_width = 10;
    e.cell_height = 8;
    e.gap_x = 2;
    e.gap_y = 1;
    e.grid_x = grid_x;
    e.grid_y = grid_y;
    return e;
}

// Changes only the kind, so the rectangle still contains the pointer and the walk can pass it over
// for no other reason.
HitEntry with_kind(HitEntry e, int kind) {
    e.kind = kind;
    return e;
}

TEST(FindHit, WalksTheListsInOrder) {
    const HitEntry a = rect(HitKind::rect, 5, 10, 10, 19, 19, 3);
    struct Case {
        const char* what;
        std::vector<List> lists;
        bool null_first;
        Point pointer;
        Point offset;
        // Id, flags, left, top, width, height and whether anything was hit. A miss equals a
        // default Hit.
        Hit expected;
    };
    // Origin and offset add up: (5, 0) and (5, 10) put a kind 10 grid at (10, 10), while a kind 12
    // grid disregards the offset. In a grid at (0, 0), x = 10 is past the first cell's columns 0
    // to 9 and before the next cell at 12, so it misses. y = 18 is 2 * 9, row 2 of a grid that has
    // rows 0 and 1.
    const Case cases[] = {
        {"kind 1 ignores the offset", {{a}}, false, {12, 12}, {100, 100}, {5, 3, 10, 10, 10, 10, true}},
        {"inclusive far corner", {{a}}, false, {19, 19}, {}, {5, 3, 10, 10, 10, 10, true}},
        {"just outside", {{a}}, false, {20, 19}, {}, {}},
        {"kind 2 adds the offset",
         {{rect(HitKind::window_rect, 6, 0, 0, 4, 4)}},
         false,
         {102, 53},
         {100, 50},
         {6, 0, 100, 50, 5, 5, true}},
        {"a list's end does not stop the next list", {{{}, a}, {a}}, false, {12, 12}, {}, {5, 3, 10, 10, 10, 10, true}},
        {"an end entry ends its own list", {{{}, a}}, false, {12, 12}, {}, {}},
        {"an origin moves the next lists",
         {{HitEntry::origin(100, 0)}, {a}},
         false,
         {112, 12},
         {},
         {5, 3, 110, 10, 10, 10, true}},
        {"null lists are skipped", {{a}}, true, {12, 12}, {}, {5, 3, 10, 10, 10, 10, true}},
        {"negative and middle kinds are skipped",
         {{with_kind(a, -1), with_kind(a, 3), with_kind(a, 8), rect(HitKind::rect, 9, 0, 0, 50, 50)}},
         false,
         {12, 12},
         {},
         {9, 0, 0, 0, 51, 51, true}},
        {"the first hit wins",
         {{a, rect(HitKind::rect, 9, 0, 0, 50, 50)}},
         false,
         {12, 12},
         {},
         {5, 3, 10, 10, 10, 10, true}},
        // Cells are 10 + 2 wide and 8 + 1 high: row 1, column 2 starts at (24, 9).
        {"grid cell id", {{grid(10, 3, 2, 0, 0)}}, false, {25, 10}, {}, {261, 7, 24, 9, 10, 8, true}},
        {"grid relative to origin and offset",
         {{HitEntry::origin(5, 0), grid(10, 3, 2, 0, 0)}},
         false,
         {10, 10},
         {5, 10},
         {256, 7, 10, 10, 10, 8, true}},
        {"absolute grid edges", {{grid(12, 3, 2, 1040, 1000)}}, false, {40, 0}, {50, 50}, {258, 7, 40, 0, 10, 8, true}},
        {"on the gap between cells", {{grid(10, 3, 2, 0, 0)}}, false, {10, 0}, {}, {}},
        {"below the last row", {{grid(10, 3, 2, 0, 0)}}, false, {0, 18}, {}, {}},
        {"left of the grid", {{grid(10, 3, 2, 5, 0)}}, false, {4, 0}, {}, {}},
        {"a grid without columns", {{grid(10, 0, 2, 0, 0)}}, false, {0, 0}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<const List*> lists;
        if (c.null_first) lists.push_back(nullptr);
        // Has to be a reference: the addresses kept here must still point into the case when
        // find_hit() runs.
        for (const List& l : c.lists)
            lists.push_back(&l);
        EXPECT_EQ(vlm::ui::find_hit(lists, c.pointer, c.offset), c.expected);
    }
}

/// A framebuffer whose pixel (x, y) holds x + 16 y, with some 11s and 183s.
Framebuffer8 patterned() {
    Framebuffer8 fb({16, 8});
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
            fb.set({x, y}, static_cast<std::uint8_t>(x + 16 * y));
    // These lie inside the 8 x 4 area pressed below. The 11 that the formula puts at (11, 0) lies
    // outside it, so a swap changes two pixels.
    fb.set({1, 1}, 11);
    fb.set({2, 1}, 11);
    fb.set({3, 1}, 183);
    return fb;
}

// Runs over the pixels of the first buffer, so the second must be at least as large.
int changed(const Framebuffer8& a, const Framebuffer8& b) {
    int n = 0;
    for (std::size_t i = 0; i < a.pixels().size(); ++i)
        n += a.pixels()[i] != b.pixels()[i];
    return n;
}

TEST(PressEffect, Styles) {
    const Framebuffer8 before = patterned();
    {
        // The swap leaves nothing to swap the second time; undo turns every 183 back, also one
        // that was there before the press.
        Framebuffer8 fb = before;
        Canvas canvas(fb);
        canvas.set_clip({0, 0, 0, 0}); // the look ignores the clip
        canvas.press_effect({0, 0, 8, 4}, 0x2000, false, {});
        EXPECT_EQ(fb.at({1, 1}), 183);
        EXPECT_EQ(changed(before, fb), 2);
        const Framebuffer8 once = fb;
        canvas.press_effect({0, 0, 8, 4}, 0x2000, false, {});
        EXPECT_EQ(changed(once, fb), 0);
        canvas.press_effect({0, 0, 8, 4}, 0x2000, true, {});
        EXPECT_EQ(fb.at({1, 1}), 11);
        EXPECT_EQ(fb.at({3, 1}), 11);
        EXPECT_EQ(changed(before, fb), 1);
    }
    struct Case {
        const char* what;
        Rect area;
        std::uint16_t flags;
        std::vector<Rect> exclusions;
        int changed;
    };
    // An outline of 5 x 4 has 2 * 5 + 2 * 4 - 4 = 14 pixels. Corners must be touched once, because
    // a second pass would undo them. Of the 5 x 5 outline at (14, 6), only (14, 6), (15, 6) and
    // (14, 7) are inside the 16 x 8 buffer. The excluded 2 x 2 block leaves 16 - 4 = 12 inverted
    // pixels.
    const Case cases[] = {
        {"outline of 1 x 1", {4, 4, 1, 1}, 0x10FF, {}, 1},
        {"outline of 2 x 2", {4, 4, 2, 2}, 0x10FF, {}, 4},
        {"outline of 5 x 4", {4, 2, 5, 4}, 0x10FF, {}, 14},
        {"outline partly outside", {14, 6, 5, 5}, 0x10FF, {}, 3},
        {"invert with an exclusion", {0, 0, 4, 4}, 0x0000, {{1, 1, 2, 2}}, 12},
        {"style 3 inverts", {0, 0, 4, 4}, 0x3000, {}, 16},
        {"invert outside the buffer", {-10, -10, 5, 5}, 0x0000, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Framebuffer8 fb = before;
        Canvas canvas(fb);
        canvas.press_effect(c.area, c.flags, false, c.exclusions);
        EXPECT_EQ(changed(before, fb), c.changed);
        // Outline and inversion are their own undo.
        canvas.press_effect(c.area, c.flags, true, c.exclusions);
        EXPECT_EQ(changed(before, fb), 0);
    }
}

TEST(PressMark, FollowsThePointer) {
    const Framebuffer8 before = patterned();
    Framebuffer8 fb = before;
    Canvas canvas(fb);
    vlm::ui::PressMark mark;
    // With no look shown, take() reports false and draws nothing.
    EXPECT_FALSE(mark.take(canvas));
    EXPECT_EQ(changed(before, fb), 0);

    // A 4 x 4 outline has 12 pixels. The two areas do not overlap, so a count of 12 after moving
    // to the second also means that the first was taken off.
    const Hit first{1, 0x1000 | 0xFF, 0, 0, 4, 4, true};
    const Hit second{2, 0x1000 | 0xFF, 8, 0, 4, 4, true};
    mark.update(canvas, first, true);
    const Framebuffer8 pressed = fb;
    EXPECT_EQ(changed(before, fb), 12);
    // The same look again changes nothing (a second outline would take it off).
    mark.update(canvas, first, true);
    EXPECT_EQ(changed(pressed, fb), 0);
    mark.update(canvas, second, true);
    EXPECT_EQ(mark.area, (Rect{8, 0, 4, 4}));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(fb.at({x, y}), before.at({x, y}));
    EXPECT_EQ(changed(before, fb), 12);
    mark.update(canvas, second, false);
    EXPECT_FALSE(mark.shown);
    EXPECT_EQ(changed(before, fb), 0);
    // No flags: no look.
    mark.update(canvas, {3, 0, 0, 0, 4, 4, true}, true);
    EXPECT_FALSE(mark.shown);

    // The area is set by hand while no look is shown. Unlike update(), show() does draw for flags
    // 0: an inversion of all 4 pixels.
    mark.area = {0, 0, 2, 2};
    mark.flags = 0;
    mark.show(canvas, true);
    // Must do nothing, since inverting twice would bring the old pixels back and leave a count of
    // 0.
    mark.show(canvas, true);
    EXPECT_EQ(changed(before, fb), 4);
    EXPECT_TRUE(mark.take(canvas));
    EXPECT_EQ(changed(before, fb), 0);
}

} // namespace
