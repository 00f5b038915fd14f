/*
 * Tests how one mod's Lua sandbox is bound and used. bind_mod turns a filled ModState into a
 * sandbox with the vlm table, run_main then runs the main script, which registers hooks, and short
 * probe chunks check what scripts see afterwards. Most tests go through TestMod, whose constructor
 * fills the state and binds it at once, so a test starts from the binding result and must have a
 * sandbox before it evaluates anything. Outcomes are checked in up to three places: the returned
 * result, the fields of the ModState, and the log lines, for which the capture is created before
 * the mod.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <lvlm.h>
#include <vlm/scripting/api_bind.hpp>

#include "eval.hpp"
#include "log_capture.hpp"
#include "test_support.hpp"

namespace {

using vlm::scripting::CallStatus;
using vlm::scripting::Deprecation;
using vlm::scripting::ScriptContext;
using vlm::scripting::detail::ApiTable;
using vlm::scripting::detail::ModState;
using Files = std::map<std::string, std::string>;

// Serves both as the key in the script map and as the chunk name, so Lua errors from it start with
// "scripts/main.lua:<line>:".
constexpr std::string_view main_script = "scripts/main.lua";

// The closure owns its map, but `calls` is only borrowed: the counter must outlive the lookup. A
// missing name gives nullopt, which keeps it distinct from a file with empty content.
vlm::scripting::TextLookup lookup_in(Files files, int* calls = nullptr) {
    return [files = std::move(files), calls](std::string_view name) -> std::optional<std::string> {
        // Counted before the search, so a miss counts as a lookup too.
        if (calls) ++*calls;
        // The map compares std::string keys without a transparent comparator, so the view has to
        // be copied into a string first.
        const auto found = files.find(std::string(name));
        if (found == files.end()) return std::nullopt;
        return found->second;
    };
}

// Reads argument 1 as an integer from 0 to 10, both ends included; "n" is the name that error
// messages show. A refused argument raises a Lua error inside integer_in_range, so the push is
// then never reached.
int lua_small_integer(lua_State* lua) {
    lua_pushinteger(lua, vlm::scripting::detail::integer_in_range(lua, 1, 0, 10, "n"));
    return 1;
}

int lua_nothing(lua_State*) {
    return 0;
}

/// The entries the two runtimes would add, as far as these tests need them.
void test_binder(const ApiTable& vlm) {
    vlm.set_function("small_integer", lua_small_integer);
    // The context-specific names must stay in separate branches: CommonEntries and BoundNames
    // check that filter and storage are absent in ui, and that commands is absent in sim.
    if (vlm.state().context == ScriptContext::sim) {
        vlm.set_function("filter", vlm::scripting::detail::lua_filter);
        vlm.table("storage");
    } else {
        vlm.table("commands").set_function("bank_open", lua_nothing);
    }
}

/// The lines with this level and category whose message is `message`.
std::size_t logged(const std::vector<std::string>& lines, std::string level, std::string_view category,
                   std::string_view message) {
    // The level column is five characters wide, so "INFO" gains one space and the head becomes
    // "INFO  [mods] ", while "ERROR" stays as it is.
    level.resize(5, ' ');
    const std::string head = level + " [" + std::string(category) + "] ";
    // Including the "): " that precedes the message, and matching at the end of the line, ties the
    // whole message down: looking for "t" does not count a line whose message merely ends in t.
    const std::string tail = "): " + std::string(message);
    return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.find(head) != std::string::npos && line.ends_with(tail);
    }));
}

// Sets max_errors far above the number of failing chunks that a test runs in one sandbox, so a
// table of expected errors can share a mod. The other limits keep their defaults.
vlm::scripting::Limits test_limits() {
    vlm::scripting::Limits limits;
    limits.max_errors = 1000;
    return limits;
}

/// A mod "m" 1.2.3 with the given scripts and texts, bound in the given context.
struct TestMod {
    // The sandbox inside is null after a refused binding.
    ModState state;
    vlm::scripting::CallResult bound;
    // The text lookup in `state` keeps the address of this counter, so a copied or moved TestMod
    // would go on counting in the old object.
    int text_lookups = 0;

    // Does not assert success, because some tests want the refusal; they read `bound` instead.
    explicit TestMod(ScriptContext context = ScriptContext::sim, Files scripts = {}, Files texts = {},
                     std::optional<vlm::mods::ApiVersion> declared = {}, vlm::scripting::ApiLevel api = {}) {
        state.info.id = "m";
        state.info.version = "1.2.3";
        state.info.api_version = declared;
        state.info.script_lookup = lookup_in(std::move(scripts));
        state.info.text_lookup = lookup_in(std::move(texts), &text_lookups);
        state.context = context;
        state.api = api;
        // Comes last because binding works from the fields filled in above.
        bound = vlm::scripting::detail::bind_mod(state, test_limits(), test_binder);
    }

    // Dereferences the sandbox, so it may be called only after a successful binding. A Lua error
    // comes back as text, such as "[error] probe:1: ...", and a chunk without a result gives
    // "nil".
    std::string eval(const std::string& chunk) { return vlm::test::eval(*state.sandbox, chunk); }
};

// A mod is accepted when its major version is 1 and its revision is not above the provided one.
// With revision 3 provided, a mod declaring 1.2 binds with declared_revision 2, and a mod that
// declares nothing counts as declaring 3.
TEST(ModApi, DeclaredVersions) {
    vlm::test::LogCapture capture;
    struct Case {
        std::optional<vlm::mods::ApiVersion> declared;
        std::uint32_t provided;
        // Empty means that binding must succeed.
        std::string refusal;
        std::uint32_t declared_revision;
    };
    const Case cases[] = {
        {{}, 0, "", 0},
        {vlm::mods::ApiVersion{1, 0}, 0, "", 0},
        {vlm::mods::ApiVersion{1, 1}, 0, "mod 'm' needs Lua API 1.1, this Velmora provides 1.0", 0},
        {vlm::mods::ApiVersion{2, 0}, 0, "mod 'm' needs Lua API 2.0, this Velmora provides 1.0", 0},
        {vlm::mods::ApiVersion{0, 0}, 0, "mod 'm' needs Lua API 0.0, this Velmora provides 1.0", 0},
        {vlm::mods::ApiVersion{1, 2}, 3, "", 2},
        {{}, 3, "", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.refusal);
        TestMod mod(ScriptContext::sim, {}, {}, c.declared, {c.provided, {}});
        if (c.refusal.empty()) {
            EXPECT_EQ(mod.bound.status, CallStatus::ok) << mod.bound.message;
            EXPECT_EQ(mod.state.declared_revision, c.declared_revision);
            // Scripts see the provided revision, not the declared one: the mod that declares 1.2
            // still reads "1.3" here.
            EXPECT_EQ(mod.eval("return vlm.API_MAJOR .. '.' .. vlm.API_REVISION"), "1." + std::to_string(c.provided));
        } else {
            EXPECT_EQ(mod.bound.status, CallStatus::error);
            EXPECT_EQ(mod.bound.message, c.refusal);
            EXPECT_EQ(mod.state.sandbox, nullptr);
            // The capture spans all the cases, so a count of one relies on each refusal text being
            // different.
            EXPECT_EQ(logged(capture.lines(), "ERROR", "mods", c.refusal + "; the mod is not loaded"), 1u);
        }
    }
}

TEST(ModApi, CommonEntries) {
    TestMod mod;
    ASSERT_EQ(mod.bound.status, CallStatus::ok) << mod.bound.message;
    // Has no version, which scripts must see as '0.0.0'.
    ModState with_settings;
    with_settings.info.id = "s";
    with_settings.info.settings = {{"on", true}, {"count", std::int64_t{-7}}, {"mode", std::string("high")}};
    // An empty binder is allowed: the common entries, among them vlm.mod, are bound without it.
    ASSERT_EQ(vlm::scripting::detail::bind_mod(with_settings, test_limits(), {}).status, CallStatus::ok);
    struct Case {
        std::string chunk, sim, ui;
    };
    // The rows share two mods and run in order. The last one overwrites vlm.mod.id, which the
    // first one reads, so it has to stay at the end.
    const Case cases[] = {
        {"return vlm.mod.id .. ' ' .. vlm.mod.version", "m 1.2.3", "m 1.2.3"},
        {"return math.type(vlm.API_MAJOR)", "integer", "integer"},
        // The read functions are the same in both contexts.
        {"return type(vlm.cash) .. ' ' .. type(vlm.date) .. ' ' .. type(vlm.economy.status)",
         "function function function", "function function function"},
        {"return type(vlm.filter) .. ' ' .. type(vlm.storage)", "function table", "nil nil"},
        {"return type(vlm.commands)", "nil", "table"},
        {"return next(vlm.mod.settings)", "nil", "nil"},
        // An ordinary table: scripts may change it.
        {"vlm.mod.id = 'x' vlm.extra = 1 return vlm.mod.id .. vlm.extra", "x1", "x1"},
    };
    TestMod ui(ScriptContext::ui);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chunk);
        EXPECT_EQ(mod.eval(c.chunk), c.sim);
        EXPECT_EQ(ui.eval(c.chunk), c.ui);
    }
    // The asserts run inside Lua to check the types as well as the values: -7 has to arrive as an
    // integer, not as the float -7.0.
    const auto result = with_settings.sandbox->run(
        "settings", "assert(vlm.mod.settings.on == true and math.type(vlm.mod.settings.count) == 'integer' and "
                    "vlm.mod.settings.count == -7 and vlm.mod.settings.mode == 'high' and vlm.mod.version == '0.0.0')");
    EXPECT_EQ(result.status, CallStatus::ok) << result.message;
}

// Each case runs a one-line main script and checks the error, the hook mask and the registered
// names together. Event and filter hooks set their own bit, mod events share one bit and also keep
// their name, and game.init, game.save and the ui hooks are kept by name alone.
TEST(ModApi, HookNames) {
    // Two characters plus 126 make 128 bytes, the longest name accepted; the case that appends one
    // more 'b' is refused as unknown.
    const std::string long_event = "a." + std::string(126, 'b');
    struct Case {
        ScriptContext context;
        std::string call, error;
        std::uint64_t mask;
        std::vector<std::string> names;
    };
    constexpr auto sim = ScriptContext::sim;
    constexpr auto ui = ScriptContext::ui;
    // The shift needs a 64-bit operand, since bit 40 does not fit in an unsigned int.
    const std::uint64_t mod_event = std::uint64_t{1} << 40;
    // Starts with the closing quote, because the cases put "vlm.on: '<name>" in front of it.
    const std::string ui_refusal = "' is not a ui hook (ui.screen_opened, ui.window_opened, ui.message_shown)";
    const Case cases[] = {
        {sim, "vlm.on('time.day', f)", "", 1u << 1, {}},
        {sim, "vlm.filter('game.end_check', f)", "", 1u << 22, {}},
        {sim,
         "vlm.on('game.end_check', f)",
         "vlm.on: 'game.end_check' is not an event hook (filters use vlm.filter)",
         0,
         {}},
        {sim, "vlm.on('mod.event', f)", "vlm.on: 'mod.event' is not an event hook (filters use vlm.filter)", 0, {}},
        {sim, "vlm.filter('time.day', f)", "vlm.filter: 'time.day' is not a filter hook", 0, {}},
        {sim, "vlm.filter('game.init', f)", "vlm.filter: 'game.init' is not a filter hook", 0, {}},
        {sim, "vlm.on('game.init', f) vlm.on('game.save', f)", "", 0, {"game.init", "game.save"}},
        {sim, "vlm.on('other_mod.tick', f)", "", mod_event, {"other_mod.tick"}},
        {sim, "vlm.on('" + long_event + "', f)", "", mod_event, {long_event}},
        {sim,
         "vlm.on('" + long_event + "b', f)",
         "vlm.on: unknown hook '" + long_event + "b' (mod events are named '<mod_id>.<name>')",
         0,
         {}},
        {sim, "vlm.on('nodot', f)", "vlm.on: unknown hook 'nodot' (mod events are named '<mod_id>.<name>')", 0, {}},
        {sim, "vlm.on('.x', f)", "vlm.on: unknown hook '.x' (mod events are named '<mod_id>.<name>')", 0, {}},
        {sim, "vlm.on('x.', f)", "vlm.on: unknown hook 'x.' (mod events are named '<mod_id>.<name>')", 0, {}},
        {sim,
         "vlm.on('game.over', f)",
         "vlm.on: unknown hook 'game.over' (mod events are named '<mod_id>.<name>')",
         0,
         {}},
        {sim,
         "vlm.on('ui.screen_opened', f)",
         "vlm.on: unknown hook 'ui.screen_opened' (mod events are named '<mod_id>.<name>')",
         0,
         {}},
        {sim, "vlm.on('time.day', 5)", "vlm.on('time.day'): the second argument must be a function", 0, {}},
        {sim, "vlm.filter('news.fire')", "vlm.filter('news.fire'): the second argument must be a function", 0, {}},
        {ui, "vlm.on('ui.screen_opened', f)", "", 0, {"ui.screen_opened"}},
        {ui, "vlm.on('time.day', f)", "vlm.on: 'time.day" + ui_refusal, 0, {}},
        {ui, "vlm.on('game.init', f)", "vlm.on: 'game.init" + ui_refusal, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        TestMod mod(c.context, {{std::string(main_script), "local f = function() end " + c.call}});
        ASSERT_EQ(mod.bound.status, CallStatus::ok);
        const auto result = vlm::scripting::detail::run_main(mod.state, main_script);
        EXPECT_EQ(result.message, c.error.empty() ? "" : "scripts/main.lua:1: " + c.error);
        // A refused call must leave no trace: the cases with an error expect mask 0 and no names.
        EXPECT_EQ(mod.state.hook_mask, c.mask);
        EXPECT_EQ(std::vector<std::string>(mod.state.registered_names.begin(), mod.state.registered_names.end()),
                  c.names);
        for (const auto& name : c.names)
            EXPECT_TRUE(mod.state.has_named_handler(name));
        // Has to be cleared after a failed script as well, or later code could still register
        // hooks.
        EXPECT_FALSE(mod.state.main_running);
    }
}

// Registering the same function twice keeps both entries, so a, b, a runs as "aba". Registration
// is open while the main script runs, including files it requires, and closed afterwards, even for
// a handler that is running.
TEST(ModApi, HandlersRunInRegistrationOrderAndOnlyMainRegisters) {
    TestMod mod(ScriptContext::sim,
                {{std::string(main_script), "order = ''\n"
                                            "local a = function() order = order .. 'a' end\n"
                                            "vlm.on('time.day', a)\n"
                                            "vlm.on('time.day', function() order = order .. 'b' end)\n"
                                            "vlm.on('time.day', a)\n"
                                            "require('late')\n"},
                 {"scripts/late.lua", "vlm.on('time.week', function() vlm.on('time.day', print) end)"}});
    ASSERT_EQ(vlm::scripting::detail::run_main(mod.state, main_script).status, CallStatus::ok);
    EXPECT_EQ(mod.state.hook_mask, (1u << 1) | (1u << 2)); // require runs inside the main script
    // Calls the handlers under protect, so a Lua error raised in one ends the loop and comes back
    // as the result's message.
    auto run_handlers = [&](std::string_view hook) {
        return mod.state.sandbox->protect("handlers", [&](lua_State* lua) {
            const int top = lua_gettop(lua);
            // Returns true with the list on top of the stack, or false with the stack as it was;
            // the height check covers the second case.
            if (!vlm::scripting::detail::handler_list(lua, mod.state.on_handlers, hook)) {
                EXPECT_EQ(lua_gettop(lua), top);
                return;
            }
            const auto count = static_cast<lua_Integer>(lua_rawlen(lua, -1));
            for (lua_Integer i = 1; i <= count; ++i) {
                // Pushes the handler above the list. lua_call then pops it and leaves no results,
                // so the list is back at index -1 for the next round.
                lua_rawgeti(lua, -1, i);
                lua_call(lua, 0, 0);
            }
        });
    };
    EXPECT_EQ(run_handlers("time.day").status, CallStatus::ok);
    EXPECT_EQ(mod.eval("return order"), "aba");
    EXPECT_EQ(run_handlers("time.month").status, CallStatus::ok);
    // The time.week handler was registered in time, but its own vlm.on call comes too late.
    EXPECT_EQ(run_handlers("time.week").message,
              "scripts/late.lua:1: vlm.on('time.day'): hooks can only be registered while the main script runs");
    EXPECT_EQ(mod.eval("vlm.on('time.day', print)"),
              "[error] probe:1: vlm.on('time.day'): hooks can only be registered while the main script runs");
}

// A script that raises an error and a script that cannot be found both give an error result and
// one log line. The first line wraps the Lua message, the second repeats the returned one.
TEST(ModApi, MainScriptFailures) {
    vlm::test::LogCapture capture;
    TestMod mod(ScriptContext::sim, {{std::string(main_script), "vlm.on('time.day', print)\nerror('boom')"}});
    const auto failed = vlm::scripting::detail::run_main(mod.state, main_script);
    EXPECT_EQ(failed.status, CallStatus::error);
    EXPECT_EQ(failed.message, "scripts/main.lua:2: boom");
    EXPECT_FALSE(mod.state.main_running);
    EXPECT_EQ(logged(capture.lines(), "ERROR", "mods",
                     "mod 'm': main script 'scripts/main.lua' failed: scripts/main.lua:2: boom; the mod is not loaded"),
              1u);
    const auto missing = vlm::scripting::detail::run_main(mod.state, "scripts/other.lua");
    EXPECT_EQ(missing.status, CallStatus::error);
    EXPECT_EQ(missing.message, "mod 'm': main script 'scripts/other.lua' not found");
    EXPECT_EQ(logged(capture.lines(), "ERROR", "mods", "mod 'm': main script 'scripts/other.lua' not found"), 1u);
}

// Covers placeholder filling, the bracketed fallback for missing keys, the 64-byte key limit and
// the cap on warnings.
TEST(ModApi, Texts) {
    vlm::test::LogCapture capture;
    // One byte over the limit. Its first 64 bytes are an existing key, so an answer of "found"
    // would show that the cut key had been looked up.
    const std::string long_key(65, 'k');
    TestMod mod(ScriptContext::ui, {},
                {{"greet", "a %1 b %2 c %% d %x e %"}, {"all", "%9%8%1"}, {std::string(64, 'k'), "found"}});
    struct Case {
        std::string call, text;
    };
    // A placeholder is % and one digit. Without its argument it becomes empty, which leaves two
    // spaces in "b  c"; %% gives one %, while %x and a final % stay as written. In 'all', ten
    // arguments fill "%9%8%1" as "981" and the tenth goes unused.
    const Case cases[] = {
        {"vlm.text('greet', 'X')", "a X b  c % d %x e %"},
        {"vlm.text('greet', 1.5, true, 'unused')", "a 1.5 b true c % d %x e %"},
        {"vlm.text('all', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10)", "981"},
        {"vlm.text('greet', setmetatable({}, {__tostring = function() return 'T' end}))", "a T b  c % d %x e %"},
        {"vlm.text('nokey')", "[nokey]"},
        {"vlm.text(5)", "[5]"},
        {"vlm.text('" + long_key + "')", "[" + std::string(64, 'k') + "]"},
        {"vlm.text('" + std::string(64, 'k') + "')", "found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        EXPECT_EQ(mod.eval("return " + c.call), c.text);
    }
    // Ten characters reach just past "table: ", where stock Lua would print an address; here a #
    // follows.
    EXPECT_EQ(mod.eval("return vlm.text('greet', {})").substr(0, 10), "a table: #");
    EXPECT_EQ(mod.eval("return vlm.text()"), "[error] probe:1: vlm.text: the key must be a string, got no value");

    // The 65-byte key was never looked up; each missing key warns once.
    const int lookups = mod.text_lookups;
    EXPECT_EQ(mod.eval("return vlm.text('" + long_key + "')"), "[" + std::string(64, 'k') + "]");
    EXPECT_EQ(mod.text_lookups, lookups);
    mod.eval("for i = 1, 3 do vlm.text('nokey') end");
    EXPECT_EQ(
        logged(capture.lines(), "WARN", "mods.m", "mod 'm': no text 'nokey' in its texts/<lang>.json (\"mod\" member)"),
        1u);
    // Up to 256 remembered warnings, then brackets alone.
    EXPECT_EQ(mod.eval("for i = 1, 300 do assert(vlm.text('missing' .. i) == '[missing' .. i .. ']') end"), "nil");
    // Keys from the calls above already take up room, so fewer than 256 of the 300 new keys are
    // remembered, yet the loop got the bracketed key back for each one.
    EXPECT_EQ(mod.state.warned.size(), 256u);
    EXPECT_EQ(capture.lines_with("': no text '").size(), 256u);
}

// Writes through vlm.log into a real file and reads it back after the log is shut down.
TEST(ModApi, Log) {
    // A log file, since the ring keeps only the start of a long line.
    vlm::test::TempDir dir;
    vlm::log::Config config;
    config.file = dir / "mods.log";
    // Done before the mod is made, so that its lines go to the new file.
    vlm::test::restart_log(config);
    TestMod mod;
    EXPECT_EQ(mod.eval("vlm.log.info('s', 1, nil, true, 2.5)"), "nil");
    EXPECT_EQ(mod.eval("vlm.log.error('bad\\0news')"), "nil");
    // Neither the nil argument nor the zero byte may count as a script error.
    EXPECT_EQ(mod.state.sandbox->error_count(), 0);
    // Each argument and the whole message stop at 4096 bytes.
    EXPECT_EQ(mod.eval("vlm.log.warn(('x'):rep(5000), 'tail')"), "nil");
    // A __tostring runs whether or not the level is logged.
    EXPECT_EQ(mod.eval("local n = 0 local t = setmetatable({}, {__tostring = function() n = n + 1 return 't' end}) "
                       "vlm.log.trace(t) vlm.log.info(t) return n"),
              "2");
    // The file is read only after the shutdown, when the log has finished writing it.
    vlm::log::shutdown();
    std::vector<std::string> lines;
    std::istringstream text(vlm::test::read_file(dir / "mods.log"));
    for (std::string line; std::getline(text, line);)
        lines.push_back(line);
    EXPECT_EQ(logged(lines, "INFO", "mods.m", "s 1 nil true 2.5"), 1u);
    // The zero byte is written as visible text and does not cut the message short.
    EXPECT_EQ(logged(lines, "ERROR", "mods.m", "bad\\x00news"), 1u);
    // The first argument is cut from 5000 to 4096 bytes and already fills the message, so nothing
    // of 'tail' appears.
    EXPECT_EQ(logged(lines, "WARN", "mods.m", std::string(4096, 'x')), 1u);
    EXPECT_EQ(logged(lines, "INFO", "mods.m", "t"), 1u);
    // Trace lines are not written at this level, although the counter above shows that the
    // argument was still converted.
    EXPECT_EQ(logged(lines, "TRACE", "mods.m", "t"), 0u);
}

// The value must first be an integer and then lie in the range, with a separate message for each
// step.
TEST(ModApi, IntegerArguments) {
    TestMod mod;
    struct Case {
        std::string argument, result;
    };
    // Floats with a whole value pass, so 3.0 gives 3, but the string '3' is refused. 2^63 does not
    // fit in a 64-bit integer and fails the first step; -2^63 does fit and fails only the range
    // check.
    const Case cases[] = {
        {"3", "3"},
        {"3.0", "3"},
        {"10", "10"},
        {"-0.0", "0"},
        {"3.5", "[error] probe:1: n must be an integer, got 3.5"},
        {"'3'", "[error] probe:1: n must be an integer, got string"},
        {"", "[error] probe:1: n must be an integer, got no value"},
        {"{}", "[error] probe:1: n must be an integer, got table"},
        {"1/0", "[error] probe:1: n must be an integer, got inf"},
        {"0/0", "[error] probe:1: n must be an integer, got nan"},
        {"2^63", "[error] probe:1: n must be an integer, got 9.2233720368548e+18"},
        {"11", "[error] probe:1: n 11 out of range [0, 10]"},
        {"-1", "[error] probe:1: n -1 out of range [0, 10]"},
        {"-2^63", "[error] probe:1: n -9223372036854775808 out of range [0, 10]"},
        {"math.mininteger", "[error] probe:1: n -9223372036854775808 out of range [0, 10]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        EXPECT_EQ(mod.eval("return vlm.small_integer(" + c.argument + ")"), c.result);
    }
    // The refusal is a Lua error that the script may catch.
    EXPECT_EQ(mod.eval("return (pcall(vlm.small_integer, 99))"), "false");
}

// Names come back sorted by byte, so capitals lead. A table with entries appears through them, as
// in vlm.log.info, while an empty one such as vlm.storage is listed itself.
TEST(ModApi, BoundNames) {
    TestMod sim;
    const std::vector<std::string> expected = {
        "vlm.API_MAJOR",    "vlm.API_REVISION",  "vlm.accounts",       "vlm.bus_stops", "vlm.cash",
        "vlm.cell",         "vlm.date",          "vlm.economy.status", "vlm.filter",    "vlm.loans",
        "vlm.log.debug",    "vlm.log.error",     "vlm.log.info",       "vlm.log.trace", "vlm.log.warn",
        "vlm.mod.id",       "vlm.mod.settings",  "vlm.mod.version",    "vlm.on",        "vlm.options.get",
        "vlm.rules.get",    "vlm.small_integer", "vlm.stations",       "vlm.stocks",    "vlm.storage",
        "vlm.subsidiaries", "vlm.text",          "vlm.vehicles",
    };
    EXPECT_EQ(vlm::scripting::detail::bound_names(sim.state), expected);
    TestMod ui(ScriptContext::ui);
    const auto ui_names = vlm::scripting::detail::bound_names(ui.state);
    // Command names are replaced by one placeholder, so bank_open does not appear under its own
    // name.
    EXPECT_EQ(std::count(ui_names.begin(), ui_names.end(), "vlm.commands.<name>"), 1);
    EXPECT_EQ(std::count(ui_names.begin(), ui_names.end(), "vlm.storage"), 0);
    EXPECT_EQ(std::count(ui_names.begin(), ui_names.end(), "vlm.filter"), 0);
    // Without a sandbox there is nothing to walk, and the list is empty.
    ModState unbound;
    EXPECT_TRUE(vlm::scripting::detail::bound_names(unbound).empty());

    // A loop or a deep nest ends at depth 4.
    ASSERT_EQ(sim.eval("vlm.loop = vlm vlm.a = {b = {c = {d = {e = {f = 1}}}}} vlm[1] = {}"), "nil");
    const auto names = vlm::scripting::detail::bound_names(sim.state);
    // The table e is listed by its own path although it holds f, because the walk goes no deeper.
    EXPECT_NE(std::find(names.begin(), names.end(), "vlm.a.b.c.d.e"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "vlm.loop.loop.loop.loop.loop"), names.end());
    // Five dots is the path length at which the walk stops, as in vlm.a.b.c.d.e; without a limit,
    // vlm.loop would never end.
    for (const auto& name : names)
        EXPECT_LE(std::count(name.begin(), name.end(), '.'), 5) << name;
}

// Each entry holds the old name, its replacement and the revision that deprecated it.
constexpr Deprecation renamed[] = {{"vlm.old.greet", "vlm.text", 1}, {"vlm.say", "vlm.log.info", 2}};
// The replacement is a valid name that nothing binds, so the binding has to fail.
constexpr Deprecation not_bound[] = {{"vlm.old.greet", "vlm.nothing.here", 1}};
// The old name lies outside the vlm table, which is refused as well.
constexpr Deprecation outside[] = {{"old.greet", "vlm.text", 1}};

// An old name is bound when its revision is above the one the mod declares and not above the one
// provided. With 2 provided, a mod declaring 1.0 gets both old names, one declaring 1.1 gets only
// vlm.say, and one declaring nothing gets neither.
TEST(ModApi, DeprecatedNamesForwardAndWarnOnce) {
    vlm::test::LogCapture capture;
    TestMod old(ScriptContext::sim, {}, {{"hi", "hello %1"}}, vlm::mods::ApiVersion{1, 0}, {2, renamed});
    ASSERT_EQ(old.bound.status, CallStatus::ok) << old.bound.message;
    // Setting vlm.text to nil between the calls shows that the old name holds on to the function
    // and does not look up the replacement again.
    EXPECT_EQ(old.eval("local a = vlm.old.greet('hi', 'you') vlm.text = nil return a .. '/' .. vlm.old.greet('hi', 2)"),
              "hello you/hello 2");
    // Two calls were made, but the name warns once.
    EXPECT_EQ(old.state.deprecation_warnings, 1u);
    EXPECT_EQ(logged(capture.lines(), "WARN", "mods.m",
                     "mod 'm' (declares API 1.0) uses 'vlm.old.greet', deprecated in API 1.1: use 'vlm.text'"),
              1u);
    EXPECT_EQ(old.eval("return type(vlm.say)"), "function");

    TestMod newer(ScriptContext::sim, {}, {}, vlm::mods::ApiVersion{1, 1}, {2, renamed});
    EXPECT_EQ(newer.eval("return tostring(vlm.old) .. ' ' .. type(vlm.say)"), "nil function");
    TestMod current(ScriptContext::sim, {}, {}, {}, {2, renamed});
    EXPECT_EQ(current.eval("return tostring(vlm.old) .. ' ' .. tostring(vlm.say)"), "nil nil");
    // The entry belongs to revision 1 and only 0 is provided, so the old name is not added even
    // for a mod declaring 1.0.
    TestMod provided_before(ScriptContext::sim, {}, {}, vlm::mods::ApiVersion{1, 0}, {0, renamed});
    EXPECT_EQ(provided_before.eval("return tostring(vlm.old)"), "nil");

    TestMod unbound(ScriptContext::sim, {}, {}, vlm::mods::ApiVersion{1, 0}, {1, not_bound});
    EXPECT_EQ(unbound.bound.status, CallStatus::error);
    EXPECT_EQ(unbound.bound.message, "deprecation 'vlm.old.greet': replacement 'vlm.nothing.here' is not bound");
    TestMod bad_name(ScriptContext::sim, {}, {}, vlm::mods::ApiVersion{1, 0}, {1, outside});
    EXPECT_EQ(bad_name.bound.message, "deprecation 'old.greet' -> 'vlm.text': names must start with vlm.");
}

// A second bind_mod on the same state starts afresh: script globals and registered handlers are
// both gone.
TEST(ModApi, BindingAgainReplacesTheSandbox) {
    TestMod mod(ScriptContext::sim, {{std::string(main_script), "vlm.on('time.day', print)"}});
    ASSERT_EQ(vlm::scripting::detail::run_main(mod.state, main_script).status, CallStatus::ok);
    mod.eval("kept = 1");
    ASSERT_EQ(vlm::scripting::detail::bind_mod(mod.state, test_limits(), test_binder).status, CallStatus::ok);
    EXPECT_EQ(mod.eval("return kept"), "nil");
    // The handler list can only be read with a Lua state in hand, hence the protect call; its
    // status shows that the check itself ran without an error.
    EXPECT_EQ(mod.state.sandbox
                  ->protect("list",
                            [&](lua_State* lua) {
                                EXPECT_FALSE(
                                    vlm::scripting::detail::handler_list(lua, mod.state.on_handlers, "time.day"));
                            })
                  .status,
              CallStatus::ok);
}

} // namespace

namespace {

// Binding reports failures through its result: neither running out of memory nor an exception from
// the binder gets out of bind_mod.
TEST(ModApi, BindingFailures) {
    vlm::test::LogCapture capture;
    ModState starved;
    starved.info.id = "m";
    vlm::scripting::Limits limits;
    // Too little for a Lua state with its libraries, so the sandbox cannot be built.
    limits.memory_cap = 1024;
    const auto no_state = vlm::scripting::detail::bind_mod(starved, limits, {});
    EXPECT_EQ(no_state.status, CallStatus::error);
    // Just the start is compared, so the test does not depend on which step ran out of memory.
    EXPECT_TRUE(no_state.message.starts_with("mod 'm': cannot ")) << no_state.message;
    EXPECT_EQ(starved.sandbox, nullptr);
    EXPECT_EQ(logged(capture.lines(), "ERROR", "mods", "mod 'm': " + no_state.message), 1u);

    ModState refused;
    refused.info.id = "m";
    // The binder throws a C++ exception, and its what() text becomes the message unchanged.
    const auto thrown = vlm::scripting::detail::bind_mod(
        refused, test_limits(), [](const ApiTable&) { throw std::runtime_error("the context cannot bind"); });
    EXPECT_EQ(thrown.status, CallStatus::error);
    EXPECT_EQ(thrown.message, "the context cannot bind");
}

} // namespace
