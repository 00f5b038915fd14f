/*
 * Tests the step from the game's picture to the window: choosing canvas sizes and the destination
 * rectangle, turning window points back into game points, resampling an image to another scale,
 * and placing the mouse pointer and overlays. The functions are called directly, with no window.
 * Image tests give pixels distinct values and work out by hand which source pixel must show up
 * where.
 */
#include <vlm/render/hd_presentation.hpp>

#include <gtest/gtest.h>

#include "fixtures.hpp"

using namespace vlm::render;
using vlm::render::test::red_at;

namespace {

FocusView view_of(Rect area, Size aspect) {
    return {area, aspect, true};
}

} // namespace

TEST(LayoutHdPresentation, Cases) {
    struct Case {
        const char* name;
        Size window;
        FocusView view;
        // The destination is the largest centred rectangle of the wanted aspect. In 1920 x 1080 at
        // 4:3 the height limits it: 1080 * 4 / 3 = 1440 wide, with (1920 - 1440) / 2 = 240 left at
        // each side. 1080 / 480 = 2.25 gives an HD scale of 2, and the remaining stretch is
        // smoothed. A window smaller than the picture still gets scale 1, and an unusable aspect
        // or area gives an empty destination.
        HdPresentation expected;
    };
    // clang-format off
    //        name            window        view                                       hd: canvas  dest                   scale smooth   game: canvas  dest                scale smooth   t
    const Case cases[] = {
        {"1080p 4:3",     {1920, 1080}, view_of({0, 0, 640, 480}, {4, 3}),   {{{1280, 960}, {240, 0, 1440, 1080}, 0, true},  {{640, 480}, {240, 0, 1440, 1080}, 0, true},  2}},
        {"exactly twice", {1280, 960},  view_of({0, 0, 640, 480}, {4, 3}),   {{{1280, 960}, {0, 0, 1280, 960},    1, false}, {{640, 480}, {0, 0, 1280, 960},    0, false}, 2}},
        {"smaller",       {320, 240},   view_of({0, 0, 640, 480}, {4, 3}),   {{{640, 480},  {0, 0, 320, 240},     0, true},  {{640, 480}, {0, 0, 320, 240},     0, true},  1}},
        {"tall window",   {640, 1000},  view_of({10, 10, 320, 240}, {4, 3}), {{{640, 480},  {0, 260, 640, 480},   1, false}, {{320, 240}, {0, 260, 640, 480},   0, false}, 2}},
        {"aspect 0:3",    {1920, 1080}, view_of({0, 0, 640, 480}, {0, 3}),   {{{640, 480},  {},                   1, false}, {{640, 480}, {},                   1, false}, 1}},
        {"negative area", {1920, 1080}, view_of({0, 0, -4, 480}, {4, 3}),    {{{0, 480},    {},                   1, false}, {{0, 480},   {},                   1, false}, 1}},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(layout_hd_presentation(c.window, c.view), c.expected);
    }
}

TEST(HdPresentation, ToGameClampsAndAddsTheOffset) {
    const auto presentation = layout_hd_presentation({1280, 960}, view_of({100, 50, 640, 480}, {4, 3}));
    // The window shows the game at twice its size, so (3, 5) halves to (1, 2) before the offset is
    // added.
    EXPECT_EQ(presentation.to_game({100, 50}, {3, 5}), (Point{101, 52}));
    // Points outside are held to the picture's edge: x to 0, and y, 2000 / 2 = 1000, to the last
    // row 479, which gives 50 + 479 = 529.
    EXPECT_EQ(presentation.to_game({100, 50}, {-40, 2000}), (Point{100, 529}));
}

TEST(ResampleToScale, NearestNeighbourAndBlackOutside) {
    Rgba32Image source{{3, 2}, std::vector<std::uint8_t>(3 * 2 * 4, 255)};
    // Red counts up from 10, so the rows read 10, 11, 12 and 13, 14, 15 and each value names its
    // source pixel.
    for (int i = 0; i < 6; ++i)
        source.pixels[static_cast<std::size_t>(i) * 4] = static_cast<std::uint8_t>(10 + i);
    Rgba32Image out;
    resample_to_scale(source, 1, {1, 0, 3, 2}, 2, out); // the third column lies outside the source
    ASSERT_EQ(out.size, (Size{6, 4}));
    const std::uint8_t row0[6] = {11, 11, 12, 12, 0, 0};
    const std::uint8_t row3[6] = {14, 14, 15, 15, 0, 0};
    for (int x = 0; x < 6; ++x) {
        EXPECT_EQ(red_at(out, x, 0), row0[x]);
        EXPECT_EQ(red_at(out, x, 1), row0[x]);
        EXPECT_EQ(red_at(out, x, 3), row3[x]);
    }
    EXPECT_EQ(out.pixels[4 * 4 + 3], 255); // black outside is opaque

    // The rectangle is in game pixels. Its first row, y = -1, lies above the source and is black;
    // game pixel (1, 0) reads source pixel (2, 0), which is 12.
    resample_to_scale(source, 2, {0, -1, 2, 2}, 1, out); // an HD source at scale 2 read at 1
    ASSERT_EQ(out.size, (Size{2, 2}));
    EXPECT_EQ(red_at(out, 0, 0), 0);
    EXPECT_EQ(red_at(out, 0, 1), 10);
    EXPECT_EQ(red_at(out, 1, 1), 12);

    // One byte short of 3 * 2 * 4 the source does not count as an image, so even pixel (0, 0), red
    // 10 before, is expected black.
    source.pixels.pop_back();
    resample_to_scale(source, 1, {0, 0, 2, 2}, 1, out);
    EXPECT_EQ(red_at(out, 0, 0), 0);
}

