/*
 * Exercises the game screen of the app layer: how up to three map views and their panels share the
 * canvas, what the panel's button codes do, and what reaches the framebuffer. The pure layout
 * tests pass null for the context and the window manager. The others run over GameContext, which
 * hands out the session a TwinGame owns and both records and runs the commands. PanelScreen adds a
 * framebuffer and generated pictures, so that a drawn pixel can be told from an untouched one.
 * Several tests are tables whose rows run in order on one app, so a row's expected values build on
 * the rows before it.
 */
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <vlm/app/game_app.hpp>
#include <vlm/app/right_panel.hpp>
#include <vlm/app/session.hpp>
#include <vlm/sim/simulation.hpp>
#include <vlm/ui/map_frame.hpp>

#include "log_capture.hpp"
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
        // Windows are found by position, so each missing slot up to 27 gets a filler that carries
        // its own index as its number. A list that already reaches 27 is left alone.
        while (windows.size() <= 27)
            windows.push_back(test::fmt_window(static_cast<std::int32_t>(windows.size()), 200, 60, {}));
    }
    // Borrowed: the session belongs to a TwinGame. While this is null the context stands for "no
    // game running", which some tests switch to on purpose.
    GameSession* game = nullptr;
    GameSession* session() override { return game; }
    // Passes each command on twice. The first call records it and its result is dropped; the
    // second names WindowContext, which goes past the recording override and runs the command.
    // Without the second call the game's state would stay put, and later steps that compare
    // against it would see an old value.
    sim::cmd::Result issue(const sim::cmd::Command& command) override {
        RecordingContext::issue(command);
        return WindowContext::issue(command);
    }
    // Collects the view levels from all commands recorded since the context was made, in the order
    // they were issued. A caller therefore compares with the full history, not with the last step
    // alone.
    std::vector<std::int32_t> levels_sent() const {
        std::vector<std::int32_t> levels;
        for (const auto& command : commands)
            if (const auto* level = std::get_if<sim::cmd::SetViewLevel>(&command)) levels.push_back(level->level);
        return levels;
    }
};

struct TwinGame {
    // Declared before `game`, so the session is destroyed first, while the directory it was loaded
    // from is still held.
    test::TempDir dir;
    std::unique_ptr<GameSession> game;
    TwinGame() {
        // The files must be on disk before new_game loads MAP03 from the same directory.
        cli::test::write_twin_game(dir.path());
        game = GameSession::new_game(dir / "MAP03", 3, &cli::test::twin_tables(), {}, {}, nullptr, nullptr, false);
    }
};

/// Every shown view's x and width, index order.
std::vector<std::pair<std::int32_t, std::int32_t>> spans(const GameApp& app) {
    std::vector<std::pair<std::int32_t, std::int32_t>> out;
    // The y and height are left out, so the expected values do not depend on the canvas height.
    for (const Rect& r : app.split_view_rects())
        out.emplace_back(r.x, r.width);
    return out;
}

} // namespace

// At ratio 0.5 both views come out equally wide. For a canvas of 1920 the split 976 gives the main
// view 1760 - 976 = 784 and the second 976 - 160 - 32 = 784. At the ends one view shrinks to 128:
// ratio 0.0 at stage 3 leaves the second 320 - 160 - 32, ratio 1.0 leaves the main view 1760 -
// 1632.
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
        // The ratio is written as a plain field, so the test asks for the relayout itself before
        // it reads any position.
        app.split_ratio = c.ratio;
        app.relayout();
        EXPECT_EQ(app.split_x(), c.split);
        // The second panel stands between the two maps: its right edge is the split, where the
        // main view begins, and its left edge is where the second view ends. The main view comes
        // first in the list although it stands furthest right.
        const std::int32_t left = c.split - app::panel_width(c.second_stage);
        const std::int32_t W = app.map_right();
        EXPECT_EQ(spans(app),
                  (std::vector<std::pair<std::int32_t, std::int32_t>>{{c.split, W - c.split}, {32, left - 32}}));
        EXPECT_EQ(app.panel_layout(1).satellite_x, left);
        // The buttons take the last 48 pixels of the panel at each stage, so their x follows from
        // the split alone and not from the panel's width.
        EXPECT_EQ(app.panel_layout(1).buttons_x, c.split - 48);
    }
}

