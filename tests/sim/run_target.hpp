#pragma once
#include <vlm/sim/commands/execute.hpp>

#include "track_fixture.hpp"

namespace vlm::test {

/// The command target over a track map's game state, rules and network, without a city.
inline sim::cmd::Target target_of(TrackMap& m) {
    sim::cmd::Target t;
    t.state = &m.state;
    t.rules = &m.network.rules;
    t.network = &m.network;
    return t;
}

} // namespace vlm::test
