/*
 * Lays and removes lines with track_drag on test maps, then checks the pieces, junction records,
 * prices, bookings and messages. Requests come from drag(), and outside the tunnel tool a drag of
 * n steps covers n + 1 cells. Drags that look at cash or bookings pass false as the fourth
 * argument, set-up drags pass true; false as the last argument only plans and prices. Later drags
 * in a test meet what earlier ones wrote, so their order matters, and tests that expect no change
 * compare with copies taken after the set-up.
 */
#include <algorithm>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include <vlm/sim/transport/track_build.hpp>

#include "network_parts.hpp"
#include "track_fixture.hpp"

using namespace vlm::sim::transport;
using vlm::test::TrackMap;

namespace {

// Takes a map cell and turns it into the cursor row the request wants: y 10 at level 3 becomes ys
// 4. Directions count in eighths of a turn: 1 is +x, 2 is +x and +y together, 3 is +y, and adding
// 4 reverses one.
DragRequest drag(TrackTool tool, int x, int y, int dir, int steps, bool remove = false, int level = 3) {
    DragRequest r;
    r.tool = tool;
    r.remove = remove;
    r.x = x;
    r.ys = y - 2 * level;
    r.view_level = level;
    r.dir = dir;
    r.steps = steps;
    return r;
}

/// The index of the record with this key in a junction store, -1 when none.
int record_of(const std::vector<std::uint8_t>& bytes, std::size_t width, int x, int y, int level) {
    // Stops at the first record whose x is 0, which ends the table, so bytes behind it can never
    // match.
    for (std::size_t i = 0; i * width < bytes.size() && bytes[i * width] != 0; ++i)
        if (bytes[i * width] == x && bytes[i * width + 1] == y && bytes[i * width + 2] == level)
            return static_cast<int>(i);
    return -1;
}

// Looks on level 3 only, the level drag() uses unless told otherwise.
int switch_record(const Network& n, int x, int y) {
    return record_of(n.switches, Network::switch_width, x, y, 3);
}

bool is_switch_piece(std::uint8_t piece) {
    return piece >= Network::first_switch_piece && piece <= Network::last_switch_piece;
}

/// A rail line north-south at x = 20, rows 10..19, and a 45 degree branch from (20, 14) to (23, 17).
void line_with_branch(TrackMap& m) {
    // A failed ASSERT here ends this helper but not the test that called it. The second drag
    // starts on the line itself, so its count of 4 includes the switch cell (20, 14).
    ASSERT_EQ(track_drag(m.network, m.state, drag(TrackTool::rail, 20, 10, 3, 9), true, true).built, 10);
    ASSERT_EQ(track_drag(m.network, m.state, drag(TrackTool::rail, 20, 14, 2, 3), true, true).built, 4);
}

} // namespace

TEST(TrackDrag, LaysAStraightRailLineAndBooksIt) {
    TrackMap m;
    // Starts from a value other than 0, so that the check at the end proves the drag has reset it.
    m.network.last_direction = 5;
    const auto cash = m.state.cash;
    const DragResult r = track_drag(m.network, m.state, drag(TrackTool::rail, 20, 10, 3, 9), false, true);
    EXPECT_EQ(r.message_group, 0);
    EXPECT_EQ(r.level, 3);
    EXPECT_EQ((Cell{r.x, r.y}), (Cell{20, 10}));
    EXPECT_EQ(r.dir, 3);
    EXPECT_EQ(r.steps, 9);
    EXPECT_EQ(r.built, 10);
    EXPECT_EQ(r.visited, 10);
    EXPECT_GT(r.tool_price, 0);
    // All ten cells were built, so the full price is booked, with no share taken off.
    EXPECT_EQ(r.booked, r.tool_price + r.land_price);
    EXPECT_EQ(m.state.cash, cash - r.booked);
    EXPECT_TRUE(r.notices.empty());
    for (int y = 10; y < 20; ++y)
        EXPECT_EQ(m.piece(20, y), 0x43) << y;
    // The cells just beyond both ends must stay empty, which would catch a line that is one cell
    // too long.
    EXPECT_EQ(m.piece(20, 20), Network::no_piece);
    EXPECT_EQ(m.piece(20, 9), Network::no_piece);
    EXPECT_EQ(m.network.layers.catalogue_byte(20, 12, 3), TrackMap::bed);
    EXPECT_EQ(m.network.drag_piece_count, 10);
    EXPECT_EQ(m.network.last_direction, 0);
}

