#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include <vlm/render/geometry.hpp>

namespace vlm::render {

/// A run of one pixel row: columns x0 .. x1 - 1.
struct RowSpan {
    std::int32_t x0 = 0;
    std::int32_t x1 = 0;
    bool operator==(const RowSpan&) const = default;
};

/// The part of a map view the player can see: the view's rectangle without the windows over it.
class ClipRegion {
public:
    explicit ClipRegion(const Rect& bounds) : bounds_(bounds) {}

    /// Adds the part of `rect` inside the bounds; a part without width or height is not kept.
    void exclude(const Rect& rect);
    void exclude_all(std::span<const Rect> rects);
    /// Inside the bounds and outside every excluded rectangle.
    bool contains(std::int32_t x, std::int32_t y) const;
    /// The visible runs of row y, left to right.
    std::vector<RowSpan> row_spans(std::int32_t y) const;

    const Rect& bounds() const { return bounds_; }
    const std::vector<Rect>& excluded() const { return excluded_; }

private:
    Rect bounds_;
    std::vector<Rect> excluded_;
};

} // namespace vlm::render
