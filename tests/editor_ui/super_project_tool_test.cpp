#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <vlm/editor/command.hpp>
#include <vlm/editor/super_project.hpp>
#include <vlm/editor_ui/shell.hpp>
#include <vlm/editor_ui/super_project_tool.hpp>

#include "editor_fixtures.hpp"

namespace {

using namespace vlm;
using namespace vlm::editor_ui;
using vlm::editor_ui::test::HeadlessGui;
using vlm::editor_ui::test::TwinShell;

const sim::SuperProject& record(const TwinShell& g, int project) {
    return g.shell->document()->state().state.super_projects[static_cast<std::size_t>(project)];
}

// The twin program file's steps run along the map's axes: direction 1 is +x, 3 is +y, 5 is -x and 7
// is -y. A line of flag 0 runs down a column from row 6, one of flag 1 to the left along a row.
TEST(SuperProjectTool, ClickCommandsFollowTheLineBackToItsStart) {
    TwinShell g;
    const editor::Document& doc = *g.shell->document();
    SuperProjectTool tool;
    tool.project = 0;
    struct Case {
        const char* what;
        std::int32_t flag;
        render::Point cell;
        std::optional<editor::MapCell> start;
    };
    // clang-format off
    const Case cases[] = {
        {"rows 0..5 are above every start", 0, {40, 5},   std::nullopt},
        {"row 0",                           1, {40, 0},   std::nullopt},
        {"row 127 is below every line",     0, {40, 127}, std::nullopt},
        {"a cell on row 6 is the start",    1, {40, 6},   editor::MapCell{40, 6}},
        {"back up the line to row 6",       0, {40, 60},  editor::MapCell{67, 6}},
        {"up the line to the start column", 1, {10, 60},  editor::MapCell{0, 41}},
        {"on the start column",             1, {0, 90},   editor::MapCell{0, 90}},
        {"back to the edge column",         0, {127, 90}, editor::MapCell{127, 90}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tool.direction = c.flag;
        EXPECT_EQ(editor::project_line_start(doc.network(), c.flag, {c.cell.x, c.cell.y}), c.start);
        const auto commands = tool.commands_at(doc, c.cell, false);
        if (!c.start) {
            EXPECT_TRUE(commands.empty());
            continue;
        }
        EXPECT_EQ(commands,
                  (std::vector<editor::Command>{editor::SetSuperProject{
                      .project = 0, .flag = c.flag, .x = c.start->x, .y = c.start->y, .state = 1, .cells = 5}}));
    }
    // A right click always clears, set or not.
    EXPECT_EQ(tool.commands_at(doc, {40, 0}, true), (std::vector<editor::Command>{editor::ClearSuperProject{0}}));
}

/// The text lines of the Super Project panel drawn once for the shell's map.
std::string panel_text(EditorShell& shell, bool expert) {
    HeadlessGui gui;
    std::string shown;
    gui.frame([&] {
        ImGui::LogToBuffer();
        shell.super_project_tool().ui_panel(Lang::en, shell.document(), expert, nullptr);
        shown = GImGui->LogBuffer.c_str();
        ImGui::LogFinish();
    });
    return shown;
}

bool set_project(EditorShell& shell, std::int32_t x, std::int32_t y, std::int32_t state, std::int32_t cells) {
    return shell.run_command(
        editor::SetSuperProject{.project = 1, .flag = 1, .x = x, .y = y, .state = state, .cells = cells},
        "set super project");
}

// The panel's reach counts the cells from the start to the map's edge along the line, whatever
// stage the project is at: its own guideway, built or finished, does not stand in its way.
TEST(SuperProjectTool, TheReachIsTheSameAtEveryStage) {
    struct Case {
        std::int32_t state, cells;
    };
    for (const bool expert : {true, false}) {
        for (const Case c : {Case{0, 0}, Case{1, 0}, Case{1, 5}, Case{2, 0}}) {
            SCOPED_TRACE(fmt::format("state {} cells {} expert {}", c.state, c.cells, expert));
            TwinShell g;
            EditorShell& shell = *g.shell;
            ASSERT_TRUE(set_project(shell, 23, 6, c.state, c.cells)) << shell.status_text();
            ASSERT_EQ(record(g, 1).state, c.state);
            shell.super_project_tool().project = 1;
            const std::string shown = panel_text(shell, expert);
            EXPECT_NE(shown.find("\n122 cells to the edge\n"), std::string::npos) << shown;
            EXPECT_EQ(shown.find("(blocked)"), std::string::npos) << shown;
        }
    }

    // The figure follows the map: the line set elsewhere reads its own reach, and a removed one none.
    TwinShell planned;
    ASSERT_TRUE(set_project(*planned.shell, 0, 60, 0, 0)) << planned.shell->status_text();
    planned.shell->super_project_tool().project = 1;
    const std::string elsewhere = panel_text(*planned.shell, true);
    const auto line = elsewhere.find(" cells to the edge\n");
    ASSERT_NE(line, std::string::npos) << elsewhere;
    const std::string figure =
        elsewhere.substr(elsewhere.rfind('\n', line) + 1, line - elsewhere.rfind('\n', line) - 1);
    ASSERT_NE(figure, "122");

    TwinShell g;
    EditorShell& shell = *g.shell;
    shell.super_project_tool().project = 1;
    ASSERT_TRUE(set_project(shell, 23, 6, 2, 0));
    EXPECT_NE(panel_text(shell, true).find("\n122 cells to the edge\n"), std::string::npos);
    ASSERT_TRUE(shell.run_command(editor::ClearSuperProject{1}, "clear super project"));
    EXPECT_EQ(panel_text(shell, true).find("cells to the edge"), std::string::npos);
    ASSERT_TRUE(set_project(shell, 0, 60, 1, 5)) << shell.status_text();
    EXPECT_NE(panel_text(shell, true).find(fmt::format("\n{} cells to the edge\n", figure)), std::string::npos)
        << panel_text(shell, true);
}

TEST(ShellSuperProject, ClickSetsTheLineAsOneStepAndARefusalLeavesNothing) {
    TwinShell g;
    EditorShell& shell = *g.shell;
    shell.set_tool(Tool::super_project);
    ASSERT_EQ(shell.tool(), Tool::super_project);
    SuperProjectTool& tool = shell.super_project_tool();
    tool.project = 0;
    tool.direction = 0;
    ASSERT_TRUE(shell.super_project_at({40, 60}, false)) << shell.status_text();
    EXPECT_NE(shell.status_text().find("\"cmd\":\"set_super_project\""), std::string::npos) << shell.status_text();
    EXPECT_EQ(shell.document()->history().steps().back().label, "set super project");
    EXPECT_EQ(record(g, 0).state, 1);
    const sim::SuperProject first = record(g, 0);

    // Setting it again clears the old line first, in the same single step.
    const auto steps = g.steps();
    ASSERT_TRUE(shell.super_project_at({45, 70}, false)) << shell.status_text();
    EXPECT_EQ(g.steps(), steps + 1);
    EXPECT_EQ(shell.document()->history().steps().back().commands.size(), 2u);

    // The maglev on the high-speed rail's line is refused after its clear: the clear goes too.
    tool.project = 1;
    ASSERT_TRUE(shell.super_project_at({50, 90}, false)) << shell.status_text();
    const sim::SuperProject maglev = record(g, 1);
    const std::string hash = shell.document()->hash();
    EXPECT_FALSE(shell.super_project_at({40, 80}, false));
    EXPECT_TRUE(shell.status_text().starts_with("Refused: ")) << shell.status_text();
    EXPECT_EQ(record(g, 1), maglev);
    EXPECT_EQ(shell.document()->hash(), hash);
    EXPECT_FALSE(shell.stroke_open());

    // No line through the top rows; the right button clears.
    EXPECT_FALSE(shell.super_project_at({40, 3}, false));
    EXPECT_EQ(shell.status_text(), "Refused: No Super Project line can pass here.");
    shell.set_expert(true);
    EXPECT_FALSE(shell.super_project_at({40, 127}, false));
    EXPECT_EQ(shell.status_text(), "Refused: No Super Project line can pass here. [no Super Project line through this "
                                   "cell (rows 0..5 and 127 cannot be picked)]");
    tool.project = 0;
    ASSERT_TRUE(shell.super_project_at({1, 1}, true));
    EXPECT_EQ(shell.document()->history().steps().back().label, "clear super project");
    EXPECT_EQ(record(g, 0).state, 0);
    EXPECT_NE(first, record(g, 0));
}

TEST(ShellSuperProject, PreviewMarksTheLineAndWhereItIsBlocked) {
    TwinShell g;
    EditorShell& shell = *g.shell;
    shell.set_tool(Tool::super_project);
    SuperProjectTool& tool = shell.super_project_tool();
    tool.direction = 0;
    const SuperProjectPreview open = tool.preview(*shell.document(), {40, 60});
    EXPECT_FALSE(open.line.empty());
    EXPECT_TRUE(open.blocked.empty());
    EXPECT_GE(open.level, 3);
    EXPECT_EQ(open.draw_level, open.level + 1);
    shell.set_hover({40, 60});
    EXPECT_EQ(shell.pointer_hint(), "");
    EXPECT_TRUE(tool.preview(*shell.document(), {40, 3}).line.empty());

    // A high-rise under the line is bought out; track on both line levels blocks it.
    const render::Point tower = open.line[open.line.size() / 2], track = open.line[open.line.size() / 4];
    ASSERT_TRUE(shell.document()->execute(editor::SetTower{.x = tower.x, .y = tower.y, .sprite = 0x98}).ok());
    for (const int level : {3, 4})
        ASSERT_TRUE(shell.document()
                        ->execute(editor::SetTrackSprite{.x = track.x, .y = track.y, .level = level, .sprite = 10})
                        .ok());
    const SuperProjectPreview blocked = tool.preview(*shell.document(), {40, 60});
    EXPECT_NE(std::ranges::find(blocked.further, tower), blocked.further.end());
    ASSERT_NE(std::ranges::find(blocked.blocked, track), blocked.blocked.end());
    EXPECT_EQ(shell.pointer_hint(), "The line is blocked at the red cells.");
    shell.set_expert(true);
    EXPECT_EQ(shell.pointer_hint(),
              fmt::format("The line is blocked at the red cells. [{} blocked cells]", blocked.blocked.size()));
}

} // namespace
