// The map screen's layout as a player meets it through the pointer: the main panel's stage
// buttons lay the whole screen out anew, the System menu opens under its button, the bottom bar
// takes no map clicks, and a new game started on the title's canvas keeps its first picture.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <vlm/app/options_window.hpp>
#include <vlm/app/tools/tool_grid.hpp>
#include <vlm/sim/transport/network.hpp>
#include <vlm/ui/system_menu.hpp>

#include "pointer_play.hpp"

using namespace vlm;
using namespace vlm::test;

namespace {

/// The original screen, a larger canvas, and a full-HD window that shows a 960 x 540 canvas.
const render::Size layout_windows[] = {{640, 480}, {1280, 960}, {1920, 1080}};

/// The screen pixels of a rectangle that differ between two pictures of the canvas.
std::size_t differing(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        count += a[i] != b[i] ? 1 : 0;
    return count + (a.size() > b.size() ? a.size() - b.size() : b.size() - a.size());
}

class MapScreenLayoutPlay : public PointerPlayFixture {
protected:
    /// The canvas as the next full draw of the map screen leaves it, for comparison.
    std::vector<std::uint8_t> drawn_whole(render::Rect r) {
        game->map_screen_covered = true;
        window->frames(1);
        return pixels_of(game->framebuffer, r);
    }
};

/// The generated game folder with the page of the first game's news, so that a new game opens
/// with a picture even while the message boxes are off.
class FirstNewsPlay : public PointerPlayFixture {
protected:
    static void SetUpTestSuite() {
        folder_ = new TempDir;
        const std::filesystem::path game = *folder_ / "game";
        run_tool_ok({"python3", VLM_GAME_DATA_SCRIPT, game.string(), "--files-writer", VLM_GAME_FILES});
        // A raw 256-colour picture: a 32-byte header with its size at byte 26, then the pixels.
        constexpr std::uint16_t width = 640, height = 480;
        std::string bytes(32, '\0');
        bytes.replace(0, 8, "NEWS0056");
        bytes[26] = static_cast<char>(height & 0xFF), bytes[27] = static_cast<char>(height >> 8);
        bytes[28] = static_cast<char>(width & 0xFF), bytes[29] = static_cast<char>(width >> 8);
        for (std::uint32_t i = 0; i < std::uint32_t{width} * height; ++i)
            bytes.push_back(static_cast<char>(20 + (i % width + i / width) % 200));
        std::ofstream(game / "editions" / "de-twin" / "files" / "NEWS0056.256", std::ios::binary) << bytes;
        data_ = std::make_unique<app::LoadedData>(game, cli::test::sim_run_exe_builds()).release();
    }
};

} // namespace

TEST_F(MapScreenLayoutPlay, ThePointerStaysUpWhenTheWindowChangesSize) {
    struct Case {
        render::Size before, after;
    };
    // clang-format off
    const Case cases[] = {
        {{640, 480},  {1280, 960}},
        {{800, 600},  {1024, 768}},
        {{1280, 960}, {640, 480}},
    };
    // clang-format on
    const render::Point at{300, 200};
    for (const Case& c : cases) {
        SCOPED_TRACE(window_name(c.before) + " to " + window_name(c.after));
        ASSERT_NO_FATAL_FAILURE(start(c.before));
        play(move_to(at));
        EXPECT_TRUE(pointer_drawn_at(*game, at));
        window->resize(c.after);
        window->frames(3);
        ASSERT_EQ(canvas(), c.after);
        ASSERT_EQ(game->framebuffer.size(), c.after);
        EXPECT_TRUE(pointer_drawn_at(*game, at));
        // It moves on as before, leaving the map behind it as it was.
        const std::vector<std::uint8_t> spot = pixels_of(game->framebuffer, {at.x - 1, at.y - 1, 16, 16});
        play(move_to({at.x + 100, at.y + 100}));
        EXPECT_TRUE(pointer_drawn_at(*game, {at.x + 100, at.y + 100}));
        EXPECT_NE(pixels_of(game->framebuffer, {at.x - 1, at.y - 1, 16, 16}), spot);
    }
}

