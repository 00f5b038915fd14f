// The part of the canvas that the window shows alone (the HD view) as a player meets it: the
// stock exchange's window over the map area, enlarged by a whole factor on a large window, and
// clicks that reach the button under the pointer through the enlarged picture.
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <vlm/app/game_mods.hpp>
#include <vlm/app/loaded_data.hpp>
#include <vlm/app/program_options.hpp>
#include <vlm/app/user_dirs.hpp>
#include <vlm/app/video_player.hpp>
#include <vlm/app/window_registry.hpp>
#include <vlm/content/png.hpp>
#include <vlm/platform/platform.hpp>
#include <vlm/platform/window.hpp>
#include <vlm/render/hd_presentation.hpp>
#include <vlm/sim/simulation.hpp>

#include "game.hpp"
#include "pointer_play.hpp"
#include "program_frames.hpp"
#include "script_host.hpp"
#include "sdl_environment.hpp"
#include "test_support.hpp"
#include "twin_game.hpp"

using namespace vlm;
using namespace vlm::test;

namespace {

class HdViewPlay : public PointerPlayFixture {
protected:
    /// The stock exchange's window open on a working day within office hours.
    void open_stock_market() {
        game->session->simulation().state.day_type = 0;
        game->session->simulation().state.office_hours = 0;
        ASSERT_TRUE(game->open_registered(*app::find_window_entry("stock_market")));
        window->frames(2);
        ASSERT_TRUE(game->window_manager->is_open("stock_market"));
    }
};

} // namespace

TEST_F(HdViewPlay, TheStockExchangeIsShownAloneAndItsButtonsTakeTheirClicks) {
    struct Case {
        render::Size window;
        bool alone;          ///< the window shows the map area alone
        std::int32_t factor; ///< enlarged so many times
    };
    // The original screen and its canvas, a 1280 x 960 canvas at 1x, and a 2560 x 1440 window whose
    // 1280 x 720 canvas (scale 2) shows its map area alone at 3x.
    for (const Case c : {Case{{640, 480}, false, 1}, Case{{1280, 960}, true, 2}, Case{{2560, 1440}, true, 3}}) {
        SCOPED_TRACE(window_name(c.window));
        ASSERT_NO_FATAL_FAILURE(start(c.window));
        EXPECT_FALSE(game->hd_view()) << "the map screen is never shown alone";
        ASSERT_NO_FATAL_FAILURE(open_stock_market());
        const std::optional<render::FocusView> view = game->hd_view();
        ASSERT_EQ(view.has_value(), c.alone);
        if (view) {
            EXPECT_EQ(view->area, game->extension().centre);
            EXPECT_EQ(view->aspect, (render::Size{640, 480}));
            EXPECT_EQ(render::layout_hd_presentation(c.window, *view).scale, c.factor);
        }
        // A company's row and a digit of the amount, clicked where they are drawn.
        for (const std::uint16_t code : {std::uint16_t{1004}, std::uint16_t{1011}}) {
            SCOPED_TRACE(code);
            const std::optional<render::Point> found = clicked_area(*game, code);
            ASSERT_TRUE(found);
            const render::Point at = *found;
            const LogCapture log("ui=trace");
            play(click_at(at));
            EXPECT_EQ(log.lines_with(fmt::format("event {:#x} at {},{} ", code, at.x, at.y)).size(), 1u);
        }
        play(key_tap("escape"));
        EXPECT_FALSE(game->window_manager->is_open("stock_market"));
        EXPECT_FALSE(game->hd_view());
    }
}

namespace {

/// The canvas and the window as the program's last frame showed them, three frames into the
/// video in a window of `size`.
class HdViewFrames : public ProgramFrames {
protected:
    std::pair<render::Rgba32Image, render::Rgba32Image> video_frames(render::Size size) {
        Shown shown = run_program(size, {}, true);
        return {std::move(shown.canvas), std::move(shown.window)};
    }
};

} // namespace

