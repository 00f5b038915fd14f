/*
 * Cuts a rectangle down to the part it shares with an area starting at (0, 0) or with another
 * rectangle, taking the right and bottom edges as the first pixel outside.
 */
#include <vlm/render/geometry.hpp>

#include <algorithm>

namespace vlm::render {

Rect clip_rect(const Rect& rect, Size bounds) {
    const std::int64_t x0 = std::max<std::int64_t>(rect.x, 0);
    const std::int64_t y0 = std::max<std::int64_t>(rect.y, 0);
    // The sum is made in 64 bits, as x + width can pass the 32-bit range. A rect at x = -5 of
    // width 20 in bounds 10 wide gives 0 to 10.
    const std::int64_t x1 = std::min<std::int64_t>(std::int64_t{rect.x} + rect.width, bounds.width);
    const std::int64_t y1 = std::min<std::int64_t>(std::int64_t{rect.y} + rect.height, bounds.height);
    if (x1 <= x0 || y1 <= y0) return {};
    return {static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0), static_cast<std::int32_t>(x1 - x0),
            static_cast<std::int32_t>(y1 - y0)};
}

Rect intersect_rect(const Rect& a, const Rect& b) {
    const std::int64_t x0 = std::max<std::int64_t>(a.x, b.x);
    const std::int64_t y0 = std::max<std::int64_t>(a.y, b.y);
    const std::int64_t x1 = std::min(std::int64_t{a.x} + a.width, std::int64_t{b.x} + b.width);
    const std::int64_t y1 = std::min(std::int64_t{a.y} + a.height, std::int64_t{b.y} + b.height);
    // Rects that merely touch share no pixel.
    if (x1 <= x0 || y1 <= y0) return {};
    return {static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0), static_cast<std::int32_t>(x1 - x0),
            static_cast<std::int32_t>(y1 - y0)};
}

} // namespace vlm::render
