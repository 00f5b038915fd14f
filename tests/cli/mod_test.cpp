/*
 * Runs the tool's `mod` command and checks the `rules` and `api` references, the file output of
 * `api`, the handling of unreadable program files and the usage errors. Listings are split into
 * lines and pinned by count and by a few literal rows, while the API texts are compared whole with
 * what the scripting library generates. The exit codes separate the kinds of failure: 2 for wrong
 * arguments or a package that is not found, 3 for a program file whose tables cannot be read, 1
 * for an output file that cannot be written.
 */
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <vlm/scripting/mod_info.hpp>

#include "test_support.hpp"

namespace {

using vlm::test::run_tool;

const std::string cli = VLM_CLI_PATH;

// The error cases below expect this text up to the line end, so a new action or option of the
// command has to be added here as well as in the wrapped help text of the last test.
const std::string mod_usage =
    "mod: usage: mod validate <folder|zip> [--editions <dir>] | mod check <folder|zip> [--days N] [--strict] "
    "[--migrate-from <version>] [--editions <dir>] | mod list [--mods-dir <dir>] [--edition <id>] [--enable <id>]... "
    "[--editions <dir>] | mod rules [--markdown] [--exe <_.EXE>] | mod api [--markdown] [--out <file>] | mod "
    "lint-rules [--markdown]";

vlm::test::ToolResult run_mod(std::vector<std::string> args) {
    args.insert(args.begin(), {cli, "mod"});
    return run_tool(args, {"VELMORA_LOG="});
}

// Unlike a plain split, this also checks that the text ends with a line end. For "a\nb" it returns
// only "a", `start` stops at 2 while the size is 3, and the test fails; the unfinished rest is not
// returned. Empty text passes and gives no lines.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    EXPECT_EQ(start, text.size()) << "the output ends without a line end";
    return lines;
}

// The cells of a Markdown table line: its '|' separators that no backslash escapes.
int separators(const std::string& line) {
    // A row of n cells has n + 1 separators, counting both outer ones: `| a \| b |` is one cell
    // and gives 2. The test for `i == 0` keeps `i - 1` from wrapping around at the first
    // character.
    int count = 0;
    for (std::size_t i = 0; i < line.size(); ++i)
        count += line[i] == '|' && (i == 0 || line[i - 1] != '\\');
    return count;
}

TEST(ModRules, PlainListing) {
    const auto result = run_mod({"rules"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const auto lines = lines_of(result.out);
    ASSERT_EQ(lines.size(), 1u + 94 + 2 + 79);
    EXPECT_EQ(lines[0], "# rule catalogue version 3, 1483 keys");
    EXPECT_EQ(lines[95], "");
    EXPECT_EQ(lines[96], "# rule options");
    // One row per family of keys, the meaning left out.
    EXPECT_EQ(lines[1], "economy.newgame.cash                                        i32   -2147483648..2147483647    "
                        "built-in constant");
    // This row shows why 94 rows can cover 1483 keys: n and j run over 8 values each, so it stands
    // for 64 keys. By its formula the key with n = 1 and j = 2 lies at DS:0x39A2. The line end on
    // both sides of the text proves that it is the whole row.
    EXPECT_NE(result.out.find("\ncity.growth.chance.<n>.<j>               n = 0..7, j = 0..7 i8    -128..127      "
                              "            DS:0x3998 + 8n + j\n"),
              std::string::npos);
    // Open at the end, so only the key, type and range of this row are pinned.
    EXPECT_NE(result.out.find("\ncity.growth.step_cost                                       i16   1..32767"),
              std::string::npos);
    EXPECT_EQ(lines[97], "fix.economy.saturating_cash                fix    deposit "
                         "interest, dividends, the June tax and loan repayments use the clamped cash add of the "
                         "bookings");
    EXPECT_NE(result.out.find("\ntweak.start_capital.amount                 number "
                              "start cash in units of 10 DM\n"),
              std::string::npos);
    EXPECT_TRUE(lines.back().starts_with("tweak.more_buses "));
}

TEST(ModRules, MarkdownTablesKeepTheirColumns) {
    const auto result = run_mod({"--markdown", "rules"});
    EXPECT_EQ(result.exit_code, 2); // the action word comes first
    const auto markdown = run_mod({"rules", "--markdown"});
    ASSERT_EQ(markdown.exit_code, 0) << markdown.err;
    const auto lines = lines_of(markdown.out);
    ASSERT_EQ(lines.size(), 2u + 2 + 94 + 1 + 2 + 79);
    EXPECT_EQ(lines[0], "rule catalogue version 3, 1483 keys");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], "| Key | Index | Type | Range | Vanilla source | Meaning |");
    EXPECT_EQ(lines[3], "|---|---|---|---|---|---|");
    // Six columns need 7 separators. A `|` inside a cell that was not escaped would add one and
    // shift the columns of that row; the rule line of dashes is counted as well.
    for (std::size_t i = 2; i < 98; ++i)
        EXPECT_EQ(separators(lines[i]), 7) << lines[i];
    EXPECT_EQ(lines[98], "");
    EXPECT_EQ(lines[99], "| Option | Kind | When on | In a running game |");
    // Four columns, hence 5 separators, up to the last line of the output.
    for (std::size_t i = 99; i < lines.size(); ++i)
        EXPECT_EQ(separators(lines[i]), 5) << lines[i];
    EXPECT_EQ(lines[4], "| `economy.newgame.cash` |  | i32 | -2147483648..2147483647 | built-in constant | "
                        "cash of a new game on every map |");
    EXPECT_NE(
        markdown.out.find("\n| `tweak.start_capital.amount` | number 1..1000000000 (with `tweak.start_capital`) | "
                          "start cash in units of 10 DM | no: acts only when a new game "
                          "starts |\n"),
        std::string::npos);
    EXPECT_NE(markdown.out.find("\n| `tweak.more_buses` | tweak | "), std::string::npos);
    EXPECT_NE(markdown.out.find(" | yes; off only while the game holds no more than the original's count |\n"),
              std::string::npos);
}

