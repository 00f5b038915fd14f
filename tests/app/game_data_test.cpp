/*
 * Checks how discovery turns a scanned folder into `GameData`, using small game folders built on
 * disk in a temporary directory. The helpers write the files, `viewer::DataSet::scan` lists them
 * and `app::discover_game_data` returns the paths, the language and the maps or throws a
 * `DataError`, whose text the tests compare word for word. A scan is taken after the folder is
 * complete, so a test that changes a folder scans it again. The last two tests need no folder:
 * they pass bytes or mod maps built in memory straight to the functions that report on them.
 */
#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <vlm/app/data_error.hpp>
#include <vlm/app/game_data.hpp>
#include <vlm/mods/mod_maps.hpp>
#include <vlm/save/save_set.hpp>
#include <vlm/viewer/data_set.hpp>

#include "log_capture.hpp"
#include "test_support.hpp"

namespace fs = std::filesystem;
using namespace vlm;
using app::GameData;

namespace {

// The names `write_game` writes, with one byte of content each, which is enough because discovery
// is tested here on names and not on contents. "_.EXE" is kept apart, as some tests supply the
// program file under another name. DIP.DAT is not in the list, so the generated folders do not
// hold it.
const std::vector<std::string> game_files = {
    "R9.FMT",       "ASC16L.M16",   "ASC16S.M16",   "ASC08L.M08",   "ASC08S.M08",   "DIALH.TXT",
    "PNAME.TXT",    "OVER05.256",   "MENUSYS2.256", "MENUTTL1.256", "MENUSYS1.256", "MENUDAY.256",
    "MENUC1A.256",  "MENUC3A.256",  "MENUSAT1.256", "MENUSAT2.256", "MENUSAT3.256", "MENUSATA.256",
    "MENUSATB.256", "MENUSATC.256", "MENURPT.256",  "PLTI.COL",     "PLT1.COL",     "PLT2.COL",
    "PLT3.COL",     "TILE.DAT",     "T01.X32",      "T02.X32",      "T03.X32",      "T04.X32",
    "T05.X32",      "T06.X32",      "T07.X32",      "T08.X32",      "MT.X32",       "TV.DAT"};

/// A map folder whose four fingerprint files hold `seed` and whose AV.DAT names it `name`.
void write_map(const fs::path& folder, const std::string& name, char seed = 'x') {
    // Two maps written with the same seed get byte-identical files here and count as the same map,
    // even when their AV.DAT names differ. Tests that want separate maps must pass different
    // seeds.
    for (const char* file : {"MA.DAT", "MB.DAT", "MH.DAT", "MR.DAT"})
        test::write_file(folder / file, std::string(64, seed));
    // The name starts at byte 32. `replace` swaps as many zero bytes as the name has characters,
    // so the file stays 7168 bytes long and the zeros after the name end it.
    std::string av(7168, '\0');
    av.replace(32, name.size(), name);
    test::write_file(folder / "AV.DAT", av);
}

/// A game folder with every required file (named as `rename` says), "_.EXE" and the maps.
fs::path write_game(const fs::path& folder, const std::set<std::string>& leave_out = {},
                    const std::map<std::string, std::string>& rename = {}, std::vector<int> maps = {1, 2}) {
    // Both `leave_out` and `rename` are keyed by the spelling in `game_files`; a name in both is
    // left out.
    for (const auto& name : game_files) {
        if (leave_out.contains(name)) continue;
        const auto renamed = rename.find(name);
        test::write_file(folder / (renamed == rename.end() ? name : renamed->second), "x");
    }
    // `rename` does not apply to the program file. A test that wants another spelling leaves
    // "_.EXE" out and writes its own.
    if (!leave_out.contains("_.EXE")) test::write_file(folder / "_.EXE", "MZ");
    // The seed depends on the map number, so maps of one folder differ: map 1 is filled with 'b',
    // map 2 with 'c' and map 5 with 'f'. `MapsOfSeveralEditions` relies on the last of these to
    // build a duplicate.
    for (const int map : maps)
        write_map(folder / fmt::format("MAP{:02}", map), fmt::format("KARTE {}", map), static_cast<char>('a' + map));
    return folder;
}

/// An imported layout with one edition per entry: id, priority, language.
fs::path edition(const fs::path& root, const std::string& id, int priority, const std::string& language) {
    // The manifest lies beside the "files" folder, not in it. The returned path is where the
    // caller then puts the game files or maps of this edition.
    test::write_file(root / "editions" / id / "manifest.tsv",
                     fmt::format("priority\t{}\nlanguage\t{}\n", priority, language));
    return root / "editions" / id / "files";
}

// Hands back the error text so that tests can compare it whole. The fixed text at the end makes a
// discovery that succeeds show up as a plain mismatch; exceptions of other types pass through and
// fail the test.
std::string discovery_error(const fs::path& root) {
    try {
        app::discover_game_data(viewer::DataSet::scan(root));
    } catch (const app::DataError& error) {
        return error.what();
    }
    return "no error";
}

} // namespace

