#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <vlm/editor/command.hpp>
#include <vlm/editor/document.hpp>
#include <vlm/editor/terrain.hpp>
#include <vlm/render/geometry.hpp>

namespace vlm::editor_ui {

enum class Lang : std::uint8_t;

using TerrainOp = editor::terrain::Tool;

/// What the edit under the pointer would do: the round brush's cells, the cells beside it whose
/// corners move, the cells that keep their heights (track or buildings) and the plan's verdict.
struct TerrainPreview {
    std::vector<render::Point> brush;
    std::vector<render::Point> border;
    std::vector<render::Point> blocked;
    bool ok = true;
    std::string message;
};

/// The terrain tool's settings and its running stroke: turns a brush position into one terrain
/// edit, and edits each brush centre once per stroke however long the pointer rests on it.
struct TerrainTool {
    TerrainOp op = TerrainOp::raise;
    std::int32_t strength = 4;
    std::int32_t set_height = 12;
    std::int32_t water_depth = 8;
    bool smooth = false;
    bool active = false;
    bool inverted = false;
    std::int32_t level_height = 12;
    std::vector<render::Point> visited;
    /// The cached preview, the document state and the edit it was made for.
    std::string preview_revision;
    std::string preview_key;
    TerrainPreview preview_cells;

    /// Begins a stroke at a cell; an inverted one (Ctrl or the right button) swaps raise and lower.
    void start(const editor::Document& document, render::Point cell, bool inverted_stroke);
    /// "terrain {operation}".
    std::string label() const;
    TerrainOp effective_op() const;
    editor::TerrainEdit edit_at(render::Point cell, std::int32_t radius) const;
    /// The edit for a cell that has not been a centre of this stroke yet.
    std::optional<editor::TerrainEdit> step(render::Point cell, std::int32_t radius);
    void end();

    /// The tool's panel in the tools window: the operation, then its numbers (expert mode) or
    /// presets (simple mode), and the help text.
    void ui_panel(Lang lang, bool expert);
    void ui_simple(Lang lang);
    void ui_smooth_hill(Lang lang);
};

/// "{tool} {x} {y} {radius} {strength} {height} {smooth}": what makes two previews the same.
std::string preview_key(const editor::TerrainEdit& edit);
/// The preview of the edit at a cell, made again only when the document or the edit changed.
const TerrainPreview& preview(TerrainTool& tool, const editor::Document& document, render::Point cell,
                              std::int32_t radius);

/// "Sea floor", "Deep shore", "Shore", "Normal land", then "Hill 1" ... for bands 4 and up.
std::string height_band_name(int band, Lang lang);

} // namespace vlm::editor_ui
