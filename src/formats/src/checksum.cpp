#include <vlm/formats/checksum.hpp>

#include <array>
#include <bit>
#include <cstring>

#include <zlib.h>

namespace vlm::formats {
namespace {

// zlib's sums take any span's size in one call.
static_assert(sizeof(z_size_t) >= sizeof(std::size_t));

// zlib's CRC-32 runs several words side by side and pays about 100 ns per call to combine them,
// most of the cost of a PNG chunk or a small zip entry. Below this size the eight-table loop here,
// which has no such cost, is the faster one: formats_checksum_bench has it at less than half of
// zlib's time for 80 bytes and even at 250, where zlib pulls ahead.
constexpr std::size_t short_crc_bytes = 256;

// tables[k][b]: the CRC-32 of byte b followed by k zero bytes, so that eight bytes are taken in one
// step with eight lookups.
constexpr auto crc_tables = [] {
    std::array<std::array<std::uint32_t, 256>, 8> tables{};
    for (std::uint32_t b = 0; b < 256; ++b) {
        std::uint32_t crc = b;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ ((crc & 1) ? 0xEDB88320u : 0u);
        tables[0][b] = crc;
    }
    for (std::size_t k = 1; k < tables.size(); ++k)
        for (std::uint32_t b = 0; b < 256; ++b)
            tables[k][b] = (tables[k - 1][b] >> 8) ^ tables[0][tables[k - 1][b] & 0xFF];
    return tables;
}();

std::uint32_t short_crc32(const std::uint8_t* p, std::size_t size, std::uint32_t previous) {
    std::uint32_t crc = ~previous;
    for (; size >= 8; size -= 8, p += 8) {
        std::uint32_t low = 0, high = 0;
        std::memcpy(&low, p, 4);
        std::memcpy(&high, p + 4, 4);
        if constexpr (std::endian::native == std::endian::big) {
            low = __builtin_bswap32(low);
            high = __builtin_bswap32(high);
        }
        low ^= crc;
        crc = crc_tables[7][low & 0xFF] ^ crc_tables[6][(low >> 8) & 0xFF] ^ crc_tables[5][(low >> 16) & 0xFF] ^
              crc_tables[4][low >> 24] ^ crc_tables[3][high & 0xFF] ^ crc_tables[2][(high >> 8) & 0xFF] ^
              crc_tables[1][(high >> 16) & 0xFF] ^ crc_tables[0][high >> 24];
    }
    for (; size > 0; --size, ++p)
        crc = (crc >> 8) ^ crc_tables[0][(crc ^ *p) & 0xFF];
    return ~crc;
}

} // namespace

std::uint32_t crc32_update(std::span<const std::uint8_t> bytes, std::uint32_t previous) {
    if (bytes.size() < short_crc_bytes) return short_crc32(bytes.data(), bytes.size(), previous);
    return static_cast<std::uint32_t>(crc32_z(previous, bytes.data(), bytes.size()));
}

std::uint32_t adler32_update(std::span<const std::uint8_t> bytes, std::uint32_t previous) {
    return static_cast<std::uint32_t>(adler32_z(previous, bytes.data(), bytes.size()));
}

std::uint32_t adler32(std::span<const std::uint8_t> bytes) {
    return adler32_update(bytes, 1);
}

} // namespace vlm::formats
