/*
 * Checks the command-line program's help, its usage errors and what it does when its output is
 * lost. Help is mostly tested by calling the command entry point inside the test process, which
 * also lets a test read the options a parser took. Usage and output tests start the built program
 * instead, so that exit code, standard error and redirection are the real ones. The record of
 * parsed options is shared by the whole process: the tests that use it switch it on, and switch it
 * off as their last step. Much of the expected text is literal, so rewording a command's help or
 * error means changing it here too.
 */
#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <vlm/cli/cli.hpp>

#include "edition_fixture.hpp"
#include "mods_fixture.hpp"
#include "test_support.hpp"

namespace {

namespace fs = std::filesystem;
using vlm::test::lines_of;
using vlm::test::run_tool;
using vlm::test::TempDir;
using vlm::test::write_file;

const std::string cli = VLM_CLI_PATH;

// What one call inside the test process gave: code is the value that run returned, not the status
// of a separate process.
struct Captured {
    int code;
    std::string out, err;
};

// The views point into args, so args has to outlive the call to run. GoogleTest allows one capture
// per stream at a time, so both captures started here are also ended here, and calls cannot be
// nested.
Captured run_in_process(const std::vector<std::string>& args) {
    const std::vector<std::string_view> views(args.begin(), args.end());
    const vlm::test::ProgramsTempHere temp;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int code = vlm::cli::run(views);
    std::string out = testing::internal::GetCapturedStdout();
    return {code, std::move(out), testing::internal::GetCapturedStderr()};
}

/// The help that the arguments print, checked for what every help holds to.
std::string expect_help(const std::vector<std::string>& args) {
    // Callers run this in loops, so the trace is what tells which arguments a failed check belongs
    // to.
    SCOPED_TRACE(testing::PrintToString(args));
    const auto r = run_in_process(args);
    // These are EXPECT checks because an ASSERT returns without a value, which does not compile in
    // a function returning a string. The caller gets the text even after a failed check.
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(r.out.starts_with("usage: ")) << r.out;
    // size() counts bytes, so a character outside ASCII would use up more than one column of the
    // limit.
    for (const auto& line : lines_of(r.out))
        EXPECT_LE(line.size(), vlm::cli::help_columns) << line;
    return r.out;
}

// Every command of the table and every action of it, so that a command added later is covered
// without a line here.
TEST(Help, EveryCommandAndActionPrintsItsUsageOnStandardOutput) {
    expect_help({"--help"});
    const auto commands = vlm::cli::sorted_commands();
    for (const auto& command : commands) {
        const std::string name(command.name);
        // A command with two actions is run four times: once with each flag after its own name,
        // and once with --help after each action.
        for (const char* flag : {"--help", "-h"})
            expect_help({name, flag});
        for (const auto& action : command.actions)
            expect_help({name, std::string(action.name), "--help"});
    }
}

/// Whether `text` holds `option` as a word of its own: "--out" is not named by "--output".
bool names_option(std::string_view text, std::string_view option) {
    const auto part_of_word = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; };
    // A hit inside a longer word must not end the search. In "--output --out" the first hit at 0
    // is followed by 'p' and is passed over; the next, at 9, has a blank before it and the end of
    // the text after it, so the result is true.
    for (auto at = text.find(option); at != std::string_view::npos; at = text.find(option, at + 1)) {
        const auto end = at + option.size();
        if ((at == 0 || !part_of_word(text[at - 1])) && (end == text.size() || !part_of_word(text[end]))) return true;
    }
    return false;
}

