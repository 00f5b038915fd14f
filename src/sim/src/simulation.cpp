/*
 * Takes commands in, runs them against the game state and records what came of them. Waiting
 * commands sit in a queue sorted by tick; run_due hands the due ones to run_issued, which applies
 * them to what target gathers, appends them to the journal and the executed list, and posts hooks
 * for mods. execute_now takes the same path without the queue, while the preview calls touch
 * neither journal nor hooks. The replay lock closes submit and execute_now but leaves schedule
 * open, so commands can still be fed in by tick during a replay.
 */
#include <vlm/sim/simulation.hpp>

#include <algorithm>
#include <string>
#include <type_traits>
#include <utility>

#include <vlm/core/log.hpp>
#include <vlm/sim/commands/text_form.hpp>
#include <vlm/sim/economy.hpp>
#include <vlm/sim/mod_hooks.hpp>
#include <vlm/sim/transport/network.hpp>

namespace vlm::sim {

namespace {

// Names inside commands come from journals and mods; they reach logs only in printable form.
std::string shown(const cmd::Command& command) {
    return log::printable(cmd::describe(command), 1024);
}

// The row of the cell a view-position command acted on: the tools send the level on screen, which
// in a game of many levels is not the level the model built at, so the level the run reports wins.
std::int64_t map_row(std::int32_t ys, std::int32_t view_level, const cmd::Result& result) {
    // A negative level in the result means the run reported none, and the level on screen stands
    // in for it.
    const std::int32_t level = result.level >= 0 ? result.level : view_level;
    // Each level shifts the row by two: ys 10 on level 3 gives row 16. Widening to 64 bits first
    // keeps the sum from overflowing.
    return std::int64_t{ys} + 2 * std::int64_t{level};
}

} // namespace

Simulation::Simulation(GameState state_in, World& world_in, Rng rng_in, RuleOptions rules_in)
    : state(std::move(state_in)), world(world_in), rng(std::move(rng_in)), rules(std::move(rules_in)) {
    // Works on the members, since state_in and rules_in have already been moved from.
    economy::prepare_tick(state, rules);
    if (rules.tweak_real_time_rng) {
        rng.clock = RngClock::real_time;
        VLM_LOG("sim", info, "tweak.real_time_rng: random numbers follow the real-time clock (not reproducible)");
    }
    // A loaded state may name a vehicle slot or ship record that the first tick would index before
    // the hourly check sees it.
    state_valid();
}

// A failed check sets outcome to invalid_state, which makes tick return at once. A passing check
// leaves outcome alone, so it cannot bring a finished game back.
bool Simulation::state_valid() {
    const auto problem = check_game_state(state);
    if (!problem) return true;
    VLM_LOG("sim", fatal, "invalid game state: {} (cash {} date {}-{}-{} {}:00)", *problem, state.cash, state.year,
            state.month, state.day, state.hour);
    outcome = Outcome::invalid_state;
    return false;
}

// Either pointer may be null. The network holds rules of its own, set here, so a later change to
// this object's rules reaches it only where code writes both, as set_mod_hooks and set_modern do.
void Simulation::attach(transport::Network* network_in, city::City* city_in) {
    network = network_in;
    city = city_in;
    if (network) {
        network->rules = rules;
        network->layers.unlimited = rules.tweak_unlimited_catalogue;
    }
    // Skipped once the game has ended, so that a won or lost outcome is not replaced by
    // invalid_state.
    if (outcome == Outcome::running) state_valid();
}

void Simulation::set_mod_hooks(ModHooks* hooks) {
    rules.mod_hooks = hooks;
    if (network) network->rules.mod_hooks = hooks;
}

void Simulation::set_modern(bool modern) {
    rules.modern = modern;
    if (network) network->rules.modern = modern;
}

void Simulation::enqueue(cmd::Issued issued) {
    // After the last command of the same or an earlier tick: equal ticks keep their order of arrival.
    const auto at = std::upper_bound(queue.begin(), queue.end(), issued.tick,
                                     [](std::uint64_t tick, const cmd::Issued& queued) { return tick < queued.tick; });
    // With ticks 5, 7, 7, 9 waiting, a new command for tick 7 goes in just before the 9. run_due
    // relies on this order, as it looks only at the front.
    queue.insert(at, std::move(issued));
}

bool Simulation::schedule(const cmd::Issued& issued) {
    // The current tick is still accepted. If its run_due has already passed, the command runs in
    // the next tick.
    if (issued.tick < tick_count) {
        VLM_LOG("cmd", error, "cannot schedule {} for tick {}: tick {} is already running", shown(issued.command),
                issued.tick, tick_count);
        return false;
    }
    enqueue(issued);
    return true;
}

void Simulation::submit(const cmd::Command& command, bool free) {
    if (replay_lock) {
        VLM_LOG("cmd", debug, "replay: command {} ignored", shown(command));
        return;
    }
    // Sorted like the scheduled ones, so that a mod's command is not held back behind a replay's
    // command of a later tick.
    enqueue(cmd::Issued{tick_count, free, command});
}

cmd::Result Simulation::execute_now(const cmd::Command& command, bool free) {
    if (replay_lock) {
        VLM_LOG("cmd", debug, "replay: command {} refused", shown(command));
        return cmd::Result(cmd::Code::replay_locked);
    }
    // Runs ahead of anything that waits in the queue, and the caller gets the result directly.
    return run_issued(cmd::Issued{tick_count, free, command});
}

void Simulation::run_due() {
    while (!queue.empty() && queue.front().tick <= tick_count) {
        // Taken out of the queue before it runs, so the queue may change during the run without
        // touching this command.
        const cmd::Issued issued = std::move(queue.front());
        queue.pop_front();
        run_issued(issued);
    }
}

cmd::Result Simulation::run_issued(const cmd::Issued& issued) {
    cmd::Target real = target();
    const cmd::Result result = cmd::apply(issued.command, real, issued.free);
    // Journalled under the tick it ran in, not the one it was issued for: a command for tick 5
    // that runs in tick 6 is recorded as 6. Refused commands are recorded too, with their result
    // in executed.
    journal.push_back(cmd::Issued{tick_count, issued.free, issued.command});
    executed.push_back(ExecutedCommand{journal.back(), result});
    if (rules.mod_hooks && result.code == cmd::Code::ok && !issued.free) post_command_hooks(issued, result);
    return result;
}

void Simulation::post_command_hooks(const cmd::Issued& issued, const cmd::Result& result) {
    // The position of the type in the variant, so reordering the alternatives changes the number
    // that mods receive. Types without a branch below post nothing.
    const auto kind = static_cast<std::int64_t>(issued.command.index());
    const std::int64_t cost = result.amount;
    const RuleOptions& o = rules;
    const auto built = [&](bool remove, std::int64_t x, std::int64_t y) {
        hooks::notify(o, remove ? HookId::construction_removed : HookId::construction_built, {kind, x, y, cost});
    };
    std::visit(
        [&](const auto& c) {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, cmd::LoanTake>)
                hooks::notify(o, HookId::economy_loan_taken, {result.index, c.amount, result.amount});
            else if constexpr (std::is_same_v<T, cmd::VehicleBuy>)
                hooks::notify(o, HookId::vehicle_bought, {c.slot, c.model, result.amount});
            else if constexpr (std::is_same_v<T, cmd::VehicleSell>)
                hooks::notify(o, HookId::vehicle_sold, {c.slot, result.amount});
            else if constexpr (std::is_same_v<T, cmd::TrackDrag> || std::is_same_v<T, cmd::StationTool> ||
                               std::is_same_v<T, cmd::TrackSlope>)
                built(c.remove != 0, c.x, map_row(c.ys, c.view_level, result));
            else if constexpr (std::is_same_v<T, cmd::BuildingPlace> || std::is_same_v<T, cmd::BuildingReplace>)
                built(false, c.x, map_row(c.ys, c.view_level, result));
            else if constexpr (std::is_same_v<T, cmd::BuildingRemove> || std::is_same_v<T, cmd::BuildingDemolish>)
                built(true, c.x, map_row(c.ys, c.view_level, result));
            else if constexpr (std::is_same_v<T, cmd::Demolish>)
                built(true, c.x, c.y);
            else if constexpr (std::is_same_v<T, cmd::PortalBuild>)
                built(c.remove != 0, c.x, c.y);
        },
        issued.command);
}

