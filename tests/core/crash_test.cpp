/*
 * Checks the crash handler from its date arithmetic up to whole reports left behind by processes
 * that really die. The on-demand tests call install_into and then write_report in the test process
 * itself, while the death tests install and crash inside EXPECT_EXIT, so the child dies and the
 * parent reads the files it left in a TempDir. Report file names carry the UTC time to the second,
 * so several tests have to allow for the clock moving on between two steps. The installed folder
 * and app-info provider belong to the whole process, which is why the tests install their own
 * before they write a report.
 */
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include <vlm/core/crash.hpp>
#include <vlm/core/log.hpp>

#include "crash_fixtures.hpp"
#include "test_support.hpp"

namespace {

using vlm::test::files_in;
using vlm::test::full_match;
using vlm::test::install_into;
using vlm::test::partial_match;
using vlm::test::read_file;
using vlm::test::TempDir;
using vlm::test::write_file;

// Also used to predict report names: the tests put "crash-" before the result and occupy or
// compare that file name.
std::string stamp_of(const vlm::crash::UtcTime& time) {
    vlm::crash::FixedText<32> stamp;
    vlm::crash::format_utc_stamp(time, stamp);
    return std::string(stamp.view());
}

TEST(CrashTime, CivilDatesAndTheirTexts) {
    struct Case {
        std::int64_t seconds;
        std::string text, stamp;
    };
    // Times before 1970 must round down to the earlier day: -1 is the last second of 1969, and
    // -86'401 is one second before 1969-12-31 began. 2000 has a 29 February and 2100 has none, so
    // the two century rules are both covered. The year is not padded, hence "1-01-01" and
    // "10101T000000Z" for year 1.
    const Case cases[] = {
        {0, "1970-01-01 00:00:00 UTC", "19700101T000000Z"},
        {-1, "1969-12-31 23:59:59 UTC", "19691231T235959Z"},
        {-86'401, "1969-12-30 23:59:59 UTC", "19691230T235959Z"},
        {951'782'400, "2000-02-29 00:00:00 UTC", "20000229T000000Z"},
        {951'868'799, "2000-02-29 23:59:59 UTC", "20000229T235959Z"},
        {4'107'542'400, "2100-03-01 00:00:00 UTC", "21000301T000000Z"},
        {1'798'070'400 + 9 * 3600 + 5 * 60 + 3, "2026-12-24 09:05:03 UTC", "20261224T090503Z"},
        {-62'135'596'800, "1-01-01 00:00:00 UTC", "10101T000000Z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        const auto time = vlm::crash::utc_from_seconds(c.seconds);
        vlm::crash::FixedText<512> text;
        vlm::crash::format_utc_text(time, text);
        EXPECT_EQ(text.view(), c.text);
        EXPECT_EQ(stamp_of(time), c.stamp);
    }
}

TEST(CrashTime, FixedTextDropsWhatDoesNotFit) {
    vlm::crash::FixedText<8> text;
    // FixedText<8> holds seven characters and the closing null. "abc" and "0xff" fill all seven,
    // so the "07" that follows is dropped and the null stays at index 7.
    text.append("abc").append_hex(0xff).append_two_digits(7);
    EXPECT_EQ(text.view(), "abc0xff");
    EXPECT_EQ(text.c_str()[7], '\0');
    text.clear();
    // Two-digit values are padded ("07", "42"), and a decimal zero gives one digit, not an empty
    // text.
    text.append_two_digits(7).append_two_digits(42).append_decimal(0);
    EXPECT_EQ(text.view(), "07420");
}

// Builds an absolute path of exactly `length` characters from names of at most 200, short enough
// for usual file systems. From a base of 20 to 4031, 19 rounds of 201 characters reach 3839, and a
// slash with 191 letters fills the last 192. `length` must be greater than the base's absolute
// length, as the subtraction is unsigned and would wrap.
std::string path_of_length(const std::filesystem::path& base, std::size_t length) {
    std::string path = std::filesystem::absolute(base).string();
    while (length - path.size() > 201)
        path += "/" + std::string(200, 'a');
    path += "/" + std::string(length - path.size() - 1, 'b');
    return path;
}

TEST(CrashInstall, RefusesUnusableFolders) {
    TempDir dir;
    write_file(dir / "file", "x");
    struct Case {
        std::filesystem::path folder;
        std::string reason;
    };
    // 4032 is one character above the longest accepted folder, which is installed further down.
    // The last case has a regular file where a parent folder is needed, so the system's own error
    // text becomes the reason.
    const Case cases[] = {
        {"", "empty or too long"},
        {path_of_length(dir.path(), 4032), "empty or too long"},
        {dir / "file" / "reports", "Not a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder.string());
        vlm::crash::Options options;
        options.dir = c.folder;
        std::string error;
        EXPECT_FALSE(vlm::crash::install(options, &error));
        EXPECT_EQ(error, "cannot use crash report folder '" + c.folder.string() + "': " + c.reason);
    }
    // The longest accepted folder still takes the longest report name.
    const std::filesystem::path longest = path_of_length(dir.path(), 4031);
    install_into(longest);
    EXPECT_EQ(vlm::crash::report_dir(), longest);
    const auto stamp = "crash-" + stamp_of(vlm::crash::utc_now());
    // Occupies the numbers 1 to 98, and the plain name after the loop, which leaves "-99" as the
    // one free name of this second. That is also the longest name a report can get.
    for (int n = 1; n < 99; ++n)
        write_file(longest / (stamp + "-" + std::to_string(n) + ".txt"), "");
    write_file(longest / (stamp + ".txt"), "");
    const auto report = vlm::crash::write_report("long folder");
    // The clock may have moved to the next second since the stamp was taken. The report then gets
    // the plain name of the new second, so the number is compared only when the stamp still
    // matches.
    if (report.filename().string().starts_with(stamp)) {
        EXPECT_EQ(report.filename(), stamp + "-99.txt");
    }
    EXPECT_TRUE(std::filesystem::exists(report));
}

TEST(CrashReport, OnDemandReportHasEverySection) {
    TempDir dir;
    vlm::log::init({});
    install_into(dir / "reports", [] { return vlm::crash::AppInfo{{"app", "crash_test"}, {"mode", "on demand"}}; });
    VLM_LOG("core", info, "a line before the report {}", 42);
    VLM_LOG_SCOPE("Reporting", "case={}", "on demand");
    const auto path = vlm::crash::write_report("asked for");
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.parent_path(), std::filesystem::absolute(dir / "reports"));
    EXPECT_TRUE(full_match(path.filename().string(), R"(crash-[0-9]{8}T[0-9]{6}Z(-[0-9]+)?\.txt)"));
    const std::string report = read_file(path);
    const std::string expected_start = "Velmora crash report\n===================\nversion:  Velmora 1.0.0\ntime:     ";
    EXPECT_TRUE(report.starts_with(expected_start)) << report;
    // Just the fixed text is listed. What differs from run to run, such as the time, the addresses
    // and the symbol names, falls between two pieces.
    const std::vector<std::string> pieces = {
        "\nprocess:  " + std::to_string(::getpid()) + "\n",
        "thread:   t" + std::to_string(vlm::log::current_thread_id()) + "\n",
        "reason:   asked for\n\n== Active scopes (VLM_LOG_SCOPE, outermost first) ==\n",
        " (crashing thread):\n  #0 Reporting [case=on demand]  in ",
        "\n== Stack trace (raw addresses, innermost first; the top frames are the crash handler) ==\n#0 0x",
        "\n== Last log lines (oldest first) ==\n",
        "a line before the report 42\n",
        "\n== Stack trace (symbolized) ==\n",
        "crash_test.cpp:",
        "\n== App info ==\napp: crash_test\nmode: on demand\n\n== Minidump ==\n(cannot create " + path.stem().string() +
            ".dmp, not available on this platform)\n\n== End of report ==\n",
    };
    // The search for a piece starts where the one before it ended, so the order of the sections is
    // checked along with their presence.
    std::size_t at = 0;
    for (const auto& piece : pieces) {
        const auto found = report.find(piece, at);
        ASSERT_NE(found, std::string::npos) << piece << "\nin:\n" << report;
        at = found + piece.size();
    }
    // The last piece must end exactly at the end of the file: nothing may follow the closing line.
    EXPECT_EQ(at, report.size());
}

TEST(CrashReport, ProviderFailureAndDisabledDumpAreNotedAndTheReportGoesOn) {
    TempDir dir;
    // The provider throws while the report is being written. Its message must land in the app info
    // section, and the sections after it must still appear. The final `false` turns the minidump
    // off, which gives "(disabled)".
    install_into(
        dir / "reports", []() -> vlm::crash::AppInfo { throw std::runtime_error("boom"); }, false);
    const std::string report = read_file(vlm::crash::write_report("provider test"));
    EXPECT_TRUE(report.ends_with(
        "\n== App info ==\n(app info provider failed: boom)\n\n== Minidump ==\n(disabled)\n\n== End of report ==\n"))
        << report;
    EXPECT_TRUE(files_in(dir / "reports").size() == 1);
}

TEST(CrashReport, ReportsOfOneSecondGetNumberedNamesUpToAHundred) {
    TempDir dir;
    const auto reports = dir / "reports";
    install_into(reports);
    // Two reports in the same second: retried until the clock does not tick between them.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const auto first = vlm::crash::write_report("first");
        const auto second = vlm::crash::write_report("second");
        ASSERT_FALSE(first.empty());
        ASSERT_FALSE(second.empty());
        // An unnumbered stem has 22 characters, so any other size means that the first report
        // already got a number. That happens after a failed attempt: if its second report fell
        // into the new second, that report took the plain name there and the next "first" becomes
        // "-1".
        if (first.stem().string().size() != std::string("crash-20261221T000000Z").size()) continue;
        if (second.stem() != first.stem().string() + "-1") continue;
        SUCCEED();
        break;
    }
    // With all hundred names of this second and the next taken, no report is written.
    std::filesystem::remove_all(reports);
    // The handler stays installed and keeps its path, so an empty folder at the same place is
    // enough to start counting again.
    std::filesystem::create_directories(reports);
    const auto now = std::chrono::system_clock::now();
    // Filling two seconds covers a clock tick between this point and write_report.
    for (const auto when : {now, now + std::chrono::seconds(1)}) {
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(when.time_since_epoch()).count();
        const auto stamp = "crash-" + stamp_of(vlm::crash::utc_from_seconds(seconds));
        write_file(reports / (stamp + ".txt"), "");
        for (int n = 1; n < 100; ++n)
            write_file(reports / (stamp + "-" + std::to_string(n) + ".txt"), "");
    }
    testing::internal::CaptureStderr();
    EXPECT_TRUE(vlm::crash::write_report("no room").empty());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "velmora: cannot create a crash report in " + std::filesystem::absolute(reports).string() +
                       ". Reason: no room\n");
    // Two seconds with 100 names each, the plain one and 1 to 99, make 200 files. The refused
    // report added none.
    EXPECT_EQ(files_in(reports).size(), 200u);
}

TEST(CrashReport, AFolderOfAnyBytesIsNamedEscapedWhenNoReportCanBeMade) {
    TempDir dir;
    // Holds a newline, an escape character and the two-byte UTF-8 form of a control character,
    // which could split or alter a line on a terminal.
    const auto reports = dir / "r\nFATAL [app] forged\x1b[2J\xc2\x85";
    install_into(reports);
    // The folder goes away after the handler was installed: no name in it can be made.
    std::filesystem::remove_all(reports);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(vlm::crash::write_report("gone").empty());
    // Line feed, escape and both bytes of the last character appear as \x.. text, so the message
    // stays on a single line. The rest of the path is unchanged.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "velmora: cannot create a crash report in " + std::filesystem::absolute(dir.path()).string() +
                  "/r\\x0aFATAL [app] forged\\x1b[2J\\xc2\\x85. Reason: gone\n");
}

TEST(CrashReport, OnDemandReportDoesNotWaitForOneInProgress) {
    TempDir dir;
    vlm::log::init({});
    std::atomic<bool> in_provider{false};
    std::atomic<bool> release{false};
    // Holds the first report open: the provider runs in the middle of it and returns only once
    // `release` is set.
    install_into(dir / "reports", [&] {
        in_provider = true;
        in_provider.notify_all();
        release.wait(false);
        return vlm::crash::AppInfo{};
    });
    std::thread first([] { vlm::crash::write_report("first"); });
    in_provider.wait(false);
    // Must return at once with an empty path. If it waited for the first report, the test would
    // hang, because `release` is set only after this call.
    EXPECT_TRUE(vlm::crash::write_report("second").empty());
    release = true;
    release.notify_all();
    first.join();
    EXPECT_EQ(files_in(dir / "reports").size(), 1u);
    // The refusal leaves no file, so the line in the log's ring is the trace of the second reason.
    const auto lines = vlm::log::recent_lines();
    const bool logged = std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.ends_with("crash report not written (another report is in progress), reason: second");
    });
    EXPECT_TRUE(logged);
}

