/*
 * Turns key codes, held directions, the pointer at a view edge, drags, wheel turns and zoom
 * changes into camera moves. Input arrives through separate calls, while `update` runs once a
 * frame and does the timed movement: paced steps in step mode, or `smooth_move` in smooth mode.
 * The two modes share the settings but keep their own fractions between calls, so that small
 * movements add up instead of being lost. Step mode obeys the even-row rule in the bounds, and
 * smooth moves drop it through `rule`. A drag has to start with `drag_begin` before `drag_move`
 * has an effect.
 */
#include <vlm/ui/map_scroller.hpp>

#include <algorithm>
#include <cmath>

#include <vlm/core/log.hpp>

namespace vlm::ui {
namespace {

constexpr std::uint16_t digit_one = 49;
constexpr std::uint16_t digit_nine = 57;
constexpr std::uint16_t digit_five = 53;
constexpr std::uint16_t pad_centre = 215;
constexpr std::uint16_t raise_step = 232;
constexpr std::uint16_t lower_step = 233;
constexpr std::int32_t max_step = 99;
constexpr std::int64_t longest_frame_ms = 250;
// A game script can ask for any wheel movement: at most this many whole units an axis a call.
constexpr float max_wheel_units = 128;

// Scroll directions by the sign of a move: see render::direction_step.
constexpr std::uint8_t scroll_up = 0, scroll_down = 1, scroll_left = 2, scroll_right = 3;

/// The bounds for a clamp with the even-row rule (as the bounds say) or without it.
render::CameraBounds rule(const render::CameraBounds& bounds, bool even_row) {
    render::CameraBounds out = bounds;
    if (!even_row) out.even_row = false;
    return out;
}

// Scroll steps stay within 1 to 99. Zero would stop scrolling and make the drag unit in
// `drag_move` a zero divisor.
std::int32_t clamp_step(std::int32_t step) {
    return std::clamp(step, 1, max_step);
}

/// Replaces the camera and tells whether it changed.
bool set(render::Camera& camera, const render::Camera& moved) {
    const bool changed = moved != camera;
    camera = moved;
    return changed;
}

/// The multiple of `step` nearest to `v`; halfway between two it is the even one, so that a zoom
/// and the zoom back at the same point come back to the camera they started from.
std::int64_t nearest_multiple(std::int64_t v, std::int64_t step) {
    // C++ division cuts toward zero, so a negative remainder is moved into 0..step-1 first. With
    // step 32, -5 gives q = -1 and r = 27, which rounds up to 0; 48 and 80 are both halfway and
    // both go to 64, the even multiple.
    std::int64_t q = v / step;
    std::int64_t r = v - q * step;
    if (r < 0) --q, r += step;
    if (2 * r > step || (2 * r == step && q % 2 != 0)) ++q;
    return q * step;
}

} // namespace

void MapScroller::configure(const MapScrollerSettings& settings) {
    // A smooth camera may rest between cells or on an odd row. Leaving smooth mode only sets a
    // flag, because no camera or bounds are at hand here; the next `update` snaps and clamps.
    if (settings_.smooth && !settings.smooth) reclamp_ = true;
    settings_ = settings;
    settings_.step = clamp_step(settings.step);
    // Held directions and pixel fractions belong to smooth mode. Left in place, they would move
    // the camera by themselves when smooth mode came back.
    if (!settings_.smooth) {
        held_.fill(false);
        rest_x_ = rest_y_ = 0;
    }
    if (!settings_.drag) dragging_ = false;
}

bool MapScroller::scroll_code(render::Camera& camera, std::uint16_t code, const render::CameraBounds& bounds) {
    if (code == digit_five || code == pad_centre) {
        camera = render::clamp_camera(camera, rule(bounds, !settings_.smooth));
        return true; // a redraw is asked for, moved or not
    }
    const auto direction = render::key_direction(code);
    if (!direction) return false;
    // In smooth mode only the codes 49 to 57 still scroll by a step; any other code that
    // `key_direction` knows is left to the caller as not handled.
    if (settings_.smooth && (code < digit_one || code > digit_nine)) return false;
    const bool changed =
        set(camera, render::scroll_camera(camera, *direction, settings_.step, rule(bounds, !settings_.smooth)));
    VLM_LOG("ui", debug, "map scroll code {:#x}: top-left cell ({}, {}){}", code, camera.cell.x, camera.cell.y,
            changed ? "" : " (at the edge)");
    return changed;
}

void MapScroller::set_held(std::uint8_t direction, bool held) {
    // A direction past the array is ignored, and in step mode a press is stored as not held.
    if (direction < held_.size()) held_[direction] = held && settings_.smooth;
}

// Runs the timed part of scrolling for one frame and returns whether the camera changed. A pending
// snap comes first, so that movement starts from a valid position.
bool MapScroller::update(render::Camera& camera, std::int64_t elapsed_ms, render::Point pointer, bool pointer_in_view,
                         render::Size view, const render::CameraBounds& bounds) {
    bool changed = false;
    if (reclamp_) {
        reclamp_ = false;
        changed |= set(camera, render::clamp_camera(render::snap_camera(camera), bounds));
    }
    render::Point edge;
    if (settings_.edge && pointer_in_view && !dragging_) {
        const std::int64_t m = std::max(settings_.margin, 0);
        // Tests the low side first, so in a view narrower than both margins the low side wins.
        // With size 640 and margin 2, positions up to 2 give -1 and positions from 637 give 1.
        const auto axis = [&](std::int64_t at, std::int64_t size) { return at <= m ? -1 : at >= size - m - 1 ? 1 : 0; };
        edge = {axis(pointer.x, view.width), axis(pointer.y, view.height)};
    }
    if (settings_.smooth) {
        render::Point sum;
        for (std::uint8_t d = 0; d < held_.size(); ++d)
            if (held_[d]) {
                const render::Point step = render::direction_step(d);
                sum.x += step.x;
                sum.y += step.y;
            }
        // Opposite held directions cancel out. The edge is added after the first clamp and the sum
        // clamped again, so holding right at the right edge is no faster than either alone, and
        // holding left there stands still.
        const render::Point direction{std::clamp(std::clamp(sum.x, -1, 1) + edge.x, -1, 1),
                                      std::clamp(std::clamp(sum.y, -1, 1) + edge.y, -1, 1)};
        // The move stands before `||` on purpose: the other way round, a frame that had just
        // snapped the camera would skip its movement.
        return smooth_move(camera, direction, elapsed_ms, bounds) || changed;
    }
    if (edge == render::Point{}) {
        // A negative timer means that the pointer was not at an edge, so the next arrival steps
        // without delay.
        edge_timer_ = -1;
        return changed;
    }
    // The timer holds the milliseconds until the next step. A frame counts for at most 250 ms,
    // which bounds the steps made after a stall.
    if (edge_timer_ < 0)
        edge_timer_ = 0; // the first step comes at once
    else
        edge_timer_ -= std::clamp<std::int64_t>(elapsed_ms, 0, longest_frame_ms);
    if (edge_timer_ > 0) return changed;
    const auto direction = render::direction_of(edge);
    // Catches up on missed steps and always leaves the timer at 1 or more, so it cannot be taken
    // for the idle value. With interval 50 and 10 ms left, a 30 ms frame gives -20, one step, and
    // 30 ms to go.
    while (edge_timer_ < 1) {
        if (direction) changed |= set(camera, render::scroll_camera(camera, *direction, settings_.step, bounds));
        edge_timer_ += std::max(settings_.interval, 1);
    }
    return changed;
}

bool MapScroller::smooth_move(render::Camera& camera, render::Point direction, std::int64_t elapsed_ms,
                              const render::CameraBounds& bounds) {
    // Stopping drops the fractions, so a new movement does not inherit part of a pixel from the
    // last one.
    if (direction == render::Point{}) {
        rest_x_ = rest_y_ = 0;
        return false;
    }
    const std::int64_t t = std::clamp<std::int64_t>(elapsed_ms, 0, longest_frame_ms);
    // Speed is divided by the zoom but stays at least 1, so a slow setting still moves at high
    // zoom.
    const std::int64_t v = std::max<std::int64_t>(1, settings_.speed / zoom_divisor_);
    // Speed is in pixels a second and time in milliseconds, so the products are thousandths of a
    // pixel. At speed 600 and zoom 1, 16 ms gives 9600: 9 pixels now and 600 carried, then 10200:
    // 10 pixels and 200 carried. Vertical movement runs at half that speed.
    const std::int64_t ax = direction.x * v * t + rest_x_;
    const std::int64_t ay = direction.y * v * t / 2 + rest_y_;
    rest_x_ = static_cast<std::int32_t>(ax % 1000);
    rest_y_ = static_cast<std::int32_t>(ay % 1000);
    const render::Point delta{static_cast<std::int32_t>(ax / 1000), static_cast<std::int32_t>(ay / 1000)};
    return set(camera, render::move_camera(camera, delta, rule(bounds, false)));
}

void MapScroller::drag_begin(render::Point point) {
    if (!settings_.drag) return;
    dragging_ = true;
    drag_last_ = point;
    drag_rest_ = zoom_rest_ = {};
}

bool MapScroller::drag_move(render::Camera& camera, render::Point point, const render::CameraBounds& bounds) {
    if (!dragging_) return false;
    // Last point minus new point: the camera goes against the pointer, so the map follows the
    // hand. The 64-bit subtraction cannot overflow.
    std::int64_t dx = std::int64_t{drag_last_.x} - point.x;
    std::int64_t dy = std::int64_t{drag_last_.y} - point.y;
    drag_last_ = point;
    // Under zoom, several view pixels make one map pixel. With divisor 3, two moves of 4 give 1
    // with 1 left over, then 5 / 3 = 1 with 2 left over.
    if (zoom_divisor_ >= 2) {
        const auto divide = [&](std::int64_t d, std::int32_t& rest) {
            const std::int64_t a = d + rest;
            rest = static_cast<std::int32_t>(a % zoom_divisor_);
            return a / zoom_divisor_;
        };
        dx = divide(dx, zoom_rest_.x);
        dy = divide(dy, zoom_rest_.y);
    }
    const auto pixels = [](std::int64_t v) {
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN / 2, INT32_MAX / 2));
    };
    if (settings_.smooth)
        return set(camera, render::move_camera(camera, {pixels(dx), pixels(dy)}, rule(bounds, false)));
    // In step mode the camera moves by whole units and the rest waits for the next call. With step
    // 1, a drag of 40 across moves 32 and keeps 8; 25 more makes 33, which moves 32 and keeps 1.
    const auto quantise = [](std::int64_t d, std::int32_t& rest, std::int64_t unit) {
        const std::int64_t a = d + rest;
        const std::int64_t q = unit * (a / unit);
        rest = static_cast<std::int32_t>(a - q);
        return q;
    };
    const std::int64_t qx = quantise(dx, drag_rest_.x, 32 * std::int64_t{settings_.step});
    const std::int64_t qy = quantise(dy, drag_rest_.y, 16 * std::int64_t{settings_.step});
    return set(camera, render::move_camera(camera, {pixels(qx), pixels(qy)}, bounds));
}

