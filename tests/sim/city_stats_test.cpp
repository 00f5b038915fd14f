#include <cstdint>
#include <set>
#include <utility>

#include <gtest/gtest.h>

#include <vlm/sim/city/growth.hpp>

#include "city_fixture.hpp"

namespace {

using vlm::sim::GameState;
using vlm::sim::city::BlockStats;
using vlm::sim::city::Statistic;
using vlm::sim::transport::Cell;
using vlm::test::log_count;
using vlm::test::restart_city_log;
namespace city_ns = vlm::sim::city;

constexpr std::uint32_t block_classes = 14428;
constexpr std::uint32_t content_classes = 0x1C32;
constexpr std::uint32_t piece_kinds = 0x1D32;

/// A flat city whose program tables hold only the class bytes these tests give them.
struct CityStats : vlm::test::CityOnFlatMap {
    /// The block class of a sprite, in the city's tables and in the network's.
    void block_class(std::uint8_t sprite, std::uint8_t value) {
        city.tables.set_u8(block_classes + sprite, value);
        network.tables.set_u8(block_classes + sprite, value);
    }
    void piece_kind(std::uint8_t piece, std::uint8_t kind) { network.tables.set_u8(piece_kinds + piece, kind); }
    void content_class(std::uint8_t sprite, std::int8_t value) {
        network.tables.set_u8(content_classes + sprite, static_cast<std::uint8_t>(value));
    }
    std::uint16_t& mr(int x, int y) { return network.layers.mr[static_cast<std::size_t>(x + 128 * y)]; }
    /// Fills every cell's ground level with one sprite.
    void fill_ground(std::uint8_t sprite) {
        for (int y = 0; y < 128; ++y)
            for (int x = 0; x < 128; ++x)
                network.layers.set_cell_sprite(x, y, 2, sprite);
    }

    GameState state;
};

TEST(CellOrder, StartsWhereTheScansStartAndVisitsEveryCellOnce) {
    struct Case {
        int i;
        Cell cell;
    };
    const Case cases[] = {{0, {20, 40}}, {1, {21, 41}}, {128, {107, 86}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.i);
        EXPECT_EQ(city_ns::cell_order(c.i), c.cell);
    }
    std::set<std::pair<int, int>> seen;
    for (int i = 0; i < 16384; ++i) {
        const Cell cell = city_ns::cell_order(i);
        ASSERT_TRUE(cell.x >= 0 && cell.x < 128 && cell.y >= 0 && cell.y < 128);
        seen.emplace(cell.x, cell.y);
    }
    EXPECT_EQ(seen.size(), 16384u);
}

TEST_F(CityStats, BlockWeightsOfTheWindowAroundTheBlock) {
    block_class(200, 12);  // A 12
    block_class(201, 25);  // B 5
    block_class(202, 47);  // C 7
    block_class(0x30, 46); // a passage counts as C 6, whatever the sprite under it
    block_class(203, 63);  // D 3
    block_class(204, 95);  // E 15
    // Block 17 covers cells 8..15 of rows 8..15; its window is columns 6..17 of rows 4..19.
    for (int x = 8; x < 14; ++x)
        put(x, 10, 2, 200);
    put(6, 4, 2, 201);
    put(17, 19, 2, 201);
    put(12, 12, 2, 202);
    put(13, 13, 2, 255, 0x30);
    put(14, 14, 2, 203);
    put(15, 14, 2, 203);
    for (int x = 6; x < 14; ++x)
        put(x, 16, 2, 204);
    for (const auto& [x, y] : {std::pair{5, 10}, {18, 10}, {10, 3}, {10, 20}})
        put(x, y, 2, 200); // just outside the window
    put(9, 9, 3, 200);     // above the ground level
    const auto classes = city_ns::block_class_table(city.tables);
    // A 72 / 6, B 10 / 6, C 13 / 6, D 6 / 6, E 120 / 6 taken to 15, F (12 + 1 + 2 + 1) / 2.
    EXPECT_EQ(city_ns::block_stats(network.layers, classes, 17), (BlockStats{12, 1, 2, 1, 15, 8}));

    // The windows of the corner blocks are cut at the map's edges.
    put(0, 0, 2, 204);
    put(127, 127, 2, 204);
    EXPECT_EQ(city_ns::block_stats(network.layers, classes, 0).e, 2u);
    EXPECT_EQ(city_ns::block_stats(network.layers, classes, 255).e, 2u);
    EXPECT_EQ(city_ns::block_stats(network.layers, classes, 256), BlockStats{});

    city_ns::refresh_block(city, 17);
    EXPECT_EQ(city_ns::unpack_block(network.city_inputs, 17), (BlockStats{12, 1, 2, 1, 15, 8}));
    EXPECT_EQ(network.city_inputs.planes[0][17], 0x1C);
    EXPECT_EQ(network.city_inputs.planes[2][17], 0x8F);
    const auto before = network.city_inputs;
    city_ns::refresh_block(city, 256);
    city_ns::refresh_block(city, -1);
    EXPECT_EQ(network.city_inputs, before);
}

TEST_F(CityStats, HourlySizeClassEvery256Hours) {
    struct Case {
        bool from_zero;
        int full_blocks;  ///< blocks stored with F 15
        unsigned extra_f; ///< F of one more block
        std::uint16_t size;
    };
    const Case cases[] = {
        {false, 0, 0, 0},                      // an F sum of 1
        {true, 80, 0, 4},                      // 1200
        {true, 79, 14, 3},                     // 1199
        {false, 79, 14, 4}, {true, 256, 0, 4}, // never above 4
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from_zero << " " << c.full_blocks << " " << c.extra_f);
        network.rules.fix_city_stats_start_at_zero = c.from_zero;
        network.city_inputs = {};
        for (int b = 0; b < c.full_blocks; ++b)
            city_ns::pack_block(network.city_inputs, 255 - b, {0, 0, 0, 0, 0, 15});
        city_ns::pack_block(network.city_inputs, 100, {0, 0, 0, 0, 0, c.extra_f});
        city.state.block_counter = 255;
        city_ns::city_block_update_hourly(city, state);
        EXPECT_EQ(network.city_inputs.size_class, c.size);
        EXPECT_EQ(city.state.block_counter, 0);
    }
}

