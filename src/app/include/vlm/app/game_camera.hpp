#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include <vlm/render/camera.hpp>
#include <vlm/render/framebuffer.hpp>
#include <vlm/render/geometry.hpp>
#include <vlm/render/map_renderer.hpp>
#include <vlm/render/satellite.hpp>
#include <vlm/world/map_data.hpp>

namespace vlm::app {

using SatelliteTable = std::array<std::uint8_t, render::SatelliteMap::table_size>;

/// The viewport a window's map picture is drawn with: map cell `camera` at the pixel `anchor` +
/// (32, 16), inside `rect`, full size and down to the deepest level.
render::MapViewport preview_viewport(render::Rect rect, render::Point camera, render::Point anchor);
/// The camera that puts map cell (x, y) at `level` in the middle of a view of `view`'s size,
/// before it is clamped into the view's bounds.
render::Camera centre_camera(render::Rect view, std::int32_t x, std::int32_t y, std::int32_t level);
/// The network's small map: the whole map, 256 x 121 pixels in the satellite colours, at `at`.
/// Throws formats::FormatError for a table whose thumb steps are unusable.
void draw_network_map(const SatelliteTable& table, render::Framebuffer8& target, const world::MapData& map,
                      render::Point at);
/// 64 map columns from `first_column` on, two pixels a cell across, into `box` (at most 128 wide).
void draw_satellite_columns(const SatelliteTable& table, render::Framebuffer8& target, const world::MapData& map,
                            render::Rect box, std::int32_t first_column);

} // namespace vlm::app
