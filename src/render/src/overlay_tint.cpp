#include <vlm/render/overlay_tint.hpp>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <vlm/render/cell_geometry.hpp>
#include <vlm/render/palette_match.hpp>

namespace vlm::render {
namespace {

std::atomic<bool> colour_blind{false};

using Scale = std::array<Rgb, 6>;

// clang-format off
//                                  level 1          level 2          level 3          level 4          level 5          level 6
constexpr Scale land_value       = {{{60, 120, 220}, {60, 190, 200}, {120, 200, 80},  {240, 200, 40},  {230, 60, 40},   {230, 60, 40}}};
constexpr Scale land_value_cb    = {{{253, 231, 37}, {122, 209, 81}, {34, 168, 132},  {42, 120, 142},  {68, 1, 84},     {68, 1, 84}}};
constexpr Scale population       = {{{250, 240, 150}, {245, 210, 90}, {235, 160, 50}, {200, 100, 30},  {140, 50, 20},   {140, 50, 20}}};
constexpr Scale passenger_demand = {{{190, 240, 190}, {130, 220, 130}, {60, 190, 90}, {20, 150, 70},   {0, 100, 60},    {0, 100, 60}}};
constexpr Scale passenger_cb     = {{{237, 248, 251}, {179, 205, 227}, {140, 150, 198}, {136, 86, 167}, {129, 15, 124}, {129, 15, 124}}};
constexpr Scale catchment        = {{{150, 200, 255}, {100, 160, 250}, {60, 110, 240}, {30, 60, 200},   {10, 20, 140},   {255, 230, 60}}};
constexpr Scale material         = {{{230, 200, 150}, {210, 160, 90}, {190, 120, 50}, {150, 80, 30},   {100, 50, 20},   {220, 40, 200}}};
// clang-format on

const Scale* scale_of(OverlayKind kind, bool blind) {
    switch (kind) {
    case OverlayKind::land_value:
        return blind ? &land_value_cb : &land_value;
    case OverlayKind::population_density:
        return &population;
    case OverlayKind::passenger_demand:
        return blind ? &passenger_cb : &passenger_demand;
    case OverlayKind::catchment:
        return &catchment;
    case OverlayKind::material:
        return &material;
    case OverlayKind::none:
        break;
    }
    return nullptr;
}

Rgb colour_on(OverlayKind kind, std::uint32_t level, bool blind) {
    const Scale* scale = scale_of(kind, blind);
    if (!scale || level < 1 || level > scale->size()) return {};
    return (*scale)[level - 1];
}

/// A closed range of whole numbers; empty when `lo` > `hi`.
struct Span {
    std::int64_t lo;
    std::int64_t hi;
};

/// floor(n / d) for d > 0.
std::int64_t floor_div(std::int64_t n, std::int64_t d) {
    const std::int64_t q = n / d;
    return (n % d != 0 && n < 0) ? q - 1 : q;
}

/// One edge of a diamond as the pixels x of row y with a x + b(y) <= 0, where b grows by the same
/// step each row. The bound is carried from row to row as a quotient and a remainder, so that only
/// the first row divides.
class EdgeBound {
public:
    EdgeBound() = default;
    EdgeBound(std::int64_t a, std::int64_t b, std::int64_t b_step) : a_(a), b_(b), b_step_(b_step) {
        if (a == 0) return;
        // a > 0: x <= floor(-b / a); a < 0: x >= ceil(b / -a) = -floor(-b / -a).
        divisor_ = a > 0 ? a : -a;
        const std::int64_t n = -b, n_step = -b_step;
        q_ = floor_div(n, divisor_);
        r_ = n - q_ * divisor_;
        q_step_ = floor_div(n_step, divisor_);
        r_step_ = n_step - q_step_ * divisor_;
    }

    void narrow(Span& span) const {
        if (a_ > 0)
            span.hi = std::min(span.hi, q_);
        else if (a_ < 0)
            span.lo = std::max(span.lo, -q_);
        else if (b_ > 0)
            span.hi = span.lo - 1;
    }

