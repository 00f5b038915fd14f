/*
 * Sizes, draws and scrolls list windows whose number of rows can differ from the one in their
 * description. list_rows_for picks a row count, grown_list_window rewrites the description for it,
 * and draw_list_rows later fills the row boxes it finds among the drawn window's hit entries. The
 * scroll column uses one geometry for drawing, hit areas and pointer handling, so these must be
 * given the same row count. ScrollColumn keeps only the state of the press; the first visible row
 * belongs to the caller, who passes it in and takes the new one back.
 */
#include <vlm/ui/list_window.hpp>

#include <algorithm>
#include <array>
#include <optional>

#include <vlm/core/log.hpp>
#include <vlm/ui/canvas.hpp>
#include <vlm/ui/colours.hpp>
#include <vlm/ui/desktop.hpp>
#include <vlm/ui/input_router.hpp>

namespace vlm::ui {

namespace {

constexpr char row_record = 'b';
constexpr char panel_record = 'D';
constexpr char column_separator = '\v';
constexpr char field_separator = '\t';
constexpr std::int32_t cell = 8;
/// Rows grow to at most this many, whatever the caller allows.
constexpr std::size_t most_rows = 30;
/// Right ends of a row's fields 1..3, from the window's left.
constexpr std::array<std::int32_t, 3> field_ends{104, 208, 256};
constexpr std::int32_t repeat_delay = 20;
constexpr std::int32_t repeat_every = 4;

std::int64_t as_int(std::size_t value) {
    return static_cast<std::int64_t>(value);
}

// Finds a row's box by its code, list_row_code plus the row index, so the order of the hit entries
// does not matter. Null means that the window has no such row.
const HitEntry* row_box(const DrawnWindow& window, std::size_t row) {
    const auto code = list_row_code + static_cast<std::uint32_t>(row);
    for (const HitEntry& entry : window.hits)
        if (entry.kind == static_cast<std::int32_t>(HitKind::window_rect) && entry.id == code) return &entry;
    return nullptr;
}

void write(Desktop& desktop, const formats::BitmapFont& font, std::string_view text, std::int32_t x, std::int32_t y) {
    desktop.canvas.draw_text8(font, text, x, y, colour::frame, false);
}

// Gives one part more than there are separators, and one empty part for empty text, so callers may
// read the first part unchecked. The parts are views into `text` and must not outlive it.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        const auto at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

render::Rect moved(const render::Rect& rect, render::Point origin) {
    return {rect.x + origin.x, rect.y + origin.y, rect.width, rect.height};
}

// Right and bottom edges are outside, so rectangles that touch never both contain a point.
bool inside(const render::Rect& rect, render::Point p) {
    return p.x >= rect.x && p.y >= rect.y && p.x < rect.x + rect.width && p.y < rect.y + rect.height;
}

} // namespace

// `height` is the window's height with list_base_rows rows; only whole extra rows that fit between
// its lower edge and `bottom` are added. The smallest of the four limits wins: with 50 entries, 40
// rows allowed and room for 3 more, the result is list_base_rows + 3, unless most_rows is lower.
std::size_t list_rows_for(std::size_t count, std::uint64_t max_rows, std::int32_t y, std::int32_t height,
                          std::int32_t bottom, bool shrink) {
    // Shrinking is tied to callers that also allow growth, and it stops at 4 rows even for an
    // empty list.
    if (shrink && max_rows > list_base_rows && count < list_base_rows) return std::max<std::size_t>(count, 4);
    if (count <= list_base_rows || max_rows <= list_base_rows) return list_base_rows;
    // A window that already reaches past `bottom` gives a negative difference, which counts as no
    // room instead of wrapping in the unsigned sum.
    const std::int64_t room = std::max<std::int64_t>(0, (std::int64_t{bottom} - y - height) / list_row_height);
    const auto fit = static_cast<std::uint64_t>(as_int(list_base_rows) + room);
    return static_cast<std::size_t>(
        std::min({static_cast<std::uint64_t>(count), max_rows, static_cast<std::uint64_t>(most_rows), fit}));
}

namespace {

/// Moves what the description places below its rows (the drive box under the list) by `shift`
/// pixels, so that it stays under the last row and inside the window as the list grows or shrinks.
void follow_rows(formats::FmtWindow& out, const formats::FmtWindow& window, std::int32_t shift) {
    // The limit comes from the untouched `window`, because the rows in `out` have already been
    // added or removed.
    std::optional<std::int32_t> last_top;
    for (const formats::FmtRecord& r : window.records)
        if (r.code == row_record && r.numbers.size() >= 2)
            last_top = std::max(last_top.value_or(r.numbers[1]), r.numbers[1]);
    if (!last_top) return;
    // Row records are left out, since grown_rows has already given the added ones their final
    // place.
    for (formats::FmtRecord& r : out.records)
        if (r.code != row_record && r.numbers.size() >= 2 && r.numbers[1] >= *last_top) r.numbers[1] += shift;
}

} // namespace

// Removes row records from the end or repeats the last one, then adjusts the height and what lies
// below. A count of 0 means no change. If the description lacks the needed row records, it is
// returned whole, never half changed.
formats::FmtWindow grown_rows(const formats::FmtWindow& window, std::size_t rows) {
    if (rows == 0 || rows == list_base_rows) return window;
    formats::FmtWindow out = window;
    const auto last_row = [](auto& records) {
        return std::find_if(records.rbegin(), records.rend(), [](const auto& r) { return r.code == row_record; });
    };
    if (rows < list_base_rows) {
        for (std::size_t i = 0; i < list_base_rows - rows; ++i) {
            const auto found = last_row(out.records);
            if (found == out.records.rend()) {
                VLM_LOG("ui", warn, "list window {} has no row record to drop; drawn with its own rows", window.number);
                return window;
            }
            // A reverse iterator's base() points one element further on, so it has to be advanced
            // once for erase to hit the record found.
            out.records.erase(std::next(found).base());
            out.height -= list_row_height;
        }
        follow_rows(out, window, -static_cast<std::int32_t>(list_base_rows - rows) * list_row_height);
        return out;
    }
    // The pattern is searched in `window`, not in `out`, because push_back on out.records would
    // invalidate an iterator into it.
    const auto pattern = std::find_if(window.records.rbegin(), window.records.rend(),
                                      [](const auto& r) { return r.code == row_record && r.numbers.size() >= 2; });
    if (pattern == window.records.rend()) {
        VLM_LOG("ui", warn, "list window {} has no row record to repeat; drawn with its own rows", window.number);
        return window;
    }
    const std::size_t extra = rows - list_base_rows;
    for (std::size_t i = 1; i <= extra; ++i) {
        formats::FmtRecord copy = *pattern;
        // Every copy starts from the pattern's own top, so the offset is i whole rows and does not
        // add up from copy to copy.
        copy.numbers[1] += static_cast<std::int32_t>(i) * list_row_height;
        out.records.push_back(std::move(copy));
    }
    out.height += static_cast<std::int32_t>(extra) * list_row_height;
    follow_rows(out, window, static_cast<std::int32_t>(extra) * list_row_height);
    return out;
}

// Widening runs over the records after the rows were added, so the new rows get wider too. Zero or
// negative `widen` leaves the width as it is.
formats::FmtWindow grown_list_window(const formats::FmtWindow& window, std::size_t rows, std::int32_t widen) {
    formats::FmtWindow out = grown_rows(window, rows);
    if (widen <= 0) return out;
    out.width += widen;
    for (formats::FmtRecord& record : out.records)
        if ((record.code == panel_record || record.code == row_record) && record.numbers.size() > 2)
            record.numbers[2] += widen;
    return out;
}

// Lays the columns out from the right, so that the first gets what is left. With left 0, right 256
// and the parts "Name", "45" and "123", the third starts at 256 - 24 - 4 = 228, the second at 220
// - 16 = 204, and the first has (196 - 31) / 8 = 20 characters of room.
void draw_row_columns(Desktop& desktop, const formats::BitmapFont& font, std::string_view text, std::int32_t left,
                      std::int32_t right, std::int32_t top) {
    auto parts = split(text, column_separator);
    // Missing columns become empty views and columns past the third are dropped, so the indexes
    // below are valid.
    parts.resize(3);
    const std::int32_t y = top + 3;
    std::int32_t x = right;
    const auto width_of = [](std::string_view part) { return cell * static_cast<std::int32_t>(part.size()); };
    if (!parts[2].empty()) {
        x -= width_of(parts[2]) + 4;
        write(desktop, font, parts[2], x, y);
        x -= cell;
    } else {
        x -= 4;
    }
    if (!parts[1].empty()) {
        x -= width_of(parts[1]);
        write(desktop, font, parts[1], x, y);
        x -= cell;
    }
    const std::int32_t start = left + 31;
    // In a very narrow row the difference is negative; without the lower bound it would turn into
    // a huge unsigned length.
    const auto room = static_cast<std::size_t>(std::max(0, (x - start) / cell));
    std::string first(parts[0]);
    if (first.size() > room) {
        if (room <= 2) {
            first.resize(room);
        } else {
            // The two dots count towards the room: with room for 10, a text of 14 keeps 8
            // characters.
            first.resize(room - 2);
            first += "..";
        }
    }
    write(desktop, font, first, start, y);
}

// Entry 0 goes into the first visible row, so the caller passes the entries from its scroll
// position on. Each row box is cleared first, even without an entry or a font, so that old text
// disappears.
void draw_list_rows(Desktop& desktop, const DrawnWindow& window, render::Point origin,
                    std::span<const std::string> entries, std::size_t rows) {
    CursorGuard guard(desktop);
    const formats::BitmapFont* font = desktop.resources.fonts.large16;
    for (std::size_t i = 0; i < rows; ++i) {
        const HitEntry* box = row_box(window, i);
        if (!box) {
            VLM_LOG("ui", debug, "list window {} has no row box {}", window.id, list_row_code + i);
            continue;
        }
        const std::int32_t left = box->x0 + origin.x, top = box->y0 + origin.y;
        const std::int32_t right = box->x1 + origin.x, bottom = box->y1 + origin.y;
        desktop.canvas.fill_rect(left, top, right, bottom, colour::button);
        if (!font || i >= entries.size()) continue;
        const std::string_view entry = entries[i];
        if (entry.find(column_separator) != std::string_view::npos) {
            draw_row_columns(desktop, *font, entry, left, right, top);
            continue;
        }
        const auto fields = split(entry, field_separator);
        for (std::size_t f = 0; f < fields.size(); ++f) {
            if (f == 0) {
                write(desktop, *font, fields[0], left + 9, top + 3);
            } else if (f <= field_ends.size()) {
                // These ends count from the window's left, not from the row box, so they stay put
                // when the window is widened. Field 1 with 5 characters starts at 104 - 40 = 64.
                const std::int32_t end = origin.x + field_ends[f - 1];
                write(desktop, *font, fields[f], end - cell * static_cast<std::int32_t>(fields[f].size()), top + 3);
            } else {
                VLM_LOG("ui", debug, "list row {}: field {} has no place; not drawn", i, f);
            }
        }
    }
}

void draw_list_mark(Desktop& desktop, render::Point origin, char character) {
    const formats::BitmapFont* font = desktop.resources.fonts.small16;
    if (!font || character == 0) return;
    CursorGuard guard(desktop, CursorGuard::PressLook::keep);
    PressGuard press(desktop);
    // char may be signed, so the cast keeps codes above 127 from becoming negative.
    desktop.canvas.draw_glyph(*font, static_cast<std::uint8_t>(character), origin.x + 14, origin.y + 29, colour::button,
                              10, colour::frame);
}

// The parts touch: the upper button ends where the track begins, at 70 + 21 = 91, and the track
// ends at 91 + 103 = 194, where the lower button begins. `extra` has to go into both the lower
// button and the track to keep it so. Fewer rows than list_base_rows do not shorten the column.
ScrollGeometry list_scroll_geometry(std::size_t rows) {
    const std::int32_t extra =
        rows > list_base_rows ? static_cast<std::int32_t>(rows - list_base_rows) * list_row_height : 0;
    return {{48, 70, 13, 21}, {48, 194 + extra, 13, 21}, {48, 91, 13, 103 + extra}};
}

void add_scroll_hits(std::vector<HitEntry>& hits, const ScrollGeometry& geometry, std::uint16_t up,
                     std::uint16_t down) {
    const auto entry = [](const render::Rect& r, std::uint16_t code) {
        // The corners of a hit area are inclusive, hence the - 1.
        return HitEntry::area(HitKind::window_rect, code, r.x, r.y, r.x + r.width - 1, r.y + r.height - 1, swap_flags);
    };
    // A closing end entry has to stay last, so the new entries go in front of it.
    const bool ends = !hits.empty() && hits.back().kind == static_cast<std::int32_t>(HitKind::end);
    const auto at = ends ? std::prev(hits.end()) : hits.end();
    hits.insert(at, {entry(geometry.up, up), entry(geometry.down, down)});
}

void add_list_scroll_hits(std::vector<HitEntry>& hits, std::size_t rows) {
    add_scroll_hits(hits, list_scroll_geometry(rows), list_scroll_up_code, list_scroll_down_code);
}

void draw_list_scroll_column(Desktop& desktop, render::Point origin, std::size_t first, std::size_t total,
                             std::size_t rows, bool pressed) {
    desktop.draw_scroll_column(origin, list_scroll_geometry(rows), first, std::max(rows, list_base_rows), total,
                               pressed);
}

// Returns the thumb's top and length. With a track at 91 of height 103, 10 visible and 40 in
// total, the length is 103 * 10 / 40 = 25; first 10 puts the top at 91 + 25 = 116. At the last
// page the top is set to 194 - 25 = 169 outright, since the rounded quotient would give 168 and
// leave a gap.
std::pair<std::int32_t, std::int32_t> thumb_span(const render::Rect& track, std::size_t first, std::size_t visible,
                                                 std::size_t total) {
    const std::int64_t v = std::max<std::int64_t>(as_int(visible), 1);
    const std::int64_t t = std::max<std::int64_t>(as_int(total), v);
    const std::int64_t length = std::max<std::int64_t>(3, std::int64_t{track.height} * v / t);
    const std::int64_t bottom = track.y + track.height - length;
    const std::int64_t f = as_int(first);
    const std::int64_t top = t - f > v ? std::min(bottom, track.y + f * track.height / t) : bottom;
    return {static_cast<std::int32_t>(top), static_cast<std::int32_t>(length)};
}

void draw_thumb(Canvas& canvas, const render::Rect& track, std::size_t first, std::size_t visible, std::size_t total,
                bool pressed) {
    const auto [top, length] = thumb_span(track, first, visible, total);
    const std::int32_t right = track.x + track.width - 1, bottom = top + length - 1;
    canvas.fill_rect(track.x, top, right, bottom, colour::panel);
    canvas.frame(track.x, top, right, bottom, pressed ? colour::pressed : colour::corner);
}

// Returns the new first row and whether it changed, and draws nothing. It counts on being called
// regularly while the button is held, since the repeat counts calls.
std::pair<std::size_t, bool> ScrollColumn::handle(const InputRouter& router, render::Point origin,
                                                  const ScrollGeometry& geometry, std::size_t first,
                                                  std::size_t visible, std::size_t total) {
    const render::Rect track = moved(geometry.track, origin);
    const std::size_t v = std::max<std::size_t>(visible, 1);
    if (total <= v || track.height <= 0) {
        mode = idle;
        return {first, false};
    }
    // A page keeps one row of the old view: with 10 visible rows it moves by 9. The minimum of 1
    // keeps a one-row list moving.
    const std::size_t page = v > 1 ? v - 1 : 1;
    const std::size_t last = total - v;
    // Plain names, not bindings: the paging lambda captures them.
    const auto thumb = thumb_span(track, first, visible, total);
    const std::int32_t top = thumb.first, length = thumb.second;
    const render::Point p = router.pointer;
    const bool held = router.left_down;
    std::size_t next = first;
    // Does nothing while the pointer is level with the thumb, so held paging stops when the thumb
    // arrives there.
    const auto page_at = [&] {
        if (p.y < top)
            next = first >= page ? first - page : 0;
        else if (p.y >= top + length)
            next = std::min(first + page, last);
    };
    // A press counts even if the button is already up again: it pages once, and the end of the
    // method sets the mode back to idle.
    if (router.left_presses > 0 && inside(track, p)) {
        repeat = 0;
        if (p.y < top || p.y >= top + length) {
            mode = paging;
            page_at();
        } else {
            mode = dragging;
            // Remembering where the thumb was gripped keeps it from jumping to the pointer when
            // the drag starts.
            grab = p.y - top;
        }
    } else if (mode == dragging && held) {
        const std::int32_t range = track.height - length;
        if (range > 0) {
            const std::int64_t at = std::clamp<std::int64_t>(std::int64_t{p.y} - grab - track.y, 0, range);
            // Adding range / 2 rounds to the nearest row. With last 30 and range 78, offset 41
            // gives (1230 + 39) / 78 = 16, where plain division would give 15.
            next = static_cast<std::size_t>((as_int(last) * at + range / 2) / range);
        }
    } else if (mode == paging && held) {
        ++repeat;
        // The first repeat comes on the 20th held call after the press, later ones on every 4th.
        if (repeat >= repeat_delay && (repeat - repeat_delay) % repeat_every == 0) page_at();
    }
    if (!held) mode = idle;
    return {next, next != first};
}

// Redraws only when the thumb changes between its pressed and its normal look. It does not erase a
// thumb drawn elsewhere, so `first` must be the position now on screen.
void ScrollColumn::update_thumb(Desktop& desktop, render::Point origin, const ScrollGeometry& geometry,
                                std::size_t first, std::size_t visible, std::size_t total) {
    const bool pressed = mode == dragging;
    if (pressed == drawn_pressed) return;
    drawn_pressed = pressed;
    if (total <= std::max<std::size_t>(visible, 1)) return;
    CursorGuard guard(desktop);
    draw_thumb(desktop.canvas, moved(geometry.track, origin), first, visible, total, pressed);
}

} // namespace vlm::ui
