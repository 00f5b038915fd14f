#pragma once
// Rows and combo boxes that show a user's text whole. The GUI library takes everything from a "##"
// in a label for the widget's id; the names of stops and vehicles may hold "#", so their widgets
// get ids of their own and the text is drawn beside as plain text.
#include <string>

#include <imgui.h>
#include <imgui_internal.h>

namespace vlm::editor_ui::detail {

/// A selectable row whose id is `id` (beginning with "##"), with `text` drawn whole on it; true
/// when it is clicked.
inline bool text_selectable(const char* id, const std::string& text, bool selected) {
    const float x = ImGui::GetCursorPosX();
    const bool pressed = ImGui::Selectable(id, selected);
    ImGui::SameLine(x);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    return pressed;
}

/// A combo box that shows `preview` whole; `items` draws the open list (between the library's
/// BeginCombo and EndCombo).
template <class Items>
void text_combo(const char* label, const std::string& preview, Items&& items) {
    if (ImGui::BeginCombo(label, "", ImGuiComboFlags_CustomPreview)) {
        items();
        ImGui::EndCombo();
    }
    if (ImGui::BeginComboPreview()) {
        ImGui::TextUnformatted(preview.data(), preview.data() + preview.size());
        ImGui::EndComboPreview();
    }
}

} // namespace vlm::editor_ui::detail
