/*
 * Tests the rules for files that replace a game's pictures, sprites, palettes, fonts, music and
 * sounds. The first two tests call the rule checks on PngImage values built in memory; the later
 * ones mostly pass encoded bytes to the candidate checks, which read the file, apply the rules and
 * fill an output argument. A candidate check answers with an optional reason, where no value means
 * accepted, while check_font_sheet returns its glyphs and throws when it refuses. Reasons that
 * come from reading a file start with the mod's title and path, and reasons from the rules
 * themselves mostly do not.
 */
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <test_support.hpp>
#include <vlm/content/content_error.hpp>
#include <vlm/content/flac.hpp>
#include <vlm/content/replacement_checks.hpp>
#include <vlm/content/vfs.hpp>

#include "png_fixtures.hpp"

namespace {

using namespace vlm::content;
using vlm::content::test::make_png;
using vlm::formats::IndexedImage;
using vlm::formats::Palette;
using vlm::test::TempDir;

// Title and path appear in front of read errors, as in "Mod: hd/2x/pictures/A.png: ...". The last
// value is the mount index, which matters where a check looks for a second file in the same layer.
const ReplacementSource mod_source{"m", "Mod", "hd/2x/pictures/A.png", 1};

// Turns acceptance into text as well, so a table can hold both outcomes in one string column.
std::string no_reason(const std::optional<std::string>& reason) {
    return reason.value_or("(accepted)");
}

// Built without the decoder, so that a test can also hold combinations such as an index beyond the
// palette. The palette is entries times black, and alpha may be shorter than it.
PngImage indexed(std::uint32_t w, std::uint32_t h, std::vector<std::uint8_t> pixels, std::size_t entries,
                 std::vector<std::uint8_t> alpha = {}) {
    PngImage png;
    png.width = w;
    png.height = h;
    png.colour_type = png_indexed;
    png.bit_depth = 8;
    png.pixels = std::move(pixels);
    png.palette.assign(entries, {0, 0, 0});
    png.alpha = std::move(alpha);
    return png;
}

PngImage rgba(std::uint32_t w, std::uint32_t h, std::uint8_t alpha = 255) {
    PngImage png;
    png.width = w;
    png.height = h;
    png.colour_type = png_rgba;
    png.bit_depth = 8;
    // The one value fills the colour bytes as well as alpha. Tests that need another alpha in a
    // single pixel overwrite byte (y * width + x) * 4 + 3.
    png.rgba.assign(std::size_t{w} * h * 4, alpha);
    return png;
}

// check_hd_png sees the picture, the scale and whether it is a sprite, but neither the original
// nor its palette; those are compared in check_hd_candidate.
TEST(ReplacementChecks, HdRules) {
    PngImage grey = indexed(4, 4, std::vector<std::uint8_t>(16, 0), 0);
    grey.colour_type = png_grey;
    PngImage keyed = rgba(4, 4);
    keyed.colour_type = png_rgb;
    keyed.has_colour_key = true;
    PngImage soft_sprite = rgba(64, 4);
    // Row 2, column 5 of a picture 64 wide: byte (128 + 5) * 4 + 3 = 535. The message must turn
    // that back into "(5, 2)", column first.
    soft_sprite.rgba[(2 * 64 + 5) * 4 + 3] = 128;
    PngImage clear_sprite = rgba(64, 4);
    // Byte 3 is the alpha of pixel (0, 0). A fully transparent pixel is fine in a sprite, while
    // the same thing in clear_picture below is refused.
    clear_sprite.rgba[3] = 0;
    PngImage clear_picture = rgba(8, 4);
    clear_picture.rgba[(1 * 8 + 3) * 4 + 3] = 0;
    // The rows differ from an acceptable picture in one point where possible. 6 x 5 at scale 3 has
    // a width that divides and a height that does not. A sprite is 32 pixels wide, so at 2x it
    // must be 64. With 4 palette entries the highest index is 3, so 4 is refused. A short alpha
    // list leaves the remaining entries opaque, which is why {255, 255} passes with pixels of
    // index 3.
    struct Case {
        const char* what;
        PngImage png;
        unsigned scale;
        bool sprite;
        std::string reason;
    };
    // clang-format off
    const Case cases[] = {
        {"greyscale", grey, 2, false,
         "greyscale PNG; HD art is indexed (colour type 3) with the reference palette or 8-bit RGB / RGBA"},
        {"colour key", keyed, 2, false,
         "RGB PNG with a transparent colour (tRNS); use RGBA with alpha 0 for transparent pixels"},
        {"scale 1", rgba(4, 4), 1, false, "scale 1, allowed 2..4"},
        {"scale 5", rgba(5, 5), 5, false, "scale 5, allowed 2..4"},
        {"not a multiple", rgba(6, 5), 3, false, "size 6 x 5 is not a multiple of the scale 3"},
        {"sprite width", rgba(66, 4), 2, true, "width 66; a sprite at 2x is 64 pixels wide"},
        {"sprite alpha 128", soft_sprite, 2, true, "pixel (5, 2) has alpha 128; only 0 (transparent) and 255 are allowed"},
        {"sprite alpha 0", clear_sprite, 2, true, "(accepted)"},
        {"picture alpha 0", clear_picture, 2, false,
         "pixel (3, 1) has alpha 0; pictures are opaque (alpha 255 everywhere)"},
        {"index beyond", indexed(2, 2, {0, 1, 4, 2}, 4), 2, false,
         "a pixel uses index 4, the PNG palette has only 4 entries"},
        {"picture palette alpha", indexed(2, 2, {0, 0, 0, 0}, 4, {254}), 2, false,
         "palette index 0 has alpha 254; pictures are opaque"},
        {"sprite index 0 clear", indexed(64, 2, std::vector<std::uint8_t>(128, 1), 4, {0, 255, 255}), 2, true,
         "(accepted)"},
        {"sprite index 1 clear", indexed(64, 2, std::vector<std::uint8_t>(128, 1), 4, {0, 0}), 2, true,
         "palette index 1 has alpha 0; only index 0 is transparent in a sprite"},
        {"indexed opaque", indexed(4, 4, std::vector<std::uint8_t>(16, 3), 4, {255, 255}), 4, false, "(accepted)"},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(no_reason(check_hd_png(c.png, c.scale, c.sprite)), c.reason);
    }
}

// At the original size a replacement has to be indexed, have the original's size and match its
// palette. Colours are compared at 6 bits per channel, so small differences in the 8-bit values
// are allowed.
TEST(ReplacementChecks, IndexedRules) {
    Palette original;
    original.set_entry(7, 252, 0, 0);
    original.set_entry(1, 10, 20, 30);
    PngImage close = indexed(2, 1, {7, 1}, 8);
    close.palette[7] = {250, 0, 0}; // 62 at 6 bits, as 252 is
    close.palette[1] = {10, 20, 30};
    PngImage off = close;
    // Green 24 against 20 is far enough apart to differ at 6 bits as well, unlike 250 against 252
    // above.
    off.palette[1] = {10, 24, 30};
    PngImage grey = close;
    grey.colour_type = png_grey;
    PngImage rgb = rgba(2, 1);
    rgb.colour_type = png_rgb;
    PngImage beyond = indexed(2, 1, {0, 2}, 2);
    // Entry 1 gets the original's colour so that the bad index is the fault reported and not a
    // palette difference.
    beyond.palette[1] = {10, 20, 30};
    // Follows the word for the PNG's kind, so "greyscale" and "true-colour" share one text.
    const std::string rest = " PNG; pictures and sprites at the original size must be indexed (colour type 3) with "
                             "the original's palette (true colour is for HD art below hd/<k>x/)";
    struct Case {
        const char* what;
        PngImage png;
        std::string reason;
    };
    const Case cases[] = {
        {"6-bit equal", close, "(accepted)"},
        {"greyscale", grey, "greyscale" + rest},
        {"true colour", rgb, "true-colour" + rest},
        {"other size", indexed(3, 1, {0, 0, 0}, 1), "size 3 x 1, the original is 2 x 1"},
        {"entry differs", off, "palette entry 1 is (10, 24, 30), the original palette has (10, 20, 30)"},
        {"index beyond", beyond, "a pixel uses index 2, the PNG palette has only 2 entries"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(no_reason(check_indexed_png(c.png, 2, 1, original)), c.reason);
    }
    // 252 becomes 62 and not 63, so the conversion is not a plain shift by two bits (252 / 4 =
    // 63). 250 gives 62 too and counts as the same colour; 244 does not.
    EXPECT_EQ(to_6bit(252), 62);
    EXPECT_TRUE(same_colour_6bit(250, 252));
    EXPECT_FALSE(same_colour_6bit(244, 252));
}

// The same checks now start from encoded files, so the size limit taken from the original comes
// into play before any pixel is looked at.
TEST(ReplacementChecks, PictureCandidates) {
    TempDir dir;
    const IndexedImage original{320, 200, std::vector<std::uint8_t>(320 * 200, 0)};
    const IndexedImage sprite_original{32, 4, std::vector<std::uint8_t>(32 * 4, 0)};
    Palette reference;
    // The factors keep the 16 colours inside a byte: red runs from 0 to 240, green from 255 down
    // to 15, blue from 0 to 45.
    for (std::size_t i = 0; i < 16; ++i)
        reference.set_entry(i, std::uint8_t(i * 16), std::uint8_t(255 - i * 16), std::uint8_t(i * 3));
    std::string entries;
    for (std::size_t i = 0; i < 16; ++i) {
        // The text is made from what the Palette returns and not from the formula above, so the
        // PNG matches the reference even if set_entry stores a value differently.
        const auto e = reference.entry(i);
        entries +=
            (i ? ", [" : "[") + std::to_string(e[0]) + ", " + std::to_string(e[1]) + ", " + std::to_string(e[2]) + "]";
    }
    const std::string palette = "\"palette\": [" + entries + "]";

    vlm::formats::HdImage hd;
    // The scale is fixed at 2, so a 320 x 200 original asks for 640 x 400 and the 32 x 4 sprite
    // for 64 x 8. hd is shared by the calls; its fields are read right after the accepted one.
    const auto hd_check = [&](const std::string& spec, const IndexedImage& of, bool sprite) {
        const auto bytes = make_png(dir / "hd.png", spec);
        return no_reason(check_hd_candidate(bytes, mod_source, of, reference, 2, sprite, hd));
    };
    EXPECT_EQ(hd_check(R"({"width": 640, "height": 400, "filters": [0], )" + palette + "}", original, false),
              "(accepted)");
    EXPECT_EQ(hd.width, 640u);
    EXPECT_EQ(hd.scale, 2);
    // The header claims 641 x 400 while the file holds the data of 2 x 2 pixels. The answer is
    // about the size, so the header is judged before the image data could fail.
    EXPECT_EQ(hd_check(R"({"width": 2, "height": 2, "claimed_size": [641, 400], )" + palette + "}", original, false),
              "Mod: hd/2x/pictures/A.png: size 641 x 400, expected 640 x 400");
    EXPECT_EQ(
        hd_check(R"({"width": 640, "height": 400, "colour_type": 0, "bit_depth": 1, "filters": [0]})", original, false),
        "greyscale PNG; HD art is indexed (colour type 3) with the reference palette or 8-bit RGB / RGBA");
    // 535 is the byte of pixel (5, 2)'s alpha again, now patched into the samples of a real file
    // with alpha 255 elsewhere.
    EXPECT_EQ(hd_check(R"({"width": 64, "height": 8, "colour_type": 6, "alpha": 255, "patch": [[535, 128]]})",
                       sprite_original, true),
              "pixel (5, 2) has alpha 128; only 0 (transparent) and 255 are allowed");
    EXPECT_EQ(hd_check(R"({"width": 64, "height": 8, "colour_type": 6, "alpha": 0})", sprite_original, true),
              "(accepted)");
    // This PNG gets the script's own 16 colours instead of the reference palette. The test pins
    // just the start of the message, up to the entry number, and leaves the colours open.
    EXPECT_EQ(
        hd_check(R"({"width": 64, "height": 8, "max_index": 16, "palette": 16})", sprite_original, true).substr(0, 17),
        "palette entry 0 i");
    // Empty bytes would fail as a PNG, so this message shows that the original is tested first. A
    // size of 0 x 0 could not serve as a limit anyway, as read_png takes 0 to mean any size.
    EXPECT_EQ(no_reason(check_hd_candidate({}, mod_source, IndexedImage{}, reference, 2, false, hd)),
              "the original is empty (nothing is drawn there)");

    IndexedImage image;
    const IndexedImage small{8, 2, std::vector<std::uint8_t>(16, 0)};
    // extra must begin with a comma and close the JSON object, because palette is a bare member
    // without either.
    const auto sprite_check = [&](const std::string& extra) {
        const auto bytes = make_png(dir / "s.png", R"({"width": 8, "height": 2, "max_index": 16, )" + palette + extra);
        return no_reason(check_sprite_candidate(bytes, mod_source, small, reference, image));
    };
    EXPECT_EQ(sprite_check(R"(, "trns": [0, 255, 255]})"), "(accepted)");
    EXPECT_EQ(image.width, 8u);
    EXPECT_EQ(image.pixels.size(), 16u);
    EXPECT_EQ(sprite_check(R"(, "trns": [0, 0]})"),
              "palette index 1 has alpha 0; only index 0 is transparent in a sprite");
    const auto picture_bytes =
        make_png(dir / "p.png", R"({"width": 8, "height": 2, "max_index": 16, )" + palette + R"(, "trns": [0, 0]})");
    // The bytes have a tRNS that makes index 1 transparent, which was refused as a sprite just
    // above. As a picture at the original size they pass, so transparency in the palette is no
    // ground for refusal there.
    EXPECT_EQ(no_reason(check_picture_candidate(picture_bytes, mod_source, small, reference, image)), "(accepted)");
    // The size is taken from the original given, so the same 8 x 2 file fails against 320 x 200.
    EXPECT_EQ(no_reason(check_picture_candidate(picture_bytes, mod_source, original, reference, image)),
              "Mod: hd/2x/pictures/A.png: size 8 x 2, expected 320 x 200");
}

// A palette is taken from the PLTE of an indexed PNG, so the picture itself can be a single pixel;
// what counts is that it has 256 entries.
TEST(ReplacementChecks, PaletteCandidates) {
    TempDir dir;
    Palette out;
    const auto check = [&](const std::string& spec) {
        return no_reason(check_palette_candidate(make_png(dir / "pal.png", spec), mod_source, out));
    };
    // Just the source's name is compared, which is enough to show that reading the file failed and
    // not a palette rule.
    EXPECT_EQ(check(R"({"width": 16, "height": 16, "palette": [[250, 3, 255]], "max_index": 1, "samples": [0],
                        "patch": []})")
                  .substr(0, 10),
              "Mod: hd/2x");
    EXPECT_EQ(check(R"({"width": 1, "height": 1, "palette": 255})"),
              "a palette must be an indexed PNG with 256 palette entries; this one has colour type 3 and 255 entries");
    EXPECT_EQ(check(R"({"width": 1, "height": 1, "colour_type": 2})"),
              "a palette must be an indexed PNG with 256 palette entries; this one has colour type 2 and 0 entries");
    EXPECT_EQ(check(R"({"width": 1, "height": 1, "palette": 256, "samples": [0], "seed": 3})"), "(accepted)");
    // The palette handed out holds colours that survive the trip to 6 bits and back unchanged,
    // whatever 8-bit values the PNG had.
    for (std::size_t i = 0; i < Palette::entries; ++i)
        for (const std::uint8_t v : out.entry(i))
            ASSERT_EQ(v, vlm::formats::widen_6bit(to_6bit(v)));
    // The limit is 1024 * 1024 = 1048576 pixels, and one more column gives 1025 * 1024 = 1049600.
    // The size is claimed in the header alone, so no large image has to be made.
    EXPECT_EQ(check(R"({"width": 1, "height": 1, "claimed_size": [1025, 1024], "palette": 256})"),
              "Mod: hd/2x/pictures/A.png: size 1025 x 1024 = 1049600 pixels, at most 1048576 allowed here");
}

// A 1-bit sheet of 128 x height whose cell c is filled when `filled(c)`.
std::string sheet_spec(unsigned height, unsigned cell_height, const std::function<bool(unsigned)>& filled) {
    // A row holds 16 cells of 8 pixels, so pixel (x, y) lies in cell y / cell_height * 16 + x / 8;
    // with cells 8 high, x = 9 and y = 8 give cell 17. A filled cell gets a diagonal from its top
    // left corner, one pixel in each of its first 8 rows, which also reveals a mirrored or shifted
    // glyph.
    std::string samples;
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < 128; ++x)
            samples += std::string(samples.empty() ? "" : ", ") +
                       (filled(y / cell_height * 16 + x / 8) && x % 8 == y % cell_height ? "1" : "0");
    return R"({"width": 128, "height": )" + std::to_string(height) +
           R"(, "colour_type": 0, "bit_depth": 1, "samples": [)" + samples + "]}";
}

