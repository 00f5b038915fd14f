/*
 * Checks windows, GUI scaling, event translation and display modes against SDL's dummy video
 * driver and software renderer. The fixture starts a headless platform for each test, and the test
 * then opens its own windows on it. Results are read back through the window, through SDL or ImGui
 * directly, and from captured log lines. Event tests push raw SDL events into the queue and take
 * the translated ones out with poll_event() in the same order.
 */
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include <SDL.h>
#include <imgui.h>

#include <vlm/platform/platform.hpp>
#include <vlm/platform/window.hpp>

#include "log_capture.hpp"
#include "sdl_environment.hpp"

namespace {

using namespace vlm::platform;
using vlm::render::Size;

/// A headless platform for one test; its window is made by the test.
class WindowTest : public ::testing::Test {
protected:
    // The order of these members matters. The log listens before the platform starts, and the
    // driver variables are set before SDL reads them. Destruction runs backwards, so the platform
    // shuts down while its drivers are still set, and the log goes last.
    vlm::test::LogCapture log{"platform=debug"};
    vlm::test::ScopedEnvironment drivers = vlm::test::headless_drivers();
    Platform platform{InitOptions{"velmora", false}};
};

TEST(AutomaticWindowSize, LargestWholeMultipleWithinNinetyPercent) {
    struct Case {
        Size usable, window;
    };
    // Ninety percent of 2560 x 1400 is 2304 x 1260, which holds 640 x 480 twice in height, hence
    // 1280 x 960. For 700 x 500 not even one multiple fits, but the result never falls below 640 x
    // 480; zero and negative sizes end there too.
    const Case cases[] = {
        {{1280, 720}, {640, 480}}, {{2560, 1400}, {1280, 960}}, {{3840, 2100}, {1920, 1440}},
        {{700, 500}, {640, 480}},  {{0, 0}, {640, 480}},        {{-5, 900}, {640, 480}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.usable.width);
        EXPECT_EQ(automatic_window_size(c.usable), c.window);
    }
}

TEST_F(WindowTest, OpensWithTheAskedFlagsAndTheAutomaticSize) {
    {
        // A width of 0 asks for the automatic size, even though the height is given. The block
        // closes this window before the second one opens.
        Window window(WindowOptions{"Velmora", {0, 480}, false, false, false, false, {}});
        // The dummy display is 1024 x 768: one multiple of 640 x 480.
        EXPECT_EQ(window.size(), (Size{640, 480}));
        EXPECT_EQ(window.pixel_size(), (Size{640, 480}));
        EXPECT_EQ(window.pixel_density(), 1.0f);
        // The mask keeps four bits, so flags that SDL sets on its own account do not disturb the
        // comparison. This window has one of the four, the one below has them all.
        EXPECT_EQ(SDL_GetWindowFlags(window.native_handle()) & 0x3021u, 0x2000u);
        EXPECT_FALSE(window.fullscreen());
        EXPECT_FALSE(window.ui_wants_mouse());
        EXPECT_FALSE(window.ui_wants_keyboard());
        // This window has no GUI, so the request has no effect and the scale stays at 1.
        window.set_ui_scale(3.0f);
        EXPECT_EQ(window.ui_scale(), 1.0f);
        EXPECT_EQ(window.display_height(), 768);
    }
    Window window(WindowOptions{"Velmora", {800, 600}, true, true, false, false, {}});
    EXPECT_EQ(SDL_GetWindowFlags(window.native_handle()) & 0x3021u, 0x3021u);
    EXPECT_TRUE(window.fullscreen());
    const auto line = log.lines_with("window 800x600 points, ");
    ASSERT_EQ(line.size(), 1u);
    EXPECT_NE(line[0].find("renderer 'software'"), std::string::npos) << line[0];
    EXPECT_NE(line[0].find("imgui off"), std::string::npos) << line[0];
}

TEST_F(WindowTest, ScalesTheGuiFromItsUnscaledStyle) {
    Window window(WindowOptions{"Velmora", {640, 480}, false, false, false, true, {}});
    EXPECT_EQ(log.lines_with(std::string("imgui ") + IMGUI_VERSION).size(), 1u);
    // Taken before any scaling, as the value that all later scales start from.
    const float padding = ImGui::GetStyle().WindowPadding.x;
    window.set_ui_scale(2.0f);
    // The repeated call must not multiply again: the padding is twice the original, not four
    // times. ImGui scales a style in place, so each change has to begin from the unscaled one.
    window.set_ui_scale(2.0f);
    EXPECT_EQ(ImGui::GetStyle().WindowPadding.x, padding * 2);
    // Scales are limited to 0.5 through 4: 10 becomes 4, and 0.1 becomes 0.5.
    window.set_ui_scale(10.0f);
    EXPECT_EQ(window.ui_scale(), 4.0f);
    window.set_ui_scale(0.1f);
    EXPECT_EQ(window.ui_scale(), 0.5f);
    EXPECT_EQ(ImGui::GetIO().FontGlobalScale, 0.5f);
    // With a null name ImGui neither reads nor writes a settings file.
    EXPECT_EQ(ImGui::GetIO().IniFilename, nullptr);
}

TEST_F(WindowTest, IgnoresAnIconOfTheWrongByteCount) {
    // A 4 x 4 image with four bytes per pixel needs 64 bytes, and this one has 63. The window
    // opens all the same and only the icon is left out, with one line in the log.
    vlm::render::Rgba32Image icon{{4, 4}, std::vector<std::uint8_t>(63, 255)};
    Window window(WindowOptions{"Velmora", {640, 480}, false, false, false, false, icon});
    EXPECT_EQ(log.lines_with("window icon ignored: 4x4 with 63 bytes (expected 64)").size(), 1u);
}

// SDL copies the event into its queue, so callers may go on changing and pushing the same struct.
// SDL_PushEvent returns 1 when the event was added and 0 when a filter dropped it. A failed
// assertion leaves only this function, not the calling test.
void push(SDL_Event event) {
    ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
}

TEST_F(WindowTest, TranslatesInputAndWindowEvents) {
    Window window(WindowOptions{"Velmora", {640, 480}, true, false, false, true, {}});
    // Opening the window queues events of its own. They are taken out first, so that the checks
    // below meet only the pushed ones.
    while (window.poll_event()) {
    }
    const Uint32 id = SDL_GetWindowID(window.native_handle());

    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.windowID = id;
    key.key.keysym.scancode = SDL_SCANCODE_A;
    key.key.keysym.sym = SDLK_a;
    // Left and right keys are not told apart: left shift with right control becomes shift and
    // ctrl. The lock keys in the second event leave no modifier at all.
    key.key.keysym.mod = KMOD_LSHIFT | KMOD_RCTRL;
    push(key);
    key.type = SDL_KEYUP;
    key.key.repeat = 1;
    key.key.keysym.mod = KMOD_CAPS | KMOD_NUM;
    push(key);
    SDL_Event button{};
    button.type = SDL_MOUSEBUTTONDOWN;
    button.button.windowID = id;
    button.button.button = 6;
    push(button);
    button.button.button = SDL_BUTTON_RIGHT;
    button.button.clicks = 2;
    button.button.x = 10;
    button.button.y = 20;
    push(button);
    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.windowID = id;
    wheel.wheel.y = 1;
    wheel.wheel.preciseY = 1.0f;
    // The whole-number x stays 0, so a dx other than 0 can only come from the precise value. The
    // flipped direction turns both signs, which gives -0.5 and -1.
    wheel.wheel.preciseX = 0.5f;
    wheel.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
    wheel.wheel.mouseX = 30;
    wheel.wheel.mouseY = 40;
    push(wheel);
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.windowID = id;
    motion.motion.x = 100;
    motion.motion.y = 50;
    motion.motion.xrel = -3;
    motion.motion.yrel = 4;
    push(motion);
    SDL_Event resized{};
    resized.type = SDL_WINDOWEVENT;
    resized.window.windowID = id;
    resized.window.event = SDL_WINDOWEVENT_RESIZED; // in points: dropped
    resized.window.data1 = 800;
    resized.window.data2 = 600;
    push(resized);
    // Only this event becomes a resize. Had the one before it come through as well, the focus
    // check below would meet a second resize.
    resized.window.event = SDL_WINDOWEVENT_SIZE_CHANGED;
    push(resized);
    SDL_Event focus = resized;
    focus.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    push(focus);
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    text.text.windowID = id;
    // Two bytes above 0x7F have to arrive unchanged.
    std::strcpy(text.text.text, "\xc3\xa4");
    push(text);
    // Closing the window and quitting the application are both translated to QuitEvent.
    SDL_Event close = resized;
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    push(close);
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    push(quit);

    // An empty queue is reported as a failure and gives a default event, so the optional is never
    // read while empty. If the event has another type than expected, std::get throws and the test
    // ends there. Events that are dropped must be skipped within poll_event(), since an empty
    // result here would fail.
    auto next = [&] {
        auto event = window.poll_event();
        EXPECT_TRUE(event.has_value());
        return event.value_or(Event{});
    };
    const auto down = std::get<KeyEvent>(next());
    EXPECT_TRUE(down.down);
    EXPECT_FALSE(down.repeat);
    EXPECT_EQ(down.scancode, SDL_SCANCODE_A);
    EXPECT_EQ(down.key, static_cast<std::uint32_t>(SDLK_a));
    EXPECT_EQ(down.mods, key_modifier::shift | key_modifier::ctrl);
    EXPECT_EQ(down.mods, 3);
    const auto up = std::get<KeyEvent>(next());
    EXPECT_FALSE(up.down);
    EXPECT_TRUE(up.repeat);
    EXPECT_EQ(up.mods, 0);
    // Button 6 is dropped: the right button comes next.
    const auto pressed = std::get<MouseButtonEvent>(next());
    EXPECT_EQ(pressed.button, 3);
    EXPECT_EQ(pressed.clicks, 2);
    EXPECT_EQ(pressed.x, 10.0f);
    EXPECT_EQ(pressed.y, 20.0f);
    const auto stepped = std::get<MouseWheelEvent>(next());
    EXPECT_EQ(stepped.dy, -1.0f);
    EXPECT_EQ(stepped.dx, -0.5f);
    EXPECT_EQ(stepped.x, 30.0f);
    EXPECT_EQ(stepped.y, 40.0f);
    const auto moved = std::get<MouseMotionEvent>(next());
    EXPECT_EQ(moved.x, 100.0f);
    EXPECT_EQ(moved.y, 50.0f);
    EXPECT_EQ(moved.dx, -3.0f);
    EXPECT_EQ(moved.dy, 4.0f);
    const auto size = std::get<WindowEvent>(next());
    EXPECT_EQ(size.kind, WindowEventKind::resized);
    EXPECT_EQ(size.width, 800);
    EXPECT_EQ(size.height, 600);
    EXPECT_EQ(std::get<WindowEvent>(next()).kind, WindowEventKind::focus_lost);
    EXPECT_EQ(std::get<TextInputEvent>(next()).text, "\xc3\xa4");
    EXPECT_TRUE(std::holds_alternative<QuitEvent>(next()));
    EXPECT_TRUE(std::holds_alternative<QuitEvent>(next()));
    EXPECT_FALSE(window.poll_event().has_value());
}

TEST_F(WindowTest, FullscreenModesAndSizes) {
    Window window(WindowOptions{"Velmora", {640, 480}, true, false, false, false, {}});
    const auto modes = window.fullscreen_modes();
    ASSERT_FALSE(modes.empty());
    // Widest first, and the taller one first among equal widths, so front() is the largest mode.
    EXPECT_TRUE(std::is_sorted(modes.begin(), modes.end(), [](Size a, Size b) {
        return a.width != b.width ? a.width > b.width : a.height > b.height;
    }));
    // Both calls succeed, but together they write just one log line.
    EXPECT_TRUE(window.set_fullscreen_mode({0, 0}));
    EXPECT_TRUE(window.set_fullscreen_mode(modes.front()));
    EXPECT_EQ(log.lines_with("fullscreen display mode ").size(), 1u);
    // A size with a zero side is ignored without a log line.
    window.set_pixel_size({0, 720});
    EXPECT_TRUE(log.lines_with("window size ").empty());
    // The dummy display has a density of 1, so points and pixels agree.
    window.set_pixel_size({800, 600});
    EXPECT_EQ(log.lines_with("window size 800x600 points for 800x600 pixels").size(), 1u);
    EXPECT_EQ(window.size(), (Size{800, 600}));
    window.set_fullscreen(true);
    EXPECT_TRUE(window.fullscreen());
    window.set_fullscreen(false);
    EXPECT_FALSE(window.fullscreen());
}

} // namespace
