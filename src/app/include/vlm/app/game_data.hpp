#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <vlm/app/language.hpp>
#include <vlm/formats/exe_dgroup.hpp>

namespace vlm::save {
class SaveSet;
}
namespace vlm::viewer {
class DataSet;
}
namespace vlm::mods {
struct ModMapScan;
}

namespace vlm::app {

/// One map offered for a new game: the game's own from its folder, a mod's from its files in memory.
struct GameMap {
    int scenario = 0;
    std::filesystem::path folder; ///< a mod map's is "<mod id>/maps/<folder>", never opened
    std::string name;             ///< in the game's 8-bit code page
    std::string mod;              ///< the mod's id; empty for the game's own
    std::string edition;          ///< the edition that holds the map; empty in a plain folder
    std::shared_ptr<const save::SaveSet> files;
};

/// Where the player's copy of the game lies in the imported data.
struct GameData {
    std::filesystem::path root;
    std::filesystem::path folder; ///< the folder that holds R9.FMT
    std::filesystem::path exe;    ///< the program file whose tables are read
    std::filesystem::path dip_dat;
    std::vector<GameMap> maps;
    Language language = Language::en;
};

/// Finds the game folder, the program file and the maps; throws DataError when the data cannot be
/// played (no R9.FMT, missing files, no maps).
GameData discover_game_data(const viewer::DataSet& data);
/// Whether the folder has the file under its name in any ASCII letter case (any kind of entry).
bool has_game_file(const std::filesystem::path& folder, std::string_view name);
/// Why the program file cannot drive the game: a known edition whose tables are not supported, or a
/// file of no known edition. When none of `builds` is recorded, it says that every file is refused.
std::string no_game_data_text(const std::filesystem::path& exe, std::span<const std::uint8_t> bytes,
                              std::span<const formats::ExeBuild> builds);

/// Appends every usable map of the mods' scan, named in the language; the number appended. A map
/// that cannot be used is logged and left out.
std::size_t add_mod_maps(GameData& data, const mods::ModMapScan& scan, Language language);

} // namespace vlm::app
