/*
 * Checks how vehicles find their next cell, step, stop and trade, by building small maps and
 * comparing the state left behind with numbers worked out by hand. A test places vehicles into
 * numbered slots of a VehicleMap, adjusts rules, lookup tables or stop entries, then calls one
 * transport function or steps a vehicle turn by turn. Headings run 1 east (x + 1), 3 south (y +
 * 1), 5 west and 7 north, and the first car in a list is the head. Several tests run once with a
 * fix_ rule off and once with it on, so both results are pinned. Setup comes before the call,
 * since functions read the map, the clock and the tables as they stand.
 */
#include <functional>
#include <string_view>

#include <gtest/gtest.h>

#include <vlm/sim/transport/movement.hpp>

#include "fake_hooks.hpp"
#include "vehicle_fixture.hpp"

using namespace vlm::sim::transport;
using vlm::test::VehicleMap;

namespace {

// The level the fixture's track and road lie on. L + 1 is used below as a level where a lookup has
// to find nothing.
constexpr std::uint8_t L = VehicleMap::level;

} // namespace

// Table-driven: a row prepares a fresh map, and next_position reports its verdict as the return
// value while moving the passed position in place. Rows that end in wait, dead_end or
// ahead_blocked expect the position to come back unchanged, so a caller can keep using it after a
// refusal.
TEST(VehiclePositions, NextPosition) {
    struct Case {
        std::string_view name;
        std::function<void(VehicleMap&)> setup;
        Position from;
        // Mode 0 is an ordinary move. Mode 1 looks ahead for crossings: it disregards other
        // vehicles and returns next::crossing for an open one.
        int mode;
        int result;
        Position to;
        // Rows that leave this out ask for slot 0, the one the train helper fills. Bus rows must
        // give 30, the slot they place their bus in.
        unsigned slot = 0;
    };
    // Slot 0, model 1, head on (12, 10) with one car behind it, heading east. The rows' own
    // starting cell is passed separately, so it need not match the head.
    const auto train = [](VehicleMap& m) { m.place(0, 1, {{12, 10}, {11, 10}}, 1); };
    const Case cases[] = {
        {"straight", train, {12, 10, L, 1}, 0, next::free, {13, 10, L, 1}},
        {"corner turns", train, {19, 10, L, 1}, 0, next::free, {20, 10, L, 3}},
        {"a piece that does not take the direction",
         [&](VehicleMap& m) {
             train(m);
             m.put(13, 10, VehicleMap::rail_ns);
         },
         {12, 10, L, 1},
         0,
         next::dead_end,
         {12, 10, L, 1}},
        {"wrong class: a bus on rail",
         [](VehicleMap& m) {
             // Slot 30 with model 43 is a bus, and (12, 10) lies on the rail row. Track that a
             // train could use is a dead end for it.
             m.place(30, 43, {{12, 10}}, 1);
         },
         {12, 10, L, 1},
         0,
         next::dead_end,
         {12, 10, L, 1},
         30},
        {"a moving vehicle ahead",
         [&](VehicleMap& m) {
             train(m);
             // The other vehicle's head stands on (13, 10), the very cell the train wants. As it
             // is not blocked itself, the answer is only to wait.
             m.place(1, 1, {{13, 10}, {14, 10}}, 5);
         },
         {12, 10, L, 1},
         0,
         next::wait,
         {12, 10, L, 1}},
        {"a blocked vehicle ahead",
         [&](VehicleMap& m) {
             train(m);
             // State 6 marks a blocked vehicle. place returns a reference into the network, so the
             // assignment changes the placed vehicle and not a copy.
             m.place(1, 1, {{13, 10}, {14, 10}}, 5).state = 6;
         },
         {12, 10, L, 1},
         0,
         next::ahead_blocked,
         {12, 10, L, 1}},
        {"blocked itself behind a blocked one",
         [&](VehicleMap& m) {
             train(m);
             // With the asking vehicle in state 6 as well, the result drops from ahead_blocked
             // back to wait. Without this row a change could make two blocked vehicles report each
             // other differently and go unnoticed.
             m.network.vehicles[0].state = 6;
             m.place(1, 1, {{13, 10}, {14, 10}}, 5).state = 6;
         },
         {12, 10, L, 1},
         0,
         next::wait,
         {12, 10, L, 1}},
        {"crossing mode ignores vehicles",
         [&](VehicleMap& m) {
             train(m);
             m.place(1, 1, {{13, 10}, {14, 10}}, 5);
         },
         {12, 10, L, 1},
         1,
         next::free,
         {13, 10, L, 1}},
        {"crossing mode finds an open crossing",
         [&](VehicleMap& m) {
             train(m);
             m.put(13, 10, VehicleMap::crossing_open);
         },
         {12, 10, L, 1},
         1,
         next::crossing,
         {13, 10, L, 1}},
        {"a bus waits at a closed crossing",
         [](VehicleMap& m) {
             m.place(30, 43, {{12, 30}}, 1);
             m.put(13, 30, VehicleMap::crossing_closed);
         },
         {12, 30, L, 1},
         0,
         next::wait,
         {12, 30, L, 1},
         30},
        {"a train runs over a closed crossing",
         [&](VehicleMap& m) {
             train(m);
             m.put(13, 10, VehicleMap::crossing_closed);
         },
         {12, 10, L, 1},
         0,
         next::free,
         {13, 10, L, 1}},
        {"next cell without track is entered", train, {12, 10, L, 3}, 0, next::free, {12, 11, L, 3}},
        {"cars close up into a cell without track", train, {12, 11, L, 3}, 0, next::free, {12, 11, L, 3}},
        {"the last car reached the cell without track",
         [](VehicleMap& m) {
             // Both cars already share the trackless cell, which is what turns the result into
             // portal. In the row before, the second car is still on (11, 10), so the head stays
             // put and the result is free while the cars close up.
             m.place(0, 1, {{12, 11}, {12, 11}}, 3);
         },
         {12, 11, L, 3},
         0,
         next::portal,
         {12, 11, L, 3}},
        {"no cars: goes no further",
         [](VehicleMap& m) {
             m.place(0, 1, {{12, 11}}, 3).car_count = 0;
         },
         {12, 11, L, 3},
         0,
         next::dead_end,
         {12, 11, L, 3}},
        {"a slot past the table", train, {12, 10, L, 1}, 0, next::dead_end, {12, 10, L, 1}, 62},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VehicleMap m;
        c.setup(m);
        // A copy, because next_position writes to it and the table row is const.
        Position p = c.from;
        EXPECT_EQ(next_position(m.network, c.slot, p, c.mode), c.result);
        EXPECT_EQ(p, c.to);
    }
}

