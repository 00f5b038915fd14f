/*
 * Builds the mod manager window and handles its buttons and keys in three views: mod list,
 * settings and extras. A shared Ui holds the view, the scroll positions and the actions, while
 * rows, selection and choices live in the caller's ModsPage. Many keys are turned into button
 * codes and sent through click, so both routes behave alike. After a change, redraw lets fit bring
 * the scroll positions into range and then offers the owner a new window from make_window, since
 * the buttons depend on view and row count. fit must run first, because drawing and buttons use
 * its results.
 */
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <vlm/app/mods_page.hpp>
#include <vlm/app/rule_legend.hpp>
#include <vlm/core/log.hpp>

namespace vlm::app {
namespace {

constexpr std::int32_t visible_lines = 12;
constexpr std::int32_t detail_lines = 13;
constexpr std::size_t detail_width = 35;
constexpr std::size_t footer_width = 71;
constexpr std::uint8_t ink = 187;

// One Ui serves a window and all its replacements, which is how scroll position and view survive a
// redraw. At most one of the two view flags is set; with neither, the mod list is shown.
struct Ui {
    // Not owned: the page must outlive every window whose callbacks hold this Ui.
    ModsPage* page = nullptr;
    ModsPageActions actions;
    render::Point origin;
    bool settings_view = false;
    bool extras_view = false;
    // First visible row of whichever view is open. Since the views share it, entering settings or
    // extras sets it to 0.
    std::int32_t top = 0;
    std::int32_t setting_selected = 0;
    std::int32_t extra_selected = 0;
    std::int32_t detail_top = 0;

