// What the game information pages ask of the game application: the map drawn for the overview,
// the satellite table of the line map and the folder exported pages go to.
#include <vlm/app/app_window_context.hpp>
#include <vlm/app/game_app.hpp>
#include <vlm/app/map_painter.hpp>
#include <vlm/app/session.hpp>

namespace vlm::app {

bool AppWindowContext::draw_map_view(render::Framebuffer8& target, std::span<const render::MapViewport> viewports,
                                     const std::function<void(std::size_t)>& each) {
    if (!app->session || !app->resources.painter) return false;
    // One copy of the map serves every viewport: making it costs more than drawing a strip.
    const world::MapData map = app->session->current_map();
    for (std::size_t i = 0; i < viewports.size(); ++i) {
        app->resources.painter->draw(target, map, viewports[i]);
        if (each) each(i);
    }
    return true;
}

const std::array<std::uint8_t, render::SatelliteMap::table_size>* AppWindowContext::satellite_table() {
    return app->satellite_table ? &*app->satellite_table : nullptr;
}

std::filesystem::path AppWindowContext::export_folder() {
    return app->export_folder;
}

} // namespace vlm::app
