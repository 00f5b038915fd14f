/*
 * Pins down the behaviour of an 8-bit indexed canvas and of its conversion to RGBA through a
 * palette. Reads outside the canvas must throw, while writes and fills outside it are dropped or
 * clipped, so most tests probe coordinates just past an edge. Error tests pass a lambda to one
 * helper that turns the thrown exception into its text, which is compared in full. Conversion
 * tests mostly use a palette without equal entries, so a wrong index shows up as a wrong colour.
 */
#include <vlm/render/framebuffer.hpp>

#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "log_capture.hpp"

using vlm::formats::Palette;
using vlm::render::Framebuffer8;
using vlm::render::PaletteRegion;
using vlm::render::Point;
using vlm::render::Rect;
using vlm::render::Rgba32Image;
using vlm::render::Size;
using vlm::render::test::distinct_palette;
using vlm::render::test::rgba_at;

namespace {

// Catches Error and types derived from it; another exception type passes through and fails the
// test. The fixed text for a call that does not throw lets one string comparison cover both a
// missing exception and a wrong message.
template <typename Error>
std::string error_of(auto&& f) {
    try {
        f();
    } catch (const Error& e) {
        return e.what();
    }
    return "(no error)";
}

} // namespace

TEST(Framebuffer8, SizeLimits) {
    vlm::test::LogCapture log;
    // 16384 is the largest side allowed, inclusive. The temporary holds 268435456 bytes and is
    // released at the end of this statement.
    EXPECT_EQ(Framebuffer8(Size{16384, 16384}).pixels().size(), 16384u * 16384u);
    const Size bad[] = {{16385, 1}, {1, 16385}, {-1, 10}, {10, -1}};
    for (const auto size : bad) {
        SCOPED_TRACE(size.width);
        const auto expected = "invalid framebuffer size " + std::to_string(size.width) + "x" +
                              std::to_string(size.height) + " (allowed 0..16384 per side)";
        EXPECT_EQ(error_of<std::invalid_argument>([&] { Framebuffer8 canvas(size); }), expected);
        // Counted before the resize below, which fails with the same message.
        EXPECT_EQ(log.lines_with(expected).size(), 1u);

        // A rejected resize must leave the old size and pixels in place, so the canvas stays
        // usable after the exception.
        Framebuffer8 kept(Size{3, 2}, 7);
        EXPECT_EQ(error_of<std::invalid_argument>([&] { kept.resize(size, 1); }), expected);
        EXPECT_EQ(kept.size(), (Size{3, 2}));
        EXPECT_EQ(kept.at({2, 1}), 7);
    }
}

TEST(Framebuffer8, EmptyBuffer) {
    Framebuffer8 canvas;
    canvas.clear(3);
    canvas.fill({0, 0, 10, 10}, 3);
    // The target starts as 5x5, with 5 x 5 x 4 = 100 bytes, to show that converting an empty
    // canvas shrinks it instead of leaving old pixels behind.
    Rgba32Image out{{5, 5}, std::vector<std::uint8_t>(100, 9)};
    canvas.to_rgba(distinct_palette(), out);
    EXPECT_EQ(out.size, (Size{0, 0}));
    EXPECT_TRUE(out.pixels.empty());
    // The message gives the last valid row as height - 1, hence 0..-1 for a canvas without rows.
    EXPECT_EQ(error_of<std::out_of_range>([&] { (void)canvas.row(0); }), "framebuffer row 0 outside 0..-1");
}

TEST(Framebuffer8, ReadingOutsideThrowsWritingOutsideIsIgnored) {
    Framebuffer8 canvas(Size{4, 3}, 1);
    const Point outside[] = {{-1, 0}, {4, 0}, {0, 3}};
    for (const auto point : outside) {
        SCOPED_TRACE(point.x * 10 + point.y);
        EXPECT_EQ(error_of<std::out_of_range>([&] { (void)canvas.at(point); }),
                  "framebuffer pixel (" + std::to_string(point.x) + ", " + std::to_string(point.y) + ") outside 4x3");
        canvas.set(point, 9);
    }
    // All 4 x 3 pixels must still hold 1. Counting the whole buffer also catches a write that
    // wraps, such as (4, 0) landing on (0, 1).
    EXPECT_EQ(std::count(canvas.pixels().begin(), canvas.pixels().end(), 1), 12);
    canvas.set({3, 2}, 9);
    EXPECT_EQ(canvas.at({3, 2}), 9);
    EXPECT_EQ(canvas.row(2)[3], 9);
    EXPECT_EQ(error_of<std::out_of_range>([&] { (void)canvas.row(3); }), "framebuffer row 3 outside 0..2");
    EXPECT_EQ(error_of<std::out_of_range>([&] { (void)canvas.row(-1); }), "framebuffer row -1 outside 0..2");
}

