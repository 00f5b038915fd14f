#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include <vlm/formats/indexed_image.hpp>
#include <vlm/formats/palette.hpp>

namespace vlm::formats {

/// PNG files without a compression library: the image data is a zlib stream of stored deflate
/// blocks, which every reader accepts. Rows use filter type None. Messages begin with "PNG: ".
std::vector<std::uint8_t> encode_png(std::uint32_t width, std::uint32_t height, std::uint8_t colour_type,
                                     std::uint8_t bit_depth, std::uint64_t stride, std::span<const std::uint8_t> pixels,
                                     const std::optional<Palette>& palette = std::nullopt);
/// Colour type 3, bit depth 8, with all 256 palette entries in PLTE.
std::vector<std::uint8_t> encode_indexed_png(const IndexedImage& image, const Palette& palette);
/// Colour type 6, bit depth 8: four bytes per pixel, red, green, blue, alpha.
std::vector<std::uint8_t> encode_rgba_png(std::uint32_t width, std::uint32_t height,
                                          std::span<const std::uint8_t> rgba);
/// A 1-bit greyscale picture, white where the index is not 0.
std::vector<std::uint8_t> encode_mask_png(const IndexedImage& image);

void write_indexed_png(const std::filesystem::path& path, const IndexedImage& image, const Palette& palette);
void write_rgba_png(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height,
                    std::span<const std::uint8_t> rgba);

/// Four bytes per pixel: the palette colour of its index and alpha 255.
std::vector<std::uint8_t> indexed_to_rgba(const IndexedImage& image, const Palette& palette);

namespace detail {
/// The largest data length a PNG chunk may declare.
inline constexpr std::uint64_t max_chunk_data = 0x7fffffff;
/// encode_png with the image data spread over IDAT chunks of at most `max_idat` bytes each.
std::vector<std::uint8_t> encode_png(std::uint32_t width, std::uint32_t height, std::uint8_t colour_type,
                                     std::uint8_t bit_depth, std::uint64_t stride, std::span<const std::uint8_t> pixels,
                                     const std::optional<Palette>& palette, std::uint64_t max_idat);
} // namespace detail

} // namespace vlm::formats
