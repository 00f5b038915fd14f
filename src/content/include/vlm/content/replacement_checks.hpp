#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <vlm/content/png.hpp>
#include <vlm/content/replacement_paths.hpp>
#include <vlm/content/sound.hpp>
#include <vlm/formats/hd_image.hpp>
#include <vlm/formats/indexed_image.hpp>
#include <vlm/formats/palette.hpp>
#include <vlm/formats/wav.hpp>

namespace vlm::content {

class Vfs;
struct VfsFile;

/// Pixel limits of replacement pictures: HD art, pictures and sprites, and palettes.
inline constexpr std::uint64_t max_art_pixels = 16'777'216;
inline constexpr std::uint64_t max_palette_pixels = 1'048'576;
/// An HD sprite is this many times its scale wide.
inline constexpr std::uint32_t sprite_width = 32;
/// A font sheet: 16 cells of 8 pixels a row.
inline constexpr std::uint32_t font_sheet_width = 128;
inline constexpr std::uint32_t font_cells_per_row = 16;
inline constexpr std::uint32_t font_cell_width = 8;

/// An 8-bit colour value at the 6-bit precision of the game's palettes.
constexpr std::uint8_t to_6bit(std::uint8_t value) {
    return static_cast<std::uint8_t>((value * 63 + 127) / 255);
}
/// A PNG value matches an original one when both are the same 6-bit value, whether the PNG's was
/// made by dropping its two low bits or by rounding.
constexpr bool same_colour_6bit(std::uint8_t png, std::uint8_t original) {
    return to_6bit(original) == (png >> 2) || to_6bit(original) == to_6bit(png);
}

/// One game font as the checks see it; glyph i draws the code 0x20 + i of the game's code page.
struct GameFontInfo {
    std::string_view name;
    std::uint32_t cell_height = 0; ///< pixel rows per glyph, also its bytes
    std::uint32_t glyph_count = 0;
};
/// The four fonts of the game.
std::span<const GameFontInfo> game_fonts();
/// The game font whose name is the upper-cased argument, or null.
const GameFontInfo* find_game_font(std::string_view name);

/// What a font sheet's description gives: a cell height (0 = not given) and the characters of
/// the sheet's cells in cell order, in the game's code page.
struct FontMetrics {
    std::uint32_t cell_height = 0;
    std::optional<std::string> glyphs;
};
/// Glyph index (character code - 0x20) to its rows, one byte each, the leftmost pixel in bit 7.
using GlyphMap = std::map<std::uint64_t, std::vector<std::uint8_t>>;

/// The reason an indexed picture is refused because a pixel lies beyond its PNG palette, or
/// nothing.
std::optional<std::string> index_beyond_palette(const PngImage& png);
/// The first HD art rule the picture breaks, or nothing: indexed or 8-bit RGB / RGBA, no colour
/// key, scale 2..4, a size of whole multiples of the scale, a sprite 32 × scale wide, pixels
/// within the palette, opaque pictures, and sprites transparent only fully.
std::optional<std::string> check_hd_png(const PngImage& png, unsigned scale, bool sprite);
/// The first rule that keeps the picture from replacing an original of that size and palette,
/// or nothing: indexed, of the same size, with each palette entry equal at 6-bit precision.
std::optional<std::string> check_indexed_png(const PngImage& png, std::uint32_t width, std::uint32_t height,
                                             const vlm::formats::Palette& original);
/// The glyphs of a 1-bit font sheet for the font; throws ContentError with the reason, or the PNG
/// reader's vlm::formats::FormatError.
GlyphMap check_font_sheet(std::span<const std::uint8_t> bytes, const std::optional<FontMetrics>& metrics,
                          const GameFontInfo& font, const std::string& name);
/// The codes of the font that the game's code page can show, ascending.
std::vector<std::uint8_t> game_font_characters(const GameFontInfo& font);
/// The characters of the font (UTF-8) that the map leaves to the game's glyphs, in code order.
std::vector<std::string> kept_game_glyphs(const GlyphMap& glyphs, const GameFontInfo& font);
/// Of the umlauts Ä, Ö, Ü and ß, those in the font that the map does not draw.
std::vector<std::string> missing_umlaut_glyphs(const GlyphMap& glyphs, const GameFontInfo& font);

// The checks of replacement candidates. Each takes the candidate's bytes and its source (whose
// display name begins the readers' messages), stores the decoded asset in its last argument
// and returns nothing, or returns the reason the candidate is refused; a bad file never throws.

/// HD art for an original of that size drawn at `scale`, against the reference palette.
std::optional<std::string> check_hd_candidate(std::span<const std::uint8_t> bytes, const ReplacementSource& source,
                                              const vlm::formats::IndexedImage& original,
                                              const vlm::formats::Palette& reference, int scale, bool sprite,
                                              vlm::formats::HdImage& out);
/// A picture at the original's size in the original's palette.
std::optional<std::string> check_picture_candidate(std::span<const std::uint8_t> bytes, const ReplacementSource& source,
                                                   const vlm::formats::IndexedImage& original,
                                                   const vlm::formats::Palette& palette,
                                                   vlm::formats::IndexedImage& out);
/// As a picture, and only palette index 0 may be transparent.
std::optional<std::string> check_sprite_candidate(std::span<const std::uint8_t> bytes, const ReplacementSource& source,
                                                  const vlm::formats::IndexedImage& original,
                                                  const vlm::formats::Palette& palette,
                                                  vlm::formats::IndexedImage& out);
/// An indexed PNG of 256 entries, rounded to the game's 6-bit precision.
std::optional<std::string> check_palette_candidate(std::span<const std::uint8_t> bytes, const ReplacementSource& source,
                                                   vlm::formats::Palette& out);

/// Reads a font sheet's description: its bytes and a name for messages. May throw.
using FontMetricsReader = std::function<FontMetrics(std::span<const std::uint8_t>, const std::string&)>;
/// A font sheet found as `sheet` in `vfs`; its description `metrics_path` counts only in the
/// sheet's own layer and is read with `reader`.
std::optional<std::string> check_font_candidate(std::span<const std::uint8_t> bytes, const ReplacementSource& source,
                                                const Vfs& vfs, const VfsFile& sheet, const FontMetricsReader& reader,
                                                const std::string& metrics_path, const GameFontInfo& font,
                                                GlyphMap& out);
/// A music file: a .wav, .ogg or .flac file whose start decodes; it is kept undecoded.
std::optional<std::string> check_music_candidate(std::span<const std::uint8_t> bytes, const ReplacementSource& source,
                                                 SoundKind& kind);
/// A sound effect: a .wav, .ogg or .flac file decoded whole, within the sound limits.
std::optional<std::string> check_sound_candidate(std::span<const std::uint8_t> bytes, const ReplacementSource& source,
                                                 vlm::formats::PcmSound& out);

} // namespace vlm::content
