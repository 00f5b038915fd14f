#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <utility>

#include <gtest/gtest.h>

#include "log_capture.hpp"
#include "vehicle_fixture.hpp"
#include <vlm/sim/commands/execute.hpp>
#include <vlm/sim/transport/diagram.hpp>
#include <vlm/sim/transport/schedule.hpp>

namespace transport = vlm::sim::transport;
using transport::ScheduleEditKind;
using transport::ScheduleError;
using transport::ScheduleRow;
using transport::StopEntry;
using vlm::sim::cmd::Code;
using vlm::sim::cmd::Result;

namespace {

constexpr std::uint8_t flags_stop = ScheduleRow::stops_one_hour;

// The vehicle map's rail loop with station A on its top row at (13, 10) and station B on its bottom
// row at (17, 16), each one platform cell across the track; a one-car train in slot 0 stands west
// of A heading east. Both stations stop the train one hour. Optionally a switch at (15, 10) leads
// down a siding through station C at (16, 13) to a buffer, and station D stands on the east side at
// (20, 13).
struct LoopMap : vlm::test::VehicleMap {
    static constexpr int a = 0, b = 1, c = 2, d = 3;

    LoopMap() {
        network.rules.fix_transport_station_track_field = true;
        network.stations = transport::RecordTable(transport::Network::station_rows, transport::Network::station_width);
        station(a, 13, 9, 3);
        station(b, 17, 17, 7);
        place(0, 1, {{12, 10}}, 1).schedule[1] = ScheduleRow::empty;
        stop_one_hour(0, {a, b});
    }

    void station(int r, int x, int y, int direction, std::uint8_t fields = 0x01) {
        auto& s = network.stations;
        const auto row = static_cast<std::uint64_t>(r);
        s.set_byte(row, 0, static_cast<std::uint8_t>(x));
        s.set_byte(row, 1, static_cast<std::uint8_t>(y));
        s.set_byte(row, 2, level);
        s.set_byte(row, 3, static_cast<std::uint8_t>(direction));
        s.set_byte(row, 58, fields);
    }

    void stop_one_hour(unsigned slot, std::initializer_list<int> stops) {
        for (const int s : stops)
            network.set_stop_entry(slot, static_cast<std::uint64_t>(s), 0, 14, 0);
    }

    /// The siding: diagonal steps, a switch, a curve onto the siding and a buffer at its end.
    void add_siding() {
        auto& t = network.tables;
        for (std::uint32_t row = 0; row < 2; ++row) {
            t.set_u16(674 + 18 * row + 4, 1);
            t.set_u16(674 + 18 * row + 12, static_cast<std::uint16_t>(-1));
        }
        t.set_u16(710 + 4, 1);
        t.set_u16(710 + 12, static_cast<std::uint16_t>(-1));
        rail(switch_piece, {{1, 33}, {5, 5}, {6, 5}});
        rail(curve_piece, {{2, 3}, {7, 6}});
        rail(buffer_piece, {});
        put(15, 10, switch_piece);
        put(16, 11, curve_piece);
        put(16, 12, rail_ns);
        put(16, 13, rail_ns);
        put(16, 14, buffer_piece);
        network.switches[0] = 15;
        network.switches[1] = 10;
        network.switches[2] = level;
        station(c, 15, 13, 1);
        stop_one_hour(0, {c});
    }

    void add_east_station() {
        // The table ends at its first unbuilt row: without the siding, C stands away from the track.
        if (network.stations.byte(c, 0) == 0) station(c, 40, 40, 1);
        station(d, 19, 13, 1);
        stop_one_hour(0, {d});
    }

    bool switch_bit(unsigned slot) const { return ((network.switches[3 + slot / 8] >> (slot % 8)) & 1) != 0; }

    transport::ScheduleView view(unsigned slot = 0) const { return transport::schedule_view(network, slot, 10, 0); }

    transport::ScheduleEdit edit(ScheduleEditKind kind, int row, int value, std::uint32_t extend = 0xFFFFFFFFu,
                                 unsigned slot = 0) {
        transport::ScheduleRequest request;
        request.slot = slot;
        request.kind = kind;
        request.row = row;
        request.value = value;
        request.extend = extend;
        request.hour = 10;
        return transport::edit_schedule(network, request);
    }

