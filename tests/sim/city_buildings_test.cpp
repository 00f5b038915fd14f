/*
 * Checks building_tool, the one entry for placing and removing buildings, together with the
 * refusal messages and the counts behind the port and airport limits. A test builds a request with
 * at(), whose last argument turns it into a removal, and passes two flags: free, which skips the
 * cost, and apply, without which the call only checks and prices. The result carries a code, a
 * message, the price and what was booked, and these are compared with the map, the cash, the
 * subsidiaries and the counts. Money or material running short leaves the code at 0, so a result
 * of 0 does not by itself mean that something was built. Successive calls in a test build on the
 * map left by the earlier ones.
 */
#include <cstdint>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <vlm/sim/city/buildings.hpp>

#include "building_fixture.hpp"

namespace {

namespace city = vlm::sim::city;
namespace code = city::building_code;
namespace message = city::building_message;
using city::BuildingEffect;
using city::BuildingKind;
using city::BuildingResult;
using vlm::sim::transport::Cell;
using vlm::test::log_count;
using Placement = vlm::test::BuildingsOnMap;

// Tool numbers as a request carries them. They are not the subsidiary categories: a hotel, tool
// 12, is counted under category 4.
constexpr int hotel = 12, office = 18, airport = 22, port = 23;
constexpr int hotel_price_word = 100; // every price word of the fixture

/// Index of a tool's price words: the variant counts of the fixture's tools before it.
constexpr int hotel_prices = 2 + 4;
// Adds up to 64. The terms follow the tools from 10 to 22, zeros included, so a changed variant
// count in the fixture has to be changed here too.
constexpr int port_prices = 2 + 4 + 9 + 6 + 6 + 8 + 3 + 9 + 15 + 1 + 0 + 0 + 1;

TEST_F(Placement, DryRunPricesAndLeavesTheMap) {
    // Variant 4 gets a price of its own, so a lookup that forgot the variant would give 200000
    // instead of 500000.
    city.state.price_words[hotel_prices + 4] = 250;
    // Values that fit no building used here, to show that even a dry run rewrites both footprint
    // words.
    city.state.footprint_width = 5;
    city.state.footprint_height = 7;
    const auto before = network.layers;
    const BuildingResult r = city::building_tool(city, state, at(hotel, 4, 30, 30), false, false);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.accepted, 1);
    EXPECT_EQ(r.applied, 0);
    EXPECT_EQ(r.id, 236);
    EXPECT_EQ(r.level, ground);
    EXPECT_EQ(std::make_pair(r.x, r.y), std::make_pair(30, 30));
    EXPECT_EQ(r.price, 500'000); // 250 x 8000 / 4
    EXPECT_EQ(r.land, 0);        // own land all round
    EXPECT_EQ(r.material, 1);
    EXPECT_EQ(r.booked, 0);
    EXPECT_EQ(network.layers, before);
    EXPECT_EQ(state.cash, 10'000'000);
    EXPECT_EQ(std::make_pair(city.state.footprint_width, city.state.footprint_height),
              std::make_pair(std::int16_t{1}, std::int16_t{1}));
    // The leisure site's size byte sets the words even in a dry run.
    city::building_tool(city, state, at(11, 2, 30, 30), false, false);
    EXPECT_EQ(std::make_pair(city.state.footprint_width, city.state.footprint_height),
              std::make_pair(std::int16_t{2}, std::int16_t{3}));
}

// Each foreign cell in the widened footprint adds 100, up to 300, and the sum is taken x 16 / 4.
// The footprint is x 28..30 and y 30..32, so (31, 30) lies outside and costs nothing, while the
// five cells of the last case stop at 300 and cost 1200, not 2000.
TEST_F(Placement, LandCostOfTheWidenedFootprint) {
    struct Case {
        std::vector<Cell> foreign; ///< cells of the widened footprint that are not own land
        int land;
    };
    // The 2 x 2 block at (30, 30) covers x 29..30 and y 30..31; its land takes one more column and row.
    const Case cases[] = {
        {{}, 0},
        {{{31, 30}}, 0},
        {{{28, 30}}, 100 * 16 / 4},
        {{{30, 32}, {29, 32}}, 200 * 16 / 4},
        {{{28, 30}, {28, 31}, {28, 32}, {29, 32}, {30, 32}}, 300 * 16 / 4}, // at most 300
    };
    const auto clean = network.layers;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.land);
        // Foreign cells of the case before would otherwise be counted again.
        network.layers = clean;
        for (const Cell cell : c.foreign)
            put(cell.x, cell.y, ground, 11);
        const BuildingResult r = city::building_tool(city, state, at(11, 0, 30, 30), false, false);
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.land, c.land);
    }
}

