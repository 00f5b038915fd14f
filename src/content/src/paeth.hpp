#pragma once
#include <cstdint>
#include <cstdlib>

namespace vlm::content::detail {

/// The PNG Paeth predictor for filter type 4: a is the byte to the left, b the one above and c
/// the one above and to the left. Ties go to a, then b.
constexpr std::uint8_t paeth_predictor(std::uint8_t a, std::uint8_t b, std::uint8_t c) {
    const int pa = b > c ? b - c : c - b;
    const int pb = a > c ? a - c : c - a;
    const int sum = a + b - 2 * c;
    const int pc = sum < 0 ? -sum : sum;
    if (pa <= pb && pa <= pc) return a;
    if (pb <= pc) return b;
    return c;
}

} // namespace vlm::content::detail
