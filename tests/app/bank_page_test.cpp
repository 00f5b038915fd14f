// The Modern bank page of the running game over the generated folder: opening it, its buttons, the
// loans it takes and who speaks a refusal.
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <vlm/app/app_window_context.hpp>
#include <vlm/app/bank_page.hpp>
#include <vlm/app/game_app.hpp>
#include <vlm/app/own_texts.hpp>
#include <vlm/app/session.hpp>
#include <vlm/sim/simulation.hpp>

#include "game_app_fixture.hpp"
#include "log_capture.hpp"

using namespace vlm;

namespace {

constexpr std::int64_t frame_us = 16'667;
constexpr std::int32_t int_max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t int_min = std::numeric_limits<std::int32_t>::min();

class BankPage : public test::GameAppOverGeneratedData {
protected:
    /// MAP01's map screen with the bank's door open (a working day in office hours) or shut.
    std::unique_ptr<app::GameApp> make_app(bool open = true) {
        auto made = GameAppOverGeneratedData::make_app();
        made->frame(frame_us, false);
        EXPECT_TRUE(made->new_game(0));
        made->frame(frame_us, false);
        sim::GameState& state = made->session->simulation().state;
        state.day_type = 0;
        state.office_hours = 0;
        state.bank_closed = !open;
        return made;
    }
};

} // namespace

TEST(BankPageFigures, TheRefusalsSpeakerCountsTheDigitsOfAmountAndLoansIn64Bits) {
    struct Case {
        std::int32_t amount, loans, speaker;
    };
    // clang-format off
    const Case cases[] = {
        {0,           0,        28},
        {1234,        0,        28},
        {9999,        0,        28},
        {10000,       0,        29},
        {12345,       0,        29},
        {9999999,     0,        29},
        {10000000,    0,        30},
        {123456789,   0,        30},
        {1234,        11111,    29},   // the running loans count too
        {-5,          0,        28},   // a magnitude, whatever the sign
        {1,           -10001,   29},
        {999999999,   int_max,  30},   // a sum past 32 bits
        {int_max,     int_max,  30},
        {0,           int_min,  30},   // a magnitude that 32 bits cannot hold
        {int_min,     int_min,  30},
        {int_max,     int_min,  28},   // -1
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.amount << " + " << c.loans);
        EXPECT_EQ(app::loan_refusal_speaker(c.amount, c.loans), c.speaker);
    }
}

TEST(BankPageFigures, DigitsWrapWithoutACarry) {
    struct Case {
        std::int32_t amount, cursor;
        bool up;
        std::int32_t turned;
    };
    // clang-format off
    const Case cases[] = {
        {0,         8, true,  1},
        {9,         8, true,  0},
        {19,        8, true,  10},          // the 1 to the left stays
        {0,         8, false, 9},
        {10,        8, false, 19},          // no borrow either
        {0,         0, false, 900000000},
        {999999999, 0, true,  99999999},
        {123456789, 4, true,  123466789},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.amount << " at " << c.cursor << (c.up ? " up" : " down"));
        EXPECT_EQ(app::turn_bank_digit(c.amount, c.cursor, c.up), c.turned);
    }
    EXPECT_EQ(app::bank_amount_text(0), "0000000000 DM");
    EXPECT_EQ(app::bank_amount_text(999999999), "9999999990 DM");
}

