/*
 * Checks how the area around a scaled picture is filled with a mirror image of its edges. Window
 * positions are first mapped to picture columns and rows by edge_indices() and band_index();
 * fill_edges() and fill_outside() then draw with them, and EdgeFill keeps the drawn image until an
 * input changes. compose_window() puts the canvas over such a backdrop. The enlargement tests at
 * the end cover a separate step that magnifies part of an image in place.
 */
#include <vlm/render/edge_fill.hpp>

#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "log_capture.hpp"

using namespace vlm::render;
using vlm::formats::IndexedImage;
using vlm::formats::Palette;
using vlm::render::test::red_at;

namespace {

/// A picture whose pixel (x, y) is (x + 16 y) mod 256, so a pixel names its column and row.
IndexedImage patterned(std::uint32_t width, std::uint32_t height) {
    // The width is widened before the multiplication, so the byte count is not computed in 32
    // bits.
    IndexedImage picture{width, height, std::vector<std::uint8_t>(std::size_t{width} * height)};
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            picture.pixels[y * width + x] = static_cast<std::uint8_t>(x + 16 * y);
    return picture;
}

// Lays out a canvas of the given base size at a whole-number scale. With max_scale 0 the scale
// grows as far as the window allows; a positive value caps it and so leaves margins even where a
// larger scale would fit.
Presentation fixed_in(Size window, Size base, int max_scale = 0) {
    DisplaySettings settings;
    settings.mode = ScaleMode::fixed;
    settings.base = base;
    settings.max_scale = max_scale;
    return layout_presentation(window, settings);
}

} // namespace

TEST(OutsideRects, BandsInOrderEmptyOnesLeftOut) {
    struct Case {
        const char* name;
        Size window;
        Rect dest;
        std::vector<Rect> bands;
    };
    // clang-format off
    const Case cases[] = {
        {"all four",   {1920, 1080}, {320, 60, 1280, 960}, {{0, 0, 1920, 60}, {0, 1020, 1920, 60}, {0, 60, 320, 960}, {1600, 60, 320, 960}}},
        {"sides only", {1280, 720},  {160, 0, 960, 720},   {{0, 0, 160, 720}, {1120, 0, 160, 720}}},
        {"covered",    {640, 480},   {-20, -40, 680, 560}, {}},
        {"exact",      {640, 480},   {0, 0, 640, 480},     {}},
        {"outside",    {100, 50},    {200, 10, 20, 20},    {{0, 0, 100, 10}, {0, 30, 100, 20}, {0, 10, 100, 20}}},
        {"empty win",  {0, 0},       {0, 0, 10, 10},       {}},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outside_rects(c.window, c.dest), c.bands);
    }
}

TEST(EdgeIndices, MirrorsAtThePictureScaleWhileTheMarginFits) {
    // 4 picture pixels at scale 2 from offset 3 in 20 window pixels; band 179 (clamped to 4).
    const auto indices = edge_indices(20, 4, 3, {2, 1}, 179);
    // The picture fills window pixels 3 to 10, two for each column. On the left the mirror runs
    // outward as 0, 0, 1. The ninth pixel out on the right would need a fifth column, but the band
    // ends after four, so it repeats column 0.
    const std::vector<std::int32_t> expected = {1, 0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 3, 3, 2, 2, 1, 1, 0, 0, 0};
    EXPECT_EQ(indices, expected);
    // An empty picture or a zero scale gives index 0 throughout, and a negative length gives an
    // empty list.
    EXPECT_EQ(edge_indices(5, 0, 0, 4), std::vector<std::int32_t>(5, 0));
    EXPECT_EQ(edge_indices(5, 4, 0, {0, 1}, 4), std::vector<std::int32_t>(5, 0));
    EXPECT_TRUE(edge_indices(-3, 4, 0, 4).empty());
}

