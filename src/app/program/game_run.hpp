#pragma once
#include <string>

#include <vlm/app/program.hpp>

namespace vlm::app::program {

/// Every run that is not an unattended import: the window, the first-start import when no imported
/// game is there, the game data. Returns the exit code.
int run_game(const Options& options, const UserDirs& dirs, const std::string& command_line, AfterGame& after,
             const Knowledge& knowledge);

} // namespace vlm::app::program
