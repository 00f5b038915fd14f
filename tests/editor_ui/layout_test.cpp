/*
 * Pins down how a work area is cut into five dock panels and a central rectangle, and how
 * preferred panel sizes become the fractions that drive the cut. The first two tests feed
 * fractions to tiled_dock_split and compare whole-point rectangles; the last checks the fractions
 * dock_proportions returns.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <vlm/app/ui_scale.hpp>
#include <vlm/editor_ui/dock_layout.hpp>

namespace {

using vlm::editor_ui::DockPanel;
using vlm::editor_ui::DockRect;

TEST(TiledDockLayout, SplitsTheWorkArea) {
    struct Case {
        const char* what;
        DockRect work;
        // Left is a share of the full width, right a share of what the tools leave, bottom a share
        // of the full height: 0.25 * 1280 = 320, then 0.4 * (1280 - 320) = 384, and 0.25 * 960 =
        // 240.
        vlm::app::DockProportions f;
        DockRect tools, inspector, catalogue, validation, history, central;
    };
    // clang-format off
    const Case cases[] = {
        {"1280 x 960", {0, 0, 1280, 960}, {0.25f, 0.4f, 0.25f},
         {0, 0, 320, 960}, {896, 0, 384, 528}, {896, 528, 384, 432}, {320, 720, 346, 240}, {666, 720, 230, 240},
         {320, 0, 576, 720}},
        {"odd sizes round to the nearest point", {10, 20, 1001, 801}, {0.25f, 0.5f, 0.25f},
         {10, 20, 250, 801}, {635, 20, 376, 441}, {635, 461, 376, 360}, {260, 621, 225, 200}, {485, 621, 150, 200},
         {260, 20, 375, 601}},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto s = vlm::editor_ui::tiled_dock_split(c.work, c.f);
        EXPECT_EQ(s[DockPanel::tools], c.tools);
        EXPECT_EQ(s[DockPanel::inspector], c.inspector);
        EXPECT_EQ(s[DockPanel::catalogue], c.catalogue);
        EXPECT_EQ(s[DockPanel::validation], c.validation);
        EXPECT_EQ(s[DockPanel::history], c.history);
        EXPECT_EQ(s.central, c.central);
        // The pieces tile the work area without gaps or overlap.
        float area = s.central.w * s.central.h;
        for (const auto& p : s.panels)
            area += p.w * p.h;
        EXPECT_FLOAT_EQ(area, c.work.w * c.work.h);
    }
}

TEST(TiledDockLayout, HistoryTakesTheRoomItsRowsNeedThatTheValidationCanSpare) {
    struct Case {
        // History starts from 0.4 of the middle and grows to its need rounded up (300.2 gives
        // 301), but no further than 346. A validation need of 300 limits it to 576 - 300 = 276;
        // one of 400 would leave 176, so history stays at 230.
        vlm::editor_ui::DockNeeds need;
        float history;
    };
    // The middle of 1280 x 960 is 576 points wide: 0.4 of it is 230.
    for (const Case c : {Case{{0, 0}, 230}, Case{{100, 0}, 230}, Case{{300.2f, 0}, 301}, Case{{400, 0}, 346},
                         Case{{300.2f, 300}, 276}, Case{{300, 400}, 230}}) {
        SCOPED_TRACE(fmt::format("{} {}", c.need.history, c.need.validation));
        const auto s = vlm::editor_ui::tiled_dock_split({0, 0, 1280, 960}, {0.25f, 0.4f, 0.25f}, c.need);
        // The parentheses keep the commas in the braces from splitting the macro's arguments.
        EXPECT_EQ(s[DockPanel::history], (DockRect{896 - c.history, 720, c.history, 240}));
        EXPECT_EQ(s[DockPanel::validation], (DockRect{320, 720, 576 - c.history, 240}));
        EXPECT_EQ(s.central, (DockRect{320, 0, 576, 720})) << "the map keeps its place";
    }
}

TEST(TiledDockLayout, WideScaleSharesTheWidth) {
    // Preferred widths of 400 and 500 in 1000 points are scaled to 0.6 of it together.
    const auto f = vlm::app::dock_proportions(1000, 800, 400, 500, 500);
    EXPECT_NEAR(f.left, 0.2667f, 1e-4f);
    // The right share is taken after the left is removed: 500 shrinks to 333.3, and 333.3 / (1000
    // - 266.7) = 0.4545.
    EXPECT_NEAR(f.right, 0.4545f, 1e-4f);
    // 500 of 800 would be 0.625, but the expected share stops at half the height.
    EXPECT_FLOAT_EQ(f.bottom, 0.5f);
}

} // namespace
