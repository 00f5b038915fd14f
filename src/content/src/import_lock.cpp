#include <vlm/content/content_error.hpp>
#include <vlm/content/import_lock.hpp>
#include <vlm/core/log.hpp>

#include <system_error>

#include <fmt/format.h>

namespace vlm::content {

ImportLock::ImportLock(const std::filesystem::path& target) {
    std::error_code error;
    std::filesystem::create_directories(target, error);
    if (error)
        throw ContentError(fmt::format("cannot create folder '{}': {}", vlm::log::to_utf8(target), error.message()));
    const std::filesystem::path path = target / "import.lock";
    switch (lock_.lock(path, error)) {
    case os::LockFile::Outcome::locked:
        return;
    case os::LockFile::Outcome::busy:
        throw ContentError(
            fmt::format("another import into '{}' is running; wait until it ends", vlm::log::to_utf8(target)));
    case os::LockFile::Outcome::cannot_open:
        throw ContentError(fmt::format("cannot create '{}'", vlm::log::to_utf8(path)));
    case os::LockFile::Outcome::cannot_lock:
        break;
    }
    throw ContentError(fmt::format("cannot lock '{}': {}", vlm::log::to_utf8(path), error.message()));
}

} // namespace vlm::content
