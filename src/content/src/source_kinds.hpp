#pragma once
#include <filesystem>
#include <memory>

#include <vlm/content/source.hpp>

namespace vlm::content {

/// A file that is no floppy image, opened as a CD image; throws the "not a readable CD image" error.
std::unique_ptr<Source> open_cd_image_source(const std::filesystem::path& path);

} // namespace vlm::content