// The vehicle's own tail counts as an obstacle unless fix_transport_no_self_block is set.
TEST(VehiclePositions, OwnLastCarBlocksUnlessFixed) {
    for (const bool fixed : {false, true}) {
        SCOPED_TRACE(fixed);
        VehicleMap m;
        m.network.rules.fix_transport_no_self_block = fixed;
        // The last car is put on (13, 10), directly in front of the head, as on a loop the train
        // fills completely. No other vehicle is on the map, so a wait can only come from the train
        // itself.
        m.place(0, 1, {{12, 10}, {11, 10}, {13, 10}}, 1);
        Position p{12, 10, L, 1};
        EXPECT_EQ(next_position(m.network, 0, p, 0), fixed ? next::free : next::wait);
    }
}

// The last argument of vehicle_at is a slot to leave out of the search. 62 lies past the table and
// so excludes nobody, while 3 hides the lower of the two vehicles on (11, 10) and lets slot 5
// show.
TEST(VehiclePositions, VehicleAtTakesTheLowestSlotAndTheLevel) {
    VehicleMap m;
    m.place(5, 1, {{12, 10}, {11, 10}}, 1);
    m.place(3, 1, {{11, 10}}, 1);
    EXPECT_EQ(m.network.vehicle_at(11, 10, L, 62), 3);
    EXPECT_EQ(m.network.vehicle_at(11, 10, L, 3), 5);
    EXPECT_EQ(m.network.vehicle_at(11, 10, L + 1, 62), -1);
    // A coordinate off the map must give -1, the same answer as an empty cell.
    EXPECT_EQ(m.network.vehicle_at(-1, 10, L, 62), -1);
    // Clearing the flags takes slot 3 out of the search although its cars still stand on the cell.
    m.network.vehicles[3].flags = 0;
    EXPECT_EQ(m.network.vehicle_at(11, 10, L, 62), 5);
}

