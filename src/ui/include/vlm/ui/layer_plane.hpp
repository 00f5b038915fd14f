#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <vlm/formats/indexed_image.hpp>
#include <vlm/render/geometry.hpp>

namespace vlm::ui {

/// Where and how a picture is drawn: its top-left pixel on the screen and two optional stretch
/// bands, each repeating one picture column (row) over `band_width` (`band_height`) screen columns
/// (rows) inserted at picture column `band_x` (row `band_y`).
struct PictureLayout {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t band_width = 0;
    std::int32_t band_height = 0;
    std::int32_t band_x = 0;
    std::int32_t band_y = 0;
    std::int32_t source_x = 0;
    std::int32_t source_y = 0;

    bool operator==(const PictureLayout&) const = default;
};

/// A placed picture; the picture is compared by identity.
struct PicturePlacement {
    const formats::IndexedImage* picture = nullptr;
    PictureLayout layout;

    bool operator==(const PicturePlacement&) const = default;
};

/// The picture column (row) that a coordinate measured from a placed picture's origin shows, or
/// -1 when it shows none: before the band the coordinate itself, inside it `source`, after it the
/// coordinate less the band's length.
std::int32_t stretch_coordinate(std::int32_t coordinate, std::int32_t size, std::int32_t band_length,
                                std::int32_t band_start, std::int32_t source);

/// For every pixel of the screen, the placed picture that drew it last (a 16-bit owner tag), and
/// the smallest rectangle that changed since it was last taken.
class LayerPlane {
public:
    /// No picture.
    static constexpr std::uint16_t no_tag = 0;
    /// Never handed out by tag_for: left to the application's own areas.
    static constexpr std::uint16_t application_tag = 1;
    /// At most this many placements at a time, so that tags stay below 4098.
    static constexpr std::size_t max_placements = 4096;

    /// A new size (sides below 0 count as 0), every tag 0, no placements, all of it changed.
    void reset(render::Size size);
    /// Sets the tags of the part of `area` inside the plane; only rows that change widen the
    /// changed rectangle.
    void mark(const render::Rect& area, std::uint16_t tag);
    void set_point(render::Point point, std::uint16_t tag);
    /// 0 outside the plane.
    std::uint16_t tag_at(render::Point point) const;
    /// The tags of row y from column max(x, 0) to the row's end; empty outside the plane. The
    /// span may be written, so the plane forgets what it knew of the row's owner.
    std::span<std::uint16_t> row(std::int32_t x, std::int32_t y);
    std::span<const std::uint16_t> row(std::int32_t x, std::int32_t y) const;
    /// The tag of every pixel of row y when the row has one owner, else (and outside the plane)
    /// none. Kept up to date where the plane is written, so that it costs no scan of the row,
    /// except once after the row was handed out by `row`.
    std::optional<std::uint16_t> row_owner(std::int32_t y) {
        if (y < 0 || y >= size_.height) return std::nullopt;
        const std::int32_t owner = row_owners_[static_cast<std::size_t>(y)];
        if (owner >= 0) return static_cast<std::uint16_t>(owner);
        return owner == mixed_row ? std::nullopt : learn_row_owner(y);
    }
    /// Sets `count` tags of row y from column x (both clipped to the plane) without widening the
    /// changed rectangle: for a caller that adds it once for many rows.
    void fill_row(std::int32_t x, std::int32_t y, std::int32_t count, std::uint16_t tag);
    void add_dirty(const render::Rect& area);
    /// The changed rectangle, which is then empty again.
    render::Rect take_dirty();
    /// The tag of this placement; a new one is registered. At the cap every tag and placement is
    /// dropped and numbering starts over.
    std::uint16_t tag_for(const PicturePlacement& placement);
    /// Null for tags 0 and 1 and for tags without a placement.
    const PicturePlacement* placement(std::uint16_t tag) const;
    /// The picture pixel that a screen pixel of this tag shows.
    std::optional<render::Point> source_point(std::uint16_t tag, render::Point screen) const;

    render::Size size() const { return size_; }
    /// Counts the times every tag and placement was dropped: a kept tag means nothing after that.
    std::uint64_t generation() const { return generation_; }
    const render::Rect& dirty() const { return dirty_; }
    const std::vector<PicturePlacement>& placements() const { return placements_; }

private:
    static constexpr std::int32_t mixed_row = -1;
    static constexpr std::int32_t unknown_row = -2;

    /// Tags [x0, x1) of row y were set to `tag`.
    void wrote(std::int32_t y, std::int32_t x0, std::int32_t x1, std::uint16_t tag);
    /// Scans a row whose owner is unknown and keeps what it found.
    std::optional<std::uint16_t> learn_row_owner(std::int32_t y);

    render::Size size_;
    std::uint64_t generation_ = 0;
    std::vector<std::uint16_t> tags_;
    /// Per row: its one owner tag, or mixed_row, or unknown_row until the next row_owner scans it.
    std::vector<std::int32_t> row_owners_;
    std::vector<PicturePlacement> placements_;
    render::Rect dirty_;
};

} // namespace vlm::ui
