// What windows and map tools ask of the map screen's cameras and pictures: centring and following,
// redrawing a part of the screen, small maps and map pieces of their own, and the ghost previews
// of what a command or a network change would do.
#include <algorithm>
#include <limits>
#include <string>

#include <fmt/format.h>

#include <vlm/app/app_window_context.hpp>
#include <vlm/app/game_app.hpp>
#include <vlm/app/game_camera.hpp>
#include <vlm/app/map_painter.hpp>
#include <vlm/app/right_panel.hpp>
#include <vlm/app/session.hpp>
#include <vlm/app/window_manager.hpp>
#include <vlm/core/log.hpp>
#include <vlm/render/ghost.hpp>
#include <vlm/ui/desktop.hpp>

namespace vlm::app {

namespace {

/// Map columns a satellite strip shows, and the widest box they fill.
constexpr std::int32_t strip_width = 128;

} // namespace

render::MapViewport preview_viewport(render::Rect rect, render::Point camera, render::Point anchor) {
    render::MapViewport v;
    v.cell_x = camera.x;
    v.cell_y = camera.y;
    v.origin = {anchor.x + 32, anchor.y + 16};
    v.screen = rect;
    v.level = render::top_level;
    return v;
}

render::Camera centre_camera(render::Rect view, std::int32_t x, std::int32_t y, std::int32_t level) {
    // Cells are 32 pixels wide and rows 8 apart; a level raises a cell by two rows.
    const std::int64_t column = std::int64_t{x} - view.width / 64;
    const std::int64_t row = std::int64_t{y} - 2 * std::int64_t{level} - view.height / 16;
    const auto fit = [](std::int64_t v) {
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                                  std::numeric_limits<std::int32_t>::max()));
    };
    return {{fit(column), fit(row)}, {}};
}

void draw_network_map(const SatelliteTable& table, render::Framebuffer8& target, const world::MapData& map,
                      render::Point at) {
    const render::SatelliteMap satellite(table);
    render::draw_small_map(satellite, target, map, at);
}

void draw_satellite_columns(const SatelliteTable& table, render::Framebuffer8& target, const world::MapData& map,
                            render::Rect box, std::int32_t first_column) {
    const render::SatelliteMap satellite(table);
    satellite.draw_map(target, map, {box.x, box.y, std::min(box.width, strip_width), box.height}, first_column);
}

void GameApp::centre_main_view(std::int32_t x, std::int32_t y, std::int32_t level) {
    // A magnified main window shows a smaller part of the map; the site goes in the middle of that part.
    main_camera = render::clamp_camera(centre_camera(view_map_extent(0), x, y, level), main_bounds());
    const bool up = screen_kind == 1 && session != nullptr;
    map_dirty = up;
    if (screen_desktop && up) draw_view_frame(0);
    VLM_LOG("app", info, "map view moved to the site ({}, {}) level {}: camera ({}, {})", x, y, level,
            main_camera.cell.x, main_camera.cell.y);
}

void GameApp::jump_to_site(const LogSite& site) {
    if (!owned_context || screen_kind != 1 || !session) return;
    centre_main_view(site.x, site.y, site.level);
}

void AppWindowContext::centre_map(int x, int y, int level) {
    app->centre_main_view(x, y, level);
}

void AppWindowContext::follow_vehicle(int x, int y, int level) {
    follow_vehicle_in(0, x, y, level);
}

void AppWindowContext::follow_vehicle_in(int view, int x, int y, int level) {
    const int count = app->third_view ? 3 : (app->dual_view ? 2 : 1);
    if (!on_map_screen() || view < 0 || view >= count) return;
    const render::Rect r = app->view_map_extent(view);
    const std::int32_t zoom = app->views[static_cast<std::size_t>(view)].zoom == 2 ? 2 : 1;
    const render::Point origin =
        follow_origin(r, app->view_magnify(view) > 1 ? r.height : app->main_view().height, zoom, {x, y}, level);
    const render::Camera camera = render::clamp_camera({origin, {}}, app->view_camera_bounds(view));
    render::Camera& stored = app->view_camera(view);
    if (camera == stored) return;
    stored = camera;
    app->map_dirty = true;
    if (app->screen_desktop) app->draw_view_frame(view);
    VLM_LOG("app", info, "map window {} follows the vehicle at ({}, {}) level {}: camera ({}, {})", view, x, y, level,
            camera.cell.x, camera.cell.y);
}

