/*
 * Compares HD drawing routines with plain loops that place one pixel at a time and are simple
 * enough to check by reading. Each comparison starts both sides from the same bytes, gives them
 * the same random art, clip and options, and then requires equal index and colour planes. The
 * canvas test keeps both sides alive over many draws, so a difference in one draw also shows in
 * what later draws leave behind. The row tests go below the canvas, calling the row functions
 * directly on padded buffers once per SIMD path. Seeds are fixed, so a failure comes back on the
 * next run.
 */
#include <vlm/render/hd_canvas.hpp>
#include <vlm/render/hd_rows.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace vlm::render;
using vlm::formats::HdImage;
using vlm::formats::Palette;
using Remap = std::array<std::uint8_t, 256>;

/// The two planes of a canvas as the reference blit draws into them.
struct Planes {
    // One index per HD pixel, row after row. Its size also sets the size of `colours` when that
    // plane is created.
    std::vector<std::uint8_t> indices;
    // Empty until a pixel with a non-zero colour is drawn, then as long as `indices`, with 0
    // meaning that the pixel has no colour of its own.
    std::vector<std::uint32_t> colours;
};

// Moves each channel by the difference between the two palette entries and clamps it. With
// 0x010A0A0A, from {100, 100, 100} and to {110, 90, 100}, the channels become 10+10=0x14, 10-10=0
// and 10+0=0x0A, giving 0x0114000A.
std::uint32_t reference_recolour(std::uint32_t c, std::array<std::uint8_t, 3> from, std::array<std::uint8_t, 3> to) {
    // The top byte is set from the start, so a colour whose channels all clamp to 0 still differs
    // from 0, which stands for no colour.
    std::uint32_t out = 0x0100'0000;
    for (std::size_t k = 0; k < 3; ++k) {
        // Channel 0 sits in bits 16 to 23, channel 1 in bits 8 to 15 and channel 2 in the lowest
        // byte.
        const int shift = 16 - 8 * static_cast<int>(k);
        // The sum is done in `int`, so a negative result reaches the clamp as a negative number
        // and becomes 0 instead of wrapping round.
        const int v = std::clamp(to[k] + static_cast<int>((c >> shift) & 0xFF) - from[k], 0, 255);
        out |= static_cast<std::uint32_t>(v) << shift;
    }
    return out;
}

