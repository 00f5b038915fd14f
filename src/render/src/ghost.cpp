/*
 * Previews a map change by painting one strip of the screen from the map before and after it, then
 * laying the pixels that differ over a frame. changed_cells finds the cells the strip must cover,
 * draw_ghost paints both pictures into a GhostShape, and draw_ghost_shape picks a colour for a
 * differing pixel by its kind. With a GhostShade the colours are blended and matched to the
 * palette; without one, pixel patterns and fixed indices take their place. Drawn pixels go through
 * a PixelLog, so that undo on the same frame brings back what they covered.
 */
#include <vlm/render/ghost.hpp>

#include <algorithm>

#include <vlm/core/log.hpp>
#include <vlm/render/cell_geometry.hpp>
#include <vlm/render/palette_match.hpp>

namespace vlm::render {
namespace {

constexpr std::size_t layer_cells = 128 * 128;
// Screen pixels added to the left and right of the changed cells, so that art reaching up to this
// far sideways out of them is still compared.
constexpr std::int32_t ghost_margin = 32;

constexpr std::array<std::int32_t, 3> red_tint = {240, 32, 32};
constexpr std::array<std::int32_t, 3> amber_tint = {255, 192, 48};
constexpr std::array<std::int32_t, 3> green_tint = {48, 208, 64};

/// The fixed indices the kinds use without a palette.
constexpr std::uint8_t red_index = 187, amber_index = 183, green_index = 203;

// Right and bottom edges are summed in 64 bits so that they cannot overflow; rects without a
// common pixel give the default Rect.
Rect intersect(const Rect& a, const Rect& b) {
    const std::int64_t x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const std::int64_t x1 = std::min<std::int64_t>(std::int64_t{a.x} + a.width, std::int64_t{b.x} + b.width);
    const std::int64_t y1 = std::min<std::int64_t>(std::int64_t{a.y} + a.height, std::int64_t{b.y} + b.height);
    if (x1 <= x0 || y1 <= y0) return {};
    return {static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0), static_cast<std::int32_t>(x1 - x0),
            static_cast<std::int32_t>(y1 - y0)};
}

// Left and top edges count as inside, right and bottom do not, so a pixel on the border of two
// adjoining rects belongs to one of them.
bool inside(const Rect& r, Point p) {
    return r.x <= p.x && p.x < r.x + r.width && r.y <= p.y && p.y < r.y + r.height;
}

// `given` is false where a kind leaves the frame's pixel alone; `value` cannot say so itself,
// since 0 is an index like the others.
struct KindPixel {
    bool given = false;
    std::uint8_t value = 0;
};

// draw_ghost_shape passes the pixel of the map after the change as `n` and the pixel the frame
// shows now as `c`. An unknown kind gives nothing, so it draws nothing.
KindPixel kind_pixel(std::uint8_t kind, GhostShade* shade, std::uint8_t n, std::uint8_t c, Point p) {
    const bool w = ghost_checker(p);
    if (shade) {
        switch (kind) {
        case 0:
            return {true, shade->mix(n, c)};
        case 1:
            return {true, shade->mix(shade->tint_red(n), c)};
        case 2:
            return {true, shade->mix(shade->tint_amber(c), n)};
        case 3:
            return {true, shade->tint_red(c)};
        case 4:
            // Blending with `c` twice leaves about a quarter of `n`: channels 200 and 100 give
            // 150, then 125, as near as the palette comes to those.
            return {true, shade->mix(shade->mix(n, c), c)};
        case 5:
            return {true, shade->tint_green(c)};
        default:
            return {};
        }
    }
    // Without a shade, `w` deals the pixels out like a chessboard between two indices. The pattern
    // depends on the frame position alone, so shapes side by side join without a seam.
    switch (kind) {
    case 0:
        return {true, w ? c : n};
    case 1:
        return {true, w ? red_index : n};
    case 2:
        return {true, w ? amber_index : c};
    case 3:
        return {true, w ? red_index : c};
    case 4:
        // One pixel of each 2x2 block takes `n`, the same quarter share as the double blend above;
        // the other three are not drawn.
        if (p.x % 2 == 0 && p.y % 2 == 0) return {true, n};
        return {};
    case 5:
        return {true, w ? green_index : c};
    default:
        return {};
    }
}

} // namespace

