/*
 * Builds an HdImage from a picture of palette indices, or from RGBA bytes matched to their nearest
 * palette entries. Both ways throw FormatError when the data does not fit width times height. Only
 * the RGBA way fills the colour list, which keeps the exact colour beside the index.
 */
#include <vlm/formats/hd_image.hpp>

#include <unordered_map>

#include <fmt/format.h>

#include <vlm/formats/format_error.hpp>

namespace vlm::formats {
namespace {

// Distance 2·Δr² + 4·Δg² + 3·Δb² from index `first` upward; on equal distance the lower index wins.
std::uint8_t nearest_palette_index(const Palette& palette, std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                                   unsigned first) {
    std::uint32_t best_distance = UINT32_MAX;
    unsigned best = first;
    for (unsigned j = first; j < Palette::entries; ++j) {
        const int dr = palette.bytes[j * 3] - red, dg = palette.bytes[j * 3 + 1] - green,
                  db = palette.bytes[j * 3 + 2] - blue;
        // At most 9 · 255² = 585225, so neither the int sum nor the distance can overflow.
        const auto d = static_cast<std::uint32_t>(2 * dr * dr + 4 * dg * dg + 3 * db * db);
        if (d < best_distance) {
            best_distance = d;
            best = j;
        }
    }
    return static_cast<std::uint8_t>(best);
}

} // namespace

HdImage HdImage::from_indexed(const IndexedImage& picture, std::int32_t scale) {
    const std::uint64_t count = std::uint64_t{picture.width} * picture.height;
    if (picture.pixels.size() != count)
        throw FormatError(
            fmt::format("HD image: {} pixels for {} x {}", picture.pixels.size(), picture.width, picture.height));
    return HdImage{scale, picture.width, picture.height, picture.pixels, {}};
}

HdImage HdImage::from_rgba(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba,
                           const Palette& palette, std::int32_t scale, bool sprite) {
    const std::uint64_t n = std::uint64_t{width} * height;
    // Dividing the size avoids 4 · n, which could wrap in 64 bits; the remainder test refuses a
    // cut-off last pixel.
    if (rgba.size() / 4 != n || rgba.size() % 4 != 0)
        throw FormatError(fmt::format("HD image: {} RGBA bytes for {} x {}", rgba.size(), width, height));
    HdImage image{scale, width, height, std::vector<std::uint8_t>(n), std::vector<std::uint32_t>(n)};
    // A sprite leaves index 0 to its transparent pixels, so no visible colour may match it.
    const unsigned first = sprite ? 1 : 0;
    std::unordered_map<std::uint32_t, std::uint8_t> nearest;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* p = rgba.data() + 4 * i;
        // Alpha 0 leaves index and colour at 0; any other alpha counts as fully visible.
        if (p[3] == 0) continue;
        // Bit 24 marks a visible pixel: black becomes 0x1000000, distinct from the 0 of a
        // transparent one.
        const std::uint32_t key = 0x1000000u | std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
        auto [it, added] = nearest.try_emplace(key, 0);
        if (added) it->second = nearest_palette_index(palette, p[0], p[1], p[2], first);
        image.pixels[i] = it->second;
        image.colours[i] = key;
    }
    return image;
}

} // namespace vlm::formats
