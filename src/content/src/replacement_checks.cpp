/*
 * Decides whether a replacement picture, sprite, palette, font sheet, piece of music or sound can
 * stand in for the game's own. The candidate checks take a file's bytes and return nothing when it
 * fits, or the reason for refusing it as text; exceptions from the readers become such reasons
 * too. They set their output only once the tests have passed, so a refused candidate leaves the
 * caller's value alone. Decoded pictures go through check_hd_png and check_indexed_png, which also
 * work on their own. Font sheets become a map from glyph number to bitmap, which the last font
 * functions compare with the game's characters.
 */
#include <vlm/content/content_error.hpp>
#include <vlm/content/replacement_checks.hpp>
#include <vlm/content/vfs.hpp>
#include <vlm/formats/game_text.hpp>

#include <algorithm>
#include <array>
#include <exception>
#include <limits>

#include <fmt/format.h>

namespace vlm::content {

using vlm::formats::HdImage;
using vlm::formats::IndexedImage;
using vlm::formats::Palette;

namespace {

// clang-format off
//                                      name          cell height  glyphs
constexpr GameFontInfo font_table[] = {
    {"ASC16L.M16", 16, 128},
    {"ASC16S.M16", 16, 128},
    {"ASC08L.M08",  8,  68},
    {"ASC08S.M08",  8,  68},
};
// clang-format on

// The game's code page: its umlauts, the first code and the codes a font can reach.
constexpr std::uint8_t umlaut_codes[] = {0x66, 0x67, 0x68, 0x69};
// Glyph numbers start at this code: glyph 0 is code 0x20, and 'A' (0x41) is glyph 33.
constexpr std::uint32_t first_code = 0x20;
// From 0x20 to 0xFF there are 256 - 32 = 224 codes; a further glyph would have no one-byte code.
constexpr std::uint32_t max_font_codes = 224;
// U+FFFD in UTF-8. game_font_characters takes it as the sign that a code stands for no character.
constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

std::string code_text(std::uint8_t code) {
    return vlm::formats::game_text_to_utf8(std::string(1, char(code)));
}

// Runs a check whose readers throw; a standard exception's message is the reason.
template <typename F>
std::optional<std::string> reason_of(F&& check) {
    // A result without a value passes through unchanged and means accepted. Exceptions not derived
    // from std::exception are not caught.
    try {
        return check();
    } catch (const std::exception& error) {
        return std::string(error.what());
    }
}

std::uint32_t scaled(std::uint32_t side, int scale) {
    // Multiplies in 64 bits and stops at the largest 32-bit value instead of wrapping: 3000000000
    // at scale 2 gives 4294967295, not 1705032704. A negative scale counts as 0.
    const std::uint64_t value = std::uint64_t{side} * static_cast<std::uint64_t>(std::max(scale, 0));
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(value, std::numeric_limits<std::uint32_t>::max()));
}

std::optional<std::string> palette_alpha_rule(const PngImage& png, bool sprite) {
    // In a sprite index 0 may have any alpha, so the test starts at 1. The list may be shorter
    // than the palette; entries without an alpha value are opaque in PNG and need no test.
    for (std::size_t i = sprite ? 1 : 0; i < png.alpha.size(); ++i)
        if (png.alpha[i] != 255)
            return fmt::format("palette index {} has alpha {}; {}", i, png.alpha[i],
                               sprite ? "only index 0 is transparent in a sprite" : "pictures are opaque");
    return std::nullopt;
}

// Moves the pixels out, so this has to be the last use of png.pixels; the size and the palette
// stay readable.
IndexedImage indexed_of(PngImage& png) {
    return IndexedImage{png.width, png.height, std::move(png.pixels)};
}

// A picture or sprite at the original's size; a sprite is transparent only through index 0.
std::optional<std::string> original_size_candidate(std::span<const std::uint8_t> bytes, const ReplacementSource& source,
                                                   const IndexedImage& original, const Palette& palette, bool sprite,
                                                   IndexedImage& out) {
    return reason_of([&]() -> std::optional<std::string> {
        // Giving the original's size as the limit refuses a wrong size before the data is
        // inflated. A side of 0 means any size to read_png, and for that case check_indexed_png
        // still compares the sides.
        PngImage png = read_png(bytes, source.display_name(), {original.width, original.height, max_art_pixels});
        if (auto reason = check_indexed_png(png, original.width, original.height, palette)) return reason;
        if (sprite)
            if (auto reason = palette_alpha_rule(png, true)) return reason;
        // By now the palette and the indices have been matched with the original's, so the indices
        // can be taken over without being mapped to other colours.
        out = indexed_of(png);
        return std::nullopt;
    });
}

// Runs a sound check with the kind that the candidate's file name gives.
template <typename F>
std::optional<std::string> with_sound_kind(const ReplacementSource& source, F&& check) {
    // The kind comes from the path alone; whether the content agrees is left to the decoder that
    // the check calls.
    const auto kind = sound_kind_for(source.path);
    if (!kind) return "not a .wav, .ogg or .flac file";
    return reason_of([&] { return check(*kind); });
}

} // namespace

