#include <vlm/editor_ui/terrain_tool.hpp>

#include <algorithm>

#include <fmt/format.h>

#include <vlm/core/log.hpp>

namespace vlm::editor_ui {

void TerrainTool::start(const editor::Document& document, render::Point cell, bool inverted_stroke) {
    active = true;
    inverted = inverted_stroke;
    visited.clear();
    const bool inside = cell.x >= 0 && cell.x < 128 && cell.y >= 0 && cell.y < 128;
    level_height = inside ? document.network().layers.mh[static_cast<std::size_t>(cell.y * 128 + cell.x)] & 63 : 12;
    VLM_LOG("editor.ui", debug, "terrain stroke {} at ({}, {}), level height {}",
            editor::terrain::tool_name(effective_op()), cell.x, cell.y, level_height);
}

std::string TerrainTool::label() const {
    return fmt::format("terrain {}", editor::terrain::tool_name(effective_op()));
}

TerrainOp TerrainTool::effective_op() const {
    if (active && inverted) {
        if (op == TerrainOp::raise) return TerrainOp::lower;
        if (op == TerrainOp::lower) return TerrainOp::raise;
    }
    return op;
}

editor::TerrainEdit TerrainTool::edit_at(render::Point cell, std::int32_t radius) const {
    const TerrainOp e = effective_op();
    editor::TerrainEdit edit;
    edit.tool = std::string(editor::terrain::tool_name(e));
    edit.x = cell.x;
    edit.y = cell.y;
    edit.radius = std::clamp(radius, 0, 8);
    edit.strength = std::clamp(strength, 1, 16);
    edit.height = e == TerrainOp::level ? level_height : e == TerrainOp::water ? water_depth : set_height;
    edit.smooth = (e == TerrainOp::raise || e == TerrainOp::lower) && smooth ? 1 : 0;
    return edit;
}

std::optional<editor::TerrainEdit> TerrainTool::step(render::Point cell, std::int32_t radius) {
    if (!active || std::find(visited.begin(), visited.end(), cell) != visited.end()) return std::nullopt;
    visited.push_back(cell);
    return edit_at(cell, radius);
}

void TerrainTool::end() {
    active = false;
    inverted = false;
    visited.clear();
}

} // namespace vlm::editor_ui
