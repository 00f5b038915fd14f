// The split view played through the pointer: the border between the main view and the second one
// follows a drag of the second panel, the view under the pointer takes a map tool's clicks and its
// level keys, and the map picture's button goes on counting while a window is open; and the order
// in which a frame takes what was asked of it before.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <vlm/app/game_mods.hpp>
#include <vlm/app/game_script.hpp>
#include <vlm/app/map_picture.hpp>
#include <vlm/app/panel_events.hpp>
#include <vlm/app/tools/tool_grid.hpp>

#include "mods_fixture.hpp"
#include "pointer_play.hpp"

using namespace vlm;
using namespace vlm::test;

namespace {

/// The original screen, a larger canvas, and a full-HD window that shows 960 x 540 twice as large.
const render::Size split_windows[] = {{640, 480}, {1280, 960}, {1920, 1080}};

class SplitViewPlay : public PointerPlayFixture {
protected:
    /// The map screen of a new game with the split view on.
    void start_dual(render::Size size, app::Settings settings = first_start()) {
        ASSERT_NO_FATAL_FAILURE(start(size, settings));
        click_on(app::panel_code::second_view);
        ASSERT_TRUE(game->dual_view);
    }
    /// Three views side by side (on a canvas where they fit) and the rail tool open.
    void start_three_under_rail_tool(render::Size size) {
        ASSERT_NO_FATAL_FAILURE(start_dual(size));
        click_on(207);
        ASSERT_TRUE(game->third_view);
        click_on(128);
        click_on(256);
        ASSERT_TRUE(game->window_manager->is_open("tool_rail"));
    }
    /// A point of the second panel between its areas, where a press takes the border along.
    std::optional<render::Point> panel_background() const {
        const std::int32_t left = game->panel_layout(1).satellite_x, right = game->split_x();
        const std::int32_t top = game->main_view().y, bottom = game->extension().bottom_bar.y;
        return spot_where(canvas(), [&](render::Point p) {
            return p.x >= left && p.x < right && p.y >= top && p.y < bottom && !hit_at(*game, p).found;
        });
    }
    /// Which way a drag of `reach` pixels from `at` stays clear of the views' outer edges.
    std::int32_t toward_middle(render::Point at, std::int32_t reach) const {
        return at.x > canvas().width / 2 ? -reach : reach;
    }
    // The button held down across keys and frames, as the window hands the events on.
    void mouse(const platform::Event& event) { window->handle(event); }
    platform::Event motion(render::Point at) {
        const app::ScriptPixel p = to_window(at);
        return platform::MouseMotionEvent{static_cast<float>(p.x), static_cast<float>(p.y), 0, 0};
    }
    platform::Event button(bool down, render::Point at) {
        const app::ScriptPixel p = to_window(at);
        return platform::MouseButtonEvent{down, 1, 1, static_cast<float>(p.x), static_cast<float>(p.y)};
    }

private:
    app::ScriptPixel to_window(render::Point at) {
        app::ScriptPixel out;
        const std::string error = app::canvas_to_window(window->display(), {at.x, at.y}, out);
        EXPECT_EQ(error, "");
        return out;
    }
};

std::string drag(render::Point from, render::Point to) {
    return fmt::format(R"({{"do":"drag","x":{},"y":{},"to_x":{},"to_y":{},"steps":8}})", from.x, from.y, to.x, to.y) +
           "\n";
}

render::Point middle(render::Rect r) {
    return {r.x + r.width / 2, r.y + r.height / 2};
}

} // namespace

// With the split view on, the main view may scroll past the map's left edge; a save and a load of
// the game bring it back at that place, not at the map's other edge.
TEST_F(SplitViewPlay, TheMainViewLeftOfTheMapKeepsItsPlaceThroughASave) {
    for (const render::Size size : {render::Size{640, 480}, render::Size{1280, 960}}) {
        SCOPED_TRACE(window_name(size));
        ASSERT_NO_FATAL_FAILURE(start_dual(size));
        std::string left;
        for (int i = 0; i < 4; ++i)
            left += R"({"do":"press","code":52})"
                    "\n";
        play(left + R"({"do":"expect","camera_x":-3})"
                    "\n");
        play(R"({"do":"save","slot":2})"
             "\n"
             R"({"do":"load","slot":2})"
             "\n"
             R"({"do":"frames","n":3})"
             "\n"
             R"({"do":"expect","camera_x":-3,"camera_y":0})"
             "\n");
        EXPECT_TRUE(game->dual_view);
    }
}

