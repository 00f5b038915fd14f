// The wheel's zoom on the map screen as a player turns it: game-script wheel steps through the
// window's input road, on the game's own canvas and on larger ones, keep the map under the pointer.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <vlm/app/game_app.hpp>
#include <vlm/app/game_script.hpp>
#include <vlm/app/platform_input.hpp>
#include <vlm/app/session.hpp>
#include <vlm/render/camera.hpp>
#include <vlm/render/cell_geometry.hpp>
#include <vlm/sim/transport/network.hpp>

#include "game_app_fixture.hpp"
#include "log_capture.hpp"

using namespace vlm;

namespace {

constexpr std::int64_t frame_us = 16'667;

/// A window showing the canvas at a whole scale from its top-left corner; the script's events go
/// through the translator of the program's window.
struct ScaledWindow final : app::GameScriptHost {
    ScaledWindow(app::GameApp& shown, render::Size canvas, std::int32_t scale) : game(shown), input(shown) {
        geometry.presentation.canvas = canvas;
        geometry.presentation.dest = {0, 0, canvas.width * scale, canvas.height * scale};
        geometry.presentation.scale = scale;
    }
    void handle(const platform::Event& event) override { input.translate_platform_event(event, geometry, 0); }
    Display display() override { return {geometry.presentation, game.hd_view().has_value(), {}, {}}; }
    std::string shot(const std::filesystem::path&, bool) override { return "no shots here"; }

