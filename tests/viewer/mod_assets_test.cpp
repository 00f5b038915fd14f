/*
 * Runs the viewer's picture loading with and without mods over tiny generated folders. A scanned
 * DataSet and the object from open_mod_assets feed an AssetCache, which swaps in mod pictures and
 * notes the source in the image description. The self-test takes the same two inputs, loads what
 * the set lists and reports counts and error texts. The original picture and its replacement use
 * different pixel values, so a test can tell from the pixels which one it got.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <log_capture.hpp>
#include <test_support.hpp>
#include <vlm/viewer/asset_cache.hpp>
#include <vlm/viewer/mod_assets.hpp>
#include <vlm/viewer/selftest.hpp>

namespace {

namespace fs = std::filesystem;
using vlm::test::TempDir;
using namespace vlm::viewer;

const std::string manifest = R"({"manifest":1,"id":"pics","name":"P","version":"1.0.0","authors":["A"],)"
                             R"("license":"MIT","game":"*"})";

/// A raw 256-colour picture: name, flags, height, width in the header, then the pixels.
std::string file_256(std::uint16_t width, std::uint16_t height, char pixel) {
    std::string header = "PICTURE";
    // Pads the name with zeros to 24 bytes. The four 16-bit values after it fill the header up to
    // its 32 bytes.
    header.resize(24, '\0');
    // Low byte first, and the height before the width: a picture 4 wide and 2 high gives 00 00 02
    // 00 04 00 00 00. With its 8 pixels the file is 40 bytes long.
    for (const std::uint16_t v : {std::uint16_t{0}, height, width, std::uint16_t{0}}) {
        header.push_back(static_cast<char>(v & 0xFF));
        header.push_back(static_cast<char>(v >> 8));
    }
    return header + std::string(std::size_t{width} * height, pixel);
}

void make_png(const fs::path& out, const std::string& spec) {
    // The path is appended without a separator, so VLM_SOURCE_ROOT has to end in a slash.
    vlm::test::run_tool_ok({"python3", std::string(VLM_SOURCE_ROOT) + "tests/content/make_png.py", out.string(), spec});
}

/// A plain data folder with one picture, and a mod that replaces it and adds 2x art.
struct ModScene {
    // The original has pixels of value 7 and the replacement pixels of value 0. The 2x picture is
    // 8 by 4, twice the 4 by 2 original in both directions.
    ModScene() {
        fs::create_directories(data);
        vlm::test::write_file(data / "TITLE.256", file_256(4, 2, '\x07'));
        const fs::path mod = mods / "pics";
        fs::create_directories(mod / "pictures");
        fs::create_directories(mod / "hd" / "2x" / "pictures");
        vlm::test::write_file(mod / "mod.json", manifest);
        // In the greyscale palette the data tools use without palette files; index 0 is black.
        make_png(mod / "pictures" / "TITLE.256.png",
                 R"({"width": 4, "height": 2, "palette": [[0, 0, 0]], "samples": [0, 0, 0, 0, 0, 0, 0, 0]})");
        make_png(mod / "hd" / "2x" / "pictures" / "TITLE.256.png", R"({"width": 8, "height": 4, "colour_type": 2})");
    }
    // Must stay the first member: members are initialised in the order of declaration, and `data`
    // and `mods` are built from `dir`.
    TempDir dir;
    fs::path data = dir / "data";
    fs::path mods = dir / "mods";
};

TEST(ModAssets, PicturesAreReplacedWithNotesInOrder) {
    ModScene scene;
    const DataSet set = DataSet::scan(scene.data);
    auto assets = open_mod_assets(set, scene.mods, {});
    ASSERT_TRUE(assets);
    // The cache gets a bare pointer, so `assets` is declared before it and is destroyed after it.
    AssetCache cache(set, assets.get());
    const AssetFile* file = set.find("TITLE.256");
    ASSERT_TRUE(file);
    LoadedImage image = load_image(*file);
    image.description = "TITLE";
    cache.replace_picture(*file, image);
    EXPECT_EQ(image.pixels, std::vector<std::uint8_t>(8, 0));
    EXPECT_EQ(image.description.substr(0, 19), "TITLE [replaced by ");
    const auto replaced = image.description.find("pictures/TITLE.256.png]");
    // The path of the 2x art also ends in "pictures/TITLE.256.png]". Checking that the first match
    // lies before this note proves that it belongs to the replacement, and the search further down
    // starts at `hd` for the same reason.
    const auto hd = image.description.find(" [2x art by ");
    ASSERT_NE(replaced, std::string::npos) << image.description;
    ASSERT_NE(hd, std::string::npos) << image.description;
    EXPECT_LT(replaced, hd);
    EXPECT_NE(image.description.find("hd/2x/pictures/TITLE.256.png]", hd), std::string::npos) << image.description;
    EXPECT_EQ(assets->rejected_count(), 0u);
    // An empty sprite is never looked up.
    const std::uint64_t used = assets->replacements.used;
    vlm::formats::Sprite empty;
    cache.replace_sprite(65, empty);
    EXPECT_EQ(assets->replacements.used, used);
    // Without mods nothing changes.
    AssetCache plain(set, nullptr);
    // Loaded afresh, since replace_picture changed the first image in place.
    LoadedImage again = load_image(*file);
    plain.replace_picture(*file, again);
    EXPECT_EQ(again.pixels, std::vector<std::uint8_t>(8, 7));
}

TEST(ModAssets, NoModsFolderAndLanguages) {
    ModScene scene;
    const DataSet set = DataSet::scan(scene.data);
    // An empty mods path gives no object at all, even though a mod is asked for by name.
    EXPECT_FALSE(open_mod_assets(set, {}, {"pics"}));
    EXPECT_EQ(guess_language(set), "en");
    vlm::test::write_file(scene.data / "LIESMICH.TXT", "Hallo");
    // The set is a snapshot of the folder, so the new file is seen only by another scan. English
    // is the answer when no file points to German.
    EXPECT_EQ(guess_language(DataSet::scan(scene.data)), "de");
    // The imported layout: the first file of a German edition decides, wherever it comes.
    TempDir other;
    const fs::path root = other / "data";
    vlm::test::run_tool_ok({"python3", VLM_VIEWER_TEST_DIR "/make_data_folder.py", root.string()});
    EXPECT_EQ(guess_language(DataSet::scan(root)), "de");
}

TEST(SelfTest, ABrokenPictureIsCountedAndNamed) {
    TempDir dir;
    fs::create_directories(dir / "data");
    vlm::test::write_file(dir / "data" / "BROKEN.256", "short");
    vlm::test::LogCapture log;
    const SelfTestReport report = run_selftest(DataSet::scan(dir / "data"), nullptr);
    // Only kinds that occur in the folder get an entry, so this one file gives exactly one.
    ASSERT_EQ(report.kinds.size(), 1u);
    EXPECT_EQ(report.kinds[0].kind, AssetKind::picture_256);
    EXPECT_EQ(report.kinds[0].loaded, 0u);
    EXPECT_EQ(report.kinds[0].failed, 1u);
    EXPECT_EQ(report.total_failed(), 1u);
    ASSERT_EQ(report.errors.size(), 1u);
    // rfind with position 0 can match only at the start, so a result of 0 means that the text
    // begins with the file's label.
    EXPECT_EQ(report.errors[0].rfind("BROKEN.256: ", 0), 0u) << report.errors[0];
    EXPECT_EQ(report.sprites, 0u);
    EXPECT_EQ(report.tiles, 0u); // without TILE.DAT no sprite is counted
}

TEST(SelfTest, AnErrorUnderALongFolderKeepsItsReason) {
    // The reader's message begins with the file's full path: a deep data folder must not push the
    // reason out of the report.
    TempDir dir;
    const fs::path data = dir / std::string(100, 'd') / std::string(100, 'e') / std::string(100, 'f') / "data";
    // Guards the premise: with a shorter path the test could pass without showing anything.
    ASSERT_GT(data.string().size(), 300u);
    fs::create_directories(data);
    vlm::test::write_file(data / "BROKEN.256", "short");
    // Sprite 0 of the tile directory claims two rows of a sheet that holds one.
    std::string tiles(4096, '\0');
    // Sets the height of sprite 0 to 2 while its offset stays 0. Rows are 32 bytes wide, so the
    // sprite ends at 64, or 0x40, in a sheet of 32 bytes.
    tiles[3072] = 2;
    vlm::test::write_file(data / "TILE.DAT", tiles);
    vlm::test::write_file(data / "T01.X32", std::string(32, '\x05'));
    vlm::test::LogCapture log;
    const SelfTestReport report = run_selftest(DataSet::scan(data), nullptr);
    // Comparing the whole list also fixes the order of the errors and rules out further ones.
    EXPECT_EQ(
        report.errors,
        (std::vector<std::string>{
            "BROKEN.256: " + (data / "BROKEN.256").string() + ": .256 file is 5 bytes, shorter than its 32-byte header",
            (data / "T01.X32").string() + ": sprite 0 at offset 0x0 with height 2 ends at 0x40, beyond the file "
                                          "size 32"}));
}

TEST(SelfTest, WithModsCountsReplacements) {
    ModScene scene;
    const DataSet set = DataSet::scan(scene.data);
    auto assets = open_mod_assets(set, scene.mods, {});
    ASSERT_TRUE(assets);
    const SelfTestReport report = run_selftest(set, assets.get());
    ASSERT_EQ(report.kinds.size(), 1u);
    EXPECT_EQ(report.kinds[0].loaded, 1u);
    EXPECT_EQ(report.total_failed(), 0u);
    EXPECT_GE(report.replaced, 1u);
    EXPECT_EQ(report.rejected, 0u);
}

} // namespace
