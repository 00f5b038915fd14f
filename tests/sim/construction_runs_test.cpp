/*
 * Checks what a building or land command does when it goes through apply: the code and amount it
 * returns, the cash it books, the map and city state it leaves behind, and whether the action
 * counter of the random source moves. The tests share one target that points at the fixture's
 * state, network and city, so within a test each command sees what the earlier ones did. Bad field
 * values are refused before the counter moves, while a command that passes those checks can be
 * counted even though the tool then refuses it. One test skips apply and feeds hand-made building
 * results to the translation into codes.
 */
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include <vlm/sim/city/buildings.hpp>
#include <vlm/sim/commands/execute.hpp>
#include <vlm/sim/commands/run_helpers.hpp>
#include <vlm/sim/rng.hpp>

#include "building_fixture.hpp"

namespace {

namespace city = vlm::sim::city;
namespace cmd = vlm::sim::cmd;
namespace bcode = city::building_code;
using cmd::Code;
using cmd::Result;

constexpr int hotel = 12;
// 100 * 8000 / 4 gives 200,000, the unit in which the amounts of the placing, replacing and
// demolishing tests are counted.
constexpr int hotel_price = 100 * 8000 / 4; // every price word is 100, the divisor 4

/// The building map with a random source on the city and a target over all of it.
struct ConstructionRuns : vlm::test::BuildingsOnMap {
    // The target keeps pointers into this fixture, so these objects must stay where they are for
    // the whole test. The city gets the random source because its action counter is what the tests
    // read back.
    ConstructionRuns() {
        city.rng = &rng;
        target.state = &state;
        target.rules = &network.rules;
        target.network = &network;
        target.city = &city;
    }

    // A free command books no cash. Some commands cannot be free at all and come back as
    // invalid_argument.
    Result apply(const cmd::Command& command, bool free = false) { return cmd::apply(command, target, free); }

    static cmd::BuildingPlace place(int tool, int variant, int x, int y) {
        cmd::BuildingPlace c;
        c.tool = tool;
        c.variant = variant;
        c.x = x;
        // ys is the map row less two for each level of the view: row 30 seen at level 3 is written
        // as 24. Demolish is different and takes the map row unshifted.
        c.ys = y - 2 * ground;
        c.view_level = ground;
        return c;
    }

    vlm::sim::Rng rng{1, vlm::sim::RngClock::game};
    cmd::Target target;
};

TEST_F(ConstructionRuns, PlaceBooksCountsAndFreeCostsNothing) {
    goods(30, 20, 2); // the building material
    const std::int64_t cash = state.cash;
    const Result r = apply(place(hotel, 0, 30, 30));
    EXPECT_EQ(r.code, Code::ok);
    EXPECT_EQ(r.detail, 0);
    EXPECT_EQ(r.amount, hotel_price);
    EXPECT_EQ(state.cash, cash - hotel_price);
    EXPECT_EQ(rng.actions, 1);

    // Only the booking is skipped for a free placement; the counter still goes from 1 to 2.
    const Result free = apply(place(hotel, 0, 60, 60), true);
    EXPECT_EQ(free.code, Code::ok);
    EXPECT_EQ(state.cash, cash - hotel_price);
    EXPECT_EQ(rng.actions, 2);

    // The same cell again: the tool's own refusal comes back as a building refusal with its message.
    const Result again = apply(place(hotel, 0, 30, 30));
    EXPECT_EQ(again.code, Code::building_refused);
    EXPECT_NE(again.detail, 0);
    // The message packs the speaker into the low byte and the dialog above it, so speaker 0x23
    // with dialog 0x39 would be 0x3923.
    EXPECT_EQ(again.speaker | (again.dialog << 8), city::refusal_message(again.detail));
}

TEST_F(ConstructionRuns, FieldChecksComeFirst) {
    struct Case {
        int tool, group, storeys, x, ys;
    };
    // clang-format off
    const Case cases[] = {
        // tool group storeys x    ys
        {  9,   0,    0,      30,  20},
        { 19,   0,    0,      30,  20},
        { 21,   0,    0,      30,  20},
        { 24,   0,    0,      30,  20},
        { 12,   3,    0,      30,  20},
        { 12,  -1,    0,      30,  20},
        { 12,   0,   17,      30,  20},
        { 12,   0,    0,     128,  20},
        { 12,   0,    0,      30, -31},
        { 12,   0,    0,      30, 128},
    };
    // clang-format on
    const auto layers = network.layers;
    // Each row spoils one field of an otherwise acceptable command. The ys of -31 is one less than
    // row 0 gives at level 15, which is 0 - 2 * 15 = -30.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tool << " " << c.group << " " << c.storeys << " " << c.x << " " << c.ys);
        cmd::BuildingPlace p = place(c.tool, 0, 30, 30);
        p.group = c.group;
        p.storeys = c.storeys;
        p.x = c.x;
        p.ys = c.ys;
        EXPECT_EQ(apply(p).code, Code::invalid_argument);
        // A reservation carries the same fields as a placement and has to be refused for the same
        // values.
        cmd::BuildingReserve reserve{p.tool, p.variant, p.group, p.storeys, p.x, p.ys, p.view_level};
        EXPECT_EQ(apply(reserve).code, Code::invalid_argument);
    }
    // Checked after the whole loop: not one of the refused commands may have moved the counter or
    // touched the map.
    EXPECT_EQ(rng.actions, 0);
    EXPECT_EQ(network.layers, layers);

