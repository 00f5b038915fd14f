#pragma once
#include <cstddef>
#include <cstdint>

namespace vlm::formats::media {

/// Unsigned 8-bit PCM as full-scale signed 16-bit: 0x80 is 0, 0x00 is -32768, 0xFF is 32512.
inline void pcm_from_u8(const std::uint8_t* in, std::size_t count, std::int16_t* out) {
    for (std::size_t i = 0; i < count; ++i)
        out[i] = static_cast<std::int16_t>((in[i] - 128) * 256);
}
/// `count` signed 16-bit little-endian samples.
inline void pcm_from_s16le(const std::uint8_t* in, std::size_t count, std::int16_t* out) {
    for (std::size_t i = 0; i < count; ++i)
        out[i] = static_cast<std::int16_t>(in[2 * i] | (in[2 * i + 1] << 8));
}

} // namespace vlm::formats::media
