// Any storage text: the reader refuses it or builds a table, never crashes; a table it builds
// writes back to a text that reads the same, and that text writes back unchanged.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <lvlm.h>
#include <vlm/scripting/sandbox.hpp>
#include <vlm/scripting/storage.hpp>

#include "fuzz_support.hpp"

using vlm::fuzz::check;

VLM_FUZZ_QUIET_LOGGING

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    vlm::scripting::SandboxConfig config;
    config.mod_id = "fuzz";
    config.limits.max_errors = 1'000'000;
    vlm::scripting::Sandbox sandbox(config);
    std::string first;
    const auto read = sandbox.protect("read", [&](lua_State* lua) {
        vlm::scripting::detail::storage_from_text(lua, text);
        first = vlm::scripting::detail::encode_storage(lua, -1);
    });
    if (read.status != vlm::scripting::CallStatus::ok) return 0;
    std::string second;
    const auto again = sandbox.protect("again", [&](lua_State* lua) {
        vlm::scripting::detail::storage_from_text(lua, first);
        second = vlm::scripting::detail::encode_storage(lua, -1);
    });
    check(again.status == vlm::scripting::CallStatus::ok);
    check(second == first);
    return 0;
}
