#pragma once
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vlm::test {

namespace bind_mount_detail {

inline bool write_text(const char* path, const char* text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const auto size = static_cast<ssize_t>(std::strlen(text));
    const bool written = ::write(fd, text, static_cast<std::size_t>(size)) == size;
    ::close(fd);
    return written;
}

/// In a child process: a mount namespace of its own (with a user namespace where the process may
/// not make one alone), in which `mount_one` makes the mount. The reason when that fails.
inline const char* enter_own_mounts(const std::function<const char*()>& mount_one, const char* uid_map,
                                    const char* gid_map) {
    if (::unshare(CLONE_NEWNS) != 0) {
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return "no mount namespace may be made";
        write_text("/proc/self/setgroups", "deny");
        if (!write_text("/proc/self/uid_map", uid_map) || !write_text("/proc/self/gid_map", gid_map))
            return "the user namespace cannot map the user";
    }
    // Nothing of this namespace reaches the test's own.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return "mounts cannot be made private";
    return mount_one();
}

/// Runs `body` in a child process that sees what `mount_one` mounts, and gives its exit code.
inline std::optional<int> run_with_own_mount(const std::function<const char*()>& mount_one,
                                             const std::function<int()>& body, std::string& skipped) {
    constexpr int cannot_mount = 97;
    const std::string uid_map = "0 " + std::to_string(::geteuid()) + " 1";
    const std::string gid_map = "0 " + std::to_string(::getegid()) + " 1";
    int reason_pipe[2];
    if (::pipe(reason_pipe) != 0) {
        skipped = "no pipe";
        return std::nullopt;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(reason_pipe[0]);
        if (const char* reason = enter_own_mounts(mount_one, uid_map.c_str(), gid_map.c_str())) {
            const std::string text = std::string(reason) + ": " + std::strerror(errno);
            [[maybe_unused]] const ssize_t ignored = ::write(reason_pipe[1], text.data(), text.size());
            ::_exit(cannot_mount);
        }
        ::close(reason_pipe[1]);
        ::_exit(body());
    }
    ::close(reason_pipe[1]);
    std::string reason;
    char buffer[256];
    for (ssize_t got; (got = ::read(reason_pipe[0], buffer, sizeof buffer)) > 0;)
        reason.append(buffer, static_cast<std::size_t>(got));
    ::close(reason_pipe[0]);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) {
        skipped = "no child process";
        return std::nullopt;
    }
    if (!reason.empty()) {
        skipped = "cannot mount here: " + reason;
        return std::nullopt;
    }
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

} // namespace bind_mount_detail

/// Runs `body` in a child process that sees `source` bound onto `target` (both folders), and gives
/// its exit code; the mount lives in the child's own namespace, so it is gone with the child
/// whatever happens. None, with the reason in `skipped`, where the test may not mount.
inline std::optional<int> run_with_bind_mount(const std::filesystem::path& source, const std::filesystem::path& target,
                                              const std::function<int()>& body, std::string& skipped) {
    return bind_mount_detail::run_with_own_mount(
        [&]() -> const char* {
            if (::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0)
                return "the bind mount is not permitted";
            return nullptr;
        },
        body, skipped);
}

/// Runs `body` in a child process that sees a new file system of `size` bytes (a tmpfs) at the
/// folder `at`, so that a write there fills it up; gone with the child. None, with the reason in
/// `skipped`, where the test may not mount.
inline std::optional<int> run_with_small_disk(const std::filesystem::path& at, std::size_t size,
                                              const std::function<int()>& body, std::string& skipped) {
    const std::string options = "size=" + std::to_string(size);
    return bind_mount_detail::run_with_own_mount(
        [&]() -> const char* {
            if (::mount("vlm-test", at.c_str(), "tmpfs", 0, options.c_str()) != 0) return "a tmpfs is not permitted";
            return nullptr;
        },
        body, skipped);
}

} // namespace vlm::test
