// Drags of the rail and land tools that end off the free map, played through the window's input
// road: a release over the right panel, the tool's own window or the menu bar builds nothing and
// books nothing, since the player never saw the cell under it; the drag stays open and the next
// click on the map ends it there. A drag released on the map still builds at once.
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <vlm/app/game_script.hpp>
#include <vlm/app/tools/tool_grid.hpp>

#include "pointer_play.hpp"
#include "twin_game.hpp"
#include "vehicle_fixture.hpp"

namespace vlm {
namespace {

using cli::test::grid_step;
using cli::test::GridCell;
using test::click_at;

/// A tool under test: its left tab, its cell on the tab's page, its registry name, its kind in the
/// build road's lines and the name of the command it builds.
struct DragTool {
    std::uint32_t tab;
    std::uint32_t code;
    const char* name;
    int kind;
    const char* command;
};

constexpr DragTool rail{128, 256, "tool_rail", 0, "track_drag"};
constexpr DragTool land{130, 275, "tool_land", 19, "land_buy"};

/// Where a drag ends.
enum class End { right_panel, own_window, menu_bar, map };

const char* end_name(End end) {
    switch (end) {
    case End::right_panel:
        return "released over the right panel";
    case End::own_window:
        return "released over the tool's window";
    case End::menu_bar:
        return "released over the menu bar";
    case End::map:
        return "released on the map";
    }
    return "";
}

class DragReleasePlay : public test::PointerPlayFixture {
protected:
    static constexpr int level = test::VehicleMap::level;

