#pragma once
// A game script played against a game application in the test's own process: its events go
// through the window's input road, as the program's event loop hands them over.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include <vlm/app/game_app.hpp>
#include <vlm/app/game_script.hpp>
#include <vlm/app/game_window.hpp>
#include <vlm/app/platform_input.hpp>
#include <vlm/app/window_context.hpp>
#include <vlm/app/window_manager.hpp>
#include <vlm/ui/hit_list.hpp>

namespace vlm::test {

/// Hands the script's events to the game as the program's window does, over a canvas shown at
/// scale 1 from the window's top-left corner.
struct ForwardingHost final : app::GameScriptHost {
    explicit ForwardingHost(app::GameApp& game, render::Size canvas = {640, 480}) : input(game) {
        geometry.presentation.canvas = canvas;
        geometry.presentation.dest = {0, 0, canvas.width, canvas.height};
        geometry.presentation.scale = 1;
    }
    void handle(const platform::Event& event) override { input.translate_platform_event(event, geometry, 0); }
    Display display() override { return {geometry.presentation, false, {}, {}}; }
    std::string shot(const std::filesystem::path&, bool) override { return "no shots here"; }

    app::PlatformInput input;
    app::PointerGeometry geometry;
};

/// The middle of the area that a click on the map screen's canvas answers with `code`, as the
/// game's own hit test finds it: over the topmost modal window alone, else over the other windows
/// and the screen's areas; none when no area gives the code.
inline std::optional<render::Point> clicked_area(const app::GameApp& game, std::uint32_t code) {
    app::HitListRefs lists;
    render::Point offset;
    if (const app::GameWindow* modal = game.window_manager->top_modal()) {
        for (const auto& hits : modal->hit_lists())
            lists.push_back(&hits);
        offset = modal->origin;
    } else {
        lists = game.hit_list();
    }
    const render::Size canvas = game.canvas();
    for (std::int32_t y = 0; y < canvas.height; y += 2)
        for (std::int32_t x = 0; x < canvas.width; x += 2)
            if (const ui::Hit hit = ui::find_hit(lists, {x, y}, offset); hit.found && hit.id == code)
                return render::Point{hit.x + hit.width / 2, hit.y + hit.height / 2};
    return std::nullopt;
}

/// A game script step that clicks the middle of the area answering `code`; empty when none does.
inline std::string click_on(const app::GameApp& game, std::uint32_t code) {
    const std::optional<render::Point> at = clicked_area(game, code);
    if (!at) return {};
    return "{\"do\":\"click\",\"x\":" + std::to_string(at->x) + ",\"y\":" + std::to_string(at->y) + "}\n";
}

/// Runs the script's lines against the game, frame by frame as the program's loop does (pump,
/// frame, frame's end), to its end or `limit` frames.
inline void play_script(app::GameApp& game, app::GameScriptHost& host, const std::string& text, int limit = 1000) {
    std::string error;
    std::optional<app::GameScript> script = app::parse_game_script(text, "s.jsonl", error);
    ASSERT_TRUE(script) << error;
    app::GameScriptRunner runner(std::move(*script), game, host);
    for (int frame = 0; frame < limit && runner.pump() == app::GameScriptRunner::State::running; ++frame) {
        game.frame(16'667, false);
        runner.end_frame();
    }
    EXPECT_EQ(runner.state(), app::GameScriptRunner::State::finished) << runner.failure();
}

} // namespace vlm::test