// Each parser is reached with an option that none takes, and every option it would have taken is
// looked up in the help of the same words (which keeps to 80 columns, as expect_help checks); the
// actions come from the command table, so that one added later is covered too.
TEST(Help, NamesEveryOptionTheParserTakes) {
    vlm::cli::record_parsed_options(true);
    // These names are listed by hand, unlike the actions below: a command that is not in this list
    // is not probed.
    for (const std::string name : {"asset", "image", "import", "make-manifest", "map", "save", "identify", "language",
                                   "sim", "support-bundle"}) {
        const vlm::cli::Command* command = vlm::cli::find_command(name);
        ASSERT_NE(command, nullptr) << name;
        // The bare command comes first, then one entry per action, so a command with two actions
        // gives three probes. An action may have a parser of its own, with other options than the
        // bare command.
        std::vector<std::vector<std::string>> words = {{name}};
        for (const auto& action : command->actions)
            words.push_back({name, std::string(action.name)});
        bool parsed = false;
        for (const auto& w : words) {
            SCOPED_TRACE(testing::PrintToString(w));
            auto probe = w;
            probe.push_back("--no-option-of-any-parser");
            // Without this, a probe that reaches no parser would show the options left by the
            // probe before it, and they would be looked up in the wrong help.
            vlm::cli::forget_parsed_options();
            // The refusal gives 2 whether a parser rejected the option or the command stopped
            // earlier, so the exit code alone does not show that a parser ran. The record does.
            EXPECT_EQ(run_in_process(probe).code, 2);
            const auto taken = vlm::cli::parsed_options();
            // An empty result means these words reached no parser, so there is nothing to look up.
            // That is allowed for single entries, but not for all entries of a command.
            if (!taken) continue;
            parsed = true;
            auto asked = w;
            asked.push_back("--help");
            const auto help = expect_help(asked);
            // "--help" is answered before any parser runs, so no help needs to name it.
            for (const auto& option : *taken)
                EXPECT_TRUE(option == "--help" || names_option(help, option)) << option << " in\n" << help;
        }
        // Keeps the test from passing without having compared anything, should every probe of a
        // command stop before its parser.
        EXPECT_TRUE(parsed) << name << ": no parser reached";
    }
    vlm::cli::record_parsed_options(false);
}

// The programs never switch the record on, so their parses keep nothing of what they were given.
TEST(Help, TheParserKeepsNoRecordUnlessSwitchedOn) {
    // The same refused call is made with the record off and then on, so the switch is the only
    // difference between the two results.
    vlm::cli::record_parsed_options(false);
    EXPECT_EQ(run_in_process({"image", "--no-option-of-any-parser"}).code, 2);
    EXPECT_EQ(vlm::cli::parsed_options(), std::nullopt);
    vlm::cli::record_parsed_options(true);
    EXPECT_EQ(run_in_process({"image", "--no-option-of-any-parser"}).code, 2);
    const auto taken = vlm::cli::parsed_options();
    // An ASSERT, because the next line dereferences the optional.
    ASSERT_TRUE(taken);
    EXPECT_TRUE(taken->contains("--out")) << testing::PrintToString(*taken);
    vlm::cli::record_parsed_options(false);
    // Switching off also takes away what was recorded before: the options seen just above are no
    // longer returned.
    EXPECT_EQ(vlm::cli::parsed_options(), std::nullopt);
}

TEST(Help, ComesBeforeAnyOtherWork) {
    // Arguments that the command would refuse, or work it would start, do not matter.
    expect_help({"sim", "run", "--days", "bogus", "--help"});
    // The folder does not exist, so an answer with code 0 shows that the help was printed without
    // needing it.
    expect_help({"mod", "check", "/no/such/mod", "-h"});
    expect_help({"import", "--nonsense", "--help"});
    // Standard input stays unread: here a pipe that nobody writes to, on which a read would wait
    // until the timeout ends it with 124.
    TempDir dir;
    const auto fifo = dir / "stdin";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // After "sh -c script" the first argument is $0, here the program, and the second is $1, the
    // pipe. Opening the pipe for reading and writing as descriptor 3 does not wait for a partner,
    // and since a writer then stays open, a read would block instead of seeing the end of input.
    const auto r = run_tool(
        {"sh", "-c", "exec 3<>\"$1\"; exec timeout 10 \"$0\" construction-step --help <&3", cli, fifo.string()});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(r.out.starts_with("usage: construction-step\n")) << r.out;
}

