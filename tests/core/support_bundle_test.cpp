/*
 * Tests the support bundle, a folder with copies of logs, crash reports and extra files and a
 * manifest that lists them. Most tests lay out files in a temporary folder, install the crash
 * handler with a report folder and sometimes an app info provider, write a bundle, and then read
 * the manifest and the copies back. They check that text copies and the manifest show the home
 * folder as ~, that control bytes are escaped in the manifest, and what stays behind after failed
 * or killed runs. The crash handler's setup and HOME belong to the whole process, so tests set
 * what they depend on.
 */
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <vlm/core/crash.hpp>
#include <vlm/core/log.hpp>
#include <vlm/core/support_bundle.hpp>

#include "crash_fixtures.hpp"
#include "test_support.hpp"

namespace {

namespace fs = std::filesystem;
using vlm::test::files_in;
using vlm::test::full_match;
using vlm::test::install_into;
using vlm::test::partial_match;
using vlm::test::random_bytes;
using vlm::test::read_file;
using vlm::test::TempDir;
using vlm::test::write_file;

/// Sets HOME for one test and puts the old value back.
class HomeIs {
public:
    explicit HomeIs(const std::string& value) {
        // Copied into a string, because the setenv below may make the pointer from getenv invalid.
        if (const char* old = std::getenv("HOME")) old_ = old;
        ::setenv("HOME", value.c_str(), 1);
    }
    ~HomeIs() {
        if (old_)
            ::setenv("HOME", old_->c_str(), 1);
        else
            ::unsetenv("HOME");
    }

private:
    // Holds nothing when HOME was not set, so that the destructor removes the variable then and
    // does not leave it set to an empty text.
    std::optional<std::string> old_;
};

/// The manifest's lines between a section's header and the next empty line.
std::vector<std::string> section(const std::string& manifest, const std::string& header) {
    std::vector<std::string> lines;
    // Skips the newline before the header, the header and the newline after it: for "[logs]" that
    // is 6 + 2 = 8 characters. The header must be in the manifest, and not as its first line.
    std::istringstream in(manifest.substr(manifest.find("\n" + header + "\n") + header.size() + 2));
    for (std::string line; std::getline(in, line) && !line.empty();)
        lines.push_back(line);
    return lines;
}

TEST(SupportBundle, CollectsLogsReportsAndFilesWithoutTheHomeFolder) {
    TempDir dir;
    // The temporary folder itself is the home folder here, so each path below it should show as ~
    // in text.
    const HomeIs home(dir.path().string());
    fs::create_directories(dir / "logs");
    vlm::log::Config config;
    config.file = dir / "logs" / "velmora.log";
    ASSERT_TRUE(vlm::log::init(config));
    VLM_LOG("core", info, "saved '{}'", (dir / "saves" / "one.sav").string());

    const auto reports = dir / "crash";
    // The provider stays installed after this test: it holds its own copy of the path.
    install_into(reports, [data = (dir / "data").string()] { return vlm::crash::AppInfo{{"data", data}}; });
    write_file(reports / "crash-20260101T000000Z.txt", "reason: x\nfile " + (dir / "x").string() + "\n");
    // Random bytes with the home folder's path in the middle: a .dmp file must keep that path,
    // since changing its bytes would spoil it.
    const std::string dump = random_bytes(3000) + dir.path().string() + random_bytes(100, 2);
    write_file(reports / "crash-20260101T000000Z.dmp", dump);
    // What decides is the name and the kind of file: this one lacks the crash- in front, the next
    // has the wrong ending, and crash-folder.txt is a folder. The link leads to a regular file and
    // is taken.
    write_file(reports / "notes.txt", "not a report");
    write_file(reports / "crash-x.log", "not a report either");
    fs::create_directory(reports / "crash-folder.txt");
    fs::create_symlink(reports / "notes.txt", reports / "crash-link.txt");

    write_file(dir / "a" / "same.txt", "first at " + dir.path().string());
    write_file(dir / "b" / "same.txt", "second");
    write_file(dir / "picture.bin", dump);
    fs::create_symlink(dir / "a" / "same.txt", dir / "link.txt");
    // Opening a pipe for reading waits until somebody writes to it, so the bundle has to notice
    // that this is no regular file or the test would hang.
    ASSERT_EQ(::mkfifo((dir / "pipe.log").c_str(), 0600), 0);
    // The order matters: a copy is numbered by its place in this list, also when an earlier entry
    // could not be copied. missing.txt uses up 4, so link.txt becomes 5-link.txt. The numbers also
    // keep the two files named same.txt apart.
    const std::vector<fs::path> extra = {dir / "a" / "same.txt",
                                         dir / "b" / "same.txt",
                                         dir / "picture.bin",
                                         dir / "missing.txt",
                                         dir / "link.txt",
                                         dir / "pipe.log",
                                         dir / "a"};

    std::string error;
    // The pairs given here follow those of the installed provider in the app info section.
    const auto bundle = vlm::crash::write_support_bundle(dir / "out", extra, &error, {{"mods.installed", "(none)"}});
    ASSERT_FALSE(bundle.empty()) << error;
    EXPECT_EQ(bundle.parent_path(), dir / "out");
    EXPECT_TRUE(full_match(bundle.filename().string(), R"(velmora-support-[0-9]{8}T[0-9]{6}Z)"));

    const std::string manifest = read_file(bundle / "manifest.txt");
    EXPECT_TRUE(partial_match(manifest, "^Velmora support bundle\nversion: Velmora 1\\.0\\.0\ncreated: "
                                        R"([0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} UTC)"
                                        "\n\n\\[logs\\]\nlogs/velmora\\.log\n\n"))
        << manifest;
    // A folder is listed in no fixed order, so the lines are compared as a set; the count after it
    // catches a line written twice, which a set would hide.
    const auto crash_lines = section(manifest, "[crash reports]");
    EXPECT_EQ(std::set<std::string>(crash_lines.begin(), crash_lines.end()),
              (std::set<std::string>{"crash/crash-20260101T000000Z.txt", "crash/crash-20260101T000000Z.dmp",
                                     "crash/crash-link.txt"}));
    EXPECT_EQ(crash_lines.size(), 3u);
    EXPECT_TRUE(manifest.ends_with("\n[app info]\ndata: ~/data\nmods.installed: (none)\n"
                                   "\n[extra files]\nextra/1-same.txt\nextra/2-same.txt\nextra/3-picture.bin\n"
                                   "missing: ~/missing.txt (No such file or directory)\n"
                                   "extra/5-link.txt\n"
                                   "missing: ~/pipe.log (not a regular file)\n"
                                   "missing: ~/a (Is a directory)\n"
                                   "\nZip archives are planned; for now send this whole folder.\n"))
        << manifest;

    EXPECT_NE(read_file(bundle / "logs" / "velmora.log").find("saved '~/saves/one.sav'"), std::string::npos);
    EXPECT_EQ(read_file(bundle / "crash" / "crash-20260101T000000Z.txt"), "reason: x\nfile ~/x\n");
    EXPECT_EQ(read_file(bundle / "extra" / "1-same.txt"), "first at ~");
    EXPECT_EQ(read_file(bundle / "extra" / "2-same.txt"), "second");
    // A link is copied as the file it leads to.
    EXPECT_EQ(read_file(bundle / "crash" / "crash-link.txt"), "not a report");
    EXPECT_EQ(read_file(bundle / "extra" / "5-link.txt"), "first at ~");
    // Other files are copied byte for byte.
    EXPECT_EQ(read_file(bundle / "crash" / "crash-20260101T000000Z.dmp"), dump);
    EXPECT_EQ(read_file(bundle / "extra" / "3-picture.bin"), dump);
    // Goes over the text copies and the manifest, also those not compared above. Files with other
    // endings are passed over because they rightly still hold the path.
    for (const auto& entry : fs::recursive_directory_iterator(bundle)) {
        const auto extension = entry.path().extension();
        if (extension != ".txt" && extension != ".log") continue;
        SCOPED_TRACE(entry.path().string());
        EXPECT_EQ(read_file(entry.path()).find(dir.path().string()), std::string::npos);
    }
    // Ends the logging while the folder of its file still exists; dir removes it when the test
    // returns.
    vlm::log::shutdown();
}

TEST(SupportBundle, RedactsEverySpellingOfTheHomeFolderButNoLongerName) {
    // The first four lines spell the home folder as given, in other letter case, with backslashes,
    // and with doubled backslashes as in JSON. In the next three a character that can belong to a
    // name follows, so they are other folders. The last has the match at the very end of the text.
    const std::string text = "/home/player/saves\n"
                             "/HOME/Player/x\n"
                             "\\home\\player\\saves\n"
                             "{\"p\": \"\\\\home\\\\player\\\\x\"}\n"
                             "/home/player2/x\n"
                             "/home/player.\n"
                             "/home/player_x /home/player-y\n"
                             "at /home/player";
    const std::string redacted = "~/saves\n"
                                 "~/x\n"
                                 "~\\saves\n"
                                 "{\"p\": \"~\\\\x\"}\n"
                                 "/home/player2/x\n"
                                 "/home/player.\n"
                                 "/home/player_x /home/player-y\n"
                                 "at ~";
    struct Case {
        std::string home, expected;
    };
    // Slashes at the end of HOME do not count: "/home/player//" must redact the same as
    // "/home/player".
    const Case cases[] = {
        {"/home/player", redacted}, {"/home/player//", redacted}, {"/", text}, // a root alone is not redacted
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.home);
        TempDir dir;
        const HomeIs home(c.home);
        write_file(dir / "paths.txt", text);
        // The same text under an ending that is not treated as text, to show that such a file is
        // copied unchanged.
        write_file(dir / "paths.dat", text);
        const std::vector<fs::path> extra = {dir / "paths.txt", dir / "paths.dat"};
        const auto bundle = vlm::crash::write_support_bundle(dir / "out", extra);
        ASSERT_FALSE(bundle.empty());
        EXPECT_EQ(read_file(bundle / "extra" / "1-paths.txt"), c.expected);
        EXPECT_EQ(read_file(bundle / "extra" / "2-paths.dat"), text);
    }
}

