#include <gtest/gtest.h>

#include <vlm/editor/command.hpp>
#include <vlm/editor_ui/shell.hpp>
#include <vlm/editor_ui/transport_tool.hpp>

#include "test_support.hpp"
#include "twin/twin_game.hpp"

namespace {

using namespace vlm::editor_ui;
using vlm::editor::Strictness;
using vlm::render::Point;

std::unique_ptr<vlm::editor::Document> blank() {
    return vlm::editor::Document::create_blank(vlm::editor::Tables{}, 3, "TOOLS");
}

const vlm::sim::cmd::Command& sim_of(const ToolCommand& made) {
    return std::get<vlm::editor::SimCommand>(*made.command).command;
}

TEST(TransportTool, BuildsTheCommandOfAClickOrDrag) {
    const auto doc = blank();
    const auto& net = doc->network();
    struct Case {
        Tool tool;
        std::uint8_t choice;
        bool remove;
        std::int32_t kind;
        const char* label;
    };
    // clang-format off
    const Case cases[] = {
        {Tool::rail, 0, false, 0, "rail"},
        {Tool::road, 0, true,  1, "remove road"},
        {Tool::rail, 1, false, 2, "rail tunnel"},
        {Tool::road, 2, false, 5, "road bridge"},
        {Tool::rail, 3, true,  6, "remove monorail"},
        {Tool::road, 3, false, 1, "road"}, // no road monorail: plain road
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TransportTool tool;
        (c.tool == Tool::road ? tool.road_choice : tool.rail_choice) = c.choice;
        const ToolCommand made = tool.command_at(*doc, c.tool, {20, 30}, {40, 50}, 3, ClickIntent{.remove = c.remove});
        ASSERT_TRUE(made.command) << made.reason;
        EXPECT_EQ(made.label, c.label);
        // The same builder as the console tool's tool step, so both give the same command.
        EXPECT_EQ(std::get<vlm::sim::cmd::TrackDrag>(sim_of(made)),
                  vlm::editor::track_drag_command(net, c.kind, c.remove, {20, 30}, {40, 50}, 3));
        EXPECT_TRUE(tool.drags_track(c.tool));
    }
}

TEST(TransportTool, SlopesPortalsAndRawPieces) {
    const auto doc = blank();
    TransportTool tool;
    tool.rail_choice = 4;
    tool.slope_variant = 9;
    tool.connect_ramp = true;
    ToolCommand made = tool.command_at(*doc, Tool::rail, {5, 6}, {5, 6}, 3, {});
    ASSERT_TRUE(made.command);
    EXPECT_EQ(made.label, "rail slope");
    EXPECT_EQ(std::get<vlm::sim::cmd::TrackSlope>(sim_of(made)),
              vlm::editor::slope_command(false, 4, false, {5, 6}, 3, true));
    EXPECT_FALSE(tool.drags_track(Tool::rail));

    // Building a portal or writing a raw piece needs "format only"; removing a portal does not.
    tool.rail_choice = 5;
    made = tool.command_at(*doc, Tool::rail, {0, 6}, {0, 6}, 3, {});
    EXPECT_FALSE(made.command);
    EXPECT_NE(made.reason.find("format only"), std::string::npos) << made.reason;
    made = tool.command_at(*doc, Tool::rail, {0, 6}, {0, 6}, 3, ClickIntent{.remove = true});
    ASSERT_TRUE(made.command) << made.reason;
    EXPECT_EQ(made.label, "remove portal");

    tool.rail_choice = 6;
    tool.strictness = Strictness::format_only;
    struct Case {
        std::int32_t stored;
        bool remove;
        std::int32_t sprite;
        const char* label;
    };
    const Case cases[] = {{300, false, 255, "track piece"},
                          {-4, false, 0, "track piece"},
                          {0x41, true, 255, "remove track piece"},
                          {0xFE, false, 0xFE, "track piece"}};
    for (const Case& c : cases) {
        tool.raw_piece = c.stored;
        made = tool.command_at(*doc, Tool::rail, {7, 8}, {7, 8}, 2, ClickIntent{.remove = c.remove});
        ASSERT_TRUE(made.command) << made.reason;
        EXPECT_EQ(made.label, c.label);
        EXPECT_EQ(std::get<vlm::editor::SetTrackPiece>(*made.command),
                  (vlm::editor::SetTrackPiece{.x = 7, .y = 8, .level = 2, .sprite = c.sprite}));
    }
}

TEST(TransportTool, RefusesWithoutSomethingToActOn) {
    const auto doc = blank();
    TransportTool tool;
    struct Case {
        Tool tool;
        std::uint8_t mode;
        bool remove;
        const char* label;
        const char* reason;
    };
    // clang-format off
    const Case cases[] = {
        {Tool::demolish, 0, true,  "demolish", "nothing to remove"},
        {Tool::station,  2, false, "",         "no station at this cell"},
        {Tool::station,  3, true,  "",         "no station at this cell"},
        {Tool::station,  7, false, "",         ""},
        {Tool::ground,   0, false, "",         "not a transport tool"},
    };
    // clang-format on
    for (const Case& c : cases) {
        tool.station_mode = c.mode;
        const ToolCommand made = tool.command_at(*doc, c.tool, {9, 9}, {9, 9}, 3, ClickIntent{.remove = c.remove});
        EXPECT_FALSE(made.command);
        EXPECT_EQ(made.label, c.label);
        EXPECT_EQ(made.reason, c.reason);
    }
    tool.station_mode = 0;
    tool.turn_to_track = false;
    tool.station_type = 12;
    const ToolCommand station = tool.command_at(*doc, Tool::station, {9, 9}, {9, 9}, 3, {});
    ASSERT_TRUE(station.command);
    EXPECT_EQ(station.label, "station");
    EXPECT_EQ(std::get<vlm::sim::cmd::StationTool>(sim_of(station)),
              vlm::editor::station_command(false, 7, false, {9, 9}, 3));
}

TEST(TransportTool, RotatesTypesAndSlopes) {
    TransportTool tool;
    tool.station_type = 7;
    EXPECT_TRUE(tool.rotate(1));
    EXPECT_EQ(tool.station_type, 0);
    EXPECT_TRUE(tool.rotate(-1));
    EXPECT_EQ(tool.station_type, 7);
    tool.station_mode = 1;
    EXPECT_TRUE(tool.rotate(-1));
    EXPECT_EQ(tool.bus_stop_type, 7);
    EXPECT_FALSE(tool.rotate(0));
    tool.station_mode = 2;
    EXPECT_FALSE(tool.rotate(1));

    EXPECT_FALSE(tool.rotate_slope(Tool::rail, 1)) << "only the slope choice turns";
    tool.rail_choice = 4;
    struct Case {
        std::int32_t stored;
        int step;
        std::int32_t expected;
    };
    const Case cases[] = {{1, -1, 4}, {4, 1, 1}, {0, 1, 2}, {9, -1, 3}, {2, 1, 3}};
    for (const Case& c : cases) {
        tool.slope_variant = c.stored;
        EXPECT_TRUE(tool.rotate_slope(Tool::rail, c.step));
        EXPECT_EQ(tool.slope_variant, c.expected) << c.stored << " " << c.step;
    }
    EXPECT_FALSE(tool.rotate_slope(Tool::road, 1));
}

TEST(TransportTool, PreviewDryRunsOnlyWhenSomethingChanged) {
    const auto doc = blank();
    TransportTool tool;
    tool.preview(*doc, Tool::rail, {20, 30}, {20, 40}, 3, false);
    EXPECT_EQ(tool.dry_runs(), 1u);
    tool.preview(*doc, Tool::rail, {20, 30}, {20, 40}, 3, false);
    EXPECT_EQ(tool.dry_runs(), 1u) << "an unchanged hover makes no dry run";
    tool.rail_choice = 1;
    tool.preview(*doc, Tool::rail, {20, 30}, {20, 40}, 3, false);
    EXPECT_EQ(tool.dry_runs(), 2u);
    const ToolPreview& none = tool.preview(*doc, Tool::demolish, {20, 30}, {20, 30}, 3, false);
    EXPECT_EQ(tool.dry_runs(), 2u) << "no command, no dry run";
    EXPECT_FALSE(none.ok);
    EXPECT_EQ(none.text, "nothing to remove");
    EXPECT_EQ(TransportTool::preview_text(none, Lang::de, true), "nichts zu entfernen [nothing to remove]");
}

TEST(TransportTool, WordsARefusedPreview) {
    const auto refused = [](std::string text, bool station, std::int32_t detail, bool command) {
        ToolPreview p;
        p.text = std::move(text);
        p.station_tool = station;
        p.detail = detail;
        if (command) {
            p.command = vlm::editor::SetTrackPiece{};
            p.result.refusal = vlm::editor::Refusal::sim_refused;
            p.result.sim.code = vlm::sim::cmd::Code::no_track;
        }
        return p;
    };
    struct Case {
        ToolPreview preview;
        Lang lang;
        bool expert;
        const char* expected;
    };
    // clang-format off
    const Case cases[] = {
        {refused("stage: station 2 is small (type 1) and keeps its size", false, 0, false), Lang::en, false,
         "Small (country) station, type 0-3: keeps its size. Only large stations (type 4-7) can be expanded or reduced."},
        {refused("set_portal: needs the strictness \"format only\"", false, 0, false), Lang::de, false,
         "Nur in der Strenge \"Nur Format\"."},
        {refused("no station at this cell", true, 0, false), Lang::en, true, "no station at this cell"},
        {refused("station refused", true, -1, true), Lang::en, false, "Level below 0."},
        {refused("station refused", true, -21, true), Lang::de, true, "Platz für die Bahnsteige belegt. [station refused]"},
        {refused("refused here", false, -1, true), Lang::en, false, "There is no track here."},
        {refused("refused here", true, -7, true), Lang::en, false, "There is no track here."},
        {refused("not a transport tool", false, 0, false), Lang::en, true, "not a transport tool"},
    };
    // clang-format on
    for (const Case& c : cases)
        EXPECT_EQ(TransportTool::preview_text(c.preview, c.lang, c.expert), c.expected);
    ToolPreview ok;
    ok.ok = true;
    ok.text = "anything";
    EXPECT_EQ(TransportTool::preview_text(ok, Lang::en, true), "");
}

TEST(ClickIntent, FollowsTheButtonAndModifiers) {
    EXPECT_EQ(ClickIntent::of(1, false, false).old_right_click, 1);
    EXPECT_TRUE(ClickIntent::of(1, false, false).remove);
    EXPECT_TRUE(ClickIntent::of(0, true, false).remove);
    EXPECT_EQ(ClickIntent::of(1, true, false).old_right_click, 0);
    EXPECT_TRUE(ClickIntent::of(0, false, true).build_over);
    EXPECT_FALSE(ClickIntent::of(0, true, true).build_over);
}

} // namespace