    std::string_view pick(std::string_view german, std::string_view english) const {
        return page->language == Language::de ? german : english;
    }
};

using Shared = std::shared_ptr<Ui>;

std::int32_t clamp_to(std::int64_t value, std::int64_t low, std::int64_t high) {
    // Raising high to low keeps std::clamp defined for short or empty lists: 5 rows give a top
    // limit of 5 - 12 = -7, and the result is 0.
    return static_cast<std::int32_t>(std::clamp(value, low, std::max(low, high)));
}

void fit(Ui& ui) {
    std::int64_t n = 0;
    std::int64_t selection = -1;
    if (ui.settings_view) {
        n = static_cast<std::int64_t>(ui.page->setting_rows().size());
        selection = ui.setting_selected;
    } else if (ui.extras_view) {
        n = static_cast<std::int64_t>(ui.page->extras_of_selected().size());
        // The number of entries depends on the selected mod, so the index is limited here; without
        // entries it becomes 0.
        ui.extra_selected = clamp_to(ui.extra_selected, 0, n - 1);
        selection = ui.extra_selected;
    } else {
        n = static_cast<std::int64_t>(ui.page->rows.size());
        selection = ui.page->selected;
    }
    // Range first, then selection: with 30 rows, top 0 and row 15 selected, top becomes 4 and rows
    // 4 to 15 show. A selection already in view leaves top alone.
    ui.top = clamp_to(ui.top, 0, n - visible_lines);
    if (selection >= 0) {
        if (selection < ui.top) ui.top = static_cast<std::int32_t>(selection);
        if (selection >= std::int64_t{ui.top} + visible_lines) ui.top = static_cast<std::int32_t>(selection - 11);
    }
    const auto d = static_cast<std::int64_t>(ui.page->details_lines(detail_width).size());
    // click and key_pressed change detail_top by 3 without checking it and rely on this limit.
    ui.detail_top = clamp_to(ui.detail_top, 0, d - detail_lines);
}

ModalButton text_button(std::int32_t id, std::int32_t x, std::int32_t y, std::int32_t w, std::string_view label,
                        bool wheel = true) {
    return {id, x, y, w, 22, window_text(label), 0, wheel};
}

// Declared early because the calls form a circle: the window's callbacks reach click, which
// reaches refresh, which builds the next window.
ModalWindow make_window(const Shared& ui);

void refresh(const Shared& ui) {
    fit(*ui);
    // Without a replace_window action only the positions are corrected, and the present window
    // keeps its buttons.
    if (ui->actions.replace_window) ui->actions.replace_window(make_window(ui));
}

void save_choices(Ui& ui) {
    if (ui.actions.choices_changed) ui.actions.choices_changed(ui.page->choices);
}

WindowAction redraw(const Shared& ui) {
    refresh(ui);
    return WindowAction::redraw;
}

// The list's arrows (and the wheel over the list) move the first visible row; the selection then
// moves along into the visible rows, since the selected row is always shown and would otherwise
// pull the list straight back.
void scroll_list(Ui& ui, std::int32_t delta) {
    ModsPage& page = *ui.page;
    const auto n = static_cast<std::int64_t>(page.rows.size());
    ui.top = clamp_to(std::int64_t{ui.top} + delta, 0, n - visible_lines);
    if (page.selected < 0) return;
    // With 30 rows, top 0 and row 2 selected, a delta of 3 shows rows 3 to 14 and moves the
    // selection to 3. A row that is still visible stays selected, and its details keep their
    // scroll position.
    const std::int32_t kept = clamp_to(page.selected, ui.top, std::int64_t{ui.top} + visible_lines - 1);
    if (kept == page.selected) return;
    page.select(kept);
    ui.detail_top = 0;
}

// The page's state is taken by value: redrawing hands the owner a new window, which may replace
// the one whose callback is running.
WindowAction click(Shared ui, std::int32_t code) {
    ModsPage& page = *ui->page;
    if (code == 1035) return WindowAction::close;
    if (code >= 1000 && code < 1000 + visible_lines) {
        // Codes 1000 to 1011 name visible rows, so top is added: code 1002 with top 4 is row 6.
        const std::int64_t line = std::int64_t{code} - 1000 + ui->top;
        if (ui->extras_view) {
            const auto entries = page.extras_of_selected();
            // Without a matching entry or a run_extra action nothing is run, and the click ends in
            // a redraw.
            if (line >= 0 && line < static_cast<std::int64_t>(entries.size()) && ui->actions.run_extra) {
                const auto& entry = entries[static_cast<std::size_t>(line)];
                VLM_LOG("mods", info, "manager: Extras entry {} of '{}' chosen", entry.id,
                        log::printable(entry.mod_id));
                ui->actions.run_extra(entry.id);
                return WindowAction::close;
            }
        } else if (ui->settings_view) {
            ui->setting_selected = static_cast<std::int32_t>(line);
            // A click both selects the setting and steps it forward. Choices are passed on only
            // when step_setting returns true.
            if (line >= 0 && page.step_setting(static_cast<std::uint64_t>(line), 1)) save_choices(*ui);
        } else {
            page.select(static_cast<std::int32_t>(line));
            ui->detail_top = 0;
        }
        return redraw(ui);
    }
    switch (code) {
    case 1020:
    case 1021:
        scroll_list(*ui, code == 1020 ? -3 : 3);
        break;
    case 1022:
        ui->detail_top -= 3;
        break;
    case 1023:
        ui->detail_top += 3;
        break;
    case 1030:
        if (page.toggle()) save_choices(*ui);
        break;
    case 1031:
    case 1032:
        if (page.move(code == 1031 ? -1 : 1)) save_choices(*ui);
        break;
    case 1033:
        if (page.has_settings()) {
            ui->settings_view = true;
            ui->extras_view = false;
            ui->setting_selected = 0;
            // The list's scroll position means nothing in the settings view, so it starts at the
            // top.
            ui->top = 0;
        }
        break;
    case 1034:
        // A missing action and one that returns false are treated alike: a warning is logged and
        // the window stays open.
        if (!ui->actions.open_folder || !ui->actions.open_folder())
            VLM_LOG("mods", warn, "manager: the mods folder could not be opened");
        break;
    case 1036:
        ui->settings_view = ui->extras_view = false;
        // Puts the selected mod on the last visible row if it lies past the first twelve: row 15
        // gives top 4.
        ui->top = page.selected >= visible_lines ? page.selected - 11 : 0;
        break;
    case 1038:
        // Checked here as well as in make_window, because the X key arrives even when the button
        // is not shown.
        if (page.has_extras()) {
            ui->extras_view = true;
            ui->settings_view = false;
            ui->extra_selected = 0;
            ui->top = 0;
        }
        break;
    case 1039:
        if (ui->actions.support_bundle) {
            // Closes after starting the action, so no replacement window is built; only the case
            // without an action reaches the redraw.
            ui->actions.support_bundle();
            return WindowAction::close;
        }
        VLM_LOG("mods", warn, "manager: support bundle not available here");
        break;
    default:
        break;
    }
    return redraw(ui);
}

WindowAction key_pressed(Shared ui, std::uint16_t code) {
    // Larger codes are turned away before the cast to char, and letters are then lowered so that
    // Shift and Caps Lock make no difference.
    if (code > 127) return WindowAction::keep;
    const char c = code >= 'A' && code <= 'Z' ? static_cast<char>(code - 'A' + 'a') : static_cast<char>(code);
    ModsPage& page = *ui->page;
    if (ui->settings_view) {
        const auto n = static_cast<std::int64_t>(page.setting_rows().size());
        if (c == 'b' || c == 'n') {
            ui->setting_selected = clamp_to(std::int64_t{ui->setting_selected} + (c == 'b' ? -1 : 1), 0, n - 1);
        } else if (c == ' ' || c == '+' || c == '=' || c == 'e' || c == '-') {
            // A negative index would become a huge number in the unsigned cast, so it is kept out
            // here.
            if (ui->setting_selected >= 0 &&
                page.step_setting(static_cast<std::uint64_t>(ui->setting_selected), c == '-' ? -1 : 1))
                save_choices(*ui);
        } else if (c == 'q') {
            // Leaves top as it was; fit then moves it just far enough to show the selected mod.
            ui->settings_view = false;
        } else {
            return WindowAction::keep;
        }
        return redraw(ui);
    }
    if (ui->extras_view) {
        const auto n = static_cast<std::int64_t>(page.extras_of_selected().size());
        if (c == ' ' || c == 'e') {
            // The reverse of the sum in click: entry 6 with top 4 becomes code 1002. fit keeps the
            // selected entry among the visible rows, so the code stays within 1000 to 1011.
            if (n >= 1) return click(ui, 1000 + ui->extra_selected - ui->top);
        } else if (c == 'b' || c == 'n') {
            ui->extra_selected = clamp_to(std::int64_t{ui->extra_selected} + (c == 'b' ? -1 : 1), 0, n - 1);
        } else if (c == 'q') {
            ui->extras_view = false;
        } else {
            return WindowAction::keep;
        }
        return redraw(ui);
    }
    switch (c) {
    case ' ':
    case 'e':
        return click(ui, 1030);
    case '+':
    case '=':
        ui->detail_top += 3;
        return redraw(ui);
    case '-':
        ui->detail_top -= 3;
        return redraw(ui);
    case 'b':
    case 'n':
        page.select_by(c == 'b' ? -1 : 1);
        // Another mod brings other details, so they are shown from their first line.
        ui->detail_top = 0;
        return redraw(ui);
    case 'u':
        return click(ui, 1031);
    case 'd':
        return click(ui, 1032);
    case 's':
        return click(ui, 1033);
    case 'o':
        return click(ui, 1034);
    case 'x':
        return click(ui, 1038);
    case 'p':
        return click(ui, 1039);
    default:
        return WindowAction::keep;
    }
}

// A text is cut as it is drawn: converted first and counted in the game's characters, where an
// umlaut is one and ß the two it is drawn as, so that no letter is split and none shown as "?".
std::string cut(std::string_view utf8, std::size_t longer_than, std::size_t keep) {
    std::string shown = window_text(utf8);
    // Callers pass keep as longer_than - 2, so the result never exceeds longer_than: with 18 and
    // 16, a name of 18 characters stays whole and one of 19 becomes 16 plus "..".
    if (shown.size() > longer_than) shown = shown.substr(0, keep) + "..";
    return shown;
}

// i counts visible rows, not list entries. The four columns shrink by one pixel at each end and
// form a triangle pointing right.
void marker(ui::Canvas& canvas, render::Point o, std::int32_t i) {
    for (std::int32_t j = 0; j < 4; ++j)
        canvas.fill_rect(o.x + 18 + j, o.y + 38 + 18 * i + j, o.x + 18 + j, o.y + 45 + 18 * i - j, ink);
}

void draw_page(const Shared& shared, ui::Canvas& canvas, const ui::FmtFonts& fonts, render::Point o) {
    Ui& ui = *shared;
    ModsPage& page = *ui.page;
    const auto text_at = [&](std::int32_t x, std::int32_t y, std::string_view text) {
        draw_window_text(canvas, fonts, {o.x + x, o.y + y}, window_text(text));
    };
    const auto cut_at = [&](std::int32_t x, std::int32_t y, std::string_view text, std::size_t longer_than,
                            std::size_t keep) {
        draw_window_text(canvas, fonts, {o.x + x, o.y + y}, cut(text, longer_than, keep));
    };
    const auto right_at = [&](std::int32_t right, std::int32_t y, std::string_view text) {
        draw_window_text_right(canvas, fonts, o.x + right, o.y + y, window_text(text));
    };
    if (ui.settings_view) {
        const auto settings = page.setting_rows();
        // Bounds the row by the data as well as by the screen, so a list shorter than twelve rows
        // ends early.
        for (std::int32_t i = 0; i < visible_lines && ui.top + i < static_cast<std::int32_t>(settings.size()); ++i) {
            const SettingRow& row = settings[static_cast<std::size_t>(ui.top + i)];
            cut_at(28, 35 + 18 * i, row.label, 44, 42);
            right_at(562, 35 + 18 * i, row.value);
            if (ui.top + i == ui.setting_selected) marker(canvas, o, i);
        }
    } else if (ui.extras_view) {
        const auto entries = page.extras_of_selected();
        for (std::int32_t i = 0; i < visible_lines && ui.top + i < static_cast<std::int32_t>(entries.size()); ++i) {
            cut_at(28, 35 + 18 * i, entries[static_cast<std::size_t>(ui.top + i)].text, 66, 64);
            if (ui.top + i == ui.extra_selected) marker(canvas, o, i);
        }
    } else {
        if (page.rows.empty()) text_at(20, 36, ui.pick("KEINE MODS GEFUNDEN", "NO MODS FOUND"));
        for (std::int32_t i = 0; i < visible_lines && ui.top + i < static_cast<std::int32_t>(page.rows.size()); ++i) {
            const ModRow& row = page.rows[static_cast<std::size_t>(ui.top + i)];
            cut_at(28, 35 + 18 * i, row.name, 18, 16);
            right_at(242, 35 + 18 * i, status_tag(row.status, page.language));
            if (ui.top + i == page.selected) marker(canvas, o, i);
        }
        draw_window_box(canvas, {o.x + 272, o.y + 34, 292, 216});
        const auto details = page.details_lines(detail_width);
        for (std::int32_t i = 0; i < detail_lines && ui.detail_top + i < static_cast<std::int32_t>(details.size()); ++i)
            draw_window_text(canvas, fonts, {o.x + 276, o.y + 36 + 16 * i},
                             details[static_cast<std::size_t>(ui.detail_top + i)]);
    }
    const std::string footer = mods_page_footer(page, !ui.settings_view && !ui.extras_view);
    // Converted before splitting, so the width counts drawn characters. Two lines at 252 and 268
    // fit above the help at 286; further ones are dropped.
    const auto lines = split_lines(window_text(footer), footer_width);
    for (std::size_t i = 0; i < std::min<std::size_t>(lines.size(), 2); ++i)
        draw_window_text(canvas, fonts, {o.x + 16, o.y + 252 + 16 * static_cast<std::int32_t>(i)},
                         lines[i].substr(0, footer_width));
    if (ui.settings_view)
        text_at(16, 286,
                ui.pick("B/N Zeile, LEER/E/+ weiter, - zurück, Q zurück zur Liste",
                        "B/N row, SPACE/E/+ next, - previous, Q back to the list"));
    else if (ui.extras_view)
        text_at(
            16, 286,
            ui.pick("B/N Eintrag, LEER/E ausführen, Q zurück zur Liste", "B/N entry, SPACE/E run, Q back to the list"));
    else {
        text_at(16, 286,
                ui.pick("B/N Mod, E Ein/Aus, U/D Reihe, S Einstellungen, O Ordner",
                        "B/N mod, E on/off, U/D order, S settings, O folder, +/- text"));
        text_at(286, 335, ui.pick("X Extras, P Support-Paket", "X extras, P support bundle"));
    }
}

ModalWindow make_window(const Shared& ui) {
    ModsPage& page = *ui->page;
    ModalWindow w;
    w.name = "mods";
    w.background_id = 2090;
    w.at = ui->origin;
    w.size = {600, 362};
    std::string title = "MODS";
    // The name is added only if a row is selected, as selected_row can come back empty.
    if ((ui->settings_view || ui->extras_view) && page.selected_row())
        title = std::string(ui->settings_view ? "MODS" : "EXTRAS") + " - " + page.selected_row()->name;
    w.title = window_text(title);
    const auto lines = [&](std::size_t n, std::int32_t x, std::int32_t width, bool from_top) {
        for (std::int32_t i = 0; i < visible_lines; ++i) {
            const std::int64_t line = (from_top ? ui->top : 0) + i;
            if (line >= static_cast<std::int64_t>(n)) break;
            // These buttons have no label: draw_page paints the row's text over the same place,
            // and the two must keep the same spacing of 18. Whatever from_top says, the code
            // counts from the first visible row, and click adds top.
            w.buttons.push_back({1000 + i, x, 34 + 18 * i, width, 16, "", 0, true});
        }
    };
    if (ui->settings_view) {
        // Only the value column, from x 376, reacts to a click; the label to its left does not.
        lines(page.setting_rows().size(), 376, 190, false);
        w.buttons.push_back(text_button(1036, 16, 306, 120, ui->pick("ZURÜCK", "BACK")));
        w.buttons.push_back(text_button(1035, 518, 306, 64, "OK"));
    } else if (ui->extras_view) {
        lines(page.extras_of_selected().size(), 16, 546, true);
        w.buttons.push_back(text_button(1036, 16, 306, 120, ui->pick("ZURÜCK", "BACK")));
        w.buttons.push_back(text_button(1035, 518, 306, 64, "OK"));
    } else {
        lines(page.rows.size(), 16, 230, true);
        w.buttons.push_back({1020, 248, 34, 18, 18, "", 1, true});
        w.buttons.push_back({1021, 248, 232, 18, 18, "", 2, true});
        w.buttons.push_back({1022, 566, 34, 18, 18, "", 1, true});
        w.buttons.push_back({1023, 566, 232, 18, 18, "", 2, true});
        w.buttons.push_back(text_button(1030, 16, 306, 96, ui->pick("EIN/AUS", "ON/OFF")));
        w.buttons.push_back({1031, 118, 306, 40, 22, "", 1, false});
        w.buttons.push_back({1032, 164, 306, 40, 22, "", 2, false});
        w.buttons.push_back(text_button(1033, 210, 306, 136, ui->pick("EINSTELLUNGEN", "SETTINGS")));
        w.buttons.push_back(text_button(1034, 352, 306, 80, ui->pick("ORDNER", "FOLDER")));
        w.buttons.push_back(text_button(1035, 518, 306, 64, "OK"));
        // Present only if the selected mod offers extras, one reason why a changed selection needs
        // a new window.
        if (page.has_extras()) w.buttons.push_back(text_button(1038, 16, 332, 96, "EXTRAS"));
        w.buttons.push_back(text_button(1039, 118, 332, 160, ui->pick("SUPPORT-PAKET", "SUPPORT BUNDLE")));
    }
    w.draw = [ui](ui::Canvas& canvas, const ui::FmtFonts& fonts, render::Point at) {
        draw_page(ui, canvas, fonts, at);
    };
    // The captured pointer keeps the Ui alive with the window, and click takes its own copy for
    // the length of the call.
    w.on_button = [ui](std::int32_t code) { return click(ui, code); };
    w.on_key = [ui](std::uint16_t code) { return key_pressed(ui, code); };
    return w;
}

} // namespace

std::string mods_page_footer(const ModsPage& page, bool list_view) {
    const auto pick = [&](std::string_view german, std::string_view english) {
        return std::string(page.language == Language::de ? german : english);
    };
    // The order is the priority: a message hides every other notice, a running game hides pending
    // changes, and the install hint shows only in the list view when nothing else applies.
    if (!page.message.empty()) return page.message;
    if (page.running_game)
        return pick("Laufendes Spiel: spielverändernde Mods sind gesperrt (nur im nächsten neuen Spiel).",
                    "Running game: game-changing mods are locked (next new game only).");
    if (page.game_changes_pending)
        return pick("Änderungen gelten ab dem nächsten neuen Spiel.", "Changes apply from the next new game.");
    if (page.maps_pending)
        return pick("Karten neu eingeschalteter Mods erscheinen nach einem Neustart.",
                    "Maps of newly enabled mods appear after a restart.");
    if (list_view)
        return pick("Installieren: Mod-Datei oder -Ordner in den Mods-Ordner legen (ORDNER).",
                    "Install: put the mod file or folder into the mods folder (FOLDER).");
    return {};
}

ModalWindow ModsPage::open_window(ModsPage& page, ModsPageActions actions, render::Point origin) {
    auto ui = std::make_shared<Ui>();
    ui->page = &page;
    ui->actions = std::move(actions);
    ui->origin = origin;
    // Run before the first window is built, so a page opened with row 20 selected starts at top 9
    // with that row in view.
    fit(*ui);
    return make_window(ui);
}

} // namespace vlm::app