TEST(VehiclePositions, ReversingTwiceRestores) {
    VehicleMap m;
    Vehicle& v = m.place(0, 1, {{14, 10}, {13, 10}, {12, 10}}, 1);
    // One entry is made to differ from the others, so that the reversal must be seen both to
    // reorder the headings and to turn them. With equal entries a missing reorder would pass.
    v.motion[3] = 5;
    // This has to be a copy of the whole vehicle, since v refers to the one that reverse_cars
    // changes.
    const Vehicle before = v;
    m.network.reverse_cars(0);
    EXPECT_EQ(v.cars[0], before.cars[2]);
    EXPECT_EQ(v.motion[0], 1); // the old entry 3 (5) turned round
    EXPECT_EQ(v.motion[1], 5);
    EXPECT_NE(v.flags & reversed_flag, 0);
    m.network.reverse_cars(0);
    EXPECT_EQ(v.cars, before.cars);
    EXPECT_EQ(v.motion, before.motion);
    EXPECT_EQ(v.flags, before.flags);
    EXPECT_EQ(m.network.counters[static_cast<std::size_t>(Counter::reversals)], 2u);
}

TEST(VehiclePositions, TrainBranchesWhereItsSwitchBitIsSet) {
    VehicleMap m;
    m.network.tables.set_u8(7474 + 81, 1);
    m.network.tables.set_u8(14296 + 8 * 81 + 1, 33); // a switch exit
    m.put(13, 10, 81);
    m.place(9, 1, {{12, 10}, {11, 10}}, 1);
    // A switch record starts with x, y and level, followed by bytes holding one bit per vehicle
    // slot.
    m.network.switches[0] = 13;
    m.network.switches[1] = 10;
    m.network.switches[2] = L;
    for (const bool branch : {false, true}) {
        SCOPED_TRACE(branch);
        // For slot 9 the bit is in byte 3 + 9 / 8 = 4 with value 1 << (9 & 7) = 2. Slot 9 is
        // chosen so that the test goes past the first byte, where a wrong byte index would not
        // show.
        m.network.switches[3 + 9 / 8] = branch ? 1 << (9 & 7) : 0;
        Position p{12, 10, L, 1};
        EXPECT_EQ(next_position(m.network, 9, p, 0), next::free);
        EXPECT_EQ(p.direction, branch ? 2 : 1); // piece 81 < 88 branches to e + 1
    }
}

// Costs go to tally_b and income to tally_a, both for the vehicle's day. The tallies are 16 bits
// wide: 65530 + 10 = 65540, which wraps to 4.
TEST(VehiclePositions, BookingAddsToTheDayTalliesWrapping) {
    VehicleMap m;
    m.network.vehicles[4].tally_b = 65530;
    book_vehicle_cost(m.network, m.state, 4, vlm::sim::Category::trains, 10);
    EXPECT_EQ(m.network.vehicles[4].tally_b, 4);
    book_vehicle_income(m.network, m.state, 4, vlm::sim::Category::trains, 7);
    EXPECT_EQ(m.network.vehicles[4].tally_a, 7);
}

namespace {

/// A two-car passenger train on the rail loop's top row heading east, and station 0 set to let it pass.
Vehicle& loop_train(VehicleMap& m, unsigned slot = 0) {
    Vehicle& v = m.place(slot, 1, {{17, 10}, {16, 10}}, 1);
    // Nibble 15 makes station_stop return without touching the vehicle. Any other value tried in
    // these tests could hold the train at station 0 and upset the cell counts that the stepping
    // tests rely on.
    m.network.set_stop_entry(slot, 0, 0, 15, 0);
    return v;
}

std::uint64_t count(const VehicleMap& m, Counter c) {
    return m.network.counters[static_cast<std::size_t>(c)];
}

} // namespace

// 32 steps bring the head back to its starting cell with its starting heading, so the loop is 32
// cells long. Charges fall after 10, 20 and 30 cells, 2 x 1 x 4 / 4 = 2 apiece, which gives 6 and
// leaves the step counter at 2.
TEST(VehicleStepping, RunsRoundTheLoop) {
    VehicleMap m;
    Vehicle& v = loop_train(m);
    const Car start = v.cars[0];
    for (int i = 0; i < 32; ++i)
        vehicle_step(m.network, m.state, 0);
    EXPECT_EQ(v.cars[0], start);
    EXPECT_EQ(v.motion[0], 1);
    EXPECT_EQ(count(m, Counter::cells_moved), 32u);
    EXPECT_EQ(v.state, 2);
    // The running cost comes every tenth cell: cars x 1 x 4 / divisor 4.
    EXPECT_EQ(v.tally_b, 3 * 2);
    EXPECT_EQ(v.step_counter, 2);
}