// Builds a fresh set of pointers into this object for each use, after bringing the state up to
// date with the rules. rules and writable_rules are the same object, so a rule changed through one
// is seen at once through the other.
cmd::Target Simulation::target() {
    economy::prepare_tick(state, rules);
    cmd::Target t;
    t.state = &state;
    t.rules = &rules;
    t.network = network;
    t.city = city;
    t.controls = &controls;
    t.writable_rules = &rules;
    return t;
}

// Needs no replay lock check, because the command is only previewed and never journalled.
cmd::Result Simulation::try_command(const cmd::Command& command, bool free) {
    cmd::Target real = target();
    return cmd::preview(command, real, free);
}

cmd::Result Simulation::preview(const cmd::Command& command, bool free,
                                const std::function<void(cmd::Target&)>& callback) {
    cmd::Target real = target();
    return cmd::preview(command, real, free, callback);
}

cmd::LockReason Simulation::rule_lock(const cmd::Command& command) {
    const auto* rule = std::get_if<cmd::SetRule>(&command);
    if (!rule) return cmd::LockReason::none;
    cmd::Target real = target();
    return cmd::rule_lock(*rule, real);
}

std::vector<Event> Simulation::take_events() {
    // Leaves an empty list behind, so each event is handed out once.
    return std::exchange(events, {});
}

std::vector<ExecutedCommand> Simulation::take_executed() {
    return std::exchange(executed, {});
}

} // namespace vlm::sim
