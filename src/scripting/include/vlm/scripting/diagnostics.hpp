#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <vlm/core/log.hpp>
#include <vlm/scripting/types.hpp>
#include <vlm/sim/game_state.hpp>
#include <vlm/sim/mod_hooks.hpp>

namespace vlm::scripting {

/// What the sandbox knows of a failed call of a mod's script, for the mod's log.
struct ErrorReport {
    std::string_view mod_id;
    std::string_view mod_version;
    ScriptContext context = ScriptContext::sim;
    std::string_view hook;
    CallStatus status = CallStatus::error;
    std::string_view message;
    std::string_view traceback;
    std::string arguments;
    std::string game_time;
    std::int32_t error_count = 0;
    std::int32_t max_errors = 0;
    std::uint64_t instructions = 0;
    std::uint64_t instruction_budget = 0;
    std::uint64_t bytes = 0;
    std::uint64_t memory_cap = 0;
};

/// "mods." and the mod id, every byte but ASCII letters, digits, '-', '.' and '_' made '_'.
std::string mod_log_category(std::string_view mod_id);
/// The log category of one mod, so that a level spec entry can set one mod's level.
log::Category& mod_logger(std::string_view mod_id);
/// "YYY-MM-DD HH:00" of the state's calendar: when a mod was suspended, where a check run stands.
std::string format_game_hour(const sim::GameState& state);
/// "YYY-MM-DD HH:00 tick T" of the state's calendar.
std::string format_game_time(const sim::GameState& state);
/// "name=value" for each named argument of the row, blank-separated.
std::string named_arguments_text(const sim::HookInfo& row, std::span<const std::int64_t> values);
/// A one-line description of a queued hook event.
std::string event_text(const sim::HookEvent& event);
/// The multi-line text that the mod's log gets for a failed call.
std::string error_report(const ErrorReport& report);

} // namespace vlm::scripting