TEST(Framebuffer8, FillClipsToTheBuffer) {
    struct Case {
        Rect rect;
        int filled;
    };
    // The first rectangle ends at -5 + 10 = 5 on both axes, so 5 x 5 = 25 pixels remain. The far
    // ones test the edge arithmetic: 2147483000 + 2147483000 does not fit a 32-bit int, and
    // -2147483647 + 2147483647 ends exactly at column 0, which fills nothing. The last one covers
    // row 479 alone, 640 pixels.
    const Case cases[] = {
        {{-5, -5, 10, 10}, 25},
        {{0, 0, 0, 100}, 0},
        {{630, 470, 100, 100}, 100},
        {{2147483000, 0, 2147483000, 10}, 0},
        {{-2147483647, -2147483647, 2147483647, 2147483647}, 0},
        {{-2147483647, 0, 2147483647, 1}, 0},
        {{-10, 479, 2147483647, 2147483647}, 640},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rect.x);
        Framebuffer8 canvas(Size{640, 480}, 0);
        canvas.fill(c.rect, 5);
        EXPECT_EQ(std::count(canvas.pixels().begin(), canvas.pixels().end(), 5), c.filled);
    }
    // A count cannot tell where the pixels lie, so the corner is checked too: 4 is the last filled
    // coordinate and 5 the first one outside.
    Framebuffer8 canvas(Size{640, 480}, 0);
    canvas.fill({-5, -5, 10, 10}, 5);
    EXPECT_EQ(canvas.at({4, 4}), 5);
    EXPECT_EQ(canvas.at({5, 4}), 0);
    EXPECT_EQ(canvas.at({4, 5}), 0);
}

TEST(Framebuffer8, ResizeRepaintsEveryPixelAndReusesStorage) {
    Framebuffer8 canvas(Size{20, 10}, 1);
    const auto* storage = canvas.pixels().data();
    canvas.resize({10, 20}, 2);
    EXPECT_EQ(canvas.size(), (Size{10, 20}));
    EXPECT_EQ(std::count(canvas.pixels().begin(), canvas.pixels().end(), 2), 200);
    // Shrinks to 25 pixels and grows back to 200. The data pointer stays the same only if the
    // shrink keeps the allocated storage.
    canvas.resize({5, 5}, 3);
    canvas.resize({20, 10}, 4);
    EXPECT_EQ(canvas.pixels().data(), storage);
    EXPECT_EQ(std::count(canvas.pixels().begin(), canvas.pixels().end(), 4), 200);
}

TEST(Framebuffer8, CopiesOwnTheirPixels) {
    Framebuffer8 canvas(Size{2, 2}, 1);
    Framebuffer8 copy = canvas;
    copy.set({0, 0}, 9);
    EXPECT_EQ(canvas.at({0, 0}), 1);
}

TEST(Framebuffer8, ToRgbaIsOneTableLookupPerPixelWithOpaqueAlpha) {
    Framebuffer8 canvas(Size{16, 16}, 0);
    // 16 x 16 pixels hold each index from 0 to 255 once; index 200 goes to (8, 12).
    for (int i = 0; i < 256; ++i)
        canvas.set({i % 16, i / 16}, static_cast<std::uint8_t>(i));
    Rgba32Image out{{1, 1}, std::vector<std::uint8_t>(4, 77)};
    canvas.to_rgba(distinct_palette(), out);
    ASSERT_EQ(out.size, (Size{16, 16}));
    ASSERT_EQ(out.pixels.size(), 16u * 16u * 4u);
    for (int i = 0; i < 256; ++i) {
        const auto v = static_cast<std::uint8_t>(i);
        const std::array<std::uint8_t, 4> expected{v, static_cast<std::uint8_t>(i * 5),
                                                   static_cast<std::uint8_t>(255 - i), 255};
        EXPECT_EQ(rgba_at(out, i % 16, i / 16), expected);
    }
    const auto table = vlm::render::palette_to_rgba(distinct_palette());
    EXPECT_EQ(table[0 * 4 + 3], 255);
    // Each table entry is four bytes, with green at offset 1 and alpha at offset 3. For entry 200
    // green is 200 x 5 = 1000, which is 232 modulo 256.
    EXPECT_EQ(table[200 * 4 + 1], 232);
}

