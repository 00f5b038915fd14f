#pragma once
#include <cstdint>
#include <optional>

#include <vlm/render/edge_fill.hpp>
#include <vlm/render/geometry.hpp>
#include <vlm/render/hd_presentation.hpp>
#include <vlm/render/presentation.hpp>

namespace vlm::app {

/// The part of the canvas shown through the HD presentation, while one is shown.
struct HdArea {
    render::Point origin; ///< top-left corner in the canvas
    std::int32_t width = 0;
    std::int32_t height = 0;
    render::Size picture; ///< the logical size of its picture
    bool active = false;
};

/// The HD area of a focus view: its area, standing for a screen of its aspect.
HdArea hd_area_of(const render::FocusView& view);

/// What turns a window pointer position into a canvas point in the current frame.
struct PointerGeometry {
    render::Presentation presentation;
    HdArea hd_area;
    render::HdPresentation hd_presentation;
    std::optional<render::EnlargePlan> zoom;

    /// The canvas point under a window position: through the HD area while it is active, else
    /// through the canvas presentation and the zoom. A position that is no number counts as 0.
    render::Point canvas_point(float x, float y) const;
};

/// A window position as whole pixels: floored, held within +-2^30, and 0 for what is no number.
render::Point window_pixel(float x, float y);

/// The key of cell (x, y) in a map layer of 128 x 128 cells stored row after row.
std::int64_t script_cell_key(int x, int y);

} // namespace vlm::app
