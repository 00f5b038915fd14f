/*
 * Checks the logger through its public calls: level specs, the line format, the in-memory ring of
 * recent lines, log files and the text helpers. Most logging tests call init with a Config of
 * their own, log with VLM_LOG and then read the ring or the file. The logger's state is shared by
 * the whole process, and a new init replaces the set-up of the test before it. A line can be too
 * detailed for the file and still be kept in the ring, a difference that many of the checks rest
 * on.
 */
#include <cstdlib>
#include <filesystem>
#include <future>
#include <iterator>
#include <regex>
#include <stdexcept>
#include <string>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <vlm/core/log.hpp>
#include <vlm/core/log_failure.hpp>

#include "test_support.hpp"

namespace {

using vlm::log::Level;

// A set-up that ignores VELMORA_LOG of the machine running the tests.
vlm::log::Config quiet_config() {
    vlm::log::Config config;
    config.use_environment = false;
    return config;
}

struct StringWriter {
    std::string text;
    vlm::log::RawWriter writer() {
        // Passes this object's address as context, so the object must outlive the use of the
        // writer.
        return {this, [](void* self, std::string_view piece) { static_cast<StringWriter*>(self)->text += piece; }};
    }
};

TEST(LevelSpec, Parses) {
    std::string error;
    // Blanks around names and levels are ignored, as is the case of a level. A bare level and "*="
    // both set the default, and later ones win: "info" gives way to "*=warn", and "WARNING" is
    // another spelling of warn.
    auto spec = vlm::log::parse_level_spec(" info , app=debug,mods.lua = TRACE,*=warn, WARNING", &error);
    ASSERT_TRUE(spec);
    EXPECT_EQ(spec->default_level, Level::warn);
    ASSERT_EQ(spec->modules.size(), 2u);
    EXPECT_EQ(spec->modules[0], (vlm::log::ModuleLevel{"app", Level::debug}));
    EXPECT_EQ(spec->modules[1], (vlm::log::ModuleLevel{"mods.lua", Level::trace}));

    // Empty items are skipped. The result is a valid spec that sets nothing, which differs from a
    // failed parse.
    spec = vlm::log::parse_level_spec(" , ,\t,", &error);
    ASSERT_TRUE(spec);
    EXPECT_FALSE(spec->default_level);
    EXPECT_TRUE(spec->modules.empty());
    EXPECT_EQ(vlm::log::parse_level("critical"), Level::fatal);
    EXPECT_EQ(vlm::log::parse_level("\tOff "), Level::off);
    EXPECT_FALSE(vlm::log::parse_level("verbose"));
}

TEST(LevelSpec, Errors) {
    struct Case {
        std::string_view spec, error;
    };
    const Case cases[] = {
        {"info,app=verbose", "unknown log level 'verbose' in level spec 'info,app=verbose' (expected trace, debug, "
                             "info, warn, error, fatal or off)"},
        {"loud", "unknown log level 'loud' in level spec 'loud' (expected trace, debug, info, warn, error, fatal or "
                 "off)"},
        {"=debug", "invalid module name '' in level spec '=debug' (letters, digits, '_', '-', '.')"},
        {"my app=debug", "invalid module name 'my app' in level spec 'my app=debug' (letters, digits, '_', '-', '.')"},
        // The level is tested before the name.
        {"a b=nope", "unknown log level 'nope' in level spec 'a b=nope' (expected trace, debug, info, warn, error, "
                     "fatal or off)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spec);
        std::string error;
        EXPECT_FALSE(vlm::log::parse_level_spec(c.spec, &error));
        EXPECT_EQ(error, c.error);
    }
}

TEST(LevelSpec, LayersAndFailedSpecChangesNothing) {
    ASSERT_TRUE(vlm::log::init(quiet_config()));
    EXPECT_TRUE(vlm::log::apply_level_spec("app=debug", nullptr));
    // A bare level changes the default and leaves the earlier entry for "app" alone. "App" falls
    // back to the default because module names are case-sensitive.
    EXPECT_TRUE(vlm::log::apply_level_spec("warn", nullptr));
    EXPECT_EQ(vlm::log::level_of("app"), Level::debug);
    EXPECT_EQ(vlm::log::level_of("App"), Level::warn);
    EXPECT_EQ(vlm::log::level_of("mods.lua"), Level::warn);

    // The bad second item rejects the whole spec, so the valid "error" before it must not reach
    // the default either.
    EXPECT_FALSE(vlm::log::apply_level_spec("error,app=verbose", nullptr));
    EXPECT_EQ(vlm::log::level_of("core"), Level::warn);
    EXPECT_EQ(vlm::log::level_of("app"), Level::debug);

    // Categories made earlier follow later specs.
    auto& cat = vlm::log::category("sim");
    EXPECT_TRUE(vlm::log::apply_level_spec("sim=off", nullptr));
    // `level` decides about normal output, while `threshold` also counts the ring, which takes
    // debug lines by default. A category that is off therefore still has the threshold debug.
    EXPECT_EQ(cat.level.load(), Level::off);
    EXPECT_EQ(cat.threshold.load(), Level::debug);
    // Asking again for a name gives the same object, so a reference taken once keeps following
    // level changes.
    EXPECT_EQ(&cat, &vlm::log::category("sim"));
}

TEST(LevelSpec, ThreeLayersInInit) {
    ::setenv("VELMORA_LOG", "warn,sim=trace,app=error", 1);
    vlm::log::Config config;
    // Three layers, each overriding the one before: default_levels, then VELMORA_LOG, then
    // `levels`. "app" goes from debug to error to info, "core" gets the variable's default of
    // warn, and "editor" keeps its trace because no later layer names it.
    config.default_levels = "debug,app=debug,editor=trace";
    config.levels = "app=info";
    EXPECT_TRUE(vlm::log::init(config));
    EXPECT_EQ(vlm::log::level_of("core"), Level::warn);
    EXPECT_EQ(vlm::log::level_of("editor"), Level::trace);
    EXPECT_EQ(vlm::log::level_of("sim"), Level::trace);
    EXPECT_EQ(vlm::log::level_of("app"), Level::info);

    ::setenv("VELMORA_LOG", "shouty", 1);
    std::string error;
    config.levels = "app=error";
    // A bad variable makes init return false, but the other layers are applied all the same.
    EXPECT_FALSE(vlm::log::init(config, &error));
    ::unsetenv("VELMORA_LOG");
    EXPECT_EQ(error, "VELMORA_LOG: unknown log level 'shouty' in level spec 'shouty' (expected trace, debug, info, "
                     "warn, error, fatal or off)");
    EXPECT_EQ(vlm::log::level_of("app"), Level::error); // the command line still applies
}

TEST(LogLine, FormatGoesToFileAndRing) {
    vlm::test::TempDir dir;
    auto config = quiet_config();
    // The "logs" folder does not exist yet, so init has to create it.
    config.file = dir / "logs" / "velmora.log";
    ASSERT_TRUE(vlm::log::init(config));
    VLM_LOG("core", info, "opened {} with {} entries", "TILE.DAT", 3);
    // With the default levels a debug line goes to the ring and not to the file, and a trace line
    // goes to neither.
    VLM_LOG("core", debug, "only in the ring");
    VLM_LOG("core", trace, "not formatted at all");
    VLM_LOG("core", info, "two lines\nin one entry");
    // The file is read while logging is still running, so buffered lines have to be written out
    // first.
    vlm::log::flush();

    const std::string file = vlm::test::read_file(config.file);
    // Level names are padded to five characters, which is why INFO and WARN carry a blank in the
    // pattern.
    const std::regex line(
        R"(^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}Z (TRACE|DEBUG|INFO |WARN |ERROR|FATAL) \[[^\]]+\] t[0-9]+ )");
    EXPECT_TRUE(std::regex_search(file, line)) << file;
    EXPECT_NE(file.find("INFO  [core] t"), std::string::npos) << file;
    EXPECT_NE(file.find("::LogLine_FormatGoesToFileAndRing_Test::TestBody (tests/core/log_test.cpp:"),
              std::string::npos)
        << file;
    EXPECT_NE(file.find("): opened TILE.DAT with 3 entries\n"), std::string::npos);
    EXPECT_NE(file.find("two lines\nin one entry\n"), std::string::npos);
    EXPECT_EQ(file.find("only in the ring"), std::string::npos);

    const auto ring = vlm::log::recent_lines();
    std::string all;
    for (const auto& l : ring)
        all += l + "\n";
    EXPECT_NE(all.find("only in the ring"), std::string::npos);
    EXPECT_EQ(all.find("not formatted"), std::string::npos);
}

TEST(LogLine, TimeIsUtc) {
    ::setenv("TZ", "Pacific/Kiritimati", 1); // UTC+14: a local time would show another hour
    ::tzset();
    ASSERT_TRUE(vlm::log::init(quiet_config()));
    const auto before = std::time(nullptr);
    VLM_LOG("core", info, "now");
    const std::string line = vlm::log::recent_lines().back();
    std::tm utc{};
    gmtime_r(&before, &utc);
    char expected[32];
    // The comparison stops at the hour. A shift of 14 hours always changes the hour, so this
    // prefix is enough to tell local time from UTC.
    std::strftime(expected, sizeof expected, "%Y-%m-%d %H:", &utc);
    EXPECT_TRUE(line.starts_with(expected)) << line << " vs " << expected;
    ::unsetenv("TZ");
    ::tzset();
}

TEST(LogLine, BadFormatKeepsPrefixAndReports) {
    ASSERT_TRUE(vlm::log::init(quiet_config()));
    // The second placeholder has no argument. The text formatted up to that point, "a 1 b ", is
    // kept, and the error with the format string follows it.
    VLM_LOG("core", info, "a {} b {}", 1);
    const std::string line = vlm::log::recent_lines().back();
    EXPECT_NE(line.find("): a 1 b <log format error: argument not found; format 'a {} b {}'>"), std::string::npos)
        << line;
}

TEST(Ring, KeepsNewestLinesAndCutsAt512) {
    auto config = quiet_config();
    config.ring_lines = 256;
    ASSERT_TRUE(vlm::log::init(config));
    for (int i = 1; i <= 300; ++i)
        VLM_LOG("core", info, "line {}", i);
    auto lines = vlm::log::recent_lines();
    ASSERT_EQ(lines.size(), 256u);
    EXPECT_TRUE(lines.front().ends_with("line 45"));
    EXPECT_TRUE(lines.back().ends_with("line 300"));

    // The limit of 512 counts the whole line with its prefix, so fewer than 512 of the x's are
    // kept.
    VLM_LOG("core", info, "{}", std::string(600, 'x'));
    EXPECT_EQ(vlm::log::recent_lines().back().size(), 512u);

    StringWriter out;
    EXPECT_EQ(vlm::log::write_recent_lines(out.writer()), 256u);
    EXPECT_TRUE(out.text.ends_with(std::string(10, 'x') + "\n"));

    // Zero is raised to one: the ring still holds the newest line.
    config.ring_lines = 0;
    ASSERT_TRUE(vlm::log::init(config));
    VLM_LOG("core", info, "first");
    VLM_LOG("core", info, "second");
    lines = vlm::log::recent_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].ends_with("second"));
}