TEST(ReplacementChecks, FontSheets) {
    TempDir dir;
    // Names are found regardless of case, but the extension is part of them: "ASC16S" alone gives
    // a null pointer.
    const GameFontInfo& small = *find_game_font("asc08l.m08");
    EXPECT_EQ(small.cell_height, 8u);
    // 68 glyphs are the codes 0x20 to 0x63. At 16 cells a row they need 5 rows, which gives the
    // largest height of 5 * 8 = 40 used below.
    EXPECT_EQ(small.glyph_count, 68u);
    EXPECT_EQ(find_game_font("ASC16S.M16")->glyph_count, 128u);
    EXPECT_EQ(find_game_font("ASC16S"), nullptr);
    EXPECT_EQ(game_fonts().size(), 4u);

    const auto every = [](unsigned) { return true; };
    const auto sheet_of = [&](unsigned height, const std::function<bool(unsigned)>& filled) {
        return make_png(dir / "font.png", sheet_spec(height, 8, filled));
    };
    // All of these write to one font.png. That works because make_png returns the bytes, and the
    // later checks do not go back to the file.
    const auto full8 = sheet_of(8, every), full40 = sheet_of(40, every), full20 = sheet_of(20, every);
    const auto sheet = [&](unsigned height) { return height == 8 ? full8 : height == 20 ? full20 : full40; };
    const auto tall = make_png(dir / "tall.png", R"({"width": 128, "height": 8, "colour_type": 0, "bit_depth": 1,
                                                     "claimed_size": [128, 48]})");
    // check_font_sheet reports refusals by throwing, so the text is caught here and "(no error)"
    // stands for success.
    const auto error = [&](auto&& f) {
        try {
            f();
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
        return std::string("(no error)");
    };
    // A sheet 40 high has 5 * 16 = 80 filled cells. The 12 after the last glyph have no place in
    // the font and are left out.
    EXPECT_EQ(check_font_sheet(sheet(40), std::nullopt, small, "f").size(), 68u);
    EXPECT_EQ(error([&] { check_font_sheet(tall, std::nullopt, small, "f"); }),
              "f: size 128 x 48 = 6144 pixels, at most 5120 allowed here");
    EXPECT_EQ(error([&] { check_font_sheet(sheet(20), std::nullopt, small, "f"); }),
              "size 128 x 20; a sheet of ASC08L.M08 is 128 pixels wide and 1 to 5 rows of 8 pixels high (8 to 40 "
              "pixels)");
    EXPECT_EQ(error([&] {
                  check_font_sheet(make_png(dir / "g.png", R"({"width": 128, "height": 8, "colour_type": 0,
                                                                       "bit_depth": 2})"),
                                   std::nullopt, small, "f");
              }),
              "bit depth 2; a font sheet is a 1-bit PNG");
    EXPECT_EQ(error([&] {
                  check_font_sheet(sheet(8), FontMetrics{16, std::nullopt}, small, "f");
              }),
              "metrics cell_height 16, the game's ASC08L.M08 has 8");
    EXPECT_EQ(error([&] {
                  check_font_sheet(sheet(8), std::nullopt, GameFontInfo{"X", 8, 0}, "f");
              }),
              "f: the font has no glyphs");
    // 16 cells fit in a sheet 8 high, so 17 characters are too many. The repeated A is not what
    // gets reported, and a cell height of 0 is not held against the sheet as 16 was above.
    EXPECT_EQ(error([&] {
                  check_font_sheet(sheet(8), FontMetrics{0, std::string(17, 'A')}, small, "f");
              }),
              "metrics list 17 characters, the sheet has 16 cells");
    // Positions count from 1. The message shows the character in UTF-8: code 0x66 of the game's
    // code page is Ä, beyond the font's last code 0x63.
    EXPECT_EQ(error([&] {
                  check_font_sheet(sheet(8), FontMetrics{8, std::string("AB\x66")}, small, "f");
              }),
              "metrics character 3 (\"\xC3\x84\") is not in the game's ASC08L.M08 (codes 0x20 to 0x63)");
    // Codes below 0x20 are refused too. 0x1f has no character to show, so the replacement
    // character U+FFFD stands in the message.
    EXPECT_EQ(error([&] {
                  check_font_sheet(sheet(8), FontMetrics{8, std::string("A\x1f")}, small, "f");
              }),
              "metrics character 2 (\"\xEF\xBF\xBD\") is not in the game's ASC08L.M08 (codes 0x20 to 0x63)");
    EXPECT_EQ(error([&] {
                  check_font_sheet(sheet(8), FontMetrics{8, std::string("AZA")}, small, "f");
              }),
              "metrics list \"A\" twice");

    // With a list, cell i is the list's character i.
    const auto listed =
        check_font_sheet(sheet_of(8, [](unsigned c) { return c == 1; }), FontMetrics{8, "AB"}, small, "f");
    // The map's key is the code minus 0x20, so A is 33 and B is 34. A blank cell named in the list
    // still counts as a glyph: A is replaced by an empty one.
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed.at('A' - 0x20), std::vector<std::uint8_t>(8, 0));
    // One byte per row with the leftmost pixel in the highest bit, so the diagonal reads 0x80,
    // 0x40 and so on down to 1.
    EXPECT_EQ(listed.at('B' - 0x20), (std::vector<std::uint8_t>{0x80, 0x40, 0x20, 0x10, 8, 4, 2, 1}));

    // Without a list, blank cells keep the game's glyphs, but a blank space replaces the space.
    const auto sparse =
        check_font_sheet(sheet_of(40, [](unsigned c) { return c == 5 || c == 70; }), std::nullopt, small, "f");
    // Cell 70 was filled as well, but the font ends at glyph 67, so it is dropped. Glyph 5 and the
    // blank space at 0 remain.
    ASSERT_EQ(sparse.size(), 2u);
    EXPECT_EQ(sparse.at(0), std::vector<std::uint8_t>(8, 0));
    EXPECT_TRUE(sparse.contains(5));
    const auto kept = kept_game_glyphs(sparse, small);
    // The two replaced glyphs are taken off the font's characters. As the space is one of them,
    // the list now starts with the exclamation mark.
    EXPECT_EQ(kept.size(), game_font_characters(small).size() - 2);
    EXPECT_EQ(kept.front(), "!");
    // The small fonts end before the umlauts; the large ones hold them.
    EXPECT_TRUE(missing_umlaut_glyphs({}, small).empty());
    const GameFontInfo& large = *find_game_font("ASC16L.M16");
    EXPECT_EQ(missing_umlaut_glyphs({}, large), (std::vector<std::string>{"Ä", "Ö", "Ü", "ß"}));
    // Being in the map is enough, even with an empty bitmap. Code 0x67 is Ö, and it disappears
    // from the list.
    EXPECT_EQ(missing_umlaut_glyphs({{0x67 - 0x20, {}}}, large), (std::vector<std::string>{"Ä", "Ü", "ß"}));
    const auto full = check_font_sheet(sheet(40), std::nullopt, small, "f");
    EXPECT_TRUE(kept_game_glyphs(full, small).empty());
    EXPECT_TRUE(missing_umlaut_glyphs(full, small).empty());
    // Codes without a character in the code page are not counted as the font's characters.
    for (const std::uint8_t code : game_font_characters(small))
        EXPECT_TRUE(code < 0x60 || (code >= 0x62 && code != 0x64)) << int(code);
}

