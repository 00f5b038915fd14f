#include <vlm/sim/commands/world_copy.hpp>

#include <vlm/sim/city/city.hpp>
#include <vlm/sim/mod_hooks.hpp>
#include <vlm/sim/transport/network.hpp>

namespace vlm::sim::cmd {

WorldCopy::WorldCopy(const Target& source) : state(*source.state), rules(*source.rules) {
    // The mods' filters answer in a dry run as in the real command, so a preview shows the price
    // the click books; their event queue stays shut while the copy lives, also for a dry run made
    // inside a real command.
    suspension_.hold(rules.mod_hooks);
    if (source.network) {
        network = std::make_unique<transport::Network>(*source.network);
        suspension_.hold(network->rules.mod_hooks);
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