TEST(VehicleStepping, MonthMaskAndSpeedInterval) {
    VehicleMap m;
    Vehicle& v = loop_train(m);
    m.state.month = 3;
    // Month m uses bit m - 1, so bit 2 is March. A set bit makes the vehicle rest: the step must
    // leave it entirely unchanged, counters included.
    v.months = 1 << 2;
    const Vehicle before = v;
    vehicle_step(m.network, m.state, 0);
    EXPECT_EQ(v, before);
    v.months = 0;
    // A value of 2 gives one move every third turn, so nine turns make three cells. The total of 3
    // also shows that the resting turn above moved nothing.
    v.trade[0] = 2;
    for (int i = 0; i < 9; ++i)
        vehicle_step(m.network, m.state, 0);
    EXPECT_EQ(count(m, Counter::cells_moved), 3u);
}

TEST(VehicleStepping, BlockedNewsOncePerWeek) {
    VehicleMap m;
    loop_train(m, 0);
    // Slot 1 starts on the same cells as slot 0 and is then moved to (18, 10), right in front of
    // slot 0's head. Its headings still point east, so the next line turns them west to make the
    // two trains face each other.
    loop_train(m, 1).cars = {Car{18, 10, L}, Car{19, 10, L}};
    m.network.vehicles[1].motion.fill(5);
    // Stands on (15, 10), just behind slot 0's tail on (16, 10). It becomes blocked because the
    // vehicle ahead is, which is why slot 0 must be stepped first.
    m.place(2, 1, {{15, 10}}, 1);
    m.state.hour = 8;
    vehicle_step(m.network, m.state, 0);
    EXPECT_EQ(m.network.vehicles[0].state, 6);
    vehicle_step(m.network, m.state, 2);
    EXPECT_EQ(m.network.vehicles[2].state, 6);
    // Two vehicles are counted as blocked but only one event is queued: once blocked_news is 1,
    // the second case stays silent.
    ASSERT_EQ(m.network.events.size(), 1u);
    EXPECT_EQ(m.network.events[0], (vlm::sim::Event{vlm::sim::EventKind::vehicle_blocked, 3, 0}));
    EXPECT_EQ(m.network.blocked_news, 1);
    EXPECT_EQ(count(m, Counter::blocked_vehicles), 2u);
}

TEST(VehicleStepping, TrainClosesCrossingsAheadAndReopensBehind) {
    VehicleMap m;
    Vehicle& v = loop_train(m);
    v.cars[0] = {13, 10, L};
    v.cars[1] = {12, 10, L};
    m.network.set_stop_entry(0, 0, 0, 15, 0);
    m.put(16, 10, VehicleMap::crossing_open);
    // The head moves from 13 to 14 and the crossing on 16 closes, two cells before the train
    // reaches it.
    vehicle_step(m.network, m.state, 0);
    EXPECT_EQ(m.network.piece_at(16, 10, L), VehicleMap::crossing_closed);
    // After five steps in all the head is on 18 and the tail on 17. The crossing has to stay
    // closed until the tail has left 16, and opens again on that step.
    for (int i = 0; i < 4; ++i)
        vehicle_step(m.network, m.state, 0);
    EXPECT_EQ(v.cars[1], (Car{17, 10, L}));
    EXPECT_EQ(m.network.piece_at(16, 10, L), VehicleMap::crossing_open);
}

TEST(VehicleStepping, BusWaitsAtClosedCrossing) {
    VehicleMap m;
    m.place(30, 43, {{12, 30}}, 1);
    m.network.set_stop_entry(30, 0, 0, 15, 0);
    m.put(13, 30, VehicleMap::crossing_closed);
    vehicle_step(m.network, m.state, 30);
    EXPECT_EQ(m.network.vehicles[30].state, 6);
    EXPECT_EQ(m.network.vehicles[30].cars[0], (Car{12, 30, L}));
}

