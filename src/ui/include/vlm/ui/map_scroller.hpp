#pragma once
#include <array>
#include <cstdint>

#include <vlm/render/camera.hpp>
#include <vlm/render/geometry.hpp>

namespace vlm::ui {

/// How the player scrolls the map, from the game's settings.
struct MapScrollerSettings {
    bool smooth = false;         ///< pixel scrolling instead of steps
    bool drag = false;           ///< dragging the map with the mouse
    bool edge = false;           ///< scrolling when the pointer touches a view's edge
    bool wheel = false;          ///< the wheel scrolls the map
    std::int32_t step = 1;       ///< steps per scroll code, 1..99
    std::int32_t speed = 480;    ///< pixels per second at zoom 1 for smooth scrolling
    std::int32_t interval = 125; ///< milliseconds between steps while the pointer stays at an edge
    std::int32_t margin = 2;     ///< pixels from a view's border that count as its edge
};

/// The zoom of a map view: mode 1 magnified (level 1..3), mode 2 half size (level 1).
struct MapZoom {
    std::int32_t mode = 1;
    std::int32_t level = 1;
    bool operator==(const MapZoom&) const = default;
};

/// Turns the game's scroll inputs (scroll codes, held arrows, the pointer at a view's edge, drags
/// and the wheel) into camera moves within a view's bounds, in whole steps of 32 x 16 pixels or
/// smoothly by pixels. Every move answers whether the camera changed.
class MapScroller {
public:
    void configure(const MapScrollerSettings& settings);
    const MapScrollerSettings& settings() const { return settings_; }

    /// One scroll code: the digits 49..57 and the arrow pad's 211..219 ("5" and 215 clamp and ask
    /// for a redraw).
    bool scroll_code(render::Camera& camera, std::uint16_t code, const render::CameraBounds& bounds);
    /// One arrow direction 0..7 pressed or released (kept only in the smooth manner).
    void set_held(std::uint8_t direction, bool held);
    /// One frame of continuous scrolling: held arrows and the pointer at the view's edge.
    bool update(render::Camera& camera, std::int64_t elapsed_ms, render::Point pointer, bool pointer_in_view,
                render::Size view, const render::CameraBounds& bounds);
    void drag_begin(render::Point point);
    bool drag_move(render::Camera& camera, render::Point point, const render::CameraBounds& bounds);
    void drag_end() { dragging_ = false; }
    bool dragging() const { return dragging_; }
    bool wheel_scroll(render::Camera& camera, float across, float down, bool sideways,
                      const render::CameraBounds& bounds);
    /// The view's magnification 1..3, by which drags and smooth moves are divided.
    void set_zoom(std::int32_t magnification);
    /// Codes 232 and 233 (234 and 235 from window 0) raise and lower the step count.
    bool movement_index_code(std::uint16_t code, int window);

private:
    bool smooth_move(render::Camera& camera, render::Point direction, std::int64_t elapsed_ms,
                     const render::CameraBounds& bounds);

    MapScrollerSettings settings_;
    std::array<bool, render::direction_count> held_{};
    std::int32_t rest_x_ = 0;
    std::int32_t rest_y_ = 0;
    float wheel_x_ = 0;
    float wheel_y_ = 0;
    bool dragging_ = false;
    render::Point drag_last_;
    render::Point drag_rest_;
    render::Point zoom_rest_;
    std::int32_t zoom_divisor_ = 1;
    std::int64_t edge_timer_ = -1;
    bool reclamp_ = false;
};

/// The zoom `steps` levels further (half size below 1), within magnification `most` (1..3).
MapZoom zoom_by_steps(MapZoom zoom, int steps, int most);
/// Adds the wheel's movement and takes out its whole steps (towards zero); the fraction stays.
int wheel_steps(float& accumulator, float delta);

/// A scale in view pixels per map pixel as a fraction; a numerator or denominator below 1 counts as 1.
struct ScaleFraction {
    std::int32_t numerator = 1;
    std::int32_t denominator = 1;
};
/// The camera after a zoom that keeps the map pixel under the view point in place.
render::Camera zoom_about(render::Camera camera, render::Point point, ScaleFraction before, ScaleFraction after,
                          const render::CameraBounds& bounds, bool smooth);

} // namespace vlm::ui
