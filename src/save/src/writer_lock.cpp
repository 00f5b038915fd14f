#include <vlm/save/writer_lock.hpp>

#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include <vlm/core/log.hpp>
#include <vlm/core/os_files.hpp>

namespace vlm::save {

namespace fs = std::filesystem;

namespace {

/// What stands at the lock's name when it is no regular file, or nothing.
std::string_view other_kind(fs::file_type type) {
    switch (type) {
    case fs::file_type::not_found:
    case fs::file_type::none:
    case fs::file_type::regular:
        return {};
    case fs::file_type::directory:
        return "a folder";
    case fs::file_type::symlink:
        return "a link";
    case fs::file_type::block:
    case fs::file_type::character:
        return "a device";
    case fs::file_type::fifo:
        return "a pipe";
    case fs::file_type::socket:
        return "a socket";
    default:
        return "something other than a file";
    }
}

/// The system's word that the place takes no lock file of ours: a read-only place or folder.
bool takes_no_file(const std::error_code& error) {
    return error == std::errc::read_only_file_system || error == std::errc::permission_denied ||
           error == std::errc::operation_not_permitted;
}

/// The system's word that the file system has no locks.
bool has_no_locks(const std::error_code& error) {
    return error == std::errc::no_lock_available || error == std::errc::operation_not_supported ||
           error == std::errc::not_supported || error == std::errc::function_not_supported ||
           error == std::errc::invalid_argument;
}

/// The most links a chain at a folder's name is followed through, as many as the system follows in
/// a path.
constexpr int most_links = 40;

/// The longest part of `path` that is there resolved through its links, the rest taken as written;
/// without a trailing separator.
fs::path resolved_once(const fs::path& path) {
    std::error_code error;
    fs::path resolved = fs::weakly_canonical(path, error);
    if (error) resolved = path.lexically_normal();
    if (resolved.filename().empty() && resolved.has_parent_path()) resolved = resolved.parent_path();
    return resolved;
}

} // namespace

fs::path resolved_folder(const fs::path& folder) {
    std::error_code error;
    fs::path path = fs::absolute(folder, error);
    if (error) path = folder;
    const fs::path first = resolved_once(path);
    // A link whose target is missing leads to the target's name: a write through it makes the target
    // there, and the folder that a write through it moved aside lies beside that name. One into a
    // folder that is not there (a drive not mounted) leads nowhere: the name is taken as it is.
    fs::path resolved = first;
    for (int links = 0; links < most_links; ++links) {
        if (!fs::is_symlink(fs::symlink_status(resolved, error)) || error) return resolved;
        const fs::path text = fs::read_symlink(resolved, error);
        if (error || text.empty()) return resolved;
        // Relative to the folder that holds the link; an absolute text stands for itself.
        resolved = resolved_once(resolved.parent_path() / text);
        if (!fs::is_directory(resolved.parent_path(), error)) return first;
    }
    // So does a chain that never ends (a link to itself).
    return first;
}

fs::path folder_lock_file(const fs::path& folder) {
    const fs::path resolved = resolved_folder(folder);
    const std::string name = log::to_utf8(resolved.filename());
    return resolved.parent_path() / fs::u8path(os::name_with_room(name, 5) + ".lock");
}

WriterLock::WriterLock(const fs::path& file) {
    const std::string shown = log::printable(log::to_utf8(file), 4096);
    std::error_code error;
    // A folder, a link or a device there is never taken for the lock, nor passed over as no lock.
    if (const std::string_view kind = other_kind(fs::symlink_status(file, error).type()); !kind.empty()) {
        problem_ = fmt::format("{} is {}, not a lock file", shown, kind);
        return;
    }
    switch (lock_.lock(file, error)) {
    case os::LockFile::Outcome::locked:
        state_ = State::held;
        return;
    case os::LockFile::Outcome::busy:
        state_ = State::busy;
        problem_ = std::string(another_writer);
        return;
    case os::LockFile::Outcome::cannot_open:
        if (takes_no_file(error)) state_ = State::unlockable;
        problem_ = fmt::format("cannot create {}: {}", shown, error.message());
        return;
    case os::LockFile::Outcome::cannot_lock:
        break;
    }
    if (has_no_locks(error)) state_ = State::unlockable;
    problem_ = fmt::format("cannot lock {}: {}", shown, error.message());
}

} // namespace vlm::save
