/*
 * Checks how a source of files is matched to a known edition and how the result reads as a report.
 * Most tests build an EditionDb and a MemorySource from the same small texts, alter some of them,
 * run identify and compare the result or its report. The tests on threads use LargeFolder, which
 * writes real files to disk. A result points into the EditionDb it was made from, so the database
 * must outlive it.
 */
#include <map>

#include <gtest/gtest.h>

#include <vlm/content/identify.hpp>
#include <vlm/core/sha256.hpp>
#include <vlm/core/work_pool.hpp>

#include "log_capture.hpp"
#include "test_support.hpp"

namespace {

using namespace vlm::content;

/// A source over bytes held in memory; counts reads, so tests can see what was hashed.
class MemorySource final : public Source {
public:
    // The list is built from bytes_ and not from the parameter, which has been moved from by then.
    // Sorting comes last, once all entries are in.
    MemorySource(std::string name, std::map<std::string, std::string> files) : bytes_(std::move(files)) {
        name_ = std::move(name);
        for (const auto& [path, data] : bytes_)
            files_.push_back({path, data.size()});
        sort_files();
    }
    // This text shows up in the first line of the report, as in "cd (folder, 6 files)".
    std::string_view type() const override { return "folder"; }
    // Hands over a whole file in one piece, and makes no sink call for an empty one. The counting
    // takes no lock, so tests that hash on threads use a folder on disk instead.
    void read(const SourceFile& file, const ByteSink& sink) const override {
        ++reads[file.path];
        const std::string& data = bytes_.at(file.path);
        if (!data.empty()) sink({reinterpret_cast<const std::uint8_t*>(data.data()), data.size()});
    }
    // Mutable because read is const. A file that was never read has no entry, which tests check
    // with count.
    mutable std::map<std::string, int> reads;

private:
    std::map<std::string, std::string> bytes_;
};

std::string digest(const std::string& bytes) {
    return vlm::core::sha256_hex(std::string_view(bytes));
}

/// An edition of these files (path, kind, bytes); the program file is `exe`.
Edition edition(std::string id, std::int32_t priority, std::string exe, std::string prefix,
                const std::vector<std::tuple<std::string, FileKind, std::string>>& files) {
    Edition e;
    e.id = std::move(id);
    e.name = "Edition " + e.id;
    e.language = "en";
    e.medium = "cd";
    e.priority = priority;
    e.exe = std::move(exe);
    e.install_prefix = std::move(prefix);
    for (const auto& [path, kind, bytes] : files) {
        e.files.push_back({path, kind, bytes.size(), digest(bytes)});
        // The program file's size and digest are copied from its own entry, so exe has to match
        // one of the paths exactly.
        if (path == e.exe) {
            e.exe_size = bytes.size();
            e.exe_sha256 = digest(bytes);
        }
    }
    // Manifest order is by path. Progress calls and reported files follow it, and the tests rely
    // on positions in it.
    std::sort(e.files.begin(), e.files.end(), [](auto& a, auto& b) { return a.path < b.path; });
    return e;
}

// Shared by the editions and the sources, so that their digests agree unless a test changes the
// bytes on purpose.
const std::string exe_bytes = "the program file";
const std::string map_bytes = "map data";

// Three files lie below the install prefix HD/ and two outside it. README.TXT is the one file of
// kind extra, which an import does not need.
Edition cd_edition(std::string id = "test-cd", std::int32_t priority = 100) {
    return edition(std::move(id), priority, "HD/_.EXE", "HD/",
                   {{"HD/_.EXE", FileKind::game, exe_bytes},
                    {"HD/DIP.DAT", FileKind::game, "options"},
                    {"HD/DATA.DAT", FileKind::game, "data"},
                    {"MAP01/MB.DAT", FileKind::map, map_bytes},
                    {"README.TXT", FileKind::extra, "read me"}});
}

// The same five files as in cd_edition. The root is put straight in front of each path, so it must
// end in a slash.
std::map<std::string, std::string> cd_files(const std::string& root = "") {
    return {{root + "HD/_.EXE", exe_bytes},
            {root + "HD/DIP.DAT", "options"},
            {root + "HD/DATA.DAT", "data"},
            {root + "MAP01/MB.DAT", map_bytes},
            {root + "README.TXT", "read me"}};
}

EditionDb db_of(std::vector<Edition> editions) {
    EditionDb db;
    for (auto& e : editions)
        db.add(std::move(e));
    return db;
}

TEST(Identify, CompleteMediumCopyHashesEachFileOnce) {
    const EditionDb db = db_of({cd_edition()});
    auto files = cd_files();
    files["EXTRA.BIN"] = "unknown";
    const MemorySource source("cd", files);
    std::vector<std::tuple<std::string, std::uint64_t, std::uint64_t>> progress;
    IdentifyOptions options;
    // Called as a file's turn comes, so done counts the bytes of the files before it and not its
    // own.
    options.progress = [&](std::string_view what, std::string_view name, std::uint64_t done, std::uint64_t total) {
        EXPECT_EQ(what, "hash");
        progress.emplace_back(std::string(name), done, total);
    };
    const auto id = identify(source, db, options);
    ASSERT_NE(id.edition, nullptr);
    EXPECT_TRUE(id.exe_match);
    EXPECT_FALSE(id.installed_layout);
    EXPECT_EQ(id.exe, "HD/_.EXE");
    EXPECT_TRUE(id.complete());
    EXPECT_EQ(id.unknown, std::vector<std::string>{"EXTRA.BIN"});
    // The program file serves both to recognise the edition and to check the manifest, yet it is
    // read once.
    for (const auto& [path, count] : source.reads)
        EXPECT_EQ(count, 1) << path;
    // Five calls for six files: EXTRA.BIN is in no manifest, so it is not part of the progress.
    ASSERT_EQ(progress.size(), 5u);
    // The total is the manifest's 4 + 7 + 16 + 8 + 7 = 42 bytes. HD/DATA.DAT sorts first and
    // starts at 0; README.TXT with its 7 bytes comes last and starts at 35.
    EXPECT_EQ(progress[0], std::make_tuple(std::string("HD/DATA.DAT"), 0u, 42u));
    EXPECT_EQ(std::get<1>(progress[4]), 42u - 7u);
    EXPECT_EQ(identification_report(id, 20), "source:  cd (folder, 6 files)\n"
                                             "edition: test-cd - Edition test-cd (recognised by HD/_.EXE)\n"
                                             "layout:  CD medium\n"
                                             "files:   5 ok, 0 missing, 0 different (of 5; needed for import: 4 ok, "
                                             "0 missing, 0 different)\n"
                                             "unknown files (not in the manifest, ignored): 1: EXTRA.BIN\n"
                                             "result:  complete, can be imported\n");
}

TEST(Identify, ChoosesByPriorityThenTheShallowestCopy) {
    // Two copies of one edition: the one nearer the top wins.
    auto files = cd_files("DEEP/ER/");
    // The two roots differ, so the merge replaces nothing and the source holds ten files.
    for (auto& [path, bytes] : cd_files("TOP/"))
        files[path] = bytes;
    // DEEP/ER/ sorts before TOP/, so the result shows that depth decides and not the order of
    // names.
    const auto copies = identify(MemorySource("s", files), db_of({cd_edition()}), {});
    EXPECT_EQ(copies.root, "TOP/");
    EXPECT_EQ(copies.exe, "TOP/HD/_.EXE");

    // Two editions of one program file: the smaller priority number wins, even deeper down.
    auto two = cd_files("A/");
    // The edition that should win is added last, so being first in the database cannot explain the
    // result.
    const EditionDb db = db_of({cd_edition("late", 50), cd_edition("early", 10)});
    EXPECT_EQ(identify(MemorySource("s", two), db, {}).edition->id, "early");
    // With equal priorities the smaller id wins, again against the order of adding.
    const EditionDb tie = db_of({cd_edition("b-ed", 10), cd_edition("a-ed", 10)});
    EXPECT_EQ(identify(MemorySource("s", two), tie, {}).edition->id, "a-ed");
}

TEST(Identify, InstalledCopyLacksTheFilesOutsideThePrefix) {
    const EditionDb db = db_of({cd_edition()});
    // The folder is called GAME and not HD: an installed copy is found by its program file,
    // whatever its folder is named.
    const MemorySource source("hd",
                              {{"GAME/_.EXE", exe_bytes}, {"GAME/DIP.DAT", "options"}, {"GAME/DATA.DAT", "data"}});
    const auto id = identify(source, db, {});
    EXPECT_TRUE(id.installed_layout);
    EXPECT_EQ(id.root, "GAME/");
    // The install prefix is replaced by the root: HD/DATA.DAT loses HD/ and gains GAME/.
    EXPECT_EQ(id.source_path("HD/DATA.DAT"), "GAME/DATA.DAT");
    // A path outside the prefix has no place in an installed copy, which an empty result
    // expresses.
    EXPECT_EQ(id.source_path("MAP01/MB.DAT"), "");
    // Both files outside HD/ are missing, but README.TXT is of kind extra, so one missing file
    // counts against the import and the other is mentioned as ignored.
    EXPECT_EQ(identification_report(id, 20),
              "source:  hd (folder, 3 files)\n"
              "edition: test-cd - Edition test-cd (recognised by GAME/_.EXE)\n"
              "layout:  installed copy (contents of the medium's HD/) in sub folder GAME/\n"
              "files:   3 ok, 2 missing, 0 different (of 5; needed for import: 3 ok, 1 missing, 0 different)\n"
              "missing (needed) (1):\n"
              "  MAP01/MB.DAT (map)\n"
              "missing (not needed, ignored): 1\n"
              "result:  incomplete: an installed copy lacks the files that stay on the CD (maps, videos, music); add "
              "the CD or a CD image as another source\n");
}

TEST(Identify, OptionsFileMayChangeButOtherFilesMayNot) {
    const EditionDb db = db_of({cd_edition()});
    auto files = cd_files();
    files["HD/DIP.DAT"] = "OPTIONS"; // same size, rewritten by the game
    files["HD/DATA.DAT"] = "DATA";   // same size, changed
    files["MAP01/MB.DAT"] = "longer map data";
    // The capture has to exist before identify runs, or the message about the options file would
    // be missed.
    vlm::test::LogCapture log;
    const MemorySource source("cd", files);
    const auto id = identify(source, db, {});
    EXPECT_FALSE(id.complete());
    EXPECT_EQ(log.lines_with("'HD/DIP.DAT' was changed by the game (user data); accepted").size(), 1u);
    EXPECT_EQ(source.reads.count("MAP01/MB.DAT"), 0u) << "a file of another size is not hashed";
    const std::string report = identification_report(id, 20);
    // The two differences read differently: DATA.DAT has the right size and is shown by digest,
    // while MB.DAT is shown by its 15 bytes against 8, since no digest was taken.
    EXPECT_NE(report.find("different (2):\n  HD/DATA.DAT: sha256 " + digest("DATA") + ", expected " + digest("data") +
                          "\n  MAP01/MB.DAT: size 15, expected 8\n"),
              std::string::npos)
        << report;
    EXPECT_TRUE(report.ends_with("result:  incomplete or modified: the files listed above must be present and "
                                 "unchanged\n"));

    // The allowance for the options file ends at its size: 14 bytes instead of 7 make it
    // different, the third one beside DATA.DAT and MB.DAT.
    files["HD/DIP.DAT"] = "longer options";
    EXPECT_EQ(identify(MemorySource("cd", files), db, {}).count(FileStatus::different, false), 3u);
}

TEST(Identify, FallsBackToNamesAndSizes) {
    const EditionDb db = db_of({cd_edition()});
    auto files = cd_files();
    files["HD/_.EXE"] = "the program FILE"; // known name and size, unknown digest
    const MemorySource changed("cd", files);
    // No digest of a program file matches here, so the edition is found through the names and
    // sizes of the files. exe_match tells this guess from a real recognition.
    const auto id = identify(changed, db, {});
    ASSERT_NE(id.edition, nullptr);
    EXPECT_FALSE(id.exe_match);
    EXPECT_NE(identification_report(id, 20).find(
                  "edition: test-cd - Edition test-cd\n         CLOSEST MATCH by file names only: HD/_.EXE has an "
                  "unknown sha256 " +
                  digest("the program FILE") + " (modified or unknown build)\n"),
              std::string::npos);

    // One matching file is not enough; the program file is still named.
    const MemorySource one("one", {{"HD/_.EXE", "the program FILE"}, {"HD/OTHER.DAT", "data"}});
    // The program file matches by name and size, but HD/OTHER.DAT is in no manifest, so a single
    // match is left.
    const auto none = identify(one, db, {});
    EXPECT_EQ(none.edition, nullptr);
    EXPECT_EQ(identification_report(none, 20), "source:  one (folder, 2 files)\n"
                                               "edition: not recognised (found HD/_.EXE with unknown sha256 " +
                                                   digest("the program FILE") + ")\n");
    // With no program file to name, the report ends after "not recognised".
    EXPECT_EQ(identification_report(identify(MemorySource("e", {}), db, {}), 20),
              "source:  e (folder, 0 files)\nedition: not recognised\n");

    // An edition known by its program file only is never guessed from names, and never complete.
    Edition exe_only = cd_edition("bare");
    // cd_edition fills in a file list, so it is cleared along with the change of status.
    exe_only.status = EditionStatus::exe_only;
    exe_only.files.clear();
    const EditionDb exe_only_db = db_of({exe_only});
    // This source was matched by names above; without a file list there is nothing to compare
    // names with.
    EXPECT_EQ(identify(changed, exe_only_db, {}).edition, nullptr);
    const MemorySource full("cd", cd_files());
    // Here the program file has the known digest, so the build is recognised, but it still does
    // not count as complete.
    const auto bare = identify(full, exe_only_db, {});
    EXPECT_FALSE(bare.complete());
    EXPECT_TRUE(identification_report(bare, 20).ends_with(
        "result:  this build is known by its EXE only; its file list has not been recorded "
        "yet, so it cannot be verified or imported\n"));
}

TEST(Identify, ReportCutsLongLists) {
    std::vector<std::tuple<std::string, FileKind, std::string>> many = {{"_.EXE", FileKind::game, exe_bytes}};
    std::map<std::string, std::string> files = {{"_.EXE", exe_bytes}};
    for (int i = 0; i < 5; ++i) {
        // The manifest wants F0 to F4 and the source offers U0 to U4, so five files are missing
        // and five are unknown at once.
        many.emplace_back("F" + std::to_string(i), FileKind::game, "x");
        files["U" + std::to_string(i)] = "u";
    }
    Edition e = edition("cut", 1, "_.EXE", "", many);
    // An expected track makes the report add its audio line, which for a folder says that the
    // music needs a CD image.
    e.audio.push_back({2, 100, digest("")});
    const MemorySource source("s", files);
    const EditionDb db = db_of({e});
    const auto id = identify(source, db, {});
    // With a limit of 2, the list of missing files shows two and counts the other 5 - 2 = 3, while
    // the unknown files on one line end in dots.
    const std::string report = identification_report(id, 2);
    EXPECT_NE(report.find("missing (needed) (5):\n  F0 (game)\n  F1 (game)\n  ... and 3 more\n"), std::string::npos);
    EXPECT_NE(report.find("unknown files (not in the manifest, ignored): 5: U0 U1 ...\n"), std::string::npos);
    EXPECT_NE(report.find("audio:   1 CD-audio tracks expected; a folder has no audio tracks (use a CD image to "
                          "import the music)\n"),
              std::string::npos);
}

/// A game folder of a dozen chunk-sized files, enough for identify to hash them on threads.
struct LargeFolder {
    // Declared first and therefore destroyed last: the folder on disk stays until the source that
    // reads from it is gone.
    vlm::test::TempDir dir;
    std::vector<std::tuple<std::string, FileKind, std::string>> files;
    EditionDb db;
    std::unique_ptr<Source> source;