TEST(Help, AnActionHasItsOwnUsage) {
    // Each start ends in a line feed, so the whole first line is compared and not just its
    // beginning. "map render" has its own usage, ending in "[--game <dir>]", while "map info"
    // gives the same first line as "map" alone.
    const struct {
        std::vector<std::string> args;
        std::string start;
    } cases[] = {
        {{"mod", "api", "--help"}, "usage: mod api [--markdown] [--out <file>]\n"},
        {{"mod", "--help"}, "usage: mod validate <folder|zip> [--editions <dir>]\n"},
        {{"map", "render", "-h"}, "usage: map render <folder> --exe <_.EXE> --out <file.png> [--game <dir>]\n"},
        {{"map", "-h"}, "usage: map render <folder> --exe <_.EXE> --out <file.png> [options]\n"},
        {{"map", "info", "-h"}, "usage: map render <folder> --exe <_.EXE> --out <file.png> [options]\n"},
        {{"selftest-crash", "--help"}, "usage: selftest-crash [segv|abort|exception]\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const auto r = run_in_process(c.args);
        EXPECT_EQ(r.code, 0);
        EXPECT_TRUE(r.out.starts_with(c.start)) << r.out;
    }
}

// The usage list as "--help" prints it: each command's description, its wrapped lines (indented by
// exactly four blanks, where a usage's own go on at five and more) joined again.
TEST(Help, TheCommandListDescribesEachCommand) {
    const auto r = run_in_process({"--help"});
    ASSERT_EQ(r.code, 0);
    std::map<std::string, std::string, std::less<>> described;
    std::string command;
    for (const auto& line : lines_of(r.out)) {
        // Exactly two blanks open a usage line, and the command is the word after them. For "  map
        // render <folder>" the next blank is at 5, so substr(2, 3) gives "map". With no further
        // blank the count is huge and substr stops at the end of the line.
        if (line.starts_with("  ") && line.size() > 2 && line[2] != ' ') {
            command = line.substr(2, line.find(' ', 2) - 2);
        } else if (!command.empty() && line.starts_with("    ") && line.size() > 4 && line[4] != ' ') {
            // Keyed by command, so description lines under several usage lines of the same command
            // are collected into one text. Lines indented by five or more blanks match neither
            // branch and are skipped.
            std::string& text = described[command];
            text += (text.empty() ? "" : " ") + line.substr(4);
        }
    }
    // Only these commands are compared; the descriptions of the others are collected but not
    // checked.
    const std::pair<std::string_view, std::string_view> expected[] = {
        {"import", "identify, copy and verify the original's files, CD audio to FLAC (exit 3: bad source)"},
        {"language", "translation pack template and check"},
        {"map", "map folder summary (info), validator (validate, rules), full-size map view as PNG (render), writers "
                "(export: MAPnn, scenario save, mod package; dosbox: copy into a DOSBox slot), editor scripts (edit)"},
        {"mod", "validate a mod package (exit 1 on errors, one per line), check a mod completely (package, rules, "
                "texts, maps, script load, lint, determinism run; exit 1 on errors), list the mods folder with each "
                "mod's status, load order and reason, or print the rule catalogue and options (rules: vanilla values "
                "only with --exe), or print the Lua API reference (api --markdown = docs/modding/lua-api.md)"},
        {"sim", "run the simulation (synthetic economy, or a real map with vehicles, city growth, stock market and "
                "news) and print a daily or yearly summary"},
    };
    // For a command that the list does not describe, operator[] adds an empty text, so the
    // comparison fails with a message instead of stopping the test.
    for (const auto& [name, text] : expected)
        EXPECT_EQ(described[std::string(name)], text) << name << " in\n" << r.out;
}

TEST(Help, MapMarksWhatIsNotBuilt) {
    const auto help = run_in_process({"map", "--help"}).out;
    // The mark would stand on the line after render's usage, so the search text runs across the
    // line feed and must not be found.
    EXPECT_EQ(help.find("map render <folder> --exe <_.EXE> --out <file.png> [options]\n (not built"),
              std::string::npos);
    for (const std::string built : {"info", "edit", "validate", "rules", "export", "dosbox"}) {
        const auto at = help.find("map " + built + " ");
        // An ASSERT, because substr throws when it is given npos as its start.
        ASSERT_NE(at, std::string::npos) << built << "\n" << help;
        // The section of an action ends where the next "map" usage line begins. For the last one
        // next is npos, and next - at is still larger than the rest of the text, so substr takes
        // everything up to the end.
        const auto next = help.find("\n       map ", at);
        EXPECT_EQ(help.substr(at, next - at).find("(not built yet)"), std::string::npos) << built << "\n" << help;
    }
}

TEST(Usage, MapActionsThatAreUnknownOrMissing) {
    // usage tells whether the usage text has to follow the message on standard error; the check
    // compares both ways, so a row with false would demand that it is absent.
    struct Case {
        std::vector<std::string> args;
        std::string message;
        bool usage;
    };
    const Case cases[] = {
        {{"bogus"}, "map: unknown action 'bogus'", true},
        {{}, "map: expected an action", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        std::vector<std::string> argv = {cli, "map"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const auto r = run_tool(argv, {"VELMORA_LOG="});
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_EQ(r.out, "");
        // The "): " before and the line feed after pin the whole message, so extra words on either
        // side of it would fail.
        EXPECT_NE(r.err.find("): " + c.message + "\n"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("usage: map render") != std::string::npos, c.usage) << r.err;
    }
}

// An option before the action word is one of `map info`, whose options may stand anywhere: the
// call is `map info` as well, and an option that info does not take is refused as unknown.
TEST(Usage, MapOptionsBeforeTheActionAreReadAsInfos) {
    vlm::test::TempDir dir;
    write_file(dir / "empty.jsonl", "");
    const fs::path map = dir / "M";
    ASSERT_EQ(
        run_tool({cli, "map", "edit", "--blank", "--script", (dir / "empty.jsonl").string(), "--out", map.string()},
                 {"VELMORA_LOG="})
            .exit_code,
        0);
    // The run with the action word first is the reference; the other orders must print exactly the
    // same.
    const auto after = run_tool({cli, "map", "info", map.string(), "--rotate", "--cell", "0,0"}, {"VELMORA_LOG="});
    ASSERT_EQ(after.exit_code, 0) << after.err;
    // In the second order "0,0" is the first word without dashes, yet it is the value of --cell
    // and must not be taken for the action.
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"--rotate", "info", map.string(), "--cell", "0,0"},
          std::vector<std::string>{"--cell", "0,0", "--rotate", "info", map.string()}}) {
        SCOPED_TRACE(words[0]);
        std::vector<std::string> argv = {cli, "map"};
        argv.insert(argv.end(), words.begin(), words.end());
        const auto before = run_tool(argv, {"VELMORA_LOG="});
        EXPECT_EQ(before.exit_code, 0) << before.err;
        EXPECT_EQ(before.out, after.out);
    }
    // The word validate comes after the option and does not change how it is read: the message
    // starts with "map:" and names no action.
    const auto refused = run_tool({cli, "map", "--quiet", "validate", map.string()}, {"VELMORA_LOG="});
    EXPECT_EQ(refused.exit_code, 2);
    EXPECT_NE(refused.err.find("): map: unknown option '--quiet'\n"), std::string::npos) << refused.err;
}

TEST(Usage, ConstructionStepTakesNoArguments) {
    const auto r = run_tool({cli, "construction-step", "x"}, {"VELMORA_LOG="});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find("construction-step: unexpected argument 'x'"), std::string::npos) << r.err;
}