bool MapScroller::wheel_scroll(render::Camera& camera, float across, float down, bool sideways,
                               const render::CameraBounds& bounds) {
    if (!settings_.wheel) return false;
    // A positive `down` moves the camera up, or left when `sideways` is set; `across` is ignored
    // in that case.
    float x = wheel_x_ + (sideways ? -down : across);
    float y = wheel_y_ + (sideways ? 0.0f : -down);
    // A NaN or infinity would otherwise stay in the stored fraction and spoil later calls.
    if (!std::isfinite(x)) x = 0;
    if (!std::isfinite(y)) y = 0;
    if (settings_.smooth) {
        // Smooth mode uses up the fraction at once: with step 2, a quarter unit across is already
        // 16 pixels.
        wheel_x_ = wheel_y_ = 0;
        const auto pixels = [](double v) {
            return static_cast<std::int32_t>(std::clamp(std::round(v), double{INT32_MIN / 2}, double{INT32_MAX / 2}));
        };
        const render::Point delta{pixels(32.0 * settings_.step * x), pixels(16.0 * settings_.step * y)};
        return set(camera, render::move_camera(camera, delta, rule(bounds, false)));
    }
    // Truncation keeps the sign of the fraction: 0.75 stored plus 0.5 gives one step and 0.25
    // kept, and the same movement backwards mirrors it.
    const float whole_x = std::trunc(x), whole_y = std::trunc(y);
    wheel_x_ = x - whole_x;
    wheel_y_ = y - whole_y;
    bool changed = false;
    const auto steps = [&](float whole, std::uint8_t forward, std::uint8_t back) {
        // Whole units above the limit are dropped, not saved, since only the fraction was stored.
        const auto count = static_cast<int>(std::min(std::fabs(whole), max_wheel_units));
        for (int i = 0; i < count; ++i)
            changed |= set(camera, render::scroll_camera(camera, whole >= 0 ? forward : back, settings_.step, bounds));
    };
    steps(whole_x, scroll_right, scroll_left);
    steps(whole_y, scroll_down, scroll_up);
    return changed;
}