TEST_F(Placement, PortPricesAtATenthAndIsLimitedToFive) {
    // 250 x 800 / 4 gives 50000, where the usual factor of 8000 would give 500000.
    city.state.price_words[port_prices] = 250;
    for (int y = 40; y < 46; ++y)
        for (int x = 35; x < 42; ++x)
            put(x, y, ground, 52);
    goods(40, 30, 1);
    const auto request = at(port, 0, 40, 41);
    BuildingResult r = city::building_tool(city, state, request, false, false);
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.kind, BuildingKind::port);
    EXPECT_EQ(r.orientation, 0);
    EXPECT_EQ(r.price, 250 * 800 / 4);
    EXPECT_EQ(r.land, 300 * 16 / 4); // water is no own land
    EXPECT_EQ(std::make_pair(city.state.footprint_width, city.state.footprint_height),
              std::make_pair(std::int16_t{3}, std::int16_t{3}));

    // The limit looks at this count, not at the map, so no five ports have to be built first. The
    // refusal comes before booking, unlike that of a second airport.
    city.state.port_count = 5;
    r = city::building_tool(city, state, request, false, true);
    EXPECT_EQ(r.code, code::port_limit);
    EXPECT_EQ(r.message, message::port_limit);
    EXPECT_EQ(r.booked, 0);
    EXPECT_EQ(city.state.port_count, 5);
    EXPECT_EQ(state.cash, 10'000'000);

    // The same request now passes, and the port pays for its land as well: 50000 + 1200 = 51200.
    network.rules.tweak_more_ports = true;
    r = city::building_tool(city, state, request, false, true);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(city.state.port_count, 6);
    EXPECT_EQ(r.booked, 250 * 800 / 4 + 1200);
    EXPECT_TRUE(r.news.empty()); // news 132 greets only the first port
    EXPECT_EQ(city.state.subsidiaries.count_all(), 0u);

    // Removing it counts it off and clears the water; the ships of its dock go.
    r = city::building_tool(city, state, at(port, 0, 40, 41, true), true, true);
    // The count falls from 6 back to 5 and the cells turn to water, sprite 52, not to own land as
    // they do after a removal ashore.
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(city.state.port_count, 5);
    EXPECT_EQ(r.effects, (std::vector<BuildingEffect>{{BuildingEffect::ships_removed, 40, 43, -1}}));
    EXPECT_EQ(sprite(39, 42), 52);
}

// The price word is scaled by storeys over the height limit: 3 of 12 storeys give 100 x 12 / 48 =
// 25, so 50000, and 6 give 100000. A request of 0 storeys takes the default word, and a limit of 0
// gives a price of 0 with a log line instead of a division by zero.
TEST_F(Placement, OfficeTowerScalesByStoreys) {
    struct Case {
        int storeys, limit, price;
    };
    // clang-format off
    const Case cases[] = {
        {0, 12, 100 * 3 * 4 / (12 * 4) * 8000 / 4}, // the default storeys word: 3
        {6, 12, 100 * 6 * 4 / (12 * 4) * 8000 / 4},
        {6,  0, 0},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.storeys << " of " << c.limit);
        // The height limit byte of tower 0, the one used by variant 0 of the office tool.
        city.tables.set_u8(9 * 152 - 840, static_cast<std::uint8_t>(c.limit));
        auto request = at(office, 0, 30, 30);
        request.storeys = c.storeys;
        const BuildingResult r = city::building_tool(city, state, request, false, false);
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.price, c.price);
    }
    EXPECT_EQ(log_count("building tool: tower 0 has height limit 0"), 2u); // the price and the material word
}

