#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <vlm/core/os.hpp>

namespace vlm::os {

/// A file opened for reading bytes; closed when the object goes.
class ReadFile {
public:
    ReadFile() = default;
    explicit ReadFile(int handle) : handle_(handle) {}
    ReadFile(ReadFile&& other) noexcept;
    ReadFile& operator=(ReadFile&& other) noexcept;
    ReadFile(const ReadFile&) = delete;
    ReadFile& operator=(const ReadFile&) = delete;
    ~ReadFile();

    bool is_open() const { return handle_ >= 0; }
    /// Reads up to the buffer's size; the number of bytes read (0 at the end), or none on a read
    /// failure.
    std::optional<std::size_t> read(std::span<std::uint8_t> buffer) const;

private:
    int handle_ = -1;
};

/// Why a file below a folder could not be opened as a regular file.
enum class OpenFailure : std::uint8_t {
    none = 0,
    symbolic_link = 1, ///< the file or one of the folders on its way is a symbolic link
    not_regular = 2,   ///< a folder, pipe, device or other special file
    cannot_open = 3,   ///< missing, not permitted, or another failure
};

struct OpenedFile {
    ReadFile file;
    OpenFailure failure = OpenFailure::none;
    std::string error; ///< the operating system's text when `failure` is not none
};

/// Opens `relative` (components separated by '/') below `folder` for reading, one component at a
/// time without following a symbolic link and without blocking on a pipe, and only when it is a
/// regular file. Empty, "." and ".." components are refused. The folder itself may be reached
/// through links.
OpenedFile open_regular_beneath(const std::filesystem::path& folder, std::string_view relative);

/// The entry named `name` in `folder` in any ASCII letter case: the name as written, else in lower
/// case, else the smallest other spelling (the folder is listed only then); none when the folder
/// holds none. Copies of the game on other file systems often carry lower-case names. Folders and
/// links count as entries, so that a reader names what stands there rather than a missing file.
std::optional<std::filesystem::path> find_any_case(const std::filesystem::path& folder, std::string_view name);
/// The game file `name` of `folder` as `find_any_case` finds it, else `folder / name`, so that a
/// reader's refusal names the file it looked for.
std::filesystem::path game_file(const std::filesystem::path& folder, std::string_view name);

/// What tells that a file was replaced or rewritten: its size, modification time and identity on
/// its device, following links.
struct FileStamp {
    std::uint64_t size = 0;
    std::int64_t modified_ns = 0;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;