TEST(ModRules, ProgramFileThatCannotBeRead) {
    vlm::test::TempDir dir;
    const auto text = dir / "notes.txt";
    vlm::test::write_file(text, "not a program\n");
    const auto unknown = dir / "_.EXE";
    // The two letters get the file past the signature check, so the failure comes from the later
    // step that identifies the build. With them the size is 4096, the number in the expected
    // message.
    vlm::test::write_file(unknown, "MZ" + vlm::test::random_bytes(4094));
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // The file name appears twice in these messages: once from the command and once from the error
    // it passes on. Text that depends on the system or on the random content, such as the digest,
    // is left out. The last name contains an escape character, which must be printed as the four
    // characters `\x1b` so that it cannot act on a terminal.
    const Case cases[] = {
        {{"rules", "--exe", "missing.exe"}, "mod rules: cannot read the tables of missing.exe: missing.exe: "},
        {{"rules", "--exe", text.string()},
         "mod rules: cannot read the tables of " + text.string() + ": " + text.string() +
             ": not a DOS executable (no MZ signature)"},
        // --markdown has no effect on the vanilla listing.
        {{"rules", "--markdown", "--exe", unknown.string()},
         "mod rules: cannot read the tables of " + unknown.string() + ": " + unknown.string() +
             ": unknown _.EXE build (size 4096, SHA-256 "},
        {{"rules", "--exe=bad\x1b[2Jname"}, "mod rules: cannot read the tables of bad\\x1b[2Jname: bad\\x1b[2Jname: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const auto result = run_mod(c.args);
        // The arguments themselves are well formed, so this is not the 2 of a usage error.
        EXPECT_EQ(result.exit_code, 3);
        EXPECT_EQ(result.out, "");
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_NE(result.err.find("ERROR [cli]"), std::string::npos) << result.err;
    }
}

TEST(ModApi, PrintsTheReference) {
    const auto listing = run_mod({"api"});
    ASSERT_EQ(listing.exit_code, 0) << listing.err;
    EXPECT_EQ(listing.err, "");
    EXPECT_EQ(listing.out, vlm::scripting::write_api_listing());
    const auto lines = lines_of(listing.out);
    // A heading and 87 entries; the comparison above would not notice an entry that the library
    // itself had lost.
    ASSERT_EQ(lines.size(), 1u + 87);
    EXPECT_EQ(lines[0], "# Lua API 1.0");

    const auto markdown = run_mod({"api", "--markdown"});
    ASSERT_EQ(markdown.exit_code, 0) << markdown.err;
    EXPECT_TRUE(markdown.out.starts_with("# Lua API reference\n")) << markdown.out.substr(0, 80);
    EXPECT_EQ(markdown.out, vlm::scripting::write_api_markdown());
    // Only rows whose first cell starts with a code span are checked, which passes over prose and
    // table heads. At least 3 separators means at least two cells; the exact number is left open.
    for (const auto& line : lines_of(markdown.out))
        if (line.starts_with("| `")) {
            EXPECT_GE(separators(line), 3) << line;
        }
}

TEST(ModApi, WritesTheReferenceIntoAFile) {
    vlm::test::TempDir dir;
    const auto file = dir / "lua-api.md";
    // If the old content were not cut off, a shorter reference would leave a tail of `x` behind
    // and the comparison of the file would fail.
    vlm::test::write_file(file, std::string(200000, 'x')); // an existing file is emptied first
    // `--log-level` belongs to the tool and stands before `mod`, where `run_mod` cannot put it.
    // The test needs it because it looks for the `wrote` message on the error stream; standard
    // output stays empty when a file is written.
    const auto written =
        run_tool({cli, "--log-level", "info", "mod", "api", "--markdown", "--out", file.string()}, {"VELMORA_LOG="});
    ASSERT_EQ(written.exit_code, 0) << written.err;
    EXPECT_EQ(written.out, "");
    const std::string expected = vlm::scripting::write_api_markdown();
    EXPECT_EQ(vlm::test::read_file(file), expected);
    EXPECT_NE(written.err.find("mod api: wrote " + file.string() + " (" + std::to_string(expected.size()) + " bytes)"),
              std::string::npos)
        << written.err;

    // The parent folder does not exist. The command must fail and must not create it, which the
    // last line of the test confirms.
    const std::string missing = (dir / "no such folder" / "api.txt").string();
    const auto failed = run_mod({"api", "--out", missing});
    EXPECT_EQ(failed.exit_code, 1);
    EXPECT_EQ(failed.out, "");
    EXPECT_NE(failed.err.find("ERROR [cli]"), std::string::npos);
    EXPECT_NE(failed.err.find("): mod api: cannot write " + missing + ": No such file or directory\n"),
              std::string::npos)
        << failed.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "no such folder"));
}

