#pragma once
// The map screen as a player plays it: a window over the game whose script events take the
// program's own input road, and the fixture the pointer tests share.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <vlm/app/display_format.hpp>
#include <vlm/app/event_areas.hpp>
#include <vlm/app/game_app.hpp>
#include <vlm/app/game_script.hpp>
#include <vlm/app/platform_input.hpp>
#include <vlm/app/session.hpp>
#include <vlm/app/window_manager.hpp>
#include <vlm/render/hd_presentation.hpp>
#include <vlm/render/presentation.hpp>
#include <vlm/sim/simulation.hpp>
#include <vlm/ui/desktop.hpp>
#include <vlm/ui/title_flow.hpp>

#include "game_app_fixture.hpp"
#include "log_capture.hpp"
#include "play_window.hpp"

namespace vlm::test {

using app::GameScriptRunner;

/// The program's window over the game, its scripts played as a test expects them to finish.
class PlayWindow final : public ScriptWindow {
public:
    using ScriptWindow::ScriptWindow;
    /// Plays the lines as a game script to its end, as the program's loop runs one.
    void play(const std::string& lines) {
        const std::string failure = run(lines);
        EXPECT_EQ(failure, "");
    }
};

/// What the pointer finds at a canvas point, as the map screen's polls look: the open game windows
/// first, then the screen's own areas.
inline ui::Hit hit_at(const app::GameApp& game, render::Point at) {
    const app::HitListRefs lists = game.hit_list();
    return ui::find_hit(lists, at, {});
}

/// What the pointer finds at a canvas point in the topmost modal window, which takes the clicks
/// while it is open (the map screen's own lists hold only the windows beside it).
inline ui::Hit modal_hit_at(const app::GameApp& game, render::Point at) {
    const app::GameWindow* top = game.window_manager->top_modal();
    if (top == nullptr) return {};
    std::vector<const std::vector<ui::HitEntry>*> lists;
    for (const auto& hits : top->hit_lists())
        lists.push_back(&hits);
    return ui::find_hit(lists, at, top->origin);
}

/// A point of the canvas where `wanted` holds: the middle of the points that hold, or the first of
/// them when the middle is not one (something covers it, or the points lie apart).
inline std::optional<render::Point> spot_where(render::Size canvas, const std::function<bool(render::Point)>& wanted) {
    std::optional<render::Point> first;
    std::int32_t x0 = canvas.width, y0 = canvas.height, x1 = -1, y1 = -1;
    for (std::int32_t y = 0; y < canvas.height; y += 2)
        for (std::int32_t x = 0; x < canvas.width; x += 2) {
            if (!wanted({x, y})) continue;
            if (!first) first = render::Point{x, y};
            x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
        }
    if (!first) return std::nullopt;
    const render::Point middle{(x0 + x1) / 2, (y0 + y1) / 2};
    return wanted(middle) ? middle : *first;
}

inline std::string click_at(render::Point at, const std::string& more = {}) {
    return fmt::format(R"({{"do":"click","x":{},"y":{}{}}})", at.x, at.y, more) + "\n";
}

/// The pointer moved to a canvas point, no button changed.
inline std::string move_to(render::Point at) {
    return fmt::format(R"({{"do":"move","x":{},"y":{}}})", at.x, at.y) + "\n";
}

inline std::string key_tap(const std::string& name, const std::string& more = {}) {
    return fmt::format(R"({{"do":"key","name":"{}"{}}})", name, more) + "\n";
}

/// The windows a player may have: the original screen, two larger canvases, and a full-HD window
/// that shows a 960 x 540 canvas at twice its size.
inline const render::Size windows[] = {{640, 480}, {800, 600}, {1280, 960}, {1920, 1080}};

class PointerPlayFixture : public GameAppOverGeneratedData {
protected:
    /// A new game on MAP01 in a window of `size`, its map screen up and nothing waiting;
    /// `persist`: the settings file is written into the user folder.
    void start(render::Size size, app::Settings settings = first_start(), bool persist = false) {
        window.reset();
        // The old game goes first: going, it puts the process-wide keys back to their defaults.
        game.reset();
        game = make_app(settings, persist);
        window.emplace(*game, size);
        ASSERT_TRUE(game->new_game(0));
        window->frames(3);
        // With message boxes on, the greeting of the first game waits for the player first.
        for (int i = 0; i < 10 && game->modal_open(); ++i)
            play(key_tap("escape"));
        ASSERT_EQ(game->screen_kind, 1);
        ASSERT_FALSE(game->modal_open());
    }
    render::Size canvas() const { return window->canvas(); }
    /// Where the pointer finds the area of `code` now, if anywhere.
    std::optional<render::Point> find(std::uint32_t code) const {
        return spot_where(canvas(), [&](render::Point p) {
            const ui::Hit hit = hit_at(*game, p);
            return hit.found && hit.id == code;
        });
    }
    render::Point spot(std::uint32_t code) {
        const std::optional<render::Point> found = find(code);
        EXPECT_TRUE(found) << "no area of code " << code << " on the " << canvas().width << "x" << canvas().height
                           << " canvas";
        return found.value_or(render::Point{});
    }
    /// The script's lines, then two frames for what the last of them started to settle.
    void play(const std::string& lines) { window->play(lines + R"({"do":"frames","n":2})" + "\n"); }
    /// A click on the area of `code`, with more members of the click step.
    void click_on(std::uint32_t code, const std::string& more = {}) { play(click_at(spot(code), more)); }
    /// A click on the area of `code` in the topmost modal window, which takes the clicks.
    void click_in_modal(std::uint32_t code) {
        const std::optional<render::Point> found = spot_where(canvas(), [&](render::Point p) {
            const ui::Hit hit = modal_hit_at(*game, p);
            return hit.found && hit.id == code;
        });
        ASSERT_TRUE(found) << "the open window has no area of code " << code;
        play(click_at(*found));
    }
    /// The canvas rectangle that the topmost modal window's area of `code` covers, if it has one.
    std::optional<render::Rect> modal_area(std::uint32_t code) const {
        const std::optional<render::Point> found = spot_where(canvas(), [&](render::Point p) {
            const ui::Hit hit = modal_hit_at(*game, p);
            return hit.found && hit.id == code;
        });
        if (!found) return std::nullopt;
        const ui::Hit hit = modal_hit_at(*game, *found);
        return render::Rect{hit.x, hit.y, hit.width, hit.height};
    }
    /// The System menu opened from its button on the menu bar and its row `row` clicked.
    void click_system_row(std::uint16_t row) {
        click_on(136);
        ASSERT_TRUE(game->title_flow.menu_open);
        const auto at = spot_where(canvas(), [&](render::Point p) { return game->title_flow.item_at(p) == row; });
        ASSERT_TRUE(at) << "the System menu has no row " << row;
        play(click_at(*at));
    }
    /// How often the pointer's polls gave the word since the capture began.
    static std::size_t fired(const LogCapture& log, std::uint16_t word) {
        return log.lines_with(fmt::format("event {:#x} at ", word)).size();
    }

    std::unique_ptr<app::GameApp> game;
    std::optional<PlayWindow> window;
};

inline std::string window_name(render::Size size) {
    return fmt::format("{}x{} window", size.width, size.height);
}

} // namespace vlm::test
