/*
 * Sets the terms on which the bank lends, grants loans and collects them. Opening the bank stores
 * the day's rate in the game state, and granting a loan reads it from there, so opening has to
 * come first. A granted loan takes a slot of the fixed loan table, and the 11 o'clock job compares
 * each used slot with today's date to remind or to collect. A zero amount marks a free slot
 * throughout. Mod hooks may change the opening, the rate and the limit, and are told of reminders
 * and repayments.
 */
#include <vlm/sim/bank.hpp>

#include <algorithm>
#include <limits>

#include <vlm/core/log.hpp>
#include <vlm/sim/currency.hpp>
#include <vlm/sim/economy.hpp>
#include <vlm/sim/messages.hpp>
#include <vlm/sim/mod_hooks.hpp>

namespace vlm::sim::bank {

namespace {

// Held as 64-bit values so that they can bound a 64-bit asset value in `std::clamp`, which needs
// one type for all its arguments.
constexpr std::int64_t i32_min = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t i32_max = std::numeric_limits<std::int32_t>::max();

/// The latest year a due date's upper 16 bits carry; a longer term falls due then.
constexpr std::uint32_t last_due_year = 0xFFFF;

using economy::clamp_i32;

// The modulo keeps the column inside the twelve-month table: a column of 12 reads entry 0.
std::int64_t month_aktiva(const GameState& state) {
    return state.aktiva[economy::balance_column(state.month) % 12];
}

int first_free_slot(const GameState& state) {
    for (std::size_t i = 0; i < state.loans.size(); ++i)
        if (state.loans[i].amount == 0) return static_cast<int>(i);
    return -1;
}

} // namespace

// Adds in unsigned arithmetic, so a total beyond 32 bits wraps instead of being undefined.
std::int32_t loans_total(const GameState& state) {
    std::uint32_t sum = 0;
    for (const Loan& loan : state.loans)
        sum += static_cast<std::uint32_t>(loan.amount);
    return static_cast<std::int32_t>(sum);
}

// The surcharge is added after the bounds are applied, so the final rate may exceed the maximum:
// with a maximum of 8 and a surcharge of 2, a high index gives 10.
std::int32_t bank_rate_of(const GameState& state, const RuleParams& params) {
    const std::int32_t b = clamp_i32(std::int64_t{state.economy_index} * params.economy_bank_rate_factor / 100);
    std::int32_t rate = b;
    if (b < params.economy_bank_rate_min) rate = params.economy_bank_rate_min;
    if (params.economy_bank_rate_max < b) rate = params.economy_bank_rate_max;
    if (state.surcharge) rate = clamp_i32(std::int64_t{rate} + params.economy_bank_rate_surcharge);
    return rate;
}

// What may still be borrowed: a share of this month's assets less the loans already running.
// Assets of 1,000,000 at 80 percent with 300,000 borrowed leave 500,000. The result is negative
// once the loans exceed the share, and then any positive amount is over the limit.
std::int32_t base_loan_limit(const GameState& state, const RuleOptions& options) {
    const RuleParams& params = options.params;
    const std::int64_t aktiva = month_aktiva(state);
    const std::int64_t loans = loans_total(state);
    if (options.tweak_higher_loan_limit) {
        // The percentage may be up to 1000: the product stays far inside 64 bits for any 64-bit
        // asset value below 2^53, and larger ones are clamped before the product.
        const std::int64_t base = std::clamp<std::int64_t>(aktiva, -(std::int64_t{1} << 52), std::int64_t{1} << 52);
        return clamp_i32(base * options.tweak_higher_loan_limit_percent / 100 - loans);
    }
    // Computed in 64 bits and clamped, where the original's 32-bit product could overflow.
    const std::int64_t a = std::clamp(aktiva, i32_min, i32_max);
    const std::int64_t n = params.economy_bank_limit_numerator;
    // A denominator of zero or less counts as 1, which keeps the divisions below defined.
    const std::int64_t d = std::max(params.economy_bank_limit_denominator, 1);
    // Large assets are divided first, which drops the remainder before multiplying. With n = 8 and
    // d = 10 the switch comes above 268,435,454: assets of 268,435,459 give 214,748,360, where
    // multiplying first would give 214,748,367.
    const std::int64_t limit = a > i32_max / std::max<std::int64_t>(n, 1) - 1 ? (a / d) * n : (n * a) / d;
    return clamp_i32(limit - loans);
}

// The hook receives the computed limit with the assets and loans behind it, and its answer
// replaces the limit after clamping to 32 bits.
std::int32_t loan_limit(const GameState& state, const RuleOptions& options) {
    const std::int32_t limit = base_loan_limit(state, options);
    return clamp_i32(
        hooks::filter(options, HookId::economy_bank_limit, limit, {month_aktiva(state), loans_total(state)}, state));
}

// Interest for the whole term, worked out once. The waiver for rich players and the cap apply only
// under currencies with the interest rule; `take_loan` calls this before paying out, so the waiver
// looks at the cash without the new loan.
std::int32_t interest_amount(const GameState& state, std::int32_t amount, std::int32_t rate, std::uint32_t term,
                             const RuleParams& params) {
    // Only full hundreds bear interest: 1,999 at rate 5 for 2 years costs 19 * 5 * 2 = 190.
    const std::int64_t interest = std::int64_t{amount / 100} * rate * std::int64_t{term};
    if (!currency_info(params.economy_currency).interest_rule) return clamp_i32(interest);
    if (state.cash > params.economy_bank_rich_cash) return 0;
    return clamp_i32(std::min<std::int64_t>(params.economy_bank_max_interest, interest));
}

// `bank_closed` is tested before the always-open tweak, so the tweak lifts only the free-day and
// office-hour refusals.
Opening open(GameState& state, const RuleOptions& options) {
    VLM_LOG_SCOPE("bank::open", "weekday={} hour={} day_type={} office_hours={}", state.weekday, state.hour,
                  state.day_type, state.office_hours);
    Opening opening;
    if (state.bank_closed) {
        opening.refusal = Refusal::closed;
    } else if (!options.tweak_bank_always_open) {
        if (state.day_type != 0) {
            opening.refusal = Refusal::free_day;
            opening.text = state.day_type;
        } else if (state.office_hours == 1) {
            opening.refusal = Refusal::after_hours;
            opening.text = msg::bank_after_hours;
        } else if (state.office_hours != 0) {
            opening.refusal = Refusal::before_hours;
            opening.text = msg::bank_before_hours;
        }
    }

    // The hook has the last word. A non-zero answer opens the bank whatever the refusal was, zero
    // closes an open one, and zero for a bank already refusing keeps the original reason and text.
    const std::int64_t open_answer =
        hooks::filter(options, HookId::economy_bank_open, opening.refusal == Refusal::none ? 1 : 0,
                      {state.day_type, state.office_hours, static_cast<std::int64_t>(opening.refusal)}, state);
    if (open_answer != 0) {
        opening.refusal = Refusal::none;
        opening.text = 0;
    } else if (opening.refusal == Refusal::none) {
        opening.refusal = Refusal::closed;
    }

    if (opening.refusal == Refusal::none) {
        const std::int32_t rate = bank_rate_of(state, options.params);
        opening.rate = clamp_i32(hooks::filter(options, HookId::economy_bank_rate, rate,
                                               {state.economy_index, state.surcharge ? 1 : 0}, state));
        // `take_loan` charges this stored rate. A refused opening leaves the previous one in
        // place.
        state.interest_rate = opening.rate;
    }
    VLM_LOG("sim", debug, "bank::open refusal={} text={} rate={} (index {} surcharge {})",
            fmt::underlying(opening.refusal), opening.text, opening.rate, state.economy_index, state.surcharge ? 1 : 0);
    return opening;
}

// The state changes only when the loan is granted; a refusal leaves slots and cash as they were.
LoanOutcome take_loan(GameState& state, std::int32_t amount, std::uint32_t term, const RuleOptions& options) {
    VLM_LOG_SCOPE("bank::take_loan", "amount={} term={} rate={} cash={}", amount, term, state.interest_rate,
                  state.cash);
    const RuleParams& params = options.params;
    LoanOutcome outcome;
    const int slot = first_free_slot(state);
    std::int32_t limit = 0;

    // The order decides which refusal is reported when several apply. Some currencies test the
    // amount and the slot ahead of the wealth test, the others after it. The limit is computed
    // only once the earlier tests pass, and an amount equal to it is accepted.
    if (currency_info(params.economy_currency).loan_checks_first && amount == 0)
        outcome.result = LoanResult::amount_zero;
    else if (currency_info(params.economy_currency).loan_checks_first && slot < 0)
        outcome.result = LoanResult::no_free_slot;
    else if (state.cash > params.economy_bank_rich_cash)
        outcome.result = LoanResult::too_rich;
    else if (amount == 0)
        outcome.result = LoanResult::amount_zero;
    else if (limit = loan_limit(state, options); slot < 0)
        outcome.result = LoanResult::no_free_slot;
    else if (amount > limit)
        outcome.result = LoanResult::over_limit;

    if (outcome.result == LoanResult::granted) {
        // Strictly more than the set fraction of the limit: with 1/2 and a limit of 1,000, a loan
        // of 501 is big news and 500 is not.
        outcome.big_news = std::int64_t{amount} > std::int64_t{params.economy_bank_big_loan_numerator} * limit /
                                                      std::max(params.economy_bank_big_loan_denominator, 1);
        outcome.interest = interest_amount(state, amount, state.interest_rate, term, params);
        // The term counts whole years, so the loan falls due on the same day and month.
        const std::uint32_t due_year = std::min(std::uint32_t{state.year} + term, last_due_year);
        Loan& loan = state.loans[static_cast<std::size_t>(slot)];
        loan.amount = amount;
        loan.due = pack_date(due_year, state.month, state.day);
        loan.rate = static_cast<std::int16_t>(state.interest_rate);
        // Interest is withheld at payout: 10,000 with 500 interest adds 9,500 to the cash, while
        // the full 10,000 is collected on the due date.
        state.cash = state.saturated_cash(std::int64_t{amount} - outcome.interest);
        state.interest_paid = state.money_plus(state.interest_paid, outcome.interest);
        state.loans_total = loans_total(state);
        outcome.slot = slot;
    }
    VLM_LOG("sim", debug, "bank::take_loan result={} slot={} interest={} big_news={} limit={} cash={} loans={}",
            fmt::underlying(outcome.result), outcome.slot, outcome.interest, outcome.big_news,
            loan_limit(state, options), state.cash, state.loans_total);
    return outcome;
}

// The date 14 days before a due date, which packs the year above bit 16, the month in bits 8 to 15
// and the day in the low byte.
std::uint32_t reminder_date(std::uint32_t due) {
    const std::uint32_t year = due >> 16;
    const std::uint32_t month = (due >> 8) & 0xFF;
    const std::uint32_t day = due & 0xFF;
    if (day > 14) return pack_date(year, month, day - 14);
    const std::uint32_t prev_year = month > 1 ? year : (year == 0 ? 0 : year - 1);
    const std::uint32_t prev_month = month > 1 ? month - 1 : 12;
    const auto length =
        static_cast<std::uint32_t>(days_in_month(static_cast<int>(prev_year), static_cast<int>(prev_month)));
    // Borrows the previous month's length: due 10 March 2021 gives 10 + 28 - 14, so 24 February,
    // and 5 January gives 22 December of the year before.
    return pack_date(prev_year, prev_month, day + length - 14);
}

// A loan taken on 29 February 2020 for one year is due on 29 February 2021, a date the calendar
// never reaches; with the option on it falls due on the 28th.
std::uint32_t leap_day_due(std::uint32_t due, const RuleOptions& options) {
    const std::uint32_t year = due >> 16;
    if (options.fix_economy_leap_day_loans && ((due >> 8) & 0xFF) == 2 && (due & 0xFF) == 29 &&
        days_in_month(static_cast<int>(year), 2) < 29)
        return pack_date(year, 2, 28);
    return due;
}

// Both dates are tested for equality, so a day on which this does not run is not caught up later.
// Loans due together are collected in slot order, each from the cash the one before left.
void process_loans_11h(GameState& state, std::vector<Event>& events, const RuleOptions& options) {
    VLM_LOG_SCOPE("bank::process_loans_11h", "date={}-{}-{} cash={} loans={}", state.year, state.month, state.day,
                  state.cash, state.loans_total);
    const std::uint32_t today = pack_date(state.year, state.month, state.day);
    for (std::size_t i = 0; i < state.loans.size(); ++i) {
        Loan& loan = state.loans[i];
        if (loan.amount == 0) continue;
        const auto slot = static_cast<std::int32_t>(i);
        const std::uint32_t due = leap_day_due(loan.due, options);
        if (today == reminder_date(due)) {
            VLM_LOG("sim", debug, "loan {} due {:#x}: 14-day reminder (amount {})", slot, loan.due, loan.amount);
            // Carries the stored due date, not the one moved by `leap_day_due`. The slot comes
            // first here, while the repaid event below puts the amount first.
            events.push_back(Event{EventKind::loan_reminder, slot, static_cast<std::int32_t>(loan.due)});
            hooks::notify(options, HookId::economy_loan_reminder, {slot, loan.due});
        }
        if (today == due) {
            // Compared before the withdrawal. Too little cash does not stop the repayment.
            if (loan.amount > state.cash && !options.fix_economy_no_milestone_marker) state.milestone_level = 17;
            const std::int64_t before = state.cash;
            // Widened before negating: an amount of INT32_MIN has no 32-bit negation.
            state.cash = state.cash_plus(-std::int64_t{loan.amount}, options.fix_economy_saturating_cash);
            VLM_LOG("sim", debug, "loan {} repaid: amount {} cash {} -> {}", slot, loan.amount, before, state.cash);
            state.loans_total = static_cast<std::int32_t>(static_cast<std::uint32_t>(state.loans_total) -
                                                          static_cast<std::uint32_t>(loan.amount));
            events.push_back(Event{EventKind::loan_repaid, loan.amount, slot});
            hooks::notify(options, HookId::economy_loan_repaid, {slot, loan.amount});
            // Cleared last, because the event and the hook still need the amount. The other loans
            // keep their slots.
            loan = Loan{};
        }
    }
}

// Closes the gaps and keeps the order: amounts 0, 500, 0, 300 become 500, 300, 0, 0. Slot numbers
// noted earlier may then name another loan.
std::int32_t compact_loans(GameState& state) {
    std::size_t next = 0;
    for (std::size_t i = 0; i < state.loans.size(); ++i) {
        if (state.loans[i].amount == 0) continue;
        // Without this test a loan already in place would be copied onto itself and then erased.
        if (i != next) {
            state.loans[next] = state.loans[i];
            state.loans[i] = Loan{};
        }
        ++next;
    }
    state.loans_total = loans_total(state);
    return state.loans_total;
}

} // namespace vlm::sim::bank
