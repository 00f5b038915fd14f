#pragma once
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <vlm/app/program_options.hpp>
#include <vlm/app/user_dirs.hpp>
#include <vlm/content/edition.hpp>
#include <vlm/core/log.hpp>
#include <vlm/formats/exe_dgroup.hpp>
#include <vlm/world/exe_tables.hpp>

namespace vlm::content {
struct ImportOptions;
}
namespace vlm::platform {
class Window;
}
namespace vlm::editor_ui {
struct EditorResources;
struct EditorConfig;
struct RunOptions;
} // namespace vlm::editor_ui

namespace vlm::app {

/// The arguments of the restart into Classic: the start requests, a frame limit and the flags of
/// this run dropped, then "--classic" and "--no-intro".
std::vector<std::string> classic_restart_args(std::span<const std::string> arguments);

} // namespace vlm::app

namespace vlm::app::program {

/// What the program knows of the original: the program-file builds it can read and the editions
/// an import recognises. The shipped program passes the real ones, its test twin its own.
struct Knowledge {
    std::span<const formats::ExeBuild> builds;
    std::function<content::EditionDb()> editions;
    /// The map editor's run; empty for the real one (tests hand in a stand-in that only answers).
    std::function<int(platform::Window&, const editor_ui::EditorResources&, const editor_ui::EditorConfig&,
                      const editor_ui::RunOptions&)>
        run_editor;
};

/// What `run_game` hands back to `run`.
struct AfterGame {
    bool classic_restart = false;
    bool english = false; ///< the run's text language; chooses the language of the failure box
};

/// Starts the program again with these arguments without waiting; false with the reason when not.
using Restarter = std::function<bool(std::span<const std::string> arguments, std::string* error)>;

/// One whole run over the arguments after the program name (as the process received them), the same
/// arguments as UTF-8 (for the restart) and the program's folder; returns the exit code.
int run(std::span<const std::string_view> arguments, std::span<const std::string> utf8_arguments,
        const std::filesystem::path& program_folder, const Knowledge& knowledge);

/// The import of "--import" without a window: the JSON report on standard output; exit code 0 ok,
/// 2 invalid arguments, 3 source problem, 1 failed, and the signal's status (130 for Ctrl-C) when
/// the run was interrupted, after the importer has removed what it had half written.
/// `prepare` may adjust the importer's options before the run (tests watch the copying through it).
int run_unattended_import(const Options& options, const UserDirs& dirs, const content::EditionDb& editions,
                          const std::function<void(content::ImportOptions&)>& prepare = {});

/// The log set-up of a run: "--log-level", the log file, rotation, the crash ring.
log::Config log_config(const Options& options, const UserDirs& dirs, bool user_dir_in_use);

/// Starts the program again in Classic mode (windowed runs only: a headless run logs the skip and
/// returns 0, since the new process would run without the frame limit and its outcome be lost).
int restart_in_classic(std::span<const std::string> utf8_arguments, const log::Config& config, const AfterGame& after,
                       bool headless, const Restarter& restarter);

/// The program's folder from the first argument of `main`: absolute, without its last component.
std::filesystem::path program_folder_of(int argc, const char* const* argv);

} // namespace vlm::app::program
