#include <vlm/core/os_files.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vlm/core/log.hpp>
#include <vlm/core/os.hpp>
#include <vlm/core/sha256.hpp>

namespace vlm::os {
namespace {

constexpr int open_flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

OpenedFile failed(OpenFailure failure, int error) {
    OpenedFile out;
    out.failure = failure;
    out.error = std::strerror(error);
    return out;
}

/// O_NOFOLLOW makes a link as the last component fail with ELOOP.
OpenFailure failure_of(int error) {
    return error == ELOOP ? OpenFailure::symbolic_link : OpenFailure::cannot_open;
}

} // namespace

ReadFile::ReadFile(ReadFile&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

ReadFile& ReadFile::operator=(ReadFile&& other) noexcept {
    if (this != &other) {
        if (handle_ >= 0) ::close(handle_);
        handle_ = std::exchange(other.handle_, -1);
    }
    return *this;
}

ReadFile::~ReadFile() {
    if (handle_ >= 0) ::close(handle_);
}

std::optional<std::size_t> ReadFile::read(std::span<std::uint8_t> buffer) const {
    for (;;) {
        const ssize_t got = ::read(handle_, buffer.data(), buffer.size());
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno != EINTR) return std::nullopt;
    }
}

OpenedFile open_regular_beneath(const std::filesystem::path& folder, std::string_view relative) {
    const int folder_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_fd < 0) return failed(OpenFailure::cannot_open, errno);
    ReadFile current(folder_fd); // closes the handle of the folder reached so far
    int current_fd = folder_fd;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = relative.find('/', start);
        const std::string component(relative.substr(start, slash == std::string_view::npos ? slash : slash - start));
        const bool last = slash == std::string_view::npos;
        if (component.empty() || component == "." || component == "..")
            return {ReadFile(), OpenFailure::cannot_open, "not a path below the folder"};
        const int fd = ::openat(current_fd, component.c_str(), open_flags | (last ? 0 : O_DIRECTORY));
        if (fd < 0) {
            const int error = errno;
            if (error != ENOTDIR || last) return failed(failure_of(error), error);
            // A folder on the way that is no folder: a link to one, or a file.
            struct stat st {};
            const bool link =
                ::fstatat(current_fd, component.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
            return failed(link ? OpenFailure::symbolic_link : OpenFailure::not_regular, error);
        }
        ReadFile next(fd);
        if (last) {
            struct stat st {};
            if (::fstat(fd, &st) != 0) return failed(OpenFailure::cannot_open, errno);
            if (!S_ISREG(st.st_mode)) return {ReadFile(), OpenFailure::not_regular, "not a regular file"};
            // Reads of a regular file never block; clear the flag all the same.
            const int status = ::fcntl(fd, F_GETFL);
            if (status >= 0) ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
            OpenedFile out;
            out.file = std::move(next);
            return out;
        }
        current = std::move(next);
        current_fd = fd;
        start = slash + 1;
    }
}

