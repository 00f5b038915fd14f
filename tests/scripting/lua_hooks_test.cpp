/*
 * Runs small mods written inline in Lua against the mod hooks and checks events, filters, effects,
 * emitted events, messages, random draws, storage, saving and loading. A test adds mods to a
 * Runtime, delivers events or calls filters, and then reads back Lua globals with eval, storage as
 * text, the game state or captured log lines. Lua globals, the game state and the counters live as
 * long as the Runtime, so later steps in a test build on earlier ones and can't be reordered
 * freely. Log captures must exist before the step whose lines they check.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <variant>
#include <vector>

#include <vlm/scripting/lua_hooks.hpp>
#include <vlm/scripting/storage.hpp>
#include <vlm/sim/commands/text_form.hpp>
#include <vlm/sim/simulation.hpp>
#include <vlm/sim/world.hpp>

#include "log_capture.hpp"
#include "runtime_fixture.hpp"

namespace {

using vlm::scripting::CallStatus;
using vlm::scripting::LuaModHooks;
using vlm::scripting::ModRecord;
using vlm::sim::HookEvent;
using vlm::sim::HookId;
using vlm::test::Runtime;

TEST(LuaModHooks, AddingMods) {
    vlm::test::LogCapture capture;
    Runtime run;
    ASSERT_EQ(run.add("a", "").status, CallStatus::ok);
    ASSERT_EQ(run.add("b", "vlm.on('time.day', print) vlm.filter('news.fire', print) vlm.on('b.ping', print) "
                           "vlm.on('game.init', print)")
                  .status,
              CallStatus::ok);
    EXPECT_EQ(capture.lines_with("mod 'a' 1.0.0 loaded (sim, load order 1): hooks none").size(), 1u);
    EXPECT_EQ(capture
                  .lines_with("mod 'b' 1.0.0 loaded (sim, load order 2): hooks time.day news.fire mod.event "
                              "b.ping game.init")
                  .size(),
              1u);
    EXPECT_TRUE(run.hooks.subscribed(HookId::time_day));
    EXPECT_TRUE(run.hooks.subscribed(HookId::news_fire));
    EXPECT_FALSE(run.hooks.subscribed(HookId::time_hour));

    // The script would fail with its own message if it ran, so the exact text checked below shows
    // that a duplicate id is refused before any of its code executes.
    const auto again = run.add("a", "error('must not run')");
    EXPECT_EQ(again.status, CallStatus::error);
    EXPECT_EQ(again.message, "mod 'a' is already loaded");
    // The handler is registered before the error, so the mod's subscription has to be taken back
    // along with its sandbox.
    const auto broken = run.add("c", "vlm.on('time.hour', print) error('boom')");
    EXPECT_EQ(broken.status, CallStatus::error);
    EXPECT_EQ(run.hooks.find_sandbox("c"), nullptr);
    EXPECT_FALSE(run.hooks.subscribed(HookId::time_hour)) << "a failed mod leaves no trace";
    EXPECT_EQ(run.hooks.mod_count(), 2u);
    EXPECT_EQ(run.hooks.storage_of("nobody"), "");
    EXPECT_EQ(run.hooks.find_sandbox("nobody"), nullptr);
}

// Handlers for one event run in the order of registration, and each gets its own table: the first
// one sets ev.year to 99, yet the second still logs year=1.
TEST(LuaModHooks, EventTables) {
    Runtime run;
    ASSERT_EQ(run.add("a", R"(
        log = {}
        vlm.on('time.hour', function(ev) log[#log + 1] = show(ev) ev.year = 99 end)
        vlm.on('time.hour', function(ev) log[#log + 1] = show(ev) end)
        vlm.on('market.weekly', function(ev) log[#log + 1] = show(ev) end)
        vlm.on('a.ping', function(ev) log[#log + 1] = show(ev) end)
    )")
                  .status,
              CallStatus::ok);
    // Both mods subscribe to the shared mod_event hook under different names. Delivering "a.ping"
    // must leave this counter at 0, since handlers are chosen by the full event name.
    ASSERT_EQ(run.add("b", "seen = 0 vlm.on('b.other', function() seen = seen + 1 end)").status, CallStatus::ok);
    run.deliver(vlm::test::hour_event());
    // The four arguments don't show up in the Lua table for this hook, which holds only the hook
    // name.
    run.deliver(HookEvent{HookId::market_weekly, {7, 8, 9, 10}, {}, 0});
    // All four data slots are passed on, the zeros included, so a handler can't tell an omitted
    // value from a 0.
    run.deliver(HookEvent{HookId::mod_event, {1, 2, 0, 0}, "a.ping", 0});
    EXPECT_EQ(run.eval("a", "return table.concat(log, ' ')"),
              "{day=1,hook=time.hour,hour=5,month=4,year=1} {day=1,hook=time.hour,hour=5,month=4,year=1} "
              "{hook=market.weekly} {data={1=1,2=2,3=0,4=0},hook=a.ping}");
    EXPECT_EQ(run.eval("b", "return seen"), "0");
}

// A filter takes a value and returns its replacement. Handlers form a chain, first within a mod
// and then across mods in load order, and a failing one leaves the value that it was given.
TEST(LuaModHooks, Filters) {
    Runtime run;
    ASSERT_EQ(run.add("a", R"(
        vlm.filter('economy.bank.open', function(open, ctx) seen = show(open) .. show(ctx) return answer end)
        vlm.filter('economy.bank.rate', function(v) return v + 1 end)
        vlm.filter('economy.bank.rate', function(v) return v * 2 end)
    )")
                  .status,
              CallStatus::ok);
    // With input 4 the first mod makes 5 and then 10, and this one returns 13. Its error branch
    // starts above 50.
    ASSERT_EQ(
        run.add("b", "vlm.filter('economy.bank.rate', function(v) if v > 50 then error('no') end return v + 3 end)")
            .status,
        CallStatus::ok);
    const std::int64_t context[] = {2, 1, 0};
    struct Case {
        std::string answer;
        std::int64_t in, out;
    };
    // In the four rows with a valid 0, 1 or boolean answer, the input is the opposite value, so a
    // filter that was ignored would fail the check. The integer 2 and the string 'x' leave the
    // input as it was.
    const Case cases[] = {{"true", 0, 1}, {"false", 1, 0}, {"0", 1, 0},  {"1", 0, 1},
                          {"2", 1, 1},    {"'x'", 0, 0},   {"1.0", 1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        // The filter reads the global when it runs, so one registered handler serves all the
        // cases.
        run.eval("a", "answer = " + c.answer);
        EXPECT_EQ(run.hooks.run_filter(HookId::economy_bank_open, c.in, context, run.state), c.out);
    }
    // The last case left this behind: the input 1 reached Lua as the boolean true, and the context
    // array {2, 1, 0} as a table with named fields.
    EXPECT_EQ(run.eval("a", "return seen"), "true{day_type=2,office_hours=1,refusal=0}");
    // The second mod gets the first one's result; when it fails, the first one's result stands.
    EXPECT_EQ(run.hooks.run_filter(HookId::economy_bank_rate, 4, context, run.state), 13);
    // 30 becomes 31 and then 62 in the first mod. That is above 50, so the second mod raises an
    // error and 62 is the result.
    EXPECT_EQ(run.hooks.run_filter(HookId::economy_bank_rate, 30, context, run.state), 62);
    EXPECT_EQ(run.hooks.find_sandbox("b")->error_count(), 1);
    // No mod filters this hook, so the value comes back unchanged.
    EXPECT_EQ(run.hooks.run_filter(HookId::economy_tax_due, 5, context, run.state), 5);
}

// The first four filters each break a different rule: range, effects, random draws and result
// type. A refused filter costs nothing but its own answer, so each input comes back and the log
// names the cause.
TEST(LuaModHooks, FilterRefusals) {
    vlm::test::LogCapture capture;
    Runtime run;
    ASSERT_EQ(run.add("a", R"(
        vlm.filter('economy.bank.open', function() return 2 end)
        vlm.filter('economy.bank.rate', function() vlm.economy.book('trains', 'income', 1) return 1 end)
        vlm.filter('economy.tax.due', function() return vlm.random(3) end)
        vlm.filter('market.prices', function() return 'cheap' end)
        vlm.filter('news.fire', function(v) vlm.storage.n = (vlm.storage.n or 0) + 1 return v end)
        vlm.on('game.save', function() vlm.news.fire(3) end)
    )")
                  .status,
              CallStatus::ok);
    const std::int64_t none[] = {0, 0, 0, 0};
    EXPECT_EQ(run.hooks.run_filter(HookId::economy_bank_open, 1, none, run.state), 1);
    EXPECT_EQ(run.hooks.run_filter(HookId::economy_bank_rate, 9, none, run.state), 9);
    EXPECT_EQ(run.hooks.run_filter(HookId::economy_tax_due, 9, none, run.state), 9);
    EXPECT_EQ(run.hooks.run_filter(HookId::market_prices, 9, none, run.state), 9);
    // Saving runs the game.save handlers, but these don't count as event handlers for effects.
    // This call produces the last of the messages below.
    run.hooks.game_save(run.state);
    const char* const messages[] = {
        "filter 'economy.bank.open' returned 2 outside [0, 1]",
        "vlm.economy.book: effects are not allowed in filters (filters are pure)",
        "vlm.random: random draws are not allowed in filters (filters are pure)",
        "filter 'market.prices' must return an integer, got string",
        "vlm.news.fire: effects are only allowed in event handlers",
    };
    for (const auto* message : messages)
        EXPECT_FALSE(capture.lines_with(message).empty()) << message;

    // Under the purity switch a filter that writes vlm.storage fails and the write is undone;
    // without it the write stays (the simulation then compares two runs instead).
    run.hooks.pure_filters = true;
    EXPECT_EQ(run.hooks.run_filter(HookId::news_fire, 7, none, run.state), 7);
    EXPECT_EQ(run.hooks.storage_of("a"), "{}");
    EXPECT_FALSE(capture.lines_with("filter 'news.fire' changed vlm.storage (filters are pure)").empty());
    run.hooks.pure_filters = false;
    // The counter starts again from nothing because the earlier write was undone, so the storage
    // holds 1 here and not 2.
    run.hooks.run_filter(HookId::news_fire, 7, none, run.state);
    EXPECT_EQ(run.hooks.storage_of("a"), R"({"s:n":1})");
}

// Effects are gathered while a handler runs and handed to the sink as one batch when it returns. A
// batch is applied whole or not at all, and an error in the handler drops it before the sink sees
// it.
TEST(LuaModHooks, EffectBatches) {
    vlm::test::LogCapture capture;
    Runtime run;
    ASSERT_EQ(run.add("m", R"(
        vlm.on('time.hour', function() vlm.economy.book('trains', 'income', 250) vlm.bank.set_closed(true) end)
        vlm.on('time.day', function() for i = 1, 5 do vlm.messages.show('k' .. i) end vlm.economy.book('buses', 'expense', 7) end)
        vlm.on('time.week', function() for i = 1, count do vlm.economy.set_index(i) end end)
        vlm.on('time.month', function() vlm.news.fire(3) error('after the effect') end)
        vlm.on('time.season', function() vlm.city.add_growth_budget(5, 100) end)
    )")
                  .status,
              CallStatus::ok);
    const std::int64_t cash = run.state.cash;
    // Both effects of the one handler call must arrive: the booking of 250 and the closed bank.
    run.deliver(vlm::test::hour_event());
    EXPECT_EQ(run.state.cash, cash + 250);
    EXPECT_TRUE(run.state.bank_closed);

    // Five messages: the sink refuses the whole batch, the valid booking included.
    run.deliver(HookEvent{HookId::time_day, {1, 4, 2, 0}, {}, 0});
    // Cash still shows only the 250 from the hour event; the expense of 7 went down with the
    // refused messages.
    EXPECT_EQ(run.state.cash, cash + 250);
    EXPECT_TRUE(run.hooks.outbox.empty());
    EXPECT_EQ(run.hooks.refused_batches, 1u);
    EXPECT_EQ(capture
                  .lines_with("mod 'm' handler 'time.day' at 001-04-01 00:00 tick 0: effects refused, none applied: "
                              "5 messages in one handler call, at most 4")
                  .size(),
              1u);

    struct Case {
        int count;
        bool applied;
    };
    // 256 effects are the most that one call may queue. The 257th raises an error inside the
    // handler, so the 256 before it are discarded too.
    for (const Case c : {Case{256, true}, Case{257, false}}) {
        SCOPED_TRACE(c.count);
        // Reset in each round, as otherwise the index set by the accepted batch would hide that
        // the second one was dropped.
        run.state.economy_index = 0;
        run.eval("m", "count = " + std::to_string(c.count));
        run.deliver(HookEvent{HookId::time_week, {}, {}, 0});
        EXPECT_EQ(run.state.economy_index != 0, c.applied);
    }
    EXPECT_FALSE(capture.lines_with("vlm.economy.set_index: more than 256 effects in one handler call").empty());
    EXPECT_EQ(capture.lines_with("mod 'm' handler 'time.week' failed: its 256 effects are discarded").size(), 1u);

    // An error after an effect discards it; a growth site without a station is refused by the sink.
    vlm::test::RecordingSink sink;
    // Called directly with a recording sink, so that an empty list proves that no batch was handed
    // over, rather than that one was refused.
    run.hooks.run_event(HookEvent{HookId::time_month, {}, {}, 0}, run.state, sink);
    EXPECT_TRUE(sink.batches.empty());
    run.deliver(HookEvent{HookId::time_season, {}, {}, 0});
    // One refusal comes from the day event and one from this one. Handlers that fail with an error
    // don't count, because their batch never reaches a sink.
    EXPECT_EQ(run.hooks.refused_batches, 2u);
    EXPECT_FALSE(capture.lines_with("growth_budget: no transport network attached").empty());
}

// The handler calls the global f through probe and stores the outcome in out. Effects work only
// inside an event handler, so each case installs f, fires an hour event and then reads out.
TEST(LuaModHooks, EffectArguments) {
    Runtime run;
    ASSERT_EQ(run.add("m", "vlm.on('time.hour', function() out = probe(f) end)").status, CallStatus::ok);
    struct Case {
        std::string call, result;
    };
    // The rows sit on both sides of each limit. A key of 64 letters passes while 64 plus a newline
    // makes 65; 'm.' with 127 letters is 129 characters, one over the limit. 2^62 is one more than
    // the largest message value. Words must match exactly, so 'Trains' and 'trains ' are both
    // refused. A float with a whole value, such as 2.0, counts as an integer, but 1.5 doesn't.
    // Control bytes in a quoted argument appear escaped in the error.
    const Case cases[] = {
        {"vlm.economy.book('trains', 'income', 0)", "nil"},
        {"vlm.economy.book('subsidiaries', 'expense', 999999999)", "nil"},
        {"vlm.economy.book('Trains', 'income', 0)",
         "error: vlm.economy.book: category 'Trains' is not trains, buses or subsidiaries"},
        {"vlm.economy.book('trains ', 'income', 0)",
         "error: vlm.economy.book: category 'trains ' is not trains, buses or subsidiaries"},
        {"vlm.economy.book(1, 'income', 0)",
         "error: vlm.economy.book: category '1' is not trains, buses or subsidiaries"},
        {"vlm.economy.book('buses', 'gift', 0)", "error: vlm.economy.book: kind 'gift' is not income or expense"},
        {"vlm.economy.book('buses', 'income', -1)", "error: vlm.economy.book: amount -1 out of range [0, 999999999]"},
        {"vlm.bank.set_closed(1)", "error: vlm.bank.set_closed: argument must be a boolean"},
        {"vlm.bank.set_closed(nil)", "error: vlm.bank.set_closed: argument must be a boolean"},
        {"vlm.news.fire(0)", "error: vlm.news.fire: news id 0 out of range [1, 149]"},
        {"vlm.news.fire(150)", "error: vlm.news.fire: news id 150 out of range [1, 149]"},
        {"vlm.news.fire(149)", "nil"},
        {"vlm.city.add_growth_budget(99, -30000)", "nil"},
        {"vlm.city.add_growth_budget(100, 0)", "error: vlm.city.add_growth_budget: site 100 out of range [0, 99]"},
        {"vlm.messages.show('')", "error: vlm.messages.show: text key '' must have 1..64 characters"},
        {"vlm.messages.show(string.rep('k', 65))",
         "error: vlm.messages.show: text key '" + std::string(65, 'k') + "' must have 1..64 characters"},
        {"vlm.messages.show(string.rep('k', 64), 1, 2, 3, 4)", "nil"},
        {"vlm.messages.show('k', 1, 2, 3, 4, 5)", "error: vlm.messages.show: at most 4 values, got 5"},
        {"vlm.messages.show(string.rep('k', 64) .. '\\n')",
         "error: vlm.messages.show: text key '" + std::string(64, 'k') + "\\x0a' must have 1..64 characters"},
        {"vlm.messages.show('k', 2^62)", "error: vlm.messages.show: value 4611686018427387904 out of range "
                                         "[-4611686018427387903, 4611686018427387903]"},
        {"vlm.events.emit('m.x', 1, 2)", "nil"},
        {"vlm.events.emit('m.')",
         "error: vlm.events.emit: event name 'm.' must be 'm.<name>' (at most 128 characters)"},
        {"vlm.events.emit('m')", "error: vlm.events.emit: event name 'm' must be 'm.<name>' (at most 128 characters)"},
        {"vlm.events.emit('mx.y')",
         "error: vlm.events.emit: event name 'mx.y' must be 'm.<name>' (at most 128 characters)"},
        {"vlm.events.emit('other.x')",
         "error: vlm.events.emit: event name 'other.x' must be 'm.<name>' (at most 128 characters)"},
        {"vlm.events.emit('m.' .. string.rep('x', 127))", "error: vlm.events.emit: event name 'm." +
                                                              std::string(127, 'x') +
                                                              "' must be 'm.<name>' (at most 128 characters)"},
        {"vlm.events.emit('other.\\27[2J')",
         "error: vlm.events.emit: event name 'other.\\x1b[2J' must be 'm.<name>' (at most 128 characters)"},
        {"vlm.events.emit('m.x', 1, 2, 3, 4, 5)", "error: vlm.events.emit: at most 4 data values, got 5"},
        {"vlm.random(0)", "error: vlm.random: n 0 out of range [1, 9223372036854775807]"},
        {"vlm.random(2, 1)", "error: vlm.random: lo 2 is greater than hi 1"},
        {"vlm.random(1.5)", "error: vlm.random: n must be an integer, got 1.5"},
        {"vlm.random()", "error: vlm.random: n must be an integer, got no value"},
        {"vlm.random(3, 3)", "3"},
        {"vlm.random(2.0) <= 2", "true"},
    };
    vlm::test::RecordingSink sink;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        // Only f changes between cases; the handler looks it up at each event, so nothing has to
        // be registered again.
        run.eval("m", "f = function() return " + c.call + " end");
        run.hooks.run_event(vlm::test::hour_event(), run.state, sink);
        EXPECT_EQ(run.eval("m", "return out"), c.result);
    }
    // Outside an event handler the place is reported, not the argument.
    EXPECT_EQ(run.eval("m", "return probe(vlm.economy.book, 'bad', 'bad', -1)"),
              "error: vlm.economy.book: effects are only allowed in event handlers");
    EXPECT_EQ(run.eval("m", "return probe(vlm.random, 6)"), "error: vlm.random: only in event handlers and game.init");
}

// Two limits stop a mod that keeps emitting: how deep a chain of events may go and how many events
// one delivery may process. The first pair of handlers makes a chain, the second pair fans out.
TEST(LuaModHooks, EmitsReachNamedHandlersWithinTheDepthAndFlushLimits) {
    vlm::test::LogCapture capture;
    Runtime run;
    ASSERT_EQ(run.add("m", R"(
        depths = {} count = 0
        vlm.on('time.hour', function() vlm.events.emit('m.deep', 1) end)
        vlm.on('m.deep', function(ev) depths[#depths + 1] = ev.data[1] vlm.events.emit('m.deep', ev.data[1] + 1) end)
        vlm.on('time.day', function() for i = 1, 16 do vlm.events.emit('m.wide') end end)
        vlm.on('m.wide', function() count = count + 1 for i = 1, 16 do vlm.events.emit('m.wide') end end)
    )")
                  .status,
              CallStatus::ok);
    run.deliver(vlm::test::hour_event());
    // The hour event is depth 0; emitted events reach depth 8, and the emit at depth 8 is refused.
    EXPECT_EQ(run.eval("m", "return table.concat(depths, ',')"), "1,2,3,4,5,6,7,8");
    EXPECT_EQ(run.hooks.refused_batches, 1u);
    EXPECT_FALSE(capture.lines_with("emit: 'm.deep' exceeds the emit depth 8 of one flush; dropped").empty());

    // The day event emits 16 events and each of those emits 16 more. Three levels would already be
    // 16 + 256 + 4096 = 4368 events, so the total is cut at 4096: the day event itself and 4095
    // calls of the wide handler.
    EXPECT_EQ(run.deliver(HookEvent{HookId::time_day, {}, {}, 0}), 4096u);
    EXPECT_EQ(run.eval("m", "return count"), "4095");
    // (The flush's own warning is covered by the simulation's tests; here the cap shows in the count.)
}

// The text is found by its key among the mod's own texts, and %1, %2 and so on are filled from the
// values. A placeholder without a value shows 0, and a key without a text shows in brackets.
TEST(LuaModHooks, MessagesCarryTheirTexts) {
    Runtime run;
    ASSERT_EQ(run.add("m",
                      "vlm.on('time.hour', function() vlm.messages.show('hello', 3, -4) vlm.messages.show('gone') end)",
                      {{"hello", "Hello %1 and %2, %3"}})
                  .status,
              CallStatus::ok);
    run.deliver(vlm::test::hour_event());
    // Put into the outbox by hand, since no mod with this id is loaded. Its key can't be looked up
    // and must come out in brackets as well.
    run.hooks.outbox.push_back(vlm::sim::ModMessage{"unloaded", "key", {}});
    const auto texts = run.hooks.take_messages();
    const std::vector<vlm::scripting::ModText> expected = {
        {"m", "hello", "Hello 3 and -4, 0"}, {"m", "gone", "[gone]"}, {"unloaded", "key", "[key]"}};
    EXPECT_EQ(texts, expected);
    // Taking the messages also empties the outbox, so nothing is shown twice.
    EXPECT_TRUE(run.hooks.take_messages().empty());
}

// Spaces, colons and letters outside ASCII are allowed in keys and event names. A control
// character in either one refuses the whole batch, and with it the valid booking of 1000 in the
// same handler.
TEST(LuaModHooks, NamesAndKeysTakeAnyCharacterButAControl) {
    Runtime run;
    ASSERT_EQ(run.add("m", R"(
        seen = {}
        vlm.on('time.day', function()
          vlm.messages.show(key)
          vlm.events.emit(name)
          vlm.economy.book('trains', 'income', 1000)
        end)
        vlm.on('m.day ended', function(ev) seen[#seen + 1] = ev.hook end)
        vlm.on('m.über:1', function(ev) seen[#seen + 1] = ev.hook end)
    )",
                      {{"welcome:line", "Welcome aboard"}, {"Grüße an alle", "Hello all"}})
                  .status,
              CallStatus::ok);
    struct Case {
        std::string key, name; // as Lua string literals
        std::string text;      // the message shown, empty when the call is refused
        std::string refusal;
    };
    // The doubled backslash leaves the escape for Lua to read, and Lua's numeric escapes are
    // decimal: \27 is the byte 0x1b and \127 is 0x7f. The log shows those bytes in hexadecimal.
    const Case cases[] = {
        {"welcome:line", "m.day ended", "Welcome aboard", ""},
        {"Grüße an alle", "m.über:1", "Hello all", ""},
        {"a\\nb", "m.day ended", "",
         "mod 'm' handler 'time.day' at 001-04-01 00:00 tick 0: effects refused, none applied: message: text key "
         "'a\\x0ab' holds a control character"},
        {"welcome:line", "m.day\\27[2Jended", "",
         "mod 'm' handler 'time.day' at 001-04-01 00:00 tick 0: effects refused, none applied: emit: event name "
         "'m.day\\x1b[2Jended' holds a control character"},
        {"welcome:line", "m.day ended\\127", "",
         "mod 'm' handler 'time.day' at 001-04-01 00:00 tick 0: effects refused, none applied: emit: event name "
         "'m.day ended\\x7f' holds a control character"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key + " " + c.name);
        // A new capture for each case, so that the count of exactly one refusal line can't include
        // lines from earlier rounds.
        vlm::test::LogCapture capture;
        run.eval("m", "seen = {} key = '" + c.key + "' name = '" + c.name + "'");
        // Cash and the refusal counter carry over between cases, so each round compares against
        // its own starting values.
        const std::int64_t cash = run.state.cash;
        const std::uint64_t refused = run.hooks.refused_batches;
        run.deliver(HookEvent{HookId::time_day, {1, 4, 1, 0}, {}, 0});
        const auto messages = run.hooks.take_messages();
        if (c.refusal.empty()) {
            EXPECT_EQ(run.state.cash, cash + 1000);
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0].text, c.text);
            // ev.hook must be the name exactly as emitted. Both sides are read back through Lua,
            // so neither depends on how the C++ literal was escaped.
            EXPECT_EQ(run.eval("m", "return table.concat(seen, ',')"), run.eval("m", "return name"));
            EXPECT_EQ(run.hooks.refused_batches, refused);
        } else {
            // Nothing from the batch may survive: no booking, no message and no emitted event
            // reaching a handler.
            EXPECT_EQ(run.state.cash, cash);
            EXPECT_TRUE(messages.empty());
            EXPECT_EQ(run.eval("m", "return #seen"), "0");
            EXPECT_EQ(run.hooks.refused_batches, refused + 1);
            EXPECT_EQ(capture.lines_with(c.refusal).size(), 1u);
        }
    }
}

TEST(LuaModHooks, RefusalLinesShowNamesAsPrintableText) {
    vlm::test::LogCapture capture;
    Runtime run;
    // A name with a terminal's command byte (U+009B) and a byte that is no UTF-8 passes, and shows
    // escaped where the emit depth refuses it.
    ASSERT_EQ(run.add("m", R"(
        vlm.on('time.hour', function() vlm.events.emit('m.\xc2\x9b2J\xff') end)
        vlm.on('m.\xc2\x9b2J\xff', function() vlm.events.emit('m.\xc2\x9b2J\xff') end)
    )")
                  .status,
              CallStatus::ok);
    // The hour event and eight emitted ones are processed. The handler at depth 8 tries a ninth
    // emit, which is why the refusal line names the emitted event as the handler and not
    // time.hour.
    EXPECT_EQ(run.deliver(vlm::test::hour_event()), 9u);
    EXPECT_EQ(run.hooks.refused_batches, 1u);
    EXPECT_EQ(capture
                  .lines_with("mod 'm' handler 'm.\\xc2\\x9b2J\\xff' at 001-04-01 00:00 tick 0: effects refused, none "
                              "applied: emit: 'm.\\xc2\\x9b2J\\xff' exceeds the emit depth 8 of one flush; dropped")
                  .size(),
              1u);

    // Whatever a sink answers reaches the line escaped.
    vlm::test::RecordingSink sink;
    // The sink's answer holds an escape byte and a line break. Both must come out as visible text,
    // so that one refusal stays one log line.
    sink.refuse = true;
    sink.refusal = "bad \x1b[2J answer\nnext";
    run.hooks.run_event(vlm::test::hour_event(), run.state, sink);
    EXPECT_EQ(capture.lines_with("effects refused, none applied: bad \\x1b[2J answer\\x0anext").size(), 1u);
}

// Covers the generator under vlm.random: its raw output, the mapping to a range and the seed given
// to each mod. The functions take the state by reference and change it, so the order of the calls
// matters.
TEST(LuaModHooks, RandomDraws) {
    using vlm::scripting::detail::mix_next;
    using vlm::scripting::detail::mod_random_seed;
    using vlm::scripting::detail::uniform_in;
    // SplitMix64's published first output for the state 0.
    std::uint64_t zero = 0;
    EXPECT_EQ(mix_next(zero), 0xE220A8397B1DCDAFULL);
    // Two copies of the same start value: one is used through uniform_in, the other gives the raw
    // output to compare with.
    std::uint64_t state = 5;
    std::uint64_t raw = 5;
    // The full range holds 2^64 values, a count that doesn't fit in 64 bits. The draw has to equal
    // the raw output, reread as a signed number.
    EXPECT_EQ(uniform_in(state, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()),
              static_cast<std::int64_t>(mix_next(raw)));
    for (int i = 0; i < 200; ++i) {
        const auto die = uniform_in(state, 1, 6);
        EXPECT_GE(die, 1);
        EXPECT_LE(die, 6);
    }
    const std::uint64_t before = state;
    EXPECT_EQ(uniform_in(state, 3, 3), 3);
    EXPECT_NE(state, before) << "every draw advances the generator";
    // The seed depends on both the game's seed and the mod's id and is the same every time, so
    // mods draw separate sequences that can be repeated.
    EXPECT_NE(mod_random_seed(7, "a"), mod_random_seed(7, "b"));
    EXPECT_EQ(mod_random_seed(7, "a"), mod_random_seed(7, "a"));
    EXPECT_NE(mod_random_seed(7, "a"), mod_random_seed(8, "a"));
}

/// A mod that draws in game.init and in every hour, and keeps the draws in vlm.storage.
constexpr std::string_view drawing_mod = R"(
    vlm.on('game.init', function() vlm.storage.first = vlm.random(1000000) end)
    vlm.on('time.hour', function() vlm.storage.last = vlm.random(1000000) end)
)";

// One game runs through while its twin is saved after three hours and loaded into a new Runtime.
// From then on both must store the same draws hour after hour.
TEST(LuaModHooks, DrawsContinueAfterSaveAndLoad) {
    Runtime straight;
    Runtime reloaded;
    ASSERT_EQ(straight.add("m", std::string(drawing_mod)).status, CallStatus::ok);
    ASSERT_EQ(reloaded.add("m", std::string(drawing_mod)).status, CallStatus::ok);
    straight.hooks.game_init(straight.state, 42);
    reloaded.hooks.game_init(reloaded.state, 42);
    // Kept before any hour passes, because it is compared at the end with a game that has only run
    // game.init.
    const std::string initial = straight.hooks.storage_of("m");
    EXPECT_EQ(initial, reloaded.hooks.storage_of("m"));
    for (int i = 0; i < 3; ++i) {
        straight.deliver(vlm::test::hour_event());
        reloaded.deliver(vlm::test::hour_event());
    }
    const auto records = reloaded.hooks.game_save(reloaded.state);
    Runtime fresh;
    ASSERT_EQ(fresh.add("m", std::string(drawing_mod)).status, CallStatus::ok);
    // The seed is the same as before, but the draws must go on from where the save left them.
    // Starting over from 42 would repeat the game.init value and part from the uninterrupted game
    // in the loop below.
    fresh.hooks.game_load(fresh.state, records, 42);
    for (int i = 0; i < 3; ++i) {
        straight.deliver(vlm::test::hour_event());
        fresh.deliver(vlm::test::hour_event());
        EXPECT_EQ(straight.hooks.storage_of("m"), fresh.hooks.storage_of("m"));
    }
    Runtime other_seed;
    ASSERT_EQ(other_seed.add("m", std::string(drawing_mod)).status, CallStatus::ok);
    // Only the seed differs here, so different storage shows that the draws depend on it.
    other_seed.hooks.game_init(other_seed.state, 43);
    EXPECT_NE(other_seed.hooks.storage_of("m"), initial);
}

TEST(LuaModHooks, NewGameAndSave) {
    vlm::test::LogCapture capture;
    Runtime run;
    ASSERT_EQ(
        run.add("a", "vlm.on('game.init', function(ctx) seen = show(vlm.storage) .. ctx.version vlm.storage.x = 1 end) "
                     "vlm.on('game.save', function() vlm.storage.saves = (vlm.storage.saves or 0) + 1 end)")
            .status,
        CallStatus::ok);
    ASSERT_EQ(run.add("b", "").status, CallStatus::ok);
    // Fractions can't be saved. This mod holds one after game.init and again after game.save, so
    // there is never a savable table beyond the empty one.
    ASSERT_EQ(run.add("c", "vlm.on('game.init', function() vlm.storage.f = 0.5 end) "
                           "vlm.on('game.save', function() vlm.storage.f = 1.5 end)")
                  .status,
              CallStatus::ok);
    // Written before the game starts. The "{}" that game.init sees below shows that a new game
    // clears the storage before the handler runs.
    run.eval("a", "vlm.storage.stale = true");
    run.hooks.game_init(run.state, 1);
    EXPECT_EQ(run.eval("a", "return seen"), "{}1.0.0");
    // The game.save handlers run before the storage is read, so the record already holds saves =
    // 1. Records follow the load order of the mods, including those with nothing stored.
    const auto records = run.hooks.game_save(run.state);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].storage, R"({"s:saves":1,"s:x":1})");
    EXPECT_EQ(records[1].storage, "{}");
    EXPECT_EQ(records[2].storage, "{}");
    EXPECT_EQ(records[0].id, "a");
    EXPECT_EQ(records[0].version, "1.0.0");
    EXPECT_EQ(capture.lines_with("mod 'c': vlm.storage cannot be saved; the save keeps its last good storage").size(),
              1u);
}

// Each mod stands for one outcome of a load: storage taken over as it is, migrated, failed
// migration, a forbidden change in game.load, and a mod that the save doesn't know.
TEST(LuaModHooks, LoadingRestoresMigratesAndUndoes) {
    vlm::test::LogCapture capture;
    Runtime run;
    ASSERT_EQ(run.add("keep", "").status, CallStatus::ok);
    ASSERT_EQ(run.add("mig", R"(
        vlm.on('game.migrate', function(ctx, from, s) s.from = from s.n = (s.n or 0) + 1 return s end)
        vlm.on('game.migrate', function(ctx, from, s) s.n = s.n * 10 return s end)
        vlm.on('game.load', function() loaded = show(vlm.storage) end)
    )",
                      {}, "2.0.0")
                  .status,
              CallStatus::ok);
    ASSERT_EQ(run.add("bad", "vlm.on('game.migrate', function() return 5 end)", {}, "2.0.0").status, CallStatus::ok);
    ASSERT_EQ(run.add("undo", "vlm.on('game.load', function() vlm.storage.hack = 1 end)").status, CallStatus::ok);
    ASSERT_EQ(run.add("newbie", "vlm.on('game.init', function() vlm.storage.fresh = true end)").status, CallStatus::ok);
    // "keep" appears twice and the later record wins. "stranger" has a record but no loaded mod,
    // and "newbie" is loaded but has no record.
    const std::vector<ModRecord> records = {
        {"keep", "0.1.0", R"({"s:old":1})", 5, {}, {}, 0}, {"keep", "0.9.0", R"({"s:later":2})", 6, {}, {}, 1},
        {"mig", "1.0.0", R"({"s:n":4})", 0, {}, {}, 0},    {"bad", "1.0.0", R"({"s:n":4})", 0, {}, {}, 0},
        {"undo", "1.0.0", R"({"s:a":1})", 0, {}, {}, 0},   {"stranger", "1.0.0", "{}", 0, {}, {}, 0},
    };
    run.hooks.game_load(run.state, records, 1);
    EXPECT_EQ(run.hooks.storage_of("keep"), R"({"s:later":2})");
    // The expected count is the last value of the later record, 1, and not the 0 of the earlier
    // one.
    EXPECT_EQ(run.hooks.find_sandbox("keep")->error_count(), 1);
    // Migration handlers form a chain, each working on the table that the one before returned: 4
    // becomes 5 and then 50. The version passed to them is the one in the record.
    EXPECT_EQ(run.hooks.storage_of("mig"), R"({"s:from":"1.0.0","s:n":50})");
    EXPECT_EQ(run.eval("mig", "return loaded"), "{from=1.0.0,n=50}");
    // A failed migration leaves the saved storage as it was, so the mod's data isn't lost.
    EXPECT_EQ(run.hooks.storage_of("bad"), R"({"s:n":4})");
    EXPECT_EQ(run.hooks.storage_of("undo"), R"({"s:a":1})");
    EXPECT_EQ(run.hooks.storage_of("newbie"), R"({"s:fresh":true})");
    const char* const logged[] = {
        "mod 'mig': storage migrated from version 1.0.0 to 2.0.0",
        "mod 'bad': loading its storage (version 1.0.0 -> 2.0.0) failed: ",
        "game.migrate must return the storage table, got number",
        "mod 'undo': game.load changed vlm.storage (not allowed); the change is undone",
        "mod 'newbie' is new to this save: game.init",
    };
    for (const auto* line : logged)
        EXPECT_FALSE(capture.lines_with(line).empty()) << line;
    EXPECT_TRUE(capture.lines_with("mod 'keep': storage migrated").empty()) << "no game.migrate: nothing migrated";
    // game.save writes the undone table.
    EXPECT_EQ(run.hooks.game_save(run.state)[3].storage, R"({"s:a":1})");
}

// A mod that exceeds its instructions or memory is suspended. The reason, the time and the last
// good storage go into the save, and loading must bring the suspension back instead of giving the
// mod a new start.
TEST(LuaModHooks, SuspendedModsStaySuspendedThroughLoadAndSave) {
    vlm::test::LogCapture capture;
    struct Case {
        std::string name, body, reason;
        std::uint64_t budget;
    };
    // Each limit has to be the first one hit. The endless loop gets a small instruction budget,
    // while the memory case gets a billion instructions so that the 8 MiB cap stops it first.
    const Case cases[] = {
        {"budget", "while true do end", "instruction budget exceeded in 'time.hour'", 100'000},
        {"memory", "local t = {} for i = 1, 1e9 do t[i] = {} end", "memory cap exceeded in 'time.hour'", 1'000'000'000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vlm::scripting::Limits limits = vlm::test::test_limits();
        limits.instruction_budget = c.budget;
        limits.memory_cap = 8 * 1'048'576;
        Runtime run(limits);
        // The hour handler writes 2 before it runs into the limit. The record must still hold the
        // 1 from game.init, so an interrupted handler leaves no half-done storage behind.
        const std::string main = "vlm.on('game.init', function() vlm.storage.v = 1 end) "
                                 "vlm.on('time.hour', function() vlm.storage.v = 2 " +
                                 c.body +
                                 " end) "
                                 "vlm.on('game.load', function() loads = (loads or 0) + 1 end)";
        ASSERT_EQ(run.add("m", main).status, CallStatus::ok);
        run.hooks.game_init(run.state, 1);
        // The recorded time comes from the game state's clock, so the hour is set here to match
        // the event.
        run.state.hour = 5;
        run.deliver(vlm::test::hour_event());
        ASSERT_TRUE(run.hooks.find_sandbox("m")->suspended());
        const auto records = run.hooks.game_save(run.state);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].reason, c.reason);
        EXPECT_EQ(records[0].suspended_at, "001-04-01 05:00");
        EXPECT_EQ(records[0].storage, R"({"s:v":1})");

        Runtime loaded(limits);
        ASSERT_EQ(loaded.add("m", main).status, CallStatus::ok);
        loaded.hooks.game_load(loaded.state, records, 1);
        ASSERT_TRUE(loaded.hooks.find_sandbox("m")->suspended());
        EXPECT_EQ(loaded.hooks.find_sandbox("m")->suspension_reason(), c.reason);
        loaded.deliver(vlm::test::hour_event());
        // Compares whole records, so an event delivered to the suspended mod and a second save may
        // change neither the storage nor the reason or time.
        EXPECT_EQ(loaded.hooks.game_save(loaded.state), records) << "a further save keeps the record as it was";
    }
    // Text from a save reaches the log only as printable text.
    Runtime run;
    ASSERT_EQ(run.add("m", "").status, CallStatus::ok);
    // The reason and the time in this record hold control bytes. Restoring the suspension logs the
    // reason, which must be escaped there just as it is for text from a script.
    const std::vector<ModRecord> hostile = {{"m", "1\x1b[2J", "{}", 0, "evil\x1b[31m\nline", "when\x07", 0}};
    run.hooks.game_load(run.state, hostile, 1);
    EXPECT_FALSE(capture.lines_with("(recorded in the save): evil\\x1b[31m\\x0aline").empty());
    EXPECT_TRUE(capture.lines_with("evil\x1b").empty());
}

} // namespace

namespace {

// A trial of a command has to ask the same filters as carrying it out, or the answer shown to the
// player could differ from what happens. A mod that counts its filter calls and returns each value
// unchanged makes this measurable.
TEST(LuaModHooks, DryRunsAskTheFiltersAsTheCommandDoesAndQueueNothing) {
    Runtime run;
    std::string main = "calls = 0\n";
    // Taken from the catalogue, so a filter added there later is counted without a change to this
    // test.
    for (const auto& row : vlm::sim::hook_catalogue())
        if (row.kind == vlm::sim::HookKind::filter)
            main += "vlm.filter('" + std::string(row.name) + "', function(v) calls = calls + 1 return v end)\n";
    ASSERT_EQ(run.add("m", main).status, CallStatus::ok);
    // A copy, so the amounts set for the commands don't alter the Runtime's own state.
    vlm::sim::GameState state = run.state;
    state.sub_tick = 1;
    state.cash = 10'000'000;
    state.aktiva.fill(20'000'000);
    state.economy_index = 100;
    vlm::sim::World world;
    vlm::sim::Simulation sim(state, world, vlm::sim::Rng(1, vlm::sim::RngClock::game), vlm::sim::RuleOptions{});
    // Must come before the first command, since the simulation reaches the mod's filters through
    // these hooks.
    sim.set_mod_hooks(&run.hooks);
    namespace cmd = vlm::sim::cmd;
    // The counter in Lua only grows, so each use below takes the difference from an earlier
    // reading.
    const auto calls = [&] { return std::stoi(run.eval("m", "return calls")); };
    const cmd::Command commands[] = {cmd::LoanTake{100'000, 1}, cmd::BankOpen{}, cmd::Demolish{10, 10, 3}};
    int loan_calls = 0;
    for (const auto& command : commands) {
        SCOPED_TRACE(cmd::describe(command));
        const int before = calls();
        sim.try_command(command, false);
        const int tried = calls() - before;
        sim.preview(command, false, [](cmd::Target&) {});
        // The difference spans both dry runs, so it is twice the first one's count if the preview
        // asks equally often.
        EXPECT_EQ(calls() - before, 2 * tried) << "both dry runs ask the same filters";
        if (std::holds_alternative<cmd::LoanTake>(command)) loan_calls = tried;
        EXPECT_TRUE(run.hooks.queue().empty());
        EXPECT_EQ(run.hooks.suspended, 0);
    }
    // Without this check the comparisons would also hold if no filter were ever asked, because
    // zero equals zero.
    EXPECT_GT(loan_calls, 0);
    // The same command carried out asks them as its dry run did.
    const int before = calls();
    // The values are those of the dry run. An equal count also depends on the dry runs having left
    // the state as it was.
    sim.execute_now(cmd::LoanTake{100'000, 1}, false);
    EXPECT_EQ(calls() - before, loan_calls);
}

} // namespace
