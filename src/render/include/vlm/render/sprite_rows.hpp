#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include <vlm/render/simd_path.hpp>

namespace vlm::render {

/// A block of 8-bit sprite rows blitted with colour 0 transparent: `rows` rows of `width` bytes
/// from `src` (rows `src_stride` apart) onto `dst` (rows `dst_stride` apart). A mirrored block is
/// read right to left, `src` still pointing at the lowest byte of each row's part. Where `marks`
/// is given (rows `dst_stride` apart) each byte under an opaque pixel is set to 1.
struct SpriteRows {
    const std::uint8_t* src = nullptr;
    std::size_t src_stride = 0;
    std::uint8_t* dst = nullptr;
    std::uint8_t* marks = nullptr;
    std::size_t dst_stride = 0;
    std::int32_t width = 0;
    std::int32_t rows = 0;
    bool mirror = false;
};

/// The map's sprites are 32 pixels wide: the AVX2 path blends such a row in one step.
void blend_sprite_rows(const SpriteRows& block);
void blend_sprite_rows(const SpriteRows& block, SimdPath path);

/// The blend that `blend_sprite_rows` takes for a block 32 bytes wide with rows and without marks,
/// plain or mirrored, for callers that blend thousands of such blocks a frame; null where this
/// processor has no vector path.
using SpriteRowsBlend = void (*)(const SpriteRows&);
SpriteRowsBlend blend_for_rows_of_32(bool mirror);

/// The longest run of whole rows without a 0 byte in a sprite of `height` rows of `width` bytes:
/// rows [first, end), or none (first == end == 0) when the longest is shorter than
/// `least_opaque_rows`, too few for copying them to pay.
struct OpaqueRows {
    std::int32_t first = 0;
    std::int32_t end = 0;
};
inline constexpr std::int32_t least_opaque_rows = 4;
OpaqueRows find_opaque_rows(const std::uint8_t* pixels, std::int32_t width, std::int32_t height);

/// A blend of a block 32 bytes wide without marks whose rows [opaque_first, opaque_end) of the
/// block (0 <= opaque_first <= opaque_end <= rows) hold no 0: those rows are copied, without
/// reading the framebuffer, and the rows before and after them blended. The result is the blend's.
using OpaqueRowsBlend = void (*)(const SpriteRows&, std::int32_t opaque_first, std::int32_t opaque_end);
OpaqueRowsBlend blend_around_opaque_rows_of_32(bool mirror);

/// Marks kept as bits, one for each framebuffer pixel: column x of a row is bit x % 8 of the row's
/// byte x / 8. A blend sets up to 39 bits at once with an eight-byte store, so each row has
/// `mark_bit_room` bytes after the byte of its last column.
struct MarkBits {
    /// The bits of the block's first row.
    std::uint8_t* row = nullptr;
    /// Bytes from one row's bits to the next.
    std::size_t stride = 0;
    /// The column of the block's first pixel, 0 or more.
    std::int32_t x = 0;
};
inline constexpr std::size_t mark_bit_room = 8;
/// The bytes of one row of bits for `width` columns, with the room that setting them takes.
constexpr std::size_t mark_bit_row_bytes(std::int32_t width) {
    return (static_cast<std::size_t>(width) + 7) / 8 + mark_bit_room;
}

/// `block` blended as `blend_sprite_rows` blends it, and the bit of each pixel written set in
/// `bits`; `block.marks` is not used.
void blend_sprite_rows(const SpriteRows& block, const MarkBits& bits);
void blend_sprite_rows(const SpriteRows& block, const MarkBits& bits, SimdPath path);

/// The blend with bits that `blend_sprite_rows` takes for a block 32 bytes wide, plain or mirrored.
using MarkingRowsBlend = void (*)(const SpriteRows&, const MarkBits&);
MarkingRowsBlend marking_blend_for_rows_of_32(bool mirror);

/// Sets the bit in one row of `bits` of each column x + i (i below `n`) whose `pixels[i]` is not
/// 0: the pixels that blends wrote over a row of 0, as they never write 0.
void mark_nonzero_pixels(const std::uint8_t* pixels, std::int32_t x, std::int32_t n, std::uint8_t* bits);
void mark_nonzero_pixels(const std::uint8_t* pixels, std::int32_t x, std::int32_t n, std::uint8_t* bits, SimdPath path);

/// Which of the columns [x0, x1) of one row of bits are set.
enum class MarkCover : std::uint8_t { none, some, all };
MarkCover mark_cover(const std::uint8_t* bits, std::int32_t x0, std::int32_t x1);

/// The columns [x, x + n) of one row of bits as the bytes that `HdCanvas::set_marked` takes: 1
/// where the bit is set, 0 where not.
void expand_mark_bits(const std::uint8_t* bits, std::int32_t x, std::int32_t n, std::uint8_t* out);
void expand_mark_bits(const std::uint8_t* bits, std::int32_t x, std::int32_t n, std::uint8_t* out, SimdPath path);

/// Eight palette indexes and what each becomes (a car's colours); the eight are distinct.
struct IndexSwap {
    std::array<std::uint8_t, 8> from{};
    std::array<std::uint8_t, 8> to{};
};

/// The source rows of `block`, read as `blend_sprite_rows` reads them (mirrored or not), into
/// `out` left to right, `block.width` bytes a row, each index of `swap.from` replaced by its
/// `swap.to`. `dst` and `marks` are not used.
void swap_sprite_indexes(const SpriteRows& block, const IndexSwap& swap, std::uint8_t* out);
void swap_sprite_indexes(const SpriteRows& block, const IndexSwap& swap, std::uint8_t* out, SimdPath path);

/// `block` blended as `blend_sprite_rows` does after `swap_sprite_indexes`: each index of
/// `swap.from` replaced by its `swap.to` first, so that an index replaced by 0 is transparent.
void blend_swapped_sprite_rows(const SpriteRows& block, const IndexSwap& swap);
void blend_swapped_sprite_rows(const SpriteRows& block, const IndexSwap& swap, SimdPath path);
/// The same, with the bit of each pixel written set in `bits`; `block.marks` is not used.
void blend_swapped_sprite_rows(const SpriteRows& block, const IndexSwap& swap, const MarkBits& bits);
void blend_swapped_sprite_rows(const SpriteRows& block, const IndexSwap& swap, const MarkBits& bits, SimdPath path);

} // namespace vlm::render