TEST(TrackDrag, LevelCrossings) {
    struct Case {
        const char* name;
        TrackTool line_tool;
        int line_dir;
        TrackTool tool;
        bool remove;
        int dir;
        std::uint8_t crossing_before, expected;
    };
    // The line runs through (20, 14); the second drag crosses it there.
    const Case cases[] = {
        {"road across rail 0x43", TrackTool::rail, 3, TrackTool::road, false, 1, 0xFF, 0x87},
        {"road across rail 0x41", TrackTool::rail, 1, TrackTool::road, false, 3, 0xFF, 0x85},
        {"rail across road 0x8C", TrackTool::road, 1, TrackTool::rail, false, 3, 0xFF, 0x87},
        {"rail across road 0x8D", TrackTool::road, 3, TrackTool::rail, false, 1, 0xFF, 0x85},
        {"rail removed from 0x87", TrackTool::road, 1, TrackTool::rail, true, 7, 0x87, 0x8C},
        {"rail removed from 0x85", TrackTool::road, 3, TrackTool::rail, true, 5, 0x85, 0x8D},
        {"road removed from 0x87", TrackTool::rail, 3, TrackTool::road, true, 5, 0x87, 0x43},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TrackMap m;
        // Both lines have 11 cells and pass through (20, 14): one runs from x 15 to 25 in row 14,
        // the other from y 9 to 19 in column 20. The second drag always runs at right angles to
        // the first.
        const bool line_along = c.line_dir == 1;
        const DragRequest line = line_along ? drag(c.line_tool, 15, 14, 1, 10) : drag(c.line_tool, 20, 9, 3, 10);
        ASSERT_EQ(track_drag(m.network, m.state, line, true, true).built, 11);
        // Only the removal cases read crossing_before. They need the crossing in place first, so
        // it is laid and checked here before anything is taken away.
        if (c.remove) {
            // Lay the crossing first with the tool that removes it again.
            const DragRequest lay = line_along ? drag(c.tool, 20, 10, 3, 8) : drag(c.tool, 16, 14, 1, 8);
            ASSERT_EQ(track_drag(m.network, m.state, lay, true, true).built, 9);
            ASSERT_EQ(m.piece(20, 14), c.crossing_before);
            // A removal starts on the tool's own piece and passes over the crossing.
            const DragRequest take =
                line_along ? drag(c.tool, 20, 16, c.dir, 2, true) : drag(c.tool, 22, 14, c.dir, 2, true);
            // The removal ends exactly on the crossing. From (20, 16) two steps in direction 7
            // reach (20, 14), and from (22, 14) so do two steps in direction 5.
            const DragResult r = track_drag(m.network, m.state, take, true, true);
            EXPECT_EQ(r.message_group, 0);
            // What stays behind is the plain straight of the other network, so the first line
            // remains unbroken.
            EXPECT_EQ(m.piece(20, 14), c.expected);
            continue;
        }
        const DragRequest across = line_along ? drag(c.tool, 20, 10, c.dir, 8) : drag(c.tool, 16, 14, c.dir, 8);
        const DragResult r = track_drag(m.network, m.state, across, true, true);
        EXPECT_EQ(r.built, 9);
        EXPECT_EQ(m.piece(20, 14), c.expected);
    }
}

TEST(TrackDrag, BranchMakesASwitchWithItsRecord) {
    // The rule changes when records are written, which matters only if a step fails. Nothing fails
    // here, so both settings must give the same map.
    for (const bool follow : {false, true}) {
        SCOPED_TRACE(follow);
        TrackMap m;
        m.network.rules.fix_construction_junction_records = follow;
        line_with_branch(m);
        const std::uint8_t sw = m.piece(20, 14);
        EXPECT_TRUE(is_switch_piece(sw)) << int{sw};
        EXPECT_EQ(switch_record(m.network, 20, 14), 0);
        for (int i = 1; i <= 3; ++i)
            EXPECT_EQ(m.piece(20 + i, 14 + i), 0x42);
        // Removing the branch with connect closes the switch's open side and drops its record.
        DragRequest take = drag(TrackTool::rail, 23, 17, 6, 2, true);
        // Goes back along the branch from (23, 17) over (22, 16) to (21, 15) and stops one cell
        // short of the switch. The switch is therefore changed by connect alone, which is what
        // cleaned counts.
        take.connect = true;
        const DragResult r = track_drag(m.network, m.state, take, true, true);
        EXPECT_EQ(r.message_group, 0);
        EXPECT_EQ(r.cleaned, 1);
        EXPECT_EQ(m.piece(20, 14), 0x43);
        EXPECT_EQ(m.piece(21, 15), Network::no_piece);
        EXPECT_EQ(switch_record(m.network, 20, 14), -1);
        // The deleted record was the only one, so the table must begin with its end mark again.
        EXPECT_EQ(m.network.switches[0], 0);
    }
}

