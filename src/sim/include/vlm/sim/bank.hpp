#pragma once
#include <cstdint>
#include <vector>

#include <vlm/sim/game_state.hpp>
#include <vlm/sim/rule_options.hpp>

namespace vlm::sim::bank {

/// Why the bank's door stays shut, or `none` when it opens.
enum class Refusal : std::uint8_t {
    none = 0,
    free_day = 1,     ///< a Sunday, a Saturday or a holiday
    before_hours = 2, ///< before 9:00
    after_hours = 3,  ///< after 17:00
    closed = 4,       ///< closed by news or by a mod
};

/// The answer of the bank's door; `text` is the line of the banker's message.
struct Opening {
    Refusal refusal = Refusal::none;
    std::int32_t text = 0;
    std::int32_t rate = 0;
    bool operator==(const Opening&) const = default;
};

/// What the bank answers a loan request.
enum class LoanResult : std::uint8_t {
    granted = 0,
    amount_zero = 1,
    too_rich = 2, ///< the cash is above the rich threshold
    no_free_slot = 3,
    over_limit = 4,
};

struct LoanOutcome {
    LoanResult result = LoanResult::granted;
    std::int32_t slot = -1;
    std::int32_t interest = 0;
    bool big_news = false;
    bool operator==(const LoanOutcome&) const = default;
};

Opening open(GameState& state, const RuleOptions& options);
/// The term is not checked here: the loan command refuses terms outside 1..economy.bank.max_term.
LoanOutcome take_loan(GameState& state, std::int32_t amount, std::uint32_t term, const RuleOptions& options);
/// The reminders and repayments of the day, at 11:00.
void process_loans_11h(GameState& state, std::vector<Event>& events, const RuleOptions& options);

std::int32_t loans_total(const GameState& state);
std::int32_t bank_rate_of(const GameState& state, const RuleParams& params);
std::int32_t loan_limit(const GameState& state, const RuleOptions& options);
std::int32_t base_loan_limit(const GameState& state, const RuleOptions& options);
std::int32_t interest_amount(const GameState& state, std::int32_t amount, std::int32_t rate, std::uint32_t term,
                             const RuleParams& params);
/// Moves the used slots to the front in their order; stores and returns the total.
std::int32_t compact_loans(GameState& state);
std::uint32_t reminder_date(std::uint32_t due);
std::uint32_t leap_day_due(std::uint32_t due, const RuleOptions& options);

/// The packed date of a loan: year << 16 | month << 8 | day.
inline std::uint32_t pack_date(unsigned year, unsigned month, unsigned day) {
    return (year << 16) | ((month & 0xFF) << 8) | (day & 0xFF);
}

} // namespace vlm::sim::bank