    bool operator==(const FileStamp&) const = default;
};

/// The stamp of the file at `path`, or none when its status cannot be read.
std::optional<FileStamp> file_stamp(const std::filesystem::path& path);

/// Whether something other than a regular file stands at `path`, following links: a folder, a
/// pipe, a device or a socket. A file the program keeps for itself is never written at such a name,
/// so that it is not kept waiting for a pipe's reader nor writes into a device. A missing name, or
/// one whose status cannot be read, holds none: writing there fails with its own reason.
bool holds_non_regular_file(const std::filesystem::path& path);

/// `name`, or, when `name` and `extra` more bytes would not fit in one file name (255 bytes), its
/// start and a digest of the whole name, "<start>~<16 hex digits>", that do: the names made from a
/// target's name, such as its part files, fit whatever the target's name is.
std::string name_with_room(std::string_view name, std::size_t extra);
/// Whether `made` is `name` itself or what `name_with_room` made of it for some room.
bool made_from_name(std::string_view made, std::string_view name);

/// A part file's name as a `ReplacingWrite` or another writer of this program makes it,
/// "<target>.<process>-<counter>.part", taken apart.
struct PartFileName {
    std::string_view target; ///< the name it is written for, shortened when that is long
    std::uint64_t process = 0;
    std::uint64_t counter = 0;
};
/// The parts of a part file's name; none for any other name.
std::optional<PartFileName> part_file_name(std::string_view name);

/// How taking an exclusive lock (`flock`) on an open file or folder went. The lock lasts until the
/// file is closed, and follows the file or folder through renames.
enum class FileLock : std::uint8_t {
    taken,       ///< the open file holds it
    busy,        ///< another open of the file holds it, in this process or another
    unsupported, ///< the file system takes no lock
};
/// Takes the lock on the open file without waiting.
FileLock try_lock(File& file);
/// Whether the name `path` (not followed) still leads to the open file or folder.
bool is_at(const File& file, const std::filesystem::path& path);
/// Opens the file or folder at `path` to lock it, read-only, never through a link at its last
/// element and without waiting on a pipe or a device.
File open_to_lock(const std::filesystem::path& path, std::error_code& error);

/// Makes the part file that this process writes for `path` beside it, "<name>.<process>-<counter>.part"
/// (with a long name shortened so that it fits), new and empty, and holds its lock (`flock`) on it
/// for as long as the file is open; `part` receives its name. The writer keeps the file open until
/// it renames or removes it, so that no clean-up takes a live writer's file, also one of another
/// pid namespace, where the process id says nothing. A file found at the name that no writer holds
/// (`take_unheld`) was left by an earlier run with the same process id (in a container every run
/// is process 1): it is removed and the part file made in its place; one that a writer holds is
/// never touched, and the next counter is taken. So is the next one when the name no longer leads
/// to the file made once it is locked. Until `part_file_done`, the clean-ups of a file system that
/// takes no lock know the part file as this process's own.
File create_part_file(const std::filesystem::path& path, Access access, std::filesystem::path& part,
                      std::error_code& error);
/// Tells the clean-ups that the part file `create_part_file` made is gone: renamed onto its name or
/// removed.
void part_file_done(const std::filesystem::path& part);
/// Where the file system takes no lock: whether a part file of that name is left over, of a process
/// that has ended, or of this process's id but not one this process is writing (an earlier run's
/// with the same id).
bool part_file_left_over(const PartFileName& name);

/// Opens the part file or folder at `path` for a clean-up and takes its lock, so that the clean-up
/// removes it only while no writer holds it: the open file when its lock was free, or, where its
/// file system takes no lock, when `ended` tells that the writer of its name has gone (the process
/// id rule); a closed file when a writer holds it, it cannot be opened or a link stands there.
File take_unheld(const std::filesystem::path& path, const std::function<bool()>& ended);
/// Whether the folder at `path` is one that a clean-up or a put-back may take as a writer's: a
/// folder (not a link) that is no mount point and holds, at any depth, only folders that are no
/// mount points and regular files, each judged without following a link. A writer can never have
/// moved a mount point aside (it cannot be renamed), nor written a link or a special file into its
/// folders: any of them makes the folder a user's.
bool holds_only_written_files(const std::filesystem::path& path);
/// Removes what stands at `path`, and for a folder everything below it, as `remove_all` would, save
/// that it never follows a link (a link goes as a link, never what it leads to) and never descends
/// into a mount point (`is_mount_point` of each folder, also of `path` itself): such an entry stays
/// as it is, with the folders that hold it, and a warning names it. Nothing at `path` is no error.
/// Each folder is opened by its name in the open folder above it and listed and emptied through
/// that descriptor, so a folder swapped for a link during the walk goes as the link it now is. It
/// holds one descriptor per level: a tree deeper than the descriptors allow keeps the folders above
/// the deepest it opened and ends with the system's error.
/// The first error of a removal, `device_or_resource_busy` where only mount points stayed; `left`,
/// when given, receives each mount point that stayed.
std::error_code remove_tree(const std::filesystem::path& path, std::vector<std::filesystem::path>* left = nullptr);
/// For tests that change a tree while `remove_tree` walks it: called with the path of each folder
/// the walk has judged a folder, before it opens it. Nothing is called while it is empty.
void set_removal_watch(std::function<void(const std::filesystem::path&)> watch);
/// A folder that a clean-up may take: `take_unheld` of it, held open and locked, where it also
/// `holds_only_written_files`; a closed file otherwise.
File take_for_clean_up(const std::filesystem::path& path, const std::function<bool()>& ended);
/// Opens the part folder or the old target folder that this writer made or is about to move
/// aside, and holds its lock while the file is open, so that no clean-up takes it; none, with
/// `resource_unavailable_try_again`, when another writer holds it or the name led elsewhere by
/// the time it was locked. Where the file system takes no lock the folder is held open unlocked.
File hold_folder(const std::filesystem::path& path, std::error_code& error);

/// Removes the part file at `path`, named `name`, when no writer holds it (`take_unheld`, with
/// `part_file_left_over` where the file system takes no lock) and it is a regular file; whether it
/// was removed.
bool remove_part_file_if_unheld(const std::filesystem::path& path, const PartFileName& name);

/// Removes what writes of `target` by processes that have ended left beside it: regular files named
/// exactly "<target's name>.<digits>-<digits>.part" (with the name shortened as a long one is) that
/// no writer holds (`remove_part_file_if_unheld`). The number removed.
std::size_t remove_ended_part_files(const std::filesystem::path& target);

/// For tests: while set, `exchange_names` answers "not supported" without trying, as on a file
/// system that cannot swap two names.
void set_exchange_refused(bool refused);

/// Swaps what two names hold in one step, as a reader or a crash sees it: both must exist. Fails
/// with `operation_not_supported` where the system or its file system cannot.
std::error_code exchange_names(const std::filesystem::path& first, const std::filesystem::path& second);

/// The room below a folder that a writer of a few files needs on top of its absolute form: a
/// separator and the longest name it opens there, its part and lock names included.
inline constexpr std::size_t path_room_margin = 64;
/// Whether a writer can make the folder `path` and open its files in it, judged before anything is
/// made: `filename_too_long` when a name of the path has more than the 255 bytes a name may have,
/// or when its absolute form with `room` bytes more reaches the system's limit of 4,096 bytes for
/// a path; none otherwise.
std::error_code path_room(const std::filesystem::path& path, std::size_t room = path_room_margin);

/// Whether the folder at `path` is the root of a mount, such as a container volume or a bind mount:
/// its device differs from its parent's, or the system marks it as a mount's root. Such a folder
/// cannot be renamed, so a writer that replaces a folder whole by renaming writes into it file by
/// file instead. A link at `path` or anything but a folder is none.
bool is_mount_point(const std::filesystem::path& path);
/// For tests: `check` answers `is_mount_point` in place of the system while it is set.
void set_mount_point_check(std::function<bool(const std::filesystem::path&)> check);

/// For tests that stop a writer as a kill would at a chosen moment: called before each rename that
/// puts written files in place (every rename of a `ReplacingWrite`'s commit and of a folder written
/// whole). Nothing is called while it is empty.
void set_rename_watch(std::function<void()> watch);
/// Calls the watch, if one is set.
void before_rename();

/// What a writer does with a symbolic link at a name that leads to a regular file.
enum class LinkAtName : std::uint8_t {
    followed, ///< the file it leads to is replaced and the link stays: a path that the user names
    replaced, ///< the link itself is replaced, never followed: the files of a folder written as a set
};

/// How long a `ReplacingWrite` keeps each part file open.
enum class PartFileHold : std::uint8_t {
    /// Open, and so locked, until its rename or removal: where part files lie beside other
    /// writers' files, another run's clean-up judges them by their lock.
    until_renamed,
    /// Closed once written (and flushed, unless the write flushes once): only inside a part folder
    /// that the writer holds locked, where no clean-up looks, so that a write of thousands of files
    /// holds no more than a few open.
    closed_once_written,
};

/// Several files replaced as one: each goes into a part file beside its name and is flushed to the
/// disk; only `commit`, once every file is written, renames the part files onto their names (in the
/// order they were added) and flushes their folders. A part file not committed is removed, at the
/// latest when the object goes, so a failure while writing leaves every old file as it was.
///
/// Only a regular file, or none, is replaced. A device, a pipe or another special file at a name
/// (also through a link, such as /dev/stdout) is written straight into by `add`, as a copy into it
/// would be, and never renamed over; a pipe waits for its reader.
class ReplacingWrite {
public:
    /// Gives a file's bytes to `out`, piece by piece; the first error ends the file.
    using Producer = std::function<std::error_code(File& out)>;

