// PNG files come from mods and save slots. A picture that is read must be whole and within the
// limits it was read with, and every refusal must be the reader's own exception; the same holds
// for the checks of HD art and font sheets built on it.
#include <cstddef>
#include <cstdint>
#include <span>

#include <vlm/content/content_error.hpp>
#include <vlm/content/png.hpp>
#include <vlm/content/replacement_checks.hpp>

#include "fuzz_support.hpp"

namespace {

using vlm::content::PngImage;
using vlm::content::PngLimits;
using vlm::fuzz::check;
using vlm::fuzz::refused_or_read;

void check_picture(const PngImage& image, const PngLimits& limits) {
    const std::uint64_t pixels = std::uint64_t{image.width} * image.height;
    check(image.width >= 1 && image.width <= vlm::content::png_max_side);
    check(image.height >= 1 && image.height <= vlm::content::png_max_side);
    check(pixels <= limits.max_pixels);
    check(limits.width == 0 || limits.width == image.width);
    check(image.palette.size() <= 256 && image.alpha.size() <= image.palette.size());
    if (image.colour_type == vlm::content::png_grey || image.colour_type == vlm::content::png_indexed) {
        check(image.pixels.size() == pixels && image.rgba.empty());
        for (const std::uint8_t sample : image.pixels)
            check(sample < (1u << image.bit_depth));
    } else {
        check(image.colour_type == vlm::content::png_rgb || image.colour_type == vlm::content::png_rgba);
        check(image.rgba.size() == pixels * 4 && image.pixels.empty());
    }
}

// The HD art and indexed-picture rules run on whatever the reader gives; they may refuse but
// never fail.
void check_rules(const PngImage& image) {
    for (const unsigned scale : {1u, 2u, 4u})
        for (const bool sprite : {false, true})
            (void)vlm::content::check_hd_png(image, scale, sprite);
    (void)vlm::content::check_indexed_png(image, image.width, image.height, vlm::formats::Palette{});
}

// A font sheet for every game font, without metrics and with a glyph list taken from the input's
// last bytes; the glyphs must be whole and within the font.
void check_font_sheets(std::span<const std::uint8_t> bytes) {
    const std::size_t list_size = std::min<std::size_t>(bytes.size(), bytes.empty() ? 0 : bytes.back() % 32);
    const std::string list(bytes.end() - static_cast<std::ptrdiff_t>(list_size), bytes.end());
    for (const auto& font : vlm::content::game_fonts()) {
        for (const auto& metrics :
             {std::optional<vlm::content::FontMetrics>{}, std::optional<vlm::content::FontMetrics>{{0, list}}}) {
            try {
                const auto glyphs = vlm::content::check_font_sheet(bytes, metrics, font, "PNG");
                for (const auto& [index, rows] : glyphs)
                    check(index < font.glyph_count && rows.size() == font.cell_height);
                (void)vlm::content::kept_game_glyphs(glyphs, font);
                (void)vlm::content::missing_umlaut_glyphs(glyphs, font);
            } catch (const vlm::content::ContentError&) {
            } catch (const vlm::formats::FormatError&) {
            }
        }
    }
}

} // namespace

VLM_FUZZ_QUIET_LOGGING

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    for (const PngLimits limits : {PngLimits{0, 0, 16'777'216}, PngLimits{64, 0, 64 * 64}}) {
        refused_or_read([&] {
            const PngImage image = vlm::content::read_png(bytes, "PNG", limits);
            check_picture(image, limits);
            check_rules(image);
        });
    }
    check_font_sheets(bytes);
    // The inflater alone, asked for a size that the first two bytes choose.
    if (size >= 2) {
        const std::uint64_t wanted = std::uint64_t{data[0]} << 8 | data[1];
        refused_or_read([&] { check(vlm::content::inflate_exact(bytes.subspan(2), wanted, "z").size() == wanted); });
    }
    return 0;
}
