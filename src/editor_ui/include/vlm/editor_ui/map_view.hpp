#pragma once
#include <cstdint>
#include <vector>

#include <vlm/editor/document.hpp>
#include <vlm/render/camera.hpp>
#include <vlm/render/framebuffer.hpp>
#include <vlm/render/map_renderer.hpp>
#include <vlm/world/map_data.hpp>

namespace vlm::editor_ui {

/// Which part of the map the editor shows and how. In a turned view the stored camera is the
/// mirror image of the one drawn with, so scrolling moves the picture the same way either way.
/// Every operation keeps the camera inside the bounds of the rectangle and zoom.
class MapView {
public:
    MapView();

    render::CameraBounds bounds() const;
    /// At least 32 x 16 pixels.
    void set_rect(const render::Rect& rect);
    void set_camera(render::Camera camera);
    /// 2 gives half size, anything else full size.
    void set_zoom(std::int32_t zoom);
    /// Clamped to 0..15; returns the stored level.
    std::int32_t set_level(std::int32_t level);
    void set_rotated(bool rotated);
    void centre_on(render::Point cell);
    /// Direction codes 0..7 (up, down, left, right, then the diagonals); 1..99 steps.
    void scroll(std::uint8_t direction, std::int32_t steps);
    void pan(render::Point pixels);
    render::MapViewport viewport() const;

    const render::Rect& rect() const { return rect_; }
    const render::Camera& camera() const { return camera_; }
    std::int32_t zoom() const { return zoom_; }
    std::int32_t level() const { return level_; }
    bool rotated() const { return rotated_; }

private:
    /// The rectangle the 180-degree mirror works in: the map area's own, at x = 0.
    render::Rect mirror_rect() const;

    render::Rect rect_{0, 0, 640, 480};
    render::Camera camera_{{8, 0}, {0, 0}};
    std::int32_t zoom_ = 1;
    std::int32_t level_ = render::top_level;
    bool rotated_ = false;
};

/// Fills the viewport's rectangle with index 0 and draws the map into it.
void draw_map_view(render::MapRenderer& renderer, render::Framebuffer8& picture, const world::MapData& map,
                   const render::MapViewport& viewport, const render::MapViewState& state);

/// The cells of a square brush of `size` (held within 1..9) round the centre, row by row, those
/// off the map left out; an even size reaches one cell further towards +x and +y.
std::vector<render::Point> brush_cells(render::Point centre, int size);

/// The document's current state as drawable map data, named by its AV.DAT name.
world::MapData snapshot_map_data(const editor::Document& document);
/// The document's map as it would be with the layers of a dry run (its other files unchanged).
world::MapData snapshot_map_data(const editor::Document& document, const sim::transport::MapLayers& after);

} // namespace vlm::editor_ui
