// Boxes that must stay inside their windows on every canvas, as a player opens them through the
// pointer: the load list's drive box under a shrunken or grown list, on the title and on the map
// screen; the name entry of a save, centred over the map; the vehicle list's help lines beside its
// OK button.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <vlm/app/insight_window.hpp>
#include <vlm/app/save_store.hpp>
#include <vlm/ui/system_menu.hpp>

#include "pointer_play.hpp"

using namespace vlm;
using namespace vlm::test;

namespace {

constexpr std::uint32_t drive_code = 1000;
constexpr std::uint32_t first_row_code = 1001;
constexpr std::uint8_t help_ink = 187;

/// A hit entry's rectangle on the canvas, its right and bottom edges included.
struct Box {
    std::int32_t left = 0, top = 0, right = -1, bottom = -1;
};

class ListBoxesPlay : public PointerPlayFixture {
protected:
    /// The title screen of a new run in a window of `size`, with the saves made before.
    void start_title(render::Size size) {
        window.reset();
        game = make_app();
        window.emplace(*game, size);
        window->frames(3);
        ASSERT_EQ(game->screen_kind, 0);
    }
    /// Saves of a new game into the slots 1 .. count.
    void make_saves(int count) {
        for (int slot = 1; slot <= count; ++slot)
            ASSERT_TRUE(game->save_slot(static_cast<std::uint32_t>(slot), fmt::format("SPIEL {}", slot)));
    }
    /// The System menu's item clicked where it is drawn (the menu opened first on the map screen).
    void click_menu_item(std::uint16_t item) {
        if (game->screen_kind == 1) click_on(136);
        ASSERT_TRUE(game->title_flow.menu_open);
        const auto at = spot_where(canvas(), [&](render::Point p) { return game->title_flow.item_at(p) == item; });
        ASSERT_TRUE(at) << "menu item " << item;
        play(click_at(*at));
    }
    /// The open list's hit entry of `code` on the canvas.
    std::optional<Box> list_box(std::uint32_t code) const {
        const ui::TitleFlow& flow = game->title_flow;
        for (const ui::HitEntry& e : flow.list_window.hits)
            if (e.kind != static_cast<std::int32_t>(ui::HitKind::end) && e.id == code)
                return Box{e.x0 + flow.list_origin.x, e.y0 + flow.list_origin.y, e.x1 + flow.list_origin.x,
                           e.y1 + flow.list_origin.y};
        return std::nullopt;
    }
    /// The drive box lies inside the list window, below its last row; the pointer finds it there.
    void expect_drive_box_inside() {
        const ui::TitleFlow& flow = game->title_flow;
        ASSERT_EQ(flow.state, ui::FlowState::list);
        const std::optional<Box> drive = list_box(drive_code);
        const std::optional<Box> last = list_box(first_row_code + static_cast<std::uint32_t>(flow.rows) - 1);
        ASSERT_TRUE(drive && last);
        const std::string where =
            fmt::format("{} rows: drive box ({}, {})-({}, {}), window ({}, {}) {} x {}", flow.rows, drive->left,
                        drive->top, drive->right, drive->bottom, flow.list_origin.x, flow.list_origin.y,
                        flow.list_window.width, flow.list_window.height);
        EXPECT_GE(drive->top, flow.list_origin.y) << where;
        EXPECT_LT(drive->bottom, flow.list_origin.y + flow.list_window.height) << where;
        EXPECT_GT(drive->bottom, last->bottom) << "the box stands under the last row: " << where;
        EXPECT_LT(drive->top, last->bottom) << "and beside it, as under the full list: " << where;
        const render::Point middle{(drive->left + drive->right) / 2, (drive->top + drive->bottom) / 2};
        EXPECT_EQ(ui::find_hit(std::vector<const std::vector<ui::HitEntry>*>{&flow.list_window.hits}, middle,
                               flow.list_origin)
                      .id,
                  drive_code)
            << where;
    }
};

TEST_F(ListBoxesPlay, TheDriveBoxFollowsTheLoadListsRows) {
    struct Case {
        render::Size window;
        int saves;
        bool shrunk; ///< fewer rows than the ten of the description, else more
    };
    const Case cases[] = {{{640, 480}, 1, true}, {{1280, 960}, 1, true}, {{1280, 960}, 14, false}};
    for (const Case& c : cases) {
        for (const bool title : {false, true}) {
            SCOPED_TRACE(fmt::format("{}, {} save(s), {}", window_name(c.window), c.saves,
                                     title ? "the title" : "the map screen"));
            ASSERT_NO_FATAL_FAILURE(start(c.window));
            ASSERT_NO_FATAL_FAILURE(make_saves(c.saves));
            if (title) {
                ASSERT_NO_FATAL_FAILURE(start_title(c.window));
            }
            ASSERT_NO_FATAL_FAILURE(click_menu_item(ui::menu_row::load_game));
            if (c.shrunk)
                EXPECT_LT(game->title_flow.rows, 10u);
            else
                EXPECT_GT(game->title_flow.rows, 10u);
            expect_drive_box_inside();
        }
    }
}

// A slot the player picks in the load list that holds no game is told of at once, over the list
// the player answered from, on the title screen as on the map screen; the list comes back after it.
TEST_F(ListBoxesPlay, AnEmptySlotIsToldOfOverTheLoadList) {
    app::Settings classic = first_start();
    classic.modern.classic = true;
    for (const render::Size size : {render::Size{640, 480}, render::Size{1280, 960}}) {
        for (const bool title : {false, true}) {
            SCOPED_TRACE(fmt::format("{}, {}", window_name(size), title ? "the title" : "the map screen"));
            ASSERT_NO_FATAL_FAILURE(start(size, classic));
            ASSERT_NO_FATAL_FAILURE(make_saves(1));
            if (title) {
                window.reset();
                game = make_app(classic);
                window.emplace(*game, size);
                window->frames(3);
                ASSERT_EQ(game->screen_kind, 0);
            }
            ASSERT_NO_FATAL_FAILURE(click_menu_item(ui::menu_row::load_game));
            ASSERT_EQ(game->title_flow.state, ui::FlowState::list);
            // The Classic list shows the ten slots; the third one is empty.
            const std::optional<Box> row = list_box(first_row_code + 2);
            ASSERT_TRUE(row);
            const LogCapture log;
            play(click_at({(row->left + row->right) / 2, (row->top + row->bottom) / 2}));
            EXPECT_EQ(log.lines_with("(slot 3) is empty").size(), 1u);
            EXPECT_TRUE(game->message_open());
            EXPECT_TRUE(game->messages.pending.empty());
            play(key_tap("escape"));
            EXPECT_FALSE(game->message_open());
            EXPECT_EQ(game->title_flow.state, ui::FlowState::list);
            EXPECT_EQ(game->screen_kind, title ? 0 : 1);
        }
    }
}

TEST_F(ListBoxesPlay, TheSavesNameEntryOpensOverTheMap) {
    for (const render::Size size : {render::Size{640, 480}, render::Size{1366, 768}}) {
        SCOPED_TRACE(window_name(size));
        ASSERT_NO_FATAL_FAILURE(start(size));
        ASSERT_NO_FATAL_FAILURE(click_menu_item(ui::menu_row::save_game));
        ASSERT_EQ(game->title_flow.state, ui::FlowState::list);
        const std::optional<Box> row = list_box(first_row_code + 2);
        ASSERT_TRUE(row);
        play(click_at({(row->left + row->right) / 2, (row->top + row->bottom) / 2}));
        ASSERT_TRUE(game->window_manager->is_open("text_input"));
        const app::GameWindow* entry = game->window_manager->top_modal();
        ASSERT_NE(entry, nullptr);
        const formats::FmtWindow& layout = game->screen_desktop->resources.windows->window(19);
        const render::Rect map = game->main_view();
        // Centred in the map area, not in the corner where the map tools open.
        EXPECT_EQ(entry->origin.x, map.x + (map.width - layout.width) / 2);
        EXPECT_EQ(entry->origin.y, map.y + (map.height - layout.height) / 2);
        play(key_tap("escape"));
        EXPECT_FALSE(game->window_manager->is_open("text_input"));
    }
}

TEST_F(ListBoxesPlay, TheVehicleListsHelpLinesEndBeforeItsOkButton) {
    for (const render::Size size : {render::Size{640, 480}, render::Size{1280, 960}}) {
        SCOPED_TRACE(window_name(size));
        ASSERT_NO_FATAL_FAILURE(start(size));
        play(key_tap("v"));
        const app::InsightWindow& list = game->insight_window;
        ASSERT_TRUE(list.is_open);
        ASSERT_EQ(list.kind, app::InsightKind::vehicles);
        const render::Framebuffer8& fb = game->framebuffer;
        const std::int32_t ok_left = list.x + app::InsightWindow::window_width - 80;
        // The rows of the two help lines: ink in the text's place, none in the gap before the OK
        // button or past it up to the window's edge outside the button.
        const auto ink_in = [&](std::int32_t x0, std::int32_t x1, std::int32_t y0, std::int32_t y1) {
            std::size_t n = 0;
            for (std::int32_t y = y0; y < y1; ++y)
                for (std::int32_t x = x0; x < x1; ++x)
                    n += fb.at({x, y}) == help_ink ? 1 : 0;
            return n;
        };
        const std::int32_t top = list.y + list.height - 33, bottom = list.y + list.height - 11;
        EXPECT_GT(ink_in(list.x + 16, ok_left - 8, top, bottom), 0u) << "the help lines are drawn";
        EXPECT_EQ(ink_in(ok_left - 8, ok_left, top, bottom), 0u) << "nothing runs up to the OK button";
        EXPECT_EQ(ink_in(ok_left, ok_left + 64, top, list.y + list.height - 32), 0u) << "nor over it";
        EXPECT_EQ(ink_in(ok_left + 64, list.x + list.width - 16, top, bottom), 0u) << "nor past it, up to the frame";
        play(key_tap("escape"));
    }
}

} // namespace