TEST_F(SplitViewPlay, ADragOfTheSecondPanelsBackgroundMovesTheBorder) {
    for (const render::Size size : split_windows) {
        SCOPED_TRACE(window_name(size));
        ASSERT_NO_FATAL_FAILURE(start_dual(size));
        const std::optional<render::Point> at = panel_background();
        ASSERT_TRUE(at) << "the second panel shows no background between its areas";
        const std::int32_t dx = toward_middle(*at, 48);
        const render::Rect main_before = game->view_rect(0), second_before = game->view_rect(1);
        const std::int32_t panel_before = game->panel_layout(1).satellite_x;
        const test::LogCapture log("app=trace,ui=trace");
        play(drag(*at, {at->x + dx, at->y}));
        EXPECT_EQ(log.lines_with(fmt::format("dual view: panel drag from x {}", at->x)).size(), 1u);
        EXPECT_GE(log.lines_with("dual view: window 1's panel moved to x").size(), 1u);
        EXPECT_EQ(log.lines_with("dual view: panel drag ended").size(), 1u);
        EXPECT_TRUE(log.lines_with("map click at").empty()) << "the press is the border's alone";
        EXPECT_FALSE(game->split_dragging);
        // The panel went along with the pointer, and both views changed their width by as much.
        EXPECT_EQ(game->panel_layout(1).satellite_x, panel_before + dx);
        EXPECT_EQ(game->view_rect(1).x, second_before.x);
        EXPECT_EQ(game->view_rect(1).width, second_before.width + dx);
        EXPECT_EQ(game->view_rect(0).x, main_before.x + dx);
        EXPECT_EQ(game->view_rect(0).width, main_before.width - dx);
    }
}

// A ui mod that answers the boxes it is told of with boxes of its own: once the player has closed
// them all, the second panel is as before, and a drag of its background still moves the border.
TEST_F(SplitViewPlay, TheBorderMovesAfterAModAnsweredTheBoxes) {
    const std::string texts = R"({"mod":{"hello":"HELLO","again":"AGAIN"}})";
    test::write_mod(user_.path() / "mods", "tell", "1.0.0",
                    R"(,"api":"1.0","contents":{"texts":"texts","scripts":{"ui":"ui.lua"}})",
                    {{"ui.lua", "local told = 0\n"
                                "vlm.on('ui.message_shown', function(ev)\n"
                                "  told = told + 1\n"
                                "  vlm.log.info('box ' .. told .. ': ' .. ev.name .. ' ' .. ev.id)\n"
                                "  if told < 3 then vlm.ui.message('again') end\n"
                                "end)\n"
                                "vlm.on('ui.screen_opened', function(ev)\n"
                                "  if ev.name == 'map' then vlm.ui.message('hello') end\n"
                                "end)\n"},
                     {"texts/de.json", texts},
                     {"texts/en.json", texts}});
    mods_ = std::make_shared<const app::GameMods>(user_.path() / "mods", "de", app::ModChoices{});
    for (const render::Size size : split_windows) {
        SCOPED_TRACE(window_name(size));
        const test::LogCapture told("mods.tell=info");
        ASSERT_NO_FATAL_FAILURE(start_dual(size));
        // The greeting and the two answers were told, each once, and the player closed them.
        for (int box = 1; box <= 3; ++box)
            EXPECT_EQ(told.lines_with(fmt::format("box {}: tell 0", box)).size(), 1u);
        EXPECT_TRUE(told.lines_with("box 4:").empty());
        const std::optional<render::Point> at = panel_background();
        ASSERT_TRUE(at) << "the second panel shows no background between its areas";
        const std::int32_t dx = toward_middle(*at, 32);
        const std::int32_t panel_before = game->panel_layout(1).satellite_x;
        play(drag(*at, {at->x + dx, at->y}));
        EXPECT_FALSE(game->split_dragging);
        EXPECT_EQ(game->panel_layout(1).satellite_x, panel_before + dx);
    }
}