TEST(CrashReport, BeforeInstallNothingIsWritten) {
    // The folder is set for the whole process, so this state can be seen only while no other test
    // here has installed the handler.
    if (!vlm::crash::report_dir().empty()) GTEST_SKIP() << "another test in this process installed the handler";
    testing::internal::CaptureStderr();
    EXPECT_TRUE(vlm::crash::write_report("too early").empty());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "velmora: crash before vlm::crash::install(); no report written. Reason: too early\n");
}

// ---- real crashes, each in a child process ----

// An unmapped address that is not null, so that the undefined-behaviour sanitizer lets the read through.
[[gnu::noinline]] void read_bad_address() {
    // The volatile qualifiers keep the compiler from dropping a read whose result is unused. The
    // address returns in the expected reason as "reading 0x10".
    volatile std::uintptr_t address = 0x10;
    [[maybe_unused]] const int value = *reinterpret_cast<volatile int*>(address);
}

// Being volatile, it hides from the compiler that the recursion has no practical end. At 1 KiB or
// more a call, reaching the limit would take about 4 TiB of stack.
volatile unsigned overflow_limit = ~0u;

// The volatile array makes a call use at least 1 KiB, and reading frame[0] after the inner call
// keeps the recursion from becoming a loop. An 8 MiB stack is used up in fewer than 8192 calls.
[[gnu::noinline]] unsigned overflow(unsigned depth) {
    if (depth == overflow_limit) return 0;
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    return overflow(depth + 1) + frame[0];
}

