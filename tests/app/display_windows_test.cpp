/*
 * Drives the small map view windows, the codes window and the level peek through a recording
 * context, without a real map screen. Windows come from the registry by name, are opened, fed
 * event numbers and closed, and the context notes each setting they hand to the view. The order
 * matters: some settings are applied at once and others on close, so the tests look at the record
 * at both moments. Pixels are read from the context's frame buffer to check what was drawn and put
 * back.
 */
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <vlm/app/audio/audio_sink.hpp>
#include <vlm/app/choice_highlight.hpp>
#include <vlm/app/display_windows.hpp>
#include <vlm/app/panel_events.hpp>
#include <vlm/app/window_registry.hpp>

#include "log_capture.hpp"
#include "window_fixtures.hpp"

using namespace vlm;
using app::Step;

namespace {

/// Numbers read aloud, and nothing else of the sound.
struct Speech final : app::audio::AudioService {
    std::vector<int> said;
    bool play_clip(std::string_view) override { return false; }
    void set_season_music(int) override {}
    void play_song(int) override {}
    void resume_music() override {}
    void say_number(int number) override { said.push_back(number); }
    void stop_speech() override {}
    bool is_speaking() override { return false; }
};

/// A map screen of one view whose settings the windows read and set, over a desktop that has the
/// view windows' descriptions.
struct ViewContext : test::RecordingContext {
    // The view starts unrotated on level 15, the top one. Emptying the optional stands for being
    // off the map screen.
    std::optional<app::MapViewSettings> view{app::MapViewSettings{1, false, 15}};
    std::vector<app::MapViewSettings> set;
    // Windows are placed from this edge: x is the edge less the window's width less 48, so the 240
    // wide window 20 lands at 640 - 240 - 48 = 352.
    int right_edge = 640;
    Speech speech;
    bool with_audio = true;

    ViewContext() {
        auto& w = bench.windows.windows;
        w[20] = test::fmt_window(
            20, 240, 64, {app::fmt_record('B', {8, 20, 100, 18}, "N"), app::fmt_record('B', {120, 20, 100, 18}, "G")});
        w[21] =
            test::fmt_window(21, 224, 64,
                             {app::fmt_record('B', {8, 20, 64, 18}, "0"), app::fmt_record('B', {80, 20, 64, 18}, "1"),
                              app::fmt_record('B', {152, 20, 64, 18}, "X")});
        w[22] = test::fmt_window(22, 96, 176, {});
    }
    std::optional<app::MapViewSettings> view_settings(int) override { return view; }
    // Besides recording the call, this updates the view, so a window that reads the settings again
    // sees its own last change.
    void set_map_view(int, const app::MapViewSettings& s) override {
        set.push_back(s);
        view = s;
    }
    int view_right_edge(int) override { return right_edge; }
    app::audio::AudioService* audio() override { return with_audio ? &speech : nullptr; }
};

std::unique_ptr<app::GameWindow> window(std::string_view name) {
    // The name must be in the registry, since the result is dereferenced straight away. The
    // factory receives its own row.
    const app::WindowEntry& row = *app::find_window_entry(name);
    return row.factory(row);
}

} // namespace

TEST(MapViewWindows, LevelNamesAndHeightLabels) {
    struct Level {
        int level;
        std::string name;
        std::string height;
    };
    // clang-format off
    const Level levels[] = {
        {0, "-3", "-12"}, {1, "-2", "- 8"}, {2, "-1", "- 4"}, {3, "00", "0"}, {4, "01", "+ 4"}, {5, "02", "+ 8"},
        {6, "03", "+12"}, {15, "12", "+48"},
    };
    // clang-format on
    for (const Level& l : levels) {
        SCOPED_TRACE(l.level);
        EXPECT_EQ(app::level_name(l.level), l.name);
        // The height label takes the level less 3 and shows four units per step: level 1 gives -2
        // and "- 8", level 15 gives 12 and "+48". Single digits are padded with a space, and zero
        // has neither sign nor padding.
        EXPECT_EQ(app::level_height_label(l.level - 3), l.height);
    }
}

