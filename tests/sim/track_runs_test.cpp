/*
 * Runs drag and slope commands through apply and preview against small test maps and checks how
 * the outcome of each is folded into one Result: code, speaker and dialog of a message, booked
 * amount, full price, and the detail and index numbers. Field checks come first and end in
 * invalid_argument; commands that pass them reach the transport code, where they are built or
 * refused. The tests for results reuse one map across several commands, so money, pieces and
 * records left by one step set up the next.
 */
#include <cstdint>
#include <span>

#include <gtest/gtest.h>

#include <vlm/sim/commands/execute.hpp>
#include <vlm/sim/transport/track_build.hpp>

#include "fake_hooks.hpp"
#include "run_target.hpp"
#include "track_fixture.hpp"

using namespace vlm::sim;
using namespace vlm::sim::cmd;
using vlm::test::target_of;
using vlm::test::TrackMap;

namespace {

// The base command for the drag tests. The start row is ys plus twice the view level, here 4 + 2 *
// 3 = 10, and direction 3 runs along a column. Nine steps cover ten cells, because the start cell
// counts too.
TrackDrag rail_line() {
    TrackDrag c;
    c.tool = 0;
    c.x = 20;
    c.ys = 4;
    c.view_level = 3;
    c.dir = 3;
    c.steps = 9;
    return c;
}

} // namespace

