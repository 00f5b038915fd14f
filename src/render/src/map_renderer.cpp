/*
 * Draws the map view into an 8-bit framebuffer cell by cell, from the top rows down and from the
 * lowest level of a stack up, so that later sprites cover earlier ones. A renderer outlives its
 * draws and holds the caches and scratch buffers; a painter is built for one draw, prepares them
 * in its constructor and then walks the cells. Cars, edge links and the table of ready sprites
 * must therefore be in place before the walk begins. When an HD canvas has no HD sprites to show,
 * the walk writes the framebuffer alone and the drawn pixels are copied across once it ends. A
 * draw can also leave records of its tiles, from which a part of the picture can be repeated later
 * on a canvas.
 */
#include <vlm/render/map_renderer.hpp>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <vlm/core/log.hpp>
#include <vlm/formats/format_error.hpp>

#include <vlm/render/sprite_rows.hpp>

#include "cell_painter.hpp"

namespace vlm::render {
namespace {

using formats::throw_format_error;
using world::map_side;

constexpr std::int32_t last_cell = map_side - 1;
constexpr std::int32_t track_levels = 12;
constexpr std::int32_t stack_levels = 16;
constexpr std::uint16_t piece_flag = 0x8000;
/// The ground's mask shapes, which the slope shape entries pick and the shape tops are kept for.
constexpr std::size_t slope_shapes = 9;

/// Codes with a special meaning to the drawing.
enum Code : std::int32_t {
    grid_corner = 1,
    tower_base = 11,
    plain_rail = 12,
    hidden_above = 15,
    double_ground = 31,
    hidden_below = 54,
    wall_a = 57,
    wall_b = 58,
    rail_a = 56,
    rail_b = 59,
    lift_piece = 63,
    code199 = 199,
    portal_track = 8,
};

/// Signed track classes with their own drawing.
constexpr bool drawn_in_two_parts(std::int32_t t) {
    // Pieces of these classes are drawn as code k - 1, then the cars, then code k (see
    // `draw_track`), so a car covers the first part and is covered by the second.
    return t == 5 || t == 7 || t == 9 || t == 10 || t == 12 || t == 13;
}
constexpr bool tunnel_class(std::int32_t t) {
    return t == 4 || t == 8;
}
constexpr std::int32_t portal_class = -3;

/// Codes drawn on a lift pillar, and codes raised by the cell's orientation.
constexpr bool pillar_code(std::int32_t code) {
    // Eight codes with four orientations each, which `draw_special_code` turns into an entry of
    // the lift words: code 114 at orientation 3 reads entry 4 * 2 + 3 = 11.
    return code >= 112 && code <= 119;
}
constexpr bool raised_code(std::int32_t code) {
    // The low four bits must be 12..15, which leaves four runs of four codes: 332..335, 348..351,
    // 364..367 and 380..383.
    return code >= 332 && code <= 395 && (code & 15) >= 12;
}

/// What `CellPainter::final_code` gives for a code that the turned view leaves out.
constexpr std::int32_t hidden_code = -1;

/// Codes that have no turned form and are left out of the turned view.
constexpr bool hidden_when_turned(std::int32_t code) {
    return (code >= 18 && code <= 27) || code == 29 || code == 198 || (code >= 320 && code <= 395) ||
           (code >= 400 && code <= 406) || code == 421;
}

/// The staggered grid: the neighbour rows and, for even and odd rows, columns of directions 0..7.
constexpr std::int32_t neighbour_row[8] = {-2, -1, 0, 1, 2, 1, 0, -1};
constexpr std::int32_t neighbour_col_even[8] = {0, -1, -1, -1, 0, 0, 1, 0};
constexpr std::int32_t neighbour_col_odd[8] = {0, 0, -1, 0, 0, 1, 1, 1};

// Odd rows lie half a cell to the right, hence the two column tables. Directions d and d + 4 undo
// each other: from (5, 4) direction 1 leads to (4, 3), and direction 5 from there leads back to
// (5, 4). `add_links` relies on this to walk backwards. The result may lie off the map, so callers
// test it with `on_map`.
std::pair<std::int64_t, std::int64_t> neighbour(std::int64_t x, std::int64_t y, std::int32_t d) {
    const bool odd = (y & 1) != 0;
    return {x + (odd ? neighbour_col_odd[d] : neighbour_col_even[d]), y + neighbour_row[d]};
}

bool on_map(std::int64_t x, std::int64_t y) {
    return x >= 0 && y >= 0 && x <= last_cell && y <= last_cell;
}

/// The car colours that the colour codes of the vehicle models pick rows of.
constexpr std::uint8_t car_colour_list[12] = {0xDB, 0xCE, 0xE3, 0xAE, 0xDD, 0xC4, 0xE4, 0xBD, 0xD4, 0xD9, 0x9C, 0xD3};
// Models from this number on keep their colours: `car_colour` returns before it reads a colour
// code for them.
constexpr std::size_t car_models = 54;

enum WarningKind : std::uint64_t { bad_cell_type = 1, missing_sprite = 2 };
constexpr std::uint64_t warning_key(WarningKind kind, std::uint64_t value) {
    // The kind sits above bit 31, so equal values of two kinds stay apart. The value must fit in
    // 32 bits or it would run into the kind.
    return (std::uint64_t{kind} << 32) | value;
}

/// Clears `busy` again however the draw ends.
struct BusyGuard {
    std::atomic<bool>& busy;
    explicit BusyGuard(std::atomic<bool>& flag) : busy(flag) {
        // `exchange` tests and sets in one step, so of two draws that start together one is
        // refused. A constructor that throws has no destructor run, so the refused draw leaves the
        // flag of the running one set.
        if (busy.exchange(true)) throw std::logic_error("MapRenderer::draw entered while another draw is running");
    }
    ~BusyGuard() { busy.store(false); }
    // A copy would clear the flag a second time, perhaps while a later draw holds it.
    BusyGuard(const BusyGuard&) = delete;
    BusyGuard& operator=(const BusyGuard&) = delete;
};

} // namespace

MapRenderer::MapRenderer(const MapGraphics& graphics, world::GameTables tables)
    : graphics_(graphics), block_(tables.art), resolver_(tables, graphics.mirror_table) {
    // The sprite count must match exactly, since ids are used as indexes and the half-size sprites
    // and the code table are sized to it. The mask bytes may be more than needed but not fewer.
    if (graphics_.sprites.size() != MapGraphics::sprite_count)
        throw_format_error("map graphics hold ", graphics_.sprites.size(), " sprites, expected ",
                           MapGraphics::sprite_count);
    if (graphics_.masks.size() < MapGraphics::mask_bytes)
        throw_format_error("map graphics hold ", graphics_.masks.size(), " mask bytes, expected ",
                           MapGraphics::mask_bytes);
    // The table entries that later serve as indexes are checked once here, so that a bad table
    // fails when the renderer is made and the drawing can use the entries without a test of its
    // own.
    for (std::size_t i = 0; i < 25; ++i)
        if (const auto v = block_.word(MapTableBlock::slope_shape_index, i); v >= slope_shapes)
            throw_format_error("slope shape entry ", i, " is ", v, ", expected 0..", slope_shapes - 1);
    for (std::size_t i = 0; i < 81; ++i)
        if (const auto v = block_.word(MapTableBlock::slope_colour_index, i); v > 16)
            throw_format_error("slope colour index entry ", i, " is ", v, ", expected 0..16");
    // The colours of each model are worked out once, through `car_colour`, which reads `block_`.
    // Indexes that a model does not change are swapped for themselves.
    for (std::size_t model = 0; model < car_swaps_.size(); ++model) {
        CarSwap& car = car_swaps_[model];
        car.swap.from = {16, 17, 18, 19, 236, 237, 238, 239};
        car.recoloured = true;
        for (std::size_t i = 0; i < car.swap.from.size(); ++i) {
            car.swap.to[i] = car_colour(static_cast<std::uint8_t>(model), car.swap.from[i]);
            // One replacement of 0 clears this for the model: in swapped rows that 0 would read as
            // transparent, so `blit` then recolours such a car pixel by pixel.
            car.recoloured = car.recoloured && car.swap.to[i] != 0;
        }
    }
}

bool MapRenderer::first_warning(std::uint64_t key) {
    // `insert` reports whether the key was new, so a warning about a bad cell type or sprite is
    // logged at its first occurrence and not again in the draws that follow.
    return warned_.insert(key).second;
}

void MapRenderer::make_half_sprites() {
    if (graphics_.wide_flags.size() < MapGraphics::wide_bytes ||
        graphics_.masks_half.size() < MapGraphics::half_mask_bytes)
        throw_format_error("map view: the half-size view needs WIDE.DAT (", MapGraphics::wide_bytes, " bytes, have ",
                           graphics_.wide_flags.size(), ") and MT.X16 (", MapGraphics::half_mask_bytes, " bytes, have ",
                           graphics_.masks_half.size(), ")");
    // Built in a local and moved in at the end. If shrinking throws, `half_sprites_` stays empty
    // and the next half-size draw starts over instead of finding a partly filled set.
    std::vector<formats::Sprite> half(graphics_.sprites.size());
    for (std::size_t id = 0; id < half.size(); ++id) {
        const auto& sprite = graphics_.sprites[id];
        // An unused id has no rows; shrinking needs a sheet's width even then.
        if (sprite.height == 0) continue;
        // Skipped ids keep an empty sprite, so that a position in the half-size set is still the
        // sprite's id.
        half[id] = formats::shrink_half(sprite, graphics_.wide_flags[id] & 1u);
    }
    half_sprites_ = std::move(half);
    VLM_LOG("render", debug, "half-size sprites made for {} ids", half_sprites_.size());
}

// The upper bounds are exclusive. A column takes 32 pixels and a row 8, and the 30 extra rows at
// the bottom are for stacks that start below the view and rise into it. With zoom 1, no offset,
// origin (0, 0), cell (10, 10) and a screen of 640 by 480, the columns are 10..31 and the rows
// 9..101.
CellRange MapRenderer::visible_cells(const MapViewport& vp) {
    const Rect& s = vp.screen;
    CellRange range;
    range.x0 = vp.cell_x + (s.x - vp.origin.x + 32) / 32 - 1;
    // Clamped to `last_cell` as an exclusive bound, so the walk ends before the map's last column;
    // that column still gives the right corners of the cells beside it. The lower bounds may be
    // negative and are raised to 0 in `walk`.
    range.x1 = std::min(last_cell, vp.cell_x + (vp.offset.x != 0 ? 1 : 0) +
                                       vp.zoom * ((s.x + s.width - vp.origin.x + 32) / 32) + 1);
    range.y0 = vp.cell_y + (s.y - vp.origin.y + 16) / 8 - 3;
    range.y1 = std::min(last_cell, vp.cell_y + vp.zoom * ((s.y + s.height - vp.origin.y + 16) / 8) + 30);
    return range;
}

void MapRenderer::draw(Framebuffer8& framebuffer, const world::MapData& map, const MapViewport& viewport,
                       const MapViewState& state) {
    VLM_LOG_SCOPE("MapRenderer::draw", "cell=({}, {}) origin=({}, {}) D={} zoom={} rotated={}", viewport.cell_x,
                  viewport.cell_y, viewport.origin.x, viewport.origin.y, viewport.level, viewport.zoom,
                  viewport.rotated);
    // Taken before anything else, because the buffers cleared and filled below belong to the
    // renderer and are shared by its draws.
    const BusyGuard guard(busy_);
    if (viewport.level > top_level || viewport.level < 0)
        throw_format_error("map view: deepest level ", viewport.level, " is outside 0..15");
    if (viewport.zoom != 1 && viewport.zoom != 2)
        throw_format_error("map view: zoom ", viewport.zoom, " is not 1 (full size) or 2 (half size)");
    row_below_.clear();
    // This has to happen before the painter is made: its constructor stores pointers to the pixels
    // of the half-size sprites.
    if (viewport.zoom == 2 && half_sprites_.empty()) make_half_sprites();
    CellPainter painter(*this, framebuffer, &map, viewport, state);
    painter.run();
}

void MapRenderer::draw_sprite(Framebuffer8& framebuffer, std::uint16_t code, Point position, std::int32_t orientation,
                              const Rect& clip, const MapViewState& state) {
    // The preview uses the same code tables and scratch buffers as a whole draw, so it needs the
    // same guard.
    const BusyGuard guard(busy_);
    MapViewport viewport;
    viewport.screen = clip;
    // Without a map the painter files no cars, builds no links and keeps no view aside, and it
    // empties the table of ready sprites, so each code takes the path through `draw_special_code`.
    CellPainter painter(*this, framebuffer, nullptr, viewport, state);
    painter.draw_single(code, position, orientation);
}

CellPainter::CellPainter(MapRenderer& renderer, Framebuffer8& framebuffer, const world::MapData* map,
                         const MapViewport& viewport, const MapViewState& state)
    : r_(renderer), fb_(framebuffer), map_(map), vp_(viewport), state_(state), block_(renderer.block_),
      surface_codes_(surface_code_set(renderer.block_)), depth_(viewport.level), half_(viewport.zoom == 2),
      turned_(viewport.rotated || (map && map->rotated)) {
    // x0_ .. x1_ and y0_ .. y1_ are the screen rectangle cut to the framebuffer, with exclusive
    // ends. They may turn out empty or reversed, and the loops then do nothing.
    const Rect& s = vp_.screen;
    x0_ = std::max(s.x, 0);
    x1_ = std::min(fb_.width(), s.x + s.width);
    y0_ = std::max(s.y, 0);
    y1_ = std::min(fb_.height(), s.y + s.height);
    // An inclusive bound, one row past the clip where the framebuffer has such a row: a clip of
    // rows 0..99 gives y1_ = 100 and y_last_ = 100. Marks are cleared, and rows kept aside and put
    // back, over this longer range.
    y_last_ = std::min(fb_.height() - 1, s.y + s.height);
    // Rounds down to a multiple of eight for negative values too: -3 gives (-3 - 7) / 8 * 8 = -8,
    // where plain division would give 0 and lose the group left of the edge.
    const auto floor8 = [](std::int32_t v) { return (v >= 0 ? v / 8 : (v - 7) / 8) * 8; };
    c0_ = std::max(0, floor8(s.x));
    c1_ = std::min(fb_.width(), floor8(s.x + s.width));
    if (half_) {
        // The band is held in the coordinates that base lines use, before `scaled` halves them, so
        // this is the reverse of `scaled`. With origin 10 and a screen top of 50 the band starts
        // at 90, and 10 + (90 - 10) / 2 is 50 again.
        band_top_ = 2 * s.y - vp_.origin.y;
        band_bottom_ = 2 * (s.y + s.height) - vp_.origin.y;
    } else {
        band_top_ = s.y;
        band_bottom_ = s.y + s.height;
    }
    hd_ = r_.hd_canvas;
    // HD sprites are used at full size and where their scale is that of the canvas; otherwise the
    // canvas is filled from the 8-bit sprites.
    hd_sprites_ = hd_ && !half_ && r_.hd_sprites && r_.hd_sprites->scale == hd_->scale() ? r_.hd_sprites : nullptr;
    // With no HD sprites to show, the canvas holds just what the framebuffer holds, so the walk
    // can leave it alone and `copy_marked_pixels` brings it up to date in one pass.
    defer_hd_ = hd_ && !(hd_sprites_ && hd_sprites_->any()) && y0_ <= y_last_;
    if (defer_hd_) {
        const auto width = static_cast<std::size_t>(fb_.width());
        bit_stride_ = mark_bit_row_bytes(fb_.width());
        const std::size_t bit_bytes = bit_stride_ * static_cast<std::size_t>(fb_.height());
        // One buffer for three uses: a row of mark bits for each framebuffer row, then one row of
        // mark bytes, then one row of ones. The pointers below are into it, so it must not be
        // resized again during the draw.
        r_.hd_marks_.resize(bit_bytes + 2 * width);
        marks_ = r_.hd_marks_.data();
        mark_bytes_ = marks_ + bit_bytes;
        all_marked_ = mark_bytes_ + width;
        marked_plain_ = !r_.trace && !r_.tile_log;
        // Only the columns the draw can write are cleared and later copied, so that a small part
        // of a view costs its own width. Full-size ground is drawn in whole groups of eight
        // columns, which may start left of the clip; loosely clipped half-size ground may reach
        // across the whole row.
        if (half_ && !vp_.exact_clip) {
            mark_x0_ = 0;
            mark_x1_ = fb_.width();
        } else {
            // The ground groups start at c0_ and may end at c1_, so the range has to take in these
            // as well as the clip; a pixel drawn outside the range would not reach the canvas.
            mark_x0_ = std::min(x0_, c0_);
            mark_x1_ = std::max(x1_, c1_);
        }
        // Whole bytes of bits: the columns beside the range that share them are never read.
        if (mark_x0_ < mark_x1_) {
            // Columns 5..19 share bytes 0..2: first is 0 and the count is (19 >> 3) + 1 - 0 = 3.
            const auto first = static_cast<std::size_t>(mark_x0_ >> 3);
            const auto bytes = static_cast<std::size_t>(((mark_x1_ - 1) >> 3) + 1) - first;
            for (std::int32_t y = y0_; y <= y_last_; ++y)
                std::memset(marks_ + static_cast<std::size_t>(y) * bit_stride_ + first, 0, bytes);
            std::memset(all_marked_, 1, static_cast<std::size_t>(mark_x1_ - mark_x0_));
            // A bit set for each pixel of thousands of sprite rows costs a read and a write of
            // memory more for each row; over a row of 0 the pixels they blend (never 0) mark
            // themselves, counted once a row after the draw. Rows the view clears keep 0.
            // The rows are set aside when the walk starts (`keep_view_aside`).
            kept_view_ = map_ != nullptr;
        }
    }
    // A full-size draw reports its clip as one rectangle. The half-size view reports none at this
    // point.
    if (r_.drawn_area) {
        r_.drawn_area->clear();
        if (!half_) r_.drawn_area->push_back({x0_, y0_, x1_ - x0_, y1_ - y0_});
    }
    if (map_) {
        file_cars();
        // Emptied even when the links are not wanted, or those of the last draw would show in this
        // one.
        r_.links_.clear();
        if (vp_.edge_links) build_links();
    }
    pieces_ = map_ && !map_->files.piece_layer.empty();
    // Over a view kept aside the sprites need no marks, so its draw is as plain as one without HD.
    plain_ = !r_.trace && !r_.tile_log && (!hd_ || kept_view_);
    // Leaving out cells that cannot show is allowed while nothing records the walk, since a trace
    // or a tile log takes in what the walk does and not merely what is seen.
    pass_over_ = plain_ && !half_;
    // A preview of one code has no use for the table of every code.
    if (map_)
        prepare_code_sprites();
    else
        r_.code_blits_.clear();
    // Taken after the table was resized and filled, for a resize may move it.
    code_blits_ = r_.code_blits_.data();
    code_blit_count_ = r_.code_blits_.size();
    if (pass_over_ && map_) {
        // A code is marked straight if drawing it comes down to its one ready sprite or to
        // nothing. The conditions repeat those of the short way in `draw_ruled_code` and have to
        // change with them, for `below_view` leaves cells out on the strength of this table.
        for (std::size_t code = 0; code < straight_.size() && code < code_blit_count_; ++code) {
            const auto c = static_cast<std::int32_t>(code);
            if (!pieces_ && c != hidden_below && c != ground_cut && c != ground_cut_b && c != hidden_above &&
                !world::SpriteResolver::has_variants(static_cast<std::uint16_t>(c)) &&
                (code_blits_[code].pixels || code_blits_[code].hidden))
                straight_[code] = {code_blits_[code].pixels, code_blits_[code].width,    code_blits_[code].height,
                                   code_blits_[code].aux,    code_blits_[code].mirrored, true,
                                   code_blits_[code].opaque};
        }
        // The highest shape top bounds how far the ground of a cell can reach above its north
        // corner; `below_view` allows for it.
        for (std::size_t shape = 0; shape < slope_shapes; ++shape)
            ground_top_ = std::max<std::int32_t>(ground_top_, block_.word(MapTableBlock::slope_shape_top, shape));
    }
}

void CellPainter::file_cars() {
    // Only the cells that the last draw marked are cleared: a map has few cars among its cells.
    if (r_.car_levels_.size() != world::map_cells)
        r_.car_levels_.assign(world::map_cells, 0);
    else
        for (const auto& filed : r_.cars_)
            r_.car_levels_[filed.first / stack_levels] = 0;
    // The old keys were needed above to find the levels to clear, so the list is emptied after
    // that. It goes before the store is replaced because its entries point into the store.
    r_.cars_.clear();
    r_.car_store_ = map_->vehicle_cars();
    for (const auto& car : r_.car_store_) {
        // A car off the map or above the top level would be filed under another cell's key.
        if (!on_map(car.x, car.y) || car.level < 0 || car.level >= stack_levels) continue;
        const auto cell = static_cast<std::uint32_t>(car.y * map_side + car.x);
        r_.car_levels_[cell] = static_cast<std::uint16_t>(r_.car_levels_[cell] | 1u << car.level);
        // The key orders by cell, then by level: level 5 of cell 100 is 1605, and 1605 / 16 gives
        // back 100. Cells are filed by their stored index, which is also what `index_` holds in a
        // turned view.
        r_.cars_.push_back({cell * stack_levels + static_cast<std::uint32_t>(car.level), &car});
    }
    // Sorted for the binary search in `draw_filed_cars`. The sort is stable, so cars that share a
    // cell and a level are drawn in the order of the store.
    std::stable_sort(r_.cars_.begin(), r_.cars_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
}

void CellPainter::run() {
    // The rows must be zeroed before the first pixel is drawn, as afterwards a pixel that is not 0
    // counts as drawn.
    keep_view_aside();
    try {
        walk();
    } catch (...) {
        // The rows set aside go back where nothing was drawn, as after a whole draw.
        copy_marked_pixels();
        throw;
    }
    copy_marked_pixels();
}

void CellPainter::walk() {
    // The clearing comes first and goes to the framebuffer and the canvas alike, in strips of 16
    // columns so that the columns of a strip fit the 16 bits of a tile record.
    if (vp_.clear) {
        const Rect area = clip_rect(vp_.screen, fb_.size());
        for (std::int32_t x = area.x; x < area.x + area.width; x += 16) {
            const Rect strip{x, area.y, std::min(16, area.x + area.width - x), area.height};
            fb_.fill(strip, 0);
            if (hd_) hd_->fill(strip, 0);
            if (r_.trace)
                r_.trace->push_back({TraceKind::cleared,
                                     -1,
                                     -1,
                                     -1,
                                     0,
                                     strip.x,
                                     strip.y,
                                     false,
                                     {},
                                     std::array<std::int32_t, 5>{strip.width, strip.height, 0, 0, 0}});
            if (r_.tile_log) {
                TileRecord record;
                record.kind = TileRecord::Kind::cleared;
                record.at = {strip.x, strip.y};
                record.rect = strip;
                // One bit for each column of the strip: a last strip 5 wide gives 0x1F, a full one
                // 0xFFFF.
                record.columns = static_cast<std::uint16_t>((1u << strip.width) - 1);
                log_tile(record);
            }
        }
    }
    const CellRange range = MapRenderer::visible_cells(vp_);
    VLM_LOG("render", trace, "map view: cells x {}..{} y {}..{}, D {}, zoom {}, rotated {}", range.x0, range.x1 - 1,
            range.y0, range.y1 - 1, depth_, vp_.zoom, turned_);
    // Rows run from the top of the screen down, so a cell covers what the cells above it drew. x
    // and y are positions in the view; `index_of` finds the stored cell behind them.
    for (std::int32_t y = std::max(range.y0, 0); y < range.y1; ++y)
        for (std::int32_t x = std::max(range.x0, 0); x < range.x1; ++x)
            draw_cell(x, y);
}

void CellPainter::keep_view_aside() {
    if (!kept_view_) return;
    const auto n = static_cast<std::size_t>(mark_x1_ - mark_x0_);
    // Sized for the inclusive range of rows up to y_last_, with just the marked columns of each,
    // packed without gaps.
    r_.hd_kept_.resize(n * static_cast<std::size_t>(y_last_ - y0_ + 1));
    std::uint8_t* kept = r_.hd_kept_.data();
    for (std::int32_t y = y0_; y <= y_last_; ++y, kept += n) {
        std::uint8_t* row = fb_.row(y).data() + mark_x0_;
        std::memcpy(kept, row, n);
        std::memset(row, 0, n);
        // In a cleared view, pixels that nothing is drawn on must end as 0 and not as what was
        // there before, so the copy to be put back is zeroed within the clip. The row at y_last_
        // can lie below the clip, which the test on y1_ keeps out.
        if (vp_.clear && y < y1_ && x0_ < x1_)
            std::memset(kept + (x0_ - mark_x0_), 0, static_cast<std::size_t>(x1_ - x0_));
    }
}

void CellPainter::copy_marked_pixels() {
    // Nothing was set aside either in this case: rows are kept only while the copy to the canvas
    // is deferred.
    if (!defer_hd_) return;
    if (mark_x0_ >= mark_x1_) return;
    const auto from = static_cast<std::size_t>(mark_x0_);
    const std::int32_t n = mark_x1_ - mark_x0_;
    const auto count = static_cast<std::size_t>(n);
    // A row with no mark keeps the canvas's own. Rows marked whole, most of a busy view, are
    // copied together without marks, which spares the canvas reading them.
    std::int32_t whole_from = y0_;
    // Copies the run of whole rows that ends just above y and starts the next run below y. With
    // rows 0..9 whole except row 4, the call at 4 copies 0..3, and the last call, with 10, copies
    // 5..9.
    const auto copy_whole = [&](std::int32_t y) {
        if (whole_from < y) hd_->copy_from(fb_, {mark_x0_, whole_from, n, y - whole_from});
        whole_from = y + 1;
    };
    const std::uint8_t* kept = kept_view_ ? r_.hd_kept_.data() : nullptr;
    for (std::int32_t y = y0_; y <= y_last_; ++y, kept += kept_view_ ? count : 0) {
        std::uint8_t* bits = marks_ + static_cast<std::size_t>(y) * bit_stride_;
        std::uint8_t* row = fb_.row(y).data() + from;
        // Over the zeroed rows the drawn pixels are the ones that are not 0, so the marks can be
        // read off the row now.
        if (kept_view_) mark_nonzero_pixels(row, mark_x0_, n, bits);
        const MarkCover cover = mark_cover(bits, mark_x0_, mark_x1_);
        // A row drawn in full needs nothing put back and stays part of the current run.
        if (cover == MarkCover::all) continue;
        copy_whole(y);
        if (cover == MarkCover::none) {
            if (kept_view_) std::memcpy(row, kept, count);
            continue;
        }
        expand_mark_bits(bits, mark_x0_, n, mark_bytes_);
        hd_->set_marked({mark_x0_, y}, {row, count}, {mark_bytes_, count});
        // Pixels without a mark get back what was set aside, so the framebuffer ends as if the
        // sprites had been drawn straight over it.
        if (kept_view_)
            for (std::size_t i = 0; i < count; ++i)
                row[i] = mark_bytes_[i] ? row[i] : kept[i];
    }
    // Ends the last run, which no row below it would otherwise close.
    copy_whole(y_last_ + 1);
}

std::uint32_t CellPainter::index_of(std::int32_t x, std::int32_t y) const {
    // The turned view is the map turned by half a circle: view cell (0, 0) reads the stored cell
    // (last_cell, last_cell).
    return turned_ ? static_cast<std::uint32_t>((last_cell - y) * map_side + (last_cell - x))
                   : static_cast<std::uint32_t>(y * map_side + x);
}

std::int32_t CellPainter::height_at(std::int32_t x, std::int32_t y) const {
    const std::uint32_t i = index_of(std::clamp(x, 0, last_cell), std::clamp(y, 0, last_cell));
    const auto& mh = map_->files.mh;
    // The turned view takes the height of a vertex from the next byte of the layer.
    const std::uint8_t b = turned_ ? (i + 1 < mh.size() ? mh[i + 1] : 0) : mh[i];
    // The low six bits are the height, 0..63. The two bits above them are the orientation that
    // `draw_cell` reads.
    return b & 0x3F;
}

void CellPainter::draw_cell(std::int32_t x, std::int32_t y) {
    const auto& f = map_->files;
    cx_ = x;
    cy_ = y;
    index_ = index_of(x, y);
    const auto word = [&f](std::uint32_t i) { return static_cast<std::uint16_t>(f.mr[2 * i] | f.mr[2 * i + 1] << 8); };
    const std::uint16_t cell_word = word(index_);
    // The type is put together from a byte, two bits of the cell word worth 256 each step, and an
    // optional layer worth 512: byte 16 with the two bits at 1 and no layer gives 272. Hence the
    // check against the number of type rows below, before a row is read.
    type_ = f.mb[index_] + 256u * ((cell_word >> 12) & 3u);
    if (!f.type_layer.empty()) type_ += 512u * f.type_layer[index_];
    const std::uint64_t rows = f.db.size() / stack_levels;
    if (type_ >= rows) {
        if (r_.first_warning(warning_key(bad_cell_type, type_)))
            VLM_LOG("render", warn, "cell ({}, {}) has cell type {}, DB.DAT holds only {}; cell skipped", x, y, type_,
                    rows);
        return;
    }
    const std::uint8_t* type_row = f.db.data() + std::size_t{stack_levels} * type_;
    // Ground-cut cells get their own treatment only in the view that shows every level; in a cut
    // view they are drawn as other cells are.
    special_ = type_row[3] == ground_cut && depth_ == top_level;
    const Point at = cell_position(vp_, x, y);
    // Everything a full-size cell draws (sprites, cars, links and its ground halves) starts at
    // its x, so a cell right of the view draws nothing into it. Its walk is passed over where
    // nothing records it and where it cannot change the 52/53 flag: outside a ground-cut cell
    // the walk only ever sets the flag, which is already set.
    if (pass_over_ && at.x >= x1_ && !special_ && r_.codes_52_53_blocked_) return;
    // The low ten bits of the word number a row of 12 track codes; 0 stands for a cell without
    // track.
    entry_ = cell_word & 0x3FFu;
    raw_word_ = word(static_cast<std::uint32_t>(y * map_side + x));
    orientation_ = f.mh[index_] >> 6;
    const std::int32_t odd = y % 2;
    if (!turned_ && x < last_cell && y > 0 && y < last_cell) {
        // Inside the map's border no vertex needs clamping: the four heights are read straight.
        const std::uint8_t* h = f.mh.data() + static_cast<std::size_t>(y * map_side + x);
        corners_ = {h[odd - map_side] & 0x3F, h[0] & 0x3F, h[1] & 0x3F, h[odd + map_side] & 0x3F};
    } else {
        // The corners are, in order, top, left, right and bottom. In an odd row the top and bottom
        // ones lie a column further right.
        corners_ = {height_at(x + odd, y - 1), height_at(x, y), height_at(x + 1, y), height_at(x + odd, y + 1)};
    }
    const std::int32_t lowest = std::min({corners_[0], corners_[1], corners_[2], corners_[3]});
    const std::int32_t highest = std::max({corners_[0], corners_[1], corners_[2], corners_[3]});
    // A level is four height steps, and the lowest corner decides: corners 9, 10, 12 and 9 put the
    // surface on level 2. The cut is drawn there or at the deepest level shown, whichever is
    // lower.
    surface_ = lowest / 4;
    cut_ = std::min(depth_, surface_);
    X_ = at.x;
    Y_ = at.y;
    const std::uint8_t* track_row = f.dr.data() + std::size_t{track_levels} * entry_;

    // A link may be drawn on a level that holds neither a code nor a track piece, so while there
    // are links no level can be taken for quiet.
    const bool every_level = r_.level_walk == MapRenderer::LevelWalk::every_level || !r_.links_.empty();
    const std::uint32_t busy = every_level ? 0xFFFFu : busy_levels(type_row, track_row);
    // The rows below the view hold many cells, and nothing of theirs reaches up into it.
    if (pass_over_ && !special_ && r_.codes_52_53_blocked_ && below_view(type_row, busy)) return;
    // A level is drawn straight unless it is the cut level or level 3 of a ground-cut cell: those
    // run their cut face first, unless they lie past the cut (from level 3 up).
    const bool rough_and_deep = depth_ < 3 && lowest != highest && depth_ < cut_;
    std::int32_t base = Y_;
    for (std::int32_t i = 0; i < stack_levels; ++i, base -= 16) {
        if (!(busy >> i & 1u)) {
            // A run of quiet levels i .. n - 1: each would only set the flag and end the stack once
            // its base is above the band, so the run's last level decides.
            const std::int32_t n = std::countr_zero((busy & (~0u << i)) | 1u << stack_levels);
            base -= 16 * (n - 1 - i);
            i = n - 1;
            r_.codes_52_53_blocked_ = true;
            if (base < band_top_ - 16) return;
            continue;
        }
        level_ = i;
        // For this cell the codes 52 and 53 are let through as far as the cut face of a level;
        // `draw_level` blocks them again before it draws the level's own codes.
        if (special_) r_.codes_52_53_blocked_ = false;
        const std::int32_t c = type_row[i];
        const std::int32_t k = i < track_levels ? track_row[i] : no_piece;
        // Track rows have 12 levels. Above them, and in cells without track, the class is -1,
        // which is none of those with their own drawing.
        const std::int32_t t = entry_ != 0 && i < track_levels ? block_.track_class(static_cast<std::uint8_t>(k)) : -1;
        if (i == cut_ || (i == 3 && special_)) {
            const bool past_cut = i >= 3 && (t == portal_class || c == hidden_below || i < cut_ || rough_and_deep);
            // A cut face that returns false takes the place of the level, whose codes and track
            // are then left out.
            if (!past_cut && !cut_face(c, t, base)) continue;
        }
        // `level` and `base` go by reference: a storey code draws several levels at once and moves
        // the loop past them.
        if (draw_level(c, k, t, i, base) == Next::stop) return;
    }
}

namespace {

/// Bit i set for each level of a stack's row of codes that holds a code (not 255), and for each
/// that holds a storey code (150..167). Without branches on the codes, which differ from level to
/// level in no pattern.
struct StackCodes {
    std::uint32_t codes = 0;
    std::uint32_t storeys = 0;
};

// Reads all 16 codes of a type at once; `draw_cell` has already checked that the row lies inside
// the table.
StackCodes stack_codes(const std::uint8_t* type_row) {
    StackCodes out;
#if defined(__SSE2__)
    const __m128i row = _mm_loadu_si128(reinterpret_cast<const __m128i*>(type_row));
    // The comparison finds the places that hold 255, so its bits are inverted and then cut to the
    // 16 levels.
    out.codes = ~static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(row, _mm_set1_epi8(-1)))) & 0xFFFFu;
    // c - 150 in 0..17, unsigned.
    const __m128i from_150 = _mm_sub_epi8(row, _mm_set1_epi8(static_cast<char>(150)));
    // There is no unsigned comparison in SSE2, so the smaller of the value and 17 is compared with
    // the value. Code 167 gives 17 and passes; code 149 wraps round to 255 and fails, as does 168
    // with 18.
    out.storeys = static_cast<std::uint32_t>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(from_150, _mm_set1_epi8(17)), from_150)));
