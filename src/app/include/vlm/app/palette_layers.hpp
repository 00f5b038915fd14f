#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <vlm/render/geometry.hpp>

namespace vlm::app {

/// A palette of a data file: its name ("PLT1.COL") and the palette's index within it.
struct PaletteChoice {
    std::string file;
    std::int32_t index = 3;
    bool operator==(const PaletteChoice&) const = default;
};

/// How the screen's colour indices become colours in a frame: `picture_areas` with the picture's
/// colours (its own when given, else `picture`), the rest with `base` at `screen_percent`.
struct PaletteLayers {
    PaletteChoice base;
    std::optional<PaletteChoice> picture;
    std::optional<std::array<std::uint8_t, 768>> picture_colours;
    std::vector<render::Rect> picture_areas;
    std::int32_t screen_percent = 100;
};

/// What the screen shows that decides its palettes.
struct PaletteScene {
    /// On the map screen with a game: its month and hour, and the settings' day and night switch.
    bool map_screen = false;
    std::int32_t month = 4;
    std::int32_t hour = 0;
    bool day_night = false;
    /// The full-screen picture's palette while a picture show is up, and its own colours.
    std::optional<PaletteChoice> picture_palette;
    std::optional<std::array<std::uint8_t, 768>> picture_colours;
    /// How the outside of the picture is covered: 0 not, 1 with the picture's edge fill, 2 black.
    int outside_cover = 0;
    render::Size canvas{640, 480};
    render::Rect map_area{0, 0, 640, 480};
    /// The title flow's message box, when one is up and its size is known.
    std::optional<render::Rect> message_box;
};

/// The season palette of the game's date on the map screen, else "PLTI.COL" palette 3.
PaletteChoice screen_palette(const PaletteScene& scene);
PaletteLayers palette_layers(const PaletteScene& scene);
/// The palette a window that loads colours itself should use: the picture's, else the screen's.
PaletteChoice palette_choice(const PaletteScene& scene);

} // namespace vlm::app
