/*
 * Checks the yearly and monthly accounts of owned businesses against figures worked out by hand. A
 * cell's sprite gives a category and a percent factor, its 8 x 8 block and the category weight
 * give a demand, and the category's formula turns that into a yearly turnover, which the monthly
 * booking adds to the entries' counters. Those counters then feed the value of a business, its
 * price by economy phase and the total in money. Integer divisions drop fractions along the way,
 * so the expected numbers depend on the order of the operations. The last tests cover message
 * texts that run on into the footprint height and the x table.
 */
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include <vlm/sim/city/subsidiaries.hpp>
#include <vlm/sim/currency.hpp>
#include <vlm/sim/rule_set.hpp>

#include "city_fixture.hpp"

namespace {

using namespace vlm::sim;
using namespace vlm::sim::city;
using Cat = SubsidiaryCategory;

using N = TurnoverNews;
constexpr std::uint32_t piece_words = CityTables::piece_words;
constexpr std::uint32_t building_sizes = CityTables::building_sizes;

// Signed, because a cell without a business reports a negative category and the tests compare the
// two directly.
std::int32_t id(Cat c) {
    return static_cast<std::int32_t>(c);
}

/// A flat map at ground level 2 (so buildings are read on level 3), in DM at economy index 100, with
/// the city tables holding only the category weights, values, margins and the piece words of two
/// multi-cell buildings: the second amusement sprite (0xAB) covers 2 x 2 cells whose origin shows
/// 0x01F0, the stadium (0xAC) one cell showing 0x01EC.
struct Accounts : vlm::test::CityOnFlatMap {
    // Month 5 lies before the marina's and the villas' summer but inside the golf season, which
    // decides the formula for tests that leave the month alone. Index 100 is halved to 50 and then
    // divided by 50, so demand passes through unchanged.
    Accounts() {
        state.month = 5;
        state.economy_index = 100;
        // The size byte 0x22 goes with four piece words and 0x11 with one. Both sets share one
        // table, so the second building's word starts 8 bytes in, right after the four 2-byte
        // words of the first.
        city.tables.set_u8(building_sizes + 3, 0x22);
        city.tables.set_u16(piece_words + 0, 0x01F0);
        city.tables.set_u16(piece_words + 2, 0x0001);
        city.tables.set_u16(piece_words + 4, 0x0002);
        city.tables.set_u16(piece_words + 6, 0x0003);
        city.tables.set_u8(building_sizes + 4, 0x11);
        city.tables.set_u16(piece_words + 8, 0x01EC);
    }

    /// A category's table value, written by its rule key as the rule set writes it.
    void table_value(Cat c, std::string_view name, std::int64_t value) {
        const std::string key = "subsidiary." + std::to_string(id(c)) + "." + std::string(name);
        // Looking the key up in the rule table means a test writes the same byte as the rule set
        // does. The first match returns; running out of rows means the key is unknown and fails
        // the test without stopping it.
        for (const RuleParamInfo& row : rule_param_table())
            if (row.key == key) return write_table_value(row, TableView(&city.tables), value);
        ADD_FAILURE() << "no rule " << key;
    }
    void weight(Cat c, std::uint8_t w) { table_value(c, "turnover_weight", w); }
    void value_byte(Cat c, std::uint8_t v) { table_value(c, "value_byte", v); }
    void margin(Cat c, std::uint8_t m) { table_value(c, "margin_percent", m); }
    /// The three table bytes of the block holding a cell: A | B << 4, C | D << 4, E | F << 4.
    void block_at(int x, int y, std::uint8_t ab, std::uint8_t cd, std::uint8_t ef) {
        // The map is 128 cells wide, so 16 blocks of 8 cells make a row: cell (40, 40) is in block
        // 5 x 16 + 5 = 85. The 64 cells of a block share the bytes written here.
        const auto block = static_cast<std::size_t>((y / 8) * 16 + x / 8);
        network.city_inputs.planes[0][block] = ab;
        network.city_inputs.planes[1][block] = cd;
        network.city_inputs.planes[2][block] = ef;
    }
    // Class 1 leaves the demand as it is and class 2 multiplies it by 7 / 6, so tests that want
    // plain numbers set 1.
    void size_class(std::uint16_t size) { network.city_inputs.size_class = size; }
    // Level 3 is what the lookup reads on the flat map. Once a test raises the ground above that,
    // it has to place the sprite on the new level itself.
    void building(int x, int y, std::uint8_t sprite) { put(x, y, 3, sprite); }
    // The flag stays set for the rest of the test, which is why the table of formulas makes a new
    // City for each row.
    void news(N n) { vlm::sim::city::detail::set_flag(city, state, static_cast<std::uint32_t>(n), true); }
    /// A new owned entry with its counters.
    std::int32_t own(Cat c, int x, int y, std::int16_t this_year = 0, std::int16_t last_year = 0) {
        auto& table = city.state.subsidiaries;
        // Entries are packed by category, so allocating one of an earlier category shifts those
        // behind it. An index returned here stays good only while later calls use the same or a
        // later category.
        const std::int32_t k =
            table.alloc(static_cast<std::uint32_t>(c), static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y));
        EXPECT_GE(k, 0);
        table.this_year[static_cast<std::size_t>(k)] = this_year;
        table.last_year[static_cast<std::size_t>(k)] = last_year;
        return k;
    }

