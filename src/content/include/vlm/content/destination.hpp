#pragma once
#include <filesystem>
#include <string_view>

namespace vlm::content {

/// Where a manifest file goes below an edition's "files" folder. A manifest comes from outside,
/// so its path is refused (ContentError) unless every "/"-separated component is a plain name:
/// not empty, not "." or "..", without ':', '\\', NUL or other control bytes; and the joined
/// path must stay below `files_folder`.
std::filesystem::path checked_destination(const std::filesystem::path& files_folder, std::string_view manifest_path);

} // namespace vlm::content
