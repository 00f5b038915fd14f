// The shell's clicks and panels of the town and Super Project tools, and the scenario panel's changes.
#include <vlm/editor_ui/shell.hpp>

#include <fmt/format.h>

#include <vlm/core/log.hpp>
#include <vlm/editor/cell_classes.hpp>
#include <vlm/editor_ui/refusals.hpp>

namespace vlm::editor_ui {

// Only cells with houses or apartment blocks are repainted, so a wide brush that also covers other
// ground leaves that ground alone.
void EditorShell::clear_town(render::Point p) {
    if (!document_ || tool_ != Tool::town) return;
    // Joins an open stroke, and closes it whether or not it was open before.
    begin_stroke("clear town");
    for (const render::Point cell : brush_cells(p, brush_)) {
        const editor::GroundKind kind = editor::cell_info(document_->network().layers, cell.x, cell.y).kind;
        if (kind == editor::GroundKind::houses || kind == editor::GroundKind::apartment_blocks)
            paint_surface(cell, editor::Surface::open_land);
    }
    end_stroke();
}

// An empty answer means there is no objection here. Expert mode always gets one, so there a tower
// on a slope is left for the command itself to accept or refuse.
std::string EditorShell::town_hint_text(render::Point cell) {
    if (!document_ || expert_ || !sim::transport::MapLayers::on_map(cell.x, cell.y) ||
        editor::is_flat(document_->network().layers, cell.x, cell.y))
        return {};
    return text("Nur auf ebenem Land.", "Only on flat land.");
}

// Splits on the chosen entry: a surface goes to the brush and returns true whatever the brush
// changed, while a high-rise becomes a single place or remove command whose outcome is returned.
bool EditorShell::town_at(render::Point p, bool remove) {
    if (!document_ || tool_ != Tool::town) return false;
    if (town_.surface()) {
        if (remove)
            clear_town(p);
        else
            paint(p, false);
        return true;
    }
    if (!remove) {
        if (const std::string hint = town_hint_text(p); !hint.empty()) {
            VLM_LOG("editor.ui", warn, "place tower ({}, {}) refused: not flat land", p.x, p.y);
            set_status(90, hint);
            return false;
        }
    }
    // Must run before tower_command(), which copies built and target as they stand. The refresh
    // first fits them to the present city and strictness.
    town_.refresh(document_->city(), transport_.strictness);
    ToolCommand request;
    if (remove) {
        request.command = editor::RemoveTower{p.x, p.y};
        request.label = "remove tower";
    } else {
        request.command = town_.tower_command(p);
        request.label = "place tower";
    }
    return run_tool_command(request);
}

// Runs the commands as one stroke. The first refusal rolls back those that went through before it,
// so the document keeps all of them or none. The caller must have checked document_. With as_told
// the status shows the command's own message, otherwise show_refusal() words it.
bool EditorShell::run_all_or_nothing(const std::string& label, const std::vector<editor::Command>& commands,
                                     bool as_told) {
    // Closes a stroke that is still open, so that a rollback here cannot take earlier painting
    // with it.
    end_stroke();
    begin_stroke(label);
    for (const editor::Command& command : commands) {
        const editor::Result r = document_->execute(command);
        if (r.ok()) continue;
        VLM_LOG("editor.ui", warn, "{} refused: {}", label, log::printable(r.message));
        // This path leaves without end_stroke(), so the stroke's flag and its cells are reset by
        // hand.
        stroke_open_ = false;
        document_->rollback();
        stroke_cells_.clear();
        if (as_told)
            set_status(90, r.message);
        else
            show_refusal(r);
        return false;
    }
    end_stroke();
    return true;
}

// An empty command list means that no line passes through the cell. That is told to the user and
// leaves the document as it was.
bool EditorShell::super_project_at(render::Point p, bool clear) {
    if (!document_ || tool_ != Tool::super_project) return false;
    const std::vector<editor::Command> commands = super_project_.commands_at(*document_, p, clear);
    if (commands.empty()) {
        VLM_LOG("editor.ui", warn, "super project ({}, {}): no line passes here", p.x, p.y);
        set_status(90, with_technical_message(
                           shell_text(118, lang_),
                           "no Super Project line through this cell (rows 0..5 and 127 cannot be picked)", expert_));
        return false;
    }
    if (!run_all_or_nothing(clear ? "clear super project" : "set super project", commands)) return false;
    // back() is valid because the empty list returned above. Of several commands the status shows
    // just the last.
    status_ = editor::command_to_json(commands.back()).dump();
    return true;
}

// The order keeps a refused edit from being half applied: the remake-only values are checked
// before a command runs, and stored only after all commands have succeeded. An edit with neither
// part returns false.
bool EditorShell::apply_scenario(const ScenarioEdit& edit) {
    if (!document_ || (edit.commands.empty() && !edit.remake_only)) return false;
    if (edit.remake_only)
        if (const auto problem = editor::check_scenario_start(*edit.remake_only)) {
            VLM_LOG("editor.ui", warn, "scenario refused: {}", *problem);
            set_status(90, *problem);
            return false;
        }
    end_stroke();
    // A refused value is told in the words of its check (a name's characters, a due date), which
    // say what to change; the tools' short explanations have no sentence for them.
    if (!edit.commands.empty() && !run_all_or_nothing("scenario", edit.commands, true)) return false;
    // The remake-only values live in the map information, beside the undo history.
    if (edit.remake_only) document_->set_map_info(editor::map_info_to_json(document_->map_info(), *edit.remake_only));
    // Counts commands alone, so an edit of just the remake-only values reads "scenario: 0
    // change(s), remake-only options".
    status_ =
        fmt::format("scenario: {} change(s){}", edit.commands.size(), edit.remake_only ? ", remake-only options" : "");
    return true;
}

void EditorShell::ui_town_panel() {
    if (document_) town_.refresh(document_->city(), transport_.strictness);
    // Only a high-rise has a preview; it is drawn again when what it shows changes.
    if (!town_.surface()) {
        // With no cell under the pointer, a fixed one stands in, so the panel still has a preview.
        const render::Point cell = hover_valid_ ? hover_ : render::Point{10, 46};
        const std::array<std::int32_t, 4> key{town_.sprite, town_.building_state(), cell.x, cell.y};
        if (key != tower_preview_key_) {
            // The key is stored before the attempt, so a preview that throws is not drawn and
            // logged again each frame, but only once the sprite, the state or the cell changes.
            tower_preview_key_ = key;
            try {
                tower_preview_ = tower_preview(*renderer_, static_cast<std::uint16_t>(town_.sprite),
                                               town_.building_state(), cell.x, cell.y);
            } catch (const std::exception& e) {
                VLM_LOG("editor.ui", warn, "tower preview failed: {}", log::printable(e.what(), 4096));
                tower_preview_.clear();
            }
        }
    }
    town_.ui_panel(lang_, tower_preview_, thumbnails_.get(), expert_);
}

} // namespace vlm::editor_ui