// An index past the price words gives a price of 0 and a log line, and the request still passes
// with its material count unharmed.
TEST_F(Placement, PriceIndexPastTheWords) {
    // Raises the count of tool 10 from 2 to 40, which moves the office's first price word from 47
    // to 85. Variant 4 of group 2 lies 14 words further on, at 99, past the last word 81.
    network.tables.set_u16(vlm::sim::transport::Tables::variant_counts + 2 * 10, 40);
    auto request = at(office, 4, 30, 30);
    request.group = 2;
    const BuildingResult r = city::building_tool(city, state, request, false, false);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.price, 0);
    EXPECT_EQ(r.material, 1);
    EXPECT_EQ(log_count("building tool: price word 99 outside 0..81"), 1u);
}

// A full round: the paid hotel takes money and one unit of material and enters the subsidiary
// table; its removal costs the same 200000, leaves own land and takes the entry out again.
TEST_F(Placement, HotelBuiltAsSubsidiaryAndRemoved) {
    goods(30, 20, 1);
    BuildingResult r = city::building_tool(city, state, at(hotel, 0, 30, 30), false, true);
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.message, 0);
    EXPECT_EQ(r.applied, 1);
    EXPECT_EQ(sprite(30, 30), 240);
    EXPECT_EQ(r.booked, 200'000);
    EXPECT_EQ(state.cash, 9'800'000);
    EXPECT_EQ(state.expenses[2][0], 200'000);
    EXPECT_EQ(network.layers.track_byte(30, 20, ground), 253); // one unit of material taken
    // A reference, so the check after the removal sees the changed table and not a copy.
    const auto& subs = city.state.subsidiaries;
    ASSERT_EQ(subs.count[4], 1);
    EXPECT_EQ(r.subsidiary, 0);
    EXPECT_EQ(std::make_tuple(subs.x[0], subs.y[0], subs.this_year[0], subs.last_year[0]),
              std::make_tuple(30, 30, 2, 100));

    r = city::building_tool(city, state, at(hotel, 0, 30, 30, true), false, true);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.land, 0);
    EXPECT_EQ(r.booked, 200'000);
    EXPECT_EQ(sprite(30, 30), city::sprite_code::own_land);
    EXPECT_EQ(subs.count[4], 0);
}

// The same sprite as a built hotel, but without an entry in the subsidiary table, which is what
// decides here. The cost is booked before that lookup, so 200000 are gone although the building
// stays. Town buildings are bought and removed through building_demolish.
TEST_F(Placement, RemovingATownHotelBooksAndRefuses) {
    put(30, 30, ground, 240);
    const BuildingResult r = city::building_tool(city, state, at(hotel, 0, 30, 30, true), false, true);
    EXPECT_EQ(r.code, code::not_a_subsidiary);
    EXPECT_EQ(r.message, message::not_a_subsidiary);
    EXPECT_EQ(r.booked, 200'000);
    EXPECT_EQ(state.cash, 9'800'000);
    EXPECT_EQ(sprite(30, 30), 240);
}

// Both shortages stop the call before the map changes, and both keep code 0. Missing money shows
// in no_money, missing material in the message, so a caller has to look at these as well as at the
// code.
TEST_F(Placement, MoneyAndMaterialStopBeforeTheMap) {
    const auto before = network.layers;
    // One below the price of 200000, so a comparison that let the player go into debt by one would
    // show.
    state.cash = 199'999;
    BuildingResult r = city::building_tool(city, state, at(hotel, 0, 30, 30), false, true);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.no_money, 1);
    EXPECT_EQ(r.applied, 0);
    EXPECT_EQ(r.accepted, 1);

    // With enough cash the material check is reached; nothing is booked for it, so the cash is
    // still whole afterwards.
    state.cash = 10'000'000;
    r = city::building_tool(city, state, at(hotel, 0, 30, 30), false, true); // no goods anywhere
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.message, message::material_short);
    EXPECT_EQ(r.booked, 0);
    EXPECT_EQ(state.cash, 10'000'000);
    EXPECT_EQ(network.layers, before);
    EXPECT_EQ(city.state.subsidiaries.count_all(), 0u);
}

