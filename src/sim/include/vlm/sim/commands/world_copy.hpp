#pragma once
#include <memory>
#include <optional>

#include <vlm/sim/commands/execute.hpp>
#include <vlm/sim/game_state.hpp>
#include <vlm/sim/mod_hooks.hpp>
#include <vlm/sim/rng.hpp>
#include <vlm/sim/rule_options.hpp>

namespace vlm::sim::cmd {

/// A deep copy of a target for one dry run: the game state, the rule options, the network, the
/// city with its random source, and the controls. The copy's options and the network's keep the
/// mods' hooks, so their filters price the dry run as the real command; the hooks stay suspended
/// while the copy lives, so no event of the mods sees an action that does not happen. Members are
/// destroyed city first, then the network, then the state.
class WorldCopy {
public:
    explicit WorldCopy(const Target& source);
    ~WorldCopy();
    WorldCopy(const WorldCopy&) = delete;
    WorldCopy& operator=(const WorldCopy&) = delete;

    GameState state;
    RuleOptions rules;
    std::unique_ptr<transport::Network> network; ///< null when the source has none
    std::unique_ptr<city::City> city;            ///< null when the source has none
    std::optional<Rng> rng;                      ///< the city's random source, without its draw log
    Controls controls;
    Target target; ///< points into this copy; null where the source had nothing

private:
    HookSuspension suspension_;
};

} // namespace vlm::sim::cmd
