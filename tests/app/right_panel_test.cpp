/*
 * Checks the right panel's hit areas, its stage and scroll stepping, the drawn scroll digits, the
 * split into three views and the satellite overlay. The table tests compare results with fixed
 * numbers, several written as a panel edge plus an offset. The stage and overlay tests carry state
 * from one call to the next, so the order of their calls is part of what they expect. Drawing is
 * judged from framebuffer pixels, either by reading character cells back or by comparing
 * snapshots.
 */
#include <array>
#include <vector>

#include <gtest/gtest.h>

#include <vlm/app/right_panel.hpp>

#include "../ui/title_fixtures.hpp"

namespace {

using namespace vlm;

TEST(RightPanel, HitAreasFollowViewStageAndSwitches) {
    struct Case {
        int view;
        app::RightPanelLayout layout;
        // View 1 has 22 entries with the three switches off and 23 with them on.
        std::size_t entries; ///< without the end entry
        std::uint16_t first_code;
        // Right edge of entries 3 and 4, counted from the layout's first number: 35 at stage 1, 75
        // at stage 2, 138 at stages 3 and 5, and 144 at stage 3 with all three switches on.
        std::int32_t map_right;
        // Left edge of entry 19, counted from the layout's second number: 25, or 26 with all three
        // switches on.
        std::int32_t fast_left;
    };
    // clang-format off
    const Case cases[] = {
        {0, {480, 592, 3, false, false, false}, 23, 147,  480 + 138, 592 + 25},
        {1, {480, 592, 3, false, false, false}, 22, 200,  480 + 138, 592 + 25},
        {1, {480, 592, 3, true,  true,  true},  23, 200,  480 + 144, 592 + 26},
        {2, {100, 212, 3, true,  true,  true},  23, 1939, 100 + 144, 212 + 26},
        {0, {544, 592, 1, true,  false, false}, 23, 147,  544 + 35,  592 + 25},
        {0, {496, 592, 2, false, false, false}, 23, 147,  496 + 75,  592 + 25},
        {0, {480, 592, 5, true,  false, false}, 23, 147,  480 + 138, 592 + 25},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "view " << c.view << " stage " << c.layout.stage);
        const auto hits = app::right_panel_hits(c.view, c.layout);
        // Fatal on a mismatch, because the fixed indices below, up to 19, would read past the end
        // of a shorter list.
        ASSERT_EQ(hits.size(), c.entries + 1);
        EXPECT_EQ(hits.back(), ui::HitEntry{});
        EXPECT_EQ(hits[0].id, c.first_code);
        EXPECT_EQ(hits[3].x1, c.map_right);
        EXPECT_EQ(hits[4].x1, c.map_right);
        EXPECT_EQ(hits[19].x0, c.fast_left);
        for (std::size_t i = 0; i < c.entries; ++i)
            EXPECT_EQ(hits[i].kind, 1) << i;
    }
    const auto main = app::right_panel_hits(0, {480, 592, 3, false, false, false});
    EXPECT_EQ(main[22], ui::HitEntry::area(ui::HitKind::rect, 66, 598, 329, 632, 343, 11));
    EXPECT_EQ(main[20], ui::HitEntry::area(ui::HitKind::rect, 230, 598, 280, 613, 294, 12));
    // The right edge 618 is the 480 + 138 of the table's first row.
    EXPECT_EQ(main[3], ui::HitEntry::area(ui::HitKind::rect, 157, 498, 23, 618, 143, 0));
}

