#include <vlm/scripting/sandbox.hpp>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <stdexcept>

#include <fmt/format.h>
#include <lvlm.h>

#include <vlm/scripting/diagnostics.hpp>

#include "sandbox_impl.hpp"

namespace vlm::scripting {
namespace {

constexpr int count_interval = 1000;
constexpr int lua_string_tag = LUA_TSTRING;
constexpr std::uint64_t headroom = 1'048'576;
constexpr std::size_t body_error_limit = 511;
constexpr std::uint64_t costly_length = 1024;

// What Lua's own work costs beyond its instructions, in instructions. Lua is built as C++, so
// raising an error and yielding are C++ throws of microseconds each (a counted instruction takes
// nanoseconds), and a throw takes longer the more frames it unwinds: the levels of C calls it
// leaves and, for an error of the pattern matcher, the depth of its recursion. A resume sets up
// a protected call; making a string and collecting an object cost a good part of a microsecond.
// Measured (the hostile-scripts benchmark) so that a script that does nothing but repeat one of
// these reaches the default budget within a few times a plain loop's time, far below half a
// second.
// clang-format off
constexpr std::uint64_t raise_charge       = 500; // an error raised, caught or not
constexpr std::uint64_t yield_charge       = 500; // a yield back to its resume
constexpr std::uint64_t level_charge       = 250; // each level of C calls a raise or a yield unwinds
constexpr std::uint64_t match_level_charge = 100; // each level of the pattern matcher an error unwinds
constexpr std::uint64_t catch_charge       = 100; // pcall or xpcall returning a caught error
constexpr std::uint64_t resume_charge      = 100; // coroutine.resume or a wrapped coroutine called
constexpr std::uint64_t free_charge        = 20;  // each object the collector frees, per 1,000
constexpr std::uint64_t string_charge      = 50;  // each new string, per 1,000
// clang-format on

thread_local Sandbox::Impl* current_sandbox = nullptr;

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

void charge_later(Sandbox::Impl& impl, std::uint64_t amount, lua_State* running);

void* sandbox_alloc(void* user_data, void* block, std::size_t old_size, std::size_t new_size) {
    auto& impl = *static_cast<Sandbox::Impl*>(user_data);
    const std::uint64_t in_use = block ? old_size : 0;
    if (new_size == 0) {
        std::free(block);
        impl.bytes_in_use -= in_use;
        return nullptr;
    }
    const bool retry = impl.refusal_pending && block == impl.refused_block && old_size == impl.refused_old_size &&
                       new_size == impl.refused_new_size;
    bool refuse = false;
    std::uint64_t content = 0;
    const bool new_string = !block && old_size == lua_string_tag;
    if (new_string) {
        impl.last_string_object = new_size;
        content = new_size > impl.string_overhead + 1 ? new_size - impl.string_overhead - 1 : 0;
        if (content > impl.config.limits.string_limit) {
            refuse = true;
            if (impl.failure == Failure::none) impl.refused_string_length = content;
        }
    }
    if (!refuse && new_size > in_use) {
        std::uint64_t cap = impl.config.limits.memory_cap;
        if (impl.failure == Failure::memory && !impl.refusal_pending) cap = saturating_add(cap, headroom);
        refuse = impl.bytes_in_use + (new_size - in_use) > cap;
    }
    if (refuse) {
        if (retry) {
            impl.refusal_pending = false;
            return nullptr;
        }
        if (impl.failure == Failure::none) {
            impl.failure = Failure::memory;
            impl.refusal_pending = true;
            impl.refused_block = block;
            impl.refused_old_size = old_size;
            impl.refused_new_size = new_size;
        }
        return nullptr;
    }
    void* grown = std::realloc(block, new_size);
    if (!grown) return nullptr;
    impl.bytes_in_use = impl.bytes_in_use - in_use + new_size;
    if (impl.refusal_pending) {
        impl.refusal_pending = false;
        if (retry) impl.failure = Failure::none;
    }
    if (new_string) {
        std::uint64_t charge = content >= costly_length ? content / 16 : 0;
        // Interning a string among many live ones takes far longer than an instruction, and a
        // script that only makes strings would outrun its budget in time. Like instructions, new
        // strings are counted per 1,000.
        if (++impl.strings_made % count_interval == 0) charge += string_charge * count_interval;
        if (charge > 0) charge_later(impl, charge, impl.lua);
    }
    return grown;
}

[[noreturn]] void abort_script(lua_State* lua, Sandbox::Impl& impl);

void count_hook(lua_State* lua, lua_Debug*) {
    auto& impl = impl_of(lua);
    if (impl.failure != Failure::none) abort_script(lua, impl);
    impl.instructions = saturating_add(impl.instructions, count_interval);
    if (impl.instructions > impl.config.limits.instruction_budget) {
        impl.failure = Failure::budget;
        abort_script(lua, impl);
    }
}

void arm_count_hook(lua_State* lua, int every) {
    lua_sethook(lua, count_hook, LUA_MASKCOUNT, every);
}

void abort_script(lua_State* lua, Sandbox::Impl& impl) {
    // From now on every instruction aborts again, so a pcall in the script cannot swallow it.
    arm_count_hook(lua, 1);
    lua_allow_hooks(lua);
    impl.refusal_pending = false;
    lua_rawgeti(lua, LUA_REGISTRYINDEX, impl.abort_ref);
    lua_error(lua);
    std::abort(); // lua_error does not return
}

void compare_cost_hook(unsigned long long amount, const TString*) {
    if (amount >= costly_length && current_sandbox) charge_later(*current_sandbox, amount / 16, current_sandbox->lua);
}

bool sandboxed(lua_State* lua) {
    void* user_data = nullptr;
    return lua_getallocf(lua, &user_data) == sandbox_alloc;
}

void step_cost_hook(lua_State* lua, unsigned long long amount) {
    if (sandboxed(lua)) charge_instructions(lua, amount);
}

/// Charges work that cannot be stopped where it is (a throw under way, the collector, a table's
/// look-up): past the budget, the script is aborted at its next instruction or charge, as from
/// the count hook.
void charge_later(Sandbox::Impl& impl, std::uint64_t amount, lua_State* running) {
    impl.instructions = saturating_add(impl.instructions, amount);
    // A failure already set (a refused allocation, an abort under way) is the one reported.
    if (impl.instructions > impl.config.limits.instruction_budget && impl.failure == Failure::none &&
        current_sandbox == &impl) {
        impl.failure = Failure::budget;
        arm_count_hook(running, 1);
        arm_count_hook(impl.lua, 1);
    }
}

void cost_hook(lua_State* lua, int event, unsigned levels) {
    if (!sandboxed(lua)) return;
    auto& impl = impl_of(lua);
    if (event == LUA_VLM_CATCH) return charge_instructions(lua, catch_charge);
    if (event == LUA_VLM_RESUME) return charge_instructions(lua, resume_charge);
    if (event == LUA_VLM_MATCH_UNWIND) return charge_instructions(lua, std::uint64_t{levels} * match_level_charge);
    // A throw is under way, or the collector is at work, and must go on. An abort or a refused
    // allocation that is unwinding is not charged again, nor is what the collector frees
    // outside a call (closing the state).
    if (impl.failure != Failure::none || current_sandbox != &impl) return;
    std::uint64_t amount = 0;
    if (event == LUA_VLM_FREE) {
        // Making and collecting an object costs far more than an instruction, and a script that
        // only makes garbage would outrun its budget in time; one that fills its memory meets
        // the memory cap instead. Like instructions, freed objects are counted per 1,000.
        if (++impl.objects_freed % count_interval != 0) return;
        amount = free_charge * count_interval;
    } else {
        amount = (event == LUA_VLM_YIELD ? yield_charge : raise_charge) + std::uint64_t{levels} * level_charge;
    }
    charge_later(impl, amount, lua);
}

void chain_cost_hook(unsigned long long steps) {
    // Keys made to collide in a table make every look-up walk all of them: a few hundred
    // instructions' worth of keys would take seconds. Each step of a long walk costs what an
    // instruction does.
    if (current_sandbox && current_sandbox->failure == Failure::none)
        charge_later(*current_sandbox, steps, current_sandbox->lua);
}

std::string describe_error_object(lua_State* lua, int index) {
    switch (lua_type(lua, index)) {
    case LUA_TNUMBER:
        if (lua_isinteger(lua, index)) return fmt::format("{}", lua_tointeger(lua, index));
        return fmt::format("{}", lua_tonumber(lua, index));
    case LUA_TSTRING: {
        std::size_t length = 0;
        const char* text = lua_tolstring(lua, index, &length);
        return log::printable(std::string_view(text, length), 1024);
    }
    default:
        return fmt::format("(error object is a {} value)", luaL_typename(lua, index));
    }
}

int sandbox_panic(lua_State* lua) {
    throw std::runtime_error("Lua panic (unprotected error): " + describe_error_object(lua, -1));
}

int message_handler(lua_State* lua) {
    auto& impl = impl_of(lua);
    impl.refusal_pending = false;
    luaL_traceback(lua, lua, nullptr, 1);
    std::size_t length = 0;
    const char* text = lua_tolstring(lua, -1, &length);
    try {
        impl.traceback.assign(text, length);
    } catch (const std::exception&) {
        impl.traceback.clear();
    }
    lua_pop(lua, 1);
    return 1;
}

int run_body(lua_State* lua) {
    const auto& body = *static_cast<const Sandbox::Body*>(lua_touserdata(lua, 1));
    lua_settop(lua, 0);
    return raise_exceptions_in_lua<body_error_limit>(lua, [&] {
        body(lua);
        return 0;
    });
}

std::once_flag hooks_installed;

} // namespace

Sandbox::Impl& impl_of(lua_State* lua) {
    return **static_cast<Sandbox::Impl**>(lua_getextraspace(lua));
}

void charge_instructions(lua_State* lua, std::uint64_t amount) {
    auto& impl = impl_of(lua);
    if (impl.failure != Failure::none) abort_script(lua, impl);
    impl.instructions = saturating_add(impl.instructions, amount);
    if (impl.instructions > impl.config.limits.instruction_budget) {
        impl.failure = Failure::budget;
        abort_script(lua, impl);
    }
}

namespace {

CallResult finish_call(Sandbox::Impl& impl, std::string_view name, int status, int base, DescribeCall describe) {
    lua_State* lua = impl.lua;
    const auto& limits = impl.config.limits;
    CallResult result;
    result.instructions = impl.instructions;
    if (impl.failure != Failure::none || status == LUA_ERRMEM) {
        const bool budget = impl.failure == Failure::budget;
        result.status = budget ? CallStatus::budget_exceeded : CallStatus::memory_exceeded;
        if (budget)
            result.message = fmt::format("instruction budget of {} exceeded", limits.instruction_budget);
        else if (impl.refused_string_length > 0)
            result.message = fmt::format("a string of {} bytes was refused: at most {} bytes per string",
                                         impl.refused_string_length, limits.string_limit);
        else
            result.message = fmt::format("memory cap of {} bytes exceeded", limits.memory_cap);
        result.traceback = impl.traceback;
    } else if (status != LUA_OK) {
        // Also Lua's status for a foreign exception (-1): an error like any other.
        result.status = CallStatus::error;
        result.message = describe_error_object(lua, -1);
        result.traceback = impl.traceback;
    }
    lua_settop(lua, base);
    impl.failure = Failure::none;
    impl.refusal_pending = false;
    impl.refused_string_length = 0;
    arm_count_hook(lua, count_interval);

    const auto context = context_name(impl.config.context);
    if (result.status == CallStatus::ok) {
        log_to(log::category("mods.lua"), log::Level::trace, "mod '{}' ({}) hook '{}': ok, {} instructions, {} bytes",
               impl.config.mod_id, context, name, result.instructions, impl.bytes_in_use);
        return result;
    }
    if (result.status == CallStatus::error) ++impl.error_count;
    std::pair<std::string, std::string> described;
    try {
        described = describe();
    } catch (const std::exception& e) {
        described = {fmt::format("(cannot describe the call: {})", e.what()), std::string()};
    }
    if (impl.logger->threshold.load(std::memory_order_relaxed) <= log::Level::error) {
        ErrorReport report;
        report.mod_id = impl.config.mod_id;
        report.mod_version = impl.config.version;
        report.context = impl.config.context;
        report.hook = name;
        report.status = result.status;
        report.message = result.message;
        report.traceback = result.traceback;
        report.arguments = described.first;
        report.game_time = described.second;
        report.error_count = impl.error_count;
        report.max_errors = limits.max_errors;
        report.instructions = result.instructions;
        report.instruction_budget = limits.instruction_budget;
        report.bytes = impl.bytes_in_use;
        report.memory_cap = limits.memory_cap;
        log_to(*impl.logger, log::Level::error, "{}", error_report(report));
    }
    std::string reason;
    FailureKind kind = FailureKind::script_errors;
    if (result.status == CallStatus::error) {
        if (impl.error_count >= limits.max_errors)
            reason = fmt::format("{} script errors; last in '{}': {}", impl.error_count, name, result.message);
    } else {
        reason = fmt::format("{} in '{}'", call_status_name(result.status), name);
        kind =
            result.status == CallStatus::budget_exceeded ? FailureKind::budget_exceeded : FailureKind::memory_exceeded;
    }
    if (!reason.empty()) {
        impl.suspended = true;
        impl.suspension_reason = reason;
        impl.failure_record =
            ScriptFailure{impl.config.mod_id, impl.config.version, impl.config.context, kind,
                          std::string(name),  result.message,      described.second,    impl.error_count};
        log_to(*impl.logger, log::Level::error,
               "mod '{}' {} ({}) suspended for the rest of the game{}: {}; its hooks are skipped (D5)",
               impl.config.mod_id, impl.config.version.empty() ? "?" : impl.config.version, context,
               described.second.empty() ? std::string() : " at " + described.second, reason);
    }
    return result;
}

CallResult protected_run(Sandbox::Impl& impl, std::string_view name, const Sandbox::Body& body, DescribeCall describe) {
    if (impl.suspended) return CallResult{CallStatus::suspended, impl.suspension_reason, {}, 0};
    VLM_LOG_SCOPE("mod_hook", "mod={} {} context={} hook={}", impl.config.mod_id, impl.config.version,
                  context_name(impl.config.context), name);
    lua_State* lua = impl.lua;
    impl.instructions = 0;
    impl.objects_freed = 0;
    impl.strings_made = 0;
    impl.failure = Failure::none;
    impl.refused_string_length = 0;
    impl.traceback.clear();
    arm_count_hook(lua, count_interval);
    const int base = lua_gettop(lua);
    lua_pushcfunction(lua, message_handler);
    lua_pushcfunction(lua, run_body);
    lua_pushlightuserdata(lua, const_cast<Sandbox::Body*>(&body));
    Sandbox::Impl* const previous = current_sandbox;
    current_sandbox = &impl;
    const int status = lua_pcall(lua, 1, 0, base + 1);
    current_sandbox = previous;
    return finish_call(impl, name, status, base, describe);
}

} // namespace

Sandbox::Sandbox(SandboxConfig config) : impl_(std::make_unique<Impl>()) {
    impl_->config = std::move(config);
    auto& impl = *impl_;
    VLM_LOG_SCOPE("Sandbox::Sandbox", "mod={} context={}", impl.config.mod_id, context_name(impl.config.context));
    impl.logger = &mod_logger(impl.config.mod_id);
    std::call_once(hooks_installed, [] {
        lua_set_step_hook(step_cost_hook);
        lua_set_compare_hook(compare_cost_hook);
        lua_set_cost_hook(cost_hook);
        lua_set_chain_hook(chain_cost_hook);
    });
    impl.lua = lua_newstate_seeded(sandbox_alloc, &impl);
    if (!impl.lua)
        throw std::runtime_error(fmt::format("mod '{}': cannot create a Lua state (memory cap {} bytes)",
                                             impl.config.mod_id, impl.config.limits.memory_cap));
    *static_cast<Impl**>(lua_getextraspace(impl.lua)) = &impl;
    lua_atpanic(impl.lua, sandbox_panic);
    lua_disable_weak_tables(impl.lua);
    const Body setup = [&impl](lua_State* lua) {
        lua_pushlstring(lua, std::string(100, '\0').c_str(), 100);
        lua_pop(lua, 1);
        impl.string_overhead = impl.last_string_object - 101;
        lua_pushliteral(lua, "mod script aborted by the sandbox");
        impl.abort_ref = luaL_ref(lua, LUA_REGISTRYINDEX);
        allowed_libraries(lua, impl.config);
    };
    const auto result = protected_run(impl, "<setup>", setup, {});
    if (result.status != CallStatus::ok) {
        lua_close(impl.lua);
        impl.lua = nullptr;
        throw std::runtime_error(fmt::format("mod '{}': cannot set up the Lua sandbox: {}: {}", impl.config.mod_id,
                                             call_status_name(result.status), result.message));
    }
    log_to(log::category("mods.lua"), log::Level::debug,
           "mod '{}' ({}): sandbox ready, {} bytes, budget {} instructions, cap {} bytes", impl.config.mod_id,
           context_name(impl.config.context), impl.bytes_in_use, impl.config.limits.instruction_budget,
           impl.config.limits.memory_cap);
}

Sandbox::~Sandbox() {
    if (impl_ && impl_->lua) lua_close(impl_->lua);
}

CallResult Sandbox::run(std::string_view chunk_name, std::string_view source) {
    const std::string name = "=" + std::string(chunk_name);
    const Body body = [&](lua_State* lua) {
        if (luaL_loadbufferx(lua, source.data(), source.size(), name.c_str(), "t") != LUA_OK) lua_error(lua);
        lua_call(lua, 0, 0);
    };
    return protected_run(*impl_, chunk_name, body, {});
}

CallResult Sandbox::call(std::string_view name, const ArgumentPusher& push, const ResultTaker& take) {
    const std::string global(name);
    const Body body = [&](lua_State* lua) {
        if (lua_getglobal(lua, global.c_str()) != LUA_TFUNCTION)
            luaL_error(lua, "the mod has no function '%s'", global.c_str());
        const int count = push ? push(lua) : 0;
        lua_call(lua, count, LUA_MULTRET);
        if (take) take(lua, 1, lua_gettop(lua));
    };
    return protected_run(*impl_, name, body, {});
}

CallResult Sandbox::protect(std::string_view name, const Body& body, DescribeCall describe) {
    return protected_run(*impl_, name, body, describe);
}

void Sandbox::suspend(std::string reason) {
    auto& impl = *impl_;
    impl.suspended = true;
    impl.suspension_reason = reason.empty() ? "suspended" : std::move(reason);
    log_to(*impl.logger, log::Level::info, "mod '{}' {} ({}) stays suspended (recorded in the save): {}",
           impl.config.mod_id, impl.config.version.empty() ? "?" : impl.config.version,
           context_name(impl.config.context), log::printable(impl.suspension_reason, 1024));
}

std::int32_t Sandbox::error_count() const {
    return impl_->error_count;
}

void Sandbox::set_error_count(std::int32_t count) {
    impl_->error_count = std::clamp(count, 0, std::max(impl_->config.limits.max_errors, 0));
}

bool Sandbox::suspended() const {
    return impl_->suspended;
}
const std::string& Sandbox::suspension_reason() const {
    return impl_->suspension_reason;
}

std::optional<ScriptFailure> Sandbox::take_failure() {
    auto failure = std::move(impl_->failure_record);
    impl_->failure_record.reset();
    return failure;
}

ScriptContext Sandbox::context() const {
    return impl_->config.context;
}
const Limits& Sandbox::limits() const {
    return impl_->config.limits;
}
log::Category& Sandbox::logger() const {
    return *impl_->logger;
}
lua_State* Sandbox::lua() const {
    return impl_->lua;
}
std::uint64_t Sandbox::memory_used() const {
    return impl_->bytes_in_use;
}

} // namespace vlm::scripting