    void next_row() {
        b_ += b_step_;
        q_ += q_step_;
        r_ += r_step_;
        if (r_ >= divisor_) {
            r_ -= divisor_;
            ++q_;
        }
    }

private:
    std::int64_t a_ = 0;
    std::int64_t b_ = 0;
    std::int64_t b_step_ = 0;
    std::int64_t divisor_ = 1;
    std::int64_t q_ = 0, r_ = 0, q_step_ = 0, r_step_ = 0;
};

/// The pixels whose centres `quad_contains` puts inside a quad, row by row from `first_row`: each
/// half of the diamond is bounded by two straight edges, so each half of a row is one run.
class DiamondRows {
public:
    DiamondRows(const CellQuad& q, std::int64_t first_row) {
        const std::int64_t lx = q.left.x, ly = q.left.y, tx = q.top.x, ty = q.top.y;
        const std::int64_t rx = q.right.x, ry = q.right.y, bx = q.bottom.x, by = q.bottom.y;
        // With r = 2 y + 1 and c = 2 x + 1, the test r dx < (c - 2 x0) dy + 2 y0 dx of an edge from
        // (x0, y0) is linear in x and y.
        const auto at_or_below = [&](std::int64_t x0, std::int64_t y0, std::int64_t dx, std::int64_t dy) {
            // (c - 2 x0) dy + 2 y0 dx - r dx <= 0
            const std::int64_t k = (1 - 2 * x0) * dy + 2 * y0 * dx - dx;
            return EdgeBound(2 * dy, k - 2 * dx * first_row, -2 * dx);
        };
        const auto above = [&](std::int64_t x0, std::int64_t y0, std::int64_t dx, std::int64_t dy) {
            // (c - 2 x0) dy + 2 y0 dx - r dx > 0, that is -(...) + 1 <= 0
            const std::int64_t k = (1 - 2 * x0) * dy + 2 * y0 * dx - dx;
            return EdgeBound(-2 * dy, 1 - (k - 2 * dx * first_row), 2 * dx);
        };
        left_half_ = lx < tx;
        right_half_ = tx < rx;
        left_ = {lx, std::min(tx, rx) - 1};
        right_ = {std::max(tx, lx), rx - 1};
        if (left_half_) {
            edges_[0] = at_or_below(lx, ly, tx - lx, ty - ly);
            edges_[1] = above(lx, ly, bx - lx, by - ly);
        }
        if (right_half_) {
            edges_[2] = at_or_below(tx, ty, rx - tx, ry - ty);
            edges_[3] = above(bx, by, rx - bx, ry - by);
        }
    }

    /// The two runs of the current row; then moves to the next row.
    std::array<Span, 2> next() {
        std::array<Span, 2> runs{{{1, 0}, {1, 0}}};
        if (left_half_) {
            runs[0] = left_;
            edges_[0].narrow(runs[0]);
            edges_[1].narrow(runs[0]);
        }
        if (right_half_) {
            runs[1] = right_;
            edges_[2].narrow(runs[1]);
            edges_[3].narrow(runs[1]);
        }
        for (EdgeBound& edge : edges_)
            edge.next_row();
        return runs;
    }

private:
    bool left_half_ = false;
    bool right_half_ = false;
    Span left_{1, 0};
    Span right_{1, 0};
    std::array<EdgeBound, 4> edges_{};
};

/// The drawn heights of a view's vertices, each read once a view although four cells share it.
class DrawnVertices {
public:
    DrawnVertices(const MapViewport& viewport, std::span<const std::uint8_t> heights)
        : heights_(heights), rotated_(viewport.rotated), limit_(4 * std::clamp(viewport.level, 0, top_level)) {}

    /// `drawn_corners` of displayed cell (x, y) with 0 <= x, y <= 126, without a flat level.
    Corners of(Point d) {
        const std::int32_t odd = d.y % 2 != 0 ? 1 : 0;
        // Row -1 reads as row 0, as `vertex_height` clamps it.
        const std::uint8_t* above = row(std::max(d.y - 1, 0));
        const std::uint8_t* at = row(d.y);
        const std::uint8_t* below = row(d.y + 1);
        return {above[d.x + odd], at[d.x], at[d.x + 1], below[d.x + odd]};
    }

private:
    const std::uint8_t* row(std::int32_t y) {
        auto& row = rows_[static_cast<std::size_t>(y)];
        if (!ready_[static_cast<std::size_t>(y)]) {
            for (std::int32_t x = 0; x < 128; ++x)
                row[static_cast<std::size_t>(x)] =
                    static_cast<std::uint8_t>(std::min(vertex_height(heights_, x, y, rotated_), limit_));
            ready_[static_cast<std::size_t>(y)] = true;
        }
        return row.data();
    }

