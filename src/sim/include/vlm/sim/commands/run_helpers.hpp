#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include <vlm/sim/commands/execute.hpp>
#include <vlm/sim/commands/text_form.hpp>
#include <vlm/sim/game_state.hpp>

namespace vlm::sim::transport {
struct ActionResult;
struct DragRequest;
} // namespace vlm::sim::transport
namespace vlm::sim::city {
struct BuildingResult;
}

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

/// Turns a vehicle or station action's answer into a result: `ok` with its amount and slot, or the
/// refusal's code and message with amount 0 and the slot kept. `bus` picks the bus wording where the
/// two vehicle kinds have their own.
Result from_action(const transport::ActionResult& action, bool bus);

/// Stores a name of 1..17 characters, each from space to lower-case z, into an 18-byte field padded
/// with zero bytes; any other name writes nothing and answers false.
bool store_name(std::span<std::uint8_t, 18> field, const PackedName& name);

/// Asks the bank to open; the refusal to answer when it stays closed, none when it opens.
std::optional<Result> bank_refusal(const Target& target);

/// The track drag a command asks for, as the transport model takes it.
transport::DragRequest drag_request(const TrackDrag& command);

/// Turns a building tool's answer into a result and, unless free, fires the news the building
/// raised. A refusal for money, material or a full catalogue reports the unpaid price as the amount.
Result from_building(const city::BuildingResult& building, city::City& city, GameState& state, bool free);

/// Moves the city's random counter by one action, so every building, land, goods and demolition
/// command changes the city's later draws; nothing without a city or a random source.
void count_action(const Target& target);

/// Fires a Super Project news through the city's news; true when a news really fired. Without a
/// city nothing fires and a warning is logged.
bool hgv_news(const Target& target, unsigned news);

} // namespace vlm::sim::cmd::detail
