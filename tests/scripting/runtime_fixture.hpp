#pragma once
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <utility>

#include <lvlm.h>
#include <vlm/scripting/lua_hooks.hpp>
#include <vlm/sim/mod_hooks.hpp>
#include <vlm/sim/rule_options.hpp>

#include "eval.hpp"

namespace vlm::test {

using Files = std::map<std::string, std::string>;

inline scripting::TextLookup lookup_in(Files files) {
    return [files = std::move(files)](std::string_view name) -> std::optional<std::string> {
        const auto found = files.find(std::string(name));
        if (found == files.end()) return std::nullopt;
        return found->second;
    };
}

/// Lua helpers every test mod gets: `show` writes any value with its table keys sorted, `probe`
/// runs a function and gives its result or "error: " and the message without its position.
inline constexpr std::string_view script_prelude = R"(
function show(v)
  if type(v) ~= 'table' then return tostring(v) end
  local keys = {}
  for k in pairs(v) do keys[#keys + 1] = k end
  table.sort(keys, function(a, b)
    if type(a) == type(b) then return a < b end
    return type(a) == 'number'
  end)
  local parts = {}
  for _, k in ipairs(keys) do parts[#parts + 1] = tostring(k) .. '=' .. show(v[k]) end
  return '{' .. table.concat(parts, ',') .. '}'
end
function probe(f, ...)
  local ok, r = pcall(f, ...)
  if ok then return show(r) end
  return 'error: ' .. (tostring(r):gsub('^[^:]*:%d+: ', ''))
end
)";

inline scripting::ModInfo test_mod_info(std::string id, std::string main, Files texts = {},
                                        std::string version = "1.0.0") {
    scripting::ModInfo info;
    info.id = std::move(id);
    info.version = std::move(version);
    info.script_lookup = lookup_in({{"main.lua", std::string(script_prelude) + main}});
    info.text_lookup = lookup_in(std::move(texts));
    return info;
}

inline scripting::Limits test_limits() {
    scripting::Limits limits;
    limits.max_errors = 1000;
    return limits;
}

/// A sink that takes every batch, or refuses every one, and keeps what it got.
class RecordingSink : public sim::EffectSink {
public:
    bool apply(std::string_view mod, std::span<const sim::Effect> effects, std::string& error) override {
        batches.emplace_back(std::string(mod), std::vector<sim::Effect>(effects.begin(), effects.end()));
        if (!refuse) return true;
        error = refusal;
        return false;
    }
    bool refuse = false;
    std::string refusal = "refused by the test";
    std::vector<std::pair<std::string, std::vector<sim::Effect>>> batches;
};

/// A sim runtime with a game state, delivering events through the simulation's own flush.
struct Runtime {
    explicit Runtime(scripting::Limits limits = test_limits()) : hooks(limits) {
        state.year = 1;
        state.month = 4;
        state.day = 1;
        state.cash_floor = -(std::int64_t{1} << 40);
        state.cash_ceiling = std::int64_t{1} << 40;
    }

    scripting::CallResult add(std::string id, std::string main, Files texts = {}, std::string version = "1.0.0") {
        return hooks.add_mod(test_mod_info(std::move(id), std::move(main), std::move(texts), std::move(version)),
                             "main.lua");
    }

    /// Queues an event and delivers it with everything it causes; the number delivered.
    std::uint64_t deliver(sim::HookEvent event) {
        hooks.push(std::move(event));
        return sim::hooks::flush(hooks, state, options, targets);
    }

    std::string eval(std::string_view mod, const std::string& chunk) {
        scripting::Sandbox* sandbox = hooks.find_sandbox(mod);
        if (sandbox == nullptr) return "[no mod]";
        return vlm::test::eval(*sandbox, chunk);
    }

    scripting::LuaModHooks hooks;
    sim::GameState state;
    sim::RuleOptions options;
    sim::EffectTargets targets;
};

inline sim::HookEvent hour_event() {
    return sim::HookEvent{sim::HookId::time_hour, {1, 4, 1, 5}, {}, 0};
}

} // namespace vlm::test
