#pragma once
#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include <vlm/app/game_app.hpp>
#include <vlm/app/game_mods.hpp>
#include <vlm/app/loaded_data.hpp>
#include <vlm/app/settings.hpp>
#include <vlm/app/user_dirs.hpp>

#include "test_support.hpp"
#include "twin_game.hpp"

namespace vlm::test {

/// The game application as the program builds it over a game folder the generator writes once per
/// test suite, with a user folder of its own for each test.
class GameAppOverGeneratedData : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new TempDir;
        const std::filesystem::path game = *folder_ / "game";
        run_tool_ok({"python3", VLM_GAME_DATA_SCRIPT, game.string(), "--files-writer", VLM_GAME_FILES});
        data_ = std::make_unique<app::LoadedData>(game, cli::test::sim_run_exe_builds(), cli::test::drawable_tables)
                    .release();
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
        app::GameResources resources;
        resources.data = data_;
        resources.tables = &data_->tables;
        resources.painter = data_->painter.get();
        app::GameRunOptions options;
        options.maps = data_->game_data.maps;
        options.dirs = app::make_user_dirs(user_.path(), false);
        std::filesystem::create_directories(options.dirs.saves);
        options.persist = persist;
        options.mods = mods_;
        return std::make_unique<app::GameApp>(resources, options, settings);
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

} // namespace vlm::test
