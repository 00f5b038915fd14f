// All of the map in reach at every magnification of the main view, as a player scrolls it: the
// panel's arrows, the keys and the satellite map take the camera as far as it goes, and there the
// map's first and last columns and rows are shown, on the original screen and on larger canvases.
#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <vlm/app/panel_events.hpp>
#include <vlm/render/camera.hpp>
#include <vlm/render/cell_geometry.hpp>
#include <vlm/sim/transport/map_layers.hpp>

#include "pointer_play.hpp"

using namespace vlm;
using namespace vlm::test;

namespace {

/// The scroll speed the tests set on the panel: a step moves the camera this many columns and
/// twice as many rows.
constexpr std::int32_t speed = 4;

/// The cells the camera's limits let a view show at the map's ends, counted on the flat map: the
/// columns 1..125 and the rows 0..114 (the cells beyond hold the picture's edges). A view whose
/// width is no whole number of cells shows a part of one column more.
constexpr render::Point first_cell{1, 0};
constexpr render::Point last_cell{125, 114};

/// The original screen, a larger canvas, and a full-HD window that shows 960 x 540 twice as large.
const render::Size reach_windows[] = {{640, 480}, {1280, 960}, {1920, 1080}};

/// The ways a player scrolls the main view to the map's ends.
enum class Way { panel_arrows, arrow_keys, digit_keys, satellite };

const char* way_name(Way way) {
    switch (way) {
    case Way::panel_arrows:
        return "the panel's arrows";
    case Way::arrow_keys:
        return "the arrow keys";
    case Way::digit_keys:
        return "the digit keys";
    default:
        return "a satellite click";
    }
}

class MapReach : public PointerPlayFixture {
protected:
    /// Scrolls the main view as far down-right (or up-left) as the way goes.
    void scroll(Way way, bool down_right) {
        switch (way) {
        case Way::panel_arrows:
            // The arrows' words are the digits of the keypad directions.
            until_still([&] { click_on(down_right ? '3' : '7'); });
            break;
        case Way::arrow_keys:
            for (const char* key : down_right ? std::array{"right", "down"} : std::array{"left", "up"})
                until_still([&] { play(key_tap(key)); });
            break;
        case Way::digit_keys:
            until_still([&] { play(key_tap(down_right ? "3" : "7")); });
            break;
        case Way::satellite:
            satellite_towards(down_right);
            break;
        }
    }
    /// A new game in a window of `size`, its main view magnified `magnify` times by wheel turns
    /// and its scroll speed raised on the panel.
    void start_at(render::Size size, std::int32_t magnify) {
        ASSERT_NO_FATAL_FAILURE(start(size));
        const render::Rect view = visible();
        const render::Point middle{view.x + view.width / 2, view.y + view.height / 2};
        for (std::int32_t turn = 1; turn < magnify; ++turn)
            play(fmt::format(R"({{"do":"wheel","x":{},"y":{},"dy":1}})", middle.x, middle.y) + "\n");
        ASSERT_EQ(game->main_zoom, (ui::MapZoom{1, magnify}));
        while (game->views[0].scroll_speed < speed)
            click_on(app::panel_code::scroll_plus);
        ASSERT_EQ(game->views[0].scroll_speed, speed);
    }
    /// The part of the main view the player sees: its rectangle above the bottom bar.
    render::Rect visible() const {
        render::Rect view = game->main_view();
        view.height = std::min(view.height, game->extension().bottom_bar.y - view.y);
        return view;
    }
    /// The cell of the flat map drawn at a canvas pixel of the main view, magnified or not.
    render::Point flat_cell_at(render::Point pixel) const {
        static const std::array<std::uint8_t, sim::transport::MapLayers::cells> flat{};
        const std::int32_t magnify = std::max(game->main_zoom.level, 1);
        const render::Rect view = game->main_view();
        const bool magnified = game->main_zoom.mode == 1 && magnify >= 2;
        const render::MapViewport viewport = magnified ? game->zoomed_viewport() : game->view_viewport(0);
        const render::Point at = magnified ? render::to_game_pixel({view, magnify}, pixel) : pixel;
        const std::optional<render::CellPick> pick = render::pick_cell(viewport, flat, at, {});
        EXPECT_TRUE(pick) << "no cell at " << pixel.x << ", " << pixel.y;
        return pick ? pick->cell : render::Point{};
    }
    /// The flat cells at the visible part's top-left and bottom-right corners.
    render::Point top_left() const { return flat_cell_at({visible().x, visible().y}); }
    render::Point bottom_right() const {
        const render::Rect v = visible();
        return flat_cell_at({v.x + v.width - 1, v.y + v.height - 1});
    }
    /// The map's last column and row are shown, within one scroll step, and nothing beyond them.
    void expect_at_the_end() const {
        const render::Point last = bottom_right();
        EXPECT_GE(last.x, last_cell.x - speed) << "last column " << last.x;
        EXPECT_GE(last.y, last_cell.y - 2 * speed) << "last row " << last.y;
        EXPECT_LE(last.x, last_cell.x + 1) << "last column " << last.x;
        EXPECT_LE(last.y, last_cell.y + 1) << "last row " << last.y;
    }
    /// Repeats the move until the camera stays where it is.
    void until_still(const std::function<void()>& move) {
        for (int i = 0; i < 200; ++i) {
            const render::Camera before = game->main_camera;
            move();
            if (game->main_camera == before) return;
        }
        ADD_FAILURE() << "the camera never came to rest";
    }
    /// The extent of the area of `code` around `inside`, row and column through it.
    render::Rect area_around(std::uint32_t code, render::Point inside) const {
        const auto is = [&](render::Point p) { return hit_at(*game, p).id == code; };
        render::Point lo = inside, hi = inside;
        while (is({lo.x - 1, inside.y}))
            --lo.x;
        while (is({hi.x + 1, inside.y}))
            ++hi.x;
        while (is({inside.x, lo.y - 1}))
            --lo.y;
        while (is({inside.x, hi.y + 1}))
            ++hi.y;
        return {lo.x, lo.y, hi.x - lo.x + 1, hi.y - lo.y + 1};
    }
    /// A satellite click towards one end of the map: the bar at that end, then the picture's
    /// corner.
    void satellite_towards(bool down_right) {
        const render::Rect bar = area_around(app::panel_code::satellite_bar, spot(app::panel_code::satellite_bar));
        play(click_at({down_right ? bar.x + bar.width - 1 : bar.x, bar.y + bar.height / 2}));
        const render::Rect map = area_around(app::panel_code::satellite_map, spot(app::panel_code::satellite_map));
        play(click_at(down_right ? render::Point{map.x + map.width - 1, map.y + map.height - 1}
                                 : render::Point{map.x, map.y}));
    }
};

} // namespace