    static constexpr std::uint8_t switch_piece = 80, curve_piece = 20, buffer_piece = 22;
};

struct RowText {
    int station, flags, arrival, departure, platform, direction;
    bool operator==(const RowText&) const = default;
};

std::vector<RowText> rows_of(const transport::ScheduleView& view) {
    std::vector<RowText> rows;
    for (int i = 0; i < view.count; ++i) {
        const ScheduleRow& r = view.rows[static_cast<std::size_t>(i)];
        rows.push_back({r.station, r.flags, r.arrival, r.departure, r.platform, r.direction});
    }
    return rows;
}

void PrintTo(const RowText& r, std::ostream* os) {
    *os << "{" << r.station << ", " << r.flags << ", " << r.arrival << ", " << r.departure << ", " << r.platform << ", "
        << r.direction << "}";
}

TEST(ScheduleView, ListsBothStationsOfALoopWithTheirHours) {
    LoopMap m;
    // The train reaches A after one unit (10:10), waits six units, and reaches B sixteen cells later.
    const auto view = m.view();
    EXPECT_EQ(view.result, 0);
    EXPECT_EQ(view.error, ScheduleError::none);
    EXPECT_FALSE(view.first_station_missing);
    const std::vector<RowText> expected = {{LoopMap::a, flags_stop, 10, 11, 0, 1},
                                           {LoopMap::b, flags_stop, 13, 14, 0, 5}};
    EXPECT_EQ(rows_of(view), expected);
    // The view traces a copy: the train has not moved.
    EXPECT_EQ(m.network.vehicles[0].cars[0].x, 12);
}

TEST(ScheduleView, ShowsEachDepartureCodeOfAStop) {
    struct Case {
        int turn, nibble, pm;
        int flags, departure;
    };
    // clang-format off
    //    turn nibble pm  flags departure
    const Case cases[] = {
        {0,   14,    0,   2,    14},  // stops one hour after arriving at 13
        {0,   15,    0,   0,    15},  // passes
        {0,    5,    1,   1,    17},  // departs at 17
        {0,    5,    0,   1,     5},
        {1,   15,    0,   6,    15},  // turns: flags 0 become 6
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "nibble " << c.nibble << " pm " << c.pm << " turn " << c.turn);
        LoopMap m;
        m.network.set_stop_entry(0, LoopMap::b, c.turn, c.nibble, c.pm);
        const auto view = m.view();
        ASSERT_GE(view.count, 2);
        EXPECT_EQ(view.rows[1].station, LoopMap::b);
        EXPECT_EQ(view.rows[1].arrival, 13);
        EXPECT_EQ(view.rows[1].flags, c.flags);
        EXPECT_EQ(view.rows[1].departure, c.departure);
    }
}

TEST(ScheduleView, StartsAtTheFirstStationAndWrapsTheTimes) {
    LoopMap m;
    m.network.vehicles[0].schedule[1] = LoopMap::b;
    m.network.vehicles[0].schedule[0] = 5;
    const auto view = m.view();
    // B first with its flag; A on the next round, 45 units after the start.
    const std::vector<RowText> expected = {{LoopMap::b, flags_stop | ScheduleRow::first_station, 13, 14, 0, 5},
                                           {LoopMap::a, flags_stop, 17, 18, 0, 1}};
    EXPECT_EQ(rows_of(view), expected);
    EXPECT_FALSE(view.first_station_missing);

    // A first station standing the other way is not met: the view lists from the train and says so.
    m.network.vehicles[0].schedule[0] = 1;
    const auto missing = m.view();
    EXPECT_TRUE(missing.first_station_missing);
    ASSERT_EQ(missing.count, 2);
    EXPECT_EQ(missing.rows[0].station, LoopMap::a);
    EXPECT_EQ(missing.rows[0].flags & ScheduleRow::first_station, 0);
}

TEST(ScheduleView, RefusesSlotsWithoutAScheduleAndVehiclesOffTheMap) {
    LoopMap m;
    m.network.vehicles[50].model = 53;
    m.network.vehicles[50].flags = 1;
    m.network.vehicles[1].model = 1; // bought, not placed
    struct Case {
        unsigned slot;
        ScheduleError error;
    };
    const Case cases[] = {{50, ScheduleError::no_vehicle},
                          {51, ScheduleError::no_vehicle},
                          {62, ScheduleError::no_vehicle},
                          {2, ScheduleError::no_vehicle},
                          {1, ScheduleError::off_map}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slot);
        const auto view = m.view(c.slot);
        EXPECT_EQ(view.count, 0);
        EXPECT_EQ(view.result, transport::route_failed);
        EXPECT_EQ(view.error, c.error);
    }
}