TEST(EdgeIndices, WideMarginsAreCompressedToEndOnTheBand) {
    // 320-pixel margins at scale 2 with a band of 10 pixels: the mirror starts at the picture's
    // scale and reaches band index 9 at the window edge, never decreasing on the way out.
    const auto indices = edge_indices(1920, 640, 320, {2, 1}, 10);
    EXPECT_EQ(indices[319], 0);
    EXPECT_EQ(indices[0], 9);
    // On the right side the band counts back from the last column, 639.
    EXPECT_EQ(indices[1919], 639 - 9);
    EXPECT_EQ(indices[1600], 639);
    // Going outward the index may repeat but never turns back.
    for (int i = 1; i < 320; ++i)
        EXPECT_GE(indices[static_cast<std::size_t>(i - 1)], indices[static_cast<std::size_t>(i)]);
    EXPECT_EQ(band_index(1, 639, 2, 1, 10), 0);
    // The n-th pixel out is passed as 2n - 1, so 639 is pixel 320, the outermost. A plain mirror
    // would give 639 / 4 = 159; it is compressed to 9, the last index of the band.
    EXPECT_EQ(band_index(639, 639, 2, 1, 10), 9);
    EXPECT_EQ(band_index(5, 5, 2, 1, 179), 1); // plain mirror: 5 x 1 / 4
}

TEST(EdgeIndices, ExtremeOffsetsNeitherOverflowNorLeaveThePicture) {
    // The lowest int32 is written as a difference, because 2147483648 alone does not fit an int.
    for (const std::int32_t offset : {-2147483647 - 1, -1000, 2147483647}) {
        SCOPED_TRACE(offset);
        for (const auto index : edge_indices(64, 7, offset, {2147483647, 1}, 179)) {
            EXPECT_GE(index, 0);
            EXPECT_LT(index, 7);
        }
    }
}

TEST(FillEdges, NotApplicable) {
    const auto picture = patterned(64, 48);
    Rgba32Image image{{1, 1}, {1, 2, 3, 4}};
    // A refused fill must leave the image as it was, so one copy is compared after all the
    // refusals.
    const Rgba32Image untouched = image;
    // The canvas fills the window exactly, so there is no margin to draw.
    const auto exact = fixed_in({64, 48}, {64, 48});
    EXPECT_FALSE(
        fill_edges(picture, vlm::render::test::distinct_palette(), {64, 48}, exact, standard_edge_band, image));
    // This window does have margins, but at 16385 pixels it is refused for its width.
    const auto wide = fixed_in({16385, 48}, {64, 48});
    EXPECT_FALSE(
        fill_edges(picture, vlm::render::test::distinct_palette(), {16385, 48}, wide, standard_edge_band, image));
    // Scale 2 would fill this window. The cap of 1 leaves margins, so the refusals below come from
    // the picture or the band and not from a missing margin.
    const auto fits = fixed_in({128, 96}, {64, 48}, 1);
    // The picture is one row shorter than the canvas it should match.
    EXPECT_FALSE(fill_edges(patterned(64, 47), vlm::render::test::distinct_palette(), {128, 96}, fits,
                            standard_edge_band, image));
    EXPECT_FALSE(fill_edges(picture, vlm::render::test::distinct_palette(), {128, 96}, fits, {0, 96}, image));
    auto short_picture = picture;
    // The size still matches the canvas, but one pixel is missing from the data.
    short_picture.pixels.pop_back();
    EXPECT_FALSE(
        fill_edges(short_picture, vlm::render::test::distinct_palette(), {128, 96}, fits, standard_edge_band, image));
    EXPECT_EQ(image, untouched);
}

TEST(FillEdges, MirrorsBothWaysAndLeavesTheCanvasAreaAlone) {
    const auto picture = patterned(16, 12);
    const auto presentation = fixed_in({50, 40}, {16, 12}); // scale 3, dest (1, 2, 48, 36)
    ASSERT_EQ(presentation.dest, (Rect{1, 2, 48, 36}));
    // The value 99 marks bytes that nobody has written.
    Rgba32Image image{{50, 40}, std::vector<std::uint8_t>(50 * 40 * 4, 99)};
    ASSERT_TRUE(
        fill_edges(picture, vlm::render::test::distinct_palette(), {50, 40}, presentation, standard_edge_band, image));
    EXPECT_EQ(red_at(image, 0, 0), 0); // corner: column 0, row 0 mirrored
    // The far corner mirrors the last column and the last row: 15 + 176 = 191.
    EXPECT_EQ(red_at(image, 49, 39), 15 + 16 * 11);
    EXPECT_EQ(red_at(image, 0, 2 + 3 * 5), 16 * 5); // left band follows the picture's rows
    EXPECT_EQ(red_at(image, 1 + 3 * 7, 0), 7);      // top band the picture's columns
    EXPECT_EQ(red_at(image, 10, 10), 99);           // under the canvas: not written
    // Starts at the first alpha byte and goes from pixel to pixel. What was drawn has to be
    // opaque.
    for (std::size_t i = 3; i < image.pixels.size(); i += 4)
        if (image.pixels[i] != 99) {
            ASSERT_EQ(image.pixels[i], 255);
        }
}

