/*
 * Draws lines, rectangles, glyphs, texts and pictures into a framebuffer of one byte per pixel. A
 * drawing call takes its bounds from effective_clip and then either goes through put_pixel, which
 * tests each point, or cuts its ranges to those bounds and writes the pixels directly. With a
 * plane attached, drawn pixels also get a tag there; some picture calls put the tag of their
 * placement in the shared field and restore the old one before they return. Texts obey separate
 * left and right limits as well. press_effect stands apart: it alters pixels already there and
 * consults neither the clip nor the plane.
 */
#include <vlm/ui/canvas.hpp>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>

#include <vlm/ui/colours.hpp>
#include <vlm/ui/hit_list.hpp>

#include "tag_rows.hpp"

namespace vlm::ui {
namespace {

// 128-bit products: a line between two far int32 points has steps and slopes near 2^32 each.
__extension__ using Wide = __int128;

// Glyph 0 of a font belongs to code 32, so 'A' (65) is glyph 33. Lower codes have no glyph and end
// a text.
constexpr std::int32_t first_code = 32;
constexpr std::uint8_t blank = 32;
constexpr std::uint8_t letter_p = 0x70;
constexpr std::int32_t glyph_width = 8;

// The game's umlaut codes and the letters they are drawn on.
constexpr std::uint8_t umlaut_a = 102;
constexpr std::uint8_t umlaut_u = 104;
// Indexed by code minus umlaut_a, so 103 gives 'O'. The order here and the range umlaut_a to
// umlaut_u have to change together.
constexpr std::uint8_t umlaut_letters[] = {'A', 'O', 'U'};

// Pen advances after a character and after a blank, then the x offsets of an umlaut's two dots
// from the left edge of its letter.
struct Spacing {
    std::int32_t character;
    std::int32_t blank;
    std::int32_t first_dot;
    std::int32_t second_dot;
};
// In the large font "A B" drawn at x = 100 puts A at 100, the blank at 109 and B at 113, since a
// blank advances by only 4.
constexpr Spacing large_spacing{9, 4, 2, 5};
constexpr Spacing small_spacing{6, 3, 1, 3};

// For every glyph row, a word whose bytes are 0xFF where the row's bits are set, the leftmost
// pixel (bit 7) in the lowest byte, as a little-endian row of eight pixels holds them.
constexpr bool little_endian = std::endian::native == std::endian::little;
// For example 0x80 gives 0x00000000000000FF and 0x01 gives 0xFF00000000000000. Computed at compile
// time, so drawing a glyph row costs one lookup.
constexpr std::array<std::uint64_t, 256> byte_masks = [] {
    std::array<std::uint64_t, 256> masks{};
    for (unsigned bits = 0; bits < 256; ++bits)
        for (unsigned k = 0; k < 8; ++k)
            if (bits & (0x80u >> k)) masks[bits] |= std::uint64_t{0xFF} << (8 * k);
    return masks;
}();

// The lower bound is tested first: a code below 32 would give a negative difference, which the
// unsigned cast turns into a huge number.
bool has_glyph(const formats::BitmapFont& font, std::uint8_t code) {
    return code >= first_code && static_cast<std::uint64_t>(code - first_code) < font.glyph_count();
}

// The product is taken in 64 bits; in 32 bits a picture of 65536 by 65536 would wrap to 0 and pass
// with no pixels at all. The picture calls rely on this test before they index or copy.
bool has_all_pixels(const formats::IndexedImage& picture) {
    return picture.pixels.size() >= std::uint64_t{picture.width} * picture.height;
}

// A coordinate beyond the int32 range lands on its nearest end instead of wrapping back onto the
// screen. Neither end can lie inside a clip, whose left is at least 0 and whose right is at most
// width - 1, so put_pixel drops such a point.
std::int32_t saturate(std::int64_t value) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
}

/// `length` tags of row y from column x become `tag`; the row counts as changed only when one
/// of them was another.
void tag_row(LayerPlane& plane, std::int32_t x, std::int32_t y, std::size_t length, std::uint16_t tag) {
    // The span may hold fewer tags than asked for; the dirty rectangle below uses the shortened
    // length, not the requested one.
    std::span<std::uint16_t> tags = plane.row(x, y);
    tags = tags.first(std::min(tags.size(), length));
    if (detail::all_equal(tags, tag)) return;
    detail::fill(tags, tag);
    plane.add_dirty({x, y, static_cast<std::int32_t>(tags.size()), 1});
}

} // namespace

