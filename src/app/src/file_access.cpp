/*
 * Follows a path's symbolic links by hand and hands the resolved target to the bounded read or the
 * replacing write. When a chain cannot be followed, both return the error and touch no file.
 */
#include <vlm/app/file_access.hpp>

#include <vlm/core/os_files.hpp>

namespace vlm::app {

namespace fs = std::filesystem;

namespace {
// As many links as the system itself follows on one path.
constexpr int max_links = 40;
} // namespace

fs::path follow_links(const fs::path& path, std::error_code& error) {
    error.clear();
    fs::path current = path;
    // The 41 rounds allow 40 links and one last look at what they lead to; a ring of links ends in
    // the error below.
    for (int followed = 0; followed <= max_links; ++followed) {
        std::error_code status_error;
        if (!fs::is_symlink(fs::symlink_status(current, status_error))) return current;
        const fs::path target = fs::read_symlink(current, error);
        if (error) return current;
        // A relative target counts from the link's own folder: /a/b pointing to c/d becomes
        // /a/c/d.
        current = target.is_absolute() ? target : current.parent_path() / target;
    }
    error = std::make_error_code(std::errc::too_many_symbolic_link_levels);
    return current;
}

save::BoundedRead read_player_file(const fs::path& path, std::uint64_t limit, save::OverLimit over_limit) {
    std::error_code error;
    const fs::path target = follow_links(path, error);
    if (error) {
        save::BoundedRead failed;
        failed.error = error;
        return failed;
    }
    return save::read_bounded(target, limit, over_limit);
}

std::error_code write_player_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
    std::error_code error;
    const fs::path target = follow_links(path, error);
    if (error) return error;
    return os::write_file_replacing(target, bytes);
}

} // namespace vlm::app