TEST(ScheduleView, ACircleWithoutStopsHasNoRowsAndItsEditsAreRefused) {
    LoopMap m;
    m.network.stations = transport::RecordTable(transport::Network::station_rows, transport::Network::station_width);
    const auto view = m.view();
    EXPECT_EQ(view.result, transport::route_none);
    EXPECT_EQ(view.count, 0);
    const auto edit = m.edit(ScheduleEditKind::departure, 0, 5);
    EXPECT_FALSE(edit.changed);
    EXPECT_TRUE(edit.refused);
    EXPECT_EQ(edit.message,
              (std::array<std::uint8_t, 2>{transport::train_schedule_window, transport::schedule_empty_message}));
}

TEST(ScheduleMachine, TheSearchSharesTheStepCounterOfTheTraceBeforeIt) {
    for (const int steps : {998, 999}) {
        SCOPED_TRACE(steps);
        LoopMap m;
        transport::Machine machine(m.network, nullptr, 0, 10, 0);
        machine.set_steps(static_cast<std::uint16_t>(steps));
        const std::int32_t r = machine.search_from_start(LoopMap::b, 255, 255);
        if (steps == 999) {
            EXPECT_EQ(r, transport::route_failed);
            EXPECT_EQ(machine.error(), ScheduleError::step_limit);
        } else {
            EXPECT_EQ(machine.error(), ScheduleError::step_limit); // the second round is over the limit
            EXPECT_EQ(machine.steps(), 1000);
        }
    }
}

TEST(ScheduleEdit, StopModesWriteTheStopFields) {
    struct Case {
        transport::StopMode mode;
        StopEntry entry; // turn, pm, nibble at B
        int first_station;
    };
    using transport::StopMode;
    // clang-format off
    const Case cases[] = {
        {StopMode::passes,         {0, 0, 15}, 255},
        {StopMode::departs,        {0, 0, 0},  255},
        {StopMode::turns,          {1, 0, 14}, 255},
        {StopMode::first_station,  {0, 0, 14}, LoopMap::b},
        {StopMode::stops_one_hour, {0, 0, 14}, 255},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        LoopMap m;
        m.network.vehicles[0].schedule[1] = 255;
        const auto edit = m.edit(ScheduleEditKind::stop_mode, 1, static_cast<int>(c.mode));
        EXPECT_TRUE(edit.changed);
        EXPECT_EQ(m.network.stop_entry(0, LoopMap::b), c.entry);
        EXPECT_EQ(m.network.stop_entry(0, LoopMap::a), (StopEntry{0, 0, 14})); // the other row stays
        EXPECT_EQ(m.network.vehicles[0].schedule[1], c.first_station);
        if (c.first_station != 255) {
            EXPECT_EQ(m.network.vehicles[0].schedule[0], 5);
        }
    }
}

TEST(ScheduleEdit, DeparturesAreStoredAsHalfDayHoursWithThePmBit) {
    LoopMap m;
    auto edit = m.edit(ScheduleEditKind::departure, 1, 17);
    EXPECT_TRUE(edit.changed);
    EXPECT_EQ(m.network.stop_entry(0, LoopMap::b), (StopEntry{0, 1, 5}));
    EXPECT_EQ(edit.view.rows[1].departure, 17);

    edit = m.edit(ScheduleEditKind::departure, 1, 24);
    EXPECT_FALSE(edit.changed);
    EXPECT_FALSE(edit.refused);

    edit = m.edit(ScheduleEditKind::departure_from_here, 0, 8);
    EXPECT_TRUE(edit.changed);
    EXPECT_EQ(m.network.stop_entry(0, LoopMap::a), (StopEntry{0, 0, 8}));
    EXPECT_EQ(m.network.stop_entry(0, LoopMap::b), (StopEntry{0, 0, 8}));
}

