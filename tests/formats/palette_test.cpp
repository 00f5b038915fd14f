/*
 * Checks how palettes are read from .COL and .PAL data and how 6-bit channel values widen to 8
 * bits. col_bytes builds banks whose entries encode their own bank and index, so a wrong offset or
 * channel order shows up in the colour read back. Most inputs come from memory, while the last
 * test goes through a real file and then passes the palette it read to the shifted conversion.
 */
#include <string>

#include <gtest/gtest.h>

#include <vlm/formats/palette.hpp>

#include "picture_fixtures.hpp"
#include "test_support.hpp"

namespace {

using namespace vlm::formats;
using vlm::test::pictures::error_of;
using vlm::test::pictures::MemorySource;

// Bank b, entry i holds (i % 64, b, 63 - i % 64).
std::string col_bytes(unsigned banks) {
    std::string bytes;
    for (unsigned b = 0; b < banks; ++b)
        for (unsigned i = 0; i < 256; ++i) {
            bytes += static_cast<char>(i % 64);
            bytes += static_cast<char>(b);
            bytes += static_cast<char>(63 - i % 64);
        }
    return bytes;
}

TEST(Palette, WidensSixBitValues) {
    struct Case {
        std::uint8_t in, out;
    };
    // The pairs fit v * 4 + v / 16, which repeats the top two bits at the bottom: 32 gives 128 + 2
    // = 130, and 63 reaches the full 255.
    for (const Case c : {Case{0, 0}, {1, 4}, {32, 130}, {62, 251}, {63, 255}})
        EXPECT_EQ(widen_6bit(c.in), c.out) << int(c.in);
    const Palette grey = grey_palette();
    EXPECT_EQ(grey.entry(200), (std::array<std::uint8_t, 3>{200, 200, 200}));
    EXPECT_EQ(grey.entry(0), (std::array<std::uint8_t, 3>{0, 0, 0}));
    EXPECT_EQ(Palette{}.entry(255), (std::array<std::uint8_t, 3>{0, 0, 0}));
}

TEST(Palette, ReadsColBanks) {
    const MemorySource two("PLT1.COL", col_bytes(2));
    const ColBanks banks = read_col(two);
    ASSERT_EQ(banks.count(), 2u);
    EXPECT_EQ(banks.bank(0).entry(63), (std::array<std::uint8_t, 3>{255, 0, 0}));
    // Entry 64 wraps to (0, 1, 63) in the source and so widens to (0, 4, 255).
    EXPECT_EQ(banks.bank(1).entry(64), (std::array<std::uint8_t, 3>{0, 4, 255}));
    EXPECT_EQ(banks.bank(1).entry(32), (std::array<std::uint8_t, 3>{130, 4, 125}));
    EXPECT_EQ(read_col(MemorySource("ONE.COL", col_bytes(1))).count(), 1u);
    EXPECT_EQ(error_of([&] { (void)banks.bank(2); }), "palette bank 2 requested but the file has 2 banks");
}

TEST(Palette, Errors) {
    std::string bad = col_bytes(2);
    // 64 is the smallest value that no longer fits in six bits.
    bad[768 + 5 * 3 + 2] = 64; // bank 1, entry 5, blue
    std::string short_span(767, '\0');
    struct Case {
        std::string what, error;
    };
    // error_of runs while the array is being built, so the loop below only compares finished
    // strings.
    const Case cases[] = {
        {error_of([] { read_col(MemorySource("E.COL", "")); }),
         "E.COL: a .COL file must be a non-zero multiple of 768 bytes, size is 0"},
        {error_of([] { read_col(MemorySource("E.COL", std::string(769, '\0'))); }),
         "E.COL: a .COL file must be a non-zero multiple of 768 bytes, size is 769"},
        {error_of([&] { read_col(MemorySource("PLT1.COL", bad)); }),
         "PLT1.COL bank 1: entry 5 channel 2 is 64, not a 6-bit value (0..63)"},
        {error_of([&] {
             palette_from_6bit(std::span(reinterpret_cast<const std::uint8_t*>(short_span.data()), 767), "VIDEO");
         }),
         "VIDEO: a 6-bit palette needs 768 bytes, got 767"},
        {error_of([] { read_pal(MemorySource("NEWS.PAL", std::string(767, '\0'))); }),
         "NEWS.PAL: a .PAL file must be 768 bytes, size is 767"},
        {error_of([] { read_pal(MemorySource("NEWS.PAL", std::string(1536, '\0'))); }),
         "NEWS.PAL: a .PAL file must be 768 bytes, size is 1536"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.what, c.error);
}

TEST(Palette, PalBytesStandAndShiftedValuesWiden) {
    vlm::test::TempDir dir;
    std::string bytes(768, '\0');
    bytes[0] = '\xff';
    bytes[1] = '\xfc';
    bytes[2] = '\x04';
    bytes[3] = '\x80';
    vlm::test::write_file(dir / "NEWS.PAL", bytes);
    const Palette pal = read_pal(FileSource(dir / "NEWS.PAL"));
    EXPECT_EQ(pal.entry(0), (std::array<std::uint8_t, 3>{0xff, 0xfc, 0x04}));

    // The upper six bits of each byte are widened and the low two dropped: 0xff and 0xfc both give
    // 63 and then 255, 0x04 gives 1 and then 4, and 0x80 gives 32 and then 130.
    const Palette shifted = palette_from_6bit_shifted(std::span<const std::uint8_t, 768>(pal.bytes));
    EXPECT_EQ(shifted.entry(0), (std::array<std::uint8_t, 3>{255, 255, 4}));
    EXPECT_EQ(shifted.entry(1)[0], 130);
}

} // namespace