/// The blit a pixel at a time, each pixel's place and colours looked up on their own, onto a
/// canvas of `area` at scale `s`.
void reference_blit(Planes& p, const Rect& area, std::int32_t s, const HdImage& image, Point at, const Rect& clip,
                    const HdCanvas::BlitOptions& o) {
    // An image without pixels draws nothing, whatever its scale or planes are.
    if (image.width == 0 || image.height == 0) return;
    // Widened before the multiplication, so that two large 32-bit sides cannot overflow the count.
    const std::uint64_t count = std::uint64_t{image.width} * image.height;
    // An image made for another scale, or with a plane whose length does not match its sides, is
    // skipped whole. An empty colour plane is allowed and means that no pixel has a colour.
    if (image.scale != s || image.pixels.size() != count || (!image.colours.empty() && image.colours.size() != count))
        return;
    // HD pixels in one canvas row. The area is in game pixels, each of which is `s` HD pixels wide
    // and high.
    const std::int64_t stride = std::int64_t{area.width} * s;
    // The clip cut to the area, in game pixels counted from the area's left edge. An area from 10,
    // 20 wide, and a clip from 15, 100 wide, give cx0 = 15-10 = 5 and cx1 = min(30, 115)-10 = 20.
    const std::int64_t cx0 = std::max(clip.x, area.x) - std::int64_t{area.x};
    const std::int64_t cx1 =
        std::min<std::int64_t>(std::int64_t{area.x} + area.width, std::int64_t{clip.x} + clip.width) - area.x;
    const std::int64_t cy0 = std::max(clip.y, area.y) - std::int64_t{area.y};
    const std::int64_t cy1 =
        std::min<std::int64_t>(std::int64_t{area.y} + area.height, std::int64_t{clip.y} + clip.height) - area.y;
    // Taken when clip and area do not meet, and also for a clip with no width or height.
    if (cx0 >= cx1 || cy0 >= cy1) return;
    // Where the image begins relative to the area. It is negative when the image starts left of
    // the area, and the bounds below then skip the columns that fall outside.
    const std::int64_t ox = std::int64_t{at.x} - area.x;
    const std::int64_t oy = std::int64_t{at.y} - area.y;
    const auto width = static_cast<std::int64_t>(image.width);
    // `max_rows` counts game rows, so 2 at scale 3 allows 6 image rows. A negative value sets no
    // limit, and a limit beyond the image is cut to its height.
    const std::int64_t rows = o.max_rows >= 0 ? std::min<std::int64_t>(std::int64_t{s} * o.max_rows, image.height)
                                              : std::int64_t{image.height};
    // The clip turned into image rows. With the image 2 game pixels above the area (oy = -2), cy0
    // = 0 and scale 3, r0 is 6, so the six rows above the area are left out.
    const std::int64_t r0 = std::max<std::int64_t>((cy0 - oy) * s, 0);
    const std::int64_t r1 = std::min<std::int64_t>((cy1 - oy) * s, rows);
    const std::int64_t c0 = std::max<std::int64_t>((cx0 - ox) * s, 0);
    const std::int64_t c1 = std::min<std::int64_t>((cx1 - ox) * s, width);
    for (std::int64_t r = r0; r < r1; ++r)
        for (std::int64_t c = c0; c < c1; ++c) {
            // Only the source column is mirrored, while `c` stays the column drawn to. The clip
            // therefore cuts the picture as it appears: with width 5, c = 0 reads column 4.
            const auto src = static_cast<std::size_t>(r * width + (o.mirror ? width - 1 - c : c));
            std::uint8_t h = image.pixels[src];
            std::uint32_t colour = image.colours.empty() ? 0 : image.colours[src];
            // Tested on the index before the remap. A remap from 0 to 9 thus does not make
            // transparent pixels appear, and a pixel remapped to 0 is still drawn. Index 0 with a
            // colour counts as opaque.
            if (o.transparent && h == 0 && colour == 0) continue;
            if (o.remap) {
                const std::uint8_t j = (*o.remap)[h];
                // An index that the remap leaves alone keeps its colour as it is, with or without
                // a palette.
                if (j != h) {
                    // The colour can follow the index only when the palette tells how far the two
                    // entries lie apart. Without a palette it is dropped, and the pixel shows its
                    // new index.
                    colour = colour != 0 && o.palette
                                 ? reference_recolour(colour, o.palette->entry(h), o.palette->entry(j))
                                 : 0;
                    h = j;
                }
            }
            // The offset may be negative, but r0 and c0 are chosen so that `s * oy + r` and `s *
            // ox + c` start at 0 or later, which makes the cast valid.
            const auto at_hd = static_cast<std::size_t>((s * oy + r) * stride + s * ox + c);
            p.indices[at_hd] = h;
            if (colour != 0) {
                // The first colour drawn creates the plane, with 0 for the pixels already there.
                if (p.colours.empty()) p.colours.assign(p.indices.size(), 0);
                p.colours[at_hd] = colour;
            } else if (!p.colours.empty()) {
                // A pixel drawn without a colour removes the one below it. It does not create the
                // plane, since an absent plane already reads as no colour.
                p.colours[at_hd] = 0;
            }
        }
}

/// The indices art uses most: 0, the car colours a remap replaces, and a few others.
std::uint8_t art_index(std::mt19937& random) {
    constexpr std::uint8_t common[] = {0, 0, 0, 16, 17, 18, 19, 236, 237, 238, 239, 5, 9, 200};
    // The upper bound is inclusive, so one draw in 15 lands past the 14 listed values and takes a
    // random index from 1 to 255. Index 0 therefore comes up in 3 of 15.
    const auto pick = std::uniform_int_distribution<std::size_t>(0, std::size(common))(random);
    return pick < std::size(common) ? common[pick]
                                    : static_cast<std::uint8_t>(std::uniform_int_distribution<int>(1, 255)(random));
}

