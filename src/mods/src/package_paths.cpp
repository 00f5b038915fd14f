/*
 * Decides whether the paths inside a mod package are acceptable and words the messages about them.
 * check_package_path tests the raw text first and then the parts between slashes, returning the
 * first problem or nullopt. is_allowed_file is a separate test of the file name and does not
 * repeat those checks. Case collisions can only be seen across paths, so that check takes the
 * whole list and appends to the caller's errors. The remaining helpers make names printable and
 * compare unpacked with compressed sizes; no state is kept between calls.
 */
#include <vlm/mods/package_paths.hpp>

#include <algorithm>
#include <array>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include <vlm/core/log.hpp>

#include "ascii.hpp"

namespace vlm::mods {
namespace {

using ascii::contains;

constexpr std::size_t max_path_bytes = 255;
constexpr std::size_t max_display_chars = 255;

// clang-format off
constexpr std::array<std::string_view, 8> allowed_extensions = {"json", "lua", "png", "wav", "flac", "ogg", "txt", "md"};
// Upper case because is_allowed_file upper-cases a name before searching here; the extensions are
// lower case and without a dot for the matching reason.
constexpr std::array<std::string_view, 6> allowed_plain_names = {"LICENSE", "LICENCE", "COPYING", "README", "NOTICE", "AUTHORS"};
constexpr std::array<std::string_view, 16> map_file_names = {
    "AP.DAT", "AS.DAT", "AT.DAT", "AV.DAT", "DB.DAT", "DC.DAT", "DR.DAT", "MA.DAT",
    "MB.DAT", "MH.DAT", "MR.DAT", "PB.DAT", "SB.DAT", "TV.DAT", "MAP",    "SAV",
};
constexpr std::array<std::string_view, 6> device_names = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
// clang-format on

constexpr std::string_view forbidden_characters = ":*?\"<>|";

// Looked up for every byte of every path of a package.
constexpr std::array<bool, 128> forbidden_table = [] {
    std::array<bool, 128> table{};
    for (const char c : forbidden_characters)
        table[static_cast<unsigned char>(c)] = true;
    return table;
}();

// Bytes from 0x80 up lie outside the table and give false; check_package_path has already refused
// them by the time it asks.
bool is_forbidden(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < forbidden_table.size() && forbidden_table[byte];
}

/// Whether the text equals the upper-case name in ASCII letters of any case.
bool equals_upper(std::string_view text, std::string_view upper_name) {
    return std::equal(text.begin(), text.end(), upper_name.begin(), upper_name.end(),
                      [](char a, char b) { return ascii::upper_char(a) == b; });
}

// The order matters: back() needs a non-empty component, and '..' and '.' must come before the
// trailing-dot test, which would also catch them but with a vaguer message.
std::optional<std::string> check_component(std::string_view component) {
    if (component.empty()) return "empty path component ('//' or trailing '/')";
    if (component == "..") return "path traversal ('..' component)";
    if (component == ".") return "'.' path component";
    if (component.back() == '.' || component.back() == ' ')
        return fmt::format("path component '{}' ends with a dot or space", component);
    if (is_windows_device_name(component)) return fmt::format("'{}' is a Windows device name", component);
    return std::nullopt;
}

} // namespace

std::string PackageError::to_string() const {
    if (path.empty()) return message;
    return fmt::format("{}: {}", path, message);
}

std::optional<std::string> check_package_path(std::string_view path) {
    if (path.empty()) return "empty path";
    if (path.size() > max_path_bytes)
        return fmt::format("path is longer than {} characters ({})", max_path_bytes, path.size());
    if (path.front() == '/') return "absolute path";
    // Tested ahead of the character loop, which would refuse "C:/x" too, but only for its ':'.
    if (path.size() >= 2 && ascii::is_letter(path[0]) && path[1] == ':') return "drive letter in the path";
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\') return "backslash in the path (zip paths use '/')";
        if (byte < 0x20 || byte == 0x7F) return fmt::format("control character 0x{:02x} in the path", byte);
        if (byte >= 0x80) return "non-ASCII character in the path";
        if (is_forbidden(c)) return fmt::format("character '{}' is not allowed in paths", c);
    }
    std::size_t start = 0;
    for (;;) {
        // For the last component slash is npos, and substr clamps the huge length to the rest of
        // the path. With "a/" the second round starts at 2, the end of the text, so an empty
        // component is reported.
        const std::size_t slash = path.find('/', start);
        if (auto problem = check_component(path.substr(start, slash - start))) return problem;
        if (slash == std::string_view::npos) return std::nullopt;
        start = slash + 1;
    }
}

// Only the part before the first dot counts: "con.tar.gz" is refused as "con", and "lpt1.txt" as
// "lpt1". "COM0" and "COM10" pass, since exactly one digit from 1 to 9 must follow the three
// letters.
bool is_windows_device_name(std::string_view component) {
    // Without a copy: every component of every path of a package is asked.
    const std::string_view stem = component.substr(0, component.find('.'));
    for (const std::string_view device : device_names)
        if (equals_upper(stem, device)) return true;
    return stem.size() == 4 && (equals_upper(stem.substr(0, 3), "COM") || equals_upper(stem.substr(0, 3), "LPT")) &&
           stem[3] >= '1' && stem[3] <= '9';
}

