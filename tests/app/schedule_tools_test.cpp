#include <stdexcept>
#include <variant>

#include <gtest/gtest.h>

#include <vlm/app/text_input.hpp>
#include <vlm/app/tools/vehicle_ui.hpp>
#include <vlm/sim/commands/text_form.hpp>
#include <vlm/sim/transport/commerce.hpp>
#include <vlm/sim/transport/schedule.hpp>

#include "log_capture.hpp"
#include "tool_context.hpp"
#include "vehicle_fixture.hpp"

namespace {

using namespace vlm;
namespace cmd = sim::cmd;

// A train bought and placed on the rail loop, and stop edits that reach its network.
struct ScheduleContext : test::ToolContext {
    test::VehicleMap m;
    ScheduleContext() {
        m.state.cash = 100'000'000;
        other_network = &m.network;
        modern = false;
        EXPECT_EQ(sim::transport::buy_train(m.network, m.state, 3, 1, 2).refusal, sim::transport::Refusal::none);
        EXPECT_EQ(sim::transport::place_vehicle(m.network, m.state, 3, 12, 10, 3, false).refusal,
                  sim::transport::Refusal::none);
        m.network.stations.set_byte(1, 0, 14);
        m.network.stations.set_byte(1, 1, 10);
        m.network.stations.set_byte(2, 0, 18);
        m.network.stations.set_byte(2, 1, 10);
    }
    cmd::Result issue(const cmd::Command& command) override {
        const cmd::Result recorded = test::ToolContext::issue(command);
        if (const auto* stop = std::get_if<cmd::ScheduleStop>(&command)) {
            sim::transport::ScheduleRequest request;
            request.slot = static_cast<unsigned>(stop->slot);
            request.kind = static_cast<sim::transport::ScheduleEditKind>(stop->edit);
            request.row = stop->row;
            request.value = stop->value;
            request.extend = static_cast<std::uint32_t>(stop->extend);
            const auto edit = sim::transport::edit_schedule(m.network, request);
            return cmd::Result(edit.changed ? cmd::Code::ok : cmd::Code::no_effect);
        }
        return recorded;
    }
    void pointer_at(render::Point p) { bench.desktop.input.move_to(p); }
    struct Preview {
        render::Rect rect;
        render::Point camera, anchor;
    };
    std::vector<Preview> previews;
    std::vector<render::Point> small_maps;
    bool small_map_fails = false;
    void draw_map_preview(render::Rect rect, render::Point camera, render::Point anchor) override {
        previews.push_back({rect, camera, anchor});
    }
    void draw_small_map(render::Point at) override {
        small_maps.push_back(at);
        if (small_map_fails) throw std::runtime_error("satellite stage 2: thumb step is 0");
    }
    template <typename T>
    std::vector<T> issued() const {
        return issued_of<T>();
    }
};

struct ScheduleTools : testing::Test {
    void SetUp() override { app::tools::schedule_choices() = {}; }
    void TearDown() override { app::tools::schedule_choices() = {}; }
};

TEST_F(ScheduleTools, OpensOnlyWithAVehicleOfItsKind) {
    test::LogCapture log;
    ScheduleContext ctx;
    EXPECT_FALSE(ctx.open("tool_bus_schedule"));
    EXPECT_EQ(test::log_count("schedule window 39: no bus bought, nothing opens"), 1u);
    ASSERT_TRUE(ctx.open("tool_train_schedule"));
    EXPECT_EQ(app::tools::schedule_choices().train, 3);
}

TEST_F(ScheduleTools, MapPicksTheNearestStationTheLowerOnTies) {
    ScheduleContext ctx;
    ASSERT_TRUE(ctx.open("tool_train_schedule"));
    // Between stations 1 (14, 10) and 2 (18, 10): equally far, the first wins; then nearer to 2.
    ctx.pointer_at({16 + 312 + 2 * 16, 229 + 10});
    ctx.button(32256);
    ctx.button(257);
    ctx.pointer_at({16 + 312 + 2 * 17, 229 + 12});
    ctx.button(32256);
    const auto stops = ctx.issued<cmd::ScheduleStop>();
    ASSERT_EQ(stops.size(), 2u);
    EXPECT_EQ(stops[0], (cmd::ScheduleStop{3, 6, 0, 1, -1}));
    EXPECT_EQ(stops[1], (cmd::ScheduleStop{3, 6, 1, 2, -1}));
}

TEST_F(ScheduleTools, ExtensionRowsTravelWithTheNextEditAndAFifthWarns) {
    test::LogCapture log;
    ScheduleContext ctx;
    ASSERT_TRUE(ctx.open("tool_train_schedule"));
    ctx.pointer_at({16 + 312 + 2 * 14, 229 + 10});
    ctx.button(32256);
    // Each inserted row pushes the stop one row down, where the next insertion goes.
    for (int i = 0; i < 5; ++i) {
        ctx.button(static_cast<std::uint16_t>(256 + i));
        ctx.button(1004);
    }
    EXPECT_EQ(test::log_count("schedule: more than four VERLÄNGERN rows before an edit; row 4 not kept"), 1u);
    EXPECT_EQ(app::tools::schedule_choices().extend, (std::array<std::uint8_t, 4>{0, 1, 2, 3}));
    ctx.button(1006);
    const auto stops = ctx.issued<cmd::ScheduleStop>();
    ASSERT_EQ(stops.size(), 2u);
    EXPECT_EQ(stops[1].extend, 0x03020100);
    EXPECT_EQ(stops[1].edit, 0);
    EXPECT_EQ(stops[1].row, 4);
}

TEST_F(ScheduleTools, HoursMonthsAndRename) {
    test::LogCapture log;
    ScheduleContext ctx;
    ASSERT_TRUE(ctx.open("tool_train_schedule"));
    auto& choices = app::tools::schedule_choices();
    choices.first_row = 0;
    ctx.button(256 + 2);
    ctx.button(1011); // the hours of the first visible row, not of the chosen one
    ASSERT_TRUE(ctx.manager.is_open("schedule_hours"));
    ctx.button(256 + 5);
    EXPECT_FALSE(ctx.manager.is_open("schedule_hours"));
    EXPECT_EQ(ctx.issued<cmd::ScheduleStop>().back(), (cmd::ScheduleStop{3, 2, 0, 5, -1}));
    EXPECT_TRUE(choices.redraw);
    ctx.manager.top_modal()->on_poll(ctx);
    EXPECT_FALSE(choices.redraw);

    ctx.button(1002);
    ASSERT_TRUE(ctx.manager.is_open("schedule_months"));
    ctx.button(1000 + 4);
    EXPECT_EQ(ctx.issued<cmd::ScheduleMonths>(), (std::vector<cmd::ScheduleMonths>{{3, 1 << 4}}));
    ctx.key(ui::KeyKind::escape);

    ctx.button(1001);
    ASSERT_TRUE(ctx.manager.is_open("text_input"));
    for (int i = 0; i < 17; ++i)
        ctx.key(ui::KeyKind::backspace);
    for (const char k : std::string("line2"))
        ctx.key(k);
    ctx.button(1000);
    const cmd::PackedName name = cmd::make_name("LINE2");
    EXPECT_EQ(ctx.issued<cmd::VehicleRename>(),
              (std::vector<cmd::VehicleRename>{{3, name.length, name.t0, name.t1, name.t2, name.t3, name.t4}}));
    EXPECT_EQ(test::log_count("text input accepted: 'LINE2'"), 1u);
}

} // namespace

