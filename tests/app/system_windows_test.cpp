/*
 * Drives the speed, pause and quit windows of the System menu, created through the window
 * registry, against a fake set of program services. A test builds a SystemContext, opens a window
 * on it, feeds event codes, pointer positions or wheel turns, and then reads the effects back from
 * the context: settings, session options, recorded requests or framebuffer pixels. Open comes
 * first, since events and polls work on an opened window. Table rows get a context of their own,
 * so no options or requests carry over between them.
 */
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <vlm/app/game_window.hpp>
#include <vlm/app/session.hpp>
#include <vlm/app/window_registry.hpp>
#include <vlm/sim/simulation.hpp>

#include "log_capture.hpp"
#include "test_support.hpp"
#include "twin_game.hpp"
#include "window_fixtures.hpp"

using namespace vlm;
using app::Step;

namespace {

/// The program's services as the application keeps them: the speed clamped to 0..80, and the
/// quit and title requests written down.
struct Services : app::SystemServices {
    app::Settings values;
    // Counts calls to settings_changed. A test takes the number before a step and compares it
    // afterwards.
    int saved = 0;
    bool modified = false;
    std::vector<std::string> requests;
    app::Settings& settings() override { return values; }
    void settings_changed() override { ++saved; }
    // The limit sits here, so minus at 0 and plus at 80 leave the speed in place even if a window
    // passes -2 or 82.
    void set_speed(int speed) override { values.speed = std::clamp(speed, 0, 80); }
    void request_quit() override { requests.emplace_back("quit"); }
    void return_to_title() override { requests.emplace_back("title"); }
    bool game_modified() override { return modified; }
};

/// The System menu windows over a test desktop whose windows 10, 11, 13 and 15 have their buttons.
struct SystemContext : test::RecordingContext {
    Services system;
    // Borrowed, not owned: the test holds the session in a variable that outlives the context.
    // Null means that no game is running.
    app::GameSession* game = nullptr;
    app::SystemServices* system_services() override { return &system; }
    app::GameSession* session() override { return game; }
    SystemContext(bool classic = false) {
        if (classic) system.values.modern.set_classic();
        auto& w = bench.windows.windows;
        w[10] = test::fmt_window(
            10, 240, 64, {app::fmt_record('B', {8, 8, 20, 12}, "-"), app::fmt_record('B', {212, 8, 20, 12}, "+")});
        // Six buttons, 24 wide at a pitch of 30: they start at x 8, 38, 68, 98, 128 and 158, so
        // the last ends at 182, inside the window's 200.
        std::vector<formats::FmtRecord> pause;
        for (int i = 0; i < 6; ++i)
            pause.push_back(app::fmt_record('B', {8 + 30 * i, 8, 24, 12}, "P"));
        w[11] = test::fmt_window(11, 200, 120, std::move(pause));
        w[13] = test::fmt_window(13, 192, 64, {app::fmt_record('B', {8, 20, 176, 16}, "BEENDEN")});
        w[15] = test::fmt_window(15, 448, 40, {});
    }
};

std::unique_ptr<app::GameWindow> window(std::string_view name) {
    // The lookup result is dereferenced unchecked, so the name has to be one the registry lists.
    const app::WindowEntry& row = *app::find_window_entry(name);
    return row.factory(row);
}

} // namespace

