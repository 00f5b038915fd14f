#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <vlm/mods/package_paths.hpp>

namespace vlm::mods::test {

/// What the fixture script wrote of one entry.
struct Written {
    std::string name;
    std::uint64_t size = 0, compress_size = 0;
};

/// Builds a zip with tests/mods/make_zip.py from its JSON spec members (without "out").
std::vector<Written> make_zip(const std::filesystem::path& out, const std::string& spec_members);

/// Zips every file below `folder` with Python's zipfile, names relative to the folder.
void zip_tree(const std::filesystem::path& folder, const std::filesystem::path& out);

/// Each problem as `PackageError::to_string` gives it.
std::vector<std::string> texts(const std::vector<PackageError>& errors);

} // namespace vlm::mods::test