    // Supplies the month, the economy index and the economy phase. The scenario number is set on
    // the city's own state instead.
    GameState state;
};

// The neighbours 0x9C and 0x9D, and 0xA1 and 0xA2, pin where one range of sprites ends and the
// next begins. An empty expectation stands for a cell of no category.
TEST_F(Accounts, CellCategoryBySprite) {
    struct Case {
        std::uint8_t sprite;
        // The category and a percent factor that later multiplies the turnover: 116 turns 74 into
        // 74 x 116 / 100 = 85.
        CellCategory expected;
    };
    const Case cases[] = {
        {0x0A, {}},
        {0x22, {}},
        {0xFB, {}},
        {0xFF, {}},
        {0x0D, {id(Cat::aquarium), 100}},
        {0x26, {id(Cat::ski_resort), 100}},
        {0x95, {id(Cat::houses), 116}},
        {0x9C, {id(Cat::offices), 112}},
        {0x9D, {id(Cat::high_rise), 115}},
        {0xA1, {id(Cat::high_rise), 129}},
        {0xA2, {}},
        {0xE3, {id(Cat::villas), 100}},
        {0xF5, {id(Cat::store), 142}},
        {0xFA, {id(Cat::apartments), 122}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int{c.sprite});
        building(40, 40, c.sprite);
        EXPECT_EQ(cell_category(city, 40, 40), c.expected);
        // Starts at a number that is no category, so the comparison below also shows that turnover
        // writes its output when the cell has no business.
        std::int32_t category = 99;
        const std::int32_t t = turnover(city, state, 40, 40, category);
        EXPECT_EQ(category, c.expected.category);
        if (c.expected.category < 0) {
            EXPECT_EQ(t, 0);
        }
    }
}

// The level read is the ground level, but at least 3, so the sprite put on level 2 is passed over
// although the ground is there.
TEST_F(Accounts, CellCategoryReadsTheGroundLevelButNotBelowThree) {
    building(40, 40, 0x0D);
    network.layers.set_cell_sprite(40, 40, 2, 0x95);
    EXPECT_EQ(cell_category(city, 40, 40).category, id(Cat::aquarium));
    // On higher ground the building stands on the ground level.
    network.layers.mh.fill(16);
    // The aquarium still stands on level 3. The empty result shows that the lookup moved up with
    // the ground and does not search below it.
    EXPECT_EQ(cell_category(city, 40, 40), CellCategory{});
    network.layers.set_cell_sprite(40, 40, 4, 0x95);
    EXPECT_EQ(cell_category(city, 40, 40).category, id(Cat::houses));
}

// A multi-cell building counts only when its origin is confirmed through the piece words. In a
// cell's entry, bit 15 says that it points elsewhere, the next digit names the level (3 here) and
// the last two digits are the offsets.
TEST_F(Accounts, PieceCheckFindsTheBuildingsOrigin) {
    // (20, 10) is the building's origin cell; (21, 10) is not, unless its piece word points the way.
    struct Case {
        int x;
        std::uint16_t word;
        CellCategory expected;
    };
    const Case cases[] = {
        {20, 0, {id(Cat::amusement), 150}},
        {21, 0, {}},
        {21, 0x8311, {id(Cat::amusement), 150}}, // offsets e 1, f 1 lead to (21, 8)
        {21, 0x0311, {}},                        // without bit 15 the cell is its own origin
        {21, 0x8011, {}},                        // a word of another level is not read
        {21, 0x8301, {}},                        // leads to (20, 9), no origin
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        // Cells built for earlier rows stay on the map, so the building at (20, 10) is still there
        // for the rows on (21, 10). Only the tested cell's sprite and entry are written again.
        building(c.x, 10, 0xAB);
        network.layers.set_piece_entry(c.x, 10, c.word);
        EXPECT_EQ(cell_category(city, c.x, 10), c.expected);
    }
    // The first sprite of the row has no piece table of its own: the check fails, no other row is tried.
    building(20, 10, 0xAA);
    // The same cell passed with 0xAB above, so the failure comes from the sprite alone.
    EXPECT_EQ(cell_category(city, 20, 10), CellCategory{});
}

