/*
 * Checks how buildings are demolished, priced, bought up and built over. A test puts sprites on
 * the fixture's map, sets rules, cash or marks, calls building_demolish, demolish_preview or
 * building_replace, and then compares the result with the map and the books. Calls within one test
 * share the city, the state and the map, so their order matters: a cleared cell stays cleared for
 * the next call. The demolish calls take a position on the view instead of a cell; the cell's y is
 * the given row plus twice the level, so (30, 24) at level 3 means cell (30, 30).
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
using city::DemolishKind;
using city::DemolishResult;
using city::ReplaceResult;
using vlm::sim::transport::Cell;
using vlm::test::log_count;
using Removal = vlm::test::BuildingsOnMap;

constexpr int hotel_price = 100 * 8000 / 4; // every price word is 100, the divisor 4
// Indexes into building_marks: the first is checked after building_replace, the other two after
// building_demolish.
constexpr std::size_t built_over = 0, town_building_bought = 2, town_cell_removed = 3;

// A free removal still reports the full total of 200000, but books nothing, leaves the cash alone
// and sets no mark. A caller that wants the money spent has to read booked, not total.
TEST_F(Removal, TownBuildingBoughtAndRemoved) {
    for (const bool free : {true, false}) {
        SCOPED_TRACE(free);
        // The first pass turns the cell into own land, so the town building has to be put back
        // before the paid pass.
        put(30, 30, ground, 240);
        city.state.building_marks = {};
        const auto cash = state.cash;
        const DemolishResult r = city::building_demolish(city, state, 30, 24, 3, free);
        EXPECT_EQ(r.kind, DemolishKind::town_building);
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.total, hotel_price); // no offer figures yet: the removal alone
        EXPECT_EQ(r.building.removal, hotel_price);
        EXPECT_EQ(r.building.category, 4);
        EXPECT_EQ(r.cells, (std::vector<Cell>{{30, 30}}));
        EXPECT_EQ(sprite(30, 30), city::sprite_code::own_land);
        EXPECT_EQ(r.booked, free ? 0 : hotel_price);
        EXPECT_EQ(state.cash, free ? cash : cash - hotel_price);
        EXPECT_EQ(city.state.building_marks[town_building_bought], free ? 0 : 1);
    }
}

TEST_F(Removal, TownBuildingRefusals) {
    // Track on the cell.
    put(30, 30, ground, 240, 17);
    DemolishResult r = city::building_demolish(city, state, 30, 24, 3, false);
    EXPECT_EQ(r.code, code::town_track);
    EXPECT_EQ(r.message, city::building_message::ground_taken);
    EXPECT_EQ(sprite(30, 30), 240);
    // The log shows the code and then the message word, low byte first: 0x3914 appears as (0x14,
    // 0x39).
    EXPECT_EQ(log_count("demolish at (30, 30) L3: refused with -32 (0x14, 0x39)"), 1u);

    // Not enough cash.
    put(40, 40, ground, 241);
    // One below the price of 200000, the closest amount that must still be refused. The refusal
    // comes before the map or the cash is touched.
    state.cash = hotel_price - 1;
    r = city::building_demolish(city, state, 40, 34, 3, false);
    EXPECT_EQ(r.no_money, 1);
    EXPECT_EQ(sprite(40, 40), 241);
    EXPECT_EQ(state.cash, hotel_price - 1);
    EXPECT_EQ(log_count("demolish: town building 0xf1 at (40, 40) L3 costs 200000, cash 199999: refused"), 1u);

    // A town site the player owns falls back to "not a subsidiary" of the own-building run; nothing at all
    // gives "nothing there".
    state.cash = 10'000'000;
    put(50, 50, ground, 158);
    city::ma_write(city, 50, 50, 0x08);
    r = city::building_demolish(city, state, 50, 44, 3, false);
    EXPECT_EQ(r.code, code::not_a_subsidiary);
    r = city::building_demolish(city, state, 60, 54, 3, false);
    EXPECT_EQ(r.code, code::no_building);
    put(60, 60, ground, 255);
    r = city::building_demolish(city, state, 60, 54, 3, false);
    EXPECT_EQ(r.level, 2); // under the ground
    EXPECT_EQ(r.code, code::no_building);
}

TEST_F(Removal, MultiCellTownBuildingGoesWhole) {
    // The vectors are compared in order, so this is also the order in which the cells must be
    // reported: the anchor (50, 50) first, though the calls below point at (49, 51), the last one.
    const std::vector<Cell> block{{50, 50}, {50, 51}, {49, 50}, {49, 51}};
    for (const Cell c : block)
        put(c.x, c.y, ground, 170);
    // The preview finds the same building and cells as the real call but leaves the sprites, so
    // the demolition after it still meets a whole block.
    const DemolishResult preview = city::demolish_preview(city, state, 49, 45, 3);
    EXPECT_EQ(preview.kind, DemolishKind::town_building);
    EXPECT_EQ(preview.cells, block);
    EXPECT_EQ(sprite(50, 50), 170);
    const DemolishResult r = city::building_demolish(city, state, 49, 45, 3, false);
    EXPECT_EQ(r.cells, block);
    EXPECT_EQ(std::make_pair(r.building.x, r.building.y), std::make_pair(50, 50)); // priced on its first cell
    for (const Cell c : block)
        EXPECT_EQ(sprite(c.x, c.y), city::sprite_code::own_land);
}

// With both rules on, single town cells can be demolished, and the player pays for the land as
// well as the removal. For sprite 188 that is 200000 + 250 = 200250; for the field 179 the removal
// is free and the 250 for land remain.
TEST_F(Removal, TownCellsUnderDemolishTown) {
    network.rules.modern = true;
    network.rules.tweak_demolish_town = true;
    struct Case {
        std::uint8_t sprite;
        int removal;
    };
    // Land of one cell: its own 2 x 2 value (100, the cell is no own land) doubled, x 5 / 4.
    constexpr int land = 2 * 100 * 5 / 4;
    const Case cases[] = {{188, hotel_price}, {189, hotel_price}, {179, 0}};
    int x = 30;
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.sprite));
        // A fresh cell for each case: x runs 40, 50, 60, which keeps the cell cleared before out
        // of the next land value.
        x += 10;
        put(x, 30, ground, c.sprite);
        const auto cash = state.cash;
        const DemolishResult r = city::building_demolish(city, state, x, 24, 3, false);
        EXPECT_EQ(r.kind, DemolishKind::town_cell);
        EXPECT_EQ(r.building.removal, c.removal);
        EXPECT_EQ(r.land, land);
        EXPECT_EQ(r.total, c.removal + land);
        EXPECT_EQ(state.cash, cash - c.removal - land);
        EXPECT_EQ(sprite(x, 30), city::sprite_code::own_land);
    }
    // The land part adds up over the cases to 3 x 250 = 750; the removals are not part of the
    // holdings.
    EXPECT_EQ(state.land_holdings, 3 * land);
    // Still 1 after three removals: the mark is a flag, not a counter.
    EXPECT_EQ(city.state.building_marks[town_cell_removed], 1);

    // Without the tweak a field is no one's to demolish; it shows the id of a resort, so it is no subsidiary.
    network.rules.tweak_demolish_town = false;
    put(90, 30, ground, 179);
    EXPECT_EQ(city::building_demolish(city, state, 90, 24, 3, false).code, code::not_a_subsidiary);
    EXPECT_EQ(sprite(90, 30), 179);
}

TEST_F(Removal, LandPriceOfNothingValued) {
    // Own land all round: the sum is 0, and 100 stands in for it.
    const std::vector<Cell> cells{{30, 30}, {31, 30}};
    EXPECT_EQ(city::land_price(city, state, cells, ground), 100 * 5 / 4);
    EXPECT_EQ(city::land_price(city, state, {}, ground), 0);
}

// The content of the cell raises the price by a quarter for 179 and by half for 188, while 240
// leaves it as it is. Both rules are needed: with modern off, 188 stays at 1000 although the tweak
// is still set.
TEST_F(Removal, LandContentSurcharge) {
    network.rules.modern = true;
    network.rules.tweak_land_content_surcharge = true;
    EXPECT_EQ(city::land_content_price(city, 179, 1000), 1250);
    EXPECT_EQ(city::land_content_price(city, 188, 1000), 1500);
    EXPECT_EQ(city::land_content_price(city, 240, 1000), 1000);
    network.rules.modern = false;
    EXPECT_EQ(city::land_content_price(city, 188, 1000), 1000);
}

TEST_F(Removal, OwnOfficeTowerStoreysFromItsMark) {
    auto request = at(18, 0, 30, 30);
    ASSERT_EQ(city::building_tool(city, state, request, true, true).code, 0);
    ASSERT_EQ(city.state.subsidiaries.count[18], 1);
    struct Case {
        std::uint8_t ma;
        // Mark 0xA8 reads as 1 storey and 0xAD, five higher, as 6. The integer division comes
        // before the factor 2000: 400 / 48 gives 8, so one storey costs 16000, and 2400 / 48 gives
        // 50, so six cost 100000.
        int storeys, price;
    };
    // The price word 100 scaled by storeys / the height limit 12, x 8000 / 4.
    const Case cases[] = {{0xA8, 1, 100 * 1 * 4 / 48 * 2000}, {0xAD, 6, 100 * 6 * 4 / 48 * 2000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.storeys);
        city::ma_write(city, 30, 30, c.ma);
        const DemolishResult r = city::demolish_preview(city, state, 30, 24, 3);
        EXPECT_EQ(r.kind, DemolishKind::own);
        EXPECT_EQ(r.request.storeys, c.storeys);
        EXPECT_EQ(r.result.price, c.price);
    }
    // The mark of the last case is still on the cell, so this demolition is priced for six
    // storeys. Reordering the cases would change the booked sum.
    const DemolishResult r = city::building_demolish(city, state, 30, 24, 3, false);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.booked, 100 * 6 * 4 / 48 * 2000);
    EXPECT_EQ(sprite(30, 30), city::sprite_code::own_land);
    EXPECT_EQ(city.state.subsidiaries.count[18], 0);
}

TEST_F(Removal, BuildOverRefusedByAnOwnedTownBuilding) {
    put(30, 30, ground, 240);
    // Records the town hotel as a subsidiary of the player. That alone turns a building that could
    // be bought into one that refuses the build-over, before anything is bought.
    city.state.subsidiaries.alloc(4, 30, 30);
    const ReplaceResult r = city::building_replace(city, state, at(11, 0, 30, 30));
    EXPECT_EQ(r.result.code, code::town_own);
    EXPECT_EQ(r.result.message, city::building_message::ground_taken);
    EXPECT_TRUE(r.bought.empty());
    EXPECT_EQ(sprite(30, 30), 240);
    EXPECT_EQ(state.cash, 10'000'000);
}

TEST_F(Removal, BuildOverFailingLeavesTheBoughtCellsCleared) {
    put(30, 30, ground, 240);
    // Track under the site's 2 x 2 block, which covers x 29..30 and y 30..31. The town building on
    // (30, 30) is taken off first and the placement then fails on this cell; the map keeps the
    // clearing, but no cost is booked.
    network.layers.set_track_sprite(29, 31, ground, 17);
    const ReplaceResult r = city::building_replace(city, state, at(11, 0, 30, 30));
    EXPECT_EQ(r.result.code, code::ground_taken);
    ASSERT_EQ(r.bought.size(), 1u);
    EXPECT_EQ(sprite(30, 30), city::sprite_code::own_land);
    EXPECT_EQ(state.cash, 10'000'000);
    EXPECT_EQ(r.booked, 0);
}

TEST_F(Removal, BuildOverBuysAndPlaces) {
    put(30, 30, ground, 240);
    put(29, 31, ground, 235);
    // Material for the new site; the removals need none of their own here.
    goods(30, 20, 1);
    const ReplaceResult r = city::building_replace(city, state, at(11, 0, 30, 30));
    ASSERT_EQ(r.result.code, 0);
    EXPECT_EQ(r.bought.size(), 2u);
    EXPECT_EQ(r.removal, 2 * hotel_price);
    EXPECT_EQ(r.total, 3 * hotel_price); // the removals and the leisure site's own price; its land is own now
    EXPECT_EQ(r.booked, 3 * hotel_price);
    EXPECT_EQ(state.cash, 10'000'000 - 3 * hotel_price);
    EXPECT_EQ(sprite(29, 31), 170);
    EXPECT_EQ(city.state.building_marks[built_over], 1);

    // Nothing in the way: a plain placement.
    goods(60, 50, 1);
    const ReplaceResult plain = city::building_replace(city, state, at(11, 0, 60, 60));
    EXPECT_EQ(plain.result.code, 0);
    EXPECT_TRUE(plain.bought.empty());
    EXPECT_EQ(plain.booked, hotel_price);
}

} // namespace
