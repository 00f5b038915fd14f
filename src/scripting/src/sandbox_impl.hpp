#pragma once
#include <cstdint>
#include <optional>
#include <string>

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
    Failure failure = Failure::none;
    std::int32_t abort_ref = -2;
    std::int32_t error_count = 0;
    bool suspended = false;
    std::string suspension_reason;
    std::optional<ScriptFailure> failure_record;
    log::Category* logger = nullptr;
    std::string traceback;
};

} // namespace vlm::scripting