TEST_F(MapScreenLayoutPlay, FastForwardKeepsThePointerOffWhenTheWindowChangesSize) {
    ASSERT_NO_FATAL_FAILURE(start({800, 600}));
    play(move_to({300, 200}));
    // Fast forward's button; the pointer stays off while it runs.
    click_on(156);
    ASSERT_TRUE(game->fast_forward);
    ASSERT_FALSE(game->screen_desktop->cursor.visible);
    window->resize({1024, 768});
    window->frames(3);
    ASSERT_EQ(canvas(), (render::Size{1024, 768}));
    EXPECT_FALSE(game->screen_desktop->cursor.visible);
    // Its end brings the pointer back where the player left it.
    play(key_tap("escape"));
    ASSERT_FALSE(game->fast_forward);
    EXPECT_TRUE(pointer_drawn_at(*game, game->screen_desktop->input.pointer));
}

TEST_F(MapScreenLayoutPlay, TheMainPanelsStageButtonsLayTheScreenOutAnew) {
    for (const render::Size size : layout_windows) {
        SCOPED_TRACE(window_name(size));
        ASSERT_NO_FATAL_FAILURE(start(size));
        ASSERT_EQ(game->views[0].stage, 3);
        const app::RightPanelLayout wide = game->panel_layout(0);
        const render::Rect view = game->main_view();
        const render::Point toggle = spot(148);
        // The 64 columns the stage-3 panel gives up, in rows away from the pointer at its buttons.
        const render::Rect freed{wide.satellite_x, view.y + 40, 64, std::min(120, view.height - 80)};
        const std::vector<std::uint8_t> panel_there = pixels_of(game->framebuffer, freed);

        click_on(147);
        ASSERT_EQ(game->views[0].stage, 2);
        const app::RightPanelLayout narrow = game->panel_layout(0);
        EXPECT_EQ(narrow.satellite_x, wide.satellite_x + 64);
        EXPECT_EQ(game->main_view().width, view.width + 64) << "the map view takes the freed columns";
        // What the click left on screen is what a whole draw of the new layout shows: the map in
        // the old panel's left part, the panel drawn at its new x.
        const render::Rect panel{narrow.satellite_x, view.y, canvas().width - narrow.satellite_x, view.height};
        const std::vector<std::uint8_t> map_there = pixels_of(game->framebuffer, freed);
        const std::vector<std::uint8_t> panel_now = pixels_of(game->framebuffer, panel);
        EXPECT_GT(differing(map_there, panel_there), 0u) << "the old panel is gone";
        EXPECT_EQ(differing(map_there, drawn_whole(freed)), 0u);
        EXPECT_EQ(differing(panel_now, drawn_whole(panel)), 0u);

        // The buttons moved with the panel: where the toggle was the map takes the click now, and
        // the toggle answers at its new place.
        EXPECT_EQ(hit_at(*game, toggle).id, app::map_area_code);
        const render::Point moved = spot(148);
        EXPECT_EQ(moved.x, toggle.x + 64);
        EXPECT_EQ(moved.y, toggle.y);
        const test::LogCapture log("ui=trace");
        play(click_at(moved));
        EXPECT_EQ(fired(log, 148), 1u);
        EXPECT_EQ(game->views[0].stage, 1);
        EXPECT_EQ(game->panel_layout(0).satellite_x, wide.satellite_x + 112);
    }
}

TEST_F(MapScreenLayoutPlay, AStageButtonUnderAToolLaysTheScreenOutBeforeTheToolComesBack) {
    for (const render::Size size : layout_windows) {
        SCOPED_TRACE(window_name(size));
        ASSERT_NO_FATAL_FAILURE(start(size));
        click_on(128);
        click_on(256);
        ASSERT_TRUE(game->window_manager->is_open("tool_rail"));
        const app::RightPanelLayout wide = game->panel_layout(0);
        const render::Rect view = game->main_view();
        click_on(147);
        ASSERT_EQ(game->views[0].stage, 2);
        EXPECT_TRUE(game->window_manager->is_open("tool_rail")) << "the tool is back";
        EXPECT_FALSE(game->relayout_pending);
        EXPECT_EQ(game->main_view().width, view.width + 64);
        const app::RightPanelLayout narrow = game->panel_layout(0);
        EXPECT_EQ(narrow.satellite_x, wide.satellite_x + 64);
        // The satellite column at the panel's new x, as a whole draw shows it.
        const render::Rect panel{narrow.satellite_x, view.y, canvas().width - narrow.satellite_x, 150};
        const std::vector<std::uint8_t> now = pixels_of(game->framebuffer, panel);
        EXPECT_EQ(differing(now, drawn_whole(panel)), 0u);
    }
}

