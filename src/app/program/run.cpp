/*
 * Takes a start of the program from its arguments to an exit code. User folders, log, crash
 * reports and the settings reset come up in that order, then either the game or an unattended
 * import runs. The order matters: the log may lie in the user folders, and warnings gathered
 * before it opens are kept until it can take them. Exceptions from the game or the import end up
 * in the log, on stderr and in exit code 1. A restart in Classic mode is carried out only after
 * the game has returned, and the log is closed last.
 */
#include <vlm/app/program.hpp>

#include <cstdio>
#include <exception>
#include <new>

#include <fmt/format.h>

#include <vlm/app/session_mods.hpp>
#include <vlm/app/settings.hpp>
#include <vlm/cli/shared.hpp>
#include <vlm/content/content_error.hpp>
#include <vlm/content/import.hpp>
#include <vlm/core/crash.hpp>
#include <vlm/core/log.hpp>
#include <vlm/core/log_failure.hpp>
#include <vlm/core/os.hpp>
#include <vlm/core/os_files.hpp>
#include <vlm/core/version.hpp>
#include <vlm/editor_ui/run.hpp>
#include <vlm/platform/platform.hpp>
#include <vlm/platform/restart.hpp>

#include "game_run.hpp"

namespace vlm::app {

namespace {

bool is_one_of(std::string_view arg, std::span<const std::string_view> list) {
    for (const auto entry : list)
        if (arg == entry) return true;
    return false;
}

} // namespace

// Filters this run's arguments for the restart and appends the two flags. Both are also in the
// dropped list, so each appears once however often it was given: {"--classic", "--load", "a",
// "--x"} becomes {"--x", "--classic", "--no-intro"}. Arguments that match neither list keep their
// order.
std::vector<std::string> classic_restart_args(std::span<const std::string> arguments) {
    static constexpr std::string_view with_value[] = {"--new-game", "--load",      "--save-slot",
                                                      "--press",    "--shot",      "--frames",
                                                      "--replay",   "--replay-at", "--bench-frames"};
    // Keeping --reset-settings would make the restarted program reset the settings a second time.
    static constexpr std::string_view dropped_flags[] = {"--classic", "--no-intro", "--reset-settings"};
    std::vector<std::string> kept;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view arg = arguments[i];
        if (is_one_of(arg, dropped_flags)) continue;
        if (is_one_of(arg, with_value)) {
            // If the option is the last argument, i ends up past the size of the list; the loop
            // tests with <, so it still stops there.
            ++i; // its value goes with it
            continue;
        }
        // The joined form carries its value in the same argument, so nothing more is skipped: in
        // "--load=a" the '=' is at 6 and the first six characters match the list.
        if (const auto eq = arg.find('='); eq != std::string_view::npos && is_one_of(arg.substr(0, eq), with_value))
            continue;
        kept.emplace_back(arg);
    }
    kept.emplace_back("--classic");
    kept.emplace_back("--no-intro");
    return kept;
}

} // namespace vlm::app