// Keeps a pointer, not a copy, so the framebuffer has to outlive the canvas.
Canvas::Canvas(render::Framebuffer8& framebuffer) : framebuffer_(&framebuffer) {
    reset_clip();
}

// Resets the text limits too. A caller that wants its own limits has to set them after this call,
// not before.
void Canvas::reset_clip() {
    clip_ = {0, 0, framebuffer_->width() - 1, framebuffer_->height() - 1};
    reset_text_limits();
}

void Canvas::reset_text_limits() {
    text_left_ = 0;
    text_right_ = framebuffer_->width() - 1;
}

// Bounds are inclusive on all four sides. A rectangle wholly outside the framebuffer ends up with
// left above right or top above bottom, which the drawing calls treat as empty. The text limits
// stay as they were.
void Canvas::set_clip(const ClipRect& clip) {
    clip_ = {std::max(0, clip.left), std::max(0, clip.top), std::min(framebuffer_->width() - 1, clip.right),
             std::min(framebuffer_->height() - 1, clip.bottom)};
}

// Stored as given, without a cut to the framebuffer: the limits decide which glyphs of a text are
// drawn, while the clip still guards the pixels.
void Canvas::set_text_limits(std::int32_t left, std::int32_t right) {
    text_left_ = left;
    text_right_ = right;
}

// Cuts the stored clip again at the time of drawing, against the size the framebuffer has now. The
// calls that write through raw pointers depend on this result for staying within the pixels.
ClipRect Canvas::effective_clip() const {
    return {std::max(0, clip_.left), std::max(0, clip_.top), std::min(framebuffer_->width() - 1, clip_.right),
            std::min(framebuffer_->height() - 1, clip_.bottom)};
}

// The checked path for a single pixel: a point outside the clip changes neither the framebuffer
// nor the plane. The index is formed only after the test, when both coordinates are known to be
// non-negative, and in size_t so that a large framebuffer does not overflow it.
void Canvas::put_pixel(std::int32_t x, std::int32_t y, std::uint8_t colour) {
    const ClipRect c = effective_clip();
    if (x < c.left || x > c.right || y < c.top || y > c.bottom) return;
    framebuffer_->pixels()[static_cast<std::size_t>(y) * static_cast<std::size_t>(framebuffer_->width()) +
                           static_cast<std::size_t>(x)] = colour;
    if (plane) plane->set_point({x, y}, tag);
}

// The corners may come in any order and both belong to the rectangle: 2 and 5 as x0 and x1 fill
// four columns.
void Canvas::fill_rect(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::uint8_t colour) {
    const ClipRect c = effective_clip();
    const std::int32_t left = std::max(std::min(x0, x1), c.left);
    const std::int32_t right = std::min(std::max(x0, x1), c.right);
    const std::int32_t top = std::max(std::min(y0, y1), c.top);
    const std::int32_t bottom = std::min(std::max(y0, y1), c.bottom);
    // Needed before the loop: a negative width cast to size_t would make memset run far past the
    // row. An empty range of rows needs no such test, as the loop then does not run.
    if (left > right) return;
    const auto stride = static_cast<std::size_t>(framebuffer_->width());
    for (std::int32_t y = top; y <= bottom; ++y)
        std::memset(framebuffer_->pixels().data() + static_cast<std::size_t>(y) * stride +
                        static_cast<std::size_t>(left),
                    colour, static_cast<std::size_t>(right - left + 1));
    if (plane) plane->mark({left, top, right - left + 1, saturate(std::int64_t{bottom} - top + 1)}, tag);
}

