#pragma once
#include <cstdint>

#include <vlm/app/pointer.hpp>
#include <vlm/platform/window.hpp>
#include <vlm/render/geometry.hpp>

namespace vlm::app {

class GameApp;

/// What one platform event asks of the main loop.
struct EventResult {
    bool quit = false;
    bool toggle_diagnostics = false;
    bool operator==(const EventResult&) const = default;
};

/// Whether the diagnostics GUI wants the input, as one word: the low byte for the mouse, the
/// high byte for the keyboard.
namespace gui_wants {
inline constexpr std::uint16_t mouse = 0x00FF;
inline constexpr std::uint16_t keyboard = 0xFF00;
} // namespace gui_wants

/// The platform's scancodes of the modifier keys (USB HID usage numbers).
namespace scancode {
inline constexpr std::int32_t left_ctrl = 224;
inline constexpr std::int32_t left_shift = 225;
inline constexpr std::int32_t left_alt = 226;
inline constexpr std::int32_t right_ctrl = 228;
inline constexpr std::int32_t right_shift = 229;
inline constexpr std::int32_t right_alt = 230;
} // namespace scancode

/// Turns the platform window's events into the game's input: it keeps the modifier keys and the
/// pointer, moves the input router's pointer and buttons, drags the map and hands keys and the
/// wheel to the application. Main thread only; one per program window.
class PlatformInput {
public:
    explicit PlatformInput(GameApp& app) : app_(&app) {}

    EventResult translate_platform_event(const platform::Event& event, const PointerGeometry& geometry,
                                         std::uint16_t gui_flags);
    void translate_key(const platform::KeyEvent& key, std::uint16_t gui_flags, EventResult& result);

    /// The last pointer position in canvas pixels, without the magnifier or HD layers.
    render::Point last_pointer;
    bool has_pointer = false;
    bool pointer_inside = false;
    bool focused = true;
    bool left_shift = false;
    bool right_shift = false;
    bool left_ctrl = false;
    bool right_ctrl = false;
    bool left_alt = false;
    bool right_alt = false;

private:
    void release_held_scrolling();

    GameApp* app_;
};

/// Hands one wheel event to the application at the canvas point under its window position.
void forward_wheel(GameApp& app, const PointerGeometry& geometry, float dx, float dy, float x, float y, bool shift);

} // namespace vlm::app
