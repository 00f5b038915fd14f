/*
 * Exercises a canvas whose drawing calls take game pixels while its storage, reads and scrolling
 * use HD pixels. Small tests fix exact values for limits, blits, scrolling and palette changes.
 * The larger ones run the canvas beside a simpler equivalent, such as single `set` calls, a canvas
 * written out in full, a first composition of a copy, or a model that loops over pixels. Several
 * keep one canvas and one output picture through a long series of steps, because a later
 * composition may reuse what an earlier one left, and the order of steps is then part of the test.
 */
#include <vlm/render/hd_canvas.hpp>

#include <vlm/render/edge_fill.hpp>
#include <vlm/render/hd_presentation.hpp>

#include <algorithm>
#include <functional>
#include <random>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "log_capture.hpp"

namespace {

using namespace vlm::render;
using vlm::formats::HdImage;

// Sizes are in HD pixels. Indices count up from `first` row by row and wrap past 255, so a
// position can be told from its value: `image(2, 2, 2, 1)` holds 1 2 over 3 4. The colour plane
// stays empty.
HdImage image(std::int32_t scale, std::uint32_t w, std::uint32_t h, std::uint8_t first) {
    HdImage img;
    img.scale = scale;
    img.width = w;
    img.height = h;
    for (std::uint32_t i = 0; i < w * h; ++i)
        img.pixels.push_back(static_cast<std::uint8_t>(first + i));
    return img;
}

TEST(HdCanvas, ResetLimits) {
    HdCanvas canvas;
    const std::string message = "HD canvas: scale 5 for 10x10 (allowed scale 1..4, at most 16384 pixels per side)";
    // Caught by hand because the text of the message is checked, not just the type. `FAIL` ends
    // the test if nothing is thrown.
    try {
        canvas.reset({0, 0, 10, 10}, 5, 0);
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_EQ(e.what(), message);
    }
    // The limit applies to HD pixels: 4100 * 4 = 16400 is over it, while 4096 * 4 = 16384 below is
    // exactly at it. The canvas must also stay usable after a refused reset.
    EXPECT_THROW(canvas.reset({0, 0, 4100, 1}, 4, 0), std::invalid_argument);
    canvas.reset({0, 0, 4096, 1}, 4, 9);
    EXPECT_EQ(canvas.size(), (Size{16384, 4}));
    // The last pixel of the largest side can be read, and one column further throws.
    EXPECT_EQ(canvas.index_at({16383, 3}), 9);
    EXPECT_THROW((void)canvas.index_at({16384, 0}), std::out_of_range);
}

TEST(HdCanvas, SetBlocksAndClearsOverrides) {
    HdCanvas canvas;
    // With the area at {10, 20} and scale 3, game pixel {11, 21} covers HD pixels 3 to 5 in both
    // directions.
    canvas.reset({10, 20, 4, 4}, 3, 0);
    // Three by three HD pixels are exactly one game pixel at this scale.
    HdImage coloured = image(3, 3, 3, 1);
    coloured.colours.assign(9, 0x01'102030);
    canvas.blit(coloured, {11, 21}, {0, 0, 100, 100}, {});
    EXPECT_EQ(canvas.colour_at({3, 3}), 0x01'102030u);
    // Writes the game pixel that the blit has just coloured. All nine HD pixels must take the
    // index and lose their override.
    canvas.set({11, 21}, 77);
    for (std::int32_t y = 3; y < 6; ++y)
        for (std::int32_t x = 3; x < 6; ++x) {
            EXPECT_EQ(canvas.index_at({x, y}), 77);
            EXPECT_EQ(canvas.colour_at({x, y}), 0u);
        }
    canvas.set({9, 21}, 5); // outside the area
    // HD column 0 of the same row, where the write would show if it were moved to the edge instead
    // of being ignored. It still holds the reset's fill.
    EXPECT_EQ(canvas.index_at({0, 3}), 0);
}

TEST(HdCanvas, BlitOptions) {
    // Created before the first blit, so that the line logged for the skipped image is caught.
    vlm::test::LogCapture log;
    HdCanvas canvas;
    canvas.reset({0, 0, 4, 4}, 2, 50);
    // At scale 3 this image is 2 by 2 game pixels and would lie within the area, but its scale
    // alone rules it out.
    canvas.blit(image(3, 6, 6, 1), {0, 0}, {0, 0, 4, 4}, {});
    EXPECT_EQ(log.lines_with("HD blit: image 6x6 at scale 3 does not fit the canvas scale 2; skipped").size(), 1u);
    // The fill of the reset is still there, so nothing of the skipped image was drawn.
    EXPECT_EQ(canvas.index_at({0, 0}), 50);

    // Transparent: index 0 without colour is skipped, index 0 with a colour is drawn.
    HdImage img = image(2, 2, 2, 0);
    // The first row holds two zeros that differ only in their colour, so one is skipped and the
    // other drawn.
    img.pixels = {0, 0, 7, 8};
    img.colours = {0, 0x01'000001, 0, 0};
    HdCanvas::BlitOptions transparent;
    transparent.transparent = true;
    // Game pixel {1, 1} at scale 2 puts the image's first pixel at HD {2, 2}.
    canvas.blit(img, {1, 1}, {0, 0, 4, 4}, transparent);
    EXPECT_EQ(canvas.index_at({2, 2}), 50);
    EXPECT_EQ(canvas.index_at({3, 2}), 0);
    EXPECT_EQ(canvas.colour_at({3, 2}), 0x01'000001u);
    EXPECT_EQ(canvas.index_at({2, 3}), 7);

    // Mirror reads rows from the right; max_rows 0 draws nothing.
    HdCanvas::BlitOptions mirror;
    mirror.mirror = true;
    // The image's first row is 1 2, and mirrored it lands as 2 1.
    canvas.blit(image(2, 2, 2, 1), {0, 0}, {0, 0, 4, 4}, mirror);
    EXPECT_EQ(canvas.index_at({0, 0}), 2);
    EXPECT_EQ(canvas.index_at({1, 0}), 1);
    HdCanvas::BlitOptions none;
    none.max_rows = 0;
    // Indices from 90 up would be easy to see here, but the mirrored 2 must remain.
    canvas.blit(image(2, 2, 2, 90), {0, 0}, {0, 0, 4, 4}, none);
    EXPECT_EQ(canvas.index_at({0, 0}), 2);

    // A remapped override follows the palette change, or is dropped without a palette.
    std::array<std::uint8_t, 256> remap{};
    // Starts as the identity, so that only index 5 is changed below.
    for (std::size_t i = 0; i < 256; ++i)
        remap[i] = static_cast<std::uint8_t>(i);
    remap[5] = 6;
    vlm::formats::Palette palette;
    // The entries differ by +10, -10 and 0, which covers a channel going up, one going down and
    // one staying.
    palette.set_entry(5, 100, 100, 100);
    palette.set_entry(6, 110, 90, 100);
    // One HD pixel at scale 2, a quarter of a game pixel. An image need not fill whole game
    // pixels.
    HdImage car = image(2, 1, 1, 5);
    car.colours = {0x01'0A0A0A};
    HdCanvas::BlitOptions recolour;
    recolour.remap = &remap;
    canvas.blit(car, {0, 0}, {0, 0, 4, 4}, recolour);
    // The index is remapped either way. Without a palette there is no telling how the colour
    // should move, so the pixel falls back to its index alone.
    EXPECT_EQ(canvas.index_at({0, 0}), 6);
    EXPECT_EQ(canvas.colour_at({0, 0}), 0u);
    recolour.palette = &palette;
    canvas.blit(car, {0, 0}, {0, 0, 4, 4}, recolour);
    // 0x0A moves by the entries' differences: 10+10 = 0x14, 10-10 = 0 and 10+0 = 0x0A.
    EXPECT_EQ(canvas.colour_at({0, 0}), 0x01'14000Au);
}

TEST(HdCanvas, ScrollKeepsUncoveredStrips) {
    HdCanvas canvas;
    canvas.reset({0, 0, 8, 6}, 1, 0);
    // Each index spells out its place as ten times the row plus the column, so a scrolled pixel
    // shows where it came from: 57 is row 5, column 7.
    for (std::int32_t y = 0; y < 6; ++y)
        for (std::int32_t x = 0; x < 8; ++x)
            canvas.set({x, y}, static_cast<std::uint8_t>(10 * y + x));
    // A move by the full width leaves nothing of the old picture in view, and the canvas treats it
    // as no move at all.
    canvas.scroll({8, 0});
    EXPECT_EQ(canvas.index_at({0, 0}), 0);
    EXPECT_EQ(canvas.index_at({7, 5}), 57);
    // Moves the picture 3 to the left and 2 down.
    canvas.scroll({-3, 2});
    for (std::int32_t y = 0; y < 6; ++y)
        for (std::int32_t x = 0; x < 8; ++x) {
            // Only these pixels have a source inside the canvas. The top two rows and the last
            // three columns are uncovered and keep what they held.
            const bool moved = y >= 2 && x < 5;
            // Pixel {0, 2} takes what was at {3, 0}, so 10 * 0 + 0 + 3 = 3, while the uncovered
            // {5, 0} keeps its 5.
            const int want = moved ? 10 * (y - 2) + x + 3 : 10 * y + x;
            EXPECT_EQ(canvas.index_at({x, y}), want) << x << "," << y;
        }
}

TEST(HdCanvas, ComposeShiftsOverridesWithTheirPalette) {
    HdCanvas canvas;
    canvas.reset({0, 0, 2, 1}, 1, 3);
    HdImage img = image(1, 2, 1, 3);
    img.pixels = {3, 3};
    // The first override equals the base entry of index 3, and the second lies 4, 5 and 6 above
    // it.
    img.colours = {0x01'405060, 0x01'445566};
    canvas.blit(img, {0, 0}, {0, 0, 2, 1}, {});
    vlm::formats::Palette base;
    base.set_entry(3, 0x40, 0x50, 0x60);
    vlm::formats::Palette brighter;
    brighter.set_entry(3, 0x50, 0x60, 0x70);
    Rgba32Image out;
    canvas.compose_all(brighter, base, {}, out);
    // An override equal to its base colour shows the current colour; another keeps its offset.
    EXPECT_EQ(vlm::render::test::rgba_at(out, 0, 0), (std::array<std::uint8_t, 4>{0x50, 0x60, 0x70, 255}));
    // The offsets are added to the current entry: 0x50+4, 0x60+5 and 0x70+6.
    EXPECT_EQ(vlm::render::test::rgba_at(out, 1, 0), (std::array<std::uint8_t, 4>{0x54, 0x65, 0x76, 255}));
    // A darker palette scales the offsets down by the brightness ratio.
    vlm::formats::Palette darker;
    darker.set_entry(3, 0x20, 0x28, 0x30);
    // This palette is half as bright as the base, so the offsets 4, 5 and 6 become 2, 2 and 3, the
    // 2.5 losing its fraction.
    canvas.compose_all(darker, base, {}, out);
    EXPECT_EQ(vlm::render::test::rgba_at(out, 0, 0), (std::array<std::uint8_t, 4>{0x20, 0x28, 0x30, 255}));
    EXPECT_EQ(vlm::render::test::rgba_at(out, 1, 0), (std::array<std::uint8_t, 4>{0x22, 0x2A, 0x33, 255}));
    // An overlay off the canvas is clipped, not written past the output.
    const PaletteRegion off{{1, -5, 100, 100}, &base};
    // The overlay starts at column 1 and reaches above, below and right of the canvas. Pixel 1 is
    // shown through the base palette itself, so its override appears unchanged.
    canvas.compose_all(darker, base, std::span(&off, 1), out);
    // Two pixels of four bytes each: the overlay's 100 by 100 must not enlarge the output.
    EXPECT_EQ(out.pixels.size(), 8u);
    EXPECT_EQ(vlm::render::test::rgba_at(out, 1, 0), (std::array<std::uint8_t, 4>{0x44, 0x55, 0x66, 255}));
}

/// A canvas of random blocks, and at random some HD pixels of their own and true-colour overrides,
/// so that rows of one game pixel differ now and then.
HdCanvas random_canvas(const Rect& area, std::int32_t scale, bool colours, std::mt19937& random) {
    HdCanvas canvas;
    canvas.reset(area, scale, static_cast<std::uint8_t>(random()));
    // Only five different indices are used, so equal neighbours and equal rows are frequent.
    for (std::int32_t y = area.y; y < area.y + area.height; ++y)
        for (std::int32_t x = area.x; x < area.x + area.width; ++x)
            canvas.set({x, y}, static_cast<std::uint8_t>(random() % 5));
    // Art of random indices, and art of one index whose rows differ only in their overrides.
    HdImage art = image(scale, 3, 2, 0);
    // Copied before either image gets colours, so the two differ in their indices and later draw
    // their colours separately.
    HdImage flat = art;
    for (auto& p : art.pixels)
        p = static_cast<std::uint8_t>(random());
    // With one index everywhere, two rows of this image can be told apart only by their overrides.
    std::fill(flat.pixels.begin(), flat.pixels.end(), std::uint8_t{3});
    if (colours)
        for (std::size_t i = 0; i < art.pixels.size(); ++i) {
            // About half the pixels get no override, so coloured and plain pixels lie side by
            // side.
            art.colours.push_back(random() % 2 ? 0u : 0x0100'0000u | (random() & 0xFF'FFFFu));
            flat.colours.push_back(random() % 2 ? 0u : 0x0100'0000u | (random() & 0xFF'FFFFu));
        }
    for (int k = 0; k < 6; ++k) {
        // The modulo is taken on unsigned numbers, which keeps the point inside the area. The
        // image may still run over the right or lower edge, where the clip cuts it.
        const Point at{area.x + static_cast<std::int32_t>(random() % static_cast<std::uint32_t>(area.width)),
                       area.y + static_cast<std::int32_t>(random() % static_cast<std::uint32_t>(area.height))};
        canvas.blit(k % 2 ? flat : art, at, area, {});
    }
    return canvas;
}

TEST(HdCanvas, RowsWriteLikeSetOnRandomRows) {
    std::mt19937 random(42);
    // Rows narrower and wider than a vector, starting before, inside and reaching past the area.
    const std::int32_t widths[] = {1, 3, 15, 16, 17, 33, 70};
    for (std::int32_t scale = 1; scale <= max_hd_scale; ++scale)
        for (const std::int32_t width : widths)
            for (const int marking : {0, 1, 2, 3}) // none written, all, at random, one run
                for (const bool colours : {false, true})
                    for (const std::int32_t start : {-3, 4, 30}) {
                        SCOPED_TRACE(testing::Message()
                                     << "scale " << scale << " width " << width << " marking " << marking << " start "
                                     << start << (colours ? " colours" : ""));
                        // Wider than some of the rows and narrower than the longest, so a row can
                        // end inside the area or go past it.
                        const Rect area{2, 5, 40, 3};
                        HdCanvas fast = random_canvas(area, scale, colours, random);
                        // Copied before any change, so both canvases start with the same indices
                        // and overrides.
                        HdCanvas plain = fast;
                        std::vector<std::uint8_t> row(static_cast<std::size_t>(width)), marks(row.size());
                        for (std::size_t i = 0; i < row.size(); ++i) {
                            row[i] = static_cast<std::uint8_t>(random());
                            // In the random marking a mark is 1, 2 or 3, since any non-zero value
                            // counts. The single run covers a third up to half of the row: columns
                            // 5 to 7 for width 17, and nothing for widths 1 and 3.
                            marks[i] = marking == 1   ? 1
                                       : marking == 2 ? static_cast<std::uint8_t>(random() % 2 * (1 + random() % 3))
                                       : marking == 3
                                           ? static_cast<std::uint8_t>(i >= row.size() / 3 && i < row.size() / 2)
                                           : 0;
                        }
                        // The middle of the three game rows, so a write that slips a row up or
                        // down still lands on the canvas and shows. Start -3 puts the first three
                        // entries left of the area.
                        const Point at{area.x + start, area.y + 1};
                        fast.set_marked(at, row, marks);
                        // `set` ignores points outside the area, so this loop needs no clipping of
                        // its own.
                        for (std::size_t i = 0; i < row.size(); ++i)
                            if (marks[i]) plain.set({at.x + static_cast<std::int32_t>(i), at.y}, row[i]);
                        ASSERT_TRUE(std::ranges::equal(fast.indices(), plain.indices()));
                        // Marked pixels must lose their overrides, and unmarked ones must keep
                        // theirs.
                        ASSERT_TRUE(std::ranges::equal(fast.colours(), plain.colours()));
                    }
}

TEST(HdCanvas, CopyFromWritesLikeSet) {
    std::mt19937 random(7);
    // Larger than the area to the right and below, so the copy has to be cut to both the picture
    // and the area.
    Framebuffer8 picture({37, 9});
    for (auto& p : picture.pixels())
        p = static_cast<std::uint8_t>(random());
    for (std::int32_t scale = 1; scale <= max_hd_scale; ++scale) {
        SCOPED_TRACE(scale);
        const Rect area{3, 1, 30, 6};
        // Only the even scales get overrides, so copies with and without a colour plane are both
        // covered.
        HdCanvas fast = random_canvas(area, scale, scale % 2 == 0, random);
        HdCanvas plain = fast;
        // Sticks out of the picture on the left by 2 and at the bottom. What is left is columns 0
        // to 32 and rows 2 to 8.
        const Rect part{-2, 2, 35, 20};
        fast.copy_from(picture, part);
        // Picture and canvas share game coordinates: picture pixel {x, y} goes to game pixel {x,
        // y}, not to an offset from the area. `set` drops those outside the area.
        for (std::int32_t y = 2; y < picture.height(); ++y)
            for (std::int32_t x = 0; x < 33; ++x)
                plain.set({x, y}, picture.at({x, y}));
        EXPECT_TRUE(std::ranges::equal(fast.indices(), plain.indices()));
        EXPECT_TRUE(std::ranges::equal(fast.colours(), plain.colours()));
    }
}

TEST(HdCanvas, ComposeMatchesPixelByPixel) {
    std::mt19937 random(11);
    vlm::formats::Palette base, current;
    // Two unrelated random palettes make each override depend on both the base and the current
    // entry of its index.
    for (std::uint32_t i = 0; i < 256; ++i) {
        base.set_entry(i, static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random()),
                       static_cast<std::uint8_t>(random()));
        current.set_entry(i, static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random()),
                          static_cast<std::uint8_t>(random()));
    }
    // Areas large enough to be written around the caches, and small ones; odd widths.
    const Rect areas[] = {{0, 0, 7, 5}, {3, 2, 131, 3}, {0, 0, 300, 60}};
    for (std::int32_t scale = 1; scale <= max_hd_scale; ++scale)
        for (const Rect& area : areas)
            for (const bool colours : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << "scale " << scale << " width " << area.width << (colours ? " colours" : ""));
                const HdCanvas canvas = random_canvas(area, scale, colours, random);
                Rgba32Image fast;
                // Lets the composition set the size of the output, which the slow version then
                // takes over.
                canvas.compose_all(current, base, {}, fast);
                // One pixel at a time shares nothing between pixels or rows.
                Rgba32Image plain = fast;
                // Zeroed first, so that a pixel the single-pixel compositions miss cannot keep the
                // fast result.
                std::fill(plain.pixels.begin(), plain.pixels.end(), 0);
                std::vector<Rect> pixels;
                for (std::int32_t y = 0; y < canvas.size().height; ++y)
                    for (std::int32_t x = 0; x < canvas.size().width; ++x)
                        pixels.push_back({x, y, 1, 1});
                // Each rectangle is one HD pixel, so nothing worked out for a neighbour or for the
                // row above can be reused.
                canvas.compose(current, base, pixels, plain);
                ASSERT_EQ(fast, plain);
                // A part of it, as a dirty update does.
                std::fill(fast.pixels.begin(), fast.pixels.end(), 0);
                // Leaves out the first row and the first and last columns but reaches the bottom
                // row. On a 7 by 5 canvas that is 5 by 4 pixels.
                const Rect part{1, 1, canvas.size().width - 2, canvas.size().height - 1};
                canvas.compose(current, base, std::span(&part, 1), fast);
                for (std::int32_t y = 0; y < canvas.size().height; ++y)
                    for (std::int32_t x = 0; x < canvas.size().width; ++x) {
                        // No lower limit is checked because the part goes down to the last row.
                        const bool inside = x >= 1 && y >= 1 && x < canvas.size().width - 1;
                        // Pixels outside the part must keep all four zero bytes, alpha included.
                        const auto want =
                            inside ? vlm::render::test::rgba_at(plain, x, y) : std::array<std::uint8_t, 4>{};
                        ASSERT_EQ(vlm::render::test::rgba_at(fast, x, y), want) << x << "," << y;
                    }
            }
}

TEST(HdCanvas, RowsLeftByAResetReadAsItsFill) {
    // A reset fills each row on its first access; every access must see the fill, whether it
    // writes the row whole, in part or not at all.
    const Rect area{3, 2, 21, 4};
    // Values run from 40 to 56, so none can be mistaken for the fills, rows and marks used below.
    const Framebuffer8 picture = [] {
        Framebuffer8 p({30, 10});
        for (std::size_t i = 0; i < p.pixels().size(); ++i)
            p.pixels()[i] = static_cast<std::uint8_t>(40 + i % 17);
        return p;
    }();
    const std::vector<std::uint8_t> row(area.width, 9);
    std::vector<std::uint8_t> some(row.size(), 1), all(row.size(), 1);
    // Gaps at the first, a middle and the last column, so the row counts as whole from neither
    // end.
    some[0] = some[7] = some[20] = 0;
    struct Case {
        const char* what;
        // Run once on each of the two canvases, so it must do the same thing both times and take
        // the scale from the canvas it is given.
        std::function<void(HdCanvas&)> change;
    };
    // clang-format off
    const Case cases[] = {
        {"nothing",                  [](HdCanvas&) {}},
        {"one pixel",                [](HdCanvas& c) { c.set({5, 3}, 200); }},
        {"a part filled",            [](HdCanvas& c) { c.fill({4, 3, 5, 2}, 7); }},
        {"whole rows filled",        [&](HdCanvas& c) { c.fill({0, 3, 40, 2}, 7); }},
        {"a row with marks",         [&](HdCanvas& c) { c.set_marked({area.x, 4}, row, some); }},
        {"a whole row",              [&](HdCanvas& c) { c.set_marked({area.x, 4}, row, all); }},
        {"a row from the second",    [&](HdCanvas& c) { c.set_marked({area.x + 1, 4}, row, all); }},
        {"a row ending short",       [&](HdCanvas& c) {
            // Stops one game pixel before the end of the 21 wide area, so the last column must
            // still show the fill.
            c.set_marked({area.x, 4}, std::span(row).first(20), std::span(all).first(20)); }},
        {"a picture's part",         [&](HdCanvas& c) { c.copy_from(picture, {5, 2, 6, 3}); }},
        {"a picture's whole width",  [&](HdCanvas& c) { c.copy_from(picture, {0, 3, 30, 2}); }},
        {"art",                      [](HdCanvas& c) { c.blit(image(c.scale(), 3, 2, 50), {6, 3}, c.area(), {}); }},
        {"a scroll",                 [](HdCanvas& c) { c.scroll({c.scale(), -c.scale()}); }},
        {"a row, then a scroll",     [&](HdCanvas& c) { c.set_marked({area.x, 4}, row, all); c.scroll({0, c.scale()}); }},
        {"rows filled to their end", [&](HdCanvas& c) { c.fill({10, 3, 40, 2}, 7); }},
        {"reset again after a row",  [&](HdCanvas& c) { c.set_marked({area.x, 4}, row, all); c.reset(area, c.scale(), 8); }},
        // A row written whole (or from an unfilled start) is kept as its game row; everything after
        // must see it widened.
        {"a row, then a pixel in it",     [&](HdCanvas& c) { c.set_marked({area.x, 4}, row, all); c.set({9, 4}, 3); }},
        {"a row, then marks over it",     [&](HdCanvas& c) { c.set_marked({area.x, 4}, row, all);
            // The marks begin with a gap, so the row below has to show through at the first column
            // of the new one.
            c.set_marked({area.x + 2, 4}, std::span(picture.row(3)).first(15), std::span(some).first(15)); }},
        {"a row, then art over its end",  [&](HdCanvas& c) { c.set_marked({area.x, 4}, row, all);
            // Begins 3 game pixels before the area's end, so the image can only replace the tail
            // of the row.
            c.blit(image(c.scale(), 5, 3, 60), {area.x + 18, 4}, c.area(), {}); }},
        {"a row, then art in its middle", [&](HdCanvas& c) { c.set_marked({area.x, 4}, row, all);
            // A single HD pixel, which at larger scales changes only a corner of one game pixel.
            // The row can then no longer be described by one index per game pixel.
            HdImage art = image(c.scale(), 1, 1, 90);
            c.blit(art, {area.x + 7, 4}, c.area(), {}); }},
        {"a row, then a part filled",     [&](HdCanvas& c) { c.set_marked({area.x, 3}, row, all); c.fill({4, 3, 5, 2}, 7); }},
        {"rows, then filled whole",       [&](HdCanvas& c) { c.set_marked({area.x, 3}, row, some);
            // Fills over one row with gaps and one without, and the fill covers both completely.
            c.set_marked({area.x, 4}, row, all); c.fill({0, 3, 40, 2}, 7); }},
        {"a row, then a picture's part",  [&](HdCanvas& c) { c.set_marked({area.x, 3}, row, all); c.copy_from(picture, {5, 2, 6, 3}); }},
        {"a row over a row with marks",   [&](HdCanvas& c) { c.set_marked({area.x, 4}, row, some);
            c.set_marked({area.x + 1, 4}, std::span(picture.row(2)).first(20), std::span(some).first(20)); }},
        {"a row, then a scroll across",   [&](HdCanvas& c) { c.set_marked({area.x, 4}, row, some); c.scroll({1, 1}); }},
        {"a row, then overrides",         [&](HdCanvas& c) { c.set_marked({area.x, 4}, row, all);
            // Draws overrides across rows 2 and up, then writes row 5, so a whole row is also
            // written once the canvas has a colour plane.
            HdImage coloured = image(c.scale(), 2, 2, 30);
            coloured.colours.assign(coloured.pixels.size(), 0x0100'0000u | 0x102030u);
            c.blit(coloured, {area.x + 3, 2}, c.area(), {}); c.set_marked({area.x, 5}, row, all); }},
        {"a row, then a part composed",   [&](HdCanvas& c) { c.set_marked({area.x, 4}, row, some);
            Rgba32Image part;
            part.size = c.size();
            part.pixels.assign(Rgba32Image::byte_count(c.size()), 0);
            // Starts one HD row above game row 4 and ends one below it, so the part composed cuts
            // through the neighbours of the row just written.
            const Rect rect{1, c.scale() * 2 - 1, 5, c.scale() + 2};
            c.compose(vlm::render::test::distinct_palette(), vlm::render::test::distinct_palette(), std::span(&rect, 1), part);
            c.set({4, 4}, 1); }},
    };
    // clang-format on
    const auto palette = vlm::render::test::distinct_palette();
    for (std::int32_t scale = 1; scale <= max_hd_scale; ++scale)
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "scale " << scale << ": " << c.what);
            HdCanvas lazy;
            // Leaves storage full of 1 from another size and scale. A row that the next reset does
            // not fill before it is read would then show 1 instead of 8.
            lazy.reset({0, 0, 50, 50}, 2, 1);
            lazy.fill({0, 0, 50, 50}, 1);
            lazy.reset(area, scale, 8);
            // Every pixel written with the fill before anything reads it.
            HdCanvas eager;
            // Reset with 0, so the 8s this canvas holds come from the blit below and do not depend
            // on how a reset fills.
            eager.reset(area, scale, 0);
            // As large as the whole canvas in HD pixels, so that one blit writes each of them.
            HdImage fill = image(scale, static_cast<std::uint32_t>(area.width * scale),
                                 static_cast<std::uint32_t>(area.height * scale), 0);
            std::fill(fill.pixels.begin(), fill.pixels.end(), std::uint8_t{8});
            eager.blit(fill, {area.x, area.y}, area, {});
            // The same operation goes to both canvases, and from here on only their answers are
            // compared.
            c.change(lazy);
            c.change(eager);
            // Single pixels are read first, then both canvases are composed, then their planes are
            // read whole. Each way of reading must agree in turn, after the reads before it.
            for (std::int32_t y = 0; y < eager.size().height; ++y)
                for (std::int32_t x = 0; x < eager.size().width; ++x)
                    ASSERT_EQ(lazy.index_at({x, y}), eager.index_at({x, y})) << x << "," << y;
            Rgba32Image lazy_out, eager_out;
            lazy.compose_all(palette, palette, {}, lazy_out);
            eager.compose_all(palette, palette, {}, eager_out);
            EXPECT_EQ(lazy_out, eager_out);
            EXPECT_TRUE(std::ranges::equal(lazy.indices(), eager.indices()));
            EXPECT_TRUE(std::ranges::equal(lazy.colours(), eager.colours()));
        }
}

/// Art of the canvas's size and scale holding its indices.
HdImage indices_of(const HdCanvas& canvas) {
    // Has no colours, so drawing it onto a canvas puts the indices back without their overrides.
    HdImage all;
    all.scale = canvas.scale();
    all.width = static_cast<std::uint32_t>(canvas.size().width);
    all.height = static_cast<std::uint32_t>(canvas.size().height);
    all.pixels.assign(canvas.indices().begin(), canvas.indices().end());
    return all;
}

TEST(HdCanvas, ComposingAgainGivesWhatAWholeCompositionGives) {
    std::mt19937 random(12);
    vlm::formats::Palette first, second;
    for (std::uint32_t i = 0; i < 256; ++i) {
        first.set_entry(i, static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random()),
                        static_cast<std::uint8_t>(random()));
        second.set_entry(i, static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random()),
                         static_cast<std::uint8_t>(random()));
    }
    const Rect area{2, 1, 40, 12};
    for (std::int32_t scale = 1; scale <= max_hd_scale; ++scale) {
        SCOPED_TRACE(scale);
        HdCanvas canvas = random_canvas(area, scale, false, random);
        HdCanvas other = random_canvas(area, scale, false, random);
        // A pointer, so that a step can switch palettes and both compositions below follow.
        const vlm::formats::Palette* palette = &first;
        // Kept from step to step, so an overlay stays in force until a step clears it.
        std::vector<PaletteRegion> overlays;
        // What a canvas composed for the first time gives: a copy, into a new picture.
        const auto whole = [&](const HdCanvas& c) {
            // The copy is composed into a picture that has never been used, so nothing from an
            // earlier step can be carried over into the expected result.
            const HdCanvas copy = c;
            Rgba32Image fresh;
            copy.compose_all(*palette, first, overlays, fresh);
            return fresh;
        };
        // One picture for all the steps. Each composition finds in it whatever the last step left,
        // which is what the reuse has to cope with.
        Rgba32Image out;
        // The factors 40 and 12 are the area's sides and must change with it, or points would miss
        // the area or leave part of it out.
        const auto random_point = [&] {
            return Point{area.x + static_cast<std::int32_t>(random() % 40),
                         area.y + static_cast<std::int32_t>(random() % 12)};
        };
        struct Step {
            const char* what;
            // Steps run in the order of the list and build on each other. "the overlay gone"
            // clears what the step before it added, so moving or removing one changes what later
            // steps test.
            std::function<void()> change;
        };
        HdImage coloured = image(scale, 2, 2, 7);
        // The bit above the channels marks the value as a colour, and 0x123456 itself has no
        // special meaning.
        coloured.colours.assign(coloured.pixels.size(), 0x0100'0000u | 0x123456u);
        const std::vector<std::uint8_t> row(9, 4), marks{1, 0, 1, 1, 0, 0, 1, 0, 1};
        // As long as the widest row used below, which is 80 game pixels when the area is drawn at
        // scale 2 in place of 4.
        const std::vector<std::uint8_t> every(80, 1);
        Framebuffer8 picture({80, 12});
        for (auto& p : picture.pixels())
            p = static_cast<std::uint8_t>(random() % 6);
        // Every game row written whole from the picture's rows, `shift` rows down.
        const auto draw_whole = [&](HdCanvas& c, std::int32_t shift) {
            // The picture has 12 rows and the row number wraps, so any shift is valid. Another
            // shift gives the same rows at other heights.
            for (std::int32_t y = 0; y < c.area().height; ++y)
                c.set_marked({c.area().x, c.area().y + y},
                             std::span(picture.row((y + shift) % 12)).first(c.area().width),
                             std::span(every).first(c.area().width));
        };
        // A frame of the canvas's size holding other pixels than it.
        const auto frame_of = [&](const HdCanvas& c) {
            // Indices from 100 to 105 do not occur in the picture above, so pixels of such a frame
            // left in `out` stand out.
            Framebuffer8 frame(c.size());
            for (auto& p : frame.pixels())
                p = static_cast<std::uint8_t>(random() % 6 + 100);
            return frame;
        };
        // clang-format off
        const Step steps[] = {
            {"first", [] {}},
            {"nothing changed", [] {}},
            {"one pixel", [&] { canvas.set(random_point(), 200); }},
            {"a pixel set to what it held", [&] { const Point p = random_point();
                // Reads the upper left HD pixel of the game pixel and writes it back. When the
                // whole game pixel already holds that index, the write changes nothing.
                canvas.set(p, canvas.index_at({(p.x - area.x) * scale, (p.y - area.y) * scale})); }},
            {"a filled part", [&] { canvas.fill({5, 3, 7, 4}, 9); }},
            {"a marked row", [&] { canvas.set_marked({4, 6}, row, marks); }},
            {"art", [&] { canvas.blit(image(scale, 3, 5, 20), {10, 2}, area, {}); }},
            {"a scroll", [&] { canvas.scroll({scale, -2 * scale}); }},
            {"another palette", [&] { palette = &second; }},
            {"reset and drawn again", [&] { const HdCanvas before = canvas; canvas.reset(area, scale, 0);
                // Takes one index per game pixel, its upper left, and sets the whole block to it.
                // HD detail from earlier art is lost, while rows of even blocks come back as they
                // were.
                for (std::int32_t y = 0; y < area.height; ++y)
                    for (std::int32_t x = 0; x < area.width; ++x)
                        canvas.set({area.x + x, area.y + y}, before.index_at({x * scale, y * scale})); }},
            {"reset, one row drawn", [&] { canvas.reset(area, scale, 3); canvas.set_marked({area.x, 4}, row, marks); }},
            {"reset, the same row drawn", [&] { canvas.reset(area, scale, 3); canvas.set_marked({area.x, 4}, row, marks); }},
            {"a row written, then reset and drawn", [&] { canvas.set(random_point(), 77); canvas.reset(area, scale, 3);
                // The pixel set to 77 must disappear with the reset, even if its row had no
                // composition in between.
                canvas.set_marked({area.x, 5}, row, marks); }},
            {"a row drawn, then reset and drawn again", [&] { canvas.set_marked({area.x + 2, 6}, row, marks);
                // The row is drawn, wiped and drawn again before the next composition sees any of
                // it.
                canvas.reset(area, scale, 3); canvas.set_marked({area.x + 2, 6}, row, marks); }},
            {"reset twice", [&] { canvas.reset(area, scale, 4); canvas.reset(area, scale, 3); }},
            {"a pixel, a scroll and a pixel", [&] { canvas.set(random_point(), 5); canvas.scroll({0, -scale});
                canvas.set(random_point(), 6); }},
            {"an overlay", [&] { overlays.push_back({{4, 2, 9, 5}, &first}); }},
            {"the overlay gone", [&] { overlays.clear(); }},
            {"another size", [&] { canvas.reset({area.x, area.y, area.width - 3, area.height}, scale, 5); }},
            {"the size back", [&] { canvas.reset(area, scale, 6); canvas.set(random_point(), 1); }},
            {"overrides", [&] { canvas.blit(coloured, {8, 8}, area, {}); }},
            {"overrides again", [&] { canvas.set(random_point(), 2); }},
            {"the overrides gone, the indices kept", [&] { const HdImage all = indices_of(canvas);
                // The indices are saved before the reset and drawn back without colours. The
                // pixels that had overrides must change although their indices are the same.
                canvas.reset(area, scale, 0); canvas.blit(all, {area.x, area.y}, area, {}); }},
            {"composed in between by another canvas", [&] { other.compose_all(*palette, first, {}, out); }},
            {"scrolled with the picture", [&] { canvas.scroll({0, scale}); scroll_image(out, {0, scale}); }},
            {"the picture scrolled alone", [&] { scroll_image(out, {1, scale}); }},
            // The same picture written by anything but the canvas: the frame's plain conversion,
            // the window picture built on it, its edges or a pointer drawn over it (and below, a
            // region enlarged).
            {"converted from a frame in between", [&] { frame_of(canvas).to_rgba(*palette, out); }},
            {"converted with a part through its own palette", [&] { const PaletteRegion part{{1, 1, 6, 3}, &second};
                // Writes `out` from a frame instead of the canvas. The next composition must not
                // take these pixels for its own.
                frame_of(canvas).to_rgba_parts(*palette, std::span(&part, 1), out); }},
            {"a part of a frame converted into it", [&] { const Rect part{0, 2, 9, 3};
                // Overwrites only rows 2 to 4 in the first columns, so most of the picture is
                // still right and only a part has to be put back.
                frame_of(canvas).update_rgba(*palette, std::span(&part, 1), out); }},
            {"a window picture built on it", [&] { const Rgba32Image backdrop = out;
                Rgba32Image shown; frame_of(canvas).to_rgba(second, shown);
                compose_window(&backdrop, shown, out.size, {shown.size, {1, 1, 4, 4}, 0, false}, out); }},
            {"its edges filled", [&] { vlm::formats::IndexedImage inner{4, 3, std::vector<std::uint8_t>(12, 5)};
                fill_edges(inner, second, out.size, {{4, 3}, {1, 1, 8, 6}, 2, false}, {1, 1}, out); }},
            {"a pointer drawn over it", [&] { Rgba32Image dot{{2, 2}, std::vector<std::uint8_t>(16, 255)};
                draw_over(out, dot, {1, 1}); }},
            {"a part composed through another palette", [&] { const Rect part{0, 0, 5, 5};
                // The same canvas writes these pixels, but through the second palette as the
                // current one and only in one corner.
                canvas.compose(second, first, std::span(&part, 1), out); }},
            // Rows drawn whole are kept as game rows and compared as such.
            {"reset, every row drawn whole", [&] { canvas.reset(area, scale, 0); draw_whole(canvas, 0); }},
            {"reset, the same rows drawn whole", [&] { canvas.reset(area, scale, 0); draw_whole(canvas, 0); }},
            {"reset, one row drawn otherwise", [&] { canvas.reset(area, scale, 0); draw_whole(canvas, 0);
                // Row 5 is drawn a second time from another picture row before the composition, so
                // the last write must win.
                canvas.set_marked({area.x, area.y + 5}, picture.row(1), every); }},
            {"one whole row drawn over", [&] { canvas.set_marked({area.x, area.y + 7}, picture.row(2), every); }},
            {"a marked row over whole rows", [&] { canvas.set_marked({area.x + 3, area.y + 8}, row, marks); }},
            {"a part enlarged", [&] { const Rect part{2 * scale, 2 * scale, 4 * scale, 3 * scale};
                enlarge_region(out, *plan_enlargement(out.size, part, 2)); }},
            {"the indices read", [&] { (void)canvas.indices(); }},
            {"reset after reading, drawn whole", [&] { canvas.reset(area, scale, 0); draw_whole(canvas, 1); }},
            {"a pixel in a whole row", [&] { canvas.set(random_point(), 201); }},
            {"art across whole rows", [&] { canvas.blit(image(scale, 2 * scale + 1, 3, 80), {20, 4}, area, {}); }},
            {"whole rows drawn over art", [&] { draw_whole(canvas, 1); }},
            {"a scroll of whole rows", [&] { draw_whole(canvas, 2); canvas.scroll({-scale, scale}); }},
            {"reset, a few rows drawn whole", [&] { canvas.reset(area, scale, 2);
                // Two neighbouring game rows take the same picture row, and all the others keep
                // the fill of 2.
                canvas.set_marked({area.x, area.y + 3}, picture.row(3), every);
                canvas.set_marked({area.x, area.y + 4}, picture.row(3), every); }},
            {"reset, cleared in strips and drawn", [&] { canvas.reset(area, scale, 2);
                // The area is 40 wide, so the strips are 16, 16 and 8. No single fill covers a
                // row, yet together they replace the reset's 2 everywhere.
                for (std::int32_t x = 0; x < area.width; x += 16)
                    canvas.fill({area.x + x, area.y, std::min(16, area.width - x), area.height}, 0);
                for (std::int32_t y = 0; y < area.height; ++y)
                    canvas.set_marked({area.x + 4, area.y + y}, std::span(picture.row(y)).first(9), marks); }},
            {"reset, half of each row drawn", [&] { canvas.reset(area, scale, 2);
                // The row has 80 entries and starts at column 20, so the canvas cuts it at its
                // right edge and the left half keeps the fill.
                for (std::int32_t y = 0; y < area.height; ++y)
                    canvas.set_marked({area.x + 20, area.y + y}, picture.row(y), every); }},
            {"rows drawn whole at another size", [&] { canvas.reset({area.x, area.y, area.width, area.height - 2}, scale, 1);
                draw_whole(canvas, 3); }},
            {"the size back, drawn whole", [&] { canvas.reset(area, scale, 1); draw_whole(canvas, 3); }},
            {"rows drawn whole, a row drawn at another scale", [&] { draw_whole(canvas, 4);
                // Gives the same HD size as before, so the picture keeps its size while the scale
                // changes: at scale 3 the sides are 60 and 18, doubled to 120 and 36.
                canvas.reset({area.x, area.y, area.width * scale / 2, area.height * scale / 2}, 2, 1);
                canvas.set_marked({area.x, area.y + 2}, picture.row(2), every); }},
            {"the scale back, drawn whole", [&] { canvas.reset(area, scale, 1); draw_whole(canvas, 4); }},
        };
        // clang-format on
        for (const Step& step : steps) {
            SCOPED_TRACE(step.what);
            step.change();
            // Composes into the picture from the step before, with the same palette and overlays
            // that `whole` uses.
            canvas.compose_all(*palette, first, overlays, out);
            ASSERT_EQ(out, whole(canvas));
        }
        // Rows whose indices did not change are left as they are: a picture changed behind the
        // canvas's back keeps the change until it says so.
        out.pixels[0] = static_cast<std::uint8_t>(out.pixels[0] + 1);
        // Holds a first byte that the canvas did not write. The composition below must return it
        // untouched, which shows that unchanged rows are skipped and not written again.
        const Rgba32Image changed = out;
        canvas.compose_all(*palette, first, overlays, out);
        EXPECT_EQ(out, changed);
        // Setting this to 0 tells the next composition that the picture cannot be relied on, so
        // all of it is written again. Code that changes the pixels directly has to do the same.
        out.composed = 0;
        canvas.compose_all(*palette, first, overlays, out);
        EXPECT_EQ(out, whole(canvas));
    }
}

} // namespace