void Canvas::line(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::uint8_t colour) {
    // The walk plots one pixel per step of its major axis; the minor coordinate of step k follows
    // from the step alone (floor((2k minor + major) / (2 major)), the error term's rounding), so
    // only the steps whose major coordinate lies inside the clip are visited, and they plot the
    // very pixels of the whole walk.
    const std::int64_t dx = std::abs(std::int64_t{x1} - x0);
    const std::int64_t dy = std::abs(std::int64_t{y1} - y0);
    const std::int64_t sx = x0 < x1 ? 1 : -1;
    const std::int64_t sy = y0 < y1 ? 1 : -1;
    // A tie counts as x-major, which also covers a single point: its major and minor are both 0,
    // so it takes the straight branch below and never reaches the division by 2 * major.
    const bool x_major = dx >= dy;
    const std::int64_t major = x_major ? dx : dy;
    const std::int64_t minor = x_major ? dy : dx;
    const std::int64_t start = x_major ? x0 : y0;
    const std::int64_t step = x_major ? sx : sy;
    const ClipRect c = effective_clip();
    const std::int64_t low = x_major ? c.left : c.top;
    const std::int64_t high = x_major ? c.right : c.bottom;
    if (low > high) return;
    // Steps k in 0..major with start + step * k inside low..high.
    std::int64_t first = step > 0 ? low - start : start - high;
    // Walking down, the bounds swap roles: from start 10 with step -1 and a clip of 2..7, steps 3
    // to 8 are visible, before the cut to the length of the line.
    std::int64_t last = step > 0 ? high - start : start - low;
    first = std::max<std::int64_t>(first, 0);
    last = std::min(last, major);
    // With minor 0 the other coordinate is constant, so one test against the clip settles it for
    // the whole run.
    if (minor == 0) {
        // A row or column, as frames are made of: its pixels are written straight into the span.
        const std::int64_t fixed = x_major ? y0 : x0;
        if (fixed < (x_major ? c.top : c.left) || fixed > (x_major ? c.bottom : c.right)) return;
        // start + step * major is the far end of the line; min and max put the two ends in
        // ascending order whichever way it was given.
        const std::int64_t from = std::max(std::min<std::int64_t>(start, start + step * major), low);
        const std::int64_t to = std::min(std::max<std::int64_t>(start, start + step * major), high);
        if (from > to) return;
        const auto stride = static_cast<std::int64_t>(framebuffer_->width());
        std::uint8_t* const pixels = framebuffer_->pixels().data();
        if (x_major)
            std::memset(pixels + fixed * stride + from, colour, static_cast<std::size_t>(to - from + 1));
        else
            for (std::int64_t v = from; v <= to; ++v)
                pixels[v * stride + fixed] = colour;
        // The plane after the pixels: its points do not depend on them, and the pixel loops stay
        // free of the plane's calls.
        if (LayerPlane* const target = plane)
            for (std::int64_t v = from; v <= to; ++v) {
                const std::int64_t px = x_major ? v : fixed;
                const std::int64_t py = x_major ? fixed : v;
                target->set_point({static_cast<std::int32_t>(px), static_cast<std::int32_t>(py)}, tag);
            }
        return;
    }
    // Wide products only where 64 bits could overflow: frames and window lines are short.
    const bool narrow = major < (std::int64_t{1} << 30);
    // k, minor and major are all below 2^30 in the narrow case, so 2 * k * minor stays under 2^61.
    // With major near 2^32 the same product would pass 2^64.
    for (std::int64_t k = first; k <= last; ++k) {
        const std::int64_t along = start + step * k;
        // From (0, 0) to (4, 2), major is 4 and minor 2: the steps k = 0..4 give 0, 1, 1, 2, 2, so
        // an exact half moves on to the next row or column.
        const std::int64_t across_steps =
            narrow ? (2 * k * minor + major) / (2 * major)
                   : static_cast<std::int64_t>((Wide{2} * k * minor + major) / (Wide{2} * major));
        const std::int64_t across = (x_major ? y0 : x0) + (x_major ? sy : sx) * across_steps;
        if (across < INT32_MIN || across > INT32_MAX) continue;
        if (x_major)
            put_pixel(static_cast<std::int32_t>(along), static_cast<std::int32_t>(across), colour);
        else
            put_pixel(static_cast<std::int32_t>(across), static_cast<std::int32_t>(along), colour);
    }
}

// Accepts the corners in any order. The rows own the four corners and the columns run between
// them, so no pixel is drawn twice: (0, 0) to (4, 3) gives rows 0 and 3 and, in columns 0 and 4,
// rows 1 and 2.
void Canvas::frame(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::uint8_t colour) {
    const std::int32_t left = std::min(x0, x1);
    const std::int32_t right = std::max(x0, x1);
    const std::int32_t top = std::min(y0, y1);
    const std::int32_t bottom = std::max(y0, y1);
    line(left, top, right, top, colour);
    if (bottom > top) line(left, bottom, right, bottom, colour);
    // Two rows or fewer leave nothing between top and bottom. The difference is taken in 64 bits
    // since far corners would overflow 32.
    if (std::int64_t{bottom} - top >= 2) {
        line(left, top + 1, left, bottom - 1, colour);
        if (right > left) line(right, top + 1, right, bottom - 1, colour);
    }
}

