#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <vlm/app/game_app.hpp>
#include <vlm/app/session.hpp>
#include <vlm/sim/simulation.hpp>

#include "test_support.hpp"
#include "twin_game.hpp"
#include "window_fixtures.hpp"

using namespace vlm;
using app::GameApp;
using app::GameSession;
using render::Rect;

namespace {

/// A recording context over a running twin game whose commands really run.
struct GameContext : test::RecordingContext {
    GameContext() {
        // The fast-forward banner's window.
        auto& windows = bench.windows.windows;
        while (windows.size() <= 27)
            windows.push_back(test::fmt_window(static_cast<std::int32_t>(windows.size()), 200, 60, {}));
    }
    GameSession* game = nullptr;
    GameSession* session() override { return game; }
    sim::cmd::Result issue(const sim::cmd::Command& command) override {
        RecordingContext::issue(command);
        return WindowContext::issue(command);
    }
    std::vector<std::int32_t> levels_sent() const {
        std::vector<std::int32_t> levels;
        for (const auto& command : commands)
            if (const auto* level = std::get_if<sim::cmd::SetViewLevel>(&command)) levels.push_back(level->level);
        return levels;
    }
};

struct TwinGame {
    test::TempDir dir;
    std::unique_ptr<GameSession> game;
    TwinGame() {
        cli::test::write_twin_game(dir.path());
        game = GameSession::new_game(dir / "MAP03", 3, &cli::test::twin_tables(), {}, {}, nullptr, nullptr, false);
    }
};

/// Every shown view's x and width, index order.
std::vector<std::pair<std::int32_t, std::int32_t>> spans(const GameApp& app) {
    std::vector<std::pair<std::int32_t, std::int32_t>> out;
    for (const Rect& r : app.split_view_rects())
        out.emplace_back(r.x, r.width);
    return out;
}

} // namespace

TEST(GameAppViews, SplitRulesPlaceTheViewsFromTheRightEdge) {
    struct Case {
        std::int32_t canvas_width;
        double ratio;
        std::int32_t second_stage;
        std::int32_t split;
    };
    // clang-format off
    const Case cases[] = {
        {1920, 0.5, 3, 976},  // W 1760: the middle of the map views, less half the panel
        {1920, 0.0, 3, 320},  // c + 160
        {1920, 1.0, 3, 1632}, // W - 128
        {1920, 1.0, 1, 1632},
        {1920, 0.0, 1, 208},
        {640,  0.5, 3, 336},  // W 480: hi is 192, the split still follows the ratio
        {640,  1.0, 3, 352},
        {640,  0.0, 2, 256},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.canvas_width << " ratio " << c.ratio << " stage " << c.second_stage);
        GameApp app(nullptr, nullptr, false, {c.canvas_width, 480});
        app.views[1].stage = c.second_stage;
        app.set_dual(true);
        app.split_ratio = c.ratio;
        app.relayout();
        EXPECT_EQ(app.split_x(), c.split);
        const std::int32_t left = c.split - app::panel_width(c.second_stage);
        const std::int32_t W = app.map_right();
        EXPECT_EQ(spans(app),
                  (std::vector<std::pair<std::int32_t, std::int32_t>>{{c.split, W - c.split}, {32, left - 32}}));
        EXPECT_EQ(app.panel_layout(1).satellite_x, left);
        EXPECT_EQ(app.panel_layout(1).buttons_x, c.split - 48);
    }
}

TEST(GameAppViews, ThreeViewsFitFromThreeHundredTwentyPixelsEach) {
    // W - 32 - 160 - 160 = 3 * 320 at a canvas 1472 wide.
    GameApp app(nullptr, nullptr, false, {1472, 600});
    app.set_dual(true);
    ASSERT_TRUE(app.three_view_fit().fits);
    app.views[1].camera = {{7, 4}, {}};
    app.views[1].level = 9;
    app.views[2].scroll_speed = 5;
    app.open_third_view();
    EXPECT_EQ(spans(app), (std::vector<std::pair<std::int32_t, std::int32_t>>{{992, 320}, {512, 320}, {32, 320}}));
    EXPECT_EQ(app.views[2].level, 9);

    // One pixel less: the main view closes at the next relayout and the others move right.
    app.set_canvas({1471, 600});
    EXPECT_FALSE(app.third_view);
    EXPECT_TRUE(app.dual_view);
    EXPECT_TRUE(app.relayout_pending);
    EXPECT_EQ(app.views[0].level, 9);
    EXPECT_EQ(app.views[1].scroll_speed, 5);
    EXPECT_EQ(app.views[0].scroll_speed, 1);

    // A third view that does not fit has its panel against the left strip and no map.
    GameApp narrow(nullptr, nullptr, false, {640, 480});
    narrow.set_dual(true);
    narrow.third_view = true;
    for (const auto& [stage, right] : {std::pair{1, 80}, {2, 128}, {3, 192}}) {
        narrow.views[2].stage = stage;
        EXPECT_EQ(narrow.panel_right(2), right);
        EXPECT_EQ(narrow.view_rect(2).width, 0);
    }
    // In Classic three views never fit.
    GameApp classic(nullptr, nullptr, true, {1920, 1080});
    EXPECT_FALSE(classic.three_view_fit().fits);
}

