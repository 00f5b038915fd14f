#pragma once
#include <filesystem>

#include <vlm/core/os.hpp>

namespace vlm::content {

/// Holds the data folder for one import: an exclusive lock on its file "import.lock", taken
/// without waiting and released when the object goes (also when the process ends). A second
/// import of the same folder, from this process or another, is refused with ContentError.
class ImportLock {
public:
    explicit ImportLock(const std::filesystem::path& target);
    ImportLock(const ImportLock&) = delete;
    ImportLock& operator=(const ImportLock&) = delete;

private:
    os::LockFile lock_;
};

} // namespace vlm::content
