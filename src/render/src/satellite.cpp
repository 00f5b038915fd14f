/*
 * Draws the map in miniature, two pixels a cell and one pixel a row, with a scroll bar below, and
 * turns pointer positions into scroll and camera positions. make_satellite_geometry lays out
 * picture and bar for a stage, and the marker, click, strip and thumb code take their edges from
 * it. SatelliteMap holds a table of colours and thumb measures, checked on construction, and
 * colours a cell by its track first and its cell type second. The strip and the boxed map share
 * one routine for groups of four cells, which hands each group's last cell to the next, so groups
 * must run left to right.
 */
#include <vlm/render/satellite.hpp>

#include <algorithm>

#include <fmt/format.h>

#include <vlm/core/log.hpp>
#include <vlm/formats/format_error.hpp>

namespace vlm::render {
namespace {

// Table layout: 256 piece colours, three unused bytes, then per stage the thumb's step, its
// pixels left of the reference point and its pixels right of it.
constexpr std::size_t first_thumb_step = 259, first_thumb_offset = 262, first_thumb_width = 265;
/// The data-segment offset just below the first thumb step, named in the refusal.
constexpr std::uint32_t thumb_step_base = 0x4898;

constexpr std::uint8_t no_colour_cell = 195, empty_overview_cell = 178, overview_building = 211;
constexpr std::uint8_t bar_colour = 15, thumb_edge = 144, thumb_face = 191;
constexpr std::uint8_t border_light = 191, border_dark = 187;
// Rows 6 to 126 are drawn, 121 in all, which is the height of the picture from origin.y + 7 to
// origin.y + 127.
constexpr std::int32_t first_row = 6, end_row = 127, map_columns = 128;
constexpr std::int32_t track_levels = 12, lowest_type_level = 3, highest_type_level = 15;

/// The level whose cell-type entry colours a cell: its lowest corner's, within 3..15.
std::int32_t type_level(std::int32_t lowest_corner) {
    // A corner height of 30 gives level 7; a height of 5 gives 1, which is raised to 3.
    return std::clamp(lowest_corner / 4, lowest_type_level, highest_type_level);
}

std::size_t stage_index(std::int32_t stage) {
    // Clamping keeps the result a valid index for three-entry tables: stage 0 gives 0 and stage 9
    // gives 2.
    return static_cast<std::size_t>(std::clamp(stage, 1, 3) - 1);
}

/// The view's size in satellite cells: a cell is 32 x 16 view pixels, and twice as many fit at zoom 2.
Point view_cells(const Rect& view, std::int32_t zoom) {
    // The division comes before the doubling, so a view 660 pixels wide is 20 cells, and 40 at
    // zoom 2, not 41.
    const std::int32_t scale = zoom == 2 ? 2 : 1;
    return {view.width / 32 * scale, view.height / 16 * scale};
}

struct Centred {
    BoxEdges box;
    Point centre;
};

/// A box of the extents around p, snapped and moved to lie inside the bounds.
Centred centre_box(Point p, std::int32_t l, std::int32_t r, std::int32_t u, std::int32_t d, std::int32_t snap,
                   const BoxEdges& bounds) {
    Centred c{{p.x - l, p.y - u, p.x + r, p.y + d}, p};
    if (snap > 1) {
        // Makes the left edge's distance from the bounds a multiple of snap: with bounds at 18 and
        // an edge at 25, snap 2 gives m = 1 and moves it to 24. For a box sticking out on the left
        // m is zero or negative, so it moves right, toward the bounds.
        const std::int32_t m = (c.box.left - bounds.left) % snap;
        c.box.left -= m;
        c.box.right -= m;
        c.centre.x -= m;
    }
    // A box too wide for the bounds is cut to them and its centre put in their middle; a narrower
    // one is moved whole and keeps its width.
    if (c.box.right - c.box.left > bounds.right - bounds.left) {
        c.box.left = bounds.left;
        c.box.right = bounds.right;
        c.centre.x = bounds.left + (bounds.right - bounds.left) / 2;
    } else {
        if (c.box.left < bounds.left) {
            const std::int32_t move = bounds.left - c.box.left;
            c.box.left += move;
            c.box.right += move;
            c.centre.x += move;
        }
        if (c.box.right > bounds.right) {
            const std::int32_t move = c.box.right - bounds.right;
            c.box.left -= move;
            c.box.right -= move;
            c.centre.x -= move;
        }
    }
    if (c.box.top < bounds.top) {
        c.box.top = bounds.top;
        c.box.bottom = bounds.top + u + d;
        c.centre.y = bounds.top + u;
    }
    // Height, unlike width, is not cut. This test comes last, so a box taller than the bounds ends
    // at their bottom edge and sticks out above.
    if (c.box.bottom > bounds.bottom) {
        const std::int32_t move = c.box.bottom - bounds.bottom;
        c.box.top -= move;
        c.box.bottom -= move;
        c.centre.y -= move;
    }
    return c;
}

void fill_edges(Framebuffer8& framebuffer, std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom,
                std::uint8_t colour) {
    // Both edges belong to the area, hence the + 1 in width and height.
    framebuffer.fill({left, top, right - left + 1, bottom - top + 1}, colour);
}

/// Eight pixels for four cells m, o, t, v: "m m o o t t v v" on even rows, and on odd rows one pixel
/// later, with v of the group before in front: "p m m o o t t v".
std::array<std::uint8_t, 8> group_pixels(const std::array<std::uint8_t, 4>& cells, std::uint8_t before, bool odd) {
    const auto [m, o, t, v] = cells;
    // The second half of v has no room here. The caller keeps v as `before`, and it opens the next
    // group.
    if (odd) return {before, m, m, o, o, t, t, v};
    return {m, m, o, o, t, t, v, v};
}

} // namespace

bool SatelliteGeometry::in_bar(Point p) const {
    return left <= p.x && p.x <= right && bar_top <= p.y && p.y <= bar_bottom;
}

bool SatelliteGeometry::in_picture(Point p) const {
    return left <= p.x && p.x <= right && top <= p.y && p.y <= bottom;
}

std::int32_t SatelliteGeometry::strip_groups() const {
    // Rounded up to whole groups of four columns: 28 columns give 7 groups and 63 give 16.
    return (columns + 3) / 4;
}

std::int32_t SatelliteGeometry::strip_right() const {
    // In the wide layout 16 groups would end at left + 127, one pixel past the right edge at left
    // + 126, so the end is clipped.
    const std::int32_t end = left + 8 * strip_groups() - 1;
    return clip_right ? std::min(end, right) : end;
}

BoxEdges SatelliteGeometry::view_marker(std::int32_t scroll, Point camera, const Rect& view, std::int32_t zoom) const {
    const Point cells = view_cells(view, zoom);
    // One cell left of the view's own offset, counted in the smaller cells at zoom 2: view.x = 64
    // gives 1, or 2 at zoom 2.
    const std::int32_t first = zoom == 2 ? 2 * (view.x / 32) - 2 : view.x / 32 - 1;
    const std::int32_t h = first + camera.x - scroll;
    return {left + 2 * h, top + camera.y, left + 2 * h + 2 * cells.x, top + camera.y + 2 * cells.y};
}

BoxEdges SatelliteGeometry::click_box(Point pointer, const Rect& view, std::int32_t zoom) const {
    const Point cells = view_cells(view, zoom);
    // Extents of cells.x and cells.y to each side give the box the same size as view_marker's, and
    // snap 2 lines it up with whole columns of two pixels.
    return centre_box(pointer, cells.x, cells.x, cells.y, cells.y, 2, {left, top, right, bottom}).box;
}

Point SatelliteGeometry::camera_for_click(std::int32_t scroll, Point pointer, const Rect& view, std::int32_t zoom,
                                          std::int32_t column_shift) const {
    const Point cells = view_cells(view, zoom);
    const Point centre = centre_box(pointer, cells.x, cells.x, cells.y, cells.y, 2, {left, top, right, bottom}).centre;
    // Goes back from the centre to the box's upper left corner, then halves x because a column is
    // two pixels. With left = 18, cells.x = 20 and a centre at 78, the column is (78 - 18 - 20) /
    // 2 = 20, before scroll and column_shift. Rows are one pixel high and need no halving.
    return {(centre.x - left - cells.x) / 2 + scroll - column_shift, centre.y - cells.y - top};
}

SatelliteGeometry make_satellite_geometry(std::int32_t stage, Point origin, bool wide) {
    static constexpr std::array<std::int32_t, 3> widths = {35, 75, 138};
    const std::size_t s = stage_index(stage);
    const std::int32_t w = widths[s];
    SatelliteGeometry g;
    g.stage = static_cast<std::int32_t>(s) + 1;
    g.left = origin.x + 18;
    g.right = origin.x + w;
    g.top = origin.y + 7;
    g.bottom = origin.y + 127;
    g.bar_top = origin.y + 129;
    g.bar_bottom = origin.y + 136;
    // Two pixels a column: the second stage has (75 - 18) / 2 = 28. The first has 8 and gets 4
    // more, a third group in which draw_strip puts the border.
    g.columns = (w - 18) / 2 + (s == 0 ? 4 : 0);
    // Widening applies to the third stage alone; in the others `wide` has no effect.
    if (wide && s == 2) {
        g.right = origin.x + 144;
        g.columns = 63;
        g.clip_right = true;
    }
    return g;
}

// A second call with the same box and value restores the pixels, so an outline is removed by
// drawing it again. Both loops visit the corners, so in a box more than one pixel wide and high
// these are flipped twice and keep their colour.
void xor_outline(Framebuffer8& framebuffer, const BoxEdges& clip, const BoxEdges& box, std::uint8_t value) {
    // Walk only the part of each edge inside the clip box and the framebuffer.
    const BoxEdges area{std::max(clip.left, 0), std::max(clip.top, 0), std::min(clip.right, framebuffer.width() - 1),
                        std::min(clip.bottom, framebuffer.height() - 1)};
    const auto flip = [&](std::int32_t x, std::int32_t y) {
        // The loops limit the coordinate they walk along, but the other one, such as box.top, may
        // still lie outside the area.
        if (y < area.top || y > area.bottom || x < area.left || x > area.right) return;
        framebuffer.set({x, y}, static_cast<std::uint8_t>(framebuffer.at({x, y}) ^ value));
    };
    for (std::int32_t x = std::max(box.left, area.left); x <= std::min(box.right, area.right); ++x) {
        flip(x, box.top);
        flip(x, box.bottom);
    }
    for (std::int32_t y = std::max(box.top, area.top); y <= std::min(box.bottom, area.bottom); ++y) {
        flip(box.left, y);
        flip(box.right, y);
    }
}

SatelliteMap::SatelliteMap(std::span<const std::uint8_t, table_size> table) {
    std::copy(table.begin(), table.end(), table_.begin());
    // thumb_for_scroll divides by the step and thumb_at multiplies by it, so a table with a zero
    // step for one of the three stages is refused at once.
    for (std::uint32_t stage = 1; stage <= 3; ++stage)
        if (table_[first_thumb_step + stage - 1] == 0)
            throw formats::FormatError(
                fmt::format("satellite stage {}: thumb step is 0 (DS:0x{:04X})", stage, thumb_step_base + stage));
}

std::uint8_t SatelliteMap::track_colour(const world::MapData& map, std::int32_t x, std::int32_t y) const {
    const std::uint16_t track = map.track_index(x, y);
    // Track 0 means no track. A result of 0 means no colour and sends the callers on to the cell
    // type.
    if (track == 0) return 0;
    // Searched from the top level down, so the highest coloured piece hides those below it. Level
    // entries of 255 are skipped, and a piece whose colour is 0 lets the next lower one show.
    for (std::int32_t level = track_levels - 1; level >= 0; --level) {
        const std::uint8_t piece = map.track_entry(track, level);
        if (piece != 255 && table_[piece] != 0) return table_[piece];
    }
    return 0;
}

std::uint8_t SatelliteMap::type_colour(const world::MapData& map, std::int32_t x, std::int32_t y,
                                       std::uint16_t type) const {
    return table_[map.cell_type_entry(type, type_level(map.corner_heights(x, y).lowest()))];
}

std::uint8_t SatelliteMap::cell_colour(const world::MapData& map, std::int32_t x, std::int32_t y) const {
    if (const std::uint8_t colour = track_colour(map, x, y)) return colour;
    const std::uint16_t type = map.cell_type(x, y);
    // Type 0 and types beyond the table's rows get the plain colour. The test must precede
    // type_colour, which looks the type up without checking it.
    if (type != 0 && type < map.cell_type_rows()) {
        const std::uint8_t colour = type_colour(map, x, y, type);
        return colour != 0 ? colour : no_colour_cell;
    }
    return no_colour_cell;
}

// Unlike cell_colour, this keeps a type's colour just when it is overview_building and gives 0 for
// other valid types; cells without a valid type get empty_overview_cell.
std::uint8_t SatelliteMap::overview_colour(const world::MapData& map, std::int32_t x, std::int32_t y,
                                           bool remap) const {
    if (std::uint8_t colour = track_colour(map, x, y)) {
        // One chained choice on the old colour, so 212 becomes 213 and is not turned on into 235.
        if (remap) colour = colour == 212 ? 213 : colour == 213 ? 235 : colour == 255 ? 226 : colour;
        return colour;
    }
    const std::uint16_t type = map.cell_type(x, y);
    if (type != 0 && type < map.cell_type_rows()) {
        return type_colour(map, x, y, type) == overview_building ? overview_building : 0;
    }
    return empty_overview_cell;
}

SatelliteThumb SatelliteMap::thumb_at(const SatelliteGeometry& geometry, std::int32_t x) const {
    const std::size_t s = stage_index(geometry.stage);
    const std::int32_t step = std::max<std::int32_t>(table_[first_thumb_step + s], 1);
    const std::int32_t off = table_[first_thumb_offset + s], wid = table_[first_thumb_width + s];
    // The thumb is moved, not cut, at either end. The left end is handled last, so it wins if the
    // thumb is wider than the bar. The value is the distance from the left end times half the
    // step: 5 pixels with step 3 give 15 / 2 = 7.
    if (x + wid > geometry.right) x = geometry.right - wid;
    const std::int32_t e = x - off < geometry.left ? geometry.left + off : x;
    return {e - off, e + wid, (e - off - geometry.left) * step / 2};
}

SatelliteThumb SatelliteMap::thumb_for_scroll(const SatelliteGeometry& geometry, std::int32_t scroll) const {
    const std::size_t s = stage_index(geometry.stage);
    const std::int32_t step = std::max<std::int32_t>(table_[first_thumb_step + s], 1);
    // The value the bar returns is stored and draws the bar again, so it must draw the same thumb.
    // With an odd step a pixel is half a step: two thumbs may stand for one value, and the
    // truncation below lands a pixel left of the thumb a value came from. The value of the thumb
    // against the right end keeps it there, and a thumb one pixel further right that stands for
    // the very value is the one drawn.
    const SatelliteThumb end = thumb_at(geometry, geometry.right);
    if (scroll >= end.value) return end;
    // Inverts thumb_at. With step 3, scroll 7 gives 14 / 3 = 4 pixels, which stand for 6; one
    // pixel further stands for 7, so that thumb is returned.
    const std::int32_t x = 2 * scroll / step + table_[first_thumb_offset + s] + geometry.left;
    const SatelliteThumb thumb = thumb_at(geometry, x);
    if (thumb.value < scroll)
        if (const SatelliteThumb next = thumb_at(geometry, x + 1); next.value == scroll) return next;
    return thumb;
}

std::int32_t SatelliteMap::scroll_at(const SatelliteGeometry& geometry, std::int32_t x) const {
    return thumb_at(geometry, x).value;
}

BoxEdges SatelliteMap::drag_box(const SatelliteGeometry& geometry, Point pointer) const {
    const std::size_t s = stage_index(geometry.stage);
    // The bar is eight rows high, just what 3 above and 4 below span, so at any pointer height the
    // box ends up covering the bar from top to bottom. Snap 1 turns snapping off.
    return centre_box(pointer, table_[first_thumb_offset + s], table_[first_thumb_width + s], 3, 4, 1,
                      {geometry.left, geometry.bar_top, geometry.right, geometry.bar_bottom})
        .box;
}

std::int32_t SatelliteMap::draw_bar(Framebuffer8& framebuffer, const SatelliteGeometry& geometry,
                                    std::int32_t scroll) const {
    fill_edges(framebuffer, geometry.left, geometry.bar_top, geometry.right, geometry.bar_bottom, bar_colour);
    const SatelliteThumb thumb = thumb_for_scroll(geometry, scroll);
    // Painted from back to front: the face is inset by one pixel, which leaves the edge colour as
    // a frame. The value returned may differ from `scroll`, since a thumb stands on whole pixels.
    fill_edges(framebuffer, thumb.x0, geometry.bar_top, thumb.x1, geometry.bar_bottom, thumb_edge);
    fill_edges(framebuffer, thumb.x0 + 1, geometry.bar_top + 1, thumb.x1 - 1, geometry.bar_bottom - 1, thumb_face);
    VLM_LOG("render", trace, "satellite stage {}: thumb {}..{}, scroll {} -> {}", geometry.stage, thumb.x0, thumb.x1,
            scroll, thumb.value);
    return thumb.value;
}

void SatelliteMap::draw_strip(Framebuffer8& framebuffer, const world::MapData& map, const SatelliteGeometry& geometry,
                              std::int32_t first_column, std::int32_t from_row, std::int32_t to_row) const {
    static constexpr std::array<std::uint8_t, 6> stage1_border = {border_dark,  border_light, border_light,
                                                                  border_light, border_dark,  border_dark};
    const std::int32_t groups = geometry.strip_groups();
    // The row range excludes to_row and is cut to the drawn rows: 0 to 10 redraws rows 6 to 9.
    for (std::int32_t r = std::max(from_row, first_row); r < std::min(to_row, end_row); ++r) {
        const std::int32_t y = geometry.top + r - first_row;
        std::uint8_t before = 0;
        for (std::int32_t g = 0; g < groups; ++g) {
            std::array<std::uint8_t, 8> pixels = group(map, r, first_column + 4 * g, before);
            // The first stage's last group keeps two map pixels; the other six become the border,
            // from left + 18, just past the right edge.
            if (geometry.stage == 1 && g == groups - 1)
                std::copy(stage1_border.begin(), stage1_border.end(), &pixels[2]);
            for (std::int32_t i = 0; i < 8; ++i) {
                const std::int32_t x = geometry.left + 8 * g + i;
                if (geometry.clip_right && x > geometry.right) continue;
                framebuffer.set({x, y}, pixels[static_cast<std::size_t>(i)]);
            }
        }
        // Drawn after the groups because it covers the first two pixels of the row, which they
        // have already set.
        framebuffer.set({geometry.left, y}, border_light);
        framebuffer.set({geometry.left + 1, y}, border_dark);
    }
}

std::array<std::uint8_t, 8> SatelliteMap::group(const world::MapData& map, std::int32_t row, std::int32_t column,
                                                std::uint8_t& before) const {
    std::array<std::uint8_t, 4> cells{};
    for (std::int32_t k = 0; k < 4; ++k) {
        // Columns off either side of the map show as cells without colour.
        const std::int32_t c = column + k;
        cells[static_cast<std::size_t>(k)] = c < 0 || c >= map_columns ? no_colour_cell : cell_colour(map, c, row);
    }
    const std::array<std::uint8_t, 8> pixels = group_pixels(cells, before, row % 2 != 0);
    // Callers reset this to 0 at the start of each row, so an odd row opens with one pixel of
    // colour 0.
    before = cells[3];
    return pixels;
}

void SatelliteMap::draw_map(Framebuffer8& framebuffer, const world::MapData& map, const Rect& box,
                            std::int32_t first_column) const {
    // Rounded up so that a width that is no multiple of 8 is still covered; the test on x below
    // drops the surplus pixels.
    const std::int32_t groups = (box.width + 7) / 8;
    for (std::int32_t r = first_row; r < end_row; ++r) {
        const std::int32_t y = box.y + r - first_row;
        if (y >= box.y + box.height) break;
        std::uint8_t before = 0;
        for (std::int32_t g = 0; g < groups; ++g) {
            const std::array<std::uint8_t, 8> pixels = group(map, r, first_column + 4 * g, before);
            for (std::int32_t i = 0; i < 8; ++i) {
                const std::int32_t x = box.x + 8 * g + i;
                if (x < box.x + box.width) framebuffer.set({x, y}, pixels[static_cast<std::size_t>(i)]);
            }
        }
    }
}

void draw_small_map(const SatelliteMap& satellite, Framebuffer8& framebuffer, const world::MapData& map, Point at) {
    satellite.draw_map(framebuffer, map, {at.x, at.y, 2 * map_columns, end_row - first_row}, 0);
}

void SatelliteMap::draw_overview(Framebuffer8& framebuffer, const world::MapData& map, Point origin) const {
    std::array<std::uint8_t, map_columns> colours{};
    // A row is two pixels a cell; an odd row starts one pixel later, behind a pixel of colour 0.
    std::array<std::uint8_t, 2 * map_columns + 1> line{};
    // x0 and x1 bound the part of the row that is inside the framebuffer: with origin.x = -10 and
    // a width of 200 they are 10 and 210, copied to pixels 0 to 199.
    const std::int32_t x0 = std::max(0, -origin.x);
    const std::int32_t x1 = std::min(2 * map_columns, framebuffer.width() - origin.x);
    for (std::int32_t r = first_row; r < end_row; ++r) {
        const std::int32_t y = origin.y + r - first_row;
        if (y < 0 || y >= framebuffer.height() || x0 >= x1) continue;
        overview_row(map, r, colours);
        for (std::size_t c = 0; c < colours.size(); ++c)
            line[2 * c + 1] = line[2 * c + 2] = colours[c];
        // line[0] stays 0. Even rows skip it, and odd rows start with it and lose the second pixel
        // of the last column instead.
        const std::uint8_t* from = line.data() + (r % 2 != 0 ? 0 : 1);
        std::copy(from + x0, from + x1, framebuffer.row(y).data() + origin.x + x0);
    }
}

void SatelliteMap::overview_row(const world::MapData& map, std::int32_t y,
                                std::array<std::uint8_t, 128>& colours) const {
    const world::MapFiles& f = map.files;
    // The direct reads below fit an unrotated map without a type layer; others take the slower
    // path. Neither remaps colours, so both must give the same result.
    if (map.rotated || !f.type_layer.empty()) {
        for (std::int32_t x = 0; x < map_columns; ++x)
            colours[static_cast<std::size_t>(x)] = overview_colour(map, x, y, false);
        return;
    }
    // The same colours as overview_colour, read straight from the layers: a whole map is drawn
    // for every thumbnail, and the checked accessors cost more than the colours.
    const std::uint64_t type_rows = map.cell_type_rows();
    const auto height = [&](std::int32_t x, std::int32_t row) {
        const auto cx = static_cast<std::size_t>(std::clamp(x, 0, map_columns - 1));
        const auto cy = static_cast<std::size_t>(std::clamp(row, 0, map_columns - 1));
        // The height is the low six bits, 0 to 63. Clamping makes a neighbour off the map read as
        // the nearest cell on it.
        return f.mh[cy * 128 + cx] & 0x3F;
    };
    // Odd rows sit half a cell further right, so their upper and lower corners are read from
    // column x + 1.
    const std::int32_t shift = y % 2;
    for (std::int32_t x = 0; x < map_columns; ++x) {
        const std::size_t i = static_cast<std::size_t>(y) * 128 + static_cast<std::size_t>(x);
        // Low byte first. The low ten bits are the track, and bits 12 and 13 extend the type byte
        // below: bits of 1 and a byte of 5 make type 261.
        const auto word = static_cast<std::uint16_t>(f.mr[2 * i] | f.mr[2 * i + 1] << 8);
        std::uint8_t colour = 0;
        // Matches track_colour: the search ends at the first piece from the top whose colour is
        // not 0.
        if (const std::size_t track = word & 0x3FFu; track != 0)
            for (std::int32_t level = track_levels - 1; level >= 0 && colour == 0; --level) {
                const std::uint8_t piece = f.dr[12 * track + static_cast<std::size_t>(level)];
                if (piece != 255) colour = table_[piece];
            }
        if (colour == 0) {
            const std::uint64_t type = f.mb[i] + 256u * ((word >> 12) & 3u);
            if (type != 0 && type < type_rows) {
                const std::int32_t lowest =
                    std::min({height(x + shift, y - 1), height(x, y), height(x + 1, y), height(x + shift, y + 1)});
                const std::int32_t level = type_level(lowest);
                colour = table_[f.db[16 * type + static_cast<std::uint64_t>(level)]] == overview_building
                             ? overview_building
                             : 0;
            } else {
                colour = empty_overview_cell;
            }
        }
        colours[static_cast<std::size_t>(x)] = colour;
    }
}

} // namespace vlm::render