TEST(GameAppViews, ThreeViewsFitFromThreeHundredTwentyPixelsEach) {
    // W - 32 - 160 - 160 = 3 * 320 at a canvas 1472 wide.
    GameApp app(nullptr, nullptr, false, {1472, 600});
    app.set_dual(true);
    ASSERT_TRUE(app.three_view_fit().fits);
    // Set before the third view opens, because opening it hands the second view's level on:
    // views[2] ends up at 9. The scroll speed 5 already in the third slot survives the opening, as
    // the check after the resize shows.
    app.views[1].camera = {{7, 4}, {}};
    app.views[1].level = 9;
    app.views[2].scroll_speed = 5;
    app.open_third_view();
    // Traced from the right: the map ends at 1472 - 160 = 1312, and 1312 - 320 = 992. A panel of
    // 160 and a view of 320 further left give 512, and once more 32, which is exactly the edge of
    // the left strip.
    EXPECT_EQ(spans(app), (std::vector<std::pair<std::int32_t, std::int32_t>>{{992, 320}, {512, 320}, {32, 320}}));
    EXPECT_EQ(app.views[2].level, 9);

    // One pixel less: the main view closes at the next relayout and the others move right.
    app.set_canvas({1471, 600});
    EXPECT_FALSE(app.third_view);
    EXPECT_TRUE(app.dual_view);
    EXPECT_TRUE(app.relayout_pending);
    // The slots shift down by one. Level 9 was the second view's and now stands in slot 0; speed 5
    // was the third's and now stands in slot 1. The speed 1 in slot 0 came along from the old
    // second view.
    EXPECT_EQ(app.views[0].level, 9);
    EXPECT_EQ(app.views[1].scroll_speed, 5);
    EXPECT_EQ(app.views[0].scroll_speed, 1);

    // A third view that does not fit has its panel against the left strip and no map.
    GameApp narrow(nullptr, nullptr, false, {640, 480});
    narrow.set_dual(true);
    // Set directly instead of through open_third_view(), to force the state in which the view has
    // no room.
    narrow.third_view = true;
    for (const auto& [stage, right] : {std::pair{1, 80}, {2, 128}, {3, 192}}) {
        narrow.views[2].stage = stage;
        // The left strip's 32 plus the panel's width at that stage: 32 + 48, 32 + 96 and 32 + 160.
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
    // A pick beyond the shown views is legal to store; picked_view() brings it down to the last
    // one shown. With three views 7 reads as 2, and after one of them closes the answer is 1.
    app.pick_view = 7;
    EXPECT_EQ(app.picked_view(), 2);
    const Rect third = app.view_rect(2);
    // Only the map rectangles count as views, and a view's left edge column belongs to it. A point
    // on a panel or on the bottom bar gives no view, although it lies on the canvas.
    EXPECT_EQ(app.view_at({third.x + 5, third.y + 5}), 2);
    EXPECT_EQ(app.view_at({app.view_rect(0).x, third.y}), 0);
    EXPECT_EQ(app.view_at({app.panel_layout(1).satellite_x + 2, third.y + 5}), std::nullopt);
    EXPECT_EQ(app.view_at({40, app.extension().bottom_bar.y + 1}), std::nullopt);

    // Closing the second view moves the third into its place.
    app.close_view(1);
    EXPECT_FALSE(app.third_view);
    EXPECT_EQ(app.views[1].level, 4);
    EXPECT_EQ(app.picked_view(), 1);
    // With two views left, closing slot 1 ends the split and the remaining view takes the whole of
    // main_view().
    app.close_view(1);
    EXPECT_FALSE(app.dual_view);
    EXPECT_EQ(app.split_view_rects(), std::vector<Rect>{app.main_view()});

    // Classic: the dual view takes clicks, split at the fixed x.
    GameApp classic(nullptr, nullptr, true, {640, 480});
    classic.set_dual(true);
    // With the dual view on, Classic overrules the stored pick: 0 is asked for and view 1 is the
    // answer.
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
        // The level the view keeps, held to 0..15: 20 becomes 15 and -3 becomes 0.
        std::int32_t stored;
        // The level expected in a command, if one goes out. Levels from 3 up count as the same
        // when deciding whether to send, but the command carries the stored level. After 1, a 4
        // compares 3 with 1 and is sent as 4; the 7 that follows compares 3 with 3 and stays
        // silent, though the view still stores it.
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
        // The whole history is compared, so a surplus command from a row that should be silent
        // fails right there.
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
        // Turning past a limit leaves no debt behind. After the -2.0 at half size, two turns of
        // 0.5 are enough to get back to full size; if the surplus were kept, they would only begin
        // to pay it off.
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
        // The main view's zoom is held in two places, and both have to agree after each turn.
        EXPECT_EQ(app.main_zoom.mode, t.zoom);
    }
}

