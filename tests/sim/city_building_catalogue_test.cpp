#include <algorithm>
#include <cstdint>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include <vlm/sim/city/building_catalogue.hpp>
#include <vlm/sim/city/detail.hpp>

#include "building_fixture.hpp"

namespace {

namespace city = vlm::sim::city;
using city::Building;
using city::BuildingKind;
using vlm::sim::transport::Cell;
using vlm::test::log_count;
using Catalogue = vlm::test::BuildingsOnMap;

/// A checked building at a cell on the ground level, as the placement hands it to drawing.
city::BuildingResult checked(int id, BuildingKind kind, int x, int y) {
    city::BuildingResult r;
    r.id = id;
    r.kind = kind;
    r.level = vlm::test::BuildingsOnMap::ground;
    r.x = x;
    r.y = y;
    return r;
}

TEST_F(Catalogue, BuildingOfToolVariantGroup) {
    struct Case {
        int tool, variant, group;
        Building building;
        int category;
    };
    const Building none{};
    // clang-format off
    const Case cases[] = {
        {10, 1, 0, {169, BuildingKind::pieced_block},  0},
        {10, 2, 0, none,                              -1}, // past the tool's variant count
        {11, 3, 0, {173, BuildingKind::small_pier},    3},
        {11, 2, 0, {172, BuildingKind::block},         2},
        {12, 4, 0, {236, BuildingKind::single},        5},
        {12, 8, 0, {226, BuildingKind::single},        6},
        {13, 5, 0, {234, BuildingKind::single},        8},
        {13, 6, 0, none,                              -1},
        {14, 1, 0, {175, BuildingKind::block},         9},
        {14, 2, 0, {0, BuildingKind::slope},          10},
        {14, 3, 0, {1, BuildingKind::slope},          10},
        {14, 4, 0, {2, BuildingKind::marina},         11},
        {15, 3, 0, {183, BuildingKind::pieced_block}, -1},
        {15, 5, 0, {184, BuildingKind::block},        -1},
        {15, 7, 0, {191, BuildingKind::block},        -1},
        {16, 1, 0, {151, BuildingKind::tower},        13},
        {16, 2, 0, {178, BuildingKind::block},        14},
        {17, 3, 0, {147, BuildingKind::single},       16},
        {18, 3, 2, {165, BuildingKind::tower},        20},
        {18, 4, 1, {161, BuildingKind::tower},        19},
        {18, 0, 3, none,                              -1},
        {18, 5, 0, none,                              -1},
        {18, 0, -1, none,                             -1},
        {19, 0, 0, none,                              -1},
        {20, 0, 0, none,                              -1},
        {21, 0, 0, none,                              -1},
        {22, 0, 0, {186, BuildingKind::pieced_block}, -1},
        {22, 1, 0, none,                              -1},
        {23, 0, 0, {1, BuildingKind::port},           10}, // the port's id lies in the slope buildings' range
        {23, 1, 0, none,                              -1},
        {9, 0, 0, none,                               -1},
        {12, -1, 0, none,                             -1},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tool << "/" << c.variant << "/" << c.group);
        EXPECT_EQ(city::building_of(city, c.tool, c.variant, c.group), c.building);
        if (c.building.kind != BuildingKind::none) {
            EXPECT_EQ(city::subsidiary_category(c.building.id), c.category);
        }
    }
}

TEST_F(Catalogue, SizesAndPieces) {
    set_size(170, 0xFF);
    set_size(171, 0x21);
    set_size(175, 0x00);
    EXPECT_EQ(city::building_size(city, 170), (city::BlockSize{16, 16}));
    EXPECT_EQ(city::building_size(city, 171), (city::BlockSize{1, 2}));
    EXPECT_TRUE(city::block_cells(city, {50, 50}, city::building_size(city, 175)).empty());
    EXPECT_EQ(city::building_cells(city, 171, BuildingKind::block, {50, 50}), (std::vector<Cell>{{50, 50}, {50, 51}}));
    // The piece list runs over every id from 168 on: 9 + 9 + 256 + 2 pieces lie before 172.
    EXPECT_EQ(city::piece_base(city, 168), 0);
    EXPECT_EQ(city::piece_base(city, 172), 9 + 9 + 256 + 2);
    EXPECT_EQ(city::footprint_size(city, 2, BuildingKind::marina), (city::BlockSize{4, 4}));
    EXPECT_EQ(city::footprint_size(city, 1, BuildingKind::port), (city::BlockSize{3, 3}));
    EXPECT_EQ(city::footprint_size(city, 240, BuildingKind::single), (city::BlockSize{1, 1}));
}