TEST(HdCanvas, RowsKeptAsGameRowsComposeLikeWidenedRowsInAnyOrder) {
    // Random turns of every access, drawn from two pictures so that rows often come back to what
    // an earlier composition held. Each composition (partly again, into one picture) must equal a
    // first composition of a canvas holding the same indices written at the HD size.
    std::mt19937 random(21);
    const auto palette = vlm::render::test::distinct_palette();
    // 80 columns suit the widest area below, 20 * 4 at scale 4, and 24 rows its greatest height.
    Framebuffer8 pictures[2] = {Framebuffer8({80, 24}), Framebuffer8({80, 24})};
    // Each half of a row is one of two runs, so that rows differing in one half are common.
    std::uint8_t runs[2][80];
    // Just three different indices, so runs hold many equal neighbours.
    for (auto& run : runs)
        for (auto& p : run)
            p = static_cast<std::uint8_t>(random() % 3);
    for (auto& picture : pictures)
        for (std::int32_t y = 0; y < picture.height(); ++y) {
            // Two bits pick the runs: the lowest one for columns 0 to 19, the next for the rest.
            // That leaves at most four different rows, so a row often equals one composed before.
            const auto halves = random();
            for (std::int32_t x = 0; x < picture.width(); ++x)
                picture.pixels()[static_cast<std::size_t>(y * picture.width() + x)] =
                    runs[(halves >> (x < 20 ? 0 : 1)) & 1][x];
        }
    const std::vector<std::uint8_t> every(80, 1);
    for (std::int32_t scale = 1; scale <= max_hd_scale; ++scale) {
        SCOPED_TRACE(scale);
        const Rect area{3, 2, 40, 12};
        // Same width and scale with three rows fewer, so a reset can leave rows out and bring them
        // back later.
        const Rect shorter{3, 2, 40, 9};
        // The same HD size at scale 2.
        const Rect other_scale{3, 2, 20 * scale, 6 * scale};
        HdCanvas canvas;
        canvas.reset(area, scale, 0);
        // Gives 0 up to n - 1, so `n` must not be 0.
        const auto any = [&](std::uint32_t n) { return static_cast<std::int32_t>(random() % n); };
        const auto whole_rows = [&](const Framebuffer8& picture, std::int32_t shift) {
            // Takes the area from the canvas, not from the constants above, because the turn
            // before may have changed it.
            for (std::int32_t y = 0; y < canvas.area().height; ++y)
                canvas.set_marked({canvas.area().x, canvas.area().y + y},
                                  std::span(picture.row((y + shift) % 24)).first(canvas.area().width),
                                  std::span(every).first(canvas.area().width));
        };
        // Carried through all the turns of one scale, including those that change the size.
        Rgba32Image out;
        struct Turn {
            const char* what;
            std::function<void()> change;
        };
        // clang-format off
        const Turn turns[] = {
            {"reset",                  [&] { canvas.reset(area, scale, static_cast<std::uint8_t>(any(2))); }},
            {"reset shorter",          [&] { canvas.reset(shorter, scale, 1); }},
            {"reset at another scale", [&] { canvas.reset(other_scale, 2, 0); }},
            {"a frame",                [&] { canvas.reset(area, scale, 0); whole_rows(pictures[any(2)], any(2)); }},
            {"a frame in part",        [&] { canvas.reset(area, scale, static_cast<std::uint8_t>(any(2)));
                std::vector<std::uint8_t> marks(40);
                // About three pixels in four are marked, so the fill shows through in scattered
                // places.
                for (auto& m : marks) m = static_cast<std::uint8_t>(any(4) != 0);
                for (std::int32_t y = 0; y < area.height; ++y)
                    canvas.set_marked({area.x, area.y + y}, std::span(pictures[any(2)].row(y)).first(40), marks); }},
            {"a frame cleared in strips", [&] { canvas.reset(area, scale, 1);
                // The fill value is drawn again for each strip, so one row may hold both 0 and 1
                // before the marks are written.
                for (std::int32_t x = 0; x < area.width; x += 16)
                    canvas.fill({area.x + x, area.y, std::min(16, area.width - x), area.height}, static_cast<std::uint8_t>(any(2)));
                std::vector<std::uint8_t> marks(30);
                for (auto& m : marks) m = static_cast<std::uint8_t>(any(3) != 0);
                for (std::int32_t y = 0; y < area.height; ++y)
                    canvas.set_marked({area.x + 5, area.y + y}, std::span(pictures[any(2)].row(y)).first(30), marks); }},
            {"a shorter frame, then a frame", [&] { canvas.reset(shorter, scale, 1); whole_rows(pictures[any(2)], any(2));
                // The shorter frame is not composed in between, so its rows must not appear in the
                // result.
                canvas.reset(area, scale, 0); whole_rows(pictures[any(2)], any(2)); }},
            {"a frame at another scale, then a frame", [&] { canvas.reset(other_scale, 2, 0);
                whole_rows(pictures[any(2)], any(2)); canvas.reset(area, scale, 0); whole_rows(pictures[any(2)], any(2)); }},
            {"rows drawn whole",       [&] { whole_rows(pictures[any(2)], any(2)); }},
            {"a row drawn whole",      [&] { const std::int32_t y = any(static_cast<std::uint32_t>(canvas.area().height));
                // Uses picture row `y` for canvas row `y`, the same pairing as a whole frame with
                // no shift, so the row may match what is already there.
                canvas.set_marked({canvas.area().x, canvas.area().y + y}, std::span(pictures[any(2)].row(y)).first(canvas.area().width),
                                  std::span(every).first(canvas.area().width)); }},
            {"a row drawn in part",    [&] { std::vector<std::uint8_t> marks(12);
                for (auto& m : marks) m = static_cast<std::uint8_t>(any(2));
                // Up to 29 columns in and 12 long, so the row may end just past the 40 wide area,
                // or further past a narrower one.
                canvas.set_marked({canvas.area().x + any(30), canvas.area().y + any(static_cast<std::uint32_t>(canvas.area().height))},
                                  std::span(pictures[any(2)].row(1)).first(12), marks); }},
            {"a pixel",                [&] { canvas.set({canvas.area().x + any(20), canvas.area().y + any(6)},
                                                        static_cast<std::uint8_t>(any(3))); }},
            {"a part filled",          [&] { canvas.fill({canvas.area().x + any(20), canvas.area().y + any(6), 1 + any(25), 1 + any(3)},
                                                         static_cast<std::uint8_t>(any(3))); }},
            {"art",                    [&] { canvas.blit(image(canvas.scale(), static_cast<std::uint32_t>(1 + any(9)), 3, 1),
                                                         {canvas.area().x + any(30), canvas.area().y + any(8)}, canvas.area(), {}); }},
            {"a scroll",               [&] { canvas.scroll({any(5) - 2, any(5) - 2}); }},
            {"the indices read",       [&] { (void)canvas.indices(); }},
            {"a part composed",        [&] { const Rect part{0, any(8), 7, 5};
                // `out` may be empty or still have the size before the last reset, and a part is
                // only composed into a picture that already has the canvas's size.
                if (out.size == canvas.size()) canvas.compose(palette, palette, std::span(&part, 1), out); }},
        };
        // clang-format on
        for (int k = 0; k < 400; ++k) {
            // Turns are drawn with repetition and depend on all the turns before them, so a
            // failure at turn k needs the whole series up to k.
            const Turn& turn = turns[random() % std::size(turns)];
            SCOPED_TRACE(testing::Message() << "turn " << k << ": " << turn.what);
            turn.change();
            canvas.compose_all(palette, palette, {}, out);
            // The indices are read from a copy because reading them is a turn of its own. Doing it
            // on the canvas each time would leave few turns that run without it.
            HdCanvas copy = canvas;
            HdCanvas widened;
            // The fill of 0 does not matter, since the blit writes the whole canvas at HD size.
            widened.reset(copy.area(), copy.scale(), 0);
            widened.blit(indices_of(copy), {copy.area().x, copy.area().y}, copy.area(), {});
            Rgba32Image fresh;
            widened.compose_all(palette, palette, {}, fresh);
            // The reused picture must equal one composed for the first time from a canvas that has
            // had just one blit.
            ASSERT_EQ(out, fresh);
        }
    }
}

