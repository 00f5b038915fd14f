#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include <vlm/formats/hd_image.hpp>
#include <vlm/formats/palette.hpp>
#include <vlm/render/framebuffer.hpp>
#include <vlm/render/geometry.hpp>

namespace vlm::render {

/// The largest HD scale.
inline constexpr std::int32_t max_hd_scale = 4;

/// A rectangle of the game canvas at an integer scale, for HD art. Holds palette indices like the
/// framebuffer, so palette effects still apply, and beside them optional true-colour overrides
/// (0 none, else 0x01RRGGBB) that composition shifts with their palette entry. A reset leaves the
/// fill to the first access of each row, so even reading a canvas must not happen from two threads
/// at once.
class HdCanvas {
public:
    struct BlitOptions {
        bool mirror = false;
        /// Skip pixels of index 0 without a colour.
        bool transparent = false;
        /// When 0 or more, at most scale x max_rows image rows.
        std::int32_t max_rows = -1;
        const std::array<std::uint8_t, 256>* remap = nullptr;
        /// Recolours the overrides of remapped pixels.
        const formats::Palette* palette = nullptr;
    };

    /// Throws std::invalid_argument (after an error line) for a scale outside 1..4 or a side
    /// above 16384 HD pixels.
    void reset(const Rect& area, std::int32_t scale, std::uint8_t fill);
    /// One game pixel as a scale x scale block; outside the area ignored.
    void set(Point game, std::uint8_t index);
    void fill(const Rect& game, std::uint8_t index);
    void copy_from(const Framebuffer8& picture, const Rect& game);
    /// The game pixels of row `y` from column `x` on whose mark is not 0, as `set` would write them.
    void set_marked(Point start, std::span<const std::uint8_t> indices, std::span<const std::uint8_t> marks);
    /// Throws std::out_of_range outside the canvas.
    std::uint8_t index_at(Point hd) const;
    std::uint32_t colour_at(Point hd) const;
    /// Moves both planes; the uncovered strips keep what they held.
    void scroll(Point delta);
    /// Never throws; an image of another scale is logged and skipped.
    void blit(const formats::HdImage& image, Point at, const Rect& clip, const BlitOptions& options);
    /// Converts the rectangles (HD pixels, not clipped) into `out`, which has the canvas size.
    /// `out` no longer counts as a whole composition of the canvas.
    void compose(const formats::Palette& current, const formats::Palette& base, std::span<const Rect> rects,
                 Rgba32Image& out) const;
    /// Sizes `out`, converts everything, then each overlay (game pixels) through its own palette.
    /// When `out` holds this canvas's last composition (its `composed` tells), that had the same
    /// palette and neither overlays nor overrides, only the rows whose indices changed since are
    /// converted again. Two compositions of one canvas must not run at the same time.
    void compose_all(const formats::Palette& current, const formats::Palette& base,
                     std::span<const PaletteRegion> overlays, Rgba32Image& out) const;
    /// Only the rectangles when `out` already fits, else everything.
    void compose_dirty(const formats::Palette& current, const formats::Palette& base, std::span<const Rect> rects,
                       Rgba32Image& out) const;

    const Rect& area() const { return area_; }
    std::int32_t scale() const { return scale_; }
    Size size() const { return size_; }
    std::span<const std::uint8_t> indices() const {
        fill_rows(0, size_.height);
        return indices_;
    }
    std::span<const std::uint32_t> colours() const { return colours_; }
    std::size_t offset_of(Point hd) const {
        return static_cast<std::size_t>(hd.y) * static_cast<std::size_t>(size_.width) + static_cast<std::size_t>(hd.x);
    }

private:
    void check(Point hd) const;
    /// Gives the HD rows y0..y1 that are still unfilled since the reset its fill.
    void fill_rows(std::int32_t y0, std::int32_t y1) const;
    /// The HD rows y0..y1 are about to be written whole: they need no fill.
    void overwrite_rows(std::int32_t y0, std::int32_t y1);
    void fill_hd(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::uint8_t index);
    /// `n` game pixels of one row from `start` as `set` writes them, skipping those whose mark is 0
    /// (all written without marks): a row at a time, widened once and stored into each HD row.
    void put_row(Point start, const std::uint8_t* indices, const std::uint8_t* marks, std::size_t n);

    /// `compose` without forgetting `out.composed`; each row's indices are also copied to `keep`
    /// (laid out as the canvas) when given.
    void convert(const formats::Palette& current, const formats::Palette& base, std::span<const Rect> rects,
                 Rgba32Image& out, std::uint8_t* keep) const;
    /// `out` (which has the canvas size) holds the last whole composition, made as it would be now
    /// but for rows whose indices changed since.
    bool holds_last_composition(const RgbaTable& table, std::span<const PaletteRegion> overlays,
                                const Rgba32Image& out) const;
    /// Converts again the rows whose indices differ from those of the last whole composition.
    void convert_changed_rows(const RgbaTable& table, Rgba32Image& out) const;

    Rect area_;
    std::int32_t scale_ = 1;
    Size size_;
    /// Reading the indices fills the rows still unfilled, which changes no value they read as.
    mutable std::vector<std::uint8_t> indices_;
    /// Per HD row, 1 while it holds nothing since `reset` and reads as `reset_fill_`: the fill
    /// is written by the first access that needs it, as a draw usually overwrites the rows whole.
    mutable std::vector<std::uint8_t> unfilled_;
    mutable std::int32_t unfilled_count_ = 0;
    std::uint8_t reset_fill_ = 0;
    std::vector<std::uint32_t> colours_;
    /// Room for one widened row and its marks.
    std::vector<std::uint8_t> wide_;
    /// The last whole composition without overlays or overrides: its number (0 none), palette and
    /// the indices it converted.
    mutable std::uint64_t composed_ = 0;
    mutable RgbaTable composed_table_{};
    mutable std::vector<std::uint8_t> composed_indices_;
    mutable std::uint32_t whole_compositions_ = 0;
};

/// Moves the pixels of a true-colour picture as `HdCanvas::scroll` moves its planes.
void scroll_image(Rgba32Image& image, Point delta);

} // namespace vlm::render
