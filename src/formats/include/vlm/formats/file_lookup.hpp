#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vlm::formats {

/// The regular file in `folder` named `name` in any ASCII letter case, the exact spelling first; none when
/// the folder holds no such regular file. Copies of DOS games on other file systems often carry lower-case
/// names. A directory or a symbolic link of that name does not count: the original data is plain files,
/// and a link could lead anywhere.
std::optional<std::filesystem::path> find_file_any_case(const std::filesystem::path& folder, std::string_view name);
/// Why `find_file_any_case` found nothing, when there is more to it than no such name: the system's
/// reason when the folder cannot be read ("Permission denied"), or what the entry of that name is
/// instead of a plain file ("Is a directory", "not a regular file", "a symbolic link"). None when the
/// folder simply holds no entry of that name.
std::optional<std::string> file_absence_reason(const std::filesystem::path& folder, std::string_view name);

} // namespace vlm::formats