// Mode and second stage live across the whole table, so a row holds only after the rows before it.
// With second stage 2, code 148 swaps modes 1 and 2; once 147 has set the second stage to 1, the
// same code leads from mode 1 to 3. Code 147 goes down one mode and sets the second stage to
// match, 3 to 2 and then 2 to 1, and reports no change at 1.
TEST(RightPanel, StagesAndScrollStepsStep) {
    struct Step {
        std::uint16_t code;
        std::int32_t mode;
        std::int32_t second;
        bool changed;
    };
    // From stage 1 with second stage 2.
    std::int32_t mode = 1;
    std::int32_t second = 2;
    // clang-format off
    const Step steps[] = {
        {148, 2, 2, true}, {148, 1, 2, true}, {149, 2, 2, true}, {147, 1, 1, true}, {148, 3, 1, true},
        {149, 3, 1, false}, {147, 2, 2, true}, {147, 1, 1, true}, {147, 1, 1, false}, {150, 1, 1, false},
    };
    // clang-format on
    for (const auto& s : steps) {
        SCOPED_TRACE(s.code);
        EXPECT_EQ(app::step_satellite_stage(mode, second, s.code), s.changed);
        EXPECT_EQ(mode, s.mode);
        EXPECT_EQ(second, s.second);
    }
    // The step stays within 1 to 99: a change past either end returns false and leaves the value
    // alone.
    struct Scroll {
        std::int32_t from;
        std::int32_t change;
        std::int32_t to;
        bool ok;
    };
    for (const auto& s :
         {Scroll{99, 1, 99, false}, Scroll{1, -1, 1, false}, Scroll{50, 1, 51, true}, Scroll{2, -1, 1, true}}) {
        std::int32_t step = s.from;
        EXPECT_EQ(app::step_scroll_step(step, s.change), s.ok) << s.from;
        EXPECT_EQ(step, s.to) << s.from;
    }
}

TEST(RightPanel, ScrollStepDigits) {
    const formats::BitmapFont font = test::code_font(16);
    struct Case {
        std::int32_t step;
        int tens;
        int ones;
    };
    for (const auto& c : {Case{7, ' ', '7'}, Case{42, '4', '2'}, Case{99, '9', '9'}}) {
        // Filled with colour 5, so that a pixel the drawing did not touch can be told from both
        // font colours.
        render::Framebuffer8 fb({640, 480}, 5);
        ui::Canvas canvas(fb);
        app::draw_scroll_step(canvas, font, 640, c.step);
        // The code font's rows hold the code's bits: colour 0 for set bits, 12 for clear ones.
        EXPECT_EQ(test::cell_code(fb, 640 - 28, 299, 0), c.tens) << c.step;
        EXPECT_EQ(test::cell_code(fb, 640 - 20, 299, 0), c.ones) << c.step;
        EXPECT_EQ(test::cell_code(fb, 640 - 20, 312, 0), c.ones) << c.step; // 14 rows
        // Rows 298 and 313 and the column left of the tens digit must keep the background, which
        // pins the drawn area to rows 299 to 312.
        EXPECT_EQ(fb.at({640 - 20, 313}), 5) << c.step;
        EXPECT_EQ(fb.at({640 - 20, 298}), 5) << c.step;
        EXPECT_EQ(fb.at({640 - 29, 300}), 5) << c.step;
    }
}

TEST(RightPanel, ThreeViewsAndFollowOrigin) {
    // The two gaps of 48 leave 959 pixels here, one short of three views of 320, so there is no
    // split.
    EXPECT_FALSE(app::three_view_split(32, 32 + 96 + 959, 48, 48));
    EXPECT_EQ(app::three_view_split(32, 32 + 96 + 960, 48, 48),
              (app::ThreeViewSplit{32 + 320, 32 + 368, 32 + 688, 32 + 736}));
    // 1400 - 160 - 96 leaves 1144, or 381 for a view: the first ends at 381, the gap of 96 leads
    // to 477, the second ends at 858 and the gap of 160 leads to 1018. The odd pixel falls to the
    // last view.
    EXPECT_EQ(app::three_view_split(0, 1400, 160, 96), (app::ThreeViewSplit{381, 477, 858, 1018}));

    struct Case {
        render::Rect view;
        std::int32_t height;
        std::int32_t zoom;
        render::Point position;
        std::int32_t level;
        // May be negative: position {10, 10} gives {-6, -15}, so the origin is not held at the
        // map's edge.
        render::Point origin;
    };
    // clang-format off
    const Case cases[] = {
        {{32, 16, 608, 400}, 400, 1, {64, 80}, 3,  {54, 49}},
        {{32, 16, 608, 400}, 400, 2, {64, 80}, 3,  {44, 24}},
        {{0, 16, 640, 400},  400, 1, {64, 80}, 19, {54, 49}},
        {{352, 16, 320, 400}, 400, 1, {10, 10}, 0, {-6, -15}},
    };
    // clang-format on
    for (const auto& c : cases)
        EXPECT_EQ(app::follow_origin(c.view, c.height, c.zoom, c.position, c.level), c.origin)
            << c.view.x << " zoom " << c.zoom << " level " << c.level;
}

