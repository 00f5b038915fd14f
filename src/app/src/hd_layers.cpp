/*
 * Builds a frame in which high-resolution map and picture pixels stand in for parts of an 8-bit
 * screen. compose turns the screen into an RGBA canvas, refreshes the two layers, and lets mark
 * clear the alpha of canvas pixels that still show a layer's low-resolution source. flatten then
 * enlarges the canvas and fills those cleared pixels from the picture layer, else the map layer,
 * else black, redrawing just the tiles that changed. The members pending and full_rebuild carry
 * what changed from compose to flatten, so each compose expects a flatten after it. layer_views
 * instead describes the layers with their positions, for a caller that draws them itself.
 */
#include <vlm/app/hd_layers.hpp>

#include <algorithm>
#include <cstring>
#include <span>

#include <vlm/core/log.hpp>
#include <vlm/render/palette_shift.hpp>

namespace vlm::app {
namespace {

using render::Rect;

// Side, in canvas pixels, of the squares in which flatten finds and redraws changes.
constexpr std::int32_t tile_side = 16;
/// Beyond 16384 x 16384 pixels a layer is not made at all.
constexpr std::uint64_t max_layer_pixels = 268'435'456;
// Serves both as the fill where no layer has a pixel and as a mask that forces full alpha on map
// pixels. The top byte of a word is the fourth byte in memory on a little-endian machine, which is
// where alpha lies.
constexpr std::uint32_t opaque_black = 0xFF00'0000;

// Placing, marking and flattening the map all pass the view scale through this clamp, so they
// agree on the zoom even when the caller gives a value outside 1 to 3.
std::int32_t clamp_zoom(std::int32_t scale) {
    return std::clamp(scale, 1, 3);
}

// The rect is half-open: its right and bottom edges lie outside, and one of zero width or height
// contains nothing.
bool contains(const Rect& r, std::int32_t x, std::int32_t y) {
    return x >= r.x && y >= r.y && x - r.x < r.width && y - r.y < r.height;
}

// The index counts pixels, not bytes. memcpy keeps the read legal for a byte buffer of any
// alignment.
std::uint32_t word_at(const std::uint8_t* pixels, std::size_t index) {
    std::uint32_t word;
    std::memcpy(&word, pixels + 4 * index, 4);
    return word;
}

void put_word(std::uint8_t* pixels, std::size_t index, std::uint32_t word) {
    std::memcpy(pixels + 4 * index, &word, 4);
}

/// A layer of w x h pixels, each side and the product in 64 bits; false (with one warning per
/// kind) when it is too large to make.
bool layer_fits(std::string_view kind, std::int64_t w, std::int64_t h) {
    // Negative sides are turned away before the casts, which would make them huge. The limit
    // itself still fits: 16384 x 16384 is exactly 268,435,456.
    if (w >= 0 && h >= 0 && static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) <= max_layer_pixels)
        return true;
    // The flags are static, so each kind warns once per process and not once per composer. Any
    // kind other than "picture" shares the output flag.
    static bool warned_picture = false, warned_output = false;
    bool& warned = kind == "picture" ? warned_picture : warned_output;
    if (!warned) VLM_LOG("app", warn, "HD {} layer {}x{} is too large; it stays off", kind, w, h);
    warned = true;
    return false;
}

/// The palette shifts of one call, one per pair of palettes.
class Shifts {
public:
    // Pairs are matched by address, not by colours, so both palettes must stay in place while this
    // object is in use. The returned reference holds only until the next call, since adding a pair
    // may move the vector's elements.
    render::PaletteShift& of(const formats::Palette& in_force, const formats::Palette& reference) {
        for (auto& shift : shifts_)
            if (shift.palette == &in_force && shift.reference == &reference) return shift;
        return shifts_.emplace_back(in_force, reference);
    }

private:
    std::vector<render::PaletteShift> shifts_;
};

} // namespace