TEST_F(MapScreenLayoutPlay, AStageButtonUnderAToolPressesNothingOnTheMap) {
    // The panel moves from under the held button: the press that took the stage word must not come
    // back as a press on the map where the button was.
    static constexpr int level = 3;
    const auto click_cell = [](std::pair<int, int> cell, const std::string& more = {}) {
        return fmt::format(R"({{"do":"click_cell","cell_x":{},"cell_y":{},"level":{}{}}})", cell.first, cell.second,
                           level, more) +
               "\n";
    };
    const auto presses = [](const LogCapture& log, int kind) {
        return log.lines_with(fmt::format("tool {}: press at screen cell", kind));
    };
    struct Tool {
        std::uint32_t cell;
        const char* name;
        int kind;
    };
    for (const render::Size size : {render::Size{640, 480}, render::Size{1280, 960}})
        for (const Tool tool : {Tool{256, "tool_rail", 0}, Tool{259, "tool_station", 3}}) {
            SCOPED_TRACE(fmt::format("{}, {}", window_name(size), tool.name));
            ASSERT_NO_FATAL_FAILURE(start(size));
            const std::pair<int, int> first{34, 8};
            const app::tools::ScreenCell end =
                app::tools::step_cell({first.first, first.second}, app::tools::down_left, 4);
            const std::pair<int, int> last{end.x, end.y};
            game->centre_main_view(end.x, end.y, level);
            window->frames(2);
            click_on(128);
            click_on(tool.cell);
            ASSERT_TRUE(game->window_manager->is_open(tool.name));
            {
                const LogCapture log("app=debug");
                // Each stage button held for some frames while the screen is laid out anew.
                click_on(147, R"(,"hold":4)");
                ASSERT_EQ(game->views[0].stage, 2);
                click_on(148, R"(,"hold":4)");
                ASSERT_EQ(game->views[0].stage, 1);
                EXPECT_TRUE(game->window_manager->is_open(tool.name));
                EXPECT_EQ(presses(log, tool.kind).size(), 0u) << "no press reached the map";
                EXPECT_EQ(log.lines_with(" (amount ").size(), 0u) << "nothing was built or tried";
            }
            // The next map click starts where it is made.
            const LogCapture log("app=debug");
            play(click_cell(first));
            const std::vector<std::string> pressed = presses(log, tool.kind);
            ASSERT_EQ(pressed.size(), 1u);
            // The tools count their rows six above the map's.
            EXPECT_NE(pressed[0].find(fmt::format("({}, {})", first.first, first.second - 6)), std::string::npos)
                << pressed[0];
            if (tool.kind != 0) continue;
            // A second click ends the rail drag: the line runs from the first click's cell.
            play(click_cell(last));
            EXPECT_EQ(log.lines_with(" (amount ").size(), 1u);
            const sim::transport::Network& network = *game->session->network();
            EXPECT_NE(network.piece_at(first.first, first.second, level), 255) << "the line starts at the click";
            EXPECT_NE(network.piece_at(last.first, last.second, level), 255);
        }
}

TEST_F(MapScreenLayoutPlay, TheSystemMenuOpensUnderItsButton) {
    for (const render::Size size : layout_windows) {
        SCOPED_TRACE(window_name(size));
        ASSERT_NO_FATAL_FAILURE(start(size));
        const std::int32_t button_x = game->extension().system_menu.x;
        EXPECT_EQ(button_x, (canvas().width - 144) / 2);
        struct Row {
            std::uint16_t code;
            const char* window;
        };
        for (const Row& row : {Row{165, "speed"}, Row{163, "options"}}) {
            SCOPED_TRACE(row.code);
            click_on(136);
            ASSERT_TRUE(game->title_flow.menu_open);
            EXPECT_EQ(game->title_flow.open_menu_x, button_x);
            // The menu's picture stands on the screen from the button's left edge.
            play(move_to({canvas().width - 4, canvas().height / 2}));
            const formats::IndexedImage& menu = game->title_flow.composed;
            ASSERT_GT(menu.width, 0u);
            const auto width = static_cast<std::int32_t>(menu.width);
            const render::Rect under{button_x, 0, width,
                                     std::min(static_cast<std::int32_t>(menu.height), canvas().height)};
            ASSERT_LE(under.x + under.width, canvas().width);
            const std::vector<std::uint8_t> drawn(menu.pixels.begin(),
                                                  menu.pixels.begin() + under.width * under.height);
            EXPECT_EQ(differing(pixels_of(game->framebuffer, under), drawn), 0u);
            // Its rows answer where they are drawn.
            const auto at =
                spot_where(canvas(), [&](render::Point p) { return game->title_flow.item_at(p) == row.code; });
            ASSERT_TRUE(at);
            EXPECT_GE(at->x, button_x);
            EXPECT_LT(at->x, button_x + 144);
            play(click_at(*at));
            EXPECT_TRUE(game->window_manager->is_open(row.window));
            for (int i = 0; i < 3 && (game->modal_open() || game->title_flow.state != ui::FlowState::closed); ++i)
                play(key_tap("escape"));
            ASSERT_FALSE(game->modal_open());
        }
    }
}

