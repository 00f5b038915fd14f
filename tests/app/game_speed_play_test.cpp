// The game's clock and the map's keys as a player meets them: fast forward runs the game at its own
// speed whatever speed the player set, and the right Shift with an arrow key scrolls the map a step.
#include <cstdint>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <vlm/app/session.hpp>
#include <vlm/render/camera.hpp>

#include "pointer_play.hpp"

namespace vlm {
namespace {

using test::key_tap;
using test::window_name;

class GameSpeedPlay : public test::PointerPlayFixture {
protected:
    static app::Settings with(bool classic, std::int32_t speed) {
        app::Settings settings = first_start();
        settings.modern.classic = classic;
        settings.speed = speed;
        return settings;
    }
    std::int64_t ticks() const { return static_cast<std::int64_t>(game->session->ticks()); }
};

// At the slowest speed a second of play runs a few ticks; with fast forward on, the game runs at
// the fastest speed, many times as many (a busy machine's frame budget may cut some of them).
TEST_F(GameSpeedPlay, FastForwardRunsAtTheFastestSpeedFromASlowOne) {
    for (const bool classic : {false, true}) {
        SCOPED_TRACE(classic ? "Classic" : "Modern");
        std::int64_t slow = 0;
        for (const bool fast : {false, true}) {
            ASSERT_NO_FATAL_FAILURE(start({640, 480}, with(classic, 0)));
            if (fast) click_on(156);
            ASSERT_EQ(game->fast_forward, fast);
            const std::int64_t before = ticks();
            window->frames(60);
            const std::int64_t ran = ticks() - before;
            if (!fast) {
                slow = ran;
                EXPECT_LT(ran, 100);
            } else {
                EXPECT_GT(ran, 10 * slow) << "slow " << slow;
            }
        }
    }
}

// Smooth scrolling off: the right Shift alone with an arrow key moves the map by a step; the left
// Shift with the same key does not.
TEST_F(GameSpeedPlay, TheRightShiftWithAnArrowScrollsTheMap) {
    struct Case {
        const char* what;
        render::Size size;
        bool classic;
    };
    for (const Case& c :
         {Case{"Modern", {640, 480}, false}, Case{"Modern", {1024, 768}, false}, Case{"Classic", {640, 480}, true}}) {
        SCOPED_TRACE(fmt::format("{} {}", c.what, window_name(c.size)));
        ASSERT_NO_FATAL_FAILURE(start(c.size, with(c.classic, 0)));
        ASSERT_FALSE(game->smooth_scrolling);
        for (const char* arrow : {"right", "down"}) {
            SCOPED_TRACE(arrow);
            const render::Camera before = game->main_camera;
            play(key_tap("lshift", R"(,"action":"down")") + key_tap(arrow) + key_tap("lshift", R"(,"action":"up")"));
            EXPECT_EQ(game->main_camera, before) << "the left Shift";
            play(key_tap("rshift", R"(,"action":"down")") + key_tap(arrow) + key_tap("rshift", R"(,"action":"up")"));
            EXPECT_NE(game->main_camera, before) << "the right Shift";
        }
    }
}

} // namespace
} // namespace vlm
