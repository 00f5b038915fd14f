/*
 * Tests quoting, splitting and starting of programs in vlm::platform. The quoting tests compare
 * text directly or send a Windows command line back through a splitter written here, so they need
 * no Windows. The restart tests run a separate helper program, which calls restart in its own
 * process; the new process then reports through a file in a temporary directory. As nobody waits
 * for that process, those tests poll for the file with a time limit.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <vlm/platform/restart.hpp>

#include "test_support.hpp"

namespace {

using vlm::platform::quote_argument;

TEST(Restart, QuotesArguments) {
    struct Case {
        std::string arg, quoted;
    };
    // Quotes appear just where they are needed: an empty argument, a blank, a tab or a quote. A
    // backslash is doubled only before a quote, including the closing one that quoting adds. In
    // the last case the backslash before the inner quote becomes two, and a third escapes the
    // quote itself.
    const Case cases[] = {
        {"", "\"\""},
        {"abc", "abc"},
        {"a\\b", "a\\b"},
        {"a\"b", "\"a\\\"b\""},
        {"two words\\", "\"two words\\\\\""},
        {"tab\there", "\"tab\there\""},
        {"x\\\"y", "\"x\\\\\\\"y\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arg);
        EXPECT_EQ(quote_argument(c.arg), c.quoted);
    }
}

/// The Windows rules for splitting a command line into arguments, after the program.
std::vector<std::string> split_windows_arguments(std::string_view line) {
    std::vector<std::string> args;
    // The program name ends at the first quote followed by a blank, so it has to be quoted itself.
    // Without such a pair there are no arguments, and the loop is never entered.
    std::size_t i = line.find("\" ") == std::string_view::npos ? line.size() : line.find("\" ") + 1;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        if (i >= line.size()) break;
        std::string arg;
        bool quoted = false;
        while (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
            std::size_t backslashes = 0;
            while (i < line.size() && line[i] == '\\')
                ++backslashes, ++i;
            if (i < line.size() && line[i] == '"') {
                // Before a quote, two backslashes stand for one. An odd one left over makes the
                // quote a literal character; otherwise the quote opens or closes a quoted part.
                // Three backslashes and a quote thus give one backslash and a quote.
                arg.append(backslashes / 2, '\\');
                if (backslashes % 2) {
                    arg += '"';
                } else {
                    quoted = !quoted;
                }
                ++i;
            } else {
                arg.append(backslashes, '\\');
                // The run of backslashes may have ended the line or the argument, so the next
                // character is tested again before it is taken. Otherwise the blank after an
                // unquoted trailing backslash would join the argument.
                if (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) arg += line[i++];
            }
        }
        // An argument of two quotes and nothing else arrives here empty and is still kept.
        args.push_back(arg);
    }
    return args;
}

TEST(Restart, WindowsCommandLineSplitsBackIntoTheArguments) {
    const std::vector<std::string> args = {"", "plain", "two words", "quote\"d", "trail\\", "both \\\"", "\\\\"};
    const std::string line = vlm::platform::windows_command_line("C:\\Program Files\\velmora.exe", args);
    EXPECT_TRUE(line.starts_with("\"C:\\Program Files\\velmora.exe\" \"\" plain \"two words\"")) << line;
    EXPECT_EQ(split_windows_arguments(line), args);
}

TEST(Restart, SystemErrorTexts) {
    EXPECT_EQ(vlm::platform::system_error_text(2), "No such file or directory (error 2)");
    EXPECT_EQ(vlm::platform::system_error_text(987654), "unknown error (error 987654)");
}

TEST(Restart, OwnArgumentsDropTheProgramName) {
    const char* none[] = {"velmora"};
    EXPECT_TRUE(vlm::platform::own_arguments(1, none).empty());
    // The empty last argument must survive; only the first entry is dropped.
    const char* some[] = {"velmora", "--classic", ""};
    EXPECT_EQ(vlm::platform::own_arguments(3, some), (std::vector<std::string>{"--classic", ""}));
    EXPECT_EQ(vlm::platform::program_path().filename(), "platform_test");
}

TEST(Restart, StartsTheProgramWithExactlyTheArgumentsAndWithoutWaiting) {
    vlm::test::TempDir dir;
    const auto out = dir / "args.txt";
    const std::vector<std::string> args = {"", " ", "a\"b", "ends\\", "two words"};
    std::vector<std::string> command = {VLM_RESTART_HELPER, "restart", out.string()};
    command.insert(command.end(), args.begin(), args.end());
    const auto result = vlm::test::run_tool(command);
    ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
    // The number is read from position 14, right after this prefix, so the prefix has to be
    // certain first.
    ASSERT_TRUE(result.out.starts_with("started after ")) << result.out;
    // The new process sleeps a second before it writes; restart returned long before.
    EXPECT_LT(std::stoi(result.out.substr(14)), 500) << result.out;

    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!std::filesystem::exists(out) && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::string written = vlm::test::read_file(out);
    // The expected report is the argument count, then each argument with a NUL behind it, then a
    // newline. The NUL keeps an empty argument and one with blanks apart from their neighbours.
    std::string expected = std::to_string(args.size()) + "\n";
    for (const auto& arg : args)
        expected += arg + '\0';
    expected += '\n';
    ASSERT_TRUE(written.starts_with(expected)) << written;
    // Only standard input, output and error came along, besides what the new process opened itself.
    EXPECT_EQ(written.find(".held"), std::string::npos) << written;
    for (const auto& line : vlm::test::lines_of(written.substr(expected.size()))) {
        // The descriptor number follows a prefix of three characters; std::stoi throws on a line
        // of another form.
        const auto fd = std::stoi(line.substr(3));
        EXPECT_TRUE(fd <= 2 || line.find("/proc/") != std::string::npos || line.ends_with(".part")) << line;
    }
}

TEST(Restart, ReportsAProgramFileThatIsGone) {
    vlm::test::TempDir dir;
    const auto copy = dir / "helper";
    // The helper runs from a copy, so nothing done to its program file can touch the built helper
    // that the other tests start.
    std::filesystem::copy_file(VLM_RESTART_HELPER, copy);
    const auto result = vlm::test::run_tool({copy.string(), "restart-deleted"});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.out, "cannot start " + copy.string() + ": No such file or directory (error 2)\n");
}

TEST(Restart, StartsTheProgramThatReplacedTheRunningOne) {
    vlm::test::TempDir dir;
    const auto copy = dir / "helper";
    const auto out = dir / "args.txt";
    std::filesystem::copy_file(VLM_RESTART_HELPER, copy);
    const auto result = vlm::test::run_tool({copy.string(), "restart-replaced", out.string()});
    ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
    EXPECT_EQ(result.out, "started\n");
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!std::filesystem::exists(out) && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The report opens with the argument count: the new program got none.
    EXPECT_TRUE(vlm::test::read_file(out).starts_with("0\n")) << out;
}

} // namespace
