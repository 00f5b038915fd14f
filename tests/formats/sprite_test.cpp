/*
 * Checks the sprite directory, the sprite sheets it points into and the halving of a sprite, using
 * byte strings built in memory. tile_dat lays out a directory file, read_tile_dat turns it into a
 * TileDirectory, and a SpriteSheet looks up an id there to cut the rows out of its own bytes.
 * Refusals are compared by their full message, which includes the offsets and sizes involved. The
 * shrink tests need neither file, since they start from a Sprite filled by hand.
 */
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include <vlm/formats/sprite.hpp>

#include "picture_fixtures.hpp"
#include "test_support.hpp"

namespace {

using namespace vlm::formats;
namespace pics = vlm::test::pictures;
using pics::error_of;
using pics::MemorySource;

// Low half first: 0x01020304 becomes le16(0x0304) followed by le16(0x0102).
std::string le32(std::uint32_t v) {
    return pics::le16(v & 0xffff) + pics::le16(v >> 16);
}

// TILE.DAT bytes for the given (id, entry) pairs; every other id is unused.
std::string tile_dat(std::initializer_list<std::pair<unsigned, TileEntry>> entries) {
    // 512 ids take 4 bytes of offset, 2 of aux and 2 of height, in three separate tables: 2048 +
    // 1024 + 1024 = 4096.
    std::string bytes(4096, '\0');
    for (const auto& [id, e] : entries) {
        // Ids must stay below 512. Id 511 fills the last slots at 2044, 3070 and 4094, while id
        // 512 would put its offset into the aux table.
        bytes.replace(4 * id, 4, le32(e.offset));
        bytes.replace(2048 + 2 * id, 2, pics::le16(e.aux));
        bytes.replace(3072 + 2 * id, 2, pics::le16(e.height));
    }
    return bytes;
}

TEST(TileDirectory, ReadsTheThreeTables) {
    const TileDirectory dir = read_tile_dat(
        MemorySource("TILE.DAT", tile_dat({{0, {0, 7, 3}}, {65, {0x01020304, 0xfffe, 40}}, {511, {96, 1, 0}}})));
    EXPECT_EQ(dir.size(), 512u);
    EXPECT_EQ(dir.entry(0), (TileEntry{0, 7, 3}));
    EXPECT_EQ(dir.entry(65), (TileEntry{0x01020304, 0xfffe, 40}));
    EXPECT_EQ(dir.entry(511), (TileEntry{96, 1, 0}));
    // Id 511 has an offset and an aux value but height 0, so it does not count as used; ids 0 and
    // 65 do.
    EXPECT_EQ(dir.used(), 2u);
    EXPECT_EQ(read_tile_dat(MemorySource("TILE.DAT", std::string(4096, '\0'))).used(), 0u);

    EXPECT_EQ(error_of([&] { (void)dir.entry(512); }), "sprite id 512 is out of range (0..511)");
    for (const std::size_t size : {4095u, 4097u, 0u})
        EXPECT_EQ(error_of([&] { read_tile_dat(MemorySource("TILE.DAT", std::string(size, '\0'))); }),
                  "TILE.DAT: TILE.DAT must be 4096 bytes, size is " + std::to_string(size));
}

TEST(SpriteSheet, ExtractsSprites) {
    // Sheet 1 holds ids 64..127. Sprite 64 ends exactly at the sheet's end; 65 is one row longer.
    const std::string sheet_bytes = vlm::test::random_bytes(32 * 10, 2);
    // The sheet has 10 rows of 32 bytes, 320 in all. Sprite 64 covers 192 to 192 + 4 * 32 = 320;
    // sprite 65 would end at 192 + 5 * 32 = 352, which is 0x160.
    const TileDirectory dir = read_tile_dat(MemorySource(
        "TILE.DAT",
        tile_dat(
            {{64, {32 * 6, 9, 4}}, {65, {32 * 6, 0, 5}}, {66, {0, 0, 0}}, {3, {0, 0, 1}}, {127, {0xffffffe0, 0, 1}}})));
    const SpriteSheet sheet(1, MemorySource("T02.X32", sheet_bytes));
    EXPECT_EQ(sheet.index(), 1u);
    EXPECT_EQ(sheet.name(), "T02.X32");

    const Sprite s = sheet.sprite(dir, 64);
    EXPECT_EQ(s.width, 32u);
    EXPECT_EQ(s.height, 4u);
    EXPECT_EQ(s.aux, 9);
    EXPECT_EQ(std::string(s.pixels.begin(), s.pixels.end()), sheet_bytes.substr(32 * 6));
    // Height 0 gives an empty sprite, not an error.
    const Sprite unused = sheet.sprite(dir, 66);
    EXPECT_EQ(unused.height, 0u);
    EXPECT_TRUE(unused.pixels.empty());

    struct Case {
        std::uint64_t id;
        std::string error;
    };
    // A sheet owns 64 ids, so id 3 belongs to sheet 3 / 64 = 0. The message for id 512 carries no
    // sheet name because it is the directory's own range error.
    const Case cases[] = {
        {65, "T02.X32: sprite 65 at offset 0xc0 with height 5 ends at 0x160, beyond the file size 320"},
        // Near the top of 32 bits, offset plus rows must not wrap around to an end inside the sheet.
        {127, "T02.X32: sprite 127 at offset 0xffffffe0 with height 1 ends at 0x100000000, beyond the file size 320"},
        {3, "T02.X32: sprite 3 belongs to sheet 0, this is sheet 1"},
        {512, "sprite id 512 is out of range (0..511)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(error_of([&] { (void)sheet.sprite(dir, c.id); }), c.error);
}

TEST(SpriteSheet, RefusesBadSheets) {
    // Eight sheets of 64 ids cover the 512 directory entries, so 7 is the last index. The 32-byte
    // size is valid, which leaves the index as the one fault.
    EXPECT_EQ(error_of([] { SpriteSheet(8, MemorySource("T09.X32", std::string(32, '\0'))); }),
              "T09.X32: sheet index 8 is out of range (0..7)");
    for (const std::size_t size : {0u, 33u, 31u})
        EXPECT_EQ(error_of([&] { SpriteSheet(0, MemorySource("T01.X32", std::string(size, '\0'))); }),
                  "T01.X32: a sprite sheet must be a non-zero multiple of 32 bytes, size is " + std::to_string(size));
}

TEST(ShrinkHalf, PicksRowsAndPreferredColours) {
    // Row r, pixel x holds r * 32 + x, except for the pairs set below.
    Sprite s;
    s.width = 32;
    s.height = 5;
    s.aux = 7;
    // The values run from 0 to 4 * 32 + 31 = 159, all different, so an output pixel shows which
    // source pixel it came from.
    for (unsigned r = 0; r < 5; ++r)
        for (unsigned x = 0; x < 32; ++x)
            s.pixels.push_back(static_cast<std::uint8_t>(r * 32 + x));
    for (const unsigned r : {0u, 1u, 3u, 4u}) {
        s.pixels[r * 32 + 0] = 0x10;
        s.pixels[r * 32 + 1] = 0x2E;
    }
    s.pixels[1 * 32 + 5] = 0xE7; // pair 2 of row 1
    s.pixels[3 * 32 + 7] = 0x41; // not preferred

    // An even second argument picks source rows 1 and 3, an odd one starts at row 0. Five rows
    // therefore give two here, and the last row is left out.
    const Sprite odd = shrink_half(s, 0);
    EXPECT_EQ(odd.width, 16u);
    EXPECT_EQ(odd.height, 2u);
    // Aux is halved and rounded up: (7 + 1) / 2 = 4.
    EXPECT_EQ(odd.aux, 4);
    ASSERT_EQ(odd.pixels.size(), 32u);
    EXPECT_EQ(odd.pixels[0], 0x2E); // row 1: the preferred odd pixel wins
    EXPECT_EQ(odd.pixels[2], 0xE7);
    EXPECT_EQ(odd.pixels[1], 1 * 32 + 2);
    EXPECT_EQ(odd.pixels[16], 0x2E); // row 3
    EXPECT_EQ(odd.pixels[16 + 3], 3 * 32 + 6);

    const Sprite even = shrink_half(s, 3); // only the lowest bit counts
    EXPECT_EQ(even.pixels[0], 0x10);       // row 0: a multiple of 4 keeps the even pixel
    EXPECT_EQ(even.pixels[1], 2);
    EXPECT_EQ(even.pixels[16], 2 * 32);
    EXPECT_EQ(even.pixels[17], 2 * 32 + 2);

    Sprite tall = s;
    tall.height = 9;
    // The pixel count has to match the new height, or shrink_half would refuse the sprite.
    tall.pixels.resize(32 * 9, 0);
    EXPECT_EQ(shrink_half(tall, 0).height, 4u);
    EXPECT_EQ(shrink_half(tall, 1).pixels[2 * 16], 0x10); // source row 4 keeps the even pixel too
    tall.aux = 65535;
    // Rounding up must not happen in 16 bits, where 65535 + 1 would wrap to 0.
    EXPECT_EQ(shrink_half(tall, 1).aux, 32768);

    Sprite narrow;
    narrow.width = 16;
    narrow.height = 2;
    narrow.pixels.resize(32);
    EXPECT_EQ(error_of([&] { shrink_half(narrow, 0); }),
              "shrink_half needs a 32-pixel-wide sprite, got 16x2 with 32 pixels");
    Sprite short_pixels = s;
    short_pixels.pixels.pop_back();
    EXPECT_EQ(error_of([&] { shrink_half(short_pixels, 0); }),
              "shrink_half needs a 32-pixel-wide sprite, got 32x5 with 159 pixels");
}

} // namespace
