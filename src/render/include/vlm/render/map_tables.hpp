#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include <vlm/world/exe_tables.hpp>

namespace vlm::render {

/// The map view's small tables laid out as one block that the drawing code addresses by byte and
/// by 16-bit word, the way the game's own drawing code does. Built from the game tables' art.
class MapTableBlock {
public:
    static constexpr std::size_t size = 1666;

    /// Byte offsets of the tables in the block.
    enum Offset : std::size_t {
        track_classes = 0,         ///< 256 signed bytes, one per track piece code
        class_flags = 256,         ///< 256 bytes; the flag of track class t is at class_flags_base + t
        surface_codes = 512,       ///< 14 words
        lift_words = 540,          ///< 32 words: codes 112..119, four orientations each
        storey_rows = 604,         ///< 18 rows of 9 bytes: a kind, then one code per storey
        top_codes = 766,           ///< 18 words
        roof_codes = 802,          ///< 18 words
        slope_shape_index = 838,   ///< 25 words, 0..8
        slope_shape_top = 888,     ///< 9 words
        slope_shape_rows = 906,    ///< 9 words
        west_offsets = 924,        ///< 5 words
        east_offsets = 934,        ///< 5 words
        south_offsets = 944,       ///< 5 words
        slope_colours = 954,       ///< 4 bands of 17 words
        slope_colour_index = 1090, ///< 81 words, 0..16, addressed from the centre entry
        car_colour_codes = 1252,   ///< 54 bytes, one per vehicle model
        car_colours_low = 1306,    ///< 12 rows of 4 bytes for indexes 16..19
        car_colours_high = 1354,   ///< 12 rows of 4 bytes for indexes 236..239
        mesh_word = 1402,          ///< 1 word
        half_shape_top = 1404,     ///< 9 words
        rotation = 1422,           ///< 244 bytes: codes of the turned view
    };
    static constexpr std::size_t class_flags_base = class_flags + 128;
    static constexpr std::size_t slope_colour_centre = 40;

    MapTableBlock() = default;
    explicit MapTableBlock(const world::MapArtTables& art);

    std::uint8_t byte(std::size_t offset) const { return bytes_[offset]; }
    /// The word at a byte offset.
    std::uint16_t word_at(std::size_t offset) const {
        return static_cast<std::uint16_t>(bytes_[offset] | bytes_[offset + 1] << 8);
    }
    /// The word of table `table` (a byte offset) at entry `i`.
    std::uint16_t word(std::size_t table, std::size_t i) const { return word_at(table + 2 * i); }

    std::int32_t track_class(std::uint8_t code) const { return static_cast<std::int8_t>(bytes_[track_classes + code]); }
    /// The flag of a signed track class (-128..127).
    std::uint8_t class_flag(std::int32_t track_class) const {
        return bytes_[static_cast<std::size_t>(static_cast<std::int64_t>(class_flags_base) + track_class)];
    }
    const std::array<std::uint8_t, size>& bytes() const { return bytes_; }

private:
    std::array<std::uint8_t, size> bytes_{};
};

} // namespace vlm::render
