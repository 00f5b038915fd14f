#pragma once
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

namespace vlm::os {

/// The few things the libraries ask of the operating system, in one place: each system has one
/// source file behind this header, so that a port adds a file instead of editing its callers.
/// Every function goes on after interrupted calls, but for the writes of a `File`, which stop;
/// errors come back as the system's error codes.

/// An open file, closed when the object goes.
class File {
public:
    File() = default;
    ~File();
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    bool is_open() const { return handle_ >= 0; }
    /// Whether the open file is a regular file (not a folder, device, pipe or socket).
    bool is_regular() const;

    /// Reads what the file gives at its position, at most `out.size()` bytes; 0 at its end.
    std::size_t read(std::span<std::uint8_t> out, std::error_code& error);
    /// Reads at most `out.size()` bytes at a byte position, leaving the position alone.
    std::size_t read_at(std::uint64_t position, std::span<std::uint8_t> out, std::error_code& error);
    /// Writes all the bytes at the file's position; a write that moves nothing is an I/O error.
    /// A signal that interrupts it (one whose handler asks for no restart), and a request to stop
    /// that an `InterruptCatcher` noted before, stop it with `interrupted`, also where it waits on
    /// a full pipe; the same holds for `write_at`.
    std::error_code write(std::span<const std::uint8_t> bytes);
    std::error_code write(std::string_view text);
    /// Writes all the bytes at a byte position.
    std::error_code write_at(std::uint64_t position, std::span<const std::uint8_t> bytes);
    /// The file's size as the system gives it for the open file; 0 with the error when it cannot.
    std::uint64_t size(std::error_code& error) const;
    /// Flushes what was written to the disk.
    std::error_code sync();
    /// Closes the file; a delayed write error shows here. Closing a closed file does nothing.
    std::error_code close();

private:
    friend struct FileAccess;
    int handle_ = -1;
};

/// Lets `File::write` and `File::write_at` of this process fail with "No space left on device" once
/// `bytes` more bytes have gone through them, as on a disk that fills up, so that tests can show what
/// a full disk leaves behind; none lifts the limit.
void limit_written_bytes(std::optional<std::uint64_t> bytes);

/// Opens a file for reading.
File open_for_reading(const std::filesystem::path& path, std::error_code& error);
/// Whether a link at the last element of a path is followed or refused.
enum class FinalLink : std::uint8_t { refused, followed };
/// Opens a regular file for reading, by default never through a link at its last element, and
/// without waiting on a pipe or a device; anything but a regular file gives
/// `no_such_file_or_directory`.
File open_regular_for_reading(const std::filesystem::path& path, std::error_code& error,
                              FinalLink link = FinalLink::refused);
/// Opens a device read-only without waiting for a medium, so that an empty drive answers at once.
File open_device(const std::filesystem::path& path, std::error_code& error);

/// Who may read a file that is created.
enum class Access : std::uint8_t { everyone_reads, owner_only };
/// Creates a file that must not exist yet, for writing; never writes through a link or into a
/// file that someone else placed under the name.
File create_new(const std::filesystem::path& path, Access access, std::error_code& error);
/// Creates a file for writing or empties the one there, never through a link at its last element.
File create_or_truncate(const std::filesystem::path& path, Access access, std::error_code& error);

/// Opens a file that exists for writing at its start, through links, without emptying it: the way
/// into a device or a pipe, which are written into and never replaced. Waits for a pipe's reader,
/// until an interrupt or termination request: then, and when an `InterruptCatcher` noted one
/// before, the open fails with `interrupted`.
File open_existing_for_writing(const std::filesystem::path& path, std::error_code& error);

/// Opens a file that a user names as a C stream that appends bytes, creating it when it is missing,
/// through links: a regular file, or a device or a pipe that is written into. It never waits for a
/// pipe's reader: a pipe that no process has open for reading fails at once with
/// `no_such_device_or_address`. Null, with the error, when the file cannot be opened.
std::FILE* open_stream_for_appending(const std::filesystem::path& path, std::error_code& error);

/// Renames `from` onto `to` within one folder, replacing a file there at once: a reader of `to`
/// sees the old file or the new one, never a part of either.
std::error_code replace_file(const std::filesystem::path& from, const std::filesystem::path& to);
/// The folder that holds `path`: its parent, or "." for a bare name.
std::filesystem::path folder_of(const std::filesystem::path& path);
/// Flushes a folder's entries to the disk after a rename into it. Never fails the caller: a
/// folder that cannot be opened cannot be flushed either.
void sync_folder(const std::filesystem::path& folder);
/// Removes a file; its absence is no error.
std::error_code remove_file(const std::filesystem::path& path);

/// An exclusive lock on a lock file, taken without waiting and released when the object goes or the
/// process ends, whichever comes first.
class LockFile {
public:
    enum class Outcome : std::uint8_t {
        locked,      ///< the lock is held by this object
        busy,        ///< someone else holds it
        cannot_open, ///< the file cannot be opened or created; `error` says why
        cannot_lock, ///< the file opened but locking failed; `error` says why
    };

    LockFile() = default;
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;

