/*
 * Checks the steps between a click in the editor and a command of the simulation: drags become
 * directions and lengths, cells and levels become command values, and stations, demolitions and
 * terrain edits are looked up on the map. Tests that need a real layout open the twin map through
 * twin_map, which relies on the tables of twin_tables; others use a blank document or an empty
 * Network. Commands are mostly compared as values and not executed. Where a test does execute one,
 * the calls after it depend on the changed document, so their order matters.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <vlm/editor/document.hpp>
#include <vlm/editor/tool_commands.hpp>
#include <vlm/editor/tool_steps.hpp>
#include <vlm/world/exe_tables.hpp>

#include "exe_fixtures.hpp"
#include "test_support.hpp"
#include "twin_game.hpp"
#include "twin_tables.hpp"

namespace vlm::editor {

// The tables are read on the first call and kept in a function-local static, so later callers
// share one object and the reference stays valid until the program ends. The row for the twin
// program file has to be in the build table before read_exe_tables gets its rows.
const Tables& twin_tables() {
    static const Tables tables = [] {
        world::test::BuildTable builds;
        builds.add("de-cd", cli::test::twin_exe(), *world::test::known_layouts().front());
        return tables_from_game(world::read_exe_tables(cli::test::twin_exe(), "_.EXE", builds.rows()));
    }();
    return tables;
}

/// The twin map: a rail loop with a station and a road loop with a bus stop.
std::unique_ptr<Document> twin_map(const test::TempDir& dir, const cli::test::TwinMap& map) {
    // The folder has to be written before it is opened. The report is local and dropped, so a
    // caller learns of trouble only through the returned document.
    cli::test::write_twin_map(dir / "TWINTON", map);
    save::IoReport report;
    return Document::open(dir / "TWINTON", twin_tables(), report);
}

namespace {

using sim::transport::Network;

TEST(EditorToolSteps, DragsAimAlongTheirDirections) {
    const test::TempDir dir;
    const auto doc = twin_map(dir);
    const Network& net = doc->network();
    const MapCell from{20, 40};
    // A drag that ends where it began has direction -1 and length 0, and its end is the start
    // cell.
    EXPECT_EQ(aim_drag(net, from, from, false), (DragAim{-1, 0, from}));
    // The twin's straight pieces run along the odd directions.
    for (const std::int32_t dir_wanted : {1, 3, 5, 7}) {
        // A round trip: step_cells walks six steps one way, and aim_drag has to get the same
        // direction and length back from the end cell alone. The assertion after it stops the test
        // if the tables moved nothing, since the comparison would then be about an empty drag.
        const MapCell to = step_cells(net, from, dir_wanted, 6);
        ASSERT_NE(to, from);
        EXPECT_EQ(aim_drag(net, from, to, false), (DragAim{dir_wanted, 6, to})) << dir_wanted;
    }
    // Off every line the nearest end on the screen wins.
    EXPECT_EQ(aim_drag(net, from, {25, 41}, true), (DragAim{5, 9, {24, 49}}));
    // Step counts of zero and below leave the cell where it is; they do not walk backwards.
    EXPECT_EQ(step_cells(net, from, 3, 0), from);
    EXPECT_EQ(step_cells(net, from, 3, -2), from);
    // Zero tables do not move a step: no drag, and no endless walk.
    EXPECT_EQ(aim_drag(Network{}, from, {30, 40}, false).dir, -1);

    const auto drag = track_drag_command(net, 1, true, from, step_cells(net, from, 3, 4), 14);
    // The row is moved up by two for each level: 40 - 2 * 14 = 12. The level 14 is carried as
    // given, followed by 11, the highest level that top_track_level returns.
    EXPECT_EQ(drag, (sim::cmd::TrackDrag{1, 1, 20, 40 - 28, 14, 11, 3, 4, 0, -1}));
    EXPECT_EQ(screen_point({3, 5}).x, 3 * 32 + 16);
    EXPECT_EQ(screen_point({3, 5}).y, 40);
}

TEST(EditorToolSteps, BuildersFillTheScreenRowAndLevel) {
    // Row 9 at level 3 becomes 9 - 2 * 3 = 3. The last argument is true in both calls, yet the
    // second command, with its first argument false and its third true, carries 0 there.
    EXPECT_EQ(slope_command(true, 2, false, {5, 9}, 3, true), (sim::cmd::TrackSlope{1, 2, 0, 5, 3, 3, 1}));
    EXPECT_EQ(slope_command(false, 1, true, {5, 9}, 3, true), (sim::cmd::TrackSlope{0, 1, 1, 5, 3, 3, 0}));
    EXPECT_EQ(station_command(true, 6, false, {7, 30}, 2), (sim::cmd::StationTool{1, 6, 0, 7, 26, 2, 0}));
    // Placing a vehicle keeps the map row: at level 1 it stays 9 and is not shifted to 7 as the
    // track tools would do.
    EXPECT_EQ(place_command(3, {8, 9}, 1), (sim::cmd::VehiclePlace{3, 8, 9, 1}));

    const auto doc = Document::create_blank(Tables{}, 1, "LEVELS");
    // This is a copy, so the changes below leave the document's layers alone and the two can be
    // compared at the end.
    sim::transport::MapLayers layers = doc->network().layers;
    // Two tracks on one cell, at levels 2 and 5, show that the higher one counts. The track at
    // (127, 0) is there for the case whose cell lies off the map.
    ASSERT_TRUE(layers.set_track_sprite(5, 5, 2, 0x10));
    ASSERT_TRUE(layers.set_track_sprite(5, 5, 5, 0x11));
    ASSERT_TRUE(layers.set_track_sprite(127, 0, 7, 0x11));
    // clang-format off
    struct Case { MapCell cell; std::optional<std::int32_t> level; std::int32_t top; };
    // A given level wins over the track and is clamped to 0..11, so 14 gives 11 and -2 gives 0.
    // Without one the highest track counts. The cell (200, -3) is clamped to (127, 0), where the
    // track is at level 7. A cell without track falls back to its ground level.
    const std::vector<Case> cases = {
        {{5, 5}, std::nullopt, 5},
        {{5, 5}, 14, 11},
        {{5, 5}, -2, 0},
        {{200, -3}, std::nullopt, 7},
        {{6, 6}, std::nullopt, std::clamp(layers.ground_level(6, 6), 0, 11)},
    };
    // clang-format on
    for (const auto& c : cases)
        EXPECT_EQ(top_track_level(layers, c.cell, c.level), c.top) << c.cell.x << "," << c.cell.y;

    ASSERT_TRUE(layers.set_track_sprite(7, 1, 0, 0x12));
    // Flipping a bit makes the value differ whatever it was, and shows that a change outside the
    // track sprites is found too. The cell (5, 5) was changed at two levels but is listed once.
    layers.mh[sim::transport::MapLayers::cell_index(3, 4)] ^= 1;
    // Row by row, whatever the order of the changes.
    EXPECT_EQ(changed_layer_cells(doc->network().layers, layers),
              (std::vector<MapCell>{{127, 0}, {7, 1}, {3, 4}, {5, 5}}));
}

TEST(EditorToolSteps, StationsAreFoundAndSmallOnesKeepTheirSize) {
    const test::TempDir dir;
    const auto doc = twin_map(dir);
    // A copy again, because the type bits of station 0 are rewritten further down.
    Network net = doc->network();
    const MapCell record{net.stations.byte(0, 0), net.stations.byte(0, 1)};
    const std::int32_t level = net.stations.byte(0, 2);
    ASSERT_NE(record.x, 0);
    EXPECT_EQ(station_on_cell(net, record.x, record.y, level), 0);
    EXPECT_EQ(station_on_cell(net, -1, record.y, level), std::nullopt);
    EXPECT_EQ(station_on_cell(net, 100, 100, level), std::nullopt);
    const auto stage = stage_command(net, record, level, true);
    ASSERT_TRUE(stage);
    EXPECT_EQ(*stage, (sim::cmd::StationStage{0, 1, level}));
    EXPECT_EQ(stage_command(net, {100, 100}, level, true), std::nullopt);

    // The record cell is the middle of the first row of the station built from its anchor.
    const std::int32_t type = (net.stations.byte(0, 3) >> 4) & 7;
    const auto cells = station_cells(net, station_command(false, type, false, station_anchor(net, 0), level));
    // Ten cells with the record at index 2 fit two rows of five, whose first row has its middle
    // there. The size is asserted once more because a failed EXPECT does not stop the test before
    // the index is used.
    EXPECT_EQ(cells.size(), 10u);
    ASSERT_GE(cells.size(), 3u);
    EXPECT_EQ(cells[2], record);
    EXPECT_EQ(station_cells(net, station_command(true, 0, false, {4, 9}, 0)), (std::vector<MapCell>{{4, 9}}));
    const MapCell stop{net.bus_stops.byte(0, 0), net.bus_stops.byte(0, 1)};
    EXPECT_EQ(bus_stop_at(net, stop, net.bus_stops.byte(0, 2)), 0);
    // The level is part of the key: the same cell one level higher has no bus stop.
    EXPECT_EQ(bus_stop_at(net, stop, net.bus_stops.byte(0, 2) + 1), std::nullopt);

    const auto staged = [&](std::int32_t expand) {
        return Command{SimCommand{sim::cmd::StationStage{0, expand, level}}};
    };
    const auto small_text = [&](std::int32_t expand, std::int32_t t) {
        return command_to_json(staged(expand)).dump() + ": station 0 is small (type " + std::to_string(t) +
               ") and keeps its size; only a large station (type 4-7) can be expanded or reduced";
    };
    // The type sits in bits 4 to 6 of byte 3. Clearing them with ~0x70 gives type 0, a small
    // station, and setting 0x50 later gives exactly type 5, a large one, because the bits are zero
    // by then. The other bits of the byte are kept.
    net.stations.set_byte(0, 3, static_cast<std::uint8_t>(net.stations.byte(0, 3) & ~0x70));
    EXPECT_FALSE(is_large_station(net, 0));
    EXPECT_EQ(check_station_edit(net, staged(0), Strictness::game_rules), small_text(0, 0));
    EXPECT_EQ(check_station_edit(net, staged(1), Strictness::game_rules), small_text(1, 0));
    // Expanding a small station is refused under both strictnesses, while reducing it is refused
    // under game_rules only.
    EXPECT_EQ(check_station_edit(net, staged(1), Strictness::format_only), small_text(1, 0));
    EXPECT_EQ(check_station_edit(net, staged(0), Strictness::format_only), "");
    net.stations.set_byte(0, 3, static_cast<std::uint8_t>(net.stations.byte(0, 3) | 0x50));
    EXPECT_TRUE(is_large_station(net, 0));
    EXPECT_EQ(check_station_edit(net, staged(1), Strictness::game_rules), "");
    // A stage of a record not in use is the simulation's to refuse.
    EXPECT_EQ(check_station_edit(net, Command{SimCommand{sim::cmd::StationStage{59, 1, 3}}}, Strictness::game_rules),
              "");
}

TEST(EditorToolSteps, RawTrackNeedsFormatOnly) {
    // clang-format off
    struct Case { Command command; bool format_only; };
    // A SetPortal with 0 as its last value needs format_only; with 1, the form that demolition
    // uses, it does not.
    const std::vector<Case> cases = {
        {SetTrackSprite{}, true},
        {SetTrackPiece{}, true},
        {SetPortal{1, 1, 0, 0}, true},
        {SetPortal{1, 1, 0, 1}, false},
        {SetStopName{}, false},
        {SetCellSprite{}, false},
        {SimCommand{sim::cmd::TrackDrag{}}, false},
    };
    // clang-format on
    const Network net;
    for (const auto& c : cases) {
        SCOPED_TRACE(describe_command(c.command));
        EXPECT_EQ(needs_format_only(c.command), c.format_only);
        // An empty text means the edit is accepted. The network is empty here, so the refusal
        // comes from the command alone.
        EXPECT_EQ(check_station_edit(net, c.command, Strictness::game_rules),
                  c.format_only ? command_to_json(c.command).dump() + ": needs the strictness \"format only\"" : "");
        EXPECT_EQ(check_station_edit(net, c.command, Strictness::format_only), "");
    }
    EXPECT_EQ(strictness_name(Strictness::format_only), "format_only");
    // A value outside the enum gets the name of the stricter setting.
    EXPECT_EQ(strictness_name(static_cast<Strictness>(7)), "game_rules");
    EXPECT_EQ(junction_kind(0x50), JunctionTable::ap);
    // 0x50 and 0x5F both belong to ap, and 0x60, the value right after them, belongs to no table.
    EXPECT_EQ(junction_kind(0x5F), JunctionTable::ap);
    EXPECT_EQ(junction_kind(0x8E), JunctionTable::pb);
    EXPECT_EQ(junction_kind(0x60), JunctionTable::none);
    EXPECT_EQ(junction_kind(255), JunctionTable::none);
}

TEST(EditorToolCommands, DemolitionTriesWhatStandsThereFirst) {
    const test::TempDir dir;
    const auto doc = twin_map(dir);
    const Network& net = doc->network();
    const MapCell record{net.stations.byte(0, 0), net.stations.byte(0, 1)};
    const std::int32_t level = net.stations.byte(0, 2);
    // The removal is built from the station's anchor and its own type bits, not from the cell that
    // was clicked.
    const Command removal =
        SimCommand{station_command(false, (net.stations.byte(0, 3) >> 4) & 7, true, station_anchor(net, 0), level)};
    const auto on_station = demolish_candidates(*doc, record, level, Strictness::game_rules);
    ASSERT_GE(on_station.size(), 2u);
    EXPECT_EQ(on_station.front(), removal);
    const Command demolish = SimCommand{sim::cmd::Demolish{record.x, record.y, level}};
    // The plain demolition stands last, after the more specific removals, and demolish_command
    // settles on the first entry here.
    EXPECT_EQ(on_station.back(), demolish);
    EXPECT_EQ(demolish_command(*doc, record, level, Strictness::game_rules), removal);
    // Columns end at 127, so 128 is off the map. A level of 16 is out of range as well, and both
    // give an empty list instead of a clamped cell.
    EXPECT_TRUE(demolish_candidates(*doc, {128, 0}, 3, Strictness::game_rules).empty());
    EXPECT_TRUE(demolish_candidates(*doc, record, 16, Strictness::game_rules).empty());
    // Above the track levels only the stations and the demolition are tried.
    const std::vector<Command> high = {SimCommand{sim::cmd::Demolish{60, 60, 13}}};
    EXPECT_EQ(demolish_candidates(*doc, {60, 60}, 13, Strictness::game_rules), high);

    // A portal piece is taken away as a portal only under format_only; its slopes come first.
    ASSERT_TRUE(doc->execute(SetTrackSprite{60, 60, 3, 0x08}).ok());
    const auto strict = demolish_candidates(*doc, {60, 60}, 3, Strictness::game_rules);
    const auto loose = demolish_candidates(*doc, {60, 60}, 3, Strictness::format_only);
    ASSERT_EQ(loose.size(), strict.size() + 1);
    const Command portal = SetPortal{60, 60, 3, 1};
    const Command slope = SimCommand{slope_command(false, 1, true, {60, 60}, 3, false)};
    EXPECT_EQ(loose.front(), portal);
    EXPECT_EQ(strict.front(), slope);
}

TEST(EditorToolCommands, StationsArePlacedWhereTheDryRunAcceptsThem) {
    const test::TempDir dir;
    const auto doc = twin_map(dir);
    const Network& net = doc->network();
    const MapCell record{net.stations.byte(0, 0), net.stations.byte(0, 1)};
    const auto removal = station_placement(*doc, false, 3, record, 3, true);
    ASSERT_TRUE(removal);
    EXPECT_EQ(removal->remove, 1);
    // The type asked for is 3, but a removal takes the type stored in the station's record.
    EXPECT_EQ(removal->type, (net.stations.byte(0, 3) >> 4) & 7);
    EXPECT_FALSE(station_placement(*doc, false, 0, {60, 60}, 3, true));
    EXPECT_FALSE(station_placement(*doc, true, 0, {60, 60}, 3, true));

    // The station has to go before the next placement is tried, because that one depends on what
    // the loop's side has free.
    ASSERT_TRUE(doc->execute(SimCommand{*removal}).ok());
    // Beside the loop's side back to its corner, outside the loop.
    const auto [bx, by] = cli::test::grid_step(cli::test::loop_cell(cli::test::Loop{}, 0, 1), 5);
    const auto placed = station_placement(*doc, false, 0, {bx, by}, 3, false);
    ASSERT_TRUE(placed);
    EXPECT_EQ(*placed, station_command(false, 0, false, {bx, by}, 3));
    EXPECT_TRUE(accepted(*doc, *placed));
    // Far from any track nothing fits.
    EXPECT_FALSE(station_placement(*doc, false, 1, {90, 90}, 3, false));

    // clang-format off
    struct Hint { std::int32_t sprite; SpriteHint hint; std::string_view name; };
    // The values between 170 and 191 are not one block: 173 has no hint, and 179 and 184 have
    // hints of their own. Negative sprites get none, and its name is empty.
    const std::vector<Hint> hints = {
        {48, SpriteHint::scatter, "scatter"}, {50, SpriteHint::scatter, "scatter"},
        {179, SpriteHint::by_coordinates, "by coordinates"}, {184, SpriteHint::forest_stage, "forest stage"},
        {170, SpriteHint::multi_cell, "multi-cell"}, {191, SpriteHint::multi_cell, "multi-cell"},
        {173, SpriteHint::none, ""}, {51, SpriteHint::none, ""}, {-1, SpriteHint::none, ""},
    };
    // clang-format on
    for (const auto& h : hints) {
        EXPECT_EQ(sprite_hint(h.sprite), h.hint) << h.sprite;
        EXPECT_EQ(hint_name(sprite_hint(h.sprite)), h.name);
    }
}

} // namespace
} // namespace vlm::editor

namespace vlm::editor {
namespace {

TEST(EditorToolSteps, TerrainPreparationFloodsPiersAndRampsSlopes) {
    // The twin tables are needed here because step_cells does not move with zero tables.
    const auto doc = Document::create_blank(twin_tables(), 1, "SITES");
    const MapCell cell{10, 10};
    struct Case {
        std::uint8_t placement;
        std::int32_t sprite;
        std::size_t edits;
        const char* tool;
    };
    // clang-format off
    const Case cases[] = {
        {4, 0, 4, "water"}, {5, 0, 16, "water"}, {6, 0, 9, "water"},
        {3, 0, 16, "set"},  {3, 1, 16, "set"},   {3, 2, 0, ""},
        {0, 0, 0, ""},      {7, 1, 0, ""},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "placement " << int(c.placement) << " sprite " << c.sprite);
        const BuildingChoice choice{.sprite = c.sprite, .placement = c.placement};
        const auto edits = terrain_preparation(doc->network(), choice, cell);
        ASSERT_EQ(edits.size(), c.edits);
        for (std::size_t i = 0; i < edits.size(); ++i) {
            EXPECT_EQ(edits[i].tool, c.tool);
            EXPECT_EQ(edits[i].radius, 0);
            EXPECT_EQ(edits[i].strength, 4);
            // Placement 3 makes a ramp of four groups of four points with heights 24, 20, 16 and
            // 12: edit 5 gives 24 - 4 * (5 / 4) = 20. The water placements use the flat height 8.
            EXPECT_EQ(edits[i].height, c.placement == 3 ? 24 - 4 * static_cast<int>(i / 4) : 8);
        }
        // The cases without edits end here, since the checks below index the first two.
        if (c.edits == 0) continue;
        if (c.placement == 3) {
            // The first edit is the cell's own top corner point.
            EXPECT_EQ(edits[0].x, 10);
            EXPECT_EQ(edits[0].y, 9);
        } else {
            EXPECT_EQ(edits[0].x, 10);
            EXPECT_EQ(edits[0].y, 10);
            // The water edits run from the cell itself in direction 3, so the second one is a
            // single step away.
            const MapCell next = step_cells(doc->network(), cell, 3, 1);
            EXPECT_EQ(edits[1].x, next.x);
            EXPECT_EQ(edits[1].y, next.y);
        }
    }
    EXPECT_EQ(ramp_direction(BuildingChoice{.placement = 3}), 5);
    EXPECT_EQ(ramp_direction(BuildingChoice{.placement = 4}), 3);
}

} // namespace
} // namespace vlm::editor
