/*
 * Checks the two Super Projects, rail (0) and maglev (1), from the choice of a place to the
 * finished line. A pick surveys the line, finds a level and stores place, level and cost lines in
 * the game state; the daily tick then moves the head one cell at a time, writing guideway and
 * pillars, until the line ends and its train appears. Places count rows from row 6 of the map,
 * whereas the head is a real map cell, so many expected values differ by 6. The later tests cover
 * the views of the same line: small map, plan and driver's view.
 */
#include <cstdlib>
#include <functional>
#include <string_view>

#include <gtest/gtest.h>

#include <vlm/sim/transport/project.hpp>

#include "log_capture.hpp"
#include "track_fixture.hpp"

namespace {

using namespace vlm::sim::transport;
using vlm::sim::Currency;
using vlm::sim::GameState;
using vlm::sim::SuperProject;
using vlm::test::TrackMap;

// In the fixture direction 3 runs +y and direction 5 runs -x, so a direction-0 line from (x, 0) is the
// column x from row 6 down, and a direction-1 line the row to the left of its first cell.
constexpr int column = 40;
constexpr int line_level = 4; // over the fixture's grass at level 3
// The deck lies one level above the line's own level, which holds the pillar tops. Level 4 thus
// needs level 5 free as well.
constexpr int guideway = line_level + 1;

/// A sprite of cell class 4, which no line may cross.
constexpr std::uint8_t blocking_sprite = 0x30;

// Empties just the tested column, from the row where lines start to the bottom, so that a line
// there may use level 3.
void clear_level_3(Network& n) {
    for (int y = line_row_offset; y < MapLayers::size; ++y)
        n.layers.set_cell_sprite(column, y, 3, 0xFF);
}

/// What a project can change: the map and the vehicles.
bool same_network(const Network& a, const Network& b) {
    // Returns a bool and expects nothing itself, so that tests can also demand that something did
    // change.
    return a.layers == b.layers && a.vehicles == b.vehicles;
}

// A record as it stands right after the start of building. The head is the first cell of the line,
// so its y is the place's y plus the row offset.
SuperProject building(int direction, int x, int y, int level = line_level) {
    SuperProject p;
    p.state = static_cast<std::int16_t>(ProjectState::building);
    p.direction = static_cast<std::int16_t>(direction);
    p.level = static_cast<std::int16_t>(level);
    p.start_x = static_cast<std::int16_t>(x);
    p.start_y = static_cast<std::int16_t>(y);
    p.head_x = static_cast<std::int16_t>(x);
    p.head_y = static_cast<std::int16_t>(y + line_row_offset);
    return p;
}

// A line needs its own level and the one above it. Level 3 is tried first and works with level 5
// taken, since its deck lies on 4. Over grass the answer is 4, and a piece on 4 or on 5 then
// leaves no level, which gives -1.
TEST(ProjectLine, LevelIsTheLowestThatTheWholeLineClears) {
    struct Case {
        std::string_view name;
        std::function<void(TrackMap&)> setup;
        int level;
    };
    const Case cases[] = {
        {"grass at level 3: one higher", [](TrackMap&) {}, 4},
        {"level 3 free along the line", [](TrackMap& m) { clear_level_3(m.network); }, 3},
        {"level 3 free, level 5 taken",
         [](TrackMap& m) {
             clear_level_3(m.network);
             m.network.layers.set_track_sprite(column, 60, 5, 0x40);
         },
         3},
        {"track on level 4", [](TrackMap& m) { m.network.layers.set_track_sprite(column, 60, 4, 0x40); }, -1},
        {"clear at 4 only", [](TrackMap& m) { m.network.layers.set_track_sprite(column, 60, 5, 0x40); }, -1},
        {"a cell of class 4",
         [](TrackMap& m) {
             m.network.tables.set_u8(Tables::content_classes + blocking_sprite, 138);
             m.network.layers.set_cell_sprite(column, 90, 3, blocking_sprite);
         },
         -1},
        {"a tall building reaches level 4",
         [](TrackMap& m) { m.network.layers.ma[MapLayers::cell_index(column, 70)] = 0x08; }, -1},
        {"a low building stays below",
         [](TrackMap& m) { m.network.layers.ma[MapLayers::cell_index(column, 70)] = 0x01; }, 4},
        {"only the start is taken, by its own ground",
         [](TrackMap& m) {
             clear_level_3(m.network);
             m.network.layers.set_cell_sprite(column, line_row_offset, 3, TrackMap::grass);
         },
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new map, since the setups change sprites and tables.
        TrackMap m;
        c.setup(m);
        EXPECT_EQ(project_line_level(m.network, 0, column, line_row_offset), c.level);
    }
}

// Taken and free are not opposites: off the map both are false. Code that treats "not taken" as
// free would go on past the edge.
TEST(ProjectCells, OffTheMapNothingIsTakenOrFree) {
    TrackMap m;
    for (const Cell c : {Cell{-1, 5}, Cell{128, 5}, Cell{5, -1}, Cell{5, 128}, Cell{-30000, 30000}}) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        EXPECT_FALSE(project_cell_taken(m.network, c.x, c.y, line_level));
        EXPECT_FALSE(project_cell_free(m.network, c.x, c.y, line_level));
    }
    EXPECT_TRUE(project_cell_free(m.network, column, 10, line_level));
    EXPECT_FALSE(project_cell_free(m.network, column, 10, 3)); // the grass
}

TEST(ProjectPick, AcceptsALineAndStoresItsSurvey) {
    TrackMap m;
    // The result holds three parts: whether the pick was answered at all, whether it was accepted,
    // and the message.
    const PickResult r = project_pick(m.network, m.state, 0, column, 0, m.network);
    EXPECT_EQ(r, (PickResult{true, true, {0, 0}}));
    const SuperProject& p = m.state.super_projects[0];
    EXPECT_EQ(p.level, line_level);
    EXPECT_EQ(p.start_x, column);
    EXPECT_EQ(p.start_y, 0);
    EXPECT_EQ(p.head_x, column);
    EXPECT_EQ(p.head_y, line_row_offset);
    // The survey walks rows 1..126 of grass, class 1 of weight 1.
    const LineEstimate e = project_line_estimate(m.network, 0, column, 0);
    EXPECT_EQ(e.cells, 126);
    EXPECT_EQ(e.weight, 126);
    const CostLines lines = project_cost_lines(0, e, false, Currency::dm);
    // The record keeps the cost lines as signed 16-bit numbers, so they are turned back to
    // unsigned before comparing; a large line would otherwise look negative.
    for (std::size_t i = 0; i < p.lines.size(); ++i)
        EXPECT_EQ(static_cast<std::uint16_t>(p.lines[i]), lines.lines[i]);
}

// A refused pick still answers, with a message, and sets the level to -1. A project already being
// built gives the empty result instead and changes nothing, not even its direction.
TEST(ProjectPick, RefusesAnUnsuitablePlaceAndAStartedProject) {
    for (const int project : {0, 1}) {
        SCOPED_TRACE(project);
        TrackMap m;
        m.network.layers.set_track_sprite(column, 60, 4, 0x40);
        const PickResult r = project_pick(m.network, m.state, project, column, 0, m.network);
        EXPECT_EQ(r, (PickResult{true, false, {22, 57}}));
        const SuperProject& p = m.state.super_projects[static_cast<std::size_t>(project)];
        EXPECT_EQ(p.level, -1);
        // The maglev keeps the place it was shown; the rail only a place it accepted.
        EXPECT_EQ(p.start_x, project == 1 ? column : 0);
    }
    TrackMap m;
    m.state.super_projects[0] = building(0, 3, 0);
    const GameState before = m.state;
    EXPECT_EQ(project_pick(m.network, m.state, 0, column, 0, m.network), PickResult{});
    EXPECT_EQ(m.state, before);
    EXPECT_FALSE(project_set_direction(m.state, 0, 1));
    EXPECT_TRUE(project_set_direction(m.state, 1, 1));
    EXPECT_EQ(m.state.super_projects[1].direction, 1);
}

TEST(ProjectPick, ValidPlacesLieOnTheEdges) {
    struct Case {
        int direction, x, y;
        bool valid;
    };
    // Direction 0 starts on the top edge or in column 127, direction 1 for these cases in column
    // 0. The largest y is 120, which is map row 126; 121 would be row 127, the last one.
    const Case cases[] = {
        {0, 0, 0, true},   {0, 127, 0, true},   {0, 128, 0, false},  {0, -1, 0, false},
        {0, 127, 1, true}, {0, 127, 120, true}, {0, 126, 50, false}, {0, 127, 121, false},
        {1, 0, 120, true}, {1, 0, 121, false},  {1, 127, 50, false}, {1, 0, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.direction << " (" << c.x << ", " << c.y << ")");
        EXPECT_EQ(project_pick_valid(c.direction, c.x, c.y), c.valid);
    }
}

// Four lines of 10000 add up to 40000. Without the fix the sum is kept in 16 signed bits and
// becomes 40000 - 65536 = -25536. The unit price depends on project and currency.
TEST(ProjectCost, ASumPast32767WrapsNegativeUnlessFixed) {
    SuperProject p;
    p.lines = {10000, 10000, 10000, 10000, 0};
    EXPECT_EQ(project_cost(0, p, false, Currency::dm), -25536 * 2500);
    EXPECT_EQ(project_cost(0, p, true, Currency::dm), 40000 * 2500);
    EXPECT_EQ(project_cost(1, p, true, Currency::pounds), 40000 * 1500);
    // The original passes its negative price on; the fixed form refuses a negative part.
    EXPECT_EQ(project_total(-5, false, false, 0), (ProjectTotal{-5, true}));
    EXPECT_EQ(project_total(-5, true, false, 0), (ProjectTotal{0, false}));
    // A negative second part is refused even without the fix, unlike a negative price alone.
    EXPECT_EQ(project_total(100, false, true, -1), (ProjectTotal{0, false}));
    // The sum of 4,000,000,000 is held at the largest 32-bit value.
    EXPECT_EQ(project_total(2'000'000'000, true, true, 2'000'000'000), (ProjectTotal{2147483647, true}));
    EXPECT_EQ(project_total(100, true, true, 50), (ProjectTotal{150, true}));
}

// Both projects must not share start and direction. The clash is reported as same_pick but still
// carries the cost, while a project that is being built or finished gives an empty quote.
TEST(ProjectQuote, GivesTheCostOnlyWhileTheProjectMayStart) {
    SuperProject picked;
    picked.start_x = 40;
    picked.lines = {10000, 10000, 10000, 10000, 0};
    SuperProject other = picked;
    other.start_y = 30;
    SuperProject turned = picked;
    // The same start with another direction is a different line, so this is no clash.
    turned.direction = 1;
    SuperProject started = picked;
    started.state = static_cast<std::int16_t>(ProjectState::building);
    SuperProject finished = picked;
    // This record has the same start as the rail's pick, yet the quote is empty and not same_pick:
    // the project's own state counts first.
    finished.state = static_cast<std::int16_t>(ProjectState::finished);
    // The maglev's unit price is the higher.
    const std::int32_t rail_cost = 40000 * 2500, maglev_cost = 40000 * 3750;
    struct Case {
        const char* name;
        SuperProject rail, maglev;
        int project;
        ProjectQuote quote;
    };
    const Case cases[] = {
        {"another start", picked, other, 0, {ProjectQuote::ok, rail_cost}},
        {"another direction", turned, picked, 0, {ProjectQuote::ok, rail_cost}},
        {"the other's pick", picked, picked, 1, {ProjectQuote::same_pick, maglev_cost}},
        {"any project above 0 is the maglev", other, picked, 5, {ProjectQuote::ok, maglev_cost}},
        {"being built", started, other, 0, {}},
        {"finished, also with the other's pick", picked, finished, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameState state;
        state.super_projects = {c.rail, c.maglev};
        EXPECT_EQ(project_quote(state, c.project, true, Currency::dm), c.quote);
    }
}

TEST(ProjectPick, TheFixDecidesTheSignOfALargeLinesPrice) {
    // A line starting along the shore: class 2 weighs 6 per cell, so the lines add up past 32767.
    for (const bool fixed : {false, true}) {
        SCOPED_TRACE(fixed);
        TrackMap m;
        // The survey begins at row 1 of the column, so the shore does too.
        for (int y = 1; y <= 30; ++y)
            m.network.layers.set_cell_sprite(column, y, 3, TrackMap::shore);
        m.network.rules.fix_construction_super_project_cost = fixed;
        ASSERT_TRUE(project_pick(m.network, m.state, 1, column, 0, m.network).accepted);
        std::uint32_t sum = 0;
        for (const std::int16_t line : m.state.super_projects[1].lines)
            sum += static_cast<std::uint16_t>(line);
        // The unfixed price below assumes exactly one wrap, which holds for sums from 32768 to
        // 65535. If the survey's weights change, these lines fail first and show why.
        ASSERT_GE(sum, 32768u);
        ASSERT_LT(sum, 65536u);
        const std::int32_t cost = project_cost(1, m.state.super_projects[1], fixed, Currency::dm);
        if (fixed)
            EXPECT_EQ(cost, static_cast<std::int32_t>(sum) * 3750);
        else
            EXPECT_EQ(cost, (static_cast<std::int32_t>(sum) - 65536) * 3750);
    }
}

// Each project has its own building time, hour 16 sub-tick 55 for the rail and hour 15 sub-tick 21
// for the maglev, and builds on weekdays 0 to 4. Two projects therefore cannot build in the same
// tick.
TEST(ProjectBuildTick, BuildsOnlyOnWeekdaysAtTheProjectsTime) {
    struct Case {
        std::string_view name;
        int project, weekday, hour, sub_tick;
        ProjectState state;
        bool builds;
    };
    const Case cases[] = {
        {"rail on Monday", 0, 0, 16, 55, ProjectState::building, true},
        {"rail on Friday", 0, 4, 16, 55, ProjectState::building, true},
        {"rail on Saturday", 0, 5, 16, 55, ProjectState::building, false},
        {"rail on Sunday", 0, 6, 16, 55, ProjectState::building, false},
        {"rail a tick early", 0, 0, 16, 54, ProjectState::building, false},
        {"rail at the maglev's time", 0, 0, 15, 21, ProjectState::building, false},
        {"maglev on Monday", 1, 0, 15, 21, ProjectState::building, true},
        {"maglev on Saturday", 1, 5, 15, 21, ProjectState::building, false},
        {"maglev at the rail's time", 1, 0, 16, 55, ProjectState::building, false},
        {"not started", 0, 0, 16, 55, ProjectState::open, false},
        {"finished", 1, 0, 15, 21, ProjectState::finished, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TrackMap m;
        SuperProject& p = m.state.super_projects[static_cast<std::size_t>(c.project)];
        // The helper marks the project as being built; the case's own state replaces that on the
        // next line.
        p = building(0, column, 0);
        p.state = static_cast<std::int16_t>(c.state);
        m.state.weekday = static_cast<std::uint16_t>(c.weekday);
        m.state.hour = static_cast<std::uint16_t>(c.hour);
        m.state.sub_tick = static_cast<std::uint16_t>(c.sub_tick);
        const Network before = m.network;
        // The tick returns -1 both when it did nothing and when it built a cell without finishing,
        // so the head tells the two apart.
        EXPECT_EQ(project_build_tick(m.network, m.state), -1);
        EXPECT_EQ(p.head_y, c.builds ? line_row_offset + 1 : line_row_offset);
        EXPECT_EQ(same_network(m.network, before), !c.builds);
    }
}

TEST(ProjectBuildTick, AFinishedLineGetsItsEndsAndItsTrain) {
    struct Case {
        int project, direction;
        Cell start, end;
        std::uint8_t model;
        std::size_t slot;
        std::uint8_t heading;
    };
    // The maglev starts at place (20, 10), which is cell (20, 16), and runs to column 0. The rail
    // starts on row 106 and runs down to row 127.
    const Case cases[] = {
        {1, 1, {20, 10}, {0, 16}, 54, 51, 5},
        {0, 0, {column, 100}, {column, 127}, 53, 50, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.project);
        TrackMap m;
        SuperProject& p = m.state.super_projects[static_cast<std::size_t>(c.project)];
        p = building(c.direction, c.start.x, c.start.y);
        // The clock is set once and stays there, so each call counts as one more building day.
        m.state.hour = c.project == 1 ? 15 : 16;
        m.state.sub_tick = c.project == 1 ? 21 : 55;
        int result = -1, days = 0;
        // The limit of 200 stops the loop if a line does not finish; the maglev here takes 21
        // steps.
        for (; days < 200 && result == -1; ++days)
            result = project_build_tick(m.network, m.state);
        EXPECT_EQ(result, c.project);
        EXPECT_EQ(p.state, static_cast<std::int16_t>(ProjectState::finished));
        EXPECT_EQ((Cell{p.head_x, p.head_y}), c.end);
        EXPECT_EQ(m.network.piece_at(c.start.x, c.start.y + line_row_offset, guideway), line_end);
        EXPECT_EQ(m.network.piece_at(c.end.x, c.end.y, guideway), line_end);
        const Vehicle& train = m.network.vehicles[c.slot];
        EXPECT_EQ(train.model, c.model);
        EXPECT_EQ(train.flags, 1);
        EXPECT_EQ(train.car_count, project_cars);
        // The train appears with all cars on the line's last cell, at deck level, heading the way
        // the line was built.
        for (const Car& car : train.cars)
            EXPECT_EQ(car, (Car{static_cast<std::uint8_t>(c.end.x), static_cast<std::uint8_t>(c.end.y), guideway}));
        for (const std::uint8_t heading : train.motion)
            EXPECT_EQ(heading, c.heading);
        // Further building times change nothing.
        const Network done = m.network;
        EXPECT_EQ(project_build_tick(m.network, m.state), -1);
        EXPECT_TRUE(same_network(m.network, done));
    }
}

// A step writes the head's cell and sets the pillar one cell ahead. The pillar's top and the final
// deck piece come with the following step, which is why each part is checked after a different
// step.
TEST(ProjectBuildStep, WritesGuidewayPillarTopsAndPillars) {
    TrackMap m;
    Cell head{20, 16};
    ASSERT_EQ(build_step(m.network, 1, 1, head, line_level, false, nullptr), 0);
    EXPECT_EQ(head, (Cell{19, 16}));
    // The first cell stands on no pillar yet; the next one gets its column.
    EXPECT_EQ(m.network.piece_at(20, 16, line_level), pillar_top + 2);
    EXPECT_EQ(m.network.piece_at(20, 16, guideway), guideway_deck);
    EXPECT_EQ(m.network.piece_at(19, 16, 3), pillar);
    ASSERT_EQ(build_step(m.network, 1, 1, head, line_level, false, nullptr), 0);
    // The second step goes back to the previous cell and replaces the plain deck.
    EXPECT_EQ(m.network.piece_at(20, 16, guideway), guideway_f1_above);
    EXPECT_EQ(m.network.piece_at(19, 16, line_level), pillar_top);
    EXPECT_TRUE(project_pillar_at(m.network, 19, 16));
    EXPECT_FALSE(project_pillar_at(m.network, 20, 16));

    // Odd rows carry no pillars, and a ship lane none while its bit is set.
    Cell odd{20, 17};
    ASSERT_EQ(build_step(m.network, 1, 1, odd, line_level, false, nullptr), 0);
    EXPECT_EQ(m.network.piece_at(19, 17, 3), Network::no_piece);
    // Row 30 is even and would get a pillar; the lane bit alone prevents it.
    ShipLanes lanes;
    lanes.set(MapLayers::cell_index(19, 30));
    Cell lane{20, 30};
    ASSERT_EQ(build_step(m.network, 1, 1, lane, line_level, false, &lanes), 0);
    EXPECT_EQ(m.network.piece_at(19, 30, 3), Network::no_piece);
}

// The building stands on the next cell, not under the head. Choosing a level accepts a low
// building like this one, but a normal step stops before it with -1 and keeps the head where it
// was. With the finishing flag the step goes through.
TEST(ProjectBuildStep, StopsAtTakenCellsUnlessFinishing) {
    TrackMap m;
    m.network.layers.ma[MapLayers::cell_index(19, 16)] = 0x01; // a low building is in the way
    const Network before = m.network;
    Cell head{20, 16};
    EXPECT_EQ(build_step(m.network, 1, 1, head, line_level, false, nullptr), -1);
    EXPECT_EQ(head, (Cell{20, 16}));
    EXPECT_EQ(build_step(m.network, 1, 1, head, line_level, true, nullptr), 0);
    EXPECT_EQ(head, (Cell{19, 16}));
    EXPECT_FALSE(same_network(m.network, before));
}

// A step returns -1 when stuck, 0 when the line goes on and 1 when it is done. A head from a
// damaged or foreign record counts as done, so that no cell outside the map is written.
TEST(ProjectBuildStep, AHeadOffTheMapFinishesWithoutWriting) {
    TrackMap m;
    const Network before = m.network;
    for (const Cell start : {Cell{300, 16}, Cell{-5, 16}, Cell{column, 200}, Cell{column, -7}}) {
        SCOPED_TRACE(testing::Message() << start.x << ", " << start.y);
        SuperProject p = building(1, 0, 0);
        p.head_x = static_cast<std::int16_t>(start.x);
        p.head_y = static_cast<std::int16_t>(start.y);
        EXPECT_EQ(project_line_step(m.network, 1, p), 1);
        EXPECT_TRUE(same_network(m.network, before));
    }
}

TEST(ProjectPillar, RemovalLeavesTheGuidewayWithoutItsColumn) {
    TrackMap m;
    Cell head{20, 16};
    // Three steps take the head well past column 19, so that cell has its final pieces before the
    // pillar is taken away.
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(build_step(m.network, 1, 1, head, line_level, false, nullptr), 0);
    ASSERT_TRUE(project_pillar_at(m.network, 19, 16));
    EXPECT_TRUE(remove_project_pillar(m.network, 19, 16));
    EXPECT_EQ(m.network.piece_at(19, 16, 3), Network::no_piece);
    // The top changes to the form used where no pillar was built, so the cell looks the same as
    // (20, 16).
    EXPECT_EQ(m.network.piece_at(19, 16, line_level), pillar_top + 2);
    EXPECT_FALSE(project_pillar_at(m.network, 19, 16));

    const Network before = m.network;
    // The pillar just removed, a line cell that had none, plain ground and a cell off the map:
    // each returns false and writes nothing.
    for (const Cell c : {Cell{19, 16}, Cell{20, 16}, Cell{5, 5}, Cell{-1, 16}}) {
        EXPECT_FALSE(remove_project_pillar(m.network, c.x, c.y));
        EXPECT_TRUE(same_network(m.network, before));
    }
}

// Builds a whole line in one call, without the clock. The count is 128 - 1 - 6 = 121, the moves
// from row 6 to row 127, and the train is placed as well.
TEST(ProjectFinishedLine, BuildsTheWholeLineAndKeepsWhatStoodOnIt) {
    TrackMap fresh;
    const ReplayResult clean = project_finished_line(fresh.network, 0, 0, column, 0, line_level, &fresh.state.ships);
    EXPECT_EQ(clean, (ReplayResult{MapLayers::size - 1 - line_row_offset, true, false}));
    EXPECT_EQ(fresh.network.vehicles[50].model, project_models[0]);

    TrackMap m;
    // Track in the way does not stop this build. The pieces in that cell stay on all levels, the
    // result reports it as kept, and the line goes on in the next row.
    m.network.layers.set_track_sprite(column, 50, line_level, 0x40);
    std::array<std::uint8_t, MapLayers::track_levels> kept{};
    for (std::size_t l = 0; l < kept.size(); ++l)
        kept[l] = m.network.piece_at(column, 50, static_cast<int>(l));
    const ReplayResult r = project_finished_line(m.network, 0, 0, column, 0, line_level, nullptr);
    EXPECT_TRUE(r.finished);
    EXPECT_TRUE(r.kept);
    for (std::size_t l = 0; l < kept.size(); ++l)
        EXPECT_EQ(m.network.piece_at(column, 50, static_cast<int>(l)), kept[l]);
    EXPECT_EQ(m.network.piece_at(column, 51, guideway), guideway_f0_above);
}

TEST(ProjectBuildSteps, CountsStepsFromTheFirstCellAndStoresTheHead) {
    TrackMap m;
    SuperProject p = building(1, 20, 10);
    // Five steps take the head from x 20 to 15. The new position is written back to the record,
    // from which a later call can go on.
    EXPECT_EQ(project_build_steps(m.network, 1, p, 5), (BuildSteps{5, false, false}));
    EXPECT_EQ((Cell{p.head_x, p.head_y}), (Cell{15, 16}));
    TrackMap n;
    SuperProject q = building(1, 20, 10);
    // A limit of -1 means no limit: 21 steps for the cells from x 20 down to 0.
    EXPECT_EQ(project_build_steps(n.network, 1, q, -1), (BuildSteps{21, true, false}));
}

// A cell inside the map leads back to the start of its line, so (40, 90) gives place (40, 0). In
// the edge column the line starts at the cell itself: row 90 gives 90 - 6 = 84.
TEST(ProjectPlaces, ClicksAndCellsGiveThePlaceOfTheirLine) {
    TrackMap m;
    struct CellCase {
        int direction, x, y;
        std::optional<Cell> place;
    };
    // A line starts on row 6 or, lower down, in the edge column it runs away from (127 in direction 0,
    // 0 in direction 1); its place counts rows from row 6.
    // clang-format off
    const CellCase cells[] = {
        {0, column, line_row_offset, Cell{column, 0}}, {0, column, 90, Cell{column, 0}},
        {0, column, 5, std::nullopt},                  {0, column, 127, std::nullopt},
        {0, 127, 90, Cell{127, 84}},                   {1, 0, 90, Cell{0, 84}},
        {0, 127, 126, Cell{127, 120}},                 {0, 127, 7, Cell{127, 1}},
        {1, 127, 90, std::nullopt},                    {0, -1, 90, std::nullopt},
    };
    // clang-format on
    for (const CellCase& c : cells)
        EXPECT_EQ(project_pick_from_cell(m.network, c.direction, c.x, c.y), c.place)
            << c.direction << " (" << c.x << ", " << c.y << ")";
    struct Case {
        int direction, u, v;
        std::optional<Cell> place;
    };
    // Lines are diagonals on the small map, where x counts twice and y once. In direction 1, (100,
    // 20) goes back to x 80 on the top edge, which is column 40; (20, 100) meets the left side at
    // y 80. Direction 0 goes the other way: 154 + 20 = 174 gives column 87.
    const Case cases[] = {
        {1, 100, 20, Cell{40, 0}},   {1, 20, 100, Cell{0, 80}}, {0, 154, 20, Cell{87, 0}},
        {0, 254, 50, Cell{127, 50}}, {1, 255, 0, std::nullopt}, {1, 0, 121, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.direction << " " << c.u << " " << c.v);
        EXPECT_EQ(project_small_map_pick(c.direction, c.u, c.v), c.place);
    }
}

TEST(ProjectPlaces, SmallMapLinesRunFromTheirStartToTheFarSideOrTheBottom) {
    struct Case {
        int direction, px, py;
        std::optional<SmallMapLine> line;
    };
    // clang-format off
    const Case cases[] = {
        {1, 100,  20, SmallMapLine{ 80,   0, 200, 120}}, // from the top to the bottom
        {1,  20, 100, SmallMapLine{  0,  80,  40, 120}}, // from the left side
        {1, 250,  10, SmallMapLine{240,   0, 254,  14}}, // ends on the right side
        {1,   0,   0, SmallMapLine{  0,   0, 120, 120}},
        {1, 254, 120, SmallMapLine{134,   0, 254, 120}}, // corner to corner, both ends on the edges
        {1, 135,   0, SmallMapLine{135,   0, 254, 119}}, // one point short of the bottom right corner
        {0, 154,  20, SmallMapLine{174,   0,  54, 120}}, // mirrored: down and to the left
        {0, 254,  50, SmallMapLine{254,  50, 184, 120}}, // from the right side
        {0,   4,  10, SmallMapLine{ 14,   0,   0,  14}}, // ends on the left side
        {1, 255,   0, std::nullopt}, {1, -1,   0, std::nullopt},
        {0,   0, 121, std::nullopt}, {0,  0,  -1, std::nullopt},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.direction << " " << c.px << " " << c.py);
        const auto line = reduced_line(c.direction, c.px, c.py);
        EXPECT_EQ(line, c.line);
        if (!line) continue;
        // Every point of the line keeps to the small map, and the picked point lies on it.
        const int step = line->x1 < line->x0 ? -1 : 1;
        // Both ends and the picked point are an equal number of points across and down from each
        // other, which makes the line a true diagonal.
        EXPECT_EQ(std::abs(line->x1 - line->x0), line->y1 - line->y0);
        EXPECT_EQ(std::abs(c.px - line->x0), c.py - line->y0);
        for (const int x : {line->x0, line->x1})
            EXPECT_TRUE(x >= 0 && x <= small_map_right) << x;
        EXPECT_TRUE(line->y1 <= small_map_bottom);
        // The check with abs would also accept a point mirrored to the other side of the start;
        // the step's sign rules that out.
        EXPECT_EQ(line->x0 + step * (c.py - line->y0), c.px);
    }
}

// The plan has one entry per cell of the line, the first for row 6, so row r is entry r - 6. A low
// building is marked but does not block, and the level stays 4.
TEST(ProjectPlan, ShowsTheLevelAndTheCellsInTheWay) {
    TrackMap m;
    m.network.layers.ma[MapLayers::cell_index(column, 70)] = 0x01;
    const LinePlan plan = project_line_plan(m.network, 0, 0, column, 0);
    EXPECT_EQ(plan.level, line_level);
    EXPECT_EQ(plan.shown_level, line_level);
    ASSERT_EQ(plan.cells.size(), static_cast<std::size_t>(MapLayers::size - line_row_offset));
    EXPECT_TRUE(plan.cells[70 - line_row_offset].building);
    EXPECT_FALSE(plan.cells[70 - line_row_offset].blocked);

    m.network.layers.set_track_sprite(column, 60, line_level, 0x40);
    // With no usable level, the plan still shows one, so that a player can see what is in the way:
    // the level that gets furthest before its first obstacle.
    const LinePlan blocked = project_line_plan(m.network, 0, 0, column, 0);
    EXPECT_EQ(blocked.level, -1);
    // Level 3 is blocked at once by the grass, level 4 only at row 60.
    EXPECT_EQ(blocked.shown_level, line_level);
    EXPECT_TRUE(blocked.cells[60 - line_row_offset].blocked);
}

TEST(ProjectDriverView, PositionAndGuidewayOfTheRecords) {
    GameState state;
    state.super_projects[1] = building(1, 0, 33);
    // The position is the stored place, with rows counted from row 6, and not the head's cell.
    EXPECT_EQ(project_position(state, 1), (ProjectPosition{0, 33, true}));
    state.super_projects[1].level = -1;
    EXPECT_EQ(project_position(state, 1), ProjectPosition{});
    EXPECT_EQ(project_position(state, 0), ProjectPosition{}); // level 0: never picked

    TrackMap m;
    m.state.super_projects[1] = building(1, 20, 10);
    // Two steps are needed: the first writes the cell at x 20, the second the one at x 19, which
    // is asked about below.
    ASSERT_EQ(project_line_step(m.network, 1, m.state.super_projects[1]), 0);
    ASSERT_EQ(project_line_step(m.network, 1, m.state.super_projects[1]), 0);
    EXPECT_EQ(m.state.super_projects[1].head_x, 18);
    // A guideway cell is one whose piece below is of the guideway kind, on the level of a record's line.
    m.network.tables.set_u8(7474 + pillar_top, 3);
    // The three calls differ in one thing each: the deck cell itself, the same cell one level too
    // low, and a cell of the same row that the line has not touched.
    EXPECT_TRUE(project_line_end_ok(m.network, m.state, 19, 16, guideway));
    EXPECT_FALSE(project_line_end_ok(m.network, m.state, 19, 16, line_level));
    EXPECT_FALSE(project_line_end_ok(m.network, m.state, 30, 16, guideway));
}

} // namespace

// One tick builds the cell before the lane's crossing. In each case the line moves on, so a ship
// lane costs it a pillar and not its progress.
TEST(ProjectBuildTick, InAModernGameNoPillarStandsOnAPortsLane) {
    struct Case {
        std::string_view name;
        bool modern, port;
        bool pillar;
    };
    const Case cases[] = {
        {"Modern with the port", true, true, false},
        {"Classic with the port", false, true, true},
        {"Modern without a port", true, false, true},
    };
    // A dock on the shore at (41, 30) facing north, whose lane runs west along the water of rows 29
    // and 28; its dock row takes the cells beside the dock, among them the line's next pillar cell.
    constexpr Cell dock{column + 1, 30};
    // An even row, since odd rows carry no pillar anyway and the cases could not differ there.
    constexpr Cell next{column, 30};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The line about the skipped pillar is logged at debug level, so the capture has to ask
        // for that level.
        vlm::test::LogCapture log("sim=debug");
        TrackMap m;
        m.network.rules.modern = c.modern;
        for (int x = 1; x <= dock.x; ++x)
            for (const int y : {28, 29})
                m.network.layers.set_cell_sprite(x, y, 3, TrackMap::water);
        if (c.port) m.state.ships.records[0] = vlm::sim::ShipRecord{1, dock.x, dock.y, 7, 0, 0, 0, 0, 0, 1};
        SuperProject& p = m.state.super_projects[0];
        p = building(0, column, 0);
        // The head is set one row before the tested cell, while the start stays at the top, so a
        // single tick reaches the place where the pillar would stand.
        p.head_y = static_cast<std::int16_t>(next.y - 1);
        m.state.hour = 16;
        m.state.sub_tick = 55;
        EXPECT_EQ(project_build_tick(m.network, m.state), -1);
        ASSERT_EQ(p.head_y, next.y);
        EXPECT_EQ(m.network.piece_at(next.x, next.y, 3) == pillar, c.pillar);
        // The log names the cell just when the pillar is left out, so a pillar lost for some other
        // reason would not pass.
        EXPECT_EQ(log.lines_with("super project 0: no pillar at (40, 30), a ship lane (Modern)").size(),
                  c.pillar ? 0u : 1u);
    }
}
