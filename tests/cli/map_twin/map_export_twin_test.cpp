/*
 * Runs the command-line program itself as a child process and checks how it exports maps as map
 * folders, saves and mod packages, edits them into a folder and copies them to DOSBox slots. Each
 * test starts from a Maps fixture, whose blank map M is written by the program too, and then
 * compares exit codes, messages and the files left on disk. The commands of a test share one
 * temporary folder, so later steps build on what earlier ones wrote. The expected exit codes are 0
 * for success, 1 for a refused or failed write, 2 for wrong usage and 3 for an input that cannot
 * be opened.
 */
#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <vlm/core/sha256.hpp>

#include "test_support.hpp"
#include "twin_fixtures.hpp"

namespace {

namespace fs = std::filesystem;
using vlm::cli::test::self_path;
using vlm::cli::test::tool_switch;
using vlm::test::read_file;
using vlm::test::run_tool;
using vlm::test::TempDir;
using vlm::test::ToolResult;
using vlm::test::write_file;

// The order matters: the hash in the export message is taken over the files joined in this order,
// and the zip listing is expected in it as well. These 13 names are common to a map folder, a save
// and a package; the tests add the further names of each form.
const std::vector<std::string> map_files = {"MB.DAT", "MR.DAT", "MH.DAT", "MA.DAT", "DC.DAT", "DB.DAT", "DR.DAT",
                                            "AP.DAT", "PB.DAT", "AS.DAT", "SB.DAT", "AT.DAT", "AV.DAT"};

/// This program as the tool in the folder `cwd`, with a shell prefix (limits, traps) when given.
ToolResult tool(const fs::path& cwd, std::vector<std::string> args, const std::string& prefix = "") {
    // `sh -c` takes the word after the script as $0, so the folder and the arguments arrive as
    // parameters and need no quoting inside the script. `exec` puts the tool in the shell's place:
    // its exit code is the one returned, and limits and ignored signals set by the prefix stay in
    // force. The prefix must end in a separator such as `;`, as it stands right before `exec`.
    std::vector<std::string> argv = {"sh",
                                     "-c",
                                     "cd \"$0\" && " + prefix + " exec \"$@\"",
                                     cwd.string(),
                                     self_path().string(),
                                     std::string(tool_switch)};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_tool(argv, {"VELMORA_LOG="});
}

// Looks at one level only and takes subfolders by name too, so a comparison for equality finds
// surplus entries as well as absent ones.
std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// `names` is a copy, so the shared list of map files keeps its 13 entries. The set sorts the names
// and drops duplicates, which makes the result comparable with that of names_in.
std::set<std::string> with(std::vector<std::string> names, std::initializer_list<std::string> more) {
    names.insert(names.end(), more);
    return {names.begin(), names.end()};
}

/// Every file of a folder tree with its bytes, to tell that nothing changed.
std::vector<std::pair<std::string, std::string>> tree_of(const fs::path& root) {
    std::vector<std::pair<std::string, std::string>> files;
    // Folders are entered with a marker in place of bytes, so an empty folder made or removed
    // counts as a change too.
    for (const auto& entry : fs::recursive_directory_iterator(root))
        files.emplace_back(fs::relative(entry.path(), root).string(),
                           entry.is_regular_file() ? read_file(entry.path()) : std::string("<dir>"));
    // Directory iteration has no specified order; unsorted, two snapshots of the same tree could
    // compare unequal.
    std::sort(files.begin(), files.end());
    return files;
}

// A temporary folder holding the map M, in scenario profile 3; the tests rely on that number for
// the folder name MAP03 and for the note about slot 2.
struct Maps {
    TempDir dir;
    Maps() {
        // The script is a lone line break, so `map edit` has no command to carry out and writes
        // the blank map as it is.
        write_file(dir / "empty.jsonl", "\n");
        const ToolResult r =
            tool(dir.path(), {"map", "edit", "--blank", "--profile", "3", "--script", "empty.jsonl", "--out", "M"});
        // gtest's ASSERT macros return from the function and cannot be used in a constructor.
        // After a failure here the test goes on, so look at this message first.
        EXPECT_EQ(r.exit_code, 0) << r.err;
    }
    // Takes `args` by value to put "map" in front, which leaves a caller's list unchanged for
    // further use.
    ToolResult map(std::vector<std::string> args, const std::string& prefix = "") const {
        args.insert(args.begin(), "map");
        return tool(dir.path(), args, prefix);
    }
};

TEST(MapExportTwin, MapFolderSaveAndForcedOverwrite) {
    Maps m;
    std::string joined;
    for (const auto& name : map_files)
        joined += read_file(m.dir / "M" / name);
    const std::string hash = vlm::core::sha256_hex(joined);

    // Profile 3 goes into slot 3 here, so no note precedes the message and the whole output can be
    // compared.
    ToolResult r = m.map({"export", "M", "--as", "map", "--out", "X/MAP03"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "'NEW MAP' written as map folder X/MAP03 (hash " + hash + ")\n");
    EXPECT_EQ(names_in(m.dir / "X" / "MAP03"), with(map_files, {"MAP", "VELMORA.JSON"}));

    r = m.map({"export", "M", "--as", "map", "--out", "X/MAP02"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // rfind with position 0 can match at the very start only, which makes it a starts-with test;
    // the checks below use the same form.
    EXPECT_EQ(r.out.rfind("note: the original starts MAP02 with scenario profile 2 (the slot number), the map's "
                          "profile is 3\n",
                          0),
              0u)
        << r.out;
    // Without --out the map goes to MAP03 in the working folder.
    r = m.map({"export", "M", "--as", "map"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(fs::is_regular_file(m.dir / "MAP03" / "AV.DAT"));

    r = m.map({"export", "M", "--as", "save", "--out", "S"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(names_in(m.dir / "S"), with(map_files, {"CI.DAT", "CE.DAT", "CJ.DAT", "SAV", "VELMORA.JSON"}));
    EXPECT_EQ(tool(m.dir.path(), {"save", "info", "S"}).exit_code, 0);

    // Over a save of the editor's, with a file of the user's: a map is left, and the user's file.
    write_file(m.dir / "S" / "notes.txt", "mine");
    r = m.map({"export", "M", "--as", "map", "--out", "S", "--force"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // Equality shows both halves of the overwrite: CI.DAT, CE.DAT, CJ.DAT and SAV of the old save
    // are gone, while notes.txt stays.
    EXPECT_EQ(names_in(m.dir / "S"), with(map_files, {"MAP", "VELMORA.JSON", "notes.txt"}));
    r = tool(m.dir.path(), {"save", "info", "S"});
    EXPECT_NE(r.out.find("  map: scenario 3, name 'NEW MAP'"), std::string::npos) << r.out;
    EXPECT_EQ(read_file(m.dir / "S" / "notes.txt"), "mine");
}

TEST(MapExportTwin, AFailedWriteLeavesTheTargetAsItWas) {
    Maps m;
    ASSERT_EQ(m.map({"export", "M", "--as", "map", "--out", "X/MAP03"}).exit_code, 0);
    // The snapshot covers the parent folder X, so a temporary folder left beside MAP03 would show
    // up as well.
    const auto before = tree_of(m.dir / "X");
    // A file size limit of 8 KiB, its signal ignored: the first 16 KiB map file fails to be written.
    const ToolResult r =
        m.map({"export", "M", "--as", "map", "--out", "X/MAP03", "--force"}, "trap '' XFSZ; ulimit -f 16;");
    // With the signal ignored, passing the limit makes the write return an error instead of
    // killing the process, so the tool lives to report it and to exit with 1.
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out.rfind("writing X/MAP03 failed: MB.DAT: cannot write ", 0), 0u) << r.out;
    EXPECT_EQ(tree_of(m.dir / "X"), before);
}

TEST(MapExportTwin, RefusedTargetsAreNotWritten) {
    Maps m;
    // An original map, as another program would have written it: the map files and nothing else.
    fs::create_directories(m.dir / "O");
    for (const auto& name : map_files)
        fs::copy_file(m.dir / "M" / name, m.dir / "O" / name);
    // The target is an empty folder, so neither a foreign map nor existing content can be the
    // ground for refusal; imported.tsv two levels above it is.
    fs::create_directories(m.dir / "data/editions/e/files/MAP03");
    write_file(m.dir / "data/editions/e/imported.tsv", "x\n");
    fs::create_directories(m.dir / "full");
    write_file(m.dir / "full/x", "x");
    fs::create_directories(m.dir / "Original/Floppy");
    // `message` is compared with the start of stdout. `untouched` is relative to the temporary
    // folder and may be wider than the target, such as all of `data`.
    struct Case {
        std::vector<std::string> args;
        std::string message;
        fs::path untouched;
    };
    // --force is given where the refusal must hold in spite of it; the case "full" leaves it out,
    // since its message offers just that way on.
    const Case cases[] = {
        {{"--out", "O", "--force"}, "MAPnn export refused: O holds a map the editor did not write", "O"},
        {{"--out", "data/editions/e/files/MAP03", "--force"},
         "MAPnn export refused: data/editions/e/files/MAP03 lies inside imported game data: the game data are never "
         "written",
         "data"},
        {{"--out", "full"},
         "MAPnn export refused: full exists and is not empty; confirm overwriting (CLI: --force)",
         "full"},
        {{"--out", "Original/Floppy/MAP03", "--force"},
         "MAPnn export refused: Original/Floppy/MAP03 is below original/cd",
         "Original"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const auto before = tree_of(m.dir / c.untouched);
        std::vector<std::string> args = {"export", "M", "--as", "map"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ToolResult r = m.map(args);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.out.rfind(c.message, 0), 0u) << r.out;
        EXPECT_EQ(tree_of(m.dir / c.untouched), before);
    }
    // `save to-save` reports its refusal on stderr under its own name, while `map export` uses
    // stdout.
    const ToolResult save = tool(m.dir.path(), {"save", "to-save", "M", "--out", "data/editions/e/files/SAV01"});
    EXPECT_EQ(save.exit_code, 1);
    EXPECT_NE(save.err.find("save to-save: data/editions/e/files/SAV01 lies inside imported game data"),
              std::string::npos)
        << save.err;
    EXPECT_FALSE(fs::exists(m.dir / "data/editions/e/files/SAV01"));

    // Usage errors: the value of --as is case-sensitive, --as is required, and only one source is
    // taken.
    for (const auto& usage : std::vector<std::vector<std::string>>{
             {"export", "M", "--as", "MAP"}, {"export", "M"}, {"export", "M", "N", "--as", "map"}}) {
        EXPECT_EQ(m.map(usage).exit_code, 2);
    }
    // These two commands are well formed, but the source or the --exe file does not exist, which
    // gives 3 instead of 2.
    EXPECT_EQ(m.map({"export", "nowhere", "--as", "map"}).exit_code, 3);
    EXPECT_EQ(m.map({"export", "M", "--as", "map", "--exe", "missing.exe"}).exit_code, 3);
}

// `map edit --out` writes maps as `map export` does, so it refuses the game data an import wrote
// with the same words, into a new folder there or over one of its maps, with --force or without.
TEST(MapExportTwin, MapEditNeverWritesIntoImportedGameData) {
    Maps m;
    const fs::path files = m.dir / "data/editions/e/files";
    ASSERT_EQ(m.map({"export", "M", "--as", "map", "--out", "X/MAP03"}).exit_code, 0);
    fs::create_directories(files);
    // This map comes from an export and so has MAP and VELMORA.JSON, unlike O in the test above:
    // only its place speaks against overwriting it.
    fs::copy(m.dir / "X/MAP03", files / "MAP03");
    write_file(m.dir / "data/editions/e/imported.tsv", "x\n");
    const auto before = tree_of(m.dir / "data");
    // MAP03 exists and MAP12 does not; with and without --force this makes four combinations.
    for (const std::string target : {"MAP03", "MAP12"}) {
        for (const bool force : {false, true}) {
            SCOPED_TRACE(target + (force ? " --force" : ""));
            const std::string out = "data/editions/e/files/" + target;
            const std::string reason = out + " lies inside imported game data: the game data are never written";
            std::vector<std::string> edit = {"edit", "M", "--script", "empty.jsonl", "--out", out};
            std::vector<std::string> exported = {"export", "M", "--as", "map", "--out", out};
            if (force) {
                edit.push_back("--force");
                exported.push_back("--force");
            }
            const ToolResult e = m.map(exported);
            EXPECT_EQ(e.exit_code, 1);
            // The export names the imported data in all four combinations, even for the existing
            // MAP03 without --force, where `map edit` is only checked for its exit code and the
            // unchanged tree.
            EXPECT_EQ(e.out.rfind("MAPnn export refused: " + reason, 0), 0u) << e.out;
            const ToolResult r = m.map(edit);
            EXPECT_EQ(r.exit_code, 1);
            // Without --force an existing folder is refused first, as any existing target is.
            if (force || target == "MAP12") {
                EXPECT_NE(r.err.find("map edit: " + reason), std::string::npos) << r.err;
            }
            EXPECT_EQ(tree_of(m.dir / "data"), before);
        }
    }
}

// A source that is no folder is named as the map folder it should be, before anything is read.
TEST(MapExportTwin, ASourceThatIsNoFolderIsNamedSo) {
    Maps m;
    write_file(m.dir / "FILE", "x");
    // One source is absent and the other is a regular file; both must lead to the same message.
    for (const std::string source : {"nowhere", "FILE"}) {
        for (const std::string command : {"export", "edit"}) {
            SCOPED_TRACE(command + " " + source);
            const std::vector<std::string> args =
                command == "export" ? std::vector<std::string>{"export", source, "--as", "map", "--out", "X"}
                                    : std::vector<std::string>{"edit", source, "--script", "empty.jsonl", "--out", "X"};
            const ToolResult r = m.map(args);
            EXPECT_EQ(r.exit_code, 3);
            EXPECT_NE(r.err.find("map " + command + ": map folder '" + source + "' does not exist or is not a folder"),
                      std::string::npos)
                << r.err;
            EXPECT_EQ(r.err.find("save folder"), std::string::npos) << r.err;
            EXPECT_FALSE(fs::exists(m.dir / "X"));
        }
    }
}

TEST(MapExportTwin, DosboxSlots) {
    Maps m;
    ASSERT_EQ(m.map({"export", "M", "--as", "map", "--out", "X/MAP03"}).exit_code, 0);
    // The folders are in lower case, and the tool must find them although its own message spells
    // them KELDMARK\R9.
    fs::create_directories(m.dir / "C/keldmark/r9");
    ToolResult r = m.map({"dosbox", "X/MAP03", "--drive-c", "C", "--slot", "3"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // 15 files are the 13 map files, MAP and VELMORA.JSON.
    EXPECT_EQ(r.out, "copied X/MAP03 into the DOSBox slot C/keldmark/r9/MAP03 (15 files)\n");
    EXPECT_EQ(names_in(m.dir / "C/keldmark/r9/MAP03"), with(map_files, {"MAP", "VELMORA.JSON"}));

    struct Case {
        std::string slot;
        int exit_code;
    };
    // 0 and 11 are no valid slots, and " 3", "-3" and "three" are not plain digits, so all five
    // are usage errors. "05" is read as 5 and must end up in MAP05.
    for (const Case& c : {Case{"0", 2}, Case{"11", 2}, Case{" 3", 2}, Case{"-3", 2}, Case{"three", 2}, Case{"05", 0}}) {
        SCOPED_TRACE(c.slot);
        EXPECT_EQ(m.map({"dosbox", "X/MAP03", "--drive-c", "C", "--slot", c.slot}).exit_code, c.exit_code);
    }
    EXPECT_TRUE(fs::is_directory(m.dir / "C/keldmark/r9/MAP05"));
    // The slot holds a copy now: without --force it stays.
    r = m.map({"dosbox", "X/MAP03", "--drive-c", "C", "--slot", "3"});
    EXPECT_EQ(r.exit_code, 1);

    // A map folder without a sidecar over a slot with one: the slot keeps none.
    fs::copy(m.dir / "X/MAP03", m.dir / "plain", fs::copy_options::recursive);
    fs::remove(m.dir / "plain/VELMORA.JSON");
    r = m.map({"dosbox", "plain", "--drive-c", "C", "--slot", "3", "--force"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // A sidecar kept from the earlier copy would be paired with map files it was not written for.
    EXPECT_EQ(names_in(m.dir / "C/keldmark/r9/MAP03"), with(map_files, {"MAP"}));

    // Only half of the path exists: keldmark without r9.
    fs::create_directories(m.dir / "D/keldmark");
    r = m.map({"dosbox", "X/MAP03", "--drive-c", "D", "--slot", "3"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "copy to DOSBox refused: D is not a DOSBox drive C with the installed game (KELDMARK\\R9 is "
                     "missing)\n");
}

TEST(MapExportTwin, PackagesAreWrittenReadBackAndOpened) {
    Maps m;
    ToolResult r =
        m.map({"export", "M", "--as", "package", "--author", "A", "--license", "CC0-1.0", "--zip", "--out", "p"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(
        r.out.rfind("'NEW MAP' written as mod package p.zip (mod 'map_new_map' 1.0.0, maps/new-map, package hash ", 0),
        0u)
        << r.out;
    // `zipinfo -1` prints one name a line in archive order, so this comparison fixes the order of
    // entries too: mod.json, the map files, then map.json.
    std::string listed = "mod.json\n";
    for (const auto& name : map_files)
        listed += "maps/new-map/" + name + "\n";
    listed += "maps/new-map/map.json\n";
    EXPECT_EQ(run_tool({"zipinfo", "-1", (m.dir / "p.zip").string()}).out, listed);
    EXPECT_FALSE(fs::exists(m.dir / "p.zip.part"));
    EXPECT_EQ(tool(m.dir.path(), {"mod", "validate", "p.zip"}).exit_code, 0);

    // The way back: a package is accepted as a source like a map folder, and the 13 files must
    // come out byte for byte as in M.
    r = m.map({"export", "p.zip", "--as", "map", "--out", "Y/MAP03"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    for (const auto& name : map_files)
        EXPECT_EQ(read_file(m.dir / "Y/MAP03" / name), read_file(m.dir / "M" / name)) << name;
    r = m.map({"validate", "p.zip"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "p.zip maps/new-map: 0 errors, 0 warnings, 0 info\n");

    // Without --zip a folder is written, and --folder replaces the name new-map that was derived
    // from 'NEW MAP'.
    r = m.map({"export", "M", "--as", "package", "--author", "A", "--license", "CC0-1.0", "--out", "pf", "--folder",
               "my_map-2"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(names_in(m.dir / "pf"), (std::set<std::string>{"maps", "mod.json"}));
    EXPECT_EQ(names_in(m.dir / "pf/maps/my_map-2"), with(map_files, {"map.json"}));
    // The folder name is matched without regard to case.
    r = m.map({"validate", "pf", "--folder", "MY_MAP-2"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(m.map({"validate", "pf", "--folder", "other"}).exit_code, 3);

    // A second map in the folder package: the import must be told which one.
    fs::copy(m.dir / "pf/maps/my_map-2", m.dir / "pf/maps/second");
    // mod.json was not changed for the second map, so the two maps are found by their folders
    // under maps.
    r = m.map({"export", "pf", "--as", "map", "--out", "Z/MAP03"});
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_NE(r.err.find("has 2 maps (my_map-2, second); name the one to open"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(m.dir / "Z"));
}

TEST(MapExportTwin, PackagesAreRefusedBeforeAnythingIsWritten) {
    Maps m;
    // O has the bytes of M but no sidecar, and is therefore taken for a map derived from an
    // original one.
    fs::create_directories(m.dir / "O");
    for (const auto& name : map_files)
        fs::copy_file(m.dir / "M" / name, m.dir / "O" / name);
    struct Case {
        std::string source;
        std::vector<std::string> args;
        std::string message;
    };
    const std::vector<std::string> signed_by = {"--author", "A", "--license", "CC0-1.0"};
    // Each case gives one reason to refuse. The reserved names are recognised in mixed case too,
    // as Map05 shows, and the last message stops after "mod.json: ", which leaves the wording of
    // the cause open.
    const Case cases[] = {
        {"O", signed_by,
         "mod package refused: 'NEW MAP' is derived from the original map 'NEW MAP' (original). Maps made "
         "from the original maps may be edited and played locally, but never packaged or shared. Start "
         "from \"New blank map\" for a map you can share."},
        {"M",
         {"--license", "CC0-1.0"},
         "mod package refused: set an author and a license (map info, or CLI --author/--license)"},
        {"M",
         {"--author", "A", "--license", "CC0-1.0", "--folder", "../x"},
         "mod package refused: maps/../x is not a plain folder name (letters, digits, - and _)"},
        {"M",
         {"--author", "A", "--license", "CC0-1.0", "--folder", "Map05"},
         "mod package refused: maps/Map05 is reserved for the original maps (MAP01..MAP99); choose another folder "
         "name"},
        {"M", {"--author", "A", "--license", "CC0-1.0", "--id", "Bad Id!"}, "mod package refused: mod.json: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        std::vector<std::string> args = {"export", c.source, "--as", "package", "--out", "out"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ToolResult r = m.map(args);
        EXPECT_EQ(r.exit_code, 1) << r.err;
        EXPECT_EQ(r.out.rfind(c.message, 0), 0u) << r.out;
        EXPECT_FALSE(fs::exists(m.dir / "out"));
        EXPECT_FALSE(fs::exists(m.dir / "x"));
    }
}

} // namespace
