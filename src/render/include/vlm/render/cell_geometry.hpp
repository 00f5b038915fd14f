#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include <vlm/render/geometry.hpp>
#include <vlm/render/map_renderer.hpp>

namespace vlm::render {

/// The screen corners of a cell's diamond as the renderer draws it.
struct CellQuad {
    Point top;
    Point left;
    Point right;
    Point bottom;
    bool operator==(const CellQuad&) const = default;
};

/// When `flat` is set, a cell is taken as flat at `level` instead of its own heights.
struct FlatLevel {
    std::int32_t level = 0;
    bool flat = false;
};

/// Heights in units of 4 pixels: north, west, east, south.
using Corners = std::array<std::int32_t, 4>;

struct CellPick {
    Point cell;
    Corners corners{};
    bool operator==(const CellPick&) const = default;
};

/// The low 6 bits of vertex (x, y) of a 128 x 128 height grid; 0 past the grid's end.
std::int32_t vertex_height(std::span<const std::uint8_t> heights, std::int32_t x, std::int32_t y, bool rotated);
Corners corner_heights(std::span<const std::uint8_t> heights, Point cell, bool rotated);
/// The corners as drawn: flat at a level, or the cell's own lowered to the view's deepest level.
Corners drawn_corners(const MapViewport& viewport, std::span<const std::uint8_t> heights, Point cell, FlatLevel flat);
Point rotate_cell(Point cell, bool rotated);
CellQuad quad_of(const MapViewport& viewport, Point displayed, const Corners& corners);
CellQuad cell_quad(const MapViewport& viewport, std::span<const std::uint8_t> heights, Point cell, FlatLevel flat);
/// Whether the pixel's centre lies inside: upper edges belong to the diamond, lower ones do not,
/// so neighbouring diamonds tile the picture.
bool quad_contains(const CellQuad& quad, Point pixel);
/// The front-most cell whose diamond holds the pixel.
std::optional<CellPick> pick_cell(const MapViewport& viewport, std::span<const std::uint8_t> heights, Point pixel,
                                  FlatLevel flat);

} // namespace vlm::render
