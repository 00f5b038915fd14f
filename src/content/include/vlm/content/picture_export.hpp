#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace vlm::content {

/// The formats of exported true-colour pictures; the names are those of the settings file.
enum class ImageFormat : std::uint8_t { bmp = 0, png = 1, jpg = 2 };

/// "bmp", "png", or "jpg" for every other value.
std::string_view image_format_name(ImageFormat format);
/// Exactly "bmp", "png" or "jpg"; nothing for any other text.
std::optional<ImageFormat> parse_image_format(std::string_view text);

/// Largest side of an exported picture, in pixels.
inline constexpr std::uint32_t max_picture_side = 16'777'216;

/// Whether a picture of that size and RGBA byte count can be encoded in the format: sides of 1 to
/// `max_picture_side`, 4 bytes a pixel, and within the encoder's own counters (a PNG's raw rows
/// below 2 GiB, a JPEG's sides at most 65535).
bool valid_picture(ImageFormat format, std::uint32_t width, std::uint32_t height, std::uint64_t rgba_bytes);

/// An RGBA picture (rows from the top, 4 bytes a pixel, no padding) encoded as a file of the
/// format; empty when the picture is not valid for it or encoding failed.
std::vector<std::uint8_t> encode_picture(ImageFormat format, std::uint32_t width, std::uint32_t height,
                                         std::span<const std::uint8_t> rgba);

/// Writes the encoded picture through a part file that replaces the path only once complete;
/// false (with a warning) when it could not, and an earlier file at the path stays as it was.
bool write_picture(const std::filesystem::path& path, ImageFormat format, std::uint32_t width, std::uint32_t height,
                   std::span<const std::uint8_t> rgba);

} // namespace vlm::content
