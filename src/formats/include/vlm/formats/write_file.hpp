#pragma once
#include <cstdint>
#include <filesystem>
#include <span>

namespace vlm::formats {

/// Creates or replaces the file so that it holds exactly `bytes`, as `vlm::os::write_file_replacing`
/// does (a device or a pipe is written into); throws FormatError naming the path. A failed write
/// leaves what was there.
void write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

} // namespace vlm::formats
