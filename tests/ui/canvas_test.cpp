/*
 * Checks the drawing calls of Canvas by the pixels they leave in a small framebuffer and, with a
 * LayerPlane attached, by the tags and the dirty area they report. Shapes are drawn in colour 1,
 * which drawn() collects as a set, so two drawings compare without regard to drawing order.
 * Expected pixels come from counts worked out by hand, from the plain line walk in walk(), or from
 * a second canvas that takes another drawing path. Corners and clips are inclusive on both ends,
 * while the plane's rectangles hold a width and a height; the expected values convert between the
 * two.
 */
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <vlm/ui/canvas.hpp>

namespace {

using vlm::formats::BitmapFont;
using vlm::formats::FontVariant;
using vlm::formats::IndexedImage;
using vlm::render::Framebuffer8;
using vlm::ui::Canvas;
using vlm::ui::ClipRect;
using vlm::ui::LayerPlane;
using Pixels = std::set<std::pair<int, int>>;

/// The pixels of colour 1 in the framebuffer.
Pixels drawn(const Framebuffer8& fb) {
    Pixels out;
    for (int y = 0; y < fb.height(); ++y)
        for (int x = 0; x < fb.width(); ++x)
            if (fb.at({x, y}) == 1) out.insert({x, y});
    return out;
}

/// The whole walk of the line, step by step, as the error-term loop takes it.
std::vector<std::pair<long, long>> walk(long x0, long y0, long x1, long y1) {
    // The error term starts at dx - dy and tells which axis is due for a step. For (0, 0) to (5,
    // 2) it starts at 3, and the walk visits (0,0) (1,0) (2,1) (3,1) (4,2) (5,2).
    const long dx = std::labs(x1 - x0), dy = std::labs(y1 - y0);
    const long sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    long err = dx - dy, x = x0, y = y0;
    std::vector<std::pair<long, long>> out{{x, y}};
    while (x != x1 || y != y1) {
        // Both tests use the value from before the step. If the second one read the updated err,
        // diagonal steps would come out differently.
        const long e2 = 2 * err;
        if (e2 >= -dy) err -= dy, x += sx;
        if (e2 <= dx) err += dx, y += sy;
        out.emplace_back(x, y);
    }
    return out;
}

/// A font of 96 glyphs of `rows` rows; glyph i's rows all hold the bits `pattern(i)`.
BitmapFont font(FontVariant variant, std::uint32_t rows = 8) {
    std::vector<std::uint8_t> bytes;
    // Glyph i belongs to character code 32 + i. Only three glyphs have pixels: A lights its
    // columns 0 and 7, a and b light column 0 alone. With 8 rows an a is therefore worth 8 pixels,
    // which the counts in the text test build on.
    for (int glyph = 0; glyph < 96; ++glyph)
        for (std::uint32_t r = 0; r < rows; ++r)
            bytes.push_back(glyph == 'A' - 32 ? 0x81 : glyph == 'b' - 32 ? 0x80 : glyph == 'a' - 32 ? 0x80 : 0x00);
    return BitmapFont("test", variant, rows, std::move(bytes));
}

TEST(Canvas, ShapesFollowTheInclusiveCornerRules) {
    struct Case {
        const char* what;
        int kind;
        int x0, y0, x1, y1;
        std::size_t pixels;
    };
    // Kind 0 draws a line, 1 a frame, 2 a filled rectangle, and 3 draws nothing. Both corners
    // belong to the shape: filling from 10 down to 5 covers 6 x 6 = 36 pixels, and the frame from
    // 1 to 4 has 4 x 4 less the inner 2 x 2, so 12. Frames with one or two rows or columns have no
    // inside and must not lose pixels.
    const Case cases[] = {
        {"fill corners swapped", 2, 10, 10, 5, 5, 36},
        {"fill left of the clip", 2, -30, 3, -10, 8, 0},
        {"line one point", 0, 0, 0, 0, 0, 1},
        {"line shallow", 0, 0, 0, 5, 2, 6},
        {"line backwards", 0, 5, 2, 0, 0, 6},
        {"frame one point", 1, 0, 0, 0, 0, 1},
        {"frame two rows", 1, 0, 0, 3, 1, 8},
        {"frame one column", 1, 0, 0, 0, 5, 6},
        {"frame box", 1, 1, 1, 4, 4, 12},
        {"shape kind 3", 3, 0, 0, 5, 5, 0},
    };
    for (const Case& c : cases) {
        Framebuffer8 fb({32, 32});
        Canvas canvas(fb);
        canvas.draw_shape(c.x0, c.y0, c.x1, c.y1, 1, static_cast<std::uint8_t>(c.kind));
        EXPECT_EQ(drawn(fb).size(), c.pixels) << c.what;
    }
    Framebuffer8 fb({640, 480});
    Canvas canvas(fb);
    canvas.set_clip({-5, -5, 10'000, 10'000});
    // A clip larger than the framebuffer is cut down to it, here to the last column 639 and the
    // last row 479.
    EXPECT_EQ(canvas.clip(), (ClipRect{0, 0, 639, 479}));
}

TEST(Canvas, LinesPlotTheWalksPixelsAlsoWhenTheirEndsLieFarOutside) {
    // Steep, shallow, diagonal and reversed lines, two that start and end far outside, and one
    // that misses the clip altogether.
    const std::vector<std::vector<long>> lines = {
        {0, 0, 5, 2},
        {5, 2, 0, 0},
        {3, 17, 3, 2},
        {-7, 40, 50, -9},
        {0, 0, 47, 47},
        {-100'000, -30, 100'000, 45},
        {20, -90'000, 27, 90'000},
        {-5, -5, -1, -9},
    };
    for (const auto& l : lines) {
        Framebuffer8 fb({48, 40});
        Canvas canvas(fb);
        canvas.set_clip({2, 3, 45, 36});
        canvas.line(static_cast<int>(l[0]), static_cast<int>(l[1]), static_cast<int>(l[2]), static_cast<int>(l[3]), 1);
        Pixels expected;
        // The expected walk runs unclipped and is filtered afterwards. A clipped line must keep
        // the error term it would have on reaching the clip; restarting at the edge would shift
        // its pixels.
        for (const auto& [x, y] : walk(l[0], l[1], l[2], l[3]))
            if (x >= 2 && x <= 45 && y >= 3 && y <= 36) expected.insert({static_cast<int>(x), static_cast<int>(y)});
        EXPECT_EQ(drawn(fb), expected) << l[0] << "," << l[1] << " -> " << l[2] << "," << l[3];
    }
    // Ends at the int32 limits: only the clip's columns are walked, at once.
    Framebuffer8 fb({64, 64});
    Canvas canvas(fb);
    canvas.line(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, 1);
    // Both axes cover the same distance from the same start, so the line is the diagonal x = y and
    // crosses the 64 x 64 framebuffer in 64 pixels.
    EXPECT_EQ(drawn(fb).size(), 64u);
}

TEST(Canvas, TextsAndStraightLinesDrawWithoutAPlaneWhatThePixelWalkDraws) {
    // With a plane every pixel is drawn and tagged one by one; without, glyph rows are blended as
    // words and rows of lines are filled at once. Both must give the same pixels, at any clip and
    // position, and the plane's tags must lie exactly on them.
    std::mt19937 random(2024);
    const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    std::vector<std::uint8_t> glyph_bytes(96 * 16);
    for (auto& b : glyph_bytes)
        b = static_cast<std::uint8_t>(random());
    const BitmapFont large("random", FontVariant::large, 16, glyph_bytes);
    const BitmapFont small("random", FontVariant::small, 16, glyph_bytes);
    int rounds_drawn = 0;
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE(round);
        const vlm::render::Size size{pick(24, 70), pick(20, 50)};
        Framebuffer8 plain(size), fast(size);
        LayerPlane plane;
        plane.reset(size);
        // The plane alone decides the drawing path, so the two canvases otherwise get the same
        // size, clip, text limits and calls.
        Canvas walked(plain), blended(fast);
        walked.plane = &plane;
        walked.tag = 3;
        const int left = pick(-4, 10), top = pick(-4, 10);
        // The clip can start before the framebuffer and end past it, so its edges fall inside
        // glyphs as well as outside the picture.
        const ClipRect clip{left, top, left + pick(0, 70), top + pick(0, 50)};
        const int text_left = pick(-10, 10), text_right = pick(20, 80);
        for (Canvas* canvas : {&walked, &blended}) {
            canvas->set_clip(clip);
            canvas->set_text_limits(text_left, text_right);
        }
        std::string text;
        // About one character in 41 may be any byte, which brings in control codes and codes that
        // have no glyph.
        for (int i = pick(1, 9); i > 0; --i)
            text.push_back(static_cast<char>(pick(0, 40) == 0 ? pick(0, 255) : pick(32, 127)));
        // Every random choice is made before the loop over the canvases. Picking inside it would
        // give the two different arguments.
        const int x = pick(-12, size.width), y = pick(-18, size.height), kind = pick(0, 4);
        const int x1 = pick(-20, 90), y1 = pick(-20, 70);
        const bool stop_at_p = pick(0, 1) == 1;
        const BitmapFont& font = pick(0, 1) == 1 ? small : large;
        for (Canvas* canvas : {&walked, &blended}) {
            if (kind == 0) canvas->draw_text8(large, text, x, y, 1, stop_at_p);
            if (kind == 1) canvas->draw_text(font, text, x, y, 1, false);
            if (kind == 2) canvas->line(x, y, x1, y, 1);
            if (kind == 3) canvas->line(x, y, x, y1, 1);
            if (kind == 4) canvas->frame(x, y, x1, y1, 1);
        }
        ASSERT_EQ(drawn(plain), drawn(fast)) << "kind " << kind << " at " << x << "," << y;
        // Two empty pictures also compare as equal, so the rounds that drew something are counted
        // and checked at the end.
        rounds_drawn += drawn(plain).empty() ? 0 : 1;
        for (int py = 0; py < size.height; ++py)
            for (int px = 0; px < size.width; ++px)
                ASSERT_EQ(plane.tag_at({px, py}) == 3, plain.at({px, py}) == 1) << px << "," << py;
    }
    EXPECT_GT(rounds_drawn, 100); // the draws did land on the framebuffer
}

