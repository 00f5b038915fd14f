/*
 * Checks the bitmap font readers and the BitmapFont class against files written to a temporary
 * folder and against fonts built directly from byte vectors. Glyphs taken from console fonts are
 * packed in one of two layouts, read back through a FileSource and compared row by row with the
 * console font they came from. Further tests pin the interleaving of the 16-row layout, the exact
 * error texts for bad sizes and glyph indices, the character advances, the codes that end a text,
 * and the variant derived from a file name.
 */
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <vlm/formats/bitmap_font.hpp>

#include "font_fixtures.hpp"
#include "format_error_text.hpp"
#include "test_support.hpp"

namespace {

using vlm::formats::BitmapFont;
using vlm::formats::FileSource;
using vlm::formats::FontVariant;
using vlm::test::format_error_of;

// Both layouts, cut from real console fonts, must give back every glyph of the game's code page.
TEST(BitmapFont, ReadsFontsCutFromConsoleFonts) {
    struct Case {
        std::string console, file;
        std::uint32_t height;
        std::size_t glyphs;
        FontVariant variant;
    };
    // Glyph g belongs to character code g + 32, so 75 glyphs reach code 106 and 76 reach code 107.
    // The sharp s at 0x69 is glyph 73 and thus inside both fonts.
    const Case cases[] = {
        {"Lat15-VGA8.psf.gz", "ASC08S.M08", 8, 75, FontVariant::small},
        {"Lat15-VGA16.psf.gz", "ASC16.M16", 16, 76, FontVariant::large},
    };
    vlm::test::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const auto console = vlm::test::load_console_font(c.console);
        // The expected rows below are sized by c.height, so a console font of another height must
        // stop the test here.
        ASSERT_EQ(console.height, c.height);
        const auto path = dir / c.file;
        const bool m16 = c.height == 16;
        vlm::test::write_file(path,
                              m16 ? vlm::test::make_m16(console, c.glyphs) : vlm::test::make_m08(console, c.glyphs));
        const FileSource source(path);
        const BitmapFont font =
            m16 ? vlm::formats::read_m16(source, c.variant) : vlm::formats::read_m08(source, c.variant);
        EXPECT_EQ(font.name(), path.string());
        EXPECT_EQ(font.cell_height(), c.height);
        EXPECT_EQ(font.glyph_count(), c.glyphs);
        EXPECT_EQ(font.variant(), c.variant);
        const auto characters = vlm::test::game_code_characters();
        // The loop follows the character table and not the glyph count; the table may not be
        // longer than the smaller font, because glyph() throws for an index past the end.
        for (std::size_t g = 0; g < characters.size(); ++g) {
            SCOPED_TRACE(g);
            const auto rows = font.glyph(g);
            // A zero entry in the table marks a code without a character, and its glyph must then
            // consist of blank rows.
            const auto expected =
                characters[g] ? console.rows_for(characters[g]) : std::vector<std::uint8_t>(c.height, 0);
            EXPECT_EQ(std::vector<std::uint8_t>(rows.begin(), rows.end()), expected);
        }
        EXPECT_TRUE(font.glyph_blank(0));          // space
        EXPECT_FALSE(font.glyph_blank('A' - 32));  // a real letter has ink
        EXPECT_FALSE(font.glyph_blank(0x69 - 32)); // sharp s came from the console font too
    }
}

TEST(BitmapFont, DeinterleavesM16) {
    vlm::test::TempDir dir;
    // One block of 32 bytes: row r of glyph 1 is file byte 2r + 1.
    std::string block(32, '\0');
    // Each byte holds its own file offset, so a glyph row read back tells directly which file byte
    // it came from.
    for (int i = 0; i < 32; ++i)
        block[i] = static_cast<char>(i);
    const auto pair_path = dir / "PAIR.M16";
    vlm::test::write_file(pair_path, block);
    // The FileSource is a temporary that ends with this statement, while the font is used
    // afterwards, so the font has to hold its own glyph bytes.
    const BitmapFont pair = vlm::formats::read_m16(FileSource(pair_path), FontVariant::large);
    ASSERT_EQ(pair.glyph_count(), 2u);
    // Row 5 of glyph 1 is byte 2 * 5 + 1 = 11, and row 15 of glyph 0 is byte 2 * 15 = 30.
    EXPECT_EQ(pair.glyph(1)[5], 11);
    EXPECT_EQ(pair.glyph(0)[15], 30);
}

