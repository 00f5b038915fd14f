/*
 * Tests how mod maps are checked and found: first the JSON text of a single map.json, then whole
 * folders under maps/ as the mounted layers show them. The first two tests pass text straight to
 * the JSON check and compare its message word for word. The other two mount layers in a Vfs, run
 * find_mod_maps on it and look at the lists of maps taken and folders rejected. The scan takes an
 * optional index of original files, and with it a copy of an original gets its folder rejected.
 */
#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include <log_capture.hpp>
#include <memory_layer.hpp>
#include <test_support.hpp>
#include <vlm/core/sha256.hpp>
#include <vlm/mods/mod_maps.hpp>

namespace {

namespace fs = std::filesystem;
using vlm::content::FolderLayer;
using vlm::mods::ModMap;
using vlm::mods::ModMapScan;
using vlm::test::MemoryLayer;
using vlm::test::TempDir;

// Hands the text's bytes to the JSON check without copying them. The result is empty for a good
// file and otherwise holds the message; the values read go into map.
std::optional<std::string> check(const std::string& text, ModMap& map) {
    return ModMapScan::check_map_json(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), map);
}

TEST(ModMaps, MapJsonChecks) {
    // Two lengths on either side of the limit: 24 characters pass, 25 are refused.
    const std::string name24(24, 'N'), name25(25, 'N');
    struct Case {
        std::string text;
        std::string problem; ///< empty: valid
    };
    // Some rules are easy to miss here. Lower case is refused in a name, while a description may
    // hold it and even "½", so only names are held to the game font. An empty description object
    // passes, but an empty name object does not. A scenario written 3.0 counts as the whole number
    // 3, while 2.5 and the string "3" fail. The day is checked against 1..31 without regard to the
    // month, so 31 February passes.
    const Case cases[] = {
        {R"({"name":{"en":"HARBOUR"}})", ""},
        {R"({"name":{"en":")" + name24 + R"("}})", ""},
        {R"({"name":{"en":")" + name25 + R"("}})",
         "map.json: \"name/en\": \"" + name25 + "\" has 25 characters, at most 24"},
        {R"({"name":{"en":"Harbour"}})",
         "map.json: \"name/en\": \"Harbour\" has characters the game font does not have"},
        {R"({"name":{"en":"X"},"description":{"en":"Harbour, ½"}})", ""},
        {R"({"name":{}})", "map.json: \"name\" needs \"de\" or \"en\""},
        {R"({"name":{"en":"X"},"description":{}})", ""},
        {R"({"name":{"fr":"X"}})", "map.json: \"name/fr\": unknown language (allowed: de, en)"},
        {R"({"name":{"en":""}})", "map.json: \"name/en\" must be a non-empty string"},
        {R"({"name":"X"})", "map.json: \"name\" must be an object with \"de\" and/or \"en\""},
        {R"({"name":{"en":"X"},"scenario":3.0})", ""},
        {R"({"name":{"en":"X"},"scenario":0})", "map.json: \"scenario\" is 0, expected a number 1..10"},
        {R"({"name":{"en":"X"},"scenario":11})", "map.json: \"scenario\" is 11, expected a number 1..10"},
        {R"({"name":{"en":"X"},"scenario":2.5})", "map.json: \"scenario\" is 2.5, expected a number 1..10"},
        {R"({"name":{"en":"X"},"scenario":"3"})", "map.json: \"scenario\" is \"3\", expected a number 1..10"},
        {R"({"scenario":2})", "map.json: \"name\" is missing"},
        {R"({"name":{"en":"X"},"size":1})",
         "map.json: unknown member \"size\" (allowed: name, description, scenario, remake_only)"},
        {R"([])", "map.json must hold a JSON object"},
        {R"({"name":{"en":"X"},"remake_only":{"start_date":{"year":5,"month":2,"day":31},"start_cash":0}})", ""},
        {R"({"name":{"en":"X"},"remake_only":{"start_cash":2000000000,"dosbox_ignores":true}})", ""},
        {R"({"name":{"en":"X"},"remake_only":{"start_cash":2000000001}})",
         "map.json: \"remake_only/start_cash\" is 2000000001, expected a number 0..2000000000"},
        {R"({"name":{"en":"X"},"remake_only":{"start_date":{"year":1000,"month":2,"day":1}}})",
         "map.json: \"remake_only/start_date\" is {\"year\":1000,\"month\":2,\"day\":1}, expected {\"year\": 1..999, "
         "\"month\": 1..12, \"day\": 1..31}"},
        {R"({"name":{"en":"X"},"remake_only":{"start_date":{"year":1,"month":2,"day":1,"hour":3}}})",
         "map.json: \"remake_only/start_date\" is {\"year\":1,\"month\":2,\"day\":1,\"hour\":3}: only year, month "
         "and day are allowed"},
        {R"({"name":{"en":"X"},"remake_only":{"dosbox_ignores":1}})",
         "map.json: \"remake_only/dosbox_ignores\" must be true or false"},
        {R"({"name":{"en":"X"},"remake_only":{"x":1}})",
         "map.json: \"remake_only/x\": unknown member (allowed: start_cash, start_date, dosbox_ignores)"},
        {R"({"name":{"en":"X"},"remake_only":[]})", "map.json: \"remake_only\" must be an object"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // A new map for each case, so that values read from one text cannot reach the next.
        ModMap map;
        EXPECT_EQ(check(c.text, map).value_or(""), c.problem);
    }
    ModMap map;
    // The same odd but allowed values as in the table, read this time for what they leave in the
    // map: 3.0 becomes 3 and 31 February is kept as written.
    ASSERT_FALSE(check(R"({"name":{"de":"HAFEN","en":"HARBOUR"},"scenario":3.0,)"
                       R"("remake_only":{"start_date":{"year":5,"month":2,"day":31}}})",
                       map));
    EXPECT_EQ(map.scenario, 3);
    EXPECT_EQ(map.start_date, (vlm::mods::MapDate{5, 2, 31}));
    EXPECT_EQ(map.name("en"), "HARBOUR");
    // A language without a name falls back to another one: "fr" gives the German name although an
    // English one exists. With no names at all, the folder's name is used, as the last check
    // shows.
    EXPECT_EQ(map.name("fr"), "HAFEN");
    map.names.clear();
    map.folder = "Harbour";
    EXPECT_EQ(map.name("en"), "Harbour");
}

// The limit counts the bytes of the whole text, blanks included. Blanks after the closing brace
// are legal JSON, so padding to 4194304 bytes is accepted and one more blank is refused for the
// size alone.
TEST(ModMaps, SizeLimit) {
    const std::string head = R"({"name":{"en":"X"}})";
    std::string text = head + std::string(vlm::mods::max_map_json_bytes - head.size(), ' ');
    ModMap map;
    EXPECT_FALSE(check(text, map));
    text += ' ';
    EXPECT_EQ(check(text, map).value_or(""), "map.json: 4194305 bytes, more than the limit of 4194304");
}

// Two mods share a folder under the names maps/shared and maps/Shared, which differ only in case,
// and mod b is mounted last. The others try out the folder names: "MAP" and two digits in either
// case is reserved, so map07 and MAP00 are refused, while MAP100 and MAPX1 pass. maps/a holds no
// map.json of its own, only one a level deeper, and so counts neither as a map nor as a rejection.
TEST(ModMaps, FoundThroughTheMountedMods) {
    TempDir dir;
    const std::string good = R"({"name":{"en":"HARBOUR"}})";
    const auto base = dir.make_tree({{"maps/base1/map.json", good}}, "base");
    const auto a = dir.make_tree({{"maps/shared/map.json", good},
                                  {"maps/shared/only_a.dat", "a"},
                                  {"maps/shared/MR.DAT", std::string(32768, 'a')},
                                  {"maps/map07/map.json", good},
                                  {"maps/MAP100/map.json", good},
                                  {"maps/MAPX1/map.json", good},
                                  {"maps/a/b/map.json", good}},
                                 "a");
    const auto b = dir.make_tree({{"maps/Shared/MAP.JSON", good},
                                  {"maps/Shared/MB.DAT", std::string(16384, 'b')},
                                  {"maps/Shared/readme.txt", "read me"},
                                  {"maps/Shared/sub/a.dat", "deeper"},
                                  {"maps/MAP00/map.json", good},
                                  {"maps/copy/map.json", good},
                                  {"maps/copy/MAP.DAT", "original bytes"},
                                  {"maps/bad/map.json", "{"}},
                                 "b");
    vlm::content::Vfs vfs;
    vfs.mount(std::make_shared<const FolderLayer>("base", "base", base), 3);
    vfs.mount(std::make_shared<const FolderLayer>("a", "'a'", a), vlm::content::game_content);
    vfs.mount(std::make_shared<const FolderLayer>("b", "'b'", b), vlm::content::game_content);
    vlm::mods::OriginalFiles originals;
    // 14 is the length of "original bytes", the content of maps/copy/MAP.DAT. An original is
    // recognised by size and digest together, so both must fit that content.
    originals.add(14, vlm::core::sha256_hex(std::string_view("original bytes")), {"de-cd", "MAP03/MAP.DAT"});

    // Made before the scan, since the log line checked below is written while find_mod_maps runs.
    vlm::test::LogCapture capture;
    const auto scan = vlm::mods::find_mod_maps(vfs, &originals);
    std::vector<std::string> found, rejected;
    for (const auto& m : scan.maps)
        found.push_back(m.mod_id + " " + m.folder);
    for (const auto& r : scan.rejected)
        rejected.push_back(r.mod_label + " " + r.folder + ": " + r.why);
    // Both lists come in the order of the folder names without regard to case, not in mount order:
    // bad, copy, MAP00, map07. The shared folder appears once, under mod b, and base1 of the base
    // layer appears in neither list.
    EXPECT_EQ(found, (std::vector<std::string>{"a MAP100", "a MAPX1", "b Shared"}));
    EXPECT_EQ(rejected,
              (std::vector<std::string>{
                  "'b' bad: map.json: line 1, column 2: expected a quoted property name",
                  "'b' copy: MAP.DAT is the original game's file MAP03/MAP.DAT (de-cd); a mod may only "
                  "contain its own maps",
                  "'b' MAP00: folder names MAP01..MAP99 are reserved for the original maps; choose another name",
                  "'a' map07: folder names MAP01..MAP99 are reserved for the original maps; choose another name",
              }));
    // Only the top layer's folder, without its sub-folders; of its files only the map file is kept.
    const ModMap& shared = scan.maps[2];
    ASSERT_EQ(shared.files.size(), 1u);
    EXPECT_EQ(shared.files.at("MB.DAT"), std::vector<std::uint8_t>(16384, 'b'));
    // The map.json names no scenario, so the 1 in this line is the default. The file count covers
    // MB.DAT only, not map.json or readme.txt.
    EXPECT_EQ(vlm::test::log_count("'b': map maps/Shared 'HARBOUR' (scenario 1, 1 files)"), 1u);

    // The three maps from before and maps/copy make four; the reserved names and the broken JSON
    // are still refused.
    const auto unguarded = vlm::mods::find_mod_maps(vfs, nullptr);
    EXPECT_EQ(unguarded.maps.size(), 4u) << "without an index the copy is not recognised";
}

// A map folder's files are judged by their listed sizes before they are read: what the map could
// never use is not read, and only its map files are kept.
TEST(ModMaps, ReadsOnlyWhatTheListedSizesLetItUse) {
    const std::string good = R"({"name":{"en":"HARBOUR"}})";
    const std::string original = "original bytes";
    // 5 GiB, more than 32 bits can count. Only the listed size is this large; the layer holds no
    // such bytes.
    const std::uint64_t huge = std::uint64_t{5} << 30;
    struct Case {
        const char* what;
        std::string name;     ///< in the map's folder maps/x/
        std::uint64_t listed; ///< the size the layer lists
        std::string bytes;    ///< what a read gives
        std::string problem;  ///< empty: the map is taken
        bool read;            ///< the file was read
        bool kept;            ///< the map keeps it in its files
    };
    // clang-format off
    const Case cases[] = {
        {"a map file of another size",         "MB.DAT",    16385,   "", "MB.DAT has 16385 bytes, a map file has 16384",
         false, false},
        {"a map file listed huge",             "at.dat",    huge,    "",
         fmt::format("AT.DAT has {} bytes, a map file has 3328", huge), false, false},
        {"a map file of its size",             "MB.DAT",    16384,   std::string(16384, 'm'), "", true, true},
        {"a map.json over its limit",          "map.json",  4194305, "",
         "map.json: 4194305 bytes, more than the limit of 4194304", false, false},
        {"another file of no original's size", "README.TXT", huge,   "", "", false, false},
        {"another file of an original's size", "NOTES.TXT", 14,      "other 14 bytes", "", true, false},
        {"a copy of an original",              "NOTES.TXT", 14,      original,
         "NOTES.TXT is the original game's file MAP03/MAP.DAT (de-cd); a mod may only contain its own maps", true,
         false},
    };
    // clang-format on
    vlm::mods::OriginalFiles originals;
    // Listed with its true size of 14 bytes. "other 14 bytes" is just as long, so that file has to
    // be read to compare digests, and it then turns out to be no copy. A README.TXT listed at 5
    // GiB matches no original's size and is left unread.
    originals.add(original.size(), vlm::core::sha256_hex(std::string_view(original)), {"de-cd", "MAP03/MAP.DAT"});
    const auto bytes_of = [](const std::string& text) { return std::vector<std::uint8_t>(text.begin(), text.end()); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "maps/x/" + c.name;
        std::map<std::string, std::vector<std::uint8_t>> files{{name, bytes_of(c.bytes)}};
        // Each folder needs a good map.json to count as a map, unless the case is about map.json
        // itself.
        if (c.name != "map.json") files.emplace("maps/x/map.json", bytes_of(good));
        const auto layer = std::make_shared<MemoryLayer>("m", files);
        // Sets the size the layer lists apart from the bytes it holds. This lets a file claim
        // 16385 bytes while holding none, and shows that the refusal comes from the listing.
        layer->claimed_sizes[name] = c.listed;
        vlm::content::Vfs vfs;
        vfs.mount(layer, vlm::content::game_content);
        const ModMapScan scan = vlm::mods::find_mod_maps(vfs, &originals);
        const auto& reads = layer->read_names;
        // The layer notes the name of each file read from it, which shows whether this one was
        // opened, whatever the scan's verdict.
        EXPECT_EQ(std::find(reads.begin(), reads.end(), name) != reads.end(), c.read);
        if (!c.problem.empty()) {
            ASSERT_EQ(scan.rejected.size(), 1u);
            EXPECT_EQ(scan.rejected[0].why, c.problem);
            EXPECT_TRUE(scan.maps.empty());
            // A refused folder leaves no map, so the checks below, which look at maps[0], must be
            // skipped.
            continue;
        }
        ASSERT_EQ(scan.maps.size(), 1u) << (scan.rejected.empty() ? "" : scan.rejected[0].why);
        EXPECT_EQ(scan.maps[0].files.size(), c.kept ? 1u : 0u);
    }
    // Without an index of the originals no other file is read.
    const auto layer = std::make_shared<MemoryLayer>(
        "m", std::map<std::string, std::vector<std::uint8_t>>{{"maps/x/map.json", bytes_of(good)},
                                                              {"maps/x/NOTES.TXT", bytes_of(original)}});
    vlm::content::Vfs vfs;
    vfs.mount(layer, vlm::content::game_content);
    // NOTES.TXT holds the bytes of an original here, yet the map is taken, because with no index
    // there is nothing to compare them with.
    EXPECT_EQ(vlm::mods::find_mod_maps(vfs, nullptr).maps.size(), 1u);
    EXPECT_EQ(layer->read_names, std::vector<std::string>{"maps/x/map.json"});
}

} // namespace
