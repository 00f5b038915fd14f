#include <vlm/editor_ui/overlays.hpp>

#include <algorithm>

#include <imgui.h>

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

void draw_overlays(const std::vector<OverlayShape>& shapes, const render::Rect& view,
                   const render::Presentation& presentation) {
    if (shapes.empty()) return;
    const ImGuiIO& io = ImGui::GetIO();
    const float fx = std::max(io.DisplayFramebufferScale.x, 0.001f);
    const float fy = std::max(io.DisplayFramebufferScale.y, 0.001f);
    const auto scale = static_cast<float>(std::max(presentation.scale, 1));
    const auto to_screen = [&](render::Point p) {
        return ImVec2((scale * static_cast<float>(p.x) + static_cast<float>(presentation.dest.x)) / fx,
                      (scale * static_cast<float>(p.y) + static_cast<float>(presentation.dest.y)) / fy);
    };
    ImDrawList* list = ImGui::GetBackgroundDrawList();
    list->PushClipRect(to_screen({view.x, view.y}), to_screen({view.x + view.width, view.y + view.height}), true);
    for (const OverlayShape& s : shapes) {
        // The grid reaches rows below the view (for high cells); those are left out before drawing.
        const std::int32_t top = std::min({s.top.y, s.left.y, s.right.y});
        const std::int32_t bottom = std::max({s.left.y, s.right.y, s.bottom.y});
        if (s.right.x < view.x || s.left.x > view.x + view.width || bottom < view.y || top > view.y + view.height)
            continue;
        const auto c = colour_of(s.kind);
        const ImVec2 t = to_screen(s.top), r = to_screen(s.right), b = to_screen(s.bottom), l = to_screen(s.left);
        if (filled(s.kind)) list->AddQuadFilled(t, r, b, l, IM_COL32(c[0], c[1], c[2], 64));
        list->AddQuad(t, r, b, l, IM_COL32(c[0], c[1], c[2], c[3]), outline_width(s.kind));
    }
    list->PopClipRect();
}

} // namespace vlm::editor_ui