TEST(GameAppViews, ClosingViewsAndPickingThem) {
    GameApp app(nullptr, nullptr, false, {1920, 1080});
    EXPECT_EQ(app.picked_view(), 0);
    app.set_dual(true);
    app.open_third_view();
    app.views[2].level = 4;
    app.pick_view = 7;
    EXPECT_EQ(app.picked_view(), 2);
    const Rect third = app.view_rect(2);
    EXPECT_EQ(app.view_at({third.x + 5, third.y + 5}), 2);
    EXPECT_EQ(app.view_at({app.view_rect(0).x, third.y}), 0);
    EXPECT_EQ(app.view_at({app.panel_layout(1).satellite_x + 2, third.y + 5}), std::nullopt);
    EXPECT_EQ(app.view_at({40, app.extension().bottom_bar.y + 1}), std::nullopt);

    // Closing the second view moves the third into its place.
    app.close_view(1);
    EXPECT_FALSE(app.third_view);
    EXPECT_EQ(app.views[1].level, 4);
    EXPECT_EQ(app.picked_view(), 1);
    app.close_view(1);
    EXPECT_FALSE(app.dual_view);
    EXPECT_EQ(app.split_view_rects(), std::vector<Rect>{app.main_view()});

    // Classic: the dual view takes clicks, split at the fixed x.
    GameApp classic(nullptr, nullptr, true, {640, 480});
    classic.set_dual(true);
    classic.pick_view = 0;
    EXPECT_EQ(classic.picked_view(), 1);
    EXPECT_EQ(classic.split_x(), 352);
}

TEST(GameAppViews, ViewSettingsClampTheLevelAndSyncItWithTheGame) {
    TwinGame twin;
    GameContext ctx;
    ctx.game = twin.game.get();
    GameApp app(&ctx, &ctx.manager, false, {640, 480});
    struct Step {
        int zoom;
        int level;
        std::int32_t stored;
        std::optional<std::int32_t> sent;
    };
    // clang-format off
    const Step steps[] = {
        {1, 15, 15, std::nullopt}, // nothing changed: nothing sent
        {1, 20, 15, std::nullopt},
        {2, 15, 15, std::nullopt}, // 15 and the start both count as 3
        {1,  2,  2, 2},
        {1,  1,  1, 1},
        {1,  4,  4, 4},
        {1,  7,  7, std::nullopt},
        {1, -3,  0, 0},
    };
    // clang-format on
    std::vector<std::int32_t> expected;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.level);
        app.set_view_settings(0, {s.zoom, false, s.level});
        EXPECT_EQ(app.views[0].level, s.stored);
        EXPECT_EQ(app.views[0].zoom, s.zoom);
        if (s.sent) expected.push_back(*s.sent);
        EXPECT_EQ(ctx.levels_sent(), expected);
    }
    EXPECT_EQ(app.main_zoom, (ui::MapZoom{1, 1}));
    // A view index from outside is clamped.
    app.set_view_settings(9, {2, true, 3});
    EXPECT_EQ(app.views[2].zoom, 2);
    EXPECT_TRUE(app.views[2].rotated);
}

TEST(GameAppViews, WheelZoomsBetweenHalfAndFullSize) {
    GameApp app(nullptr, nullptr, false, {640, 480});
    struct Turn {
        float dy;
        std::int32_t zoom;
    };
    // clang-format off
    const Turn turns[] = {
        {-1.0F, 2},            // full size, one step down: half size
        {-2.0F, 2},            // half size is the smallest
        {0.5F, 2}, {0.5F, 1},  // fractions add up to a step
        {3.0F, 1},             // the wheel never magnifies
    };
    // clang-format on
    for (const Turn& t : turns) {
        app.wheel_view(0, 0, t.dy, false, {200, 200});
        EXPECT_EQ(app.views[0].zoom, t.zoom);
        EXPECT_EQ(app.main_zoom.mode, t.zoom);
    }
}