TEST(GameData, PlainFolder) {
    test::TempDir dir;
    test::LogCapture log;
    const fs::path game = write_game(dir / "game");
    // These folders hold complete map files, so nothing but the name can rule them out: 00 and 11
    // lie outside 01 to 10, "MAPS" has no number and "XMAP01" does not begin with MAP.
    for (const char* other : {"MAP00", "MAP11", "MAPS", "XMAP01"})
        write_map(game / other, other);
    write_map(game / "MAP1x", "short");
    // Lower case is accepted, and the folder keeps its spelling on disk in the result. With maps 1
    // and 2 from `write_game` this is the third and last map.
    write_map(game / "map05", "FUENF");
    const GameData data = app::discover_game_data(viewer::DataSet::scan(game));
    EXPECT_EQ(data.folder, game);
    EXPECT_EQ(data.exe, game / "_.EXE");
    // The path is filled in although no such file was written, so a set `dip_dat` does not show
    // that the file exists.
    EXPECT_EQ(data.dip_dat, game / "DIP.DAT");
    EXPECT_EQ(data.language, app::Language::en);
    ASSERT_EQ(data.maps.size(), 3U);
    EXPECT_EQ(data.maps[0].name, "KARTE 1");
    EXPECT_EQ(data.maps[2].scenario, 5);
    EXPECT_EQ(data.maps[2].folder, game / "map05");
    EXPECT_EQ(data.maps[2].edition, "");
    // A plain folder has no edition, so the line has no bracketed part after the number, unlike
    // the "map 07 [en-floppy]" line of an import.
    EXPECT_EQ(test::log_count("map 05: 'FUENF' in " + (game / "map05").string()), 1U);
    EXPECT_EQ(
        test::log_count("game data: folder " + game.string() + ", executable _.EXE, 3 maps, edition '', menus en"), 1U);
    // This one file turns the language from English to German when the same folder is scanned
    // again; no manifest is involved.
    test::write_file(game / "LIESMICH.TXT", "x");
    EXPECT_EQ(app::discover_game_data(viewer::DataSet::scan(game)).language, app::Language::de);
}

TEST(GameData, Failures) {
    test::TempDir dir;
    // A map alone does not make a game folder: R9.FMT is what discovery looks for first, and its
    // absence gives this message and not the list of missing files.
    write_map(dir / "none" / "MAP01", "A");
    EXPECT_EQ(discovery_error(dir / "none"),
              (dir / "none").string() +
                  " holds no game data: R9.FMT was not found. Pass the folder of an import "
                  "(velmora-cli import) or the game folder of your own installation with --data.");
    // All the missing names come in one message, with the program file last, so a player need not
    // repair the folder one file at a time.
    write_game(dir / "gaps", {"PLT1.COL", "T03.X32", "TV.DAT", "_.EXE"});
    EXPECT_EQ(discovery_error(dir / "gaps"), "the game folder " + (dir / "gaps").string() +
                                                 " is incomplete; missing: PLT1.COL, T03.X32, TV.DAT, _.EXE");
    // The game files are complete, so the check gets as far as the maps. Neither folder added
    // below counts, although both hold an AV.DAT.
    write_game(dir / "nomaps", {}, {}, {});
    write_map(dir / "nomaps" / "MAP00", "A");
    write_map(dir / "nomaps" / "OTHER", "B");
    EXPECT_EQ(discovery_error(dir / "nomaps"),
              "no maps (folders MAP01..MAP10 with AV.DAT) were found below " + (dir / "nomaps").string());
}

