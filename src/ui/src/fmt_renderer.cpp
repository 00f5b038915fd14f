/*
 * Draws one window of the table onto a canvas and returns the list of areas in it that can be
 * clicked. After the frame, the background and the corner dots, draw walks the records in order:
 * letters with a BoxStyle share one path for fill, frame, tile and label, and the others go
 * through a switch. Positions are summed in 64 bits and narrowed by saturate just before they
 * reach the canvas or the hit list. Buttons get consecutive ids in record order, so the order of
 * the records decides which id a click reports.
 */
#include <vlm/ui/fmt_renderer.hpp>

#include <algorithm>
#include <array>
#include <vector>

#include <vlm/core/log.hpp>
#include <vlm/ui/colours.hpp>
#include <vlm/ui/tile_pictures.hpp>

namespace vlm::ui {
namespace {

constexpr std::uint32_t first_button_id = 1000;
constexpr std::int64_t label_glyph_width = 8;
// Labels of boxes sit this far below the box's top (inside any inset), texts "0" and "1" this far
// below their position.
constexpr std::int32_t box_label_drop = 3;
constexpr std::int32_t text_drop = 2;

// The scrolling windows, which take a clip and text limits of their own.
bool scrolling_window(std::uint32_t id) {
    return id >= 70 && id <= 72;
}

// Windows whose bottom corners stay without dots.
bool plain_bottom_corners(std::uint32_t id) {
    return id == 6 || id == 7 || id == 9 || (id >= 70 && id <= 84);
}

// The colours of "L" records numbered 0..15; any other number is a palette index itself.
constexpr std::array<std::uint8_t, 16> line_colours = {11, 193, 2,  3,   144, 187, 6,   144,
                                                       15, 9,   11, 203, 204, 15,  183, 191};

// Holds a 64-bit sum to int32, so a far-off position stays at the end of the range instead of
// wrapping round to the other side.
std::int32_t saturate(std::int64_t value) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
}

// A missing number reads as 0, so a record shorter than its letter expects is still handled, with
// zeros.
std::int64_t number(const formats::FmtRecord& record, std::size_t i) {
    return i < record.numbers.size() ? record.numbers[i] : 0;
}

struct BoxStyle {
    bool fill;          ///< the inside is filled
    std::int32_t inset; ///< 1: framed in the button colour, filled inside the frame
    std::uint8_t fill_colour;
    bool button; ///< becomes a hit entry (when wider than 0)
    std::uint16_t hit_flags;
    bool tile; ///< holds a tile picture
    bool label;
};

// clang-format off
//                                fill   inset fill colour     button hit flags   tile   label
constexpr BoxStyle box_a      = {false, 0,    colour::button, true,  swap_flags, false, true};
constexpr BoxStyle box_b      = {true,  0,    colour::button, true,  swap_flags, false, true};
constexpr BoxStyle box_c      = {true,  1,    colour::button, true,  swap_flags, false, true};
constexpr BoxStyle box_d      = {true,  1,    colour::panel,  false, 0,          false, true};
constexpr BoxStyle box_e      = {true,  1,    colour::panel,  false, 0,          false, true};
constexpr BoxStyle box_i      = {true,  0,    colour::button, true,  0,          true,  false};
constexpr BoxStyle box_j      = {false, 1,    colour::button, false, 0,          true,  false};
// clang-format on

/// The box style of a letter; lower-case letters box like their upper case with left-aligned
/// labels.
const BoxStyle* box_style(char letter) {
    // A null result sends the record on to draw's switch. 'a', 'i' and 'j' have no box here and
    // end in that switch's default case, which draws nothing.
    switch (letter) {
    case 'A':
        return &box_a;
    case 'B':
    case 'b':
        return &box_b;
    case 'C':
    case 'c':
        return &box_c;
    case 'D':
    case 'd':
        return &box_d;
    case 'E':
    case 'e':
        return &box_e;
    case 'I':
        return &box_i;
    case 'J':
        return &box_j;
    default:
        return nullptr;
    }
}

bool lower_case(char letter) {
    return letter >= 'a' && letter <= 'z';
}

} // namespace

// Width 100 and 5 characters give 100 - 40 - 1 = 59, halved to 29, less 1 is 28. A label too wide
// for its box wraps: width 20 gives -21, which becomes 65515, then 32757 and finally 32756, far to
// the right of the box.
std::int32_t label_offset(std::int32_t width, std::uint64_t length) {
    // The game's own 16-bit arithmetic, wrap-arounds included.
    auto t = static_cast<std::uint16_t>(static_cast<std::uint64_t>(std::int64_t{width}) - 8 * length - 1);
    t = static_cast<std::uint16_t>(t >> 1);
    return static_cast<std::uint16_t>(t - 1);
}

