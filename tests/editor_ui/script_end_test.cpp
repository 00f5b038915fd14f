// An editor script cut off by the frame limit fails the run and names the step that was waiting;
// one the user ends by closing the window keeps the run's result. In a window on the dummy drivers.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include <SDL.h>

#include <vlm/editor_ui/run.hpp>
#include <vlm/platform/platform.hpp>
#include <vlm/platform/window.hpp>

#include "map_fixtures.hpp"
#include "test_support.hpp"

namespace {

using namespace vlm;

TEST(EditorScriptEnd, AScriptCutOffFailsTheRunWithItsWaitingStep) {
    // SDL reads the driver names when its video and renderer start, so both are set before the
    // first Platform and Window exist.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_RENDER_DRIVER", "software", 1);
    const render::MapGraphics graphics = render::test::patterned_graphics();
    editor_ui::EditorResources resources;
    resources.graphics = &graphics;
    test::TempDir dir;
    const std::string brush = "{\"do\": \"brush\", \"size\": 2}\n";
    const std::string wait = "{\"do\": \"frames\", \"n\": 100000}\n";
    const std::string height = "{\"cmd\": \"set_height\", \"x\": 10, \"y\": 20, \"height\": 16}\n";
    struct Case {
        const char* what;
        std::string script;
        Uint32 close; ///< the event that closes the window before the first frame, or 0
        std::uint64_t frames;
        int code;
        std::string unfinished;
    };
    // clang-format off
    const Case cases[] = {
        {"the window closed while a step waits",   brush + wait,                           SDL_WINDOWEVENT, 0, 0, ""},
        {"a quit request while a step waits",      brush + wait,                           SDL_QUIT,        0, 0, ""},
        {"the frame limit reached while it waits", brush + wait,                           0,               5, 1, "s.jsonl:2 (frames)"},
        {"the window closed before the next step", "{\"do\": \"frames\"}\n# then\n" + height, SDL_WINDOWEVENT, 0, 0, ""},
        {"a script done before the window closed", brush + height,                         SDL_WINDOWEVENT, 0, 0, ""},
        {"a script done within the frame limit",   brush + "{\"do\": \"frames\", \"n\": 2}\n", 0,               50, 0, ""},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Declared before the window, so it is destroyed after it at the end of each pass.
        const platform::Platform platform({"editor_ui_test", true});
        platform::WindowOptions window_options;
        window_options.size = {1280, 960};
        window_options.ui = true;
        platform::Window window(window_options);
        if (c.close != 0) {
            SDL_Event close{};
            close.type = c.close;
            // A window event's type alone does not say "close"; this field does. SDL_QUIT has no
            // window fields, so for that row the type is what counts.
            close.window.event = SDL_WINDOWEVENT_CLOSE;
            close.window.windowID = SDL_GetWindowID(window.native_handle());
            // Stops the test if the event is not queued, since these rows have no positive frame
            // limit and rely on it to end the long wait.
            ASSERT_EQ(SDL_PushEvent(&close), 1) << SDL_GetError();
        }
        test::write_file(dir / "s.jsonl", c.script);
        editor_ui::RunOptions run;
        run.script = dir / "s.jsonl";
        run.frames = c.frames;
        run.fps = 0;
        run.headless = true;
        // Fresh for each row, so text from the cut-off run cannot reach the next comparison.
        std::string unfinished;
        run.unfinished_script = &unfinished;
        EXPECT_EQ(editor_ui::run_editor(window, resources, editor_ui::EditorConfig{}, run), c.code);
        EXPECT_EQ(unfinished, c.unfinished);
    }
}

} // namespace
