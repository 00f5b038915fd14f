#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include <SDL.h>
#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <vlm/app/keymap.hpp>
#include <vlm/editor/autosave.hpp>
#include <vlm/editor/catalogue.hpp>
#include <vlm/editor/cell_classes.hpp>
#include <vlm/editor/document.hpp>
#include <vlm/editor/export.hpp>
#include <vlm/editor/super_project.hpp>
#include <vlm/editor/tool_steps.hpp>
#include <vlm/editor/validate.hpp>
#include <vlm/editor_ui/choices.hpp>
#include <vlm/editor_ui/refusals.hpp>
#include <vlm/editor_ui/run.hpp>
#include <vlm/editor_ui/scenario_panel.hpp>
#include <vlm/editor_ui/script.hpp>
#include <vlm/editor_ui/thumbnails.hpp>
#include <vlm/editor_ui/transport_tool.hpp>
#include <vlm/editor_ui/validation_window.hpp>
#include <vlm/formats/game_text.hpp>
#include <vlm/platform/platform.hpp>
#include <vlm/platform/window.hpp>
#include <vlm/render/cell_geometry.hpp>
#include <vlm/sim/city/building_catalogue.hpp>

#include "editor_fixtures.hpp"
#include "log_capture.hpp"
#include "map_fixtures.hpp"
#include "test_support.hpp"
#include "twin/twin_game.hpp"

namespace {

using namespace vlm;

/// A shell in a window on the dummy drivers, run frame by frame with input pushed through SDL.
/// Dear ImGui 1.86's back end polls the pointer and the modifiers, so the pointer is warped, the
/// modifiers set, and a held button is pushed again on every frame it is held.
struct WindowedShell {
    render::MapGraphics graphics = render::test::patterned_graphics();
    editor_ui::EditorResources resources;
    std::unique_ptr<platform::Platform> platform;
    std::unique_ptr<platform::Window> window;
    std::unique_ptr<editor_ui::EditorShell> shell;
    render::Rgba32Image rgba;
    bool running = true;

    explicit WindowedShell(std::filesystem::path user_folder = {}, render::Size size = {1280, 960},
                           int ui_scale = 100) {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_RENDER_DRIVER", "software", 1);
        resources.graphics = &graphics;
        // Every index its own colour, so that the window's picture shows every pixel of the map's.
        for (std::size_t i = 0; i < formats::Palette::entries; ++i)
            resources.palette.set_entry(i, static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i * 3),
                                        static_cast<std::uint8_t>(i * 5));
        // The game's transport tables, so that the player's tools build on the blank map.
        resources.tables = editor::tables_from_game(cli::test::twin_tables());
        platform = std::make_unique<platform::Platform>(platform::InitOptions{"editor_ui_test", true});
        platform::WindowOptions options;
        options.size = size;
        options.ui = true;
        window = std::make_unique<platform::Window>(options);
        editor_ui::EditorConfig config;
        config.ui_scale = ui_scale;
        config.user_folder = std::move(user_folder);
        shell = std::make_unique<editor_ui::EditorShell>(resources, config, window.get());
        shell->new_blank(1);
        frame();
    }

    void frame() {
        running = editor_ui::poll_editor_events(*window, *shell) && running;
        const auto presentation = editor_ui::editor_frame(*window, *shell);
        const auto changed = editor_ui::convert_picture(*shell, resources.palette, rgba);
        window->present(rgba, presentation, &changed);
    }

    void push(SDL_Event event) {
        event.key.windowID = SDL_GetWindowID(window->native_handle());
        ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
    }
    void button(bool down, std::int32_t x, std::int32_t y, Uint8 which = SDL_BUTTON_LEFT) {
        SDL_Event e{};
        e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.button = which;
        e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.button.x = x;
        e.button.y = y;
        e.button.windowID = SDL_GetWindowID(window->native_handle());
        ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    }
    /// A key's event, read in the next frame.
    void key_event(Uint32 type, SDL_Keycode code, Uint16 mods) {
        SDL_Event e{};
        e.type = type;
        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.sym = code;
        e.key.keysym.scancode = SDL_GetScancodeFromKey(code);
        e.key.keysym.mod = mods;
        e.key.windowID = SDL_GetWindowID(window->native_handle());
        ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    }
    void key(SDL_Keycode code, Uint16 mods) {
        SDL_SetModState(static_cast<SDL_Keymod>(mods));
        for (const auto type : {SDL_KEYDOWN, SDL_KEYUP}) {
            key_event(type, code, mods);
            frame();
        }
        SDL_SetModState(KMOD_NONE);
    }
    /// Text typed on the keyboard, as the system hands it to the window.
    void type(const char* text) {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        std::snprintf(e.text.text, sizeof e.text.text, "%s", text);
        e.text.windowID = SDL_GetWindowID(window->native_handle());
        ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
        frame();
    }
    /// Press, hold for a frame and release at a window point.
    void click(std::int32_t x, std::int32_t y) {
        SDL_WarpMouseInWindow(window->native_handle(), x, y);
        frame();
        for (int held = 0; held < 2; ++held) {
            button(true, x, y);
            frame();
        }
        button(false, x, y);
        frame();
    }
    /// A press and release of the right button at a window point.
    void right_click(std::int32_t x, std::int32_t y) {
        SDL_WarpMouseInWindow(window->native_handle(), x, y);
        for (const bool down : {true, false}) {
            button(down, x, y, SDL_BUTTON_RIGHT);
            frame();
        }
    }
    render::Point centre() const {
        const auto& rect = shell->view().rect();
        return {rect.x + rect.width / 2, rect.y + rect.height / 2};
    }
    /// Presses the left button at the view's centre, moves `offset` pixels and releases it there;
    /// the cells under both points, none when they cannot be told apart.
    std::optional<std::pair<render::Point, render::Point>> drag_from_centre(render::Point offset) {
        const auto& rect = shell->view().rect();
        const render::Point a{rect.x + rect.width / 2, rect.y + rect.height / 2};
        const render::Point b{a.x + offset.x, a.y + offset.y};
        const auto cell_a = render::pick_cell(shell->view().viewport(), heights(), a, {});
        const auto cell_b = render::pick_cell(shell->view().viewport(), heights(), b, {});
        if (!cell_a || !cell_b || cell_a->cell == cell_b->cell) return std::nullopt;
        SDL_WarpMouseInWindow(window->native_handle(), a.x, a.y);
        frame();
        button(true, a.x, a.y);
        frame();
        SDL_WarpMouseInWindow(window->native_handle(), b.x, b.y);
        button(true, b.x, b.y);
        frame();
        button(false, b.x, b.y);
        frame();
        return std::pair{cell_a->cell, cell_b->cell};
    }
    std::vector<std::uint8_t> heights() const {
        const auto& mh = shell->document()->network().layers.mh;
        return {mh.begin(), mh.end()};
    }
};

std::vector<std::uint8_t> pixels(const render::Framebuffer8& picture) {
    return {picture.pixels().begin(), picture.pixels().end()};
}

TEST(ShellInput, TheRailGhostChangesOnlyItsRectangleAndMovingOffRestoresThePicture) {
    WindowedShell w;
    w.shell->set_tool(editor_ui::Tool::rail);
    const auto& rect = w.shell->view().rect();
    const render::Point a{rect.x + rect.width / 2, rect.y + rect.height / 2}, b{a.x + 96, a.y + 48};
    SDL_WarpMouseInWindow(w.window->native_handle(), a.x, a.y);
    w.frame();
    // A lone hovered cell lays no track, so there is nothing to preview yet.
    EXPECT_FALSE(w.shell->ghost().pending());
    const auto plain = pixels(w.shell->map_picture());
    // Whatever the window shows is the map picture through the palette.
    const auto shown_right = [&] {
        render::Rgba32Image whole;
        w.shell->map_picture().to_rgba(w.resources.palette, whole);
        return whole.pixels == w.rgba.pixels;
    };

    // Pressed and held while the pointer moves down and to the right, along the straight pieces: the
    // drag's track is previewed.
    w.button(true, a.x, a.y);
    w.frame();
    SDL_WarpMouseInWindow(w.window->native_handle(), b.x, b.y);
    w.button(true, b.x, b.y);
    w.frame();
    ASSERT_TRUE(w.shell->ghost().visible());
    ASSERT_TRUE(w.shell->ghost().pending());
    EXPECT_EQ(w.shell->ghost().kind(), 0);
    const render::Rect area = w.shell->ghost().picture().area;
    const auto ghosted = pixels(w.shell->map_picture());
    const auto width = w.shell->map_picture().width();
    std::size_t changed = 0, outside = 0;
    for (std::size_t i = 0; i < plain.size(); ++i) {
        if (plain[i] == ghosted[i]) continue;
        ++changed;
        const auto x = static_cast<std::int32_t>(i % static_cast<std::size_t>(width));
        const auto y = static_cast<std::int32_t>(i / static_cast<std::size_t>(width));
        outside += x < area.x || x >= area.x + area.width || y < area.y || y >= area.y + area.height;
    }
    EXPECT_GT(changed, 50u);
    EXPECT_EQ(outside, 0u);
    EXPECT_TRUE(shown_right());
    EXPECT_EQ(w.shell->document()->history().cursor(), 0u) << "a preview changes nothing";
    // Hiding the overlays hides the ghost with them; shown again, the ghost is back as it was.
    for (const bool shown : {false, true}) {
        w.shell->set_overlay_options({shown, true, true, false, true});
        w.button(true, b.x, b.y);
        w.frame();
        EXPECT_EQ(pixels(w.shell->map_picture()), shown ? ghosted : plain);
        EXPECT_TRUE(shown_right());
    }

    // Still held, the pointer moves onto the tools window: the ghost goes without a trace.
    SDL_WarpMouseInWindow(w.window->native_handle(), 40, 300);
    w.button(true, 40, 300);
    w.frame();
    EXPECT_FALSE(w.shell->ghost().pending());
    EXPECT_EQ(pixels(w.shell->map_picture()), plain);
    EXPECT_TRUE(shown_right());
    w.button(false, 40, 300);
    w.frame();
    EXPECT_EQ(pixels(w.shell->map_picture()), plain);
    EXPECT_EQ(w.shell->document()->history().cursor(), 0u);
}

