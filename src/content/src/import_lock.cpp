#include <vlm/content/content_error.hpp>
#include <vlm/content/import_lock.hpp>
#include <vlm/core/log.hpp>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

namespace vlm::content {

ImportLock::ImportLock(const std::filesystem::path& target) {
    std::error_code error;
    std::filesystem::create_directories(target, error);
    if (error)
        throw ContentError(fmt::format("cannot create folder '{}': {}", vlm::log::to_utf8(target), error.message()));
    const std::filesystem::path path = target / "import.lock";
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd_ < 0) throw ContentError(fmt::format("cannot create '{}'", vlm::log::to_utf8(path)));
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        const int code = errno;
        ::close(fd_);
        fd_ = -1;
        if (code == EWOULDBLOCK)
            throw ContentError(
                fmt::format("another import into '{}' is running; wait until it ends", vlm::log::to_utf8(target)));
        throw ContentError(
            fmt::format("cannot lock '{}': {}", vlm::log::to_utf8(path), std::generic_category().message(code)));
    }
}

ImportLock::~ImportLock() {
    if (fd_ >= 0) ::close(fd_); // closing releases the lock
}

} // namespace vlm::content
