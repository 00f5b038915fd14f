/*
 * Plays the part of the mods in tests: it counts filter calls, records each event it is given and
 * passes a handler's effects on to the sink.
 */
#pragma once
#include <functional>
#include <string>
#include <vector>

#include <vlm/sim/mod_hooks.hpp>

namespace vlm::test {

/// Mods played by test code: a filter function and a handler that answers events with effects.
class FakeHooks : public vlm::sim::ModHooks {
public:
    using Filter = std::function<std::int64_t(vlm::sim::HookId, std::int64_t, std::span<const std::int64_t>)>;
    using Handler = std::function<std::vector<vlm::sim::Effect>(const vlm::sim::HookEvent&)>;

    Filter filter;
    Handler handler;
    std::string mod = "testmod";
    std::vector<vlm::sim::HookEvent> delivered;
    std::vector<std::string> errors;
    int filter_calls = 0;

    std::int64_t run_filter(vlm::sim::HookId id, std::int64_t value, std::span<const std::int64_t> context,
                            const vlm::sim::GameState&) override {
        // Counted even when no filter is set; in that case the value passes through unchanged.
        ++filter_calls;
        return filter ? filter(id, value, context) : value;
    }

    // The event is recorded before the handler is looked at, so delivered is complete without one.
    // Effects that the sink refuses leave their message in errors.
    void run_event(const vlm::sim::HookEvent& event, const vlm::sim::GameState&, vlm::sim::EffectSink& sink) override {
        delivered.push_back(event);
        if (!handler) return;
        const auto effects = handler(event);
        std::string error;
        if (!sink.apply(mod, effects, error)) errors.push_back(error);
    }
};

} // namespace vlm::test
