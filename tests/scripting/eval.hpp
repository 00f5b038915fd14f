#pragma once
#include <string>

#include <lvlm.h>
#include <vlm/scripting/sandbox.hpp>

namespace vlm::test {

/// The text of the first result of `chunk` ("nil" when it returns nothing), or "[status] message"
/// when the call fails.
inline std::string eval(scripting::Sandbox& sandbox, const std::string& chunk) {
    std::string text;
    const auto result = sandbox.run("probe", "__result = tostring(((function() " + chunk + " end)()))");
    if (result.status != scripting::CallStatus::ok)
        return "[" + std::string(scripting::call_status_name(result.status)) + "] " + result.message;
    sandbox.protect("read", [&](lua_State* lua) {
        lua_getglobal(lua, "__result");
        text = lua_tostring(lua, -1);
    });
    return text;
}

} // namespace vlm::test
