/*
 * Draws a string with a bitmap font into an indexed image in two passes: the first finds the width
 * and how many characters fit, the second draws exactly those. Both must move x by the same
 * advances, because the drawing pass writes without a bounds check.
 */
#include <vlm/formats/text_picture.hpp>

#include <algorithm>
#include <cstdint>
#include <limits>

#include <vlm/core/log.hpp>

namespace vlm::formats {

IndexedImage render_text(const BitmapFont& font, std::string_view game_text, TextColors colors) {
    constexpr std::uint8_t space = 0x20;
    const bool narrow_space = font.cell_height() == 8;

    // Measure. A text too long for a 32-bit width is cut where it would overflow.
    constexpr std::uint64_t widest = std::numeric_limits<std::uint32_t>::max();
    std::size_t count = 0;
    std::uint64_t x = 0;
    std::uint64_t extent = 0;
    for (; count < game_text.size(); ++count) {
        const auto code = static_cast<std::uint8_t>(game_text[count]);
        if (ends_text(font, code)) break;
        // A glyph covers eight columns even if its advance is smaller. Two glyphs with advance 6
        // end at x = 12 but need 6 + 8 = 14 columns.
        const std::uint64_t visual = code == space && narrow_space ? font.advance(space) : 8;
        if (x + std::max<std::uint64_t>(visual, font.advance(code)) > widest) break;
        extent = std::max(extent, x + visual);
        x += font.advance(code);
    }

    IndexedImage image;
    image.width = static_cast<std::uint32_t>(std::max(extent, x));
    image.height = font.cell_height();
    image.pixels.assign(std::uint64_t{image.width} * image.height, colors.background);

    x = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const auto code = static_cast<std::uint8_t>(game_text[i]);
        // Codes below 32 wrap to a huge index and so take the blank branch, which still advances
        // x.
        const std::uint64_t index = code - 32u;
        if (index >= font.glyph_count()) {
            VLM_LOG("formats", debug, "{}: code {:#04x} has no glyph (font has {}); drawn blank", font.name(), code,
                    font.glyph_count());
        } else if (!(code == space && narrow_space)) {
            // Bit 7 is the leftmost column: a row of 0x80 inks column 0 only.
            const auto rows = font.glyph(index);
            for (std::uint32_t r = 0; r < image.height; ++r) {
                std::uint8_t* row = image.pixels.data() + std::uint64_t{r} * image.width + x;
                // All eight columns are written, so an overlapping later glyph wins, background too.
                for (int column = 0; column < 8; ++column)
                    row[column] = (rows[r] >> (7 - column)) & 1 ? colors.ink : colors.background;
            }
        }
        x += font.advance(code);
    }
    return image;
}

} // namespace vlm::formats