// Converts a rect in HD map pixels to the canvas pixels that show it, cut to the view. With zoom
// 1, HD scale 2 and a view at 0, an HD span of x 3 and width 3 gives x0 = 3 / 2 = 1 and x1 = (6 +
// 1) / 2 = 3, so canvas columns 1 and 2.
Rect map_rect_on_canvas(const render::ScaledView& view, std::int32_t hd_scale, const Rect& r) {
    const Rect& v = view.rect;
    const std::int64_t s = clamp_zoom(view.scale), big_s = std::max(hd_scale, 1);
    // Outward: every canvas pixel that shows a part of the HD rect.
    std::int64_t x0 = v.x + (s * r.x) / big_s;
    std::int64_t x1 = v.x + (s * (std::int64_t{r.x} + r.width) + big_s - 1) / big_s;
    std::int64_t y0 = v.y + (s * r.y) / big_s;
    std::int64_t y1 = v.y + (s * (std::int64_t{r.y} + r.height) + big_s - 1) / big_s;
    // Division rounds towards zero, so a negative HD start may come out one too far right; that is
    // still at or left of the view's edge, and this clamp settles it.
    x0 = std::max<std::int64_t>(x0, v.x);
    y0 = std::max<std::int64_t>(y0, v.y);
    x1 = std::min<std::int64_t>(x1, std::int64_t{v.x} + v.width);
    y1 = std::min<std::int64_t>(y1, std::int64_t{v.y} + v.height);
    // A rect wholly outside the view becomes an empty one, which flatten skips.
    if (x0 >= x1 || y0 >= y1) return {};
    return {static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0), static_cast<std::int32_t>(x1 - x0),
            static_cast<std::int32_t>(y1 - y0)};
}

void HdComposer::compose(const render::Framebuffer8& screen, const HdLayers& layers, const FramePalettes& palettes,
                         render::Rgba32Image& canvas) {
    layer_pixels = 0;
    // flattened is still false here if no flatten completed since the last compose. The output
    // then lags behind by more than one frame, so the next flatten redraws it whole.
    if (!flattened) full_rebuild = true;
    flattened = false;
    std::vector<render::PaletteRegion> parts;
    if (palettes.second_palette)
        for (const Rect& r : palettes.second_regions)
            parts.push_back({r, palettes.second_palette});
    // Without a main palette the canvas and both layers keep what they held.
    if (!palettes.palette) return;
    screen.to_rgba_parts(*palettes.palette, parts, canvas);

    const bool second = palettes.second_palette != nullptr;
    // Palettes are compared by their bytes with copies kept from the last call, so colours edited
    // in place are noticed even though the pointer stays the same.
    bool palettes_changed = !palettes_known || palettes.palette->bytes != palette.bytes || second != has_second_palette;
    if (!palettes_changed && second)
        palettes_changed =
            palettes.second_palette->bytes != second_palette.bytes || palettes.second_regions != second_regions;
    // The layers hold finished colours, not indices, so a palette change makes all their pixels
    // stale.
    if (palettes_changed) {
        full_rebuild = true;
        palettes_known = true;
        palette = *palettes.palette;
        has_second_palette = second;
        second_palette = second ? *palettes.second_palette : formats::Palette{};
        second_regions = second ? palettes.second_regions : std::vector<Rect>{};
    }

    // flatten_rect reads this pointer later, so the plane has to outlive the flatten that follows.
    plane = layers.plane;
    // Tags are looked up by screen position, so a plane of another size cannot be used. Both
    // layers go off, and if either was on the output is redrawn whole to remove its pixels.
    if (!layers.plane || !art || layers.plane->size() != screen.size()) {
        full_rebuild = full_rebuild || map_active || pictures_active;
        map_active = false;
        pictures_active = false;
        return;
    }
    update_map(layers, *palettes.palette, palettes_changed);

    // The picture layer.
    const ui::LayerPlane& layer_plane = *layers.plane;
    // take_dirty changes the plane by consuming its dirty rect, although the layers hand it over
    // as const. The plane object itself must therefore not be defined const.
    auto& mutable_plane = const_cast<ui::LayerPlane&>(layer_plane);
    const std::int32_t o = layers.picture_scale;
    const std::int32_t width = screen.width(), height = screen.height();
    // The vector is indexed by tag. Tag 1 means map and 0 is no picture, so pictures start at 2:
    // three placements give five entries, with tags 2 to 4 in use. It is refilled on every call,
    // so no image pointer is carried over from an earlier frame.
    pictures.assign(layer_plane.placements().size() + 2, HdPicture{});
    bool any = false;
    // A scale below 2 would add no detail, so pictures stay off.
    if (o >= 2 && layer_fits("picture", std::int64_t{o} * width, std::int64_t{o} * height)) {
        for (std::size_t t = 2; t < pictures.size(); ++t) {
            const ui::PicturePlacement* placement = layer_plane.placement(static_cast<std::uint16_t>(t));
            if (!placement || !placement->picture) continue;
            pictures[t] = art->hd_picture(placement->picture, o);
            any = any || pictures[t].image;
        }
    }
    const bool was_active = pictures_active;
    if (any) {
        const Rect whole{0, 0, width, height};
        // Old layer pixels can be kept only if everything they were made from is the same: scale,
        // size, palettes, art, and the plane with its generation. A single difference leads to a
        // cleared layer and a forced redraw.
        const bool reuse = pictures_active && o == picture_scale &&
                           picture_layer.size == render::Size{o * width, o * height} && !palettes_changed &&
                           art->generation() == art_generation && &layer_plane == plane_seen &&
                           layer_plane.generation() == plane_generation;
        Rect rect;
        bool forced = false;
        if (reuse) {
            // Taking the dirty rect also resets it, so it has to be used now; the clip keeps the
            // loops in update_pictures inside the screen.
            rect = render::clip_rect(mutable_plane.take_dirty(), screen.size());
        } else {
            picture_layer.size = {o * width, o * height};
            picture_layer.pixels.assign(render::Rgba32Image::byte_count(picture_layer.size), 0);
            // The dirty rect is dropped because the whole plane is redrawn anyway.
            mutable_plane.take_dirty();
            full_rebuild = true;
            rect = whole;
            forced = true;
        }
        picture_scale = o;
        art_generation = art->generation();
        plane_seen = &layer_plane;
        plane_generation = layer_plane.generation();
        if (rect.width > 0 && rect.height > 0) {
            update_pictures(layer_plane, palettes, rect, forced, width);
            ++picture_updates;
        }
    } else {
        // Dropping the dirty rect loses nothing: with pictures_active false, the next frame that
        // has pictures fails the reuse test and redraws everything.
        mutable_plane.take_dirty();
    }
    if (any != was_active) full_rebuild = true;
    pictures_active = any;

    // Marking comes last because it depends on map_active and on the pictures list settled above.
    if (map_active || pictures_active) mark(screen, layers, canvas);
}

