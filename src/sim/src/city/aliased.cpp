// The cell reads by the original's offsets that land, construction and the ships use (a cell's
// catalogue row, track byte and catalogue byte).
#include <vlm/sim/city/detail.hpp>

namespace vlm::sim::city::detail {

std::uint16_t aliased_catalogue_row(const transport::MapLayers& layers, int x, int y) {
    return static_cast<std::uint16_t>(mb_byte(layers, x, y) | ((mr_word(layers, x, y) >> 12) & 3) << 8);
}

std::uint8_t aliased_track_byte(const transport::MapLayers& layers, int x, int y, int level) {
    if (static_cast<unsigned>(level) >= transport::MapLayers::track_levels) return 255;
    const std::size_t row = mr_word(layers, x, y) & 0x3FFu;
    return layers.track_rows[row * transport::MapLayers::track_levels + static_cast<std::size_t>(level)];
}

std::uint8_t aliased_catalogue_byte(const transport::MapLayers& layers, int x, int y, int level) {
    if (static_cast<unsigned>(level) >= transport::MapLayers::cell_levels) return 255;
    const bool original_size = layers.row_count() <= transport::MapLayers::original_rows && layers.extra_uses.empty();
    if (original_size || !transport::MapLayers::on_map(x, y))
        return table_byte(layers, aliased_catalogue_row(layers, x, y) * 16u + static_cast<unsigned>(level));
    return layers.catalogue_byte(x, y, level);
}

} // namespace vlm::sim::city::detail
