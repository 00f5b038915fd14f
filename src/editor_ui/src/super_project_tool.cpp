/*
 * Turns the settings for one of two special rail projects into editor commands, a map preview and
 * an ImGui panel. The panel writes its choices straight into the tool's fields, and commands_at
 * and preview read those fields when given a cell. Both find the line's start through the same
 * lookup, so what is previewed begins where a click would place it. Nothing here changes the
 * document: edits leave as returned commands. The remaining distance shown in the panel is cached,
 * because finding it takes a trial removal on a copy of the map data.
 */
#include <vlm/editor_ui/super_project_tool.hpp>

#include <fmt/format.h>
#include <imgui.h>

#include <vlm/editor/super_project.hpp>
#include <vlm/editor_ui/choices.hpp>
#include <vlm/editor_ui/picture_list.hpp>
#include <vlm/sim/transport/project.hpp>

#include "dialog_parts.hpp"
#include "panel_text.hpp"

namespace vlm::editor_ui {

using detail::tr;

namespace {

// Zero selects the first record and any other number the second, so an unexpected project value
// cannot index past the two records used here.
const sim::SuperProject& record_of(const editor::Document& document, std::int32_t project) {
    return document.state().state.super_projects[project == 0 ? 0 : 1];
}

/// A pick list of the tool's settings; a click stores the clicked entry's value.
void pick_value(const char* id, std::vector<Choice> choices, std::int32_t& value, ThumbnailCache* cache) {
    clear_details(choices);
    // A negative result means no entry was clicked, so the value stays as it was. The test must
    // come before the cast, since -1 as std::size_t would be a huge index.
    if (const int picked = picture_list(id, choices, index_of_value(choices, value), cache); picked >= 0)
        value = choices[static_cast<std::size_t>(picked)].value;
}

} // namespace

std::vector<editor::Command> SuperProjectTool::commands_at(const editor::Document& document, render::Point cell,
                                                           bool clear) const {
    // Removal depends only on the selected project; the cell is ignored, so a clear works from
    // anywhere on the map.
    if (clear) return {editor::ClearSuperProject{project}};
    const auto start = editor::project_line_start(document.network(), direction, {cell.x, cell.y});
    // An empty list means no line start was found for this cell, and an already placed project is
    // then left untouched.
    if (!start) return {};
    std::vector<editor::Command> commands;
    // The clear has to precede the set in the list. With a record in state 2, for example, the
    // result is two commands, clear then set; with state 0 it is the set alone.
    if (record_of(document, project).state != 0) commands.emplace_back(editor::ClearSuperProject{project});
    commands.emplace_back(editor::SetSuperProject{
        .project = project, .flag = direction, .x = start->x, .y = start->y, .state = stage, .cells = built});
    return commands;
}

SuperProjectPreview SuperProjectTool::preview(const editor::Document& document, render::Point cell) const {
    SuperProjectPreview out;
    // Without a start the default-constructed preview is returned, matching the empty command list
    // commands_at gives for the same cell.
    const auto start = editor::project_line_start(document.network(), direction, {cell.x, cell.y});
    if (!start) return out;
    // The start found by the editor and the planner's row differ by line_row_offset, so it is
    // subtracted here. The panel adds it back when it shows or passes on a stored start_y. Mixing
    // the two forms shifts the line by that offset.
    const sim::transport::LinePlan plan = sim::transport::project_line_plan(
        document.network(), project, direction, start->x, start->y - sim::transport::line_row_offset);
    out.level = plan.level;
    out.draw_level = plan.shown_level + 1;
    // Each planned cell lands in exactly one list, and the order of the tests decides which. A
    // cell that is both blocked and building counts as blocked, so an obstacle is never hidden by
    // the other two groups.
    for (const sim::transport::PlanCell& c : plan.cells) {
        const render::Point p{c.cell.x, c.cell.y};
        if (c.blocked || c.above)
            out.blocked.push_back(p);
        else if (c.building)
            out.further.push_back(p);
        else
            out.line.push_back(p);
    }
    return out;
}

std::optional<editor::Command> SuperProjectTool::ui_panel(Lang lang, const editor::Document* document, bool expert,
                                                          ThumbnailCache* cache) {
    ImGui::TextWrapped("%s", tr(lang,
                                "Linke Taste: das Projekt auf der Linie durch die Zelle setzen (Start am Rand des "
                                "Dialog-Plans, wie im Spiel). Rechte Taste: das Projekt entfernen. Die Strecke "
                                "entsteht mit dem Bauschritt des Spiels.",
                                "Left button: set the project on the line through the cell (start on the edge of the "
                                "dialog's plan, as in the game). Right button: remove the project. The line is built "
                                "with the game's build step."));
    ImGui::TextUnformatted(tr(lang, "Projekt", "Project"));
    // The picture list needs the document's network, so without a document the simple panel falls
    // back to the same radio buttons as the expert one.
    if (expert || !document) {
        ImGui::RadioButton(tr(lang, "Hochgeschwindigkeitsbahn", "High-speed rail"), &project, 0);
        detail::same_line_if_fits(detail::radio_width(tr(lang, "Schwebebahn", "Maglev")));
        ImGui::RadioButton(tr(lang, "Schwebebahn", "Maglev"), &project, 1);
        ImGui::TextUnformatted(tr(lang, "Richtung", "Direction"));
        ImGui::RadioButton("d = 3", &direction, 0);
        detail::same_line_if_fits(detail::radio_width("d = 5"));
        ImGui::RadioButton("d = 5", &direction, 1);
        if (expert)
            detail::labelled_slider(
                tr(lang, "Stand (0 geplant, 1 im Bau, 2 fertig)", "Stage (0 picked, 1 building, 2 finished)"), &stage,
                0, 2, "%d");
    } else {
        pick_value("projects", project_choices(document->network(), lang), project, cache);
        ImGui::TextUnformatted(tr(lang, "Richtung", "Direction"));
        // The directions have no pictures: their tiles show the placeholder and the corner arrow.
        pick_value("directions", line_choices(lang), direction, nullptr);
    }
    if (!expert) {
        ImGui::TextUnformatted(tr(lang, "Fortschritt", "Progress"));
        // The counter runs along with the labels: planned writes 0, building 1 and finished 2, the
        // same numbers the expert slider sets. Reordering the labels would change what each button
        // stores.
        int value = 0;
        for (const char* label :
             {tr(lang, "geplant", "planned"), tr(lang, "im Bau", "building"), tr(lang, "fertig", "finished")}) {
            detail::same_line_if_fits(detail::radio_width(label));
            ImGui::RadioButton(label, &stage, value++);
        }
    }
    // The slider is hidden at other stages but built keeps its last value, and commands_at passes
    // it along whatever the stage is.
    if (stage == 1) detail::labelled_slider(tr(lang, "Gebaute Zellen", "Cells built"), &built, 0, 256, "%d");
    // Everything below reads the stored record, so the panel ends here when no document is open.
    // The settings above remain usable.
    if (!document) return std::nullopt;

    const sim::SuperProject& r = record_of(*document, project);
    if (expert)
        ImGui::TextUnformatted(fmt::format("state {}  L {}  S ({}, {})  H ({}, {})", r.state, r.level, r.start_x,
                                           r.start_y + sim::transport::line_row_offset, r.head_x, r.head_y)
                                   .c_str());
    else
        ImGui::TextUnformatted(r.state != 0
                                   ? tr(lang, "Auf dieser Karte gesetzt.", "Set on this map.")
                                   : tr(lang, "Auf dieser Karte noch nicht gesetzt.", "Not set on this map yet."));
    const sim::transport::Network& network = document->network();
    // The 10LL factor makes the multiplication at least 64 bits wide, so a large cost is not
    // multiplied in 32-bit arithmetic.
    const std::int64_t cost =
        10LL *
        sim::transport::project_cost(project, r, network.rules.fix_construction_super_project_cost, sim::Currency::dm);
    ImGui::TextUnformatted(fmt::format("{} {} DM", tr(lang, "GESAMT", "TOTAL"), cost).c_str());
    if (r.level > 0) {
        // The explicit this-> is required: the local variable of the same name is already in scope
        // in its own initializer and hides the method.
        const sim::transport::BuildSteps& reach = this->reach(*document);
        ImGui::TextUnformatted(fmt::format("{} {}{}", reach.steps, tr(lang, "Zellen bis zum Rand", "cells to the edge"),
                                           reach.blocked ? tr(lang, " (blockiert)", " (blocked)") : "")
                                   .c_str());
    }
    // The button only hands the command to the caller, which has to apply it. The panel shows the
    // old record until that has happened.
    if (ImGui::Button(tr(lang, "Projekt entfernen", "Remove project"))) return editor::ClearSuperProject{project};
    return std::nullopt;
}

// Returns a reference to the tool's own cached result, which the next call with another project or
// a changed document overwrites. The panel asks on every frame, so both the project and the
// document hash must match before the search is skipped.
const sim::transport::BuildSteps& SuperProjectTool::reach(const editor::Document& document) {
    if (reach_project_ == project && reach_hash_ == document.hash()) return reach_;
    const sim::SuperProject& r = record_of(document, project);
    // Found on the map without the project's own guideway, which would otherwise stand in its own
    // way once any of it is built: the layers a removal of the project leaves.
    sim::transport::Network bare = document.network();
    // The dry run writes its resulting layers into the local copy only, so the document keeps its
    // project. Everything else in the copy stays as the document has it.
    document.dry_run(editor::ClearSuperProject{project}, &bare.layers);
    // Direction and start come from the stored record, not from the tool's current settings,
    // because the answer concerns the line already on the map.
    reach_ = editor::preview_super_project(bare, project, r.direction, r.start_x,
                                           r.start_y + sim::transport::line_row_offset);
    reach_hash_ = document.hash();
    reach_project_ = project;
    return reach_;
}

} // namespace vlm::editor_ui
