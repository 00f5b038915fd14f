/*
 * Runs imports and probes on made-up editions and checks the status, messages, event order and
 * files left on disk. Each test starts from a Tree of file contents, derives an Edition whose
 * sizes and digests describe it, adds that to an EditionDb and writes a Tree out as a source
 * folder or floppy image. options_for then carries the sources, the target and an optional
 * Recorder into import_sources or probe_sources. Mismatches come from letting the written files
 * and the Edition drift apart, before the run or from inside a progress callback. The floppy and
 * JSON checks call mkfs.fat, mtools and jq as outside programs.
 */
#include <vlm/content/import.hpp>
#include <vlm/content/import_lock.hpp>
#include <vlm/content/import_record.hpp>
#include <vlm/content/source.hpp>
#include <vlm/core/sha256.hpp>

#include <gtest/gtest.h>

#include <map>

#include <fmt/format.h>

#include "fixtures.hpp"
#include "test_support.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vlm::content;
using vlm::test::random_bytes;
using vlm::test::read_file;
using vlm::test::run_tool;
using vlm::test::run_tool_ok;
using vlm::test::TempDir;
using vlm::test::write_file;

using Tree = std::map<std::string, std::string>; // manifest path -> bytes

/// A made-up edition whose program file is "GAME.EXE", and a folder that holds it.
Tree edition_tree(std::uint32_t seed) {
    // Each random file takes its own seed, from seed to seed + 3, so callers space their seeds (1,
    // 10, 20, 50) to keep two trees from sharing one. As a map, the tree iterates by path:
    // DATA/SOUNDS.DAT, DIP.DAT, GAME.EXE, MAP01/MB.DAT, README.TXT. The expected orders in the
    // tests rest on that.
    return {{"GAME.EXE", random_bytes(5000, seed)},
            {"DATA/SOUNDS.DAT", random_bytes(70'000, seed + 1)},
            {"MAP01/MB.DAT", random_bytes(3000, seed + 2)},
            {"DIP.DAT", random_bytes(16, seed + 3)},
            {"README.TXT", "read me\n"}};
}

// Sizes and digests are computed from the tree as it is now, so altering a copy of the tree later
// gives files that no longer match the edition. The tree must hold GAME.EXE, since at() throws
// without it.
Edition edition_of(const std::string& id, std::int32_t priority, const Tree& tree, const std::string& medium = "cd") {
    Edition e;
    e.id = id;
    e.name = "Made-up " + id;
    e.language = "en";
    e.medium = medium;
    e.priority = priority;
    e.exe = "GAME.EXE";
    e.exe_size = tree.at("GAME.EXE").size();
    e.exe_sha256 = vlm::core::sha256_hex(tree.at("GAME.EXE"));
    for (const auto& [path, bytes] : tree) {
        // The kind follows from the path alone: a path starting with "MAP" is a map, README.TXT is
        // an extra, and the rest are game files. An extra is not needed for a complete edition, so
        // a standard tree has five files but four to import.
        const FileKind kind = path.starts_with("MAP") ? FileKind::map
                              : path == "README.TXT"  ? FileKind::extra
                                                      : FileKind::game;
        e.files.push_back({path, kind, bytes.size(), vlm::core::sha256_hex(bytes)});
    }
    return e;
}

// Returns the folder itself, so that a call can initialise a path directly, as OneEdition::source
// does.
fs::path write_tree(const fs::path& folder, const Tree& tree) {
    for (const auto& [path, bytes] : tree)
        write_file(folder / path, bytes);
    return folder;
}

/// Every event's "type", in order.
struct Recorder {
    // The raw JSON text of the events, kept whole so that tests can also search it for fields
    // other than the type.
    std::vector<std::string> events;
    // Cuts the type out by text search instead of parsing: the marker "type":" is 8 characters
    // long, so the value starts 8 past its position and runs to the next quote. Each event must
    // contain the marker.
    std::vector<std::string> types() const {
        std::vector<std::string> out;
        for (const std::string& e : events) {
            const std::size_t at = e.find("\"type\":\"") + 8;
            out.push_back(e.substr(at, e.find('"', at) - at));
        }
        return out;
    }
};

// The callback keeps the bare recorder pointer, so the recorder must outlive each run made with
// these options. Without a recorder, the events callback stays unset.
ImportOptions options_for(std::vector<fs::path> sources, fs::path target, Recorder* recorder = nullptr) {
    ImportOptions options;
    options.sources = std::move(sources);
    options.target = std::move(target);
    if (recorder) options.events = [recorder](const std::string& e) { recorder->events.push_back(e); };
    return options;
}

// The directory iterator throws when the folder does not exist, so a caller that may have no
// target yet has to check first.
std::vector<fs::path> part_files(const fs::path& folder) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.path().string().ends_with(".part")) found.push_back(entry.path());
    return found;
}

