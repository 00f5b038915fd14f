/*
 * Tests a layered virtual file system: layers list names and read bytes, and a Vfs stacks them and
 * decides which layer answers for a path. Each mount takes a bit mask, 1 for cosmetic and 2 for
 * game content, and a file is visible through a mount when the class of its path is in that mask.
 * Lookups ignore ASCII case, and later mounts come first. In-memory layers check the stacking
 * rules, temporary folders check the disk-backed layers, and a Python script computes the results
 * for a combined setup. Most lookups are flattened to strings, so one comparison covers layer,
 * mount position and spelling.
 */
#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <vlm/content/edition.hpp>
#include <vlm/content/vfs.hpp>

#include "fixtures.hpp"
#include "log_capture.hpp"
#include "test_support.hpp"

namespace {

using namespace vlm::content;
namespace fs = std::filesystem;
using vlm::content::test::error_of;

/// A layer with a fixed list of names whose files hold their own name.
class ListLayer final : public Layer {
public:
    ListLayer(std::string id, std::vector<std::string> names) : id_(std::move(id)), names_(std::move(names)) {}
    const std::string& id() const override { return id_; }
    const std::string& label() const override { return id_; }
    const std::vector<std::string>& files() const override { return names_; }
    // Does not consult the list, so every name succeeds. The content is the name as passed in,
    // which shows the spelling the Vfs hands to the layer.
    std::optional<std::string> read(std::string_view name, std::vector<std::uint8_t>& out) const override {
        out.assign(name.begin(), name.end());
        return std::nullopt;
    }

private:
    std::string id_;
    std::vector<std::string> names_;
};

std::shared_ptr<const Layer> list_layer(std::string id, std::vector<std::string> names) {
    return std::make_shared<const ListLayer>(std::move(id), std::move(names));
}

/// "layer id@mount position:name" for each file, to compare whole results at once.
std::vector<std::string> described(const std::vector<VfsFile>& files) {
    std::vector<std::string> out;
    // A file without a layer is printed as "-", so a wrong result fails the comparison instead of
    // dereferencing null.
    for (const VfsFile& f : files)
        out.push_back((f.layer ? f.layer->id() : "-") + "@" + std::to_string(f.mount_index) + ":" + f.name);
    return out;
}

// Returns a copy, so the names outlive a temporary layer passed in.
std::vector<std::string> names_of(const Layer& layer) {
    return layer.files();
}

// Reads the topmost match. A missing file and a failed read both come back as text, so one string
// comparison can check success as well as either failure.
std::string read_text(const Vfs& vfs, std::string_view path) {
    const auto file = vfs.find(path);
    if (!file) return "(not found)";
    std::vector<std::uint8_t> bytes;
    if (const auto error = vfs.read(*file, bytes)) return "error: " + *error;
    return std::string(bytes.begin(), bytes.end());
}

TEST(Vfs, KeysAndClasses) {
    EXPECT_EQ(upper_key("Maps/map07/mb.dat"), "MAPS/MAP07/MB.DAT");
    // The two leading bytes are a UTF-8 letter and must stay as they are, since only a to z are
    // folded. The brace directly follows z in ASCII, so a range one too wide would turn it into a
    // square bracket.
    EXPECT_EQ(upper_key("\xC3\xA4-z_\\{}"), "\xC3\xA4-Z_\\{}");
    struct Case {
        const char* key;
        std::uint8_t cls;
    };
    // The class is decided by the start of the path, slash included: "MAPS/" is game content (2)
    // but "MAPS" and "MAPSX/A" are cosmetic (1). A backslash does not count as a separator, and
    // "HD/MAPS/A" stays cosmetic because MAPS is not its first folder.
    const Case cases[] = {
        {"MAPS", 1},    {"MAPS/", 2},     {"maps/x", 2}, {"SCRIPTS/A.LUA", 2}, {"RULES/R.TXT", 2}, {"MAPSX/A", 1},
        {"MAPS\\A", 1}, {"HD/MAPS/A", 1}, {"", 1},       {"RULE/X", 1}};
    for (const auto& c : cases)
        EXPECT_EQ(path_class(c.key), c.cls) << c.key;
}

TEST(Vfs, LayersShadowByClassAndOrder) {
    Vfs vfs;
    // The mount order gives the positions 0, 1 and 2 expected below. Mask 3 lets this bottom layer
    // answer for both classes.
    vfs.mount(list_layer("base", {"maps/MAP01/MB.DAT", "PAL.PAL", "HD/2X/A.PNG", "SCRIPTS/S.LUA"}), 3);
    // With mask 1 the map file here is hidden, as its class is 2 and 2 & 1 is 0. The names a.txt
    // and A.TXT share one key within a single layer.
    vfs.mount(list_layer("cosmetic", {"Maps/Map01/mb.dat", "pal.pal", "hd/2x/b.png", "a.txt", "A.TXT"}), 1);
    vfs.mount(list_layer("game", {"scripts/s.lua", "HD/2X/C.PNG"}), 2);

    // The cosmetic mod cannot answer for game content, the game mod not for cosmetic content.
    EXPECT_EQ(described(vfs.find_all("maps/map01/mb.dat")), (std::vector<std::string>{"base@0:maps/MAP01/MB.DAT"}));
    // Results run from the top of the stack down, so mount 1 comes before mount 0.
    EXPECT_EQ(described(vfs.find_all("Pal.Pal")), (std::vector<std::string>{"cosmetic@1:pal.pal", "base@0:PAL.PAL"}));
    EXPECT_EQ(described(vfs.find_all("SCRIPTS/s.lua")),
              (std::vector<std::string>{"game@2:scripts/s.lua", "base@0:SCRIPTS/S.LUA"}));
    EXPECT_EQ(vfs.find("A.txt")->name, "a.txt"); // the first of two case variants wins
    // The game layer does list this file, but its path has class 1 and that mount has mask 2.
    EXPECT_EQ(vfs.find("hd/2x/c.png"), std::nullopt);
    EXPECT_EQ(vfs.find("nothing"), std::nullopt);
    EXPECT_TRUE(vfs.find_all("nothing").empty());
    // The answer has the spelling of the layer's list, not of the query, so the Vfs reads by the
    // stored name.
    EXPECT_EQ(read_text(vfs, "pal.PAL"), "pal.pal");

    // A listing merges the layers and sorts by upper-case key, so A.PNG from the base precedes
    // b.png from the mod.
    const std::vector<std::string> hd = {"base@0:HD/2X/A.PNG", "cosmetic@1:hd/2x/b.png"};
    EXPECT_EQ(described(vfs.list("hd/2x/")), hd);
    EXPECT_EQ(described(vfs.list("HD/2X")), hd);
    EXPECT_EQ(described(vfs.list("HD//")), hd);
    // A folder must match as a whole component: "HD/2" is a mere prefix of "HD/2X" and lists
    // nothing.
    EXPECT_TRUE(vfs.list("HD/2").empty());
    EXPECT_EQ(described(vfs.list("maps")), (std::vector<std::string>{"base@0:maps/MAP01/MB.DAT"}));
    EXPECT_TRUE(vfs.list("MAP").empty());
    // Each key appears once, with its topmost visible file: the script comes from mount 2, not
    // from the base. The files hidden by their class, such as HD/2X/C.PNG of the game layer, are
    // absent.
    const std::vector<std::string> all = {"cosmetic@1:a.txt",         "base@0:HD/2X/A.PNG", "cosmetic@1:hd/2x/b.png",
                                          "base@0:maps/MAP01/MB.DAT", "cosmetic@1:pal.pal", "game@2:scripts/s.lua"};
    EXPECT_EQ(described(vfs.list("")), all);
    EXPECT_EQ(described(vfs.list("/")), all);

    // Mounting the same layer twice gives two mounts; a null layer leaves the stack alone.
    EXPECT_EQ(error_of([&] { vfs.mount(nullptr, 3); }), "Vfs::mount: no layer");
    // After the refused mount, the game layer still answers from its old position.
    EXPECT_EQ(vfs.find_all("SCRIPTS/S.LUA").front().mount_index, 2u);

    // The preset byte shows that a read without a layer reports an error and leaves the caller's
    // buffer alone.
    std::vector<std::uint8_t> untouched = {7};
    EXPECT_EQ(vfs.read(VfsFile{}, untouched), "no layer");
    EXPECT_EQ(untouched, std::vector<std::uint8_t>{7});
}

TEST(Vfs, ReportsEachMountWithItsClasses) {
    const vlm::test::LogCapture log;
    Vfs vfs;
    // Counts as two files in the log, because "a" and "A" have the same key.
    const auto layer = list_layer("mod", {"a", "A", "b"});
    // One layer is mounted four times to get positions 0 to 3. Mask 0 is accepted too and leaves
    // the class part of its message empty.
    for (const std::uint8_t classes : {std::uint8_t{1}, std::uint8_t{3}, std::uint8_t{2}, std::uint8_t{0}})
        vfs.mount(layer, classes);
    const auto lines = log.lines();
    // Must stop the test here on failure, since the unsigned size minus 4 below would wrap around.
    ASSERT_GE(lines.size(), 4u);
    const std::vector<std::string> expected = {"VFS layer 0: mod (2 files, cosmetic)",
                                               "VFS layer 1: mod (2 files, cosmetic + game)",
                                               "VFS layer 2: mod (2 files, game)", "VFS layer 3: mod (2 files, )"};
    // Compares the last four lines by their endings, so earlier messages and any prefix on a line
    // do not matter.
    for (std::size_t i = 0; i < 4; ++i) {
        const std::string& line = lines[lines.size() - 4 + i];
        EXPECT_TRUE(line.ends_with(expected[i])) << line;
    }
}

TEST(DataLayer, WalksTheRootWithoutEditions) {
    vlm::test::TempDir dir;
    // Folders are dropped and names put in upper case, except under a folder such as MAP07, whose
    // files become maps/MAP07/NAME. MAP7, MAP007 and MAPS do not have the two-digit form, so their
    // files are flattened like the rest.
    const fs::path root = dir.make_tree({{"_.EXE", "exe"},
                                         {"X/MAP07/mb.dat", "map"},
                                         {"X/MAPS/MB.DAT", "flat"},
                                         {"MAP7/A.DAT", "a"},
                                         {"MAP007/B.DAT", "b"},
                                         {"A/DUP.DAT", "from A"},
                                         {"B/dup.dat", "from B"},
                                         {"EMPTY.DAT", ""}});
    const auto layer = std::make_shared<const DataLayer>(root, nullptr);
    EXPECT_EQ(layer->id(), "base");
    EXPECT_EQ(layer->label(), "game data (" + root.string() + ")");
    // The order is by bytes: the underscore sorts after the capitals and before the lower-case
    // "maps". The two DUP.DAT files leave one entry.
    EXPECT_EQ(names_of(*layer), (std::vector<std::string>{"A.DAT", "B.DAT", "DUP.DAT", "EMPTY.DAT", "MB.DAT", "_.EXE",
                                                          "maps/MAP07/MB.DAT"}));
    EXPECT_EQ(layer->file_path("maps/MAP07/MB.DAT"), root / "X/MAP07/mb.dat");
    // The layer itself wants the exact listed spelling; ignoring case is the work of the Vfs,
    // which finds "mb.dat" below.
    EXPECT_EQ(layer->file_path("mb.dat"), std::nullopt);

    Vfs vfs;
    vfs.mount(layer, 3);
    EXPECT_EQ(read_text(vfs, "Maps/Map07/MB.dat"), "map");
    EXPECT_EQ(read_text(vfs, "mb.dat"), "flat");
    EXPECT_EQ(read_text(vfs, "DUP.DAT"), "from A");
    EXPECT_EQ(read_text(vfs, "empty.dat"), "");

    std::vector<std::uint8_t> bytes;
    EXPECT_EQ(layer->read("NONE", bytes), "game data (" + root.string() + ") has no file NONE");
    // The layer keeps the list it was built with, so the deleted file is still found and the
    // failure appears when it is opened.
    fs::remove(root / "_.EXE");
    EXPECT_EQ(read_text(vfs, "_.exe"),
              "error: cannot open " + (root / "_.EXE").string() + ": No such file or directory");
}

TEST(DataLayer, EditionsInPriorityOrder) {
    vlm::test::TempDir dir;
    // Only a and b have a "files" folder and count as editions. While one of those exists the root
    // is not walked, so LOOSE.DAT stays out of the first list.
    const fs::path root = dir.make_tree({{"editions/a/files/_.EXE", "a"},
                                         {"editions/a/files/ONLY.A", "a"},
                                         {"editions/b/files/_.exe", "b"},
                                         {"editions/c/notfiles/_.EXE", "c"},
                                         {"LOOSE.DAT", "root"}});
    vlm::test::write_file(root / "editions/d", "a file, no edition");

    const DataLayer plain(root, nullptr);
    EXPECT_EQ(names_of(plain), (std::vector<std::string>{"ONLY.A", "_.EXE"}));
    EXPECT_EQ(plain.file_path("_.EXE"), root / "editions/a/files/_.EXE");

    EditionDb db;
    // Gives b a priority while a has no entry in the database, so b now goes ahead of a.
    db.add(parse_edition_manifest("format\t1\nid\tb\nname\tn\nlanguage\ten\nmedium\tcd\npriority\t10\nstatus\t"
                                  "exe-only\nexe\tX\nexe-size\t1\nexe-sha256\t" +
                                      std::string(64, '0'),
                                  "b"));
    const DataLayer ranked(root, &db);
    EXPECT_EQ(ranked.file_path("_.EXE"), root / "editions/b/files/_.exe");
    // Editions are merged by name: a lower-ranked one still supplies what the higher one lacks.
    EXPECT_EQ(ranked.file_path("ONLY.A"), root / "editions/a/files/ONLY.A");

    // Without a usable edition the root itself is walked.
    fs::remove_all(root / "editions/a");
    fs::remove_all(root / "editions/b");
    // The walk now covers the whole root, editions folder included: the plain file "d" is listed
    // as D, and _.EXE comes from c/notfiles.
    EXPECT_EQ(names_of(DataLayer(root, &db)), (std::vector<std::string>{"D", "LOOSE.DAT", "_.EXE"}));
}

TEST(FolderLayer, ListsRelativeNamesAndSkipsLinks) {
    vlm::test::TempDir dir;
    // Unlike the data layer, a folder layer keeps paths and case, so Sub/A.png and sub/a.png
    // remain two entries. This needs a case-sensitive file system.
    const fs::path mod = dir.make_tree({{"b.txt", "b"}, {"Sub/A.png", "png"}, {"sub/a.png", "other"}, {"a", ""}});
    const fs::path outside = dir.make_tree({{"SECRET.TXT", "secret"}}, "outside");
    // One link to a file and one to a folder, both leading outside the mod; neither may add a name
    // to the list.
    fs::create_symlink(outside / "SECRET.TXT", mod / "LINK.TXT");
    fs::create_symlink(outside, mod / "linked");

    const auto layer = std::make_shared<const FolderLayer>("mod", "my mod", mod);
    EXPECT_EQ(names_of(*layer), (std::vector<std::string>{"Sub/A.png", "a", "b.txt", "sub/a.png"}));
    std::vector<std::uint8_t> bytes;
    EXPECT_EQ(layer->read("sub/a.png", bytes), std::nullopt);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "other");
    EXPECT_EQ(layer->read("a", bytes), std::nullopt);
    // Reading an empty file must clear the "other" left in the buffer by the previous read.
    EXPECT_TRUE(bytes.empty());
    // Names not in the list are refused: links, a path climbing out of the folder, and a spelling
    // that differs in case.
    for (const char* name : {"LINK.TXT", "linked/SECRET.TXT", "../outside/SECRET.TXT", "SUB/A.PNG"})
        EXPECT_EQ(layer->read(name, bytes), "my mod has no file " + std::string(name));