std::span<const GameFontInfo> game_fonts() {
    return font_table;
}

// Upper-cases only the name asked for, so the names in the table have to stay in upper case. The
// pointer leads into the static table and stays valid; an unknown name gives null.
const GameFontInfo* find_game_font(std::string_view name) {
    const std::string key = upper_key(name);
    for (const auto& font : font_table)
        if (font.name == key) return &font;
    return nullptr;
}

std::optional<std::string> index_beyond_palette(const PngImage& png) {
    // True-colour pictures have no indices and pass. The return is also needed because the largest
    // element of an empty range must not be read.
    if (png.pixels.empty()) return std::nullopt;
    // One comparison with the largest index covers all pixels: with 16 entries, 15 passes and 16
    // is refused.
    const std::uint8_t largest = *std::max_element(png.pixels.begin(), png.pixels.end());
    if (largest >= png.palette.size())
        return fmt::format("a pixel uses index {}, the PNG palette has only {} entries", largest, png.palette.size());
    return std::nullopt;
}

// Checks the form of HD art without knowing the original: type, scale, size and alpha. The
// comparison with the reference palette is left to check_indexed_png, which check_hd_candidate
// calls afterwards.
std::optional<std::string> check_hd_png(const PngImage& png, unsigned scale, bool sprite) {
    if (png.colour_type != png_rgb && png.colour_type != png_indexed && png.colour_type != png_rgba)
        return "greyscale PNG; HD art is indexed (colour type 3) with the reference palette or 8-bit RGB / RGBA";
    if (png.has_colour_key)
        return "RGB PNG with a transparent colour (tRNS); use RGBA with alpha 0 for transparent pixels";
    // Tested before the scale serves as a divisor below.
    if (scale < min_hd_scale || scale > max_hd_scale)
        return fmt::format("scale {}, allowed {}..{}", scale, min_hd_scale, max_hd_scale);
    // Each original pixel has to cover a whole block of scale x scale pixels: a width of 130 at
    // scale 4 leaves 2 over and is refused.
    if (png.width % scale != 0 || png.height % scale != 0)
        return fmt::format("size {} x {} is not a multiple of the scale {}", png.width, png.height, scale);
    // Only the width of a sprite is fixed here; its height may be any multiple of the scale.
    if (sprite && png.width != sprite_width * scale)
        return fmt::format("width {}; a sprite at {}x is {} pixels wide", png.width, scale, sprite_width * scale);
    if (png.colour_type == png_indexed) {
        if (auto reason = index_beyond_palette(png)) return reason;
        return palette_alpha_rule(png, sprite);
    }
    const std::uint64_t pixels = png.rgba.size() / 4;
    for (std::uint64_t i = 0; i < pixels; ++i) {
        const std::uint8_t alpha = png.rgba[i * 4 + 3];
        // Values in between, such as 128, are refused for sprites and pictures alike; only a
        // sprite may also use 0.
        if (alpha == 255 || (sprite && alpha == 0)) continue;
        // Turns the running number back into a position: in a picture 100 pixels wide, pixel 250
        // is (50, 2).
        return fmt::format("pixel ({}, {}) has alpha {}; {}", i % png.width, i / png.width, alpha,
                           sprite ? "only 0 (transparent) and 255 are allowed"
                                  : "pictures are opaque (alpha 255 everywhere)");
    }
    return std::nullopt;
}