struct NotAnException {};

// Runs `body` on a new thread with one open scope, so that the report has a known scope to show
// for the crashing thread. An exception that leaves `body` also leaves the thread's function,
// which makes the runtime call std::terminate.
void on_scoped_thread(void (*body)()) {
    std::thread([body] {
        VLM_LOG_SCOPE("Worker", "job={}", "crash");
        body();
    }).join();
}

TEST(CrashDeath, EachKindOfCrashWritesOneReportAndEndsByItsSignal) {
    struct Case {
        const char* name;
        void (*crash)();
        int signal;
        std::string reason; // a regular expression
    };
    // The reason is matched twice, in the child's stderr and in the report file. For the stack
    // overflow the code after SEGV_ is left open, since it depends on what lies below the stack.
    const Case cases[] = {
        {"bad read on a worker", [] { on_scoped_thread(read_bad_address); }, SIGSEGV,
         R"(SIGSEGV \(SEGV_MAPERR, code 1\) at 0x[0-9a-f]+, reading 0x10)"},
        {"exception leaving a thread", [] { on_scoped_thread([] { throw std::runtime_error("the worker gave up"); }); },
         SIGABRT, R"(unhandled C\+\+ exception std::runtime_error: the worker gave up)"},
        {"exception of another type", [] { on_scoped_thread([] { throw NotAnException{}; }); }, SIGABRT,
         R"(unhandled C\+\+ exception of a type not derived from std::exception)"},
        {"terminate without exception", [] { on_scoped_thread([] { std::terminate(); }); }, SIGABRT,
         R"(std::terminate called without an active exception)"},
        {"abort", [] { on_scoped_thread([] { std::abort(); }); }, SIGABRT, R"(SIGABRT \(abort\(\) called\))"},
        {"stack overflow", [] { on_scoped_thread([] { overflow(0); }); }, SIGSEGV, R"(SIGSEGV \(SEGV_[A-Z]+, .*)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto reports = dir / "reports";
        // The block runs in a child process, so the folder on disk is what reaches the parent.
        // KilledBySignal also demands that the child still dies by the original signal after the
        // report is written.
        EXPECT_EXIT(
            {
                install_into(reports);
                c.crash();
            },
            testing::KilledBySignal(c.signal), "velmora: crashed \\(" + c.reason + "\\); report written to ");
        const auto files = files_in(reports);
        // Exactly one file: an ending that passes through std::terminate and then SIGABRT must not
        // be reported twice.
        ASSERT_EQ(files.size(), 1u);
        const std::string report = read_file(files[0]);
        EXPECT_TRUE(partial_match(report, "\nreason:   " + c.reason + "\n")) << report;
        EXPECT_NE(report.find(" (crashing thread):\n  #0 Worker [job=crash]  in "), std::string::npos) << report;
        EXPECT_TRUE(report.ends_with("\n== End of report ==\n")) << report;
    }
}

TEST(CrashDeath, AFolderAndAnExceptionTextOfAnyBytesStayOnTheirLines) {
    TempDir dir;
    const auto reports = dir / "r\nFATAL [app] forged\x1b[2J";
    // A file-system error's text carries its paths as they are.
    EXPECT_EXIT(
        {
            install_into(reports);
            on_scoped_thread([] {
                // The text of this exception includes the path in square brackets, which brings a
                // newline and a bell character into the reason.
                throw std::filesystem::filesystem_error("cannot open", "x\nFATAL [app] forged\x07",
                                                        std::make_error_code(std::errc::permission_denied));
            });
        },
        testing::KilledBySignal(SIGABRT),
        R"(velmora: crashed \(unhandled C\+\+ exception std::filesystem::[_a-z0-9:]*filesystem_error: [^)]*)"
        R"(\[x\\x0aFATAL \[app\] forged\\x07\]\); report written to /[^)]*/r\\x0aFATAL \[app\] )"
        R"(forged\\x1b\[2J/crash-[0-9T]+Z\.txt)");
    const auto files = files_in(reports);
    ASSERT_EQ(files.size(), 1u);
    const std::string report = read_file(files[0]);
    const auto reason = report.find("\nreason:   ");
    ASSERT_NE(reason, std::string::npos) << report;
    // `reason` points at the newline before the label, so the line runs from reason + 1 to the
    // next newline. An unescaped newline in the path would cut it short and the check below would
    // fail.
    const std::string line = report.substr(reason + 1, report.find('\n', reason + 1) - reason - 1);
    EXPECT_TRUE(line.ends_with(R"( [x\x0aFATAL [app] forged\x07])")) << line;
}

TEST(CrashDeath, CrashWhileAReportIsWrittenWaitsAndThenWritesItsOwn) {
    TempDir dir;
    const auto reports = dir / "reports";
    EXPECT_EXIT(
        {
            std::atomic<bool> in_provider{false};
            install_into(reports, [&] {
                in_provider = true;
                in_provider.notify_all();
                // Keeps the on-demand report in progress long enough for the main thread to crash
                // during it. Unlike a second on-demand report, the crash has to wait for its turn
                // and not give up.
                std::this_thread::sleep_for(std::chrono::milliseconds(1500));
                return vlm::crash::AppInfo{};
            });
            std::thread on_demand([] { vlm::crash::write_report("on demand"); });
            in_provider.wait(false);
            read_bad_address();
        },
        testing::KilledBySignal(SIGSEGV), "velmora: crashed \\(SIGSEGV");
    const auto files = files_in(reports);
    ASSERT_EQ(files.size(), 2u);
    // The reasons are joined and searched, so the order of the files does not matter. In name
    // order a "-1" report comes before the unnumbered one of the same second, as '-' sorts before
    // '.'.
    std::string reasons;
    for (const auto& file : files) {
        const std::string report = read_file(file);
        reasons += report.substr(report.find("\nreason:   "),
                                 report.find('\n', report.find("\nreason:   ") + 1) - report.find("\nreason:   "));
        EXPECT_TRUE(report.ends_with("\n== End of report ==\n"));
    }
    EXPECT_NE(reasons.find("reason:   on demand"), std::string::npos) << reasons;
    EXPECT_NE(reasons.find("reason:   SIGSEGV"), std::string::npos) << reasons;
}

} // namespace
