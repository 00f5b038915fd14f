// The rules page in the game application: the next game's rules from the title screen, the
// running game's from the map screen with the game's own locks, over the generated game folder.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include <vlm/app/game_app.hpp>
#include <vlm/app/rule_page.hpp>
#include <vlm/app/rule_window.hpp>
#include <vlm/app/session.hpp>
#include <vlm/app/settings.hpp>
#include <vlm/sim/rule_options.hpp>
#include <vlm/sim/simulation.hpp>
#include <vlm/ui/desktop.hpp>

#include "game_app_fixture.hpp"
#include "log_capture.hpp"

using namespace vlm;

namespace {

// One frame at 60 frames a second in microseconds: 1,000,000 / 60 = 16,666.7, rounded up.
constexpr std::int64_t frame_us = 16'667;

// Each test builds its own app through this fixture, so a rule changed in one test or loop pass is
// not carried into the next through the app object.
class GameRules : public test::GameAppOverGeneratedData {
protected:
    // Hides the base class's make_app, which it calls by its qualified name. One frame runs before
    // the app is handed out; with map set, game 0 is started and a second frame follows, so
    // callers get an app already past its first frame in either state.
    std::unique_ptr<app::GameApp> make_app(bool map) {
        auto made = GameAppOverGeneratedData::make_app();
        made->frame(frame_us, false);
        if (map) {
            EXPECT_TRUE(made->new_game(0));
            made->frame(frame_us, false);
        }
        return made;
    }
};

// Looks a row up by its rule key, so the tests don't depend on the order of the list. Gives -1
// when the key has no row; check that before using the result as an index.
int row_of(const app::RuleWindow& window, std::string_view key) {
    for (std::size_t i = 0; i < window.rows.size(); ++i)
        if (window.rows[i].key == key) return static_cast<int>(i);
    return -1;
}

// The code of a row's ON (part 1) or OFF (part 2) button.
std::int32_t button_of(int row, int part) {
    // Codes go up in steps of three per row from code_rows. Row 2's ON button is code_rows + 3 * 2
    // + 1 = code_rows + 7, and its OFF button is code_rows + 8.
    return app::RuleWindow::code_rows + 3 * row + part;
}

// Flips a switch row through the open window's button callback.
app::WindowAction flip(app::GameApp& a, std::string_view key) {
    // Needs an open rules page: the rule window, the rule page and the hosted window are all
    // dereferenced here.
    const int row = row_of(*a.rule_window, key);
    EXPECT_GE(row, 0) << key;
    // Asks for the opposite of what the page shows: a rule that is on gets OFF (part 2), one that
    // is off gets ON (part 1). The tests therefore hold whatever a rule's default is.
    const bool on = a.rule_page->is_on(a.rule_window->rows[static_cast<std::size_t>(row)]);
    return a.window_host.window->on_button(button_of(row, on ? 2 : 1));
}

} // namespace

TEST_F(GameRules, OpensTheNextGamesOrTheRunningGamesRules) {
    struct Case {
        bool map;
        std::uint8_t mode;
        const char* logged;
    };
    // clang-format off
    const Case cases[] = {
        {false, 3, "bug fixes page, new game"},
        {false, 4, "gameplay tweaks page, new game"},
        {true,  3, "bug fixes page, running game (locked rules dimmed)"},
        {true,  4, "gameplay tweaks page, running game (locked rules dimmed)"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged);
        // The capture has to be alive before open_rules, whose log line tells which page was
        // opened and for which game.
        const test::LogCapture log("app=info");
        const auto a = make_app(c.map);
        if (!c.map) a->title_flow.close(*a->screen_desktop);
        a->open_rules(c.mode);
        EXPECT_EQ(log.lines_with(c.logged).size(), 1u);
        ASSERT_TRUE(a->window_host.window);
        const app::ModalWindow& w = *a->window_host.window;
        EXPECT_EQ(w.name, "rules");
        EXPECT_EQ(w.background_id, 2007u);
        EXPECT_EQ(w.size, (render::Size{a->rule_window->width, a->rule_window->height}));
        EXPECT_GE(w.at.y, 16);
        EXPECT_EQ(a->rule_page->in_game(), c.map);
        // The two sources exclude each other: a profile is set for the next game, and a lock test
        // for the running one.
        EXPECT_EQ(a->rule_page->profile == nullptr, c.map);
        // The Classic switch and the extras are the tweaks page's only.
        EXPECT_EQ(a->rule_page->extras == &a->settings_copy.modern, c.mode == 4);
        EXPECT_EQ(a->rule_page->lock_test != nullptr, c.map);
        EXPECT_FALSE(a->window_host.hits.empty());
        // OK closes the page.
        EXPECT_EQ(a->window_host.window->on_button(app::RuleWindow::code_ok), app::WindowAction::close);
    }
}

