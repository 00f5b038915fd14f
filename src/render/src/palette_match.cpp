/*
 * Finds the palette entry closest to a colour by scanning all 256 entries for the smallest squared
 * distance in red, green and blue.
 */
#include <vlm/render/palette_match.hpp>

namespace vlm::render {

std::uint8_t nearest_palette_index(std::span<const std::uint8_t, 768> palette, std::int32_t red, std::int32_t green,
                                   std::int32_t blue) {
    std::int64_t best_distance = 2'147'483'647;
    std::uint8_t best = 0;
    for (std::uint32_t i = 0; i < 256; ++i) {
        const std::int64_t dr = palette[3 * i] - red, dg = palette[3 * i + 1] - green, db = palette[3 * i + 2] - blue;
        const std::int64_t distance = dr * dr + dg * dg + db * db;
        // Strictly less, so among duplicate or equally near entries the lowest index wins.
        if (distance < best_distance) {
            best_distance = distance;
            best = static_cast<std::uint8_t>(i);
        }
    }
    return best;
}

} // namespace vlm::render
