#pragma once
#include <cstdint>
#include <filesystem>
#include <span>

namespace vlm::formats {

/// Creates or replaces the file so that it holds exactly `bytes`; throws FormatError naming the path.
/// A failed write may leave a partial file: callers that need all or nothing write elsewhere first.
void write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

} // namespace vlm::formats