// Coordinates are held to 0..127 on each axis before the block is picked, so (200, 300) reads the
// last block and (-5, -1) the first. The low half of a byte is the first figure of its pair: 0xFE
// gives A 14 and B 15.
TEST_F(Accounts, BlockOfACellIsTakenOntoTheMap) {
    block_at(127, 127, 0x21, 0x43, 0x65);
    block_at(0, 0, 0xFE, 0xDC, 0xBA);
    EXPECT_EQ(cell_block_stats(city, 200, 300), (BlockStats{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(cell_block_stats(city, -5, -1), (BlockStats{14, 15, 12, 13, 10, 11}));
    EXPECT_EQ(cell_block_stats(city, 7, 7), cell_block_stats(city, 0, 0));
    // Cell 8 is the first of the next block, whose bytes were never written.
    EXPECT_EQ(cell_block_stats(city, 8, 0), BlockStats{});
}

// The first step is s = (10 + F) x weight / 4 + F. Halving the index loses its odd unit, so 37
// gives 64, where 180 x 37 / 100 would give 66.
TEST_F(Accounts, Demand) {
    weight(Cat::hotel, 40);
    size_class(2);
    // F 5: s = (15 x 40) / 4 + 5 = 155, v = 155 x 7 / 6 = 180.
    struct Case {
        std::int16_t index;
        // When set, the index is left out and 120 percent is used: 180 x 12 / 10 = 216, at index 5
        // as at 250.
        bool fixed;
        std::int32_t u;
    };
    const Case cases[] = {
        {100, false, 180}, {37, false, 64}, // the index is halved first: 180 x 18 / 50
        {0, false, 0},     {5, true, 216},  {250, true, 216},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        state.economy_index = c.index;
        EXPECT_EQ(category_demand(city, state, id(Cat::hotel), BlockStats{0, 0, 0, 0, 0, 5}, c.fixed), c.u);
    }
}

// Pins each category's formula and the order in which news applies. The stadium shows why the
// order matters: 1250 is quartered by news40 to 312, halved by news68 to 156, lowered by 100,000
// through news72 to -99,844, and only then tripled by news76 to -299,532.
TEST_F(Accounts, TurnoverFormulas) {
    // u 1000 with A 3, B 5, C 7; a tower on (10, 10).
    const BlockStats blocks{3, 5, 7, 0, 0, 0};
    struct Case {
        Cat category;
        // Rows sit on both sides of a season's edge: golf drops from 1250 to 50 outside 3 to 11,
        // the ski resort from 2500 to 25 after month 2, the marina from 1250 to 416 outside 6 to
        // 8, and the villas double in 6 and 7.
        int month;
        // Several news items stack. The aquarium's 1250 is halved by news67 to 625, doubled by
        // news90 to 1250 and cut to three quarters by news91, which gives 937.
        std::vector<N> flags;
        // The map byte of the tower's cell. Its two halves must agree or the tower earns nothing,
        // as 0x35 shows. 0x55 multiplies by (5 + 3) / 3, and 0x00 leaves the plain 583. For
        // offices, news11 divides by 5 before the storeys count (583 / 5 = 116, 116 x 8 / 3 =
        // 309), while the 155 under news51 is 1554 / 10, taken after them.
        std::uint8_t ma;
        std::int32_t expected;
    };
    const Case cases[] = {
        {Cat::factory, 5, {}, 0, 0},
        {Cat::amusement, 5, {}, 0, 625},
        {Cat::amusement, 5, {N::news87}, 0, 208},
        {Cat::stadium, 5, {}, 0, 1250},
        {Cat::stadium, 5, {N::news40}, 0, 312},
        {Cat::stadium, 5, {N::news40, N::news68}, 0, 156},
        {Cat::stadium, 5, {N::news40, N::news68, N::news72}, 0, -99'844},
        {Cat::stadium, 5, {N::news40, N::news68, N::news72, N::news76}, 0, -299'532},
        {Cat::stadium, 5, {N::news76}, 0, 3750},
        {Cat::aquarium, 5, {}, 0, 1250},
        {Cat::aquarium, 5, {N::news67}, 0, 625},
        {Cat::aquarium, 5, {N::news90}, 0, 2500},
        {Cat::aquarium, 5, {N::news91}, 0, 937},
        {Cat::aquarium, 5, {N::news67, N::news90, N::news91}, 0, 937},
        {Cat::hotel, 5, {}, 0, 625},
        {Cat::hotel, 5, {N::news93}, 0, 1250},
        {Cat::inn, 5, {}, 0, 416},
        {Cat::motel, 5, {}, 0, 714},
        {Cat::motel, 5, {N::news13}, 0, 142},
        {Cat::motel, 5, {N::news13, N::news93}, 0, 284},
        {Cat::store, 5, {}, 0, 1250},
        {Cat::store, 5, {N::news34}, 0, 250},
        {Cat::store, 5, {N::news34, N::news13}, 0, 50},
        {Cat::store, 5, {N::news92}, 0, 625},
        {Cat::restaurant, 5, {}, 0, 312},
        {Cat::golf_club, 2, {}, 0, 50},
        {Cat::golf_club, 3, {}, 0, 1250},
        {Cat::golf_club, 11, {}, 0, 1250},
        {Cat::golf_club, 12, {}, 0, 50},
        {Cat::golf_club, 5, {N::news94}, 0, 2500},
        {Cat::ski_resort, 1, {}, 0, 2500},
        {Cat::ski_resort, 2, {}, 0, 2500},
        {Cat::ski_resort, 3, {}, 0, 25},
        {Cat::ski_resort, 12, {}, 0, 25},
        {Cat::ski_resort, 1, {N::news66}, 0, 125},
        {Cat::ski_resort, 1, {N::news95}, 0, 5000},
        {Cat::marina, 5, {}, 0, 416},
        {Cat::marina, 6, {}, 0, 1250},
        {Cat::marina, 8, {}, 0, 1250},
        {Cat::marina, 9, {}, 0, 416},
        {Cat::tower, 5, {}, 0, 625},
        {Cat::landmark, 5, {}, 0, 625},
        {Cat::commerce, 5, {}, 0, 2187},
        {Cat::commerce, 5, {N::news13}, 0, 437},
        {Cat::commerce, 5, {N::news13, N::news34}, 0, 87},
        {Cat::apartments, 5, {}, 0, 375},
        {Cat::apartments, 5, {N::news51}, 0, 75},
        {Cat::houses, 5, {}, 0, 1000},
        {Cat::houses, 5, {N::news51}, 0, 200},
        {Cat::villas, 5, {}, 0, 1500},
        {Cat::villas, 6, {}, 0, 3000},
        {Cat::villas, 7, {}, 0, 3000},
        {Cat::villas, 8, {}, 0, 1500},
        {Cat::villas, 6, {N::news51}, 0, 600},
        // Towers: 5 storeys built of 5 planned; (((1000 x 7) / 12) x 8) / 3 for offices.
        {Cat::offices, 5, {}, 0x55, 1554},
        {Cat::offices, 5, {}, 0x35, 0},
        {Cat::offices, 5, {}, 0x00, 583},
        {Cat::offices, 5, {N::news11}, 0x55, 309},
        {Cat::offices, 5, {N::news13}, 0x55, 309},
        {Cat::offices, 5, {N::news51}, 0x55, 155},
        {Cat::high_rise, 5, {}, 0x55, 1866},
        {Cat::skyscraper, 5, {}, 0x55, 2333},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "category " << id(c.category) << " month " << c.month << " flags " << c.flags.size());
        // A new City and a copied state keep one row's flags out of the next. The layers are
        // shared, so ma is written in each pass, also where it is 0.
        vlm::sim::city::City fresh(&network);
        GameState at = state;
        at.month = static_cast<std::uint16_t>(c.month);
        for (const N n : c.flags)
            vlm::sim::city::detail::set_flag(fresh, at, static_cast<std::uint32_t>(n), true);
        network.layers.ma[10 * 128 + 10] = c.ma;
        EXPECT_EQ(category_turnover(fresh, at, 1000, id(c.category), 10, 10, blocks), c.expected);
    }
    // Numbers past either end of the categories turn over nothing.
    EXPECT_EQ(category_turnover(city, state, 1000, 21, 10, 10, blocks), 0);
    EXPECT_EQ(category_turnover(city, state, 1000, -1, 10, 10, blocks), 0);
}

// Follows one cell through the whole chain. Houses take the demand as it is, so 74 x 116 / 100 =
// 85 remains, and the currency's divisor comes last: 85 / 4 = 21 in DM and 85 / 10 = 8 in pounds.
TEST_F(Accounts, TurnoverOfACell) {
    // Houses 0x95 (factor 116) with w 20 in a block with F 4 and size class 1: s = 14 x 20 / 4 + 4 = 74.
    weight(Cat::houses, 20);
    size_class(1);
    block_at(40, 40, 0, 0, 0x40);
    building(40, 40, 0x95);
    std::int32_t category = 0;
    EXPECT_EQ(turnover(city, state, 40, 40, category), 74 * 116 / 100 / 4);
    EXPECT_EQ(category, id(Cat::houses));
    network.rules.params.economy_currency = static_cast<std::int32_t>(Currency::pounds);
    EXPECT_EQ(turnover(city, state, 40, 40, category), 74 * 116 / 100 / 10);
}

// The site formula is given the category and reads the cell's block, so no building has to stand
// there. The marina takes 5 / 8 with no season: 74 x 5 / 8 = 46 and 46 / 4 = 11, although month 5
// is off season in the formula by category.
TEST_F(Accounts, SiteTurnoverOfMarinaAndSkyscraper) {
    weight(Cat::marina, 20);
    weight(Cat::skyscraper, 20);
    size_class(1);
    block_at(40, 40, 0x50, 0x07, 0x40); // B 5, C 7, F 4: u 74 at index 100
    news(N::news51);                    // no news enters here
    EXPECT_EQ(site_turnover(city, state, 40, 40, id(Cat::marina)), ((74 * 5 / 8) * 100 / 100) / 4);
    network.layers.ma[40 * 128 + 40] = 0x22;
    // In numbers: 74 x 7 / 8 = 64, then 64 x (2 + 3) / 8 = 40, 40 x 492 / 100 = 196 and 196 / 4 =
    // 49.
    EXPECT_EQ(site_turnover(city, state, 40, 40, id(Cat::skyscraper)), (((74 * 7 / 8) * 5 / 8) * 492 / 100) / 4);
    network.layers.ma[40 * 128 + 40] = 0x23;
    // The halves of the ma byte differ now, so the tower is unfinished and the site earns nothing.
    EXPECT_EQ(site_turnover(city, state, 40, 40, id(Cat::skyscraper)), 0);

    // The floppy editions' first scenario counts at a fixed 120 percent, whatever the economy.
    struct Case {
        Currency currency;
        std::uint16_t scenario;
        std::int16_t index;
        std::int32_t u;
    };
    // The fixed rate gives 74 x 12 / 10 = 88. The last two rows each miss one condition, the
    // scenario or the currency, and fall back to the index: 74 x 20 / 50 = 29.
    const Case cases[] = {
        {Currency::pounds, 1, 40, 74 * 12 / 10},
        {Currency::dm_floppy, 1, 200, 74 * 12 / 10},
        {Currency::dm_floppy, 2, 40, 74 * 20 / 50},
        {Currency::dm, 1, 40, 74 * 20 / 50},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << currency_name(c.currency) << " scenario " << c.scenario);
        network.rules.params.economy_currency = static_cast<std::int32_t>(c.currency);
        city.state.scenario = c.scenario;
        state.economy_index = c.index;
        const auto divisor = static_cast<std::int32_t>(currency_info_at(c.currency).price_divisor);
        EXPECT_EQ(site_turnover(city, state, 40, 40, id(Cat::marina)), ((c.u * 5 / 8) * 100 / 100) / divisor);
    }
}

// A month's turnover is a twelfth of the yearly figure, the profit is the margin's percentage of
// that, and the counter grows by the month's turnover plus one. Apartments: 125 / 12 = 10, 10 x 35
// / 100 = 3, and the counter goes from 100 to 111.
TEST_F(Accounts, MonthResults) {
    // Houses 0x93 (factor 100) with w 14 at index 100 and size class 1: F 2 turns over 11 a year, F 3 12.
    weight(Cat::houses, 14);
    margin(Cat::houses, 50);
    size_class(1);
    // The two blocks lie on either side of one unit a month. F 2 gives (12 x 14) / 4 + 2 = 44 and
    // 44 / 4 = 11, F 3 gives 45 + 3 = 48 and 12, so the months come to 11 / 12 = 0 and 12 / 12 =
    // 1.
    block_at(8, 8, 0, 0, 0x20);
    block_at(16, 8, 0, 0, 0x30);
    building(8, 8, 0x93);
    building(16, 8, 0x93);
    // An apartment block turning over 125 a year with a margin of 35 percent.
    weight(Cat::apartments, 200);
    margin(Cat::apartments, 35);
    block_at(24, 8, 0x08, 0, 0);
    building(24, 8, 0xF8);
    // Apartments: s = 10 x 200 / 4 = 500, u 500, 500 x 8 / 8 = 500 / 4 = 125.
    const std::int32_t factory = own(Cat::factory, 30, 30, 7);
    // The entries are made in category order, so the indices kept here still fit when the counters
    // are read back.
    const std::int32_t apartments = own(Cat::apartments, 24, 8, 100);
    const std::int32_t eleven = own(Cat::houses, 8, 8, 5);
    const std::int32_t twelve = own(Cat::houses, 16, 8, 5);
    const std::int32_t empty = own(Cat::houses, 50, 50, 32767); // no building: 0, and the counter wraps
    // Old content must go: the result holds one element per entry in table order. The factory gets
    // none, and its counter stays at 7.
    std::vector<SubsidiaryMonth> out{{9, 9}};
    month_results(city, state, out);
    const std::vector<SubsidiaryMonth> expected = {{10, 3}, {0, 0}, {1, 0}, {0, 0}};
    EXPECT_EQ(out, expected);
    const auto& table = city.state.subsidiaries;
    const auto at = [&](std::int32_t k) { return table.this_year[static_cast<std::size_t>(k)]; };
    EXPECT_EQ(at(factory), 7);
    EXPECT_EQ(at(apartments), 111);
    EXPECT_EQ(at(eleven), 6);
    EXPECT_EQ(at(twelve), 7);
    // Even an entry that earns nothing gets the extra one, and 32767 + 1 wraps in 16 bits.
    EXPECT_EQ(at(empty), -32768);
}

// An entry with a negative turnover gives no element and keeps its counter, without even the extra
// one. Here the stadium's demand of 250 becomes 250 x 5 / 4 = 312, from which news72 takes
// 100,000.
TEST_F(Accounts, MonthResultsPassOverANegativeTurnoverAndCountTowersBySite) {
    weight(Cat::stadium, 100);
    size_class(1);
    block_at(40, 40, 0x50, 0, 0);
    building(40, 40, 0xAC);
    news(N::news72); // a stadium turning over less than nothing
    weight(Cat::skyscraper, 20);
    block_at(60, 60, 0x00, 0x07, 0x40);
    network.layers.ma[60 * 128 + 60] = 0x22; // a complete skyscraper, on a cell showing no building
    const std::int32_t stadium = own(Cat::stadium, 40, 40, 3);
    own(Cat::skyscraper, 60, 60);
    std::vector<SubsidiaryMonth> out;
    month_results(city, state, out);
    // Skyscrapers are booked by the site formula, since the lookup by sprite finds nothing on this
    // cell. The profit is 0 because no margin was written.
    const std::int32_t tower = site_turnover(city, state, 60, 60, id(Cat::skyscraper));
    ASSERT_GT(tower, 0);
    EXPECT_EQ(out, (std::vector<SubsidiaryMonth>{{tower / 12, 0}}));
    EXPECT_EQ(city.state.subsidiaries.this_year[static_cast<std::size_t>(stadium)], 3);
}

// A count of 600 claims more entries than the table has places. The walk has to end at the last
// place and log the mismatch instead of reading on.
TEST_F(Accounts, MonthResultsStopAtTheTablesEndOnDamagedCounts) {
    weight(Cat::houses, 14);
    auto& table = city.state.subsidiaries;
    table.count[static_cast<std::size_t>(Cat::houses)] = 600;
    std::vector<SubsidiaryMonth> out;
    month_results(city, state, out);
    EXPECT_EQ(out.size(), vlm::sim::city::Subsidiaries::capacity);
    EXPECT_GE(vlm::test::log_count("more than its 512 places"), 1u);
}

// The value is (p + q) / 3, where q also gets 15 added and is scaled by a step in sixteenths, one
// more when last year is above zero. A negative counter counts as 1 but zero stays zero: -5 gives
// 45 and 0 gives 15. Houses and villas leave q out and take half of p: 55,000 / 3 = 18,333.
TEST_F(Accounts, Value) {
    // DM: base (100 x 11) / 5 = 220, p 110,000, q = this year x 30.
    value_byte(Cat::amusement, 100);
    value_byte(Cat::houses, 100);
    value_byte(Cat::villas, 100);
    struct Case {
        std::int32_t category;
        std::int16_t this_year;
        std::int16_t last_year;
        std::int32_t expected;
    };
    const Case cases[] = {
        {id(Cat::amusement), 1000, 0, 46'671},
        {id(Cat::amusement), 1000, 1, (110'000 + 30'015 * 17 / 16) / 3},
        {id(Cat::amusement), 1000, -1, 46'671},
        {id(Cat::amusement), -5, 0, (110'000 + 45) / 3},
        {id(Cat::amusement), 0, 0, (110'000 + 15) / 3},
        {id(Cat::houses), 1000, 1, 18'333},
        {id(Cat::villas), -300, 0, 18'333},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.category << " " << c.this_year << " " << c.last_year);
        EXPECT_EQ(value(city, state, c.category, c.this_year, c.last_year), c.expected);
    }
}

// The bounds are uneven: 40 and 80 already belong to the upper step, while 120 and 160 still
// belong to the lower one. At index 39, q is 30,015 x 14 / 16 = 26,263.
TEST_F(Accounts, ValueStepFollowsTheEconomyIndex) {
    value_byte(Cat::amusement, 100);
    struct Case {
        std::int16_t index;
        std::int32_t step;
    };
    const Case cases[] = {{-7, 14},  {39, 14},  {40, 15},  {79, 15},  {80, 16},
                          {120, 16}, {121, 17}, {160, 17}, {161, 18}, {500, 18}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        state.economy_index = c.index;
        EXPECT_EQ(value(city, state, id(Cat::amusement), 1000, 0), (110'000 + 30'015 * c.step / 16) / 3);
        EXPECT_EQ(value(city, state, id(Cat::amusement), 1000, 5), (110'000 + 30'015 * (c.step + 1) / 16) / 3);
    }
}

TEST_F(Accounts, ValueEdges) {
    // A small value byte meets the cap of 130 times p: base 2, p 1,000.
    value_byte(Cat::stadium, 1);
    // Uncapped, the sum would be 1,000 + 983,025. It is held at 130,000 and only then divided by
    // 3, which gives 43,333.
    EXPECT_EQ(value(city, state, id(Cat::stadium), 32767, 0), 130'000 / 3);
    // Past the last category the business is valued as commerce.
    value_byte(Cat::commerce, 77);
    EXPECT_EQ(value(city, state, 21, 500, 2), value(city, state, id(Cat::commerce), 500, 2));
    EXPECT_EQ(value(city, state, 300, 500, 2), value(city, state, id(Cat::commerce), 500, 2));
    // The stadium's byte differs from that of commerce, so the two checks above cannot pass merely
    // because categories share a figure.
    EXPECT_NE(value(city, state, id(Cat::commerce), 500, 2), value(city, state, id(Cat::stadium), 500, 2));
    // A negative category is worth nothing, and says so.
    EXPECT_EQ(value(city, state, -1, 500, 2), 0);
    EXPECT_EQ(vlm::test::log_count("subsidiary value: category -1 is negative; value 0"), 1u);
    // The other currencies' factors: pounds 22, 200, 150 and divisor 10.
    value_byte(Cat::amusement, 100);
    value_byte(Cat::houses, 100);
    // In pounds the base is (100 x 22) / 5 = 440, p is 440 x 200 = 88,000 and q is 1000 x 150 +
    // 15.
    network.rules.params.economy_currency = static_cast<std::int32_t>(Currency::pounds);
    EXPECT_EQ(value(city, state, id(Cat::amusement), 1000, 0), (88'000 + 150'015) / 3);
    EXPECT_EQ(value(city, state, id(Cat::houses), 1000, 0), 440 * 10 * 100 / 10 / 3);
}

// DM multiplies by the factor in 64 bits and the floppy DM in 32. Dollars take x 100 / 6 and
// pounds x 10, with the product wrapped to 32 bits. For dollars the wrap comes before the
// division: 30,000,000 becomes -1,294,967,296 / 6 = -215,827,882.
TEST(SubsidiaryMoney, ValueMoneyByCurrency) {
    struct Case {
        Currency currency;
        std::int32_t factor;
        std::int32_t value;
        std::int64_t expected;
    };
    const Case cases[] = {
        {Currency::dm, 25, 46'671, 1'166'775},
        {Currency::dollars, 25, 46'671, 777'850},
        {Currency::pounds, 25, 46'671, 466'710},
        {Currency::dm_floppy, 25, 46'671, 1'166'775},
        // Where each currency's original arithmetic wraps, and where it does not.
        {Currency::dm, 25, 100'000'000, 2'500'000'000},
        {Currency::dm_floppy, 25, 100'000'000, 2'500'000'000 - 4'294'967'296},
        {Currency::dollars, 25, 30'000'000, (3'000'000'000 - 4'294'967'296) / 6},
        {Currency::pounds, 25, 30'000'000, 300'000'000},
        {Currency::pounds, 25, 500'000'000, 5'000'000'000 - 4'294'967'296},
        {Currency::dm, -3, 1000, -3000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << currency_name(c.currency) << " " << c.value);
        RuleParams params;
        params.economy_currency = static_cast<std::int32_t>(c.currency);
        params.economy_value_subsidiary_factor = c.factor;
        EXPECT_EQ(value_money(params, c.value), c.expected);
    }
}

// The share is cut to a whole number first and then taken off or added. Phases 0 and 1 take off a
// quarter, 46,671 - 11,667 = 35,004, where x 3 / 4 would give 35,003. Phases 2 and 3 take off a
// tenth, and higher ones add a fifth.
TEST(SubsidiaryMoney, PhasePrice) {
    struct Case {
        std::int8_t phase;
        std::int32_t value;
        std::int32_t expected;
    };
    const Case cases[] = {
        {0, 46'671, 35'004}, {1, 46'671, 35'004}, {2, 46'671, 42'004},  {3, -46'671, -42'004},
        {4, 46'671, 56'005}, {9, 46'671, 56'005}, {-1, 46'671, 56'005}, // the phase is read unsigned
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int{c.phase});
        GameState state;
        state.economy_phase = c.phase;
        EXPECT_EQ(phase_price(state, c.value), c.expected);
    }
}

// Each entry's value goes through the phase price and then into money: (46,671 - 11,667) x 25 =
// 875,100 for each business here.
TEST_F(Accounts, ValueTotal) {
    EXPECT_EQ(value_total(city, state), 0);
    value_byte(Cat::amusement, 100);
    own(Cat::amusement, 1, 1, 1000);
    EXPECT_EQ(value_total(city, state), 25 * (46'671 - 11'667));
    // Factories count too.
    value_byte(Cat::factory, 100);
    own(Cat::factory, 2, 2, 1000);
    EXPECT_EQ(value_total(city, state), 2 * 25 * (46'671 - 11'667));
}

// The running total is held between -1e9 and 2e9 after each entry, so the result depends on the
// table's order. A plain sum cut once at the end would differ.
TEST_F(Accounts, ValueTotalKeepsItsRangeAfterEachEntry) {
    // Amusement is worth far more than 2e9 at this factor, houses below -1e9 at a negative index.
    network.rules.params.economy_value_subsidiary_factor = 30000;
    state.economy_index = -100;
    value_byte(Cat::amusement, 255);
    value_byte(Cat::houses, 255);
    // Works out one entry's money without the limits, so the test can show that a single entry
    // passes either bound.
    const auto money = [&](Cat c, std::int16_t this_year) {
        return value_money(network.rules.params, phase_price(state, value(city, state, id(c), this_year, 0)));
    };
    ASSERT_GT(money(Cat::amusement, 32767), 2'000'000'000);
    ASSERT_LT(money(Cat::houses, 0), -1'000'000'000);
    own(Cat::houses, 3, 3);
    own(Cat::houses, 4, 4);
    // The first house is cut to -1e9, and the second starts from there and is cut again.
    EXPECT_EQ(value_total(city, state), -1'000'000'000);
    own(Cat::amusement, 1, 1, 32767);
    // The amusement comes first and is cut to 2e9 before the houses take their share.
    EXPECT_EQ(value_total(city, state),
              std::max<std::int64_t>(2'000'000'000 + 2 * money(Cat::houses, 0), -1'000'000'000));
    city.state.subsidiaries.remove(static_cast<std::uint32_t>(Cat::houses), 0, network.layers);
    EXPECT_EQ(value_total(city, state), 2'000'000'000 + money(Cat::houses, 0));
}

// The year's counters have to be copied before they are cleared, or the year is lost. A second
// close with no month in between leaves both sets at zero.
TEST_F(Accounts, CloseFiscalYear) {
    auto& table = city.state.subsidiaries;
    for (std::size_t k = 0; k < table.this_year.size(); ++k) {
        // The numbers run from -700 to 833 and differ at each place, so a shifted or partial copy
        // would show.
        table.this_year[k] = static_cast<std::int16_t>(k * 3 - 700);
        table.last_year[k] = 99;
    }
    const auto before = table.this_year;
    close_fiscal_year(city);
    EXPECT_EQ(table.last_year, before); // every place, used or not
    EXPECT_EQ(table.this_year, decltype(table.this_year){});
    close_fiscal_year(city);
    EXPECT_EQ(table.last_year, decltype(table.last_year){});
}

// The buffer holds 60 bytes, the terminating zero included. Longer texts run on into the two bytes
// of the height and then the 512 places of x. A text of 100 bytes needs 101, so 41 go past the
// buffer: 2 into the height and 39 into x.
TEST_F(Accounts, MessageTexts) {
    // A text of n bytes: 'A' from byte 60 on, 'a' before; x holds k + 1 at k.
    struct Case {
        std::size_t length;
        // Bytes written past the buffer, at most 2 + 512 = 514.
        std::uint64_t stored;
        // The height starts at 1 and is filled low byte first. At 60 bytes only the zero reaches
        // it; at 61 an 'A' lands in the low byte and the zero above it, which gives 0x0041.
        std::int16_t height;
        std::size_t x_changed; ///< entries 0 .. x_changed - 1 changed
        // Set once the text and its zero no longer fit in those 514 bytes, so 573 is the last
        // length without it.
        bool warning;
    };
    const Case cases[] = {
        {0, 0, 1, 0, false},
        {59, 0, 1, 0, false},
        {60, 1, 0, 0, false},
        {61, 2, 0x41, 0, false},
        {62, 3, 0x4141, 1, false},
        {100, 41, 0x4141, 39, false},
        {573, 514, 0x4141, 512, false},
        {574, 514, 0x4141, 512, true},
        {2000, 514, 0x4141, 512, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        // Restarted for each row, so the counts at the end belong to this text alone.
        vlm::test::restart_city_log();
        vlm::sim::city::City fresh(&network);
        auto& x = fresh.state.subsidiaries.x;
        for (std::size_t k = 0; k < x.size(); ++k)
            x[k] = static_cast<std::uint8_t>(k + 1);
        const auto before = fresh.state;
        const std::string text =
            std::string(std::min<std::size_t>(c.length, 60), 'a') + std::string(c.length > 60 ? c.length - 60 : 0, 'A');
        EXPECT_EQ(write_message_buffer(fresh, text, network.rules), c.stored);
        EXPECT_EQ(fresh.state.footprint_height, c.height);
        for (std::size_t k = 0; k < x.size(); ++k) {
            // The text's last stored byte is its terminating zero while it fits.
            const bool zero = k + 1 == c.x_changed && c.length <= 573;
            const std::uint8_t expected = k < c.x_changed ? (zero ? 0 : 'A') : static_cast<std::uint8_t>(k + 1);
            if (x[k] != expected) {
                ADD_FAILURE() << "x[" << k << "] " << int{x[k]} << ", expected " << int{expected};
                // One difference per text is enough, since a wrong length would list hundreds.
                break;
            }
        }
        // The two fields that may change are put back, so the comparison shows that nothing else
        // in the state was touched.
        auto rest = fresh.state;
        rest.footprint_height = before.footprint_height;
        rest.subsidiaries.x = before.subsidiaries.x;
        EXPECT_EQ(rest, before);
        EXPECT_EQ(vlm::test::log_count("reaches past the subsidiary x table"), c.warning ? 1u : 0u);
        EXPECT_EQ(vlm::test::log_count("overran 6a1a:5D5A"), c.stored > 0 ? 1u : 0u);
    }
}

// The log gives old and new contents. 'A' and 'B' make the word 0x4241 = 16,961, low byte first,
// and the terminating zero lands in x[0].
TEST_F(Accounts, MessageTextLogsWhatItOverwrote) {
    vlm::test::restart_city_log();
    city.state.subsidiaries.x[0] = 7;
    std::string text(62, 'a');
    text[60] = 'A';
    text[61] = 'B';
    EXPECT_EQ(write_message_buffer(city, text, network.rules), 3u);
    EXPECT_EQ(
        vlm::test::log_count("message text of 62 bytes overran 6a1a:5D5A by 3 byte(s): tool area h 1->16961 x[0] 7->0"),
        1u);
    // The height word is shown signed.
    std::string high(61, 'a');
    high[60] = '\xFF';
    city.state.footprint_height = -2;
    EXPECT_EQ(write_message_buffer(city, high, network.rules), 2u);
    // The byte 0xFF and the zero above it make 0x00FF, so both bytes of the old -2 are replaced.
    EXPECT_EQ(city.state.footprint_height, 255);
    EXPECT_EQ(vlm::test::log_count("tool area h -2->255"), 1u);
}

// With this rule on, nothing is stored past the buffer and the city state stays as it was. Only a
// text that would have run over is logged; 59 bytes and the zero fill the 60 exactly.
TEST_F(Accounts, MessageTextsStayInsideWithTheFix) {
    vlm::test::restart_city_log();
    network.rules.fix_ui_message_overflow = true;
    const auto before = city.state;
    for (const std::size_t length : {std::size_t{59}, std::size_t{60}, std::size_t{574}, std::size_t{5000}})
        EXPECT_EQ(write_message_buffer(city, std::string(length, 'A'), network.rules), 0u);
    EXPECT_EQ(city.state, before);
    EXPECT_EQ(vlm::test::log_count("fix.ui.message_overflow: message text of 574 bytes kept inside its buffer"), 1u);
    EXPECT_EQ(vlm::test::log_count("59 bytes kept inside"), 0u);
}

} // namespace