TEST(ShellInput, AnIdleFrameConvertsAndUploadsNothingAndShowsWhatADrawnFrameShows) {
    WindowedShell w;
    /// One frame of the loop, with the picture the window shows and what it converted.
    struct Frame {
        std::string picture;
        std::vector<render::Rect> converted;
        platform::Window::PresentCounts counts;
    };
    const auto frame = [&](bool whole = false) {
        Frame f;
        editor_ui::poll_editor_events(*w.window, *w.shell);
        const auto presentation = editor_ui::editor_frame(*w.window, *w.shell);
        f.converted = editor_ui::convert_picture(*w.shell, w.resources.palette, w.rgba);
        w.window->capture_next_frame(
            [&](const render::Rgba32Image& shown) { f.picture.assign(shown.pixels.begin(), shown.pixels.end()); });
        w.window->present(w.rgba, presentation, whole ? nullptr : &f.converted);
        f.counts = w.window->present_counts();
        return f;
    };
    const auto expose = [&] {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.event = SDL_WINDOWEVENT_EXPOSED;
        w.push(e);
    };
    struct Case {
        const char* change;
        std::function<void()> apply;
    };
    const Case cases[] = {
        {"the game's grid switched", [&] { w.shell->run_action(editor_ui::Action::mesh); }},
        {"a terrain step",
         [&] {
             w.shell->set_tool(editor_ui::Tool::terrain);
             const auto pick = render::pick_cell(w.shell->view().viewport(), w.heights(), w.centre(), {});
             ASSERT_TRUE(pick);
             w.shell->stroke_terrain(pick->cell, false);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        // The panels settle within a few frames of a change.
        for (int i = 0; i < 4; ++i)
            frame();
        const Frame settled = frame();
        const Frame idle = frame();
        EXPECT_TRUE(idle.converted.empty());
        EXPECT_EQ(idle.counts.drawn, settled.counts.drawn);
        EXPECT_EQ(idle.counts.canvas_pixels, settled.counts.canvas_pixels);
        ASSERT_FALSE(idle.picture.empty());

        // The same state drawn again, once after a window event and once uploaded whole.
        expose();
        const Frame exposed = frame();
        EXPECT_EQ(exposed.counts.drawn, idle.counts.drawn + 1);
        EXPECT_EQ(exposed.picture, idle.picture);
        const Frame whole = frame(true);
        EXPECT_EQ(whole.counts.drawn, exposed.counts.drawn + 1);
        EXPECT_GT(whole.counts.canvas_pixels, exposed.counts.canvas_pixels);
        EXPECT_EQ(whole.picture, idle.picture);

        c.apply();
        const Frame changed = frame();
        EXPECT_FALSE(changed.converted.empty());
        EXPECT_EQ(changed.counts.drawn, whole.counts.drawn + 1);
        EXPECT_GT(changed.counts.canvas_pixels, whole.counts.canvas_pixels);
        EXPECT_NE(changed.picture, idle.picture);
    }
}

TEST(ShellInput, PressAndReleaseRaiseThePickedCell) {
    WindowedShell w;
    w.shell->set_tool(editor_ui::Tool::terrain);
    const auto before = w.heights();
    // Over the tools panel, below its widgets, nothing happens.
    w.click(40, 800);
    EXPECT_EQ(w.heights(), before);
    EXPECT_EQ(w.shell->document()->history().cursor(), 0u);

    const auto& rect = w.shell->view().rect();
    const render::Point pixel{rect.x + rect.width / 2, rect.y + rect.height / 2};
    const auto pick = render::pick_cell(w.shell->view().viewport(), before, pixel, {});
    ASSERT_TRUE(pick);
    w.click(pixel.x, pixel.y);
    const auto after = w.heights();
    ASSERT_NE(after, before);
    // Exactly what the raise command at the picked cell does to the same map.
    auto same = editor::Document::create_blank(w.resources.tables, 1, "NEW MAP");
    editor::TerrainEdit raise;
    raise.x = pick->cell.x;
    raise.y = pick->cell.y;
    ASSERT_TRUE(same->execute(raise).ok());
    EXPECT_EQ(after, std::vector<std::uint8_t>(same->network().layers.mh.begin(), same->network().layers.mh.end()));
    ASSERT_EQ(w.shell->document()->history().cursor(), 1u);
    EXPECT_EQ(w.shell->document()->history().steps().back().label, "terrain raise");
    EXPECT_FALSE(w.shell->stroke_open());

    // Ctrl+Z takes the stroke back whole.
    w.key(SDLK_z, KMOD_LCTRL);
    EXPECT_EQ(w.heights(), before);
}

TEST(ShellInput, TheSelectTransportAndVehicleToolsPickAtTheWorkingLevel) {
    WindowedShell w;
    w.shell->set_working_level(15);
    const render::Point pixel = w.centre();
    const auto surface = render::pick_cell(w.shell->view().viewport(), w.heights(), pixel, {});
    const auto at_level = render::pick_cell(w.shell->view().viewport(), w.heights(), pixel, {15, true});
    ASSERT_TRUE(surface && at_level);
    // The blank map lies low, so level 15 is far enough above it to pick another cell.
    ASSERT_NE(surface->cell, at_level->cell);
    using editor_ui::Tool;
    // clang-format off
    const struct { Tool tool; bool at_level; } rows[] = {
        {Tool::select,    true},  {Tool::rail,      true},  {Tool::road,    true},
        {Tool::station,   true},  {Tool::demolish,  true},  {Tool::vehicle, true},
        {Tool::terrain,   false}, {Tool::ground,    false}, {Tool::buildings, false},
        {Tool::town,      false},
    };
    // clang-format on
    for (const auto& row : rows) {
        w.shell->set_tool(row.tool);
        SDL_WarpMouseInWindow(w.window->native_handle(), pixel.x, pixel.y);
        w.frame();
        const auto hovered = w.shell->hovered_cell();
        ASSERT_TRUE(hovered) << static_cast<int>(row.tool);
        EXPECT_EQ(*hovered, row.at_level ? at_level->cell : surface->cell) << static_cast<int>(row.tool);
    }
    // Without a working level every tool picks on the surface.
    w.shell->set_working_level(std::nullopt);
    w.shell->set_tool(Tool::rail);
    w.frame();
    ASSERT_TRUE(w.shell->hovered_cell());
    EXPECT_EQ(*w.shell->hovered_cell(), surface->cell);
}

TEST(ShellInput, RailPressAndReleaseIsOneDragAndTheWheelTurnsTheStation) {
    WindowedShell w;
    w.shell->set_tool(editor_ui::Tool::rail);
    const auto cells = w.drag_from_centre({96, 48});
    ASSERT_TRUE(cells);
    // The one command of the gesture runs from the pressed to the released cell: the same command
    // on the same blank map gives the same files.
    editor_ui::TransportTool same;
    const auto request = same.command_at(*w.shell->document(), editor_ui::Tool::rail, cells->first, cells->second,
                                         w.shell->transport_level(cells->first), {});
    ASSERT_TRUE(request.command);
    ASSERT_EQ(w.shell->document()->history().cursor(), 1u) << w.shell->status_text();
    EXPECT_EQ(w.shell->document()->history().steps().back().label, "rail");
    auto copy = editor::Document::create_blank(w.resources.tables, 1, "NEW MAP");
    ASSERT_TRUE(copy->execute(*request.command).ok());
    EXPECT_EQ(w.shell->document()->hash(), copy->hash());

    w.shell->set_tool(editor_ui::Tool::station);
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = 1;
    e.wheel.windowID = SDL_GetWindowID(w.window->native_handle());
    ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    w.frame();
    EXPECT_EQ(w.shell->transport_tool().station_type, 1);
}

// A ground stroke from press to release is one undo step over every cell the pointer crossed; a
// Ctrl + click then takes the painted ground over.
TEST(ShellInput, GroundStrokeFromPressToRelease) {
    WindowedShell w;
    w.shell->set_tool(editor_ui::Tool::ground);
    w.shell->catalogue().set_ground(1, 3);
    const auto cells = w.drag_from_centre({96, 0});
    ASSERT_TRUE(cells);
    const auto& layers = w.shell->document()->network().layers;
    for (const auto& c : {cells->first, cells->second})
        EXPECT_EQ(editor::cell_info(layers, c.x, c.y).top_sprite, 0xB3) << c.x << ", " << c.y;
    ASSERT_EQ(w.shell->document()->history().cursor(), 1u);
    EXPECT_EQ(w.shell->document()->history().steps().back().label, "paint ground");
    EXPECT_FALSE(w.shell->stroke_open());

    // The right button (the old way of Ctrl + click) takes the ground under the pointer.
    w.shell->catalogue().set_ground(0, 3);
    w.right_click(w.centre().x, w.centre().y);
    EXPECT_EQ(w.shell->catalogue().ground, 1);
    EXPECT_EQ(w.shell->document()->history().cursor(), 1u);
}

// The town tool's brush stroke and right click, its high-rise click and a Super Project click each
// reach the map as one undo step of their own.
TEST(ShellInput, TownAndSuperProjectGestures) {
    WindowedShell w;
    editor_ui::EditorShell& shell = *w.shell;
    const auto& layers = shell.document()->network().layers;
    const auto label = [&] { return shell.document()->history().steps().back().label; };
    shell.set_tool(editor_ui::Tool::town);
    shell.town_tool().choose(1);
    const auto cells = w.drag_from_centre({96, 0});
    ASSERT_TRUE(cells);
    for (const auto& c : {cells->first, cells->second})
        EXPECT_EQ(editor::cell_info(layers, c.x, c.y).top_sprite, 0xBD) << c.x << ", " << c.y;
    ASSERT_EQ(shell.document()->history().cursor(), 1u);
    EXPECT_EQ(label(), "paint town");

    const render::Point at = w.centre();
    w.right_click(at.x, at.y);
    ASSERT_EQ(shell.document()->history().cursor(), 2u);
    EXPECT_EQ(label(), "clear town");
    EXPECT_EQ(editor::cell_info(layers, cells->first.x, cells->first.y).kind, editor::GroundKind::open_land);

    shell.town_tool().choose(0x98);
    w.click(at.x, at.y);
    ASSERT_EQ(shell.document()->history().cursor(), 3u) << shell.status_text();
    EXPECT_EQ(label(), "place tower");
    EXPECT_EQ(editor::cell_info(layers, cells->first.x, cells->first.y).kind, editor::GroundKind::tower);

    shell.set_tool(editor_ui::Tool::super_project);
    shell.super_project_tool().direction = 0;
    w.click(at.x, at.y + 64);
    ASSERT_EQ(shell.document()->history().cursor(), 4u) << shell.status_text();
    EXPECT_EQ(label(), "set super project");
}

// Cancelling (Esc), choosing a tool, or letting the button go over a panel between the press and
// the release drops the waiting press: the next press, even in the frame the pointer comes back
// onto the map, starts anew and its release builds nothing.
TEST(ShellInput, CancelOrToolChangeDropsAWaitingRailPress) {
    enum class Way { cancel, tool, released_over_a_panel };
    for (const Way way : {Way::cancel, Way::tool, Way::released_over_a_panel}) {
        SCOPED_TRACE(static_cast<int>(way));
        WindowedShell w;
        w.shell->set_tool(editor_ui::Tool::rail);
        const auto& rect = w.shell->view().rect();
        const render::Point a{rect.x + rect.width / 2, rect.y + rect.height / 2};
        const render::Point b{a.x + 96, a.y + 48};
        SDL_WarpMouseInWindow(w.window->native_handle(), a.x, a.y);
        w.frame();
        w.button(true, a.x, a.y);
        w.frame();
        if (way == Way::cancel) {
            w.shell->run_action(editor_ui::Action::cancel_stroke);
        } else if (way == Way::tool) {
            w.shell->set_tool(editor_ui::Tool::rail);
        } else {
            // Over the tools panel: dragged there, then let go.
            SDL_WarpMouseInWindow(w.window->native_handle(), 40, 300);
            w.button(true, 40, 300);
            w.frame();
            w.button(false, 40, 300);
            w.frame();
        }
        SDL_WarpMouseInWindow(w.window->native_handle(), b.x, b.y);
        w.button(true, b.x, b.y);
        w.frame();
        w.button(false, b.x, b.y);
        w.frame();
        EXPECT_EQ(w.shell->document()->history().cursor(), 0u) << w.shell->status_text();
    }
}

/// Press at the view's centre, drag while held, Esc while still held, one more held frame and the
/// release, pushed through the window; what differs from a dropped gesture, empty when nothing does.
std::string esc_while_held(editor_ui::Tool tool) {
    WindowedShell w;
    w.shell->set_tool(tool);
    w.shell->catalogue().set_ground(1, 3);
    const render::Point a = w.centre();
    const render::Point b{a.x + 96, a.y + 48};
    const std::string before = w.shell->document()->hash();
    SDL_WarpMouseInWindow(w.window->native_handle(), a.x, a.y);
    w.frame();
    w.button(true, a.x, a.y);
    w.frame();
    SDL_WarpMouseInWindow(w.window->native_handle(), b.x, b.y);
    w.button(true, b.x, b.y);
    w.frame();
    const bool changed_while_held = w.shell->document()->hash() != before;
    for (const auto type : {SDL_KEYDOWN, SDL_KEYUP}) {
        SDL_Event e{};
        e.type = type;
        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.sym = SDLK_ESCAPE;
        e.key.keysym.scancode = SDL_SCANCODE_ESCAPE;
        w.push(e);
        w.button(true, b.x, b.y);
        w.frame();
    }
    w.button(true, b.x, b.y);
    w.frame();
    w.button(false, b.x, b.y);
    w.frame();
    w.frame();
    std::string problems;
    if (tool != editor_ui::Tool::rail && !changed_while_held) problems += "the held drag changed nothing; ";
    if (w.shell->document()->hash() != before) problems += "the map differs from the one before the press; ";
    if (w.shell->document()->history().cursor() != 0) problems += "the history gained a step; ";
    if (w.shell->stroke_open()) problems += "a stroke is still open; ";
    return problems;
}

// Esc while the button is still held drops the gesture whole, and the editor goes on: the map is
// the one before the press, the history unchanged, and neither the held frame after Esc nor the
// release makes a stroke of its own. Each case runs in a process of its own, so that an abort of
// the GUI library fails the case instead of ending the test program.
TEST(ShellInput, EscWhileAButtonIsHeldDropsTheGestureAndTheEditorGoesOn) {
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const editor_ui::Tool tool : {editor_ui::Tool::terrain, editor_ui::Tool::ground, editor_ui::Tool::rail}) {
        SCOPED_TRACE(editor_ui::tool_label(tool));
        EXPECT_EXIT(
            {
                const std::string problems = esc_while_held(tool);
                std::fputs(problems.c_str(), stderr);
                std::fflush(stderr);
                std::_Exit(problems.empty() ? 0 : 1);
            },
            testing::ExitedWithCode(0), "");
    }
    GTEST_FLAG_SET(death_test_style, style);
}

/// Types the text into the scenario tool's name field, entered as keyboard navigation enters a text
/// field: its whole text selected, so typing replaces it. Gives the field's id.
ImGuiID type_map_name(WindowedShell& w, const ImGuiWindow* tools, const std::string& text) {
    const ImGuiID field = ImHashStr("Map name (16 characters)", 0, tools->ID);
    ImGui::ActivateItem(field);
    GImGui->NavNextActivateFlags = ImGuiActivateFlags_PreferInput;
    w.frame();
    w.frame();
    SDL_Event typed{};
    typed.type = SDL_TEXTINPUT;
    text.copy(typed.text.text, sizeof typed.text.text - 1);
    w.push(typed);
    w.frame();
    w.frame();
    return field;
}

/// Scrolls the tools window to its end, where the scenario tool's Apply button is, and presses it.
void apply_scenario_through_tools(WindowedShell& w, const ImGuiWindow* tools) {
    SDL_WarpMouseInWindow(w.window->native_handle(), static_cast<int>(tools->Pos.x + 40),
                          static_cast<int>(tools->Pos.y + tools->Size.y / 2));
    for (int turn = 0; turn < 40; ++turn) {
        SDL_Event e{};
        e.type = SDL_MOUSEWHEEL;
        e.wheel.y = -1;
        w.push(e);
        w.frame();
    }
    ImGui::ActivateItem(ImHashStr("Apply", 0, tools->ID));
    w.frame();
    w.frame();
}

// The scenario tool's name field takes the umlauts and sharp s the game font has, typed as text
// through the window, and no character past the sixteenth; Apply stores them as the game shows
// them (a small umlaut as its capital). A character the font lacks is not taken at all.
TEST(ShellInput, TheMapNameFieldTakesTheGameFontsLettersUpToSixteen) {
    // 17 characters the font has (A with umlaut, small o with umlaut, sharp s, 14 letters) and the
    // euro sign, which it lacks, among them.
    const std::string typed_text = "\xC3\x84\xC3\xB6\xE2\x82\xAC\xC3\x9F" + std::string("ABCDEFGHIJKLMN");
    const std::string kept = "\xC3\x84\xC3\xB6\xC3\x9F" + std::string("ABCDEFGHIJKLM");
    const std::string stored = "\xC3\x84\xC3\x96\xC3\x9F" + std::string("ABCDEFGHIJKLM");
    WindowedShell w;
    w.key(SDLK_c, KMOD_NONE);
    ASSERT_EQ(w.shell->tool(), editor_ui::Tool::scenario);
    const ImGuiWindow* tools = ImGui::FindWindowByName("###tools");
    ASSERT_TRUE(tools && tools->Active);
    const ImGuiID field = type_map_name(w, tools, typed_text);
    // The field itself shows what it keeps.
    const ImGuiInputTextState* state = ImGui::GetInputTextState(field);
    ASSERT_TRUE(state);
    EXPECT_EQ(std::string(state->TextA.Data), kept);
    EXPECT_EQ(w.shell->scenario_panel().edited().name, kept);
    apply_scenario_through_tools(w, tools);
    ASSERT_EQ(w.shell->document()->history().cursor(), 1u) << w.shell->status_text();
    EXPECT_EQ(w.shell->document()->raw_name(), formats::utf8_to_game_text(stored));
    EXPECT_EQ(w.shell->scenario_panel().base().name, stored);
}

// A name the game font cannot show is refused on Apply with the words of the name's rule, in simple
// and in expert mode, so that the map maker reads what to change; the map stays as it was.
TEST(ShellInput, ARefusedMapNameTellsTheNamesRuleOnApply) {
    for (const bool expert : {false, true}) {
        SCOPED_TRACE(expert);
        WindowedShell w;
        w.shell->set_expert(expert);
        w.key(SDLK_c, KMOD_NONE);
        ASSERT_EQ(w.shell->tool(), editor_ui::Tool::scenario);
        w.frame();
        const ImGuiWindow* tools = ImGui::FindWindowByName("###tools");
        ASSERT_TRUE(tools && tools->Active);
        type_map_name(w, tools, "TILDE~");
        ASSERT_EQ(w.shell->scenario_panel().edited().name, "TILDE~");
        const std::string name = w.shell->document()->raw_name();
        apply_scenario_through_tools(w, tools);
        EXPECT_EQ(w.shell->status_text(),
                  std::string("Refused: set_map_name \"TILDE~\": ") + std::string(editor::map_name_rule));
        EXPECT_EQ(w.shell->document()->history().cursor(), 0u);
        EXPECT_EQ(w.shell->document()->raw_name(), name);
    }
}

// The plain scenario tool offers the profiles by the city whose map each plays like, with its number,
// in the editor's language; a choice from the opened list is the working copy's profile.
TEST(ShellInput, ThePlaysLikeMapListNamesEachProfilesCity) {
    WindowedShell w;
    w.key(SDLK_c, KMOD_NONE);
    ASSERT_EQ(w.shell->tool(), editor_ui::Tool::scenario);
    struct Case {
        editor_ui::Lang lang;
        const char* combo;
        const char* entry;
        std::int32_t profile;
    };
    for (const Case c : {Case{editor_ui::Lang::en, "Plays like map", "Moscow (6)", 6},
                         Case{editor_ui::Lang::de, "Spielt sich wie Karte", "G\xC3\xB6teborg (2)", 2},
                         Case{editor_ui::Lang::en, "Plays like map", "London (8)", 8}}) {
        w.shell->set_lang(c.lang);
        w.frame();
        const ImGuiWindow* tools = ImGui::FindWindowByName("###tools");
        ASSERT_TRUE(tools && tools->Active);
        ImGui::ActivateItem(ImHashStr(c.combo, 0, tools->ID));
        w.frame();
        w.frame();
        const ImGuiWindow* list = ImGui::FindWindowByName("##Combo_00");
        ASSERT_TRUE(list && list->Active) << c.combo;
        ImGui::ActivateItem(ImHashStr(c.entry, 0, list->ID));
        for (int f = 0; f < 3; ++f)
            w.frame();
        EXPECT_EQ(w.shell->scenario_panel().edited().profile, c.profile) << c.entry;
        EXPECT_FALSE(ImGui::FindWindowByName("##Combo_00")->Active) << "a choice closes the list";
    }
}

// A key the key bindings give an editor action works in the editor, whichever character it is; the
// station tool's turn key answers with Shift held too.
TEST(ShellInput, AnEditorActionTakesAnyCharacterKeyGivenToIt) {
    struct Case {
        app::KeyAction action;
        SDL_Keycode key;
        Uint16 mods;
        editor_ui::Tool tool_before;
        std::function<bool(editor_ui::EditorShell&)> done;
    };
    const auto tool_is = [](editor_ui::Tool tool) {
        return [tool](editor_ui::EditorShell& shell) { return shell.tool() == tool; };
    };
    const auto station_type_is = [](std::int32_t type) {
        return [type](editor_ui::EditorShell& shell) { return shell.transport_tool().station_type == type; };
    };
    // clang-format off
    const Case cases[] = {
        {app::KeyAction::editor_tool_height,   SDLK_MINUS,     KMOD_NONE,   editor_ui::Tool::select,  tool_is(editor_ui::Tool::terrain)},
        {app::KeyAction::editor_tool_ground,   SDLK_SEMICOLON, KMOD_NONE,   editor_ui::Tool::select,  tool_is(editor_ui::Tool::ground)},
        {app::KeyAction::editor_tool_road,     SDLK_SLASH,     KMOD_NONE,   editor_ui::Tool::select,  tool_is(editor_ui::Tool::road)},
        {app::KeyAction::editor_tool_tower,    SDLK_BACKQUOTE, KMOD_NONE,   editor_ui::Tool::select,  tool_is(editor_ui::Tool::town)},
        {app::KeyAction::editor_brush_larger,  SDLK_COMMA,     KMOD_NONE,   editor_ui::Tool::terrain,
         [](editor_ui::EditorShell& shell) { return shell.brush() == 2; }},
        {app::KeyAction::editor_station_turn,  SDLK_PERIOD,    KMOD_NONE,   editor_ui::Tool::station, station_type_is(1)},
        {app::KeyAction::editor_station_turn,  SDLK_PERIOD,    KMOD_LSHIFT, editor_ui::Tool::station, station_type_is(7)},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << app::key_action_name(c.action) << " on " << static_cast<char>(c.key)
                                        << (c.mods != KMOD_NONE ? " with Shift" : ""));
        // The key as the key bindings window takes it from a press.
        std::map<std::string, std::string> keys;
        ui::KeyInput press;
        press.kind = ui::KeyKind::character;
        press.character = static_cast<std::uint8_t>(c.key);
        ASSERT_EQ(app::rebind_key(keys, c.action, press).result, app::RebindResult::rebound);
        WindowedShell w;
        w.shell->set_tool(c.tool_before);
        w.frame();
        ASSERT_FALSE(c.done(*w.shell));
        w.key(c.key, c.mods);
        EXPECT_TRUE(c.done(*w.shell));
        app::reset_all_keys(keys);
    }
}

