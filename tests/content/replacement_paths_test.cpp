/*
 * Checks the path layout for replacement art, fonts, music and sounds, first from game names and
 * ids to paths and then from HD art paths back to their parts. The first test pins literal
 * strings, because mod folders have to match them. The second runs a table of accepted and refused
 * paths through the parser, then joins both directions by sending each sprite id through the path
 * builder and back.
 */
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include <vlm/content/replacement_paths.hpp>

namespace {

using namespace vlm::content;

// File names are put in upper case inside the path, while the folder names stay in lower case.
// Sprite ids are split by 64: id 70 is 70 / 64 = 1 and 70 % 64 = 6, which gives sheet file T02 and
// image 6.
TEST(ReplacementPaths, FollowTheLayout) {
    EXPECT_EQ(picture_path("over05.256"), "pictures/OVER05.256.png");
    EXPECT_EQ(palette_path("PLT1.COL", 3), "palettes/PLT1.COL/3.png");
    EXPECT_EQ(palette_path("plt1.col", std::nullopt), "palettes/PLT1.COL.png");
    EXPECT_EQ(sprite_path(0), "sprites/T01.X32/0.png");
    EXPECT_EQ(sprite_path(70), "sprites/T02.X32/6.png");
    EXPECT_EQ(sprite_path(511), "sprites/T08.X32/63.png");
    EXPECT_EQ(hd_picture_path("Over05.256", 2), "hd/2x/pictures/OVER05.256.png");
    EXPECT_EQ(hd_sprite_path(511, 4), "hd/4x/sprites/T08.X32/63.png");
    EXPECT_EQ(font_sheet_path("asc16l.m16"), "fonts/ASC16L.M16.png");
    EXPECT_EQ(font_metrics_path("asc16l.m16"), "fonts/ASC16L.M16.json");
    // Index 1 gives track 02, so the number in the name is one above the index. The array order is
    // wav, ogg, flac.
    EXPECT_EQ(music_paths(1),
              (std::array<std::string, 3>{"music/TRACK02.wav", "music/TRACK02.ogg", "music/TRACK02.flac"}));
    EXPECT_EQ(sound_paths("digit1.voc"),
              (std::array<std::string, 3>{"sounds/DIGIT1.VOC.wav", "sounds/DIGIT1.VOC.ogg", "sounds/DIGIT1.VOC.flac"}));
    // The sheet index counts from 0 but the sheet file name counts from 1, so id 64 has index 1
    // and lies in T02.X32.
    EXPECT_EQ(sprite_sheet_of(63), 0u);
    EXPECT_EQ(sprite_sheet_of(64), 1u);
    EXPECT_EQ(sprite_sheet_of(511), 7u);
    // The display name joins the second and third values; the id "big" and the position 3 do not
    // appear in it.
    const ReplacementSource source{"big", "Big Art", "hd/2x/pictures/OVER05.256.png", 3};
    EXPECT_EQ(source.display_name(), "Big Art: hd/2x/pictures/OVER05.256.png");
}

TEST(ReplacementPaths, ParseHdArtPaths) {
    // An empty `art` means that the parser must refuse the path.
    struct Case {
        const char* path;
        std::optional<HdArtPath> art;
    };
    // The field that does not apply gets a neutral value: id 0 for a picture, an empty name for a
    // sprite.
    const auto picture = [](int scale, const char* name) { return HdArtPath{HdArtKind::picture, scale, name, 0}; };
    const auto sprite = [](int scale, std::uint64_t id) { return HdArtPath{HdArtKind::sprite, scale, "", id}; };
    // clang-format off
    const Case cases[] = {
        {"hd/2x/pictures/TITLE.png",          picture(2, "TITLE")},
        {"HD/3X/Pictures/over05.256.PNG",     picture(3, "OVER05.256")},
        {"hd/4x/pictures/A.png.png",          picture(4, "A.PNG")},
        {"hd/2x/sprites/T08.X32/63.png",      sprite(2, 511)},
        {"HD/3X/Sprites/t05.x32/17.PNG",      sprite(3, 4 * 64 + 17)},
        {"hd/4x/sprites/T01.X32/0.png",       sprite(4, 0)},
        {"hd/4x/sprites/T08.X32/7.png",       sprite(4, 7 * 64 + 7)},
        {"hd/2x/sprites/T09.X32/0.png",       std::nullopt},
        {"hd/2x/sprites/T00.X32/0.png",       std::nullopt},
        {"hd/2x/sprites/T01.X32/064.png",     std::nullopt},
        {"hd/2x/sprites/T01.X32/64.png",      std::nullopt},
        {"hd/4x/sprites/T08.X32/07.png",      std::nullopt},
        {"hd/4x/sprites/T08.X32/00.png",      std::nullopt},
        {"hd/4x/sprites/T08.X32/.png",        std::nullopt},
        {"hd/4x/sprites/T08.X32/1a.png",      std::nullopt},
        {"hd/4x/sprites/T1.X32/1.png",        std::nullopt},
        {"hd/5x/pictures/A.png",              std::nullopt},
        {"hd/1x/pictures/A.png",              std::nullopt},
        {"hd/22x/pictures/A.png",             std::nullopt},
        {"hd/2x/pictures/.png",               std::nullopt},
        {"hd/2x/pictures/menu/TITLE.png",     std::nullopt},
        {"hd/2x/pictures/TITLE.bmp",          std::nullopt},
        {"hd/2x/TITLE.png",                   std::nullopt},
        {"hd/2x",                             std::nullopt},
        {"hd/readme.txt",                     std::nullopt},
        {"pictures/TITLE.png",                std::nullopt},
        {"xhd/2x/pictures/TITLE.png",         std::nullopt},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // Matching ignores case and names come back in upper case. One ".png" is removed, so
        // "A.png.png" gives "A.PNG". Image numbers run from 0 to 63 without leading zeros, which
        // gives each sprite one spelling: "7" is accepted, "07" is not.
        EXPECT_EQ(parse_hd_art_path(c.path), c.art);
    }
    // Every sprite id goes there and back.
    for (std::uint64_t id = 0; id < sprites_per_sheet * sprite_sheets; ++id)
        ASSERT_EQ(parse_hd_art_path(hd_sprite_path(id, 3)), sprite(3, id)) << id;
}

} // namespace
