/*
 * Exercises four pairs of save functions that carry, as JSON, game values AV.DAT and the transport
 * files cannot hold: further ships and planes, extra buses, freight stops and 64-bit money. The
 * reading functions work on a state that already holds what those files gave, so the helpers first
 * build such a state and the JSON text to lay over it. A reader returns how many items it took;
 * what it refuses goes to the caller's problem list, or to the log in the cases that pass a null
 * list. Each pair is also run as a round trip, where the writer's output must restore the state it
 * came from.
 */
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <vlm/save/extended_records.hpp>

#include "log_capture.hpp"

namespace {

using vlm::save::Json;
using vlm::sim::GameState;
using vlm::sim::transport::FreightStops;
using vlm::sim::transport::Network;
using Problems = std::vector<std::string>;

// Ten consecutive numbers, so a field read from the wrong position shows up: ship_json(30) runs
// from 30 to 39, and the last field, cargo, must be 39.
std::string ship_json(int first) {
    std::string text = "[";
    for (int i = 0; i < 10; ++i)
        text += (i ? "," : "") + std::to_string(first + i);
    return text + "]";
}

// Counts down instead of up, so a plane record also carries negative numbers: plane_json(6) runs
// from 6 to 6 - 23 = -17.
std::string plane_json(int first) {
    std::string text = "[";
    for (int i = 0; i < 24; ++i)
        text += (i ? "," : "") + std::to_string(first - i);
    return text + "]";
}

// Joins the elements as raw text without checking them, which lets a test mix malformed records
// with good ones.
std::string list_of(const std::vector<std::string>& elements) {
    std::string text = "[";
    for (std::size_t i = 0; i < elements.size(); ++i)
        text += (i ? "," : "") + elements[i];
    return text + "]";
}

// A state as AV.DAT leaves it: five ships pointing at the last, two planes.
GameState av_state() {
    GameState state;
    // Index 4 is the last ship AV.DAT can hold. A further ship_current is only accepted on top of
    // this value; with 2 here it would count as stale.
    state.ships.ship_current = 4;
    // Gives the five ships dock_x 1 to 5, so a test can see that appending further ships leaves
    // the earlier ones in place.
    for (std::size_t r = 0; r < 5; ++r)
        state.ships.records[r].dock_x = static_cast<std::int16_t>(r + 1);
    return state;
}

TEST(CountLimits, WritesWhatLiesBeyondTheFile) {
    GameState state = av_state();
    EXPECT_TRUE(vlm::save::count_limits_to_json(state).is_null());
    // Ship 3 is among the five the file holds, so there is still nothing to write.
    state.ships.ship_current = 3;
    EXPECT_TRUE(vlm::save::count_limits_to_json(state).is_null());

    state.ships.records.resize(6);
    state.ships.records[5].in_use = 1;
    state.ships.records[5].cargo = -7;
    // The writer does not compare ship_current with the record count: 7 is written although only
    // six ships exist. Range checking is left to the reader.
    state.ships.ship_current = 7;
    state.planes.resize(4);
    state.planes[3].spare[1] = -32768;
    // Only ship 5 and planes 2 and 3 appear, since the first five ships and two planes are already
    // in AV.DAT. Plane 2 is all zeros but is still written, which keeps the planes in pairs and in
    // their positions.
    EXPECT_EQ(vlm::save::count_limits_to_json(state).dump(),
              R"({"ships":[[1,0,0,0,0,0,0,0,0,-7]],"ship_current":7,)"
              R"("planes":[[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0],)"
              R"([0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,-32768]]})");
}

TEST(CountLimits, FurtherShipsOnlyWithTheirPorts) {
    const Json member =
        Json::parse(R"({"ships": [)" + ship_json(10) + "," + ship_json(20) + "," + ship_json(30) + "]}");
    {
        vlm::test::LogCapture log;
        GameState state = av_state();
        // The second argument is the port count from AV.DAT. With 5 ports none of the three ships
        // is taken; with 6, as below, all three are, so the count has to exceed the five standard
        // ships but need not match the number of records.
        EXPECT_EQ(vlm::save::apply_count_limits(member, 5, 1, state, nullptr), 0u);
        EXPECT_EQ(state.ships.records.size(), 5u);
        EXPECT_EQ(log.lines_with("AV.DAT counts 5 ports; the further ship records are not taken").size(), 1u);
    }
    GameState state = av_state();
    Problems problems;
    EXPECT_EQ(vlm::save::apply_count_limits(member, 6, 1, state, &problems), 3u);
    ASSERT_EQ(state.ships.records.size(), 8u);
    EXPECT_EQ(state.ships.records[4].dock_x, 5);
    // The new records follow the existing five: the one starting at 10 becomes ship 5 and the one
    // starting at 30 becomes ship 7.
    EXPECT_EQ(state.ships.records[5].in_use, 10);
    EXPECT_EQ(state.ships.records[7].cargo, 39);
    EXPECT_TRUE(problems.empty());
}

TEST(CountLimits, BadShipRecordsAreSkipped) {
    const std::string eleven = "[1,2,3,4,5,6,7,8,9,10,11]";
    const std::string too_wide = "[1,2,3,4,5,6,7,8,9,40000]";
    // 1.0 is refused although its value is whole: a number must be written as an integer. 40000
    // above fails because an i16 ends at 32767.
    const std::string fraction = "[1,2,3,4,5,6,7,8,9,1.0]";
    const Json member =
        Json::parse("{\"ships\": " + list_of({ship_json(1), eleven, too_wide, fraction, ship_json(2)}) + "}");
    GameState state = av_state();
    Problems problems;
    // A bad record is dropped on its own. The good ones on either side of the three bad ones are
    // still appended, giving 5 + 2 = 7 ships.
    EXPECT_EQ(vlm::save::apply_count_limits(member, 9, 1, state, &problems), 2u);
    EXPECT_EQ(state.ships.records.size(), 7u);
    EXPECT_EQ(problems, (Problems{"ship record [1,2,3,4,5,6,7,8,9,10,11] is not 10 i16 numbers (or too many); skipped",
                                  "ship record [1,2,3,4,5,6,7,8,9,40000] is not 10 i16 numbers (or too many); skipped",
                                  "ship record [1,2,3,4,5,6,7,8,9,1.0] is not 10 i16 numbers (or too many); skipped"}));

    GameState full = av_state();
    // Ships are capped at 1000 records. From 995, five of the ten fit and each of the other five
    // is reported.
    full.ships.records.resize(995);
    std::vector<std::string> ten(10, ship_json(3));
    problems.clear();
    EXPECT_EQ(vlm::save::apply_count_limits(Json::parse("{\"ships\": " + list_of(ten) + "}"), 9, 1, full, &problems),
              5u);
    EXPECT_EQ(full.ships.records.size(), 1000u);
    EXPECT_EQ(problems.size(), 5u);

    problems.clear();
    EXPECT_EQ(vlm::save::apply_count_limits(Json::parse(R"({"ships": {}})"), 9, 1, state, &problems), 0u);
    EXPECT_EQ(vlm::save::apply_count_limits(Json::parse("[]"), 9, 1, state, &problems), 0u);
    EXPECT_EQ(vlm::save::apply_count_limits(Json(), 9, 1, state, &problems), 0u);
    // Three calls but two problems: a null Json means the member is absent, which is normal and
    // not reported.
    EXPECT_EQ(problems, (Problems{"\"ships\" is not an array; ignored", "not an object; ignored"}));
}

TEST(CountLimits, ShipCurrent) {
    struct Case {
        std::string value;
        std::int16_t av_current, current;
        std::string problem, log;
    };
    // With eight records the further ships are 5 to 7, so 6 and 7 are taken, while 8, 9 and the
    // standard index 4 are refused. A quoted number reads as -1 and fails the same check. In the
    // last row AV.DAT's 2 makes the member stale; that goes to the log and not to the problem
    // list, and the range of 9 is not reported.
    const Case cases[] = {
        {"6", 4, 6, "", ""},
        {"7", 4, 7, "", ""},
        {"8", 4, 4, "ship_current 8 is not one of the further records; AV.DAT's value is kept", ""},
        {"9", 4, 4, "ship_current 9 is not one of the further records; AV.DAT's value is kept", ""},
        {"4", 4, 4, "ship_current 4 is not one of the further records; AV.DAT's value is kept", ""},
        {"\"6\"", 4, 4, "ship_current -1 is not one of the further records; AV.DAT's value is kept", ""},
        {"9", 2, 2, "", "ship_current 9 is stale (AV.DAT says 2)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value + " " + std::to_string(c.av_current));
        vlm::test::LogCapture log;
        GameState state = av_state();
        state.ships.records.resize(8);
        state.ships.ship_current = c.av_current;
        Problems problems;
        // The result stays 0 even where ship_current is taken, because only ship and plane records
        // are counted.
        EXPECT_EQ(
            vlm::save::apply_count_limits(Json::parse("{\"ship_current\": " + c.value + "}"), 9, 1, state, &problems),
            0u);
        EXPECT_EQ(state.ships.ship_current, c.current);
        EXPECT_EQ(problems, c.problem.empty() ? Problems{} : Problems{c.problem});
        if (!c.log.empty()) {
            EXPECT_EQ(log.lines_with(c.log).size(), 1u);
        }
    }
}

TEST(CountLimits, FurtherPlanesInPairs) {
    const Json three = Json::parse("{\"planes\": " + list_of({plane_json(1), plane_json(2), plane_json(3)}) + "}");
    GameState state = av_state();
    Problems problems;
    // Planes come in pairs, so an odd number of records discards the whole array rather than just
    // the last one.
    EXPECT_EQ(vlm::save::apply_count_limits(three, 9, 1, state, &problems), 0u);
    EXPECT_EQ(problems, Problems{"\"planes\" is not an array of plane pairs; ignored"});

    // The fourth record is bad, which costs the third one too, as both form pair 1. Pairs 0 and 2
    // survive.
    const Json pairs = Json::parse(
        "{\"planes\": " + list_of({plane_json(1), plane_json(2), plane_json(3), "[1]", plane_json(5), plane_json(6)}) +
        "}");
    {
        vlm::test::LogCapture log;
        // The third argument is the airport count. At 0 no plane is taken, and the same state can
        // be reused below because it still has its two planes.
        EXPECT_EQ(vlm::save::apply_count_limits(pairs, 9, 0, state, nullptr), 0u);
        EXPECT_EQ(log.lines_with("no airport in AV.DAT; the further planes are not taken").size(), 1u);
    }
    problems.clear();
    EXPECT_EQ(vlm::save::apply_count_limits(pairs, 9, 1, state, &problems), 4u);
    ASSERT_EQ(state.planes.size(), 6u);
    EXPECT_EQ(state.planes[2].active, 1);
    // The pair after the skipped one closes the gap, so plane_json(6) lands at index 5 and its
    // last number is 6 - 23 = -17.
    EXPECT_EQ(state.planes[5].spare[1], 6 - 23);
    EXPECT_EQ(problems, Problems{"plane pair 1 is not two records of 24 i16 numbers (or too many); skipped"});

    GameState full = av_state();
    // Planes are capped at 512. From 510 one pair fits, so 2 are taken and the remaining good pair
    // is left out.
    full.planes.resize(510);
    EXPECT_EQ(vlm::save::apply_count_limits(pairs, 9, 1, full, nullptr), 2u);
    EXPECT_EQ(full.planes.size(), 512u);
}

TEST(CountLimits, ReadsWhatItWrites) {
    GameState state = av_state();
    state.ships.records.resize(12);
    state.ships.records[11].edge_y = -300;
    state.ships.ship_current = 9;
    state.planes.resize(6);
    state.planes[4].descent_x = 77;
    GameState loaded = av_state();
    // 12 - 5 = 7 ships and 6 - 2 = 4 planes make 11. ship_current 9 is restored as well but not
    // counted; the ship comparison below covers it.
    EXPECT_EQ(vlm::save::apply_count_limits(vlm::save::count_limits_to_json(state), 12, 3, loaded, nullptr), 11u);
    EXPECT_EQ(loaded.ships, state.ships);
    EXPECT_EQ(loaded.planes, state.planes);
}

// A network whose bus stops 3 and 4 and junction records 7 and 149 are in use.
Network network_in_use() {
    Network network;
    // A non-zero byte 0 marks a stop as in use, and so it does for a junction record. Entries
    // naming other stops or records are refused, so the tests below depend on exactly these four.
    network.bus_stops.set_byte(3, 0, 1);
    network.bus_stops.set_byte(4, 0, 9);
    network.junctions[7 * Network::junction_width] = 1;
    network.junctions[149 * Network::junction_width] = 2;
    return network;
}

// Byte 1 takes the type and the other bytes the fill value. A count of 63 or a fill of 256
// produces a record that must be refused.
std::string bus_bytes(int type, std::size_t count = 64, int fill = 7) {
    std::string text = "[";
    for (std::size_t i = 0; i < count; ++i)
        text += (i ? "," : "") + std::to_string(i == 1 ? type : fill);
    return text + "]";
}

TEST(ExtraBuses, Entries) {
    const std::string good = "[53, " + bus_bytes(45) + "]";
    struct Case {
        std::string member;
        std::uint64_t taken;
        std::string problem;
    };
    // Most rows break one rule at a time: slot 51 or 62, a record one byte short, a byte of 256,
    // types 42 and 53, a surplus element, a stop or junction not in use. The accepted rows sit on
    // the limits, such as slot 61, nibble 15 and byte 255. A problem of "-" means that only the
    // start and end of the message are compared.
    const Case cases[] = {
        {"\"vehicles\": [" + good + "]", 1, ""},
        {"\"vehicles\": [[51, " + bus_bytes(45) + "]]", 0, "-"},
        {"\"vehicles\": [[52, " + bus_bytes(45, 63) + "]]", 0, "-"},
        {"\"vehicles\": [[52, " + bus_bytes(45, 64, 256) + "]]", 0, "-"},
        {"\"vehicles\": [[52, " + bus_bytes(42) + "]]", 0, "-"},
        {"\"vehicles\": [[52, " + bus_bytes(53) + "]]", 0, "-"},
        {"\"vehicles\": [[52, " + bus_bytes(52) + ", 1]]", 0, "-"},
        {"\"vehicles\": {}", 0, ""},
        {R"("stops": [[3, 52, 1, 0, 5], [4, 61, 0, 1, 15]])", 2, ""},
        {R"("stops": [[5, 52, 1, 0, 5]])", 0,
         "stop entry [5,52,1,0,5] is not [bus stop in use, slot 52..61, turn, pm, nibble]; skipped"},
        {R"("stops": [[3, 62, 1, 0, 5]])", 0,
         "stop entry [3,62,1,0,5] is not [bus stop in use, slot 52..61, turn, pm, nibble]; skipped"},
        {R"("stops": [[3, 52, 2, 0, 5]])", 0,
         "stop entry [3,52,2,0,5] is not [bus stop in use, slot 52..61, turn, pm, nibble]; skipped"},
        {R"("stops": [[3, 52, 1, 0, 16]])", 0,
         "stop entry [3,52,1,0,16] is not [bus stop in use, slot 52..61, turn, pm, nibble]; skipped"},
        {R"("junctions": [[7, 52, 255], [149, 61, 1]])", 2, ""},
        {R"("junctions": [[8, 52, 1]])", 0,
         "junction entry [8,52,1] is not [PB record in use, slot 52..61, byte]; skipped"},
        {R"("junctions": [[150, 52, 1]])", 0,
         "junction entry [150,52,1] is not [PB record in use, slot 52..61, byte]; skipped"},
        {R"("diagram_vehicle": 61)", 1, ""},
        {R"("diagram_vehicle": 0)", 0, "diagram_vehicle 0 is not a slot 52..61; ignored"},
        {R"("diagram_vehicle": "55")", 0, "diagram_vehicle \"55\" is not a slot 52..61; ignored"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.member);
        Network network = network_in_use();
        Problems problems;
        EXPECT_EQ(vlm::save::apply_extra_buses(Json::parse("{" + c.member + "}"), network, &problems), c.taken);
        if (c.problem == "-") { // the note of a vehicle entry, which quotes the entry cut short
            const std::string_view tail = " is not [slot 52..61, [64 bytes of a bus record]]; skipped";
            ASSERT_EQ(problems.size(), 1u);
            EXPECT_TRUE(problems[0].starts_with("vehicle [5"));
            EXPECT_TRUE(problems[0].ends_with(tail));
        } else {
            EXPECT_EQ(problems, c.problem.empty() ? Problems{} : Problems{c.problem});
        }
    }
}

TEST(ExtraBuses, ReadsWhatItWrites) {
    Network original = network_in_use();
    EXPECT_TRUE(vlm::save::extra_buses_to_json(original).is_null());
    vlm::sim::transport::Vehicle bus;
    bus.model = 47;
    bus.car_count = 1;
    bus.name = {'N', 'a', 'c', 'h', 't'};
    original.vehicles[60] = bus;
    auto& data = original.extra_bus_data;
    // These arrays hold ten entries per stop or junction, one for each slot from 52 to 61. Index 4
    // * 10 + 2 is therefore stop 4, slot 54, and 3 * 10 + 9 is stop 3, slot 61.
    data.nibble[4 * 10 + 2] = 3;
    data.turn[3 * 10 + 9] = 1;
    data.junction_choice[149 * 10 + 0] = 200;
    data.diagram_vehicle = 60;
    const Json written = vlm::save::extra_buses_to_json(original);
    EXPECT_EQ(written.keys(), (std::vector<std::string>{"vehicles", "stops", "junctions", "diagram_vehicle"}));
    // One changed value is enough to write the whole entry. Stop 3 only had its turn set, so its
    // nibble appears with the default, 14; stop 4 only had its nibble set and shows turn 0.
    EXPECT_EQ(written.find("stops")->dump(), "[[3,61,1,0,14],[4,54,0,0,3]]");
    EXPECT_EQ(written.find("junctions")->dump(), "[[149,52,200]]");

    Network loaded = network_in_use();
    // One vehicle, two stops, one junction and the diagram vehicle make 5. The target needs the
    // same stops and junctions in use, or the entries would be refused.
    EXPECT_EQ(vlm::save::apply_extra_buses(written, loaded, nullptr), 5u);
    EXPECT_EQ(loaded.vehicles, original.vehicles);
    EXPECT_EQ(loaded.extra_bus_data, original.extra_bus_data);

    // Without the member the network keeps what the transport files gave it.
    EXPECT_EQ(vlm::save::apply_extra_buses(Json(), loaded, nullptr), 0u);
    EXPECT_EQ(loaded.extra_bus_data, original.extra_bus_data);
}

TEST(FreightStops, Entries) {
    FreightStops stops;
    // A leftover value, so that the reset by the next call can be seen.
    stops.stops[2][5] = 3;
    Problems problems;
    EXPECT_EQ(vlm::save::apply_freight_stops(Json(), stops, &problems), 0u);
    EXPECT_TRUE(stops.is_default()); // a missing member still resets them

    const Json member = Json::parse(R"({"stops": [[0, 0, 1], [29, 59, 3], [1, 2, 4], [1, 60, 1], [30, 0, 1], [1, 1]],
                                        "origins": [[29, 127, 0], [3, 128, 0], [4, 5, 6.5]]})");
    // Two stops and one origin are taken. The refused entries pass a limit by one (bits 4, station
    // 60, slot 30, x 128), lack an element or hold a fraction.
    EXPECT_EQ(vlm::save::apply_freight_stops(member, stops, &problems), 3u);
    EXPECT_EQ(stops.stops[29][59], 3);
    // The JSON origin carries only x and y. The third byte is set to 1 on reading and tells a
    // given origin from an unset one.
    EXPECT_EQ(stops.origins[29], (std::array<std::uint8_t, 3>{127, 0, 1}));
    EXPECT_EQ(problems, (Problems{"stop entry [1,2,4] is not [train slot 0..29, station 0..59, bits 0..3]; skipped",
                                  "stop entry [1,60,1] is not [train slot 0..29, station 0..59, bits 0..3]; skipped",
                                  "stop entry [30,0,1] is not [train slot 0..29, station 0..59, bits 0..3]; skipped",
                                  "stop entry [1,1] is not [train slot 0..29, station 0..59, bits 0..3]; skipped",
                                  "origin entry [3,128,0] is not [train slot 0..29, x 0..127, y 0..127]; skipped",
                                  "origin entry [4,5,6.5] is not [train slot 0..29, x 0..127, y 0..127]; skipped"}));

    const Json written = vlm::save::freight_stops_to_json(stops);
    EXPECT_EQ(written.dump(), R"({"stops":[[0,0,1],[29,59,3]],"origins":[[29,127,0]]})");
    FreightStops again;
    EXPECT_EQ(vlm::save::apply_freight_stops(written, again, nullptr), 3u);
    EXPECT_EQ(again, stops);
    EXPECT_TRUE(vlm::save::freight_stops_to_json(FreightStops{}).is_null());

    problems.clear();
    // A member of the wrong type is reported, yet the stops are reset all the same, so no older
    // values stay behind.
    EXPECT_EQ(vlm::save::apply_freight_stops(Json::array(), again, &problems), 0u);
    EXPECT_TRUE(again.is_default());
    EXPECT_EQ(problems, Problems{"not an object; ignored"});
}

// A state whose money AV.DAT held at the 32-bit ceiling.
GameState clamped_state() {
    GameState state;
    state.cash = 2'147'483'647;
    state.min_cash = -2'147'483'648;
    for (auto& row : state.cash_hist)
        row.fill(2'147'483'647);
    state.aktiva.fill(2'147'483'647);
    // 1000 fits in 32 bits, so capital stands for values AV.DAT stored unclamped.
    state.capital.fill(1000);
    state.profit = 2'147'483'647;
    return state;
}

TEST(Money64, FullValuesReplaceClampedOnes) {
    struct Case {
        std::string member;
        std::int64_t av_cash, cash;
        std::uint64_t taken;
    };
    // A full value is taken only if clamping it to 32 bits gives what AV.DAT holds: 5000000000
    // clamps to 2147483647 and matches the first row, but not the 1000 in the second. Values
    // beyond 999999999999999 either way are cut to that limit and still count as taken.
    const Case cases[] = {
        {R"("cash": 5000000000)", 2'147'483'647, 5'000'000'000, 1},
        {R"("cash": 5000000000)", 1000, 1000, 0},
        {R"("cash": 10000000000000000)", 2'147'483'647, 999'999'999'999'999, 1},
        {R"("cash": -10000000000000000)", -2'147'483'648, -999'999'999'999'999, 1},
        {R"("cash": 1000)", 1000, 1000, 1},
        {R"("cash": 5e9)", 0, 0, 1}, // not a whole number: read as 0
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.member + " over " + std::to_string(c.av_cash));
        vlm::test::LogCapture log;
        GameState state = clamped_state();
        state.cash = c.av_cash;
        Problems problems;
        EXPECT_EQ(vlm::save::apply_money64(Json::parse("{" + c.member + "}"), state, &problems), c.taken);
        EXPECT_EQ(state.cash, c.cash);
        EXPECT_TRUE(problems.empty());
        // A mismatch is written to the log even though a problem list was passed; the list stays
        // empty.
        EXPECT_EQ(log.lines_with("does not match AV.DAT").size(), c.taken == 0 ? 1u : 0u);
    }
}

TEST(Money64, BadMembersKeepAvDatsValues) {
    struct Case {
        std::string member;
        std::string problem;
    };
    // The faults range from a wrong outer shape to a single bad element. The well-formed numbers
    // beside them, such as 1 to 11 in capital, do not match AV.DAT's values either, but add
    // nothing to the problem list.
    const Case cases[] = {
        {R"("cash_hist": [[], []])", "money64.cash_hist is not an array of 3 arrays; AV.DAT's values are kept"},
        {R"("cash_hist": [[1,2,3,4,5,6,7,8,9,10,11,12], [1,2,3,4,5,6,7,8,9,10,11], [1,2,3,4,5,6,7,8,9,10,11,12]])",
         "money64.cash_hist[1] is not an array of 12 numbers; AV.DAT's values are kept"},
        {R"("profit": "5000000000")", "money64.profit is not a number; AV.DAT's value is kept"},
        {R"("aktiva": 5)", "money64.aktiva is not an array of 12 numbers; AV.DAT's values are kept"},
        {R"("capital": [1,2,3,4,5,6,7,8,9,10,11,"x"])", "money64.capital[11] is not a number; AV.DAT's value is kept"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.member);
        GameState state = clamped_state();
        Problems problems;
        (void)vlm::save::apply_money64(Json::parse("{" + c.member + "}"), state, &problems);
        EXPECT_EQ(problems, Problems{c.problem});
        EXPECT_EQ(state.profit, 2'147'483'647);
    }
    GameState state = clamped_state();
    Problems problems;
    EXPECT_EQ(vlm::save::apply_money64(Json::array(), state, &problems), 0u);
    EXPECT_EQ(vlm::save::apply_money64(Json(), state, &problems), 0u);
    // Only the array is reported; the null Json counts as an absent member.
    EXPECT_EQ(problems, Problems{"money64 is not an object; ignored"});
}

TEST(Money64, WrittenOnlyWhenSomeValueDoesNotFit) {
    GameState state = clamped_state();
    EXPECT_TRUE(vlm::save::money64_to_json(state).is_null());
    // One more than a 32-bit integer can hold. This single value causes all six members to be
    // written, including those that would fit.
    state.capital[7] = 2'147'483'648;
    const Json written = vlm::save::money64_to_json(state);
    EXPECT_EQ(written.keys(),
              (std::vector<std::string>{"cash", "min_cash", "cash_hist", "aktiva", "capital", "profit"}));
    EXPECT_EQ(written.find("capital")->items()[7].text(), "2147483648");

    state.cash = 5'000'000'000;
    state.min_cash = -7'000'000'000;
    state.cash_hist[2][11] = 999'999'999'999'999;
    state.aktiva[0] = 1'999'999'999'999'998;
    state.profit = -1'999'999'999'999'998;
    GameState loaded = clamped_state();
    // The target must hold what AV.DAT would have stored for the new values, so capital[7] and
    // profit are set to their clamped forms. Otherwise these two would be refused as not matching.
    loaded.capital[7] = 2'147'483'647;
    loaded.profit = -2'147'483'648;
    // The count is per number: cash, min_cash, 3 * 12 history values, 12 aktiva, 12 capital and
    // profit, 63 in all. Values that did not need 64 bits are counted too.
    EXPECT_EQ(vlm::save::apply_money64(vlm::save::money64_to_json(state), loaded, nullptr), 1u + 1 + 36 + 12 + 12 + 1);
    EXPECT_EQ(loaded.cash, state.cash);
    EXPECT_EQ(loaded.min_cash, state.min_cash);
    EXPECT_EQ(loaded.cash_hist, state.cash_hist);
    // aktiva[0], like profit, is twice the cash limit of 999999999999999 and must come back uncut,
    // so that limit does not apply to these two.
    EXPECT_EQ(loaded.aktiva, state.aktiva);
    EXPECT_EQ(loaded.capital, state.capital);
    EXPECT_EQ(loaded.profit, state.profit);
}

} // namespace
