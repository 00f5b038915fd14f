// The program's modal windows: opening them, what runs once they close, and the voice hooks of
// the windows that speak.
#include <string>
#include <utility>

#include <vlm/app/app_window_context.hpp>
#include <vlm/app/audio/sound_board.hpp>
#include <vlm/app/game_app.hpp>
#include <vlm/app/loaded_data.hpp>
#include <vlm/app/original_texts.hpp>
#include <vlm/app/session.hpp>
#include <vlm/app/window_manager.hpp>
#include <vlm/core/log.hpp>
#include <vlm/sim/simulation.hpp>
#include <vlm/ui/clock_names.hpp>
#include <vlm/ui/desktop.hpp>
#include <vlm/ui/map_frame.hpp>

namespace vlm::app {

void GameApp::open_window(ModalWindow window) {
    if (!screen_desktop) return;
    held_tool_click = 0;
    // The window's own closing step first, then the application's; the host runs it after the
    // window has gone, so the next window may open from it.
    window.on_close = [this, own = std::move(window.on_close)] {
        if (own) own();
        after_window();
    };
    window_host.panel_stage = views[0].stage;
    window_host.open(*screen_desktop, std::move(window));
}

void GameApp::after_window() {
    // One request a closed window: the later ones wait for the next window to close.
    if (mods_page) close_mods();
    if (const std::int32_t entry = std::exchange(extras_pending, 0); entry != 0) {
        run_mod_extras(entry);
        return;
    }
    if (std::exchange(bundle_pending, false) && screen_desktop) {
        open_support_bundle();
        return;
    }
    if (std::exchange(mods_pending, false) && screen_desktop) {
        open_mods();
        return;
    }
    if (const std::uint8_t mode = std::exchange(rules_pending, 0); mode != 0 && screen_desktop) {
        open_rules(mode);
        return;
    }
    if (reopen_menu && screen_desktop) {
        reopen_menu = false;
        title_flow.open_menu(*screen_desktop);
    }
}

void GameApp::refresh_host_window(const ModalWindow& window) {
    if (!window_host.window) return;
    ModalWindow& shown = *window_host.window;
    ModalWindow next = window;
    // The place, the saved pixels below and the closing step stay the shown window's.
    next.at = shown.at;
    next.size = shown.size;
    next.background_id = shown.background_id;
    next.on_close = std::move(shown.on_close);
    shown = std::move(next);
}

bool GameApp::title_flow_active() const {
    return title_flow.state != ui::FlowState::closed &&
           !(title_flow.state == ui::FlowState::menu && title_flow.covered);
}

bool GameApp::modal_open() const {
    // The System menu holds the screen also while a window it opened covers it: in the frame that
    // window closes the menu is still covered, and the map must not be drawn over it then.
    return modern_page_open() || title_flow.state != ui::FlowState::closed || window_host.window.has_value() ||
           (window_manager && window_manager->has_modal()) || !messages.pending.empty() ||
           messages.show.state != ui::PictureShow::State::closed || !mod_dialogs.empty();
}

void GameApp::modal_window_step() {
    // A message a window queued is read before the window takes more of the frame's input.
    for (int pass = 0;
         pass < polls_per_frame && window_manager->has_modal() && messages.pending.empty() && !title_flow_active();
         ++pass)
        window_manager->update(*owned_context);
    const bool modal = window_manager->has_modal();
    if (!modal && rules_pending != 0) {
        after_window();
        return;
    }
    if (!modal && map_dirty && !modal_open()) redraw_map();
    // The INFORMATION menu's tool opens once its window has gone; a window still open drops it.
    const int tool = std::exchange(pending_info_tool, -1);
    if (tool >= 0 && !modal) open_info_tool(tool);
}

void GameApp::wrap_voice_hooks() {
    voice_hooks = {};
    if (!sound_board) return;
    const ui::VoiceHooks board = sound_board->voice_hooks();
    voice_hooks.play = [this, play = board.play](const std::string& name) {
        if (settings_copy.effects_volume > 0) voice_idle = false;
        if (play) play(name);
    };
    voice_hooks.playing = board.playing;
    voice_hooks.stop = [this, stop = board.stop] {
        if (stop) stop();
        voice_idle = true;
    };
}

ui::ClockTime GameApp::clock_time() const {
    ui::ClockTime time;
    if (!session) return time;
    const sim::GameState& s = session->simulation().state;
    time.weekday = s.weekday % 7;
    time.day = s.day;
    time.month = s.month;
    time.year = s.year;
    time.hour = s.hour;
    return time;
}

const ui::ClockNames* GameApp::clock_names() const {
    if (const OriginalTexts* texts = other_texts(); texts && texts->clock_names) return &*texts->clock_names;
    return resources.data ? &resources.data->clock_names : nullptr;
}

void GameApp::draw_clock(bool full) {
    const ui::ClockNames* names = clock_names();
    if (!screen_desktop || !names || !session) return;
    const formats::BitmapFont* font = screen_desktop->resources.fonts.small16;
    if (!font) return;
    ui::CursorGuard hide(*screen_desktop);
    const ui::ClockTime time = clock_time();
    try {
        ui::draw_clock(screen_desktop->canvas, *font, *names, time, settings_copy.hour12, full, 0,
                       extension().day_shift);
    } catch (const std::out_of_range& e) {
        VLM_LOG("app", warn, "clock not drawn for {:03}-{:02}-{:02}: {}", time.year, time.month, time.day,
                log::printable(e.what(), 4096));
    }
    last_clock_hour = time.hour;
}

ui::MapFrameOptions GameApp::map_frame_options() const {
    ui::MapFrameOptions options;
    options.satellite_stage = views[0].stage;
    options.quick_menu = settings_copy.quick_menu;
    options.extra_button = !classic();
    // The left column's lower picture shows which of the words 130 and 131 came last.
    options.lower_4 = left_panel_switch;
    return options;
}

void GameApp::draw_full_map_screen() {
    hide_level_peek();
    map_screen_covered = false;
    if (!screen_desktop || screen_kind != 1 || !session) return;
    relayout_pending = false;
    relayout();
    // A third view that no longer fits has closed: the main panel may be another now.
    if (std::exchange(relayout_pending, false)) relayout();
    rebuild_event_areas();
    ui::MapFrameOptions options = map_frame_options();
    options.clock = clock_time();
    options.clock_mode = settings_copy.hour12 ? 12 : 0;
    quick_menu_shown = settings_copy.quick_menu;
    const ui::ClockNames none;
    const ui::ClockNames* names = clock_names();
    // The frame's pictures first, the map views after the left column, the panels (each with its
    // overlay marks) after the satellite column, so that each lies where the original put it.
    const auto views_hook = [this](ui::Canvas&) {
        draw_map_views(framebuffer);
        repaint_overlay_legend({0, 0, canvas().width, canvas().height});
        // A paused or ended replay asks for no redraw: its status box comes with the views.
        if (replay_player) draw_replay_hud(main_view());
    };
    // The quick note lies over everything of the map screen, also over the second view's panel
    // that the dual view puts under it, as a redraw of the map views leaves it.
    const auto panels_hook = [this](ui::Canvas&) {
        for (int view = 0; view < 3; ++view)
            if (view_shown(view)) draw_panel(view, true, true);
        draw_quick_note({0, 0, canvas().width, canvas().height});
    };
    // Nothing of the page that covered the screen may show where a picture is missing.
    {
        ui::CursorGuard hide(*screen_desktop);
        framebuffer.clear(0);
    }
    try {
        ui::draw_map_frame(*screen_desktop, extension(), options, names ? *names : none, views_hook, panels_hook);
        last_clock_hour = options.clock.hour;
        panel_texts_stale = false;
    } catch (const std::out_of_range& e) {
        VLM_LOG("app", warn, "map frame: the clock is not drawn: {}", log::printable(e.what(), 4096));
    }
    if (!window_manager->is_open("vehicle_panel"))
        open_vehicle_panel();
    else if (owned_context)
        window_manager->notify_layout(*owned_context);
    // A page open over the map screen (one a message or its picture covered for a while) lies over
    // it again, and the screen just drawn is what it leaves when it closes.
    window_host.cover_again(*screen_desktop);
    last_session_count = session->simulation().tick_count;
    map_dirty = false;
    map_redraw = false;
}

} // namespace vlm::app