TEST(GameAppViews, ShotRequestParsesOrChangesNothing) {
    struct Case {
        // A position, then optionally zoom, level and the dual view. Parsing is all or nothing:
        // "40,60,,x" starts with a good position and still must not move the camera. 99999999999
        // lies beyond 32 bits, and a letter behind a number or a plus sign before it is refused
        // too.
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
        // A relayout is asked for only on success, so this also shows that a refused text left
        // nothing pending.
        EXPECT_EQ(app.relayout_pending, c.ok);
        if (c.ok) {
            // The bounds are read after the request, when the zoom and the split it asked for are
            // already in place, so the expected camera is clamped under the same conditions.
            EXPECT_EQ(app.main_camera, render::clamp_camera({{40, 60}, {}}, app.view_camera_bounds(0)));
        } else {
            // A fresh app of the same size supplies the starting camera, which a refused request
            // must leave as it was.
            EXPECT_EQ(app.main_camera, GameApp(nullptr, nullptr, false, {640, 480}).main_camera);
        }
        // The dual view looks at the same place, but each view is clamped to bounds of its own.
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
    // The button's box runs from left to left + 20 and from 290 to 310, so it covers the point
    // pressed at (left + 10, 300). The default entry closes the list.
    std::vector<ui::HitEntry> button{{1, 203, left, 290, left + 20, 310}, {}};
    const std::vector<const std::vector<ui::HitEntry>*> on_button{&button};
    // The last two arguments are "button held" and "newly pressed". A press that lands on a button
    // belongs to the button, so no drag starts.
    EXPECT_FALSE(app.split_drag(on_button, inside, true, true));
    const std::vector<const std::vector<ui::HitEntry>*> none;
    EXPECT_TRUE(app.split_drag(none, inside, true, true));
    // The panel keeps its distance from the pointer: gripped 10 pixels inside its edge, it moves
    // by the same 200 as the pointer and does not jump to it.
    EXPECT_TRUE(app.split_drag(none, {inside.x + 200, 300}, true, false));
    EXPECT_EQ(app.panel_layout(1).satellite_x, left + 200);
    // Releasing ends the drag without using the pointer's last position: the pointer is at +400,
    // the panel stays at +200.
    EXPECT_FALSE(app.split_drag(none, {inside.x + 400, 300}, false, false));
    EXPECT_FALSE(app.split_dragging);
    EXPECT_EQ(app.panel_layout(1).satellite_x, left + 200);

    app.open_third_view();
    // A third view turns dragging off, and so does Classic: the same kind of press on the
    // background is refused.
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
        // The stage the toggle goes back to. In these presses only the shrink (200) changes it;
        // the toggle (201) goes to stage 1 and from there back to the remembered stage. With a
        // memory of 1 it would have nowhere to go, hence the opening to 3.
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
        // True means the code was recognised, not that something changed: 202 at stage 3 returns
        // true as well.
        EXPECT_TRUE(app.panel_event(p.code));
        EXPECT_EQ(app.views[1].stage, p.stage);
        EXPECT_EQ(app.views[1].stage_memory, p.memory);
    }
    // The main panel's stage waits for the next frame's relayout.
    EXPECT_TRUE(app.panel_event(147));
    EXPECT_EQ(app.views[0].stage, 2);
    EXPECT_TRUE(app.relayout_pending);

    // 99 and 1 are the ends of the scroll speed. A press at either end is still taken as a panel
    // event but leaves the value alone.
    app.views[1].scroll_speed = 99;
    EXPECT_TRUE(app.panel_event(232));
    EXPECT_EQ(app.views[1].scroll_speed, 99);
    EXPECT_TRUE(app.panel_event(231));
    EXPECT_EQ(app.views[0].scroll_speed, 1);
    EXPECT_TRUE(app.panel_event(230));
    EXPECT_EQ(app.views[0].scroll_speed, 2);
    // The main view's speed is also the map scroller's step, so the two have to change together.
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
    // From the fixed 352 the split goes to 320, and a second press leaves it there: Classic has no
    // position further left, yet the code still counts as handled.
    EXPECT_TRUE(classic.panel_event(207)); // split 32 to the left
    EXPECT_EQ(classic.split_x(), 320);
    EXPECT_TRUE(classic.panel_event(207));
    EXPECT_EQ(classic.split_x(), 320);
    EXPECT_TRUE(classic.panel_event(155));
    EXPECT_FALSE(classic.dual_view);

    GameApp app(&ctx, &ctx.manager, false, {1920, 1080});
    // Outside Classic this code is a toggle. It opens the second view here, and the same code at
    // the end of the test closes it.
    EXPECT_TRUE(app.panel_event(154));
    EXPECT_TRUE(app.dual_view);
    EXPECT_TRUE(app.panel_event(207)); // three views fit: the third opens
    EXPECT_TRUE(app.third_view);
    EXPECT_TRUE(app.panel_event(1946)); // its own button closes it
    EXPECT_FALSE(app.third_view);
    // 1200 is below the 1472 that three views with full panels need, so 207 falls back to moving
    // the split by 32, as it does in Classic.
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
    // Differs from the fast speed, so that restoring the old speed can be told apart from merely
    // leaving it.
    app.game_speed = 7;
    EXPECT_TRUE(app.panel_event(156));
    EXPECT_TRUE(app.fast_forward);
    // Starting changes four things together: the app's flag, the speed, the simulation's own flag
    // and the banner. Ending has to undo each of them.
    EXPECT_EQ(app.game_speed, GameApp::fast_speed);
    EXPECT_TRUE(twin.game->simulation().state.fast_forward);
    EXPECT_TRUE(ctx.manager.is_open("fast_forward_banner"));
    // The press above started fast forward; these only raise it. The sixth goes past the limit:
    // min(6, 5) keeps the step at 5.
    for (int step = 1; step <= 6; ++step) {
        EXPECT_TRUE(app.panel_event(156));
        EXPECT_EQ(app.turbo_step, std::min(step, 5));
    }
    // The poll: other codes raise, 27 ends it; at most eight polls a frame.
    const std::vector<ui::HitEntry> panel{{1, 156, 600, 400, 620, 420}, {1, 150, 0, 0, 5, 5}, {}};
    const std::vector<const std::vector<ui::HitEntry>*> lists{&panel};
    const auto hits = app.fast_forward_hits(lists);
    // The button 156 and the closing default entry remain. Button 150 is filtered out, so it
    // cannot be hit through this list.
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].id, 156u);
    int polls = 0;
    // The callback would answer 156 nineteen times, so only the limit per frame ends the loop.
    // Without it, a source that keeps answering would hold up the frame.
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
    // The flag is read back from the simulation as well, and that check must work on a frame where
    // no code arrives, which is why the callback returns 0.
    twin.game->simulation().state.fast_forward = false;
    app.poll_fast_forward([](const std::vector<ui::HitEntry>&) -> std::uint16_t { return 0; }, lists, false);
    EXPECT_FALSE(app.fast_forward);

    // Classic: no multiplier, and the poll sees no buttons.
    GameApp classic(&ctx, &ctx.manager, true, {640, 480});
    classic.start_fast_forward();
    classic.raise_turbo();
    EXPECT_EQ(classic.turbo_step, 0);
    // Only the closing entry is left, so even the fast-forward button cannot be hit.
    EXPECT_EQ(classic.fast_forward_hits(lists).size(), 1u);
    classic.end_fast_forward();
}

