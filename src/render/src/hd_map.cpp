/*
 * Keeps a scaled canvas of a map area and redraws just the tiles whose content changed. A caller
 * fills the log from begin(); finish() then hashes the records touching each tile, compares them
 * with the previous frame's after any scroll, shifts the old pixels and replays the tiles that
 * differ. Finished frames, resets and invalidated rects enter a bounded history, which
 * changes_since() merges for a consumer. Rects in dirty_ are unscaled and relative to the area's
 * corner, while history uses canvas pixels.
 */
#include <vlm/render/hd_map.hpp>

#include <algorithm>
#include <cstdlib>

#include <vlm/core/log.hpp>

namespace vlm::render {
namespace {

constexpr std::uint64_t hash_start = 0x6a09e667f3bcc908ull;

// Zero maps to zero, so the + 1 in identity() keeps a kind of 0 from starting the chain at zero.
std::uint64_t mix(std::uint64_t z) {
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

// Keeps the low 16 bits of each value, so a negative one can't spill into its neighbours: -1
// becomes 0xffff.
std::uint64_t pack16(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) {
    const auto w = [](std::int32_t v) { return std::uint64_t{static_cast<std::uint16_t>(v)}; };
    return w(a) | w(b) << 16 | w(c) << 32 | w(d) << 48;
}

// Covers what a record draws, not where; hash_log() adds the position. A new field that alters
// pixels must be hashed here, or tiles differing only in it would keep their old pixels.
std::uint64_t identity(const TileRecord& t) {
    std::uint64_t h = mix(static_cast<std::uint64_t>(t.kind) + 1);
    if (t.kind == TileRecord::Kind::sprite) {
        h = mix(h ^ (std::uint64_t{t.id} | std::uint64_t{t.mirror} << 16 | std::uint64_t{t.car} << 17 |
                     std::uint64_t{t.car_model} << 24 | std::uint64_t{t.half} << 31 |
                     std::uint64_t{static_cast<std::uint32_t>(t.rows)} << 32));
    } else {
        h = mix(h ^ (std::uint64_t{t.columns} | std::uint64_t{static_cast<std::uint8_t>(t.shape)} << 16 |
                     std::uint64_t{t.right} << 24 | std::uint64_t{static_cast<std::uint32_t>(t.rows)} << 32));
        h = mix(h ^ pack16(t.mask_colour, t.side_colour, t.side_rows, t.colour_kind));
        h = mix(h ^ std::uint64_t{t.half});
    }
    return h;
}

Rect intersect(const Rect& a, const Rect& b) {
    const std::int32_t l = std::max(a.x, b.x);
    const std::int32_t t = std::max(a.y, b.y);
    const std::int32_t r = std::min(a.x + a.width, b.x + b.width);
    const std::int32_t bt = std::min(a.y + a.height, b.y + b.height);
    return r > l && bt > t ? Rect{l, t, r - l, bt - t} : Rect{};
}

} // namespace

void HdMap::prepare(const HdMapSetup& setup) {
    // An unchanged setup keeps pixels and hashes for finish() to reuse. Anything else wipes the
    // canvas and makes the next finish() draw every tile.
    if (prepared_ && setup == setup_ &&
        canvas_.size() == Size{setup.area.width * setup.scale, setup.area.height * setup.scale})
        return;
    canvas_.reset(setup.area, setup.scale, 0);
    setup_ = setup;
    prepared_ = true;
    columns_ = (setup.area.width + tile_side - 1) / tile_side;
    rows_ = (setup.area.height + tile_side - 1) / tile_side;
    previous_hashes_.assign(tile_count(), 0);
    have_previous_ = false;
    dirty_.clear();
}

// The returned log stays owned by the map. Fill it before finish(), which swaps its content with
// the previous frame's.
TileLog& HdMap::begin(const HdMapSetup& setup, const MapViewport& viewport) {
    prepare(setup);
    current_view_ = viewport;
    begun_ = true;
    current_log_.area = setup_.area;
    current_log_.records.clear();
    return current_log_;
}

void HdMap::reset(const HdMapSetup& setup) {
    prepare(setup);
    canvas_.reset(setup.area, setup.scale, 0);
    begun_ = false;
    have_previous_ = false;
    dirty_.clear();
    HdMapChange change;
    change.full = true;
    record(std::move(change));
}

void HdMap::invalidate(const Rect& game) {
    // With area.x 10, game.x 15 and scale 3, dirty_ gets x 5 and the history gets x 15.
    const Rect r = intersect({game.x - setup_.area.x, game.y - setup_.area.y, game.width, game.height},
                             {0, 0, setup_.area.width, setup_.area.height});
    if (r.empty()) return;
    dirty_.push_back(r);
    HdMapChange change;
    const std::int32_t s = setup_.scale;
    change.rects.push_back({r.x * s, r.y * s, r.width * s, r.height * s});
    record(std::move(change));
}

// Also drops a frame already begun, so finish() does nothing until the next begin(), and then
// redraws every tile.
void HdMap::invalidate_all() {
    begun_ = false;
    have_previous_ = false;
}

bool HdMap::redraw_part(MapRenderer& renderer, const Rect& game, const std::function<void()>& draw) {
    if (!prepared_) return false;
    const Rect part = intersect(game, setup_.area);
    if (part.empty()) return true;
    canvas_.fill(part, 0);
    // Detaches the canvas and sprites even when draw() throws. It sets null rather than restoring
    // earlier values.
    struct Attached {
        MapRenderer& renderer;
        ~Attached() {
            renderer.hd_canvas = nullptr;
            renderer.hd_sprites = nullptr;
        }
    } attached{renderer};
    renderer.hd_canvas = &canvas_;
    renderer.hd_sprites = setup_.sprites;
    draw();
    // These pixels bypass the log, so hashes alone would not show the change; marking the part
    // makes the next finish() redraw its tiles.
    invalidate(part);
    return true;
}

Rect HdMap::tile_rect(std::size_t tile) const {
    if (columns_ <= 0) return {};
    const auto column = static_cast<std::int32_t>(tile % static_cast<std::size_t>(columns_));
    const auto row = static_cast<std::int32_t>(tile / static_cast<std::size_t>(columns_));
    return intersect({tile_side * column, tile_side * row, tile_side, tile_side},
                     {0, 0, setup_.area.width, setup_.area.height});
}

// Folds records into each tile they touch in log order, since later ones draw over earlier ones.
// The shift lets an old log be compared at its scrolled place. Untouched tiles keep hash_start and
// so match each other.
void HdMap::hash_log(const TileLog& log, Point shift, std::vector<std::uint64_t>& hashes,
                     std::vector<std::vector<std::size_t>>* records) const {
    hashes.assign(tile_count(), hash_start);
    if (records) {
        records->resize(tile_count());
        for (auto& list : *records)
            list.clear();
    }
    const Point d{shift.x - setup_.area.x, shift.y - setup_.area.y};
    const Rect bounds{0, 0, setup_.area.width, setup_.area.height};
    for (std::size_t i = 0; i < log.records.size(); ++i) {
        const TileRecord& t = log.records[i];
        const Rect moved = intersect({t.rect.x + d.x, t.rect.y + d.y, t.rect.width, t.rect.height}, bounds);
        if (moved.empty()) continue;
        const std::uint64_t h = identity(t);
        // The - 1 keeps a rect ending on a tile border out of the next tile: were tile_side 32, x
        // 0 and width 32 would give columns 0 to 0.
        const std::int32_t c0 = moved.x / tile_side, c1 = (moved.x + moved.width - 1) / tile_side;
        const std::int32_t r0 = moved.y / tile_side, r1 = (moved.y + moved.height - 1) / tile_side;
        for (std::int32_t row = r0; row <= r1; ++row)
            for (std::int32_t column = c0; column <= c1; ++column) {
                const std::int32_t tx = tile_side * column;
                const std::int32_t ty = tile_side * row;
                const Rect in = intersect(moved, {tx, ty, tile_side, tile_side});
                const std::uint64_t part =
                    in.empty() ? pack16(-tx, -ty, 0, 0) : pack16(in.x - tx, in.y - ty, in.width, in.height);
                // The anchor counts besides the covered part, because a sprite moved under the
                // same clip shows other pixels.
                const std::uint64_t where = pack16(t.at.x + d.x - tx, t.at.y + d.y - ty, 0, 0);
                const auto tile = static_cast<std::size_t>(row * columns_ + column);
                hashes[tile] = mix(part ^ mix(mix(h ^ hashes[tile]) ^ where));
                if (records) (*records)[tile].push_back(i);
            }
    }
}

void HdMap::finish(const MapRenderer& renderer) {
    if (!begun_) {
        VLM_LOG("render", warn, "HD map: finish() without begin(); ignored");
        return;
    }
    begun_ = false;
    hash_log(current_log_, {0, 0}, current_hashes_, &tile_records_);
    const std::int32_t width = setup_.area.width;
    const std::int32_t height = setup_.area.height;
    bool scroll = false;
    Point s{0, 0};
    // Old pixels are reusable only when the views differ by a plain shift, measured here by how
    // far one fixed cell moved. A shift as large as the area leaves nothing to reuse.
    if (have_previous_ && current_view_.zoom == 1 && previous_view_.zoom == 1 &&
        current_view_.rotated == previous_view_.rotated) {
        const Point a = cell_position(current_view_, 64, 64);
        const Point b = cell_position(previous_view_, 64, 64);
        s = {a.x - b.x, a.y - b.y};
        scroll = std::abs(s.x) < width && std::abs(s.y) < height;
        if (!scroll) s = {0, 0};
    }
    const std::int32_t scale = setup_.scale;
    std::vector<bool> dirty(tile_count(), true);
    if (scroll) {
        const std::vector<std::uint64_t>* compared = &previous_hashes_;
        if (s.x != 0 || s.y != 0) {
            hash_log(previous_log_, s, shifted_hashes_, nullptr);
            compared = &shifted_hashes_;
        }
        // The part old pixels still cover after the shift. With width 100 and s.x 10 it runs from
        // 10 to 100, so a tile starting at 0 is redrawn even if its hash matches.
        const Rect valid = intersect({s.x, s.y, width, height}, {0, 0, width, height});
        for (std::size_t t = 0; t < tile_count(); ++t) {
            const Rect r = tile_rect(t);
            bool clean = current_hashes_[t] == (*compared)[t] && intersect(r, valid) == r;
            // These rects were noted before the scroll, and their pixels move with it.
            for (const Rect& e : dirty_)
                clean = clean && intersect(r, {e.x + s.x, e.y + s.y, e.width, e.height}).empty();
            dirty[t] = !clean;
        }
        // Must precede the redraw, or freshly drawn tiles would be shifted too.
        if (s.x != 0 || s.y != 0) canvas_.scroll({s.x * scale, s.y * scale});
    }
    HdMapChange change;
    change.full = !scroll;
    change.offset = scroll ? Point{s.x * scale, s.y * scale} : Point{0, 0};
    tiles_drawn_ = 0;
    for (std::int32_t row = 0; row < rows_; ++row) {
        std::int32_t run_start = -1;
        // Joins neighbouring dirty tiles of a row: columns 2 to 4 give one rect from the left edge
        // of 2 to the right edge of 4.
        const auto close_run = [&](std::int32_t end_column) {
            if (run_start < 0) return;
            const Rect first = tile_rect(static_cast<std::size_t>(row * columns_ + run_start));
            const Rect last = tile_rect(static_cast<std::size_t>(row * columns_ + end_column - 1));
            if (!change.full)
                change.rects.push_back(
                    {first.x * scale, first.y * scale, (last.x + last.width - first.x) * scale, first.height * scale});
            run_start = -1;
        };
        for (std::int32_t column = 0; column < columns_; ++column) {
            const auto t = static_cast<std::size_t>(row * columns_ + column);
            if (!dirty[t]) {
                close_run(column);
                continue;
            }
            const Rect r = tile_rect(t);
            const Rect game{r.x + setup_.area.x, r.y + setup_.area.y, r.width, r.height};
            canvas_.fill(game, 0);
            renderer.replay(current_log_, tile_records_[t], canvas_, setup_.sprites, game);
            ++tiles_drawn_;
            if (run_start < 0) run_start = column;
        }
        close_run(columns_);
    }
    VLM_LOG("render", trace, "HD map: {} of {} tiles drawn, moved by ({}, {})", tiles_drawn_, tile_count(), s.x, s.y);
    // The saved hashes are the unshifted ones, in step with previous_view_.
    std::swap(previous_log_, current_log_);
    std::swap(previous_hashes_, current_hashes_);
    previous_view_ = current_view_;
    have_previous_ = true;
    dirty_.clear();
    record(std::move(change));
}

void HdMap::record(HdMapChange change) {
    change.id = ++frame_;
    history_.push_back(std::move(change));
    while (history_.size() > history_size)
        history_.pop_front();
}

HdMapChanges HdMap::changes_since(std::uint64_t f) const {
    HdMapChanges result;
    if (f == frame_) return result;
    // If the oldest entry is 5, f = 4 can be served, but f = 3 needs change 4, which has been
    // dropped. This relies on record() numbering without gaps.
    if (f > frame_ || history_.empty() || f + 1 < history_.front().id) {
        result.full = true;
        return result;
    }
    for (const HdMapChange& change : history_) {
        if (change.id <= f) continue;
        if (change.full) {
            result.full = true;
            result.rects.clear();
            break;
        }
        // Rects gathered so far describe the canvas before this scroll, so they move along: x 10
        // with an offset of 32 becomes 42. This change's own rects already fit the scrolled canvas
        // and are added afterwards.
        if (change.offset.x != 0 || change.offset.y != 0) {
            for (Rect& r : result.rects) {
                r.x += change.offset.x;
                r.y += change.offset.y;
            }
            result.offset.x += change.offset.x;
            result.offset.y += change.offset.y;
        }
        result.rects.insert(result.rects.end(), change.rects.begin(), change.rects.end());
    }
    return result;
}

} // namespace vlm::render
