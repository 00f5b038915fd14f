#include <vlm/sim/commands/world_copy.hpp>

#include <vlm/sim/city/city.hpp>
#include <vlm/sim/transport/network.hpp>

namespace vlm::sim::cmd {

WorldCopy::WorldCopy(const Target& source) : state(*source.state), rules(*source.rules) {
    // A dry run must not reach the mods: neither their filters nor their event queue.
    rules.mod_hooks = nullptr;
    if (source.network) {
        network = std::make_unique<transport::Network>(*source.network);
        network->rules.mod_hooks = nullptr;
    }
    // A city is copied only together with the network it lives on, so that nothing the dry run does
    // to the city's map can reach the real network.
    if (source.city && network) {
        city = std::make_unique<city::City>(*source.city);
        city->network = network.get();
        city->rng = nullptr;
        if (source.city->rng) {
            rng.emplace(*source.city->rng);
            rng->draws = nullptr;
            city->rng = &*rng;
        }
    }
    if (source.controls) controls = *source.controls;
    target.state = &state;
    target.rules = &rules;
    target.network = network.get();
    target.city = city.get();
    target.controls = source.controls ? &controls : nullptr;
    target.writable_rules = source.writable_rules ? &rules : nullptr;
}

WorldCopy::~WorldCopy() = default;

} // namespace vlm::sim::cmd
