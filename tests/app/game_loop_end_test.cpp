// How a "--frames" run of the game ends before its frames: a player's close of the window is the
// ordinary end of a run in a window, while a quit event in a headless run, where no player can
// close a window, fails it, and so does a signal that came while the game data loaded, in a window
// too. All write what the run was asked to write at its end.
#include <csignal>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <SDL.h>
#include <gtest/gtest.h>

#include <vlm/app/game_mods.hpp>
#include <vlm/app/loaded_data.hpp>
#include <vlm/app/program_options.hpp>
#include <vlm/app/user_dirs.hpp>
#include <vlm/platform/platform.hpp>
#include <vlm/platform/window.hpp>

#include "game.hpp"
#include "game_app_fixture.hpp"
#include "log_capture.hpp"
#include "sdl_environment.hpp"
#include "test_support.hpp"

using namespace vlm;
using namespace vlm::test;

namespace {

class GameLoopEnd : public GameAppOverGeneratedData {};

/// What SDL queues when the player closes the program's only window: the window's close, then the
/// quit that closing the last window brings.
void close_the_window() {
    SDL_Event close{};
    close.type = SDL_WINDOWEVENT;
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    close.window.windowID = SDL_GetWindowID(SDL_GetKeyboardFocus());
    ASSERT_EQ(SDL_PushEvent(&close), 1);
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    ASSERT_EQ(SDL_PushEvent(&quit), 1);
}

} // namespace

TEST_F(GameLoopEnd, AClosedWindowEndsARunAsItsPlayerWantedAndAHeadlessQuitOrASignalFailsIt) {
    struct Case {
        const char* what;
        bool headless;
        render::Size window;
        int signal; // 0: the player closes the window
        int code;
        // The catcher made when the window opened, or the one a --frames run makes from its
        // options on, which holds for the end writes instead of ending.
        os::CatcherSpan span = os::CatcherSpan::work;
    };
    const Case cases[] = {
        {"a 640x480 window", false, {640, 480}, 0, 0},
        {"a 1280x960 window", false, {1280, 960}, 0, 0},
        {"headless", true, {640, 480}, 0, 1},
        {"a 640x480 window, SIGINT during the load", false, {640, 480}, SIGINT, 1},
        {"a 1280x960 window, SIGTERM during the load", false, {1280, 960}, SIGTERM, 1},
        {"headless, SIGINT during the load", true, {640, 480}, SIGINT, 1},
        {"a 640x480 window, the run's catcher", false, {640, 480}, 0, 0, os::CatcherSpan::run},
        {"a 640x480 window, the run's catcher, SIGTERM", false, {640, 480}, SIGTERM, 1, os::CatcherSpan::run},
        {"headless, the run's catcher, SIGINT", true, {640, 480}, SIGINT, 1, os::CatcherSpan::run},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TempDir user;
        const ScopedEnvironment drivers = headless_drivers();
        const platform::Platform platform{platform::InitOptions{"velmora", c.headless}};
        platform::Window window{platform::WindowOptions{"Velmora", c.window, false, false, false, true, {}}};
        app::program::Options options;
        options.data = data_->game_data.root;
        options.headless = c.headless;
        options.no_audio = true;
        options.fps = 0;
        options.frames = 1'000'000;
        options.window = c.window;
        options.new_game = "1";
        options.save_slot = 4;
        options.shot = user / "canvas.png";
        const app::UserDirs dirs = app::make_user_dirs(user.path(), false);
        std::filesystem::create_directories(dirs.saves);
        auto mods = std::make_shared<const app::GameMods>(dirs.mods, "de", app::Settings{}.mods);
        // The program's catcher, made when the window opened, notes a signal that comes while the
        // data loads (raised here, where the load would have ended).
        std::optional<os::InterruptCatcher> interrupts(std::in_place, os::NotedRequest::dropped, c.span);
        app::program::Game game(options, *data_, dirs, first_start(), mods);
        if (c.signal != 0)
            ASSERT_EQ(std::raise(c.signal), 0);
        else
            ASSERT_NO_FATAL_FAILURE(close_the_window());
        const LogCapture log("app=info");
        testing::internal::CaptureStderr();
        const int code = game.run(window, interrupts);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(interrupts.has_value(), c.span == os::CatcherSpan::run) << "ended or held for the run's end";
        EXPECT_FALSE(os::caught_interrupt()) << "no note that would stop the writes";
        EXPECT_EQ(log.lines_with("window closed").empty(), c.signal != 0);
        // The frame in which the close came is still played and counted; so is the first one after
        // a signal during the load, whose picture the shot shows.
        const std::string line = "velmora: --frames 1000000: the run ended after 1 frames\n";
        EXPECT_EQ(err.find(line) != std::string::npos, c.code == 1) << err;
        const std::string by = c.signal == SIGINT ? "SIGINT" : c.signal == SIGTERM ? "SIGTERM" : "a quit event";
        EXPECT_EQ(log.lines_with(by + " ended the run after 1 frames").size(), c.code == 1 ? 1u : 0u);
        EXPECT_TRUE(std::filesystem::is_regular_file(dirs.saves / "SAV04" / "AV.DAT"));
        EXPECT_TRUE(std::filesystem::is_regular_file(options.shot));
    }
}
