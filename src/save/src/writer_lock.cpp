#include <vlm/save/writer_lock.hpp>

#include <system_error>

#include <fmt/format.h>

#include <vlm/core/log.hpp>

namespace vlm::save {

WriterLock::WriterLock(const std::filesystem::path& file) {
    std::error_code error;
    switch (lock_.lock(file, error)) {
    case os::LockFile::Outcome::locked:
        state_ = State::held;
        return;
    case os::LockFile::Outcome::busy:
        state_ = State::busy;
        problem_ = std::string(another_writer);
        return;
    case os::LockFile::Outcome::cannot_open:
        problem_ = fmt::format("cannot create {}: {}", log::printable(log::to_utf8(file), 4096), error.message());
        return;
    case os::LockFile::Outcome::cannot_lock:
        break;
    }
    problem_ = fmt::format("cannot lock {}: {}", log::printable(log::to_utf8(file), 4096), error.message());
}

} // namespace vlm::save