TEST(TrackRuns, DragFieldChecks) {
    struct Case {
        const char* name;
        // Edits a valid command in place, so a refusal can be traced to the fields that the case
        // touches.
        void (*change)(TrackDrag&);
        bool accepted;
    };
    // Odd directions follow an axis, even ones are diagonals and -1 is a click without a
    // direction. The lower bound of ys comes from the highest view level: at level 15, ys -30
    // gives row -30 + 30 = 0, while -31 would give row -1 at every level allowed.
    const Case cases[] = {
        {"as laid", [](TrackDrag&) {}, true},
        {"tunnel on a diagonal", [](TrackDrag& c) { c.tool = 2, c.dir = 2; }, false},
        {"tunnel along an axis", [](TrackDrag& c) { c.tool = 2, c.dir = 3; }, true},
        {"tunnel click", [](TrackDrag& c) { c.tool = 2, c.dir = -1; }, true},
        {"road on a diagonal", [](TrackDrag& c) { c.tool = 1, c.dir = 0; }, false},
        {"road bridge on a diagonal", [](TrackDrag& c) { c.tool = 5, c.dir = 6; }, false},
        {"rail bridge on a diagonal", [](TrackDrag& c) { c.tool = 4, c.dir = 2; }, true},
        {"tool 7", [](TrackDrag& c) { c.tool = 7; }, false},
        {"tool -1", [](TrackDrag& c) { c.tool = -1; }, false},
        {"remove 2", [](TrackDrag& c) { c.remove = 2; }, false},
        {"connect 2", [](TrackDrag& c) { c.connect = 2; }, false},
        {"dir 8", [](TrackDrag& c) { c.dir = 8; }, false},
        {"dir -2", [](TrackDrag& c) { c.dir = -2; }, false},
        {"steps 128", [](TrackDrag& c) { c.steps = 128; }, false},
        {"steps -1", [](TrackDrag& c) { c.steps = -1; }, false},
        {"view 16", [](TrackDrag& c) { c.view_level = 16; }, false},
        {"tunnel level 12", [](TrackDrag& c) { c.tunnel_level = 12; }, false},
        {"x 128", [](TrackDrag& c) { c.x = 128; }, false},
        {"x -1", [](TrackDrag& c) { c.x = -1; }, false},
        {"ys -30", [](TrackDrag& c) { c.ys = -30; }, true},
        {"ys -31", [](TrackDrag& c) { c.ys = -31; }, false},
        {"ys 128", [](TrackDrag& c) { c.ys = 128; }, false},
        {"height 12", [](TrackDrag& c) { c.height = 12; }, false},
        {"height -2", [](TrackDrag& c) { c.height = -2; }, false},
        {"height 11", [](TrackDrag& c) { c.height = 11; }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new map for each case, since an accepted drag may build and would change the ground
        // for the next one.
        TrackMap m;
        TrackDrag command = rail_line();
        c.change(command);
        const Result r = apply(command, target_of(m), false);
        // Only invalid_argument counts as a failed field check. An accepted command may still be
        // refused later for another reason, such as a start row off the map: ys -30 at view level
        // 3 gives row -24.
        EXPECT_EQ(r.code == Code::invalid_argument, !c.accepted) << code_name(r.code);
    }
}

TEST(TrackRuns, DragResults) {
    TrackMap m;
    // Built: the cells built, the booking, the level and the full price.
    Result r = apply(rail_line(), target_of(m), false);
    EXPECT_EQ(r.code, Code::ok);
    EXPECT_EQ(r.speaker, 0u);
    EXPECT_EQ(r.dialog, 0u);
    EXPECT_EQ(r.detail, 10);
    EXPECT_EQ(r.index, 3);
    EXPECT_GT(r.amount, 0);
    EXPECT_EQ(r.price, r.amount);

    // Refused at the start: the message, and still the price of nothing.
    TrackDrag remove = rail_line();
    remove.remove = 1;
    // Column 40 holds no track, so there is nothing to remove at the start cell.
    remove.x = 40;
    r = apply(remove, target_of(m), false);
    EXPECT_EQ(r.code, Code::start_refused);
    EXPECT_EQ(r.speaker, 0x14u);
    EXPECT_EQ(r.dialog, 0x28u);
    EXPECT_EQ(r.amount, 0);
    EXPECT_EQ(r.index, -1);

    // Refused for money: the full price, nothing booked.
    TrackDrag other = rail_line();
    other.x = 30;
    m.state.cash = 0;
    r = apply(other, target_of(m), false);
    EXPECT_EQ(r.code, Code::cannot_afford);
    EXPECT_EQ(r.dialog, 12u);
    EXPECT_EQ(r.amount, 0);
    // The level is still reported, because the start was found before the money ran out; the
    // refused removal above gives -1 instead.
    EXPECT_EQ(r.index, 3);
    // Plans the same drag directly to get the expected price. The values are positional and must
    // follow the field order of DragRequest, and they must match the command in `other`.
    const transport::DragResult planned = transport::track_drag(
        m.network, m.state, {transport::TrackTool::rail, false, 30, 4, 3, 0, 3, 9, false, -1}, false, false);
    EXPECT_EQ(r.price, planned.tool_price + planned.land_price);

    // A notice of the drag goes out as the message of an ok result.
    m.state.cash = 10'000'000;
    // Fills the record list ahead of the branch. Columns begin at 1 because a record with a zero
    // first byte reads as the end of the list, and row 100 keeps the entries away from the line.
    for (int i = 0; i < 100; ++i)
        transport::junction_insert(m.network, false, 1 + i, 100, 3);
    TrackDrag branch = rail_line();
    // Row 8 + 6 = 14 lies in the middle of the line built first, so this diagonal branches off
    // existing rail. It spans four cells, of which three are counted as built.
    branch.ys = 8;
    branch.dir = 2;
    branch.steps = 3;
    r = apply(branch, target_of(m), false);
    EXPECT_EQ(r.code, Code::ok);
    EXPECT_EQ(r.speaker, 0x17u);
    EXPECT_EQ(r.dialog, 0x33u);
    EXPECT_EQ(r.detail, 3);
}

TEST(TrackRuns, DryRunsPriceAsTheModsFilterAndQueueNothing) {
    struct Case {
        const char* name;
        bool subscribed;
        std::int64_t factor; ///< the price of the real drag over the unfiltered one
    };
    // The filter is installed in both cases; without a subscription it must leave the price alone,
    // hence factor 1.
    const Case cases[] = {{"no filter", false, 1}, {"a filter tripling the price", true, 3}};
    TrackMap unfiltered;
    const Result plain = apply(rail_line(), target_of(unfiltered), false);
    ASSERT_EQ(plain.code, Code::ok);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TrackMap m;
        vlm::test::FakeHooks hooks;
        hooks.filter = [](vlm::sim::HookId id, std::int64_t value, std::span<const std::int64_t>) {
            return id == vlm::sim::HookId::construction_price ? value * 3 : value;
        };
        hooks.set_subscribed(vlm::sim::HookId::construction_price, c.subscribed);
        m.network.rules.mod_hooks = &hooks;
        // The dry run has to come before the real one on the same map, as a line already laid
        // would change what is built and priced.
        const Result dry = preview(rail_line(), target_of(m), false, [&](Target&) {
            // Whatever the dry run raises for the mods while its copy lives is not theirs to see.
            hooks::post_event(hooks, vlm::sim::HookId::construction_built, {0, 20, 10, 0});
        });
        // Checked before the real drag, so that the queue reflects the dry run alone. A suspended
        // count of 0 shows that event delivery was resumed afterwards.
        EXPECT_TRUE(hooks.queue().empty());
        EXPECT_EQ(hooks.suspended, 0);
        const Result real = apply(rail_line(), target_of(m), false);
        ASSERT_EQ(real.code, Code::ok);
        EXPECT_EQ(real.amount, plain.amount * c.factor);
        EXPECT_EQ(dry.code, Code::ok);
        EXPECT_EQ(dry.amount, real.amount);
        EXPECT_EQ(dry.price, real.price);
    }
}