// Any kind other than 0, 1 and 2 draws nothing.
void Canvas::draw_shape(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::uint8_t colour,
                        std::uint8_t kind) {
    switch (kind) {
    case 0:
        return line(x0, y0, x1, y1, colour);
    case 1:
        return frame(x0, y0, x1, y1, colour);
    case 2:
        return fill_rect(x0, y0, x1, y1, colour);
    default:
        return;
    }
}

// Returns false when the font lacks the code or the cell does not fit the text limits. A glyph
// that the clip hides entirely still returns true.
bool Canvas::draw_glyph8(const formats::BitmapFont& font, std::uint8_t code, std::int32_t x, std::int32_t y,
                         std::uint8_t colour, std::int32_t rows) {
    return draw_glyph8_clipped(font, font.glyph_count(), code, x, y, colour, rows, effective_clip());
}

// The caller passes the glyph count and the clip so that a text fetches them once and not per
// character. c has to come from effective_clip for the current framebuffer, because the rows are
// written without a further bounds test.
bool Canvas::draw_glyph8_clipped(const formats::BitmapFont& font, std::uint64_t glyphs, std::uint8_t code,
                                 std::int32_t x, std::int32_t y, std::uint8_t colour, std::int32_t rows,
                                 const ClipRect& c) {
    // The whole cell of eight columns has to fit between the text limits, unlike the clip, which
    // can cut through a glyph: with a right limit of 639, x = 632 is drawn and x = 633 is not.
    if (code < first_code || static_cast<std::uint64_t>(code - first_code) >= glyphs || x < text_left_ ||
        std::int64_t{x} + glyph_width - 1 > text_right_)
        return false;
    const auto glyph = font.glyph(code - first_code);
    // A negative row count becomes 0 before the cast, which would otherwise turn it into a huge
    // one.
    const std::size_t count = std::min<std::size_t>(glyph.size(), static_cast<std::size_t>(std::max(rows, 0)));
    // Texts make up most of a window's pixels: the clip is taken once per text, as a mask of the
    // glyph's columns inside it, and only the set bits are visited.
    const std::int64_t first_column = std::max<std::int64_t>(0, std::int64_t{c.left} - x);
    const std::int64_t last_column = std::min<std::int64_t>(glyph_width - 1, std::int64_t{c.right} - x);
    if (first_column > last_column) return true;
    // Bit 7 is column 0. With columns 2 to 4 visible, 0x3F and the low byte 0xF8 combine to 0x38,
    // the bits of just those three columns.
    const auto columns = static_cast<std::uint8_t>((0xFFu >> first_column) & (0xFFu << (7 - last_column)));
    const auto stride = static_cast<std::size_t>(framebuffer_->width());
    std::uint8_t* const pixels = framebuffer_->pixels().data();
    LayerPlane* const target = plane;
    // The glyph rows inside the clip.
    const std::size_t first_row = static_cast<std::size_t>(std::max<std::int64_t>(0, std::int64_t{c.top} - y));
    // Zero or less when the glyph starts below the clip; tested before the cast to an unsigned
    // type.
    const std::int64_t rows_left = std::int64_t{c.bottom} - y + 1;
    const std::size_t end_row = rows_left <= 0 ? 0 : std::min(count, static_cast<std::size_t>(rows_left));
    if (first_row >= end_row) return true;
    // The word path needs all eight columns inside the clip, because it reads and writes eight
    // bytes at once, and no plane, because tags go only to the points with ink.
    if (little_endian && columns == 0xFF && target == nullptr) {
        // All eight columns lie in the framebuffer: each row is blended as one 8-byte word, a row
        // without ink included, which leaves its word as it was.
        const std::uint64_t ink = std::uint64_t{colour} * 0x0101010101010101u;
        // A negative y wraps in size_t, but adding first_row brings the sum back to a row inside
        // the clip: y = -3 with first_row = 3 gives row 0.
        std::uint8_t* row = pixels + (static_cast<std::size_t>(y) + first_row) * stride + static_cast<std::size_t>(x);
        for (std::size_t i = first_row; i < end_row; ++i, row += stride) {
            std::uint64_t word;
            // Copied through memcpy since a glyph may start at any x, so the row need not be
            // aligned for a 64-bit word.
            std::memcpy(&word, row, sizeof word);
            const std::uint64_t mask = byte_masks[glyph[i]];
            word = (word & ~mask) | (ink & mask);
            std::memcpy(row, &word, sizeof word);
        }
        return true;
    }
    for (std::size_t i = first_row; i < end_row; ++i) {
        const std::int64_t py = std::int64_t{y} + static_cast<std::int64_t>(i);
        unsigned bits = glyph[i] & columns;
        std::uint8_t* const row = pixels + static_cast<std::size_t>(py) * stride;
        while (bits != 0) {
            // Takes the set bits from the left: for 0x28 first column 2, then column 4. The bit
            // has to be cleared for the loop to end.
            const int k = std::countl_zero(static_cast<std::uint8_t>(bits));
            bits &= ~(0x80u >> k);
            const std::int64_t px = std::int64_t{x} + k;
            row[px] = colour;
            if (target) target->set_point({static_cast<std::int32_t>(px), static_cast<std::int32_t>(py)}, tag);
        }
    }
    return true;
}