TEST(ScheduleEdit, ReplacingAStopRoutesThroughTheSwitch) {
    LoopMap m;
    m.add_siding();
    ASSERT_FALSE(m.switch_bit(0));
    const auto edit = m.edit(ScheduleEditKind::replace_stop, 1, LoopMap::c);
    EXPECT_TRUE(edit.changed);
    EXPECT_FALSE(edit.refused);
    EXPECT_TRUE(m.switch_bit(0)); // the train now takes the siding
    EXPECT_FALSE(m.switch_bit(1));
    ASSERT_GE(edit.view.count, 2);
    EXPECT_EQ(edit.view.rows[0].station, LoopMap::a);
    EXPECT_EQ(edit.view.rows[1].station, LoopMap::c);
    EXPECT_EQ(edit.view.rows[1].direction, 3);
}

TEST(ScheduleEdit, ReplaceNeedsABuiltStationOtherThanTheRowsOwn) {
    for (const int value : {-1, 60, 255, 5, LoopMap::b}) {
        SCOPED_TRACE(value);
        LoopMap m;
        const transport::Network before = m.network;
        const auto edit = m.edit(ScheduleEditKind::replace_stop, 1, value);
        EXPECT_FALSE(edit.changed);
        EXPECT_FALSE(edit.refused);
        EXPECT_EQ(m.network.stations, before.stations);
    }
}

TEST(ScheduleEdit, RemovingARowMakesTheTrainPassTheStopsOnTheNewRoute) {
    LoopMap m;
    m.add_east_station();
    const auto before = m.view();
    ASSERT_EQ(before.count, 3);
    ASSERT_EQ(before.rows[0].station, LoopMap::a);
    ASSERT_EQ(before.rows[1].station, LoopMap::d);
    // Without A the train is routed from where it stands to D, over A, which it now passes.
    const auto edit = m.edit(ScheduleEditKind::remove_row, 0, 0);
    EXPECT_TRUE(edit.changed);
    EXPECT_EQ(m.network.stop_entry(0, LoopMap::a), (StopEntry{0, 0, 15}));
    EXPECT_EQ(m.network.stop_entry(0, LoopMap::d), (StopEntry{0, 0, 14}));
    EXPECT_EQ(m.network.stop_entry(0, LoopMap::b), (StopEntry{0, 0, 14}));
    ASSERT_EQ(edit.view.count, 3);
    EXPECT_EQ(edit.view.rows[0].station, LoopMap::a);
    EXPECT_EQ(edit.view.rows[0].departure, ScheduleRow::passes);
}

TEST(ScheduleEdit, RemovingTheLastRowChangesNothing) {
    LoopMap m;
    const transport::Network before = m.network;
    const auto edit = m.edit(ScheduleEditKind::remove_row, 1, 0);
    EXPECT_FALSE(edit.changed);
    EXPECT_FALSE(edit.refused);
    EXPECT_EQ(m.network.stations, before.stations);
    EXPECT_EQ(edit.view.count, 2);
}

TEST(ScheduleEdit, TheSearchTriesTurningAtEachNewStop) {
    LoopMap m;
    m.add_east_station();
    // Without D, B is two units sooner when the train turns at A and goes round the other way.
    const auto edit = m.edit(ScheduleEditKind::remove_row, 1, 0);
    EXPECT_TRUE(edit.changed);
    EXPECT_EQ(m.network.stop_entry(0, LoopMap::a).turn, 1);
    ASSERT_GE(edit.view.count, 2);
    EXPECT_EQ(edit.view.rows[0].station, LoopMap::a);
    EXPECT_EQ(edit.view.rows[0].flags & ScheduleRow::turns, ScheduleRow::turns);
    EXPECT_EQ(edit.view.rows[1].station, LoopMap::b);
    EXPECT_EQ(edit.view.rows[1].direction, 1); // reached from the west now
}

TEST(ScheduleEdit, PlatformStepsStopAtTheEnds) {
    LoopMap m;
    const transport::Network before = m.network;
    EXPECT_FALSE(m.edit(ScheduleEditKind::platform_down, 0, 0).changed); // already on platform 0
    EXPECT_FALSE(m.edit(ScheduleEditKind::platform_up, 0, 0).changed);   // the station has no other
    EXPECT_EQ(m.network.stations, before.stations);
    EXPECT_EQ(m.network.switches, before.switches);
}

TEST(ScheduleEdit, APlatformStepUpTriesOnlyTheHigherPlatforms) {
    LoopMap m;
    // A has platforms 0 and 2; platform 2, off the track, cannot be reached.
    m.station(LoopMap::a, 13, 9, 3, 0x79);
    const transport::Network before = m.network;
    const auto edit = m.edit(ScheduleEditKind::platform_up, 0, 0);
    EXPECT_FALSE(edit.changed);
    EXPECT_FALSE(edit.refused);
    EXPECT_EQ(m.network.stations, before.stations);
    EXPECT_EQ(edit.view.rows[0].platform, 0);
}