/// One edition in a folder, and where it goes.
struct OneEdition {
    // The declaration order matters. Members are initialised from top to bottom, and source writes
    // the tree into dir, so both must come before it. The tests also unpack the members by
    // position, so a new or moved member breaks their structured bindings.
    TempDir dir;
    Tree tree;
    EditionDb db;
    fs::path source = write_tree(dir / "game", tree);
    // Only a path: the folder is not created here, so a test can check that a refused run left
    // nothing in it.
    fs::path target = dir / "data";

    explicit OneEdition(Tree files = edition_tree(1)) : tree(std::move(files)) {
        // Runs after the members are set up, so the edition is computed from the moved-in tree,
        // the same bytes that source already holds on disk.
        db.add(edition_of("made-cd", 5, tree));
    }
};

TEST(ImportRun, CopiesVerifiesAndLeavesPresentFilesAlone) {
    const OneEdition one;
    const auto& [dir, tree, db, source, target] = one;

    Recorder first;
    const ImportResult result = import_sources(options_for({source}, target, &first), db);
    ASSERT_EQ(result.status, ImportStatus::ok) << result.message;
    EXPECT_EQ(result.message, "imported 1 edition(s) into " + target.string());
    ASSERT_EQ(result.editions.size(), 1u);
    EXPECT_EQ(result.editions[0].files_total, 4u); // the read-me is an extra, not imported
    EXPECT_EQ(result.editions[0].files_copied, 4u);
    EXPECT_EQ(result.available, std::vector<std::string>{"made-cd"});
    EXPECT_EQ(result.music, "opl:made-cd");
    for (const auto& [path, bytes] : tree) {
        if (path == "README.TXT") continue;
        EXPECT_EQ(read_file(target / "editions/made-cd/files" / path), bytes) << path;
    }
    EXPECT_FALSE(fs::exists(target / "editions/made-cd/files/README.TXT"));
    EXPECT_TRUE(read_record(target / "editions/made-cd/imported.tsv").complete);
    // One source event, then the edition's own events with one "file" per imported file, then the
    // index warning, and the result last.
    EXPECT_EQ(first.types(), (std::vector<std::string>{"source", "edition_start", "file", "file", "file", "file",
                                                       "edition_done", "warning", "result"}));
    // The index warns that a CD edition imported from a folder brings no music.
    ASSERT_EQ(result.warnings.size(), 1u);
    EXPECT_TRUE(result.warnings[0].starts_with("made-cd: no CD image among the sources")) << result.warnings[0];
    // jq -e exits with 0 only if the expression yields neither false nor null, so the exit code
    // checks both that the JSON parses and that its content is right.
    const auto json = run_tool({"jq", "-e", ".status == \"ok\" and (.editions | length) == 1"}, {},
                               import_result_to_json(result, true));
    EXPECT_EQ(json.exit_code, 0) << json.out << json.err;

    // Again: every file but the options file is found verified and keeps its modification time.
    const fs::path kept = target / "editions/made-cd/files/DATA/SOUNDS.DAT";
    // Two days back is far enough from now that rewriting the file would show as a changed time.
    const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(48);
    fs::last_write_time(kept, old_time);
    Recorder second;
    const ImportResult again = import_sources(options_for({source}, target, &second), db);
    ASSERT_EQ(again.status, ImportStatus::ok) << again.message;
    // The one copy is DIP.DAT, which is written again even though it is unchanged. The other three
    // of the four files are skipped.
    EXPECT_EQ(again.editions[0].files_copied, 1u);
    EXPECT_EQ(again.editions[0].files_skipped, 3u);
    EXPECT_EQ(fs::last_write_time(kept), old_time);
    // Checks through the events that the single copied file is DIP.DAT, which the counts alone do
    // not tell.
    std::size_t copied_events = 0;
    for (const std::string& e : second.events)
        if (e.find("\"action\":\"copied\"") != std::string::npos) {
            ++copied_events;
            EXPECT_NE(e.find("\"path\":\"DIP.DAT\""), std::string::npos) << e;
        }
    EXPECT_EQ(copied_events, 1u);

    // A destination with one byte changed, or of another size, is replaced.
    std::string changed = tree.at("DATA/SOUNDS.DAT");
    // Flipping one bit keeps the size at 70,000 bytes, so only the digest can reveal the change.
    // GAME.EXE below gets 5 bytes instead of 5000 and covers the size mismatch.
    changed[100] ^= 1;
    write_file(kept, changed);
    write_file(target / "editions/made-cd/files/GAME.EXE", "short");
    const ImportResult mended = import_sources(options_for({source}, target), db);
    // Three copies: the two damaged files and DIP.DAT, which is copied on each run. MAP01/MB.DAT
    // is still intact and is left alone.
    EXPECT_EQ(mended.editions[0].files_copied, 3u);
    EXPECT_EQ(read_file(kept), tree.at("DATA/SOUNDS.DAT"));
    EXPECT_TRUE(part_files(target).empty());
}