// A window's top-right corner has its dot at panel stages 2 and 3, and none at stage 1, as the
// panel stage sets the windows' corner style.
TEST_F(MapScreenLayoutPlay, TheWindowsCornerDotFollowsThePanelStage) {
    for (const render::Size size : layout_windows) {
        SCOPED_TRACE(window_name(size));
        ASSERT_NO_FATAL_FAILURE(start(size));
        struct Stage {
            std::int32_t stage;
            std::optional<std::uint16_t> button; ///< the stage button that leads there
            std::uint8_t corner;
        };
        for (const Stage& s : {Stage{3, std::nullopt, 144}, Stage{2, 147, 144}, Stage{1, 148, 15}}) {
            SCOPED_TRACE(s.stage);
            if (s.button) click_on(*s.button);
            ASSERT_EQ(game->views[0].stage, s.stage);
            click_on(136);
            ASSERT_TRUE(game->title_flow.menu_open);
            const auto row = spot_where(canvas(), [&](render::Point p) { return game->title_flow.item_at(p) == 165; });
            ASSERT_TRUE(row);
            play(click_at(*row));
            ASSERT_TRUE(game->window_manager->is_open("speed"));
            const app::GameWindow* speed = game->window_manager->top_modal();
            ASSERT_NE(speed, nullptr);
            ASSERT_FALSE(speed->drawn().empty());
            const render::Rect r = speed->drawn().front().rect;
            EXPECT_EQ(game->framebuffer.at({r.x + r.width - 2, r.y + 1}), s.corner);
            EXPECT_EQ(game->framebuffer.at({r.x + 1, r.y + 1}), 144) << "the top-left dot stays";
            for (int i = 0; i < 3 && (game->modal_open() || game->title_flow.state != ui::FlowState::closed); ++i)
                play(key_tap("escape"));
            ASSERT_FALSE(game->modal_open());
        }
    }
}

