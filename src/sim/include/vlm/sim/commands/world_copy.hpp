#pragma once

#include <vlm/sim/commands/execute.hpp>
#include <vlm/sim/game_state.hpp>
#include <vlm/sim/rule_options.hpp>

namespace vlm::sim::cmd {

/// A deep copy of a target for one dry run: the game state, the rule options and the controls. The
/// copy's options carry no mod hooks, so no filter or event of the mods sees an action that does
/// not happen.
class WorldCopy {
public:
    explicit WorldCopy(const Target& source);
    ~WorldCopy();
    WorldCopy(const WorldCopy&) = delete;
    WorldCopy& operator=(const WorldCopy&) = delete;

    GameState state;
    RuleOptions rules;
    Controls controls;
    Target target; ///< points into this copy; null where the source had nothing
};

} // namespace vlm::sim::cmd