namespace vlm::app::program {

namespace {

// Writes straight to stderr, so it also serves before the log is open and after it has been
// closed.
void say(std::string_view text) {
    cli::write_text(stderr, "velmora: " + std::string(text) + "\n");
}

std::filesystem::path default_log_file(const UserDirs& dirs) {
    return dirs.logs / "velmora.log";
}

} // namespace

// The path stays empty if the user folders are not in use, or if something other than a regular
// file holds the default place. run() recognises the second case by the empty path and warns about
// it.
log::Config log_config(const Options& options, const UserDirs& dirs, bool user_dir_in_use) {
    std::filesystem::path file = options.log_file;
    // The default log file is the program's own: a pipe, a device or a folder in its place is passed
    // over, so that the start never waits on it. One that the user names is written into.
    if (file.empty() && user_dir_in_use && !os::holds_non_regular_file(default_log_file(dirs)))
        file = default_log_file(dirs);
    return cli::program_log_config("", options.log_level, file);
}

// Only a cancelled import is turned into a result here. Other exceptions pass through to the
// handlers in run(), and then no JSON report is written.
int run_unattended_import(const Options& options, const UserDirs& dirs, const content::EditionDb& editions,
                          const std::function<void(content::ImportOptions&)>& prepare) {
    const std::filesystem::path target = options.data.empty() ? dirs.data : options.data;
    VLM_LOG("app", info, "{}: import of {} source(s) into {}", core::version_text(), options.imports.size(),
            log::path_text(target));
    content::ImportOptions import;
    import.sources = options.imports;
    import.target = target;
    import.convert_audio = !options.no_audio;
    import.force = false;
    import.flac_level = 8;
    // Runs after all fields are filled, so the callback can override each of them; an empty
    // callback leaves them as set above.
    if (prepare) prepare(import);

    // Ctrl-C stops the importer at its next piece; it removes its part files before it lets the
    // cancel pass, and the report says so instead of leaving the shell a half-written folder.
    const os::InterruptCatcher catcher;
    content::ImportResult result;
    int exit_code = 1;
    try {
        result = content::import_sources(import, editions);
        exit_code = content::import_exit_code(result.status);
    } catch (const content::ImportCancelled& cancelled) {
        // A cancel caused by a signal takes that signal's name and exit status; one without a
        // caught signal reports the exception's text and exit code 1.
        const auto interrupt = os::caught_interrupt();
        result = content::ImportResult{};
        result.status = content::ImportStatus::cancelled;
        result.message = interrupt ? fmt::format("cancelled by {}", interrupt->name) : cancelled.what();
        VLM_LOG("app", warn, "import {}", result.message);
        exit_code = interrupt ? interrupt->exit_status : 1;
    }
    // Through the checked writer, so that a full disk or a closed pipe is reported with its own reason.
    cli::write_stdout(content::import_result_to_json(result, true) + "\n");
    return exit_code;
}

// Returns 0 if the restarter succeeds or the run is headless, where the restart is only logged. On
// failure the user is told in the log, on stderr and in a message box, in English or German.
int restart_in_classic(std::span<const std::string> utf8_arguments, const log::Config& config, const AfterGame& after,
                       bool headless, const Restarter& restarter) {
    const auto arguments = classic_restart_args(utf8_arguments);
    std::string display;
    for (const auto& arg : arguments)
        display += " " + platform::quote_argument(arg);
    if (headless) {
        VLM_LOG("app", info, "restart in Classic mode skipped in a headless run: velmora{}",
                log::printable(display, 4096));
        return 0;
    }
    VLM_LOG("app", info, "restarting in Classic mode: velmora{}", log::printable(display, 4096));
    // The log is closed before the restarter runs, because the new program may open the same file.
    // It is opened again with the same configuration only if the restart fails, since the failure
    // could not be logged otherwise.
    log::shutdown();
    std::string error;
    if (restarter(arguments, &error)) return 0;
    log::init(config);
    VLM_LOG("app", error, "restart in Classic mode failed: {}", error);
    say("restart in Classic mode failed: " + error);
    platform::show_error_box(
        "Velmora",
        after.english ? "Velmora could not restart in Classic mode:\n\n" + error +
                            "\n\nStart Velmora with the \"Velmora Classic\" shortcut or with --classic; CLASSIC on the "
                            "title menu restarts exactly that way."
                      : "Velmora konnte nicht im klassischen Modus neu starten:\n\n" + error +
                            "\n\nStarten Sie Velmora über die Verknüpfung \"Velmora Classic\" oder mit --classic; "
                            "KLASSISCH im Titelmenü startet genau so neu.");
    return 1;
}

// Cuts the last path component and the separators before it: "/opt//velmora" gives "/opt". Returns
// an empty path if there is no program name or no separator in it.
std::filesystem::path program_folder_of(int argc, const char* const* argv) {
    if (argc <= 0 || !argv[0]) return {};
    std::error_code ec;
    // A relative name is resolved against the current folder, so this has to run before anything
    // changes that folder.
    std::filesystem::path program = std::filesystem::absolute(argv[0], ec);
    if (ec) program = argv[0];
    std::string text = program.string();
    auto end = text.find_last_of("/\\");
    if (end == std::string::npos) return {};
    while (end > 0 && (text[end - 1] == '/' || text[end - 1] == '\\'))
        --end;
    // Here end is 0 only when nothing but separators precedes the name; the first one is kept, so
    // "/velmora" gives "/" and not an empty path.
    return std::filesystem::path(end == 0 ? text.substr(0, 1) : text.substr(0, end));
}

// The first span is parsed and shown in crash reports; the UTF-8 one serves only to build the
// Classic restart. Failures of the folders or the log return 1, a bad log level returns 2.
int run(std::span<const std::string_view> arguments, std::span<const std::string> utf8_arguments,
        const std::filesystem::path& program_folder, const Knowledge& knowledge) {
    Options options;
    if (const auto stop = parse_options(arguments, options)) return cli::checked_exit("velmora", *stop, false);
    std::optional<os::InterruptCatcher> interrupts;
    catch_run_interrupts(options, interrupts);

    // The folders come before the log, which may live in them: a warning waits for the log.
    std::string dirs_warning;
    const UserDirs dirs = resolve_user_dirs(options.user_dir, program_folder, &dirs_warning);
    // A headless run without a named user folder leaves the folders alone: none are created, no
    // default log file is written, no settings are reset, and crash reports go to a temporary
    // folder unless one is named.
    const bool in_use = !options.headless || !options.user_dir.empty();
    if (in_use) {
        std::string error;
        if (!create_user_dirs(dirs, &error)) {
            say(error);
            return 1;
        }
    }
    std::string spec_error;
    if (!log::parse_level_spec(options.log_level, &spec_error)) {
        say("--log-level: " + log::printable(spec_error, 4096));
        return 2;
    }
    const log::Config config = log_config(options, dirs, in_use);
    std::string init_error;
    if (!log::init(config, &init_error)) {
        say(init_error);
        log::shutdown();
        return 1;
    }
    if (!dirs_warning.empty()) VLM_LOG("app", warn, "{}", dirs_warning);
    if (in_use && options.log_file.empty() && config.file.empty())
        VLM_LOG("app", warn, "log file {} is not a regular file: this run writes no log file",
                log::path_text(default_log_file(dirs)));

    const std::string command_line = cli::command_line_text("velmora", arguments);

    std::string crash_warning;
    const std::filesystem::path crash_dir = !options.crash_dir.empty() ? options.crash_dir
                                            : in_use                   ? dirs.crash
                                                                       : cli::temp_crash_dir(&crash_warning);
    if (crash_dir.empty()) {
        VLM_LOG("app", warn, "{}", crash_warning);
    } else {
        crash::Options crash_options;
        crash_options.dir = crash_dir;
        // While the map editor runs, a report also says what it was doing; while a game runs, the
        // state of its mods, read from the copy the game publishes for any thread.
        crash_options.app_info = [command_line] {
            // The command line is the callback's own copy, so a report does not depend on the
            // local variables of run().
            crash::AppInfo info{{"app", "velmora"}, {"command line", command_line}};
            for (auto& line : editor_ui::crash_metadata())
                info.push_back(std::move(line));
            for (auto& line : active_mod_status())
                info.push_back(std::move(line));
            return info;
        };
        crash_options.write_minidump = true;
        crash::install(crash_options);
    }

    if (options.reset_settings && in_use) {
        const auto backup = backup_and_reset_settings(dirs.root / "velmora.json");
        if (!backup.empty()) say("settings backed up to " + log::path_text(backup));
    }

    // Declared outside the try block, so a restart requested before an exception is still carried
    // out, and its result replaces the exit code 1.
    AfterGame after;
    int exit_code = 1;
    // std::bad_alloc is itself a std::exception, so its handler has to stand first or it would
    // never be reached.
    try {
        if (options.imports.empty())
            exit_code = run_game(options, dirs, command_line, after, knowledge, interrupts);
        else
            exit_code = run_unattended_import(options, dirs, knowledge.editions());
    } catch (const std::bad_alloc&) {
        // The library's own text ("std::bad_alloc") tells the player nothing.
        VLM_LOG("app", fatal, "velmora failed: not enough memory");
        say("not enough memory");
        exit_code = 1;
    } catch (const std::exception& e) {
        VLM_LOG("app", fatal, "velmora failed: {}", log::printable(e.what(), 4096));
        say(log::printable(e.what(), 4096));
        exit_code = 1;
    }
    if (after.classic_restart)
        exit_code = restart_in_classic(utf8_arguments, config, after, options.headless, platform::restart);
    exit_code = cli::checked_exit("velmora", exit_code, true);
    // A log failure only turns success into 1; an exit code that already reports a failure is
    // kept.
    if (const std::string log_failure = log::shutdown_checked(); !log_failure.empty()) {
        say(log_failure);
        if (exit_code == 0) exit_code = 1;
    }
    return exit_code;
}

} // namespace vlm::app::program
