/*
 * Runs a command against a target world and answers with a result. apply works on the target
 * itself and preview on a copy; both pass through execute, which refuses a target without state or
 * rules, and dispatch, which checks for the model the record needs before choosing its run by
 * type. The runs for opening the bank and for taking and clearing loans are here too and share one
 * check of whether the bank is open. rule_lock stands apart: it tells whether the present game
 * forbids changing a rule, and changes nothing itself.
 */
#include <vlm/sim/commands/execute.hpp>

#include "schedule_runs.hpp"
#include "vehicle_runs.hpp"

#include <cstdlib>
#include <iterator>
#include <string>

#include <fmt/format.h>

#include <vlm/core/log.hpp>
#include <vlm/sim/bank.hpp>
#include <vlm/sim/city/buildings.hpp>
#include <vlm/sim/city/city.hpp>
#include <vlm/sim/city/news.hpp>
#include <vlm/sim/commands/run_helpers.hpp>
#include <vlm/sim/commands/text_form.hpp>
#include <vlm/sim/commands/world_copy.hpp>
#include <vlm/sim/currency.hpp>
#include <vlm/sim/messages.hpp>
#include <vlm/sim/transport/construction.hpp>
#include <vlm/sim/transport/network.hpp>

#include "station_runs.hpp"
#include "track_runs.hpp"

namespace vlm::sim::cmd {

namespace {

// Indexed by the value of Code, so the order must follow the enumeration exactly.
constexpr std::string_view code_names[] = {
    "ok",
    "invalid_argument",
    "unavailable",
    "not_specified",
    "no_early_repayment",
    "bank_closed",
    "rich",
    "amount_zero",
    "no_loan_slot",
    "over_limit",
    "cannot_afford",
    "slot_occupied",
    "slot_empty",
    "on_map",
    "slope_or_switch",
    "wrong_piece",
    "cell_occupied",
    "layout_failed",
    "no_vehicle",
    "bus_in_train_tool",
    "train_in_bus_tool",
    "project_train",
    "stage_refused",
    "catalogue_full",
    "rebuild_failed",
    "start_refused",
    "position_refused",
    "record_failed",
    "market_closed",
    "over_volume",
    "no_cash",
    "over_held",
    "building_refused",
    "no_materials",
    "no_ground",
    "subsidiary_table_full",
    "category_refused",
    "none_owned",
    "sales_limit",
    "under_construction",
    "no_effect",
    "schedule_refused",
    "rules_classic",
    "unknown_option",
    "option_value",
    "rule_locked",
    "no_track",
    "replay_locked",
    "no_goods_room",
};
// Catches a missing or extra name as long as no_goods_room is the last code; two swapped names
// would still compile.
static_assert(std::size(code_names) == static_cast<std::size_t>(Code::no_goods_room) + 1);

constexpr std::string_view lock_reason_names[] = {
    "none",           "new_game_only", "random_source", "price_base", "catalogue_extended", "project_planned",
    "money_over_cap", "free_placed",   "over_limit",
};
// Relies in the same way on over_limit being the last reason.
static_assert(std::size(lock_reason_names) == static_cast<std::size_t>(LockReason::over_limit) + 1);

/// A command's description, formatted only when a log line or scope is really written.
struct Described {
    // Only a reference, so the wrapper must not outlive the command; build it inside the log call
    // itself.
    const Command& command;
};

} // namespace
} // namespace vlm::sim::cmd

// A specialisation has to stand in a namespace that encloses the template, hence the closing and
// reopening of vlm::sim::cmd around it.
template <>
struct fmt::formatter<vlm::sim::cmd::Described> : fmt::formatter<std::string_view> {
    auto format(const vlm::sim::cmd::Described& described, fmt::format_context& context) const {
        return fmt::formatter<std::string_view>::format(vlm::sim::cmd::describe(described.command), context);
    }
};