TEST(PickHdScale, LargestDividingListedScale) {
    struct Case {
        int scale;
        std::vector<std::int32_t> available;
        int expected;
    };
    // 1 is the answer when no listed scale fits, as for 3 with {2, 4}, for 0 and for an empty
    // list. The case of 8 expects 2 although 8 itself is listed, so dividing the scale is not
    // enough to be picked.
    const Case cases[] = {{4, {2, 4}, 4}, {3, {2, 4}, 1}, {6, {2, 3}, 3}, {8, {8, 2}, 2}, {0, {2}, 1}, {4, {}, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scale);
        EXPECT_EQ(pick_hd_scale(c.scale, c.available), c.expected);
    }
}

TEST(Pointer, ClippingAndWindowPosition) {
    EXPECT_FALSE(pointer_clipped({640, 480}, {1, 1}));
    // The pointer is 16 pixels square and starts one pixel up and left of its position. At 625 it
    // ends at 625 - 1 + 16 = 640 and just fits; at 626 it is cut, as it is at 0, where it starts
    // at -1.
    EXPECT_FALSE(pointer_clipped({640, 480}, {625, 465}));
    EXPECT_TRUE(pointer_clipped({640, 480}, {626, 10}));
    EXPECT_TRUE(pointer_clipped({640, 480}, {10, 0}));
    EXPECT_TRUE(pointer_clipped({640, 480}, {10, 466}));

    const Presentation fixed{{640, 480}, {320, 60, 1280, 960}, 2, false};
    // The same one-pixel shift applies before scaling: 320 + (11 - 1) * 2 = 340 and 60 + (21 - 1)
    // * 2 = 100.
    EXPECT_EQ(pointer_window_position(fixed, {11, 21}), (Point{340, 100}));
    const Presentation fit{{640, 480}, {240, 0, 1440, 1080}, 0, true};
    // A scale of 0 marks a stretched picture with no whole-number factor, and the position is then
    // (0, 0).
    EXPECT_EQ(pointer_window_position(fit, {11, 21}), (Point{0, 0}));
}

TEST(Pointer, ScaledImageShowsMaskedCellsOnly) {
    // A mask value of 0 shows the cell's colour and 1 leaves it transparent, so this pointer
    // starts out invisible.
    std::vector<std::uint8_t> mask(256, 1);
    std::vector<std::uint8_t> colours(256, 0);
    mask[0] = 0;
    colours[0] = 7;
    mask[17] = 0; // cell (1, 1)
    colours[17] = 9;
    vlm::formats::Palette palette;
    palette.set_entry(7, 70, 71, 72);
    palette.set_entry(9, 90, 91, 92);
    const auto image = scaled_pointer_image(mask, colours, palette, 2);
    ASSERT_EQ(image.size, (Size{32, 32}));
    const auto pixel = [&](int x, int y) {
        const auto* p = image.pixels.data() + (static_cast<std::size_t>(y) * 32 + static_cast<std::size_t>(x)) * 4;
        return std::array<std::uint8_t, 4>{p[0], p[1], p[2], p[3]};
    };
    EXPECT_EQ(pixel(1, 1), (std::array<std::uint8_t, 4>{70, 71, 72, 255}));
    EXPECT_EQ(pixel(2, 2), (std::array<std::uint8_t, 4>{90, 91, 92, 255}));
    EXPECT_EQ(pixel(3, 3), (std::array<std::uint8_t, 4>{90, 91, 92, 255}));
    EXPECT_EQ(pixel(2, 0), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
    EXPECT_EQ(pixel(31, 31), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));

    // A scale of 0, or a mask shorter than 16 * 16 cells, gives an image without pixels.
    EXPECT_TRUE(scaled_pointer_image(mask, colours, palette, 0).pixels.empty());
    EXPECT_TRUE(scaled_pointer_image(std::span(mask).first(255), colours, palette, 1).pixels.empty());
}

TEST(DrawOver, OpaquePixelsReplaceTransparentOnesKeepClipped) {
    Rgba32Image frame{{4, 3}, std::vector<std::uint8_t>(4 * 3 * 4, 5)};
    Rgba32Image picture{{2, 2}, {100, 100, 100, 255, 1, 1, 1, 0, 200, 200, 200, 255, 50, 50, 50, 255}};
    draw_over(frame, picture, {3, 2}); // only the top-left pixel lands inside
    EXPECT_EQ(red_at(frame, 3, 2), 100);
    // Picture column 1 falls on frame column 0. Column 0, with the opaque 200, is dropped and must
    // not wrap round to another row.
    draw_over(frame, picture, {-1, 0});
    EXPECT_EQ(red_at(frame, 0, 0), 5);  // transparent: kept
    EXPECT_EQ(red_at(frame, 0, 1), 50); // (1, 1) of the picture
    EXPECT_EQ(red_at(frame, 1, 1), 5);
}