// Paints the full cell, background included, so it replaces what was there, where draw_glyph8
// leaves the pixels between the ink alone. It ignores the text limits and respects the clip
// through put_pixel. A code without a glyph gives a cell of plain background.
void Canvas::draw_glyph(const formats::BitmapFont& font, std::uint8_t code, std::int32_t x, std::int32_t y,
                        std::uint8_t background, std::int32_t rows, std::uint8_t foreground) {
    std::span<const std::uint8_t> glyph;
    if (has_glyph(font, code)) glyph = font.glyph(code - first_code);
    const std::int64_t count = std::min<std::int64_t>(font.cell_height(), rows);
    for (std::int64_t i = 0; i < count; ++i) {
        // Rows past the end of the glyph data count as empty and are painted in the background
        // colour.
        const std::uint8_t bits = static_cast<std::size_t>(i) < glyph.size() ? glyph[static_cast<std::size_t>(i)] : 0;
        for (std::int32_t k = 0; k < glyph_width; ++k)
            put_pixel(saturate(std::int64_t{x} + k), saturate(std::int64_t{y} + i),
                      (bits & (0x80 >> k)) ? foreground : background);
    }
}

// Advances by a fixed 8 pixels and leaves the background alone. The listener gets the whole text
// first, even when the clip, the limits or a stopping code keep part of it from being drawn.
void Canvas::draw_text8(const formats::BitmapFont& font, std::string_view text, std::int32_t x, std::int32_t y,
                        std::uint8_t colour, bool stop_at_p) {
    if (text_listener) text_listener(text);
    std::int64_t pen = x;
    const auto rows = static_cast<std::int32_t>(font.cell_height());
    const std::uint64_t glyphs = font.glyph_count();
    const ClipRect clip = effective_clip();
    for (const char c : text) {
        const auto code = static_cast<std::uint8_t>(c);
        // The test on pen also keeps the cast below in range: pen only grows from x and is here at
        // most text_right_.
        if (code < first_code || (stop_at_p && code == letter_p) || pen > text_right_) return;
        // The result is ignored on purpose of the advance: a character without a glyph, or one
        // left of the text limit, still takes up its 8 pixels.
        draw_glyph8_clipped(font, glyphs, code, static_cast<std::int32_t>(pen), y, colour, rows, clip);
        pen += glyph_width;
    }
}

// Proportional counterpart of draw_text8: the advance depends on the font variant, and the three
// umlaut codes are drawn as a letter with two dots. With no_advance the pen stays at x and the
// characters are drawn over one another.
void Canvas::draw_text(const formats::BitmapFont& font, std::string_view text, std::int32_t x, std::int32_t y,
                       std::uint8_t colour, bool no_advance) {
    if (text_listener) text_listener(text);
    const Spacing& spacing = font.variant() == formats::FontVariant::small ? small_spacing : large_spacing;
    const auto rows = static_cast<std::int32_t>(font.cell_height());
    std::int64_t pen = x;
    const std::uint64_t glyphs = font.glyph_count();
    const ClipRect clip = effective_clip();
    for (const char c : text) {
        const auto code = static_cast<std::uint8_t>(c);
        if (code < first_code || pen > text_right_) return;
        const auto at = static_cast<std::int32_t>(pen);
        // These codes never show a glyph of their own here, whatever the font holds for them.
        if (code >= umlaut_a && code <= umlaut_u) {
            draw_glyph8_clipped(font, glyphs, umlaut_letters[code - umlaut_a], at, y, colour, rows, clip);
            // The dots lie two rows above the top of the cell, so a text at y = 0 loses them to
            // the clip. They are tested against the clip alone, not the text limits.
            const std::int32_t dots = saturate(std::int64_t{y} - 2);
            put_pixel(saturate(pen + spacing.first_dot), dots, colour);
            put_pixel(saturate(pen + spacing.second_dot), dots, colour);
        } else {
            draw_glyph8_clipped(font, glyphs, code, at, y, colour, rows, clip);
        }
        if (!no_advance) pen += code == blank ? spacing.blank : spacing.character;
    }
}

