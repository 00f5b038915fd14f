#pragma once
// The game program's own frame loop (`Game::run`) over a window on the dummy drivers: the canvas
// and window shots it writes at its end, and the last frame the window presented.
#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include <vlm/app/game_mods.hpp>
#include <vlm/app/loaded_data.hpp>
#include <vlm/app/program_options.hpp>
#include <vlm/app/settings.hpp>
#include <vlm/app/user_dirs.hpp>
#include <vlm/app/video_player.hpp>
#include <vlm/content/png.hpp>
#include <vlm/platform/platform.hpp>
#include <vlm/platform/window.hpp>
#include <vlm/render/framebuffer.hpp>

#include "game.hpp"
#include "game_app_fixture.hpp"
#include "sdl_environment.hpp"
#include "test_support.hpp"
#include "twin_game.hpp"

namespace vlm::test {

/// The generated game folder with a lose video of 320 x 200, drawn 640 x 400 in the middle of the
/// title's 640 x 480 canvas.
class ProgramFrames : public GameAppOverGeneratedData {
protected:
    static void SetUpTestSuite() {
        GameAppOverGeneratedData::SetUpTestSuite();
        const std::filesystem::path game = *folder_ / "game";
        run_tool_ok({"python3", std::string(VLM_SOURCE_ROOT) + "tests/app/video_data.py",
                     (game / "editions" / "de-twin" / "files").string()});
        delete data_;
        data_ = std::make_unique<app::LoadedData>(game, cli::test::sim_run_exe_builds()).release();
    }
    void TearDown() override {
        // The art belongs to the whole suite: the next test starts with the game's own pictures.
        if (data_ && data_->art) data_->art->apply_mods(nullptr);
    }

public:
    /// What one run showed.
    struct Shown {
        render::Rgba32Image canvas;        ///< "--shot"
        render::Rgba32Image window;        ///< "--window-shot"
        render::Rgba32Image presented;     ///< the last frame the window presented, as it showed it
        bool video = false;                ///< a video played in that frame
        render::Presentation presentation; ///< how the last frame's canvas lay in the window
        render::Rgba32Image without_gui;   ///< filled by a test's own presentation after the run
    };

protected:
    /// The program's frame loop in a window of `size`, three frames unless `adjust` changes the
    /// options; `adjust` may also change the settings. The user folder's mods are applied to the art
    /// as the program applies them. With `lose_video` the lose videos start on the title screen
    /// before the first frame. `after` runs once the loop has ended, with the game and the window
    /// still there.
    Shown run_program(render::Size size, const std::function<void(app::program::Options&, app::Settings&)>& adjust = {},
                      bool lose_video = false,
                      const std::function<void(app::program::Game&, platform::Window&, Shown&)>& after = {}) {
        const ScopedEnvironment drivers = headless_drivers();
        const platform::Platform platform{platform::InitOptions{"velmora", false}};
        platform::Window window{platform::WindowOptions{"Velmora", size, false, false, false, true, {}}};
        app::program::Options options;
        options.data = data_->game_data.root;
        options.no_audio = true;
        options.fps = 0;
        options.frames = 3;
        options.window = size;
        options.shot = user_ / "canvas.png";
        options.window_shot = user_ / "window.png";
        const app::UserDirs dirs = app::make_user_dirs(user_.path(), false);
        app::Settings settings = first_start();
        if (adjust) adjust(options, settings);
        auto mods = std::make_shared<const app::GameMods>(dirs.mods, "de", settings.mods);
        data_->art->apply_mods(mods.get());
        app::program::Game game(options, *data_, dirs, settings, mods);
        if (lose_video) {
            game.app().ensure_desktop();
            game.app().play_videos(app::VideoEvent::lose);
            EXPECT_NE(game.app().video_player, nullptr);
        }
        Shown shown;
        // Every presented frame replaces the one before; the hook is given again for the next.
        std::function<void(const render::Rgba32Image&)> keep;
        keep = [&](const render::Rgba32Image& frame) {
            shown.presented = frame;
            shown.video = game.app().video_player != nullptr;
            window.capture_next_frame(keep);
        };
        window.capture_next_frame(keep);
        std::optional<os::InterruptCatcher> interrupts;
        EXPECT_EQ(game.run(window, interrupts), 0);
        render::Rgba32Image canvas;
        shown.presentation = app::program::Game::ScriptHost(game, window, canvas).display().presentation;
        shown.canvas = read_rgba(options.shot);
        shown.window = read_rgba(options.window_shot);
        if (after) after(game, window, shown);
        return shown;
    }

    static render::Rgba32Image read_rgba(const std::filesystem::path& path) {
        const std::string bytes = read_file(path);
        const content::PngImage png =
            content::read_png({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()},
                              path.filename().string(), {0, 0, 4096 * 4096});
        return {{static_cast<std::int32_t>(png.width), static_cast<std::int32_t>(png.height)}, png.rgba};
    }
};

/// The red, green and blue of a pixel.
inline std::array<std::uint8_t, 3> rgb_at(const render::Rgba32Image& picture, std::int32_t x, std::int32_t y) {
    const std::size_t at =
        (static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.size.width) + static_cast<std::size_t>(x)) * 4;
    return {picture.pixels[at], picture.pixels[at + 1], picture.pixels[at + 2]};
}

/// The pixels inside `area` where two pictures of one size differ.
inline std::size_t differing(const render::Rgba32Image& a, const render::Rgba32Image& b, render::Rect area) {
    EXPECT_EQ(a.size, b.size);
    if (a.size != b.size) return SIZE_MAX;
    std::size_t count = 0;
    for (std::int32_t y = std::max(area.y, 0); y < std::min(area.y + area.height, a.size.height); ++y)
        for (std::int32_t x = std::max(area.x, 0); x < std::min(area.x + area.width, a.size.width); ++x)
            count += rgb_at(a, x, y) != rgb_at(b, x, y) ? 1 : 0;
    return count;
}

} // namespace vlm::test
