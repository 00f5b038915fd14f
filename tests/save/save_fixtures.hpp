#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace vlm::save::test {

using Bytes = std::vector<std::uint8_t>;

/// Writes the first `count` files of the save-file table at their sizes, with pseudo-random bytes
/// from the seed, in upper-case names or lower-case ones; creates the folder.
void write_set_folder(const std::filesystem::path& folder, std::size_t count, std::uint32_t seed,
                      bool lower_case = false);
/// A whole file's bytes.
Bytes file_bytes(const std::filesystem::path& path);

} // namespace vlm::save::test