#else
    for (std::int32_t i = 0; i < stack_levels; ++i) {
        const std::uint8_t c = type_row[i];
        out.codes |= std::uint32_t{c < no_piece} << i;
        out.storeys |= std::uint32_t{c >= 150 && c <= 167} << i;
    }
#endif
    return out;
}

} // namespace

bool CellPainter::below_view(const std::uint8_t* type_row, std::uint32_t busy) const {
    // Codes, cars and links of a level are drawn only when its base line is less than 16 pixels
    // below the band, and then 16 pixels above it at the most: every level the walk visits must
    // lie below that.
    const std::int32_t highest = std::bit_width(busy) - 1;
    if (Y_ - 16 * highest < band_bottom_ + 16) return false;
    // A storey code draws the floors above its own level.
    if (depth_ > 2 && stack_codes(type_row).storeys != 0) return false;
    // The cut face is not held to the band: its ground starts at most the highest shape top above
    // the cut north corner, and the code it draws must be one drawn straight from its sprite
    // (which then lies below its base line, and so below the band) or one that the flag holds back.
    if (Y_ - 4 * std::min(corners_[0], 4 * depth_) - ground_top_ < y1_) return false;
    // Codes 0 and 1 are shifted by the state's base as in `draw_level`, because the sprite looked
    // up must be the one that would be drawn.
    const std::int32_t c = type_row[cut_];
    const std::int32_t code = c == 0 || c == 1 ? c + state_.code_base : c;
    // A code on the deepest level shown may be exchanged or hidden by `draw_ruled_code`, so the
    // straight table counts only while the cut lies above or below it, here `cut_ < depth_`.
    return type_ == 0 || c == no_piece || c == ground_cut || c == ground_cut_b ||
           (cut_ < depth_ && static_cast<std::uint32_t>(code) < straight_.size() &&
            straight_[static_cast<std::size_t>(code)].straight);
}