TEST(GameData, NamesInAnyCaseAndTheProgramFile) {
    test::TempDir dir;
    struct Case {
        std::string name;
        std::map<std::string, std::string> rename;
        std::vector<std::string> programs;
        std::string exe;
    };
    // Game files are found in any letter case. Where a backup ending in ".orig" lies beside the
    // program file, the backup is chosen, whatever its case; with no backup the plain "_.EXE" is
    // used.
    const Case cases[] = {
        {"lower", {{"PLT1.COL", "plt1.col"}, {"PLTI.COL", "plti.col"}}, {"_.exe"}, "_.exe"},
        {"mixed", {{"PLT1.COL", "Plt1.col"}, {"TV.DAT", "Tv.Dat"}}, {"_.EXE"}, "_.EXE"},
        {"backup only", {}, {"_.EXE.orig"}, "_.EXE.orig"},
        {"backup and exe", {}, {"_.EXE", "_.EXE.ORIG"}, "_.EXE.ORIG"},
        {"lower backup", {}, {"_.EXE", "_.exe.orig"}, "_.exe.orig"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // "_.EXE" is left out so that the folder holds exactly the program files the case names.
        const fs::path game = write_game(dir / c.name, {"_.EXE"}, c.rename);
        for (const auto& program : c.programs)
            test::write_file(game / program, "MZ");
        const GameData data = app::discover_game_data(viewer::DataSet::scan(game));
        // The path must carry the spelling found on disk, since on a case-sensitive file system
        // "_.EXE" would not open a file called "_.exe".
        EXPECT_EQ(data.exe, game / c.exe);
    }
    EXPECT_TRUE(app::has_game_file(dir / "mixed", "PLT1.COL"));
    // `has_game_file` asks whether the name exists, not what it is: a folder counts too. Whether
    // an entry is a regular file is judged by discovery.
    fs::create_directories(dir / "mixed" / "SUB.DIR");
    EXPECT_TRUE(app::has_game_file(dir / "mixed", "sub.dir"));
    EXPECT_FALSE(app::has_game_file(dir / "mixed", "PLT9.COL"));
}

TEST(GameData, MapsOfSeveralEditions) {
    test::TempDir dir;
    test::LogCapture log;
    const fs::path root = dir / "data";
    // The edition with the lower priority number comes first. It is the one with the game files;
    // the other holds maps alone.
    const fs::path de = write_game(edition(root, "de-cd", 10, "de"), {}, {}, {1, 5});
    const fs::path en = edition(root, "en-floppy", 20, "en");
    // 'a' + 5 is 'f', the seed `write_game` gave the German MAP05, so this map is a duplicate
    // despite its other name. MAP01 has the same number as a German map but other contents, so
    // both of those stay.
    write_map(en / "MAP05", "FIVE", 'a' + 5);
    write_map(en / "MAP01", "ONE DIFFERS", 'z');
    write_map(en / "MAP07", "SEVEN", 'q');
    const GameData data = app::discover_game_data(viewer::DataSet::scan(root));
    EXPECT_EQ(data.folder, de);
    EXPECT_EQ(data.language, app::Language::de);
    std::vector<std::string> listed;
    for (const auto& map : data.maps)
        listed.push_back(fmt::format("{}:{}:{}", map.scenario, map.edition, map.name));
    // The list goes edition by edition and by number within each, so the second map 1 follows the
    // German map 5.
    EXPECT_EQ(listed, (std::vector<std::string>{"1:de-cd:KARTE 1", "5:de-cd:KARTE 5", "1:en-floppy:ONE DIFFERS",
                                                "7:en-floppy:SEVEN"}));
    EXPECT_EQ(test::log_count("map " + (en / "MAP05").string() + " is the same map as " + (de / "MAP05").string() +
                              "; listed once"),
              1U);
    EXPECT_EQ(test::log_count("map 07 [en-floppy]: 'SEVEN' in "), 1U);
}

TEST(GameData, MapNames) {
    test::TempDir dir;
    const fs::path game = write_game(dir / "game", {}, {}, {});
    struct Case {
        int map;
        std::string av, name;
    };
    // The name field is the 16 bytes from 32 to 47. The first file has 47 bytes, one too few, and
    // gives an empty name. The second ends exactly at 48. In the third the zero byte inside the
    // name becomes a space, the trailing spaces go, and "tail" begins at byte 48, beyond the
    // field.
    const Case cases[] = {
        {1, std::string(47, 'A'), ""},
        {2, std::string(32, '\0') + "ABC" + std::string(13, '\0'), "ABC"},
        {3, std::string(32, '\0') + std::string("A\0B", 3) + std::string(13, ' ') + "tail", "A B"},
    };
    for (const auto& c : cases) {
        const fs::path folder = game / fmt::format("MAP{:02}", c.map);
        // Writes the fingerprint files, with a different seed per map so that none is dropped as a
        // duplicate; the AV.DAT it also writes is replaced by the next line.
        write_map(folder, "", static_cast<char>('a' + c.map));
        test::write_file(folder / "AV.DAT", c.av);
    }
    const GameData data = app::discover_game_data(viewer::DataSet::scan(game));
    ASSERT_EQ(data.maps.size(), 3U);
    // A map without a readable name is still listed. The indices match because the maps are
    // returned by number and the cases are in that order.
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(data.maps[i].name, cases[i].name);
}

// A pipe, a folder or a link to nowhere among the game files is named with what it is, never as a
// file that was not found, and no discovery waits on a pipe.
TEST(GameData, EntriesThatAreNoFilesAreNamedWithTheirReason) {
    struct Case {
        std::string name;
        std::string node;  ///< "pipe", "folder" or "link"
        std::string error; ///< after the folder's path
    };
    const Case cases[] = {
        {"R9.FMT", "pipe", " holds no game data: {}/R9.FMT: not a regular file. Pass the folder"},
        {"PNAME.TXT", "pipe", " cannot be read: PNAME.TXT: not a regular file"},
        {"PLT1.COL", "folder",
         " cannot be read: PLT1.COL: " + std::make_error_code(std::errc::is_a_directory).message()},
        {"MT.X32", "link",
         " cannot be read: MT.X32: " + std::make_error_code(std::errc::no_such_file_or_directory).message()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        // The file is left out so that the pipe, folder or link can take its name.
        const fs::path game = write_game(dir / "game", {c.name});
        const fs::path node = game / c.name;
        // Opening a pipe for reading blocks until a writer appears, and none ever does here, so a
        // discovery that opened the entry before checking its type would hang the test.
        if (c.node == "pipe")
            ASSERT_EQ(::mkfifo(node.c_str(), 0600), 0);
        else if (c.node == "folder")
            fs::create_directories(node);
        else
            fs::create_symlink(game / "nowhere", node);
        std::string expected = c.error;
        // The folder is a fresh temporary one, so its path can be filled in only now. Just the
        // R9.FMT case has the placeholder.
        if (const auto at = expected.find("{}"); at != std::string::npos) expected.replace(at, 2, game.string());
        const std::string error = discovery_error(game);
        // R9.FMT decides whether the folder is a game folder at all, so its message starts with
        // the bare path. The comparison covers the start alone, because the R9.FMT message goes on
        // with its advice.
        EXPECT_TRUE(error.starts_with((c.name == "R9.FMT" ? "" : "the game folder ") + game.string() + expected))
            << error;
    }
    // A map whose AV.DAT is a pipe is left out with a warning that says why.
    test::TempDir dir;
    test::LogCapture log;
    const fs::path game = write_game(dir / "game");
    // The pipe takes the place of a good AV.DAT, so map 1 drops out for that reason alone and map
    // 2 remains.
    fs::remove(game / "MAP01" / "AV.DAT");
    ASSERT_EQ(::mkfifo((game / "MAP01" / "AV.DAT").c_str(), 0600), 0);
    const GameData data = app::discover_game_data(viewer::DataSet::scan(game));
    ASSERT_EQ(data.maps.size(), 1u);
    EXPECT_EQ(data.maps[0].scenario, 2);
    EXPECT_EQ(
        log.lines_with((game / "MAP01" / "AV.DAT").string() + ": not a regular file; map 01 is not listed").size(), 1u);
}

TEST(GameData, UnknownProgramFile) {
    const std::vector<std::uint8_t> bytes{'M', 'Z'};
    // The path is just text for the message; the size and the digest come from the two bytes
    // passed in.
    const std::string text = app::no_game_data_text("/g/_.EXE", bytes, formats::exe_builds());
    EXPECT_TRUE(text.starts_with("/g/_.EXE is not a program file Velmora knows (2 bytes, SHA-256 ")) << text;
    EXPECT_EQ(text.find("docs/"), std::string::npos);
    // No build is recorded in this version: the text must not let a player with one of those CDs
    // think that it would work, nor send them for another file or copy. With a recorded build the
    // sentence goes and the advice comes.
    const std::string release =
        "the builds of the German CD (Kestrelbahn, 1995), the US CD (Ferrowick) and the English floppy release only.";
    const std::string none = " This version of Velmora records none of these builds, so it refuses every program file.";
    EXPECT_TRUE(text.ends_with(release + none)) << text;
    const std::string digest(64, 'a');
    const formats::ExeBuild measured{"measured", 3, digest, formats::reference_layout()};
    // The span views `measured` without copying it, so the build has to outlive the call. One
    // recorded build is enough to switch from the refusal to the advice.
    const std::string recorded = app::no_game_data_text("/g/_.EXE", bytes, std::span(&measured, 1));
    EXPECT_NE(recorded.find(release + " A program file changed by"), std::string::npos) << recorded;
}

TEST(GameData, ModMaps) {
    // Builds a mod map that is complete by default; `leave_out` and `sizes` then spoil single
    // files.
    const auto map = [](std::string mod, std::string folder, std::map<std::string, std::string> names,
                        std::set<std::string> leave_out = {}, std::map<std::string, std::size_t> sizes = {}) {
        mods::ModMap m;
        m.mod_id = mod;
        m.mod_label = "'" + mod + "' 1.0";
        m.folder = folder;
        m.names = std::move(names);
        m.scenario = 3;
        // The first 13 entries of the save file table are the files a map consists of, and their
        // table sizes are the sizes a map must have.
        for (std::size_t i = 0; i < 13; ++i) {
            const auto& info = save::save_file_table[i];
            const std::string name(info.name);
            if (leave_out.contains(name)) continue;
            m.files[name] = std::vector<std::uint8_t>(sizes.contains(name) ? sizes[name] : info.size, 0);
        }
        return m;
    };
    mods::ModMapScan scan;
    // The first two maps share a folder name and have identical zero bytes, yet both are expected:
    // mod maps are told apart by their mod and not merged as editions are.
    scan.maps.push_back(map("a", "ISLAND", {{"en", "ISLE"}}));
    scan.maps.push_back(map("b", "ISLAND", {}));
    scan.maps.push_back(map("c", "GAPS", {}, {"AP.DAT", "AV.DAT"}));
    // MR.DAT gets 16384 bytes, half of the 32768 the table asks for, so the map is rejected for
    // its size.
    scan.maps.push_back(map("d", "SMALL", {}, {}, {{"MR.DAT", 16384}}));
    test::LogCapture log;
    GameData data;
    EXPECT_EQ(app::add_mod_maps(data, mods::ModMapScan(), app::Language::de), 0U);
    EXPECT_EQ(app::add_mod_maps(data, scan, app::Language::de), 2U);
    ASSERT_EQ(data.maps.size(), 2U);
    // German was asked for but the map has an English name only, which is used. The second map has
    // no names at all and falls back to its folder name.
    EXPECT_EQ(data.maps[0].name, "ISLE");
    // The path is put together from the mod's id and the map's folder; the map's bytes are in
    // `files`.
    EXPECT_EQ(data.maps[0].folder, fs::path("a") / "maps" / "ISLAND");
    EXPECT_EQ(data.maps[1].name, "ISLAND");
    EXPECT_EQ(data.maps[1].mod, "b");
    ASSERT_TRUE(data.maps[1].files);
    EXPECT_EQ(data.maps[1].files->file(save::SaveFile::ci), std::vector<std::uint8_t>(149, 0));
    // This map lacks AP.DAT and AV.DAT; the expected line names the first of them.
    EXPECT_EQ(test::log_count("'c' 1.0: map maps/GAPS rejected: AP.DAT is missing"), 1U);
    EXPECT_EQ(test::log_count("'d' 1.0: map maps/SMALL rejected: MR.DAT has 16384 bytes, a map file has 32768"), 1U);
    EXPECT_EQ(test::log_count("mod map 'ISLE' from 'a' 1.0 (scenario 3)"), 1U);
}
