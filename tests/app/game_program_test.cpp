#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include <vlm/app/program.hpp>
#include <vlm/cli/shared.hpp>

#include "log_capture.hpp"
#include "test_support.hpp"

using namespace vlm;
using app::program::Options;

namespace {

// What one parse leaves behind. An empty `stop` means the program goes on; a value is the status
// it would end with, 0 after help or version and 2 after a refusal.
struct Parsed {
    std::optional<std::int32_t> stop;
    Options options;
    std::string out;
    std::string err;
};

// Starts from default options, so a test sees only what its own arguments changed. The captures
// replace the process's stdout and stderr and GoogleTest allows one of each at a time, so both
// must be fetched again before the next parse.
Parsed parse(std::vector<std::string_view> arguments) {
    Parsed parsed;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    parsed.stop = app::program::parse_options(arguments, parsed.options);
    parsed.out = testing::internal::GetCapturedStdout();
    parsed.err = testing::internal::GetCapturedStderr();
    return parsed;
}

// Splits at spaces only, without quoting, so a case line cannot hold a value with a space in it.
// The results are views into `line`, whose text must outlive them.
std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t pos = 0;
    while (pos < line.size()) {
        // After the last word `find` gives npos, which the minimum turns into the line's length;
        // `pos` then ends one past it and the loop stops.
        const auto end = std::min(line.find(' ', pos), line.size());
        // Two spaces in a row make no empty word: in "a  b" the second search starts at 2 and ends
        // at 2, so nothing is added. An empty line gives an empty list.
        if (end > pos) out.push_back(line.substr(pos, end - pos));
        pos = end + 1;
    }
    return out;
}

const std::string usage(app::program::usage_text());

} // namespace

TEST(GameOptions, NoArgumentsGiveTheDefaults) {
    const auto parsed = parse({});
    // `stop` is an optional, so this asks that it holds nothing; a stop with status 0 would fail
    // here too.
    EXPECT_FALSE(parsed.stop);
    EXPECT_EQ(parsed.options.fps, 60);
    EXPECT_EQ(parsed.options.frames, 0u);
    EXPECT_FALSE(parsed.options.speed);
    EXPECT_TRUE(parsed.options.data.empty());
    EXPECT_EQ(parsed.options.window, render::Size{});
}