TEST(Ring, TakesLinesOfSilencedCategoriesAndRingLevelOff) {
    auto config = quiet_config();
    // Switching a category off silences its normal output but not the ring, which has a level of
    // its own.
    config.levels = "ui=off";
    ASSERT_TRUE(vlm::log::init(config));
    VLM_LOG("ui", debug, "silenced but kept");
    EXPECT_TRUE(vlm::log::recent_lines().back().ends_with("silenced but kept"));

    config.levels.clear();
    config.ring_level = Level::off;
    ASSERT_TRUE(vlm::log::init(config));
    // With the ring off, the category's own level alone sets the threshold, so it rises from debug
    // to info.
    EXPECT_EQ(vlm::log::category("core").threshold.load(), Level::info);
    VLM_LOG("core", debug, "below the level");
    // Empty also because the new init started a fresh ring: the line kept above is gone.
    EXPECT_TRUE(vlm::log::recent_lines().empty());
}

TEST(Init, UnusableLogFileIsReportedAndLoggingGoesOn) {
    vlm::test::TempDir dir;
    // A regular file stands where the log's folder would have to be, so the path cannot be opened.
    vlm::test::write_file(dir / "blocker", "file, not a folder");
    auto config = quiet_config();
    config.file = dir / "blocker" / "velmora.log";
    std::string error;
    EXPECT_FALSE(vlm::log::init(config, &error));
    EXPECT_TRUE(error.starts_with("cannot open log file '" + config.file.string() + "': ")) << error;
    EXPECT_TRUE(vlm::log::log_files().empty());
    // Logging goes on without the file, and the failure itself is the newest line in the ring.
    EXPECT_NE(vlm::log::recent_lines().back().find("logging init: cannot open log file"), std::string::npos);
}

