#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include <lvlm.h>
#include <vlm/scripting/sandbox.hpp>

namespace vlm::scripting {

/// Why the running call is being aborted.
enum class Failure : std::uint8_t { none = 0, budget = 1, memory = 2 };

/// Opens the library that a mod script may use (the config's context selects the sim rules).
void allowed_libraries(lua_State* lua, const SandboxConfig& config);

/// What the allocator, the hooks and the library functions share with the sandbox.
struct Sandbox::Impl {
    SandboxConfig config;
    lua_State* lua = nullptr;
    std::uint64_t bytes_in_use = 0;
    bool refusal_pending = false;
    void* refused_block = nullptr;
    std::uint64_t refused_old_size = 0;
    std::uint64_t refused_new_size = 0;
    std::uint64_t string_overhead = 0;
    std::uint64_t last_string_object = 0;
    std::uint64_t refused_string_length = 0;
    std::uint64_t instructions = 0;
    std::uint64_t objects_freed = 0; // by the collector in the running call
    std::uint64_t strings_made = 0;  // in the running call
    Failure failure = Failure::none;
    std::int32_t abort_ref = -2;
    std::int32_t error_count = 0;
    bool suspended = false;
    std::string suspension_reason;
    std::optional<ScriptFailure> failure_record;
    log::Category* logger = nullptr;
    std::string traceback;
};

/// Runs `function` (returning a Lua result count); a standard exception that leaves it becomes a
/// Lua error with its text cut to `limit` bytes, raised after the exception is gone.
template <std::size_t limit, typename Function>
int raise_exceptions_in_lua(lua_State* lua, const Function& function) {
    char error[limit + 1];
    try {
        return function();
    } catch (const std::exception& e) {
        const std::string_view what = e.what();
        const std::size_t length = std::min(what.size(), limit);
        std::memcpy(error, what.data(), length);
        error[length] = '\0';
    }
    return luaL_error(lua, "%s", error);
}

/// One line in a mod's (or the runtime's) category, formatted only when its level passes.
template <typename... Args>
void log_to(log::Category& category, log::Level level, std::string_view format, const Args&... args) {
    if (category.threshold.load(std::memory_order_relaxed) <= level)
        log::detail::emit(category, level, VLM_CURRENT_LOCATION, format, args...);
}

} // namespace vlm::scripting
