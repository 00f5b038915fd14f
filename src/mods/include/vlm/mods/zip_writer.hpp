#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vlm::mods {

/// One file to be zipped: its path inside the archive (UTF-8, '/' between folders) and its bytes,
/// which must stay unchanged until the archive is built.
struct ZipFile {
    std::string name;
    std::vector<std::uint8_t> data;
};

/// The files as a zip archive in memory, each deflated at level 9 under its UTF-8 name; none,
/// with `error` set, on failure (a name given twice, or no file at all).
std::optional<std::vector<std::uint8_t>> build_zip(std::span<const ZipFile> files, std::string& error);

/// Builds the archive, then writes it through a part file that replaces the target only once it
/// is complete on the disk; the error text, or none.
std::optional<std::string> write_zip(const std::filesystem::path& path, std::span<const ZipFile> files);

} // namespace vlm::mods