// fmt must be set, as it is read without a check. The fonts and tiles may be null; whatever needs
// them is then left out.
DrawnWindow FmtRenderer::draw(Canvas& canvas, std::uint32_t id, std::int32_t x, std::int32_t y,
                              const FmtDrawOptions& options) const {
    const formats::FmtWindow& window = fmt->window(id);
    DrawnWindow result{id, x, y, window.width, window.height, {}, 0};
    if (window.width <= 0 || window.height <= 0) {
        VLM_LOG("ui", debug, "window {} is empty, nothing drawn", id);
        // An empty window still gets a closing entry, so the list ends the same way whether or not
        // something was drawn.
        result.hits.push_back({});
        return result;
    }
    // An earlier clip is dropped first, then a scrolling window may set its own. The clip edges
    // read further down depend on this order.
    canvas.reset_clip();
    if (scrolling_window(id)) {
        if (options.clip) canvas.set_clip(*options.clip);
        if (options.text_limits) canvas.set_text_limits(options.text_limits->first, options.text_limits->second);
    }

    // Corners in 64 bits, then held to int32: the canvas clips whatever lies outside.
    const std::int64_t left = x;
    const std::int64_t top = y;
    const std::int64_t right = left + window.width - 1;
    const std::int64_t bottom = top + window.height - 1;
    canvas.frame(x, y, saturate(right), saturate(bottom), colour::frame);
    canvas.fill_rect(saturate(left + 1), saturate(top + 1), saturate(right - 1), saturate(bottom - 1), colour::fill);
    canvas.put_pixel(saturate(left + 1), saturate(top + 1), colour::corner);
    if (!scrolling_window(id) && options.corner_style >= 2)
        canvas.put_pixel(saturate(right - 1), saturate(top + 1), colour::corner);
    if (!plain_bottom_corners(id)) {
        canvas.put_pixel(saturate(left + 1), saturate(bottom - 1), colour::corner);
        canvas.put_pixel(saturate(right - 1), saturate(bottom - 1), colour::corner);
    }

    // These edges serve to skip boxes and '0' or '1' texts that lie wholly left or right of the
    // clip.
    const std::int64_t clip_left = canvas.clip().left;
    const std::int64_t clip_right = canvas.clip().right;
    // Without hit_origin the hits are relative to the window: a record at 12 in a window at x 100
    // gives 12. With an origin of 0 the same record gives 112, a canvas position.
    const render::Point origin = options.hit_origin.value_or(render::Point{x, y});
    std::uint32_t next_id = first_button_id + static_cast<std::uint32_t>(options.first_id);
    result.hits.reserve(window.records.size() + 1);
    // The corners are inclusive, as find_hit expects, hence the - 1: a button at 12 that is 30
    // wide ends at 41.
    const auto add_hit = [&](std::int64_t n0, std::int64_t n1, std::int64_t w, std::int64_t h, std::uint16_t flags) {
        const std::int64_t hx = n0 + left - origin.x;
        const std::int64_t hy = n1 + top - origin.y;
        result.hits.push_back(HitEntry::area(HitKind::window_rect, next_id++, saturate(hx), saturate(hy),
                                             saturate(hx + w - 1), saturate(hy + h - 1), flags));
    };

    for (const formats::FmtRecord& record : window.records) {
        if (record.kind == formats::FmtClass::unknown) continue;
        const char letter = record.code;
        const std::int64_t n0 = number(record, 0);
        const std::int64_t n1 = number(record, 1);
        // Boxes and 'M' take n2 and n3 as width and height, but 'L' takes them as an end point
        // relative to the window.
        const std::int64_t n2 = number(record, 2);
        const std::int64_t n3 = number(record, 3);
        const std::int64_t px = left + n0;
        const std::int64_t py = top + n1;

        if (const BoxStyle* box = box_style(letter)) {
            const bool outside = px + n2 - 1 < clip_left || px > clip_right;
            if (!outside) {
                const std::int64_t inset = box->inset;
                const std::int64_t box_right = px + n2 - 1;
                const std::int64_t box_bottom = py + n3 - 1;
                // A box without width or height has nothing to fill or frame; handing its
                // reversed corners on would paint the columns beside it.
                if (box->fill && box_right - inset >= px + inset && box_bottom - inset >= py + inset)
                    canvas.fill_rect(saturate(px + inset), saturate(py + inset), saturate(box_right - inset),
                                     saturate(box_bottom - inset), box->fill_colour);
                // With inset 1 the fill stops one pixel short on each side, and this frame closes
                // round it. box_j has no fill and gets the frame alone.
                if (inset != 0 && n2 > 0 && n3 > 0)
                    canvas.frame(saturate(px), saturate(py), saturate(box_right), saturate(box_bottom), colour::button);
                if (box->tile) {
                    // Numbers 4 to 6 are passed on singly, and those from 7 on become the cells,
                    // cut to their low 16 bits. Exactly 7 numbers give an empty cell list; fewer
                    // count as skipped, which also keeps the size - 7 below from going under zero.
                    if (tiles != nullptr && record.numbers.size() >= 7) {
                        std::vector<std::uint16_t> cells;
                        cells.reserve(record.numbers.size() - 7);
                        for (std::size_t i = 7; i < record.numbers.size(); ++i)
                            cells.push_back(static_cast<std::uint16_t>(record.numbers[i] & 0xFFFF));
                        tiles->draw(canvas, &record, static_cast<int>(number(record, 4)),
                                    static_cast<int>(number(record, 5)), static_cast<int>(number(record, 6)), cells,
                                    {saturate(px), saturate(py), saturate(n2), saturate(n3)});
                    } else {
                        ++result.skipped;
                    }
                }
                if (box->label && fonts.large16 != nullptr) {
                    const std::int64_t offset = lower_case(letter) ? 0 : label_offset(saturate(n2), record.text.size());
                    canvas.draw_text8(*fonts.large16, record.text, saturate(px + 1 + offset),
                                      saturate(py + inset + box_label_drop), colour::frame, false);
                }
            }
            // This runs for boxes outside the clip too. Leaving them out would shift the ids of
            // the buttons after them whenever the clip changes. A box with no width takes no id.
            if (box->button && n2 > 0) add_hit(n0, n1, n2, n3, box->hit_flags);
            continue;
        }

        switch (letter) {
        case 'L':
        case 'l': {
            const std::int64_t colour_number = number(record, 4);
            // Numbers 0 to 15 go through the table, so 1 draws in 193. Beyond it 200 stays 200,
            // and -1 keeps its low byte, 255.
            const std::uint8_t line_colour =
                colour_number >= 0 && colour_number < static_cast<std::int64_t>(line_colours.size())
                    ? line_colours[static_cast<std::size_t>(colour_number)]
                    : static_cast<std::uint8_t>(colour_number & 0xFF);
            const auto kind = static_cast<std::uint8_t>(std::clamp<std::int64_t>(number(record, 5), 0, 2));
            canvas.draw_shape(saturate(px), saturate(py), saturate(left + n2), saturate(top + n3), line_colour, kind);
            break;
        }
        case 'M':
            // A hit area with nothing drawn. Unlike a box it has no width test: width 0 puts the
            // right edge left of the left one, so no pointer can hit it, yet it uses up an id.
            add_hit(n0, n1, n2, n3, 0);
            break;
        case '0':
        case '1': {
            // Eight pixels a character: 5 characters at px 100 end at 139. Empty text ends at px -
            // 1.
            const std::int64_t span_right = px + label_glyph_width * static_cast<std::int64_t>(record.text.size()) - 1;
            if (fonts.large16 != nullptr && span_right >= clip_left && px <= clip_right)
                canvas.draw_text8(*fonts.large16, record.text, saturate(px), saturate(py + text_drop), colour::frame,
                                  false);
            break;
        }
        case '3':
            if (fonts.small16 != nullptr)
                canvas.draw_text8(*fonts.small16, record.text, saturate(px), saturate(py), colour::frame, true);
            break;
        case '4':
            if (fonts.large16 != nullptr)
                canvas.draw_text8(*fonts.large16, record.text, saturate(px), saturate(py), colour::frame, true);
            break;
        case '5':
        case '7':
            if (fonts.small8 != nullptr)
                canvas.draw_text(*fonts.small8, record.text, saturate(px), saturate(py), colour::frame, letter == '7');
            break;
        case '6':
            if (fonts.large8 != nullptr)
                canvas.draw_text(*fonts.large8, record.text, saturate(px), saturate(py), colour::frame, false);
            break;
        case 'P':
            // Nothing is drawn for 'P'; the count reports it to the caller together with the tiles
            // that were left out.
            ++result.skipped;
            break;
        default:
            break;
        }
    }
    // Closes the list; the trace below subtracts it from the number of hits.
    result.hits.push_back({});
    // Keeps a scrolling window's clip from cutting off whatever is drawn next on this canvas.
    canvas.reset_clip();
    VLM_LOG("ui", trace, "window drawn: id={} at {},{} size {}x{} hits={} skipped={}", id, x, y, window.width,
            window.height, result.hits.size() - 1, result.skipped);
    return result;
}

} // namespace vlm::ui