/// Frames for construction-step from its driver's builders: the tables and a value query on a flat map.
std::string construction_frames() {
    // With "python3 -c" the first argument after the script is sys.argv[1], here the folder the
    // driver is imported from. The frames are bytes, so they are written to the buffer below
    // sys.stdout, which does no text encoding.
    const std::string script = "import sys\nsys.path.insert(0, sys.argv[1])\nimport construction_step_driver as d\n"
                               "sys.stdout.buffer.write(d.tables_frame() + d.op_frame(d.flat_image(), 5))\n";
    return vlm::test::run_tool_ok({"python3", "-c", script, std::string(VLM_TESTS_DIR) + "/cli"});
}

// Each command's normal output, once to a pipe and once to a full device. "selftest-crash" writes no
// output (it crashes), and "map render" draws only program files of a recorded build, which no
// fixture can give: its help stands in for its output.
TEST(Output, LostOutputFailsEveryCommand) {
    const vlm::test::edition::SyntheticEdition edition;
    const auto& dir = edition.dir;
    const fs::path editions = dir / "editions";
    // The manifest is made from the ISO, but the CUE sheet below is identified with it too, since
    // that sheet's data track is the same ISO.
    edition.make_manifest(edition.iso, editions, "synthetic");
    write_file(dir / "grey.pal", std::string(768, '\x20'));
    vlm::test::run_tool_ok(
        {"python3", std::string(VLM_TESTS_DIR) + "/cli/save_folder.py", (dir / "MAP01").string(), "13", "1"});
    write_file(dir / "mods" / "plain" / "mod.json", vlm::test::mod_manifest("plain"));
    const std::string mod = (dir / "mods" / "plain").string();
    const std::string iso = edition.iso.string();

    // label is the name the error message starts with, which is not always the arguments: "mod api
    // --markdown" reports as "mod api", and the options without a command as "velmora-cli". input
    // is fed to standard input in both runs.
    struct Case {
        std::vector<std::string> args;
        std::string label;
        std::string input = {};
    };
    const Case cases[] = {
        {{"--version"}, "velmora-cli"},
        {{"--help"}, "velmora-cli"},
        {{"mod", "--help"}, "mod"},
        {{"map", "render", "--help"}, "map render"},
        {{"sim", "run", "--days", "3"}, "sim run"},
        {{"mod", "api"}, "mod api"},
        {{"mod", "api", "--markdown"}, "mod api"},
        {{"mod", "rules"}, "mod rules"},
        {{"mod", "lint-rules"}, "mod lint-rules"},
        {{"mod", "validate", mod}, "mod validate"},
        {{"mod", "check", mod, "--days", "1"}, "mod check"},
        {{"mod", "list", "--mods-dir", (dir / "mods").string()}, "mod list"},
        {{"save", "info", (dir / "MAP01").string()}, "save info"},
        {{"asset", "info", (dir / "grey.pal").string()}, "asset info"},
        {{"identify", edition.cue.string(), "--editions", editions.string()}, "identify"},
        {{"import", "--probe", "--source", edition.cue.string(), "--editions", editions.string()}, "import"},
        {{"make-manifest", iso, "x", "--name", "n", "--language", "en"}, "make-manifest"},
        {{"language", "template"}, "language template"},
        {{"image", "tracks", iso}, "image tracks"},
        {{"image", "ls", iso}, "image ls"},
        {{"image", "cat", iso, "README.TXT"}, "image cat"},
        {{"construction-step"}, "construction-step", construction_frames()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        std::vector<std::string> argv = {cli};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        // The run to a pipe comes first: it shows that the command succeeds and has something to
        // write, so the failure in the second run can only come from the lost output.
        const auto fine = run_tool(argv, {"VELMORA_LOG="}, c.input);
        EXPECT_EQ(fine.exit_code, 0) << fine.err;
        EXPECT_NE(fine.out, "");

        // The shell takes the second "sh" as $0, so "$@" begins with the program. On Linux a write
        // to /dev/full fails with "No space left on device".
        argv.insert(argv.begin(), {"sh", "-c", "exec \"$@\" >/dev/full", "sh"});
        const auto lost = run_tool(argv, {"VELMORA_LOG="}, c.input);
        EXPECT_EQ(lost.exit_code, 1) << lost.err;
        const std::string message = c.label + ": writing to standard output failed: No space left on device\n";
        const auto at = lost.err.find(message);
        EXPECT_NE(at, std::string::npos) << lost.err;
        // The message may appear only once, so the search goes on behind the first hit. If there
        // was none, at + 1 wraps to 0, and this check passes while the one above reports the
        // failure.
        EXPECT_EQ(lost.err.find(message, at + 1), std::string::npos) << lost.err;
    }
}

TEST(Output, ModApiToAFileOrToStandardOutputAgree) {
    TempDir dir;
    for (const bool markdown : {false, true}) {
        SCOPED_TRACE(markdown);
        std::vector<std::string> argv = {cli, "mod", "api"};
        if (markdown) argv.push_back("--markdown");
        const auto out = run_tool(argv);
        ASSERT_EQ(out.exit_code, 0) << out.err;
        auto to_file = argv;
        to_file.insert(to_file.end(), {"--out", (dir / "api.txt").string()});
        ASSERT_EQ(run_tool(to_file).exit_code, 0);
        // Both rounds use the same file name, so in the second round this also shows that the
        // earlier text was replaced and not added to.
        EXPECT_EQ(vlm::test::read_file(dir / "api.txt"), out.out);

        // The last element is the value of --out. Here the message names the path that could not
        // be written, unlike the one for lost standard output.
        to_file.back() = "/dev/full";
        const auto full_file = run_tool(to_file, {"VELMORA_LOG="});
        EXPECT_EQ(full_file.exit_code, 1);
        EXPECT_NE(full_file.err.find("mod api: cannot write /dev/full: "), std::string::npos) << full_file.err;
        argv.insert(argv.begin(), {"sh", "-c", "exec \"$@\" >/dev/full", "sh"});
        EXPECT_EQ(run_tool(argv, {"VELMORA_LOG="}).exit_code, 1);
    }
}

} // namespace
