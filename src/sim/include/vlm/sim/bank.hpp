#pragma once
#include <cstdint>
#include <vector>

#include <vlm/sim/game_state.hpp>
#include <vlm/sim/rule_options.hpp>

namespace vlm::sim::bank {

/// The answer of the bank's door: refusal 0 open, 1 free day, 2 before 9:00, 3 after 17:00,
/// 4 closed by news or a mod; `text` is the line of the banker's message.
struct Opening {
    std::uint8_t refusal = 0;
    std::int32_t text = 0;
    std::int32_t rate = 0;
    bool operator==(const Opening&) const = default;
};

/// result 0 granted, 1 amount 0, 2 too rich, 3 no free slot, 4 above the limit.
struct LoanOutcome {
    std::uint8_t result = 0;
    std::int32_t slot = -1;
    std::int32_t interest = 0;
    bool big_news = false;
    bool operator==(const LoanOutcome&) const = default;
};

inline constexpr std::uint8_t reminder_event = 0;
inline constexpr std::uint8_t repaid_event = 1;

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
