/*
 * Runs Lua chunks in the mod sandbox and checks what they can reach, when they are stopped and
 * what is reported. Most tests build a sandbox from one shared configuration, run a chunk and
 * compare its status, message or instruction count. Going over the instruction budget or a memory
 * limit suspends a sandbox at once, while script errors do so at the third, so tests use fresh
 * sandboxes or reset the count between cases. The last test compares key orders and counts across
 * sandboxes and across processes.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>

#include <lvlm.h>
#include <vlm/scripting/sandbox.hpp>

#include "eval.hpp"
#include "log_capture.hpp"

namespace {

using vlm::scripting::CallResult;
using vlm::scripting::CallStatus;
using vlm::scripting::Sandbox;
using vlm::scripting::SandboxConfig;
using vlm::scripting::ScriptContext;

// Limits are left at their defaults, on which many expected texts depend: 10000000 instructions,
// 67108864 bytes and three script errors.
SandboxConfig config_for(ScriptContext context = ScriptContext::sim, std::map<std::string, std::string> files = {}) {
    SandboxConfig config;
    config.mod_id = "test_mod";
    config.version = "1.0.0";
    config.context = context;
    // The loader owns its copy of the files, so it stays valid after this function returns. An
    // empty result is what `require` reports as a module not found.
    config.module_loader = [files = std::move(files)](std::string_view path) -> std::optional<std::string> {
        const auto found = files.find(std::string(path));
        if (found == files.end()) return std::nullopt;
        return found->second;
    };
    return config;
}

using vlm::test::eval;

TEST(Sandbox, NoWayOut) {
    struct Case {
        std::string chunk, sim, ui;
    };
    // Each chunk has one expected text for the sim context and one for ui. The sim side also loses
    // what could differ between machines or runs, such as `math.random`, `math.sin` and '%p'
    // addresses. A NaN prints as "nan" whatever its sign, and 2.25 to one decimal gives 2.2
    // because the tie goes to the even digit. `table.create(3)` only reserves room, so its length
    // is 0.
    const Case cases[] = {
        {"return io", "nil", "nil"},
        {"return os", "nil", "nil"},
        {"return debug", "nil", "nil"},
        {"return package", "nil", "nil"},
        {"return load", "nil", "nil"},
        {"return loadfile", "nil", "nil"},
        {"return dofile", "nil", "nil"},
        {"return string.dump", "nil", "nil"},
        {"return collectgarbage", "nil", "nil"},
        {"return warn", "nil", "nil"},
        {"return getmetatable('')", "nil", "nil"},
        {"return getmetatable(setmetatable({}, {__metatable = 'locked'}))", "locked", "locked"},
        {"return ('x').dump", "nil", "nil"},
        {"return math.random", "nil", "function: builtin"},
        {"return math.sin", "nil", "function: builtin"},
        {"return math.sqrt(16) + math.floor(2.5) + math.pi - math.pi", "6.0", "6.0"},
        {"return 0/0", "nan", "nan"},
        {"return -(0/0)", "nan", "nan"},
        {"local x = 2 return x^0.5",
         "[error] probe:1: exponent must be an integer in the mod sandbox (got 0.5); use "
         "math.sqrt for roots",
         "[error] probe:1: exponent must be an integer in the mod sandbox (got 0.5); use math.sqrt for roots"},
        {"return 2^0.5", "[error] exponent must be an integer in the mod sandbox (got 0.5); use math.sqrt for roots",
         "[error] exponent must be an integer in the mod sandbox (got 0.5); use math.sqrt for roots"},
        {"return string.format('%.3f', 0/0)",
         "[error] probe:1: string.format: argument #2 is NaN or infinite (not allowed in the sim context)", "-nan"},
        {"return string.format('%5.1f%%', 2.25)", "  2.2%", "  2.2%"},
        {"return string.format('%p', {}) ~= nil",
         "[error] probe:1: string.format: '%p' shows an address (not allowed in the sim context)", "true"},
        {"return setmetatable({}, {__gc = print})",
         "[error] probe:1: setmetatable: '__gc' is not allowed in mod scripts",
         "[error] probe:1: setmetatable: '__gc' is not allowed in mod scripts"},
        {"return setmetatable({}, {__mode = 'k', __gc = 1})",
         "[error] probe:1: setmetatable: '__gc' is not allowed in mod scripts",
         "[error] probe:1: setmetatable: '__gc' is not allowed in mod scripts"},
        {"return setmetatable({}, {__mode = 'k'})",
         "[error] probe:1: setmetatable: '__mode' is not allowed in mod scripts",
         "[error] probe:1: setmetatable: '__mode' is not allowed in mod scripts"},
        {"return #table.create(3)", "0", "0"},
        {"return _VERSION", "Lua 5.4", "Lua 5.4"},
    };
    Sandbox sim(config_for(ScriptContext::sim));
    Sandbox ui(config_for(ScriptContext::ui));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chunk);
        EXPECT_EQ(eval(sim, c.chunk), c.sim);
        EXPECT_EQ(eval(ui, c.chunk), c.ui);
        // Many cases end in an error, and the third would suspend the sandbox and make the cases
        // after it fail. Starting each case from 0 keeps them independent.
        sim.set_error_count(0);
        ui.set_error_count(0);
    }
}

// `setmetatable` refuses a `__mode` it can see, but here the field is added to the metatable
// afterwards. In plain Lua the table would then turn weak and lose entries whose keys and values
// nothing else holds. The 20000 junk tables give the collector reason to run, and all 100 entries
// must still be there.
TEST(Sandbox, ModeAddedLaterLeavesTheTableStrong) {
    auto config = config_for(ScriptContext::ui);
    Sandbox sandbox(config);
    EXPECT_EQ(eval(sandbox, "local mt = {} local t = setmetatable({}, mt) mt.__mode = 'kv' "
                            "for i = 1, 100 do t[{}] = {} end "
                            "for i = 1, 20000 do local junk = {i} end "
                            "local n = 0 for _ in pairs(t) do n = n + 1 end return n"),
              "100");
}

TEST(Sandbox, Require) {
    Sandbox sandbox(
        config_for(ScriptContext::sim, {
                                           {"scripts/util/str.lua", "count = (count or 0) + 1 return {name = ...}"},
                                           {"scripts/none.lua", "x = 1"},
                                           {"scripts/a.lua", "return require('b')"},
                                           {"scripts/b.lua", "return require('a')"},
                                           {"scripts/bin.lua", "\x1bLua"},
                                       }));
    struct Case {
        std::string chunk, result;
    };
    // The global `count` goes up whenever str.lua runs, so the final 1 shows that the second
    // `require` used the stored result. A module that returns nothing yields true. Dots turn into
    // directories, so 'util.str' is scripts/util/str.lua. The name limit is 128 characters: 129 is
    // invalid, while 128 passes that check and fails only because there is no such file.
    const Case cases[] = {
        {"return require('util.str').name .. require('util.str').name .. count", "util.strutil.str1"},
        {"return require('none')", "true"},
        {"return require('a')", "[error] scripts/b.lua:1: require: module 'a' requires itself (cycle)"},
        {"return require('bin')", "[error] attempt to load a binary chunk (mode is 't')"},
        {"return require('missing')",
         "[error] probe:1: require: module 'missing' not found (no file scripts/missing.lua in this mod)"},
        {"return require('.a')",
         "[error] probe:1: require: invalid module name '.a' (letters, digits, '_' and '.' only)"},
        {"return require('a.')",
         "[error] probe:1: require: invalid module name 'a.' (letters, digits, '_' and '.' only)"},
        {"return require('a..b')",
         "[error] probe:1: require: invalid module name 'a..b' (letters, digits, '_' and '.' only)"},
        {"return require('a-b')",
         "[error] probe:1: require: invalid module name 'a-b' (letters, digits, '_' and '.' only)"},
        {"return require(string.rep('a', 129))", "[error] probe:1: require: invalid module name '" +
                                                     std::string(129, 'a') + "' (letters, digits, '_' and '.' only)"},
        {"return select(2, pcall(require, string.rep('a', 128)))", "require: module '" + std::string(128, 'a') +
                                                                       "' not found (no file scripts/" +
                                                                       std::string(128, 'a') + ".lua in this mod)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chunk);
        EXPECT_EQ(eval(sandbox, c.chunk), c.result);
        // Keeps the failing cases from adding up to the three errors that suspend a sandbox.
        sandbox.set_error_count(0);
    }
}

TEST(Sandbox, EndlessLoopsEndWithTheBudget) {
    // The second and third chunks wrap a first endless loop in `pcall` or `xpcall` and follow it
    // with another. The abort must get past the protected call, or the script could go on after
    // each one.
    for (const std::string chunk : {"while true do end", "pcall(function() while true do end end) while true do end",
                                    "xpcall(function() while true do end end, function() handled = true end) "
                                    "while true do end"}) {
        SCOPED_TRACE(chunk);
        Sandbox sandbox(config_for());
        const auto result = sandbox.run("loop", chunk);
        EXPECT_EQ(result.status, CallStatus::budget_exceeded);
        EXPECT_EQ(result.message, "instruction budget of 10000000 exceeded");
        // The count is past the budget when the call ends, not equal to it: reaching the budget
        // exactly is still allowed.
        EXPECT_GT(result.instructions, 10'000'000u);
        EXPECT_TRUE(sandbox.suspended());
        EXPECT_EQ(sandbox.suspension_reason(), "instruction budget exceeded in 'loop'");
        EXPECT_EQ(sandbox.run("again", "x = 1").status, CallStatus::suspended);
        // A failure is handed out once: taking it clears it, so the second call finds nothing.
        const auto failure = sandbox.take_failure();
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->kind, vlm::scripting::FailureKind::budget_exceeded);
        EXPECT_EQ(failure->hook, "loop");
        EXPECT_FALSE(sandbox.take_failure());
    }
    // The mod's xpcall handler never ran during the abort.
    Sandbox ui(config_for(ScriptContext::ui));
    ui.run("loop", "xpcall(function() while true do end end, function() handled = true end)");
    auto config = config_for();
    // A budget of a thousand million, a hundred times the default.
    config.limits.instruction_budget = 1'000'000'000;
    Sandbox check(config);
    EXPECT_EQ(eval(check, "return handled"), "nil");
}

// Scripts that repeat what costs the most time per counted instruction: raised errors, yields,
// resumes, deep unwinding, compiling, making strings and garbage. Each ends at a limit, the same
// way on every run; what that takes in time is the hostile-scripts benchmark's to show.
TEST(Sandbox, HostileScriptsEndAtALimitTheSameWay) {
    struct Case {
        std::string chunk;
        CallStatus status;
    };
    // All but one of the cases end here. Keeping a new string per turn meets the budget before the
    // memory cap, since each turn makes two strings at 50 instructions each. Keeping an empty
    // table per turn costs few instructions, so there the memory runs out first.
    constexpr auto budget = CallStatus::budget_exceeded;
    // clang-format off
    const Case cases[] = {
        {"while true do pcall(error, 'x') end", budget},
        {"while true do pcall(error, {}) end", budget},
        {"while true do pcall(string.rep) end", budget},
        {"while true do pcall(function() return nil + 1 end) end", budget},
        {"local h = function(m) return m end while true do xpcall(error, h, 'x') end", budget},
        {"while true do xpcall(error, error) end", budget},
        {"local co = coroutine.wrap(function() while true do coroutine.yield() end end) while true do co() end", budget},
        {"local co = coroutine.create(function() while true do coroutine.yield(1) end end) "
         "while true do coroutine.resume(co) end", budget},
        {"while true do pcall(coroutine.wrap(function() error('x') end)) end", budget},
        {"while true do coroutine.wrap(function() end)() end", budget},
        // A handler that resumed a coroutine 1.3 million times used to stay under the budget.
        {"local co = coroutine.wrap(function() while true do coroutine.yield() end end) "
         "for i = 1, 1300000 do co() end", budget},
        {"local c = setmetatable({}, {__close = function() error('x') end}) "
         "while true do pcall(function() local a <close> = c local b <close> = c end) end", budget},
        {"local function f(n) if n == 0 then error('x') end string.gsub('a', 'a', function() f(n - 1) end) end "
         "while true do pcall(f, 190) end", budget},
        {"local function f(n) if n == 0 then coroutine.yield() else pcall(f, n - 1) end end "
         "local co = coroutine.wrap(function() while true do f(190) end end) while true do co() end", budget},
        {"local s, p = ('a'):rep(190), ('a?'):rep(190) .. '%' while true do pcall(string.find, s, p) end", budget},
        {"for i = 1, 1000 do _G['x' .. i] = i end while true do pcall(string.rep) end", budget},
        {"while true do pcall(require, 'broken') end", budget},
        {"local i = 0 while true do i = i + 1 local s = 'x' .. i end", budget},
        {"local t, i = {}, 0 while true do i = i + 1 t[i] = 'x' .. i end", budget},
        {"while true do local t = {} end", budget},
        {"local t, i = {}, 0 while true do i = i + 1 t[i] = {} end", CallStatus::memory_exceeded},
        // Keys that all fall on one place of the table's hash part (multiples of its size less
        // one) make every look-up walk all of them: each step is charged as an instruction,
        // where these took seconds within a third of the budget.
        {"local t, k = table.create(0, 131072), 131071 for j = 1, 65536 do t[j * k] = j end", budget},
        {"local t, k = {}, 4095 for j = 1, 3000 do t[j * k] = j end "
         "for i = 1, 200000 do local x = t[4001 * k] end", budget},
        {"local t, k = {}, 4095 for j = 1, 3000 do t[j * k] = j end "
         "for i = 1, 100 do for _ in pairs(t) do end end", budget},
    };
    // clang-format on
    const std::map<std::string, std::string> files = {{"scripts/broken.lua", std::string(100'000, ' ') + "("}};
    // In broken.lua the compiler has to read through 100,000 spaces before it meets the lone
    // bracket that makes it fail, so a single `require` call does much work.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chunk);
        // Two new sandboxes per case: a run that hits a limit suspends its sandbox, so the same
        // one could not repeat it.
        Sandbox first(config_for(ScriptContext::sim, files));
        Sandbox second(config_for(ScriptContext::sim, files));
        const auto a = first.run("main.lua", c.chunk);
        const auto b = second.run("main.lua", c.chunk);
        EXPECT_EQ(a.status, c.status);
        // 67108864 bytes are 64 MiB. Comparing the instruction counts below is stricter than
        // comparing status and message: the two runs must stop at exactly the same point.
        EXPECT_EQ(a.message, c.status == budget ? "instruction budget of 10000000 exceeded"
                                                : "memory cap of 67108864 bytes exceeded");
        EXPECT_EQ(b.status, a.status);
        EXPECT_EQ(b.message, a.message);
        EXPECT_EQ(b.instructions, a.instructions);
    }
}

// A table that grows with keys made to collide moves them all at each resize; the move must not
// look each one up along their common chain, which took five seconds inside a single
// instruction before the budget could end the call.
TEST(Sandbox, ATableGrownWithCollidingKeysEndsAtTheBudgetInTime) {
    // Once the hash part has 131072 places, every multiple of 131071 falls on the same one. Past
    // 65536 keys an insertion walks a chain of that length, and at one instruction per step
    // roughly 150 such insertions use up the 10000000.
    Sandbox sandbox(config_for());
    const auto start = std::chrono::steady_clock::now();
    const auto result = sandbox.run("main.lua", "local t, k = {}, 131071 for j = 1, 1000000 do t[j * k] = j end");
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(result.status, CallStatus::budget_exceeded);
    // The status alone would not show a slow resize, because the budget ends the call either way.
    // This is elapsed time, so a heavily loaded machine or a slow build can exceed it too.
    EXPECT_LT(elapsed, std::chrono::milliseconds(1500));
}

// New strings (50 instructions each) and objects freed by the collector (20 each) are charged
// per 1,000, so a short call is not charged for the few it makes.
TEST(Sandbox, StringsAndGarbageAreCharged) {
    // 200,000 strings at 50 instructions each already make 10,000,000, the whole default budget,
    // so the limit is raised to let the loops finish.
    auto config = config_for();
    config.limits.instruction_budget = 1'000'000'000;
    Sandbox sandbox(config);
    // 100,000 numbers turned into strings and 100,000 joined strings.
    const auto strings = sandbox.run("strings", "for i = 1, 100000 do local s = 'x' .. i end");
    EXPECT_GE(strings.instructions, 200'000u * 50);
    // Most of 100,000 empty tables are collected during the call.
    const auto garbage = sandbox.run("garbage", "for i = 1, 100000 do local t = {} end");
    // Asks for only half of the 100,000 tables, since those made last may still be waiting for the
    // collector when the call ends.
    EXPECT_GE(garbage.instructions, 50'000u * 20);
    // The chunk does execute a few instructions, yet the count is 0: it advances in steps, and a
    // call this short ends before the first one.
    EXPECT_EQ(sandbox.run("few", "local s = 'a' .. 1").instructions, 0u);
}

TEST(Sandbox, BudgetReachedExactlyIsAllowed) {
    auto config = config_for();
    // The count of so short a chunk stays at 0, which equals the budget but does not exceed it. A
    // check for "at least" in place of "more than" would stop it.
    config.limits.instruction_budget = 0;
    Sandbox sandbox(config);
    EXPECT_EQ(sandbox.run("short", "local x = 1").status, CallStatus::ok);
}

TEST(Sandbox, MemoryLimits) {
    {
        Sandbox sandbox(config_for());
        // Exactly 1 MiB is the longest string allowed; one byte more is refused below. Both memory
        // limits share a status, so only the message tells the string limit from the cap on total
        // memory.
        EXPECT_EQ(sandbox.run("exact", "local s = string.rep('x', 1048576)").status, CallStatus::ok);
        const auto result = sandbox.run("big", "local s = string.rep('x', 1048577)");
        EXPECT_EQ(result.status, CallStatus::memory_exceeded);
        EXPECT_EQ(result.message, "a string of 1048577 bytes was refused: at most 1048576 bytes per string");
        EXPECT_EQ(sandbox.suspension_reason(), "memory cap exceeded in 'big'");
    }
    {
        // Needs a new sandbox, since the one above is suspended. Here no single object is large:
        // the small tables are all kept in `t` and add up to the cap.
        Sandbox sandbox(config_for());
        const auto result = sandbox.run("grow", "local t = {} for i = 1, 1e9 do t[i] = {i} end");
        EXPECT_EQ(result.status, CallStatus::memory_exceeded);
        EXPECT_EQ(result.message, "memory cap of 67108864 bytes exceeded");
        EXPECT_EQ(sandbox.run("next", "x = 1").status, CallStatus::suspended);
    }
}

TEST(Sandbox, ScriptErrorsSuspendAtTheLimit) {
    // Must exist before the errors are raised, as the log lines they leave are checked at the end.
    vlm::test::LogCapture capture;
    Sandbox sandbox(config_for());
    for (int i = 1; i <= 2; ++i) {
        EXPECT_EQ(sandbox.run("hook", "error('bad')").status, CallStatus::error);
        EXPECT_FALSE(sandbox.suspended());
        EXPECT_EQ(sandbox.error_count(), i);
    }
    // Calling a function the mod does not have counts as a script error like a raised one, and as
    // the third it suspends the mod.
    const auto third = sandbox.call("missing");
    EXPECT_EQ(third.status, CallStatus::error);
    EXPECT_EQ(third.message, "the mod has no function 'missing'");
    EXPECT_EQ(sandbox.suspension_reason(), "3 script errors; last in 'missing': the mod has no function 'missing'");
    const auto after = sandbox.run("hook", "x = 1");
    // A refused run gives the reason for the suspension as its message, not an error of its own.
    EXPECT_EQ(after.status, CallStatus::suspended);
    EXPECT_EQ(after.message, sandbox.suspension_reason());
    // Two errors were raised in 'hook', but only the first is logged as 1 of 3, hence one match.
    EXPECT_EQ(
        capture.lines_with("mod 'test_mod' 1.0.0 (sim) hook 'hook' (no game date): error 1 of 3: hook:1: bad").size(),
        1u);
    // Logged when the suspension happens and not again for the refused run after it.
    EXPECT_EQ(capture.lines_with("suspended for the rest of the game: 3 script errors").size(), 1u);
}

TEST(Sandbox, ErrorValues) {
    struct Case {
        std::string chunk, message;
    };
    // Lua puts a position only before string messages, so 42 and 0.1 come through bare, and level
    // 0 leaves it off the last one. A table is described by its type, without an address that
    // would vary. Control bytes are written out: byte 1 becomes \x01.
    const Case cases[] = {
        {"error({})", "(error object is a table value)"},
        {"error(42)", "42"},
        {"error(0.1)", "0.1"},
        {"error('a\\1b', 0)", "a\\x01b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chunk);
        // A sandbox of its own for each case, as four errors in one would pass the limit of three.
        Sandbox sandbox(config_for());
        EXPECT_EQ(sandbox.run("e", c.chunk).message, c.message);
    }
}

TEST(Sandbox, CallsAndBodies) {
    Sandbox sandbox(config_for());
    // Defines `add` as a global that outlives this run, so that the call below can find it by
    // name.
    ASSERT_EQ(sandbox.run("main", "function add(a, b) return a + b, a * b end").status, CallStatus::ok);
    std::vector<lua_Integer> results;
    const auto result = sandbox.call(
        "add",
        [](lua_State* lua) {
            lua_pushinteger(lua, 3);
            lua_pushinteger(lua, 4);
            // Has to match the number of values just pushed, as it tells the sandbox how many
            // arguments to pass.
            return 2;
        },
        [&](lua_State* lua, int first, int count) {
            // Results lie on the Lua stack from `first` on and are read in order: 3 + 4 = 7, then
            // 3 * 4 = 12.
            for (int i = first; i < first + count; ++i)
                results.push_back(lua_tointeger(lua, i));
        });
    EXPECT_EQ(result.status, CallStatus::ok);
    EXPECT_EQ(results, (std::vector<lua_Integer>{7, 12}));

    // An exception thrown by C++ code in the body ends as an error result and does not reach the
    // caller. Its text is cut to 511 characters, here from 600.
    const auto thrown = sandbox.protect("body", [](lua_State*) { throw std::runtime_error(std::string(600, 'e')); });
    EXPECT_EQ(thrown.status, CallStatus::error);
    EXPECT_EQ(thrown.message, std::string(511, 'e'));
    // Neither the call with results nor the failed body may leave values on the stack, or they
    // would pile up over a long game.
    EXPECT_EQ(lua_gettop(sandbox.lua()), 0);
}

TEST(Sandbox, ErrorCountAndSuspensionFromASave) {
    Sandbox sandbox(config_for());
    // A restored count is forced into the range from 0 to the limit: 5 becomes 3 and -1 becomes 0.
    sandbox.set_error_count(5);
    EXPECT_EQ(sandbox.error_count(), 3);
    sandbox.set_error_count(-1);
    EXPECT_EQ(sandbox.error_count(), 0);
    sandbox.suspend("");
    EXPECT_EQ(sandbox.suspension_reason(), "suspended");
    EXPECT_EQ(sandbox.run("x", "x = 1").status, CallStatus::suspended);
    // A suspension set through `suspend` leaves no failure to take, unlike one caused by the
    // budget.
    EXPECT_FALSE(sandbox.take_failure());
}

/// What a script shows of its state: the instructions counted, the key orders and the texts of
/// coroutines (which are made apart from the other objects).
std::string fingerprint() {
    Sandbox sandbox(config_for());
    // In plain Lua, tables and functions used as keys are ordered by their addresses, which change
    // between runs. The values i and -i record the order in which these keys are visited, and
    // `tostring({})` adds the text shown for an object.
    const std::string chunk = "local t, objects = {}, {} "
                              "for i = 1, 200 do t['k' .. i] = i objects[{}] = i objects[function() end] = -i end "
                              "local out = {} for k, v in pairs(t) do out[#out + 1] = k end "
                              "for k, v in pairs(objects) do out[#out + 1] = v end "
                              "local names = {} for k in pairs(_G) do names[#names + 1] = k end "
                              "return table.concat(out, ',') .. table.concat(names, ',') .. tostring({})";
    std::string text = eval(sandbox, chunk);
    const std::string threads = "local body = function() end "
                                "local a, b = coroutine.create(body), coroutine.create(body) "
                                "local keyed = {} for i = 1, 24 do keyed[coroutine.create(body)] = i end "
                                "local order = {} for k, v in pairs(keyed) do order[#order + 1] = v end "
                                "return tostring(a) .. ' ' .. tostring(b) .. ' ' .. table.concat(order, ',')";
    const auto coroutines = eval(sandbox, threads);
    // Coroutines must print as a number after '#', since an address would make the fingerprint
    // differ between processes.
    EXPECT_TRUE(coroutines.starts_with("thread: #")) << coroutines;
    text += " " + coroutines;
    // Thirty 'a*' in a row with no 'b' to find make the matcher try a vast number of splits, so
    // the work inside `string.find` must count toward the budget. This has to come last, because
    // it suspends the sandbox.
    const auto bomb = sandbox.run("bomb", "string.find(string.rep('a', 30), string.rep('a*', 30) .. 'b')");
    return text + " bomb " + std::string(vlm::scripting::call_status_name(bomb.status)) + " " +
           std::to_string(bomb.instructions);
}

TEST(Sandbox, SameOrdersAndCountsInEverySandbox) {
    const auto first = fingerprint();
    // Checked first, since two equal fingerprints could otherwise agree on a wrong outcome.
    EXPECT_NE(first.find("bomb instruction budget exceeded"), std::string::npos);
    EXPECT_EQ(fingerprint(), first);
    // Set only in the child process started below. It compares its own fingerprint with the
    // parent's and returns here; without the return it would start a further child, and so on
    // without end.
    if (const char* expected = std::getenv("VLM_SANDBOX_FINGERPRINT")) {
        EXPECT_EQ(first, expected);
        return;
    }
    // A second process, with other addresses (ASLR) and other allocations before it.
    const auto self = std::filesystem::read_symlink("/proc/self/exe").string();
    // The fingerprint and the program's path go to the shell in single quotes, so neither may
    // contain one. The path comes from /proc, which ties this part to Linux. The filter limits the
    // child to this one test.
    const std::string command = "VLM_SANDBOX_FINGERPRINT='" + first + "' '" + self +
                                "' --gtest_filter=Sandbox.SameOrdersAndCountsInEverySandbox > /dev/null";
    // The result is 0 only if the child's test passed. Its output is discarded, so a mismatch
    // shows here merely as a nonzero value.
    EXPECT_EQ(std::system(command.c_str()), 0);
}

} // namespace
