#pragma once
#include <cstdint>
#include <string_view>

#include <vlm/render/geometry.hpp>

namespace vlm::render {

/// How the canvas follows the window. The growing modes (native, ratio) give a larger window a
/// larger canvas; the fixed-canvas modes (fixed, fit) keep the base size and only magnify it.
enum class ScaleMode : std::uint8_t { native = 0, ratio = 1, fixed = 2, fit = 3 };

/// "native", "ratio", "fixed", "fit", or "?" for any other value.
std::string_view scale_mode_name(ScaleMode mode);

/// The game's own screen size: the base canvas and the smallest growing canvas unless set otherwise.
inline constexpr Size default_canvas{640, 480};
/// The automatic scale of the growing modes is the window height divided by this (at least 1).
inline constexpr std::int32_t auto_scale_height = 540;

/// The player's display choices.
struct DisplaySettings {
    ScaleMode mode = ScaleMode::native;
    /// The integer scale (native, ratio) or its cap (fixed); 0 or less = automatic.
    std::int32_t max_scale = 0;
    std::int32_t aspect_width = 4;
    std::int32_t aspect_height = 3;
    /// Canvas of the fixed and fit modes; a side of 0 or less means 640 x 480.
    Size base = default_canvas;
    /// Smallest canvas of the growing modes; a side below 1 counts as 1.
    Size min_canvas = default_canvas;
};

/// How large the canvas is and where, how big and how it is shown in the window.
struct Presentation {
    Size canvas;
    /// In window pixels; may extend beyond the window when the scaled canvas is larger.
    Rect dest;
    /// The integer magnification; 0 in fit mode.
    std::int32_t scale = 1;
    /// The window scales the picture with filtering (fit mode only).
    bool smooth = false;

    bool operator==(const Presentation&) const = default;

    /// Window pixel to canvas pixel; not clamped (floor, also left of or above dest).
    Point to_canvas(Point window) const;
    Point clamp_to_canvas(Point point) const;
    /// Canvas pixel to window pixel (ceiling, so that to_canvas gives the point back).
    Point to_window(Point canvas_point) const;
};

/// The presentation of the canvas in a window of `window` pixels. Pure function.
Presentation layout_presentation(Size window, const DisplaySettings& settings);

} // namespace vlm::render