TEST_F(CityStats, HourlyPopulationEvery256Hours) {
    struct Case {
        bool from_zero;
        int blocks; ///< blocks stored with A, B, C and D 15
        std::int16_t population;
    };
    const Case cases[] = {
        {false, 0, 1},                       // (1 + 3 / 2) / 2
        {true, 0, 0},      {true, 80, 1500}, // (1200 + 3600 / 2) / 2
        {false, 80, 1501}, {true, 256, 4800},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from_zero << " " << c.blocks);
        restart_city_log();
        network.rules.fix_city_stats_start_at_zero = c.from_zero;
        network.city_inputs = {};
        for (int b = 0; b < c.blocks; ++b)
            city_ns::pack_block(network.city_inputs, 255 - b, {15, 15, 15, 15, 0, 0});
        city.state.block_counter = 255;
        city_ns::city_block_update_hourly(city, state);
        EXPECT_EQ(city.state.population, c.population);
        EXPECT_EQ(state.population[0], static_cast<std::uint16_t>(c.population));
        EXPECT_EQ(log_count(fmt::format("city statistics: size {} population {} track length 0",
                                        network.city_inputs.size_class, c.population)),
                  1u);
    }
}

TEST_F(CityStats, HourlyUpdateRefreshesOneBlockAndItsAttraction) {
    // The block after the counter's is computed from the map; at 255 the figures come first, from
    // the stored tables, and block 0 follows in the same hour.
    block_class(200, 18); // A 3 for one cell; (7, 3) lies in the windows of blocks 0 and 1
    put(7, 3, 2, 200);
    const BlockStats junk{1, 2, 3, 4, 5, 6};
    city_ns::pack_block(network.city_inputs, 0, junk);
    city_ns::pack_block(network.city_inputs, 1, junk);
    network.rules.fix_city_stats_start_at_zero = true;
    mr(7, 3) |= 3 << 10;

    city.state.block_counter = 255;
    city_ns::city_block_update_hourly(city, state);
    EXPECT_EQ(city.state.population, 5); // (A 2 + (B 4 + C 6 + D 8) / 2) / 2
    EXPECT_EQ(city_ns::unpack_block(network.city_inputs, 0), (BlockStats{3, 0, 0, 0, 0, 1}));
    EXPECT_EQ(city_ns::unpack_block(network.city_inputs, 1), junk);
    EXPECT_EQ(mr(7, 3) >> 10 & 3, 0); // block 0's attraction written afresh

    city_ns::city_block_update_hourly(city, state);
    EXPECT_EQ(city.state.block_counter, 1);
    EXPECT_EQ(city_ns::unpack_block(network.city_inputs, 1), (BlockStats{3, 0, 0, 0, 0, 1}));
    EXPECT_EQ(city.state.population, 5); // no new figures before the next round
}