TEST(ScheduleRows, InsertAndLastRow) {
    transport::ScheduleRows rows{};
    EXPECT_EQ(transport::last_schedule_row(rows), 8);
    EXPECT_FALSE(transport::insert_schedule_row(rows, 0)); // the row is empty
    for (std::size_t k = 0; k <= 20; ++k)
        rows[k].station = static_cast<std::uint8_t>(k);
    EXPECT_EQ(transport::last_schedule_row(rows), 20);
    EXPECT_FALSE(transport::insert_schedule_row(rows, 28));
    EXPECT_TRUE(transport::insert_schedule_row(rows, 3));
    EXPECT_EQ(rows[3].station, ScheduleRow::empty);
    EXPECT_EQ(rows[4].station, 3);
    EXPECT_EQ(rows[21].station, 20);
    EXPECT_FALSE(transport::insert_schedule_row(rows, 3)); // now empty
    for (std::size_t k = 0; k < transport::schedule_rows; ++k)
        rows[k].station = 1;
    EXPECT_FALSE(transport::insert_schedule_row(rows, 0)); // full
}

TEST(ScheduleEdit, AnInsertedRowTakesTheNewStopBetweenItsNeighbours) {
    LoopMap m;
    m.add_siding();
    // An empty row inserted before row 1 takes the siding's station: A, C, B.
    const auto edit = m.edit(ScheduleEditKind::replace_stop, 1, LoopMap::c, 0xFFFFFF01u);
    EXPECT_TRUE(edit.changed);
    EXPECT_TRUE(m.switch_bit(0));
    ASSERT_GE(edit.view.count, 3);
    EXPECT_EQ(edit.view.rows[0].station, LoopMap::a);
    EXPECT_EQ(edit.view.rows[1].station, LoopMap::c);
    bool b_listed = false;
    for (int i = 2; i < edit.view.count; ++i)
        b_listed = b_listed || edit.view.rows[static_cast<std::size_t>(i)].station == LoopMap::b;
    EXPECT_TRUE(b_listed);
}

TEST(ScheduleDiagram, RefusesSlotsWithoutAScheduleAndCopiesTheView) {
    vlm::test::LogCapture log;
    LoopMap m;
    for (const unsigned slot : {50u, 51u, 62u}) {
        SCOPED_TRACE(slot);
        const auto diagram = transport::schedule_diagram(m.network, 10, 0, slot);
        EXPECT_TRUE(diagram.rows.empty());
        EXPECT_EQ(diagram.status, -2);
        EXPECT_EQ(diagram.error, 0);
    }
    EXPECT_EQ(log.lines_with("schedule_diagram: slot 62 is not a train or bus (0..49, 52..61)").size(), 1u);
    const auto diagram = transport::schedule_diagram(m.network, 10, 0, 0);
    ASSERT_EQ(diagram.rows.size(), 2u);
    EXPECT_EQ(diagram.rows[1], (transport::DiagramRow{LoopMap::b, flags_stop, 13, 14, 0, 5}));
    EXPECT_EQ(diagram.status, 0);
    // Slots 49 and 52 have schedules: an empty slot answers the view's error.
    EXPECT_EQ(transport::schedule_diagram(m.network, 10, 0, 49).error, 6);
    EXPECT_EQ(transport::schedule_diagram(m.network, 10, 0, 52).error, 6);
}

// The road loop with bus stop 0 on its top row and stop 1 on its bottom row; an extra bus in slot
// 52 heading east west of stop 0.
struct RoadLoop : LoopMap {
    RoadLoop() {
        auto& stops = network.bus_stops;
        stops.set_byte(1, 0, 18);
        stops.set_byte(1, 1, 36);
        stops.set_byte(1, 2, level);
        stops.set_byte(1, 3, 5);
        place(slot, 43, {{12, 30}}, 1).schedule[1] = ScheduleRow::empty;
        for (const int s : {0, 1})
            network.set_stop_entry(slot, static_cast<std::uint64_t>(s), 0, 14, 0);
    }
    static constexpr unsigned slot = 52;
};

