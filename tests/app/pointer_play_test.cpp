// The map screen played as a player plays it, with the pointer and the keyboard only: game-script
// clicks, drags, wheel turns and keys go through the window's own input road, on the original
// 640 x 480 and on the larger canvases larger windows give, and each press acts once.
#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <vlm/formats/r9fmt.hpp>
#include <vlm/ui/message_box.hpp>
#include <vlm/ui/picture_show.hpp>

#include "pointer_play.hpp"

using namespace vlm;
using namespace vlm::test;

namespace {

class PointerPlay : public PointerPlayFixture {};

} // namespace

TEST_F(PointerPlay, EachButtonOfTheMainPanelActsOncePerClick) {
    for (const render::Size size : windows) {
        SCOPED_TRACE(window_name(size));
        ASSERT_NO_FATAL_FAILURE(start(size));
        app::MapViewRecord& main = game->views[0];
        ASSERT_EQ(main.stage, 3);
        // The scroll speed, up and down by one.
        const std::int32_t speed = main.scroll_speed;
        click_on(230);
        EXPECT_EQ(main.scroll_speed, speed + 1);
        click_on(231);
        EXPECT_EQ(main.scroll_speed, speed);
        // A scroll arrow moves the view one step, clicked or held for half a second.
        for (const char* hold : {"", R"(,"hold":30)"}) {
            SCOPED_TRACE(hold);
            const test::LogCapture log("ui=debug");
            const render::Camera before = game->main_camera;
            click_on(51, hold);
            EXPECT_EQ(log.lines_with("map scroll code 0x33").size(), 1u);
            EXPECT_NE(game->main_camera.cell, before.cell);
        }
        // A drag along the satellite's bar keeps following the pointer while the button is held.
        const render::Point bar = spot(158);
        std::int32_t left = bar.x, right = bar.x;
        while (hit_at(*game, {left - 1, bar.y}).id == 158)
            --left;
        while (hit_at(*game, {right + 1, bar.y}).id == 158)
            ++right;
        play(click_at({left, bar.y}));
        const std::int32_t first = main.satellite_step;
        {
            const test::LogCapture log("ui=trace");
            play(fmt::format(R"({{"do":"drag","x":{},"y":{},"to_x":{},"to_y":{}}})", left, bar.y, right, bar.y) + "\n");
            EXPECT_EQ(fired(log, 158), 1u) << "one press";
            EXPECT_NE(main.satellite_step, first) << "the bar followed it";
        }
        // The stage buttons: one step a click, and the toggle between the smallest and the last.
        struct Stage {
            std::uint16_t code;
            std::int32_t stage;
        };
        for (const Stage& step : {Stage{147, 2}, Stage{147, 1}, Stage{149, 2}, Stage{148, 1}, Stage{148, 2}}) {
            SCOPED_TRACE(step.code);
            const test::LogCapture log("ui=trace");
            click_on(step.code);
            EXPECT_EQ(main.stage, step.stage);
            EXPECT_EQ(fired(log, step.code), 1u);
        }
        // The dual view on, and off again.
        for (const bool dual : {true, false}) {
            click_on(154);
            EXPECT_EQ(game->dual_view, dual);
        }
    }
}

TEST_F(PointerPlay, FastForwardStartsAndRisesOnceAClick) {
    for (const render::Size size : windows) {
        SCOPED_TRACE(window_name(size));
        ASSERT_NO_FATAL_FAILURE(start(size));
        const render::Point button = spot(156);
        play(click_at(button));
        EXPECT_TRUE(game->fast_forward);
        EXPECT_EQ(game->turbo_step, 0);
        // While it runs, its button raises the multiplier one step, however long it is held.
        play(click_at(button));
        EXPECT_EQ(game->turbo_step, 1);
        play(click_at(button, R"(,"hold":10)"));
        EXPECT_EQ(game->turbo_step, 2);
        // A right click ends it, and the map screen takes clicks again.
        play(click_at(button, R"(,"button":"right")"));
        EXPECT_FALSE(game->fast_forward);
        click_on(154);
        EXPECT_TRUE(game->dual_view);
    }
}