TEST(SpeedWindow, ButtonsBarDragAndWheel) {
    // Code 1000 lowers the speed by 2 and 1001 raises it by 2. Codes from 256 pick a cell of the
    // bar, each cell worth 2: 266 is cell 10, speed 20, and 296 is cell 40, speed 80. Code 1002
    // leaves the speed alone.
    struct Press {
        int start;
        std::uint16_t code;
        int speed;
    };
    // clang-format off
    const Press presses[] = {
        {0, 1000, 0}, {80, 1001, 80}, {40, 1000, 38}, {40, 1001, 42},
        {40, 256, 0}, {40, 296, 80}, {40, 266, 20}, {40, 1002, 40},
    };
    // clang-format on
    for (const Press& p : presses) {
        SCOPED_TRACE(p.code);
        SystemContext ctx;
        ctx.system.values.speed = p.start;
        auto w = window("speed");
        ASSERT_EQ(w->open(ctx), Step::keep);
        EXPECT_EQ(w->on_event(ctx, p.code), Step::keep);
        EXPECT_EQ(ctx.system.values.speed, p.speed);
    }

    // The current cell's colour: 204 at speed 0, 187 otherwise, 183 while hovered.
    SystemContext ctx;
    ctx.system.values.speed = 0;
    auto w = window("speed");
    w->open(ctx);
    const render::Point at = w->origin;
    // Off the window, so nothing is hovered. Cells are 4 pixels wide from x 37: offset 39 lies in
    // cell 0, the current one at speed 0, and offset 43 in cell 1.
    ctx.bench.desktop.input.pointer = {at.x + 300, at.y + 300};
    w->on_poll(ctx);
    EXPECT_EQ(ctx.bench.fb.at({at.x + 39, at.y + 30}), 204);
    EXPECT_EQ(ctx.bench.fb.at({at.x + 43, at.y + 30}), 11);
    // Offset 50 is cell 3, (50 - 37) / 4, while the pixel read is still in cell 0: hovering
    // recolours the current cell even with the pointer on another one.
    ctx.bench.desktop.input.pointer = {at.x + 50, at.y + 30};
    w->on_poll(ctx);
    EXPECT_EQ(ctx.bench.fb.at({at.x + 39, at.y + 30}), 183);

    // A drag from a cell follows the pointer, left of the bar 0, beyond it 80, until release.
    w->on_event(ctx, 256 + 10);
    // The event above starts the drag, and the polls then read the button and pointer. Offset 97
    // is cell 15, speed 30; offsets 10 and 230 lie beyond the bar's ends at 37 and 201.
    ctx.bench.desktop.input.left_down = true;
    for (const auto& [x, speed] : {std::pair{37 + 4 * 15, 30}, {10, 0}, {230, 80}}) {
        ctx.bench.desktop.input.pointer = {at.x + x, at.y + 30};
        w->on_poll(ctx);
        EXPECT_EQ(ctx.system.values.speed, speed);
    }
    // A poll with the button up ends the drag. The pointer then goes to cell 3, which would give
    // speed 6 if the drag were still on.
    ctx.bench.desktop.input.left_down = false;
    w->on_poll(ctx);
    ctx.bench.desktop.input.pointer = {at.x + 50, at.y + 30};
    w->on_poll(ctx);
    EXPECT_EQ(ctx.system.values.speed, 80);
    // Taken after the drag, so the difference counts the wheel alone: three steps of 2 bring 80 to
    // 74 with one save, and the turn outside adds none.
    const int saved = ctx.system.saved;
    w->on_wheel(ctx, -3, {at.x + 5, at.y + 5});
    EXPECT_EQ(ctx.system.values.speed, 74);
    w->on_wheel(ctx, 1, {at.x + 500, at.y + 5}); // outside the window
    EXPECT_EQ(ctx.system.values.speed, 74);
    EXPECT_EQ(ctx.system.saved, saved + 1);

    // Classic: no hover, no drag, no wheel.
    SystemContext classic(true);
    classic.system.values.speed = 10;
    auto c = window("speed");
    c->open(classic);
    c->on_event(classic, 256 + 2);
    classic.bench.desktop.input.left_down = true;
    // Offset 150 is cell 28, so a drag would give speed 56. The result 4 is just the click on cell
    // 2.
    classic.bench.desktop.input.pointer = {c->origin.x + 150, c->origin.y + 30};
    c->on_poll(classic);
    c->on_wheel(classic, 2, {c->origin.x + 5, c->origin.y + 5});
    EXPECT_EQ(classic.system.values.speed, 4);
}

