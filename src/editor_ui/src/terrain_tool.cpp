/*
 * Runs a terrain brush: a stroke is opened with start, yields edits through step and is closed
 * with end. Both step and the hover preview build their edit with edit_at, so they share the same
 * clamping and tool choice. The preview plans that edit without applying it and is cached in the
 * tool, keyed by the document hash and the edit's text. The panel functions set the fields edit_at
 * reads, either through presets or through the expert sliders.
 */
#include <vlm/editor_ui/terrain_tool.hpp>

#include <algorithm>

#include <fmt/format.h>
#include <imgui.h>

#include <vlm/core/log.hpp>
#include <vlm/editor_ui/shell.hpp>

#include "dialog_parts.hpp"

namespace vlm::editor_ui {

// Fixes what has to stay constant for the whole stroke: whether raise and lower are swapped, and
// the height that levelling aims for. The flags are set before the log line because effective_op
// reads them.
void TerrainTool::start(const editor::Document& document, render::Point cell, bool inverted_stroke) {
    active = true;
    inverted = inverted_stroke;
    visited.clear();
    const bool inside = cell.x >= 0 && cell.x < 128 && cell.y >= 0 && cell.y < 128;
    // Heights are stored row by row, 128 to a row, so cell (5, 2) is entry 2 * 128 + 5 = 261. The
    // mask keeps the low six bits, a height of 0 to 63. A stroke begun off the map uses 12, which
    // is level 3, normal land, in the panel's bands.
    level_height = inside ? document.network().layers.mh[static_cast<std::size_t>(cell.y * 128 + cell.x)] & 63 : 12;
    VLM_LOG("editor.ui", debug, "terrain stroke {} at ({}, {}), level height {}",
            editor::terrain::tool_name(effective_op()), cell.x, cell.y, level_height);
}

std::string TerrainTool::label() const {
    return fmt::format("terrain {}", editor::terrain::tool_name(effective_op()));
}

// The swap applies only during an inverted stroke and only to raise and lower; the other tools act
// the same with either button. The chosen op itself is not modified, so the panel's selection
// survives the stroke.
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
    // Radius and strength are limited here, whatever the caller or panel supplied: a radius of 12
    // becomes 8 and a strength of 0 becomes 1.
    edit.radius = std::clamp(radius, 0, 8);
    edit.strength = std::clamp(strength, 1, 16);
    // Levelling takes the height captured at the start of the stroke, water its own depth, and
    // every other tool carries set_height.
    edit.height = e == TerrainOp::level ? level_height : e == TerrainOp::water ? water_depth : set_height;
    // The checkbox keeps its state when another tool is selected, so the flag is passed on only
    // for raise and lower and is 0 otherwise.
    edit.smooth = (e == TerrainOp::raise || e == TerrainOp::lower) && smooth ? 1 : 0;
    return edit;
}

// Gives at most one edit per centre cell and stroke, so holding the pointer still does not keep
// raising the same spot. Only centres are remembered: with a radius above 0, neighbouring steps
// can still overlap and change the same ground again.
std::optional<editor::TerrainEdit> TerrainTool::step(render::Point cell, std::int32_t radius) {
    if (!active || std::find(visited.begin(), visited.end(), cell) != visited.end()) return std::nullopt;
    visited.push_back(cell);
    return edit_at(cell, radius);
}

// Clearing the flags makes effective_op return the plain tool again, and step yields nothing until
// the next start.
void TerrainTool::end() {
    active = false;
    inverted = false;
    visited.clear();
}

namespace {

const char* in(Lang lang, const char* de, const char* en) {
    return lang == Lang::de ? de : en;
}

/// Radio buttons after the item before them that set `value` to their preset, on as many lines as
/// the window's width needs.
void presets(std::int32_t& value, std::initializer_list<std::pair<const char*, std::int32_t>> choices) {
    for (const auto& [label, preset] : choices) {
        detail::same_line_if_fits(detail::radio_width(label));
        // A value that matches no preset, such as a strength of 6 set with the expert slider,
        // leaves all buttons unlit and is kept until one is clicked.
        if (detail::labelled_radio(label, value == preset)) value = preset;
    }
}

} // namespace

