#pragma once
#include <cstdint>
#include <span>

namespace vlm::formats {

/// CRC-32 as PNG and zlib define it (reflected polynomial 0xEDB88320). Start with 0 and feed the
/// result back in: crc32_update(b, crc32_update(a, 0)) is the CRC-32 of a followed by b.
std::uint32_t crc32_update(std::span<const std::uint8_t> bytes, std::uint32_t previous);

/// Adler-32 of the bytes (start value 1), as zlib streams end with it.
std::uint32_t adler32(std::span<const std::uint8_t> bytes);
/// Adler-32 continued from an earlier value, for data that arrives in pieces.
std::uint32_t adler32_update(std::span<const std::uint8_t> bytes, std::uint32_t previous);

} // namespace vlm::formats
