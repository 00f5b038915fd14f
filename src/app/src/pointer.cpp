#include <vlm/app/pointer.hpp>

#include <algorithm>
#include <cmath>

namespace vlm::app {

namespace {

/// Positions far beyond any window are held at +-2^30 before the floor, so that the whole number
/// fits 32 bits and the presentation's products stay in range; NaN reads as 0.
std::int32_t whole(float value) {
    if (std::isnan(value)) return 0;
    constexpr float limit = 1073741824.0f;
    return static_cast<std::int32_t>(std::floor(std::clamp(value, -limit, limit)));
}

} // namespace

render::Point window_pixel(float x, float y) {
    return {whole(x), whole(y)};
}

HdArea hd_area_of(const render::FocusView& view) {
    return {{view.area.x, view.area.y}, view.area.width, view.area.height, view.aspect, view.active};
}

render::Point PointerGeometry::canvas_point(float x, float y) const {
    const render::Point window = window_pixel(x, y);
    if (hd_area.active) return hd_presentation.to_game(hd_area.origin, window);
    render::Point p = presentation.clamp_to_canvas(presentation.to_canvas(window));
    if (zoom) p = zoom->to_source(p);
    return p;
}

std::int64_t script_cell_key(int x, int y) {
    return std::int64_t{y} * 128 + std::int64_t{x};
}

} // namespace vlm::app