TEST_F(Placement, AirportsPlanesAndNews) {
    // Free: no money needed, nothing booked, and still the news and the planes.
    state.cash = 0;
    BuildingResult r = city::building_tool(city, state, at(airport, 0, 30, 30), true, true);
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.booked, 0);
    EXPECT_EQ(r.news, (std::vector<std::int32_t>{57}));
    EXPECT_EQ(r.effects, (std::vector<BuildingEffect>{{BuildingEffect::airport_placed, 30, 30, -1}}));
    EXPECT_EQ(city.state.airport_count, 1);
    // The pieces run from 60 + 84 = 144 for the first; the ninth, offset 8, would be 152 and is
    // stored 80 lower, as 72.
    EXPECT_EQ(sprite(28, 32), 60 + 84 + 8 - 80); // the airport's last piece
    EXPECT_EQ(city.state.subsidiaries.count_all(), 0u);

    // A second one without more airports is refused after its cost was booked.
    state.cash = 10'000'000;
    // Material for the second airport, so that the limit and not a shortage is what stops it.
    goods(60, 60, 2);
    r = city::building_tool(city, state, at(airport, 0, 70, 70), false, true);
    EXPECT_EQ(r.code, code::airport_limit);
    EXPECT_EQ(r.message, message::airport_limit);
    EXPECT_EQ(r.booked, 200'000);
    EXPECT_EQ(state.cash, 9'800'000);
    EXPECT_EQ(city.state.airport_count, 1);
    EXPECT_EQ(sprite(70, 70), city::sprite_code::own_land);

    // Removing the only airport.
    r = city::building_tool(city, state, at(airport, 0, 30, 30, true), true, true);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(city.state.airport_count, 0);
    EXPECT_EQ(r.effects, (std::vector<BuildingEffect>{{BuildingEffect::airport_removed, 30, 30, -1}}));
    EXPECT_EQ(sprite(28, 32), city::sprite_code::own_land);

    // None left to remove.
    put(30, 30, ground, 60 + 84);
    // One first piece alone on the map, with the airport count at 0: the removal looks for all
    // pieces of the block before it gets as far as the count.
    r = city::building_tool(city, state, at(airport, 0, 30, 30, true), true, true);
    EXPECT_EQ(r.code, code::no_building); // the block is not whole
}

// A reservation holds its cells for one building. Variant 0 of the hotel is refused on the cell
// reserved for variant 1, and so is the 2 x 2 site at (31, 30), whose block covers x 30..31 and y
// 30..31 and so takes in (30, 30).
TEST_F(Placement, ReservedCells) {
    city.state.reservations.push_back({hotel, 1, 0, 0, 30, 24, 3, ground, {{30, 30}}});
    BuildingResult r = city::building_tool(city, state, at(hotel, 0, 30, 30), true, true);
    EXPECT_EQ(r.code, code::reserved);
    EXPECT_EQ(r.message, message::ground_taken);
    EXPECT_EQ(sprite(30, 30), city::sprite_code::own_land);
    // A building whose cells only touch the reserved cell is refused too.
    r = city::building_tool(city, state, at(11, 0, 31, 30), true, true);
    EXPECT_EQ(r.code, code::reserved);

    // The building the reservation was made for may use the cell, and placing it uses the
    // reservation up.
    r = city::building_tool(city, state, at(hotel, 1, 30, 30), true, true);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(sprite(30, 30), 241);
    EXPECT_TRUE(city.state.reservations.empty());
}

