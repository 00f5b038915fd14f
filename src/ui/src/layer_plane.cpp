/*
 * Keeps one 16-bit tag per pixel that tells which picture placement, if any, covers it, and turns
 * a tag and a screen point back into a pixel of that picture. tag_for hands out the tags, the
 * marking and filling methods store them, and source_point resolves them. Beside the tags,
 * row_owners_ remembers for a row whether a single tag fills it, so that repeated writes can be
 * skipped. Changes made by mark and set_point gather in one dirty rectangle until take_dirty
 * fetches and clears it.
 */
#include <vlm/ui/layer_plane.hpp>

#include <algorithm>
#include <limits>
#include <utility>

#include <vlm/core/log.hpp>

#include "tag_rows.hpp"

namespace vlm::ui {
namespace {

// Lower tags name no placement, so placements_[0] has tag 2 and placements_[5] has tag 7.
constexpr std::uint16_t first_placement_tag = 2;

std::size_t index_of(render::Size size, std::int32_t x, std::int32_t y) {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(size.width) + static_cast<std::size_t>(x);
}

} // namespace

// Maps a coordinate on a stretched picture to one in its source of `size` pixels, or to -1 outside
// it. Coordinates in the band all show `source`, and later ones move back by the band's length.
// With size 100, a band from 40 to 59 and source 40, 45 and 60 both give 40, 119 gives 99 and 120
// gives -1.
std::int32_t stretch_coordinate(std::int32_t coordinate, std::int32_t size, std::int32_t band_length,
                                std::int32_t band_start, std::int32_t source) {
    const std::int64_t c = coordinate;
    std::int64_t f = c;
    if (band_length > 0 && c >= band_start) f = c < std::int64_t{band_start} + band_length ? source : c - band_length;
    if (c < 0 || f < 0 || f >= size) return -1;
    return static_cast<std::int32_t>(f);
}

void LayerPlane::reset(render::Size size) {
    size_ = {std::max(size.width, 0), std::max(size.height, 0)};
    tags_.assign(static_cast<std::size_t>(size_.width) * static_cast<std::size_t>(size_.height), no_tag);
    row_owners_.assign(static_cast<std::size_t>(size_.height), no_tag);
    placements_.clear();
    dirty_ = {0, 0, size_.width, size_.height};
    ++generation_;
}

void LayerPlane::mark(const render::Rect& area, std::uint16_t tag) {
    const std::int32_t x0 = std::max(area.x, 0);
    const std::int32_t y0 = std::max(area.y, 0);
    const auto x1 = static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{area.x} + area.width, size_.width));
    const auto y1 = static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{area.y} + area.height, size_.height));
    if (x0 >= x1 || y0 >= y1) return;
    for (std::int32_t y = y0; y < y1; ++y) {
        // A row that this tag already fills is neither written nor made dirty; the scan below does
        // the same for a stretch that already holds the tag.
        if (row_owners_[static_cast<std::size_t>(y)] == tag) continue;
        const auto tags = std::span(tags_).subspan(index_of(size_, x0, y), static_cast<std::size_t>(x1 - x0));
        if (detail::all_equal(tags, tag)) continue;
        detail::fill(tags, tag);
        wrote(y, x0, x1, tag);
        add_dirty({x0, y, x1 - x0, 1});
    }
}

// Unlike mark, this leaves dirty_ alone even when tags change, so take_dirty does not report the
// row on its own account.
void LayerPlane::fill_row(std::int32_t x, std::int32_t y, std::int32_t count, std::uint16_t tag) {
    if (y < 0 || y >= size_.height || row_owners_[static_cast<std::size_t>(y)] == tag) return;
    const std::int32_t x0 = std::max(x, 0);
    const auto x1 = static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{x} + count, size_.width));
    if (x0 >= x1) return;
    detail::fill(std::span(tags_).subspan(index_of(size_, x0, y), static_cast<std::size_t>(x1 - x0)), tag);
    wrote(y, x0, x1, tag);
}

// Keeps the row cache true after columns x0 to x1 - 1 were written. A partial write with the
// owner's own tag changes nothing; with another tag the row becomes unknown. A write that bypassed
// this and left the old owner in place would make mark skip rows that need filling.
void LayerPlane::wrote(std::int32_t y, std::int32_t x0, std::int32_t x1, std::uint16_t tag) {
    std::int32_t& owner = row_owners_[static_cast<std::size_t>(y)];
    if (x0 == 0 && x1 == size_.width)
        owner = tag;
    else if (owner != tag)
        owner = unknown_row;
}

std::span<const std::uint16_t> LayerPlane::row(std::int32_t x, std::int32_t y) const {
    if (y < 0 || y >= size_.height || x >= size_.width) return {};
    const std::int32_t from = std::max(x, 0);
    return std::span(tags_).subspan(index_of(size_, from, y), static_cast<std::size_t>(size_.width - from));
}