TEST(Framebuffer8, ToRgbaPartsLaterRegionsWin) {
    Framebuffer8 canvas(Size{8, 6}, 10);
    Palette main_palette;
    main_palette.set_entry(10, 1, 1, 1);
    Palette first;
    first.set_entry(10, 2, 2, 2);
    Palette second;
    second.set_entry(10, 3, 3, 3);

    Rgba32Image plain;
    canvas.to_rgba(main_palette, plain);
    // None of these may change a pixel: the first starts at the right edge, the second has no
    // palette, and the third ends at -4 + 4 = 0.
    const PaletteRegion no_effect[] = {{{8, 0, 4, 4}, &first}, {{0, 0, 8, 6}, nullptr}, {{-4, 0, 4, 6}, &first}};
    Rgba32Image out;
    canvas.to_rgba_parts(main_palette, no_effect, out);
    EXPECT_EQ(out, plain);

    // The first region is clipped to columns and rows 0 to 2, the second runs from (2, 2) to the
    // far corner. They share only (2, 2), where the later one decides.
    const PaletteRegion regions[] = {{{-2, -2, 5, 5}, &first}, {{2, 2, 10, 10}, &second}};
    canvas.to_rgba_parts(main_palette, regions, out);
    EXPECT_EQ(rgba_at(out, 0, 0)[0], 2);
    EXPECT_EQ(rgba_at(out, 2, 2)[0], 3); // the overlap
    EXPECT_EQ(rgba_at(out, 1, 2)[0], 2);
    EXPECT_EQ(rgba_at(out, 7, 5)[0], 3);
    EXPECT_EQ(rgba_at(out, 7, 0)[0], 1);
    EXPECT_EQ(rgba_at(out, 0, 5)[0], 1);
    for (std::size_t i = 3; i < out.pixels.size(); i += 4)
        ASSERT_EQ(out.pixels[i], 255);
}

TEST(DimPalette, ScalesEveryByteTruncating) {
    Palette palette;
    palette.set_entry(0, 255, 3, 1);
    struct Case {
        int percent;
        std::array<std::uint8_t, 3> entry;
    };
    // Percentages are clamped to 0..100, so -20 acts like 0 and 250 like 100. Fractions are
    // dropped: 255 x 50 / 100 = 127.5 becomes 127, and 3 x 99 / 100 = 2.97 becomes 2.
    const Case cases[] = {{-20, {0, 0, 0}},  {0, {0, 0, 0}},     {50, {127, 1, 0}},
                          {99, {252, 2, 0}}, {100, {255, 3, 1}}, {250, {255, 3, 1}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.percent);
        EXPECT_EQ(vlm::render::dim_palette(palette, c.percent).entry(0), c.entry);
    }
    EXPECT_EQ(vlm::render::dim_palette(palette, 100), palette);
}

TEST(ClipRect, KeepsThePartInsideTheBounds) {
    using vlm::render::clip_rect;
    EXPECT_EQ(clip_rect({-10, -10, 20, 20}, {640, 480}), (Rect{0, 0, 10, 10}));
    EXPECT_EQ(clip_rect({630, 470, 20, 20}, {640, 480}), (Rect{630, 470, 10, 10}));
    EXPECT_TRUE(clip_rect({700, 0, 20, 20}, {640, 480}).empty());
    // A negative width counts as empty.
    EXPECT_TRUE(clip_rect({0, 0, -3, 20}, {640, 480}).empty());
}

TEST(Framebuffer8, UpdateRgbaConvertsOnlyTheChangedParts) {
    const auto palette = distinct_palette();
    Framebuffer8 canvas(Size{40, 30}, 3);
    Rgba32Image out;
    canvas.update_rgba(palette, {}, out); // nothing converted yet: the whole frame
    Rgba32Image whole;
    canvas.to_rgba(palette, whole);
    EXPECT_EQ(out, whole);

    canvas.fill({-10, -10, 20, 20}, 50);
    canvas.fill({35, 25, 10, 10}, 60);
    canvas.set({20, 20}, 70); // changed but not listed: must stay as it was
    // The same rectangles as filled above, unclipped, plus one that lies wholly outside the canvas
    // and must be skipped.
    const Rect parts[] = {{-10, -10, 20, 20}, {35, 25, 10, 10}, {100, 100, 5, 5}};
    canvas.update_rgba(palette, parts, out);
    // The output still shows 3 at this pixel because it was not listed. Putting 3 back in the
    // canvas makes a full conversion the expected picture.
    canvas.set({20, 20}, 3);
    canvas.to_rgba(palette, whole);
    EXPECT_EQ(out, whole);

    canvas.resize({8, 8}, 1); // another size: the whole frame again
    canvas.update_rgba(palette, {}, out);
    canvas.to_rgba(palette, whole);
    EXPECT_EQ(out, whole);
}