TEST(TrackDrag, RemovalOverASwitchDropsItsRecord) {
    TrackMap m;
    // Leaves a switch at (20, 14) with record 0. The removal below runs along the straight line
    // and never touches the branch cells, yet it has to drop that record.
    line_with_branch(m);
    // Removing the straight line through the switch leaves the branch stub, no switch and no record.
    const DragResult r = track_drag(m.network, m.state, drag(TrackTool::rail, 20, 10, 3, 9, true), true, true);
    EXPECT_EQ(r.message_group, 0);
    EXPECT_FALSE(is_switch_piece(m.piece(20, 14)));
    EXPECT_EQ(switch_record(m.network, 20, 14), -1);
}

TEST(TrackDrag, ASwitchWhereARecordExistsLeavesTheCell) {
    for (const bool follow : {false, true}) {
        SCOPED_TRACE(follow);
        TrackMap m;
        m.network.rules.fix_construction_junction_records = follow;
        ASSERT_EQ(track_drag(m.network, m.state, drag(TrackTool::rail, 20, 10, 3, 9), true, true).built, 10);
        // Plants a record by hand on a cell that holds only a straight, so the switch the next
        // drag wants there finds its key taken.
        ASSERT_EQ(junction_insert(m.network, false, 20, 14, 3), RecordInsert::inserted);
        const DragResult r = track_drag(m.network, m.state, drag(TrackTool::rail, 20, 14, 2, 3), true, true);
        // Of the four cells, the one that would become the switch is skipped and keeps 0x43. The
        // three branch cells beyond it are still laid, because one blocked cell does not stop the
        // drag.
        EXPECT_EQ(r.built, 3);
        EXPECT_EQ(m.piece(20, 14), 0x43);
        EXPECT_EQ(switch_record(m.network, 20, 14), 0);
    }
}

TEST(TrackDrag, FullSwitchTableGivesANoticePerCell) {
    for (const bool follow : {false, true}) {
        SCOPED_TRACE(follow);
        TrackMap m;
        m.network.rules.fix_construction_junction_records = follow;
        ASSERT_EQ(track_drag(m.network, m.state, drag(TrackTool::rail, 20, 10, 3, 9), true, true).built, 10);
        // Fills all 100 switch records with keys in row 100, well away from the drag, so that only
        // the lack of space can get in the way.
        for (int i = 0; i < 100; ++i)
            ASSERT_EQ(junction_insert(m.network, false, 1 + i, 100, 3), RecordInsert::inserted);
        const auto records = m.network.switches;
        const DragResult r = track_drag(m.network, m.state, drag(TrackTool::rail, 20, 14, 2, 3), true, true);
        EXPECT_EQ(r.message_group, 0);
        // One cell of the drag needs a switch, so there is one notice. It is not a refusal: the
        // message stays 0 and the other three cells are built.
        EXPECT_EQ(r.notices, std::vector<std::uint16_t>{0x3317});
        EXPECT_EQ(r.built, 3);
        EXPECT_EQ(m.piece(20, 14), 0x43);
        EXPECT_EQ(m.network.switches, records);
    }
    // A road junction's table full gives the road network's notice.
    TrackMap m;
    ASSERT_EQ(track_drag(m.network, m.state, drag(TrackTool::road, 15, 14, 1, 10), true, true).built, 11);
    // The road table holds 150 records. The keys stay unique by running x from 1 to 120 in row 100
    // and then from 1 to 30 in row 101.
    for (int i = 0; i < 150; ++i)
        ASSERT_EQ(junction_insert(m.network, true, 1 + i % 120, 100 + i / 120, 3), RecordInsert::inserted);
    const DragResult r = track_drag(m.network, m.state, drag(TrackTool::road, 20, 14, 3, 3), true, true);
    EXPECT_EQ(r.notices, std::vector<std::uint16_t>{0x3417});
    EXPECT_EQ(m.piece(20, 14), 0x8C);
}

