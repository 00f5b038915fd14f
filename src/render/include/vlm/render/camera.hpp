#pragma once
#include <cstdint>
#include <optional>

#include <vlm/render/framebuffer.hpp>
#include <vlm/render/geometry.hpp>
#include <vlm/render/map_renderer.hpp>

namespace vlm::render {

/// Cells are 32 pixels wide; rows lie 8 pixels apart.
inline constexpr std::int32_t cell_width = 32;
inline constexpr std::int32_t row_height = 8;

/// The top-left cell of a map view and the pixel offset inside it.
struct Camera {
    Point cell;
    Point offset;
    bool operator==(const Camera&) const = default;
};

/// The cells a camera may take for one view.
struct CameraBounds {
    Point min;
    Point max;
    bool even_row = true;
    bool operator==(const CameraBounds&) const = default;
};

struct CameraBoundsOptions {
    /// The rule of the classic layout, whose map area starts at x = 128.
    bool classic = false;
    /// A horizontal shift of the view in pixels, moving both column limits left.
    std::optional<std::int32_t> x_shift;
};

/// A magnified map view: the map drawn at game size, enlarged into `rect` by `scale` (1..3).
struct ScaledView {
    Rect rect;
    std::int32_t scale = 1;
    Size game_size() const;
};

/// Scroll directions 0..7: up, down, left, right, up-left, up-right, down-left, down-right.
inline constexpr std::uint8_t direction_count = 8;

CameraBounds camera_bounds(const Rect& view, std::int32_t zoom, const CameraBoundsOptions& options);
CameraBounds classic_camera_bounds(Size view, std::int32_t zoom);
Camera clamp_camera(Camera camera, const CameraBounds& bounds);
Camera camera_at_pixel(Point pixel);
Camera move_camera(Camera camera, Point delta, const CameraBounds& bounds);
/// Moves 1..99 steps (other counts are clamped): a step is one column across or two rows down.
Camera scroll_camera(Camera camera, std::uint8_t direction, std::int32_t steps, const CameraBounds& bounds);
Camera centre_camera(Point cell, Size view, const CameraBounds& bounds);
/// The camera that shows the same map part in a view turned by 180 degrees.
Camera rotated_camera(Camera camera, const Rect& view, std::int32_t zoom, const CameraBounds& bounds);
Camera snap_camera(Camera camera);
Size view_cells(Size view);
Point direction_step(std::uint8_t direction);
std::optional<std::uint8_t> direction_of(Point delta);
/// The keypad layout: the digits 1..9 and the scroll codes 211..219; 5 and 215 are no direction.
std::optional<std::uint8_t> key_direction(std::uint16_t key);
/// The one way a view's viewport is made; the three flags are left false.
MapViewport viewport_for(Camera camera, const Rect& view, std::int32_t level, std::int32_t zoom, bool rotated);

Point to_view_pixel(const ScaledView& view, Point game);
Rect to_view_rect(const ScaledView& view, const Rect& game);
Point to_game_pixel(const ScaledView& view, Point canvas);
/// Enlarges the game-size picture into the view's part of the canvas (nearest neighbour).
void upscale_view(const Framebuffer8& game, Framebuffer8& canvas, const ScaledView& view);

} // namespace vlm::render
