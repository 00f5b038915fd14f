#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include <vlm/scripting/sandbox.hpp>

#include "log_capture.hpp"

namespace {

using vlm::scripting::CallStatus;
using vlm::scripting::Sandbox;
using vlm::scripting::SandboxConfig;
using vlm::scripting::ScriptContext;

SandboxConfig config_for(ScriptContext context) {
    SandboxConfig config;
    config.mod_id = "lib_mod";
    config.version = "2.0.0";
    config.context = context;
    return config;
}

TEST(SandboxLibrary, Charges) {
    struct Case {
        std::string setup, chunk;
        std::uint64_t instructions;
    };
    const Case cases[] = {
        {"", "local s = ('a'):rep(0)", 0},
        {"", "local s = (''):rep(5)", 0},
        // 125 for the work, 125 for the 2,000-byte string that it makes.
        {"", "local s = ('ab'):rep(1000)", 250},
        {"t = {} for i = 1, 1000 do t[i] = 1000 - i end", "table.sort(t)", 10000},
        {"t = {} for i = 1, 1000 do t[i] = i end", "table.insert(t, 1)", 1000},
        {"t = {} for i = 1, 100 do t[i] = 'x' end", "local s = table.concat(t)", 100},
        {"", "local t = table.create(10, 6)", 16},
        {"s = ('x'):rep(800)", "local a = s:byte(1, -1)", 800},
        {"s = ('x'):rep(800)", "local a = s:find('y', 1, true)", 200 + 0},
        // Each step of utf8.codes pays for the continuation bytes it skips, divided by 16 per step.
        {"s = 'a' .. ('\\x80'):rep(1600)", "for p, c in utf8.codes(s) do end", 100},
        {"s = ('\\u{10000}'):rep(100)", "for p, c in utf8.codes(s) do end", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chunk);
        Sandbox sandbox(config_for(ScriptContext::sim));
        ASSERT_EQ(sandbox.run("setup", c.setup).status, CallStatus::ok);
        const auto result = sandbox.run("charged", c.chunk);
        EXPECT_EQ(result.status, CallStatus::ok) << result.message;
        EXPECT_EQ(result.instructions, c.instructions);
    }
}

TEST(SandboxLibrary, PackFormats) {
    struct Case {
        std::string format, sim_error;
    };
    const Case cases[] = {
        {"i4", ""},
        {"!4i8", ""},
        {"l", "format option 'l' differs between platforms (not allowed in the sim context; use sized options such as "
              "i8, I4, !8)"},
        {"!", "format option '!' without a size differs between platforms (not allowed in the sim context; use sized "
              "options such as i8, I4, !8)"},
        {"T", "format option 'T' differs between platforms (not allowed in the sim context; use sized options such as "
              "i8, I4, !8)"},
    };
    Sandbox sim(config_for(ScriptContext::sim));
    Sandbox ui(config_for(ScriptContext::ui));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        const std::string chunk = "local s = string.pack('" + c.format + "', 1)";
        const auto in_sim = sim.run("pack", chunk);
        EXPECT_EQ(in_sim.message, c.sim_error.empty() ? "" : "pack:1: " + c.sim_error);
        EXPECT_EQ(ui.run("pack", chunk).status, CallStatus::ok);
        sim.set_error_count(0);
    }
}

TEST(SandboxLibrary, PrintGoesToTheModLog) {
    vlm::test::LogCapture capture;
    Sandbox sandbox(config_for(ScriptContext::sim));
    ASSERT_EQ(sandbox.run("p", "print(1, nil, true)").status, CallStatus::ok);
    EXPECT_EQ(capture.lines_with("print: 1\tnil\ttrue").size(), 1u);

    std::string printed;
    auto config = config_for(ScriptContext::ui);
    config.print_sink = [&](std::string_view text) { printed = text; };
    Sandbox with_sink(config);
    ASSERT_EQ(with_sink.run("p", "print({}, 'a')").status, CallStatus::ok);
    EXPECT_EQ(printed.substr(0, 8), "table: #");
    EXPECT_EQ(printed.substr(printed.size() - 2), "\ta");
}

TEST(SandboxLibrary, PatternBombEndsAtTheSameCount) {
    std::uint64_t first = 0;
    for (int run = 0; run < 2; ++run) {
        Sandbox sandbox(config_for(ScriptContext::ui));
        const auto result = sandbox.run("bomb", "string.match(string.rep('a', 40), string.rep('a*', 40) .. 'b')");
        EXPECT_EQ(result.status, CallStatus::budget_exceeded);
        if (run == 0) first = result.instructions;
        EXPECT_EQ(result.instructions, first);
    }
}

} // namespace

namespace {

TEST(SandboxLibrary, AnExceptionInALibraryFunctionIsALuaErrorOfTheCaller) {
    auto config = config_for(ScriptContext::sim);
    config.print_sink = [](std::string_view) { throw std::runtime_error(std::string(300, 'x')); };
    Sandbox sandbox(config);
    const auto result = sandbox.run("caller", "\nprint('a')");
    EXPECT_EQ(result.status, CallStatus::error);
    EXPECT_EQ(result.message, "caller:2: " + std::string(255, 'x'));
    EXPECT_EQ(sandbox.run("caught", "return pcall(print, 1)").status, CallStatus::ok);
}

} // namespace
