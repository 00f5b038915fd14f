#pragma once
#include <cstdint>
#include <vector>

namespace vlm::formats {

/// An 8-bit indexed picture: palette indices row by row from the top, each row left to right.
/// Every producer keeps `pixels.size() == width * height`; the palette travels beside it.
struct IndexedImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;

    bool operator==(const IndexedImage&) const = default;
};

} // namespace vlm::formats