TEST_F(BankPage, OpensThroughTheSystemRequestAndKeepsItsEntriesForTheRun) {
    const test::LogCapture log("app=info");
    const auto a = make_app();
    a->window_context()->system_request(0);
    ASSERT_TRUE(a->window_host.window);
    const app::ModalWindow& w = *a->window_host.window;
    EXPECT_EQ(w.name, "bank");
    EXPECT_EQ(w.background_id, 2001u);
    EXPECT_EQ(w.size, (render::Size{432, 300}));
    EXPECT_EQ(w.at, a->window_origin({432, 300}));
    EXPECT_EQ(w.buttons.size(), 9u);
    EXPECT_EQ(log.lines_with("bank open: rate ").size(), 1u);
    // The first opening: nothing entered, the cursor under the units, one year.
    EXPECT_EQ(a->bank_amount, 0);
    EXPECT_EQ(a->bank_cursor, 8);
    EXPECT_EQ(a->bank_years, 1);
    EXPECT_EQ(app::bank_term_text(1, a->language()), app::builtin_text(app::Text::year_one, a->language()));
    EXPECT_EQ(app::bank_term_text(3, app::Language::de), "3 JAHRE");
    EXPECT_EQ(app::bank_term_text(3, app::Language::en), "3 YEARS");

    struct Click {
        std::int32_t code, amount, cursor, years;
    };
    // clang-format off
    const Click clicks[] = {
        {1005, 1,  8, 1},
        {1004, 1,  8, 1},   // > at the last digit changes nothing
        {1003, 1,  7, 1},
        {1005, 11, 7, 1},
        {1006, 1,  7, 1},
        {1006, 91, 7, 1},   // - on a 0 gives 9
        {1001, 91, 7, 2},
        {1002, 91, 7, 3},
        {1000, 91, 7, 1},
        {999,  91, 7, 1},   // no button of the page
    };
    // clang-format on
    for (const Click& c : clicks) {
        SCOPED_TRACE(c.code);
        EXPECT_FALSE(a->bank_click(c.code));
        EXPECT_EQ(a->bank_amount, c.amount);
        EXPECT_EQ(a->bank_cursor, c.cursor);
        EXPECT_EQ(a->bank_years, c.years);
    }
    for (int i = 0; i < 10; ++i)
        a->bank_click(1003);
    EXPECT_EQ(a->bank_cursor, 0) << "< at the first digit changes nothing";

    // CLOSE ends it; reopened, the page shows what was left.
    EXPECT_TRUE(a->bank_click(1008));
    a->window_host.close(*a->screen_desktop);
    a->open_bank();
    ASSERT_TRUE(a->window_host.window);
    EXPECT_EQ(a->bank_amount, 91);
    EXPECT_EQ(a->bank_cursor, 0);
}

TEST_F(BankPage, AShutBankOpensNoPageAndSaysSo) {
    const test::LogCapture log("app=info");
    const auto a = make_app(false);
    a->open_bank();
    EXPECT_FALSE(a->window_host.window);
    EXPECT_EQ(log.lines_with("bank refused: bank_closed").size(), 1u);
    // No game, no bank.
    a->session.reset();
    a->open_bank();
    EXPECT_FALSE(a->window_host.window);
}

TEST_F(BankPage, TakesLoansAndRefusesThemWithoutClosing) {
    const test::LogCapture log("app=info");
    const auto a = make_app();
    a->open_bank();
    ASSERT_TRUE(a->window_host.window);
    sim::GameState& state = a->session->simulation().state;
    a->bank_amount = 1000;
    EXPECT_FALSE(a->bank_click(1007));
    EXPECT_EQ(log.lines_with("loan of 1000 units for 1 year(s)").size(), 1u);
    EXPECT_EQ(log.lines_with(": ok, slot 0").size(), 1u) << log.lines_with("loan of").front();
    EXPECT_EQ(state.loans[0].amount, 1000);

    // All five slots taken: refused, the page stays.
    for (sim::Loan& loan : state.loans)
        if (loan.amount == 0) loan = {1, state.loans[0].due, state.loans[0].rate};
    EXPECT_FALSE(a->bank_click(1007));
    EXPECT_EQ(log.lines_with(": no_loan_slot").size(), 1u);
    EXPECT_TRUE(a->window_host.window);

    // Above the rich threshold every button but CLOSE only makes the banker speak.
    state.cash = std::int64_t{a->session->simulation().rules.params.economy_bank_rich_cash} + 1;
    EXPECT_FALSE(a->bank_click(1001));
    EXPECT_EQ(a->bank_years, 1);
    EXPECT_FALSE(a->bank_click(1005));
    EXPECT_EQ(a->bank_amount, 1000);
    EXPECT_TRUE(a->bank_click(1008));
}
