/*
 * Checks how the viewer finds, loads and remembers palettes, fonts, tile sheets, messages,
 * pictures and sounds, and how it refuses files that are too large. Each test fills a temporary
 * folder, scans it into a DataSet and gives that to an AssetCache or looks files up in it for the
 * free load functions. Files have to be on disk before the scan, and the set is declared before
 * the cache so that it outlives it. The cache reports a bad font or sheet with a null pointer and
 * a remembered error, while the load functions throw.
 */
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <log_capture.hpp>
#include <test_support.hpp>
#include <vlm/formats/format_error.hpp>
#include <vlm/viewer/asset_cache.hpp>

namespace {

namespace fs = std::filesystem;
using vlm::test::TempDir;
using vlm::viewer::AssetCache;
using vlm::viewer::AssetFile;
using vlm::viewer::AssetKind;
using vlm::viewer::DataSet;

// Fills in name, key and kind alone, without a scan, so the result suits picture_palette, which is
// asked about names here, but not the load functions.
AssetFile picture(const std::string& key, AssetKind kind = AssetKind::picture_256) {
    AssetFile file;
    file.name = file.key = key;
    file.kind = kind;
    return file;
}

/// A message file of 36-byte records: two digits, the text, its NUL, padding and a line end.
std::string speaker_titles(const std::vector<std::string>& names) {
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // The zero keeps the number at two digits for indexes below 100; a third digit would shift
        // the text within the record.
        std::string record = (i < 10 ? "0" : "") + std::to_string(i) + names[i];
        // 34 bytes plus the line end make 36: "00Anna" is 6 bytes and gets 28 NULs. A name needs
        // at most 31 characters to keep its closing NUL.
        record.resize(34, '\0');
        out += record + "\r\n";
    }
    return out;
}

TEST(AssetCache, PalettesOfTheDataFolderAndWhichOneAPictureGets) {
    TempDir dir;
    const fs::path root = dir / "data";
    vlm::test::run_tool_ok({"python3", VLM_VIEWER_TEST_DIR "/make_data_folder.py", root.string()});
    const DataSet set = DataSet::scan(root);
    const AssetCache cache(set, nullptr);

    std::vector<std::string> names;
    for (const auto& palette : cache.palettes())
        names.push_back(palette.name);
    // Each edition's copy adds its palettes; a lookup by name takes the best edition's.
    EXPECT_EQ(names, (std::vector<std::string>{"greyscale", "PLT1.COL #0", "PLT1.COL #1", "PLT1.COL #2", "PLT1.COL #3",
                                               "PLT1.COL #0", "PLT1.COL #1", "PLT1.COL #2", "PLT1.COL #3",
                                               "NEWS0001.PAL", "NEWS0001.PAL"}));
    // The grey ramp comes first, so index 0 exists even when the folder has no palettes. In the
    // checks after it, 6-bit values are widened to the full range: 128 is cut to 32 and shown as
    // 130, 3 is cut to 0, and 63 becomes 255.
    EXPECT_EQ(cache.palettes()[0].palette.entry(200), (std::array<std::uint8_t, 3>{200, 200, 200}));
    // Bank 3 entry 0 holds the 6-bit values 3, 6, 9 ((i * 3 + bank) % 64 for i = 0, 1, 2).
    EXPECT_EQ(cache.palettes()[4].palette.entry(0), (std::array<std::uint8_t, 3>{12, 24, 36}));
    // A .PAL entry (255, 128, 3) is shown at 6-bit precision.
    EXPECT_EQ(cache.palettes()[9].palette.entry(0), (std::array<std::uint8_t, 3>{255, 130, 0}));
    // The name occurs at 3 and at 7, and the lower index wins. Unlike font names, palette names
    // must match in case.
    EXPECT_EQ(cache.find_palette("PLT1.COL #2"), 3u);
    EXPECT_EQ(cache.find_palette("plt1.col #2"), std::nullopt);
    EXPECT_EQ(cache.default_palette(), 4u);

    struct Case {
        const char* key;
        AssetKind kind;
        std::size_t palette;
    };
    // Index 0 is greyscale, 4 the default PLT1.COL #3 and 9 the first NEWS0001.PAL. The kind
    // counts as well as the name: OVER05 gets greyscale as a .256 but the default as an .LBM.
    // STOCKS does not fall under the rule for STOCK.
    const Case cases[] = {
        {"OVER05.256", AssetKind::picture_256, 0},   // no PLTI.COL: greyscale, not the default
        {"NEWS0001.256", AssetKind::picture_256, 9}, // its own .PAL
        {"NEWS0002.256", AssetKind::picture_256, 4}, // no .PAL of its own: the default
        {"STOCK.256", AssetKind::picture_256, 0},    // no PLTJ.COL
        {"STOCKS.256", AssetKind::picture_256, 4},   {"OVER05.LBM", AssetKind::iff_picture, 4},
        {"TITLE.256", AssetKind::picture_256, 4},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cache.picture_palette(picture(c.key, c.kind)), c.palette) << c.key;

    // With no palette files the default drops to greyscale, and so does the picture that got its
    // own .PAL above.
    const DataSet bare = DataSet::scan(dir.make_tree({{"X.256", ""}}, "bare"));
    const AssetCache grey(bare, nullptr);
    ASSERT_EQ(grey.palettes().size(), 1u);
    EXPECT_EQ(grey.default_palette(), 0u);
    EXPECT_EQ(grey.picture_palette(picture("NEWS0001.256")), 0u);
}