std::uint32_t CellPainter::busy_levels(const std::uint8_t* type_row, const std::uint8_t* track_row) const {
    // A level is quiet when it holds no code that is drawn (a storey code is, even in a cell of
    // type 0) and no track piece, is not the cut level and is not level 3 of a ground-cut cell:
    // such a level draws nothing and calls no cut face.
    const StackCodes stack = stack_codes(type_row);
    // The cut level is busy whatever it holds, because the cut face has to be drawn there even in
    // an empty stack.
    std::uint32_t busy = 1u << cut_ | std::uint32_t{special_} << 3;
    busy |= type_ != 0 ? stack.codes : 0;
    // The test on the depth is the same as in `draw_level`, which treats storey codes as buildings
    // from depth 3 up. Below that they count as plain codes and are held by the line above.
    busy |= depth_ > 2 ? stack.storeys : 0;
    // Most cells carry no track entry: their track row is not looked at.
    if (entry_ != 0)
        for (std::int32_t i = 0; i < track_levels; ++i)
            busy |= std::uint32_t{block_.track_class(track_row[i]) != 0} << i;
    return busy;
}

CellPainter::Next CellPainter::draw_level(std::int32_t c, std::int32_t k, std::int32_t t, std::int32_t& level,
                                          std::int32_t& base) {
    // Set before any return below, so that the flag ends the same whether the level is drawn,
    // skipped or below the band. `draw_cell` leaves cells out in the belief that a visit would
    // have set it.
    r_.codes_52_53_blocked_ = true;
    if (depth_ > 2 && c >= 150 && c <= 167) return draw_multi_level(c, level, base);
    // The levels above lie higher still, so the stack is finished. A level below the band is
    // merely skipped, as those above it may rise into view.
    if (base < band_top_ - 16) return Next::stop;
    if (base >= band_bottom_ + 16) return Next::level;
    const std::int32_t i = level;
    if (type_ != 0 && c < no_piece) draw_code(c == 0 || c == 1 ? c + state_.code_base : c, i, base);
    // The track row is read on levels with a row entry; links are tried even in cells without
    // track, since the strips they draw cross empty cells.
    if (i < track_levels && ((entry_ != 0 && t != 0) || !r_.links_.empty())) draw_track(k, t, i, base);
    return Next::level;
}

