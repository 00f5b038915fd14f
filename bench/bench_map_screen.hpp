#pragma once
// The game application over a game folder's loaded data, with a new game of its first map on the
// map screen, as the application benchmarks that time frames and input start it.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include <vlm/app/game_app.hpp>
#include <vlm/app/game_mods.hpp>
#include <vlm/app/loaded_data.hpp>

#include "bench_game.hpp"

namespace vlm::bench {

struct MapScreen {
    static constexpr std::int64_t frame_us = 16667;

    std::unique_ptr<app::LoadedData> data;
    std::unique_ptr<app::GameApp> app;
    explicit MapScreen(const std::filesystem::path& files, app::Settings settings = {}) {
#ifdef VLM_BENCH_TWIN_BUILDS
        data = std::make_unique<app::LoadedData>(files, game_builds());
#else
        data = std::make_unique<app::LoadedData>(files, game_builds());
#endif
        app::GameResources resources;
        resources.data = data.get();
        resources.tables = &data->tables;
        resources.painter = data->painter.get();
        app::GameRunOptions options;
        options.maps = data->game_data.maps;
        options.mods = std::make_shared<const app::GameMods>(std::filesystem::path(), "de", app::ModChoices{});
        app = std::make_unique<app::GameApp>(resources, options, std::move(settings));
        if (!app->new_game(0)) std::exit(1);
        app->frame(frame_us, false);
    }
};

} // namespace vlm::bench
