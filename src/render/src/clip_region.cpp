/*
 * Keeps a bounding rectangle with holes cut out of it, and tells whether a point is still visible
 * or which runs of a row are. Holes are trimmed to the bounds when they are added but never
 * merged, so they may overlap or repeat. The queries absorb that overlap, each working from the
 * same list of holes.
 */
#include <vlm/render/clip_region.hpp>

#include <algorithm>

namespace vlm::render {
namespace {

// Edges are formed in 64 bits: a rectangle near the int32 limits must neither wrap nor fail.
std::int64_t right_of(const Rect& r) {
    return std::int64_t{r.x} + r.width;
}
std::int64_t bottom_of(const Rect& r) {
    return std::int64_t{r.y} + r.height;
}
bool covers(const Rect& r, std::int64_t x, std::int64_t y) {
    return !r.empty() && x >= r.x && x < right_of(r) && y >= r.y && y < bottom_of(r);
}

} // namespace

void ClipRegion::exclude(const Rect& rect) {
    if (rect.empty() || bounds_.empty()) return;
    const std::int64_t left = std::max(rect.x, bounds_.x);
    const std::int64_t top = std::max(rect.y, bounds_.y);
    const std::int64_t right = std::min(right_of(rect), right_of(bounds_));
    const std::int64_t bottom = std::min(bottom_of(rect), bottom_of(bounds_));
    // A hole that misses the bounds, or only touches an edge, has no area left and is not stored.
    if (right <= left || bottom <= top) return;
    excluded_.push_back({static_cast<std::int32_t>(left), static_cast<std::int32_t>(top),
                         static_cast<std::int32_t>(right - left), static_cast<std::int32_t>(bottom - top)});
}

void ClipRegion::exclude_all(std::span<const Rect> rects) {
    for (const Rect& rect : rects)
        exclude(rect);
}

bool ClipRegion::contains(std::int32_t x, std::int32_t y) const {
    if (!covers(bounds_, x, y)) return false;
    return std::none_of(excluded_.begin(), excluded_.end(), [&](const Rect& r) { return covers(r, x, y); });
}

std::vector<RowSpan> ClipRegion::row_spans(std::int32_t y) const {
    std::vector<RowSpan> spans;
    if (bounds_.empty() || y < bounds_.y || y >= bottom_of(bounds_)) return spans;
    std::vector<std::pair<std::int64_t, std::int64_t>> covered;
    for (const Rect& r : excluded_)
        if (!r.empty() && y >= r.y && y < bottom_of(r)) covered.emplace_back(r.x, right_of(r));
    // Sorting by start lets one sweep find the gaps: bounds 0..10 with holes 2..5 and 4..7 give
    // the spans 0..2 and 7..10.
    std::sort(covered.begin(), covered.end());
    std::int64_t cursor = bounds_.x;
    for (const auto& [start, end] : covered) {
        if (start > cursor) spans.push_back({static_cast<std::int32_t>(cursor), static_cast<std::int32_t>(start)});
        // The maximum matters for a hole nested in an earlier one, which must not pull the cursor
        // back.
        cursor = std::max(cursor, end);
    }
    if (cursor < right_of(bounds_))
        spans.push_back({static_cast<std::int32_t>(cursor),
                         static_cast<std::int32_t>(std::min<std::int64_t>(right_of(bounds_), INT32_MAX))});
    return spans;
}

} // namespace vlm::render
