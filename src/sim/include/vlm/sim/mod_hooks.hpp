#pragma once
#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <vlm/sim/game_state.hpp>
#include <vlm/sim/rule_options.hpp>

namespace vlm::sim {

namespace transport {
class Network;
}
namespace city {
class City;
}

/// The hooks a mod can attach to, in catalogue order; the names are the stable identifiers.
enum class HookId : std::uint8_t {
    time_hour = 0,
    time_day,
    time_week,
    time_month,
    time_fiscal_year,
    time_season,
    economy_tax_due,
    economy_tax_pay,
    economy_tax_paid,
    economy_bank_open,
    economy_bank_rate,
    economy_bank_limit,
    economy_loan_taken,
    economy_loan_repaid,
    economy_loan_reminder,
    economy_deposit_interest,
    economy_dividend_rate,
    economy_interest_paid,
    economy_dividends_paid,
    economy_annual_report,
    economy_milestone,
    economy_monthly_result,
    game_end_check,
    game_won,
    game_lost,
    vehicle_revenue,
    vehicle_running_cost,
    vehicle_arrived,
    vehicle_departed,
    vehicle_blocked,
    vehicle_bought,
    vehicle_sold,
    construction_built,
    construction_removed,
    city_grew,
    market_prices,
    market_weekly,
    market_broker_event,
    news_fire,
    news_fired,
    mod_event,
    construction_price,
    last = construction_price,
};

inline constexpr std::size_t hook_count = static_cast<std::size_t>(HookId::last) + 1;

/// A filter passes a value through the mods; an event notifies them and takes their effects.
enum class HookKind : std::uint8_t { filter = 0, event = 1 };

struct HookInfo {
    HookId id;
    std::string_view name;
    HookKind kind;
    std::array<std::string_view, 4> args;
    std::int64_t min = 0; ///< a filter's accepted result range; 0..0 for an event
    std::int64_t max = 0;
};

std::span<const HookInfo> hook_catalogue();
const HookInfo& hook_info(HookId id);
/// "?" for an id outside the catalogue.
std::string_view hook_name(HookId id);
/// Exact, case-sensitive match; null for a name outside the catalogue.
const HookInfo* hook_id_from_name(std::string_view name);

/// One queued event. Events that a handler emits carry the depth of the handler's event plus one.
struct HookEvent {
    HookId id = HookId::time_hour;
    std::array<std::int64_t, 4> args{};
    std::string name; ///< a mod event's name, "<mod id>.<name>"; empty otherwise
    std::uint32_t depth = 0;
    bool operator==(const HookEvent&) const = default;
};

enum class EffectKind : std::uint8_t {
    book = 0,
    set_economy_index = 1,
    set_bank_closed = 2,
    emit = 3,
    message = 4,
    news_fire = 5,
    growth_budget = 6,
};

/// One change that an event handler asks for.
struct Effect {
    EffectKind kind = EffectKind::book;
    std::int64_t a = 0, b = 0, c = 0, d = 0;
    std::string text;
};

/// A message that a mod asks the game to show the player.
struct ModMessage {
    std::string mod;
    std::string key;
    std::array<std::int64_t, 4> values{};
    bool operator==(const ModMessage&) const = default;
};

/// What effects act on besides the game state; any of them may be missing.
struct EffectTargets {
    transport::Network* network = nullptr;
    city::City* city = nullptr;
    std::vector<ModMessage>* outbox = nullptr;
};

/// Receives the effects of one handler call, which apply all together or not at all.
class EffectSink {
public:
    virtual ~EffectSink();
    virtual bool apply(std::string_view mod, std::span<const Effect> effects, std::string& error) = 0;
};

/// The simulation's side of the mods' scripts: which hooks are subscribed, the events raised during
/// a tick until they are delivered, and the messages that wait for the player.
class ModHooks {
public:
    virtual ~ModHooks();
    virtual std::int64_t run_filter(HookId id, std::int64_t value, std::span<const std::int64_t> context,
                                    const GameState& state) = 0;
    virtual void run_event(const HookEvent& event, const GameState& state, EffectSink& sink) = 0;

    void set_subscribed(HookId id, bool on);
    bool subscribed(HookId id) const;
    /// Discarded while suspended (around trial runs of a command).
    void push(HookEvent event);
    std::vector<HookEvent> take_queue();
    const std::vector<HookEvent>& queue() const { return queue_; }

    std::vector<ModMessage> outbox;
    /// Flushes that reached `hooks::max_flush_events` and dropped the events after it, and the
    /// name of the first event so dropped: what a check of the mods reports.
    std::uint64_t dropped_flushes = 0;
    std::string first_dropped_event;
    std::int32_t suspended = 0;
    bool pure_filters = false; ///< run every filter twice and refuse results that differ

private:
    std::uint64_t mask_ = 0;
    std::vector<HookEvent> queue_;
};

/// Keeps the mods' event queues shut while a dry run's copy lives: the copy keeps the hooks, so
/// their filters answer as in the real command, yet no event of the mods sees an action that does
/// not happen. Suspensions count, so one made inside another's dry run nests.
class HookSuspension {
public:
    HookSuspension() = default;
    ~HookSuspension();
    HookSuspension(const HookSuspension&) = delete;
    HookSuspension& operator=(const HookSuspension&) = delete;

    /// Suspends `hooks` until this object ends; null, or hooks already held here, change nothing.
    void hold(ModHooks* hooks);

private:
    std::array<ModHooks*, 2> held_{};
};

namespace hooks {

void post_event(ModHooks& hooks, HookId id, std::initializer_list<std::int64_t> values);
std::optional<HookId> hook_for_event(EventKind kind);
/// Posts the hook of a simulation event when there is one and it is subscribed.
void post_sim_event(ModHooks& hooks, const Event& event);
/// The mods' value, or `value` itself when their result is outside the hook's range or impure.
std::int64_t run_filter(ModHooks& hooks, HookId id, std::int64_t value, std::initializer_list<std::int64_t> context,
                        const GameState& state);

/// Applies one handler call's effects all together, or none of them with the reason in `error`.
bool apply_effects(GameState& state, const RuleOptions& options, std::string_view mod, std::span<const Effect> effects,
                   std::uint32_t depth, std::vector<HookEvent>& emitted, std::string& error,
                   const EffectTargets& targets);
/// Delivers every queued event, first in, first out, with what the handlers emit; the count delivered.
std::uint64_t flush(ModHooks& hooks, GameState& state, const RuleOptions& options, const EffectTargets& targets);

inline constexpr std::size_t max_effects = 256;
inline constexpr std::size_t max_emits = 16;
inline constexpr std::size_t max_messages = 4;
inline constexpr std::uint32_t max_emit_depth = 8;
inline constexpr std::size_t max_emit_name = 128;
inline constexpr std::size_t max_message_key = 64;
inline constexpr std::size_t max_waiting_messages = 32;
inline constexpr std::size_t max_flush_events = 4096;

/// The filtered value when mods are attached and subscribe the hook; `value` otherwise.
std::int64_t filter(const RuleOptions& options, HookId id, std::int64_t value,
                    std::initializer_list<std::int64_t> context, const GameState& state);
/// Posts an event when mods are attached and subscribe the hook.
void notify(const RuleOptions& options, HookId id, std::initializer_list<std::int64_t> values);

} // namespace hooks
} // namespace vlm::sim
