/*
 * Lays out, paints and operates the scrollable list of rules with its bottom buttons and legend.
 * The page owns the rules; this window keeps a copy of its rows with one cell for each, and
 * refresh() rebuilds both together after a change. Painting goes through an off-screen picture of
 * the whole list, from which the visible lines are copied. Drawing also yields the hit areas,
 * whose codes come back through click() and hover(). The caller has to size the window with fit()
 * before drawing, since the view's height follows from the window's.
 */
#include <vlm/app/rule_window.hpp>

#include <algorithm>
#include <array>
#include <cmath>

#include <vlm/app/choice_highlight.hpp>
#include <vlm/app/game_window.hpp>
#include <vlm/app/keymap.hpp>
#include <vlm/app/rule_legend.hpp>
#include <vlm/core/log.hpp>
#include <vlm/formats/indexed_image.hpp>
#include <vlm/ui/canvas.hpp>
#include <vlm/ui/list_window.hpp>

namespace vlm::app {
namespace {

// The view's first line, counted from the window's top.
constexpr std::int32_t list_top = 29;
// A cell is a 13-pixel label bar, a 2-pixel gap and an 18-pixel button or value field, 33 in all,
// plus 4 pixels to the next line.
constexpr std::int32_t line_step = 37;
constexpr std::uint8_t ink = 187;
constexpr std::uint8_t rule_colour = 11;

// Counts the number options that belong to a switch, whether or not their rows are in the list
// now. refresh() needs this to reserve their places.
std::size_t number_options_of(const RuleRow& row) {
    if (row.kind != RuleRowKind::toggle || !row.option) return 0;
    return static_cast<std::size_t>(
        std::count_if(sim::option_infos().begin(), sim::option_infos().end(),
                      [&](const sim::OptionInfo& o) { return o.parent == row.option->key; }));
}

// Cuts a rectangle in window coordinates to the view. With a view 200 high, one at y 20 and 18
// high becomes y 29 and 9 high. One wholly outside comes back empty, and draw() makes no hit area
// from it.
render::Rect clip_to_view(render::Rect r, std::int32_t view_height) {
    const std::int32_t top = std::max(r.y, list_top);
    const std::int32_t bottom = std::min(r.y + r.height, view_height + list_top);
    if (bottom <= top || r.width <= 0) return {};
    return {r.x, top, r.width, bottom - top};
}

void grey_row(ui::Canvas& canvas, const RuleCell& cell, bool toggle) {
    auto& fb = canvas.framebuffer();
    for (std::int32_t y = cell.y; y < cell.y + 33; ++y)
        for (std::int32_t x = cell.x; x < cell.x + cell.width; ++x) {
            std::uint8_t v = fb.at({x, y});
            if (v == 187) v = 199;
            if (toggle && y >= cell.y + 15) {
                if (v == 11)
                    v = 15;
                else if (v == 203)
                    v = 176;
                else if (v == 191)
                    v = 199;
            }
            fb.set({x, y}, v);
        }
    if (!toggle) return;
    // The buttons' outlines come back: the pressed one's in its own fill, the other's plain.
    for (const render::Rect r : {render::Rect{cell.x, cell.y + 15, cell.width / 2 - 1, 18},
                                 render::Rect{cell.x + cell.width / 2, cell.y + 15, cell.width - cell.width / 2, 18}})
        canvas.frame(r.x, r.y, r.x + r.width - 1, r.y + r.height - 1,
                     fb.at({r.x + 1, r.y + 1}) == 176 ? chosen_fill : rule_colour);
}

// Draws a description the window built itself (number 0) at `at` with the window renderer.
void draw_description(ui::Canvas& canvas, const ui::FmtFonts& fonts, const formats::R9Fmt& description,
                      render::Point at, const ui::FmtDrawOptions& options = {}) {
    const ui::FmtRenderer renderer{&description, fonts, nullptr};
    renderer.draw(canvas, 0, at.x, at.y, options);
}

// The label's width in the list: 9 pixels a character, 4 a space.
std::int32_t text_width(std::string_view text) {
    // Summed in 64 bits and capped, so a very long label cannot overflow the result. "NO FOG"
    // gives 5 * 9 + 4 = 49.
    std::int64_t width = 0;
    for (const char c : text)
        width += c == ' ' ? 4 : 9;
    return static_cast<std::int32_t>(std::min<std::int64_t>(width, 1 << 20));
}

// The badge is written in the small game font ("ASC08S.M08"), 6 pixels a character, as the
// legend is; the title, headings and number values take the 8-pixel grid of "ASC16L.M16", whose
// cells hold the umlauts' own glyphs.
std::int32_t badge_width(std::string_view text) {
    // The 16 extra pixels hold the clock, which takes up the space before the text, and the
    // margins: 8 characters give 64.
    return static_cast<std::int32_t>(std::min<std::size_t>(text.size(), 1 << 16)) * 6 + 16;
}

// The "new game" badge's clock, one string per pixel row.
constexpr std::array<std::string_view, 7> badge_icon = {
    "..###.#", ".#...##", "#...###", "#......", "#.....#", ".#...#.", "..###..",
};

} // namespace

// Blends the rectangle towards colour k, keeping the share `keep` of each pixel's own colour, and
// writes the nearest palette entry. With keep 0.3, a channel of 100 under a k channel of 200
// becomes 200 * 0.7 + 100 * 0.3 = 170. The palette has to hold 256 entries of three bytes.
void tint_rect(ui::Canvas& canvas, render::Rect r, std::uint8_t k, const std::uint8_t* palette, double keep) {
    // Remembers the result for each source colour, -1 meaning not yet known, so the search through
    // 256 entries runs once per colour and not once per pixel.
    std::array<int, 256> cache;
    cache.fill(-1);
    auto& fb = canvas.framebuffer();
    for (std::int32_t y = r.y; y < r.y + r.height; ++y)
        for (std::int32_t x = r.x; x < r.x + r.width; ++x) {
            if (x < 0 || y < 0 || x >= fb.size().width || y >= fb.size().height) continue;
            const std::uint8_t v = fb.at({x, y});
            if (v == k) continue;
            if (cache[v] < 0) {
                std::array<double, 3> mix{};
                for (int c = 0; c < 3; ++c)
                    mix[c] = std::round(palette[3 * k + c] * (1 - keep) + palette[3 * v + c] * keep);
                double best = 1e300;
                for (int i = 0; i < 256; ++i) {
                    double d = 0;
                    for (int c = 0; c < 3; ++c)
                        d += (palette[3 * i + c] - mix[c]) * (palette[3 * i + c] - mix[c]);
                    // The strict comparison lets the lowest index win among equally near colours.
                    if (d < best) {
                        best = d;
                        cache[v] = i;
                    }
                }
            }
            fb.set({x, y}, static_cast<std::uint8_t>(cache[v]));
        }
}

// The page is kept as a pointer and has to outlive the window. The first refresh() fills rows and
// cells, so size_for() has a content height to work with.
RuleWindow::RuleWindow(RulePage& page_)
    : page(&page_), legend_room(app::legend_room(page_.mode() == RuleMode::tweaks, page_.in_game())) {
    refresh();
}

// A row can be hovered, pinned or reached by key if it is in range, is no heading and has a key.
// The test for a negative index comes first because the cast would turn it into a huge number.
bool RuleWindow::selectable(std::int32_t row) const {
    return row >= 0 && static_cast<std::size_t>(row) < rows.size() &&
           rows[static_cast<std::size_t>(row)].kind != RuleRowKind::heading &&
           !rows[static_cast<std::size_t>(row)].key.empty();
}

void RuleWindow::refresh() {
    // A switch with number rows under it, or ALL OFF, adds or removes rows: the hovered, pinned
    // and selected rules follow their keys, not their old places in the list.
    std::array<std::string, 3> keys;
    std::array<std::int32_t*, 3> indices = {&hovered, &pinned, &selected};
    // The keys have to be read before the rows are replaced below; afterwards the old indices
    // would point into the new list. A rule that is gone ends up with -1.
    for (std::size_t k = 0; k < indices.size(); ++k)
        if (selectable(*indices[k])) keys[k] = rows[static_cast<std::size_t>(*indices[k])].key;
    rows = page->rows();
    for (std::size_t k = 0; k < indices.size(); ++k) {
        *indices[k] = -1;
        if (keys[k].empty()) continue;
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].key == keys[k] && selectable(static_cast<std::int32_t>(i))) {
                *indices[k] = static_cast<std::int32_t>(i);
                break;
            }
    }
    cells.clear();
    // Cells are placed in content coordinates, two to a line. After a heading at y 4 come two
    // switches at y 30, with x 8 and 206, and the next one at y 67.
    std::int32_t y = 4;
    std::int32_t c = 0;
    const auto advance = [&] {
        if (c == 1) {
            y += line_step;
            c = 0;
        } else {
            c = 1;
        }
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const RuleRow& row = rows[i];
        if (row.kind == RuleRowKind::heading) {
            // A heading takes the full width, so a line with just its left cell filled is closed
            // first.
            if (c == 1) y += line_step;
            cells.push_back({8, y, 392, 26, true});
            y += 26;
            c = 0;
            continue;
        }
        const std::size_t numbers = number_options_of(row);
        // A switch with number options starts in the left column, so its group has the same shape
        // wherever it stands.
        if (numbers > 0 && c == 1) {
            y += line_step;
            c = 0;
        }
        cells.push_back({8 + 198 * c, y, 194, line_step, false});
        advance();
        // Hidden number rows keep their places, so switching their parent does not move the rows below.
        const bool next_is_number = i + 1 < rows.size() && rows[i + 1].kind == RuleRowKind::number;
        // With three hidden numbers the switch and three empty places fill two lines, and the next
        // row starts 74 pixels below the switch, just as with the numbers shown.
        if (!next_is_number)
            for (std::size_t n = 0; n < numbers; ++n)
                advance();
    }
    if (c == 1) y += line_step;
    content_height = y + 4;
    // Before a view height is set there is no range to clamp to, so the offset is left as it is.
    if (view_height > 0) set_scroll(scroll);
}

