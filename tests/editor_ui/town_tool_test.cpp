#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include <vlm/editor/catalogue.hpp>
#include <vlm/editor/cell_classes.hpp>
#include <vlm/editor/document.hpp>
#include <vlm/editor/super_project.hpp>
#include <vlm/editor/tool_steps.hpp>
#include <vlm/editor_ui/shell.hpp>
#include <vlm/editor_ui/town_tool.hpp>

#include "editor_fixtures.hpp"
#include "map_fixtures.hpp"

namespace {

using namespace vlm;
using namespace vlm::editor_ui;
using vlm::editor_ui::test::TwinShell;

TEST(TownTool, ChoicesStoreysAndBuildingState) {
    TownTool tool;
    EXPECT_EQ(tool.surface(), std::nullopt);
    EXPECT_EQ(tool.choose(2), editor::tower_category(152));
    EXPECT_EQ(tool.surface(), editor::Surface::apartment_blocks);
    tool.choose(1);
    EXPECT_EQ(tool.surface(), editor::Surface::houses);

    // A sprite without a subsidiary category cannot stay protected.
    tool.protect = true;
    EXPECT_GE(tool.choose(0x98), 0);
    EXPECT_EQ(tool.surface(), std::nullopt);
    EXPECT_TRUE(tool.protect);
    EXPECT_LT(tool.choose(0xA7), 0);
    EXPECT_FALSE(tool.protect);

    tool.built = 2;
    tool.target = 5;
    tool.growing = true;
    EXPECT_EQ(tool.building_state(), 0xD2);
    const editor::SetTower c = tool.tower_command({7, 9});
    EXPECT_EQ(c,
              (editor::SetTower{.x = 7, .y = 9, .sprite = 0xA7, .built = 2, .target = 5, .growing = 1, .protect = 0}));

    // Storeys fit the sprite: a landmark has its fixed height, others keep built below target.
    const TwinShell g;
    const sim::city::City& city = g.shell->document()->city();
    tool.choose(0x96);
    tool.refresh(city, editor::Strictness::game_rules);
    const editor::TowerStoreys landmark = editor::tower_storeys(city, 0x96, editor::Strictness::game_rules);
    EXPECT_TRUE(tool.fixed);
    EXPECT_EQ(tool.built, landmark.max - 1);
    EXPECT_EQ(tool.target, landmark.max - 1);
    tool.choose(0x98);
    tool.built = 7;
    tool.target = 7;
    tool.refresh(city, editor::Strictness::format_only);
    EXPECT_FALSE(tool.fixed);
    EXPECT_EQ(tool.max_storeys, 8);
    EXPECT_EQ(tool.target, 7);
    EXPECT_EQ(tool.built, 7);
}

TEST(TownTool, PreviewCellKeepsThePictureVariant) {
    struct Case {
        int x, y;
        render::Point cell;
    };
    // clang-format off
    const Case cases[] = {
        {47, 0, {100, 46}}, {0, 46, {99, 46}}, {20, 28, {2, 46}}, {10, 46, {10, 46}}, {127, 127, {10, 46}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        const render::Point p = tower_preview_cell(c.x, c.y);
        EXPECT_EQ(p, c.cell);
        EXPECT_EQ((p.x + p.y) % 99, (c.x + c.y) % 99);
    }
}

TEST(TownTool, PreviewListsTheSpritesOfTheTowerCell) {
    const render::MapGraphics graphics = render::test::patterned_graphics();
    render::MapRenderer renderer(graphics, {});
    TownTool tool;
    tool.choose(0x98);
    tool.built = 0;
    tool.target = 0;
    const auto low = tower_preview(renderer, 0x98, tool.building_state(), 30, 40);
    EXPECT_EQ(renderer.trace, nullptr);
    ASSERT_FALSE(low.empty());
    EXPECT_EQ(low.front().level, 3);
    tool.built = 3;
    tool.target = 3;
    const auto high = tower_preview(renderer, 0x98, tool.building_state(), 30, 40);
    EXPECT_GT(high.size(), low.size());
    for (std::size_t i = 1; i < high.size(); ++i)
        EXPECT_GE(high[i].level, high[i - 1].level) << "bottom to top";
}

TEST(ShellTown, PaintsHousesAndPlacesHighRises) {
    TwinShell g;
    EditorShell& shell = *g.shell;
    shell.set_tool(Tool::town);
    ASSERT_EQ(shell.tool(), Tool::town);
    shell.town_tool().choose(1);
    shell.set_brush(3);
    const auto before = g.steps();
    ASSERT_TRUE(shell.town_at({20, 20}, false));
    ASSERT_EQ(g.steps(), before + 1);
    EXPECT_EQ(shell.document()->history().steps().back().label, "paint town");
    for (int y = 19; y <= 21; ++y)
        for (int x = 19; x <= 21; ++x) {
            const editor::CellInfo info = g.info(x, y);
            EXPECT_EQ(info.top_sprite, 0xBD) << x << ", " << y;
            EXPECT_EQ(info.top_level, info.ground_level) << x << ", " << y;
        }
    EXPECT_NE(g.info(22, 20).top_sprite, 0xBD);

    // Ctrl + click turns only the town's cells back into open land, as one step.
    shell.set_brush(5);
    ASSERT_TRUE(shell.town_at({20, 20}, true));
    EXPECT_EQ(g.steps(), before + 2);
    EXPECT_EQ(shell.document()->history().steps().back().label, "clear town");
    EXPECT_EQ(g.info(20, 20).kind, editor::GroundKind::open_land);

    // A high-rise on a flat cell, then its removal.
    shell.town_tool().choose(0x98);
    ASSERT_TRUE(shell.town_at({40, 40}, false)) << shell.status_text();
    EXPECT_EQ(shell.document()->history().steps().back().label, "place tower");
    const auto stack = editor::stack_at(g.layers(), 40, 40);
    EXPECT_NE(std::ranges::find(stack, std::uint8_t{0x98}), stack.end());
    EXPECT_NE(g.ma(40, 40) & 0x80, 0);
    EXPECT_EQ(g.ma(40, 40), shell.town_tool().building_state());
    ASSERT_TRUE(shell.town_at({40, 40}, true)) << shell.status_text();
    EXPECT_EQ(shell.document()->history().steps().back().label, "remove tower");
    EXPECT_EQ(g.info(40, 40).kind, editor::GroundKind::open_land);
    EXPECT_FALSE(shell.town_at({41, 41}, true));
    EXPECT_TRUE(shell.status_text().starts_with("Refused: ")) << shell.status_text();
}

TEST(ShellTown, SlopesAreRefusedBeforeTheCommandOutsideExpertMode) {
    TwinShell g;
    EditorShell& shell = *g.shell;
    editor::TerrainEdit raise;
    raise.x = 50;
    raise.y = 50;
    ASSERT_TRUE(shell.document()->execute(raise).ok());
    ASSERT_FALSE(editor::is_flat(g.layers(), 50, 50));
    shell.set_tool(Tool::town);
    shell.town_tool().choose(0x98);
    const auto before = g.steps();
    shell.set_hover({50, 50});
    EXPECT_EQ(shell.pointer_hint(), "Only on flat land.");
    EXPECT_FALSE(shell.town_at({50, 50}, false));
    EXPECT_EQ(shell.status_text(), "Refused: Only on flat land.");
    EXPECT_EQ(g.steps(), before);
    shell.set_hover({60, 60});
    EXPECT_EQ(shell.pointer_hint(), "");

    // Experts meet the command's own refusal, hovering and clicking alike.
    shell.set_expert(true);
    shell.set_hover({50, 50});
    const std::string hint = shell.pointer_hint();
    EXPECT_FALSE(shell.town_at({50, 50}, false));
    EXPECT_EQ(g.steps(), before);
    EXPECT_TRUE(hint.find("[set_tower (50, 50): ") != std::string::npos) << hint;
    EXPECT_EQ(shell.status_text(), "Refused: " + hint);

    // While painting, the hint is the surface's.
    shell.set_expert(false);
    shell.town_tool().choose(1);
    EXPECT_EQ(shell.pointer_hint(), "Only on flat land.");
}

} // namespace