// Palette matches are looked up on first use and kept in these tables. Nothing here clears them
// again, so they hold for the palette bytes they were made from.
GhostShade::GhostShade(const formats::Palette& palette) : palette_(palette), pairs_(256 * 256, unknown) {
    red_.fill(unknown);
    amber_.fill(unknown);
    green_.fill(unknown);
}

std::uint8_t GhostShade::nearest(std::int32_t red, std::int32_t green, std::int32_t blue) const {
    return nearest_palette_index(palette_.bytes, red, green, blue);
}

// The blend is the same in either order, so the pair is sorted and shares one entry: 9 and 4 use
// entry 4 * 256 + 9 = 1033. A found index is at most 255, so bit 15 marks an entry not yet worked
// out.
std::uint8_t GhostShade::mix(std::uint8_t a, std::uint8_t b) {
    const std::uint8_t lo = std::min(a, b), hi = std::max(a, b);
    std::uint16_t& entry = pairs_[lo * 256u + hi];
    if (entry & 0x8000u) {
        const auto x = palette_.entry(lo), y = palette_.entry(hi);
        // Adding 1 before the shift rounds halves up: 10 and 13 give 12.
        entry = nearest((x[0] + y[0] + 1) >> 1, (x[1] + y[1] + 1) >> 1, (x[2] + y[2] + 1) >> 1);
    }
    return static_cast<std::uint8_t>(entry);
}

// Same scheme as the pairs in mix, with one table per tint colour, indexed by the pixel to be
// tinted.
std::uint8_t GhostShade::tint(std::array<std::uint16_t, 256>& table, const std::array<std::int32_t, 3>& colour,
                              std::uint8_t index) {
    std::uint16_t& entry = table[index];
    if (entry & 0x8000u) {
        const auto base = palette_.entry(index);
        // 45 parts tint to 55 parts palette colour, where the 50 rounds to the nearest: tint 240
        // over base 100 is (10800 + 5500 + 50) / 100 = 163.
        const auto channel = [&](std::size_t k) { return (45 * colour[k] + 55 * base[k] + 50) / 100; };
        entry = nearest(channel(0), channel(1), channel(2));
    }
    return static_cast<std::uint8_t>(entry);
}

std::uint8_t GhostShade::tint_red(std::uint8_t index) {
    return tint(red_, red_tint, index);
}
std::uint8_t GhostShade::tint_amber(std::uint8_t index) {
    return tint(amber_, amber_tint, index);
}
std::uint8_t GhostShade::tint_green(std::uint8_t index) {
    return tint(green_, green_tint, index);
}

// The old value is read before the write, as undo needs it. Points outside the frame are neither
// drawn nor logged.
void PixelLog::set(Framebuffer8& frame, Point p, std::uint8_t v) {
    if (!frame.contains(p)) return;
    entries_.push_back({p, frame.at(p)});
    frame.set(p, v);
}

// Goes from the newest entry to the oldest, so that a pixel drawn twice ends at its first value:
// after 5, 9, 12 the log gives back 9, then 5.
void PixelLog::undo(Framebuffer8& frame) {
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
        frame.set(it->at, it->old);
    entries_.clear();
}

// Pixels inside one of the rects keep what the frame shows now. Their entries are dropped with the
// rest, so a later undo cannot bring the old values back there.
void PixelLog::undo_outside(Framebuffer8& frame, std::span<const Rect> rects) {
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
        if (std::none_of(rects.begin(), rects.end(), [&](const Rect& r) { return inside(r, it->at); }))
            frame.set(it->at, it->old);
    entries_.clear();
}

bool ghost_checker(Point p) {
    return ((p.x + p.y) & 1) != 0;
}

// Says for each record whether one of its bytes differs: with records of 12 bytes, a difference at
// byte 30 marks record 2. The result is empty when the sizes differ or do not divide evenly, and
// changed_cells then takes no record as changed.
std::vector<bool> record_changes(std::span<const std::uint8_t> x, std::span<const std::uint8_t> y,
                                 std::size_t record_size) {
    if (x.size() != y.size() || record_size == 0 || x.size() % record_size != 0) return {};
    std::vector<bool> changed(x.size() / record_size);
    for (std::size_t k = 0; k < x.size(); ++k)
        if (x[k] != y[k]) changed[k / record_size] = true;
    return changed;
}

