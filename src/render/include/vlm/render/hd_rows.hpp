#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include <vlm/render/simd_path.hpp>

namespace vlm::render {

/// A block of HD image rows onto the canvas's index plane, for images without true colours:
/// `rows` rows of `width` indices from `src` (rows `src_stride` apart) onto `dst` (rows
/// `dst_stride` apart). A mirrored block is read right to left, `src` still pointing at the lowest
/// byte of each row's part. With `transparent`, index 0 is skipped; with `remap`, each index
/// written is first looked up in it (index 0 still decides what is skipped).
struct HdIndexRows {
    const std::uint8_t* src = nullptr;
    std::size_t src_stride = 0;
    std::uint8_t* dst = nullptr;
    std::size_t dst_stride = 0;
    std::int32_t width = 0;
    std::int32_t rows = 0;
    bool mirror = false;
    bool transparent = false;
    const std::array<std::uint8_t, 256>* remap = nullptr;
};

/// At the widest path this processor runs, or at `path` (or the widest below it that it runs).
void put_hd_index_rows(const HdIndexRows& block);
void put_hd_index_rows(const HdIndexRows& block, SimdPath path);

/// Zeroes the overrides in `plane` (laid out as `block.dst`) under every pixel that
/// `put_hd_index_rows` writes for `block`.
void clear_hd_overrides(const HdIndexRows& block, std::uint32_t* plane);
void clear_hd_overrides(const HdIndexRows& block, std::uint32_t* plane, SimdPath path);

/// A block of an image with true colours (`colours` laid out as `block.src`, `plane` as
/// `block.dst`), without a remap: each pixel drawn gives its index and its colour (0 too), and
/// with `transparent` those of index 0 and colour 0 are skipped.
void put_hd_colour_rows(const HdIndexRows& block, const std::uint32_t* colours, std::uint32_t* plane);
void put_hd_colour_rows(const HdIndexRows& block, const std::uint32_t* colours, std::uint32_t* plane, SimdPath path);

/// Whether a colour of the block's part of `colours` (laid out as `block.src`) is not 0.
bool any_hd_override(const HdIndexRows& block, const std::uint32_t* colours);

} // namespace vlm::render
