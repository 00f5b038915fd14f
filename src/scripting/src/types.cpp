/*
 * Maps the scripting enums to fixed English texts; the views point to string literals and so stay
 * valid for the whole run.
 */
#include <vlm/scripting/types.hpp>

namespace vlm::scripting {

std::string_view context_name(ScriptContext context) {
    switch (context) {
    case ScriptContext::sim:
        return "sim";
    case ScriptContext::ui:
        return "ui";
    }
    // Reached only by a value that is no enumerator, such as a cast number. Without a default
    // label, compilers can warn when a new enumerator has no case.
    return "?";
}

std::string_view call_status_name(CallStatus status) {
    switch (status) {
    case CallStatus::ok:
        return "ok";
    case CallStatus::error:
        return "error";
    case CallStatus::budget_exceeded:
        return "instruction budget exceeded";
    case CallStatus::memory_exceeded:
        return "memory cap exceeded";
    case CallStatus::suspended:
        return "suspended";
    }
    return "?";
}

// The budget and memory texts match those of call_status_name.
std::string_view failure_kind_name(FailureKind kind) {
    switch (kind) {
    case FailureKind::script_errors:
        return "script errors";
    case FailureKind::budget_exceeded:
        return "instruction budget exceeded";
    case FailureKind::memory_exceeded:
        return "memory cap exceeded";
    case FailureKind::suspended_in_save:
        return "suspended in the save";
    }
    return "?";
}

} // namespace vlm::scripting
