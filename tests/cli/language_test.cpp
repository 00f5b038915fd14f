/*
 * Runs the command line tool as a child process and compares its exit code, standard output and
 * standard error with expected text, mostly word for word. Nearly all runs go through one helper,
 * which puts the language subcommand and its arguments on the command line and can start the tool
 * in a chosen folder. Tests write their input into a temporary folder of their own, so they share
 * no state but the path of the tool and can run in any order. The last test uses the mod checker
 * instead, to see that texts in a mod are measured too.
 */
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <vlm/core/log.hpp>

#include "mods_fixture.hpp"
#include "test_support.hpp"

namespace {

namespace fs = std::filesystem;
using vlm::test::run_tool;
using vlm::test::TempDir;
using vlm::test::write_file;

const std::string cli = VLM_CLI_PATH;

// With a folder, a shell changes into it and then replaces itself with the tool, so the exit code
// is the tool's own. The folder arrives as $0 and the tool with its arguments as "$@", so spaces
// or control characters in them need no quoting. If the cd fails, the tool is not started and the
// shell's failure code comes back.
vlm::test::ToolResult language(const std::vector<std::string>& args, const fs::path& folder = {}) {
    std::vector<std::string> argv = {cli};
    if (!folder.empty()) argv = {"sh", "-c", "cd \"$0\" && exec \"$@\"", folder.string(), cli};
    argv.push_back("language");
    argv.insert(argv.end(), args.begin(), args.end());
    return run_tool(argv, {"VELMORA_LOG="});
}

} // namespace

TEST(Language, TemplateChecksClean) {
    TempDir dir;
    // The file exists beforehand, so the exact comparisons below also fail if old bytes survive or
    // the template is appended.
    write_file(dir / "t.txt", "old content that is replaced");
    const auto wrote = language({"template", "--out", "t.txt"}, dir.path());
    ASSERT_EQ(wrote.exit_code, 0) << wrote.err;
    EXPECT_EQ(wrote.out, "wrote t.txt\n");
    const std::string text = vlm::test::read_file(dir / "t.txt");
    const auto lines = vlm::test::lines_of(text);
    // These numbers are tied to the set of built-in texts: adding or removing one changes the line
    // count, the last index and the 178 expected throughout the tests below.
    ASSERT_EQ(lines.size(), 186U);
    EXPECT_EQ(lines[5], "pack.language = xx");
    EXPECT_EQ(lines[185], "build_level = BUILD LEVEL");
    // The English texts of the game-info page, the bank's term and the balance sheet, in their words.
    for (const char* line : {"info = GAME INFO", "years = YEARS", "revenue_ytd = REVENUE (YEAR)",
                             "expenses_ytd = EXPENSES (YEAR)", "profit_ytd = PROFIT (YEAR)"})
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
    EXPECT_EQ(text.find('\r'), std::string::npos);
    // Without --out the same bytes go to standard output, with no "wrote" line mixed in.
    EXPECT_EQ(language({"template"}).out, text);
    // Round trip: the checker must accept the unedited template as a complete pack, although its
    // texts are still the English ones.
    const auto checked = language({"check", "t.txt"}, dir.path());
    EXPECT_EQ(checked.exit_code, 0) << checked.err;
    EXPECT_EQ(checked.out, "xx (NAME OF THE LANGUAGE): 178 of 178 texts translated, 0 error(s), 0 warning(s)\n");
}