TEST(ModCommand, UsageErrorsAndActionsNotBuilt) {
    const std::string rules_usage = " (usage: mod rules [--markdown] [--exe <_.EXE>])";
    const std::string api_usage = " (usage: mod api [--markdown] [--out <file>])";
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // Action words are case sensitive, so `Check`, `Rules` and `API` are no actions. `validate`,
    // `check` and `list` answer with the usage of the whole command, while `rules`, `api` and
    // `lint-rules` have a short usage of their own. An option must also belong to its action:
    // `--strict` is unknown to `validate`. A control character in an option is printed escaped.
    // The two `pkg` cases rely on no such entry existing in the working directory.
    const Case cases[] = {
        {{}, mod_usage},
        {{"Check", "x"}, mod_usage},
        {{"validate", "A", "B"}, mod_usage},
        {{"list", "extra"}, mod_usage},
        {{"Rules"}, mod_usage},
        {{"--days", "5", "check", "X"}, "unknown option '--days'\n" + mod_usage},
        {{"validate", "X", "--strict"}, "unknown option '--strict'\n" + mod_usage},
        {{"list", "--mods-dir"}, "option --mods-dir needs a value\n" + mod_usage},
        {{"rules", "unexpected"}, "mod rules: unexpected argument" + rules_usage},
        {{"rules", "--json"}, "mod rules: unknown option '--json'" + rules_usage},
        {{"rules", "--exe"}, "mod rules: option --exe needs a value" + rules_usage},
        {{"rules", "--\x07"}, "mod rules: unknown option '--\\x07'" + rules_usage},
        {{"validate", "pkg"}, "mod validate: pkg not found (expected a mod folder or .zip)"},
        {{"check", "pkg", "--days", "5"}, "mod check: pkg not found (expected a mod folder or .zip)"},
        {{"api", "extra"}, "mod api: unexpected argument" + api_usage},
        {{"api", "--json"}, "mod api: unknown option '--json'" + api_usage},
        {{"api", "--out"}, "mod api: option --out needs a value" + api_usage},
        {{"api", "--markdown=yes"}, "mod api: unknown option '--markdown=yes'" + api_usage},
        {{"--markdown", "api"}, "unknown option '--markdown'\n" + mod_usage},
        {{"API"}, mod_usage},
        {{"lint-rules", "x"}, "mod lint-rules: unexpected argument (usage: mod lint-rules [--markdown])"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const auto result = run_mod(c.args);
        EXPECT_EQ(result.exit_code, 2);
        EXPECT_EQ(result.out, "");
        // The colon in front and the line end behind pin the message as the complete tail of its
        // line, so extra text after the usage would fail.
        EXPECT_NE(result.err.find(": " + c.message + "\n"), std::string::npos) << result.err;
    }
}

TEST(ModCommand, ListedInTheToolsUsage) {
    const auto result = run_tool({cli, "--help"});
    ASSERT_EQ(result.exit_code, 0);
    // Wrapped at 80 columns, an option and its value on one line, continued under the first action.
    const std::string left = "\n  mod validate <folder|zip> | check <folder|zip> [--days N] [--strict]\n"
                             "      [--migrate-from <version>] | list [--mods-dir <dir>] [--edition <id>]\n"
                             "      [--enable <id>]... | rules [--markdown] [--exe <_.EXE>] | api [--markdown]\n"
                             "      [--out <file>] | lint-rules [--markdown]\n";
    // An assertion, because the position is used for the arithmetic below.
    const auto at = result.out.find(left);
    ASSERT_NE(at, std::string::npos) << result.out;
    // Skips the indentation, so the column where the description starts is not pinned, only its
    // wording and its first line break.
    const auto description = result.out.find_first_not_of(' ', at + left.size());
    const std::string_view start = "validate a mod package (exit 1 on errors, one per line), check a mod\n"
                                   "    completely";
    // Compares just the opening of the description; what follows `completely` may change freely.
    EXPECT_EQ(result.out.compare(description, start.size(), start), 0) << result.out;
}

} // namespace