// Departure hours are in twelve-hour form with a pm flag, and dwell is six turns per hour until
// then. At hour 10, nibble 2 means 16 hours, so 96; nibble 11 pm means 23:00, 13 hours, so 78. An
// hour equal to the present one waits 24 hours, 144 turns, and time already gone within the hour
// shortens that to 143. Nibble 14 is a short stop of 6 turns in state 3 instead of 4.
TEST(VehicleStops, StopLength) {
    struct Case {
        int nibble, pm, hour, sub_tick;
        bool fix;
        int dwell, state;
    };
    // clang-format off
    //      nibble pm hour sub  fix    dwell state
    const Case cases[] = {
        {2,  0, 10, 0,   false, 96,  4},
        {10, 0, 10, 0,   false, 144, 4},   // departure now: a full day
        {10, 0, 10, 100, false, 143, 4},
        {11, 1, 10, 0,   false, 78,  4},
        {14, 0, 10, 0,   false, 6,   3},
        {12, 0, 10, 0,   false, 0,   3},   // stale: the head's slope phase
        {13, 0, 10, 0,   true,  6,   3},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "nibble " << c.nibble << " pm " << c.pm << " fix " << c.fix);
        VehicleMap m;
        m.network.rules.fix_transport_schedule_12_13 = c.fix;
        m.state.hour = static_cast<std::uint16_t>(c.hour);
        m.state.sub_tick = static_cast<std::uint16_t>(c.sub_tick);
        Vehicle& v = m.place(0, 1, {{13, 10}, {12, 10}}, 1);
        m.network.set_stop_entry(0, 0, 0, c.nibble, c.pm);
        station_stop(m.network, m.state, 0, false);
        EXPECT_EQ(v.dwell, c.dwell);
        EXPECT_EQ(v.state, c.state);
        EXPECT_EQ(count(m, Counter::station_stops), 1u);
        // The stop is remembered by the station's own x, 11, and not by the head's cell, 13.
        EXPECT_EQ(v.last_stop_x, 11);
    }
}

// Three separate reasons to run through. The last two rows use nibble 0, so that the result cannot
// come from the nibble 15 rule, and the whole vehicle is compared with a copy to show that no
// field was touched.
TEST(VehicleStops, WhoPassesWithoutStopping) {
    struct Case {
        std::string_view name;
        unsigned slot;
        std::uint8_t model;
        int head_direction;
        int nibble;
    };
    const Case cases[] = {
        {"nibble 15", 0, 1, 1, 15},
        {"a Super Project train", 50, 53, 1, 0},
        {"cars not all the same way", 0, 1, 3, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VehicleMap m;
        Vehicle& v = m.place(c.slot, c.model, {{13, 10}, {12, 10}}, 1);
        // The second car keeps heading 1. A heading of 3 in this entry means the train is still
        // bending round a corner.
        v.motion[1] = static_cast<std::uint8_t>(c.head_direction);
        m.network.set_stop_entry(c.slot, 0, 0, c.nibble, 0);
        const Vehicle before = v;
        station_stop(m.network, m.state, c.slot, false);
        EXPECT_EQ(v, before);
        EXPECT_EQ(count(m, Counter::station_stops), 0u);
    }
}

TEST(VehicleStops, UnloadingEarnsByDistance) {
    for (const bool fix : {false, true}) {
        SCOPED_TRACE(fix);
        VehicleMap m;
        m.network.rules.fix_transport_station_revenue_stat = fix;
        Vehicle& v = m.place(0, 1, {{13, 10}, {12, 10}}, 1);
        m.network.set_stop_entry(0, 0, 0, 14, 0);
        v.load = 5;
        // From (0, 0): d = (10 + 11) / 4 = 5, f = (50 + 25) / 5 = 15, t = 3; R = 100 x 3 x 5 / 100.
        station_stop(m.network, m.state, 0, false);
        EXPECT_EQ(v.load, 0);
        // The fare of 15 is divided by 4 before it is booked to the vehicle, giving 3. The
        // station's figure below holds the undivided 15, or the booked 3 when the fix is on.
        EXPECT_EQ(v.tally_a, 15 / 4);
        EXPECT_EQ(m.network.stations.word_be(0, 4), 10);
        EXPECT_EQ(m.network.stations.word_be(0, 6), 5);
        EXPECT_EQ(m.network.stations.word_be(0, 8), fix ? 3 : 15);
        // Unloading an empty vehicle earns 0 and must leave the tally as it was.
        v.load = 0;
        EXPECT_EQ(unload_passengers(m.network, m.state, 0, 0, 15), 0);
        EXPECT_EQ(v.tally_a, 15 / 4);
    }
}

// Passengers taken on grow with the hours since the stop was last served: factor 12 gives 22,
// factor 2 only 3. Byte 33 of the stop record keeps the hour of the last boarding, with 0 standing
// for none today.
TEST(VehicleStops, BoardingByWaitingTime) {
    struct Case {
        unsigned slot;
        int last_boarding;
        int load;
    };
    // Demand of the block: 1200, boarding demand 1200 / 4 x 15 / 20 = 225.
    // clang-format off
    //       slot last  load
    const Case cases[] = {
        {0,  0,   22},    // never today: factor 12
        {0,  9,   3},     // an hour ago: factor 2
        {0,  22,  22},    // 13 hours (wrapped) ago: 12
        {30, 0,   11},    // a bus halves the demand
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "slot " << c.slot << " last " << c.last_boarding);
        VehicleMap m;
        // All 24 hours get the same values, so the loads depend on the waiting time and not on the
        // hour of the day.
        for (std::uint32_t h = 0; h < 24; ++h) {
            m.network.tables.set_u8(14686 + h, 20);
            m.network.tables.set_u8(14710 + h, 30);
        }
        m.network.tables.set_u8(454 + 1, 100);
        m.network.tables.set_u8(454 + 43, 100);
        m.network.city_inputs.planes[0].fill(0xFF);
        m.network.city_inputs.planes[1].fill(0xFF);
        const bool bus = c.slot >= 30;
        Vehicle& v = bus ? m.place(c.slot, 43, {{13, 30}}, 1) : m.place(c.slot, 1, {{13, 10}, {12, 10}}, 1);
        // Buses use a stop table of their own. It is bound by reference because the last boarding
        // hour has to be written into the network before the call and read back after it.
        auto& table = bus ? m.network.bus_stops : m.network.stations;
        table.set_byte(0, 33, static_cast<std::uint8_t>(c.last_boarding));
        board_passengers(m.network, m.state, c.slot);
        EXPECT_EQ(v.load, c.load);
        // The stop now holds the present hour, 10, so a vehicle coming straight after would find a
        // short wait.
        EXPECT_EQ(table.byte(0, 33), 10);
        EXPECT_EQ(table.word_be(0, 6), c.load);
    }
}

