#include <initializer_list>
#include <optional>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include <vlm/app/tools/map_tool.hpp>
#include <vlm/sim/city/buildings.hpp>
#include <vlm/sim/commands/demolish.hpp>
#include <vlm/sim/commands/text_form.hpp>

#include "building_fixture.hpp"
#include "tool_context.hpp"

namespace {

using namespace vlm;
using app::tools::MapToolWindow;
using app::tools::ScreenCell;
using sim::cmd::StationTool;
using sim::cmd::TrackSlope;

MapToolWindow& top_tool(test::ToolContext& ctx) {
    auto* tool = dynamic_cast<MapToolWindow*>(ctx.manager.top_modal());
    if (tool == nullptr) throw std::runtime_error("no map tool on top");
    return *tool;
}

void hover(test::ToolContext& ctx, ScreenCell cell) {
    ctx.bench.desktop.input.move_to(ctx.centre(cell));
    ctx.manager.update(ctx);
}

// Leaves the tools as a new run has them: build mode, the first variant.
void reset_tools(std::initializer_list<const char*> tools) {
    test::ToolContext ctx;
    for (const char* tool : tools) {
        ctx.open(tool);
        ctx.button(1002);
        ctx.button(1000);
        ctx.manager.close_all(ctx);
    }
}

struct ToolRemoval : testing::Test {
    void TearDown() override { reset_tools({"tool_station", "tool_rail"}); }
};

// The station of type 0 whose building row stands on (10, 20..24) at level 3: screen row 16 is its
// middle cell.
constexpr ScreenCell on_station{10, 16};

TEST_F(ToolRemoval, OwnStationIsHighlightedAndRemovedWhateverTypeIsChosen) {
    struct Case {
        const char* what;
        bool modern;
        bool ctrl;
        std::vector<std::uint16_t> buttons;
        bool highlighted;
        // Empty: the station's own removal as its plan names it.
        std::optional<StationTool> issued;
    };
    // clang-format off
    const Case cases[] = {
        {"Ctrl held",                    true,  true,  {1006},       true,  std::nullopt},
        {"remove mode",                  true,  false, {1006, 1001}, false, std::nullopt},
        {"Classic: the chosen type",     false, true,  {1006},       false, StationTool{0, 4, 1, 10, 16, 3, 0}},
        {"build mode builds",            true,  false, {1006},       false, StationTool{0, 4, 0, 10, 16, 3, 0}},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::ToolContext ctx;
        ctx.modern = c.modern;
        ctx.with_game = true;
        ASSERT_EQ(ctx.map.station(), 0);
        const auto plan = sim::cmd::plan_demolish(ctx.map.network, nullptr, ctx.game.state, on_station.x, on_station.y,
                                                  3, sim::cmd::DemolishScope::whole_objects,
                                                  [](const sim::cmd::Command&) { return sim::cmd::Result{}; });
        ASSERT_TRUE(plan.command);
        ctx.ctrl = c.ctrl;
        ASSERT_TRUE(ctx.open("tool_station"));
        for (const auto code : c.buttons)
            ctx.button(code);
        MapToolWindow& tool = top_tool(ctx);
        hover(ctx, on_station);
        EXPECT_EQ(tool.removal().has_value(), c.highlighted);
        if (c.highlighted) {
            // The outline of the station's ten cells, not of the footprint of the chosen type.
            EXPECT_EQ(tool.highlight(), tool.cell_outline(ctx, app::tools::plan_cells(plan), false, std::nullopt));
            ASSERT_TRUE(tool.ghost().plan || !ctx.build_preview());
        }
        ctx.click(on_station);
        const auto issued = ctx.issued_of<StationTool>();
        ASSERT_EQ(issued.size(), 1u);
        EXPECT_EQ(issued[0], c.issued.value_or(std::get<StationTool>(*plan.command)));
        ctx.manager.close_all(ctx);
        TearDown();
    }
}

// Buildings on open land, and the building tools left at their first variant afterwards.
struct OwnBuildings : test::BuildingsOnMap {
    void TearDown() override { reset_tools({"tool_hotel", "tool_factory"}); }
};

// A hotel of the player's: the hotel tool highlights it under Ctrl and removes it whatever
// variant is chosen; the factory tool leaves it alone.
TEST_F(OwnBuildings, OnlyTheirOwnToolOffersThemForRemoval) {
    struct BuildingContext : test::ToolContext {
        sim::transport::Network* net = nullptr;
        sim::city::City* town = nullptr;
        sim::transport::Network* network() override { return net; }
        sim::city::City* city() override { return town; }
    };
    goods(10, 20, 1); // building material nearby
    ASSERT_EQ(sim::city::building_tool(city, state, at(12, 0, 10, 30), false, true).code, 0);
    const ScreenCell on_hotel{10, 30 - 2 * ground};
    struct Case {
        const char* tool;
        bool removed;
    };
    for (const auto& c : {Case{"tool_hotel", true}, Case{"tool_factory", false}}) {
        SCOPED_TRACE(c.tool);
        BuildingContext ctx;
        ctx.net = &network;
        ctx.town = &city;
        ctx.with_game = true;
        ctx.game.state = state;
        const auto plan = sim::cmd::plan_demolish(network, &city, state, on_hotel.x, on_hotel.y, ground,
                                                  sim::cmd::DemolishScope::whole_objects,
                                                  [](const sim::cmd::Command&) { return sim::cmd::Result{}; });
        ASSERT_EQ(plan.tool, 12);
        ASSERT_TRUE(plan.command);
        ctx.ctrl = true;
        ASSERT_TRUE(ctx.open(c.tool));
        ctx.button(1003);
        MapToolWindow& tool = top_tool(ctx);
        hover(ctx, on_hotel);
        EXPECT_EQ(tool.removal().has_value(), c.removed);
        if (c.removed) {
            EXPECT_EQ(tool.highlight(), tool.cell_outline(ctx, app::tools::plan_cells(plan), false, std::nullopt));
        }
        ctx.click(on_hotel);
        ASSERT_EQ(ctx.commands.size(), 1u);
        EXPECT_EQ(ctx.commands[0] == *plan.command, c.removed) << sim::cmd::describe(ctx.commands[0]);
        ctx.manager.close_all(ctx);
    }
}

TEST_F(ToolRemoval, SlopeIsTakenAwayWhateverVariantIsChosen) {
    constexpr ScreenCell slope_cell{12, 16};
    struct Case {
        const char* what;
        bool modern;
        bool ctrl;
        std::vector<std::uint16_t> buttons;
        TrackSlope issued;
    };
    // clang-format off
    const Case cases[] = {
        {"remove mode takes the slope",  true,  false, {1004, 1001}, TrackSlope{0, 1, 1, 12, 16, 3, 0}},
        {"Ctrl takes the slope",         true,  true,  {1004},       TrackSlope{0, 1, 1, 12, 16, 3, 0}},
        {"Classic: the chosen variant",  false, false, {1004, 1001}, TrackSlope{0, 2, 1, 12, 16, 3, 0}},
        {"build mode builds",            true,  false, {1004},       TrackSlope{0, 2, 0, 12, 16, 3, 0}},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::ToolContext ctx;
        ctx.modern = c.modern;
        ctx.with_game = true;
        ctx.map.put(slope_cell.x, slope_cell.y + 6, 0x70);
        ctx.ctrl = c.ctrl;
        ASSERT_TRUE(ctx.open("tool_rail"));
        for (const auto code : c.buttons)
            ctx.button(code);
        hover(ctx, slope_cell);
        ctx.click(slope_cell);
        const auto issued = ctx.issued_of<TrackSlope>();
        ASSERT_EQ(issued.size(), 1u);
        EXPECT_EQ(issued[0], c.issued);
        ctx.manager.close_all(ctx);
        TearDown();
    }
}

} // namespace

