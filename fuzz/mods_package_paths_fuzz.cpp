// Every file name inside a mod package passes the package path rules before it is used. A path the
// rules accept must be relative, ASCII, free of traversal and device names on every system; the
// printable forms must stay printable ASCII; the case-collision check must report each spelling once.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <vlm/mods/package_paths.hpp>

#include "fuzz_support.hpp"

using vlm::fuzz::check;

namespace {

bool printable_ascii(std::string_view text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) return false;
    return true;
}

} // namespace

VLM_FUZZ_QUIET_LOGGING

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // The input is a list of paths, one a line.
    std::vector<std::string> paths;
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        paths.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    for (const auto& path : paths) {
        const auto problem = vlm::mods::check_package_path(path);
        if (!problem) {
            check(!path.empty() && path.size() <= 255 && path.front() != '/');
            check(printable_ascii(path) && path.find('\\') == std::string::npos);
            check(path.find("..") == std::string::npos || path.find("/../") == std::string::npos);
            std::size_t start = 0;
            for (;;) {
                const std::size_t slash = path.find('/', start);
                const std::string_view component = std::string_view(path).substr(start, slash - start);
                check(!component.empty() && component != "." && component != "..");
                check(!vlm::mods::is_windows_device_name(component));
                if (slash == std::string::npos) break;
                start = slash + 1;
            }
        }
        (void)vlm::mods::is_allowed_file(path);
        const auto shown = vlm::mods::display_name(path);
        check(printable_ascii(shown) && shown.size() <= 4 * 255 + 3);
    }
    std::vector<vlm::mods::PackageError> errors;
    vlm::mods::check_case_collisions(paths, errors);
    std::set<std::string> reported;
    for (const auto& error : errors)
        check(reported.insert(error.path).second);
    return 0;
}