    std::span<const std::uint8_t> heights_;
    bool rotated_;
    std::int32_t limit_;
    std::array<std::array<std::uint8_t, 128>, 128> rows_;
    std::array<bool, 128> ready_{};
};

/// Corners of a drawn diamond lie at most 4 x 4 x 15 + 8 pixels apart in y and 32 in x, so a
/// shape's six offsets from its left corner fit ten signed bits each.
constexpr int offset_bits = 10;
static_assert(4 * 4 * top_level + 8 < 1 << (offset_bits - 1));

std::uint64_t shape_key(const CellQuad& q) {
    std::uint64_t key = std::uint64_t{1} << 63; // never 0, which marks a free slot
    int shift = 0;
    for (const Point& corner : {q.top, q.right, q.bottom})
        for (const std::int32_t offset : {corner.x - q.left.x, corner.y - q.left.y}) {
            key |= (static_cast<std::uint64_t>(offset) & ((1u << offset_bits) - 1)) << shift;
            shift += offset_bits;
        }
    return key;
}

/// Sets `count` bytes with few stores: the runs are short, and a call to memset costs more.
void fill_run(std::uint8_t* out, const std::array<std::uint8_t, 16>& value, std::size_t count) {
    if (count >= 16) {
        for (std::size_t i = 0; i + 16 < count; i += 16)
            std::memcpy(out + i, value.data(), 16);
        std::memcpy(out + count - 16, value.data(), 16);
    } else if (count >= 8) {
        std::memcpy(out, value.data(), 8);
        std::memcpy(out + count - 8, value.data(), 8);
    } else if (count >= 4) {
        std::memcpy(out, value.data(), 4);
        std::memcpy(out + count - 4, value.data(), 4);
    } else {
        for (std::size_t i = 0; i < count; ++i)
            out[i] = value[0];
    }
}

#if defined(__SSE2__)
/// The table entries of sixteen indices level x 256 + colour, eight in each of `low` and `high`:
/// two at a time, each pair taken out and put back as one 16-bit word.
template <std::size_t... pair>
__m128i look_up(const std::uint8_t* table, __m128i low, __m128i high, std::index_sequence<pair...>) {
    __m128i out = _mm_setzero_si128();
    ((out = _mm_insert_epi16(out,
                             table[_mm_extract_epi16(pair < 4 ? low : high, 2 * (pair % 4))] |
                                 table[_mm_extract_epi16(pair < 4 ? low : high, 2 * (pair % 4) + 1)] << 8,
                             pair)),
     ...);
    return out;
}
#endif

/// Replaces each pixel by its level's table entry; the number of pixels that changed.
std::uint64_t tint_row(std::uint8_t* pixels, const std::uint8_t* levels, std::size_t count,
                       const std::array<std::array<std::uint8_t, 256>, OverlayTint::levels>& tables) {
    const std::uint8_t* table = tables[0].data();
    std::uint64_t changed = 0;
    std::size_t i = 0;
#if defined(__SSE2__)
    // Sixteen pixels at a time: the tinted bytes are gathered in a register, so that they are
    // compared with the old ones and stored at once, without single-byte stores to read back.
    const __m128i zero = _mm_setzero_si128();
    const __m128i ones = _mm_set1_epi8(1);
    __m128i differing = zero;
    for (; i + 16 <= count; i += 16) {
        const __m128i level = _mm_loadu_si128(reinterpret_cast<const __m128i*>(levels + i));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(level, zero)) == 0xFFFF) continue; // untinted: unchanged
        const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + i));
        // Colour and level side by side are the 16-bit table index.
        const __m128i after = look_up(table, _mm_unpacklo_epi8(before, level), _mm_unpackhi_epi8(before, level),
                                      std::make_index_sequence<8>{});
        // One per differing byte, summed into the two 64-bit halves.
        differing = _mm_add_epi64(differing, _mm_sad_epu8(_mm_andnot_si128(_mm_cmpeq_epi8(before, after), ones), zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + i), after);
    }
    alignas(16) std::uint64_t sums[2];
    _mm_store_si128(reinterpret_cast<__m128i*>(sums), differing);
    changed = sums[0] + sums[1];
#endif
    for (; i < count; ++i) {
        const std::uint8_t tinted = table[std::size_t{levels[i]} << 8 | pixels[i]];
        changed += tinted != pixels[i];
        pixels[i] = tinted;
    }
    return changed;
}

} // namespace

std::size_t OverlayTint::Shapes::slot_of(std::uint64_t key) const {
    // Fibonacci hashing: the top bits of the product mix all of the key's offsets.
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = static_cast<std::size_t>((key * 0x9E3779B97F4A7C15u) >> std::countl_zero(mask));
    while (slots_[at].key != 0 && slots_[at].key != key)
        at = (at + 1) & mask;
    return at;
}

