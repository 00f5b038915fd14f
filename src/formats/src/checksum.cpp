#include <vlm/formats/checksum.hpp>

#include <zlib.h>

namespace vlm::formats {

// zlib's sums take any span's size in one call.
static_assert(sizeof(z_size_t) >= sizeof(std::size_t));

std::uint32_t crc32_update(std::span<const std::uint8_t> bytes, std::uint32_t previous) {
    // zlib's CRC-32 reads several bytes a step, where a table lookup per byte would not.
    return static_cast<std::uint32_t>(crc32_z(previous, bytes.data(), bytes.size()));
}

std::uint32_t adler32_update(std::span<const std::uint8_t> bytes, std::uint32_t previous) {
    return static_cast<std::uint32_t>(adler32_z(previous, bytes.data(), bytes.size()));
}

std::uint32_t adler32(std::span<const std::uint8_t> bytes) {
    return adler32_update(bytes, 1);
}

} // namespace vlm::formats
