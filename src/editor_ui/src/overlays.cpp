#include <vlm/editor_ui/overlays.hpp>

#include <algorithm>

#include <vlm/core/log.hpp>
#include <vlm/editor_ui/map_view.hpp>
#include <vlm/render/cell_geometry.hpp>

namespace vlm::editor_ui {

namespace {

// clang-format off
constexpr std::array<std::array<std::uint8_t, 4>, 5> kind_colours = {{
    {255, 255, 255, 60},  // grid cell: faint white
    {255, 200, 40, 200},  // brush or accepted cell: yellow
    {255, 255, 255, 255}, // hovered cell: white
    {255, 60, 60, 230},   // marked or refused cell: red
    {80, 200, 255, 255},  // selected cell: light blue
}};
// clang-format on

} // namespace

OverlayShape overlay_shape(const render::MapViewport& viewport, std::span<const std::uint8_t> heights,
                           render::Point cell, std::int32_t kind, std::optional<std::int32_t> level) {
    const render::CellQuad q = render::cell_quad(viewport, heights, cell, {level.value_or(0), level.has_value()});
    return {kind, q.top, q.left, q.right, q.bottom};
}

std::vector<OverlayShape> build_overlays(const render::MapViewport& viewport, std::span<const std::uint8_t> heights,
                                         const OverlayOptions& options, const OverlayInput& input) {
    std::vector<OverlayShape> shapes;
    if (!options.enabled) return shapes;
    const auto add = [&](render::Point cell, std::int32_t kind) {
        shapes.push_back(overlay_shape(viewport, heights, cell, kind, input.level));
    };
    if (options.grid) {
        // The range is of displayed cells; a turned view shows each map cell mirrored.
        const render::CellRange r = render::MapRenderer::visible_cells(viewport);
        const std::int32_t x0 = std::max(r.x0, 0), x1 = std::min(r.x1, 127);
        const std::int32_t y0 = std::max(r.y0, 0), y1 = std::min(r.y1, 127);
        if (x0 < x1 && y0 < y1) shapes.reserve(static_cast<std::size_t>(x1 - x0) * static_cast<std::size_t>(y1 - y0));
        for (std::int32_t y = y0; y < y1; ++y)
            for (std::int32_t x = x0; x < x1; ++x)
                add(viewport.rotated ? render::Point{127 - x, 127 - y} : render::Point{x, y}, 0);
    }
    if (options.marks)
        for (const render::Point cell : input.marked)
            add(cell, 3);
    if (input.selected_valid) add(input.selected_cell, 4);
    if (input.hover_valid) {
        if (options.brush && input.brush_shown && input.brush_size > 1)
            for (const render::Point cell : brush_cells(input.hover_cell, input.brush_size))
                add(cell, 1);
        if (options.hover) add(input.hover_cell, 2);
    }
    VLM_LOG("editor.ui", trace, "overlays: {} shapes", shapes.size());
    return shapes;
}

std::array<std::uint8_t, 4> colour_of(std::int32_t kind) {
    return kind >= 0 && kind < static_cast<std::int32_t>(kind_colours.size())
               ? kind_colours[static_cast<std::size_t>(kind)]
               : kind_colours[2];
}

float outline_width(std::int32_t kind) {
    return kind == 0 ? 1.0f : 2.0f;
}

bool filled(std::int32_t kind) {
    return kind == 1 || kind == 3;
}

} // namespace vlm::editor_ui
