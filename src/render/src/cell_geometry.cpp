/*
 * Works out the four-cornered shape that a map cell takes on screen, and finds the cell under a
 * pixel by testing those shapes. Corner heights are read from the height bytes, capped at the
 * viewport's level and used to lift the shape's corners. Cells are turned on the way in and out
 * and heights at lookup, so the steps between work in drawn coordinates.
 */
#include <vlm/render/cell_geometry.hpp>

#include <algorithm>

#include <vlm/world/map_data.hpp>

namespace vlm::render {
namespace {

constexpr std::int32_t last_cell = world::map_side - 1;

Point halve_about(Point p, Point origin) {
    return {origin.x + (p.x - origin.x) / 2, origin.y + (p.y - origin.y) / 2};
}

} // namespace

std::int32_t vertex_height(std::span<const std::uint8_t> heights, std::int32_t x, std::int32_t y, bool rotated) {
    x = std::clamp(x, 0, last_cell);
    y = std::clamp(y, 0, last_cell);
    // A half turn moves a cell's west vertex onto the next cell's east vertex.
    const std::size_t index =
        rotated ? static_cast<std::size_t>((128 - x) + 128 * (last_cell - y)) : static_cast<std::size_t>(x + 128 * y);
    // Only the low six bits are the height. An index past the end of the span reads as 0.
    return index < heights.size() ? heights[index] & 0x3F : 0;
}

Corners corner_heights(std::span<const std::uint8_t> heights, Point cell, bool rotated) {
    // Odd rows sit half a cell to the right, so their north and south vertices lie one column on:
    // cell (5, 3) reads (6, 2), (5, 3), (6, 3) and (6, 4).
    const std::int32_t odd = cell.y % 2 != 0 ? 1 : 0;
    return {vertex_height(heights, cell.x + odd, cell.y - 1, rotated), vertex_height(heights, cell.x, cell.y, rotated),
            vertex_height(heights, cell.x + 1, cell.y, rotated),
            vertex_height(heights, cell.x + odd, cell.y + 1, rotated)};
}

Corners drawn_corners(const MapViewport& viewport, std::span<const std::uint8_t> heights, Point cell, FlatLevel flat) {
    if (flat.flat) {
        const std::int32_t h = 4 * std::clamp(flat.level, 0, top_level);
        return {h, h, h, h};
    }
    Corners corners = corner_heights(heights, cell, viewport.rotated);
    // A level is four height units: at level 2 a corner of height 11 is drawn at 8.
    const std::int32_t limit = 4 * std::clamp(viewport.level, 0, top_level);
    for (auto& c : corners)
        c = std::min(c, limit);
    return corners;
}

Point rotate_cell(Point cell, bool rotated) {
    return rotated ? Point{last_cell - cell.x, last_cell - cell.y} : cell;
}

CellQuad quad_of(const MapViewport& vp, Point d, const Corners& c) {
    const auto [X, Y] = cell_position(vp, d.x, d.y);
    CellQuad q{{X + 16, Y - 4 * c[0]}, {X, Y + 8 - 4 * c[1]}, {X + 32, Y + 8 - 4 * c[2]}, {X + 16, Y + 16 - 4 * c[3]}};
    // The shape is built at full size and then halved about the view's origin, which itself stays
    // put.
    if (vp.zoom == 2) {
        q.top = halve_about(q.top, vp.origin);
        q.left = halve_about(q.left, vp.origin);
        q.right = halve_about(q.right, vp.origin);
        q.bottom = halve_about(q.bottom, vp.origin);
    }
    return q;
}

CellQuad cell_quad(const MapViewport& viewport, std::span<const std::uint8_t> heights, Point cell, FlatLevel flat) {
    const Point d = rotate_cell(cell, viewport.rotated);
    return quad_of(viewport, d, drawn_corners(viewport, heights, d, flat));
}

bool quad_contains(const CellQuad& q, Point p) {
    // Doubled coordinates make the odd values `c` and `r` the pixel's centre, and multiplying out
    // the slopes avoids division. A centre on an upper edge is inside and one on a lower edge
    // outside. With corners (16, 0), (0, 8), (32, 8) and (16, 16), pixel (0, 7) is outside, as 15
    // * 16 = 240 is less than 248.
    const std::int64_t c = 2 * std::int64_t{p.x} + 1;
    const std::int64_t r = 2 * std::int64_t{p.y} + 1;
    const auto& [top, left, right, bottom] = q;
    if (c < 2 * std::int64_t{left.x} || c >= 2 * std::int64_t{right.x}) return false;
    if (c < 2 * std::int64_t{top.x}) {
        if (left.x >= top.x) return false;
        const std::int64_t dx_top = top.x - left.x;
        if (r * dx_top < (c - 2 * left.x) * (top.y - left.y) + 2 * std::int64_t{left.y} * dx_top) return false;
        const std::int64_t dx_bottom = bottom.x - left.x;
        return r * dx_bottom < (c - 2 * left.x) * (bottom.y - left.y) + 2 * std::int64_t{left.y} * dx_bottom;
    }
    if (top.x >= right.x) return false;
    const std::int64_t dx_top = right.x - top.x;
    if (r * dx_top < std::int64_t{right.y - top.y} * (c - 2 * top.x) + 2 * std::int64_t{top.y} * dx_top) return false;
    const std::int64_t dx_bottom = right.x - bottom.x;
    return r * dx_bottom < (c - 2 * bottom.x) * (right.y - bottom.y) + 2 * std::int64_t{bottom.y} * dx_bottom;
}

std::optional<CellPick> pick_cell(const MapViewport& viewport, std::span<const std::uint8_t> heights, Point pixel,
                                  FlatLevel flat) {
    const Rect& s = viewport.screen;
    if (pixel.x < s.x || pixel.y < s.y || pixel.x >= s.x + s.width || pixel.y >= s.y + s.height) return std::nullopt;
    if (heights.size() < world::map_cells) return std::nullopt;
    const CellRange range = MapRenderer::visible_cells(viewport);
    // Rows are tried from the bottom up and the first hit is taken, so where raised ground makes
    // shapes overlap, the lower row wins.
    for (std::int32_t y = std::min(range.y1, 127) - 1; y >= std::max(range.y0, 0); --y)
        for (std::int32_t x = std::max(range.x0, 0); x < std::min(range.x1, 127); ++x) {
            const Point d{x, y};
            const Corners corners = drawn_corners(viewport, heights, d, flat);
            if (quad_contains(quad_of(viewport, d, corners), pixel))
                return CellPick{rotate_cell(d, viewport.rotated), corners};
        }
    return std::nullopt;
}

} // namespace vlm::render
