#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include <vlm/app/game_art.hpp>
#include <vlm/app/game_data.hpp>
#include <vlm/app/map_painter.hpp>
#include <vlm/app/original_texts.hpp>
#include <vlm/app/tools/vehicle_ui.hpp>
#include <vlm/formats/exe_dgroup.hpp>
#include <vlm/formats/message_table.hpp>
#include <vlm/render/map_graphics.hpp>
#include <vlm/ui/clock_names.hpp>
#include <vlm/ui/game_cursor.hpp>
#include <vlm/viewer/data_set.hpp>
#include <vlm/viewer/game_ui_assets.hpp>
#include <vlm/world/exe_tables.hpp>

namespace vlm::app {

/// Program files larger than this are refused before they are read: the game's own are far smaller.
inline constexpr std::uint64_t max_program_file_bytes = 16ull << 20;

/// The whole original program file at `path`: opened without waiting (a pipe or device under the
/// name is refused, not waited on), regular files only, at most `max_program_file_bytes`.
std::vector<std::uint8_t> read_program_file(const std::filesystem::path& path);

/// The imported game as the program reads it once per run: the data folder, the game found in it,
/// the program file with what is read from it, the map graphics with their painter, and the art.
/// Made on the heap and never moved: the painter and the art keep the addresses of its fields.
struct LoadedData {
    /// Loads everything from the data folder; throws DataError (or the failing reader's error) when
    /// the data cannot be used. `known_builds` are the program-file builds Velmora can play with.
    LoadedData(const std::filesystem::path& folder, std::span<const formats::ExeBuild> known_builds);
    LoadedData(const LoadedData&) = delete;
    LoadedData& operator=(const LoadedData&) = delete;

    /// The builds the program file was recognised in; every reader of it asks the same table.
    std::span<const formats::ExeBuild> builds;
    viewer::DataSet data_set;
    GameData game_data;
    viewer::GameUiAssets assets;
    formats::MessageTable dialh;
    formats::MessageTable pname;
    std::vector<std::uint8_t> program_file;
    ui::CursorImage pointer_image{};
    ui::ClockNames clock_names;
    VehicleTexts vehicle_texts;
    world::GameTables tables;
    render::MapGraphics map_graphics;
    std::unique_ptr<RendererPainter> painter;
    std::unique_ptr<SpritePainter> sprite_painter;
    std::unique_ptr<GameArt> art;
    std::optional<OriginalTexts> other_texts;
};

class GameMods;

/// Adds the maps that the loaded mods bring to the game data, mounted over the data folder; when
/// they cannot be read the error is logged and the game goes on with the maps it has.
void add_mods(LoadedData& data, const std::filesystem::path& data_folder, const GameMods& mods);

} // namespace vlm::app
