/*
 * Turns headerless bitmap font files into a BitmapFont that stores one byte per pixel row, glyph
 * after glyph. read_m08 and read_m16 both go through read_font, which checks the size, loads the
 * file and, for 16-row fonts, separates the paired glyphs. The constructor then checks the byte
 * count against the cell height, and glyph() and glyph_blank() rely on that layout.
 */
#include <vlm/formats/bitmap_font.hpp>

#include <algorithm>
#include <utility>

#include <vlm/core/log.hpp>

namespace vlm::formats {
namespace {

constexpr std::uint8_t space = 0x20;

BitmapFont read_font(const ByteSource& source, FontVariant variant, std::uint64_t unit, std::uint32_t cell_height) {
    // Tested before read_bytes, so an oversized file is refused without allocating a buffer for
    // it.
    source.check_size_limit(max_font_bytes);
    const std::uint64_t size = source.size();
    if (size == 0 || size % unit != 0)
        throw_format_error(source.name(), ": a font file must be a non-zero multiple of ", unit, " bytes, size is ",
                           size);
    std::vector<std::uint8_t> file = source.read_bytes(0, size);
    if (cell_height == 8) return BitmapFont(source.name(), variant, cell_height, std::move(file));

    // Each 32-byte block is a 16x16 picture of two glyphs: even bytes the left, odd the right.
    std::vector<std::uint8_t> glyphs(file.size());
    // Glyph 3, row 5 comes from byte 1 + 32 + 10 = 43 and lands at 3 * 16 + 5 = 53. The unit of 32
    // keeps the glyph count even, so the last pair is complete.
    for (std::uint64_t g = 0; g < size / cell_height; ++g)
        for (std::uint64_t r = 0; r < cell_height; ++r)
            glyphs[g * cell_height + r] = file[g % 2 + 32 * (g / 2) + 2 * r];
    return BitmapFont(source.name(), variant, cell_height, std::move(glyphs));
}

} // namespace

BitmapFont::BitmapFont(std::string name, FontVariant variant, std::uint32_t cell_height,
                       std::vector<std::uint8_t> glyph_bytes)
    : name_(std::move(name)), variant_(variant), cell_height_(cell_height), glyph_bytes_(std::move(glyph_bytes)) {
    // Zero is tested first because the modulo would divide by it. The message uses name_, since
    // the parameter has been moved from.
    if (cell_height_ == 0 || glyph_bytes_.size() % cell_height_ != 0)
        throw_format_error(name_, ": ", glyph_bytes_.size(), " glyph bytes do not fit cell height ", cell_height_);
}

// The span views the font's own bytes, so it must not outlive the font.
std::span<const std::uint8_t> BitmapFont::glyph(std::uint64_t index) const {
    if (index >= glyph_count())
        throw_format_error(name_, ": glyph ", index, " requested but the font has ", glyph_count(), " glyphs");
    return std::span<const std::uint8_t>(glyph_bytes_).subspan(index * cell_height_, cell_height_);
}

bool BitmapFont::glyph_blank(std::uint64_t index) const {
    const auto rows = glyph(index);
    return std::all_of(rows.begin(), rows.end(), [](std::uint8_t row) { return row == 0; });
}

std::uint32_t BitmapFont::advance(std::uint8_t code) const {
    if (cell_height_ != 8) return 8;
    const bool small = variant_ == FontVariant::small;
    if (code == space) return small ? 3 : 4;
    return small ? 6 : 9;
}

bool ends_text(const BitmapFont& font, std::uint8_t code) {
    return code < 0x20 || (font.cell_height() != 8 && code == 0x70);
}

FontVariant font_variant_for_name(std::string_view file_name) {
    const auto dot = file_name.rfind('.');
    // A leading dot has no character before it, and dot - 1 would wrap.
    if (dot == std::string_view::npos || dot == 0) return FontVariant::large;
    const char last = file_name[dot - 1];
    return last == 'S' || last == 's' ? FontVariant::small : FontVariant::large;
}

BitmapFont read_m08(const ByteSource& source, FontVariant variant) {
    VLM_LOG_SCOPE("read_m08", "file={} size={}", source.name(), source.size());
    return read_font(source, variant, 8, 8);
}

BitmapFont read_m16(const ByteSource& source, FontVariant variant) {
    VLM_LOG_SCOPE("read_m16", "file={} size={}", source.name(), source.size());
    return read_font(source, variant, 32, 16);
}

} // namespace vlm::formats