// A window that draws itself again after a change (a new speed, a date field stepped, a letter
// typed, a choice marked, the map drawn again under a banner) keeps the panel stage's corner.
TEST_F(MapScreenLayoutPlay, AWindowDrawnAgainKeepsThePanelStagesCorner) {
    struct Case {
        const char* window;
        std::function<void()> open;
        std::function<void()> change;
    };
    const auto from_menu = [this](std::uint16_t item) {
        return [this, item] {
            click_on(136);
            ASSERT_TRUE(game->title_flow.menu_open);
            const auto row = spot_where(canvas(), [&](render::Point p) { return game->title_flow.item_at(p) == item; });
            ASSERT_TRUE(row);
            play(click_at(*row));
        };
    };
    const auto panel = [this](std::uint16_t code) { return [this, code] { click_on(code); }; };
    // The name of a new save: the third row of the save list, which is empty.
    const auto save_name = [this, from_menu] {
        ASSERT_NO_FATAL_FAILURE(from_menu(ui::menu_row::save_game)());
        ASSERT_EQ(game->title_flow.state, ui::FlowState::list);
        const ui::TitleFlow& flow = game->title_flow;
        for (const ui::HitEntry& e : flow.list_window.hits)
            if (e.kind != static_cast<std::int32_t>(ui::HitKind::end) && e.id == 1003) {
                play(click_at({flow.list_origin.x + (e.x0 + e.x1) / 2, flow.list_origin.y + (e.y0 + e.y1) / 2}));
                return;
            }
        FAIL() << "no third row in the save list";
    };
    const auto press = [this](std::uint16_t code) { return [this, code] { click_in_modal(code); }; };
    const Case cases[] = {
        {"speed", from_menu(165), press(1001)},
        {"pause_program", from_menu(166), press(1004)},
        {"text_input", save_name, [this] { play(key_tap("a")); }},
        // The information's lines page, its lines switched off and on again.
        {"info",
         [this, from_menu] {
             ASSERT_NO_FATAL_FAILURE(from_menu(164)());
             click_in_modal(1001);
         },
         [this] {
             click_in_modal(1000);
             click_in_modal(1001);
         }},
        // It draws its rows anew whenever it draws itself, its first time included.
        {"options", from_menu(163), [] {}},
        // Its choice closes it: the mark that opening draws over it is its drawing again.
        {"display_mode", panel(150), [] {}},
        {"view_rotate", panel(151), press(1001)},
        {"fast_forward_banner", panel(156), [this] { window->frames(4); }},
    };
    for (const render::Size size : {render::Size{640, 480}, render::Size{1280, 960}})
        for (const Case& c : cases)
            for (const std::int32_t stage : {3, 1}) {
                SCOPED_TRACE(fmt::format("{}, {}, stage {}", window_name(size), c.window, stage));
                ASSERT_NO_FATAL_FAILURE(start(size));
                if (stage == 1) {
                    click_on(147);
                    click_on(148);
                }
                ASSERT_EQ(game->views[0].stage, stage);
                ASSERT_NO_FATAL_FAILURE(c.open());
                ASSERT_TRUE(game->window_manager->is_open(c.window));
                ASSERT_NO_FATAL_FAILURE(c.change());
                const app::GameWindow* shown = nullptr;
                for (const app::OpenWindow& open : game->window_manager->stack())
                    if (open.entry->name == std::string_view(c.window)) shown = open.window.get();
                ASSERT_NE(shown, nullptr);
                // The options window draws its page itself, the others through their descriptions.
                render::Rect r;
                if (const auto* options = dynamic_cast<const app::factory::OptionsWindow*>(shown)) {
                    r = {options->window_position.x, options->window_position.y, options->window_size.width,
                         options->window_size.height};
                } else {
                    ASSERT_FALSE(shown->drawn().empty());
                    r = shown->drawn().front().rect;
                }
                EXPECT_EQ(game->framebuffer.at({r.x + r.width - 2, r.y + 1}), stage == 1 ? 15 : 144);
                EXPECT_EQ(game->framebuffer.at({r.x + 1, r.y + 1}), 144) << "the top-left dot stays";
            }
}

// The program's own windows drawn from descriptions over the map screen, the quick note of a
// quick save and a rules page, take the same corner.
TEST_F(MapScreenLayoutPlay, TheProgramsDescribedWindowsTakeThePanelStagesCorner) {
    for (const render::Size size : {render::Size{640, 480}, render::Size{1280, 960}})
        for (const std::int32_t stage : {3, 1}) {
            SCOPED_TRACE(fmt::format("{}, stage {}", window_name(size), stage));
            ASSERT_NO_FATAL_FAILURE(start(size));
            if (stage == 1) {
                click_on(147);
                click_on(148);
            }
            ASSERT_EQ(game->views[0].stage, stage);
            const std::uint8_t corner = stage == 1 ? 15 : 144;
            play(key_tap("f5"));
            ASSERT_FALSE(game->messages.note.text.empty());
            const render::Rect note = game->messages.note.box;
            EXPECT_EQ(game->framebuffer.at({note.x + note.width - 2, note.y + 1}), corner) << "the quick note";
            EXPECT_EQ(game->framebuffer.at({note.x + 1, note.y + 1}), 144);

            click_on(136);
            ASSERT_TRUE(game->title_flow.menu_open);
            const auto row = spot_where(canvas(), [&](render::Point p) { return game->title_flow.item_at(p) == 169; });
            ASSERT_TRUE(row);
            play(click_at(*row));
            ASSERT_TRUE(game->window_host.window);
            ASSERT_EQ(game->window_host.window->name, "rules");
            const render::Point at = game->window_host.window->at;
            const render::Size page = game->window_host.window->size;
            EXPECT_EQ(game->framebuffer.at({at.x + page.width - 2, at.y + 1}), corner) << "the rules page";
            EXPECT_EQ(game->framebuffer.at({at.x + 1, at.y + 1}), 144);
        }
}

