/*
 * Checks three things that need no running game: the choice and labelling of display formats, the
 * pointer's way between window and canvas, and the generated preview graphics. The format tests
 * call free functions on plain values. The pointer tests fill a PointerGeometry by hand and ask it
 * for canvas points, first with a plain presentation, then with a zoom, an HD area or a focus view
 * on top. Where a script's pixel goes out to the window, the same presentation data feeds both
 * directions, so the round trip must end on the starting pixel. The last test builds the preview
 * set twice and compares bytes, tables and palette.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include <vlm/app/display_format.hpp>
#include <vlm/app/game_script.hpp>
#include <vlm/app/pointer.hpp>
#include <vlm/app/preview_graphics.hpp>
#include <vlm/render/map_renderer.hpp>

namespace {

using namespace vlm;
using app::DisplayFormat;
using render::Point;
using render::Size;

TEST(DisplayFormats, LabelsAndRatios) {
    EXPECT_EQ(app::display_format_label(DisplayFormat::automatic), "AUTO");
    EXPECT_EQ(app::display_format_key(DisplayFormat::automatic), "auto");
    // Formats 1 to 5 share one text for label and key; automatic differs in case. The value 6 lies
    // past them and falls back to the "AUTO" label and the ratio 0 : 0 instead of failing.
    for (int f = 1; f <= 5; ++f)
        EXPECT_EQ(app::display_format_label(DisplayFormat(f)), app::display_format_key(DisplayFormat(f)));
    EXPECT_EQ(app::display_format_label(DisplayFormat(6)), "AUTO");
    EXPECT_EQ(app::display_format_ratio(DisplayFormat::ratio_21_9), std::pair(21, 9));
    EXPECT_EQ(app::display_format_ratio(DisplayFormat(6)), std::pair(0, 0));
}

TEST(DisplayFormats, SizesBelongToFormatsWithin3AndAHalfPercent) {
    struct Case {
        Size size;
        DisplayFormat format;
        bool matches;
    };
    // The limit applies to the relative difference of the ratios. 3440 / 1440 is 2.389 against 21
    // / 9 = 2.333, about 2.4 percent off, and matches; 1280 / 1024 is 1.25 against 1.333, 6.25
    // percent off, and does not. Automatic takes even 1 x 1, yet a zero or negative side is
    // refused whatever the format. With a width of 2147483647, multiplying by a ratio's term no
    // longer fits 32 bits, and the answer must still be no.
    const Case cases[] = {
        {{1366, 768}, DisplayFormat::ratio_16_9, true},   {{1360, 768}, DisplayFormat::ratio_16_9, true},
        {{2560, 1080}, DisplayFormat::ratio_21_9, true},  {{3440, 1440}, DisplayFormat::ratio_21_9, true},
        {{1600, 1024}, DisplayFormat::ratio_16_10, true}, {{1920, 1080}, DisplayFormat::ratio_16_10, false},
        {{1280, 1024}, DisplayFormat::ratio_4_3, false},  {{1280, 800}, DisplayFormat::ratio_16_9, false},
        {{1, 1}, DisplayFormat::automatic, true},         {{0, 480}, DisplayFormat::automatic, false},
        {{640, -1}, DisplayFormat::ratio_4_3, false},     {{2147483647, 1}, DisplayFormat::ratio_32_9, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(app::mode_matches_format(c.size, c.format), c.matches)
            << c.size.width << "x" << c.size.height << " " << int(c.format);
}

TEST(DisplayFormats, ModesLayoutsAndLabels) {
    // The repeated 1280 x 720 has to come out once, and the results run from the largest size down
    // although the input does not. 1920 x 1200 is 1.6, 10 percent below 16 : 9, so it appears for
    // automatic but not for that format.
    const std::vector<Size> modes = {{1280, 720}, {1920, 1080}, {1280, 720}, {1920, 1200}};
    EXPECT_EQ(app::modes_for_format(modes, DisplayFormat::ratio_16_9), (std::vector<Size>{{1920, 1080}, {1280, 720}}));
    EXPECT_EQ(app::modes_for_format(modes, DisplayFormat::automatic),
              (std::vector<Size>{{1920, 1200}, {1920, 1080}, {1280, 720}}));
    // The lookup wants both sides equal: 1200 rows do not stand in for 1080, and a miss is
    // reported as an empty Size.
    EXPECT_EQ(app::find_display_mode({1920, 1080}, std::vector<Size>{{1920, 1200}}), Size{});
    EXPECT_EQ(app::find_display_mode({1920, 1200}, std::vector<Size>{{1920, 1200}}), (Size{1920, 1200}));

    // The argument is an upper bound that includes itself: 1920 x 1080 is the last of the 12 sizes
    // that fit. A bound with a zero side does not filter, so {5120, 0} yields the same 26 entries
    // as an empty one.
    const auto fitting = app::standard_resolutions({1920, 1080});
    ASSERT_EQ(fitting.size(), 12u);
    EXPECT_EQ(fitting.front(), (Size{640, 480}));
    EXPECT_EQ(fitting.back(), (Size{1920, 1080}));
    EXPECT_EQ(app::standard_resolutions({}).size(), 26u);
    EXPECT_EQ(app::standard_resolutions({5120, 0}).size(), 26u);

    EXPECT_EQ(app::resolution_label({1920, 1080}), "1920 X 1080");
    EXPECT_EQ(app::resolution_label({1920, 0}), "AUTO");

    // Automatic selects native scaling but still carries a 4 : 3 aspect, while a fixed format
    // selects ratio scaling with its own pair. The scale limit is passed through as given, 0
    // included.
    const auto automatic = app::canvas_layout(DisplayFormat::automatic, 3);
    EXPECT_EQ(automatic.mode, render::ScaleMode::native);
    EXPECT_EQ((std::tuple(automatic.aspect_width, automatic.aspect_height, automatic.max_scale)), std::tuple(4, 3, 3));
    const auto wide = app::canvas_layout(DisplayFormat::ratio_21_9, 0);
    EXPECT_EQ(wide.mode, render::ScaleMode::ratio);
    EXPECT_EQ((std::tuple(wide.aspect_width, wide.aspect_height, wide.max_scale)), std::tuple(21, 9, 0));
    EXPECT_EQ(wide.base, (Size{640, 480}));
    EXPECT_EQ(wide.min_canvas, (Size{640, 480}));
}

app::PointerGeometry doubled() {
    app::PointerGeometry g;
    g.presentation.canvas = {640, 480};
    g.presentation.dest = {100, 50, 1280, 960};
    g.presentation.scale = 2;
    return g;
}

TEST(Pointer, MapsWindowPositionsIntoTheCanvas) {
    const app::PointerGeometry g = doubled();
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float x, y;
        Point point;
    };
    // For example 101.9 loses its fraction, leaves 1 after the offset and halves to column 0,
    // while 52 leaves 2 and gives row 1. Positions in the border or beyond the window stick to the
    // nearest canvas edge. NaN ends at 0, and infinities and values such as 3e38 must be bounded
    // before they become integers, because converting an out-of-range float is undefined.
    const Case cases[] = {
        {0, 0, {0, 0}},           {99.5f, 49.9f, {0, 0}}, {101.9f, 52, {0, 1}},  {1379.9f, 1009.9f, {639, 479}},
        {5000, 5000, {639, 479}}, {nan, nan, {0, 0}},     {inf, -inf, {639, 0}}, {3e38f, 3e38f, {639, 479}},
        {-3e38f, 300, {0, 125}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(g.canvas_point(c.x, c.y), c.point) << c.x << "," << c.y;

    app::PointerGeometry flat = g;
    // With no width there is nothing to divide by, so the whole point becomes the origin,
    // including y, which would otherwise be 125.
    flat.presentation.dest.width = 0;
    EXPECT_EQ(flat.canvas_point(700, 300), Point{});
}

TEST(Pointer, FollowsTheZoomAndTheHdArea) {
    app::PointerGeometry g;
    g.presentation.canvas = {640, 480};
    g.presentation.dest = {0, 0, 640, 480};
    // The 50 x 40 canvas part at (100, 100) is drawn doubled at (200, 200), covering 100 x 80.
    // Inside it (299, 279) is 99 and 79 from the corner, halved to 49 and 39, giving (149, 139).
    // Column 300 is the first one past the enlarged picture and maps plainly again.
    g.zoom = render::EnlargePlan{{100, 100, 50, 40}, {200, 200}, {100, 80}, 2};
    EXPECT_EQ(g.canvas_point(200, 200), (Point{100, 100}));
    EXPECT_EQ(g.canvas_point(299, 279), (Point{149, 139}));
    EXPECT_EQ(g.canvas_point(300, 200), (Point{300, 200}));
    EXPECT_EQ(g.canvas_point(10, 10), (Point{10, 10}));

    // A 320 x 200 part of the canvas starting at (40, 30) now fills 1280 x 800, four window pixels
    // to each canvas pixel. Results must stay within columns 40..359 and rows 30..229, even for a
    // pointer outside the window. The last pixel (1279, 799) gives 319 + 40 and 199 + 30.
    g.hd_area = {{40, 30}, 320, 200, {1280, 800}, true};
    g.hd_presentation.game.canvas = {320, 200};
    g.hd_presentation.game.dest = {0, 0, 1280, 800};
    for (const auto& [x, y] : {std::pair{0.f, 0.f}, {200.f, 200.f}, {5000.f, -9.f}, {1279.f, 799.f}}) {
        const Point p = g.canvas_point(x, y);
        EXPECT_TRUE(p.x >= 40 && p.x < 360 && p.y >= 30 && p.y < 230) << x << "," << y;
    }
    EXPECT_EQ(g.canvas_point(1279, 799), (Point{359, 229}));
}

// A part of the canvas shown alone: a script's canvas pixel goes to the window pixel that the
// pointer's way back (the HD presentation's to_game) turns into that very pixel, and pixels outside
// the part are refused.
TEST(Pointer, AScriptsCanvasPixelInAFocusViewComesBackThroughToGame) {
    struct Case {
        const char* what;
        Size window;
        render::FocusView view;
        Point pixel;     ///< a canvas pixel in the view
        Point in_window; ///< where it is shown: the middle of its enlarged block
    };
    // clang-format off
    const Case cases[] = {
        // The news page on a 1280 x 720 canvas, its map area in a 2560 x 1440 window at 3x.
        {"news page, 3x",        {2560, 1440}, {{320, 120, 640, 480}, {640, 480}, true}, {320, 120}, {321, 1}},
        {"its far corner",       {2560, 1440}, {{320, 120, 640, 480}, {640, 480}, true}, {959, 599}, {2238, 1438}},
        {"its middle",           {2560, 1440}, {{320, 120, 640, 480}, {640, 480}, true}, {640, 360}, {1281, 721}},
        // A doubled 320 x 200 video stretched to the 4 : 3 screen it stands for: its rows are 6 / 5 and
        // 12 / 5 window rows high.
        {"video, smooth",        {640, 480},   {{0, 40, 640, 400}, {640, 480}, true},    {10, 41},   {10, 2}},
        {"video, last row",      {1280, 960},  {{0, 40, 640, 400}, {640, 480}, true},    {639, 439}, {1279, 959}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        app::PointerGeometry g;
        g.presentation = {c.window, {0, 0, c.window.width, c.window.height}, 1, false};
        g.hd_area = app::hd_area_of(c.view);
        // In the news page cases the 640 x 480 view grows by 1440 / 480 = 3 to 1920 columns,
        // centred with 320 free on the left. Canvas column 320 is the view's first, so its block
        // covers window columns 320..322 and its middle is 321; the top row's middle is 1.
        g.hd_presentation = render::layout_hd_presentation(c.window, c.view);
        const app::GameScriptHost::Display display{g.presentation, true, g.hd_area, g.hd_presentation};
        app::ScriptPixel shown;
        // An empty string means success; otherwise the text says why the pixel was refused.
        ASSERT_EQ(app::canvas_to_window(display, {c.pixel.x, c.pixel.y}, shown), "");
        EXPECT_EQ(shown, (app::ScriptPixel{c.in_window.x, c.in_window.y}));
        EXPECT_EQ(g.canvas_point(static_cast<float>(shown.x), static_cast<float>(shown.y)), c.pixel);
        // Every pixel of the view's first row and column comes back as itself.
        const render::Rect& a = c.view.area;
        // The point runs diagonally and stays on the last row or column once the shorter side is
        // used up, so one pass meets each column and each row of the view. Rounding that goes
        // wrong at a single step would show here.
        for (std::int32_t i = 0; i < std::max(a.width, a.height); ++i) {
            const Point p{a.x + std::min(i, a.width - 1), a.y + std::min(i, a.height - 1)};
            ASSERT_EQ(app::canvas_to_window(display, {p.x, p.y}, shown), "");
            ASSERT_EQ(g.canvas_point(static_cast<float>(shown.x), static_cast<float>(shown.y)), p) << i;
        }
        for (const Point outside : {Point{a.x - 1, a.y}, Point{a.x, a.y + a.height}, Point{a.x + a.width, a.y}})
            EXPECT_NE(app::canvas_to_window(display, {outside.x, outside.y}, shown).find("is outside the focus view"),
                      std::string::npos);
    }
    // The canvas fitted smoothly to a window 1.5625 times its size: every pixel of a row comes back.
    app::PointerGeometry fitted;
    // Blocks are 1 or 2 window pixels wide at this scale, so a pixel chosen at a block's edge
    // could come back as its neighbour. The display gets empty HD data, leaving the presentation
    // alone to decide.
    fitted.presentation = {{640, 480}, {0, 0, 1000, 750}, 0, true};
    const app::GameScriptHost::Display display{fitted.presentation, false, {}, {}};
    for (std::int32_t x = 0; x < 640; ++x) {
        app::ScriptPixel shown;
        ASSERT_EQ(app::canvas_to_window(display, {x, 300}, shown), "");
        ASSERT_EQ(fitted.canvas_point(static_cast<float>(shown.x), static_cast<float>(shown.y)), (Point{x, 300})) << x;
    }
}

TEST(Pointer, CellKeys) {
    // The key is x + 128 * y: (127, 127) gives 127 + 16256 = 16383.
    EXPECT_EQ(app::script_cell_key(5, 0), 5);
    EXPECT_EQ(app::script_cell_key(0, 1), 128);
    EXPECT_EQ(app::script_cell_key(127, 127), 16383);
}

TEST(PreviewGraphics, IsASetTheRendererTakes) {
    const app::PreviewGraphics set = app::make_preview_graphics();
    EXPECT_NO_THROW(render::MapRenderer(set.graphics, set.tables));
    // The sprites are present but have no rows and no pixels, so the renderer has an entry to look
    // up without anything to draw.
    ASSERT_EQ(set.graphics.sprites.size(), 512u);
    for (const auto& sprite : set.graphics.sprites) {
        EXPECT_EQ(sprite.width, 32u);
        EXPECT_EQ(sprite.height, 0u);
        EXPECT_TRUE(sprite.pixels.empty());
    }
    // Each of the 18 masks is 32 x 32 bytes. The shape spans columns 14..17 in row 0 and the full
    // width in row 7, with 2 on the rim and 1 inside; from row 8 down it is empty. The half-size
    // masks are 16 x 16 and reach full width by row 3.
    const auto& masks = set.graphics.masks;
    ASSERT_EQ(masks.size(), 18u * 1024);
    std::vector<std::uint8_t> row0(32, 0);
    row0[14] = 2, row0[15] = 1, row0[16] = 1, row0[17] = 2;
    EXPECT_EQ(std::vector<std::uint8_t>(masks.begin(), masks.begin() + 32), row0);
    std::vector<std::uint8_t> row7(32, 1);
    row7[0] = row7[31] = 2;
    EXPECT_EQ(std::vector<std::uint8_t>(masks.begin() + 7 * 32, masks.begin() + 8 * 32), row7);
    EXPECT_TRUE(std::all_of(masks.begin() + 8 * 32, masks.begin() + 1024, [](auto b) { return b == 0; }));
    for (std::size_t k = 1; k < 18; ++k) {
        EXPECT_TRUE(std::equal(masks.begin(), masks.begin() + 1024, masks.begin() + k * 1024)) << k;
        EXPECT_TRUE(std::equal(set.graphics.masks_half.begin(), set.graphics.masks_half.begin() + 256,
                               set.graphics.masks_half.begin() + k * 256))
            << k;
    }
    EXPECT_EQ(set.graphics.masks_half[6], 2);
    EXPECT_EQ(set.graphics.masks_half[3 * 16], 2);

    // Slope value n - 40 takes entry n.
    const auto& colours = set.tables.art.slope_colours;
    struct Slope {
        int value, colour;
    };
    // The sign does not matter: both -16 and 16 give 16, both -17 and 17 give 0. Adding 40 before
    // the cast keeps the index from going negative; -40 becomes entry 0.
    for (const Slope s : {Slope{0, 0}, {-16, 16}, {16, 16}, {-17, 0}, {17, 0}, {-40, 6}, {40, 6}})
        EXPECT_EQ(colours[static_cast<std::size_t>(s.value + 40)], s.colour) << s.value;
    EXPECT_EQ(set.tables.build, "de-cd");
    EXPECT_EQ(set.tables.art.words_4556[67], 195);
    // The palette holds three bytes per colour, so colour n starts at n * 3. Colour 195, the
    // number found in word 67 above, has 2.6 times each channel of colour 128.
    EXPECT_EQ((std::array{set.palette[128 * 3], set.palette[128 * 3 + 1], set.palette[128 * 3 + 2]}),
              (std::array<std::uint8_t, 3>{30, 60, 20}));
    EXPECT_EQ((std::array{set.palette[195 * 3], set.palette[195 * 3 + 1], set.palette[195 * 3 + 2]}),
              (std::array<std::uint8_t, 3>{78, 156, 52}));
    EXPECT_EQ(set.palette[200 * 3 + 1], 200);

    // A second call must give equal contents, so nothing in the set may depend on chance or on an
    // earlier call.
    const app::PreviewGraphics again = app::make_preview_graphics();
    EXPECT_EQ(again.tables, set.tables);
    EXPECT_EQ(again.palette, set.palette);
    EXPECT_EQ(again.graphics.masks, set.graphics.masks);
    EXPECT_EQ(again.graphics.sprites, set.graphics.sprites);
}

} // namespace