std::int32_t RuleWindow::max_scroll() const {
    // The list counts as content_height - 4 lines here and wherever it is compared with the view.
    // Content of 504 in a view of 300 scrolls by up to 200.
    return std::max(content_height - view_height - 4, 0);
}

void RuleWindow::set_scroll(std::int64_t offset) {
    scroll = static_cast<std::int32_t>(std::clamp<std::int64_t>(offset, 0, max_scroll()));
}

render::Size RuleWindow::size_for(render::Size canvas) const {
    // The upper bound is never below 340, because std::clamp needs its bounds in order. On a
    // canvas 480 high the window gets between 340 and 432 lines.
    const std::int32_t top = std::max(canvas.height - 48, 340);
    const std::int32_t need = content_height - 4 + fixed_height();
    const std::int32_t h = std::min(std::clamp(need, 340, top), std::max(canvas.height, 340));
    // A list that does not fit makes the window 20 pixels wider, which gives the scroll column its
    // room.
    return {content_height - 4 > h - fixed_height() ? 428 : 408, h};
}

// Applies the size for a canvas and brings the offset back into range, since a taller view leaves
// less to scroll.
render::Size RuleWindow::fit(render::Size canvas) {
    const render::Size size = size_for(canvas);
    width = size.width;
    height = size.height;
    view_height = height - fixed_height();
    scrolls = view_height < content_height - 4;
    set_scroll(scroll);
    VLM_LOG("app", debug, "rule page: canvas {}x{}, window {}x{}, {} of {} content rows in view{}", canvas.width,
            canvas.height, width, height, view_height, content_height - 4, scrolls ? ", scrolls" : "");
    return size;
}

