#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include <vlm/app/game_app.hpp>
#include <vlm/app/game_mods.hpp>
#include <vlm/app/loaded_data.hpp>
#include <vlm/app/settings.hpp>
#include <vlm/app/user_dirs.hpp>
#include <vlm/sim/commands/command.hpp>
#include <vlm/ui/desktop.hpp>

#include "test_support.hpp"
#include "twin_game.hpp"

namespace vlm::test {

/// Three cells of track eastwards over open land of the generated MAP01.
inline sim::cmd::TrackDrag open_land_drag() {
    sim::cmd::TrackDrag drag;
    drag.x = 3;
    drag.ys = 9;
    drag.view_level = 15;
    drag.tunnel_level = 11;
    drag.dir = 5;
    drag.steps = 3;
    return drag;
}

/// The game application as the program builds it over a game folder the generator writes once per
/// test suite, with a user folder of its own for each test.
class GameAppOverGeneratedData : public ::testing::Test {
protected:
    static void SetUpTestSuite() { set_up_folder({}); }
    /// The generated folder, with `change` given its edition's files folder before it is loaded.
    static void set_up_folder(const std::function<void(const std::filesystem::path& files)>& change) {
        folder_ = new TempDir;
        const std::filesystem::path game = *folder_ / "game";
        run_tool_ok({"python3", VLM_GAME_DATA_SCRIPT, game.string(), "--files-writer", VLM_GAME_FILES});
        if (change) change(game / "editions" / "de-twin" / "files");
        data_ = std::make_unique<app::LoadedData>(game, cli::test::sim_run_exe_builds()).release();
    }
    static void TearDownTestSuite() {
        delete data_;
        delete folder_;
        data_ = nullptr;
        folder_ = nullptr;
    }

    /// The settings a first start on the generated folder takes: its DIP.DAT turns the message
    /// boxes off, so that nothing waits for a player.
    static app::Settings first_start() {
        app::Settings settings;
        settings.messages = false;
        return settings;
    }
    /// `persist`: the application writes the settings file into the user folder.
    std::unique_ptr<app::GameApp> make_app(app::Settings settings = first_start(), bool persist = false) {
        return make_app_in(user_.path(), mods_, settings, persist);
    }
    /// The same over the user folder `user` and the mods `mods`.
    std::unique_ptr<app::GameApp> make_app_in(const std::filesystem::path& user,
                                              std::shared_ptr<const app::GameMods> mods, const app::Settings& settings,
                                              bool persist = false) {
        app::GameResources resources;
        resources.data = data_;
        resources.tables = &data_->tables;
        resources.painter = data_->painter.get();
        app::GameRunOptions options;
        options.maps = data_->game_data.maps;
        options.dirs = app::make_user_dirs(user, false);
        std::filesystem::create_directories(options.dirs.saves);
        options.persist = persist;
        options.mods = std::move(mods);
        return std::make_unique<app::GameApp>(resources, options, settings);
    }

    /// A new game on the first map, two frames in: its map screen is up.
    std::unique_ptr<app::GameApp> on_map_screen(app::Settings settings = first_start()) {
        auto app = make_app(settings);
        EXPECT_TRUE(app->new_game(0));
        for (int i = 0; i < 2; ++i)
            app->frame(16'667, false);
        return app;
    }
    /// The application after its first frame: on the title screen, or with `map` on MAP01's map
    /// screen after one more.
    std::unique_ptr<app::GameApp> make_started_app(bool map) {
        auto made = make_app();
        made->frame(16'667, false);
        if (map) {
            EXPECT_TRUE(made->new_game(0));
            made->frame(16'667, false);
        }
        return made;
    }

    inline static TempDir* folder_ = nullptr;
    inline static app::LoadedData* data_ = nullptr;
    TempDir user_;
    std::shared_ptr<const app::GameMods> mods_ =
        std::make_shared<const app::GameMods>(user_.path() / "mods", "de", app::ModChoices{});
};

/// The pixels of a rectangle of the screen, row by row.
inline std::vector<std::uint8_t> pixels_of(const render::Framebuffer8& framebuffer, render::Rect r) {
    std::vector<std::uint8_t> out;
    for (std::int32_t y = r.y; y < r.y + r.height; ++y)
        for (std::int32_t x = r.x; x < r.x + r.width; ++x)
            out.push_back(framebuffer.at({x, y}));
    return out;
}

/// Whether the game's pointer is up with its hot spot at `at` and drawn into the canvas: each of the
/// image's opaque cells in its colour.
inline ::testing::AssertionResult pointer_drawn_at(const app::GameApp& game, render::Point at) {
    const ui::GameCursor& cursor = game.screen_desktop->cursor;
    if (!cursor.visible) return ::testing::AssertionFailure() << "the pointer is hidden";
    if (cursor.position != at)
        return ::testing::AssertionFailure() << "the pointer is at " << cursor.position.x << "," << cursor.position.y;
    const ui::CursorImage& image = game.resources.data->pointer_image;
    const render::Size size = game.framebuffer.size();
    std::size_t wrong = 0;
    for (std::size_t cell = 0; cell < ui::CursorImage::cells; ++cell) {
        const std::int32_t x = at.x - 1 + static_cast<std::int32_t>(cell % ui::CursorImage::side);
        const std::int32_t y = at.y - 1 + static_cast<std::int32_t>(cell / ui::CursorImage::side);
        if (image.mask[cell] != ui::CursorImage::opaque || x < 0 || y < 0 || x >= size.width || y >= size.height)
            continue;
        if (game.framebuffer.row(y)[static_cast<std::size_t>(x)] != image.colours[cell]) ++wrong;
    }
    if (wrong != 0) return ::testing::AssertionFailure() << wrong << " of the pointer's cells are not drawn";
    return ::testing::AssertionSuccess();
}

} // namespace vlm::test
