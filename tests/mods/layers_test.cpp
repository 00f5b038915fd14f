/*
 * Builds small mod folders and a zip archive in temporary directories and checks what the mod code
 * makes of them: the load order, the layers mounted into a virtual file system and the lines
 * reported for installed mods. The helpers write a manifest, and text_of reads a path back
 * together with the id of the layer that supplied it, so one string shows both which layer won and
 * what it delivered. Tests that count log messages create their capture before the calls that log.
 */
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <fixtures.hpp>
#include <log_capture.hpp>
#include <test_support.hpp>
#include <vlm/formats/json_writer.hpp>
#include <vlm/mods/mod_setup.hpp>
#include <vlm/mods/vfs_layer.hpp>

namespace {

namespace fs = std::filesystem;
using vlm::content::Vfs;
using vlm::test::TempDir;

// The extra text is pasted just before the closing brace, so it must be empty or begin with a
// comma, as in `,"load_after":["b_two"]`. Nothing is escaped.
std::string manifest(const std::string& id, const std::string& extra = {}) {
    return R"({"manifest":1,"id":")" + id +
           R"(","name":"M","version":"1.0.0","authors":["A"],"license":"MIT","game":"*")" + extra + "}";
}

void folder_mod(const fs::path& at, const std::string& id, const std::string& extra = {}) {
    vlm::test::write_file(at / "mod.json", manifest(id, extra));
}

std::string text_of(const Vfs& vfs, const std::string& path) {
    const auto file = vfs.find(path);
    if (!file) return "(none)";
    std::vector<std::uint8_t> bytes;
    // read() returns an error text on failure and nothing on success, so a value here means the
    // bytes are unusable.
    if (const auto error = vfs.read(*file, bytes)) return "error: " + *error;
    return file->layer->id() + ":" + std::string(bytes.begin(), bytes.end());
}

TEST(PackageLayer, LaterModsShadowEarlierOnesAndTheBase) {
    TempDir dir;
    const auto mods = dir / "mods";
    // Both the folder names and the ids sort this mod first, so only load_after can put it behind
    // b_two in the expected order.
    folder_mod(mods / "one", "a_one", R"(,"load_after":["b_two"])");
    vlm::test::write_file(mods / "one" / "Pictures" / "X.png", "from a");
    folder_mod(mods / "two", "b_two");
    // This path differs from the one in the other mod and the one in the base only by case. All
    // three name the same virtual file and compete for it.
    vlm::test::write_file(mods / "two" / "pictures" / "x.png", "from b");
    vlm::test::write_file(mods / "two" / "maps" / "m" / "map.json", "{}");
    const auto base = dir.make_tree({{"PICTURES/X.PNG", "base"}, {"PICTURES/Y.PNG", "base y"}}, "base");

    const vlm::mods::LoadedMods loaded(mods, {});
    ASSERT_EQ(loaded.resolution.load_order(), (std::vector<std::string>{"b_two", "a_one"}));

    Vfs cosmetic;
    cosmetic.mount(std::make_shared<const vlm::content::FolderLayer>("base", "base", base), 3);
    // The same mods are mounted twice with different content filters. The cosmetic one must hide
    // maps/m/map.json, which the game one below does find.
    loaded.mount(cosmetic, vlm::content::cosmetic_content);
    EXPECT_EQ(text_of(cosmetic, "pictures/x.png"), "a_one:from a");
    EXPECT_EQ(text_of(cosmetic, "PICTURES/Y.PNG"), "base:base y");
    EXPECT_EQ(text_of(cosmetic, "maps/m/map.json"), "(none)");

    auto game = std::make_unique<Vfs>();
    loaded.mount(*game, vlm::content::game_content);
    EXPECT_EQ(text_of(*game, "MAPS/M/MAP.JSON"), "b_two:{}");
    const auto layer = game->find("maps/m/map.json")->layer;
    // The layer lists its paths in lower case and sorted, with the manifest included. As read()
    // returns an error on failure, has_value() below means that the upper-case spelling was
    // refused; the lookup through the Vfs above accepted it.
    EXPECT_EQ(layer->files(), (std::vector<std::string>{"maps/m/map.json", "mod.json", "pictures/x.png"}));
    std::vector<std::uint8_t> bytes;
    EXPECT_TRUE(layer->read("MAPS/M/MAP.JSON", bytes).has_value()) << "the layer itself folds no case";
    EXPECT_FALSE(layer->read("maps/m/map.json", bytes).has_value());

    game.reset(); // the other file system keeps its own layers
    EXPECT_EQ(text_of(cosmetic, "pictures/x.png"), "a_one:from a");
}

