/*
 * Drives the station and bus stop tools through a test context that supplies the dry-run and
 * command answers and records what is issued. Button presses and keys choose a type, a click on a
 * cell turns that choice into a StationTool command, and the dry run decides whether the click
 * issues anything and whether a price is shown. The choice outlives a single context, so every
 * test has to leave it reset for the next one. The cells a station covers are checked separately,
 * without a context.
 */
#include <variant>

#include <gtest/gtest.h>

#include <vlm/app/keymap.hpp>

#include "log_capture.hpp"
#include "tool_context.hpp"

namespace {

using namespace vlm;
using app::tools::ScreenCell;
using sim::cmd::Code;
using sim::cmd::StationTool;

struct StationTools : testing::Test {
    // Works on a fresh context because the choice is not kept in the one a test used. Button 1002
    // selects type 0 (1005 gives 3, 1009 gives 7), and 1000 takes back what 1001 switched on.
    void TearDown() override {
        test::ToolContext ctx;
        for (const char* tool : {"tool_station", "tool_bus_stop"}) {
            ctx.open(tool);
            ctx.button(1002);
            ctx.button(1000);
            ctx.manager.close_all(ctx);
        }
    }
};

// The last field is 1 only for tool_station with the rails setting on and the third field 0;
// button 1001 or Ctrl sets that third field and so clears it. A dry run of cannot_afford still
// issues the command, while position_refused stops it.
TEST_F(StationTools, PressIssuesOneCommandUnlessThePlaceIsRefused) {
    struct Case {
        const char* tool;
        std::vector<std::uint16_t> buttons;
        bool rails_setting;
        bool ctrl;
        Code dry;
        std::optional<StationTool> issued;
    };
    // clang-format off
    const Case cases[] = {
        {"tool_station",  {},           false, false, Code::ok,               StationTool{0, 0, 0, 8, 14, 3, 0}},
        {"tool_station",  {1005},       true,  false, Code::ok,               StationTool{0, 3, 0, 8, 14, 3, 1}},
        {"tool_station",  {1009, 1001}, true,  false, Code::ok,               StationTool{0, 7, 1, 8, 14, 3, 0}},
        {"tool_station",  {1004},       true,  true,  Code::ok,               StationTool{0, 2, 1, 8, 14, 3, 0}},
        {"tool_bus_stop", {1003},       true,  false, Code::ok,               StationTool{1, 1, 0, 8, 14, 3, 0}},
        {"tool_station",  {},           false, false, Code::position_refused, std::nullopt},
        {"tool_station",  {},           false, false, Code::cannot_afford,    StationTool{0, 0, 0, 8, 14, 3, 0}},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tool << " " << c.buttons.size() << " " << sim::cmd::code_name(c.dry));
        test::ToolContext ctx;
        ctx.rails_setting = c.rails_setting;
        ctx.ctrl = c.ctrl;
        ctx.dry_answer = sim::cmd::Result{c.dry};
        ctx.answer = sim::cmd::Result{c.dry};
        ASSERT_TRUE(ctx.open(c.tool));
        for (const auto code : c.buttons)
            ctx.button(code);
        ctx.click({8, 14});
        const auto issued = ctx.issued_of<StationTool>();
        ASSERT_EQ(issued.size(), c.issued ? 1u : 0u);
        if (c.issued) {
            EXPECT_EQ(issued[0], *c.issued);
        }
        // Every dry run asked for the same kind of station as the press.
        for (const auto& dry : ctx.dry_runs)
            EXPECT_TRUE(std::holds_alternative<StationTool>(dry));
        ctx.manager.close_all(ctx);
        // GoogleTest calls this once per test, not per case; without it the buttons of one row
        // would leak into the next, and the rows without buttons expect type 0.
        TearDown();
    }
}

TEST_F(StationTools, TypesStepByButtonAndKey) {
    test::LogCapture log;
    test::ToolContext ctx;
    ASSERT_TRUE(ctx.open("tool_station"));
    ctx.button(1004);
    ctx.button(1010);
    ctx.click({8, 14});
    ctx.button(1009);
    EXPECT_EQ(test::log_count("station tool 3: type 7"), 1u);
    const char variant = app::key_char(app::KeyAction::tool_variant);
    ASSERT_NE(variant, 0);
    // Steps forward and wraps from 7 to 0; the upper-case character below steps back from 0 to 7.
    ctx.key(variant);
    EXPECT_EQ(test::log_count("station tool 3: type 0 by key"), 1u);
    ctx.key(static_cast<char>(std::toupper(variant)));
    EXPECT_EQ(test::log_count("station tool 3: type 7 by key"), 1u);
    ctx.click({8, 14});
    const auto issued = ctx.issued_of<StationTool>();
    ASSERT_EQ(issued.size(), 2u);
    EXPECT_EQ(issued[0].type, 2); // 1010 is no type button
    EXPECT_EQ(issued[1].type, 7);
}

TEST_F(StationTools, PriceShowsTheDryRunOrADash) {
    struct Case {
        Code dry;
        bool dash;
    };
    for (const auto& c : {Case{Code::ok, false}, Case{Code::cannot_afford, false}, Case{Code::position_refused, true},
                          Case{Code::unavailable, true}, Case{Code::invalid_argument, true}}) {
        SCOPED_TRACE(sim::cmd::code_name(c.dry));
        test::ToolContext ctx;
        ctx.dry_answer = sim::cmd::Result{c.dry};
        ctx.dry_answer.amount = 1234;
        // The pointer is over the cell before the tool opens, so a dry run happens without any
        // click.
        ctx.bench.desktop.input.move_to(ctx.centre({8, 14}));
        ASSERT_TRUE(ctx.open("tool_station"));
        EXPECT_EQ(test::cell_code(ctx.bench.fb, 104, 274 + 2, 0) == '-', c.dash);
        EXPECT_FALSE(ctx.dry_runs.empty());
        ctx.manager.close_all(ctx);
    }
}

TEST(StationFootprint, RunsDownLeftOrDownRight) {
    using Cells = std::vector<ScreenCell>;
    EXPECT_EQ(app::tools::station_footprint(true, 5, {9, 9}), (Cells{{9, 9}}));
    for (const int type : {0, 3, 4, 7, 1, 2, 5, 6}) {
        // Types repeat in fours: 7 % 4 is 3, so down left; 6 % 4 is 2, so down right.
        const int d = type % 4 == 0 || type % 4 == 3 ? app::tools::down_left : app::tools::down_right;
        const auto cells = app::tools::station_footprint(false, type, {9, 20});
        ASSERT_EQ(cells.size(), 5u);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(cells[static_cast<std::size_t>(i)], app::tools::step_cell({9, 20}, d, i)) << type;
    }
}

} // namespace