// An empty rectangle means that the button does not exist: in a running game just OK is left, in
// the middle place. draw() skips the empty ones.
render::Rect RuleWindow::button_rect(std::int32_t code) const {
    const std::int32_t y = height - 27;
    if (page->in_game()) return code == code_ok ? render::Rect{140, y, 128, 18} : render::Rect{};
    if (code == code_all_off) return {8, y, 128, 18};
    if (code == code_all_on) return {140, y, 128, 18};
    if (code == code_ok) return {272, y, 128, 18};
    return {};
}

// Each row owns three codes in a row: the label, the left part and the right part. code_rows + 7
// is therefore row 2, part 1. Codes below code_rows belong to the fixed buttons and give -1.
std::int32_t RuleWindow::row_at(std::int32_t code) const {
    if (code < code_rows) return -1;
    const std::int32_t row = (code - code_rows) / 3;
    return static_cast<std::size_t>(row) < rows.size() ? row : -1;
}

std::array<render::Rect, 3> RuleWindow::row_rects(std::int32_t row) const {
    if (row < 0 || static_cast<std::size_t>(row) >= cells.size() || cells[static_cast<std::size_t>(row)].heading)
        return {};
    const RuleCell& cell = cells[static_cast<std::size_t>(row)];
    const std::int32_t d = cell.y - scroll;
    const render::Rect label{cell.x, d + 27, cell.width, 13};
    render::Rect left{cell.x, d + 42, cell.width / 2 - 1, 18};
    render::Rect right{cell.x + cell.width / 2, d + 42, cell.width - cell.width / 2, 18};
    if (rows[static_cast<std::size_t>(row)].kind == RuleRowKind::number) {
        // A number has one field across the whole cell, so its third code gets no area.
        left = {cell.x, d + 42, cell.width, 18};
        right = {};
    }
    return {clip_to_view(label, view_height), clip_to_view(left, view_height), clip_to_view(right, view_height)};
}

