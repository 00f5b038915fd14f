/*
 * Checks slope_tool, which builds or removes a road or rail slope of four cells in one click,
 * along with the phase, price and vehicle rules that go with it. A typical test lays a connecting
 * piece on a fresh TrackMap, sends a request made by slope() and compares the SlopeResult with the
 * network and the cash. The last argument of slope_tool separates a real run from a dry one, which
 * reports price and message but writes nothing. Where nothing may change, the network is copied
 * after the setup and before the call, so the comparison covers the tool's own changes alone.
 */
#include <gtest/gtest.h>

#include <vlm/sim/transport/commerce.hpp>
#include <vlm/sim/transport/construction.hpp>
#include <vlm/sim/transport/track_build.hpp>

#include "network_parts.hpp"
#include "track_fixture.hpp"

using namespace vlm::sim::transport;
using vlm::test::TrackMap;

namespace {

// Variant 2 runs up in direction 3 (+y). With the cursor at (20, ys 4) its low end cell is (20, 9) at
// level 3 and its four cells are (20, 10..13).
constexpr int x0 = 20, low_row = 9, first_row = 10;

// The request carries a cursor row, which lies two rows lower for each view level than the cell it
// points at. The helper takes the cell row and works back: row 10 at level 3 gives ys = 10 - 2 x 3
// = 4. With the defaults the slope covers rows 10 to 13 and joins whatever the test has put on
// low_row.
SlopeRequest slope(bool road, int variant = 2, bool remove = false, int row = 10, int level = 3) {
    SlopeRequest r;
    r.road = road;
    r.variant = variant;
    r.remove = remove;
    r.x = x0;
    r.ys = row - 2 * level;
    r.view_level = level;
    return r;
}

// The phase counts from 0 at the low end to 3 at the top. A cell without a slope gives 0 as well,
// so a phase of 0 proves a slope only together with the cell's piece.
int phase(const TrackMap& m, int x, int y) {
    return slope_phase(m.network, x, y);
}

} // namespace

TEST(SlopeTool, VariantOutsideTheFourIsRefused) {
    // Valid variants run from 1 to 4: 0 and 5 are the nearest values outside, and -1 covers a
    // negative one.
    for (const int variant : {0, 5, -1}) {
        SCOPED_TRACE(variant);
        TrackMap m;
        const Network before = m.network;
        const SlopeResult r = slope_tool(m.network, m.state, slope(false, variant), false, true);
        // Comparing whole results shows that a refused variant reports nothing besides its
        // message: the other fields keep their defaults.
        SlopeResult expected;
        expected.message_group = 0x14;
        expected.message_id = 0x39;
        EXPECT_EQ(r, expected);
        vlm::test::expect_same_network(m.network, before);
    }
}

TEST(SlopeTool, BuildsFourCellsBesideConnectingTrack) {
    struct Case {
        bool road;
        // end_piece is the track on the low end cell that the slope joins. slope_piece is the same
        // in all four cells, so the phase alone tells them apart.
        std::uint8_t end_piece, slope_piece;
    };
    for (const Case& c : {Case{false, 0x43, 0x73}, Case{true, 0x8D, 0x77}}) {
        SCOPED_TRACE(c.road);
        TrackMap m;
        m.put(x0, low_row, c.end_piece);
        const auto cash = m.state.cash;
        const SlopeResult r = slope_tool(m.network, m.state, slope(c.road), false, true);
        EXPECT_EQ(r.message_group, 0);
        EXPECT_EQ(r.level, 3);
        EXPECT_EQ(r.written, 4);
        EXPECT_EQ(r.price, slope_price(3, false, m.network.rules.params));
        EXPECT_EQ(r.booked, r.price);
        EXPECT_EQ(m.state.cash, cash - r.booked);
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(m.piece(x0, first_row + k), c.slope_piece) << k;
            EXPECT_EQ(phase(m, x0, first_row + k), k) << k;
            // The low six bits hold the height, four units to a level: level 3 gives 3 x 4 = 12.
            // All four cells store the level of the low end, not a rising height.
            EXPECT_EQ(m.network.layers.mh[MapLayers::cell_index(x0, first_row + k)] & 0x3F, 12);
        }
        EXPECT_EQ(m.network.last_direction, 2);
    }
}

