#include <cstdint>

#include <gtest/gtest.h>

#include <vlm/sim/city/land.hpp>

#include "city_fixture.hpp"

namespace {

using vlm::test::log_count;
using CityLand = vlm::test::CityOnFlatMap;
namespace city_ns = vlm::sim::city;

TEST_F(CityLand, BlockBytesByOriginalOffset) {
    for (std::size_t p = 0; p < 3; ++p)
        for (std::size_t i = 0; i < 256; ++i)
            network.city_inputs.planes[p][i] = static_cast<std::uint8_t>(p * 100 + i);
    struct Case {
        int offset;
        std::uint8_t expected;
    };
    const Case cases[] = {
        {0, network.city_inputs.planes[0][0]},
        {255, network.city_inputs.planes[0][255]},
        {300, network.city_inputs.planes[2][44]},
        {511, network.city_inputs.planes[2][255]},
        {600, network.city_inputs.planes[1][88]},
        {767, network.city_inputs.planes[1][255]},
        {768, 0x00},
        {770, 0x6A},
        {783, 0x01},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        EXPECT_EQ(city_ns::block_byte(network, c.offset), c.expected);
    }
    for (int offset : {-1, 784}) {
        EXPECT_EQ(city_ns::block_byte(network, offset), 0);
        EXPECT_EQ(
            log_count(fmt::format("price class: block byte {} outside the modelled DGROUP range; reading 0", offset)),
            1u);
    }
}

TEST_F(CityLand, CellValueClasses) {
    // Cell (20, 17) lies in block 34; its second weights come from the plane at original offset 546.
    network.city_inputs.planes[0][34] = 0x21;
    network.city_inputs.planes[1][34] = 0x43;
    network.layers.mr[20 + 128 * 17] = 2 << 10;
    EXPECT_EQ(city_ns::cell_land_value(network, 20, 17), 3); // (9 x 2 + 3 x 3 + 2 x 1 + 2 + 4) / 16 + 1
    EXPECT_EQ(city_ns::cell_land_value(city, 20, 17), 3);
    EXPECT_EQ(city_ns::cell_land_value(network, 0, 0), 1);
    for (auto& plane : network.city_inputs.planes)
        plane.fill(0xFF);
    network.layers.mr.fill(0xFFFF);
    EXPECT_EQ(city_ns::cell_land_value(network, 127, 127), 9); // the most the weights can give
}

TEST_F(CityLand, ValuedCells) {
    struct Case {
        std::uint8_t sprite, track;
        bool valued;
    };
    const Case cases[] = {
        {1, 255, true},   {5, 255, true},   {200, 255, true},  {213, 255, true}, {214, 255, false}, {215, 255, false},
        {216, 255, true}, {223, 255, true}, {224, 255, false}, {2, 255, false},  {2, 17, true},     {255, 17, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int{c.sprite} << " " << int{c.track});
        put(30, 30, 2, c.sprite, c.track);
        EXPECT_EQ(city_ns::is_valued_cell(city, 30, 30), c.valued);
    }
    put(30, 30, 2, 5);
    network.layers.mh[31 + 128 * 30] = 12; // the right corner: no longer flat
    EXPECT_FALSE(city_ns::is_valued_cell(city, 30, 30));
    EXPECT_FALSE(city_ns::is_valued_cell(city, -1, 30));
    EXPECT_FALSE(city_ns::is_valued_cell(city, 30, 128));
}

TEST_F(CityLand, AreaValueIsCappedAndSkipsGroundKindOne) {
    // Every cell is worth 1 on the empty tables.
    EXPECT_EQ(network.area_land_value(40, 40, 0, 0), 100);
    EXPECT_EQ(network.area_land_value(40, 40, 0, 1), 200);
    EXPECT_EQ(network.area_land_value(40, 40, 1, 1), 300);
    EXPECT_EQ(network.area_land_value(40, 40, 9, 9), 300);
    // Cells go in direction 5 (-x here), rows in direction 3 (+y).
    put(39, 40, 2, 1);
    put(40, 41, 2, 1);
    EXPECT_EQ(network.area_land_value(40, 40, 1, 1), 200);
    EXPECT_EQ(city_ns::area_land_value(city, 40, 40, 1, 1), 200);
    network.city_inputs.planes[0].fill(0xFF);
    EXPECT_EQ(network.area_land_value(40, 40, 0, 0), 300);
    // Off the map the aliased reads and the block bytes answer; nothing fails.
    EXPECT_GE(network.area_land_value(-3, 130, 2, 2), 0);
}

TEST_F(CityLand, RowValueExchangesCoordinatesWithoutTheFix) {
    network.layers.catalogue[2] = 2; // every cell: neither valued nor skipped by the area sum
    put(10, 5, 2, 5);                // the one valued cell of row 5
    for (auto [x, y] : {std::pair{5, 10}, {4, 10}, {5, 11}, {4, 11}})
        put(x, y, 2, 1); // the exchanged area is all ground kind 1: worth 0

    network.rules.fix_land_valuation_xy = true;
    EXPECT_EQ(city_ns::land_row_value(city, 5), 300);
    network.rules.fix_land_valuation_xy = false;
    EXPECT_EQ(city_ns::land_row_value(city, 5), 0);
    EXPECT_EQ(log_count("land row 5: 0"), 1u);
    EXPECT_EQ(city_ns::land_row_value(city, 6), 0);

    EXPECT_EQ(city_ns::land_row_value(city, 128), 0);
    EXPECT_EQ(log_count("land_row_value: row 128 outside 0..127"), 1u);
}

} // namespace
