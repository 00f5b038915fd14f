#include <vlm/editor_ui/dock_layout.hpp>

#include <array>
#include <cmath>

#include <imgui.h>

namespace vlm::editor_ui {

namespace {

float part_of(float fraction, float extent) {
    return std::floor(fraction * extent + 0.5f);
}

} // namespace

std::string_view dock_panel_id(DockPanel panel) {
    static constexpr std::array<std::string_view, dock_panel_count> ids = {"tools", "inspector", "catalogue",
                                                                           "validation", "history"};
    const auto i = static_cast<std::size_t>(panel);
    return i < ids.size() ? ids[i] : "?";
}

DockSplit tiled_dock_split(const DockRect& work, const app::DockProportions& f) {
    DockSplit s;
    const float tools_w = part_of(f.left, work.w);
    const float rest_w = work.w - tools_w;
    const float right_w = part_of(f.right, rest_w);
    const float middle_w = rest_w - right_w;
    const float bottom_h = part_of(f.bottom, work.h);
    const float catalogue_h = part_of(0.45f, work.h);
    const float history_w = part_of(0.4f, middle_w);
    const float right_x = work.x + work.w - right_w;
    const float bottom_y = work.y + work.h - bottom_h;
    auto& p = s.panels;
    p[static_cast<std::size_t>(DockPanel::tools)] = {work.x, work.y, tools_w, work.h};
    p[static_cast<std::size_t>(DockPanel::inspector)] = {right_x, work.y, right_w, work.h - catalogue_h};
    p[static_cast<std::size_t>(DockPanel::catalogue)] = {right_x, work.y + work.h - catalogue_h, right_w, catalogue_h};
    p[static_cast<std::size_t>(DockPanel::validation)] = {work.x + tools_w, bottom_y, middle_w - history_w, bottom_h};
    p[static_cast<std::size_t>(DockPanel::history)] = {work.x + tools_w + middle_w - history_w, bottom_y, history_w,
                                                       bottom_h};
    s.central = {work.x + tools_w, work.y, middle_w, work.h - bottom_h};
    return s;
}

void TiledDockLayout::build(const DockRect& work, const app::DockProportions& f, bool simple) {
    split_ = tiled_dock_split(work, f);
    simple_ = simple;
    fresh_ = true;
}

void TiledDockLayout::place(DockPanel panel) {
    if (!fresh_ || (simple_ && panel == DockPanel::catalogue)) return;
    const DockRect& r = split_[panel];
    ImGui::SetNextWindowPos(ImVec2(r.x, r.y), ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(r.w, r.h), ImGuiCond_Always);
}

void TiledDockLayout::end_frame() {
    fresh_ = false;
}

} // namespace vlm::editor_ui
