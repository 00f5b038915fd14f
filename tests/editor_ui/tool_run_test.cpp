#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <vlm/editor/catalogue.hpp>
#include <vlm/editor/cell_classes.hpp>
#include <vlm/editor/document.hpp>

#include "twin/twin_game.hpp"

#include "editor_fixtures.hpp"

namespace {

namespace fs = std::filesystem;
using vlm::editor_ui::test::editor_run;
using vlm::editor_ui::test::EditorGame;

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

/// A game folder with the twin program file, whose tables the town and Super Project tools need.
struct TwinGame : EditorGame {
    fs::path exe = dir / "_.EXE";
    TwinGame() {
        const auto& bytes = vlm::cli::test::twin_exe();
        vlm::test::write_file(exe, std::string(bytes.begin(), bytes.end()));
    }
    /// Runs the script's lines on a new blank map, in English.
    vlm::test::ToolResult run(const std::vector<std::string>& lines) const {
        std::string text;
        for (const auto& line : lines)
            text += line + "\n";
        const fs::path script = dir / "tools.jsonl";
        vlm::test::write_file(script, text);
        return editor_run({"--game", game.string(), "--exe", exe.string(), "--script", script.string(), "--headless",
                           "--lang", "en", "--log-level", "info"});
    }
};

// The town tool's gestures on a blank map, read back from the folder the script saves.
TEST(EditorRun, TownToolPaintsHousesAndPlacesAHighRise) {
    const TwinGame g;
    const fs::path out = g.dir / "TOWN";
    const auto r = g.run({R"({"do": "tool", "name": "town"})", R"({"do": "pick", "list": "town", "index": 0})",
                          R"({"do": "brush", "size": 3})", R"({"do": "click", "x": 20, "y": 20})",
                          R"({"do": "pick", "list": "town", "index": 2})", R"({"do": "click", "x": 40, "y": 40})",
                          "{\"do\": \"save_as\", \"folder\": \"" + out.generic_string() + "\"}"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(has(r.err, "script ends (7 of 7 steps)")) << r.err;
    EXPECT_TRUE(has(r.err, "picked list \"town\" index 2 = ")) << r.err;

    vlm::save::IoReport report;
    const auto doc =
        vlm::editor::Document::open(out, vlm::editor::tables_from_game(vlm::cli::test::twin_tables()), report);
    const auto& layers = doc->network().layers;
    for (int y = 19; y <= 21; ++y)
        for (int x = 19; x <= 21; ++x) {
            const vlm::editor::CellInfo info = vlm::editor::cell_info(layers, x, y);
            EXPECT_EQ(info.top_sprite, 0xBD) << x << ", " << y;
            EXPECT_EQ(info.top_level, info.ground_level) << x << ", " << y;
        }
    EXPECT_NE(vlm::editor::cell_info(layers, 22, 20).top_sprite, 0xBD);
    const auto stack = vlm::editor::stack_at(layers, 40, 40);
    EXPECT_NE(std::ranges::find(stack, std::uint8_t{0x98}), stack.end());
    EXPECT_NE(layers.ma[vlm::sim::transport::MapLayers::cell_index(40, 40)] & 0x80, 0);
}

// The twin program file's steps run along the map's axes, so no line of the lower-right direction
// passes (40, 60) there: the row-6 cell takes that direction, and (40, 60) the other one.
TEST(EditorRun, SuperProjectClicksSetTheLineOrSayNoneCanPass) {
    const TwinGame g;
    const std::vector<std::string> lines = {
        R"({"do": "tool", "name": "super_project"})",
        R"({"do": "pick", "list": "project", "index": 0})",
        R"({"do": "pick", "list": "direction", "index": 1})",
        R"({"do": "click", "x": 40, "y": 6})",
        R"({"do": "expect", "status": "\"cmd\":\"set_super_project\",\"project\":0,\"flag\":1"})",
        R"({"do": "pick", "list": "direction", "index": 0})",
        R"({"do": "click", "x": 40, "y": 60})",
        R"({"do": "expect", "status": "\"cmd\":\"set_super_project\""})",
        R"({"do": "click", "x": 40, "y": 3})"};
    const auto r = g.run(lines);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_TRUE(has(r.err, "picked list \"direction\" index 1 = 'Line to the lower right' (value 1)")) << r.err;
    EXPECT_TRUE(has(r.err, "Refused: No Super Project line can pass here.")) << r.err;
    EXPECT_TRUE(has(r.err, ":9: ")) << "the last click fails the run: " << r.err;
}

TEST(EditorRun, ScenarioToolHasNoMapClick) {
    const TwinGame g;
    const auto r = g.run({R"({"do": "tool", "name": "scenario"})", R"({"do": "click", "x": 40, "y": 60})"});
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_TRUE(has(r.err, ":2: ")) << r.err;
    EXPECT_TRUE(has(r.err, "the scenario tool has no map click")) << r.err;
}

} // namespace
