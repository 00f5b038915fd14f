// The insight pages, the INFORMATION menu's tools and the level peek as the game application opens
// them over the generated game's map screen.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <SDL_keycode.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <vlm/app/app_window_context.hpp>
#include <vlm/app/display_windows.hpp>
#include <vlm/app/game_app.hpp>
#include <vlm/app/platform_input.hpp>
#include <vlm/app/session.hpp>
#include <vlm/app/window_manager.hpp>
#include <vlm/app/window_registry.hpp>
#include <vlm/sim/simulation.hpp>
#include <vlm/ui/desktop.hpp>

#include "game_app_fixture.hpp"
#include "log_capture.hpp"

using namespace vlm;
using app::InsightKind;

namespace {

// Elapsed time in microseconds handed to each frame() call, about 60 frames a second. The tests
// step the application by hand, so they decide exactly how many frames run between two checks.
constexpr std::int64_t frame_us = 16'667;

/// A modal game window that only waits to be closed.
class Waiting final : public app::GameWindow {
public:
    // Returning keep leaves the window up after opening. Escape is not claimed here, so that key
    // closes the window, which the second half of the requested-tool test needs.
    app::Step open(app::WindowContext&) override { return app::Step::keep; }
};

std::unique_ptr<app::GameWindow> make_waiting(const app::WindowEntry&) {
    return std::make_unique<Waiting>();
}

/// A modal game window that tells the player something on each event it takes.
class Telling final : public app::GameWindow {
public:
    app::Step open(app::WindowContext&) override { return app::Step::keep; }
    // Claims Escape, so the key arrives in on_event() instead of closing the window. Without this
    // the first press would end the window and nothing could be counted.
    bool takes_escape() const override { return true; }
    app::Step on_event(app::WindowContext& ctx, std::uint16_t) override {
        ++events;
        ctx.show_text_message("NOT NOW");
        return app::Step::keep;
    }
    // Static because the window is built by the factory and the test holds no pointer to it. The
    // count outlives the window, so a test sets it to 0 first.
    static inline int events = 0;
};

std::unique_ptr<app::GameWindow> make_telling(const app::WindowEntry&) {
    return std::make_unique<Telling>();
}

/// A 640 x 480 canvas shown one to one in the window.
app::PointerGeometry whole_window() {
    // Canvas and destination have the same size and origin, so a window position and the canvas
    // position under it are equal and no scaling enters the tests.
    app::PointerGeometry geometry;
    geometry.presentation.canvas = {640, 480};
    geometry.presentation.dest = {0, 0, 640, 480};
    return geometry;
}

// Adds a way to reach the map screen of game 0 and a count of the background slots held by insight
// pages, which shows whether a closed or replaced page gave its slot back.
class GameAppInsight : public test::GameAppOverGeneratedData {
protected:
    std::unique_ptr<app::GameApp> map_screen(app::Settings settings = first_start()) {
        auto app = make_app(settings);
        // EXPECT, not ASSERT: the ASSERT macros return without a value and cannot be used in a
        // function that returns the application.
        EXPECT_TRUE(app->new_game(0));
        app->frame(frame_us, false);
        app->frame(frame_us, false);
        return app;
    }
    static std::size_t insight_slots(const ui::Desktop& desktop) {
        std::size_t n = 0;
        // A slot counts only when it is in use and carries the page's id; each match adds 1 to n.
        for (const auto& slot : desktop.backgrounds.slots)
            n += slot.used && slot.id == app::InsightWindow::background_id;
        return n;
    }
};

// Runs the same three pages through numbered presses, menu rows and direct tool calls, then checks
// tool 0, the key help, an unknown tool and a request that is only noted.
TEST_F(GameAppInsight, EveryOpenerShowsItsPage) {
    const auto app = map_screen();
    app::SystemServices& services = *app->window_context()->system_services();
    struct Case {
        const char* what;
        std::function<void()> open;
        InsightKind kind;
    };
    // The INFORMATION menu's tools count as its labels: log, vehicles, stations, history.
    const Case cases[] = {
        {"press 503", [&] { app->press(503); }, InsightKind::vehicles},
        {"press 504", [&] { app->press(504); }, InsightKind::stations},
        {"press 505", [&] { app->press(505); }, InsightKind::history},
        {"menu row 173", [&] { app->on_menu_item(173); }, InsightKind::vehicles},
        {"menu row 174", [&] { app->on_menu_item(174); }, InsightKind::stations},
        {"menu row 175", [&] { app->on_menu_item(175); }, InsightKind::history},
        {"tool 1", [&] { app->open_info_tool(1); }, InsightKind::vehicles},
        {"tool 2", [&] { app->open_info_tool(2); }, InsightKind::stations},
        {"tool 3", [&] { app->open_info_tool(3); }, InsightKind::history},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.open();
        ASSERT_TRUE(app->insight_window.is_open);
        EXPECT_EQ(app->insight_window.kind, c.kind);
        EXPECT_TRUE(app->modal_open());
        // Closed after each case, otherwise is_open would already be true for the next opener and
        // prove nothing.
        app->insight_window.close(*app->screen_desktop);
    }
    app->open_info_tool(0);
    EXPECT_TRUE(app->log_window.is_open) << "tool 0 is the message log";
    app->log_window.close(*app->screen_desktop);
    // The history page closes the key help that was open.
    ASSERT_TRUE(app->open_help());
    app->open_info_tool(3);
    EXPECT_FALSE(app->help_window.shown);
    EXPECT_TRUE(app->insight_window.is_open);
    app->insight_window.close(*app->screen_desktop);
    // Capturing starts here, so the openers above add nothing to the count.
    const test::LogCapture log;
    app->open_info_tool(7);
    EXPECT_EQ(log.lines_with("INFORMATION: unknown tool 7").size(), 1u);
    // Unlike open_info_tool(), the request only stores the number. No frame runs after it, so
    // pending_info_tool still holds 1.
    services.request_info_tool(1);
    EXPECT_EQ(app->pending_info_tool, 1);
}

TEST_F(GameAppInsight, TheStationListReplacesAnOpenHistoryAndHoldsTheGame) {
    const auto app = map_screen();
    ui::Desktop& desktop = *app->screen_desktop;
    // The pixels are copied, since the framebuffer changes while a page is open and must be
    // compared with its earlier content.
    const std::vector<std::uint8_t> screen(app->framebuffer.pixels().begin(), app->framebuffer.pixels().end());
    ASSERT_TRUE(app->open_insight(InsightKind::history));
    // Opened without closing the history first. The new page must take over from the old one,
    // leaving one background slot in use and not two.
    ASSERT_TRUE(app->open_insight(InsightKind::stations));
    EXPECT_EQ(app->insight_window.kind, InsightKind::stations);
    EXPECT_EQ(insight_slots(desktop), 1u);
    const std::uint64_t ticks = app->session->simulation().tick_count;
    // Five frames hand in 5 x 16,667 = 83,335 microseconds, yet the tick count read with the page
    // open must not move.
    for (int i = 0; i < 5; ++i)
        app->frame(frame_us, false);
    EXPECT_EQ(app->session->simulation().tick_count, ticks) << "no tick runs under the page";
    // Escape closes it and the map screen is as it was.
    ui::KeyInput escape;
    escape.kind = ui::KeyKind::escape;
    desktop.input.push_key(escape);
    app->frame(frame_us, false);
    EXPECT_FALSE(app->insight_window.is_open);
    EXPECT_EQ(insight_slots(desktop), 0u);
    EXPECT_EQ(std::vector<std::uint8_t>(app->framebuffer.pixels().begin(), app->framebuffer.pixels().end()), screen);
}

TEST_F(GameAppInsight, AChosenVehicleRowMovesTheMapViewToIt) {
    const auto app = map_screen();
    ASSERT_TRUE(app->open_insight(InsightKind::vehicles));
    const app::InsightWindow& window = app->insight_window;
    ASSERT_FALSE(window.vehicle_rows.empty()) << "MAP01 has a train";
    // A copy, so that the row's slot, place and level can still be compared after the click has
    // closed the page. The ASSERT before it matters because front() needs a row.
    const app::VehicleRow row = window.vehicle_rows.front();
    ui::Desktop& desktop = *app->screen_desktop;
    const test::LogCapture log;
    // The point is 40 right of and 62 below the page's corner and lands on the first row. It is
    // taken from the window's own position, so it follows the page wherever it is placed.
    desktop.input.move_to({window.x + 40, window.y + 54 + 8});
    // The button goes down and up before a single frame, which makes one whole click.
    desktop.input.set_button(false, true);
    desktop.input.set_button(false, false);
    app->frame(frame_us, false);
    EXPECT_FALSE(app->insight_window.is_open);
    // Two log lines carry the same place and level, one from the list and one from the map view,
    // so the target is followed from the row to the view.
    EXPECT_EQ(log.lines_with(
                     fmt::format("insight list: jump to 0 {} at ({}, {}) level {}", row.slot, row.x, row.y, row.level))
                  .size(),
              1u);
    EXPECT_EQ(
        log.lines_with(fmt::format("map view moved to the site ({}, {}) level {}", row.x, row.y, row.level)).size(),
        1u);
}

// Each refusal is checked three ways: the return value, the closed window and the log line that
// gives the state behind it. The Classic application is on the map screen with a game; the other
// never leaves the title screen.
TEST_F(GameAppInsight, ClassicAndTheTitleScreenRefuseThePages) {
    app::Settings classic = first_start();
    app::apply_classic(classic);
    const auto old = map_screen(classic);
    const auto title = make_app();
    title->frame(frame_us, false);
    struct Case {
        app::GameApp* app;
        InsightKind kind;
        const char* said;
    };
    const Case cases[] = {
        {old.get(), InsightKind::vehicles, "insight window 0 not opened (classic true, map screen true, game true)"},
        {old.get(), InsightKind::history, "insight window 2 not opened (classic true, map screen true, game true)"},
        {title.get(), InsightKind::stations,
         "insight window 1 not opened (classic false, map screen false, game false)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        // A fresh capture for each case keeps the count at one line.
        const test::LogCapture log("app=debug");
        EXPECT_FALSE(c.app->open_insight(c.kind));
        EXPECT_FALSE(c.app->insight_window.is_open);
        EXPECT_EQ(log.lines_with(c.said).size(), 1u);
    }
    const test::LogCapture log("app=debug");
    EXPECT_FALSE(old->open_info_menu());
    EXPECT_EQ(
        log.lines_with("INFORMATION menu not opened (classic true, map screen true, game true, modal false)").size(),
        1u);
}

TEST_F(GameAppInsight, AToolAskedForOpensOnceTheModalWindowHasGone) {
    const auto app = map_screen();
    app::WindowEntry entry;
    entry.name = "waiting";
    entry.factory = make_waiting;
    ASSERT_TRUE(app->open_registered(entry));
    ASSERT_TRUE(app->window_manager->has_modal());
    // A request that meets a window still open at the end of the frame is used up: the pending
    // number is back at -1 and no page is open. That is why the test asks again below.
    app->window_context()->system_services()->request_info_tool(1);
    app->frame(frame_us, false);
    EXPECT_FALSE(app->insight_window.is_open) << "the tool waits for the window";
    EXPECT_EQ(app->pending_info_tool, -1);
    EXPECT_TRUE(app->window_manager->has_modal());

    // Request and Escape go into the same frame. The window has to take the key and close before
    // the tool is looked at, or the page could not be open when the frame ends.
    app->window_context()->system_services()->request_info_tool(1);
    ui::KeyInput escape;
    escape.kind = ui::KeyKind::escape;
    app->screen_desktop->input.push_key(escape);
    app->frame(frame_us, false);
    EXPECT_FALSE(app->window_manager->has_modal());
    ASSERT_TRUE(app->insight_window.is_open);
    EXPECT_EQ(app->insight_window.kind, InsightKind::vehicles);
    EXPECT_EQ(app->pending_info_tool, -1);
}

TEST_F(GameAppInsight, AMessageAWindowQueuedIsShownBeforeTheWindowTakesMoreInput) {
    const auto app = map_screen();
    // The counter is shared by all instances, so a repeated run in one process would otherwise
    // start above 0.
    Telling::events = 0;
    app::WindowEntry entry;
    entry.name = "telling";
    entry.factory = make_telling;
    ASSERT_TRUE(app->open_registered(entry));
    ui::KeyInput escape;
    escape.kind = ui::KeyKind::escape;
    // Two presses before the frame: the second is the message's, not the window's.
    app->screen_desktop->input.push_key(escape);
    app->screen_desktop->input.push_key(escape);
    // The first Escape reaches on_event(), which queues the message. Input to the window must stop
    // there: were both keys handed on in this frame, the count would be 2.
    app->frame(frame_us, false);
    EXPECT_EQ(Telling::events, 1);
    app->frame(frame_us, false);
    EXPECT_EQ(Telling::events, 1) << "the message holds the screen";
    EXPECT_TRUE(app->window_manager->is_open("telling"));
}

TEST_F(GameAppInsight, TheInformationMenusVehicleButtonOpensTheVehicleList) {
    const auto app = map_screen();
    ASSERT_TRUE(app->open_info_menu());
    ASSERT_TRUE(app->window_manager->is_open("info"));
    EXPECT_FALSE(app->open_info_menu()) << "not over an open window";
    // Valid only while the menu is open, so it is not used after the frame that takes the click.
    const app::GameWindow& menu = *app->window_manager->top_modal();
    std::optional<render::Point> button;
    // Hit areas are relative to the menu's origin, so the origin is added to the middle of the
    // area: x0 = 10 and x1 = 30 give origin + 20. Entries of kind 0 are passed over even when the
    // id fits.
    for (const auto& hits : menu.hit_lists())
        for (const ui::HitEntry& hit : hits)
            if (hit.id == 1004 && hit.kind != 0)
                button = render::Point{menu.origin.x + (hit.x0 + hit.x1) / 2, menu.origin.y + (hit.y0 + hit.y1) / 2};
    ASSERT_TRUE(button) << "the Modern menu has the VEHICLE LIST button";
    ui::Desktop& desktop = *app->screen_desktop;
    desktop.input.move_to(*button);
    desktop.input.set_button(false, true);
    desktop.input.set_button(false, false);
    app->frame(frame_us, false);
    EXPECT_FALSE(app->window_manager->is_open("info"));
    ASSERT_TRUE(app->insight_window.is_open);
    EXPECT_EQ(app->insight_window.kind, InsightKind::vehicles);
}

TEST_F(GameAppInsight, TheInformationKeyLeavesTheMenuBehindAnOpenPage) {
    const auto app = map_screen();
    app::PlatformInput input(*app);
    const app::PointerGeometry geometry = whole_window();
    // Sends one key down and up through the platform layer, then runs a frame so that its effect
    // is visible before the next key.
    const auto press = [&](int scancode, SDL_Keycode key) {
        platform::KeyEvent e;
        e.down = true;
        e.scancode = scancode;
        e.key = key;
        input.translate_platform_event(e, geometry, 0);
        e.down = false;
        input.translate_platform_event(e, geometry, 0);
        app->frame(frame_us, false);
    };
    press(12, SDLK_i);
    ASSERT_TRUE(app->window_manager->is_open("info"));
    press(15, SDLK_l);
    ASSERT_TRUE(app->log_window.is_open);
    // The same key that opened the menu. With the log page on top it must leave both the page and
    // the menu as they are.
    press(12, SDLK_i);
    EXPECT_TRUE(app->window_manager->is_open("info")) << "the page over the menu holds the key";
    EXPECT_TRUE(app->log_window.is_open);
}

TEST_F(GameAppInsight, QuickAltWheelStepsMakeOnePeekThatFollowsTheLevel) {
    const auto app = map_screen();
    app::PlatformInput input(*app);
    const app::PointerGeometry geometry = whole_window();
    const render::Rect view = app->main_view();
    // The middle of the main view, so the wheel turns over the map.
    const render::Point at{view.x + view.width / 2, view.y + view.height / 2};
    platform::KeyEvent alt;
    alt.down = true;
    alt.scancode = 226;
    alt.key = SDLK_LALT;
    input.translate_platform_event(alt, geometry, 0);
    ASSERT_TRUE(app->alt_held);
    const test::LogCapture log("app=debug");
    // Kept only to compare addresses; the application owns the peek.
    const app::LevelPeek* first = nullptr;
    // Each step goes one level down from the peek's level. Counting from an unchanged map view
    // would give 14 twice. No frame runs between the steps.
    for (const std::int32_t level : {14, 13}) {
        app->wheel(0, -1, false, at);
        ASSERT_NE(app->level_peek, nullptr);
        if (!first) first = app->level_peek.get();
        EXPECT_EQ(app->level_peek.get(), first) << "one peek for both steps";
        EXPECT_EQ(app->level_peek->level, level);
        EXPECT_EQ(log.lines_with(fmt::format("level window shown for Alt + wheel: window 0, level {}", level)).size(),
                  1u);
    }
    alt.down = false;
    input.translate_platform_event(alt, geometry, 0);
    EXPECT_EQ(app->level_peek, nullptr) << "releasing Alt takes the peek away";
}

} // namespace
