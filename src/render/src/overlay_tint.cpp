#include <vlm/render/overlay_tint.hpp>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <optional>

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

} // namespace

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
    // The picture as drawn is kept aside and every cell's pixels are taken from it, so the cells
    // can be painted back to front with the nearest painted last, which gives each pixel the cell
    // that claims it first front to back, without a mark per pixel.
    const auto width = static_cast<std::size_t>(view.width);
    original_.resize(width * static_cast<std::size_t>(view.height));
    for (std::int32_t y = view.y; y < view.y + view.height; ++y)
        std::memcpy(original_.data() + static_cast<std::size_t>(y - view.y) * width, framebuffer.row(y).data() + view.x,
                    width);
    const std::int64_t view_right = std::int64_t{view.x} + view.width - 1;
    const std::int64_t view_bottom = std::int64_t{view.y} + view.height - 1;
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
            const CellQuad q = cell_quad(viewport, heights, cell, {});
            const std::int64_t top =
                std::max<std::int64_t>(std::min({q.top.y, q.left.y, q.right.y, q.bottom.y}), view.y);
            const std::int64_t bottom =
                std::min<std::int64_t>(std::max({q.top.y, q.left.y, q.right.y, q.bottom.y}), view_bottom);
            const std::int64_t left = std::max<std::int64_t>(q.left.x, view.x);
            const std::int64_t right = std::min<std::int64_t>(q.right.x, view_right);
            if (top > bottom || left > right) continue;
            const std::uint32_t level = grid.levels[static_cast<std::size_t>(cell.x + 128 * cell.y)];
            // Level 0, and a level past the scales, leave the cell's pixels as drawn.
            const std::uint8_t* lut = level != 0 && level < levels ? level_table(level) : nullptr;
            DiamondRows rows(q, top);
            for (std::int64_t y = top; y <= bottom; ++y) {
                std::uint8_t* out = framebuffer.row(static_cast<std::int32_t>(y)).data();
                const std::uint8_t* drawn = original_.data() + static_cast<std::size_t>(y - view.y) * width;
                for (const Span& run : rows.next()) {
                    const std::int64_t from = std::max(run.lo, left), to = std::min(run.hi, right);
                    if (from > to) continue;
                    const std::uint8_t* source = drawn + (from - view.x);
                    std::uint8_t* target = out + from;
                    const auto count = static_cast<std::size_t>(to - from + 1);
                    if (!lut) {
                        std::memcpy(target, source, count);
                        continue;
                    }
                    for (std::size_t i = 0; i < count; ++i)
                        target[i] = lut[source[i]];
                }
            }
        }
    std::uint64_t changed = 0;
    for (std::int32_t y = view.y; y < view.y + view.height; ++y) {
        const std::uint8_t* out = framebuffer.row(y).data() + view.x;
        const std::uint8_t* drawn = original_.data() + static_cast<std::size_t>(y - view.y) * width;
        for (std::size_t i = 0; i < width; ++i)
            changed += out[i] != drawn[i];
    }
    return changed;
}

} // namespace vlm::render
