// The game application's game-info page, balance sheet and note, opened as the registry's stand-in
// windows open them: through `system_request`.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <vlm/app/game_app.hpp>
#include <vlm/app/info_pages.hpp>
#include <vlm/app/session.hpp>
#include <vlm/sim/simulation.hpp>
#include <vlm/ui/desktop.hpp>

#include "game_app_fixture.hpp"
#include "log_capture.hpp"

using namespace vlm;

namespace {

class InfoPages : public test::GameAppOverGeneratedData {};

} // namespace

TEST(BalanceSheet, RowsTakeTheCurrentMonthsColumnAndNoTaxBelowZero) {
    // clang-format off
    struct Case { int month; std::size_t column; std::int32_t tax_due; std::int64_t shown_tax; };
    // The columns run backwards from the end of a business year that starts in April: the column
    // is (15 - month) % 12, so April gives 11, December 3 and March 12 % 12 = 0. A negative tax is
    // shown as 0, a positive one unchanged.
    const Case cases[] = {{4, 11, -5, 0}, {5, 10, 0, 0}, {3, 0, 12, 12}, {12, 3, -2'000'000'000, 0}};
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.month);
        sim::GameState s;
        s.month = static_cast<std::uint16_t>(c.month);
        s.cash = 1;
        // Each field gets a different amount, so a row that read the wrong field would show it by
        // its number.
        s.aktiva[c.column] = 53;
        s.liabilities[c.column] = 56;
        s.capital[c.column] = 59;
        s.revenue[c.column] = 60;
        s.year_expenses[c.column] = 61;
        s.year_result = 62;
        s.tax_due = c.tax_due;
        const std::vector<app::BalanceRow> rows = app::balance_sheet_rows(s);
        ASSERT_EQ(rows.size(), 18U);
        EXPECT_EQ(rows[0], (app::BalanceRow{app::Text::cash, 1, false}));
        EXPECT_EQ(rows[6], (app::BalanceRow{app::Text::total_assets, 53, true}));
        EXPECT_EQ(rows[10], (app::BalanceRow{app::Text::liabilities, 56, true}));
        EXPECT_EQ(rows[13], (app::BalanceRow{app::Text::equity, 59, true}));
        EXPECT_EQ(rows[14].amount, 60);
        EXPECT_EQ(rows[15].amount, 61);
        EXPECT_EQ(rows[16].amount, 62);
        EXPECT_EQ(rows[17], (app::BalanceRow{app::Text::tax_due, c.shown_tax, false}));
        // Rows 6, 10 and 13 were seen to carry a rule. A total of three therefore means that no
        // other row does, including rows 14 to 16, where just the amount is compared.
        int rules = 0;
        for (const auto& row : rows)
            rules += row.rule;
        EXPECT_EQ(rules, 3);
    }
}

TEST(GameInfoPage, TheDateNamesTheMonthOrSaysItIsUnknown) {
    ui::ClockNames names;
    names.months[3] = "APRIL";
    names.months[11] = "DEZEMBER";
    EXPECT_EQ(app::info_date_text(1, 4, 1, &names), "Y 001 APRIL 01");
    EXPECT_EQ(app::info_date_text(1234, 12, 31, &names), "Y 1234 DEZEMBER 31");
    EXPECT_EQ(app::info_date_text(7, 13, 2, &names), "Y 007 ??? 02");
    EXPECT_EQ(app::info_date_text(7, 0, 2, &names), "Y 007 ??? 02");
    EXPECT_EQ(app::info_date_text(7, 4, 2, nullptr), "Y 007 ??? 02");
}

TEST_F(InfoPages, TheGameInfoPageMarksChangedRulesAndAsksForTheRulesPage) {
    for (const bool changed : {false, true}) {
        SCOPED_TRACE(changed);
        auto game = make_started_app(true);
        // The page compares the game's rules with the defaults, so one differing switch is enough
        // to mark them as changed.
        sim::RuleOptions rules;
        rules.fix_ui_boerse_refresh = changed;
        game->session->simulation().rules = rules;
        // Set by hand to show that opening the page clears it; otherwise the menu would still be
        // due to reopen.
        game->reopen_menu = true;
        game->system_request(2);
        ASSERT_TRUE(game->window_host.window);
        // This refers to the window inside the host, which the `close` call below replaces. After
        // that call the window must be read from the host again, as the last check does.
        const app::ModalWindow& page = *game->window_host.window;
        EXPECT_EQ(page.name, "info");
        EXPECT_EQ(page.background_id, 2008U);
        EXPECT_EQ(page.size, (render::Size{464, 168}));
        EXPECT_EQ(page.at, game->window_origin({464, 168}));
        ASSERT_EQ(page.buttons.size(), 3U);
        EXPECT_EQ(page.buttons[1].id, 1002);
        EXPECT_FALSE(game->reopen_menu);
        // The rules box is filled with 183 only for changed rules.
        const render::Framebuffer8& fb = game->screen_desktop->canvas.framebuffer();
        // The point is given from the page's corner and lies inside the rules box.
        EXPECT_EQ(fb.at({page.at.x + 300, page.at.y + 104}) == 183, changed);
        // GAMEPLAY TWEAKS closes the page; the tweaks page opens once it has gone.
        EXPECT_EQ(page.on_button(1002), app::WindowAction::close);
        game->window_host.close(*game->screen_desktop);
        ASSERT_TRUE(game->window_host.window);
        EXPECT_EQ(game->window_host.window->name, "rules");
    }
}

TEST_F(InfoPages, OffTheMapScreenTheGameInfoRequestShowsTheNote) {
    const test::LogCapture log;
    auto game = make_started_app(false);
    // The same request as on the map screen, but without a map it ends in a plain note with
    // another background.
    game->system_request(2);
    ASSERT_TRUE(game->window_host.window);
    EXPECT_EQ(game->window_host.window->name, "GAME INFO");
    EXPECT_EQ(game->window_host.window->background_id, 2000U);
    EXPECT_EQ(log.lines_with("window 'GAME INFO' is not implemented yet").size(), 1U);
    // Any of its buttons closes it: it has no button callback.
    EXPECT_FALSE(game->window_host.window->on_button);
}

TEST_F(InfoPages, TheBalanceSheetOpensOnlyOverARunningGame) {
    for (const bool map : {false, true}) {
        SCOPED_TRACE(map);
        auto game = make_started_app(map);
        game->system_request(1);
        // Without a map this request opens nothing at all, unlike request 2, which still shows a
        // note.
        EXPECT_EQ(game->window_host.window.has_value(), map);
        // The window is empty in this round, so the checks below must not reach into it.
        if (!map) continue;
        EXPECT_EQ(game->window_host.window->name, "report");
        EXPECT_EQ(game->window_host.window->size, (render::Size{480, 392}));
        EXPECT_FALSE(game->window_host.window->on_button);
    }
}
