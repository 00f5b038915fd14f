#pragma once
#include <cstdint>
#include <filesystem>
#include <vector>

#include <vlm/formats/sprite.hpp>

namespace vlm::render {

/// The original pictures and small tables the map view draws with: the 512 map sprites, the
/// terrain masks at full and half size, the mirror table and the wide-sprite flags. Loaded once
/// from the game folder, then shared read-only by every renderer.
struct MapGraphics {
    static constexpr std::size_t sprite_count = 512;
    static constexpr std::size_t mask_count = 18;
    static constexpr std::size_t mask_bytes = mask_count * 32 * 32;
    static constexpr std::size_t half_mask_bytes = mask_count * 16 * 16;
    static constexpr std::size_t mirror_bytes = 512;
    static constexpr std::size_t wide_bytes = 512;

    /// Sprite id = sheet number x 64 + index in the sheet; `aux` is the vertical offset.
    std::vector<formats::Sprite> sprites;
    /// MT.X32: mask k of 32 x 32 at byte k x 1024; 0 outside the shape.
    std::vector<std::uint8_t> masks;
    /// TV.DAT: 255 = drawn unchanged, v = drawn as (id rounded down to 64) + v, mirrored.
    std::vector<std::uint8_t> mirror_table;
    /// MT.X16: mask k of 16 x 16 at byte k x 256.
    std::vector<std::uint8_t> masks_half;
    /// WIDE.DAT: bit 0 tells the half-size shrinking that the sprite is a wide one.
    std::vector<std::uint8_t> wide_flags;

    /// TILE.DAT, T01..T08.X32, MT.X32, TV.DAT, MT.X16 and WIDE.DAT of `folder`, in any letter case. Throws FormatError
    /// (or the file source's error) naming the file that is missing or malformed.
    static MapGraphics load(const std::filesystem::path& folder);
};

} // namespace vlm::render
