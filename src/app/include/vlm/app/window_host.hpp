#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <vlm/formats/r9fmt.hpp>
#include <vlm/render/geometry.hpp>
#include <vlm/ui/desktop.hpp>

namespace vlm::app {

/// What a modern window's input callback asks the host to do.
enum class WindowAction : std::uint8_t { keep = 0, redraw = 1, close = 2 };

struct ModalButton {
    std::int32_t id = 0; ///< codes of 1000 and more reach `on_button`
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t w = 0;
    std::int32_t h = 0;
    std::string label;
    std::uint8_t arrow = 0; ///< 0 text, 1 arrow up, 2 arrow down
    bool enabled = false;   ///< an arrow with it set is a wheel target
};

struct ModalSlider {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t w = 0;
    std::int32_t h = 0;
    std::int32_t max = 0;
    std::int32_t step = 0;
    std::function<WindowAction(std::int32_t)> on_change;
};

/// A modern window as plain data and function objects; the host shows one at a time.
struct ModalWindow {
    std::string name;
    std::uint32_t background_id = 0;
    render::Point at;
    render::Size size;
    std::string title;
    std::vector<ModalButton> buttons;
    std::shared_ptr<const formats::R9Fmt> fmt;
    std::function<void(ui::Canvas&, const ui::FmtFonts&, render::Point)> draw;
    std::function<std::vector<ui::HitEntry>(render::Point)> hits;
    std::function<WindowAction(std::int32_t)> on_hover;
    std::function<WindowAction(std::int32_t)> on_button;
    std::function<WindowAction(std::uint16_t)> on_key;
    std::function<WindowAction(std::int32_t, render::Point)> on_wheel;
    std::function<bool()> on_enter;
    std::function<bool()> on_escape;
    std::optional<ModalSlider> slider;
    std::function<WindowAction(ui::Desktop&)> on_poll;
    bool close_on_input = false;
    std::function<void()> on_close;
};

/// Shows at most one modern window on the desktop: saves what lies under it, paints it, routes the
/// frame's input to its callbacks and puts the pixels back when it closes.
class WindowHost {
public:
    /// A wheel turn presses a button at most this many times, whatever amount a script sends.
    static constexpr std::int64_t max_wheel_presses = 128;

    void open(ui::Desktop& desktop, ModalWindow w);
    void close(ui::Desktop& desktop);
    /// One frame of input; whether a window is still open.
    bool update(ui::Desktop& desktop);
    void update_slider(ui::Desktop& desktop);
    /// A wheel turn of `amount` steps (positive away from the user) with the pointer at `at`.
    bool wheel(ui::Desktop& desktop, int amount, render::Point at);
    void redraw(ui::Desktop& desktop);
    void draw(ui::Desktop& desktop);
    /// The screen under the window was drawn anew: the window keeps that as what lies under it
    /// and is drawn over it again.
    void cover_again(ui::Desktop& desktop);
    void apply(ui::Desktop& desktop, WindowAction action);

    std::optional<ModalWindow> window;
    bool dragging = false;
    std::int32_t hover = -1;
    std::vector<ui::HitEntry> hits;
    /// The main panel's stage when the window opened; a described window takes its corner style.
    std::int32_t panel_stage = 3;

private:
    /// Keeps the pixels under the open window for its closing.
    void save_under(ui::Desktop& desktop);
    /// The answer of a button or key callback: close or redraw as asked; whether a window is open.
    bool answer(ui::Desktop& desktop, WindowAction action);
};

/// The multiple of `step` nearest to max × (px − x) / w, never above max; 0 for a degenerate slider.
std::int32_t slider_value(std::int32_t px, std::int32_t x, std::int32_t w, std::int32_t max, std::int32_t step);

void draw_window_frame(ui::Canvas& canvas, const ui::FmtFonts& fonts, render::Rect r, std::string_view title);
void draw_window_button(ui::Canvas& canvas, const ui::FmtFonts& fonts, render::Rect r, std::string_view label);
void draw_arrow_button(ui::Canvas& canvas, render::Rect r, std::uint8_t direction);
void draw_window_box(ui::Canvas& canvas, render::Rect r);
void draw_window_text(ui::Canvas& canvas, const ui::FmtFonts& fonts, render::Point p, std::string_view text);
void draw_window_text_right(ui::Canvas& canvas, const ui::FmtFonts& fonts, int right, int y, std::string_view text);

} // namespace vlm::app
