/*
 * Lists the document's undo steps and moves to the state the user clicks by repeated undo or redo.
 * The cursor counts applied steps: 0 is the state before the first listed step, i + 1 the state
 * after row i.
 */
#include <optional>
#include <string>

#include <fmt/format.h>
#include <imgui.h>

#include <vlm/editor_ui/shell.hpp>

#include "dialog_parts.hpp"

namespace vlm::editor_ui {

// From cursor 5 to target 2 this undoes three times and redoes nothing. A failing undo or redo
// ends its loop, so the target may not be reached.
void EditorShell::move_history_to(std::uint64_t target) {
    if (!document_) return;
    while (document_->history().cursor() > target && undo()) {
    }
    while (document_->history().cursor() < target && redo()) {
    }
}

void EditorShell::ui_history() {
    const bool open = begin_panel(DockPanel::history, shell_text(29, lang_));
    if (!open || !document_) {
        // ImGui wants End even when the window is collapsed.
        ImGui::End();
        return;
    }
    const auto& history = document_->history();
    const std::uint64_t cursor = history.cursor();
    if (history.dropped() > 0) detail::disabled_text(fmt::format("{} {}", history.dropped(), shell_text(66, lang_)));
    // Applied after the list is drawn, because moving changes the history that the loop reads by
    // reference.
    std::optional<std::uint64_t> target;
    if (ImGui::Selectable(shell_text(65, lang_), cursor == 0)) target = 0;
    const auto& steps = history.steps();
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(steps.size()));
    while (clipper.Step())
        for (int r = clipper.DisplayStart; r < clipper.DisplayEnd; ++r) {
            const auto i = static_cast<std::size_t>(r);
            const auto& step = steps[i];
            const bool undone = i >= cursor;
            if (undone) ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
            const std::string label = fmt::format("{}. {} ({})##h{}", i + 1, step.label, step.commands.size(), i);
            if (ImGui::Selectable(label.c_str(), cursor == i + 1)) target = i + 1;
            if (undone) ImGui::PopStyleColor();
            if (ImGui::IsItemHovered() && !step.commands.empty())
                ImGui::SetTooltip("%s", step.commands.front().c_str());
        }
    ImGui::End();
    if (target) move_history_to(*target);
}

} // namespace vlm::editor_ui