    // A folder given with a trailing separator or a dot component names its files the same way.
    EXPECT_EQ(names_of(FolderLayer("m", "m", mod.string() + "/")), names_of(*layer));
    EXPECT_EQ(names_of(FolderLayer("m", "m", mod / "." / "Sub")), (std::vector<std::string>{"A.png"}));
}

TEST(FolderLayer, RefusesWhatIsNoFolder) {
    vlm::test::TempDir dir;
    vlm::test::write_file(dir / "file", "x");
    // A missing path and a plain file give the same message, from both kinds of layer, at
    // construction.
    for (const fs::path& path : {dir / "missing", dir / "file"}) {
        EXPECT_EQ(error_of([&] { FolderLayer("m", "m", path); }), path.string() + " is not a folder");
        EXPECT_EQ(error_of([&] { DataLayer(path, nullptr); }), path.string() + " is not a folder");
    }
}

// A data folder with two editions and two mods, compared with an expectation worked out by a
// separate script from the same files on disk.
TEST(Vfs, AgreesWithAnIndependentModel) {
    vlm::test::TempDir dir;
    const fs::path data = dir.make_tree({{"editions/de/files/_.EXE", "de"},
                                         {"editions/de/files/Map01/mb.dat", "de"},
                                         {"editions/de/files/MAP01/MR.DAT", "de"},
                                         {"editions/de/files/sub/deep/PAL.PAL", "de"},
                                         {"editions/de/files/A/DUP.DAT", "de"},
                                         {"editions/de/files/B/DUP.DAT", "de"},
                                         {"editions/de/files/MAP7/X.DAT", "de"},
                                         {"editions/de/files/MAP007/Y.DAT", "de"},
                                         {"editions/de/files/MAPS/MB.DAT", "de"},
                                         {"editions/de/files/\xC3\xA4.txt", "de"},
                                         {"editions/us/files/_.EXE", "us"},
                                         {"editions/us/files/MAP01/MB.DAT", "us"},
                                         {"editions/us/files/MAP02/MB.DAT", "us"},
                                         {"editions/us/files/OTHER.DAT", "us"},
                                         {"editions/junk/x/Z.DAT", "junk"}},
                                        "data");
    // Mounted as cosmetic, so its maps, rules and scripts must stay hidden. The two title files
    // differ in case alone and compete for one key.
    const fs::path art = dir.make_tree({{"maps/map01/mb.dat", "art"},
                                        {"hd/2x/title.png", "art"},
                                        {"HD/2X/Title.png", "art"},
                                        {"PAL.PAL", "art"},
                                        {"rules/x.txt", "art"},
                                        {"Scripts/main.lua", "art"}},
                                       "art");
    fs::create_symlink(art / "PAL.PAL", art / "LINK.DAT");
    const fs::path rules = dir.make_tree({{"MAPS/MAP01/MB.DAT", "rules"},
                                          {"MAPS/MAP03/MB.DAT", "rules"},
                                          {"PAL.PAL", "rules"},
                                          {"scripts/main.lua", "rules"}},
                                         "rules");

    EditionDb db;
    // Holds the fields both manifests share; each adds its own id and priority at the end.
    const std::string exe_only = "format\t1\nname\tn\nlanguage\ten\nmedium\tcd\nstatus\texe-only\nexe\tX\n"
                                 "exe-size\t1\nexe-sha256\t" +
                                 std::string(64, '0') + "\n";
    // The smaller number ranks first, so us (20) goes ahead of de (30), although de sorts first by
    // name.
    db.add(parse_edition_manifest(exe_only + "id\tus\npriority\t20\n", "us"));
    db.add(parse_edition_manifest(exe_only + "id\tde\npriority\t30\n", "de"));

    Vfs vfs;
    vfs.mount(std::make_shared<const DataLayer>(data, &db), 3);
    vfs.mount(std::make_shared<const FolderLayer>("art", "art mod", art), 1);
    vfs.mount(std::make_shared<const FolderLayer>("rules", "rules mod", rules), 2);
    // The same folder as mount 2, now with both classes: its PAL.PAL is hidden there but visible
    // here.
    vfs.mount(std::make_shared<const FolderLayer>("both", "both", rules), 3);

    // Includes names that should find nothing, such as z.dat, whose edition has no "files" folder,
    // and link.dat, which is a symbolic link.
    const std::vector<std::string> finds = {"_.exe",
                                            "maps/map01/mb.dat",
                                            "MAPS/MAP01/MR.DAT",
                                            "MAPS/MAP02/mb.dat",
                                            "maps/map03/MB.DAT",
                                            "pal.pal",
                                            "dup.dat",
                                            "mb.dat",
                                            "x.dat",
                                            "y.dat",
                                            "z.dat",
                                            "hd/2x/TITLE.PNG",
                                            "rules/x.txt",
                                            "SCRIPTS/MAIN.LUA",
                                            "link.dat",
                                            "\xC3\xA4.TXT",
                                            "other.dat"};
    const std::vector<std::string> lists = {"", "/", "maps", "MAPS//", "maps/map01", "hd/2x/", "MAP", "scripts"};

    // Describes the same stack to the script, one tab-separated line per mount, in mount order and
    // with the same masks and priorities as above.
    std::string spec = "data\t" + data.string() + "\t3\tus=20\tde=30\n" + "folder\tart\t" + art.string() + "\t1\n" +
                       "folder\trules\t" + rules.string() + "\t2\n" + "folder\tboth\t" + rules.string() + "\t3\n";
    // A query without results adds no line, so a file found by just one side shows up as an extra
    // line.
    std::string ours;
    for (const std::string& q : finds) {
        spec += "find\t" + q + "\n";
        for (const std::string& f : described(vfs.find_all(q)))
            ours += "find\t" + q + "\t" + f + "\n";
    }
    for (const std::string& q : lists) {
        spec += "list\t" + q + "\n";
        for (const std::string& f : described(vfs.list(q)))
            ours += "list\t" + q + "\t" + f + "\n";
    }
    vlm::test::write_file(dir / "spec.txt", spec);
    std::string expected =
        vlm::test::run_tool_ok({"python3", VLM_CONTENT_TEST_DIR "/vfs_expect.py", (dir / "spec.txt").string()});
    // The script prints "id <TAB> position <TAB> name"; bring it into the form used here.
    std::string reformatted;
    // Relies on every line ending in a newline and having four tabs. The third becomes "@" and the
    // fourth ":", so the fields find, _.exe, base, 0, _.EXE end in base@0:_.EXE.
    for (std::size_t start = 0; start < expected.size();) {
        const std::size_t end = expected.find('\n', start);
        std::string line = expected.substr(start, end - start);
        const std::size_t id_at = line.find('\t', line.find('\t') + 1);
        const std::size_t pos_at = line.find('\t', id_at + 1);
        const std::size_t name_at = line.find('\t', pos_at + 1);
        line[pos_at] = '@';
        line[name_at] = ':';
        reformatted += line + "\n";
        start = end + 1;
    }
    // Compares the whole text, so the order of the results counts as well as their content.
    EXPECT_EQ(ours, reformatted);
    // Spot checks that the model itself holds the rules.
    EXPECT_NE(ours.find("find\t_.exe\tbase@0:_.EXE\n"), std::string::npos);
    // The art mod has this map too but is missing from the chain, as its mask excludes game
    // content.
    EXPECT_NE(ours.find("find\tmaps/map01/mb.dat\tboth@3:MAPS/MAP01/MB.DAT\n"
                        "find\tmaps/map01/mb.dat\trules@2:MAPS/MAP01/MB.DAT\n"
                        "find\tmaps/map01/mb.dat\tbase@0:maps/MAP01/MB.DAT\n"),
              std::string::npos);
    EXPECT_EQ(read_text(vfs, "_.exe"), "us");
    EXPECT_EQ(read_text(vfs, "MAPS/MAP02/MB.DAT"), "us");
    // The us edition has no DUP.DAT, so the lookup falls through to de.
    EXPECT_EQ(read_text(vfs, "dup.dat"), "de");
}

} // namespace