TEST(BitmapFont, RefusesBadSizesAndIndices) {
    vlm::test::TempDir dir;
    struct Case {
        std::string file;
        std::size_t size;
        bool m16;
        std::string error;
    };
    // The 48 bytes would make three 16-row glyphs, but the M16 layout stores glyphs in pairs of 32
    // bytes, so half a block is refused.
    const Case cases[] = {
        {"EMPTY.M08", 0, false, ": a font file must be a non-zero multiple of 8 bytes, size is 0"},
        {"SHORT.M08", 12, false, ": a font file must be a non-zero multiple of 8 bytes, size is 12"},
        {"EMPTY.M16", 0, true, ": a font file must be a non-zero multiple of 32 bytes, size is 0"},
        {"SHORT.M16", 48, true, ": a font file must be a non-zero multiple of 32 bytes, size is 48"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const auto path = dir / c.file;
        vlm::test::write_file(path, std::string(c.size, '\x55'));
        const FileSource source(path);
        EXPECT_EQ(format_error_of([&] {
                      c.m16 ? vlm::formats::read_m16(source, FontVariant::large)
                            : vlm::formats::read_m08(source, FontVariant::large);
                  }),
                  path.string() + c.error);
    }

    // Height 0 needs its own check before any division by the height, even when there are no bytes
    // to divide.
    EXPECT_EQ(format_error_of([] { BitmapFont("F", FontVariant::large, 0, {}); }),
              "F: 0 glyph bytes do not fit cell height 0");
    EXPECT_EQ(format_error_of([] { BitmapFont("F", FontVariant::large, 8, std::vector<std::uint8_t>(12)); }),
              "F: 12 glyph bytes do not fit cell height 8");
    // 16 bytes at height 8 make glyphs 0 and 1, so index 2 is the first one that must be refused.
    const BitmapFont font("F", FontVariant::large, 8, std::vector<std::uint8_t>(16));
    EXPECT_EQ(format_error_of([&] { font.glyph(2); }), "F: glyph 2 requested but the font has 2 glyphs");
    EXPECT_EQ(format_error_of([&] { font.glyph_blank(2); }), "F: glyph 2 requested but the font has 2 glyphs");
}

TEST(BitmapFont, AdvancesAndEnds) {
    // These fonts hold one or two glyphs, yet 'A' would be glyph 33: advance() must work from the
    // code, height and variant without looking the glyph up.
    const BitmapFont large("L", FontVariant::large, 8, std::vector<std::uint8_t>(8));
    const BitmapFont small("S", FontVariant::small, 8, std::vector<std::uint8_t>(8));
    const BitmapFont tall("T", FontVariant::small, 16, std::vector<std::uint8_t>(32));
    EXPECT_EQ(large.advance(' '), 4u);
    EXPECT_EQ(large.advance('A'), 9u);
    EXPECT_EQ(small.advance(' '), 3u);
    EXPECT_EQ(small.advance('A'), 6u);
    // At height 16 the advance is 8 for the space as well as for the last code, although this font
    // is of the small variant.
    EXPECT_EQ(tall.advance(' '), 8u);
    EXPECT_EQ(tall.advance(0xFF), 8u);

    // At height 8 the codes below the space end a text and 0x70 does not; at height 16 code 0x70
    // ends it too.
    EXPECT_TRUE(vlm::formats::ends_text(large, '\n'));
    EXPECT_TRUE(vlm::formats::ends_text(large, 0x1F));
    EXPECT_FALSE(vlm::formats::ends_text(large, ' '));
    EXPECT_FALSE(vlm::formats::ends_text(large, 0x70));
    EXPECT_TRUE(vlm::formats::ends_text(tall, 0x70));
    EXPECT_TRUE(vlm::formats::ends_text(tall, 0x00));
}

TEST(BitmapFont, VariantFromFileName) {
    struct Case {
        std::string_view name;
        FontVariant variant;
    };
    // The letter just before the last dot decides, in either case: "AB.S.M08" is small, "AS.B.M08"
    // is large. Without a dot ("S", "FONTS") or with nothing before it (".S") the result is large.
    const Case cases[] = {
        {"ASC08S.M08", FontVariant::small}, {"ASC08L.M08", FontVariant::large}, {"asc08s.m08", FontVariant::small},
        {"S", FontVariant::large},          {"S.M08", FontVariant::small},      {".S", FontVariant::large},
        {"AS.B.M08", FontVariant::large},   {"AB.S.M08", FontVariant::small},   {"FONTS", FontVariant::large},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vlm::formats::font_variant_for_name(c.name), c.variant) << c.name;
}

} // namespace
