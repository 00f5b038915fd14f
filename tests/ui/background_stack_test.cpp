/*
 * Checks how a BackgroundStack keeps what lies under a rectangle, the pixels and, with a
 * LayerPlane attached, the owner tags, and puts it back later. Typically a test saves through a
 * Canvas, draws over the framebuffer or marks the plane, restores by id and compares with values
 * known beforehand. The slots are a fixed pool: a save takes the lowest free one, and a restore or
 * discard frees it. Slot order and age can therefore differ, and the tests pin down which of the
 * two an operation follows.
 */
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include <log_capture.hpp>
#include <title_fixtures.hpp>
#include <vlm/ui/background_stack.hpp>
#include <vlm/ui/canvas.hpp>
#include <vlm/ui/layer_plane.hpp>

namespace {

using vlm::render::Framebuffer8;
using vlm::render::Rect;
using vlm::ui::BackgroundStack;
using vlm::ui::Canvas;

// The values wrap at 256, so a pixel's number is not unique over the whole picture: (0, 28) holds
// 1120 mod 256 = 96. The top row holds 0 to 39, so there a saved pixel tells the column it came
// from.
Framebuffer8 numbered() {
    Framebuffer8 fb({40, 30});
    for (std::int32_t y = 0; y < 30; ++y)
        for (std::int32_t x = 0; x < 40; ++x)
            fb.set({x, y}, static_cast<std::uint8_t>(x + 40 * y));
    return fb;
}

TEST(BackgroundStack, TwentySlotsAndAFreedOneIsReused) {
    vlm::test::LogCapture log;
    Framebuffer8 fb = numbered();
    Canvas canvas(fb);
    BackgroundStack stack;
    for (std::int32_t id = 0; id < 20; ++id)
        EXPECT_TRUE(stack.save(canvas, id, id, 0, 2, 2));
    // A full stack refuses the new save and logs it; no older background is pushed out, as the
    // restore of id 7 below still succeeds.
    EXPECT_FALSE(stack.save(canvas, 99, 0, 0, 2, 2));
    EXPECT_EQ(log.lines_with("background save failed: id=99 rect=0,0 2x2 slots_used=20").size(), 1u);
    EXPECT_TRUE(stack.restore(canvas, 7, 7, 0));
    EXPECT_TRUE(stack.save(canvas, 99, 0, 0, 2, 2));
    // Restoring id 7 left slot 7 as the only free one, so id 99 has to land there.
    EXPECT_TRUE(stack.slots[7].used);
    EXPECT_EQ(stack.slots[7].id, 99);
    // A rectangle without area is refused before a slot is taken; a fresh stack keeps the count
    // free of the saves above.
    for (const auto& [w, h] : {std::pair{0, 3}, std::pair{3, -1}}) {
        BackgroundStack fresh;
        EXPECT_FALSE(fresh.save(canvas, 1, 0, 0, w, h));
        EXPECT_EQ(fresh.slots_used(), 0u);
    }
}

TEST(BackgroundStack, SameIdActsOnTheLowerSlotFirst) {
    // The three saves under id 5 hold the pixels 0, 2 and 3 in slots 0, 2 and 1. Restoring by id
    // therefore writes 0, 3, 2: slot order, neither oldest first nor newest first. Each restore
    // consumes its slot, so the fourth finds nothing and is logged.
    Framebuffer8 fb = numbered();
    Canvas canvas(fb);
    BackgroundStack stack;
    ASSERT_TRUE(stack.save(canvas, 5, 0, 0, 1, 1));
    ASSERT_TRUE(stack.save(canvas, 9, 1, 0, 1, 1));
    ASSERT_TRUE(stack.save(canvas, 5, 2, 0, 1, 1));
    stack.discard(9);
    ASSERT_TRUE(stack.save(canvas, 5, 3, 0, 1, 1)); // newest, in slot 1
    EXPECT_TRUE(stack.restore(canvas, 5, 10, 10));
    EXPECT_EQ(fb.at({10, 10}), 0) << "slot 0, saved at (0, 0)";
    EXPECT_TRUE(stack.restore(canvas, 5, 10, 10));
    EXPECT_EQ(fb.at({10, 10}), 3) << "slot 1, the newest";
    EXPECT_TRUE(stack.restore(canvas, 5, 10, 10));
    EXPECT_EQ(fb.at({10, 10}), 2);
    vlm::test::LogCapture log;
    EXPECT_FALSE(stack.restore(canvas, 5, 10, 10));
    EXPECT_EQ(log.lines_with("background restore: no slot with id=5 (position 10,10)").size(), 1u);
    EXPECT_FALSE(stack.contains(5));
}

TEST(BackgroundStack, KeepsTheWholeRectangleAndWritesBackOnlyInside) {
    Framebuffer8 fb = numbered();
    const Framebuffer8 before = fb;
    Canvas canvas(fb);
    BackgroundStack stack;
    ASSERT_TRUE(stack.save(canvas, 1, -2, 28, 4, 4));
    // Only columns 0 and 1 of rows 28 and 29 lie inside the framebuffer, yet all 4 x 4 pixels are
    // stored. That keeps the index simple: pixels[2] is the third column of the first row, x = -2
    // + 2 = 0.
    EXPECT_EQ(stack.slots[0].pixels.size(), 16u);
    EXPECT_EQ(stack.slots[0].pixels[0], 0) << "outside pixels are saved as 0";
    EXPECT_EQ(stack.slots[0].pixels[2], before.at({0, 28}));
    fb.fill({0, 0, 40, 30}, 7);
    ASSERT_TRUE(stack.restore(canvas, 1, -2, 28));
    EXPECT_EQ(fb.at({0, 28}), before.at({0, 28}));
    EXPECT_EQ(fb.at({1, 29}), before.at({1, 29}));
    EXPECT_EQ(fb.at({2, 28}), 7);
    ASSERT_TRUE(stack.save(canvas, 2, 0, 0, 2, 1));
    ASSERT_TRUE(stack.restore(canvas, 2, 20, 5));
    EXPECT_EQ(fb.at({20, 5}), 7);
    EXPECT_EQ(fb.at({21, 5}), 7);
}

TEST(BackgroundStack, TagsComeBackWithThePixels) {
    Framebuffer8 fb = numbered();
    Canvas canvas(fb);
    vlm::ui::LayerPlane plane;
    plane.reset({40, 30});
    plane.mark({0, 0, 40, 30}, 3);
    BackgroundStack stack;
    ASSERT_TRUE(stack.save(canvas, 1, 5, 5, 4, 4)); // no plane yet: no tags
    canvas.plane = &plane;
    // Row 11 of the third rectangle now reads 3 4 4 3 3, so its tags cannot be kept as one value
    // for the row.
    plane.mark({21, 11, 2, 1}, 4);
    ASSERT_TRUE(stack.save(canvas, 2, -1, 0, 3, 2));
    ASSERT_TRUE(stack.save(canvas, 3, 20, 10, 5, 3));
    plane.mark({0, 0, 40, 30}, 9);
    // Empties the dirty area, so that the check at the end sees only what the restores reported.
    plane.take_dirty();
    ASSERT_TRUE(stack.restore(canvas, 2, -1, 0));
    EXPECT_EQ(plane.tag_at({0, 0}), 3);
    EXPECT_EQ(plane.tag_at({1, 1}), 3);
    EXPECT_EQ(plane.tag_at({2, 0}), 9);
    ASSERT_TRUE(stack.restore(canvas, 3, 20, 10));
    for (std::int32_t x = 20; x < 25; ++x) {
        EXPECT_EQ(plane.tag_at({x, 10}), 3);
        EXPECT_EQ(plane.tag_at({x, 11}), x == 21 || x == 22 ? 4 : 3) << "a row of two owners comes back whole";
    }
    ASSERT_TRUE(stack.restore(canvas, 1, 5, 5));
    EXPECT_EQ(plane.tag_at({5, 5}), 0) << "a background saved without a plane clears the tags";
    EXPECT_EQ(plane.tag_at({8, 8}), 0);
    EXPECT_EQ(plane.tag_at({9, 9}), 9);
    // The union of the three restored rectangles: x from -1 to 20 + 5 = 25 and y from 0 to 10 + 3
    // = 13. The left edge stays at -1, so the reported area is not cut to the plane.
    const Rect dirty = plane.take_dirty();
    EXPECT_EQ(dirty, (Rect{-1, 0, 26, 13}));
}

TEST(BackgroundStack, TagsComeBackExactlyOverRowsOfEveryKind) {
    // Rows of one owner, of several and of written-through tags, under rectangles that cover whole
    // rows, part of them or reach outside: restoring after drawing over brings back every tag.
    std::mt19937 random(32);
    const auto pick = [&](std::int32_t from, std::int32_t to) {
        return std::uniform_int_distribution<std::int32_t>(from, to)(random);
    };
    Framebuffer8 fb = numbered();
    Canvas canvas(fb);
    vlm::ui::LayerPlane plane;
    plane.reset({40, 30});
    canvas.plane = &plane;
    BackgroundStack stack;
    const auto tags_of = [&] {
        std::vector<std::uint16_t> all;
        for (std::int32_t y = 0; y < 30; ++y)
            for (std::int32_t x = 0; x < 40; ++x)
                all.push_back(plane.tag_at({x, y}));
        return all;
    };
    const auto scribble = [&] {
        for (int i = pick(1, 4); i > 0; --i) {
            const auto tag = static_cast<std::uint16_t>(pick(0, 3));
            // One step in three marks a rectangle, which may hang over the edges. The others write
            // a tag straight through the span that row() hands out, which reaches the plane
            // without going through mark().
            if (pick(0, 2) == 0)
                plane.mark({pick(-5, 39), pick(-5, 29), pick(1, 50), pick(1, 10)}, tag);
            else if (const auto row = plane.row(pick(0, 39), pick(0, 29)); !row.empty())
                row.front() = tag;
        }
    };
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        scribble();
        const bool whole = pick(0, 1) == 0;
        const std::int32_t x = whole ? pick(-3, 0) : pick(-10, 39);
        // Whole-row rectangles end at column 40 or beyond: with x = -2 and 1 extra the width is
        // 43, which spans columns -2 to 40.
        const std::int32_t width = whole ? 40 - x + pick(0, 3) : pick(1, 20);
        const std::int32_t y = pick(-5, 29), height = pick(1, 12);
        const auto before = tags_of();
        ASSERT_TRUE(stack.save(canvas, 1, x, y, width, height));
        scribble();
        const auto drawn = tags_of();
        ASSERT_TRUE(stack.restore(canvas, 1, x, y));
        const auto after = tags_of();
        for (std::int32_t py = 0; py < 30; ++py)
            for (std::int32_t px = 0; px < 40; ++px) {
                const bool inside = px >= x && px < x + width && py >= y && py < y + height;
                const auto i = static_cast<std::size_t>(40 * py + px);
                // Inside the rectangle the tags from before the save must return; outside, the
                // second scribble must survive, so a restore that wrote too much fails as well.
                ASSERT_EQ(after[i], inside ? before[i] : drawn[i]) << px << "," << py;
            }
    }
}

