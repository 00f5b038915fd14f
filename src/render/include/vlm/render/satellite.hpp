#pragma once
#include <array>
#include <cstdint>
#include <span>

#include <vlm/render/framebuffer.hpp>
#include <vlm/render/geometry.hpp>
#include <vlm/world/map_data.hpp>

namespace vlm::render {

/// A box with inclusive edges.
struct BoxEdges {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    bool operator==(const BoxEdges&) const = default;
};

/// Where the satellite panel of one stage (1 smallest .. 3 largest) draws its picture and its bar;
/// all edges inclusive. The picture shows map rows 6..126, two pixels per cell across.
struct SatelliteGeometry {
    std::int32_t stage = 3;
    std::int32_t left = 0;
    std::int32_t right = 0;
    std::int32_t top = 0;
    std::int32_t bottom = 0;
    std::int32_t bar_top = 0;
    std::int32_t bar_bottom = 0;
    std::int32_t columns = 0; ///< map columns shown across
    bool clip_right = false;  ///< pixels right of `right` are not drawn

    bool in_bar(Point p) const;
    bool in_picture(Point p) const;
    /// The groups of four map columns, eight pixels each, that the strip draws across.
    std::int32_t strip_groups() const;
    /// The last pixel column the strip draws, which may lie left of `right`.
    std::int32_t strip_right() const;
    /// The part of the strip the main view shows, for a strip scrolled to column `scroll`.
    BoxEdges view_marker(std::int32_t scroll, Point camera, const Rect& view, std::int32_t zoom) const;
    /// The view's box centred on a click in the picture, kept inside it.
    BoxEdges click_box(Point pointer, const Rect& view, std::int32_t zoom) const;
    /// The camera cell that puts the clicked place in the middle of the main view.
    Point camera_for_click(std::int32_t scroll, Point pointer, const Rect& view, std::int32_t zoom,
                           std::int32_t column_shift) const;

    bool operator==(const SatelliteGeometry&) const = default;
};

/// The scroll bar's thumb: its inclusive pixel extent and the scroll value it stands for.
struct SatelliteThumb {
    std::int32_t x0 = 0;
    std::int32_t x1 = 0;
    std::int32_t value = 0;
    bool operator==(const SatelliteThumb&) const = default;
};

SatelliteGeometry make_satellite_geometry(std::int32_t stage, Point origin, bool wide);

/// XORs the outline of `box` with `value`, inside `clip` (inclusive) and the framebuffer only;
/// drawing the same outline again erases it.
void xor_outline(Framebuffer8& framebuffer, const BoxEdges& clip, const BoxEdges& box, std::uint8_t value);

/// The satellite view of the map: colours per piece code and the scroll bar's thumb per stage,
/// from the program file's satellite table.
class SatelliteMap {
public:
    static constexpr std::size_t table_size = 268;
    /// Where the table begins in the program's data segment.
    static constexpr std::uint32_t table_offset = 0x4796;

    /// Throws FormatError when a stage's thumb step is 0.
    explicit SatelliteMap(std::span<const std::uint8_t, table_size> table);

    /// Draws the bar with its thumb; the scroll value the bar can show.
    std::int32_t draw_bar(Framebuffer8& framebuffer, const SatelliteGeometry& geometry, std::int32_t scroll) const;
    /// Map rows first_row .. end_row - 1 (within 6..126) of the strip from `first_column`.
    void draw_strip(Framebuffer8& framebuffer, const world::MapData& map, const SatelliteGeometry& geometry,
                    std::int32_t first_column, std::int32_t first_row, std::int32_t end_row) const;
    /// Map rows 6..126 from `first_column` on in the satellite colours, two pixels a cell across and
    /// odd rows one pixel further right, with row 6 at the top of `box`; only pixels inside `box`
    /// are drawn, and columns off the map show as cells without colour.
    void draw_map(Framebuffer8& framebuffer, const world::MapData& map, const Rect& box,
                  std::int32_t first_column) const;
    /// The whole map, rows 6..126, in the overview colours.
    void draw_overview(Framebuffer8& framebuffer, const world::MapData& map, Point origin) const;

    std::uint8_t cell_colour(const world::MapData& map, std::int32_t x, std::int32_t y) const;
    std::uint8_t overview_colour(const world::MapData& map, std::int32_t x, std::int32_t y, bool remap) const;

    SatelliteThumb thumb_at(const SatelliteGeometry& geometry, std::int32_t x) const;
    /// The thumb that shows `scroll`; its value shows the same thumb again.
    SatelliteThumb thumb_for_scroll(const SatelliteGeometry& geometry, std::int32_t scroll) const;
    std::int32_t scroll_at(const SatelliteGeometry& geometry, std::int32_t x) const;
    /// The thumb's box centred on the pointer, kept inside the bar.
    BoxEdges drag_box(const SatelliteGeometry& geometry, Point pointer) const;

private:
    /// The eight pixels of the four cells of map row `row` from `column`; `before` is the last cell's
    /// colour of the group to the left and becomes this group's.
    std::array<std::uint8_t, 8> group(const world::MapData& map, std::int32_t row, std::int32_t column,
                                      std::uint8_t& before) const;
    /// The colour of the first track piece, from the top level down, that has one; 0 for none.
    std::uint8_t track_colour(const world::MapData& map, std::int32_t x, std::int32_t y) const;
    /// The colour of a cell's type entry at the level of its lowest corner.
    std::uint8_t type_colour(const world::MapData& map, std::int32_t x, std::int32_t y, std::uint16_t type) const;
    /// The overview colours of one map row.
    void overview_row(const world::MapData& map, std::int32_t y, std::array<std::uint8_t, 128>& colours) const;

    std::array<std::uint8_t, table_size> table_{};
};

/// The small map of the whole network: map rows 6..126 as 121 rows of 256 pixels from `at` on, in
/// the satellite colours.
void draw_small_map(const SatelliteMap& satellite, Framebuffer8& framebuffer, const world::MapData& map, Point at);

} // namespace vlm::render
