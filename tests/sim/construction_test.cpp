/*
 * Checks the state validation and the price and map queries that track, station and super project
 * construction rest on. The tests call the functions directly on small hand-made states and
 * networks, mostly as tables of cases that start from a plain object and change one thing. Many
 * expected values sit on a limit: the end of a range, a product that no longer fits 16 or 32 bits,
 * or a station record that is not in use. Where a rule or a flag selects between wrapping and full
 * arithmetic, both results are pinned down.
 */
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "fake_hooks.hpp"
#include "log_capture.hpp"
#include <vlm/sim/city/land.hpp>
#include <vlm/sim/economy.hpp>
#include <vlm/sim/transport/construction.hpp>

namespace {

using namespace vlm::sim;
using namespace vlm::sim::transport;

// Most values sit at the top of their range, so a step of one leaves it: sub_tick 311 becomes 312,
// vehicle slot 51 becomes 52. The date is 29 February of year 4, which makes the day valid only
// while the year is a leap year.
GameState valid_state() {
    GameState s;
    s.year = 4;
    s.month = 2;
    s.day = 29;
    s.hour = 23;
    s.sub_tick = 311;
    s.weekday = 6;
    s.season = 3;
    s.vehicle_slot = 51;
    // The last of the five ship records that a new state holds.
    s.ships.ship_current = 4;
    return s;
}

TEST(GameStateCheck, ReportsTheFirstProblem) {
    EXPECT_EQ(check_game_state(valid_state()), std::nullopt);
    struct Case {
        const char* name;
        void (*change)(GameState&);
        std::optional<std::string> problem;
    };
    // The order of the checks matters because only the first problem is reported. The row with day
    // 0 and hour 99 shows that the date is looked at before the time.
    const Case cases[] = {
        {"year 0", [](GameState& s) { s.year = 0; }, "year 0 outside 1..999"},
        {"year 1000", [](GameState& s) { s.year = 1000; }, "year 1000 outside 1..999"},
        {"month 13", [](GameState& s) { s.month = 13; }, "month 13 outside 1..12"},
        {"day 0 before the time",
         [](GameState& s) {
             s.day = 0;
             s.hour = 99;
         },
         "day 0 outside 1..29 (year 4 month 2)"},
        {"29 February of a common year", [](GameState& s) { s.year = 5; }, "day 29 outside 1..28 (year 5 month 2)"},
        {"sub tick", [](GameState& s) { s.sub_tick = 312; },
         "time out of range: hour 23 sub_tick 312 weekday 6 season 3"},
        {"season", [](GameState& s) { s.season = 4; }, "time out of range: hour 23 sub_tick 311 weekday 6 season 4"},
        {"vehicle slot", [](GameState& s) { s.vehicle_slot = 52; }, "vehicle slot 52 outside 0..51"},
        {"4 ships",
         [](GameState& s) {
             s.ships.records.resize(4);
             // Index 4 would be outside four records, so it is set to 0 to leave the record count
             // as the only problem.
             s.ships.ship_current = 0;
         },
         "4 ship / 2 plane records (at least 5 / 2, planes in pairs)"},
        {"3 planes", [](GameState& s) { s.planes.resize(3); },
         "5 ship / 3 plane records (at least 5 / 2, planes in pairs)"},
        {"no planes", [](GameState& s) { s.planes.clear(); },
         "5 ship / 0 plane records (at least 5 / 2, planes in pairs)"},
        {"ship index 5", [](GameState& s) { s.ships.ship_current = 5; }, "ship record index 5 outside 0..4"},
        {"ship index -1", [](GameState& s) { s.ships.ship_current = -1; }, "ship record index -1 outside 0..4"},
        {"more ships and planes",
         [](GameState& s) {
             // The counts are minimums and not fixed sizes. With nine ships the index may go up to
             // 8, and six planes still form pairs.
             s.ships.records.resize(9);
             s.planes.resize(6);
             s.ships.ship_current = 8;
         },
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameState s = valid_state();
        c.change(s);
        EXPECT_EQ(check_game_state(s), c.problem);
    }
}

// Every fourth year is a leap year with no exception for centuries, so 1900 and 100 both have 29
// days in February. Months outside 1..12 count as 31 days and are not an error.
TEST(GameStateCheck, DaysInMonth) {
    for (auto [year, month, days] : {std::tuple{1900, 2, 29},
                                     {1901, 2, 28},
                                     {100, 2, 29},
                                     {1950, 13, 31},
                                     {1950, 0, 31},
                                     {3, 4, 30},
                                     {3, 12, 31},
                                     {3, 11, 30}})
        EXPECT_EQ(days_in_month(year, month), days) << year << "-" << month;
}

TEST(GameStateCheck, MoneyFitsInt32) {
    GameState s;
    // Both ends of the 32-bit range are still allowed; each change below pushes a single field one
    // or more past them.
    s.cash = std::numeric_limits<std::int32_t>::min();
    s.capital[11] = std::numeric_limits<std::int32_t>::max();
    EXPECT_TRUE(money_fits_int32(s));
    // The changes reach the scalar fields as well as single array elements, the last ones
    // included, so a loop that stops early would be noticed.
    for (auto change : std::initializer_list<void (*)(GameState&)>{
             [](GameState& g) { g.cash = -2147483649LL; }, [](GameState& g) { g.min_cash = 1LL << 31; },
             [](GameState& g) { g.profit = 1LL << 40; }, [](GameState& g) { g.aktiva[0] = 1LL << 31; },
             [](GameState& g) { g.capital[11] = 1LL << 31; }, [](GameState& g) { g.cash_hist[2][11] = 1LL << 31; }}) {
        GameState big = s;
        change(big);
        EXPECT_FALSE(money_fits_int32(big));
    }
}

TEST(Construction, CanAfford) {
    GameState s;
    s.cash = 100;
    EXPECT_TRUE(can_afford(s, 100));
    EXPECT_FALSE(can_afford(s, 101));
    EXPECT_TRUE(can_afford(s, -5));
    // The extremes rule out a check that subtracts the price from the cash: the smallest cash less
    // 1, and the largest cash less a negative price, would both overflow 64 bits.
    s.cash = std::numeric_limits<std::int64_t>::min();
    EXPECT_FALSE(can_afford(s, 1));
    s.cash = std::numeric_limits<std::int64_t>::max();
    EXPECT_TRUE(can_afford(s, std::numeric_limits<std::int32_t>::min()));
}

TEST(Construction, BookDragBooksTheBuiltShare) {
    vlm::test::LogCapture log;
    GameState s;
    economy::prepare_tick(s, {});
    s.cash = 10000;
    // With no visited cells there is nothing to divide by, so nothing is booked and a line is
    // logged instead.
    book_drag(s, TrackTool::rail, 1000, 3, 0);
    EXPECT_EQ(s.cash, 10000);
    EXPECT_EQ(log.lines_with("book_drag: visited 0 < 1 (built 3, shown 1000)").size(), 1u);
    // Three of four cells were built, so 1000 * 3 / 4 = 750 is booked. A rail bridge goes into the
    // first expense group, as the next check shows, and a road tunnel into the second.
    book_drag(s, TrackTool::rail_bridge, 1000, 3, 4);
    EXPECT_EQ(s.cash, 9250);
    EXPECT_EQ(s.expenses[0][0], 750);
    // 999 * 1 / 3 gives 333, which comes on top of no earlier road expense.
    book_drag(s, TrackTool::road_tunnel, 999, 1, 3);
    EXPECT_EQ(s.expenses[1][0], 333);

    EXPECT_EQ(pro_rata(1000, 3, 4), 750);
    EXPECT_EQ(pro_rata(1000, 3, -1), 0);
    // The product of two large ints does not wrap, and the share stays a price.
    EXPECT_EQ(pro_rata(2'000'000'000, 2'000'000'000, 4'000'000), 999'999'999);
    // 100,000 * 30,000 is 3 * 10^9 and already too large for a signed 32-bit product, although the
    // share itself is small.
    EXPECT_EQ(pro_rata(100'000, 30'000, 40'000), 75'000);
}

TEST(Construction, DragPrice) {
    // With divisor 4 a plain step costs 1000 / 4 = 250, so ten steps make 2500, and removal takes
    // a fifth of that, 500. The level multiplies the price and the land alike: by 2 at level 5 and
    // by 9 at level 0, where 2500 becomes 22,500 and land 7 becomes 63.
    const RuleParams params; // divisor 4, tunnel 27 / 50, bridge 50, monorail 500, removal 5
    // The fixed flag turns off the 16-bit wrap. A bridge of 1400 steps weighs 1400 * 50 = 70,000,
    // which wraps to 4464 and costs 4464 * 250 = 1,116,000. At 1000 steps the 50,000 reads as a
    // negative signed number and the price becomes 0.
    struct Case {
        const char* name;
        TrackTool tool;
        bool remove;
        int steps, land, level;
        bool diagonal, fixed;
        DragPrice price;
    };
    // Two tunnel steps cost 2 * 27 * 50 * 250 = 675,000. The monorail price is 500 * 250 = 125,000
    // even at level 7, where its land is still multiplied by four. The diagonal rows charge no
    // land. The last row stops at 249,999,999, which is 999,999,999 divided by 4.
    const Case cases[] = {
        {"rail at the ground", TrackTool::rail, false, 10, 7, 3, false, false, {2500, 7}},
        {"rail removed", TrackTool::rail, true, 10, 7, 3, false, false, {500, 7}},
        {"level 5 doubles", TrackTool::road, false, 10, 7, 5, false, false, {5000, 14}},
        {"level 0 times nine", TrackTool::road, false, 10, 7, 0, false, false, {22500, 63}},
        {"bridge steps wrap at 16 bits", TrackTool::rail_bridge, false, 1400, 0, 3, false, false, {1'116'000, 0}},
        {"fixed bridge steps", TrackTool::rail_bridge, false, 1400, 0, 3, false, true, {17'500'000, 0}},
        {"a wrapped negative figure costs nothing", TrackTool::rail_bridge, false, 1000, 0, 3, false, false, {0, 0}},
        {"fixed long bridge", TrackTool::rail_bridge, false, 1000, 0, 3, false, true, {12'500'000, 0}},
        {"tunnel", TrackTool::rail_tunnel, false, 2, 9, 3, false, false, {675'000, 9}},
        {"diagonal tunnel", TrackTool::road_tunnel, false, 200, 9, 5, true, false, {0, 0}},
        {"monorail", TrackTool::monorail, false, 200, 9, 7, false, false, {125'000, 36}},
        {"diagonal monorail", TrackTool::monorail, false, 200, 9, 7, true, false, {125'000, 0}},
        {"price limit", TrackTool::rail_tunnel, false, 30000, 0, 3, false, true, {249'999'999, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(drag_price_formula(c.tool, c.remove, c.steps, c.land, c.level, c.diagonal, c.fixed, params), c.price);
    }
}

TEST(Construction, SlopePriceAndItemCodes) {
    RuleParams params;
    // Levels weigh in as they do for a drag: 10,000 at level 3, nine times that at level 0.
    // Removal at level 5 is 10,000 * 2 / 5 = 4000.
    EXPECT_EQ(slope_price(0, false, params), 90000);
    EXPECT_EQ(slope_price(3, false, params), 10000);
    EXPECT_EQ(slope_price(5, true, params), 4000);
    // The same call must follow the currency in the rules: at level 2 the price is 40,000 * 3 / 6
    // = 20,000.
    params.economy_currency = 1; // divisor 6
    EXPECT_EQ(slope_price(2, false, params), 20000);
    EXPECT_EQ(item_code(TrackTool::road), 5);
    EXPECT_EQ(item_code(TrackTool::road_tunnel), 20);
    EXPECT_EQ(item_code(TrackTool::rail_bridge), 21);
    EXPECT_EQ(item_code(TrackTool::monorail), 24);
    // A value that is no track tool has no item code and gives 0 instead of reading past a table.
    EXPECT_EQ(item_code(static_cast<TrackTool>(9)), 0);
}

TEST(Construction, SuperProjectCostLines) {
    // Small lines: the same with and without the fix.
    for (const bool fixed : {false, true}) {
        // The fifth line is a tenth of the other four less the last count: 15 + 150 + 400 + 585 =
        // 1150, and 115 - 2 = 113. The total is all five lines, 1263, times 2500.
        const CostLines lines = cost_lines(0, 10, 5, 2, fixed, Currency::dm);
        EXPECT_EQ(lines.lines, (std::array<std::uint16_t, 5>{15, 150, 400, 585, 113}));
        EXPECT_EQ(lines.total, 1263 * 2500);
    }
    // The other project kind has dearer lines and a factor of 3750, but the first line and the
    // rule for the fifth are the same: 1360 / 10 - 2 = 134.
    EXPECT_EQ(cost_lines(1, 10, 5, 2, true, Currency::dm).lines,
              (std::array<std::uint16_t, 5>{15, 300, 450, 595, 134}));
    EXPECT_EQ(cost_lines(1, 10, 5, 2, true, Currency::dm).total, 1494 * 3750);

    // Large lines wrap at 16 bits without the fix, and the fifth line is computed from the wrapped ones.
    const CostLines wrapped = cost_lines(0, 1000, 0, 100, false, Currency::dm);
    EXPECT_EQ(wrapped.lines, (std::array<std::uint16_t, 5>{1000, 15000, 35000, 54000, 62830}));
    // Read as signed 16-bit numbers the lines are 1000, 15000, -30536, -11536 and -2706, which add
    // up to -28778. A negative total is therefore the expected result here.
    EXPECT_EQ(wrapped.total, -28778 * 2500);
    const CostLines fixed = cost_lines(0, 1000, 0, 100, true, Currency::dm);
    // Without wrapping the first four lines add up to 105,000, so the fifth is 10,500 - 100 =
    // 10,400.
    EXPECT_EQ(fixed.lines, (std::array<std::uint16_t, 5>{1000, 15000, 35000, 54000, 10400}));
    EXPECT_EQ(fixed.total, 115400 * 2500);
}

/// A network whose station records r are in use with ranking words.
Network with_stations(std::initializer_list<std::uint16_t> words) {
    // The records are filled from 0 without a gap, because the ranking stops at the first free
    // one. Byte 0 marks a record as used, and the ranking word at offset 8 is stored high byte
    // first.
    Network network;
    std::uint64_t r = 0;
    for (const std::uint16_t word : words) {
        network.stations.set_byte(r, 0, 1);
        network.stations.set_word_be(r, 8, word);
        ++r;
    }
    return network;
}

TEST(Construction, StationRank) {
    Network network = with_stations({5, 9, 5, 1});
    network.stations.set_word_be(5, 8, 100); // behind the first free record: not counted
    // The rank is one more than the number of records with a larger word. Both stations with 5
    // share rank 2 because only the 9 beats them, and the station with 1 comes fourth.
    EXPECT_EQ(station_rank(network, 1), 1);
    EXPECT_EQ(station_rank(network, 0), 2);
    EXPECT_EQ(station_rank(network, 2), 2);
    EXPECT_EQ(station_rank(network, 3), 4);
    // A record that is not in use has no rank, which is told by 0.
    EXPECT_EQ(station_rank(network, 60), 0);
}

TEST(Construction, StationValues) {
    struct Case {
        const char* name;
        std::uint8_t kind;
        std::uint16_t stage;
        bool larger_country_station;
        int expansion, value;
    };
    // Kind 0x40 is the large station, with double the figures. Stage 53 is binary 110101, so it
    // contains the bit 4 that gives the large station its track value but not the bit 8 of the
    // small one; the small station still counts 80,000 there and can no longer be expanded.
    const Case cases[] = {
        {"small", 0x00, 0x0000, false, 400'050, 0},
        {"large with its track", 0x40, 0x0004, false, 800'050, 160'000},
        {"small with its track", 0x00, 0x0008, false, 400'050, 80'000},
        {"stage bit 0x1000", 0x00, 0x1000, false, 0, 0},
        {"stage bit 0x2000", 0x40, 0x2000, false, 0, 0},
        {"small at stage 53", 0x00, 53, false, 0, 80'000},
        {"large at stage 53", 0x40, 53, false, 800'050, 80'000 * 2},
        {"expandable country station", 0x00, 0x0000, true, 0, 0},
        {"expandable at stage 1", 0x00, 0x0001, true, 400'050, 0},
        {"large is not a country station", 0x40, 0x0000, true, 800'050, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Network network = with_stations({7});
        network.rules.tweak_larger_country_station = c.larger_country_station;
        network.stations.set_byte(0, 3, c.kind);
        // The stage lies low byte first in bytes 58 and 59, the other way round from the ranking
        // word.
        network.stations.set_byte(0, 58, static_cast<std::uint8_t>(c.stage));
        network.stations.set_byte(0, 59, static_cast<std::uint8_t>(c.stage >> 8));
        // The second argument is added to the base price, 400,000 + 50 for a small station, but
        // not when the answer is 0.
        EXPECT_EQ(network.station_sale_value(0, 50), c.expansion);
        EXPECT_EQ(network.station_value(0), c.value);
        // Whether a country station can be expanded depends on the rule and the kind alone, not on
        // the stage.
        EXPECT_EQ(network.country_station_expandable(0), c.larger_country_station && c.kind == 0);
    }
    Network empty;
    empty.rules.tweak_larger_country_station = true;
    // The rule is on, yet a record that is not in use is never expandable and has no value.
    EXPECT_FALSE(empty.country_station_expandable(0));
    EXPECT_EQ(empty.station_sale_value(60, 0), 0);
    EXPECT_EQ(empty.station_value(60), 0);
}

/// An empty map on which direction 5 steps one column east and direction 3 one row south; every
/// cell's ground is at level 3 and holds nothing (sprite and track 255).
Network open_land() {
    // Step entries are two bytes for each direction, and the two row parities have their own
    // tables 18 bytes apart. Both get the same step here so that an area is a plain rectangle on
    // even and odd rows.
    Network network;
    for (const std::uint32_t parity : {0u, 18u})
        network.tables.set_u16(674 + parity + 2 * 5, 1);
    network.tables.set_u16(710 + 2 * 3, 1);
    network.layers.recount_uses();
    return network;
}

// A failed ASSERT leaves only this helper, so the calling test carries on after it.
void put_sprite(Network& network, int x, int y, int level, std::uint8_t sprite) {
    ASSERT_TRUE(network.layers.set_cell_sprite(x, y, level, sprite));
}

TEST(Construction, AreaValueIfFree) {
    struct Case {
        const char* name;
        void (*change)(Network&);
        int level;
        unsigned flags;
        int view_level;
        int value;
    };
    const auto none = [](Network&) {};
    // The area is three columns by two rows from (6, 6), so it covers columns 6 to 8 and rows 6
    // and 7. A free area is worth 1 plus the class of each cell, here 1 + 6 * 1 = 7, which keeps 0
    // for an area that is not free.
    const Case cases[] = {
        {"open land", none, 3, 0, 3, 7},
        {"a level below the ground", none, 2, 0, 3, 0},
        {"the cut view below the ground level", none, 3, 0, 2, 0},
        {"flags bit 2 asks for track", none, 3, 4, 3, 0},
        {"flags bit 0 refuses track", [](Network& n) { n.layers.track_rows[4] = 17; }, 4, 1, 3, 0},
        {"track classed by flags bit 1", [](Network& n) { n.layers.track_rows[4] = 17; }, 4, 2, 3, 0},
        {"a track byte of ground kind", [](Network& n) { n.layers.track_rows[4] = 3; }, 4, 2, 3, 7},
        {"sprite 54 above level 2", [](Network& n) { put_sprite(n, 7, 7, 4, 54); }, 4, 0, 3, 0},
        {"a sprite that takes nothing", [](Network& n) { put_sprite(n, 8, 6, 3, 7); }, 3, 0, 3, 0},
        {"ground sprites", [](Network& n) { put_sprite(n, 8, 6, 3, 6); }, 3, 0, 3, 7},
        {"the level above the ground is held", none, 5, 0x100, 3, 0},
        {"a low building", [](Network& n) { put_sprite(n, 6, 6, 3, 150); }, 5, 0, 3, 7},
        {"a building that reaches the level",
         [](Network& n) {
             put_sprite(n, 6, 6, 3, 167);
             n.layers.ma[MapLayers::cell_index(6, 6)] = 0x10;
         },
         5, 0, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Network network = open_land();
        // The change comes last so that it works on the finished open map.
        c.change(network);
        EXPECT_EQ(network.area_value_if_free(6, 6, c.level, 3, 2, c.flags, c.view_level), c.value);
    }

    // The land value classes of the cells are added to the 1 that marks a free area.
    Network network = open_land();
    // An area without cells is free and worth just the 1.
    EXPECT_EQ(network.area_value_if_free(6, 6, 3, 0, 0, 0, 3), 1);
    network.city_inputs.planes[0][8 / 8] = 0xFF; // the block of columns 8..15 of rows 0..7
    ASSERT_EQ(vlm::sim::city::cell_land_value(network, 8, 6), 3);
    ASSERT_EQ(vlm::sim::city::cell_land_value(network, 7, 6), 1);
    // Columns 6, 7 and 8 have classes 1, 1 and 3 in both rows, so the value is 11. One column
    // further west the area misses the dearer block and falls back to 7.
    EXPECT_EQ(network.area_value_if_free(6, 6, 3, 3, 2, 0, 3), 1 + 2 * (1 + 1 + 3));
    EXPECT_EQ(network.area_value_if_free(5, 6, 3, 3, 2, 0, 3), 1 + 2 * (1 + 1 + 1));
}

TEST(Construction, ContentKinds) {
    // The pairs sit on the borders between kinds: 6 is still kind 1 and 7 is not, 188 and 189
    // differ, and 190 and 254 hold nothing special, while 255 is a kind of its own.
    for (auto [sprite, kind] :
         {std::pair{0, 1}, {6, 1}, {7, 0}, {54, 6}, {179, 2}, {188, 3}, {189, 4}, {190, 0}, {254, 0}, {255, 5}})
        EXPECT_EQ(content_kind(static_cast<std::uint8_t>(sprite)), kind) << sprite;
}

TEST(Construction, ProjectCellClasses) {
    // An empty map: every cell's ground is level 3 and its catalogue byte there 255.
    Network network;
    ASSERT_EQ(network.layers.ground_level(5, 5), 3);
    ASSERT_EQ(network.layers.catalogue_byte(5, 5, 3), 255);
    // The types next to a class border are included, such as 130 against 131 and 151 against 152,
    // and a type outside the classes gives -1.
    for (auto [type, cls] : {std::pair{129, 0},
                             {0, 1},
                             {128, 1},
                             {130, 2},
                             {132, 2},
                             {254, 2},
                             {133, 3},
                             {134, 3},
                             {138, 4},
                             {151, 4},
                             {240, 4},
                             {242, 4},
                             {253, 4},
                             {1, -1},
                             {131, -1},
                             {137, -1},
                             {152, -1},
                             {243, -1},
                             {255, -1}}) {
        // Each cell of the empty map has catalogue byte 255, so changing this one table entry
        // changes the type of the cell under test.
        network.tables.set_u8(7218 + 255, static_cast<std::uint8_t>(type));
        EXPECT_EQ(network.project_cell_class(5, 5), cls) << type;
    }
}

TEST(Construction, ProjectGuideway) {
    Network network;
    // Direction 1 steps one column east on both row parities; every other step stays put.
    network.tables.set_u16(674 + 2, 1);
    network.tables.set_u16(674 + 18 + 2, 1);
    network.tables.set_u8(7474 + 40, 3);  // piece 40 has the guideway kind
    network.tables.set_u8(7474 + 255, 0); // no piece
    auto& layers = network.layers;
    // Track rows: 1 holds piece 40 at level 4, 2 holds piece 69 at level 5, 3 piece 71 at level 5.
    layers.track_rows[1 * 12 + 4] = 40;
    layers.track_rows[2 * 12 + 5] = 69;
    layers.track_rows[3 * 12 + 5] = 71;
    // A cell only stores the number of its track row, and the row holds twelve bytes, one for each
    // level.
    const auto put = [&](int x, int y, std::uint16_t row) { layers.mr[MapLayers::cell_index(x, y)] = row; };
    put(10, 20, 1);
    put(11, 20, 2);
    put(12, 21, 3);

    GameState s;
    s.super_projects[0].level = 7;
    s.super_projects[1].level = 4;
    s.super_projects[1].start_x = 127;
    s.super_projects[1].start_y = 20;
    // The query is for level 5, but the piece lies at level 4, where project 1 is. One level
    // higher there is no project to match.
    EXPECT_TRUE(network.project_guideway_at(s, 10, 20, 5));  // the kind below
    EXPECT_FALSE(network.project_guideway_at(s, 10, 20, 6)); // no project at level 5
    EXPECT_TRUE(network.project_guideway_at(s, 11, 20, 5));  // walks east to the start (127, 20)
    // Column 126 is also passed on the way east, but only the end of the walk is compared with the
    // start, and that is column 127.
    s.super_projects[1].start_x = 126;
    EXPECT_FALSE(network.project_guideway_at(s, 11, 20, 5));
    // Piece 71 walks in direction 7, which does not move here: the walk ends after 128 steps.
    s.super_projects[0].start_x = 12;
    s.super_projects[0].start_y = 21;
    // The walk stays on its own cell, which is the start of project 0. That project's level of 7
    // does not stop the match.
    EXPECT_TRUE(network.project_guideway_at(s, 12, 21, 5));
    EXPECT_FALSE(network.project_guideway_at(s, 13, 21, 5)); // no piece there
}

TEST(Construction, FilteredCost) {
    GameState s;
    Network network;
    // Without hooks the cost passes through unchanged.
    EXPECT_EQ(network.filtered_cost(s, 21, 4, 6, true, 1000), 1000);

    vlm::test::FakeHooks hooks;
    std::vector<std::int64_t> seen;
    hooks.filter = [&](HookId id, std::int64_t value, std::span<const std::int64_t> context) {
        EXPECT_EQ(id, HookId::construction_price);
        seen.assign(context.begin(), context.end());
        return value * 3;
    };
    network.rules.mod_hooks = &hooks;
    // Having hooks is not enough; the filter must not even be called until the price hook is
    // subscribed.
    EXPECT_EQ(network.filtered_cost(s, 21, 4, 6, true, 1000), 1000); // not subscribed
    EXPECT_EQ(hooks.filter_calls, 0);
    hooks.set_subscribed(HookId::construction_price, true);
    EXPECT_EQ(network.filtered_cost(s, 21, 4, 6, true, 1000), 3000);
    // The hook receives the arguments in the order of the call, with the flag turned into 1, while
    // the cost travels separately as the value.
    EXPECT_EQ(seen, (std::vector<std::int64_t>{21, 4, 6, 1}));
}

} // namespace
