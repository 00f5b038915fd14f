#include <vlm/sim/mod_hooks.hpp>

#include <limits>

#include <vlm/core/log.hpp>

namespace vlm::sim {

namespace {

constexpr std::int64_t i32_min = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t i32_max = std::numeric_limits<std::int32_t>::max();

using K = HookKind;
using H = HookId;

constexpr HookInfo catalogue[hook_count] = {
    {H::time_hour, "time.hour", K::event, "main-loop.md Hourly", {"year", "month", "day", "hour"}},
    {H::time_day, "time.day", K::event, "main-loop.md Daily", {"year", "month", "day", "weekday"}},
    {H::time_week, "time.week", K::event, "main-loop.md Daily (weekday wrap)", {"year", "month", "day"}},
    {H::time_month, "time.month", K::event, "main-loop.md Daily", {"year", "month"}},
    {H::time_fiscal_year, "time.fiscal_year", K::event, "economy.md 7", {"year"}},
    {H::time_season, "time.season", K::event, "main-loop.md Daily", {"season"}},
    {H::economy_tax_due,
     "economy.tax.due",
     K::filter,
     "economy.md 7 step 4, 8",
     {"liabilities", "loans"},
     i32_min,
     i32_max},
    {H::economy_tax_pay, "economy.tax.pay", K::filter, "economy.md 8", {"due", "cash"}, i32_min, i32_max},
    {H::economy_tax_paid, "economy.tax_paid", K::event, "economy.md 8", {"amount"}},
    {H::economy_bank_open,
     "economy.bank.open",
     K::filter,
     "economy.md 9.1",
     {"day_type", "office_hours", "refusal"},
     0,
     1},
    {H::economy_bank_rate, "economy.bank.rate", K::filter, "economy.md 9.2", {"economy_index", "surcharge"}, 0, 99},
    {H::economy_bank_limit, "economy.bank.limit", K::filter, "economy.md 9.2", {"aktiva", "loans"}, i32_min, i32_max},
    {H::economy_loan_taken, "economy.loan_taken", K::event, "economy.md 9.3", {"slot", "amount", "interest"}},
    {H::economy_loan_repaid, "economy.loan_repaid", K::event, "economy.md 9.4", {"slot", "amount"}},
    {H::economy_loan_reminder, "economy.loan_reminder", K::event, "economy.md 9.4", {"slot", "due"}},
    {H::economy_deposit_interest,
     "economy.deposit_interest",
     K::filter,
     "economy.md 9.5",
     {"min_cash"},
     i32_min,
     i32_max},
    {H::economy_dividend_rate,
     "economy.dividend_rate",
     K::filter,
     "economy.md 9.6",
     {"company", "price", "last_price"},
     0,
     100},
    {H::economy_interest_paid, "economy.interest_paid", K::event, "economy.md 9.5", {"amount"}},
    {H::economy_dividends_paid, "economy.dividends_paid", K::event, "economy.md 9.6", {"amount"}},
    {H::economy_annual_report, "economy.annual_report", K::event, "economy.md 7", {"profit", "text"}},
    {H::economy_milestone, "economy.milestone", K::event, "economy.md 11", {"billions"}},
    {H::economy_monthly_result,
     "economy.monthly_result",
     K::filter,
     "economy.md 4, city-and-market.md 3.3",
     {"subsidiary", "turnover"},
     i32_min,
     i32_max},
    {H::game_end_check, "game.end_check", K::filter, "economy.md 11", {"cash", "year_overflow"}, 0, 2},
    {H::game_won, "game.won", K::event, "economy.md 11", {"cash"}},
    {H::game_lost, "game.lost", K::event, "economy.md 11", {"cash", "reason"}},
    {H::vehicle_revenue, "vehicle.revenue", K::filter, "transport.md 4.6", {"slot", "station", "load"}, 0, 999'999'999},
    {H::vehicle_running_cost,
     "vehicle.running_cost",
     K::filter,
     "transport.md 4.4 step 1",
     {"slot", "cars"},
     0,
     999'999'999},
    {H::vehicle_arrived, "vehicle.arrived", K::event, "transport.md 4.6", {"slot", "station", "unloaded", "revenue"}},
    {H::vehicle_departed, "vehicle.departed", K::event, "transport.md 4.6", {"slot", "station", "load"}},
    {H::vehicle_blocked, "vehicle.blocked", K::event, "transport.md 4.7 (news 3)", {"slot"}},
    {H::vehicle_bought, "vehicle.bought", K::event, "transport.md 6.1", {"slot", "model", "price"}},
    {H::vehicle_sold, "vehicle.sold", K::event, "transport.md 6.1", {"slot", "price"}},
    {H::construction_built, "construction.built", K::event, "transport.md 3.8", {"command", "x", "y", "cost"}},
    {H::construction_removed, "construction.removed", K::event, "transport.md 3.8, 6.2", {"command", "x", "y", "cost"}},
    {H::city_grew, "city.grew", K::event, "city-and-market.md 1.3", {"x", "y", "level", "building"}},
    {H::market_prices, "market.prices", K::filter, "city-and-market.md 4.3", {"company", "old_price"}, 0, 65535},
    {H::market_weekly, "market.weekly", K::event, "city-and-market.md 4.5", {}},
    {H::market_broker_event, "market.broker_event", K::event, "city-and-market.md 4.7", {"text"}},
    {H::news_fire, "news.fire", K::filter, "city-and-market.md 6.2", {"news"}, 0, 149},
    {H::news_fired, "news.fired", K::event, "city-and-market.md 6.2", {"news"}},
    {H::mod_event, "mod.event", K::event, "mod-api.md 4.2 (vlm.events.emit)", {}},
    {H::construction_price,
     "construction.price",
     K::filter,
     "transport.md 3.8.2-3.8.5",
     {"tool", "cells", "level", "remove"},
     0,
     999'999'999},
};

} // namespace

std::span<const HookInfo> hook_catalogue() {
    return catalogue;
}

const HookInfo& hook_info(HookId id) {
    return catalogue[static_cast<std::size_t>(id) % hook_count];
}

std::string_view hook_name(HookId id) {
    const auto index = static_cast<std::size_t>(id);
    return index < hook_count ? catalogue[index].name : std::string_view("?");
}

const HookInfo* hook_id_from_name(std::string_view name) {
    for (const HookInfo& row : catalogue)
        if (row.name == name) return &row;
    return nullptr;
}

EffectSink::~EffectSink() = default;
ModHooks::~ModHooks() = default;

void ModHooks::set_subscribed(HookId id, bool on) {
    const std::uint64_t bit = std::uint64_t{1} << (static_cast<unsigned>(id) % 64);
    mask_ = on ? mask_ | bit : mask_ & ~bit;
}

bool ModHooks::subscribed(HookId id) const {
    return (mask_ >> (static_cast<unsigned>(id) % 64)) & 1;
}

void ModHooks::push(HookEvent event) {
    if (suspended > 0) return;
    queue_.push_back(std::move(event));
}

std::vector<HookEvent> ModHooks::take_queue() {
    std::vector<HookEvent> taken;
    taken.swap(queue_);
    return taken;
}

namespace hooks {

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

std::int64_t run_filter(ModHooks& hooks, HookId id, std::int64_t value, std::initializer_list<std::int64_t> context,
                        const GameState& state) {
    const std::span<const std::int64_t> args(context.begin(), context.size());
    const HookInfo& row = hook_info(id);
    const std::int64_t result = hooks.run_filter(id, value, args, state);
    if (result < row.min || result > row.max) {
        VLM_LOG("mods", error, "filter {}: result {} outside [{}, {}] (vanilla {}); the vanilla value is used",
                row.name, result, row.min, row.max, value);
        return value;
    }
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

std::int64_t filter(const RuleOptions& options, HookId id, std::int64_t value,
                    std::initializer_list<std::int64_t> context, const GameState& state) {
    if (options.mod_hooks == nullptr || !options.mod_hooks->subscribed(id)) return value;
    return run_filter(*options.mod_hooks, id, value, context, state);
}

void notify(const RuleOptions& options, HookId id, std::initializer_list<std::int64_t> values) {
    if (options.mod_hooks != nullptr && options.mod_hooks->subscribed(id)) post_event(*options.mod_hooks, id, values);
}

} // namespace hooks
} // namespace vlm::sim
