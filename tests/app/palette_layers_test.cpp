/*
 * Checks which palette file the screen takes and how a picture's palette is laid over it, by
 * filling an app::PaletteScene and reading back the results. The first test varies screen, month
 * and hour for screen_palette; the second adds a picture palette and reads its areas, the screen's
 * percentage and the single palette_choice. Each table row builds a fresh scene, so no field
 * carries over between rows.
 */
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include <vlm/app/palette_layers.hpp>

using namespace vlm;
using app::PaletteChoice;

TEST(PaletteLayers, ScreenPalettes) {
    struct Row {
        bool map_screen;
        // The months sit on the edges of the groups: 3 and 9 share PLT1.COL, 10 and 11 PLT2.COL,
        // while 12 and 2 share PLT3.COL across the year's end.
        std::int32_t month;
        bool day_night;
        const char* file;
    };
    // clang-format off
    const Row rows[] = {
        {false, 4, true, "PLTI.COL"}, {true, 3, false, "PLT1.COL"}, {true, 9, false, "PLT1.COL"},
        {true, 10, false, "PLT2.COL"}, {true, 11, false, "PLT2.COL"}, {true, 12, false, "PLT3.COL"},
        {true, 2, false, "PLT3.COL"},
    };
    // clang-format on
    for (const Row& r : rows) {
        SCOPED_TRACE(r.month);
        app::PaletteScene scene;
        scene.map_screen = r.map_screen;
        scene.month = r.month;
        scene.day_night = r.day_night;
        EXPECT_EQ(app::screen_palette(scene).file, r.file);
        EXPECT_EQ(app::screen_palette(scene).index, 3);
    }
    app::PaletteScene off;
    off.map_screen = true;
    for (std::int32_t hour = 0; hour < 24; ++hour) {
        off.hour = hour;
        EXPECT_EQ(app::screen_palette(off).index, 3) << hour; // without day and night
    }
}

TEST(PaletteLayers, PictureOverTheScreen) {
    const PaletteChoice news{"NEWS.COL", 0};
    const render::Rect map{32, 16, 448, 432};
    struct Row {
        const char* what;
        bool map_screen;
        // 0 keeps the screen at 50 percent, 1 also puts the whole canvas ahead of the map in the
        // areas, 2 takes the screen's percentage to 0.
        int cover;
        std::vector<render::Rect> areas;
        std::int32_t percent;
    };
    // clang-format off
    const std::vector<Row> rows = {
        {"title screen", false, 0, {{0, 0, 640, 480}}, 50},
        {"map screen, outside shown", true, 0, {map}, 50},
        {"outside filled with the picture", true, 1, {{0, 0, 800, 600}, map}, 50},
        {"outside black", true, 2, {map}, 0},
    };
    // clang-format on
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        app::PaletteScene scene;
        scene.map_screen = r.map_screen;
        // The title row still expects 640 x 480: off the map screen the picture's area does not
        // follow this canvas.
        scene.canvas = {800, 600};
        scene.map_area = map;
        scene.picture_palette = news;
        scene.outside_cover = r.cover;
        const app::PaletteLayers layers = app::palette_layers(scene);
        EXPECT_EQ(layers.picture, news);
        EXPECT_EQ(layers.picture_areas, r.areas);
        EXPECT_EQ(layers.screen_percent, r.percent);
        EXPECT_EQ(app::palette_choice(scene), news);
    }

    app::PaletteScene title;
    EXPECT_EQ(app::palette_layers(title).picture_areas, std::vector<render::Rect>{});
    EXPECT_EQ(app::palette_layers(title).screen_percent, 100);
    EXPECT_EQ(app::palette_choice(title), (PaletteChoice{"PLTI.COL", 3}));
    title.picture_palette = news;
    title.picture_colours = std::array<std::uint8_t, 768>{};
    // The box's area must come after the title's, as the vectors are compared in order.
    title.message_box = render::Rect{100, 200, 300, 80};
    const app::PaletteLayers boxed = app::palette_layers(title);
    EXPECT_TRUE(boxed.picture_colours.has_value());
    EXPECT_EQ(boxed.picture_areas, (std::vector<render::Rect>{{0, 0, 640, 480}, {100, 200, 300, 80}}));
}
