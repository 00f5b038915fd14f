// The options window's resolution list played through the program's input road on the generated
// game folder: its scroll column stands where its arrows answer, inside the window.
#include <cstdint>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include <vlm/app/options_window.hpp>
#include <vlm/ui/desktop.hpp>
#include <vlm/ui/list_window.hpp>

#include "pointer_play.hpp"

namespace vlm {
namespace {

using test::click_at;
using test::pixels_of;

constexpr std::uint16_t options_row = 163;
constexpr std::uint16_t page_down = 1101, resolution_button = 1050, list_up = 1300, list_down = 1301;

class OptionsListPlay : public test::PointerPlayFixture {
protected:
    app::factory::OptionsWindow* options() {
        return dynamic_cast<app::factory::OptionsWindow*>(game->window_manager->top_modal());
    }
    /// The options window opened from the system menu's row.
    void open_options() {
        ASSERT_NO_FATAL_FAILURE(click_system_row(options_row));
        ASSERT_NE(options(), nullptr);
    }
    /// The canvas's pixels outside `area`, row by row, without the pointer's picture.
    std::vector<std::uint8_t> outside(render::Rect area) {
        const ui::CursorGuard hidden(*game->screen_desktop);
        std::vector<std::uint8_t> out;
        const render::Framebuffer8& screen = game->framebuffer;
        for (std::int32_t y = 0; y < screen.size().height; ++y)
            for (std::int32_t x = 0; x < screen.size().width; ++x)
                if (x < area.x || x >= area.x + area.width || y < area.y || y >= area.y + area.height)
                    out.push_back(screen.at({x, y}));
        return out;
    }
    /// The list's column is drawn where its arrows' areas are: the desktop's own column drawn there
    /// over it changes no pixel.
    void expect_column_at_its_areas() {
        app::factory::OptionsWindow& w = *options();
        const std::optional<render::Rect> up = modal_area(list_up), down = modal_area(list_down);
        ASSERT_TRUE(up && down) << "the list's arrows have their areas";
        const render::Point o = w.window_position;
        const render::Rect up_at{up->x - o.x, up->y - o.y, up->width, up->height};
        const render::Rect down_at{down->x - o.x, down->y - o.y, down->width, down->height};
        const ui::ScrollGeometry column{
            up_at, down_at, {up_at.x, up_at.y + up_at.height, up_at.width, down_at.y - up_at.y - up_at.height}};
        const render::Rect whole{up->x, up->y, up->width, down->y + down->height - up->y};
        // The pointer, which may stand over the column, is taken off for both looks.
        ui::Desktop& desktop = *game->screen_desktop;
        const ui::CursorGuard hidden(desktop);
        const std::vector<std::uint8_t> shown = pixels_of(game->framebuffer, whole);
        desktop.draw_scroll_column(o, column, static_cast<std::size_t>(w.first_visible),
                                   static_cast<std::size_t>(w.visible_rows), w.resolution_list.size(), false);
        EXPECT_EQ(pixels_of(game->framebuffer, whole), shown)
            << "the column at (" << whole.x << ", " << whole.y << ") as the desktop draws it";
    }
};

// At 640 x 480, 1280 x 720 and in a full-HD window, the resolution list's arrows and track are
// drawn where their areas answer, its down arrow scrolls it, and nothing outside the window changes.
// The page opened from the System menu stands centred on the original screen's area, kept 16 rows
// clear of the top and 32 of the bottom; on a tall canvas it is not pushed up against the top.
TEST_F(OptionsListPlay, ThePageStandsCentredByTheCanvasHeight) {
    struct Case {
        render::Size size;
        render::Point at;
    };
    for (const Case& c : {Case{{640, 480}, {106, 16}}, Case{{1280, 720}, {426, 16}}, Case{{1024, 800}, {308, 31}},
                          Case{{1280, 960}, {436, 112}}}) {
        SCOPED_TRACE(test::window_name(c.size));
        ASSERT_NO_FATAL_FAILURE(start(c.size));
        ASSERT_NO_FATAL_FAILURE(open_options());
        EXPECT_EQ(options()->window_position, c.at);
        EXPECT_EQ(options()->origin, c.at);
    }
}

TEST_F(OptionsListPlay, TheResolutionListsColumnStandsAtItsArrows) {
    for (const render::Size size : {render::Size{640, 480}, render::Size{1280, 720}, render::Size{1920, 1080}}) {
        SCOPED_TRACE(test::window_name(size));
        ASSERT_NO_FATAL_FAILURE(start(size));
        ASSERT_NO_FATAL_FAILURE(open_options());
        // The resolution button lies further down the page on a small canvas.
        for (int i = 0; i < 12 && !modal_area(resolution_button); ++i)
            click_in_modal(page_down);
        const std::optional<render::Rect> button = modal_area(resolution_button);
        ASSERT_TRUE(button) << "the resolution button";
        app::factory::OptionsWindow& w = *options();
        const render::Rect frame{w.window_position.x, w.window_position.y, w.window_size.width, w.window_size.height};
        const std::vector<std::uint8_t> before = outside(frame);

        play(click_at({button->x + button->width / 2, button->y + button->height / 2}));
        ASSERT_EQ(w.open_list, app::factory::OptionsWindow::Drop::resolution);
        ASSERT_LT(w.visible_rows, static_cast<std::int32_t>(w.resolution_list.size())) << "the list scrolls";
        EXPECT_EQ(outside(frame), before) << "the list opened";
        ASSERT_NO_FATAL_FAILURE(expect_column_at_its_areas());

        const std::int32_t first = w.first_visible;
        const std::int32_t last_first = static_cast<std::int32_t>(w.resolution_list.size()) - w.visible_rows;
        if (first == last_first) click_in_modal(list_up);
        const std::int32_t from = w.first_visible;
        click_in_modal(list_down);
        EXPECT_EQ(w.first_visible, from + 1) << "the down arrow scrolls the list";
        EXPECT_EQ(outside(frame), before) << "the list scrolled";
        ASSERT_NO_FATAL_FAILURE(expect_column_at_its_areas());
        for (int i = 0; i < 3 && game->modal_open(); ++i)
            play(test::key_tap("escape"));
        EXPECT_FALSE(game->modal_open());
    }
}

} // namespace
} // namespace vlm