TEST(AssetCache, LoadsFontsSheetsAndTheTileDirectoryOnceAndRemembersWhatFailed) {
    TempDir dir;
    // The sizes decide what loads: 64 bytes are whole 32-byte units, while 33 is one byte too many
    // and makes T03.X32 and BROKEN.M16 fail.
    const fs::path root = dir.make_tree({{"ASC16L.M16", std::string(64, '\x81')},
                                         {"asc08s.m08", std::string(16, '\x42')},
                                         {"T02.X32", std::string(64, '\0')},
                                         {"T03.X32", std::string(33, '\0')},
                                         {"BROKEN.M16", std::string(33, '\0')}},
                                        "plain");
    const DataSet set = DataSet::scan(root);
    vlm::test::LogCapture log;
    AssetCache cache(set, nullptr);

    const auto* large = cache.font("asc16l.m16");
    ASSERT_NE(large, nullptr);
    // The same pointer comes back for another spelling of the name, so the font is kept under a
    // key that ignores case and is not loaded again.
    EXPECT_EQ(cache.font("ASC16L.M16"), large);
    EXPECT_EQ(large->variant(), vlm::formats::FontVariant::large);
    const auto* small = cache.font("ASC08S.M08");
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(small->variant(), vlm::formats::FontVariant::small);
    EXPECT_EQ(small->cell_height(), 8u);

    EXPECT_EQ(cache.font("NONE.M16"), nullptr);
    // The failure is remembered as well: this second request, in lower case, adds no second log
    // line.
    EXPECT_EQ(cache.font("none.m16"), nullptr);
    EXPECT_EQ(vlm::test::log_count("font NONE.M16 is not in the data folder"), 1u);

    // Sheet numbers start at 0 and file names at 1, so sheet(1) is T02.X32 and sheet(0) asks for
    // the absent T01.X32.
    const auto* sheet = cache.sheet(1);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->index(), 1u);
    EXPECT_EQ(cache.sheet(1), sheet);
    EXPECT_EQ(cache.sheet(0), nullptr);
    EXPECT_EQ(vlm::test::log_count("T01.X32 is not in the data folder"), 1u);
    EXPECT_EQ(cache.sheet(2), nullptr);
    EXPECT_EQ(cache.sheet(2), nullptr);
    EXPECT_EQ(cache.font("broken.m16"), nullptr);
    EXPECT_EQ(cache.tile_directory(), nullptr);
    EXPECT_EQ(cache.tile_directory(), nullptr);
    EXPECT_EQ(vlm::test::log_count("TILE.DAT is not in the data folder"), 1u);

    // errors() holds files that exist but could not be read, missing() also those that are absent.
    // Both follow the order of the first request, and repeated requests add nothing.
    ASSERT_EQ(cache.errors().size(), 2u);
    EXPECT_TRUE(cache.errors()[0].starts_with("T03.X32: ")) << cache.errors()[0];
    EXPECT_NE(cache.errors()[0].find("multiple of 32 bytes"), std::string::npos) << cache.errors()[0];
    EXPECT_TRUE(cache.errors()[1].starts_with("BROKEN.M16: ")) << cache.errors()[1];
    EXPECT_EQ(cache.missing(), (std::vector<std::string>{"NONE.M16", "T01.X32", "T03.X32", "BROKEN.M16", "TILE.DAT"}));
}

