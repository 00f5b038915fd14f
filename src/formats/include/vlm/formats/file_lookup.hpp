#pragma once
#include <filesystem>
#include <optional>
#include <string_view>

namespace vlm::formats {

/// The regular file in `folder` named `name` in any ASCII letter case, the exact spelling first; none when
/// the folder holds no such regular file. Copies of DOS games on other file systems often carry lower-case
/// names. A directory or a symbolic link of that name does not count: the original data is plain files,
/// and a link could lead anywhere.
std::optional<std::filesystem::path> find_file_any_case(const std::filesystem::path& folder, std::string_view name);

} // namespace vlm::formats