TEST(Init, LogFilesListsRotatedOnesAndNothingAfterShutdown) {
    vlm::test::TempDir dir;
    auto config = quiet_config();
    config.file = dir / "velmora.log";
    config.max_file_size = 4096;
    config.max_files = 3;
    ASSERT_TRUE(vlm::log::init(config));
    // With prefix and function name a line has well over 100 bytes, so 200 of them exceed 4 × 4096
    // = 16384 bytes. That fills the current file and all three rotated ones.
    for (int i = 0; i < 200; ++i)
        VLM_LOG("core", warn, "filling the file with line {}", i);
    const auto files = vlm::log::log_files();
    ASSERT_EQ(files.size(), 4u);
    EXPECT_EQ(files[0], config.file);
    EXPECT_EQ(files[1], dir / "velmora.1.log");
    EXPECT_EQ(files[3], dir / "velmora.3.log");
    vlm::log::shutdown();
    EXPECT_TRUE(vlm::log::log_files().empty());
}

// A log file that is a pipe (or a device) is written into, however much is written, and never
// renamed away by a rotation: it is still the pipe afterwards, its reader got every line, and no
// rotated file appears beside it.
TEST(Init, APipeAsLogFileIsWrittenIntoAndNeverRotated) {
    vlm::test::TempDir dir;
    const auto pipe = dir / "pipe.log";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // Opening a pipe for writing needs a reader at the other end, so the reader starts on its own
    // thread before init. It reads until the writing side is closed.
    auto reader = std::async(std::launch::async, [&] { return vlm::test::read_file(pipe); });
    auto config = quiet_config();
    config.file = pipe;
    config.max_file_size = 4096;
    config.max_files = 3;
    ASSERT_TRUE(vlm::log::init(config));
    for (int i = 0; i < 200; ++i)
        VLM_LOG("core", warn, "filling the pipe with line {}", i);
    // Closes the pipe, which gives the reader its end of file. Without this, reader.get() below
    // would wait forever.
    vlm::log::shutdown();
    const std::string got = reader.get();
    EXPECT_NE(got.find("filling the pipe with line 0\n"), std::string::npos);
    EXPECT_NE(got.find("filling the pipe with line 199\n"), std::string::npos);
    EXPECT_EQ(std::filesystem::symlink_status(pipe).type(), std::filesystem::file_type::fifo);
    // The pipe is the one entry in the folder, so no rotated file was made.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1);
}