TEST_F(SplitViewPlay, APressOnASecondPanelsButtonIsTheButtonsAlone) {
    for (const render::Size size : split_windows) {
        SCOPED_TRACE(window_name(size));
        ASSERT_NO_FATAL_FAILURE(start_dual(size));
        // The second view's scroll speed button: a click on it raises the speed and moves nothing.
        const std::optional<render::Point> plus = spot_where(canvas(), [&](render::Point p) {
            const ui::Hit hit = hit_at(*game, p);
            const auto event =
                hit.found ? app::decode_event_code(static_cast<std::uint16_t>(hit.id), true, false) : std::nullopt;
            return event && event->window == 1 && event->kind == app::PanelEventKind::scroll_step && event->arg > 0;
        });
        ASSERT_TRUE(plus);
        const std::int32_t speed = game->views[1].scroll_speed;
        const std::int32_t panel_before = game->panel_layout(1).satellite_x;
        const test::LogCapture log("app=debug");
        play(drag(*plus, {plus->x + toward_middle(*plus, 48), plus->y}));
        EXPECT_TRUE(log.lines_with("dual view: panel drag from").empty());
        EXPECT_FALSE(game->split_dragging);
        EXPECT_EQ(game->panel_layout(1).satellite_x, panel_before);
        EXPECT_EQ(game->views[1].scroll_speed, speed + 1);
    }
}

TEST_F(SplitViewPlay, AWindowThatOpensDuringTheDragEndsIt) {
    for (const render::Size size : split_windows) {
        SCOPED_TRACE(window_name(size));
        ASSERT_NO_FATAL_FAILURE(start_dual(size));
        const std::optional<render::Point> at = panel_background();
        ASSERT_TRUE(at);
        const std::int32_t dx = toward_middle(*at, 24);
        const std::int32_t panel_before = game->panel_layout(1).satellite_x;
        mouse(motion(*at));
        window->frames(1);
        mouse(button(true, *at));
        window->frames(2);
        ASSERT_TRUE(game->split_dragging);
        mouse(motion({at->x + dx, at->y}));
        window->frames(2);
        ASSERT_EQ(game->panel_layout(1).satellite_x, panel_before + dx);
        // The information menu opens by its key while the button is still down, and closes again.
        play(key_tap("i"));
        ASSERT_TRUE(game->window_manager->is_open("info"));
        EXPECT_FALSE(game->split_dragging);
        play(key_tap("escape"));
        ASSERT_FALSE(game->modal_open());
        // The button was never let go, and still the border stays where the window found it.
        mouse(motion({at->x + 2 * dx, at->y}));
        window->frames(2);
        EXPECT_FALSE(game->split_dragging);
        EXPECT_EQ(game->panel_layout(1).satellite_x, panel_before + dx);
        mouse(button(false, {at->x + 2 * dx, at->y}));
        window->frames(2);
        EXPECT_EQ(game->panel_layout(1).satellite_x, panel_before + dx);
    }
}

TEST_F(SplitViewPlay, AMapToolWorksInTheViewUnderThePointer) {
    for (const render::Size size : split_windows) {
        SCOPED_TRACE(window_name(size));
        ASSERT_NO_FATAL_FAILURE(start_dual(size));
        // The rail tool opened over the second view.
        play(move_to(middle(game->view_rect(1))));
        click_on(128);
        click_on(256);
        ASSERT_TRUE(game->window_manager->is_open("tool_rail"));
        play(move_to(middle(game->view_rect(1))));
        EXPECT_EQ(game->picked_view(), 1);
        // Into the main view and back: the tool picks where the pointer is.
        const render::Rect main = game->view_rect(0);
        const std::optional<render::Point> inside = spot_where(canvas(), [&](render::Point p) {
            const ui::Hit hit = hit_at(*game, p);
            return p.x >= main.x && p.x < main.x + main.width && p.y >= main.y && p.y < main.y + main.height &&
                   hit.found && hit.id == app::map_area_code;
        });
        ASSERT_TRUE(inside);
        for (const int view : {0, 1, 0}) {
            play(move_to(view == 0 ? *inside : middle(game->view_rect(1))));
            EXPECT_EQ(game->picked_view(), view);
            EXPECT_TRUE(game->window_manager->is_open("tool_rail"));
        }
        // A drag in the main view asks for rail from the cell under the press there, in that
        // view's cells (whether the ground takes it is the simulation's matter).
        std::optional<render::Point> cell;
        std::int64_t best = 48;
        for (std::int32_t y = 0; y < 128; ++y)
            for (std::int32_t x = 0; x < 124; ++x) {
                app::ScriptPixel p;
                if (!app::cell_pixel(*game, x, y, std::nullopt, 0, nullptr, p).empty()) continue;
                const std::int64_t d = std::abs(p.x - inside->x) + std::abs(p.y - inside->y);
                if (d < best) best = d, cell = render::Point{x, y};
            }
        ASSERT_TRUE(cell);
        const std::int32_t row = cell->y - app::tools::view_row_offset;
        // Released within the main view: a release past its edge leaves the drag open.
        std::int32_t reach = 3;
        for (bool in_view = false; reach > 1; --reach) {
            app::ScriptPixel p;
            if (app::cell_pixel(*game, cell->x + reach, cell->y, std::nullopt, 0, &in_view, p).empty() && in_view)
                break;
        }
        const test::LogCapture log("app=debug");
        play(fmt::format(R"({{"do":"drag_cells","view":0,"cell_x":{},"cell_y":{},"to_cell_x":{},"to_cell_y":{}}})",
                         cell->x, cell->y, cell->x + reach, cell->y) +
             "\n");
        EXPECT_EQ(game->picked_view(), 0);
        EXPECT_EQ(log.lines_with(fmt::format("tool 0: press at screen cell ({}, {})", cell->x, row)).size(), 1u);
        EXPECT_EQ(log.lines_with(fmt::format("tool 0: track_drag tool=0 remove=0 x={} ys={} ", cell->x, row)).size(),
                  1u);
    }
}