// A record and its switch piece are written in two steps, and the second can fail. With the rule
// on, the record must agree with the piece that really stands on the map; with it off, the two may
// drift apart. The cases cover a failed insert and a failed delete.
TEST(TrackDrag, JunctionRecordsFollowTheWrittenPieceWithTheFix) {
    struct Case {
        const char* name;
        bool follow;
        bool full_catalogue; ///< else a removal that write_piece refuses
        bool switch_after, record_after;
    };
    const Case cases[] = {
        // The original inserts the record before the write, which the full catalogue then skips.
        {"full catalogue, original", false, true, false, true},
        {"full catalogue, fixed", true, true, false, false},
        // The original deletes the record, then write_piece refuses the changed piece.
        {"refused write, original", false, false, true, false},
        {"refused write, fixed", true, false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TrackMap m;
        m.network.rules.fix_construction_junction_records = c.follow;
        ASSERT_EQ(track_drag(m.network, m.state, drag(TrackTool::rail, 20, 10, 3, 9), true, true).built, 10);
        // Zero steps make a drag of one cell. Direction 2 on the straight at (20, 14) is enough to
        // ask for a switch there.
        DragRequest request = drag(TrackTool::rail, 20, 14, 2, 0);
        if (c.full_catalogue) {
            // With no free catalogue row, the new stack of the cell cannot be stored, so the
            // straight stays although the drag reports no message.
            m.fill_track_catalogue();
        } else {
            // The removal needs a real switch with its record, so the same request first builds
            // one and is then turned into a removal.
            ASSERT_EQ(track_drag(m.network, m.state, request, true, true).built, 1);
            ASSERT_TRUE(is_switch_piece(m.piece(20, 14)));
            ASSERT_EQ(switch_record(m.network, 20, 14), 0);
            // The ground under the switch sinks to level 2, where rail at level 3 may not be written.
            m.network.layers.mh[MapLayers::cell_index(20, 14)] = 8;
            request.remove = true;
        }
        const DragResult r = track_drag(m.network, m.state, request, true, true);
        EXPECT_EQ(r.message_group, 0);
        // The count of built cells does not tell whether the piece arrived: it is 1 for the full
        // catalogue, though no switch stands there, and 0 for the refused write.
        EXPECT_EQ(r.built, c.full_catalogue ? 1 : 0);
        EXPECT_EQ(is_switch_piece(m.piece(20, 14)), c.switch_after);
        EXPECT_EQ(switch_record(m.network, 20, 14) >= 0, c.record_after);
    }
}

TEST(TrackDrag, DryRunPlansAndPricesButChangesNothing) {
    TrackMap m;
    // Network and state are copied before the call, so the comparison covers everything the drag
    // could touch and not just the cells of the line.
    const Network before = m.network;
    const vlm::sim::GameState state = m.state;
    const DragResult r = track_drag(m.network, m.state, drag(TrackTool::rail, 20, 10, 3, 9), false, false);
    EXPECT_EQ(r.level, 3);
    EXPECT_EQ(r.steps, 9);
    EXPECT_GT(r.tool_price, 0);
    EXPECT_EQ(r.built, 0);
    EXPECT_EQ(r.visited, 0);
    EXPECT_EQ(r.booked, 0);
    vlm::test::expect_same_network(m.network, before);
    vlm::test::expect_same_state(m.state, state);
    // The cash test is still made.
    m.state.cash = 0;
    // A plan costs nothing, but it still has to tell the caller that the real drag would fail for
    // lack of cash.
    EXPECT_TRUE(track_drag(m.network, m.state, drag(TrackTool::rail, 20, 10, 3, 9), false, false).cash_refused);
}

TEST(TrackDrag, ClickWithoutDirectionPricesOneCell) {
    TrackMap m;
    const Network before = m.network;
    DragResult result;
    // Without a direction there is no line to follow, so the 5 steps asked for are dropped and the
    // plan is a click of a single cell.
    EXPECT_EQ(plan_drag(m.network, m.state, drag(TrackTool::rail, 20, 10, -1, 5), result), DragPlan::click);
    EXPECT_EQ(result.steps, 0);
    // A drag of one cell with a real direction supplies the price the click has to match.
    const DragResult one = track_drag(m.network, m.state, drag(TrackTool::rail, 20, 10, 1, 0), false, false);
    EXPECT_EQ(result.tool_price, one.tool_price);
    EXPECT_EQ(result.land_price, one.land_price);
    // Even with the last argument true, a click without a direction builds and books nothing.
    const DragResult r = track_drag(m.network, m.state, drag(TrackTool::rail, 20, 10, -1, 5), false, true);
    EXPECT_EQ(r.built, 0);
    EXPECT_EQ(r.booked, 0);
    vlm::test::expect_same_network(m.network, before);
    // A removal click without direction is a line of one cell.
    EXPECT_EQ(plan_drag(m.network, m.state, drag(TrackTool::rail, 20, 10, -1, 5, true), result), DragPlan::refused);
}

TEST(TrackDrag, VehiclesKeepTheirCellsAndTheBookingFollowsTheShareBuilt) {
    TrackMap m;
    // Parks one vehicle on each of the ten cells of the line, so that no cell can be built.
    for (unsigned i = 0; i < 10; ++i)
        m.park(i, 20, 10 + static_cast<int>(i));
    const auto cash = m.state.cash;
    // Occupied cells are no reason to refuse the drag. It visits all ten, builds none, and so
    // books nothing.
    DragResult r = track_drag(m.network, m.state, drag(TrackTool::rail, 20, 10, 3, 9), false, true);
    EXPECT_EQ(r.message_group, 0);
    EXPECT_FALSE(r.cash_refused);
    EXPECT_EQ(r.built, 0);
    EXPECT_EQ(r.visited, 10);
    EXPECT_EQ(r.booked, 0);
    EXPECT_EQ(m.state.cash, cash);
    // Four of ten cells free: four tenths of the price.
    for (unsigned i = 0; i < 4; ++i)
        m.network.vehicles[i] = {};
    r = track_drag(m.network, m.state, drag(TrackTool::rail, 20, 10, 3, 9), false, true);
    EXPECT_EQ(r.built, 4);
    // The product comes before the division. For a price of 55 the share is 55 * 4 / 10 = 22,
    // whereas 4 / 10 on its own would be 0 in whole numbers.
    EXPECT_EQ(r.booked, (r.tool_price + r.land_price) * 4 / 10);
    EXPECT_EQ(m.state.cash, cash - r.booked);
}

TEST(TrackDrag, RefusalsChangeNothing) {
    struct Case {
        const char* name;
        DragRequest request;
        std::uint16_t message;
        bool cash_refused;
    };
    // The first tunnel request has no direction, which the tunnel tool needs to find its two ends.
    // The next two have one, but ask for a level where no tunnel fits.
    DragRequest tunnel_click = drag(TrackTool::rail_tunnel, 20, 10, -1, 0);
    DragRequest tunnel_high = drag(TrackTool::rail_tunnel, 20, 10, 1, 4);
    tunnel_high.tunnel_level = 4;
    DragRequest tunnel_flat = drag(TrackTool::rail_tunnel, 20, 10, 1, 4);
    tunnel_flat.tunnel_level = 3;
    // A Modern build height reaches a piece of another network at that level.
    DragRequest rail_on_road = drag(TrackTool::rail, 60, 60, 3, 3, false, 5);
    // The request aims at level 5 through its height, where the loop below puts a road piece at
    // (60, 60). The next request does the same for road over the rail piece at (70, 60).
    rail_on_road.height = 5;
    DragRequest road_on_rail = drag(TrackTool::road, 70, 60, 1, 3, false, 5);
    road_on_rail.height = 5;
    const Case cases[] = {
        {"remove nothing", drag(TrackTool::rail, 40, 40, 1, 3, true), 0x2814, false},
        {"rail on road", rail_on_road, 0x4F14, false},
        {"road on rail", road_on_rail, 0x4F14, false},
        {"off the map", drag(TrackTool::rail, 128, 10, 1, 3), 0x3914, false},
        {"tunnel click", tunnel_click, 0x2814, false},
        {"tunnel above the hill", tunnel_high, 0x3914, false},
        {"tunnel on flat ground", tunnel_flat, 0x2814, false},
        {"monorail on the ground", drag(TrackTool::monorail, 20, 10, 1, 3), 0x4F14, false},
        {"bridge on the ground", drag(TrackTool::rail_bridge, 20, 10, 1, 3), 0x4E14, false},
        {"no cash", drag(TrackTool::rail, 20, 10, 3, 9), 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TrackMap m;
        // The two requests with a build height depend on this rule. It is on for every case, so
        // the other refusals hold under it as well.
        m.network.rules.modern = true;
        m.put(60, 60, 0x8C, 5);
        m.put(70, 60, 0x43, 5);
        m.network.drag_piece_count = 0;
        if (c.cash_refused) m.state.cash = 0;
        // The copies are taken after the pieces, the counter and the cash are set, so they hold
        // exactly what a refused drag must leave alone.
        const Network before = m.network;
        const vlm::sim::GameState state = m.state;
        const DragResult r = track_drag(m.network, m.state, c.request, false, true);
        // Packs both parts into one number, the group in the low byte and the id in the high byte:
        // 0x4F14 is group 0x14 with id 0x4F. A lack of cash shows only in cash_refused, so its
        // expected message is 0.
        EXPECT_EQ(r.message_group | r.message_id << 8, c.message);
        EXPECT_EQ(r.cash_refused, c.cash_refused);
        EXPECT_EQ(r.built, 0);
        vlm::test::expect_same_network(m.network, before);
        vlm::test::expect_same_state(m.state, state);
        // The piece counter and the last direction belong to the network too, and a refused drag
        // must not start a new count.
        EXPECT_EQ(m.network.drag_piece_count, 0);
        EXPECT_EQ(m.network.last_direction, 0);
    }
}

TEST(TrackDrag, RoadBridgeSkipsEveryThirdSupport) {
    TrackMap m;
    m.network.rules.modern = true;
    // A river valley: ground level 1 with water on it.
    for (int y = 15; y <= 25; ++y)
        for (int x = 5; x <= 40; ++x) {
            // Ground height counts four to a level, so 4 is level 1. The two levels above the
            // water are cleared to 0xFF, which leaves them free for the supports of a road at
            // level 4.
            m.network.layers.mh[MapLayers::cell_index(x, y)] = 4;
            m.network.layers.set_cell_sprite(x, y, 1, TrackMap::water);
            m.network.layers.set_cell_sprite(x, y, 2, 0xFF);
            m.network.layers.set_cell_sprite(x, y, 3, 0xFF);
        }
    DragRequest request = drag(TrackTool::road_bridge, 10, 20, 1, 9, false, 4);
    // The height has to be given in the request as well as the view level, because the bridge
    // starts over low ground and not on a bank.
    request.height = 4;
    const DragResult r = track_drag(m.network, m.state, request, true, true);
    ASSERT_EQ(r.message_group, 0);
    EXPECT_EQ(r.level, 4);
    EXPECT_EQ(r.built, 10);
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(m.piece(10 + i, 20, 4), 0x8C);
        // The cells counted 2, 5, 8, ... of the drag stand without a bridge support; the water
        // support stands under every cell.
        EXPECT_EQ(m.piece(10 + i, 20, 1), 0x0F);
        // With i starting at 0, the gaps fall at i = 1, 4 and 7. For i = 4 the test is 5 % 3 == 2,
        // so levels 2 and 3 are empty under x = 14.
        const std::uint8_t expected = (i + 1) % 3 == 2 ? Network::no_piece : 0x37;
        for (int l = 2; l < 4; ++l)
            EXPECT_EQ(m.piece(10 + i, 20, l), expected) << l;
    }
}

TEST(TrackDrag, TunnelThroughAHill) {
    TrackMap m;
    for (int y = 55; y <= 73; ++y)
        for (int x = 59; x <= 69; ++x)
            m.network.layers.mh[MapLayers::cell_index(x, y)] = 24;
    // The hill is at height 24, which is level 6. The request starts in its middle with no steps,
    // since the tool finds the ends itself from the direction and the tunnel level.
    DragRequest request = drag(TrackTool::rail_tunnel, 64, 64, 1, 0);
    request.tunnel_level = 3;
    // The preview and the build must agree: a and b are the cells where the real line begins and
    // ends.
    const auto preview = tunnel_preview(m.network, request);
    ASSERT_TRUE(preview.has_value());
    EXPECT_TRUE(preview->valid);
    EXPECT_EQ(preview->a, (Cell{70, 64}));
    EXPECT_EQ(preview->b, (Cell{57, 64}));
    const DragResult r = track_drag(m.network, m.state, request, true, true);
    ASSERT_EQ(r.message_group, 0);
    // The line runs from the forward end back through the hill.
    EXPECT_EQ((Cell{r.x, r.y}), (Cell{70, 64}));
    // The request pointed in direction 1, but the line starts at the far end and so runs in 5.
    // From x = 70 to 57 there are 13 steps and 14 cells.
    EXPECT_EQ(r.dir, 5);
    EXPECT_EQ(r.steps, 13);
    EXPECT_EQ(r.built, 14);
    for (int x = 57; x <= 70; ++x)
        EXPECT_EQ(m.piece(x, 64), 0x45) << x;
    // The tunnel tool takes its tunnel away whole.
    DragRequest take = request;
    // The removal starts from x = 60, some way inside the tunnel and not at an end. All 14 cells
    // must go all the same.
    take.remove = true;
    take.x = 60;
    take.dir = 1;
    take.steps = 0;
    EXPECT_EQ(track_drag(m.network, m.state, take, true, true).built, 14);
    EXPECT_EQ(m.piece(64, 64), Network::no_piece);
}

TEST(TrackDrag, PriceOverflowFixBothWays) {
    for (const bool fixed : {false, true}) {
        SCOPED_TRACE(fixed);
        TrackMap m;
        m.network.rules.fix_construction_drag_price_overflow = fixed;
        // Uses the longest line the map allows, x = 0 to 127, and a level far above the ground, so
        // that the product becomes too large for a signed 16-bit number.
        const DragRequest request = drag(TrackTool::rail_bridge, 0, 20, 1, 127, false, 11);
        const DragPrice price = drag_price(m.network, m.state, request, 11, {0, 20}, 1, 127);
        // The land price is taken from the result, so this compares just the tool's part under the
        // same setting. The check after it always uses the wide formula, and must agree only when
        // the rule is on: 127 * 50 * 8 = 50800, more than 32767.
        const DragPrice expected = drag_price_formula(TrackTool::rail_bridge, false, 127, price.land, 11, false, fixed,
                                                      m.network.rules.params);
        EXPECT_EQ(price.price, expected.price);
        // 127 steps x 50 x 8 levels above the ground wraps at 16 bits in the original.
        EXPECT_EQ(price.price == drag_price_formula(TrackTool::rail_bridge, false, 127, price.land, 11, false, true,
                                                    m.network.rules.params)
                                     .price,
                  fixed);
    }
}

namespace {

/// An elevated station at level 4 with direction 1 and both expansions: eight rows x, x + 1, ..., of
/// five cells y - 2..y + 2 each; row 7 is track row 4. Every cell holds the station piece 0x80.
void elevated_station(TrackMap& m, int x, int y) {
    // Fills record 0 by hand: x, y, level and direction in the first four bytes, the two
    // expansions in bytes 58 and 59. Record and pieces must describe the same rows, because the
    // drag is judged by the station the cell belongs to.
    auto& s = m.network.stations;
    s.set_byte(0, 0, static_cast<std::uint8_t>(x));
    s.set_byte(0, 1, static_cast<std::uint8_t>(y));
    s.set_byte(0, 2, 4);
    s.set_byte(0, 3, 1);
    s.set_byte(0, 58, 0x30);
    s.set_byte(0, 59, 0x30);
    // The kinds must be set before the drag, which tells the station piece and the two monorail
    // straights apart by them.
    m.kind(0x80, 11);
    m.kind(0x61, 2);
    m.kind(0x63, 2);
    for (int row = 0; row < 8; ++row)
        for (int c = 0; c < 5; ++c)
            m.put(x + row, y - 2 + c, 0x80, 4);
}

} // namespace

TEST(TrackDrag, MonorailOnStationTracks) {
    struct Case {
        const char* name;
        int row;
        bool any_platform;
        std::uint16_t message;
        std::uint8_t piece;
    };
    // Rows count from the station's x, so row 7 is x = 47. Without the rule only that row takes a
    // monorail. The rule opens the other track rows too, but not a platform such as row 3.
    const Case cases[] = {
        {"track row 4", 7, false, 0, 0x61},
        {"another track row", 4, false, 0x6117, 0x80},
        {"another track row, any platform", 4, true, 0, 0x61},
        {"a platform row", 3, true, 0x6117, 0x80},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TrackMap m;
        // The any-platform rule is always switched together with Modern, so the cases do not show
        // what either does alone.
        m.network.rules.modern = c.any_platform;
        m.network.rules.tweak_monorail_any_platform = c.any_platform;
        elevated_station(m, 40, 40);
        // Along the station's rows: direction 3 from the row's first cell.
        const DragResult r =
            track_drag(m.network, m.state, drag(TrackTool::monorail, 40 + c.row, 40, 3, 0, false, 4), true, true);
        // A refused cell keeps the station piece 0x80, and the message 0x6117 is group 0x17 with
        // id 0x61.
        EXPECT_EQ(r.message_group | r.message_id << 8, c.message);
        EXPECT_EQ(m.piece(40 + c.row, 40, 4), c.piece);
        // The mark is set only when the monorail was laid under the any-platform rule. Neither the
        // ordinary track row nor a refusal may set it.
        EXPECT_EQ(m.network.monorail_station_track, c.any_platform && c.message == 0 ? 1 : 0);
    }
}

TEST(TrackDrag, FlexibleTunnelThatNeverEntersTheTerrainIsRefused) {
    TrackMap m;
    m.network.rules.modern = true;
    m.network.rules.tweak_flexible_tunnels = true;
    // The ground is flat and the tunnel level equals its height, so all ten steps stay on the
    // surface.
    DragRequest request = drag(TrackTool::road_tunnel, 30, 64, 1, 10);
    request.tunnel_level = 3;
    const Network before = m.network;
    const DragResult r = track_drag(m.network, m.state, request, false, true);
    EXPECT_EQ(r.message_group | r.message_id << 8, 0x2814);
    EXPECT_EQ(r.tool_price, 0); // no line was measured, so no price
    vlm::test::expect_same_network(m.network, before);
    // The preview still returns a value here, which the arrow depends on, but marks it as not
    // valid.
    EXPECT_FALSE(tunnel_preview(m.network, request)->valid);
}

// Drags find a catalogue row by its content, so whatever they remember about the rows must follow
// every way of changing them. Each writer alters one row between two equal drags, and the second
// drag must then choose the same rows as a map that starts with nothing remembered. The two
// directions are a row that gains the wanted stack and a row that loses it.
TEST(TrackDrag, SeesTheRowsAWriterChangedBetweenTwoDrags) {
    using vlm::test::Stack;
    using Writer = void (*)(MapLayers&, std::size_t row, const Stack&);
    struct Case {
        const char* name;
        Writer write;
    };
    // clang-format off
    const Case writers[] = {
        {"byte by byte",       [](MapLayers& l, std::size_t row, const Stack& s) {
                                   for (std::size_t k = 0; k < s.size(); ++k) l.catalogue[row * 16 + k] = s[k]; }},
        {"row at once",        [](MapLayers& l, std::size_t row, const Stack& s) { l.catalogue.write(row * 16, s); }},
        {"whole table",        [](MapLayers& l, std::size_t row, const Stack& s) {
                                   // Takes a full copy of the bytes, changes one row in it and
                                   // assigns the whole table back, so the row arrives by
                                   // replacement and not by a single write.
                                   std::vector<std::uint8_t> table = l.catalogue.bytes();
                                   std::copy(s.begin(), s.end(), table.begin() + static_cast<std::ptrdiff_t>(row * 16));
                                   l.catalogue = std::move(table); }},
        {"extension reloaded", [](MapLayers& l, std::size_t row, const Stack& s) {
                                   // The block holds the rows from 512 on, starting at byte 16392.
                                   // Row 550 is therefore at 16392 + 38 * 16 = 17000. Both rows
                                   // the test changes lie above 512, as this writer cannot reach
                                   // lower ones.
                                   std::vector<std::uint8_t> block = l.extension_block();
                                   std::copy(s.begin(), s.end(),
                                             block.begin() + static_cast<std::ptrdiff_t>(16392 + (row - 512) * 16));
                                   // A failed ASSERT leaves only this lambda. The comparison right
                                   // after the write is what stops the test if the row did not
                                   // arrive.
                                   ASSERT_TRUE(l.load_extension(block)); }},
    };
    // clang-format on
    for (const auto& writer : writers)
        for (const bool copied_before : {true, false}) {
            SCOPED_TRACE(testing::Message() << writer.name << (copied_before ? ", copied before" : ", changed away"));
            TrackMap m;
            MapLayers& layers = m.network.layers;
            // Must be set before the cells are filled, since the test needs more than the 512 rows
            // that come before the extension.
            layers.unlimited = true;
            // Far from the drags, 601 cells with stacks of their own fill rows 1..601.
            for (int i = 0; i < 600; ++i)
                ASSERT_TRUE(layers.set_cell_sprite(64 + i % 60, 60 + i / 60, 15, static_cast<std::uint8_t>(i % 250)) &&
                            layers.set_cell_sprite(64 + i % 60, 60 + i / 60, 14, static_cast<std::uint8_t>(i / 250)));
            ASSERT_TRUE(layers.set_cell_sprite(63, 59, 15, 0x7F)); // the row the first cell left
            ASSERT_EQ(track_drag(m.network, m.state, drag(TrackTool::rail, 10, 20, 1, 6), true, true).built, 7);
            // Takes the row of a cell inside the line, x = 12 of 10 to 16, and keeps its stack as
            // the content to search for later.
            const std::size_t first = layers.catalogue_index(12, 20);
            const Stack laid = vlm::test::row_stack(layers, first);
            // Makes sure the laid row comes after the filler rows, so that row 550 is a different
            // and earlier one.
            ASSERT_GT(first, 600u);
            // Either an earlier row in use becomes the laid stack, or the laid row becomes another.
            const std::size_t changed = copied_before ? 550 : first;
            // Differs from the laid stack in the top byte alone, so a comparison that skips any
            // part of the row would still take the two for equal.
            Stack other = laid;
            other[15] = 0x42;
            writer.write(layers, changed, copied_before ? laid : other);
            ASSERT_EQ(vlm::test::row_stack(layers, changed), copied_before ? laid : other);

            // The same drag two rows further down lays the same stacks, found as a fresh index finds them.
            TrackMap fresh = m;
            // Copying the map may copy what it remembers about the rows. Assigning the plain bytes
            // makes this map work from the content alone.
            fresh.network.layers.catalogue = layers.catalogue.bytes();
            ASSERT_EQ(track_drag(m.network, m.state, drag(TrackTool::rail, 10, 22, 1, 6), true, true).built, 7);
            ASSERT_EQ(track_drag(fresh.network, fresh.state, drag(TrackTool::rail, 10, 22, 1, 6), true, true).built, 7);
            // Compares the complete layers, so a wrong row shows up even where the visible pieces
            // are the same.
            EXPECT_EQ(layers, fresh.network.layers);
            EXPECT_EQ(vlm::test::row_stack(layers, layers.catalogue_index(12, 22)), laid);
            // After the copy both row 550 and the first row hold the stack, and the earlier one
            // has to win. In the other case the first row holds something else by now and must not
            // be used again.
            if (copied_before)
                EXPECT_EQ(layers.catalogue_index(12, 22), 550);
            else
                EXPECT_NE(layers.catalogue_index(12, 22), first);
            // The fixed seed makes the random sample the same on every run, so a mismatch can be
            // repeated.
            std::mt19937 random(7);
            EXPECT_EQ(vlm::test::shared_row_mismatches(layers, random), 0);
        }
}
