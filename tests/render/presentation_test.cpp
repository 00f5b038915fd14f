/*
 * Checks how a window size and display settings become a canvas size, a destination rectangle, an
 * integer scale and a smooth flag, and how points travel between window and canvas through that
 * result. A table of windows covers the scale modes, and separate tests cover unusable or huge
 * settings and the rounding of points. The expected numbers are worked out by hand, so a change to
 * the layout or rounding rules shows up here as a changed literal.
 */
#include <vlm/render/presentation.hpp>

#include <gtest/gtest.h>

using vlm::render::DisplaySettings;
using vlm::render::layout_presentation;
using vlm::render::Point;
using vlm::render::Presentation;
using vlm::render::Rect;
using vlm::render::ScaleMode;
using vlm::render::Size;

namespace {

// Leaves base and min_canvas at their defaults, which is where the 640x480 in the expected values
// comes from. A max_scale of 0 sets no cap: fixed mode reaches scale 4 below with it.
DisplaySettings settings_of(ScaleMode mode, int max_scale = 0, int aspect_width = 4, int aspect_height = 3) {
    DisplaySettings settings;
    settings.mode = mode;
    settings.max_scale = max_scale;
    settings.aspect_width = aspect_width;
    settings.aspect_height = aspect_height;
    return settings;
}

} // namespace

// Native takes a larger scale only while the canvas stays at least 640x480: 1280 / 2 = 640 keeps
// 2, but 1100 / 2 = 550 drops to 1. Fixed takes the smaller whole quotient, so 1920 / 640 = 3 and
// 1080 / 480 = 2 give 2. The picture is centred, and a canvas larger than the window gets a
// negative origin: (600 - 640) / 2 = -20.
TEST(LayoutPresentation, Modes) {
    using enum ScaleMode;
    struct Case {
        const char* name;
        Size window;
        DisplaySettings settings;
        // Fit has no integer scale, so it reports 0 with smooth set. An empty window still gets a
        // usable canvas and scale 1, but an empty dest.
        Presentation expected;
    };
    // clang-format off
    //        name                  window         settings                      canvas        dest                           scale smooth
    const Case cases[] = {
        {"native 1080p",           {1920, 1080}, settings_of(native),           {{960, 540},  {0, 0, 1920, 1080},      2, false}},
        {"native 1000x700",        {1000, 700},  settings_of(native),           {{1000, 700}, {0, 0, 1000, 700},       1, false}},
        {"native keeps 2",         {1280, 1080}, settings_of(native),           {{640, 540},  {0, 0, 1280, 1080},      2, false}},
        {"native drops to 1",      {1100, 1080}, settings_of(native),           {{1100, 1080}, {0, 0, 1100, 1080},     1, false}},
        {"native raised",          {600, 400},   settings_of(native),           {{640, 480},  {-20, -40, 640, 480},    1, false}},
        {"native scale 3",        {1920, 1440}, settings_of(native, 3),        {{640, 480},  {0, 0, 1920, 1440},      3, false}},
        {"native 3 falls to 2",    {1920, 1080}, settings_of(native, 3),        {{960, 540},  {0, 0, 1920, 1080},      2, false}},
        {"ratio 4:3",              {1920, 1080}, settings_of(ratio),            {{720, 540},  {240, 0, 1440, 1080},    2, false}},
        {"ratio width-limited",    {1000, 1080}, settings_of(ratio, 1),         {{1000, 750}, {0, 165, 1000, 750},     1, false}},
        {"ratio 0:3 is native",    {1920, 1080}, settings_of(ratio, 0, 0, 3),   {{960, 540},  {0, 0, 1920, 1080},      2, false}},
        {"fixed 1080p",            {1920, 1080}, settings_of(fixed),            {{640, 480},  {320, 60, 1280, 960},    2, false}},
        {"fixed capped",           {1920, 1080}, settings_of(fixed, 1),         {{640, 480},  {640, 300, 640, 480},    1, false}},
        {"fixed never 0",          {500, 400},   settings_of(fixed),            {{640, 480},  {-70, -40, 640, 480},    1, false}},
        {"fit wide",               {1920, 1080}, settings_of(fit),              {{640, 480},  {240, 0, 1440, 1080},    0, true}},
        {"fit square",             {1000, 1000}, settings_of(fit),              {{640, 480},  {0, 125, 1000, 750},     0, true}},
        {"fixed empty window",     {0, 768},     settings_of(fixed),            {{640, 480},  {0, 0, 0, 0},            1, false}},
        {"native empty window",    {-5, 768},    settings_of(native),           {{640, 480},  {0, 0, 0, 0},            1, false}},
        {"mode 7 grows",           {1920, 1080}, settings_of(ScaleMode{7}),     {{960, 540},  {0, 0, 1920, 1080},      2, false}},
    };
    // clang-format on
    for (const auto& c : cases) {
        // The rows share one assertion, so the name tells which of them failed.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(layout_presentation(c.window, c.settings), c.expected);
    }
}

