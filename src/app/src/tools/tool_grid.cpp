/*
 * Works out geometry on the staggered grid of map tiles: stepping from cell to cell, choosing a
 * direction and step count towards a target, and cutting rectangles. Distances and slopes are
 * measured on the pixel points that cell_point gives, because odd rows are shifted sideways and
 * raw columns do not compare. steps_toward walks one direction or hands over to best_ray, and both
 * return the count and direction packed in one number. The remembered mode of each tool is kept
 * here too.
 */
#include <vlm/app/tools/tool_grid.hpp>

#include <algorithm>
#include <array>
#include <cstdlib>

#include <vlm/app/thread_owner.hpp>

namespace vlm::app::tools {

namespace {

// clang-format off
//                                              up  ul   l  dl   d  dr   r  ur
constexpr std::array<std::int32_t, 8> row_step  {-2, -1,  0,  1,  2,  1,  0, -1};
constexpr std::array<std::int32_t, 8> even_step { 0, -1, -1, -1,  0,  0,  1,  0};
constexpr std::array<std::int32_t, 8> odd_step  { 0,  0, -1,  0,  0,  1,  1,  1};
// clang-format on

constexpr int max_steps = 1024;
constexpr std::int32_t map_cells = 128;

// The count sits above bit 32 and the direction below it, so 2 steps in direction 4 give (2 << 32)
// | 4. A negative direction would sign-extend over the count.
std::int64_t pack(std::int64_t count, int direction) {
    return (count << 32) | direction;
}

} // namespace

render::Point cell_point(ScreenCell cell) {
    return {cell.x * 32 + ((cell.y & 1) != 0 ? 16 : 0), cell.y * 8};
}

ScreenCell step_cell(ScreenCell cell, int d, int count) {
    const auto dir = static_cast<std::size_t>(((d % 8) + 8) % 8);
    for (int i = 0; i < count; ++i) {
        // The column change depends on the parity of the row being left, so x must be updated
        // before y.
        cell.x += (cell.y & 1) != 0 ? odd_step[dir] : even_step[dir];
        cell.y += row_step[dir];
    }
    return cell;
}

int direction_to(ScreenCell a, ScreenCell b, bool diagonal_only) {
    if (a == b) return -1;
    const render::Point pa = cell_point(a);
    const render::Point pb = cell_point(b);
    std::int32_t dx = pb.x - pa.x;
    if (dx == 0) dx = 1;
    // The original keeps the slope in a 16-bit word.
    const auto s = static_cast<std::int16_t>(100 * (pa.y - pb.y) / dx);
    // A positive slope with dx >= 0 means the target lies above; with dx < 0 it lies below, hence
    // the mirrored order. From (0, 0) to (0, 1) the points differ by (16, 8), the slope is -50 and
    // the answer is down_right.
    if (diagonal_only) return dx >= 0 ? (s > 0 ? up_right : down_right) : (s > 0 ? down_left : up_left);
    if (dx >= 0) return s > 150 ? up : s > 25 ? up_right : s > -25 ? right : s > -150 ? down_right : down;
    return s > 150 ? down : s > 25 ? down_left : s > -25 ? left : s > -150 ? up_left : up;
}

int grid_distance(ScreenCell a, ScreenCell b) {
    if (a == b) return -1;
    const render::Point pa = cell_point(a);
    const render::Point pb = cell_point(b);
    const int dx = std::abs(pa.x - pb.x);
    const int dy = std::abs(pa.y - pb.y);
    return std::max(dx, dy) + std::min(dx, dy) / 2;
}

std::int64_t steps_toward(ScreenCell from, ScreenCell to, bool diagonal_only, bool best_fit) {
    if (from == to) return -1;
    if (best_fit) return best_ray(from, to, diagonal_only);
    const int d = direction_to(from, to, diagonal_only);
    int i = 0;
    int last = 32767;
    ScreenCell c = from;
    // The walk goes one step past the nearest cell before it stops, so one step is taken off the
    // count. From (0, 0) to (0, 4) the distances are 32, 16, -1, 16: three steps walked, two
    // returned.
    for (int distance = grid_distance(to, c); distance < last && i < max_steps; distance = grid_distance(to, c)) {
        last = distance;
        c = step_cell(c, d, 1);
        ++i;
    }
    return pack(i >= 2 ? i - 1 : 0, d);
}

std::int64_t best_ray(ScreenCell from, ScreenCell to, bool diagonal_only) {
    const render::Point target = cell_point(to);
    std::int64_t best = -1;
    std::int64_t best_distance = 0;
    for (int d = 0; d < 8; ++d) {
        if (diagonal_only && d % 2 == 0) continue;
        ScreenCell c = from;
        for (int steps = 1; steps <= 127; ++steps) {
            c = step_cell(c, d, 1);
            // The unsigned casts turn negative coordinates into huge ones, so one comparison
            // checks both ends of the map.
            if (static_cast<std::uint32_t>(c.x) >= map_cells ||
                static_cast<std::uint32_t>(c.y + view_row_offset) >= map_cells)
                break;
            const render::Point p = cell_point(c);
            const std::int64_t dx = p.x - target.x;
            const std::int64_t dy = p.y - target.y;
            const std::int64_t distance = dx * dx + dy * dy;
            // Strictly nearer only: on a tie the lower direction and the shorter walk stay. The
            // result is -1 if no first step stays on the map.
            if (best < 0 || distance < best_distance) {
                best = pack(steps, d);
                best_distance = distance;
            }
        }
    }
    return best;
}

std::vector<render::Rect> subtract_rect(render::Rect a, render::Rect b) {
    const bool a_empty = a.width <= 0 || a.height <= 0;
    const std::int32_t ax1 = a.x + a.width;
    const std::int32_t ay1 = a.y + a.height;
    const std::int32_t bx1 = b.x + b.width;
    const std::int32_t by1 = b.y + b.height;
    const bool overlap = !a_empty && b.width > 0 && b.height > 0 && b.x < ax1 && a.x < bx1 && b.y < ay1 && a.y < by1;
    if (!overlap) {
        if (a_empty) return {};
        return {a};
    }
    std::vector<render::Rect> pieces;
    const auto keep = [&](render::Rect r) {
        if (r.width > 0 && r.height > 0) pieces.push_back(r);
    };
    const std::int32_t top = std::max(a.y, b.y);
    const std::int32_t bottom = std::min(ay1, by1);
    // Full-width strips above and below, then the sides between them, so the pieces never overlap.
    // Taking {2, 3, 4, 5} from {0, 0, 10, 10} leaves areas 30, 20, 10 and 20.
    keep({a.x, a.y, a.width, b.y - a.y});
    keep({a.x, by1, a.width, ay1 - by1});
    keep({a.x, top, b.x - a.x, bottom - top});
    keep({bx1, top, ax1 - bx1, bottom - top});
    return pieces;
}

std::int32_t menu_x(std::int32_t edge, std::int32_t width, std::int32_t height, render::Size screen,
                    render::Rect map_area) {
    if (edge + 4 <= 16 || edge + width + 4 > screen.width || height + 16 > screen.height ||
        edge + width + 164 > map_area.x + map_area.width)
        return 16;
    return edge + 4;
}

// Returns a reference into storage that outlives the tool windows, so a written mode is still
// there at the next opening. A kind out of range shares the first or last entry.
std::uint8_t& mode_byte(int kind) {
    static constinit ThreadOwner owner("the tool modes");
    static std::array<std::uint8_t, tool_kind_count> modes{};
    owner.check();
    return modes[static_cast<std::size_t>(std::clamp(kind, 0, tool_kind_count - 1))];
}

} // namespace vlm::app::tools