TEST(EdgeFill, RecomputesOnlyWhenAnInputChanges) {
    vlm::test::LogCapture log("render=debug");
    const auto picture = patterned(64, 48);
    auto palette = vlm::render::test::distinct_palette();
    // Scale 2 makes the canvas 128 x 96. The remaining 72 and 4 pixels are halved, which puts it
    // at (36, 2), as in the log line below.
    const auto presentation = fixed_in({200, 100}, {64, 48});
    EdgeFill fill;
    const auto* first = fill.update(picture, palette, {200, 100}, presentation, standard_edge_band);
    ASSERT_NE(first, nullptr);
    // Equal inputs return the same image, and the generation stays as it is.
    EXPECT_EQ(fill.update(picture, palette, {200, 100}, presentation, standard_edge_band), first);
    EXPECT_EQ(fill.generation(), 1u);
    EXPECT_EQ(log.lines_with("edge fill drawn for window 200x100, canvas 64x48 x2 at 36,2").size(), 1u);

    // A new colour changes the drawn image although window and picture are the same. The
    // generation rises, but no second log line is written, since the layout has not changed.
    palette.set_entry(0, 1, 2, 3);
    ASSERT_NE(fill.update(picture, palette, {200, 100}, presentation, standard_edge_band), nullptr);
    EXPECT_EQ(fill.generation(), 2u);
    EXPECT_EQ(log.lines_with("edge fill ").size(), 1u);

    auto changed = picture;
    // A single changed pixel has to be noticed too.
    changed.pixels[5] = 200;
    fill.update(changed, palette, {200, 100}, presentation, standard_edge_band);
    EXPECT_EQ(fill.generation(), 3u);

    const auto exact = fixed_in({64, 48}, {64, 48});
    EXPECT_EQ(fill.update(changed, palette, {64, 48}, exact, standard_edge_band), nullptr);
    // The refusal is remembered like a drawn image: the second call neither raises the generation
    // nor logs again.
    EXPECT_EQ(fill.update(changed, palette, {64, 48}, exact, standard_edge_band), nullptr);
    EXPECT_EQ(fill.generation(), 4u);
    EXPECT_FALSE(fill.drawn());
    EXPECT_TRUE(fill.image().pixels.empty());
    EXPECT_EQ(log.lines_with("edge fill not applicable for window 64x48, canvas 64x48 x1 at 0,0").size(), 1u);

    // Only the first call has something to release, so one line is logged. The generation is not
    // reset, so the next update gets 5 and an earlier number does not come back.
    fill.clear();
    fill.clear();
    EXPECT_EQ(log.lines_with("edge fill released").size(), 1u);
    EXPECT_FALSE(fill.valid());
    EXPECT_EQ(fill.generation(), 4u);
    EXPECT_NE(fill.update(changed, palette, {200, 100}, presentation, standard_edge_band), nullptr);
    EXPECT_EQ(fill.generation(), 5u);
}

