// The map screen's cameras as windows move them: centring on a place, following a vehicle in one
// of the views, and the camera line of a view.
#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include <vlm/app/app_window_context.hpp>
#include <vlm/app/game_app.hpp>
#include <vlm/app/game_camera.hpp>
#include <vlm/app/game_script.hpp>
#include <vlm/app/right_panel.hpp>
#include <vlm/app/session.hpp>
#include <vlm/sim/commands/execute.hpp>
#include <vlm/ui/desktop.hpp>
#include <vlm/ui/map_frame.hpp>

#include "game_app_fixture.hpp"
#include "log_capture.hpp"
#include "test_support.hpp"

using namespace vlm;

namespace {

constexpr std::int64_t frame_us = 16'667;

TEST(GameCamera, CentringPutsTheCellInTheMiddle) {
    struct Row {
        render::Rect view;
        std::int32_t x, y, level;
        render::Point cell;
    };
    // clang-format off
    const Row rows[] = {
        {{32, 16, 448, 432}, 0,   0,  0, {-7, -27}},
        {{32, 16, 448, 432}, 60, 100, 0, {53, 73}},
        // A level lowers the row by two rows a level.
        {{32, 16, 448, 432}, 60, 100, 3, {53, 67}},
        {{0, 0, 1024, 700},  60, 100, 0, {44, 57}},
    };
    // clang-format on
    for (const Row& r : rows)
        EXPECT_EQ(app::centre_camera(r.view, r.x, r.y, r.level), (render::Camera{r.cell, {}})) << r.x << r.level;
}

class GameCameraOverData : public test::GameAppOverGeneratedData {};

TEST_F(GameCameraOverData, WindowsMoveTheCamerasWithinTheirBounds) {
    const auto app = make_app();
    app::AppWindowContext& ctx = *app->window_context();
    app->frame(frame_us, false);
    // Off the map screen nothing follows.
    const render::Camera title = app->main_camera;
    ctx.follow_vehicle_in(0, 60, 60, 0);
    EXPECT_EQ(app->main_camera, title);
    ASSERT_TRUE(app->new_game(0));
    app->frame(frame_us, false);

    const test::LogCapture log;
    ctx.centre_map(0, 0, 0);
    EXPECT_EQ(app->main_camera,
              render::clamp_camera(app::centre_camera(app->main_view(), 0, 0, 0), app->main_bounds()));
    EXPECT_TRUE(app->map_dirty);
    EXPECT_EQ(test::log_count("map view moved to the site (0, 0) level 0: camera"), 1u);

    // The third view is not shown: nothing follows in it.
    const render::Camera before = app->main_camera;
    ctx.follow_vehicle_in(2, 60, 60, 0);
    EXPECT_EQ(test::log_count("map window 2 follows"), 0u);
    ctx.follow_vehicle_in(0, 60, 60, 17);
    EXPECT_NE(app->main_camera, before);
    const render::Camera followed = app->main_camera;
    // Level 17 is level 1.
    ctx.follow_vehicle_in(0, 60, 60, 1);
    EXPECT_EQ(app->main_camera, followed);
    EXPECT_EQ(test::log_count("map window 0 follows the vehicle at (60, 60)"), 1u);
    app->map_dirty = false;
    ctx.follow_vehicle_in(0, 60, 60, 1);
    EXPECT_FALSE(app->map_dirty);

    // The logged place of the message log moves the main view as centring does.
    app->jump_to_site({60, 100, 3});
    EXPECT_EQ(app->main_camera,
              render::clamp_camera(app::centre_camera(app->main_view(), 60, 100, 3), app->main_bounds()));
    EXPECT_EQ(app::camera_line(*app, 0),
              fmt::format("camera view 0: cell ({}, {}) offset (0, 0) zoom 1 magnify 1 views 1 picked 0",
                          app->main_camera.cell.x, app->main_camera.cell.y));
}

TEST_F(GameCameraOverData, AMagnifiedMainWindowCentresAndFollowsInThePartItShows) {
    const auto app = make_app();
    ASSERT_TRUE(app->new_game(0));
    app->frame(frame_us, false);
    app::AppWindowContext& ctx = *app->window_context();
    for (const char* magnify : {"2x", "3x"}) {
        ASSERT_TRUE(app->shot_view(fmt::format("0,0,{}", magnify))) << magnify;
        app->frame(frame_us, false);
        const render::Rect shown = app->view_map_extent(0);
        ASSERT_LT(shown.width, app->main_view().width) << magnify;
        ctx.centre_map(60, 100, 0);
        EXPECT_EQ(app->main_camera, render::clamp_camera(app::centre_camera(shown, 60, 100, 0), app->main_bounds()))
            << magnify;
        EXPECT_NE(app->main_camera,
                  render::clamp_camera(app::centre_camera(app->main_view(), 60, 100, 0), app->main_bounds()))
            << magnify;
        ctx.follow_vehicle_in(0, 60, 60, 0);
        EXPECT_EQ(app->main_camera, render::clamp_camera({app::follow_origin(shown, shown.height, 1, {60, 60}, 0), {}},
                                                         app->main_bounds()))
            << magnify;
    }
}

TEST_F(GameCameraOverData, ARefusedCommandStillHasItsPreview) {
    const auto app = make_app();
    ASSERT_TRUE(app->new_game(0));
    app->frame(frame_us, false);
    app::AppWindowContext& ctx = *app->window_context();
    sim::cmd::TrackDrag drag;
    drag.x = 200; // outside the map
    drag.ys = 9;
    drag.view_level = 15;
    drag.dir = 1;
    drag.steps = 3;
    const std::optional<app::MapPreview> preview = ctx.preview_map(drag, false, app->main_view());
    ASSERT_TRUE(preview);
    EXPECT_NE(preview->result.code, sim::cmd::Code::ok);
    EXPECT_TRUE(preview->rect.empty());
    // Off the map screen there is no preview at all.
    app->end_to_main_menu();
    app->frame(frame_us, false);
    EXPECT_FALSE(ctx.preview_map(drag, false, app->main_view()));
}

TEST_F(GameCameraOverData, APreviewIsMadeAgainForAnotherCommandATickOrACommandRun) {
    const auto app = make_app();
    ASSERT_TRUE(app->new_game(0));
    app->frame(frame_us, false);
    app::AppWindowContext& ctx = *app->window_context();
    app::GameSession& session = *app->session;
    ctx.centre_map(5, 12, 0);
    const sim::cmd::TrackDrag drag = test::open_land_drag();
    const std::optional<app::MapPreview> three = ctx.preview_map(drag, false, app->main_view());
    ASSERT_TRUE(three);
    ASSERT_EQ(three->result.code, sim::cmd::Code::ok);
    ASSERT_FALSE(three->rect.empty());
    EXPECT_EQ(ctx.preview_map(drag, false, app->main_view())->rect, three->rect);

    // A longer drag is a new command.
    sim::cmd::TrackDrag longer = drag;
    longer.steps = 6;
    const std::optional<app::MapPreview> six = ctx.preview_map(longer, false, app->main_view());
    ASSERT_TRUE(six);
    EXPECT_NE(six->rect, three->rect);
    EXPECT_EQ(ctx.preview_map(drag, false, app->main_view())->rect, three->rect);

    // A tick may have changed the game in ways no command did, as the mods' hooks do.
    const std::size_t cell = 5;
    ASSERT_NE(session.current_map().files.mh[cell], 9);
    session.network()->layers.mh[cell] = 9;
    EXPECT_NE(session.preview_map(drag, false).map->files.mh[cell], 9);
    session.step();
    EXPECT_EQ(session.preview_map(drag, false).map->files.mh[cell], 9);

    // Once the drag is built, previewing it again changes nothing on screen.
    ASSERT_EQ(session.simulation().execute_now(drag, false).code, sim::cmd::Code::ok);
    const std::optional<app::MapPreview> built = ctx.preview_map(drag, false, app->main_view());
    ASSERT_TRUE(built);
    EXPECT_TRUE(built->rect.empty());
}

/// The canvas pixels of a rectangle, row after row.
std::vector<std::uint8_t> pixels_of(const render::Framebuffer8& canvas, render::Rect r) {
    std::vector<std::uint8_t> out;
    for (std::int32_t y = r.y; y < r.y + r.height; ++y) {
        const auto row = canvas.row(y).subspan(static_cast<std::size_t>(r.x), static_cast<std::size_t>(r.width));
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

TEST_F(GameCameraOverData, RedrawsKeepTheReportBarOverTheMap) {
    const auto app = make_app();
    // On a wider canvas the main view runs on under the report bar.
    app->set_canvas({800, 600});
    app->frame(frame_us, false);
    ASSERT_TRUE(app->new_game(0));
    app->frame(frame_us, false);
    const render::Rect under = render::intersect_rect(app->main_view(), app->extension().bottom_bar);
    ASSERT_FALSE(under.empty());
    const render::Framebuffer8& canvas = app->screen_desktop->canvas.framebuffer();
    const std::vector<std::uint8_t> after_frame = pixels_of(canvas, under);
    ui::draw_report_bar(*app->screen_desktop, app->extension());
    const std::vector<std::uint8_t> bar = pixels_of(canvas, under);
    ASSERT_NE(std::count(bar.begin(), bar.end(), 0), static_cast<std::ptrdiff_t>(bar.size()));
    EXPECT_EQ(after_frame, bar);

    app::AppWindowContext& ctx = *app->window_context();
    // Whether the area ends inside the bar or only meets its top row, the bar stays whole.
    for (const std::int32_t rows : {under.height, 1}) {
        ctx.refresh_map_rect({under.x, under.y - 40, under.width, 40 + rows});
        EXPECT_EQ(pixels_of(canvas, under), bar) << rows;
    }
    app->map_dirty = true;
    app->frame(frame_us, false);
    EXPECT_EQ(pixels_of(canvas, under), bar);
}

} // namespace
