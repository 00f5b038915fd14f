#include <vlm/content/content_error.hpp>
#include <vlm/content/import_lock.hpp>
#include <vlm/core/log.hpp>

#include <system_error>

#include <fmt/format.h>

namespace vlm::content {

namespace fs = std::filesystem;

namespace {

/// The folder's absolute path without a separator at its end.
fs::path absolute_folder(const fs::path& folder) {
    std::error_code error;
    fs::path path = fs::absolute(folder, error).lexically_normal();
    if (path.filename().empty() && path.has_parent_path()) path = path.parent_path();
    return error ? fs::path() : path;
}

/// The outermost of the folders that creating `folder` would make, or empty when it exists.
fs::path first_missing_folder(const fs::path& folder) {
    std::error_code error;
    fs::path missing;
    for (fs::path at = absolute_folder(folder); !at.empty() && !fs::exists(at, error) && !error;
         at = at.parent_path()) {
        missing = at;
        if (at == at.parent_path()) break;
    }
    return missing;
}

} // namespace

ImportLock::ImportLock(const std::filesystem::path& target) : target_(target) {
    first_made_ = first_missing_folder(target);
    std::error_code error;
    std::filesystem::create_directories(target, error);
    if (error)
        throw ContentError(fmt::format("cannot create folder '{}': {}", vlm::log::path_text(target), error.message()));
    const std::filesystem::path path = target / "import.lock";
    made_file_ = !fs::exists(fs::symlink_status(path, error));
    switch (lock_.lock(path, error)) {
    case os::LockFile::Outcome::locked:
        return;
    case os::LockFile::Outcome::busy:
        throw ContentError(
            fmt::format("another import into '{}' is running; wait until it ends", vlm::log::path_text(target)));
    case os::LockFile::Outcome::cannot_open:
        throw ContentError(fmt::format("cannot create '{}': {}", vlm::log::path_text(path), error.message()));
    case os::LockFile::Outcome::cannot_lock:
        break;
    }
    throw ContentError(fmt::format("cannot lock '{}': {}", vlm::log::path_text(path), error.message()));
}

void ImportLock::withdraw() {
    if (made_file_) lock_.remove_and_unlock();
    if (first_made_.empty()) return;
    // Folder by folder outwards; one that holds anything now is someone's and stays with its parents.
    std::error_code error;
    for (fs::path at = absolute_folder(target_); !at.empty(); at = at.parent_path())
        if (!fs::remove(at, error) || at == first_made_) break;
}

} // namespace vlm::content
