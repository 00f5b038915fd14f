/*
 * Gives the city code access to map layers and tables by address arithmetic rather than by checked
 * cells. Coordinates off the map still form an index, which may fall in another row, another layer
 * or a neighbouring variable, and the readers and writers reproduce what is found there. MA
 * accesses go through one classification of indexes, which decides between the layer, fixed bytes,
 * vehicle data and a refusal. The sprite and track setters instead reject cells off the map.
 */
#include <vlm/sim/city/detail.hpp>

#include <algorithm>

#include <vlm/core/log.hpp>
#include <vlm/sim/transport/network.hpp>

namespace vlm::sim::city {

namespace {

/// The original kept MA at this data segment offset; the indexes around the layer reached the
/// variables stored next to it.
constexpr std::int32_t ma_base = 0x971C;
constexpr std::int32_t holder_index = 16396; ///< the outside R-IX holder word, low byte first

enum class MaTarget : std::uint8_t { layer, constant, vehicles, none };

/// What an MA index reaches: the layer, a constant byte, the vehicle data, or nothing modelled; and
/// what a refused write would have changed.
struct MaSlot {
    // The defaults describe an index that no range below claims: reads give 0 and writes are
    // skipped.
    MaTarget target = MaTarget::none;
    std::uint8_t constant = 0;
    const char* refusal = "an unmodelled variable";
};

// The ranges do not overlap, and the layer is tested first as the usual case. For cell (-1, 0) the
// index is -1, which gives the last pointer byte, 0xE4. Layer and vehicle slots need no refusal
// text, since their writes are carried out.
MaSlot ma_slot(std::int32_t index) {
    static constexpr std::array<std::uint8_t, 4> mr_pointer = {0x00, 0x00, 0x00, 0xE4};
    static constexpr std::array<std::uint8_t, 8> mb_mh_pointers = {0x00, 0x00, 0x00, 0xE0, 0x00, 0x00, 0x00, 0xEC};
    if (index >= 0 && index < static_cast<std::int32_t>(transport::MapLayers::cells)) return {MaTarget::layer, 0, ""};
    if (index >= -4 && index <= -1)
        return {MaTarget::constant, mr_pointer[static_cast<std::size_t>(index + 4)], "the MR far pointer"};
    if (index >= -3332 && index <= -5) return {MaTarget::vehicles, 0, ""};
    if (index >= 16384 && index <= 16391)
        return {MaTarget::constant, mb_mh_pointers[static_cast<std::size_t>(index - 16384)], "the MB / MH far pointer"};
    if (index == holder_index || index == holder_index + 1) return {MaTarget::none, 0, "the outside R-IX holder"};
    if (index >= 16412 && index <= 16415) return {MaTarget::none, 0, "the BIOS tick base of the random term"};
    if (index >= 16484 && index <= 16515)
        return {MaTarget::none, 0, "the DIP.DAT buffer (options, no simulation effect)"};
    return {};
}

/// x + 128 y in the original's signed 32 bits.
std::int32_t ma_index(int x, int y) {
    // Rows are not checked, so (128, 0) is the same index as (0, 1), and (12, 128) reaches 16396,
    // the holder word.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(std::int64_t{x} + 128 * std::int64_t{y}));
}

unsigned ds_offset(std::int32_t index) {
    // Wraps to 16 bits. Index 16396 gives 0xD728, the address named in the holder's log message.
    return static_cast<std::uint16_t>(ma_base + std::int64_t{index});
}

} // namespace

// The holder word lives in the city state, which the network cannot reach, so it is handled here
// before the network version is asked.
std::uint8_t ma_read(const City& city, int x, int y) {
    const std::int32_t index = ma_index(x, y);
    if (index == holder_index || index == holder_index + 1)
        return static_cast<std::uint8_t>(city.state.outside_holder >> (8 * (index - holder_index)));
    return detail::ma_read_impl(*city.network, x, y);
}

void ma_write(City& city, int x, int y, std::uint8_t value) {
    const std::int32_t index = ma_index(x, y);
    if (index != holder_index && index != holder_index + 1) return detail::ma_write_impl(*city.network, x, y, value);
    const std::uint16_t old_word = city.state.outside_holder;
    const int shift = 8 * (index - holder_index);
    // Replaces one byte and keeps the other. With 0x1234 stored, writing 0xAB at the second index
    // gives 0xAB34.
    city.state.outside_holder = static_cast<std::uint16_t>((old_word & ~(0xFF << shift)) | value << shift);
    VLM_LOG("city", warn, "MA write {:#04x} of ({}, {}) lands in the outside R-IX holder 5c31:D728: {} -> {}", value, x,
            y, old_word, city.state.outside_holder);
}

// Returns false and changes nothing if the cell is off the map or the level is outside 0 to 15.
bool set_sprite(transport::MapLayers& layers, int x, int y, int level, std::uint8_t sprite) {
    if (transport::MapLayers::on_map(x, y) && level >= 0 && level <= 15)
        return layers.set_cell_sprite(x, y, level, sprite);
    VLM_LOG("city", debug, "set_sprite: cell ({}, {}) level {} outside the map; refused like the original", x, y,
            level);
    return false;
}

bool set_track(transport::MapLayers& layers, int x, int y, int level, std::uint8_t track) {
    if (transport::MapLayers::on_map(x, y)) return layers.set_track_sprite(x, y, level, track);
    VLM_LOG("city", debug, "set_track: cell ({}, {}) outside the map; refused like the original", x, y);
    return false;
}

namespace detail {

// Without a city the holder word counts as not modelled and reads 0, so callers that have a city
// should use ma_read.
std::uint8_t ma_read_impl(const transport::Network& network, int x, int y) {
    const std::int32_t index = ma_index(x, y);
    const MaSlot slot = ma_slot(index);
    switch (slot.target) {
    case MaTarget::layer:
        return network.layers.ma[static_cast<std::size_t>(index)];
    case MaTarget::constant:
        return slot.constant;
    case MaTarget::vehicles:
        return network.far_byte(ds_offset(index));
    case MaTarget::none:
        break;
    }
    VLM_LOG("city", debug, "MA read of ({}, {}) at 5c31:{:04X} is not modelled, reading 0", x, y, ds_offset(index));
    return 0;
}

void ma_write_impl(transport::Network& network, int x, int y, std::uint8_t value) {
    const std::int32_t index = ma_index(x, y);
    const MaSlot slot = ma_slot(index);
    if (slot.target == MaTarget::layer) {
        network.layers.ma[static_cast<std::size_t>(index)] = value;
    } else if (slot.target == MaTarget::vehicles) {
        VLM_LOG("city", debug, "MA write {:#04x} of ({}, {}) lands in AT at 5c31:{:04X}", value, x, y,
                ds_offset(index));
        network.set_far_byte(ds_offset(index), value);
    } else {
        // Constant slots end up here too, since the pointer bytes can be read but not changed.
        VLM_LOG("city", warn, "MA write {:#04x} of ({}, {}) at 5c31:{:04X} would change {} in the original; skipped",
                value, x, y, ds_offset(index), slot.refusal);
    }
}

// Cells off the map take the height of the nearest edge cell. Only the low six bits are height, so
// a byte of 0xC5 gives 5.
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

// Treats mb, mr and mh as one 64 KiB block in that order, with mr words low byte first. Offset
// 0x4003 is the high byte of mr word 1, and anything past 0xFFFF reads 0.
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
    // The 16-bit wrap keeps each offset inside the block, so (-1, 0) reads the last byte of mh.
    return far_byte(layers, static_cast<std::uint16_t>(std::int64_t{x} + 128 * std::int64_t{y}));
}

std::uint16_t mr_word(const transport::MapLayers& layers, int x, int y) {
    // Only this part wraps; the 0x4000 added below does not. Cell (0, 128) therefore reads the
    // first two bytes of mh, while (-1, 0) runs past the block and gives 0.
    const std::uint32_t c = static_cast<std::uint16_t>(2 * std::int64_t{x} + 256 * std::int64_t{y});
    return static_cast<std::uint16_t>(far_byte(layers, c + 0x4001) * 256u + far_byte(layers, c + 0x4000));
}

int ground_bits(const transport::MapLayers& layers, int x, int y) {
    // Bits 10 and 11 of the word, so the result is 0 to 3.
    return (mr_word(layers, x, y) >> 10) & 3;
}

// Lays the catalogue, the uses words and the track rows end to end. Offsets beyond the catalogue's
// stored bytes but before uses, and those past the track rows, read 255.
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

// Only the combined index is checked, not x and y: (130, 0) is accepted as index 130, the cell (2,
// 1).
std::optional<std::uint32_t> cell_index(int x, int y) {
    const std::int64_t index = std::int64_t{x} + 128 * std::int64_t{y};
    if (index < 0 || index >= static_cast<std::int64_t>(transport::MapLayers::cells)) return std::nullopt;
    return static_cast<std::uint32_t>(index);
}

} // namespace detail

} // namespace vlm::sim::city
