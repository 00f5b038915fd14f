#include <cstdint>
#include <optional>
#include <random>
#include <type_traits>

#include <gtest/gtest.h>

#include <vlm/sim/city/detail.hpp>

namespace {

using vlm::sim::transport::MapLayers;
namespace detail = vlm::sim::city::detail;

/// A map with every layer byte and catalogue row filled from a seeded generator.
MapLayers scrambled_map(std::uint32_t seed) {
    MapLayers layers;
    std::mt19937 gen(seed);
    const auto scramble = [&](auto& range) {
        for (auto& value : range)
            value = static_cast<std::remove_reference_t<decltype(value)>>(gen());
    };
    scramble(layers.mb);
    scramble(layers.mr);
    scramble(layers.mh);
    std::vector<std::uint8_t> catalogue(layers.catalogue.size());
    scramble(catalogue);
    layers.catalogue = std::move(catalogue);
    scramble(layers.track_rows);
    scramble(layers.uses);
    return layers;
}

TEST(CityFarOffsets, LayersByOriginalOffset) {
    const MapLayers layers = scrambled_map(1);
    struct Case {
        std::uint32_t offset;
        std::uint8_t expected;
    };
    const Case cases[] = {
        {0, layers.mb[0]},
        {0x3FFF, layers.mb[16383]},
        {0x4000, static_cast<std::uint8_t>(layers.mr[0] & 0xFF)},
        {0x4001, static_cast<std::uint8_t>(layers.mr[0] >> 8)},
        {0xBFFE, static_cast<std::uint8_t>(layers.mr[16383] & 0xFF)},
        {0xBFFF, static_cast<std::uint8_t>(layers.mr[16383] >> 8)},
        {0xC000, layers.mh[0]},
        {0xFFFF, layers.mh[16383]},
        {0x10000, 0},
        {0xFFFFFFFF, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        EXPECT_EQ(detail::far_byte(layers, c.offset), c.expected);
    }

    // On the map the cell reads are the layers themselves.
    for (auto [x, y] : {std::pair{0, 0}, {127, 0}, {5, 77}, {127, 127}}) {
        EXPECT_EQ(detail::mb_byte(layers, x, y), layers.mb[MapLayers::cell_index(x, y)]);
        EXPECT_EQ(detail::mr_word(layers, x, y), layers.mr[MapLayers::cell_index(x, y)]);
        EXPECT_EQ(detail::ground_bits(layers, x, y), (layers.mr[MapLayers::cell_index(x, y)] >> 10) & 3);
    }
    // Off the map the 16-bit index runs into the neighbouring layer.
    EXPECT_EQ(detail::mb_byte(layers, 0, 128), layers.mr[0] & 0xFF);
    EXPECT_EQ(detail::mb_byte(layers, -1, 0), layers.mh[16383]);
    EXPECT_EQ(detail::mr_word(layers, 0, 128), layers.mh[0] + 256 * layers.mh[1]);
    EXPECT_EQ(detail::mr_word(layers, 127, 255), 0); // c = 0xFFFE: both bytes lie above 0xFFFF
    EXPECT_EQ(detail::mb_byte(layers, 1 << 30, 1 << 30), detail::mb_byte(layers, 0, 0)); // wraps, no overflow
}

TEST(CityFarOffsets, CatalogueBlock) {
    const MapLayers layers = scrambled_map(2);
    EXPECT_EQ(detail::table_byte(layers, 0), layers.catalogue[0]);
    EXPECT_EQ(detail::table_byte(layers, 8191), layers.catalogue[8191]);
    EXPECT_EQ(detail::table_byte(layers, 8192), layers.uses[0] & 0xFF);
    EXPECT_EQ(detail::table_byte(layers, 8193), layers.uses[0] >> 8);
    EXPECT_EQ(detail::table_byte(layers, 11263), layers.uses[1535] >> 8);
    EXPECT_EQ(detail::table_byte(layers, 11264), layers.track_rows[0]);
    EXPECT_EQ(detail::table_byte(layers, 11264 + 12287), layers.track_rows[12287]);
    EXPECT_EQ(detail::table_byte(layers, 11264 + 12288), 255);
    EXPECT_EQ(detail::table_byte(layers, 0xFFFFFFFF), 255);

    // Rows the catalogue does not hold read as empty.
    MapLayers small = layers;
    small.catalogue.resize(10 * 16);
    EXPECT_EQ(detail::table_byte(small, 10 * 16 - 1), layers.catalogue[10 * 16 - 1]);
    EXPECT_EQ(detail::table_byte(small, 10 * 16), 255);
    EXPECT_EQ(detail::table_byte(small, 8192), layers.uses[0] & 0xFF);
}

TEST(CityCells, IndexAndGeometry) {
    struct Case {
        int x, y;
        std::optional<std::uint32_t> index;
    };
    const Case cases[] = {
        {0, 0, 0u}, {127, 127, 16383u}, {128, 0, 128u}, {-1, 0, std::nullopt}, {0, 128, std::nullopt}, {-200, 3, 184u}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        EXPECT_EQ(detail::cell_index(c.x, c.y), c.index);
    }

    MapLayers layers;
    layers.mh.fill(8);
    layers.mh[MapLayers::cell_index(0, 0)] = 0xC0 | 9; // the top bits are not height
    EXPECT_EQ(detail::height_at(layers, -5, -5), 9);
    EXPECT_EQ(detail::height_at(layers, 200, 200), 8);
    EXPECT_TRUE(detail::is_flat(layers, 10, 10));
    layers.mh[MapLayers::cell_index(11, 10)] = 12; // the right corner of (10, 10)
    EXPECT_FALSE(detail::is_flat(layers, 10, 10));
    EXPECT_EQ(detail::cell_ground_level(layers, 10, 10), 2);
}

TEST(CityAliasedReads, OriginalCatalogue) {
    MapLayers layers = scrambled_map(3);
    for (auto& w : layers.mr)
        w &= 0xCFFF; // rows below 256 on the map, as a map in the original files has
    for (int y = 0; y < 128; y += 3)
        for (int x = 0; x < 128; x += 5)
            for (int level = 0; level < 16; ++level)
                ASSERT_EQ(detail::aliased_catalogue_byte(layers, x, y, level), layers.catalogue_byte(x, y, level));
    EXPECT_EQ(detail::aliased_track_byte(layers, 7, 9, 11), layers.track_byte(7, 9, 11));

    // A cell whose row bits point past row 511 reads on into the use counts.
    layers.mb[MapLayers::cell_index(2, 2)] = 0x10;
    layers.mr[MapLayers::cell_index(2, 2)] = 0x2000;
    EXPECT_EQ(detail::aliased_catalogue_row(layers, 2, 2), 0x210);
    EXPECT_EQ(detail::aliased_catalogue_byte(layers, 2, 2, 3), layers.uses[129] >> 8); // 528 x 16 + 3 = 8192 + 259

    // Off the map: cell (0, 128) takes its row from the MR words of row 0.
    const int row = (layers.mr[0] & 0xFF) | ((layers.mh[0] + 256 * layers.mh[1]) >> 12 & 3) << 8;
    EXPECT_EQ(detail::aliased_catalogue_row(layers, 0, 128), row);
    EXPECT_EQ(detail::aliased_catalogue_byte(layers, 0, 128, 4), detail::table_byte(layers, row * 16 + 4));

    for (int level : {16, 17, -1, 1 << 20})
        EXPECT_EQ(detail::aliased_catalogue_byte(layers, 3, 3, level), 255);
    for (int level : {12, 15, -1})
        EXPECT_EQ(detail::aliased_track_byte(layers, 3, 3, level), 255);
    EXPECT_EQ(detail::aliased_track_byte(layers, 0, 128, 5),
              layers.track_rows[((layers.mh[0] + 256 * layers.mh[1]) & 0x3FF) * 12 + 5]);
}

TEST(CityAliasedReads, ExtendedCatalogue) {
    MapLayers layers;
    layers.unlimited = true;
    layers.catalogue.resize(600 * 16, 0xFF);
    layers.extra_uses.assign(88, 1);
    layers.catalogue[550 * 16 + 2] = 77;
    layers.catalogue[38 * 16 + 2] = 11;
    layers.set_catalogue_index(3, 3, 550); // row 38 by the original bits, 550 with the extension byte
    ASSERT_EQ(layers.catalogue_index(3, 3), 550);
    EXPECT_EQ(detail::aliased_catalogue_row(layers, 3, 3), 38);
    EXPECT_EQ(detail::aliased_catalogue_byte(layers, 3, 3, 2), 77);

    // Off the map the original offsets still rule: (128, -1) reads the layers of cell (0, 0).
    layers.mb[0] = 38;
    layers.mr[0] = 0;
    EXPECT_EQ(detail::aliased_catalogue_byte(layers, 128, -1, 2), 11);
}

} // namespace