TEST(ShellInput, LoopKeys) {
    WindowedShell w;
    w.key(SDLK_EQUALS, KMOD_LCTRL);
    EXPECT_EQ(w.shell->ui_scale_setting(), 125);
    w.frame();
    EXPECT_FLOAT_EQ(w.window->ui_scale(), 1.25f);
    w.key(SDLK_MINUS, KMOD_LCTRL);
    EXPECT_EQ(w.shell->ui_scale_setting(), 100);
    w.key(SDLK_0, KMOD_LCTRL);
    EXPECT_EQ(w.shell->ui_scale_setting(), 0);
    const bool fullscreen = w.window->fullscreen();
    w.key(SDLK_F11, KMOD_LSHIFT);
    EXPECT_NE(w.window->fullscreen(), fullscreen);
    // Plain keys reach the shell's bindings: "]" grows the brush, H takes the terrain tool.
    w.key(SDLK_RIGHTBRACKET, KMOD_NONE);
    EXPECT_EQ(w.shell->brush(), 2);
    w.key(SDLK_h, KMOD_NONE);
    EXPECT_EQ(w.shell->tool(), editor_ui::Tool::terrain);
}

} // namespace

namespace {

/// Whether Dear ImGui drew the window or popup with this "###" id in the last frame.
bool window_shown(const char* id) {
    const ImGuiWindow* window = ImGui::FindWindowByName(id);
    return window && window->Active;
}

TEST(ShellInput, NewMapWithUnsavedChangesAsksFirstAndKeepsTheMap) {
    WindowedShell w;
    // The menu bar spans the top row of the window.
    const ImGuiWindow* bar = ImGui::FindWindowByName("##MainMenuBar");
    ASSERT_TRUE(bar && bar->Active);
    EXPECT_EQ(bar->Pos.y, 0.0f);
    EXPECT_EQ(bar->Size.x, 1280.0f);
    // Without changes Ctrl+N makes the new map at once.
    w.key(SDLK_n, KMOD_LCTRL);
    EXPECT_FALSE(w.shell->discard_asked());
    EXPECT_FALSE(window_shown("###discard"));

    ASSERT_TRUE(w.shell->run_command(editor::SetHeight{5, 7, 15}, "height"));
    const std::string hash = w.shell->document()->hash();
    w.key(SDLK_n, KMOD_LCTRL);
    w.frame();
    EXPECT_TRUE(w.shell->discard_asked());
    EXPECT_TRUE(window_shown("###discard"));
    EXPECT_EQ(w.shell->document()->hash(), hash) << "the map waits for the answer";

    // Discard, the second button of the last row, makes the new blank map.
    const ImGuiWindow* popup = ImGui::FindWindowByName("###discard");
    ASSERT_TRUE(popup);
    const ImGuiStyle& style = ImGui::GetStyle();
    const float discard_x = popup->Pos.x + style.WindowPadding.x + ImGui::CalcTextSize("Save").x +
                            2 * style.FramePadding.x + style.ItemSpacing.x;
    const float buttons_y = popup->Pos.y + popup->Size.y - style.WindowPadding.y - ImGui::GetFrameHeight() / 2;
    w.click(static_cast<std::int32_t>(discard_x + 8), static_cast<std::int32_t>(buttons_y));
    EXPECT_FALSE(w.shell->discard_asked());
    EXPECT_EQ(w.shell->document()->hash(), editor::Document::create_blank(w.resources.tables, 1, "NEW MAP")->hash());
    EXPECT_EQ(w.shell->document()->history().cursor(), 0u);
}

// File > Quit in an editor that has no main menu to go back to: the editor leaves at once, and the
// question of where to go is not shown in its last frame; with unsaved changes it first asks
// whether to save, and "Don't save" leaves the same way.
TEST(ShellInput, QuitWithoutAMainMenuLeavesWithoutTheDestinationQuestion) {
    const auto quit = [](WindowedShell& w) {
        const ImGuiWindow* bar = ImGui::FindWindowByName("##MainMenuBar");
        ASSERT_TRUE(bar);
        w.click(static_cast<std::int32_t>(bar->Pos.x + 12), static_cast<std::int32_t>(bar->Pos.y + 8));
        const ImGuiWindow* menu = ImGui::FindWindowByName("##Menu_00");
        ASSERT_TRUE(menu && menu->Active) << "the File menu is open";
        ImGui::ActivateItem(ImHashStr("Quit", 0, menu->ID));
        w.frame();
        w.frame();
    };
    for (const bool unsaved : {false, true}) {
        WindowedShell w;
        if (unsaved) {
            ASSERT_TRUE(w.shell->run_command(editor::SetHeight{5, 7, 15}, "height"));
            quit(w);
            ASSERT_FALSE(w.shell->exit_requested());
            const ImGuiWindow* popup = ImGui::FindWindowByName("###exit");
            ASSERT_TRUE(popup && popup->Active);
            ImGui::ActivateItem(ImHashStr("Don't save", 0, popup->ID));
            // The frame of the click still draws the question it answers; the next one none.
            w.frame();
            w.frame();
        } else {
            quit(w);
        }
        EXPECT_TRUE(w.shell->exit_requested()) << unsaved;
        EXPECT_FALSE(w.shell->back_to_main_menu());
        EXPECT_FALSE(window_shown("###exit")) << unsaved;
    }
}

/// The validation window's list of findings, the child window "##findings"; null when not drawn.
const ImGuiWindow* findings_list(const ImGuiWindow* validation) {
    const ImGuiWindow* rows = nullptr;
    for (const ImGuiWindow* window : GImGui->Windows)
        if (window->ParentWindow == validation &&
            std::string_view(window->Name).find("##findings") != std::string_view::npos)
            rows = window;
    return rows;
}

// "Fix next" walks the findings that have a cell in its own order, errors first, and wraps round:
// a finding chosen in the list between two presses does not move its place in that walk.
TEST(ShellInput, FixNextWalksTheFindingsInItsOwnOrder) {
    WindowedShell w;
    // A raised point is a corner of four cells: four findings, each with its cell.
    ASSERT_TRUE(w.shell->run_command(editor::SetHeight{5, 7, 40}, "height"));
    w.frame();
    const std::vector<editor::Finding> list = w.shell->findings();
    ASSERT_EQ(list.size(), 4u);
    const ImGuiWindow* validation = ImGui::FindWindowByName("###validation");
    ASSERT_TRUE(validation && validation->Active);
    const auto fix_next = [&] {
        ImGui::ActivateItem(ImHashStr("###fixnext", 0, validation->ID));
        w.frame();
        w.frame();
        const auto selected = w.shell->selected_cell();
        return selected ? std::optional(std::pair{selected->x, selected->y}) : std::nullopt;
    };
    const auto cell = [&](std::size_t i) { return std::optional(std::pair{list[i].x, list[i].y}); };
    EXPECT_EQ(fix_next(), cell(0));
    // The last finding chosen in the validation window's list.
    const ImGuiWindow* rows = findings_list(validation);
    ASSERT_TRUE(rows);
    ImGui::ActivateItem(ImHashStr(editor_ui::finding_row(list[3], 3).c_str(), 0, rows->ID));
    w.frame();
    w.frame();
    ASSERT_EQ(w.shell->selected_cell()->x, list[3].x);
    for (const std::size_t next : {1u, 2u, 3u, 0u, 1u})
        EXPECT_EQ(fix_next(), cell(next)) << next;
}

// In the 180-degree view (F6) "Fix next" brings the finding's cell into sight, also one near the
// map's edge, wherever the map area starts in the window.
TEST(ShellInput, FixNextInTheTurnedViewShowsTheFindingsCell) {
    for (const render::Size size : {render::Size{640, 480}, render::Size{1280, 960}}) {
        SCOPED_TRACE(testing::Message() << size.width << "x" << size.height);
        WindowedShell w({}, size);
        ASSERT_TRUE(w.shell->run_command(editor::SetHeight{5, 40, 40}, "height"));
        w.key(SDLK_F6, KMOD_NONE);
        ASSERT_TRUE(w.shell->view().rotated());
        const ImGuiWindow* validation = ImGui::FindWindowByName("###validation");
        ASSERT_TRUE(validation && validation->Active);
        ImGui::ActivateItem(ImHashStr("###fixnext", 0, validation->ID));
        w.frame();
        w.frame();
        const auto selected = w.shell->selected_cell();
        ASSERT_TRUE(selected);
        EXPECT_LE(std::abs(selected->x - 5) + std::abs(selected->y - 40), 2) << "a cell at the raised corner";
        const render::MapViewport viewport = w.shell->view().viewport();
        const render::CellQuad quad = render::cell_quad(viewport, w.heights(), *selected, {0, true});
        const render::Point middle{(quad.left.x + quad.right.x) / 2, (quad.top.y + quad.bottom.y) / 2};
        const render::Rect& screen = viewport.screen;
        EXPECT_TRUE(middle.x >= screen.x && middle.x < screen.x + screen.width && middle.y >= screen.y &&
                    middle.y < screen.y + screen.height)
            << "(" << selected->x << ", " << selected->y << ") drawn at (" << middle.x << ", " << middle.y << ")";
    }
}

// A new map made in the frame in which a stroke begins on it: the validation window and "Fix next"
// speak of the new map, not of the findings of the map it replaced.
TEST(ShellInput, ANewMapWithAStrokeInItsFirstFrameHasItsOwnFindings) {
    vlm::test::TempDir dir;
    WindowedShell w;
    // A saved map with four findings at a raised corner, checked while the window shows them.
    ASSERT_TRUE(w.shell->run_command(editor::SetHeight{5, 7, 40}, "height"));
    ASSERT_TRUE(w.shell->save_as(dir / "RAISED"));
    w.frame();
    const std::vector<editor::Finding> old = w.shell->findings();
    ASSERT_EQ(old.size(), 4u);
    w.shell->set_tool(editor_ui::Tool::terrain);
    // Ctrl+N and a press on the map in one frame; the button stays down.
    const render::Point at = w.centre();
    SDL_WarpMouseInWindow(w.window->native_handle(), at.x, at.y);
    w.frame();
    SDL_SetModState(KMOD_LCTRL);
    for (const auto type : {SDL_KEYDOWN, SDL_KEYUP})
        w.key_event(type, SDLK_n, KMOD_LCTRL);
    w.button(true, at.x, at.y);
    w.frame();
    SDL_SetModState(KMOD_NONE);
    w.button(true, at.x, at.y);
    w.frame();
    ASSERT_TRUE(w.shell->stroke_open());
    ASSERT_EQ(w.shell->document()->map_name(), "NEW MAP");
    const std::vector<editor::Finding> shown = w.shell->findings();
    for (const editor::Finding& f : old)
        EXPECT_EQ(std::count(shown.begin(), shown.end(), f), 0)
            << "[" << f.rule << "] at (" << f.x << ", " << f.y << ")";
    EXPECT_TRUE(shown == editor::validate(*w.shell->document(), editor::ValidateOptions{}))
        << shown.size() << " finding(s) shown";
    w.button(false, at.x, at.y);
    w.frame();
}

/// The id of the station list's Expand or Reduce button in the tools window.
ImGuiID stage_button_id(const ImGuiWindow* tools, const char* button) {
    return ImHashStr(button, 0, ImHashStr("stage", 0, tools->ID));
}

// The station list's Expand and Reduce buttons explain a small station's fixed size only where they
// refuse: on a large station, and on a small one's Reduce under "format only", the enabled button
// says nothing of a size it does not keep.
TEST(ShellInput, StationStageButtonsExplainOnlyARefusal) {
    struct Case {
        std::int32_t type;
        editor::Strictness strictness;
        const char* button;
        bool explained;
    };
    const Case cases[] = {
        {4, editor::Strictness::game_rules, "Expand", false},  {4, editor::Strictness::game_rules, "Reduce", false},
        {0, editor::Strictness::format_only, "Reduce", false}, {0, editor::Strictness::format_only, "Expand", true},
        {0, editor::Strictness::game_rules, "Reduce", true},
    };
    for (const Case& c : cases) {
        WindowedShell w;
        w.shell->set_expert(true);
        const auto built = editor_ui::station_choices(w.shell->document()->network(), false, editor_ui::Lang::en);
        for (const editor::Command& command : built[static_cast<std::size_t>(c.type)].commands)
            ASSERT_TRUE(w.shell->run_command(command, "station")) << w.shell->status_text();
        w.shell->set_tool(editor_ui::Tool::station);
        editor_ui::TransportTool& tool = w.shell->transport_tool();
        tool.strictness = c.strictness;
        tool.record_bus = false;
        tool.record_index = 0;
        w.frame();
        const ImGuiWindow* tools = ImGui::FindWindowByName("###tools");
        ASSERT_TRUE(tools && tools->Active);
        // The button under keyboard focus counts as hovered, as a pointer over it would.
        for (int twice = 0; twice < 2; ++twice) {
            ImGui::SetFocusID(stage_button_id(tools, c.button), const_cast<ImGuiWindow*>(tools));
            GImGui->NavDisableHighlight = false;
            GImGui->NavDisableMouseHover = true;
            w.frame();
        }
        ASSERT_EQ(GImGui->NavId, stage_button_id(tools, c.button)) << c.button;
        const ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
        EXPECT_EQ(tip && tip->Active, c.explained) << c.type << " " << c.button;
    }
}

// A click on the station list's Expand or Reduce button runs that button's stage command, though
// the tool's mode row above it has choices of the same names.
TEST(ShellInput, AClickOnAStationStageButtonRunsIt) {
    struct Case {
        const char* button;
        std::size_t steps; ///< steps the click adds to the history
        const char* status;
    };
    // A new large station stands at its smallest stage: it can grow, and the game refuses to shrink it.
    for (const Case& c : {Case{"Expand", 1, "\"cmd\":\"station_stage\",\"station\":0,\"expand\":1"},
                          Case{"Reduce", 0, "The station cannot be changed that way."}}) {
        WindowedShell w;
        const auto built = editor_ui::station_choices(w.shell->document()->network(), false, editor_ui::Lang::en);
        for (const editor::Command& command : built[4].commands)
            ASSERT_TRUE(w.shell->run_command(command, "station")) << w.shell->status_text();
        w.shell->set_tool(editor_ui::Tool::station);
        w.shell->transport_tool().record_index = 0;
        w.frame();
        const ImGuiWindow* tools = ImGui::FindWindowByName("###tools");
        ASSERT_TRUE(tools && tools->Active);
        // Where the button is: keyboard focus on it records its rectangle.
        const ImGuiID id = stage_button_id(tools, c.button);
        for (int twice = 0; twice < 2; ++twice) {
            ImGui::SetFocusID(id, const_cast<ImGuiWindow*>(tools));
            w.frame();
        }
        ASSERT_EQ(GImGui->NavId, id);
        const ImRect rect = ImGui::WindowRectRelToAbs(const_cast<ImGuiWindow*>(tools), tools->NavRectRel[0]);
        const auto before = w.shell->document()->history().steps().size();
        w.click(static_cast<std::int32_t>(rect.GetCenter().x), static_cast<std::int32_t>(rect.GetCenter().y));
        EXPECT_EQ(w.shell->document()->history().steps().size(), before + c.steps) << c.button;
        EXPECT_NE(w.shell->status_text().find(c.status), std::string::npos) << w.shell->status_text();
        EXPECT_EQ(w.shell->transport_tool().station_mode, 0) << "the mode stays";
    }
}

// Every tile with commands in the picture lists of the ground, building, transport and station
// panels shows its picture once the frames have let the cache make them all (three a frame), in
// both languages, in expert mode and outside it, on the generated game's tables; only the choices
// named by the fixtures' table stay without one, and only the refused ones of them are refused.
TEST(ShellInput, EveryPanelTileGetsItsPicture) {
    for (const editor_ui::Lang lang : {editor_ui::Lang::de, editor_ui::Lang::en})
        for (const bool expert : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << (lang == editor_ui::Lang::de ? "de" : "en") << (expert ? ", expert" : ""));
            WindowedShell w;
            const vlm::test::LogCapture log("editor.ui=debug");
            w.shell->set_lang(lang);
            w.shell->set_expert(expert);
            const auto& doc = *w.shell->document();
            const render::MapRenderer drawn{w.graphics, cli::test::twin_tables()};
            editor_ui::TransportTool& transport = w.shell->transport_tool();
            struct Panel {
                const char* name;
                std::function<void()> open;
                std::function<std::vector<editor_ui::Choice>()> tiles;
            };
            const auto slopes = [&](bool road) {
                return [&, road] {
                    w.shell->set_tool(road ? editor_ui::Tool::road : editor_ui::Tool::rail);
                    (road ? transport.road_choice : transport.rail_choice) = 4;
                };
            };
            const auto stations = [&](bool bus) {
                return [&, bus] {
                    w.shell->set_tool(editor_ui::Tool::station);
                    transport.station_mode = bus ? 1 : 0;
                };
            };
            const std::vector<Panel> panels = {
                {"ground", [&] { w.shell->set_tool(editor_ui::Tool::ground); },
                 [&] { return editor_ui::ground_choices(lang, w.shell->catalogue().stage); }},
                {"building",
                 [&] {
                     w.shell->set_tool(editor_ui::Tool::buildings);
                     w.frame();
                     // The groups' headers opened, as a click on each does.
                     ImGuiWindow* tools = ImGui::FindWindowByName("###tools");
                     ASSERT_TRUE(tools);
                     for (int g = 0; g < 5; ++g)
                         tools->StateStorage.SetInt(ImHashStr(fmt::format("###grp{}", g).c_str(), 0, tools->ID), 1);
                 },
                 [&] {
                     std::vector<editor_ui::Choice> tiles;
                     const bool format = transport.strictness == editor::Strictness::format_only;
                     const auto groups = editor_ui::building_choice_groups(doc.city(), format, lang);
                     for (std::size_t g = 0; g < groups.size(); ++g)
                         if (expert || g == 0 || g == 3)
                             tiles.insert(tiles.end(), groups[g].choices.begin(), groups[g].choices.end());
                     return tiles;
                 }},
                {"rail slope", slopes(false), [&] { return editor_ui::slope_choices(doc.network(), false, lang); }},
                {"road slope", slopes(true), [&] { return editor_ui::slope_choices(doc.network(), true, lang); }},
                {"station", stations(false), [&] { return editor_ui::station_choices(doc.network(), false, lang); }},
                {"stop", stations(true), [&] { return editor_ui::station_choices(doc.network(), true, lang); }},
            };
            std::set<std::string> refused;
            for (const Panel& panel : panels) {
                SCOPED_TRACE(panel.name);
                panel.open();
                // Frames until the cache makes no new picture.
                for (std::size_t made = 0, frames = 0; frames < 200; ++frames) {
                    w.frame();
                    w.frame();
                    if (w.shell->thumbnails().size() == made) break;
                    made = w.shell->thumbnails().size();
                }
                const std::size_t made = w.shell->thumbnails().size();
                for (const editor_ui::Choice& tile : panel.tiles()) {
                    if (tile.commands.empty()) continue;
                    SCOPED_TRACE(tile.label);
                    const editor_ui::Thumbnail* picture = w.shell->thumbnails().get(tile.commands);
                    ASSERT_NE(picture, nullptr);
                    const auto* left = editor_ui::test::no_picture(panel.name, tile, drawn.tables());
                    EXPECT_EQ(picture->width > 0, left == nullptr) << (left ? left->what : "");
                    if (left && left->refused) refused.insert(editor::command_to_json(tile.commands.back()).dump());
                }
                EXPECT_EQ(w.shell->thumbnails().size(), made) << "every picture was made in the frames";
            }
            EXPECT_EQ(log.lines_with("refused on the blank map").size(), refused.size());
        }
}