namespace {

TEST_F(ScheduleTools, FreightSwitchesOnlyForGoodsTrainsOnUsedRows) {
    test::LogCapture log;
    ScheduleContext ctx;
    ctx.m.network.vehicles[3].model = 33;
    ctx.m.network.rules.tweak_freight_stop_control = true;
    ASSERT_TRUE(ctx.open("tool_train_schedule"));
    // Row 0 holds station 0, the first its route meets.
    ctx.m.network.freight_stops.stops[3][0] = 2; // does not unload at station 0
    ctx.button(32512 + 1);                       // row 0, the unload switch
    ctx.button(32512 + 2 * 5);                   // row 5 is empty: the click chooses the row
    const auto switches = ctx.issued<cmd::FreightStop>();
    ASSERT_EQ(switches.size(), 1u);
    EXPECT_EQ(switches[0], (cmd::FreightStop{3, 0, 1, 1}));
    EXPECT_EQ(app::tools::schedule_choices().row, 5);
    // The switches' letters head their columns: loads, unloads (German).
    EXPECT_EQ(test::cell_code(ctx.bench.fb, 16 + 117, 196, 187), 'L');
    EXPECT_EQ(test::cell_code(ctx.bench.fb, 16 + 128, 196, 187), 'A');

    // A passenger train has no switches: the click chooses the row.
    ScheduleContext passengers;
    passengers.m.network.rules.tweak_freight_stop_control = true;
    ASSERT_TRUE(passengers.open("tool_train_schedule"));
    passengers.button(32512 + 2 * 3 + 1);
    EXPECT_TRUE(passengers.issued<cmd::FreightStop>().empty());
    EXPECT_EQ(app::tools::schedule_choices().row, 3);
    EXPECT_EQ(passengers.bench.fb.at({16 + 117, 196}), 15); // the header's room, without letters
}

} // namespace

namespace {

/// A 16-row font of every code from 32 to 255 whose glyph rows are the code's bits.
formats::BitmapFont every_code_font() {
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t code = 32; code < 256; ++code)
        bytes.insert(bytes.end(), 16, static_cast<std::uint8_t>(code));
    return formats::BitmapFont("CODE.M16", formats::FontVariant::large, 16, bytes);
}

