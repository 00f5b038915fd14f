#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <vlm/formats/hd_image.hpp>

#include "picture_fixtures.hpp"

namespace {

using namespace vlm::formats;
using vlm::test::pictures::error_of;

// Entries 0..255 all far away (pure blue), except the ones a test sets.
Palette far_palette() {
    Palette p;
    for (std::size_t i = 0; i < 256; ++i)
        p.set_entry(i, 0, 0, 255);
    return p;
}

std::uint32_t key(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return 0x1000000u | r << 16 | g << 8 | b;
}

TEST(HdImage, FromIndexed) {
    const IndexedImage picture{3, 2, {1, 2, 3, 4, 5, 6}};
    const HdImage hd = HdImage::from_indexed(picture, 7);
    EXPECT_EQ(hd.scale, 7);
    EXPECT_EQ(hd.width, 3u);
    EXPECT_EQ(hd.height, 2u);
    EXPECT_EQ(hd.pixels, picture.pixels);
    EXPECT_TRUE(hd.colours.empty());
    EXPECT_EQ(error_of([] { HdImage::from_indexed(IndexedImage{3, 2, {1, 2}}, 2); }), "HD image: 2 pixels for 3 x 2");
}

TEST(HdImage, FromRgbaMapsToNearestIndex) {
    Palette p = far_palette();
    p.set_entry(0, 0, 0, 0);
    p.set_entry(3, 0, 0, 0);      // black again, after entry 0
    p.set_entry(9, 10, 0, 0);     // red distance 2·10² = 200 from (20, 0, 0)...
    p.set_entry(12, 30, 0, 0);    // ...and the same from here: the lower index wins
    p.set_entry(20, 100, 90, 0);  // green weighs 4, red 2: (100, 100, 0) is 400 from here
    p.set_entry(21, 114, 100, 0); // and 392 from here
    p.set_entry(30, 200, 200, 201);
    p.set_entry(31, 200, 200, 201); // a repeated colour: the first copy is used

    const std::vector<std::uint8_t> rgba = {
        0,   0,   0,   255, // opaque black
        50,  60,  70,  0,   // transparent, whatever its colour
        20,  0,   0,   1,   // alpha 1 counts as opaque
        100, 100, 0,   255, //
        200, 200, 201, 255, //
        20,  0,   0,   255, // same colour as pixel 2
    };
    const HdImage scene = HdImage::from_rgba(6, 1, rgba, p, 3, false);
    EXPECT_EQ(scene.scale, 3);
    EXPECT_EQ(scene.pixels, (std::vector<std::uint8_t>{0, 0, 9, 21, 30, 9}));
    EXPECT_EQ(scene.colours, (std::vector<std::uint32_t>{0x1000000u, 0, key(20, 0, 0), key(100, 100, 0),
                                                         key(200, 200, 201), key(20, 0, 0)}));

    // As a sprite, index 0 is never chosen: black goes to the next black entry.
    const HdImage sprite = HdImage::from_rgba(6, 1, rgba, p, 3, true);
    EXPECT_EQ(sprite.pixels, (std::vector<std::uint8_t>{3, 0, 9, 21, 30, 9}));
    EXPECT_EQ(sprite.colours, scene.colours);
}

TEST(HdImage, FromRgbaSizes) {
    const HdImage empty = HdImage::from_rgba(0, 5, {}, Palette{}, 2, false);
    EXPECT_EQ(empty.width, 0u);
    EXPECT_EQ(empty.height, 5u);
    EXPECT_TRUE(empty.pixels.empty());
    EXPECT_TRUE(empty.colours.empty());

    const std::vector<std::uint8_t> seven(7), nine(9);
    EXPECT_EQ(error_of([&] { HdImage::from_rgba(2, 1, seven, Palette{}, 2, false); }),
              "HD image: 7 RGBA bytes for 2 x 1");
    EXPECT_EQ(error_of([&] { HdImage::from_rgba(2, 1, nine, Palette{}, 2, false); }),
              "HD image: 9 RGBA bytes for 2 x 1");
    // Width × height is formed in 64 bits: 2^16 × 2^16 does not wrap to 0.
    EXPECT_EQ(error_of([&] { HdImage::from_rgba(65536, 65536, {}, Palette{}, 2, false); }),
              "HD image: 0 RGBA bytes for 65536 x 65536");
}

} // namespace