TEST_F(MapReach, TheMapsEndsAreShownAtEveryMagnification) {
    const Way ways[] = {Way::panel_arrows, Way::arrow_keys, Way::digit_keys, Way::satellite};
    for (const render::Size size : reach_windows)
        for (std::int32_t magnify = 1; magnify <= 3; ++magnify)
            for (const Way way : ways) {
                SCOPED_TRACE(fmt::format("{}, {}x, {}", window_name(size), magnify, way_name(way)));
                ASSERT_NO_FATAL_FAILURE(start_at(size, magnify));
                scroll(way, true);
                expect_at_the_end();
                scroll(way, false);
                const render::Point first = top_left();
                EXPECT_LE(first.x, first_cell.x + speed) << "first column " << first.x;
                EXPECT_LE(first.y, first_cell.y + 2 * speed) << "first row " << first.y;
                EXPECT_EQ(game->main_zoom, (ui::MapZoom{1, magnify})) << "the magnification stayed";
            }
}

TEST_F(MapReach, ALayoutAtAMagnificationKeepsTheCameraAtTheMapsEnd) {
    // The window grows under a view magnified three times and scrolled to the map's end: the new
    // layout keeps it at the end rather than pulling it back into a full-size view's range.
    ASSERT_NO_FATAL_FAILURE(start_at({640, 480}, 3));
    until_still([&] { play(key_tap("3")); });
    expect_at_the_end();
    window->resize({1280, 960});
    window->frames(3);
    ASSERT_EQ(canvas(), (render::Size{1280, 960}));
    ASSERT_EQ(game->main_zoom, (ui::MapZoom{1, 3}));
    expect_at_the_end();
}