TEST(ScheduleEdit, AnExtraBusKeepsItsStopFieldsInTheExtension) {
    RoadLoop m;
    const auto view = m.view(RoadLoop::slot);
    ASSERT_EQ(view.count, 2);
    EXPECT_EQ(view.rows[1].station, 1);
    const transport::RecordTable stops = m.network.bus_stops;
    const auto edit = m.edit(ScheduleEditKind::stop_mode, 1, 0, 0xFFFFFFFFu, RoadLoop::slot);
    EXPECT_TRUE(edit.changed);
    EXPECT_EQ(m.network.stop_entry(RoadLoop::slot, 1), (StopEntry{0, 0, 15}));
    EXPECT_EQ(m.network.extra_bus_data.nibble[10 * 1 + 0], 15);
    EXPECT_EQ(m.network.bus_stops, stops); // the original rows are not the extra bus's
}

// The road loop with a junction at (16, 30) whose south exit leads down a spur to bus stop 2 at
// (16, 33) and a dead end.
struct RoadJunction : RoadLoop {
    RoadJunction() {
        // Every entry is a junction code: the exit straight on and the roads two directions round.
        road(transport::Network::switch_piece, {{1, 33}, {7, 37}, {5, 37}});
        road(dead_end, {});
        put(16, 30, transport::Network::switch_piece);
        put(16, 31, road_ns);
        put(16, 32, road_ns);
        put(16, 33, road_ns);
        put(16, 34, dead_end);
        auto& stops = network.bus_stops;
        stops.set_byte(2, 0, 16);
        stops.set_byte(2, 1, 32);
        stops.set_byte(2, 2, level);
        stops.set_byte(2, 3, 3);
        network.junctions[0] = 16;
        network.junctions[1] = 30;
        network.junctions[2] = level;
    }
    static constexpr std::uint8_t dead_end = 66;
};

TEST(ScheduleEdit, ABusRouteWritesTheJunctionChoiceOfItsEntryDirection) {
    for (const unsigned slot : {30u, 52u}) {
        SCOPED_TRACE(slot);
        RoadJunction m;
        if (slot != RoadLoop::slot) {
            m.network.vehicles[slot] = m.network.vehicles[RoadLoop::slot];
            m.network.vehicles[RoadLoop::slot] = {};
            for (const int s : {0, 1, 2})
                m.network.set_stop_entry(slot, static_cast<std::uint64_t>(s), 0, 14, 0);
        }
        const auto before = m.view(slot);
        ASSERT_GE(before.count, 2);
        ASSERT_EQ(before.rows[1].station, 1);
        const auto edit = m.edit(ScheduleEditKind::replace_stop, 1, 2, 0xFFFFFFFFu, slot);
        EXPECT_TRUE(edit.changed);
        // Entering eastward (direction 1) uses the two low bits; choice 1 is the south exit.
        EXPECT_EQ(m.network.junction_choice(0, slot), 1);
        const std::uint8_t original_byte = m.network.junctions[3 + (slot - 30)];
        if (slot == RoadLoop::slot) {
            EXPECT_EQ(m.network.extra_bus_data.junction_choice[0], 1);
        } else {
            EXPECT_EQ(original_byte, 1);
        }
        ASSERT_GE(edit.view.count, 2);
        EXPECT_EQ(edit.view.rows[1].station, 2);
        EXPECT_EQ(edit.view.rows[1].platform, 0);
    }
}

template <typename Map>
struct RunsOn : Map {
    using Map::Map;
    vlm::sim::cmd::Target target() {
        return {&this->state, &this->network.rules, &this->network, nullptr, nullptr, nullptr};
    }
    Result run(const vlm::sim::cmd::Command& command) { return vlm::sim::cmd::apply(command, target(), false); }
};
using Runs = RunsOn<LoopMap>;

