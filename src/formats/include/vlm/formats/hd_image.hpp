#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include <vlm/formats/indexed_image.hpp>
#include <vlm/formats/palette.hpp>

namespace vlm::formats {

/// Replacement art drawn at an integer multiple of the original size. Every pixel has an index
/// of the game palette, so the renderer can treat it like original art; RGBA art keeps the exact
/// colour beside it.
struct HdImage {
    std::int32_t scale = 0; ///< stored as given; the HD canvas draws a picture only at its own scale
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels; ///< width × height palette indices, rows from the top
    /// Empty, or one entry per pixel: 0 for no colour (transparent), else 2^24 + R×65536 + G×256 + B.
    std::vector<std::uint32_t> colours;

    /// A copy of an indexed picture; `colours` stays empty.
    static HdImage from_indexed(const IndexedImage& picture, std::int32_t scale);
    /// RGBA bytes mapped to their nearest palette index; alpha 0 is transparent, any other alpha opaque.
    /// With `sprite` set, index 0 (the sprites' transparent colour) is never chosen for an opaque pixel.
    static HdImage from_rgba(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba,
                             const Palette& palette, std::int32_t scale, bool sprite);
};

} // namespace vlm::formats