TEST_F(Catalogue, BlockWalkAndTowerCells) {
    // Columns along direction 5 (-x here), rows along 3 (+y): cell k = column h + row.
    EXPECT_EQ(city::building_cells(city, 172, BuildingKind::block, {40, 40}),
              (std::vector<Cell>{{40, 40}, {40, 41}, {40, 42}, {39, 40}, {39, 41}, {39, 42}}));
    EXPECT_EQ(city::building_cells(city, 165, BuildingKind::tower, {40, 40}),
              (std::vector<Cell>{{40, 40}, {41, 40}, {42, 40}}));
    // A negative step stays put.
    EXPECT_EQ(city::building_cells(city, 150, BuildingKind::tower, {40, 40}), (std::vector<Cell>{{40, 40}, {40, 40}}));
    EXPECT_EQ(city::building_cells(city, 240, BuildingKind::single, {40, 40}), (std::vector<Cell>{{40, 40}}));
}

TEST_F(Catalogue, LevelPickers) {
    put(20, 30, 5, 240);                                   // a building sprite on level 5
    put(21, 30 + 2 * 4, 4, 255, 17);                       // track on level 4 of the next column
    EXPECT_EQ(city::pick_level(city, 20, 20, 7), 5);       // (20, 30) on level 5
    EXPECT_EQ(city::pick_level(city, 20, 20, 4), ground);  // below 5, the own land at level 3
    EXPECT_EQ(city::pick_level(city, 21, 30, 15), 4);      // the track
    EXPECT_EQ(city::pick_level(city, 20, 120, 7), ground); // rows of 128 and more are passed over
    EXPECT_EQ(city::pick_level(city, 20, 125, 7), 1); // rows 129..133 are passed over, row 127 at level 1 is ground
    EXPECT_EQ(city::pick_any_level(city, 20, 20, 15), 5);
    EXPECT_EQ(city::pick_build_level(city, 20, 24, 3), ground); // own land takes a building
    EXPECT_EQ(city::pick_build_level(city, 20, 20, 7), -1);     // the hotel's class does not
    EXPECT_EQ(city::pick_water_level(city, 20, 24, 3), -1);
    put(60, 66, ground, 52);
    EXPECT_EQ(city::pick_water_level(city, 60, 60, 3), ground);
    // Empty cells below the ground level are ground.
    put(70, 70, ground, 255);
    EXPECT_EQ(city::ground_class(city, {70, 70}, 2), city::ground_code::under_ground);
    EXPECT_EQ(city::ground_class(city, {70, 70}, ground), 0);
}

TEST_F(Catalogue, GridOriginAndPieceEntry) {
    struct Case {
        int x, ys;
        city::Spacing spacing;
        city::ViewPosition origin;
    };
    // clang-format off
    const Case cases[] = {
        {11,  4, {3, 2}, {10, 4}},  // u 13, v -9: back by 1 in u, forward by 1 in v (the remainder is -1)
        {10,  4, {1, 1}, {10, 4}},  // no grid
        {12,  6, {3, 3}, {12, 6}},  // u 15, v -9: on the grid
        { 0, -3, {2, 2}, {-1, -2}}, // u -2, v -1: a negative ys truncates toward zero
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.ys);
        EXPECT_EQ(city::grid_origin(c.x, c.ys, c.spacing), c.origin);
    }
    EXPECT_EQ(city::piece_entry(11, 4, 3, 3, 2), 0x8311); // f 13 mod 3 = 1, g -9 mod 2 = 1
    EXPECT_EQ(city::piece_entry(12, 6, 5, 3, 3), 0);      // u 15, v -9: on a 3 x 3 grid
    EXPECT_EQ(city::piece_entry(12, 6, 5, 3, 2), 0x8510); // g = -9 mod 2 made non-negative
    EXPECT_EQ(city::piece_entry(12, 4, 5, 1, 1), 0);
    EXPECT_EQ(city::piece_entry(12, 4, 5, 0, 2), 0);
    EXPECT_EQ(city::piece_entry(12, 4, 5, 2, 17), 0);
}