TEST(Language, CheckFindings) {
    TempDir dir;
    struct Case {
        std::string file, text;
        std::string out;
        int exit_code;
    };
    const Case cases[] = {
        {"de.txt", "\xEF\xBB\xBFpack.name = Deutsch\r\n# comment\r\nok = JA\r\nportal_cost = KOSTEN %3\r\n",
         "error   de.txt:4 portal_cost: placeholder %3 is not filled in for this text\n"
         "de (DEUTSCH): 1 of 178 texts translated, 1 error(s), 0 warning(s)\n",
         1},
        {"fr.txt", "OPTIONS = X\nok = OUI\n",
         "warning fr.txt:1 OPTIONS: no such text id (ignored)\nfr (FR): 1 of 178 texts translated, 0 error(s), 1 "
         "warning(s)\n",
         0},
        {"empty.txt", "", "empty (EMPTY): 0 of 178 texts translated, 0 error(s), 0 warning(s)\n", 0},
        // The name is shown as the game shows it, umlauts and all.
        {"um.txt", "pack.name = \xC3\x84rger \xC3\x96l\n",
         "um (\xC3\x84RGER \xC3\x96L): 0 of 178 texts translated, 0 error(s), 0 warning(s)\n", 0},
        // An unknown key is named whole, however long, so that the translator finds the line.
        {"long.txt", std::string(65, 'K') + " = X\n" + std::string(300, 'W') + " = Y\n",
         "warning long.txt:1 " + std::string(65, 'K') + ": no such text id (ignored)\nwarning long.txt:2 " +
             std::string(300, 'W') +
             ": no such text id (ignored)\nlong (LONG): 0 of 178 texts translated, 0 "
             "error(s), 2 warning(s)\n",
         0},
        {"big.txt", std::string(262'145, '#'),
         "error   big.txt: the file is larger than 256 KiB\nbig: 0 of 178 texts translated, 1 error(s), 0 "
         "warning(s)\n",
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        write_file(dir / c.file, c.text);
        // The full path is passed in, yet the findings are expected to show the bare file name.
        const auto r = language({"check", (dir / c.file).string()});
        EXPECT_EQ(r.out, c.out) << r.err;
        EXPECT_EQ(r.exit_code, c.exit_code);
    }
}

// Only the shortest UTF-8 form of a character stands for it: a longer one (which could hide a NUL that
// ends the label, or an umlaut) has no glyph and is counted as one character shown as '?'.
TEST(Language, CheckCountsLongerFormsAsMissingGlyphs) {
    TempDir dir;
    struct Case {
        const char* name;
        std::string value;
        bool counted;
    };
    // For example, E0 83 A4 carries the bits 0000 000011 100100, which is 0xE4, the same value as
    // the proper C3 A4; a lenient decoder would show the umlaut and report nothing. Some literals
    // are split because a hex escape runs on through following hex digits and would swallow the
    // "B" or "A".
    const Case cases[] = {
        {"NUL in two bytes",
         "A\xC0\x80"
         "B",
         true},
        {"E in two bytes", "\xC1\xA5", true},
        {"umlaut in three bytes", "\xE0\x83\xA4", true},
        {"slash in three bytes", "\xE0\x80\xAF", true},
        {"umlaut in four bytes", "\xF0\x80\x83\xA4", true},
        {"sharp s in three bytes", "\xE0\x83\x9F", true},
        {"a lead byte beyond four-byte forms", "\xF8\x80\x80\x80", true},
        {"umlaut in its own two bytes", "\xC3\xA4", false},
        {"a three-byte quote",
         "\xE2\x80\x9C"
         "A",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(dir / "ov.txt", "on = " + c.value + "\n");
        const auto r = language({"check", (dir / "ov.txt").string()});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        const std::string finding =
            "warning ov.txt:1 on: 1 character(s) have no glyph in the game's font and show as '?'\n";
        // A text with a missing glyph still counts as translated, and the warning leaves the exit
        // code at 0.
        EXPECT_EQ(r.out, (c.counted ? finding : "") + "ov (OV): 1 of 178 texts translated, 0 error(s), " +
                             (c.counted ? "1" : "0") + " warning(s)\n");
    }
}

TEST(Language, Refusals) {
    TempDir dir;
    fs::create_directories(dir / "folder");
    fs::create_directories(dir / "odd\x1b[2J\nFATAL x");
    // Opening a FIFO that has no writer normally blocks, so a check that simply opened this path
    // could hang the test.
    ASSERT_EQ(run_tool({"mkfifo", (dir / "fifo.txt").string()}).exit_code, 0);
    struct Case {
        std::vector<std::string> args;
        std::string log;
        int exit_code;
    };
    // Exit code 2 stands for a bad command line, 1 for a file that cannot be read or written. The
    // log text is searched for as a part of standard error: entries ending in a newline also pin
    // the end of the message, while the bare "language: " leaves the wording after it open.
    const Case cases[] = {
        {{}, "language: missing subcommand (usage: language template [--out <file>] | language check <file>)", 2},
        {{"Check", "x"}, "language: unknown or incomplete subcommand 'Check' (usage: ", 2},
        {{"template", "more"}, "language: unknown or incomplete subcommand 'template'", 2},
        {{"check"}, "language: unknown or incomplete subcommand 'check'", 2},
        {{"check", "a", "b"}, "language: unknown or incomplete subcommand 'check'", 2},
        {{"template", "--out"}, "language: ", 2},
        {{"template", "--bogus"}, "language: ", 2},
        {{"check", (dir / "missing.txt").string()},
         "language check: cannot read " + (dir / "missing.txt").string() + ": No such file or directory\n",
         1},
        {{"check", (dir / "fifo.txt").string()},
         "language check: cannot read " + (dir / "fifo.txt").string() + ": not a regular file\n",
         1},
        {{"check", (dir / "folder").string()},
         "language check: cannot read " + (dir / "folder").string() + ": Is a directory\n",
         1},
        {{"template", "--out", (dir / "folder").string()},
         "language template: cannot write " + (dir / "folder").string() + ": Is a directory\n",
         1},
        // The name is shown printable: no ESC reaches the terminal and no newline starts a line.
        {{"template", "--out", (dir / "odd\x1b[2J\nFATAL x").string()},
         "language template: cannot write " + (dir / "odd\\x1b[2J\\x0aFATAL x").string() + ": Is a directory\n",
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.log);
        const auto r = language(c.args);
        EXPECT_EQ(r.exit_code, c.exit_code);
        EXPECT_NE(r.err.find(c.log), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    // Help that was asked for goes to standard output with code 0, unlike the usage hint of a
    // missing subcommand above.
    const auto help = language({"check", "--help"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_EQ(help.out, "usage: language template [--out <file>] | language check <file>\n");
    // On Linux each write to /dev/full fails with "No space left on device". Output may be
    // buffered, so the tool has to notice a failure that shows up as late as the final flush.
    const auto full = run_tool({"sh", "-c", "\"$0\" language template > /dev/full", cli});
    EXPECT_EQ(full.exit_code, 1) << full.err;
    EXPECT_NE(full.err.find("language template: writing to standard output failed: No space left on device"),
              std::string::npos)
        << full.err;
}

TEST(Language, CheckShowsTheFileAndThePackEscaped) {
    // The file's name, its stem as the code, an unknown key and the pack's name may hold any bytes.
    TempDir dir;
    const std::string odd = "odd\x1b[2J\nFATAL x\xc2\x85\x9b";
    // A raw string, so the backslashes are literal characters of the expected output. The bytes
    // above 0x7F are escaped one by one, even where two of them form a valid UTF-8 character.
    const std::string shown = R"(odd\x1b[2J\x0aFATAL x\xc2\x85\x9b)";
    write_file(dir / (odd + ".txt"), "pack.name = N\x07\xc2\x9b\nUN\x1bKNOWN\xe2\x80\xa8 = X\nok = JA\n");
    const auto r = language({"check", (dir / (odd + ".txt")).string()});
    EXPECT_EQ(r.exit_code, 1) << r.err;
    const auto lines = vlm::test::lines_of(r.out);
    // One warning, one error and the summary; a newline printed raw from a name or key would add
    // lines here.
    ASSERT_EQ(lines.size(), 3U) << r.out;
    EXPECT_EQ(lines[0], "warning " + shown + R"(.txt:2 UN\x1bKNOWN\xe2\x80\xa8: no such text id (ignored))");
    // The pack sets no pack.language, so the stem of the file name is taken as the code and breaks
    // the rule for codes.
    EXPECT_EQ(lines[1],
              "error   " + shown + ".txt pack.language: the language code must be 1..16 letters, digits or '-'");
    EXPECT_TRUE(lines[2].starts_with(shown + " (N")) << lines[2];
    EXPECT_TRUE(lines[2].ends_with("): 1 of 178 texts translated, 1 error(s), 1 warning(s)")) << lines[2];
    // Escaping a line again must change nothing, which shows that no byte needing an escape is
    // left, including in the pack's name that is not compared in full above.
    for (const auto& line : lines)
        EXPECT_EQ(vlm::log::printable(line, line.size()), line);

    // A folder of the same odd name, without .txt, leads to the read failure, whose message goes
    // to standard error rather than into the report.
    fs::create_directories(dir / odd);
    const auto unreadable = language({"check", (dir / odd).string()});
    EXPECT_EQ(unreadable.exit_code, 1);
    EXPECT_NE(unreadable.err.find("language check: cannot read " + (dir / shown).string() + ": Is a directory\n"),
              std::string::npos)
        << unreadable.err;
    EXPECT_EQ(unreadable.err.find("\nFATAL"), std::string::npos) << unreadable.err;
}

TEST(Language, ModCheckMeasuresModTexts) {
    TempDir dir;
    const fs::path folder = dir / "texts-mod";
    write_file(folder / "mod.json", vlm::test::mod_manifest("texts_mod"));
    // The sentences have 29, 30 and 29 characters. On lines of 32 the next word never fits behind
    // one of them (29 + 1 + 3 = 33 for "AND"), so the text needs a fourth line, one more than the
    // box holds. "OPTIONSXX" is one character over its limit of 8.
    write_file(folder / "texts" / "en.json",
               R"({"remake": {"bank_closed": "THIS IS THE FIRST LINE OF IT. THIS IS THE SECOND LINE OF IT. )"
               R"(THIS IS THE THIRD LINE OF IT. AND A FOURTH.", "options": "OPTIONSXX", "ok": "FINE"}})");
    const auto r = run_tool({cli, "mod", "check", folder.string()}, {"VELMORA_LOG="});
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("remake/bank_closed: \"THIS IS THE FIRST LINE OF IT."), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\" does not fit the message box (at most 3 lines of 32 characters)"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("remake/options: \"OPTIONSXX\" has 9 characters, the built-in text at most 8"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("not built yet"), std::string::npos) << r.out;
}