// A text file is copied in pieces: a spelling of the home folder that a piece's end cuts is still
// found, and so is a longer name that only begins like it.
TEST(SupportBundle, RedactsAMatchThatCrossesTheEdgeOfAPiece) {
    const std::string home = "/home/player";
    // Taken from the code under test, so that the cases still lie on the edge when the piece size
    // changes.
    const std::size_t edge = vlm::crash::support_bundle_piece_bytes;
    struct Case {
        std::size_t start; // where the spelling begins
        std::string spelling, after, redacted_tail;
    };
    // "/home/player" has 12 bytes. Begun at edge - 1, only its first slash is in the first piece;
    // at edge - 12 it ends with the piece, and the byte that decides the match is in the next; at
    // edge - 11 its last byte is the first of the next piece. The case with 2 * edge crosses the
    // second edge, where text carried over from an earlier piece matters too.
    const Case cases[] = {
        {edge - 1, "/home/player", "/saves\n", "~/saves\n"},
        {edge - 6, "/HOME/Player", "/saves\n", "~/saves\n"},
        {edge - 12, "/home/player", "/saves\n", "~/saves\n"},              // ends right at the edge
        {edge - 12, "/home/player", "2/saves\n", "/home/player2/saves\n"}, // the byte deciding it is after the edge
        {edge - 11, "/home/player", "", "~"},                              // the file ends after the match
        {edge - 3, "\\home\\player", "\\x", "~\\x"},
        {edge - 2, "\\\\home\\\\player", "\"", "~\""},
        {2 * edge - 4, "/home/player", " ", "~ "},
        {edge - 5, "/home/player", ".\n", "/home/player.\n"}, // "player." is another name
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start);
        SCOPED_TRACE(c.spelling + c.after);
        TempDir dir;
        const HomeIs home_is(home);
        // Filler up to the start of the spelling. Its last letter stands right before the match,
        // so what comes before a spelling does not prevent the redaction.
        const std::string head(c.start, 'a');
        write_file(dir / "report.txt", head + c.spelling + c.after);
        const std::vector<fs::path> extra = {dir / "report.txt"};
        const auto bundle = vlm::crash::write_support_bundle(dir / "out", extra);
        ASSERT_FALSE(bundle.empty());
        const std::string copied = read_file(bundle / "extra" / "1-report.txt");
        // Bytes lost or doubled at an edge show here first, before the contents are compared.
        EXPECT_EQ(copied.size(), head.size() + c.redacted_tail.size());
        EXPECT_TRUE(copied.starts_with(head));
        // substr throws when its start is beyond the end, so a copy that came out too short is met
        // with an empty text and fails as a plain comparison.
        EXPECT_EQ(copied.substr(std::min(head.size(), copied.size())), c.redacted_tail);
    }
}

