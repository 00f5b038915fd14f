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

    /// Gives the folder up as it was found, for a run that ends before it writes anything: removes
    /// the lock file if taking the lock made it, then the folders made for it while they are empty.
    void withdraw();

private:
    os::LockFile lock_;
    std::filesystem::path target_;
    std::filesystem::path first_made_; ///< the outermost folder that taking the lock made, or empty
    bool made_file_ = false;
};

} // namespace vlm::content