// Drawing the panels and the satellite input.

namespace {

/// A picture of rows that differ, in colours 20..179 only, so that the panel's own colours (0,
/// 12, 187, 242) stand out.
formats::IndexedImage panel_picture(std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
    formats::IndexedImage image{width, height, {}};
    // Pixels are appended row by row, so y is the outer loop. With seed 64 the pixel at (5, 3) is
    // 20 + (64 + 5 + 9) % 160 = 98. Neighbouring rows differ by 3, so a picture drawn one row off
    // is noticed.
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            image.pixels.push_back(static_cast<std::uint8_t>(20 + (seed + x + 3 * y) % 160));
    return image;
}

/// A game context whose desktop is as large as the canvas and holds the panel pictures, each a
/// pattern of its own.
struct PanelScreen {
    // Declared before the context, which points at its session, and therefore destroyed after it.
    TwinGame twin;
    GameContext ctx;
    explicit PanelScreen(render::Size canvas) {
        ctx.game = twin.game.get();
        // Colour 7 occurs neither in the generated pictures nor among the panel's own colours, so
        // a pixel that still reads 7 was not drawn. The clip is reset after the resize so that it
        // fits the new canvas.
        ctx.bench.fb.resize(canvas, 7);
        ctx.bench.desktop.canvas.reset_clip();
        auto& pictures = ctx.bench.pictures.pictures;
        std::uint8_t seed = 30;
        // Digits name the upper pictures and letters the lower ones, with the widths 48, 96 and
        // 160 of stages 1 to 3. Seeds go up by 17, so 3 gets 64 and C gets 115, and no two
        // pictures are alike.
        for (const char* stage : {"1", "2", "3", "A", "B", "C"}) {
            const std::uint32_t width = std::string("1A").find(stage[0]) != std::string::npos   ? 48
                                        : std::string("2B").find(stage[0]) != std::string::npos ? 96
                                                                                                : 160;
            pictures[std::string("MENUSAT") + stage + ".256"] = panel_picture(width, 216, seed);
            seed = static_cast<std::uint8_t>(seed + 17);
        }
        pictures["MENURPT.256"] = panel_picture(640, 32, 90);
        // The export window.
        auto& windows = ctx.bench.windows.windows;
        // Goes on from the slots that GameContext's constructor filled.
        while (windows.size() <= 29)
            windows.push_back(test::fmt_window(static_cast<std::int32_t>(windows.size()), 200, 60, {}));
    }
    std::uint8_t at(std::int32_t x, std::int32_t y) const { return ctx.bench.fb.at({x, y}); }
    const formats::IndexedImage& picture(const std::string& name) { return ctx.bench.pictures.pictures.at(name); }
    // Counts the pixels of one colour in a rectangle that may reach beyond the canvas. The bounds
    // test comes first in the condition, so a point outside is never read and simply does not
    // count.
    std::size_t count(std::uint8_t colour, render::Rect r) const {
        std::size_t n = 0;
        for (std::int32_t y = r.y; y < r.y + r.height; ++y)
            for (std::int32_t x = r.x; x < r.x + r.width; ++x)
                n += ctx.bench.fb.contains({x, y}) && at(x, y) == colour ? 1 : 0;
        return n;
    }
};

std::uint8_t picture_pixel(const formats::IndexedImage& picture, std::uint32_t x, std::uint32_t y) {
    // Rows are stored one after another; x and y must lie inside the picture, as the index is not
    // checked.
    return picture.pixels[y * picture.width + x];
}

} // namespace