TEST(SupportBundle, ShowsControlBytesOfNamesInTheManifest) {
    TempDir dir;
    // A name with an escape sequence that would colour a terminal on which the manifest is
    // printed.
    const std::string esc = "crash-\x1b[31mred.txt";
    install_into(dir / "reports");
    write_file(dir / "reports" / esc, "report");
    write_file(dir / ("note\x07" + std::string(".txt")), "note");
    // The second file does not exist, so its name reaches the manifest through the line for a
    // failed copy, which has to escape it as well.
    const std::vector<fs::path> extra = {dir / "note\x07.txt", dir / "gone\x1b.txt"};
    const auto bundle = vlm::crash::write_support_bundle(dir / "out", extra);
    ASSERT_FALSE(bundle.empty());
    const std::string manifest = read_file(bundle / "manifest.txt");
    EXPECT_EQ(section(manifest, "[crash reports]"), std::vector<std::string>{"crash/crash-\\x1b[31mred.txt"});
    EXPECT_EQ(section(manifest, "[extra files]"),
              (std::vector<std::string>{"extra/1-note\\x07.txt", "missing: " + (dir / "gone").string() +
                                                                     "\\x1b.txt (No such file or directory)"}));
    EXPECT_EQ(manifest.find('\x1b'), std::string::npos);
    // Only the manifest's text is escaped; the copied file keeps its name byte for byte.
    EXPECT_EQ(read_file(bundle / "crash" / esc), "report");
}

