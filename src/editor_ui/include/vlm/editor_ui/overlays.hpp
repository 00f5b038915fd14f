#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <vlm/render/geometry.hpp>
#include <vlm/render/map_renderer.hpp>
#include <vlm/render/presentation.hpp>

namespace vlm::editor_ui {

/// One outlined map cell: what it shows and its diamond's corners in map picture pixels.
struct OverlayShape {
    /// 0 grid cell, 1 brush (or accepted) cell, 2 hovered cell, 3 marked (or refused) cell,
    /// 4 selected cell; decides colour, fill and outline width.
    std::int32_t kind = 0;
    render::Point top;
    render::Point left;
    render::Point right;
    render::Point bottom;
    /// One of the grid's cells: the grid's rows are drawn together, each edge once.
    bool grid = false;
    bool operator==(const OverlayShape&) const = default;
};

/// What the View menu asks to be outlined.
struct OverlayOptions {
    bool enabled = true; ///< no shapes at all when false
    bool hover = true;
    bool brush = true;
    bool grid = false;
    bool marks = true;
};

/// What the shell knows of the pointer, the selection and the marks this frame.
struct OverlayInput {
    render::Point hover_cell;
    bool hover_valid = false;
    render::Point selected_cell;
    bool selected_valid = false;
    std::int32_t brush_size = 1;
    bool brush_shown = false;
    std::span<const render::Point> marked; ///< not owned
    /// When set, every shape lies flat at this level.
    std::optional<std::int32_t> level;
};

/// The shapes to draw over the map, in this order: the grid of every visible cell (rows and columns
/// 127 left out, as the renderer's cell walks leave them), the marked cells, the selected cell, the
/// brush cells and the hovered cell. `heights` is the map's height layer, y * 128 + x.
std::vector<OverlayShape> build_overlays(const render::MapViewport& viewport, std::span<const std::uint8_t> heights,
                                         const OverlayOptions& options, const OverlayInput& input);

/// The shape of one cell of a kind: by its own corner heights, or flat at the level.
OverlayShape overlay_shape(const render::MapViewport& viewport, std::span<const std::uint8_t> heights,
                           render::Point cell, std::int32_t kind, std::optional<std::int32_t> level);

/// The colour of a kind as red, green, blue and alpha; a kind outside 0..4 is drawn as kind 2.
std::array<std::uint8_t, 4> colour_of(std::int32_t kind);
/// The outline's width in GUI points: 1 for the grid, 2 for every other kind.
float outline_width(std::int32_t kind);
/// Kinds 1 and 3 are filled with their colour at alpha 64 before the outline is drawn.
bool filled(std::int32_t kind);

/// A polyline of grid edges in map picture pixels.
struct GridLine {
    std::vector<render::Point> points;
    /// Every edge of the line belongs to two cells' outlines; otherwise to one cell's only.
    bool shared = false;
};

/// The grid cells' outlines (the shapes marked `grid`) as polylines, each edge that two cells share
/// once: a row of cells, each whose right corner is the next one's left, gives its upper zigzag,
/// and the lower edges that the row after it does not share. Rows wholly off the view are left out.
std::vector<GridLine> grid_lines(std::span<const OverlayShape> shapes, const render::Rect& view);

/// Draws the shapes into the GUI's background draw list, clipped to the view's rectangle of the map
/// picture; picture pixels become GUI points through the frame's presentation. Inside a GUI frame.
void draw_overlays(const std::vector<OverlayShape>& shapes, const render::Rect& view,
                   const render::Presentation& presentation);

} // namespace vlm::editor_ui