TEST(GameAppDrawing, SecondPanelStretchesItsLowerPictureDownToTheBar) {
    PanelScreen screen({1920, 1080});
    GameApp app(&screen.ctx, &screen.ctx.manager, false, {1920, 1080});
    app.set_dual(true);
    const app::RightPanelLayout layout = app.panel_layout(1);
    app.draw_panel(1, true, false);
    const auto& upper = screen.picture("MENUSAT3.256");
    const auto& lower = screen.picture("MENUSATC.256");
    const std::int32_t left = layout.satellite_x;
    // The upper picture starts at y 16 and its 216 rows end at 231. The lower one follows from 232
    // to 447, where its last row, 215, falls.
    EXPECT_EQ(screen.at(left + 5, 16 + 3), picture_pixel(upper, 5, 3));
    EXPECT_EQ(screen.at(left + 5, 232 + 100), picture_pixel(lower, 5, 100));
    // Row 215 fills what lies below 448, down to the report bar, which is drawn again over it.
    const render::Rect bar = app.extension().bottom_bar;
    // Guards the sample at y 600 below: it must lie between the picture's end and the bar for the
    // check to mean anything.
    ASSERT_GT(bar.y, 600);
    EXPECT_EQ(screen.at(left + 5, 447), picture_pixel(lower, 5, 215));
    EXPECT_EQ(screen.at(left + 5, 600), picture_pixel(lower, 5, 215));
    EXPECT_EQ(screen.at(left + 5, bar.y - 1), picture_pixel(lower, 5, 215));
    // A second bench draws the whole report bar from the same picture. What the panel drew over
    // its own foot must match it at the panel's first column, in the middle and at its last
    // column, buttons_x + 47, on the bar's top and bottom rows.
    test::DesktopBench reference;
    reference.fb.resize({1920, 1080}, 7);
    reference.desktop.canvas.reset_clip();
    reference.pictures.pictures["MENURPT.256"] = screen.picture("MENURPT.256");
    ui::draw_report_bar(reference.desktop, app.extension());
    for (const std::int32_t x : {left, left + 80, layout.buttons_x + 47})
        for (const std::int32_t y : {bar.y, bar.y + bar.height - 1})
            EXPECT_EQ(screen.at(x, y), reference.fb.at({x, y})) << x << "," << y;
    // Nothing of the bar was drawn beside the panel.
    EXPECT_EQ(screen.at(left - 1, bar.y), 7);

    // The main panel keeps its lower picture as it is; Classic draws none lengthened either.
    screen.ctx.bench.fb.clear(7);
    app.draw_panel(0, true, false);
    EXPECT_EQ(screen.at(app.panel_layout(0).satellite_x + 5, 600), 7);
}

TEST(GameAppDrawing, CreditLineScrollSpeedAndPictureButtonLabel) {
    PanelScreen screen({640, 480});
    struct Case {
        bool classic;
        std::int32_t stage;
        bool credit;
    };
    // clang-format off
    const Case cases[] = {
        {false, 3, true},
        {false, 2, false},
        {true,  3, false},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "classic " << c.classic << " stage " << c.stage);
        // The rows share one framebuffer, so the previous row's panel has to go before anything is
        // counted.
        screen.ctx.bench.fb.clear(7);
        GameApp app(&screen.ctx, &screen.ctx.manager, c.classic, {640, 480});
        app.views[0].stage = c.stage;
        app.views[0].scroll_speed = 7;
        app.relayout();
        const app::RightPanelLayout layout = app.panel_layout(0);
        app.draw_panel(0, true, false);
        // The credit line reads upwards in one five-pixel column band of the panel.
        const std::size_t credit = screen.count(242, {layout.satellite_x + 150, 30, 5, 120});
        EXPECT_EQ(credit > 40, c.credit) << credit;
        // The whole canvas holds no more of this colour than the band does, so no part of the line
        // strays outside it.
        EXPECT_EQ(screen.count(242, {0, 0, 640, 480}), credit);
        // The two-digit speed: a blank, then the 7.
        const std::int32_t right = app.panel_right(0);
        // Each digit has a cell eight pixels wide, the units at right - 20 and the tens at right -
        // 28. A speed below ten leaves the tens blank and shows no leading zero.
        EXPECT_EQ(test::cell_code(screen.ctx.bench.fb, right - 20, 299, 0), '7');
        EXPECT_EQ(test::cell_code(screen.ctx.bench.fb, right - 28, 299, 0), ' ');
        // The picture button's label: only outside Classic, "BMP" centred with the screen mark.
        const std::int32_t x0 = layout.buttons_x;
        // Characters advance by nine, so the three take 27 of the 29 pixels available: (29 - 27) /
        // 2 + 9 = 10, and the next two stand at 19 and 28.
        EXPECT_EQ(test::cell_code(screen.ctx.bench.fb, x0 + 10, 333, 187), c.classic ? 0 : 'B');
        if (!c.classic) {
            EXPECT_EQ(test::cell_code(screen.ctx.bench.fb, x0 + 19, 333, 187), 'M');
            EXPECT_EQ(test::cell_code(screen.ctx.bench.fb, x0 + 28, 333, 187), 'P');
            // The mark's shape is checked at its corner: this pixel still shows the button's
            // background, while its neighbours to the right and below have the mark's colour.
            EXPECT_EQ(screen.at(x0 + 37, 336), screen.at(x0 + 9, 336));
            EXPECT_EQ(screen.at(x0 + 38, 336), 187);
            EXPECT_EQ(screen.at(x0 + 37, 337), 187);
        }
    }
}

