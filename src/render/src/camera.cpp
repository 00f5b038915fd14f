/*
 * Keeps a camera, a cell plus a pixel offset inside it, within the bounds of a view. Moves,
 * scrolls, centring and half turns all end in `clamp_camera`, which joins cell and offset into one
 * pixel position, limits it and has `camera_at_pixel` split it again. Directions index one table
 * of steps, and keys map onto the same numbers. The scaled view functions convert between game
 * pixels and their enlarged copy on a canvas, with the scale held to 1..3.
 */
#include <vlm/render/camera.hpp>

#include <algorithm>
#include <cstring>

namespace vlm::render {
namespace {

std::int32_t zoom_factor(std::int32_t zoom) {
    return zoom == 2 ? 2 : 1;
}
// Plain division drops the fraction towards 0, which would put pixel -1 in cell 0. Rounding down
// puts it in cell -1.
std::int32_t floor_div(std::int32_t a, std::int32_t b) {
    const std::int32_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}
std::int32_t view_scale(std::int32_t scale) {
    return std::clamp(scale, 1, 3);
}

// clang-format off
//                                       direction: 0 up   1 down  2 left  3 right 4 up-l   5 up-r  6 down-l 7 down-r
constexpr Point direction_steps[direction_count] = {{0, -1}, {0, 1}, {-1, 0}, {1, 0}, {-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
// clang-format on

/// The scroll codes 211..219 in keypad order, as directions; 215 (the centre) has none.
constexpr std::int8_t scroll_code_direction[9] = {6, 1, 7, 2, -1, 3, 4, 0, 5};
constexpr std::uint16_t first_scroll_code = 211;

} // namespace

CameraBounds camera_bounds(const Rect& view, std::int32_t zoom, const CameraBoundsOptions& options) {
    const std::int32_t k = zoom_factor(zoom);
    const std::int32_t cols = view.width / (cell_width / k);
    CameraBounds bounds;
    bounds.min = {1, 0};
    bounds.max.x = 125 - cols;
    // A part row at the bottom takes one more row off the limit. A large view can push the limit
    // below `min`, which `clamp_camera` allows for.
    bounds.max.y = 115 - k * (view.height / row_height) - (view.height % row_height != 0 ? 1 : 0);
    bounds.even_row = true;
    if (options.classic && view.x == 128) {
        bounds.min.x = k == 2 ? -5 : -2;
        bounds.max.x = (k == 2 ? 119 : 122) - cols;
    }
    if (options.x_shift) {
        // The shift is cut to whole cells before `k` multiplies it, and both ends move alike.
        const std::int32_t s = *options.x_shift / cell_width * k;
        bounds.min.x -= s;
        bounds.max.x -= s;
    }
    return bounds;
}

CameraBounds classic_camera_bounds(Size view, std::int32_t zoom) {
    return camera_bounds({32, 16, view.width, view.height}, zoom, {true, std::nullopt});
}

Camera camera_at_pixel(Point p) {
    Camera camera;
    camera.cell = {floor_div(p.x, cell_width), floor_div(p.y, row_height)};
    // The cell was rounded down, so the offset is 0 or more and less than a cell: x = -1 gives
    // cell -1 and offset `cell_width` - 1.
    camera.offset = {p.x - cell_width * camera.cell.x, p.y - row_height * camera.cell.y};
    return camera;
}

Camera clamp_camera(Camera camera, const CameraBounds& bounds) {
    const std::int64_t px = std::int64_t{camera.cell.x} * cell_width + camera.offset.x;
    const std::int64_t py = std::int64_t{camera.cell.y} * row_height + camera.offset.y;
    const std::int64_t lo_x = std::int64_t{bounds.min.x} * cell_width;
    // `std::clamp` needs a low end not above its high end, so a range turned inside out is pinned
    // to `min`.
    const std::int64_t hi_x = std::int64_t{std::max(bounds.min.x, bounds.max.x)} * cell_width;
    const std::int64_t lo_y = std::int64_t{bounds.min.y} * row_height;
    const std::int64_t hi_y = std::int64_t{std::max(bounds.min.y, bounds.max.y)} * row_height;
    Camera result = camera_at_pixel(
        {static_cast<std::int32_t>(std::clamp(px, lo_x, hi_x)), static_cast<std::int32_t>(std::clamp(py, lo_y, hi_y))});
    // Clearing the lowest bit rounds an odd row down, negative ones too (-3 becomes -4). As this
    // follows the clamp, `min.y` must be even for the result to stay inside the bounds.
    if (bounds.even_row) result.cell.y &= ~1;
    return result;
}

Camera move_camera(Camera camera, Point delta, const CameraBounds& bounds) {
    const Camera moved = camera_at_pixel({camera.cell.x * cell_width + camera.offset.x + delta.x,
                                          camera.cell.y * row_height + camera.offset.y + delta.y});
    return clamp_camera(moved, bounds);
}

Camera scroll_camera(Camera camera, std::uint8_t direction, std::int32_t steps, const CameraBounds& bounds) {
    const std::int32_t n = std::clamp(steps, 1, 99);
    const Point step = direction_step(direction);
    // A vertical step is two rows, which keeps the row's parity: direction 7 with 3 steps asks for
    // 3 cells right and 6 rows down. An unknown direction adds nothing, so the camera is only
    // clamped.
    return move_camera(camera, {step.x * n * cell_width, step.y * n * 2 * row_height}, bounds);
}

Size view_cells(Size view) {
    return {std::max(view.width, 0) / cell_width, std::max(view.height, 0) / row_height};
}

Camera centre_camera(Point cell, Size view, const CameraBounds& bounds) {
    const Size cells = view_cells(view);
    return clamp_camera({{cell.x - cells.width / 2, cell.y - cells.height / 2}, {0, 0}}, bounds);
}

Camera rotated_camera(Camera camera, const Rect& view, std::int32_t zoom, const CameraBounds& bounds) {
    const std::int32_t k = zoom_factor(zoom);
    const std::int32_t cols = k * (2 * (view.x / cell_width) + view.width / cell_width);
    const std::int32_t rows = k * (view.height / row_height);
    // Unless clamped, a second turn brings back the same column, as each takes x to 128 - cols -
    // x. The cap of 114 counts only for rows below 4, and the pixel offset is dropped.
    return clamp_camera({{128 - cols - camera.cell.x, std::min(118 - camera.cell.y, 114) - rows}, {0, 0}}, bounds);
}

Camera snap_camera(Camera camera) {
    camera.offset = {0, 0};
    return camera;
}

Point direction_step(std::uint8_t direction) {
    return direction < direction_count ? direction_steps[direction] : Point{0, 0};
}

std::optional<std::uint8_t> direction_of(Point delta) {
    // Only the signs count: (5, -3) becomes (1, -1), direction 5. A delta of (0, 0) matches no
    // step.
    const Point unit{std::clamp(delta.x, -1, 1), std::clamp(delta.y, -1, 1)};
    for (std::uint8_t d = 0; d < direction_count; ++d)
        if (direction_steps[d] == unit) return d;
    return std::nullopt;
}

std::optional<std::uint8_t> key_direction(std::uint16_t key) {
    // Digits take the path of the scroll codes: '8' becomes 218, whose table entry is 0, up.
    if (key >= '1' && key <= '9') key = static_cast<std::uint16_t>(key - '1' + first_scroll_code);
    if (key < first_scroll_code || key >= first_scroll_code + 9) return std::nullopt;
    const std::int8_t d = scroll_code_direction[key - first_scroll_code];
    if (d < 0) return std::nullopt;
    return static_cast<std::uint8_t>(d);
}

MapViewport viewport_for(Camera camera, const Rect& view, std::int32_t level, std::int32_t zoom, bool rotated) {
    MapViewport viewport;
    viewport.cell_x = camera.cell.x;
    viewport.cell_y = camera.cell.y;
    viewport.origin = {view.x, view.y};
    viewport.screen = view;
    viewport.level = level;
    viewport.zoom = zoom;
    viewport.rotated = rotated;
    viewport.offset = camera.offset;
    return viewport;
}

Size ScaledView::game_size() const {
    // Rounded up so that the enlarged game covers the whole rectangle: a width of 101 at scale 2
    // needs 51 columns.
    const std::int32_t s = view_scale(scale);
    return {(std::max(rect.width, 0) + s - 1) / s, (std::max(rect.height, 0) + s - 1) / s};
}

Point to_view_pixel(const ScaledView& view, Point game) {
    const std::int32_t s = view_scale(view.scale);
    return {s * game.x + view.rect.x, s * game.y + view.rect.y};
}

Rect to_view_rect(const ScaledView& view, const Rect& game) {
    const std::int32_t s = view_scale(view.scale);
    const Point at = to_view_pixel(view, {game.x, game.y});
    return {at.x, at.y, s * game.width, s * game.height};
}

Point to_game_pixel(const ScaledView& view, Point canvas) {
    const std::int32_t s = view_scale(view.scale);
    return {floor_div(canvas.x - view.rect.x, s), floor_div(canvas.y - view.rect.y, s)};
}

void upscale_view(const Framebuffer8& game, Framebuffer8& canvas, const ScaledView& view) {
    const std::int32_t s = view_scale(view.scale);
    const Rect& r = view.rect;
    const std::int32_t x0 = std::max(r.x, 0);
    // Stopping at the enlarged game's size as well keeps the divisions below from indexing past
    // its last column or row.
    const std::int32_t x1 = std::min({r.x + r.width, canvas.width(), r.x + s * game.width()});
    const std::int32_t y0 = std::max(r.y, 0);
    const std::int32_t y1 = std::min({r.y + r.height, canvas.height(), r.y + s * game.height()});
    if (x0 >= x1 || y0 >= y1) return;
    std::int32_t previous = -1;
    for (std::int32_t y = y0; y < y1; ++y) {
        const std::int32_t source = (y - r.y) / s;
        auto out = canvas.row(y);
        // A game row fills up to `s` canvas rows. The first is enlarged pixel by pixel, and the
        // rest copy the row above, which this loop has just written; `previous` starts at -1 so
        // that the first row is never a copy.
        if (source == previous) {
            const auto above = canvas.row(y - 1);
            std::memcpy(out.data() + x0, above.data() + x0, static_cast<std::size_t>(x1 - x0));
            continue;
        }
        const auto in = game.row(source);
        // x is never left of `r.x`, so plain division will do: with `r.x` = -4 and `s` = 3, canvas
        // column 0 shows game column 1.
        for (std::int32_t x = x0; x < x1; ++x)
            out[static_cast<std::size_t>(x)] = in[static_cast<std::size_t>((x - r.x) / s)];
        previous = source;
    }
}

} // namespace vlm::render