    /// Creates the file when it is missing (never through a link at its last element) and locks it.
    Outcome lock(const std::filesystem::path& path, std::error_code& error);
    /// Removes the locked file, then gives up the lock: whoever opens the old file meanwhile finds
    /// it locked, whoever comes after makes a new one.
    void remove_and_unlock();

private:
    File file_;
    std::filesystem::path path_;
};

/// The calling process's id.
std::uint64_t process_id();
/// Whether a process of that id runs (also one of another user); false for ids the system cannot have.
bool process_running(std::uint64_t id);
/// The calling thread's id as the system numbers it, the number tools and crash reports show.
std::uint64_t thread_id();
/// The running program's own file, or an empty path when the system does not say.
std::filesystem::path program_path();
/// The same, with the reason when the system does not say.
std::filesystem::path program_path(std::error_code& error);
/// The system's own text for an error number, such as "No such file or directory".
std::string error_message(int code);

/// Starts a program from an argument vector (`args` after the program's own name, which is
/// `program`) with the current environment and folder, and does not wait for it. Only standard
/// input, output and error are handed over: open files, locks and log files stay with the caller.
std::error_code start_detached(const std::filesystem::path& program, std::span<const std::string> args);

/// A child process whose standard output and error are read by its parent; one that is still
/// running when the object goes is ended and waited for.
class ChildProcess {
public:
    /// What the child wrote and how it ended.
    struct Outcome {
        int exit_status = -1; ///< its exit status, or 128 + the signal that ended it
        std::string out;
        std::string err;
    };

    ChildProcess();
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    /// Starts `argv[0]`, looked up in PATH when it holds no slash, with no standard input; an
    /// error when it cannot be started (a missing program gives `no_such_file_or_directory`).
    std::error_code start(std::span<const std::string> argv);
    /// Reads both outputs to their end and waits for the child; called once, on any one thread.
    Outcome finish();
    /// Asks a child that has not been waited for to end; callable from any thread, also while
    /// another thread is in `finish`.
    void terminate();

private:
    struct State;
    std::unique_ptr<State> state_;
};

/// The home folder that the account database gives the user, or empty; callers look at the
/// environment first.
std::string account_home();

/// The folder "Velmora" below the user's own data folder as the environment names it: a non-empty
/// APPDATA, else XDG_DATA_HOME, else HOME's ".local/share". Empty when none of them is set.
std::filesystem::path user_data_folder();

/// Where this system lists its block devices, keeps their nodes and tells what is mounted.
struct DeviceFiles {
    std::filesystem::path block_devices; ///< optical drives are its "sr<n>" entries
    std::filesystem::path device_nodes;  ///< the drives' device nodes
    std::filesystem::path mount_table;   ///< one mount a line: device, mount point, type, ...
};
/// This system's device files.
DeviceFiles system_device_files();

/// What an optical drive says about its medium.
enum class DriveStatus : std::uint8_t {
    no_answer, ///< not a drive that answers (an image file, for one)
    disc_ok,   ///< a disc is in and ready
    no_disc,   ///< no disc, an open tray or a drive not ready
};
DriveStatus optical_drive_status(const File& device);

/// The request to stop that the program received from outside: Ctrl-C in a terminal (the
/// interrupt) or a polite kill (the termination request).
struct Interrupt {
    std::string_view name; ///< the system's name of it, such as "SIGINT"
    int exit_status = 0;   ///< the status that shells give a program it ends: 130 for SIGINT, 143 for SIGTERM
};

/// While the object lives, an interrupt or a termination request does not end the program: it is
/// noted for long work to poll through `caught_interrupt`, which then stops and cleans up. A
/// second one ends the program at once, as if none had been caught. The handling before comes
/// back when the object goes, and the note with it, or, with `NotedRequest::handed_back`, the noted
/// request is raised once more for that handling. One made while another lives (on the same
/// thread, within its life) adds nothing: the outer one's handling and note stay.
enum class NotedRequest : std::uint8_t {
    dropped,     ///< the work is done; the program goes on as if no request had come
    handed_back, ///< the handling before (such as a window library's) gets the request when the catcher goes
};
/// How much of the program a catcher watches over.
enum class CatcherSpan : std::uint8_t {
    work, ///< one task: `end_work` ends the catcher, and the handling before comes back
    /// the whole run, made before any library could set a handling of its own: `end_work` holds
    /// it, since the handling before would end the program
    run,
};
class InterruptCatcher {
public:
    explicit InterruptCatcher(NotedRequest noted = NotedRequest::dropped, CatcherSpan span = CatcherSpan::work);
    ~InterruptCatcher();
    InterruptCatcher(const InterruptCatcher&) = delete;
    InterruptCatcher& operator=(const InterruptCatcher&) = delete;

    /// From now on the requests stop no work, so that what must be written is written whatever
    /// comes: `caught_interrupt` gives nothing, also to a catcher made meanwhile. A request still
    /// ends a call that waits on something outside (a pipe's reader), as the handler asks for no
    /// restart. A request noted before is kept, and one that comes is noted, for `noted`; the
    /// second ends the program at once, as ever. Only the outermost catcher holds; another does
    /// nothing here.
    void hold();
    /// Ends the hold: the request noted before or during it is `caught_interrupt`'s again.
    void resume();
    /// The request this catcher's handling noted, held or not; nothing for one that adds nothing.
    std::optional<Interrupt> noted() const;
    CatcherSpan span() const { return span_; }

private:
    bool outermost_ = true; ///< false for one that adds nothing
    NotedRequest noted_;
    CatcherSpan span_;
};

/// The end of the catcher's watch over the work, before what a run writes at its end: one that
/// spans the run holds (see `InterruptCatcher::hold`), any other goes.
void end_work(std::optional<InterruptCatcher>& catcher);

/// The interrupt that the live InterruptCatcher noted, or nothing (also when none lives). Cheap
/// enough for every piece of a long loop.
std::optional<Interrupt> caught_interrupt();

} // namespace vlm::os
