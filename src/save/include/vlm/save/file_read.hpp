#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

namespace vlm::save {

/// What reading a file of a folder gave: its size as the system states it for the open file, and
/// at most the limit's bytes from its start, however large the file is or grows while it is read.
struct BoundedRead {
    std::uint64_t size = 0; ///< the true size, also when it is above the limit
    std::vector<std::uint8_t> bytes;
    std::error_code error; ///< the file could not be opened or read; then `bytes` is empty
    /// The file held more bytes than the limit, by its size or by what a read found beyond it.
    bool over_limit = false;
};

/// What to do with a file whose size is above the limit: read its first `limit` bytes (a fixed-size
/// file whose extra bytes are ignored) or nothing (a document that is refused whole).
enum class OverLimit : std::uint8_t { read_start, read_nothing };

/// Reads a regular file (never through a link at its last element, never a pipe or a device).
/// Only up to `limit` bytes are read; one byte more is asked for, so a file that grew since its
/// size was taken still counts as over the limit.
BoundedRead read_bounded(const std::filesystem::path& path, std::uint64_t limit,
                         OverLimit over_limit = OverLimit::read_start);

/// The regular file of that name in the folder: folder/name itself when it is a regular file (not a
/// link), else the first regular file whose name equals it in ASCII letters of either case. None
/// when the folder cannot be listed or holds no such file.
std::optional<std::filesystem::path> find_file(const std::filesystem::path& folder, std::string_view name);

} // namespace vlm::save
