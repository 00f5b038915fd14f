/*
 * Checks the editor's single operations on transport tables, vehicles, Super Projects, towers and
 * building choices, mostly by table of cases with the exact refusal message. Many tests call the
 * detail functions directly on a local network, which skips document, journal and undo; the others
 * go through a document and compare hashes. Refusals are expected to leave the data as it was, so
 * snapshots are taken before each command. Within one case table the state usually carries over
 * from row to row, so the order of the rows matters.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <vector>

#include <vlm/editor/catalogue.hpp>
#include <vlm/editor/cell_classes.hpp>
#include <vlm/editor/document.hpp>
#include <vlm/editor/super_project.hpp>
#include <vlm/editor/transport.hpp>
#include <vlm/editor/vehicle.hpp>
#include <vlm/sim/city/building_catalogue.hpp>

#include "operations.hpp"
#include "test_support.hpp"
#include "twin_tables.hpp"

namespace vlm::editor {
namespace {

using sim::transport::MapLayers;
using sim::transport::Network;

constexpr const char* edge_band = "portals only in the map-edge band (x or y 0, 1, 126, 127) or the last two screen "
                                  "rows the view shows of the level";

// Copies the network out of a temporary document, so each test may write to its own without
// affecting another. The twin tables are used because walks over the map do not move with empty
// ones.
Network blank_network() {
    return Document::create_blank(twin_tables(), 3, "OPS")->network();
}

/// The key bytes of the table's records up to its end.
std::vector<std::array<int, 3>> keys(const std::vector<std::uint8_t>& bytes, std::size_t width) {
    std::vector<std::array<int, 3>> out;
    // A record whose first byte is 0 ends the table, so anything stored behind it is not returned.
    // The size bound comes first and covers a completely full table, which has no end record.
    for (std::size_t r = 0; r < bytes.size() / width && bytes[r * width] != 0; ++r)
        out.push_back({bytes[r * width], bytes[r * width + 1], bytes[r * width + 2]});
    return out;
}

/// The parts of a network the editor's operations write.
bool same(const Network& a, const Network& b) {
    return a.layers == b.layers && a.switches == b.switches && a.junctions == b.junctions && a.stations == b.stations &&
           a.bus_stops == b.bus_stops && a.vehicles == b.vehicles && a.extra_bus_data == b.extra_bus_data;
}

// Writes the piece straight into the layers and makes no junction record, unlike the track piece
// command. Tests use it to set up states the command would refuse. A failed assertion here leaves
// only this helper, not the calling test.
void put(Network& n, int x, int y, int level, std::uint8_t piece) {
    ASSERT_TRUE(n.layers.set_track_sprite(x, y, level, piece));
}

TEST(EditorTransport, TrackPiecesKeepTheirJunctionRecords) {
    Network n = blank_network();
    // A switch gets an AP record; another switch piece keeps it with its choices.
    ASSERT_TRUE(detail::run_transport(SetTrackPiece{40, 40, 3, 0x50}, n).ok());
    ASSERT_EQ(keys(n.switches, Network::switch_width), (std::vector<std::array<int, 3>>{{40, 40, 3}}));
    // The choice bytes follow the three key bytes, so offset 3 is the first of them. The value is
    // a marker: it survives if the record is kept and would be lost if the record were removed and
    // made anew.
    n.switches[3] = 0xA5;
    ASSERT_TRUE(detail::run_transport(SetTrackPiece{40, 40, 3, 0x57}, n).ok());
    EXPECT_EQ(n.switches[3], 0xA5);
    EXPECT_EQ(n.piece_at(40, 40, 3), 0x57);
    // Into a road junction: the AP record goes, a PB record with zero choices comes.
    ASSERT_TRUE(detail::run_transport(SetTrackPiece{40, 40, 3, 0x8E}, n).ok());
    EXPECT_TRUE(keys(n.switches, Network::switch_width).empty());
    ASSERT_EQ(keys(n.junctions, Network::junction_width), (std::vector<std::array<int, 3>>{{40, 40, 3}}));
    // The choices of the switch must not leak into the new road junction record, which starts from
    // zero.
    EXPECT_EQ(n.junctions[3], 0);

    // Removing the first of two junctions moves the second up with its extra-bus choices.
    ASSERT_TRUE(detail::run_transport(SetTrackPiece{41, 40, 3, 0x8E}, n).ok());
    // Extra-bus choices lie in a separate array with 10 bytes per junction record, so this is byte
    // 4 of record 1. When record 0 is removed, record 1 becomes record 0 and the marker has to
    // turn up at index 4. Moving only the main table would hand these choices to the wrong
    // junction.
    n.extra_bus_data.junction_choice[10 + 4] = 0x77;
    ASSERT_TRUE(detail::run_transport(SetTrackPiece{40, 40, 3, 255}, n).ok());
    EXPECT_EQ(n.piece_at(40, 40, 3), 255);
    EXPECT_EQ(keys(n.junctions, Network::junction_width), (std::vector<std::array<int, 3>>{{41, 40, 3}}));
    EXPECT_EQ(n.extra_bus_data.junction_choice[4], 0x77);

    // Column 0: no new record can be made, but a switch already there may change its piece.
    const Network before = n;
    // The key of a record begins with x, and an x of 0 reads as the end of the table. A record for
    // column 0 would therefore hide itself and everything behind it, so the command refuses before
    // it touches the layers.
    const Result zero = detail::run_transport(SetTrackPiece{0, 12, 3, 0x50}, n);
    EXPECT_EQ(zero.refusal, Refusal::invalid_argument);
    EXPECT_EQ(zero.message,
              "set_track_piece (0, 12) L3: a junction at x = 0 cannot have a record (byte 0 = 0 ends the table)");
    EXPECT_TRUE(same(n, before));
    put(n, 0, 14, 3, 0x50);
    // Changing one switch piece into another needs no new record, so the column 0 rule does not
    // apply here.
    EXPECT_TRUE(detail::run_transport(SetTrackPiece{0, 14, 3, 0x52}, n).ok());
}

TEST(EditorTransport, TrackPieceRefusalsChangeNothing) {
    Network n = blank_network();
    // Fills the table with its 100 records along row 100, from x = 1 to x = 100. Starting at 1
    // matters, as column 0 would be refused. The last case below then asks for record 101.
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(detail::run_transport(SetTrackPiece{1 + i % 100, 100 + i / 100, 2, 0x50}, n).ok()) << i;
    // clang-format off
    struct Case { SetTrackPiece command; Refusal refusal; std::string message; };
    const std::vector<Case> cases = {
        {{128, 0, 0, 0x10}, Refusal::invalid_argument,
         "set_track_piece (128, 0) L0 = 0x10: outside the map, levels 0..11 or sprites 0..255"},
        {{5, 5, 12, 0x10}, Refusal::invalid_argument,
         "set_track_piece (5, 5) L12 = 0x10: outside the map, levels 0..11 or sprites 0..255"},
        {{5, 5, 0, -1}, Refusal::invalid_argument,
         "set_track_piece (5, 5) L0 = -0x1: outside the map, levels 0..11 or sprites 0..255"},
        {{50, 50, 3, 0x51}, Refusal::table_full, "set_track_piece (50, 50) L3: the AP table is full (100 records)"},
    };
    // clang-format on
    const Network before = n;
    // The same network is used throughout, which is sound only as long as no case succeeds; the
    // comparison after each one shows that.
    for (const auto& c : cases) {
        const Result r = detail::run_transport(c.command, n);
        EXPECT_EQ(r.refusal, c.refusal) << c.message;
        EXPECT_EQ(r.message, c.message);
        EXPECT_TRUE(same(n, before)) << c.message;
    }
}

TEST(EditorTransport, StationCellsRefuseAllButTheirOwnPiece) {
    const test::TempDir dir;
    const auto doc = twin_map(dir);
    Network n = doc->network();
    // The station's track cell beside its record cell, which holds a station track piece.
    const sim::transport::Cell track =
        sim::transport::step_cell(n.tables, n.stations.byte(0, 0), n.stations.byte(0, 1), n.stations.byte(0, 3) & 7);
    const int sx = track.x, sy = track.y, level = n.stations.byte(0, 2);
    const std::uint8_t piece = n.piece_at(sx, sy, level);
    // Setting the piece that is already there is accepted, since it changes nothing; the next call
    // tries to clear the same cell with 255 and is refused.
    EXPECT_TRUE(detail::run_transport(SetTrackPiece{sx, sy, level, piece}, n).ok());
    const Result r = detail::run_transport(SetTrackPiece{sx, sy, level, 255}, n);
    EXPECT_EQ(r.refusal, Refusal::occupied);
    EXPECT_EQ(r.message, fmt::format("set_track_piece ({}, {}) L{}: the cell belongs to station 0", sx, sy, level));
    // The network here is a copy, so the document's own serves as the untouched reference for both
    // calls.
    EXPECT_TRUE(same(n, doc->network()));
}

TEST(EditorTransport, PortalsOnlyInTheEdgeBand) {
    Network n = blank_network();
    // clang-format off
    struct Case { SetPortal command; Refusal refusal; std::string message; };
    // The rows build on each other: the portal set at (64, 20) on level 10 is removed by the row
    // after it, and only then does a second removal meet the empty piece 0xFF. Reordering them
    // changes the expected messages.
    const std::vector<Case> cases = {
        {{64, 64, 0, 0}, Refusal::invalid_argument, std::string("set_portal (64, 64) L0: ") + edge_band},
        {{64, 1, 0, 0}, Refusal::none, ""},
        {{64, 1, 0, 0}, Refusal::none, ""}, // already a portal: nothing changes
        {{64, 20, 10, 0}, Refusal::none, ""}, // screen row 0 of level 10
        {{64, 20, 10, 1}, Refusal::none, ""},
        {{64, 20, 10, 1}, Refusal::invalid_argument, "set_portal (64, 20) L10 remove: piece 0xff is no portal"},
        {{64, 20, 12, 0}, Refusal::invalid_argument, "set_portal (64, 20) L12 remove=0: outside the map, levels 0..11 or remove 0/1"},
        {{64, 20, 3, 2}, Refusal::invalid_argument, "set_portal (64, 20) L3 remove=2: outside the map, levels 0..11 or remove 0/1"},
        {{127, 30, 2, 0}, Refusal::occupied, "set_portal (127, 30) L2: track piece 0x10 is already there"},
    };
    // clang-format on
    put(n, 127, 30, 2, 0x10);
    for (const auto& c : cases) {
        const Network before = n;
        const Result r = detail::run_transport(c.command, n);
        EXPECT_EQ(r.refusal, c.refusal) << c.message;
        EXPECT_EQ(r.message, c.message);
        if (!r.ok()) {
            EXPECT_TRUE(same(n, before)) << c.message;
        }
    }
    // The portal at (64, 1) was requested twice and still stands, while the one at (64, 20) was
    // set and removed again. Both qualify differently: the first by y = 1, the second by 20 - 2 *
    // 10 = 0.
    EXPECT_EQ(n.piece_at(64, 1, 0), 0x08);
    EXPECT_EQ(n.piece_at(64, 20, 10), 255);
}

TEST(EditorTransport, StopNamesInTheGameFont) {
    const test::TempDir dir;
    const auto doc = twin_map(dir);
    Network n = doc->network();
    // Reads the full 16 bytes at offset 16 of the record, zeros included. A string read up to the
    // first zero would miss leftover characters of a longer name behind a shorter one.
    const auto name = [&](int bus, int record) {
        const auto& t = stop_table(n, bus);
        return std::string(t.bytes.begin() + static_cast<std::ptrdiff_t>(record * t.width + 16),
                           t.bytes.begin() + static_cast<std::ptrdiff_t>(record * t.width + 32));
    };
    // clang-format off
    struct Case { SetStopName command; std::string stored; std::string message; };
    // Names are stored in capitals and padded with zeros to 16 bytes: "Nordbahnhof" has 11
    // letters, so 5 zeros follow. A name of 16 characters fills the field with no zero at the end,
    // and one of 17 is refused. WHY? follows a different table, picked by the first field.
    const std::vector<Case> cases = {
        {{0, 0, "Nordbahnhof"}, std::string("NORDBAHNHOF") + std::string(5, '\0'), ""},
        {{0, 0, "ABCDEFGHIJKLMNOP"}, "ABCDEFGHIJKLMNOP", ""},
        {{1, 0, "WHY?"}, std::string("WHY?") + std::string(12, '\0'), ""},
        {{0, 0, "ABCDEFGHIJKLMNOPQ"}, "", "set_stop_name \"ABCDEFGHIJKLMNOPQ\": 1..16 characters of the game font "
                                        "(letters, digits, punctuation, umlauts)"},
        {{0, 0, ""}, "", "set_stop_name \"\": 1..16 characters of the game font (letters, digits, punctuation, "
                         "umlauts)"},
        {{0, 0, "\xE2\x82\xAC"}, "", "set_stop_name \"\xE2\x82\xAC\": 1..16 characters of the game font (letters, "
                                     "digits, punctuation, umlauts)"},
        {{0, 59, "X"}, "", "set_stop_name AS 59: no such station record in use"},
        {{0, 60, "X"}, "", "set_stop_name AS 60: no such station record in use"},
        {{2, 0, "X"}, "", "set_stop_name SB 0: no such bus stop record in use"},
        {{1, -1, "X"}, "", "set_stop_name SB -1: no such bus stop record in use"},
    };
    // clang-format on
    for (const auto& c : cases) {
        // The snapshot is taken anew for each case, because the accepted names before it have
        // already changed the network.
        const Network before = n;
        const Result r = detail::run_transport(c.command, n);
        EXPECT_EQ(r.message, c.message);
        if (c.message.empty())
            EXPECT_EQ(name(c.command.bus, c.command.record), c.stored);
        else
            EXPECT_TRUE(same(n, before)) << c.message;
    }
}

TEST(EditorTransport, RepairRebuildsThePackedTables) {
    Network n = blank_network();
    // The report is the message of a successful repair, so the counts can be compared directly
    // with what was planted.
    const auto repair = [&] { return detail::run_transport(RepairJunctions{}, n).message; };
    EXPECT_EQ(repair(), "AP: 0 removed, 0 added, 0 without room; PB: 0 removed, 0 added, 0 without room");
    // Pieces without records, a stray record past the end, a duplicate and a record on no piece.
    put(n, 30, 30, 3, 0x8E);
    put(n, 31, 30, 3, 0x8E);
    put(n, 0, 30, 3, 0x8E); // column 0 is never scanned
    put(n, 20, 20, 2, 0x55);
    // Writes only the three key bytes, leaving the choices alone. It can place a record anywhere
    // in the table, also behind a free one, which no command here does.
    const auto record = [&](std::size_t r, int x, int y, int level) {
        n.junctions[r * Network::junction_width] = static_cast<std::uint8_t>(x);
        n.junctions[r * Network::junction_width + 1] = static_cast<std::uint8_t>(y);
        n.junctions[r * Network::junction_width + 2] = static_cast<std::uint8_t>(level);
    };
    // The one record that matches a piece and comes first for it. Its two marker bytes, one in the
    // table and one in the extra-bus array, must still belong to it after the rebuild.
    record(0, 31, 30, 3);
    n.junctions[3] = 0x21;
    n.extra_bus_data.junction_choice[0] = 0x42;
    record(1, 31, 30, 3); // duplicate
    record(2, 90, 90, 3); // no piece
    // Record 3 stays free, so this one lies past the end of the table. It names a cell with a real
    // junction, yet it is counted as removed and the junction receives a fresh record instead.
    record(4, 30, 30, 3); // behind the end marker
    // Removed are the duplicate, the record without a piece and the one behind the end: 3. Added
    // is the junction at (30, 30), since (31, 30) already has its record and column 0 is skipped.
    // The switch at (20, 20) accounts for the single AP addition.
    EXPECT_EQ(repair(), "AP: 0 removed, 1 added, 0 without room; PB: 3 removed, 1 added, 0 without room");
    EXPECT_EQ(keys(n.junctions, Network::junction_width), (std::vector<std::array<int, 3>>{{31, 30, 3}, {30, 30, 3}}));
    EXPECT_EQ(n.junctions[3], 0x21);
    EXPECT_EQ(n.extra_bus_data.junction_choice[0], 0x42);
    EXPECT_EQ(keys(n.switches, Network::switch_width), (std::vector<std::array<int, 3>>{{20, 20, 2}}));
    // A second run must find nothing left to do, which also shows that the junction in column 0 is
    // not reported as lacking a record.
    EXPECT_EQ(repair(), "AP: 0 removed, 0 added, 0 without room; PB: 0 removed, 0 added, 0 without room");
}

// Puts vehicles into a few slots, as choices are accepted only for slots in use. Model 5 lies in
// the train range 1 to 42 and goes to slots 3, 29 and 50; model 45 lies in the bus range 43 to 52
// and goes to 35, 49 and 55.
Network with_vehicles() {
    Network n = blank_network();
    for (const int slot : {3, 29, 35, 49, 50, 55})
        n.vehicles[static_cast<std::size_t>(slot)].model = slot < 30 || slot == 50 ? 5 : 45;
    return n;
}

TEST(EditorVehicles, JunctionChoicesSetOneFieldEach) {
    Network n = with_vehicles();
    ASSERT_TRUE(detail::run_transport(SetTrackPiece{40, 40, 3, 0x50}, n).ok());
    ASSERT_TRUE(detail::run_transport(SetTrackPiece{41, 40, 3, 0x8E}, n).ok());
    // Fills the choice byte of bus 49 (49 - 30 = 19) with ones, so that setting a field to 0
    // becomes visible and any damage to the neighbouring fields too.
    n.junctions[3 + 19] = 0xFF;
    // clang-format off
    struct Case { SetJunctionChoice command; std::string message; };
    // Only the first three rows succeed. Slot 50 holds a vehicle in this network, so its refusal
    // comes from the slot rule and not from an empty slot. Slot 35 is a bus and looks for a road
    // junction, but (40, 40) has a switch, which only trains use.
    const std::vector<Case> cases = {
        {{40, 40, 3, 29, 0, 1}, ""},
        {{41, 40, 3, 49, 2, 0}, ""},
        {{41, 40, 3, 55, 3, 3}, ""},
        {{40, 40, 3, 50, 0, 1}, "set_junction_choice (40, 40) L3 slot 50: outside the map, levels 0..11 or slots "
                                "0..49 / 52..61 (50/51 are the Super Project trains)"},
        {{40, 40, 12, 3, 0, 1}, "set_junction_choice (40, 40) L12 slot 3: outside the map, levels 0..11 or slots "
                                "0..49 / 52..61 (50/51 are the Super Project trains)"},
        {{40, 40, 3, 4, 0, 1}, "set_junction_choice slot 4: the slot is empty (choices only for vehicles that exist)"},
        {{40, 40, 3, 3, 1, 0}, "set_junction_choice slot 3: field 1 value 0 (trains: field 0, value 0..1; buses: "
                               "field 0..3, value 0..3)"},
        {{40, 40, 3, 3, 0, 2}, "set_junction_choice slot 3: field 0 value 2 (trains: field 0, value 0..1; buses: "
                               "field 0..3, value 0..3)"},
        {{40, 41, 3, 3, 0, 1}, "set_junction_choice (40, 41) L3: no AP record there (build the junction with the "
                               "track tools or run repair_junctions)"},
        {{40, 40, 3, 35, 0, 1}, "set_junction_choice (40, 40) L3: no PB record there (build the junction with the "
                                "track tools or run repair_junctions)"},
    };
    // clang-format on
    for (const auto& c : cases) {
        const Network before = n;
        const Result r = detail::run_vehicle(c.command, n);
        EXPECT_EQ(r.message, c.message);
        if (!c.message.empty()) {
            EXPECT_TRUE(same(n, before)) << c.message;
        }
    }
    // Trains have one bit each, eight to a byte: 29 / 8 = 3 selects the byte and 29 % 8 = 5 the
    // bit, and the key adds 3 to the offset.
    EXPECT_EQ(n.switches[6], 1 << 5);                     // train 29: bit 5 of byte 3 + 3
    // A bus has one byte with four fields of two bits, field 0 lowest. Field 2 covers bits 4 and
    // 5, so 0xFF becomes 0xCF and reads back below as 3, 3, 0, 3.
    EXPECT_EQ(n.junctions[3 + 19], 0xCF);                 // bus 49, field 2 to 0: bits 4 and 5 cleared
    // Slots from 52 on use the separate array: 55 - 52 = 3 is the byte, and value 3 in field 3 is
    // 3 << 6 = 0xC0. The junction is record 0, so no record offset is added.
    EXPECT_EQ(n.extra_bus_data.junction_choice[3], 0xC0); // bus 55: extra-bus byte 3, field 3
    EXPECT_EQ(junction_entries(n, 49).front().choices, (std::array<std::int32_t, 4>{3, 3, 0, 3}));
    EXPECT_EQ(junction_entries(n, 29).front().choices, (std::array<std::int32_t, 4>{1, 0, 0, 0}));
    EXPECT_EQ(junction_entries(n, 29).front().piece, 0x50);
    // The slot has a model here, yet it has no junction choices of its own to list.
    EXPECT_TRUE(junction_entries(n, 50).empty());
}

TEST(EditorVehicles, SlotRules) {
    // clang-format off
    struct Case { std::int32_t slot; bool editable; bool bus; std::int32_t choice; ModelRange models; };
    // The choice index restarts for buses: slots 30 to 49 map to 0 to 19 and slots 52 to 61
    // continue with 20 to 29, so slot 57 gives 25. Slots that cannot be edited come back
    // unchanged, -1 included, so callers have to test is_editable_slot before using the index.
    const std::vector<Case> cases = {
        {-1, false, false, -1, {0, 0}}, {0, true, false, 0, {1, 42}}, {12, true, false, 12, {1, 42}},
        {29, true, false, 29, {1, 42}}, {30, true, true, 0, {43, 52}}, {49, true, true, 19, {43, 52}},
        {50, false, false, 50, {0, 0}}, {51, false, false, 51, {0, 0}}, {52, true, true, 20, {43, 52}},
        {57, true, true, 25, {43, 52}}, {61, true, true, 29, {43, 52}}, {62, false, false, 62, {0, 0}},
    };
    // clang-format on
    for (const auto& c : cases) {
        EXPECT_EQ(is_editable_slot(c.slot), c.editable) << c.slot;
        EXPECT_EQ(is_bus_slot(c.slot), c.bus) << c.slot;
        EXPECT_EQ(choice_index(c.slot), c.choice) << c.slot;
        EXPECT_EQ(model_range(c.slot), c.models) << c.slot;
    }
    const Network n = blank_network();
    EXPECT_EQ(departure_at(n, 50, 0), 14);
    EXPECT_EQ(departure_at(n, 3, 60), 14);
    EXPECT_EQ(departure_at(n, 35, 40), 14);
}

TEST(EditorVehicles, RenamesThroughThePlayersCommand) {
    const test::TempDir dir;
    const auto doc = twin_map(dir);
    // Takes the lowest train slot in use, as the number depends on the twin map. The loop ends at
    // the first hit because the condition also tests for a negative value; if no train exists the
    // assertion stops the test before the slot is used as an index.
    int train = -1;
    for (int s = 0; s < 30 && train < 0; ++s)
        if (doc->network().vehicles[static_cast<std::size_t>(s)].model != 0) train = s;
    ASSERT_GE(train, 0);
    // clang-format off
    struct Case { SetVehicleName command; std::string stored; std::string message; };
    // The first name has exactly 17 characters and the second 18, so the two rows sit on both
    // sides of the limit. The row for slot 28 relies on that slot being empty in the twin map.
    const std::vector<Case> cases = {
        {{train, "Express 17 Abcdef"}, "EXPRESS 17 ABCDEF", ""},
        {{train, "Express 18 Abcdefg"}, "", "set_vehicle_name \"Express 18 Abcdefg\": 1..17 characters of the game "
                                            "font (letters, digits, punctuation, umlauts)"},
        {{50, "X"}, "", "set_vehicle_name slot 50: the editor edits slots 0..49 and 52..61 (50/51 are the Super "
                        "Project trains)"},
        {{51, "X"}, "", "set_vehicle_name slot 51: the editor edits slots 0..49 and 52..61 (50/51 are the Super "
                        "Project trains)"},
        {{28, "X"}, "", "set_vehicle_name slot 28: the slot is empty"},
    };
    // clang-format on
    for (const auto& c : cases) {
        const std::string hash = doc->hash();
        const Result r = doc->execute(c.command);
        EXPECT_EQ(r.message, c.message);
        if (!c.message.empty()) {
            EXPECT_EQ(doc->hash(), hash);
            continue;
        }
        const auto& name = doc->network().vehicles[static_cast<std::size_t>(train)].name;
        // Reads up to the first zero byte, so even a name of the full 17 characters needs a zero
        // behind it in the stored array.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(name.data())), c.stored);
    }
}

TEST(EditorSuperProjects, StartsAndStates) {
    // clang-format off
    struct Case { std::int32_t flag, x, y; bool valid; };
    // A start on row 6 is valid for both flags at any column. On rows 7 to 126 the flag decides
    // the side: flag 0 takes column 127 and flag 1 column 0. The invalid rows step just outside
    // these limits, such as row 127, row 5, column 128 and flag 2.
    const std::vector<Case> starts = {
        {0, 0, 6, true}, {1, 127, 6, true}, {0, 127, 7, true}, {1, 0, 7, true}, {0, 0, 7, false}, {1, 127, 7, false},
        {0, 127, 126, true}, {0, 127, 127, false}, {0, 60, 5, false}, {1, 0, 0, false}, {2, 0, 6, false},
        {0, 128, 6, false},
    };
    // clang-format on
    for (const auto& c : starts)
        EXPECT_EQ(valid_project_start(c.flag, c.x, c.y), c.valid) << c.flag << " " << c.x << " " << c.y;

    Network n = blank_network();
    sim::GameState state;
    // Level -1 stands for a project without a line, which is also what clearing leaves behind.
    // Both projects start that way, so neither blocks the other.
    state.super_projects[0].level = state.super_projects[1].level = -1;
    const std::string field = "set_super_project project 0 flag 0 start (40, 6) state 1 cells 257: project 0..1, "
                              "flag 0..1, start on row 6 or column 127 (rows 7..126), state 0..2, cells 0..256";
    EXPECT_EQ(detail::run_super_project(SetSuperProject{0, 0, 40, 6, 1, 257}, n, state).message, field);
    // The count of 256 is the upper limit and the refused call before it used 257, so the two
    // calls pin down the bound.
    EXPECT_TRUE(detail::run_super_project(SetSuperProject{0, 0, 40, 6, 1, 256}, n, state).ok());
    EXPECT_EQ(state.super_projects[0].state, 1);
    // A project under construction has cells on the map. Overwriting its record would leave those
    // behind, so it has to be cleared first, even when the new start is the same.
    EXPECT_EQ(detail::run_super_project(SetSuperProject{0, 0, 40, 6, 0, 0}, n, state).message,
              "set_super_project 0: the project is in state 1; clear it first");
    ASSERT_TRUE(detail::run_super_project(ClearSuperProject{0}, n, state).ok());
    // Every cell is as it was; freed track rows may keep their old bytes.
    EXPECT_TRUE(changed_layer_cells(blank_network().layers, n.layers).empty());
    EXPECT_EQ(state.super_projects[0].level, -1);

    // The other project's start is refused for states 1 and 2, stored for state 0.
    state.super_projects[1].direction = 0, state.super_projects[1].start_x = 40, state.super_projects[1].start_y = 0;
    EXPECT_EQ(detail::run_super_project(SetSuperProject{0, 0, 40, 6, 2, 0}, n, state).message,
              "set_super_project 0: the other project has the same direction and start (the original's ACCEPT "
              "refuses that)");
    EXPECT_TRUE(detail::run_super_project(SetSuperProject{0, 0, 40, 6, 0, 0}, n, state).ok());
    EXPECT_EQ(state.super_projects[0].state, 0);
    EXPECT_EQ(state.super_projects[0].start_x, 40);

    // Finished: the line and the train in slot 50; refused while the slot is taken.
    n.vehicles[50].model = 1;
    // Project 0 is in state 0 with a start at this point, and such a project may be set again
    // without clearing. The start at column 60 also avoids the other project, so the occupied slot
    // is the only reason left for the refusal.
    const Network before = n;
    EXPECT_EQ(detail::run_super_project(SetSuperProject{0, 0, 60, 6, 2, 0}, n, state).message,
              "set_super_project 0: slot 50 is not empty");
    EXPECT_TRUE(same(n, before));
    n.vehicles[50] = {};
    const Result done = detail::run_super_project(SetSuperProject{0, 0, 60, 6, 2, 0}, n, state);
    ASSERT_TRUE(done.ok()) << done.message;
    EXPECT_EQ(state.super_projects[0].state, 2);
    EXPECT_NE(n.vehicles[50].model, 0);
    // Makes sure that something was built at all, otherwise the comparison after clearing would
    // prove nothing.
    EXPECT_FALSE(n.layers == blank_network().layers);
    ASSERT_TRUE(detail::run_super_project(ClearSuperProject{0}, n, state).ok());
    EXPECT_EQ(n.vehicles[50].model, 0);
    EXPECT_TRUE(changed_layer_cells(blank_network().layers, n.layers).empty());
    EXPECT_EQ(detail::run_super_project(ClearSuperProject{2}, n, state).message, "clear_super_project 2: project 0..1");
}

TEST(EditorTowers, PlaceChangeAndRemove) {
    const auto doc = Document::create_blank(twin_tables(), 3, "TOWERS");
    const auto run = [&](const Command& c) { return doc->execute(c); };
    // Reads the state byte of the tower cell; how its bits divide into built, target, growing and
    // protect is checked separately by the round trip over TowerState.
    const auto ma = [&](int x, int y) { return doc->network().layers.ma[MapLayers::cell_index(x, y)]; };
    // find_subsidiary returns a negative number when the category has no entry for the cell; 0 is
    // a valid position.
    const auto entries = [&](std::uint32_t k, int x, int y) {
        return find_subsidiary(doc->city().state.subsidiaries, k, x, y) >= 0;
    };
    const std::string head = "set_tower (10, 10) sprite ";
    // clang-format off
    struct Case { SetTower command; Refusal refusal; std::string message; };
    // The refusals come in the order bounds, sprite, values, protection and occupied cell. The two
    // accepted rows at the end share one cell: sprite 0xA7 has no category and so goes in
    // unprotected, and sprite 0x98 then replaces it with protection and gets an entry.
    const std::vector<Case> cases = {
        {{128, 10, 0x98, 0, 0, 1, 0}, Refusal::invalid_argument,
         "set_tower (128, 10) sprite 0x98 built 0 target 0 growing 1 protect 0: outside the map"},
        {{10, 10, 0x95, 0, 0, 1, 0}, Refusal::invalid_argument, head + "0x95 built 0 target 0 growing 1 protect 0: "
                                                                       "sprite outside 0x96..0xA7"},
        {{10, 10, 0xA3, 0, 0, 1, 0}, Refusal::invalid_argument, head + "0xa3 built 0 target 0 growing 1 protect 0: "
                                                                       "sprites 0xA2..0xA6 cover extra cells: use the "
                                                                       "building tool"},
        {{10, 10, 0x98, 8, 8, 1, 0}, Refusal::invalid_argument, head + "0x98 built 8 target 8 growing 1 protect 0: "
                                                                       "built and target are 0..7, growing and protect "
                                                                       "0 or 1"},
        {{10, 10, 0x98, 3, 2, 1, 0}, Refusal::invalid_argument, head + "0x98 built 3 target 2 growing 1 protect 0: "
                                                                       "built exceeds the target (rule B-TOWER-GROWTH: "
                                                                       "the hourly scan would never grow it)"},
        {{10, 10, 0xA7, 0, 0, 1, 1}, Refusal::invalid_argument, head + "0xa7 built 0 target 0 growing 1 protect 1: "
                                                                       "this sprite has no subsidiary category, so it "
                                                                       "cannot be protected"},
        {{20, 20, 0x98, 0, 0, 1, 0}, Refusal::occupied, "set_tower (20, 20): the cell has track level 5"},
        {{30, 30, 0x98, 0, 0, 1, 0}, Refusal::occupied, "set_tower (30, 30): sprite 0xb8 at level 3 is in the way"},
        {{10, 10, 0xA7, 2, 3, 1, 0}, Refusal::none, ""},
        {{10, 10, 0x98, 2, 3, 1, 1}, Refusal::none, ""},
    };
    // clang-format on
    ASSERT_TRUE(run(SetTrackSprite{20, 20, 5, 0x10}).ok());
    ASSERT_TRUE(run(SetCellSprite{30, 30, 3, 0xB8}).ok());
    for (const auto& c : cases) {
        const std::string hash = doc->hash();
        const Result r = run(c.command);
        EXPECT_EQ(r.refusal, c.refusal) << c.message;
        EXPECT_EQ(r.message, c.message);
        if (!r.ok()) {
            EXPECT_EQ(doc->hash(), hash) << c.message;
        }
    }
    // The byte for built 2, target 3, growing and protected: 2 + 8 + (3 << 4) + 0x80 = 0xBA.
    EXPECT_EQ(ma(10, 10), 0xBA);
    EXPECT_TRUE(entries(18, 10, 10));
    // Another category replaces the entry; protect 0 drops it.
    ASSERT_TRUE(run(SetTower{10, 10, 0x9D, 0, 0, 0, 1}).ok());
    EXPECT_FALSE(entries(18, 10, 10));
    EXPECT_TRUE(entries(19, 10, 10));
    const auto& table = doc->city().state.subsidiaries;
    // The search returns a position within the category, so the first index of the category is
    // added to reach the entry in the shared arrays.
    const int at = static_cast<int>(table.first_of(19)) + find_subsidiary(table, 19, 10, 10);
    EXPECT_EQ(table.this_year[static_cast<std::size_t>(at)], 2);
    EXPECT_EQ(table.last_year[static_cast<std::size_t>(at)], 100);
    EXPECT_EQ(tower_level(doc->network().layers, 10, 10), doc->network().layers.ground_level(10, 10));
    EXPECT_TRUE(check_tower_entries(doc->network().layers, table).empty());
    // Removing a protected tower leaves own land.
    const int level = *tower_level(doc->network().layers, 10, 10);
    ASSERT_TRUE(run(RemoveTower{10, 10}).ok());
    // The freed level holds sprite 1 instead of 255: the land of a protected tower stays owned
    // after the tower is gone.
    EXPECT_EQ(stack_at(doc->network().layers, 10, 10)[static_cast<std::size_t>(level)], 1);
    EXPECT_EQ(ma(10, 10), 0);
    EXPECT_FALSE(entries(19, 10, 10));
    EXPECT_EQ(run(RemoveTower{10, 10}).message, "remove_tower (10, 10): no tower here");
    // The roof: a tower at level 8 with target 6 reaches past level 15.
    ASSERT_TRUE(run(SetCellStack{50, 50,
                                 "3636363636363636"
                                 "98FFFFFFFFFFFFFF"})
                    .ok());
    EXPECT_EQ(run(SetTower{50, 50, 0x98, 0, 6, 1, 0}).message,
              "set_tower (50, 50) sprite 0x98 built 0 target 6 growing 1 protect 0: the roof would reach level 15 "
              "(max 15)");
    // With target 5 the roof ends one level lower than with the refused target 6, so this is the
    // tallest tower the cell accepts.
    EXPECT_TRUE(run(SetTower{50, 50, 0x98, 0, 5, 1, 0}).ok());
    EXPECT_EQ(tower_level(doc->network().layers, 50, 50), 8);
}

TEST(EditorTowers, StateBytesAndCategories) {
    // clang-format off
    struct Case { std::uint8_t ma; TowerState state; };
    // Bits 0 to 2 hold the built count, bit 3 the protection, bits 4 to 6 the target and bit 7 the
    // growing flag. 0xBA is 1011 1010 in binary: built 2, protected, target 3, growing. Encoding
    // is tested too, so no bit may be dropped on the way.
    const std::vector<Case> cases = {
        {0x00, {0, 0, false, false}}, {0xBA, {2, 3, true, true}}, {0x77, {7, 7, false, false}},
        {0xFF, {7, 7, true, true}},
    };
    // clang-format on
    for (const auto& c : cases) {
        EXPECT_EQ(TowerState::decode(c.ma), c.state) << int(c.ma);
        EXPECT_EQ(c.state.encode(), c.ma);
    }
    // Lists both ends of each sprite range: 0x98 to 0x9C is category 18, 0x9D to 0xA1 is 19 and
    // 0xA2 to 0xA6 is 20. The sprites 0x96 and 0x97 have one each, and -1 means no category.
    const std::vector<std::pair<std::uint8_t, std::int32_t>> categories = {
        {0x95, -1}, {0x96, 12}, {0x97, 13}, {0x98, 18}, {0x9C, 18}, {0x9D, 19},
        {0xA1, 19}, {0xA2, 20}, {0xA6, 20}, {0xA7, -1}, {0xA8, -1},
    };
    for (const auto& [sprite, category] : categories)
        EXPECT_EQ(tower_category(sprite), category) << int(sprite);
}

/// Every editor operation, run through a document and undone, gives back the files it started from.
TEST(EditorOperations, UndoGivesBackTheFiles) {
    const test::TempDir dir;
    const auto doc = twin_map(dir);
    // Several commands need an earlier one: the junction choice uses the switch set at (40, 40),
    // and both the tower and project 0 have to exist before they are removed. All of them must
    // succeed, so the order cannot be changed freely.
    const std::vector<Command> commands = {
        SetPortal{64, 1, 0, 0},
        SetTrackPiece{40, 40, 3, 0x50},
        SetStopName{0, 0, "Ostbahnhof"},
        RepairJunctions{},
        SetTower{70, 70, 0x98, 1, 2, 1, 1},
        RemoveTower{70, 70},
        SetJunctionChoice{40, 40, 3, 0, 0, 1},
        SetSuperProject{0, 0, 60, 6, 1, 20},
        ClearSuperProject{0},
        SetSuperProject{1, 1, 0, 40, 0, 0},
    };
    // A command that changes no byte (the repair of a sound map) leaves no undo step.
    std::vector<std::pair<std::string, std::string>> steps;
    for (const auto& c : commands) {
        const std::string before = doc->hash();
        const Result r = doc->execute(c);
        ASSERT_TRUE(r.ok()) << describe_command(c) << ": " << r.message;
        // Remembers the hash from before the command, but only if the command changed something.
        // That mirrors the rule for undo steps, so the two lists can be walked back side by side.
        if (doc->hash() != before) steps.emplace_back(describe_command(c), before);
    }
    EXPECT_EQ(doc->history().steps().size(), steps.size());
    // Undo takes the newest step first, hence the reverse order. Checking the hash after each one
    // points to the command whose undo is wrong, where a single check at the end would not.
    for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
        ASSERT_TRUE(doc->undo()) << step->first;
        EXPECT_EQ(doc->hash(), step->second) << step->first;
    }
}

TEST(EditorOperations, DryRunsLeaveTheDocument) {
    const test::TempDir dir;
    const auto doc = twin_map(dir);
    const std::string hash = doc->hash();
    const auto entries = doc->journal().entries.size();
    const DryRun portal = doc->dry_run(SetPortal{64, 1, 0, 0});
    EXPECT_TRUE(portal.result.ok()) << portal.result.message;
    // One cell only: setting a portal changes nothing around it, and the result names the cell as
    // column and row.
    EXPECT_EQ(portal.cells, (std::vector<MapCell>{{64, 1}}));
    EXPECT_EQ(doc->network().piece_at(64, 1, 0), 255);
    const DryRun piece = doc->dry_run(SetTrackPiece{40, 40, 3, 0x50});
    EXPECT_EQ(piece.cells, (std::vector<MapCell>{{40, 40}}));
    const DryRun refused = doc->dry_run(SetTrackPiece{0, 12, 3, 0x50});
    // Runs the same command for real to show that both ways give the same refusal text. This is
    // the only execute in the test, and it is refused, so the hash stays the same.
    EXPECT_EQ(refused.result.message, doc->execute(SetTrackPiece{0, 12, 3, 0x50}).message);
    EXPECT_EQ(doc->hash(), hash);
    // The refused command is entered in the journal all the same, while the three dry runs are
    // not. It makes no undo step, so the history stays empty.
    EXPECT_EQ(doc->journal().entries.size(), entries + 1);
    EXPECT_TRUE(doc->history().steps().empty());
}

TEST(EditorCatalogue, BuildingChoicesAreTheToolsBuildings) {
    const auto doc = Document::create_blank(twin_tables(), 3, "CHOICES");
    const auto choices = building_choices(doc->city());
    ASSERT_FALSE(choices.empty());
    for (const auto& c : choices) {
        // Looks the building up again by tool, variant and group, so each listed choice is known
        // to place the sprite it shows.
        const auto b = sim::city::building_of(doc->city(), c.tool, c.variant, c.group);
        EXPECT_EQ(c.sprite, b.id);
        EXPECT_EQ(c.placement, static_cast<std::uint8_t>(b.kind));
        EXPECT_NE(c.placement, 255);
        EXPECT_GE(c.footprint[0], 1);
        EXPECT_GE(c.footprint[1], 1);
        // Only tool 18 has groups; for the other tools the group has to stay 0.
        EXPECT_TRUE(c.group == 0 || c.tool == 18);
    }
    EXPECT_TRUE(std::is_sorted(choices.begin(), choices.end(), [](const auto& a, const auto& b) {
        // Tools from 22 on are moved down by 3 for the comparison, so 22 ranks as 19, right behind
        // 18. The standard check only asks that no later choice ranks before an earlier one, so
        // equal ranks may stand in any order.
        const auto order = [](int tool) { return tool >= 22 ? tool - 3 : tool; };
        return order(a.tool) < order(b.tool);
    }));
}

/// The cells of the map that show a sprite on a level.
std::vector<MapCell> cells_showing(const Document& doc, std::uint8_t sprite, int level) {
    std::vector<MapCell> cells;
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x)
            if (doc.network().layers.catalogue_byte(x, y, level) == sprite) cells.push_back({x, y});
    return cells;
}

TEST(EditorCatalogue, ABuildingStandsAtTheAnchorOfItsGrid) {
    // The twin's tables with the leisure tool's three 2 x 2 blocks (sprites 170..172), laid on a grid:
    // the factory tool has 2 grid entries, the leisure tool 3, and its variant 1 (entry 3) has 3 cells
    // along and 2 across; variant 0 (entry 2) keeps 1 x 1.
    Tables tables = twin_tables();
    tables.transport.set_u16(sim::transport::Tables::variant_counts + 2 * 11, 3);
    // The size bytes begin at sprite 168, so sprite 170 has entry 2. The value 0x22 makes the
    // block 2 cells wide in both directions.
    for (std::uint32_t id = 170; id <= 172; ++id)
        tables.city.set_u8(sim::city::CityTables::building_sizes + id - 168, 0x22);
    // Byte offsets into the city tables. The two spacing values of an entry lie side by side in
    // steps of 4 bytes, so entry 3 is at 15262 + 12 = 15274 and 15264 + 12 = 15276. Entry 3 comes
    // from the 2 entries of the factory tool plus variant 1.
    constexpr std::uint32_t grid_entries = 15226, across = 15262, along = 15264;
    tables.city.set_u16(grid_entries + 2 * 10, 2);
    tables.city.set_u16(grid_entries + 2 * 11, 3);
    tables.city.set_u16(along + 4 * 3, 3);
    tables.city.set_u16(across + 4 * 3, 2);

    const auto doc = Document::create_blank(tables, 3, "GRID");
    const sim::city::City& city = doc->city();
    // Confirms that the patched tables are read as intended before anything depends on them.
    ASSERT_EQ(sim::city::grid_spacing(city, 11, 1), (sim::city::Spacing{3, 2}));
    const auto choices = building_choices(city);
    // Returns an empty choice if the variant is missing, since the expectation above it only
    // records the failure and the iterator must not be read at the end of the list.
    const auto choice = [&](int variant) {
        const auto row =
            std::ranges::find_if(choices, [&](const auto& c) { return c.tool == 11 && c.variant == variant; });
        EXPECT_NE(row, choices.end()) << variant;
        return row == choices.end() ? BuildingChoice{} : *row;
    };
    CatalogueItem item;
    item.kind = CatalogueKind::building;
    item.building = choice(1);
    const int x = 41, y = 40;
    const int level = doc->network().layers.ground_level(x, y);
    // Positions are given as column and y - 2 * level, so the row has to be converted before it is
    // snapped and converted back to name a map cell.
    const sim::city::ViewPosition snapped = sim::city::snap_position(city, 11, 1, false, x, y - 2 * level, level);
    // If the chosen cell happened to lie on the grid, the snapped and the plain position would be
    // the same and the rest of the test could not tell them apart.
    ASSERT_NE(snapped, (sim::city::ViewPosition{x, y - 2 * level})) << "the cell lies off the grid";
    // Reads item.storeys at the time of the call, so the expected command follows any later change
    // to the item.
    const auto place = [&](int variant, sim::city::ViewPosition at) {
        return std::vector<Command>{
            SimCommand{sim::cmd::BuildingPlace{11, variant, 0, item.storeys, at.x, at.ys, level}}};
    };

    // From the cell off the grid the building stands where the game's building tool puts it.
    const auto commands = paint_commands(item, city, x, y);
    EXPECT_EQ(commands, place(1, snapped));
    for (const Command& command : commands)
        ASSERT_TRUE(doc->execute(command).ok());
    const auto game = Document::create_blank(tables, 3, "GRID");
    ASSERT_TRUE(game->execute(place(1, snapped).front()).ok());
    // Sprite 171 is the block of variant 1, and its 2 x 2 size accounts for the 4 cells.
    const auto built = cells_showing(*doc, 171, level);
    EXPECT_EQ(built.size(), 4u);
    EXPECT_EQ(built, cells_showing(*game, 171, level));
    // A third map with the building at the cell itself. Its cells have to differ, which shows that
    // snapping really moves the building and not just the numbers in the command.
    const auto at_the_cell = Document::create_blank(tables, 3, "GRID");
    ASSERT_TRUE(at_the_cell->execute(place(1, {x, y - 2 * level}).front()).ok());
    EXPECT_NE(cells_showing(*at_the_cell, 171, level), built) << "the block moved to its anchor";

    // A cell on the grid, and a building of spacing 1, stand at the cell itself; so does the preview
    // on layers without the city's tables.
    const int on_grid_y = snapped.ys + 2 * level;
    EXPECT_EQ(paint_commands(item, doc->city(), snapped.x, on_grid_y), place(1, snapped));
    EXPECT_EQ(paint_commands(item, doc->network().layers, x, y), place(1, {x, y - 2 * level}));
    item.building = choice(0);
    EXPECT_EQ(paint_commands(item, doc->city(), x, y), place(0, {x, y - 2 * level}));
}

TEST(EditorTowers, StoreysClampAndEntryChecks) {
    const auto doc = Document::create_blank(twin_tables(), 3, "STOREYS");
    const sim::city::City& city = doc->city();
    // A landmark has its fixed height; under format_only any other tower may reach 8 storeys.
    const TowerStoreys landmark = tower_storeys(city, 0x96, Strictness::game_rules);
    EXPECT_TRUE(landmark.fixed);
    EXPECT_EQ(landmark.min, landmark.max);
    const SetTower fitted = clamp_tower(city, SetTower{1, 1, 0x96, 0, 7, 1, 0}, Strictness::game_rules);
    // Built and target count storeys less one, so a tower of max storeys has the value max - 1.
    // Built is raised from 0 and target brought down or up to the same value, as a landmark has no
    // stages in between.
    EXPECT_EQ(fitted.built, landmark.max - 1);
    EXPECT_EQ(fitted.target, landmark.max - 1);
    EXPECT_EQ(tower_storeys(city, 0x98, Strictness::format_only), (TowerStoreys{1, 8, false}));
    const SetTower loose = clamp_tower(city, SetTower{1, 1, 0x98, 9, 9, 1, 0}, Strictness::format_only);
    // Values of 9 are cut to 7, which stands for the 8 storeys allowed here.
    EXPECT_EQ(loose.target, 7);
    EXPECT_EQ(loose.built, 7);

    // Protected towers without entries, and entries without towers, are listed up to 20.
    MapLayers layers = doc->network().layers;
    // Writes 30 towers straight into the layers, past the tower command, so none of them gets a
    // subsidiary entry. The byte 0x08 sets only the protection bit, with built and target at 0.
    for (int x = 0; x < 30; ++x) {
        Stack stack = stack_at(layers, x, 5);
        stack[static_cast<std::size_t>(layers.ground_level(x, 5))] = 0x98;
        ASSERT_TRUE(set_cell_stack(layers, x, 5, stack));
        layers.ma[MapLayers::cell_index(x, 5)] = 0x08;
    }
    sim::city::Subsidiaries table;
    // The list stops at 20 lines although 30 towers lack an entry, so its size is no count of the
    // errors on a badly damaged map.
    EXPECT_EQ(check_tower_entries(layers, table).size(), 20u);
    EXPECT_EQ(check_tower_entries(layers, table).front(),
              "(0, 5): MA 0x08 protected but no subsidiary entry of category 18");
    sim::city::Subsidiaries stray;
    // The opposite case: an entry on a cell without a tower, tested against the document's own
    // layers and not the copy with the 30 towers.
    stray.alloc(19, 90, 90);
    EXPECT_EQ(check_tower_entries(doc->network().layers, stray),
              (std::vector<std::string>{"subsidiary category 19 at (90, 90) has no tower of that category"}));
}

TEST(EditorSuperProjects, PreviewAndCellQueries) {
    const Network n = blank_network();
    const auto whole = preview_super_project(n, 0, 0, 60, 6);
    EXPECT_TRUE(whole.finished);
    EXPECT_GT(whole.steps, 0);
    // An unknown project number, and in the next line a start on row 7 that is not at the edge,
    // give an empty result. Callers can tell it from a real preview by the finished flag, which is
    // false only there.
    EXPECT_EQ(preview_super_project(n, 2, 0, 60, 6), sim::transport::BuildSteps{});
    EXPECT_EQ(preview_super_project(n, 0, 0, 60, 7), sim::transport::BuildSteps{});
    // A site whose line is taken is refused, and the refusal keeps the network's track: the line runs
    // down and to the left from its start, through (53, 20).
    Network blocked = n;
    // Occupies all 12 levels of a single cell on the line, so no free level is left whichever one
    // the project tries.
    sim::GameState state;
    for (int level = 0; level < 12; ++level)
        put(blocked, 53, 20, level, 0x10);
    const Network before = blocked;
    EXPECT_EQ(detail::run_super_project(SetSuperProject{0, 0, 60, 6, 2, 0}, blocked, state).message,
              "set_super_project 0 start (60, 6) flag 0: the site is unsuitable (no free level 3 / 4 along the line, "
              "message 0x39)");
    EXPECT_TRUE(same(blocked, before));
    // The record must be untouched as well as the map: a refused project leaves no start or level
    // behind.
    EXPECT_EQ(state.super_projects[0], sim::SuperProject{});
    // State 0 stores such a site with level -1 and keeps the stored part counts.
    state.super_projects[0].lines[2] = 77;
    EXPECT_TRUE(detail::run_super_project(SetSuperProject{0, 0, 60, 6, 0, 0}, blocked, state).ok());
    EXPECT_EQ(state.super_projects[0].level, -1);
    EXPECT_EQ(state.super_projects[0].lines[2], 77);
    // Column 200 here and level 12 in the next line lie outside the map. The query answers that
    // there is no vehicle and must not read past its arrays.
    EXPECT_FALSE(vehicle_on_cell(n, {200, 3}, 3));
    EXPECT_FALSE(vehicle_on_cell(n, {20, 3}, 12));
    EXPECT_FALSE(remove_command(n, {20, 3}, 3));
}

TEST(EditorTowers, AFullTableLeavesRoomOnlyForAReplacedEntry) {
    const auto doc = Document::create_blank(twin_tables(), 3, "FULL");
    Network n = doc->network();
    sim::city::City city = doc->city();
    // The copied city has to point at the local network, since the tower command writes both the
    // layers and the subsidiary table. This way both belong to the test and the document stays as
    // it was.
    city.network = &n;
    ASSERT_TRUE(detail::run_tower(SetTower{10, 10, 0x9D, 0, 0, 1, 1}, city).ok());
    auto& table = city.state.subsidiaries;
    // Fills what is left with entries of category 5 on column 90. The assertion also ends the loop
    // if the table refuses an entry early, as the count would then stop rising and the loop would
    // not finish.
    while (table.count_all() < sim::city::Subsidiaries::capacity)
        ASSERT_GE(table.alloc(5, 90, static_cast<std::uint8_t>(table.count_all() % 128)), 0);
    const Result full = detail::run_tower(SetTower{20, 20, 0x98, 0, 0, 1, 1}, city);
    EXPECT_EQ(full.refusal, Refusal::table_full);
    EXPECT_EQ(full.message, "set_tower (20, 20): the subsidiary table is full (512 of 512)");
    // The cell's own category 19 entry goes first, so a category 18 one fits.
    ASSERT_TRUE(detail::run_tower(SetTower{10, 10, 0x98, 0, 0, 1, 1}, city).ok());
    EXPECT_GE(find_subsidiary(table, 18, 10, 10), 0);
    EXPECT_LT(find_subsidiary(table, 19, 10, 10), 0);
}

TEST(EditorVehicles, RecordsBehindTheEndMarkerAreNotFound) {
    Network n = with_vehicles();
    ASSERT_TRUE(detail::run_transport(SetTrackPiece{40, 40, 3, 0x8E}, n).ok());
    // A stray record after the free one that ends the table.
    const std::size_t stray = 2 * Network::junction_width;
    n.junctions[stray] = 50, n.junctions[stray + 1] = 50, n.junctions[stray + 2] = 3;
    // The piece is a real junction and slot 35 holds a bus, so the unreachable record is the only
    // reason for the refusal. Running the repair would give the junction a record that can be
    // found.
    put(n, 50, 50, 3, 0x8E);
    EXPECT_EQ(detail::run_vehicle(SetJunctionChoice{50, 50, 3, 35, 0, 1}, n).message,
              "set_junction_choice (50, 50) L3: no PB record there (build the junction with the track tools or run "
              "repair_junctions)");
}

// Counts that add up past the table's 512 places leave entries without a place; the tower check
// passes over them (the table check reports the table) and still reads the entry in the last place.
TEST(EditorTowers, EntryChecksPassOverEntriesPastTheTable) {
    const auto doc = Document::create_blank(twin_tables(), 3, "PAST");
    struct Case {
        std::uint16_t before; ///< entries of the categories before 19
        std::vector<std::string> listed;
    };
    // Category 19 begins after the entries before it. With 511 of them its entry has index 511,
    // the last place; with 512 it would have index 512, which is already outside, and with 600 it
    // is far outside.
    const Case cases[] = {
        {511, {"subsidiary category 19 at (90, 91) has no tower of that category"}},
        {512, {}},
        {600, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        sim::city::Subsidiaries table;
        // The counts are set by hand, as a sum beyond the 512 places is what the test needs and
        // alloc would not hand out such an entry.
        table.count[0] = c.before;
        table.count[19] = 1;
        table.x[511] = 90;
        table.y[511] = 91;
        // Where an index one past the table would read its cell: a stray entry on a towerless cell.
        table.y[0] = 90;
        // Together with the line above this plants (90, 91) where a read at index 512 would land
        // if the arrays lie one behind the other. A missing bound check then shows up as a listed
        // entry instead of passing unseen.
        table.this_year[0] = 91;
        std::vector<std::string> listed;
        // Keeps only the lines about category 19, so whatever the check says about the filler
        // entries in category 0 has no influence on the result.
        for (std::string& line : check_tower_entries(doc->network().layers, table))
            if (line.starts_with("subsidiary category 19")) listed.push_back(std::move(line));
        EXPECT_EQ(listed, c.listed);
    }
}

} // namespace
} // namespace vlm::editor