TEST(GameAppDrawing, PictureButtonFollowsTheJobsPerCent) {
    PanelScreen screen({640, 480});
    GameApp app(&screen.ctx, &screen.ctx.manager, false, {640, 480});
    screen.ctx.services.values.modern.better_pictures = true;
    screen.ctx.services.values.modern.picture_format = content::ImageFormat::png;
    const std::int32_t x0 = app.panel_layout(0).buttons_x;
    // With true the button is drawn in any case; with false, as further down, only when the value
    // to show differs from shown_progress.
    app.draw_picture_button(true, -1);
    EXPECT_EQ(app.shown_progress, -1);
    EXPECT_EQ(test::cell_code(screen.ctx.bench.fb, x0 + 10, 333, 187), 'P');
    EXPECT_EQ(screen.at(x0 + 38, 336), screen.at(x0 + 9, 336)) << "no screen mark with better pictures";
    // A job without a renderer ends at once at 0 %: "0%" stands at x0 + (29 - 18) / 2 + 9.
    app.picture_job = std::make_unique<app::PictureJob>(app::PictureInput{
        nullptr, screen.twin.game->current_map(), {}, std::nullopt, {}, 1, content::ImageFormat::png, "unused.PNG"});
    // Waits until the job is over, so that the per cent drawn next can no longer change.
    while (!app.picture_job->done())
        std::this_thread::yield();
    app.draw_picture_button(false, -1);
    EXPECT_EQ(app.shown_progress, 0);
    // 11 / 2 rounds down to 5, so the first character stands at 5 + 9 = 14 and the second nine
    // further on, at 23.
    EXPECT_EQ(test::cell_code(screen.ctx.bench.fb, x0 + 14, 333, 187), '0');
    EXPECT_EQ(test::cell_code(screen.ctx.bench.fb, x0 + 23, 333, 187), 0x65) << "the game font's per-cent sign";
    // Unchanged: not drawn again.
    screen.ctx.bench.fb.fill({x0 + 9, 332, 31, 9}, 3);
    app.draw_picture_button(false, -1);
    EXPECT_EQ(screen.at(x0 + 14, 333), 3);
    // The poll clears away the finished job: the format's label comes back, and the outcome is
    // told in a single text message.
    app.poll_map_picture();
    EXPECT_EQ(app.shown_progress, -1);
    EXPECT_EQ(test::cell_code(screen.ctx.bench.fb, x0 + 10, 333, 187), 'P');
    ASSERT_EQ(screen.ctx.text_messages.size(), 1u);
}

TEST(GameAppDrawing, SatelliteClickBarAndHover) {
    PanelScreen screen({640, 480});
    GameApp app(&screen.ctx, &screen.ctx.manager, false, {640, 480});
    ui::InputRouter& input = screen.ctx.bench.desktop.input;
    const render::Camera start = app.main_camera;
    // Nothing is drawn on the satellite yet: a click and a bar press do nothing.
    input.pointer = {520, 60};
    // The code is recognised and returns true even though there is no satellite picture to click
    // in; the unchanged camera is what shows that nothing happened.
    EXPECT_TRUE(app.panel_event(157));
    EXPECT_EQ(app.main_camera, start);
    app.draw_panel(0, true, true);
    EXPECT_FALSE(app.satellites[0].shown) << "no satellite without the program's table";

    // The satellite can be drawn only with this table. The panel is then drawn once more, because
    // the overlay's geometry and view frame are checked as that drawing leaves them.
    app.satellite_table = app::read_satellite_table(cli::test::twin_exe(), cli::test::sim_run_exe_builds());
    ASSERT_TRUE(app.satellite_table);
    app.draw_panel(0, true, true);
    // A reference, so each check below sees the overlay as the last event left it. The old view
    // frame is copied instead, since it has to survive the click.
    const app::SatelliteOverlay& overlay = app.satellites[0];
    ASSERT_TRUE(overlay.shown);
    ASSERT_TRUE(overlay.view_frame);
    const auto& g = overlay.geometry;
    EXPECT_EQ(g.left, app.panel_layout(0).satellite_x + 18);

    // A click in the satellite's picture moves the camera there and the frame with it.
    const render::BoxEdges frame = *overlay.view_frame;
    input.pointer = {g.right - 10, g.bottom - 10};
    EXPECT_TRUE(app.panel_event(157));
    EXPECT_NE(app.main_camera, start);
    ASSERT_TRUE(overlay.view_frame);
    EXPECT_NE(*overlay.view_frame, frame);

    // The bar: a press scrolls the satellite, and the held button follows the pointer.
    input.pointer = {g.right - 2, g.bar_top + 2};
    input.left_down = true;
    EXPECT_TRUE(app.panel_event(158));
    const std::int32_t scrolled = app.views[0].satellite_step;
    EXPECT_GT(scrolled, 0);
    EXPECT_EQ(app.satellite_drag_view, 0);
    // The drag reads the pointer and the button by itself, without a new panel event. Moving to
    // the left end lowers the step, and once the button is up the next call ends the drag. No drag
    // is -1, because 0 is a valid view index.
    input.pointer = {g.left, g.bar_top + 2};
    app.follow_satellite_drag(false);
    EXPECT_LT(app.views[0].satellite_step, scrolled);
    input.left_down = false;
    app.follow_satellite_drag(false);
    EXPECT_EQ(app.satellite_drag_view, -1);

    // Hover: the marker follows the pointer over the picture and goes when it leaves.
    const render::Framebuffer8 before = screen.ctx.bench.fb;
    input.pointer = {(g.left + g.right) / 2, (g.top + g.bottom) / 2};
    app.track_satellite_hover();
    EXPECT_TRUE(overlay.marker_shown);
    EXPECT_FALSE(test::same_pixels(screen.ctx.bench.fb, before));
    input.pointer = {100, 100};
    app.track_satellite_hover();
    EXPECT_FALSE(overlay.marker_shown);
    EXPECT_TRUE(test::same_pixels(screen.ctx.bench.fb, before));
    input.pointer = {(g.left + g.right) / 2, (g.top + g.bottom) / 2};
    app.track_satellite_hover();
    app.hide_satellite_highlights();
    EXPECT_TRUE(test::same_pixels(screen.ctx.bench.fb, before));
}

