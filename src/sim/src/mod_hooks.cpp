/*
 * Holds the catalogue of hooks and routes simulation events and filter calls to the mods through
 * ModHooks. Events are queued by post_event and wait until the queue is taken, while filters run
 * at once and their result goes back to the caller. The notify and filter entry points first test
 * for attached hooks and a subscription, so an unused hook costs little. A filter result that
 * breaks its catalogue range is replaced by the value the simulation passed in.
 */
#include <vlm/sim/mod_hooks.hpp>

#include <limits>
#include <stdexcept>

#include <vlm/core/log.hpp>

namespace vlm::sim {

namespace {

// The widest range a filter over 32-bit amounts may return, held in 64 bits so that a result
// beyond it can still be compared and refused.
constexpr std::int64_t i32_min = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t i32_max = std::numeric_limits<std::int32_t>::max();

using H = HookId;
using Args = std::array<std::string_view, 4>;

// Events return nothing, so their range is filled with 0..0; the range matters to run_filter
// alone.
constexpr HookInfo event(HookId id, std::string_view name, Args args) {
    return {id, name, HookKind::event, args, 0, 0};
}

// A filter whose result must lie in min..max.
constexpr HookInfo filter(HookId id, std::string_view name, Args args, std::int64_t min, std::int64_t max) {
    return {id, name, HookKind::filter, args, min, max};
}

// clang-format off
//  kind    id                                    name                          arguments                                     (filter: result range)
constexpr HookInfo catalogue[] = {
    event(  H::time_hour,                         "time.hour",                  {"year", "month", "day", "hour"}),
    event(  H::time_day,                          "time.day",                   {"year", "month", "day", "weekday"}),
    event(  H::time_week,                         "time.week",                  {"year", "month", "day"}),
    event(  H::time_month,                        "time.month",                 {"year", "month"}),
    event(  H::time_fiscal_year,                  "time.fiscal_year",           {"year"}),
    event(  H::time_season,                       "time.season",                {"season"}),
    filter( H::economy_tax_due,                   "economy.tax.due",            {"liabilities", "loans"},                     i32_min, i32_max),
    filter( H::economy_tax_pay,                   "economy.tax.pay",            {"due", "cash"},                              i32_min, i32_max),
    event(  H::economy_tax_paid,                  "economy.tax_paid",           {"amount"}),
    filter( H::economy_bank_open,                 "economy.bank.open",          {"day_type", "office_hours", "refusal"},      0, 1),
    filter( H::economy_bank_rate,                 "economy.bank.rate",          {"economy_index", "surcharge"},               0, 99),
    filter( H::economy_bank_limit,                "economy.bank.limit",         {"aktiva", "loans"},                          i32_min, i32_max),
    event(  H::economy_loan_taken,                "economy.loan_taken",         {"slot", "amount", "interest"}),
    event(  H::economy_loan_repaid,               "economy.loan_repaid",        {"slot", "amount"}),
    event(  H::economy_loan_reminder,             "economy.loan_reminder",      {"slot", "due"}),
    filter( H::economy_deposit_interest,          "economy.deposit_interest",   {"min_cash"},                                 i32_min, i32_max),
    filter( H::economy_dividend_rate,             "economy.dividend_rate",      {"company", "price", "last_price"},           0, 100),
    event(  H::economy_interest_paid,             "economy.interest_paid",      {"amount"}),
    event(  H::economy_dividends_paid,            "economy.dividends_paid",     {"amount"}),
    event(  H::economy_annual_report,             "economy.annual_report",      {"profit", "text"}),
    event(  H::economy_milestone,                 "economy.milestone",          {"billions"}),
    filter( H::economy_monthly_result,            "economy.monthly_result",     {"subsidiary", "turnover"},                   i32_min, i32_max),
    filter( H::game_end_check,                    "game.end_check",             {"cash", "year_overflow"},                    0, 2),
    event(  H::game_won,                          "game.won",                   {"cash"}),
    event(  H::game_lost,                         "game.lost",                  {"cash", "reason"}),
    filter( H::vehicle_revenue,                   "vehicle.revenue",            {"slot", "station", "load"},                  0, 999'999'999),
    filter( H::vehicle_running_cost,              "vehicle.running_cost",       {"slot", "cars"},                             0, 999'999'999),
    event(  H::vehicle_arrived,                   "vehicle.arrived",            {"slot", "station", "unloaded", "revenue"}),
    event(  H::vehicle_departed,                  "vehicle.departed",           {"slot", "station", "load"}),
    event(  H::vehicle_blocked,                   "vehicle.blocked",            {"slot"}),
    event(  H::vehicle_bought,                    "vehicle.bought",             {"slot", "model", "price"}),
    event(  H::vehicle_sold,                      "vehicle.sold",               {"slot", "price"}),
    event(  H::construction_built,                "construction.built",         {"command", "x", "y", "cost"}),
    event(  H::construction_removed,              "construction.removed",       {"command", "x", "y", "cost"}),
    event(  H::city_grew,                         "city.grew",                  {"x", "y", "level", "building"}),
    filter( H::market_prices,                     "market.prices",              {"company", "old_price"},                     0, 65535),
    event(  H::market_weekly,                     "market.weekly",              {}),
    event(  H::market_broker_event,               "market.broker_event",        {"text"}),
    filter( H::news_fire,                         "news.fire",                  {"news"},                                     0, 149),
    event(  H::news_fired,                        "news.fired",                 {"news"}),
    event(  H::mod_event,                         "mod.event",                  {}),
    filter( H::construction_price,                "construction.price",         {"tool", "cells", "level", "remove"},         0, 999'999'999),
};
// clang-format on

constexpr bool in_enum_order(std::span<const HookInfo> rows) {
    // Runs at compile time and also compares the row count, because a missing last row would leave
    // the order of the others correct.
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (static_cast<std::size_t>(rows[i].id) != i) return false;
    return rows.size() == hook_count;
}
// hook_info and hook_name index the table by enum value. A row out of place would give a hook
// another one's name and range.
static_assert(in_enum_order(catalogue), "one catalogue row per HookId, in enum order");

} // namespace

std::span<const HookInfo> hook_catalogue() {
    return catalogue;
}

// The modulo keeps the index inside the table for any id: a value equal to hook_count yields row
// 0. Use hook_name where an unknown id should be recognisable.
const HookInfo& hook_info(HookId id) {
    return catalogue[static_cast<std::size_t>(id) % hook_count];
}

std::string_view hook_name(HookId id) {
    const auto index = static_cast<std::size_t>(id);
    return index < hook_count ? catalogue[index].name : std::string_view("?");
}

// Names must match exactly, including case. The pointer refers to the static table and stays
// valid; null means that no hook has this name.
const HookInfo* hook_id_from_name(std::string_view name) {
    for (const HookInfo& row : catalogue)
        if (row.name == name) return &row;
    return nullptr;
}

EffectSink::~EffectSink() = default;
ModHooks::~ModHooks() = default;

// Subscriptions are bits of one 64-bit mask, with the id as bit number: id 3 sets or clears the
// value 8. The modulo keeps the shift defined, but a 65th hook would share the bit of the first.
void ModHooks::set_subscribed(HookId id, bool on) {
    const std::uint64_t bit = std::uint64_t{1} << (static_cast<unsigned>(id) % 64);
    mask_ = on ? mask_ | bit : mask_ & ~bit;
}

bool ModHooks::subscribed(HookId id) const {
    return (mask_ >> (static_cast<unsigned>(id) % 64)) & 1;
}

void ModHooks::push(HookEvent event) {
    // Events raised during a suspension are discarded, not held back, and do not appear once it
    // ends.
    if (suspended > 0) return;
    queue_.push_back(std::move(event));
}

// Releases one level on each set held. suspended is a counter, so hooks held by several
// suspensions stay quiet until the last one is gone.
HookSuspension::~HookSuspension() {
    for (ModHooks* hooks : held_)
        if (hooks) --hooks->suspended;
}

void HookSuspension::hold(ModHooks* hooks) {
    // Null and repeated hooks are ignored, even when both places are taken. Counting the same set
    // twice would raise the counter twice for a single decrement in the destructor.
    if (!hooks || held_[0] == hooks || held_[1] == hooks) return;
    // A dry run copies at most the rules' hooks and the network's.
    if (held_[1]) throw std::logic_error("a hook suspension holds at most two sets of hooks");
    // Raised after the throw above, so a refused third set keeps its counter unchanged.
    ++hooks->suspended;
    // Places fill in order: the first set goes to index 0 and the next to index 1.
    held_[held_[0] ? 1 : 0] = hooks;
}

std::vector<HookEvent> ModHooks::take_queue() {
    std::vector<HookEvent> taken;
    // The swap leaves an empty queue behind, so events pushed while the taken ones are delivered
    // collect separately and flush can pick them up after each delivery.
    taken.swap(queue_);
    return taken;
}

namespace hooks {

// Queues the event without looking at subscriptions; notify and post_sim_event test them before
// calling. Values beyond the size of args are ignored, and missing ones leave the event's initial
// content.
void post_event(ModHooks& hooks, HookId id, std::initializer_list<std::int64_t> values) {
    HookEvent event;
    event.id = id;
    std::size_t i = 0;
    for (std::int64_t value : values) {
        if (i == event.args.size()) break;
        event.args[i++] = value;
    }
    hooks.push(std::move(event));
}

// Maps a simulation event to the hook that reports it. Kinds without a hook give nullopt, which
// post_sim_event treats as nothing to do.
std::optional<HookId> hook_for_event(EventKind kind) {
    switch (kind) {
    case EventKind::loan_reminder:
        return H::economy_loan_reminder;
    case EventKind::loan_repaid:
        return H::economy_loan_repaid;
    case EventKind::tax_paid:
        return H::economy_tax_paid;
    case EventKind::interest_paid:
        return H::economy_interest_paid;
    case EventKind::dividends_paid:
        return H::economy_dividends_paid;
    case EventKind::annual_report:
        return H::economy_annual_report;
    case EventKind::milestone:
        return H::economy_milestone;
    case EventKind::vehicle_blocked:
        return H::vehicle_blocked;
    case EventKind::news_fired:
        return H::news_fired;
    case EventKind::broker_message:
        return H::market_broker_event;
    default:
        return std::nullopt;
    }
}

void post_sim_event(ModHooks& hooks, const Event& event) {
    const auto id = hook_for_event(event.kind);
    if (!id || !hooks.subscribed(*id)) return;
    // The values have to follow the argument order of the catalogue. economy.loan_repaid names
    // slot before amount while the event carries the slot in b, so the two are swapped;
    // vehicle.blocked takes its slot from b as well.
    switch (*id) {
    case H::economy_loan_repaid:
        post_event(hooks, *id, {event.b, event.a});
        break;
    case H::vehicle_blocked:
        post_event(hooks, *id, {event.b});
        break;
    case H::news_fired:
        post_event(hooks, *id, {event.a});
        break;
    default:
        post_event(hooks, *id, {event.a, event.b});
        break;
    }
}

// Runs the handlers and decides whether their result may be used. For economy.dividend_rate with
// range 0..100, a value of 8 filtered to 120 comes back as 8. The incoming value itself is not
// checked against the range.
std::int64_t run_filter(ModHooks& hooks, HookId id, std::int64_t value, std::initializer_list<std::int64_t> context,
                        const GameState& state) {
    // The span refers to the caller's list without copying it, so it is valid just for the
    // duration of this call.
    const std::span<const std::int64_t> args(context.begin(), context.size());
    const HookInfo& row = hook_info(id);
    const std::int64_t result = hooks.run_filter(id, value, args, state);
    if (result < row.min || result > row.max) {
        VLM_LOG("mods", error, "filter {}: result {} outside [{}, {}] (vanilla {}); the vanilla value is used",
                row.name, result, row.min, row.max, value);
        return value;
    }
    // With pure_filters set, the filter runs a second time on the same input. One that counts its
    // calls and returns 5, then 6, is caught here and the incoming value is kept.
    if (hooks.pure_filters) {
        const std::int64_t second = hooks.run_filter(id, value, args, state);
        if (second != result) {
            VLM_LOG("mods", error,
                    "filter {} is not pure: two calls with value {} returned {} and {}; the vanilla value is used",
                    row.name, value, result, second);
            return value;
        }
    }
    if (result != value)
        VLM_LOG("mods", debug, "filter {}: {} -> {} ({}-{}-{} {}:{:03})", row.name, value, result, state.year,
                state.month, state.day, state.hour, state.sub_tick);
    return result;
}

// The usual way into a filter: without hooks or a subscriber the value comes back unchanged and
// run_filter is never entered.
std::int64_t filter(const RuleOptions& options, HookId id, std::int64_t value,
                    std::initializer_list<std::int64_t> context, const GameState& state) {
    if (options.mod_hooks == nullptr || !options.mod_hooks->subscribed(id)) return value;
    return run_filter(*options.mod_hooks, id, value, context, state);
}

// The event is queued, not delivered, so a handler sees the state as it is at the later flush and
// not at this call.
void notify(const RuleOptions& options, HookId id, std::initializer_list<std::int64_t> values) {
    if (options.mod_hooks != nullptr && options.mod_hooks->subscribed(id)) post_event(*options.mod_hooks, id, values);
}

} // namespace hooks
} // namespace vlm::sim