void CellPainter::draw_track(std::int32_t k, std::int32_t t, std::int32_t i, std::int32_t base) {
    if (!r_.links_.empty())
        if (const auto* link = link_of(index_, i)) {
            // A link takes the place of the track on its level, and no cars are drawn with it.
            draw_code((*link)[0], i, base);
            draw_code((*link)[1], i, base);
            return;
        }
    if (entry_ == 0 || t == 0) return;
    if (i < 3 && i < depth_ && tunnel_class(t)) {
        // Bit 1 of the code chooses the wall. At orientation 3 an even code adds the other one:
        // low bits 2 give `wall_a` then `wall_b`, low bits 0 give `wall_b` then `wall_a`.
        draw_code((k & 2) ? wall_a : wall_b, i, base);
        if (orientation_ == 3 && !(k & 1)) draw_code((k & 3) != 0 ? wall_b : wall_a, i, base);
        if (orientation_ == 0 && ((k & 3) == 1 || (k & 3) == 3)) draw_code((k & 3) == 1 ? 3 : 7, i, base);
    }
    if (k == portal_track && vp_.edge_links) {
        // `link_rule` looks at the stored map, so a turned view has to turn the cell's position
        // back first.
        const std::int32_t sx = turned_ ? last_cell - cx_ : cx_;
        const std::int32_t sy = turned_ ? last_cell - cy_ : cy_;
        if (const auto link = link_rule(sx, sy, i)) {
            const auto pair = link->codes();
            draw_code(pair[0], i, base);
            // The cars go between the two codes of the link, as they do for pieces drawn in two
            // parts.
            draw_cars(i, base, k);
            draw_code(pair[1], i, base);
            return;
        }
    }
    if (drawn_in_two_parts(t)) {
        draw_code(k - 1, i, base);
        draw_cars(i, base, k);
        draw_code(k, i, base);
    } else {
        draw_code(k, i, base);
        draw_cars(i, base, k);
    }
}