void AppWindowContext::refresh_map_rect(render::Rect area) {
    ui::Desktop* d = desktop();
    if (!d || !on_map_screen() || !app->resources.painter) return;
    const world::MapData map = app->session->current_map();
    const int count = app->third_view ? 3 : (app->dual_view ? 2 : 1);
    // The secondary views first, then the main view, each inside the part of the area it covers.
    for (int i = 1; i <= count; ++i) {
        const int view = i % count;
        render::MapViewport viewport = app->view_viewport(view);
        const render::Rect a = render::intersect_rect(area, app->view_rect(view));
        if (a.empty()) continue;
        ui::CursorGuard hide(*d);
        if (view == 0) {
            app->redraw_main_view_rect(a, map);
            app->redraw_report_bar(a);
        } else {
            viewport.screen = a;
            d->canvas.framebuffer().fill(a, 0);
            app->resources.painter->draw(d->canvas.framebuffer(), map, viewport);
        }
        app->draw_quick_note(a);
    }
    app->window_manager->redraw_after_map(*this);
}

void AppWindowContext::draw_map_preview(render::Rect rect, render::Point camera, render::Point anchor) {
    ui::Desktop* d = desktop();
    if (!d || !app->session || !app->resources.painter) return;
    const render::Rect r = render::clip_rect(rect, d->canvas.framebuffer().size());
    if (r.empty()) return;
    VLM_LOG("app", debug, "map preview: camera ({}, {}) into {}x{} at ({}, {})", camera.x, camera.y, rect.width,
            rect.height, rect.x, rect.y);
    ui::CursorGuard hide(*d);
    d->canvas.framebuffer().fill(r, 0);
    // A piece of the map shows its cells as the map views do: outside Classic with the links of
    // the outer band (a portal's track towards the edge) and the ground clipped to the box.
    render::MapViewport viewport = preview_viewport(r, camera, anchor);
    viewport.edge_links = viewport.exact_clip = !app->classic();
    app->resources.painter->draw(d->canvas.framebuffer(), app->session->current_map(), viewport);
}

void AppWindowContext::draw_small_map(render::Point at) {
    ui::Desktop* d = desktop();
    if (!d || !app->session || !app->satellite_table) return;
    ui::CursorGuard hide(*d);
    draw_network_map(*app->satellite_table, d->canvas.framebuffer(), app->session->current_map(), at);
}

void AppWindowContext::draw_satellite_map(render::Rect box, int first_column) {
    ui::Desktop* d = desktop();
    if (!d || !app->session || !app->satellite_table) return;
    ui::CursorGuard hide(*d);
    draw_satellite_columns(*app->satellite_table, d->canvas.framebuffer(), app->session->current_map(), box,
                           first_column);
}

std::optional<MapPreview> AppWindowContext::ghost_of(const GameSession::MapPreview& run, render::Rect clip) {
    MapPreview preview;
    preview.result = run.result;
    // The ghost is drawn for the view the tool works in, as that view's picture is enlarged.
    const std::optional<render::MapViewport> viewport = map_view();
    if (!run.map || !viewport) return preview;
    MapPainter* painter = app->resources.painter;
    render::GhostShape shape;
    const ViewTransform transform = view_transform();
    const render::ScaledView shown{transform.rect, transform.scale};
    render::draw_ghost(shape, app->session->current_map(), *run.map, *viewport, shown, clip,
                       [painter](render::Framebuffer8& target, const world::MapData& map,
                                 const render::MapViewport& v) { painter->draw(target, map, v); });
    preview.rect = shape.area;
    preview.before = std::move(shape.before);
    preview.after = std::move(shape.after);
    return preview;
}

std::optional<MapPreview> AppWindowContext::preview_map(const sim::cmd::Command& command, bool free,
                                                        render::Rect area) {
    if (!app->session || !app->resources.painter || !on_map_screen()) return std::nullopt;
    return ghost_of(app->session->preview_map(command, free), area);
}

std::optional<MapPreview> AppWindowContext::preview_network(const std::function<void(sim::transport::Network&)>& change,
                                                            render::Rect area) {
    if (!app->session || !app->resources.painter || !on_map_screen()) return std::nullopt;
    const GameSession::MapPreview run = app->session->preview_change(change);
    if (!run.map) return std::nullopt;
    return ghost_of(run, area);
}

std::optional<MapPreview> AppWindowContext::reservation_preview(render::Rect area) {
    if (!app->session || !app->resources.painter || !on_map_screen()) return std::nullopt;
    const GameSession::MapPreview run = app->session->preview_reservations();
    if (!run.map) return std::nullopt;
    return ghost_of(run, area);
}

} // namespace vlm::app