TEST(SupportBundle, AppInfoSection) {
    TempDir dir;
    // Writes a bundle with the given pairs, returns the lines of its app info section and removes
    // the bundle again. The provider is whatever was installed last.
    const auto app_info = [&](const vlm::crash::AppInfo& extra) {
        const auto bundle = vlm::crash::write_support_bundle(dir / "out", {}, nullptr, extra);
        EXPECT_FALSE(bundle.empty());
        const std::string manifest = read_file(bundle / "manifest.txt");
        fs::remove_all(bundle);
        return section(manifest, "[app info]");
    };
    using Lines = std::vector<std::string>;
    // An installed handler outlasts the test that installed it, so these checks run only when
    // nothing in this process has installed one yet, as when this test runs alone.
    if (vlm::crash::report_dir().empty()) {
        EXPECT_EQ(app_info({}), Lines{"(no provider installed)"});
        const auto bundle = vlm::crash::write_support_bundle(dir / "out");
        EXPECT_EQ(section(read_file(bundle / "manifest.txt"), "[crash reports]"),
                  Lines{"(crash handler not installed)"});
        fs::remove_all(bundle);
    }
    install_into(dir / "reports");
    // Installing without a provider also takes away the one an earlier test left.
    EXPECT_EQ(app_info({}), Lines{"(no provider installed)"});
    EXPECT_EQ(app_info({{"k", "v"}}), Lines{"k: v"});
    install_into(dir / "reports", [] { return vlm::crash::AppInfo{{"app", "test"}}; });
    EXPECT_EQ(app_info({{"k", "v"}}), (Lines{"app: test", "k: v"}));
    // A provider that throws must not cost the bundle: its message stands in place of its lines,
    // and the caller's pairs still follow.
    install_into(dir / "reports", []() -> vlm::crash::AppInfo { throw std::runtime_error("boom"); });
    EXPECT_EQ(app_info({{"k", "v"}}), (Lines{"(app info provider failed: boom)", "k: v"}));

    // A report folder that went away is noted, and the bundle goes on.
    fs::remove_all(dir / "reports");
    const auto bundle = vlm::crash::write_support_bundle(dir / "out");
    EXPECT_EQ(section(read_file(bundle / "manifest.txt"), "[crash reports]"),
              Lines{"(cannot list '" + (dir / "reports").string() + "': No such file or directory)"});
}

TEST(SupportBundle, AppInfoPairsHaveTheirControlBytesEscapedAndAreNotCut) {
    // A command line may hold a newline, ESC or BEL of an argument: written raw, a newline would
    // forge a line of its own in the manifest and in crash reports.
    TempDir dir;
    // Long enough that a fixed limit on a line's length would show as a cut.
    const std::string long_argument(5000, 'a');
    const std::string command_line = "velmora --data \"x\ny: forged\" --load \x1b[31m\x07 " + long_argument;
    // The newline becomes the four characters \x0a, so "y: forged" stays inside the command line's
    // own line.
    const std::string shown = "velmora --data \"x\\x0ay: forged\" --load \\x1b[31m\\x07 " + long_argument;
    install_into(dir / "reports", [command_line] { return vlm::crash::AppInfo{{"command line", command_line}}; });
    const auto bundle = vlm::crash::write_support_bundle(dir / "out", {}, nullptr, {{"key\rx", "v\tw\x7f"}});
    ASSERT_FALSE(bundle.empty());
    using Lines = std::vector<std::string>;
    // Keys are escaped like values: the carriage return becomes \x0d and the delete byte \x7f. The
    // tab stays as it is.
    EXPECT_EQ(section(read_file(bundle / "manifest.txt"), "[app info]"),
              (Lines{"command line: " + shown, "key\\x0dx: v\tw\\x7f"}));

    const std::string report = read_file(vlm::crash::write_report("app info test"));
    // The search text runs on to the header of the next section, so the crash report must hold the
    // whole line too, with nothing added after it.
    EXPECT_NE(report.find("\n== App info ==\ncommand line: " + shown + "\n\n== Minidump =="), std::string::npos)
        << report;
}

