/*
 * Turns a manifest path into a file path under the files folder and throws ContentError for one
 * that would not stay inside. The '/'-separated components are checked first as text, then the
 * joined path is compared with the folder.
 */
#include <vlm/content/content_error.hpp>
#include <vlm/content/destination.hpp>
#include <vlm/content/part_file.hpp>
#include <vlm/core/log.hpp>

#include <fmt/format.h>

namespace vlm::content {

namespace {

bool plain_component(std::string_view part) {
    if (part.empty() || part == "." || part == "..") return false;
    for (const char c : part) {
        // Without the unsigned cast, a UTF-8 byte such as 0xC3 would be negative where char is
        // signed and would count as a control byte.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || c == ':' || c == '\\') return false;
    }
    return true;
}

} // namespace

std::filesystem::path checked_destination(const std::filesystem::path& files_folder, std::string_view manifest_path) {
    const auto refuse = [&] {
        throw ContentError(fmt::format("refusing manifest path '{}': it must stay inside the edition's files folder",
                                       vlm::log::printable(manifest_path)));
    };
    if (manifest_path.empty()) refuse();
    for (std::string_view rest = manifest_path;;) {
        const std::size_t slash = rest.find('/');
        // Empty components fail too, so 'A//B', '/A' and 'A/' are refused.
        if (!plain_component(rest.substr(0, slash))) refuse();
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    const std::filesystem::path joined = (files_folder / path_from_utf8(manifest_path)).lexically_normal();
    const std::filesystem::path relative = joined.lexically_relative(files_folder.lexically_normal());
    if (relative.empty() || relative.is_absolute() || *relative.begin() == "..") refuse();
    return files_folder / path_from_utf8(manifest_path);
}

} // namespace vlm::content