// Serves art at the original's size and indexed HD art; the latter passes the picture's own size,
// so that only type, palette and indices are really tested.
std::optional<std::string> check_indexed_png(const PngImage& png, std::uint32_t width, std::uint32_t height,
                                             const Palette& original) {
    if (png.colour_type != png_indexed)
        return fmt::format("{} PNG; pictures and sprites at the original size must be indexed (colour type 3) with "
                           "the original's palette (true colour is for HD art below hd/<k>x/)",
                           png.colour_type == png_rgb || png.colour_type == png_rgba ? "true-colour" : "greyscale");
    if (png.width != width || png.height != height)
        return fmt::format("size {} x {}, the original is {} x {}", png.width, png.height, width, height);
    if (png.palette.size() > Palette::entries)
        return fmt::format("{} palette entries, at most {}", png.palette.size(), Palette::entries);
    // A palette shorter than the original's is accepted. The missing entries are not compared, and
    // index_beyond_palette makes sure below that no pixel uses them.
    for (std::size_t i = 0; i < png.palette.size(); ++i) {
        const auto& entry = png.palette[i];
        const auto want = original.entry(i);
        if (!same_colour_6bit(entry[0], want[0]) || !same_colour_6bit(entry[1], want[1]) ||
            !same_colour_6bit(entry[2], want[2]))
            return fmt::format("palette entry {} is ({}, {}, {}), the original palette has ({}, {}, {})", i, entry[0],
                               entry[1], entry[2], want[0], want[1], want[2]);
    }
    return index_beyond_palette(png);
}

// Cuts a sheet into cells and returns the glyphs it supplies, keyed by code minus 0x20. Unlike the
// candidate checks it throws when something is wrong; check_font_candidate turns that into a
// reason.
GlyphMap check_font_sheet(std::span<const std::uint8_t> bytes, const std::optional<FontMetrics>& metrics,
                          const GameFontInfo& font, const std::string& name) {
    // Both values come first because the cell height is a divisor below and a count of 0 would
    // allow no rows at all.
    if (font.cell_height == 0 || font.glyph_count == 0) throw ContentError(name + ": the font has no glyphs");
    if (metrics && metrics->cell_height != 0 && metrics->cell_height != font.cell_height)
        throw ContentError(fmt::format("metrics cell_height {}, the game's {} has {}", metrics->cell_height, font.name,
                                       font.cell_height));
    // Rounded up, so that a last row which is only partly filled still counts.
    const std::uint64_t rows = (std::uint64_t{font.glyph_count} + font_cells_per_row - 1) / font_cells_per_row;
    // The width is fixed and the height free, but the pixel limit is that of a full sheet, so a
    // sheet with too many rows fails before it is inflated.
    const PngImage png =
        read_png(bytes, name, {font_sheet_width, 0, std::uint64_t{font_sheet_width} * font.cell_height * rows});
    // With 1 bit a pixel the PNG is grey or indexed, never RGB, so png.pixels is filled and holds
    // only 0 and 1.
    if (png.bit_depth != 1) throw ContentError(fmt::format("bit depth {}; a font sheet is a 1-bit PNG", png.bit_depth));
    // Fewer rows than the font needs are allowed; the glyphs that have no cell are then absent
    // from the result.
    if (png.height == 0 || png.height % font.cell_height != 0 || png.height > rows * font.cell_height)
        throw ContentError(fmt::format("size {} x {}; a sheet of {} is {} pixels wide and 1 to {} rows of {} pixels "
                                       "high ({} to {} pixels)",
                                       png.width, png.height, font.name, font_sheet_width, rows, font.cell_height,
                                       font.cell_height, font.cell_height * rows));

    const std::uint64_t cells = std::uint64_t{png.height} / font.cell_height * font_cells_per_row;
    // Packs a cell into one byte a row with the leftmost pixel in the highest bit: set, clear, set
    // gives 0x80 | 0x20 = 0xA0. The caller must keep the cell number below cells, as the pixel
    // access has no range test.
    const auto glyph_of = [&](std::uint64_t cell) {
        std::vector<std::uint8_t> glyph(font.cell_height, 0);
        const std::uint64_t x0 = cell % font_cells_per_row * font_cell_width;
        const std::uint64_t y0 = cell / font_cells_per_row * font.cell_height;
        for (std::uint32_t row = 0; row < font.cell_height; ++row)
            for (std::uint32_t bit = 0; bit < font_cell_width; ++bit)
                if (png.pixels[(y0 + row) * png.width + x0 + bit] != 0) glyph[row] |= std::uint8_t(0x80 >> bit);
        return glyph;
    };

    GlyphMap glyphs;
    // With a list of characters, the cell's place in the sheet no longer says which glyph it is:
    // cell i belongs to the list's character i. Blank cells are then taken as given.
    if (metrics && metrics->glyphs) {
        const std::string& list = *metrics->glyphs;
        if (list.size() > cells)
            throw ContentError(fmt::format("metrics list {} characters, the sheet has {} cells", list.size(), cells));
        for (std::size_t i = 0; i < list.size(); ++i) {
            const auto code = static_cast<std::uint8_t>(list[i]);
            // The first comparison comes before the unsigned subtraction, which would wrap for
            // lower codes. With 68 glyphs the last code is 68 + 0x1F = 99, or 0x63.
            if (code < first_code || code - first_code >= font.glyph_count)
                throw ContentError(fmt::format("metrics character {} (\"{}\") is not in the game's {} (codes 0x20 to "
                                               "0x{:02X})",
                                               i + 1, code_text(code), font.name, font.glyph_count + 0x1F));
            // emplace does not overwrite, so a false result shows that the character was listed
            // before.
            if (!glyphs.emplace(code - first_code, glyph_of(i)).second)
                throw ContentError(fmt::format("metrics list \"{}\" twice", code_text(code)));
        }
        return glyphs;
    }
    // Without a list, cell i is glyph i. The smaller count ends the loop, so cells beyond the
    // font's last glyph are not used.
    for (std::uint64_t i = 0; i < std::min<std::uint64_t>(font.glyph_count, cells); ++i) {
        auto glyph = glyph_of(i);
        // A blank cell keeps the game's glyph; only the space is blank on purpose.
        if (i != 0 && std::all_of(glyph.begin(), glyph.end(), [](std::uint8_t b) { return b == 0; })) continue;
        glyphs.emplace(i, std::move(glyph));
    }
    return glyphs;
}

