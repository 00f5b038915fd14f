#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <vlm/formats/text_picture.hpp>

#include "font_fixtures.hpp"
#include "log_capture.hpp"
#include "test_support.hpp"

namespace {

using vlm::formats::BitmapFont;
using vlm::formats::FontVariant;
using vlm::formats::IndexedImage;
using vlm::formats::render_text;

constexpr vlm::formats::TextColors colors{7, 1};

/// The picture as rows of '#' (ink), '.' (background) and '?' (anything else).
std::vector<std::string> rows_of(const IndexedImage& image) {
    std::vector<std::string> rows(image.height, std::string(image.width, '?'));
    for (std::uint32_t y = 0; y < image.height; ++y)
        for (std::uint32_t x = 0; x < image.width; ++x) {
            const auto pixel = image.pixels[std::size_t{y} * image.width + x];
            if (pixel == colors.ink)
                rows[y][x] = '#';
            else if (pixel == colors.background)
                rows[y][x] = '.';
        }
    return rows;
}

/// A glyph row as text, bit 7 first.
std::string row_text(std::uint8_t bits) {
    std::string text;
    for (int b = 7; b >= 0; --b)
        text += (bits >> b) & 1 ? '#' : '.';
    return text;
}

/// A font whose glyph g has the single row pattern `patterns[g]` in every row.
BitmapFont striped(std::uint32_t height, FontVariant variant, const std::vector<std::uint8_t>& patterns) {
    std::vector<std::uint8_t> bytes;
    for (const auto p : patterns)
        bytes.insert(bytes.end(), height, p);
    return BitmapFont("STRIPES", variant, height, bytes);
}

TEST(RenderText, DrawsConsoleGlyphsWithTheVariantsSpacing) {
    const auto console = vlm::test::load_console_font("Lat15-VGA8.psf.gz");
    vlm::test::TempDir dir;
    const auto path = dir / "ASC08S.M08";
    vlm::test::write_file(path, vlm::test::make_m08(console, 75));
    const auto a = console.rows_for(U'A');
    const auto b = console.rows_for(U'B');

    const IndexedImage large =
        render_text(vlm::formats::read_m08(vlm::formats::FileSource(path), FontVariant::large), "AB", colors);
    ASSERT_EQ(large.width, 18u);
    ASSERT_EQ(large.height, 8u);
    const IndexedImage small =
        render_text(vlm::formats::read_m08(vlm::formats::FileSource(path), FontVariant::small), "AB", colors);
    ASSERT_EQ(small.width, 14u);
    ASSERT_EQ(small.height, 8u);
    const auto large_rows = rows_of(large);
    const auto small_rows = rows_of(small);
    for (int r = 0; r < 8; ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(large_rows[r], row_text(a[r]) + "." + row_text(b[r]) + ".");
        // B starts at 6 and overwrites A's last two columns, background included.
        EXPECT_EQ(small_rows[r], row_text(a[r]).substr(0, 6) + row_text(b[r]));
    }
}

TEST(RenderText, EndsSpacesAndMissingGlyphs) {
    // Glyph 0 (space) has ink so that a drawn space shows.
    const BitmapFont large = striped(8, FontVariant::large, {0xFF, 0x81, 0x18});
    const BitmapFont tall = striped(16, FontVariant::large, {0xFF, 0x81});

    // Spaces of 8-pixel fonts take 4 pixels and are never drawn; a trailing one still counts.
    EXPECT_EQ(rows_of(render_text(large, "! ", colors))[0], "#......#.....");
    EXPECT_EQ(rows_of(render_text(large, " !", colors))[0], "....#......#.");
    // In a 16-pixel font a space is glyph 0, 8 pixels like any code.
    const IndexedImage tall_space = render_text(tall, " !", colors);
    EXPECT_EQ(tall_space.height, 16u);
    EXPECT_EQ(rows_of(tall_space)[15], "########"
                                       "#......#");

    // A line feed ends the text; in a 16-pixel font "p" does too.
    EXPECT_EQ(render_text(large, "!\nWIDE", colors), render_text(large, "!", colors));
    EXPECT_EQ(render_text(tall, "!pWIDE", colors), render_text(tall, "!", colors));
    EXPECT_EQ(render_text(large, "!p", colors).width, 18u); // not in an 8-pixel font

    for (const std::string_view text : {std::string_view(""), std::string_view("\0!", 2), std::string_view("\r")}) {
        const IndexedImage empty = render_text(large, text, colors);
        EXPECT_EQ(empty.width, 0u);
        EXPECT_TRUE(empty.pixels.empty());
    }

    // A code past the last glyph keeps its place, stays background and is logged.
    vlm::test::LogCapture log;
    const IndexedImage missing = render_text(large, "\"Z!", colors);
    EXPECT_EQ(rows_of(missing)[0], std::string("...##....") + "........." + "#......#.");
    EXPECT_EQ(log.lines_with("STRIPES: code 0x5a has no glyph (font has 3); drawn blank").size(), 1u);
}

} // namespace