// A sheet may come with a JSON description of its cells. Three layers test that the two belong
// together by layer: Mod A has just a sheet, Mod B just a description, and Mod C both, with file
// and folder names in differing case.
TEST(ReplacementChecks, FontCandidatesReadMetricsOfTheirOwnLayer) {
    TempDir dir;
    const std::string sheet = vlm::test::read_file([&] {
        make_png(dir / "s.png", sheet_spec(8, 8, [](unsigned) { return true; }));
        return dir / "s.png";
    }());
    const auto a = dir.make_tree({{"fonts/ASC08L.M08.png", sheet}}, "a");
    const auto b = dir.make_tree({{"fonts/asc08l.m08.json", "{}"}}, "b");
    const auto c = dir.make_tree({{"fonts/ASC08L.M08.png", sheet}, {"Fonts/ASC08L.M08.JSON", "{\"glyphs\": 2}"}}, "c");
    Vfs vfs;
    vfs.mount(std::make_shared<FolderLayer>("a", "Mod A", a), cosmetic_content);
    vfs.mount(std::make_shared<FolderLayer>("b", "Mod B", b), cosmetic_content);
    vfs.mount(std::make_shared<FolderLayer>("c", "Mod C", c), cosmetic_content);
    const GameFontInfo& font = *find_game_font("ASC08L.M08");
    const auto sheets = vfs.find_all(font_sheet_path("ASC08L.M08"));
    // Two layers have a sheet. The layer mounted last comes first, so sheets[0] is Mod C's and
    // sheets[1] Mod A's.
    ASSERT_EQ(sheets.size(), 2u);
    const std::vector<std::uint8_t> bytes(sheet.begin(), sheet.end());
    std::vector<std::string> read_names;
    // The reader does not look at the JSON. It notes the name it was called with and returns a
    // fixed list of two characters, so read_names shows whether a description was used, and the
    // glyph count shows whether its result was.
    const FontMetricsReader reader = [&](std::span<const std::uint8_t>, const std::string& name) {
        read_names.push_back(name);
        return FontMetrics{8, std::string("AB")};
    };
    GlyphMap glyphs;
    // Mod A's sheet: Mod B's description lies in another layer and is ignored.
    const ReplacementSource in_a{"a", "Mod A", sheets[1].name, sheets[1].mount_index};
    EXPECT_EQ(no_reason(check_font_candidate(bytes, in_a, vfs, sheets[1], reader, font_metrics_path("ASC08L.M08"), font,
                                             glyphs)),
              "(accepted)");
    EXPECT_TRUE(read_names.empty());
    // Without metrics the 16 filled cells of the single row are taken in code order.
    EXPECT_EQ(glyphs.size(), 16u);
    // Mod C's sheet reads its own description, or is refused when it cannot.
    const ReplacementSource in_c{"c", "Mod C", sheets[0].name, sheets[0].mount_index};
    EXPECT_EQ(no_reason(check_font_candidate(bytes, in_c, vfs, sheets[0], reader, font_metrics_path("ASC08L.M08"), font,
                                             glyphs)),
              "(accepted)");
    // The name has the mod's title and the path as spelled in its own folder, not the spelling
    // asked for.
    EXPECT_EQ(read_names, (std::vector<std::string>{"Mod C: Fonts/ASC08L.M08.JSON"}));
    // The output is replaced and not added to: two glyphs for "AB", where Mod A's sheet had left
    // 16.
    EXPECT_EQ(glyphs.size(), 2u);
    // An empty reader is a reason to refuse as soon as the layer has a description, since the
    // sheet's cells could not be assigned without it.
    EXPECT_EQ(
        no_reason(check_font_candidate(bytes, in_c, vfs, sheets[0], {}, font_metrics_path("ASC08L.M08"), font, glyphs)),
        "Fonts/ASC08L.M08.JSON cannot be read here");
    const FontMetricsReader broken = [](std::span<const std::uint8_t>, const std::string& name) -> FontMetrics {
        throw ContentError(name + ": no glyphs member");
    };
    // A ContentError from the reader comes back as the reason and does not escape from the check.
    EXPECT_EQ(no_reason(check_font_candidate(bytes, in_c, vfs, sheets[0], broken, font_metrics_path("ASC08L.M08"), font,
                                             glyphs)),
              "Mod C: Fonts/ASC08L.M08.JSON: no glyphs member");
}