    app::GameApp& game;
    app::PlatformInput input;
    app::PointerGeometry geometry;
};

/// Runs the script's lines, frame by frame as the program's loop does, to their end.
void play(app::GameApp& game, ScaledWindow& window, const std::string& text) {
    std::string error;
    std::optional<app::GameScript> script = app::parse_game_script(text, "zoom.jsonl", error);
    ASSERT_TRUE(script) << error;
    app::GameScriptRunner runner(std::move(*script), game, window);
    for (int frame = 0; frame < 200 && runner.pump() == app::GameScriptRunner::State::running; ++frame) {
        game.set_canvas(window.geometry.presentation.canvas);
        game.frame(frame_us, true);
        runner.end_frame();
    }
    EXPECT_EQ(runner.state(), app::GameScriptRunner::State::finished) << runner.failure();
}

/// View pixels per map pixel of a view: {numerator, denominator}.
struct Scale {
    std::int32_t numerator = 1;
    std::int32_t denominator = 1;
};

Scale scale_of(const app::GameApp& game, int view) {
    if (view == 0) return game.main_zoom.mode == 2 ? Scale{1, 2} : Scale{std::max(game.main_zoom.level, 1), 1};
    return game.views[static_cast<std::size_t>(view)].zoom == 2 ? Scale{1, 2} : Scale{};
}

/// The camera in the middle of the places its bounds allow.
render::Camera middle_of(const render::CameraBounds& bounds) {
    const render::Camera camera{{(bounds.min.x + bounds.max.x) / 2, (bounds.min.y + bounds.max.y) / 2}, {}};
    return render::clamp_camera(camera, bounds);
}

class WheelZoom : public test::GameAppOverGeneratedData {
protected:
    /// A new game's map screen on `canvas`, its main view in the middle of the map.
    std::unique_ptr<app::GameApp> map_screen(render::Size canvas) {
        auto game = make_app();
        game->set_canvas(canvas);
        game->frame(frame_us, false);
        EXPECT_TRUE(game->new_game(0));
        for (int frame = 0; frame < 2; ++frame) {
            game->set_canvas(canvas);
            game->frame(frame_us, false);
        }
        EXPECT_EQ(game->screen_kind, 1);
        game->main_camera = middle_of(game->main_bounds());
        game->map_dirty = true;
        return game;
    }
};

/// The map cell drawn at a canvas pixel of a view; a magnified main view is picked in the
/// game-size picture it enlarges.
render::Point cell_under(const app::GameApp& game, int view, render::Point pixel) {
    const bool magnified = view == 0 && game.main_zoom.mode == 1 && game.main_zoom.level >= 2;
    const std::optional<render::CellPick> pick =
        magnified ? render::pick_cell(game.zoomed_viewport(), game.session->network()->layers.mh,
                                      render::to_game_pixel({game.main_view(), game.main_zoom.level}, pixel), {})
                  : render::pick_cell(game.view_viewport(view), game.session->network()->layers.mh, pixel, {});
    EXPECT_TRUE(pick) << "no cell at " << pixel.x << ", " << pixel.y;
    return pick ? pick->cell : render::Point{};
}

/// Turns the wheel over the cell and expects it to stay under the pointer within one step of the
/// camera's snap (32 map pixels across, 16 down) and the pixel the view rounds to, on each axis
/// on which the map's edge does not stop the camera. Answers whether the rows were free.
bool expect_cell_kept(app::GameApp& game, ScaledWindow& window, int view, render::Point cell, int dy) {
    app::ScriptPixel before;
    EXPECT_EQ(app::cell_pixel(game, cell.x, cell.y, std::nullopt, view, nullptr, before), "");
    play(game, window,
         fmt::format(R"({{"do":"wheel","cell_x":{},"cell_y":{},"view":{},"dy":{}}})", cell.x, cell.y, view, dy));
    const Scale after = scale_of(game, view);
    app::ScriptPixel now;
    bool inside = false;
    EXPECT_EQ(app::cell_pixel(game, cell.x, cell.y, std::nullopt, view, &inside, now), "");
    EXPECT_TRUE(inside);
    const render::Camera camera = view == 0 ? game.main_camera : game.views[static_cast<std::size_t>(view)].camera;
    const render::CameraBounds bounds = view == 0 ? game.main_bounds() : game.view_camera_bounds(view);
    const std::string moved = fmt::format("from {}, {} to {}, {}", before.x, before.y, now.x, now.y);
    // The cells chosen lie far from the map's left and right ends.
    EXPECT_GT(camera.cell.x, bounds.min.x) << moved;
    EXPECT_LT(camera.cell.x, bounds.max.x) << moved;
    EXPECT_LE(std::abs(now.x - before.x), 32 * after.numerator / after.denominator + 1) << moved;
    // The whole map is about 115 rows high: a large view shows it from top to bottom, and there
    // the camera rests on the top row.
    const bool rows_free = camera.cell.y > bounds.min.y && camera.cell.y < bounds.max.y - 1;
    if (rows_free) {
        EXPECT_LE(std::abs(now.y - before.y), 16 * after.numerator / after.denominator + 1) << moved;
    }
    return rows_free;
}

TEST_F(WheelZoom, TheCellUnderThePointerStaysInTheMainView) {
    struct Case {
        const char* what;
        render::Size canvas;
        std::int32_t scale;
    };
    // clang-format off
    const Case cases[] = {
        {"the game's own canvas",                    {640, 480},  1},
        {"a 1280 x 960 canvas",                      {1280, 960}, 1},
        {"a 1920 x 1080 window's 960 x 540 canvas", {960, 540},  2},
    };
    // clang-format on
    // Out to half size and back, in to twice the size and back, each pair from the middle of the
    // map at full size; and from twice the size to three times and back: the wheel step and the
    // zoom it leads to.
    struct Turn {
        int dy;
        ui::MapZoom zoom;
    };
    struct Pair {
        std::int32_t magnify; ///< the main view's magnification before the pair
        std::vector<Turn> turns;
    };
    const Pair pairs[] = {
        {1, {{-1, {2, 1}}, {1, {1, 1}}}}, {1, {{1, {1, 2}}, {-1, {1, 1}}}}, {2, {{1, {1, 3}}, {-1, {1, 2}}}}};
    for (const Case& c : cases) {
        const auto game = map_screen(c.canvas);
        ScaledWindow window(*game, c.canvas, c.scale);
        const render::Rect view = game->main_view();
        const std::int32_t bottom = std::min(view.y + view.height, game->extension().bottom_bar.y);
        // A pointer in the view's upper left, one right of its middle, and two near the view's
        // lower edge, as far above it as two snap steps at three and twice the size may carry the
        // cell down.
        const render::Point pointers[] = {{view.x + view.width / 4, view.y + view.height / 4},
                                          {view.x + view.width * 2 / 3, view.y + view.height * 2 / 5},
                                          {view.x + view.width / 2, bottom - 84},
                                          {view.x + view.width / 5, bottom - 100}};
        for (const render::Point pointer : pointers)
            for (const Pair& pair : pairs) {
                game->set_zoom_level({1, 1}, {});
                game->main_camera = middle_of(game->main_bounds());
                // To the pair's first magnification by a turn over the view's middle.
                for (std::int32_t m = 1; m < pair.magnify; ++m)
                    play(*game, window,
                         fmt::format(R"({{"do":"wheel","x":{},"y":{},"dy":1}})", view.x + view.width / 2,
                                     view.y + view.height / 2));
                ASSERT_EQ(game->main_zoom, (ui::MapZoom{1, pair.magnify}));
                const render::Camera start = game->main_camera;
                const render::Point cell = cell_under(*game, 0, pointer);
                bool rows_kept = true;
                for (const Turn& turn : pair.turns) {
                    SCOPED_TRACE(fmt::format("{}: pointer ({}, {}), cell ({}, {}), wheel {} to {}/{}x", c.what,
                                             pointer.x, pointer.y, cell.x, cell.y, turn.dy, turn.zoom.mode,
                                             turn.zoom.level));
                    const bool rows_free = expect_cell_kept(*game, window, 0, cell, turn.dy);
                    rows_kept = rows_kept && rows_free;
                    EXPECT_EQ(game->main_zoom, turn.zoom);
                    // A magnified view shows only part of the map's rows on every canvas, and the
                    // game's own canvas even at full size: the rows keep the cell as the columns do.
                    if (turn.zoom.level >= 2 || (c.canvas == render::default_canvas && turn.zoom.mode == 1)) {
                        EXPECT_TRUE(rows_free);
                    }
                }
                // Zoomed back, the camera is where it started, within two snap steps (the second
                // turn is about where the cell came to rest, up to one step away); its row only
                // where the map's edge stopped neither turn.
                const render::Camera back = game->main_camera;
                const std::string moved = fmt::format("{}: camera ({}, {}) -> ({}, {})", c.what, start.cell.x,
                                                      start.cell.y, back.cell.x, back.cell.y);
                EXPECT_LE(std::abs(back.cell.x * 32 + back.offset.x - start.cell.x * 32 - start.offset.x), 64) << moved;
                if (rows_kept) {
                    EXPECT_LE(std::abs(back.cell.y * 8 + back.offset.y - start.cell.y * 8 - start.offset.y), 32)
                        << moved;
                }
            }
    }
}

TEST_F(WheelZoom, TenRoundTripsComeBackToWhereTheyBegan) {
    // Step scrolling: each zoom snaps the camera to a cell and a row pair. Ten times in and back
    // out at the same pointer, to twice and to three times the size, leave the camera within one
    // snap step of its start (snapping down at every zoom carried it up and to the left).
    struct Case {
        render::Size canvas;
        std::int32_t scale;
    };
    const Case cases[] = {{{640, 480}, 1}, {{1366, 768}, 1}, {{960, 540}, 2}};
    for (const Case& c : cases) {
        const auto game = map_screen(c.canvas);
        ASSERT_FALSE(game->settings_copy.modern.smooth_scrolling);
        ScaledWindow window(*game, c.canvas, c.scale);
        const render::Rect view = game->main_view();
        const std::int32_t bottom = std::min(view.y + view.height, game->extension().bottom_bar.y);
        const render::Point pointers[] = {{view.x + view.width / 4, view.y + view.height / 4},
                                          {view.x + view.width * 3 / 5, view.y + view.height / 2 + 7},
                                          {view.x + view.width - 41, bottom - 23}};
        for (const render::Point pointer : pointers)
            for (const int magnify : {2, 3}) {
                game->set_zoom_level({1, 1}, {});
                game->main_camera = middle_of(game->main_bounds());
                const render::Camera start = game->main_camera;
                const std::string turn_in =
                    fmt::format(R"({{"do":"wheel","x":{},"y":{},"dy":1}})", pointer.x, pointer.y) + "\n";
                const std::string turn_out =
                    fmt::format(R"({{"do":"wheel","x":{},"y":{},"dy":-1}})", pointer.x, pointer.y) + "\n";
                std::string trip;
                for (int m = 1; m < magnify; ++m)
                    trip += turn_in;
                for (int m = 1; m < magnify; ++m)
                    trip += turn_out;
                for (int round = 0; round < 10; ++round) {
                    play(*game, window, trip);
                    ASSERT_EQ(game->main_zoom, (ui::MapZoom{1, 1}));
                }
                const render::Camera back = game->main_camera;
                const std::string moved = fmt::format("{}x{}, pointer ({}, {}), {}x: camera ({}, {}) -> ({}, {})",
                                                      c.canvas.width, c.canvas.height, pointer.x, pointer.y, magnify,
                                                      start.cell.x, start.cell.y, back.cell.x, back.cell.y);
                EXPECT_EQ(back.offset, (render::Point{0, 0})) << moved;
                EXPECT_LE(std::abs(back.cell.x - start.cell.x), 1) << moved;
                EXPECT_LE(std::abs(back.cell.y - start.cell.y), 2) << moved;
            }
    }
}

TEST_F(WheelZoom, ALowerMagnificationInTheSettingsKeepsTheViewsMiddle) {
    const auto game = map_screen(render::default_canvas);
    ScaledWindow window(*game, render::default_canvas, 1);
    const render::Rect view = game->main_view();
    const render::Point cell = cell_under(*game, 0, {view.x + view.width / 2, view.y + view.height / 2});
    for (int turn = 0; turn < 2; ++turn)
        expect_cell_kept(*game, window, 0, cell, 1);
    ASSERT_EQ(game->main_zoom, (ui::MapZoom{1, 3}));
    app::ScriptPixel before;
    ASSERT_EQ(app::cell_pixel(*game, cell.x, cell.y, std::nullopt, 0, nullptr, before), "");
    // The options page allows twice the size at most now: the view zooms as the wheel zooms it.
    const test::LogCapture log("app=debug");
    game->settings_copy.modern.magnify = 2;
    game->settings_changed();
    ASSERT_EQ(game->main_zoom, (ui::MapZoom{1, 2}));
    EXPECT_EQ(log.lines_with("map zoom 1/3x -> 1/2x around").size(), 1u);
    app::ScriptPixel now;
    ASSERT_EQ(app::cell_pixel(*game, cell.x, cell.y, std::nullopt, 0, nullptr, now), "");
    EXPECT_LE(std::abs(now.x - before.x), 2 * 32 + 1);
    EXPECT_LE(std::abs(now.y - before.y), 2 * 16 + 1);
}

TEST_F(WheelZoom, TheCellUnderThePointerStaysInASecondView) {
    const render::Size canvas{1280, 960};
    const auto game = map_screen(canvas);
    game->set_dual(true);
    game->frame(frame_us, false);
    ASSERT_TRUE(game->dual_view);
    game->views[1].camera = middle_of(game->view_camera_bounds(1));
    ScaledWindow window(*game, canvas, 1);
    const render::Rect view = game->view_rect(1);
    const render::Point cell = cell_under(*game, 1, {view.x + view.width / 3, view.y + view.height / 2});
    for (const int dy : {-1, 1}) {
        SCOPED_TRACE(fmt::format("wheel {}", dy));
        expect_cell_kept(*game, window, 1, cell, dy);
        EXPECT_EQ(game->views[1].zoom, dy < 0 ? 2 : 1);
    }
    // The main view beside it kept its zoom.
    EXPECT_EQ(game->main_zoom, (ui::MapZoom{1, 1}));
}

} // namespace