TEST_F(PointerPlay, TabsToolsAndTheMenuBarActOncePerClick) {
    for (const render::Size size : windows) {
        SCOPED_TRACE(window_name(size));
        ASSERT_NO_FATAL_FAILURE(start(size));
        app::WindowManager& windows_open = *game->window_manager;
        // Each left tab opens its page of tool cells once, also from a click whose press and
        // release fall in one frame.
        struct Tab {
            std::uint16_t code;
            std::uint32_t cell; ///< a tool cell of its page
            const char* more;
        };
        for (const Tab& tab : {Tab{128, 256, ""}, Tab{131, 276, R"(,"hold":0)"}, Tab{130, 266, R"(,"hold":5)"}}) {
            SCOPED_TRACE(tab.code);
            const test::LogCapture log("ui=trace");
            click_on(tab.code, tab.more);
            EXPECT_EQ(fired(log, tab.code), 1u);
            EXPECT_TRUE(find(tab.cell));
        }
        // A tool cell opens its tool on the release, also when it comes in the frame of the press.
        for (const char* more : {"", R"(,"hold":0)"}) {
            SCOPED_TRACE(more);
            if (!windows_open.is_open("submenu_trains")) click_on(128);
            ASSERT_TRUE(windows_open.is_open("submenu_trains"));
            click_on(256, more);
            EXPECT_TRUE(windows_open.is_open("tool_rail"));
            play(key_tap("escape"));
            EXPECT_FALSE(windows_open.is_open("tool_rail"));
        }
        // Alt + 1 is the trains tab's key.
        const bool trains = windows_open.is_open("submenu_trains");
        play(key_tap("1", R"(,"mods":["alt"])"));
        EXPECT_NE(windows_open.is_open("submenu_trains"), trains);
        // A click opens the sales bar, the next two make it taller and the fourth closes it.
        for (const std::int32_t inset : {32, 96, 144, 0}) {
            click_on(137);
            EXPECT_EQ(windows_open.is_open("sales_bar"), inset != 0);
            EXPECT_EQ(game->view_inset, inset);
        }
    }
}

TEST_F(PointerPlay, TheMapTakesARightClickADragAndAWheelTurnOnce) {
    for (const render::Size size : windows) {
        SCOPED_TRACE(window_name(size));
        ASSERT_NO_FATAL_FAILURE(start(size));
        const render::Rect view = game->main_view();
        const render::Point middle{view.x + view.width / 2, view.y + view.height / 2};
        // A right click held on the map cancels once: the open sub-menu closes.
        click_on(128);
        ASSERT_TRUE(game->window_manager->is_open("submenu_trains"));
        {
            const test::LogCapture log("app=debug");
            play(click_at(middle, R"(,"button":"right","hold":20)"));
            EXPECT_FALSE(game->window_manager->is_open("submenu_trains"));
            EXPECT_EQ(log.lines_with("right click closes the sub-menu").size(), 1u);
        }
        {
            // Without a tool a drag over the map is one click on it, where it was pressed.
            const test::LogCapture log("ui=trace,app=trace");
            play(fmt::format(R"({{"do":"drag","x":{},"y":{},"to_x":{},"to_y":{},"steps":12}})", middle.x, middle.y,
                             middle.x + 40, middle.y + 30) +
                 "\n");
            EXPECT_EQ(log.lines_with("map click at screen cell").size(), 1u) << "what the click opens";
            EXPECT_EQ(log.lines_with(fmt::format("map click at {},{}", middle.x, middle.y)).size(), 1u);
        }
        // A wheel turn over the map zooms one step.
        const render::Point at{view.x + view.width / 3, view.y + view.height / 3};
        const auto turn = [&](int dy) {
            play(fmt::format(R"({{"do":"wheel","x":{},"y":{},"dy":{}}})", at.x, at.y, dy) + "\n");
        };
        ASSERT_EQ(game->main_zoom, (ui::MapZoom{1, 1}));
        turn(-1);
        EXPECT_EQ(game->main_zoom, (ui::MapZoom{2, 1})) << "out: the map at half size";
        turn(1);
        EXPECT_EQ(game->main_zoom, (ui::MapZoom{1, 1})) << "in: the map at its own size again";
        turn(1);
        EXPECT_EQ(game->main_zoom, (ui::MapZoom{1, 2})) << "in: magnified twice, not more";
    }
}

