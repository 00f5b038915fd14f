/*
 * Tests the accounting core: cash bounds, booking, the shift of past periods, asset valuation and
 * the balance sheet. Most tests start from prepared(), because bookings are held within bounds
 * that prepare_tick writes into the state. Accounts are indexed by category and then by slot,
 * where slots 0, 12 and 24 are the current ones of three periods that a booking fills together.
 */
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "recording_world.hpp"
#include <vlm/sim/economy.hpp>

namespace {

using vlm::sim::Category;
using vlm::sim::GameState;
using vlm::sim::RuleOptions;
namespace economy = vlm::sim::economy;

// Gives a state on day 1 of month 4 with no cash and with bounds that follow the options. Options
// changed later have no effect on these bounds until prepare_tick runs again.
GameState prepared(const RuleOptions& options = {}) {
    GameState s;
    s.year = 3;
    s.month = 4;
    s.day = 1;
    economy::prepare_tick(s, options);
    return s;
}

TEST(Economy, CashBoundsFollowTheRuleOptions) {
    GameState s = prepared();
    EXPECT_EQ(s.cash_ceiling, 2'000'000'000);
    EXPECT_EQ(s.cash_floor, -1'000'000'000);
    EXPECT_FALSE(s.saturating);

    RuleOptions wide;
    wide.tweak_cash_64bit = true;
    s = prepared(wide);
    EXPECT_EQ(s.cash_ceiling, 999'999'999'999'999);
    EXPECT_TRUE(s.saturating);

    // A lower bound above the upper one collapses onto it: every booking lands there.
    RuleOptions squeezed;
    squeezed.params.economy_cash_min = 2'100'000'000;
    s = prepared(squeezed);
    EXPECT_EQ(s.cash_floor, s.cash_ceiling);
    // Cash of 0 less 500 is below the floor, so it is lifted to 2'000'000'000.
    economy::book_expense(s, Category::trains, 500);
    EXPECT_EQ(s.cash, 2'000'000'000);
}

TEST(Economy, ThirtyTwoBitCashWrapsUnlessSaturated) {
    GameState s = prepared();
    s.cash = std::numeric_limits<std::int32_t>::max();
    // Wrapping needs both the state's flag and the argument to be false; either one alone holds
    // the sum at the cash ceiling.
    EXPECT_EQ(s.cash_plus(1, false), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(s.cash_plus(1, true), 2'000'000'000);
    s.saturating = true;
    EXPECT_EQ(s.cash_plus(1, false), 2'000'000'000);
    s.saturating = false;
    // A booking clamps even with the flag off: the sum lands on the ceiling and does not wrap.
    economy::book_income(s, Category::buses, 1);
    EXPECT_EQ(s.cash, 2'000'000'000);

    EXPECT_EQ(s.money_plus(std::numeric_limits<std::int32_t>::max(), 1), std::numeric_limits<std::int32_t>::min());
    s.saturating = true;
    // Amounts other than cash saturate at the 32-bit limits, not at the cash ceiling.
    EXPECT_EQ(s.money_plus(std::numeric_limits<std::int32_t>::max(), 1), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(s.money_plus(0, std::numeric_limits<std::int64_t>::min()), std::numeric_limits<std::int32_t>::min());
}

TEST(Economy, BookingsClampAccountsButMoveTheWholeCash) {
    RuleOptions wide;
    wide.tweak_cash_64bit = true;
    GameState s = prepared(wide);
    s.income[1][0] = 1'999'999'000;
    s.income[1][12] = 5;
    economy::book_income(s, Category::buses, 5000);
    EXPECT_EQ(s.cash, 5000);
    // The account stops at its limit, since 1'999'999'000 + 5000 is too much, while cash still
    // gains the full 5000.
    EXPECT_EQ(s.income[1][0], 2'000'000'000);
    EXPECT_EQ(s.income[1][12], 5005);
    EXPECT_EQ(s.income[1][24], 5000);
    economy::book_expense(s, Category::subsidiaries, 7000);
    EXPECT_EQ(s.cash, -2000);
    EXPECT_EQ(s.expenses[2][0], 7000);
    economy::book_expense(s, Category::subsidiaries, -1000); // a reversal
    EXPECT_EQ(s.cash, -1000);
    EXPECT_EQ(s.expenses[2][24], 6000);
}

TEST(Economy, RollShiftsOnePeriod) {
    GameState s = prepared();
    s.cash = 77;
    // Fills the twelve slots of period 1, which are 12 to 23 in the accounts, with distinct values
    // so that a shift by one can be seen.
    for (int age = 0; age < 12; ++age) {
        s.income[0][12 + age] = age + 1;
        s.expenses[2][12 + age] = -(age + 1);
        s.cash_hist[1][age] = age + 100;
    }
    s.income[0][0] = 9;
    economy::accounts_roll(s, 1);
    EXPECT_EQ(s.cash_hist[1][0], 77);
    EXPECT_EQ(s.cash_hist[1][1], 100);
    // The old value 111 drops off the end, and slot 0 takes the present cash.
    EXPECT_EQ(s.cash_hist[1][11], 110);
    EXPECT_EQ(s.income[0][12], 0);
    EXPECT_EQ(s.income[0][13], 1);
    EXPECT_EQ(s.income[0][23], 11);
    EXPECT_EQ(s.expenses[2][13], -1);
    EXPECT_EQ(s.income[0][0], 9); // other periods stay

    const GameState before = s;
    // There are periods 0 to 2, so 3 must change nothing.
    economy::accounts_roll(s, 3);
    EXPECT_EQ(s, before);
}

TEST(Economy, VehicleValues) {
    EXPECT_EQ(economy::vehicle_value(300, 5, 1, false, 333), 200); // price - price / 3
    EXPECT_EQ(economy::vehicle_value(600, 45, 2, false, 333), 600);
    // Four times the third argument only doubles the value, from 600 to 1200, so it is not a plain
    // factor.
    EXPECT_EQ(economy::vehicle_value(600, 45, 8, false, 333), 1200);
    EXPECT_EQ(economy::vehicle_value(300, 5, 1, false, 4), 200 * 333 / 4);
    // The flag cuts the value to six tenths: 600 * 6 / 10 = 360.
    EXPECT_EQ(economy::vehicle_value(600, 45, 2, true, 333), 360);
}

class PricedWorld : public vlm::sim::World {
public:
    std::uint16_t vehicle_price(std::uint8_t model) override { return model == 5 ? 1200 : 2400; }
    int subsidiary_value_total() override { return 4321; }
};

TEST(Economy, MonthlyValuationSumsTheAssets) {
    GameState s = prepared();
    s.shares_held[0] = 10;
    s.share_price[0] = 500;
    s.shares_held[7] = 3;
    s.share_price[7] = 100;
    s.loans[0].amount = 1000;
    s.loans[3].amount = 500;
    s.valuation_running = true;
    s.valuation_sum = 999; // a pass still running gives its partial sum
    s.station_summaries[0] = {1, 0x40, 0};
    s.station_summaries[1] = {1, 0, 0x1000};
    s.station_summaries[2] = {1, 0, 0x40};
    s.station_summaries[3] = {0, 0x40, 0};
    s.stop_summaries[0] = {1, 0x02};
    s.stop_summaries[1] = {1, 0x10};
    s.vehicle_summaries[0] = {5, 1};
    s.vehicle_summaries[1] = {45, 2};
    PricedWorld world;
    economy::assets_monthly_valuation(s, world, {});
    // The holdings give 10 * 500 + 3 * 100 = 5300.
    EXPECT_EQ(s.portfolio_value, 5300);
    EXPECT_EQ(s.total_shares_held, 13);
    EXPECT_EQ(s.loans_total, 1500);
    EXPECT_EQ(s.land_holdings, 999);
    EXPECT_EQ(s.asset_values[0], 240000 + 3 * 120000 + 2 * 120000 + 2575 + 575);
    // Prices of 1200 and 2400 enter as 800 and 2400, as the formula for these two models gives,
    // and are then scaled by 333 / 4.
    EXPECT_EQ(s.asset_values[1], 800 * 333 / 4 + 2400 * 333 / 4);
    EXPECT_EQ(s.asset_values[2], 4321);

    s.train_sell_mode = 1;
    economy::assets_monthly_valuation(s, world, {});
    EXPECT_EQ(s.asset_values[1], 800 * 333 / 4 * 6 / 10 + 2400 * 333 / 4 * 6 / 10);
    RuleOptions fixed;
    // With the option set the valuation ignores the sell mode, so the full values return.
    fixed.fix_economy_vehicle_value_sell_mode = true;
    economy::assets_monthly_valuation(s, world, fixed);
    EXPECT_EQ(s.asset_values[1], 800 * 333 / 4 + 2400 * 333 / 4);
}

TEST(Economy, BalanceSheetColumnsAndTaxes) {
    GameState s = prepared();
    s.cash = 10000;
    s.income[0][24] = 5000;
    s.expenses[1][24] = 9000; // a loss
    s.land_holdings = 2000;
    s.asset_values = {4000, 3000, 0};
    s.loans_total = 100;
    s.share_capital = 500;
    economy::balance_sheet_update(s, {});
    // Month 4 fills column 11 and month 3, further down, column 0. The year's result is 5000 -
    // 9000; despite the loss the minimum income tax of 10 is due.
    EXPECT_EQ(s.year_result, -4000);
    EXPECT_EQ(s.income_tax, 10); // exactly the minimum
    // Cash 10000, land 2000 and assets 7000 add up to 19000.
    EXPECT_EQ(s.aktiva[11], 19000);
    EXPECT_EQ(s.wealth_tax, 6000 / 20);
    EXPECT_EQ(s.liabilities[11], 10 + 100 + 300);
    EXPECT_EQ(s.capital[11], 19000 - 410);
    EXPECT_EQ(s.profit, 19000 - 410 - 500);
    EXPECT_EQ(s.min_cash, 10000); // 0 meant none recorded

    s.month = 3;
    s.cash = 20000;
    economy::balance_sheet_update(s, {});
    EXPECT_EQ(s.aktiva[0], 29000);
    // The higher cash of 20000 must not replace the recorded minimum.
    EXPECT_EQ(s.min_cash, 10000);

    const GameState before = s;
    // Month 13 has no column, so the call must leave the state alone; the month is put back before
    // comparing.
    s.month = 13;
    economy::balance_sheet_update(s, {});
    s.month = 3;
    EXPECT_EQ(s, before);
}

TEST(Economy, WideCashKeepsBalanceValuesBeyondThirtyTwoBits) {
    RuleOptions wide;
    wide.tweak_cash_64bit = true;
    GameState s = prepared(wide);
    s.cash = 5'000'000'000;
    economy::balance_sheet_update(s, wide);
    EXPECT_EQ(s.aktiva[11], 5'000'000'000);
    // The 10 taken off is the minimum income tax.
    EXPECT_EQ(s.capital[11], 5'000'000'000 - 10);
}

} // namespace