std::span<const OverlayTint::Shapes::Run> OverlayTint::Shapes::runs_of(const CellQuad& q) {
    const std::uint64_t key = shape_key(q);
    if (slots_.empty()) slots_.resize(1024);
    std::size_t at = slot_of(key);
    if (slots_[at].key == key) return {runs_.data() + slots_[at].first, slots_[at].count};
    if (runs_.size() > kept_runs) {
        // A map of wild heights has shapes without end: start again rather than grow.
        std::fill(slots_.begin(), slots_.end(), Slot{});
        used_ = 0;
        runs_.clear();
        at = slot_of(key);
    } else if (2 * (used_ + 1) > slots_.size()) {
        // Kept at most half full, so that a search ends after a slot or two.
        std::vector<Slot> old(2 * slots_.size());
        old.swap(slots_);
        for (const Slot& slot : old)
            if (slot.key != 0) slots_[slot_of(slot.key)] = slot;
        at = slot_of(key);
    }
    // Stepped out once with the left corner at (0, 0): `quad_contains` only compares differences.
    const Point o = q.left;
    const CellQuad r{{q.top.x - o.x, q.top.y - o.y},
                     {0, 0},
                     {q.right.x - o.x, q.right.y - o.y},
                     {q.bottom.x - o.x, q.bottom.y - o.y}};
    const std::int32_t top = std::min({r.top.y, 0, r.right.y, r.bottom.y});
    const std::int32_t bottom = std::max({r.top.y, 0, r.right.y, r.bottom.y});
    Slot& slot = slots_[at];
    slot.key = key;
    slot.first = static_cast<std::uint32_t>(runs_.size());
    ++used_;
    DiamondRows rows(r, top);
    for (std::int32_t y = top; y <= bottom; ++y) {
        std::array<Span, 2> halves = rows.next();
        if (halves[0].lo <= halves[0].hi && halves[1].lo == halves[0].hi + 1 && halves[1].lo <= halves[1].hi) {
            halves[0].hi = halves[1].hi;
            halves[1] = {1, 0};
        }
        for (const Span& run : halves)
            if (run.lo <= run.hi)
                runs_.push_back({static_cast<std::int16_t>(y), static_cast<std::int16_t>(run.lo),
                                 static_cast<std::int16_t>(run.hi - run.lo + 1)});
    }
    slot.count = static_cast<std::uint32_t>(runs_.size() - slot.first);
    return {runs_.data() + slot.first, slot.count};
}

Rgb overlay_colour(OverlayKind kind, std::uint32_t level) {
    return colour_on(kind, level, colour_blind.load(std::memory_order_relaxed));
}

std::uint32_t overlay_level(std::uint32_t value, std::uint32_t maximum) {
    if (value == 0 || maximum == 0) return 0;
    const std::uint64_t v = std::min(value, maximum);
    return static_cast<std::uint32_t>(std::min<std::uint64_t>((v * 5 - 5) / maximum + 1, 5));
}

bool colour_blind_overlays() {
    return colour_blind.load(std::memory_order_relaxed);
}

void set_colour_blind_overlays(bool on) {
    colour_blind.store(on, std::memory_order_relaxed);
}

void OverlayTint::set_palette(std::span<const std::uint8_t, 768> palette) {
    if (has_palette_ && std::equal(palette.begin(), palette.end(), palette_.begin())) return;
    std::copy(palette.begin(), palette.end(), palette_.begin());
    has_palette_ = true;
    cached_kind_ = OverlayKind::none;
    table_complete_.fill(false);
}

const std::uint8_t* OverlayTint::level_table(std::uint32_t level) {
    if (!table_complete_[level]) {
        for (std::uint32_t i = 0; i < 256; ++i)
            tables_[level][i] = tint(level, static_cast<std::uint8_t>(i));
        table_complete_[level] = true;
    }
    return tables_[level].data();
}

std::uint8_t OverlayTint::tint(std::uint32_t level, std::uint8_t index) const {
    const Rgb overlay = colour_on(cached_kind_, level, cached_colour_blind_);
    const auto mix = [](std::uint8_t base, std::uint8_t over) {
        return static_cast<std::int32_t>(0.55 * base + 0.45 * over + 0.5);
    };
    const std::int32_t r = mix(palette_[3u * index], overlay.r);
    const std::int32_t g = mix(palette_[3u * index + 1], overlay.g);
    const std::int32_t b = mix(palette_[3u * index + 2], overlay.b);
    return nearest_palette_index(palette_, r, g, b);
}