// The transport tools' clicks and drags at fitting places of the blank map are accepted: a rail
// drag in each of the eight directions and a road drag in each of the four it runs in, and a click
// of the rail or road slope of each variant where a straight of its kind reaches its low end.
TEST(ShellInput, TransportClicksAtFittingPlacesAreAccepted) {
    const render::Point offsets[] = {{96, 48}, {-96, 48}, {96, -48}, {-96, -48},
                                     {0, 96},  {0, -96},  {128, 0},  {-128, 0}};
    for (const bool road : {false, true}) {
        std::set<std::int32_t> directions;
        for (const render::Point offset : offsets) {
            SCOPED_TRACE(testing::Message() << (road ? "road" : "rail") << " drag " << offset.x << ", " << offset.y);
            WindowedShell w;
            w.shell->set_tool(road ? editor_ui::Tool::road : editor_ui::Tool::rail);
            const auto cells = w.drag_from_centre(offset);
            ASSERT_TRUE(cells);
            const auto& net = w.shell->document()->network();
            const auto drag = editor::track_drag_command(net, road ? 1 : 0, false, {cells->first.x, cells->first.y},
                                                         {cells->second.x, cells->second.y}, 3);
            EXPECT_EQ(w.shell->document()->history().cursor(), 1u) << w.shell->status_text();
            directions.insert(drag.dir);
        }
        EXPECT_EQ(directions.size(), road ? 4u : 8u);
    }
    for (const bool road : {false, true})
        for (std::int32_t variant = 1; variant <= 4; ++variant) {
            SCOPED_TRACE(testing::Message() << (road ? "road" : "rail") << " slope, variant " << variant);
            WindowedShell w;
            const auto& net = w.shell->document()->network();
            const render::Point at = w.centre();
            const auto pick = render::pick_cell(w.shell->view().viewport(), w.heights(), at, {});
            ASSERT_TRUE(pick);
            const editor::MapCell low = editor::slope_low_end(net, variant, {pick->cell.x, pick->cell.y});
            const editor::MapCell from = editor::step_cells(net, low, (2 * variant - 1 + 4) % 8, 2);
            ASSERT_TRUE(w.shell->run_command(
                editor::SimCommand{editor::track_drag_command(net, road ? 1 : 0, false, from, low, 3)}, "way"));
            w.shell->set_tool(road ? editor_ui::Tool::road : editor_ui::Tool::rail);
            editor_ui::TransportTool& tool = w.shell->transport_tool();
            (road ? tool.road_choice : tool.rail_choice) = 4;
            tool.slope_variant = variant;
            w.click(at.x, at.y);
            EXPECT_EQ(w.shell->document()->history().cursor(), 2u) << w.shell->status_text();
        }
}

// The clicks of the ground, buildings, town, Super Project and vehicle tools at a fitting place of
// the blank map are accepted, each choice and variant their panels offer, in expert mode where the
// panel offers more: one undo step that changes the map as the command says. A pile's fitting
// place is bought land, a vehicle's a way of its kind with the vehicle bought. The choice that
// the fixtures' table leaves without a picture (the airport of the generated tables) is left out.
TEST(ShellInput, ToolClicksAtFittingPlacesAreAccepted) {
    using editor_ui::Tool;
    struct Case {
        std::string name;
        Tool tool;
        std::function<void(editor_ui::EditorShell&, editor::MapCell)> choose; ///< given the cell clicked
        std::function<bool(editor_ui::EditorShell&, editor::MapCell)> changed;
        render::Point offset{0, 0};
    };
    const auto kind_at = [](editor_ui::EditorShell& shell, editor::MapCell c) {
        return editor::cell_info(shell.document()->network().layers, c.x, c.y).kind;
    };
    std::vector<Case> cases;
    // Open land, the first ground choice, is what the blank map holds already.
    for (int ground = 1; ground < 4; ++ground)
        for (int stage = 0; stage < (ground == 2 ? 4 : 1); ++stage)
            cases.push_back({fmt::format("ground {}, stage {}", ground, stage), Tool::ground,
                             [=](editor_ui::EditorShell& shell, editor::MapCell) {
                                 shell.catalogue().pick_ground(ground, false, editor_ui::Lang::en);
                                 if (ground == 2) shell.catalogue().pick_ground(stage, true, editor_ui::Lang::en);
                             },
                             [=](editor_ui::EditorShell& shell, editor::MapCell c) {
                                 return kind_at(shell, c) != editor::GroundKind::open_land;
                             }});
    {
        const editor_ui::test::TwinShell twin;
        const render::MapRenderer drawn{twin.graphics, cli::test::twin_tables()};
        const auto groups =
            editor_ui::building_choice_groups(twin.shell->document()->city(), true, editor_ui::Lang::en);
        for (int g = 0; g < 4; ++g)
            for (std::size_t i = 0; i < groups[static_cast<std::size_t>(g)].choices.size(); ++i) {
                const editor_ui::Choice& choice = groups[static_cast<std::size_t>(g)].choices[i];
                if (editor_ui::test::no_picture(groups[static_cast<std::size_t>(g)].title, choice, drawn.tables()))
                    continue;
                const bool pile = choice.entry.kind == editor::CatalogueKind::material_pile;
                cases.push_back(
                    {fmt::format("{}: {}", groups[static_cast<std::size_t>(g)].title, choice.label), Tool::buildings,
                     [=](editor_ui::EditorShell& shell, editor::MapCell at) {
                         shell.set_expert(g == 1);
                         // A pier's fitting place is open water all round the cells its grid may
                         // anchor it on; a pile's is the player's own land: the cell is bought first.
                         if (g == 0 && sim::city::is_pier(
                                           static_cast<sim::city::BuildingKind>(choice.entry.building.placement))) {
                             ASSERT_TRUE(shell.run_command(
                                 editor::TerrainEdit{
                                     .tool = "water", .x = at.x, .y = at.y, .radius = 4, .strength = 4, .height = 8},
                                 "open water"));
                         }
                         if (pile) {
                             for (const editor::Command& command :
                                  editor::plan_surface(shell.document()->network().layers, at.x, at.y,
                                                       editor::Surface::own_land, 3, editor::PaintOptions{})
                                      .commands)
                                 ASSERT_TRUE(shell.run_command(command, "own land"));
                         }
                         const auto now =
                             editor_ui::building_choice_groups(shell.document()->city(), g == 1, editor_ui::Lang::en);
                         ASSERT_TRUE(shell.catalogue().pick_building(now, g, static_cast<int>(i)));
                     },
                     [=, units = choice.entry.units](editor_ui::EditorShell& shell, editor::MapCell c) {
                         const auto& layers = shell.document()->network().layers;
                         if (pile) return layers.track_byte(c.x, c.y, layers.ground_level(c.x, c.y)) == 250 + units;
                         return kind_at(shell, c) != editor::GroundKind::open_land;
                     }});
            }
    }
    for (const editor_ui::Choice& choice : editor_ui::town_choices(editor_ui::Lang::en, true, 3))
        cases.push_back({"town: " + choice.label, Tool::town,
                         [value = choice.value](editor_ui::EditorShell& shell, editor::MapCell) {
                             shell.set_expert(value >= 160);
                             shell.town_tool().choose(value);
                         },
                         [=](editor_ui::EditorShell& shell, editor::MapCell c) {
                             return kind_at(shell, c) != editor::GroundKind::open_land;
                         }});
    // Each project, direction and stage of the Super Project panel: the record holds them after the click.
    for (int project = 0; project < 2; ++project)
        for (int direction = 0; direction < 2; ++direction)
            for (int stage = 0; stage < 3; ++stage)
                cases.push_back(
                    {fmt::format("super project {}, direction {}, stage {}", project, direction, stage),
                     Tool::super_project,
                     [=](editor_ui::EditorShell& shell, editor::MapCell) {
                         shell.super_project_tool().project = project;
                         shell.super_project_tool().direction = direction;
                         shell.super_project_tool().stage = stage;
                     },
                     [=](editor_ui::EditorShell& shell, editor::MapCell at) {
                         const auto start = editor::project_line_start(shell.document()->network(), direction, at);
                         const sim::SuperProject& record =
                             shell.document()->state().state.super_projects[static_cast<std::size_t>(project)];
                         return start && record.state == stage && record.direction == direction &&
                                record.start_x == start->x && record.level > 0;
                     },
                     {0, 64}});
    // A train on rails and a bus on a road, bought in the panel: a click places it on the clicked
    // cell; in the panel's second mode a click on it turns it round.
    struct Vehicle {
        const char* name;
        int slot, model, way;
    };
    for (const Vehicle v : {Vehicle{"train", 0, 18, 0}, Vehicle{"bus", 30, 43, 1}})
        for (const std::uint8_t mode : {std::uint8_t{0}, std::uint8_t{1}})
            cases.push_back(
                {fmt::format("{}, mode {}", v.name, mode), Tool::vehicle,
                 [=](editor_ui::EditorShell& shell, editor::MapCell at) {
                     const auto& net = shell.document()->network();
                     ASSERT_TRUE(shell.run_command(editor::SimCommand{editor::track_drag_command(
                                                       net, v.way, false, editor::step_cells(net, at, 7, 3),
                                                       editor::step_cells(net, at, 3, 3), 3)},
                                                   "way"));
                     ASSERT_TRUE(shell.run_command(
                         editor::SimCommand{sim::cmd::VehicleBuy{v.slot, v.model, v.way == 1 ? 1 : 3}}, "buy"));
                     if (mode == 1) {
                         ASSERT_TRUE(
                             shell.run_command(editor::SimCommand{editor::place_command(v.slot, at, 3)}, "place"));
                     }
                     shell.vehicle_tool().slot = v.slot;
                     shell.vehicle_tool().mode = mode;
                 },
                 [=](editor_ui::EditorShell& shell, editor::MapCell at) {
                     const auto& vehicle = shell.document()->network().vehicles[static_cast<std::size_t>(v.slot)];
                     const bool on_the_cell = std::ranges::any_of(
                         vehicle.cars, [&](const auto& car) { return car.x == at.x && car.y == at.y; });
                     return (vehicle.flags & 1) != 0 && on_the_cell &&
                            shell.document()->history().steps().back().label ==
                                (mode == 0 ? "place vehicle" : "reverse vehicle");
                 }});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WindowedShell w;
        render::Point at = w.centre();
        at = {at.x + c.offset.x, at.y + c.offset.y};
        const auto pick = render::pick_cell(w.shell->view().viewport(), w.heights(), at, {});
        ASSERT_TRUE(pick);
        c.choose(*w.shell, {pick->cell.x, pick->cell.y});
        w.shell->set_tool(c.tool);
        const auto steps = w.shell->document()->history().cursor();
        w.click(at.x, at.y);
        EXPECT_EQ(w.shell->document()->history().cursor(), steps + 1) << w.shell->status_text();
        EXPECT_TRUE(c.changed(*w.shell, {pick->cell.x, pick->cell.y})) << w.shell->status_text();
    }
}