// A log file that refuses its lines (a full device) is named, with the reason, when logging shuts
// down; one that takes them (a null device, a pipe with a reader, a regular file) is not, and a
// device or a pipe is still one afterwards.
TEST(Init, ALogFileThatRefusesItsLinesIsReportedAtShutdown) {
    if (::geteuid() != 0) GTEST_SKIP() << "making device nodes with mknod needs root";
    vlm::test::TempDir dir;
    namespace fs = std::filesystem;
    struct Case {
        std::string name;
        fs::file_type kind;
        bool refused;
    };
    const Case cases[] = {
        {"regular.log", fs::file_type::regular, false},
        {"null.log", fs::file_type::character, false},
        {"full.log", fs::file_type::character, true},
        {"pipe.log", fs::file_type::fifo, false},
    };
    // Creating the nodes in the temporary folder gives the logger real devices under ordinary file
    // names and leaves those of the system alone. The second one accepts being opened but fails
    // writes with "No space left on device".
    ASSERT_EQ(::mknod((dir / "null.log").c_str(), S_IFCHR | 0666, ::makedev(1, 3)), 0);
    ASSERT_EQ(::mknod((dir / "full.log").c_str(), S_IFCHR | 0666, ::makedev(1, 7)), 0);
    ASSERT_EQ(::mkfifo((dir / "pipe.log").c_str(), 0600), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir / c.name;
        // Declared outside the `if` because the destructor of a future from std::async waits for
        // its task. Inside, it would block before init had opened the pipe for writing.
        std::future<std::string> reader;
        if (c.kind == fs::file_type::fifo)
            reader = std::async(std::launch::async, [&] { return vlm::test::read_file(path); });
        auto config = quiet_config();
        config.file = path;
        ASSERT_TRUE(vlm::log::init(config));
        VLM_LOG("core", info, "a line for the log file");
        // Opening worked in all four cases, so a refused write shows up here. An empty text means
        // that the file took its lines.
        const std::string failure = vlm::log::shutdown_checked();
        const std::string wanted =
            c.refused ? "cannot write log file '" + path.string() + "': No space left on device" : "";
        EXPECT_EQ(failure, wanted);
        if (reader.valid()) {
            EXPECT_NE(reader.get().find("a line for the log file\n"), std::string::npos);
        }
        EXPECT_EQ(fs::symlink_status(path).type(), c.kind);
    }
    // Still the four files of the table: none was renamed, and no other was added.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 4);
}

