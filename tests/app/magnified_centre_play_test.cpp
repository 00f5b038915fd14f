// A magnified main view moves to a chosen place so that the place stands in the middle of what the
// player sees, not in the middle of the whole window's size: the vehicle list's row, chosen by a
// click, at 2x and 3x.
#include <fmt/format.h>

#include <gtest/gtest.h>

#include <vlm/app/game_camera.hpp>
#include <vlm/app/insight_window.hpp>

#include "pointer_play.hpp"

namespace vlm {
namespace {

class MagnifiedCentrePlay : public test::PointerPlayFixture {};

TEST_F(MagnifiedCentrePlay, AChosenVehicleStandsInTheMiddleOfTheMagnifiedView) {
    for (const render::Size size : {render::Size{640, 480}, render::Size{1280, 960}})
        for (const std::int32_t magnify : {2, 3}) {
            SCOPED_TRACE(fmt::format("{}, {}x", test::window_name(size), magnify));
            ASSERT_NO_FATAL_FAILURE(start(size));
            const render::Rect view = game->main_view();
            const render::Point middle{view.x + view.width / 2, view.y + view.height / 2};
            for (std::int32_t turn = 1; turn < magnify; ++turn)
                play(fmt::format(R"({{"do":"wheel","x":{},"y":{},"dy":1}})", middle.x, middle.y) + "\n");
            ASSERT_EQ(game->main_zoom, (ui::MapZoom{1, magnify}));

            play(test::key_tap("v"));
            const app::InsightWindow& list = game->insight_window;
            ASSERT_TRUE(list.is_open);
            ASSERT_FALSE(list.vehicle_rows.empty()) << "the generated map has a train";
            const app::VehicleRow row = list.vehicle_rows.front();
            const test::LogCapture log;
            play(test::click_at({list.x + 40, list.y + 54 + 8}));
            ASSERT_FALSE(list.is_open);
            ASSERT_EQ(log.lines_with(fmt::format("map view moved to the site ({}, {})", row.x, row.y)).size(), 1u);

            const render::Rect shown = game->view_map_extent(0);
            ASSERT_LT(shown.width, view.width);
            const render::Camera centred = app::centre_camera(shown, row.x, row.y, row.level);
            EXPECT_EQ(game->main_camera, render::clamp_camera(centred, game->main_bounds()));
            // Where the map's edge does not hold the view back, the whole window's middle would put
            // the vehicle elsewhere.
            if (render::clamp_camera(centred, game->main_bounds()) == centred) {
                EXPECT_NE(game->main_camera,
                          render::clamp_camera(app::centre_camera(view, row.x, row.y, row.level), game->main_bounds()));
            }
            EXPECT_EQ(game->main_zoom, (ui::MapZoom{1, magnify})) << "the magnification stayed";
        }
}

} // namespace
} // namespace vlm
