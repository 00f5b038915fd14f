#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <vlm/formats/byte_source.hpp>

namespace vlm::formats {

/// Spacing of the game's 8-pixel fonts, which come in pairs whose file stem ends in L or S.
enum class FontVariant : std::uint8_t { large = 0, small = 1 };

/// Palette indices for set glyph bits and for everything else.
struct TextColors {
    std::uint8_t ink = 0;
    std::uint8_t background = 0;
};

/// A one-bit font of glyphs 8 pixels wide. Glyph g shows code g + 32, one byte per row from the
/// top, bit 7 the leftmost pixel.
class BitmapFont {
public:
    /// Throws FormatError unless the cell height is not 0 and divides the glyph bytes.
    BitmapFont(std::string name, FontVariant variant, std::uint32_t cell_height, std::vector<std::uint8_t> glyph_bytes);

    const std::string& name() const { return name_; }
    FontVariant variant() const { return variant_; }
    std::uint32_t cell_height() const { return cell_height_; }
    std::uint64_t glyph_count() const { return glyph_bytes_.size() / cell_height_; }

    /// The glyph's `cell_height` rows; throws FormatError for an index past the last glyph.
    std::span<const std::uint8_t> glyph(std::uint64_t index) const;
    bool glyph_blank(std::uint64_t index) const;
    /// How far the pen moves after drawing `code`.
    std::uint32_t advance(std::uint8_t code) const;

private:
    std::string name_;
    FontVariant variant_;
    std::uint32_t cell_height_;
    std::vector<std::uint8_t> glyph_bytes_;
};

/// Whether `code` ends a text in this font: control codes always, and "p" in 16-pixel fonts.
bool ends_text(const BitmapFont& font, std::uint8_t code);

/// `small` for a name whose stem ends in "S" or "s" (ASC08S.M08), `large` otherwise.
FontVariant font_variant_for_name(std::string_view file_name);

/// The largest font file that is read, far above a font of every two-byte character; a larger one
/// is refused by its size before anything of it is read.
inline constexpr std::uint64_t max_font_bytes = 16ull << 20;

/// An ".M08" font: 8 bytes per glyph, one after another.
BitmapFont read_m08(const ByteSource& source, FontVariant variant);
/// An ".M16" font: 32-byte blocks that hold two glyphs side by side as one 16x16 picture.
BitmapFont read_m16(const ByteSource& source, FontVariant variant);

} // namespace vlm::formats
