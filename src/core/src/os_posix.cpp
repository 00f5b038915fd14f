// The operating-system interface on POSIX systems (Linux).
#include <vlm/core/os.hpp>
#include <vlm/core/os_files.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <linux/cdrom.h>
#include <poll.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vlm::os {

struct FileAccess {
    static File adopt(int handle) {
        File file;
        file.handle_ = handle;
        return file;
    }
    static int handle(const File& file) { return file.handle_; }
};

namespace {

std::error_code last_error() {
    return {errno, std::generic_category()};
}

/// The call's result, calling it again for as long as a signal interrupts it.
template <typename Call>
auto again_while_interrupted(const Call& call) {
    for (;;) {
        const auto result = call();
        if (result >= 0 || errno != EINTR) return result;
    }
}

/// The byte count of a read, or 0 with the error.
std::size_t count_of(ssize_t got, std::error_code& error) {
    if (got < 0) {
        error = last_error();
        return 0;
    }
    error.clear();
    return static_cast<std::size_t>(got);
}

File open_file(const std::filesystem::path& path, int flags, mode_t mode, std::error_code& error) {
    const int fd = again_while_interrupted([&] { return ::open(path.c_str(), flags | O_CLOEXEC, mode); });
    if (fd < 0) {
        error = last_error();
        return {};
    }
    error.clear();
    return FileAccess::adopt(fd);
}

mode_t mode_of(Access access) {
    return access == Access::owner_only ? 0600 : 0644;
}

} // namespace

File::~File() {
    if (handle_ >= 0) ::close(handle_);
}

File::File(File&& other) noexcept : handle_(other.handle_) {
    other.handle_ = -1;
}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        if (handle_ >= 0) ::close(handle_);
        handle_ = other.handle_;
        other.handle_ = -1;
    }
    return *this;
}

bool File::is_regular() const {
    struct stat info {};
    return ::fstat(handle_, &info) == 0 && S_ISREG(info.st_mode);
}

std::size_t File::read(std::span<std::uint8_t> out, std::error_code& error) {
    return count_of(again_while_interrupted([&] { return ::read(handle_, out.data(), out.size()); }), error);
}

std::size_t File::read_at(std::uint64_t position, std::span<std::uint8_t> out, std::error_code& error) {
    const auto at = static_cast<off_t>(position);
    return count_of(again_while_interrupted([&] { return ::pread(handle_, out.data(), out.size(), at); }), error);
}

namespace {

// What `limit_written_bytes` leaves to be written; no limit when negative.
std::atomic<std::int64_t> bytes_left_to_write{-1};

// True when `size` bytes may go to the disk, counting them against the limit.
bool within_write_limit(std::size_t size) {
    std::int64_t left = bytes_left_to_write.load(std::memory_order_relaxed);
    while (left >= 0) {
        const auto wanted = static_cast<std::int64_t>(std::min<std::size_t>(size, INT64_MAX));
        if (wanted > left) {
            bytes_left_to_write.store(0, std::memory_order_relaxed);
            return false;
        }
        if (bytes_left_to_write.compare_exchange_weak(left, left - wanted, std::memory_order_relaxed)) return true;
    }
    return true;
}

} // namespace

void limit_written_bytes(std::optional<std::uint64_t> bytes) {
    bytes_left_to_write.store(bytes ? static_cast<std::int64_t>(std::min<std::uint64_t>(*bytes, INT64_MAX)) : -1,
                              std::memory_order_relaxed);
}

namespace {

/// The result of one write call, which a signal's handler that asks for no restart ends (the
/// interrupt catcher's, or a windowing library's quit): it is not made again, so that a write
/// waiting on a full pipe whose reader does not read ends on the one request that the user sends.
/// A request that a catcher noted before the call (one that came during a short write, say) ends
/// it before it begins.
template <typename Call>
ssize_t write_unless_stopped(const Call& call) {
    if (caught_interrupt()) {
        errno = EINTR;
        return -1;
    }
    return call();
}

} // namespace

