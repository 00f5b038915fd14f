#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vlm::content {

/// What a caller of `read_png` accepts: a required size (0 = any) and the most pixels.
struct PngLimits {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint64_t max_pixels = 0;
};

/// The largest width or height `read_png` takes.
inline constexpr std::uint32_t png_max_side = 4096;

/// PNG colour types as IHDR gives them.
inline constexpr std::uint8_t png_grey = 0;
inline constexpr std::uint8_t png_rgb = 2;
inline constexpr std::uint8_t png_indexed = 3;
inline constexpr std::uint8_t png_grey_alpha = 4;
inline constexpr std::uint8_t png_rgba = 6;

/// A decoded PNG picture. Samples are unpacked but not scaled; RGB is widened to RGBA.
struct PngImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    /// Greyscale and indexed pictures: one sample per pixel, 0..2^bit_depth - 1, rows without gaps.
    std::vector<std::uint8_t> pixels;
    std::uint8_t colour_type = 0;
    std::uint8_t bit_depth = 0;
    /// The PLTE entries (red, green, blue) in file order; kept for every colour type.
    std::vector<std::array<std::uint8_t, 3>> palette;
    /// Indexed pictures: tRNS alpha of palette entries 0, 1, ...; entries beyond it are opaque.
    std::vector<std::uint8_t> alpha;
    /// RGB and RGBA pictures: red, green, blue, alpha per pixel (alpha 255 for RGB).
    std::vector<std::uint8_t> rgba;
    /// A picture that is not indexed carried a tRNS colour key; it is not applied.
    bool has_colour_key = false;
};

/// Decodes the PNG subset that users may supply: indexed and greyscale pictures of 1, 2, 4 or
/// 8 bits, 8-bit RGB and RGBA, not interlaced, at most `png_max_side` a side and within the
/// caller's limits. Does no file access and no logging; palette indices are not checked
/// against the palette. Throws vlm::formats::FormatError whose message begins with `name`.
PngImage read_png(std::span<const std::uint8_t> bytes, const std::string& name, const PngLimits& limits);

/// Inflates one zlib stream into exactly `expected` bytes, or throws vlm::formats::FormatError.
std::vector<std::uint8_t> inflate_exact(std::span<const std::uint8_t> compressed, std::uint64_t expected,
                                        const std::string& name);

} // namespace vlm::content
