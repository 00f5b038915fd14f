/*
 * Tests the command-line entry from two sides. Some tests start the built tool as a process with
 * run_tool and compare its exit code and output; others call vlm::cli::run inside the test program
 * and capture standard error. The in-process tests drive zz-test, whose handler returns the
 * recorded_exit a test sets before the run and leaves its arguments in recorded_args for checks
 * afterwards. The usage, option and argument helpers are called directly, mostly from tables of
 * cases.
 */
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <vlm/cli/cli.hpp>

#include "test_support.hpp"

namespace {

using vlm::test::run_tool;

const std::string cli = VLM_CLI_PATH;

std::string usage_text() {
    // The header is fixed; the command list follows it.
    return "usage: velmora-cli [options] <command> [arguments]\n"
           "       velmora-cli --version | --help\n";
}

// A command that exists only in this test program, to drive the entry past the lookup.
int recorded_exit = 0;
std::vector<std::string> recorded_args;
// The arguments are recorded before the check for throw, so recorded_args is filled even when the
// handler fails. Without a throw the exit code is whatever a test last left in recorded_exit.
int test_handler(const vlm::cli::Context& context) {
    recorded_args.assign(context.args.begin(), context.args.end());
    if (!context.args.empty() && context.args[0] == "throw") throw std::runtime_error("handler gave up");
    return recorded_exit;
}
// Registered while the program's statics are set up, so the command is there before the first test
// runs.
const vlm::cli::CommandRegistration test_command({"zz-test", "[args]", "a command of the tests", test_handler});

struct InProcess {
    int code;
    std::string err;
};

// The arguments are views, so the strings behind them must live until run returns. A temporary
// written inside the call's braces does, as it lasts to the end of the full expression. The temp
// guard comes first so that it still stands while run works.
InProcess run_in_process(std::vector<std::string_view> args) {
    const vlm::test::ProgramsTempHere temp;
    testing::internal::CaptureStderr();
    const int code = vlm::cli::run(args);
    return {code, testing::internal::GetCapturedStderr()};
}

TEST(Entry, VersionHelpAndUsageErrors) {
    struct Case {
        std::vector<std::string> args;
        int code;
        // Standard output must match exactly, but err_start is only a prefix, so the command list
        // after the usage header need not be copied here. An empty err_start accepts any error
        // output.
        std::string out, err_start;
    };
    // Options are taken from left to right: --version wins over the words after it, but an unknown
    // option before it ends the run with code 2. An option name must match whole, so
    // --log-levelx=1 is not --log-level, and a lone dash counts as an unknown option while an
    // empty word counts as a command.
    const Case cases[] = {
        {{"--version"}, 0, "Velmora 1.0.0\n", ""},
        {{"--log-level=debug", "--version", "whatever"}, 0, "Velmora 1.0.0\n", ""},
        {{}, 2, "", usage_text()},
        {{"--log-level", "debug"}, 2, "", usage_text()},
        {{"--bogus", "--version"}, 2, "", "velmora-cli: unknown option '--bogus'\n" + usage_text()},
        {{"--log-levelx=1"}, 2, "", "velmora-cli: unknown option '--log-levelx=1'\n" + usage_text()},
        {{"-"}, 2, "", "velmora-cli: unknown option '-'\n" + usage_text()},
        {{"--"}, 2, "", "velmora-cli: unknown option '--'\n" + usage_text()},
        {{"-x"}, 2, "", "velmora-cli: unknown option '-x'\n" + usage_text()},
        {{"--crash-dir"}, 2, "", "velmora-cli: option --crash-dir needs a value\n" + usage_text()},
        {{"MAP"}, 2, "", "velmora-cli: unknown command 'MAP'\nsee velmora-cli --help\n"},
        {{""}, 2, "", "velmora-cli: unknown command ''\nsee velmora-cli --help\n"},
        // The command word is looked up before the level spec is checked.
        {{"--log-level", "loud", "nosuch"}, 2, "", "velmora-cli: unknown command 'nosuch'\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv = {cli};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(testing::PrintToString(c.args));
        const auto result = run_tool(argv, {"VELMORA_LOG="});
        EXPECT_EQ(result.exit_code, c.code);
        EXPECT_EQ(result.out, c.out);
        EXPECT_TRUE(result.err.starts_with(c.err_start)) << result.err;
    }
}

TEST(Entry, HelpGoesToStandardOutput) {
    for (const char* flag : {"--help", "-h"}) {
        const auto result = run_tool({cli, flag, "anything"});
        EXPECT_EQ(result.exit_code, 0);
        EXPECT_TRUE(result.out.starts_with(usage_text())) << result.out;
        // Ties the end of the option list to the start of the command list, so an option added
        // after --crash-dir changes this text.
        EXPECT_NE(result.out.find("  --crash-dir <dir>   folder for crash reports (default: the log file's folder,\n"
                                  "                      else <temp>/Velmora/crash)\n\ncommands:\n"),
                  std::string::npos);
        EXPECT_EQ(result.err, "");
    }
}

// The same bad level gives code 2 when it comes from the option, as a usage error, and code 1 when
// it comes from the environment. The command has to exist, since the lookup comes before the level
// check.
TEST(Entry, LevelSpecAndLoggingErrors) {
    auto r = run_in_process({"--log-level", "loud", "zz-test"});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "velmora-cli: --log-level: unknown log level 'loud' in level spec 'loud' (expected trace, debug, "
                     "info, warn, error, fatal or off)\n");

    ::setenv("VELMORA_LOG", "nonsense", 1);
    // The variable belongs to the whole process, so it is unset right after the run and before the
    // checks, where later tests cannot pick it up.
    r = run_in_process({"zz-test"});
    ::unsetenv("VELMORA_LOG");
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("velmora-cli: VELMORA_LOG: unknown log level 'nonsense'"), std::string::npos) << r.err;
}

