#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <stop_token>

#include <vlm/content/edition.hpp>
#include <vlm/content/identify.hpp>

namespace vlm::content {

/// Copies one manifest file from the identified source to its place below `files_folder`,
/// streaming it through a SHA-256 into a part file that is verified before it takes the final
/// name. Returns false when the file is already present with the expected digest (never for the
/// options file, whose content the game changes, nor with `force`). Throws ContentError, or
/// core::WorkStopped between chunks once `stop` is requested (the part file is then removed).
/// `copied`, when given, receives the size of each chunk written.
bool copy_edition_file(const Identification& identification, const ManifestFile& file,
                       const std::filesystem::path& files_folder, bool force, const std::stop_token& stop = {},
                       const std::function<void(std::uint64_t)>& copied = {});

} // namespace vlm::content
