/*
 * Runs the `map` tool on maps in a temporary folder and checks its exit codes and printed lines.
 * Blank maps come from `map edit`, damaged ones are copies of M that a short Python program alters
 * as D, and generated ones come from the twin fixtures. Across the tests, `validate` exits with 0
 * when it reports no errors, 1 for errors found, 2 for wrong usage and 3 for a program file it
 * cannot use.
 */
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.hpp"
#include "twin_fixtures.hpp"

namespace {

namespace fs = std::filesystem;
using vlm::cli::test::map_in;
using vlm::cli::test::self_path;
using vlm::test::lines_of;
using vlm::test::run_tool;
using vlm::test::TempDir;
using vlm::test::ToolResult;

/// A blank map of profile 3 written by `map edit` as folder `name`.
void blank_map(const TempDir& dir, const std::string& name) {
    // The script holds only a comment line, so the edit has no command to apply and the map stays
    // blank.
    vlm::test::write_file(dir / "empty.jsonl", "# nothing to do\n");
    const ToolResult r =
        map_in(dir.path(), {"edit", "--blank", "--profile", "3", "--script", "empty.jsonl", "--out", name});
    ASSERT_EQ(r.exit_code, 0) << r.err;
}

/// A copy of M as D, changed by a Python program that gets the folder as its argument.
void damaged_copy(const TempDir& dir, const std::string& python) {
    // The copy does not overwrite existing files, so D has to be removed before the next call.
    fs::copy(dir / "M", dir / "D", fs::copy_options::recursive);
    // With `-c`, sys.argv[1] is the first argument after the program text, here the path of D. The
    // snippets rely on this `d` and on the imports; an uncaught exception gives a nonzero exit
    // code and fails the check below.
    const ToolResult r =
        run_tool({"python3", "-c", "import json, os, sys\nd = sys.argv[1]\n" + python, (dir / "D").string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
}

// Python text that a case puts in front of its own poke call. It overwrites single bytes in place,
// so the file keeps its size; an offset past the end raises an IndexError instead of growing it.
constexpr const char* set_bytes = "def poke(name, changes):\n"
                                  "    p = os.path.join(d, name)\n"
                                  "    b = bytearray(open(p, 'rb').read())\n"
                                  "    for at, v in changes: b[at] = v\n"
                                  "    open(p, 'wb').write(b)\n";

TEST(MapValidateTwin, BlankMapIsCleanAndDamagedCopiesSayWhatIsWrong) {
    TempDir dir;
    blank_map(dir, "M");
    const ToolResult clean = map_in(dir.path(), {"validate", "M"});
    EXPECT_EQ(clean.exit_code, 0) << clean.err;
    // Comparing the whole output means that a single finding, even an info line, fails the blank
    // map.
    EXPECT_EQ(clean.out, "M: 0 errors, 0 warnings, 0 info\n");

    struct Case {
        std::string name;
        std::string python;
        std::vector<std::string> args;
        int exit_code;
        std::vector<std::string> lines; // the expected lines, or with `last` only the last ones
        // Number of output lines including the summary; 0 means that only the presence of the
        // first expected line and a closing summary are checked.
        std::size_t line_count;
    };
    // With 128 bytes to a row, the corners of cell (5, 7) are the bytes at row 6 column 6 (top,
    // 10), row 7 columns 5 and 6 (left 15, right 12) and row 8 column 6 (bottom, 11); 15 - 10 = 5
    // exceeds 4. In the second case, 201 findings print as 200 listed ones, one line for the
    // remaining one and the summary: 202 lines. Warnings alone leave the exit code at 0.
    const Case cases[] = {
        {"corner heights",
         std::string(set_bytes) +
             "poke('MH.DAT', [(6 * 128 + 6, 10), (7 * 128 + 5, 15), (7 * 128 + 6, 12), (8 * 128 + 6, 11)])",
         {},
         1,
         {"error: D [F-TERRAIN-SPREAD] (5, 7): corner heights 10 15 12 11 (top, left, right, bottom) differ by 5 "
          "quarters (max 4)"},
         0},
        {"201 towerless MA cells",
         std::string(set_bytes) + "poke('MA.DAT', [(i, 1) for i in range(201)])",
         {},
         0,
         {"warning: D [B-MA-NO-TOWER]: 1 more findings of this rule are not listed",
          "warning: D [B-MA-NO-TOWER] (0, 0): MA 0x01 on a cell without a tower sprite"},
         202},
        {"no AV.DAT",
         "os.remove(os.path.join(d, 'AV.DAT'))",
         {},
         1,
         {"error: D [F-FOLDER-FILES]: AV.DAT is missing", "D: the folder cannot be loaded: 1 errors"},
         2},
        {"remake-only options",
         "p = os.path.join(d, 'VELMORA.JSON')\nj = json.load(open(p))\nj['map']['remake_only'] = {'start_cash': 5}\n"
         "json.dump(j, open(p, 'w'))",
         {},
         0,
         {"info: D [R-REMAKE-OPTIONS]: map.json sets remake_only options", "D: 0 errors, 0 warnings, 1 info"},
         2},
        {"remake-only options, quiet",
         "p = os.path.join(d, 'VELMORA.JSON')\nj = json.load(open(p))\nj['map']['remake_only'] = {'start_cash': 5}\n"
         "json.dump(j, open(p, 'w'))",
         {"--quiet"},
         0,
         {"D: 0 errors, 0 warnings, 1 info"},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir / "D");
        damaged_copy(dir, c.python);
        std::vector<std::string> args = {"validate", "D"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ToolResult r = map_in(dir.path(), args);
        EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
        const auto lines = lines_of(r.out);
        if (c.line_count == 0) {
            // Every cell round the raised corners is flagged; the one under test is among them.
            EXPECT_NE(std::find(lines.begin(), lines.end(), c.lines[0]), lines.end()) << r.out;
            EXPECT_EQ(lines.back().rfind("D: ", 0), 0u);
        } else {
            // The size is asserted first because the loop indexes `lines`. Only the leading lines
            // are compared, so 2 of the 202 are enough for the long report.
            ASSERT_EQ(lines.size(), c.line_count) << r.out;
            for (std::size_t i = 0; i < c.lines.size(); ++i)
                EXPECT_EQ(lines[i], c.lines[i]);
        }
    }
}

TEST(MapValidateTwin, UsageErrorsAndUnknownProgramFiles) {
    TempDir dir;
    blank_map(dir, "M");
    vlm::test::write_file(dir / "other.exe", "MZ not a known program file");
    struct Case {
        std::vector<std::string> args;
        int exit_code;
    };
    // Usage errors win over a bad program file: other.exe alone gives 3, but together with a bad
    // `--days` it gives 2. The refused values lie just outside 1..3650 (0 and 3651) or are not
    // plain digits (5x and +5).
    const Case cases[] = {
        {{"validate"}, 2},
        {{"validate", "M", "N"}, 2},
        {{"validate", "M", "--bogus"}, 2},
        {{"validate", "M", "--days", "0", "--exe", "other.exe"}, 2},
        {{"validate", "M", "--days", "3651", "--exe", "other.exe"}, 2},
        {{"validate", "M", "--days", "5x", "--exe", "other.exe"}, 2},
        {{"validate", "M", "--days", "+5", "--exe", "other.exe"}, 2},
        {{"validate", "M", "--days", "5"}, 2},
        {{"validate", "M", "--exe", "other.exe"}, 3},
        {{"validate", "M", "--exe", "missing.exe"}, 3},
        {{"rules", "x"}, 2},
        {{"rules"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const ToolResult r = map_in(dir.path(), c.args);
        EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    }
    const ToolResult usage = map_in(dir.path(), {"validate", "M", "--days", "5"});
    EXPECT_NE(usage.err.find("map validate: --days takes 1..3650 and needs --exe (the transport tables) (usage: map "
                             "validate <folder|package>"),
              std::string::npos)
        << usage.err;
    const ToolResult rules = map_in(dir.path(), {"rules"});
    EXPECT_EQ(lines_of(rules.out).size(), 48u);
}

TEST(MapValidateTwin, SmokeRunPlaysTheGameTheSameWayTwice) {
    TempDir dir;
    const ToolResult game = run_tool({self_path().string(), "--write-game", (dir / "G").string()});
    ASSERT_EQ(game.exit_code, 0) << game.err;
    std::string first_line;
    for (int run = 0; run < 2; ++run) {
        const ToolResult r = map_in(dir.path(), {"validate", "G/MAP03", "--exe", "G/_.EXE", "--days", "30"});
        // Either code is accepted, since this test is about the smoke line and not about the
        // findings.
        ASSERT_TRUE(r.exit_code == 0 || r.exit_code == 1) << r.err;
        const auto lines = lines_of(r.out);
        ASSERT_FALSE(lines.empty());
        const std::string& smoke = lines.back();
        ASSERT_EQ(smoke.rfind("G/MAP03: smoke run ok: 30 days, ", 0), 0u) << r.out << r.err;
        unsigned long long moves = 0, arrivals = 0;
        ASSERT_EQ(
            std::sscanf(smoke.c_str(), "G/MAP03: smoke run ok: 30 days, %llu moves, %llu arrivals", &moves, &arrivals),
            2);
        EXPECT_GT(moves, 0u);
        EXPECT_GT(arrivals, 0u);
        // The first pass keeps the line and the second compares it whole, so any text after the
        // arrivals must repeat too.
        if (run == 0)
            first_line = smoke;
        else
            EXPECT_EQ(smoke, first_line);
    }
}

} // namespace

TEST(MapValidateTwin, EveryGeneratedMapIsCleanAndExports) {
    // The maps of the generated game folder, with the train of slot 0 on the first loop and on a second
    // loop of its own: what a newcomer checks and exports first.
    TempDir dir;
    const fs::path exe = dir / "_.EXE";
    const auto& bytes = vlm::cli::test::twin_exe_with_buildings();
    vlm::test::write_file(exe, std::string(bytes.begin(), bytes.end()));
    for (const bool second_loop : {false, true})
        for (const auto& [name, twin] : vlm::cli::test::generated_maps(second_loop)) {
            const std::string folder = (second_loop ? "second-" : "") + name;
            SCOPED_TRACE(folder);
            vlm::cli::test::write_twin_map(dir / folder, twin);
            for (const std::vector<std::string>& more : {std::vector<std::string>{}, {"--exe", exe.string()}}) {
                SCOPED_TRACE(more.empty() ? "without the program file" : "with the program file");
                std::vector<std::string> validate = {"validate", folder};
                validate.insert(validate.end(), more.begin(), more.end());
                const ToolResult checked = map_in(dir.path(), validate);
                EXPECT_EQ(checked.exit_code, 0) << checked.out << checked.err;
                // The leading newline ties the match to the start of a line and also requires a
                // line before the summary; the number of infos is left open.
                EXPECT_NE(checked.out.find("\n" + folder + ": 0 errors, 0 warnings, "), std::string::npos)
                    << checked.out;

                // Each export gets its own target, with "-exe" added for the second pass, so the
                // file check below cannot pass on the output of an earlier one.
                const std::string out = "out-" + folder + (more.empty() ? "" : "-exe");
                std::vector<std::string> exported = {"export", folder, "--as", "map", "--out", out + "/MAP03"};
                exported.insert(exported.end(), more.begin(), more.end());
                const ToolResult written = map_in(dir.path(), exported);
                EXPECT_EQ(written.exit_code, 0) << written.out << written.err;
                EXPECT_TRUE(fs::is_regular_file(dir / out / "MAP03" / "AV.DAT"));
            }
        }
}