// Brings the HD map layer up to date, in full or by scrolling it and redrawing rects, and queues
// the canvas areas that show the change. It also requests a full rebuild when the map is switched
// on or off or shown differently.
bool HdComposer::update_map(const HdLayers& layers, const formats::Palette& main_palette, bool palettes_changed) {
    (void)palettes_changed;
    const bool was_active = map_active;
    // The low-resolution frame is as necessary as the HD canvas: mark compares the screen with it
    // to find where the map is still visible. Later code reads these pointers freely once
    // map_active is true.
    map_active = layers.map_canvas && layers.map_frame && layers.sprite_palette && layers.map_canvas->scale() >= 2;
    if (map_active) {
        const render::HdCanvas& hd = *layers.map_canvas;
        const bool source_changed =
            main_palette.bytes != map_palette.bytes || layers.sprite_palette != map_sprite_palette;
        // With the same revision, palettes and size the layer is already right, and nothing is
        // composed or queued.
        if (layers.map_revision != map_revision || source_changed || map_layer.size != hd.size()) {
            render::HdMapChanges changes;
            // Full is the default, and it stands unless the old layer is complete, has the right
            // size and sources, and a change record is there to ask.
            changes.full = true;
            if (!source_changed && map_layer.size == hd.size() && map_layer.complete() && layers.map)
                changes = layers.map->changes_since(map_revision);
            if (changes.full) {
                hd.compose_all(main_palette, *layers.sprite_palette, {}, map_layer);
                map_palette = main_palette;
                map_sprite_palette = layers.sprite_palette;
            } else {
                // Rectangles recorded before a later scroll have moved with it, partly or wholly off the
                // HD map: only what is left on it is composed.
                render::scroll_image(map_layer, changes.offset);
                // The rects are in positions after the scroll, so the layer must be shifted before
                // they are drawn.
                hd.compose_dirty(main_palette, *layers.sprite_palette, changes.rects, map_layer);
            }
            const Rect& view = layers.view.rect;
            // flatten finds changes by comparing canvases, but a map pixel can change while the
            // canvas pixel over it stays the same with alpha 0. Such changes must be queued here.
            // A scroll moves every map pixel, so then the whole view is queued.
            if (changes.full || changes.offset.x != 0 || changes.offset.y != 0) {
                pending.push_back(view);
            } else {
                for (const Rect& r : changes.rects)
                    pending.push_back(map_rect_on_canvas(layers.view, hd.scale(), r));
            }
            // Stored only after composing, so that the next changes_since starts from what the
            // layer really contains.
            map_revision = layers.map_revision;
            ++map_updates;
        }
    }
    // Using 1 while the map is off keeps map_hd_scale from being zero; it is later a divisor.
    const std::int32_t hd_scale = map_active ? layers.map_canvas->scale() : 1;
    // A moved or rescaled view shows the same layer at other output pixels, which the queued rects
    // do not cover.
    if (map_active != was_active ||
        (map_active && (layers.view.rect != map_view || layers.view.scale != map_zoom || hd_scale != map_hd_scale)))
        full_rebuild = true;
    map_view = layers.view.rect;
    map_zoom = layers.view.scale;
    map_hd_scale = hd_scale;
    return map_active;
}

