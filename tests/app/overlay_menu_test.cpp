/*
 * Draws button highlights and the overlay menu on a test canvas and compares single pixels, and
 * checks the search for the nearest stop on small tables built in place. The menu runs in a
 * context that answers its questions from plain fields and records each overlay it is told to set.
 * A test changes those fields before opening the menu, sends a key or a click, and then reads the
 * record. Snapshots of the canvas show that whatever was drawn is gone again or never drawn at
 * all.
 */
#include <array>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include <vlm/app/choice_highlight.hpp>
#include <vlm/app/overlay_helpers.hpp>
#include <vlm/render/overlay_tint.hpp>
#include <vlm/render/palette_match.hpp>
#include <vlm/sim/transport/network.hpp>

#include "log_capture.hpp"
#include "window_fixtures.hpp"

namespace {

using namespace vlm;
using render::OverlayKind;

// The choice is an index among the buttons that count, not among the records. With the record of
// width 0 left out, 'B' is 0, 'b' is 1 and 'A' is 2. Records of type '4' are labels: the one at
// 152 falls within the button's columns 150 to 189, the one at 300 does not.
TEST(ChoiceHighlight, FillsTheChosenButtonAndItsLabels) {
    test::DesktopBench bench;
    auto& canvas = bench.desktop.canvas;
    const std::vector<formats::FmtRecord> records{
        test::fmt_record('B', {0, 0, 40, 20}, "A"),   test::fmt_record('b', {50, 0, 40, 20}, "B"),
        test::fmt_record('C', {100, 0, 0, 20}, "NO"), test::fmt_record('A', {150, 0, 40, 20}),
        test::fmt_record('4', {152, 2}, "X"),         test::fmt_record('4', {300, 2}, "Y"),
    };
    const render::Framebuffer8 before = bench.fb;
    // The button of width 0 does not count: 2 picks the 'A' record.
    app::choice_highlight(canvas, bench.desktop.resources.fonts, records, {10, 100}, 2);
    // With the origin (10, 100) the chosen button covers columns 160 to 199 and rows 100 to 119.
    // The pixel tested is near its lower right corner, clear of the label that starts at column
    // 162.
    EXPECT_EQ(bench.fb.at({160 + 30, 100 + 15}), app::chosen_fill);
    EXPECT_EQ(bench.fb.at({10 + 5, 105}), before.at({15, 105}));
    // The label inside the button is drawn in the text colour; the one outside stays.
    bool label_drawn = false;
    for (std::int32_t y = 102; y < 118; ++y)
        for (std::int32_t x = 162; x < 170; ++x)
            label_drawn |= bench.fb.at({x, y}) == app::chosen_text;
    EXPECT_TRUE(label_drawn);
    for (std::int32_t y = 102; y < 118; ++y)
        for (std::int32_t x = 310; x < 318; ++x)
            EXPECT_EQ(bench.fb.at({x, y}), before.at({x, y}));

    // A 'b' button's text starts one pixel right of its edge; an 'A'..'C' button centres it.
    bench.fb = before;
    app::choice_highlight(canvas, bench.desktop.resources.fonts, records, {0, 200}, 1);
    // Scans column by column and returns the leftmost one holding the text colour, or -1 if no
    // text was drawn, which fails the lower bounds below.
    const auto first_text_column = [&](std::int32_t x0, std::int32_t x1) {
        for (std::int32_t x = x0; x < x1; ++x)
            for (std::int32_t y = 200; y < 220; ++y)
                if (bench.fb.at({x, y}) == app::chosen_text) return x;
        return -1;
    };
    EXPECT_GE(first_text_column(50, 90), 51);
    EXPECT_LE(first_text_column(50, 90), 58);
    bench.fb = before;
    app::choice_highlight(canvas, bench.desktop.resources.fonts, records, {0, 200}, 0);
    EXPECT_GE(first_text_column(0, 40), 15);

    bench.fb = before;
    // Just three buttons count, so index 9 matches none and nothing may change. Without fonts
    // nothing is drawn either, not even the fill.
    app::choice_highlight(canvas, bench.desktop.resources.fonts, records, {0, 200}, 9);
    EXPECT_TRUE(test::same_pixels(bench.fb, before));
    app::choice_highlight(canvas, ui::FmtFonts{}, records, {0, 200}, 0);
    EXPECT_TRUE(test::same_pixels(bench.fb, before));
}

TEST(OverlayHelpers, FindsTheNearestStop) {
    using sim::transport::RecordTable;
    struct Place {
        int x, y;
    };
    // Bytes 0 and 1 of a record hold the column and row. A record at (0, 0) counts as unused, so a
    // real stop can't be tested there.
    const auto table = [](std::vector<Place> places) {
        RecordTable t(8, 4);
        for (std::size_t i = 0; i < places.size(); ++i) {
            t.set_byte(i, 0, static_cast<std::uint8_t>(places[i].x));
            t.set_byte(i, 1, static_cast<std::uint8_t>(places[i].y));
        }
        return t;
    };
    struct Case {
        const char* what;
        std::vector<Place> bus, stations;
        std::optional<app::StationRef> found;
    };
    // All cases search from cell (40, 40). The result is the index in its own table, with unused
    // records counted: the station at (42, 40) is number 1 because the empty record before it is
    // number 0. It ties with (38, 40) at two cells, and the lower index wins.
    const Case cases[] = {
        {"a stop one cell away wins over a station on the cell",
         {{41, 40}},
         {{40, 40}},
         app::StationRef{app::StationRef::bus_stop, 0}},
        {"two stations two cells away: the lower row",
         {{44, 44}},
         {{0, 0}, {42, 40}, {38, 40}},
         app::StationRef{app::StationRef::station, 1}},
        {"the nearer station", {}, {{44, 40}, {41, 41}}, app::StationRef{app::StationRef::station, 1}},
        {"five cells away is too far", {}, {{45, 40}}, std::nullopt},
        {"unused records are skipped", {{0, 0}, {0, 0}, {40, 41}}, {}, app::StationRef{app::StationRef::bus_stop, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(app::nearest_station(table(c.bus), table(c.stations), 40, 40), c.found);
    }
    EXPECT_EQ(app::narrow_text_width("AB C"), 21);
    EXPECT_EQ(app::narrow_text_width(""), 0);
    EXPECT_EQ(app::narrow_text_width("\x66"), 6);
}

// A game that runs, as far as the menu asks: it only tests for one.
struct MenuContext : test::RecordingContext {
    std::array<std::uint8_t, 768> palette{};
    OverlayKind shown = OverlayKind::land_value;
    std::vector<OverlayKind> set;
    std::int32_t right_edge = 592;
    bool running = true;
    app::GameSession* session() override { return running ? reinterpret_cast<app::GameSession*>(&palette) : nullptr; }
    const std::uint8_t* current_palette() override { return palette.data(); }
    render::OverlayKind overlay_kind() override { return shown; }
    void set_overlay(render::OverlayKind kind) override { set.push_back(kind); }
    int view_right_edge(int) override { return right_edge; }
    // Entry i becomes (i, 2i, 3i), each cut to a byte: entry 100 is (100, 200, 44), since 300 -
    // 256 = 44. The first component alone keeps all 256 entries different.
    MenuContext() {
        for (int i = 0; i < 256; ++i)
            for (int c = 0; c < 3; ++c)
                palette[static_cast<std::size_t>(3 * i + c)] = static_cast<std::uint8_t>(i * (c + 1));
    }
};

TEST(OverlayMenu, PicksTheOverlayOfTheActiveView) {
    struct Case {
        std::optional<char> escape_or_pick; ///< a row 0..5, or 'e' for Escape
        std::vector<OverlayKind> set;
    };
    // Row 1 is the overlay already shown, so picking it closes the menu without setting anything.
    // Row 0 switches the overlay off.
    const Case cases[] = {
        {'e', {}},
        {1, {}},
        {3, {OverlayKind::passenger_demand}},
        {0, {OverlayKind::none}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int{*c.escape_or_pick});
        MenuContext ctx;
        const render::Framebuffer8 before = ctx.bench.fb;
        ASSERT_TRUE(ctx.open("overlay_menu"));
        // The reference belongs to the open menu, so its origin is read here, before Escape or the
        // click closes it.
        const auto& menu = *ctx.manager.top_modal();
        EXPECT_EQ(menu.origin, (render::Point{346, 282}));
        // The legend swatches of land value, step 1, sit left of the row texts.
        const render::Rgb colour = render::overlay_colour(OverlayKind::land_value, 1);
        EXPECT_EQ(ctx.bench.fb.at({346 + 6, 282 + 18 + 8}),
                  render::nearest_palette_index(ctx.palette, colour.r, colour.g, colour.b));
        // The row of the shown kind is marked as chosen.
        EXPECT_EQ(ctx.bench.fb.at({346 + 40 + 150, 282 + 18 + 6 + 1}), app::chosen_fill);
        if (*c.escape_or_pick == 'e') {
            ctx.key(ui::KeyKind::escape);
        } else {
            ui::Desktop& desktop = ctx.bench.desktop;
            // Rows are 18 pixels high from the menu's top at 282, so row 3 is clicked at 282 + 54
            // + 10 = 346. Press and release are both queued before the single update that handles
            // them.
            desktop.input.move_to({346 + 40 + 100, 282 + 18 * *c.escape_or_pick + 10});
            desktop.input.set_button(false, true);
            desktop.input.set_button(false, false);
            ctx.manager.update(ctx);
        }
        EXPECT_TRUE(ctx.manager.stack().empty());
        EXPECT_EQ(ctx.set, c.set);
        EXPECT_TRUE(test::same_pixels(ctx.bench.fb, before));
    }

    MenuContext left;
    // With the edge at 592 the menu starts at 346, which is 246 columns to its left. The same
    // distance from 200 would give -46, so the menu is held at column 0.
    left.right_edge = 200;
    ASSERT_TRUE(left.open("overlay_menu"));
    EXPECT_EQ(left.manager.top_modal()->origin.x, 0);

    MenuContext idle;
    // Without a running game there is no session, and the menu refuses to open.
    idle.running = false;
    EXPECT_FALSE(idle.open("overlay_menu"));
}

} // namespace
