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

// A map tool is a modal window: while it is open the clock stands still, whichever way it closes
// (Escape, a right click) the clock runs on, and opening it again holds the clock again.
TEST_F(GameSpeedPlay, AnOpenMapToolHoldsTheClockUntilItCloses) {
    constexpr std::uint32_t rail_tab = 128, rail_code = 256;
    struct Step {
        const char* what;
        std::string input; // empty: the rail tool is opened from its tab
        bool tool_open;
    };
    for (const render::Size size : {render::Size{640, 480}, render::Size{1280, 960}}) {
        SCOPED_TRACE(window_name(size));
        ASSERT_NO_FATAL_FAILURE(start(size, with(false, 80)));
        const render::Point centre{size.width / 2, size.height / 2};
        const Step steps[] = {
            {"opened", "", true},
            {"closed with Escape", key_tap("escape"), false},
            {"opened again", "", true},
            {"closed with a right click", test::click_at(centre, R"(,"button":"right")"), false},
        };
        for (const Step& step : steps) {
            SCOPED_TRACE(step.what);
            if (step.input.empty()) {
                if (!find(rail_code)) click_on(rail_tab);
                click_on(rail_code);
            } else {
                play(step.input);
            }
            ASSERT_EQ(game->window_manager->is_open("tool_rail"), step.tool_open);
            const std::int64_t before = ticks();
            window->frames(30);
            if (step.tool_open)
                EXPECT_EQ(ticks(), before);
            else
                EXPECT_GT(ticks(), before + 100) << "speed 80 runs about 75 ticks a frame";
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
