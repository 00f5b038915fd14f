/*
 * Checks paeth_predictor against the textbook rule, by a few fixed examples and then by all
 * 16,777,216 byte triples.
 */
#include <cstdlib>

#include <gtest/gtest.h>

#include "paeth.hpp"

namespace {

using vlm::content::detail::paeth_predictor;

/// The predictor as the PNG format defines it, from the initial estimate p = a + b - c.
int textbook_paeth(int a, int b, int c) {
    // For (200, 10, 250), p is -40 and the distances are 240, 50 and 290, so b wins. Ties go to a,
    // then b.
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return a;
    if (pb <= pc) return b;
    return c;
}

TEST(Paeth, Examples) {
    EXPECT_EQ(paeth_predictor(7, 7, 7), 7);
    EXPECT_EQ(paeth_predictor(10, 20, 10), 20);
    EXPECT_EQ(paeth_predictor(200, 10, 250), 10);
    EXPECT_EQ(paeth_predictor(0, 255, 255), 0);
    EXPECT_EQ(paeth_predictor(255, 255, 0), 255);
}

TEST(Paeth, AgreesWithTheTextbookFormOnEveryInput) {
    // All mismatches are counted, but only the first four are printed.
    int mismatches = 0;
    for (int a = 0; a < 256; ++a)
        for (int b = 0; b < 256; ++b)
            for (int c = 0; c < 256; ++c)
                if (paeth_predictor(std::uint8_t(a), std::uint8_t(b), std::uint8_t(c)) != textbook_paeth(a, b, c) &&
                    ++mismatches < 5)
                    ADD_FAILURE() << a << " " << b << " " << c;
    EXPECT_EQ(mismatches, 0);
}

} // namespace