// Follows the advances of draw_text and, like it, stops at the first code below 32. The advance
// after the last character counts too: "A B" is 9 + 4 + 9 = 22 wide in the large font and 6 + 3 +
// 6 = 15 in the small one.
std::int32_t Canvas::text_width(const formats::BitmapFont& font, std::string_view text) {
    const Spacing& spacing = font.variant() == formats::FontVariant::small ? small_spacing : large_spacing;
    std::int64_t width = 0;
    for (const char c : text) {
        const auto code = static_cast<std::uint8_t>(c);
        if (code < first_code) break;
        width += code == blank ? spacing.blank : spacing.character;
    }
    return saturate(width);
}

// Copies the visible part of each row whole, with no transparent colour. An image with fewer
// pixels than its size calls for is not drawn at all.
void Canvas::draw_picture(const formats::IndexedImage& picture, std::int32_t x, std::int32_t y) {
    if (!has_all_pixels(picture)) return;
    // Handed to tag_row directly, so the shared tag field stays untouched and needs no restoring
    // here.
    const std::uint16_t picture_tag = plane ? plane->tag_for({&picture, {x, y}}) : 0;
    const ClipRect c = effective_clip();
    const std::int64_t width = picture.width;
    const std::int64_t first = std::max<std::int64_t>(0, std::int64_t{c.left} - x);
    const std::int64_t last = std::min<std::int64_t>(width - 1, std::int64_t{c.right} - x);
    // Guards the length below, which would wrap to a huge size if no column were visible.
    if (first > last) return;
    const std::int64_t row_from = std::max<std::int64_t>(0, std::int64_t{c.top} - y);
    const std::int64_t row_to = std::min<std::int64_t>(std::int64_t{picture.height} - 1, std::int64_t{c.bottom} - y);
    const auto stride = static_cast<std::size_t>(framebuffer_->width());
    const auto length = static_cast<std::size_t>(last - first + 1);
    // x may be negative; adding first makes it a column inside the clip, and the same holds for y
    // and i in the loop.
    const auto screen_x = static_cast<std::int32_t>(x + first);
    for (std::int64_t i = row_from; i <= row_to; ++i) {
        const auto screen_y = static_cast<std::int32_t>(y + i);
        std::memcpy(framebuffer_->pixels().data() + static_cast<std::size_t>(screen_y) * stride +
                        static_cast<std::size_t>(screen_x),
                    picture.pixels.data() + static_cast<std::size_t>(i * width + first), length);
        if (plane) tag_row(*plane, screen_x, screen_y, length, picture_tag);
    }
}

// Pixels equal to key are skipped, so both the framebuffer and the plane keep what lies beneath
// them.
void Canvas::draw_picture_keyed(const formats::IndexedImage& picture, std::int32_t x, std::int32_t y,
                                std::uint8_t key) {
    if (!has_all_pixels(picture)) return;
    // put_pixel tags with the shared field, so the placement has to be in it during the loops and
    // the old tag back afterwards. The return above comes before the change, so it has nothing to
    // restore.
    const std::uint16_t previous = use_placement({&picture, {x, y}});
    // Only the rows and columns that can reach the clip are walked.
    const ClipRect c = effective_clip();
    const std::int64_t col_from = std::max<std::int64_t>(0, std::int64_t{c.left} - x);
    const std::int64_t col_to = std::min<std::int64_t>(std::int64_t{picture.width} - 1, std::int64_t{c.right} - x);
    const std::int64_t row_from = std::max<std::int64_t>(0, std::int64_t{c.top} - y);
    const std::int64_t row_to = std::min<std::int64_t>(std::int64_t{picture.height} - 1, std::int64_t{c.bottom} - y);
    for (std::int64_t row = row_from; row <= row_to; ++row)
        for (std::int64_t column = col_from; column <= col_to; ++column) {
            const std::uint8_t value = picture.pixels[static_cast<std::size_t>(row * picture.width + column)];
            if (value != key)
                put_pixel(static_cast<std::int32_t>(x + column), static_cast<std::int32_t>(y + row), value);
        }
    tag = previous;
}

