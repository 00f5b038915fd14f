#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

namespace vlm::core {

/// Unsigned little- and big-endian numbers at a position of a byte span. The caller has checked
/// that the bytes are there: these read without bounds checks, like an index into the span.
constexpr std::uint16_t le16(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}
constexpr std::uint32_t le24(std::span<const std::uint8_t> bytes, std::size_t at) {
    return std::uint32_t{bytes[at]} | std::uint32_t{bytes[at + 1]} << 8 | std::uint32_t{bytes[at + 2]} << 16;
}
constexpr std::uint32_t le32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return le24(bytes, at) | std::uint32_t{bytes[at + 3]} << 24;
}
constexpr std::uint16_t be16(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}
constexpr std::uint32_t be32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 | std::uint32_t{bytes[at + 2]} << 8 |
           bytes[at + 3];
}

} // namespace vlm::core
