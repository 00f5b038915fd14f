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

    // A passenger train has no switches: the click chooses the row.
    ScheduleContext passengers;
    passengers.m.network.rules.tweak_freight_stop_control = true;
    ASSERT_TRUE(passengers.open("tool_train_schedule"));
    passengers.button(32512 + 2 * 3 + 1);
    EXPECT_TRUE(passengers.issued<cmd::FreightStop>().empty());
    EXPECT_EQ(app::tools::schedule_choices().row, 3);
}

} // namespace
