/*
 * Opens the vehicle panel over a small network and checks which grid codes it offers, which
 * vehicle a code leads to, and when the switches between trains and buses act. PanelContext plays
 * the map screen: it supplies stage, scenario and view places, and records follow calls. The tests
 * set its fields, open the window, send codes straight to the window's event handler and then read
 * the hit lists or the recorded calls. The last test draws cell numbers without a window.
 */
#include <tuple>

#include <gtest/gtest.h>

#include <vlm/app/tools/vehicle_ui.hpp>
#include <vlm/app/window_manager.hpp>

#include "log_capture.hpp"
#include "vehicle_fixture.hpp"
#include "window_fixtures.hpp"

namespace {

using namespace vlm;

// The map screen with three views whose panels stand at fixed places, over a network of vehicles.
struct PanelContext : test::RecordingContext {
    test::VehicleMap m;
    int stage = 3;
    int running_scenario = 2;
    std::vector<std::tuple<int, int, int, int>> followed;
    sim::transport::Network* network() override { return &m.network; }
    int panel_stage() override { return stage; }
    // View 0 gets nullopt here, so panel_stage is what gives its stage in this context. Views 1
    // and 2 share that stage.
    std::optional<app::ViewPanel> view_panel(int view) override {
        if (view == 1) return app::ViewPanel{300, stage};
        if (view == 2) return app::ViewPanel{100, stage};
        return std::nullopt;
    }
    void follow_vehicle_in(int view, int x, int y, int level) override { followed.emplace_back(view, x, y, level); }
    int scenario() override { return running_scenario; }
    // The front of the stack is taken for the panel, so a test must have opened it before calling
    // this, code or grids.
    app::GameWindow& panel() { return *manager.stack().front().window; }
    void code(std::uint16_t c) { panel().on_event(*this, c); }
    /// The grid entries of one view's hit list: (first code, columns, rows).
    std::vector<std::tuple<int, int, int>> grids(std::size_t view) {
        std::vector<std::tuple<int, int, int>> out;
        // Entries with a kind below 10 are dropped, which leaves the grids.
        for (const auto& e : panel().hit_lists().at(view))
            if (e.kind >= 10) out.emplace_back(e.kind + ui::grid_id_base, e.columns, e.rows);
        return out;
    }
};

// In view 0 the trains begin at code 356, the buses 30 later at 386 and the extra buses at 3046.
// View 1 adds 50 to these numbers and view 2 adds 1500, so view 1's buses start at 436 and view
// 2's trains at 1856.
TEST(VehiclePanel, GridsFollowStageKindAndBusCount) {
    using Grids = std::vector<std::tuple<int, int, int>>;
    struct Case {
        const char* name;
        int stage;
        bool more_buses;
        std::vector<std::uint16_t> codes;
        std::size_t view;
        Grids grids;
    };
    // clang-format off
    const Case cases[] = {
        {"trains at stage 3",      3, false, {},    0, {{356, 5, 6}}},
        {"buses 4 by 5",           3, false, {221}, 0, {{386, 5, 4}}},
        {"30 buses add two rows",  3, true,  {221}, 0, {{386, 5, 4}, {3046, 5, 2}}},
        {"stage 2: 6 rows of 2",   2, false, {},    0, {{356, 2, 6}}},
        {"view 1 offsets",         3, true,  {226}, 1, {{436, 5, 4}, {3096, 5, 2}}},
        {"view 2 offsets",         3, false, {},    2, {{1856, 5, 6}}},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PanelContext ctx;
        ctx.stage = c.stage;
        ctx.m.network.rules.tweak_more_buses = c.more_buses;
        ASSERT_TRUE(ctx.open("vehicle_panel"));
        EXPECT_FALSE(ctx.panel().is_modal());
        EXPECT_TRUE(ctx.panel().in_panel());
        for (const auto code : c.codes)
            ctx.code(code);
        EXPECT_EQ(ctx.grids(c.view), c.grids);
    }
    PanelContext stage1;
    stage1.stage = 1;
    ASSERT_TRUE(stage1.open("vehicle_panel"));
    EXPECT_TRUE(stage1.panel().hit_lists().empty()); // a stage-1 panel has no numbers
}

// Bus codes count on from slot 30: 405 is 386 + 19, thus slot 49. The extra buses start at slot
// 52, not 50, so 3046 leads to 52 and 4546 is the same cell in view 2. Code 406 comes right after
// view 0's last bus and is view 1's first train.
TEST(VehiclePanel, NumbersFollowTheirVehicles) {
    struct Case {
        const char* name;
        bool modern;
        bool more_buses;
        std::uint16_t code;
        int slot;
        bool outside;
        std::optional<int> view; ///< the view that follows, none when nothing follows
    };
    // clang-format off
    const Case cases[] = {
        {"train 1",                   false, false, 356,  0,  false, 0},
        {"bus 20",                    false, false, 405,  49, false, 0},
        {"bus 21 with 30 buses",      false, true,  3046, 52, false, 0},
        {"bus 21 without",            false, false, 3046, 52, false, std::nullopt},
        {"view 1 train 1",            false, false, 406,  0,  false, 1},
        {"view 2 bus 20",             false, false, 1905, 49, false, 2},
        {"view 2 bus 21",             false, true,  4546, 52, false, 2},
        {"outside, Classic follows",  false, false, 356,  0,  true,  0},
        {"outside, modern stays",     true,  false, 356,  0,  true,  std::nullopt},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PanelContext ctx;
        ctx.modern = c.modern;
        ctx.m.network.rules.tweak_more_buses = c.more_buses;
        auto& v = ctx.m.network.vehicles[static_cast<std::size_t>(c.slot)];
        v.model = 43;
        // Value 1 marks the slot as holding a vehicle; value 8 puts it outside, which stops the
        // following in modern mode but not in Classic.
        v.flags = static_cast<std::uint8_t>(1 | (c.outside ? 8 : 0));
        v.cars[0] = {17, 40, 3};
        ASSERT_TRUE(ctx.open("vehicle_panel"));
        ctx.code(c.code);
        if (c.view) {
            EXPECT_EQ(ctx.followed, (std::vector<std::tuple<int, int, int, int>>{{*c.view, 17, 40, 3}}));
        } else {
            EXPECT_TRUE(ctx.followed.empty());
        }
    }
    // A slot without a vehicle is not followed.
    PanelContext empty;
    ASSERT_TRUE(empty.open("vehicle_panel"));
    empty.code(357);
    EXPECT_TRUE(empty.followed.empty());
}

// At stage 2 the toggle 220 switches view 0, and scenario 1 blocks it. At stage 3 button 221
// chooses buses and 220 trains, and the same scenario leaves both working.
TEST(VehiclePanel, SwitchesAndTheFirstScenariosLock) {
    test::LogCapture log;
    PanelContext ctx;
    ctx.stage = 2;
    ctx.modern = false;
    ctx.running_scenario = 1;
    ASSERT_TRUE(ctx.open("vehicle_panel"));
    ctx.code(220);
    EXPECT_EQ(std::get<0>(ctx.grids(0).at(0)), 356); // still trains
    EXPECT_EQ(test::log_count("vehicle panel 0: the toggle is blocked in scenario 1"), 1u);
    // The scenario is read when the code arrives, so the open panel unlocks without being opened
    // again.
    ctx.running_scenario = 2;
    ctx.code(220);
    EXPECT_EQ(std::get<0>(ctx.grids(0).at(0)), 386);
    ctx.code(2012); // view 2's switch flips view 2 only
    EXPECT_EQ(std::get<0>(ctx.grids(2).at(0)), 1500 + 386);
    EXPECT_EQ(std::get<0>(ctx.grids(1).at(0)), 50 + 356);

    PanelContext three;
    three.modern = false;
    three.running_scenario = 1;
    ASSERT_TRUE(three.open("vehicle_panel"));
    three.code(221); // the stage-3 buttons still switch
    EXPECT_EQ(std::get<0>(three.grids(0).at(0)), 386);
    three.code(220);
    EXPECT_EQ(std::get<0>(three.grids(0).at(0)), 356);

    struct NoGame : test::RecordingContext {};
    NoGame none;
    EXPECT_FALSE(none.open("vehicle_panel"));
}

// The tens digit stays at x = 1, while the place of the ones depends on the number: 9 for 10 and
// 12, but 10 for 11 and 20. A lone digit stands at 6.
TEST(VehiclePanel, CellNumbersPlaceTheirOnes) {
    const formats::BitmapFont font = test::code_font(8);
    struct Case {
        int number;
        int tens_x; ///< -1: one digit
        int ones_x;
    };
    for (const Case& c : {Case{7, -1, 6}, Case{10, 1, 9}, Case{11, 1, 10}, Case{12, 1, 9}, Case{20, 1, 10}}) {
        render::Framebuffer8 fb({40, 20}, 0);
        ui::Canvas canvas(fb);
        app::tools::draw_cell_number(canvas, font, c.number, 0, 3, 187);
        const std::string digits = std::to_string(c.number);
        EXPECT_EQ(test::cell_code(fb, c.ones_x, 3, 187), digits.back()) << c.number;
        if (c.tens_x >= 0) {
            EXPECT_EQ(test::cell_code(fb, c.tens_x, 3, 187), digits.front()) << c.number;
        }
    }
}

} // namespace
