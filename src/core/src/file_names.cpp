/*
 * Finds a file in a folder whatever the ASCII case of its name, trying the exact name, then its
 * lower-case form, and only then a listing of the whole folder.
 */
#include <vlm/core/os_files.hpp>

#include <string>
#include <system_error>

namespace vlm::os {
namespace {

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Does not follow links, so a link whose target is gone still counts; a status error counts as
// absent.
bool entry_exists(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::symlink_status(path, error).type() != std::filesystem::file_type::not_found && !error;
}

} // namespace

std::optional<std::filesystem::path> find_any_case(const std::filesystem::path& folder, std::string_view name) {
    const std::filesystem::path exact = folder / std::filesystem::path(std::string(name));
    if (entry_exists(exact)) return exact;
    const std::string lower = ascii_lower(name);
    const std::filesystem::path lowered = folder / std::filesystem::path(lower);
    if (entry_exists(lowered)) return lowered;
    // The smallest spelling wins, so that the answer does not hang on the listing's order.
    std::error_code error;
    std::optional<std::filesystem::path> found;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string entry = it->path().filename().string();
        // Names compare by byte and capitals sort first: with "DATA.pak" and "Data.pak" present,
        // "data.PAK" finds "DATA.pak".
        if (ascii_lower(entry) == lower && (!found || entry < found->filename().string())) found = it->path();
    }
    return found;
}

// With no match it returns the path as asked for.
std::filesystem::path game_file(const std::filesystem::path& folder, std::string_view name) {
    if (auto found = find_any_case(folder, name)) return std::move(*found);
    return folder / std::filesystem::path(std::string(name));
}

} // namespace vlm::os