TEST(GameAppViews, ShotRequestParsesOrChangesNothing) {
    struct Case {
        const char* text;
        bool ok;
        std::int32_t zoom;
        std::int32_t scale;
        std::int32_t level;
        bool dual;
    };
    // clang-format off
    const Case cases[] = {
        {"40,60",           true,  1, 1, 15, false},
        {"40,60,half,3",    true,  2, 1, 3,  false},
        {"40,60,2x,15,dual", true, 1, 1, 15, true}, // the dual view takes the scale back to 1
        {"40,60,3x",        true,  1, 3, 15, false},
        {"40,60,,x",        false, 1, 1, 15, false},
        {"100",             false, 1, 1, 15, false},
        {"",                false, 1, 1, 15, false},
        {"4x,60",           false, 1, 1, 15, false},
        {"40,99999999999",  false, 1, 1, 15, false},
        {"+4,60",           false, 1, 1, 15, false},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        GameApp app(nullptr, nullptr, false, {640, 480});
        EXPECT_EQ(app.shot_view(c.text), c.ok);
        EXPECT_EQ(app.views[0].zoom, c.zoom);
        EXPECT_EQ(app.main_zoom, (ui::MapZoom{c.zoom, c.scale}));
        EXPECT_EQ(app.views[0].level, c.level);
        EXPECT_EQ(app.dual_view, c.dual);
        EXPECT_EQ(app.relayout_pending, c.ok);
        if (c.ok) {
            EXPECT_EQ(app.main_camera, render::clamp_camera({{40, 60}, {}}, app.view_camera_bounds(0)));
        } else {
            EXPECT_EQ(app.main_camera, GameApp(nullptr, nullptr, false, {640, 480}).main_camera);
        }
        if (c.dual) {
            EXPECT_EQ(app.views[1].camera, render::clamp_camera({{40, 60}, {}}, app.view_camera_bounds(1)));
        }
    }
}

TEST(GameAppViews, PanelDragStartsOnlyOnTheSecondPanelsBackground) {
    GameApp app(nullptr, nullptr, false, {1920, 1080});
    app.set_dual(true);
    const std::int32_t left = app.panel_layout(1).satellite_x;
    const render::Point inside{left + 10, 300};
    std::vector<ui::HitEntry> button{{1, 203, left, 290, left + 20, 310}, {}};
    const std::vector<const std::vector<ui::HitEntry>*> on_button{&button};
    EXPECT_FALSE(app.split_drag(on_button, inside, true, true));
    const std::vector<const std::vector<ui::HitEntry>*> none;
    EXPECT_TRUE(app.split_drag(none, inside, true, true));
    EXPECT_TRUE(app.split_drag(none, {inside.x + 200, 300}, true, false));
    EXPECT_EQ(app.panel_layout(1).satellite_x, left + 200);
    EXPECT_FALSE(app.split_drag(none, {inside.x + 400, 300}, false, false));
    EXPECT_FALSE(app.split_dragging);
    EXPECT_EQ(app.panel_layout(1).satellite_x, left + 200);

    app.open_third_view();
    EXPECT_FALSE(app.split_drag(none, {app.panel_layout(1).satellite_x + 5, 300}, true, true));
    GameApp classic(nullptr, nullptr, true, {640, 480});
    classic.set_dual(true);
    EXPECT_FALSE(classic.split_drag(none, {classic.panel_layout(1).satellite_x + 5, 300}, true, true));
}

TEST(GameAppPanel, StageToggleAndScrollSpeed) {
    TwinGame twin;
    GameContext ctx;
    ctx.game = twin.game.get();
    GameApp app(&ctx, &ctx.manager, false, {1920, 1080});
    app.set_dual(true);
    struct Press {
        std::uint16_t code;
        std::int32_t stage;
        std::int32_t memory;
    };
    // clang-format off
    const Press presses[] = {
        {200, 2, 2}, {201, 1, 2}, {201, 2, 2}, // a shrink to 2, toggled away and back
        {200, 1, 1}, {201, 3, 1},              // a shrink to 1: the toggle opens to 3
        {202, 3, 1},                           // already at 3
    };
    // clang-format on
    for (const Press& p : presses) {
        SCOPED_TRACE(p.code);
        EXPECT_TRUE(app.panel_event(p.code));
        EXPECT_EQ(app.views[1].stage, p.stage);
        EXPECT_EQ(app.views[1].stage_memory, p.memory);
    }
    // The main panel's stage waits for the next frame's relayout.
    EXPECT_TRUE(app.panel_event(147));
    EXPECT_EQ(app.views[0].stage, 2);
    EXPECT_TRUE(app.relayout_pending);

    app.views[1].scroll_speed = 99;
    EXPECT_TRUE(app.panel_event(232));
    EXPECT_EQ(app.views[1].scroll_speed, 99);
    EXPECT_TRUE(app.panel_event(231));
    EXPECT_EQ(app.views[0].scroll_speed, 1);
    EXPECT_TRUE(app.panel_event(230));
    EXPECT_EQ(app.views[0].scroll_speed, 2);
    EXPECT_EQ(app.scroller.settings().step, 2);

    // Codes of views not shown, and no game, are no panel events.
    EXPECT_FALSE(app.panel_event(1939));
    ctx.game = nullptr;
    EXPECT_FALSE(app.panel_event(147));
}

