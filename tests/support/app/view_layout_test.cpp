/*
 * Checks that the map screen's view layout passes through the game session into a second screen.
 * One GameApp is filled with distinct values and stored, and the session's records are compared;
 * then a new GameApp on the same context loads them. A last round stores values outside their
 * limits.
 */
#include <gtest/gtest.h>

#include <vlm/app/game_app.hpp>
#include <vlm/app/session.hpp>
#include <vlm/app/tools/build_tool.hpp>

#include "map01_fixture.hpp"

using namespace vlm;

// The save keeps the main and the second view as the original does; what it has no words for
// (the third view, the rotation, the scroll speeds) stays with the program or starts afresh.
TEST(MapViewLayout, StoredInTheGameAndTakenBackOnEnteringTheMapScreen) {
    test::Map01 map(true);
    app::GameApp& screen = map.ctx.game_app;
    screen.views[0] = {{}, 2, true, 4, 2, 1, 3, 9};
    screen.views[1] = {{{10, 20}, {0, 0}}, 1, true, 7, 1, 3, 5, 12};
    screen.views[2] = {{{5, 6}, {0, 0}}, 2, true, 2, 2, 2, 4, 7};
    screen.dual_view = true;
    screen.third_view = true;
    screen.classic_split = 384;
    screen.main_camera = {{30, 40}, {0, 0}};
    const app::tools::BuildingChoices choices{1, 3, 8, 5, 4, 7, 2, 8, 4, 0, 2};
    app::tools::set_building_choices(choices);
    screen.store_view_layout();

    const app::GameSession::MapWindows stored = map.game->map_windows();
    const app::GameSession::MapWindow& main = stored.windows[0];
    const app::GameSession::MapWindow& second = stored.windows[1];
    EXPECT_EQ((std::array{main.zoom, main.level, main.mode, main.second_mode, main.extent}),
              (std::array{2, 4, 2, 1, 3}));
    EXPECT_EQ(
        (std::array{second.x, second.y, second.zoom, second.level, second.mode, second.second_mode, second.extent}),
        (std::array{10, 20, 1, 7, 1, 3, 5}));
    EXPECT_TRUE(stored.second_shown);
    EXPECT_EQ(stored.split, 384);
    // The main camera is not part of the window records; it travels as the session's map position.
    EXPECT_EQ(map.game->map_position().x, 30);
    EXPECT_EQ(map.game->map_position().y, 40);
    const app::GameSession::ToolChoices tools = map.game->tool_choices();
    EXPECT_EQ(tools.variant[2], 8);
    EXPECT_EQ(tools.group, 2);

    // The choices are held outside the screens. Without this reset the comparison at the end would
    // succeed even if the load brought nothing back.
    app::tools::set_building_choices({});
    app::GameApp entered(&map.ctx, nullptr, false, {640, 480});
    // These two are set before the load to show what it leaves alone: view 0 keeps the speed 4
    // instead of taking the 9 of the stored screen, and view 2 keeps the step 6 instead of the 4.
    entered.views[0].scroll_speed = 4;
    entered.views[2].satellite_step = 6;
    entered.load_view_layout();
    EXPECT_EQ(entered.views[0], (app::MapViewRecord{{}, 2, false, 4, 2, 1, 3, 4}));
    // The second view gets its camera, zoom and modes back, but the third field returns as false
    // and the scroll speed is 1, not the 12 set above.
    EXPECT_EQ(entered.views[1], (app::MapViewRecord{{{10, 20}, {0, 0}}, 1, false, 7, 1, 3, 5, 1}));
    EXPECT_EQ(entered.views[2], (app::MapViewRecord{{}, 1, false, 15, 1, 1, 6, 1}));
    EXPECT_EQ(entered.main_camera, (render::Camera{{30, 40}, {0, 0}}));
    EXPECT_EQ(entered.main_zoom.mode, 2);
    EXPECT_TRUE(entered.dual_view);
    EXPECT_FALSE(entered.third_view);
    EXPECT_EQ(entered.classic_split, 384);
    EXPECT_EQ(app::tools::building_choices(), choices);

    // Values outside their limits are stored within them.
    screen.views[0].stage = 0;
    // One value lies below its range and one above: stage 0 comes back as 1 and level 40 as 15.
    screen.views[1].level = 40;
    screen.store_view_layout();
    entered.load_view_layout();
    EXPECT_EQ(entered.views[0].stage, 1);
    EXPECT_EQ(entered.views[1].level, 15);
}