std::uint64_t OverlayTint::apply(Framebuffer8& framebuffer, const MapViewport& viewport,
                                 std::span<const std::uint8_t> heights, const OverlayGrid& grid) {
    constexpr std::size_t map_cells = 128 * 128;
    if (!has_palette_ || grid.kind == OverlayKind::none || heights.size() < map_cells) return 0;
    if (std::all_of(grid.levels.begin(), grid.levels.end(), [](std::uint8_t level) { return level == 0; })) return 0;
    const bool blind = colour_blind_overlays();
    if (grid.kind != cached_kind_ || blind != cached_colour_blind_) {
        table_complete_.fill(false);
        cached_kind_ = grid.kind;
        cached_colour_blind_ = blind;
    }
    const Rect view = clip_rect(viewport.screen, framebuffer.size());
    if (view.empty()) return 0;
    // Cells are visited back to front and each paints its level over its diamond's pixels, so the
    // nearest cell, painted last, keeps a pixel; one pass then tints every pixel by its level.
    const auto width = static_cast<std::size_t>(view.width);
    pixel_levels_.assign(width * static_cast<std::size_t>(view.height), 0);
    const std::int64_t view_right = std::int64_t{view.x} + view.width - 1;
    const std::int64_t view_bottom = std::int64_t{view.y} + view.height - 1;
    std::uint32_t levels_seen = 0;
    DrawnVertices vertices(viewport, heights);
    for (std::int32_t row = 0; row <= 126; ++row)
        for (std::int32_t column = 0; column <= 126; ++column) {
            if (viewport.zoom != 2) {
                // A full-size diamond lies within 32 pixels right of its position, and its corners
                // rise at most 4 x 15 levels x 4 pixels above it: most cells of the map are off the
                // view by their position alone.
                const Point at = cell_position(viewport, column, row);
                if (std::int64_t{at.x} + 32 < view.x || at.x > view_right || std::int64_t{at.y} + 16 < view.y ||
                    std::int64_t{at.y} - 4 * 4 * top_level > view_bottom)
                    continue;
            }
            const Point cell = viewport.rotated ? Point{127 - column, 127 - row} : Point{column, row};
            const CellQuad q = quad_of(viewport, {column, row}, vertices.of({column, row}));
            const std::int64_t top = std::min({q.top.y, q.left.y, q.right.y, q.bottom.y});
            const std::int64_t bottom = std::max({q.top.y, q.left.y, q.right.y, q.bottom.y});
            if (std::max<std::int64_t>(top, view.y) > std::min(bottom, view_bottom) ||
                std::max<std::int64_t>(q.left.x, view.x) > std::min<std::int64_t>(q.right.x, view_right))
                continue;
            const bool inside = top >= view.y && bottom <= view_bottom && q.left.x >= view.x && q.right.x <= view_right;
            // Level 0, and a level past the scales, leave the cell's pixels as drawn.
            const std::uint8_t level = grid.levels[static_cast<std::size_t>(cell.x + 128 * cell.y)];
            std::array<std::uint8_t, 16> painted{};
            painted.fill(level < levels ? level : 0);
            levels_seen |= 1u << painted[0];
            for (const Shapes::Run& run : shapes_.runs_of(q)) {
                const std::int64_t y = std::int64_t{q.left.y} + run.dy;
                std::int64_t from = std::int64_t{q.left.x} + run.lo, to = from + run.length - 1;
                if (!inside) {
                    if (y < view.y || y > view_bottom) continue;
                    from = std::max<std::int64_t>(from, view.x);
                    to = std::min(to, view_right);
                    if (from > to) continue;
                }
                fill_run(pixel_levels_.data() + static_cast<std::size_t>(y - view.y) * width +
                             static_cast<std::size_t>(from - view.x),
                         painted, static_cast<std::size_t>(to - from + 1));
            }
        }
    for (std::size_t i = 0; i < 256; ++i)
        tables_[0][i] = static_cast<std::uint8_t>(i);
    for (std::uint32_t level = 1; level < levels; ++level)
        if (levels_seen >> level & 1) level_table(level);
    std::uint64_t changed = 0;
    for (std::int32_t y = view.y; y < view.y + view.height; ++y)
        changed += tint_row(framebuffer.row(y).data() + view.x,
                            pixel_levels_.data() + static_cast<std::size_t>(y - view.y) * width, width, tables_);
    return changed;
}

} // namespace vlm::render
