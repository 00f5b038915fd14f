// The map tools on a magnified main view, played through the window's input road: the pointer's
// cell, a press, a drag past the view's edge and its release, the ghost and a level change all
// land on the cell drawn under the pointer, at 1x, 2x and 3x, on the game's canvas and a larger one.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <vlm/app/app_window_context.hpp>
#include <vlm/app/game_script.hpp>
#include <vlm/app/overlay_helpers.hpp>
#include <vlm/app/panel_events.hpp>
#include <vlm/app/tools/build_tool.hpp>
#include <vlm/app/tools/map_tool.hpp>
#include <vlm/app/tools/tool_grid.hpp>
#include <vlm/formats/palette.hpp>
#include <vlm/render/camera.hpp>
#include <vlm/render/cell_geometry.hpp>
#include <vlm/render/ghost.hpp>
#include <vlm/sim/city/building_catalogue.hpp>
#include <vlm/sim/city/city.hpp>
#include <vlm/sim/commands/command.hpp>
#include <vlm/sim/commands/demolish.hpp>
#include <vlm/sim/transport/network.hpp>

#include "pointer_play.hpp"
#include "twin_game.hpp"
#include "vehicle_fixture.hpp"

namespace vlm {
namespace {

using cli::test::grid_step;
using cli::test::GridCell;
using test::click_at;
using test::key_tap;

constexpr int level = test::VehicleMap::level;
/// The rail tool's tab and cell on the tab's page.
constexpr std::uint32_t rail_tab = 128, rail_code = 256, station_code = 259;

class MagnifiedToolsPlay : public test::PointerPlayFixture {
protected:
    /// A new game in a window of `size`, its main view centred on open land beside the town and
    /// magnified `magnify` times by wheel turns over its middle.
    void start_at(render::Size size, std::int32_t magnify, app::Settings settings = first_start()) {
        ASSERT_NO_FATAL_FAILURE(start(size, settings));
        game->centre_main_view(34, 8, level);
        window->frames(2);
        const render::Rect view = visible();
        for (std::int32_t turn = 1; turn < magnify; ++turn)
            play(fmt::format(R"({{"do":"wheel","x":{},"y":{},"dy":1}})", view.x + view.width / 2,
                             view.y + view.height / 2) +
                 "\n");
        ASSERT_EQ(game->main_zoom, (ui::MapZoom{1, magnify}));
        game->centre_main_view(34, 8, level);
        window->frames(2);
    }
    /// Opens a tool of the rail tab by its cell on the tab's page.
    void open_tool(std::uint32_t code, const char* name) {
        // The tab's page may still be open from the last time.
        if (!find(code)) click_on(rail_tab);
        click_on(code);
        ASSERT_TRUE(game->window_manager->is_open(name));
    }
    void open_rail() { open_tool(rail_code, "tool_rail"); }
    /// Escape until no window is held open (a drag, then the tool).
    void close_windows() {
        for (int i = 0; i < 3 && game->modal_open(); ++i)
            play(key_tap("escape"));
    }
    app::tools::MapToolWindow& tool() const {
        auto* open = dynamic_cast<app::tools::MapToolWindow*>(game->window_manager->top_modal());
        EXPECT_NE(open, nullptr);
        return *open;
    }
    /// The part of the main view the player sees: its rectangle above the bottom bar.
    render::Rect visible() const {
        render::Rect view = game->main_view();
        view.height = std::min(view.height, game->extension().bottom_bar.y - view.y);
        return view;
    }
    /// The map cell drawn at a canvas pixel of the main view, picked in the picture the view is
    /// drawn from: on a magnified view the reduced one, whose rectangle a drag widens to the pixel.
    std::optional<render::Point> cell_drawn_at(render::Point pixel, bool widened = false) const {
        const std::int32_t magnify = std::max(game->main_zoom.level, 1);
        render::MapViewport viewport = magnify >= 2 ? game->zoomed_viewport() : game->view_viewport(0);
        const render::Point at = magnify >= 2 ? render::to_game_pixel({game->main_view(), magnify}, pixel) : pixel;
        if (widened) {
            render::Rect& s = viewport.screen;
            const std::int32_t x0 = std::min(s.x, at.x), y0 = std::min(s.y, at.y);
            s = {x0, y0, std::max(s.x + s.width, at.x + 1) - x0, std::max(s.y + s.height, at.y + 1) - y0};
        }
        const std::optional<render::CellPick> pick =
            render::pick_cell(viewport, game->session->network()->layers.mh, at, {});
        if (!pick) return std::nullopt;
        return pick->cell;
    }
    /// The first point from `from` stepping by `step` that lies in one of the tool's press areas.
    render::Point press_spot(render::Point from, render::Point step) const {
        const render::Size c = canvas();
        for (render::Point p = from; p.x >= 0 && p.y >= 0 && p.x < c.width && p.y < c.height;
             p = {p.x + step.x, p.y + step.y}) {
            const ui::Hit hit = test::modal_hit_at(*game, p);
            if (hit.found && hit.id == 160) return p;
        }
        ADD_FAILURE() << "no press area from " << from.x << ", " << from.y;
        return from;
    }
    /// The pieces at `level` of a row of cells.
    std::vector<std::uint8_t> pieces(const std::vector<GridCell>& cells) const {
        std::vector<std::uint8_t> out;
        for (const auto& [x, y] : cells)
            out.push_back(game->session->network()->piece_at(x, y, level));
        return out;
    }
    /// Five cells four steps down and to the right over open land, away from the tool's window.
    static std::vector<GridCell> open_line() {
        std::vector<GridCell> line{{34, 8}};
        for (int k = 0; k < 4; ++k)
            line.push_back(grid_step(line.back(), app::tools::down_right));
        return line;
    }
    /// The canvas point at a cell's middle, as the main view draws it.
    render::Point middle_of(GridCell cell) const {
        app::ScriptPixel at;
        bool inside = false;
        EXPECT_EQ(app::cell_pixel(*game, cell.first, cell.second, level, 0, &inside, at), "");
        EXPECT_TRUE(inside);
        return render::Point{static_cast<std::int32_t>(at.x), static_cast<std::int32_t>(at.y)};
    }
    /// The cell a press of the rail tool logged, in the map's rows.
    static std::optional<render::Point> pressed_cell(const test::LogCapture& log) {
        const std::vector<std::string> lines = log.lines_with("tool 0: press at screen cell (");
        if (lines.empty()) return std::nullopt;
        render::Point cell;
        const std::string& line = lines.back();
        if (std::sscanf(line.c_str() + line.find("cell (") + 6, "%d, %d)", &cell.x, &cell.y) != 2) return std::nullopt;
        return render::Point{cell.x, cell.y + app::tools::view_row_offset};
    }
};

std::string what(render::Size size, std::int32_t magnify) {
    return fmt::format("{}, {}x", test::window_name(size), magnify);
}

/// The original screen, a larger canvas, and a full-HD window that shows a 960 x 540 canvas at
/// twice its size (the window's pixels pass through the translator to the canvas).
const render::Size sizes[] = {{640, 480}, {1024, 768}, {1920, 1080}};

// The pointer's cell and a press at the top left, in the middle and at the bottom right of the
// view: each on the cell drawn there; also for the picks of the Super Project window, the
// station window and the catchment overlay, which share the conversion.
TEST_F(MagnifiedToolsPlay, HoverAndPressFindTheCellUnderThePointer) {
    for (const render::Size size : sizes)
        for (const std::int32_t magnify : {1, 2, 3}) {
            ASSERT_NO_FATAL_FAILURE(start_at(size, magnify));
            ASSERT_NO_FATAL_FAILURE(open_rail());
            const render::Rect v = visible();
            // The corners step inwards past the tool's window and what covers the view.
            const render::Point places[] = {
                press_spot({v.x, v.y + v.height / 3}, {1, 0}),
                press_spot({v.x + v.width / 2, v.y + v.height / 2}, {1, 1}),
                press_spot({v.x + v.width - 1, v.y + v.height - 1}, {-1, -1}),
            };
            for (const render::Point p : places) {
                SCOPED_TRACE(fmt::format("{}: pointer {}, {}", what(size, magnify), p.x, p.y));
                const std::optional<render::Point> drawn = cell_drawn_at(p);
                ASSERT_TRUE(drawn);
                if (!game->window_manager->is_open("tool_rail")) {
                    ASSERT_NO_FATAL_FAILURE(open_rail());
                }
                app::AppWindowContext& ctx = *game->window_context();
                play(fmt::format(R"({{"do":"move","x":{},"y":{}}})", p.x, p.y) + "\n");
                ASSERT_EQ(game->screen_desktop->input.pointer, p);
                const auto hovered = tool().screen_cell(ctx, game->screen_desktop->input.pointer);
                ASSERT_TRUE(hovered);
                EXPECT_EQ((render::Point{hovered->x, hovered->y + app::tools::view_row_offset}), *drawn);
                EXPECT_EQ(app::tools::map_cell_at(ctx, p, {}), drawn);
                {
                    const test::LogCapture log("app=debug");
                    play(click_at(p));
                    EXPECT_EQ(pressed_cell(log), drawn) << "the press";
                }
                // The click opened a drag; Escape ends it and the tool.
                close_windows();
            }
        }
}

// A held drag runs past the view's top-left corner onto the cell at the widened picture's pixel
// there (a magnified view's pixel -1, not 0); released there, off the free map, it builds nothing.
TEST_F(MagnifiedToolsPlay, ADragPastTheEdgeAndItsReleaseFollowThePointer) {
    for (const render::Size size : sizes)
        for (const std::int32_t magnify : {1, 2, 3}) {
            SCOPED_TRACE(what(size, magnify));
            ASSERT_NO_FATAL_FAILURE(start_at(size, magnify));
            ASSERT_NO_FATAL_FAILURE(open_rail());
            app::AppWindowContext& ctx = *game->window_context();
            const render::Rect v = visible();
            const render::Point inside = press_spot({v.x + v.width / 2, v.y + v.height / 2}, {1, 1});
            const render::Point outside{v.x - 1, v.y - 1};
            if (magnify >= 2) {
                const render::Point game_pixel = render::to_game_pixel({game->main_view(), magnify}, outside);
                EXPECT_EQ(game_pixel, (render::Point{-1, -1}));
            }
            const std::optional<render::Point> wanted = cell_drawn_at(outside, true);
            ASSERT_TRUE(wanted);

            std::string error;
            std::optional<app::GameScript> script = app::parse_game_script(
                fmt::format(R"({{"do":"drag","x":{},"y":{},"to_x":{},"to_y":{},"steps":1,"hold":6}})", inside.x,
                            inside.y, outside.x, outside.y) +
                    "\n",
                "drag.jsonl", error);
            ASSERT_TRUE(script) << error;
            const test::LogCapture log("app=info");
            app::GameScriptRunner runner(std::move(*script), *game, *window);
            std::optional<app::tools::ScreenCell> held;
            for (int frame = 0; frame < 100 && runner.pump() == app::GameScriptRunner::State::running; ++frame) {
                window->frames(1);
                runner.end_frame();
                const ui::InputRouter& input = game->screen_desktop->input;
                if (input.left_down && input.pointer == outside && game->window_manager->is_open("tool_rail"))
                    held = tool().screen_cell(ctx, input.pointer);
            }
            ASSERT_EQ(runner.state(), app::GameScriptRunner::State::finished) << runner.failure();
            ASSERT_TRUE(held) << "the drag was held past the corner";
            EXPECT_EQ((render::Point{held->x, held->y + app::tools::view_row_offset}), *wanted);
            // The release off the free map has no cell: nothing is built.
            window->frames(2);
            EXPECT_TRUE(log.lines_with("tool 0: track_drag").empty());
        }
}

// A rail drag with canvas points, as a player drags: the pieces lie on the cells drawn under the
// press and the release and between them.
TEST_F(MagnifiedToolsPlay, ARailDragBuildsOnTheCellsUnderThePointer) {
    for (const render::Size size : sizes)
        for (const std::int32_t magnify : {1, 2, 3}) {
            SCOPED_TRACE(what(size, magnify));
            ASSERT_NO_FATAL_FAILURE(start_at(size, magnify));
            ASSERT_NO_FATAL_FAILURE(open_rail());
            const std::vector<GridCell> line = open_line();
            const render::Point press = middle_of(line.front()), release = middle_of(line.back());
            ASSERT_EQ(cell_drawn_at(press), (render::Point{line.front().first, line.front().second}));
            ASSERT_EQ(cell_drawn_at(release), (render::Point{line.back().first, line.back().second}));
            const std::vector<std::uint8_t> before = pieces(line);
            play(R"({"do":"mark"})"
                 "\n" +
                 fmt::format(R"({{"do":"drag","x":{},"y":{},"to_x":{},"to_y":{},"steps":8}})", press.x, press.y,
                             release.x, release.y) +
                 "\n" + R"({"do":"expect","cash_change":"decrease"})" + "\n");
            const std::vector<std::uint8_t> after = pieces(line);
            for (std::size_t i = 0; i < line.size(); ++i)
                EXPECT_NE(after[i], before[i]) << "a piece on (" << line[i].first << ", " << line[i].second << ")";
        }
}

// The player's own track in the rail tool: Ctrl + right click over it is a plain right click,
// which closes the tool and leaves the track (only stations, stops and own buildings are offered
// for that removal); with Ctrl held, a click and a second click there remove the piece.
TEST_F(MagnifiedToolsPlay, CtrlRightClickOnOwnTrackClosesTheRailToolAndCtrlClicksRemoveIt) {
    for (const render::Size size : {sizes[0], sizes[1]})
        for (const std::int32_t magnify : {1, 2}) {
            SCOPED_TRACE(what(size, magnify));
            ASSERT_NO_FATAL_FAILURE(start_at(size, magnify));
            ASSERT_NO_FATAL_FAILURE(open_rail());
            const std::vector<GridCell> line = open_line();
            play(fmt::format(R"({{"do":"drag","x":{},"y":{},"to_x":{},"to_y":{},"steps":8}})",
                             middle_of(line.front()).x, middle_of(line.front()).y, middle_of(line.back()).x,
                             middle_of(line.back()).y) +
                 "\n");
            const std::vector<std::uint8_t> laid = pieces(line);
            ASSERT_NE(laid[2], 255) << "the drag laid track";
            const render::Point p = middle_of(line[2]);
            play(fmt::format(R"({{"do":"move","x":{},"y":{},"mods":["ctrl"]}})", p.x, p.y) + "\n" +
                 click_at(p, R"(,"button":"right","mods":["ctrl"])"));
            EXPECT_FALSE(game->window_manager->is_open("tool_rail"));
            EXPECT_EQ(pieces(line), laid);
            ASSERT_NO_FATAL_FAILURE(open_rail());
            // Ctrl stays down until the clicks are over, as a player holds it; the first click opens
            // the removal on its cell, the second ends it there.
            play(key_tap("ctrl", R"(,"action":"down")") + fmt::format(R"({{"do":"move","x":{},"y":{}}})", p.x, p.y) +
                 "\n" + click_at(p) + click_at(p) + R"({"do":"frames","n":2})" + "\n" +
                 key_tap("ctrl", R"(,"action":"up")"));
            EXPECT_NE(pieces(line)[2], laid[2]) << "Ctrl and two clicks remove the piece";
            close_windows();
        }
}

// In Classic Ctrl is no key of the map tools: with Ctrl held, two clicks and a drag over the
// player's own track in the rail tool do what they do without it and take no piece away.
TEST_F(MagnifiedToolsPlay, CtrlRemovesNoTrackInClassic) {
    app::Settings settings = first_start();
    settings.modern.classic = true;
    ASSERT_NO_FATAL_FAILURE(start_at(sizes[0], 1, settings));
    ASSERT_NO_FATAL_FAILURE(open_rail());
    const std::vector<GridCell> line = open_line();
    const auto drag = [&](const GridCell& from, const GridCell& to) {
        return fmt::format(R"({{"do":"drag","x":{},"y":{},"to_x":{},"to_y":{},"steps":8}})", middle_of(from).x,
                           middle_of(from).y, middle_of(to).x, middle_of(to).y) +
               "\n";
    };
    play(drag(line.front(), line.back()));
    const std::vector<std::uint8_t> laid = pieces(line);
    ASSERT_NE(laid[2], 255) << "the drag laid track";
    const render::Point p = middle_of(line[2]);
    play(key_tap("ctrl", R"(,"action":"down")") + fmt::format(R"({{"do":"move","x":{},"y":{}}})", p.x, p.y) + "\n" +
         click_at(p) + click_at(p) + R"({"do":"frames","n":2})" + "\n" + drag(line[1], line[3]) +
         key_tap("ctrl", R"(,"action":"up")"));
    EXPECT_EQ(pieces(line), laid);
    close_windows();
}

/// The pixels of a rectangle that differ between two pictures.
int changed_in(const render::Framebuffer8& a, const render::Framebuffer8& b, render::Rect area) {
    int changed = 0;
    for (std::int32_t y = area.y; y < area.y + area.height; ++y)
        for (std::int32_t x = area.x; x < area.x + area.width; ++x)
            if (a.at({x, y}) != b.at({x, y})) ++changed;
    return changed;
}

// The ghost is drawn in the view the tool works in: in the split view's second view as in a
// magnified main view, the pointer's move shows and takes away more than the pointer.
TEST_F(MagnifiedToolsPlay, TheGhostFollowsThePointerInTheViewItWorksIn) {
    struct Case {
        const char* what;
        std::int32_t magnify;
        bool split;
    };
    const Case cases[] = {{"the main view", 1, false},
                          {"the main view at 2x", 2, false},
                          {"the main view at 3x", 3, false},
                          {"the split view's second view", 1, true}};
    for (const render::Size size : sizes)
        for (const Case& c : cases) {
            SCOPED_TRACE(fmt::format("{}, {}", test::window_name(size), c.what));
            ASSERT_NO_FATAL_FAILURE(start_at(size, c.magnify));
            if (c.split) {
                click_on(app::panel_code::second_view);
                ASSERT_TRUE(game->dual_view);
            }
            // The station tool shows the station it would build under the pointer.
            ASSERT_NO_FATAL_FAILURE(open_tool(station_code, "tool_station"));
            const render::Rect v = c.split ? game->view_rect(1) : visible();
            const render::Point a = press_spot({v.x + v.width / 3, v.y + v.height / 2}, {1, 1});
            const render::Point b = press_spot({v.x + v.width * 2 / 3, v.y + v.height / 3}, {1, 1});
            // The pictures without the pointer, which the frame draws over the map.
            const auto picture = [&] {
                ui::CursorGuard hide(*game->screen_desktop);
                return game->framebuffer;
            };
            play(fmt::format(R"({{"do":"move","x":{},"y":{}}})", a.x, a.y) + "\n");
            ASSERT_EQ(game->picked_view(), c.split ? 1 : 0);
            const render::Framebuffer8 at_a = picture();
            play(fmt::format(R"({{"do":"move","x":{},"y":{}}})", b.x, b.y) + "\n");
            const render::Framebuffer8 at_b = picture();
            // The ghost left the cell under the first point and came onto the one under the second.
            const std::int32_t m = c.magnify;
            const auto around = [&](render::Point p) {
                return render::Rect{p.x - 12 * m, p.y - 6 * m, 24 * m, 12 * m};
            };
            EXPECT_GT(changed_in(at_a, at_b, around(a)), 20 * m * m) << "at the first point";
            EXPECT_GT(changed_in(at_a, at_b, around(b)), 20 * m * m) << "at the second point";
        }
}

// Level keys with a tool open show the new level at once, at 1x as at a magnification, which
// the level takes back to 1: the view then is the map drawn anew, and a press lands on its cell.
TEST_F(MagnifiedToolsPlay, ALevelKeyRedrawsTheMapUnderTheTool) {
    for (const render::Size size : sizes)
        for (const std::int32_t magnify : {1, 2}) {
            SCOPED_TRACE(what(size, magnify));
            ASSERT_NO_FATAL_FAILURE(start_at(size, magnify));
            ASSERT_NO_FATAL_FAILURE(open_rail());
            // The pointer rests off the map, so that no ghost stands over the picture.
            const render::Point off{game->map_right() + 4, game->main_view().y + 4};
            play(fmt::format(R"({{"do":"move","x":{},"y":{}}})", off.x, off.y) + "\n");
            const render::Framebuffer8 before = game->framebuffer;
            const std::int32_t start_level = game->views[0].level;
            // Down below the land's height, so that the level shows at any magnification.
            std::string taps;
            for (int i = 0; i < 14; ++i)
                taps += key_tap("q");
            play(taps);
            EXPECT_EQ(game->views[0].level, std::max(start_level - 14, 0));
            EXPECT_EQ(game->main_zoom, (ui::MapZoom{1, 1}));
            const render::Rect v = visible();
            EXPECT_GT(changed_in(before, game->framebuffer, v), 0);
            // The view outside the tool's window is what a whole redraw draws now.
            const auto on_window = [&](std::int32_t x, std::int32_t y) {
                for (const auto& piece : tool().drawn())
                    if (x >= piece.rect.x && x < piece.rect.x + piece.rect.width && y >= piece.rect.y &&
                        y < piece.rect.y + piece.rect.height)
                        return true;
                return false;
            };
            const render::Framebuffer8 after = game->framebuffer;
            game->redraw_map();
            int differing = 0;
            for (std::int32_t y = v.y; y < v.y + v.height; ++y)
                for (std::int32_t x = v.x; x < v.x + v.width; ++x)
                    if (!on_window(x, y) && after.at({x, y}) != game->framebuffer.at({x, y})) ++differing;
            EXPECT_EQ(differing, 0);
            // A press lands on the cell the new picture shows.
            const render::Point p = press_spot({v.x + v.width / 2, v.y + v.height / 2}, {1, 1});
            const std::optional<render::Point> drawn = cell_drawn_at(p);
            const test::LogCapture log("app=debug");
            play(click_at(p));
            EXPECT_EQ(pressed_cell(log), drawn);
        }
}

// The station under the pointer as the view draws it: the catchment overlay follows it, a click
// opens its window, and Ctrl + right click on it in the station tool removes it.
TEST_F(MagnifiedToolsPlay, TheStationUnderThePointerIsFoundByTheOverlayAClickAndCtrlRightClick) {
    for (const render::Size size : sizes)
        for (const std::int32_t magnify : {1, 2, 3}) {
            SCOPED_TRACE(what(size, magnify));
            ASSERT_NO_FATAL_FAILURE(start_at(size, magnify));
            const sim::transport::Network& network = *game->session->network();
            const int view_level = game->views[0].level;
            std::optional<GridCell> station;
            for (int y = 0; y < 122 && !station; ++y)
                for (int x = 0; x < 128 && !station; ++x)
                    if (sim::cmd::find_removable(network, x, y, view_level).kind == sim::cmd::DemolishKind::station)
                        station = GridCell{x, y + app::tools::view_row_offset};
            ASSERT_TRUE(station) << "the map has a station";
            game->centre_main_view(station->first, station->second, level);
            window->frames(2);
            app::ScriptPixel middle;
            bool inside = false;
            ASSERT_EQ(app::cell_pixel(*game, station->first, station->second, level, 0, &inside, middle), "");
            ASSERT_TRUE(inside);
            const render::Point p{static_cast<std::int32_t>(middle.x), static_cast<std::int32_t>(middle.y)};
            // The catchment overlay follows the station under the pointer.
            game->set_overlay_kind(render::OverlayKind::catchment, 0);
            play(fmt::format(R"({{"do":"move","x":{},"y":{}}})", p.x, p.y) + "\n");
            EXPECT_EQ(game->overlay_stations[0], app::nearest_station(network, station->first, station->second));
            EXPECT_TRUE(game->overlay_stations[0].has_value());
            game->set_overlay_kind(render::OverlayKind::none, 0);
            play(click_at(p));
            EXPECT_TRUE(game->window_manager->is_open("station_window"));
            close_windows();
            // With the station tool, Ctrl + right click there takes the station away and keeps the tool.
            ASSERT_NO_FATAL_FAILURE(open_tool(station_code, "tool_station"));
            play(fmt::format(R"({{"do":"move","x":{},"y":{},"mods":["ctrl"]}})", p.x, p.y) + "\n" +
                 click_at(p, R"(,"button":"right","mods":["ctrl"])"));
            EXPECT_TRUE(game->window_manager->is_open("tool_station"));
            EXPECT_NE(sim::cmd::find_removable(network, station->first, station->second - app::tools::view_row_offset,
                                               view_level)
                          .kind,
                      sim::cmd::DemolishKind::station);
        }
}

// A click opens the window of the station or stop drawn under the pointer, looking down from the
// view's level to the first thing drawn there: a picture standing in front of a station hides it,
// and the piece drawn above a stop opens the stop below it.
TEST_F(MagnifiedToolsPlay, AClickOpensTheStationOrStopDrawnUnderThePointer) {
    const auto [sx, sy] = cli::test::station_cell();
    const auto [bx, by] = cli::test::bus_stop_cell();
    constexpr std::uint8_t building = 60, above_stop = 30, nothing = 255;
    struct Case {
        const char* what;
        GridCell click; ///< the cell clicked, as drawn at the map's level
        GridCell put;   ///< the cell that gets `picture` one level up
        std::uint8_t picture;
        const char* opened; ///< the window's log line, or nullptr when none opens
    };
    const Case cases[] = {
        {"the station", {sx, sy}, {sx, sy}, nothing, "station window: station 0 in window 85"},
        {"a building in front of the station", {sx, sy}, {sx, sy + 2}, building, nullptr},
        {"the bus stop", {bx, by}, {bx, by}, nothing, "station window: bus stop 0 in window 87"},
        {"the piece above the bus stop", {bx, by - 2}, {bx, by}, above_stop, "station window: bus stop 0 in window 87"},
    };
    for (const render::Size size : {render::Size{640, 480}, render::Size{1024, 768}})
        for (const std::int32_t magnify : {1, 2}) {
            ASSERT_NO_FATAL_FAILURE(start_at(size, magnify));
            sim::transport::MapLayers& layers = game->session->network()->layers;
            for (const Case& c : cases) {
                SCOPED_TRACE(what(size, magnify) + ", " + c.what);
                const std::uint8_t kept = layers.catalogue_byte(c.put.first, c.put.second, level + 1);
                if (c.picture != nothing) {
                    ASSERT_TRUE(layers.set_cell_sprite(c.put.first, c.put.second, level + 1, c.picture));
                }
                game->centre_main_view(c.click.first, c.click.second, level);
                window->frames(2);
                const test::LogCapture log("app=debug");
                play(fmt::format(R"({{"do":"click_cell","cell_x":{},"cell_y":{},"level":{}}})", c.click.first,
                                 c.click.second, level) +
                     "\n");
                EXPECT_EQ(game->window_manager->is_open("station_window"), c.opened != nullptr);
                if (c.opened != nullptr) {
                    EXPECT_EQ(log.lines_with(c.opened).size(), 1u);
                }
                close_windows();
                ASSERT_TRUE(layers.set_cell_sprite(c.put.first, c.put.second, level + 1, kept));
            }
        }
}

// The land tool's area on a magnified view: a click on one cell, then a move to another, shows
// the area's outline round the cells drawn under the two points, its corners on the corner cells.
TEST_F(MagnifiedToolsPlay, TheLandAreaOutlineRunsRoundTheCellsUnderThePointer) {
    constexpr std::uint32_t land_tab = 130, land_code = 275;
    for (const render::Size size : sizes)
        for (const std::int32_t magnify : {1, 2, 3}) {
            SCOPED_TRACE(what(size, magnify));
            ASSERT_NO_FATAL_FAILURE(start_at(size, magnify));
            if (!find(land_code)) click_on(land_tab);
            click_on(land_code);
            ASSERT_TRUE(game->window_manager->is_open("tool_land"));
            const render::Rect v = visible();
            const render::Point from = press_spot({v.x + v.width / 2, v.y + v.height / 2}, {1, 1});
            const render::Point to{from.x + 48 * magnify, from.y + 20 * magnify};
            const std::optional<render::Point> a = cell_drawn_at(from), b = cell_drawn_at(to);
            ASSERT_TRUE(a && b);
            ASSERT_NE(*a, *b);
            play(click_at(from) + fmt::format(R"({{"do":"move","x":{},"y":{}}})", to.x, to.y) + "\n");
            const std::vector<render::Point>& marks = tool().marks();
            ASSERT_FALSE(marks.empty()) << "the dragged area shows its outline";
            // The outline's extent is that of the four corner cells' tiles as the view draws them.
            app::AppWindowContext& ctx = *game->window_context();
            const auto corners = app::tools::area_corners({a->x, a->y - app::tools::view_row_offset},
                                                          {b->x, b->y - app::tools::view_row_offset});
            std::vector<render::Point> corner_cells;
            for (const app::tools::ScreenCell& c : corners)
                corner_cells.push_back({c.x, c.y + app::tools::view_row_offset});
            const auto box = [](const std::vector<render::Point>& pixels) {
                render::Rect r{pixels.front().x, pixels.front().y, 1, 1};
                for (const render::Point& p : pixels) {
                    const std::int32_t x0 = std::min(r.x, p.x), y0 = std::min(r.y, p.y);
                    r = {x0, y0, std::max(r.x + r.width, p.x + 1) - x0, std::max(r.y + r.height, p.y + 1) - y0};
                }
                return r;
            };
            const std::vector<render::Point> tiles =
                app::tools::cell_pixels(ctx, corner_cells, true, app::tools::view_rect(ctx), {});
            ASSERT_FALSE(tiles.empty());
            const render::Rect outline = box(marks), drawn = box(tiles);
            const std::int32_t slack = 2 * magnify;
            EXPECT_NEAR(outline.x, drawn.x, slack);
            EXPECT_NEAR(outline.y, drawn.y, slack);
            EXPECT_NEAR(outline.x + outline.width, drawn.x + drawn.width, slack);
            EXPECT_NEAR(outline.y + outline.height, drawn.y + drawn.height, slack);
            close_windows();
        }
}

// A reservation whose building cannot be sketched (every subsidiary entry is taken, so the
// sketch is refused while the reservation itself goes through) marks the tiles of its cells in
// the red mark style, on the game's canvas and a larger one, at 1x and magnified; a sketched one
// shows its picture instead. The pointer's leaving the map takes either away; a press on the
// sketched one reserves the land, drawn until the tool closes.
TEST_F(MagnifiedToolsPlay, AReservationWithoutASketchMarksItsCellsTiles) {
    constexpr std::uint32_t build_tab = 130, factory_code = 266;
    constexpr int factory = 10;
    const render::Size canvases[] = {{640, 480}, {1024, 768}};
    for (const render::Size size : canvases)
        for (const std::int32_t magnify : {1, 2})
            for (const bool full : {false, true}) {
                SCOPED_TRACE(fmt::format("{}, {}", what(size, magnify), full ? "no sketch" : "sketched"));
                app::Settings settings = first_start();
                settings.modern.reserve_buildings = true;
                settings.modern.ghost_preview = true;
                ASSERT_NO_FATAL_FAILURE(start_at(size, magnify, settings));
                app::AppWindowContext& ctx = *game->window_context();
                sim::city::City& city = *game->session->city();
                if (full) {
                    sim::city::Subsidiaries& table = city.state.subsidiaries;
                    while (table.count_all() < sim::city::Subsidiaries::capacity)
                        ASSERT_GE(table.alloc(12, 0, 0), 0);
                }
                if (!find(factory_code)) click_on(build_tab);
                click_on(factory_code);
                ASSERT_TRUE(game->window_manager->is_open("tool_factory"));
                const render::Point at = middle_of({34, 8});
                const std::optional<app::tools::ScreenCell> hovered = tool().screen_cell(ctx, at);
                ASSERT_TRUE(hovered);
                // The land under the factory is the player's own, so that it may be reserved.
                const int view_level = ctx.view_settings(ctx.tool_view())->level;
                const sim::cmd::LandBuy buy{hovered->x - 4, hovered->y - 4, hovered->x + 4, hovered->y + 4, view_level};
                ASSERT_EQ(ctx.issue(buy).code, sim::cmd::Code::ok);
                // The pictures without the pointer, which the frame draws over the map.
                const auto picture = [&] {
                    ui::CursorGuard hide(*game->screen_desktop);
                    return game->framebuffer;
                };
                const auto inside = [](render::Rect r, render::Point p) {
                    return p.x >= r.x && p.y >= r.y && p.x < r.x + r.width && p.y < r.y + r.height;
                };
                play(key_tap("alt", R"(,"action":"down")"));
                const render::Framebuffer8 bare = picture();
                play(fmt::format(R"({{"do":"move","x":{},"y":{}}})", at.x, at.y) + "\n");
                const render::Framebuffer8 shown = picture();
                ASSERT_TRUE(tool().ghost().plan);
                const app::tools::GhostPlan plan = *tool().ghost().plan;
                EXPECT_EQ(plan.kind, 4) << "the reservation goes through";
                EXPECT_EQ(plan.rect.empty(), full);
                ASSERT_EQ(plan.marks.empty(), !full);
                if (!full) {
                    EXPECT_NE(test::pixels_of(shown, plan.rect), test::pixels_of(bare, plan.rect))
                        << "the sketch is shown";
                } else {
                    // The marks cover the tiles of the factory's cells and nothing else.
                    const int variant = app::tools::building_variant(factory);
                    const sim::city::ViewPosition snapped =
                        sim::city::snap_position(city, factory, variant, false, hovered->x, hovered->y, view_level);
                    std::vector<render::Point> cells;
                    for (const app::tools::ScreenCell& c :
                         app::tools::footprint_cells(&city, factory, variant, 0, {snapped.x, snapped.ys}))
                        cells.push_back({c.x, c.y + app::tools::view_row_offset});
                    std::vector<render::Point> marked;
                    for (const render::Point& p : plan.marks)
                        if (const std::optional<render::Point> drawn = cell_drawn_at(p))
                            if (std::find(marked.begin(), marked.end(), *drawn) == marked.end())
                                marked.push_back(*drawn);
                    const auto by_row = [](render::Point a, render::Point b) {
                        return std::tie(a.y, a.x) < std::tie(b.y, b.x);
                    };
                    std::sort(cells.begin(), cells.end(), by_row);
                    std::sort(marked.begin(), marked.end(), by_row);
                    EXPECT_FALSE(cells.empty());
                    EXPECT_EQ(marked, cells);
                    // Each pixel is marked once, so that none is tinted twice.
                    std::vector<render::Point> once = plan.marks;
                    std::sort(once.begin(), once.end(), by_row);
                    EXPECT_EQ(std::adjacent_find(once.begin(), once.end()), once.end());
                    // Each mark shows the red tint of the map under it (without the screen's
                    // palette, colour 187 on every other pixel), save where the outline of the
                    // cells or a window lies over it.
                    std::optional<render::GhostShade> shade;
                    if (const std::uint8_t* colours = ctx.current_palette()) {
                        formats::Palette palette;
                        std::copy_n(colours, palette.bytes.size(), palette.bytes.begin());
                        shade.emplace(palette);
                    }
                    const auto marked_colour = [&](render::Point p) -> std::uint8_t {
                        if (shade) return shade->tint_red(bare.at(p));
                        return render::ghost_checker(p) ? 187 : bare.at(p);
                    };
                    const std::vector<render::Point>& outline = tool().highlight();
                    const std::vector<render::Rect> covered = ctx.covered_areas();
                    std::size_t tinted = 0, other = 0;
                    for (const render::Point& p : plan.marks) {
                        if (!inside(plan.area, p) || inside(plan.keep_free, p) ||
                            std::find(outline.begin(), outline.end(), p) != outline.end() ||
                            std::any_of(covered.begin(), covered.end(), [&](render::Rect r) { return inside(r, p); }))
                            continue;
                        if (shown.at(p) != marked_colour(p))
                            ++other;
                        else if (shown.at(p) != bare.at(p))
                            ++tinted;
                    }
                    EXPECT_GT(tinted, plan.marks.size() / 4);
                    EXPECT_EQ(other, 0u);
                }
                // The pointer leaves the map for the panel: the map is as it was.
                const render::Point off = spot(factory_code);
                play(fmt::format(R"({{"do":"move","x":{},"y":{}}})", off.x, off.y) + "\n");
                const render::Framebuffer8 left = picture();
                EXPECT_EQ(test::pixels_of(left, plan.rect), test::pixels_of(bare, plan.rect));
                std::size_t kept = 0;
                for (const render::Point& p : plan.marks)
                    kept += left.at(p) != bare.at(p) ? 1 : 0;
                EXPECT_EQ(kept, 0u);
                // A press reserves the land, which then stays drawn with the pointer off the map,
                // until the tool closes.
                std::optional<app::tools::GhostPlan> reserved;
                if (!full) {
                    play(click_at(at));
                    EXPECT_EQ(city.state.reservations.size(), 1u);
                    play(fmt::format(R"({{"do":"move","x":{},"y":{}}})", off.x, off.y) + "\n");
                    ASSERT_TRUE(tool().reserved().plan);
                    reserved = tool().reserved().plan;
                    EXPECT_EQ(reserved->kind, 4);
                    ASSERT_FALSE(reserved->rect.empty());
                }
                // The pixels the reservation changes that now differ from the map, where nothing
                // else lies over it.
                const auto reserved_shown = [&] {
                    const render::Framebuffer8 now = picture();
                    const std::vector<render::Rect> covered = ctx.covered_areas();
                    std::size_t n = 0;
                    for (std::int32_t y = 0; y < reserved->rect.height; ++y)
                        for (std::int32_t x = 0; x < reserved->rect.width; ++x) {
                            const render::Point p{reserved->rect.x + x, reserved->rect.y + y};
                            if (reserved->before.at({x, y}) == reserved->after.at({x, y}) ||
                                inside(reserved->keep_free, p) ||
                                std::any_of(covered.begin(), covered.end(),
                                            [&](render::Rect r) { return inside(r, p); }))
                                continue;
                            n += now.at(p) != reserved->before.at({x, y}) ? 1 : 0;
                        }
                    return n;
                };
                if (reserved) {
                    EXPECT_GT(reserved_shown(), 0u) << "the reserved land is shown";
                }
                play(key_tap("alt", R"(,"action":"up")"));
                close_windows();
                if (reserved) {
                    EXPECT_EQ(reserved_shown(), 0u) << "the reserved land went with the tool";
                }
            }
}

// A view closed by the panel's button while the game stands still: the map is drawn again over
// the closed view's place at once, with or without a tool open.
TEST_F(MagnifiedToolsPlay, ClosingTheSecondViewDrawsTheMapAgain) {
    for (const render::Size size : sizes)
        for (const bool tool_open : {false, true}) {
            SCOPED_TRACE(fmt::format("{}, {}", test::window_name(size), tool_open ? "a tool open" : "no tool"));
            ASSERT_NO_FATAL_FAILURE(start_at(size, 1));
            play(R"({"do":"speed","value":0})"
                 "\n");
            click_on(app::panel_code::second_view);
            ASSERT_TRUE(game->dual_view);
            if (tool_open) {
                ASSERT_NO_FATAL_FAILURE(open_rail());
            }
            // The pointer rests off the map, so that no ghost stands over the picture.
            const render::Point off{game->map_right() + 4, game->main_view().y + 4};
            play(fmt::format(R"({{"do":"move","x":{},"y":{}}})", off.x, off.y) + "\n");
            click_on(app::panel_code::second_view);
            ASSERT_FALSE(game->dual_view);
            const render::Rect v = visible();
            const auto pieces = [&] {
                std::vector<render::Rect> out;
                if (const app::GameWindow* top = game->window_manager->top_modal())
                    for (const auto& piece : top->drawn())
                        out.push_back(piece.rect);
                return out;
            };
            const std::vector<render::Rect> covered = pieces();
            const render::Framebuffer8 shown = game->framebuffer;
            game->redraw_map();
            int differing = 0;
            for (std::int32_t y = v.y; y < v.y + v.height; ++y)
                for (std::int32_t x = v.x; x < v.x + v.width; ++x) {
                    bool under = false;
                    for (const render::Rect& r : covered)
                        under = under || (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height);
                    if (!under && shown.at({x, y}) != game->framebuffer.at({x, y})) ++differing;
                }
            EXPECT_EQ(differing, 0);
        }
}

} // namespace
} // namespace vlm