// Tool 13 has 6 variants, 0 to 5, so variant 6 is the first one past the end. The refusal gives a
// code and a log line but no message for the player.
TEST_F(Placement, UnknownBuildingHasNoMessage) {
    const BuildingResult r = city::building_tool(city, state, at(13, 6, 30, 30), false, true);
    EXPECT_EQ(r.code, code::no_building);
    EXPECT_EQ(r.message, 0);
    EXPECT_EQ(log_count("building tool: tool 13 variant 6 group 0 has no building"), 1u);
}

// Track matters only on cells the building really covers: (28, 31) is in the widened land
// footprint of the site but outside its block, and does no harm. For the tower the extra cell also
// needs room above, four levels up, while the anchor cell is not refused for track at that height.
TEST_F(Placement, GroundChecks) {
    struct Case {
        const char* what;
        int tool, variant, group;
        Cell track;
        int level;
        int code;
    };
    // Leisure site 170 (2 x 2) and office tower 162, whose extra cell is (31, 30), at (30, 30).
    // clang-format off
    const Case cases[] = {
        {"track in the block",       11, 0, 0, {29, 31}, ground,     code::ground_taken},
        {"track beside the block",   11, 0, 0, {28, 31}, ground,     0},
        {"track under a tower cell", 18, 0, 2, {31, 30}, ground,     code::ground_taken},
        {"track above a tower cell", 18, 0, 2, {31, 30}, ground + 4, code::no_tower_room},
        {"track above the anchor",   18, 0, 2, {30, 30}, ground + 4, 0},
    };
    // clang-format on
    const auto clean = network.layers;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Takes away the track of the case before, which would otherwise block later cases.
        network.layers = clean;
        network.layers.set_track_sprite(c.track.x, c.track.y, c.level, 17);
        auto request = at(c.tool, c.variant, 30, 30);
        request.group = c.group;
        const BuildingResult r = city::building_tool(city, state, request, false, false);
        EXPECT_EQ(r.code, c.code);
    }
}

// Several codes share a message, -4, -6 and -13 for example, so a message cannot be turned back
// into its code. A message of 0 means that there is nothing to show, both for success and for
// codes such as -16 and -80.
TEST_F(Placement, RefusalMessages) {
    struct Case {
        int code;
        std::uint16_t message;
    };
    const Case cases[] = {{-1, 0x5C14},  {-3, 0x0E23},  {-4, 0x3914},  {-6, 0x3914},  {-7, 0x2814},  {-9, 0x2E14},
                          {-10, 0x5F14}, {-11, 0x0F23}, {-12, 0x2814}, {-13, 0x3914}, {-14, 0x7523}, {-15, 0x7623},
                          {-16, 0},      {-17, 0},      {-20, 0x7714}, {-33, 0x3914}, {-34, 0x3914}, {-35, 0x3914},
                          {-80, 0},      {-2, 0x2814},  {-5, 0x2814},  {-8, 0x2E14},  {0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(city::refusal_message(c.code), c.message);
    }
}

} // namespace

namespace {

// Parks are kept apart from other buildings: the price leaves the cash directly and is added to
// park_investment, while the expenses table stays as it was and no subsidiary is entered. They
// still use material unless the tweak is on.
TEST_F(Placement, ParksArePaidFromTheCash) {
    goods(30, 20, 1);
    const auto expenses = state.expenses;
    BuildingResult r = city::building_tool(city, state, at(15, 0, 30, 30), false, true);
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.booked, hotel_price_word * 2000);
    EXPECT_EQ(state.cash, 10'000'000 - r.booked);
    EXPECT_EQ(state.park_investment, r.booked);
    EXPECT_EQ(state.expenses, expenses);
    EXPECT_EQ(city.state.subsidiaries.count_all(), 0u);
    EXPECT_EQ(network.layers.track_byte(30, 20, ground), 253);

