// Windows that draw the pressed colour themselves inside an area with the pressed look: the
// speed bar's current cell while the bar is hovered, the options page's volume mark while its slider
// is hovered, and the quit window's warned row keep that colour when the look moves on or leaves.
#include <cstdint>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <vlm/app/tools/tool_grid.hpp>
#include <vlm/ui/colours.hpp>

#include "pointer_play.hpp"
#include "twin_game.hpp"

namespace vlm {
namespace {

using test::click_at;
using test::key_tap;

constexpr std::uint16_t speed_row = 165, options_row = 163, quit_row = 167;
constexpr std::uint32_t main_menu_code = 1001;

std::string move_to(render::Point at) {
    return fmt::format(R"({{"do":"move","x":{},"y":{}}})", at.x, at.y) + "\n";
}

class PressedColourPlay : public test::PointerPlayFixture {
protected:
    static app::Settings with(bool classic) {
        app::Settings settings = first_start();
        settings.modern.classic = classic;
        settings.speed = 40;
        settings.music_volume = 50;
        return settings;
    }
    /// The open window's top-left corner, where its hit areas start.
    render::Point window_origin() const {
        const app::GameWindow* top = game->window_manager->top_modal();
        EXPECT_NE(top, nullptr);
        return top != nullptr ? top->origin : render::Point{};
    }
    /// A pixel of the canvas as the player sees it, without the pointer's picture over it.
    std::uint8_t pixel(render::Point at) {
        const ui::CursorGuard hidden(*game->screen_desktop, ui::CursorGuard::PressLook::keep);
        return game->framebuffer.at(at);
    }
    /// A rail piece laid with the rail tool on open land, which leaves the game unsaved.
    void build_rail_piece() {
        constexpr int level = 3;
        const cli::test::GridCell from{34, 8};
        const cli::test::GridCell to = cli::test::grid_step(from, app::tools::down_left, 2);
        game->centre_main_view(from.first, from.second, level);
        window->frames(2);
        click_on(128);
        click_on(256);
        ASSERT_TRUE(game->window_manager->is_open("tool_rail"));
        play(fmt::format(R"({{"do":"drag_cells","cell_x":{},"cell_y":{},"to_cell_x":{},"to_cell_y":{},)"
                         R"("level":{},"steps":2}})",
                         from.first, from.second, to.first, to.second, level) +
             "\n");
        play(key_tap("escape"));
        ASSERT_TRUE(game->game_unsaved());
    }
};

// The pointer goes onto the current speed's cell, then onto the next cell: the current cell keeps
// its hovered colour outside Classic and its own colour in Classic, where the bar shows no hover.
TEST_F(PressedColourPlay, TheSpeedBarsCurrentCellKeepsItsColourWhenThePointerMovesOn) {
    struct Case {
        bool classic;
        render::Size size;
        std::uint8_t current;
    };
    for (const Case& c : {Case{false, {640, 480}, ui::colour::pressed}, Case{false, {1024, 768}, ui::colour::pressed},
                          Case{true, {640, 480}, 187}}) {
        SCOPED_TRACE(fmt::format("{} {}", c.classic ? "Classic" : "Modern", test::window_name(c.size)));
        ASSERT_NO_FATAL_FAILURE(start(c.size, with(c.classic)));
        ASSERT_NO_FATAL_FAILURE(click_system_row(speed_row));
        ASSERT_TRUE(game->window_manager->is_open("speed"));
        const render::Point o = window_origin();
        // Speed 40 is cell 20; the cells stand 4 pixels apart from x 38.
        const render::Point current{o.x + 38 + 4 * 20, o.y + 30};
        play(move_to({o.x + 39 + 4 * 20, o.y + 36}));
        EXPECT_EQ(pixel(current), c.current) << "under the pointer";
        play(move_to({o.x + 39 + 4 * 21, o.y + 36}));
        EXPECT_EQ(pixel(current), c.current) << "the pointer on the next cell";
        EXPECT_EQ(pixel({o.x + 39 + 4 * 22, o.y + 30}), ui::colour::button) << "a cell the pointer never met";
        play(move_to({o.x + 39 + 4 * 23, o.y + 36}));
        EXPECT_EQ(pixel(current), c.current) << "the pointer two cells on";
    }
}

// The same for the options page's music slider: its mark stays in the hovered colour while the
// pointer moves along the slider.
TEST_F(PressedColourPlay, TheVolumeSlidersMarkKeepsItsColourWhenThePointerMovesOn) {
    for (const render::Size size : {render::Size{640, 480}, render::Size{1024, 768}}) {
        SCOPED_TRACE(test::window_name(size));
        ASSERT_NO_FATAL_FAILURE(start(size, with(false)));
        ASSERT_NO_FATAL_FAILURE(click_system_row(options_row));
        ASSERT_TRUE(game->window_manager->is_open("options"));
        const render::Point o = window_origin();
        // Volume 50 marks cell 25 of the slider whose cells stand 4 pixels apart from x 35, row 168.
        const render::Point mark{o.x + 35 + 4 * 25, o.y + 170};
        play(move_to({o.x + 36 + 4 * 25, o.y + 176}));
        EXPECT_EQ(pixel(mark), ui::colour::pressed) << "under the pointer";
        play(move_to({o.x + 36 + 4 * 26, o.y + 176}));
        EXPECT_EQ(pixel(mark), ui::colour::pressed) << "the pointer on the next cell";
        play(move_to({o.x + 36 + 4 * 24, o.y + 176}));
        EXPECT_EQ(pixel(mark), ui::colour::pressed) << "the pointer on the cell before";
    }
}

// With an unsaved game the quit window's row asks once more with a row filled in the pressed
// colour; the fill stays when the pointer leaves the row, and a second click ends to the title.
TEST_F(PressedColourPlay, TheQuitWindowsWarnedRowKeepsItsFillWhenThePointerLeaves) {
    for (const render::Size size : {render::Size{640, 480}, render::Size{1024, 768}}) {
        SCOPED_TRACE(test::window_name(size));
        ASSERT_NO_FATAL_FAILURE(start(size, with(false)));
        ASSERT_NO_FATAL_FAILURE(build_rail_piece());
        ASSERT_NO_FATAL_FAILURE(click_system_row(quit_row));
        ASSERT_TRUE(game->window_manager->is_open("quit"));
        const render::Point o = window_origin();
        const render::Point fill{o.x + 9, o.y + 47};
        const render::Point row{o.x + 96, o.y + 55}, away{o.x + 96, o.y + 120};
        play(move_to(away));
        EXPECT_EQ(pixel(fill), ui::colour::button) << "the plain row";
        play(move_to(row) + click_at(row));
        ASSERT_TRUE(game->window_manager->is_open("quit")) << "the unsaved game asks once more";
        EXPECT_EQ(pixel(fill), ui::colour::pressed) << "under the pointer";
        play(move_to(away));
        EXPECT_EQ(pixel(fill), ui::colour::pressed) << "the pointer away";
        play(move_to(row));
        play(move_to({o.x - 40, o.y + 55}));
        EXPECT_EQ(pixel(fill), ui::colour::pressed) << "the pointer over it and away again";
        ASSERT_TRUE(test::modal_hit_at(*game, row).found);
        EXPECT_EQ(test::modal_hit_at(*game, row).id, main_menu_code);
        play(move_to(row) + click_at(row));
        EXPECT_EQ(game->screen_kind, 0) << "the second click ends to the title";
    }
}

} // namespace
} // namespace vlm
