#pragma once
// The program's window over the game, without a test framework: the script events take the
// program's own input road, as the tests and the longer random-play run drive it.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <vlm/app/display_format.hpp>
#include <vlm/app/game_app.hpp>
#include <vlm/app/game_script.hpp>
#include <vlm/app/platform_input.hpp>
#include <vlm/render/hd_presentation.hpp>
#include <vlm/render/presentation.hpp>

namespace vlm::test {

inline constexpr std::int64_t frame_us = 16'667;

/// The program's window over the game: every frame the canvas follows the window's size as the
/// program lays it out, a script's events take the window's input road, then the game's frame runs.
class ScriptWindow : public app::GameScriptHost {
public:
    ScriptWindow(app::GameApp& game, render::Size window) : game_(game), input_(game), window_(window) { lay_out(); }

    void handle(const platform::Event& event) override { input_.translate_platform_event(event, geometry_, 0); }
    Display display() override {
        return {geometry_.presentation, geometry_.hd_area.active, geometry_.hd_area, geometry_.hd_presentation};
    }
    std::string shot(const std::filesystem::path&, bool) override { return "no shots here"; }

    /// Plays the lines as a game script to its end, as the program's loop runs one; why it did not
    /// finish, empty when it did.
    std::string run(const std::string& lines) {
        std::string error;
        std::optional<app::GameScript> script = app::parse_game_script(lines, "play.jsonl", error);
        if (!script) return error;
        app::GameScriptRunner runner(std::move(*script), game_, *this);
        for (int frame = 0; frame < 5000; ++frame) {
            lay_out();
            if (runner.pump() != app::GameScriptRunner::State::running) break;
            game_.frame(elapsed_us, input_.pointer_inside);
            runner.end_frame();
        }
        if (runner.state() == app::GameScriptRunner::State::finished) return {};
        const std::string failure = runner.failure();
        return failure.empty() ? "the script did not finish" : failure;
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) {
            lay_out();
            game_.frame(elapsed_us, input_.pointer_inside);
        }
    }
    render::Size canvas() const { return geometry_.presentation.canvas; }
    /// The time each frame gives the game; 0 holds the game's clock while the input still runs.
    std::int64_t elapsed_us = frame_us;
    void resize(render::Size window) { window_ = window; }
    render::Size window_size() const { return window_; }

private:
    void lay_out() {
        const app::Settings& s = game_.settings_copy;
        geometry_.presentation = render::layout_presentation(window_, app::canvas_layout(s.display_format, s.zoom));
        game_.set_canvas(geometry_.presentation.canvas);
        // A part of the canvas shown alone fills the window as the program shows it.
        geometry_.hd_area = {};
        geometry_.hd_presentation = {};
        if (const std::optional<render::FocusView> view = game_.hd_view()) {
            geometry_.hd_area = app::hd_area_of(*view);
            geometry_.hd_presentation = render::layout_hd_presentation(window_, *view);
        }
    }

    app::GameApp& game_;
    app::PlatformInput input_;
    render::Size window_;
    app::PointerGeometry geometry_;
};

} // namespace vlm::test
