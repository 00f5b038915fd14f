#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <vlm/content/vfs.hpp>
#include <vlm/mods/original_files.hpp>

namespace vlm::mods {

/// Largest "map.json" read, in bytes (4 MiB).
inline constexpr std::size_t max_map_json_bytes = 4'194'304;
/// Longest map name, in characters of the game's code page.
inline constexpr std::size_t max_map_name_chars = 24;
inline constexpr std::int64_t max_map_start_cash = 2'000'000'000;

struct MapDate {
    std::int32_t year = 0;
    std::int32_t month = 0;
    std::int32_t day = 0;
    bool operator==(const MapDate&) const = default;
};

/// One map a mod brings: its description and the map files of its folder, read whole.
struct ModMap {
    std::string mod_id;
    std::string mod_label;
    std::string folder;                              ///< below maps/, as the package stores it
    std::map<std::string, std::string> names;        ///< by language, in the game's code page
    std::map<std::string, std::string> descriptions; ///< by language, UTF-8
    std::int32_t scenario = 1;
    std::optional<std::int32_t> start_cash;
    std::optional<MapDate> start_date;
    /// The folder's map files (those of the save-file table's map rows, of their sizes), by
    /// upper-case name; other files of the folder are only checked, never kept.
    std::map<std::string, std::vector<std::uint8_t>> files;

    /// The name in that language, else the first one, else the folder.
    std::string name(std::string_view language) const;
};

struct MapRejection {
    std::string mod_label;
    std::string folder;
    std::string why;
};

struct ModMapScan {
    std::vector<ModMap> maps;           ///< by upper-case path
    std::vector<MapRejection> rejected; ///< in the same order

    /// Checks a "map.json" and fills the map's texts, scenario and start values; the problem, or
    /// none for a valid file.
    static std::optional<std::string> check_map_json(std::span<const std::uint8_t> bytes, ModMap& map);
};

/// The problem of a map file of `size` bytes whose table size is `expected`.
std::string map_file_size_problem(std::string_view name, std::uint64_t size, std::uint64_t expected);

/// Whether a folder name is one of the original maps' MAP00..MAP99, in any letter case.
bool is_reserved_map_folder(std::string_view folder);

/// Every maps/<folder>/map.json of the mounted mods (not of the base data), checked, with its
/// folder's map files; copies of original game files are refused when `originals` is given. A file
/// is read only when the size its layer lists lets it be of use: a map file of its table size, a
/// map.json within its limit, another file of an original file's size.
ModMapScan find_mod_maps(const content::Vfs& vfs, const OriginalFiles* originals);

} // namespace vlm::mods