// Redraws the picture layer inside rect, for pixels whose tag differs from tag_cache or for all of
// them when forced. Each canvas pixel owns a block of picture_scale by picture_scale layer pixels.
// Redrawn runs are added to pending in canvas pixels.
void HdComposer::update_pictures(const ui::LayerPlane& layer_plane, const FramePalettes& palettes, const Rect& rect,
                                 bool forced, std::int32_t width) {
    const std::int32_t o = picture_scale;
    const std::size_t plane_pixels = static_cast<std::size_t>(layer_plane.size().width) *
                                     static_cast<std::size_t>(std::max(layer_plane.size().height, 0));
    // A cache of the wrong size says nothing about what was drawn, so it is refilled and every
    // pixel in rect is redrawn. Rows are stored width apart, which relies on compose having
    // checked that plane and screen are the same size.
    if (forced || tag_cache.size() != plane_pixels) {
        tag_cache.assign(plane_pixels, 0);
        for (std::int32_t y = 0; y < layer_plane.size().height; ++y) {
            const auto row = layer_plane.row(0, y);
            std::copy(row.begin(), row.end(), tag_cache.begin() + static_cast<std::ptrdiff_t>(y) * width);
        }
        forced = true;
    }
    Shifts shifts;
    picture_layer.composed = 0;
    const std::size_t layer_width = static_cast<std::size_t>(picture_layer.size.width);
    std::uint8_t* out = picture_layer.pixels.data();
    for (std::int32_t y = rect.y; y < rect.y + rect.height; ++y) {
        const auto tags = layer_plane.row(0, y);
        std::int32_t run = -1;
        // The loop goes one step past the right edge so that a run reaching the edge is closed
        // too. With rect.x 4 and width 3, the step at x = 7 queues {4, y, 3, 1}. No tag is read on
        // that step.
        for (std::int32_t x = rect.x; x <= rect.x + rect.width; ++x) {
            const std::size_t at =
                static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x);
            const bool inside = x < rect.x + rect.width;
            const std::uint16_t t = inside ? tags[static_cast<std::size_t>(x)] : 0;
            // An unchanged tag means the block is already drawn; it also ends the current run.
            if (!inside || (!forced && tag_cache[at] == t)) {
                if (run >= 0) pending.push_back({run, y, x - run, 1});
                run = -1;
                continue;
            }
            tag_cache[at] = t;
            if (run < 0) run = x;
            // The palette is chosen per canvas pixel, because a picture may lie partly inside a
            // region that uses the second palette.
            const formats::Palette* in_force = palettes.palette;
            if (palettes.second_palette)
                for (const Rect& r : palettes.second_regions)
                    if (contains(r, x, y)) in_force = palettes.second_palette;
            const HdPicture* entry = t >= 2 && t < pictures.size() && pictures[t].image ? &pictures[t] : nullptr;
            render::Point source{-1, -1};
            if (entry)
                if (const auto point = layer_plane.source_point(t, {x, y})) source = *point;
            const formats::HdImage* image = entry ? entry->image : nullptr;
            // The whole block must lie inside the HD image. With o = 2 and source.x = 9, the image
            // has to be at least 2 * 10 = 20 wide.
            const bool covered = image && source.x >= 0 && source.y >= 0 &&
                                 std::int64_t{o} * (source.x + 1) <= image->width &&
                                 std::int64_t{o} * (source.y + 1) <= image->height;
            for (std::int32_t m = 0; m < o; ++m) {
                for (std::int32_t j = 0; j < o; ++j) {
                    std::uint8_t* px = out + 4 * ((static_cast<std::size_t>(o) * y + m) * layer_width +
                                                  static_cast<std::size_t>(o) * x + j);
                    if (!covered) {
                        // Alpha 0 marks the layer as empty here, so flatten_rect goes on to the
                        // map or black. This also wipes the block of a picture that has gone.
                        px[3] = 0;
                        continue;
                    }
                    // The block at the source point, read row by row. For o = 2, source (3, 1), m
                    // = 1, j = 0 and a width of 20, this is (2 + 1) * 20 + 6 + 0 = 66.
                    const std::size_t hd = (static_cast<std::size_t>(o) * static_cast<std::size_t>(source.y) +
                                            static_cast<std::size_t>(m)) *
                                               image->width +
                                           static_cast<std::size_t>(o) * static_cast<std::size_t>(source.x) +
                                           static_cast<std::size_t>(j);
                    const std::uint8_t index = image->pixels[hd];
                    const std::uint32_t w = image->colours.empty() ? 0 : image->colours[hd];
                    // A nonzero word carries a colour in its low three bytes, which is shifted
                    // from the picture's own palette to the one in force. A zero word, an image
                    // without colours or a picture without a palette falls back to the plain
                    // palette entry.
                    if (w != 0 && entry->palette) {
                        const auto rgb = shifts.of(*in_force, *entry->palette)
                                             .color(index, static_cast<std::uint8_t>(w >> 16),
                                                    static_cast<std::uint8_t>(w >> 8), static_cast<std::uint8_t>(w));
                        std::memcpy(px, rgb.data(), 3);
                    } else {
                        const auto rgb = in_force->entry(index);
                        std::memcpy(px, rgb.data(), 3);
                    }
                    px[3] = 255;
                }
            }
        }
    }
}

