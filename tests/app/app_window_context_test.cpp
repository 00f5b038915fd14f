// What the game application answers through its window context: messages said by a speaker, the
// codes a window may press, the menu's words and the map redraw, over the generated game folder.
#include <cstdint>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <vlm/app/app_window_context.hpp>
#include <vlm/app/game_app.hpp>
#include <vlm/app/panel_events.hpp>
#include <vlm/app/session.hpp>
#include <vlm/app/settings.hpp>
#include <vlm/app/window_manager.hpp>
#include <vlm/sim/simulation.hpp>

#include "game_app_fixture.hpp"
#include "log_capture.hpp"

using namespace vlm;

namespace {

constexpr std::int64_t frame_us = 16'667;

class AppContext : public test::GameAppOverGeneratedData {};

/// The newest queued message, taken off the queue.
ui::ResolvedMessage take_last(app::GameApp& a) {
    // A failed EXPECT only records the failure and lets the function run on, so the check below it
    // must return an empty message before back() is read on an empty queue. A newest entry that
    // holds no message also gives an empty result and stays queued.
    EXPECT_FALSE(a.messages.pending.empty());
    if (a.messages.pending.empty() || !a.messages.pending.back().message) return {};
    ui::ResolvedMessage m = *a.messages.pending.back().message;
    a.messages.pending.pop_back();
    return m;
}

} // namespace

TEST_F(AppContext, AKindsTextIsSaidByThatSpeaker) {
    app::Settings settings = first_start();
    settings.messages = true;
    const auto a = on_map_screen(settings);
    app::AppWindowContext& ctx = *a->window_context();
    // take_last reads only the newest entry. With the queue emptied here, a call that queues
    // nothing fails the test instead of handing back an older message.
    a->messages.pending.clear();
    ctx.show_text_message("OWN WORDS");
    const ui::ResolvedMessage notice = take_last(*a);
    // The words are the same as in the plain notice, so the two messages may differ in their title
    // but not in their lines.
    ctx.show_kind_text(20, "OWN WORDS");
    const ui::ResolvedMessage said = take_last(*a);
    EXPECT_EQ(said.title, data_->pname.record(20).text) << "the name of the game's speaker 20";
    EXPECT_NE(said.title, notice.title);
    EXPECT_EQ(said.lines, notice.lines);
}

TEST_F(AppContext, CodesAreAvailableWhereTheyDoSomething) {
    struct Case {
        const char* what;
        bool classic;
        bool map;
        int views;
        std::uint16_t code;
        bool available;
    };
    // clang-format off
    const Case cases[] = {
        {"the overlay cycle",               false, true,  1, app::panel_code::overlay_cycle, true},
        {"the overlay cycle in Classic",    true,  true,  1, app::panel_code::overlay_cycle, false},
        {"fast forward",                    false, true,  1, app::panel_code::fast_forward,  false},
        {"view 1's fast forward",           false, true,  2, 209,                            false},
        {"view 2's fast forward",           false, true,  3, 1948,                           false},
        {"the dual view",                   false, true,  1, app::panel_code::second_view,   true},
        {"a code nothing knows",            false, true,  1, 4321,                           false},
        {"the dual view on the title",      false, false, 1, app::panel_code::second_view,   false},
    };
    // clang-format on
    for (const Case& c : cases) {
        // Each case builds its own application, because a press can change state that the next
        // case would otherwise inherit.
        SCOPED_TRACE(c.what);
        app::Settings settings = first_start();
        if (c.classic) app::apply_classic(settings);
        const auto a = c.map ? on_map_screen(settings) : make_app(settings);
        // Without the map no game is started; one frame is run on the fresh application before its
        // codes are asked about.
        if (!c.map) a->frame(frame_us, false);
        // The views whose panels the code may come from; their codes decode only while shown.
        a->dual_view = c.views >= 2;
        // The counts build on each other: 3 sets both flags, 2 only the dual view, 1 neither.
        a->third_view = c.views >= 3;
        app::AppWindowContext& ctx = *a->window_context();
        // Availability is asked before the press, since the press itself may switch the view on
        // which the answer depends.
        EXPECT_EQ(ctx.code_available(c.code), c.available);
        // Kept from before the press: on the map second_view must turn false into true, while on
        // the title the refused press must leave it false.
        const bool dual = a->dual_view;
        EXPECT_EQ(ctx.press_code(c.code), c.available);
        if (c.code == app::panel_code::second_view) {
            EXPECT_EQ(a->dual_view, c.available ? !dual : dual);
        }
        // This holds for every case, so a refused fast forward code must also leave no side effect
        // behind.
        EXPECT_FALSE(a->fast_forward);
    }
}

TEST_F(AppContext, TheMenusWordsGoAlongTheButtonsChain) {
    app::Settings settings = first_start();
    settings.quick_menu = false;
    const auto a = on_map_screen(settings);
    app::AppWindowContext& ctx = *a->window_context();
    // The left panel's switch notes which way it was turned.
    ctx.menu_event(131);
    // Turning the switch on first matters: the later check for false then proves that 130 cleared
    // it, not that it was never set.
    EXPECT_TRUE(a->left_panel_switch);
    ctx.menu_event(130);
    EXPECT_FALSE(a->left_panel_switch);

    // The floppy edition's learning scenario refuses the rail tool from the menu too.
    a->session->simulation().rules.params.economy_currency = 3;
    const test::LogCapture log;
    ctx.menu_event(0x114);
    EXPECT_EQ(log.lines_with("learning mode: event 0x114 refused with line 0x79").size(), 1u);
    // The log line alone would not prove the refusal, so the tool's window must also have stayed
    // closed.
    EXPECT_FALSE(a->window_manager->is_open("tool_rail"));
}

TEST_F(AppContext, AWaitingRedrawIsDoneAtOnceAndTheMainViewFollows) {
    const auto a = on_map_screen();
    app::AppWindowContext& ctx = *a->window_context();
    // The flag is set by hand and no frame runs before the check, so only redraw_if_pending itself
    // can have cleared it.
    a->map_screen_covered = true;
    ctx.redraw_if_pending();
    EXPECT_FALSE(a->map_screen_covered);

    const test::LogCapture log;
    ctx.follow_vehicle(60, 60, 1);
    EXPECT_EQ(log.lines_with("map window 0 follows the vehicle at (60, 60) level 1").size(), 1u);
}
