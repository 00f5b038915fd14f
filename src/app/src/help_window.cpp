/*
 * Shows the key bindings as a scrollable list under group headings. open() turns the bindings into
 * display lines, fits the window to the canvas, saves the background and draws; close() puts the
 * background back. update() takes keys first, then the scroll column, then button hits, and these
 * lead to scroll() or close(). The state they share is top, the index of the first line on view,
 * and visible, the number of rows that fit. draw() fills the hit areas and arrow positions that
 * update() reads, so a shown window must have been drawn once.
 */
#include <vlm/app/help_window.hpp>

#include <algorithm>
#include <optional>
#include <utility>

#include <vlm/app/insight_window.hpp>
#include <vlm/app/keymap.hpp>
#include <vlm/app/own_texts.hpp>
#include <vlm/app/page_window.hpp>
#include <vlm/app/rule_legend.hpp>
#include <vlm/app/window_host.hpp>
#include <vlm/core/log.hpp>

namespace vlm::app {
namespace {

constexpr std::int32_t width = 616;
constexpr std::int32_t row_height = 16;
// Text starts at column 184 of the window, so 49 characters of 8 pixels end at 576, left of the
// scroll column at 587.
constexpr std::size_t text_width = 49;
// Keys start at column 16; 20 characters of 8 pixels end at 176 and leave one character free
// before the text at 184.
constexpr std::size_t longest_key = 20;
/// The footer's room from its left edge to a character before the OK button.
constexpr std::int32_t footer_width = width - 80 - 8 - 16;
constexpr std::uint8_t edge = 11;

} // namespace

// A heading comes out whenever the group differs from that of the last row taken, so the bindings
// of one group must stand together in the table, or its heading repeats. The first group gets no
// blank line above it.
std::vector<HelpLine> build_help_lines(Language language) {
    const bool de = language == Language::de;
    std::vector<HelpLine> lines;
    std::optional<KeyGroup> group;
    for (const KeyBinding& row : key_bindings()) {
        // Skipped before the group comparison, so editor bindings leave neither a heading nor a
        // blank line behind.
        if (row.group == KeyGroup::editor) continue;
        if (row.group != group) {
            if (group) lines.push_back({HelpLine::blank, {}, {}});
            group = row.group;
            lines.push_back({HelpLine::heading,
                             {},
                             to_game_charset(key_group_title(static_cast<std::uint8_t>(row.group), language))});
        }
        // Converted before splitting, so that the limit of 49 counts characters of the game
        // charset, not bytes of the source text.
        const std::vector<std::string> pieces =
            split_lines(to_game_charset(de ? row.help_de : row.help_en), text_width);
        const std::string keys = key_column_text(to_game_charset(key_chord_name(row.action, language)));
        // Just the first piece carries the keys; the following ones become continuation lines with
        // an empty key column.
        for (std::size_t i = 0; i < pieces.size(); ++i)
            lines.push_back(i == 0 ? HelpLine{HelpLine::action, keys, pieces[i]}
                                   : HelpLine{HelpLine::more, {}, pieces[i]});
        // A binding without help text still gets its line, so that its keys are listed.
        if (pieces.empty()) lines.push_back({HelpLine::action, keys, {}});
    }
    return lines;
}

std::string key_column_text(std::string keys) {
    if (keys.size() > longest_key) keys.resize(longest_key);
    return keys;
}

std::string help_title(Language language) {
    return to_game_charset(language == Language::de ? "TASTEN" : "KEYS");
}

// Each line is cut to the footer width after translation, so a longer text cannot run into the OK
// button on the right.
std::vector<std::string> help_footer_lines(Language language) {
    const bool de = language == Language::de;
    std::vector<std::string> lines = {
        to_upper_game(to_game_charset(de ? "BLÄTTERN: MAUSRAD, PFEILTASTEN, BILD AUF / AB, POS1 / ENDE"
                                         : "SCROLL: MOUSE WHEEL, ARROW KEYS, PAGE UP / DOWN, HOME / END")),
        page::close_hint(KeyAction::help, language, "SCHLIESSEN: ESC, RECHTSKLICK, F1, H ODER OK",
                         "CLOSE: ESC, RIGHT CLICK, F1, H OR OK")};
    for (std::string& line : lines)
        line = fitted_game_text(std::move(line), footer_width);
    return lines;
}

// Returns false when no background can be saved; shown then stays false, and close(), wheel() and
// update() do nothing.
bool HelpWindow::open(ui::Desktop& desktop, Language lang) {
    // An open window must give back its background first, since the new rectangle may differ and
    // the same background id is used again.
    if (shown) close(desktop);
    language = lang;
    lines = build_help_lines(lang);
    const std::int64_t n = static_cast<std::int64_t>(lines.size());
    const std::int32_t canvas_w = desktop.canvas.framebuffer().width();
    const std::int32_t canvas_h = desktop.canvas.framebuffer().height();
    std::int64_t c = row_height * n;
    // At most canvas height less 32 is used, 74 of it for title and footer. On a canvas 480 high,
    // 40 lines want 640 pixels, so c becomes 374, visible 23 and h 442; y is then 19.
    if (canvas_h - 32 < c + 74) c = canvas_h - 106;
    // At least one row stays visible, even where the canvas leaves no room and c is zero or
    // negative.
    visible = static_cast<std::uint64_t>(std::max<std::int64_t>(1, c / row_height));
    w = width;
    h = static_cast<std::int32_t>(row_height * visible + 74);
    x = (canvas_w - width) / 2;
    y = std::max(16, (canvas_h - h) / 2);
    top = 0;
    scroll_state = {};
    VLM_LOG_SCOPE("HelpWindow::open", "lang={} lines={} visible={} rect={},{} {}x{}", language_code(lang), n, visible,
                  x, y, w, h);
    // Must come before draw(), or the saved pixels would already show the window.
    if (!page::save_under(desktop, background_id, {x, y, w, h})) {
        VLM_LOG("app", warn, "help not opened: no free background slot ({} used)", desktop.backgrounds.slots_used());
        return false;
    }
    shown = true;
    draw(desktop);
    VLM_LOG("app", info, "help opened ({} lines, {} visible)", n, visible);
    return true;
}

void HelpWindow::close(ui::Desktop& desktop) {
    if (!shown) return;
    page::restore_under(desktop, background_id, x, y);
    page::use_up_buttons(desktop);
    shown = false;
    VLM_LOG("app", info, "help closed");
}

// A positive delta moves towards the end of the list. When the clamped position is unchanged, as
// at either end, nothing is redrawn.
void HelpWindow::scroll(ui::Desktop& desktop, std::int64_t delta) {
    const std::uint64_t next = page::clamped_top(top, delta, visible, lines.size());
    if (next == top) return;
    top = next;
    VLM_LOG("app", trace, "help scrolled to line {} of {}", top, lines.size());
    draw(desktop);
}

void HelpWindow::wheel(ui::Desktop& desktop, int steps) {
    // Positive wheel steps move towards the start. Widening before the negation keeps even the
    // smallest int value from overflowing.
    if (shown) scroll(desktop, -std::int64_t{steps});
}

void HelpWindow::update(ui::Desktop& desktop) {
    if (!shown) return;
    const std::uint64_t n = lines.size();
    // All waiting keys are handled in one call. A closing key returns at once, so the keys behind
    // it stay in the queue and the code below does not run on a closed window.
    while (std::optional<ui::KeyInput> key = desktop.input.next_key()) {
        if (key_matches(KeyAction::help, *key) || page::plain_close(*key)) {
            close(desktop);
            return;
        }
        if (const std::optional<std::int64_t> delta = page::scroll_delta(*key, visible, n)) scroll(desktop, *delta);
    }
    const render::Point origin{x, y};
    if (visible < n) {
        if (const std::int64_t delta = page::column_delta(scroll_state, desktop, origin, geometry(), top, visible, n))
            scroll(desktop, delta);
        // Runs after the column's scroll, so that it gets the new value of top.
        page::thumb(scroll_state, desktop, origin, geometry(), top, visible, n);
    }
    // The hit areas are relative to the window's corner, which is why origin goes along.
    switch (page::poll(desktop, origin, hits)) {
    case ui::event::cancel:
    case ok_code:
        close(desktop);
        break;
    case up_code:
        scroll(desktop, -1);
        break;
    case down_code:
        scroll(desktop, 1);
        break;
    default:
        break;
    }
}

void HelpWindow::draw(ui::Desktop& desktop) {
    ui::CursorGuard hidden(desktop);
    ui::Canvas& canvas = desktop.canvas;
    const ui::FmtFonts& fonts = desktop.resources.fonts;
    draw_window_frame(canvas, fonts, {x, y, w, h}, help_title(language));
    const auto rows = static_cast<std::int32_t>(visible);
    // The second condition ends the loop at the last line when fewer lines than rows remain.
    for (std::int32_t i = 0; i < rows && top + static_cast<std::uint64_t>(i) < lines.size(); ++i) {
        const HelpLine& line = lines[top + static_cast<std::uint64_t>(i)];
        const std::int32_t r = y + row_height * i + 31;
        switch (line.kind) {
        case HelpLine::heading: {
            const auto m = static_cast<std::int32_t>(line.text.size());
            // Centres the heading, 8 pixels per character, with a rule on both sides. Ten
            // characters give d = 242: the text covers columns 258 to 338, the left rule ends at
            // 250 and the right one starts at 344.
            const std::int32_t d = (565 - 8 * m) / 2;
            draw_window_text(canvas, fonts, {x + 16 + d, r}, line.text);
            const std::int32_t under = y + row_height * i + 38;
            page::rule(canvas, x + 16, x + d + 8, under, edge);
            page::rule(canvas, x + 8 * m + d + 22, x + 581, under, edge);
            break;
        }
        case HelpLine::action:
            draw_window_text(canvas, fonts, {x + 16, r}, line.keys);
            draw_window_text(canvas, fonts, {x + 184, r}, line.text);
            break;
        case HelpLine::more:
            draw_window_text(canvas, fonts, {x + 184, r}, line.text);
            break;
        default:
            break;
        }
    }
    const std::int32_t list_end = row_height * rows;
    page::rule(canvas, x + 16, x + w - 17, y + list_end + 33, edge);
    page::draw_hints(desktop, {x + 16, y + list_end + 41}, help_footer_lines(language), page::HintFont::game,
                     {x, y, w, h});
    // Relative to the window, as the hit entry needs it; the drawing call adds x and y. The button
    // ends at list_end + 64, ten pixels above the lower edge.
    const render::Rect ok{w - 80, list_end + 42, 64, 22};
    draw_window_button(canvas, fonts, {x + ok.x, y + ok.y, ok.width, ok.height}, builtin_text(Text::ok, language));
    // Assigned anew on each draw, so entries of an earlier draw do not pile up; the scroll column
    // is added afterwards.
    hits = {page::button_hit(ok_code, ok), ui::HitEntry{}};
    if (visible < lines.size()) {
        up_arrow = {587, 30, 13, 21};
        down_arrow = {587, list_end + 9, 13, 21};
        // The track fills the gap between the arrows: it starts at 51, where the upper one ends,
        // and its height of list_end - 42 takes it to list_end + 9, where the lower one starts.
        track = {587, 51, 13, list_end - 42};
        page::draw_column(desktop, hits, {x, y}, geometry(), up_code, down_code, top, visible, lines.size(),
                          scroll_state);
    }
}

} // namespace vlm::app