TEST(GameAppDrawing, RightClickOnThePictureButtonCyclesThePictureMode) {
    PanelScreen screen({1920, 1080});
    GameApp app(&screen.ctx, &screen.ctx.manager, false, {1920, 1080});
    ui::InputRouter& input = screen.ctx.bench.desktop.input;
    const std::int32_t x0 = app.panel_layout(0).buttons_x;
    struct Click {
        render::Point at;
        bool left_held;
        // The button takes x0 + 6 to x0 + 40 and y 329 to 343, edges included. The first two rows
        // are opposite corners, the next two lie one pixel outside to the right and above.
        bool taken;
    };
    // clang-format off
    const Click clicks[] = {
        {{x0 + 6,  329}, false, true},
        {{x0 + 40, 343}, false, true},
        {{x0 + 41, 343}, false, false},
        {{x0 + 20, 328}, false, false},
        {{x0 + 20, 335}, true,  false}, // the left button held
    };
    // clang-format on
    for (const Click& c : clicks) {
        SCOPED_TRACE(testing::Message() << c.at.x - x0 << "," << c.at.y);
        input.pointer = c.at;
        input.left_down = c.left_held;
        input.right_presses = 1;
        EXPECT_EQ(app.picture_button_right_click(), c.taken);
        // A click that is taken is used up. One that is refused keeps its count, so that something
        // else can still handle it.
        EXPECT_EQ(input.right_presses, c.taken ? 0 : 1);
    }
    // The second panel's button is taken only while that view is shown.
    input.left_down = false;
    input.right_presses = 1;
    app.set_dual(true);
    // Read while the second view is shown. The press refused after the view is closed is still
    // pending, so the same press is taken as soon as the view is back.
    const std::int32_t x1 = app.panel_layout(1).buttons_x;
    input.pointer = {x1 + 20, 335};
    app.set_dual(false);
    EXPECT_FALSE(app.picture_button_right_click());
    app.set_dual(true);
    EXPECT_TRUE(app.picture_button_right_click());
    // The click also makes its own view the one to export.
    EXPECT_EQ(app.export_view(), 1);

    // Off, BMP, PNG, JPG, off again: leaving JPG sets the format back to BMP.
    app::ModernOptions& modern = screen.ctx.services.values.modern;
    // The clicks above have already moved the mode on, so it is set to JPG explicitly before the
    // cycle is checked.
    modern.set_picture_mode(3);
    app.cycle_picture_mode();
    EXPECT_FALSE(modern.better_pictures);
    EXPECT_EQ(modern.picture_format, content::ImageFormat::bmp);
    app.cycle_picture_mode();
    EXPECT_EQ(modern.picture_mode(), 1);

    GameApp classic(&screen.ctx, &screen.ctx.manager, true, {640, 480});
    input.pointer = {classic.panel_layout(0).buttons_x + 20, 335};
    input.right_presses = 1;
    EXPECT_FALSE(classic.picture_button_right_click());
}

TEST(GameAppPictures, ScreenPaletteOfTheGamesDateElseTheGreyRamp) {
    test::LogCapture logs;
    PanelScreen screen({640, 480});
    GameApp app(&screen.ctx, &screen.ctx.manager, false, {640, 480});
    const sim::GameState& state = screen.twin.game->simulation().state;
    // The expected palette is worked out from the game's own month and hour and the current
    // option, so the test does not depend on which date the twin game starts at.
    app::PaletteScene scene;
    scene.map_screen = true;
    scene.month = state.month;
    scene.hour = state.hour;
    scene.day_night = screen.ctx.services.values.day_night;
    const app::PaletteChoice expected = app::screen_palette(scene);
    std::vector<app::PaletteChoice> asked;
    formats::Palette found{};
    bool has = true;
    // Both locals are captured by reference: clearing `has` later changes what the installed
    // lookup answers, and `found` must live as long as the lookup, because its address is handed
    // out.
    app.palette_lookup = [&](const app::PaletteChoice& choice) -> const formats::Palette* {
        asked.push_back(choice);
        return has ? &found : nullptr;
    };
    app.export_screen_bmp(0);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], expected);
    // Nothing may be logged while a palette is found, so the single message counted further down
    // can only come from the second export.
    EXPECT_EQ(test::log_count("no screen palette"), 0u);
    has = false;
    app.export_screen_bmp(0);
    EXPECT_EQ(test::log_count(fmt::format("BMP export: no screen palette {} bank {}, the file gets a grey ramp",
                                          expected.file, expected.index)),
              1u);
}

