/*
 * Runs the command line tool as a child process, makes it crash on purpose, and checks what it
 * leaves behind: its exit code, its error output and the files on disk. Each run gets its own
 * temporary folder, so a file count speaks for that run alone. The tests share the tool's path and
 * a base environment, and differ in where the report should go: a usable folder, a path that
 * cannot be one, or the fallback. The last test checks that bad arguments end the tool with a
 * plain error instead of a crash.
 */
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace {

// gtest's own POSIX regular expressions: libstdc++'s <regex> draws false warnings in sanitizer builds.
bool full_match(const std::string& text, const std::string& pattern) {
    // The whole text has to match, so a report name with anything before "crash-" or after ".txt"
    // fails.
    return testing::internal::RE::FullMatch(text, testing::internal::RE(pattern));
}

using vlm::test::read_file;
using vlm::test::run_tool;
using vlm::test::TempDir;

// Must be an absolute path: one test changes the working folder before it starts the tool, and a
// relative path would then be looked up from there.
const std::string cli = VLM_CLI_PATH;

// The crash handler replaces a sanitizer's handlers anyway; saying so keeps the child's end
// independent of the sanitizer's defaults.
const std::vector<std::string> child_env = {"VELMORA_LOG=", "ASAN_OPTIONS=handle_segv=0:handle_abort=0:detect_leaks=0"};

// Lists one level only, in no defined order. A missing folder gives an empty list, just as an
// empty folder does, so callers check the size before they use files[0] and cannot tell the two
// apart.
std::vector<std::filesystem::path> files_in(const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> files;
    if (!std::filesystem::exists(dir)) return files;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        files.push_back(entry.path());
    return files;
}

/// Checks that the pieces appear in the text in this order.
void expect_in_order(const std::string& text, const std::vector<std::string>& pieces) {
    // The search resumes behind the last match, so pieces cannot overlap: "ab" then "b" fails on
    // the text "ab" but passes on "abb". Text between pieces is ignored.
    std::size_t at = 0;
    for (const auto& piece : pieces) {
        const auto found = text.find(piece, at);
        // A fatal failure returns from this helper only; the calling test goes on with its next
        // statement.
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << piece << "\nin:\n" << text;
        at = found + piece.size();
    }
}

TEST(SelftestCrash, EachKindEndsByItsSignalWithOneFullReport) {
    struct Case {
        std::vector<std::string> args;
        // Kind the report must name. It is separate from args because running without an argument
        // must act as "segv".
        std::string kind;
        int signal;
        // Start of the expected reason. For a segfault it stops at "0x", as the address after it
        // is not fixed by the test.
        std::string reason;
    };
    const Case cases[] = {
        {{}, "segv", SIGSEGV, "SIGSEGV (SEGV_MAPERR, code 1) at 0x"},
        {{"segv"}, "segv", SIGSEGV, "SIGSEGV (SEGV_MAPERR, code 1) at 0x"},
        {{"abort"}, "abort", SIGABRT, "SIGABRT (abort() called)"},
        {{"exception"},
         "exception",
         SIGABRT,
         "unhandled C++ exception std::runtime_error: selftest: unhandled exception (kind exception)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        TempDir dir;
        const auto crash_dir = dir / "reports";
        // Options go before the subcommand and the case's own arguments after it. Debug level is
        // asked for because the report must later show the "debug marker" line.
        std::vector<std::string> argv = {cli,           "--crash-dir", crash_dir.string(),
                                         "--log-level", "debug",       "selftest-crash"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const auto result = run_tool(argv, child_env);
        // On Linux this is 128 + 11 = 139 for SIGSEGV and 128 + 6 = 134 for SIGABRT. The unhandled
        // exception shares 134, since std::terminate aborts by default.
        EXPECT_EQ(result.exit_code, 128 + c.signal) << result.err;

        const auto files = files_in(crash_dir);
        ASSERT_EQ(files.size(), 1u) << result.err;
        const std::string name = files[0].filename().string();
        EXPECT_TRUE(full_match(name, R"(crash-[0-9]{8}T[0-9]{6}Z\.txt)")) << name;
        EXPECT_NE(result.err.find("velmora-cli: crashed (" + c.reason), std::string::npos) << result.err;
        EXPECT_NE(result.err.find("); report written to " + files[0].string() + "\n"), std::string::npos) << result.err;
        // Only the owner may read or write the report, mode 0600. The mask keeps the nine
        // permission bits and drops set-user-ID, set-group-ID and sticky.
        EXPECT_EQ(std::filesystem::status(files[0]).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

        const std::string report = read_file(files[0]);
        // Pieces break off where a value changes from run to run, such as the time, the process or
        // an address. Their order also ties each one to its section: "crash_now" counts only after
        // the symbolized heading.
        expect_in_order(report, {
                                    "Velmora crash report\n===================\nversion:  Velmora 1.0.0\ntime:     ",
                                    " UTC\nprocess:  ",
                                    "\nthread:   t",
                                    "\nplatform: Linux, ",
                                    "\nreason:   " + c.reason,
                                    "\n\n== Active scopes (VLM_LOG_SCOPE, outermost first) ==\n",
                                    "(crashing thread):\n",
                                    "  #0 SelftestCrash [kind=" + c.kind + "]  in ",
                                    "  #1 LoadMap [file=SELFTEST.MAP slot=3]  in ",
                                    "  #2 TickTrain [train=7 x=17 y=42]  in ",
                                    "\n== Stack trace (raw addresses, innermost first; the top frames are the "
                                    "crash handler) ==\n#0 0x",
                                    "\n== Last log lines (oldest first) ==\n",
                                    "selftest-crash: starting, kind " + c.kind + ", reports in '",
                                    "selftest-crash: debug marker 4711",
                                    "selftest-crash: loading map SELFTEST.MAP into slot 3",
                                    "selftest-crash: train 7 at (17, 42)",
                                    "selftest-crash: crashing now (" + c.kind + ")",
                                    "\n== Stack trace (symbolized) ==\n",
                                    "crash_now",
                                    "selftest_crash.cpp:",
                                    "\n== App info ==\nedition: selftest\ngame date: 1995-04-01\ncash: "
                                    "123456700\nselftest kind: " +
                                        c.kind + "\n",
                                    "\n== Minidump ==\n(cannot create " + files[0].stem().string() +
                                        ".dmp, not available on this platform)\n",
                                    "\n== End of report ==\n",
                                });
        // Raw frames name their module and the offset in it, for symbolizing a report elsewhere.
        const auto raw_start = report.find("== Stack trace (raw addresses");
        // Cut down to the raw section, so that the tool's path elsewhere in the report cannot
        // satisfy the check.
        const auto raw = report.substr(raw_start, report.find("== Last log lines") - raw_start);
        EXPECT_NE(raw.find(" " + std::filesystem::canonical(cli).string() + "+0x"), std::string::npos) << raw;
        // The worker's scope is listed too: the main thread waits for it before crashing.
        EXPECT_NE(report.find(":\n  #0 SelftestWorker [worker=1 job=idle]  in "), std::string::npos) << report;
        // The ordered search would accept text after the last heading; this does not.
        EXPECT_TRUE(report.ends_with("\n== End of report ==\n"));
    }
}

// An ordinary file stands where the folder should be, so no folder can be made at that path.
TEST(SelftestCrash, AFolderThatCannotBeUsedIsNamedOnceAndTheCrashSaysNoReportWasWritten) {
    struct Case {
        std::string kind;
        int signal;
        std::string reason;
    };
    const Case cases[] = {
        {"segv", SIGSEGV, "SIGSEGV (SEGV_MAPERR, code 1) at 0x"},
        {"exception", SIGABRT,
         "unhandled C++ exception std::runtime_error: selftest: unhandled exception (kind exception)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        TempDir dir;
        const auto file = dir / "not-a-folder";
        vlm::test::write_file(file, "kept");
        const auto result = run_tool({cli, "--crash-dir", file.string(), "selftest-crash", c.kind}, child_env);
        EXPECT_EQ(result.exit_code, 128 + c.signal) << result.err;
        // Stops before the system's reason, which is taken from the output below instead of being
        // spelled out here.
        const std::string refusal = "cannot use crash report folder '" + file.string() + "': ";
        std::vector<std::string> naming;
        std::size_t start = 0;
        // Splits the error output at newlines and keeps the lines that hold the refusal. Text
        // after the last newline is not looked at, so the crash line must end with one to be
        // counted.
        for (std::size_t end; (end = result.err.find('\n', start)) != std::string::npos; start = end + 1)
            if (const std::string line = result.err.substr(start, end - start); line.find(refusal) != std::string::npos)
                naming.push_back(line);
        // The log line names the folder once; the crash line gives it as the reason for no report.
        ASSERT_EQ(naming.size(), 2u) << result.err;
        // Runs from the refusal to the end of the log line, reason included. The crash line must
        // end with exactly this text, so both give the same reason.
        const std::string message = naming[0].substr(naming[0].find(refusal));
        EXPECT_TRUE(naming[1].starts_with("velmora-cli: crashed (" + c.reason)) << naming[1];
        EXPECT_TRUE(naming[1].ends_with("); no report written: " + message)) << naming[1];
        EXPECT_EQ(read_file(file), "kept");
        // The blocking file is still the only entry, so no report was put beside it.
        EXPECT_EQ(files_in(dir.path()).size(), 1u);
    }
}

// A folder too long for any report is refused with the system's reason, and the crash line ends
// with that reason however long the folder's name is.
TEST(SelftestCrash, TheCrashLineOfALongRefusedFolderEndsWithItsReason) {
    TempDir dir;
    std::filesystem::path folder = dir.path();
    // 21 levels of 200 characters plus a separator add 21 * 201 = 4221 characters, over Linux's
    // path limit of 4096. Each name stays under the 255 allowed for one, so it is the whole path
    // that is too long.
    for (int i = 0; i < 21; ++i)
        folder /= std::string(200, 'e');
    const auto result = run_tool({cli, "--crash-dir", folder.string(), "selftest-crash", "segv"}, child_env);
    EXPECT_EQ(result.exit_code, 128 + SIGSEGV) << result.err;
    const std::size_t at = result.err.find("velmora-cli: crashed (");
    ASSERT_NE(at, std::string::npos) << result.err;
    const std::string line = result.err.substr(at, result.err.find('\n', at) - at);
    EXPECT_NE(line.find("; no report written: cannot use crash report folder '"), std::string::npos) << line;
    EXPECT_TRUE(line.ends_with("': File name too long")) << line.substr(line.size() - 200);
    // Even the first level, short enough on its own, must not be left behind.
    EXPECT_TRUE(files_in(dir.path()).empty()) << "no folder is made for it";
}

// Without a temporary folder the report goes to "crash" in the working folder, and nothing else is
// made there.
TEST(SelftestCrash, WithoutATemporaryFolderTheReportGoesToCrashInTheWorkingFolder) {
    TempDir dir;
    std::vector<std::string> env = child_env;
    // Points at a folder that does not exist. The count at the end also shows that the tool did
    // not create it.
    env.push_back("TMPDIR=" + (dir / "missing").string());
    // The shell takes the folder as $0 and the tool with its arguments as "$@". Because exec
    // replaces the shell, the exit code comes from the tool itself.
    const auto result =
        run_tool({"sh", "-c", "cd \"$0\" && exec \"$@\"", dir.path().string(), cli, "selftest-crash", "abort"}, env);
    EXPECT_EQ(result.exit_code, 128 + SIGABRT) << result.err;
    const auto files = files_in(dir / "crash");
    ASSERT_EQ(files.size(), 1u) << result.err;
    // The message must give the full path, not just "crash/" and the file name.
    EXPECT_NE(result.err.find("report written to " + files[0].string() + "\n"), std::string::npos) << result.err;
    EXPECT_EQ(files_in(dir.path()).size(), 1u) << "only the crash folder is made";
}

// Kinds are case-sensitive, an option-like word is no kind, and a valid kind given twice is
// refused too. The error quotes the first argument and counts those after the subcommand.
TEST(SelftestCrash, RefusesOtherArgumentsWithoutCrashing) {
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    const Case cases[] = {
        {{"Abort"}, "selftest-crash: expected one of segv, abort, exception, got 'Abort' (1 arguments)"},
        {{"--segv"}, "selftest-crash: expected one of segv, abort, exception, got '--segv' (1 arguments)"},
        {{"segv", "segv"}, "selftest-crash: expected one of segv, abort, exception, got 'segv' (2 arguments)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        TempDir dir;
        std::vector<std::string> argv = {cli, "--crash-dir", (dir / "reports").string(), "selftest-crash"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const auto result = run_tool(argv, child_env);
        // Differs from 139 and 134, so a refusal cannot be mistaken for a crash.
        EXPECT_EQ(result.exit_code, 2);
        EXPECT_NE(result.err.find(c.error), std::string::npos) << result.err;
        EXPECT_TRUE(files_in(dir / "reports").empty());
    }
}

} // namespace