    // Green buildings without material.
    network.rules.tweak_green_without_material = true;
    // No goods were put near (60, 60), so without the tweak this call would end in a material
    // shortage.
    r = city::building_tool(city, state, at(15, 1, 60, 60), false, true);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.message, 0);
    EXPECT_EQ(log_count("building 0xb5: no material needed (tweak.green_without_material, 1 units kept)"), 1u);
    // Removing a park takes its price from the cash again, but adds nothing to the investment.
    const auto investment = state.park_investment;
    // Money spent on tearing a park down is no investment, so the figure taken just before has to
    // stay.
    r = city::building_tool(city, state, at(15, 1, 60, 60, true), false, true);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(state.park_investment, investment);
    EXPECT_EQ(sprite(60, 60), city::sprite_code::own_land);
}

// The cases run on one map and their order is part of the test. The second 172 is silent because
// the first still stands, and 171 is silent because 170 was built just before it; moved ahead of
// 170, it would take the news of category 1.
TEST_F(Placement, NewsOfFirstBuildings) {
    struct Case {
        int tool, variant;
        std::vector<std::int32_t> news;
    };
    // clang-format off
    const Case cases[] = {
        {15, 7, {61}},       // id 191
        {11, 2, {39}},       // the first 172
        {11, 2, {}},         // a second one
        {11, 0, {83}},       // the first of category 1
        {11, 1, {}},         // 171 shares category 1 with 170
        {16, 2, {102}},      // 178
        {16, 1, {103}},      // 151
        {15, 2, {98}},       // a green park 182
        {12, 0, {}},
    };
    // clang-format on
    int x = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tool << "/" << c.variant);
        // Eight columns apart, so no building gets in the way of the next: x runs from 18 to 82.
        x += 8;
        const BuildingResult r = city::building_tool(city, state, at(c.tool, c.variant, x, 60), true, true);
        ASSERT_EQ(r.code, 0);
        EXPECT_EQ(r.news, c.news);
    }
}

TEST_F(Placement, FullTablesStopAfterTheChecks) {
    // Another category than the hotel's own is filled, which shows that the 512 entries are shared
    // by all categories.
    city.state.subsidiaries.count[16] = 512;
    BuildingResult r = city::building_tool(city, state, at(hotel, 0, 30, 30), true, true);
    EXPECT_EQ(r.code, code::subsidiaries_full);
    EXPECT_EQ(r.message, message::subsidiaries_full);
    // Applied is 1 although the map stays as it was: it tells that money and material passed, not
    // that the building stands. Check the code as well.
    EXPECT_EQ(r.applied, 1);
    EXPECT_EQ(sprite(30, 30), city::sprite_code::own_land);
    city.state.subsidiaries.count[16] = 0;

    // 508 more catalogue rows: a 2 x 2 block would reach 512.
    for (int i = 0; i < 508; ++i) {
        // Sprites on levels 6 and 7 make a different pair for each i, since i % 120 and i / 120
        // together give i back. Equal pairs could share a catalogue row and leave the table short
        // of full.
        network.layers.set_cell_sprite(i % 128, 100 + i / 128, 6, static_cast<std::uint8_t>(2 + i % 120));
        network.layers.set_cell_sprite(i % 128, 100 + i / 128, 7, static_cast<std::uint8_t>(2 + i / 120));
    }
    // The 2 x 2 block may need a new row for each of its four cells. If the fixture came to use
    // fewer rows, the refusal below would no longer be tested, so this stops the test first.
    ASSERT_GE(network.layers.used_catalogue_rows() + 4, 512);
    r = city::building_tool(city, state, at(11, 0, 30, 30), true, true);
    EXPECT_EQ(r.code, 0);
    // A full catalogue keeps code 0 and shows in the message alone, and applied stays 0, unlike
    // with the full subsidiary table above.
    EXPECT_EQ(r.message, message::catalogue_full);
    EXPECT_EQ(r.applied, 0);
    EXPECT_EQ(sprite(30, 30), city::sprite_code::own_land);
    r = city::building_tool(city, state, at(hotel, 0, 30, 30), true, true); // one cell still fits
    EXPECT_EQ(r.message, 0);
}