// Takes the codes that draw() handed out. It relies on draw() for leaving out headings and the
// buttons of rows that are not enabled, and does not test for them again.
RuleWindow::Action RuleWindow::click(std::int32_t code) {
    const std::int32_t row = row_at(code);
    if (row < 0) {
        // An edit in progress is finished before a fixed button acts, OK included.
        page->finish_edit();
        switch (code) {
        case code_all_off:
            page->all_off();
            break;
        case code_ok:
            return close;
        case code_all_on:
            page->all_on();
            break;
        case code_up:
            scroll_rows(-1);
            break;
        case code_down:
            scroll_rows(1);
            break;
        default:
            return nothing;
        }
        refresh();
        return handled;
    }
    selected = row;
    // A copy, so the row given to the page does not hang on the list that refresh() replaces.
    const RuleRow copy = rows[static_cast<std::size_t>(row)];
    const std::int32_t part = (code - code_rows) % 3;
    if (part == 0) {
        page->finish_edit();
        pinned = pinned == row ? -1 : row;
        VLM_LOG("app", debug, "rule page: row {} {}", row, pinned == row ? "pinned" : "released");
    } else if (copy.kind == RuleRowKind::number) {
        page->activate(copy);
    } else {
        page->finish_edit();
        // The button that is already pressed changes nothing.
        if (page->is_on(copy) != (part == 1)) page->activate(copy);
    }
    refresh();
    return handled;
}

// Returns true when the hovered rule changed. Headings and fixed buttons count as no rule, so
// moving among them reports no change.
bool RuleWindow::hover(std::int32_t code) {
    std::int32_t row = row_at(code);
    if (!selectable(row)) row = -1;
    if (row == hovered) return false;
    hovered = row;
    return true;
}

// Scrolls by list lines, not pixels. The stops are the distinct tops of the cells; two cells side
// by side give one stop, and tops past the end fall together on the largest offset.
void RuleWindow::scroll_rows(std::int32_t n) {
    std::vector<std::int32_t> tops;
    for (const RuleCell& cell : cells) {
        const std::int32_t t = std::min(cell.y - 4, max_scroll());
        if (tops.empty() || t > tops.back()) tops.push_back(t);
    }
    if (tops.empty()) return;
    std::int64_t i = 0;
    for (std::size_t k = 0; k < tops.size(); ++k)
        if (tops[k] <= scroll) i = static_cast<std::int64_t>(k);
    // From between two stops, one step up goes to the top of the line that is cut off. With stops
    // 0, 26, 63 and 100 and an offset of 80 that is 63; without the correction it would be 26.
    if (n < 0 && tops[static_cast<std::size_t>(i)] < scroll) i += 1;
    const std::int64_t target = std::clamp<std::int64_t>(i + n, 0, static_cast<std::int64_t>(tops.size()) - 1);
    set_scroll(tops[static_cast<std::size_t>(target)]);
}

