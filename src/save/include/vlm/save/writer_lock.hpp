#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include <vlm/core/os.hpp>

namespace vlm::save {

/// The lock that every writer of a save slot or a written set holds beside it while it replaces
/// the folder, so that a second program never removes or renames what the first is filling. It is
/// taken without waiting and released when the object goes or the process ends; the lock file
/// stays, since removing it would let two runs lock two different files of one name.
class WriterLock {
public:
    enum class State : std::uint8_t {
        held,   ///< this object holds the lock
        busy,   ///< another run holds it
        failed, ///< the lock file cannot be made or locked, or something else stands at its name;
                ///< `problem` says why
        /// The place takes no lock: the system says the lock file cannot be made there (a
        /// read-only place) or that its file system has no locks; `problem` says why. Only a
        /// writer that may go on without a lock does so.
        unlockable,
    };

    explicit WriterLock(const std::filesystem::path& file);
    WriterLock(const WriterLock&) = delete;
    WriterLock& operator=(const WriterLock&) = delete;

    State state() const { return state_; }
    bool held() const { return state_ == State::held; }
    /// Why the lock is not held: "another Velmora is writing it", or the lock file and the
    /// system's reason. Empty while it is held.
    const std::string& problem() const { return problem_; }

private:
    os::LockFile lock_;
    State state_ = State::failed;
    std::string problem_;
};

/// The folder's path with its links resolved: its own when it is there, else its parent's,
/// resolved through its links, and its name; absolute, without a trailing separator. A link at its
/// name whose target is missing in a folder that is there leads to the target's name (the link's
/// text, relative to the folder that holds the link, through a chain of at most 40 links), so that
/// a writer through the link writes the target and finds what an interrupted write left beside
/// it; any other such link is taken by its own name. A writer
/// that takes this path once for its checks, its lock and its write keeps to one folder also when
/// a link on the way is changed meanwhile.
std::filesystem::path resolved_folder(const std::filesystem::path& folder);

/// The lock file of a folder that is written as a whole, "<name>.lock" beside it (a long name is
/// shortened to leave room). The name comes from the resolved path: the folder's own when it is
/// there, so that a link to it leads to its lock, else its parent's, resolved through its links,
/// and its name (`resolved_folder`). Every path to one folder meets one lock file, a file beside
/// the folder, since the folder itself is swapped.
std::filesystem::path folder_lock_file(const std::filesystem::path& folder);

/// What a writer that finds the lock held says after "save to <folder> failed: ".
inline constexpr std::string_view another_writer = "another Velmora is writing it";

} // namespace vlm::save