namespace {

// The reserved land lies under the tool's ghost from the moment the tool window is drawn, is drawn
// again after every command that went through, and leaves the screen as it was when the tool closes.
TEST(ToolLayers, ReservedLandUnderTheGhost) {
    struct ReservedContext : test::ToolContext {
        int previews = 0;
        std::uint8_t reserved_colour = 7;
        std::optional<app::MapPreview> reservation_preview(render::Rect) override {
            ++previews;
            app::MapPreview p;
            p.rect = {300, 200, 8, 8};
            p.before = render::Framebuffer8({8, 8}, 0);
            p.after = render::Framebuffer8({8, 8}, reserved_colour);
            return p;
        }
    };
    ReservedContext ctx;
    ctx.with_game = true;
    const render::Framebuffer8 before = ctx.bench.fb;
    ASSERT_TRUE(ctx.open("tool_station"));
    const MapToolWindow& tool = top_tool(ctx);
    ASSERT_TRUE(tool.reserved().plan);
    EXPECT_EQ(tool.reserved().plan->kind, 4);
    EXPECT_EQ(ctx.previews, 1);
    // Without a palette reserved land shows its own colour on every second pixel of even columns.
    EXPECT_EQ(ctx.bench.fb.at({300, 200}), 7);
    EXPECT_EQ(ctx.bench.fb.at({301, 200}), before.at({301, 200}));

    ctx.reserved_colour = 9;
    ctx.click({8, 14});
    ASSERT_EQ(ctx.commands.size(), 1u);
    EXPECT_EQ(ctx.previews, 2);
    EXPECT_EQ(ctx.bench.fb.at({300, 200}), 9);

    ctx.manager.close_all(ctx);
    EXPECT_EQ(ctx.bench.fb.at({300, 200}), before.at({300, 200}));
}

} // namespace
