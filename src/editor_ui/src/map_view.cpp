#include <vlm/editor_ui/map_view.hpp>

#include <algorithm>
#include <span>

#include <vlm/save/av.hpp>
#include <vlm/save/save_set.hpp>

namespace vlm::editor_ui {

MapView::MapView() {
    set_camera(camera_);
}

render::CameraBounds MapView::bounds() const {
    // Without the classic screen's rule for a map area at x = 128: the editor draws the map from
    // its area's own corner, so that rule would show three columns of nothing at the left and keep
    // the map's last columns out of reach whenever the tools column happens to be 128 pixels wide.
    render::CameraBounds b = render::camera_bounds(rect_, zoom_, {});
    // The editor scrolls by single rows, and a view larger than the map still needs a camera.
    b.even_row = false;
    b.max.x = std::max(b.max.x, b.min.x);
    b.max.y = std::max(b.max.y, b.min.y);
    return b;
}

render::Rect MapView::mirror_rect() const {
    // The mirror's column rule carries the classic screen's offset of a map area at x = 128; the
    // editor draws from its area's own corner and has no such offset (see `bounds`), so with it the
    // turned view would show another part of the map and leave columns out of reach.
    return {0, rect_.y, rect_.width, rect_.height};
}

void MapView::set_rect(const render::Rect& rect) {
    rect_ = rect;
    rect_.width = std::max<std::int32_t>(rect_.width, 32);
    rect_.height = std::max<std::int32_t>(rect_.height, 16);
    set_camera(camera_);
}

void MapView::set_camera(render::Camera camera) {
    camera_ = render::clamp_camera(camera, bounds());
}

void MapView::set_zoom(std::int32_t zoom) {
    zoom_ = zoom == 2 ? 2 : 1;
    set_camera(camera_);
}

std::int32_t MapView::set_level(std::int32_t level) {
    level_ = std::clamp<std::int32_t>(level, 0, render::top_level);
    return level_;
}

void MapView::set_rotated(bool rotated) {
    rotated_ = rotated;
}

void MapView::centre_on(render::Point cell) {
    const render::Point target = rotated_ ? render::Point{127 - cell.x, 127 - cell.y} : cell;
    const std::int32_t w = std::max<std::int32_t>(0, zoom_ * rect_.width);
    const std::int32_t h = std::max<std::int32_t>(0, zoom_ * rect_.height);
    render::Camera c{{target.x - (w / 32) / 2, target.y - (h / 8) / 2}, {0, 0}};
    c = render::clamp_camera(c, bounds());
    if (rotated_) c = render::rotated_camera(c, mirror_rect(), zoom_, bounds());
    set_camera(c);
}

void MapView::scroll(std::uint8_t direction, std::int32_t steps) {
    if (direction < render::direction_count) camera_ = render::scroll_camera(camera_, direction, steps, bounds());
}

void MapView::pan(render::Point pixels) {
    camera_ = render::move_camera(camera_, pixels, bounds());
}

render::MapViewport MapView::viewport() const {
    const render::Camera drawn = rotated_ ? render::rotated_camera(camera_, mirror_rect(), zoom_, bounds()) : camera_;
    render::MapViewport vp = render::viewport_for(drawn, rect_, level_, zoom_, rotated_);
    vp.exact_clip = true;
    return vp;
}

void draw_map_view(render::MapRenderer& renderer, render::Framebuffer8& picture, const world::MapData& map,
                   const render::MapViewport& viewport, const render::MapViewState& state) {
    picture.fill(viewport.screen, 0);
    renderer.draw(picture, map, viewport, state);
}

namespace {

/// Each value as two bytes, low byte first, as the map files store them.
std::vector<std::uint8_t> words_to_bytes(std::span<const std::uint16_t> words) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(words.size() * 2);
    for (const std::uint16_t w : words) {
        bytes.push_back(static_cast<std::uint8_t>(w & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(w >> 8));
    }
    return bytes;
}

/// The document's files, with the map layers taken from `after` when it is given.
world::MapData map_data_of(const editor::Document& document, const sim::transport::MapLayers* after) {
    const auto& parts = document.parts();
    const auto part = [&](save::SaveFile f) { return parts[static_cast<std::size_t>(f)]; };
    world::MapFiles files;
    files.mb = part(save::SaveFile::mb);
    files.mr = part(save::SaveFile::mr);
    files.mh = part(save::SaveFile::mh);
    files.ma = part(save::SaveFile::ma);
    files.db = part(save::SaveFile::db);
    files.dr = part(save::SaveFile::dr);
    files.dc = part(save::SaveFile::dc);
    files.av = part(save::SaveFile::av);
    files.at = part(save::SaveFile::at);
    const auto& network = document.network();
    const auto& layers = after ? *after : network.layers;
    if (after) {
        files.mb.assign(after->mb.begin(), after->mb.end());
        files.mr = words_to_bytes(after->mr);
        files.mh.assign(after->mh.begin(), after->mh.end());
        files.ma.assign(after->ma.begin(), after->ma.end());
        files.dc = words_to_bytes(after->uses);
        files.dr.assign(after->track_rows.begin(), after->track_rows.end());
        const std::size_t db = std::min(after->catalogue.size(), files.db.size());
        files.db.assign(after->catalogue.begin(), after->catalogue.begin() + static_cast<std::ptrdiff_t>(db));
    }
    files.piece_layer = layers.pieces;
    if (network.has_extra_buses())
        for (std::size_t slot = sim::transport::Network::first_extra_bus; slot < sim::transport::Network::vehicle_count;
             ++slot) {
            const auto record = network.vehicles[slot].encode();
            files.extra_vehicles.insert(files.extra_vehicles.end(), record.begin(), record.end());
        }
    if (layers.catalogue.rows() > sim::transport::MapLayers::original_rows || !layers.pieces.empty()) {
        files.db = layers.catalogue.bytes();
        files.type_layer.assign(layers.index_high.begin(), layers.index_high.end());
    }
    return world::MapData(std::move(files), save::av_name(document.state()));
}

} // namespace

world::MapData snapshot_map_data(const editor::Document& document) {
    return map_data_of(document, nullptr);
}

world::MapData snapshot_map_data(const editor::Document& document, const sim::transport::MapLayers& after) {
    return map_data_of(document, &after);
}

std::vector<render::Point> brush_cells(render::Point centre, int size) {
    size = std::clamp(size, 1, 9);
    const int k = -((size - 1) / 2);
    std::vector<render::Point> cells;
    for (int dy = k; dy < k + size; ++dy)
        for (int dx = k; dx < k + size; ++dx) {
            const render::Point p{centre.x + dx, centre.y + dy};
            if (p.x >= 0 && p.x < 128 && p.y >= 0 && p.y < 128) cells.push_back(p);
        }
    return cells;
}

} // namespace vlm::editor_ui