TEST_F(Catalogue, GridSpacingByEntries) {
    // Tools 10..13 hold 1, 2, 3, 4 entries; tool 13 variant 1 is entry 1 + 2 + 3 + 1 = 7.
    for (std::uint32_t t = 0; t < 8; ++t)
        city.tables.set_u16(15226 + 2 * (10 + t), static_cast<std::uint16_t>(t + 1));
    city.tables.set_u16(15264 + 4 * 7, 4);
    city.tables.set_u16(15262 + 4 * 7, 0);
    EXPECT_EQ(city::grid_spacing(city, 13, 1), (city::Spacing{4, 1}));
    EXPECT_EQ(city::grid_spacing(city, 13, 4), (city::Spacing{})); // not below the tool's 4 entries
    EXPECT_EQ(city::grid_spacing(city, 10, 0), (city::Spacing{}));
    EXPECT_EQ(city::grid_spacing(city, 18, 0), (city::Spacing{}));
    EXPECT_EQ(city::grid_spacing(city, 15, 3), (city::Spacing{}));
    EXPECT_EQ(city::grid_spacing(city, 11, 3), (city::Spacing{}));
}

TEST_F(Catalogue, ParkBitsAndTowerMarks) {
    auto& layers = network.layers;
    const auto mr_bits = [&](int x, int y) { return layers.mr[static_cast<std::size_t>(y * 128 + x)] >> 14; };
    layers.mr[30 * 128 + 30] = 0x3ABC;
    for (const int variant : {5, 4}) {
        SCOPED_TRACE(variant);
        const auto request = at(15, variant, 30, 30);
        const city::BuildingResult placed = checked(184, BuildingKind::block, 30, 30);
        city::draw_building(city, request, placed);
        EXPECT_EQ(sprite(29, 31), 184);
        EXPECT_EQ(mr_bits(30, 30), variant == 5 ? 3 : 0);
        EXPECT_EQ(layers.mr[30 * 128 + 30] & 0x3FFF, 0x3ABC);
        city::erase_building(city, request, placed);
        EXPECT_EQ(mr_bits(30, 30), 0);
        EXPECT_EQ(sprite(29, 31), city::sprite_code::own_land);
    }

    // Office tower 165 with 16 storeys under a height limit of 12: f = 11.
    auto request = at(18, 3, 40, 40);
    request.group = 2;
    request.storeys = 16;
    const city::BuildingResult tower = checked(165, BuildingKind::tower, 40, 40);
    city::draw_building(city, request, tower);
    for (const Cell c : {Cell{40, 40}, Cell{41, 40}, Cell{42, 40}})
        EXPECT_EQ(sprite(c.x, c.y), 165);
    EXPECT_EQ(city::ma_read(city, 40, 40), (16 * 11 + 136) % 256);
    EXPECT_EQ(city::ma_read(city, 41, 40), (16 * 11 + 128) % 256);
    EXPECT_EQ(city::ma_read(city, 42, 40), (16 * 11 + 128) % 256);
    city::erase_building(city, request, tower);
    for (const Cell c : {Cell{40, 40}, Cell{41, 40}, Cell{42, 40}}) {
        EXPECT_EQ(sprite(c.x, c.y), city::sprite_code::own_land);
        EXPECT_EQ(city::ma_read(city, c.x, c.y), 0);
    }
    // A landmark tower: 17 f + 136 from its own storeys word (4).
    city::draw_building(city, at(16, 1, 50, 50), checked(151, BuildingKind::tower, 50, 50));
    EXPECT_EQ(city::ma_read(city, 50, 50), 17 * 3 + 136);
    EXPECT_EQ(sprite(51, 50), city::sprite_code::own_land); // only 162..166 draw their extra cell
}

TEST_F(Catalogue, IdentifyAndFootprint) {
    city::BuildingRequest found;
    // A factory (168) shows pieces 60.. ; only its first piece is recognised.
    put(20, 20, ground, 60);
    put(20, 21, ground, 61);
    ASSERT_TRUE(city::identify_building(city, 20, 20, ground, found));
    EXPECT_EQ(found.tool, 10);
    EXPECT_EQ(found.variant, 0);
    EXPECT_FALSE(city::identify_building(city, 20, 21, ground, found));
    put(22, 20, ground, 158);
    ASSERT_TRUE(city::identify_building(city, 22, 20, ground, found));
    EXPECT_EQ(std::tie(found.tool, found.group, found.variant), std::make_tuple(18, 1, 1));
    EXPECT_FALSE(city::identify_building(city, 23, 20, 9, found)); // nothing there

    // A hotel is no block building.
    put(30, 30, ground, 240);
    EXPECT_TRUE(city::footprint_cells(city, 30, 30, ground).empty());

    // Leisure site 170 (2 x 2, on the unit grid) at (50, 50): every cell finds the whole block.
    const std::vector<Cell> block{{50, 50}, {50, 51}, {49, 50}, {49, 51}};
    for (const Cell c : block)
        put(c.x, c.y, ground, 170);
    for (const Cell c : block) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        const auto cells = city::footprint_cells(city, c.x, c.y, ground);
        ASSERT_EQ(cells.size(), 4u);
        EXPECT_NE(std::find(cells.begin(), cells.end(), c), cells.end());
    }
    // With one cell gone no whole building covers the others.
    put(49, 51, ground, 1);
    EXPECT_TRUE(city::footprint_cells(city, 50, 50, ground).empty());
    EXPECT_EQ(log_count("footprint_cells: no whole building 0xaa covers (50, 50) L3"), 1u);
}