TEST(SlopeTool, DryRunReportsButChangesNothing) {
    TrackMap m;
    m.put(x0, low_row, 0x43);
    const Network before = m.network;
    const vlm::sim::GameState state = m.state;
    SlopeResult r = slope_tool(m.network, m.state, slope(false), false, false);
    EXPECT_EQ(r.message_group, 0);
    EXPECT_EQ(r.price, slope_price(3, false, m.network.rules.params));
    EXPECT_EQ(r.written, 0);
    EXPECT_EQ(r.booked, 0);
    // The low end holds rail, so a road slope has nothing to join. Group 0x14 and id 0x49 are
    // packed as 0x49 << 8 | 0x14 = 0x4914, a form the later tests use too.
    r = slope_tool(m.network, m.state, slope(true), false, false);
    EXPECT_EQ(r.message_group | r.message_id << 8, 0x4914);
    vlm::test::expect_same_network(m.network, before);
    vlm::test::expect_same_state(m.state, state);
}

TEST(SlopeTool, ARefusedCellKeepsItsHeightAndTheSlopeIsBookedInFull) {
    TrackMap m;
    m.put(x0, low_row, 0x43);
    // Ground of level 2 under the third cell: rail at level 3 may not be written there.
    m.network.layers.mh[MapLayers::cell_index(x0, 12)] = 8;
    const SlopeResult r = slope_tool(m.network, m.state, slope(false), false, true);
    EXPECT_EQ(r.message_group, 0);
    EXPECT_EQ(r.written, 3);
    // The price does not follow the number of cells written: three cells cost as much as four.
    EXPECT_EQ(r.booked, r.price);
    EXPECT_EQ(m.network.layers.mh[MapLayers::cell_index(x0, 12)], 8);
    EXPECT_EQ(m.piece(x0, 12), Network::no_piece);
    // The refused third cell neither ends the run nor shifts the numbering, so the top cell still
    // gets phase 3.
    EXPECT_EQ(phase(m, x0, 13), 3);
}

TEST(SlopeTool, RemovesAllFourCellsFromAnyOfThem) {
    // The first, third and top cells are clicked in turn; whichever it is, the same rows 10 to 13
    // must be cleared.
    for (const int clicked : {10, 12, 13}) {
        SCOPED_TRACE(clicked);
        TrackMap m;
        m.put(x0, low_row, 0x43);
        ASSERT_EQ(slope_tool(m.network, m.state, slope(false), true, true).written, 4);
        const SlopeResult r = slope_tool(m.network, m.state, slope(false, 2, true, clicked), false, true);
        EXPECT_EQ(r.message_group, 0);
        EXPECT_EQ(r.written, 4);
        EXPECT_EQ(r.price, slope_price(3, true, m.network.rules.params));
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(m.piece(x0, first_row + k), Network::no_piece) << k;
            EXPECT_EQ(phase(m, x0, first_row + k), 0) << k;
        }
        // The connecting piece on the low end is not part of the slope and stays.
        EXPECT_EQ(m.piece(x0, low_row), 0x43);
    }
}

