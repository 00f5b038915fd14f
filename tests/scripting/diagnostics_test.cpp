/*
 * Checks the texts that script diagnostics produce: the log category made from a mod id, the
 * formatted game time, the text of a hook event and the whole error report. The tests pass in ids
 * or structs filled by hand and compare the resulting strings literally, so no script runs here. A
 * change of wording, padding or indentation in the formatters has to be carried over to these
 * expectations.
 */
#include <gtest/gtest.h>

#include <vlm/scripting/diagnostics.hpp>

namespace {

using vlm::scripting::CallStatus;
using vlm::scripting::ErrorReport;
using vlm::scripting::ScriptContext;

TEST(ModDiagnostics, LogCategoryNames) {
    struct Case {
        std::string_view id, category;
    };
    // Replacement works on bytes, not on characters: the two UTF-8 bytes of the accented letter
    // become two underscores and the space a third, which gives `__ko_mod`. An empty id still
    // yields a category, `mods._`.
    const Case cases[] = {
        {"\xc3\xa9ko mod", "mods.__ko_mod"},
        {"", "mods._"},
        {"rail-tax_2.x", "mods.rail-tax_2.x"},
        {"a/b\\c", "mods.a_b_c"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(vlm::scripting::mod_log_category(c.id), c.category);
    }
    EXPECT_EQ(vlm::scripting::mod_logger("x y").name, "mods.x_y");
}

TEST(ModDiagnostics, GameTime) {
    vlm::sim::GameState state;
    state.year = 3;
    state.month = 5;
    state.day = 1;
    state.hour = 7;
    state.sub_tick = 311;
    // The year is padded to three digits, month, day and hour to two; the tick is not padded.
    EXPECT_EQ(vlm::scripting::format_game_time(state), "003-05-01 07:00 tick 311");
}

TEST(ModDiagnostics, EventTexts) {
    vlm::sim::HookEvent mod_event;
    mod_event.id = vlm::sim::HookId::mod_event;
    mod_event.name = "a.b";
    mod_event.args = {1, 2, 3, 4};
    EXPECT_EQ(vlm::scripting::event_text(mod_event), "name=a.b data=[1, 2, 3, 4]");

    mod_event.name = "bad\nname";
    EXPECT_EQ(vlm::scripting::event_text(mod_event), "name=bad\\x0aname data=[1, 2, 3, 4]");

    vlm::sim::HookEvent week;
    week.id = vlm::sim::HookId::time_week;
    // A week event names three positions, so the fourth value does not appear in the text.
    week.args = {3, 5, 17, 0};
    EXPECT_EQ(vlm::scripting::event_text(week), "year=3 month=5 day=17");

    // Fewer values than named positions: only those given are shown.
    const std::int64_t two[] = {9, 8};
    EXPECT_EQ(vlm::scripting::named_arguments_text(vlm::sim::hook_info(vlm::sim::HookId::time_week), two),
              "year=9 month=8");
}

TEST(ModDiagnostics, ErrorReportOfAScriptError) {
    ErrorReport report;
    report.mod_id = "rail_tax";
    report.mod_version = "1.2.0";
    report.hook = "economy.tax.due";
    report.status = CallStatus::error;
    report.message = "attempt to index a nil value";
    // In the report each traceback line is indented by two spaces, the tab stays and the final
    // line feed is dropped.
    report.traceback = "stack traceback:\n\t[C]: in ?\n";
    report.arguments = "year=3";
    report.game_time = "003-05-01 00:00 tick 0";
    report.error_count = 2;
    report.max_errors = 3;
    report.instructions = 1000;
    report.instruction_budget = 10'000'000;
    report.bytes = 2048;
    report.memory_cap = 67'108'864;
    EXPECT_EQ(vlm::scripting::error_report(report),
              "mod 'rail_tax' 1.2.0 (sim) hook 'economy.tax.due' at 003-05-01 00:00 tick 0: error 2 of 3: attempt "
              "to index a nil value\n"
              "  arguments: year=3\n"
              "  counters: 1000 of 10000000 instructions, 2048 of 67108864 bytes\n"
              "  stack traceback:\n"
              "  \t[C]: in ?");
}

TEST(ModDiagnostics, ErrorReportWithoutDateArgumentsOrTraceback) {
    // Fields left unset show the fallbacks, such as `?` for the version and `(none)` for the
    // arguments. With this status, `suspended at once` stands where a script error has its `error
    // 2 of 3`.
    ErrorReport report;
    report.mod_id = "m";
    report.context = ScriptContext::ui;
    report.hook = "tick";
    report.status = CallStatus::budget_exceeded;
    report.message = "instruction budget of 10 exceeded";
    EXPECT_EQ(vlm::scripting::error_report(report),
              "mod 'm' ? (ui) hook 'tick' (no game date): instruction budget exceeded (suspended at once): "
              "instruction budget of 10 exceeded\n"
              "  arguments: (none)\n"
              "  counters: 0 of 0 instructions, 0 of 0 bytes\n"
              "  (no Lua traceback)");
    // Values outside the enums print as `?`.
    report.context = static_cast<ScriptContext>(7);
    report.status = static_cast<CallStatus>(9);
    EXPECT_NE(vlm::scripting::error_report(report).find("(?) hook 'tick' (no game date): ? (suspended at once)"),
              std::string::npos);
}

} // namespace