TEST(FillOutside, CoversEverythingButThePlace) {
    Framebuffer8 canvas(Size{12, 10}, 1);
    // Without a picture the surroundings get the plain colour 7, and the place keeps its 1.
    EXPECT_TRUE(fill_outside(nullptr, canvas, {3, 2, 5, 4}, standard_edge_band, 7));
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 12; ++x) {
            const bool inside = x >= 3 && x < 8 && y >= 2 && y < 6;
            ASSERT_EQ(canvas.at({x, y}), inside ? 1 : 7) << x << "," << y;
        }

    const auto picture = patterned(5, 4);
    // The picture has the size of the place, so mirroring works at scale 1: the first pixel
    // outside shows the edge column itself.
    EXPECT_TRUE(fill_outside(&picture, canvas, {3, 2, 5, 4}, standard_edge_band, 7));
    EXPECT_EQ(canvas.at({2, 2}), 0);          // mirror of column 0
    EXPECT_EQ(canvas.at({0, 0}), 2 + 16 * 1); // column 2, row 1: three and two pixels out
    EXPECT_EQ(canvas.at({4, 4}), 1);          // the place itself is untouched
    EXPECT_EQ(canvas.at({11, 9}), 1);         // column 1 and row 0, mirrored from the far corner

    struct Case {
        const char* name;
        Rect place;
        const IndexedImage* picture;
        EdgeBand band;
    };
    const auto wrong = patterned(4, 4);
    // Each case breaks one condition: a place without width, one starting at -1, one ending at
    // column 13 of 12, a picture of another size, and a band without height.
    const Case bad[] = {
        {"empty", {3, 2, 0, 4}, nullptr, standard_edge_band},
        {"negative", {-1, 2, 5, 4}, nullptr, standard_edge_band},
        {"beyond", {8, 2, 5, 4}, nullptr, standard_edge_band},
        {"picture size", {3, 2, 5, 4}, &wrong, standard_edge_band},
        {"band", {3, 2, 5, 4}, &picture, {1, 0}},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.name);
        Framebuffer8 kept(Size{12, 10}, 1);
        EXPECT_FALSE(fill_outside(c.picture, kept, c.place, c.band, 7));
        // All 12 x 10 pixels still hold 1, so nothing was drawn before the refusal.
        EXPECT_EQ(std::count(kept.pixels().begin(), kept.pixels().end(), 1), 120);
    }
}

TEST(ComposeWindow, BackdropThenTheScaledCanvas) {
    Rgba32Image canvas{{2, 1}, {10, 11, 12, 255, 20, 21, 22, 255}};
    // Each canvas pixel becomes a 2 x 2 block, starting one column in. The window's first and last
    // columns and its bottom row stay free for the backdrop.
    const Presentation presentation{{2, 1}, {1, 0, 4, 2}, 2, false};
    Rgba32Image out;
    compose_window(nullptr, canvas, {6, 3}, presentation, out);
    ASSERT_EQ(out.size, (Size{6, 3}));
    const std::uint8_t reds[3][6] = {{0, 10, 10, 20, 20, 0}, {0, 10, 10, 20, 20, 0}, {0, 0, 0, 0, 0, 0}};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(red_at(out, x, y), reds[y][x]) << x << "," << y;
    // Without a backdrop the free area is black but opaque.
    EXPECT_EQ(out.pixels[3], 255);

    Rgba32Image backdrop{{6, 3}, std::vector<std::uint8_t>(6 * 3 * 4, 50)};
    // The output image is used again, so each call has to overwrite what the last one left.
    compose_window(&backdrop, canvas, {6, 3}, presentation, out);
    EXPECT_EQ(red_at(out, 0, 0), 50);
    EXPECT_EQ(red_at(out, 1, 0), 10);
    backdrop.size = {5, 3}; // not the window's size: black
    compose_window(&backdrop, canvas, {6, 3}, presentation, out);
    EXPECT_EQ(red_at(out, 0, 0), 0);
    canvas.pixels.pop_back(); // a canvas that does not hold its size is not drawn
    compose_window(nullptr, canvas, {6, 3}, presentation, out);
    EXPECT_EQ(red_at(out, 1, 0), 0);
}

