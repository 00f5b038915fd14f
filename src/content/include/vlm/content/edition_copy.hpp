#pragma once
#include <filesystem>

#include <vlm/content/edition.hpp>
#include <vlm/content/identify.hpp>

namespace vlm::content {

/// Copies one manifest file from the identified source to its place below `files_folder`,
/// streaming it through a SHA-256 into a part file that is verified before it takes the final
/// name. Returns false when the file is already present with the expected digest (never for the
/// options file, whose content the game changes, nor with `force`). Throws ContentError.
bool copy_edition_file(const Identification& identification, const ManifestFile& file,
                       const std::filesystem::path& files_folder, bool force);

} // namespace vlm::content