CellPainter::Next CellPainter::draw_multi_level(std::int32_t c, std::int32_t& level, std::int32_t& base) {
    const std::int32_t a = level;
    // One byte describes the building: bits 0..2 hold the number n of the topmost floor, bits 4..6
    // a second count that n is compared with, and bit 3 asks for a roof once n has reached it.
    // Without a map the byte is 0, which leaves one floor and no top.
    const std::int32_t s = map_ ? map_->files.ma[index_] : 0;
    const std::int32_t n = s & 7;
    const auto f = static_cast<std::size_t>(c - 150);
    // Nine bytes belong to each storey code: one that the roof rule reads, then one for each
    // floor. As n is at most 7, the floors stay inside the row.
    const std::size_t row = MapTableBlock::storey_rows + 9 * f;
    for (std::int32_t i = 0; i <= n; ++i) {
        const std::int32_t b = base - 16 * i;
        // Floors rise 16 pixels each. One above the band ends the whole stack, while one below it
        // is skipped and the next is tried.
        if (b < band_top_ - 16) return Next::stop;
        if (b < band_bottom_ + 16) {
            if (i == 0) draw_code(tower_base, a, b);
            draw_code(block_.byte(row + 1 + static_cast<std::size_t>(i)) + 256, a + i, b);
        }
    }
    // The top goes on only where the view is not cut at the surface and shows more than n + 2
    // levels.
    if (depth_ != surface_ && n + 2 < depth_) {
        std::int32_t top = 0;
        if (n < ((s >> 4) & 7)) {
            top = block_.word(MapTableBlock::top_codes, f);
            // The exchange hangs on the cell's position alone, so a building keeps its top from
            // one draw of the view to the next.
            if (top == 277 && (cx_ + cy_) % 9 == 2) top = 256;
        } else if (s & 8) {
            top = block_.word(MapTableBlock::roof_codes, f);
            if (top == 279 && (cx_ + cy_) % 11 == 6) top = 278;
        }
        if (top != 0) {
            const bool low_roof = c == 155 && block_.byte(row) == 7;
            const std::int32_t top_level_of = low_roof ? a + n : a + n + 1;
            const std::int32_t b = low_roof ? base - 16 * n : base - 16 * (n + 1);
            if (b < band_top_ - 16) return Next::stop;
            if (b < band_bottom_ + 16) draw_code(top, top_level_of, b);
        }
    }
    level = a + n + 2;
    base -= 16 * (n + 1);
    return Next::level;
}

Point CellPainter::scaled(std::int32_t x, std::int32_t y) const {
    if (!half_) return {x, y};
    // Halves the distance from the view's origin and not the coordinate itself, so the origin
    // stays in place: with origin 100, 164 becomes 132.
    return {vp_.origin.x + (x - vp_.origin.x) / 2, vp_.origin.y + (y - vp_.origin.y) / 2};
}

void CellPainter::draw_ruled_code(std::int32_t code, std::int32_t a, std::int32_t base) {
    // Nearly every code: above the deepest level shown, without a cut or hidden rule of its own,
    // without variants and on a map without pieces, it is drawn as its sprite.
    if (a < depth_ && !pieces_ && code >= 0 && code <= 0xFFFF && code != hidden_below && code != ground_cut &&
        code != ground_cut_b && code != hidden_above &&
        !world::SpriteResolver::has_variants(static_cast<std::uint16_t>(code))) {
        const Point at = scaled(X_, base - 16);
        return draw_sprite_code(code, at.x, at.y, nullptr);
    }
    // Codes 15 and 54 show on the deepest level of the view and nowhere else, levels below the cut
    // depth are the only ones drawn besides it, and codes 52 and 53 wait for the flag.
    if ((code == hidden_below && a != depth_) || a > depth_ ||
        ((code == ground_cut || code == ground_cut_b) && r_.codes_52_53_blocked_) ||
        (code == hidden_above && a < depth_))
        return;
    // On the deepest level shown some codes are drawn as another one. The exchange comes before
    // the variant is looked up, so it is the new code's variants that count.
    if (a == depth_) {
        if (code == 189)
            code = 9;
        else if (code == 188)
            code = 6;
        else if (code == 179)
            code = 10;
        else if (code >= 257 && code <= 272 && depth_ == surface_)
            code = 2;
    }
    const Point at = scaled(X_, base - 16);
    std::int32_t ax = cx_;
    std::int32_t ay = cy_;
    if (pieces_) {
        // The top bit says that the word holds a piece and bits 8..11 give its level: 0x8300 is a
        // piece on level 3. On other levels the cell's own position stands.
        const std::uint16_t w = map_->files.piece_layer[index_];
        if ((w & piece_flag) && static_cast<std::int32_t>((w >> 8) & 15) == a) {
            // The map data's own rule works on its own orientation; a view turned on its own is
            // turned back around it.
            const bool own = map_->rotated || !turned_;
            auto [px, py] =
                own ? map_->piece_anchor(cx_, cy_, a) : map_->piece_anchor(last_cell - cx_, last_cell - cy_, a);
            if (!own) {
                px = last_cell - px;
                py = last_cell - py;
            }
            // An anchor off the map falls back to the cell itself.
            if (on_map(px, py)) {
                // The anchor serves the choice of the variant only; the sprite is still drawn at
                // this cell.
                ax = px;
                ay = py;
            }
        }
    }
    auto sprite = static_cast<std::uint16_t>(code);
    if (world::SpriteResolver::has_variants(sprite)) try {
            sprite = r_.resolver_.variant(sprite, ax, ay, a, raw_word_);
        } catch (const formats::FormatError& e) {
            // The added 0x10000 sets codes without a variant apart from the sprite ids that `blit`
            // warns about under the same kind, so one does not silence the other.
            if (r_.first_warning(warning_key(missing_sprite, 0x10000u + static_cast<std::uint32_t>(code))))
                VLM_LOG("render", warn, "cell ({}, {}) level {}: code {} has no variant here ({}); skipped", cx_, cy_,
                        a, code, log::printable(e.what(), 4096));
            return;
        }
    draw_sprite_code(sprite, at.x, at.y, nullptr);
}

void CellPainter::draw_sprite_code(std::int32_t code, std::int32_t x, std::int32_t y, const world::VehicleCar* car) {
    if (code >= 0 && static_cast<std::size_t>(code) < code_blit_count_) {
        const MapRenderer::CodeBlit& e = code_blits_[static_cast<std::size_t>(code)];
        // A hidden code has no pixels, so this test must come first; otherwise it would fall
        // through to the special way.
        if (e.hidden) return;
        if (e.pixels) {
            // The short way neither records nor recolours, so it is closed to cars and to draws
            // that are traced or logged.
            if (plain_ && !car) return blend_plain(e.pixels, e.width, e.height, x, y + e.aux, e.mirrored, e.opaque);
            return blit(e.id, x, y + e.aux, e.mirrored, -1, car);
        }
    }
    draw_special_code(code, x, y, car);
}