TEST_F(PointerPlay, ClicksReachTheWholeCanvas) {
    for (const render::Size size : windows) {
        SCOPED_TRACE(window_name(size));
        ASSERT_NO_FATAL_FAILURE(start(size));
        const render::Size c = canvas();
        if (size.width == 1920) {
            EXPECT_EQ(c, (render::Size{960, 540})) << "the full-HD window shows it twice as large";
        }
        // The pointer reaches every pixel of a larger canvas; on the original screen it stays
        // within 1..638 x 1..462, as it always did.
        const bool larger = c.width > 640 || c.height > 480;
        const auto reachable = [&](render::Point p) {
            return larger || (p.x >= 1 && p.x <= 638 && p.y >= 1 && p.y <= 462);
        };
        if (larger) {
            // A click on the map beyond the original screen's reach.
            const auto beyond = spot_where(c, [&](render::Point p) {
                const ui::Hit hit = hit_at(*game, p);
                return (p.x > 638 || p.y > 462) && hit.found && hit.id == app::map_area_code;
            });
            ASSERT_TRUE(beyond);
            const test::LogCapture log("app=trace");
            play(click_at(*beyond));
            EXPECT_EQ(log.lines_with(fmt::format("map click at {},{}", beyond->x, beyond->y)).size(), 1u);
        }
        // Near each corner the area closest to it: the main panel's buttons at the right edge, the
        // menu bar's last button, the lowest left tab; each click reaches its word where it was.
        for (const render::Point corner : {render::Point{0, 0}, render::Point{c.width - 1, 0},
                                           render::Point{0, c.height - 1}, render::Point{c.width - 1, c.height - 1}}) {
            SCOPED_TRACE(testing::Message() << "corner " << corner.x << "," << corner.y);
            // Each on a game of its own: what a word opens may hold the screen.
            ASSERT_NO_FATAL_FAILURE(start(size));
            std::optional<render::Point> closest;
            ui::Hit closest_hit;
            std::int64_t best = 0;
            // Ever larger squares from the corner, until one holds an area.
            for (std::int32_t reach = 32; !closest && reach < 2 * std::max(c.width, c.height); reach *= 2) {
                const std::int32_t x0 = std::max(0, corner.x - reach + 1), x1 = std::min(c.width, corner.x + reach);
                const std::int32_t y0 = std::max(0, corner.y - reach + 1), y1 = std::min(c.height, corner.y + reach);
                for (std::int32_t y = y0; y < y1; ++y)
                    for (std::int32_t x = x0; x < x1; ++x) {
                        const std::int64_t d =
                            std::int64_t{x - corner.x} * (x - corner.x) + std::int64_t{y - corner.y} * (y - corner.y);
                        if ((closest && d >= best) || !reachable({x, y})) continue;
                        const ui::Hit hit = hit_at(*game, {x, y});
                        if (!hit.found || hit.id == app::map_area_code) continue;
                        closest = render::Point{x, y}, best = d, closest_hit = hit;
                    }
            }
            ASSERT_TRUE(closest);
            const test::LogCapture log("ui=trace");
            play(click_at(*closest));
            EXPECT_EQ(
                log.lines_with(fmt::format("event {:#x} at {},{} ", closest_hit.id, closest->x, closest->y)).size(), 1u)
                << "word " << closest_hit.id << " at " << closest->x << "," << closest->y;
        }
        // The areas closest to the right edge, row by row, answer at their rightmost pixel: the
        // right panel's buttons, and the menu bar's last one where the bar reaches the edge.
        ASSERT_NO_FATAL_FAILURE(start(size));
        const std::int32_t right = larger ? c.width - 1 : 638;
        std::vector<std::pair<std::uint32_t, render::Point>> edge;
        for (std::int32_t y = 0; y < c.height; ++y)
            for (std::int32_t x = right; x > right - 32; --x) {
                const ui::Hit hit = hit_at(*game, {x, y});
                if (!reachable({x, y}) || !hit.found || hit.id == app::map_area_code) continue;
                if (std::none_of(edge.begin(), edge.end(), [&](const auto& e) { return e.first == hit.id; }))
                    edge.emplace_back(hit.id, render::Point{x, y});
                break;
            }
        EXPECT_GE(edge.size(), 3u);
        for (const auto& [id, at] : edge) {
            SCOPED_TRACE(testing::Message() << "word " << id << " at " << at.x << "," << at.y);
            ASSERT_NO_FATAL_FAILURE(start(size));
            const test::LogCapture log("ui=trace");
            play(click_at(at));
            EXPECT_EQ(log.lines_with(fmt::format("event {:#x} at {},{} ", id, at.x, at.y)).size(), 1u);
        }
    }
}

TEST_F(PointerPlay, TheSystemMenuRowsOpenTheirPages) {
    for (const render::Size size : windows) {
        SCOPED_TRACE(window_name(size));
        ASSERT_NO_FATAL_FAILURE(start(size));
        struct Row {
            std::uint16_t code;
            const char* window; ///< the window the row opens, or "" for the title flow's list
        };
        for (const Row& row : {Row{160, ""}, Row{162, ""}, Row{163, "options"}, Row{164, "info"}, Row{165, "speed"},
                               Row{166, "pause_program"}, Row{167, "quit"}}) {
            SCOPED_TRACE(row.code);
            click_on(136);
            ASSERT_TRUE(game->title_flow.menu_open);
            const auto at =
                spot_where(canvas(), [&](render::Point p) { return game->title_flow.item_at(p) == row.code; });
            ASSERT_TRUE(at);
            play(click_at(*at));
            if (*row.window == 0) {
                EXPECT_EQ(game->title_flow.state, ui::FlowState::list);
                EXPECT_EQ(game->title_flow.list_item, row.code);
            } else {
                EXPECT_TRUE(game->window_manager->is_open(row.window));
            }
            // Escape steps back out of it and out of the menu.
            for (int i = 0; i < 3 && (game->modal_open() || game->title_flow.state != ui::FlowState::closed); ++i)
                play(key_tap("escape"));
            EXPECT_FALSE(game->modal_open());
        }
    }
}

