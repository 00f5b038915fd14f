/*
 * Draws a wrapping grid of picture tiles and reports which one was clicked. picture_list lays out
 * each tile from one font-size unit, takes its picture from the optional cache, and overlays a
 * direction arrow and the label. The geometry of the arrow and the splitting of the label are
 * separate functions without any drawing, so picture_list and draw_arrow only place their results.
 */
#include <vlm/editor_ui/picture_list.hpp>

#include <algorithm>
#include <cmath>
#include <string>

#include <imgui.h>

#include <vlm/editor_ui/thumbnails.hpp>

namespace vlm::editor_ui {

// s is half the arrow's length. For c = (0, 0), s = 10 and a vector of (1, 0), the tip is at (10,
// 0), the tail at (-10, 0), the base of the head at (4.5, 0) and its corners at (4.5, 3.3) and
// (4.5, -3.3).
std::optional<ArrowShape> arrow_shape(Vec2 c, float s, int direction) {
    auto [vx, vy] = arrow_vector(direction);
    // A direction without a vector has no arrow; going on would divide by a length of zero.
    if (vx == 0 && vy == 0) return std::nullopt;
    const float length = std::sqrt(vx * vx + vy * vy);
    vx /= length;
    vy /= length;
    ArrowShape a;
    a.tip = {c.x + vx * s, c.y + vy * s};
    a.tail = {c.x - vx * s, c.y - vy * s};
    a.base = {a.tip.x - vx * 0.55F * s, a.tip.y - vy * 0.55F * s};
    const float w = 0.55F * s * 0.6F;
    a.left = {a.base.x - vy * w, a.base.y + vx * w};
    a.right = {a.base.x + vy * w, a.base.y - vx * w};
    // The lower bound of 2 keeps the shaft of a small arrow visible.
    a.thickness = std::max(0.18F * s, 2.0F);
    return a;
}

void draw_arrow(ImDrawList* list, Vec2 centre, float size, int direction, std::uint32_t colour) {
    const auto a = arrow_shape(centre, size, direction);
    if (!a || !list) return;
    const auto im = [](Vec2 v) { return ImVec2(v.x, v.y); };
    // The shaft ends at the base of the head, so its thick end does not show beside the pointed
    // tip.
    list->AddLine(im(a->tail), im(a->base), colour, a->thickness);
    list->AddTriangleFilled(im(a->tip), im(a->left), im(a->right), colour);
}

// Cuts at the first " (" and drops the space: "Depot (2)" gives "Depot" and "(2)". A label that
// does not end in ")" stays whole, with an empty second part.
std::pair<std::string, std::string> split_tile_label(std::string_view label) {
    const auto at = label.find(" (");
    if (label.size() <= 1 || at == std::string_view::npos || !label.ends_with(")")) return {std::string(label), {}};
    return {std::string(label.substr(0, at)), std::string(label.substr(at + 1))};
}

// Returns the index clicked in this frame, or -1. Clicking the current tile returns its index too.
int picture_list(std::string_view id, std::span<const Choice> choices, int current, ThumbnailCache* cache) {
    const float k = ImGui::GetFontSize();
    const float w = 6.5F * k, h = 7.0F * k;
    // The id is passed as a range because a string_view need not end in a null character.
    ImGui::PushID(id.data(), id.data() + id.size());
    const float right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
    ImDrawList* list = ImGui::GetWindowDrawList();
    const ImGuiStyle& style = ImGui::GetStyle();
    int picked = -1;
    for (std::size_t i = 0; i < choices.size(); ++i) {
        const Choice& choice = choices[i];
        // Taken before the Selectable moves the cursor; everything painted on the tile is placed
        // relative to it.
        const ImVec2 p = ImGui::GetCursorScreenPos();
        ImGui::PushID(static_cast<int>(i));
        if (!choice.available) ImGui::BeginDisabled();
        if (ImGui::Selectable("##tile", static_cast<int>(i) == current, 0, ImVec2(w, h))) picked = static_cast<int>(i);
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
            std::string tip = choice.label;
            if (!choice.note.empty()) tip += "\n" + choice.note;
            if (!choice.detail.empty()) tip += "\n" + choice.detail;
            ImGui::SetTooltip("%s", tip.c_str());
        }
        // A picture not made yet (or none at all) shows the placeholder frame.
        const Thumbnail* picture = cache && !choice.commands.empty() ? cache->get(choice.commands) : nullptr;
        const bool drawn = picture && picture->width > 0 && picture->height > 0;
        if (drawn)
            cache->draw(*picture, {p.x + 2, p.y + k}, {p.x + w - 2, p.y + 4 * k}, 2.0F);
        else
            list->AddRect(ImVec2(p.x + 4, p.y + k), ImVec2(p.x + w - 4, p.y + 4 * k - 2),
                          ImGui::GetColorU32(ImGuiCol_Border), 3.0F, 0, 1.0F);
        // A negative value means no arrow. Over a picture it sits small in the upper right corner;
        // without one it fills the middle of the frame, 3.25 k being half the tile's width.
        if (choice.arrow >= 0) {
            const ImU32 colour = ImGui::GetColorU32(ImGuiCol_PlotHistogram);
            if (drawn)
                draw_arrow(list, {p.x + w - 0.9F * k - 2, p.y + k + 0.9F * k * 0.6F}, 0.9F * k, choice.arrow, colour);
            else
                draw_arrow(list, {p.x + 3.25F * k, p.y + 2.5F * k}, 1.6F * k, choice.arrow, colour);
        }
        // A numbered name keeps its number on a line of its own.
        const auto [main, second] = split_tile_label(choice.label);
        const ImU32 text = ImGui::GetColorU32(ImGuiCol_Text);
        // The clip ends at 6 k and the text starts at 4 k, so the name shows at most two lines.
        const ImVec4 clip(p.x + 2, p.y, p.x + w - 2, p.y + 6 * k);
        list->AddText(ImGui::GetFont(), k, ImVec2(p.x + 3, p.y + 4 * k), text, main.c_str(), nullptr, w - 6, &clip);
        if (!second.empty()) {
            const float height = ImGui::GetFont()->CalcTextSizeA(k, w, w - 6, main.c_str()).y;
            // Lines the name takes after wrapping, capped at the two that show. The 0.01 absorbs
            // rounding: a height of 1.001 k counts as one line, not two. The number then starts at
            // 5 k or 6 k, still inside the 7 k tile.
            const float lines = std::min(2.0F, std::ceil(height / k - 0.01F));
            const ImVec4 tile(p.x + 2, p.y, p.x + w - 2, p.y + h);
            list->AddText(ImGui::GetFont(), k, ImVec2(p.x + 3, p.y + 4 * k + lines * k), text, second.c_str(), nullptr,
                          0, &tile);
        }
        if (!choice.detail.empty()) {
            const ImVec4 tile(p.x + 2, p.y, p.x + w - 2, p.y + h);
            list->AddText(ImGui::GetFont(), 0.8F * k, ImVec2(p.x + 3, p.y + 1),
                          ImGui::GetColorU32(ImGuiCol_TextDisabled), choice.detail.c_str(), nullptr, 0, &tile);
        }
        if (!choice.available) ImGui::EndDisabled();
        ImGui::PopID();
        // The next tile stays in this row only if its full width fits before the right edge, which
        // was measured before the loop.
        if (i + 1 < choices.size() && ImGui::GetItemRectMax().x + style.ItemSpacing.x + w <= right) ImGui::SameLine();
    }
    ImGui::PopID();
    return picked;
}

} // namespace vlm::editor_ui