TEST(AssetCache, LoadersReadEachKindWithItsFormat) {
    TempDir dir;
    const fs::path data = dir / "data";
    vlm::test::run_tool_ok({"python3", VLM_VIEWER_TEST_DIR "/make_data_folder.py", data.string()});
    // Builds a 32-byte header followed by the pixels, one byte each: 2 rows of 3 make the six
    // letters.
    std::string raw(32, '\0');
    raw.replace(0, 5, "TITLE");
    // Low byte first, so 0x34 0x12 reads back as flags 0x1234.
    raw[24] = '\x34';
    raw[25] = '\x12';
    raw[26] = 2; // height
    raw[28] = 3; // width
    raw += "abcdef";
    // Both message files hold the same 72 bytes, so only the name can choose the record size: 72
    // is two records of 36 but no multiple of 82.
    const fs::path root = dir.make_tree({{"PNAME.TXT", speaker_titles({"Anna", "Bert"})},
                                         {"DIALX.TXT", speaker_titles({"Anna", "Bert"})},
                                         {"TITLE.256", raw}},
                                        "plain");
    const DataSet set = DataSet::scan(root);
    const auto titles = vlm::viewer::load_messages(*set.find("PNAME.TXT"));
    EXPECT_EQ(titles.record_size, 36u);
    EXPECT_EQ(titles.records.size(), 2u);
    // The same bytes as dialogue texts are not 82-byte records.
    EXPECT_THROW(vlm::viewer::load_messages(*set.find("DIALX.TXT")), vlm::formats::FormatError);

    const auto image = vlm::viewer::load_image(*set.find("TITLE.256"));
    EXPECT_EQ(image.width, 3u);
    EXPECT_EQ(image.height, 2u);
    EXPECT_EQ(std::string(image.pixels.begin(), image.pixels.end()), "abcdef");
    EXPECT_FALSE(image.palette);
    EXPECT_EQ(image.description.substr(0, 22), "3x2, header name 'TITL");
    EXPECT_TRUE(image.description.ends_with("', flags 0x1234")) << image.description;

    const DataSet imported = DataSet::scan(data);
    const auto track = vlm::viewer::load_sound(*imported.find("TRACK02.FLAC"));
    EXPECT_EQ(track.rate, 44'100u);
    EXPECT_EQ(track.channels, 2u);
    // The count covers both channels: 44100 * 0.05 * 2 = 4410.
    EXPECT_EQ(track.samples.size(), 4410u); // 0.05 s of stereo
    const auto speech = vlm::viewer::load_sound(*imported.find("SPEECH.CD"));
    EXPECT_EQ(speech.rate, 10'000u); // a rate the voice format stores exactly
    EXPECT_EQ(speech.channels, 1u);
    EXPECT_THROW(vlm::viewer::load_sound(*imported.find("FAKE.VOC")), vlm::formats::FormatError);
}

} // namespace

namespace {

// The data folder is the player's own: a file far larger than any the game has is refused by its
// size before a byte of it is read into memory (the large files here are sparse).
TEST(AssetCache, FilesOverTheirBoundAreRefusedByTheirSize) {
    // 256 banks of 768 bytes are 196608, exactly the limit, which must still load.
    TempDir dir;
    const fs::path root = dir.make_tree({{"PLT9.COL", std::string(256 * 768, '\0')}}, "data");
    // The inner braces close the stream, so its four bytes are written before resize_file extends
    // the file with zeros.
    const auto grow = [&](const std::string& name, std::uintmax_t size) {
        { std::ofstream(root / name, std::ios::binary) << "FORM"; }
        fs::resize_file(root / name, size);
    };
    grow("BIG.LBM", (16u << 20) + 1);
    grow("BIG.VOC", (16u << 20) + 1);
    grow("BIG.FLAC", 846'720'001);
    const DataSet fits = DataSet::scan(root);
    // Greyscale plus the 256 banks make 257.
    EXPECT_EQ(AssetCache(fits, nullptr).palettes().size(), 257u); // 256 banks are read

    // Returns the FormatError text, or a text that none of the expected parts match, so a load
    // that succeeds fails the check. Other exceptions pass through and fail the test.
    const auto refused = [](const auto& load) {
        try {
            load();
        } catch (const vlm::formats::FormatError& error) {
            return std::string(error.what());
        }
        return std::string("not refused");
    };
    const auto refused_with = [](const std::string& message, std::string_view part) {
        return message.find(part) != std::string::npos ? testing::AssertionSuccess()
                                                       : testing::AssertionFailure() << message;
    };
    // These files would be malformed anyway, so the check asks for the size and the limit in the
    // message; a FormatError about the content would not do.
    EXPECT_TRUE(refused_with(refused([&] { vlm::viewer::load_image(*fits.find("BIG.LBM")); }),
                             "16777217 bytes, more than the limit of 16777216"));
    EXPECT_TRUE(refused_with(refused([&] { vlm::viewer::load_sound(*fits.find("BIG.VOC")); }),
                             "16777217 bytes, more than the limit of 16777216"));
    EXPECT_TRUE(refused_with(refused([&] { vlm::viewer::load_sound(*fits.find("BIG.FLAC")); }),
                             "846720001 bytes, more than the limit of 846720000"));

    { std::ofstream(root / "PLT9.COL", std::ios::binary | std::ios::app) << std::string(768, '\0'); }
    // The appended bank brings PLT9.COL to 196608 + 768 = 197376 bytes. Palettes are read in the
    // constructor, so creating the cache throws here, instead of the file ending up in errors() as
    // a bad font does.
    const DataSet over = DataSet::scan(root);
    EXPECT_TRUE(
        refused_with(refused([&] { AssetCache cache(over, nullptr); }), "197376 bytes, more than the limit of 196608"));
}

} // namespace