bool is_allowed_file(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    // A name with a dot is judged by its last extension and never by the plain names:
    // "LICENSE.txt" passes through "txt", while "LICENSE.bin" does not pass here.
    if (dot != std::string_view::npos) {
        if (contains(allowed_extensions, ascii::to_lower(name.substr(dot + 1)))) return true;
    } else if (contains(allowed_plain_names, ascii::to_upper(name))) {
        return true;
    }
    // Reached by names that failed both tests above. The map names count only below a top-level
    // "maps" folder, in any letter case, so "Maps/x/db.dat" passes and "data/db.dat" does not.
    return ascii::to_lower(path).starts_with("maps/") && contains(map_file_names, ascii::to_upper(name));
}

std::string too_many_entries(const PackageLimits& limits) {
    return fmt::format("more than {} files and folders", limits.max_entries);
}

std::string total_size_over(const PackageLimits& limits) {
    return fmt::format("total size exceeds the limit of {} bytes", limits.max_total_size);
}

void check_case_collisions(std::span<const std::string_view> paths, std::vector<PackageError>& errors) {
    // Hashed views: a package's paths share long prefixes, which make an ordered tree compare
    // slowly, and each prefix is looked up without a copy of its own. The errors follow the order
    // of the paths either way.
    std::size_t bytes = 0;
    for (const auto path : paths)
        bytes += path.size();
    std::string lowered;    // all paths in lower case, one after the other
    lowered.reserve(bytes); // never moves, so the views into it hold
    std::unordered_map<std::string_view, std::string_view> first_spelling;
    first_spelling.reserve(paths.size());
    std::unordered_set<std::string_view> reported;
    std::string_view previous;
    for (const auto path : paths) {
        const std::size_t start = lowered.size();
        for (const char c : path)
            lowered += ascii::lower_char(c);
        // Each char is lowered to exactly one char, so an offset into the path is valid in its
        // lower-case copy too.
        const std::string_view lower = std::string_view(lowered).substr(start);
        // The folders this path shares, spelled alike, with the one before were looked up for it.
        const std::size_t shared = static_cast<std::size_t>(
            std::mismatch(path.begin(), path.end(), previous.begin(), previous.end()).first - path.begin());
        previous = path;
        for (std::size_t end = path.find('/');; end = path.find('/', end + 1)) {
            // A slash at an index below shared means that the previous path has the same folder,
            // spelled alike. After "maps/b.txt", "maps/c.txt" has 5 shared characters, so the
            // folder ending at 4 is skipped. The whole path, with end at npos, is never skipped.
            if (end < shared) continue;
            const std::string_view prefix = path.substr(0, end);
            const auto [it, added] = first_spelling.try_emplace(lower.substr(0, end), prefix);
            // The first spelling stays the reference. "Maps/a.txt" followed by "maps/b.txt" gives
            // one error, for "maps"; the reported set keeps a later path from raising it again for
            // that spelling. An exact duplicate path has an equal spelling and raises nothing.
            if (!added && it->second != prefix && reported.insert(prefix).second)
                errors.push_back({std::string(prefix),
                                  fmt::format("differs only in letter case from '{}' (case collision)", it->second)});
            if (end == std::string::npos) break;
        }
    }
}

void check_case_collisions(std::span<const std::string> paths, std::vector<PackageError>& errors) {
    const std::vector<std::string_view> views(paths.begin(), paths.end());
    check_case_collisions(views, errors);
}

std::string display_name(std::string_view bytes) {
    std::string out;
    for (const char c : bytes) {
        // Tested before each byte is added, so exactly 255 printable characters pass without
        // "...". An escape adds four characters at once and may overshoot: 254 can become 258
        // before the dots are added.
        if (out.size() >= max_display_chars) {
            out += "...";
            break;
        }
        const auto byte = static_cast<unsigned char>(c);
        // The backslash is escaped as well, so that an escape in the output cannot be confused
        // with the same characters in the name.
        if (byte >= 0x20 && byte <= 0x7E && c != '\\')
            out += c;
        else
            out += fmt::format("\\x{:02x}", byte);
    }
    return out;
}

std::string display_path(const std::filesystem::path& path) {
    const std::string full = log::to_utf8(path);
    const std::string name = log::to_utf8(path.filename());
    // The file name gets the stricter escaping of display_name, the folders in front go through
    // log::printable. A path without a file name, such as one ending in a separator, is shown
    // whole by display_name.
    if (!name.empty() && full.ends_with(name))
        return log::printable(full.substr(0, full.size() - name.size()), 1024) + display_name(name);
    return display_name(full);
}

bool ratio_within(std::uint64_t size, std::uint64_t compressed, const PackageLimits& limits) {
    // The size == 0 test still matters when ratio_min_size is 0: an empty file would otherwise
    // fail for having no compressed bytes.
    if (size < limits.ratio_min_size || size == 0) return true;
    // The division drops the remainder: with a limit of 100, 1009 bytes from 10 pass as 100, and
    // 1010 fail as 101. Testing compressed first also prevents a division by zero.
    return compressed != 0 && size / compressed <= limits.max_ratio;
}

std::string ratio_text(std::uint64_t size, std::uint64_t compressed) {
    if (compressed == 0) return "infinite";
    return fmt::format("{}:1", size / compressed);
}

} // namespace vlm::mods
