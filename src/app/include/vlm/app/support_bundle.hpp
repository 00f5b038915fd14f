#pragma once
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <vlm/app/language.hpp>
#include <vlm/app/settings.hpp>
#include <vlm/app/user_dirs.hpp>
#include <vlm/app/window_host.hpp>
#include <vlm/render/geometry.hpp>

namespace vlm::app {

class GameMods;

/// What writing a support bundle for the player came to.
struct SupportBundleResult {
    std::filesystem::path folder; ///< the bundle written; empty when none was
    std::string error;            ///< why none was written (UTF-8); empty on success
};

/// Writes a new support bundle below the user folder's "support": the logs, crash reports and a
/// manifest with the report of the installed mods. `mods` may be null; failures come back in the
/// result, never as exceptions.
SupportBundleResult write_game_support_bundle(const UserDirs& dirs, const GameMods* mods, const ModChoices& choices);

/// The result window's text lines in the game's character set, at most 12 of 66 characters.
std::vector<std::string> support_bundle_lines(const SupportBundleResult& result, Language language);

/// The window that tells the player where the bundle went (or why there is none), with a button
/// that opens the folder when there is one and `open_folder` is set.
ModalWindow build_support_bundle_window(const SupportBundleResult& result, Language language,
                                        const std::function<bool(const std::filesystem::path&)>& open_folder,
                                        render::Point at);

} // namespace vlm::app