bool RuleWindow::scroll_by(std::int32_t steps) {
    const std::int32_t before = scroll;
    // Positive steps scroll up. The value is widened before the sign changes, because the smallest
    // 32-bit number has no positive counterpart.
    scroll_rows(static_cast<std::int32_t>(std::clamp<std::int64_t>(-std::int64_t{steps}, -100000, 100000)));
    return scroll != before;
}

// Returns true when something has to be redrawn: the offset moved, or the thumb was pressed or let
// go without moving.
bool RuleWindow::drag(const ui::InputRouter& input, render::Point at) {
    if (!scrolls) return false;
    const bool was_pressed = thumb_pressed;
    const auto [offset, moved] =
        column.handle(input, at, column_rects, static_cast<std::size_t>(scroll), static_cast<std::size_t>(view_height),
                      static_cast<std::size_t>(content_height - 4));
    thumb_pressed = column.mode == ui::ScrollColumn::dragging;
    if (!moved) return thumb_pressed != was_pressed;
    const std::int32_t before = scroll;
    // The cap comes before the conversion to a signed number, so a huge offset ends at the bottom
    // of the list.
    set_scroll(static_cast<std::int64_t>(std::min<std::size_t>(offset, 1u << 30)));
    return scroll != before || thumb_pressed != was_pressed;
}

// Scrolls just as far as needed to show the row, and not at all if it is in view. In a view of 200
// at offset 0, a rule cell at y 215 gives 215 + 37 - 2 - 200 = 50.
void RuleWindow::scroll_to(std::int32_t row) {
    if (row < 0 || static_cast<std::size_t>(row) >= cells.size()) return;
    const RuleCell& cell = cells[static_cast<std::size_t>(row)];
    if (cell.y - 4 < scroll)
        set_scroll(cell.y - 4);
    else if (cell.y + cell.height - 2 - scroll > view_height)
        set_scroll(cell.y + cell.height - 2 - view_height);
}

// Pinning also selects the row and brings it into view. A row that cannot be selected, such as -1,
// releases the pin and leaves the selection alone.
void RuleWindow::pin(std::int32_t row) {
    if (!selectable(row)) {
        pinned = -1;
        return;
    }
    pinned = selected = row;
    scroll_to(row);
}

bool RuleWindow::key(char16_t c) {
    // A number being edited gets the key first; what it does not take goes on to the window's own
    // keys.
    if (page->editing && page->key(c)) {
        refresh();
        return true;
    }
    const auto count = static_cast<std::int32_t>(rows.size());
    // Walks past headings to the next selectable row. If the list ends first, the selection stays
    // where it was.
    const auto step_to = [&](std::int32_t from, std::int32_t direction) {
        for (std::int32_t r = from; r >= 0 && r < count; r += direction)
            if (selectable(r)) {
                selected = r;
                scroll_to(r);
                return;
            }
    };
    if (key_takes_char(KeyAction::rule_scroll_down, c)) {
        scroll_rows(3);
    } else if (key_takes_char(KeyAction::rule_scroll_up, c)) {
        scroll_rows(-3);
    } else if (key_takes_char(KeyAction::entry_next, c)) {
        step_to(selected < 0 ? 0 : selected + 1, 1);
    } else if (key_takes_char(KeyAction::entry_prev, c)) {
        step_to(selected < 0 ? count - 1 : selected - 1, -1);
    } else if (key_takes_char(KeyAction::rule_pin, c)) {
        // Without a selection the first selectable row is taken and pinned. Pressing the key again
        // on the pinned row releases it.
        if (selected < 0) step_to(0, 1);
        pin(selected == pinned ? -1 : selected);
    } else {
        return false;
    }
    return true;
}

