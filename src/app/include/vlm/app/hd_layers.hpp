#pragma once
#include <cstdint>
#include <vector>

#include <vlm/app/art_source.hpp>
#include <vlm/formats/palette.hpp>
#include <vlm/render/camera.hpp>
#include <vlm/render/framebuffer.hpp>
#include <vlm/render/geometry.hpp>
#include <vlm/render/hd_canvas.hpp>
#include <vlm/render/hd_map.hpp>
#include <vlm/render/presentation.hpp>
#include <vlm/ui/layer_plane.hpp>

namespace vlm::app {

/// The palettes of one frame: one for the whole canvas, optionally a second one inside rects.
struct FramePalettes {
    const formats::Palette* palette = nullptr; ///< null: nothing is converted
    const formats::Palette* second_palette = nullptr;
    std::vector<render::Rect> second_regions;
};

/// What the game application offers for one frame's HD layers.
struct HdLayers {
    const ui::LayerPlane* plane = nullptr; ///< null: no HD layers this frame
    const render::HdCanvas* map_canvas = nullptr;
    const render::Framebuffer8* map_frame = nullptr; ///< the map view as drawn, at game resolution
    render::ScaledView view{{0, 0, 0, 0}, 1};
    const formats::Palette* sprite_palette = nullptr;
    std::uint64_t map_revision = 0;
    const render::HdMap* map = nullptr;
    std::int32_t picture_scale = 1; ///< 2, 3 or 4; 1: no HD pictures
};

/// One active layer, for a presenter that draws the layers itself.
struct HdLayerView {
    const render::Rgba32Image* image = nullptr;
    std::uint64_t version = 0;
    render::Rect dest;
    render::Rect clip;
    bool is_pictures = false;
};

/// The canvas pixels that show a rect of the HD map canvas (HD pixels) of a view, rounded
/// outward and cut to the view; empty when nothing of it shows.
render::Rect map_rect_on_canvas(const render::ScaledView& view, std::int32_t hd_scale, const render::Rect& hd_rect);

/// Joins the HD map and HD picture layers with the 8-bit canvas: `compose` converts the canvas
/// and marks (alpha 0) the pixels that still hold what the map view or a placed picture put there;
/// `flatten` builds the picture at the presentation scale with the layers in the marked pixels,
/// composing again only the 16 x 16 tiles that changed. Main thread only.
class HdComposer {
public:
    explicit HdComposer(ArtSource* art_source) : art(art_source) {}

    void compose(const render::Framebuffer8& screen, const HdLayers& layers, const FramePalettes& palettes,
                 render::Rgba32Image& canvas);
    /// The output picture at `scale`; `dirty` receives the rects that changed, in output pixels.
    const render::Rgba32Image& flatten(const render::Rgba32Image& canvas, int scale, std::vector<render::Rect>& dirty);
    std::vector<HdLayerView> layer_views(const render::Presentation& presentation) const;

    ArtSource* art = nullptr;
    bool map_active = false;
    render::Rgba32Image map_layer;
    std::uint64_t map_revision = 0;
    std::uint64_t map_updates = 0;
    render::Rect map_view;
    std::int32_t map_zoom = 1;
    std::int32_t map_hd_scale = 1;
    formats::Palette map_palette;
    const formats::Palette* map_sprite_palette = nullptr;
    bool pictures_active = false;
    render::Rgba32Image picture_layer;
    std::int32_t picture_scale = 1;
    std::uint64_t picture_updates = 0;
    std::uint64_t art_generation = 0;
    std::vector<HdPicture> pictures;
    std::vector<std::uint16_t> tag_cache;
    const ui::LayerPlane* plane_seen = nullptr;
    const ui::LayerPlane* plane = nullptr;
    std::uint64_t plane_generation = 0;
    formats::Palette palette;
    formats::Palette second_palette;
    std::vector<render::Rect> second_regions;
    bool has_second_palette = false;
    bool palettes_known = false;
    std::uint64_t layer_pixels = 0;
    render::Rgba32Image output;
    std::int32_t output_scale = 0;
    bool full_rebuild = true;
    bool flattened = true;
    std::vector<render::Rect> pending;
    std::vector<std::uint8_t> tiles;
    std::vector<std::int32_t> picture_columns;
    std::vector<std::int32_t> map_columns;
    std::vector<std::uint8_t> previous;

private:
    bool update_map(const HdLayers& layers, const formats::Palette& main_palette, bool palettes_changed);
    void update_pictures(const ui::LayerPlane& layer_plane, const FramePalettes& palettes, const render::Rect& rect,
                         bool forced, std::int32_t width);
    void mark(const render::Framebuffer8& screen, const HdLayers& layers, render::Rgba32Image& canvas);
    void flatten_rect(const render::Rgba32Image& canvas, const render::Rect& rect);
};

} // namespace vlm::app