// Clears the alpha of each canvas pixel whose screen index equals the one in the map frame or
// picture its tag names. Where something else was drawn on top, the index differs and the pixel
// stays opaque. The colour bytes are left alone.
void HdComposer::mark(const render::Framebuffer8& screen, const HdLayers& layers, render::Rgba32Image& canvas) {
    const ui::LayerPlane& layer_plane = *layers.plane;
    const Rect& view = layers.view.rect;
    const std::int32_t zoom = clamp_zoom(layers.view.scale);
    const render::Framebuffer8* frame = layers.map_frame;
    std::uint8_t* out = canvas.pixels.data();
    const std::int32_t width = screen.width();
    const auto clear_alpha = [&](std::int32_t x, std::int32_t y) {
        out[4 * (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) + 3] = 0;
        ++layer_pixels;
    };
    // The span where a view of scale 1 meets its frame pixel for pixel.
    const std::int32_t fast_begin = std::max(0, view.x);
    const std::int32_t fast_end =
        map_active ? static_cast<std::int32_t>(std::min<std::int64_t>(
                         {std::int64_t{view.x} + view.width, width, std::int64_t{view.x} + frame->width()}))
                   : 0;
    for (std::int32_t y = 0; y < screen.height(); ++y) {
        const std::uint16_t* tags = layer_plane.row(0, y).data();
        const std::uint8_t* indices = screen.row(y).data();
        const bool map_row = map_active && y >= view.y && y - view.y < view.height;
        // Only at zoom 1 does a screen row match a single frame row column by column; at other
        // zooms each pixel goes through to_game_pixel.
        const std::uint8_t* frame_row =
            map_row && zoom == 1 && y - view.y < frame->height() ? frame->row(y - view.y).data() : nullptr;
        std::int32_t x = 0;
        while (x < width) {
            // Tests eight pixels at once: sixteen bytes of tags and eight of indices. If any of
            // the eight is not tagged as map, the code below handles one pixel and the next step
            // tries again.
            if (frame_row && x >= fast_begin && x + 8 <= fast_end) {
                std::uint64_t tag_words[2];
                std::memcpy(tag_words, tags + x, 16);
                constexpr std::uint64_t all_map = 0x0001'0001'0001'0001ull;
                if (tag_words[0] == all_map && tag_words[1] == all_map) {
                    std::uint64_t a, b;
                    std::memcpy(&a, indices + x, 8);
                    std::memcpy(&b, frame_row + (x - view.x), 8);
                    // The high bit of each byte of `equal` is set where the two bytes are equal.
                    const std::uint64_t diff = a ^ b;
                    constexpr std::uint64_t low7 = 0x7F7F'7F7F'7F7F'7F7Full;
                    // Per byte, a diff of 0x00 gives 0x7F and inverts to 0x80; 0x01 gives 0x01 +
                    // 0x7F = 0x80, then 0xFF, and inverts to 0; 0x80 is caught by the plain diff
                    // term. Masking with low7 limits a sum to 0xFE, so nothing carries into the
                    // next byte.
                    const std::uint64_t equal = ~(((diff & low7) + low7) | diff | low7);
                    if (equal != 0) {
                        std::uint8_t* alpha = out +
                                              4 * (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                                   static_cast<std::size_t>(x)) +
                                              3;
                        // On a little-endian machine byte k of the word belongs to pixel x + k.
                        for (int k = 0; k < 8; ++k)
                            if ((equal >> (8 * k + 7)) & 1) alpha[4 * k] = 0;
                        // The count of equal bytes: their flags summed into the top byte.
                        layer_pixels += ((equal >> 7) * 0x0101'0101'0101'0101ull) >> 56;
                    }
                    x += 8;
                    continue;
                }
            }
            const std::uint16_t t = tags[x];
            const std::uint8_t c = indices[x];
            bool same = false;
            // Pixels with tag 0 match neither branch and stay opaque.
            if (t == 1) {
                if (map_row && x >= view.x && x - view.x < view.width) {
                    const render::Point game =
                        zoom == 1 ? render::Point{x - view.x, y - view.y} : render::to_game_pixel(layers.view, {x, y});
                    same = frame->contains(game) &&
                           frame->pixels()[static_cast<std::size_t>(game.y) * static_cast<std::size_t>(frame->width()) +
                                           static_cast<std::size_t>(game.x)] == c;
                }
            } else if (t >= 2 && t < pictures.size() && pictures[t].image) {
                const ui::PicturePlacement* placement = layer_plane.placement(t);
                const auto source =
                    placement && placement->picture ? layer_plane.source_point(t, {x, y}) : std::nullopt;
                if (source) {
                    const formats::IndexedImage& picture = *placement->picture;
                    // The cast turns a negative coordinate into a huge one, so one comparison
                    // covers both ends of the range.
                    same = static_cast<std::uint32_t>(source->x) < picture.width &&
                           static_cast<std::uint32_t>(source->y) < picture.height &&
                           picture.pixels[static_cast<std::size_t>(source->y) * picture.width +
                                          static_cast<std::size_t>(source->x)] == c;
                }
            }
            if (same) clear_alpha(x, y);
            ++x;
        }
    }
}

// Returns the enlarged canvas with the layers filled in, and lists in dirty the redrawn rects in
// output pixels. If a size check fails, dirty is empty, the old output comes back unchanged and
// flattened stays false, so the next compose asks for a full rebuild.
const render::Rgba32Image& HdComposer::flatten(const render::Rgba32Image& canvas, int scale, std::vector<Rect>& dirty) {
    dirty.clear();
    const std::int32_t n = std::max(scale, 1);
    const std::int32_t w = canvas.size.width, h = canvas.size.height;
    const std::size_t bytes = render::Rgba32Image::byte_count(canvas.size);
    if (canvas.pixels.size() != bytes) {
        VLM_LOG("app", error, "HD flatten: canvas {}x{} has {} bytes", w, h, canvas.pixels.size());
        return output;
    }
    if (!layer_fits("output", std::int64_t{n} * w, std::int64_t{n} * h)) return output;
    const render::Size out_size{n * w, n * h};
    // Tiles can be patched only if the output and the saved canvas both match the present sizes
    // and scale. On a first call they do not, so everything is drawn.
    const bool full =
        full_rebuild || n != output_scale || output.size != out_size || !output.complete() || previous.size() != bytes;
    // A full redraw at the same size keeps the buffer, since every tile is overwritten anyway.
    if (full && (output.size != out_size || !output.complete())) {
        output.size = out_size;
        output.pixels.assign(render::Rgba32Image::byte_count(out_size), 0);
    }
    output.composed = 0;
    output_scale = n;
    full_rebuild = false;
    flattened = true;
    // Rounded up, so a partial tile at the edge counts: a width of 650 gives 665 / 16 = 41 tiles,
    // the last one 10 pixels wide.
    const std::int32_t tw = (w + tile_side - 1) / tile_side, th = (h + tile_side - 1) / tile_side;
    tiles.assign(static_cast<std::size_t>(tw) * static_cast<std::size_t>(th), full ? 1 : 0);
    const auto tile = [&](std::int32_t tx, std::int32_t ty) -> std::uint8_t& {
        return tiles[static_cast<std::size_t>(ty) * static_cast<std::size_t>(tw) + static_cast<std::size_t>(tx)];
    };
    if (full) {
        previous.assign(canvas.pixels.begin(), canvas.pixels.end());
    } else {
        for (const Rect& r : pending) {
            const Rect c = render::clip_rect(r, canvas.size);
            if (c.empty()) continue;
            // The last pixel, not the end, selects the last tile: x 15 with width 2 covers tiles 0
            // and 1, while x 0 with width 16 covers tile 0 alone.
            for (std::int32_t ty = c.y / tile_side; ty <= (c.y + c.height - 1) / tile_side; ++ty)
                for (std::int32_t tx = c.x / tile_side; tx <= (c.x + c.width - 1) / tile_side; ++tx)
                    tile(tx, ty) = 1;
        }
        const std::size_t row_bytes = static_cast<std::size_t>(w) * 4;
        // Finds canvas changes, comparing whole rows first so that unchanged ones cost a single
        // test. Alpha is part of the comparison, so a pixel that starts or stops showing a layer
        // counts as changed. The saved copy is updated just where it differs.
        for (std::int32_t y = 0; y < h; ++y) {
            const std::uint8_t* now = canvas.pixels.data() + static_cast<std::size_t>(y) * row_bytes;
            std::uint8_t* before = previous.data() + static_cast<std::size_t>(y) * row_bytes;
            if (std::memcmp(now, before, row_bytes) == 0) continue;
            for (std::int32_t tx = 0; tx < tw; ++tx) {
                const std::size_t from = static_cast<std::size_t>(tx) * tile_side * 4;
                const std::size_t length = static_cast<std::size_t>(std::min(tile_side, w - tile_side * tx)) * 4;
                if (std::memcmp(now + from, before + from, length) == 0) continue;
                std::memcpy(before + from, now + from, length);
                tile(tx, y / tile_side) = 1;
            }
        }
    }
    // Also cleared after a full redraw, which covers whatever was queued.
    pending.clear();
    for (std::int32_t ty = 0; ty < th; ++ty) {
        for (std::int32_t tx0 = 0; tx0 < tw;) {
            if (!tile(tx0, ty)) {
                ++tx0;
                continue;
            }
            // Neighbouring dirty tiles in a row are joined into one rect. With n = 2, w = 40 and
            // tiles 1 and 2 dirty, x runs from 16 to min(48, 40) = 40, and the dirty rect starts
            // at 32 and is 48 wide.
            std::int32_t tx1 = tx0;
            while (tx1 < tw && tile(tx1, ty))
                ++tx1;
            const std::int32_t x0 = tile_side * tx0, x1 = std::min(tile_side * tx1, w);
            const std::int32_t y0 = tile_side * ty, y1 = std::min(tile_side * ty + tile_side, h);
            flatten_rect(canvas, {x0, y0, x1 - x0, y1 - y0});
            dirty.push_back({n * x0, n * y0, n * (x1 - x0), n * (y1 - y0)});
            tx0 = tx1;
        }
    }
    return output;
}

// Redraws one canvas rect in the output, where each canvas pixel becomes n by n. An opaque pixel
// is repeated; a cleared one is looked up in the layers for each output pixel.
void HdComposer::flatten_rect(const render::Rgba32Image& canvas, const Rect& r) {
    const std::int32_t n = output_scale;
    // km and kp say how many output pixels one layer pixel spans along each axis. With n = 4, zoom
    // 1 and an HD scale of 2, km is 2; with n = 2 it is 1 and map rows can be copied directly.
    const std::int32_t km = map_active ? std::max(1, (n * clamp_zoom(map_zoom)) / map_hd_scale) : 1;
    const std::int32_t kp = pictures_active ? std::max(1, n / picture_scale) : 1;
    const std::int64_t map_width = map_active ? map_layer.size.width : 0;
    const std::int64_t map_height = map_active ? map_layer.size.height : 0;
    const std::int64_t picture_width = pictures_active ? picture_layer.size.width : 0;
    const std::int64_t picture_height = pictures_active ? picture_layer.size.height : 0;
    const std::size_t columns = static_cast<std::size_t>(n) * static_cast<std::size_t>(r.width);
    // The layer column for each output column is worked out once and used for all rows of the
    // rect, with -1 where the layer has none.
    picture_columns.resize(columns);
    map_columns.resize(columns);
    for (std::size_t i = 0; i < columns; ++i) {
        const std::int64_t big_x = std::int64_t{n} * r.x + static_cast<std::int64_t>(i);
        // A picture scale that does not divide the output scale may reach past the layer.
        const std::int64_t pc = big_x / kp;
        picture_columns[i] = pc < picture_width ? static_cast<std::int32_t>(pc) : -1;
        std::int64_t mc = -1;
        if (map_active && big_x >= std::int64_t{n} * map_view.x &&
            big_x < std::int64_t{n} * (std::int64_t{map_view.x} + map_view.width)) {
            mc = (big_x - std::int64_t{n} * map_view.x) / km;
            if (mc >= map_width) mc = -1;
        }
        map_columns[i] = static_cast<std::int32_t>(mc);
    }
    // Tags only enable the quick copy below, so without a matching plane the result comes from the
    // slower path.
    const bool use_tags = plane && plane->size() == canvas.size;
    const std::size_t out_width = static_cast<std::size_t>(output.size.width);
    const std::uint8_t* in = canvas.pixels.data();
    std::uint8_t* out = output.pixels.data();
    for (std::int32_t y = r.y; y < r.y + r.height; ++y) {
        const std::span<const std::uint16_t> tags = use_tags ? plane->row(0, y) : std::span<const std::uint16_t>{};
        for (std::int32_t m = 0; m < n; ++m) {
            const std::int64_t big_y = std::int64_t{n} * y + m;
            const std::uint8_t* picture_row = nullptr;
            if (pictures_active && big_y / kp < picture_height)
                picture_row = picture_layer.pixels.data() +
                              static_cast<std::size_t>(big_y / kp) * static_cast<std::size_t>(picture_width) * 4;
            const std::uint8_t* map_row = nullptr;
            if (map_active && big_y >= std::int64_t{n} * map_view.y &&
                big_y < std::int64_t{n} * (std::int64_t{map_view.y} + map_view.height)) {
                const std::int64_t row = (big_y - std::int64_t{n} * map_view.y) / km;
                if (row >= 0 && row < map_height)
                    map_row = map_layer.pixels.data() +
                              static_cast<std::size_t>(row) * static_cast<std::size_t>(map_width) * 4;
            }
            std::size_t o = static_cast<std::size_t>(big_y) * out_width + static_cast<std::size_t>(n) * r.x;
            std::size_t i = 0;
            for (std::int32_t x = r.x; x < r.x + r.width; ++x) {
                const std::uint32_t p = word_at(in, static_cast<std::size_t>(y) * canvas.size.width + x);
                if ((p >> 24) != 0) {
                    for (std::int32_t k = 0; k < n; ++k)
                        put_word(out, o++, p);
                    // The column index has to advance along with the output position, or later
                    // lookups would be shifted.
                    i += static_cast<std::size_t>(n);
                    continue;
                }
                // Copies a run of cleared map pixels in one go. Tag 1 rules out a picture, as
                // update_pictures leaves alpha 0 there, so the picture layer need not be asked.
                if (map_row && km == 1 && use_tags && tags[static_cast<std::size_t>(x)] == 1 && map_columns[i] >= 0) {
                    std::int32_t end = x + 1;
                    while (end < r.x + r.width && tags[static_cast<std::size_t>(end)] == 1 &&
                           (word_at(in, static_cast<std::size_t>(y) * canvas.size.width + end) >> 24) == 0)
                        ++end;
                    const std::size_t length = static_cast<std::size_t>(n) * static_cast<std::size_t>(end - x);
                    // Columns in the map view rise by one, so an expected value at the end proves
                    // the run has no gap. If the run leaves the view or the layer, its last column
                    // is -1 and the pixel takes the slower path.
                    if (map_columns[i + length - 1] == map_columns[i] + static_cast<std::int32_t>(length) - 1) {
                        std::memcpy(out + 4 * o, map_row + 4 * static_cast<std::size_t>(map_columns[i]), 4 * length);
                        o += length;
                        i += length;
                        // The loop's own increment then moves on to end.
                        x = end - 1;
                        continue;
                    }
                }
                // Each output pixel is looked up on its own, with pictures in front of the map and
                // black where neither has a pixel.
                for (std::int32_t k = 0; k < n; ++k, ++i) {
                    std::uint32_t q = opaque_black;
                    const std::int32_t pc = picture_columns[i];
                    const std::uint32_t picture =
                        picture_row && pc >= 0 ? word_at(picture_row, static_cast<std::size_t>(pc)) : 0;
                    if ((picture >> 24) != 0)
                        q = picture;
                    else if (map_row && map_columns[i] >= 0)
                        q = word_at(map_row, static_cast<std::size_t>(map_columns[i])) | opaque_black;
                    put_word(out, o++, q);
                }
            }
        }
    }
}

// Lists the active layers with their place in the presentation. A smooth presentation or a scale
// of zero or less gets none. The images are pointers to members, so they last no longer than the
// composer, and the next compose may change them.
std::vector<HdLayerView> HdComposer::layer_views(const render::Presentation& p) const {
    std::vector<HdLayerView> views;
    if (p.scale <= 0 || p.smooth) return views;
    const std::int32_t s = p.scale;
    if (map_active) {
        // Presentation pixels per HD map pixel: a scale of 4 with zoom 1 and HD scale 2 gives 2.
        const std::int32_t k = (s * clamp_zoom(map_zoom)) / map_hd_scale;
        HdLayerView view;
        view.image = &map_layer;
        // This count rises each time the layer is composed, so an equal value means unchanged
        // pixels.
        view.version = map_updates;
        // The destination spans the entire HD map, which can be larger than the view; the clip
        // cuts it to the part the view shows.
        view.dest = {s * map_view.x + p.dest.x, s * map_view.y + p.dest.y, k * map_layer.size.width,
                     k * map_layer.size.height};
        view.clip = {view.dest.x, view.dest.y, s * map_view.width, s * map_view.height};
        views.push_back(view);
    }
    // Pictures follow the map in the list, the same front-to-back order that flatten_rect applies.
    if (pictures_active) views.push_back({&picture_layer, picture_updates, p.dest, p.dest, true});
    return views;
}

} // namespace vlm::app
