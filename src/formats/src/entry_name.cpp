/*
 * Accepts a name only as one path component: separators, control bytes, "." and ".." are refused,
 * bytes from 0x80 pass.
 */
#include <vlm/formats/entry_name.hpp>

namespace vlm::formats {

bool is_safe_entry_name(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || c == '/' || c == '\\') return false;
    }
    return true;
}

} // namespace vlm::formats