// A cell counts as changed when its own bytes differ, or when a table record it refers to does,
// since such a record alters the look of cells whose own bytes stayed the same.
std::vector<Point> changed_cells(const world::MapData& a, const world::MapData& b) {
    const world::MapFiles &fa = a.files, &fb = b.files;
    const std::vector<bool> types = record_changes(fa.db, fb.db, 16);
    const std::vector<bool> tracks = record_changes(fa.dr, fb.dr, 12);
    if (fa.mb.size() != layer_cells || fb.mb.size() != layer_cells) {
        VLM_LOG("render", error, "ghost preview: map layers of {} / {} bytes, expected {}", fa.mb.size(), fb.mb.size(),
                layer_cells);
        return {};
    }
    // Each layer named by its own sizes.
    if (fa.mr.size() != 2 * layer_cells || fb.mr.size() != 2 * layer_cells) {
        VLM_LOG("render", error, "ghost preview: map layers of {} / {} bytes, expected {}", fa.mr.size(), fb.mr.size(),
                2 * layer_cells);
        return {};
    }
    // These two layers may be shorter than the map; a cell past the end of either side counts as
    // equal instead of being read out of range.
    const auto same_or_past = [](const std::vector<std::uint8_t>& x, const std::vector<std::uint8_t>& y,
                                 std::size_t i) { return i >= x.size() || i >= y.size() || x[i] == y[i]; };
    std::vector<Point> cells;
    for (std::size_t i = 0; i < layer_cells; ++i) {
        const bool layers_equal = fa.mb[i] == fb.mb[i] && fa.mr[2 * i] == fb.mr[2 * i] &&
                                  fa.mr[2 * i + 1] == fb.mr[2 * i + 1] && same_or_past(fa.mh, fb.mh, i) &&
                                  same_or_past(fa.ma, fb.ma, i);
        // The word is stored low byte first. Taking it from `fb` alone is enough: if the two maps
        // disagree on it, `layers_equal` is already false.
        const auto word = static_cast<std::uint16_t>(fb.mr[2 * i] | fb.mr[2 * i + 1] << 8);
        // Bits 12 and 13 choose one of four groups of 256: word 0x2005 with byte 7 gives type 2 *
        // 256 + 7 = 519, and track 5 below.
        const std::size_t type = ((word >> 12) & 3u) * 256u + fb.mb[i];
        const std::size_t track = word & 0x3FFu;
        const bool rows_equal = (type >= types.size() || !types[type]) && (track >= tracks.size() || !tracks[track]);
        if (!layers_equal || !rows_equal)
            cells.push_back({static_cast<std::int32_t>(i % 128), static_cast<std::int32_t>(i / 128)});
    }
    return cells;
}

