/*
 * Runs the mod checker over small mods written to temporary folders and compares its exit code and
 * report text with exact expected lines. Most tests write a folder with sim_mod, run the command
 * line tool as a child process through run_check, and then search the captured output or filter it
 * down to the lines of some sections. Two tests work in process instead: one formats findings
 * directly, the other calls check_mod with a callback that disturbs one run. Exit code 0 stands
 * for a pass, which may include warnings, 1 for a failed mod and 2 for a command line that is
 * refused. Because the expected lines hold wording, column padding, dates and numbers, a change to
 * the report's text has to be made here as well.
 */
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <vlm/cli/mod_check.hpp>
#include <vlm/formats/wav.hpp>
#include <vlm/scripting/lint.hpp>
#include <vlm/scripting/lua_hooks.hpp>

#include "mods_fixture.hpp"
#include "test_support.hpp"

namespace {

namespace fs = std::filesystem;
using vlm::test::run_tool;
using vlm::test::TempDir;
using vlm::test::write_file;

// The tool's path is compiled in through a macro, so the tests start that binary and do not look
// one up on the search path.
const std::string cli = VLM_CLI_PATH;

// Takes the arguments after "mod check" by value, so putting the command in front leaves the
// caller's list unchanged. VELMORA_LOG is passed with no value, which keeps a setting in the
// developer's own environment from reaching the child process.
vlm::test::ToolResult run_check(std::vector<std::string> args) {
    args.insert(args.begin(), {cli, "mod", "check"});
    return run_tool(args, {"VELMORA_LOG="});
}

/// A mod "good" with a sim script `main.lua` and any further files.
fs::path sim_mod(const TempDir& dir, const std::string& name, const std::string& script,
                 const std::string& extra_contents = {}, const std::string& version = "1.0.0") {
    // The folder name and the mod id are separate: the id is "good" whatever name the folder has,
    // which is why log modules and event names in the expected text say "good". extra_contents is
    // pasted inside the "contents" object after "scripts", so it must start with a comma;
    // R"(,"rules":["rules.json"])" gives {"scripts":{...},"rules":["rules.json"]}.
    const fs::path folder = dir / name;
    write_file(folder / "mod.json",
               vlm::test::mod_manifest(
                   "good", version, R"(,"api":"1.0","contents":{"scripts":{"sim":"main.lua"})" + extra_contents + "}"));
    write_file(folder / "main.lua", script);
    return folder;
}

// The baseline script that tests reuse when they need a mod without findings. It keeps its count
// in vlm.storage, so the count survives a save and load, and it books one unit of income an hour.
// Two days therefore give 48 hours in storage and 48 more units of cash, numbers that other tests
// rely on.
constexpr const char* counting_script = "vlm.on('time.hour', function() local d = vlm.date() "
                                        "vlm.storage.hours = (vlm.storage.hours or 0) + 1 "
                                        "vlm.economy.book('trains', 'income', 1) end)\n";

// The match is tied to the end of a line but not to its start: the text may begin in the middle of
// a line, yet it must be followed by a newline. An expected verdict thus cannot match a line that
// goes on with more text, such as one with "(--strict)" after the counts.
bool has_line(const std::string& text, const std::string& line) {
    return text.find(line + "\n") != std::string::npos;
}

TEST(ModCheck, GoodModFolderAndZip) {
    TempDir dir;
    const fs::path folder = sim_mod(dir, "good", counting_script);
    const auto result = run_check({folder.string(), "--days", "4"});
    ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
    const auto lines = vlm::test::lines_of(result.out);
    // Stops the test before the indexed reads below, which would run past the end of a shorter
    // report. The indexes also fix the order of the sections: package, compat, scripts, lint,
    // determinism.
    ASSERT_GE(lines.size(), 6u) << result.out;
    EXPECT_EQ(lines[0], "mod check 'good' 1.0.0 (" + folder.string() + ")");
    // The two files are mod.json and main.lua. Only the start of the line is compared because the
    // package hash follows it.
    EXPECT_TRUE(lines[1].starts_with("  info    package: 2 file(s), mod.json valid, package hash ")) << lines[1];
    EXPECT_EQ(lines[2], "  info    compat: loads in Velmora 1.0.0 (Lua API 1.0)");
    EXPECT_EQ(lines[3], "  info    scripts: main.lua loads in the sim sandbox");
    EXPECT_EQ(lines[4], "  info    lint: 1 Lua file(s)");
    // The runs start at 001-04-01 00:00, so four days end on 001-04-05. The save and load falls at
    // noon after half of the days: 4 / 2 = 2 whole days lead to 001-04-03 12:00, just as two days
    // lead to 001-04-02 12:00 in the tests below.
    EXPECT_TRUE(lines[5].starts_with("  info    determinism: 4 day(s) to 001-04-05 00:00 on a synthetic economy, twice "
                                     "and with a save/load at 001-04-03 12:00: identical (0 message(s), cash "))
        << lines[5];
    // 96 is 4 days of 24 hourly events. Together with the prefix above this leaves just the cash
    // amount of the line open.
    EXPECT_TRUE(lines[5].ends_with(R"(units, storage {"s:hours":96}))")) << lines[5];
    EXPECT_EQ(lines.back(), folder.string() + ": OK, 0 error(s), 0 warning(s)");

    // The same mod packed as a zip must get the same verdict, with the path of the zip in place of
    // the folder in the last line.
    const fs::path zip = dir / "good.zip";
    vlm::test::zip_contents(folder, zip);
    const auto zipped = run_check({zip.string(), "--days", "4"});
    EXPECT_EQ(zipped.exit_code, 0) << zipped.out << zipped.err;
    EXPECT_EQ(vlm::test::lines_of(zipped.out).back(), zip.string() + ": OK, 0 error(s), 0 warning(s)");
}

TEST(ModCheck, Verdicts) {
    TempDir dir;
    // An expected line that starts with "/" is the tail of a verdict: the loop puts the temporary
    // directory's path in front of it, as that path is known only at run time.
    struct Case {
        std::string name, script, extra;
        std::vector<std::string> args;
        int exit_code;
        std::vector<std::string> lines;
    };
    // The table pairs findings with exit codes. Warnings alone keep exit code 0 ("float"), and the
    // same script under --strict exits with 1 although its error count stays 0 ("strict"). A
    // suspended script is a failure even with 0 raised errors ("loop"). "clock" counts 2 errors,
    // one from lint for os.time and one from the runs, where the call fails.
    const Case cases[] = {
        {"loop",
         "vlm.on('time.day', function() while true do end end)\n",
         "",
         {"--days", "2"},
         1,
         {"error   determinism  main.lua: the sim script raised 0 error(s) during the run; suspended: instruction "
          "budget exceeded in 'time.day'",
          "                     the log (module mods.good) has every error with its traceback",
          "/loop: FAILED, 1 error(s), 0 warning(s)"}},
        {"float",
         "local x = 1.5\n",
         "",
         {"--days", "0"},
         0,
         {"  info    determinism: skipped (--days 0)", "/float: OK, 0 error(s), 1 warning(s)"}},
        {"strict",
         "local x = 1.5\n",
         "",
         {"--days", "0", "--strict"},
         1,
         {"/strict: FAILED, 0 error(s), 1 warning(s) (--strict)"}},
        {"clock",
         "vlm.on('time.hour', function() vlm.storage.t = os.time() end)\n",
         "",
         {"--days", "1"},
         1,
         {"/clock: FAILED, 2 error(s), 0 warning(s)"}},
        {"rules", "", R"(,"rules":["rules.json"])", {"--days", "0"}, 1, {"/rules: FAILED, 1 error(s), 0 warning(s)"}},
        {"broken", "vlm.on('time.hour', 5)\n", "", {}, 1, {"/broken: FAILED, 1 error(s), 0 warning(s)"}},
        // Each event raises sixteen more: a flush reaches its cap and drops the rest.
        {"flood",
         "vlm.on('time.day', function() for i = 1, 16 do vlm.events.emit('good.wide') end end)\n"
         "vlm.on('good.wide', function() for i = 1, 16 do vlm.events.emit('good.wide') end end)\n",
         "",
         {"--days", "1"},
         0,
         {"warning determinism  main.lua: mod 'good': mod event 'good.wide' and later emits dropped in 1 flush(es) of "
          "more than 4096 events (see the log)",
          "/flood: OK, 0 error(s), 1 warning(s)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = sim_mod(dir, c.name, c.script, c.extra);
        // sim_mod writes only the manifest and main.lua, so the rules file named in this case's
        // manifest has to be added before the check runs.
        if (c.name == "rules") write_file(folder / "rules.json", R"({"set":{"economy.no_such_key":1}})");
        std::vector<std::string> args = {folder.string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto result = run_check(args);
        EXPECT_EQ(result.exit_code, c.exit_code) << result.out << result.err;
        for (const auto& line : c.lines) {
            // For example "/loop: FAILED, 1 error(s), 0 warning(s)" becomes the temporary
            // directory followed by that text, which equals the mod folder's path and its verdict.
            const std::string expected = line.starts_with("/") ? folder.parent_path().string() + line : line;
            EXPECT_TRUE(has_line(result.out, expected)) << expected << "\n" << result.out;
        }
    }
}

TEST(ModCheck, ScriptsEndAtTheirBudgetAndWrongArgumentsAreRefusedByName) {
    // Comparing two long strings and making one are charged where the script cannot be stopped;
    // a call that ends right after is still over its budget.
    const std::string compare = "local a = string.rep('a', 1048576) local b = string.rep('a', 1048575) .. 'b'\n"
                                "vlm.on('time.day', function() local c = 0 for i = 1, N do if a == b then c = c + 1 "
                                "end end end)\n";
    // A round joins 1048575 bytes and one more into a new string of 1048576 bytes. The loop is in
    // the main script, so here the budget is reached while the script loads, whereas the
    // comparison above reaches it in a time.day handler. There the two strings have equal length
    // and differ in the last byte only, so a comparison has to go through all of it.
    const std::string concat = "local a = string.rep('a', 1048575) for i = 1, N do local s = a .. 'x' end\n";
    const std::string budget = "instruction budget of 10000000 exceeded";
    // The two late cases expect this text even though the hook name is nil, and in one of them the
    // second argument is wrong too. The check for registering after the main script has ended must
    // therefore come before the checks of the arguments.
    const std::string window = "vlm.on(nil): hooks can only be registered while the main script runs";
    struct Case {
        std::string name, script;
        int exit_code;
        std::string text; ///< in the output or the log; empty: none of the refusals below
    };
    // Replaces the first capital N, so a template must contain one and must not use that letter
    // earlier. The script is taken by value, which lets the same template serve two counts.
    const auto with = [](std::string script, const std::string& count) {
        return script.replace(script.find('N'), 1, count);
    };
    // The counts bracket the charge for long string work from both sides. With a budget of
    // 10000000, failing at 200 comparisons and passing at 100 puts one comparison of 1048576 bytes
    // at roughly 50000 to 100000 instructions. A heavier charge would break the cases with 100
    // rounds, a lighter one those with 200 and 180.
    const Case cases[] = {
        {"compare200", with(compare, "200"), 1, budget},
        {"compare100", with(compare, "100"), 0, ""},
        {"concat180", with(concat, "180"), 1, budget},
        {"concat100", with(concat, "100"), 0, ""},
        {"on-nil", "vlm.on(nil, function() end)\n", 1, "vlm.on: the hook name must be a string, got nil"},
        {"on-nil-pcall", "local ok, e = pcall(vlm.on, nil, function() end) error(e)\n", 1,
         "vlm.on: the hook name must be a string, got nil"},
        {"filter-table", "vlm.filter({}, function() end)\n", 1,
         "vlm.filter: the hook name must be a string, got table"},
        {"text-boolean", "vlm.text(true)\n", 1, "vlm.text: the key must be a string, got boolean"},
        {"on-nil-late", "vlm.on('time.day', function() vlm.on(nil, function() end) end)\n", 1, window},
        {"on-nil-late-number", "vlm.on('time.day', function() vlm.on(nil, 5) end)\n", 1, window},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = sim_mod(dir, c.name, c.script);
        // Calls run_tool directly because --log-level goes before the "mod" command, while
        // run_check puts its arguments after "mod check". Errors raised inside a handler have
        // their text in the log, so the search below covers both output streams.
        const auto result = vlm::test::run_tool(
            {cli, "--log-level", "warn", "mod", "check", folder.string(), "--days", "2"}, {"VELMORA_LOG="});
        EXPECT_EQ(result.exit_code, c.exit_code) << result.out << result.err;
        const std::string all = result.out + result.err;
        // A script that stays within its budget must show neither the budget error nor a refused
        // key. Exit code 0 alone would not say which message had appeared.
        if (c.text.empty()) {
            EXPECT_EQ(all.find(budget), std::string::npos) << all;
            EXPECT_EQ(all.find("must be a string"), std::string::npos) << all;
        } else {
            EXPECT_NE(all.find(c.text), std::string::npos) << all;
        }
        // "bad argument" is how Lua's own argument checks begin their message. Its absence shows
        // that the refusals come in the API's wording, which names the function and the type it
        // was given.
        EXPECT_EQ(all.find("bad argument"), std::string::npos) << all;
    }
}

TEST(ModCheck, StartPositionsFarBeforeTheStringAreRefusedByLua) {
    // However far before the string a start lies, Lua refuses it at once with an error the script
    // can catch; it costs no more of the budget than a start at the string's first byte.
    const std::string script = "local function refused(...)\n"
                               "  local ok, e = pcall(utf8.offset, ...)\n"
                               "  assert(not ok and e:find('position out of bounds', 1, true), tostring(e))\n"
                               "end\n"
                               "refused('abc', 1, -(1 << 62))\n"
                               "refused('abc', 1, math.mininteger)\n"
                               "refused('abc', -1, math.mininteger)\n"
                               "assert(select('#', string.byte('abc', math.mininteger, 2)) == 2)\n";
    TempDir dir;
    const fs::path folder = sim_mod(dir, "offset", script);
    const auto result = run_check({folder.string(), "--days", "1"});
    EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
    // This line appears when the main script has run to its end, so it confirms that the asserts
    // held.
    EXPECT_TRUE(has_line(result.out, "  info    scripts: main.lua loads in the sim sandbox")) << result.out;
}

TEST(ModCheck, ScriptAndRuleFindings) {
    TempDir dir;
    // The sandbox offers no os library, so the handler raises an error whenever the hour changes.
    // Lint reports the same call from the source text without running it.
    const fs::path clock = sim_mod(dir, "clock", "vlm.on('time.hour', function() vlm.storage.t = os.time() end)\n");
    const auto result = run_check({clock.string(), "--days", "1"});
    EXPECT_NE(result.out.find("[no-library]"), std::string::npos) << result.out;
    // One day has 24 hourly events, yet 3 errors are counted: the script is suspended after the
    // third and its handler is not called for the remaining hours.
    EXPECT_NE(
        result.out.find("error   determinism  main.lua: the sim script raised 3 error(s) during the run; suspended: "),
        std::string::npos)
        << result.out;

    // An unknown key refuses the whole file, which is why the info line below counts 0 files
    // applied and 0 keys set.
    const fs::path rules = sim_mod(dir, "rules", "", R"(,"rules":["rules.json"])");
    write_file(rules / "rules.json", R"({"set":{"economy.no_such_key":1}})");
    const auto patched = run_check({rules.string(), "--days", "0"});
    EXPECT_NE(patched.out.find("error   rules        rules.json"), std::string::npos) << patched.out;
    EXPECT_NE(patched.out.find("  info    rules: 0 of 1 file(s) applied, 0 key(s) set, 0 key(s) differ from vanilla"),
              std::string::npos)
        << patched.out;

    // A second argument that is not a function fails while the main script runs, so the script
    // never starts. No --days is given, which shows that the default run is left out as well.
    const fs::path broken = sim_mod(dir, "broken", "vlm.on('time.hour', 5)\n");
    const auto failed = run_check({broken.string()});
    EXPECT_NE(failed.out.find("error   scripts      main.lua: the sim script cannot start: error: "), std::string::npos)
        << failed.out;
    EXPECT_EQ(failed.out.find("determinism"), std::string::npos) << "no runs when the script cannot start";
}

// The growth's step cost divides its budget and the two radii bound a search round the site, so a
// rules file may set them only within 1..32767 and 0..128; a value outside refuses the file.
TEST(ModCheck, GrowthRuleValuesKeepTheirRanges) {
    // A case is one key with one value, written into a rules file of its own. The value is a
    // string so that it can be pasted into the JSON unquoted and quoted back in the refusal.
    struct Case {
        const char* key;
        const char* value;
        const char* refusal; ///< empty where the file applies
    };
    // The values sit on both sides of the limits: 0 and 1 for the step cost, 128 and 129 for the
    // radii. The case with a radius of 0 shows that the lower end of that range is accepted.
    const Case cases[] = {
        {"city.growth.step_cost", "0", "city.growth.step_cost = 0 is outside 1..32767 (i16)"},
        {"city.growth.step_cost", "-5", "city.growth.step_cost = -5 is outside 1..32767 (i16)"},
        {"city.growth.step_cost", "1", ""},
        {"city.material.radius", "129", "city.material.radius = 129 is outside 0..128 (u8)"},
        {"city.material.radius", "128", ""},
        {"city.tower.storey_radius", "129", "city.tower.storey_radius = 129 is outside 0..128 (u8)"},
        {"city.tower.storey_radius", "0", ""},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.value);
        // The key and the value together make the folder name, so no case finds a rules file left
        // by another one.
        const fs::path folder = dir / (std::string(c.key) + c.value);
        write_file(folder / "mod.json",
                   vlm::test::mod_manifest("ranges", "1.0.0", R"(,"contents":{"rules":["r.json"]})"));
        // For the first case this gives {"set":{"city.growth.step_cost":0}}.
        write_file(folder / "r.json", std::string(R"({"set":{")") + c.key + R"(":)" + c.value + "}}");
        const auto r = run_check({folder.string(), "--days", "0"});
        const std::string refused = std::string("error   rules        r.json /set/") + c.key + ": " + c.refusal;
        // Tests for an empty C string by its first character. The pointer itself is set in all
        // cases, so comparing it with null would send the accepted values into the wrong branch.
        if (*c.refusal != 0) {
            EXPECT_EQ(r.exit_code, 1) << r.out;
            EXPECT_TRUE(has_line(r.out, refused)) << r.out;
            EXPECT_NE(r.out.find("  info    rules: 0 of 1 file(s) applied"), std::string::npos) << r.out;
        } else {
            EXPECT_EQ(r.exit_code, 0) << r.out;
            // The text stops after the number of keys set. The number of keys that differ from
            // vanilla follows in the report and depends on the game's default values, so it is
            // left open.
            EXPECT_NE(r.out.find("  info    rules: 1 of 1 file(s) applied, 1 key(s) set"), std::string::npos) << r.out;
        }
    }
}

TEST(ModCheck, DeterminismFaultsAndMigration) {
    TempDir dir;
    // Kept in a local, the count survives in two runs but starts again after the reload.
    const fs::path local =
        sim_mod(dir, "local", "local n = 0\nvlm.on('time.hour', function() n = n + 1 vlm.storage.n = n end)\n");
    // Two days are the shortest run in these tests that has a save and load in the middle; a run
    // of one day reports "-" for it, and this fault would stay hidden.
    const auto reloaded = run_check({local.string(), "--days", "2"});
    EXPECT_EQ(reloaded.exit_code, 1);
    // 13:00 on the second day is the 24 + 13 = 37th hour. The first run has counted all 37, while
    // the reloaded run began again from 0 at noon and has counted 1. The report names the first
    // hour at which the two differ.
    EXPECT_NE(
        reloaded.out.find("error   determinism  main.lua: the run saved and loaded at 001-04-02 12:00 differs from "
                          "the first run at 001-04-02 13:00: vlm.storage differs: {\"s:n\":37} vs {\"s:n\":1}"),
        std::string::npos)
        << reloaded.out;

    // The manifest has version 1.2.0 and the save is made as 0.9.0, so game.migrate receives
    // "0.9.0" as from. The handler must return the storage table it changed; v, set by game.init
    // before the save, has to be still there afterwards.
    const fs::path migrating = sim_mod(dir, "migrating",
                                       "vlm.on('game.init', function() vlm.storage.v = 1 end)\n"
                                       "vlm.on('game.migrate', function(ctx, from, s) s.from = from return s end)\n",
                                       "", "1.2.0");
    // --days 0 skips the determinism runs but not the migration, which runs its own 5 days.
    const auto migrated = run_check({migrating.string(), "--days", "0", "--migrate-from", "0.9.0"});
    EXPECT_EQ(migrated.exit_code, 0) << migrated.out << migrated.err;
    EXPECT_TRUE(has_line(migrated.out, "  info    migrate: save of version '0.9.0' loaded as 1.2.0 after 5 day(s): "
                                       "storage {\"s:v\":1} -> {\"s:from\":\"0.9.0\",\"s:v\":1}"))
        << migrated.out;

    // Without a game.migrate handler an older save is still loaded, and the report states that the
    // storage came through unchanged instead of reporting an error.
    const fs::path plain = sim_mod(dir, "plain", "vlm.on('game.init', function() vlm.storage.v = 1 end)\n");
    const auto unchanged = run_check({plain.string(), "--days", "0", "--migrate-from", "0.9.0"});
    EXPECT_NE(unchanged.out.find(" (unchanged: no game.migrate, or it changed nothing)\n"), std::string::npos)
        << unchanged.out;
}

/// The lines of the determinism and migrate sections in a report: their findings with the detail
/// lines under them, and their info lines.
std::vector<std::string> run_lines(const std::string& out) {
    // in_finding remembers whether the last line without indentation was a finding of these two
    // sections. The indented lines carry no section name of their own, so this is the one way to
    // tell whose details they are.
    std::vector<std::string> lines;
    bool in_finding = false;
    for (const std::string& line : vlm::test::lines_of(out)) {
        // The space after the section name belongs to the padded column and ties the match to the
        // complete name.
        const bool finding = line.starts_with("error   determinism ") || line.starts_with("warning determinism ") ||
                             line.starts_with("error   migrate ") || line.starts_with("warning migrate ");
        if (finding || line.starts_with("  info    determinism: ") || line.starts_with("  info    migrate: ") ||
            (in_finding && line.starts_with("                     ")))
            lines.push_back(line);
        // An indented line leaves the state alone, so a finding can have several detail lines. Any
        // other line sets it again, so details under a finding of another section are left out.
        if (!line.starts_with("                     ")) in_finding = finding;
    }
    return lines;
}

// Every finding of the determinism and migrate runs from the smallest sim script that makes it,
// each with its text and its place (the sim script). Five findings no script can make, and which
// therefore have no row: that the second run differs from the first (the sandbox gives a script
// nothing from outside the game: there is no clock to read, table addresses and the
// order pairs() visits tables used as keys repeat in a fresh runtime, see
// RunsDifferOnlyThroughWhatTheGameCannotSee), and the four that the script cannot start in a run,
// after the reload, or for the migration (every run loads the same file into a fresh runtime with
// the same limits as the scripts section did, where it started).
TEST(ModCheck, EveryDeterminismAndMigrateFindingFromTheSmallestScript) {
    // lines is the complete expected result of run_lines for the case, in the order of the report,
    // not a selection from it.
    struct Case {
        std::string name, script;
        std::vector<std::string> args;
        std::vector<std::string> lines;
    };
    // At the 40th hour, an hour after run 2 was saved and loaded at 12:00 of the second day, run 0
    // does what run 2, counting again from its reload, does not.
    const auto at_40th_hour = [](const std::string& action) {
        // The 40th hour is 24 + 16, thus 16:00 on the second day, the time that the expected
        // messages name. The reloaded run has counted only the 4 hours since noon by then, so the
        // action happens in the first run and not in that one.
        return "local n = 0\nvlm.on('time.hour', function() n = n + 1 if n == 40 then " + action + " end end)\n";
    };
    // The shared beginning of the messages for a run that differs after its reload. A case adds
    // the part that names what differs, with the value of the first run before "vs" and that of
    // the reloaded run after it.
    const std::string reloaded = "error   determinism  main.lua: the run saved and loaded at 001-04-02 12:00 differs "
                                 "from the first run at 001-04-02 16:00: ";
    const std::string reload_hint =
        "                     the script keeps game state outside vlm.storage (locals, globals, upvalues), changes "
        "vlm.storage in game.save or depends on the order pairs() visits vlm.storage; see docs/modding/scripting.md";
    const std::string log_hint = "                     the log (module mods.good) has every error with its traceback";
    const std::vector<std::string> migrate = {"--days", "0", "--migrate-from", "0.9.0"};
    const std::string skipped = "  info    determinism: skipped (--days 0)";
    // The runs of one day agree on all but what the finding names (a suspended script's storage
    // cannot be read).
    const std::string one_day = "  info    determinism: 1 day(s) to 001-04-02 00:00 on a synthetic economy, twice and "
                                "with a save/load at -: identical (0 message(s), cash 12500000 units, storage ";
    // A run that differs gives its error without an info line, while an error raised by the script
    // comes after the info line, because the runs still agreed with one another. In "identical"
    // the cash is 12500000 + 48, one unit for an hour of two days. "suspended" ends the info line
    // with nothing after "storage ", unlike the "{}" of an empty table.
    const Case cases[] = {
        {"skipped", counting_script, {"--days", "0"}, {skipped}},
        {"identical",
         counting_script,
         {"--days", "2"},
         {"  info    determinism: 2 day(s) to 001-04-03 00:00 on a synthetic economy, twice and with a save/load at "
          "001-04-02 12:00: identical (0 message(s), cash 12500048 units, storage {\"s:hours\":48})"}},
        {"storage",
         at_40th_hour("vlm.storage.n = n"),
         {"--days", "2"},
         {reloaded + "vlm.storage differs: {\"s:n\":40} vs {}", reload_hint}},
        {"messages",
         at_40th_hour("vlm.messages.show('hi')"),
         {"--days", "2"},
         {reloaded + "the messages differ (1 vs 0 so far; last: \"[hi]\" vs \"\")", reload_hint}},
        {"cash",
         at_40th_hour("vlm.economy.book('trains', 'income', 5)"),
         {"--days", "2"},
         {reloaded + "cash differs: 12500005 vs 12500000 (units of 10 DM)", reload_hint}},
        {"state",
         at_40th_hour("vlm.economy.set_index(5)"),
         {"--days", "2"},
         {reloaded + "the game state differs (AV.DAT byte 0x12a6: 0x05 vs 0x00)", reload_hint}},
        {"outcome",
         at_40th_hour("vlm.economy.book('trains', 'expense', 999999999)"),
         {"--days", "2"},
         {reloaded + "the game outcome differs (2 vs 0)", reload_hint}},
        {"error",
         "vlm.on('time.day', function() error('once') end)\n",
         {"--days", "1"},
         {one_day + "{})", "error   determinism  main.lua: the sim script raised 1 error(s) during the run", log_hint}},
        {"suspended",
         "vlm.on('time.day', function() while true do end end)\n",
         {"--days", "1"},
         {one_day + ")",
          "error   determinism  main.lua: the sim script raised 0 error(s) during the run; suspended: instruction "
          "budget exceeded in 'time.day'",
          log_hint}},
        // The synthetic economy has no city to give the news to.
        {"refused",
         "vlm.on('time.day', function() vlm.news.fire(1) end)\n",
         {"--days", "1"},
         {one_day + "{})",
          "warning determinism  main.lua: 1 effect transaction(s) refused during the run (invalid effects; see the "
          "log)"}},
        {"flood",
         "vlm.on('time.day', function() for i = 1, 16 do vlm.events.emit('good.wide') end end)\n"
         "vlm.on('good.wide', function() for i = 1, 16 do vlm.events.emit('good.wide') end end)\n",
         {"--days", "1"},
         {one_day + "{})",
          "warning determinism  main.lua: mod 'good': mod event 'good.wide' and later emits dropped in 1 flush(es) of "
          "more than 4096 events (see the log)"}},
        {"migrate-error",
         "vlm.on('game.migrate', function() error('old') end)\n",
         migrate,
         {skipped, "error   migrate      main.lua: game.migrate or the days after it raised 1 error(s)", log_hint}},
        {"migrated",
         "vlm.on('game.migrate', function(ctx, from, s) s.from = from return s end)\n",
         migrate,
         {skipped, "  info    migrate: save of version '0.9.0' loaded as 1.0.0 after 5 day(s): storage {} -> "
                   "{\"s:from\":\"0.9.0\"}"}},
        {"unchanged",
         "vlm.on('game.init', function() vlm.storage.v = 1 end)\n",
         migrate,
         {skipped, "  info    migrate: save of version '0.9.0' loaded as 1.0.0 after 5 day(s): storage {\"s:v\":1} -> "
                   "{\"s:v\":1} (unchanged: no game.migrate, or it changed nothing)"}},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = sim_mod(dir, c.name, c.script);
        std::vector<std::string> args = {folder.string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto result = run_check(args);
        // Compares whole lists, so an extra line, a missing one or a changed order fails the case.
        // A search for single lines would let a second, unwanted finding pass.
        EXPECT_EQ(run_lines(result.out), c.lines) << result.out << result.err;
    }
}

TEST(ModCheck, EachSectionFindsTheSmallestFaultOfItsKind) {
    // A sim mod that checks clean, with one change each: the finding names its section and file.
    struct Case {
        // The name serves as the folder name and as the trace text. An entry of files may name
        // mod.json or main.lua, in which case it replaces what sim_mod wrote.
        std::string name;
        std::string contents;                                   ///< more members of "contents"
        std::vector<std::pair<std::string, std::string>> files; ///< written into the mod's folder
        std::vector<std::string> lines;                         ///< the first line of each finding
    };
    // A short sound of 220 samples, about 10 ms at 22050 Hz. Its content is in order, so the cases
    // that use it are reported for their file name alone.
    vlm::formats::PcmSound clip;
    clip.rate = 22050;
    clip.samples.assign(220, 3000);
    const auto wav_bytes = vlm::formats::write_wav(clip);
    // The bytes are copied into a string because the files of a case are held as strings.
    const std::string wav(wav_bytes.begin(), wav_bytes.end());
    // Most cases add one file or one manifest entry and expect one finding. "metrics size" expects
    // two: its 65537 bytes are one more than the limit, and the sheet that belongs to it is
    // missing as well. "conflict" shows that the order in the manifest decides, with the later
    // file b.json winning.
    const Case cases[] = {
        {"font",
         "",
         {{"fonts/BIG.png", "x"}},
         {"error   assets       fonts/BIG.png: not a font file of the game (expected fonts/<FONT>.png and optionally "
          "fonts/<FONT>.json, FONT = ASC16L.M16, ASC16S.M16, ASC08L.M08 or ASC08S.M08)"}},
        {"metrics",
         "",
         {{"fonts/ASC16L.M16.json", R"({"cell_height":16})"}},
         {"warning assets       fonts/ASC16L.M16.json: metrics without a sheet: fonts/ASC16L.M16.png is missing, so "
          "the file is not used"}},
        {"sound",
         "",
         {{"sounds/CLICK.txt", "x"}},
         {"error   assets       sounds/CLICK.txt: not a sound file (expected sounds/<FILE>.wav, .ogg or .flac)"}},
        {"music",
         "",
         {{"music/INTRO.txt", "x"}},
         {"error   assets       music/INTRO.txt: not a music file (expected music/TRACK02..TRACK13 .wav, .ogg or "
          ".flac)"}},
        {"track",
         "",
         {{"music/TRACK01.wav", wav}},
         {"error   assets       music/TRACK01.wav: music files are music/TRACK02 to music/TRACK13 (the CD tracks the "
          "game plays)"}},
        {"clip",
         "",
         {{"sounds/TUNE.wav", wav}},
         {"warning assets       sounds/TUNE.wav: TUNE is not a .VOC clip or a .CD message voice of the game: it "
          "replaces nothing"}},
        {"voice",
         "",
         {{"sounds/ENTRBANK.VOC.wav", "RIFF"}},
         {"error   assets       sounds/ENTRBANK.VOC.wav: not a RIFF/WAVE file (4 bytes)"}},
        {"metrics size",
         "",
         {{"fonts/ASC08S.M08.json", std::string(65'537, ' ')}},
         {"warning assets       fonts/ASC08S.M08.json: metrics without a sheet: fonts/ASC08S.M08.png is missing, so "
          "the file is not used",
          "error   assets       fonts/ASC08S.M08.json: 65537 bytes, at most 65536"}},
        {"package",
         R"(,"bogus":1)",
         {},
         {"error   package      mod.json: /contents/bogus: 1 is an unknown property (rules, texts, assets, maps, "
          "scripts)"}},
        {"compat",
         "",
         {{"mod.json", R"({"manifest":1,"id":"good","name":"M","version":"1.0.0","authors":["A"],"license":"MIT",)"
                       R"("game":">=99.0.0","api":"1.0","contents":{"scripts":{"sim":"main.lua"}}})"}},
         {"error   compat       mod.json: incompatible game version: needs Velmora >=99.0.0, this is 1.0.0"}},
        {"art",
         "",
         {{"hd/2x/sprites/T09.X32/1.png", "x"}},
         {"error   art          hd/2x/sprites/T09.X32/1.png: not an HD art path (expected "
          "hd/2x|3x|4x/pictures/<FILE>.png or hd/2x|3x|4x/sprites/T01..T08.X32/<0..63>.png)"}},
        {"rules",
         R"(,"rules":["rules.json"])",
         {{"rules.json", R"({"set":{"economy.no_such_key":1}})"}},
         {"error   rules        rules.json /set/economy.no_such_key: unknown rule key 'economy.no_such_key' (value "
          "1)"}},
        {"conflict",
         R"(,"rules":["a.json","b.json"])",
         {{"a.json", R"({"set":{"economy.newgame.cash":5}})"}, {"b.json", R"({"set":{"economy.newgame.cash":6}})"}},
         {"warning rules        b.json: rule key economy.newgame.cash is also set by a.json (5 there, 6 here; this "
          "file wins)"}},
        {"texts",
         R"(,"texts":"texts")",
         {{"texts/en.json", R"({"mod":{"hello":5}})"}},
         {"error   texts        texts/en.json mod/hello: value 5 is not a string"}},
        {"maps",
         "",
         {{"maps/ONE/map.json", "{"}},
         {"error   maps         maps/ONE: map.json: line 1, column 2: expected a quoted property name"}},
        {"scripts",
         "",
         {{"main.lua", "vlm.on('time.hour', 5)\n"}},
         {"error   scripts      main.lua: the sim script cannot start: error: main.lua:1: vlm.on('time.hour'): the "
          "second argument must be a function"}},
        {"ui",
         "",
         {{"mod.json", vlm::test::mod_manifest(
                           "good", "1.0.0", R"(,"api":"1.0","contents":{"scripts":{"sim":"main.lua","ui":"ui.lua"}})")},
          {"ui.lua", "error('no')\n"}},
         {"error   scripts      ui.lua: the ui script cannot start: error: ui.lua:1: no"}},
        {"lint",
         "",
         {{"main.lua", "local x = 1.5\n"}},
         {"warning lint         main.lua:1: 1.5 is a float [float-literal]"}},
        {"text-key",
         "",
         {{"main.lua", "vlm.on('time.hour', function() vlm.text('nokey') end)\n"}},
         {"warning lint         main.lua:1: vlm.text(\"nokey\"): texts/en.json has no \"mod\" text \"nokey\" "
          "[text-key]"}},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The base script keeps its state in storage and uses no forbidden call, so it adds no
        // finding of its own to the one under test.
        const fs::path folder = sim_mod(dir, c.name, counting_script, c.contents);
        // Written after sim_mod, so that a case's mod.json or main.lua overwrites the default one.
        for (const auto& [path, bytes] : c.files)
            write_file(folder / path, bytes);
        const auto result = run_check({folder.string(), "--days", "0"});
        std::vector<std::string> lines;
        // Findings begin with their severity at the first column. Detail lines and info lines are
        // indented and the verdict starts with the folder's path, so this keeps the first line of
        // a finding and nothing else.
        for (const std::string& line : vlm::test::lines_of(result.out))
            if (line.starts_with("error ") || line.starts_with("warning ")) lines.push_back(line);
        EXPECT_EQ(lines, c.lines) << result.out << result.err;
    }
}

// Of a map folder the map files are kept, each of its fixed size; any other file is left out.
TEST(ModCheck, MapFoldersKeepTheirMapFilesOnly) {
    const std::string map_json = R"({"name":{"en":"HARBOUR"}})";
    // The case name is also the name of the map's folder, which is why "maps/badsize" appears in
    // the expected error.
    struct Case {
        std::string name;
        std::vector<std::pair<std::string, std::string>> files; ///< below the map's folder
        std::string line;                                       ///< the finding, or the info line of a map
    };
    const std::string info = "  info    maps: 1 map(s) with a valid map.json and map files of the right sizes (other "
                             "files of a map folder are not used; what the map files hold is checked by the game and "
                             "the map editor)";
    // A wrong size is an error (100 bytes against 16384), while an unrelated file is passed over
    // and does not change the info line. "readme" has no MB.DAT at all and still passes, so a map
    // folder may hold fewer map files than the game knows, and only those present are measured.
    const Case cases[] = {
        {"badsize",
         {{"MB.DAT", std::string(100, 'x')}},
         "error   maps         maps/badsize: MB.DAT has 100 bytes, a map file has 16384"},
        {"readme", {{"README.TXT", "read me"}}, info},
        {"both", {{"MB.DAT", std::string(16'384, 'x')}, {"readme.txt", "read me"}}, info},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = sim_mod(dir, c.name, counting_script);
        write_file(folder / "maps" / c.name / "map.json", map_json);
        for (const auto& [name, bytes] : c.files)
            write_file(folder / "maps" / c.name / name, bytes);
        const auto result = run_check({folder.string(), "--days", "0"});
        EXPECT_TRUE(has_line(result.out, c.line)) << result.out << result.err;
        // The expected line decides the exit code: a case that expects the info line must pass,
        // one that expects a finding must fail.
        EXPECT_EQ(result.exit_code, c.line == info ? 0 : 1) << result.out;
    }
}

TEST(ModCheck, EveryLintRuleFiresOnTheSmallestScriptThatBreaksIt) {
    // ui comes last and has a default value, so the cases for sim scripts can leave it out of
    // their initializers.
    struct Case {
        std::string_view rule;
        std::string script;
        std::vector<std::string> lines; ///< the lint findings, first lines only
        bool ui = false;                ///< the mod's ui script rather than its sim script
    };
    // Only the findings of lint are compared, since a script may fail in other sections too:
    // load() does not exist in the sandbox, and an unterminated string does not compile. In
    // "check-limit" the comment has 2 + 1048576 characters and a newline, 3 bytes more than lint
    // reads, and the script is valid Lua otherwise.
    const Case cases[] = {
        {"no-library",
         "local t = os.time()\n",
         {"error   lint         main.lua:1: `os.time` is not available [no-library]"}},
        {"no-function",
         "local f = load('return 1')\n",
         {"error   lint         main.lua:1: `load` is not available [no-function]"}},
        {"sim-math",
         "local r = math.random(6)\n",
         {"error   lint         main.lua:1: `math.random` is not available in the sim context [sim-math]"}},
        {"sim-pack",
         "local s = string.pack('l', 1)\n",
         {"error   lint         main.lua:1: `string.pack` format \"l\" has a platform-dependent option [sim-pack]"}},
        {"unknown-api",
         "vlm.no_such_thing()\n",
         {"error   lint         main.lua:1: `vlm.no_such_thing` is not part of the Lua API in the sim context "
          "[unknown-api]"}},
        {"unknown-command",
         "vlm.commands.no_such_command()\n",
         {"error   lint         main.lua:1: `no_such_command` is not a player command [unknown-command]"},
         true},
        {"rule-key",
         "local v = vlm.rules.get('economy.no_such_key')\n",
         {"error   lint         main.lua:1: \"economy.no_such_key\" is not a rule key [rule-key]"}},
        {"float-division",
         "vlm.on('time.hour', function() vlm.storage.h = 7 / 2 end)\n",
         {"warning lint         main.lua:1: `/` gives a float [float-division]"}},
        {"float-literal", "local x = 1.5\n", {"warning lint         main.lua:1: 1.5 is a float [float-literal]"}},
        {"pairs-storage",
         "vlm.on('time.hour', function() for k in pairs(vlm.storage) do end end)\n",
         {"warning lint         main.lua:1: `pairs` over `vlm.storage` [pairs-storage]"}},
        {"state-outside-storage",
         "local n = 0\nvlm.on('time.hour', function() n = n + 1 end)\n",
         {"warning lint         main.lua:2: top-level local `n` is changed here and lost on save/load "
          "[state-outside-storage]"}},
        {"text-key",
         "vlm.on('time.hour', function() vlm.text('nokey') end)\n",
         {"warning lint         main.lua:1: vlm.text(\"nokey\"): texts/en.json has no \"mod\" text \"nokey\" "
          "[text-key]"}},
        {"unterminated",
         "local s = 'open\n",
         {"error   lint         main.lua:1: a string or long comment starts here and never ends [unterminated]"}},
        {"check-limit",
         "--" + std::string(1 << 20, 'x') + "\n",
         {"warning lint         main.lua:1: the file has more than 1048576 bytes; only the first 1048576 are checked "
          "[check-limit]"}},
    };
    TempDir dir;
    // Holds views, not copies. The names in the table are string literals, so the views stay valid
    // for the whole test.
    std::set<std::string_view> covered;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        covered.insert(c.rule);
        const fs::path folder = sim_mod(dir, std::string(c.rule), c.script);
        // Replaces the manifest so that the same main.lua is declared as the ui script and is
        // judged by the rules of that context. The file name stays the same, so the expected lines
        // still say main.lua.
        if (c.ui)
            write_file(
                folder / "mod.json",
                vlm::test::mod_manifest("good", "1.0.0", R"(,"api":"1.0","contents":{"scripts":{"ui":"main.lua"}})"));
        const auto result = run_check({folder.string(), "--days", "0"});
        std::vector<std::string> lines;
        for (const std::string& line : vlm::test::lines_of(result.out))
            if (line.starts_with("error   lint ") || line.starts_with("warning lint ")) lines.push_back(line);
        EXPECT_EQ(lines, c.lines) << result.out << result.err;
        // Ties the case to its rule: the name under which it is counted as covered must be the tag
        // in the report. Without this a wrong name in the table could hide a rule that has no
        // case.
        EXPECT_NE(result.out.find("[" + std::string(c.rule) + "]"), std::string::npos);
    }
    // Goes through the linter's own list, so a rule added there without a case in this table fails
    // the test.
    for (const auto& rule : vlm::scripting::lint_rules())
        EXPECT_EQ(covered.count(rule.id), 1u) << rule.id;
}

// An unclosed "[" ends the search for an assignment; the first argument of `table.insert` or
// `table.remove` is still a change. A file that ends in the open bracket is read to its end.
TEST(ModCheck, ATableCallBeforeAnUnclosedBracketIsStillAChange) {
    // The change is on the third line in the cases that expect it, inside function f, which uses
    // the top-level local of the first line.
    const std::string warning =
        "warning lint         main.lua:3: top-level local `cache` is changed here and lost on save/load "
        "[state-outside-storage]";
    struct Case {
        std::string name;
        std::string script;
        std::vector<std::string> lines; ///< the lint findings, first lines only
    };
    // The scripts differ in how the bracket is used. Passing cache[ to table.insert or
    // table.remove counts as a change even when the file ends there, while reading it or leaving
    // it at the end of the file gives no finding.
    const Case cases[] = {
        {"insert", "local cache = {}\nfunction f()\n  table.insert(cache[\nend\n", {warning}},
        {"remove", "local cache = {}\nfunction f()\n  table.remove(cache[1\nend\n", {warning}},
        {"read only", "local cache = {}\nfunction f()\n  local x = cache[\nend\n", {}},
        {"end of file", "local cache = {}\nfunction f()\n  cache[", {}},
        {"call at the end of file", "local cache = {}\nfunction f()\n  table.insert(cache[", {warning}},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The names contain spaces, so the folder gets the index of the case instead. c is a
        // reference into the array, which makes the pointer difference its index; a copy in the
        // loop would break this.
        const fs::path folder = sim_mod(dir, "m" + std::to_string(&c - cases), c.script);
        const auto result = run_check({folder.string(), "--days", "0"});
        // None of these scripts compiles, so the mod fails in the cases without a lint finding
        // too. Lint works on the text and reports even though the script cannot be loaded.
        EXPECT_EQ(result.exit_code, 1) << result.out << result.err;
        std::vector<std::string> lines;
        for (const std::string& line : vlm::test::lines_of(result.out))
            if (line.starts_with("error   lint ") || line.starts_with("warning lint ")) lines.push_back(line);
        EXPECT_EQ(lines, c.lines) << result.out << result.err;
    }
}

// The search goes on one character after the start of a match, so overlapping matches would be
// counted separately. The text counted below begins with a carriage return and has no other one in
// it, so its matches cannot overlap.
std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

TEST(ModCheck, ShowsTheDaysRunOnATerminalOnly) {
    TempDir dir;
    const fs::path folder = sim_mod(dir, "good", counting_script);
    const fs::path record = dir / "terminal";
    // The helper script starts the tool and writes what the terminal received into the record
    // file, while the report comes back on standard output. On standard error it gives the tool's
    // exit code and running time, which are read below.
    const auto r = run_tool({"python3", std::string(VLM_TESTS_DIR) + "/cli/on_terminal.py", record.string(), cli, "mod",
                             "check", folder.string(), "--days", "200"},
                            {"VELMORA_LOG="});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // Taken from the end, because other text may come before the summary. Looking for "exit 0"
    // checks at the same time that the tool itself succeeded, apart from the exit code of the
    // helper.
    const auto at = r.err.rfind("exit 0 seconds ");
    ASSERT_NE(at, std::string::npos) << r.err;
    // 15 is the length of "exit 0 seconds ", so the number starts there; stod stops at the first
    // character that is not part of it.
    const double seconds = std::stod(r.err.substr(at + 15));
    const std::string seen = vlm::test::read_file(record);
    const std::size_t drawn = count_of(seen, "\rmod check: day ");
    EXPECT_GE(drawn, 1u) << seen;
    // Allows ten updates a second and one more for the first. The limit grows with the measured
    // time, so a slow machine does not fail the test: a run of 2 seconds may draw up to 21 times.
    EXPECT_LE(static_cast<double>(drawn), seconds * 10 + 1) << seen;
    // A carriage return followed by the terminal's sequence for erasing to the end of the line. It
    // must be the last output, or a remnant of the day counter would stay before the report.
    EXPECT_TRUE(seen.ends_with("\r\x1b[K")) << "the line is cleared at the end: " << seen;
    EXPECT_TRUE(r.out.ends_with(": OK, 0 error(s), 0 warning(s)\n")) << r.out;

    // Without a terminal the report has to be byte for byte the same and standard error empty, so
    // that scripts reading the output never see the progress text.
    const auto piped = run_check({folder.string(), "--days", "200"});
    EXPECT_EQ(piped.exit_code, 0);
    EXPECT_EQ(piped.out, r.out);
    EXPECT_EQ(piped.err, "");
}

TEST(ModCheck, MessageTextsFitTheBoxAsItWrapsThem) {
    // The box shows four lines, one of them 33 characters when its last is a closing mark; a text
    // of the game's own (beside the portrait) keeps to three lines of 32.
    const std::string word(32, 'A');
    // The same text, a full line with a closing mark and then NEXT, is refused as a text of the
    // game and accepted as a message, which shows the two boxes' different limits. Five full words
    // need five lines and are refused for the four-line box. A space after the last full line does
    // not start another one, so those rows are accepted.
    struct Row {
        std::string key; ///< section/key in texts/de.json
        std::string text;
        std::string refusal; ///< the box's limits named when the text is refused, else empty
    };
    // The check reports the game's own texts first, then the messages.
    const Row rows[] = {
        {"remake/game_won", word + " " + word + " " + word + " ", ""},
        {"remake/slot_empty", word + ". NEXT", "at most 3 lines of 32 characters"},
        {"messages/DIALH.TXT/1", word + ". NEXT", ""},
        {"messages/DIALH.TXT/2", word + "X NEXT", ""},
        {"messages/DIALH.TXT/3", word + " " + word + " " + word + " ", ""},
        {"messages/DIALH.TXT/4", word + " " + word + " " + word + " " + word + " " + word,
         "at most 4 lines of 32 characters"},
    };
    // The rows are gathered into two JSON objects, since the texts of the game and the messages
    // are separate sections of the same file.
    std::string messages;
    std::string remake;
    for (const Row& row : rows) {
        // Splits at the first slash only. "messages/DIALH.TXT/1" gives the section "messages" and
        // the key "DIALH.TXT/1", whose own slash belongs to the key.
        const auto slash = row.key.find('/');
        std::string& section = row.key.substr(0, slash) == "messages" ? messages : remake;
        // The comma is put before an entry that is not the first of its section, so the finished
        // object has none at its end, which JSON would not accept.
        section += (section.empty() ? "" : ",") + ("\"" + row.key.substr(slash + 1) + "\":\"" + row.text + "\"");
    }
    TempDir dir;
    const fs::path folder = dir / "fit";
    write_file(folder / "mod.json", vlm::test::mod_manifest("fit"));
    // The messages stand first in this file although the report names the other texts first, so
    // the expected order does not come from the order in the file.
    write_file(folder / "texts" / "de.json", R"({"messages":{)" + messages + R"(},"remake":{)" + remake + "}}");
    const auto result = run_check({folder.string()});
    // Built from the same rows in table order, so the order of the table must remain the order of
    // the report.
    std::vector<std::string> expected;
    for (const Row& row : rows)
        if (!row.refusal.empty())
            expected.push_back("error   texts        texts/de.json " + row.key + ": \"" + row.text +
                               "\" does not fit the message box (" + row.refusal + ")");
    std::vector<std::string> errors;
    for (const std::string& line : vlm::test::lines_of(result.out))
        if (line.starts_with("error ")) errors.push_back(line);
    EXPECT_EQ(errors, expected) << result.out << result.err;
    // Refused texts are not counted: 6 rows less the 2 refused ones leave 4.
    EXPECT_TRUE(has_line(result.out, "  info    texts: texts/de.json, 4 text(s)")) << result.out;
    EXPECT_TRUE(has_line(result.out, folder.string() + ": FAILED, 2 error(s), 0 warning(s)")) << result.out;
    EXPECT_EQ(result.exit_code, 1);
}

TEST(ModCheck, UsageErrors) {
    // Follows the messages about wrong arguments on the same line. A path that does not exist is
    // reported without it, as the last case shows.
    const std::string usage =
        " (usage: mod check <folder|zip> [--days N] [--strict] [--migrate-from <version>] [--editions <dir>])";
    TempDir dir;
    // An empty script makes a mod that can be checked, so the refusals below are due to the
    // arguments and not to the mod.
    const std::string folder = sim_mod(dir, "m", "").string();
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // The values for --days cover both ends of the range and forms that a lenient number parser
    // would take: a sign, an exponent, an empty text. 4294967296 is 2 to the power of 32 and would
    // become 0 if it were cut to 32 bits. The cases with leading zeros show that the value counts
    // and not the number of digits.
    const Case cases[] = {
        {{}, "mod check: expected one mod folder or zip" + usage},
        {{folder, folder}, "mod check: expected one mod folder or zip" + usage},
        {{folder, "--days", "3651"}, "mod check: --days 3651 is not a number of days from 0 to 3650" + usage},
        {{folder, "--days", "+5"}, "mod check: --days +5 is not a number of days from 0 to 3650" + usage},
        {{folder, "--days", "-1"}, "mod check: --days -1 is not a number of days from 0 to 3650" + usage},
        {{folder, "--days", "1e3"}, "mod check: --days 1e3 is not a number of days from 0 to 3650" + usage},
        {{folder, "--days", ""}, "mod check: --days  is not a number of days from 0 to 3650" + usage},
        {{folder, "--days", "4294967296"},
         "mod check: --days 4294967296 is not a number of days from 0 to 3650" + usage},
        {{folder, "--days", "00000000003651"},
         "mod check: --days 00000000003651 is not a number of days from 0 to 3650" + usage},
        {{folder, "--days", "0000099999999999"},
         "mod check: --days 0000099999999999 is not a number of days from 0 to 3650" + usage},
        {{folder, "--migrate-from", "banana"},
         "mod check: --migrate-from 'banana' is not a version like 1.2.0" + usage},
        {{(dir / "missing").string()},
         "mod check: " + (dir / "missing").string() + " not found (expected a mod folder or .zip)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const auto result = run_check(c.args);
        // Exit code 2 with nothing on standard output lets a caller tell a wrong command line from
        // a mod that failed, which exits with 1 and prints a report.
        EXPECT_EQ(result.exit_code, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_NE(result.err.find(c.message + "\n"), std::string::npos) << result.err;
    }
    // Leading zeros are taken however many there are.
    for (const std::string days : {"0120", "00000000003", "000000000000000000000"}) {
        SCOPED_TRACE(days);
        // The last of these texts is 21 digits long, more than a 64-bit number can need, and its
        // value is still 0. A limit on the length of the text would refuse it.
        const auto taken = run_check({folder, "--days", days});
        EXPECT_EQ(taken.exit_code, 0) << taken.err;
    }
}

TEST(ModCheck, FindingFormat) {
    using vlm::cli::CheckFinding;
    using vlm::cli::CheckSeverity;
    // The initializers give severity, section, place, message, rule and detail in this order; an
    // empty place, rule or detail leaves its part out of the text.
    struct Case {
        CheckFinding finding;
        std::string text;
    };
    // 21 columns are 8 for the severity and 13 for the section, so details line up under the start
    // of the place or message.
    const std::string indent(21, ' ');
    // A blank line inside the detail keeps its indentation, while the newline at its end adds no
    // further line. A section name longer than its column is neither cut nor followed by a space,
    // so the place comes directly after it.
    const Case cases[] = {
        {{CheckSeverity::warning, "lint", "main.lua:3", "text", "text-key", "one\ntwo"},
         "warning lint         main.lua:3: text [text-key]\n" + indent + "one\n" + indent + "two"},
        {{CheckSeverity::error, "determinism", "", "m", "", "a\n\nb\n"},
         "error   determinism  m\n" + indent + "a\n" + indent + "\n" + indent + "b"},
        {{CheckSeverity::error, "a-very-long-section", "w", "m", "", ""}, "error   a-very-long-sectionw: m"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.finding.format(), c.text);
}

} // namespace

namespace {

TEST(ModCheck, RunsDifferOnlyThroughWhatTheGameCannotSee) {
    TempDir dir;
    // Table texts and the order pairs() visits tables used as keys repeat in all three runs (a
    // reloaded run makes its tables anew, so one day: no reload).
    const fs::path folder =
        sim_mod(dir, "repeat",
                "vlm.on('time.hour', function()\n"
                "  local keys = {}\n"
                "  for k in pairs({a = 1, b = 2, [{}] = 3, [{}] = 4}) do keys[#keys + 1] = tostring(k) end\n"
                "  vlm.storage.keys = table.concat(keys, ' ') vlm.storage.addr = tostring({})\n"
                "end)\n");
    // Calls the check in process, because the callback used below is a C++ function and cannot be
    // passed to a child process.
    vlm::cli::CheckOptions options;
    options.days = 1;
    const auto same = vlm::cli::check_mod(folder, options);
    EXPECT_EQ(same.count(vlm::cli::CheckSeverity::error), 0u);
    // back() must not be called on an empty list, so the test stops here when there are no info
    // lines.
    ASSERT_FALSE(same.info.empty());
    EXPECT_TRUE(same.info.back().starts_with("determinism: 1 day(s) to 001-04-02 00:00")) << same.info.back();

    // A difference made from outside the script in the second run only.
    options.after_tick = [](std::size_t run, vlm::scripting::LuaModHooks& hooks) {
        // Runs are counted from 0, so 1 is the second run. The sandbox is looked up by the mod id,
        // not by the folder name "repeat". Changing the storage after a tick makes this run differ
        // without the script having done anything different.
        if (run == 1) hooks.find_sandbox("good")->run("tamper", "vlm.storage.tampered = true");
    };
    const auto differs = vlm::cli::check_mod(folder, options);
    // Must stop the test when it fails, since the first finding is read next. Exactly one finding
    // also means that the runs are not compared further after the first difference and that lint
    // has nothing to say about the script.
    ASSERT_EQ(differs.findings.size(), 1u);
    const auto& finding = differs.findings[0];
    EXPECT_EQ(finding.section, "determinism");
    EXPECT_EQ(finding.where, "main.lua");
    // 01:00 is the first hour after the start, so the difference is reported at the first event
    // that follows it, not at the end of the day.
    EXPECT_TRUE(finding.message.starts_with("the second run differs from the first run at 001-04-01 01:00: "
                                            "vlm.storage differs: "))
        << finding.message;
    EXPECT_EQ(finding.detail, "the script depends on something outside the game: addresses (tostring of a table), "
                              "pairs() over tables used as keys, ...");
}

} // namespace

namespace {

TEST(ModCheck, UiScriptOnly) {
    TempDir dir;
    const fs::path folder = dir / "ui";
    write_file(folder / "mod.json",
               vlm::test::mod_manifest("uimod", "1.0.0", R"(,"api":"1.0","contents":{"scripts":{"ui":"ui.lua"}})"));
    // The command is called twice over, once inside the entry's callback and once while the script
    // loads. The check must accept a command at load time although no game is running.
    write_file(folder / "ui.lua", "vlm.ui.extras_entry('entry', function() vlm.commands.bank_open() end)\n"
                                  "vlm.commands.bank_open()\n");
    const auto result = run_check({folder.string()});
    EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
    EXPECT_TRUE(has_line(result.out, "  info    scripts: ui.lua loads in the ui sandbox")) << result.out;
    // The runs belong to sim scripts. A mod with a ui script alone gets no determinism section,
    // not even the line saying it was skipped.
    EXPECT_EQ(result.out.find("determinism"), std::string::npos) << result.out;
}

} // namespace

namespace {

// A text key is a string, or a number taken as its text; a key of another type fails the ui
// script with the argument error instead of standing for an empty key.
TEST(ModCheck, UiTextKeysOfTheWrongTypeFailTheScript) {
    // key is Lua source that is pasted into the call. An empty type marks a key that must be
    // accepted; otherwise it is the type name expected in the error.
    struct Case {
        std::string key, type;
    };
    // clang-format off
    const Case cases[] = {
        {"'hello'",        ""},
        {"7",              ""},
        {"nil",            "nil"},
        {"true",           "boolean"},
        {"{}",             "table"},
        {"function() end", "function"},
    };
    // clang-format on
    const std::string calls[] = {"message", "extras_entry"};
    TempDir dir;
    const fs::path folder = dir / "ui";
    write_file(folder / "mod.json",
               vlm::test::mod_manifest("uimod", "1.0.0",
                                       R"(,"api":"1.0","contents":{"texts":"texts","scripts":{"ui":"ui.lua"}})"));
    // "7" is there as a text key so that the number 7 names an existing text, just as 'hello'
    // does.
    write_file(folder / "texts" / "en.json", R"({"mod":{"hello":"HELLO","7":"SEVEN"}})");
    // All keys are tried with both functions, 12 runs in one folder. The manifest and the texts
    // stay as they are, and ui.lua alone is written anew before a run.
    for (const std::string& call : calls)
        for (const Case& c : cases) {
            // extras_entry needs a function as its second argument. It is supplied so that the key
            // is the one thing wrong with the call.
            const std::string line = "vlm.ui." + call + "(" + c.key + (call == "message" ? ")" : ", function() end)");
            SCOPED_TRACE(line);
            write_file(folder / "ui.lua", line + "\n");
            const auto result = run_check({folder.string()});
            if (c.type.empty()) {
                EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
                EXPECT_TRUE(has_line(result.out, "  info    scripts: ui.lua loads in the ui sandbox")) << result.out;
                continue;
            }
            EXPECT_EQ(result.exit_code, 1) << result.out << result.err;
            EXPECT_TRUE(
                has_line(result.out, "error   scripts      ui.lua: the ui script cannot start: error: ui.lua:1: "
                                     "vlm.ui." +
                                         call + ": the key must be a string, got " + c.type))
                << result.out;
            // One error in total: the wrong key is reported by the scripts section and not a
            // second time by lint.
            EXPECT_TRUE(has_line(result.out, folder.string() + ": FAILED, 1 error(s), 0 warning(s)")) << result.out;
        }
}

} // namespace