std::optional<FileStamp> file_stamp(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileStamp{static_cast<std::uint64_t>(st.st_size),
                     static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
                     static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

bool holds_non_regular_file(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

namespace {

/// The longest file name the system takes, in bytes.
constexpr std::size_t name_max = 255;
/// The hex digits of the digest that stands for the cut end of a long name.
constexpr std::size_t digest_digits = 16;

std::string name_digest(std::string_view name) {
    core::Sha256 sha;
    sha.update(name);
    return core::to_hex(sha.finish()).substr(0, digest_digits);
}

bool all_digits(std::string_view text) {
    return !text.empty() && text.size() <= 19 &&
           std::all_of(text.begin(), text.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
}

} // namespace

std::string name_with_room(std::string_view name, std::size_t extra) {
    if (name.size() + extra <= name_max) return std::string(name);
    const std::size_t mark = 1 + digest_digits;
    std::size_t keep = name_max > extra + mark ? name_max - extra - mark : 0;
    keep = std::min(keep, name.size());
    // Cut before a character, never inside one of UTF-8's several bytes.
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80)
        --keep;
    return std::string(name.substr(0, keep)) + "~" + name_digest(name);
}

std::error_code path_room(const std::filesystem::path& path, std::size_t room) {
    // The longest path the system opens, its closing NUL included.
    constexpr std::size_t path_max = 4096;
    const auto too_long = std::make_error_code(std::errc::filename_too_long);
    for (const std::filesystem::path& name : path)
        if (name.native().size() > name_max) return too_long;
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    const std::size_t length = error ? path.native().size() : absolute.native().size();
    if (length + room >= path_max) return too_long;
    return {};
}

bool made_from_name(std::string_view made, std::string_view name) {
    if (made == name) return true;
    const std::size_t mark = made.rfind('~');
    if (mark == std::string_view::npos || made.size() - mark - 1 != digest_digits) return false;
    const std::string_view start = made.substr(0, mark);
    return start.size() < name.size() && name.starts_with(start) && made.substr(mark + 1) == name_digest(name);
}

std::optional<PartFileName> part_file_name(std::string_view name) {
    constexpr std::string_view ending = ".part";
    if (!name.ends_with(ending)) return std::nullopt;
    name.remove_suffix(ending.size());
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    const std::string_view tag = name.substr(dot + 1);
    const std::size_t dash = tag.find('-');
    if (dash == std::string_view::npos || !all_digits(tag.substr(0, dash)) || !all_digits(tag.substr(dash + 1)))
        return std::nullopt;
    const auto number = [](std::string_view digits) {
        std::uint64_t value = 0;
        for (const char ch : digits)
            value = value * 10 + static_cast<std::uint64_t>(ch - '0');
        return value;
    };
    return PartFileName{name.substr(0, dot), number(tag.substr(0, dash)), number(tag.substr(dash + 1))};
}

namespace {

/// The counters of the part files this process has made and not yet renamed or removed.
struct LivePartFiles {
    std::mutex mutex;
    std::set<std::uint64_t> counters;
};

LivePartFiles& live_part_files() {
    static LivePartFiles live;
    return live;
}

std::function<void()>& rename_watch() {
    static std::function<void()> watch;
    return watch;
}

} // namespace

File create_part_file(const std::filesystem::path& path, Access access, std::filesystem::path& part,
                      std::error_code& error) {
    // Unique across processes and within one, so that no two writers share a part file.
    static std::atomic<std::uint64_t> counter{0};
    LivePartFiles& live = live_part_files();
    // Each name held by another writer, or lost to a clean-up before its lock, costs one counter;
    // a bound keeps a folder full of such names from holding the writer for ever.
    for (int tries = 0; tries < 64; ++tries) {
        const std::uint64_t number = counter.fetch_add(1);
        const std::string tag = "." + std::to_string(process_id()) + "-" + std::to_string(number) + ".part";
        part = path.parent_path() / (name_with_room(path.filename().string(), tag.size()) + tag);
        {
            // Known as this process's own before it exists, so that no clean-up takes it for a left one.
            const std::lock_guard lock(live.mutex);
            live.counters.insert(number);
        }
        File file = create_new(part, access, error);
        if (!file.is_open() && error == std::errc::file_exists) {
            // This process never made this name: an earlier run with the same id left it, or a
            // writer of another pid namespace with the same id is writing it.
            const auto name = part_file_name(part.filename().string());
            if (name && remove_part_file_if_unheld(part, *name)) file = create_new(part, access, error);
            if (!file.is_open() && error == std::errc::file_exists) {
                part_file_done(part);
                continue;
            }
        }
        if (!file.is_open()) {
            part_file_done(part);
            return file;
        }
        // A clean-up that opened the new file before it was locked may hold it and remove it; the
        // name then leads to nothing of this writer's, and the next counter is taken.
        if (try_lock(file) == FileLock::busy || !is_at(file, part)) {
            file.close();
            part_file_done(part);
            continue;
        }
        error.clear();
        return file;
    }
    error = std::make_error_code(std::errc::file_exists);
    return {};
}

void part_file_done(const std::filesystem::path& part) {
    const auto name = part_file_name(part.filename().string());
    if (!name || name->process != process_id()) return;
    LivePartFiles& live = live_part_files();
    const std::lock_guard lock(live.mutex);
    live.counters.erase(name->counter);
}

bool part_file_left_over(const PartFileName& name) {
    if (name.process != process_id()) return !process_running(name.process);
    LivePartFiles& live = live_part_files();
    const std::lock_guard lock(live.mutex);
    return !live.counters.contains(name.counter);
}

File take_unheld(const std::filesystem::path& path, const std::function<bool()>& ended) {
    std::error_code error;
    File file = open_to_lock(path, error);
    if (!file.is_open()) return file;
    const FileLock lock = try_lock(file);
    if (lock == FileLock::busy || (lock == FileLock::unsupported && !ended()) || !is_at(file, path)) return {};
    return file;
}

bool holds_only_written_files(const std::filesystem::path& path) {
    std::error_code error;
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(path, error)) || error) return false;
    if (is_mount_point(path)) return false;
    // The iterator never enters a link; each entry is judged by what stands at its own name.
    for (std::filesystem::recursive_directory_iterator it(path, error), end; !error && it != end; it.increment(error)) {
        const std::filesystem::file_status status = it->symlink_status(error);
        if (error) return false;
        if (std::filesystem::is_regular_file(status)) continue;
        if (!std::filesystem::is_directory(status) || is_mount_point(it->path())) return false;
    }
    return !error;
}

namespace {

std::function<bool(const std::filesystem::path&)>& mount_point_check() {
    static std::function<bool(const std::filesystem::path&)> check;
    return check;
}

std::function<void(const std::filesystem::path&)>& removal_watch() {
    static std::function<void(const std::filesystem::path&)> watch;
    return watch;
}

/// Whether the folder open as `folder` is the root of a mount: the system's mark tells it, else its
/// device against that of the folder that holds it, open as `parent`, or its ".." where `parent`
/// is -1.
bool mount_root(int folder, int parent) {
    // A bind mount of a folder of the same file system keeps its device: the system's mark tells it.
    struct statx marks {};
    if (::statx(folder, "", AT_EMPTY_PATH, STATX_BASIC_STATS, &marks) == 0 &&
        (marks.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0)
        return (marks.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    struct stat own {};
    struct stat above {};
    if (::fstat(folder, &own) != 0) return false;
    // The folder that holds it as the system sees it, also when its path runs through links.
    if ((parent < 0 ? ::fstatat(folder, "..", &above, 0) : ::fstat(parent, &above)) != 0) return false;
    return own.st_dev != above.st_dev || own.st_ino == above.st_ino;
}

/// `remove_tree`'s walk. Each folder is opened by its name in the folder above, already open,
/// without following a link, and judged and listed through what was opened: a folder swapped for a
/// link meanwhile is never entered, and what the link leads to is never touched.
class TreeRemoval {
public:
    std::vector<std::filesystem::path> stayed;
    std::error_code first;

    void remove(const std::filesystem::path& path) {
        // A trailing separator would make the system follow a link at the name.
        std::string top = path.string();
        while (top.size() > 1 && top.back() == '/')
            top.pop_back();
        enter(AT_FDCWD, top);
        while (!levels_.empty()) {
            const std::size_t at = levels_.size() - 1;
            if (levels_[at].next < levels_[at].names.size()) {
                const std::string name = levels_[at].names[levels_[at].next++];
                const std::size_t before = levels_.size();
                if (!enter(::dirfd(levels_[at].folder), name) && levels_.size() == before) levels_[at].emptied = false;
                continue;
            }
            Level done = std::move(levels_[at]);
            levels_.pop_back();
            ::closedir(done.folder);
            const bool gone =
                done.emptied && unlink_at(levels_.empty() ? AT_FDCWD : ::dirfd(levels_.back().folder), done.name, true);
            if (!gone && !levels_.empty()) levels_.back().emptied = false;
        }
    }

private:
    /// A folder being emptied: its entries, read whole before anything goes, so that the removals
    /// do not disturb the reading.
    struct Level {
        DIR* folder = nullptr;
        std::string name; ///< in the folder above; the tree's whole path for the tree itself
        std::vector<std::string> names;
        std::size_t next = 0;
        bool emptied = true;
    };
    std::vector<Level> levels_;

    bool failed(int error) {
        if (!first) first = std::error_code(error, std::generic_category());
        return false;
    }

    /// The path of the entry `name` of the innermost open folder (of the tree itself when none is).
    std::filesystem::path path_of(const std::string& name) const {
        if (levels_.empty()) return name;
        std::filesystem::path path = levels_.front().name;
        for (std::size_t i = 1; i < levels_.size(); ++i)
            path /= levels_[i].name;
        return path / name;
    }

    /// Removes the entry `name` of the folder open as `parent` as what it is now; whether it is gone.
    /// A file that the system keeps busy as a mount (a bind mount of a file) stays.
    bool unlink_at(int parent, const std::string& name, bool folder) {
        if (::unlinkat(parent, name.c_str(), folder ? AT_REMOVEDIR : 0) == 0 || errno == ENOENT) return true;
        // No longer a folder: a link or a file took its name after it was emptied.
        if (folder && errno == ENOTDIR) return unlink_at(parent, name, false);
        if (errno != EBUSY) return failed(errno);
        stayed.push_back(path_of(name));
        return false;
    }

    /// Removes the entry `name` of the folder open as `parent` where it is no folder; opens a
    /// folder and adds it to the levels to empty. Whether the entry is gone.
    bool enter(int parent, const std::string& name) {
        struct stat st {};
        if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT || failed(errno);
        if (!S_ISDIR(st.st_mode)) return unlink_at(parent, name, false);
        if (const auto& watch = removal_watch()) watch(path_of(name));
        const int handle = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (handle < 0) {
            // Swapped for a link or a file since it was judged: it goes as what it is now.
            if (errno == ELOOP || errno == ENOTDIR) return unlink_at(parent, name, false);
            // A tree deeper than the descriptors allow ends here, with the folders above it kept.
            return errno == ENOENT || failed(errno);
        }
        const auto& check = mount_point_check();
        if (check ? check(path_of(name)) : mount_root(handle, parent == AT_FDCWD ? -1 : parent)) {
            ::close(handle);
            stayed.push_back(path_of(name));
            return false;
        }
        DIR* folder = ::fdopendir(handle);
        if (!folder) {
            const int error = errno;
            ::close(handle);
            return failed(error);
        }
        Level level{folder, name, {}, 0, true};
        for (;;) {
            errno = 0;
            const dirent* entry = ::readdir(folder);
            if (!entry) {
                if (errno != 0) {
                    failed(errno);
                    level.emptied = false;
                }
                break;
            }
            const std::string_view entry_name = entry->d_name;
            if (entry_name != "." && entry_name != "..") level.names.emplace_back(entry_name);
        }
        levels_.push_back(std::move(level));
        return false;
    }
};

} // namespace

std::error_code remove_tree(const std::filesystem::path& path, std::vector<std::filesystem::path>* left) {
    TreeRemoval removal;
    removal.remove(path);
    for (const std::filesystem::path& mount : removal.stayed)
        VLM_LOG("core", warn, "'{}' is a mount point: it was not removed, nor the folders that hold it",
                log::path_text(mount));
    std::error_code first = removal.first;
    if (!first && !removal.stayed.empty()) first = std::make_error_code(std::errc::device_or_resource_busy);
    if (left) left->insert(left->end(), removal.stayed.begin(), removal.stayed.end());
    return first;
}

void set_removal_watch(std::function<void(const std::filesystem::path&)> watch) {
    removal_watch() = std::move(watch);
}

File take_for_clean_up(const std::filesystem::path& path, const std::function<bool()>& ended) {
    File hold = take_unheld(path, ended);
    // Judged under the lock: no writer of ours adds to it meanwhile.
    if (!hold.is_open() || !holds_only_written_files(path)) return {};
    return hold;
}

File hold_folder(const std::filesystem::path& path, std::error_code& error) {
    File file = open_to_lock(path, error);
    if (!file.is_open()) return file;
    if (try_lock(file) == FileLock::busy || !is_at(file, path)) {
        error = std::make_error_code(std::errc::resource_unavailable_try_again);
        return {};
    }
    return file;
}

bool remove_part_file_if_unheld(const std::filesystem::path& path, const PartFileName& name) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    File hold = take_unheld(path, [&] { return part_file_left_over(name); });
    // Removed while its lock is held here: no writer can have taken the name meanwhile.
    return hold.is_open() && hold.is_regular() && !remove_file(path);
}

namespace {

bool& exchange_refused() {
    static bool refused = false;
    return refused;
}

} // namespace

void set_exchange_refused(bool refused) {
    exchange_refused() = refused;
}

std::error_code exchange_names(const std::filesystem::path& first, const std::filesystem::path& second) {
    if (exchange_refused()) return std::make_error_code(std::errc::operation_not_supported);
    if (::renameat2(AT_FDCWD, first.c_str(), AT_FDCWD, second.c_str(), RENAME_EXCHANGE) == 0) return {};
    const int error = errno;
    // Older kernels lack the call; some file systems lack the swap.
    if (error == ENOSYS || error == EINVAL) return std::make_error_code(std::errc::operation_not_supported);
    return std::error_code(error, std::generic_category());
}

bool is_mount_point(const std::filesystem::path& path) {
    if (const auto& check = mount_point_check()) return check(path);
    const int folder = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) return false;
    const bool root = mount_root(folder, -1);
    ::close(folder);
    return root;
}

void set_mount_point_check(std::function<bool(const std::filesystem::path&)> check) {
    mount_point_check() = std::move(check);
}

void set_rename_watch(std::function<void()> watch) {
    rename_watch() = std::move(watch);
}

void before_rename() {
    if (const auto& watch = rename_watch()) watch();
}

std::size_t remove_ended_part_files(const std::filesystem::path& target) {
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    const std::string name = target.filename().string();
    std::size_t removed = 0;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string entry = it->path().filename().string();
        const auto part = part_file_name(entry);
        if (!part || !made_from_name(part->target, name)) continue;
        if (remove_part_file_if_unheld(it->path(), *part)) ++removed;
    }
    return removed;
}