std::int32_t CellPainter::final_code(std::int32_t code) const {
    if (code == rail_a || code == rail_b) code = plain_rail;
    // Exchanged before the turning, so that the sprite the state asks for is turned like any other
    // code.
    if (code == code199) code = state_.code199_sprite;
    if (turned_) {
        if (hidden_when_turned(code)) return hidden_code;
        if (code < 224)
            code = block_.byte(MapTableBlock::rotation + static_cast<std::size_t>(code));
        else if (code >= 296 && code <= 307)
            code = block_.byte(MapTableBlock::rotation + static_cast<std::size_t>(code - 72)) + 256;
        else if (code >= 464 && code <= 467)
            code = block_.byte(MapTableBlock::rotation + static_cast<std::size_t>(code - 228)) + 256;
        else if (code >= 492 && code <= 495)
            code = block_.byte(MapTableBlock::rotation + static_cast<std::size_t>(code - 252)) + 256;
    }
    return code;
}

void CellPainter::prepare_code_sprites() {
    auto& table = r_.code_sprites_;
    // What a code turns into depends on the turn and on the sprite for code 199, so the table is
    // made again when one of them changes. The pixels below are looked up for each draw, as they
    // also depend on the size.
    if (table.empty() || r_.code_sprites_turned_ != turned_ || r_.code_sprites_199_ != state_.code199_sprite)
        make_code_sprites();
    const auto& sprites = half_ ? r_.half_sprites_ : r_.graphics_.sprites;
    r_.code_blits_.resize(table.size());
    for (std::size_t c = 0; c < table.size(); ++c) {
        const MapRenderer::CodeSprite e = table[c];
        MapRenderer::CodeBlit& b = r_.code_blits_[c];
        b = {};
        b.hidden = e.kind == MapRenderer::CodeSprite::Kind::hidden;
        // The entry keeps null pixels here, which sends the code through `draw_special_code` and
        // on to `blit`, where a missing id is reported.
        if (e.kind != MapRenderer::CodeSprite::Kind::plain || e.id >= sprites.size()) continue;
        const formats::Sprite& sprite = sprites[e.id];
        constexpr std::uint32_t most = 0xFFFF;
        // A larger sprite does not fit the 16-bit sizes of the entry, so it too is left to the
        // longer way.
        if (sprite.width > most || sprite.height > most) continue;
        b = {sprite.pixels.data(),
             static_cast<std::uint16_t>(sprite.width),
             static_cast<std::uint16_t>(sprite.height),
             sprite.aux,
             e.id,
             e.mirrored,
             false,
             r_.opaque_rows_of(half_, e.id, sprite)};
    }
}

void CellPainter::make_code_sprites() {
    auto& table = r_.code_sprites_;
    table.assign(MapGraphics::sprite_count, {});
    for (std::size_t c = 0; c < table.size(); ++c) {
        const std::int32_t code = final_code(static_cast<std::int32_t>(c));
        MapRenderer::CodeSprite& e = table[c];
        if (code == hidden_code) {
            e.kind = MapRenderer::CodeSprite::Kind::hidden;
        } else if (!pillar_code(code) && !raised_code(code) && code != double_ground) {
            const world::ResolvedSprite resolved = r_.resolver_.mirror(static_cast<std::uint16_t>(code));
            e = {MapRenderer::CodeSprite::Kind::plain, resolved.mirrored, resolved.id};
        }
    }
    r_.code_sprites_turned_ = turned_;
    r_.code_sprites_199_ = state_.code199_sprite;
}

void CellPainter::draw_special_code(std::int32_t code, std::int32_t x, std::int32_t y, const world::VehicleCar* car) {
    code = final_code(code);
    if (code == hidden_code) return;
    const auto& sprites = half_ ? r_.half_sprites_ : r_.graphics_.sprites;
    const auto offset_of = [&sprites](std::int32_t id) {
        return std::int32_t{sprites[static_cast<std::size_t>(id)].aux};
    };
    std::int32_t lift = 0;
    if (pillar_code(code)) {
        std::int32_t e =
            block_.word(MapTableBlock::lift_words, static_cast<std::size_t>(4 * (code - 112) + orientation_));
        if (half_) e /= 2;
        const auto& pillar = sprites[lift_piece];
        // The pillar is moved down by e and loses e rows at its foot, so its lower edge stays put:
        // of 30 rows with e = 12, 18 are drawn, starting 12 lower. With no rows left it is not
        // drawn.
        if (static_cast<std::int32_t>(pillar.height) > e)
            blit(lift_piece, x, y + e + offset_of(lift_piece), false, static_cast<std::int32_t>(pillar.height) - e,
                 car);
        lift = (half_ ? 2 : 4) * orientation_;
    } else if (raised_code(code)) {
        // Low bits 14 at orientation 1 give 4 * 13 - 48 = 4 pixels up; low bits 12 at orientation
        // 3 give 36 - 48 = -12, that is, down. The half-size numbers are half of these.
        lift = half_ ? 2 * ((code & 15) - orientation_) - 24 : 4 * ((code & 15) - orientation_) - 48;
    } else if (code == double_ground) {
        blit(grid_corner, x, y + offset_of(grid_corner), false, -1, car);
        // The lower of the two ground sprites is drawn first, 8 pixels down (4 at half size), and
        // the upper one then covers part of it.
        blit(double_ground, x, y + (half_ ? 0 : 4) + offset_of(double_ground) + 4, false, -1, car);
        blit(double_ground, x, y + offset_of(double_ground), false, -1, car);
        return;
    }
    const world::ResolvedSprite resolved = r_.resolver_.mirror(static_cast<std::uint16_t>(code));
    if (resolved.id >= sprites.size()) {
        // There is no sprite to take an offset from; `blit` tests the id again and logs the
        // warning.
        blit(resolved.id, x, y, resolved.mirrored, -1, car);
        return;
    }
    blit(resolved.id, x, y - lift + offset_of(resolved.id), resolved.mirrored, -1, car);
}

void CellPainter::draw_filed_cars(std::int32_t level, std::int32_t base, std::int32_t k) {
    const std::uint32_t key = index_ * stack_levels + static_cast<std::uint32_t>(level);
    auto it = std::lower_bound(r_.cars_.begin(), r_.cars_.end(), key,
                               [](const auto& entry, std::uint32_t v) { return entry.first < v; });
    for (; it != r_.cars_.end() && it->first == key; ++it) {
        const std::int32_t f = it->second->sprite;
        // Car sprites up to 395 whose low four bits are 12 or more climb with the track code's low
        // two bits: sprite 333 on a code with low bits 2 is drawn 8 pixels higher.
        const std::int32_t lift = f <= 395 && (f & 15) >= 12 ? 4 * (k & 3) : 0;
        const Point at = scaled(X_, base - lift - 16);
        draw_sprite_code(f, at.x, at.y, it->second);
    }
}

OpaqueRows MapRenderer::opaque_rows_of(bool half, std::size_t id, const formats::Sprite& sprite) {
    auto& found = opaque_rows_[half];
    if (id >= found.size()) found.resize(id + 1);
    FoundOpaqueRows& e = found[id];
    // The result is kept by id and size, and is worked out again when the pixels' address or the
    // dimensions differ from those it was found for.
    if (e.pixels != sprite.pixels.data() || e.width != sprite.width || e.height != sprite.height) {
        // A sprite whose pixels are fewer than its size says is left to the blend as it is.
        const bool whole = sprite.pixels.size() >= static_cast<std::size_t>(sprite.width) * sprite.height;
        e = {sprite.pixels.data(), sprite.width, sprite.height,
             whole ? find_opaque_rows(sprite.pixels.data(), static_cast<std::int32_t>(sprite.width),
                                      static_cast<std::int32_t>(sprite.height))
                   : OpaqueRows{}};
    }
    return e.rows;
}

std::uint8_t MapRenderer::car_colour(std::uint8_t model, std::uint8_t p) const {
    const bool low = p >= 16 && p <= 19;
    const bool high = p >= 236 && p <= 239;
    if ((!low && !high) || model >= car_models) return p;
    const std::uint8_t code = block_.byte(MapTableBlock::car_colour_codes + model);
    // A model without a colour code, or with one that is not in the list, keeps its colours.
    if (code == 0) return p;
    const auto* found = std::find(std::begin(car_colour_list), std::end(car_colour_list), code);
    if (found == std::end(car_colour_list)) return p;
    const auto b = static_cast<std::size_t>(found - std::begin(car_colour_list));
    // Each listed colour has a row of four entries in both tables. Code 0xE3 is at place 2, so
    // index 18 reads entry 4 * 2 + 2 = 10 of the low table and index 237 entry 9 of the high one.
    return low ? block_.byte(MapTableBlock::car_colours_low + 4 * b + (p - 16u))
               : block_.byte(MapTableBlock::car_colours_high + 4 * b + (p - 236u));
}

