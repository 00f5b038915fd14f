#pragma once
#include <cstdint>
#include <vector>

#include <vlm/render/geometry.hpp>

namespace vlm::app::tools {

/// A map cell as the tools and commands address it; the row is the map view's cell row minus 6.
struct ScreenCell {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const ScreenCell&) const = default;
};

/// The map view's cell row of a tool cell row.
inline constexpr std::int32_t view_row_offset = 6;
/// Tool kinds 0..27; the event of a tool's registry row is 256 + its kind.
inline constexpr int tool_kind_count = 28;

/// Directions on the isometric grid, clockwise from up.
enum Direction : int { up = 0, up_left, left, down_left, down, down_right, right, up_right };

/// The cell's point in the unscaled map picture: 32 pixels a column (16 more on odd rows), 8 a row.
render::Point cell_point(ScreenCell cell);
/// `count` steps in direction `d` (any integer, taken modulo 8).
ScreenCell step_cell(ScreenCell cell, int d, int count);
/// The direction from a to b, -1 when they are equal; only the diagonals when `diagonal_only`.
int direction_to(ScreenCell a, ScreenCell b, bool diagonal_only);
/// -1 when equal; else the larger point difference plus half the smaller.
int grid_distance(ScreenCell a, ScreenCell b);
/// (count << 32) | direction of the straight drag from `from` towards `to`; -1 when equal.
std::int64_t steps_toward(ScreenCell from, ScreenCell to, bool diagonal_only, bool best_fit);
/// (steps << 32) | direction of the ray on the map whose end lies closest to `to`; -1 for none.
std::int64_t best_ray(ScreenCell from, ScreenCell to, bool diagonal_only);

/// The pieces of `a` that `b` leaves: above, below, left and right of it, empty pieces dropped.
std::vector<render::Rect> subtract_rect(render::Rect a, render::Rect b);
/// Where a tool window of `width` × `height` stands beside a menu whose right edge is `edge`:
/// 4 pixels to its right, or 16 when that leaves less than 160 pixels of map or leaves the screen.
std::int32_t menu_x(std::int32_t edge, std::int32_t width, std::int32_t height, render::Size screen,
                    render::Rect map_area);
/// The build (0) or remove (1) mode of a tool kind, kept for the whole run; a kind outside
/// 0..27 is clamped.
std::uint8_t& mode_byte(int kind);

} // namespace vlm::app::tools
