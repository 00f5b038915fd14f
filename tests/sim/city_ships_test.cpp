/*
 * Drives a single ship through its voyages hour by hour on a flat map with a sea, and checks the
 * dock records and lanes those voyages depend on. A port takes a record in state.ships; the hourly
 * step picks the next record in use, finds a clear water lane, and moves the ship in, lets it
 * trade, and takes it out again. The hull is written into the track layer, so tests read both the
 * ship state and the map. Table tests build a fresh game per case to keep cases apart.
 */
#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <vlm/sim/city/ships.hpp>
#include <vlm/sim/transport/network.hpp>

#include "city_fixture.hpp"
#include "log_capture.hpp"

namespace {

using vlm::sim::GameState;
using vlm::sim::ShipCell;
using vlm::sim::ShipRecord;
using vlm::sim::Ships;
using vlm::sim::city::ShipPhase;
using vlm::sim::transport::Cell;
using vlm::sim::transport::MapLayers;
namespace city = vlm::sim::city;

// On the flat map direction 1 is +x, 3 is +y, 5 is -x and 7 is -y. The sea covers rows 1..44; the
// port's dock lies in it at (60, 44) facing north (direction 7), so the ship comes in from the right
// edge along row 42, slides down into the dock and leaves the same way.
constexpr int sea_rows = 44;
// The other constants follow from the dock: direction 7 is -y, so two cells out is row 44 - 2 =
// 42, the row of entry and edge.
constexpr Cell dock{60, 44};
constexpr int dock_direction = 7;
constexpr Cell entry{60, 42};
// The ship's middle starts on column 128 while its bow is first drawn on column 127.
constexpr Cell edge{128, 42};
constexpr int inbound = 5;
constexpr std::uint8_t water = 52;
constexpr std::uint8_t bought_land = 1, goods_ground = 11;
/// The land beside the dock where material is put down or picked up.
constexpr Cell yard{60, 46};
constexpr int yard_level = 2;

// Fixture with water on level 3, wide cash limits and the clock at 14, the hour at which a voyage
// starts. The first call of hour() therefore already sends a ship out if a port has a record.
struct ShipGame : vlm::test::CityOnFlatMap {
    ShipGame() {
        state.cash_floor = -1'000'000'000;
        state.cash_ceiling = 1'000'000'000;
        state.hour = 14;
        for (int y = 1; y <= sea_rows; ++y)
            for (int x = 0; x < MapLayers::size; ++x)
                network.layers.set_cell_sprite(x, y, 3, water);
    }

    /// The ship's step of the next game hour.
    void hour() {
        state.sub_tick = city::ship_sub_tick;
        city::ships_tick(city, state);
        state.hour = static_cast<std::uint16_t>((state.hour + 1) % 24);
    }
    /// Hours until `done` holds; -1 past a week.
    int hours_until(ShipPhase phase) {
        for (int n = 1; n <= 24 * 7; ++n) {
            hour();
            if (phase_now() == phase) return n;
        }
        return -1;
    }

    ShipPhase phase_now() const { return static_cast<ShipPhase>(state.ships.phase); }
    std::uint8_t track3(int x, int y) const { return network.layers.track_byte(x, y, 3); }
    Ships& ships() { return state.ships; }

    // Returns the index of the record taken, or -1 when no record can be had.
    int add_port() { return city::ship_add(city, state, dock.x, dock.y, dock_direction); }

    // GoogleTest leaves TestBody pure virtual. This empty body makes the fixture a concrete type,
    // so tests can create further games as local variables.
    void TestBody() override {}