TEST_F(CityStats, AttractionOfTheCellsAround) {
    content_class(210, -16);
    content_class(211, -15);
    content_class(212, -3);
    piece_kind(20, 6);
    // Columns 39..41 of rows 38..42, levels 0..2 (the ground level of (40, 40)).
    put(39, 38, 2, 210);       // 5
    put(41, 42, 1, 211);       // 4
    put(40, 39, 0, 212);       // 3
    put(39, 41, 2, 0x31);      // 3: a ground piece of a passage
    put(40, 40, 1, 255, 0x8E); // 4
    put(41, 40, 0, 255, 20);   // 2
    put(40, 42, 2, 255, 0x30); // 3
    put(38, 40, 2, 210);       // outside the columns
    put(40, 43, 2, 210);       // outside the rows
    put(40, 40, 3, 210);       // above the ground level
    EXPECT_EQ(city_ns::attraction_score(city, 40, 40), 24);
    EXPECT_EQ(city_ns::attraction_score(city, 0, 0), 0); // the rows and columns off the map are left out

    // Block 85 holds (40, 40); only bits 10-11 of its cells' MR words change.
    const auto kept = static_cast<std::uint16_t>((mr(40, 40) & 0xF3FF) | 0xC000);
    mr(40, 40) = kept | 0x0C00;
    mr(47, 47) |= 0x0C00;
    mr(48, 40) |= 0x0C00;
    for (int y = 36; y <= 44; ++y)
        for (int x = 45; x <= 49; ++x)
            put(x, y, 2, 210); // (47, 40) scores 15 x 5
    city_ns::update_attraction(city, 85);
    EXPECT_EQ(mr(40, 40), kept | 0x0400);
    EXPECT_EQ(mr(47, 40) >> 10 & 3, 3);
    EXPECT_EQ(mr(47, 47) >> 10 & 3, 0);
    EXPECT_EQ(mr(48, 40) >> 10 & 3, 3); // block 86
}

TEST_F(CityStats, TrackCountsWeightedByUse) {
    piece_kind(1, 1);
    piece_kind(2, 5);
    piece_kind(3, 7);
    piece_kind(4, 9);
    piece_kind(5, 13);
    piece_kind(6, 3); // counted nowhere
    auto& rows = network.layers.track_rows;
    const auto row = [&](std::size_t r, std::int16_t uses,
                         std::initializer_list<std::pair<std::size_t, std::uint8_t>> pieces) {
        network.layers.uses[512 + r] = static_cast<std::uint16_t>(uses);
        for (const auto& [level, piece] : pieces)
            rows[12 * r + level] = piece;
    };
    row(0, 2, {{0, 1}, {5, 1}, {6, 2}, {7, 4}});    // level 2 empty: raised; d 3, a 1, b 2
    row(1, 3, {{2, 0x3D}, {4, 5}, {8, 3}, {1, 6}}); // d 1, a 1, b 1
    row(2, 0, {{0, 1}});                            // not in use
    row(3, -1, {{0, 1}});                           // not in use either
    row(4, 4, {{2, 1}, {9, 1}});                    // d 2 on a row not raised
    city_ns::track_statistics(city, state);
    EXPECT_EQ(state.track_length, 2 * 3 + 3 * 1 + 4 * 2);
    EXPECT_EQ(city.state.class57_track_count, 2 * 1 + 3 * 1);
    EXPECT_EQ(city.state.elevated_track_count, 2 * 2 + 3 * 1);

    row(5, 30000, {{0, 1}, {1, 1}, {2, 1}}); // 90000 more wraps in 16 bits
    city_ns::track_statistics(city, state);
    EXPECT_EQ(state.track_length, static_cast<std::int16_t>(17 + 90000 - 65536));
}

