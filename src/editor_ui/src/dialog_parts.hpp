#pragma once
// Helpers shared by the editor's menu bar, dialogs and windows (Dear ImGui, main thread).
#include <algorithm>
#include <string>
#include <string_view>

#include <imgui.h>

namespace vlm::editor_ui::detail {

/// Begins the modal popup "{title}{id}" (id begins with "###"), auto-sized, at least as wide as its
/// title, at most as large as the work area and centred in it, so that a large UI scale on a small
/// window keeps the whole dialog inside it; true while it is open (then `ImGui::EndPopup` must
/// follow).
inline bool begin_popup(const char* title, const char* id) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImVec2 work = ImGui::GetMainViewport()->WorkSize;
    const float min_width = ImGui::CalcTextSize(title).x + 2 * style.WindowPadding.x + 2 * style.FramePadding.x;
    ImGui::SetNextWindowSizeConstraints(ImVec2(std::min(min_width, work.x), 0), work);
    // Centred each time it opens, with the size of this opening: a dialog of another kind that
    // opened there before is larger or smaller.
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    const std::string label = std::string(title) + id;
    return ImGui::BeginPopupModal(label.c_str(), nullptr, ImGuiWindowFlags_AlwaysAutoResize);
}

/// The width of a dialog's text fields: 480 pixels, or 0.6 of the work area on a narrow window, so
/// that the field's label stays inside the window.
inline float dialog_item_width() {
    return std::min(0.6f * ImGui::GetMainViewport()->WorkSize.x, 480.0f);
}

/// A text wrapped at 32 font sizes, or at its own width when that is smaller.
inline void dialog_text(const char* text) {
    const float own = ImGui::CalcTextSize(text).x + 1;
    const float wrap = std::min(32 * ImGui::GetFontSize(), own);
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + wrap);
    ImGui::TextUnformatted(text);
    ImGui::PopTextWrapPos();
}

/// The same text as `ImGui::TextDisabled` without a format.
inline void disabled_text(std::string_view text) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopStyleColor();
}

/// `disabled_text` wrapped at the window's right edge, so that a narrow window shows it whole.
inline void wrapped_disabled_text(std::string_view text) {
    ImGui::PushTextWrapPos(0.0f);
    disabled_text(text);
    ImGui::PopTextWrapPos();
}

inline void coloured_text(const ImVec4& colour, std::string_view text) {
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopStyleColor();
}

/// Before an item `width` pixels wide: keeps it on the line of the item before it when it fits
/// inside the window's content width, else lets it begin the next line, so that a row of radio
/// buttons or buttons in a narrow window shows every item.
inline void same_line_if_fits(float width) {
    const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    if (ImGui::GetItemRectMax().x + ImGui::GetStyle().ItemSpacing.x + width <= right) ImGui::SameLine();
}

/// `ImGui::SliderInt` as wide as the window's room less its label's width, so that the label right of
/// it ends inside a narrow window; at least one frame height wide.
inline bool labelled_slider(const char* label, int* value, int low, int high, const char* format = "%d") {
    const float room = ImGui::GetContentRegionAvail().x - ImGui::CalcTextSize(label, nullptr, true).x -
                       ImGui::GetStyle().ItemInnerSpacing.x;
    ImGui::SetNextItemWidth(std::max(room, ImGui::GetFrameHeight()));
    return ImGui::SliderInt(label, value, low, high, format);
}

/// The width of `ImGui::RadioButton` or `ImGui::Checkbox` with the label.
inline float radio_width(const char* label) {
    return ImGui::GetFrameHeight() + ImGui::GetStyle().ItemInnerSpacing.x + ImGui::CalcTextSize(label, nullptr, true).x;
}

/// The width of `ImGui::Button` with the label.
inline float button_width(const char* label) {
    return ImGui::CalcTextSize(label, nullptr, true).x + 2 * ImGui::GetStyle().FramePadding.x;
}

/// The width of a text shown as it stands.
inline float text_width(std::string_view text) {
    return ImGui::CalcTextSize(text.data(), text.data() + text.size()).x;
}

} // namespace vlm::editor_ui::detail