// With "turn to the track", a click with the Stations tool on the middle cell of rails (a road)
// laid along a rotation's row direction builds that rotation's station (bus stop) beside the way,
// on the side the program file's station tables give, whatever they hold; without it a click on
// the station's own cell beside such a way builds it there. Every station and stop tile of the
// panel gets its picture.
TEST(ShellInput, TurnToTheTrackBuildsOnTheSideTheTablesGive) {
    struct Data {
        const char* name;
        std::array<std::uint8_t, 4> across;
    };
    for (const Data& data : {Data{"generated game", {1, 3, 7, 5}}, Data{"other sides", {1, 7, 3, 5}}})
        for (const bool bus : {false, true})
            for (std::int32_t r = 0; r < 8; ++r) {
                const bool turn = r < 4;
                SCOPED_TRACE(testing::Message() << data.name << (bus ? ", bus stop" : ", station") << ", rotation "
                                                << r % 4 + 1 << (turn ? ", turned to the track" : ""));
                WindowedShell w;
                for (std::uint32_t o = 0; o < 4; ++o)
                    w.resources.tables.transport.set_u8(0x47C2 + o, data.across[o]);
                w.shell->new_blank(1);
                w.frame();
                const auto& net = w.shell->document()->network();
                const auto dirs = sim::transport::station_directions(net, r % 4);
                ASSERT_EQ(dirs.across, data.across[static_cast<std::size_t>(r % 4)]);
                const render::Point at = w.centre();
                const auto pick = render::pick_cell(w.shell->view().viewport(), w.heights(), at, {});
                ASSERT_TRUE(pick);
                const editor::MapCell clicked{pick->cell.x, pick->cell.y};
                // Turned, the click is on the way's middle; else on the station's cursor cell, whose
                // track row starts on the across side.
                const editor::MapCell middle =
                    turn ? clicked
                         : editor::step_cells(net, editor::step_cells(net, clicked, dirs.across, 1), dirs.along,
                                              bus ? 0 : 2);
                const std::int32_t half = bus ? 1 : 2;
                const editor::MapCell from = editor::step_cells(net, middle, (dirs.along + 4) % 8, half);
                const editor::MapCell to = editor::step_cells(net, middle, dirs.along, half);
                ASSERT_TRUE(w.shell->run_command(
                    editor::SimCommand{editor::track_drag_command(net, bus ? 1 : 0, false, from, to, 3)}, "way"))
                    << w.shell->status_text();
                w.shell->set_tool(editor_ui::Tool::station);
                editor_ui::TransportTool& tool = w.shell->transport_tool();
                tool.station_mode = bus ? 1 : 0;
                (bus ? tool.bus_stop_type : tool.station_type) = r % 4;
                tool.turn_to_track = turn;
                const auto steps = w.shell->document()->history().cursor();
                w.click(at.x, at.y);
                ASSERT_EQ(w.shell->document()->history().cursor(), steps + 1) << w.shell->status_text();
                // The record stands beside the way's middle cell, the way lying on its across side.
                const auto& table = bus ? net.bus_stops : net.stations;
                ASSERT_NE(table.byte(0, 0), 0);
                EXPECT_EQ((editor::MapCell{table.byte(0, 0), table.byte(0, 1)}),
                          editor::step_cells(net, middle, (dirs.across + 4) % 8, 1));
                EXPECT_EQ((table.byte(0, 3) >> 4) & 3, r % 4);
                // Every tile of the list is drawn from a picture, three made a frame.
                for (int f = 0; f < 4; ++f)
                    w.frame();
                for (const editor_ui::Choice& choice : editor_ui::station_choices(net, bus, editor_ui::Lang::en)) {
                    const editor_ui::Thumbnail* picture = w.shell->thumbnails().get(choice.commands);
                    ASSERT_NE(picture, nullptr) << choice.label;
                    EXPECT_GT(picture->width, 0) << choice.label;
                }
            }
}

TEST(ShellInput, HistoryClicksUndoAndRedoToTheStep) {
    WindowedShell w;
    for (int h = 11; h <= 15; ++h)
        ASSERT_TRUE(w.shell->run_command(editor::SetHeight{5, 7, h}, "height"));
    w.frame();
    const ImGuiWindow* history = ImGui::FindWindowByName("###history");
    ASSERT_TRUE(history && history->Active);
    // Row 0 is "Start", row i the step i; a click lands in the middle of the row.
    const float pitch = ImGui::GetTextLineHeightWithSpacing();
    const auto row = [&](int i) {
        return render::Point{static_cast<std::int32_t>(history->Pos.x + 40),
                             static_cast<std::int32_t>(history->DC.CursorStartPos.y + pitch * static_cast<float>(i) +
                                                       ImGui::GetTextLineHeight() / 2)};
    };
    struct Case {
        int row;
        std::uint64_t cursor;
    };
    for (const Case c : {Case{3, 3}, Case{0, 0}, Case{5, 5}, Case{1, 1}}) {
        const auto at = row(c.row);
        w.click(at.x, at.y);
        EXPECT_EQ(w.shell->document()->history().cursor(), c.cursor) << "row " << c.row;
    }
}

/// The export dialog of that kind, asked for as the File menu's "Export" entries ask; null when it
/// does not show. An auto-sized popup takes its size in its first frames.
const ImGuiWindow* open_export_dialog(WindowedShell& w, int kind) {
    w.shell->request_export(kind);
    for (int i = 0; i < 3; ++i)
        w.frame();
    const ImGuiWindow* popup = ImGui::FindWindowByName("###export");
    return popup && popup->Active ? popup : nullptr;
}

TEST(ShellInput, SaveAsOntoAnotherNewMapWaitsForTheOverwriteBox) {
    const vlm::test::TempDir dir;
    WindowedShell w(dir.path());
    const auto target = editor::editor_folders(dir.path()).maps / "new-map";
    ASSERT_TRUE(w.shell->save_as(target));
    const std::string first = vlm::test::read_file(target / "MH.DAT");
    // The second new map proposes the same folder.
    w.shell->new_blank(1);
    ASSERT_TRUE(w.shell->run_command(editor::SetHeight{5, 7, 15}, "height"));
    w.key(SDLK_s, KMOD_LCTRL | KMOD_LSHIFT);
    w.frame();
    const ImGuiWindow* popup = ImGui::FindWindowByName("###saveas");
    ASSERT_TRUE(popup && popup->Active);
    const ImGuiStyle& style = ImGui::GetStyle();
    const auto x = static_cast<std::int32_t>(popup->Pos.x + style.WindowPadding.x + 6);
    const float ok_y = popup->Pos.y + popup->Size.y - style.WindowPadding.y - ImGui::GetFrameHeight() / 2;
    const float box_y = ok_y - ImGui::GetFrameHeight() - style.ItemSpacing.y;
    // OK waits for the box: clicking it writes nothing.
    w.click(x, static_cast<std::int32_t>(ok_y));
    EXPECT_TRUE(popup->Active);
    EXPECT_EQ(vlm::test::read_file(target / "MH.DAT"), first);
    w.click(x, static_cast<std::int32_t>(box_y));
    w.click(x, static_cast<std::int32_t>(ok_y));
    EXPECT_NE(vlm::test::read_file(target / "MH.DAT"), first);
    EXPECT_FALSE(editor::is_dirty(*w.shell->document())) << w.shell->status_text();
}
// The Export dialog proposes a package folder named after the map as the game shows its name: an
// umlaut is no letter of that name, not the letter its code stands for (ÄRGER is "rger", not
// "frger"). The author fills in the dialog and takes the proposal; the package lands there.
TEST(ShellInput, TheExportDialogProposesThePackageFolderOfTheMapsName) {
    for (const render::Size size : {render::Size{640, 480}, render::Size{1280, 960}}) {
        SCOPED_TRACE(testing::Message() << size.width << "x" << size.height);
        const vlm::test::TempDir dir;
        WindowedShell w(dir.path(), size);
        ASSERT_TRUE(w.shell->run_command(editor::SetMapName{"\xC3\xA4rger"}, "name"));
        // As the File menu's "Export" > "Mod package" asks for it.
        const ImGuiWindow* popup = open_export_dialog(w, 3);
        ASSERT_TRUE(popup);
        const ImGuiStyle& style = ImGui::GetStyle();
        const auto x = static_cast<std::int32_t>(popup->Pos.x + style.WindowPadding.x + 6);
        const float ok_y = popup->Pos.y + popup->Size.y - style.WindowPadding.y - ImGui::GetFrameHeight() / 2;
        // From the buttons up: the overwrite box, the zip box, the mod id, the licence, the author.
        const float row = ImGui::GetFrameHeight() + style.ItemSpacing.y;
        w.click(x, static_cast<std::int32_t>(ok_y - 5 * row));
        w.type("A. Author");
        w.click(x, static_cast<std::int32_t>(ok_y - 4 * row));
        w.type("CC0-1.0");
        w.click(x, static_cast<std::int32_t>(ok_y));
        w.frame();
        const auto packages = dir.path() / "editor" / "export" / "packages";
        EXPECT_EQ(vlm::test::names_in(packages), std::vector<std::string>{"rger"}) << w.shell->status_text();
        EXPECT_EQ(vlm::test::names_in(packages / "rger" / "maps"), std::vector<std::string>{"rger"});
    }
}

// The DOSBox copy's staging folder is named as the dialog's package folder is, by the map's name as
// the game shows it: "ärger" stages in "rger", not in a folder named by its stored bytes.
TEST(ShellInput, TheDosboxCopyStagesTheMapInTheFolderOfItsName) {
    const vlm::test::TempDir dir;
    WindowedShell w(dir.path(), render::Size{640, 480});
    ASSERT_TRUE(w.shell->run_command(editor::SetMapName{"\xC3\xA4rger"}, "name"));
    const auto drive = dir.path() / "drive-c";
    std::filesystem::create_directories(drive / "KELDMARK" / "R9");
    w.shell->set_dosbox_drive_c(drive);
    // As the File menu's "Export" > "Copy to DOSBox" asks for it.
    const ImGuiWindow* popup = open_export_dialog(w, 4);
    ASSERT_TRUE(popup);
    const ImGuiStyle& style = ImGui::GetStyle();
    w.click(
        static_cast<std::int32_t>(popup->Pos.x + style.WindowPadding.x + 6),
        static_cast<std::int32_t>(popup->Pos.y + popup->Size.y - style.WindowPadding.y - ImGui::GetFrameHeight() / 2));
    w.frame();
    EXPECT_EQ(vlm::test::names_in(dir.path() / "editor" / "dosbox"), std::vector<std::string>{"rger"})
        << w.shell->status_text();
    EXPECT_TRUE(std::filesystem::is_directory(editor::dosbox_slot_folder(drive, 1))) << w.shell->status_text();
}

/// The window's picture of the next frame and the tools window drawn in it (null when either is
/// missing).
struct ToolsShot {
    render::Rgba32Image shot;
    const ImGuiWindow* tools = nullptr;

    explicit ToolsShot(WindowedShell& w) {
        w.window->capture_next_frame([&](const render::Rgba32Image& picture) { shot = picture; });
        w.frame();
        tools = ImGui::FindWindowByName("###tools");
        EXPECT_TRUE(tools && tools->Active && shot.size.width > 0);
        if (shot.size.width <= 0) tools = nullptr;
    }
    std::array<std::uint8_t, 3> pixel(std::int32_t x, std::int32_t y) const {
        const std::size_t i =
            4 * (static_cast<std::size_t>(y) * static_cast<std::size_t>(shot.size.width) + static_cast<std::size_t>(x));
        return {shot.pixels[i], shot.pixels[i + 1], shot.pixels[i + 2]};
    }
};

