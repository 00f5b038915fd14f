// HD art in the game application: when it is used, the desktop it needs, and the main map view
// drawn with HD sprites through the HD map, with the snapshot that lets a small part of the view
// be drawn again alone.
#include <vlm/app/game_app.hpp>

#include <algorithm>
#include <cstring>
#include <optional>

#include <vlm/app/session.hpp>
#include <vlm/app/window_manager.hpp>
#include <vlm/core/log.hpp>
#include <vlm/ui/desktop.hpp>

namespace vlm::app {
namespace {

// Divides rounding up, with a negative length counted as 0, so the last partial block of a
// magnified view still has a source pixel: 641 pixels at zoom 2 need 321, where plain division
// gives 320.
std::int32_t rounded_up(std::int32_t length, std::int32_t divisor) {
    return (std::max(length, 0) + divisor - 1) / divisor;
}

} // namespace

void GameApp::art_changed() {
    VLM_LOG("app", info, "cosmetic mods changed: the {} is drawn again with the new art",
            screen_kind == 1 ? "map screen" : "title screen");
    // Cleared first so that update_hd_mode sees a change whenever HD art is still wanted and
    // rebuilds an existing desktop itself. When it is not wanted, that call finds nothing to
    // change and the rebuild is done below.
    hd_on = false;
    if (screen_desktop) screen_desktop->canvas.plane = nullptr;
    // HD art coming on again has already built the desktop anew.
    if (!update_hd_mode()) rebuild_desktop();
}

void GameApp::set_hd_scale(std::int32_t scale) {
    presentation_scale = scale;
    update_hd_mode();
}

bool GameApp::update_hd_mode() {
    // The scale lists are read again only when the art's generation differs from the one they were
    // read at; without a stored revision they are read in any case.
    if (art && (!art_revision || *art_revision != art->generation())) {
        art_revision = art->generation();
        sprite_scales = art->sprite_hd_scales();
        picture_scales = art->picture_hd_scales();
    }
    const bool wanted =
        art && !classic_ && presentation_scale >= 2 && (!sprite_scales.empty() || !picture_scales.empty());
    bool rebuilt = false;
    if (wanted != hd_on) {
        hd_on = wanted;
        VLM_LOG("app", info, "HD art {} (presentation scale {}, sprite scales {}, picture scales {})",
                hd_on ? "on" : "off", presentation_scale, sprite_scales.size(), picture_scales.size());
        if (screen_desktop) {
            if (!hd_on) screen_desktop->canvas.plane = nullptr;
            rebuild_desktop();
            rebuilt = true;
        }
    }
    if (hd_on && screen_kind == 1 && session && hd_map_scale() != hd_map_in_use) map_dirty = true;
    return rebuilt;
}

void GameApp::attach_hd_layer() {
    // The next map draw sets the scale it draws at; until then no snapshot stands for the view.
    hd_map_in_use = 1;
    // Scale 1 stands for no HD map, so redraw_main_view_part cannot take an older snapshot for the
    // present view.
    snapshot_scale = 1;
    if (!screen_desktop) return;
    if (!hd_on) {
        screen_desktop->canvas.plane = nullptr;
        return;
    }
    hd_layer.reset(framebuffer.size());
    screen_desktop->canvas.plane = &hd_layer;
}

// Picks the largest usable sprite scale that divides the map's whole magnification, so that an HD
// pixel covers a whole number of screen pixels. Zoom 2 at presentation scale 3 makes 6: of the
// sprite scales 2, 3 and 4 the result is 3, as 4 does not divide 6. A result of 1 means the
// original art.
std::int32_t GameApp::hd_map_scale() const {
    if (!hd_on || screen_kind != 1 || main_zoom.mode != 1 || sprite_scales.empty()) return 1;
    const std::int32_t s = std::clamp(main_zoom.level, 1, 3) * presentation_scale;
    std::int32_t best = 1;
    for (const int c : sprite_scales)
        if (c >= 2 && c <= render::max_hd_scale && c <= s && s % c == 0) best = std::max(best, c);
    return best;
}

std::int32_t GameApp::hd_picture_scale() const {
    if (!hd_on) return 1;
    std::int32_t best = 1;
    for (const int c : picture_scales)
        if (c >= 2 && c <= render::max_hd_scale && presentation_scale % c == 0) best = std::max(best, c);
    return best;
}

// Prepares the HD map for one draw of the view. After through_renderer the renderer's tile log
// points into hd_map, and the caller must draw, clear the pointer and call finish. After none
// there is nothing to clear.
GameApp::HdDraw GameApp::begin_hd_map(render::Rect view) {
    const std::int32_t s = hd_map_scale();
    // Kept even when the HD map then turns out impossible: update_hd_mode compares against it and
    // would otherwise mark the map dirty on each call.
    hd_map_in_use = s;
    render::MapRenderer* renderer = resources.painter ? resources.painter->renderer() : nullptr;
    const render::HdSpriteSet* sprites = s > 1 && art ? art->hd_sprites(s) : nullptr;
    // A painter without a renderer keeps no tile log, so the HD map cannot follow it.
    if (!sprites || !renderer) {
        snapshot_scale = 1;
        return HdDraw::none;
    }
    try {
        renderer->tile_log = &hd_map.begin({view, s, sprites, art->generation()}, zoomed_viewport());
        return HdDraw::through_renderer;
    } catch (const std::exception& e) {
        VLM_LOG("app", warn, "HD map at {}x for {}x{} not possible ({}); the map shows the original art", s, view.width,
                view.height, log::printable(e.what(), 512));
        snapshot_scale = 1;
        return HdDraw::none;
    }
}

void GameApp::draw_main_view(render::Framebuffer8& target, render::Rect view, bool hd) {
    if (!session || !resources.painter) return;
    draw_main_view(target, view, hd, session->current_map());
}

// The order matters: the painter logs its tiles while drawing, the HD map is finished from that
// log, the snapshot is taken, and the overlay comes last. The view is given in the target's own
// pixels, which start at 0,0 for the magnified canvas.
void GameApp::draw_main_view(render::Framebuffer8& target, render::Rect view, bool hd, const world::MapData& map) {
    if (!session || !resources.painter) return;
    MapPainter& map_painter = *resources.painter;
    const HdDraw mode = hd ? begin_hd_map(view) : HdDraw::none;
    render::MapRenderer* renderer = map_painter.renderer();
    bool drawn = false;
    try {
        map_painter.draw(target, map, zoomed_viewport());
        drawn = true;
    } catch (...) {
        // A log cut short by an exception covers only part of the view. It is detached and the HD
        // map invalidated before the exception goes on, so that no later partial redraw builds on
        // it.
        if (mode == HdDraw::through_renderer && renderer) {
            renderer->tile_log = nullptr;
            hd_map.invalidate_all();
        }
        throw;
    }
    if (mode == HdDraw::through_renderer && renderer) {
        // Detached before anything else is drawn with this renderer, or those tiles would land in
        // the main view's log.
        renderer->tile_log = nullptr;
        if (drawn) hd_map.finish(*renderer);
    }
    // The snapshot keeps the map alone: where the overlay tints the canvas, the two differ and the
    // frame shows the canvas instead of the HD map.
    if (mode != HdDraw::none) keep_hd_snapshot(target, view);
    draw_view_overlay(target, zoomed_viewport(), 0);
}

void GameApp::keep_hd_snapshot(const render::Framebuffer8& source, render::Rect view) {
    const render::Size size{std::max(view.width, 0), std::max(view.height, 0)};
    if (hd_snapshot.size() != size) hd_snapshot.resize(size, 0);
    for (std::int32_t j = 0; j < size.height; ++j) {
        const std::int32_t y = view.y + j;
        if (y < 0 || y >= source.height()) continue;
        const std::span<std::uint8_t> row = hd_snapshot.row(j);
        const std::span<const std::uint8_t> from = source.row(y);
        for (std::int32_t i = 0; i < size.width; ++i) {
            const std::int32_t x = view.x + i;
            row[static_cast<std::size_t>(i)] = x >= 0 && x < source.width() ? from[static_cast<std::size_t>(x)] : 0;
        }
    }
    // The view's place on the screen is stored, not the argument, which starts at 0,0 when the
    // source is the magnified canvas.
    snapshot_view = main_view();
    snapshot_magnify = main_zoom.level;
    snapshot_scale = hd_map.setup().scale;
}

// Gives the viewport of the main view before magnifying. From zoom 2 on it starts at 0,0 and
// covers only the source pixels needed: a view 640 wide at zoom 3 gets 214 columns.
// draw_magnified_view rounds the same way, so canvas and viewport agree.
render::MapViewport GameApp::zoomed_viewport() const {
    const std::int32_t magnify = main_zoom.level;
    if (magnify < 2) return view_viewport(0);
    const render::Rect view = main_view();
    const MapViewRecord& record = views[0];
    render::MapViewport viewport =
        render::viewport_for(main_camera, {0, 0, rounded_up(view.width, magnify), rounded_up(view.height, magnify)},
                             record.level, main_zoom.mode, false);
    viewport.origin = {0, 0};
    viewport.clear = viewport.edge_links = viewport.exact_clip = !classic_;
    return viewport;
}

void GameApp::draw_magnified_view(const world::MapData& map, bool hd) {
    const std::int32_t magnify = std::max(main_zoom.level, 1);
    const render::Rect view = main_view();
    const render::Size size{rounded_up(view.width, magnify), rounded_up(view.height, magnify)};
    if (magnified_view.size() != size) magnified_view.resize(size, 0);
    magnified_view.fill({0, 0, size.width, size.height}, 0);
    draw_main_view(magnified_view, {0, 0, size.width, size.height}, hd, map);
}

void GameApp::redraw_main_view_rect(render::Rect rect) {
    redraw_main_view_part(rect, nullptr);
}

void GameApp::redraw_main_view_rect(render::Rect rect, const world::MapData& map) {
    redraw_main_view_part(rect, &map);
}

void GameApp::redraw_main_view_part(render::Rect rect, const world::MapData* given) {
    if (!screen_desktop) return;
    const render::Rect view = main_view();
    // The row copies below have no bounds check of their own where the snapshot is used, and rely
    // on this clipping.
    const render::Rect part = render::intersect_rect(render::clip_rect(rect, framebuffer.size()), view);
    if (part.empty()) return;
    framebuffer.fill(part, 0);
    if (MapPainter* map_painter = resources.painter; map_painter && session) {
        std::optional<world::MapData> made;
        const world::MapData& map = given ? *given : made.emplace(session->current_map());
        if (main_zoom.level < 2) {
            render::MapViewport viewport = zoomed_viewport();
            viewport.screen = part;
            const std::int32_t b = hd_map_scale();
            render::MapRenderer* renderer = map_painter->renderer();
            // A part can join the HD map only if all it was built from still holds: scale, sprite
            // set, art generation, view area and snapshot size. With one mismatch, new tiles would
            // sit beside old ones of another size or look.
            const bool usable = b > 1 && art && renderer && hd_map.prepared() &&
                                art->hd_sprites(b) == hd_map.setup().sprites && b == snapshot_scale &&
                                art->generation() == hd_map.setup().art_version && hd_map.setup().area == view &&
                                hd_snapshot.size() == render::Size{view.width, view.height};
            if (usable) {
                hd_map.redraw_part(*renderer, part, [&] { map_painter->draw(framebuffer, map, viewport); });
                // The snapshot takes the part alone: the clipped drawing leaves the columns beside
                // it as they were, and there the canvas may hold the overlay's tint or a window,
                // which the snapshot must not take for the map.
                for (std::int32_t y = part.y; y < part.y + part.height; ++y)
                    std::memcpy(hd_snapshot.row(y - view.y).data() + (part.x - view.x),
                                framebuffer.row(y).data() + part.x, static_cast<std::size_t>(part.width));
            } else {
                // The original art fills the part at once, and the full map draw asked for here
                // brings the HD art back.
                if (b > 1) map_dirty = true;
                map_painter->draw(framebuffer, map, viewport);
            }
            draw_view_overlay(framebuffer, viewport, 0);
        } else {
            const std::int32_t magnify = main_zoom.level;
            draw_magnified_view(map, true);
            const render::Size size = magnified_view.size();
            for (std::int32_t y = part.y; y < part.y + part.height; ++y) {
                // Integer division repeats the source pixels: at zoom 3 the view's rows 6, 7 and 8
                // all take source row 2.
                const std::int32_t sy = (y - view.y) / magnify;
                if (sy < 0 || sy >= size.height) continue;
                const std::span<const std::uint8_t> from = std::as_const(magnified_view).row(sy);
                const std::span<std::uint8_t> to = framebuffer.row(y);
                for (std::int32_t x = part.x; x < part.x + part.width; ++x) {
                    const std::int32_t sx = (x - view.x) / magnify;
                    if (sx >= 0 && sx < size.width)
                        to[static_cast<std::size_t>(x)] = from[static_cast<std::size_t>(sx)];
                }
            }
        }
    }
    // Runs even if no map was painted, as the fill above has already changed the canvas. A layer
    // of another size is left alone, because the part was clipped to the framebuffer and not to
    // it.
    if (hd_on && hd_layer.size() == framebuffer.size()) hd_layer.mark(part, ui::LayerPlane::application_tag);
    // What lies over the map there: the overlay legend and the replay's status box (the open
    // windows follow with the caller's redraw after the map).
    repaint_overlay_legend(part);
    if (replay_player) draw_replay_hud(part);
}

} // namespace vlm::app
