/*
 * Shows one modal window at a time over a Desktop and feeds it with input. open saves the screen
 * below the window, draws it and fills `hits`; update then polls once per call and passes events
 * to the window's callbacks, whose returned WindowAction is carried out by apply. close puts the
 * saved screen back and runs on_close. A callback can end the window, so `window` is tested again
 * after such calls before it is used.
 */
#include <vlm/app/window_host.hpp>

#include <algorithm>
#include <cstdlib>
#include <utility>

#include <vlm/app/game_window.hpp>
#include <vlm/app/own_texts.hpp>
#include <vlm/core/log.hpp>

namespace vlm::app {
namespace {

constexpr std::uint8_t face = 15;
constexpr std::uint8_t ink = 187;
constexpr std::uint8_t corner = 144;
constexpr std::uint8_t bar = 191;
constexpr std::uint8_t edge = 11;
constexpr std::uint16_t escape_event = 27;
// update passes events from this value up to on_button; lower ones are Escape or go to on_key.
constexpr std::int32_t first_button_code = 1000;

void fill_and_frame(ui::Canvas& canvas, render::Rect r, std::uint8_t fill, std::uint8_t outline) {
    // Both canvas calls take inclusive corners: a rectangle 10 wide at 0 is filled from 1 to 8 and
    // framed from 0 to 9.
    canvas.fill_rect(r.x + 1, r.y + 1, r.x + r.width - 2, r.y + r.height - 2, fill);
    canvas.frame(r.x, r.y, r.x + r.width - 1, r.y + r.height - 1, outline);
}

// The span in the result refers to the caller's pointer itself, which is why it comes in by
// reference. Callers pass a temporary, so the result must be used within the same expression and
// not be stored.
ui::PollArgs poll_args(render::Point origin, const std::vector<ui::HitEntry>* const& hits) {
    ui::PollArgs args;
    args.offset = origin;
    args.press_mode = true;
    args.hit_lists = std::span<const std::vector<ui::HitEntry>* const>(&hits, 1);
    return args;
}

} // namespace

// Maps a pointer position to the nearest multiple of `step`, at most `max`. With w 100, max 100
// and step 10, position 33 gives 33 + 5 = 38, cut down to 30. Products are 64-bit so that a large
// `max` does not overflow.
std::int32_t slider_value(std::int32_t px, std::int32_t x, std::int32_t w, std::int32_t max, std::int32_t step) {
    if (w < 1 || max <= 0 || step <= 0) return 0;
    const std::int64_t rel = std::clamp<std::int64_t>(std::int64_t{px} - x, 0, w);
    std::int64_t v = (std::int64_t{max} * rel + w / 2) / w + step / 2;
    v -= v % step;
    // Rounding up can pass the end: with max 95 and step 10 the far right gives 100, which is cut
    // to 95.
    return static_cast<std::int32_t>(std::min<std::int64_t>(v, max));
}

void draw_window_frame(ui::Canvas& canvas, const ui::FmtFonts& fonts, render::Rect r, std::string_view title) {
    fill_and_frame(canvas, r, face, ink);
    const std::int32_t right = r.x + r.width - 2;
    const std::int32_t bottom = r.y + r.height - 2;
    for (const render::Point p : {render::Point{r.x + 1, r.y + 1}, render::Point{right, r.y + 1},
                                  render::Point{r.x + 1, bottom}, render::Point{right, bottom}})
        canvas.put_pixel(p.x, p.y, corner);
    canvas.fill_rect(r.x + 9, r.y + 10, r.x + r.width - 10, r.y + 20, bar);
    canvas.frame(r.x + 8, r.y + 9, r.x + r.width - 9, r.y + 21, edge);
    if (fonts.large16) canvas.draw_text(*fonts.large16, to_upper_game(title), r.x + 24, r.y + 12, ink, false);
}

void draw_window_button(ui::Canvas& canvas, const ui::FmtFonts& fonts, render::Rect r, std::string_view label) {
    fill_and_frame(canvas, r, edge, edge);
    if (!fonts.large8) return;
    // The original's 16-bit centring: a label wider than the button less 3 wraps far to the right.
    const std::int32_t offset = ui::label_offset(r.width, label.size());
    canvas.draw_text8(*fonts.large8, label, r.x + 1 + offset, r.y + 4, ink, false);
}

void draw_arrow_button(ui::Canvas& canvas, render::Rect r, std::uint8_t direction) {
    fill_and_frame(canvas, r, edge, edge);
    const std::int32_t cx = r.x + r.width / 2;
    const std::int32_t ty = r.y + (r.height - 6) / 2;
    for (std::int32_t i = 0; i < 6; ++i) {
        // Direction 1 widens from 1 pixel to 11 going down, an arrow pointing up; any other value
        // is the reverse.
        const std::int32_t k = direction == 1 ? i : 5 - i;
        canvas.fill_rect(cx - k, ty + i, cx + k, ty + i, ink);
    }
}

void draw_window_box(ui::Canvas& canvas, render::Rect r) {
    fill_and_frame(canvas, r, bar, edge);
}

void draw_window_text(ui::Canvas& canvas, const ui::FmtFonts& fonts, render::Point p, std::string_view text) {
    if (fonts.large8) canvas.draw_text8(*fonts.large8, text, p.x, p.y, ink, false);
}

void draw_window_text_right(ui::Canvas& canvas, const ui::FmtFonts& fonts, int right, int y, std::string_view text) {
    // Each character counts as 8 pixels, so 5 characters start 40 left of `right`. The sum is
    // 64-bit and is limited before it is narrowed.
    const std::int64_t x = std::int64_t{right} - 8 * static_cast<std::int64_t>(text.size());
    draw_window_text(canvas, fonts, {static_cast<std::int32_t>(std::max<std::int64_t>(x, INT32_MIN)), y}, text);
}

void WindowHost::open(ui::Desktop& desktop, ModalWindow w) {
    VLM_LOG_SCOPE("WindowHost::open", "name={} at={},{} size={}x{}", log::printable(w.name), w.at.x, w.at.y,
                  w.size.width, w.size.height);
    // The old window has to restore its screen area first; otherwise the new one would save a
    // picture that still contains it.
    if (window) close(desktop);
    window = std::move(w);
    // Must come before draw, or closing would bring back the window itself.
    save_under(desktop);
    dragging = false;
    // Differs from 0, the id for "nothing hit", so the first poll reports to on_hover even when
    // the pointer is over nothing.
    hover = -1;
    draw(desktop);
    VLM_LOG("app", debug, "window '{}' opened", log::printable(window->name));
}

void WindowHost::save_under(ui::Desktop& desktop) {
    // Taken before the pixels are read, so that the mouse cursor does not become part of the saved
    // picture.
    ui::CursorGuard hidden(desktop);
    const ModalWindow& w = *window;
    desktop.backgrounds.save(desktop.canvas, static_cast<std::int32_t>(w.background_id), w.at.x, w.at.y, w.size.width,
                             w.size.height);
}

// For use after the screen below has been redrawn while the window is open: the new screen is
// saved and the window is put on top again.
void WindowHost::cover_again(ui::Desktop& desktop) {
    if (!window) return;
    // What was kept at the opening is gone from the screen: closing must not bring it back.
    desktop.backgrounds.discard(static_cast<std::int32_t>(window->background_id));
    save_under(desktop);
    draw(desktop);
    VLM_LOG("app", debug, "window '{}' drawn again over the redrawn screen", log::printable(window->name));
}

void WindowHost::draw(ui::Desktop& desktop) {
    if (!window) return;
    ui::CursorGuard hidden(desktop);
    const ModalWindow& w = *window;
    // Such a window supplies its own hit list; neither the frame nor w.draw is used for it.
    if (w.hits) {
        hits = w.hits(w.at);
        return;
    }
    if (w.fmt) {
        // A copy, so that the desktop's own renderer keeps its fmt.
        ui::FmtRenderer renderer = desktop.renderer;
        renderer.fmt = w.fmt.get();
        hits = renderer.draw(desktop.canvas, 0, w.at.x, w.at.y, window_options(desktop, panel_stage)).hits;
    } else {
        draw_window_frame(desktop.canvas, desktop.resources.fonts, {w.at.x, w.at.y, w.size.width, w.size.height},
                          w.title);
        hits.clear();
        for (const ModalButton& button : w.buttons) {
            const render::Rect r{w.at.x + button.x, w.at.y + button.y, button.w, button.h};
            if (button.arrow != 0)
                draw_arrow_button(desktop.canvas, r, button.arrow);
            else
                draw_window_button(desktop.canvas, desktop.resources.fonts, r, button.label);
            // Buttons are drawn at screen positions but entered relative to the window, because
            // update polls with the window's position as the offset. The far corner is inclusive,
            // hence the -1.
            hits.push_back(ui::HitEntry::area(ui::HitKind::window_rect, static_cast<std::uint32_t>(button.id), button.x,
                                              button.y, button.x + button.w - 1, button.y + button.h - 1,
                                              ui::swap_flags));
        }
        // The list ends with an empty entry, like the one built in update.
        hits.emplace_back();
    }
    // Runs last, so its output lies over the frame and the buttons.
    if (w.draw) w.draw(desktop.canvas, desktop.resources.fonts, w.at);
}

void WindowHost::redraw(ui::Desktop& desktop) {
    draw(desktop);
}

// Acts after the callback has returned, so closing does not destroy a std::function that is still
// running.
void WindowHost::apply(ui::Desktop& desktop, WindowAction action) {
    if (!window) return;
    if (action == WindowAction::close)
        close(desktop);
    else if (action == WindowAction::redraw)
        draw(desktop);
}

// Carries out the action and tells whether a window is still open, the same meaning as the result
// of update.
bool WindowHost::answer(ui::Desktop& desktop, WindowAction action) {
    if (!window) return false;
    apply(desktop, action);
    return window.has_value();
}

bool WindowHost::update(ui::Desktop& desktop) {
    if (!window) return false;
    // One area over the whole screen makes a click anywhere count. Any event closes the window,
    // and none of the other callbacks is asked.
    if (window->close_on_input) {
        const render::Size screen = desktop.canvas.framebuffer().size();
        const std::vector<ui::HitEntry> everywhere = {
            ui::HitEntry::area(ui::HitKind::rect, 32, 0, 0, screen.width - 1, screen.height - 1, 0), {}};
        if (desktop.poll(poll_args({0, 0}, &everywhere)).event != 0) close(desktop);
        return window.has_value();
    }
    if (window->slider) update_slider(desktop);
    if (!window) return false;
    if (window->on_poll) {
        apply(desktop, window->on_poll(desktop));
        if (!window) return false;
    }
    const ui::PollResult polled = desktop.poll(poll_args(window->at, &hits));
    const std::int32_t id = polled.hit.found ? static_cast<std::int32_t>(polled.hit.id) : 0;
    if (window->on_hover && id != hover) {
        hover = id;
        apply(desktop, window->on_hover(id));
        if (!window) return false;
    }
    // True from on_enter means that the key was used up. False lets the same event go on to the
    // checks below.
    if (polled.enter && window->on_enter && window->on_enter()) {
        draw(desktop);
        return window.has_value();
    }
    const std::uint16_t event = polled.event;
    if (event == 0) return true;
    if (event == escape_event) {
        // True from on_escape keeps the window open and redraws it; otherwise Escape closes.
        if (window->on_escape && window->on_escape()) {
            draw(desktop);
            return window.has_value();
        }
        close(desktop);
        return false;
    }
    if (event >= first_button_code) {
        VLM_LOG("app", debug, "window '{}': button {}", log::printable(window->name), event);
        // Without an on_button callback any button closes the window.
        return answer(desktop, window->on_button ? window->on_button(event) : WindowAction::close);
    }
    if (!window->on_key) return true;
    return answer(desktop, window->on_key(event));
}

void WindowHost::update_slider(ui::Desktop& desktop) {
    if (!window || !window->slider) return;
    const ModalSlider& slider = *window->slider;
    const std::int32_t x0 = window->at.x + slider.x;
    const std::int32_t y0 = window->at.y + slider.y;
    const render::Point p = desktop.input.pointer;
    const bool inside = x0 <= p.x && p.x < x0 + slider.w && y0 <= p.y && p.y < y0 + slider.h;
    // A drag must start inside the slider but goes on outside it until the button is released;
    // slider_value limits the position.
    if (desktop.input.left_presses > 0 && inside) dragging = true;
    if (!dragging) return;
    const std::int32_t value = slider_value(p.x, x0, slider.w, slider.max, slider.step);
    VLM_LOG("app", trace, "window '{}': slider {} at x={}", log::printable(window->name), value, p.x);
    const WindowAction action = slider.on_change ? slider.on_change(value) : WindowAction::keep;
    // Cleared only after on_change, so the position at release is still reported once.
    if (!desktop.input.left_down) dragging = false;
    // on_change may have closed the window, so it is tested again, and `slider` is not touched
    // after the call.
    if (action == WindowAction::redraw && window) draw(desktop);
}

// Returns true if the wheel was used by the window. Without on_wheel, turning it presses the
// nearest enabled arrow button: arrow 1 for a positive amount, 2 for a negative one.
bool WindowHost::wheel(ui::Desktop& desktop, int amount, render::Point at) {
    if (!window || amount == 0 || window->close_on_input) return false;
    if (window->on_wheel) {
        apply(desktop, window->on_wheel(amount, {at.x - window->at.x, at.y - window->at.y}));
        return true;
    }
    if (window->buttons.empty()) return false;
    const std::uint8_t wanted = amount > 0 ? 1 : 2;
    const std::int64_t px = std::int64_t{at.x} - window->at.x;
    const ModalButton* best = nullptr;
    std::int64_t best_distance = 0;
    for (const ModalButton& button : window->buttons) {
        if (button.arrow != wanted || !button.enabled) continue;
        const std::int64_t c = std::int64_t{button.x} + button.w / 2;
        // A button at or right of the pointer beats every button to its left.
        const std::int64_t distance = c >= px ? c - px : px - c + 100000;
        if (!best || distance < best_distance) {
            best = &button;
            best_distance = distance;
        }
    }
    if (!best || !window->on_button) return false;
    // Copied because on_button may close the window, and `best` points into its button list.
    const std::int32_t id = best->id;
    // An amount of -3 gives 3 presses, up to max_wheel_presses. The negation is done in 64 bits,
    // where the smallest int has a positive counterpart.
    const std::int64_t presses =
        std::min<std::int64_t>(amount < 0 ? -std::int64_t{amount} : std::int64_t{amount}, max_wheel_presses);
    for (std::int64_t i = 0; i < presses && window; ++i) {
        VLM_LOG("app", debug, "window '{}': wheel -> button {}", log::printable(window->name), id);
        apply(desktop, window->on_button(id));
    }
    return true;
}

void WindowHost::close(ui::Desktop& desktop) {
    if (!window) return;
    {
        ui::CursorGuard hidden(desktop);
        desktop.backgrounds.restore(desktop.canvas, static_cast<std::int32_t>(window->background_id), window->at.x,
                                    window->at.y);
    }
    VLM_LOG("app", debug, "window '{}' closed", log::printable(window->name));
    // Moved out first because reset destroys the window that holds it. It runs last, when the
    // screen is restored and no window is set, so it can open another one.
    std::function<void()> on_close = std::move(window->on_close);
    window.reset();
    hits.clear();
    if (on_close) on_close();
}

} // namespace vlm::app