void load_time_zone_once() {
    // Without TZ the C library looks at /etc/localtime on every conversion; naming the same file
    // makes it keep what it read.
    ::setenv("TZ", ":/etc/localtime", 0);
}

ReplacingWrite::~ReplacingWrite() {
    abandon();
}

std::error_code ReplacingWrite::add(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    return add(path, [bytes](File& out) { return out.write(bytes); });
}

namespace {

/// Writes into the special file at `path`, as `cp` or `tee` would. None when it turns out to be a
/// regular file after all (swapped in since its status was read): that one is replaced instead.
std::optional<std::error_code> write_into_special(const std::filesystem::path& path,
                                                  const ReplacingWrite::Producer& produce) {
    std::error_code error;
    File file = open_existing_for_writing(path, error);
    if (!file.is_open()) return error;
    if (file.is_regular()) return std::nullopt;
    error = produce(file);
    if (const std::error_code closed = file.close(); !error) error = closed;
    return error;
}

} // namespace

std::error_code ReplacingWrite::add(const std::filesystem::path& given, const Producer& produce) {
    std::filesystem::path path = given;
    struct stat own {};
    const bool is_link = ::lstat(path.c_str(), &own) == 0 && S_ISLNK(own.st_mode);
    struct stat st {};
    if ((!is_link || link_ == LinkAtName::followed) && ::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return std::make_error_code(std::errc::is_a_directory);
        if (!S_ISREG(st.st_mode)) {
            if (const auto written = write_into_special(path, produce)) return *written;
        } else if (is_link) {
            // The file the link leads to is replaced in its own folder; the link stays a link.
            std::error_code ignored;
            if (std::filesystem::path real = std::filesystem::canonical(path, ignored); !ignored)
                path = std::move(real);
        }
    }
    // A name the system cannot take fails before anything is written: its part file's name, being
    // shortened, would be taken.
    if (path.filename().native().size() > name_max) return std::make_error_code(std::errc::filename_too_long);
    // What killed writes of this name left beside it goes first, so that no writer leaves part files
    // for good; a running writer's stay.
    remove_ended_part_files(path);
    std::filesystem::path part;
    std::error_code error;
    File file = create_part_file(path, Access::everyone_reads, part, error);
    if (!file.is_open()) return error;
    try {
        error = produce(file);
    } catch (...) {
        file.close();
        remove_file(part);
        part_file_done(part);
        throw;
    }
    // A delayed write error shows in the flush or the close; either way the part is not kept. The
    // file stays open, and so locked, until its rename or removal, unless the writer's held part
    // folder guards it.
    if (!error && !one_flush_) error = file.sync();
    if (!error && hold_ == PartFileHold::closed_once_written) error = file.close();
    if (error) {
        remove_file(part);
        file.close();
        part_file_done(part);
        return error;
    }
    parts_.push_back({std::move(part), path, std::move(file)});
    return {};
}