namespace {

/// The canvas as its operations are described, one HD pixel at a time.
struct PlainCanvas {
    // In game pixels, and it may begin away from the origin. The planes below start at its upper
    // left corner.
    Rect area;
    std::int32_t s = 1;
    // In HD pixels: the area's sides times `s`.
    Size size;
    std::vector<std::uint8_t> indices;
    // Always as long as `indices`, with 0 for no override. The canvas may have no colour plane at
    // all, so the two are compared through `colour_at` and not as whole planes.
    std::vector<std::uint32_t> colours;

    // Expects a pixel inside the canvas, and a negative coordinate would turn into a huge index.
    // Callers clip first.
    std::size_t at(std::int32_t x, std::int32_t y) const {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(size.width) + static_cast<std::size_t>(x);
    }
    void reset(const Rect& a, std::int32_t scale, std::uint8_t fill) {
        area = a;
        s = scale;
        size = {a.width * scale, a.height * scale};
        indices.assign(static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height), fill);
        // A reset removes the overrides along with the indices.
        colours.assign(indices.size(), 0);
    }
    void set(Point p, std::uint8_t v) {
        // Points outside are ignored, and the right and lower edges do not belong to the area.
        if (p.x < area.x || p.y < area.y || p.x >= area.x + area.width || p.y >= area.y + area.height) return;
        for (std::int32_t r = 0; r < s; ++r)
            for (std::int32_t c = 0; c < s; ++c) {
                // The game pixel's block starts at its distance from the area's corner times the
                // scale. Game pixel 11 in an area from 10 starts at HD column 3 when the scale is
                // 3.
                const std::size_t i = at((p.x - area.x) * s + c, (p.y - area.y) * s + r);
                indices[i] = v;
                colours[i] = 0;
            }
    }
    void scroll(Point d) {
        // No move, or one that would push the whole picture out of view, leaves everything as it
        // is, and that includes the overrides.
        if ((d.x == 0 && d.y == 0) || std::abs(d.x) >= size.width || std::abs(d.y) >= size.height) return;
        // Reads come from copies, so the order of the loops does not matter even though source and
        // target overlap.
        const auto old_indices = indices;
        const auto old_colours = colours;
        // Visits only pixels whose source is on the canvas. With height 6 and d.y = 2 these are
        // rows 2 to 5, and with d.y = -2 rows 0 to 3. The others keep their old contents.
        for (std::int32_t y = std::max(0, d.y); y < std::min(size.height, size.height + d.y); ++y)
            for (std::int32_t x = std::max(0, d.x); x < std::min(size.width, size.width + d.x); ++x) {
                indices[at(x, y)] = old_indices[at(x - d.x, y - d.y)];
                colours[at(x, y)] = old_colours[at(x - d.x, y - d.y)];
            }
    }
    // Leaves out the remap and the palette, which the trials do not use, and expects art of the
    // canvas's scale whose planes match its sides.
    void blit(const HdImage& art, Point to, const Rect& clip, const HdCanvas::BlitOptions& o) {
        const std::int32_t cx0 = std::max(clip.x, area.x) - area.x;
        const std::int32_t cx1 = std::min(area.x + area.width, clip.x + clip.width) - area.x;
        const std::int32_t cy0 = std::max(clip.y, area.y) - area.y;
        const std::int32_t cy1 = std::min(area.y + area.height, clip.y + clip.height) - area.y;
        if (cx0 >= cx1 || cy0 >= cy1) return;
        const std::int32_t ox = to.x - area.x, oy = to.y - area.y;
        const auto width = static_cast<std::int32_t>(art.width);
        const auto height = static_cast<std::int32_t>(art.height);
        // The limit is in game rows, so it is multiplied by the scale and then cut to the height
        // of the art.
        const std::int32_t rows = o.max_rows >= 0 ? std::min(s * o.max_rows, height) : height;
        // The bounds keep both the art's own pixel and the place it lands on in range, even when
        // the art starts outside the area.
        for (std::int32_t r = std::max((cy0 - oy) * s, 0); r < std::min((cy1 - oy) * s, rows); ++r)
            for (std::int32_t c = std::max((cx0 - ox) * s, 0); c < std::min((cx1 - ox) * s, width); ++c) {
                const auto from = static_cast<std::size_t>(r * width + (o.mirror ? width - 1 - c : c));
                const std::uint8_t h = art.pixels[from];
                const std::uint32_t colour = art.colours.empty() ? 0 : art.colours[from];
                if (o.transparent && h == 0 && colour == 0) continue;
                indices[at(s * ox + c, s * oy + r)] = h;
                // Written even when it is 0, so art without a colour removes the override below
                // it.
                colours[at(s * ox + c, s * oy + r)] = colour;
            }
    }
    void expect_composed(const vlm::formats::Palette& palette, const Rgba32Image& out, const Rect& part) const {
        for (std::int32_t y = std::max(part.y, 0); y < std::min(part.y + part.height, size.height); ++y)
            for (std::int32_t x = std::max(part.x, 0); x < std::min(part.x + part.width, size.width); ++x) {
                // Pixels with an override are left out, because their colour depends on blending
                // that this model does not repeat.
                if (colours[at(x, y)] != 0) continue;
                const auto rgb = palette.entry(indices[at(x, y)]);
                // Compares the three colour bytes and leaves alpha alone. On failure the macro
                // returns from this function only, so the calls are wrapped to stop the test as
                // well.
                ASSERT_TRUE(
                    std::equal(rgb.begin(), rgb.end(), out.pixels.begin() + 4 * static_cast<std::ptrdiff_t>(at(x, y))))
                    << "composed pixel " << x << "," << y;
            }
    }
};

