#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <vlm/app/game_data.hpp>
#include <vlm/app/language.hpp>
#include <vlm/app/user_dirs.hpp>
#include <vlm/formats/palette.hpp>

namespace vlm::world {
struct GameTables;
}

namespace vlm::app {

struct LoadedData;
namespace audio {
class AudioSink;
}
class MapPainter;
class GameMods;

/// What the loaded game data offers the game application; nothing here is owned.
struct GameResources {
    /// The game data loaded once per run; none gives an application without a screen.
    LoadedData* data = nullptr;
    /// The program file's tables; may be null.
    const world::GameTables* tables = nullptr;
    /// Draws the map views; none draws no map.
    MapPainter* painter = nullptr;
    /// Where the game's sound goes; none plays nothing.
    audio::AudioSink* audio_sink = nullptr;
    /// A palette of a data file by its name and index, or null.
    std::function<const formats::Palette*(std::string_view, int)> palette;
    /// The path of a data file by its name, or nothing.
    std::function<std::optional<std::filesystem::path>(std::string_view)> data_file;
};

/// The fixed options of one run of the game application.
struct GameRunOptions {
    std::vector<GameMap> maps;
    UserDirs dirs;
    Language data_language = Language::de;
    /// The settings file may be written (the player's folder is in use).
    bool persist = false;
    bool ending_videos = false;
    bool intro = false;
    std::shared_ptr<const GameMods> mods;
    std::function<bool(const std::filesystem::path&)> open_folder;
    bool videos = false;
    /// Newspapers may play their animations (not with --no-news-anims).
    bool news_animations = true;
    /// A setting the command line gave for this run only, with the settings file's own value.
    struct RunValue {
        std::int32_t run = 0;
        std::int32_t stored = 0;
    };
    /// The map screen zoom, the game speed and fullscreen (1) of this run's command line: the
    /// settings file keeps its own value unless the player changed the setting during the run.
    std::optional<RunValue> run_zoom;
    std::optional<RunValue> run_speed;
    std::optional<RunValue> run_fullscreen;
};

} // namespace vlm::app