TEST_F(SplitViewPlay, TheMapPicturesPerCentMovesUnderAWindow) {
    for (const render::Size size : split_windows) {
        SCOPED_TRACE(window_name(size));
        app::Settings settings = first_start();
        settings.modern.better_pictures = true;
        ASSERT_NO_FATAL_FAILURE(start(size, settings));
        const test::LogCapture log("app=info");
        // The picture starts, and the information menu opens over the map screen at once.
        play(click_at(spot(app::panel_code::picture)) + key_tap("i"));
        ASSERT_TRUE(game->window_manager->is_open("info"));
        std::set<std::int32_t> shown;
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (game->picture_job && std::chrono::steady_clock::now() < give_up) {
            shown.insert(game->shown_progress);
            window->frames(1);
        }
        shown.insert(game->shown_progress);
        EXPECT_FALSE(game->picture_job) << "the picture is taken while the window is open";
        EXPECT_GE(shown.size(), 2u) << "the button's per cent moved";
        EXPECT_TRUE(shown.count(-1)) << "and went back to the format's name at the end";
        EXPECT_EQ(log.lines_with("map picture written: ").size(), 1u);
        EXPECT_TRUE(game->window_manager->is_open("info"));
    }
}

namespace {

class FrameOrder : public GameAppOverGeneratedData {};

} // namespace

TEST_F(FrameOrder, APendingReplayIsTakenBeforeAPendingQuickLoad) {
    const std::unique_ptr<app::GameApp> game = make_started_app(false);
    game->pending_replay = user_.path() / "no replay";
    game->pending_load = user_.path() / "no quick save";
    const test::LogCapture log("app=info");
    game->frame(frame_us, false);
    EXPECT_FALSE(game->pending_replay);
    EXPECT_FALSE(game->pending_load);
    const std::vector<std::string> lines = log.lines();
    const auto first_with = [&](std::string_view text) {
        return std::find_if(lines.begin(), lines.end(),
                            [&](const std::string& line) { return line.find(text) != std::string::npos; });
    };
    const auto replay = first_with("cannot be opened"), load = first_with("(quick save) is empty");
    ASSERT_NE(replay, lines.end());
    ASSERT_NE(load, lines.end());
    EXPECT_LT(replay, load);
}

// A map tool lets every shown panel's buttons work beside it, the third view's too: its speed
// rises and its arrow moves its view, and the tool stays open.
TEST_F(SplitViewPlay, TheThirdPanelsButtonsWorkUnderAMapTool) {
    // Canvases where three views fit beside each other.
    for (const render::Size size : {render::Size{1440, 900}, render::Size{1680, 1050}}) {
        SCOPED_TRACE(window_name(size));
        ASSERT_NO_FATAL_FAILURE(start_three_under_rail_tool(size));
        struct Press {
            std::uint32_t code;
            int view;
        };
        for (const Press press : {Press{232, 1}, Press{2022, 2}}) {
            SCOPED_TRACE(press.code);
            const std::int32_t speed = game->views[static_cast<std::size_t>(press.view)].scroll_speed;
            click_on(press.code);
            EXPECT_EQ(game->views[static_cast<std::size_t>(press.view)].scroll_speed, speed + 1);
        }
        const render::Camera before = game->views[2].camera;
        click_on(1846);
        EXPECT_GT(game->views[2].camera.cell.x, before.cell.x) << "the third view's right arrow";
        EXPECT_TRUE(game->window_manager->is_open("tool_rail"));
    }
}