// `none` leaves the image's colour plane empty, while `zero` gives it a full plane of zeros. The
// two must draw alike, and neither may create a colour plane on the canvas.
enum class Colours { none, some, zero };

/// Rows in runs of one kind (transparent, opaque or mixed), so that whole vector steps of each
/// kind occur. Colours as true-colour art has them: an opaque run has a colour on each pixel, a
/// transparent run on about one in eight (those are drawn), a mixed run on about two in three;
/// or all 0.
HdImage random_image(std::mt19937& random, std::int32_t scale, Colours colours) {
    HdImage image;
    image.scale = scale;
    // Sizes are in HD pixels and need not be multiples of the scale, so the last game pixel of a
    // row or column may be covered in part.
    image.width = std::uniform_int_distribution<std::uint32_t>(1, 140)(random);
    image.height = std::uniform_int_distribution<std::uint32_t>(1, 90)(random);
    image.pixels.resize(std::size_t{image.width} * image.height);
    if (colours != Colours::none) image.colours.resize(image.pixels.size());
    // Gives a colour once in `one_in` calls, so 1 means each time. The bit above the three
    // channels keeps black apart from no colour.
    const auto colour = [&](int one_in) {
        return colours == Colours::some && std::uniform_int_distribution<int>(1, one_in)(random) == 1
                   ? 0x0100'0000u | std::uniform_int_distribution<std::uint32_t>(0, 0xFF'FFFF)(random)
                   : 0u;
    };
    for (std::size_t i = 0; i < image.pixels.size();) {
        // Runs ignore the ends of rows, so over the rows a change of kind falls at changing
        // columns. Lengths up to 70 can hold two 32-byte steps of one kind.
        const std::size_t run = std::uniform_int_distribution<std::size_t>(1, 70)(random);
        const int kind = std::uniform_int_distribution<int>(0, 2)(random);
        for (std::size_t k = 0; k < run && i < image.pixels.size(); ++k, ++i) {
            std::uint8_t v = art_index(random);
            if (kind == 0) v = 0;
            // An opaque run must hold no index 0, so a 0 is swapped for an index that is not in
            // the usual list.
            if (kind == 1 && v == 0) v = 42;
            image.pixels[i] = v;
            if (colours != Colours::none) image.colours[i] = colour(kind == 0 ? 8 : kind == 1 ? 1 : 3);
        }
    }
    return image;
}

Palette random_palette(std::mt19937& random) {
    Palette palette;
    std::uniform_int_distribution<int> channel(0, 255);
    for (std::size_t i = 0; i < 256; ++i)
        palette.set_entry(i, static_cast<std::uint8_t>(channel(random)), static_cast<std::uint8_t>(channel(random)),
                          static_cast<std::uint8_t>(channel(random)));
    return palette;
}

// Maps each index to itself, the table that `changing` starts from.
Remap identity() {
    Remap remap{};
    for (std::size_t i = 0; i < remap.size(); ++i)
        remap[i] = static_cast<std::uint8_t>(i);
    return remap;
}

// The pairs are read from the list and not from the table, so {16, 236} and {236, 16} swap two
// indices. If an index is listed twice, the later pair holds.
Remap changing(std::initializer_list<std::pair<std::uint8_t, std::uint8_t>> changes) {
    Remap remap = identity();
    for (const auto& [from, to] : changes)
        remap[from] = to;
    return remap;
}

/// Remaps of every kind the blit treats apart.
struct RemapCase {
    std::string_view name;
    // False passes a null remap to the blit instead of the identity table. Both ways have to give
    // the same pixels.
    bool present;
    // Drawn from by pointer, so the case must outlive the options or block that refer to it.
    Remap remap;
};