TEST_F(Catalogue, RecordPiecesOnlyUnderFreePlacement) {
    network.rules.modern = true;
    network.rules.tweak_free_building_placement = false;
    city::record_pieces(city, 170, {11, 10}, ground);
    EXPECT_TRUE(network.layers.pieces.empty());
    network.rules.tweak_free_building_placement = true;
    // (11, 4) at level 3 off the 2 x 2 grid: u 13 -> f 1, v -9 -> g 1.
    city::record_pieces(city, 170, {11, 10}, ground);
    for (const Cell c : {Cell{11, 10}, Cell{11, 11}, Cell{10, 10}, Cell{10, 11}})
        EXPECT_EQ(network.layers.piece_on_level(c.x, c.y, ground), 0x8311);
    EXPECT_EQ(log_count("free placement: building 0xaa at (11, 10) L3 off the grid, piece entry 0x8311"), 1u);
    EXPECT_EQ(city::snap_position(city, 11, 0, false, 11, 4, 3), (city::ViewPosition{11, 4}));
}

TEST_F(Catalogue, SetMaOffTheMapWarns) {
    city::set_ma(city, {128, 3}, 7);
    EXPECT_EQ(log_count("building tool: MA write at (128, 3) outside the map skipped"), 1u);
}

} // namespace

namespace {

TEST_F(Catalogue, CursorFollowsABuildingUnderFreePlacement) {
    // A 2 x 2 leisure site (170) from (50, 50): the cursor on any of its cells anchors on (50, 50).
    for (const Cell c : {Cell{50, 50}, Cell{50, 51}, Cell{49, 50}, Cell{49, 51}})
        put(c.x, c.y, ground, 170);
    struct Case {
        bool modern, free, follow;
        int tool, variant;
        city::ViewPosition at, anchor;
    };
    // clang-format off
    const Case cases[] = {
        {true,  true,  true,  11, 0, {49, 45}, {50, 44}},
        {true,  true,  false, 11, 0, {49, 45}, {49, 45}},
        {true,  true,  true,  11, 1, {49, 45}, {49, 45}}, // another building under the cursor: the grid
        {true,  true,  true,  12, 0, {49, 45}, {49, 45}}, // a hotel is no block
        {false, true,  true,  11, 0, {49, 45}, {49, 45}},
        {true,  false, true,  11, 0, {49, 45}, {49, 45}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.modern << c.free << c.follow << " " << c.tool << "/" << c.variant);
        network.rules.modern = c.modern;
        network.rules.tweak_free_building_placement = c.free;
        EXPECT_EQ(city::snap_position(city, c.tool, c.variant, c.follow, c.at.x, c.at.ys, 3), c.anchor);
    }
}

} // namespace

namespace {

TEST_F(Catalogue, FootprintOfABlockPlacedOffTheGrid) {
    network.rules.modern = true;
    network.rules.tweak_free_building_placement = true;
    // 170 at (11, 10), off the 2 x 2 grid: its cells carry a piece entry.
    city::draw_building(city, at(11, 0, 11, 10), checked(170, BuildingKind::block, 11, 10));
    const std::vector<Cell> block{{11, 10}, {11, 11}, {10, 10}, {10, 11}};
    for (const Cell c : block) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        EXPECT_EQ(city::footprint_cells(city, c.x, c.y, ground), block);
        EXPECT_EQ(city::snap_position(city, 11, 0, true, c.x, c.y - 2 * ground, 3), (city::ViewPosition{11, 4}));
    }
    // The same sprite without the entry is not part of it.
    put(9, 10, ground, 170);
    EXPECT_TRUE(city::footprint_cells(city, 9, 10, ground).empty());
}

} // namespace
