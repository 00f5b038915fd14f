// What the map screen's entry resets: a game after one left magnified drags at its own 1x, a load
// takes the last game's windows away, and a view request's magnification reaches the scroller.
#include <string_view>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include <vlm/app/app_window_context.hpp>
#include <vlm/app/game_app.hpp>
#include <vlm/app/window_manager.hpp>
#include <vlm/render/camera.hpp>

#include "log_capture.hpp"
#include "pointer_play.hpp"

namespace vlm {
namespace {

using test::key_tap;
using test::window_name;

/// The camera's place in map pixels.
render::Point map_pixel(const render::Camera& c) {
    return {c.cell.x * render::cell_width + c.offset.x, c.cell.y * render::row_height + c.offset.y};
}

class MapEntryPlay : public test::PointerPlayFixture {
protected:
    static app::Settings dragging() {
        app::Settings settings = first_start();
        settings.modern.drag_scrolling = true;
        settings.modern.smooth_scrolling = true;
        settings.modern.magnify = 3;
        return settings;
    }
    render::Point view_middle() const {
        const render::Rect view = game->main_view();
        return {view.x + view.width / 2, view.y + view.height / 2};
    }
    /// How far a middle-button drag of (-96, -48) window pixels from the main view's middle moves
    /// the camera, in map pixels.
    render::Point drag_moves() {
        const render::Point from = view_middle();
        const render::Point before = map_pixel(game->main_camera);
        play(fmt::format(R"({{"do":"drag","button":"middle","x":{},"y":{},"to_x":{},"to_y":{},"steps":6}})", from.x,
                         from.y, from.x - 96, from.y - 48) +
             "\n");
        const render::Point after = map_pixel(game->main_camera);
        return {after.x - before.x, after.y - before.y};
    }
    void wheel_up(int times) {
        const render::Point at = view_middle();
        for (int i = 0; i < times; ++i)
            play(fmt::format(R"({{"do":"wheel","x":{},"y":{},"dy":1}})", at.x, at.y) + "\n");
    }
};

TEST_F(MapEntryPlay, AGameAfterOneLeftAtThreeTimesDragsAsAtOneTime) {
    for (const render::Size size : {render::Size{640, 480}, render::Size{1280, 960}}) {
        SCOPED_TRACE(window_name(size));
        ASSERT_NO_FATAL_FAILURE(start(size, dragging()));
        // A drag of 96 x 48 canvas pixels at 1x, as far as the map's edges let it go.
        const render::Point plain = drag_moves();
        ASSERT_NE(plain, (render::Point{0, 0}));
        wheel_up(2);
        ASSERT_EQ(game->main_zoom, (ui::MapZoom{1, 3}));
        EXPECT_NE(drag_moves(), plain) << "at 3x a drag moves a third as far";

        // Back to the title and a new game from there.
        game->end_to_main_menu();
        window->frames(3);
        ASSERT_EQ(game->screen_kind, 0);
        ASSERT_TRUE(game->new_game(0));
        window->frames(3);
        ASSERT_EQ(game->screen_kind, 1);
        ASSERT_EQ(game->main_zoom, (ui::MapZoom{1, 1}));
        EXPECT_EQ(drag_moves(), plain);
    }
}

TEST_F(MapEntryPlay, ALoadInTheGameClosesTheLastGamesWindows) {
    for (const render::Size size : {render::Size{640, 480}, render::Size{1280, 960}}) {
        SCOPED_TRACE(window_name(size));
        ASSERT_NO_FATAL_FAILURE(start(size));
        const render::Rect full_view = game->main_view();
        play(key_tap("f5"));
        play(R"({"do":"frames","n":30})"
             "\n");
        click_on(137);
        ASSERT_TRUE(game->window_manager->is_open("sales_bar"));
        const app::GameSession* before = game->session.get();
        const test::LogCapture log("app=info");
        play(key_tap("f9"));
        ASSERT_NE(game->session.get(), before) << "the quick save was loaded";
        EXPECT_EQ(log.lines_with("window 'sales_bar' closed").size(), 1u);
        EXPECT_FALSE(game->window_manager->is_open("sales_bar"));
        EXPECT_TRUE(game->window_manager->is_open("vehicle_panel")) << "the map screen opens its own panel again";
        EXPECT_EQ(game->main_view(), full_view);
    }
}

TEST_F(MapEntryPlay, AViewRequestMagnifiesTheMainViewAndItsDrags) {
    for (const render::Size size : {render::Size{640, 480}, render::Size{1280, 960}}) {
        SCOPED_TRACE(window_name(size));
        ASSERT_NO_FATAL_FAILURE(start(size, dragging()));
        for (const char* request : {"40,30,2x", "40,30,2x,9", "40,30,3x,12"}) {
            SCOPED_TRACE(request);
            const bool three = std::string_view(request).find("3x") != std::string_view::npos;
            const test::LogCapture log("app=debug");
            ASSERT_TRUE(game->shot_view(request));
            window->frames(2);
            const ui::MapZoom asked{1, three ? 3 : 2};
            EXPECT_EQ(game->main_zoom, asked);
            EXPECT_EQ(log.lines_with(fmt::format("x -> 1/{}x around (0, 0)", asked.level)).size(), 1u);
            const render::Point moved = drag_moves();
            // The drag of 96 x 48 canvas pixels moves the map a half or a third as far.
            EXPECT_EQ(moved, (render::Point{96 / asked.level, 48 / asked.level})) << "the scroller's divisor";
        }
    }
}

} // namespace
} // namespace vlm