TEST_F(PointerPlay, AShutBankSaysSoOnce) {
    for (const bool boxes : {false, true}) {
        for (const render::Size size : windows) {
            SCOPED_TRACE(testing::Message() << window_name(size) << (boxes ? " with" : " without") << " message boxes");
            app::Settings settings = first_start();
            settings.messages = boxes;
            ASSERT_NO_FATAL_FAILURE(start(size, settings));
            game->session->simulation().state.bank_closed = true;
            const std::uint64_t rows = game->session->message_log().size();
            const test::LogCapture log("app=info");
            click_on(142);
            EXPECT_EQ(log.lines_with("bank refused: ").size(), 1u);
            EXPECT_EQ(game->session->message_log().size(), rows + 1);
            EXPECT_TRUE(game->messages.pending.empty());
            EXPECT_EQ(game->title_flow.state, ui::FlowState::message) << "the refusal is said in a box";
        }
    }
}

TEST_F(PointerPlay, ThePointerStaysWhereItWasWhenTheCanvasChanges) {
    ASSERT_NO_FATAL_FAILURE(start({1280, 960}));
    play(R"({"do":"move","x":1000,"y":700})" + std::string("\n"));
    const ui::InputRouter& input = game->screen_desktop->input;
    EXPECT_EQ(input.pointer, (render::Point{1000, 700}));
    // A smaller window builds the screen anew: the pointer keeps its place as far as it reaches.
    struct Step {
        render::Size window;
        render::Point pointer;
    };
    for (const Step& step :
         {Step{{1200, 900}, {1000, 700}}, Step{{800, 600}, {799, 599}}, Step{{640, 480}, {638, 462}}}) {
        SCOPED_TRACE(window_name(step.window));
        window->resize(step.window);
        window->frames(1);
        const ui::InputRouter& now = game->screen_desktop->input;
        EXPECT_EQ(now.pointer, step.pointer);
    }
}

TEST_F(PointerPlay, AMessageBoxStillOpenComesBackWhenTheWindowChangesSize) {
    for (const bool greeting : {true, false}) {
        SCOPED_TRACE(greeting ? "the greeting over the intro picture" : "the bank's refusal");
        app::Settings settings = first_start();
        settings.messages = true;
        if (greeting) {
            window.reset();
            game = make_app(settings);
            window.emplace(*game, render::Size{640, 480});
            ASSERT_TRUE(game->new_game(0));
            window->frames(3);
        } else {
            ASSERT_NO_FATAL_FAILURE(start({640, 480}, settings));
            game->session->simulation().state.bank_closed = true;
            click_on(142);
        }
        // The pointer lies away from the box, whose pixels are compared.
        play(R"({"do":"move","x":320,"y":8})" + std::string("\n"));
        ASSERT_TRUE(game->message_open());
        const formats::FmtWindow& frame =
            game->screen_desktop->resources.windows->window(ui::MessageBox::window_number);
        // The box's pixels, wherever the canvas puts it.
        const auto box = [&] {
            const ui::MessageBox& open = game->title_flow.message;
            std::vector<std::uint8_t> pixels;
            for (std::int32_t y = open.y; y < open.y + frame.height; ++y)
                for (std::int32_t x = open.x; x < open.x + frame.width; ++x)
                    pixels.push_back(game->framebuffer.row(y)[static_cast<std::size_t>(x)]);
            return pixels;
        };
        const std::vector<std::uint8_t> shown = box();
        const std::uint64_t logged = game->session->message_log().size();
        const std::size_t waiting = game->messages.pending.size();
        for (const render::Size size : {render::Size{800, 600}, render::Size{1280, 960}, render::Size{640, 480}}) {
            SCOPED_TRACE(window_name(size));
            window->resize(size);
            window->frames(3);
            ASSERT_EQ(window->canvas(), size);
            ASSERT_TRUE(game->message_open()) << "the box waits for the player on the new screen";
            EXPECT_EQ(game->messages.pending.size(), waiting) << "what waited behind the box still waits";
            EXPECT_EQ(game->messages.show.state != ui::PictureShow::State::closed, greeting)
                << "the greeting stands over its picture again";
            EXPECT_EQ(box(), shown);
            EXPECT_EQ(game->session->message_log().size(), logged) << "the message is logged once";
        }
        // Read and closed, the box does not come back with the next change.
        for (int i = 0; i < 10 && game->modal_open(); ++i)
            play(key_tap("escape"));
        ASSERT_FALSE(game->modal_open());
        window->resize({800, 600});
        window->frames(3);
        EXPECT_FALSE(game->message_open());
        EXPECT_FALSE(game->modal_open());
    }
}