void MapScroller::set_zoom(std::int32_t magnification) {
    zoom_divisor_ = std::clamp(magnification, 1, 3);
    // The drag remainder counts parts of the old divisor and would be misread under the new one.
    zoom_rest_ = {};
    rest_x_ = rest_y_ = 0;
}

bool MapScroller::movement_index_code(std::uint16_t code, int window) {
    // Window 0 sends these codes two lower: there 230 raises the step and 231 lowers it. A known
    // code returns true even when the step is already at its limit.
    const int c = window == 0 ? code + 2 : code;
    if (c == raise_step)
        settings_.step = clamp_step(settings_.step + 1);
    else if (c == lower_step)
        settings_.step = clamp_step(settings_.step - 1);
    else
        return false;
    VLM_LOG("ui", debug, "movement index of window {}: {}", window, settings_.step);
    return true;
}

// Puts the zoom states on one line, with mode 2 at 0 and the levels of mode 1 from 1 to `m`, and
// moves along it. One step down from level 1 gives mode 2, and one step up from there gives level
// 1 again.
MapZoom zoom_by_steps(MapZoom zoom, int steps, int most) {
    const int m = std::clamp(most, 1, 3);
    const int current = zoom.mode == 2 ? 0 : std::clamp(zoom.level, 1, m);
    const int n = static_cast<int>(std::clamp<std::int64_t>(std::int64_t{current} + steps, 0, m));
    if (n == 0) return {2, 1};
    return {1, n};
}