TEST(TrackRuns, SlopeFieldChecksAndResults) {
    struct Check {
        const char* name;
        void (*change)(TrackSlope&);
    };
    const Check bad[] = {
        {"road 2", [](TrackSlope& c) { c.road = 2; }},       {"remove -1", [](TrackSlope& c) { c.remove = -1; }},
        {"connect 2", [](TrackSlope& c) { c.connect = 2; }}, {"variant 0", [](TrackSlope& c) { c.variant = 0; }},
        {"variant 5", [](TrackSlope& c) { c.variant = 5; }}, {"view 16", [](TrackSlope& c) { c.view_level = 16; }},
        {"x 128", [](TrackSlope& c) { c.x = 128; }},         {"ys -31", [](TrackSlope& c) { c.ys = -31; }},
    };
    TrackMap m;
    // The slope starts in row 4 + 6 = 10, so this straight rail piece lies directly beside its
    // start cell.
    m.put(20, 9, 0x43);
    TrackSlope slope;
    slope.variant = 2;
    slope.x = 20;
    slope.ys = 4;
    slope.view_level = 3;
    for (const auto& c : bad) {
        SCOPED_TRACE(c.name);
        // Works on a copy, since the valid slope is used again for the later steps.
        TrackSlope command = slope;
        c.change(command);
        EXPECT_EQ(apply(command, target_of(m), false).code, Code::invalid_argument);
    }
    // No money: the money dialog.
    m.state.cash = 0;
    Result r = apply(slope, target_of(m), false);
    EXPECT_EQ(r.code, Code::cannot_afford);
    EXPECT_EQ(r.dialog, 12u);
    // Built: cells written, booked, no connection value without connect.
    m.state.cash = 10'000'000;
    r = apply(slope, target_of(m), false);
    EXPECT_EQ(r.code, Code::ok);
    EXPECT_EQ(r.detail, 4);
    EXPECT_EQ(r.amount, transport::slope_price(3, false, m.network.rules.params));
    EXPECT_EQ(r.index, -1);
    // A second slope there: refused with its message.
    r = apply(slope, target_of(m), false);
    EXPECT_EQ(r.code, Code::start_refused);
    EXPECT_EQ(r.speaker, 0x14u);
    EXPECT_EQ(r.dialog, 0x4Bu); // the slope's phase-0 cell holds its piece
    // The track catalogue's message has a code of its own.
    TrackMap full;
    full.put(20, 9, 0x43);
    full.fill_track_catalogue();
    r = apply(slope, target_of(full), false);
    EXPECT_EQ(r.code, Code::catalogue_full);
    EXPECT_EQ(r.speaker, 0x23u);
    EXPECT_EQ(r.dialog, 0xD1u);
    // With connect the index carries the ends opened: none needed here.
    TrackMap road;
    // The road runs along row 9 and ends at column 20, next to the start cell of the slope at (20,
    // 10).
    for (int x = 17; x <= 20; ++x)
        road.put(x, 9, 0x8C);
    TrackSlope connected = slope;
    connected.road = 1;
    connected.connect = 1;
    r = apply(connected, target_of(road), false);
    EXPECT_EQ(r.code, Code::ok);
    EXPECT_EQ(r.index, 1);
    // Free: built, nothing booked.
    TrackMap free_map;
    free_map.put(20, 9, 0x43);
    const auto cash = free_map.state.cash;
    r = apply(slope, target_of(free_map), true);
    EXPECT_EQ(r.code, Code::ok);
    EXPECT_EQ(r.amount, 0);
    EXPECT_EQ(free_map.state.cash, cash);
}