void CellPainter::blit(std::int32_t id, std::int32_t x, std::int32_t y, bool mirror, std::int32_t row_limit,
                       const world::VehicleCar* car) {
    const auto& sprites = half_ ? r_.half_sprites_ : r_.graphics_.sprites;
    // The sign is tested before the cast, which would turn a negative id into a huge one.
    if (id < 0 || static_cast<std::size_t>(id) >= sprites.size()) {
        if (r_.first_warning(warning_key(missing_sprite, static_cast<std::uint32_t>(id))))
            VLM_LOG("render", warn, "cell ({}, {}) level {}: sprite id {:#x} does not exist; skipped", cx_, cy_, level_,
                    id);
        return;
    }
    const formats::Sprite& sprite = sprites[static_cast<std::size_t>(id)];
    const auto width = static_cast<std::int32_t>(sprite.width);
    std::int32_t rows = static_cast<std::int32_t>(sprite.height);
    if (row_limit >= 0) rows = std::min(rows, row_limit);
    if (rows <= 0 || width <= 0) return;
    // The rows and columns of the sprite that fall inside the view. Where the sprite misses the
    // view the end lies at or before the start, which is tested before `rows_of` computes any
    // address.
    const std::int32_t r0 = std::max(0, y0_ - y);
    const std::int32_t r1 = std::min(rows, y1_ - y);
    const std::int32_t j0 = std::max(0, x0_ - x);
    const std::int32_t j1 = std::min(width, x1_ - x);
    if (marked_plain_ && !car) {
        if (kept_view_)
            return blend_plain(sprite.pixels.data(), width, rows, x, y, mirror,
                               r_.opaque_rows_of(half_, static_cast<std::size_t>(id), sprite));
        return blend_marked(sprite.pixels.data(), width, rows, x, y, mirror);
    }
    // Columns x + j lie inside the view; x itself may be negative.
    const auto rows_of = [&] {
        const std::size_t stride = static_cast<std::size_t>(fb_.width());
        const std::size_t at = static_cast<std::size_t>(y + r0) * stride + static_cast<std::size_t>(x + j0);
        SpriteRows block;
        block.src = sprite.pixels.data() + static_cast<std::size_t>(r0) * static_cast<std::size_t>(width) +
                    static_cast<std::size_t>(mirror ? width - j1 : j0);
        block.src_stride = static_cast<std::size_t>(width);
        block.dst = fb_.pixels().data() + at;
        block.dst_stride = stride;
        block.width = j1 - j0;
        block.rows = r1 - r0;
        block.mirror = mirror;
        return block;
    };
    if (plain_ && !car && row_limit < 0)
        return blend_plain(sprite.pixels.data(), width, rows, x, y, mirror,
                           r_.opaque_rows_of(half_, static_cast<std::size_t>(id), sprite));
    // The trace takes the sprite with its unclipped place, even if no pixel of it falls in the
    // view; the tile log cuts and drops records itself.
    if (r_.trace)
        r_.trace->push_back(
            {TraceKind::sprite, cx_, cy_, level_, static_cast<std::uint16_t>(id), x, y, mirror, {}, {}});
    if (r_.tile_log) {
        TileRecord record;
        record.at = {x, y};
        record.rect = {x, y, width, rows};
        record.id = static_cast<std::uint16_t>(id);
        record.rows = rows;
        record.mirror = mirror;
        record.car = car != nullptr;
        record.car_model = car ? car->model : 0;
        record.half = half_;
        log_tile(record);
    }
    const formats::HdImage* hd_image = hd_sprites_ ? hd_sprites_->find(static_cast<std::size_t>(id)) : nullptr;
    if (r0 < r1 && j0 < j1) {
        // With an HD image the canvas gets that image further down, and this block fills the
        // framebuffer only. Without one the canvas takes the same pixels as the framebuffer, now
        // or in the copy after the walk.
        const bool hd_pixels = !hd_image && hd_;
        std::uint8_t* out = fb_.pixels().data();
        const std::size_t stride = static_cast<std::size_t>(fb_.width());
        // A car's colours replace eight indexes; where none of them becomes 0 (which would read as
        // transparent), the rows are blended with the colours swapped on the way.
        const MapRenderer::CarSwap* swap = car ? &r_.car_swaps_[car->model] : nullptr;
        if ((!car || swap->recoloured) && (!hd_pixels || defer_hd_)) {
            const MarkBits bits{defer_hd_ ? marks_ + static_cast<std::size_t>(y + r0) * bit_stride_ : nullptr,
                                bit_stride_, x + j0};
            if (car && defer_hd_)
                blend_swapped_sprite_rows(rows_of(), swap->swap, bits);
            else if (car)
                blend_swapped_sprite_rows(rows_of(), swap->swap);
            else if (defer_hd_)
                blend_sprite_rows(rows_of(), bits);
            else
                blend_sprite_rows(rows_of());
        } else {
            for (std::int32_t r = r0; r < r1; ++r) {
                const std::uint8_t* src =
                    sprite.pixels.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(width);
                std::uint8_t* line = out + static_cast<std::size_t>(y + r) * stride;
                for (std::int32_t j = j0; j < j1; ++j) {
                    std::uint8_t v = src[mirror ? width - 1 - j : j];
                    // Transparency is judged on the sprite's own index, before the recolouring, so
                    // a car colour of 0 is still drawn.
                    if (!v) continue;
                    if (car) v = car_colour(*car, v);
                    line[static_cast<std::size_t>(x + j)] = v;
                    if (hd_pixels) hd_pixel(x + j, y + r, v);
                }
            }
        }
    }
    if (hd_image) {
        HdCanvas::BlitOptions options;
        options.mirror = mirror;
        options.transparent = true;
        // The limit is passed on as it came, in rows of the 8-bit sprite; -1 means no limit.
        options.max_rows = row_limit;
        // Filled and used only for a car: zeroing it for every other blit showed in the HD frame.
        std::array<std::uint8_t, 256> remap;
        if (car) {
            for (std::size_t p = 0; p < remap.size(); ++p)
                remap[p] = car_colour(*car, static_cast<std::uint8_t>(p));
            options.remap = &remap;
            options.palette = hd_sprites_->palette;
        }
        hd_->blit(*hd_image, {x, y}, {x0_, y0_, x1_ - x0_, y1_ - y0_}, options);
    }
}

void CellPainter::log_tile(const TileRecord& record) {
    const Rect view{x0_, y0_, x1_ - x0_, y1_ - y0_};
    const auto meet = [](const Rect& a, const Rect& b) {
        const std::int32_t l = std::max(a.x, b.x);
        const std::int32_t t = std::max(a.y, b.y);
        const std::int32_t rr = std::min(a.x + a.width, b.x + b.width);
        const std::int32_t bb = std::min(a.y + a.height, b.y + b.height);
        return rr > l && bb > t ? Rect{l, t, rr - l, bb - t} : Rect{};
    };
    // Cut to the view and to the area the log asks for. A record with nothing left is dropped, so
    // an unseen sprite costs no space.
    const Rect clipped = meet(meet(record.rect, view), r_.tile_log->area);
    if (clipped.empty()) return;
    TileRecord kept = record;
    // Just the rectangle is cut. The position and row count stay whole, for `replay` needs them to
    // find which column and row of the sprite a pixel comes from.
    kept.rect = clipped;
    r_.tile_log->records.push_back(kept);
}