TEST(ImportRun, ArgumentChecks) {
    const OneEdition one;
    const auto& [dir, tree, db, source, target] = one;
    struct Case {
        std::vector<fs::path> sources;
        fs::path target;
        ImportStatus status;
        std::string message;
    };
    // The first case lacks both source and target, which fixes that the source is checked first.
    // The "sub/.." case names the source by a detour through a folder that does not exist: it must
    // be recognised as the source, yet the message repeats the path as given. The last case turns
    // the nesting round, and a target that contains the source is allowed.
    const Case cases[] = {
        {{}, {}, ImportStatus::invalid_arguments, "no source given"},
        {{source}, {}, ImportStatus::invalid_arguments, "no target folder given"},
        {{source},
         source,
         ImportStatus::invalid_arguments,
         "target '" + source.string() + "' lies inside source '" + source.string() + "'"},
        {{source},
         source / "sub" / "..",
         ImportStatus::invalid_arguments,
         "target '" + (source / "sub" / "..").string() + "' lies inside source '" + source.string() + "'"},
        {{source},
         source / "data",
         ImportStatus::invalid_arguments,
         "target '" + (source / "data").string() + "' lies inside source '" + source.string() + "'"},
        {{source}, dir.path(), ImportStatus::ok, "imported 1 edition(s) into " + dir.path().string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        Recorder recorder;
        const ImportResult result = import_sources(options_for(c.sources, c.target, &recorder), db);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.message, c.message);
        // The successful case emits the events of a full import, so the checks below hold only for
        // refused arguments.
        if (c.status == ImportStatus::ok) continue;
        // Refused arguments still produce a result event, with its fields present but empty, so a
        // listener always gets an ending.
        EXPECT_EQ(recorder.types(), std::vector<std::string>{"result"});
        EXPECT_NE(recorder.events[0].find(R"("available":"","primary":"","music":"","maps":0)"), std::string::npos)
            << recorder.events[0];
        // The arguments are rejected before any source is looked at, so not even an entry for the
        // given folder appears.
        EXPECT_TRUE(result.sources.empty());
    }
}