TEST_F(GameRules, AClickChangesTheNextGamesSettingsOrTheRunningGame) {
    const std::string_view key = "fix.land.last_row";
    const sim::OptionInfo* option = sim::find_option(key);
    ASSERT_NE(option, nullptr);

    // Title screen: the settings and the next game's rules follow at once.
    {
        const auto a = make_app(false);
        a->title_flow.close(*a->screen_desktop);
        // Read before the page opens, so that the checks below compare with the real starting
        // value instead of an assumed default.
        const bool before = sim::option_switch(a->settings_copy.rules, *option);
        a->open_rules(3);
        EXPECT_EQ(flip(*a, key), app::WindowAction::redraw);
        EXPECT_EQ(sim::option_switch(a->settings_copy.rules, *option), !before);
        EXPECT_EQ(sim::option_switch(a->next_game_rules, *option), !before);
    }
    // Running game: the game takes the change through its rule command and counts as unsaved.
    {
        const test::LogCapture log("app=info");
        const auto a = make_app(true);
        sim::Simulation& game = a->session->simulation();
        const bool before = sim::option_switch(game.rules, *option);
        // A copy by value, not a reference: the last check needs the settings as they were before
        // the flip.
        const app::Settings settings = a->settings_copy;
        a->open_rules(3);
        EXPECT_FALSE(a->rule_window->rows[static_cast<std::size_t>(row_of(*a->rule_window, key))].locked);
        flip(*a, key);
        EXPECT_EQ(sim::option_switch(game.rules, *option), !before);
        EXPECT_EQ(sim::option_switch(a->running_rules, *option), !before);
        // All bits set is the largest 64-bit value, used here as the mark of a game with unsaved
        // changes.
        EXPECT_EQ(a->saved_count, ~std::uint64_t{0});
        const std::string changed = std::string("rule option ") + std::string(key) + (before ? " = 0" : " = 1");
        EXPECT_EQ(log.lines_with(changed + " in the running game").size(), 1u);
        // The next game's rules stay as they were.
        EXPECT_EQ(sim::option_switch(a->settings_copy.rules, *option), sim::option_switch(settings.rules, *option));
    }
}

