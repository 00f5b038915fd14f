#pragma once
#include <string_view>

namespace vlm::formats {

/// Whether one name read from an image or archive (a single path piece, not a path) can be used
/// as a file or folder name when the entry is copied out: not empty, not "." or "..", and free
/// of "/", "\\", NUL and other control bytes. Readers keep names as stored; whoever joins a name
/// to a folder asks this first.
bool is_safe_entry_name(std::string_view name);

} // namespace vlm::formats
