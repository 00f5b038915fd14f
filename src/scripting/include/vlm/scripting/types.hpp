#pragma once
#include <cstdint>
#include <string_view>

namespace vlm::scripting {

/// Where a mod script runs: inside the simulation's ticks or beside the user interface.
enum class ScriptContext : std::uint8_t { sim = 0, ui = 1 };

/// The outcome of one protected call into a mod's Lua state.
enum class CallStatus : std::uint8_t { ok = 0, error = 1, budget_exceeded = 2, memory_exceeded = 3, suspended = 4 };

/// Why a mod was suspended.
enum class FailureKind : std::uint8_t {
    script_errors = 0,
    budget_exceeded = 1,
    memory_exceeded = 2,
    suspended_in_save = 3,
};

/// "sim", "ui", "?" for any other value.
std::string_view context_name(ScriptContext context);
/// "ok", "error", "instruction budget exceeded", "memory cap exceeded", "suspended", "?".
std::string_view call_status_name(CallStatus status);
/// "script errors", "instruction budget exceeded", "memory cap exceeded", "suspended in the save", "?".
std::string_view failure_kind_name(FailureKind kind);

} // namespace vlm::scripting