TEST(ImportRun, SourceProblemsStopBeforeCopying) {
    const OneEdition one;
    const auto& [dir, tree, db, known, target] = one;
    const fs::path unknown = write_tree(dir / "other", {{"X.DAT", "x"}});

    // Two of the three sources are bad. The message names the first bad one in the given order,
    // while each source still gets its own entry, so the report on the absent folder is not lost.
    const ImportResult mixed = import_sources(options_for({known, unknown, dir / "gone"}, target), db);
    EXPECT_EQ(mixed.status, ImportStatus::source_problem);
    EXPECT_EQ(mixed.message, "source '" + unknown.string() + "' is not a known edition");
    ASSERT_EQ(mixed.sources.size(), 3u);
    EXPECT_EQ(mixed.sources[0].edition, "made-cd");
    EXPECT_EQ(mixed.sources[1].type, "folder");
    EXPECT_EQ(mixed.sources[2].report, "source '" + (dir / "gone").string() + "' does not exist");
    EXPECT_FALSE(fs::exists(target / "editions"));

    // An edition with 12 needed files missing names ten of them and counts the rest.
    Tree bigger = tree;
    // Numbering from 10 keeps two digits throughout, so path order equals number order: F10 to
    // F21. The message names F10 to F19 and counts F20 and F21 as "2 more". Despite the folder
    // name EXTRA, edition_of classes these as game files, so they are needed.
    for (int i = 0; i < 12; ++i)
        bigger["EXTRA/F" + std::to_string(10 + i) + ".DAT"] = "file " + std::to_string(i);
    EditionDb wider;
    // The new database expects the bigger tree, while the folder on disk still holds only the
    // original one.
    wider.add(edition_of("made-cd", 5, bigger));
    const ImportResult incomplete = import_sources(options_for({known}, target), wider);
    EXPECT_EQ(incomplete.status, ImportStatus::source_problem);
    EXPECT_EQ(incomplete.message,
              "edition made-cd is incomplete: 12 needed file(s) missing or different in every source (EXTRA/F10.DAT, "
              "EXTRA/F11.DAT, EXTRA/F12.DAT, EXTRA/F13.DAT, EXTRA/F14.DAT, EXTRA/F15.DAT, EXTRA/F16.DAT, "
              "EXTRA/F17.DAT, EXTRA/F18.DAT, EXTRA/F19.DAT and 2 more)");
}

TEST(ImportRun, EditionsGoInDatabaseOrderWithTheirOwnProviders) {
    TempDir dir;
    const Tree a = edition_tree(10);
    const Tree b = edition_tree(20);
    EditionDb db;
    // The ids run against the alphabet, and the second edition's folder is passed first below.
    // Neither sorting by id nor following the sources would give the expected order. Priorities
    // agree with the order of adding, so this test does not tell those two apart.
    db.add(edition_of("zz-first", 1, a));
    db.add(edition_of("aa-second", 2, b));
    // Two copies of the first edition: each file comes from the first copy that has it intact.
    Tree broken = a;
    // One flipped bit makes this file unusable in the first copy, while its size and the other
    // files stay right.
    broken["DATA/SOUNDS.DAT"][7] ^= 1;
    const fs::path copy1 = write_tree(dir / "a1", broken);
    const fs::path copy2 = write_tree(dir / "a2", a);
    const fs::path other = write_tree(dir / "b", b);

    const ImportResult result = import_sources(options_for({other, copy1, copy2}, dir / "data"), db);
    ASSERT_EQ(result.status, ImportStatus::ok) << result.message;
    ASSERT_EQ(result.editions.size(), 2u);
    EXPECT_EQ(result.editions[0].id, "zz-first");
    // Both copies are listed, in the order given, because both supply files: copy1 the intact ones
    // and copy2 the sound file.
    EXPECT_EQ(result.editions[0].sources, (std::vector<std::string>{copy1.string(), copy2.string()}));
    EXPECT_EQ(result.editions[1].id, "aa-second");
    EXPECT_EQ(read_file(dir / "data/editions/zz-first/files/DATA/SOUNDS.DAT"), a.at("DATA/SOUNDS.DAT"));
    EXPECT_EQ(result.available, (std::vector<std::string>{"zz-first", "aa-second"}));
    EXPECT_EQ(result.primary, "zz-first");
}