/// How many pixels of the window's tools panel have one of the colours, in the next frame.
std::size_t tools_pixels_of(WindowedShell& w, const std::set<std::array<std::uint8_t, 3>>& colours) {
    const ToolsShot s(w);
    if (!s.tools) return 0;
    std::size_t n = 0;
    for (auto y = static_cast<std::int32_t>(s.tools->Pos.y);
         y < static_cast<std::int32_t>(s.tools->Pos.y + s.tools->Size.y); ++y)
        for (auto x = static_cast<std::int32_t>(s.tools->Pos.x);
             x < static_cast<std::int32_t>(s.tools->Pos.x + s.tools->Size.x); ++x)
            n += colours.count(s.pixel(x, y));
    return n;
}

TEST(ShellInput, PickListsShowPicturesWhoseTexturesGoWithTheShell) {
    WindowedShell w;
    // A palette of bright colours the panels' greys never use.
    for (std::size_t i = 0; i < 256; ++i)
        w.resources.palette.set_entry(i, static_cast<std::uint8_t>(i), 255, static_cast<std::uint8_t>(255 - i));
    editor_ui::EditorConfig config;
    config.ui_scale = 100;
    w.shell = std::make_unique<editor_ui::EditorShell>(w.resources, config, w.window.get());
    w.shell->new_blank(1);
    w.shell->catalogue().set_ground(2, 3);
    w.shell->set_tool(editor_ui::Tool::ground);
    // Four ground kinds and four forest stages: three pictures a frame.
    for (int i = 0; i < 4; ++i)
        w.frame();
    const std::vector<editor_ui::Choice> stages = editor_ui::forest_stage_choices(w.shell->lang());
    std::set<std::array<std::uint8_t, 3>> colours;
    for (const editor_ui::Choice& stage : stages) {
        const editor_ui::Thumbnail* picture = w.shell->thumbnails().get(stage.commands);
        ASSERT_TRUE(picture && picture->width > 0);
        for (const std::int16_t p : picture->pixels)
            if (p >= 0) colours.insert(w.resources.palette.entry(static_cast<std::size_t>(p)));
    }
    const std::size_t textures = w.window->ui_texture_count();
    EXPECT_GE(textures, stages.size());
    EXPECT_EQ(textures, w.shell->thumbnails().texture_count());
    // The pictures are in the panel: its colours are there with the ground tool and not without.
    const std::size_t with_pictures = tools_pixels_of(w, colours);
    w.shell->set_tool(editor_ui::Tool::select);
    const std::size_t without = tools_pixels_of(w, colours);
    EXPECT_GT(with_pictures, without + 500) << with_pictures << " against " << without;
    // Drawn again, a picture keeps its one texture.
    w.shell->set_tool(editor_ui::Tool::ground);
    w.frame();
    EXPECT_EQ(w.window->ui_texture_count(), textures);
    w.shell.reset();
    EXPECT_EQ(w.window->ui_texture_count(), 0u);
}

TEST(ShellInput, CatalogueWindowForExpertsSwitchesTheUnlimitedCatalogue) {
    WindowedShell w;
    EXPECT_FALSE(window_shown("###catalogue"));
    w.shell->set_expert(true);
    w.frame();
    w.frame();
    ASSERT_TRUE(window_shown("###catalogue"));
    // Choosing the ground tool brings the window of its raw stacks to the front.
    w.shell->set_tool(editor_ui::Tool::ground);
    w.frame();
    w.frame();
    ASSERT_TRUE(GImGui->NavWindow);
    EXPECT_EQ(std::string_view(GImGui->NavWindow->Name).substr(std::string_view(GImGui->NavWindow->Name).find("###")),
              "###catalogue");
    // The switch's request is carried out by the shell after the window is drawn.
    w.shell->catalogue().unlimited_wanted = true;
    w.shell->catalogue().unlimited_request = true;
    w.frame();
    EXPECT_FALSE(w.shell->catalogue().unlimited_request);
    EXPECT_TRUE(w.shell->document()->network().layers.unlimited);
    EXPECT_EQ(w.shell->status_text(), "Unlimited catalogue on (remake-only)");
    w.shell->catalogue().unlimited_wanted = false;
    w.shell->catalogue().unlimited_request = true;
    w.frame();
    EXPECT_FALSE(w.shell->document()->network().layers.unlimited);
    EXPECT_EQ(w.shell->status_text(), "Unlimited catalogue off");
    // Simple mode has no catalogue window.
    w.shell->set_expert(false);
    w.frame();
    w.frame();
    EXPECT_FALSE(window_shown("###catalogue"));
}

TEST(ShellInput, CatalogueButtonsFindTheCellsOfARowAndEditItsStack) {
    WindowedShell w;
    w.shell->set_expert(true);
    w.frame();
    const ImGuiWindow* window = ImGui::FindWindowByName("###catalogue");
    ASSERT_TRUE(window && window->Active);
    // The button lives in the "Ground" tab of the window's tab bar.
    const ImGuiID tabs = ImHashStr("catalogue_tabs", 0, window->ID);
    const ImGuiID find = ImHashStr("Find cells using entry", 0, ImHashStr("Ground", 0, tabs));
    // Not offered before a row of the map is taken from the list.
    ImGui::ActivateItem(find);
    w.frame();
    w.frame();
    EXPECT_TRUE(w.shell->markers().empty());
    const auto rows = editor::catalogue_entries(w.shell->document()->network().layers);
    ASSERT_FALSE(rows.empty());
    w.shell->catalogue().use_stack(rows[0].stack, rows[0].row);
    w.frame();
    ImGui::ActivateItem(find);
    w.frame();
    w.frame();
    const auto& markers = w.shell->markers();
    ASSERT_EQ(markers.size(), 128u * 128u);
    EXPECT_EQ(markers[129].cell, (render::Point{1, 1}));
    EXPECT_EQ(markers[129].text, "(1, 1)");
    EXPECT_EQ(w.shell->status_text(), "cells found: 16384");
    // "Edit as custom" starts the custom stack from the stack taken.
    ImGui::ActivateItem(ImHashStr("Edit as custom", 0, ImHashStr("Ground", 0, tabs)));
    w.frame();
    w.frame();
    EXPECT_EQ(w.shell->catalogue().source, 2);
    EXPECT_EQ(w.shell->catalogue().row, -1);
    EXPECT_EQ(w.shell->catalogue().stack_item.stack, rows[0].stack);
    EXPECT_FALSE(w.shell->catalogue().offers_find_cells());
}

} // namespace

namespace {

// The refusal under the pointer is one of the overlays: over a cell the ground tool refuses it
// stands as a tooltip, and F2, which switches the overlays off, takes it away with them.
TEST(ShellInput, TheRefusalUnderThePointerGoesWithTheOverlays) {
    WindowedShell w;
    w.shell->set_tool(editor_ui::Tool::ground);
    const render::Point at = w.centre();
    const auto pick = render::pick_cell(w.shell->view().viewport(), w.heights(), at, {});
    ASSERT_TRUE(pick);
    editor::TerrainEdit raise;
    raise.x = pick->cell.x;
    raise.y = pick->cell.y;
    ASSERT_TRUE(w.shell->document()->execute(raise).ok());
    SDL_WarpMouseInWindow(w.window->native_handle(), at.x, at.y);
    w.frame();
    w.frame();
    ASSERT_FALSE(w.shell->pointer_hint().empty());
    EXPECT_TRUE(window_shown("##Tooltip_00"));
    w.key(SDLK_F2, KMOD_NONE);
    ASSERT_FALSE(w.shell->overlay_options().enabled);
    w.frame();
    EXPECT_FALSE(window_shown("##Tooltip_00"));
    w.key(SDLK_F2, KMOD_NONE);
    w.frame();
    EXPECT_TRUE(window_shown("##Tooltip_00"));
}

} // namespace

namespace {

/// The rows of the tools window that hold a separator in the next frame: a line of one colour
/// across the window's inner width, one pixel high, unlike the rows above and below it.
std::vector<std::int32_t> tools_separator_rows(WindowedShell& w) {
    const ToolsShot s(w);
    if (!s.tools) return {};
    const ImGuiWindow* tools = s.tools;
    const auto pixel = [&](std::int32_t x, std::int32_t y) { return s.pixel(x, y); };
    const auto x0 = static_cast<std::int32_t>(tools->InnerClipRect.Min.x);
    const auto x1 = static_cast<std::int32_t>(tools->InnerClipRect.Max.x);
    const auto y0 = static_cast<std::int32_t>(tools->InnerClipRect.Min.y);
    const auto y1 = std::min(static_cast<std::int32_t>(tools->InnerClipRect.Max.y), s.shot.size.height - 1);
    std::vector<std::int32_t> rows;
    // Most of a neighbouring row differs from the line (a letter may touch it here and there).
    const auto apart = [&](std::int32_t y, std::int32_t other) {
        std::int32_t n = 0;
        for (std::int32_t x = x0; x < x1; ++x)
            n += pixel(x, other) != pixel(x, y) ? 1 : 0;
        return 2 * n > x1 - x0;
    };
    for (std::int32_t y = y0 + 1; y < y1; ++y) {
        bool line = x1 - x0 > 16;
        for (std::int32_t x = x0; line && x < x1; ++x)
            line = pixel(x, y) == pixel(x0, y);
        if (line && apart(y, y - 1) && apart(y, y + 1)) rows.push_back(y);
    }
    return rows;
}

// The ground and buildings choices stand below a separator of their own, right after the tool list
// and the brush, as the other tools' panels stand below theirs.
TEST(ShellInput, TheGroundAndBuildingChoicesStandBelowASeparator) {
    for (const render::Size size : {render::Size{640, 480}, render::Size{1280, 960}}) {
        SCOPED_TRACE(testing::Message() << size.width << " x " << size.height);
        WindowedShell w({}, size);
        w.key(SDLK_s, KMOD_NONE);
        const std::vector<std::int32_t> select = tools_separator_rows(w);
        ASSERT_GE(select.size(), 2u);
        // Below the tool list at most the brush slider comes before the panel's line.
        const float near = 2 * ImGui::GetFrameHeightWithSpacing();
        for (const SDL_Keycode key : {SDLK_g, SDLK_b}) {
            SCOPED_TRACE(testing::Message() << "tool key " << static_cast<char>(key));
            w.key(key, KMOD_NONE);
            const std::vector<std::int32_t> rows = tools_separator_rows(w);
            ASSERT_GE(rows.size(), 3u);
            EXPECT_EQ(rows[0], select[0]);
            EXPECT_EQ(rows[1], select[1]);
            EXPECT_GT(rows[2], rows[1]);
            EXPECT_LE(static_cast<float>(rows[2] - rows[1]), near) << rows[1] << " then " << rows[2];
        }
    }
}

// The status line stands at the end of the menu bar alone: the tools window ends with the panel
// of its tool.
TEST(ShellInput, TheStatusLineStandsInTheMenuBarAlone) {
    for (const render::Size size : {render::Size{640, 480}, render::Size{1280, 960}}) {
        SCOPED_TRACE(testing::Message() << size.width << " x " << size.height);
        WindowedShell w({}, size);
        w.key(SDLK_s, KMOD_NONE);
        ASSERT_FALSE(w.shell->status_text().empty());
        const std::vector<std::int32_t> rows = tools_separator_rows(w);
        EXPECT_EQ(rows.size(), 2u);
        // Below the tool list's line only the "Surface" box: the rest of the window is empty.
        const ToolsShot s(w);
        ASSERT_TRUE(s.tools && rows.size() >= 2);
        const auto x0 = static_cast<std::int32_t>(s.tools->InnerClipRect.Min.x);
        const auto x1 = static_cast<std::int32_t>(s.tools->InnerClipRect.Max.x);
        const auto y0 = rows[1] + static_cast<std::int32_t>(2 * ImGui::GetFrameHeightWithSpacing());
        // The window's lower border and its resize grip close it.
        const auto y1 = std::min(static_cast<std::int32_t>(s.tools->InnerClipRect.Max.y - 2 * ImGui::GetFontSize()),
                                 s.shot.size.height);
        std::size_t other = 0;
        for (std::int32_t y = y0; y < y1; ++y)
            for (std::int32_t x = x0; x < x1; ++x)
                other += s.pixel(x, y) != s.pixel(x0, y0) ? 1 : 0;
        EXPECT_EQ(other, 0u) << "rows " << y0 << " to " << y1;
    }
}

// The undo counter stands below the Undo and Redo buttons, whole also in the narrow tools window of
// a 640 x 480 editor.
TEST(ShellInput, TheUndoCounterShowsWholeBelowTheButtons) {
    for (const render::Size size : {render::Size{640, 480}, render::Size{1280, 960}}) {
        SCOPED_TRACE(testing::Message() << size.width << " x " << size.height);
        WindowedShell w({}, size);
        ASSERT_TRUE(w.shell->run_command(editor::SetHeight{5, 7, 15}, "height"));
        const std::vector<std::int32_t> rows = tools_separator_rows(w);
        const ToolsShot s(w);
        ASSERT_TRUE(s.tools && !rows.empty());
        // The bright pixels of the text between the window's top and the toolbar's line.
        const auto x0 = static_cast<std::int32_t>(s.tools->InnerClipRect.Min.x);
        const auto x1 = static_cast<std::int32_t>(s.tools->InnerClipRect.Max.x);
        std::int32_t top = rows[0], bottom = 0, right = 0;
        for (auto y = static_cast<std::int32_t>(s.tools->InnerClipRect.Min.y); y < rows[0]; ++y)
            for (std::int32_t x = x0; x < x1; ++x)
                if (const auto p = s.pixel(x, y); p[0] > 200 && p[1] > 200 && p[2] > 200) {
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                    right = std::max(right, x);
                }
        // "1 / 1 steps" on its own line, ending a letter's width before the window's edge.
        const ImVec2 counter = ImGui::CalcTextSize("1 / 1 steps");
        EXPECT_GT(bottom - top, static_cast<std::int32_t>(ImGui::GetFrameHeight())) << top << " to " << bottom;
        const auto start = static_cast<std::int32_t>(s.tools->ContentRegionRect.Min.x);
        EXPECT_LE(right, start + static_cast<std::int32_t>(counter.x)) << "the counter ends at " << right;
        EXPECT_LT(right + static_cast<std::int32_t>(ImGui::CalcTextSize("s").x), x1);
    }
}

} // namespace