// Lists the codes that the font can show and that stand for a character in the game's code page,
// in rising order. The second limit keeps the cast to one byte from wrapping past 0xFF.
std::vector<std::uint8_t> game_font_characters(const GameFontInfo& font) {
    std::vector<std::uint8_t> codes;
    for (std::uint32_t i = 0; i < font.glyph_count && i < max_font_codes; ++i) {
        const auto code = static_cast<std::uint8_t>(first_code + i);
        if (code_text(code) != replacement_character) codes.push_back(code);
    }
    return codes;
}

// Names the characters for which the sheet supplies no glyph, as UTF-8 text. Codes without a
// character are left out, since game_font_characters has already dropped them.
std::vector<std::string> kept_game_glyphs(const GlyphMap& glyphs, const GameFontInfo& font) {
    std::vector<std::string> kept;
    for (const std::uint8_t code : game_font_characters(font))
        if (!glyphs.contains(code - first_code)) kept.push_back(code_text(code));
    return kept;
}

std::vector<std::string> missing_umlaut_glyphs(const GlyphMap& glyphs, const GameFontInfo& font) {
    std::vector<std::string> missing;
    for (const std::uint8_t code : umlaut_codes)
        if (code - first_code < font.glyph_count && !glyphs.contains(code - first_code))
            missing.push_back(code_text(code));
    return missing;
}

std::optional<std::string> check_hd_candidate(std::span<const std::uint8_t> bytes, const ReplacementSource& source,
                                              const IndexedImage& original, const Palette& reference, int scale,
                                              bool sprite, HdImage& out) {
    // Has to come first: a side of 0 would stay 0 after scaling, and read_png takes a limit of 0
    // as any size.
    if (original.width == 0 || original.height == 0) return "the original is empty (nothing is drawn there)";
    return reason_of([&]() -> std::optional<std::string> {
        // The picture must be exactly the original's size times the scale: 80 x 60 at scale 2 asks
        // for 160 x 120.
        PngImage png = read_png(bytes, source.display_name(),
                                {scaled(original.width, scale), scaled(original.height, scale), max_art_pixels});
        if (auto reason = check_hd_png(png, static_cast<unsigned>(std::max(scale, 0)), sprite)) return reason;
        // True colour is converted with the help of the reference palette, so it has no palette of
        // its own to compare. Indexed art goes on to the palette test below.
        if (png.colour_type != png_indexed) {
            out = HdImage::from_rgba(png.width, png.height, png.rgba, reference, scale, sprite);
            return std::nullopt;
        }
        // Passes the picture's own size because read_png has already held it to the scaled one.
        if (auto reason = check_indexed_png(png, png.width, png.height, reference)) return reason;
        out = HdImage::from_indexed(indexed_of(png), scale);
        return std::nullopt;
    });
}

