#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include <vlm/formats/palette.hpp>

namespace vlm::render {

/// How true-colour HD pixels follow the palette in force: HD colours were made against a
/// reference palette, and a palette entry that is brighter moves them by its difference, one that
/// is darker scales their difference from the reference. Each index is decided once.
class PaletteShift {
public:
    PaletteShift(const formats::Palette& in_force, const formats::Palette& made_against)
        : palette(&in_force), reference(&made_against) {}

    /// 299 R + 587 G + 114 B.
    static std::int64_t luma(const std::array<std::uint8_t, 3>& rgb) {
        return 299 * std::int64_t{rgb[0]} + 587 * std::int64_t{rgb[1]} + 114 * std::int64_t{rgb[2]};
    }
    /// Decides the mode of an index: 1 additive, 2 scaled (the entry is darker than the reference).
    void prepare(std::uint8_t index);
    /// The true colour (r, g, b) of an HD pixel of palette index `index` under the palette in force.
    std::array<std::uint8_t, 3> color(std::uint8_t index, std::uint8_t r, std::uint8_t g, std::uint8_t b);

    const formats::Palette* palette;
    const formats::Palette* reference;
    std::array<std::uint8_t, 256> mode{};
    /// 256 rows of 511 entries once some index is scaled; on the heap, as a composition may run on
    /// a worker thread with a small stack.
    std::vector<std::int16_t> table;
};

} // namespace vlm::render