// The map screen drawn whole opens the vehicle panel once, and only with a game running.
TEST(GameAppPanel, MapScreenOpensTheVehiclePanelOnceInARunningGame) {
    GameContext ctx;
    GameApp app(&ctx, &ctx.manager, false, {640, 480});
    app.open_vehicle_panel();
    EXPECT_FALSE(ctx.manager.is_open("vehicle_panel")) << "no game, no panel";
    TwinGame twin;
    ctx.game = twin.game.get();
    app.open_vehicle_panel();
    app.open_vehicle_panel();
    ASSERT_TRUE(ctx.manager.is_open("vehicle_panel"));
    // is_open() would not notice a second copy, so the stack is counted. The entry pointer is
    // tested before its name is read, because a window on the stack may have none.
    EXPECT_EQ(
        std::ranges::count_if(ctx.manager.stack(),
                              [](const app::OpenWindow& w) { return w.entry && w.entry->name == "vehicle_panel"; }),
        1);
}

TEST(GameAppDrawing, SpeedDigitsRedrawOnlyOnAChange) {
    PanelScreen screen({1920, 1080});
    GameApp app(&screen.ctx, &screen.ctx.manager, false, {1920, 1080});
    app.set_dual(true);
    struct Press {
        std::uint16_t code;
        std::int32_t start;
        bool drawn;
        char units;
    };
    // clang-format off
    const Press presses[] = {
        {232, 99, false, 0},   // the second view at 99 stays there
        {233, 99, true,  '8'},
        {233, 1,  false, 0},   // at 1 stays there
        {232, 41, true,  '2'},
    };
    // clang-format on
    for (const Press& p : presses) {
        SCOPED_TRACE(p.code);
        // Writing the field draws nothing. The patch of colour 3 then covers both digit cells, so
        // a press that changes the speed writes over it (99 to 98 shows '8', 41 to 42 shows '2')
        // and a press at a limit leaves it.
        app.views[1].scroll_speed = p.start;
        const std::int32_t right = app.panel_right(1);
        screen.ctx.bench.fb.fill({right - 28, 299, 16, 16}, 3);
        EXPECT_TRUE(app.panel_event(p.code));
        if (p.drawn)
            EXPECT_EQ(test::cell_code(screen.ctx.bench.fb, right - 20, 299, 0), p.units);
        else
            EXPECT_EQ(screen.at(right - 20, 299), 3);
    }
}

TEST(GameAppViews, ThePointerPicksTheViewThatTakesClicks) {
    PanelScreen screen({1920, 1080});
    GameApp app(&screen.ctx, &screen.ctx.manager, false, {1920, 1080});
    ui::InputRouter& input = screen.ctx.bench.desktop.input;
    ui::MapScrollerSettings scrolling = app.scroller.settings();
    // Map dragging is switched on because the fourth step needs a drag in progress.
    scrolling.drag = true;
    app.scroller.configure(scrolling);
    app.set_dual(true);
    const Rect main = app.view_rect(0);
    const Rect second = app.view_rect(1);
    const render::Point in_main{main.x + 10, main.y + 10};
    const render::Point in_second{second.x + 10, second.y + 10};
    struct Step {
        render::Point pointer;
        bool held;
        // New presses are counted apart from the held state. Held with no new press means the
        // button went down somewhere else, and the pick must not follow the pointer then.
        std::int32_t presses;
        bool dragging;
        int picked;
    };
    // clang-format off
    const Step steps[] = {
        {in_main,   false, 0, false, 0},
        {in_second, true,  0, false, 0}, // held from a press elsewhere: stays
        {in_second, true,  1, false, 1}, // a new press
        {in_main,   false, 0, true,  1}, // the map dragged: stays
        {in_main,   false, 0, false, 0},
        {{main.x + 10, app.extension().bottom_bar.y + 2}, false, 0, false, 0}, // the bar is no view
    };
    // clang-format on
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << s.pointer.x << "," << s.pointer.y);
        input.pointer = s.pointer;
        input.left_down = s.held;
        input.left_presses = s.presses;
        if (s.dragging)
            app.scroller.drag_begin({0, 0});
        else
            app.scroller.drag_end();
        app.update_pick_view();
        EXPECT_EQ(app.picked_view(), s.picked);
    }
    app.scroller.drag_end();
    // Fast forward and Classic keep the pick.
    input.pointer = in_second;
    // The pointer already rests on the second view, so only the flag holds the pick back. Once it
    // is cleared, the same pointer position picks view 1.
    app.fast_forward = true;
    app.update_pick_view();
    EXPECT_EQ(app.picked_view(), 0);
    app.fast_forward = false;
    app.update_pick_view();
    EXPECT_EQ(app.picked_view(), 1);
}
