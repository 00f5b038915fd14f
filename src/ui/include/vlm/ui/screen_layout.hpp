#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include <vlm/render/geometry.hpp>
#include <vlm/ui/layer_plane.hpp>

namespace vlm::ui {

/// A run of `count` columns from (x, y), `height` rows high.
struct ColumnRun {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t count = 0;
    std::int32_t height = 0;

    bool operator==(const ColumnRun&) const = default;
};

/// Where the pieces of the 640 x 480 map screen lie on a canvas that may be larger: some keep
/// their place, some move with an edge, some are centred, several are widened by stretch bands.
struct Extension {
    render::Size canvas;
    PictureLayout title_bar;
    render::Point system_menu{248, 0};
    PictureLayout day_panel;
    render::Rect day_gap;
    std::int32_t day_shift = 0;
    render::Point quick_column{0, 16};
    PictureLayout quick_column_lower;
    PictureLayout quick_menu;
    std::int32_t satellite_x = 480;
    render::Point satellite;
    PictureLayout satellite_lower;
    render::Rect bottom_bar;
    PictureLayout report_bar;
    render::Rect report_left;
    ColumnRun report_edge;
    std::int32_t report_window_x = 32;
    render::Rect map_area;
    render::Rect centre;
    render::Point lower_right;

    bool operator==(const Extension&) const = default;
};

/// The layout for a canvas (smaller ones count as 640 x 480) and a satellite stage (clamped to 1..3).
Extension layout_extension(render::Size canvas, std::int32_t satellite_stage);

/// The screen areas over the map: top bar, left column of `left_width`, right column, report bar
/// with its edge, the report bar's left part and the extra ones, empty ones dropped.
std::vector<render::Rect> covered_areas(const Extension& extension, std::int32_t left_width,
                                        std::span<const render::Rect> extra);

} // namespace vlm::ui
