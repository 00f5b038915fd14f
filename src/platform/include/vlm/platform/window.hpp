#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <vlm/render/framebuffer.hpp>
#include <vlm/render/geometry.hpp>
#include <vlm/render/presentation.hpp>

struct SDL_Window;
// As Dear ImGui declares it unless a configuration replaces it; the window's GUI is built without one.
#ifndef ImTextureID
typedef void* ImTextureID;
#endif

namespace vlm::platform {

struct WindowOptions {
    std::string title;      ///< UTF-8
    vlm::render::Size size; ///< in points; a side of 0 or less: as large as the display allows
    bool resizable = false;
    bool fullscreen = false;
    bool vsync = false;
    bool ui = false;               ///< the immediate-mode GUI with its SDL back ends
    vlm::render::Rgba32Image icon; ///< no pixel bytes: no icon
};

/// Bits of `KeyEvent::mods`; left and right keys are not told apart, lock keys not passed on.
namespace key_modifier {
inline constexpr std::uint16_t shift = 1;
inline constexpr std::uint16_t ctrl = 2;
inline constexpr std::uint16_t alt = 4;
inline constexpr std::uint16_t gui = 8;
} // namespace key_modifier

struct QuitEvent {};

struct KeyEvent {
    bool down = false;
    bool repeat = false;
    std::int32_t scancode = 0;
    std::uint32_t key = 0;
    std::uint16_t mods = 0; ///< `key_modifier` bits
};

struct TextInputEvent {
    std::string text; ///< UTF-8
};

/// Positions are in window pixels throughout.
struct MouseMotionEvent {
    float x = 0, y = 0;
    float dx = 0, dy = 0;
};

struct MouseButtonEvent {
    bool down = false;
    std::uint8_t button = 0; ///< 1 left, 2 middle, 3 right, 4 and 5 the extra buttons
    std::uint8_t clicks = 0;
    float x = 0, y = 0;
};

struct MouseWheelEvent {
    float dx = 0, dy = 0; ///< steps, the same sign whether or not the system flips the wheel
    float x = 0, y = 0;
};

enum class WindowEventKind : std::uint8_t {
    resized = 0,
    focus_gained = 1,
    focus_lost = 2,
    minimized = 3,
    restored = 4,
    mouse_entered = 5,
    mouse_left = 6,
};

struct WindowEvent {
    WindowEventKind kind = WindowEventKind::resized;
    std::int32_t width = 0, height = 0; ///< the new size in pixels for `resized`, else 0
};

/// The platform's events; callers switch on the index.
using Event =
    std::variant<QuitEvent, KeyEvent, TextInputEvent, MouseMotionEvent, MouseButtonEvent, MouseWheelEvent, WindowEvent>;

/// The window size for a display's usable area in points: the largest whole multiple of 640 x 480
/// within 90 % of it, at least 640 x 480.
vlm::render::Size automatic_window_size(vlm::render::Size usable);

/// The program's one window: its renderer, the optional GUI, the events, the display questions
/// and the presentation of the finished canvas. Needs a living Platform; main thread only.
class Window {
public:
    /// Throws PlatformError when the window, its renderer or a GUI back end cannot be made.
    explicit Window(const WindowOptions& options);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    /// The next translated event; empty when the queue is drained.
    std::optional<Event> poll_event();

    void begin_ui_frame();
    /// The key-downs (repeats left out, modifiers included) read by `poll_event` before the last
    /// `begin_ui_frame`: what the GUI frame that it started saw pressed.
    const std::vector<KeyEvent>& ui_key_presses() const;
    bool ui_wants_mouse() const;
    bool ui_wants_keyboard() const;
    float ui_scale() const;
    /// A GUI texture of the picture (straight alpha, blended, sampled nearest) for the GUI's draw
    /// lists; null without the GUI or when the renderer cannot make it. The caller frees it with
    /// `free_ui_texture` before the window goes; the window frees what is left when it closes.
    ImTextureID ui_texture(const vlm::render::Rgba32Image& picture);
    /// Frees a texture of `ui_texture`; null or a texture the window did not make is ignored.
    void free_ui_texture(ImTextureID texture);
    /// The textures of `ui_texture` not yet freed.
    std::size_t ui_texture_count() const;
    /// Clamped to 0.5 .. 4; scales from the unscaled style, so scales never add up.
    void set_ui_scale(float scale);

    vlm::render::Size size() const;       ///< points
    vlm::render::Size pixel_size() const; ///< render output pixels
    float pixel_density() const;
    float display_scale() const;
    std::int32_t display_height() const;
    vlm::render::Size usable_display_size() const;
    /// In pixels, distinct, largest first.
    std::vector<vlm::render::Size> fullscreen_modes() const;
    bool fullscreen() const;
    /// Desktop fullscreen unless `set_fullscreen_mode` chose a display mode.
    void set_fullscreen(bool on);
    /// 0 x 0: desktop fullscreen; otherwise the closest display mode, used while fullscreen.
    bool set_fullscreen_mode(vlm::render::Size pixels);
    void set_pixel_size(vlm::render::Size pixels);
    bool set_vsync(bool on);
    void set_title(std::string_view title);
    bool set_mouse_grab(bool on);
    bool set_relative_mouse(bool on);
    bool relative_mouse() const;
    void set_system_cursor_visible(bool visible);
    void set_text_input(bool on);
    SDL_Window* native_handle();
    const std::string& renderer_name() const;

    /// The picture around the canvas, exactly the output's pixel size; borrowed until the next
    /// call. A new generation means new pixels. Null: none (black around the canvas).
    void set_backdrop(const vlm::render::Rgba32Image* picture, std::uint64_t generation);
    /// The software pointer with its top-left window pixel, drawn unscaled over the canvas.
    void set_pointer(const vlm::render::Rgba32Image* picture, std::uint64_t generation, vlm::render::Point position);
    /// `hook` receives the next presented frame as shown, once.
    void capture_next_frame(std::function<void(const vlm::render::Rgba32Image&)> hook);
    /// Shows one frame: surroundings, the canvas in `presentation.dest`, the pointer, the GUI.
    /// With `parts`, a canvas object presented before uploads only those rectangles; they must
    /// cover every pixel changed since. Throws PlatformError for a canvas whose byte count does
    /// not match its size or a failed upload.
    void present(const vlm::render::Rgba32Image& canvas, const vlm::render::Presentation& presentation,
                 const std::vector<vlm::render::Rect>* parts = nullptr);

    /// What the presents so far did. A present whose canvas is tracked with no changed parts,
    /// and whose presentation, backdrop, pointer and GUI draw data are those of the frame the
    /// output still holds, draws nothing and shows that frame again (the software renderer only,
    /// whose output keeps its pixels between presents).
    struct PresentCounts {
        std::uint64_t presents = 0;
        std::uint64_t drawn = 0;         ///< presents that drew their frame
        std::uint64_t canvas_pixels = 0; ///< canvas pixels uploaded
    };
    PresentCounts present_counts() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace vlm::platform
