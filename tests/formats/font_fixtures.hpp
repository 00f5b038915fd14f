#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vlm::test {

/// A console font from the system's console-setup fonts (PSF 1 or 2, gzip-compressed).
struct ConsoleFont {
    std::uint32_t height = 0;
    std::vector<std::vector<std::uint8_t>> glyphs; ///< `height` rows each, 8 pixels wide
    std::vector<std::vector<char32_t>> characters; ///< per glyph, the characters it shows
    /// The rows of the glyph that shows `c`; all zero when the font has none.
    std::vector<std::uint8_t> rows_for(char32_t c) const;
};

/// Reads /usr/share/consolefonts/<name>; fails the test when it is missing or malformed.
ConsoleFont load_console_font(const std::string& name);

/// The characters of the game's code page by code, from 0x20 up to and including 0x6A;
/// U+0000 where a code has no character.
std::vector<char32_t> game_code_characters();

/// A game font from a console font: glyph g shows the character of code g + 32, padded with
/// blank glyphs to `glyph_count`. `.M08` glyphs follow one another; `.M16` glyphs are laid out
/// in pairs side by side as 16x16 pictures.
std::string make_m08(const ConsoleFont& font, std::size_t glyph_count);
std::string make_m16(const ConsoleFont& font, std::size_t glyph_count);

} // namespace vlm::test