// Both buffers must have the same size, since `b` is read at every index of `a`.
std::size_t changed_pixels(const render::Framebuffer8& a, const render::Framebuffer8& b) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < a.pixels().size(); ++i)
        n += a.pixels()[i] != b.pixels()[i] ? 1 : 0;
    return n;
}

TEST(RightPanel, OverlayFrameAndMarkerDrawByXor) {
    std::array<std::uint8_t, render::SatelliteMap::table_size> table{};
    table.fill(1);
    const render::SatelliteMap bar(table);
    render::Framebuffer8 fb({640, 480}, 40);
    const render::Framebuffer8 clean = fb;
    app::SatelliteOverlay overlay;
    const render::Rect view{0, 16, 480, 432};
    EXPECT_FALSE(overlay.track_pointer(fb, render::Point{500, 50}, 1, view, &bar)); // not drawn yet
    overlay.shown = true;
    overlay.geometry = render::make_satellite_geometry(3, {480, 16}, false);
    const auto& g = overlay.geometry;

    // The frame: drawn once for two equal calls, moved by one more.
    overlay.track_view(fb, {10, 20}, 0, 1, view);
    const render::Framebuffer8 framed = fb;
    EXPECT_GT(changed_pixels(clean, framed), 0u);
    // A second XOR of the same frame would erase it, so an equal call must draw nothing.
    overlay.track_view(fb, {10, 20}, 0, 1, view);
    EXPECT_EQ(changed_pixels(framed, fb), 0u);
    overlay.track_view(fb, {12, 20}, 0, 1, view);
    EXPECT_GT(changed_pixels(framed, fb), 0u);
    // Going back to the first origin must give the first picture exactly, which fails if the old
    // frame is not fully taken away.
    overlay.track_view(fb, {10, 20}, 0, 1, view);
    EXPECT_EQ(changed_pixels(framed, fb), 0u);

    // The marker: none to take away, then in the map, then in the bar in one call, then gone.
    EXPECT_FALSE(overlay.track_pointer(fb, std::nullopt, 1, view, &bar));
    const render::Point in_map{(g.left + g.right) / 2, (g.top + g.bottom) / 2};
    EXPECT_TRUE(overlay.track_pointer(fb, in_map, 1, view, &bar));
    EXPECT_FALSE(overlay.marker_in_bar);
    EXPECT_FALSE(overlay.track_pointer(fb, in_map, 1, view, &bar));
    const render::Framebuffer8 with_map_marker = fb;
    // One call both removes the marker from the map and draws it in the bar; the loop below finds
    // the map area back to the bare frame.
    EXPECT_TRUE(overlay.track_pointer(fb, render::Point{in_map.x, g.bar_top}, 1, view, &bar));
    EXPECT_TRUE(overlay.marker_in_bar);
    for (std::int32_t y = g.top; y <= g.bottom; ++y)
        for (std::int32_t x = g.left; x <= g.right; ++x)
            ASSERT_EQ(fb.at({x, y}), framed.at({x, y})) << x << "," << y;
    EXPECT_GT(changed_pixels(with_map_marker, fb), 0u);
    overlay.hide_marker(fb);
    // Hiding the marker leaves the frame in place, hence the comparison with `framed` and not with
    // `clean`.
    EXPECT_EQ(changed_pixels(framed, fb), 0u);
    EXPECT_FALSE(overlay.marker_shown);
    // Without a bar table the bar gets no marker.
    EXPECT_FALSE(overlay.track_pointer(fb, render::Point{in_map.x, g.bar_top}, 1, view, nullptr));
}

} // namespace