TEST(SlopeTool, RemovalRefusesAVehicleOnAnyCellItTestsOrClears) {
    struct Case {
        const char* name;
        // A vehicle_row of -1 means that no vehicle is parked.
        int variant, vehicle_row;
        bool refused;
    };
    // Clicking the third slope cell: variant 2 tests it and the three cells up from it, variant 4 the
    // three down from it; both clear rows 10..13.
    const Case cases[] = {
        {"none", 4, -1, false},
        {"on the top cell, not tested by variant 4", 4, 13, true},
        {"on the low end, tested by variant 4 but not cleared", 4, low_row, true},
        {"past the top, tested by variant 2", 2, 14, true},
        {"on the first cell", 2, 10, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TrackMap m;
        m.put(x0, low_row, 0x43);
        ASSERT_EQ(slope_tool(m.network, m.state, slope(false), true, true).written, 4);
        if (c.vehicle_row >= 0) m.park(0, x0, c.vehicle_row);
        const Network before = m.network;
        // With the click on row 12, variant 2 tests rows 12 to 15 and variant 4 rows 9 to 12. A
        // vehicle on row 14 therefore blocks variant 2 although it stands off the slope, and one
        // on row 13 blocks variant 4 because that cell would be cleared.
        const SlopeResult r = slope_tool(m.network, m.state, slope(false, c.variant, true, 12), false, true);
        EXPECT_EQ(r.message_group | r.message_id << 8, c.refused ? 0x6314 : 0);
        if (c.refused) vlm::test::expect_same_network(m.network, before);
        EXPECT_EQ(m.piece(x0, 13), c.refused ? 0x73 : Network::no_piece);
    }
}

TEST(SlopeTool, RefusalsChangeNothing) {
    // message packs the id above the group, so 0xD123 is id 0xD1 of group 0x23. The cash case has
    // no message and shows up in cash_refused instead.
    struct Case {
        const char* name;
        bool road, remove;
        int row, level;
        std::uint16_t message;
        bool cash;
    };
    const Case cases[] = {
        {"no rail to join", false, false, 40, 3, 0x4814, false},
        {"no road to join", true, false, 40, 3, 0x4914, false},
        {"too high", false, false, 30, 11, 0x6414, false},
        {"a slope there", false, false, 10, 3, 0x4A14, false},
        {"a piece there", false, false, 10, 3, 0x4B14, false},
        {"land refuses", false, false, 10, 3, 0x7C14, false},
        {"level 3 forbids", false, false, 10, 3, 0x6014, false},
        {"catalogue full", false, false, 10, 3, 0xD123, false},
        {"no cash", false, false, 10, 3, 0, true},
        {"nothing to remove", false, true, 40, 3, 0x3914, false},
        {"no rail slope", false, true, low_row, 3, 0x4C14, false},
        {"no road slope", true, true, low_row, 3, 0x4D14, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TrackMap m;
        m.put(x0, low_row, 0x43);
        m.put(x0, low_row + 18, 0x43, 11); // the low end of a slope at level 11: (20, 27 - 2 x 11 + 22)
        // The setup is chosen by comparing the case's name, so renaming a case in the table
        // without changing the string here drops its setup.
        const std::string name = c.name;
        auto& layers = m.network.layers;
        if (name == "a slope there") layers.mh[MapLayers::cell_index(x0, 11)] = 0x80 | 12;
        if (name == "a piece there") m.put(x0, 12, 0x41);
        // Height 20 is level 5, above the slope's level 3, and refuses the whole slope. Height 8
        // in this same cell costs just the one cell, as an earlier test shows.
        if (name == "land refuses") layers.mh[MapLayers::cell_index(x0, 12)] = 20;
        if (name == "level 3 forbids") layers.set_cell_sprite(x0, 13, 3, TrackMap::pillars_only);
        if (name == "catalogue full") m.fill_track_catalogue();
        if (c.cash) m.state.cash = 0;
        // A rail slope piece takes the place of the connecting track, so the road removal meets a
        // slope of the wrong kind.
        if (name == "no road slope") m.put(x0, low_row, 0x73);
        SlopeRequest request = slope(c.road, 2, c.remove, c.row, c.level);
        // This replaces the row from the table: ys = 9 + 18 + 1 - 22 = 6, which at level 11 points
        // at row 6 + 22 = 28, right after the end piece on row 27. The slope has track to join
        // there, so the height is what refuses it.
        if (name == "too high") request.ys = low_row + 18 + 1 - 22;
        const Network before = m.network;
        const vlm::sim::GameState state = m.state;
        const SlopeResult r = slope_tool(m.network, m.state, request, false, true);
        EXPECT_EQ(r.message_group | r.message_id << 8, c.message);
        EXPECT_EQ(r.cash_refused, c.cash);
        EXPECT_EQ(r.written, 0);
        vlm::test::expect_same_network(m.network, before);
        vlm::test::expect_same_state(m.state, state);
    }
}

TEST(SlopeTool, PriceFixTestsTheFullPrice) {
    for (const bool fixed : {false, true}) {
        SCOPED_TRACE(fixed);
        TrackMap m;
        m.network.rules.fix_construction_slope_price = fixed;
        m.put(x0, low_row, 0x43);
        const int price = slope_price(3, false, m.network.rules.params);
        const int divisor = static_cast<int>(vlm::sim::price_divisor(m.network.rules.params));
        // With a divisor of 1 the cash set below would equal the full price, and the two settings
        // could not be told apart.
        ASSERT_GT(divisor, 1);
        // Enough for the part the original tests, not for the whole price.
        m.state.cash = price / divisor;
        const SlopeResult r = slope_tool(m.network, m.state, slope(false), false, true);
        EXPECT_EQ(r.cash_refused, fixed);
        EXPECT_EQ(r.written, fixed ? 0 : 4);
    }
}

TEST(SlopeTool, AutoConnectOpensTheLowEnd) {
    TrackMap m;
    // A road line ending at the low end cell, running across the slope's direction.
    for (int x = 17; x <= x0; ++x)
        m.put(x, low_row, 0x8C);
    SlopeRequest request = slope(true);
    // Without connect there is no road opening toward the slope.
    EXPECT_EQ(slope_tool(m.network, m.state, request, false, false).message_id, 0x49);
    request.connect = true;
    const auto cash = m.state.cash;
    const SlopeResult r = slope_tool(m.network, m.state, request, false, true);
    EXPECT_EQ(r.message_group, 0);
    EXPECT_EQ(r.opened, 1);
    EXPECT_EQ(r.written, 4);
    EXPECT_GT(r.connect_cost, 0);
    // Opening the road end is charged on top of the slope's own price, in one booking.
    EXPECT_EQ(r.booked, r.price + r.connect_cost);
    EXPECT_EQ(m.state.cash, cash - r.booked);
    EXPECT_EQ(m.piece(x0, low_row), 0x90); // the line end bends up the slope
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(m.piece(x0, first_row + k), 0x77) << k;
}

TEST(SlopeTool, FailedAutoConnectLeavesNoTrace) {
    TrackMap m;
    for (int x = 17; x <= x0; ++x)
        m.put(x, low_row, 0x8C);
    // A bus on the first slope cell keeps the opening drag from laying its second cell.
    m.park(30, x0, first_row);
    SlopeRequest request = slope(true);
    request.connect = true;
    const Network before = m.network;
    const vlm::sim::GameState state = m.state;
    const SlopeResult r = slope_tool(m.network, m.state, request, false, true);
    // When the opening fails, the answer is the same missing road message as without connect, and
    // neither a changed piece nor a charge may remain from the attempt.
    EXPECT_EQ(r.message_group | r.message_id << 8, 0x4914);
    EXPECT_EQ(r.opened, 0);
    vlm::test::expect_same_network(m.network, before);
    vlm::test::expect_same_state(m.state, state);
}

TEST(SlopeTool, AVehicleOnASlopeIsRemovedOnlyWithTheFix) {
    for (const bool fixed : {false, true}) {
        SCOPED_TRACE(fixed);
        TrackMap m;
        m.network.rules.fix_transport_remove_on_slope = fixed;
        m.put(x0, low_row, 0x43);
        ASSERT_EQ(slope_tool(m.network, m.state, slope(false), true, true).written, 4);
        // Row 11 is the second slope cell, so the vehicle stands on a slope piece and not on plain
        // track.
        m.park(3, x0, 11);
        const ActionResult r = remove_vehicle(m.network, m.state, x0, 11, 3, false, 3);
        EXPECT_EQ(r.refusal, fixed ? Refusal::none : Refusal::wrong_piece);
        // A refused removal must leave the vehicle on the map, hence the flag is the opposite of
        // the setting.
        EXPECT_EQ((m.network.vehicles[3].flags & on_map_flag) != 0, !fixed);
    }
}
