/*
 * Turns one terrain brush stroke into height and water changes and writes them into the map
 * layers. `plan` works on const layers: it sets the brush's points, spreads the corner rule
 * outwards from them, then checks the cells around moved points for obstacles and steep corners.
 * `apply` runs `plan` first and writes only if the status is ok, in a fixed order: water sprites,
 * a reading of the nearby cells, heights, then ground sprites. If the cell catalogue fills up on
 * the way, it puts a copy of the layers back. Working arrays are kept per thread, and the point
 * graph is built once and shared.
 */
#include <algorithm>
#include <cmath>
#include <mutex>

#include <fmt/format.h>

#include <vlm/core/log.hpp>
#include <vlm/editor/terrain.hpp>

namespace vlm::editor::terrain {

using sim::transport::MapLayers;

namespace {

constexpr int map_size = MapLayers::size;
constexpr std::size_t point_count = MapLayers::cells;
constexpr int max_radius = 8;
constexpr int max_strength = 16;
constexpr int max_height = 63;
constexpr int max_water_height = 11;
// The largest height difference, in quarters, that an edit may newly create between the corners of
// one cell.
constexpr int corner_rule = 4;
// Relaxation stops after this many passes even if steep steps remain; the span check near the end
// of `plan` still looks at the cells around the points that moved.
constexpr int max_relax_passes = 256;
constexpr std::size_t max_bound_pops = 1u << 20;
constexpr std::uint8_t no_sprite = 255;
constexpr std::uint8_t slope_sprite = 54;
constexpr std::uint8_t water_sprite = 52;
constexpr int water_level = 3;
// The open bounds are the extremes of the 16-bit type, so the first real bound to reach a point
// counts as tighter.
constexpr std::int16_t no_upper_bound = 32767;
constexpr std::int16_t no_lower_bound = -32768;
/// Levels below this one are the map's base and never reshaped.
constexpr int first_ground_level = 3;

// The order must match the `Tool` enum: `plan` casts the index of the name it found to `Tool`, and
// `tool_name` indexes the array with the enum value.
constexpr std::array<std::string_view, 6> tool_names{"raise", "lower", "level", "smooth", "set", "water"};

int clamp_height(int v) {
    return std::clamp(v, 0, max_height);
}

/// The plane coordinate across a row: cells are two units wide and odd rows sit half a cell right.
std::int64_t plane_x(std::int32_t x, std::int32_t y) {
    // Cell (3, 2) lies at 6 and cell (3, 3) at 7, so the half-cell shift of odd rows stays a whole
    // number.
    return 2 * static_cast<std::int64_t>(x) + (y & 1);
}

std::int64_t isqrt(std::int64_t v) {
    if (v <= 0) return 0;
    // The floating-point root may land beside the true integer root, so the two loops move it
    // until s * s <= v < (s + 1) * (s + 1).
    auto s = static_cast<std::int64_t>(std::sqrt(static_cast<long double>(v)));
    while (s * s > v)
        --s;
    while ((s + 1) * (s + 1) <= v)
        ++s;
    return s;
}

// An empty level counts as ground here, which lets `adapt_ground` raise ground into a level that
// held nothing.
bool is_ground_byte(std::uint8_t s) {
    return s == no_sprite || s == slope_sprite || surface_of_sprite(s).has_value();
}

std::array<std::uint16_t, 4> corner_points(int x, int y) {
    const auto corners = cell_corners(x, y);
    return {point_index(corners[0]), point_index(corners[1]), point_index(corners[2]), point_index(corners[3])};
}

// A template, so that the same measure works on the heights before the edit and on the planned
// ones.
template <typename Heights>
int span_of(const std::array<std::uint16_t, 4>& corners, const Heights& heights) {
    int lo = heights[corners[0]], hi = lo;
    for (const auto c : corners) {
        lo = std::min<int>(lo, heights[c]);
        hi = std::max<int>(hi, heights[c]);
    }
    return hi - lo;
}

void push_unique(std::vector<std::uint16_t>& list, std::uint16_t value) {
    // Clamped corners repeat at the map's edge and neighbouring cells share points, so the graph's
    // lists would collect duplicates without this search.
    if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(value);
}

Plan refused(Status status, std::string message) {
    Plan p;
    p.status = status;
    p.message = std::move(message);
    return p;
}

/// A plan's arrays over the map's points. Between plans every flag is clear and every bound open;
/// the lists name the entries a plan marked.
struct PlanScratch {
    std::vector<std::int16_t> heights = std::vector<std::int16_t>(point_count);
    /// A point's entry in `heights` belongs to the plan whose number it holds.
    std::vector<std::uint32_t> stamps = std::vector<std::uint32_t>(point_count, 0);
    // Stamps start at 0, so 0 must not be the number of a running plan: untouched entries would
    // then pass for heights already worked out.
    std::uint32_t plan_number = 0;
    std::vector<std::int16_t> upper = std::vector<std::int16_t>(point_count, no_upper_bound);
    std::vector<std::int16_t> lower = std::vector<std::int16_t>(point_count, no_lower_bound);
    // A touched point has been set by the edit itself; the spreading bounds go around it and leave
    // its height alone.
    std::vector<std::uint8_t> touched = std::vector<std::uint8_t>(point_count, 0);
    std::vector<std::uint8_t> in_brush = std::vector<std::uint8_t>(point_count, 0);
    std::vector<std::uint8_t> affected = std::vector<std::uint8_t>(point_count, 0);
    // `queue` holds the touched points, and the two work lists hold those same points followed by
    // the ones a bound reached. `ScratchReset` finds the entries to clear through these lists, so
    // whatever marks an array must also record the point in its list.
    std::vector<std::uint16_t> queue, brush_marked, upper_work, lower_work, moved, affected_cells;
};

// One set per thread, so plans on different threads do not share marks. A second `plan` started
// inside a running one on the same thread would overwrite the first one's entries.
PlanScratch& plan_scratch() {
    thread_local PlanScratch scratch;
    return scratch;
}

/// Clears what a plan marked on every way out of it, a throw included.
struct ScratchReset {
    explicit ScratchReset(PlanScratch& scratch) : s(scratch) {}
    // `heights` and `stamps` are left as they are, since the next plan's new number makes the old
    // entries stale.
    ~ScratchReset() {
        for (const auto p : s.queue) {
            s.touched[p] = 0;
            s.upper[p] = no_upper_bound;
            s.lower[p] = no_lower_bound;
        }
        for (const auto p : s.brush_marked)
            s.in_brush[p] = 0;
        for (const auto* work : {&s.upper_work, &s.lower_work})
            for (const auto p : *work) {
                s.upper[p] = no_upper_bound;
                s.lower[p] = no_lower_bound;
            }
        for (const auto c : s.affected_cells)
            s.affected[c] = 0;
        // `clear` keeps each vector's capacity, so later plans on this thread can reuse the
        // memory.
        for (auto* list : {&s.queue, &s.brush_marked, &s.upper_work, &s.lower_work, &s.moved, &s.affected_cells})
            list->clear();
    }
    ScratchReset(const ScratchReset&) = delete;
    ScratchReset& operator=(const ScratchReset&) = delete;
    PlanScratch& s;
};

/// The map's heights before the edit, read where they are needed.
struct OldHeights {
    const std::uint8_t* mh;
    // The low six bits of the byte are the height, 0 to 63; `apply` preserves the upper two.
    std::int16_t operator[](std::size_t p) const { return static_cast<std::int16_t>(mh[p] & 0x3F); }
};

/// The heights the plan works out: a point starts at its old height when the plan first looks at
/// it, so a plan pays only for the points it reaches.
struct NewHeights {
    std::int16_t* heights;
    std::uint32_t* stamps;
    std::uint32_t plan_number;
    OldHeights old;
    // Even a read stamps the point and copies in its old height, so no entry from an earlier plan
    // shows through. The reference is writable although the method is const, because the struct
    // only holds pointers.
    std::int16_t& operator[](std::size_t p) const {
        if (stamps[p] != plan_number) {
            stamps[p] = plan_number;
            heights[p] = old[p];
        }
        return heights[p];
    }
};

/// `set_cell_sprite`, noting the cell and the rows it left and took. A cell's levels are set one
/// after the other, so a cell or row just noted is not noted again.
bool set_sprite(MapLayers& layers, GridPoint cell, int level, std::uint8_t sprite, StackWrites* writes) {
    // Called once before and once after the write, because a new sprite can move the cell to
    // another catalogue row. It uses `writes` unchecked, so both calls stand behind a null test.
    const auto note_row = [&] {
        const std::size_t row = layers.catalogue_index(cell.x, cell.y);
        if (writes->rows.empty() || writes->rows.back() != row) writes->rows.push_back(row);
    };
    if (writes) {
        if (writes->cells.empty() || !(writes->cells.back() == cell)) writes->cells.push_back(cell);
        note_row();
    }
    const bool set = layers.set_cell_sprite(cell.x, cell.y, level, sprite);
    if (writes) note_row();
    return set;
}

std::string full_text(const MapLayers& layers, const TerrainEdit& edit, GridPoint cell) {
    return fmt::format("{}: the cell catalogue is full ({} of 511 types in use) at cell ({}, {})", describe(edit),
                       layers.used_catalogue_rows(), cell.x, cell.y);
}

} // namespace

// Row by row numbering, which `point_at` reverses. The point must lie on the map, as nothing is
// clamped here.
std::uint16_t point_index(GridPoint point) {
    return static_cast<std::uint16_t>(point.y * map_size + point.x);
}

GridPoint point_at(std::uint16_t index) {
    return {index % map_size, index / map_size};
}

int point_height(const MapLayers& layers, std::uint16_t index) {
    return layers.mh[index] & 0x3F;
}

// The corners come in the order above, left, right, below. Cell (5, 4) has (5, 3), (5, 4), (6, 4),
// (5, 5); cell (5, 5), on an odd row, has (6, 4), (5, 5), (6, 5), (6, 6). Clamping at the map's
// edge can make corners coincide: cell (0, 0) gets point (0, 0) twice.
std::array<GridPoint, 4> cell_corners(std::int32_t x, std::int32_t y) {
    const auto at = [](std::int32_t cx, std::int32_t cy) {
        return GridPoint{std::clamp(cx, 0, map_size - 1), std::clamp(cy, 0, map_size - 1)};
    };
    const std::int32_t odd = y & 1;
    return {at(x + odd, y - 1), at(x, y), at(x + 1, y), at(x + odd, y + 1)};
}

// For each point, the graph lists the points that share a cell with it, opposite corners included,
// and the cells that use it. `call_once` makes threads arriving together wait until it is filled;
// afterwards it is only read.
const PointGraph& point_graph() {
    static PointGraph graph;
    static std::once_flag once;
    std::call_once(once, [] {
        graph.neighbours.assign(point_count, {});
        graph.cells.assign(point_count, {});
        for (int y = 0; y < map_size; ++y)
            for (int x = 0; x < map_size; ++x) {
                const auto cell = static_cast<std::uint16_t>(MapLayers::cell_index(x, y));
                const auto corners = corner_points(x, y);
                for (const auto c : corners) {
                    push_unique(graph.cells[c], cell);
                    for (const auto other : corners)
                        if (other != c) push_unique(graph.neighbours[c], other);
                }
            }
    });
    return graph;
}

std::vector<GridPoint> brush_cells(std::int32_t x, std::int32_t y, std::int32_t radius) {
    const std::int64_t r = std::clamp(radius, 0, max_radius);
    std::vector<GridPoint> cells;
    // The brush is a circle of 2r plane units, where a row is one unit and a cell two, hence 2r
    // rows but r columns each way. The extra column on either side allows for the half-cell shift
    // of odd rows. Radius 1 around (10, 10) gives 9 cells: three in row 10, two each in rows 9 and
    // 11, one each in rows 8 and 12. Radius 0 gives the centre alone.
    for (std::int64_t i = y - 2 * r; i <= y + 2 * r; ++i)
        for (std::int64_t j = x - r - 1; j <= x + r + 1; ++j) {
            if (!MapLayers::on_map(static_cast<int>(j), static_cast<int>(i))) continue;
            const std::int64_t dy = i - y;
            const std::int64_t dx = plane_x(static_cast<std::int32_t>(j), static_cast<std::int32_t>(i)) - plane_x(x, y);
            if (dy * dy + dx * dx <= 4 * r * r)
                cells.push_back({static_cast<std::int32_t>(j), static_cast<std::int32_t>(i)});
        }
    return cells;
}

// Weight in 1/1024 for a squared plane distance: 1024 at the centre, easing along a smoothstep
// curve to 0 at 2 * (radius + 1) units, one cell past the brush's rim. In integers throughout:
// with d2 = 4 and radius 1, s is 128, t is 512 and the weight is 512.
int falloff(std::int64_t d2, std::int32_t radius) {
    const std::int64_t s = isqrt(4096 * std::max<std::int64_t>(d2, 0));
    const std::int64_t t = std::min<std::int64_t>(1024, (8 * s) / (std::max(radius, 0) + 1));
    return static_cast<int>(1024 - ((t * t / 1024) * (3072 - 2 * t)) / 1024);
}

bool is_terrain_sprite(std::uint8_t s) {
    return s <= 6 || (s >= 48 && s <= 50) || (s >= 52 && s <= 54) || (s >= 112 && s <= 119) || s == 179 || s == 184 ||
           s == 188 || s == 189 || s == 255;
}

// An object in `ma`, a track piece on any level or a non-terrain sprite on any level is enough to
// block the cell, whatever the height of the ground.
bool cell_blocked(const MapLayers& layers, std::int32_t x, std::int32_t y) {
    if (layers.ma[MapLayers::cell_index(x, y)] != 0) return true;
    for (int level = 0; level < static_cast<int>(MapLayers::track_levels); ++level)
        if (layers.track_byte(x, y, level) != no_sprite) return true;
    for (int level = 0; level < static_cast<int>(MapLayers::cell_levels); ++level)
        if (!is_terrain_sprite(layers.catalogue_byte(x, y, level))) return true;
    return false;
}

std::string_view tool_name(Tool tool) {
    const auto i = static_cast<std::size_t>(tool);
    return i < tool_names.size() ? tool_names[i] : "?";
}

std::string describe(const TerrainEdit& e) {
    return fmt::format("terrain {} at ({}, {}) radius {} strength {} height {}{}", e.tool, e.x, e.y, e.radius,
                       e.strength, e.height, e.smooth == 1 ? " smooth" : "");
}

// Leaves the layers unchanged and reports the outcome in the plan's status. Bad input is refused
// before the scratch arrays are touched.
Plan plan(const MapLayers& layers, const TerrainEdit& edit) {
    const auto found = std::find(tool_names.begin(), tool_names.end(), edit.tool);
    if (found == tool_names.end())
        return refused(Status::invalid,
                       fmt::format("terrain: unknown tool '{}' (raise, lower, level, smooth, set, water)", edit.tool));
    const auto tool = static_cast<Tool>(found - tool_names.begin());
    const int top = tool == Tool::water ? max_water_height : max_height;
    if (!MapLayers::on_map(edit.x, edit.y) || edit.radius < 0 || edit.radius > max_radius || edit.strength < 1 ||
        edit.strength > max_strength || edit.height < 0 || edit.height > top || (edit.smooth != 0 && edit.smooth != 1))
        return refused(Status::invalid,
                       fmt::format("{}: centre outside the map, radius outside 0..{}, strength outside 1..{} or height "
                                   "outside 0..{} or smooth not 0/1",
                                   describe(edit), max_radius, max_strength, top));

    const PointGraph& graph = point_graph();
    // The work arrays span the map but a plan reaches only the brush and what the corner rule pulls
    // along: they are kept per thread and only the entries a plan marked are cleared again.
    PlanScratch& scratch = plan_scratch();
    const ScratchReset reset(scratch);
    // When the counter wraps to 0, stamps from long ago could match new numbers, so they are all
    // wiped and counting restarts at 1.
    if (++scratch.plan_number == 0) {
        std::fill(scratch.stamps.begin(), scratch.stamps.end(), 0u);
        scratch.plan_number = 1;
    }
    const OldHeights before{layers.mh.data()};
    const NewHeights heights{scratch.heights.data(), scratch.stamps.data(), scratch.plan_number, before};
    auto& touched = scratch.touched;
    auto& queue = scratch.queue;
    // The point enters `queue` on its first call; a later call just replaces the height. A point
    // set to its old height is touched too, which pins it while the bounds spread.
    const auto set_point = [&](std::uint16_t p, int v) {
        heights[p] = static_cast<std::int16_t>(clamp_height(v));
        if (!touched[p]) {
            touched[p] = 1;
            queue.push_back(p);
        }
    };

    Plan result;
    const auto brush = brush_cells(edit.x, edit.y, edit.radius);
    const bool raising = tool == Tool::raise;
    if (tool == Tool::water) {
        for (const auto& cell : brush) {
            if (layers.catalogue_byte(cell.x, cell.y, water_level) != water_sprite) result.water.push_back(cell);
            // Water lowers corners to the chosen height and does not raise any: with height 5, a
            // corner at 9 drops to 5 and one at 3 stays. Reading `before` gives a corner shared by
            // several cells the same result each time.
            for (const auto c : corner_points(cell.x, cell.y))
                set_point(c, std::min<int>(edit.height, before[c]));
        }
    } else if ((tool == Tool::raise || tool == Tool::lower) && edit.smooth == 1) {
        auto& in_brush = scratch.in_brush;
        for (const auto& p : brush) {
            // From here on a brush cell stands for the height point with the same coordinates,
            // which is the cell's left corner.
            const auto i = point_index(p);
            in_brush[i] = 1;
            scratch.brush_marked.push_back(i);
            const std::int64_t dx = plane_x(p.x, p.y) - plane_x(edit.x, edit.y);
            const std::int64_t dy = p.y - edit.y;
            // Adding 512 rounds to the nearest quarter. At weight 512 and strength 4 the point
            // moves by 2560 / 1024 = 2, while the centre moves by the full 4.
            const int delta = (falloff(dx * dx + dy * dy, edit.radius) * edit.strength + 512) / 1024;
            // Written directly and not through `set_point`, because the relaxation below may still
            // change it; the points are marked as touched once that has finished.
            heights[i] = static_cast<std::int16_t>(clamp_height(raising ? before[i] + delta : before[i] - delta));
        }
        // Pull steep steps inside the brush back to the corner rule: a point that moved follows its
        // lower neighbour, a point that stayed pulls the neighbour down.
        for (int pass = 0; pass < max_relax_passes; ++pass) {
            bool changed = false;
            for (const auto& bp : brush) {
                const auto p = point_index(bp);
                for (const auto n : graph.neighbours[p]) {
                    if (!in_brush[n] || heights[p] - heights[n] <= corner_rule) continue;
                    // With p at 12 and n at 6, a raised p comes down to 10; if p is not above its
                    // old height, n is set to 8 instead. One correction can make another step too
                    // steep, hence the repeated passes.
                    if (heights[p] > before[p])
                        heights[p] = static_cast<std::int16_t>(heights[n] + corner_rule);
                    else
                        heights[n] = static_cast<std::int16_t>(heights[p] - corner_rule);
                    changed = true;
                }
            }
            if (!changed) break;
        }
        for (const auto& bp : brush) {
            const auto p = point_index(bp);
            set_point(p, heights[p]);
        }
    } else {
        for (const auto& bp : brush) {
            const auto p = point_index(bp);
            const int old = before[p];
            int v = old;
            switch (tool) {
            case Tool::raise:
                v = old + edit.strength;
                break;
            case Tool::lower:
                v = old - edit.strength;
                break;
            case Tool::level:
            case Tool::set:
                v = edit.height;
                break;
            case Tool::smooth: {
                int lo = old, hi = old;
                for (const auto n : graph.neighbours[p]) {
                    lo = std::min<int>(lo, before[n]);
                    hi = std::max<int>(hi, before[n]);
                }
                // Aims for the midpoint of the lowest and highest height around the point, rounded
                // up, but moves at most `strength`. Old height 10 with a lowest neighbour of 4 and
                // none above 10 aims for 7; strength 2 stops it at 8. Neighbours are read from
                // `before`, so the order of the brush points does not matter.
                v = std::clamp((lo + hi + 1) / 2, old - edit.strength, old + edit.strength);
                break;
            }
            case Tool::water:
                break;
            }
            set_point(p, v);
        }
    }

    // Bound the surroundings: each point outside the edit may stand at most 4 quarters from its
    // neighbours' new heights, and keeps its old height where that already holds.
    auto& upper = scratch.upper;
    auto& lower = scratch.lower;
    for (const auto p : queue)
        upper[p] = lower[p] = heights[p];
    // Spreads one bound breadth first from the touched points, 4 quarters looser with each step,
    // and stops where the old height already satisfies it. A point raised to 30 over ground at 10
    // gives lower bounds of 26, 22, 18 and 14 on the rings around it, and 10 changes nothing more.
    // Popped points stay in `work`, since the code below and `ScratchReset` still need them.
    const auto propagate = [&](std::vector<std::int16_t>& bound, std::vector<std::uint16_t>& work, int step) {
        work.assign(queue.begin(), queue.end());
        std::size_t head = 0;
        for (std::size_t pops = 0; head < work.size() && pops < max_bound_pops; ++pops) {
            const auto p = work[head++];
            const int m = bound[p] + step;
            for (const auto n : graph.neighbours[p]) {
                if (touched[n]) continue;
                const bool tighter = step > 0 ? (m < bound[n] && m < before[n]) : (m > bound[n] && m > before[n]);
                if (!tighter) continue;
                bound[n] = static_cast<std::int16_t>(m);
                work.push_back(n);
            }
        }
    };
    propagate(upper, scratch.upper_work, corner_rule);
    propagate(lower, scratch.lower_work, -corner_rule);
    // Only a point that a bound reached can move without having been set.
    auto& moved = scratch.moved;
    moved.assign(queue.begin(), queue.end());
    for (const auto* work : {&scratch.upper_work, &scratch.lower_work})
        for (const auto p : *work)
            if (!touched[p]) {
                // Keeps the old height if it lies within both bounds, otherwise moves to the
                // nearer one; should the bounds cross, the lower one wins. A point may be in the
                // work lists several times, but it gets the same value each time.
                heights[p] = std::max(lower[p], std::min(before[p], upper[p]));
                moved.push_back(p);
            }
    std::sort(moved.begin(), moved.end());
    moved.erase(std::unique(moved.begin(), moved.end()), moved.end());

    auto& affected = scratch.affected;
    auto& affected_cells = scratch.affected_cells;
    const auto affect = [&](std::uint16_t c) {
        if (affected[c]) return;
        affected[c] = 1;
        affected_cells.push_back(c);
    };
    for (const auto p : moved) {
        // Points that were set or bounded but end at their old height are not reported, and they
        // do not draw their cells into the checks.
        if (heights[p] == before[p]) continue;
        result.corners.push_back(
            {point_at(p), static_cast<std::uint8_t>(before[p]), static_cast<std::uint8_t>(heights[p])});
        for (const auto c : graph.cells[p])
            affect(c);
    }
    // New water needs the obstacle check even where no corner moves.
    for (const auto& cell : result.water)
        affect(point_index(cell));
    // Sorted by index, so the blocked cell named in the message is the first one in map order.
    std::sort(affected_cells.begin(), affected_cells.end());

    for (const auto c : affected_cells) {
        const GridPoint cell = point_at(c);
        if (cell_blocked(layers, cell.x, cell.y)) {
            result.blocked.push_back(cell);
            continue;
        }
        const auto corners = corner_points(cell.x, cell.y);
        const int span = span_of(corners, heights);
        // Ground that was already too steep may stay so or improve: a span going from 6 to 5
        // passes, one going from 3 to 5 is refused. The loop runs on to collect every blocked
        // cell, so the message names the last steep cell found.
        if (span > corner_rule && span > span_of(corners, before)) {
            result.status = Status::corner_rule;
            result.message = fmt::format("{}: cell ({}, {}) would get corners {} quarters apart (max {}; the map "
                                         "breaks the corner rule near the brush already)",
                                         describe(edit), cell.x, cell.y, span, corner_rule);
        }
    }
    // Tested after the loop, so obstacles take precedence over a corner rule refusal.
    if (!result.blocked.empty()) {
        result.status = Status::blocked;
        result.message =
            fmt::format("{}: cell ({}, {}) has a track or building ({} cells blocked); clear it first", describe(edit),
                        result.blocked.front().x, result.blocked.front().y, result.blocked.size());
    }
    VLM_LOG("editor.terrain", trace, "{}: {} points move, {} water cells, {} blocked", describe(edit),
            result.corners.size(), result.water.size(), result.blocked.size());
    return result;
}

// Rebuilds a cell's ground stack after its corners moved. `before` must have been read while the
// old heights were in place, as it tells which surface the cell carried. Returns true when there
// is nothing to adapt and false only when a sprite could not be set; levels already written then
// stay, and `apply` undoes them.
bool adapt_ground(MapLayers& layers, GridPoint cell, const CellInfo& before, StackWrites* writes) {
    if (before.top_level != before.ground_level) return true;
    if (before.kind != GroundKind::slope && !surface_of_sprite(before.top_sprite)) return true;
    if (before.track_at_ground) return true;
    const CellInfo now = cell_info(layers, cell.x, cell.y);
    const int g = now.ground_level;
    if (g < first_ground_level) return true;
    // Uneven ground gets the slope sprite. Ground that has become flat keeps its former surface,
    // or turns into open land if it was a slope and so had no surface to keep.
    const std::uint8_t ground = !now.flat                          ? slope_sprite
                                : before.kind == GroundKind::slope ? surface_sprite(Surface::open_land)
                                                                   : before.top_sprite;
    constexpr int levels = static_cast<int>(MapLayers::cell_levels);
    std::array<std::uint8_t, MapLayers::cell_levels> old{};
    for (int level = 0; level < levels; ++level)
        old[static_cast<std::size_t>(level)] = layers.catalogue_byte(cell.x, cell.y, level);
    auto stack = old;
    // Clears ground left above the new level, which happens when the cell was lowered. Sprites
    // that are not ground stay.
    for (int level = g + 1; level < levels; ++level)
        if (is_ground_byte(stack[static_cast<std::size_t>(level)])) stack[static_cast<std::size_t>(level)] = no_sprite;
    if (!is_ground_byte(old[static_cast<std::size_t>(g)])) return true;
    stack[static_cast<std::size_t>(g)] = ground;
    // Fills the levels beneath the surface. If flat ground rises from level 3 to level 5 and the
    // levels above it were empty, level 5 gets the old surface sprite and levels 3 and 4 get the
    // slope sprite.
    for (int level = first_ground_level; level < g; ++level)
        if (is_ground_byte(stack[static_cast<std::size_t>(level)]))
            stack[static_cast<std::size_t>(level)] = slope_sprite;
    for (int level = 0; level < levels; ++level) {
        const auto s = stack[static_cast<std::size_t>(level)];
        // Unchanged levels are skipped, so they cause no catalogue work and no entry in `writes`.
        if (s == old[static_cast<std::size_t>(level)]) continue;
        if (!set_sprite(layers, cell, level, s, writes)) {
            VLM_LOG("editor.terrain", warn, "ground at ({}, {}) not adapted: the cell catalogue is full", cell.x,
                    cell.y);
            return false;
        }
    }
    return true;
}

// Returns the plan, so the caller can see which corners and water cells changed. A refused or
// empty plan returns before the layers are copied.
Plan apply(MapLayers& layers, const TerrainEdit& edit, StackWrites* writes) {
    Plan result = plan(layers, edit);
    if (result.status != Status::ok || (result.corners.empty() && result.water.empty())) return result;
    // Every layer is kept until the whole edit has gone in: a full catalogue half way through a
    // stroke must not leave moved heights over stale ground.
    const MapLayers kept = layers;
    const auto refuse_full = [&](GridPoint cell) {
        // The message is built before the layers are put back, so its row count is the one at the
        // moment of failure. Entries already in `writes` are not taken out.
        Plan full = refused(Status::catalogue_full, full_text(layers, edit, cell));
        layers = kept;
        return full;
    };
    for (const auto& cell : result.water)
        if (!set_sprite(layers, cell, water_level, water_sprite, writes)) return refuse_full(cell);

    std::vector<GridPoint> cells;
    std::vector<std::uint8_t> collected(point_count, 0);
    // Gathers each cell that has a moved point as a corner. A cell's corners lie at most one step
    // from its own coordinates, so the 3 by 3 block around the point is enough, and the corner
    // test drops the rest.
    for (const auto& change : result.corners)
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const GridPoint cell{change.point.x + dx, change.point.y + dy};
                if (!MapLayers::on_map(cell.x, cell.y) || collected[point_index(cell)]) continue;
                const auto corners = cell_corners(cell.x, cell.y);
                if (std::find(corners.begin(), corners.end(), change.point) == corners.end()) continue;
                collected[point_index(cell)] = 1;
                cells.push_back(cell);
            }
    std::vector<CellInfo> infos;
    infos.reserve(cells.size());
    // All readings are taken before any height is written, because neighbouring cells share
    // corners and a later reading would mix old and new heights.
    for (const auto& cell : cells)
        infos.push_back(cell_info(layers, cell.x, cell.y));
    for (const auto& change : result.corners) {
        auto& b = layers.mh[point_index(change.point)];
        // Only the six height bits change: 0xC5 with a new height of 9 becomes 0xC9.
        b = static_cast<std::uint8_t>((b & 0xC0) | (change.after & 0x3F));
    }
    for (std::size_t i = 0; i < cells.size(); ++i)
        if (!adapt_ground(layers, cells[i], infos[i], writes)) return refuse_full(cells[i]);
    return result;
}

} // namespace vlm::editor::terrain
