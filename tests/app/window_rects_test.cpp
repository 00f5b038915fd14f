// Every window of the game's window list played through the program's input road on the generated
// game folder stays inside its rectangle: the places its window descriptions are drawn at, each of
// the description's own size. Opening it and drawing it again change no pixel outside, and closing
// it with no time passed leaves the screen as it was before it opened, pixel for pixel.
#include <set>

#include "window_rects.hpp"

namespace vlm::window_rects {
namespace {

const std::vector<Row>& table() {
    static const std::vector<Row> rows = [] {
        const auto button = [](std::uint16_t code) { return [code](WindowRects& t) { t.click_button(code); }; };
        const auto menu_row = [](std::uint16_t item) {
            return [item](WindowRects& t) { t.choose_in_system_menu(item); };
        };
        const auto at = [](std::vector<Placed> parts) {
            return [parts](WindowRects& t) { return t.described(parts); };
        };
        const auto anchored = [](int item, render::Size size) {
            return [item, size](WindowRects& t) { return t.anchored(item, size); };
        };
        std::vector<Row> r = {
            {"report",
             button(138),
             at({{73, {32, 16}}, {74, {32, 216}}, {75, {312, 16}}, {76, {312, 156}}, {77, {312, 256}}}),
             {}},
            {"subsidiaries", button(139), at({{79, {32, 280}}, {78, {32, 80}}}), {}},
            {"growth", button(140), at({{80, {32, 272}}}), {}, false, true},
            // Its amount raised to the largest its nine digits hold and the longest term chosen,
            // whose due date falls past the calendar's last year; above the lending threshold its
            // buttons only answer with the banker's refusal.
            {"bank",
             button(142),
             at({{83, {32, 272}}, {84, {320, 272}}}),
             {},
             false,
             true,
             {},
             {},
             false,
             [](WindowRects& t) {
                 const sim::Simulation& s = t.game_session().simulation();
                 if (s.state.cash > s.rules.params.economy_bank_rich_cash) return;
                 for (int place = 0; place < 9; ++place) {
                     t.click_in_window(1006);
                     t.click_in_window(1003);
                 }
                 t.click_in_window(1002);
             }},
            {"speed", menu_row(165), anchored(165, {240, 64}), {}, true},
            {"pause_program", menu_row(166), anchored(166, {200, 120}), {}, true},
            // With a game running outside Classic the window has its main-menu row below, 9 pixels high,
            // and stands high enough for it.
            {"quit",
             menu_row(167),
             [](WindowRects& t) {
                 render::Rect quit = t.anchored(167, {192, 64});
                 quit.y = std::min(quit.y, t.canvas_size().height - 73);
                 quit.height = 73;
                 return quit;
             },
             {},
             true},
        };
        for (std::vector<Row> more : {panel_rows(), tool_rows()})
            r.insert(r.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
        return r;
    }();
    return rows;
}

} // namespace

void WindowRects::run_table(render::Size size, int zoom, std::optional<app::Language> language, int stage) {
    app::Settings settings = first_start();
    settings.zoom = zoom;
    settings.language = language;
    ASSERT_NO_FATAL_FAILURE(start(size, settings));
    game->set_speed(0);
    // Even at speed 0 the clock ticks and the vehicles move, which a map drawn again would show:
    // the table's frames give the game no time.
    window->elapsed_us = 0;
    game->views[0].stage = stage;
    // The bank opens on a working day within office hours.
    state().day_type = 0;
    state().office_hours = 0;
    ASSERT_NO_FATAL_FAILURE(give_longest_content(language == app::Language::en));
    window->frames(2);
    for (const Row& row : table()) {
        if (!row.not_run.empty()) continue;
        if (size.width > 640 && !row.not_on_large_canvas.empty()) continue;
        if (size.width == 640 && !row.not_at_original_size.empty()) continue;
        SCOPED_TRACE(fmt::format("row {}", row.name));
        left_out_.clear();
        game->draw_full_map_screen();
        window->frames(2);
        const std::vector<std::uint8_t> map_screen = screen();
        if (row.from_system_menu) {
            click_on(system_menu);
            ASSERT_TRUE(game->title_flow.menu_open) << "the System menu opened";
        }
        if (row.lead_in) {
            ASSERT_NO_FATAL_FAILURE(row.lead_in(*this));
        }
        if (row.submenu != 0) {
            ASSERT_NO_FATAL_FAILURE(open_submenu(row.submenu));
        }
        rest_pointer();
        const std::vector<std::uint8_t> before = screen();
        ASSERT_NO_FATAL_FAILURE(row.open(*this));
        ASSERT_TRUE(game->window_manager->is_open(row.name)) << "the player's road opens it";
        EXPECT_EQ(left_out_.empty(), row.left_out.empty()) << "what the road leaves out is named in the row";
        const render::Rect area = row.rect(*this);
        rest_pointer();
        const std::vector<std::uint8_t> opened = screen();
        window->frames(3);
        const std::vector<std::uint8_t> again = screen();
        std::vector<std::uint8_t> open_redrawn;
        if (row.outside_as_redrawn) {
            game->draw_full_map_screen();
            open_redrawn = screen();
        }
        std::vector<std::uint8_t> used;
        if (row.use) {
            ASSERT_NO_FATAL_FAILURE(row.use(*this));
            rest_pointer();
            used = screen();
        }
        // A part of the map screen stays: no road closes it.
        if (!row.stays) {
            if (row.close)
                row.close(*this);
            else
                play(test::key_tap("escape"));
            ASSERT_FALSE(game->window_manager->is_open(row.name)) << "its road closes it";
            rest_pointer();
            // A window whose opening brings the game's figures up to date may change what the map
            // shows: once it has closed the screen is what a whole redraw of the new state draws.
            std::vector<std::uint8_t> reference = before;
            bool as_before = !row.updates_figures;
            if (row.from_system_menu) {
                EXPECT_TRUE(game->title_flow.menu_open) << "the System menu stays behind it";
                EXPECT_EQ(changes(before, screen(), {}), "unchanged") << "closed, the System menu behind it";
                play(test::key_tap("escape"));
                ASSERT_FALSE(game->title_flow.menu_open) << "Escape closes the System menu";
                reference = map_screen;
            }
            if (row.submenu != 0) {
                EXPECT_TRUE(submenu_open(row.submenu)) << "the submenu stays behind it";
                EXPECT_EQ(changes(before, screen(), {}), "unchanged") << "closed, the submenu behind it";
                click_on(row.submenu);
                ASSERT_FALSE(submenu_open(row.submenu)) << "a second click on the tab closes the submenu";
                rest_pointer();
                // The closed column shows the closed picture of the page last open, as a whole redraw
                // draws it too; the tool's closing was compared with the open submenu above.
                as_before = false;
            }
            const std::vector<std::uint8_t> closed = screen();
            game->draw_full_map_screen();
            const std::vector<std::uint8_t> redrawn = screen();
            // What it was opened from stays under it: a whole redraw follows once that has closed.
            if (!row.lead_out) {
                EXPECT_EQ(changes(redrawn, closed, {}), "unchanged") << "closed, as a whole redraw draws the screen";
            }
            if (as_before) {
                EXPECT_EQ(changes(reference, closed, {}), "unchanged") << "closed, as before it opened";
            }
        }
        // While it is open the map is not drawn again: outside it the screen stays as it was.
        const std::vector<std::uint8_t>& outside = row.outside_as_redrawn ? open_redrawn : before;
        EXPECT_EQ(changes(outside, opened, area), "unchanged")
            << "opened, outside (" << area.x << ", " << area.y << ", " << area.width << " x " << area.height << ")";
        EXPECT_EQ(changes(outside, again, area), "unchanged") << "drawn again";
        if (row.use) {
            EXPECT_EQ(changes(outside, used, area), "unchanged") << "its own controls used";
        }
        // Closed, what it was opened from too, the screen is the map screen of a whole redraw.
        if (row.lead_out) {
            ASSERT_NO_FATAL_FAILURE(row.lead_out(*this));
            rest_pointer();
            const std::vector<std::uint8_t> left = screen();
            game->draw_full_map_screen();
            EXPECT_EQ(changes(screen(), left, {}), "unchanged") << "what it was opened from closed too";
        }
    }
}

namespace {

// Every row of the game's window list is in the table, run or named with the reason it is not.
TEST(WindowRectsTable, EveryRowOfTheWindowListIsRunOrNamed) {
    std::set<std::string_view> listed;
    for (const Row& row : table()) {
        EXPECT_TRUE(listed.insert(row.name).second) << row.name << " twice";
        EXPECT_NE(app::find_window_entry(row.name), nullptr) << row.name << " is no row of the window list";
        EXPECT_NE(static_cast<bool>(row.open), !row.not_run.empty()) << row.name << ": a road or a reason";
    }
    for (const app::WindowEntry& entry : app::window_entries())
        EXPECT_TRUE(listed.count(entry.name)) << entry.name << " is neither run nor named";
}

// At the original screen's size at each of the right panel's stages, and on a large canvas, in both
// languages: one started game per screen, language and stage serves every row.
TEST_F(WindowRects, At640x480InGermanAtPanelStage1) {
    run_table({640, 480}, 0, std::nullopt, 1);
}

TEST_F(WindowRects, At640x480InGermanAtPanelStage2) {
    run_table({640, 480}, 0, std::nullopt, 2);
}

TEST_F(WindowRects, At640x480InGermanAtPanelStage3) {
    run_table({640, 480}, 0, std::nullopt, 3);
}

TEST_F(WindowRects, At640x480InEnglishAtPanelStage1) {
    run_table({640, 480}, 0, app::Language::en, 1);
}

TEST_F(WindowRects, At640x480InEnglishAtPanelStage2) {
    run_table({640, 480}, 0, app::Language::en, 2);
}

TEST_F(WindowRects, At640x480InEnglishAtPanelStage3) {
    run_table({640, 480}, 0, app::Language::en, 3);
}

TEST_F(WindowRects, OnALargeCanvasInGerman) {
    run_table({2560, 1920}, 2, std::nullopt);
}

TEST_F(WindowRects, OnALargeCanvasInEnglish) {
    run_table({2560, 1920}, 2, app::Language::en);
}

// Two Escapes in one frame close the months window and the timetable below it: the screen is the
// map screen with the trains submenu open, as a whole redraw draws it.
TEST_F(WindowRects, TwoEscapesInOneFrameCloseTheMonthsAndTheTimetable) {
    for (const render::Size size : {render::Size{640, 480}, render::Size{2560, 1920}}) {
        SCOPED_TRACE(fmt::format("{} x {}", size.width, size.height));
        app::Settings settings = first_start();
        settings.zoom = size.width > 640 ? 2 : 0;
        ASSERT_NO_FATAL_FAILURE(start(size, settings));
        game->set_speed(0);
        window->elapsed_us = 0;
        window->frames(2);
        click_button(128);
        click_button(260);
        ASSERT_TRUE(game->window_manager->is_open("tool_train_schedule")) << "the timetable opened";
        click_in_window(1002);
        ASSERT_TRUE(game->window_manager->is_open("schedule_months")) << "the months window opened";
        rest_pointer();
        for (int i = 0; i < 2; ++i) {
            window->handle(platform::KeyEvent{true, false, 41, 27, 0});
            window->handle(platform::KeyEvent{false, false, 41, 27, 0});
        }
        window->frames(1);
        EXPECT_FALSE(game->window_manager->is_open("schedule_months"));
        EXPECT_FALSE(game->window_manager->is_open("tool_train_schedule"));
        rest_pointer();
        const std::vector<std::uint8_t> closed = screen();
        game->draw_full_map_screen();
        EXPECT_EQ(changes(screen(), closed, {}), "unchanged") << "both closed, as a whole redraw draws the screen";
    }
}

} // namespace
} // namespace vlm::window_rects
