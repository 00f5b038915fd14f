/*
 * Lists the document's findings by severity and takes the user to the cell a finding names.
 * EditorShell::findings supplies the list to both ui_validation and fix_next, and validates again
 * only when the list is not valid or when the document's hash has changed with no stroke open. A
 * click on a row or marker, like the button that walks the findings, ends in select_cell, which
 * stores the cell and centres the view. fix_cursor_ carries the place in that walk from one press
 * to the next.
 */
#include <vlm/editor_ui/validation_window.hpp>

#include <string>

#include <fmt/format.h>
#include <imgui.h>

#include <vlm/core/log.hpp>
#include <vlm/editor_ui/shell.hpp>

#include "dialog_parts.hpp"

namespace vlm::editor_ui {

namespace {

ImVec4 colour_of(editor::Severity severity) {
    const auto c = severity_colour(severity);
    return {c[0], c[1], c[2], c[3]};
}

// The position in this array also indexes severity_texts and the counts arrays, and those counts
// are filled by the enumerator's numeric value. Error, warning and info therefore have to be
// numbered 0, 1 and 2, or headers, counts and rows would disagree.
constexpr editor::Severity severities[] = {editor::Severity::error, editor::Severity::warning, editor::Severity::info};
constexpr std::uint16_t severity_texts[] = {62, 63, 64};

// One negative coordinate is enough to mean that the finding has no cell; (0, 0) is a real one.
bool has_cell(const editor::Finding& f) {
    return f.x >= 0 && f.y >= 0;
}

} // namespace

std::array<float, 4> severity_colour(editor::Severity severity) {
    switch (severity) {
    case editor::Severity::error:
        return {1.0f, 0.35f, 0.3f, 1.0f};
    case editor::Severity::warning:
        return {1.0f, 0.8f, 0.3f, 1.0f};
    default:
        return {0.6f, 0.75f, 1.0f, 1.0f};
    }
}

// ImGui hides the text from "##" on but still hashes it into the id, so two findings with the same
// cell, rule and text remain separate widgets. The index is the position in the whole list, not
// within a severity.
std::string finding_row(const editor::Finding& f, std::size_t index) {
    const std::string cell = has_cell(f) ? fmt::format("({}, {})  ", f.x, f.y) : std::string();
    return fmt::format("{}[{}] {}##f{}", cell, f.rule, f.text, index);
}

// Returns the cell clicked in this frame, or nothing; changing the selection is left to the
// caller.
std::optional<render::Point> ui_finding_list(std::span<const editor::Finding> list, Lang lang,
                                             std::optional<render::Point> selected) {
    std::size_t counts[3] = {0, 0, 0};
    // A severity value above 2 is counted in the last group, which keeps the index inside the
    // array.
    for (const auto& f : list)
        ++counts[std::min<std::size_t>(static_cast<std::size_t>(f.severity), 2)];
    std::optional<render::Point> clicked;
    const auto is_selected = [&](std::int32_t x, std::int32_t y) {
        return selected && selected->x == x && selected->y == y;
    };
    for (std::size_t s = 0; s < 3; ++s) {
        if (counts[s] == 0) continue;
        // The rows of one severity, so that the clipper can skip those out of sight.
        std::vector<std::size_t> rows;
        rows.reserve(counts[s]);
        for (std::size_t i = 0; i < list.size(); ++i)
            if (list[i].severity == severities[s]) rows.push_back(i);
        ImGui::PushStyleColor(ImGuiCol_Text, colour_of(severities[s]));
        // With "###" ImGui builds the id from that part alone, so a header keeps its open or
        // closed state when the count or the language changes.
        const std::string header = fmt::format("{} ({})###sev{}", shell_text(severity_texts[s], lang), counts[s], s);
        const bool shown = ImGui::CollapsingHeader(header.c_str(), ImGuiTreeNodeFlags_DefaultOpen);
        if (shown) {
            ImGuiListClipper clipper;
            clipper.Begin(static_cast<int>(rows.size()));
            while (clipper.Step())
                for (int r = clipper.DisplayStart; r < clipper.DisplayEnd; ++r) {
                    // r counts within this severity's rows; rows[r] leads back to the position in
                    // the whole list, which the row's id is made from.
                    const std::size_t i = rows[static_cast<std::size_t>(r)];
                    const auto& f = list[i];
                    // A row without a cell can be pressed but reports no click and is not
                    // highlighted; its tooltip appears instead.
                    if (ImGui::Selectable(finding_row(f, i).c_str(), has_cell(f) && is_selected(f.x, f.y)) &&
                        has_cell(f))
                        clicked = render::Point{f.x, f.y};
                    if (!has_cell(f) && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", shell_text(133, lang));
                }
        }
        // The pop stands outside the shown branch because the colour was pushed for a closed
        // header too.
        ImGui::PopStyleColor();
    }
    return clicked;
}

// Returns a reference to findings_ itself, so a later call that validates anew changes the list
// under whoever still holds it.
const std::vector<editor::Finding>& EditorShell::findings() {
    if (!document_) {
        findings_.clear();
        findings_valid_ = false;
        return findings_;
    }
    // While a stroke is open the list stays the one from before it, the window says so; a list of
    // a map no longer shown is never kept.
    if (findings_valid_ && (stroke_open_ || findings_hash_ == document_->hash())) return findings_;
    findings_ = editor::validate(*document_, editor::ValidateOptions{});
    findings_hash_ = document_->hash();
    findings_valid_ = true;
    // A shorter list can leave the cursor past its end; the walk then starts again from the first
    // finding.
    if (fix_cursor_ >= findings_.size()) fix_cursor_ = 0;
    VLM_LOG("editor.validate", debug, "{} finding(s) at {}", findings_.size(), findings_hash_.substr(0, 12));
    return findings_;
}

void EditorShell::select_cell(render::Point cell) {
    selected_ = cell;
    selected_valid_ = true;
    view_.centre_on(cell);
}

// Returns false, with selection and status untouched, when no finding has a cell.
bool EditorShell::fix_next() {
    const auto& list = findings();
    // Errors first, then warnings, then notes, walked round by a cursor of its own: findings that
    // share a cell are each reached, whatever cell was chosen in between.
    std::vector<const editor::Finding*> order;
    for (const auto severity : severities)
        for (const auto& f : list)
            if (f.severity == severity && has_cell(f)) order.push_back(&f);
    if (order.empty()) return false;
    // With three entries and a cursor of 2, the third is chosen and the cursor returns to 0. The
    // modulo on reading is needed too: findings bounds the cursor by the full list, which can be
    // longer than order since it includes findings without a cell.
    const std::size_t next = fix_cursor_ % order.size();
    fix_cursor_ = (next + 1) % order.size();
    select_cell({order[next]->x, order[next]->y});
    status_ = fmt::format("[{}] {}", order[next]->rule, order[next]->text);
    VLM_LOG("editor.ui", debug, "fix next: [{}] at ({}, {})", order[next]->rule, order[next]->x, order[next]->y);
    return true;
}

void EditorShell::ui_validation() {
    const auto& list = findings();
    std::size_t counts[3] = {0, 0, 0};
    bool any_cell = false;
    for (const auto& f : list) {
        ++counts[std::min<std::size_t>(static_cast<std::size_t>(f.severity), 2)];
        any_cell = any_cell || has_cell(f);
    }
    std::string title = shell_text(28, lang_);
    if (document_) title += fmt::format(" ({}|{}|{})", counts[0], counts[1], counts[2]);
    const bool open = begin_panel(DockPanel::validation, title.c_str());
    // ImGui wants End for a window that is collapsed or hidden as well, so the early return calls
    // it too.
    if (!open) {
        ImGui::End();
        return;
    }
    if (!export_findings_.empty())
        detail::coloured_text(colour_of(editor::Severity::error),
                              fmt::format("{} {}", shell_text(110, lang_), export_findings_.size()));
    // The counts and the button go on as many lines as the window's width needs.
    for (std::size_t s = 0; s < 3; ++s) {
        const std::string count = fmt::format("{} {}", shell_text(severity_texts[s], lang_), counts[s]);
        if (s > 0) detail::same_line_if_fits(detail::text_width(count));
        detail::coloured_text(colour_of(severities[s]), count);
    }
    const std::string fix = fmt::format("{}###fixnext", shell_text(124, lang_));
    detail::same_line_if_fits(detail::button_width(fix.c_str()));
    ImGui::BeginDisabled(!any_cell);
    if (ImGui::Button(fix.c_str())) fix_next();
    ImGui::EndDisabled();
    // ImGui reports no hover over a disabled item unless this flag asks for it, and the tooltip
    // should also appear when the button is greyed out.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", shell_text(125, lang_));
    // The note wraps: the window is narrower than a sentence on a small screen.
    if (document_ && findings_valid_ && findings_hash_ != document_->hash())
        detail::wrapped_disabled_text(shell_text(126, lang_));
    else
        detail::wrapped_disabled_text(shell_text(list.empty() ? 61 : 127, lang_));

    ImGui::BeginChild("##findings", ImVec2(0, 0), false, ImGuiWindowFlags_HorizontalScrollbar);
    // The selection is copied before the rows are drawn, so findings and markers are compared with
    // the same cell even if a click changes it in between.
    const auto selected = selected_cell();
    if (const auto clicked = ui_finding_list(list, lang_, selected)) select_cell(*clicked);
    const auto is_selected = [&](std::int32_t x, std::int32_t y) {
        return selected && selected->x == x && selected->y == y;
    };
    // Markers are listed only while there are no export findings. Their "##m" ids keep them apart
    // from the "##f" rows in the same child window.
    if (export_findings_.empty())
        for (std::size_t i = 0; i < markers_.size(); ++i) {
            const auto& m = markers_[i];
            const std::string label = fmt::format("({}, {})  {}##m{}", m.cell.x, m.cell.y, m.text, i);
            if (ImGui::Selectable(label.c_str(), is_selected(m.cell.x, m.cell.y))) select_cell(m.cell);
        }
    ImGui::EndChild();
    ImGui::End();
}

} // namespace vlm::editor_ui