    /// Opens a tool by its cell on its tab's page.
    void open_tool(const DragTool& tool) {
        click_on(tool.tab);
        click_on(tool.code);
        ASSERT_TRUE(game->window_manager->is_open(tool.name));
    }
    /// The canvas pixel a script's cell step aims at, and whether the main view shows it.
    std::pair<render::Point, bool> cell_spot(GridCell cell) const {
        app::ScriptPixel at;
        bool inside = false;
        const std::string error = app::cell_pixel(*game, cell.first, cell.second, level, 0, &inside, at);
        EXPECT_EQ(error, "");
        return {{static_cast<std::int32_t>(at.x), static_cast<std::int32_t>(at.y)}, inside};
    }
    render::Point pixel_of(GridCell cell) const {
        const auto [at, inside] = cell_spot(cell);
        EXPECT_TRUE(inside) << "cell (" << cell.first << ", " << cell.second << ") in the main view";
        return at;
    }
    /// The first picture of the open tool's window: its buttons and price.
    render::Rect tool_window() const {
        const app::GameWindow* top = game->window_manager->top_modal();
        EXPECT_TRUE(top != nullptr && !top->drawn().empty());
        if (top == nullptr || top->drawn().empty()) return {};
        return top->drawn().front().rect;
    }
    /// The cells the land tool's previews of the drag from `from` reached, as the city logs them (in
    /// the rows of the view, six less than the map's).
    static std::vector<GridCell> land_previews(const test::LogCapture& log, GridCell from) {
        const std::string head = fmt::format("land tool buy ({}, {})-(", from.first, from.second - 6);
        std::vector<GridCell> out;
        for (const std::string& line : log.lines_with(head)) {
            GridCell cell;
            if (std::sscanf(line.c_str() + line.find(head) + head.size(), "%d, %d)", &cell.first, &cell.second) == 2)
                out.push_back({cell.first, cell.second + 6});
        }
        return out;
    }
    /// A point of the right panel where the pointer finds no button.
    render::Point panel_gap() const {
        const std::int32_t panel = game->map_right();
        const std::optional<render::Point> at = test::spot_where(canvas(), [&](render::Point p) {
            return p.x >= panel && p.y > 200 && p.y < 440 && !test::hit_at(*game, p).found;
        });
        EXPECT_TRUE(at) << "the right panel has room beside its buttons";
        return at.value_or(render::Point{});
    }
    /// A point of the open tool's window where the pointer finds none of its buttons.
    render::Point window_gap() const {
        const app::GameWindow* top = game->window_manager->top_modal();
        if (top == nullptr) return {};
        const render::Rect r = tool_window();
        std::vector<const std::vector<ui::HitEntry>*> lists;
        for (const auto& hits : top->hit_lists())
            lists.push_back(&hits);
        // Nothing of the screen beneath either: a tool cell of the open tab's page under the window
        // would take the release as its own click.
        const auto under = [&](render::Point p) {
            const ui::Hit hit = test::hit_at(*game, p);
            return !hit.found || hit.id == app::map_area_code;
        };
        const std::optional<render::Point> at = test::spot_where(canvas(), [&](render::Point p) {
            return p.x > r.x + 2 && p.x < r.x + r.width - 2 && p.y > r.y + 2 && p.y < r.y + r.height - 2 &&
                   !ui::find_hit(lists, p, top->origin).found && under(p);
        });
        EXPECT_TRUE(at) << "the tool's window has room beside its buttons";
        return at.value_or(render::Point{});
    }
    /// The build road's lines of the tool.
    static std::vector<std::string> builds(const test::LogCapture& log, const DragTool& tool) {
        std::vector<std::string> out;
        for (const std::string& line : log.lines_with(fmt::format("tool {}: {} ", tool.kind, tool.command)))
            if (line.find(" -> ") != std::string::npos) out.push_back(line);
        return out;
    }
    static std::string drag(render::Point from, render::Point to) {
        return fmt::format(R"({{"do":"drag","x":{},"y":{},"to_x":{},"to_y":{},"steps":8}})", from.x, from.y, to.x,
                           to.y) +
               "\n";
    }
};

TEST_F(DragReleasePlay, ADragReleasedOffTheFreeMapBuildsOnlyAtTheNextMapClick) {
    for (const render::Size size : {render::Size{640, 480}, render::Size{1280, 960}}) {
        for (const DragTool& tool : {rail, land}) {
            for (const End end : {End::right_panel, End::own_window, End::menu_bar, End::map}) {
                SCOPED_TRACE(testing::Message()
                             << test::window_name(size) << ", " << tool.name << ", " << end_name(end));
                ASSERT_NO_FATAL_FAILURE(start(size));
                // Open land beside the town; the line runs four steps down and to the left.
                const GridCell from{34, 8};
                std::vector<GridCell> line{from};
                for (int k = 0; k < 4; ++k)
                    line.push_back(grid_step(line.back(), app::tools::down_left));
                const GridCell to = line.back();
                game->centre_main_view(from.first, from.second, level);
                window->frames(2);
                // The report's button of the menu bar.
                const render::Point bar = spot(138);
                ASSERT_NO_FATAL_FAILURE(open_tool(tool));

                render::Point release = pixel_of(to);
                if (end == End::right_panel) release = panel_gap();
                if (end == End::own_window) release = window_gap();
                if (end == End::menu_bar) release = bar;
                // What the tool builds from the drag's start to the cell the line ends on (the build
                // road names the rows of the view, six less than the map's).
                const std::string wanted =
                    tool.kind == rail.kind
                        ? fmt::format("tool 0: track_drag tool=0 remove=0 x={} ys={} ", from.first, from.second - 6)
                        : fmt::format("tool 19: land_buy x0={} ys0={} x1={} ys1={} ", from.first, from.second - 6,
                                      to.first, to.second - 6);
                const auto pieces = [&] {
                    std::vector<std::uint8_t> out;
                    for (const auto& [x, y] : line)
                        out.push_back(game->session->network()->piece_at(x, y, level));
                    return out;
                };
                const std::vector<std::uint8_t> before = pieces();
                const test::LogCapture log("app=info,city=debug");
                const std::string mark = R"({"do":"mark"})"
                                         "\n";
                const std::string spent = R"({"do":"expect","cash_change":"decrease"})"
                                          "\n";
                const std::string kept = R"({"do":"expect","cash_change":"none"})"
                                         "\n";
                // One command from the drag's start to the line's end, carried out.
                const auto built_once = [&](const char* when) {
                    const std::vector<std::string> built = builds(log, tool);
                    ASSERT_EQ(built.size(), 1u) << when;
                    EXPECT_NE(built[0].find(wanted), std::string::npos) << built[0];
                    EXPECT_NE(built[0].find(" -> ok "), std::string::npos) << built[0];
                    if (tool.kind == rail.kind) {
                        EXPECT_NE(pieces(), before);
                    }
                };
                if (end == End::map) {
                    play(mark + drag(pixel_of(from), release) + spent);
                    built_once("the drag builds at its release");
                    continue;
                }
                play(mark + drag(pixel_of(from), release) + kept);
                EXPECT_EQ(builds(log, tool), std::vector<std::string>{}) << "nothing built at the release";
                EXPECT_EQ(pieces(), before);
                if (tool.kind == land.kind && end != End::menu_bar) {
                    // Nor did the land's outline and price follow the pointer onto the cells under the
                    // panel or the window: a cell picked on the free map lies within half a tile of it.
                    const std::int32_t right = game->map_right();
                    const render::Rect shown = tool_window();
                    const render::Rect hidden =
                        end == End::right_panel
                            ? render::Rect{right + 16, 0, canvas().width, canvas().height}
                            : render::Rect{shown.x + 16, shown.y + 8, shown.width - 32, shown.height - 16};
                    const std::vector<GridCell> previews = land_previews(log, from);
                    EXPECT_FALSE(previews.empty());
                    for (const GridCell& cell : previews) {
                        const render::Point at = cell_spot(cell).first;
                        EXPECT_FALSE(at.x >= hidden.x && at.x < hidden.x + hidden.width && at.y >= hidden.y &&
                                     at.y < hidden.y + hidden.height)
                            << "a preview to (" << cell.first << ", " << cell.second << ") at " << at.x << "," << at.y;
                    }
                }
                if (end == End::menu_bar) {
                    // The bar's button takes the release as its click: the tool gives way to its window.
                    EXPECT_FALSE(game->window_manager->is_open(tool.name));
                    EXPECT_TRUE(game->window_manager->is_open("report"));
                    continue;
                }
                ASSERT_TRUE(game->window_manager->is_open(tool.name)) << "the tool stays open";

                // The drag is still open: the next click on the map ends it there.
                play(mark + click_at(pixel_of(to)) + spent);
                built_once("the next map click builds");
            }
        }
    }
}

} // namespace
} // namespace vlm
