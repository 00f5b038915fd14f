#pragma once
// Helpers shared by the editor's menu bar, dialogs and windows (Dear ImGui, main thread).
#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include <imgui.h>
#include <imgui_internal.h>

#include "user_text.hpp"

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

/// Before a labelled item (slider, combo, input field): makes it as wide as the window's room less
/// its label's width, so that the label right of it ends inside the window; where that leaves the
/// item narrower than eight font sizes, the label is drawn above it, wrapped at the window's edge,
/// and the item fills the line. Returns the label to give the item (its visible part hidden when
/// drawn above; the id stays the same in either case).
inline std::string fitted_label(const char* label) {
    const float avail = ImGui::GetContentRegionAvail().x;
    const float room = avail - ImGui::CalcTextSize(label, nullptr, true).x - ImGui::GetStyle().ItemInnerSpacing.x;
    if (room >= 8 * ImGui::GetFontSize()) {
        ImGui::SetNextItemWidth(room);
        return label;
    }
    const char* end = ImGui::FindRenderedTextEnd(label);
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(label, end);
    ImGui::PopTextWrapPos();
    ImGui::SetNextItemWidth(avail);
    return "##" + std::string(label);
}

/// `ImGui::SliderInt` with its label fitted (see `fitted_label`).
inline bool labelled_slider(const char* label, int* value, int low, int high, const char* format = "%d") {
    return ImGui::SliderInt(fitted_label(label).c_str(), value, low, high, format);
}

/// An item drawn with its label beside it (a checkbox, radio button or tree node, whose mark is
/// `mark` pixels wide): where the label does not fit on the line, the item is drawn with its label
/// hidden and the label beside it wraps at the window's edge; `item` draws it given the label.
template <class Item>
bool item_with_wrapped_label(const char* label, float mark, Item&& item) {
    if (mark + ImGui::CalcTextSize(label, nullptr, true).x <= ImGui::GetContentRegionAvail().x) return item(label);
    const std::string id = "##" + std::string(label);
    const bool result = item(id.c_str());
    ImGui::SameLine(0.0f, ImGui::GetStyle().ItemInnerSpacing.x);
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(label, ImGui::FindRenderedTextEnd(label));
    ImGui::PopTextWrapPos();
    return result;
}

/// The room a checkbox's or radio button's box takes before its label.
inline float box_width() {
    return ImGui::GetFrameHeight() + ImGui::GetStyle().ItemInnerSpacing.x;
}

/// `ImGui::Checkbox` whose label wraps at the window's edge where it does not fit on the line.
inline bool labelled_checkbox(const char* label, bool* value) {
    return item_with_wrapped_label(label, box_width(), [&](const char* l) { return ImGui::Checkbox(l, value); });
}

/// `ImGui::RadioButton` of an int choice whose label wraps at the window's edge where it does not fit.
inline bool labelled_radio(const char* label, int* value, int button) {
    return item_with_wrapped_label(label, box_width(),
                                   [&](const char* l) { return ImGui::RadioButton(l, value, button); });
}

/// `ImGui::RadioButton` shown chosen when `active`; true when clicked; its label wraps as above.
inline bool labelled_radio(const char* label, bool active) {
    return item_with_wrapped_label(label, box_width(), [&](const char* l) { return ImGui::RadioButton(l, active); });
}

/// `ImGui::CollapsingHeader` whose label shows whole: where it does not fit in the bar, the bar
/// gives way to an unframed arrow with the label wrapped beside it (the same id, so it stays open
/// or closed as it was).
inline bool labelled_header(const char* label, ImGuiTreeNodeFlags flags = 0) {
    const float arrow = ImGui::GetFontSize() + 4 * ImGui::GetStyle().FramePadding.x;
    if (arrow + ImGui::CalcTextSize(label, nullptr, true).x <= ImGui::GetContentRegionAvail().x)
        return ImGui::CollapsingHeader(label, flags);
    return item_with_wrapped_label(label, arrow, [flags](const char* l) {
        return ImGui::TreeNodeEx(l, (flags | ImGuiTreeNodeFlags_CollapsingHeader) & ~ImGuiTreeNodeFlags_Framed);
    });
}

/// `ImGui::TreeNode` whose label wraps at the window's edge where it does not fit on the line.
inline bool labelled_tree_node(const char* label) {
    const float arrow = ImGui::GetFontSize() + 2 * ImGui::GetStyle().FramePadding.x;
    return item_with_wrapped_label(label, arrow, [](const char* l) { return ImGui::TreeNode(l); });
}

/// A heading or other text wrapped at the window's edge, drawn as it stands (no format).
inline void wrapped_text(std::string_view text) {
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopTextWrapPos();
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

/// `ImGui::Button` whose label wraps inside it where the button would be wider than the window.
inline bool fitted_button(const char* label) {
    const float avail = ImGui::GetContentRegionAvail().x;
    if (button_width(label) <= avail) return ImGui::Button(label);
    const ImVec2 padding = ImGui::GetStyle().FramePadding;
    const char* end = ImGui::FindRenderedTextEnd(label);
    const float wrap = std::max(avail - 2 * padding.x, 1.0f);
    const ImVec2 text = ImGui::CalcTextSize(label, end, false, wrap);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const std::string id = "##" + std::string(label);
    const bool pressed = ImGui::Button(id.c_str(), ImVec2(avail, text.y + 2 * padding.y));
    ImGui::GetWindowDrawList()->AddText(ImGui::GetFont(), ImGui::GetFontSize(),
                                        ImVec2(at.x + padding.x, at.y + padding.y), ImGui::GetColorU32(ImGuiCol_Text),
                                        label, end, wrap);
    return pressed;
}

/// `text_combo` with its label fitted (see `fitted_label`). A preview wider than the box is cut at
/// the box's edge and shown whole as the box's tooltip.
template <class Items>
void labelled_text_combo(const char* label, const std::string& preview, Items&& items) {
    const std::string shown = fitted_label(label);
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const float before = window->DC.CursorMaxPos.x;
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float right = start.x + ImGui::GetContentRegionAvail().x;
    const float box = ImGui::CalcItemWidth() - ImGui::GetFrameHeight() - 2 * ImGui::GetStyle().FramePadding.x;
    text_combo(shown.c_str(), preview, std::forward<Items>(items));
    // The library counts the whole preview as the window's content although it draws it cut.
    window->DC.CursorMaxPos.x = std::max(before, std::min(window->DC.CursorMaxPos.x, right));
    if (text_width(preview) > box && !ImGui::IsPopupOpen(nullptr, ImGuiPopupFlags_AnyPopupId) &&
        ImGui::IsMouseHoveringRect(start, ImVec2(right, start.y + ImGui::GetFrameHeight())))
        ImGui::SetTooltip("%s", preview.c_str());
}

} // namespace vlm::editor_ui::detail
