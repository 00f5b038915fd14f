#pragma once
// The game state lives in its own header so that the models and the economy can use it without
// the simulation object, which builds on them.
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include <vlm/sim/commands/command.hpp>
#include <vlm/sim/commands/execute.hpp>
#include <vlm/sim/game_state.hpp>
#include <vlm/sim/rng.hpp>
#include <vlm/sim/rule_options.hpp>

namespace vlm::sim {

class World;
class ModHooks;
namespace transport {
class Network;
}
namespace city {
class City;
}

/// A command that ran, as the journal holds it, with what it answered.
struct ExecutedCommand {
    cmd::Issued issued;
    cmd::Result result;
};

/// The running game: owns the game state, the random generator and the rule options, advances the
/// game one sub-hour tick per `tick`, and is the only way commands reach the game. Commands run at
/// once, queued for the next tick or scheduled for a given tick; every one that really runs is
/// journaled with the tick at which it ran, so that a replay reaches the same state.
///
/// The world, network, city and mod hooks belong to the owner and must outlive the simulation.
class Simulation {
public:
    Simulation(GameState state, World& world, Rng rng, RuleOptions rules);
    // The world chain keeps the address of `state` between operations, so a simulation stays where
    // it was made.
    Simulation(const Simulation&) = delete;
    Simulation& operator=(const Simulation&) = delete;

    /// Either may be null. The network takes a copy of the rule options.
    void attach(transport::Network* network, city::City* city);
    void set_mod_hooks(ModHooks* hooks);
    void set_modern(bool modern);

    /// One sub-hour tick; a finished game stays frozen and answers its outcome at once.
    Outcome tick() noexcept;
    /// Up to `count` ticks, stopping as soon as the game has ended.
    Outcome run_ticks(std::uint64_t count) noexcept;

    /// Runs the command at once, journaled with the current tick; refused during replay playback.
    cmd::Result execute_now(const cmd::Command& command, bool free);
    /// Queues the command for the start of the next tick; ignored during replay playback.
    void submit(const cmd::Command& command, bool free);
    /// Queues the command at its tick; false when that tick has already run.
    bool schedule(const cmd::Issued& issued);
    /// Runs every queued command whose tick has come, stopping at the first one still in the future.
    void run_due();
    /// Runs one command for real, journals it and posts its mod hook.
    cmd::Result run_issued(const cmd::Issued& issued);

    /// A dry run on a copy of the game; the real game is unchanged and the mods see nothing.
    cmd::Result try_command(const cmd::Command& command, bool free);
    /// A dry run whose callback sees the changed copy before it is discarded.
    cmd::Result preview(const cmd::Command& command, bool free, const std::function<void(cmd::Target&)>& callback);
    /// Why the rule change is forbidden in the running game; `none` for any other command.
    cmd::LockReason rule_lock(const cmd::Command& command);
    /// The command target of the real game, with the cash bounds refreshed.
    cmd::Target target();
    /// The mods' say on the game-end check; called by `tick` only while mod hooks are set.
    Outcome game_end_hooks(Outcome outcome_before);

    std::vector<Event> take_events();
    std::vector<ExecutedCommand> take_executed();

    GameState state;
    World& world;
    Rng rng;
    RuleOptions rules;
    std::vector<Event> events;
    Outcome outcome = Outcome::running;
    std::uint64_t tick_count = 0;
    transport::Network* network = nullptr;
    city::City* city = nullptr;
    Controls controls;
    bool replay_lock = false;
    /// Ascending by tick; commands of the same tick in order of arrival.
    std::deque<cmd::Issued> queue;
    std::vector<cmd::Issued> journal;
    std::vector<ExecutedCommand> executed;

private:
    Outcome tick_steps();
    /// Logs and stores the invalid-state outcome when the state cannot be simulated; false then.
    bool state_valid();
    void enqueue(cmd::Issued issued);
    void post_time_hooks(std::uint16_t season_before);
    void post_command_hooks(const cmd::Issued& issued, const cmd::Result& result);
    void end_tick();
};

} // namespace vlm::sim