TEST(Helpers, Printable) {
    // The limit counts bytes of the input, not of the escaped result. Four bytes would split the
    // two-byte é, so it is dropped whole, and the note gives the full length of 5.
    EXPECT_EQ(vlm::log::printable("ab\n\xc3\xa9", 4), "ab\\x0a...(5 bytes)");
    EXPECT_EQ(vlm::log::printable("a\tb\x7f\x01", 10), "a\tb\\x7f\\x01");
    EXPECT_EQ(vlm::log::printable("\xc3\xa9z", 3), "\xc3\xa9z"); // not cut: within max
    // Five bytes hold one euro sign of three bytes and part of a second, so just the first is
    // kept.
    EXPECT_EQ(vlm::log::printable("\xe2\x82\xac\xe2\x82\xac", 5), "\xe2\x82\xac...(6 bytes)");
}

// What a terminal or a Unicode-aware reader would take as a command or a line end is escaped byte by
// byte, as are bytes that are not UTF-8; other characters pass whole.
TEST(Helpers, PrintableEscapesWhatIsNotText) {
    struct Case {
        std::string_view in, out;
    };
    // Some literals are split because a hex escape takes in all the hex digits after it: "\x9b"
    // "2J" must not be read as a longer number. Neighbours are tested along with the escaped
    // ranges: U+00A0 after the control characters, and U+2027 and U+202A around the two line
    // separators, pass unchanged.
    const Case cases[] = {
        {"\xc2\x85next", "\\xc2\\x85next"}, // NEL
        {"\xc2\x9b"
         "2J",
         "\\xc2\\x9b"
         "2J"},                                                       // CSI
        {"\xc2\x80\xc2\x9f\xc2\xa0", "\\xc2\\x80\\xc2\\x9f\xc2\xa0"}, // C1 ends at U+009F
        {"a\xe2\x80\xa8"
         "b\xe2\x80\xa9",
         "a\\xe2\\x80\\xa8"
         "b\\xe2\\x80\\xa9"},
        {"\xe2\x80\xa7\xe2\x80\xaa", "\xe2\x80\xa7\xe2\x80\xaa"},
        {"\x9b"
         "2J",
         "\\x9b"
         "2J"},                                       // a lone continuation byte
        {"\xc3(", "\\xc3("},                          // a lead byte without its continuation
        {"end\xe2\x82", "end\\xe2\\x82"},             // a sequence cut by the end of the text
        {"\xc0\xaf", "\\xc0\\xaf"},                   // overlong
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},          // a surrogate
        {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"}, // above U+10FFFF
        {"\xf0\x9f\x98\x80\xe4\xb8\xad", "\xf0\x9f\x98\x80\xe4\xb8\xad"},
        {"\x1b[2J\a\nFATAL x", "\\x1b[2J\\x07\\x0aFATAL x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vlm::log::printable(c.in), c.out) << vlm::log::printable(c.in);
    // The cut still drops a character it splits, and escapes a broken one before it.
    EXPECT_EQ(vlm::log::printable("\x9b\xc2\x85", 2), "\\x9b...(3 bytes)");
    // All three input bytes are within the limit, so nothing is cut although the escaped text has
    // nine characters.
    EXPECT_EQ(vlm::log::printable("a\xc2\x85", 3), "a\\xc2\\x85");
}

TEST(Helpers, ShortFunctionName) {
    struct Case {
        std::string_view signature, name;
    };
    // The return type, the parameters and what follows them are removed. Blanks inside template
    // arguments, as in "std::pair<int, int>", must not be taken for the end of the return type,
    // and the symbols of an operator belong to its name. The lambda's signature and a text without
    // parentheses come back whole.
    const Case cases[] = {
        {"bool vlm::log::init(const vlm::log::Config&, std::string*)", "vlm::log::init"},
        {"void vlm::{anonymous}::helper(int)", "vlm::{anonymous}::helper"},
        {"std::vector<T> vlm::tf(T) [with T = int]", "vlm::tf"},
        {"std::pair<int, int> vlm::pair_of(int)", "vlm::pair_of"},
        {"void vlm::A::m() const", "vlm::A::m"},
        {"vlm::A::A()", "vlm::A::A"},
        {"bool vlm::A::operator<(const vlm::A&) const", "vlm::A::operator<"},
        {"auto vlm::Visitor::operator()(int) const", "vlm::Visitor::operator()"},
        {"vlm::crash::write_support_bundle(const Options&)::<lambda(int)>",
         "vlm::crash::write_support_bundle(const Options&)::<lambda(int)>"},
        {"void (anonymous namespace)::helper(void)", "(anonymous namespace)::helper"},
        {"no_parens_at_all", "no_parens_at_all"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.signature);
        EXPECT_EQ(vlm::log::short_function_name(c.signature), c.name);
    }
}

TEST(Helpers, ShortSourcePathAndDigits) {
    EXPECT_EQ(vlm::log::short_source_path(std::string(VLM_SOURCE_ROOT) + "src/core/src/log.cpp"),
              "src/core/src/log.cpp");
    // Leading dots and slashes of both kinds are removed, however they are mixed.
    EXPECT_EQ(vlm::log::short_source_path("./../.\\src/x.cpp"), "src/x.cpp");
    // The root alone is returned as it is and not shortened to an empty text.
    EXPECT_EQ(vlm::log::short_source_path(VLM_SOURCE_ROOT), VLM_SOURCE_ROOT);

    // Large enough for the longest results: 20 decimal digits, or "0x" and 16 hex digits for 64
    // bits.
    char buffer[24];
    EXPECT_EQ(vlm::log::hex_digits(0, buffer), "0x0");
    EXPECT_EQ(vlm::log::hex_digits(0xdeadbeef, buffer), "0xdeadbeef");
    EXPECT_EQ(vlm::log::decimal_digits(0, buffer), "0");
    EXPECT_EQ(vlm::log::decimal_digits(UINT64_MAX, buffer), "18446744073709551615");
    // A value outside the enumeration gets a name too, so a damaged level cannot lead to a read
    // past the names.
    EXPECT_EQ(vlm::log::level_name(static_cast<Level>(9)), "OFF");
}

} // namespace
