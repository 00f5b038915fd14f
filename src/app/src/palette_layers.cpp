/*
 * Chooses which palette applies to a scene, either as layers with areas (palette_layers) or as one
 * single choice (palette_choice). Both fall back on screen_palette when the scene has no picture
 * palette.
 */
#include <vlm/app/palette_layers.hpp>

#include <vlm/render/full_map.hpp>

namespace vlm::app {

PaletteChoice screen_palette(const PaletteScene& scene) {
    if (!scene.map_screen) return {"PLTI.COL", 3};
    const render::SeasonPalette season = render::season_palette(scene.month, scene.hour, scene.day_night);
    return {season.file, season.bank};
}

PaletteLayers palette_layers(const PaletteScene& scene) {
    PaletteLayers layers;
    layers.base = screen_palette(scene);
    if (!scene.picture_palette) return layers;
    layers.picture = scene.picture_palette;
    layers.picture_colours = scene.picture_colours;
    int dimming = 50;
    // Cover 1 puts the whole canvas ahead of the picture's own area and keeps 50 percent; cover 2
    // adds no area but sets 0; other values change nothing.
    if (scene.outside_cover == 1) {
        layers.picture_areas.push_back({0, 0, scene.canvas.width, scene.canvas.height});
    } else if (scene.outside_cover == 2) {
        dimming = 0;
    }
    layers.picture_areas.push_back(scene.map_screen ? scene.map_area : render::Rect{0, 0, 640, 480});
    if (scene.message_box) layers.picture_areas.push_back(*scene.message_box);
    layers.screen_percent = dimming;
    return layers;
}

PaletteChoice palette_choice(const PaletteScene& scene) {
    return scene.picture_palette ? *scene.picture_palette : screen_palette(scene);
}

} // namespace vlm::app