std::optional<std::string> check_picture_candidate(std::span<const std::uint8_t> bytes, const ReplacementSource& source,
                                                   const IndexedImage& original, const Palette& palette,
                                                   IndexedImage& out) {
    return original_size_candidate(bytes, source, original, palette, false, out);
}

std::optional<std::string> check_sprite_candidate(std::span<const std::uint8_t> bytes, const ReplacementSource& source,
                                                  const IndexedImage& original, const Palette& palette,
                                                  IndexedImage& out) {
    return original_size_candidate(bytes, source, original, palette, true, out);
}

std::optional<std::string> check_palette_candidate(std::span<const std::uint8_t> bytes, const ReplacementSource& source,
                                                   Palette& out) {
    return reason_of([&]() -> std::optional<std::string> {
        // Both sides are free up to a pixel limit, because only the palette is used and the pixels
        // are ignored.
        const PngImage png = read_png(bytes, source.display_name(), {0, 0, max_palette_pixels});
        if (png.colour_type != png_indexed || png.palette.size() != Palette::entries)
            return fmt::format("a palette must be an indexed PNG with 256 palette entries; this one has colour type "
                               "{} and {} entries",
                               png.colour_type, png.palette.size());
        for (std::size_t i = 0; i < Palette::entries; ++i) {
            const auto& entry = png.palette[i];
            // Each channel goes through 6 bits and back, so the stored value may differ slightly
            // from the PNG's. out changes only after the type and the entry count have passed.
            out.set_entry(i, vlm::formats::widen_6bit(to_6bit(entry[0])), vlm::formats::widen_6bit(to_6bit(entry[1])),
                          vlm::formats::widen_6bit(to_6bit(entry[2])));
        }
        return std::nullopt;
    });
}

std::optional<std::string> check_font_candidate(std::span<const std::uint8_t> bytes, const ReplacementSource& source,
                                                const Vfs& vfs, const VfsFile& sheet, const FontMetricsReader& reader,
                                                const std::string& metrics_path, const GameFontInfo& font,
                                                GlyphMap& out) {
    return reason_of([&]() -> std::optional<std::string> {
        std::optional<FontMetrics> metrics;
        for (const VfsFile& file : vfs.find_all(metrics_path)) {
            // The metrics must come from the same layer as the sheet, so that one replacement's
            // character list is not applied to another's cells. The first match is used; with
            // none, the cells count in code order.
            if (file.layer != sheet.layer) continue;
            // A missing reader matters only when the layer really has a metrics file; a sheet
            // without one is checked all the same.
            if (!reader) return fmt::format("{} cannot be read here", file.name);
            std::vector<std::uint8_t> json;
            if (const auto error = vfs.read(file, json)) return fmt::format("{}: {}", file.name, *error);
            metrics = reader(json, source.label + ": " + file.name);
            break;
        }
        out = check_font_sheet(bytes, metrics, font, source.display_name());
        return std::nullopt;
    });
}

// Decodes only the beginning, to learn whether the file can be played, and drops the result. What
// the caller gets is the kind, and only after the decoder has not thrown.
std::optional<std::string> check_music_candidate(std::span<const std::uint8_t> bytes, const ReplacementSource& source,
                                                 SoundKind& kind) {
    return with_sound_kind(source, [&](SoundKind found) -> std::optional<std::string> {
        (void)decode_sound_start(bytes, found, source.display_name());
        kind = found;
        return std::nullopt;
    });
}

std::optional<std::string> check_sound_candidate(std::span<const std::uint8_t> bytes, const ReplacementSource& source,
                                                 vlm::formats::PcmSound& out) {
    return with_sound_kind(source, [&](SoundKind kind) -> std::optional<std::string> {
        // Unlike music, a sound is decoded as a whole and handed over, so its format can be
        // checked before out is touched.
        auto sound = decode_sound_file(bytes, kind, source.display_name());
        if (auto reason = check_sound_format(sound)) return reason;
        out = std::move(sound);
        return std::nullopt;
    });
}

} // namespace vlm::content
