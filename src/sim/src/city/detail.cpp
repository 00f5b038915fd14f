#include <vlm/sim/city/detail.hpp>

#include <algorithm>

namespace vlm::sim::city {

namespace detail {

int height_at(const transport::MapLayers& layers, int x, int y) {
    x = std::clamp(x, 0, transport::MapLayers::size - 1);
    y = std::clamp(y, 0, transport::MapLayers::size - 1);
    return layers.mh[transport::MapLayers::cell_index(x, y)] & 0x3F;
}

std::array<int, 4> corner_heights(const transport::MapLayers& layers, int x, int y) {
    return layers.corner_heights(x, y);
}

bool is_flat(const transport::MapLayers& layers, int x, int y) {
    const auto corners = corner_heights(layers, x, y);
    return std::all_of(corners.begin(), corners.end(), [&](int h) { return h == corners[0]; });
}

int cell_ground_level(const transport::MapLayers& layers, int x, int y) {
    return layers.ground_level(x, y);
}

std::uint8_t far_byte(const transport::MapLayers& layers, std::uint32_t offset) {
    if (offset < 0x4000) return layers.mb[offset];
    if (offset < 0xC000) {
        const std::uint16_t word = layers.mr[(offset - 0x4000) / 2];
        return static_cast<std::uint8_t>(offset % 2 == 0 ? word & 0xFF : word >> 8);
    }
    if (offset <= 0xFFFF) return layers.mh[offset - 0xC000];
    return 0;
}

std::uint8_t mb_byte(const transport::MapLayers& layers, int x, int y) {
    return far_byte(layers, static_cast<std::uint16_t>(std::int64_t{x} + 128 * std::int64_t{y}));
}

std::uint16_t mr_word(const transport::MapLayers& layers, int x, int y) {
    const std::uint32_t c = static_cast<std::uint16_t>(2 * std::int64_t{x} + 256 * std::int64_t{y});
    return static_cast<std::uint16_t>(far_byte(layers, c + 0x4001) * 256u + far_byte(layers, c + 0x4000));
}

int ground_bits(const transport::MapLayers& layers, int x, int y) {
    return (mr_word(layers, x, y) >> 10) & 3;
}

std::uint8_t table_byte(const transport::MapLayers& layers, std::uint32_t offset) {
    constexpr std::uint32_t uses_begin = transport::MapLayers::original_rows * transport::MapLayers::cell_levels;
    constexpr std::uint32_t tracks_begin = uses_begin + sizeof(transport::MapLayers::uses);
    if (offset < uses_begin) return offset < layers.catalogue.size() ? layers.catalogue[offset] : 255;
    if (offset < tracks_begin) {
        const std::uint16_t word = layers.uses[(offset - uses_begin) / 2];
        return static_cast<std::uint8_t>(offset % 2 == 0 ? word & 0xFF : word >> 8);
    }
    if (offset - tracks_begin < layers.track_rows.size()) return layers.track_rows[offset - tracks_begin];
    return 255;
}

std::optional<std::uint32_t> cell_index(int x, int y) {
    const std::int64_t index = std::int64_t{x} + 128 * std::int64_t{y};
    if (index < 0 || index >= static_cast<std::int64_t>(transport::MapLayers::cells)) return std::nullopt;
    return static_cast<std::uint32_t>(index);
}

} // namespace detail

} // namespace vlm::sim::city