    GameState state;
};

/// The sea of `ShipGame` with a dock record taken.
struct Port : ShipGame {
    Port() {
        // A constructor cannot use ASSERT_EQ, which returns from the function on failure, so a
        // failed setup is reported and the test still runs.
        EXPECT_EQ(add_port(), 0);
        // The search begins after the current record and wraps round, so with five records 4 leads
        // back to 0.
        ships().ship_current = 4; // the next record tried is 0
    }
};

TEST_F(ShipGame, APortsRecordHoldsItsDockLaneEntryAndEdge) {
    // A lane is coded as 16 for each cell out from the dock plus the inbound heading: 16 + 5 = 21
    // is one cell out, sailed westward.
    EXPECT_EQ(city::find_lane(city, dock.x, dock.y, dock_direction), 16 + inbound);
    ASSERT_EQ(add_port(), 0);
    const ShipRecord& r = ships().records[0];
    // The first field is in_use and the last is cargo; cargo 1 makes the first ship arrive with
    // two units.
    EXPECT_EQ(r, (ShipRecord{1, dock.x, dock.y, dock_direction, entry.x, entry.y, inbound, edge.x, edge.y, 1}));
    EXPECT_EQ(vlm::test::log_count("ship record 0: dock (60, 44) direction 7, entry (60, 42), edge (128, 42)"), 1u);
}

// The two passes share one game and depend on their order: the tick that ends the first pass
// starts the voyage the second one finds under way.
TEST_F(Port, ShipsMoveOnlyAtSubTick7) {
    for (const int at : {14, 15}) {
        SCOPED_TRACE(at);
        if (at == 15) { // under way: sailing in
            hour();
            ASSERT_EQ(phase_now(), ShipPhase::sailing_in);
        }
        const GameState before = state;
        const MapLayers layers = network.layers;
        state.hour = static_cast<std::uint16_t>(at == 15 ? 16 : 14);
        for (int t = 0; t < 312; ++t) {
            if (t == city::ship_sub_tick) continue;
            state.sub_tick = static_cast<std::uint16_t>(t);
            city::ships_tick(city, state);
        }
        EXPECT_EQ(state.ships, before.ships);
        EXPECT_EQ(network.layers, layers);
        state.sub_tick = city::ship_sub_tick;
        city::ships_tick(city, state);
        // Shows that the ship was able to move in this state, so the stillness before it came from
        // the sub-tick and not from a ship with nothing to do.
        EXPECT_NE(state.ships, before.ships);
    }
}

TEST_F(Port, AVoyageSailsInDocksTradesWaitsADayAndSailsOut) {
    network.layers.set_cell_sprite(yard.x, yard.y, yard_level, bought_land);
    state.cash = 1000;
    // 13:00 starts nothing.
    state.hour = 13;
    hour();
    EXPECT_EQ(phase_now(), ShipPhase::idle);
    hour();
    ASSERT_EQ(phase_now(), ShipPhase::sailing_in);
    EXPECT_EQ(ships().middle, (ShipCell{edge.x, edge.y}));
    EXPECT_EQ(ships().heading, inbound);
    EXPECT_EQ(ships().units, 2);
    EXPECT_EQ(vlm::test::log_count("ship 0: sets out from (128, 42) heading 5 to dock (60, 44) with 2 unit(s)"), 1u);

    // A cell an hour along row 42, as a loaded hull heading west: bow, middle, stern.
    hour();
    EXPECT_EQ(track3(127, 42), 0x14);
    for (int h = 0; h < 10; ++h)
        hour();
    // Eleven hours after setting out the middle has moved 128 - 118 = 10 cells, because the first
    // of those hours only brings the bow onto column 127.
    EXPECT_EQ(ships().middle, (ShipCell{118, 42}));
    EXPECT_EQ(track3(117, 42), 0x14);
    EXPECT_EQ(track3(118, 42), 0x13);
    EXPECT_EQ(track3(119, 42), 0x12);
    // 255 means no track sprite; the cell behind the stern must be cleared each hour or the ship
    // would leave a trail.
    EXPECT_EQ(track3(120, 42), 255);

    // The middle reaches the dock's axis two cells out, then slides two cells into the dock.
    ASSERT_GT(hours_until(ShipPhase::sliding_in), 0);
    EXPECT_EQ(ships().middle, (ShipCell{entry.x, entry.y}));
    // The slide covers 44 - 42 = 2 cells, but the phase changes in the third hour. Leaving takes
    // three hours as well: one below, then two more.
    EXPECT_EQ(hours_until(ShipPhase::at_dock), 3);
    EXPECT_EQ(ships().middle, (ShipCell{dock.x, dock.y}));
    EXPECT_EQ(track3(entry.x, entry.y), 255);

    // The turn hour: unloads both units onto the bought land and turns east.
    hour();
    EXPECT_EQ(ships().heading, 1);
    EXPECT_EQ(ships().units, 0);
    // The one yard cell takes both units and shows 252, the track byte of material lying there.
    // Unloading costs 30 a unit, so cash falls from 1000 to 940.
    EXPECT_EQ(network.layers.track_byte(yard.x, yard.y, yard_level), 252);
    EXPECT_EQ(state.cash, 1000 - 2 * 30);
    EXPECT_EQ(ships().records[0].cargo, 1);
    // At the dock the hull lies along x, across the direction it slid in, so it also needs the
    // cells left and right of the dock.
    EXPECT_EQ(track3(dock.x + 1, dock.y), 0x15); // an empty bow heading east
    EXPECT_EQ(track3(dock.x - 1, dock.y), 0x17);
    EXPECT_EQ(vlm::test::log_count("ship 0: unloaded 2 of 2 unit(s) at (60, 44)"), 1u);

    // Waits until the 24th hour after the turn and moves out in the next.
    EXPECT_EQ(hours_until(ShipPhase::leaving), 24);
    EXPECT_EQ(ships().middle, (ShipCell{dock.x, dock.y}));
    hour();
    EXPECT_EQ(ships().middle, (ShipCell{dock.x, dock.y - 1}));
    EXPECT_EQ(hours_until(ShipPhase::sailing_out), 2);
    EXPECT_EQ(ships().middle, (ShipCell{entry.x, entry.y}));

    // Out along row 42 and off the map; the last hull cells are erased.
    ASSERT_GT(hours_until(ShipPhase::idle), 0);
    // The voyage ends one column past the edge, at 129, when the stern has reached 128 as well.
    EXPECT_EQ(ships().middle, (ShipCell{129, 42}));
    for (int x = 0; x < MapLayers::size; ++x)
        for (int y = 0; y <= sea_rows; ++y)
            ASSERT_EQ(track3(x, y), 255) << x << ", " << y;
}

// A trade that works repeats the same cargo for the next ship, and one that fails flips it.
// Unloading gives 1 to 1 with room and 1 to 0 without; loading gives 0 to 0 with material and 0 to
// 1 without.
TEST_F(Port, TradeAtTheDockDependsOnRoomAndMaterialAndSetsTheNextShipsCargo) {
    struct Case {
        std::string_view name;
        std::int16_t cargo;
        bool land, material;
        // Change in cash from zero: two units unloaded cost 2 * 30 = 60, two loaded earn 2 * 90 =
        // 180.
        std::int64_t cash;
        std::int16_t units, next_cargo;
    };
    const Case cases[] = {
        {"unloads onto bought land", 1, true, false, -60, 0, 1},
        {"no room: costs nothing, keeps both units, next ship empty", 1, false, false, 0, 2, 0},
        {"loads material lying by the dock", 0, false, true, 180, 2, 0},
        {"no material: earns nothing, next ship brings 2", 0, false, false, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Port m;
        m.ships().records[0].cargo = c.cargo;
        if (c.land) m.network.layers.set_cell_sprite(yard.x, yard.y, yard_level, bought_land);
        if (c.material) {
            m.network.layers.set_cell_sprite(yard.x, yard.y, yard_level, goods_ground);
            m.network.layers.set_track_sprite(yard.x, yard.y, yard_level, 252);
        }
        ASSERT_GT(m.hours_until(ShipPhase::at_dock), 0);
        m.hour();
        EXPECT_EQ(m.state.cash, c.cash);
        EXPECT_EQ(m.ships().units, c.units);
        EXPECT_EQ(m.ships().records[0].cargo, c.next_cargo);
        // The single material cell supplies both units and is emptied, and the sale is booked as
        // income as well as cash.
        if (c.material) {
            EXPECT_EQ(m.network.layers.track_byte(yard.x, yard.y, yard_level), 255);
            EXPECT_EQ(m.state.income[0][0], 180);
        }
    }
}

TEST_F(ShipGame, ASixthPortGetsARecordOnlyWithTheTweak) {
    struct Case {
        bool tweak;
        std::size_t records;
        int result;
        std::size_t records_after;
    };
    // A new record is appended, so its index equals the old count: 999 records give index 999 and
    // a count of 1000, the limit with the tweak. Without the tweak the limit is five.
    const Case cases[] = {{false, 5, -1, 5}, {true, 5, 5, 6}, {true, 999, 999, 1000}, {true, 1000, -1, 1000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.records);
        ShipGame m;
        m.network.rules.tweak_more_ports = c.tweak;
        // Each record is marked in use, so there is no free one to take and the list has to grow
        // or refuse.
        m.ships().records.assign(c.records, ShipRecord{1, 1, 1, 1, 0, 0, 0, 0, 0, 1});
        EXPECT_EQ(m.add_port(), c.result);
        EXPECT_EQ(m.ships().records.size(), c.records_after);
        if (c.result < 0)
            EXPECT_EQ(vlm::test::log_count("port at dock (60, 44): all " + std::to_string(c.records) +
                                           " ship records in use, no ship"),
                      1u);
        else
            EXPECT_EQ(m.ships().records.back().dock_x, dock.x);
    }
}

// Trimming stops at the first record from the end that is in use or current, and never goes below
// five. With record 6 in use, eight become seven; with 5 current, they become six, so ship_current
// keeps pointing at a record.
TEST_F(ShipGame, RemovingAPortTrimsFreeRecordsFromTheEndOnly) {
    struct Case {
        std::string_view name;
        std::vector<int> in_use; ///< after the removal
        int current;
        std::size_t size_after;
    };
    const Case cases[] = {
        {"all free", {0, 0, 0, 0, 0, 0, 0, 0}, 0, 5},
        {"one in use at the end", {0, 0, 0, 0, 0, 0, 0, 1}, 0, 8},
        {"one in use in the middle", {0, 0, 0, 0, 0, 0, 1, 0}, 0, 7},
        {"the current record last", {0, 0, 0, 0, 0, 0, 0, 0}, 7, 8},
        {"the current record sixth", {0, 0, 0, 0, 0, 0, 0, 0}, 5, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShipGame m;
        m.ships().records.clear();
        for (const int u : c.in_use)
            m.ships().records.push_back(ShipRecord{static_cast<std::int16_t>(u), 9, 9, 7, 0, 0, 0, 0, 0, 1});
        // Record 2 belongs to the port being removed, which is why each in_use row has 0 there. It
        // lies below the minimum of five and can still be read after trimming.
        m.ships().records[2] =
            ShipRecord{1, static_cast<std::int16_t>(dock.x), static_cast<std::int16_t>(dock.y), 7, 0, 0, 0, 0, 0, 1};
        m.ships().ship_current = static_cast<std::int16_t>(c.current);
        city::port_removed(m.state, dock.x, dock.y);
        EXPECT_EQ(m.ships().records.size(), c.size_after);
        EXPECT_EQ(m.ships().records[2].in_use, 0);
    }
}

// Turning back reverses the heading from 5 to 1 and swaps front and back, so the old stern at x 52
// becomes the bow and the hull keeps its cells.
TEST_F(Port, RemovingThePortOfAVoyageSendsTheShipHome) {
    struct Case {
        ShipPhase phase;
        bool turns;
    };
    // An idle ship stays where it is: it has no voyage to turn back from.
    const Case cases[] = {{ShipPhase::idle, false},      {ShipPhase::no_port, false}, {ShipPhase::sailing_in, true},
                          {ShipPhase::sliding_in, true}, {ShipPhase::at_dock, true},  {ShipPhase::leaving, true},
                          {ShipPhase::sailing_out, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.phase));
        Port m;
        // The ship must be on the removed port's own record for the removal to concern its voyage.
        m.ships().ship_current = 0;
        m.ships().phase = static_cast<std::int16_t>(c.phase);
        m.ships().heading = inbound;
        m.ships().front = {50, 42};
        m.ships().back = {52, 42};
        city::port_removed(m.state, dock.x, dock.y);
        EXPECT_EQ(m.ships().records[0].in_use, 0);
        EXPECT_EQ(m.phase_now(), c.turns ? ShipPhase::sailing_out : c.phase);
        EXPECT_EQ(m.ships().heading, c.turns ? 1 : inbound);
        EXPECT_EQ(m.ships().front, c.turns ? (ShipCell{52, 42}) : (ShipCell{50, 42}));
    }
}

// Hull sprites exist for headings 1, 3, 5 and 7. With another heading the step must leave the map
// unchanged and log it, even in a phase that sails.
TEST_F(Port, AShipHeadingAlongADiagonalIsNeverDrawn) {
    for (const int heading : {0, 2, 4, 6}) {
        SCOPED_TRACE(heading);
        Port m;
        m.ships().phase = static_cast<std::int16_t>(ShipPhase::sailing_out);
        m.ships().ship_current = 0;
        m.ships().heading = static_cast<std::int16_t>(heading);
        m.ships().front = m.ships().middle = m.ships().back = {30, 30};
        const MapLayers before = m.network.layers;
        m.hour();
        EXPECT_EQ(m.network.layers, before);
        EXPECT_EQ(
            vlm::test::log_count("ship 0: heading " + std::to_string(heading) + " is not 1, 3, 5 or 7; not drawn"), 1u);
    }
}

TEST_F(Port, ABadRecordIndexStopsTheShipWhereItIs) {
    hour();
    ASSERT_EQ(phase_now(), ShipPhase::sailing_in);
    // Five records give valid indices 0 to 4, so 5 is the first one past the end. The copy is
    // taken after this change, so the comparison covers the whole ship state.
    ships().ship_current = 5;
    const Ships before = ships();
    hour();
    EXPECT_EQ(ships(), before);
    EXPECT_EQ(vlm::test::log_count("ship record index 5 outside 0..4 (phase 1); the ship stops"), 1u);
}

// With 1 current, the search skips the free record 2 and takes 3, although record 1 is in use too.
// The lane fields of the record are 0, as the voyage finds its lane when it sets out.
TEST_F(ShipGame, TheVoyageGoesToTheNextPortInUseOrFindsNone) {
    ShipRecord far{1, 30, 44, 7, 0, 0, 0, 0, 0, 1};
    ships().records[1] = far;
    ships().records[3] = ShipRecord{1, dock.x, dock.y, dock_direction, 0, 0, 0, 0, 0, 1};
    ships().ship_current = 1;
    hour();
    EXPECT_EQ(ships().ship_current, 3);
    EXPECT_EQ(phase_now(), ShipPhase::sailing_in);

    ShipGame none;
    none.hour();
    EXPECT_EQ(none.phase_now(), ShipPhase::no_port);
}

TEST_F(ShipGame, APortWhoseLaneLeavesByTheTopRowGetsItsShip) {
    // Facing west at (50, 44): the lane runs north up column 49 and leaves the map above row 0. The
    // ship comes down column 48 with its bow a cell past the dock's row, so that row is water too.
    for (int x = 48; x <= 50; ++x)
        network.layers.set_cell_sprite(x, sea_rows + 1, 3, water);
    ASSERT_EQ(city::ship_add(city, state, 50, 44, 5), 0);
    const ShipRecord& r = ships().records[0];
    // The ship's column is two cells west of the dock, 50 - 2 = 48, and row -1 lies one cell above
    // the map. Negative edge coordinates are therefore valid in a record.
    EXPECT_EQ((Cell{r.edge_x, r.edge_y}), (Cell{48, -1}));
    ships().ship_current = 4;
    hour();
    ASSERT_EQ(phase_now(), ShipPhase::sailing_in);
    EXPECT_EQ(ships().middle, (ShipCell{48, -1}));
    EXPECT_EQ(ships().heading, 3);
    EXPECT_GT(hours_until(ShipPhase::at_dock), 0);
    EXPECT_EQ(ships().middle, (ShipCell{50, 44}));
}

// The lane of a dock at (60, 60) facing north: left is east (1), right is west (5); the lanes run
// from the cell one or two out, or from the dock itself, to the map's edge.
TEST(ShipLanes, TheFirstClearLaneInTheSearchOrderWins) {
    struct Strip {
        int y, from_x, to_x;
    };
    // The result names the inbound heading, opposite to the side the lane runs to: a lane to the
    // east gives 5, one to the west 1. A result of -1 means no lane.
    struct Case {
        std::string_view name;
        std::vector<Strip> water;
        int lane;
    };
    const Case cases[] = {
        {"east from one out", {{59, 60, 126}}, 16 + 5},
        {"west from one out", {{59, 1, 60}}, 16 + 1},
        {"both from one out: east first", {{59, 1, 126}}, 16 + 5},
        {"east from the dock", {{60, 60, 126}}, 5},
        {"west from the dock", {{60, 1, 60}}, 1},
        {"east from two out", {{58, 60, 126}}, 32 + 5},
        {"west from two out", {{58, 1, 60}}, 32 + 1},
        {"one out before the dock", {{59, 60, 126}, {60, 1, 60}}, 16 + 5},
        {"a gap in the water", {{59, 60, 100}, {59, 102, 126}}, -1},
        {"no water", {}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShipGame m;
        // Turns the fixture's sea into non-water, so the strips of each case are the water the
        // search finds. One missing cell, as at column 101, is enough to block a lane.
        for (int y = 1; y <= sea_rows; ++y)
            for (int x = 0; x < MapLayers::size; ++x)
                m.network.layers.set_cell_sprite(x, y, 3, 0xFF);
        for (const Strip& s : c.water)
            for (int x = s.from_x; x <= s.to_x; ++x)
                m.network.layers.set_cell_sprite(x, s.y, 3, water);
        EXPECT_EQ(city::find_lane(m.city, 60, 60, 7), c.lane);
    }
}

// The lane holds three cells on the dock's row for the docked hull, and two full rows beyond it,
// starting one column behind the dock because the hull reaches that far.
TEST_F(ShipGame, ALanesCellsRunFromTheDockToTheEdgeOnItsTwoRows) {
    const auto cells = city::ship_lane_cells(network, dock.x, dock.y, dock_direction);
    // Sets make the comparison independent of the order of the cells and of repeats.
    std::set<std::pair<int, int>> got;
    for (const Cell c : cells)
        got.insert({c.x, c.y});
    std::set<std::pair<int, int>> expected;
    for (int x = dock.x - 1; x <= dock.x + 1; ++x)
        expected.insert({x, dock.y});
    for (const int y : {dock.y - 1, dock.y - 2})
        for (int x = dock.x - 1; x < MapLayers::size; ++x)
            expected.insert({x, y});
    EXPECT_EQ(got, expected);

    city::ShipLaneMask mask = city::ship_lane_mask(network, ships());
    EXPECT_TRUE(mask.none());
    ASSERT_EQ(add_port(), 0);
    mask = city::ship_lane_mask(network, ships());
    // An equal count together with a bit for each expected cell proves that the mask has no
    // others. Before the port had a record the mask was empty.
    EXPECT_EQ(mask.count(), expected.size());
    for (const auto& [x, y] : expected)
        EXPECT_TRUE(mask.test(MapLayers::cell_index(x, y))) << x << ", " << y;
}

TEST_F(ShipGame, PillarsOnALaneBlockItUntilAModernVoyageRemovesThem) {
    // A Super Project pillar in the water on the lane's row, two cells out.
    const Cell pillar{90, dock.y - 2};
    network.layers.set_track_sprite(pillar.x, pillar.y, 3, 0x37);
    // The pillar has sprites on levels 3 and 4 but is counted once when it is removed.
    network.layers.set_track_sprite(pillar.x, pillar.y, 4, 0x64);
    // Only the row two out is water beyond the dock's column.
    for (int x = dock.x + 1; x < MapLayers::size; ++x)
        network.layers.set_cell_sprite(x, dock.y - 1, 3, 0xFF);
    for (int x = dock.x + 1; x < MapLayers::size; ++x)
        network.layers.set_cell_sprite(x, dock.y, 3, 0xFF);
    for (int x = 0; x < dock.x; ++x)
        for (const int y : {dock.y, dock.y - 1, dock.y - 2})
            network.layers.set_cell_sprite(x, y, 3, 0xFF);
    EXPECT_EQ(city::find_lane(city, dock.x, dock.y, dock_direction), -1);
    // The cells of the lane are still listed although find_lane refuses it, since the pillar
    // blocks the ship but not the listing; clearing needs these cells to find the pillar.
    EXPECT_FALSE(city::ship_lane_cells(network, dock.x, dock.y, dock_direction).empty());

    ships().records[0] = ShipRecord{1, dock.x, dock.y, dock_direction, 0, 0, 0, 0, 0, 1};
    ships().ship_current = 4;
    hour(); // a Classic game keeps the pillar and has no lane
    EXPECT_EQ(phase_now(), ShipPhase::idle);
    EXPECT_EQ(network.layers.track_byte(pillar.x, pillar.y, 3), 0x37);

    network.rules.modern = true;
    // The failed attempt moved the clock to 15, so it is set back to 14 for another start.
    state.hour = 14;
    hour();
    EXPECT_EQ(phase_now(), ShipPhase::sailing_in);
    EXPECT_EQ(network.layers.track_byte(pillar.x, pillar.y, 3), 255);
    EXPECT_EQ(
        vlm::test::log_count("port at dock (60, 44): 1 Super Project pillar(s) on the ship lane removed (Modern)"), 1u);
    // Clearing again finds nothing, so repeated calls on a free lane remove 0 pillars.
    EXPECT_EQ(city::clear_ship_lane(network, dock.x, dock.y, dock_direction), 0);
}

// The direction depends on the rotation modulo 4: rotations 1 and 5 both give 3.
TEST(ShipLanes, APortsRotationGivesItsDockDirection) {
    const int expected[] = {5, 3, 7, 1, 5, 3, 7, 1};
    for (int rotation = 0; rotation < 8; ++rotation)
        EXPECT_EQ(city::port_direction(rotation), expected[rotation]) << rotation;
}

} // namespace
