// The wheel beside the overlay legend, played through the window's input road: the legend box lies
// over the main view while the pointer rests on the view's overlay button, and a wheel turn that
// reaches the box in the frame the pointer arrives there turns over the box, not over the map.
#include <optional>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <vlm/app/game_app.hpp>
#include <vlm/platform/window.hpp>
#include <vlm/render/overlay_tint.hpp>
#include <vlm/render/presentation.hpp>
#include <vlm/ui/map_scroller.hpp>

#include "pointer_play.hpp"

namespace vlm {
namespace {

bool holds(render::Rect r, render::Point p) {
    return p.x >= r.x && p.y >= r.y && p.x < r.x + r.width && p.y < r.y + r.height;
}

class LegendWheelPlay : public test::PointerPlayFixture {
protected:
    /// The pointer moved to the canvas point and the wheel turned there by `dy`, as one frame's
    /// events of the window, then that frame.
    void wheel_on_arrival(render::Point at, float dy) {
        const render::Point w = window->display().presentation.to_window(at);
        platform::MouseMotionEvent motion;
        motion.x = static_cast<float>(w.x);
        motion.y = static_cast<float>(w.y);
        platform::MouseWheelEvent wheel;
        wheel.dy = dy;
        wheel.x = motion.x;
        wheel.y = motion.y;
        window->handle(motion);
        window->handle(wheel);
        window->frames(1);
    }
};

TEST_F(LegendWheelPlay, AWheelTurnOverTheLegendBoxLeavesTheMap) {
    for (const render::Size size : {render::Size{640, 480}, render::Size{1024, 768}}) {
        // Over the box the map keeps its zoom; beside it, on the map, a step back halves it.
        for (const bool over_box : {true, false}) {
            SCOPED_TRACE(fmt::format("{}, {}", test::window_name(size), over_box ? "over the box" : "beside it"));
            ASSERT_NO_FATAL_FAILURE(start(size));
            play(test::key_tap("o"));
            ASSERT_NE(game->overlays[0].kind, render::OverlayKind::none);
            const render::Rect button = game->overlay_button_rect(0);
            play(fmt::format(R"({{"do":"move","x":{},"y":{}}})", button.x + button.width / 2,
                             button.y + button.height / 2) +
                 "\n");
            ASSERT_EQ(game->legend_view, 0) << "the legend shows while the pointer rests on the button";
            const render::Rect box = game->legend_rect;
            const render::Rect view = game->main_view();
            const render::Point at = over_box ? render::Point{box.x + box.width / 2, box.y + box.height / 2}
                                              : render::Point{view.x + view.width / 3, view.y + view.height / 3};
            ASSERT_TRUE(holds(view, at));
            ASSERT_EQ(holds(box, at), over_box);
            const test::LogCapture log("app=debug");
            wheel_on_arrival(at, -1);
            EXPECT_EQ(game->main_zoom, over_box ? (ui::MapZoom{1, 1}) : (ui::MapZoom{2, 1}));
            EXPECT_EQ(log.lines_with("map zoom 1/1x -> 2/1x").size(), over_box ? 0u : 1u);
            // The pointer has left the button: the box goes, and the same turn there zooms the map.
            EXPECT_EQ(game->legend_view, -1);
            if (over_box) {
                wheel_on_arrival(at, -1);
                EXPECT_EQ(game->main_zoom, (ui::MapZoom{2, 1}));
            }
        }
    }
}

} // namespace
} // namespace vlm
