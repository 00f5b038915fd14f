#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

namespace vlm::formats::media {

/// Little-endian numbers at a position the caller has checked.
inline std::uint16_t le16(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
inline std::uint32_t le24(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at] | (b[at + 1] << 8) | (b[at + 2] << 16));
}
inline std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) {
    return le24(b, at) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

} // namespace vlm::formats::media