TEST_F(GameRules, TheRunningGameLocksWhatItMayNotChange) {
    struct Case {
        const char* what;
        bool classic_game;
        std::uint8_t mode;
        const char* key;
        app::Text lock;
    };
    // clang-format off
    const Case cases[] = {
        {"new games only",                false, 4, "tweak.start_capital", app::Text::rule_lock_new_game},
        {"a Classic game, a fix",         true,  3, "fix.land.last_row",   app::Text::rule_lock_classic},
        {"a Classic game, a tweak",       true,  4, "tweak.start_capital", app::Text::rule_lock_classic},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto a = make_app(true);
        sim::Simulation& game = a->session->simulation();
        // Done before the page opens, because the rows' locked flags are read straight after
        // open_rules with no frame in between.
        if (c.classic_game) game.set_modern(false);
        const sim::OptionInfo* option = sim::find_option(c.key);
        ASSERT_NE(option, nullptr);
        const bool before = sim::option_switch(game.rules, *option);
        const std::uint64_t saved = a->saved_count;
        a->open_rules(c.mode);
        // The Classic lock wins over the narrower one: tweak.start_capital reports
        // rule_lock_new_game in a modern game but rule_lock_classic in a Classic one.
        EXPECT_EQ(a->rule_page->lock_text(*option), c.lock);
        if (c.classic_game)
            for (const app::RuleRow& row : a->rule_window->rows) {
                // Rows without an option carry no rule, so nothing is expected of their locked
                // flag.
                if (row.option) {
                    EXPECT_TRUE(row.locked) << row.key;
                }
            }
        // Calls the button callback directly, past any dimming, so the refusal must come from the
        // code behind the button. The rules and the saved count must both stay put.
        flip(*a, c.key);
        EXPECT_EQ(sim::option_switch(game.rules, *option), before);
        EXPECT_EQ(sim::option_switch(a->running_rules, *option), before);
        EXPECT_EQ(a->saved_count, saved);
    }
}

TEST_F(GameRules, EscapeAndEnterWhileAnAmountIsTyped) {
    const test::LogCapture log("app=info");
    const auto a = make_app(false);
    a->title_flow.close(*a->screen_desktop);
    const sim::OptionInfo* option = sim::find_option("tweak.monthly_payment.amount");
    ASSERT_NE(option, nullptr);
    a->open_rules(4);
    app::ModalWindow& w = *a->window_host.window;
    // Not typing: neither key is the window's.
    EXPECT_FALSE(w.on_enter());
    // Puts the page into typing state directly, with no click or key events.
    a->rule_page->editing = option;
    a->rule_page->typed = "7";
    EXPECT_TRUE(w.on_escape());
    EXPECT_EQ(a->rule_page->editing, nullptr);
    EXPECT_EQ(log.lines_with("rule value edit cancelled").size(), 1u);
    // The first Escape ended the edit, so a second one is no longer taken by the window.
    EXPECT_FALSE(w.on_escape());

    // Amounts are typed in DM and kept in units of 10 DM.
    a->rule_page->editing = option;
    // Typed 70 DM is stored as 70 / 10 = 7.
    a->rule_page->typed = "70";
    EXPECT_TRUE(w.on_enter());
    EXPECT_EQ(a->rule_page->editing, nullptr);
    EXPECT_EQ(sim::option_number(a->settings_copy.rules, *option), 7);
}

TEST_F(GameRules, TheWindowsTopEdgeStaysOnASmallCanvas) {
    const auto a = make_app(true);
    // The canvas shrinks before the page opens, and a frame runs in between. A window 500 high
    // centred on 400 would start at (400 - 500) / 2 = -50, which the lower bound of 16 rules out.
    a->set_canvas({640, 400});
    a->frame(frame_us, false);
    a->open_rules(3);
    ASSERT_TRUE(a->window_host.window);
    EXPECT_GE(a->window_host.window->at.y, 16);
}

TEST_F(GameRules, ThePressedFixesPageStartsOnItsFirstRule) {
    for (const bool map : {false, true}) {
        SCOPED_TRACE(map ? "running game" : "title screen");
        const auto a = make_app(map);
        // Goes through a press instead of open_rules, and leaves the title flow as it is.
        a->press(498);
        ASSERT_TRUE(a->rule_window);
        ASSERT_TRUE(a->window_host.window);
        ASSERT_TRUE(a->rule_window->selectable(1));
        EXPECT_EQ(a->rule_window->selected, 1);
        // The legend under the list describes the chosen rule.
        const std::vector<std::string> lines = a->rule_window->row_lines(1);
        // Must stop the test here, since front() on an empty vector is undefined.
        ASSERT_FALSE(lines.empty());
        const std::vector<std::string> legend = a->rule_window->legend();
        EXPECT_NE(std::find(legend.begin(), legend.end(), lines.front()), legend.end());
    }
}
