/*
 * Draws a map viewport into a framebuffer through one renderer, and packs the same graphics and
 * tables into a kit for use elsewhere. The draw without a view state supplies a default one and
 * may save the pixel row under the viewport; the other passes its state straight on.
 */
#include <vlm/app/map_painter.hpp>

#include <algorithm>

namespace vlm::app {

// The addresses of both arguments are kept, so they must outlive the painter.
RendererPainter::RendererPainter(const render::MapGraphics& graphics, const world::GameTables& tables)
    : graphics_(&graphics), tables_(&tables), renderer_(graphics, tables) {
    default_view_state.code_base = 4;
}

void RendererPainter::draw(render::Framebuffer8& framebuffer, const world::MapData& map,
                           const render::MapViewport& viewport) {
    const render::Rect& area = viewport.screen;
    const std::int32_t row = area.y + area.height;
    // A width of -1 means up to the right edge: x 100 in 640 columns gives 540.
    const std::int32_t width = area.width == -1 ? framebuffer.width() - area.x : area.width;
    // The bounds tests keep the row's span within the framebuffer.
    const bool keep_row = viewport.zoom == 2 && row >= 0 && row < framebuffer.height() && area.x >= 0 && width >= 0 &&
                          area.x + width <= framebuffer.width();
    if (!keep_row) {
        renderer_.draw(framebuffer, map, viewport, default_view_state);
        return;
    }
    const auto line =
        framebuffer.pixels().subspan(static_cast<std::size_t>(row) * static_cast<std::size_t>(framebuffer.width()) +
                                         static_cast<std::size_t>(area.x),
                                     static_cast<std::size_t>(width));
    // Must be a copy, because `line` refers to the live pixels.
    const std::vector<std::uint8_t> kept(line.begin(), line.end());
    renderer_.draw(framebuffer, map, viewport, default_view_state);
    std::copy(kept.begin(), kept.end(), line.begin());
}

void RendererPainter::draw(render::Framebuffer8& framebuffer, const world::MapData& map,
                           const render::MapViewport& viewport, const render::MapViewState& state) {
    renderer_.draw(framebuffer, map, viewport, state);
}

std::shared_ptr<const MapRenderKit> RendererPainter::render_kit() const {
    return std::make_shared<const MapRenderKit>(MapRenderKit{*graphics_, *tables_});
}

} // namespace vlm::app
