// The kind of source that source_media.cpp opens for source.cpp, which picks the kind of a path: the CD image.
#pragma once
#include <filesystem>
#include <memory>

#include <vlm/content/source.hpp>

namespace vlm::content {

/// A file that is no floppy image, opened as a CD image; throws the "not a readable CD image" error.
std::unique_ptr<Source> open_cd_image_source(const std::filesystem::path& path);

} // namespace vlm::content
