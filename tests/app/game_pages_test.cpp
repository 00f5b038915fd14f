// The modern pages as the game application opens them: the key help, the message log and the key
// bindings, their refusals and the frame they take while open.
#include <gtest/gtest.h>

#include <vlm/app/game_app.hpp>
#include <vlm/app/session.hpp>
#include <vlm/sim/simulation.hpp>

#include "game_app_fixture.hpp"
#include "log_capture.hpp"

using namespace vlm;

namespace {

constexpr std::int64_t frame_us = 16'667;

using GamePages = test::GameAppOverGeneratedData;

TEST_F(GamePages, ClassicRefusesTheHelp) {
    app::Settings settings = first_start();
    settings.modern.set_classic();
    const auto app = on_map_screen(settings);
    const test::LogCapture log;
    EXPECT_FALSE(app->open_help());
    EXPECT_FALSE(app->help_window.shown);
    EXPECT_EQ(test::log_count("help not opened (classic true, video false, picture show false)"), 1u);
}

TEST_F(GamePages, TheOpenHelpHoldsTheGameUntilItCloses) {
    app::Settings settings = first_start();
    settings.speed = 40;
    const auto app = on_map_screen(settings);
    ASSERT_TRUE(app->open_help());
    EXPECT_TRUE(app->open_help()); // already open: nothing more
    EXPECT_TRUE(app->modal_open());
    const std::uint64_t ticks = app->session->simulation().tick_count;
    for (int i = 0; i < 20; ++i)
        app->frame(frame_us, false);
    EXPECT_EQ(app->session->simulation().tick_count, ticks);
    // The help's own key closes it, and the game goes on.
    ui::KeyInput f1;
    f1.kind = ui::KeyKind::f1;
    EXPECT_TRUE(app->key_shortcut(f1));
    app->frame(frame_us, false);
    EXPECT_FALSE(app->help_window.shown);
    for (int i = 0; i < 20; ++i)
        app->frame(frame_us, false);
    EXPECT_GT(app->session->simulation().tick_count, ticks);
}

} // namespace