    // A tool and variant that name no building pass the field checks, so the action is counted.
    EXPECT_EQ(apply(place(hotel, 40, 30, 30)).code, Code::invalid_argument);
    EXPECT_EQ(rng.actions, 1);
}

TEST_F(ConstructionRuns, BuildingResultsTurnIntoCodes) {
    // Missing money takes precedence over a building code: the last row has both and becomes
    // cannot_afford with dialog 12. Its amount is still 0, because the amount follows the code and
    // not the money flag.
    struct Case {
        std::int32_t code;
        std::uint16_t message;
        std::uint8_t no_money;
        std::int32_t booked;
        Code expected;
        std::int32_t amount;
        std::uint32_t dialog;
    };
    // clang-format off
    const Case cases[] = {
        // code                 message                         no_money booked  expected               amount dialog
        {0,                     0,                              0,       -500,   Code::ok,               -500,  0},
        {0,                     0,                              1,       0,      Code::cannot_afford,    1300,  12},
        {0,                     city::building_message::material_short, 0, 0,    Code::no_materials,     1300,  0x25},
        {0,                     city::building_message::catalogue_full, 0, 0,    Code::catalogue_full,   1300,  0xD1},
        {bcode::ground_taken,   city::building_message::ground_taken,   0, 0,    Code::building_refused, 0,     0x39},
        {bcode::airport_limit,  city::building_message::airport_limit,  1, 0,    Code::cannot_afford,    0,     12},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.code << " " << c.message);
        city::BuildingResult b;
        b.code = c.code;
        b.message = c.message;
        b.no_money = c.no_money;
        b.booked = c.booked;
        // A refusal with code 0 reports what the building would have cost, 1000 + 300 = 1300. A
        // result that went through reports the booked sum instead, sign included, as the -500 of
        // the first row shows.
        b.price = 1000;
        b.land = 300;
        const Result r = cmd::detail::from_building(b, city, state, false);
        EXPECT_EQ(r.code, c.expected);
        EXPECT_EQ(r.amount, c.amount);
        EXPECT_EQ(r.dialog, c.dialog);
        // The raw code is passed on unchanged, so a shortage told only by its message has a detail
        // of 0.
        EXPECT_EQ(r.detail, c.code);
    }
}

TEST_F(ConstructionRuns, ReplaceRefusedMidwayLeavesEverything) {
    // The town building is bought and cleared before the track in the footprint refuses the site.
    put(30, 30, ground, 240);
    network.layers.set_track_sprite(29, 31, ground, 17);
    // These copies are taken after the site is set up, so comparing against them shows that the
    // purchase and the clearing were both undone.
    const auto layers = network.layers;
    const auto city_state = city.state;
    const std::int64_t cash = state.cash;
    cmd::BuildingReplace replace{11, 0, 0, 0, 30, 30 - 2 * ground, ground};
    const Result r = apply(replace);
    EXPECT_EQ(r.code, Code::building_refused);
    EXPECT_EQ(r.detail, bcode::ground_taken);
    EXPECT_EQ(network.layers, layers);
    EXPECT_EQ(city.state, city_state);
    EXPECT_EQ(state.cash, cash);
    // The counter is not rolled back with the rest; the refused attempt still counts as one
    // action.
    EXPECT_EQ(rng.actions, 1);

    // Replacing and reserving have no free form, so the flag alone makes them invalid.
    EXPECT_EQ(apply(replace, true).code, Code::invalid_argument);
    EXPECT_EQ(apply(cmd::BuildingReserve{hotel, 0, 0, 0, 30, 24, 3}, true).code, Code::invalid_argument);
}