// Its own fixed seed gives both tests that use it the same tables. "nine changed" is "car colours"
// with its eight changes and one more.
std::vector<RemapCase> remap_cases() {
    std::mt19937 random(11);
    // Random throughout, so several indices may share a target, and some may land on 0 or on
    // themselves.
    Remap every{};
    for (auto& v : every)
        v = static_cast<std::uint8_t>(std::uniform_int_distribution<int>(0, 255)(random));
    // clang-format off
    return {
        {"none",                  false, identity()},
        {"identity",              true,  identity()},
        {"car colours",           true,  changing({{16, 40}, {17, 41}, {18, 42}, {19, 43}, {236, 50}, {237, 51},
                                                   {238, 52}, {239, 53}})},
        {"three, one swapped",    true,  changing({{16, 236}, {236, 16}, {9, 200}})},
        {"one to 0",              true,  changing({{16, 0}, {17, 41}})},
        {"0 to another",          true,  changing({{0, 9}, {17, 41}})},
        {"nine changed",          true,  changing({{16, 40}, {17, 41}, {18, 42}, {19, 43}, {236, 50}, {237, 51},
                                                   {238, 52}, {239, 53}, {5, 6}})},
        {"every index",           true,  every},
    };
    // clang-format on
}

// Puts everything that places the draw into the failure message, since the random numbers behind
// it are hard to retrace by hand.
std::string describe(const HdImage& image, Point at, const Rect& clip, const HdCanvas::BlitOptions& o) {
    return "image " + std::to_string(image.width) + "x" + std::to_string(image.height) +
           (image.colours.empty() ? "" : " with colours") + " at " + std::to_string(at.x) + "," + std::to_string(at.y) +
           " clip " + std::to_string(clip.x) + "," + std::to_string(clip.y) + " " + std::to_string(clip.width) + "x" +
           std::to_string(clip.height) + (o.mirror ? " mirrored" : "") + (o.transparent ? " transparent" : "") +
           " max_rows " + std::to_string(o.max_rows) + (o.palette ? " with palette" : "");
}

