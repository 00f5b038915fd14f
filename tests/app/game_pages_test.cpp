// The modern pages as the game application opens them: the key help, the message log and the key
// bindings, their refusals and the frame they take while open.
#include <SDL_keycode.h>
#include <gtest/gtest.h>

#include <vlm/app/game_app.hpp>
#include <vlm/app/keymap.hpp>
#include <vlm/app/platform_input.hpp>
#include <vlm/app/session.hpp>
#include <vlm/sim/simulation.hpp>

#include "game_app_fixture.hpp"
#include "log_capture.hpp"

using namespace vlm;

namespace {

constexpr std::int64_t frame_us = 16'667;

using GamePages = test::GameAppOverGeneratedData;

TEST_F(GamePages, ClassicAndTheTitleScreenRefuseThePages) {
    app::Settings classic = first_start();
    classic.modern.set_classic();
    const auto in_classic = on_map_screen(classic);
    const auto on_title = make_app();
    on_title->frame(frame_us, false);
    struct Case {
        app::GameApp* app;
        bool (app::GameApp::*open)();
        const char* refusal;
    };
    const Case cases[] = {
        {in_classic.get(), &app::GameApp::open_help, "help not opened (classic true, video false, picture show false)"},
        {in_classic.get(), &app::GameApp::open_message_log,
         "message log not opened (game true, classic true, video false, picture show false)"},
        {on_title.get(), &app::GameApp::open_message_log,
         "message log not opened (game false, classic false, video false, picture show false)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refusal);
        const test::LogCapture log;
        EXPECT_FALSE((c.app->*c.open)());
        EXPECT_FALSE(c.app->modern_page_open());
        EXPECT_EQ(test::log_count(c.refusal), 1u);
    }
    // The help and the key bindings need no game.
    EXPECT_TRUE(on_title->open_help());
    EXPECT_TRUE(on_title->open_keybindings());
    EXPECT_FALSE(on_title->help_window.shown);
}

TEST_F(GamePages, TheKeyBindingsEditTheApplicationsSettings) {
    const auto app = on_map_screen();
    ASSERT_TRUE(app->open_keybindings());
    EXPECT_EQ(app->keybind_window.settings, &app->settings_copy);
    // A key stored by the window applies at once: F2 now opens the help once the window is gone.
    ASSERT_TRUE(app->keybind_window.select(*app->screen_desktop, app::KeyAction::help));
    ui::KeyInput f2;
    f2.kind = ui::KeyKind::function;
    f2.character = 2;
    EXPECT_TRUE(app->keybind_window.on_key(*app->screen_desktop, f2));
    EXPECT_EQ(app->settings_copy.keys.at("help"), "f2");
    app->keybind_window.close(*app->screen_desktop);
    EXPECT_TRUE(app->key_shortcut(f2));
    EXPECT_TRUE(app->help_window.shown);
    app::reset_all_keys(app->settings_copy.keys);
}

TEST_F(GamePages, ALogEntryWithAPlaceCentresTheMainView) {
    const auto app = on_map_screen();
    app::LogEntry entry;
    entry.kind = app::LogKind::construction;
    entry.text = "BUILT";
    entry.site = app::LogSite{100, 110, 0};
    app->session->message_log().add(entry);
    ASSERT_TRUE(app->open_help());
    ASSERT_TRUE(app->open_message_log());
    EXPECT_FALSE(app->help_window.shown); // the log goes over the help, which closes
    EXPECT_TRUE(app->open_message_log());
    const render::Camera before = app->main_camera;
    ASSERT_TRUE(app->log_window.pick(*app->screen_desktop, 0));
    EXPECT_FALSE(app->log_window.is_open);
    EXPECT_NE(app->main_camera, before);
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

TEST_F(GamePages, F11GoesToTheKeyBindingsWhileTheyWaitForAKey) {
    const auto app = on_map_screen();
    app::PlatformInput input(*app);
    app::PointerGeometry geometry;
    geometry.presentation.canvas = {640, 480};
    geometry.presentation.dest = {0, 0, 640, 480};
    const auto press_f11 = [&] {
        for (const bool down : {true, false}) {
            platform::KeyEvent e;
            e.down = down;
            e.scancode = 68;
            e.key = SDLK_F11;
            input.translate_platform_event(e, geometry, 0);
        }
        app->frame(16'667, false);
    };
    const bool fullscreen = app->settings_copy.fullscreen;
    ASSERT_TRUE(app->open_keybindings());
    ASSERT_TRUE(app->keybind_window.select(*app->screen_desktop, app::KeyAction::help));
    press_f11();
    EXPECT_EQ(app->settings_copy.fullscreen, fullscreen);
    // The window judged the key: the full-screen switch holds it, and the capture goes on.
    EXPECT_EQ(app->keybind_window.status, app::KeybindStatus::taken);
    EXPECT_EQ(app->keybind_window.taken_by, app::KeyAction::fullscreen);
    EXPECT_TRUE(app->settings_copy.keys.empty());
    // Waiting no more, F11 switches the screen again, also over the open page.
    ui::KeyInput escape;
    escape.kind = ui::KeyKind::escape;
    EXPECT_TRUE(app->keybind_window.on_key(*app->screen_desktop, escape));
    ASSERT_FALSE(app->keybind_window.capture);
    press_f11();
    EXPECT_NE(app->settings_copy.fullscreen, fullscreen);
    EXPECT_TRUE(app->keybind_window.is_open);
}

} // namespace