TEST(Canvas, FillReportsTheClippedAreaToThePlane) {
    Framebuffer8 fb({640, 480});
    LayerPlane plane;
    plane.reset(fb.size());
    (void)plane.take_dirty();
    Canvas canvas(fb);
    canvas.plane = &plane;
    canvas.tag = 1;
    canvas.set_clip({100, 50, 300, 200});
    canvas.fill_rect(80, 60, 179, 70, 7);
    // The fill's columns 80 to 179 start at the clip's 100, leaving 80 of them; rows 60 to 70 are
    // 11, as both ends count.
    EXPECT_EQ(plane.take_dirty(), (vlm::render::Rect{100, 60, 80, 11}));
    EXPECT_EQ(plane.tag_at({100, 60}), 1);
    EXPECT_EQ(plane.tag_at({99, 60}), 0);
    canvas.fill_rect(0, 0, 50, 40, 7); // outside the clip: the plane hears nothing
    EXPECT_TRUE(plane.take_dirty().empty());
}

TEST(Canvas, TextSpacingUmlautsAndLimits) {
    const BitmapFont large = font(FontVariant::large);
    const BitmapFont small = font(FontVariant::small);
    {
        Framebuffer8 fb({64, 16});
        Canvas canvas(fb);
        // The column of b stands at 23, so the a and the space together advance the pen by 13 in
        // the large font; in the small font below it is 9.
        canvas.draw_text(large, "a b", 10, 4, 1, false);
        EXPECT_EQ(drawn(fb), (Pixels{{10, 4},
                                     {10, 5},
                                     {10, 6},
                                     {10, 7},
                                     {10, 8},
                                     {10, 9},
                                     {10, 10},
                                     {10, 11},
                                     {23, 4},
                                     {23, 5},
                                     {23, 6},
                                     {23, 7},
                                     {23, 8},
                                     {23, 9},
                                     {23, 10},
                                     {23, 11}}));
    }
    {
        Framebuffer8 fb({64, 16});
        Canvas canvas(fb);
        canvas.draw_text(small, "a b", 10, 4, 1, false);
        EXPECT_EQ(fb.at({19, 4}), 1); // "b" at x + 6 + 3
    }
    {
        Framebuffer8 fb({64, 16});
        Canvas canvas(fb);
        canvas.draw_text(large, "\x66", 10, 4, 1, false); // umlaut A: the A and two dots above it
        // The dots sit in columns 2 and 5, two rows above the text position. The byte is also the
        // ASCII code of f, whose glyph is blank in this font, so the pixels at 10 and 17 can only
        // come from the A's outer columns.
        EXPECT_EQ(fb.at({12, 2}), 1);
        EXPECT_EQ(fb.at({15, 2}), 1);
        EXPECT_EQ(fb.at({10, 4}), 1);
        EXPECT_EQ(fb.at({17, 4}), 1);
    }
    {
        Framebuffer8 fb({64, 16});
        Canvas canvas(fb);
        // The literal is split because a hex escape takes in all hex digits that follow: \x05a in
        // one piece would be the single byte 0x5A. The two letters before the control byte give 2
        // x 8 = 16 pixels.
        canvas.draw_text8(large,
                          "aa\x05"
                          "a",
                          0, 0, 1, false); // stops at the control byte
        EXPECT_EQ(drawn(fb).size(), 16u);
        canvas.draw_text8(large, "ap", 0, 8, 1, true);
        EXPECT_EQ(drawn(fb).size(), 24u);
    }
    {
        Framebuffer8 fb({64, 16});
        Canvas canvas(fb);
        canvas.set_text_limits(0, 20);
        // The third glyph (x 16..23) would cross the limit: refused whole, and the pen test then
        // ends the text before the fourth.
        canvas.draw_text8(large, "aaaa", 0, 0, 1, false);
        // The third glyph's only lit column, 16, is still within the limit. Cutting the glyph at
        // the limit would give 24 pixels, so 16 shows that it was left out as a whole.
        EXPECT_EQ(drawn(fb).size(), 16u);
        // At 14 the glyph would reach column 21, past the limit of 20. The next two codes lie
        // outside 32 to 127, the range of the 96 glyphs. The caller learns of all three through
        // the return value.
        EXPECT_FALSE(canvas.draw_glyph8(large, 'a', 14, 0, 1, 8));
        EXPECT_FALSE(canvas.draw_glyph8(large, 10, 0, 0, 1, 8));
        EXPECT_FALSE(canvas.draw_glyph8(large, 200, 0, 0, 1, 8));
    }
    {
        Framebuffer8 fb({16, 16});
        Canvas canvas(fb);
        canvas.draw_glyph(large, 10, 2, 2, 1, 5, 9); // no glyph: a solid cell of background
        EXPECT_EQ(drawn(fb).size(), 40u);
    }
}