TEST_F(ConstructionRuns, ReplaceBuysPlacesAndRefusesOwnedTown) {
    put(30, 30, ground, 240);
    // This cell lies in the same footprint as (30, 30), so one command has to buy both buildings.
    // The bill is 3 * 200,000 = 600,000.
    put(29, 31, ground, 235);
    goods(30, 20, 1);
    const std::int64_t cash = state.cash;
    const Result r = apply(cmd::BuildingReplace{11, 0, 0, 0, 30, 30 - 2 * ground, ground});
    EXPECT_EQ(r.code, Code::ok);
    EXPECT_EQ(r.amount, 3 * hotel_price); // two removals and the leisure site itself
    EXPECT_EQ(state.cash, cash - 3 * hotel_price);
    EXPECT_EQ(sprite(29, 31), 170);

    // A town building the player owns already: refused whatever the tool made of it.
    put(60, 60, ground, 240);
    // The subsidiary entry on this cell is the only mark of ownership; the sprite is the same 240
    // that was bought without trouble above.
    city.state.subsidiaries.alloc(4, 60, 60);
    const Result own = apply(cmd::BuildingReplace{11, 0, 0, 0, 60, 60 - 2 * ground, ground});
    EXPECT_EQ(own.code, Code::building_refused);
    EXPECT_EQ(own.detail, bcode::town_own);
    EXPECT_EQ(sprite(60, 60), 240);
}

TEST_F(ConstructionRuns, RemoveTakesAReservationOnlyWhenNotFree) {
    // The rest of the test needs this reservation, hence the ASSERT. With ys 24 at level 3 it lies
    // on map row 30.
    ASSERT_EQ(apply(cmd::BuildingReserve{hotel, 0, 0, 0, 30, 24, 3}).code, Code::ok);
    EXPECT_EQ(rng.actions, 0); // a reservation does not move the counter
    ASSERT_EQ(city.state.reservations.size(), 1u);
    const cmd::BuildingRemove remove{hotel, 0, 0, 30, 24, 3};

    // Free: the reservation stays, and the tool finds no building of its own there.
    const Result free = apply(remove, true);
    EXPECT_NE(free.code, Code::ok);
    EXPECT_EQ(city.state.reservations.size(), 1u);
    EXPECT_EQ(rng.actions, 1);

    const auto layers = network.layers;
    // Giving up a reservation changes neither the map nor the counter, which stays at the 1 left
    // by the free attempt.
    EXPECT_EQ(apply(remove).code, Code::ok);
    EXPECT_EQ(city.state.reservations.size(), 0u);
    EXPECT_EQ(network.layers, layers);
    EXPECT_EQ(rng.actions, 1);
}

TEST_F(ConstructionRuns, DemolishFindsTheBuildingOrCountsNothing) {
    // An empty cell is a refusal by the tool and so is counted, unlike level 16 below, which is an
    // invalid field.
    const Result empty = apply(cmd::Demolish{30, 30, ground});
    EXPECT_EQ(empty.code, Code::building_refused);
    EXPECT_EQ(std::make_pair(empty.speaker, empty.dialog), std::make_pair(20u, 40u));
    EXPECT_EQ(empty.detail, bcode::no_building);
    EXPECT_EQ(rng.actions, 1);
    EXPECT_EQ(apply(cmd::Demolish{30, 30, 16}).code, Code::invalid_argument);

    goods(40, 30, 1);
    // The demolition below needs this hotel to stand, so a failed placement ends the test here.
    ASSERT_EQ(apply(place(hotel, 0, 40, 40)).code, Code::ok);
    const Result gone = apply(cmd::Demolish{40, 40, ground});
    EXPECT_EQ(gone.code, Code::ok);
    // The cleared cell stays the player's land and does not fall back to open ground.
    EXPECT_EQ(sprite(40, 40), city::sprite_code::own_land);
}

