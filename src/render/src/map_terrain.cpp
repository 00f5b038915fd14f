// The ground of a cell: the cut face at its cut level and the mask halves coloured by slope.
#include <algorithm>

#include "cell_painter.hpp"

namespace vlm::render {
namespace {

constexpr std::int32_t surface_code_count = 14;

/// Ground colour codes that stand for other palette indexes.
enum GroundColour : std::int32_t {
    grass = 1,
    cut_earth = 7,
    deep = 17,
    dark = 103,
    grass_index = 31,
    grass_shaded = 30,
    earth_index = 120,
    dark_shaded = 107,
    shaded = 119,
};
constexpr std::uint8_t shading_mask = 2;

// Linear search over the table itself, for codes that the bit set cannot hold.
bool in_surface_codes(const MapTableBlock& block, std::int32_t c) {
    for (std::size_t i = 0; i < surface_code_count; ++i)
        if (block.word(MapTableBlock::surface_codes, i) == c) return true;
    return false;
}

} // namespace

// Table entries of 256 and above do not fit and are left out; surface_code searches the table for
// those.
std::bitset<256> surface_code_set(const MapTableBlock& block) {
    std::bitset<256> set;
    for (std::size_t i = 0; i < surface_code_count; ++i)
        if (const std::uint16_t c = block.word(MapTableBlock::surface_codes, i); c < set.size()) set.set(c);
    return set;
}

bool CellPainter::surface_code(std::int32_t c) const {
    if (c >= 0 && static_cast<std::size_t>(c) < surface_codes_.size())
        return surface_codes_[static_cast<std::size_t>(c)];
    return in_surface_codes(block_, c);
}

namespace {

/// The tile-log record of a ground half drawn at `at`; the caller adds its rectangle and columns.
TileRecord ground_record(const GroundHalf& half, bool right, Point at, std::int32_t kind) {
    TileRecord record;
    record.kind = TileRecord::Kind::ground;
    record.at = at;
    record.shape = half.shape;
    record.right = right;
    record.mask_colour = half.mask_colour;
    record.side_colour = half.side_colour;
    record.rows = half.rows;
    record.side_rows = half.side_rows;
    record.colour_kind = kind;
    return record;
}

enum Corner { north = 0, west = 1, east = 2, south = 3 };
enum Slot { left_mask = 0, left_side = 1, right_mask = 2, right_side = 3 };

} // namespace

// Only the earth code is resolved here. Grass and dark pass through unchanged because ground_pixel
// compares against them to choose a shade for each mask pixel.
std::int32_t mask_colour_of(std::int32_t code) {
    return code == cut_earth ? earth_index : code;
}
// Sides have no mask and so no shading, which is why codes become final palette indexes at once: 1
// gives 31, 7 gives 120 and 17 gives 103.
std::int32_t side_colour_of(std::int32_t code) {
    if (code == cut_earth) return earth_index;
    if (code == grass) return grass_index;
    if (code == deep) return dark;
    return code;
}

// Expects a nonzero mask value, since the painters skip zero as transparent. Mask value 2 asks for
// the shaded tone, but the kind decides whether it is granted: grass needs a nonzero kind, dark
// takes 107 for every kind, and other colours turn to 119 only for kinds 1 and 4.
std::uint8_t ground_pixel(std::uint8_t m, std::int32_t b, std::int32_t kind) {
    if (b == grass) return static_cast<std::uint8_t>(m == shading_mask && kind != 0 ? grass_shaded : grass_index);
    if (b == dark) return static_cast<std::uint8_t>(m == shading_mask ? dark_shaded : dark);
    if (m == shading_mask && (kind == 1 || kind == 4)) return shaded;
    return static_cast<std::uint8_t>(b);
}

// Clips the corner heights to the cut level, returns early for plain flat cells, then draws the
// cell's piece and ground according to how the cut meets the surface. The ground comes after the
// piece, so its pixels win where the two overlap.
bool CellPainter::cut_face(std::int32_t c, std::int32_t t, std::int32_t base) {
    std::array<std::int32_t, 4> cl{};
    for (std::size_t k = 0; k < 4; ++k)
        cl[k] = std::min(corners_[k], 4 * depth_);
    // Flat means equal and on a whole level after clipping: with depth_ 3, corners 12, 13, 15, 12
    // all clip to 12 and count as flat.
    const bool flat = cl[0] == cl[1] && cl[1] == cl[2] && cl[2] == cl[3] && cl[0] % 4 == 0;
    const bool fallback = t == 5 || t == 7;
    const std::int32_t highest = *std::max_element(corners_.begin(), corners_.end());
    if (flat && (c != no_piece || (level_ > 2 && highest <= 12)) && !surface_code(c)) return true;
    bool cut = false;
    // One corner may differ: 12, 12, 12, 10 is a cut, while 12, 12, 10, 10 is not.
    for (std::size_t k = 0; k < 4 && !cut; ++k)
        cut = cl[k] % 4 == 0 && std::count(cl.begin(), cl.end(), cl[k]) >= 3;
    // Of the values h can take, slope_shape reacts only to 1; the 2 set here just reaches the
    // trace.
    std::int32_t h = depth_ == top_level ? 2 : 0;
    const bool ground_code = c == ground_cut || c == ground_cut_b;
    if (cut && level_ >= surface_) {
        if (c < no_piece && type_ != 0) {
            if (!ground_code) {
                draw_code(c == 0 || c == 1 ? c + state_.code_base : c, level_, base);
            } else if (depth_ == top_level) {
                draw_code(c, level_, base);
                draw_ground(0, 2, h);
                return true;
            } else {
                // No piece is drawn for this code below the top level. Instead h = 1 makes
                // slope_shape give all four slots the dark colour when surface_ is below 3.
                h = 1;
            }
        }
        draw_ground(0, 0, h);
        return fallback;
    }
    if (ground_code && special_) {
        // The arguments 1 and 2 give a base colour of 0, which the painters skip, so the piece
        // stays visible under those slots.
        draw_code(c, level_, base);
        draw_ground(1, 2, h);
        return true;
    }
    // Each type has a run of 16 entries and this reads the fourth: type 5 reads index 83. Without
    // a map the code falls back to no_piece.
    const std::int32_t level3 = map_ ? map_->files.db[std::size_t{16} * type_ + 3] : no_piece;
    if (level_ > 2 || c != no_piece || surface_code(level3)) draw_ground(1, 0, h);
    if (block_.class_flag(t) == 1) return true;
    return (c >= 32 && c <= 47) || fallback;
}

// Asks slope_shape for the two halves of the cell and sends them to the full-size or half-size
// painter. The trace entry is written before the shape is known, so cells that end up without a
// shape are traced too.
void CellPainter::draw_ground(std::int32_t a, std::int32_t b, std::int32_t h) {
    std::array<std::int32_t, 4> cl{};
    bool uncut = true;
    for (std::size_t k = 0; k < 4; ++k) {
        cl[k] = std::min(corners_[k], 4 * depth_);
        if (corners_[k] > 4 * depth_) uncut = false;
    }
    if (r_.trace)
        r_.trace->push_back({TraceKind::ground, cx_, cy_, level_, 0, X_, Y_, false, cl,
                             std::array<std::int32_t, 5>{a, b, h, uncut ? 1 : 0, surface_ < 3 ? 1 : 0}});
    const SlopeShape shape = slope_shape(cl, a, b, h, uncut);
    if (!shape.valid) return;
    if (!half_) {
        draw_mask_full(shape.halves[0], false, X_, shape.kind);
        draw_mask_full(shape.halves[1], true, X_ + 16, shape.kind);
        return;
    }
    // Half size halves the distance from the viewport origin, not the coordinate itself: origin
    // 100 and X_ 164 give 132.
    const std::int32_t u = vp_.origin.x + (X_ - vp_.origin.x) / 2;
    const std::int32_t v = vp_.origin.y + (Y_ - vp_.origin.y - 17) / 2;
    bool left = false;
    bool right = false;
    // Exact clipping keeps a half when any of its 8 columns lies inside the clip range. The other
    // mode is coarser: with u one pixel left of x0_, the left half is dropped whole.
    if (vp_.exact_clip) {
        left = u + 7 >= x0_ && u <= x1_ - 1;
        right = u + 15 >= x0_ && u + 8 <= x1_ - 1;
    } else if (u < x0_) {
        right = u + 15 >= x0_;
    } else {
        right = x1_ - 1 >= u + 15;
        left = x1_ - 1 >= u;
    }
    for (int j = 0; j < 2; ++j) {
        if (!(j == 0 ? left : right)) continue;
        GroundHalf half = shape.halves[static_cast<std::size_t>(j)];
        const std::int32_t top =
            block_.word(MapTableBlock::half_shape_top, static_cast<std::size_t>(std::min(half.shape, 8)));
        // Rounds up so that an odd count loses no row: 15 rows become 8. The painter's loops then
        // run one past this count.
        half.rows = (half.rows + 1) / 2;
        half.side_rows = (half.side_rows + 1) / 2;
        draw_mask_half(half, j == 1, u + 8 * j, v - 2 * cl[north] - top + 9, shape.kind);
    }
}

// Works out the mask shape, rows and colours of both halves. The early returns leave valid unset,
// which tells draw_ground to paint nothing.
SlopeShape CellPainter::slope_shape(const std::array<std::int32_t, 4>& cl, std::int32_t a, std::int32_t b,
                                    std::int32_t h, bool uncut) const {
    SlopeShape result;
    if (special_ && std::all_of(cl.begin(), cl.end(), [](std::int32_t v) { return v <= 11; })) return result;
    const std::int32_t lo = *std::min_element(cl.begin(), cl.end());
    const std::int32_t hi = *std::max_element(cl.begin(), cl.end());
    // This limit keeps each relative height within 0 to 4, which the table indexing below relies
    // on.
    if (hi - lo > 4) return result;
    const std::int32_t rn = cl[north] - lo, rw = cl[west] - lo, re = cl[east] - lo, rs = cl[south] - lo;
    const auto w = [this](std::size_t table, std::int32_t i) {
        return std::int32_t{block_.word(table, static_cast<std::size_t>(i))};
    };
    const auto make_half = [&](std::int32_t r_side, std::size_t side_table) {
        GroundHalf half;
        // The index table has 5 entries per side height: side 4 and north 2 read entry 22.
        half.shape = w(MapTableBlock::slope_shape_index, 5 * r_side + rn);
        half.top = Y_ - 4 * cl[north] - w(MapTableBlock::slope_shape_top, half.shape);
        half.rows = w(MapTableBlock::slope_shape_rows, half.shape);
        // The result can be zero or negative, and the painters then draw no side.
        half.side_rows =
            std::max(w(MapTableBlock::south_offsets, rs), w(side_table, r_side)) + 4 * (hi - lo) - half.rows - 16;
        return half;
    };
    result.halves[0] = make_half(rw, MapTableBlock::west_offsets);
    result.halves[1] = make_half(re, MapTableBlock::east_offsets);
    const std::int32_t sum = cl[0] + cl[1] + cl[2] + cl[3];
    // The sum of four heights picks a row of 17 colours: four corners at 12 give 48, so band 2,
    // whose row starts at entry 34.
    const std::int32_t band = sum < 32 ? 3 : sum < 160 ? 2 : 0;
    const std::int32_t base = b != 0 && a == 0 ? 1 : b != 0 && a == 1 ? 0 : uncut ? 1 : 7;
    // k is signed, and the centre offset moves it into the table. Relative heights of 0 to 4 keep
    // it between -40 and 40.
    const auto colour = [&](std::int32_t k) {
        const std::int32_t index = w(MapTableBlock::slope_colour_index, MapTableBlock::slope_colour_centre + k);
        return w(MapTableBlock::slope_colours, 17 * band + index);
    };
    std::array<std::int32_t, 4> slots{};
    const std::int32_t n = cl[north], wv = cl[west], e = cl[east], s = cl[south];
    // When three corners agree, only the two slots touching the odd corner take a slope colour and
    // the others keep the base. With no such corner, all four share one colour: north 0, west 2,
    // east 1, south 4 gives k = 36 - 2 + 1 = 35.
    if (n == wv && wv == e && e == s) {
        slots = {base, base, base, base};
    } else if (n == wv && wv == e) {
        const std::int32_t c = colour(9 * rs - rw + re);
        slots = {base, c, base, c};
    } else if (n == wv && wv == s) {
        const std::int32_t c = colour(9 * (rs - rn) + re);
        slots = {base, base, c, c};
    } else if (wv == e && e == s) {
        const std::int32_t c = colour(re - 9 * rn - rw);
        slots = {c, base, c, base};
    } else if (n == e && e == s) {
        const std::int32_t c = colour(9 * (rs - rn) - rw);
        slots = {c, c, base, base};
    } else {
        const std::int32_t c = colour(9 * (rs - rn) - rw + re);
        slots = {c, c, c, c};
    }
    if (surface_ < 3) {
        const std::int32_t under = b == 0 ? dark : 0;
        // Two corners under height 12 override every slot, a single one just the two slots that
        // touch it: clipped heights 12, 12, 11, 12 change the right mask and right side. With b
        // nonzero the override is 0, which leaves those slots unpainted.
        const auto below = std::count_if(cl.begin(), cl.end(), [](std::int32_t v) { return v < 12; });
        if (h == 1 || below >= 2) {
            slots = {under, under, under, under};
        } else if (below == 1) {
            if (cl[north] < 12) slots[left_mask] = slots[right_mask] = under;
            if (cl[west] < 12) slots[left_mask] = slots[left_side] = under;
            if (cl[east] < 12) slots[right_mask] = slots[right_side] = under;
            if (cl[south] < 12) slots[left_side] = slots[right_side] = under;
        }
    }
    result.halves[0].mask_colour = slots[left_mask];
    result.halves[0].side_colour = slots[left_side];
    result.halves[1].mask_colour = slots[right_mask];
    result.halves[1].side_colour = slots[right_side];
    // One dark slot is enough to set kind 1 for both halves.
    result.kind = std::find(slots.begin(), slots.end(), dark) == slots.end() ? state_.code_base : 1;
    result.valid = true;
    return result;
}

// With a horizontal offset or exact clipping, columns are tested one by one. Otherwise each group
// of 8 is shown whole or not at all: with c1_ at 320, a group starting at 312 passes and one at
// 313 does not.
bool CellPainter::column_visible(std::int32_t x, std::int32_t group_start) const {
    if (vp_.offset.x != 0 || vp_.exact_clip) return x >= x0_ && x < x1_;
    return group_start >= c0_ && group_start + 8 <= c1_;
}

void CellPainter::draw_mask_full(const GroundHalf& half, bool right, std::int32_t x, std::int32_t kind) {
    if (r_.tile_log) {
        TileRecord record = ground_record(half, right, {x, half.top}, kind);
        // The rectangle is not clipped; the column bits record what is visible across it.
        record.rect = {x, half.top, 16, std::max(half.rows, 0) + std::max(half.side_rows, 0)};
        for (std::int32_t j = 0; j < 16; ++j)
            if (column_visible(x + j, x + (j & ~7)))
                record.columns = static_cast<std::uint16_t>(record.columns | 1u << j);
        log_tile(record);
    }
    std::uint8_t* out = fb_.pixels().data();
    const auto stride = static_cast<std::size_t>(fb_.width());
    // Does no bounds test of its own, so the loops must check row and column before each call.
    const auto put = [&](std::int32_t px, std::int32_t py, std::uint8_t v) {
        out[static_cast<std::size_t>(py) * stride + static_cast<std::size_t>(px)] = v;
        hd_pixel(px, py, v);
    };
    if (half.mask_colour != 0) {
        const std::int32_t colour = mask_colour_of(half.mask_colour);
        // A mask is 32 by 32 bytes with both halves side by side: the right half of shape 3 starts
        // at 3 * 1024 + 16 = 3088.
        const std::uint8_t* mask =
            r_.graphics_.masks.data() + 1024 * static_cast<std::size_t>(half.shape) + (right ? 16 : 0);
        for (std::int32_t i = 0; i < std::min(half.rows, 32); ++i) {
            const std::int32_t y = half.top + i;
            if (y < y0_ || y >= y1_) continue;
            for (std::int32_t j = 0; j < 16; ++j) {
                if (!column_visible(x + j, x + (j & ~7))) continue;
                if (const std::uint8_t m = mask[32 * i + j]) put(x + j, y, ground_pixel(m, colour, kind));
            }
        }
    }
    if (half.side_rows > 0 && half.side_colour != 0) {
        const auto colour = static_cast<std::uint8_t>(side_colour_of(half.side_colour));
        for (std::int32_t i = 0; i < half.side_rows; ++i) {
            // The side starts below the mask's full row count, even if the mask was not painted
            // because its colour is 0.
            const std::int32_t y = half.top + half.rows + i;
            if (y < y0_ || y >= y1_) continue;
            for (std::int32_t j = 0; j < 16; ++j)
                if (column_visible(x + j, x + (j & ~7))) put(x + j, y, colour);
        }
    }
}

void CellPainter::draw_mask_half(const GroundHalf& half, bool right, std::int32_t x, std::int32_t y,
                                 std::int32_t kind) {
    if (r_.tile_log) {
        TileRecord record = ground_record(half, right, {x, y}, kind);
        record.half = true;
        const std::int32_t side = half.side_rows > 0 && half.side_colour != 0 ? half.side_rows + 1 : 0;
        // Matches the inclusive loops below: rows 8 and side_rows 3 paint 9 + 4 = 13 rows.
        record.rect = {x, y, 8, std::max(half.rows, 0) + 1 + side};
        for (std::int32_t c = 0; c < 8; ++c) {
            const std::int32_t px = x + c;
            if (px >= 0 && px < fb_.width() && (!vp_.exact_clip || (px >= x0_ && px < x1_)))
                record.columns = static_cast<std::uint16_t>(record.columns | 1u << c);
        }
        log_tile(record);
    }
    std::uint8_t* out = fb_.pixels().data();
    const auto stride = static_cast<std::size_t>(fb_.width());
    // All clipping happens here, so the loops may run past the edges. Pixels on row y1_ are also
    // kept in row_below_.
    const auto put = [&](std::int32_t px, std::int32_t py, std::uint8_t v) {
        if (py < y0_ || py > y_last_ || px < 0 || px >= fb_.width()) return;
        if (vp_.exact_clip && (px < x0_ || px >= x1_)) return;
        out[static_cast<std::size_t>(py) * stride + static_cast<std::size_t>(px)] = v;
        hd_pixel(px, py, v);
        if (py == y1_) r_.row_below_.push_back({px, py, v});
    };
    if (half.mask_colour != 0) {
        const std::int32_t colour = mask_colour_of(half.mask_colour);
        // Half-size masks are 16 by 16 bytes: the right half of shape 3 starts at 776.
        const std::uint8_t* mask =
            r_.graphics_.masks_half.data() + 256 * static_cast<std::size_t>(half.shape) + (right ? 8 : 0);
        // The row count comes from an unchecked table word: a mask has 16 rows.
        for (std::int32_t i = 0; i <= std::min(half.rows, 15); ++i)
            for (std::int32_t j = 0; j < 8; ++j)
                if (const std::uint8_t m = mask[16 * i + j]) put(x + j, y + i, ground_pixel(m, colour, kind));
    }
    if (half.side_rows > 0 && half.side_colour != 0) {
        const auto colour = static_cast<std::uint8_t>(side_colour_of(half.side_colour));
        for (std::int32_t i = 0; i <= half.side_rows; ++i)
            for (std::int32_t j = 0; j < 8; ++j)
                put(x + j, y + half.rows + 1 + i, colour);
    }
}

} // namespace vlm::render