TEST(Enlargement, PlansStayInsideTheCanvas) {
    const auto centred = plan_enlargement({640, 480}, {100, 100, 50, 40}, 2);
    ASSERT_TRUE(centred);
    EXPECT_EQ(centred->source, (Rect{100, 100, 50, 40}));
    // The enlarged area keeps the centre of its source: 100 + 25 - 50 = 75 across and 100 + 20 -
    // 40 = 80 down.
    EXPECT_EQ(centred->target, (Point{75, 80}));
    EXPECT_EQ(centred->target_size, (Size{100, 80}));

    const auto right = plan_enlargement({640, 480}, {600, 10, 100, 20}, 2); // clipped to 40 wide
    ASSERT_TRUE(right);
    EXPECT_EQ(right->source, (Rect{600, 10, 40, 20}));
    // Centred, the target would start at 580, but its 80 columns must end at 640, so it moves left
    // to 560.
    EXPECT_EQ(right->target, (Point{560, 0}));

    // There is no plan when the enlarged source is wider than the canvas (800 of 640), when the
    // factor is 1, when the source lies outside, or when the canvas is empty.
    EXPECT_FALSE(plan_enlargement({640, 480}, {0, 0, 400, 10}, 2));
    EXPECT_FALSE(plan_enlargement({640, 480}, {0, 0, 10, 10}, 1));
    EXPECT_FALSE(plan_enlargement({640, 480}, {700, 0, 10, 10}, 2));
    EXPECT_FALSE(plan_enlargement({0, 480}, {0, 0, 10, 10}, 2));

    EXPECT_EQ(centred->to_source({75, 80}), (Point{100, 100}));
    // Inside the target the distance is halved: (174 - 75) / 2 = 49 and (159 - 80) / 2 = 39. From
    // column 175 on, the target has ended and points are returned unchanged.
    EXPECT_EQ(centred->to_source({174, 159}), (Point{149, 139}));
    EXPECT_EQ(centred->to_source({175, 80}), (Point{175, 80}));
    EXPECT_EQ(centred->to_source({10, 10}), (Point{10, 10}));
}

TEST(Enlargement, EnlargesInPlaceOverOverlappingPixels) {
    Rgba32Image image{{4, 4}, std::vector<std::uint8_t>(64, 0)};
    for (int i = 0; i < 16; ++i)
        image.pixels[static_cast<std::size_t>(i) * 4] = static_cast<std::uint8_t>(i);
    // The target is the whole image and includes its own source. The source pixels 5, 6, 9 and 10
    // each become a 2 x 2 block.
    const auto plan = plan_enlargement({4, 4}, {1, 1, 2, 2}, 2);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->target, (Point{0, 0}));
    enlarge_region(image, *plan);
    const std::uint8_t expected[16] = {5, 5, 6, 6, 5, 5, 6, 6, 9, 9, 10, 10, 9, 9, 10, 10};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(image.pixels[static_cast<std::size_t>(i) * 4], expected[i]) << i;

    auto outside = *plan;
    // From (3, 3) the target would reach past the image. Such a plan draws nothing at all, not
    // even the part that fits.
    outside.target = {3, 3};
    const auto before = image;
    enlarge_region(image, outside);
    EXPECT_EQ(image, before);
}

TEST(BandIndex, StaysInTheBandForAnyInput) {
    constexpr std::int64_t big = std::int64_t{1} << 62;
    struct Case {
        std::int64_t x, m, d, u, t, expected;
    };
    // The result stays between 0 and one less than the last input, or is 0 where that is 0. Zero
    // and negative positions give 0. Products of two values of 2^62 do not fit in 64 bits, so
    // these cases would show any wrap in the calculation.
    const Case cases[] = {
        {1, 1, 0, 1, 10, 0},        {1, 0, 1, 1, 10, 0},
        {-1, 5, 1, 1, 10, 0},       {1, 1, 1, 1, 0, 0},
        {big, big, 1, big, 10, 9},  {1, big, 1, big, 10, 9},
        {big, big, big, 1, big, 0}, {8589934591, 8589934591, 1, 2147483647, 179, 178},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(band_index(c.x, c.m, c.d, c.u, c.t), c.expected);
    }
    // Extreme offset, picture size and scale are combined, and each index must still lie within
    // the picture.
    for (const std::int32_t offset : {-2147483647 - 1, 2147483647})
        for (const auto index : edge_indices(64, 2147483647, offset, {1, 2147483647}, 179)) {
            EXPECT_GE(index, 0);
            EXPECT_LT(index, 2147483647);
        }
}