// Spreads one picture column sideways: row i of the area is filled with the column's pixel i. An
// area 100 wide and 50 high with a picture 20 high gets 20 rows of 100 pixels, and its other 30
// rows are left alone. The pixels carry the tag already set, not one for this picture.
void Canvas::draw_picture_column(const formats::IndexedImage& picture, std::int32_t column, const render::Rect& area) {
    if (column < 0 || static_cast<std::uint32_t>(column) >= picture.width || !has_all_pixels(picture)) return;
    const std::int64_t rows = std::min<std::int64_t>(picture.height, area.height);
    if (rows <= 0 || area.width <= 0) return;
    const ClipRect c = effective_clip();
    const std::int64_t row_from = std::max<std::int64_t>(0, std::int64_t{c.top} - area.y);
    const std::int64_t row_to = std::min<std::int64_t>(rows - 1, std::int64_t{c.bottom} - area.y);
    const std::int64_t col_from = std::max<std::int64_t>(0, std::int64_t{c.left} - area.x);
    const std::int64_t col_to = std::min<std::int64_t>(std::int64_t{area.width} - 1, std::int64_t{c.right} - area.x);
    for (std::int64_t i = row_from; i <= row_to; ++i) {
        const std::uint8_t colour = picture.pixels[static_cast<std::size_t>(i * picture.width + column)];
        for (std::int64_t j = col_from; j <= col_to; ++j)
            put_pixel(static_cast<std::int32_t>(area.x + j), static_cast<std::int32_t>(area.y + i), colour);
    }
}

// Draws a picture enlarged by a band in either direction: a height of 100 with a band_height of 40
// covers 140 screen rows. stretch_coordinate turns each position into a picture coordinate, and a
// negative result leaves that row or pixel undrawn. A band of zero or less adds nothing.
void Canvas::draw_picture_in(const formats::IndexedImage& picture, const PictureLayout& layout) {
    if (!has_all_pixels(picture)) return;
    const std::uint16_t previous = use_placement({&picture, layout});
    const auto width = static_cast<std::int32_t>(std::min<std::uint32_t>(picture.width, INT32_MAX));
    const auto height = static_cast<std::int32_t>(std::min<std::uint32_t>(picture.height, INT32_MAX));
    const ClipRect c = effective_clip();
    const std::int64_t rows = std::int64_t{height} + std::max(layout.band_height, 0);
    const std::int64_t columns = std::int64_t{width} + std::max(layout.band_width, 0);
    const std::int64_t row_from = std::max<std::int64_t>(0, std::int64_t{c.top} - layout.y);
    const std::int64_t row_to = std::min<std::int64_t>(rows - 1, std::int64_t{c.bottom} - layout.y);
    const std::int64_t col_from = std::max<std::int64_t>(0, std::int64_t{c.left} - layout.x);
    const std::int64_t col_to = std::min<std::int64_t>(columns - 1, std::int64_t{c.right} - layout.x);
    // Without a band, columns equals width, so col_from to col_to lies inside one picture row and
    // can be copied. An empty range must not come in here, as its length would wrap; it falls
    // through to the loops below, which then draw nothing.
    if (layout.band_width <= 0 && col_from <= col_to) {
        // Only rows repeat: each screen row is one piece of a picture row, copied whole.
        const auto stride = static_cast<std::size_t>(framebuffer_->width());
        const auto length = static_cast<std::size_t>(col_to - col_from + 1);
        const auto screen_x = static_cast<std::int32_t>(layout.x + col_from);
        for (std::int64_t i = row_from; i <= row_to; ++i) {
            const std::int32_t sy = stretch_coordinate(static_cast<std::int32_t>(i), height, layout.band_height,
                                                       layout.band_y, layout.source_y);
            if (sy < 0) continue;
            const auto screen_y = static_cast<std::int32_t>(layout.y + i);
            std::memcpy(framebuffer_->pixels().data() + static_cast<std::size_t>(screen_y) * stride +
                            static_cast<std::size_t>(screen_x),
                        picture.pixels.data() + static_cast<std::size_t>(sy) * picture.width +
                            static_cast<std::size_t>(col_from),
                        length);
            if (plane) tag_row(*plane, screen_x, screen_y, length, tag);
        }
        // This path leaves early and so has to restore the tag itself.
        tag = previous;
        return;
    }
    for (std::int64_t i = row_from; i <= row_to; ++i) {
        const std::int32_t sy = stretch_coordinate(static_cast<std::int32_t>(i), height, layout.band_height,
                                                   layout.band_y, layout.source_y);
        if (sy < 0) continue;
        for (std::int64_t j = col_from; j <= col_to; ++j) {
            const std::int32_t sx = stretch_coordinate(static_cast<std::int32_t>(j), width, layout.band_width,
                                                       layout.band_x, layout.source_x);
            if (sx < 0) continue;
            put_pixel(static_cast<std::int32_t>(layout.x + j), static_cast<std::int32_t>(layout.y + i),
                      picture.pixels[static_cast<std::size_t>(sy) * picture.width + static_cast<std::size_t>(sx)]);
        }
    }
    tag = previous;
}