TEST(Entry, RunsTheHandlerWithItsArguments) {
    vlm::test::TempDir dir;
    const auto log = dir / "logs" / "x.log";
    // 5 differs from the entry's own codes 1 and 2, so seeing it proves that the handler's result
    // is passed through.
    recorded_exit = 5;
    // Global options end at the command word: --x comes after zz-test and reaches the handler
    // instead of being refused as unknown.
    auto r = run_in_process({"--log-level", "debug", "--log-file", log.string(), "zz-test", "--x", "a"});
    EXPECT_EQ(r.code, 5);
    EXPECT_EQ(recorded_args, (std::vector<std::string>{"--x", "a"}));
    const std::string file = vlm::test::read_file(log);
    EXPECT_NE(file.find("[cli] t"), std::string::npos);
    // The logged line starts with velmora-cli although the arguments given to run hold no program
    // name.
    EXPECT_NE(file.find("): Velmora 1.0.0 running: velmora-cli --log-level debug --log-file " + log.string() +
                        " zz-test --x a\n"),
              std::string::npos)
        << file;

    // recorded_exit is still 5 here, so code 1 shows that the exception decides the result and not
    // the handler's value.
    r = run_in_process({"--log-file=" + log.string(), "zz-test", "throw"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("ERROR [cli] "), std::string::npos);
    EXPECT_NE(r.err.find("command 'zz-test' failed: handler gave up"), std::string::npos) << r.err;
}

TEST(Usage, ListsCommandsInNameOrderWrappedAtEightyColumns) {
    // Registered with aa before a, so the order checked below can only come from sorting.
    const vlm::cli::CommandRegistration a({"aa", "", "first", test_handler});
    const vlm::cli::CommandRegistration b({"a", "x y", "second", test_handler});
    // A usage wider than a line goes on under its first word, an option with its value; a long
    // description is wrapped below the command.
    std::string wide;
    // Each group is 19 characters. Three of them after the 5 of the indent and name, with two
    // spaces, reach column 64, and a fourth would reach 84. The word [--option3 alone would still
    // fit at 75, so the expected break shows that a group is not split from its value.
    for (int i = 0; i < 8; ++i)
        wide += "[--option" + std::to_string(i) + " <value>] ";
    // With the indent of 4 the two words need 4 + 60 + 1 + 30 = 95 columns, so the second goes to
    // its own line.
    const std::string long_text = std::string(60, 'd') + " " + std::string(30, 'e');
    const vlm::cli::CommandRegistration c({"ab", wide, long_text, test_handler});
    const auto sorted = vlm::cli::sorted_commands();
    ASSERT_GE(sorted.size(), 3u);
    EXPECT_EQ(sorted[0].name, "a");
    EXPECT_EQ(sorted[1].name, "aa");

    testing::internal::CaptureStdout();
    vlm::cli::print_usage(stdout);
    const std::string text = testing::internal::GetCapturedStdout();
    EXPECT_NE(text.find("commands:\n"
                        "  a x y\n    second\n"
                        "  aa\n    first\n"
                        "  ab [--option0 <value>] [--option1 <value>] [--option2 <value>]\n"
                        "     [--option3 <value>] [--option4 <value>] [--option5 <value>]\n"
                        "     [--option6 <value>] [--option7 <value>]\n"
                        "    " +
                        std::string(60, 'd') + "\n    " + std::string(30, 'e') + "\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("  zz-test [args]\n    a command of the tests\n"), std::string::npos) << text;
    for (const auto& line : vlm::test::lines_of(text))
        EXPECT_LE(line.size(), vlm::cli::help_columns) << line;
    // The registry is shared by the whole program, so a, aa and ab are taken out by name again;
    // zz-test does not match and stays for the other tests.
    std::erase_if(vlm::cli::commands(), [](const vlm::cli::Command& command) {
        return command.name.size() <= 2 && command.name.starts_with('a');
    });
}

TEST(Usage, WrapWords) {
    struct Case {
        std::string_view text;
        // indent applies to the lines after the first, first is the column where the first line
        // already stands, and columns is the widest a line may be.
        std::size_t indent, first, columns;
        std::string wrapped;
    };
    // The limit is inclusive: the 11 characters of the last case fit 11 columns. With first at 7,
    // ab ends at column 9 and cd would end at 12, past 10, so it moves down.
    const Case cases[] = {
        {"", 2, 0, 10, "\n"},
        {"one two three", 2, 0, 10, "one two\n  three\n"},
        {"  spaced   out  ", 0, 0, 80, "spaced out\n"},
        // The first line goes on after what the caller wrote; a word wider than a line stands alone.
        {"ab cd", 4, 7, 10, "ab\n    cd\n"},
        {"short averyveryverylongword x", 0, 0, 10, "short\naveryveryverylongword\nx\n"},
        {"exactly ten", 0, 0, 11, "exactly ten\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vlm::cli::wrap_words(c.text, c.indent, c.first, c.columns), c.wrapped) << c.text;
}

// A true result means only that the argument is this option; a missing value is told through
// error. In the two-word form index moves on to the value, here from 0 to 1, so the caller's next
// step passes it, and a value may look like an option, as -x does.
TEST(Options, TakeGlobalOption) {
    const std::vector<std::string_view> args = {"--log-file", "-x", "--log-file=", "--log-filer", "--log-file"};
    std::size_t index = 0;
    std::string value, error;
    EXPECT_TRUE(vlm::cli::take_global_option("--log-file", args, index, value, error));
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(value, "-x");
    index = 2;
    EXPECT_TRUE(vlm::cli::take_global_option("--log-file", args, index, value, error));
    EXPECT_EQ(value, "");
    index = 3;
    EXPECT_FALSE(vlm::cli::take_global_option("--log-file", args, index, value, error));
    index = 4;
    EXPECT_TRUE(vlm::cli::take_global_option("--log-file", args, index, value, error));
    EXPECT_EQ(error, "option --log-file needs a value");
}

// Each step clears the stronger setting so that the next one shows: the crash folder, then the log
// file's folder, then the temp folder.
TEST(Options, DefaultCrashDir) {
    vlm::cli::GlobalOptions o;
    o.crash_dir = "d";
    EXPECT_EQ(vlm::cli::default_crash_dir(o), "d");
    o.crash_dir.clear();
    o.log_file = "logs/x.log";
    EXPECT_EQ(vlm::cli::default_crash_dir(o), "logs");
    // A bare file name has an empty parent path, which has to become the current folder.
    o.log_file = "x.log";
    EXPECT_EQ(vlm::cli::default_crash_dir(o), std::filesystem::current_path());
    o.log_file.clear();
    // The folder it makes there is the test's own.
    const vlm::test::ProgramsTempHere temp;
    EXPECT_EQ(vlm::cli::default_crash_dir(o), std::filesystem::temp_directory_path() / "Velmora" / "crash");
}

TEST(ParseArgs, Cases) {
    const std::vector<std::string_view> values = {"--out", "--palette"};
    const std::vector<std::string_view> flags = {"--json"};
    auto parse = [&](std::vector<std::string_view> args, std::string& error) {
        return vlm::cli::parse_args(args, values, flags, error);
    };
    // A marker text, to show that a successful parse leaves error alone.
    std::string error = "untouched";
    auto p = parse({}, error);
    ASSERT_TRUE(p);
    EXPECT_TRUE(p->positionals.empty() && p->options.empty() && p->flags.empty());
    EXPECT_EQ(error, "untouched");

    // A value option takes the next word whatever it is, so the last --json is the palette and not
    // a flag. Words with a single dash are positionals, the repeated flag is kept once, and value
    // gives the last of several values while values keeps them in order.
    p = parse({"a.lbm", "--out", "a", "-x", "--out=b", "-", "--json", "--json", "--palette", "--json"}, error);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->positionals, (std::vector<std::string>{"a.lbm", "-x", "-"}));
    EXPECT_EQ(p->values("--out"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(p->value("--out"), "b");
    EXPECT_EQ(p->value("--palette"), "--json");
    EXPECT_TRUE(p->has("--json"));
    EXPECT_EQ(p->flags.size(), 1u);
    // A missing option gives no value at all, which differs from the empty value that --out= gives
    // below.
    EXPECT_FALSE(p->value("--missing"));
    EXPECT_TRUE(p->values("--missing").empty());

    p = parse({"--out="}, error);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->value("--out"), "");

    struct Case {
        std::vector<std::string_view> args;
        std::string error;
    };
    // A flag accepts no value, and a bare -- is refused instead of ending the options.
    const Case cases[] = {
        {{"--json=1"}, "unknown option '--json=1'"},
        {{"x", "--out"}, "option --out needs a value"},
        {{"--"}, "unknown option '--'"},
        {{"--=v"}, "unknown option '--=v'"},
        {{"--Out", "a"}, "unknown option '--Out'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        EXPECT_FALSE(parse(c.args, error));
        EXPECT_EQ(error, c.error);
    }
}

TEST(ParseArgs, IntPair) {
    using P = std::pair<std::int32_t, std::int32_t>;
    EXPECT_EQ(vlm::cli::parse_int_pair("12,34"), P(12, 34));
    EXPECT_EQ(vlm::cli::parse_int_pair("-3,0"), P(-3, 0));
    EXPECT_EQ(vlm::cli::parse_int_pair("-2147483648,2147483647"), P(INT32_MIN, INT32_MAX));
    // Both numbers must be plain decimals that use up their whole part: a plus sign, a space, a
    // third number or a value one past the 32-bit maximum makes the pair fail.
    for (const char* bad : {"12,", "1,2,3", "+1,2", "12", "1, 2", "2147483648,1", ",1", "-,1"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(vlm::cli::parse_int_pair(bad));
    }
}

TEST(FailureText, NamesTheFileAndTheReasonInPlainWords) {
    const std::filesystem::filesystem_error with_path("cannot create directories", "/dev/full/x",
                                                      std::make_error_code(std::errc::not_a_directory));
    // The text is built from the path and the error code; the exception's own words, cannot create
    // directories, do not appear.
    EXPECT_EQ(vlm::cli::failure_text(with_path), "/dev/full/x: Not a directory");
    const std::filesystem::filesystem_error without_path("x", std::make_error_code(std::errc::no_space_on_device));
    EXPECT_EQ(vlm::cli::failure_text(without_path), "No space left on device");
    EXPECT_EQ(vlm::cli::failure_text(std::bad_alloc()), "not enough memory for the work");
    // The literal is split because a hex escape takes in as many hex digits as follow, and the b
    // of byte is one.
    EXPECT_EQ(vlm::cli::failure_text(std::runtime_error("bad\x01"
                                                        "byte")),
              "bad\\x01byte");
}

} // namespace