// The text must contain every edit field that can alter the plan. One left out would let preview
// return stale cells after only that field changed.
std::string preview_key(const editor::TerrainEdit& edit) {
    return fmt::format("{} {} {} {} {} {} {}", edit.tool, edit.x, edit.y, edit.radius, edit.strength, edit.height,
                       edit.smooth);
}

// The returned reference points into the tool and is refilled by the next call whose key or
// document hash differs, so copy it if it must outlive that.
const TerrainPreview& preview(TerrainTool& tool, const editor::Document& document, render::Point cell,
                              std::int32_t radius) {
    editor::TerrainEdit edit = tool.edit_at(cell, radius);
    // Before the press, levelling previews the height of the cell under the pointer, as the stroke will.
    if (!tool.active && tool.effective_op() == TerrainOp::level)
        edit.height =
            document.network()
                .layers.mh[static_cast<std::size_t>(std::clamp(cell.y, 0, 127) * 128 + std::clamp(cell.x, 0, 127))] &
            63;
    const std::string key = preview_key(edit);
    if (document.hash() == tool.preview_revision && key == tool.preview_key) return tool.preview_cells;
    tool.preview_revision = document.hash();
    tool.preview_key = key;
    TerrainPreview& p = tool.preview_cells;
    // The reference is to the cached object, so the previous cells have to be dropped before the
    // lists are filled again.
    p = {};
    const auto to_point = [](editor::terrain::GridPoint g) { return render::Point{g.x, g.y}; };
    for (const auto g : editor::terrain::brush_cells(edit.x, edit.y, edit.radius))
        p.brush.push_back(to_point(g));
    const editor::terrain::Plan plan = editor::terrain::plan(document.network().layers, edit);
    p.ok = plan.status == editor::terrain::Status::ok;
    p.message = plan.message;
    for (const auto g : plan.blocked)
        p.blocked.push_back(to_point(g));
    // Looks through border as well, while the loop below is still adding to it. That keeps a cell
    // touching several changed corners from being entered more than once.
    const auto listed = [&](render::Point c) {
        for (const auto* list : {&p.brush, &p.border, &p.blocked})
            if (std::find(list->begin(), list->end(), c) != list->end()) return true;
        return false;
    };
    // Collects the cells outside the brush whose ground moves too, because they share a corner
    // that changes. Corners that keep their height are skipped.
    for (const auto& change : plan.corners) {
        if (change.before == change.after) continue;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const render::Point n{change.point.x + dx, change.point.y + dy};
                // At the map's edge part of the 3 by 3 neighbourhood falls away: for a corner at
                // (0, 5) the three cells with x = -1 are dropped and six remain.
                if (n.x < 0 || n.x > 127 || n.y < 0 || n.y > 127) continue;
                const auto corners = editor::terrain::cell_corners(n.x, n.y);
                // Being near is not enough. Of the candidates, only cells that really have the
                // changed point among their corners are kept, so the loop need not know how
                // corners are numbered.
                if (std::find(corners.begin(), corners.end(), change.point) == corners.end() || listed(n)) continue;
                p.border.push_back(n);
            }
    }
    return p;
}

std::string height_band_name(int band, Lang lang) {
    switch (band) {
    case 0:
        return in(lang, "Meeresgrund", "Sea floor");
    case 1:
        return in(lang, "Tiefes Ufer", "Deep shore");
    case 2:
        return in(lang, "Ufer", "Shore");
    case 3:
        return in(lang, "Normales Land", "Normal land");
    // Hills count from band 4, so band 4 reads "Hill 1" and band 15 "Hill 12". Negative bands
    // would end up here too, so callers have to pass 0 or more.
    default:
        return fmt::format("{} {}", in(lang, "Hügel", "Hill"), band - 3);
    }
}