TEST(ScheduleRuns, ScheduleSetChecksItsFieldsAndWritesOneStop) {
    using vlm::sim::cmd::ScheduleSet;
    struct Case {
        ScheduleSet command;
        Code code;
    };
    // clang-format off
    //      slot stop departure pm turn
    const Case cases[] = {
        {{50,  0,   14,       0,  0}, Code::invalid_argument},  // a Super Project train
        {{51,  0,   14,       0,  0}, Code::invalid_argument},
        {{0,   0,   12,       0,  0}, Code::invalid_argument},
        {{0,   0,   13,       0,  0}, Code::invalid_argument},
        {{0,   0,   14,       2,  0}, Code::invalid_argument},
        {{0,   0,   14,       0, -1}, Code::invalid_argument},
        {{0,  -1,   14,       0,  0}, Code::invalid_argument},
        {{0,  60,   14,       0,  0}, Code::invalid_argument},
        {{0,   5,   14,       0,  0}, Code::invalid_argument},  // no station built there
        {{2,   0,   14,       0,  0}, Code::slot_empty},
        {{0,   1,   15,       1,  1}, Code::ok},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.command.slot << " " << c.command.stop << " " << c.command.departure);
        Runs m;
        EXPECT_EQ(m.run(c.command).code, c.code);
        if (c.code == Code::ok) {
            EXPECT_EQ(m.network.stop_entry(0, LoopMap::b), (StopEntry{1, 1, 15}));
        }
    }
}

TEST(ScheduleRuns, ScheduleStopAnswersChangedUnchangedAndRefused) {
    using vlm::sim::cmd::ScheduleStop;
    Runs m;
    m.state.hour = 10;
    EXPECT_EQ(m.run(ScheduleStop{0, 7, 0, 0, -1}).code, Code::invalid_argument);
    EXPECT_EQ(m.run(ScheduleStop{0, 0, 28, 0, -1}).code, Code::invalid_argument);
    EXPECT_EQ(m.run(ScheduleStop{50, 0, 0, 0, -1}).code, Code::invalid_argument);
    EXPECT_EQ(m.run(ScheduleStop{3, 0, 0, 0, -1}).code, Code::slot_empty);
    EXPECT_EQ(m.run(ScheduleStop{0, 1, 1, 24, -1}).code, Code::no_effect);
    for (const int value : {-1, 60, 255})
        EXPECT_EQ(m.run(ScheduleStop{0, 6, 1, value, -1}).code, Code::no_effect) << value;
    Result changed = m.run(ScheduleStop{0, 1, 1, 17, -1});
    EXPECT_EQ(changed.code, Code::ok);
    EXPECT_EQ(changed.index, 0);

    m.network.stations = transport::RecordTable(transport::Network::station_rows, transport::Network::station_width);
    const Result refused = m.run(ScheduleStop{0, 1, 0, 5, -1});
    EXPECT_EQ(refused.code, Code::schedule_refused);
    EXPECT_EQ(refused.speaker, 23u);
    EXPECT_EQ(refused.dialog, 132u);
}

TEST(ScheduleRuns, ANewStopAfterATurnLeavesTheStartStopTheWayTheRouteGoes) {
    using vlm::sim::cmd::ScheduleStop;
    // The second stop moves to the far end of the bottom row: going on from the first stop reaches
    // it four cells sooner than turning there and going round the other way.
    for (const bool bus : {false, true}) {
        for (const bool turn_first : {false, true}) {
            SCOPED_TRACE(testing::Message() << (bus ? "bus" : "train") << (turn_first ? ", turning" : ""));
            RunsOn<RoadLoop> m;
            const int slot = bus ? 30 : 0;
            if (bus) {
                m.network.vehicles[30] = m.network.vehicles[RoadLoop::slot];
                m.network.vehicles[RoadLoop::slot] = {};
                m.stop_one_hour(30, {0, 1});
                m.network.bus_stops.set_byte(1, 0, 20);
            } else {
                m.station(LoopMap::b, 19, 17, 7);
            }
            if (turn_first) {
                ASSERT_EQ(m.run(ScheduleStop{slot, 0, 0, 2, -1}).code, Code::ok);
                ASSERT_EQ(m.network.stop_entry(static_cast<unsigned>(slot), 0).turn, 1);
            }
            // A row inserted before row 1 takes the second stop.
            EXPECT_EQ(m.run(ScheduleStop{slot, 6, 1, 1, -255}).code, Code::ok);
            EXPECT_EQ(m.network.stop_entry(static_cast<unsigned>(slot), 0).turn, 0);
            // The new stop is reached along the bottom row from the east.
            const auto rows = rows_of(m.view(static_cast<unsigned>(slot)));
            EXPECT_TRUE(std::any_of(rows.begin(), rows.end(),
                                    [](const RowText& r) { return r.station == 1 && r.direction == 5; }));
        }
    }
}

