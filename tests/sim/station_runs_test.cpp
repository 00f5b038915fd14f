/*
 * Runs station and portal commands through apply on small maps and checks the result that comes
 * back: the code first, then index, detail, amount, speaker and dialog where they matter.
 * target_of ties a command to one map, so calls in the same test see what earlier calls left
 * behind, and several checks depend on that order. The last argument of apply is false for
 * ordinary play, where money counts, and true for the map editor.
 */
#include <gtest/gtest.h>

#include <vlm/sim/commands/execute.hpp>
#include <vlm/sim/commands/text_form.hpp>
#include <vlm/sim/transport/portal.hpp>
#include <vlm/sim/transport/station_build.hpp>

#include "run_target.hpp"
#include "station_fixture.hpp"

using namespace vlm::sim;
using namespace vlm::sim::cmd;
using vlm::test::StationMap;
using vlm::test::target_of;

namespace {

// Gives the valid command that the tests start from. The row is stored as y - 2 * level, so ys 14
// at level 3 means the cell (10, 20). It builds only when a straight track lies at x = 11 beside
// it, which each test has to lay itself.
StationTool station_at_ten() {
    StationTool c;
    c.x = 10;
    c.ys = 14;
    c.view_level = 3;
    return c;
}

} // namespace

TEST(StationRuns, StationToolFieldChecks) {
    struct Case {
        const char* name;
        void (*change)(StationTool&);
    };
    // Each case spoils one field of an otherwise valid command. No track is laid on these maps,
    // where the unspoiled command would give position_refused, so invalid_argument also shows that
    // the fields are checked before the position.
    const Case cases[] = {
        {"bus 2", [](StationTool& c) { c.bus = 2; }},     {"remove -1", [](StationTool& c) { c.remove = -1; }},
        {"rails 2", [](StationTool& c) { c.rails = 2; }}, {"type 8", [](StationTool& c) { c.type = 8; }},
        {"type -1", [](StationTool& c) { c.type = -1; }}, {"view 16", [](StationTool& c) { c.view_level = 16; }},
        {"x 128", [](StationTool& c) { c.x = 128; }},     {"ys -31", [](StationTool& c) { c.ys = -31; }},
        {"ys 128", [](StationTool& c) { c.ys = 128; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StationMap m;
        StationTool command = station_at_ten();
        c.change(command);
        EXPECT_EQ(apply(command, target_of(m), false).code, Code::invalid_argument);
    }
}

TEST(StationRuns, StationToolResults) {
    StationMap m;
    const Target target = target_of(m);
    // The fields are in range but there is no track beside the building row, so the refusal comes
    // from the position and not from the arguments.
    const Result refused = apply(station_at_ten(), target, false);
    EXPECT_EQ(refused.code, Code::position_refused);
    EXPECT_EQ(refused.detail, -1);

    // Puts the straight 0x43 on (11, 20) to (11, 24), since direction 3 steps along +y. That is
    // the track a type 0 station needs next to its buildings at x = 10.
    m.row(11, 20, 3, 0x43);
    const Result built = apply(station_at_ten(), target, false);
    EXPECT_EQ(built.code, Code::ok);
    EXPECT_EQ(built.index, 0);
    EXPECT_EQ(built.detail, 1);
    EXPECT_GT(built.amount, 0);

    StationMap poor;
    poor.row(11, 20, 3, 0x43);
    // The same map serves both calls below, so the refusal for lack of money must leave the track
    // in a state where the editor can still build.
    poor.state.cash = 0;
    const Result no_money = apply(station_at_ten(), target_of(poor), false);
    EXPECT_EQ(no_money.code, Code::cannot_afford);
    EXPECT_EQ(no_money.dialog, 12u);
    // The map editor builds for nothing.
    const Result free = apply(station_at_ten(), target_of(poor), true);
    EXPECT_EQ(free.code, Code::ok);
    EXPECT_EQ(free.amount, 0);
}

TEST(StationRuns, StationToolRecordFailure) {
    StationMap m;
    for (std::uint64_t r = 0; r < transport::Network::station_rows; ++r)
        m.network.stations.set_byte(r, 0, 100), m.network.stations.set_byte(r, 1, static_cast<std::uint8_t>(r));
    // Every record now has a nonzero x, so none is free. The records lie at x = 100, far from the
    // new station, which leaves the full table as the only obstacle.
    m.row(11, 20, 3, 0x43);
    const Result r = apply(station_at_ten(), target_of(m), false);
    EXPECT_EQ(r.code, Code::record_failed);
    EXPECT_EQ(r.speaker, 0x14u);
    EXPECT_EQ(r.dialog, 0x26u);
    EXPECT_EQ(r.index, -1);
    EXPECT_GT(r.amount, 0);
}

TEST(StationRuns, StationStage) {
    StationMap m;
    const Target target = target_of(m);
    ASSERT_EQ(m.station(), 0);
    for (const StationStage bad :
         {StationStage{60, 1, 3}, StationStage{-1, 1, 3}, StationStage{0, 2, 3}, StationStage{0, 1, 16}})
        EXPECT_EQ(apply(bad, target, false).code, Code::invalid_argument);
    // Stage 1 expands and stage 0 reduces. The calls run in order: one expansion, one reduction
    // that takes it back, then a reduction that finds nothing left and gives stage_refused.
    const Result expanded = apply(StationStage{0, 1, 3}, target, false);
    EXPECT_EQ(expanded.code, Code::ok);
    EXPECT_EQ(expanded.index, 0);
    EXPECT_GT(expanded.amount, 0);
    // Station 5 is a legal number without a record. The code is the same as for a bad field, but
    // the index still names the station asked for.
    const Result unused = apply(StationStage{5, 1, 3}, target, false);
    EXPECT_EQ(unused.code, Code::invalid_argument);
    EXPECT_EQ(unused.index, 5);
    EXPECT_EQ(apply(StationStage{0, 0, 3}, target, false).code, Code::ok);
    const Result nothing = apply(StationStage{0, 0, 3}, target, false);
    EXPECT_EQ(nothing.code, Code::stage_refused);
    EXPECT_EQ(nothing.index, 0);
}

TEST(StationRuns, PortalBuild) {
    StationMap m;
    const Target target = target_of(m);
    m.put(0, 50, 0x41);
    EXPECT_EQ(apply(PortalBuild{0, 50, 3, 0}, target, false).code, Code::unavailable);
    m.network.rules.modern = true;
    m.network.rules.tweak_player_portals = true;
    for (const PortalBuild bad :
         {PortalBuild{128, 50, 3, 0}, PortalBuild{0, -1, 3, 0}, PortalBuild{0, 50, 12, 0}, PortalBuild{0, 50, 3, 2}})
        EXPECT_EQ(apply(bad, target, false).code, Code::invalid_argument);
    // The cell lies inside the map and the fields are legal, so this reaches the check of the
    // piece, which finds no track there.
    const Result middle = apply(PortalBuild{60, 60, 3, 0}, target, false);
    EXPECT_EQ(middle.code, Code::wrong_piece);
    EXPECT_EQ(middle.detail, 2);
    EXPECT_EQ(middle.speaker, 20u);
    EXPECT_EQ(middle.dialog, 79u);
    const Result built = apply(PortalBuild{0, 50, 3, 0}, target, false);
    EXPECT_EQ(built.code, Code::ok);
    EXPECT_EQ(built.index, 3);
    EXPECT_EQ(built.amount, m.network.rules.portal_fee(0));
    m.park(0, 0, 50);
    EXPECT_EQ(apply(PortalBuild{0, 50, 3, 1}, target, false).code, Code::cell_occupied);
    // The vehicle parked on the portal has to go first, so that the lack of cash is the one reason
    // left to refuse the removal.
    m.network.vehicles[0] = {};
    m.state.cash = 0;
    const Result poor = apply(PortalBuild{0, 50, 3, 1}, target, false);
    EXPECT_EQ(poor.code, Code::cannot_afford);
    EXPECT_EQ(poor.amount, m.network.rules.portal_removal_fee(0));
}

TEST(StationRuns, StationRename) {
    StationMap m;
    const Target target = target_of(m);
    ASSERT_EQ(m.station(), 0);
    const PackedName name = make_name("Nordkreuz");
    const auto command = [&](std::int32_t bus, std::int32_t station, const PackedName& n) {
        return StationRename{bus, station, n.length, n.t0, n.t1, n.t2, n.t3, n.t4};
    };
    const Result r = apply(command(0, 0, name), target, false);
    EXPECT_EQ(r.code, Code::ok);
    EXPECT_EQ(r.index, 0);
    EXPECT_EQ(transport::record_name(m.network.stations, 0), "Nordkreuz");
    EXPECT_EQ(m.network.stations.byte(0, 33), 0);
    EXPECT_EQ(m.network.stations.byte(0, 34), 0);
    // Rail station 0 is the sole record, so rail station 1 and bus station 0 name free ones. The
    // others are out of range, or carry a default PackedName.
    for (const StationRename bad : {command(0, 1, name), command(1, 0, name), command(2, 0, name), command(0, -1, name),
                                    command(0, 60, name), command(0, 0, PackedName{})})
        EXPECT_EQ(apply(bad, target, false).code, Code::invalid_argument);
}