// Lines that must parse without a stop and without a word on stderr. Many values sit on the edge
// of their range, with the neighbour just outside it in the refusals below.
TEST(GameOptions, Taken) {
    struct Case {
        std::string_view line;
        std::function<void(const Options&)> check;
    };
    // Some rules only show when cases are read together. The last of two speeds wins. `--data`
    // takes the next word whatever it looks like, even "--help". `--editor` has an optional value:
    // it takes "-h" but leaves a word starting with "--" to be parsed as an option. A scale of 300
    // is brought down to 250 rather than refused, and auto is stored as 0, although a typed 0 is
    // refused.
    const Case cases[] = {
        {"--speed 80", [](const Options& o) { EXPECT_EQ(o.speed, 80); }},
        {"--speed=40", [](const Options& o) { EXPECT_EQ(o.speed, 40); }},
        {"--speed 40 --speed -0", [](const Options& o) { EXPECT_EQ(o.speed, 0); }},
        {"--frames 0", [](const Options& o) { EXPECT_EQ(o.frames, 0u); }},
        {"--frames 18446744073709551615", [](const Options& o) { EXPECT_EQ(o.frames, UINT64_MAX); }},
        {"--bench-frames 300",
         [](const Options& o) {
             // The benchmark count also sets the run's length; a `--frames` after it, as in the
             // next case, replaces that length with 50.
             EXPECT_EQ(o.frames, 300u);
             EXPECT_EQ(o.bench_frames, 300u);
         }},
        {"--bench-frames 300 --frames 50", [](const Options& o) { EXPECT_EQ(o.frames, 50u); }},
        {"--replay-at 0003-07-01",
         [](const Options& o) {
             EXPECT_EQ(o.replay_at, (app::program::ReplayDate{3, 7, 1}));
         }},
        {"--replay-at 3-7-1",
         [](const Options& o) {
             // Leading zeros are optional: this gives the same date as 0003-07-01.
             EXPECT_EQ(o.replay_at, (app::program::ReplayDate{3, 7, 1}));
         }},
        {"--replay-at 0-12-31",
         [](const Options& o) {
             // Year 0 is a valid year, while month 0 or day 0 would not name a date.
             EXPECT_EQ(o.replay_at, (app::program::ReplayDate{0, 12, 31}));
         }},
        {"--window 64x16384",
         [](const Options& o) {
             // Both ends of the allowed range count as inside it: 64 is the smallest side and
             // 16384 the largest.
             EXPECT_EQ(o.window, (render::Size{64, 16384}));
         }},
        {"--press overlay3 --press dual",
         [](const Options& o) {
             // A digit after overlay repeats its code, so overlay3 is 502 three times; the codes
             // of the next `--press` follow in command line order.
             EXPECT_EQ(o.press, (std::vector<std::uint16_t>{502, 502, 502, 154}));
         }},
        {"--press triple --press overlay",
         [](const Options& o) {
             // One name can stand for several codes: triple adds 154 and then 207, and overlay
             // without a digit adds 502 once.
             EXPECT_EQ(o.press, (std::vector<std::uint16_t>{154, 207, 502}));
         }},
        {"--press bugfixes-info --press replays",
         [](const Options& o) {
             EXPECT_EQ(o.press, (std::vector<std::uint16_t>{498, 506}));
         }},
        {"--press tool_rail",
         [](const Options& o) {
             // A name that belongs to a window is kept as a name and adds no button code.
             EXPECT_EQ(o.press_window, "tool_rail");
             EXPECT_TRUE(o.press.empty());
         }},
        {"--editor MAP01 --frames 5",
         [](const Options& o) {
             EXPECT_TRUE(o.editor);
             EXPECT_EQ(o.editor_folder, "MAP01");
         }},
        {"--editor --frames 5",
         [](const Options& o) {
             EXPECT_TRUE(o.editor);
             EXPECT_TRUE(o.editor_folder.empty());
         }},
        {"--editor=",
         [](const Options& o) {
             // An empty value after the equals sign is accepted and means no folder, the same as
             // leaving the value out.
             EXPECT_TRUE(o.editor);
             EXPECT_TRUE(o.editor_folder.empty());
         }},
        {"--editor -h", [](const Options& o) { EXPECT_EQ(o.editor_folder, "-h"); }},
        {"--editor A --editor", [](const Options& o) { EXPECT_EQ(o.editor_folder, "A"); }},
        {"--ui-scale 150", [](const Options& o) { EXPECT_EQ(o.ui_scale, 150); }},
        {"--ui-scale 300 --editor", [](const Options& o) { EXPECT_EQ(o.ui_scale, 250); }},
        {"--ui-scale auto", [](const Options& o) { EXPECT_EQ(o.ui_scale, 0); }},
        {"--editor --editor-mode expert", [](const Options& o) { EXPECT_EQ(o.editor_expert, true); }},
        {"--headless --frames 10 --data D", [](const Options& o) { EXPECT_EQ(o.data, "D"); }},
        {"--headless --frames 10 --user-dir U", [](const Options& o) { EXPECT_EQ(o.user_dir, "U"); }},
        {"--headless --frames 10 --editor", [](const Options& o) { EXPECT_TRUE(o.headless); }},
        {"--headless --frames 10 --import x.iso", [](const Options& o) { EXPECT_EQ(o.imports.size(), 1u); }},
        {"--game-script s.txt --headless --data D", [](const Options& o) { EXPECT_EQ(o.game_script, "s.txt"); }},
        {"--import a --import b --no-audio",
         [](const Options& o) {
             // Repeated imports add up in their order instead of replacing each other. The import
             // is also what makes `--no-audio` acceptable; alone it is refused.
             EXPECT_EQ(o.imports, (std::vector<std::filesystem::path>{"a", "b"}));
             EXPECT_TRUE(o.no_audio);
         }},
        {"--data --help", [](const Options& o) { EXPECT_EQ(o.data, "--help"); }},
        {"--data=", [](const Options& o) { EXPECT_TRUE(o.data.empty()); }},
        {"--load 10 --save-slot 1 --zoom 16 --fps 0",
         [](const Options& o) {
             EXPECT_EQ(o.load_slot, 10u);
             EXPECT_EQ(o.save_slot, 1u);
             EXPECT_EQ(o.zoom, 16);
             EXPECT_EQ(o.fps, 0);
         }},
        {"--classic --classic --fullscreen",
         [](const Options& o) {
             // Giving a flag twice is no error.
             EXPECT_TRUE(o.classic);
             EXPECT_TRUE(o.fullscreen);
         }},
        {"--view 1,2", [](const Options& o) { EXPECT_EQ(o.view, "1,2"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const auto parsed = parse(words(c.line));
        EXPECT_FALSE(parsed.stop);
        // A case that parses but prints a warning fails as well.
        EXPECT_EQ(parsed.err, "");
        c.check(parsed.options);
    }
}

// Lines that must end with status 2. The first bad word decides: "--speed 99 --zoom 0" reports
// only the speed, and a later `--help` does not rescue the line. The cases near the end have valid
// words in a combination that is not allowed.
TEST(GameOptions, Refused) {
    struct Case {
        std::string_view line;
        std::string_view message;
        // Whether the usage text is printed after the message. Of the refused combinations here,
        // only the headless run without a folder has it.
        bool usage_follows;
    };
    // clang-format off
    const Case cases[] = {
        {"--speed 81",               "--speed needs a number 0..80, got '81'", true},
        {"--speed -1",               "--speed needs a number 0..80, got '-1'", true},
        {"--speed +5",               "--speed needs a number 0..80, got '+5'", true},
        {"--speed 5x",               "--speed needs a number 0..80, got '5x'", true},
        {"--speed 99999999999",      "--speed needs a number 0..80, got '99999999999'", true},
        {"--bench-frames 0",         "--bench-frames needs a positive number, got '0'", true},
        {"--frames -1",              "--frames needs a non-negative number, got '-1'", true},
        {"--frames 18446744073709551616", "--frames needs a non-negative number, got '18446744073709551616'", true},
        {"--replay-at 0003-13-01",   "--replay-at needs a date like 0003-07-01, got '0003-13-01'", true},
        {"--replay-at 0003-07-00",   "--replay-at needs a date like 0003-07-01, got '0003-07-00'", true},
        {"--replay-at 0003-07",      "--replay-at needs a date like 0003-07-01, got '0003-07'", true},
        {"--replay-at 0003-07-01-2", "--replay-at needs a date like 0003-07-01, got '0003-07-01-2'", true},
        {"--replay-at 65536-1-1",    "--replay-at needs a date like 0003-07-01, got '65536-1-1'", true},
        {"--window 63x480",          "--window needs a size like 1280x720 (64..16384), got '63x480'", true},
        {"--window 1280X720",        "--window needs a size like 1280x720 (64..16384), got '1280X720'", true},
        {"--window 1280",            "--window needs a size like 1280x720 (64..16384), got '1280'", true},
        {"--window 64x64x64",        "--window needs a size like 1280x720 (64..16384), got '64x64x64'", true},
        {"--press overlay6",         "--press: unknown button or window 'overlay6'", true},
        {"--press System",           "--press: unknown button or window 'System'", true},
        {"--load 11",                "--load needs a slot 1..10, got '11'", true},
        {"--load=",                  "--load needs a slot 1..10, got ''", true},
        {"--save-slot 0",            "--save-slot needs a slot 1..10, got '0'", true},
        {"--zoom 17",                "--zoom needs a number 1..16, got '17'", true},
        {"--fps 1001",               "--fps needs a number 0..1000, got '1001'", true},
        {"--ui-scale 0",             "--ui-scale needs auto or a percentage like 150, got '0'", true},
        {"--editor --editor-mode Expert", "--editor-mode needs simple or expert, got 'Expert'", true},
        {"--data",                   "option --data needs a value", true},
        {"--classic=1",              "unknown option '--classic=1'", true},
        {"--headless=1",             "unknown option '--headless=1'", true},
        {"plain",                    "unknown option 'plain'", true},
        {"--window-shotx a",         "unknown option '--window-shotx'", true},
        {"--speed 99 --help",        "--speed needs a number 0..80, got '99'", true},
        {"--speed 99 --zoom 0",      "--speed needs a number 0..80, got '99'", true},
        {"--editor-mode expert",     "--save-as, --editor-mode and --editor-script are editor options (use them with --editor)", false},
        {"--save-as S",              "--save-as, --editor-mode and --editor-script are editor options (use them with --editor)", false},
        {"--editor --press dual",    "--press is not supported with --editor (use --editor-mode for its modes)", false},
        {"--game-script s --headless --data D --frames 10", "--game-script needs --headless and replaces --frames, --press and --bench-frames (not with --editor)", false},
        {"--game-script s --headless --data D --bench-frames 10", "--game-script needs --headless and replaces --frames, --press and --bench-frames (not with --editor)", false},
        {"--game-script s --headless --data D --press dual", "--game-script needs --headless and replaces --frames, --press and --bench-frames (not with --editor)", false},
        {"--game-script s --data D", "--game-script needs --headless and replaces --frames, --press and --bench-frames (not with --editor)", false},
        {"--no-audio",               "--no-audio is an --import option", false},
        {"--headless --frames 10",   "--headless needs --data <folder> or --user-dir <dir>", true},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const auto parsed = parse(words(c.line));
        EXPECT_EQ(parsed.stop, 2);
        EXPECT_EQ(parsed.out, "");
        // Compared whole, so a second message or a missing line end fails too.
        EXPECT_EQ(parsed.err, "velmora: " + std::string(c.message) + "\n" + (c.usage_follows ? usage : ""));
    }
    // A refused word is quoted escaped, and whole up to 1,024 bytes for every option alike.
    const std::string wide(300, 'W'), option = "--" + wide, newline = "a\nb";
    // These lines hold views of the strings declared above, which must stay alive until the loop
    // is done. The unknown option is 302 bytes long, two dashes and 300 letters, and must come
    // back uncut.
    const struct {
        std::vector<std::string_view> line;
        std::string message;
    } long_words[] = {
        {{"--press", wide}, "--press: unknown button or window '" + wide + "'"},
        {{option}, "unknown option '" + option + "'"},
        {{"--speed", newline}, "--speed needs a number 0..80, got 'a\\x0ab'"},
    };
    for (const auto& c : long_words) {
        // Shortened to 40 characters, as the messages themselves run past 300.
        SCOPED_TRACE(c.message.substr(0, 40));
        const auto parsed = parse(c.line);
        EXPECT_EQ(parsed.stop, 2);
        // The line feed in the third word comes out as the four characters \x0a followed by the b,
        // so the message stays on one line.
        EXPECT_EQ(parsed.err, "velmora: " + c.message + "\n" + usage);
    }
}

// Help and version end the parse where they stand: the bad speed and the unknown option after them
// are never judged. Their text goes to stdout with status 0, unlike the usage after a refusal,
// which goes to stderr.
TEST(GameOptions, HelpAndVersion) {
    for (const auto line : {"--help", "-h", "--help --speed 99"}) {
        SCOPED_TRACE(line);
        const auto parsed = parse(words(line));
        EXPECT_EQ(parsed.stop, 0);
        EXPECT_EQ(parsed.out, usage);
        EXPECT_EQ(parsed.err, "");
    }
    const auto version = parse({"--version", "--bogus"});
    EXPECT_EQ(version.stop, 0);
    EXPECT_EQ(version.out, "Velmora 1.0.0\n");
    // The text points at no tracker entry, patcher or source file; its one document is the
    // import's, installed beside the program.
    for (const auto cited : {"#", "r9patch", "src/"})
        EXPECT_EQ(usage.find(cited), std::string::npos) << cited;
    EXPECT_NE(usage.find("3 source not recognised/incomplete/modified; docs/installer.md)\n"), std::string::npos);
    // Searching on from `at + 1` steps past the match just handled; from `at` it would find the
    // same one for ever.
    for (std::size_t at = usage.find("docs/"); at != std::string::npos; at = usage.find("docs/", at + 1)) {
        // The path ends before the first space, bracket, semicolon, comma or line end, so
        // "docs/installer.md)" gives "docs/installer.md".
        const std::string document = usage.substr(at, usage.find_first_of(" );\n", at) - at);
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::path(VLM_SOURCE_ROOT) / document)) << document;
    }
    for (const auto& line : test::lines_of(usage))
        EXPECT_LE(line.size(), 112u) << line;
    // Where the player's folder is by default, and when no log file is written.
    for (const auto said :
         {"$XDG_DATA_HOME/Velmora", "none in a headless run without\n                      --user-dir"})
        EXPECT_NE(usage.find(said), std::string::npos) << said;
}

// A headless run or `--no-videos` plays nothing. Options that go straight to a game or replay, or
// limit the frames, drop only the intro and keep the other videos.
TEST(GameOptions, DecideWhichVideosARunPlays) {
    struct Case {
        const char* line;
        bool videos;
        bool intro;
    };
    // clang-format off
    const Case cases[] = {
        {"",                          true,  true},
        {"--headless",                false, false},
        {"--no-videos",               false, false},
        {"--no-intro",                true,  false},
        {"--new-game 1",              true,  false},
        {"--load 3",                  true,  false},
        {"--replay R",                true,  false},
        {"--frames 5",                true,  false},
        {"--bench-frames 5",          true,  false},
        {"--headless --no-intro",     false, false},
        {"--speed 40 --window 800x600", true, true},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The data folder is put in front because a headless run without one is refused by the
        // parser. For the empty case the line ends in a space, which adds no word.
        const std::string line = std::string("--data D ") + c.line;
        const auto parsed = parse(words(line));
        // Stops the test on a refused line, since the comparison after it would judge half-filled
        // options.
        ASSERT_FALSE(parsed.stop) << parsed.err;
        EXPECT_EQ(app::program::video_run(parsed.options), (app::program::VideoRun{c.videos, c.intro}));
    }
}

TEST(ClassicRestart, DropsStartRequestsAndAddsClassic) {
    struct Case {
        std::vector<std::string> in, out;
    };
    // A dropped option takes its value with it, whether separate ("--load", "3") or joined
    // ("--frames=100"); a last `--frames` without a value simply goes. Names must match exactly,
    // so "--Frames" and "--classic=1" stay. An existing `--classic` or `--no-intro` is removed and
    // added again at the end, so neither appears twice.
    const Case cases[] = {
        {{"--load", "3", "--fps", "30", "--frames=100", "--classic", "--speed", "40"},
         {"--fps", "30", "--speed", "40", "--classic", "--no-intro"}},
        {{"--data", "D", "--frames"}, {"--data", "D", "--classic", "--no-intro"}},
        {{"--classic=1", "--no-intro", "--reset-settings", "--shot", "a.png", "--press=dual"},
         {"--classic=1", "--classic", "--no-intro"}},
        {{"--new-game", "--load", "--replay-at=3-1-1", "--bench-frames", "9", "--Frames", "1"},
         {"--Frames", "1", "--classic", "--no-intro"}},
        {{}, {"--classic", "--no-intro"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(app::classic_restart_args(c.in), c.out);
}

TEST(ClassicRestart, HeadlessRunStartsNoProcess) {
    test::LogCapture capture;
    std::vector<std::vector<std::string>> started;
    // Stands in for starting a process: it copies the arguments it is handed and reports success,
    // so the test can count the starts.
    const app::program::Restarter restarter = [&](std::span<const std::string> arguments, std::string*) {
        started.emplace_back(arguments.begin(), arguments.end());
        return true;
    };
    const std::vector<std::string> arguments{"--headless", "--data", "my data", "--frames", "5"};
    const app::program::AfterGame after{true, true};
    EXPECT_EQ(app::program::restart_in_classic(arguments, {}, after, true, restarter), 0);
    EXPECT_TRUE(started.empty());
    // The logged command puts quotes around the argument with a space, and the frame limit is
    // already gone from it.
    EXPECT_EQ(test::log_count("restart in Classic mode skipped in a headless run: velmora --headless --data \"my "
                              "data\" --classic --no-intro"),
              1u);
    // A windowed run does start it, with the filtered arguments.
    EXPECT_EQ(app::program::restart_in_classic(arguments, {}, after, false, restarter), 0);
    ASSERT_EQ(started.size(), 1u);
    // The folder with a space arrives as one argument without the quotes seen in the log.
    EXPECT_EQ(started[0], (std::vector<std::string>{"--headless", "--data", "my data", "--classic", "--no-intro"}));
}

TEST(TempCrashDir, UsesOnlyAPrivateFolderOfThisUser) {
    test::TempDir temp;
    std::string warning;
    // Made fresh: private.
    EXPECT_EQ(cli::temp_crash_dir(temp.path(), &warning), temp / "Velmora" / "crash");
    struct stat status {};
    // `lstat` looks at the entry itself and would not follow a link to its target.
    ASSERT_EQ(::lstat((temp / "Velmora").c_str(), &status), 0);
    // The mask leaves the permission bits alone; 0700 gives access to the owner only.
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    // Found open to others: closed again.
    ::chmod((temp / "Velmora").c_str(), 0777);
    EXPECT_EQ(cli::temp_crash_dir(temp.path(), &warning), temp / "Velmora" / "crash");
    ASSERT_EQ(::lstat((temp / "Velmora").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);

    // A link (someone else's trap) or a file in its place: the per-user folder.
    const std::string own = "Velmora-" + std::to_string(::getuid());
    for (const bool link : {true, false}) {
        SCOPED_TRACE(link);
        // A new folder for each pass, so the per-user folder made in the first cannot affect the
        // second.
        test::TempDir other;
        if (link)
            std::filesystem::create_directory_symlink(temp.path(), other / "Velmora");
        else
            test::write_file(other / "Velmora", "x");
        // The fallback name carries the user's number, and the folder in the way is neither
        // replaced nor followed.
        EXPECT_EQ(cli::temp_crash_dir(other.path(), &warning), other / own / "crash");
    }
    // Neither usable: none, with the reason.
    test::TempDir blocked;
    // Blocks both names, the plain one with a file and the per-user one with a link. The link
    // leads to an existing folder, so it is refused for being a link and not for leading nowhere.
    test::write_file(blocked / "Velmora", "x");
    std::filesystem::create_directory_symlink(temp.path(), blocked / own);
    // Emptied so that text from the earlier calls cannot satisfy the searches below.
    warning.clear();
    EXPECT_EQ(cli::temp_crash_dir(blocked.path(), &warning), std::filesystem::path());
    EXPECT_NE(warning.find("no crash reports in this run"), std::string::npos);
    // The reason given covers the per-user name, the last one tried; the plain name is blocked by
    // a file, not a link.
    EXPECT_NE(warning.find("it is a link"), std::string::npos);
}