// Works on the pixels already drawn, so it belongs after the drawing of the area. Pixels inside an
// exclusion keep their colour. Only the swap style looks at undo; the other two are their own
// inverse, and a second call with the same arguments brings the old colours back.
void Canvas::press_effect(const render::Rect& area, std::uint16_t flags, bool undo,
                          const std::vector<render::Rect>& exclusions) {
    // The area limited to the framebuffer first, so that no loop walks pixels that are not there.
    const render::Rect inside = render::clip_rect(area, framebuffer_->size());
    if (inside.empty()) return;
    // Right and bottom edges are exclusive: a rectangle at x = 10 of width 5 spares columns 10 to
    // 14.
    const auto spared = [&](std::int64_t x, std::int64_t y) {
        for (const render::Rect& r : exclusions)
            if (x >= r.x && x < std::int64_t{r.x} + r.width && y >= r.y && y < std::int64_t{r.y} + r.height)
                return true;
        return false;
    };
    // Tests the bounds again because the outline passes its true edges, which can lie outside the
    // framebuffer even when part of the area is inside.
    const auto change = [&](std::int64_t x, std::int64_t y, auto&& to) {
        if (x < inside.x || y < inside.y || x >= inside.x + inside.width || y >= inside.y + inside.height) return;
        if (spared(x, y)) return;
        const render::Point p{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)};
        framebuffer_->set(p, to(framebuffer_->at(p)));
    };
    const PressStyle style = press_style(flags);
    if (style == PressStyle::outline) {
        // The low byte of the flags is the XOR mask: 0x0F turns 0x3C into 0x33, and a second pass
        // turns it back.
        const auto mask = static_cast<std::uint8_t>(flags & 0xFF);
        const auto flip = [mask](std::uint8_t v) { return static_cast<std::uint8_t>(v ^ mask); };
        const std::int64_t left = area.x;
        const std::int64_t top = area.y;
        const std::int64_t right = left + area.width - 1;
        const std::int64_t bottom = top + area.height - 1;
        if (area.width <= 0 || area.height <= 0) return;
        // Only the outline's pixels inside the framebuffer are visited.
        for (std::int64_t x = std::max<std::int64_t>(left, inside.x);
             x <= std::min<std::int64_t>(right, std::int64_t{inside.x} + inside.width - 1); ++x) {
            change(x, top, flip);
            // No pixel may be visited twice, as a second XOR would cancel the first. An area one
            // row high or one column wide therefore flips that line once, and the columns below
            // leave out the corners.
            if (bottom > top) change(x, bottom, flip);
        }
        for (std::int64_t y = std::max<std::int64_t>(top + 1, inside.y);
             y <= std::min<std::int64_t>(bottom - 1, std::int64_t{inside.y} + inside.height - 1); ++y) {
            change(left, y, flip);
            if (right > left) change(right, y, flip);
        }
        return;
    }
    // Exchanges one colour for another, in the direction undo selects; other colours pass
    // unchanged.
    const auto swap = [undo](std::uint8_t v) {
        if (!undo && v == colour::button) return colour::pressed;
        if (undo && v == colour::pressed) return colour::button;
        return v;
    };
    const auto invert = [](std::uint8_t v) { return static_cast<std::uint8_t>(~v); };
    for (std::int64_t y = inside.y; y < std::int64_t{inside.y} + inside.height; ++y)
        for (std::int64_t x = inside.x; x < std::int64_t{inside.x} + inside.width; ++x) {
            if (style == PressStyle::swap)
                change(x, y, swap);
            else
                change(x, y, invert);
        }
}

// Makes the placement's tag current and returns the one it replaces, which the caller has to write
// back to the field on every way out. Without a plane the tag does not change, and writing it back
// does no harm.
std::uint16_t Canvas::use_placement(const PicturePlacement& placement) {
    const std::uint16_t previous = tag;
    if (plane) tag = plane->tag_for(placement);
    return previous;
}

} // namespace vlm::ui