TEST(ImportRun, CopyFailuresLeaveNoPartFileAndKeepTheIndex) {
    const OneEdition one;
    const auto& [dir, tree, db, source, target] = one;
    // A good import first, so that there is an index and a set of copied files for the failing run
    // to preserve.
    ASSERT_EQ(import_sources(options_for({source}, target), db).status, ImportStatus::ok);
    const std::string index = read_file(target / "import.json");

    // The source file changes between identification and copying.
    ImportOptions options = options_for({source}, target);
    // Without force, the files verified by the first import would be skipped, and the changed
    // source would go unnoticed.
    options.force = true;
    // The progress call for a file comes before its bytes are copied, which makes it the place to
    // swap the source. The new content has the same 70,000 bytes, so the failure has to come from
    // the digest.
    options.progress = [&](std::string_view stage, std::string_view item, std::uint64_t, std::uint64_t) {
        if (stage == "copy" && item == "DATA/SOUNDS.DAT")
            write_file(source / "DATA/SOUNDS.DAT", random_bytes(70'000, 99));
    };
    const ImportResult changed = import_sources(options, db);
    EXPECT_EQ(changed.status, ImportStatus::failed);
    EXPECT_TRUE(changed.message.starts_with(source.string() + ": 'DATA/SOUNDS.DAT' changed while copying: sha256 "))
        << changed.message;
    // The failed result claims nothing as available, although the earlier import and its index are
    // still on disk.
    EXPECT_TRUE(changed.available.empty());
    EXPECT_EQ(read_file(target / "editions/made-cd/files/DATA/SOUNDS.DAT"), tree.at("DATA/SOUNDS.DAT"));
    EXPECT_EQ(read_file(target / "import.json"), index);
    EXPECT_TRUE(part_files(target).empty());
}

/// A cancel from the progress of `item`, while hashing and while copying, ends the run at once
/// and leaves neither an index nor a part file.
void expect_cancel_stops_at_once(const fs::path& source, const fs::path& target, const EditionDb& db,
                                 std::string_view item) {
    // The target must hold no index beforehand, or the check for import.json fails for the wrong
    // reason. The item must be one that gets reported in both stages, or nothing is thrown.
    for (const std::string_view cancel_in : {"hash", "copy"}) {
        SCOPED_TRACE(cancel_in);
        ImportOptions options = options_for({source}, target);
        int calls_after = 0;
        bool cancelled = false;
        // The flag is set before the throw, so any further progress call, from whatever stage or
        // file, is counted as a call that should not have come.
        options.progress = [&](std::string_view stage, std::string_view name, std::uint64_t, std::uint64_t) {
            if (cancelled) ++calls_after;
            if (stage == cancel_in && name == item) {
                cancelled = true;
                throw ImportCancelled();
            }
        };
        EXPECT_THROW(import_sources(options, db), ImportCancelled);
        EXPECT_EQ(calls_after, 0);
        EXPECT_FALSE(fs::exists(target / "import.json"));
        // A cancel while hashing can come before the target folder exists, and part_files would
        // throw on an absent folder.
        if (fs::exists(target)) {
            EXPECT_TRUE(part_files(target).empty());
        }
    }
}

TEST(ImportRun, CancelStopsAtOnceAndPassesThrough) {
    const OneEdition one;
    const auto& [dir, tree, db, source, target] = one;
    // This is the first path in the tree's order, so the cancel in the copy stage comes before any
    // file is finished.
    expect_cancel_stops_at_once(source, target, db, "DATA/SOUNDS.DAT");
    // The run let go of the data folder.
    EXPECT_EQ(import_sources(options_for({source}, target), db).status, ImportStatus::ok);
}

/// The small edition and a dozen chunk-sized files, enough for the copy to use threads.
Tree large_tree() {
    // The sizes run from exactly one chunk (i = 0) to one chunk plus 121 bytes (i = 11), so both
    // the exact boundary and a short second chunk occur. Differing sizes also make a swapped order
    // show in the running totals.
    Tree tree = edition_tree(7);
    for (int i = 0; i < 12; ++i)
        tree["DATA/F" + std::to_string(10 + i) + ".DAT"] = random_bytes(source_chunk_size + 11 * i, 70 + i);
    return tree;
}

TEST(ImportRun, ManyFilesAreCopiedOnThreadsWithEventsInPlanOrder) {
    const OneEdition large(large_tree());
    const auto& [dir, tree, db, source, target] = large;
    Recorder recorder;
    ImportOptions options = options_for({source}, target, &recorder);
    std::vector<std::string> progress;
    // The vector is filled without a lock, so the test relies on progress calls never overlapping,
    // even when the copying itself is spread over threads.
    options.progress = [&](std::string_view stage, std::string_view item, std::uint64_t done, std::uint64_t) {
        progress.push_back(fmt::format("{} {} {}", stage, item, done));
    };
    const ImportResult result = import_sources(options, db);
    ASSERT_EQ(result.status, ImportStatus::ok) << result.message;

    // The plan's order is the manifest's, without the read-me (an extra).
    std::vector<std::string> expected_progress, expected_files;
    // The count reported with a file is the sum of the files before it, not including its own
    // bytes. DATA/F10.DAT is reported at 0 and DATA/F11.DAT at source_chunk_size. Hashing covers
    // the read-me too, so this total is 8 bytes ahead of the copy total at the end.
    std::uint64_t hashed = 0;
    for (const auto& [path, bytes] : tree) {
        expected_progress.push_back(fmt::format("hash {} {}", path, hashed));
        hashed += bytes.size();
    }
    std::uint64_t copied = 0;
    for (const auto& [path, bytes] : tree) {
        if (path == "README.TXT") continue;
        expected_progress.push_back(fmt::format("copy {} {}", path, copied));
        expected_files.push_back(path);
        copied += bytes.size();
        EXPECT_EQ(read_file(target / "editions/made-cd/files" / path), bytes) << path;
    }
    // The closing call carries an empty item and the full byte count. The empty item leaves two
    // spaces in the formatted text.
    expected_progress.push_back(fmt::format("copy  {}", copied));
    EXPECT_EQ(progress, expected_progress);
    std::vector<std::string> file_events;
    for (const std::string& e : recorder.events)
        if (e.find("\"type\":\"file\"") != std::string::npos) {
            // The marker "path":" is 8 characters long, like the type marker, and the value runs
            // to the next quote.
            const std::size_t at = e.find("\"path\":\"") + 8;
            file_events.push_back(e.substr(at, e.find('"', at) - at));
        }
    EXPECT_EQ(file_events, expected_files);
    EXPECT_EQ(recorder.types().front(), "source");
    EXPECT_EQ(recorder.types().back(), "result");
}

TEST(ImportRun, OnThreadsACancelOrTheFirstFailingFileStillWins) {
    const OneEdition large(large_tree());
    const auto& [dir, tree, db, source, target] = large;
    expect_cancel_stops_at_once(source, target, db, "DATA/F14.DAT");

    // Two source files change after identification; the error is the first one's in plan order.
    // The cancelled run may have finished F13 before it stopped, and a file already verified is not
    // read again, so this run starts on an empty data folder.
    fs::remove_all(target / "editions");
    ImportOptions options = options_for({source}, target);
    options.progress = [&](std::string_view stage, std::string_view item, std::uint64_t, std::uint64_t) {
        // Both files keep their sizes, so only their digests differ. F19 is overwritten first, but
        // F13 comes first in plan order and must be the one reported, whichever copy fails sooner.
        if (stage == "copy" && item == "DATA/F13.DAT") {
            write_file(source / "DATA/F19.DAT", random_bytes(tree.at("DATA/F19.DAT").size(), 98));
            write_file(source / "DATA/F13.DAT", random_bytes(tree.at("DATA/F13.DAT").size(), 99));
        }
    };
    const ImportResult changed = import_sources(options, db);
    EXPECT_EQ(changed.status, ImportStatus::failed);
    EXPECT_TRUE(changed.message.starts_with(source.string() + ": 'DATA/F13.DAT' changed while copying: sha256 "))
        << changed.message;
    // Neither the cancelled runs nor this failed one may write an index, which is why clearing
    // only the editions folder above was enough.
    EXPECT_FALSE(fs::exists(target / "import.json"));
    EXPECT_TRUE(part_files(target).empty());
}

TEST(ImportRun, OneImportAtATimePerDataFolder) {
    const OneEdition one;
    const auto& [dir, tree, db, source, target] = one;
    // The test holds the lock itself and so plays the other import. Being declared after the
    // fixture, it is destroyed first, before the temporary folder.
    const ImportLock running(target);
    const ImportResult refused = import_sources(options_for({source}, target), db);
    EXPECT_EQ(refused.status, ImportStatus::failed);
    EXPECT_EQ(refused.message, "another import into '" + target.string() + "' is running; wait until it ends");
    EXPECT_FALSE(fs::exists(target / "editions"));
}

/// A FAT12 floppy image holding the files.
fs::path make_floppy(const fs::path& image, const Tree& files) {
    // With -C, mkfs.fat creates the image file itself. The size is given in blocks of 1024 bytes,
    // so 1440 makes 1,474,560 bytes.
    run_tool_ok({"mkfs.fat", "-C", "-F", "12", image.string(), "1440"});
    TempDir staging;
    for (const auto& [path, bytes] : files) {
        write_file(staging / path, bytes);
        // mcopy needs the folder to exist in the image, so it is made first. Its result is not
        // checked, because the folder may already be there from an earlier file. mmd makes only
        // the last level, which suits these paths with at most one folder.
        if (const auto slash = path.rfind('/'); slash != std::string::npos)
            run_tool({"mmd", "-D", "s", "-i", image.string(), "::" + path.substr(0, slash)});
        run_tool_ok({"mcopy", "-i", image.string(), (staging / path).string(), "::" + path});
    }
    return image;
}

TEST(Probe, FloppySetCountsOnceAndWritesNothing) {
    TempDir dir;
    const Tree tree = edition_tree(1);
    EditionDb db;
    db.add(edition_of("made-fd", 5, tree, "floppy"));
    // The set is split so that neither disk is complete: the first holds all but the sound file,
    // the second holds nothing else.
    Tree disk1 = tree;
    Tree disk2;
    disk2["DATA/SOUNDS.DAT"] = tree.at("DATA/SOUNDS.DAT");
    disk1.erase("DATA/SOUNDS.DAT");
    const fs::path a = make_floppy(dir / "disk1.ima", disk1);
    const fs::path b = make_floppy(dir / "disk2.ima", disk2);

    Recorder recorder;
    // Probing copies nothing, so an empty target is accepted here, unlike in import_sources.
    ImportOptions options = options_for({a, b}, {}, &recorder);
    const ProbeResult result = probe_sources(options, db);
    EXPECT_EQ(result.status, ImportStatus::ok);
    EXPECT_EQ(result.message, "2 of 2 source(s) usable, 1 edition(s) can be imported");
    ASSERT_EQ(result.sources.size(), 2u);
    // Both disks report the whole set, so the second one is tied to the edition although it does
    // not hold GAME.EXE.
    for (const ProbedSource& s : result.sources) {
        EXPECT_EQ(s.type, "floppy");
        EXPECT_EQ(s.disks, 2u);
        EXPECT_EQ(s.edition, "made-fd");
        EXPECT_TRUE(s.usable);
    }
    EXPECT_EQ(result.sources[1].source, b.string());
    ASSERT_EQ(result.editions.size(), 1u);
    // The two disks count as one provider, listed by the index of the first. The four files leave
    // out the read-me, and the one map is MAP01/MB.DAT.
    EXPECT_EQ(result.editions[0].sources, std::vector<std::uint64_t>{0});
    EXPECT_EQ(result.editions[0].files, 4u);
    EXPECT_EQ(result.editions[0].maps, 1u);
    EXPECT_EQ(recorder.types(), (std::vector<std::string>{"probe_start", "probe_start", "probe_source", "probe_source",
                                                          "probe_edition", "result"}));
    EXPECT_EQ(
        run_tool({"jq", "-e", ".sources[1].usable and .editions[0].complete"}, {}, probe_result_to_json(result, true))
            .exit_code,
        0);

    // With one disk only, the edition cannot be completed.
    const ProbeResult half = probe_sources(options_for({a}, {}), db);
    EXPECT_EQ(half.status, ImportStatus::source_problem);
    EXPECT_EQ(half.message, "edition made-fd is incomplete: 1 needed file(s) missing or different in every source "
                            "(DATA/SOUNDS.DAT)");
    EXPECT_FALSE(half.sources[0].usable);
    // Only the two images are in the folder. make_floppy stages its files in a temporary folder of
    // its own, so any further entry would have come from probing.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

TEST(Probe, WhatTheSourcesAddUpTo) {
    TempDir dir;
    const Tree tree = edition_tree(1);
    Tree wrong = tree;
    wrong["MAP01/MB.DAT"][0] ^= 1;
    wrong.erase("DATA/SOUNDS.DAT");
    const Tree other = edition_tree(50);
    EditionDb db;
    db.add(edition_of("made-cd", 5, tree));
    Edition exe_only = edition_of("made-exe", 6, other);
    // edition_of has filled in the file list, so it is the status and not an empty list that makes
    // this edition unusable.
    exe_only.status = EditionStatus::exe_only;
    db.add(exe_only);
    const fs::path good = write_tree(dir / "good", tree);
    const fs::path bad = write_tree(dir / "bad", wrong);
    const fs::path exe = write_tree(dir / "exe", other);

    // The wrong digest in the second copy shows in its counts but the first copy completes the edition.
    const ProbeResult both = probe_sources(options_for({bad, good}, {}), db);
    EXPECT_EQ(both.status, ImportStatus::ok) << both.message;
    EXPECT_EQ(both.sources[0].different, 1u);
    EXPECT_EQ(both.sources[0].missing, 1u);
    EXPECT_TRUE(both.sources[0].usable);
    EXPECT_TRUE(both.editions[0].audio_unavailable);
    EXPECT_EQ(both.editions[0].audio_tracks, 0u);

    const ProbeResult lone = probe_sources(options_for({bad}, {}), db);
    // A file with a wrong digest is listed along with the absent one, since neither can be
    // imported. The order is by path, not by kind of problem.
    EXPECT_EQ(lone.editions[0].missing, (std::vector<std::string>{"DATA/SOUNDS.DAT", "MAP01/MB.DAT"}));
    EXPECT_EQ(lone.editions[0].missing_count, 2u);

    // Both sources are bad. The message comes from the first, and the second keeps its own error.
    const ProbeResult exe_probe = probe_sources(options_for({exe, dir / "gone"}, {}), db);
    EXPECT_EQ(exe_probe.status, ImportStatus::source_problem);
    EXPECT_EQ(exe_probe.message,
              "source '" + exe.string() + "' is made-exe, whose file list has not been recorded yet");
    EXPECT_TRUE(exe_probe.sources[0].exe_only);
    EXPECT_FALSE(exe_probe.sources[0].usable);
    EXPECT_TRUE(exe_probe.editions.empty());
    EXPECT_EQ(exe_probe.sources[1].error, "source '" + (dir / "gone").string() + "' does not exist");

    const ProbeResult none = probe_sources(options_for({}, {}), db);
    EXPECT_EQ(none.status, ImportStatus::invalid_arguments);
    EXPECT_EQ(none.message, "no source given");
}

} // namespace
