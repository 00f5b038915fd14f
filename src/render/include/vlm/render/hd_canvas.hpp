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
    /// Gives the HD rows y0..y1 that are still unfilled since the reset its fill, and widens those
    /// that are derived from a game row into the index plane.
    void fill_rows(std::int32_t y0, std::int32_t y1) const;
    void fill_unfilled(std::int32_t y0, std::int32_t y1) const;
    /// Widens the game rows of the derived HD rows y0..y1 into the index plane (whole game rows).
    void widen_derived(std::int32_t y0, std::int32_t y1) const;
    /// The HD rows y0..y1 are about to be written whole: they need no fill.
    void overwrite_rows(std::int32_t y0, std::int32_t y1);
    /// Copies the rows y0..y1 that share their indices with the last composition to its copy.
    void copy_out_rows(std::int32_t y0, std::int32_t y1);
    /// Before the HD rows y0..y1 are written (`whole`: every pixel of them).
    void prepare_write(std::int32_t y0, std::int32_t y1, bool whole);
    void fill_hd(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::uint8_t index);
    /// `n` game pixels of one row from `start` as `set` writes them, skipping those whose mark is 0
    /// (all written without marks): into the game row kept for its HD rows where `put_game_row`
    /// can, else widened once and stored into each HD row.
    void put_row(Point start, const std::uint8_t* indices, const std::uint8_t* marks, std::size_t n);
    /// `put_row` of the game pixels from `game` (of the area) into the game row kept for its HD
    /// rows, when they are all unfilled or derived (else false, nothing written).
    bool put_game_row(Point game, const std::uint8_t* indices, const std::uint8_t* marks, std::size_t n);
    /// Game row `game_y`, about to be written (`whole`: every pixel of it), when its HD rows are
    /// all unfilled or derived: from then on they are derived from it. Else null, nothing changed.
    std::uint8_t* game_row_to_write(std::int32_t game_y, bool whole);
    /// The game row holding the indices of derived HD row `y`.
    const std::uint8_t* source_row(std::int32_t y) const {
        return source_.data() + static_cast<std::size_t>(y / scale_) * static_cast<std::size_t>(area_.width);
    }

    /// `compose` without forgetting `out.composed`.
    void convert(const formats::Palette& current, const formats::Palette& base, std::span<const Rect> rects,
                 Rgba32Image& out) const;
    /// `out` (which has the canvas size) holds the last whole composition, made as it would be now
    /// but for rows whose indices changed since.
    bool holds_last_composition(const RgbaTable& table, std::span<const PaletteRegion> overlays,
                                const Rgba32Image& out) const;
    /// Converts every row without overrides or overlays (`changed_only`: those whose indices differ
    /// from those of the last whole composition), derived rows from their game rows.
    void convert_rows(const RgbaTable& table, Rgba32Image& out, bool changed_only) const;
    /// Widens the `composed_game` copies into `composed_indices_`, before the game rows change
    /// their size or scale.
    void widen_composed_game_rows();
    /// The game rows that the HD rows y0..y1 touch stop being derived. Each is widened first into
    /// its HD rows, all of them but (with `whole`) those in y0..y1, which are about to be written.
    void underive_rows(std::int32_t y0, std::int32_t y1, bool whole);

    Rect area_;
    std::int32_t scale_ = 1;
    Size size_;
    /// Reading the indices fills the rows still unfilled, which changes no value they read as.
    mutable std::vector<std::uint8_t> indices_;
    /// What each HD row holds: `unfilled` while nothing since `reset` (it reads as `reset_fill_`,
    /// written by the first access that needs it, as a draw usually overwrites rows whole),
    /// `composed_here` while it holds the indices the last whole composition converted, so that
    /// they are copied out only when the row is written, and `composed_game` when the copy is its
    /// game row in `composed_source_`. A row written a game row at a time since the reset (the usual
    /// draw without HD art) is `derived`: it reads as that row in `source_`, widened into `indices_` only when
    /// something reads or writes the HD rows (then also `widened`), and composition converts it
    /// from the game row. All HD rows of one game row are derived or widened together.
    static constexpr std::uint8_t unfilled = 1;
    static constexpr std::uint8_t composed_here = 2;
    static constexpr std::uint8_t composed_game = 4;
    static constexpr std::uint8_t derived = 8;
    static constexpr std::uint8_t widened = 16;
    mutable std::vector<std::uint8_t> rows_;
    mutable std::int32_t unfilled_count_ = 0;
    mutable std::int32_t here_count_ = 0;
    /// HD rows derived, and of them those not widened.
    std::int32_t derived_count_ = 0;
    mutable std::int32_t narrow_count_ = 0;
    std::uint8_t reset_fill_ = 0;
    std::vector<std::uint32_t> colours_;
    /// The game rows of the derived rows, area width by height.
    std::vector<std::uint8_t> source_;
    /// Room for one widened row and its marks.
    std::vector<std::uint8_t> wide_;
    /// The last whole composition without overlays or overrides: its number (0 none), palette and
    /// the indices it converted of the rows that no longer hold them (HD rows, or game rows for
    /// `composed_game`).
    mutable std::uint64_t composed_ = 0;
    mutable RgbaTable composed_table_{};
    mutable std::vector<std::uint8_t> composed_indices_;
    mutable std::vector<std::uint8_t> composed_source_;
    mutable std::uint32_t whole_compositions_ = 0;
};

/// Moves the pixels of a true-colour picture as `HdCanvas::scroll` moves its planes.
void scroll_image(Rgba32Image& image, Point delta);

} // namespace vlm::render