namespace {

/// Cells south of the station's yard (12, 10) that take goods at level 2, holding `units` each.
void goods_cells(VehicleMap& m, int units) {
    for (int x = 11; x <= 13; ++x) {
        m.network.layers.set_cell_sprite(x, 11, 2, 1);
        m.network.layers.set_track_sprite(x, 11, 2, static_cast<std::uint8_t>(units == 0 ? 255 : 250 + units));
    }
}

// Reverses the coding of goods_cells: three cells at 254 give 12 units.
int goods_on(const VehicleMap& m) {
    int sum = 0;
    for (int x = 11; x <= 13; ++x) {
        const int p = m.network.piece_at(x, 11, 2);
        sum += p == 255 ? 0 : p - 250;
    }
    return sum;
}

} // namespace

// The engine carries nothing, so five cars load 4 units and leave 8 of the 12 on the ground.
// Loading returns an income of 0.
TEST(VehicleStops, GoodsTrainLoadsOneUnitPerWagon) {
    for (const int cars : {2, 5}) {
        SCOPED_TRACE(cars);
        VehicleMap m;
        goods_cells(m, 4);
        Vehicle& v = m.place(0, 33, {{13, 10}, {12, 10}}, 1);
        // Only the count is raised; no further car positions are set, as the loaded amount follows
        // car_count.
        v.car_count = static_cast<std::uint8_t>(cars);
        EXPECT_EQ(freight_exchange(m.network, m.state, 0, 0, 15), 0);
        EXPECT_EQ(v.load, cars - 1);
        EXPECT_EQ(goods_on(m), 12 - (cars - 1));
        EXPECT_EQ(m.network.stations.word_be(0, 10), cars - 1);
        EXPECT_EQ(count(m, Counter::freight_exchanges), 1u);
    }
}

// Without the fix the product is cut to 16 bits before it is divided: 37856 / 150 = 252, and 252 /
// 4 = 63. With it, 300000 / 150 / 4 = 500. The goods are delivered in full either way, so only the
// income differs.
TEST(VehicleStops, DeliveryIncomeWrapsWithoutTheFix) {
    for (const bool fix : {false, true}) {
        SCOPED_TRACE(fix);
        VehicleMap m;
        m.network.rules.fix_transport_freight_income = fix;
        m.network.tables.set_u16(344 + 2 * 33, 5000);
        goods_cells(m, 0);
        Vehicle& v = m.place(0, 33, {{13, 10}, {12, 10}}, 1);
        v.car_count = 5;
        v.load = 4;
        // 4 x 5000 x 15 = 300000, which wraps to 37856 in 16 bits; then / 150 / 4.
        EXPECT_EQ(freight_exchange(m.network, m.state, 0, 0, 15), fix ? 500 : 63);
        EXPECT_EQ(v.load, 0);
        EXPECT_EQ(goods_on(m), 4);
        EXPECT_EQ(v.tally_a, fix ? 500 : 63);
    }
}