TEST(MapViewWindows, DisplayRotationAndLevelChangeTheActiveView) {
    // Display size: placed beside the right panel, applied on close.
    {
        ViewContext ctx;
        auto w = window("display_mode");
        ASSERT_EQ(w->open(ctx), Step::keep);
        EXPECT_EQ(w->origin, (render::Point{352, 320}));
        // Event 1005 leaves the window open and the choice alone; 1001 picks mode 2 and asks to
        // close. The view is not touched until close() runs, hence the empty record just before
        // it.
        EXPECT_EQ(w->on_event(ctx, 1005), Step::keep);
        EXPECT_EQ(w->on_event(ctx, 1001), Step::close);
        EXPECT_TRUE(ctx.set.empty());
        w->close(ctx);
        ASSERT_EQ(ctx.set.size(), 1U);
        EXPECT_EQ(ctx.set[0], (app::MapViewSettings{2, false, 15}));
    }
    // Rotation: at once, the third button flips, closing turns the view back.
    {
        ViewContext ctx;
        auto w = window("view_rotate");
        ASSERT_EQ(w->open(ctx), Step::keep);
        EXPECT_EQ(w->origin, (render::Point{368, 320}));
        w->on_event(ctx, 1001);
        w->on_event(ctx, 1001);
        w->on_event(ctx, 1002);
        w->on_event(ctx, 1002);
        // Four events give three changes: the second 1001 asks for a rotation that is already
        // there and is dropped. The two flips then go to unrotated and back to rotated, which
        // leaves something for close() to undo.
        ASSERT_EQ(ctx.set.size(), 3U);
        EXPECT_TRUE(ctx.set[0].rotated);
        EXPECT_FALSE(ctx.set[1].rotated);
        EXPECT_TRUE(ctx.set[2].rotated);
        w->close(ctx);
        ASSERT_EQ(ctx.set.size(), 4U);
        EXPECT_FALSE(ctx.set.back().rotated);
    }
    // Level: the top row of the scale is level 15, the bottom one 0; Alt + wheel stays within
    // 0..15; the level goes to the view on close when it changed.
    {
        ViewContext ctx;
        auto w = window("view_level");
        ASSERT_EQ(w->open(ctx), Step::keep);
        ASSERT_EQ(w->hit_lists().size(), 2U);
        const ui::HitEntry grid = w->hit_lists()[1][0];
        EXPECT_EQ(grid.grid_x, 496 + 35);
        EXPECT_EQ(grid.grid_y, 272 + 36);
        const std::vector<const std::vector<ui::HitEntry>*> lists{&w->hit_lists()[1]};
        // Rows are 8 pixels high and numbered from 556 at the top, so the level is 571 less the
        // id: 556 is level 15 and 571, fifteen rows lower, is level 0.
        EXPECT_EQ(ui::find_hit(lists, {496 + 40, 272 + 37}, w->origin).id, 556U);
        EXPECT_EQ(ui::find_hit(lists, {496 + 40, 272 + 36 + 8 * 15 + 2}, w->origin).id, 571U);
        w->on_event(ctx, 571);
        // The steps build on each other: from 0 one down stays at 0, 20 up stops at 15, and 13
        // down from there gives 2.
        EXPECT_EQ(w->wheel_view_level(ctx, -1), 0);
        EXPECT_EQ(w->wheel_view_level(ctx, 20), 15);
        EXPECT_EQ(w->wheel_view_level(ctx, -13), 2);
        // The bar is filled from level 2's row down to the bottom of the scale.
        const render::Point bar{496 + 35, 272 + 35};
        // Level 2 sits in row 15 - 2 = 13, whose middle must be filled; row 12 just above belongs
        // to level 3 and must not be.
        EXPECT_EQ(ctx.bench.fb.at({bar.x + 10, bar.y + 8 * 13 + 4}), app::chosen_fill);
        EXPECT_EQ(ctx.bench.fb.at({bar.x + 10, bar.y + 8 * 12 + 4}), 11);
        w->close(ctx);
        ASSERT_EQ(ctx.set.size(), 1U);
        EXPECT_EQ(ctx.set[0].level, 2);
        // Choosing the level the view already has must not send it a setting on close.
        ViewContext same;
        auto unchanged = window("view_level");
        unchanged->open(same);
        unchanged->on_event(same, 556);
        unchanged->close(same);
        EXPECT_TRUE(same.set.empty()) << "level 15 again changes nothing";
    }
    // Off the map screen the view windows close at once.
    for (const char* name : {"display_mode", "view_rotate", "view_level"}) {
        ViewContext ctx;
        ctx.view.reset();
        EXPECT_EQ(window(name)->open(ctx), Step::close) << name;
    }
}