TEST(HdCanvasBlit, MatchesThePixelByPixelBlitOnRandomDraws) {
    for (const RemapCase& remap : remap_cases())
        for (std::int32_t scale = 1; scale <= max_hd_scale; ++scale) {
            SCOPED_TRACE(testing::Message() << "remap " << remap.name << " scale " << scale);
            // The seed depends on the scale and the length of the case's name, not on earlier
            // cases. "identity" at scale 2 gets 208 each time, so a failing case repeats its draws
            // when run alone.
            std::mt19937 random(static_cast<std::uint32_t>(100 * scale + remap.name.size()));
            // Both bounds can be drawn, and `lo` must not be above `hi`.
            const auto in = [&](std::int32_t lo, std::int32_t hi) {
                return std::uniform_int_distribution<std::int32_t>(lo, hi)(random);
            };
            const Palette palette = random_palette(random);
            // Areas off the origin, some of them at negative game pixels.
            const Rect area{in(-30, 30), in(-30, 30), in(1, 48), in(1, 48)};
            HdCanvas canvas;
            Planes expected;
            for (int draw = 0; draw < 400; ++draw) {
                // A new canvas now and then, so that many draws meet one without a colour plane.
                if (draw % 20 == 0) {
                    canvas.reset(area, scale, static_cast<std::uint8_t>(in(0, 255)));
                    // These fills may start up to 5 game pixels before the area or just past it,
                    // and may be empty, so the blits meet a background that is not one even
                    // colour.
                    for (int k = 0; k < 4; ++k)
                        canvas.fill({in(area.x - 5, area.x + area.width), in(area.y - 5, area.y + area.height),
                                     in(0, 30), in(0, 30)},
                                    static_cast<std::uint8_t>(in(0, 255)));
                    // The reference starts from what the canvas holds after its fills. Only the
                    // blits are therefore under test here, and the expected colour plane is empty
                    // again.
                    expected = {{canvas.indices().begin(), canvas.indices().end()}, {}};
                    ASSERT_TRUE(canvas.colours().empty());
                }
                // Most images have indices only; the first with a colour drawn creates the colour
                // plane, which the index-only images after it then clear.
                const int art = in(0, 7);
                // One image in eight has a plane of zeros, two have colours, and the other five
                // have indices only.
                const Colours colours = art == 0 ? Colours::zero : art < 3 ? Colours::some : Colours::none;
                const HdImage image = random_image(random, scale, colours);
                // Whole game pixels the image covers, rounded down. They are used only to choose a
                // position and a row limit.
                const std::int32_t w = static_cast<std::int32_t>(image.width) / scale;
                const std::int32_t h = static_cast<std::int32_t>(image.height) / scale;
                // The image may lie from wholly before the area to wholly past it, with a gap on
                // either side, so draws that miss are covered along with those cut at an edge.
                const Point at{in(area.x - w - 3, area.x + area.width + 3),
                               in(area.y - h - 3, area.y + area.height + 3)};
                // A quarter of the draws clip to the area, a quarter to a rectangle far larger
                // than it, and the rest to a random one that may be empty or partly outside.
                Rect clip = area;
                if (const int kind = in(0, 3); kind == 1)
                    clip = {-1000, -1000, 3000, 3000};
                else if (kind >= 2)
                    clip = {in(area.x - 10, area.x + area.width), in(area.y - 10, area.y + area.height), in(0, 60),
                            in(0, 60)};
                HdCanvas::BlitOptions o;
                o.mirror = in(0, 1) == 1;
                o.transparent = in(0, 3) != 0;
                // Half the draws have no row limit. The others range from 0, which draws nothing,
                // to more rows than the image has.
                o.max_rows = in(0, 1) ? -1 : in(0, h + 2);
                o.remap = remap.present ? &remap.remap : nullptr;
                // One draw in three has no palette, which exercises the dropping of colours whose
                // index is remapped.
                o.palette = in(0, 2) ? &palette : nullptr;
                SCOPED_TRACE(testing::Message() << "draw " << draw << ": " << describe(image, at, clip, o));
                canvas.blit(image, at, clip, o);
                reference_blit(expected, area, scale, image, at, clip, o);
                // With both ends given for each range, `std::equal` also requires equal lengths.
                ASSERT_TRUE(std::equal(expected.indices.begin(), expected.indices.end(), canvas.indices().begin(),
                                       canvas.indices().end()));
                // Whether the plane exists must agree too, so a blit that creates one without
                // drawing a colour fails here.
                ASSERT_EQ(canvas.colours().empty(), expected.colours.empty());
                ASSERT_TRUE(std::equal(expected.colours.begin(), expected.colours.end(), canvas.colours().begin(),
                                       canvas.colours().end()));
            }
        }
}

/// `put_hd_index_rows` a pixel at a time.
void reference_rows(const HdIndexRows& k) {
    for (std::int32_t r = 0; r < k.rows; ++r)
        for (std::int32_t j = 0; j < k.width; ++j) {
            const auto row = static_cast<std::size_t>(r);
            // Mirroring turns the row round within the block's width, not within the stride. With
            // width 5 and stride 12, j = 0 reads column 4 and the padding stays out of it.
            const std::uint8_t v = k.src[row * k.src_stride + static_cast<std::size_t>(k.mirror ? k.width - 1 - j : j)];
            // Looks at the source index, before the remap, as the canvas blit does.
            if (k.transparent && v == 0) continue;
            k.dst[row * k.dst_stride + static_cast<std::size_t>(j)] = k.remap ? (*k.remap)[v] : v;
        }
}