// With setting 2 the train keeps its 1 unit and still loads, up to 4 for its four wagons. The
// station's position is noted in origins during the exchange.
TEST(VehicleStops, FreightStopSettingKeepsTheGoods) {
    VehicleMap m;
    m.network.rules.tweak_freight_stop_control = true;
    m.network.freight_stops.stops[0][0] = 2; // do not unload here
    goods_cells(m, 4);
    Vehicle& v = m.place(0, 33, {{13, 10}, {12, 10}}, 1);
    v.car_count = 5;
    v.load = 1;
    freight_exchange(m.network, m.state, 0, 0, 15);
    EXPECT_EQ(v.load, 4); // topped up
    EXPECT_EQ(m.network.freight_stops.origins[0], (std::array<std::uint8_t, 3>{11, 10, 1}));
}

TEST(VehicleStops, StationCellsFollowTheStageFields) {
    for (const bool fix : {false, true}) {
        SCOPED_TRACE(fix);
        VehicleMap m;
        m.network.rules.fix_transport_station_track_field = fix;
        // Lookups return a record index, so 0 is a hit and -1 means no station. The level has to
        // match as well as the cell.
        EXPECT_EQ(m.network.station_record_at({14, 10, L}), 0);
        // The unmasked byte 0x15 >> 3 = 2 still reads as a platform cell: four cells instead of three.
        EXPECT_EQ(m.network.station_record_at({15, 10, L}), fix ? -1 : 0);
        EXPECT_EQ(m.network.station_record_at({14, 10, L + 1}), -1);
        EXPECT_EQ(m.network.stop_record_at({13, 30, L}), 0);
        EXPECT_EQ(m.network.stop_record_at({12, 30, L}), -1);
    }
}

// Both cars share the trackless cell, so the move is an arrival. The train is turned from heading
// 3 to 7 for the way back and held for 64 + 127 = 191 turns.
TEST(VehicleStops, PortalArrivalTurnsAndFills) {
    VehicleMap m;
    m.network.city_inputs.size_class = 1;
    Vehicle& v = m.place(0, 1, {{12, 11}, {12, 11}}, 3);
    Position p = head_position(v);
    // Asserted first because move_one_cell is handed this verdict and the position; with any other
    // verdict the checks after it would say nothing about portals.
    ASSERT_EQ(next_position(m.network, 0, p, 0), next::portal);
    move_one_cell(m.network, m.state, 0, p, next::portal);
    EXPECT_NE(v.flags & portal_flag, 0);
    EXPECT_EQ(v.dwell, 128 / 2 + 127);
    EXPECT_EQ(v.last_stop_x, 12);
    EXPECT_EQ(count(m, Counter::portal_arrivals), 1u);
    EXPECT_EQ(v.motion[0], 7);
}

TEST(VehiclePositions, BusTakesItsJunctionChoiceWhereTheRoadGoesOn) {
    VehicleMap m;
    constexpr std::uint8_t junction = 70;
    m.road(junction, {{1, 33}}); // a junction exit: l = 1
    m.put(14, 30, junction);
    // Road continues south of the junction only. That makes choice 1 possible and choice 2 not.
    m.put(14, 31, VehicleMap::road_ns);
    m.place(30, 43, {{13, 30}}, 1);
    for (const int choice : {-1, 0, 1, 2}) {
        SCOPED_TRACE(choice);
        // The map is shared by all rounds, so the table is cleared to keep the previous choice
        // from carrying over. Round -1 then runs with no record at all, and round 0 with a record
        // that asks for no turn.
        m.network.junctions.assign(m.network.junctions.size(), 0);
        if (choice >= 0) {
            m.network.junctions[0] = 14;
            m.network.junctions[1] = 30;
            m.network.junctions[2] = L;
            set_pb_field_byte(m.network, 0, 30, static_cast<std::uint8_t>(choice));
        }
        Position p{13, 30, L, 1};
        ASSERT_EQ(next_position(m.network, 30, p, 0), next::free);
        // Choice 1 turns to l + 2 = 3, where the road goes on; choice 2 would turn to 7, where it does
        // not, so the bus keeps l.
        EXPECT_EQ(p.direction, choice == 1 ? 3 : 1);
    }
}

