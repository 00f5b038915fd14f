// The player's input as the game application routes it: the chain of an event word, the words
// pressed on request, the Modern key shortcuts, the wheel, dragging the map and the arrow keys.
#include <algorithm>
#include <cmath>
#include <string_view>
#include <utility>

#include <vlm/app/app_window_context.hpp>
#include <vlm/app/event_areas.hpp>
#include <vlm/app/game_app.hpp>
#include <vlm/app/keymap.hpp>
#include <vlm/app/panel_events.hpp>
#include <vlm/app/rule_window.hpp>
#include <vlm/app/session.hpp>
#include <vlm/app/window_manager.hpp>
#include <vlm/app/window_registry.hpp>
#include <vlm/core/log.hpp>
#include <vlm/sim/currency.hpp>
#include <vlm/sim/simulation.hpp>
#include <vlm/ui/desktop.hpp>

namespace vlm::app {

namespace {

constexpr std::uint16_t first_tool_cell = 256;
constexpr std::uint16_t last_tool_cell = 283;
constexpr std::uint16_t trains_menu = 128;
constexpr std::uint16_t panel_off = 130;
constexpr std::uint16_t panel_on = 131;
constexpr std::uint16_t system_menu = 136;
constexpr std::uint16_t first_page_button = 137;
constexpr std::uint16_t last_page_button = 140;
constexpr std::uint16_t speed_row = 165;
constexpr std::uint16_t learning_speaker = 35;
constexpr std::int32_t deepest_level = 15;

/// What a tool on top reads for a key: Shift with a character that a key of the map tools or the
/// Super Project takes with Shift (a key given another letter answers with Shift held, as the
/// default R does) becomes the character's upper case, the word the router makes of Shift with R
/// alone; every other key stays as it is.
ui::KeyInput tool_key(const ui::KeyInput& key) {
    if (key.kind != ui::KeyKind::character || !(key.shift || key.right_shift) || key.ctrl || key.alt ||
        key.character == 'r')
        return key;
    const auto takes = [&](const KeyBinding& row) {
        return (row.scope == KeyScope::tools || row.scope == KeyScope::super_project) && key_matches(row.action, key);
    };
    const auto rows = key_bindings();
    if (std::none_of(rows.begin(), rows.end(), takes)) return key;
    ui::KeyInput word;
    word.kind = ui::KeyKind::character;
    word.character = key.character >= 'a' && key.character <= 'z' ? static_cast<std::uint8_t>(key.character - 'a' + 'A')
                                                                  : key.character;
    return word;
}

/// A wheel amount a script or a device may send, as at most `GameApp::max_wheel_steps` an axis;
/// what is no number counts as no turn.
float limited(float amount) {
    if (std::isnan(amount)) return 0;
    return std::clamp(amount, -GameApp::max_wheel_steps, GameApp::max_wheel_steps);
}

bool inside(const render::Rect& r, render::Point p) {
    return p.x >= r.x && p.y >= r.y && std::int64_t{p.x} < std::int64_t{r.x} + r.width &&
           std::int64_t{p.y} < std::int64_t{r.y} + r.height;
}

ui::ScaleFraction scale_of(ui::MapZoom zoom) {
    return zoom.mode == 2 ? ui::ScaleFraction{1, 2} : ui::ScaleFraction{std::clamp(zoom.level, 1, 3), 1};
}

} // namespace

void GameApp::set_alt_held(bool held) {
    alt_held = held;
    if (!held) hide_level_peek();
}

HitListRefs GameApp::hit_list() const {
    HitListRefs lists;
    if (window_manager) window_manager->hit_lists(lists);
    // The first opened window is the lowest; the topmost must be hit first.
    std::reverse(lists.begin(), lists.end());
    for (const auto& group : event_areas)
        lists.push_back(&group);
    return lists;
}

// The chain of a polled word.

std::uint16_t GameApp::release_tool_click(const ui::PollResult& poll) {
    if (poll.event >= first_tool_cell && poll.event <= last_tool_cell) {
        held_tool_click = poll.event;
        return 0;
    }
    const bool button_down = screen_desktop && screen_desktop->input.left_down;
    if (held_tool_click == 0 || button_down) return poll.event;
    const std::uint16_t held = held_tool_click;
    held_tool_click = 0;
    if (poll.hit.found && poll.hit.id == held) {
        VLM_LOG("app", trace, "tool cell {:#x} released", held);
        return held;
    }
    VLM_LOG("app", debug, "tool cell {:#x}: released off the cell, nothing opened", held);
    return poll.event;
}

bool GameApp::learning_refuses(std::uint16_t word) {
    if (!session || word == 0) return false;
    const std::uint16_t line = sim::learning_refusal(session->simulation().rules.params.economy_currency,
                                                     static_cast<int>(session->scenario()), word);
    if (line == 0) return false;
    VLM_LOG("app", debug, "learning mode: event {:#x} refused with line {:#x}", word, line);
    if (owned_context) owned_context->show_message(learning_speaker, line);
    return true;
}

void GameApp::route_word(std::uint16_t word) {
    if (word == 0) return;
    if (!settings_copy.quick_menu) {
        if (word == panel_on) left_panel_switch = true;
        if (word == panel_off) left_panel_switch = false;
    }
    if (learning_refuses(word)) return;
    if (window_context() && window_manager->route_event(*window_context(), word)) return;
    dispatch(word);
}

void GameApp::dispatch(std::uint16_t word) {
    if (panel_event(word)) return;
    if (word == panel_code::overlay_cycle) {
        // Also outside Modern, so that a pressed code is refused with a reason.
        cycle_overlay(overlay_view_at_pointer());
        return;
    }
    if (word == ui::event::cancel) {
        if (settings_copy.modern.right_click_closes_menu) close_last_submenu();
        return;
    }
    if (word == system_menu) {
        if (screen_desktop) title_flow.open_menu(*screen_desktop);
        return;
    }
    if (word == map_area_code) {
        const render::Point at = screen_desktop ? screen_desktop->input.pointer : render::Point{};
        VLM_LOG("app", trace, "map click at {},{}", at.x, at.y);
        if (const WindowEntry* entry =
                find_window_entry_by_event(static_cast<std::uint8_t>(WindowKind::map_click), word))
            open_registered(*entry);
        return;
    }
    if (settings_copy.quick_menu && word >= trains_menu && word <= panel_on) {
        VLM_LOG("app", trace, "left panel event {:#x} ignored (Symbolleiste on)", word);
        return;
    }
    if (word >= first_page_button && word <= last_page_button && owned_context)
        owned_context->play_clip("TURNPAGE.VOC");
    for (const WindowKind kind : {WindowKind::panel_button, WindowKind::submenu, WindowKind::tool})
        if (const WindowEntry* entry = find_window_entry_by_event(static_cast<std::uint8_t>(kind), word)) {
            open_registered(*entry);
            return;
        }
    VLM_LOG("app", trace, "map screen event {:#x} ignored", word);
}

void GameApp::press(std::uint16_t word) {
    if (!screen_desktop) {
        VLM_LOG("app", warn, "press {:#x} not done: no screen yet (the game data is missing or no canvas was set)",
                word);
        return;
    }
    VLM_LOG("app", info, "press {:#x}", word);
    const bool map_screen = screen_kind == 1 && session;
    // What the word opens goes over a whole map screen, not over the page that covered it.
    if (map_screen && map_screen_covered) draw_full_map_screen();
    if (word >= 160 && word <= 162) {
        if (map_screen && !title_flow.menu_open && !modal_open()) title_flow.open_menu(*screen_desktop);
        title_flow.open_list(*screen_desktop, word);
    } else if ((word >= 163 && word <= 166) || (word >= 168 && word <= 176)) {
        on_menu_item(word);
    } else if (word == 498) {
        open_rules(3);
        // The page opens on its first rule, with that rule's description in the legend.
        if (rule_window && rule_window->selectable(1)) {
            rule_window->selected = 1;
            rule_window->refresh();
        }
        if (window_host.window) window_host.redraw(*screen_desktop);
    } else if (word == 499) {
        open_help();
    } else if (word == 500) {
        open_keybindings();
    } else if (word == 501) {
        open_message_log();
    } else if (word >= 503 && word <= 505) {
        open_insight(static_cast<InsightKind>(word - 503));
    } else if (word == 506) {
        show_replay_list();
    } else if (map_screen && !modal_open()) {
        route_word(word);
    } else {
        VLM_LOG("app", debug, "press {:#x} ignored: {}", word,
                map_screen ? "a window holds the game" : "no map screen");
    }
}

void GameApp::poll_map_input() {
    if (!screen_desktop || fast_forward) return;
    for (int i = 0; i < polls_per_frame && !modal_open(); ++i) {
        // A right click on a picture button changes what it writes; the click is its alone.
        if (picture_button_right_click()) {
            cycle_picture_mode();
            continue;
        }
        // Taken again for every poll: a word may have opened or closed windows, or laid the
        // screen out anew, and their hit lists with them.
        rebuild_event_areas();
        const HitListRefs lists = hit_list();
        ui::PollArgs args;
        args.hit_lists = lists;
        // An area without the hold bit acts once a press, on the poll that counts the press (also
        // when the button came up again before this frame), and not again while it stays down.
        args.press_mode = true;
        const ui::PollResult polled = screen_desktop->poll(args);
        if (polled.scrolled && polled.scroll_code != 0) {
            if (scroller.scroll_code(main_camera, polled.scroll_code, main_bounds())) main_view_moved();
        }
        const std::uint16_t word = release_tool_click(polled);
        if (word == 0) {
            if (polled.event == 0 && !polled.scrolled && screen_desktop->input.keys.empty()) break;
            continue;
        }
        route_word(word);
        // A word may have rebuilt the screen or ended the game; from a word that started fast
        // forward on, fast forward takes the input.
        if (!screen_desktop || screen_kind != 1 || !session || fast_forward) return;
    }
}

// Key shortcuts.

bool GameApp::key_shortcut(const ui::KeyInput& key) {
    const bool modal = modal_open();
    const bool map_screen = screen_kind == 1 && session != nullptr;
    // The replay view's keys come first; what it does not take goes on to the other shortcuts.
    if (replay_player && map_screen && !modal && !video_player && replay_key(key)) return true;
    if (!classic_ && !modal && !video_player) {
        if (key_matches(KeyAction::quick_save, key) && quick_save()) return true;
        if (key_matches(KeyAction::quick_load, key) && quick_load()) return true;
    }
    const std::vector<std::string_view> open =
        window_manager ? window_manager->open_names() : std::vector<std::string_view>{};
    const std::string_view top = open.empty() ? std::string_view{} : open.back();
    const bool typing =
        window_manager && !window_manager->stack().empty() && window_manager->stack().back().window->edits_text();
    const bool named_key = key.kind != ui::KeyKind::character;
    // An open page takes its own keys (its key closes it) from the input router.
    if ((!typing || named_key) && !classic_ && !help_window.shown) {
        if (!keybind_window.is_open && !log_window.is_open && key_matches(KeyAction::help, key) && open_help())
            return true;
        if (!modern_page_open() && key_matches(KeyAction::message_log, key) && open_message_log()) return true;
    }
    if (!typing) {
        if (overlay_allowed(*this) && !modal && key_matches(KeyAction::map_overlay, key)) {
            cycle_overlay(overlay_view_at_pointer());
            return true;
        }
        // A page or a video over the map takes the key: the menu behind it stays.
        if (map_screen && !classic_ && !video_player && !modern_page_open() && key_matches(KeyAction::info_menu, key)) {
            if (top == "info") {
                if (owned_context && window_manager->close_one(*owned_context, "info")) return true;
            } else if (!modal && open_info_menu()) {
                return true;
            }
        }
        if (map_screen && !modal && !classic_) {
            constexpr std::pair<KeyAction, InsightKind> insights[] = {{KeyAction::vehicle_list, InsightKind::vehicles},
                                                                      {KeyAction::station_list, InsightKind::stations},
                                                                      {KeyAction::history_graph, InsightKind::history}};
            for (const auto& [action, kind] : insights)
                if (key_matches(action, key) && open_insight(kind)) return true;
        }
    }
    // A tool holds the game as the topmost modal window and reads the keys' words itself.
    const GameWindow* modal_window = window_manager ? window_manager->top_modal() : nullptr;
    const bool tool_on_top =
        modal_window != nullptr && std::ranges::any_of(window_manager->stack(), [&](const OpenWindow& w) {
            return w.window.get() == modal_window && w.entry != nullptr && w.entry->kind == WindowKind::tool;
        });
    (screen_desktop ? screen_desktop->input : spare_input).push_key(tool_on_top ? tool_key(key) : key);
    return true;
}

// The wheel.

void GameApp::wheel(float dx, float dy, bool shift, render::Point point) {
    if (!screen_desktop) return;
    dx = limited(dx);
    dy = limited(dy);
    ui::Desktop& d = *screen_desktop;
    const bool map_screen = screen_kind == 1 && session != nullptr;
    const bool flow_idle = title_flow.state == ui::FlowState::closed;
    const bool game_modal = window_manager && window_manager->has_modal();
    const bool host_open = window_host.window.has_value();
    if (modern_page_open()) {
        wheel_modern_page(ui::wheel_steps(wheel_rest, dy));
        return;
    }
    if (title_flow.state == ui::FlowState::list && !host_open) {
        title_flow.scroll_list(d, -ui::wheel_steps(wheel_rest, dy));
        return;
    }
    if (alt_held && !classic_ && map_screen && !host_open && flow_idle && over_map_view(point) &&
        level_wheel(dy, point))
        return;
    if (shift && !classic_ && map_screen && !host_open && game_modal && wheel_build_height(dy)) return;
    if (host_open) {
        window_host.wheel(d, ui::wheel_steps(wheel_rest, dy), point);
        return;
    }
    if (game_modal) {
        window_manager->wheel(*owned_context, ui::wheel_steps(wheel_rest, dy), point);
        return;
    }
    if (!flow_idle) {
        const int steps = ui::wheel_steps(wheel_rest, dy);
        if (classic_ || title_flow.item_at(point) != speed_row || steps == 0) return;
        // In 64 bits: a speed and twice any step count are far from each other's limits there.
        const std::int64_t next = std::int64_t{settings_copy.speed} + 2 * std::int64_t{steps};
        set_speed(static_cast<int>(std::clamp<std::int64_t>(next, 0, fast_speed)));
        settings_changed();
        return;
    }
    if (!map_screen || modal_open() || !over_map_view(point)) return;
    if (dual_view && !classic_) {
        wheel_view(view_at(point).value_or(0), dx, dy, shift, point);
        map_dirty = true;
        return;
    }
    if (wheel_scrolls || classic_) {
        if (scroller.wheel_scroll(main_camera, dx, dy, shift, main_bounds())) main_view_moved();
        return;
    }
    const int steps = ui::wheel_steps(wheel_rest, dy);
    const int most = std::clamp(settings_copy.modern.magnify, 1, 3);
    const ui::MapZoom next = ui::zoom_by_steps(main_zoom, steps, most);
    if (next == main_zoom) return;
    const render::Rect view = main_view();
    set_zoom_level(next, {point.x - view.x, point.y - view.y});
}

bool GameApp::wheel_build_height(float dy) {
    if (!owned_context || !window_manager || !window_manager->step_build_height(*owned_context, 0)) return false;
    const int steps = ui::wheel_steps(wheel_rest, limited(dy));
    for (int i = 0; i < std::abs(steps); ++i) {
        const std::optional<int> height = window_manager->step_build_height(*owned_context, steps > 0 ? 1 : -1);
        if (!height) break;
        VLM_LOG("app", debug, "Shift + wheel: build height {}", *height);
    }
    return true;
}

bool GameApp::level_wheel(float dy, render::Point point) {
    const int view = dual_view && !classic_ ? view_at(point).value_or(1) : 0;
    if (level_peek && level_peek_view != view) hide_level_peek();
    const int steps = ui::wheel_steps(level_wheel_rest, limited(dy));
    const bool game_modal = window_manager && window_manager->has_modal();
    const bool map_screen = screen_kind == 1 && session != nullptr;
    bool acted = false;
    std::int32_t level = views[static_cast<std::size_t>(view)].level;
    for (int i = 0; i < std::abs(steps); ++i) {
        const int delta = steps > 0 ? 1 : -1;
        if (game_modal) {
            const std::optional<int> next = window_manager->step_view_level(*owned_context, delta);
            if (!next) return false;
            level = *next;
        } else {
            if (!map_screen) return false;
            const MapViewRecord& record = views[static_cast<std::size_t>(view)];
            level = std::clamp(record.level + delta, 0, deepest_level);
            set_view_settings(view, {record.zoom, record.rotated, level});
        }
        acted = true;
    }
    const bool level_window = window_manager && window_manager->is_open("view_level");
    if (!acted && game_modal && !level_window) return false;
    if (!level_window) show_level_peek(view, level);
    return acted;
}

bool GameApp::over_map_view(render::Point point) const {
    bool in_view = inside(main_view(), point);
    if (!in_view && dual_view)
        for (const render::Rect& r : split_view_rects())
            if (inside(r, point)) in_view = true;
    // The overlay legend box lies over the view: a wheel turn there leaves the map as it is.
    if (!in_view || (legend_view >= 0 && inside(legend_rect, point))) return false;
    const HitListRefs lists = hit_list();
    const ui::Hit hit = ui::find_hit(lists, point, {});
    return !hit.found || hit.id == map_area_code;
}

// Dragging and the arrow keys.

void GameApp::drag_begin(render::Point point) {
    if (screen_kind != 1 || !session || modal_open()) return;
    dragged_view = dual_view && !classic_ ? view_at(point).value_or(0) : 0;
    scroller.drag_begin(point);
}

void GameApp::drag_end() {
    scroller.drag_end();
}

void GameApp::drag_move(render::Point point) {
    if (!scroller.dragging() || screen_kind != 1 || !session || modal_open()) return;
    const int view = dragged_view;
    if (view != 0 && view_shown(view)) {
        if (scroller.drag_move(view_camera(view), point, view_camera_bounds(view))) {
            map_dirty = true;
            draw_view_frame(view);
        }
        return;
    }
    if (scroller.drag_move(main_camera, point, main_bounds())) main_view_moved();
}

bool GameApp::arrow_keys_allowed() const {
    if (classic_ || screen_kind != 1 || !session) return false;
    if (modern_page_open() || window_host.window || (window_manager && window_manager->has_modal())) return false;
    return title_flow.state == ui::FlowState::closed || (title_flow.state == ui::FlowState::menu && title_flow.covered);
}

bool GameApp::arrow_scroll(int direction, bool pressed, bool repeat) {
    const bool allowed = arrow_keys_allowed();
    if (direction < 0 || direction > 3) return allowed;
    const auto d = static_cast<std::uint8_t>(direction);
    if (scroller.settings().smooth) {
        if (!repeat) scroller.set_held(d, pressed && allowed);
        return allowed;
    }
    // The original scroll codes of up, down, left and right.
    constexpr std::uint16_t codes[] = {218, 212, 214, 216};
    if (pressed && allowed && scroller.scroll_code(main_camera, codes[d], main_bounds())) main_view_moved();
    return allowed;
}

void GameApp::hold_scroll(int direction, bool held) {
    if (direction < 0 || direction >= render::direction_count) return;
    // A page over the map takes the keys: a hold under it would scroll the map once it closes,
    // with no new press. A release always goes through, so that nothing stays held.
    if (held && modern_page_open()) return;
    scroller.set_held(static_cast<std::uint8_t>(direction), held);
}

void GameApp::set_zoom_level(ui::MapZoom zoom, render::Point point) {
    VLM_LOG("app", debug, "map zoom {}/{}x -> {}/{}x around ({}, {})", main_zoom.mode, main_zoom.level, zoom.mode,
            zoom.level, point.x, point.y);
    const ui::MapZoom before = main_zoom;
    main_zoom = zoom;
    views[0].zoom = zoom.mode == 2 ? 2 : 1;
    main_camera = ui::zoom_about(main_camera, point, scale_of(before), scale_of(zoom), main_bounds(), smooth_scrolling);
    refresh_zoom();
    main_view_moved();
}

render::MapViewport GameApp::map_viewport() const {
    return view_viewport(0);
}

} // namespace vlm::app