// A video that covers only part of the canvas is shown alone, at every canvas: its 640 x 400 rows
// fill the height of the 4 : 3 screen it stands for, enlarged by a whole factor, where the canvas
// has black rows above and below it.
TEST_F(HdViewFrames, AVideoSmallerThanTheCanvasFillsItsScreenInTheWindow) {
    struct Case {
        render::Size window;
        render::Rect shown;  ///< where the video lies in the window
        std::int32_t factor; ///< the video's whole enlargement
    };
    for (const Case c : {Case{{640, 480}, {0, 0, 640, 480}, 1}, Case{{1280, 960}, {0, 0, 1280, 960}, 2},
                         Case{{1920, 1080}, {240, 0, 1440, 1080}, 2}}) {
        SCOPED_TRACE(window_name(c.window));
        const auto [canvas, window] = video_frames(c.window);
        ASSERT_EQ(canvas.size, (render::Size{640, 480}));
        ASSERT_EQ(window.size, c.window);
        // Above and below the video the canvas keeps its cleared rows.
        const std::array<std::uint8_t, 3> cleared = rgb_at(canvas, 5, 0);
        EXPECT_EQ(rgb_at(canvas, 5, 39), cleared);
        EXPECT_EQ(rgb_at(canvas, 5, 440), cleared);
        EXPECT_NE(rgb_at(canvas, 5, 40), cleared);
        // Window pixel -> the enlarged picture of 640 t x 400 t -> the canvas from row 40.
        const std::int64_t t = c.factor, x0 = c.shown.x, w = c.shown.width, h = c.shown.height;
        std::size_t wrong = 0;
        for (std::int64_t y = 0; y < h; y += 7)
            for (std::int64_t x = 0; x < w; x += 5) {
                const std::int64_t column = x * 640 * t / w / t, row = 40 + y * 400 * t / h / t;
                wrong += rgb_at(window, static_cast<std::int32_t>(x0 + x), static_cast<std::int32_t>(y)) !=
                                 rgb_at(canvas, static_cast<std::int32_t>(column), static_cast<std::int32_t>(row))
                             ? 1
                             : 0;
            }
        EXPECT_EQ(wrong, 0u);
        // The video's first and last rows reach the window's edges; beside it the window is black.
        EXPECT_EQ(rgb_at(window, static_cast<std::int32_t>(x0), 0), rgb_at(canvas, 0, 40));
        EXPECT_EQ(rgb_at(window, static_cast<std::int32_t>(x0), static_cast<std::int32_t>(h - 1)),
                  rgb_at(canvas, 0, 439));
        if (x0 > 0) {
            EXPECT_EQ(rgb_at(window, static_cast<std::int32_t>(x0 - 1), 500), (std::array<std::uint8_t, 3>{}));
        }
    }
}

// Wherever the canvas is larger, the playing video's picture area is the part shown alone, with the
// 4 : 3 screen a doubled 320 x 200 video stands for; it goes with the video.
TEST_F(HdViewFrames, APlayingVideoIsTheHdViewOnEveryCanvas) {
    for (const render::Size canvas :
         {render::Size{640, 480}, render::Size{800, 600}, render::Size{1280, 720}, render::Size{1920, 1080}}) {
        SCOPED_TRACE(testing::Message() << canvas.width << "x" << canvas.height);
        const auto game = make_app();
        // The data folder's files as the program looks them up.
        const std::filesystem::path files = *folder_ / "game" / "editions" / "de-twin" / "files";
        game->resources.data_file = [files](std::string_view name) -> std::optional<std::filesystem::path> {
            const std::filesystem::path path = files / std::string(name);
            return std::filesystem::exists(path) ? std::optional(path) : std::nullopt;
        };
        game->set_canvas(canvas);
        game->ensure_desktop();
        game->frame(frame_us, false);
        EXPECT_FALSE(game->hd_view()) << "the title screen is shown as the canvas is";
        game->play_videos(app::VideoEvent::lose);
        game->frame(frame_us, false);
        ASSERT_NE(game->video_player, nullptr);
        const std::optional<render::FocusView> view = game->hd_view();
        ASSERT_TRUE(view);
        EXPECT_EQ(view->area, (render::Rect{(canvas.width - 640) / 2, (canvas.height - 400) / 2, 640, 400}));
        EXPECT_EQ(view->aspect, (render::Size{640, 480}));
        for (int i = 0; i < 60 && game->video_player; ++i)
            game->frame(frame_us, false);
        EXPECT_EQ(game->video_player, nullptr);
        EXPECT_FALSE(game->hd_view());
    }
}