// A change of the third panel's stage, or its closing, under a map tool lays the tool out anew: a
// press where the views moved to reaches the tool as a press on the map there.
TEST_F(SplitViewPlay, AMapToolFollowsTheViewsAThirdPanelMoves) {
    struct Case {
        const char* what;
        std::uint32_t code;
    };
    for (const render::Size size : {render::Size{1440, 900}, render::Size{1680, 1050}})
        for (const Case c : {Case{"the third panel grows", 1941}, Case{"the third view closes", 1946}}) {
            SCOPED_TRACE(fmt::format("{}, {}", c.what, window_name(size)));
            ASSERT_NO_FATAL_FAILURE(start_three_under_rail_tool(size));
            const app::RightPanelLayout third = game->panel_layout(2);
            click_on(c.code);
            ASSERT_TRUE(game->window_manager->is_open("tool_rail"));
            // The second view's right edge, which the grown panel moved right, or the third panel's
            // column, which the second view took over.
            const render::Rect second = game->view_rect(1);
            const render::Point at{c.code == 1941 ? second.x + second.width - 3 : third.satellite_x + 10,
                                   second.y + second.height / 2};
            ASSERT_EQ(game->view_at(at), 1);
            const test::LogCapture log("app=debug");
            play(click_at(at));
            EXPECT_EQ(log.lines_with("tool 0: press at screen cell (").size(), 1u);
        }
}

// Outside Classic the map tools' level keys act on the view under the pointer, the one the tool
// picks in, also with the second and third view shown: Q over a view lowers that view's level
// alone, and the next land purchase there is made at it.
TEST_F(SplitViewPlay, TheLevelKeysMoveTheLevelOfTheViewUnderThePointer) {
    struct Case {
        render::Size size;
        bool third;
    };
    for (const Case c : {Case{{640, 480}, false}, Case{{1440, 900}, true}}) {
        SCOPED_TRACE(window_name(c.size));
        ASSERT_NO_FATAL_FAILURE(start_dual(c.size));
        if (c.third) {
            click_on(207);
            ASSERT_TRUE(game->third_view);
        }
        play(R"({"do":"open_window","name":"tool_land"})" + std::string("\n"));
        ASSERT_TRUE(game->window_manager->is_open("tool_land"));
        const int views = c.third ? 3 : 2;
        for (int view = views - 1; view >= 0; --view) {
            SCOPED_TRACE(testing::Message() << "view " << view);
            // A cell in this view's drawn area, clear of the tool's window.
            const render::Rect r = game->view_rect(view);
            const std::optional<render::Point> inside = spot_where(canvas(), [&](render::Point p) {
                const ui::Hit hit = hit_at(*game, p);
                return p.x >= r.x + r.width / 4 && p.x < r.x + r.width * 3 / 4 && p.y >= r.y && p.y < r.y + r.height &&
                       hit.found && hit.id == app::map_area_code;
            });
            ASSERT_TRUE(inside);
            std::array<std::int32_t, 3> before{};
            for (int k = 0; k < 3; ++k)
                before[static_cast<std::size_t>(k)] = game->views[static_cast<std::size_t>(k)].level;
            play(move_to(*inside));
            ASSERT_EQ(game->picked_view(), view);
            play(key_tap("q"));
            for (int k = 0; k < views; ++k)
                EXPECT_EQ(game->views[static_cast<std::size_t>(k)].level,
                          before[static_cast<std::size_t>(k)] - (k == view ? 1 : 0))
                    << "the level of view " << k;
            const test::LogCapture log("app=debug");
            play(click_at(*inside));
            play(click_at(*inside));
            const std::vector<std::string> bought = log.lines_with("land_buy ");
            ASSERT_FALSE(bought.empty()) << "a land purchase";
            for (const std::string& line : bought)
                EXPECT_NE(line.find(fmt::format(" view_level={} ", before[static_cast<std::size_t>(view)] - 1)),
                          std::string::npos)
                    << line;
        }
    }
}
