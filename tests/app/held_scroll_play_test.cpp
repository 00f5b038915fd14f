// Held scrolling (right Shift and a direction key) as a player meets it with smooth scrolling on:
// the keys held on the map scroll it; the same keys held while a page covers the map hold nothing,
// so the map stays where it was when the page closes under the held keys.
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <vlm/render/camera.hpp>

#include "pointer_play.hpp"

namespace vlm {
namespace {

using test::key_tap;
using test::window_name;

std::string key_held(const std::string& name) {
    return key_tap(name, R"(,"action":"down")");
}

std::string key_let_go(const std::string& name) {
    return key_tap(name, R"(,"action":"up")");
}

class HeldScrollPlay : public test::PointerPlayFixture {
protected:
    static app::Settings smooth() {
        app::Settings settings = first_start();
        settings.modern.smooth_scrolling = true;
        return settings;
    }
    std::string frames(int n) { return fmt::format(R"({{"do":"frames","n":{}}})", n) + "\n"; }
};

TEST_F(HeldScrollPlay, AHoldUnderTheMessageLogDoesNotScrollTheMapOnceItCloses) {
    for (const render::Size size : {render::Size{640, 480}, render::Size{1280, 960}}) {
        SCOPED_TRACE(window_name(size));
        ASSERT_NO_FATAL_FAILURE(start(size, smooth()));
        const render::Camera start_camera = game->main_camera;

        play(key_tap("l"));
        ASSERT_TRUE(game->log_window.is_open);
        play(key_held("rshift") + key_held("down") + frames(10));
        // A right click closes the log; the keys stay down.
        const render::Rect view = game->main_view();
        play(test::click_at({view.x + view.width / 2, view.y + view.height / 2}, R"(,"button":"right")"));
        ASSERT_FALSE(game->log_window.is_open);
        play(frames(30));
        EXPECT_EQ(game->main_camera, start_camera) << "no new press came after the log closed";
        play(key_let_go("down") + key_let_go("rshift"));

        // The same keys held over the map alone scroll it.
        play(key_held("rshift") + key_held("down") + frames(30) + key_let_go("down") + key_let_go("rshift"));
        EXPECT_NE(game->main_camera, start_camera);
    }
}

} // namespace
} // namespace vlm