TEST_F(ConstructionRuns, BuildingDemolishOfATownBuilding) {
    put(30, 30, ground, 240);
    const std::int64_t cash = state.cash;
    const Result r = apply(cmd::BuildingDemolish{30, 30 - 2 * ground, ground});
    EXPECT_EQ(r.code, Code::ok);
    EXPECT_EQ(r.amount, hotel_price);
    EXPECT_EQ(state.cash, cash - hotel_price);
    EXPECT_EQ(rng.actions, 1);

    state.cash = 0;
    put(50, 50, ground, 240);
    // With no cash the result still names the price that was missing, and the building must be
    // left standing.
    const Result poor = apply(cmd::BuildingDemolish{50, 50 - 2 * ground, ground});
    EXPECT_EQ(poor.code, Code::cannot_afford);
    EXPECT_EQ(poor.dialog, 12u);
    EXPECT_EQ(poor.amount, hotel_price);
    EXPECT_EQ(sprite(50, 50), 240);
}

TEST_F(ConstructionRuns, GoodsPilesMoveOrGo) {
    // The last field chooses what happens to the pile: 0 moves it to another cell, 1 takes it
    // away.
    const cmd::DemolishGoods move{30, 30 - 2 * ground, ground, 0};
    goods(30, 30, 1);
    EXPECT_EQ(apply(move).code, Code::rules_classic);
    network.rules.modern = true;
    // The modern rule allows the command but not a free one. Neither this refusal nor the one
    // under the classic rules is counted.
    EXPECT_EQ(apply(move, true).code, Code::invalid_argument);
    EXPECT_EQ(rng.actions, 0);

    const Result moved = apply(move);
    EXPECT_EQ(moved.code, Code::ok);
    EXPECT_EQ(moved.index, ground);
    // A track byte of 255 means that the cell holds no pile any more.
    EXPECT_EQ(network.layers.track_byte(30, 30, ground), 255);
    EXPECT_EQ(rng.actions, 1);
    EXPECT_EQ(apply(move).detail, bcode::no_building); // nothing left there

    // A pile on ground of its own kind that no cell round it shares cannot move, but can go.
    put(60, 60, ground, 11, 253);
    const Result stuck = apply(cmd::DemolishGoods{60, 60 - 2 * ground, ground, 0});
    EXPECT_EQ(stuck.code, Code::no_goods_room);
    EXPECT_EQ(network.layers.track_byte(60, 60, ground), 253);
    // Taking the pile away needs no other cell to receive it, so it works right where the move has
    // just failed.
    EXPECT_EQ(apply(cmd::DemolishGoods{60, 60 - 2 * ground, ground, 1}).code, Code::ok);
    EXPECT_EQ(network.layers.track_byte(60, 60, ground), 255);
}

TEST_F(ConstructionRuns, LandWithoutABuildableLevelIsNoGround) {
    put(30, 30, ground, city::sprite_code::water); // the first corner lies on open water
    const std::int64_t cash = state.cash;
    const Result buy = apply(cmd::LandBuy{30, 30 - 2 * ground, 33, 33 - 2 * ground, ground});
    const Result sell = apply(cmd::LandSell{30, 30 - 2 * ground, 33, 33 - 2 * ground, ground});
    // Buying and selling must fail alike, with the same speaker and dialog.
    for (const Result& r : {buy, sell}) {
        EXPECT_EQ(r.code, Code::no_ground);
        EXPECT_EQ(std::make_pair(r.speaker, r.dialog), std::make_pair(0x23u, 0x39u));
    }
    EXPECT_EQ(state.cash, cash);
    EXPECT_EQ(rng.actions, 2); // counted although refused
    // These three break a field limit in the first corner, the second corner and the level in
    // turn. They are refused before counting, so the counter stays at 2.
    EXPECT_EQ(apply(cmd::LandBuy{128, 20, 32, 22, 0}).code, Code::invalid_argument);
    EXPECT_EQ(apply(cmd::LandSell{30, 20, 32, -31, 0}).code, Code::invalid_argument);
    EXPECT_EQ(apply(cmd::LandSell{30, 20, 32, 20, 16}).code, Code::invalid_argument);
    EXPECT_EQ(rng.actions, 2);
}

} // namespace