TEST(HdIndexRows, EveryPathWritesWhatThePixelByPixelBlitWrites) {
    // Widths round the 16- and 32-byte steps and the parts a remapped row is swapped in.
    const std::int32_t widths[] = {1, 15, 16, 17, 31, 32, 33, 63, 64, 65, 96, 127, 128, 129, 1023, 1024, 1025, 2100};
    const std::vector<RemapCase> remaps = remap_cases();
    // One generator runs through all the combinations, so each gets data of its own. Adding or
    // removing a combination changes the data of those after it.
    std::mt19937 random(74);
    for (const SimdPath path : {SimdPath::plain, SimdPath::sse2, SimdPath::avx2})
        for (const std::int32_t width : widths)
            for (const RemapCase& remap : remaps)
                for (const bool mirror : {false, true})
                    for (const bool transparent : {false, true}) {
                        SCOPED_TRACE(testing::Message() << "path " << static_cast<int>(path) << " width " << width
                                                        << " remap " << remap.name << (mirror ? " mirrored" : "")
                                                        << (transparent ? " transparent" : ""));
                        // Serves only as a supply of bytes in transparent, opaque and mixed runs.
                        // Its size has nothing to do with the block's.
                        const HdImage image = random_image(random, 1, Colours::none);
                        const std::int32_t rows = 5;
                        // Source rows wider than the block, the block's part inside them.
                        const auto src_stride = static_cast<std::size_t>(width) + 7;
                        std::vector<std::uint8_t> src(src_stride * rows);
                        for (std::size_t i = 0; i < src.size(); ++i)
                            src[i] = image.pixels[i % image.pixels.size()];
                        // The strides differ on purpose, so a routine that steps one side by the
                        // other's stride goes wrong from the second row on. Width 16 gives 23 and
                        // 43.
                        const std::size_t dst_stride = src_stride + 20;
                        std::vector<std::uint8_t> dst(dst_stride * rows);
                        for (auto& v : dst)
                            v = static_cast<std::uint8_t>(std::uniform_int_distribution<int>(0, 255)(random));
                        // Copied before anything is drawn, so both results begin with the same
                        // random background.
                        std::vector<std::uint8_t> expected = dst;
                        HdIndexRows block;
                        // Starting 3 bytes in leaves 4 bytes after the block in each source row,
                        // so the block has unrelated bytes on both sides.
                        block.src = src.data() + 3;
                        block.src_stride = src_stride;
                        block.dst = dst.data() + 5;
                        block.dst_stride = dst_stride;
                        block.width = width;
                        block.rows = rows;
                        block.mirror = mirror;
                        block.transparent = transparent;
                        block.remap = remap.present ? &remap.remap : nullptr;
                        put_hd_index_rows(block, path);
                        // Only the target changes. The reference reads the same source with the
                        // same strides and options.
                        block.dst = expected.data() + 5;
                        reference_rows(block);
                        // Compares the whole buffer with its padding, so a write outside the block
                        // fails as well as a wrong pixel inside it.
                        ASSERT_EQ(dst, expected);
                    }
}

/// `put_hd_colour_rows` (with `colours`) or `clear_hd_overrides` (without) a pixel at a time.
void reference_overrides(const HdIndexRows& k, const std::uint32_t* colours, std::uint32_t* plane) {
    for (std::int32_t r = 0; r < k.rows; ++r)
        for (std::int32_t j = 0; j < k.width; ++j) {
            const auto row = static_cast<std::size_t>(r);
            // Indices and colours share the source position, and `dst` and `plane` share the
            // target position. One stride on each side thus serves two arrays.
            const std::size_t from = row * k.src_stride + static_cast<std::size_t>(k.mirror ? k.width - 1 - j : j);
            const std::size_t to = row * k.dst_stride + static_cast<std::size_t>(j);
            // Without colours, 0 stands in for each pixel. Transparency then depends on the index
            // alone, and the write below clears.
            const std::uint32_t c = colours ? colours[from] : 0;
            if (k.transparent && k.src[from] == 0 && c == 0) continue;
            // Clearing leaves `dst` as it was and touches only the colour plane.
            if (colours) k.dst[to] = k.src[from];
            plane[to] = c;
        }
}

