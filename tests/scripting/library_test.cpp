#include <gtest/gtest.h>

#include <sys/resource.h>

#include <stdexcept>
#include <string>

#include <vlm/scripting/sandbox.hpp>

#include "log_capture.hpp"
#include "test_support.hpp"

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
        // A raised error is a C++ throw here: 500, 250 for each level of C calls it unwinds,
        // 100 for the pcall that catches it. Resuming costs 100, a yield 500 and its levels.
        {"", "pcall(error, 'x')", 500 + 250 + 100},
        {"", "local ok = pcall(string.rep)", 500 + 250 + 100},
        {"", "local ok = pcall(function() return nil + 1 end)", 500 + 250 + 100},
        // Three callbacks deep in gsub: four levels of C calls (and the matchers' 6 steps).
        {"f = function(n) if n == 0 then error('x') end string.gsub('a', 'a', function() f(n - 1) end) end",
         "pcall(f, 3)", 500 + 4 * 250 + 100 + 6},
        // A yield from the coroutine's own body leaves no level of C calls; the error inside the
        // wrapped coroutine is raised again by the wrapper, one level below pcall.
        {"co = coroutine.wrap(function() while true do coroutine.yield() end end)", "co()", 100 + 500},
        {"", "local ok = pcall(coroutine.wrap(function() error('x') end))", 100 + 500 + (500 + 250) + 100},
        // An error of the pattern matcher pays 100 for each level of its recursion (here five,
        // after the search's 3 and the matcher's 5 steps).
        {"", "local ok = pcall(string.find, 'aaaa', 'a?a?a?a?%')", 3 + 5 + 5 * 100 + 500 + 250 + 100},
        // Compiling a module: 4 per byte; then the compiler's error, two levels deep, and require
        // raising it again.
        {"", "local ok = pcall(require, 'broken')", 4 * 1001 + (500 + 2 * 250) + (500 + 250) + 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chunk);
        auto config = config_for(ScriptContext::sim);
        config.module_loader = [](std::string_view) { return std::string(1000, ' ') + "("; };
        Sandbox sandbox(config);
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

// The log shows a print's first 4,096 bytes and its whole length; a print of 600 arguments of a
// megabyte each builds no text of 600 megabytes outside the mod's memory cap.
TEST(SandboxLibrary, APrintOfManyLongStringsStaysSmall) {
    vlm::test::TempDir dir;
    vlm::log::Config log_config;
    log_config.file = dir.path() / "log.txt";
    vlm::test::restart_log(log_config);
    Sandbox sandbox(config_for(ScriptContext::sim));
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    const auto result = sandbox.run("p", "local s = ('\xc3\xa9'):rep(524288) local t = {} "
                                         "for i = 1, 600 do t[i] = s end print('ab', table.unpack(t))");
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    vlm::log::shutdown();
    ASSERT_EQ(result.status, CallStatus::ok) << result.message;
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 200 * 1024); // kilobytes
    std::string expected = "print: ab\t";
    for (int i = 0; i < 2046; ++i)
        expected += "\xc3\xa9";           // the character that the cut at 4,096 bytes splits is dropped
    expected += "...(629146202 bytes)\n"; // 600 x 1,048,576 + 600 tabs + 'ab'
    EXPECT_NE(vlm::test::read_file(log_config.file).find(expected), std::string::npos);
}

TEST(SandboxLibrary, MessagesNameTheFunctionAndTheLine) {
    struct Case {
        std::string chunk, message;
    };
    // clang-format off
    const Case cases[] = {
        {"string.find()",         "main.lua:1: bad argument #1 to 'find' (string expected, got no value)"},
        {"('x'):find()",          "main.lua:1: bad argument #1 to 'find' (string expected, got no value)"},
        {"setmetatable()",        "main.lua:1: bad argument #1 to 'setmetatable' (table expected, got no value)"},
        {"string.format()",       "main.lua:1: bad argument #1 to 'format' (string expected, got no value)"},
        {"string.format('%d', 'x')",
         "main.lua:1: bad argument #2 to 'format' (number expected, got string)"},
        {"string.gsub('x')",      "main.lua:1: bad argument #2 to 'gsub' (string expected, got no value)"},
        {"string.byte({})",       "main.lua:1: bad argument #1 to 'byte' (string expected, got table)"},
        {"string.pack('i4')",     "main.lua:1: bad argument #2 to 'pack' (number expected, got nil)"},
        {"table.sort({3, 1, 2}, 1)", "main.lua:1: bad argument #2 to 'sort' (function expected, got number)"},
        {"utf8.len()",            "main.lua:1: bad argument #1 to 'len' (string expected, got no value)"},
        {"local t = table.concat({{}})",
         "main.lua:1: invalid value (table) at index 1 in table for 'concat'"},
        {"\nlocal ok, e = pcall(string.rep) error(e, 0)",
         "bad argument #1 to 'string.rep' (string expected, got no value)"},
    };
    // clang-format on
    for (const auto context : {ScriptContext::sim, ScriptContext::ui}) {
        Sandbox sandbox(config_for(context));
        for (const auto& c : cases) {
            SCOPED_TRACE(c.chunk);
            EXPECT_EQ(sandbox.run("main.lua", c.chunk).message, c.message);
            sandbox.set_error_count(0);
        }
    }
}

TEST(SandboxLibrary, AYieldInsideXpcallResumes) {
    Sandbox sandbox(config_for(ScriptContext::sim));
    const auto result = sandbox.run("co", R"(
        local co = coroutine.wrap(function()
            local ok, v = xpcall(function() return coroutine.yield(1) + 1 end, function(m) return m end)
            return ok and v
        end)
        assert(co() == 1)
        assert(co(41) == 42))");
    EXPECT_EQ(result.status, CallStatus::ok) << result.message;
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