// A row's route columns, by the stop fields of the timetable's only station: the symbol pair of
// its flags, the hours and arrows, dashes for a stop it passes.
TEST_F(ScheduleTools, RowsShowTheRouteSymbolsOfTheirFlags) {
    struct Case {
        const char* what;
        int turn, departure;
        bool first_station;
        int pair; ///< first symbol code, 0 for a passed stop
        const char* second;
    };
    // clang-format off
    const Case cases[] = {
        {"passes",              0, 15, false, 0,   ""},
        {"departs at 3",        0,  3, false, 130, "03:00"},
        {"stops an hour",       0, 14, false, 130, "1ST"},
        {"turns, departs at 3", 1,  3, false, 132, "03:00"},
        {"first station",       0,  3, true,  134, "03:00"},
    };
    // clang-format on
    constexpr std::int32_t x = 16, symbol_row = 205 + 1, text_row = 205 + 3;
    for (const Case& c : cases) {
        app::tools::schedule_choices() = {};
        ScheduleContext ctx;
        ctx.bench.font = every_code_font();
        ctx.m.network.set_stop_entry(3, 0, c.turn, c.departure, 0);
        if (c.first_station) {
            // The first station is a stop met in a direction: that of the row it heads.
            const auto view = sim::transport::schedule_view(ctx.m.network, 3, 10, 0);
            ctx.m.network.vehicles[3].schedule[0] = view.rows[0].direction;
            ctx.m.network.vehicles[3].schedule[1] = view.rows[0].station;
        }
        ASSERT_TRUE(ctx.open("tool_train_schedule")) << c.what;
        ctx.button(256 + 7); // the chosen row looks pressed; row 0 shows its texts as they are
        const render::Framebuffer8& fb = ctx.bench.fb;
        const auto code = [&](std::int32_t at, std::int32_t y) { return test::cell_code(fb, x + at, y, 187); };
        if (c.pair == 0) {
            EXPECT_EQ(code(163, symbol_row), 'q') << c.what;
            for (const std::int32_t at : {184, 248})
                EXPECT_EQ(code(at, symbol_row), 'q') << c.what;
            EXPECT_NE(code(226, symbol_row), 'r') << c.what;
            continue;
        }
        EXPECT_EQ(code(158, symbol_row), c.pair) << c.what;
        EXPECT_EQ(code(166, symbol_row), c.pair + 1) << c.what;
        EXPECT_EQ(code(184, text_row), c.first_station ? '-' : '0') << c.what;
        EXPECT_EQ(code(226, symbol_row), 'r') << c.what;
        EXPECT_EQ(code(290, symbol_row), 't') << c.what;
        for (std::size_t i = 0; c.second[i] != 0; ++i)
            EXPECT_EQ(code(248 + 8 * static_cast<std::int32_t>(i), text_row), c.second[i]) << c.what;
    }
}

TEST_F(ScheduleTools, StopPicturesCrossHairAndTheOutsideBanner) {
    test::LogCapture log;
    ScheduleContext ctx;
    ctx.small_map_fails = true;
    ASSERT_TRUE(ctx.open("tool_train_schedule"));
    constexpr std::int32_t x = 16;
    // Row 0 holds station 0 at (11, 10) on level 3: its surroundings, then the whole network.
    ASSERT_FALSE(ctx.previews.empty());
    const auto& preview = ctx.previews.back();
    EXPECT_EQ(preview.rect, (render::Rect{x + 312, 114, 256, 113}));
    EXPECT_EQ(preview.camera, (render::Point{11 - 13, 10 - 3 - 25}));
    EXPECT_EQ(preview.anchor, (render::Point{x - 16, 0}));
    ASSERT_FALSE(ctx.small_maps.empty());
    EXPECT_EQ(ctx.small_maps.back(), (render::Point{x + 312, 235}));
    EXPECT_GE(test::log_count("schedule: network map not drawn (satellite stage 2: thumb step is 0)"), 1u);
    // The cross-hair still marks the station over the small map.
    const render::Framebuffer8& fb = ctx.bench.fb;
    EXPECT_EQ(fb.at({x + 312 + 2 * 11, 300}), 183);
    EXPECT_EQ(fb.at({x + 400, 229 + 10}), 183);
    EXPECT_NE(fb.at({x + 400, 245}), 191); // no banner on the map

    // A row without a stop greys the picture and draws no cross-hair.
    const std::size_t drawn = ctx.previews.size();
    ctx.button(256 + 7);
    EXPECT_EQ(ctx.previews.size(), drawn);
    EXPECT_EQ(fb.at({x + 312 + 100, 150}), 11);

    // While the train waits outside the map the banner says so, centred over the small map.
    ctx.m.network.vehicles[3].flags |= sim::transport::portal_flag;
    ctx.button(256);
    const std::string text = app::builtin_text(app::Text::train_outside, app::Language::de).substr(0, 30);
    const auto w = static_cast<std::int32_t>(8 * text.size());
    const std::int32_t left = x + 312 + (247 - w) / 2;
    EXPECT_EQ(fb.at({left, 237}), 11);
    EXPECT_EQ(fb.at({left + 1, 238}), 191);
    EXPECT_EQ(fb.at({left + w + 7, 256}), 11);
}

} // namespace
