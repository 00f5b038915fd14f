// The map view draws whatever map folder the player or a mod gives it: the input fills every map
// file, the art tables (within the ranges the renderer's constructor accepts), the sprites and
// masks, and the views drawn at both zooms, turned or not, at every deepest level.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include <vlm/render/camera.hpp>
#include <vlm/render/map_renderer.hpp>

#include "fuzz_support.hpp"

namespace {

using namespace vlm::render;
using vlm::fuzz::check;
using vlm::fuzz::Repeat;
using vlm::world::map_cells;

// Goes down through nested arrays until an element has no size(), so one function fills tables of
// any depth. Each leaf uses up two input bytes even when it is a byte wide; the cast then drops
// the upper one.
template <typename Array>
void fill(Repeat& in, Array& array) {
    for (auto& v : array) {
        if constexpr (requires { v.size(); })
            fill(in, v);
        else
            v = static_cast<std::remove_reference_t<decltype(v)>>(in.next() | in.next() << 8);
    }
}

// The order of these fills decides which input bytes reach which table, so moving one gives every
// stored input another meaning.
vlm::world::GameTables tables_from(Repeat& in) {
    vlm::world::GameTables t;
    auto& a = t.art;
    fill(in, a.bytes_1d32);
    fill(in, a.bytes_32f4);
    fill(in, a.words_3382);
    fill(in, a.words_3414);
    fill(in, a.rows_01fe);
    fill(in, a.words_3328);
    fill(in, a.words_334c);
    // Unlike the tables given to fill, these entries are cut by a remainder: 9 leaves 0 to 8, so
    // an input byte of 20 becomes 2.
    for (auto& v : a.slope_shapes)
        v = in.next() % 9;
    // The list holds pointers, so the writes land in t itself and not in copies; it compiles only
    // while the three tables share one type.
    for (auto& w : {&a.slope_shape_table, &a.words_441e, &a.words_4500})
        for (auto& v : *w)
            v = in.next() % 40;
    for (auto& w : {&a.words_444c, &a.words_4456, &a.words_4460})
        for (auto& v : *w)
            v = in.next() % 48;
    fill(in, a.words_4556);
    for (auto& v : a.slope_colours)
        v = in.next() % 17;
    fill(in, a.vehicle_colour_codes);
    fill(in, a.colours_16_19);
    fill(in, a.colours_236_239);
    fill(in, a.bytes_3454);
    return t;
}

MapGraphics graphics_from(Repeat& in) {
    MapGraphics g;
    for (std::size_t s = 0; s < MapGraphics::sprite_count; ++s) {
        // The pixel count follows from the height just drawn: height 2 takes 64 bytes, height 0
        // takes none, and 69 is the tallest.
        vlm::formats::Sprite sprite;
        sprite.width = 32;
        sprite.height = in.next() % 70;
        sprite.aux = in.next();
        sprite.pixels = in.take(32 * sprite.height);
        g.sprites.push_back(std::move(sprite));
    }
    g.masks = in.take(MapGraphics::mask_bytes);
    g.mirror_table = in.take(MapGraphics::mirror_bytes);
    g.masks_half = in.take(MapGraphics::half_mask_bytes);
    g.wide_flags = in.take(MapGraphics::wide_bytes);
    return g;
}

} // namespace

VLM_FUZZ_QUIET_LOGGING

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Repeat in(std::span<const std::uint8_t>(data, size));
    // Bit 0 adds the at file, bit 1 the piece layer and bit 2 turns the map; without their bits
    // the first two stay empty.
    const std::uint8_t options = in.next();
    vlm::world::MapFiles files;
    files.mb = in.take(map_cells);
    files.mr = in.take(2 * map_cells);
    files.mh = in.take(map_cells);
    files.ma = in.take(map_cells);
    files.db = in.take(8192);
    files.dr = in.take(12288);
    files.dc = in.take(3072);
    files.av = in.take(7168);
    if (options & 1) files.at = in.take(3328);
    if (options & 2)
        for (std::size_t i = 0; i < map_cells; ++i)
            files.piece_layer.push_back(static_cast<std::uint16_t>(in.next() | in.next() << 8));
    vlm::world::MapData map(std::move(files), "MAP");
    map.rotated = options & 4;
    const MapGraphics graphics = graphics_from(in);
    MapRenderer renderer(graphics, tables_from(in));
    std::vector<TraceRecord> trace;
    renderer.trace = &trace;
    // Small frames keep each input quick; the views still reach past every edge.
    Framebuffer8 fb({64 + in.next(), 48 + in.next() % 160}, 0);
    for (std::int32_t level = 0; level <= top_level; ++level) {
        // Signed bytes move the rectangle by -128 to 127, so it can start outside the frame, and
        // its last two values can fall below zero: 64 - 128 = -64.
        const auto byte = [&in] { return static_cast<std::int8_t>(in.next()); };
        const Rect screen{byte(), byte(), fb.width() + byte(), fb.height() + byte()};
        // The cell runs from -6 to 133. Odd levels use zoom 2, even ones zoom 1, and levels 2 and
        // 3 of every four are turned.
        auto view = viewport_for({{in.next() % 140 - 6, in.next() % 140 - 6}, {in.next() % 32, in.next() % 8}}, screen,
                                 level, 1 + (level & 1), (level & 2) != 0);
        const std::uint8_t flags = in.next();
        // Set after viewport_for, because its result replaces the whole view.
        view.clear = flags & 1;
        view.edge_links = flags & 2;
        view.exact_clip = flags & 4;
        renderer.draw(fb, map, view, {static_cast<std::uint16_t>(in.next() % 8), in.next()});
        // Must hold even when the screen rectangle lies partly or wholly outside the frame.
        for (const auto& p : renderer.row_below())
            check(p.x >= 0 && p.x < fb.width() && p.y >= 0 && p.y < fb.height());
        // Keeps the records of one level from piling up over the next.
        trace.clear();
    }
    // The sprite number keeps all 16 bits and is not reduced to sprite_count, so numbers without a
    // sprite are tried too.
    renderer.draw_sprite(fb, static_cast<std::uint16_t>(in.next() | in.next() << 8), {in.next(), in.next()},
                         in.next() % 4, {0, 0, fb.width(), fb.height()}, {});
    return 0;
}
