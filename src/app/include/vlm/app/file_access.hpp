#pragma once
#include <cstdint>
#include <filesystem>
#include <span>
#include <system_error>

#include <vlm/save/file_read.hpp>

namespace vlm::app {

/// Where a path leads once the links at its last element are followed; the path itself when it is
/// no link (or missing). A loop of links gives the error `too_many_symbolic_link_levels`.
std::filesystem::path follow_links(const std::filesystem::path& path, std::error_code& error);

/// Reads a file the player placed (a link is followed to its file, a pipe or a device is never
/// waited on), at most `limit` bytes.
save::BoundedRead read_player_file(const std::filesystem::path& path, std::uint64_t limit,
                                   save::OverLimit over_limit = save::OverLimit::read_nothing);

/// Replaces the file whole at the place a link there leads to, so that the link stays.
std::error_code write_player_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

} // namespace vlm::app