TEST(LayoutPresentation, EffectiveBaseAndMinimum) {
    DisplaySettings settings = settings_of(ScaleMode::fixed);
    // One unusable dimension discards the whole base; the 200 is not kept.
    settings.base = {0, 200};
    EXPECT_EQ(layout_presentation({1280, 960}, settings).canvas, (Size{640, 480}));
    settings.base = {320, 200};
    EXPECT_EQ(layout_presentation({1280, 960}, settings), (Presentation{{320, 200}, {0, 80, 1280, 800}, 4, false}));

    settings = settings_of(ScaleMode::native);
    // Both dimensions are raised to 1. The lower minimum does not enlarge the scale: a 3x2 window
    // keeps its 3x2 canvas, although halving it would still leave 1x1.
    settings.min_canvas = {0, -3};
    EXPECT_EQ(layout_presentation({0, 0}, settings).canvas, (Size{1, 1}));
    EXPECT_EQ(layout_presentation({3, 2}, settings).canvas, (Size{3, 2}));
}

TEST(LayoutPresentation, HugeValuesSaturate) {
    DisplaySettings settings = settings_of(ScaleMode::native, 2147483647);
    // With a canvas this wide, any scale above 1 would push the destination width past 32 bits.
    settings.min_canvas = {2147483647, 2147483647};
    const auto presentation = layout_presentation({100, 100}, settings);
    EXPECT_EQ(presentation.canvas, (Size{2147483647, 2147483647}));
    EXPECT_EQ(presentation.dest.width, 2147483647);
    EXPECT_EQ(presentation.scale, 1);
}

TEST(Presentation, PointConversions) {
    const auto presentation = layout_presentation({1920, 1080}, settings_of(ScaleMode::fixed)); // dest (320, 60), x2
    // One pixel left of dest is -1 / 2, which must round down to -1; truncation would give 0 and
    // place the point on the canvas. to_canvas does not clamp, so callers can still tell outside
    // from inside.
    EXPECT_EQ(presentation.to_canvas({319, 60}), (Point{-1, 0}));
    EXPECT_EQ(presentation.clamp_to_canvas(presentation.to_canvas({319, 60})), (Point{0, 0}));
    EXPECT_EQ(presentation.to_canvas({321, 63}), (Point{0, 1}));
    EXPECT_EQ(presentation.clamp_to_canvas({700, 500}), (Point{639, 479}));
    EXPECT_EQ(presentation.to_window({10, 5}), (Point{340, 70}));
    for (const auto& p : {Point{0, 0}, Point{639, 479}, Point{123, 77}})
        EXPECT_EQ(presentation.to_canvas(presentation.to_window(p)), p);

    // The factor is 1000 / 640 = 1.5625. If both directions rounded down, x = 7 would go to 10,
    // then 6.4, and come back as 6.
    const auto fit = layout_presentation({1000, 1000}, settings_of(ScaleMode::fit)); // 640 -> 1000: not integer
    for (int x = 0; x < 640; x += 7)
        EXPECT_EQ(fit.to_canvas(fit.to_window({x, x / 2})), (Point{x, x / 2}));

    // A zero-sized canvas and dest leave nothing to divide by and no last pixel to clamp to, so
    // the results fall back to the canvas origin or the corner of dest.
    const Presentation empty{{0, 0}, {5, 6, 0, 0}, 1, false};
    EXPECT_EQ(empty.to_canvas({50, 50}), (Point{0, 0}));
    EXPECT_EQ(empty.to_window({50, 50}), (Point{5, 6}));
    EXPECT_EQ(empty.clamp_to_canvas({-5, 50}), (Point{0, 0}));
}

// reference_frame passes these names to the Python script as its mode argument, so the spelling
// matters beyond display. A value outside the enumerators is named "?", though layout_presentation
// lays it out like native.
TEST(ScaleModeName, NamesEveryModeAndMarksOthers) {
    EXPECT_EQ(vlm::render::scale_mode_name(ScaleMode::native), "native");
    EXPECT_EQ(vlm::render::scale_mode_name(ScaleMode::ratio), "ratio");
    EXPECT_EQ(vlm::render::scale_mode_name(ScaleMode::fixed), "fixed");
    EXPECT_EQ(vlm::render::scale_mode_name(ScaleMode::fit), "fit");
    EXPECT_EQ(vlm::render::scale_mode_name(ScaleMode{7}), "?");
}