TEST(Canvas, PicturesAndTheirTags) {
    IndexedImage picture{3, 2, {1, 0, 1, 0, 1, 0}};
    Framebuffer8 fb({16, 16}, 5);
    LayerPlane plane;
    plane.reset(fb.size());
    Canvas canvas(fb);
    canvas.plane = &plane;
    canvas.tag = 1;
    // A keyed picture is tagged with 2 instead of the canvas's own tag, which must be back at 1
    // afterwards. The skipped pixels keep their old tag too.
    canvas.draw_picture_keyed(picture, 4, 4, 0);
    EXPECT_EQ(canvas.tag, 1);
    EXPECT_EQ(fb.at({5, 4}), 5); // key colour left alone
    EXPECT_EQ(fb.at({4, 4}), 1);
    EXPECT_EQ(plane.tag_at({4, 4}), 2);
    EXPECT_EQ(plane.tag_at({5, 4}), 0);

    (void)plane.take_dirty();
    canvas.draw_picture(picture, 14, 0); // the part inside the framebuffer
    EXPECT_EQ(fb.at({14, 0}), 1);
    // Without a key, colour 0 is an ordinary colour and overwrites the 5.
    EXPECT_EQ(fb.at({15, 0}), 0);
    EXPECT_EQ(plane.take_dirty(), (vlm::render::Rect{14, 0, 2, 2}));
    canvas.draw_picture(picture, 14, 0); // the same again changes no tag
    // The dirty area follows changes of tags: drawing the same pixels again under the same tag
    // reports nothing.
    EXPECT_TRUE(plane.take_dirty().empty());

    // Column 2 of the picture, 1 above 0, is repeated across the area's width.
    canvas.draw_picture_column(picture, 2, {0, 10, 5, 4});
    EXPECT_EQ(fb.at({4, 10}), 1);
    EXPECT_EQ(fb.at({4, 11}), 0);
    EXPECT_EQ(fb.at({4, 12}), 5); // only the picture's two rows
    fb.clear(5);
    // A column past the picture's last one, or a picture with fewer pixels than its size calls
    // for, draws nothing, so nothing is read beyond the pixel data.
    canvas.draw_picture_column(picture, 3, {0, 0, 5, 4});
    canvas.draw_picture_column(IndexedImage{3, 2, {1}}, 0, {0, 0, 5, 4});
    EXPECT_EQ(fb.at({0, 0}), 5);

    // A stretched picture: column 1 repeated over 3 inserted columns.
    fb.clear(5);
    canvas.draw_picture_in(IndexedImage{3, 1, {7, 8, 9}}, {2, 3, 3, 0, 1, 0, 1, 0});
    std::vector<int> row;
    for (int x = 2; x < 8; ++x)
        row.push_back(fb.at({x, 3}));
    // Column 1 appears once for itself and three times for the inserted columns, so the picture of
    // 3 becomes 6 wide.
    EXPECT_EQ(row, (std::vector<int>{7, 8, 8, 8, 8, 9}));
}

TEST(Canvas, AFramebufferMadeSmallerAfterwardsIsNeverWrittenPast) {
    Framebuffer8 fb({64, 64});
    Canvas canvas(fb);
    // The canvas was made for 64 x 64, so the drawing calls have to go by the framebuffer's
    // present size. The 64 pixels counted below are all of the 8 x 8 that remain.
    fb.resize({8, 8});
    canvas.fill_rect(0, 0, 63, 63, 1);
    canvas.line(0, 0, 63, 63, 1);
    canvas.put_pixel(40, 40, 1);
    EXPECT_EQ(drawn(fb).size(), 64u);
}

} // namespace
