#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include <vlm/formats/palette.hpp>
#include <vlm/render/camera.hpp>
#include <vlm/render/clip_region.hpp>
#include <vlm/render/framebuffer.hpp>
#include <vlm/render/map_renderer.hpp>
#include <vlm/world/map_data.hpp>

namespace vlm::render {

/// What a planned change would redraw: the area of the frame and the area's picture before and
/// after the change, each the area's size with its pixel (0, 0) at the area's top-left corner.
/// An area without width or height means there is no ghost.
struct GhostShape {
    Rect area;
    Framebuffer8 before;
    Framebuffer8 after;
};

/// Draws a map into the target under a viewport; the caller's map renderer and view state.
using GhostPainter = std::function<void(Framebuffer8&, const world::MapData&, const MapViewport&)>;

/// The colour arithmetic of the ghost kinds over one palette: blends of two entries and tints towards
/// red, amber and green, each brought back to the nearest entry and computed once. Serves one
/// palette and one thread.
class GhostShade {
public:
    explicit GhostShade(const formats::Palette& palette);

    std::uint8_t mix(std::uint8_t a, std::uint8_t b);
    std::uint8_t tint_red(std::uint8_t index);
    std::uint8_t tint_amber(std::uint8_t index);
    std::uint8_t tint_green(std::uint8_t index);
    std::uint8_t nearest(std::int32_t red, std::int32_t green, std::int32_t blue) const;

private:
    static constexpr std::uint16_t unknown = 0xFFFF;
    std::uint8_t tint(std::array<std::uint16_t, 256>& table, const std::array<std::int32_t, 3>& colour,
                      std::uint8_t index);

    formats::Palette palette_;
    std::vector<std::uint16_t> pairs_;
    std::array<std::uint16_t, 256> red_{};
    std::array<std::uint16_t, 256> amber_{};
    std::array<std::uint16_t, 256> green_{};
};

/// The pixels a ghost overwrote, in the order written, so that it goes without a redraw.
class PixelLog {
public:
    struct Entry {
        Point at;
        std::uint8_t old = 0;
    };

    /// Logs the pixel's index and writes v; nothing outside the frame.
    void set(Framebuffer8& frame, Point p, std::uint8_t v);
    /// Puts every logged pixel back, newest first, and empties the log.
    void undo(Framebuffer8& frame);
    /// As undo, but pixels inside the rectangles keep what now covers them.
    void undo_outside(Framebuffer8& frame, std::span<const Rect> rects);

    bool empty() const { return entries_.empty(); }
    const std::vector<Entry>& entries() const { return entries_; }

private:
    std::vector<Entry> entries_;
};

/// The cells whose drawing can differ between two maps, in ascending cell index: their own layer
/// bytes differ, or the catalogue row of their cell type or track entry does.
std::vector<Point> changed_cells(const world::MapData& before, const world::MapData& after);
/// One bit per record of two tables whose bytes differ; no bits for tables of different sizes or
/// of no whole number of records.
std::vector<bool> record_changes(std::span<const std::uint8_t> x, std::span<const std::uint8_t> y,
                                 std::size_t record_size);

/// Makes the ghost of a change: both maps drawn by the painter over the changed cells' columns
/// plus 32 pixels on either side, across the view's height, enlarged to the view's scale.
void draw_ghost(GhostShape& out, const world::MapData& before, const world::MapData& after, const MapViewport& viewport,
                const ScaledView& view, const Rect& clip, const GhostPainter& painter);
/// Draws a ghost in one of six kinds where its two pictures differ, inside the region; logs every
/// pixel it overwrites. `shade` may be null: fixed colours and dither patterns stand in.
void draw_ghost_shape(Framebuffer8& frame, const GhostShape& shape, std::uint8_t kind, GhostShade* shade,
                      const ClipRegion& region, PixelLog& log);
/// Marks single pixels red, or amber.
void mark_ghost_points(Framebuffer8& frame, std::span<const Point> points, GhostShade* shade, const ClipRegion& region,
                       PixelLog& log, bool amber);
/// The dither pattern: x + y is odd.
bool ghost_checker(Point p);

} // namespace vlm::render