TEST(BackgroundStack, CoveredSinceAndRestoreAllNewestFirst) {
    Framebuffer8 fb({300, 100}, 1);
    const Framebuffer8 before = fb;
    Canvas canvas(fb);
    BackgroundStack stack;
    EXPECT_EQ(stack.covered_since(stack.next_serial()), Rect{});
    const auto serial = stack.next_serial();
    ASSERT_TRUE(stack.save(canvas, 1, 10, 20, 100, 50));
    fb.fill({10, 20, 100, 50}, 2);
    ASSERT_TRUE(stack.save(canvas, 2, 200, 5, 10, 10));
    fb.fill({200, 5, 10, 10}, 3);
    ASSERT_TRUE(stack.save(canvas, 3, 50, 30, 100, 20));
    fb.fill({50, 30, 100, 20}, 4);
    stack.discard(3);
    // Windows 1 and 2 reach from x 10 to 210 and from y 5 to 70, which makes 200 x 65.
    EXPECT_EQ(stack.covered_since(serial), (Rect{10, 5, 200, 65}));
    ASSERT_TRUE(stack.save(canvas, 4, 40, 25, 100, 20));
    fb.fill({40, 25, 100, 20}, 5);
    // The order matters where windows overlap. At (45, 28) window 4 saved window 1's colour 2;
    // undoing 4 and then 1 ends at 1, while the reverse order would leave 2 behind.
    stack.restore_all(canvas);
    EXPECT_EQ(fb.at({120, 35}), 4) << "the discarded window stays where nothing older covers it";
    // Paints over what the discarded window 3 left behind, the one area that restore_all has no
    // background for.
    fb.fill({50, 30, 100, 20}, 1);
    EXPECT_TRUE(vlm::test::same_pixels(fb, before));
    EXPECT_EQ(stack.slots_used(), 0u);
}

} // namespace