    /// With `one_flush` the part files are not flushed one by one: `commit` flushes their file
    /// system once before the first rename, which costs one flush for a set of files in place of
    /// one per file, and a write error the flush reports still keeps every old file.
    explicit ReplacingWrite(bool one_flush = false, LinkAtName link = LinkAtName::followed,
                            PartFileHold hold = PartFileHold::until_renamed)
        : one_flush_(one_flush), link_(link), hold_(hold) {}
    ReplacingWrite(const ReplacingWrite&) = delete;
    ReplacingWrite& operator=(const ReplacingWrite&) = delete;
    ~ReplacingWrite();

    /// Writes the part file of `path`; on a failure none of it stays. A folder at `path` fails here
    /// already, so that the renames of `commit` do not stop half way on it. The part files of that
    /// name that `remove_ended_part_files` takes go before it is written.
    std::error_code add(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
    /// The same with bytes that `produce` writes, so that a large file never has to be in memory.
    std::error_code add(const std::filesystem::path& path, const Producer& produce);
    /// Renames every part file onto its name and flushes the folders. An interrupt that a live
    /// `InterruptCatcher` noted by the moment before the first rename cancels the write
    /// (`operation_canceled`): every old file stays. From the first rename on the write goes to its
    /// end. A rename that fails (only on a failing disk) stops there: the files renamed before it
    /// stay new, the part files after it are removed. `failed_path`, when given, receives the name
    /// whose rename failed (the first name for a cancel).
    std::error_code commit(std::filesystem::path* failed_path = nullptr);
    /// Removes the part files written so far.
    void abandon();

private:
    struct Part {
        std::filesystem::path part;
        std::filesystem::path path;
        File file; ///< open until the rename or the removal (see `PartFileHold`): its lock tells the
                   ///< clean-ups it is live
    };
    std::vector<Part> parts_;
    bool one_flush_ = false;
    LinkAtName link_ = LinkAtName::followed;
    PartFileHold hold_ = PartFileHold::until_renamed;
};

/// Makes `path` hold exactly `bytes`, as a `ReplacingWrite` of one file: a reader or a crash finds
/// the old file or the new one, never a part of either. On a failure whatever was at `path` stays.
std::error_code write_file_replacing(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
/// The same with bytes that `produce` writes.
std::error_code write_file_replacing(const std::filesystem::path& path, const ReplacingWrite::Producer& produce);

/// Lets the C library read the local time zone once, instead of checking its file again on
/// every local time conversion (libzip converts two times per zip entry when it opens a zip).
/// Leaves a time zone that the environment sets as it is.
void load_time_zone_once();

} // namespace vlm::os