// Returns the whole steps and leaves the fraction in `accumulator`: 0.6 twice gives 0, then 1 with
// about 0.2 left. The clamp precedes the cast because converting an out-of-range float to int is
// undefined.
int wheel_steps(float& accumulator, float delta) {
    const float s = accumulator + delta;
    if (!std::isfinite(s)) {
        accumulator = 0;
        return 0;
    }
    const float whole = std::trunc(s);
    accumulator = s - whole;
    return static_cast<int>(std::clamp(whole, static_cast<float>(INT32_MIN / 2), static_cast<float>(INT32_MAX / 2)));
}

// Keeps the map spot under `point` in place while the scale changes. From 1/1 to 2/1 with the
// point at x = 100, the distance shrinks from 100 to 50 map pixels, so the camera moves 50 to the
// right.
render::Camera zoom_about(render::Camera camera, render::Point point, ScaleFraction before, ScaleFraction after,
                          const render::CameraBounds& bounds, bool smooth) {
    // A scale is view pixels per map pixel: a view pixel's distance in map pixels is it divided by
    // the scale, so the camera moves by the difference of the two distances.
    const auto map_pixels = [](std::int64_t v, ScaleFraction scale) {
        return v * std::max(scale.denominator, 1) / std::max(scale.numerator, 1);
    };
    const auto scaled = [&](std::int64_t v) { return map_pixels(v, before) - map_pixels(v, after); };
    const std::int64_t x = std::int64_t{camera.cell.x} * render::cell_width + camera.offset.x + scaled(point.x);
    const std::int64_t y = std::int64_t{camera.cell.y} * render::row_height + camera.offset.y + scaled(point.y);
    const auto fit = [](std::int64_t v) {
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN / 2, INT32_MAX / 2));
    };
    if (smooth) return render::camera_at_pixel({fit(x), fit(y)});
    // A step view snaps to the nearest cell and row (row pair under the even-row rule), not the one
    // above and to the left: cutting down at every zoom walks the view away a little each time.
    const std::int64_t rows = bounds.even_row ? 2 * render::row_height : render::row_height;
    // Snapping comes before the clamp, so the bounds have the last word on the result.
    const render::Camera out =
        render::camera_at_pixel({fit(nearest_multiple(x, render::cell_width)), fit(nearest_multiple(y, rows))});
    return render::clamp_camera(out, bounds);
}

} // namespace vlm::ui
