/*
 * The bank's rules are run on a GameState: whether it opens and at what rate, what a loan costs,
 * how much may be borrowed, and what happens when a loan falls due. Most tests start from an
 * ordinary office day and change the fields or rule options under test. Granting a loan fills a
 * slot and pays out the amount less its interest; the eleven o'clock step later finds the slot by
 * its dates, sends the reminder, and takes the amount back. Several cases push amounts and dates
 * past 32 or 16 bits to pin down where results are clamped and where they wrap.
 */
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "fake_hooks.hpp"
#include <vlm/sim/bank.hpp>
#include <vlm/sim/clock.hpp>
#include <vlm/sim/economy.hpp>
#include <vlm/sim/messages.hpp>

namespace {

using vlm::sim::Event;
using vlm::sim::EventKind;
using vlm::sim::GameState;
using vlm::sim::HookId;
using vlm::sim::RuleOptions;
namespace bank = vlm::sim::bank;
namespace clock = vlm::sim::clock;
namespace msg = vlm::sim::msg;
using bank::LoanResult;
using bank::Refusal;

// The options must be the ones the test goes on to use, since prepare_tick is given them too. It
// runs last, once the date, index and balance are in place.
GameState office_day(const RuleOptions& options = {}) {
    GameState s;
    s.year = 10;
    s.month = 6;
    s.day = 5;
    s.hour = 10;
    s.economy_index = 100;
    // The column belongs to month 6, the month set above. The loan limit follows from this
    // balance: 70 percent of it, or 7000000.
    s.aktiva[vlm::sim::economy::balance_column(6)] = 10'000'000;
    vlm::sim::economy::prepare_tick(s, options);
    return s;
}

TEST(Bank, OpeningHours) {
    struct Case {
        std::uint8_t day_type, office_hours;
        bool closed_by_news, always_open;
        bank::Opening expected;
    };
    // An expected opening holds the refusal, a detail and the rate. The detail is a message for
    // the office hours but the day type for a free day. The always-open option overrides Saturday
    // and the hours, yet not a closure by the news, as the last row shows.
    const Case cases[] = {
        {0, 0, false, false, {Refusal::none, 0, 7}},
        {0, 2, false, false, {Refusal::before_hours, msg::bank_before_hours, 0}},
        {0, 1, false, false, {Refusal::after_hours, msg::bank_after_hours, 0}},
        {clock::sunday, 0, false, false, {Refusal::free_day, clock::sunday, 0}},
        {clock::holiday, 0, false, false, {Refusal::free_day, clock::holiday, 0}},
        {clock::saturday, 2, false, true, {Refusal::none, 0, 7}},
        {0, 0, true, true, {Refusal::closed, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.day_type) << " " << int(c.office_hours));
        RuleOptions options;
        options.tweak_bank_always_open = c.always_open;
        GameState s = office_day(options);
        s.day_type = c.day_type;
        s.office_hours = c.office_hours;
        s.bank_closed = c.closed_by_news;
        // The 3 is a marker: a successful opening overwrites it with the bank's rate of 7, a
        // refusal must leave it alone.
        s.interest_rate = 3;
        EXPECT_EQ(bank::open(s, options), c.expected);
        EXPECT_EQ(s.interest_rate, c.expected.refusal == Refusal::none ? 7 : 3);
    }
}

TEST(Bank, ModsOpenAndCloseTheBankAndSetTheRate) {
    vlm::test::FakeHooks hooks;
    RuleOptions options;
    options.mod_hooks = &hooks;
    hooks.set_subscribed(HookId::economy_bank_open, true);
    // The filter turns the rules' answer round, 1 for open becoming 0 and 0 becoming 1, so one
    // filter tests both directions.
    hooks.filter = [](HookId, std::int64_t value, auto) { return 1 - value; };
    GameState s = office_day(options);
    EXPECT_EQ(bank::open(s, options), (bank::Opening{Refusal::closed, 0, 0}));
    // By the rules it is now before hours, so the same filter opens the bank, and the ordinary
    // rate applies.
    s.office_hours = 2;
    EXPECT_EQ(bank::open(s, options), (bank::Opening{Refusal::none, 0, 7}));

    // The opening hook is switched off first, as the rate filters below return values that are not
    // meant as an open or closed answer.
    hooks.set_subscribed(HookId::economy_bank_open, false);
    hooks.set_subscribed(HookId::economy_bank_rate, true);
    s.office_hours = 0;
    hooks.filter = [](HookId, std::int64_t, auto context) { return context[0] / 10; };
    EXPECT_EQ(bank::open(s, options).rate, 10);
    hooks.filter = [](HookId, std::int64_t, auto) { return 100; }; // outside 0..99: the bank's own rate
    EXPECT_EQ(bank::open(s, options).rate, 7);
}

TEST(Bank, RateFollowsTheEconomyIndex) {
    // The outer pairs show the bounds: 220 and 400 both give 14, 50 and -100 both give 6.
    const std::pair<std::int16_t, std::int32_t> cases[] = {{100, 7}, {50, 6}, {220, 14}, {400, 14}, {-100, 6}};
    for (auto [index, rate] : cases) {
        GameState s;
        s.economy_index = index;
        EXPECT_EQ(bank::bank_rate_of(s, {}), rate) << index;
        s.surcharge = true;
        // The surcharge is added after the bounds are applied, so a rate of 14 becomes 19.
        EXPECT_EQ(bank::bank_rate_of(s, {}), rate + 5) << index;
    }
}

TEST(Bank, InterestIsTakenInAdvance) {
    GameState s = office_day();
    // The whole term is charged at once: 1000000 at 7 percent for 3 years is 210000.
    EXPECT_EQ(bank::interest_amount(s, 1'000'000, 7, 3, {}), 210'000);
    s.cash = 1'000'000'001; // rich
    EXPECT_EQ(bank::interest_amount(s, 1'000'000, 7, 3, {}), 0);
    vlm::sim::RuleParams pounds;
    pounds.economy_currency = 2; // no interest rule: neither the rich test nor the cap
    EXPECT_EQ(bank::interest_amount(s, 1'000'000, 7, 3, pounds), 210'000);
    // Big amounts and rates stay inside 32 bits instead of wrapping.
    EXPECT_EQ(bank::interest_amount(s, std::numeric_limits<std::int32_t>::max(), 99, 999, pounds),
              std::numeric_limits<std::int32_t>::max());
}

TEST(Bank, LoansFillFiveSlotsWithinTheLimit) {
    GameState s = office_day();
    s.interest_rate = 7;
    const std::int32_t limit = bank::loan_limit(s, {});
    EXPECT_EQ(limit, 7'000'000);
    // One unit above the limit is refused and must not use up a slot, since the next loan is
    // expected in slot 0.
    EXPECT_EQ(bank::take_loan(s, limit + 1, 2, {}).result, LoanResult::over_limit);
    const auto first = bank::take_loan(s, 1'000'000, 2, {});
    // Granted in slot 0 with 2 years of 7 percent, 140000, and no news. The cash therefore rises
    // by 860000, while the full 1000000 is owed.
    EXPECT_EQ(first, (bank::LoanOutcome{LoanResult::granted, 0, 140'000, false}));
    EXPECT_EQ(s.cash, 860'000);
    EXPECT_EQ(s.interest_paid, 140'000);
    EXPECT_EQ(s.loans[0], (vlm::sim::Loan{1'000'000, bank::pack_date(12, 6, 5), 7}));
    for (int slot = 1; slot < 4; ++slot)
        EXPECT_EQ(bank::take_loan(s, 100, 1, {}).slot, slot);
    // The fifth takes the whole remaining limit and makes news.
    const std::int32_t rest = bank::loan_limit(s, {});
    // Running loans reduce the limit by their amounts, here 1000000 and three times 100; the
    // interest already paid does not count.
    EXPECT_EQ(rest, 7'000'000 - 1'000'300);
    EXPECT_TRUE(bank::take_loan(s, rest, 1, {}).big_news);
    EXPECT_EQ(s.loans_total, 7'000'000);
    // Nothing is left of the limit either, so this answer shows that the slots are checked before
    // the amount.
    EXPECT_EQ(bank::take_loan(s, 1, 1, {}).result, LoanResult::no_free_slot);

    // Editions that check first answer an empty request and a full book before the cash.
    RuleOptions floppy;
    floppy.params.economy_currency = 3;
    s.cash = 2'000'000'000;
    EXPECT_EQ(bank::take_loan(s, 0, 1, floppy).result, LoanResult::amount_zero);
    EXPECT_EQ(bank::take_loan(s, 5, 1, floppy).result, LoanResult::no_free_slot);
    // The same request under the default rules is answered by the cash test, although the amount
    // is zero and the book is full.
    EXPECT_EQ(bank::take_loan(s, 0, 1, {}).result, LoanResult::too_rich);

    bank::compact_loans(s);
    // Gaps at 1 and 3 make the loans in slots 2 and 4 move up to 1 and 2 in their old order. The
    // return value is the sum still owed.
    s.loans[1] = {};
    s.loans[3] = {};
    EXPECT_EQ(bank::compact_loans(s), 1'000'000 + 100 + rest);
    EXPECT_EQ(s.loans[1].amount, 100);
    EXPECT_EQ(s.loans[2].amount, rest);
    EXPECT_EQ(s.loans[3], vlm::sim::Loan{});
}

TEST(Bank, LoanLimitsStayInsideThirtyTwoBits) {
    GameState s = office_day();
    s.aktiva[vlm::sim::economy::balance_column(6)] = 2'000'000'000;
    EXPECT_EQ(bank::base_loan_limit(s, {}), 1'400'000'000);
    RuleOptions higher;
    higher.tweak_higher_loan_limit = true;
    // Ten times a limit of 1400000000 does not fit in 32 bits, so the result has to stop at the
    // largest value.
    higher.tweak_higher_loan_limit_percent = 1000;
    EXPECT_EQ(bank::base_loan_limit(s, higher), std::numeric_limits<std::int32_t>::max());
    s.aktiva[vlm::sim::economy::balance_column(6)] = -5'000'000'000'000;
    EXPECT_EQ(bank::base_loan_limit(s, higher), std::numeric_limits<std::int32_t>::min());
}

TEST(Bank, TermsCannotWrapTheDueDate) {
    GameState s = office_day();
    s.interest_rate = 7;
    // Year 10 plus 70000 is 70010, more than a 16-bit year can hold. Wrapped, it would be year
    // 4474; the due date stops at 65535 instead.
    ASSERT_EQ(bank::take_loan(s, 1000, 70'000, {}).result, LoanResult::granted);
    EXPECT_EQ(s.loans[0].due, bank::pack_date(65535, 6, 5));
}

TEST(Bank, ReminderDates) {
    // The reminder falls 14 days before the due date, counted through real month lengths: 5 June
    // gives 22 May. Year 4 is a leap year, so 14 March leads to 29 February there and to 28
    // February in year 5.
    EXPECT_EQ(bank::reminder_date(bank::pack_date(12, 6, 5)), bank::pack_date(12, 5, 22));
    EXPECT_EQ(bank::reminder_date(bank::pack_date(4, 3, 10)), bank::pack_date(4, 2, 25));
    EXPECT_EQ(bank::reminder_date(bank::pack_date(4, 3, 14)), bank::pack_date(4, 2, 29));
    EXPECT_EQ(bank::reminder_date(bank::pack_date(5, 3, 14)), bank::pack_date(5, 2, 28));
    EXPECT_EQ(bank::reminder_date(bank::pack_date(5, 1, 3)), bank::pack_date(4, 12, 20));
    EXPECT_EQ(bank::reminder_date(bank::pack_date(5, 6, 20)), bank::pack_date(5, 6, 6));

    RuleOptions fixed;
    fixed.fix_economy_leap_day_loans = true;
    // With the option on, a due date of 29 February moves to the 28th in a year without that day.
    // Year 8 has it, so the date stays.
    EXPECT_EQ(bank::leap_day_due(bank::pack_date(5, 2, 29), fixed), bank::pack_date(5, 2, 28));
    EXPECT_EQ(bank::leap_day_due(bank::pack_date(8, 2, 29), fixed), bank::pack_date(8, 2, 29));
    EXPECT_EQ(bank::leap_day_due(bank::pack_date(5, 2, 29), {}), bank::pack_date(5, 2, 29));
}

TEST(Bank, ElevenOClockRemindsAndCollects) {
    vlm::test::FakeHooks hooks;
    hooks.set_subscribed(HookId::economy_loan_repaid, true);
    hooks.set_subscribed(HookId::economy_loan_reminder, true);
    RuleOptions options;
    options.mod_hooks = &hooks;
    GameState s = office_day(options);
    s.interest_rate = 7;
    ASSERT_EQ(bank::take_loan(s, 1'000'000, 2, options).result, LoanResult::granted);
    std::vector<Event> events;

    // The reminder day of the loan due on 5 June of year 12.
    s.year = 12;
    s.month = 5;
    s.day = 22;
    bank::process_loans_11h(s, events, options);
    EXPECT_EQ(events, (std::vector<Event>{
                          {EventKind::loan_reminder, 0, static_cast<std::int32_t>(bank::pack_date(12, 6, 5))}}));
    const std::int64_t cash = s.cash;
    s.month = 6;
    s.day = 5;
    // The events are cleared so that the next comparison covers the due day alone; the hook queue
    // is not, and ends up with two entries.
    events.clear();
    bank::process_loans_11h(s, events, options);
    EXPECT_EQ(events, (std::vector<Event>{{EventKind::loan_repaid, 1'000'000, 0}}));
    // The full amount is taken although only 860000 is there, which leaves the cash at -140000.
    EXPECT_EQ(s.cash, cash - 1'000'000);
    EXPECT_EQ(s.loans[0], vlm::sim::Loan{});
    EXPECT_EQ(s.loans_total, 0);
    EXPECT_EQ(s.milestone_level, 17); // the cash did not cover it
    ASSERT_EQ(hooks.queue().size(), 2u);
    EXPECT_EQ(hooks.queue()[1].id, HookId::economy_loan_repaid);
    EXPECT_EQ(hooks.queue()[1].args, (std::array<std::int64_t, 4>{0, 1'000'000, 0, 0}));
}

TEST(Bank, RepaymentWrapsInThirtyTwoBitsUnlessFixed) {
    for (bool fixed : {false, true}) {
        SCOPED_TRACE(fixed);
        RuleOptions options;
        options.fix_economy_saturating_cash = fixed;
        // This option keeps the milestone level at 0, where a repayment not covered by cash set it
        // to 17 in the test before.
        options.fix_economy_no_milestone_marker = true;
        GameState s = office_day(options);
        s.cash = -2'000'000'000;
        // Both loans are due on the day office_day sets, and lie behind two empty slots that the
        // processing has to pass over. Their order matters, as the cash is clamped or wrapped
        // after each repayment.
        s.loans[2] = {500'000'000, bank::pack_date(10, 6, 5), 7};
        s.loans[3] = {std::numeric_limits<std::int32_t>::min(), bank::pack_date(10, 6, 5), 7};
        // The loans were written straight into their slots, so the stored total has to be brought
        // into line by hand.
        s.loans_total = bank::loans_total(s);
        std::vector<Event> events;
        bank::process_loans_11h(s, events, options);
        // -2e9 - 5e8 wraps to 1794967296 and taking INT32_MIN away adds 2^31 and wraps again; saturated,
        // the first repayment stops at the cash floor of -1e9.
        EXPECT_EQ(s.cash, fixed ? 1'147'483'648 : -352'516'352);
        EXPECT_EQ(s.milestone_level, 0);
    }
}

} // namespace
