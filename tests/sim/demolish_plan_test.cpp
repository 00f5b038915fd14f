/*
 * Checks how a click on the map becomes a demolition plan: what is found, which command would
 * remove it and what that command's dry run answers. The tests lay pieces, piles and buildings on
 * fixture maps, call plan_demolish with a dry run bound to the same map, and compare the plan.
 * Planning must leave the map as it was, so several tests look at it afterwards, and some apply
 * the planned command to see that it works. Positions are view rows: a cell at level L lies 2 * L
 * rows further down.
 */
#include <cstdint>
#include <functional>
#include <span>
#include <stdexcept>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include <vlm/sim/city/buildings.hpp>
#include <vlm/sim/commands/demolish.hpp>
#include <vlm/sim/commands/execute.hpp>

#include "building_fixture.hpp"
#include "fake_hooks.hpp"
#include "run_target.hpp"
#include "station_fixture.hpp"

namespace {

namespace city = vlm::sim::city;
namespace cmd = vlm::sim::cmd;
using cmd::Code;
using cmd::DemolishKind;
using cmd::DemolishPlan;
using cmd::DemolishScope;
using vlm::sim::transport::Cell;

/// A dry run through the executor's own preview, as the map tools give it.
cmd::DryRun preview_on(const cmd::Target& target) {
    // The target is captured by value, so the returned function can outlive the argument, but the
    // state, rules, network and city it points to must still exist when it is called.
    return [target](const cmd::Command& command) { return cmd::preview(command, target, false); };
}

// Fixture whose target points at the fixture's own state, network and city, so the plan, its dry
// run and the direct city calls share one map and one cash account.
struct CityPlans : vlm::test::BuildingsOnMap {
    CityPlans() {
        target.state = &state;
        target.rules = &network.rules;
        target.network = &network;
        target.city = &city;
    }
    // Takes a cell on ground level and turns it into the view position plan_demolish expects: with
    // ground at 3, cell (30, 30) is passed as view row 30 - 2 * 3 = 24.
    DemolishPlan plan(int x, int y, DemolishScope scope = DemolishScope::everything) {
        return cmd::plan_demolish(network, &city, state, x, y - 2 * ground, ground, scope, preview_on(target));
    }
    cmd::Target target;
};

// Order counts in these lists: the planner settles on the first drag that removes the piece, so
// another sequence could yield another command. Class 7 is split by piece number, 121 and 123
// giving tool 3 and 122 giving 1 and 5. Classes 0 and 4 get all seven tools.
TEST(DemolishPlanning, ToolsForEachPieceClass) {
    struct Case {
        int cls, piece;
        std::vector<int> tools;
    };
    // clang-format off
    const Case cases[] = {
        {1, 0, {0, 4}},   {9, 0, {0, 4}},   {12, 0, {0, 1}}, {13, 0, {0, 1}},
        {6, 0, {1, 5}},   {7, 121, {3}},    {7, 123, {3}},   {7, 122, {1, 5}},
        {2, 0, {6}},      {3, 0, {6}},      {5, 0, {2}},     {0, 0, {0, 1, 6, 4, 5, 2, 3}},
        {4, 0, {0, 1, 6, 4, 5, 2, 3}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cls << "/" << c.piece);
        EXPECT_EQ(cmd::tools_for_piece(c.cls, c.piece), c.tools);
    }
}

TEST_F(CityPlans, SearchGoesDownFromTheViewLevel) {
    // The byte at 0x1D32 plus the piece number holds the piece's class: 17 becomes class 1 and 18
    // class 8, which decides whether the search reports track or a slope.
    network.tables.set_u8(0x1D32 + 17, 1); // an ordinary piece
    network.tables.set_u8(0x1D32 + 18, 8); // a road slope
    put(40, 40 + 2 * 5, 5, 1, 17);         // level 5 under view position (40, 40)
    put(40, 40 + 2 * 2, 2, 1, 18);         // level 2 under the same position
    put(40, 40 + 2 * 1, 1, 1, 252);        // a pile on level 1
    using cmd::Found;
    // Found holds the kind, level, x and y, then a field that stays -1 here. From 15 or 11 the
    // search passes the empty levels and stops at 5, row 40 + 2 * 5 = 50. From 4 it starts below
    // that piece and takes the slope on level 2, row 44.
    EXPECT_EQ(cmd::find_removable(network, 40, 40, 15), (Found{DemolishKind::track, 5, 40, 50, -1}));
    EXPECT_EQ(cmd::find_removable(network, 40, 40, 11), (Found{DemolishKind::track, 5, 40, 50, -1}));
    EXPECT_EQ(cmd::find_removable(network, 40, 40, 4), (Found{DemolishKind::slope, 2, 40, 44, -1}));
    EXPECT_EQ(cmd::find_removable(network, 40, 40, 1), (Found{DemolishKind::goods, 1, 40, 42, -1}));
    // Seen from above level 11 nothing under the ground (level 3) is offered.
    network.layers.set_track_sprite(40, 50, 5, 255);
    // With 255 in its cell, level 5 counts as empty. A start at 15 then gives a default Found
    // although levels 2 and 1 are still occupied, while a start at 11 goes on down to the slope.
    EXPECT_EQ(cmd::find_removable(network, 40, 40, 15), (Found{}));
    EXPECT_EQ(cmd::find_removable(network, 40, 40, 11), (Found{DemolishKind::slope, 2, 40, 44, -1}));
    // Rows off the map are passed over: level 5 of ys 120 is row 130.
    put(40, 124, 2, 1, 17);
    // Level 11 would be row 120 + 22 = 142. The search has to skip such rows instead of giving up,
    // and reaches level 2 at row 120 + 4 = 124.
    EXPECT_EQ(cmd::find_removable(network, 40, 120, 11), (Found{DemolishKind::track, 2, 40, 124, -1}));
}

TEST_F(CityPlans, NeedsADryRun) {
    // The last braces pass an empty function, which is refused with an exception even though the
    // cell holds nothing to try it on.
    EXPECT_THROW(cmd::plan_demolish(network, &city, state, 30, 24, 3, DemolishScope::everything, {}),
                 std::invalid_argument);
}

TEST_F(CityPlans, EmptyCellAndScopes) {
    const DemolishPlan empty = plan(30, 30);
    EXPECT_EQ(empty.kind, DemolishKind::nothing);
    EXPECT_FALSE(empty.command);
    // In the full scope a click on nothing is answered with a refusal, speaker 20 and dialog 40,
    // where the narrower scope below returns a default Result.
    EXPECT_EQ(empty.result.code, Code::building_refused);
    EXPECT_EQ(std::make_pair(empty.result.speaker, empty.result.dialog), std::make_pair(20u, 40u));

    // The other map tools plan only whole objects: a town building, a pile and an empty cell give nothing.
    put(50, 50, ground, 240);
    goods(60, 60, 1);
    for (const Cell c : {Cell{30, 30}, Cell{50, 50}, Cell{60, 60}}) {
        SCOPED_TRACE(c.x);
        const DemolishPlan p = plan(c.x, c.y, DemolishScope::whole_objects);
        EXPECT_EQ(p.kind, DemolishKind::nothing);
        EXPECT_FALSE(p.command);
        EXPECT_EQ(p.result, cmd::Result{});
        EXPECT_EQ(p.level, -1);
    }
    // The same cell in the full scope shows that the scope made the difference. A town building is
    // not taken as a whole object, hence tool -1, yet it gets a command.
    const DemolishPlan town = plan(50, 50);
    EXPECT_EQ(town.kind, DemolishKind::building);
    EXPECT_FALSE(town.whole);
    EXPECT_EQ(town.tool, -1);
    ASSERT_TRUE(town.command);
    EXPECT_TRUE(std::holds_alternative<cmd::BuildingDemolish>(*town.command));
    EXPECT_EQ(town.result.code, Code::ok);
    EXPECT_EQ(sprite(50, 50), 240); // only dry runs
}

TEST_F(CityPlans, OwnBuildingIsPlannedWhole) {
    goods(30, 20, 1);
    ASSERT_EQ(city::building_tool(city, state, at(12, 0, 30, 30), false, true).code, 0);
    // The building put up with tool 12 is a whole object, so both scopes must give the same plan
    // and name that tool.
    for (const DemolishScope scope : {DemolishScope::everything, DemolishScope::whole_objects}) {
        const DemolishPlan p = plan(30, 30, scope);
        EXPECT_EQ(p.kind, DemolishKind::building);
        EXPECT_TRUE(p.whole);
        EXPECT_EQ(p.tool, 12);
        EXPECT_EQ(p.level, ground);
        EXPECT_TRUE(p.command);
        EXPECT_EQ(p.result.code, Code::ok);
    }
}

/// Mods that triple every construction price and try to raise an event from inside their filter.
struct TriplingMods : vlm::test::FakeHooks {
    TriplingMods() {
        set_subscribed(vlm::sim::HookId::construction_price, true);
        // Calls made while suspended is 0 are counted, so a test can tell whether the filter ran
        // outside a suspension. A price of 100 becomes 300; values of other hooks pass unchanged.
        // The lambda holds this, so the object must stay in place while it is attached.
        filter = [this](vlm::sim::HookId id, std::int64_t value, std::span<const std::int64_t>) {
            if (suspended == 0) ++unsuspended_calls;
            vlm::sim::hooks::post_event(*this, vlm::sim::HookId::construction_built, {0, 0, 0, value});
            return id == vlm::sim::HookId::construction_price ? value * 3 : value;
        };
    }
    int unsuspended_calls = 0;
};

TEST_F(CityPlans, CopiedDryRunsAskTheModsFiltersAndTellThemNothing) {
    network.rules.modern = true;
    network.rules.tweak_demolish_town = true;
    put(60, 30, ground, 188); // a town cell of the demolition tool's
    vlm::test::StationMap rails;
    rails.row(40, 20, 3, 0x43);
    struct Case {
        const char* name;
        // Address of the hook pointer inside the rules, so one loop can attach mods to either the
        // city's or the rail map's rules.
        vlm::sim::ModHooks** attach;
        std::function<void()> dry_run;
    };
    // Filled by the first case and compared with the real demolition at the end; -1 would show
    // that the preview never ran.
    int previewed = -1;
    const Case cases[] = {
        {"demolition preview", &network.rules.mod_hooks,
         [&] { previewed = city::demolish_preview(city, state, 60, 30 - 2 * ground, ground).total; }},
        {"reservation", &network.rules.mod_hooks,
         [&] { EXPECT_EQ(city::reserve_building(city, state, at(11, 0, 30, 30), false).code, 0); }},
        {"track removal plan", &rails.network.rules.mod_hooks,
         [&] {
             // Only the plan's own trials of the candidate drags run here, not the command's dry run.
             const cmd::DryRun untried = [](const cmd::Command&) { return cmd::Result{}; };
             EXPECT_TRUE(
                 cmd::plan_demolish(rails.network, nullptr, rails.state, 40, 16, 3, DemolishScope::everything, untried)
                     .command);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh mods in each round keep the counters apart. The pointer is cleared again before
        // this object goes out of scope, or the rules would hold a dangling address.
        TriplingMods mods;
        *c.attach = &mods;
        c.dry_run();
        *c.attach = nullptr;
        // Filter calls prove that prices were asked for. The empty queue shows that the event the
        // filter tries to post was dropped, and suspended back at 0 that each suspension was
        // ended.
        EXPECT_GT(mods.filter_calls, 0);
        EXPECT_EQ(mods.unsuspended_calls, 0);
        EXPECT_TRUE(mods.queue().empty());
        EXPECT_EQ(mods.suspended, 0);
    }

    // The preview prices the demolition as the real one books it under the same mods.
    TriplingMods mods;
    network.rules.mod_hooks = &mods;
    // Cash is read before the demolition because three figures must agree: the amount booked, the
    // total returned and the earlier preview, all under tripled prices.
    const auto cash = state.cash;
    const city::DemolishResult real = city::building_demolish(city, state, 60, 30 - 2 * ground, ground, false);
    network.rules.mod_hooks = nullptr;
    EXPECT_EQ(real.kind, city::DemolishKind::town_cell);
    EXPECT_EQ(cash - state.cash, real.total);
    EXPECT_EQ(previewed, real.total);
}

TEST_F(CityPlans, ReservedSiteComesFirst) {
    // The final true records the reservation, where the dry run in the test above passes false.
    // The pile put on the same cell afterwards must not hide the site.
    ASSERT_EQ(city::reserve_building(city, state, at(12, 0, 30, 30), true).code, 0);
    goods(30, 30, 1);
    const DemolishPlan p = plan(30, 30, DemolishScope::whole_objects);
    EXPECT_EQ(p.kind, DemolishKind::building);
    EXPECT_TRUE(p.whole);
    // The plan covers the reserved cells, not just the clicked one. The reservation must still be
    // there at the end, since a dry run may not release it.
    EXPECT_EQ(p.cells, city.state.reservations[0].cells);
    ASSERT_TRUE(p.command);
    EXPECT_TRUE(std::holds_alternative<cmd::BuildingDemolish>(*p.command));
    EXPECT_EQ(p.result.code, Code::ok);
    EXPECT_EQ(city.state.reservations.size(), 1u);
}

TEST_F(CityPlans, GoodsPileMovesOrHasNoRoom) {
    network.rules.modern = true;
    goods(30, 30, 1);
    const DemolishPlan movable = plan(30, 30);
    EXPECT_EQ(movable.kind, DemolishKind::goods);
    EXPECT_TRUE(movable.goods_movable);
    ASSERT_TRUE(movable.command);
    // A remove of 0 moves the pile and 1 clears it away. The byte 254 checked below shows that the
    // move was only tried.
    EXPECT_EQ(std::get<cmd::DemolishGoods>(*movable.command).remove, 0);
    EXPECT_EQ(movable.result.code, Code::ok);
    EXPECT_EQ(network.layers.track_byte(30, 30, ground), 254);

    // Ground that no cell round the pile shares.
    put(60, 60, ground, 11, 253);
    const DemolishPlan stuck = plan(60, 60);
    EXPECT_EQ(stuck.kind, DemolishKind::goods);
    EXPECT_EQ(stuck.result.code, Code::no_goods_room);
    // With nowhere to move the pile, command stays empty and the clearing command is offered in
    // goods_command, so losing the goods takes a separate choice by the caller.
    EXPECT_FALSE(stuck.command);
    EXPECT_FALSE(stuck.goods_movable);
    ASSERT_TRUE(stuck.goods_command);
    EXPECT_EQ(std::get<cmd::DemolishGoods>(*stuck.goods_command).remove, 1);
}

TEST(DemolishPlanning, StationIsOneCommandOverAllItsCells) {
    vlm::test::StationMap m;
    ASSERT_EQ(m.station(), 0);
    const cmd::Target target = vlm::test::target_of(m);
    // The city pointer is null, which the planner must accept. The click is on row 22, in the
    // middle of rows 20 to 24, yet the plan lists ten cells.
    for (const DemolishScope scope : {DemolishScope::everything, DemolishScope::whole_objects}) {
        const DemolishPlan p =
            cmd::plan_demolish(m.network, nullptr, m.state, 10, 22 - 6, 3, scope, preview_on(target));
        EXPECT_EQ(p.kind, DemolishKind::station);
        EXPECT_TRUE(p.whole);
        EXPECT_EQ(p.tool, 3);
        EXPECT_EQ(p.level, 3);
        // The building row and the track row beside it, five cells each.
        EXPECT_EQ(p.cells.size(), 10u);
        for (int i = 0; i < 5; ++i) {
            EXPECT_NE(std::find(p.cells.begin(), p.cells.end(), Cell{10, 20 + i}), p.cells.end()) << i;
        }
        ASSERT_TRUE(p.command);
        const auto& tool = std::get<cmd::StationTool>(*p.command);
        EXPECT_EQ(tool.remove, 1);
        EXPECT_EQ(tool.bus, 0);
        EXPECT_EQ(p.result.code, Code::ok);
    }
    // The loop only made dry runs, so the station still stands. This plan is applied for real.
    const DemolishPlan p =
        cmd::plan_demolish(m.network, nullptr, m.state, 10, 16, 3, DemolishScope::everything, preview_on(target));
    ASSERT_EQ(cmd::apply(*p.command, target, false).code, Code::ok);
    EXPECT_EQ(m.network.stations.byte(0, 0), 0);
}

TEST(DemolishPlanning, StraightTrackIsTakenAwayByTheFirstDragThatRemovesIt) {
    vlm::test::StationMap m;
    m.row(40, 20, 3, 0x43);
    const cmd::Target target = vlm::test::target_of(m);
    // A copy of the layers is compared after planning, because the planner tries candidate drags
    // and none of them may touch the real map.
    const auto before = m.network.layers;
    const DemolishPlan p =
        cmd::plan_demolish(m.network, nullptr, m.state, 40, 22 - 6, 3, DemolishScope::everything, preview_on(target));
    EXPECT_EQ(p.kind, DemolishKind::track);
    EXPECT_EQ(m.network.layers, before);
    ASSERT_TRUE(p.command);
    EXPECT_EQ(p.result.code, Code::ok);
    ASSERT_EQ(cmd::apply(*p.command, target, false).code, Code::ok);
    EXPECT_NE(m.piece(40, 22), 0x43);

    // A scope of whole objects leaves track alone.
    const DemolishPlan none = cmd::plan_demolish(m.network, nullptr, m.state, 40, 20 - 6, 3,
                                                 DemolishScope::whole_objects, preview_on(target));
    EXPECT_EQ(none.kind, DemolishKind::nothing);
    EXPECT_FALSE(none.command);
}

TEST(DemolishPlanning, PieceNoDragRemovesGivesNoCommand) {
    vlm::test::StationMap m;
    // A lone piece with no sides of its own class: every candidate drag leaves it.
    m.kind(0x30, 11);
    m.put(40, 22, 0x30);
    const cmd::Target target = vlm::test::target_of(m);
    const DemolishPlan p =
        cmd::plan_demolish(m.network, nullptr, m.state, 40, 16, 3, DemolishScope::everything, preview_on(target));
    // The piece is found, so the kind is track, but the command stays empty and the result holds a
    // failure. A found object is therefore no promise of a usable command.
    EXPECT_EQ(p.kind, DemolishKind::track);
    EXPECT_FALSE(p.command);
    EXPECT_NE(p.result.code, Code::ok);
    EXPECT_EQ(m.piece(40, 22), 0x30);
}

} // namespace