void MapRenderer::replay(const TileLog& log, std::span<const std::size_t> indices, HdCanvas& canvas,
                         const HdSpriteSet* sprites, const Rect& clip) const {
    // Images of another scale would not fit the canvas, so the 8-bit sprites are used instead.
    if (sprites && sprites->scale != canvas.scale()) sprites = nullptr;
    // Each record is drawn a row at a time; its pixels never overlap one another, so the order
    // within a record does not matter.
    std::array<std::uint8_t, 256> values{};
    std::array<std::uint8_t, 256> marks{};
    std::array<std::uint8_t, 256> remap{};
    std::vector<std::uint8_t> wide_values, wide_marks;
    // Later records cover earlier ones, so the caller's order of the indices decides the picture.
    for (const std::size_t i : indices) {
        if (i >= log.records.size()) continue;
        const TileRecord& t = log.records[i];
        const std::int32_t l = std::max(t.rect.x, clip.x);
        const std::int32_t top = std::max(t.rect.y, clip.y);
        const std::int32_t rr = std::min(t.rect.x + t.rect.width, clip.x + clip.width);
        const std::int32_t bb = std::min(t.rect.y + t.rect.height, clip.y + clip.height);
        if (rr <= l || bb <= top) continue;
        const Rect area{l, top, rr - l, bb - top};
        if (t.kind == TileRecord::Kind::cleared) {
            canvas.fill(area, 0);
            continue;
        }
        // The record's columns j0 .. j1 and rows that lie in `area`.
        const std::int32_t j0 = std::max(0, area.x - t.at.x);
        const auto row_inside = [&](std::int32_t y) { return y >= area.y && y < area.y + area.height; };
        if (t.kind == TileRecord::Kind::ground) {
            // Full-size masks: 16 columns of 32 bytes a row. Half-size: 8 columns of 16 bytes, whose
            // row loops include the end.
            const bool half = t.half;
            const std::int32_t columns = half ? 8 : 16;
            const std::int32_t j1 = std::min(columns, area.x + area.width - t.at.x);
            if (j0 >= j1) continue;
            const std::uint8_t* mask =
                half ? graphics_.masks_half.data() + 256 * static_cast<std::size_t>(t.shape) + (t.right ? 8 : 0)
                     : graphics_.masks.data() + 1024 * static_cast<std::size_t>(t.shape) + (t.right ? 16 : 0);
            // A half-size record of 7 rows draws 8, because its end is included, and 16 at the
            // most; a full-size one draws exactly its rows, up to 32.
            const std::int32_t mask_rows = half ? std::min(t.rows, 15) + 1 : std::min(t.rows, 32);
            const std::int32_t mask_stride = half ? 16 : 32;
            // The side face starts right below the last mask row, which with the included end is
            // one row later at half size.
            const std::int32_t side_top = half ? t.rows + 1 : t.rows;
            const std::int32_t side_rows = t.side_colour == 0 ? 0
                                           : half             ? (t.side_rows > 0 ? t.side_rows + 1 : 0)
                                                              : t.side_rows;
            const auto side = static_cast<std::uint8_t>(side_colour_of(t.side_colour));
            const auto n = static_cast<std::size_t>(j1 - j0);
            if (t.mask_colour != 0)
                for (std::int32_t r = 0; r < mask_rows; ++r) {
                    if (!row_inside(t.at.y + r)) continue;
                    for (std::int32_t j = j0; j < j1; ++j) {
                        const std::uint8_t m = mask[mask_stride * r + j];
                        const auto k = static_cast<std::size_t>(j - j0);
                        // A pixel is drawn where the mask is set and the record holds the column;
                        // the others stay unmarked and leave the canvas as it is.
                        marks[k] = static_cast<std::uint8_t>(m != 0 && (t.columns & (1u << j)));
                        values[k] = marks[k] ? ground_pixel(m, mask_colour_of(t.mask_colour), t.colour_kind) : 0;
                    }
                    canvas.set_marked({t.at.x + j0, t.at.y + r}, std::span(values.data(), n),
                                      std::span(marks.data(), n));
                }
            if (side_rows > 0) {
                // The side face does not follow the mask: it is one colour over the record's
                // columns, so the marks are made once for its rows.
                for (std::int32_t j = j0; j < j1; ++j)
                    marks[static_cast<std::size_t>(j - j0)] = static_cast<std::uint8_t>((t.columns >> j) & 1u);
                std::fill_n(values.begin(), n, side);
                for (std::int32_t r = 0; r < side_rows; ++r)
                    if (row_inside(t.at.y + side_top + r))
                        canvas.set_marked({t.at.x + j0, t.at.y + side_top + r}, std::span(values.data(), n),
                                          std::span(marks.data(), n));
            }
            continue;
        }
        if (t.car)
            for (std::size_t p = 0; p < remap.size(); ++p)
                remap[p] = car_colour(t.car_model, static_cast<std::uint8_t>(p));
        if (const formats::HdImage* hd = sprites && !t.half ? sprites->find(t.id) : nullptr) {
            HdCanvas::BlitOptions options;
            options.mirror = t.mirror;
            options.transparent = true;
            options.max_rows = t.rows;
            if (t.car) {
                options.remap = &remap;
                options.palette = sprites->palette;
            }
            canvas.blit(*hd, t.at, area, options);
            continue;
        }
        const auto& set = t.half && !half_sprites_.empty() ? half_sprites_ : graphics_.sprites;
        if (t.id >= set.size()) continue;
        const formats::Sprite& sprite = set[t.id];
        const auto width = static_cast<std::int32_t>(sprite.width);
        const std::int32_t j1 = std::min(width, area.x + area.width - t.at.x);
        if (j0 >= j1) continue;
        const auto n = static_cast<std::size_t>(j1 - j0);
        wide_values.resize(n);
        wide_marks.resize(n);
        const std::int32_t r0 = std::max(0, area.y - t.at.y);
        const std::int32_t r1 =
            std::min({t.rows, static_cast<std::int32_t>(sprite.height), area.y + area.height - t.at.y});
        for (std::int32_t r = r0; r < r1; ++r) {
            const std::uint8_t* row =
                sprite.pixels.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(width);
            for (std::int32_t j = j0; j < j1; ++j) {
                const std::uint8_t v = row[t.mirror ? width - 1 - j : j];
                const auto k = static_cast<std::size_t>(j - j0);
                // The mark is the index before recolouring, so a car pixel whose new colour is 0
                // is drawn, as in `blit`.
                wide_marks[k] = v;
                wide_values[k] = t.car ? remap[v] : v;
            }
            canvas.set_marked({t.at.x + j0, t.at.y + r}, wide_values, wide_marks);
        }
    }
}

// ---- edge links ----

std::uint8_t CellPainter::track_code_at(std::int64_t x, std::int64_t y, std::int32_t level) const {
    // Positions here are those of the stored map, without the view's turn. Places off the map,
    // levels above the track rows and cells without track read as no piece, so callers can ask
    // about a neighbour without testing it first.
    if (!on_map(x, y) || level < 0 || level >= track_levels) return no_piece;
    const auto i = static_cast<std::size_t>(y * map_side + x);
    const auto& f = map_->files;
    const std::uint32_t entry = (f.mr[2 * i] | f.mr[2 * i + 1] << 8) & 0x3FFu;
    if (entry == 0) return no_piece;
    return f.dr[std::size_t{track_levels} * entry + static_cast<std::size_t>(level)];
}

std::optional<PortalLink> CellPainter::link_rule(std::int32_t x, std::int32_t y, std::int32_t level) const {
    const auto code_towards = [&](std::int32_t d) {
        const auto [nx, ny] = neighbour(x, y, d);
        return track_code_at(nx, ny, level);
    };
    // Three rules in order of rank: a neighbour with the code that fits its direction (65 for
    // direction 5), then a track piece of positive class, then another portal piece. The last two
    // look in the odd directions only, and the last gives a link that is not to be continued
    // outwards.
    for (std::int32_t d = 0; d < 8; ++d)
        if (code_towards(d) == 64 + d % 4) return PortalLink{d, true};
    for (std::int32_t d = 1; d < 8; d += 2)
        if (const std::uint8_t code = code_towards(d); code != no_piece && block_.track_class(code) > 0)
            return PortalLink{d, true};
    for (std::int32_t d = 1; d < 8; d += 2)
        if (code_towards(d) == portal_track) return PortalLink{d, false};
    return std::nullopt;
}

std::array<std::uint16_t, 2> PortalLink::codes() const {
    const std::int32_t m = direction % 4;
    if (m == 1) return {68, 69};
    // The even directions pair 64 or 66 with a second code: directions 0 and 4 give 64 and 69,
    // direction 2 gives 66 and 71, direction 6 gives 66 and 69.
    if (m == 3) return {70, 71};
    return {static_cast<std::uint16_t>(64 + m), static_cast<std::uint16_t>(direction == 2 ? 71 : 69)};
}

void CellPainter::add_links(std::int32_t x, std::int32_t y, std::uint32_t entry) {
    // Whether a cell lies within the middle of the map. Columns are counted in halves because of
    // the stagger, and a level counts as two rows, since its 16 pixels equal two rows of 8.
    const auto inner = [](std::int64_t c, std::int64_t r, std::int32_t level) {
        const std::int64_t across = 2 * c + (r & 1);
        const std::int64_t down = r - 2 * level;
        return across >= 2 && across <= 250 && down >= 0 && down <= 114;
    };
    const std::uint8_t* track_row = map_->files.dr.data() + std::size_t{track_levels} * entry;
    for (std::int32_t level = 0; level < track_levels; ++level) {
        if (track_row[level] != portal_track) continue;
        const auto link = link_rule(x, y, level);
        if (!link || !link->walks) continue;
        const std::int32_t back = (link->direction + 4) % 8;
        const auto n1 = neighbour(x, y, back);
        const auto n2 = neighbour(n1.first, n1.second, back);
        // If both of the next two cells backwards lie in the middle, the piece is not at the edge
        // and gets no strip.
        if (inner(n1.first, n1.second, level) && inner(n2.first, n2.second, level)) continue;
        auto cur = std::pair<std::int64_t, std::int64_t>{x, y};
        // The steps keep one direction, so the walk leaves the map at the latest or ends at a cell
        // with a piece on this level. The cells in between are filed with the link's codes under
        // the same kind of key as the cars.
        for (;;) {
            cur = neighbour(cur.first, cur.second, back);
            if (!on_map(cur.first, cur.second) || track_code_at(cur.first, cur.second, level) != no_piece) break;
            const auto cell = static_cast<std::uint32_t>(cur.second * map_side + cur.first);
            r_.links_.push_back({cell * stack_levels + static_cast<std::uint32_t>(level), link->codes()});
        }
    }
}

void CellPainter::build_links() {
    // Every draw scans the outer band, so the scan itself reads one word per cell and goes on
    // only at a cell with track.
    const std::uint8_t* mr = map_->files.mr.data();
    const auto scan = [&](std::int32_t y, std::int32_t x0, std::int32_t x1) {
        for (std::int32_t x = x0; x < x1; ++x) {
            const auto i = static_cast<std::size_t>(y * map_side + x);
            if (const std::uint32_t entry = (mr[2 * i] | mr[2 * i + 1] << 8) & 0x3FFu) add_links(x, y, entry);
        }
    };
    // The band: the top 24 and the bottom 15 rows whole, two columns on each side between them.
    for (std::int32_t y = 0; y < map_side; ++y) {
        if (y <= 23 || y >= 113) {
            scan(y, 0, map_side);
        } else {
            scan(y, 0, 2);
            scan(y, 124, map_side);
        }
    }
    // `link_of` searches by halves and needs the order. Where two strips cross on one level, the
    // stable sort keeps the one found first in front, and that one is drawn.
    std::stable_sort(r_.links_.begin(), r_.links_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
}

const std::array<std::uint16_t, 2>* CellPainter::link_of(std::uint32_t index, std::int32_t level) const {
    if (r_.links_.empty()) return nullptr;
    const std::uint32_t key = index * stack_levels + static_cast<std::uint32_t>(level);
    const auto it = std::lower_bound(r_.links_.begin(), r_.links_.end(), key,
                                     [](const auto& entry, std::uint32_t v) { return entry.first < v; });
    // The pointer leads into the sorted list and holds until the list is next changed, which is
    // when a painter is made.
    return it != r_.links_.end() && it->first == key ? &it->second : nullptr;
}

void CellPainter::draw_single(std::uint16_t code, Point position, std::int32_t orientation) {
    // Cut to 0..3, as the orientation becomes part of a table index in `draw_special_code`.
    orientation_ = orientation & 3;
    X_ = position.x;
    level_ = 0;
    // Sprites are placed 16 above their base line (see `draw_ruled_code`), so 16 is added to bring
    // the sprite to the position asked for.
    draw_code(code, 0, position.y + 16);
}

} // namespace vlm::render
