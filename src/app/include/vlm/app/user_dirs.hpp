#pragma once
#include <filesystem>
#include <string>

namespace vlm::app {

/// The player's folders: everything the player produces lives below `root`.
struct UserDirs {
    std::filesystem::path root;
    std::filesystem::path saves;
    std::filesystem::path logs;
    std::filesystem::path crash;
    std::filesystem::path mods;
    std::filesystem::path languages;
    std::filesystem::path data;
    bool portable = false; ///< the folder lies next to the program
};

/// The fixed sub-folders below `root`; touches no file.
UserDirs make_user_dirs(const std::filesystem::path& root, bool portable);
/// "--user-dir" when given, else userdata beside the program when "portable.txt" lies there, else
/// the user's data folder from the environment, else userdata beside the program (with a warning,
/// handed back in `*warning` when given, for a caller whose log is not open yet; else logged).
UserDirs resolve_user_dirs(const std::filesystem::path& user_dir_option, const std::filesystem::path& program_folder,
                           std::string* warning = nullptr);
/// Creates root, saves, logs, crash, mods and languages (not data); stops at the first that fails
/// with "cannot create the folder {}: {}" in `*error` when given.
bool create_user_dirs(const UserDirs& dirs, std::string* error = nullptr);

/// saves/SAV01 and so on: the number with at least two digits.
std::filesystem::path save_slot_name(const UserDirs& dirs, int slot);
std::filesystem::path autosave_slot_name(const UserDirs& dirs, int slot);
std::filesystem::path quick_slot_name(const UserDirs& dirs);
/// The folder "replays" that holds the recorded games.
std::filesystem::path replays_folder(const UserDirs& dirs);

} // namespace vlm::app