std::error_code ReplacingWrite::commit(std::filesystem::path* failed_path) {
    std::vector<std::filesystem::path> folders;
    std::error_code error;
    if (one_flush_ && !parts_.empty()) {
        const std::filesystem::path& first = parts_.front().part;
        const std::filesystem::path folder = folder_of(first);
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0 || ::syncfs(fd) != 0) error = std::error_code(errno, std::generic_category());
        if (fd >= 0) ::close(fd);
        if (error) {
            if (failed_path) *failed_path = parts_.front().path;
            abandon();
            return error;
        }
    }
    // The last moment a request to stop cancels the write; from the first rename on it is finished.
    if (!parts_.empty() && caught_interrupt()) {
        if (failed_path) *failed_path = parts_.front().path;
        abandon();
        return std::make_error_code(std::errc::operation_canceled);
    }
    std::size_t done = 0;
    for (; done < parts_.size(); ++done) {
        Part& part = parts_[done];
        before_rename();
        error = replace_file(part.part, part.path);
        if (!error) {
            part.file.close();
            part_file_done(part.part);
        }
        if (error) {
            if (failed_path) *failed_path = part.path;
            break;
        }
        std::filesystem::path folder = folder_of(part.path);
        if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(std::move(folder));
    }
    parts_.erase(parts_.begin(), parts_.begin() + static_cast<std::ptrdiff_t>(done));
    abandon();
    for (const auto& folder : folders)
        sync_folder(folder);
    return error;
}

void ReplacingWrite::abandon() {
    for (Part& part : parts_) {
        remove_file(part.part);
        part.file.close();
        part_file_done(part.part);
    }
    parts_.clear();
}

std::error_code write_file_replacing(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    ReplacingWrite write;
    if (const std::error_code error = write.add(path, bytes)) return error;
    return write.commit();
}

std::error_code write_file_replacing(const std::filesystem::path& path, const ReplacingWrite::Producer& produce) {
    ReplacingWrite write;
    if (const std::error_code error = write.add(path, produce)) return error;
    return write.commit();
}

} // namespace vlm::os