TEST(HdOverrideRows, EveryPathWritesWhatThePixelByPixelBlitWrites) {
    // Widths round the eight-pixel steps.
    const std::int32_t widths[] = {1, 7, 8, 9, 15, 16, 17, 31, 32, 33, 64, 127, 128, 129, 300};
    std::mt19937 random(75);
    for (const SimdPath path : {SimdPath::plain, SimdPath::sse2, SimdPath::avx2})
        for (const std::int32_t width : widths)
            for (const bool coloured : {false, true})
                for (const bool mirror : {false, true})
                    for (const bool transparent : {false, true}) {
                        SCOPED_TRACE(testing::Message() << "path " << static_cast<int>(path) << " width " << width
                                                        << (coloured ? " coloured" : "") << (mirror ? " mirrored" : "")
                                                        << (transparent ? " transparent" : ""));
                        const HdImage image = random_image(random, 1, Colours::some);
                        const std::int32_t rows = 4;
                        const auto src_stride = static_cast<std::size_t>(width) + 5;
                        std::vector<std::uint8_t> src(src_stride * rows);
                        std::vector<std::uint32_t> colours(src.size());
                        for (std::size_t i = 0; i < src.size(); ++i) {
                            // Both planes wrap at the same point, so each index keeps the colour
                            // the image gave it.
                            src[i] = image.pixels[i % image.pixels.size()];
                            colours[i] = image.colours[i % image.colours.size()];
                        }
                        const std::size_t dst_stride = src_stride + 11;
                        std::vector<std::uint8_t> dst(dst_stride * rows);
                        std::vector<std::uint32_t> plane(dst.size());
                        for (std::size_t i = 0; i < dst.size(); ++i) {
                            dst[i] = static_cast<std::uint8_t>(std::uniform_int_distribution<int>(0, 255)(random));
                            // Old plane values are arbitrary numbers, because the routines only
                            // have to replace or keep them, not interpret them.
                            plane[i] = std::uniform_int_distribution<std::uint32_t>(0, 0x01FF'FFFF)(random);
                        }
                        std::vector<std::uint8_t> expected = dst;
                        std::vector<std::uint32_t> expected_plane = plane;
                        HdIndexRows block;
                        block.src = src.data() + 2;
                        block.src_stride = src_stride;
                        block.dst = dst.data() + 3;
                        block.dst_stride = dst_stride;
                        block.width = width;
                        block.rows = rows;
                        block.mirror = mirror;
                        block.transparent = transparent;
                        // The colour pointers carry the same offsets as `block.src` and
                        // `block.dst`, 2 and 3, so that index and colour of a pixel line up.
                        if (coloured)
                            put_hd_colour_rows(block, colours.data() + 2, plane.data() + 3, path);
                        else
                            clear_hd_overrides(block, plane.data() + 3, path);
                        block.dst = expected.data() + 3;
                        reference_overrides(block, coloured ? colours.data() + 2 : nullptr, expected_plane.data() + 3);
                        // Also matters for clearing, where the index bytes must come out
                        // unchanged.
                        ASSERT_EQ(dst, expected);
                        ASSERT_EQ(plane, expected_plane);
                    }
}

TEST(HdOverrideRows, AnyOverrideLooksAtTheWholeBlockAndOnlyAtIt) {
    // A block of 3 rows of 20 colours, rows 24 apart from column 2 of a plane of 4 rows: where the
    // plane holds its one colour, and whether the block has it.
    struct Case {
        // Position in the whole plane of 96 values, counted from its start and not from the
        // block's.
        std::size_t at;
        bool inside;
    };
    // clang-format off
    const Case cases[] = {
        {2,           true},   // the block's first
        {2 + 19,      true},   // the end of its first row
        {24 + 1,      false},  // the second row's padding before the block
        {48 + 2 + 19, true},   // the block's last
        {48 + 2 + 20, false},  // just after its last row
        {72 + 2,      false},  // the row below it
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at);
        std::vector<std::uint32_t> colours(4 * 24, 0);
        // Black with the top byte set, so the search has to look at the whole value and not just
        // at the three channels.
        colours[c.at] = 0x0100'0000;
        HdIndexRows block;
        block.src_stride = 24;
        block.width = 20;
        block.rows = 3;
        // The block starts at column 2, so position 21 is the last of its first row, while 25 is
        // column 1 of the next row and lies before the block.
        EXPECT_EQ(any_hd_override(block, colours.data() + 2), c.inside);
    }
}

} // namespace
