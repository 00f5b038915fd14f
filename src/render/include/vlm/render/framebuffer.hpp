#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include <vlm/formats/palette.hpp>
#include <vlm/render/geometry.hpp>

namespace vlm::render {

/// The largest side of a framebuffer, inclusive.
inline constexpr std::int32_t max_framebuffer_side = 16384;

/// A true-colour picture: 4 bytes a pixel in the order red, green, blue, alpha; rows from the top,
/// no padding, so `pixels` holds width x height x 4 bytes.
struct Rgba32Image {
    Size size;
    std::vector<std::uint8_t> pixels;
    /// Which composition of an HD canvas the pixels hold, so that the next composition of that
    /// canvas converts only the rows whose indices changed; 0 for none. Whoever changes `pixels`
    /// other than by composing sets it to 0. Not part of the picture: equality ignores it.
    std::uint64_t composed = 0;

    bool operator==(const Rgba32Image& other) const { return size == other.size && pixels == other.pixels; }

    /// Width x height x 4 in 64 bits; 0 when a side is negative.
    static std::size_t byte_count(Size size) {
        return size.width <= 0 || size.height <= 0
                   ? 0
                   : static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height) * 4;
    }
    /// `pixels` holds exactly the bytes of `size`: the only pictures that are read.
    bool complete() const { return pixels.size() == byte_count(size); }
    /// Takes `new_size` (sides below 0 count as 0) with every pixel opaque black.
    void make_opaque_black(Size new_size);
};

/// A part of a framebuffer converted through its own palette; a null palette is skipped.
struct PaletteRegion {
    Rect area;
    const formats::Palette* palette = nullptr;
};

/// 256 RGBA entries of 4 bytes; alpha is always 255 (index 0 is not transparent here).
using RgbaTable = std::array<std::uint8_t, formats::Palette::entries * 4>;

RgbaTable palette_to_rgba(const formats::Palette& palette);

/// The palette with every byte scaled by `percent` (clamped to 0..100, truncating): for fades.
formats::Palette dim_palette(const formats::Palette& palette, int percent);

/// The 8-bit palette-indexed picture that everything of the original style draws into; turned
/// into true colour at the end of a frame. Row stride = width; sides 0..16384; value semantics.
class Framebuffer8 {
public:
    Framebuffer8() = default;
    /// Throws std::invalid_argument (after an error line) for a side below 0 or above 16384.
    explicit Framebuffer8(Size size, std::uint8_t fill = 0);

    /// Repaints every pixel with `fill`; the old contents are never kept. On a bad size or a
    /// failed allocation the buffer keeps its old size and pixels.
    void resize(Size size, std::uint8_t fill = 0);

    Size size() const { return size_; }
    std::int32_t width() const { return size_.width; }
    std::int32_t height() const { return size_.height; }
    std::span<const std::uint8_t> pixels() const { return pixels_; }
    std::span<std::uint8_t> pixels() { return pixels_; }

    /// Throws std::out_of_range outside the buffer.
    std::uint8_t at(Point point) const;
    /// Ignored outside the buffer: drawing code clips single pixels by calling this.
    void set(Point point, std::uint8_t index);
    bool contains(Point point) const {
        return point.x >= 0 && point.y >= 0 && point.x < size_.width && point.y < size_.height;
    }

    void clear(std::uint8_t index);
    /// Fills the part of `rect` inside the buffer.
    void fill(const Rect& rect, std::uint8_t index);

    /// Throws std::out_of_range unless 0 <= y < height.
    std::span<const std::uint8_t> row(std::int32_t y) const;
    std::span<std::uint8_t> row(std::int32_t y);

    /// The whole frame through `palette`; `out` takes the buffer's size, reusing its storage.
    void to_rgba(const formats::Palette& palette, Rgba32Image& out) const;
    /// `to_rgba`, then every region (clipped, in order, later ones winning) again through its own
    /// palette: for parts of the screen shown under another palette.
    void to_rgba_parts(const formats::Palette& palette, std::span<const PaletteRegion> regions, Rgba32Image& out) const;

    /// Converts only `parts` (clipped) again into `out` when it already holds a conversion of this
    /// frame's size, otherwise the whole frame: for a frame whose changed rectangles are known.
    void update_rgba(const formats::Palette& palette, std::span<const Rect> parts, Rgba32Image& out) const;

private:
    void check_row(std::int32_t y) const;
    /// Converts the pixels of `area` (inside the buffer) through the table's 32-bit RGBA words.
    void convert_area(const std::uint32_t* words, const Rect& area, Rgba32Image& out) const;

    Size size_;
    std::vector<std::uint8_t> pixels_;
};

} // namespace vlm::render
