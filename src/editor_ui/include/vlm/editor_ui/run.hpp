#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <vlm/core/os.hpp>
#include <vlm/editor_ui/shell.hpp>
#include <vlm/platform/window.hpp>

namespace vlm::editor_ui {

/// A run with a frame limit that a request to stop ended before it.
struct CutShort {
    std::string_view by;      ///< the request's name: "SIGINT" or "SIGTERM"
    std::uint64_t frames = 0; ///< the frames presented by then
};

/// What one editor run is asked to do.
struct RunOptions {
    std::filesystem::path open;        ///< map folder; empty: a new blank map
    std::filesystem::path save_as;     ///< after the loop, save the map here
    std::filesystem::path script;      ///< editor script to run
    std::filesystem::path shot;        ///< after the loop, the map picture as PNG
    std::filesystem::path window_shot; ///< on the last frame of `frames`, the whole window as PNG
    std::uint64_t frames = 0;          ///< frame limit; 0: none
    int fps = 60;                      ///< 0: no limit
    bool headless = false;             ///< dummy drivers: no pacing
    bool* back_to_title = nullptr;     ///< out: the user left towards the main menu
    /// out: "<file>:<line> (<verb>)" of the script's step still running when the loop ended
    /// before the script did (a signal, `frames`); such a run gives 1. A run the user ends (the
    /// window closed, File > Quit) leaves it empty and keeps its result: the step is only warned of.
    std::string* unfinished_script = nullptr;
    /// Notes SIGINT and SIGTERM for the loop, which ends at the next frame's start on one: the
    /// caller's, made before the data and the map were loaded, or, when null or empty, one made
    /// here. The loop ends it before the writes of its end.
    std::optional<os::InterruptCatcher>* interrupts = nullptr;
    /// out: set when such a request ended the loop before `frames`; such a run gives 1.
    std::optional<CutShort>* cut_short = nullptr;
};

/// The largest script the editor reads.
inline constexpr std::uint64_t script_max_bytes = 16u << 20;

/// Runs the editor in the window until it is left, closed, a frame limit is reached or a script
/// ends; 0 or 1.
int run_editor(platform::Window& window, const EditorResources& resources, const EditorConfig& config,
               const RunOptions& options);

/// Reads the window's pending events and acts on the loop's own keys (F11, Ctrl with plus, minus
/// or 0); false when one of them asked to close the window.
bool poll_editor_events(platform::Window& window, EditorShell& shell);

/// Starts the window's GUI frame and lets the shell build it: the display facts, the GUI scale,
/// the presentation for the window's size and the frame's key presses go to the shell first.
render::Presentation editor_frame(platform::Window& window, EditorShell& shell);

/// Converts what the shell drew anew into `rgba` (kept from frame to frame) through the palette;
/// the parts to present, none when nothing changed.
std::vector<render::Rect> convert_picture(EditorShell& shell, const formats::Palette& palette,
                                          render::Rgba32Image& rgba);

/// The running editor's lines for a crash report, as last published; empty while none runs.
std::vector<std::pair<std::string, std::string>> crash_metadata();

} // namespace vlm::editor_ui
