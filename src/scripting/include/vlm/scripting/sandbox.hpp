#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <vlm/core/log.hpp>
#include <vlm/scripting/types.hpp>

struct lua_State;

namespace vlm::scripting {

/// The bounds of one sandbox; the game's runtimes use the defaults.
struct Limits {
    std::uint64_t instruction_budget = 10'000'000; ///< instructions one call may spend
    std::uint64_t memory_cap = 67'108'864;         ///< bytes the state may hold at once
    std::int32_t max_errors = 3;                   ///< script errors after which the mod is suspended
    std::uint64_t string_limit = 1'048'576;        ///< largest string content in bytes
};

/// The set-up of one sandbox.
struct SandboxConfig {
    std::string mod_id;
    std::string version; ///< "?" in messages when empty
    ScriptContext context = ScriptContext::sim;
    Limits limits;
    /// Reads a file of the mod's package for `require`, by its path inside the package.
    std::function<std::optional<std::string>(std::string_view)> module_loader;
    /// Receives the text of `print`; without one it goes to the mod's log.
    std::function<void(std::string_view)> print_sink;
};

/// The outcome of one protected call; nothing a script does escapes as an exception.
struct CallResult {
    CallStatus status = CallStatus::ok;
    std::string message;
    std::string traceback;
    std::uint64_t instructions = 0;
};

/// A borrowed callable that describes the running call for an error report: its arguments text
/// and the game-time text. An empty one gives two empty texts.
class DescribeCall {
public:
    DescribeCall() = default;
    template <typename F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, DescribeCall>)
        DescribeCall(const F& describe) // NOLINT(google-explicit-constructor): passed like a lambda
        : object_(&describe), call_([](const void* object) { return (*static_cast<const F*>(object))(); }) {}

    std::pair<std::string, std::string> operator()() const {
        return call_ ? call_(object_) : decltype(call_(object_)){};
    }

private:
    const void* object_ = nullptr;
    std::pair<std::string, std::string> (*call_)(const void*) = nullptr;
};

/// The record of a mod's suspension, collected by the owning runtime.
struct ScriptFailure {
    std::string mod_id;
    std::string version;
    ScriptContext context = ScriptContext::sim;
    FailureKind kind = FailureKind::script_errors;
    std::string hook;
    std::string message;
    std::string when;
    std::int32_t error_count = 0;
};

/// One mod's Lua state in one context: bounded in instructions, memory and string size,
/// deterministic, with the reduced library, a count of script errors and a suspension state.
class Sandbox {
public:
    using ArgumentPusher = std::function<int(lua_State*)>;
    using ResultTaker = std::function<void(lua_State*, int first, int count)>;
    using Body = std::function<void(lua_State*)>;

    explicit Sandbox(SandboxConfig config);
    ~Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    /// Loads `source` as text (never a precompiled chunk) and runs it.
    CallResult run(std::string_view chunk_name, std::string_view source);
    /// Calls the global function `name`, with the pusher's arguments, handing all results to the taker.
    CallResult call(std::string_view name, const ArgumentPusher& push = {}, const ResultTaker& take = {});
    /// Runs `body` with the state inside one protected call.
    CallResult protect(std::string_view name, const Body& body, DescribeCall describe = {});

    /// Marks the sandbox suspended, as a save recorded it; no failure record.
    void suspend(std::string reason);
    std::int32_t error_count() const;
    /// Clamped to 0..max_errors.
    void set_error_count(std::int32_t count);
    bool suspended() const;
    const std::string& suspension_reason() const;
    std::optional<ScriptFailure> take_failure();

    ScriptContext context() const;
    const Limits& limits() const;
    log::Category& logger() const;
    lua_State* lua() const;
    std::uint64_t memory_used() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

/// The sandbox of a state (or of one of its coroutines).
Sandbox::Impl& impl_of(lua_State* lua);
/// Adds the cost of library work to the running call; aborts it past the budget.
void charge_instructions(lua_State* lua, std::uint64_t amount);

} // namespace vlm::scripting