TEST(PauseWindow, DateFieldsAndTheirLimits) {
    test::TempDir dir;
    cli::test::write_twin_game(dir.path());
    const auto game =
        app::GameSession::new_game(dir / "MAP03", 3, &cli::test::twin_tables(), {}, {}, nullptr, nullptr, false);
    // Codes 1002 and 1003 move the selection left and right, 1004 and 1005 add and subtract one.
    // Day and month wrap without carrying into the next field, so December + 1 is January of the
    // same year. The year stops at 1 and 999. A day too high for the new month is cut to its last
    // day, which makes year 4 a leap year here.
    struct Case {
        int year, month, day;
        std::vector<std::uint16_t> codes;
        int want_year, want_month, want_day;
    };
    // German: day, month, year shown; the year is selected at first.
    // clang-format off
    const Case cases[] = {
        {5,   1, 31, {1002, 1004},       5,   2, 28}, // 31 January, month + 1
        {4,   1, 31, {1002, 1004},       4,   2, 29},
        {999, 6, 10, {1004},             999, 6, 10},
        {1,   6, 10, {1005},             1,   6, 10},
        {7,   3, 1,  {1002, 1002, 1005}, 7,   3, 31}, // day 1 - 1: the last of the month
        {7,   12, 5, {1002, 1004},       7,   1, 5},
        {7,   3, 5,  {1003, 1004},       8,   3, 5},  // the year is the rightmost field
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.year << "-" << c.month << "-" << c.day);
        SystemContext ctx;
        ctx.game = game.get();
        auto& o = ctx.system.session_options();
        // With this flag on, open keeps the stored date. With it off, the game's date would
        // replace the case's start, as the second half of the test shows.
        o.pause_set = true;
        o.pause_year = c.year, o.pause_month = c.month, o.pause_day = c.day;
        auto w = window("pause_program");
        ASSERT_EQ(w->open(ctx), Step::keep);
        for (const std::uint16_t code : c.codes)
            w->on_event(ctx, code);
        EXPECT_EQ(o.pause_year, c.want_year);
        EXPECT_EQ(o.pause_month, c.want_month);
        EXPECT_EQ(o.pause_day, c.want_day);
    }

    // The first window of a game shows the game's date; moving the selection does not fix it,
    // switching on does.
    SystemContext ctx;
    ctx.game = game.get();
    const sim::GameState& state = game->simulation().state;
    auto w = window("pause_program");
    w->open(ctx);
    auto& o = ctx.system.session_options();
    EXPECT_EQ(o.pause_year, state.year);
    EXPECT_EQ(o.pause_day, state.day);
    w->on_event(ctx, 1002);
    EXPECT_FALSE(o.pause_set);
    w->on_event(ctx, 1001);
    EXPECT_TRUE(o.pause_set && o.pause_armed);
    // The pause date equals the game's current date, and that already counts as due. The last day
    // of the year before is still too early.
    EXPECT_TRUE(o.pause_due(state.year, state.month, state.day));
    EXPECT_FALSE(o.pause_due(state.year - 1, 12, 31));

    // Without a game it closes at once; the banner closes on any event.
    SystemContext bare;
    EXPECT_EQ(window("pause_program")->open(bare), Step::close);
    auto banner = window("pause_banner");
    EXPECT_EQ(banner->open(bare), Step::keep);
    EXPECT_TRUE(banner->closes_on_any_event());
}

TEST(QuitWindow, QuitsOrEndsTheGameAskingOnceWhenUnsaved) {
    test::TempDir dir;
    cli::test::write_twin_game(dir.path());
    const auto game =
        app::GameSession::new_game(dir / "MAP03", 3, &cli::test::twin_tables(), {}, {}, nullptr, nullptr, false);
    test::LogCapture log;
    struct Case {
        bool with_game;
        bool classic;
        bool unsaved;
        std::vector<std::uint16_t> codes;
        std::vector<std::string> requests;
        bool closed;
    };
    // clang-format off
    const Case cases[] = {
        {true,  false, false, {1000},       {"quit"},  true},
        {true,  false, false, {1001},       {"title"}, true},
        {true,  false, true,  {1001},       {},        false},
        {true,  false, true,  {1001, 1001}, {"title"}, true},
        {false, false, false, {1001},       {},        false}, // no row without a game
        {true,  true,  false, {1001},       {},        false}, // nor in Classic
        {true,  false, false, {1005},       {},        false},
    };
    // clang-format on
    for (const Case& c : cases) {
        // Prints the flags and the number of codes run together: the unsaved case with one code
        // reads 1011.
        SCOPED_TRACE(testing::Message() << c.with_game << c.classic << c.unsaved << c.codes.size());
        SystemContext ctx(c.classic);
        ctx.game = c.with_game ? game.get() : nullptr;
        ctx.system.modified = c.unsaved;
        // Copied before open draws anything, as the reference for the comparison after close.
        const render::Framebuffer8 before = ctx.bench.fb;
        auto w = window("quit");
        ASSERT_EQ(w->open(ctx), Step::keep);
        const bool row = c.with_game && !c.classic;
        EXPECT_EQ(w->hit_lists().size(), row ? 2u : 1u);
        // Holds the answer to the last code. For the unsaved game with 1001 twice, the first press
        // asks and the second requests the title and closes.
        Step step = Step::keep;
        for (const std::uint16_t code : c.codes)
            step = w->on_event(ctx, code);
        EXPECT_EQ(ctx.system.requests, c.requests);
        EXPECT_EQ(step == Step::close, c.closed);
        w->close(ctx);
        EXPECT_EQ(ctx.bench.fb.pixels().size(), before.pixels().size());
        EXPECT_TRUE(std::ranges::equal(ctx.bench.fb.pixels(), before.pixels())) << "the row's background is back";
    }
    // One capture spans all the cases: the two unsaved ones ask once each, and the first case is
    // the one that quits.
    EXPECT_EQ(log.lines_with("main menu: the game is unsaved, asking once more").size(), 2u);
    EXPECT_EQ(log.lines_with("quit confirmed").size(), 1u);
}
