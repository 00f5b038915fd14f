/*
 * Looks up a file in one folder by a name whose ASCII letters may differ in case.
 * find_file_any_case returns the path of a plain file, and file_absence_reason tells what stands
 * in the way when there is none. Both try the exact name before they list the folder.
 */
#include <vlm/formats/file_lookup.hpp>

#include <string>
#include <system_error>

#include <vlm/formats/byte_source.hpp>

namespace vlm::formats {
namespace {

bool is_plain_file(const std::filesystem::path& path) {
    std::error_code ec;
    // symlink_status does not follow links, so a link to a regular file does not count. An error
    // also yields false.
    return std::filesystem::symlink_status(path, ec).type() == std::filesystem::file_type::regular;
}

char ascii_upper(char c) {
    // Independent of the locale; bytes outside a..z must match exactly.
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool same_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
    return true;
}

/// What an entry that is no plain file is.
std::string entry_kind(const std::filesystem::path& path, const std::filesystem::file_status& status) {
    if (std::filesystem::is_symlink(status)) return "a symbolic link";
    return open_failure_text(path, 0);
}

} // namespace

std::optional<std::string> file_absence_reason(const std::filesystem::path& folder, std::string_view name) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const auto exact = folder / fs::path(std::string(name));
    const fs::file_status status = fs::symlink_status(exact, ec);
    // A missing exact name is no failure yet, as the listing may hold it in another case.
    if (ec && ec != std::errc::no_such_file_or_directory) return ec.message();
    if (fs::exists(status)) return entry_kind(exact, status);
    fs::directory_iterator it(folder, ec);
    if (ec) return ec.message();
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec))
        if (same_ignoring_case(it->path().filename().string(), name)) {
            std::error_code entry_error;
            return entry_kind(it->path(), fs::symlink_status(it->path(), entry_error));
        }
    if (ec) return ec.message();
    // Empty means that the folder was listed to the end and no entry has this name in any case.
    return std::nullopt;
}

std::optional<std::filesystem::path> find_file_any_case(const std::filesystem::path& folder, std::string_view name) {
    const auto exact = folder / std::filesystem::path(std::string(name));
    if (is_plain_file(exact)) return exact;

    // The smallest matching name wins, so that the answer does not depend on the order of the listing.
    std::optional<std::filesystem::path> found;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const auto& path = it->path();
        const std::string entry = path.filename().string();
        if (!same_ignoring_case(entry, name) || !is_plain_file(path)) continue;
        // Names compare by character code, so "README.TXT" wins over "readme.txt".
        if (!found || entry < found->filename().string()) found = path;
    }
    return found;
}

} // namespace vlm::formats
