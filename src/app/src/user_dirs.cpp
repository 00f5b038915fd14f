/*
 * Chooses the root folder for the user's files and derives the other paths from it.
 * resolve_user_dirs tries the given option, then the portable marker beside the program, then the
 * per-user folder of the system, and falls back to "userdata" beside the program. It only builds
 * paths; create_user_dirs has to run before anything is written into them.
 */
#include <vlm/app/user_dirs.hpp>

#include <system_error>
#include <utility>

#include <fmt/format.h>

#include <vlm/core/log.hpp>
#include <vlm/core/os.hpp>
#include <vlm/core/os_files.hpp>

namespace vlm::app {

namespace fs = std::filesystem;

// Only joins paths and touches no disk. The values follow the member order of UserDirs, so a
// member added there must be added here at the same place.
UserDirs make_user_dirs(const fs::path& root, bool portable) {
    return UserDirs{root,          root / "saves",     root / "logs", root / "crash",
                    root / "mods", root / "languages", root / "data", portable};
}

UserDirs resolve_user_dirs(const fs::path& user_dir_option, const fs::path& program_folder, std::string* warning) {
    if (!user_dir_option.empty()) return make_user_dirs(user_dir_option, false);
    const fs::path portable_root = program_folder / "userdata";
    if (!program_folder.empty()) {
        // A status that cannot be read, for example for lack of permission, counts as no marker,
        // and the search goes on.
        std::error_code error;
        // Any kind of entry counts, a dangling link too; its content is never read.
        if (fs::symlink_status(program_folder / "portable.txt", error).type() != fs::file_type::not_found && !error)
            return make_user_dirs(portable_root, true);
    }
    if (const fs::path folder = os::user_data_folder(); !folder.empty()) return make_user_dirs(folder, false);
    std::string text =
        fmt::format("no per-user data folder found in the environment; using {}", log::path_text(portable_root));
    // The message goes either to the caller or to the log, not to both.
    if (warning)
        *warning = std::move(text);
    else
        VLM_LOG("app", warn, "{}", text);
    return make_user_dirs(portable_root, true);
}

bool create_user_dirs(const UserDirs& dirs, std::string* error) {
    // The "data" folder is not in this list, so it is not made here.
    const auto folders = {&dirs.root, &dirs.saves, &dirs.logs, &dirs.crash, &dirs.mods, &dirs.languages};
    // A path that the system would refuse for a file in one of them is refused before the first
    // folder is made, so that a refused user folder leaves nothing behind.
    for (const fs::path* folder : folders)
        if (const std::error_code failure = os::path_room(*folder)) {
            if (error)
                *error = fmt::format("cannot create the folder {}: {}", log::path_text(*folder), failure.message());
            return false;
        }
    for (const fs::path* folder : folders) {
        std::error_code failure;
        fs::create_directories(*folder, failure);
        if (!failure && fs::is_directory(*folder, failure)) continue;
        // Reached without an error code when the path exists but is no folder; the code is set so
        // that the message has a reason to show.
        if (!failure) failure = std::make_error_code(std::errc::not_a_directory);
        if (error) *error = fmt::format("cannot create the folder {}: {}", log::path_text(*folder), failure.message());
        return false;
    }
    return true;
}

fs::path save_slot_name(const UserDirs& dirs, int slot) {
    // Two digits are a minimum width: slot 3 gives SAV03, slot 100 gives SAV100.
    return dirs.saves / fmt::format("SAV{:02}", slot);
}

fs::path autosave_slot_name(const UserDirs& dirs, int slot) {
    return dirs.saves / fmt::format("AUTO{:02}", slot);
}

fs::path quick_slot_name(const UserDirs& dirs) {
    return dirs.saves / "QUICK";
}

fs::path replays_folder(const UserDirs& dirs) {
    return dirs.root / "replays";
}

} // namespace vlm::app
