// The frame on the main panel's satellite, played as a player meets it: it follows the main view
// whichever way the view moves or zooms, and a click into the satellite's bar leaves the satellite
// as a whole redraw of the screen draws it, with no line of an old frame beside the new one.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "picture_file.hpp"
#include <vlm/app/app_window_context.hpp>

#include "pointer_play.hpp"

namespace vlm {
namespace {

using test::click_at;
using test::key_tap;
using test::move_to;
using test::window_name;

std::string frames(int n) {
    return fmt::format(R"({{"do":"frames","n":{}}})", n) + "\n";
}

render::Point middle_of(const render::Rect& r) {
    return {r.x + r.width / 2, r.y + r.height / 2};
}

class SatelliteFramePlay : public test::PointerPlayFixture {
protected:
    /// A view's satellite map area and bar as the screen holds them.
    std::vector<std::uint8_t> satellite(int view = 0) const {
        const render::SatelliteGeometry& g = game->satellites[static_cast<std::size_t>(view)].geometry;
        std::vector<std::uint8_t> pixels =
            test::pixels_of(game->framebuffer, {g.left, g.top, g.right - g.left + 1, g.bottom - g.top + 1});
        const std::vector<std::uint8_t> bar =
            test::pixels_of(game->framebuffer, {g.left, g.bar_top, g.right - g.left + 1, g.bar_bottom - g.bar_top + 1});
        pixels.insert(pixels.end(), bar.begin(), bar.end());
        return pixels;
    }
    /// The same area as the screen drawn whole shows it now.
    std::vector<std::uint8_t> redrawn_satellite(int view = 0) {
        game->draw_full_map_screen();
        return satellite(view);
    }
    /// Where the view is looked at from: the camera, the zoom and the level.
    std::string view_state() const {
        return fmt::format("camera ({}, {}) zoom {}/{} level {}", game->main_camera.cell.x, game->main_camera.cell.y,
                           game->main_zoom.mode, game->main_zoom.level, game->views[0].level);
    }
};

struct Way {
    const char* name;
    std::function<void(app::Settings&)> setting;
    /// The player's input, given the main view's rectangle and the canvas.
    std::function<std::string(const render::Rect&, render::Size)> input;
};

std::string taps(const std::string& key, int n) {
    std::string lines;
    for (int i = 0; i < n; ++i)
        lines += key_tap(key);
    return lines;
}

std::string wheel_at(render::Point at, int dy, const std::string& more = {}) {
    return fmt::format(R"({{"do":"wheel","x":{},"y":{},"dy":{}{}}})", at.x, at.y, dy, more) + "\n";
}

TEST_F(SatelliteFramePlay, TheFrameFollowsEveryMoveAndZoomOfTheMainView) {
    const auto none = [](app::Settings&) {};
    const Way ways[] = {
        {"edge scroll", [](app::Settings& s) { s.modern.edge_scrolling = true; },
         [](const render::Rect& view, render::Size canvas) {
             return move_to({canvas.width - 1, view.y + view.height / 2}) + frames(20) + move_to(middle_of(view));
         }},
        {"arrow keys", none, [](const render::Rect&, render::Size) { return taps("right", 6) + taps("down", 6); }},
        {"held arrow keys, smooth", [](app::Settings& s) { s.modern.smooth_scrolling = true; },
         [](const render::Rect&, render::Size) {
             return key_tap("right", R"(,"action":"down")") + frames(20) + key_tap("right", R"(,"action":"up")");
         }},
        {"middle-button drag", [](app::Settings& s) { s.modern.drag_scrolling = true; },
         [](const render::Rect& view, render::Size) {
             const render::Point from = middle_of(view);
             return fmt::format(R"({{"do":"drag","x":{},"y":{},"to_x":{},"to_y":{},"button":"middle"}})", from.x,
                                from.y, from.x - 150, from.y - 90) +
                    "\n";
         }},
        {"wheel zoom to 2 and 3", none,
         [](const render::Rect& view, render::Size) {
             return wheel_at(middle_of(view), 1) + frames(2) + wheel_at({view.x + 40, view.y + 40}, 1);
         }},
        {"wheel zoom and a level change", none,
         [](const render::Rect& view, render::Size) {
             return wheel_at(middle_of(view), 1) + frames(2) + wheel_at(middle_of(view), 1, R"(,"mods":["alt"])");
         }},
        {"wheel scroll", [](app::Settings& s) { s.modern.wheel_scrolls = true; },
         [](const render::Rect& view, render::Size) { return wheel_at(middle_of(view), -3, R"(,"dx":3)"); }},
        {"Classic wheel", [](app::Settings& s) { s.modern.set_classic(); },
         [](const render::Rect& view, render::Size) { return wheel_at(middle_of(view), -3, R"(,"dx":3)"); }},
    };
    struct Screen {
        render::Size window;
        int zoom;
    };
    const Screen screens[] = {{{640, 480}, 1}, {{1280, 1024}, 1}, {{1600, 1024}, 1}, {{1920, 1440}, 3}};
    for (const Screen& screen : screens)
        for (const Way& way : ways) {
            SCOPED_TRACE(fmt::format("{} at zoom {}: {}", window_name(screen.window), screen.zoom, way.name));
            app::Settings settings = first_start();
            settings.zoom = screen.zoom;
            way.setting(settings);
            ASSERT_NO_FATAL_FAILURE(start(screen.window, settings));
            ASSERT_TRUE(game->satellites[0].shown);
            const render::Rect view = game->main_view();
            play(move_to(middle_of(view)));
            const std::vector<std::uint8_t> before = satellite();
            const std::string seen = view_state();
            play(way.input(view, canvas()));
            ASSERT_NE(view_state(), seen) << "the view did not move";
            const std::vector<std::uint8_t> after = satellite();
            EXPECT_NE(after, before) << "the frame stayed where it was";
            EXPECT_EQ(after, redrawn_satellite()) << view_state();
        }
}

// On the original screen the pointer stops at row 462 of 480: its last rows there are the bottom
// edge, which scrolls the map down and moves the frame with it.
TEST_F(SatelliteFramePlay, TheBottomEdgeOfTheOriginalScreenScrollsDown) {
    app::Settings settings = first_start();
    settings.modern.edge_scrolling = true;
    ASSERT_NO_FATAL_FAILURE(start({640, 480}, settings));
    const render::Rect view = game->main_view();
    play(move_to(middle_of(view)));
    const std::vector<std::uint8_t> before = satellite();
    const std::string seen = view_state();
    play(move_to({view.x + view.width / 2, canvas().height - 1}) + frames(20) + move_to(middle_of(view)));
    ASSERT_NE(view_state(), seen) << "the view did not move";
    EXPECT_NE(satellite(), before) << "the frame stayed where it was";
    EXPECT_EQ(satellite(), redrawn_satellite()) << view_state();
}

// A map tool holds the screen, and the frame's end does not run under it: a level change there
// that sets the magnification back to 1 moves the frame at once.
TEST_F(SatelliteFramePlay, ALevelChangeUnderAToolMovesTheFrameAtOnce) {
    for (const render::Size size : {render::Size{640, 480}, render::Size{1280, 1024}}) {
        SCOPED_TRACE(window_name(size));
        ASSERT_NO_FATAL_FAILURE(start(size));
        const render::Rect view = game->main_view();
        play(wheel_at(middle_of(view), 1));
        ASSERT_EQ(game->main_zoom.level, 2);
        click_on(128);
        click_on(256);
        ASSERT_TRUE(game->modal_open());
        play(move_to(middle_of(game->main_view())) + key_tap("q"));
        ASSERT_TRUE(game->modal_open());
        EXPECT_EQ(game->main_zoom.level, 1);
        const std::vector<std::uint8_t> seen = satellite();
        EXPECT_EQ(seen, redrawn_satellite());
    }
}

// The sales bar at the bottom gives its room back as it closes: the second panel's lower
// pictures reach into it and cover the satellite, which is drawn again with them.
TEST_F(SatelliteFramePlay, TheSecondPanelKeepsItsSatelliteWhenTheSalesBarCloses) {
    for (const render::Size size : {render::Size{1280, 1024}, render::Size{1920, 1080}}) {
        SCOPED_TRACE(window_name(size));
        ASSERT_NO_FATAL_FAILURE(start(size));
        click_on(154);
        ASSERT_TRUE(game->dual_view);
        for (const std::int32_t inset : {32, 96, 144, 0}) {
            SCOPED_TRACE(inset);
            click_on(137);
            ASSERT_EQ(game->view_inset, inset);
            ASSERT_TRUE(game->satellites[1].shown);
            const std::vector<std::uint8_t> seen = satellite(1);
            EXPECT_EQ(seen, redrawn_satellite(1));
        }
    }
}

TEST_F(SatelliteFramePlay, ABarClickLeavesTheSatelliteAsAWholeRedrawDrawsIt) {
    struct Case {
        const char* name;
        bool classic;
        std::int32_t stage;
    };
    for (const Case c : {Case{"Modern stage 2", false, 2}, Case{"Modern stage 3", false, 3},
                         Case{"Classic stage 3", true, 3}, Case{"Classic stage 2", true, 2}})
        for (const render::Size size : {render::Size{640, 480}, render::Size{1280, 1024}}) {
            SCOPED_TRACE(fmt::format("{}, {}", c.name, window_name(size)));
            app::Settings settings = first_start();
            if (c.classic) settings.modern.set_classic();
            ASSERT_NO_FATAL_FAILURE(start(size, settings));
            if (game->views[0].stage != c.stage) click_on(147);
            ASSERT_EQ(game->views[0].stage, c.stage);
            const render::SatelliteGeometry& g = game->satellites[0].geometry;
            const std::int32_t y = (g.bar_top + g.bar_bottom) / 2;
            const render::Point away = middle_of(game->main_view());
            // A click near the satellite's right edge brings the view, and its frame, there; the
            // bar then moves the frame across that edge and back.
            play(click_at({g.right - 3, (g.top + g.bottom) / 2}) + move_to(away));
            std::vector<std::int32_t> xs;
            for (std::int32_t x = g.left; x <= g.right; x += 3)
                xs.push_back(x);
            for (std::int32_t x = g.right; x >= g.left; x -= 5)
                xs.push_back(x);
            for (const std::int32_t x : xs) {
                SCOPED_TRACE(fmt::format("bar click at x {}", x));
                play(click_at({x, y}) + move_to(away));
                const std::vector<std::uint8_t> seen = satellite();
                EXPECT_EQ(seen, redrawn_satellite());
            }
        }
}

/// The generated game folder with the right panel's pictures at the original's size (216 rows
/// each), so that the second panel's column is covered by its pictures from top to bottom as a
/// player sees it; the folder's own smaller pictures leave rows between them that keep whatever
/// the screen showed there before.
class FullPanelPictures : public SatelliteFramePlay {
protected:
    static void SetUpTestSuite() {
        set_up_folder([](const std::filesystem::path& files) {
            for (int stage = 1; stage <= 3; ++stage) {
                const auto width = static_cast<std::uint16_t>(app::panel_width(stage));
                test::write_raw_256(
                    files / fmt::format("MENUSAT{}.256", stage), width, 216,
                    [](std::uint32_t x, std::uint32_t y) { return static_cast<std::uint8_t>((x + 3 * y) % 100 + 20); });
                test::write_raw_256(
                    files / fmt::format("MENUSAT{}.256", static_cast<char>('A' + stage - 1)), width, 216,
                    [](std::uint32_t x, std::uint32_t y) { return static_cast<std::uint8_t>((2 * x + y) % 90 + 120); });
            }
        });
    }
};

// As the sales bar grows in its three steps and closes, the second panel above the bar (its
// pictures, its satellite, the row between the satellite and its bar) is what a whole redraw of
// the screen draws there; the bar itself carries the running figures.
TEST_F(FullPanelPictures, TheSecondPanelAboveTheSalesBarIsAsAWholeRedrawDrawsIt) {
    for (const render::Size size : {render::Size{640, 480}, render::Size{1280, 1024}, render::Size{1920, 1080}}) {
        SCOPED_TRACE(window_name(size));
        ASSERT_NO_FATAL_FAILURE(start(size));
        click_on(154);
        ASSERT_TRUE(game->dual_view);
        for (const std::int32_t inset : {0, 32, 96, 144, 0}) {
            SCOPED_TRACE(inset);
            if (inset != 0 || game->view_inset != 0) click_on(137);
            ASSERT_EQ(game->view_inset, inset);
            render::Rect column = game->panel_column_rect(1);
            column.height = game->extension().bottom_bar.y - inset - column.y;
            const std::vector<std::uint8_t> seen = test::pixels_of(game->framebuffer, column);
            game->draw_full_map_screen();
            EXPECT_EQ(seen, test::pixels_of(game->framebuffer, column));
        }
    }
}

// The sales bar reaches over the second panel's column (at 640 x 480 over its lower picture): a
// panel drawn again there as the dual view comes on, its stage or the split changes, is covered by
// the bar again, as a whole redraw of the screen shows it. The rail tool stands open so that no
// time passes and the bar's figures stay as they are.
TEST_F(FullPanelPictures, TheSalesBarStaysOverTheSecondPanelAsThePanelIsDrawnAgain) {
    for (const render::Size size : {render::Size{640, 480}, render::Size{1280, 1024}}) {
        SCOPED_TRACE(window_name(size));
        ASSERT_NO_FATAL_FAILURE(start(size));
        click_on(137);
        click_on(137);
        ASSERT_EQ(game->view_inset, 96);
        click_on(128);
        click_on(256);
        ASSERT_TRUE(game->window_manager->is_open("tool_rail"));
        game->window_manager->notify_views_changed(*game->owned_context);
        for (const std::uint32_t code : {154u, 201u, 207u}) {
            SCOPED_TRACE(code);
            // The pointer then goes up to the top bar, off the bar and the panel.
            play(click_at(spot(code)) + move_to({canvas().width / 2, 2}));
            ASSERT_TRUE(game->dual_view);
            ASSERT_TRUE(game->window_manager->is_open("tool_rail"));
            render::Rect under = game->panel_column_rect(1);
            under.y = game->extension().bottom_bar.y - game->view_inset;
            under.height = game->view_inset;
            const std::vector<std::uint8_t> seen = test::pixels_of(game->framebuffer, under);
            game->draw_full_map_screen();
            EXPECT_EQ(seen, test::pixels_of(game->framebuffer, under));
        }
    }
}
} // namespace
} // namespace vlm
