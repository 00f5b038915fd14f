#pragma once
#include <array>
#include <cstdint>
#include <optional>

#include <vlm/sim/commands/execute.hpp>
#include <vlm/sim/game_state.hpp>

/// Pieces that several command runs share; callers outside the executor use `apply` and `preview`.
namespace vlm::sim::cmd::detail {

/// The cash high enough that no price check of a free action fails.
inline constexpr std::int64_t free_cash = 2'000'000'000;

/// Everything money-related that a free action must leave as it found it: the cash, both books
/// and the five totals kept beside them.
class MoneyState {
public:
    explicit MoneyState(const GameState& state)
        : cash_(state.cash), income_(state.income),
          expenses_(state.expenses), totals_{state.subsidiary_sales, state.interest_income, state.park_investment,
                                             state.purchase_expenses, state.interest_paid} {}

    void restore(GameState& state) const {
        state.cash = cash_;
        state.income = income_;
        state.expenses = expenses_;
        state.subsidiary_sales = totals_[0];
        state.interest_income = totals_[1];
        state.park_investment = totals_[2];
        state.purchase_expenses = totals_[3];
        state.interest_paid = totals_[4];
    }

private:
    std::int64_t cash_;
    std::array<std::array<std::int32_t, 36>, 3> income_;
    std::array<std::array<std::int32_t, 36>, 3> expenses_;
    std::array<std::int32_t, 5> totals_;
};

/// Runs the action; when free, with the cash raised to `free_cash` and the money state restored
/// afterwards on every way out, so what the action bought or sold stays but no money moved.
template <typename Action>
auto free_of_charge(GameState& state, bool free, Action&& action) -> decltype(action()) {
    if (!free) return action();
    struct Restore {
        GameState& state;
        MoneyState saved;
        ~Restore() { saved.restore(state); }
    } restore{state, MoneyState(state)};
    state.cash = free_cash;
    return action();
}

/// Asks the bank to open; the refusal to answer when it stays closed, none when it opens.
std::optional<Result> bank_refusal(const Target& target);

} // namespace vlm::sim::cmd::detail
