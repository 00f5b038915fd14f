// The user's id, private folders and terminal on POSIX systems.
#include <vlm/core/os_user.hpp>

#include <cerrno>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace vlm::os {

std::uint64_t user_id() {
    return ::getuid();
}

// Returns nothing on success, otherwise the reason as text.
std::optional<std::string> make_private_folder(const std::filesystem::path& folder) {
    const auto system_text = [] { return std::generic_category().message(errno); };
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return system_text();
    struct stat status {};
    // lstat describes a link itself rather than its target, which the S_ISLNK test depends on.
    if (::lstat(folder.c_str(), &status) != 0) return system_text();
    if (S_ISLNK(status.st_mode)) return "it is a link";
    if (!S_ISDIR(status.st_mode)) return "it is not a folder";
    if (status.st_uid != ::getuid()) return "it belongs to another user";
    // The umask can strip bits from a new folder's mode, and an existing folder may have, say,
    // 0755; chmod brings both to 0700.
    if ((status.st_mode & 0777) != 0700 && ::chmod(folder.c_str(), 0700) != 0) return system_text();
    return std::nullopt;
}

bool is_terminal(std::FILE* stream) {
    return stream && ::isatty(::fileno(stream)) != 0;
}

} // namespace vlm::os
