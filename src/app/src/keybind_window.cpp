/*
 * Lists the key bindings in a scrolling window and lets the player give an action a new key or
 * reset it. `open` turns the binding table into display rows, saves the screen beneath and draws.
 * `update` then feeds key presses to `on_key` and after that polls the mouse against `hits`, the
 * clickable areas that the last `redraw` laid out. While `capture` holds an action, the next key
 * press is offered to that action instead of scrolling or closing. Nearly every state change ends
 * in `redraw`, so drawing and clickable areas stay in step. Nothing may be drawn before the
 * background is saved, as `close` puts it back.
 */
#include <vlm/app/keybind_window.hpp>

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include <vlm/app/help_window.hpp>
#include <vlm/app/own_texts.hpp>
#include <vlm/app/page_window.hpp>
#include <vlm/app/rule_legend.hpp>
#include <vlm/app/window_host.hpp>
#include <vlm/core/log.hpp>

namespace vlm::app {
namespace {

constexpr std::int32_t window_width = 624;
constexpr std::int32_t row_height = 16;
// Wrap width of a description in characters. At 8 pixels each, 40 characters from x 184 end at
// 504, just left of the reset button at 510.
constexpr std::size_t text_width = 40;
constexpr std::uint8_t edge = 11;
// Fill behind the selected binding while it waits for its new key; `chosen` is the fill at other
// times.
constexpr std::uint8_t waiting = 183;
constexpr std::uint8_t chosen = 191;

struct Words {
    std::string_view de, en;
};

// clang-format off
// One heading per place where keys act, in the order of `KeyScope`.
constexpr Words scope_headings[] = {
    {"ÜBERALL",                "EVERYWHERE"},
    {"KARTENBILD",             "MAP SCREEN"},
    {"WERKZEUGE",              "TOOLS"},
    {"GROSSPROJEKT",           "SUPER PROJECT"},
    {"MENÜS UND FENSTER",      "MENUS AND WINDOWS"},
    {"LISTEN",                 "LISTS"},
    {"REGELSEITEN",            "RULE PAGES"},
    {"MODS",                   "MODS"},
    {"OPTIONEN",               "OPTIONS"},
    {"FRAGEN",                 "QUESTIONS"},
    {"NAMENSEINGABE",          "NAME ENTRY"},
    {"SCHNELLGANG",            "FAST FORWARD"},
    {"SPIELTAKT-ZEILE",        "SPEED ROW"},
    {"SPIELTAKT-FENSTER",      "SPEED WINDOW"},
    {"VIDEOS",                 "VIDEOS"},
    {"HILFE",                  "HELP"},
    {"KARTENEDITOR",           "MAP EDITOR"},
    {"KARTENEDITOR (BAHNHOF)", "MAP EDITOR (STATION TOOL)"},
};
// `build_keybind_rows` walks the headings, so bindings of a scope without one would not be listed.
// The check works as long as `editor_station` is the last scope.
static_assert(std::size(scope_headings) == static_cast<std::size_t>(KeyScope::editor_station) + 1,
              "one heading per KeyScope");

// The statuses' messages, by `KeybindStatus`; "taken" is followed by the holder's description.
constexpr Words status_texts[] = {
    {"",                                              ""},
    {"NEUE TASTE DRÜCKEN, ESC BRICHT AB",             "PRESS THE NEW KEY, ESC CANCELS"},
    {"FEST: ORIGINALTASTE ODER MAUS, NUR ZUR INFO",   "FIXED: ORIGINAL KEY OR MOUSE, FOR INFORMATION"},
    {"DIESE TASTE GEHT NICHT, ANDERE TASTE DRÜCKEN",  "NOT THIS KEY, PRESS ANOTHER"},
    {"NUR EINE EINZELNE TASTE, OHNE STRG/ALT/UMSCH",  "ONLY A SINGLE KEY, NO CTRL/ALT/SHIFT"},
    {"BELEGT: ",                                      "TAKEN: "},
    {"GESPEICHERT",                                   "SAVED"},
};
// The status is used as an index without a further check, so `saved` has to stay the last value.
static_assert(std::size(status_texts) == static_cast<std::size_t>(KeybindStatus::saved) + 1,
              "one message per KeybindStatus");
// clang-format on

std::string word(Language language, Words words) {
    return to_game_charset(language == Language::de ? words.de : words.en);
}

// Converts before wrapping, so that the width is counted on the text in the form that gets drawn.
std::vector<std::string> description_lines(const KeyBinding& row, Language language) {
    return split_lines(to_game_charset(language == Language::de ? row.help_de : row.help_en), text_width);
}

// Takes an index into `key_bindings()`, as kept in `KeybindRow::index`, not a position in `rows`.
KeyAction action_of_row(std::uint64_t index) {
    return key_bindings()[index].action;
}

} // namespace

// Groups the bindings by scope in heading order and keeps table order within a scope. A scope
// without bindings gets no heading. A description that wraps to two lines gives an `action` row
// and a `more` row with the same index, so both lead back to one binding.
std::vector<KeybindRow> build_keybind_rows(Language language) {
    const std::span<const KeyBinding> table = key_bindings();
    std::vector<KeybindRow> rows;
    for (std::size_t scope = 0; scope < std::size(scope_headings); ++scope) {
        bool headed = false;
        for (std::size_t i = 0; i < table.size(); ++i) {
            if (static_cast<std::size_t>(table[i].scope) != scope) continue;
            if (!headed) {
                // The blank row separates groups, so none stands above the first heading.
                if (!rows.empty()) rows.push_back({KeybindRow::blank, 0, {}});
                rows.push_back({KeybindRow::heading, 0, word(language, scope_headings[scope])});
                headed = true;
            }
            std::vector<std::string> lines = description_lines(table[i], language);
            // A binding with an empty description still gets one row, otherwise its key could be
            // neither seen nor clicked.
            if (lines.empty()) lines.emplace_back();
            for (std::size_t l = 0; l < lines.size(); ++l)
                rows.push_back({l == 0 ? KeybindRow::action : KeybindRow::more, i, std::move(lines[l])});
        }
    }
    return rows;
}

// Only the first line of the holder's description is appended, since the message takes the place
// of a single hint line.
std::string keybind_status_text(KeybindStatus status, std::optional<KeyAction> holder, Language language) {
    std::string text = word(language, status_texts[static_cast<std::size_t>(status)]);
    if (status == KeybindStatus::taken && holder) {
        const std::vector<std::string> lines = description_lines(key_binding(*holder), language);
        if (!lines.empty()) text += lines.front();
    }
    return to_upper_game(text);
}

// Returns false and stays closed if the background cannot be saved. `edited` is kept by pointer
// and must outlive the use of the window.
bool KeybindWindow::open(ui::Desktop& desktop, Language lang, Settings& edited, std::function<void()> change) {
    // Reopening closes first, so the old background is restored before `background_id` is used for
    // a new one.
    if (is_open) close(desktop);
    language = lang;
    settings = &edited;
    on_change = std::move(change);
    rows = build_keybind_rows(lang);
    capture.reset();
    selected.reset();
    taken_by.reset();
    status = KeybindStatus::none;
    column = {};
    const std::int32_t canvas_w = desktop.canvas.framebuffer().width();
    const std::int32_t canvas_h = desktop.canvas.framebuffer().height();
    const auto n = static_cast<std::int64_t>(rows.size());
    // The 74 pixels are the 30 above the rows and 44 below, and 32 more are kept free on the
    // canvas. On a height of 480, 23 rows need 442 of the 448 allowed and all fit; 24 would need
    // 458, so (480 - 106) / 16 = 23 are shown.
    const std::int64_t fits = row_height * n + 74 <= canvas_h - 32 ? n : (canvas_h - 106) / row_height;
    // On a very low canvas the division can give zero or less; one row is the minimum.
    visible = static_cast<std::uint64_t>(std::max<std::int64_t>(1, fits));
    width = window_width;
    height = static_cast<std::int32_t>(row_height * visible + 74);
    x = (canvas_w - window_width) / 2;
    y = std::max(16, (canvas_h - height) / 2);
    top = 0;
    VLM_LOG_SCOPE("KeybindWindow::open", "lang={} lines={} visible={} rect={},{} {}x{}", language_code(lang), n,
                  visible, x, y, width, height);
    // Has to precede all drawing. On failure `is_open` is still false, which keeps `update`,
    // `wheel` and `close` from acting.
    if (!page::save_under(desktop, background_id, {x, y, width, height})) {
        VLM_LOG("app", warn, "keybindings not opened: no free background slot ({} used)",
                desktop.backgrounds.slots_used());
        return false;
    }
    is_open = true;
    redraw(desktop);
    VLM_LOG("app", info, "keybindings opened ({} lines, {} visible)", n, visible);
    return true;
}

// The early return makes a second call harmless to the screen: the background is restored once per
// opening.
void KeybindWindow::close(ui::Desktop& desktop) {
    if (!is_open) return;
    page::restore_under(desktop, background_id, x, y);
    page::use_up_buttons(desktop);
    is_open = false;
    capture.reset();
    VLM_LOG("app", info, "keybindings closed");
}

void KeybindWindow::scroll(ui::Desktop& desktop, std::int64_t rows_by) {
    // `top` stays where it is at either end of the list, and then the redraw is skipped.
    const std::uint64_t next = page::clamped_top(top, rows_by, visible, rows.size());
    if (next == top) return;
    top = next;
    redraw(desktop);
}

void KeybindWindow::wheel(ui::Desktop& desktop, int steps) {
    // The sign is turned because positive steps move towards the start of the list, while `scroll`
    // counts downwards.
    if (is_open) scroll(desktop, -std::int64_t{steps});
}

// Redraws at once, so callers set `capture` and `selected` before calling.
void KeybindWindow::set_status(ui::Desktop& desktop, KeybindStatus next, std::optional<KeyAction> holder) {
    status = next;
    taken_by = holder;
    redraw(desktop);
}

// Returns whether this click began a capture. False does not mean that none is active: if one
// action is waiting and a fixed one is clicked, the fixed one is highlighted but the next key
// still goes to the waiting one.
bool KeybindWindow::select(ui::Desktop& desktop, KeyAction action) {
    selected = action;
    if (is_rebindable(action)) {
        capture = action;
        set_status(desktop, KeybindStatus::press_key);
        return true;
    }
    // A capture waiting for another action goes on waiting.
    set_status(desktop, KeybindStatus::fixed);
    return false;
}

void KeybindWindow::changed() {
    if (on_change) on_change();
}

// Returns false only when the key closed the window. Keys without a use here still return true.
bool KeybindWindow::on_key(ui::Desktop& desktop, const ui::KeyInput& key) {
    if (!capture) {
        if (page::plain_close(key)) {
            close(desktop);
            return false;
        }
        if (const std::optional<std::int64_t> delta = page::scroll_delta(key, visible, rows.size()))
            scroll(desktop, *delta);
        return true;
    }
    // Tested before `rebind_key`, so plain Escape cancels and is never offered as a new key.
    if (key.kind == ui::KeyKind::escape && page::plain(key)) {
        capture.reset();
        set_status(desktop, KeybindStatus::none);
        return true;
    }
    const KeyAction action = *capture;
    const RebindOutcome outcome = rebind_key(settings->keys, action, key);
    switch (outcome.result) {
    case RebindResult::rebound:
        capture.reset();
        // The callback runs before `set_status` redraws, so the key names are drawn after whatever
        // it applied.
        changed();
        set_status(desktop, KeybindStatus::saved);
        break;
    case RebindResult::not_rebindable:
        capture.reset();
        set_status(desktop, KeybindStatus::fixed);
        break;
    // Here and for `taken` the capture is kept, so another key can be pressed without clicking the
    // row again.
    case RebindResult::unsuitable:
        set_status(desktop, single_char_only(action) ? KeybindStatus::single_key : KeybindStatus::not_this);
        break;
    case RebindResult::taken:
        set_status(desktop, KeybindStatus::taken, outcome.taken_by);
        break;
    }
    return true;
}

void KeybindWindow::update(ui::Desktop& desktop) {
    if (!is_open) return;
    while (std::optional<ui::KeyInput> key = desktop.input.next_key())
        if (!on_key(desktop, *key)) {
            // Keys typed after the closing one are dropped, and the return avoids polling the
            // areas of a closed window.
            desktop.input.keys.clear();
            return;
        }
    const render::Point origin{x, y};
    // The same condition as in `redraw`, which sets `column_rects` only when the rows do not all
    // fit.
    if (rows.size() > visible) {
        if (const std::int64_t delta =
                page::column_delta(column, desktop, origin, column_rects, top, visible, rows.size()))
            scroll(desktop, delta);
        page::thumb(column, desktop, origin, column_rects, top, visible, rows.size());
    }
    const std::uint16_t event = page::poll(desktop, origin, hits);
    const std::size_t table_rows = key_bindings().size();
    if (event == ui::event::cancel) {
        // The first cancel ends a waiting capture, the next one closes the window.
        if (capture) {
            capture.reset();
            set_status(desktop, KeybindStatus::none);
        } else {
            close(desktop);
        }
    } else if (event == ok_code) {
        close(desktop);
    } else if (event == up_code) {
        scroll(desktop, -1);
    } else if (event == down_code) {
        scroll(desktop, 1);
    } else if (event == reset_all_code) {
        reset_all_keys(settings->keys);
        changed();
        // A reset also ends a waiting capture, even one for another action, so that "saved" does
        // not stand beside a row asking for a key.
        capture.reset();
        set_status(desktop, KeybindStatus::saved);
    } else if (event >= reset_code && event < reset_code + table_rows) {
        reset_key(settings->keys, action_of_row(event - reset_code));
        changed();
        capture.reset();
        set_status(desktop, KeybindStatus::saved);
    } else if (event >= line_code && event < line_code + table_rows) {
        select(desktop, action_of_row(event - line_code));
    }
}

void KeybindWindow::redraw(ui::Desktop& desktop) {
    ui::CursorGuard hidden(desktop);
    ui::Canvas& canvas = desktop.canvas;
    const ui::FmtFonts& fonts = desktop.resources.fonts;
    draw_window_frame(canvas, fonts, {x, y, width, height}, word(language, {"TASTENBELEGUNG", "KEYBINDINGS"}));
    std::vector<ui::HitEntry> resets;
    std::vector<ui::HitEntry> lines;
    // The second condition matters when there are fewer rows than `visible`, which is at least 1
    // even for an empty list.
    for (std::uint64_t m = 0; m < visible && top + m < rows.size(); ++m) {
        const KeybindRow& row = rows[top + m];
        const auto place = static_cast<std::int32_t>(m);
        // Relative to the window, as the clickable areas need it, whereas `text_y` is a canvas
        // position.
        const std::int32_t line_y = 30 + row_height * place;
        const std::int32_t text_y = y + 31 + row_height * place;
        if (row.kind == KeybindRow::heading) {
            const auto characters = static_cast<std::int32_t>(row.text.size());
            // Centres the heading in the 573 pixels of a row, at 8 pixels per character. "TOOLS"
            // gives (573 - 40) / 2 = 266, so the text covers x + 282 to x + 322, with the rules
            // ending at x + 274 and starting again at x + 328.
            const std::int32_t centre = (573 - 8 * characters) / 2;
            draw_window_text(canvas, fonts, {x + 16 + centre, text_y}, row.text);
            const std::int32_t under = y + 38 + row_height * place;
            page::rule(canvas, x + 16, x + 16 + centre - 8, under, edge);
            page::rule(canvas, x + 8 * characters + centre + 22, x + 589, under, edge);
            continue;
        }
        if (row.kind == KeybindRow::blank) continue;
        const KeyAction action = action_of_row(row.index);
        const bool waits = capture == action;
        const bool own = has_key_override(action);
        // Compares the action, not the row, so all lines of a wrapped description are highlighted
        // together.
        if (selected == action)
            canvas.fill_rect(x + 14, y + line_y, x + 589, y + line_y + 15, waits ? waiting : chosen);
        if (row.kind == KeybindRow::action) {
            std::string key = waits ? word(language, {"TASTE DRÜCKEN", "PRESS A KEY"})
                                    : to_game_charset(key_chord_name(action, language));
            draw_window_text(canvas, fonts, {x + 16, text_y}, key_column_text(std::move(key)));
            if (own && !waits) {
                const render::Rect reset{510, line_y, 79, row_height};
                draw_window_button(canvas, fonts, {x + reset.x, y + reset.y, reset.width, reset.height},
                                   word(language, {"ZURÜCK", "RESET"}));
                resets.push_back(page::button_hit(reset_code + static_cast<std::uint32_t>(row.index), reset));
            }
        }
        draw_window_text(canvas, fonts, {x + 184, text_y}, row.text);
        // Continuation lines are clickable too. With an override the area is cut to 492 pixels and
        // ends at 508, short of the reset button at 510.
        lines.push_back(page::button_hit(line_code + static_cast<std::uint32_t>(row.index),
                                         {16, line_y, own ? 492 : 573, row_height}, 0));
    }
    const std::int32_t list_end = row_height * static_cast<std::int32_t>(visible);
    page::rule(canvas, x + 16, x + width - 17, y + list_end + 33, edge);
    std::vector<std::string> hints = {
        to_upper_game(word(language, {"ZEILE ANKLICKEN, DANN DIE NEUE TASTE DRÜCKEN (ESC BRICHT AB)",
                                      "CLICK A ROW, THEN PRESS THE NEW KEY (ESC CANCELS)"})),
        to_upper_game(word(language, {"BLÄTTERN: RAD, PFEILE, BILD AUF / AB   SCHLIESSEN: ESC ODER OK",
                                      "SCROLL: WHEEL, ARROWS, PAGE UP / DOWN   CLOSE: ESC OR OK"}))};
    // A status replaces the first hint only; the line on scrolling and closing stays.
    if (status != KeybindStatus::none) hints[0] = keybind_status_text(status, taken_by, language);
    page::draw_hints(desktop, {x + 16, y + list_end + 41}, hints, page::HintFont::hint, {x, y, width, height});
    const render::Rect ok{width - 80, list_end + 42, 64, 22};
    const render::Rect reset_all{width - 216, list_end + 42, 128, 22};
    draw_window_button(canvas, fonts, {x + ok.x, y + ok.y, ok.width, ok.height}, builtin_text(Text::ok, language));
    draw_window_button(canvas, fonts, {x + reset_all.x, y + reset_all.y, reset_all.width, reset_all.height},
                       word(language, {"ALLE ZURÜCK", "RESET ALL"}));
    // The reset areas go in ahead of the row areas, then come the two window buttons.
    hits = std::move(resets);
    hits.insert(hits.end(), lines.begin(), lines.end());
    hits.push_back(page::button_hit(ok_code, ok));
    hits.push_back(page::button_hit(reset_all_code, reset_all));
    hits.push_back(ui::HitEntry{});
    if (rows.size() > visible) {
        // The column spans the height of the rows. With 23 rows `list_end` is 368: the upper
        // button covers 30 to 51, the track 51 to 377 and the lower button 377 to 398, where the
        // last row ends.
        column_rects = {{595, 30, 13, 21}, {595, list_end + 9, 13, 21}, {595, 51, 13, list_end - 42}};
        page::draw_column(desktop, hits, {x, y}, column_rects, up_code, down_code, top, visible, rows.size(), column);
    }
}

} // namespace vlm::app