// Music and sounds go through different checks. Music reports the format through kind and is
// accepted at a rate that is refused for a sound; a sound is decoded into memory and must have a
// rate of 4000 to 48000 Hz.
TEST(ReplacementChecks, MusicIsDecodedOnlyAtItsStartAndSoundsWhole) {
    TempDir dir;
    const auto sox = [&](const std::string& name, const std::string& rate) {
        const auto path = dir / name;
        // sox takes the output format from the extension of the name, so one helper makes both
        // .wav and .ogg. The result is 0.3 seconds of a 440 Hz tone, in mono.
        vlm::test::run_tool_ok(
            {"sox", "-n", "-r", rate, "-c", "1", "-b", "16", path.string(), "synth", "0.3", "sine", "440"});
        const std::string bytes = vlm::test::read_file(path);
        return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
    };
    // 49000 Hz lies just above the limit for sounds, which lets the same file show the difference
    // between the two checks.
    const auto fast_wav = sox("fast.wav", "49000");
    const auto fast_ogg = sox("fast.ogg", "49000");
    const auto good_wav = sox("good.wav", "22050");
    const auto source = [](const char* path) { return ReplacementSource{"m", "Mod", path, 1}; };
    SoundKind kind = SoundKind::wav;
    vlm::formats::PcmSound sound;

    EXPECT_EQ(no_reason(check_music_candidate(fast_wav, source("music/TRACK02.wav"), kind)), "(accepted)");
    EXPECT_EQ(no_reason(check_music_candidate(fast_ogg, source("music/TRACK02.ogg"), kind)), "(accepted)");
    EXPECT_EQ(kind, SoundKind::ogg_vorbis);
    const auto flac = encode_flac(std::vector<std::uint8_t>(44100 * 4, 0), 5);
    // The extension's case does not matter, and the kind set below is that of the file given last.
    EXPECT_EQ(no_reason(check_music_candidate(flac, source("music/TRACK02.FLAC"), kind)), "(accepted)");
    EXPECT_EQ(kind, SoundKind::flac);
    // The bytes are a good WAV, but the name decides whether a file is considered at all.
    EXPECT_EQ(no_reason(check_music_candidate(fast_wav, source("music/TRACK02.mp3"), kind)),
              "not a .wav, .ogg or .flac file");
    // A broken file is refused now, not when it would be played.
    std::vector<std::uint8_t> broken_ogg(fast_ogg.begin(), fast_ogg.begin() + 200);
    // rfind with position 0 returns either 0 or npos, so this too tests that the reason starts
    // with the source.
    EXPECT_NE(no_reason(check_music_candidate(broken_ogg, source("music/TRACK02.ogg"), kind))
                  .rfind("Mod: music/TRACK02.ogg: ", 0),
              std::string::npos);
    // 42 bytes are the FLAC marker (4) and the STREAMINFO block (4 + 34), so the stream's
    // description is intact and what follows is not audio. Passing needs more than a good header.
    std::vector<std::uint8_t> cut_flac(flac.begin(), flac.begin() + 42);
    cut_flac.resize(200, 0x77);
    EXPECT_EQ(no_reason(check_music_candidate(cut_flac, source("music/TRACK02.flac"), kind))
                  .rfind("Mod: music/TRACK02.flac: ", 0),
              0u);
    // A WAV file named .ogg is refused: the extension picks the decoder, and the content is not
    // used to guess another one.
    EXPECT_EQ(no_reason(check_music_candidate(good_wav, source("music/TRACK02.ogg"), kind))
                  .rfind("Mod: music/TRACK02.ogg: ", 0),
              0u);

    // For a WAV file the bare rule is the reason. The Ogg file at the end gives the same limits
    // with the source in front.
    EXPECT_EQ(no_reason(check_sound_candidate(fast_wav, source("sounds/A.VOC.wav"), sound)),
              "49000 Hz, allowed 4000..48000");
    EXPECT_EQ(no_reason(check_sound_candidate(good_wav, source("sounds/A.VOC.wav"), sound)), "(accepted)");
    EXPECT_EQ(sound.rate, 22050u);
    // The last extension counts, so A.VOC.wav is a WAV file, while A.VOC alone has no format that
    // is accepted.
    EXPECT_EQ(no_reason(check_sound_candidate(good_wav, source("sounds/A.VOC"), sound)),
              "not a .wav, .ogg or .flac file");
    EXPECT_EQ(no_reason(check_sound_candidate(fast_ogg, source("sounds/A.VOC.ogg"), sound)),
              "Mod: sounds/A.VOC.ogg: 49000 Hz, allowed 4000..48000");
}

} // namespace
