#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include <vlm/app/language.hpp>
#include <vlm/app/program.hpp>
#include <vlm/core/os.hpp>

namespace vlm::app {
struct LoadedData;
}

namespace vlm::app::program {

/// Makes the catcher of a `--frames` run, as soon as its options are read and before the window
/// library starts, which then leaves SIGINT and SIGTERM alone: a request from then on ends the run
/// as one cut short, also on the import and error screens, and the run's end writes are made. Makes
/// none for any other run, which leaves the requests to the window library but while it loads and
/// plays.
void catch_run_interrupts(const Options& options, std::optional<os::InterruptCatcher>& interrupts);

/// Every run that is not an unattended import: the window, the first-start import when no imported
/// game is there, the game data. Returns the exit code. `interrupts` is the run's catcher, if it
/// has one (`catch_run_interrupts`), else one is made from the load on.
int run_game(const Options& options, const UserDirs& dirs, const std::string& command_line, AfterGame& after,
             const Knowledge& knowledge, std::optional<os::InterruptCatcher>& interrupts);

/// The zoom that a first start gives a display of this size in pixels: its height in units of 540
/// lines, lowered until the 640 x 480 canvas fits; 1 for a display of no height.
int first_start_zoom(std::int32_t width, std::int32_t height);

/// The map editor in the program window, over the loaded data or, without it (null), the built-in
/// preview graphics; the editor's exit code. `back_to_title`, when given, tells the editor that it
/// came from the title menu and learns whether the player went back there. `interrupts` is handed
/// to the editor's loop (see `editor_ui::RunOptions::interrupts`).
int run_editor_mode(const Options& options, const UserDirs& dirs, platform::Window& window, const LoadedData* data,
                    Language language, bool* back_to_title, const Knowledge& knowledge,
                    std::optional<os::InterruptCatcher>& interrupts);

} // namespace vlm::app::program