void TerrainTool::ui_panel(Lang lang, bool expert) {
    // clang-format off
    const std::pair<TerrainOp, const char*> ops[] = {
        {TerrainOp::raise, in(lang, "Heben", "Raise")},             {TerrainOp::lower, in(lang, "Senken", "Lower")},
        {TerrainOp::level, in(lang, "Einebnen", "Level")},          {TerrainOp::smooth, in(lang, "Glätten", "Smooth")},
        {TerrainOp::set, in(lang, "Höhe setzen", "Set height")},    {TerrainOp::water, in(lang, "Wasser", "Water")},
    };
    // clang-format on
    for (std::size_t i = 0; i < std::size(ops); ++i) {
        // Two to a line where the window is wide enough, else one.
        if (i % 2 == 1) detail::same_line_if_fits(detail::radio_width(ops[i].second));
        if (detail::labelled_radio(ops[i].second, op == ops[i].first)) op = ops[i].first;
    }
    // Both modes edit the same fields, so switching between them keeps the settings. Levelling
    // shows no slider or preset because its height comes from the map.
    if (!expert) {
        ui_simple(lang);
    } else if (op == TerrainOp::set) {
        detail::labelled_slider(in(lang, "Höhe (Viertelebenen)", "Height (quarter levels)"), &set_height, 0, 63, "%d");
    } else if (op == TerrainOp::water) {
        // The upper limit of 11 stays one below 12, where normal land begins, so water cannot be
        // set to a land height.
        detail::labelled_slider(in(lang, "Wassertiefe: Eckhöhe", "Water: corner height"), &water_depth, 0, 11, "%d");
    } else if (op != TerrainOp::level) {
        // Reached for raise, lower and smooth; ui_smooth_hill then leaves out its checkbox for the
        // smooth tool.
        detail::labelled_slider(in(lang, "Stärke (Viertelebenen)", "Strength (quarter levels)"), &strength, 1, 16,
                                "%d");
        ui_smooth_hill(lang);
    }
    ImGui::TextWrapped("%s", in(lang,
                                "Linke Taste: Werkzeug, rechte Taste: Heben und Senken vertauscht. Ein Strich ist ein "
                                "Rückgängig-Schritt. Zellen mit Gleisen oder Gebäuden bleiben unverändert (rot).",
                                "Left button: the tool, right button: raise and lower swapped. A stroke is one undo "
                                "step. Cells with tracks or buildings keep their heights (red)."));
}

void TerrainTool::ui_simple(Lang lang) {
    if (op == TerrainOp::set) {
        // Four height steps make one band, so 0 to 63 maps to bands 0 to 15. A height of 14 shows
        // as band 3, and only a click changes it: choosing band 3 again stores 4 * 3 = 12.
        const int band = std::clamp(set_height / 4, 0, 15);
        if (ImGui::BeginCombo(detail::fitted_label(in(lang, "Höhe", "Height")).c_str(),
                              height_band_name(band, lang).c_str())) {
            for (int b = 0; b < 16; ++b)
                if (ImGui::Selectable(height_band_name(b, lang).c_str(), b == band)) set_height = 4 * b;
            // ImGui requires EndCombo only when BeginCombo returned true, so it belongs inside the
            // branch.
            ImGui::EndCombo();
        }
        detail::wrapped_text(in(lang, "Normales Land ist Ebene 3.", "Normal land is level 3."));
    } else if (op == TerrainOp::water) {
        detail::wrapped_text(in(lang, "See / Meer", "Lake / sea"));
        // The presets 8, 4 and 0 are the lowest heights of bands 2, 1 and 0: shore, deep shore and
        // sea floor.
        presets(water_depth, {{in(lang, "flach", "shallow"), 8},
                              {in(lang, "tief", "deep"), 4},
                              {in(lang, "sehr tief", "very deep"), 0}});
    } else if (op != TerrainOp::level) {
        detail::wrapped_text(in(lang, "Stärke", "Strength"));
        presets(
            strength,
            {{in(lang, "sanft", "gentle"), 1}, {in(lang, "mittel", "medium"), 4}, {in(lang, "stark", "strong"), 8}});
        ui_smooth_hill(lang);
    }
}

void TerrainTool::ui_smooth_hill(Lang lang) {
    if (op != TerrainOp::raise && op != TerrainOp::lower) return;
    detail::labelled_checkbox(in(lang, "Hügel glätten", "Smooth hill"), &smooth);
    // The hover test refers to the item submitted last, so nothing may be drawn between the
    // checkbox and this line.
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", in(lang,
                                   "Hebt und senkt als sanfter Hügel mit gleichmäßigen Hängen statt einer Stufe. Je "
                                   "größer der Pinsel, desto flacher der Hang.",
                                   "Raises and lowers as a gentle hill with even slopes instead of one step. The "
                                   "larger the brush, the flatter the slope."));
}

} // namespace vlm::editor_ui
