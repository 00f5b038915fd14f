#include <vlm/formats/checksum.hpp>

#include <algorithm>
#include <array>

namespace vlm::formats {
namespace {

constexpr std::array<std::uint32_t, 256> crc_table = [] {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}();

constexpr std::uint32_t adler_base = 65521;
// The most bytes that can be summed before the 32-bit sums must be reduced.
constexpr std::size_t adler_run = 5552;

} // namespace

std::uint32_t crc32_update(std::span<const std::uint8_t> bytes, std::uint32_t previous) {
    std::uint32_t c = ~previous;
    for (const std::uint8_t b : bytes)
        c = crc_table[(c ^ b) & 0xff] ^ (c >> 8);
    return ~c;
}

std::uint32_t adler32_update(std::span<const std::uint8_t> bytes, std::uint32_t previous) {
    std::uint32_t a = previous & 0xffff, b = previous >> 16;
    while (!bytes.empty()) {
        const std::size_t n = std::min(bytes.size(), adler_run);
        for (const std::uint8_t byte : bytes.first(n)) {
            a += byte;
            b += a;
        }
        a %= adler_base;
        b %= adler_base;
        bytes = bytes.subspan(n);
    }
    return b << 16 | a;
}

std::uint32_t adler32(std::span<const std::uint8_t> bytes) {
    return adler32_update(bytes, 1);
}

} // namespace vlm::formats