TEST(HdCanvas, EveryOperationInAnyOrderGivesThePixelsItDescribes) {
    std::mt19937 random(9);
    // Gives 0 up to n - 1, so `n` must be positive.
    const auto below = [&random](std::int32_t n) {
        return static_cast<std::int32_t>(random() % static_cast<std::uint32_t>(n));
    };
    const auto byte = [&random] { return static_cast<std::uint8_t>(random()); };
    Framebuffer8 picture({60, 40});
    for (auto& p : picture.pixels())
        p = byte();
    const vlm::formats::Palette palette = vlm::render::test::distinct_palette();
    for (int trial = 0; trial < 400; ++trial) {
        // Small areas near the origin, up to 40 by 20 game pixels and down to a single one, so
        // that edges and narrow rows come up often.
        Rect area{below(5), below(5), 1 + below(40), 1 + below(20)};
        std::int32_t scale = 1 + below(max_hd_scale);
        HdCanvas canvas;
        PlainCanvas plain;
        canvas.reset(area, scale, 3);
        plain.reset(area, scale, 3);
        // Empty at the start of a trial and then kept over its steps, so a composition may find it
        // at the right size, at an old one or without any pixels.
        Rgba32Image out;
        for (int step = 0; step < 40; ++step) {
            SCOPED_TRACE(testing::Message() << "trial " << trial << " step " << step << " scale " << scale);
            // Values 0 to 7 have a case each, and 8 goes to the default, the reset.
            switch (below(9)) {
            case 0: {
                // From -3 to 46 across and -3 to 26 down. No area reaches beyond 43 and 23, so
                // some points miss on each side.
                const Point p{below(50) - 3, below(30) - 3};
                const std::uint8_t v = byte();
                canvas.set(p, v);
                plain.set(p, v);
                break;
            }
            case 1: {
                const Rect r{below(50) - 5, below(30) - 5, below(50), below(20)};
                const std::uint8_t v = byte();
                canvas.fill(r, v);
                // Takes a fill to mean a `set` of each pixel in the rectangle, which also handles
                // empty rectangles and the parts outside the area.
                for (std::int32_t y = r.y; y < r.y + r.height; ++y)
                    for (std::int32_t x = r.x; x < r.x + r.width; ++x)
                        plain.set({x, y}, v);
                break;
            }
            case 2: {
                const Rect r{below(50) - 5, below(30) - 5, below(60), below(20)};
                canvas.copy_from(picture, r);
                // The rectangle is cut to the picture here, and `set` cuts it to the area.
                for (std::int32_t y = std::max(r.y, 0); y < std::min(r.y + r.height, picture.height()); ++y)
                    for (std::int32_t x = std::max(r.x, 0); x < std::min(r.x + r.width, picture.width()); ++x)
                        plain.set({x, y}, picture.at({x, y}));
                break;
            }
            case 3: {
                // A row of a draw: marked whole or in part, from the area's first column or about it.
                std::vector<std::uint8_t> row(static_cast<std::size_t>(below(50))), marks(row.size(), 1);
                const bool partly = below(2) == 0;
                for (std::size_t i = 0; i < row.size(); ++i) {
                    row[i] = byte();
                    // Half the rows are marked throughout, and the others in about three places
                    // out of four. A row may also have no entries at all.
                    if (partly) marks[i] = below(4) != 0 ? 1 : 0;
                }
                // Half the rows begin exactly at the area's first column, and the rest from 2
                // before it to 5 after it. The height runs from one row above the area to one
                // below.
                const Point start{below(2) == 0 ? area.x : area.x - 2 + below(8), area.y - 1 + below(area.height + 2)};
                canvas.set_marked(start, row, marks);
                for (std::size_t i = 0; i < row.size(); ++i)
                    if (marks[i]) plain.set({start.x + static_cast<std::int32_t>(i), start.y}, row[i]);
                break;
            }
            case 4: {
                // Up to 4 game pixels across and 3 down in either direction, counted in HD pixels.
                // On a small canvas that can reach its full size, where a scroll does nothing.
                Point d{below(8 * scale + 1) - 4 * scale, below(6 * scale + 1) - 3 * scale};
                // Rounds towards zero to whole game pixels, so -7 at scale 3 becomes -6. Such a
                // move keeps blocks whole, while others cut through them.
                if (below(2) == 0) d = {d.x / scale * scale, d.y / scale * scale};
                canvas.scroll(d);
                plain.scroll(d);
                break;
            }
            case 5: {
                // Any HD size up to 20 by 10 game pixels, so art often ends in the middle of a
                // game pixel.
                HdImage art = image(scale, static_cast<std::uint32_t>(1 + below(20 * scale)),
                                    static_cast<std::uint32_t>(1 + below(10 * scale)), 0);
                for (auto& p : art.pixels)
                    p = below(3) != 0 ? byte() : std::uint8_t{0};
                // One image in three has a colour plane, and about half of its pixels carry a
                // colour.
                if (below(3) == 0)
                    for (std::size_t i = 0; i < art.pixels.size(); ++i)
                        art.colours.push_back(below(2) != 0 ? 0x0100'0000u | (random() & 0xFF'FFFFu) : 0u);
                const Point at{area.x - 3 + below(area.width + 6), area.y - 3 + below(area.height + 6)};
                // Half the clips are the whole area. The others begin inside it or just past it,
                // and may be empty.
                const Rect clip =
                    below(2) != 0 ? area : Rect{area.x + below(5), area.y + below(3), below(30), below(15)};
                HdCanvas::BlitOptions options;
                options.mirror = below(2) != 0;
                options.transparent = below(2) != 0;
                // One draw in three is limited to between 0 and 4 game rows.
                options.max_rows = below(3) != 0 ? -1 : below(5);
                canvas.blit(art, at, clip, options);
                plain.blit(art, at, clip, options);
                break;
            }
            case 6:
                canvas.compose_all(palette, palette, {}, out);
                ASSERT_NO_FATAL_FAILURE(
                    plain.expect_composed(palette, out, {0, 0, plain.size.width, plain.size.height}));
                break;
            case 7: {
                // Worked out before the call, which changes `out`. A picture of another size or
                // without all its pixels is composed whole, and otherwise only the part is certain
                // to be up to date.
                const bool fits = out.size == plain.size && out.complete();
                // May begin 2 pixels outside the canvas, end past it or be empty. The check cuts
                // the part to the canvas in the same way.
                const Rect part{below(plain.size.width + 4) - 2, below(plain.size.height + 4) - 2,
                                below(plain.size.width), below(plain.size.height)};
                canvas.compose_dirty(palette, palette, std::span(&part, 1), out);
                ASSERT_NO_FATAL_FAILURE(
                    plain.expect_composed(palette, out, fits ? part : Rect{0, 0, plain.size.width, plain.size.height}));
                break;
            }
            default:
                // Area and scale are each kept half the time, so some resets repeat the size, some
                // change one of the two and some change both.
                if (below(2) != 0) area = {below(5), below(5), 1 + below(40), 1 + below(20)};
                if (below(2) != 0) scale = 1 + below(max_hd_scale);
                const std::uint8_t fill = byte();
                canvas.reset(area, scale, fill);
                plain.reset(area, scale, fill);
            }
            // The whole canvas is compared after each step, so a failure names the step that
            // caused it and not a later one.
            for (std::int32_t y = 0; y < plain.size.height; ++y)
                for (std::int32_t x = 0; x < plain.size.width; ++x) {
                    ASSERT_EQ(canvas.index_at({x, y}), plain.indices[plain.at(x, y)]) << x << "," << y;
                    ASSERT_EQ(canvas.colour_at({x, y}), plain.colours[plain.at(x, y)]) << x << "," << y;
                }
            // Whole planes are read after only about one step in four, so most steps follow one
            // without such a read.
            if (below(4) == 0) {
                ASSERT_TRUE(std::ranges::equal(canvas.indices(), plain.indices));
            }
        }
    }
}

} // namespace
