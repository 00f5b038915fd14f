#include <vlm/sim/commands/world_copy.hpp>

namespace vlm::sim::cmd {

WorldCopy::WorldCopy(const Target& source) : state(*source.state), rules(*source.rules) {
    // A dry run must not reach the mods: neither their filters nor their event queue.
    rules.mod_hooks = nullptr;
    if (source.controls) controls = *source.controls;
    target.state = &state;
    target.rules = &rules;
    target.controls = source.controls ? &controls : nullptr;
    target.writable_rules = source.writable_rules ? &rules : nullptr;
}

WorldCopy::~WorldCopy() = default;

} // namespace vlm::sim::cmd