std::vector<std::string> RuleWindow::row_lines(std::int32_t row) const {
    if (row < 0 || static_cast<std::size_t>(row) >= rows.size()) return {};
    const RuleRow& r = rows[static_cast<std::size_t>(row)];
    std::optional<Text> lock;
    if (r.locked && r.option) lock = page->lock_text(*r.option);
    return describe_rule(r.key, r.label, page->language(), lock);
}

std::vector<std::string> RuleWindow::legend() const {
    // The pinned rule wins over the one under the pointer, and that one over the selection, so a
    // pin holds the text still while the pointer moves.
    const std::int32_t described = pinned != -1 ? pinned : hovered != -1 ? hovered : selected;
    return rule_legend(*page, rows, described, legend_room);
}

// Paints the whole list in content coordinates, unaffected by the offset. The order matters: the
// recolouring of locked and pinned rows works on finished pixels and has to follow the boxes,
// buttons and texts.
void RuleWindow::paint_list(const ui::FmtFonts& fonts) {
    picture.resize({width, content_height}, 0);
    ui::Canvas canvas(picture);
    canvas.fill_rect(0, 0, width - 1, content_height - 1, 0);
    const Language language = page->language();
    const std::string badge_text = to_upper_game(builtin_text(Text::rule_new_game_only, language));
    const std::string on_text = builtin_text(Text::on, language);
    const std::string off_text = builtin_text(Text::off, language);

    // The boxes, labels, value fields and buttons as one window description.
    formats::R9Fmt list;
    formats::FmtWindow& description = list.windows.emplace_back();
    description.width = width;
    description.height = content_height;
    description.records.reserve(rows.size() * 4);
    // The buttons drawn pressed: their number among the description's buttons and their box.
    std::vector<std::pair<std::uint64_t, render::Rect>> pressed;
    std::uint64_t buttons = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const RuleRow& row = rows[i];
        const RuleCell& cell = cells[i];
        if (row.kind == RuleRowKind::heading) continue;
        description.records.push_back(fmt_record('D', {cell.x, cell.y, cell.width, 13}));
        const bool badge = row.kind == RuleRowKind::toggle && new_game_only(row.key);
        std::string label = to_upper_game(row.label);
        // The label is centred in the bar, less the badge if there is one. A label 90 wide without
        // a badge has a gap of 48 and starts at 52; one that is too wide starts at 4.
        const std::int32_t space = badge ? 184 - badge_width(badge_text) : 186;
        const std::int32_t gap = (space - text_width(label)) / 2;
        description.records.push_back(
            fmt_record('6', {cell.x + (gap > 0 ? gap + 4 : 4), cell.y + 3}, std::move(label)));
        if (row.kind == RuleRowKind::number) {
            description.records.push_back(fmt_record('E', {cell.x, cell.y + 15, cell.width, 18}));
            continue;
        }
        const render::Rect on{cell.x, cell.y + 15, cell.width / 2 - 1, 18};
        const render::Rect off{cell.x + cell.width / 2, cell.y + 15, cell.width - cell.width / 2, 18};
        description.records.push_back(fmt_record('B', {on.x, on.y, on.width, on.height}, on_text));
        description.records.push_back(fmt_record('B', {off.x, off.y, off.width, off.height}, off_text));
        if (page->is_on(row))
            pressed.emplace_back(buttons, on);
        else
            pressed.emplace_back(buttons + 1, off);
        // Counts button records alone, two for each switch, so the second switch has numbers 2 and
        // 3. Number rows add no button and leave the count as it is.
        buttons += 2;
    }
    draw_description(canvas, fonts, list, {0, 0});
    // The pressed fill stays without the game font; only its caption needs it.
    for (const auto& [n, r] : pressed) {
        canvas.fill_rect(r.x, r.y, r.x + r.width - 1, r.y + r.height - 1, chosen_fill);
        choice_highlight(canvas, fonts, description.records, {0, 0}, n);
    }

    for (std::size_t i = 0; i < rows.size(); ++i) {
        const RuleRow& row = rows[i];
        const RuleCell& cell = cells[i];
        if (row.kind == RuleRowKind::heading) {
            // A heading is its label between two rules, all left out without the 8-pixel font.
            if (!fonts.large16) continue;
            // With 10 characters the left rule runs from 8 to 156, the text starts at 164 and ends
            // before 244, and the right rule runs from 250 to 399.
            const auto n = static_cast<std::int32_t>(std::min<std::size_t>(row.label.size(), 1 << 16));
            canvas.draw_text8(*fonts.large16, row.label, (392 - 8 * n) / 2 + 8, cell.y + 6, ink, false);
            canvas.fill_rect(8, cell.y + 13, (392 - 8 * n) / 2, cell.y + 13, rule_colour);
            canvas.fill_rect(8 * n + (392 - 8 * n) / 2 + 14, cell.y + 13, 399, cell.y + 13, rule_colour);
        } else if (row.kind == RuleRowKind::number) {
            const auto n = static_cast<std::int32_t>(std::min<std::size_t>(row.value.size(), 1 << 16));
            if (fonts.large16)
                canvas.draw_text8(*fonts.large16, row.value, cell.x + (cell.width - 8 * n - 1) / 2, cell.y + 18, ink,
                                  false);
        } else if (new_game_only(row.key) && fonts.small8) {
            const std::int32_t l = cell.x + cell.width - badge_width(badge_text) - 1;
            canvas.fill_rect(l - 1, cell.y + 1, cell.x + cell.width - 3, cell.y + 11, ink);
            for (std::int32_t r = 0; r < 7; ++r)
                for (std::int32_t k = 0; k < 7; ++k)
                    if (badge_icon[static_cast<std::size_t>(r)][static_cast<std::size_t>(k)] == '#')
                        canvas.put_pixel(l + 2 + k, cell.y + 3 + r, chosen_text);
            canvas.draw_text(*fonts.small8, badge_text, l + 11, cell.y + 3, chosen_text, false);
        }
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const RuleRow& row = rows[i];
        const RuleCell& cell = cells[i];
        if (row.kind == RuleRowKind::heading || !row.locked) continue;
        // Covers the 33 drawn lines of the cell and leaves out the gap below.
        if (palette)
            tint_rect(canvas, {cell.x, cell.y, cell.width, 33}, 15, palette, 0.3);
        else
            grey_row(canvas, cell, row.kind == RuleRowKind::toggle);
    }
    if (pinned >= 0 && static_cast<std::size_t>(pinned) < cells.size() &&
        !cells[static_cast<std::size_t>(pinned)].heading) {
        const RuleCell& cell = cells[static_cast<std::size_t>(pinned)];
        // Just the bar's background colour is exchanged in the 13 label lines, so the label and
        // the badge stay readable.
        for (std::int32_t y = cell.y; y < cell.y + 13; ++y)
            for (std::int32_t x = cell.x; x < cell.x + cell.width; ++x)
                if (picture.at({x, y}) == 191) picture.set({x, y}, 155);
    }
}