TEST(GameAppPanel, DualButtonsInClassicAndOutside) {
    TwinGame twin;
    GameContext ctx;
    ctx.game = twin.game.get();
    GameApp classic(&ctx, &ctx.manager, true, {640, 480});
    EXPECT_TRUE(classic.panel_event(154));
    EXPECT_TRUE(classic.dual_view);
    EXPECT_TRUE(classic.panel_event(154)); // stays on
    EXPECT_TRUE(classic.dual_view);
    EXPECT_TRUE(classic.panel_event(207)); // split 32 to the left
    EXPECT_EQ(classic.split_x(), 320);
    EXPECT_TRUE(classic.panel_event(207));
    EXPECT_EQ(classic.split_x(), 320);
    EXPECT_TRUE(classic.panel_event(155));
    EXPECT_FALSE(classic.dual_view);

    GameApp app(&ctx, &ctx.manager, false, {1920, 1080});
    EXPECT_TRUE(app.panel_event(154));
    EXPECT_TRUE(app.dual_view);
    EXPECT_TRUE(app.panel_event(207)); // three views fit: the third opens
    EXPECT_TRUE(app.third_view);
    EXPECT_TRUE(app.panel_event(1946)); // its own button closes it
    EXPECT_FALSE(app.third_view);
    app.set_canvas({1200, 1080}); // too narrow for three: -1 moves the split
    const std::int32_t split = app.split_x();
    EXPECT_TRUE(app.panel_event(207));
    EXPECT_FALSE(app.third_view);
    EXPECT_EQ(app.split_x(), split - 32);
    EXPECT_TRUE(app.panel_event(154));
    EXPECT_FALSE(app.dual_view);
}

TEST(GameAppPanel, FastForwardRaisesToFiveAndRestoresTheSpeed) {
    TwinGame twin;
    GameContext ctx;
    ctx.game = twin.game.get();
    GameApp app(&ctx, &ctx.manager, false, {640, 480});
    app.game_speed = 7;
    EXPECT_TRUE(app.panel_event(156));
    EXPECT_TRUE(app.fast_forward);
    EXPECT_EQ(app.game_speed, GameApp::fast_speed);
    EXPECT_TRUE(twin.game->simulation().state.fast_forward);
    EXPECT_TRUE(ctx.manager.is_open("fast_forward_banner"));
    for (int step = 1; step <= 6; ++step) {
        EXPECT_TRUE(app.panel_event(156));
        EXPECT_EQ(app.turbo_step, std::min(step, 5));
    }
    // The poll: other codes raise, 27 ends it; at most eight polls a frame.
    const std::vector<ui::HitEntry> panel{{1, 156, 600, 400, 620, 420}, {1, 150, 0, 0, 5, 5}, {}};
    const std::vector<const std::vector<ui::HitEntry>*> lists{&panel};
    const auto hits = app.fast_forward_hits(lists);
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].id, 156u);
    int polls = 0;
    app.poll_fast_forward([&](const std::vector<ui::HitEntry>&) -> std::uint16_t { return ++polls < 20 ? 156 : 0; },
                          lists, false);
    EXPECT_EQ(polls, GameApp::polls_per_frame);
    app.poll_fast_forward([](const std::vector<ui::HitEntry>&) -> std::uint16_t { return 27; }, lists, false);
    EXPECT_FALSE(app.fast_forward);
    EXPECT_EQ(app.game_speed, 7);
    EXPECT_EQ(app.turbo_step, 0);
    EXPECT_FALSE(twin.game->simulation().state.fast_forward);
    EXPECT_FALSE(ctx.manager.is_open("fast_forward_banner"));
    EXPECT_EQ(ctx.manager.stack().size(), 0u); // raising reopened the one banner, never a second

    // The simulation clearing its flag ends it at the next frame.
    app.start_fast_forward();
    twin.game->simulation().state.fast_forward = false;
    app.poll_fast_forward([](const std::vector<ui::HitEntry>&) -> std::uint16_t { return 0; }, lists, false);
    EXPECT_FALSE(app.fast_forward);

    // Classic: no multiplier, and the poll sees no buttons.
    GameApp classic(&ctx, &ctx.manager, true, {640, 480});
    classic.start_fast_forward();
    classic.raise_turbo();
    EXPECT_EQ(classic.turbo_step, 0);
    EXPECT_EQ(classic.fast_forward_hits(lists).size(), 1u);
    classic.end_fast_forward();
}