TEST(VehicleStops, ModHooksSeeArrivalRevenueAndDeparture) {
    using vlm::sim::HookId;
    VehicleMap m;
    vlm::test::FakeHooks hooks;
    for (const HookId id :
         {HookId::vehicle_revenue, HookId::vehicle_arrived, HookId::vehicle_departed, HookId::vehicle_running_cost})
        hooks.set_subscribed(id, true);
    // The revenue hook changes a value on the spot and leaves no entry in the queue, while arrival
    // and departure are queued. That is why two entries are expected at the end.
    hooks.filter = [](HookId id, std::int64_t value, std::span<const std::int64_t>) {
        return id == HookId::vehicle_revenue ? value * 2 : value;
    };
    // The network keeps only a pointer, so hooks must stay alive for as long as the vehicle is
    // stepped.
    m.network.rules.mod_hooks = &hooks;
    Vehicle& v = m.place(0, 1, {{12, 10}, {11, 10}}, 1);
    m.network.set_stop_entry(0, 0, 0, 14, 0);
    v.load = 5;
    vehicle_step(m.network, m.state, 0); // onto (13, 10): stops for 6 turns
    ASSERT_EQ(v.dwell, 6);
    EXPECT_EQ(m.network.stations.word_be(0, 8), 2 * 15); // d = 5 from (0, 0): 15, doubled by the mod
    // The six turns of dwell run out here, and the departure is reported on the last of them.
    for (int i = 0; i < 6; ++i)
        vehicle_step(m.network, m.state, 0);
    const auto queue = hooks.take_queue();
    ASSERT_EQ(queue.size(), 2u);
    EXPECT_EQ(queue[0].id, HookId::vehicle_arrived);
    // The arguments are slot 0, stop 0, the 5 passengers and the revenue of 30, already doubled by
    // the filter.
    EXPECT_EQ(queue[0].args, (std::array<std::int64_t, 4>{0, 0, 5, 30}));
    EXPECT_EQ(queue[1].id, HookId::vehicle_departed);
    EXPECT_EQ(queue[1].args[0], 0);
    EXPECT_EQ(queue[1].args[1], 0);
}

// Car sprite codes are kept in the schedule bytes from index 2 on. A loaded wagon shows 0x31 and
// an empty one 0x21, filled from the engine backwards; in a reversed train the engine is the last
// entry, so the order is mirrored.
TEST(VehiclePositions, CarSpritesShowTheGoodsLoad) {
    struct Case {
        int load;
        bool reversed;
        std::array<std::uint8_t, 3> codes;
    };
    // clang-format off
    //     load reversed  engine, car 1, car 2
    const Case cases[] = {
        {0,   false,     {0x41, 0x21, 0x21}},
        {1,   false,     {0x41, 0x31, 0x21}},
        {1,   true,      {0x21, 0x31, 0x41}},   // counted from the tail
        {2,   false,     {0x41, 0x31, 0x31}},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "load " << c.load << " reversed " << c.reversed);
        VehicleMap m;
        // The engine's code comes from a table indexed by the low four bits of the piece it stands
        // on.
        m.network.tables.set_u8(15168 + (VehicleMap::rail_ew & 15), 0x41);
        Vehicle& v = m.place(0, 33, {{14, 10}, {13, 10}, {12, 10}}, 1);
        v.load = static_cast<std::uint8_t>(c.load);
        if (c.reversed) v.flags |= reversed_flag;
        m.network.update_car_sprites(0, false);
        EXPECT_EQ((std::array<std::uint8_t, 3>{v.schedule[2], v.schedule[3], v.schedule[4]}), c.codes);
    }
    VehicleMap m;
    // With 255 in the table the engine's byte ends up as 0, so the marker itself is never stored
    // as a sprite code.
    m.network.tables.set_u8(15168 + (VehicleMap::rail_ew & 15), 0xFF);
    Vehicle& v = m.place(0, 1, {{14, 10}}, 1);
    m.network.update_car_sprites(0, false);
    EXPECT_EQ(v.schedule[2], 0); // 255 is no sprite
}