TEST_F(CityStats, RebuildAfterALoad) {
    restart_city_log();
    block_class(200, 61); // D 1 a cell: every block is full
    fill_ground(200);
    network.stations.set_byte(0, 0, 5);
    network.stations.set_byte(59, 0, 5);
    network.bus_stops.set_byte(3, 0, 5);
    const auto vehicle = [&](std::size_t slot, std::uint8_t model, std::uint8_t flags) {
        network.vehicles[slot].model = model;
        network.vehicles[slot].flags = flags;
    };
    vehicle(0, 5, 0);
    vehicle(29, 1, 1);
    vehicle(30, 43, 1);
    vehicle(31, 44, 0);
    vehicle(49, 44, 3);
    vehicle(50, 1, 1);  // a Super Project train
    vehicle(52, 43, 1); // an extra bus
    city.state.block_counter = 77;
    city_ns::rebuild_on_load(city, state);

    // D 15 and F 7 in every block.
    EXPECT_EQ(network.city_inputs.size_class, 4);
    EXPECT_EQ(city.state.population, 960);
    EXPECT_EQ(state.population[0], 960);
    EXPECT_EQ(city.state.dominant_category, 3);
    EXPECT_EQ(city.state.percentages, (std::array<std::int16_t, 4>{0, 100, 0, 0}));
    EXPECT_EQ(city.state.stations_in_use, 2);
    EXPECT_EQ(city.state.bus_stops_in_use, 1);
    EXPECT_EQ(city.state.trains_in_use, 2);
    EXPECT_EQ(city.state.buses_in_use, 3);
    EXPECT_EQ(city.state.marked_buses_in_use, 2);
    EXPECT_EQ(city.state.block_counter, 77);
    EXPECT_EQ(log_count("rebuild: size 4 population 960 type 3 stations 2 bus stops 1 track length 0"), 1u);
}

TEST_F(CityStats, DominantCategoryAndShares) {
    struct Case {
        std::uint8_t first_class, second_class;
        std::int16_t dominant;
        std::array<std::int16_t, 4> percentages; ///< E, D, B + C, A
    };
    // Two neighbouring cells lie in the same two blocks' windows: each class counts twice.
    const Case cases[] = {
        {18, 38, 0, {0, 0, 0, 0}}, // A 6 and B 6: a tie keeps the first
        {12, 38, 1, {0, 0, 0, 0}}, // B beats A
        {0, 0, 4, {0, 0, 0, 0}},   // nothing stands
        {98, 0, 4, {0, 0, 0, 0}},  // E only
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int{c.first_class} << " " << int{c.second_class});
        block_class(200, c.first_class);
        block_class(201, c.second_class);
        put(44, 44, 2, 200);
        put(45, 44, 2, 201);
        city_ns::rebuild_on_load(city, state);
        EXPECT_EQ(city.state.dominant_category, c.dominant);
        EXPECT_EQ(city.state.percentages, c.percentages);
    }
    // Full maps reach the shares' caps.
    block_class(202, 95); // E 15 a cell
    fill_ground(202);
    city_ns::rebuild_on_load(city, state);
    EXPECT_EQ(city.state.percentages, (std::array<std::int16_t, 4>{100, 0, 0, 0}));
    EXPECT_EQ(city.state.dominant_category, 4);
    EXPECT_EQ(city.state.population, 0);
}

TEST_F(CityStats, ForestGrowsOneCellAnHour) {
    struct Case {
        std::uint16_t position;
        Cell cell; ///< the next cell of the scan
        std::uint8_t sprite;
        int stage, expected;
    };
    const Case cases[] = {
        {0, {21, 41}, 184, 0, 1},     {0, {21, 41}, 184, 2, 3}, {0, {21, 41}, 184, 3, 3}, // grown
        {0, {21, 41}, 185, 0, 0},                                                         // no forest
        {16383, {20, 40}, 184, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.position << " " << c.stage);
        city.state.forest_scan = c.position;
        city.state.statistics = {};
        put(c.cell.x, c.cell.y, 2, c.sprite);
        const auto others = static_cast<std::uint16_t>((mr(c.cell.x, c.cell.y) & 0x3FFF) | 0x0C00);
        mr(c.cell.x, c.cell.y) = static_cast<std::uint16_t>(others | c.stage << 14);
        city_ns::forest_hourly(city);
        EXPECT_EQ(mr(c.cell.x, c.cell.y), others | c.expected << 14);
        EXPECT_EQ(city.state.forest_scan, c.position == 16383 ? 0 : c.position + 1);
        EXPECT_EQ(city.state.statistic(Statistic::forest_steps), c.stage == c.expected ? 0u : 1u);
    }
}