TEST(SupportBundle, AProviderFailureTextIsEscapedInTheManifestAndTheCrashReport) {
    // An exception's text may quote a value it refused: written raw, its newline would forge a line.
    TempDir dir;
    install_into(dir / "reports",
                 []() -> vlm::crash::AppInfo { throw std::runtime_error("bad value \"x\nforged: 1\" \x1b[31m"); });
    const std::string shown = "(app info provider failed: bad value \"x\\x0aforged: 1\" \\x1b[31m)";
    const auto bundle = vlm::crash::write_support_bundle(dir / "out");
    ASSERT_FALSE(bundle.empty());
    const std::string manifest = read_file(bundle / "manifest.txt");
    // The whole section is compared with a single line; a raw newline in the message would have
    // made a second one.
    EXPECT_EQ(section(manifest, "[app info]"), std::vector<std::string>{shown});
    EXPECT_EQ(manifest.find("\nforged"), std::string::npos) << manifest;

    const std::string report = read_file(vlm::crash::write_report("provider text test"));
    EXPECT_NE(report.find("\n== App info ==\n" + shown + "\n\n== Minidump =="), std::string::npos) << report;
    EXPECT_EQ(report.find("\nforged"), std::string::npos) << report;
}

TEST(SupportBundle, BundlesOfOneSecondGetTheirOwnFolders) {
    TempDir dir;
    // A bundle's name holds the time to the second, and the clock may move on between the two
    // calls. The loop tries again until the second name is the first with "-1" added, which shows
    // that both wanted the same name.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const auto first = vlm::crash::write_support_bundle(dir / "out");
        const auto second = vlm::crash::write_support_bundle(dir / "out");
        ASSERT_FALSE(first.empty());
        ASSERT_FALSE(second.empty());
        EXPECT_NE(first, second);
        EXPECT_TRUE(fs::exists(first / "manifest.txt"));
        EXPECT_TRUE(fs::exists(second / "manifest.txt"));
        // The checks above hold for each pair, whichever seconds it fell in; only this one needs a
        // shared second.
        if (second.filename() == first.filename().string() + "-1") return;
    }
    ADD_FAILURE() << "no two bundles were made within one second";
}

TEST(SupportBundle, FailsWhenTheFolderOrTheManifestCannotBeWritten) {
    TempDir dir;
    // A regular file stands where a parent folder is needed, so making the bundle's folder fails
    // with "Not a directory", for any user the tests run as.
    write_file(dir / "file", "x");
    std::string error;
    EXPECT_TRUE(vlm::crash::write_support_bundle(dir / "file" / "out", {}, &error).empty());
    EXPECT_TRUE(full_match(error, "cannot create support bundle folder '" + (dir / "file").string() +
                                      R"(/out/velmora-support-[0-9]{8}T[0-9]{6}Z': Not a directory)"))
        << error;

    // A provider that takes the manifest's name makes the manifest impossible to write.
    install_into(dir / "reports", [&] {
        // The provider runs when the bundle's folder is already there but the manifest is not yet
        // written. A folder of the manifest's name then makes opening it for writing fail.
        for (const auto& entry : fs::directory_iterator(dir / "out"))
            fs::create_directory(entry.path() / "manifest.txt");
        return vlm::crash::AppInfo{};
    });
    // Emptied so that the text of the first failure cannot be taken for that of the second.
    error.clear();
    EXPECT_TRUE(vlm::crash::write_support_bundle(dir / "out", {}, &error).empty());
    EXPECT_TRUE(full_match(error, R"(support bundle: cannot write '.*/manifest\.txt': Is a directory)")) << error;
    // Nothing half-made stays: no bundle without its manifest, no part folder.
    EXPECT_TRUE(fs::is_empty(dir / "out"));
}

