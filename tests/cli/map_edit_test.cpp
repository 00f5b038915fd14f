#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <vlm/core/sha256.hpp>

#include "map_file_bytes.hpp"
#include "test_support.hpp"

namespace {

namespace fs = std::filesystem;
using vlm::test::read_file;
using vlm::test::run_tool;
using vlm::test::TempDir;
using vlm::test::write_file;

const std::string cli = VLM_CLI_PATH;

vlm::test::ToolResult map_tool(std::vector<std::string> args) {
    args.insert(args.begin(), {cli, "map"});
    return run_tool(args, {"VELMORA_LOG="});
}

const char* const done_script =
    "# three edits\r\n"
    "{\"cmd\":\"set_height\",\"x\":10,\"y\":20,\"height\":16}\r\n"
    "\r\n"
    "{\"cmd\":\"set_cell_sprite\",\"x\":5,\"y\":6,\"level\":4,\"sprite\":5}\n"
    "{\"cmd\":\"set_start_camera\",\"window\":0,\"x\":20,\"y\":30,\"zoom\":1,\"level\":15}\n";

constexpr const char* map_files[] = {"MB.DAT", "MR.DAT", "MH.DAT", "MA.DAT", "DC.DAT", "DB.DAT", "DR.DAT",
                                     "AP.DAT", "PB.DAT", "AS.DAT", "SB.DAT", "AT.DAT", "AV.DAT"};

std::string files_hash(const fs::path& folder) {
    vlm::core::Sha256 sha;
    for (const char* name : map_files)
        sha.update(read_file(folder / name));
    return vlm::core::to_hex(sha.finish());
}

unsigned word(const std::string& bytes, std::size_t at) {
    return static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8;
}

// The folder of "saved" is printed printable: control bytes in its name reach no terminal and
// start no line of their own.
TEST(MapEdit, SavedPrintsTheFolderPrintable) {
    const TempDir dir;
    write_file(dir / "a.jsonl", done_script);
    const fs::path m = dir / "M\x1b[2J\x07\nFATAL [app] forged";
    const auto r = map_tool({"edit", "--blank", "--script", (dir / "a.jsonl").string(), "--out", m.string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(fs::is_directory(m));
    EXPECT_TRUE(r.out.ends_with("\nsaved " + (dir / "M").string() + "\\x1b[2J\\x07\\x0aFATAL [app] forged\n")) << r.out;
    EXPECT_EQ(r.out.find_first_of("\x1b\x07"), std::string::npos) << r.out;
}

TEST(MapEdit, BlankMapScriptIsAppliedSavedAndReadBack) {
    const TempDir dir;
    write_file(dir / "a.jsonl", done_script);
    const fs::path m = dir / "M";
    const auto r = map_tool({"edit", "--blank", "--profile", "3", "--name", "TEST LINE", "--script",
                             (dir / "a.jsonl").string(), "--out", m.string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string h = files_hash(m);
    EXPECT_EQ(r.out, "3 line(s) applied, 0 refused\n"
                     "map 'TEST LINE': 0 station(s), 0 bus stop(s), 0 vehicle(s) bought, 0 on the map; state " +
                         h + "\nsaved " + m.string() + "\n");
    EXPECT_EQ(read_file(m / "MAP"), "");
    EXPECT_NE(read_file(m / "VELMORA.JSON").find("\"origin\": \"blank\""), std::string::npos);
    const std::string mh = read_file(m / "MH.DAT"), mb = read_file(m / "MB.DAT"), db = read_file(m / "DB.DAT");
    const std::string av = read_file(m / "AV.DAT"), dc = read_file(m / "DC.DAT");
    for (std::size_t i = 0; i < mh.size(); ++i)
        ASSERT_EQ(mh[i], i == 20 * 128 + 10 ? 16 : 12) << i;
    for (std::size_t i = 0; i < mb.size(); ++i) {
        const auto row = static_cast<std::size_t>(static_cast<unsigned char>(mb[i]));
        const std::string stack = db.substr(row * 16, 5);
        ASSERT_EQ(stack,
                  i == 6 * 128 + 5 ? std::string("\x36\x36\x36\x00\x05", 5) : std::string("\x36\x36\x36\x00\xff", 5))
            << i;
    }
    for (const auto& [at, value] :
         std::vector<std::pair<std::size_t, unsigned>>{{0, 3}, {62, 20}, {66, 30}, {84, 1}, {92, 15}})
        EXPECT_EQ(word(av, at), value) << at;
    EXPECT_EQ(word(dc, 2), 16383u);
    EXPECT_EQ(word(dc, 4), 1u);
    EXPECT_EQ(word(dc, 1024), 16384u);

    const auto info = map_tool({"info", m.string(), "--cell", "10,20"});
    ASSERT_EQ(info.exit_code, 0) << info.err;
    EXPECT_NE(info.out.find("cell types in use: 2 of 1024\n  type    1 (0x001): 16383 cells\n"
                            "  type    2 (0x002):     1 cells\n"
                            "cell (10, 20): type 1, track entry 0, MR 0x0000, height level 4 quarter 0 flags 0\n"
                            "  level  3 type   id 0x00\n"),
              std::string::npos)
        << info.out;
    // A program file that cannot be read for the cell leaves no summary behind.
    write_file(dir / "unknown.exe", "MZ" + std::string(3000, '\x07'));
    const auto refused = map_tool({"info", m.string(), "--cell", "10,20", "--exe", (dir / "unknown.exe").string()});
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_NE(refused.err.find("unknown _.EXE build"), std::string::npos) << refused.err;

    // An empty script over the saved map writes the same files again.
    write_file(dir / "empty.jsonl", "");
    const fs::path m2 = dir / "M2";
    const auto again = map_tool({"edit", m.string(), "--script", (dir / "empty.jsonl").string(), "--out", m2.string()});
    ASSERT_EQ(again.exit_code, 0) << again.err;
    EXPECT_NE(again.out.find("state " + h + "\n"), std::string::npos) << again.out;
    EXPECT_EQ(again.err.find("does not round-trip"), std::string::npos) << again.err;
    for (const char* name : map_files)
        EXPECT_EQ(read_file(m2 / name), read_file(m / name)) << name;
}

// A vehicle's name field ends with NUL: a map whose AT.DAT record holds another last name byte
// is saved with 0 there, and every other byte of the file as it was.
TEST(MapEdit, AVehicleNamesLastByteIsSavedAsNul) {
    const TempDir dir;
    write_file(dir / "a.jsonl", "{\"cmd\":\"set_height\",\"x\":10,\"y\":20,\"height\":16}\n");
    const fs::path a = dir / "A", b = dir / "B";
    ASSERT_EQ(map_tool({"edit", "--blank", "--script", (dir / "a.jsonl").string(), "--out", a.string()}).exit_code, 0);
    constexpr std::size_t record = 64, last = 63;
    std::string at = read_file(a / "AT.DAT");
    ASSERT_EQ(at.size(), 52 * record);
    // Slot 0's whole name field is letters; the last slot's name holds one byte, at its end.
    std::fill(at.begin() + 46, at.begin() + 64, 'A');
    at[51 * record + last] = '\xFF';
    write_file(a / "AT.DAT", at);

    const auto r = map_tool({"edit", a.string(), "--script", (dir / "a.jsonl").string(), "--out", b.string()});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    const std::string saved = read_file(b / "AT.DAT");
    ASSERT_EQ(saved.size(), at.size());
    std::string expected = at;
    expected[last] = 0;
    expected[51 * record + last] = 0;
    for (std::size_t i = 0; i < saved.size(); ++i)
        EXPECT_EQ(static_cast<int>(saved[i]), static_cast<int>(expected[i])) << "byte " << i;
}

TEST(MapEdit, RefusedLinesAndBadInputSaveNothing) {
    const TempDir dir;
    const std::string out = (dir / "M").string();
    write_file(dir / "refused.jsonl", "{\"cmd\":\"set_height\"}\n{\"cmd\":\"set_scenario_profile\",\"slot\":0}\n");
    write_file(dir / "array.jsonl", "[1]\n");
    write_file(dir / "unknown.jsonl", "{\"cmd\":\"set_height\",\"z\":1}\n");
    write_file(dir / "bogus.jsonl", "{\"cmd\":\"bogus\"}\n");
    write_file(dir / "portal.jsonl", "{\"cmd\":\"set_height\"}\n{\"cmd\":\"set_portal\",\"x\":60,\"y\":60}\n");
    write_file(dir / "good.jsonl", "{\"cmd\":\"set_height\"}\n");
    fs::create_directory(dir / "folder");
    ASSERT_EQ(vlm::test::run_tool({"mkfifo", (dir / "fifo.jsonl").string()}).exit_code, 0);
    write_file(dir / "other.exe", "MZ" + std::string(3000, '\x07'));
    const auto script = [&](const char* name) { return (dir / name).string(); };
    // clang-format off
    struct Case { std::vector<std::string> args; int exit; std::string text; };
    const std::vector<Case> cases = {
        {{"--blank", "--script", script("refused.jsonl"), "--out", out}, 1,
         "line 2: {\"cmd\":\"set_scenario_profile\",\"slot\":0} refused (invalid_argument): set_scenario_profile 0: "
         "the slot is 1..10\nnothing saved (--keep-going saves the commands that passed)\n"},
        {{"--blank", "--script", script("good.jsonl")}, 2, "expected a source folder or --blank, --script and --out"},
        {{"--blank", "--script", script("good.jsonl"), "--out", out, "--strictness", "Game_rules"}, 2,
         "--strictness is game_rules or format_only, not 'Game_rules'"},
        {{"--blank", "--script", script("good.jsonl"), "--out", out, "--profile", "3abc"}, 2, "--profile"},
        {{"--blank", "--script", script("good.jsonl"), "--out", out, "--profile", "+3"}, 2, "--profile"},
        {{"--blank", "--script", script("good.jsonl"), "--out", out, "--profile", "11"}, 2,
         "--profile '11' must be a whole number in 1..10"},
        {{"--blank", "--script", script("good.jsonl"), "--out", out, "--profile", "x"}, 2,
         "--profile 'x' must be a whole number in 1..10"},
        {{"--blank", "--script", script("array.jsonl"), "--out", out}, 3, "line 1: a line must be one JSON object"},
        {{"--blank", "--script", script("unknown.jsonl"), "--out", out}, 3, "line 1: set_height: unknown field 'z'"},
        {{"--blank", "--script", script("bogus.jsonl"), "--out", out}, 3,
         "line 1: unknown command 'bogus' (the commands: set_height, set_cell_sprite, "},
        // ... through the player commands that change a map, none left out.
        {{"--blank", "--script", script("bogus.jsonl"), "--out", out}, 3, ", track_drag, "},
        {{"--blank", "--script", script("portal.jsonl"), "--out", out}, 1,
         "line 2: {\"cmd\":\"set_portal\",\"x\":60,\"y\":60,\"level\":3,\"remove\":0} refused (invalid_argument): "
         "set_portal (60, 60) L3: portals only in the map-edge band"},
        {{"--blank", "--script", script("missing.jsonl"), "--out", out}, 3,
         "cannot read the script " + script("missing.jsonl") + ": No such file or directory\n"},
        {{"--blank", "--script", script("good.jsonl"), "--out", out, "--exe", script("other.exe")}, 3,
         "cannot read the tables of " + script("other.exe") + ": " + script("other.exe") + ": unknown _.EXE build"},
        {{"--blank", "--script", script("folder"), "--out", out}, 3, "folder: Is a directory\n"},
        {{"--blank", "--script", script("fifo.jsonl"), "--out", out}, 3, "fifo.jsonl: not a regular file\n"},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        std::vector<std::string> args = {"edit"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto r = map_tool(args);
        EXPECT_EQ(r.exit_code, c.exit) << r.err;
        EXPECT_NE((r.out + r.err).find(c.text), std::string::npos) << r.out << r.err;
        EXPECT_FALSE(fs::exists(out));
    }
    // An existing output folder needs --force.
    fs::create_directory(out);
    const auto r = map_tool({"edit", "--blank", "--script", script("good.jsonl"), "--out", out});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("exists (--force overwrites it)"), std::string::npos) << r.err;

    // With --force a folder the editor wrote is replaced; a map it did not write, or a file, never.
    EXPECT_EQ(map_tool({"edit", "--blank", "--script", script("good.jsonl"), "--out", out, "--force"}).exit_code, 0);
    EXPECT_EQ(map_tool({"edit", "--blank", "--script", script("good.jsonl"), "--out", out, "--force"}).exit_code, 0);
    const fs::path original = dir / "ORIGINAL";
    fs::create_directory(original);
    for (const char* name : map_files)
        write_file(original / name, "x");
    const auto kept =
        map_tool({"edit", "--blank", "--script", script("good.jsonl"), "--out", original.string(), "--force"});
    EXPECT_EQ(kept.exit_code, 1);
    EXPECT_NE(kept.err.find("holds a map the editor did not write (an original map?); it is never overwritten: "
                            "choose another folder"),
              std::string::npos)
        << kept.err;
    EXPECT_EQ(read_file(original / "MB.DAT"), "x");
    const auto file =
        map_tool({"edit", "--blank", "--script", script("good.jsonl"), "--out", script("good.jsonl"), "--force"});
    EXPECT_EQ(file.exit_code, 1);
    EXPECT_NE(file.err.find("is not a folder"), std::string::npos) << file.err;
    // The game media are never written, not even into a new folder below them.
    const fs::path media = dir / "Original" / "CD" / "MAP01";
    const auto below =
        map_tool({"edit", "--blank", "--script", script("good.jsonl"), "--out", media.string(), "--force"});
    EXPECT_EQ(below.exit_code, 1);
    EXPECT_NE(below.err.find("the game media are never written"), std::string::npos) << below.err;
    EXPECT_FALSE(fs::exists(media.parent_path()));
}

TEST(MapEdit, KeepGoingSavesWhatPassed) {
    const TempDir dir;
    write_file(dir / "s.jsonl",
               "{\"cmd\":\"set_scenario_profile\",\"slot\":0}\n{\"cmd\":\"set_height\",\"height\":20}\n");
    const fs::path out = dir / "M";
    const auto r =
        map_tool({"edit", "--blank", "--script", (dir / "s.jsonl").string(), "--out", out.string(), "--keep-going"});
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.out.find("1 line(s) applied, 1 refused\n"), std::string::npos) << r.out;
    EXPECT_EQ(read_file(out / "MH.DAT")[0], 20);
}

// A cell whose type lies outside the catalogue (MR bit 13 set in a map of 512 rows) takes no new
// stack; the refusal names that type, not a full catalogue, and the other cells still take theirs.
TEST(MapEdit, ACellOfATypeOutsideTheCatalogueIsNamedAsSuch) {
    const TempDir dir;
    write_file(dir / "none.jsonl", "");
    const fs::path blank = dir / "BLANK";
    ASSERT_EQ(
        map_tool({"edit", "--blank", "--script", (dir / "none.jsonl").string(), "--out", blank.string()}).exit_code, 0);
    const vlm::cli::test::MapFiles files{blank};
    files.change("MR.DAT", [](std::string& b) {
        const std::size_t at = 2 * (5 * 128 + 5);
        vlm::cli::test::put16(b, at, static_cast<std::uint16_t>(vlm::cli::test::get16(b, at) | 0x2000));
    });
    const std::string stack = "01" + std::string(30, 'F'), other = "3636367F" + std::string(24, 'F');
    const std::vector<std::string> steps = {
        "{\"cmd\":\"set_cell_stack\",\"x\":5,\"y\":5,\"stack\":\"" + stack + "\"}",
        "{\"cmd\":\"place_factory\",\"x\":5,\"y\":5,\"large\":1}",
        "{\"cmd\":\"set_tower\",\"x\":5,\"y\":5,\"sprite\":152,\"built\":0,\"target\":0,\"growing\":0,"
        "\"protect\":0}",
        "{\"cmd\":\"set_cell_sprite\",\"x\":5,\"y\":5,\"level\":4,\"sprite\":5}",
        "{\"cmd\":\"set_cell_stack\",\"x\":6,\"y\":6,\"stack\":\"" + other + "\"}",
    };
    std::string script;
    for (const auto& step : steps)
        script += step + "\n";
    write_file(dir / "s.jsonl", script);
    const fs::path out = dir / "M";
    const auto r = map_tool(
        {"edit", blank.string(), "--script", (dir / "s.jsonl").string(), "--out", out.string(), "--keep-going"});
    EXPECT_EQ(r.exit_code, 1) << r.err;
    const auto lines = vlm::test::lines_of(r.out);
    ASSERT_GE(lines.size(), 5u) << r.out;
    const std::string cause = ": the cell's type 513 (MR 0x2000) lies outside the catalogue's 512 rows";
    const std::string what[] = {"set_cell_stack (5, 5) L0 01", "place_factory (5, 5)", "set_tower (5, 5)",
                                "set_cell_sprite (5, 5) L4 = 0x5"};
    for (std::size_t i = 0; i < std::size(what); ++i) {
        SCOPED_TRACE(what[i]);
        EXPECT_TRUE(lines[i].starts_with("line " + std::to_string(i + 1) + ": ")) << lines[i];
        EXPECT_TRUE(lines[i].ends_with(" refused (catalogue_full): " + what[i] + cause)) << lines[i];
    }
    EXPECT_EQ(lines[4], "1 line(s) applied, 4 refused");
    const std::string mb = read_file(out / "MB.DAT"), mr = read_file(out / "MR.DAT"), db = read_file(out / "DB.DAT");
    const std::size_t cell = 6 * 128 + 6;
    const std::size_t row =
        static_cast<unsigned char>(mb[cell]) + 256 * ((vlm::cli::test::get16(mr, 2 * cell) >> 12) & 1);
    EXPECT_EQ(db.substr(row * 16, 4), "\x36\x36\x36\x7f");
    // The refused cell keeps its type and its stack.
    EXPECT_EQ(vlm::cli::test::get16(mr, 2 * (5 * 128 + 5)), 0x2000);
    EXPECT_EQ(mb[5 * 128 + 5], read_file(blank / "MB.DAT")[5 * 128 + 5]);
}

// A map whose catalogue extension (one row past DB.DAT, no cell on it) fits the original's stacks
// again: the editor's save drops the extension, and a cell at (5, 5) holds a multi-cell building's
// sprite for a piece layer to name. `sidecar` is the rest of VELMORA.JSON's members.
fs::path map_with_fitting_extension(const fs::path& dir, const std::string& name, const std::string& sidecar,
                                    const std::string& db = "\"" + std::string(32, '0') + "\"",
                                    const std::string& mx0 = "\"" + std::string(256, '0') + "\"") {
    write_file(dir / "stack.jsonl",
               "{\"cmd\":\"set_cell_stack\",\"x\":5,\"y\":5,\"stack\":\"A8" + std::string(30, 'F') + "\"}\n");
    const fs::path folder = dir / name;
    const auto made =
        map_tool({"edit", "--blank", "--script", (dir / "stack.jsonl").string(), "--out", folder.string()});
    EXPECT_EQ(made.exit_code, 0) << made.err;
    std::string mx = "[" + mx0;
    for (int y = 1; y < 128; ++y)
        mx += ",\"" + std::string(256, '0') + "\"";
    write_file(folder / "VELMORA.JSON", "{\"version\": 2, \"vanilla\": false, \"remake_only\": true, " + sidecar +
                                            "\"catalogue\": {\"format\": 1, \"rows\": 513, \"db\": [" + db +
                                            "], \"mx\": " + mx + "]}}\n");
    return folder;
}

// Renames the map in `in` into `out` with the strictness that reads remake-only members.
vlm::test::ToolResult rename_map(const fs::path& dir, const fs::path& in, const fs::path& out) {
    write_file(dir / "name.jsonl", "{\"cmd\":\"set_map_name\",\"name\":\"PROBE\"}\n");
    return map_tool({"edit", in.string(), "--script", (dir / "name.jsonl").string(), "--out", out.string(),
                     "--strictness", "format_only"});
}

// Once the extension is gone, only what the map still keeps from the original game marks it
// remake-only: a saved remake-only mod or a stored piece layer, not an emptied layer or a lone mark.
TEST(MapEdit, ARemovedExtensionLeavesTheRemakeMarkToWhatStays) {
    const struct {
        const char* what;
        std::string sidecar;
        bool remake_only;
    } cases[] = {
        {"an empty piece layer", "\"piece_layer\": {\"format\": 1, \"cells\": []}, ", false},
        {"a lone remake_extras mark", "\"remake_extras\": [\"free_building_placement\"], ", false},
        {"a remake-only mod", "\"mods\": [{\"id\": \"a\", \"version\": \"1\", \"remake_only\": true}], ", true},
        {"a piece layer with a building cell", "\"piece_layer\": {\"format\": 1, \"cells\": [[5, 5, 0, 1, 0]]}, ",
         true},
    };
    const TempDir dir;
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "M" + std::to_string(n++);
        const fs::path in = map_with_fitting_extension(dir.path(), name, c.sidecar), out = dir / (name + "out");
        const auto r = rename_map(dir.path(), in, out);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const std::string sidecar = read_file(out / "VELMORA.JSON");
        EXPECT_EQ(sidecar.find("\"catalogue\""), std::string::npos) << sidecar;
        EXPECT_EQ(sidecar.find("\"remake_only\": true") != std::string::npos, c.remake_only) << sidecar;
    }
}

// A catalogue row or "mx" line is hex text: a JSON number of the same digits is refused, not read.
TEST(MapEdit, ACatalogueRowThatIsANumberIsRefused) {
    const struct {
        std::string db, mx0, error;
    } cases[] = {
        {"12345678901234567890123456789012", "\"" + std::string(256, '0') + "\"",
         "VELMORA.JSON: catalogue row 512 is not 32 hex digits"},
        {"\"" + std::string(32, '0') + "\"", std::string(256, '1'),
         "VELMORA.JSON: catalogue \"mx\" line 0 is not 256 hex digits"},
    };
    const TempDir dir;
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        const std::string name = "M" + std::to_string(n++);
        const fs::path in = map_with_fitting_extension(dir.path(), name, "", c.db, c.mx0), out = dir / (name + "out");
        const auto r = rename_map(dir.path(), in, out);
        EXPECT_NE(r.exit_code, 0) << r.out;
        EXPECT_NE(r.err.find("map edit: " + c.error + "\n"), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(out));
    }
}

// A portal's refusal for a value out of range repeats every field and names each one's range.
TEST(MapEdit, APortalOutOfRangeNamesEveryFieldsRange) {
    const TempDir dir;
    const std::pair<std::string, std::string> cases[] = {
        {"\"x\":5,\"y\":5,\"level\":3,\"remove\":-1", "set_portal (5, 5) L3 remove=-1"},
        {"\"x\":5,\"y\":5,\"level\":3,\"remove\":2", "set_portal (5, 5) L3 remove=2"},
        {"\"x\":5,\"y\":5,\"level\":12,\"remove\":0", "set_portal (5, 5) L12 remove=0"},
        {"\"x\":128,\"y\":5,\"level\":3,\"remove\":1", "set_portal (128, 5) L3 remove=1"},
    };
    std::string script;
    for (const auto& c : cases)
        script += "{\"cmd\":\"set_portal\"," + c.first + "}\n";
    write_file(dir / "s.jsonl", script);
    const auto r = map_tool(
        {"edit", "--blank", "--script", (dir / "s.jsonl").string(), "--out", (dir / "M").string(), "--keep-going"});
    EXPECT_EQ(r.exit_code, 1) << r.err;
    const auto lines = vlm::test::lines_of(r.out);
    ASSERT_GE(lines.size(), std::size(cases)) << r.out;
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_TRUE(lines[i].ends_with(" refused (invalid_argument): " + cases[i].second +
                                       ": outside the map, levels 0..11 or remove 0/1"))
            << lines[i];
}

// A refusal that quotes a long text of the user's still ends with its reason.
TEST(MapEdit, ARefusalOfALongTextKeepsItsReason) {
    const TempDir dir;
    write_file(dir / "s.jsonl", "{\"cmd\":\"set_cell_stack\",\"x\":1,\"y\":1,\"stack\":\"" + std::string(300, 'F') +
                                    "\"}\n{\"cmd\":\"set_map_name\",\"name\":\"" + std::string(300, 'W') + "\"}\n");
    const auto r = map_tool(
        {"edit", "--blank", "--script", (dir / "s.jsonl").string(), "--out", (dir / "M").string(), "--keep-going"});
    EXPECT_EQ(r.exit_code, 1) << r.err;
    const auto lines = vlm::test::lines_of(r.out);
    ASSERT_GE(lines.size(), 2u) << r.out;
    EXPECT_TRUE(lines[0].ends_with("\"" + std::string(300, 'F') + "\": outside the map or not 32 hex digits"))
        << lines[0];
    EXPECT_TRUE(lines[1].ends_with("(letters, digits, punctuation, umlauts)")) << lines[1];
}

TEST(MapEdit, ToolStepsNameWhatTheyLack) {
    const TempDir dir;
    const std::string out = (dir / "M").string();
    // clang-format off
    struct Case { std::string line; std::string text; };
    const std::vector<Case> cases = {
        {R"({"tool":"rail","from":[1,2],"to":[5,2]})", "line 2: tool rail needs \"from\": [x, y], \"to\": [x, y] and \"level\""},
        {R"({"tool":"bridge_road","from":[1,2],"level":3})", "line 2: tool bridge_road needs \"from\""},
        {R"({"tool":"lift","level":3})", "line 2: tool lift needs \"at\": [x, y]"},
        {R"({"tool":"lift","at":[1,2]})", "line 2: tool lift needs \"level\""},
        {R"({"tool":"lift","at":[1,2],"level":3})", "line 2: unknown tool 'lift'"},
        {R"({"tool":"station","at":[1,2,3],"level":3})", "line 2: tool station needs \"at\": [x, y]"},
        {R"({"tool":"station","at":"1,2","level":3})", "line 2: tool station needs \"at\": [x, y]"},
        {R"({"tool":"place","at":[1,2]})", "line 2: tool place needs \"slot\""},
        {R"({"tool":"stage","at":[1.5,2],"level":3})", "line 2: tool stage: no station at (-1, 2) level 3"},
        {R"({"tool":3})", "line 2: expected \"cmd\" or \"tool\""},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        write_file(dir / "s.jsonl", "# a tool step\n" + c.line + "\n");
        const auto r =
            map_tool({"edit", "--blank", "--script", (dir / "s.jsonl").string(), "--out", out, "--keep-going"});
        EXPECT_EQ(r.exit_code, 3);
        EXPECT_NE(r.err.find(c.text), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(out));
    }
    // A line with both keys is read as the command, and "tool" is no field of it.
    write_file(dir / "raw.jsonl", R"({"cmd":"set_track_sprite","x":4,"y":5,"level":2,"sprite":16,"tool":"raw"})"
                                  "\n");
    const auto strict = map_tool({"edit", "--blank", "--script", (dir / "raw.jsonl").string(), "--out", out});
    EXPECT_EQ(strict.exit_code, 3) << strict.err;
    EXPECT_NE(strict.err.find("set_track_sprite: unknown field 'tool'"), std::string::npos) << strict.err;
}

/// A script line that names the map `name` (a JSON text of it).
std::string map_name_line(const std::string& name) {
    return "{\"cmd\":\"set_map_name\",\"name\":\"" + name + "\"}\n";
}

// A map's name is stored in the game's code page, as the game shows it: small letters become
// capitals and umlauts their codes; a name with a character the game font lacks, or of more than
// 16 characters, is refused before anything is made.
TEST(MapEdit, NamesAreTakenInTheGameFont) {
    const TempDir dir;
    write_file(dir / "none.jsonl", "");
    constexpr std::size_t name_at = 32, name_size = 16;
    // `slug`: the folder a package of the map goes to without --out, and its folder below maps/,
    // made of the name as the game shows it (an umlaut is no letter of the slug), never of the
    // stored codes.
    struct Taken {
        std::string name, shown, stored, slug;
    };
    // clang-format off
    const Taken taken[] = {
        {"Alpha",                                    "ALPHA",                                    "ALPHA",                "alpha"},
        {"\xC3\x84RGER",                             "\xC3\x84RGER",                             "\x66RGER",             "rger"},
        {"\xC3\xA4rger",                             "\xC3\x84RGER",                             "\x66RGER",             "rger"},
        {"stra\xC3\x9F" "e 1?",                      "STRA\xC3\x9F" "E 1?",                      "STRA\x69" "E 1?",      "stra-e-1"},
        {"\xC3\x96" "BCDEFGHIJKLMNOP",               "\xC3\x96" "BCDEFGHIJKLMNOP",               "\x67" "BCDEFGHIJKLMNOP", "bcdefghijklmnop"},
        {"",                                         "",                                         "",                     ""},
    };
    // clang-format on
    for (std::size_t i = 0; i < std::size(taken); ++i) {
        const Taken& t = taken[i];
        SCOPED_TRACE(t.name);
        const fs::path m = dir / ("M" + std::to_string(i));
        const auto r = map_tool(
            {"edit", "--blank", "--name", t.name, "--script", (dir / "none.jsonl").string(), "--out", m.string()});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_NE(r.out.find("\nmap '" + t.shown + "': 0 station(s)"), std::string::npos) << r.out;
        const std::string stored = t.stored + std::string(name_size - t.stored.size(), ' ');
        EXPECT_EQ(read_file(m / "AV.DAT").substr(name_at, name_size), stored);
        // The log names the map as the game shows it too, never by its stored codes.
        const auto logged =
            run_tool({cli, "map", "edit", "--blank", "--name", t.name, "--script", (dir / "none.jsonl").string(),
                      "--out", (dir / ("L" + std::to_string(i))).string()},
                     {"VELMORA_LOG=info"});
        EXPECT_NE(logged.err.find("new blank map '" + t.shown + "' (profile 1)"), std::string::npos) << logged.err;
        EXPECT_NE(logged.err.find("saved '" + t.shown + "' to "), std::string::npos) << logged.err;
        const auto info = map_tool({"info", m.string()});
        ASSERT_EQ(info.exit_code, 0) << info.err;
        EXPECT_TRUE(info.out.starts_with(m.string() + ": name '" + t.shown + "', date ")) << info.out;
        const fs::path package = dir / ("P" + std::to_string(i));
        const auto exported = run_tool({cli, "map", "export", m.string(), "--as", "package", "--author", "A",
                                        "--license", "L", "--out", package.string()},
                                       {"VELMORA_LOG="});
        if (t.name.empty()) {
            // A map without a name is no package: the refusal says how to name it, and nothing is made.
            EXPECT_EQ(exported.exit_code, 1) << exported.err;
            EXPECT_EQ(exported.out, "mod package refused: the map's name is empty (''); give the map a name first: a "
                                    "set_map_name line in a map edit --script, or \"Map name\" in the editor's "
                                    "Scenario tool\n");
            EXPECT_FALSE(fs::exists(package));
            continue;
        }
        EXPECT_EQ(exported.exit_code, 0) << exported.err;
        EXPECT_NE(read_file(package / "mod.json").find("\"id\""), std::string::npos);
        // Without --out, in the folder the command runs in; --folder names only the map's folder.
        const fs::path here = dir / ("here" + std::to_string(i));
        for (const std::string folder : {"", "given"}) {
            fs::create_directories(here);
            std::vector<std::string> args = {"sh",          "-c",       "cd \"$0\" && exec \"$@\"",
                                             here.string(), cli,        "map",
                                             "export",      m.string(), "--as",
                                             "package",     "--author", "A",
                                             "--license",   "L"};
            if (!folder.empty()) args.insert(args.end(), {"--folder", folder});
            const auto named = run_tool(args, {"VELMORA_LOG="});
            ASSERT_EQ(named.exit_code, 0) << named.out << named.err;
            EXPECT_EQ(vlm::test::names_in(here), std::vector<std::string>{t.slug}) << named.out;
            EXPECT_EQ(vlm::test::names_in(here / t.slug / "maps"),
                      std::vector<std::string>{folder.empty() ? t.slug : folder});
            fs::remove_all(here);
        }
    }

    const std::string rule = "at most 16 characters of the game font (letters, digits, punctuation, umlauts)";
    for (const std::string name : {"A\xE2\x82\xAC", "ABCDEFGHIJKLMNOPQ", "A{B", "TAB\tNAME", "\xC3\x84\xFF"}) {
        SCOPED_TRACE(name);
        const fs::path m = dir / "refused";
        const auto r = map_tool(
            {"edit", "--blank", "--name", name, "--script", (dir / "none.jsonl").string(), "--out", m.string()});
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_NE(r.err.find("map edit: --name '"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("' must be " + rule + " (usage: map edit "), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(fs::exists(m));
    }

    // A script's set_map_name takes the same names, and refuses the others with its line.
    write_file(dir / "beta.jsonl", "{\"cmd\":\"set_map_name\",\"name\":\"beta\"}\n");
    write_file(dir / "euro.jsonl",
               "{\"cmd\":\"set_map_name\",\"name\":\"beta\"}\n{\"cmd\":\"set_map_name\",\"name\":\"A\xE2\x82\xAC\"}\n");
    const fs::path beta = dir / "BETA";
    const auto named = map_tool({"edit", "--blank", "--script", (dir / "beta.jsonl").string(), "--out", beta.string()});
    ASSERT_EQ(named.exit_code, 0) << named.err;
    EXPECT_NE(named.out.find("\nmap 'BETA': "), std::string::npos) << named.out;
    EXPECT_EQ(read_file(beta / "AV.DAT").substr(name_at, name_size), "BETA            ");
    const fs::path euro = dir / "EURO";
    const auto refused =
        map_tool({"edit", "--blank", "--script", (dir / "euro.jsonl").string(), "--out", euro.string()});
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(refused.out, "line 2: {\"cmd\":\"set_map_name\",\"name\":\"A\xE2\x82\xAC\"} refused (invalid_argument): "
                           "set_map_name \"A\xE2\x82\xAC\": " +
                               rule + "\nnothing saved (--keep-going saves the commands that passed)\n");
    EXPECT_FALSE(fs::exists(euro));

    // Both refusals show a format character (zero-width, a direction mark or isolate, a byte-order
    // mark, a soft hyphen, a tag) by its bytes, so that the name refused reads as the one typed; so
    // does the script line that the refusal of set_map_name echoes.
    struct Hidden {
        std::string name, shown;
    };
    // clang-format off
    const Hidden hidden[] = {
        {"A\xE2\x80\x8B" "B",      "A\\xe2\\x80\\x8bB"},
        {"\xE2\x80\xAE" "AB",      "\\xe2\\x80\\xaeAB"},
        {"A\xE2\x81\xA6" "B",      "A\\xe2\\x81\\xa6B"},
        {"\xEF\xBB\xBF" "AB",      "\\xef\\xbb\\xbfAB"},
        {"A\xC2\xAD" "B",          "A\\xc2\\xadB"},
        {"A\xF3\xA0\x81\x81",      "A\\xf3\\xa0\\x81\\x81"},
        {"\xC3\x84\xE2\x82\xAC",    "\xC3\x84\xE2\x82\xAC"},
    };
    // clang-format on
    for (const Hidden& h : hidden) {
        SCOPED_TRACE(h.shown);
        const fs::path m = dir / "hidden";
        const auto r = map_tool(
            {"edit", "--blank", "--name", h.name, "--script", (dir / "none.jsonl").string(), "--out", m.string()});
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_NE(r.err.find("map edit: --name '" + h.shown + "' must be " + rule), std::string::npos) << r.err;
        write_file(dir / "hidden.jsonl", map_name_line(h.name));
        const auto line =
            map_tool({"edit", "--blank", "--script", (dir / "hidden.jsonl").string(), "--out", m.string()});
        EXPECT_EQ(line.exit_code, 1);
        EXPECT_EQ(line.out, "line 1: {\"cmd\":\"set_map_name\",\"name\":\"" + h.shown +
                                "\"} refused (invalid_argument): set_map_name \"" + h.shown + "\": " + rule +
                                "\nnothing saved (--keep-going saves the commands that passed)\n");
        EXPECT_FALSE(fs::exists(m));
    }
}

// --name and --profile shape only a blank map: given with a source folder, one line on standard
// error says that they are ignored, and the map keeps its own name and profile.
TEST(MapEdit, NameAndProfileWithoutBlankAreIgnoredInOneLine) {
    const TempDir dir;
    write_file(dir / "none.jsonl", "");
    const fs::path source = dir / "SOURCE";
    ASSERT_EQ(map_tool({"edit", "--blank", "--name", "OLD", "--profile", "3", "--script", (dir / "none.jsonl").string(),
                        "--out", source.string()})
                  .exit_code,
              0);
    const std::string ignored = " is used only with --blank and is ignored";
    struct Case {
        std::vector<std::string> options;
        std::string line; ///< empty: no such line
    };
    // clang-format off
    const Case cases[] = {
        {{"--name", "NEW"}, "map edit: --name" + ignored + ": the map keeps its name (a set_map_name line in the script changes it)"},
        {{"--profile", "5"}, "map edit: --profile" + ignored + ": the map keeps its profile (a set_scenario_profile line in the script changes it)"},
        {{"--profile", "5", "--name="}, "map edit: --name and --profile are used only with --blank and are ignored: the map keeps its name and profile (set_map_name and set_scenario_profile lines in the script change them)"},
        {{}, ""},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.options));
        const fs::path out = dir / "OUT";
        std::vector<std::string> args = {"edit",  source.string(), "--script", (dir / "none.jsonl").string(),
                                         "--out", out.string()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const auto r = map_tool(args);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const auto lines = vlm::test::lines_of(r.err);
        const auto said = std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
            return l.find("used only with --blank") != l.npos;
        });
        EXPECT_EQ(said, c.line.empty() ? 0 : 1) << r.err;
        if (!c.line.empty()) {
            EXPECT_NE(r.err.find(c.line), std::string::npos) << r.err;
        }
        EXPECT_EQ(read_file(out / "AV.DAT").substr(32, 16), "OLD             ");
        EXPECT_EQ(word(read_file(out / "AV.DAT"), 0), 3u);
        fs::remove_all(out);
    }
}

TEST(MapInfo, CellNeedsTwoWholeNumbers) {
    // Read as the tool's other number options are: no sign but one "-", no blank.
    for (const std::string cell : {"1, 2", "+1,2", "1,2,3", "1;2", ",2", "1,", "1,--1", "-,1"}) {
        const auto r = map_tool({"info", "nowhere", "--cell", cell});
        EXPECT_EQ(r.exit_code, 2) << cell;
        EXPECT_NE(r.err.find("map: --cell expects x,y (got '" + cell + "')"), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

// A number too large for a cell's type is a cell outside the map, answered as a negative one is,
// once the folder has been read, with nothing of the summary printed.
TEST(MapInfo, ACellOfAnyNumberOutsideTheMapIsOutOfRange) {
    TempDir dir;
    write_file(dir / "a.jsonl", "");
    const fs::path m = dir / "M";
    ASSERT_EQ(map_tool({"edit", "--blank", "--script", (dir / "a.jsonl").string(), "--out", m.string()}).exit_code, 0);
    for (const std::string cell :
         {"-1,-1", "128,0", "99999999999,3", "3,-2147483649", "2147483648,0", "99999999999999999999999,1"}) {
        SCOPED_TRACE(cell);
        const auto r = map_tool({"info", m.string(), "--cell", cell});
        EXPECT_EQ(r.exit_code, 1) << r.err;
        const auto comma = cell.find(',');
        EXPECT_NE(
            r.err.find("map cell (" + cell.substr(0, comma) + ", " + cell.substr(comma + 1) + ") is outside 0..127"),
            std::string::npos)
            << r.err;
        EXPECT_EQ(r.out, "");
    }
    const auto in_map = map_tool({"info", m.string(), "--cell", "127,0"});
    EXPECT_EQ(in_map.exit_code, 0) << in_map.err;
}

// What stands at a map file's name, or how big a program file is, is what the user reads, in one
// error line and nothing of the summary.
TEST(MapInfo, SaysWhatStandsWhereAFileIsExpected) {
    TempDir dir;
    write_file(dir / "a.jsonl", "");
    const fs::path good = dir / "GOOD";
    ASSERT_EQ(map_tool({"edit", "--blank", "--script", (dir / "a.jsonl").string(), "--out", good.string()}).exit_code,
              0);
    const fs::path big = dir / "big.exe";
    write_file(big, "MZ");
    fs::resize_file(big, (16u << 20) + 2); // a hole: no disk space
    const auto with_mb = [&](const std::string& name, const std::function<void(const fs::path&)>& make) {
        const fs::path folder = dir / name;
        fs::copy(good, folder);
        fs::remove(folder / "MB.DAT");
        make(folder / "MB.DAT");
        return folder.string();
    };
    const std::string needs = " (a map or save folder needs MB.DAT, 16384 bytes)";
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"info", with_mb("FOLDER", [](const fs::path& p) { fs::create_directory(p); })},
         (dir / "FOLDER" / "MB.DAT").string() + ": Is a directory" + needs},
        {{"info", with_mb("LINK", [&](const fs::path& p) { fs::create_symlink(good / "MB.DAT", p); })},
         (dir / "LINK" / "MB.DAT").string() + ": a symbolic link" + needs},
        {{"info", with_mb("FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); })},
         (dir / "FIFO" / "MB.DAT").string() + ": not a regular file" + needs},
        {{"info", good.string(), "--cell", "1,1", "--exe", big.string()},
         big.string() + ": 16777218 bytes, more than the limit of 16777216"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[1]);
        const auto r = map_tool(c.args);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.out, "");
        std::vector<std::string> errors;
        for (const auto& line : vlm::test::lines_of(r.err))
            if (line.find(" ERROR ") != std::string::npos) errors.push_back(line.substr(line.find("): ") + 3));
        EXPECT_EQ(errors, std::vector<std::string>{"command 'map' failed: " + c.message}) << r.err;
    }
}

TEST(MapEdit, HelpListsTheCommandsWithTheirDefaults) {
    const auto help = map_tool({"edit", "--help"});
    ASSERT_EQ(help.exit_code, 0) << help.err;
    struct Case {
        std::string line;
        bool listed;
    };
    const Case cases[] = {
        {"  set_height x=0 y=0 height=12\n", true},
        {"  set_map_name name=\"\"\n", true},
        {"  terrain tool=\"raise\" x=0 y=0 radius=0 strength=4 height=12 smooth=0\n", true},
        {"  repair_junctions\n", true},
        {"  track_drag ", true},  // a player command that changes the map
        {"  shares_buy ", false}, // one that belongs to a running game
        {"  set_speed ", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(help.out.find(c.line) != std::string::npos, c.listed) << help.out;
    }
    for (const auto& line : vlm::test::lines_of(help.out))
        EXPECT_LE(line.size(), 80u) << line;
}

} // namespace

// A saved game whose subsidiary counts add up past the table's 512 places has entries without a
// place: the commands that look for an entry find none there and change nothing, the entry in the
// last place is still found, and the check still reports the table.
TEST(MapEdit, EntriesPastTheSubsidiaryTableAreNone) {
    using vlm::cli::test::MapFiles;
    using vlm::cli::test::put16;
    const TempDir dir;
    write_file(dir / "none.jsonl", "");
    const fs::path source = dir / "SOURCE";
    ASSERT_EQ(
        map_tool({"edit", "--blank", "--script", (dir / "none.jsonl").string(), "--out", source.string()}).exit_code,
        0);
    constexpr std::size_t counts = 3604, cells = 2452, this_year = 404;
    MapFiles{source}.change("AV.DAT", [](std::string& b) {
        put16(b, counts, 513);                   // factories: the last one has no place
        put16(b, counts + 2 * 19, 1);            // one tower entry, two places past the table
        put16(b, cells, 7 << 8 | 40);            // entries 0 and 1 at (7, 40) and (8, 42); the bytes right
        put16(b, cells + 2, 8 << 8 | 42);        // past the table are where the entries without a place
        put16(b, this_year, 43 << 8 | 41);       // would read their cells: (40, 41) and (42, 43)
        put16(b, cells + 2 * 511, 60 << 8 | 61); // the last place: a factory at (60, 61)
    });
    const std::pair<const char*, const char*> lines[] = {
        {R"({"cmd":"add_subsidiary","category":19,"x":42,"y":43})",
         " refused (table_full): add_subsidiary 19 at (42, 43): the subsidiary table is full (514 of 512 entries)"},
        {R"({"cmd":"remove_subsidiary","category":0,"x":40,"y":41})",
         " refused (invalid_argument): remove_subsidiary 0 at (40, 41): no such entry"},
        {R"({"cmd":"remove_subsidiary","category":19,"x":42,"y":43})",
         " refused (invalid_argument): remove_subsidiary 19 at (42, 43): no such entry"},
        {R"({"cmd":"remove_subsidiary","category":0,"x":60,"y":61})", nullptr},
    };
    std::string script;
    for (const auto& line : lines)
        script += std::string(line.first) + "\n";
    write_file(dir / "s.jsonl", script);
    const fs::path out = dir / "M";
    const auto r = map_tool(
        {"edit", source.string(), "--script", (dir / "s.jsonl").string(), "--out", out.string(), "--keep-going"});
    EXPECT_EQ(r.exit_code, 1) << r.err;
    const auto printed = vlm::test::lines_of(r.out);
    ASSERT_GE(printed.size(), 4u) << r.out;
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(lines[i].first);
        EXPECT_TRUE(printed[i].starts_with("line " + std::to_string(i + 1) + ": ")) << printed[i];
        EXPECT_TRUE(printed[i].ends_with(lines[i].second)) << printed[i];
    }
    EXPECT_EQ(printed[3], "1 line(s) applied, 3 refused");
    const std::string av = read_file(out / "AV.DAT");
    EXPECT_EQ(word(av, counts), 512u);
    EXPECT_EQ(word(av, counts + 2 * 19), 1u);

    const auto checked = map_tool({"validate", out.string()});
    EXPECT_EQ(checked.exit_code, 1) << checked.err;
    EXPECT_NE(checked.out.find("[F-SUBSIDIARY-TABLE]: the categories count 513 subsidiaries (max 512)"),
              std::string::npos)
        << checked.out;
}

// The member `name` of a JSON text with its white space taken out, or "" when it is not there.
std::string compact_member(const std::string& json, const std::string& name) {
    const std::size_t key = json.find("\"" + name + "\"");
    if (key == std::string::npos) return "";
    const std::size_t open = json.find('{', key);
    int depth = 0;
    std::string out;
    for (std::size_t i = open; i < json.size(); ++i) {
        if (json[i] != ' ' && json[i] != '\n' && json[i] != '\r' && json[i] != '\t') out += json[i];
        if (json[i] == '{') ++depth;
        if (json[i] == '}' && --depth == 0) break;
    }
    return out;
}

// The freight stops are written as the editor holds them: an entry that was skipped on reading as
// invalid is left out of the saved map, and a map with no valid entry keeps no member at all.
TEST(MapEdit, FreightStopsAreSavedWithoutTheEntriesSkippedOnReading) {
    const struct {
        const char* what;
        const char* member;
        const char* saved;
        std::vector<std::string> skipped;
    } cases[] = {
        {"valid and invalid entries",
         R"({"stops": [[0, 3, 2], [30, 3, 1], [0, 60, 1], [1, 4, 4], [2, 5, 1], "x"],
             "origins": [[1, 5, 6], [0, 128, 1], [30, 1, 1]]})",
         R"({"stops":[[0,3,2],[2,5,1]],"origins":[[1,5,6]]})",
         {"stop entry [30,3,1] is not", "stop entry [0,60,1] is not", "stop entry [1,4,4] is not",
          "origin entry [0,128,1] is not", "origin entry [30,1,1] is not"}},
        {"only invalid entries",
         R"({"stops": [[-1, 0, 1]], "origins": [[2, 1]]})",
         "",
         {"stop entry [-1,0,1] is not", "origin entry [2,1] is not"}},
        {"only valid entries",
         R"({"stops": [[29, 59, 3]], "origins": [[0, 127, 127]]})",
         R"({"stops":[[29,59,3]],"origins":[[0,127,127]]})",
         {}},
    };
    const TempDir dir;
    write_file(dir / "none.jsonl", "");
    write_file(dir / "name.jsonl", "{\"cmd\":\"set_map_name\",\"name\":\"PROBE\"}\n");
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path in = dir / ("IN" + std::to_string(n)), out = dir / ("OUT" + std::to_string(n));
        ++n;
        ASSERT_EQ(
            map_tool({"edit", "--blank", "--script", (dir / "none.jsonl").string(), "--out", in.string()}).exit_code,
            0);
        std::string sidecar = read_file(in / "VELMORA.JSON");
        sidecar.insert(sidecar.find('{') + 1, std::string("\"freight_stops\": ") + c.member + ", ");
        write_file(in / "VELMORA.JSON", sidecar);
        const auto r =
            map_tool({"edit", in.string(), "--script", (dir / "name.jsonl").string(), "--out", out.string()});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(compact_member(read_file(out / "VELMORA.JSON"), "freight_stops"), c.saved)
            << read_file(out / "VELMORA.JSON");
        for (const std::string& entry : c.skipped)
            EXPECT_NE(r.err.find(entry), std::string::npos) << entry << "\n" << r.err;
        // Read again, the saved map holds the same stops and is saved the same.
        const fs::path again = dir / ("AGAIN" + std::to_string(n));
        ASSERT_EQ(map_tool({"edit", out.string(), "--script", (dir / "none.jsonl").string(), "--out", again.string()})
                      .exit_code,
                  0);
        EXPECT_EQ(compact_member(read_file(again / "VELMORA.JSON"), "freight_stops"), c.saved);
    }
}
