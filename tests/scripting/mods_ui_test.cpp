/*
 * Drives the ui side of the mod runtime as a host would: it loads small Lua mods, lets them ask
 * for dialogs, menu entries, messages and player commands, then collects those requests and
 * answers them. Data flows both ways, since closing a dialog, activating an entry or notifying an
 * event calls back into the mod's Lua functions, and the tests read the globals these leave
 * behind. Many cases share one runtime and run in order, so ids, queue lengths and limits depend
 * on the calls before them.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include <vlm/scripting/mods_ui.hpp>
#include <vlm/sim/commands/text_form.hpp>
#include <vlm/sim/transport/network.hpp>

#include "log_capture.hpp"
#include "runtime_fixture.hpp"

namespace {

using vlm::scripting::CallStatus;
using vlm::scripting::ModsUi;
using vlm::scripting::UiEvent;

/// A ui runtime that records the commands its mods issue.
struct Ui {
    // The callback captures this, so a Ui must stay where it was built; a copy or move would leave
    // the callback writing to the old object. The mod id arrives as a view and is copied into a
    // string before it is stored.
    Ui()
        : ui(
              [this](std::string_view mod, const vlm::sim::cmd::Command& command) {
                  issued.emplace_back(std::string(mod), vlm::sim::cmd::describe(command));
              },
              vlm::test::test_limits()) {}

    vlm::scripting::CallResult add(std::string id, std::string main, vlm::test::Files texts = {}) {
        return ui.add_mod(vlm::test::test_mod_info(std::move(id), std::move(main), std::move(texts)), "main.lua");
    }
    // The sandbox is dereferenced unchecked, so the mod must have been added first.
    std::string eval(std::string_view mod, const std::string& chunk) {
        return vlm::test::eval(*ui.find_sandbox(mod), chunk);
    }

    // Declared before ui so that it is built first and destroyed last: the callback held by ui
    // writes to it.
    std::vector<std::pair<std::string, std::string>> issued;
    ModsUi ui;
};

TEST(ModsUi, Dialogs) {
    vlm::test::LogCapture capture;
    Ui run;
    // Only the key "t" has a text, "Title". The key "l" has none, so labels using it appear as
    // "[l]" further down.
    ASSERT_EQ(run.add("m", R"(
        closed = {}
        function open(spec) return probe(vlm.ui.dialog, spec) end
        function record(button, values) closed[#closed + 1] = button .. show(values) end
    )",
                      {{"t", "Title"}})
                  .status,
              CallStatus::ok);
    struct Case {
        std::string spec, result;
    };
    // The order matters. Each accepted spec returns the next id, 1 to 4, and a refused one uses up
    // neither an id nor a place. The last case fails because four dialogs are open by then,
    // although its spec equals the one before.
    const Case cases[] = {
        {"{title = 't'}", "1"},
        {"{title = 't', buttons = {}, fields = 5}", "2"},
        {"{title = 5}", "error: vlm.ui.dialog: 'title' must be a string"},
        {"{title = 't', fields = {{id = string.rep('i', 33), label = 'l'}}}",
         "error: vlm.ui.dialog: 'id' has 33 bytes, at most 32"},
        {"{title = 't', fields = {{id = 'a', label = 'l', min = 5, max = 4}}}",
         "error: vlm.ui.dialog: field 'a' has min > max"},
        {"{title = 't', fields = {{id = 'a', label = 'l', max = 1000000000}}}",
         "error: vlm.ui.dialog: max 1000000000 out of range [-999999999, 999999999]"},
        {"{title = 't', on_close = 5}", "error: vlm.ui.dialog: on_close must be a function"},
        {"{title = 't', buttons = {{id = 'a', label = 'l'}, {id = 'b', label = 'l'}, {id = 'c', label = 'l'}, "
         "{id = 'd', label = 'l'}, {id = 'e', label = 'l'}}}",
         "error: vlm.ui.dialog: at most 4 buttons"},
        {"{title = 't', on_close = record, fields = {{id = 'low', label = 'l', min = 10, value = 3}, "
         "{id = 'high', label = 'l', max = 20, value = 99}, {id = 'plain', label = 'l'}}, "
         "buttons = {{id = 'yes', label = 't'}, {id = 'cancel', label = 'l'}}}",
         "3"},
        {"{title = 't'}", "4"},
        {"{title = 't'}", "error: vlm.ui.dialog: 4 dialogs of this mod are already open"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spec);
        EXPECT_EQ(run.eval("m", "return open(" + c.spec + ")"), c.result);
    }
    // Taking the requests empties the queue but does not close the dialogs; number 3 is still
    // answered below.
    const auto requests = run.ui.take_dialogs();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].title, "Title");
    // An empty button list gets a single OK button, so the player can still close the dialog.
    ASSERT_EQ(requests[1].buttons.size(), 1u);
    EXPECT_EQ(requests[1].buttons[0], (vlm::scripting::DialogButton{"ok", "OK"}));
    // After id and label come the start value, min and max. A start value is clamped: 3 with min
    // 10 becomes 10, and 99 with max 20 becomes 20. Without explicit bounds the range is 0 to
    // 999999999.
    const std::vector<vlm::scripting::DialogField> fields = {
        {"low", "[l]", 10, 10, 999'999'999}, {"high", "[l]", 20, 0, 20}, {"plain", "[l]", 0, 0, 999'999'999}};
    EXPECT_EQ(requests[2].fields, fields);
    EXPECT_TRUE(run.ui.take_dialogs().empty());

    // The answer is cleaned before the mod sees it: high -5 is raised to its min 0, the undeclared
    // "nobody" is dropped, and low and plain, which were not sent, keep their start values 10 and
    // 0.
    const std::vector<std::pair<std::string, std::int64_t>> values = {{"high", -5}, {"nobody", 1}};
    // A wrong button leaves the dialog open, so the correct close two lines later still succeeds.
    EXPECT_FALSE(run.ui.close_dialog(3, "no", values));
    EXPECT_FALSE(capture.lines_with("ModsUi::close_dialog: dialog 3 of mod 'm' has no button 'no'").empty());
    EXPECT_TRUE(run.ui.close_dialog(3, "yes", values));
    EXPECT_EQ(run.eval("m", "return closed[1]"), "yes{high=0,low=10,plain=0}");
    // The first valid close removed the dialog, so on_close cannot run twice for the same id.
    EXPECT_FALSE(run.ui.close_dialog(3, "yes", values));
    EXPECT_FALSE(capture.lines_with("ModsUi::close_dialog: no open dialog 3").empty());
    // With 3 and 2 closed there is room again. The new dialog gets 5: closed ids are not reused,
    // and the earlier refusal took none.
    EXPECT_TRUE(run.ui.close_dialog(2, "ok", {}));
    EXPECT_EQ(run.eval("m", "return open({title = 't'})"), "5");
}

TEST(ModsUi, DialogChainsAndIdsFromOneCounter) {
    Ui run;
    ASSERT_EQ(run.add("m", R"(
        count = 0
        function again() count = count + 1 last = probe(vlm.ui.dialog, {title = 't', on_close = again}) end
    )")
                  .status,
              CallStatus::ok);
    // An empty main script loads without error.
    ASSERT_EQ(run.add("other", "").status, CallStatus::ok);
    EXPECT_EQ(run.eval("m", "return vlm.ui.dialog({title = 't', on_close = again})"), "1");
    // The entry takes id 2 from the same counter as the dialogs, so the chain goes on with 3.
    EXPECT_EQ(run.eval("m", "return vlm.ui.extras_entry('e', print)"), "2");
    // Each dialog opened from the previous one's on_close: depths 0 to 16, the 18th is refused.
    for (std::int32_t id = 1;; ++id) {
        // Skips id 2, the entry: the ids closed are 1, 3, 4 and so on to 18. The 17th close runs
        // on_close, whose new dialog is refused, so the following call finds no dialog 19 and ends
        // the loop. That leaves count at 17.
        if (!run.ui.close_dialog(id == 1 ? 1 : id + 1, "ok", {})) break;
    }
    EXPECT_EQ(run.eval("m", "return count"), "17");
    EXPECT_EQ(
        run.eval("m", "return last"),
        "error: vlm.ui.dialog: 17 dialogs in a row from on_close; the player can disable this mod in the mod manager");
}

TEST(ModsUi, ExtrasEntries) {
    vlm::test::LogCapture capture;
    Ui run;
    ASSERT_EQ(
        run.add("m", "chosen = 0 for i = 1, 16 do vlm.ui.extras_entry('entry', function() chosen = chosen + i end) end",
                {{"entry", "My entry"}})
            .status,
        CallStatus::ok);
    // The limit of 16 counts per mod, so a second mod can still register although "m" is full.
    ASSERT_EQ(run.add("n", "vlm.ui.extras_entry('x', print)").status, CallStatus::ok);
    EXPECT_EQ(run.eval("m", "return probe(vlm.ui.extras_entry, 'e', print)"),
              "error: vlm.ui.extras_entry: at most 16 entries per mod");
    // The mod is already at its limit, yet the complaint is about the argument: types are checked
    // before the count.
    EXPECT_EQ(run.eval("m", "return probe(vlm.ui.extras_entry, 'e')"),
              "error: vlm.ui.extras_entry: the second argument must be a function");
    const auto& entries = run.ui.extras_entries();
    ASSERT_EQ(entries.size(), 17u);
    EXPECT_EQ(entries[0], (vlm::scripting::ExtrasEntry{1, "m", "My entry"}));
    EXPECT_EQ(entries[16], (vlm::scripting::ExtrasEntry{17, "n", "[x]"}));
    EXPECT_TRUE(run.ui.activate_extras(3));
    // Unlike a dialog, an entry stays active after use. Entry 3 belongs to the Lua closure with i
    // = 3, so two activations add up to 6.
    EXPECT_TRUE(run.ui.activate_extras(3));
    EXPECT_EQ(run.eval("m", "return chosen"), "6");
    EXPECT_FALSE(run.ui.activate_extras(99));
    EXPECT_FALSE(capture.lines_with("ModsUi::activate_extras: no entry 99").empty());
}

TEST(ModsUi, CommandsGoOutWithTheModId) {
    Ui run;
    // The handler issues 64 commands and then probes a 65th, keeping the refusal text in "last".
    ASSERT_EQ(run.add("m", R"(
        function burst(n) for i = 1, n do vlm.commands.bank_open() end end
        vlm.on('ui.screen_opened', function(ev) seen = show(ev) burst(64) last = probe(vlm.commands.bank_open) end)
    )")
                  .status,
              CallStatus::ok);
    struct Case {
        std::string call, result;
    };
    // Only the last case may issue a command. An unavailable name such as set_rule reads as nil
    // instead of raising an error, so a mod can test for it.
    const Case cases[] = {
        {"vlm.commands.bank_open(5)", "error: vlm.commands.bank_open: the argument must be a table"},
        {"vlm.commands.bank_open({7})", "error: vlm.commands.bank_open: field names must be strings"},
        {"vlm.commands.loan_take({amount = 2^31})",
         "error: vlm.commands.loan_take: amount 2147483648 out of range [-2147483648, 2147483647]"},
        {"vlm.commands.loan_take({nope = 1})",
         "error: vlm.commands.loan_take: command loan_take: unknown field 'nope'"},
        {"vlm.commands.set_rule", "nil"},
        {"vlm.commands.loan_take({term = 2, amount = 500})", "nil"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        EXPECT_EQ(run.eval("m", "return probe(function() return " + c.call + " end)"), c.result);
    }
    ASSERT_EQ(run.issued.size(), 1u);
    EXPECT_EQ(run.issued[0].first, "m");
    // The recorded text puts amount before term although the Lua table named them the other way
    // round.
    EXPECT_EQ(run.issued[0].second, "loan_take amount=500 term=2");

    // Cleared so that the counts below start from zero instead of including the loan_take.
    run.issued.clear();
    run.ui.notify(UiEvent::screen_opened, "bank", 4);
    EXPECT_EQ(run.eval("m", "return seen"), "{hook=ui.screen_opened,id=4,name=bank}");
    EXPECT_EQ(run.issued.size(), 64u);
    EXPECT_EQ(run.eval("m", "return last"), "error: vlm.commands.bank_open: at most 64 player commands per call");
    run.ui.notify(UiEvent::window_opened, "x", 0);
    EXPECT_EQ(run.issued.size(), 64u) << "no handler for that hook";
    run.ui.notify(UiEvent::screen_opened, "bank", 5);
    EXPECT_EQ(run.issued.size(), 128u) << "the next call may issue 64 again";
}

// Copying, checking and sorting the fields of a command table is charged beyond a command's few
// fields: 64 commands of 60,000 fields each held the game for two seconds at 70 % of the budget.
TEST(ModsUi, ACommandTableOfManyFieldsIsChargedForThem) {
    // Uses the default limits, since the message checked below names their budget. The callback is
    // left empty because no command is expected to go out.
    ModsUi ui({}, vlm::scripting::Limits{});
    const auto result = ui.add_mod(vlm::test::test_mod_info("m", R"(
        local t = {}
        for i = 1, 60000 do t['f' .. i] = 1 end
        for i = 1, 64 do pcall(vlm.commands.bank_open, t) end
    )"),
                                   "main.lua");
    // The script wraps each call in pcall, so this also shows that running out of budget ends the
    // script and cannot be caught like an ordinary error.
    EXPECT_EQ(result.status, CallStatus::budget_exceeded);
    EXPECT_EQ(result.message, "instruction budget of 10000000 exceeded");
}

TEST(ModsUi, MessagesAndReadsOfTheSnapshot) {
    Ui run;
    ASSERT_EQ(run.add("m", "", {{"k", "%1 %2 %3 %4"}}).status, CallStatus::ok);
    struct Case {
        std::string call, result;
    };
    // In the accepted call 2.0 prints as 2, because a float with a whole value counts as an
    // integer while 2.5 is refused. The Lua string holds a real line break, which reaches the
    // player as "?".
    const Case cases[] = {
        {"vlm.ui.message('k', 1, 2.0, true, 'x\\ny')", "nil"},
        {"vlm.ui.message('k', 2.5)", "error: vlm.ui.message must be an integer, got 2.5"},
        {"vlm.ui.message('k', {})", "error: vlm.ui.message: values must be integers, strings or booleans, got table"},
        {"vlm.ui.message('k', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10)", "error: vlm.ui.message: at most 9 values, got 10"},
        {"vlm.date()", "error: vlm.date: no game state here (outside a hook call, or no snapshot yet)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        EXPECT_EQ(run.eval("m", "return probe(function() return " + c.call + " end)"), c.result);
    }
    // Only the accepted call queued something. Taking it also empties the queue, which the next
    // check needs: with one message left over, the 32 calls in its loop would already hit the
    // limit.
    const auto texts = run.ui.take_messages();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, "1 2 true x?y");
    EXPECT_EQ(run.eval("m", "for i = 1, 32 do vlm.ui.message('k') end return probe(vlm.ui.message, 'k')"),
              "error: vlm.ui.message: 32 messages already wait for the player");

    vlm::sim::GameState state;
    state.day = 7;
    vlm::sim::transport::Network network;
    run.ui.set_state(state, vlm::scripting::WorldView{&network, nullptr, nullptr, nullptr});
    // Both changes come after set_state. The day stays 7, so the state was copied, while the added
    // vehicle is counted, because the network is read through its pointer.
    state.day = 8;
    network.vehicles[3].model = 2;
    EXPECT_EQ(run.eval("m", "return vlm.date().day .. ' ' .. #vlm.vehicles()"), "7 1")
        << "the date of the last event, the live network";
    // A mod added later reads the same stored state, day 7 and not 8.
    ASSERT_EQ(run.add("late", "").status, CallStatus::ok);
    EXPECT_EQ(run.eval("late", "return vlm.date().day"), "7");
    // A second mod with an id already in use is refused.
    EXPECT_EQ(run.add("m", "").message, "mod 'm' is already loaded");
}

} // namespace