TEST(MapViewWindows, CodesWindowShowsAndReadsTheCodes) {
    ViewContext ctx;
    // No pictures are registered yet at this point, so the window gives up in open().
    auto missing = window("online_codes");
    EXPECT_EQ(missing->open(ctx), Step::close) << "without ONLINE.256";

    ctx.bench.pictures.pictures["ONLINE.256"] = test::pattern_picture(352, 232, 40);
    ctx.bench.pictures.pictures["SELECT.256"] = test::pattern_picture(160, 24, 90);
    // Taken before the window draws, to compare with the same pixel after close().
    const std::uint8_t before = ctx.bench.fb.at({200, 200});
    auto w = window("online_codes");
    // The capture has to start before open(), which writes the line with both numbers.
    test::LogCapture log;
    ASSERT_EQ(w->open(ctx), Step::keep);
    const std::uint32_t id = app::codes_id(app::WindowContext::fixed_machine_number);
    const std::uint32_t code = app::online_result_code(ctx);
    EXPECT_EQ(log.lines_with(fmt::format("CODES: I.D. {:05}, code {:08}", id, code)).size(), 1U);
    const std::vector<const std::vector<ui::HitEntry>*> lists{&w->hit_lists()[0]};
    EXPECT_EQ(ui::find_hit(lists, {470, 230}, w->origin).id, 7U);
    EXPECT_EQ(ui::find_hit(lists, {515, 314}, w->origin).id, 8U);
    EXPECT_EQ(ui::find_hit(lists, {313, 377}, w->origin).id, 9U);
    // Buttons 7 and 8 read out the I.D. and the code, in that order, and keep the window open; 9
    // closes it.
    EXPECT_EQ(w->on_event(ctx, 7), Step::keep);
    EXPECT_EQ(w->on_event(ctx, 8), Step::keep);
    EXPECT_EQ(ctx.speech.said, (std::vector<int>{static_cast<int>(id), static_cast<int>(code)}));
    // With no audio service the button must still be accepted, and the list of spoken numbers
    // stays at two.
    ctx.with_audio = false;
    w->on_event(ctx, 7);
    EXPECT_EQ(ctx.speech.said.size(), 2U);
    EXPECT_EQ(w->on_event(ctx, 9), Step::close);
    w->close(ctx);
    EXPECT_EQ(ctx.bench.fb.at({200, 200}), before) << "the picture's background is back";
}

TEST(MapViewWindows, LevelPeekFollowsTheLevelWithinItsLimits) {
    ViewContext ctx;
    // The peek is used directly instead of through the registry, and it does not block other
    // input. It appears at the same place as the level window.
    app::LevelPeek peek;
    ASSERT_EQ(peek.open(ctx), Step::keep);
    EXPECT_FALSE(peek.is_modal());
    EXPECT_EQ(peek.at, (render::Point{496, 272}));
    // Levels outside 0..15 are pulled to the nearest end, so 40 becomes 15 and -2 becomes 0.
    peek.set_level(ctx, 40);
    EXPECT_EQ(peek.level, 15);
    peek.set_level(ctx, -2);
    EXPECT_EQ(peek.level, 0);
    // Hiding and redrawing must not lose the level. At level 0 the bottom row, number 15, is still
    // filled, so the bar is not empty at the lowest level.
    peek.hide(ctx);
    peek.redraw(ctx);
    EXPECT_EQ(peek.level, 0);
    EXPECT_EQ(ctx.bench.fb.at({496 + 35 + 10, 272 + 35 + 8 * 15 + 4}), app::chosen_fill);
}
