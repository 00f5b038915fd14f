/*
 * Turns mod ids, game dates, hook arguments and failed calls into text for the log. The functions
 * keep no state of their own. event_text hands every hook except mod_event to
 * named_arguments_text, and error_report expects its arguments, game time and traceback already
 * rendered as strings in the ErrorReport.
 */
#include <vlm/scripting/diagnostics.hpp>

#include <fmt/format.h>

namespace vlm::scripting {
namespace {

bool category_byte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_';
}

} // namespace

// Bytes outside the accepted set become '_' one for one, so "my mod" gives "mods.my_mod". An empty
// id gives "mods._", which keeps the part after the dot from being empty.
std::string mod_log_category(std::string_view mod_id) {
    std::string name = "mods.";
    if (mod_id.empty()) return name + "_";
    for (const char c : mod_id)
        name += category_byte(c) ? c : '_';
    return name;
}

log::Category& mod_logger(std::string_view mod_id) {
    return log::category(mod_log_category(mod_id));
}

std::string format_game_hour(const sim::GameState& state) {
    return fmt::format("{:03}-{:02}-{:02} {:02}:00", state.year, state.month, state.day, state.hour);
}

std::string format_game_time(const sim::GameState& state) {
    return fmt::format("{} tick {}", format_game_hour(state), state.sub_tick);
}

// Stops at the shorter of names and values. An unnamed position is skipped together with its
// value: names "a", "", "c" with values 1, 2, 3 give "a=1 c=3".
std::string named_arguments_text(const sim::HookInfo& row, std::span<const std::int64_t> values) {
    std::string text;
    for (std::size_t i = 0; i < row.args.size() && i < values.size(); ++i) {
        if (row.args[i].empty()) continue;
        fmt::format_to(std::back_inserter(text), "{}{}={}", text.empty() ? "" : " ", row.args[i], values[i]);
    }
    return text;
}

std::string event_text(const sim::HookEvent& event) {
    if (event.id == sim::HookId::mod_event)
        return fmt::format("name={} data=[{}, {}, {}, {}]", log::printable(event.name, 128), event.args[0],
                           event.args[1], event.args[2], event.args[3]);
    return named_arguments_text(sim::hook_info(event.id), event.args);
}

std::string error_report(const ErrorReport& report) {
    std::string text =
        fmt::format("mod '{}' {} ({}) hook '{}'", report.mod_id, report.mod_version.empty() ? "?" : report.mod_version,
                    context_name(report.context), report.hook);
    auto out = std::back_inserter(text);
    if (report.game_time.empty())
        text += " (no game date)";
    else
        fmt::format_to(out, " at {}", report.game_time);
    // Only CallStatus::error is counted against max_errors; the other statuses are reported as an
    // immediate suspension, without a count.
    if (report.status == CallStatus::error)
        fmt::format_to(out, ": error {} of {}: {}", report.error_count, report.max_errors, report.message);
    else
        fmt::format_to(out, ": {} (suspended at once): {}", call_status_name(report.status), report.message);
    fmt::format_to(out, "\n  arguments: {}", report.arguments.empty() ? "(none)" : report.arguments);
    fmt::format_to(out, "\n  counters: {} of {} instructions, {} of {} bytes", report.instructions,
                   report.instruction_budget, report.bytes, report.memory_cap);
    if (report.traceback.empty()) {
        text += "\n  (no Lua traceback)";
        return text;
    }
    std::string_view rest = report.traceback;
    // Indents the traceback line by line. A newline at the very end adds no blank line, because
    // rest is then empty and the loop stops.
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        fmt::format_to(out, "\n  {}", rest.substr(0, end));
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return text;
}

} // namespace vlm::scripting