TEST_F(Placement, PierOnOpenWater) {
    for (int y = 40; y < 44; ++y)
        for (int x = 37; x < 42; ++x)
            put(x, y, ground, 52);
    put(41, 41, ground, 9); // a shore sprite on the first side turns the pier round
    // Lists sprite 9 as a shore sprite for the pier. It has to match the sprite put on (41, 41),
    // or the pier would keep its first orientation.
    city.tables.set_u16(15916, 9);
    BuildingResult r = city::building_tool(city, state, at(11, 3, 40, 41), true, true);
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.kind, BuildingKind::small_pier);
    EXPECT_EQ(r.orientation, 1);
    EXPECT_EQ(r.news, (std::vector<std::int32_t>{131}));
    EXPECT_EQ(city.state.subsidiaries.count[3], 1);
    // Its pieces are the piece list's from 32 on.
    EXPECT_EQ(sprite(40, 41), 60 + 32);
    EXPECT_EQ(sprite(39, 42), 60 + 35);

    r = city::building_tool(city, state, at(11, 3, 40, 41, true), true, true);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(sprite(39, 42), 52);
    EXPECT_EQ(city.state.subsidiaries.count[3], 0);

    // Land without water.
    r = city::building_tool(city, state, at(11, 3, 60, 60), true, true);
    // The refusal depends on the ground alone: the call is free, and the cells are own land with
    // nothing on them.
    EXPECT_EQ(r.code, code::no_pier_site);
    EXPECT_EQ(r.message, message::no_pier_site);
}

} // namespace

namespace {

/// A hill falling by one level per row toward +y from row 59 to row 61, for the slope building of id 1
/// (resort variant 3) anchored at (40, 60): its four cells are (40, 60) and (40, 61) one level up, then
/// (39, 61) and (39, 60).
struct SlopePlacement : vlm::test::BuildingsOnMap {
    // Sets up the hill, the tables of the slope building and the two lower cells, on top of what
    // the shared fixture has prepared.
    SlopePlacement() {
        // Heights are stored row by row, four units to a level: 20 up to row 59, 16 in row 60 and
        // 12 from row 61 on. Rows beyond 61 are therefore flat.
        for (int y = 0; y < 128; ++y)
            for (int x = 0; x < 128; ++x)
                network.layers.mh[static_cast<std::size_t>(y * 128 + x)] = static_cast<std::uint8_t>(y <= 59   ? 20
                                                                                                     : y == 60 ? 16
                                                                                                               : 12);
        set_size_word(13932 + 1, 0x11);
        const int steps[] = {3, 5, 7, 0};
        // Each id has four 16-bit words in both tables, 8 bytes in all, so + 8 skips id 0 and
        // reaches id 1. The sprites become 200 to 203, in the order in which the cells are
        // visited.
        for (std::uint32_t s = 0; s < 4; ++s) {
            city.tables.set_u16(15944 + 8 + 2 * s, static_cast<std::uint16_t>(steps[s]));
            city.tables.set_u16(15960 + 8 + 2 * s, static_cast<std::uint16_t>(200 + s));
        }
        put(39, 61, ground, 255);
        put(39, 60, ground, 0);
    }
    // Writes a single byte, so the sizes of the neighbouring ids stay as they are.
    void set_size_word(std::uint32_t offset, std::uint8_t value) { city.tables.set_u8(offset, value); }
    // Reads the four cells in the order the sprites were given, the first two one level up because
    // they stand higher on the hill. A wrong order or level shows as a mismatch in the vector.
    std::vector<std::uint8_t> slope_sprites() const {
        return {sprite(40, 60, ground + 1), sprite(40, 61, ground + 1), sprite(39, 61), sprite(39, 60)};
    }
};

// Builds, builds again, damages and removes the slope building. The removal compares all four
// sprites with the tables first, so one missing piece refuses it and leaves the other three in
// place.
TEST_F(SlopePlacement, BuiltAndClearedOnItsHill) {
    BuildingResult r = city::building_tool(city, state, at(14, 3, 40, 60), true, true);
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.kind, BuildingKind::slope);
    EXPECT_EQ(slope_sprites(), (std::vector<std::uint8_t>{200, 201, 202, 203}));
    EXPECT_EQ(city.state.subsidiaries.count[10], 1);

