#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include <vlm/formats/palette.hpp>
#include <vlm/render/framebuffer.hpp>

namespace vlm::render::test {

/// Entry i is (i, 5 i mod 256, 255 - i): the red byte names the index, and no two entries match.
inline formats::Palette distinct_palette() {
    formats::Palette palette;
    for (std::size_t i = 0; i < formats::Palette::entries; ++i)
        palette.set_entry(i, static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i * 5),
                          static_cast<std::uint8_t>(255 - i));
    return palette;
}

inline std::array<std::uint8_t, 4> rgba_at(const Rgba32Image& image, int x, int y) {
    const auto* p =
        image.pixels.data() +
        (static_cast<std::size_t>(y) * static_cast<std::size_t>(image.size.width) + static_cast<std::size_t>(x)) * 4;
    return {p[0], p[1], p[2], p[3]};
}

inline std::uint8_t red_at(const Rgba32Image& image, int x, int y) {
    return rgba_at(image, x, y)[0];
}

} // namespace vlm::render::test
