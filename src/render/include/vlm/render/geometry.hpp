#pragma once
#include <cstdint>

namespace vlm::render {

/// A pixel or cell position; x grows to the right, y downwards, (0, 0) is the top-left pixel.
struct Point {
    std::int32_t x = 0;
    std::int32_t y = 0;

    bool operator==(const Point&) const = default;
};

struct Size {
    std::int32_t width = 0;
    std::int32_t height = 0;

    bool operator==(const Size&) const = default;
};

/// A half-open area: columns x .. x + width - 1, rows y .. y + height - 1. A width or height of
/// 0 or less covers nothing.
struct Rect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;

    bool operator==(const Rect&) const = default;
    bool empty() const { return width <= 0 || height <= 0; }
};

/// The part of `rect` inside (0, 0, bounds); the sums are formed in 64 bits, so a rectangle near
/// the int32 limits neither wraps nor fails. Empty (width or height 0) when nothing is left.
Rect clip_rect(const Rect& rect, Size bounds);
/// The part the two rectangles share, in 64-bit sums as `clip_rect`; empty when none.
Rect intersect_rect(const Rect& a, const Rect& b);

} // namespace vlm::render