// Always rescans the row and caches the result. y must be in range, because row_owners_ is indexed
// unchecked. mixed_row and unknown_row have to lie outside the 16-bit tag range, since owners are
// compared with tags directly.
std::optional<std::uint16_t> LayerPlane::learn_row_owner(std::int32_t y) {
    const auto tags = std::as_const(*this).row(0, y);
    const bool one = tags.empty() || detail::all_equal(tags, tags.front());
    std::int32_t& owner = row_owners_[static_cast<std::size_t>(y)];
    owner = !one ? mixed_row : tags.empty() ? no_tag : tags.front();
    if (owner == mixed_row) return std::nullopt;
    return static_cast<std::uint16_t>(owner);
}

void LayerPlane::set_point(render::Point point, std::uint16_t tag) {
    if (point.x < 0 || point.y < 0 || point.x >= size_.width || point.y >= size_.height) return;
    std::uint16_t& stored = tags_[index_of(size_, point.x, point.y)];
    if (stored == tag) return;
    stored = tag;
    wrote(point.y, point.x, point.x + 1, tag);
    add_dirty({point.x, point.y, 1, 1});
}

std::uint16_t LayerPlane::tag_at(render::Point point) const {
    if (point.x < 0 || point.y < 0 || point.x >= size_.width || point.y >= size_.height) return no_tag;
    return tags_[index_of(size_, point.x, point.y)];
}

// The caller may write anything through the span, so the owner is dropped beforehand and nothing
// is made dirty. Writing through an old span after learn_row_owner has run leaves a stale owner
// behind.
std::span<std::uint16_t> LayerPlane::row(std::int32_t x, std::int32_t y) {
    const auto tags = std::as_const(*this).row(x, y);
    if (tags.empty()) return {};
    row_owners_[static_cast<std::size_t>(y)] = unknown_row;
    return std::span(tags_).subspan(static_cast<std::size_t>(tags.data() - tags_.data()), tags.size());
}

void LayerPlane::add_dirty(const render::Rect& area) {
    if (area.empty()) return;
    if (dirty_.empty()) {
        dirty_ = area;
        return;
    }
    // 64-bit sums keep the right and bottom edges from overflowing when an area lies near the
    // limits of 32 bits.
    const std::int64_t left = std::min(dirty_.x, area.x);
    const std::int64_t top = std::min(dirty_.y, area.y);
    const std::int64_t right = std::max(std::int64_t{dirty_.x} + dirty_.width, std::int64_t{area.x} + area.width);
    const std::int64_t bottom = std::max(std::int64_t{dirty_.y} + dirty_.height, std::int64_t{area.y} + area.height);
    const auto capped = [](std::int64_t v) {
        return static_cast<std::int32_t>(std::min<std::int64_t>(v, std::numeric_limits<std::int32_t>::max()));
    };
    dirty_ = {static_cast<std::int32_t>(left), static_cast<std::int32_t>(top), capped(right - left),
              capped(bottom - top)};
}

render::Rect LayerPlane::take_dirty() {
    return std::exchange(dirty_, render::Rect{});
}

// Equal placements share a tag. When the table is full, all tags are wiped and numbering restarts
// at 2, so tags held from before mean nothing; the raised generation_ shows this. max_placements
// may be at most 65534, or the last tag would not fit in 16 bits.
std::uint16_t LayerPlane::tag_for(const PicturePlacement& placement) {
    const auto found = std::find(placements_.begin(), placements_.end(), placement);
    if (found != placements_.end())
        return static_cast<std::uint16_t>(found - placements_.begin() + first_placement_tag);
    if (placements_.size() >= max_placements) {
        VLM_LOG("ui", debug, "layer plane: {} picture placements, starting over", placements_.size());
        std::fill(tags_.begin(), tags_.end(), no_tag);
        std::fill(row_owners_.begin(), row_owners_.end(), no_tag);
        placements_.clear();
        dirty_ = {0, 0, size_.width, size_.height};
        ++generation_;
    }
    placements_.push_back(placement);
    return static_cast<std::uint16_t>(placements_.size() - 1 + first_placement_tag);
}

// The pointer goes into placements_, so a later tag_for or reset can invalidate it.
const PicturePlacement* LayerPlane::placement(std::uint16_t tag) const {
    if (tag < first_placement_tag) return nullptr;
    const std::size_t index = tag - first_placement_tag;
    return index < placements_.size() ? &placements_[index] : nullptr;
}

std::optional<render::Point> LayerPlane::source_point(std::uint16_t tag, render::Point screen) const {
    const PicturePlacement* p = placement(tag);
    if (!p || !p->picture) return std::nullopt;
    const PictureLayout& l = p->layout;
    const auto width = static_cast<std::int32_t>(std::min<std::uint32_t>(p->picture->width, INT32_MAX));
    const auto height = static_cast<std::int32_t>(std::min<std::uint32_t>(p->picture->height, INT32_MAX));
    // Points left of or above the picture become -1, which stretch_coordinate rejects, however far
    // away they are.
    const auto dx = static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{screen.x} - l.x, -1, INT32_MAX));
    const auto dy = static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{screen.y} - l.y, -1, INT32_MAX));
    const std::int32_t sx = stretch_coordinate(dx, width, l.band_width, l.band_x, l.source_x);
    const std::int32_t sy = stretch_coordinate(dy, height, l.band_height, l.band_y, l.source_y);
    if (sx < 0 || sy < 0) return std::nullopt;
    return render::Point{sx, sy};
}

} // namespace vlm::ui