std::error_code File::write(std::span<const std::uint8_t> bytes) {
    constexpr std::size_t chunk = 1 << 20;
    if (!within_write_limit(bytes.size())) return std::make_error_code(std::errc::no_space_on_device);
    while (!bytes.empty()) {
        const ssize_t written =
            write_unless_stopped([&] { return ::write(handle_, bytes.data(), std::min(bytes.size(), chunk)); });
        if (written < 0) return last_error();
        if (written == 0) return std::make_error_code(std::errc::io_error);
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return {};
}

std::error_code File::write(std::string_view text) {
    return write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::error_code File::write_at(std::uint64_t position, std::span<const std::uint8_t> bytes) {
    if (!within_write_limit(bytes.size())) return std::make_error_code(std::errc::no_space_on_device);
    while (!bytes.empty()) {
        const ssize_t written = write_unless_stopped(
            [&] { return ::pwrite(handle_, bytes.data(), bytes.size(), static_cast<off_t>(position)); });
        if (written < 0) return last_error();
        if (written == 0) return std::make_error_code(std::errc::io_error);
        bytes = bytes.subspan(static_cast<std::size_t>(written));
        position += static_cast<std::uint64_t>(written);
    }
    return {};
}

std::uint64_t File::size(std::error_code& error) const {
    struct stat info {};
    if (::fstat(handle_, &info) != 0) {
        error = last_error();
        return 0;
    }
    error.clear();
    return static_cast<std::uint64_t>(info.st_size);
}

std::error_code File::sync() {
    return ::fsync(handle_) == 0 ? std::error_code() : last_error();
}

std::error_code File::close() {
    if (handle_ < 0) return {};
    const int fd = handle_;
    handle_ = -1;
    return ::close(fd) == 0 ? std::error_code() : last_error();
}

FileLock try_lock(File& file) {
    const int fd = FileAccess::handle(file);
    if (again_while_interrupted([&] { return ::flock(fd, LOCK_EX | LOCK_NB); }) == 0) return FileLock::taken;
    return errno == EWOULDBLOCK ? FileLock::busy : FileLock::unsupported;
}

bool is_at(const File& file, const std::filesystem::path& path) {
    struct stat own {};
    struct stat named {};
    return ::fstat(FileAccess::handle(file), &own) == 0 && ::lstat(path.c_str(), &named) == 0 &&
           own.st_dev == named.st_dev && own.st_ino == named.st_ino;
}

File open_to_lock(const std::filesystem::path& path, std::error_code& error) {
    return open_file(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0, error);
}

File open_for_reading(const std::filesystem::path& path, std::error_code& error) {
    return open_file(path, O_RDONLY, 0, error);
}

File open_regular_for_reading(const std::filesystem::path& path, std::error_code& error, FinalLink link) {
    File file = open_file(path, O_RDONLY | O_NONBLOCK | (link == FinalLink::refused ? O_NOFOLLOW : 0), 0, error);
    if (!file.is_open()) return file;
    struct stat info {};
    if (::fstat(FileAccess::handle(file), &info) != 0)
        error = last_error();
    else if (!S_ISREG(info.st_mode))
        error = std::make_error_code(std::errc::no_such_file_or_directory);
    if (error) return {};
    return file;
}

File open_device(const std::filesystem::path& path, std::error_code& error) {
    return open_file(path, O_RDONLY | O_NONBLOCK, 0, error);
}

File create_new(const std::filesystem::path& path, Access access, std::error_code& error) {
    return open_file(path, O_WRONLY | O_CREAT | O_EXCL, mode_of(access), error);
}

File create_or_truncate(const std::filesystem::path& path, Access access, std::error_code& error) {
    return open_file(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, mode_of(access), error);
}

File open_existing_for_writing(const std::filesystem::path& path, std::error_code& error) {
    // A pipe keeps the open waiting for its reader. That wait is never begun again after a signal
    // whose handler asks for no restart (the interrupt catcher's, or a windowing library's quit), so
    // that the first interrupt or termination request ends it and nothing is written; a request
    // noted before the open ends it at once.
    if (caught_interrupt()) {
        error = std::make_error_code(std::errc::interrupted);
        return {};
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        error = last_error();
        return {};
    }
    error.clear();
    return FileAccess::adopt(fd);
}

std::FILE* open_stream_for_appending(const std::filesystem::path& path, std::error_code& error) {
    // Without a reader a pipe's open for writing fails at once instead of waiting; once open, the
    // writes wait for a slow reader as they would on any pipe.
    const int fd = again_while_interrupted(
        [&] { return ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666); });
    if (fd < 0) {
        error = last_error();
        return nullptr;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    std::FILE* stream = flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0 ? ::fdopen(fd, "ab") : nullptr;
    if (!stream) {
        error = last_error();
        ::close(fd);
        return nullptr;
    }
    error.clear();
    return stream;
}

std::error_code replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    return ::rename(from.c_str(), to.c_str()) == 0 ? std::error_code() : last_error();
}

std::filesystem::path folder_of(const std::filesystem::path& path) {
    return path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
}

void sync_folder(const std::filesystem::path& folder) {
    std::error_code error;
    File file = open_file(folder, O_RDONLY | O_DIRECTORY, 0, error);
    if (file.is_open()) ::fsync(FileAccess::handle(file));
}

std::error_code remove_file(const std::filesystem::path& path) {
    if (::unlink(path.c_str()) == 0 || errno == ENOENT) return {};
    return last_error();
}

LockFile::Outcome LockFile::lock(const std::filesystem::path& path, std::error_code& error) {
    file_ = open_file(path, O_RDWR | O_CREAT | O_NOFOLLOW, 0644, error);
    if (!file_.is_open()) return Outcome::cannot_open;
    if (::flock(FileAccess::handle(file_), LOCK_EX | LOCK_NB) == 0) {
        path_ = path;
        return Outcome::locked;
    }
    error = last_error();
    file_.close();
    return error == std::errc::operation_would_block ? Outcome::busy : Outcome::cannot_lock;
}

void LockFile::remove_and_unlock() {
    if (!file_.is_open()) return;
    remove_file(path_);
    file_.close();
}

std::uint64_t process_id() {
    return static_cast<std::uint64_t>(::getpid());
}

bool process_running(std::uint64_t id) {
    const auto pid = static_cast<pid_t>(id);
    if (id == 0 || static_cast<std::uint64_t>(pid) != id || pid < 0) return false;
    // Signal 0 only asks whether the process could be signalled; one of another user answers EPERM.
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

std::uint64_t thread_id() {
    return static_cast<std::uint64_t>(::gettid());
}

std::filesystem::path program_path() {
    std::error_code error;
    return program_path(error);
}

std::filesystem::path program_path(std::error_code& error) {
    std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    // A program file removed or replaced while it runs is named with " (deleted)" added; its place
    // is the path without it, where an updated program may stand.
    constexpr std::string_view deleted = " (deleted)";
    const std::string& text = path.native();
    std::error_code status_error;
    if (text.ends_with(deleted) && !std::filesystem::exists(std::filesystem::symlink_status(path, status_error)))
        path = text.substr(0, text.size() - deleted.size());
    return path;
}

std::string error_message(int code) {
    char buffer[256] = {};
    // The GNU form returns the text, which may or may not be the buffer.
    const char* text = ::strerror_r(code, buffer, sizeof buffer);
    return text ? std::string(text) : std::string();
}

namespace {

/// File actions that hand the child nothing beyond standard input, output and error.
class SpawnActions {
public:
    SpawnActions() { ::posix_spawn_file_actions_init(&actions_); }
    ~SpawnActions() { ::posix_spawn_file_actions_destroy(&actions_); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

std::vector<char*> argument_vector(const std::string& program, std::span<const std::string> args) {
    std::vector<char*> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    return argv;
}

int exit_status_of(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

} // namespace

std::error_code start_detached(const std::filesystem::path& program, std::span<const std::string> args) {
    SpawnActions actions;
    if (const int failed = ::posix_spawn_file_actions_addclosefrom_np(actions.get(), 3))
        return {failed, std::generic_category()};
    const std::string path = program.string();
    auto argv = argument_vector(path, args);
    pid_t pid = 0;
    if (const int failed = ::posix_spawn(&pid, path.c_str(), actions.get(), nullptr, argv.data(), environ))
        return {failed, std::generic_category()};
    return {};
}

struct ChildProcess::State {
    std::mutex mutex;
    pid_t pid = -1;
    bool waited = false;
    File out;
    File err;
};

ChildProcess::ChildProcess() = default;

ChildProcess::~ChildProcess() {
    if (!state_) return;
    bool running = false;
    {
        const std::lock_guard lock(state_->mutex);
        running = state_->pid > 0 && !state_->waited;
    }
    if (running) {
        terminate();
        finish();
    }
}

std::error_code ChildProcess::start(std::span<const std::string> argv) {
    if (argv.empty()) return std::make_error_code(std::errc::invalid_argument);
    int out_pipe[2] = {-1, -1};
    int err_pipe[2] = {-1, -1};
    if (::pipe2(out_pipe, O_CLOEXEC) != 0) return last_error();
    if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
        const auto error = last_error();
        ::close(out_pipe[0]);
        ::close(out_pipe[1]);
        return error;
    }
    auto state = std::make_unique<State>();
    state->out = FileAccess::adopt(out_pipe[0]);
    state->err = FileAccess::adopt(err_pipe[0]);
    File out_write = FileAccess::adopt(out_pipe[1]);
    File err_write = FileAccess::adopt(err_pipe[1]);

    SpawnActions actions;
    int failed = ::posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
    if (!failed) failed = ::posix_spawn_file_actions_adddup2(actions.get(), out_pipe[1], 1);
    if (!failed) failed = ::posix_spawn_file_actions_adddup2(actions.get(), err_pipe[1], 2);
    if (!failed) failed = ::posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);
    if (failed) return {failed, std::generic_category()};
    std::vector<char*> args = argument_vector(argv.front(), argv.subspan(1));
    pid_t pid = 0;
    if ((failed = ::posix_spawnp(&pid, argv.front().c_str(), actions.get(), nullptr, args.data(), environ)))
        return {failed, std::generic_category()};
    state->pid = pid;
    state_ = std::move(state);
    return {};
}

ChildProcess::Outcome ChildProcess::finish() {
    Outcome outcome;
    if (!state_) return outcome;
    pollfd fds[2] = {{FileAccess::handle(state_->out), POLLIN, 0}, {FileAccess::handle(state_->err), POLLIN, 0}};
    std::string* texts[2] = {&outcome.out, &outcome.err};
    char buffer[4096];
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            const ssize_t got = again_while_interrupted([&] { return ::read(fds[i].fd, buffer, sizeof buffer); });
            if (got > 0)
                texts[i]->append(buffer, static_cast<std::size_t>(got));
            else
                fds[i].fd = -1;
        }
    }
    state_->out.close();
    state_->err.close();
    // Wait for the end without reaping, then reap under the lock: `terminate` never signals a
    // process id that was handed on, and is never kept waiting for the child.
    siginfo_t info{};
    again_while_interrupted([&] { return ::waitid(P_PID, static_cast<id_t>(state_->pid), &info, WEXITED | WNOWAIT); });
    int status = 0;
    const std::lock_guard lock(state_->mutex);
    if (state_->pid > 0 && !state_->waited) {
        const pid_t done = again_while_interrupted([&] { return ::waitpid(state_->pid, &status, 0); });
        state_->waited = true;
        if (done == state_->pid) outcome.exit_status = exit_status_of(status);
    }
    return outcome;
}

void ChildProcess::terminate() {
    if (!state_) return;
    const std::lock_guard lock(state_->mutex);
    if (state_->pid > 0 && !state_->waited) ::kill(state_->pid, SIGTERM);
}

std::string account_home() {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return {};
}

std::filesystem::path user_data_folder() {
    const auto variable = [](const char* name) -> std::string_view {
        const char* value = std::getenv(name);
        return value ? std::string_view(value) : std::string_view();
    };
    if (const auto appdata = variable("APPDATA"); !appdata.empty()) return std::filesystem::path(appdata) / "Velmora";
    if (const auto data_home = variable("XDG_DATA_HOME"); !data_home.empty())
        return std::filesystem::path(data_home) / "Velmora";
    if (const auto home = variable("HOME"); !home.empty())
        return std::filesystem::path(home) / ".local" / "share" / "Velmora";
    return {};
}

DeviceFiles system_device_files() {
    return {"/sys/class/block", "/dev", "/proc/self/mounts"};
}

DriveStatus optical_drive_status(const File& device) {
    const int status = ::ioctl(FileAccess::handle(device), CDROM_DRIVE_STATUS, CDSL_CURRENT);
    if (status < 0) return DriveStatus::no_answer;
    return status == CDS_DISC_OK ? DriveStatus::disc_ok : DriveStatus::no_disc;
}

namespace {

// Written by the signal handler, read by the polling code: lock-free, so safe in a handler. The
// signal noted, and the bit of a hold, under which it stops no work.
std::atomic<int> note{0};
static_assert(std::atomic<int>::is_always_lock_free);
constexpr int held_bit = 1 << 16;

constexpr int interrupt_signals[] = {SIGINT, SIGTERM};
struct sigaction previous_actions[std::size(interrupt_signals)];
// The catchers that live, one within another; only the outermost installs the handler.
int catchers_alive = 0;

void end_now(int signal) {
    // The signal's own status, as if none had been caught.
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
    ::raise(signal);
}

// Notes the request, or, when one is noted already (held or not), ends the program with it.
void on_interrupt(int signal) {
    int current = note.load();
    for (;;) {
        if ((current & ~held_bit) != 0) {
            end_now(signal);
            return;
        }
        if (note.compare_exchange_weak(current, current | signal)) return;
    }
}

std::optional<Interrupt> interrupt_of(int signal) {
    switch (signal) {
    case 0:
        return std::nullopt;
    case SIGINT:
        return Interrupt{"SIGINT", 128 + SIGINT};
    case SIGTERM:
        return Interrupt{"SIGTERM", 128 + SIGTERM};
    default:
        return Interrupt{"signal", 1};
    }
}

} // namespace

InterruptCatcher::InterruptCatcher(NotedRequest noted, CatcherSpan span) : noted_(noted), span_(span) {
    // One within another adds nothing: the outer one keeps its handling and its note.
    if (catchers_alive++ > 0) {
        outermost_ = false;
        return;
    }
    note.store(0);
    struct sigaction action = {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    // Without SA_RESTART: a call that waits on something outside, such as the open of a pipe with
    // no reader or a write into a full one, ends on the first request. The reads here go on after
    // an interrupted call by themselves, the writes stop, and the work notices the flag between its
    // pieces.
    action.sa_flags = 0;
    for (std::size_t i = 0; i < std::size(interrupt_signals); ++i)
        ::sigaction(interrupt_signals[i], &action, &previous_actions[i]);
}

InterruptCatcher::~InterruptCatcher() {
    --catchers_alive;
    if (!outermost_) return;
    for (std::size_t i = 0; i < std::size(interrupt_signals); ++i)
        ::sigaction(interrupt_signals[i], &previous_actions[i], nullptr);
    const int noted = note.exchange(0) & ~held_bit;
    // Raised for the handling that is back now, so that the request is not lost.
    if (noted != 0 && noted_ == NotedRequest::handed_back) ::raise(noted);
}

void InterruptCatcher::hold() {
    if (outermost_) note.fetch_or(held_bit);
}

void InterruptCatcher::resume() {
    if (outermost_) note.fetch_and(~held_bit);
}

std::optional<Interrupt> InterruptCatcher::noted() const {
    if (!outermost_) return std::nullopt;
    return interrupt_of(note.load() & ~held_bit);
}

void end_work(std::optional<InterruptCatcher>& catcher) {
    if (catcher && catcher->span() == CatcherSpan::run)
        catcher->hold();
    else
        catcher.reset();
}

std::optional<Interrupt> caught_interrupt() {
    const int noted = note.load(std::memory_order_relaxed);
    if ((noted & held_bit) != 0) return std::nullopt;
    return interrupt_of(noted);
}

} // namespace vlm::os