namespace vlm::sim::cmd {

namespace {

/// The model a record names as its `need`; the game state when it names none.
template <typename Record>
constexpr Need need_of() {
    // A record whose run uses the network or city must declare its need; without it the record
    // counts as needing the game state alone, and its run could meet a null pointer.
    if constexpr (requires { Record::need; })
        return Record::need;
    else
        return Need::game;
}

// The game state needs no test here because execute has already refused a target without one.
bool carries(const Target& target, Need need) {
    switch (need) {
    case Need::game:
        return true;
    case Need::network:
        return target.network != nullptr;
    case Need::city:
        return target.city != nullptr;
    case Need::controls:
        return target.controls != nullptr;
    case Need::writable_rules:
        return target.writable_rules != nullptr;
    }
    // Reached only by a value outside the enumeration, which counts as not carried.
    return false;
}

// Commands whose work is not here yet answer a real refusal, so callers, replays and mods meet the
// same code they would meet for a model that is missing.
template <typename Record>
Result run(const Record&, const Target&, bool) {
    // Overload resolution prefers an ordinary run for the exact record type, so a record lands in
    // this template only when no such overload is found.
    VLM_LOG("cmd", warn, "command {} is not built yet; refused as unavailable", Record::name);
    return Result(Code::unavailable);
}

/// The speaker of the bank's loan messages grows with the number of digits of the loans it speaks of.
std::uint32_t loan_speaker(std::int64_t sum) {
    // The sign is dropped so that only digits count: 9999 has four and keeps the plain banker,
    // 10000 has five, and 10000000 is the first sum with eight.
    const std::string digits = std::to_string(sum < 0 ? -sum : sum);
    if (digits.size() < 5) return msg::banker;
    if (digits.size() < 8) return msg::banker_5_digits;
    return msg::banker_8_digits;
}

/// The catalogue still fits the original's map files: no rows past theirs and no extension rows.
bool fits_original_catalogue(const transport::MapLayers& layers) {
    return layers.row_count() <= transport::MapLayers::original_rows && layers.extra_uses.empty();
}

// Decides only which message goes with a full loan table; the code is no_loan_slot either way.
bool floppy_edition(const RuleParams& params) {
    const Currency currency = currency_info(params.economy_currency).currency;
    return currency == Currency::pounds || currency == Currency::dm_floppy;
}

Result run(const BankOpen&, const Target& target, bool) {
    // The result carries the interest rate only once the bank has agreed to open.
    if (auto refusal = detail::bank_refusal(target)) return *refusal;
    Result result(Code::ok);
    result.detail = target.state->interest_rate;
    return result;
}

Result run(const LoanTake& command, const Target& target, bool free) {
    GameState& state = *target.state;
    const RuleOptions& rules = *target.rules;
    // Arguments are judged before the bank is asked, so a bad term gets the same answer whether or
    // not the bank is open. An amount of 0 passes here and is refused by take_loan with a message
    // of its own.
    if (command.term < 1 || command.term > rules.params.economy_bank_max_term || command.amount < 0 ||
        command.amount > 999'999'999)
        return Result(Code::invalid_argument);
    if (auto refusal = detail::bank_refusal(target)) return *refusal;

    // Taken before the loan is granted, from the old total plus the request: 8000 owed and 2000
    // asked make 10000, thus the five-digit speaker. The 64-bit sum cannot overflow where two
    // large 32-bit amounts would.
    const std::uint32_t speaker = loan_speaker(std::int64_t{state.loans_total} + command.amount);
    std::optional<detail::MoneyState> saved;
    // The snapshot must come before take_loan, as it is what undoes the money side of a free loan.
    if (free) saved.emplace(state);
    const bank::LoanOutcome outcome =
        bank::take_loan(state, command.amount, static_cast<std::uint32_t>(command.term), rules);
    switch (outcome.result) {
    case bank::LoanResult::granted:
        break;
    case bank::LoanResult::amount_zero:
        return Result(Code::amount_zero, speaker, msg::loan_amount_zero);
    case bank::LoanResult::too_rich:
        return Result(Code::rich, speaker, msg::loan_too_rich);
    case bank::LoanResult::no_free_slot:
        return floppy_edition(rules.params) ? Result(Code::no_loan_slot, speaker, msg::loan_too_rich)
                                            : Result(Code::no_loan_slot, msg::no_speaker, msg::bank_declines);
    case bank::LoanResult::over_limit:
        return Result(Code::over_limit, speaker, msg::loan_over_limit);
    }
    // A free loan stays in its slot with its rate and due date, but pays out nothing and books no
    // interest.
    if (saved) saved->restore(state);
    bank::compact_loans(state);

    Result result(Code::ok);
    // The result reports news even if the target has no city to receive the event. A free loan
    // makes none.
    if (outcome.big_news && !free) {
        if (target.city) city::news_event(*target.city, state, 50);
        result.news = true;
    }
    result.index = outcome.slot;
    result.amount = free ? 0 : outcome.interest;
    return result;
}

// Clearing an empty slot is an error, not a quiet success. The slot is checked before the free
// flag, so slot 5 is invalid for every caller, while slot 2 without the flag gets
// no_early_repayment.
Result run(const LoanRepay& command, const Target& target, bool free) {
    if (command.slot < 0 || command.slot > 4) return Result(Code::invalid_argument);
    // Loans are repaid by the bank at their due date; only the map editor may clear one.
    if (!free) return Result(Code::no_early_repayment);
    GameState& state = *target.state;
    Loan& loan = state.loans[static_cast<std::size_t>(command.slot)];
    if (loan.amount == 0) return Result(Code::invalid_argument);
    // Wipes the record without paying anything back from cash here; compact_loans must follow
    // because a gap may now lie between the loans.
    loan = Loan{};
    bank::compact_loans(state);
    Result result(Code::ok);
    result.index = command.slot;
    return result;
}

Result dispatch(const Command& command, const Target& target, bool free) {
    return std::visit(
        [&](const auto& record) {
            using Record = std::decay_t<decltype(record)>;
            // The need is fixed by the record type at compile time, the check happens at run time.
            // It spares the single runs from testing that pointer themselves.
            if (!carries(target, need_of<Record>())) return Result(Code::unavailable);
            return run(record, target, free);
        },
        command);
}

Result execute(const Command& command, const Target& target, bool free, bool log) {
    // This must come first, since the runs and the log line below dereference both pointers
    // without a test.
    if (target.state == nullptr || target.rules == nullptr) {
        VLM_LOG("cmd", error, "command {} without a game state or rules; refused", name_of(command));
        return Result(Code::unavailable);
    }
    if (!log) return dispatch(command, target, free);

    // A reference, so the scope line shows the cash before the command and the closing line the
    // cash after it.
    const GameState& state = *target.state;
    VLM_LOG_SCOPE("cmd::apply", "{} free={} date={}-{}-{} {}:{:03} cash={}", Described{command}, free, state.year,
                  state.month, state.day, state.hour, state.sub_tick, state.cash);
    const Result result = dispatch(command, target, free);
    VLM_LOG("cmd", debug, "{} free={} -> {} message ({:#x}, {:#x}) code {} amount {} index {} news {}; cash {}",
            Described{command}, free, code_name(result.code), result.speaker, result.dialog, result.detail,
            result.amount, result.index, result.news, state.cash);
    return result;
}

} // namespace

namespace detail {

// An empty answer means the bank is open. Both refusals share the code bank_closed and differ in
// message: a closed bank answers without a speaker, otherwise the banker speaks the text that
// bank::open chose.
std::optional<Result> bank_refusal(const Target& target) {
    const bank::Opening opening = bank::open(*target.state, *target.rules);
    if (opening.refusal == bank::Refusal::none) return std::nullopt;
    if (opening.refusal == bank::Refusal::closed) return Result(Code::bank_closed, msg::no_speaker, msg::bank_declines);
    return Result(Code::bank_closed, msg::banker, static_cast<std::uint32_t>(opening.text));
}

} // namespace detail

// A value beyond the table gives "unknown"; a negative one becomes huge in the cast and ends there
// too.
std::string_view code_name(Code code) {
    const auto value = static_cast<std::size_t>(code);
    return value < std::size(code_names) ? code_names[value] : "unknown";
}

std::string_view lock_reason_name(LockReason reason) {
    const auto value = static_cast<std::size_t>(reason);
    return value < std::size(lock_reason_names) ? lock_reason_names[value] : "unknown";
}

// Changes the target's own world and writes to the log, unlike preview.
Result apply(const Command& command, const Target& target, bool free) {
    return execute(command, target, free, true);
}

Result preview(const Command& command, const Target& target, bool free) {
    return preview(command, target, free, {});
}

// The command runs for real on a copy, so the result is what apply would meet in the same state.
// The callback sees the copy after the run, even when the command was refused, and must keep no
// pointer into it, because the copy ends with this function.
Result preview(const Command& command, const Target& target, bool free, const std::function<void(Target&)>& callback) {
    if (target.state == nullptr || target.rules == nullptr) return Result(Code::unavailable);
    WorldCopy copy(target);
    const Result result = execute(command, copy.target, free, false);
    if (callback) callback(copy.target);
    return result;
}

// LockReason::none also comes back for an unknown option or a target without rules or state, so it
// does not prove that the command is valid.
LockReason rule_lock(const SetRule& command, const Target& target) {
    const OptionInfo* option = find_option_by_hash(static_cast<std::uint32_t>(command.option));
    if (option == nullptr || target.rules == nullptr || target.state == nullptr) return LockReason::none;
    const RuleOptions& current = *target.rules;
    const GameState& state = *target.state;

    // The change is made on a copy of the rules, and the tests below ask whether the present game
    // still fits it. A value out of range, such as 2 for a switch, leaves the copy equal to the
    // current rules.
    RuleOptions candidate = current;
    if (option->is_switch()) {
        if (command.value == 0 || command.value == 1) candidate.*option->switch_ref = command.value != 0;
    } else if (command.value >= option->min && command.value <= option->max) {
        candidate.*option->number_ref = command.value;
    }

    const LockReason kind = option_lock_kind(option->key);
    // The first three kinds are locked whatever the value. Those below, except project_planned,
    // lock only when the changed rules no longer allow something the game already has, so
    // switching an option on passes them.
    switch (kind) {
    case LockReason::new_game_only:
    case LockReason::random_source:
    case LockReason::price_base:
        return kind;
    case LockReason::catalogue_extended:
        if (!candidate.tweak_unlimited_catalogue && target.network && !fits_original_catalogue(target.network->layers))
            return kind;
        break;
    case LockReason::free_placed:
        // The map keeps its piece layer only while a building placed off the grid stands.
        if (!candidate.tweak_free_building_placement && target.network && !target.network->layers.pieces.empty())
            return kind;
        break;
    case LockReason::over_limit:
        // Three separate limits share this reason; those whose model the target lacks are skipped.
        if (target.city) {
            if (!candidate.tweak_more_ports && city::ports_beyond_five(*target.city, state)) return kind;
            if (!candidate.tweak_more_airports && city::several_airports(*target.city)) return kind;
        }
        if (!candidate.tweak_more_buses && target.network && target.network->has_extra_buses()) return kind;
        break;
    case LockReason::project_planned:
        // Does not look at the new value: one project with state 0 and a level of 0 or more is
        // enough to lock the option.
        for (const SuperProject& project : state.super_projects)
            if (project.state == 0 && project.level >= 0) return LockReason::project_planned;
        break;
    default:
        break;
    }

    // The money tests apply to each option that gets this far, whatever its kind. With 50 million
    // in cash, lowering the limit from 100 to 40 million is locked; cash exactly at the new limit
    // passes.
    if (candidate.cash_limit() < current.cash_limit() && state.cash > candidate.cash_limit())
        return LockReason::money_over_cap;
    // Going back to 32-bit money is possible only while the state's money still fits that width.
    if (current.tweak_cash_64bit && !candidate.tweak_cash_64bit && !money_fits_int32(state))
        return LockReason::money_over_cap;
    return LockReason::none;
}

} // namespace vlm::sim::cmd
