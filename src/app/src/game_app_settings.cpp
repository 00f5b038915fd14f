// Display changes with their confirmation, and applying the settings copy to the running program.
#include <algorithm>
#include <string>
#include <utility>

#include <vlm/app/app_window_context.hpp>
#include <vlm/app/audio/sound_board.hpp>
#include <vlm/app/game_app.hpp>
#include <vlm/app/keymap.hpp>
#include <vlm/app/language_pack.hpp>
#include <vlm/app/loaded_data.hpp>
#include <vlm/app/original_texts.hpp>
#include <vlm/app/own_texts.hpp>
#include <vlm/app/session.hpp>
#include <vlm/app/settings.hpp>
#include <vlm/app/window_manager.hpp>
#include <vlm/app/window_registry.hpp>
#include <vlm/core/log.hpp>
#include <vlm/render/overlay_tint.hpp>
#include <vlm/ui/desktop.hpp>
#include <vlm/ui/map_frame.hpp>
#include <vlm/ui/map_scroller.hpp>
#include <vlm/ui/system_menu.hpp>

namespace vlm::app {

namespace {

// The same period is written twice, in microseconds for the countdown and in whole seconds for the
// log lines. Change both together: 10'000'000 us is 10 s.
constexpr std::int64_t confirm_us = 10'000'000;
constexpr int confirm_seconds = 10;

std::string_view mode_word(bool fullscreen) {
    return fullscreen ? "fullscreen" : "window";
}

// Rounds up, so a started second still counts as a whole one: 9'000'001 us gives 10, 9'000'000
// gives 9, and 1 gives 1. Zero comes out only when the time is used up.
int seconds_left(std::int64_t left_us) {
    return left_us <= 0 ? 0 : static_cast<int>((left_us + 999'999) / 1'000'000);
}

} // namespace

DisplayChoice GameApp::display_settings() const {
    return {settings_copy.fullscreen, settings_copy.display_format, settings_copy.resolution};
}

// Puts the choice into settings_copy at once and starts the wait for an answer. A choice equal to
// the current one returns first, so applying it again does not lengthen a running countdown.
void GameApp::apply_display(const DisplayChoice& d) {
    const DisplayChoice now = display_settings();
    if (d == now) return;
    // Only the first change of a series records where to go back to. Going from A to B and then to
    // C without an answer leaves A in previous_display, so an undo skips the unconfirmed B.
    if (!display_confirm_pending) {
        previous_display = now;
        display_confirm_pending = true;
    }
    // Every further change gets the full period again, even when a countdown was already running.
    display_confirm_left = confirm_us;
    VLM_LOG("app", info, "graphics: {} {} {} -> {} {} {}; waiting {} s for BEHALTEN?", mode_word(now.fullscreen),
            display_format_key(now.format), resolution_key(now.resolution), mode_word(d.fullscreen),
            display_format_key(d.format), resolution_key(d.resolution), confirm_seconds);
    settings_copy.fullscreen = d.fullscreen;
    settings_copy.display_format = d.format;
    settings_copy.resolution = d.resolution;
    ++display_generation;
    // The pending flag is already set here, so the save inside writes previous_display to the
    // file. If the run ends before an answer, the next one starts from the earlier display.
    settings_changed();
}

// Serves both the player's answer and the timeout. With nothing pending it does nothing, so a
// second answer cannot bring an old display back.
void GameApp::confirm_display(bool keep) {
    if (!display_confirm_pending) return;
    // Must be cleared before settings_changed() below: while it is set, the save puts
    // previous_display into the file, and a kept choice would not be stored.
    display_confirm_pending = false;
    if (!keep) {
        settings_copy.fullscreen = previous_display.fullscreen;
        settings_copy.display_format = previous_display.format;
        settings_copy.resolution = previous_display.resolution;
    }
    const DisplayChoice now = display_settings();
    VLM_LOG("app", info, "graphics: {} ({} {} {})", keep ? "kept" : "undone", mode_word(now.fullscreen),
            display_format_key(now.format), resolution_key(now.resolution));
    ++display_generation;
    settings_changed();
}

void GameApp::tick_display_confirm(std::int64_t elapsed_us) {
    if (!display_confirm_pending) return;
    const int before = seconds_left(display_confirm_left);
    // Negative elapsed time counts as zero, so the countdown can't grow.
    display_confirm_left -= std::max<std::int64_t>(elapsed_us, 0);
    if (display_confirm_left <= 0) {
        VLM_LOG("app", warn, "graphics: no answer to BEHALTEN? within {} s, the change is undone", confirm_seconds);
        // confirm_display raises display_generation itself, hence the return before the check
        // below.
        confirm_display(false);
        return;
    }
    // Counts up only when the whole-second figure changes: 9'000'100 us less 200 goes from 10 to 9
    // and counts, 8'500'000 less 100'000 stays at 9 and does not.
    if (seconds_left(display_confirm_left) != before) ++display_generation;
}

// An empty result means that no answer is awaited, which is different from a count of 0.
std::optional<int> GameApp::display_confirm_seconds() const {
    if (!display_confirm_pending) return std::nullopt;
    return seconds_left(display_confirm_left);
}

// Switches without asking for confirmation. A countdown already running for another change goes on
// untouched.
void GameApp::toggle_fullscreen() {
    DisplayChoice d = display_settings();
    d.fullscreen = !d.fullscreen;
    // The flag has to be flipped before this call, because window and fullscreen can offer
    // different lists; the old resolution is then matched against the new list.
    const std::vector<render::Size> offered = resolutions(d);
    d.resolution = find_display_mode(d.resolution, offered);
    settings_copy.fullscreen = d.fullscreen;
    settings_copy.resolution = d.resolution;
    // The new mode also goes into the state to return to. Otherwise an undo of the pending change
    // would reverse this key press too, and the save would write the old mode.
    if (display_confirm_pending) previous_display.fullscreen = d.fullscreen;
    VLM_LOG("app", info, "F11: {}", mode_word(d.fullscreen));
    ++display_generation;
    settings_changed();
}

// Window mode, and fullscreen while no modes have been reported, both use the standard list for
// the usable area. Either list is then narrowed to the format.
std::vector<render::Size> GameApp::resolutions(const DisplayChoice& d) const {
    if (d.fullscreen && !display_modes.empty()) return modes_for_format(display_modes, d.format);
    return modes_for_format(standard_resolutions(usable_area), d.format);
}

void GameApp::set_display_info(std::vector<render::Size> modes, render::Size area) {
    display_modes = std::move(modes);
    usable_area = area;
    // Counts display_modes, since the parameter has been moved from.
    VLM_LOG("app", info, "display: {} fullscreen modes, usable area {}x{}", display_modes.size(), area.width,
            area.height);
}

// Classic gets an empty map, while the player's own keys stay in settings_copy for other runs.
void GameApp::apply_key_overrides() {
    set_key_overrides(classic() ? std::map<std::string, std::string>{} : settings_copy.keys);
}

void GameApp::apply_scroll_options() {
    const ModernOptions& m = settings_copy.modern;
    wheel_scrolls = m.wheel_scrolls;
    // Classic scrolls the map in whole cells, as the original screen does, whatever a Modern session
    // stored.
    smooth_scrolling = m.smooth_scrolling && !classic();
    // A magnified main view drops to what the settings still allow, about the view's middle.
    if (main_zoom.mode == 1 && main_zoom.level > 1) {
        // The level is only ever lowered. At level 3 with magnify 2 it becomes 2; at level 2 with
        // magnify 3 it stays 2. In Classic, or when the wheel scrolls, it goes to 1.
        const std::int32_t allowed =
            classic() || m.wheel_scrolls ? 1 : std::min(main_zoom.level, std::clamp(m.magnify, 1, 3));
        if (allowed != main_zoom.level) {
            const render::Rect view = main_view();
            set_zoom_level({1, allowed}, {view.width / 2, view.height / 2});
        }
    }
    ui::MapScrollerSettings s;
    s.smooth = smooth_scrolling;
    s.drag = m.drag_scrolling;
    s.edge = m.edge_scrolling;
    // The Classic wheel never zooms: it scrolls.
    s.wheel = m.wheel_scrolls || classic();
    s.step = std::clamp(views[0].scroll_speed, 1, 99);
    scroller.configure(s);
    // Read after the possible drop above, so the scroller gets the level now in force. Any mode
    // other than 1 counts as unmagnified.
    scroller.set_zoom(main_zoom.mode == 1 ? main_zoom.level : 1);
}

// Away from the uncovered map screen this returns without updating quick_menu_shown, so the
// difference remains and a later call catches up.
void GameApp::apply_quick_menu() {
    if (!screen_desktop || screen_kind != 1 || !session || map_screen_covered) return;
    const bool on = settings_copy.quick_menu;
    if (on == quick_menu_shown) return;
    if (on && owned_context)
        for (const std::string_view name : {"submenu_trains", "submenu_build", "submenu_project"})
            window_manager->close_one(*owned_context, name);
    quick_menu_shown = on;
    VLM_LOG("app", info, "Symbolleiste {}: left panels redrawn", on ? "on" : "off");
    {
        // The guard lives for this block only, around the drawing.
        ui::CursorGuard hide(*screen_desktop);
        ui::draw_quick_menu(*screen_desktop, extension(), map_frame_options());
    }
    rebuild_event_areas();
}

void GameApp::apply_accessibility() {
    const bool colour_blind = !classic() && settings_copy.modern.colour_blind;
    if (colour_blind != render::colour_blind_overlays()) {
        VLM_LOG("app", info, "overlay colours: {}", colour_blind ? "colour-blind set" : "standard");
        // Has to come before the buttons are drawn below, since they take the colours in use at
        // that moment.
        render::set_colour_blind_overlays(colour_blind);
        if (screen_kind == 1 && session) map_dirty = true;
        // The overlays and their button icons are drawn in the colours in use: again in the new ones.
        if (overlay_allowed(*this) && any_overlay_on())
            for (int view = 0; view < 3; ++view)
                if (view_shown(view)) draw_overlay_button(false, view);
    }
    // A pause already waiting is dropped as well when the option goes off.
    if (classic() || !settings_copy.modern.auto_pause_messages) clock.auto_pause_pending = false;
    const std::string wanted = classic() ? std::string() : settings_copy.language_pack;
    if (wanted != applied_language_pack) {
        // Recorded without looking at any result, so unrelated settings changes do not apply the
        // same pack again.
        applied_language_pack = wanted;
        apply_language_pack(run_options.dirs.languages, wanted);
    }
}

// Null means that the data's own texts apply. Otherwise the pointer leads into resources.data and
// is valid no longer than that data.
const OriginalTexts* GameApp::other_texts() const {
    if (classic() || !resources.data || !resources.data->other_texts) return nullptr;
    const OriginalTexts& texts = *resources.data->other_texts;
    return texts.language == language() ? &texts : nullptr;
}

// Dialogs and names fall back separately: texts that bring windows but no dialh are shown with the
// data's own dialogs. The result holds pointers, not copies.
ui::DesktopResources GameApp::shown_texts() const {
    ui::DesktopResources shown;
    if (!resources.data) return shown;
    const LoadedData& d = *resources.data;
    const OriginalTexts* texts = other_texts();
    shown.windows = texts ? &texts->windows : &d.assets.fmt;
    shown.dialogs = texts && texts->dialh ? &*texts->dialh : &d.dialh;
    shown.names = texts && texts->pname ? &*texts->pname : &d.pname;
    return shown;
}

void GameApp::sync_texts() {
    const OriginalTexts* texts = other_texts();
    // Compares addresses, not contents. Null is a valid choice too, so texts_synced is needed to
    // let the first call through when there are no other texts.
    if (texts_synced && texts == applied_texts) return;
    texts_synced = true;
    applied_texts = texts;
    if (screen_desktop) {
        const ui::DesktopResources shown = shown_texts();
        if (shown.windows) screen_desktop->set_texts(shown.windows, shown.dialogs, shown.names);
    }
    // The clock's weekday and month names are the texts' own.
    panel_texts_stale = true;
    if (texts) {
        VLM_LOG("app", info, "original windows in {} ({}{}{}): {} of {} R9.FMT windows", language_code(texts->language),
                texts_source_name(texts->own_labels), texts->edition.empty() ? "" : " ",
                log::printable(texts->edition, 256), translated_count(*texts), texts->translated.size());
    } else {
        VLM_LOG("app", info, "original windows in the data's language ({})", language_code(run_options.data_language));
    }
}

// Does the redraw that sync_texts and settings_changed only request by raising the flag.
void GameApp::redraw_stale_panel_texts() {
    panel_texts_stale = false;
    draw_clock(true);
    draw_picture_button(true, -1);
}

void GameApp::announce_missing_texts() {
    const Language now = language();
    if (now == announced_language) return;
    // Noted before the checks below, so one language is dealt with once, however often settings
    // change. Switching away and back can bring the note again.
    announced_language = now;
    if (now == run_options.data_language) return;
    const OriginalTexts* texts = other_texts();
    if (texts && !texts->own_labels) return;
    VLM_LOG("app", info, "menus in {}: no imported edition in that language, a note is shown", language_code(now));
    if (owned_context) owned_context->show_text_message(builtin_text(Text::texts_missing, now));
}

// The codes read by reopen_settings_page: 0 for nothing, 1 for the options page, 2 for the options
// page over the open menu, 3 for the rule page.
std::uint8_t GameApp::settings_page_to_reopen() const {
    if (screen_kind != 1 || !window_manager) return 0;
    if (window_host.window && window_host.window->name == "rules") return 3;
    const std::vector<std::string_view> names = window_manager->open_names();
    // Only the last name counts: options with another window after it gives 0.
    if (names.empty() || names.back() != "options") return 0;
    return title_flow.menu_open && title_flow.covered ? 2 : 1;
}

void GameApp::reopen_settings_page() {
    const std::uint8_t page = reopen_page;
    // Cleared before the checks, so a request that can't be met now is dropped and not tried again
    // later.
    reopen_page = 0;
    if (page == 0) return;
    if (!screen_desktop || screen_kind != 1 || !session || modal_open()) {
        VLM_LOG("app", debug, "canvas changed: the settings page stays closed (another window took the screen)");
        return;
    }
    VLM_LOG("app", info, "canvas changed: {} opened again for {}x{}", page == 3 ? "rule page" : "Optionen",
            canvas().width, canvas().height);
    if (page == 3) {
        // The page itself stays: the window is only fitted to the new canvas, with the list where
        // the player scrolled it and an amount being typed still in its field.
        if (rule_page && rule_window)
            open_window(rules_window());
        else
            open_rules(rules_mode);
        return;
    }
    // The menu comes first, so that the options page opens over it as before.
    if (page == 2) title_flow.open_menu(*screen_desktop);
    if (const WindowEntry* entry =
            find_window_entry_by_event(static_cast<std::uint8_t>(WindowKind::menu_item), ui::menu_row::options))
        open_registered(*entry);
}

// The common path after a change to settings_copy: first everything running is brought into line,
// then the file is written. Callers must have finished their changes to the copy.
void GameApp::settings_changed() {
    apply_key_overrides();
    if (session) session->set_day_night(settings_copy.day_night);
    apply_quick_menu();
    apply_scroll_options();
    if (sound_board) sound_board->set_volumes(settings_copy.music_volume, settings_copy.effects_volume);
    apply_accessibility();
    if (sound_board) sound_board->set_music_source(settings_copy.music_source, classic());
    set_remake_rows();
    map_dirty = map_dirty || (screen_kind == 1 && session);
    // The clock's hour figures and the picture label follow the settings; the map redraw draws
    // neither, and the page may still cover them.
    panel_texts_stale = true;
    sync_texts();
    announce_missing_texts();
    // Such a run still uses the new settings, but leaves the file alone.
    if (!run_options.persist) return;
    // The adjustments below are meant for the file only, so they work on a copy and the running
    // program keeps its values.
    Settings stored = settings_copy;
    if (display_confirm_pending) {
        stored.fullscreen = previous_display.fullscreen;
        stored.display_format = previous_display.format;
        stored.resolution = previous_display.resolution;
    }
    const std::filesystem::path file = run_options.dirs.root / settings_file_name;
    if (classic()) {
        // A Classic run switches the modern aids, rules and mods off for itself only: the file keeps
        // what the player chose for the other runs, and where no file holds a choice yet, the
        // defaults that reading it gives.
        bool found = false;
        restore_classic_fields(stored, load_settings(file, found));
    }
    // A setting still at the command line's value for this run was not changed by the player.
    for (const auto& [value, run] :
         {std::pair{&stored.zoom, &run_options.run_zoom}, std::pair{&stored.speed, &run_options.run_speed}})
        if (*run && *value == (*run)->run) *value = (*run)->stored;
    // Example: the file says window and the command line asked for fullscreen. While the run is
    // still fullscreen, window is written back; once the player has switched to window, the values
    // differ and the player's choice is stored as it is.
    if (const auto& run = run_options.run_fullscreen; run && stored.fullscreen == (run->run != 0))
        stored.fullscreen = run->stored != 0;
    std::string error;
    // A failed save is only logged. The settings stay in force for this run, and the next change
    // tries to write them again.
    if (!save_settings(file, stored, &error))
        VLM_LOG("app", warn, "settings not saved: {}", log::printable(error, 1024));
}

} // namespace vlm::app