    // Placing again finds its cells taken.
    r = city::building_tool(city, state, at(14, 3, 40, 60), true, true);
    EXPECT_EQ(r.code, code::slope_taken);

    // One sprite gone: the building is not whole.
    network.layers.set_cell_sprite(39, 60, ground, 0);
    r = city::building_tool(city, state, at(14, 3, 40, 60, true), true, true);
    EXPECT_EQ(r.code, code::slope_incomplete);
    EXPECT_EQ(r.message, message::not_there);
    // Puts back the fourth sprite of the table, 203, and the building counts as whole again.
    network.layers.set_cell_sprite(39, 60, ground, 203);
    r = city::building_tool(city, state, at(14, 3, 40, 60, true), true, true);
    EXPECT_EQ(r.code, 0);
    // All four cells end as 255, also (39, 60), which held 0 before the building was placed.
    EXPECT_EQ(slope_sprites(), (std::vector<std::uint8_t>{255, 255, 255, 255}));
    EXPECT_EQ(city.state.subsidiaries.count[10], 0);
}

// Both calls are dry runs, so the slope is judged before anything is applied. At row 90 the ground
// is level, as the heights stop falling at row 61.
TEST_F(SlopePlacement, OtherGround) {
    // The other direction (id 0) does not fit this hill, nor does flat ground.
    EXPECT_EQ(city::building_tool(city, state, at(14, 2, 40, 60), true, false).code, code::slope_unfit);
    EXPECT_EQ(city::building_tool(city, state, at(14, 3, 40, 90), true, false).code, code::slope_unfit);
}

} // namespace

namespace {

// More than five ports are in play when the count is above 5, when the current ship index is 5 or
// more, as it counts from 0, or when a sixth ship record is in use. One of these is enough; an
// index of -1 does not count.
TEST_F(Placement, CountsThatKeepTheLimitTweaksOn) {
    struct Case {
        std::uint16_t ports;
        std::int16_t current;
        std::size_t records;
        bool sixth_in_use, beyond;
    };
    // clang-format off
    const Case cases[] = {
        {5,  4, 5, false, false},
        {6,  0, 5, false, true},
        {5,  5, 5, false, true},  // the ship serves a sixth record
        {5, -1, 6, false, false}, // a free sixth record counts for nothing
        {5,  0, 6, true,  true},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ports << " " << c.current << " " << c.records);
        city.state.port_count = c.ports;
        state.ships.ship_current = c.current;
        state.ships.records.assign(c.records, {});
        // Index 5 exists only in cases with six records, so a new case that sets this flag needs
        // records of at least 6.
        if (c.sixth_in_use) state.ships.records[5].in_use = 1;
        EXPECT_EQ(city::ports_beyond_five(city, state), c.beyond);
    }
    // One airport is within the normal limit; the answer changes at the second.
    city.state.airport_count = 1;
    EXPECT_FALSE(city::several_airports(city));
    city.state.airport_count = 2;
    EXPECT_TRUE(city::several_airports(city));
}

} // namespace
