/*
 * Turns platform events into game input: pointer events become canvas points for the desktop's
 * input router and the map drag, keys become shortcuts and map scrolling, and window events reset
 * whatever was held. `translate_platform_event` visits the event and hands keys to
 * `translate_key`; both report quit and the diagnostics switch through one `EventResult`, while
 * the other effects go straight to the app. The per-side modifier flags live here, and the app
 * sees only their combined state, so both must change together. The GUI flags decide which
 * presses, wheel turns and shortcuts are kept from the game.
 */
#include <vlm/app/platform_input.hpp>

#include <algorithm>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include <vlm/app/game_app.hpp>
#include <vlm/app/keymap.hpp>
#include <vlm/app/window_manager.hpp>
#include <vlm/render/camera.hpp>
#include <vlm/ui/desktop.hpp>
#include <vlm/viewer/game_ui_assets.hpp>

namespace vlm::app {

namespace {

constexpr std::uint8_t left_button = 1;
constexpr std::uint8_t middle_button = 2;
constexpr std::uint8_t right_button = 3;

// Read only by the repeat filter in `translate_key`; an action missing here fires again for each
// repeat of a held key.
constexpr KeyAction once_a_press[] = {KeyAction::fullscreen,   KeyAction::diagnostics,  KeyAction::quick_save,
                                      KeyAction::quick_load,   KeyAction::help,         KeyAction::message_log,
                                      KeyAction::info_menu,    KeyAction::vehicle_list, KeyAction::station_list,
                                      KeyAction::history_graph};

/// Whether the topmost game window takes typed text.
bool typing(const GameApp& app) {
    if (!app.window_manager) return false;
    // The emptiness test has to come first, since `back()` on an empty vector is undefined.
    const std::vector<std::string_view> open = app.window_manager->open_names();
    return !open.empty() && open.back() == "text_input";
}

/// The held-scrolling direction of a named key (as the map scroller counts them), -1 for none.
int held_direction(ui::KeyKind kind) {
    // The codes 0 to 3 follow the same order as the `arrows` table in `translate_key`, and all
    // eight are passed on as `hold_scroll` directions.
    switch (kind) {
    case ui::KeyKind::up:
        return 0;
    case ui::KeyKind::down:
        return 1;
    case ui::KeyKind::left:
        return 2;
    case ui::KeyKind::right:
        return 3;
    case ui::KeyKind::home:
        return 4;
    case ui::KeyKind::page_up:
        return 5;
    case ui::KeyKind::end:
        return 6;
    case ui::KeyKind::page_down:
        return 7;
    default:
        return -1;
    }
}

} // namespace

void forward_wheel(GameApp& app, const PointerGeometry& geometry, float dx, float dy, float x, float y, bool shift) {
    app.wheel(dx, dy, shift, geometry.canvas_point(x, y));
}

// Sends a release for each direction, held or not, so callers need not know which ones are active.
void PlatformInput::release_held_scrolling() {
    for (int direction = 0; direction < render::direction_count; ++direction)
        app_->hold_scroll(direction, false);
}

EventResult PlatformInput::translate_platform_event(const platform::Event& event, const PointerGeometry& geometry,
                                                    std::uint16_t gui_flags) {
    EventResult result;
    const bool gui_mouse = (gui_flags & gui_wants::mouse) != 0;
    // Null while there is no screen desktop, so each use below tests it first.
    ui::InputRouter* router = app_->screen_desktop ? &app_->screen_desktop->input : nullptr;
    std::visit(
        [&](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, platform::QuitEvent>) {
                result.quit = true;
            } else if constexpr (std::is_same_v<E, platform::KeyEvent>) {
                translate_key(e, gui_flags, result);
            } else if constexpr (std::is_same_v<E, platform::MouseMotionEvent>) {
                pointer_inside = true;
                // This point skips the clamp, the zoom and the HD area that `canvas_point`
                // applies, so it can differ from `at` below.
                last_pointer = geometry.presentation.to_canvas(window_pixel(e.x, e.y));
                has_pointer = true;
                const render::Point at = geometry.canvas_point(e.x, e.y);
                // Motion passes even while the GUI wants the mouse, so a drag that has begun keeps
                // following the pointer.
                if (router) router->move_to(at);
                app_->drag_move(at);
            } else if constexpr (std::is_same_v<E, platform::MouseButtonEvent>) {
                // A release always passes, so that a press made before the GUI took the mouse ends.
                if (e.down && gui_mouse) return;
                const render::Point at = geometry.canvas_point(e.x, e.y);
                if (e.button == middle_button) {
                    if (e.down)
                        app_->drag_begin(at);
                    else
                        app_->drag_end();
                } else if ((e.button == left_button || e.button == right_button) && router) {
                    // The router is moved before the button changes, so the click counts at the
                    // event's own position even if no motion event came first.
                    router->move_to(at);
                    router->set_button(e.button == right_button, e.down);
                }
            } else if constexpr (std::is_same_v<E, platform::MouseWheelEvent>) {
                if (!gui_mouse) forward_wheel(*app_, geometry, e.dx, e.dy, e.x, e.y, app_->shift_held);
            } else if constexpr (std::is_same_v<E, platform::WindowEvent>) {
                switch (e.kind) {
                case platform::WindowEventKind::focus_gained:
                    focused = true;
                    break;
                case platform::WindowEventKind::focus_lost:
                    // A key released outside the window never stays held.
                    focused = false;
                    // The per-side flags must go down with the app's combined ones. If `left_ctrl`
                    // stayed set, the next press and release of the right key would leave
                    // `ctrl_held` true.
                    left_shift = right_shift = left_ctrl = right_ctrl = left_alt = right_alt = false;
                    app_->shift_held = false;
                    app_->ctrl_held = false;
                    app_->set_alt_held(false);
                    pointer_inside = false;
                    release_held_scrolling();
                    break;
                case platform::WindowEventKind::mouse_left:
                    pointer_inside = false;
                    release_held_scrolling();
                    break;
                case platform::WindowEventKind::mouse_entered:
                    pointer_inside = true;
                    break;
                default:
                    break;
                }
            }
        },
        event);
    return result;
}

