#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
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

/// Whether the archive as read back from the disk may take the target's name: none to let it,
/// else the reason it may not.
using ZipCheck = std::function<std::optional<std::string>(std::span<const std::uint8_t> written)>;

/// Builds the archive and writes it into a part file of its own beside `path`, locked while it is
/// written, reads it back and renames it onto `path` only when it holds the archive as built and
/// `check`, when given, lets it; what ended writes of `path` left goes first. Only a regular file,
/// or nothing, at `path` is replaced. The error text ("cannot write '<path>': <reason>" for the
/// file), or none; on an error the target is as it was and no part file stays.
std::optional<std::string> write_zip(const std::filesystem::path& path, std::span<const ZipFile> files,
                                     const ZipCheck& check = {});

} // namespace vlm::mods