TEST(PackageLayer, UnusableEntriesAreSkippedWithAWarning) {
    vlm::test::LogCapture capture;
    TempDir dir;
    folder_mod(dir / "good", "good");
    const auto good = vlm::mods::read_package(dir / "good", {});
    // The copy keeps its good manifest, so the added error alone makes it unusable. The bare
    // package is the opposite: no error is added, but it has no manifest.
    vlm::mods::Package broken = good;
    broken.errors.push_back({"x", "broken"});
    vlm::mods::Package bare;
    bare.path = dir / "bare";
    vlm::mods::Resolution resolution;
    // The entries point to the local packages above. The usable one comes last, which shows that a
    // skipped entry does not end the mounting.
    resolution.loaded = {{&broken, "broken", {}}, {nullptr, "absent", {}}, {&bare, "bare", {}}, {&good, "good", {}}};
    Vfs vfs;
    vlm::mods::mount_mods(vfs, resolution, 3);
    EXPECT_EQ(text_of(vfs, "MOD.JSON").substr(0, 5), "good:");
    for (const char* id : {"broken", "absent", "bare"})
        EXPECT_EQ(vlm::test::log_count(std::string("mod '") + id + "' has no usable package; not mounted"), 1u) << id;

    // Built directly, without mount_mods, a layer still accepts a package without a manifest and
    // uses "?" as its id.
    const vlm::mods::PackageLayer direct(bare);
    EXPECT_EQ(direct.id(), "?");
    EXPECT_EQ(direct.label(), bare.label());

    Vfs empty;
    vlm::mods::mount_mods(empty, {}, 3);
    EXPECT_EQ(text_of(empty, "MOD.JSON"), "(none)");
}

TEST(LoadedMods, InstalledLinesForTheSupportReport) {
    vlm::test::LogCapture capture;
    TempDir dir;
    const auto mods = dir / "mods";
    // A missing folder and an empty one must give different texts, so the folder is created only
    // after this check.
    EXPECT_EQ(vlm::mods::log_installed(mods, nullptr, {}),
              (std::vector<std::pair<std::string, std::string>>{{"mods.folder", mods.string()},
                                                                {"mods.installed", "(none: no mods folder)"}}));
    fs::create_directories(mods);
    EXPECT_EQ(vlm::mods::log_installed(mods, nullptr, {}),
              (std::vector<std::pair<std::string, std::string>>{{"mods.folder", mods.string()},
                                                                {"mods.installed", "(none)"}}));
    {
        const vlm::mods::LoadedMods loaded(mods, {});
        EXPECT_EQ(vlm::test::log_count("0 mod(s) in " + mods.string() + ", 0 loaded"), 1u);
    }

    folder_mod(mods / "a", "aa");
    folder_mod(mods / "b", "bb");
    // The archive holds the same id as folder b, so the two compete; the folder wins and the
    // archive is reported as shadowed.
    vlm::mods::test::zip_tree(mods / "b", mods / "b.zip");
    folder_mod(mods / "c", "cc");
    vlm::test::write_file(mods / "d" / "mod.json", "{");
    // The enabled list names bb before aa, and the load order follows it, although folder a sorts
    // before b. The id "gone" has no package at all.
    const auto lines = vlm::mods::log_installed(mods, nullptr, std::vector<std::string>{"bb", "aa", "gone"});
    const auto hash = [&](const char* name) {
        return "sha256:" + vlm::mods::read_package(mods / name, {}).hash.substr(0, 16);
    };
    // One folder line, two loaded mods, one disabled, one not installed, one shadowed and one
    // broken make 1 + 2 + 1 + 1 + 1 + 1 = 7.
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[1],
              std::make_pair(std::string("mods.installed[1]"), "bb 1.0.0 " + hash("b") + " (b; on, load order 1)"));
    EXPECT_EQ(lines[2],
              std::make_pair(std::string("mods.installed[2]"), "aa 1.0.0 " + hash("a") + " (a; on, load order 2)"));
    EXPECT_EQ(lines[3].second, "cc 1.0.0 - (c; excluded: disabled: installed, but not enabled)");
    EXPECT_EQ(
        lines[4].second,
        "gone - - (-; excluded: not installed: enabled, but no usable package with this id is in the mods folder)");
    EXPECT_EQ(lines[5].first, "mods.installed[5]");
    EXPECT_TRUE(
        lines[5].second.starts_with("bb 1.0.0 " + hash("b.zip") + " (b.zip; shadowed: mod 'bb' is also installed"))
        << lines[5].second;
    EXPECT_EQ(lines[6].second,
              "? - " + hash("d") +
                  " (d; error: mod.json: (document): invalid JSON, line 1, column 2: expected a quoted "
                  "property name)");

    const vlm::mods::LoadedMods none(mods, {"", std::vector<std::string>{"zzz"}});
    EXPECT_TRUE(none.resolution.loaded.empty());
    // The five are a, b, b.zip, c and d: shadowed and broken packages count as found, while the
    // enabled but absent zzz does not.
    EXPECT_EQ(vlm::test::log_count("5 mod(s) in " + mods.string() + ", 0 loaded"), 1u);
}

} // namespace