// Modifiers are handled first, then map scrolling, then presses that act once. Releases get
// through the scrolling part, because that is where a held direction ends.
void PlatformInput::translate_key(const platform::KeyEvent& key, std::uint16_t gui_flags, EventResult& result) {
    switch (key.scancode) {
    case scancode::left_ctrl:
    case scancode::right_ctrl:
        (key.scancode == scancode::left_ctrl ? left_ctrl : right_ctrl) = key.down;
        // With both keys down, letting go of the left one keeps `ctrl_held` true until the right
        // one is up as well.
        app_->ctrl_held = left_ctrl || right_ctrl;
        break;
    case scancode::left_alt:
    case scancode::right_alt:
        (key.scancode == scancode::left_alt ? left_alt : right_alt) = key.down;
        app_->set_alt_held(left_alt || right_alt);
        break;
    case scancode::left_shift:
        left_shift = key.down;
        app_->shift_held = left_shift || right_shift;
        return;
    case scancode::right_shift:
        right_shift = key.down;
        app_->shift_held = left_shift || right_shift;
        // Held scrolling needs the right shift: letting it go stops it at once.
        if (!key.down) release_held_scrolling();
        return;
    default:
        break;
    }
    // Built after the switch above, so that the shift flags passed here are current.
    const ui::KeyInput input = viewer::to_key_input(key, left_shift, right_shift);

    constexpr KeyAction arrows[] = {KeyAction::map_arrow_up, KeyAction::map_arrow_down, KeyAction::map_arrow_left,
                                    KeyAction::map_arrow_right};
    bool used = false;
    for (int direction = 0; direction < 4; ++direction)
        if (key_matches(arrows[direction], input) && app_->arrow_scroll(direction, key.down, key.repeat)) used = true;
    if (used) return;

    // A press starts held scrolling only with the right shift down: page up sends direction 5 with
    // true, and without the shift it sends 5 with false. The key then still goes on to the
    // shortcuts below.
    if (const int direction = held_direction(input.kind); direction >= 0 && !key.repeat)
        app_->hold_scroll(direction, key.down && right_shift);

    if (!key.down) return;
    // A held key repeats: the switches, the quick save and load and the keys that open or close a window act
    // once a press (a repeat would close the window it just opened). Typed letters still repeat.
    if (key.repeat && std::ranges::any_of(once_a_press, [&](KeyAction a) { return key_matches(a, input); }) &&
        !(input.kind == ui::KeyKind::character && typing(*app_)))
        return;
    // A key the key bindings wait for is the new key, whatever it does elsewhere.
    const bool binding = app_->keybind_window.capture.has_value();
    // While a key binding is being captured, this key and the diagnostics key fall through to
    // `key_shortcut` instead of acting here.
    if (!binding && key_matches(KeyAction::fullscreen, input)) {
        app_->toggle_fullscreen();
        return;
    }
    if (!binding && key_matches(KeyAction::diagnostics, input)) {
        result.toggle_diagnostics = true;
        return;
    }
    // The GUI's claim on the keyboard stops only the shortcuts; modifiers, scrolling, fullscreen
    // and diagnostics have been dealt with by now.
    if ((gui_flags & gui_wants::keyboard) == 0) app_->key_shortcut(input);
}

} // namespace vlm::app
