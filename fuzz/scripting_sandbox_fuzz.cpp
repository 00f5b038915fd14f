// Any chunk, run in both contexts under a small budget and a small memory cap: the sandbox
// returns a status and never throws, crashes or leaks; the same chunk counts the same
// instructions in a second sandbox.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <vlm/scripting/sandbox.hpp>

#include "fuzz_support.hpp"

using vlm::fuzz::check;

VLM_FUZZ_QUIET_LOGGING

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view chunk(reinterpret_cast<const char*>(data), size);
    for (const auto context : {vlm::scripting::ScriptContext::sim, vlm::scripting::ScriptContext::ui}) {
        vlm::scripting::SandboxConfig config;
        config.mod_id = "fuzz";
        config.context = context;
        config.limits.instruction_budget = 200'000;
        config.limits.memory_cap = 8 << 20;
        config.limits.string_limit = 1 << 20;
        config.print_sink = [](std::string_view) {};
        vlm::scripting::Sandbox first(config);
        vlm::scripting::Sandbox second(config);
        const auto a = first.run("fuzz", chunk);
        const auto b = second.run("fuzz", chunk);
        check(a.status == b.status && a.instructions == b.instructions && a.message == b.message);
        check(a.status != vlm::scripting::CallStatus::ok || a.message.empty());
        check(first.memory_used() <= config.limits.memory_cap + (1u << 20));
    }
    return 0;
}