// A killed bundle leaves its part folder and, killed while it took its name, the empty folder of
// that name. A later bundle into the same folder removes both when the part folder is a killed
// run's (no running writer holds its lock, whatever process id it is named with: in a container
// every run is process 1) and holds only a bundle's files; a running writer's, one with a user's
// file in it, and the empty folders of its stamp stay.
TEST(SupportBundle, ALaterBundleRemovesWhatAKilledOneLeft) {
    TempDir dir;
    install_into(dir / "reports");
    // Three kinds of process id: this process, one that has ended, and the parent, which still
    // runs.
    const std::string own = std::to_string(::getpid());
    const std::string dead = vlm::test::ended_process_id();
    const std::string live = std::to_string(::getppid());
    struct Case {
        // The text put in the process id's place in the part folder's name; it may carry a further
        // number, as in "-2".
        std::string pid;
        std::string users_file; ///< a file of the user's inside the part folder, none when empty
        // Tells whether the part folder goes, and with it the empty folders of the same stamp;
        // they go or stay together.
        bool removed;
        bool held = false; ///< a running writer holds its lock
    };
    // The lock decides, not the process id: the running parent's part goes when nobody holds it,
    // and the ended process's stays while its lock is held. A user's file keeps the part whether
    // it lies at the top, in a deeper folder under logs, in extra without a number in front, or in
    // crash without crash- in front. A part named with process id 0 stays too.
    const Case cases[] = {
        {own, "", true},
        {dead, "", true},
        {dead + "-2", "", true},
        {live, "", false, true},
        {dead, "", false, true},
        {live, "", true},
        {own, "notes.txt", false},
        {dead, "logs/old/velmora.log", false},
        {dead, "extra/notes.txt", false},
        {dead, "crash/notes.txt", false},
        {"0", "", false},
    };
    const std::string stamp = "20260101T000000Z";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pid + " " + c.users_file);
        const fs::path out = dir / "out";
        // Each case starts from an empty place, so that nothing an earlier case was right to leave
        // counts in this one.
        fs::remove_all(out);
        const fs::path part = out / (".velmora-support-" + stamp + "." + c.pid + ".part");
        // These four files are what a bundle writes itself, one at the top and one in each of its
        // folders; alone they do not keep the part folder from being removed.
        write_file(part / "manifest.txt", "Velmora support bundle");
        write_file(part / "logs" / "velmora.log", "log");
        write_file(part / "crash" / "crash-20260101T000000Z.txt", "report");
        write_file(part / "extra" / "1-big.txt", "extra");
        if (!c.users_file.empty()) write_file(part / c.users_file, "the user's");
        // Declared outside the if so that the lock is held until the end of this round, past the
        // writing of the new bundle.
        std::optional<vlm::test::HeldLock> held;
        if (c.held) held.emplace(part);
        // Stand for the name the killed run had taken, plain and with the number that a second
        // bundle of the same second gets.
        fs::create_directories(out / ("velmora-support-" + stamp));
        fs::create_directories(out / ("velmora-support-" + stamp + "-1"));
        write_file(out / "velmora-support-20260101T000001Z" / "kept.txt", "a bundle of another second");
        // Empty like the two above, but no part folder has its stamp, so nothing shows that a
        // killed run left it.
        fs::create_directories(out / "velmora-support-20260101T000002Z");

        const fs::path bundle = vlm::crash::write_support_bundle(out);
        ASSERT_FALSE(bundle.empty());
        EXPECT_EQ(fs::exists(part), !c.removed);
        EXPECT_EQ(fs::exists(out / ("velmora-support-" + stamp)), !c.removed);
        EXPECT_EQ(fs::exists(out / ("velmora-support-" + stamp + "-1")), !c.removed);
        EXPECT_TRUE(fs::exists(out / "velmora-support-20260101T000001Z" / "kept.txt"));
        EXPECT_TRUE(fs::exists(out / "velmora-support-20260101T000002Z")) << "no killed bundle of its stamp";
        // The file must also keep its contents, not just be there.
        if (!c.users_file.empty()) {
            EXPECT_EQ(read_file(part / c.users_file), "the user's");
        }
        // Whatever the older part's fate, the new bundle must be complete.
        EXPECT_TRUE(fs::exists(bundle / "manifest.txt"));
    }
}

} // namespace