// Paints the window at `at` and returns its hit areas, which are relative to the window and so do
// not include `at`.
std::vector<ui::HitEntry> RuleWindow::draw(ui::Desktop& desktop, render::Point at) {
    refresh();
    view_height = height - fixed_height();
    // The list may have grown since fit(). The scroll column appears just when the window already
    // has the extra 20 pixels for it.
    scrolls = view_height < content_height - 4 && width == 428;
    set_scroll(scroll);
    const ui::FmtFonts& fonts = desktop.resources.fonts;
    ui::Canvas& canvas = desktop.canvas;
    const Language language = page->language();

    // The frame, background and bottom buttons come from a window description of the window's size.
    formats::R9Fmt frame;
    formats::FmtWindow& description = frame.windows.emplace_back();
    description.width = width;
    description.height = height;
    std::vector<std::pair<std::int32_t, render::Rect>> bottom;
    const std::array<std::pair<std::int32_t, Text>, 3> buttons = {
        {{code_all_off, Text::all_off}, {code_all_on, Text::all_on}, {code_ok, Text::ok}}};
    for (const auto& [code, text] : buttons) {
        const render::Rect r = button_rect(code);
        if (r.width == 0) continue;
        description.records.push_back(fmt_record('B', {r.x, r.y, r.width, r.height}, builtin_text(text, language)));
        bottom.emplace_back(code, r);
    }
    draw_description(canvas, fonts, frame, at, window_options(desktop, panel_stage));

    const std::string title =
        builtin_text(page->mode() == RuleMode::tweaks ? Text::gameplay_tweaks : Text::bug_fixes, language);
    if (fonts.large16)
        canvas.draw_text8(*fonts.large16, title,
                          at.x +
                              (408 - 8 * static_cast<std::int32_t>(std::min<std::size_t>(title.size(), 1 << 16))) / 2,
                          at.y + 7, ink, false);
    canvas.fill_rect(at.x + 8, at.y + 25, at.x + 399, at.y + 25, rule_colour);
    canvas.fill_rect(at.x + 8, at.y + view_height + 32, at.x + 399, at.y + view_height + 32, rule_colour);
    paint_list(fonts);
    // The view: picture columns 2 to 405 of the lines from the offset on, copied as one picture.
    const std::int32_t shown = std::min(content_height - scroll - 4, view_height);
    if (shown > 0) {
        constexpr std::int32_t first_column = 2;
        constexpr std::int32_t columns = 404;
        formats::IndexedImage view{columns, static_cast<std::uint32_t>(shown), {}};
        view.pixels.reserve(static_cast<std::size_t>(columns) * static_cast<std::size_t>(shown));
        for (std::int32_t i = 0; i < shown; ++i) {
            const auto line = picture.row(scroll + 2 + i).subspan(first_column, columns);
            view.pixels.insert(view.pixels.end(), line.begin(), line.end());
        }
        canvas.draw_picture(view, at.x + first_column, at.y + list_top);
    }
    if (fonts.small8) {
        const auto lines = legend();
        for (std::size_t i = 0; i < lines.size(); ++i)
            canvas.draw_text(*fonts.small8, lines[i], at.x + 8,
                             at.y + view_height + 37 + 10 * static_cast<std::int32_t>(i), ink, false);
    }

    std::vector<ui::HitEntry> hits;
    const auto area = [&](std::int32_t code, render::Rect r) {
        if (r.width > 0 && r.height > 0)
            hits.push_back(ui::HitEntry::area(ui::HitKind::window_rect, static_cast<std::uint32_t>(code), r.x, r.y,
                                              r.x + r.width - 1, r.y + r.height - 1, ui::swap_flags));
    };
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(rows.size()); ++i) {
        if (!selectable(i)) continue;
        // The rectangles are already cut to the view, so a row scrolled out of sight cannot catch
        // clicks meant for the bottom buttons.
        const auto rects = row_rects(i);
        area(code_rows + 3 * i, rects[0]);
        // A row that is not enabled keeps its label area and can still be hovered and pinned for
        // its description.
        if (rows[static_cast<std::size_t>(i)].enabled) {
            area(code_rows + 3 * i + 1, rects[1]);
            area(code_rows + 3 * i + 2, rects[2]);
        }
    }
    for (const auto& [code, r] : bottom)
        area(code, r);
    hits.emplace_back();
    column_rects = {};
    if (scrolls) {
        column_rects = {{407, list_top, 13, 21}, {407, view_height + 8, 13, 21}, {407, 50, 13, view_height - 42}};
        ui::add_scroll_hits(hits, column_rects, code_up, code_down);
        desktop.draw_scroll_column(at, column_rects, static_cast<std::size_t>(scroll),
                                   static_cast<std::size_t>(view_height), static_cast<std::size_t>(content_height - 4),
                                   thumb_pressed);
    }
    return hits;
}

} // namespace vlm::app
