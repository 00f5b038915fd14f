/*
 * Decides how large a canvas to draw and where it lands in the window, then converts points
 * between the two. The growing layout derives the canvas from the window, while the fixed and fit
 * layouts keep the base size and change the destination. Products are taken in 64 bits and
 * saturated to 32 on storing. The point conversions depend solely on the stored canvas and
 * destination.
 */
#include <vlm/render/presentation.hpp>

#include <algorithm>
#include <limits>

namespace vlm::render {
namespace {

std::int32_t saturate(std::int64_t value) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

// Rounds toward negative infinity, so points left of or above the destination become negative
// canvas pixels instead of collapsing onto 0: -1 / 2 gives -1.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    const auto q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

std::int64_t ceil_div(std::int64_t a, std::int64_t b) {
    return -floor_div(-a, b);
}

Size effective_base(const DisplaySettings& settings) {
    return settings.base.width > 0 && settings.base.height > 0 ? settings.base : default_canvas;
}

Size effective_min_canvas(const DisplaySettings& settings) {
    return {std::max(settings.min_canvas.width, 1), std::max(settings.min_canvas.height, 1)};
}

Rect centred(Size window, std::int64_t width, std::int64_t height) {
    return {saturate(floor_div(std::int64_t{window.width} - width, 2)),
            saturate(floor_div(std::int64_t{window.height} - height, 2)), saturate(width), saturate(height)};
}

struct Aspect {
    std::int64_t width = 0; // 0: none
    std::int64_t height = 0;
};

// The largest canvas of the aspect that fits the window n times over: 1920 x 1080 with n = 2 and
// 4:3 gives w = 960, h = 540, g = 720, so 720 x 540.
Size canvas_at_scale(Size window, std::int64_t n, Aspect aspect) {
    const std::int64_t w = window.width / n;
    const std::int64_t h = window.height / n;
    if (aspect.width == 0) return {saturate(w), saturate(h)};
    const std::int64_t g = h * aspect.width / aspect.height;
    if (g <= w) return {saturate(g), saturate(h)};
    return {saturate(w), saturate(w * aspect.height / aspect.width)};
}

Presentation growing_layout(Size window, const DisplaySettings& settings, Aspect aspect) {
    const auto minimum = effective_min_canvas(settings);
    std::int64_t n = settings.max_scale > 0 ? settings.max_scale : std::max(1, window.height / auto_scale_height);
    auto canvas = canvas_at_scale(window, n, aspect);
    // Lowers the scale until the canvas reaches the minimum. If even scale 1 is too small, the
    // minimum is forced below, and the destination then exceeds the window and may start at
    // negative coordinates.
    while (n > 1 && (canvas.width < minimum.width || canvas.height < minimum.height))
        canvas = canvas_at_scale(window, --n, aspect);
    canvas = {std::max(canvas.width, minimum.width), std::max(canvas.height, minimum.height)};
    return {canvas, centred(window, canvas.width * n, canvas.height * n), saturate(n), false};
}

Presentation fixed_layout(Size window, const DisplaySettings& settings) {
    const auto base = effective_base(settings);
    // Whole multiples, at least 1: a 640 x 480 base in 1920 x 1080 gives min(3, 2) = 2.
    std::int64_t k = std::max(1, std::min(window.width / base.width, window.height / base.height));
    if (settings.max_scale > 0) k = std::min<std::int64_t>(k, settings.max_scale);
    return {base, centred(window, base.width * k, base.height * k), saturate(k), false};
}

Presentation fit_layout(Size window, const DisplaySettings& settings) {
    const auto base = effective_base(settings);
    const std::int64_t w = window.width;
    const std::int64_t h = window.height;
    // Compares the two aspects by cross-multiplying, which avoids rounding: a window wider than
    // the base uses its full height and leaves room at the sides.
    if (std::int64_t{base.height} * w > std::int64_t{base.width} * h)
        return {base, centred(window, base.width * h / base.height, h), 0, true};
    return {base, centred(window, w, base.height * w / base.width), 0, true};
}

} // namespace

std::string_view scale_mode_name(ScaleMode mode) {
    switch (mode) {
    case ScaleMode::native:
        return "native";
    case ScaleMode::ratio:
        return "ratio";
    case ScaleMode::fixed:
        return "fixed";
    case ScaleMode::fit:
        return "fit";
    }
    return "?";
}

Presentation layout_presentation(Size window, const DisplaySettings& settings) {
    const bool growing = settings.mode != ScaleMode::fixed && settings.mode != ScaleMode::fit;
    // A window without area still gets a canvas and scale 1, but an empty destination, for which
    // to_canvas returns (0, 0).
    if (window.width <= 0 || window.height <= 0) {
        const bool growing_canvas = settings.mode == ScaleMode::native || settings.mode == ScaleMode::ratio;
        return {growing_canvas ? effective_min_canvas(settings) : effective_base(settings), {}, 1, false};
    }
    if (growing) {
        const bool with_aspect =
            settings.mode == ScaleMode::ratio && settings.aspect_width > 0 && settings.aspect_height > 0;
        return growing_layout(window, settings,
                              with_aspect ? Aspect{settings.aspect_width, settings.aspect_height} : Aspect{});
    }
    return settings.mode == ScaleMode::fixed ? fixed_layout(window, settings) : fit_layout(window, settings);
}

Point Presentation::to_canvas(Point window) const {
    if (dest.width <= 0 || dest.height <= 0) return {};
    return {saturate(floor_div((std::int64_t{window.x} - dest.x) * canvas.width, dest.width)),
            saturate(floor_div((std::int64_t{window.y} - dest.y) * canvas.height, dest.height))};
}

Point Presentation::clamp_to_canvas(Point point) const {
    return {std::clamp(point.x, 0, std::max(canvas.width - 1, 0)),
            std::clamp(point.y, 0, std::max(canvas.height - 1, 0))};
}

// Rounds up where to_canvas rounds down, so with a destination no smaller than the canvas this is
// the first window pixel that maps back to the point. With 3 canvas pixels over 10, pixel 1 gives
// 4; 4 * 3 / 10 is 1 again, while 3 gives 0.
Point Presentation::to_window(Point canvas_point) const {
    if (canvas.width <= 0 || canvas.height <= 0) return {dest.x, dest.y};
    return {saturate(dest.x + ceil_div(std::int64_t{canvas_point.x} * dest.width, canvas.width)),
            saturate(dest.y + ceil_div(std::int64_t{canvas_point.y} * dest.height, canvas.height))};
}

} // namespace vlm::render
