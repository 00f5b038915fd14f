/*
 * Checks the file name, the time stamp and the art scale that a map picture gets. The naming test
 * fills a temporary folder step by step, so its checks depend on the files made before them. The
 * art test runs a table of cases through a stub art source and compares the chosen scale, sprite
 * set and palette.
 */
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <vlm/app/map_picture.hpp>

#include "test_support.hpp"

namespace fs = std::filesystem;
using namespace vlm;

TEST(MapPicturePath, FirstFreeNameThenTheLastResort) {
    test::TempDir dir;
    // Not created until after the first check, which thus covers a folder that does not exist yet.
    const fs::path folder = dir / "export";
    EXPECT_EQ(app::map_picture_path(folder, "20260102-030405", content::ImageFormat::png),
              folder / "R9MAP-20260102-030405.PNG");
    fs::create_directories(folder);
    // The temporary stream closes at the end of the statement, leaving an empty file: only its
    // existence counts.
    const auto touch = [](const fs::path& p) { std::ofstream(p) << ""; };
    touch(folder / "R9MAP-S.BMP");
    EXPECT_EQ(app::map_picture_path(folder, "S", content::ImageFormat::bmp), folder / "R9MAP-S-2.BMP");
    // A name is taken only with its extension: the BMP of the same stamp leaves the JPG name free.
    EXPECT_EQ(app::map_picture_path(folder, "S", content::ImageFormat::jpg), folder / "R9MAP-S.JPG");
    // With the plain name and the suffixes 2 to 999 all taken, the numbers run out and the suffix
    // becomes x.
    for (int n = 2; n <= 999; ++n)
        touch(folder / fmt::format("R9MAP-S-{}.BMP", n));
    EXPECT_EQ(app::map_picture_path(folder, "S", content::ImageFormat::bmp), folder / "R9MAP-S-x.BMP");
}

TEST(MapPicturePath, StampIsLocalTimeToTheSecond) {
    const std::string stamp = app::picture_stamp(std::chrono::system_clock::now());
    // regex_match must fit the whole string, so fractions of a second or a zone suffix would fail.
    EXPECT_TRUE(std::regex_match(stamp, std::regex("[0-9]{8}-[0-9]{6}"))) << stamp;
}

namespace {

/// Offers HD sprite scales, with a sprite set for some of them.
class SpriteScales final : public app::ArtSource {
public:
    void apply_mods(const app::GameMods*) override {}
    std::uint64_t generation() const override { return 1; }
    std::vector<int> sprite_hd_scales() const override { return scales; }
    std::vector<int> picture_hd_scales() const override { return {}; }
    // Null means no sprites at that scale; otherwise the pointer leads into the map's own entry
    // and holds as long as that entry does.
    const render::HdSpriteSet* hd_sprites(int scale) override {
        const auto found = sets.find(scale);
        return found == sets.end() ? nullptr : &found->second;
    }
    app::HdPicture hd_picture(const formats::IndexedImage*, int) override { return {}; }

    std::vector<int> scales;
    std::map<int, render::HdSpriteSet> sets;
};

} // namespace

TEST(MapPictureArt, LargestScaleWithSpritesElseTheOriginalArt) {
    // The fills 9 and 4 differ, so the chosen palette's bytes tell its source; 0 means no HD
    // palette was set.
    formats::Palette screen{};
    screen.bytes.fill(9);
    formats::Palette own{};
    own.bytes.fill(4);
    struct Case {
        std::vector<int> scales;
        std::vector<int> with_sprites;
        bool own_palette;
        std::int32_t scale;
        std::uint8_t hd_colour; ///< every byte of the HD palette
    };
    // clang-format off
    const Case cases[] = {
        {{2, 3, 4}, {2, 3}, true,  3, 4},
        {{4, 2, 3}, {3},    false, 3, 9}, // no palette of its own: the screen's
        {{4},       {4},    true,  1, 0}, // 16,576 pixels wide never fits
        {{2, 3},    {2},    true,  1, 0}, // no sprites at the best scale: the original art
        {{},        {},     true,  1, 0},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.scales.size() << " scales, best " << c.scale);
        SpriteScales art;
        art.scales = c.scales;
        for (const int s : c.with_sprites) {
            render::HdSpriteSet set;
            set.scale = s;
            set.sprites.resize(3);
            set.sprites[1].width = static_cast<std::uint32_t>(s);
            set.sprites[1].height = static_cast<std::uint32_t>(s);
            // The set keeps only a pointer, so the palette is declared outside the loop and
            // outlives it.
            set.palette = c.own_palette ? &own : nullptr;
            art.sets[s] = set;
        }
        const app::PictureArt chosen = app::choose_picture_art(&art, screen);
        EXPECT_EQ(chosen.scale, c.scale);
        // Scale 1 stands for the original art, which comes with no HD set.
        EXPECT_EQ(chosen.hd.has_value(), c.scale > 1);
        EXPECT_EQ(chosen.hd ? chosen.hd->scale : 1, c.scale);
        EXPECT_TRUE(std::all_of(chosen.hd_palette.bytes.begin(), chosen.hd_palette.bytes.end(),
                                [&](std::uint8_t b) { return b == c.hd_colour; }));
    }
    EXPECT_EQ(app::choose_picture_art(nullptr, screen).scale, 1);
}