TEST_F(CityStats, SmallFactoryFillsItsYard) {
    struct Case {
        int currency;
        std::uint8_t yard, next; ///< track bytes of the yard and the cell beside it
        std::uint8_t yard_after, next_after;
        std::int32_t income, expense;
        std::int16_t turnover;
        std::uint64_t units;
    };
    // clang-format off
    //       currency  yard next  after       income expense turnover units
    const Case cases[] = {
        {0,  255, 255,  254, 255,  100, 2,  1, 4},
        {2,  255, 255,  254, 255,  40,  1,  0, 4}, // pounds: 4 units make no turnover
        {0,  252, 255,  254, 252,  100, 2,  1, 4},
        {0,  254, 253,  254, 254,  25,  2,  0, 1},
        {0,  254, 254,  254, 254,  0,   2,  0, 0}, // full: pays and earns nothing
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.currency << " " << int{c.yard} << " " << int{c.next});
        network.rules.params.economy_currency = c.currency;
        city.state.subsidiaries = {};
        ASSERT_EQ(city.state.subsidiaries.alloc(0, 20, 20), 0);
        city.state.subsidiaries.this_year[0] = 7;
        city.state.factory_phase = 15;
        city.state.statistics = {};
        state = {};
        put(20, 20, 2, 0x38);
        put(20, 22, 2, 11, c.yard); // two steps in direction 3
        put(19, 22, 2, 11, c.next); // one step on in direction 5
        city_ns::factory_production(city, state);
        EXPECT_EQ(city.state.factory_phase, 0);
        EXPECT_EQ(network.layers.track_byte(20, 22, 2), c.yard_after);
        EXPECT_EQ(network.layers.track_byte(19, 22, 2), c.next_after);
        EXPECT_EQ(state.income[2][0], c.income);
        EXPECT_EQ(state.expenses[2][0], c.expense);
        EXPECT_EQ(city.state.subsidiaries.this_year[0], 7 + c.turnover);
        EXPECT_EQ(city.state.statistic(Statistic::factory_units_placed), c.units);
    }
}

TEST_F(CityStats, LargeFactoryWalksOnAndFactoriesTakeTurns) {
    auto& table = city.state.subsidiaries;
    for (int i = 0; i < 18; ++i)
        table.alloc(0, static_cast<std::uint8_t>(i == 0 || i == 16 ? 40 : 60), 20);
    put(40, 20, 2, 0x3B);
    put(40, 22, 2, 11, 254); // the yard is full
    put(39, 22, 2, 11, 253); // 5: room for 1
    put(38, 22, 2, 1);       // 5: other ground
    put(38, 21, 2, 11);      // 7: room for the other 3
    put(38, 20, 2, 11);      // 7: not reached
    city.state.factory_phase = 0;
    city_ns::factory_production(city, state); // phase 1: entries 1 and 17 are no factories
    EXPECT_EQ(state.expenses[2][0], 0);
    city.state.factory_phase = 15;
    city_ns::factory_production(city, state); // phase 0: entries 0 and 16, the same factory
    EXPECT_EQ(network.layers.track_byte(39, 22, 2), 254);
    EXPECT_EQ(network.layers.track_byte(38, 21, 2), 254);
    EXPECT_EQ(network.layers.track_byte(38, 20, 2), 253); // reached by the second visit only
    EXPECT_EQ(network.layers.track_byte(38, 22, 2), 255);
    EXPECT_EQ(state.expenses[2][0], 2 * 25);
    EXPECT_EQ(state.income[2][0], 2 * 100);
    EXPECT_EQ(city.state.statistic(Statistic::factory_units_placed), 8u);

    table = {};
    city.state.factory_phase = 3;
    city_ns::factory_production(city, state); // no factories: not even the phase moves
    EXPECT_EQ(city.state.factory_phase, 3);
}

TEST_F(CityStats, InputsBuiltFromTheMapAndCleared) {
    block_class(200, 61);
    for (int x = 0; x < 128; ++x)
        put(x, 64, 2, 200);
    network.city_inputs.planes[2].fill(0x55);
    network.city_inputs.build(network.layers, network);
    auto built = network.city_inputs;
    city_ns::rebuild_on_load(city, state);
    EXPECT_EQ(network.city_inputs, built);
    EXPECT_EQ(built.planes[2][0], 0);                                                    // cleared first
    EXPECT_EQ(city_ns::unpack_block(built, 8 * 16 + 3), (BlockStats{0, 0, 0, 2, 0, 1})); // 12 cells / 6
    EXPECT_EQ(built.size_class, 0);
    built.clear();
    EXPECT_EQ(built, vlm::sim::transport::CityInputs{});
}

} // namespace
