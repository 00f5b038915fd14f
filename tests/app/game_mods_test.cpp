/*
 * Checks how installed mods are chosen, reported and read, over mod folders written fresh into a
 * temporary directory by each test that needs files. The first three tests build a GameMods from a
 * folder, a language and the player's choices, then compare its notices, its load order and the
 * package lists for the game and its UI. The text lookup test works on sets built in memory. The
 * last two scan a package first and change its files afterwards, so there the order of the steps
 * is what is tested.
 */
#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <vlm/app/game_mods.hpp>

#include "log_capture.hpp"
#include "mods_fixture.hpp"
#include "test_support.hpp"

namespace fs = std::filesystem;
using vlm::app::GameMods;
using vlm::app::ModChoices;
using vlm::app::ModNotice;

namespace {

// Keeps the order of the packages, so a comparison checks the order as well as the selection. Each
// package must have a manifest, since it is dereferenced without a check.
std::vector<std::string> ids_of(const std::vector<vlm::mods::Package>& packages) {
    std::vector<std::string> ids;
    for (const auto& package : packages)
        ids.push_back(package.manifest->id);
    return ids;
}

/// "mod version (path) detail" per notice, the path relative to `dir`.
std::vector<std::string> notice_texts(const std::vector<ModNotice>& notices, const fs::path& dir) {
    std::vector<std::string> texts;
    for (const auto& n : notices) {
        // The kind, the error count and the place are the same for each notice these tests expect,
        // so they are checked here and left out of the text that the tests compare.
        EXPECT_EQ(n.kind, ModNotice::Kind::not_loaded);
        EXPECT_EQ(n.errors, 0);
        EXPECT_EQ(n.where, "");
        // A notice that belongs to no package on disk has an empty path and shows as "()". For the
        // others the temporary directory's changing name is cut off and forward slashes are used,
        // so the expected texts are fixed: dir/mods/bare, taken relative to dir/mods, gives
        // "bare".
        const std::string path = n.path.empty() ? "" : fs::path(n.path).lexically_relative(dir).generic_string();
        texts.push_back(n.mod + " '" + n.version + "' (" + path + ") " + n.detail);
    }
    return texts;
}

TEST(GameMods, WithoutAModsFolderEverythingIsEmptyButTheChoicesStay) {
    vlm::test::TempDir dir;
    ModChoices choices;
    choices.enabled = std::vector<std::string>{"aa"};
    choices.defaults["aa"]["level"] = std::int64_t{3};
    // The folder was not created. Loading must still give a result, with an empty catalog, so that
    // callers can use loaded() without a special case.
    const GameMods mods(dir / "nowhere", "de", choices);
    ASSERT_NE(mods.loaded(), nullptr);
    EXPECT_TRUE(mods.loaded()->catalog.entries.empty());
    EXPECT_TRUE(mods.game_packages().empty());
    EXPECT_TRUE(mods.ui_packages().empty());
    EXPECT_EQ(mods.language(), "de");
    EXPECT_EQ(mods.choices().enabled, choices.enabled);
    EXPECT_EQ(mods.choices().defaults, choices.defaults);
    // The enabled mod is not installed, which is worth a notice even without a folder.
    EXPECT_EQ(notice_texts(mods.problem_messages(), dir.path()),
              std::vector<std::string>{
                  "aa '' () not installed: enabled, but no usable package with this id is in the mods folder"});
}

TEST(GameMods, NoticesForPackagesThatDoNotLoad) {
    vlm::test::TempDir dir;
    const fs::path m = dir / "mods";
    vlm::test::write_file(m / "bare" / "readme.txt", "no manifest here");
    // Three problems in one manifest: only the first is shown.
    vlm::test::write_file(m / "broken" / "mod.json", R"({"manifest":1,"id":"Bad!","name":"M","version":"x",)"
                                                     R"("authors":["A"],"license":"MIT","game":"nonsense"})");
    // The dependency is absent from the folder, so this mod can't be loaded when it is enabled.
    // Its version has a pre-release part to show that the notice carries the version whole.
    vlm::test::write_mod(m, "needs", "1.2.0-rc.1", R"(,"dependencies":{"absent":"*"})");
    vlm::test::write_mod(m, "plain", "1.0.0", "");
    vlm::test::write_mod(m, "unused", "1.0.0", "");

    struct Case {
        const char* name;
        // No value and an empty list differ: without a value each installed mod is wanted, while
        // an empty list wants none. Unreadable packages are reported in both cases.
        std::optional<std::vector<std::string>> enabled;
        std::vector<std::string> notices;
        std::vector<std::string> load_order;
    };
    // The mod is named "?" when its manifest gives no usable id. That holds for the broken one
    // too, whose rejected id "Bad!" appears just in the detail.
    const std::string bare = "? '' (bare) no mod.json at the package root";
    const std::string broken = "? '' (broken) mod.json: /id: \"Bad!\" is not a valid mod id (2 to 48 characters: "
                               "a-z, 0-9 and _, starting with a letter)";
    const std::string needs = "needs '1.2.0-rc.1' (needs) missing dependency: needs 'absent' *, which is not installed";
    // This replaces the notice for "needs" in the second case: that list doesn't enable "needs",
    // so its missing dependency isn't worth a notice, but it does name "ghost", which isn't
    // installed.
    const std::string ghost =
        "ghost '' () not installed: enabled, but no usable package with this id is in the mods folder";
    // clang-format off
    const Case cases[] = {
        {"every installed mod",             std::nullopt,                                 {bare, broken, needs}, {"plain", "unused"}},
        {"a list that names an absent mod", std::vector<std::string>{"plain", "ghost"},  {bare, broken, ghost}, {"plain"}},
        {"an empty list, as in Classic",    std::vector<std::string>{},                  {bare, broken},        {}},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ModChoices choices;
        choices.enabled = c.enabled;
        const GameMods mods(m, "en", choices);
        EXPECT_EQ(notice_texts(mods.problem_messages(), m), c.notices);
        EXPECT_EQ(mods.loaded()->resolution.load_order(), c.load_order);
        const auto& entries = mods.loaded()->catalog.entries;
        // Found by its folder name, as the package has no valid id to look for.
        const auto broken_entry = std::find_if(entries.begin(), entries.end(),
                                               [](const auto& e) { return e.package.path.filename() == "broken"; });
        ASSERT_NE(broken_entry, entries.end());
        // The notice is cut to the first problem, but the catalog keeps the rest: the id, the
        // version "x" and the game "nonsense".
        EXPECT_GE(broken_entry->package.errors.size(), 3u);
    }
}

TEST(GameMods, WhichModsAGameAndItsUiTake) {
    vlm::test::TempDir dir;
    const fs::path m = dir / "mods";
    vlm::test::write_mod(m, "texts_only", "1.0.0", R"(,"contents":{"texts":"texts"})");
    vlm::test::write_mod(m, "ui_and_rules", "1.0.0",
                         R"(,"api":"1.0","contents":{"rules":["r.json"],)"
                         R"("scripts":{"ui":"ui.lua"}})");
    vlm::test::write_mod(m, "sim_only", "1.0.0", R"(,"api":"1.0","contents":{"scripts":{"sim":"s.lua"}})");
    vlm::test::write_mod(m, "maps_only", "1.0.0", R"(,"contents":{"maps":["m1"]})");
    vlm::test::write_mod(m, "ui_only", "1.0.0", R"(,"api":"1.0","contents":{"scripts":{"ui":"u.lua"}})");
    ModChoices choices;
    // The order is deliberately not alphabetical, so the next check shows that the load order
    // follows the player's list.
    choices.enabled = std::vector<std::string>{"ui_only", "texts_only", "ui_and_rules", "sim_only", "maps_only"};
    const GameMods mods(m, "en", choices);
    EXPECT_EQ(mods.loaded()->resolution.load_order(), *choices.enabled);
    // Rules, a sim script or maps make a mod part of the game; texts or a UI script alone don't. A
    // mod with both rules and a UI script is in both lists, and each list keeps the load order.
    EXPECT_EQ(ids_of(mods.game_packages()), (std::vector<std::string>{"ui_and_rules", "sim_only", "maps_only"}));
    EXPECT_EQ(ids_of(mods.ui_packages()), (std::vector<std::string>{"ui_only", "ui_and_rules"}));
}

TEST(GameMods, TextLookupTakesThePrimarySetFirst) {
    vlm::mods::ModTexts primary, fallback;
    const auto put = [](vlm::mods::ModTexts& texts, std::string mod, std::string key, std::string text) {
        // Entries are keyed by mod and key together, which is why "foreign", stored under "other",
        // isn't found by a lookup made for "mm".
        texts.mod[{std::move(mod), std::move(key)}] = {text, text, "'m'", "texts/xx.json"};
    };
    put(primary, "mm", "both", "PRIMARY");
    put(fallback, "mm", "both", "FALLBACK");
    put(fallback, "mm", "only_fallback", "FROM FALLBACK");
    put(primary, "other", "foreign", "NOT MINE");
    const auto lookup = vlm::app::mod_text_lookup(&primary, &fallback, "mm");
    // A null fallback is allowed: a key missing from the primary set then gives no text.
    const auto no_fallback = vlm::app::mod_text_lookup(&primary, nullptr, "mm");
    struct Case {
        const char* key;
        std::optional<std::string> text, without_fallback;
    };
    // clang-format off
    const Case cases[] = {
        {"both",          "PRIMARY",       "PRIMARY"},
        {"only_fallback", "FROM FALLBACK", std::nullopt},
        {"foreign",       std::nullopt,    std::nullopt},
        {"nowhere",       std::nullopt,    std::nullopt},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(lookup(c.key), c.text);
        EXPECT_EQ(no_fallback(c.key), c.without_fallback);
    }
}

TEST(GameMods, PackageSourceReadsTheScannedFileOrNothing) {
    vlm::test::TempDir dir;
    const fs::path folder = vlm::test::write_mod(dir / "mods", "src_mod", "1.0.0", "",
                                                 {{"a.lua", "return 1"}, {"b.lua", "return 2"}, {"c.lua", "x"}});
    // The scan must come before the changes below, since the source compares a file with what was
    // scanned.
    const auto package = vlm::mods::read_package(folder, {});
    ASSERT_TRUE(package.usable());
    const auto source = vlm::app::package_source(&package);
    EXPECT_EQ(source("a.lua"), "return 1");
    EXPECT_EQ(source("never.lua"), std::nullopt);
    fs::remove(folder / "b.lua");
    EXPECT_EQ(source("b.lua"), std::nullopt);
    // The new text is as long as the old one, 8 characters, so a comparison of sizes alone would
    // miss the change.
    vlm::test::write_file(folder / "a.lua", "return 3");
    EXPECT_EQ(source("a.lua"), std::nullopt) << "a file changed since the scan is not read";
    // One changed and one removed file don't spoil the rest of the package.
    EXPECT_EQ(source("c.lua"), "x");
}

TEST(GameMods, PackageSourceOfAZipThatLostAFile) {
    vlm::test::TempDir dir;
    const fs::path zip = dir / "zipped.zip";
    const std::string manifest = R"({"manifest":1,"id":"zipped","name":"M","version":"1.0.0","authors":["A"],)"
                                 R"("license":"MIT","game":"*"})";
    const auto write_zip = [&](bool with_script) {
        fs::remove(zip);
        // With "-c", Python's sys.argv[0] is "-c" itself, so the archive path, the manifest and
        // the flag are arguments 1 to 3.
        std::vector<std::string> argv{"python3",
                                      "-c",
                                      "import sys, zipfile\n"
                                      "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                                      "    z.writestr('mod.json', sys.argv[2])\n"
                                      "    z.writestr('keep.lua', 'return 0')\n"
                                      "    if sys.argv[3] == '1': z.writestr('s.lua', 'return 1')\n",
                                      zip.string(),
                                      manifest,
                                      with_script ? "1" : "0"};
        vlm::test::run_tool_ok(argv);
    };
    write_zip(true);
    const auto package = vlm::mods::read_package(zip, {});
    ASSERT_TRUE(package.usable());
    const auto source = vlm::app::package_source(&package);
    EXPECT_EQ(source("s.lua"), "return 1");
    write_zip(false);
    // The package and its source date from the first archive, which had the script. The lookup now
    // meets a valid archive without it and must give nothing instead of failing.
    EXPECT_EQ(source("s.lua"), std::nullopt);
}

} // namespace
