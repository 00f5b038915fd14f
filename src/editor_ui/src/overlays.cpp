#include <vlm/editor_ui/overlays.hpp>

#include <algorithm>
#include <span>
#include <vector>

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
        for (OverlayShape& s : shapes)
            s.grid = true;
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

namespace {

bool outside(const OverlayShape& s, const render::Rect& view) {
    const std::int32_t top = std::min({s.top.y, s.left.y, s.right.y});
    const std::int32_t bottom = std::max({s.left.y, s.right.y, s.bottom.y});
    return s.right.x < view.x || s.left.x > view.x + view.width || bottom < view.y || top > view.y + view.height;
}

/// Lays a row's edges into polylines, each marked with whether two cells share its edges.
class GridRows {
public:
    explicit GridRows(std::vector<GridLine>& lines) : lines_(lines) {}

    void add(std::span<const OverlayShape> row, std::span<const OverlayShape> next) {
        // The upper zigzag: shared where the row before laid its lower edges on it.
        render::Point at = row.front().left;
        for (std::size_t i = 0; i < row.size(); ++i) {
            step(at, row[i].top, i < upper_left_.size() && upper_left_[i]);
            step(row[i].top, row[i].right, i < upper_right_.size() && upper_right_[i]);
            at = row[i].right;
        }
        end();
        // Where the next row lies against this one, its cell `shift` places further on has this
        // row's first bottom corner as its left corner.
        std::ptrdiff_t shift = 0;
        for (const std::ptrdiff_t d : {0, 1, -1})
            if (const OverlayShape* c = at_index(next, d); c && c->left == row.front().bottom) shift = d;
        std::vector<bool> next_left(next.size()), next_right(next.size());
        for (std::size_t i = 0; i < row.size(); ++i) {
            const OverlayShape& s = row[i];
            const auto k = static_cast<std::ptrdiff_t>(i) + shift;
            const OverlayShape* before = at_index(next, k - 1);
            const OverlayShape* below = at_index(next, k);
            // An edge the next row shares is laid with its upper zigzag; the rest only this cell owns.
            if (before && before->top == s.left && before->right == s.bottom)
                next_right[static_cast<std::size_t>(k - 1)] = true;
            else
                step(s.left, s.bottom, false);
            if (below && below->left == s.bottom && below->top == s.right)
                next_left[static_cast<std::size_t>(k)] = true;
            else
                step(s.bottom, s.right, false);
        }
        end();
        upper_left_ = std::move(next_left);
        upper_right_ = std::move(next_right);
    }

    /// The next row added does not follow the last one.
    void skip() {
        upper_left_.clear();
        upper_right_.clear();
    }

private:
    static const OverlayShape* at_index(std::span<const OverlayShape> shapes, std::ptrdiff_t i) {
        return i >= 0 && static_cast<std::size_t>(i) < shapes.size() ? &shapes[static_cast<std::size_t>(i)] : nullptr;
    }
    void step(render::Point from, render::Point to, bool shared) {
        if (line_.points.empty() || line_.points.back() != from || line_.shared != shared) {
            end();
            line_.points.push_back(from);
            line_.shared = shared;
        }
        line_.points.push_back(to);
    }
    void end() {
        if (line_.points.size() >= 2) lines_.push_back(line_);
        line_.points.clear();
    }

    std::vector<GridLine>& lines_;
    GridLine line_;
    // Which upper edges of the next row's cells this row shares: the left and the right one.
    std::vector<bool> upper_left_, upper_right_;
};

/// The end of the run of grid cells from `from` that form one row.
std::size_t row_end(std::span<const OverlayShape> shapes, std::size_t from) {
    std::size_t end = from + 1;
    while (end < shapes.size() && shapes[end].grid && shapes[end].left == shapes[end - 1].right)
        ++end;
    return end;
}

} // namespace

std::vector<GridLine> grid_lines(std::span<const OverlayShape> shapes, const render::Rect& view) {
    std::vector<GridLine> lines;
    GridRows rows(lines);
    for (std::size_t i = 0; i < shapes.size();) {
        if (!shapes[i].grid) {
            ++i;
            continue;
        }
        const std::size_t end = row_end(shapes, i);
        const std::size_t next_end = end < shapes.size() && shapes[end].grid ? row_end(shapes, end) : end;
        const auto row = shapes.subspan(i, end - i);
        // Rows wholly off the view (those below it, kept for high cells) are left out.
        if (std::all_of(row.begin(), row.end(), [&](const OverlayShape& s) { return outside(s, view); }))
            rows.skip();
        else
            rows.add(row, shapes.subspan(end, next_end - end));
        i = end;
    }
    return lines;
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
    // Each grid edge is drawn once: where two cells' outlines lie over each other, with the colour
    // that the two passes give, so the grid looks as if every cell were outlined on its own.
    const auto g = colour_of(0);
    const int twice = 255 - (255 - g[3]) * (255 - g[3]) / 255;
    const ImU32 lone_colour = IM_COL32(g[0], g[1], g[2], g[3]);
    const ImU32 shared_colour = IM_COL32(g[0], g[1], g[2], twice);
    std::vector<ImVec2> points;
    for (const GridLine& line : grid_lines(shapes, view)) {
        points.clear();
        for (const render::Point p : line.points)
            points.push_back(to_screen(p));
        list->AddPolyline(points.data(), static_cast<int>(points.size()), line.shared ? shared_colour : lone_colour, 0,
                          outline_width(0));
    }
    for (const OverlayShape& s : shapes) {
        if (s.grid || outside(s, view)) continue;
        const auto c = colour_of(s.kind);
        const ImVec2 t = to_screen(s.top), r = to_screen(s.right), b = to_screen(s.bottom), l = to_screen(s.left);
        if (filled(s.kind)) list->AddQuadFilled(t, r, b, l, IM_COL32(c[0], c[1], c[2], 64));
        list->AddQuad(t, r, b, l, IM_COL32(c[0], c[1], c[2], c[3]), outline_width(s.kind));
    }
    list->PopClipRect();
}

} // namespace vlm::editor_ui