TEST(ScheduleRuns, APlatformStepTakesOnlyThePlatformsOfTheStageWord) {
    using vlm::sim::cmd::ScheduleStop;
    struct Case {
        std::uint8_t word;
        Code code;
    };
    const Case cases[] = {
        {0x35, Code::no_effect}, // a small station expanded once: platforms 0 and 1
        {0x75, Code::ok},        // the fourth row holds platform 2
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int{c.word});
        Runs m;
        m.network.rules.fix_transport_station_track_field = false;
        // A now lies along the top row, cells (12..15, 10), every one within the train's reach; the
        // train first stops on the second, platform 1.
        m.station(LoopMap::a, 11, 10, 1, c.word);
        const auto before = m.view();
        ASSERT_GE(before.count, 1);
        ASSERT_EQ(before.rows[0].station, LoopMap::a);
        ASSERT_EQ(before.rows[0].platform, 1);
        const transport::Network keep = m.network;
        EXPECT_EQ(m.run(ScheduleStop{0, 4, 0, 0, -1}).code, c.code);
        if (c.code == Code::no_effect) {
            EXPECT_EQ(m.network.stations, keep.stations);
        }
    }
}

// The road loop's whole rectangle (10..20, 30..36) made of road junctions, each with its junction
// record, so that a bus search forks at every cell and soon crowds. The bus, in slot 30, starts on
// the top row at x = `start_x` heading east; bus stop 2 stands at (`stop_x`, `stop_y`).
struct RoadGrid : RoadLoop {
    RoadGrid(int start_x, int stop_x, int stop_y) {
        road(transport::Network::switch_piece, {{1, 33}, {3, 35}, {5, 37}, {7, 39}});
        std::size_t record = 0;
        for (int y = 30; y <= 36; ++y) {
            for (int x = 10; x <= 20; ++x) {
                put(x, y, transport::Network::switch_piece);
                const std::size_t at = record++ * transport::Network::junction_width;
                network.junctions[at] = static_cast<std::uint8_t>(x);
                network.junctions[at + 1] = static_cast<std::uint8_t>(y);
                network.junctions[at + 2] = level;
            }
        }
        network.vehicles[bus] = network.vehicles[RoadLoop::slot];
        network.vehicles[RoadLoop::slot] = {};
        network.vehicles[bus].cars[0].x = static_cast<std::uint8_t>(start_x);
        auto& stops = network.bus_stops;
        stops.set_byte(2, 0, static_cast<std::uint8_t>(stop_x - 1));
        stops.set_byte(2, 1, static_cast<std::uint8_t>(stop_y));
        stops.set_byte(2, 2, level);
        stops.set_byte(2, 3, 1);
        stop_one_hour(bus, {0, 1, 2});
    }
    static constexpr int bus = 30;
};

TEST(ScheduleRuns, ABusSearchForksNoExitAgainAtAJunctionItHasMet) {
    using vlm::sim::cmd::ScheduleStop;
    // Forking every exit again wherever a later branch meets a junction by the same entry runs
    // out of free branches on the way to each of these stops.
    for (const auto& [x, y] : {std::pair{18, 31}, {14, 32}, {13, 33}}) {
        SCOPED_TRACE(testing::Message() << x << ", " << y);
        RunsOn<RoadGrid> m(15, x, y);
        ASSERT_GE(m.view(RoadGrid::bus).count, 2);
        EXPECT_EQ(m.run(ScheduleStop{RoadGrid::bus, 6, 1, 2, -1}).code, Code::ok);
        const auto rows = rows_of(m.view(RoadGrid::bus));
        EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](const RowText& r) { return r.station == 2; }));
    }
}

TEST(ScheduleRuns, ACrowdedBusSearchDropsBranchesFromFifteenBusyOfItsOwn) {
    using vlm::sim::cmd::ScheduleStop;
    // The route found so far is not one of the search's branches: counted among them, the far
    // branches would be dropped one branch sooner and this search would end at the stop; kept,
    // they take the last free branch first.
    RunsOn<RoadGrid> m(11, 19, 32);
    ASSERT_GE(m.view(RoadGrid::bus).count, 2);
    const transport::Network before = m.network;
    const Result r = m.run(ScheduleStop{RoadGrid::bus, 6, 1, 2, -1});
    EXPECT_EQ(r.code, Code::schedule_refused);
    EXPECT_EQ(r.speaker, 26u);
    EXPECT_EQ(r.dialog, 129u); // 127 + "a table is full"
    EXPECT_EQ(m.network.junctions, before.junctions);
}

} // namespace
