/*
 * Divides the editor's work area into five panel rectangles and a central one, and hands that
 * division to ImGui's windows. The arithmetic sits in `tiled_dock_split`, and both layouts keep
 * its result from the last `build`. One layout pushes the rectangles onto the windows until
 * `end_frame`; the other, compiled in only where ImGui has docking, turns the same proportions
 * into a tree of dock nodes. The factory at the end picks between them at compile time.
 */
#include <vlm/editor_ui/dock_layout.hpp>

#include <algorithm>
#include <array>
#include <cmath>

#include <imgui.h>
#ifdef IMGUI_HAS_DOCK
#include <imgui_internal.h>
#endif

namespace vlm::editor_ui {

namespace {

// Rounds to a whole pixel, halves upwards: 0.25 of 1002 is 250.5 and gives 251.
float part_of(float fraction, float extent) {
    return std::floor(fraction * extent + 0.5f);
}

} // namespace

std::string_view dock_panel_id(DockPanel panel) {
    // The order must follow the values of `DockPanel`, which index it; a value past the end gives
    // "?".
    static constexpr std::array<std::string_view, dock_panel_count> ids = {"tools", "inspector", "catalogue",
                                                                           "validation", "history"};
    const auto i = static_cast<std::size_t>(panel);
    return i < ids.size() ? ids[i] : "?";
}

DockSplit tiled_dock_split(const DockRect& work, const app::DockProportions& f, const DockNeeds& need) {
    DockSplit s;
    const float tools_w = part_of(f.left, work.w);
    const float rest_w = work.w - tools_w;
    const float right_w = part_of(f.right, rest_w);
    const float middle_w = rest_w - right_w;
    const float bottom_h = part_of(f.bottom, work.h);
    const float catalogue_h = part_of(0.45f, work.h);
    // 0.4 of the row, or what its rows need on a narrow window as far as the validation can spare.
    const float validation_keeps = std::max(std::ceil(need.validation), part_of(0.4f, middle_w));
    // With a middle of 600 and needs of 250 (validation) and 320 (history), validation keeps 250,
    // so history gets its 320 of the 350 left. If validation needs 400, only 200 is left and
    // history falls back to its 0.4 share, 240.
    const float history_w =
        std::max(part_of(0.4f, middle_w), std::min(std::ceil(need.history), middle_w - validation_keeps));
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

void TiledDockLayout::build(const DockRect& work, const app::DockProportions& f, bool simple, const DockNeeds& need) {
    split_ = tiled_dock_split(work, f, need);
    simple_ = simple;
    fresh_ = true;
}

void TiledDockLayout::place(DockPanel panel) {
    // Leaving the windows alone once the flag is cleared lets the user move and resize them until
    // the next build.
    if (!fresh_ || (simple_ && panel == DockPanel::catalogue)) return;
    const DockRect& r = split_[panel];
    ImGui::SetNextWindowPos(ImVec2(r.x, r.y), ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(r.w, r.h), ImGuiCond_Always);
}

void TiledDockLayout::end_frame() {
    // Must come after every panel's `place` in the frame; a panel placed later would miss the new
    // layout.
    fresh_ = false;
}

#ifdef IMGUI_HAS_DOCK
namespace {

/// The panels docked into one dock space over the main viewport, the map seen through its
/// central node.
class DockBuilderLayout final : public DockLayout {
public:
    void build(const DockRect& work, const app::DockProportions& f, bool simple, const DockNeeds& need) override {
        split_ = tiled_dock_split(work, f, need);
        (void)simple; // an undrawn catalogue leaves its node empty
        const ImGuiID id = dock_id();
        // The old tree goes first, and the root gets its size before the splits, which divide the
        // size a node has at that moment.
        ImGui::DockBuilderRemoveNode(id);
        ImGui::DockBuilderAddNode(id, ImGuiDockNodeFlags_DockSpace);
        ImGui::DockBuilderSetNodePos(id, ImVec2(work.x, work.y));
        ImGui::DockBuilderSetNodeSize(id, ImVec2(work.w, work.h));
        ImGuiID rest = id;
        // `rest` shrinks with each split, so the order left, right, bottom must match
        // `tiled_dock_split` for the fractions to mean the same.
        const ImGuiID tools = ImGui::DockBuilderSplitNode(rest, ImGuiDir_Left, f.left, nullptr, &rest);
        ImGuiID right = ImGui::DockBuilderSplitNode(rest, ImGuiDir_Right, f.right, nullptr, &rest);
        ImGuiID bottom = ImGui::DockBuilderSplitNode(rest, ImGuiDir_Down, f.bottom, nullptr, &rest);
        ImGuiID inspector = 0, validation = 0;
        const ImGuiID catalogue = ImGui::DockBuilderSplitNode(right, ImGuiDir_Down, 0.45f, nullptr, &inspector);
        const DockRect& h = split_[DockPanel::history];
        // A split takes a ratio, not pixels: 320 beside 280 gives 320 / 600, about 0.53.
        const float history_part = h.w / (h.w + split_[DockPanel::validation].w);
        const ImGuiID history = ImGui::DockBuilderSplitNode(bottom, ImGuiDir_Right, history_part, nullptr, &validation);
        ImGui::DockBuilderDockWindow("###tools", tools);
        ImGui::DockBuilderDockWindow("###inspector", inspector);
        ImGui::DockBuilderDockWindow("###catalogue", catalogue);
        ImGui::DockBuilderDockWindow("###validation", validation);
        ImGui::DockBuilderDockWindow("###history", history);
        ImGui::DockBuilderFinish(id);
    }
    void place(DockPanel) override {}
    void begin_frame() override {
        ImGui::DockSpaceOverViewport(ImGui::GetMainViewport(), ImGuiDockNodeFlags_PassthruCentralNode);
    }
    DockRect central() const override {
        // The live node follows splitters the user has dragged; the computed rectangle serves
        // while there is no node.
        if (const ImGuiDockNode* node = ImGui::DockBuilderGetCentralNode(dock_id()))
            return {node->Pos.x, node->Pos.y, node->Size.x, node->Size.y};
        return split_.central;
    }
    DockRect rect(DockPanel panel) const override { return split_[panel]; }
    bool lost() const override { return ImGui::DockBuilderGetNode(dock_id()) == nullptr; }

private:
    static ImGuiID dock_id() { return ImGui::GetID("vlm-editor-dock"); }
    DockSplit split_;
};

} // namespace
#endif

std::unique_ptr<DockLayout> make_dock_layout() {
#ifdef IMGUI_HAS_DOCK
    return std::make_unique<DockBuilderLayout>();
#else
    return std::make_unique<TiledDockLayout>();
#endif
}

} // namespace vlm::editor_ui