    LargeFolder() {
        files.emplace_back("HD/_.EXE", FileKind::game, exe_bytes);
        // Numbers from 10 to 21 have two digits throughout, so the order by path is also the order
        // by number. The sizes grow by 17 bytes from file to file, so no two are equal.
        for (int i = 0; i < 12; ++i)
            files.emplace_back("DATA/F" + std::to_string(10 + i) + ".DAT", FileKind::game,
                               vlm::test::random_bytes(source_chunk_size + 17 * i, 60 + i));
        // The files are written before the source is opened, because opening lists what is there.
        for (const auto& [path, kind, bytes] : files)
            vlm::test::write_file(dir / "game" / path, bytes);
        db = db_of({edition("big", 1, "HD/_.EXE", "", files)});
        source = open_folder_source(dir / "game");
    }
};

TEST(Identify, ManyFilesAreHashedOnThreadsAndReportedInManifestOrder) {
    const LargeFolder large;
    // A reference into the database, valid as long as large lives. The address checks below
    // compare against it.
    const Edition& e = large.db.all().front();
    constexpr std::size_t f17 = 7; // manifest order: DATA/F10.DAT ... DATA/F21.DAT, HD/_.EXE
    ASSERT_EQ(e.files[f17].path, "DATA/F17.DAT");
    // As long as the original, so the size gives nothing away and the change shows up in the
    // digest alone.
    const std::string other_bytes(e.files[f17].size, 'x');
    // Seven bytes instead of more than a chunk: the size settles it, and the file is left out of
    // hashing and progress.
    vlm::test::write_file(large.dir / "game/DATA/F15.DAT", "changed");
    vlm::test::write_file(large.dir / "game/DATA/F17.DAT", other_bytes);
    // Opened anew, since the source in large still lists the sizes from before the two changes.
    const std::unique_ptr<Source> source = open_folder_source(large.dir / "game");
    std::vector<std::tuple<std::string, std::uint64_t, std::uint64_t>> progress;
    IdentifyOptions options;
    options.progress = [&](std::string_view, std::string_view name, std::uint64_t done, std::uint64_t total) {
        progress.emplace_back(std::string(name), done, total);
    };
    const auto id = identify(*source, large.db, options);
    ASSERT_EQ(id.edition, &e);

    // Every file but the one of another size is hashed, in manifest order, with the bytes before it.
    std::vector<std::tuple<std::string, std::uint64_t, std::uint64_t>> expected;
    std::uint64_t total = 0;
    // The skipped file counts neither in the total nor in the running sum, so the last call's done
    // plus that file's size reaches the total.
    for (const ManifestFile& f : e.files)
        if (f.path != "DATA/F15.DAT") total += f.size;
    std::uint64_t done = 0;
    for (const ManifestFile& f : e.files) {
        if (f.path == "DATA/F15.DAT") continue;
        expected.emplace_back(f.path, done, total);
        done += f.size;
    }
    // Compared as a whole, so the calls must come in manifest order even if a later file is
    // finished sooner.
    EXPECT_EQ(progress, expected);
    ASSERT_EQ(id.files.size(), e.files.size());
    for (std::size_t i = 0; i < e.files.size(); ++i) {
        SCOPED_TRACE(e.files[i].path);
        EXPECT_EQ(id.files[i].file, &e.files[i]);
        const bool changed = e.files[i].path == "DATA/F15.DAT" || e.files[i].path == "DATA/F17.DAT";
        EXPECT_EQ(id.files[i].status, changed ? FileStatus::different : FileStatus::ok);
    }
    // A file with the right size and wrong bytes keeps the digest that was found, which the report
    // can then show.
    EXPECT_EQ(id.files[f17].sha256, digest(other_bytes));
}

TEST(Identify, OnThreadsACancelStopsAtOnceAndTheFirstUnreadableFileWins) {
    const LargeFolder large;
    int calls_after = 0;
    bool cancelled = false;
    IdentifyOptions options;
    options.progress = [&](std::string_view, std::string_view name, std::uint64_t, std::uint64_t) {
        // Counts calls that arrive after the throw; one late call from the hashing of another file
        // would fail the test.
        if (cancelled) ++calls_after;
        // The fifth file in manifest order, so there are files before it and more still waiting
        // when the cancel comes.
        if (name == "DATA/F14.DAT") {
            cancelled = true;
            throw ImportCancelled();
        }
    };
    // The exception has to arrive with its own type, not as a general content error.
    EXPECT_THROW(identify(*large.source, large.db, options), ImportCancelled);
    EXPECT_EQ(calls_after, 0);

    // Files that vanish after the source was listed: the error is the first one's in manifest order.
    std::filesystem::remove(large.dir / "game/DATA/F19.DAT");
    // Two files are gone, and F19 was removed first. Whichever thread fails first, the error must
    // name F13, the earlier one in the manifest.
    std::filesystem::remove(large.dir / "game/DATA/F13.DAT");
    try {
        // Uses the source opened in the constructor, which still lists both removed files, so
        // reading them fails instead of counting them as missing.
        identify(*large.source, large.db, {});
        FAIL() << "no error";
    } catch (const ContentError& error) {
        EXPECT_NE(std::string(error.what()).find("DATA/F13.DAT"), std::string::npos) << error.what();
    }
}

} // namespace
