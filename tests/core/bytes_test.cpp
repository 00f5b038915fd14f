#include <array>
#include <cstdint>

#include <gtest/gtest.h>

#include <vlm/core/bytes.hpp>

namespace {

using namespace vlm::core;

// High bits set in every byte, at an odd position: a sign extension or a byte taken from the
// wrong end shows in every value.
constexpr std::array<std::uint8_t, 6> bytes = {0x00, 0xFE, 0xDC, 0xBA, 0x98, 0x00};

// Usable where a constant is needed, as in tables of offsets.
static_assert(le32(bytes, 1) == 0x98BADCFEu && be16(bytes, 1) == 0xFEDC);

TEST(Bytes, NumbersAtAPosition) {
    struct Case {
        std::uint32_t got, expected;
    };
    const Case cases[] = {
        {le16(bytes, 1), 0xDCFE},      {be16(bytes, 1), 0xFEDC},      {le24(bytes, 1), 0xBADCFE},
        {le32(bytes, 1), 0x98BADCFEu}, {be32(bytes, 1), 0xFEDCBA98u}, {le32(bytes, 2), 0x0098BADCu},
        {be32(bytes, 2), 0xDCBA9800u}, {le16(bytes, 4), 0x0098},      {be16(bytes, 0), 0x00FE},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.expected) << std::hex << c.expected;
}

} // namespace
