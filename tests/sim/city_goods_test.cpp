#include <cstdint>
#include <optional>

#include <gtest/gtest.h>

#include <vlm/sim/city/goods.hpp>

#include "city_fixture.hpp"

namespace {

using vlm::sim::city::GoodsPile;
using vlm::sim::city::Reservation;
using vlm::sim::transport::Cell;
using vlm::test::log_count;
using CityGoods = vlm::test::CityOnFlatMap;
namespace city_ns = vlm::sim::city;

TEST_F(CityGoods, PileUnderAViewPosition) {
    put(10, 20, 3, 11, 252); // two units on level 3 of (10, 20): view position (10, 14)
    EXPECT_EQ(city_ns::goods_at(network, 10, 14, 5), (GoodsPile{10, 20, 3, 2, 11}));
    EXPECT_EQ(city_ns::goods_at(network, 10, 14, 3), (GoodsPile{10, 20, 3, 2, 11}));
    EXPECT_EQ(city_ns::goods_at(network, 10, 14, 2), std::nullopt);
    EXPECT_EQ(city_ns::goods_at(network, 10, 14, -1), std::nullopt);
    put(10, 22, 4, 11, 17); // a track piece above it hides it
    EXPECT_EQ(city_ns::goods_at(network, 10, 14, 5), std::nullopt);

    // From view level 12 on the search stops below the ground (level 2 here).
    put(50, 52, 1, 11, 254);
    EXPECT_EQ(city_ns::goods_at(network, 50, 50, 11), (GoodsPile{50, 52, 1, 4, 11}));
    EXPECT_EQ(city_ns::goods_at(network, 50, 50, 14), std::nullopt);
    put(50, 54, 2, 1, 251);
    EXPECT_EQ(city_ns::goods_at(network, 50, 50, 14), (GoodsPile{50, 54, 2, 1, 1}));
    // Levels whose cell lies off the map are passed over.
    put(60, 127, 3, 1, 253);
    EXPECT_EQ(city_ns::goods_at(network, 60, 121, 5), (GoodsPile{60, 127, 3, 3, 1}));
}

TEST_F(CityGoods, RemoveAndMove) {
    put(10, 10, 2, 11, 253);
    put(11, 10, 2, 11);
    put(12, 10, 2, 11, 251);
    put(13, 10, 2, 1);
    const GoodsPile pile{10, 10, 2, 3, 11};

    for (const Cell target : {Cell{12, 10}, Cell{13, 10}, Cell{128, 10}}) {
        SCOPED_TRACE(target.x);
        EXPECT_FALSE(city_ns::goods_move(network, pile, target));
        EXPECT_EQ(log_count(fmt::format("goods move (10, 10) L2 -> ({}, 10): cells not as expected", target.x)), 1u);
    }
    EXPECT_EQ(network.layers.track_byte(10, 10, 2), 253);
    ASSERT_TRUE(city_ns::goods_move(network, pile, {11, 10}));
    EXPECT_EQ(network.layers.track_byte(10, 10, 2), 255);
    EXPECT_EQ(network.layers.track_byte(11, 10, 2), 253);
    EXPECT_FALSE(city_ns::goods_move(network, pile, {11, 10})); // nothing left at the source

    EXPECT_FALSE(city_ns::goods_remove(network, pile));
    EXPECT_TRUE(city_ns::goods_remove(network, GoodsPile{11, 10, 2, 3, 11}));
    EXPECT_EQ(network.layers.track_byte(11, 10, 2), 255);
    put(14, 10, 2, 11, 17);
    EXPECT_FALSE(city_ns::goods_remove(network, GoodsPile{14, 10, 2, 1, 11}));
    EXPECT_EQ(network.layers.track_byte(14, 10, 2), 17);
}

TEST_F(CityGoods, FreeCellOnTheSpiral) {
    const GoodsPile pile{30, 30, 2, 2, 11};
    EXPECT_EQ(city_ns::goods_free_cell(network, &city, pile), std::nullopt); // no cell of ground 11
    EXPECT_EQ(city_ns::goods_free_cell(network, &city, GoodsPile{30, 30, 2, 2, 5}), std::nullopt);

    // The spiral's first steps: +x, +y, then two steps -x.
    put(29, 31, 2, 11);
    put(28, 31, 2, 11, 251);
    EXPECT_EQ(city_ns::goods_free_cell(network, &city, pile), (Cell{29, 31}));
    city.state.reservations.push_back(Reservation{.cells = {{29, 31}}});
    put(32, 30, 2, 11); // reached in ring 3
    EXPECT_EQ(city_ns::goods_free_cell(network, nullptr, pile), (Cell{29, 31}));
    EXPECT_EQ(city_ns::goods_free_cell(network, &city, pile), (Cell{32, 30}));

    // The walk goes on from cells off the map: from (127, 0) ring 6 reaches (124, 3).
    put(124, 3, 2, 11);
    EXPECT_EQ(city_ns::goods_free_cell(network, nullptr, GoodsPile{127, 0, 2, 1, 11}), (Cell{124, 3}));
}

TEST_F(CityGoods, TransferTakesAndPutsAtMostFour) {
    put(5, 5, 2, 11, 252);
    put(5, 5, 3, 11, 253);
    EXPECT_EQ(city_ns::pile_transfer(city, 5, 5, 2, 7, true, 0, true), 4); // dry run
    EXPECT_EQ(network.layers.track_byte(5, 5, 2), 252);
    EXPECT_EQ(city_ns::pile_transfer(city, 5, 5, 2, 7, true, 0, false), 4);
    EXPECT_EQ(network.layers.track_byte(5, 5, 2), 255);
    EXPECT_EQ(network.layers.track_byte(5, 5, 3), 251);

    // Putting fills up to 4 units a level on the named ground only.
    EXPECT_EQ(city_ns::pile_transfer(city, 5, 5, 2, 7, false, 11, false), 4);
    EXPECT_EQ(network.layers.track_byte(5, 5, 2), 254);
    EXPECT_EQ(network.layers.track_byte(5, 5, 3), 251);
    EXPECT_EQ(city_ns::pile_transfer(city, 5, 5, 2, 4, false, 1, false), 0);

    // A hint of 3 or more tries the ground level, then level 2.
    for (auto [x, y] : {std::pair{6, 5}, {6, 6}, {7, 6}, {6, 7}})
        network.layers.mh[static_cast<std::size_t>(x + 128 * y)] = 16; // the corners of (6, 6): ground level 4
    put(6, 6, 4, 1, 253);
    put(6, 6, 2, 1);
    put(6, 6, 5, 1);
    EXPECT_EQ(city_ns::pile_transfer(city, 6, 6, 5, 3, false, 1, false), 3);
    EXPECT_EQ(network.layers.track_byte(6, 6, 4), 254);
    EXPECT_EQ(network.layers.track_byte(6, 6, 2), 252);
    EXPECT_EQ(network.layers.track_byte(6, 6, 5), 255);

    // Track and road block goods; refusals change nothing.
    put(7, 7, 2, 11, 40);
    const auto before = network.layers;
    EXPECT_EQ(city_ns::pile_transfer(city, 7, 7, 2, 2, false, 11, false), 0);
    EXPECT_EQ(city_ns::pile_transfer(city, 5, 5, 2, 0, true, 0, false), 0);
    EXPECT_EQ(city_ns::pile_transfer(city, -1, 5, 2, 2, true, 0, false), 0);
    EXPECT_EQ(network.layers, before);
    put(8, 8, 2, 11);
    city.state.reservations.push_back(Reservation{.cells = {{8, 8}}});
    const auto reserved = network.layers;
    EXPECT_EQ(city_ns::pile_transfer(city, 8, 8, 2, 2, false, 11, false), 0);
    EXPECT_EQ(network.layers, reserved);
    put(8, 8, 2, 11, 252);
    EXPECT_EQ(city_ns::pile_transfer(city, 8, 8, 2, 2, true, 0, false), 2); // taking from it is allowed
}

TEST_F(CityGoods, SpreadRoundACell) {
    // Room for 4 units on each of the two cells of the first ring.
    put(20, 20, 2, 11);
    put(21, 20, 2, 11);
    put(21, 21, 2, 11);
    const auto before = network.layers;
    EXPECT_EQ(city_ns::pile_spread(city, 20, 20, 2, -6, false, 1, 11), 0);
    EXPECT_EQ(city_ns::pile_spread(city, 20, 20, 2, -10, false, 1, 11), 2);
    EXPECT_EQ(network.layers, before);

    EXPECT_EQ(city_ns::pile_spread(city, 20, 20, 2, 6, false, 3, 11), 0);
    EXPECT_EQ(network.layers.track_byte(20, 20, 2), 255); // the centre is never used
    EXPECT_EQ(network.layers.track_byte(21, 20, 2), 254);
    EXPECT_EQ(network.layers.track_byte(21, 21, 2), 252);
    EXPECT_EQ(city_ns::pile_spread(city, 20, 20, 2, 7, true, 1, 0), 1);
    EXPECT_EQ(network.layers.track_byte(21, 20, 2), 255);
    EXPECT_EQ(city_ns::pile_spread(city, 20, 20, 2, 0, true, 1, 0), 0);
}

} // namespace
