/*
 * Turns a console font of the system into font files for tests. load_console_font unpacks a PSF 1
 * or PSF 2 file into glyph rows and the characters each glyph shows; make_m08 and make_m16 then
 * pick glyphs by character, in the order given by game_code_characters, and write them out in two
 * layouts. Glyph rows are one byte wide throughout, so fonts must be 8 pixels wide.
 */
#include "font_fixtures.hpp"

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace vlm::test {
namespace {

std::uint32_t le32(const std::string& data, std::size_t at) {
    std::uint32_t value = 0;
    // Goes from the highest byte down, so 72 B5 4A 86 gives 0x864AB572. at() throws when the data
    // ends early.
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<std::uint8_t>(data.at(at + i));
    return value;
}

std::vector<std::vector<std::uint8_t>> cut_glyphs(const std::string& data, std::size_t at, std::size_t count,
                                                  std::size_t size) {
    std::vector<std::vector<std::uint8_t>> glyphs;
    for (std::size_t g = 0; g < count; ++g) {
        const std::string rows = data.substr(at + g * size, size);
        glyphs.emplace_back(rows.begin(), rows.end());
    }
    return glyphs;
}

// PSF 1 keeps 16-bit code points per glyph, ended by 0xFFFF, with 0xFFFE before sequences.
void read_psf1_table(const std::string& data, std::size_t at, ConsoleFont& font) {
    // The table has no count of its own: one list is read for each element, so characters must
    // already have one element per glyph.
    for (auto& list : font.characters) {
        bool sequence = false;
        for (;;) {
            // The inner casts keep bytes above 0x7F from being sign-extended, which would spoil
            // the comparison with the markers.
            const auto value = static_cast<char32_t>(static_cast<std::uint8_t>(data.at(at)) |
                                                     (static_cast<std::uint8_t>(data.at(at + 1)) << 8));
            at += 2;
            if (value == 0xFFFF) break;
            if (value == 0xFFFE)
                sequence = true;
            else if (!sequence)
                list.push_back(value);
        }
    }
}

// PSF 2 keeps UTF-8 per glyph, ended by 0xFF, with 0xFE before sequences.
void read_psf2_table(const std::string& data, std::size_t at, ConsoleFont& font) {
    for (auto& list : font.characters) {
        bool sequence = false;
        for (;;) {
            const auto lead = static_cast<std::uint8_t>(data.at(at++));
            // 0xFF and 0xFE do not occur in UTF-8, so they can be told from a lead byte without
            // context.
            if (lead == 0xFF) break;
            if (lead == 0xFE) {
                sequence = true;
                continue;
            }
            char32_t value = lead;
            int more = 0;
            // The largest bound is tested first because a four-byte lead also passes the smaller
            // ones. C3 84, for example, gives 3 << 6 | 4 = 0xC4.
            if (lead >= 0xF0)
                value = lead & 0x07, more = 3;
            else if (lead >= 0xE0)
                value = lead & 0x0F, more = 2;
            else if (lead >= 0xC0)
                value = lead & 0x1F, more = 1;
            for (; more > 0; --more)
                value = (value << 6) | (static_cast<std::uint8_t>(data.at(at++)) & 0x3F);
            // Characters in a sequence are still decoded, to move past their bytes, but not
            // stored, because the glyph shows the combination and not each one alone.
            if (!sequence) list.push_back(value);
        }
    }
}

} // namespace

// The first glyph that lists the character wins. An unknown character gives blank rows of the full
// height, so the output layout keeps its size.
std::vector<std::uint8_t> ConsoleFont::rows_for(char32_t c) const {
    for (std::size_t g = 0; g < glyphs.size(); ++g)
        for (const char32_t shown : characters[g])
            if (shown == c) return glyphs[g];
    return std::vector<std::uint8_t>(height, 0);
}

ConsoleFont load_console_font(const std::string& name) {
    const auto path = std::filesystem::path("/usr/share/consolefonts") / name;
    EXPECT_TRUE(std::filesystem::exists(path)) << path << " is missing: install console-setup-linux";
    const std::string data = run_tool_ok({"gzip", "-dc", path.string()});
    ConsoleFont font;
    if (data.size() >= 4 && static_cast<std::uint8_t>(data[0]) == 0x36 && static_cast<std::uint8_t>(data[1]) == 0x04) {
        // Bit 0 of the mode selects 512 glyphs instead of 256, and bit 1 says that a character
        // table follows them. The height is also the size of a glyph, at one byte per row.
        const auto mode = static_cast<std::uint8_t>(data[2]);
        font.height = static_cast<std::uint8_t>(data[3]);
        const std::size_t count = (mode & 1) ? 512 : 256;
        font.glyphs = cut_glyphs(data, 4, count, font.height);
        font.characters.resize(count);
        if (mode & 2) read_psf1_table(data, 4 + count * font.height, font);
    } else if (data.size() >= 32 && le32(data, 0) == 0x864AB572) {
        const std::uint32_t header = le32(data, 8), flags = le32(data, 12), count = le32(data, 16),
                            size = le32(data, 20), width = le32(data, 28);
        font.height = le32(data, 24);
        EXPECT_EQ(width, 8u) << name << " is not 8 pixels wide";
        // Glyphs start at the header size stored in the file, and the table follows directly after
        // the last one.
        font.glyphs = cut_glyphs(data, header, count, size);
        font.characters.resize(count);
        if (flags & 1) read_psf2_table(data, header + std::size_t{count} * size, font);
    } else {
        // Records the failure and returns a font without glyphs, for which rows_for gives empty
        // rows.
        ADD_FAILURE() << name << " is not a PSF font";
    }
    return font;
}

std::vector<char32_t> game_code_characters() {
    std::vector<char32_t> characters;
    for (char32_t c = 0x20; c <= 0x5F; ++c)
        characters.push_back(c);
    // These follow the 64 codes from 0x20 to 0x5F, so the first has index 64 and U+00C4 has index
    // 70. Zero marks a code without a character.
    const char32_t upper[] = {0,         0,         U'\u00BF', U'\u00A1', 0,        U'\u2030',
                              U'\u00C4', U'\u00D6', U'\u00DC', U'\u00DF', U'\u25B2'};
    characters.insert(characters.end(), std::begin(upper), std::end(upper));
    return characters;
}

namespace {
std::vector<std::vector<std::uint8_t>> game_glyphs(const ConsoleFont& font, std::size_t glyph_count) {
    const auto characters = game_code_characters();
    std::vector<std::vector<std::uint8_t>> glyphs;
    // Codes marked zero and those past the 75 known characters become blank glyphs, so the result
    // has exactly glyph_count elements.
    for (std::size_t g = 0; g < glyph_count; ++g)
        glyphs.push_back(g < characters.size() && characters[g] != 0 ? font.rows_for(characters[g])
                                                                     : std::vector<std::uint8_t>(font.height, 0));
    return glyphs;
}
} // namespace

// Glyphs follow one another, each as height bytes.
std::string make_m08(const ConsoleFont& font, std::size_t glyph_count) {
    std::string file;
    for (const auto& rows : game_glyphs(font, glyph_count))
        file.append(rows.begin(), rows.end());
    return file;
}

std::string make_m16(const ConsoleFont& font, std::size_t glyph_count) {
    const auto glyphs = game_glyphs(font, glyph_count);
    std::string file;
    // Two neighbouring glyphs are stored side by side, row by row. At height 8, row 2 of glyph 3
    // is byte 16 + 2 * 2 + 1 = 21. An odd last glyph is left out, and writing the bound as g + 1
    // avoids an underflow when there are no glyphs.
    for (std::size_t g = 0; g + 1 < glyphs.size(); g += 2)
        for (std::uint32_t r = 0; r < font.height; ++r) {
            file += static_cast<char>(glyphs[g][r]);
            file += static_cast<char>(glyphs[g + 1][r]);
        }
    return file;
}

} // namespace vlm::test
