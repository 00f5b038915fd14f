#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vlm::editor {

// The rules every writer of maps outside the editor shares: what a target folder may be, and
// which folders are never written whatever the user confirms.

/// True for a path that runs through a folder "original" directly followed by "cd" or "floppy"
/// (any letter case): the player's game media, which are only ever read.
bool is_game_media(const std::filesystem::path& path);

/// True when folder/VELMORA.JSON carries the editor's "map" object with its provenance. A missing
/// file says false quietly; a damaged or foreign one says false with a warning.
bool editor_written(const std::filesystem::path& folder);

/// True for "MAP" and two decimal digits in any letter case: the original's map slot names.
bool is_reserved_map_folder(std::string_view name);

/// Why a map or save folder to be opened is none: "map folder '…' does not exist or is not a
/// folder"; nothing when it is a folder (also through a link).
std::optional<std::string> map_folder_refusal(const std::filesystem::path& folder);

/// Why no folder can be made at the path: "'<shown>': File name too long" when one of its names is
/// longer than the 255 bytes a name may have, or when the paths of the files a writer opens in it
/// (its absolute form and `os::path_room_margin` bytes more) reach the system's limit of 4,096
/// bytes. Nothing when they fit.
std::optional<std::string> name_too_long(const std::filesystem::path& path, std::string_view shown);

/// Why the target must not be written, or nothing when it may be. `overwrite` is the user's
/// confirmation that an existing target may be replaced; game media and a map the editor did not
/// write are refused even with it, and so is a symbolic link at the target.
std::optional<std::string> check_export_target(const std::filesystem::path& target, bool overwrite);

} // namespace vlm::editor
