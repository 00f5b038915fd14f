// Any chunk as a mod's main script, in both contexts under a small budget, with the `vlm` table
// bound: the binding returns a status and never throws or crashes; two mods given the same script
// register the same hooks and count the same instructions; every hook bit has its handlers, and
// the handlers then run outside the main script without escaping the sandbox.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <lvlm.h>
#include <vlm/scripting/api_bind.hpp>

#include "fuzz_support.hpp"

using vlm::fuzz::check;
namespace detail = vlm::scripting::detail;

VLM_FUZZ_QUIET_LOGGING

namespace {

constexpr std::string_view main_script = "scripts/main.lua";

// Passed to bind_mod as its callback. Only the sim context gets filter and storage, so a ui chunk
// that uses them meets names this callback never added.
void bind_context(const detail::ApiTable& vlm) {
    if (vlm.state().context == vlm::scripting::ScriptContext::sim) {
        vlm.set_function("filter", detail::lua_filter);
        vlm.table("storage");
    }
}

// What one load leaves behind, copied out so that two loads can be compared field by field.
struct Loaded {
    vlm::scripting::CallResult main;
    std::uint64_t mask = 0;
    std::size_t names = 0;
};

Loaded load(detail::ModState& state, std::string_view chunk, vlm::scripting::ScriptContext context) {
    state.info.id = "fuzz";
    state.info.script_lookup = [chunk](std::string_view path) -> std::optional<std::string> {
        // Both paths give the same text, so a chunk that asks for scripts/again.lua gets itself;
        // any other path has no script.
        if (path == main_script || path == "scripts/again.lua") return std::string(chunk);
        return std::nullopt;
    };
    state.info.text_lookup = [](std::string_view key) -> std::optional<std::string> {
        if (key.empty()) return std::nullopt;
        // The key "a" gives "a %1 %2 %%", so placeholders and an escaped percent sign turn up in
        // the texts.
        return std::string(key) + " %1 %2 %%";
    };
    // Set before bind_mod, because bind_context chooses what to add by it.
    state.context = context;
    vlm::scripting::Limits limits;
    // Ends a chunk that would loop forever.
    limits.instruction_budget = 200'000;
    limits.memory_cap = 8 << 20;
    limits.max_errors = 1000;
    const auto bound = detail::bind_mod(state, limits, bind_context);
    check(bound.status == vlm::scripting::CallStatus::ok);
    Loaded loaded;
    loaded.main = detail::run_main(state, main_script);
    check(!state.main_running);
    // Read after the main script has run, since running it is what registers hooks.
    loaded.mask = state.hook_mask;
    loaded.names = state.registered_names.size();
    return loaded;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view chunk(reinterpret_cast<const char*>(data), size);
    for (const auto context : {vlm::scripting::ScriptContext::sim, vlm::scripting::ScriptContext::ui}) {
        detail::ModState first;
        detail::ModState second;
        const Loaded a = load(first, chunk, context);
        const Loaded b = load(second, chunk, context);
        check(a.main.status == b.main.status && a.main.instructions == b.main.instructions &&
              a.main.message == b.main.message && a.mask == b.mask && a.names == b.names);
        // With no bits set, the loop below runs no handlers for ui.
        if (context == vlm::scripting::ScriptContext::ui) check(a.mask == 0);
        const auto names = detail::bound_names(first);
        check(names == detail::bound_names(second));
        for (const auto& hook : vlm::sim::hook_catalogue()) {
            // A hook with id 3 is tested by bit 3 of the mask. mod_event is passed over even when
            // its bit is set.
            if (!(a.mask >> static_cast<unsigned>(hook.id) & 1) || hook.id == vlm::sim::HookId::mod_event) continue;
            // The result is dropped: a handler may fail on its argument, which ends this hook's
            // remaining handlers but not the run.
            first.sandbox->protect("handlers", [&](lua_State* lua) {
                const bool on = detail::handler_list(lua, first.on_handlers, hook.name);
                const bool filter = !on && detail::handler_list(lua, first.filter_handlers, hook.name);
                check(on || filter);
                const auto count = static_cast<lua_Integer>(lua_rawlen(lua, -1));
                check(count >= 1);
                for (lua_Integer i = 1; i <= count; ++i) {
                    // The list is on top of the stack. lua_call pops the handler and its argument
                    // and keeps no results, so the list is at -1 again for the next i.
                    lua_rawgeti(lua, -1, i);
                    lua_pushinteger(lua, 7);
                    lua_call(lua, 1, 0);
                }
            });
        }
    }
    return 0;
}