// Leaves `out.area` empty on each early return, which draw_ghost_shape takes as nothing to draw.
// Otherwise `out.before` and `out.after` are the two pictures of that area, in view pixels.
void draw_ghost(GhostShape& out, const world::MapData& before, const world::MapData& after, const MapViewport& viewport,
                const ScaledView& view, const Rect& clip, const GhostPainter& painter) {
    out.area = {};
    const std::vector<Point> cells = changed_cells(before, after);
    if (cells.empty() || !painter) return;
    std::int32_t least = 0, greatest = 0;
    bool first = true;
    // Only the horizontal reach of the cells is gathered; the strip takes the full height of the
    // screen.
    for (const Point& cell : cells) {
        const CellQuad q = cell_quad(viewport, after.files.mh, cell, FlatLevel{0, true});
        least = first ? q.left.x : std::min(least, q.left.x);
        greatest = first ? q.right.x : std::max(greatest, q.right.x);
        first = false;
    }
    const Rect& s = viewport.screen;
    const std::int32_t x0 = std::max(least - ghost_margin, s.x);
    const std::int32_t x1 = std::min(greatest + ghost_margin, s.x + s.width);
    const std::int32_t y1 = s.y + s.height;
    if (x0 >= x1 || s.height <= 0) return;
    // The pictures reach from (0, 0) to the strip's far corner, so the painter and the code below
    // can use screen coordinates without an offset.
    Framebuffer8 a({x1, y1}), b({x1, y1});
    MapViewport part = viewport;
    part.screen = {x0, s.y, x1 - x0, s.height};
    painter(a, before, part);
    painter(b, after, part);
    const Rect g{x0, s.y, x1 - x0, s.height};
    const std::int32_t scale = std::clamp(view.scale, 1, 3);
    ScaledView scaled = view;
    scaled.scale = scale;
    // Both conversions, here and in to_game_pixel below, must use the same clamped scale, or the
    // sampled pixels would not match the area.
    const Rect r = scale == 1 ? g : intersect(to_view_rect(scaled, g), view.rect);
    const Rect area = intersect(r, clip);
    if (area.empty()) return;
    out.area = area;
    out.before.resize({area.width, area.height});
    out.after.resize({area.width, area.height});
    if (scale == 1 && area.x >= 0 && area.y >= 0) {
        // The area lies inside the two pictures: copy it row by row.
        for (std::int32_t i = 0; i < area.height; ++i) {
            const auto from = static_cast<std::size_t>(area.x);
            const auto count = static_cast<std::size_t>(area.width);
            const auto row_a = a.row(area.y + i), row_b = b.row(area.y + i);
            std::copy_n(row_a.begin() + static_cast<std::ptrdiff_t>(from), count, out.before.row(i).begin());
            std::copy_n(row_b.begin() + static_cast<std::ptrdiff_t>(from), count, out.after.row(i).begin());
        }
        return;
    }
    for (std::int32_t i = 0; i < area.height; ++i)
        for (std::int32_t j = 0; j < area.width; ++j) {
            const Point at{area.x + j, area.y + i};
            const Point p = scale == 1 ? at : to_game_pixel(scaled, at);
            // A view pixel may map to a game pixel outside the pictures, where there is nothing to
            // read.
            if (p.x < 0 || p.x >= x1 || p.y < 0 || p.y >= y1) continue;
            out.before.set({j, i}, a.at(p));
            out.after.set({j, i}, b.at(p));
        }
}

void draw_ghost_shape(Framebuffer8& frame, const GhostShape& shape, std::uint8_t kind, GhostShade* shade,
                      const ClipRegion& region, PixelLog& log) {
    const Rect& area = shape.area;
    if (area.width <= 0 || area.height <= 0) return;
    // The area is cut to the frame because the rows below are indexed directly by `x` and `y`.
    const std::int32_t x0 = std::max(area.x, 0), x1 = std::min(area.x + area.width, frame.width());
    const std::int32_t y0 = std::max(area.y, 0), y1 = std::min(area.y + area.height, frame.height());
    if (x0 >= x1 || y0 >= y1) return;
    for (std::int32_t y = y0; y < y1; ++y) {
        const auto before = shape.before.row(y - area.y);
        const auto after = shape.after.row(y - area.y);
        for (const RowSpan& run : region.row_spans(y))
            for (std::int32_t x = std::max(run.x0, x0); x < std::min(run.x1, x1); ++x) {
                const auto k = static_cast<std::size_t>(x - area.x);
                const std::uint8_t o = before[k], n = after[k];
                if (o == n) continue;
                const std::uint8_t c = frame.row(y)[static_cast<std::size_t>(x)];
                const KindPixel v = kind_pixel(kind, shade, n, c, {x, y});
                // A pixel that would not change is left out of the log, which keeps it to real
                // changes.
                if (v.given && v.value != c) log.set(frame, {x, y}, v.value);
            }
    }
}

// Tints single points of the frame, or without a shade puts the fixed index on every other one in
// the checker pattern. Like the shape, it goes through the log, so one undo can take back both.
void mark_ghost_points(Framebuffer8& frame, std::span<const Point> points, GhostShade* shade, const ClipRegion& region,
                       PixelLog& log, bool amber) {
    for (const Point& p : points) {
        if (!frame.contains(p) || !region.contains(p.x, p.y)) continue;
        const std::uint8_t c = frame.at(p);
        std::uint8_t v = 0;
        if (shade) {
            v = amber ? shade->tint_amber(c) : shade->tint_red(c);
        } else {
            if (!ghost_checker(p)) continue;
            v = amber ? amber_index : red_index;
        }
        if (v != c) log.set(frame, p, v);
    }
}

} // namespace vlm::render
