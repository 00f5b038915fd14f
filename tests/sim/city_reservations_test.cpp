/*
 * Checks that a planned building can be held in the city's list without touching cash or map, and
 * that sketching later draws the listed plans. The tests share the fixture's city, state and
 * network. With its last argument true, reserve_building adds an accepted plan to
 * city.state.reservations; with false it is a dry run. sketch_reservations then reads that list,
 * writes sprites and leaves the list as it was. Refusals come back as a code in BuildingResult,
 * and some tests also compare the log.
 */
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include <vlm/sim/city/buildings.hpp>
#include <vlm/sim/city/detail.hpp>

#include "building_fixture.hpp"

namespace {

namespace city = vlm::sim::city;
namespace code = city::building_code;
using city::BuildingResult;
using city::Reservation;
using vlm::sim::transport::Cell;
using vlm::test::log_count;
using Reserving = vlm::test::BuildingsOnMap;

TEST_F(Reserving, KindsThatCannotBeReserved) {
    struct Case {
        int tool, variant;
        bool remove;
        int code;
    };
    // clang-format off
    const Case cases[] = {
        {14, 2, false, code::reserve_kind}, // slope building
        {14, 4, false, code::reserve_kind}, // marina
        {11, 3, false, code::reserve_kind}, // pier
        {23, 0, false, code::reserve_kind}, // port
        {12, 0, true,  code::reserve_kind},
        {13, 6, false, code::no_building},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tool << "/" << c.variant);
        // The remove flag is what turns 12/0 away here: other tests reserve the same tool and
        // variant without it.
        const BuildingResult r = city::reserve_building(city, state, at(c.tool, c.variant, 30, 30, c.remove), true);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.message, city::refusal_message(c.code));
    }
    // The calls above all asked to be applied, so an empty list shows that a refusal stores
    // nothing.
    EXPECT_TRUE(city.state.reservations.empty());
    EXPECT_EQ(city.state.has_reservations, 0);
}

TEST_F(Reserving, ReserveKeepsTheCashAndTheMap) {
    const auto layers = network.layers;
    BuildingResult r = city::reserve_building(city, state, at(11, 0, 30, 30), false);
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(city.state.reservations.empty()); // not applied

    r = city::reserve_building(city, state, at(11, 0, 30, 30), true);
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(std::make_tuple(r.price, r.land, r.material, r.booked), std::make_tuple(0, 0, 0, 0));
    EXPECT_EQ(state.cash, 10'000'000);
    EXPECT_EQ(network.layers, layers);
    ASSERT_EQ(city.state.reservations.size(), 1u);
    // The stored ys is the map row less two per level: 30 - 2 * 3 = 24. From (30, 30) the four
    // cells extend toward smaller x and larger y.
    EXPECT_EQ(city.state.reservations[0],
              (Reservation{11, 0, 0, 0, 30, 24, 3, ground, {{30, 30}, {30, 31}, {29, 30}, {29, 31}}}));
    EXPECT_EQ(city.state.has_reservations, 1);
    EXPECT_EQ(log_count("reserved tool 11 variant 0 id 0xaa at (30, 30) L3: 4 cells"), 1u);
}

TEST_F(Reserving, OverlapsAndOwnLand) {
    ASSERT_EQ(city::reserve_building(city, state, at(11, 0, 30, 30), true).code, 0);
    // The same level may not share a cell.
    EXPECT_EQ(city::reserve_building(city, state, at(12, 0, 29, 31), true).code, code::reserved);
    // Another level may: own land floating on level 4 above (30, 30).
    put(30, 30, ground + 1, city::sprite_code::own_land);
    // One level up, the same map cell has ys 30 - 2 * 4 = 22, so ys is moved together with
    // view_level.
    auto above = at(12, 0, 30, 30);
    above.ys = 30 - 2 * (ground + 1);
    above.view_level = ground + 1;
    const BuildingResult r = city::reserve_building(city, state, above, true);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.level, ground + 1);
    EXPECT_EQ(city.state.reservations.size(), 2u);

    // Ground that takes the building but is not own land.
    network.tables.set_u8(vlm::sim::transport::Tables::content_classes + 0, 128);
    put(60, 60, ground, 0);
    const BuildingResult field = city::reserve_building(city, state, at(12, 0, 60, 60), true);
    EXPECT_EQ(field.code, code::reserve_not_own_land);
    // The ground would take the building, so accepted is 1 even though the reservation is refused;
    // success has to be read from code.
    EXPECT_EQ(field.accepted, 1);
    EXPECT_EQ(field.price, 100 * 8000 / 4); // the dry run's prices stay with a refusal
    EXPECT_EQ(city.state.reservations.size(), 2u);
}

TEST_F(Reserving, SketchDrawsEveryReservationAndKeepsTheList) {
    ASSERT_EQ(city::reserve_building(city, state, at(11, 0, 30, 30), true).code, 0);
    ASSERT_EQ(city::reserve_building(city, state, at(12, 0, 40, 40), true).code, 0);
    // Enters the list without passing the checks of reserve_building, with ys 50 - 2 * 3 = 44, the
    // value the refusal logs.
    city.state.reservations.push_back({12, 0, 0, 0, 50, 44, 3, ground, {{50, 50}}});
    put(50, 50, ground, 11); // the third no longer stands on ground that takes it
    const auto list = city.state.reservations;
    city::sketch_reservations(city, state);
    EXPECT_EQ(sprite(29, 31), 170);
    EXPECT_EQ(sprite(40, 40), 240);
    EXPECT_EQ(city.state.reservations, list);
    EXPECT_EQ(state.cash, 10'000'000);
    EXPECT_EQ(log_count("reservation sketch of tool 12 at (50, 44) refused with -6"), 1u);
}

// The sketch covers x 48 to 49 and y 51 to 52, so it meets the leisure site in (49, 51) and the
// tower in (48, 51). Whole buildings go: 4 + 1 = 5 cells. The three leisure cells outside the
// sketch become own land.
TEST_F(Reserving, SketchClearsWholeTownBuildingsInTheWay) {
    // A town leisure site (2 x 2) and a town office tower stand where a 2 x 2 leisure site is sketched.
    for (const Cell c : {Cell{50, 50}, Cell{50, 51}, Cell{49, 50}, Cell{49, 51}})
        put(c.x, c.y, ground, 170);
    put(48, 51, ground, 155);
    city::ma_write(city, 48, 51, 0x9B);
    const BuildingResult r = city::building_sketch(city, state, at(11, 1, 49, 51));
    EXPECT_EQ(r.code, 0);
    for (const Cell c : {Cell{49, 51}, Cell{49, 52}, Cell{48, 51}, Cell{48, 52}})
        EXPECT_EQ(sprite(c.x, c.y), 171);
    for (const Cell c : {Cell{50, 50}, Cell{50, 51}, Cell{49, 50}})
        EXPECT_EQ(sprite(c.x, c.y), city::sprite_code::own_land);
    // The tower's ma value has to go with its sprite, or the new building would stand on a
    // leftover 0x9B.
    EXPECT_EQ(city::ma_read(city, 48, 51), 0);
    EXPECT_EQ(log_count("building sketch: tool 11 variant 1 at (49, 45) L3: 5 cell(s) cleared, code 0"), 1u);
}

} // namespace
