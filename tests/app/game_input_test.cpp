// The player's input through the game application: platform events turned into the input router's
// keys, buttons and pointer, the modifier keys the windows ask for, the event words' chain, the
// Modern shortcuts, the wheel and dragging the map.
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <SDL_keycode.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <vlm/app/app_window_context.hpp>
#include <vlm/app/game_app.hpp>
#include <vlm/app/platform_input.hpp>
#include <vlm/app/save_store.hpp>
#include <vlm/app/session.hpp>
#include <vlm/app/window_manager.hpp>
#include <vlm/app/window_registry.hpp>
#include <vlm/sim/simulation.hpp>
#include <vlm/ui/desktop.hpp>

#include "game_app_fixture.hpp"
#include "log_capture.hpp"

using namespace vlm;

namespace {

// Hand-made platform events go through PlatformInput::translate_platform_event into a GameApp, and
// the effect is read off the router, the windows, the camera, the settings or the captured log.
// Some tests leave the translator out and call the app's press, dispatch, wheel or
// release_tool_click directly. Part of the input acts as soon as it is sent, such as a shortcut or
// a wheel step, while held scrolling is measured over app->frame. The tables run in order against
// one app, so a row's expected values often rest on the rows before it.
constexpr std::int64_t frame_us = 16'667;

// The scancode and the key code are passed side by side and must name the same key, as 224 and
// SDLK_LCTRL do. The repeat flag keeps its default, so a test of a held key sets it on the
// returned event.
platform::KeyEvent key(std::int32_t scancode, std::uint32_t code, bool down, std::uint16_t mods = 0) {
    platform::KeyEvent e;
    e.down = down;
    e.scancode = scancode;
    e.key = code;
    e.mods = mods;
    return e;
}

// Buttons carry SDL's numbers: 1 is left, 2 middle and 3 right. The position travels with the
// click, so a press can move the pointer without a motion event before it.
platform::MouseButtonEvent button(std::uint8_t which, bool down, float x, float y) {
    platform::MouseButtonEvent e;
    e.down = down;
    e.button = which;
    e.clicks = 1;
    e.x = x;
    e.y = y;
    return e;
}

// The coordinates are fractional, as the platform reports them; rounding to a canvas point is left
// to the translator.
platform::MouseMotionEvent motion(float x, float y) {
    platform::MouseMotionEvent e;
    e.x = x;
    e.y = y;
    return e;
}

// Only the vertical amount is set. It may be fractional, huge or not a number, which the step
// limit's test makes use of.
platform::MouseWheelEvent wheel_event(float dy, float x, float y) {
    platform::MouseWheelEvent e;
    e.dy = dy;
    e.x = x;
    e.y = y;
    return e;
}

platform::WindowEvent window_event(platform::WindowEventKind kind) {
    platform::WindowEvent e;
    e.kind = kind;
    return e;
}

/// A modal window that counts what the wheel asks of it.
class WheelProbe final : public app::GameWindow {
public:
    // Answering keep leaves the probe open, so it stays the window that gets the wheel for a whole
    // table of rows.
    app::Step open(app::WindowContext&) override { return app::Step::keep; }
    // Each call is one entry, so the list shows both how often the window was asked and with how
    // many steps: {0} is a call without a full step, {} is no call.
    app::Step on_wheel(app::WindowContext&, int steps, render::Point) override {
        wheel_calls.push_back(steps);
        return app::Step::keep;
    }
    // A delta of 0 only reads the height and is not counted as a step. Each other call counts once
    // whatever its size, which lets a test tell 128 single steps from one step of 128.
    std::optional<int> wheel_build_height(app::WindowContext&, int delta) override {
        if (delta != 0) ++height_steps;
        height += delta;
        return height;
    }
    // Static because the window manager holds the instance that the factory made and the test has
    // no pointer to it. The values outlive a window, so a test clears what it is about to count.
    inline static std::vector<int> wheel_calls;
    inline static int height_steps = 0;
    inline static int height = 0;
};

// Has the signature that WindowEntry::factory takes. The entry is not needed, as the probe has no
// settings of its own.
std::unique_ptr<app::GameWindow> make_probe(const app::WindowEntry&) {
    return std::make_unique<WheelProbe>();
}

// The helpers build on one another: name_entry starts from map_screen, and map_screen fills the
// geometry that send hands to the translator. A test therefore calls one of the two before it
// sends pointer events.
class GameInput : public test::GameAppOverGeneratedData {
protected:
    /// A new game on its map screen, and the translator over a 640 x 480 window.
    std::unique_ptr<app::GameApp> map_screen(app::Settings settings = first_start()) {
        auto app = on_map_screen(settings);
        // Canvas and destination have the same size and origin, so window coordinates equal canvas
        // coordinates and the tests can compare them without scaling.
        geometry.presentation.canvas = {640, 480};
        geometry.presentation.dest = {0, 0, 640, 480};
        return app;
    }
    /// The map screen with the name entry of a named save into slot 5, whose name was "ALT", open.
    std::unique_ptr<app::GameApp> name_entry() {
        auto app = map_screen();
        // The slot has to exist first: the entry starts from its old label, which is why the names
        // expected later begin with "ALT".
        EXPECT_TRUE(app->save_slot(5, "ALT"));
        app->begin_named_save(5);
        EXPECT_TRUE(app->window_manager->is_open("text_input"));
        return app;
    }
    /// The name the open name entry saves into slot 5 when it is confirmed.
    std::string entered_name(app::GameApp& app) {
        // top_modal is dereferenced unchecked, so the name entry must still be open. The callers
        // assert that before they ask for the name.
        app::GameWindow& entry = *app.window_manager->top_modal();
        // 1000 is the event that confirms the entry. It is given straight to the window, and the
        // close it answers with is checked here.
        EXPECT_EQ(entry.on_event(*app.window_context(), 1000), app::Step::close);
        // The label is read back from the slot on disk, so the result proves that the save was
        // written and not just that the text was typed.
        return app::read_slot_meta(app::save_slot_name(app.run_options.dirs, 5))->label;
    }
    // gui is a set of app::gui_wants flags naming what the diagnostics GUI claims for itself; 0
    // leaves all input to the game.
    app::EventResult send(app::PlatformInput& input, const platform::Event& event, std::uint16_t gui = 0) {
        return input.translate_platform_event(event, geometry, gui);
    }
    // Filled in by map_screen.
    app::PointerGeometry geometry;
};

TEST_F(GameInput, ModifierKeysAreHeldForTheWindowsUntilTheFocusGoes) {
    app::Settings settings = first_start();
    // Shift builds over and Alt reserves only with these two switches on; the second half of the
    // test uses the same keys without them.
    settings.modern.build_over = true;
    settings.modern.reserve_buildings = true;
    const auto app = map_screen(settings);
    app::PlatformInput input(*app);
    app::WindowContext& ctx = *app->window_context();
    EXPECT_FALSE(ctx.ctrl_held());
    EXPECT_FALSE(ctx.build_over_held());
    EXPECT_FALSE(ctx.reserve_held());

    // Each row gives the state after its event, with the keys of the earlier rows still down. Left
    // and right are tracked apart: after "left ctrl up" the right one still holds Ctrl. Losing the
    // focus drops left Ctrl, left Shift and right Alt together, and gaining it brings none of them
    // back, since their release may have gone to another window.
    struct Row {
        const char* what;
        platform::Event event;
        bool ctrl, build_over, reserve;
    };
    using K = platform::WindowEventKind;
    // clang-format off
    const Row rows[] = {
        {"left ctrl down",   key(224, SDLK_LCTRL, true),   true,  false, false},
        {"right ctrl down",  key(228, SDLK_RCTRL, true),   true,  false, false},
        {"left ctrl up",     key(224, SDLK_LCTRL, false),  true,  false, false},
        {"right ctrl up",    key(228, SDLK_RCTRL, false),  false, false, false},
        {"right shift down", key(229, SDLK_RSHIFT, true),  false, true,  false},
        {"left shift down",  key(225, SDLK_LSHIFT, true),  false, true,  false},
        {"right shift up",   key(229, SDLK_RSHIFT, false), false, true,  false},
        {"right alt down",   key(230, SDLK_RALT, true),    false, true,  true},
        {"left ctrl again",  key(224, SDLK_LCTRL, true),   true,  true,  true},
        {"focus lost",       window_event(K::focus_lost),  false, false, false},
        {"focus gained",     window_event(K::focus_gained), false, false, false},
        {"left alt down",    key(226, SDLK_LALT, true),    false, false, true},
        {"left alt up",      key(226, SDLK_LALT, false),   false, false, false},
    };
    // clang-format on
    for (const Row& row : rows) {
        // A default result means that a modifier key neither quits nor toggles the overlay.
        EXPECT_EQ(send(input, row.event), app::EventResult{}) << row.what;
        EXPECT_EQ(ctx.ctrl_held(), row.ctrl) << row.what;
        EXPECT_EQ(ctx.build_over_held(), row.build_over) << row.what;
        EXPECT_EQ(ctx.reserve_held(), row.reserve) << row.what;
    }
    // The focus came back in the table, even though the held keys did not.
    EXPECT_TRUE(input.focused);

    // Without the switches the same keys build over or reserve nothing; Ctrl stays Ctrl.
    const auto plain = map_screen();
    app::PlatformInput plain_input(*plain);
    for (const auto& e : {key(225, SDLK_LSHIFT, true), key(226, SDLK_LALT, true), key(224, SDLK_LCTRL, true)})
        send(plain_input, e);
    EXPECT_TRUE(plain->window_context()->ctrl_held());
    EXPECT_FALSE(plain->window_context()->build_over_held());
    EXPECT_FALSE(plain->window_context()->reserve_held());
}

TEST_F(GameInput, PointerAndButtonsMoveTheRouterUnlessTheGuiHoldsTheMouse) {
    const auto app = map_screen();
    app::PlatformInput input(*app);
    ui::InputRouter& router = app->screen_desktop->input;
    // Kept from before the first event, to show that the quit leaves the pointer where it was.
    const render::Point start = router.pointer;

    // A quit answers quit and touches nothing else.
    EXPECT_EQ(send(input, platform::QuitEvent{}), (app::EventResult{true, false}));
    EXPECT_EQ(router.pointer, start);
    // Stays false until a pointer event has arrived, so a position from before that is not taken
    // for the player's.
    EXPECT_FALSE(input.has_pointer);

    // The fraction is cut off: 100.7 becomes 100 and 200.2 becomes 200.
    send(input, motion(100.7f, 200.2f));
    EXPECT_EQ(router.pointer, (render::Point{100, 200}));
    EXPECT_EQ(input.last_pointer, (render::Point{100, 200}));
    EXPECT_TRUE(input.pointer_inside);
    send(input, window_event(platform::WindowEventKind::mouse_left));
    EXPECT_FALSE(input.pointer_inside);

    // The GUI keeps a press from the game, but a release gets through even while it holds the
    // mouse; otherwise a button pressed over the map and let go over the GUI would stay down. A
    // claim on the keyboard alone does not stop the mouse.
    struct Row {
        const char* what;
        platform::MouseButtonEvent event;
        std::uint16_t gui;
        bool left_down, right_down;
        // A running total of left presses. It stays at 1 through the releases and the right click.
        std::int32_t left_presses;
    };
    // clang-format off
    const Row rows[] = {
        {"press while the GUI holds the mouse", button(1, true, 50, 60),  app::gui_wants::mouse,    false, false, 0},
        {"press",                               button(1, true, 50, 60),  0,                        true,  false, 1},
        {"release while the GUI holds it",      button(1, false, 50, 60), app::gui_wants::mouse,    false, false, 1},
        {"right press, GUI wants keys only",    button(3, true, 70, 80),  app::gui_wants::keyboard, false, true,  1},
        {"right release",                       button(3, false, 70, 80), 0,                        false, false, 1},
        {"an extra button",                     button(4, true, 90, 90),  0,                        false, false, 1},
    };
    // clang-format on
    for (const Row& row : rows) {
        send(input, row.event, row.gui);
        EXPECT_EQ(router.left_down, row.left_down) << row.what;
        EXPECT_EQ(router.right_down, row.right_down) << row.what;
        EXPECT_EQ(router.left_presses, row.left_presses) << row.what;
    }
    // The position of the last right click. The extra button's event at (90, 90) did not even move
    // the pointer.
    EXPECT_EQ(router.pointer, (render::Point{70, 80}));
}

TEST_F(GameInput, LettersTypeIntoTheNameEntryWhileF1StillActs) {
    const auto app = name_entry();
    app::PlatformInput input(*app);
    // Opened before the first key, so the counts below start from nothing.
    const test::LogCapture log;
    struct Row {
        std::int32_t scancode;
        std::uint32_t code;
        std::size_t help_asked; ///< how often the key help was asked for so far
    };
    // clang-format off
    const Row rows[] = {
        {11, 'h', 0},
        {15, 'l', 0},
        {58, SDLK_F1, 1},
    };
    // clang-format on
    for (const Row& row : rows) {
        // Press and release both arrive before the frame, and the letter must still be typed.
        send(input, key(row.scancode, row.code, true));
        send(input, key(row.scancode, row.code, false));
        app->frame(frame_us, false);
        // H asks for the help on the map screen, so the count staying 0 after the first row shows
        // that the name entry took the letter.
        EXPECT_EQ(test::log_count("help opened ("), row.help_asked) << row.code;
    }
    // Asserted because entered_name would otherwise dereference a window that is gone.
    ASSERT_TRUE(app->window_manager->is_open("text_input"));
    // "ALT" plus the two letters, typed as capitals; F1 added nothing.
    EXPECT_EQ(entered_name(*app), "ALTHL");

    // Off the name entry the same letter asks for the help.
    app->help_window.close(*app->screen_desktop);
    app->window_manager->close_all(*app->window_context());
    send(input, key(11, 'h', true));
    // One from F1 and one from this H. No frame runs in between, so the shortcut acts while the
    // event is being sent.
    EXPECT_EQ(test::log_count("help opened ("), 2u);
}

TEST_F(GameInput, AHeldLetterRepeatsInTheNameEntry) {
    const auto app = name_entry();
    app::PlatformInput input(*app);
    // L is the message log's key; held in the name entry it types a letter with every repeat.
    platform::KeyEvent held = key(15, 'l', true);
    send(input, held);
    app->frame(frame_us, false);
    // The first press goes out without the flag and the next two with it, as the platform reports
    // a key that is held down.
    held.repeat = true;
    for (int i = 0; i < 2; ++i) {
        send(input, held);
        app->frame(frame_us, false);
    }
    send(input, key(15, 'l', false));
    app->frame(frame_us, false);
    ASSERT_TRUE(app->window_manager->is_open("text_input"));
    // The repeats did not leak through to the shortcut that opens the log.
    EXPECT_FALSE(app->log_window.is_open);
    // One press and two repeats give three letters after "ALT".
    EXPECT_EQ(entered_name(*app), "ALTLLL");
}

TEST_F(GameInput, TheWheelActsAtMost128StepsAnAxis) {
    const auto app = map_screen();
    app::PlatformInput input(*app);
    app::WindowEntry entry;
    entry.name = "wheel_probe";
    entry.factory = make_probe;
    // Opened as a modal window, so the wheel goes to the probe instead of the map.
    ASSERT_TRUE(app->window_manager->open(*app->window_context(), entry));
    constexpr float huge = 1073741824.0f; // 2^30 steps, as a script may send
    // The order matters, as fractions are carried over: the first 0.5 gives 0 steps and the second
    // completes one. What lies beyond the limit is not carried, or "2^30 back" would not give a
    // full -128. The NaN row must leave nothing behind either, or the half steps after it would
    // not add up to 1.
    struct Row {
        const char* what;
        bool shift;
        float dy;
        std::vector<int> wheel_calls;
        int height_steps;
    };
    // clang-format off
    const Row rows[] = {
        {"2^30 forward",         false, huge,  {128},  0},
        {"2^30 back",            false, -huge, {-128}, 0},
        {"no number",            false, std::numeric_limits<float>::quiet_NaN(), {0}, 0},
        {"a half step",          false, 0.5f,  {0},    0},
        {"the other half",       false, 0.5f,  {1},    0},
        {"Shift: build height",  true,  huge,  {},     128},
        {"Shift, back",          true,  -3.0f, {},     3},
    };
    // clang-format on
    for (const Row& row : rows) {
        // The two counters start afresh for each row, while the height runs on and is checked
        // after the table.
        WheelProbe::wheel_calls.clear();
        WheelProbe::height_steps = 0;
        // No key events are sent here, so Shift is set by hand both in the translator and in the
        // app.
        input.left_shift = row.shift;
        app->shift_held = row.shift;
        send(input, wheel_event(row.dy, 300, 200));
        EXPECT_EQ(WheelProbe::wheel_calls, row.wheel_calls) << row.what;
        EXPECT_EQ(WheelProbe::height_steps, row.height_steps) << row.what;
    }
    // 128 single steps up and 3 down. With Shift held the wheel changes the height and on_wheel is
    // not called.
    EXPECT_EQ(WheelProbe::height, 125);
    // The GUI holding the mouse keeps the wheel from the game.
    WheelProbe::wheel_calls.clear();
    send(input, wheel_event(1, 300, 200), app::gui_wants::mouse);
    EXPECT_TRUE(WheelProbe::wheel_calls.empty());
    app->window_manager->close_all(*app->window_context());
}

TEST_F(GameInput, TheSpeedRowOfTheSystemMenuTakesTheWheelOutsideClassic) {
    const auto app = map_screen();
    // 136 is the word that opens the System menu; its hit areas can be searched once it is open.
    app->press(136);
    ASSERT_TRUE(app->title_flow.menu_open);
    const ui::HitEntry* row = nullptr;
    for (const ui::HitEntry& hit : app->title_flow.menu_hits)
        if (hit.id == 165) row = &hit;
    // The row is dereferenced next, so a menu without entry 165 has to end the test here.
    ASSERT_NE(row, nullptr);
    // The middle of the speed row. Its x values count from the menu's left edge and need
    // open_menu_x added; the y values are used as they are.
    const render::Point at{app->title_flow.open_menu_x + (row->x0 + row->x1) / 2, (row->y0 + row->y1) / 2};
    struct Row {
        float dy;
        int speed;
    };
    app->set_speed(2);
    // A wheel step changes the speed by 2 within 0 to 80. From 2, one step gives 4; three back
    // would give -2 and stop at 0; the huge value stops at 80; one back gives 78.
    const Row rows[] = {{1, 4}, {-3, 0}, {1073741824.0f, 80}, {-1, 78}};
    for (const Row& r : rows) {
        // Called on the app directly, without the translator in between.
        app->wheel(0, r.dy, false, at);
        EXPECT_EQ(app->settings_copy.speed, r.speed) << r.dy;
    }

    // The Classic System menu's speed row ignores the wheel.
    app::Settings classic = first_start();
    classic.modern.classic = true;
    const auto old_style = map_screen(classic);
    old_style->set_speed(2);
    old_style->press(136);
    ASSERT_TRUE(old_style->title_flow.menu_open);
    old_style->wheel(0, 5, false, at);
    EXPECT_EQ(old_style->settings_copy.speed, 2);
}

TEST_F(GameInput, WordsGoThroughTheChain) {
    const auto app = map_screen();
    app::WindowContext& ctx = *app->window_context();
    // The left-panel switch follows 131 and 130 while the quick menu is off.
    app->press(131);
    EXPECT_TRUE(app->left_panel_switch);
    EXPECT_TRUE(app->window_manager->is_open("submenu_project"));
    // A right click closes the submenu opened last.
    app->dispatch(27);
    EXPECT_FALSE(app->window_manager->is_open("submenu_project"));
    app->press(130);
    EXPECT_FALSE(app->left_panel_switch);
    EXPECT_TRUE(app->window_manager->is_open("submenu_build"));
    // Leaves no submenu open, so those opened above cannot blur the checks that follow.
    app->window_manager->close_all(ctx);

    // With the quick menu on, the left panel's words are ignored.
    app->settings_copy.quick_menu = true;
    const test::LogCapture log;
    app->press(128);
    EXPECT_FALSE(app->window_manager->is_open("submenu_trains"));
    app->press(131);
    // 130 had turned the switch off, so an accepted 131 would show as true here.
    EXPECT_FALSE(app->left_panel_switch);
    app->settings_copy.quick_menu = false;

    // The System button's word opens the System menu, and a window holding the game holds words.
    app->press(136);
    EXPECT_TRUE(app->title_flow.menu_open);
    EXPECT_TRUE(app->modal_open());
    app->press(128);
    EXPECT_FALSE(app->window_manager->is_open("submenu_trains"));
    // 128 is 0x80. The count is 1 although 128 was pressed twice under this capture: the press
    // refused for the quick menu does not write this line.
    EXPECT_EQ(test::log_count("press 0x80 ignored: a window holds the game"), 1u);
}

TEST_F(GameInput, AToolCellOpensOnlyWhenReleasedOverIt) {
    const auto app = map_screen();
    ui::InputRouter& router = app->screen_desktop->input;
    // Builds a poll result from an event word and the id under the pointer, where an id of 0
    // stands for nothing hit.
    const auto poll = [](std::uint16_t event, std::uint32_t hit) {
        ui::PollResult p;
        p.event = event;
        p.hit.found = hit != 0;
        p.hit.id = static_cast<std::int32_t>(hit);
        return p;
    };
    // The press is held back: 0x104 returns no word while the button is down and is delivered once
    // it is up over the same cell. Released elsewhere, as with 0x105 over 0x80, the cell is
    // forgotten and nothing opens. A word arriving while no cell is held passes straight through.
    struct Row {
        const char* what;
        bool button_down;
        ui::PollResult poll;
        std::uint16_t word;
        std::uint16_t held;
    };
    // clang-format off
    const Row rows[] = {
        {"the press holds the cell",   true,  poll(0x104, 0x104), 0,     0x104},
        {"still down",                 true,  poll(0, 0x104),     0,     0x104},
        {"released over the cell",     false, poll(0, 0x104),     0x104, 0},
        {"another cell pressed",       true,  poll(0x105, 0x105), 0,     0x105},
        {"released off the cell",      false, poll(0, 0x80),      0,     0},
        {"a word without a held cell", false, poll(0x88, 0x88),   0x88,  0},
    };
    // clang-format on
    for (const Row& row : rows) {
        // release_tool_click reads the button from the router, so it has to be set before the
        // call.
        router.left_down = row.button_down;
        EXPECT_EQ(app->release_tool_click(row.poll), row.word) << row.what;
        EXPECT_EQ(app->held_tool_click, row.held) << row.what;
    }
}

TEST_F(GameInput, DragsArrowsAndTheWheelMoveTheMainView) {
    app::Settings settings = first_start();
    settings.modern.drag_scrolling = true;
    const auto app = map_screen(settings);
    app::PlatformInput input(*app);
    const render::Rect view = app->main_view();
    // The middle of the map view, well away from the panels around it, so the drag and the wheel
    // land on the map.
    const float cx = static_cast<float>(view.x + view.width / 2);
    const float cy = static_cast<float>(view.y + view.height / 2);
    // All events of a row are sent before its single frame. The arrow goes down and up again
    // within that time and must still scroll, while the motion after the drag must do nothing,
    // since the middle button has been released.
    struct Row {
        const char* what;
        std::vector<platform::Event> events;
        bool moves;
    };
    // clang-format off
    const std::vector<Row> rows = {
        {"a middle drag",      {button(2, true, cx, cy), motion(cx - 96, cy - 48), button(2, false, cx - 96, cy - 48)}, true},
        {"motion after it",    {motion(cx + 200, cy + 100)},                                                           false},
        {"a held arrow",       {key(81, SDLK_DOWN, true), key(81, SDLK_DOWN, false)},                                  true},
        {"a wheel step zooms", {wheel_event(-1, cx, cy)},                                                              true},
    };
    // clang-format on
    for (const Row& row : rows) {
        // Taken anew for each row, so a row is judged by its own movement alone.
        const render::Camera before = app->main_camera;
        const ui::MapZoom zoom = app->main_zoom;
        for (const platform::Event& e : row.events)
            send(input, e);
        app->frame(frame_us, false);
        // Camera and zoom are compared together, because a wheel step may show in either of them.
        EXPECT_EQ(app->main_camera != before || app->main_zoom != zoom, row.moves) << row.what;
    }
    EXPECT_EQ(app->main_zoom, (ui::MapZoom{2, 1}));

    // In Classic the wheel scrolls and never zooms; a modal window holds the map still.
    app::Settings classic = first_start();
    classic.modern.classic = true;
    const auto old_style = map_screen(classic);
    app::PlatformInput old_input(*old_style);
    const render::Camera before = old_style->main_camera;
    // No frame follows: the wheel scrolls the map as the event is sent.
    send(old_input, wheel_event(-2, cx, cy));
    EXPECT_EQ(old_style->main_zoom, (ui::MapZoom{1, 1}));
    EXPECT_NE(old_style->main_camera, before);
}

TEST_F(GameInput, ReleasingTheRightShiftStopsHeldScrolling) {
    app::Settings settings = first_start();
    settings.modern.smooth_scrolling = true;
    const auto app = map_screen(settings);
    app::PlatformInput input(*app);
    // Runs one frame and tells whether the camera moved in it. Every call advances the game, so
    // calls are not interchangeable with a plain look at the camera.
    const auto moved = [&] {
        const render::Camera before = app->main_camera;
        app->frame(frame_us, false);
        return app->main_camera != before;
    };
    send(input, key(229, SDLK_RSHIFT, true));
    send(input, key(225, SDLK_LSHIFT, true));
    // The arrow is not released in this test, so whatever stops the scrolling below is the Shift
    // key or the focus.
    send(input, key(81, SDLK_DOWN, true));
    EXPECT_TRUE(moved());
    // The right Shift is still down, so the scrolling goes on.
    send(input, key(225, SDLK_LSHIFT, false));
    EXPECT_TRUE(moved());
    send(input, key(229, SDLK_RSHIFT, false));
    // With the last Shift gone the held arrow is dropped too, which is why both keys are pressed
    // again below.
    EXPECT_FALSE(moved());
    // Alt-tabbing away stops it as well.
    send(input, key(229, SDLK_RSHIFT, true));
    send(input, key(81, SDLK_DOWN, true));
    EXPECT_TRUE(moved());
    send(input, window_event(platform::WindowEventKind::focus_lost));
    EXPECT_FALSE(moved());
    // The app's own Shift state is cleared along with the translator's.
    EXPECT_FALSE(app->shift_held);
}

TEST_F(GameInput, QuickSaveAndLoadAreShortcutsOutsideClassic) {
    const auto app = map_screen();
    app::PlatformInput input(*app);
    const test::LogCapture log;
    // The save is written while the event is handled, so the log can be read without a frame.
    send(input, key(62, SDLK_F5, true));
    EXPECT_EQ(test::log_count("quick save written"), 1u);
    // Holding the key writes it once.
    platform::KeyEvent held = key(62, SDLK_F5, true);
    held.repeat = true;
    send(input, held);
    EXPECT_EQ(test::log_count("quick save written"), 1u);
    // While the diagnostics GUI takes the keyboard the shortcuts wait.
    send(input, key(62, SDLK_F5, false));
    send(input, key(62, SDLK_F5, true), app::gui_wants::keyboard);
    EXPECT_EQ(test::log_count("quick save written"), 1u);
    // Ctrl + F1 is the diagnostics overlay's, F11 the fullscreen switch.
    EXPECT_EQ(send(input, key(58, SDLK_F1, true, platform::key_modifier::ctrl)), (app::EventResult{false, true}));
    // Compared with the later value rather than with a fixed one, so the test does not depend on
    // the starting setting.
    const bool fullscreen = app->settings_copy.fullscreen;
    send(input, key(68, SDLK_F11, true));
    EXPECT_NE(app->settings_copy.fullscreen, fullscreen);
}

TEST_F(GameInput, TheLearningScenarioRefusesSomeWords) {
    const auto app = map_screen();
    EXPECT_FALSE(app->learning_refuses(0x98)) << "the CD edition's money has no learning scenario";
    // The floppy edition's money: its learning scenario refuses building words with a reason.
    app->session->simulation().rules.params.economy_currency = 3;
    const test::LogCapture log;
    struct Row {
        std::uint16_t word;
        const char* said; ///< null: not refused
    };
    // clang-format off
    const Row rows[] = {
        {0x98,  "learning mode: event 0x98 refused with line 0x79"},
        {0xDD,  "learning mode: event 0xdd refused with line 0x78"},
        {0x114, "learning mode: event 0x114 refused with line 0x79"},
        {0x80,  nullptr},
        {0,     nullptr},
    };
    // clang-format on
    for (const Row& row : rows) {
        EXPECT_EQ(app->learning_refuses(row.word), row.said != nullptr) << row.word;
        // A row that is not refused has no line to look for.
        if (row.said) {
            EXPECT_EQ(test::log_count(row.said), 1u) << row.word;
        }
    }
    // A refused word goes no further along the chain.
    app->press(0x114);
    // The word was refused before it could open a window.
    EXPECT_FALSE(app->modal_open());
}

TEST_F(GameInput, AltAndTheWheelStepTheViewLevelWithinItsRange) {
    const auto app = map_screen();
    app::PlatformInput input(*app);
    const render::Rect view = app->main_view();
    const float x = static_cast<float>(view.x + view.width / 2);
    const float y = static_cast<float>(view.y + view.height / 2);
    send(input, key(226, SDLK_LALT, true));
    // The table relies on Alt staying held, and no row sends the key again.
    ASSERT_TRUE(app->alt_held);
    const test::LogCapture log;
    struct Row {
        float dy;
        std::int32_t level;
    };
    // Levels run from 0 to 15 and start at 15: one back is 14, three more 11, then 40 back stops
    // at 0. Another step back stays at 0, two forward give 2, and the huge value stops at 15.
    const Row rows[] = {{-1, 14}, {-3, 11}, {-40, 0}, {-1, 0}, {2, 2}, {1073741824.0f, 15}};
    // How often each level has been reached so far. The captured log keeps growing, so level 0,
    // reached twice, must have its line twice: the window is shown even when the level did not
    // change.
    std::map<std::int32_t, std::size_t> peeks;
    for (const Row& row : rows) {
        send(input, wheel_event(row.dy, x, y));
        EXPECT_EQ(app->views[0].level, row.level) << row.dy;
        EXPECT_EQ(test::log_count(fmt::format("level window shown for Alt + wheel: window 0, level {}", row.level)),
                  ++peeks[row.level])
            << row.dy;
    }
    // Without Alt the same wheel zooms instead.
    send(input, key(226, SDLK_LALT, false));
    send(input, wheel_event(-1, x, y));
    // The level keeps the last row's value, as this step went to the zoom.
    EXPECT_EQ(app->views[0].level, 15);
    EXPECT_EQ(app->main_zoom, (ui::MapZoom{2, 1}));
}

TEST_F(GameInput, ClicksOnTheMapScreenReachItsButtonsAndWindows) {
    const auto app = map_screen();
    app::PlatformInput input(*app);
    // Moves the pointer first, then runs a frame with the button down and another after its
    // release, because a click needs both states to be seen.
    const auto click = [&](std::uint8_t which, render::Point at) {
        const auto x = static_cast<float>(at.x), y = static_cast<float>(at.y);
        // The button is held over a frame, as a player's click is.
        send(input, motion(x, y));
        send(input, button(which, true, x, y));
        app->frame(frame_us, false);
        send(input, button(which, false, x, y));
        app->frame(frame_us, false);
    };
    // Alt + 1 is the trains submenu's word; a right click closes the submenu again.
    send(input, key(226, SDLK_LALT, true));
    // Alt has to be in this event's modifier bits as well as pressed as a key of its own.
    send(input, key(30, '1', true, platform::key_modifier::alt));
    send(input, key(226, SDLK_LALT, false));
    app->frame(frame_us, false);
    EXPECT_TRUE(app->window_manager->is_open("submenu_trains"));
    click(3, {300, 200});
    EXPECT_FALSE(app->window_manager->is_open("submenu_trains"));
    // The System button opens the System menu.
    const std::int32_t sx = app->extension().system_menu.x;
    click(1, {sx + 40, 8});
    EXPECT_TRUE(app->title_flow.menu_open);
}

} // namespace