namespace {

// The validation window's note below its counts ("No messages. The map passes the checks.", or
// "Click a finding to jump to its cell." beside findings) wraps inside the window: at 640 x 480,
// where the window is narrower than the sentence, it takes more than one line and ends before the
// window's edge; at 1280 x 960 it stands whole on one line.
TEST(ShellInput, TheValidationWindowsNoteWrapsInsideIt) {
    struct Case {
        render::Size size;
        bool findings;
        bool wrapped;
    };
    const Case cases[] = {
        {{640, 480}, false, true},
        {{640, 480}, true, true},
        {{1280, 960}, false, false},
        {{1280, 960}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size.width << " x " << c.size.height << (c.findings ? ", findings" : ""));
        WindowedShell w({}, c.size);
        // A raised point is a corner of four cells: four findings.
        if (c.findings) {
            ASSERT_TRUE(w.shell->run_command(editor::SetHeight{5, 7, 40}, "height"));
        }
        w.frame();
        ASSERT_EQ(w.shell->findings().empty(), !c.findings);
        render::Rgba32Image shot;
        w.window->capture_next_frame([&](const render::Rgba32Image& picture) { shot = picture; });
        w.frame();
        const ImGuiWindow* validation = ImGui::FindWindowByName("###validation");
        ASSERT_TRUE(validation && validation->Active && shot.size.width > 0);
        const ImGuiWindow* rows = findings_list(validation);
        ASSERT_TRUE(rows);
        const char* note = editor_ui::shell_text(c.findings ? 127 : 61, editor_ui::Lang::en);
        const float room = validation->WorkRect.Max.x - validation->WorkRect.Min.x;
        ASSERT_EQ(ImGui::CalcTextSize(note).x > room, c.wrapped) << room;
        // The note stands between the counts' row and the list of findings.
        const ImGuiStyle& style = ImGui::GetStyle();
        const float top = validation->ContentRegionRect.Min.y + ImGui::GetFrameHeightWithSpacing();
        const float bottom = rows->Pos.y - style.ItemSpacing.y;
        const float lines = (bottom - top + style.ItemSpacing.y) / ImGui::GetTextLineHeightWithSpacing();
        EXPECT_EQ(std::lround(lines) > 1, c.wrapped) << lines;
        // Its last pixel lies inside the room for text, short of where a cut line would end.
        const auto pixel = [&](std::int32_t x, std::int32_t y) {
            const std::size_t i = 4 * (static_cast<std::size_t>(y) * static_cast<std::size_t>(shot.size.width) +
                                       static_cast<std::size_t>(x));
            return std::array<std::uint8_t, 3>{shot.pixels[i], shot.pixels[i + 1], shot.pixels[i + 2]};
        };
        const auto x0 = static_cast<std::int32_t>(validation->InnerClipRect.Min.x);
        const auto x1 = static_cast<std::int32_t>(validation->InnerClipRect.Max.x);
        std::int32_t right = x0;
        for (auto y = static_cast<std::int32_t>(top); y < static_cast<std::int32_t>(bottom); ++y)
            for (std::int32_t x = x0; x < x1; ++x)
                if (pixel(x, y) != pixel(x0, y)) right = std::max(right, x);
        EXPECT_LT(static_cast<float>(right), validation->WorkRect.Max.x);
    }
}

} // namespace

namespace {

/// Whether the GUI window with the id lies whole inside the editor's window and, with `lines`,
/// its widest line inside its own edges.
::testing::AssertionResult shown_whole(const char* id, bool lines) {
    const ImGuiWindow* win = ImGui::FindWindowByName(id);
    if (!win || !win->WasActive) return ::testing::AssertionFailure() << id << " is not shown";
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const float inner = win->Size.x - 2 * win->WindowPadding.x;
    if (win->Pos.x < 0 || win->Pos.y < 0 || win->Pos.x + win->Size.x > display.x + 0.5f ||
        win->Pos.y + win->Size.y > display.y + 0.5f || (lines && win->ContentSize.x > inner + 0.5f))
        return ::testing::AssertionFailure()
               << id << " at " << win->Pos.x << ", " << win->Pos.y << ", " << win->Size.x << " x " << win->Size.y
               << ", shows a line " << win->ContentSize.x << " wide in " << inner;
    return ::testing::AssertionSuccess();
}

/// File > Export > one of the four kinds, given a few frames to settle.
void open_export(WindowedShell& w, int kind) {
    w.shell->request_export(kind);
    for (int i = 0; i < 3; ++i)
        w.frame();
}

} // namespace

TEST(ShellInput, OnA640By480WindowTheExportDialogsAndTheInspectorShowTheirTextsWhole) {
    WindowedShell w({}, {640, 480});
    for (const auto lang : {editor_ui::Lang::en, editor_ui::Lang::de}) {
        SCOPED_TRACE(lang == editor_ui::Lang::de ? "German" : "English");
        w.shell->set_lang(lang);
        // No cell under the pointer: the inspector says so in as many lines as it needs.
        for (int i = 0; i < 3; ++i)
            w.frame();
        EXPECT_FALSE(w.shell->hovered_cell());
        EXPECT_TRUE(shown_whole("###inspector", true));
        // Target folder, package fields and DOSBox drive C: the labels beside the fields stay visible.
        for (int kind = 1; kind <= 4; ++kind) {
            SCOPED_TRACE(kind);
            open_export(w, kind);
            EXPECT_TRUE(shown_whole("###export", true));
        }
    }
}

TEST(ShellInput, AtALargeUiScaleOnA640By480WindowTheKeyHelpAndTheDialogsLieInsideTheWindow) {
    for (const int scale : {125, 150, 200}) {
        SCOPED_TRACE(scale);
        WindowedShell w({}, {640, 480});
        w.shell->set_ui_scale(scale);
        for (int i = 0; i < 3; ++i)
            w.frame();
        // Help > Key help (F1): its title bar and close button are on the window, and the close
        // button closes it.
        w.key(SDLK_F1, KMOD_NONE);
        w.frame();
        ASSERT_TRUE(w.shell->help_open());
        EXPECT_TRUE(shown_whole("###keyhelp", false));
        const ImGuiWindow* help = ImGui::FindWindowByName("###keyhelp");
        ASSERT_NE(help, nullptr);
        const ImRect close = help->TitleBarRect();
        w.click(static_cast<int>(close.Max.x - ImGui::GetFontSize() / 2 - 2),
                static_cast<int>((close.Min.y + close.Max.y) / 2));
        EXPECT_FALSE(w.shell->help_open());
        // The Open and the export dialogs.
        w.key(SDLK_o, KMOD_CTRL);
        for (int i = 0; i < 2; ++i)
            w.frame();
        EXPECT_TRUE(shown_whole("###open", false));
    }
    for (const int scale : {125, 150, 200}) {
        SCOPED_TRACE(scale);
        const vlm::test::TempDir dir;
        WindowedShell w(dir.path(), {640, 480});
        w.shell->set_ui_scale(scale);
        // One kind after the other, each closed with Cancel before the next opens.
        for (int kind = 1; kind <= 4; ++kind) {
            SCOPED_TRACE(kind);
            open_export(w, kind);
            EXPECT_TRUE(shown_whole("###export", false));
            const ImGuiWindow* dialog = ImGui::FindWindowByName("###export");
            ASSERT_NE(dialog, nullptr);
            const ImGuiStyle& style = ImGui::GetStyle();
            const float cancel_x = dialog->Pos.x + style.WindowPadding.x + ImGui::CalcTextSize("OK").x +
                                   2 * style.FramePadding.x + style.ItemSpacing.x + style.FramePadding.x + 4;
            const float row_y = dialog->Pos.y + dialog->Size.y - style.WindowPadding.y - ImGui::GetFrameHeight() / 2;
            w.click(static_cast<int>(cancel_x), static_cast<int>(row_y));
            w.frame();
            EXPECT_FALSE(dialog->Active) << "Cancel closes it";
        }
    }
}

namespace {

/// Where the item with the id lies in the GUI window: keyboard focus on it records its rectangle.
/// The window is scrolled first where the item lies below or above its visible part, as a user
/// would with the wheel.
std::optional<ImRect> item_rect(WindowedShell& w, const char* window, ImGuiID id) {
    for (int pass = 0; pass < 2; ++pass) {
        ImGuiWindow* win = ImGui::FindWindowByName(window);
        if (!win || !win->Active) return std::nullopt;
        for (int twice = 0; twice < 2; ++twice) {
            ImGui::SetFocusID(id, win);
            w.frame();
        }
        if (GImGui->NavId != id) return std::nullopt;
        const ImRect rect = ImGui::WindowRectRelToAbs(win, win->NavRectRel[0]);
        if (pass == 1 || (rect.Min.y >= win->InnerClipRect.Min.y && rect.Max.y <= win->InnerClipRect.Max.y))
            return rect;
        ImGui::SetScrollY(win, win->Scroll.y + rect.Min.y - win->InnerClipRect.Min.y);
        w.frame();
    }
    return std::nullopt;
}

/// Whether the rectangle lies inside the visible part of the GUI window.
::testing::AssertionResult inside(const ImRect& rect, const char* window) {
    const ImGuiWindow* win = ImGui::FindWindowByName(window);
    const ImRect room = win->InnerClipRect;
    if (rect.Min.x >= room.Min.x && rect.Max.x <= room.Max.x + 0.5f && rect.Min.y >= room.Min.y &&
        rect.Max.y <= room.Max.y + 0.5f)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << rect.Min.x << ", " << rect.Min.y << ") to (" << rect.Max.x << ", "
                                         << rect.Max.y << ") outside (" << room.Min.x << ", " << room.Min.y << ") to ("
                                         << room.Max.x << ", " << room.Max.y << ")";
}

} // namespace

// Every radio button of the terrain panel lies inside the tools window and a click on it chooses
// it, in the narrow tools window of a 640 x 480 editor too, where a row that does not fit goes on
// the next line; at 1280 x 960 the operations stand two to a line as before.
TEST(ShellInput, EveryTerrainChoiceLiesInsideTheToolsWindowAndAClickChoosesIt) {
    using editor_ui::TerrainOp;
    const std::pair<const char*, TerrainOp> ops[] = {
        {"Raise", TerrainOp::raise},   {"Lower", TerrainOp::lower},    {"Level", TerrainOp::level},
        {"Smooth", TerrainOp::smooth}, {"Set height", TerrainOp::set}, {"Water", TerrainOp::water},
    };
    // The presets of the plain panel beside the operation that shows them.
    struct Preset {
        TerrainOp op;
        const char* label;
        std::int32_t editor_ui::TerrainTool::*value;
        std::int32_t preset;
    };
    const Preset presets[] = {
        {TerrainOp::water, "very deep", &editor_ui::TerrainTool::water_depth, 0},
        {TerrainOp::water, "deep", &editor_ui::TerrainTool::water_depth, 4},
        {TerrainOp::water, "shallow", &editor_ui::TerrainTool::water_depth, 8},
        {TerrainOp::raise, "strong", &editor_ui::TerrainTool::strength, 8},
        {TerrainOp::raise, "gentle", &editor_ui::TerrainTool::strength, 1},
        {TerrainOp::raise, "medium", &editor_ui::TerrainTool::strength, 4},
    };
    for (const render::Size size : {render::Size{640, 480}, render::Size{1280, 960}}) {
        for (const bool expert : {false, true}) {
            SCOPED_TRACE(testing::Message() << size.width << " x " << size.height << (expert ? ", expert" : ""));
            WindowedShell w({}, size);
            w.shell->set_expert(expert);
            w.shell->set_tool(editor_ui::Tool::terrain);
            w.frame();
            const ImGuiWindow* tools = ImGui::FindWindowByName("###tools");
            ASSERT_TRUE(tools && tools->Active);
            std::vector<ImRect> rects;
            // From the last to the first, so that each click changes the choice.
            for (auto it = std::rbegin(ops); it != std::rend(ops); ++it) {
                SCOPED_TRACE(it->first);
                const auto rect = item_rect(w, "###tools", ImHashStr(it->first, 0, tools->ID));
                ASSERT_TRUE(rect);
                EXPECT_TRUE(inside(*rect, "###tools"));
                w.click(static_cast<std::int32_t>(rect->GetCenter().x), static_cast<std::int32_t>(rect->GetCenter().y));
                EXPECT_EQ(w.shell->terrain_tool().op, it->second);
                rects.insert(rects.begin(), *rect);
            }
            if (size.width == 1280) {
                for (std::size_t i = 0; i + 1 < rects.size(); i += 2)
                    EXPECT_EQ(rects[i].Min.y, rects[i + 1].Min.y) << ops[i].first << " beside " << ops[i + 1].first;
            }
            if (expert) continue;
            for (const Preset& p : presets) {
                SCOPED_TRACE(p.label);
                w.shell->terrain_tool().op = p.op;
                w.frame();
                const auto rect = item_rect(w, "###tools", ImHashStr(p.label, 0, tools->ID));
                ASSERT_TRUE(rect);
                EXPECT_TRUE(inside(*rect, "###tools"));
                w.click(static_cast<std::int32_t>(rect->GetCenter().x), static_cast<std::int32_t>(rect->GetCenter().y));
                EXPECT_EQ(w.shell->terrain_tool().*p.value, p.preset);
            }
        }
    }
}

// The validation window's counts and its "Fix next" button lie inside it at 640 x 480 too, and a
// click on the button chooses a finding's cell.
TEST(ShellInput, TheValidationWindowsCountsAndFixNextLieInsideIt) {
    for (const render::Size size : {render::Size{640, 480}, render::Size{1280, 960}}) {
        SCOPED_TRACE(testing::Message() << size.width << " x " << size.height);
        WindowedShell w({}, size);
        // A raised point is a corner of four cells: four findings.
        ASSERT_TRUE(w.shell->run_command(editor::SetHeight{5, 7, 40}, "height"));
        w.frame();
        ASSERT_FALSE(w.shell->findings().empty());
        EXPECT_TRUE(shown_whole("###validation", true));
        const ImGuiWindow* validation = ImGui::FindWindowByName("###validation");
        ASSERT_TRUE(validation && validation->Active);
        const std::string label = fmt::format("{}###fixnext", editor_ui::shell_text(124, editor_ui::Lang::en));
        const auto rect = item_rect(w, "###validation", ImHashStr(label.c_str(), 0, validation->ID));
        ASSERT_TRUE(rect);
        EXPECT_TRUE(inside(*rect, "###validation"));
        EXPECT_FALSE(w.shell->selected_cell());
        w.click(static_cast<std::int32_t>(rect->GetCenter().x), static_cast<std::int32_t>(rect->GetCenter().y));
        EXPECT_TRUE(w.shell->selected_cell());
    }
}

namespace {

/// Opens File > Open by its key (Ctrl+O), clicks its folder field (the first row), types the folder
/// there and clicks its OK button (the first of the last row).
void open_through_the_dialog(WindowedShell& w, const std::filesystem::path& folder) {
    w.key(SDLK_o, KMOD_CTRL);
    // Ctrl let go, as the hand does before it types.
    w.key(SDLK_LCTRL, KMOD_NONE);
    for (int i = 0; i < 2; ++i)
        w.frame();
    const ImGuiWindow* dialog = ImGui::FindWindowByName("###open");
    ASSERT_TRUE(dialog && dialog->Active);
    const ImGuiStyle& style = ImGui::GetStyle();
    const auto x = static_cast<std::int32_t>(dialog->Pos.x + style.WindowPadding.x + 6);
    w.click(x, static_cast<std::int32_t>(dialog->Pos.y + dialog->TitleBarHeight() + style.WindowPadding.y +
                                         ImGui::GetFrameHeight() / 2));
    // The system hands typed text over in pieces shorter than its event's 32 bytes.
    const std::string text = folder.string();
    for (std::size_t at = 0; at < text.size(); at += 16)
        w.type(text.substr(at, 16).c_str());
    w.click(x, static_cast<std::int32_t>(dialog->Pos.y + dialog->Size.y - style.WindowPadding.y -
                                         ImGui::GetFrameHeight() / 2));
    w.frame();
}

} // namespace

