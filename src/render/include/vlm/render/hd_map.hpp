#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include <vlm/render/hd_canvas.hpp>
#include <vlm/render/hd_sprite_set.hpp>
#include <vlm/render/map_renderer.hpp>

namespace vlm::render {

struct HdMapSetup {
    Rect area;
    std::int32_t scale = 2;
    const HdSpriteSet* sprites = nullptr;
    /// Changes whenever the art changes.
    std::uint64_t art_version = 0;
    bool operator==(const HdMapSetup&) const = default;
};

/// What one frame changed on the HD canvas: everything, or rectangles (HD pixels relative to the
/// area) after the picture moved by `offset`.
struct HdMapChange {
    std::uint64_t id = 0;
    bool full = false;
    Point offset;
    std::vector<Rect> rects;
};

struct HdMapChanges {
    bool full = false;
    Point offset;
    std::vector<Rect> rects;
};

/// Keeps the HD picture of one map view up to date: the view is cut into tiles of 32 x 32 game
/// pixels, the renderer's tile log is hashed per tile, and only tiles whose hash changed (or that
/// scrolling uncovered) are drawn again from the log.
class HdMap {
public:
    static constexpr std::int32_t tile_side = 32;
    static constexpr std::size_t history_size = 8;

    /// The log to attach to the renderer for this draw. Throws std::invalid_argument when the
    /// canvas refuses the setup.
    TileLog& begin(const HdMapSetup& setup, const MapViewport& viewport);
    void finish(const MapRenderer& renderer);
    void reset(const HdMapSetup& setup);
    /// A rectangle in game pixels to draw again.
    void invalidate(const Rect& game);
    void invalidate_all();
    HdMapChanges changes_since(std::uint64_t frame) const;
    Rect tile_rect(std::size_t tile) const;
    /// Draws a part of the prepared view again without a tile log: while `draw` runs, the renderer
    /// writes straight into the HD canvas (HD sprites at its scale) inside `game`, which was
    /// cleared first; the part counts as changed. False, drawing nothing, before the first setup.
    bool redraw_part(MapRenderer& renderer, const Rect& game, const std::function<void()>& draw);

    /// The setup of the last draw; meaningful once `prepared`.
    const HdMapSetup& setup() const { return setup_; }
    bool prepared() const { return prepared_; }

    const HdCanvas& canvas() const { return canvas_; }
    std::uint64_t frame() const { return frame_; }
    std::size_t tiles_drawn() const { return tiles_drawn_; }
    std::size_t tile_count() const { return static_cast<std::size_t>(columns_) * static_cast<std::size_t>(rows_); }

private:
    void prepare(const HdMapSetup& setup);
    void hash_log(const TileLog& log, Point shift, std::vector<std::uint64_t>& hashes,
                  std::vector<std::vector<std::size_t>>* records) const;
    void record(HdMapChange change);

    HdMapSetup setup_;
    bool prepared_ = false;
    HdCanvas canvas_;
    std::int32_t columns_ = 0;
    std::int32_t rows_ = 0;
    bool begun_ = false;
    bool have_previous_ = false;
    MapViewport current_view_;
    MapViewport previous_view_;
    TileLog current_log_;
    TileLog previous_log_;
    std::vector<std::uint64_t> previous_hashes_;
    std::vector<std::uint64_t> current_hashes_;
    std::vector<std::uint64_t> shifted_hashes_;
    std::vector<std::vector<std::size_t>> tile_records_;
    std::vector<Rect> dirty_;
    std::uint64_t frame_ = 0;
    std::deque<HdMapChange> history_;
    std::size_t tiles_drawn_ = 0;
};

} // namespace vlm::render
