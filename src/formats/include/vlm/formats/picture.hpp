#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <vlm/formats/byte_source.hpp>
#include <vlm/formats/indexed_image.hpp>
#include <vlm/formats/palette.hpp>

namespace vlm::formats {

/// An IFF picture (FORM ILBM or PBM) in chunky form with its colour map and header values.
struct Lbm {
    std::string form; ///< "ILBM" or "PBM "
    IndexedImage image;
    Palette palette;           ///< CMAP colours as stored; entries beyond the CMAP stay zero
    bool has_palette = false;  ///< a CMAP chunk was read
    std::uint32_t colours = 0; ///< CMAP entries read, at most 256
    std::uint8_t planes = 0;
    std::uint8_t masking = 0;     ///< 1: each row carries an extra mask plane
    std::uint8_t compression = 0; ///< 0 none, 1 ByteRun1
    std::uint16_t transparent = 0;
};

/// A raw 256-colour picture: a 32-byte header and the pixels.
struct Image256 {
    std::string name; ///< header bytes 0..11 as stored, padding included
    std::uint16_t flags = 0;
    std::array<std::uint8_t, 32> header{};
    IndexedImage image;
    std::uint64_t trailing = 0; ///< bytes after the pixel data
};

/// Picture files (.256 and IFF) are refused above this size before their pixels are read: the
/// game's own are far smaller.
inline constexpr std::uint64_t max_picture_bytes = 16ull << 20;
/// The most pixels an IFF picture may have, 4096 x 4096: a compressed BODY of a few kilobytes can
/// claim 16384 x 16384, and the picture is refused from its header before its pixels are made.
inline constexpr std::uint64_t max_picture_pixels = 4096ull * 4096;

Lbm read_lbm(const ByteSource& source);
/// The picture with its pixels.
Image256 read_256(const ByteSource& source);
/// The picture's header, size and trailing bytes as `read_256` checks them, without the pixels:
/// the image has its width and height but no pixels.
Image256 read_256_header(const ByteSource& source);

/// Decodes ByteRun1 data to exactly `size` bytes; `name` starts the messages.
std::vector<std::uint8_t> decode_byterun1(std::span<const std::uint8_t> data, std::uint64_t size,
                                          const std::string& name);

} // namespace vlm::formats