TEST_F(MapScreenLayoutPlay, TheBottomBarTakesNoMapClicks) {
    for (const render::Size size : layout_windows) {
        for (const bool dual : {false, true}) {
            SCOPED_TRACE(testing::Message() << window_name(size) << (dual ? ", dual view" : ""));
            ASSERT_NO_FATAL_FAILURE(start(size));
            if (dual) click_on(154);
            ASSERT_EQ(game->dual_view, dual);
            const ui::Extension& e = game->extension();
            const std::int32_t mx = e.report_bar.x;
            const std::int32_t y = e.bottom_bar.y + 16;
            // The gaps between the menu bar's buttons, and the bar's row left and right of it.
            std::vector<render::Point> points = {{mx + 114, y}, {mx + 318, y}, {mx + 526, y}};
            if (mx >= 64) points.push_back({mx / 2, y});
            if (mx + 700 < e.satellite_x) points.push_back({mx + 680, y});
            if (canvas().width > 640) {
                EXPECT_GT(points.size(), 3u) << "the canvas leaves room beside the bar";
            }
            for (const render::Point p : points) {
                SCOPED_TRACE(testing::Message() << "at " << p.x << "," << p.y);
                const ui::Hit hit = hit_at(*game, p);
                EXPECT_FALSE(hit.found && hit.id == app::map_area_code);
                const test::LogCapture log("app=trace");
                play(click_at(p));
                EXPECT_TRUE(log.lines_with("map click at").empty());
                EXPECT_FALSE(game->modal_open());
            }
            // The map just above the bar still takes its click.
            const render::Point above{mx + 114, e.bottom_bar.y - 2};
            EXPECT_EQ(hit_at(*game, above).id, app::map_area_code);
        }
    }
}

TEST_F(FirstNewsPlay, ANewGameStartedOnTheTitlesCanvasKeepsItsFirstPicture) {
    for (const render::Size size : layout_windows) {
        SCOPED_TRACE(window_name(size));
        // As the program's first frame with --new-game: the title's 640 x 480 canvas, the game
        // started, the frame; the map screen's canvas comes with the next one. The generated
        // DIP.DAT has the message boxes off.
        window.reset();
        game = make_app(first_start());
        game->set_canvas({640, 480});
        ASSERT_TRUE(game->new_game(0));
        const test::LogCapture log("app=debug");
        game->frame(frame_us, false);
        window.emplace(*game, size);
        window->frames(4);
        EXPECT_TRUE(log.lines_with("picture show dropped").empty());
        ASSERT_NE(game->messages.show.state, ui::PictureShow::State::closed) << "the first news picture is up";
        EXPECT_EQ(game->framebuffer.size(), canvas());
        // A key takes it away (the picture covers the canvas, so no click is aimed at it), and the
        // map screen is the player's.
        for (int i = 0; i < 10 && game->modal_open(); ++i)
            play(key_tap("escape"));
        EXPECT_FALSE(game->modal_open());
        EXPECT_EQ(game->messages.show.state, ui::PictureShow::State::closed);
    }
}

TEST_F(FirstNewsPlay, ThePointerTheNewsPageTookOffComesBackWhenTheWindowChangesSize) {
    // The page comes with the new game on a 1280 x 960 canvas and takes the pointer off while it is up.
    window.reset();
    game = make_app(first_start());
    window.emplace(*game, render::Size{1280, 960});
    ASSERT_TRUE(game->new_game(0));
    window->frames(4);
    ASSERT_NE(game->messages.show.state, ui::PictureShow::State::closed) << "the first news picture is up";
    ASSERT_FALSE(game->screen_desktop->cursor.visible);
    // A smaller window drops the page with its desktop; the map screen shows the pointer again.
    const test::LogCapture log("app=debug");
    window->resize({1024, 768});
    window->frames(3);
    ASSERT_EQ(canvas(), (render::Size{1024, 768}));
    EXPECT_EQ(log.lines_with("picture show dropped").size(), 1u);
    EXPECT_EQ(game->messages.show.state, ui::PictureShow::State::closed);
    EXPECT_TRUE(pointer_drawn_at(*game, game->screen_desktop->input.pointer));
}
