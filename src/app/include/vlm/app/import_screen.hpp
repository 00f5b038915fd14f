#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include <vlm/app/language.hpp>
#include <vlm/content/edition.hpp>
#include <vlm/formats/exe_dgroup.hpp>

namespace vlm::platform {
class Window;
}

namespace vlm::app {

struct ImportScreenParams {
    std::filesystem::path target; ///< the data folder the import writes into
    Language language = Language::de;
    std::filesystem::path shot; ///< the last frame's window picture as PNG; empty: none
    std::uint64_t frames = 0;   ///< ends by itself after this many frames; 0: no limit
    std::int32_t fps = 30;      ///< the pacing; 0 draws unpaced (to measure a frame's work)
    /// The program-file builds Velmora can play with, for the note after an import.
    std::span<const formats::ExeBuild> builds = formats::exe_builds();
    /// The editions an import can find, as `--import` knows them; empty: the built-in ones.
    std::function<content::EditionDb()> editions;
    /// out: the frames the screen drew, for the line of a run that a request to stop ended
    std::uint64_t* frames_drawn = nullptr;
};

enum class ImportScreenResult : std::uint8_t { start_game = 0, quit = 1, stopped = 2 };

/// The first-start screen: the player collects sources of their own copy and imports them into the
/// target on a worker thread. Returns when "Start the game" was pressed after a successful import,
/// or when the window was closed or the frame limit ran out; `stopped` when the catcher that lives
/// noted SIGINT or SIGTERM, which has stopped an import under way too.
ImportScreenResult run_import_screen(platform::Window& window, const ImportScreenParams& params);

/// A typed path without the blanks, tabs and double quotes around it.
std::string trim_path_text(std::string_view text);
/// Whether two sources name the same path: byte for byte, with runs of "/" counted as one.
bool same_source(const std::filesystem::path& a, const std::filesystem::path& b);

} // namespace vlm::app
