/*
 * Checks how a set of save files is read from a folder, written back and turned into game state.
 * Reading fills fixed-size buffers and collects problems in a report instead of stopping, apart
 * from a folder that does not exist or a sidecar that does not parse, which throw. Writing goes
 * through part files that are renamed at the end, so the tests fill a disk or block a name and
 * expect the folder to keep its old content. Later tests cover the JSON sidecar, which holds
 * values the binary files cannot, and the rules applied when a save is loaded.
 */
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <vlm/core/bytes.hpp>
#include <vlm/core/os.hpp>
#include <vlm/formats/format_error.hpp>
#include <vlm/save/save_set.hpp>
#include <vlm/sim/world.hpp>

#include "log_capture.hpp"
#include "save_fixtures.hpp"
#include "test_support.hpp"

namespace {

namespace fs = std::filesystem;
using vlm::save::IoProblemKind;
using vlm::save::IoReport;
using vlm::save::SaveFile;
using vlm::save::SaveSet;
using vlm::save::SetKind;
using vlm::save::WriteKind;
using vlm::save::test::Bytes;
using vlm::save::test::file_bytes;
using vlm::save::test::write_set_folder;
using vlm::test::TempDir;

// Keeps the order of the report, so a comparison also checks the order in which the files were
// handled.
std::vector<IoProblemKind> kinds_of(const IoReport& report) {
    std::vector<IoProblemKind> kinds;
    for (const auto& problem : report.problems)
        kinds.push_back(problem.kind);
    return kinds;
}

// Sorted, because a directory listing comes in no fixed order.
std::vector<std::string> files_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(SaveSet, AnEmptyFolderReadsAsAMapWithThirteenMissingFiles) {
    TempDir dir;
    fs::create_directories(dir / "m");
    IoReport report;
    const SaveSet set = SaveSet::read(dir / "m", SetKind::map, report);
    EXPECT_FALSE(set.is_save);
    ASSERT_EQ(report.problems.size(), 13u);
    EXPECT_EQ(report.problems[0].file, "MB.DAT");
    EXPECT_EQ(report.problems[0].expected, 16384u);
    EXPECT_EQ(report.problems[0].text, "missing (buffer keeps its previous content)");
    EXPECT_TRUE(report.failed);
    EXPECT_TRUE(report.incomplete);
    // A missing file leaves its buffer alone, so after reading an empty folder the set must equal
    // one that was never read into.
    const SaveSet fresh(SetKind::map);
    for (const auto& info : vlm::save::save_file_table)
        EXPECT_EQ(set.file(info.file), fresh.file(info.file)) << info.name;
}

TEST(SaveSet, DetectsASaveByItsFilesOrItsName) {
    struct Case {
        const char* folder;
        bool save_files;
        bool map_marker;
        bool is_save;
        std::size_t problems;
    };
    // The evidence ranks from strong to weak: the save-only files, then the MAP marker, then the
    // name. A name counts as a save's when it begins with "sav" in either case, and a slash at the
    // end is ignored.
    const Case cases[] = {
        {"sav05", false, false, true, 3}, // named like a save, the three save-only files missing
        {"SAVE", false, false, true, 3},
        {"map05", false, false, false, 0},
        {"sa", false, false, false, 0},
        {"map06", true, false, true, 0},
        {"sav07/", false, false, true, 3},
        {"saved", false, true, false, 0}, // the editor's map marker outweighs the name
        {"sav08", true, true, true, 0},   // but not the save's own files
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        TempDir dir;
        // Sixteen files include the three save-only ones. With thirteen, a folder taken for a save
        // reports exactly those three as missing.
        write_set_folder(dir / c.folder, c.save_files ? 16 : 13, 3);
        if (c.map_marker) std::ofstream(dir / c.folder / "MAP", std::ios::binary) << "MAP";
        IoReport report;
        const SaveSet set = SaveSet::read(dir.path().string() + "/" + c.folder, SetKind::detect, report);
        EXPECT_EQ(set.is_save, c.is_save);
        EXPECT_EQ(report.problems.size(), c.problems);
        EXPECT_EQ(report.failed, c.problems != 0); // CJ.DAT is among the missing ones
    }
}

TEST(SaveSet, FindsLowerCaseNamesAndWritesUpperCaseOnes) {
    TempDir dir;
    write_set_folder(dir / "m", 13, 5, /*lower_case=*/true);
    IoReport report;
    const SaveSet set = SaveSet::read(dir / "m", SetKind::map, report);
    EXPECT_TRUE(report.problems.empty()) << report.summary();
    EXPECT_EQ(set.file(SaveFile::av), file_bytes(dir / "m" / "av.dat"));
    set.write(dir / "m", WriteKind::map, report);
    EXPECT_TRUE(report.problems.empty()) << report.summary();
    EXPECT_EQ(file_bytes(dir / "m" / "AV.DAT"), file_bytes(dir / "m" / "av.dat"));
    // The upper-case files stand beside the lower-case ones, 13 and 13, so this needs a file
    // system that tells the cases apart.
    EXPECT_EQ(files_in(dir / "m").size(), 26u);
}

TEST(SaveSet, ShortAndLongFilesOverwriteOnlyTheirStart) {
    struct Case {
        std::uint64_t size;
        IoProblemKind kind;
        const char* text;
    };
    const Case cases[] = {
        {100, IoProblemKind::shorter, "100 bytes, expected 7168: only the first 100 bytes are overwritten"},
        {8000, IoProblemKind::longer, "8000 bytes, expected 7168: extra bytes ignored"},
        // A sparse file far beyond the table size: its size comes from the open file, and only the
        // table's bytes are read.
        {5'000'000'000, IoProblemKind::longer, "5000000000 bytes, expected 7168: extra bytes ignored"},
        {0, IoProblemKind::shorter, "0 bytes, expected 7168: only the first 0 bytes are overwritten"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        TempDir dir;
        write_set_folder(dir / "m", 13, 7);
        const Bytes whole = file_bytes(dir / "m" / "AV.DAT");
        // Truncate cuts the file to 100 or 0 bytes, or extends it with zeros to 8000 or more
        // without writing them.
        vlm::test::run_tool_ok({"truncate", "-s", std::to_string(c.size), (dir / "m" / "AV.DAT").string()});
        SaveSet set(SetKind::map);
        // A filler that marks the bytes the read did not touch.
        set.file(SaveFile::av).assign(7168, 0xEE);
        IoReport report;
        // Reading into an existing set keeps the filler visible; the static read would start from
        // fresh buffers.
        set.read_into(dir / "m", SetKind::map, report);
        ASSERT_EQ(report.problems.size(), 1u) << report.summary();
        EXPECT_EQ(report.problems[0].kind, c.kind);
        EXPECT_EQ(report.problems[0].size, c.size);
        EXPECT_EQ(report.problems[0].text, c.text);
        // A wrong size is a problem in the report, but it makes the read neither failed nor
        // incomplete.
        EXPECT_FALSE(report.failed);
        EXPECT_FALSE(report.incomplete);
        const auto& av = set.file(SaveFile::av);
        ASSERT_EQ(av.size(), 7168u);
        // For 100 bytes, positions 0 to 99 come from the file and 100 to 7167 keep the filler; for
        // 5000000000 the buffer is full after 7168; for 0 the first range is empty and the filler
        // stays throughout.
        const std::size_t kept = std::min<std::size_t>(c.size, 7168);
        EXPECT_TRUE(std::equal(av.begin(), av.begin() + static_cast<std::ptrdiff_t>(kept), whole.begin()));
        EXPECT_TRUE(std::all_of(av.begin() + static_cast<std::ptrdiff_t>(kept), av.end(),
                                [](std::uint8_t b) { return b == 0xEE; }));
    }
}

TEST(SaveSet, AnUnreadableOrLinkedFileIsNotTaken) {
    TempDir dir;
    write_set_folder(dir / "s", 16, 9);
    // A link is no regular file of the folder: it counts as missing, whatever it points at.
    fs::remove(dir / "s" / "CJ.DAT");
    // The target has exactly the size of CJ.DAT, so only its being a link can make the file count
    // as missing.
    vlm::test::write_file(dir / "elsewhere", std::string(149, 'x'));
    vlm::test::run_tool_ok({"ln", "-s", (dir / "elsewhere").string(), (dir / "s" / "CJ.DAT").string()});
    fs::remove(dir / "s" / "AT.DAT");
    // A directory under a file's name is treated the same way.
    fs::create_directory(dir / "s" / "AT.DAT");
    IoReport report;
    const SaveSet set = SaveSet::read(dir / "s", SetKind::save, report);
    EXPECT_EQ(kinds_of(report), (std::vector{IoProblemKind::missing, IoProblemKind::missing}));
    EXPECT_EQ(report.problems[0].file, "AT.DAT");
    EXPECT_EQ(report.problems[1].file, "CJ.DAT");
    EXPECT_TRUE(report.failed);
    EXPECT_TRUE(report.incomplete);
    // Zeros of a fresh set and not the 'x' bytes: nothing was read through the link.
    EXPECT_EQ(set.file(SaveFile::cj), Bytes(149, 0));
}

TEST(SaveSet, OnlyTheLastFileDecidesTheOriginalLoadersVerdict) {
    TempDir dir;
    write_set_folder(dir / "m", 13, 9);
    fs::remove(dir / "m" / "MB.DAT");
    IoReport report;
    SaveSet::read(dir / "m", SetKind::map, report);
    // MB.DAT is the first file of the table. Its loss makes the set incomplete, but the failed
    // flag follows the last file read, which is present here.
    EXPECT_FALSE(report.failed);
    EXPECT_TRUE(report.incomplete);
}

TEST(SaveSet, ReadingASaveAfterAMapResetsTheSaveOnlyFilesFirst) {
    TempDir dir;
    write_set_folder(dir / "s", 16, 11);
    fs::remove(dir / "s" / "CE.DAT");
    SaveSet set(SetKind::save);
    // Leftovers of an earlier use of the set. CE.DAT is missing from the folder, and without the
    // reset the rule that a missing file keeps the buffer's content would let these bytes pass as
    // part of the save.
    set.file(SaveFile::ce).assign(149, 0xFF);
    set.file(SaveFile::cj).assign(149, 0xFF);
    IoReport report;
    set.read_into(dir / "s", SetKind::save, report);
    EXPECT_EQ(set.file(SaveFile::ce), Bytes(149, 0));
    // CJ.DAT is there, so its content replaces the zeros of the reset.
    EXPECT_EQ(set.file(SaveFile::cj), file_bytes(dir / "s" / "CJ.DAT"));
}

TEST(SaveSet, MarkerFiles) {
    struct Case {
        std::vector<std::pair<std::string, std::uint64_t>> markers;
        const char* block; // "" for none
        std::uint64_t size;
    };
    // SAV is preferred to MAP, and the name is found in either case but reported in upper case.
    // The limit of 1 MiB is inclusive: 1048576 bytes are read, one more is passed over and the
    // next marker gets its turn. A marker of 3000000000 bytes with no other beside it leaves the
    // set without a block.
    const Case cases[] = {
        {{{"SAV", 0}}, "SAV", 0},
        {{{"MAP", 40}}, "MAP", 40},
        {{{"sav", 3}, {"MAP", 4}}, "SAV", 3},
        // A marker above 1 MiB counts as unreadable and is passed over.
        {{{"SAV", (1u << 20) + 1}, {"MAP", 4}}, "MAP", 4},
        {{{"SAV", 1u << 20}}, "SAV", 1u << 20},
        {{{"SAV", 3'000'000'000}}, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.block);
        TempDir dir;
        write_set_folder(dir / "m", 13, 1);
        for (const auto& [name, size] : c.markers)
            vlm::test::run_tool_ok({"truncate", "-s", std::to_string(size), (dir / "m" / name).string()});
        IoReport report;
        const SaveSet set = SaveSet::read(dir / "m", SetKind::map, report);
        // A marker that is too large is skipped silently and adds nothing to the report.
        EXPECT_TRUE(report.problems.empty()) << report.summary();
        if (*c.block == '\0') {
            EXPECT_FALSE(set.block_name());
            continue;
        }
        ASSERT_TRUE(set.block_name());
        EXPECT_EQ(*set.block_name(), c.block);
        EXPECT_EQ(set.block().size(), c.size);
    }
}

TEST(SaveSet, Sidecars) {
    struct Case {
        const char* name;
        std::string text;
        std::uint64_t sparse_size; // 0: the text as it is
        std::vector<IoProblemKind> kinds;
        bool has_sidecar;
        const char* problem_text;
    };
    // A sidecar without a version is accepted, and a newer one is loaded with a warning. One above
    // the size limit is reported and ignored, so the set ends up without a sidecar, but the read
    // goes on.
    const Case cases[] = {
        {"VELMORA.JSON", "{\"version\": 2}", 0, {}, true, ""},
        {"velmora.json", "{}", 0, {}, true, ""},
        {"VELMORA.JSON",
         "{\"version\": 3}",
         0,
         {IoProblemKind::newer_sidecar},
         true,
         "written by sidecar version 3 (this release knows 2); loaded, may not work correctly"},
        {"VELMORA.JSON",
         "",
         70'000'000,
         {IoProblemKind::malformed_sidecar},
         false,
         "70000000 bytes, more than the limit of 67108864; ignored"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        TempDir dir;
        write_set_folder(dir / "m", 13, 1);
        vlm::test::write_file(dir / "m" / c.name, c.text);
        // The file is stretched after its text is written, so the large case costs no disk space.
        if (c.sparse_size != 0)
            vlm::test::run_tool_ok({"truncate", "-s", std::to_string(c.sparse_size), (dir / "m" / c.name).string()});
        IoReport report;
        const SaveSet set = SaveSet::read(dir / "m", SetKind::map, report);
        EXPECT_EQ(kinds_of(report), c.kinds);
        EXPECT_EQ(set.has_sidecar(), c.has_sidecar);
        if (!c.kinds.empty()) {
            // The report uses the upper-case name of the file, whichever case is on disk.
            EXPECT_EQ(report.problems[0].file, "VELMORA.JSON");
            // For the version 3 text this is its length, 14 bytes.
            EXPECT_EQ(report.problems[0].size, c.sparse_size != 0 ? c.sparse_size : c.text.size());
            EXPECT_EQ(report.problems[0].text, c.problem_text);
        }
    }
}

TEST(SaveSet, ASidecarThatIsNoObjectMakesTheReadThrow) {
    // An array, plain words and an object that is never closed. Unlike a sidecar that is too
    // large, these stop the read with an exception, so callers must expect one even though they
    // pass a report.
    for (const std::string text : {"[]", "not json", "{\"a\": 1"}) {
        SCOPED_TRACE(text);
        TempDir dir;
        write_set_folder(dir / "m", 13, 1);
        vlm::test::write_file(dir / "m" / "VELMORA.JSON", text);
        IoReport report;
        EXPECT_THROW(SaveSet::read(dir / "m", SetKind::map, report), vlm::formats::FormatError);
    }
}

TEST(SaveSet, AFolderThatIsNoDirectoryThrows) {
    TempDir dir;
    vlm::test::write_file(dir / "file", "x");
    // A name that does not exist and a name that is a regular file give the same message.
    for (const fs::path& folder : {dir / "missing", dir / "file"}) {
        IoReport report;
        try {
            SaveSet::read(folder, SetKind::detect, report);
            // Does not return from the test, so the second path is still tried.
            ADD_FAILURE() << "no exception";
        } catch (const vlm::formats::FormatError& e) {
            EXPECT_EQ(std::string(e.what()),
                      "save folder '" + folder.string() + "' does not exist or is not a directory");
        }
    }
}

TEST(SaveSet, WritingAMapAsASaveResetsTheSaveOnlyFilesInTheCopiesOnly) {
    TempDir dir;
    SaveSet set(SetKind::map);
    set.file(SaveFile::ci).assign(149, 0x11);
    // 0xF3 is 1111 0011 in binary. The file must hold 0x73, 0111 0011: writing a map as a save
    // clears the top bit of CJ.DAT and keeps the others, while CI.DAT and CE.DAT become zeros.
    set.file(SaveFile::cj).assign(149, 0xF3);
    const SaveSet before = set;
    IoReport report;
    set.write(dir / "out", WriteKind::save, report);
    EXPECT_TRUE(report.problems.empty()) << report.summary();
    EXPECT_FALSE(report.failed);
    EXPECT_EQ(files_in(dir / "out").size(), 17u); // sixteen files and SAV
    EXPECT_EQ(file_bytes(dir / "out" / "CI.DAT"), Bytes(149, 0));
    EXPECT_EQ(file_bytes(dir / "out" / "CE.DAT"), Bytes(149, 0));
    EXPECT_EQ(file_bytes(dir / "out" / "CJ.DAT"), Bytes(149, 0x73));
    EXPECT_EQ(file_bytes(dir / "out" / "SAV"), Bytes{});
    // The reset is applied to copies on their way to the disk, so the same set can still be
    // written as a map afterwards.
    EXPECT_EQ(set.file(SaveFile::ci), before.file(SaveFile::ci));
    EXPECT_EQ(set.file(SaveFile::cj), before.file(SaveFile::cj));
}

TEST(SaveSet, TheMarkerAMapWriteWrites) {
    struct Case {
        const char* block; // "" for none
        bool map_written;
    };
    // A map write carries only a block named MAP into the folder. A SAV block is left out, because
    // its marker would be the wrong one for a map, and a set without a block gets no marker.
    for (const Case c : {Case{"", false}, Case{"MAP", true}, Case{"SAV", false}}) {
        SCOPED_TRACE(c.block);
        TempDir dir;
        SaveSet set(SetKind::map);
        if (*c.block) set.attach_block(c.block, {1, 2, 3});
        IoReport report;
        set.write(dir / "out", WriteKind::map, report);
        EXPECT_EQ(fs::exists(dir / "out" / "MAP"), c.map_written);
        EXPECT_FALSE(fs::exists(dir / "out" / "SAV"));
        EXPECT_EQ(files_in(dir / "out").size(), c.map_written ? 14u : 13u);
        if (c.map_written) {
            EXPECT_EQ(file_bytes(dir / "out" / "MAP"), (Bytes{1, 2, 3}));
        }
    }
}

TEST(SaveSet, WritingReplacesALinkInsteadOfWritingThroughIt) {
    TempDir dir;
    fs::create_directories(dir / "out");
    vlm::test::write_file(dir / "target", "keep me");
    // Opening this name for writing would follow the link and change the target. A rename onto the
    // name replaces the link itself.
    vlm::test::run_tool_ok({"ln", "-s", (dir / "target").string(), (dir / "out" / "AV.DAT").string()});
    SaveSet set(SetKind::map);
    set.file(SaveFile::av).assign(7168, 0x42);
    IoReport report;
    set.write(dir / "out", WriteKind::map, report);
    EXPECT_TRUE(report.problems.empty()) << report.summary();
    EXPECT_EQ(vlm::test::read_file(dir / "target"), "keep me");
    EXPECT_FALSE(fs::is_symlink(dir / "out" / "AV.DAT"));
    EXPECT_EQ(file_bytes(dir / "out" / "AV.DAT"), Bytes(7168, 0x42));
    // Every part file was renamed onto its name.
    for (const auto& name : files_in(dir / "out"))
        EXPECT_FALSE(name.ends_with(".part")) << name;
}

TEST(SaveSet, WritingKeepsFilesItDoesNotRewrite) {
    TempDir dir;
    fs::create_directories(dir / "out");
    vlm::test::write_file(dir / "out" / "VELMORA.JSON", "{\"editor\": {}}");
    vlm::test::write_file(dir / "out" / "CI.DAT", "old");
    IoReport report;
    // This set has no sidecar, and CI.DAT is no part of a map write, so both files already in the
    // folder are left alone, neither rewritten nor deleted.
    SaveSet(SetKind::map).write(dir / "out", WriteKind::map, report);
    EXPECT_EQ(vlm::test::read_file(dir / "out" / "VELMORA.JSON"), "{\"editor\": {}}");
    EXPECT_EQ(vlm::test::read_file(dir / "out" / "CI.DAT"), "old");
}

TEST(SaveSet, WriteProblems) {
    TempDir dir;
    // A regular file as the parent makes it impossible to create the folder below it.
    vlm::test::write_file(dir / "blocked", "a file where the folder would be");
    IoReport report;
    SaveSet set(SetKind::map);
    set.write(dir / "blocked" / "out", WriteKind::map, report);
    ASSERT_EQ(report.problems.size(), 1u);
    EXPECT_TRUE(report.problems[0].text.starts_with("cannot create folder: ")) << report.problems[0].text;
    EXPECT_TRUE(report.failed);

    set.file(SaveFile::db).resize(10);
    set.write(dir / "out", WriteKind::map, report);
    // Still one problem although the report was used before: a write starts its report anew.
    ASSERT_EQ(report.problems.size(), 1u);
    EXPECT_EQ(report.problems[0].file, "DB.DAT");
    // Here the size is that of the buffer in memory, since no file was involved. The buffers are
    // checked before the first part file is made, which is why the folder exists but stays empty.
    EXPECT_EQ(report.problems[0].size, 10u);
    EXPECT_EQ(report.problems[0].text, "buffer has 10 bytes, expected 8192");
    EXPECT_TRUE(files_in(dir / "out").empty()); // a set is written whole or not at all
    EXPECT_TRUE(report.failed);

    // A file that cannot be replaced: none of the others is, and no part file stays behind.
    fs::create_directories(dir / "busy" / "AV.DAT" / "inside");
    SaveSet(SetKind::map).write(dir / "busy", WriteKind::map, report);
    ASSERT_EQ(report.problems.size(), 1u);
    EXPECT_EQ(report.problems[0].file, "AV.DAT");
    EXPECT_EQ(report.problems[0].text, "cannot write '" + (dir / "busy" / "AV.DAT").string() + "': Is a directory");
    EXPECT_EQ(report.problems[0].expected, 7168u);
    EXPECT_EQ(files_in(dir / "busy"), std::vector<std::string>{"AV.DAT"});

    // A read brings a resized buffer back to its table size.
    set.read_into(dir / "out", SetKind::map, report);
    EXPECT_EQ(set.file(SaveFile::db).size(), 8192u);
}

// Every file of a folder with its bytes.
std::map<std::string, Bytes> folder_bytes(const fs::path& folder) {
    // Keyed by name, so comparing two such maps finds added, lost and renamed files as well as
    // changed bytes.
    std::map<std::string, Bytes> files;
    for (const auto& name : files_in(folder))
        files[name] = file_bytes(folder / name);
    return files;
}

TEST(SaveSet, AFullDiskLeavesTheOldSetAsItWas) {
    TempDir dir;
    const fs::path folder = dir / "SAV01";
    SaveSet old_set(SetKind::save);
    // The old and the new set use different filler bytes and sidecar texts, so a mixture of the
    // two in the folder could not pass unnoticed.
    old_set.file(SaveFile::av).assign(7168, 0x11);
    old_set.sidecar().release = "old";
    IoReport report;
    old_set.write(folder, WriteKind::save, report);
    ASSERT_FALSE(report.failed) << report.summary();
    // Taken from the disk after the first write; each failed write below has to leave exactly
    // this.
    const auto before = folder_bytes(folder);

    SaveSet new_set(SetKind::save);
    for (const auto& info : vlm::save::save_file_table)
        new_set.file(info.file).assign(info.size, 0x22);
    new_set.sidecar().release = "new";
    const std::string sidecar_text = new_set.sidecar().to_json();
    // Counts what a whole write puts on the disk: the sidecar and the sixteen files. The SAV
    // marker is empty and adds nothing.
    std::uint64_t all = sidecar_text.size();
    for (const auto& info : vlm::save::save_file_table)
        all += info.size;

    struct Case {
        std::uint64_t room; // bytes the disk takes before it is full
        const char* file;   // the file that does not fit
    };
    // Each room is chosen so that a certain file is the first not to fit. With 16384 + 100 bytes
    // MB.DAT fits and MR.DAT gets only 100. The third leaves, after the other twelve map files,
    // one byte less than the sidecar's length, too little for the 7168 bytes of AV.DAT. The last
    // is a single byte short, which hits the sidecar because it is written last.
    const Case cases[] = {
        {0, "MB.DAT"}, {16384 + 100, "MR.DAT"}, {all - 7168 - 3 * 149 - 1, "AV.DAT"}, {all - 1, "VELMORA.JSON"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        vlm::os::limit_written_bytes(c.room);
        new_set.write(folder, WriteKind::save, report);
        // The limit must be lifted again before the checks, or later writes of the test would run
        // into it.
        vlm::os::limit_written_bytes(std::nullopt);
        EXPECT_TRUE(report.failed);
        ASSERT_EQ(report.problems.size(), 1u) << report.summary();
        EXPECT_EQ(report.problems[0].file, c.file);
        EXPECT_TRUE(report.problems[0].text.ends_with(": No space left on device")) << report.problems[0].text;
        EXPECT_EQ(folder_bytes(folder), before); // byte-equal, and no part file beside the set
    }

    // With room enough the new set replaces the old one whole.
    vlm::os::limit_written_bytes(all);
    // A room of exactly the counted bytes is enough, which also confirms the sum above.
    new_set.write(folder, WriteKind::save, report);
    vlm::os::limit_written_bytes(std::nullopt);
    EXPECT_FALSE(report.failed) << report.summary();
    EXPECT_EQ(file_bytes(folder / "AV.DAT"), Bytes(7168, 0x22));
    EXPECT_EQ(vlm::test::read_file(folder / "VELMORA.JSON"), sidecar_text);
    EXPECT_EQ(files_in(folder).size(), before.size());
}

// Run in a child process: its own mount namespace gets a file system of `size` at `folder`
// (as root, or in a user namespace of its own); false when the system lets it mount none.
bool mount_small_disk(const fs::path& folder, const char* size) {
    // A mount namespace of its own needs privileges; without them the process first becomes root
    // of a new user namespace.
    if (::unshare(CLONE_NEWNS) != 0) {
        // The ids are read before the switch, since in a new user namespace without a mapping they
        // read as the overflow id.
        const std::string uid = std::to_string(::getuid()), gid = std::to_string(::getgid());
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
        // An unprivileged process has to give up setgroups before the kernel accepts its gid map,
        // so this line must stay ahead of the one for gid_map.
        std::ofstream("/proc/self/setgroups") << "deny";
        // Maps id 0 inside the namespace to the caller's own id outside, for a range of one id.
        std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
        std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
    }
    // Nothing mounted here reaches the namespace of the test itself.
    ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
    // A failed write to one of the maps above is not checked there; it shows up here as a mount
    // that is refused.
    return ::mount("vlm-test", folder.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) == 0;
}

TEST(SaveSet, ASmallFileSystemThatFillsUpKeepsTheOldSet) {
    TempDir dir;
    const fs::path disk = dir / "disk";
    fs::create_directories(disk);
    // An exit status apart from 0 to 3, which the child uses for its own results.
    constexpr int no_mount = 77;
    // The file system is mounted in a child, so the mount disappears with the child's namespace
    // and the parent can clean up its temporary folder as usual.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child reports through stderr and its exit status and leaves with _exit. A normal return
    // would run the destructor of the temporary folder and the rest of the test program a second
    // time.
    if (child == 0) {
        // 50 pages: the old set takes 37 of them, so its part files cannot all be written.
        if (!mount_small_disk(disk, "200k")) ::_exit(no_mount);
        // The size of 200k is 204800 bytes, or 50 pages of 4096. The part files of the new set
        // must fit beside the old files until they are renamed, and there is no room for both.
        const fs::path folder = disk / "SAV01";
        SaveSet old_set(SetKind::save);
        old_set.sidecar().release = "old";
        IoReport report;
        old_set.write(folder, WriteKind::save, report);
        if (report.failed) {
            std::fprintf(stderr, "the old set: %s\n", report.summary().c_str());
            ::_exit(1);
        }
        const auto before = folder_bytes(folder);
        SaveSet new_set(SetKind::save);
        new_set.file(SaveFile::av).assign(7168, 0x22);
        new_set.write(folder, WriteKind::save, report);
        // The write has to stop at the first file that does not fit and report that one alone.
        const bool one_problem =
            report.problems.size() == 1 && report.problems[0].text.ends_with(": No space left on device");
        if (!report.failed || !one_problem) {
            std::fprintf(stderr, "the new set: %s\n", report.summary().c_str());
            ::_exit(2);
        }
        if (folder_bytes(folder) != before) {
            std::fprintf(stderr, "the folder changed\n");
            ::_exit(3);
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // False when a signal ended the child, in which case there is no exit status to look at.
    ASSERT_TRUE(WIFEXITED(status));
    // Where nothing can be mounted the test ends as passed with a note, since the test with the
    // limited byte count covers the same promise.
    if (WEXITSTATUS(status) == no_mount) {
        std::printf("no file system can be mounted here: the injected full disk stands for a real one\n");
        return;
    }
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the child's own output says why";
}

TEST(SaveSet, AMapExtensionIsWrittenWithScenarioZeroAndReadBackWithItsNumber) {
    TempDir dir;
    SaveSet set(SetKind::map);
    // The low byte of the first word, which holds the scenario; the high byte is zero in a fresh
    // set, so the word reads 7.
    set.file(SaveFile::av)[0] = 7;
    // The "catalogue" member is what makes this map an extended one.
    set.sidecar().extra.set("catalogue", vlm::save::Json::parse("{\"format\": 1}"));
    IoReport report;
    set.write(dir / "m", WriteKind::map, report);
    // The file says scenario 0, and the real number travels in the sidecar's catalogue, from where
    // the read below puts it back into the buffer.
    EXPECT_EQ(vlm::core::le16(file_bytes(dir / "m" / "AV.DAT"), 0), 0);
    EXPECT_EQ(set.file(SaveFile::av)[0], 7); // the set itself is not changed
    const SaveSet back = SaveSet::read(dir / "m", SetKind::map, report);
    EXPECT_EQ(back.file(SaveFile::av)[0], 7);
    // The "scenario" member was added by the write; the set started with "format" alone.
    EXPECT_EQ(back.find_sidecar()->extra.find("catalogue")->dump(), "{\"format\":1,\"scenario\":7}");
}

TEST(IoReport, Summary) {
    IoReport report;
    EXPECT_EQ(report.summary(), "no problems");
    // A problem's own text is preferred. Without one the summary falls back on the name of the
    // kind, and a number outside the enumeration gives a question mark instead of failing.
    report.problems.push_back({"AV.DAT", IoProblemKind::shorter, 100, 7168, "short"});
    report.problems.push_back({"CJ.DAT", IoProblemKind::missing, 0, 149, ""});
    report.problems.push_back({"X", static_cast<IoProblemKind>(9), 0, 0, ""});
    EXPECT_EQ(report.summary(), "AV.DAT: short; CJ.DAT: missing; X: ?");
}

TEST(SaveSet, ScenarioFromFolder) {
    struct Case {
        const char* folder;
        unsigned scenario;
    };
    // The number is taken from the last two characters once slashes and backslashes at the end are
    // dropped. "X99" shows that the letters before do not matter. "MAP5X" ends in no two digits
    // and "7" is too short, so both give 0, the same answer as "MAP00".
    const Case cases[] = {{"MAP05", 5}, {"MAP05\\\\", 5}, {"x/MAP03//", 3}, {"MAP5X", 0},
                          {"X99", 99},  {"7", 0},         {"MAP00", 0},     {"", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(vlm::save::scenario_from_folder(c.folder), c.scenario) << c.folder;
}

TEST(SaveSet, SummariesKeepAnInUseMarkerThatDidNotChange) {
    SaveSet set(SetKind::save);
    set.file(SaveFile::as)[0] = 7;     // station 0 in use, marked 7
    // A station record takes 60 bytes, a stop record 52 and a vehicle record 64, so the first byte
    // of record n is at n times that size.
    set.file(SaveFile::as)[60] = 9;    // station 1 in use
    set.file(SaveFile::as)[3] = 4;     // its kind byte
    set.file(SaveFile::as)[58] = 0x34; // its flag word
    set.file(SaveFile::as)[59] = 0x12;
    set.file(SaveFile::sb)[52] = 5;          // stop 1 in use
    set.file(SaveFile::at)[64 * 3 + 1] = 44; // vehicle 3's type
    set.file(SaveFile::at)[64 * 3 + 23] = 2; // and cars
    vlm::sim::GameState state;
    set.to_state(state);
    // The marker 7 becomes a plain 1 in the state, and the bytes 0x34 and 0x12 form the
    // little-endian word 0x1234.
    EXPECT_EQ(state.station_summaries[0], (vlm::sim::StationSummary{1, 4, 0x1234}));
    EXPECT_EQ(state.stop_summaries[1], (vlm::sim::StopSummary{1, 0}));
    EXPECT_EQ(state.vehicle_summaries[3], (vlm::sim::VehicleSummary{44, 2}));
    // One record goes out of use and another comes into use; station 0 is not touched.
    state.station_summaries[1].in_use = 0;
    state.stop_summaries[2].in_use = 1;
    set.from_state(state);
    // Station 0 is still in use, so its byte keeps the 7; writing a plain 1 would lose the old
    // value. Only a change of use rewrites the byte: station 1 goes from 9 to 0, and stop 2, at 2
    // * 52 = 104, gets 1.
    EXPECT_EQ(set.file(SaveFile::as)[0], 7);
    EXPECT_EQ(set.file(SaveFile::as)[60], 0);
    EXPECT_EQ(set.file(SaveFile::sb)[104], 1);
}

TEST(SaveSet, MoneyBeyond32BitsTravelsInTheSidecar) {
    SaveSet set(SetKind::save);
    vlm::save::AvImage image = set.av();
    // More than a signed 32-bit field can hold.
    image.state.cash = 5'000'000'000;
    set.set_av(image, vlm::save::AvWriteMode::finish);
    ASSERT_TRUE(set.has_sidecar());
    EXPECT_TRUE(set.sidecar().extra.find("money64"));
    // The 32-bit field in AV.DAT is capped at its largest value, 2147483647, while "money64" in
    // the sidecar has the full amount. Reading the set puts the two together again.
    EXPECT_EQ(static_cast<std::int32_t>(vlm::core::le32(set.file(SaveFile::av), 5044)), 2147483647);
    EXPECT_EQ(set.av().state.cash, 5'000'000'000);
    image.state.cash = 12;
    set.set_av(image, vlm::save::AvWriteMode::finish);
    // Once the amount fits, the member has to go; a stale one would override the 12 in the file.
    EXPECT_FALSE(set.sidecar().extra.find("money64"));
    EXPECT_EQ(set.av().state.cash, 12);
}

TEST(SaveSet, TheNetworkTablesAndTheirSidecarMembersRoundTrip) {
    TempDir dir;
    write_set_folder(dir / "s", 16, 21);
    IoReport report;
    SaveSet set = SaveSet::read(dir / "s", SetKind::save, report);
    vlm::sim::transport::Network network;
    ASSERT_TRUE(set.load_network(network));
    // A value the binary tables have no place for, so it must appear in the sidecar.
    network.freight_stops.stops[2][3] = 3;
    SaveSet copy = set;
    copy.write_network(network);
    ASSERT_TRUE(copy.has_sidecar());
    EXPECT_TRUE(copy.sidecar().extra.find("freight_stops"));
    // The tables were loaded from pseudo-random bytes and written back, and these four files must
    // come out byte for byte the same, whatever values they hold.
    for (const SaveFile file : {SaveFile::as, SaveFile::sb, SaveFile::ap, SaveFile::pb})
        EXPECT_EQ(copy.file(file), set.file(file));
    vlm::sim::transport::Network back;
    ASSERT_TRUE(copy.load_network(back));
    EXPECT_EQ(back.freight_stops, network.freight_stops);
    network.freight_stops = {};
    copy.write_network(network);
    // With the stops back at their default the member is removed instead of being written empty.
    EXPECT_FALSE(copy.sidecar().extra.find("freight_stops"));

    // A file of the wrong size makes the load answer false instead of reading past the end of the
    // buffer.
    copy.file(SaveFile::at).resize(10);
    EXPECT_FALSE(copy.load_network(back));
}

// A save stopped on 1 June before 9:00 resumes at 9:00, when the year's tax falls due.
TEST(ApplyLoadRules, KeepTaxOnLoad) {
    struct Case {
        bool keep_tax;
        std::int64_t cash;
        std::int32_t tax_due;
    };
    // With the option the tax is paid out of the cash: 1000000 - 4321 = 995679. Without it the
    // cash stays whole. The amount due is 0 afterwards in both cases, so only the cash tells them
    // apart.
    for (const Case c : {Case{true, 1'000'000 - 4321, 0}, Case{false, 1'000'000, 0}}) {
        SCOPED_TRACE(c.keep_tax);
        vlm::save::AvImage image = SaveSet(SetKind::save).av();
        auto& s = image.state;
        s.year = 3;
        s.month = 6;
        s.day = 1;
        s.hour = 8;
        // The part of the hour already played is dropped: 8:00 with sub-tick 200 becomes 9:00 with
        // sub-tick 0.
        s.sub_tick = 200;
        s.cash = 1'000'000;
        s.tax_due = 4321;
        vlm::sim::RuleOptions rules;
        rules.fix_economy_keep_tax_on_load = c.keep_tax;
        vlm::save::apply_load_rules(image, {}, false, vlm::sim::default_world(), rules);
        EXPECT_EQ(s.hour, 9);
        EXPECT_EQ(s.sub_tick, 0);
        EXPECT_EQ(s.cash, c.cash);
        EXPECT_EQ(s.tax_due, c.tax_due);
    }
}

TEST(ApplyLoadRules, ResumesAtTheNextHourWithTheUnsavedFieldsReset) {
    SaveSet set(SetKind::save);
    for (const std::size_t offset : {4, 28, 30})
        set.file(SaveFile::av)[offset] = 0x5A;
    vlm::save::AvImage image = set.av();
    auto& s = image.state;
    s.year = 2;
    s.month = 3;
    // The last hour of 31 March, so moving on to the next hour has to carry through day and month
    // to 1 April, 0:00.
    s.day = 31;
    s.hour = 23;
    s.sub_tick = 5;
    s.valuation_row = 9;
    s.new_game_setup = s.fast_forward = s.bank_closed = s.surcharge = true;
    int calls = 0;
    vlm::save::LoadHooks hooks;
    // The counter pins the order: this hook must find 0 and the other one 1. The total of 2 after
    // the call shows that both ran exactly once.
    hooks.after_economy = [&] { EXPECT_EQ(calls++, 0); };
    hooks.with_state = [&](vlm::sim::GameState& state) {
        EXPECT_EQ(calls++, 1);
        // The hook gets the state inside the image itself, so what it changes there is kept.
        EXPECT_EQ(&state, &s);
    };
    vlm::save::apply_load_rules(image, hooks, true, vlm::sim::default_world(), {});
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(s.month, 4);
    EXPECT_EQ(s.day, 1);
    EXPECT_EQ(s.hour, 0);
    EXPECT_EQ(s.valuation_row, 0);
    EXPECT_FALSE(s.new_game_setup || s.fast_forward || s.bank_closed || s.surcharge);
    // The set had 0x5A at these offsets, so the zeros show that the load rules also clear words in
    // the image's raw bytes, not just fields of the state.
    for (const std::size_t offset : {4, 28, 30})
        EXPECT_EQ(vlm::save::av_word(image, offset), 0) << offset;
}

} // namespace