namespace {

TEST(TransportTool, RecordLabelsNameTheRecordAndItsCell) {
    vlm::sim::transport::RecordTable stations(3, 60);
    const auto put = [&](std::uint64_t row, std::uint8_t x, std::uint8_t y, std::uint8_t level, std::string_view name) {
        stations.set_byte(row, 0, x);
        stations.set_byte(row, 1, y);
        stations.set_byte(row, 2, level);
        for (std::size_t i = 0; i < name.size(); ++i)
            stations.set_byte(row, 16 + i, static_cast<std::uint8_t>(name[i]));
    };
    put(0, 11, 10, 3, "NORD");
    // A name fills its 16 bytes without an end mark, and the game's umlauts become UTF-8.
    put(1, 40, 52, 4, "MUNCHENHAUPTBAHN");
    stations.set_byte(1, 17, 0x68);
    put(2, 7, 8, 0, "");
    struct Case {
        std::uint64_t row;
        bool bus;
        const char* line;
    };
    const Case cases[] = {
        {0, false, "AS 0: NORD (11, 10) L3"},
        {1, false, "AS 1: M\xC3\x9CNCHENHAUPTBAHN (40, 52) L4"},
        {2, true, "SB 2:  (7, 8) L0"},
        {3, false, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vlm::editor_ui::TransportTool::record_label(stations, c.row, c.bus), c.line) << c.row;
}

} // namespace

namespace {

// A small station keeps its size under game rules, both ways; only expanding stays refused when
// the format alone is the limit.
TEST(TransportTool, SmallStationsKeepTheirSize) {
    vlm::test::TempDir dir;
    vlm::cli::test::write_twin_map(dir / "M");
    vlm::save::IoReport report;
    const auto doc =
        vlm::editor::Document::open(dir / "M", vlm::editor::tables_from_game(vlm::cli::test::twin_tables()), report);
    const auto [sx, sy] = vlm::cli::test::station_cell();
    ASSERT_TRUE(vlm::editor::station_on_cell(doc->network(), sx, sy, 3));
    ASSERT_FALSE(vlm::editor::is_large_station(doc->network(), 0));
    struct Case {
        vlm::editor::Strictness strictness;
        std::uint8_t mode;
        bool refused;
    };
    // clang-format off
    const Case cases[] = {
        {vlm::editor::Strictness::game_rules,  2, true},
        {vlm::editor::Strictness::game_rules,  3, true},
        {vlm::editor::Strictness::format_only, 2, true},
        {vlm::editor::Strictness::format_only, 3, false},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.strictness) << " mode " << int(c.mode));
        TransportTool tool;
        tool.strictness = c.strictness;
        tool.station_mode = c.mode;
        const ToolCommand made = tool.command_at(*doc, Tool::station, {sx, sy}, {sx, sy}, 3, {});
        EXPECT_EQ(!made.command, c.refused);
        if (c.refused) {
            EXPECT_NE(made.reason.find("is small (type 1) and keeps its size"), std::string::npos) << made.reason;
        }
    }
}

} // namespace