// File > Open of a map folder whose VELMORA.JSON is no JSON object fails with the reason, naming
// the file, on the status line; the map the editor had stays, and the folder is left byte for byte.
TEST(ShellInput, FileOpenOfAFolderWhoseSidecarIsNoJsonObjectKeepsTheMap) {
    const vlm::test::TempDir dir;
    for (const render::Size size : {render::Size{640, 480}, render::Size{1280, 960}}) {
        for (const std::string sidecar : {"{broken", "[]"}) {
            SCOPED_TRACE(fmt::format("{}x{} {}", size.width, size.height, sidecar));
            const std::filesystem::path folder = dir / "MAP";
            std::filesystem::remove_all(folder);
            editor::Document::create_blank({}, 1, "ELSEWHERE")->write_copy(folder);
            vlm::test::write_file(folder / "VELMORA.JSON", sidecar);
            const vlm::test::Tree before = vlm::test::tree_of(folder);

            WindowedShell w({}, size);
            const std::string hash = w.shell->document()->hash();
            open_through_the_dialog(w, folder);
            EXPECT_TRUE(w.shell->status_text().starts_with("Open failed: " + folder.string() +
                                                           " cannot be opened: VELMORA.JSON: "))
                << w.shell->status_text();
            EXPECT_EQ(w.shell->document()->hash(), hash);
            EXPECT_EQ(w.shell->document()->raw_name(), "NEW MAP");
            EXPECT_EQ(vlm::test::tree_of(folder), before) << "the folder is left byte for byte";
        }
    }
}

namespace {

using namespace vlm;

/// Runs editor script lines against the windowed shell, a frame after each.
void run_script(WindowedShell& w, std::string_view lines) {
    struct NoShots final : editor_ui::ScriptHost {
        void wait_frames(std::uint64_t) override {}
        bool shot(const std::filesystem::path&, bool) override { return false; }
    } host;
    std::string error;
    const auto steps = editor_ui::parse_script(lines, error);
    ASSERT_TRUE(steps) << error;
    for (const auto& step : *steps) {
        ASSERT_EQ(editor_ui::run_script_step(*w.shell, host, step), "") << step.step.dump();
        w.frame();
    }
}

/// The items of the tools window end inside what the window shows: it does not scroll sideways.
void expect_tools_window_holds_its_items() {
    const ImGuiWindow* tools = ImGui::FindWindowByName("###tools");
    ASSERT_TRUE(tools && tools->Active);
    EXPECT_LE(tools->DC.CursorMaxPos.x, tools->InnerClipRect.Max.x)
        << "window from " << tools->Pos.x << " to " << tools->Pos.x + tools->Size.x;
}

// The tools window's sliders leave their labels room: every item of the window, the labels right of
// the sliders among them, ends inside what the window shows, at the smallest window and larger ones.
// The select tool shows the working level's slider and no panel; the height tool the brush's.
TEST(ShellInput, TheToolsWindowsSliderLabelsEndInsideTheWindow) {
    struct Case {
        render::Size size;
        const char* script;
    };
    const Case cases[] = {
        {{640, 480}, R"({"do": "lang", "lang": "de"}
{"do": "tool", "name": "select"}
{"do": "level", "level": 5})"},
        {{640, 480}, R"({"do": "lang", "lang": "en"}
{"do": "tool", "name": "select"}
{"do": "level", "level": 5})"},
        {{640, 480}, R"({"do": "lang", "lang": "en"}
{"do": "tool", "name": "height"})"},
        {{640, 480}, R"({"do": "lang", "lang": "de"}
{"do": "tool", "name": "height"})"},
        {{800, 600}, R"({"do": "lang", "lang": "en"}
{"do": "tool", "name": "height"})"},
        {{1280, 800}, R"({"do": "lang", "lang": "de"}
{"do": "tool", "name": "select"}
{"do": "level", "level": 5})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} x {}: {}", c.size.width, c.size.height, c.script));
        WindowedShell w({}, c.size);
        run_script(w, c.script);
        w.frame();
        expect_tools_window_holds_its_items();
    }
}

// Every tool panel shows its labels, headings and choices inside the tools window, which does not
// scroll sideways: on the smallest editor, a large one and a narrow tall one, in either language and
// mode, each variant the panel draws (the terrain tool's operations, the town's towers and painting,
// the rail and road choices with more rows, both station kinds, an empty and a bought vehicle slot).
TEST(ShellInput, EveryToolPanelShowsItsTextsWholeInsideTheToolsWindow) {
    using editor_ui::TerrainOp;
    struct Variant {
        std::string name;
        const char* tool; ///< the tool's key in editor scripts
        std::function<void(editor_ui::EditorShell&)> choose;
    };
    std::vector<Variant> variants;
    for (const TerrainOp op : {TerrainOp::raise, TerrainOp::level, TerrainOp::set, TerrainOp::water})
        variants.push_back({fmt::format("terrain {}", static_cast<int>(op)), "height",
                            [op](editor_ui::EditorShell& shell) { shell.terrain_tool().op = op; }});
    variants.push_back({"town tower", "town", [](editor_ui::EditorShell& shell) { shell.town_tool().choose(152); }});
    variants.push_back({"town painting", "town", [](editor_ui::EditorShell& shell) { shell.town_tool().choose(2); }});
    for (const std::uint8_t choice : {std::uint8_t{0}, std::uint8_t{4}, std::uint8_t{6}}) {
        variants.push_back({fmt::format("rail {}", choice), "rail",
                            [choice](editor_ui::EditorShell& shell) { shell.transport_tool().rail_choice = choice; }});
        variants.push_back({fmt::format("road {}", choice), "road",
                            [choice](editor_ui::EditorShell& shell) { shell.transport_tool().road_choice = choice; }});
    }
    for (const std::uint8_t mode : {std::uint8_t{0}, std::uint8_t{1}})
        variants.push_back({fmt::format("station {}", mode), "station",
                            [mode](editor_ui::EditorShell& shell) { shell.transport_tool().station_mode = mode; }});
    variants.push_back(
        {"vehicle slot free", "vehicle", [](editor_ui::EditorShell& shell) { shell.vehicle_tool().slot = 1; }});
    variants.push_back({"vehicle bought", "vehicle", [](editor_ui::EditorShell& shell) {
                            ASSERT_TRUE(shell.run_command(editor::SimCommand{sim::cmd::VehicleBuy{0, 18, 3}}, "buy"));
                            shell.vehicle_tool().slot = 0;
                        }});
    for (const render::Size size : {render::Size{640, 480}, render::Size{1280, 960}, render::Size{640, 1440}})
        for (const char* lang : {"de", "en"})
            for (const bool expert : {false, true}) {
                WindowedShell w({}, size);
                run_script(w, fmt::format(R"({{"do": "lang", "lang": "{}"}}
{{"do": "mode", "expert": {}}})",
                                          lang, expert));
                for (const Variant& v : variants) {
                    SCOPED_TRACE(
                        fmt::format("{} x {}, {}, expert {}: {}", size.width, size.height, lang, expert, v.name));
                    run_script(w, fmt::format(R"({{"do": "tool", "name": "{}"}})", v.tool));
                    v.choose(*w.shell);
                    // The window's scroll bar follows its content a frame later.
                    for (int i = 0; i < 3; ++i)
                        w.frame();
                    expect_tools_window_holds_its_items();
                }
            }
}

// The status line, where refusals show, stays inside the menu bar: where the map name and the
// expert details fill a narrow bar they are shortened too, and the status keeps at least its "..."
// with the whole text as tooltip; a wide bar shows the plain refusal whole.
TEST(ShellInput, ARefusalInTheStatusLineStaysInsideTheMenuBar) {
    struct Case {
        render::Size size;
        const char* lang;
        bool expert;
        bool whole; ///< the status shows whole
    };
    for (const Case c : {Case{{640, 480}, "de", true, false}, Case{{640, 480}, "en", true, false},
                         Case{{1280, 800}, "de", false, true}}) {
        SCOPED_TRACE(fmt::format("{} x {}, {}, expert {}", c.size.width, c.size.height, c.lang, c.expert));
        WindowedShell w({}, c.size);
        run_script(w, fmt::format(R"({{"do": "lang", "lang": "{}"}}
{{"do": "mode", "expert": {}}}
{{"cmd": "set_map_name", "name": "NAME FAR TOO LONG", "allow_refusal": true}})",
                                  c.lang, c.expert));
        const std::string status = w.shell->status_text();
        ASSERT_TRUE(status.rfind("Abgelehnt: ", 0) == 0 || status.rfind("Refused: ", 0) == 0) << status;
        w.frame();
        const ImGuiWindow* bar = ImGui::FindWindowByName("##MainMenuBar");
        ASSERT_TRUE(bar && bar->Active);
        // The status is the bar's last item: it ends at the bar's widest point.
        const float end = bar->DC.CursorMaxPos.x;
        EXPECT_LE(end, bar->Pos.x + bar->Size.x);
        EXPECT_GT(end, bar->Pos.x + ImGui::CalcTextSize(c.whole ? status.c_str() : "...").x);
        // Its tooltip holds the whole text where the bar shows less.
        const auto y = static_cast<std::int32_t>(bar->Pos.y + bar->Size.y / 2);
        SDL_WarpMouseInWindow(w.window->native_handle(), static_cast<int>(end) - 3, y);
        w.frame();
        w.frame();
        const ImGuiWindow* tooltip = ImGui::FindWindowByName("##Tooltip_00");
        const bool shown = tooltip && tooltip->Active;
        EXPECT_EQ(shown, !c.whole) << status;
        if (shown) {
            EXPECT_GE(tooltip->ContentSize.x + 1, ImGui::CalcTextSize(status.c_str()).x);
        }
    }
}

// The history window's first row, the map as it was opened, shows whole beside the validation window
// on the smallest editor, in either language, and the validation's "Fix next" button stays whole.
TEST(ShellInput, TheHistoryWindowShowsItsStartRowWhole) {
    for (const char* lang : {"de", "en"}) {
        SCOPED_TRACE(lang);
        WindowedShell w({}, {640, 480});
        run_script(w, fmt::format(R"({{"do": "lang", "lang": "{}"}})", lang));
        w.frame();
        const ImGuiWindow* history = ImGui::FindWindowByName("###history");
        ASSERT_TRUE(history && history->Active);
        EXPECT_LE(history->DC.CursorMaxPos.x, history->InnerClipRect.Max.x)
            << "window from " << history->Pos.x << " to " << history->Pos.x + history->Size.x;
        const ImGuiWindow* validation = ImGui::FindWindowByName("###validation");
        ASSERT_TRUE(validation && validation->Active);
        EXPECT_LE(validation->Pos.x + validation->Size.x, history->Pos.x) << "side by side";
        EXPECT_LE(validation->DC.CursorMaxPos.x, validation->InnerClipRect.Max.x)
            << "window from " << validation->Pos.x << " to " << validation->Pos.x + validation->Size.x;
    }
}

} // namespace

// Dragging with the middle button takes the map to its edges wherever the map area starts, also
// where the tools column is exactly 128 canvas pixels wide: a window twice 640 x 540 at a UI scale
// of 78 %.
TEST(ShellInput, MiddleDragsReachBothEdgesOfTheMapWhenTheMapAreaStartsAt128) {
    WindowedShell w({}, {1280, 1080}, 78);
    const render::Rect view = w.shell->view().rect();
    ASSERT_EQ(view.x, 128) << "the map area starts elsewhere";
    // The window shows the canvas twice over.
    ASSERT_EQ(w.rgba.size, (render::Size{640, 540}));
    const std::int32_t y = 2 * (view.y + view.height / 2), left = 2 * (view.x + 8),
                       right = 2 * (view.x + view.width - 8);
    // Drags with the middle button held across the view, more than it takes to cross the map.
    const auto pan_to_end = [&](bool to_left) {
        for (int drags = 0; drags < 30; ++drags) {
            const std::int32_t from = to_left ? left : right, to = to_left ? right : left;
            SDL_WarpMouseInWindow(w.window->native_handle(), from, y);
            w.frame();
            w.button(true, from, y, SDL_BUTTON_MIDDLE);
            w.frame();
            // The system tells of the held button with the move, as drag_from_centre's drag does.
            SDL_WarpMouseInWindow(w.window->native_handle(), to, y);
            w.button(true, to, y, SDL_BUTTON_MIDDLE);
            w.frame();
            w.button(false, to, y, SDL_BUTTON_MIDDLE);
            w.frame();
        }
        return w.shell->view().camera().cell.x;
    };
    const auto column_at = [&](std::int32_t x) {
        const auto pick = render::pick_cell(w.shell->view().viewport(), w.heights(), {x, view.y + view.height / 2}, {});
        return pick ? pick->cell.x : -1;
    };
    const std::int32_t columns = view.width / 32;
    EXPECT_EQ(pan_to_end(true), 1);
    EXPECT_GE(column_at(view.x + 2), 0) << "the left edge of the view shows the map";
    EXPECT_EQ(pan_to_end(false), 125 - columns);
    EXPECT_GE(column_at(view.x + view.width - 2), 125) << "the map's last columns are in reach";
}

// The terrain tool's border ring is outlined cell by cell in the grid's faint white: where one
// ring cell alone owns an edge it shows that white once (alpha 60), where two share one, twice.
TEST(ShellInput, TheTerrainBrushsBorderRingIsOutlinedCellByCell) {
    for (const render::Size size : {render::Size{640, 480}, render::Size{1280, 960}}) {
        SCOPED_TRACE(testing::Message() << size.width << " x " << size.height);
        WindowedShell w({}, size);
        w.shell->set_tool(editor_ui::Tool::terrain);
        w.shell->set_brush(3);
        const render::Point at = w.centre();
        SDL_WarpMouseInWindow(w.window->native_handle(), at.x, at.y);
        w.frame();
        ASSERT_TRUE(w.shell->hovered_cell());
        const auto shot = [&] {
            render::Rgba32Image picture;
            w.window->capture_next_frame([&](const render::Rgba32Image& p) { picture = p; });
            w.frame();
            return picture;
        };
        const render::Rgba32Image with = shot();
        w.key(SDLK_F2, KMOD_NONE);
        ASSERT_FALSE(w.shell->overlay_options().enabled);
        const render::Rgba32Image without = shot();
        ASSERT_EQ(with.size, without.size);
        // White at an alpha over a colour, channel by channel.
        const auto over = [](int under, int alpha) { return under + (255 - under) * alpha / 255; };
        std::map<int, std::size_t> by_alpha;
        for (std::size_t i = 0; i + 3 < with.pixels.size(); i += 4)
            for (const int alpha : {60, 106}) {
                bool all = with.pixels[i] != without.pixels[i];
                for (std::size_t c = 0; c < 3 && all; ++c)
                    all = std::abs(with.pixels[i + c] - over(without.pixels[i + c], alpha)) <= 2;
                by_alpha[alpha] += all ? 1 : 0;
            }
        EXPECT_GT(by_alpha[60], 50u) << "the ring's outer edges";
        EXPECT_GT(by_alpha[106], 20u) << "edges two ring cells share";
    }
}
