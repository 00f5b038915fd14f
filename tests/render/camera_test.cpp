/*
 * Checks the arithmetic that places the camera over the map and converts between window and game
 * pixels. Bounds come from the view size and zoom; clamping, scrolling and centring then keep a
 * camera within such bounds. At zoom 1 a column is 32 pixels wide and a row 8 high, and a camera
 * is a cell plus a pixel offset within it. The last tests cover views that are drawn enlarged.
 */
#include <vlm/render/camera.hpp>

#include <gtest/gtest.h>

namespace {

using namespace vlm::render;

TEST(CameraBounds, Cases) {
    struct Case {
        const char* what;
        Rect view;
        std::int32_t zoom;
        CameraBoundsOptions options;
        CameraBounds want;
    };
    // The view's cells are taken from the limits of an empty view, (125, 115). At zoom 1, 512 x
    // 300 pixels are 16 columns and 37.5 rows, rounded up to 38, which leaves (109, 77). Zoom 2
    // doubles the cells to 32 and 75. A shift moves both column limits by whole columns, rounded
    // toward zero: 40 pixels are one column at zoom 1 and two at zoom 2, and -40 is one column the
    // other way.
    const Case cases[] = {
        {"512x300 full", {0, 0, 512, 300}, 1, {}, {{1, 0}, {109, 77}, true}},
        {"512x300 half", {0, 0, 512, 300}, 2, {}, {{1, 0}, {93, 40}, true}},
        {"empty", {0, 0, 0, 0}, 1, {}, {{1, 0}, {125, 115}, true}},
        {"classic half", {128, 0, 0, 0}, 2, {true, {}}, {{-5, 0}, {119, 115}, true}},
        {"classic off x", {127, 0, 0, 0}, 1, {true, {}}, {{1, 0}, {125, 115}, true}},
        {"shift 40 full", {0, 0, 0, 0}, 1, {false, 40}, {{0, 0}, {124, 115}, true}},
        {"shift 40 half", {0, 0, 0, 0}, 2, {false, 40}, {{-1, 0}, {123, 115}, true}},
        {"shift -40", {0, 0, 0, 0}, 1, {false, -40}, {{2, 0}, {126, 115}, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(camera_bounds(c.view, c.zoom, c.options), c.want);
    }
}

TEST(Camera, ClampAndMove) {
    const CameraBounds bounds{{1, 0}, {100, 77}, true};
    // Past the bottom: the limit row, offset 0, then the even row below an odd limit.
    EXPECT_EQ(clamp_camera({{10, 90}, {3, 5}}, bounds), (Camera{{10, 76}, {3, 0}}));
    EXPECT_EQ(clamp_camera({{10, 90}, {0, 0}}, {{1, 0}, {100, 78}, true}), (Camera{{10, 78}, {0, 0}}));
    // A maximum below the minimum pins the camera at the minimum.
    EXPECT_EQ(clamp_camera({{50, 50}, {0, 0}}, {{5, 6}, {2, 1}, false}), (Camera{{5, 6}, {0, 0}}));
    // Negative pixels round down, so that offsets stay positive: -1 is cell -1 with offset 31
    // across (-32 + 31) and 7 down (-8 + 7).
    EXPECT_EQ(camera_at_pixel({-1, -1}), (Camera{{-1, -1}, {31, 7}}));
    // Wide bounds keep the limits out of the way, so the results below show the steps alone.
    const CameraBounds wide{{-200, 0}, {200, 200}, true};
    EXPECT_EQ(scroll_camera({{10, 10}, {0, 0}}, 3, 0, wide), (Camera{{11, 10}, {0, 0}}));
    // A step count below 1 counts as 1.
    EXPECT_EQ(scroll_camera({{10, 10}, {0, 0}}, 3, -4, wide), (Camera{{11, 10}, {0, 0}}));
    // The count 150 is cut to 99: 10 - 99 = -89, still inside the bounds.
    EXPECT_EQ(scroll_camera({{10, 10}, {0, 0}}, 2, 150, wide), (Camera{{-89, 10}, {0, 0}}));
    // One vertical step is two rows, which keeps an even row even.
    EXPECT_EQ(scroll_camera({{10, 10}, {0, 0}}, 1, 1, wide), (Camera{{10, 12}, {0, 0}}));
    // Half the view is 5 columns and 10 rows: 64 - 5 = 59 and 64 - 10 = 54.
    EXPECT_EQ(centre_camera({64, 64}, {320, 160}, wide), (Camera{{59, 54}, {0, 0}}));
}

TEST(Camera, Directions) {
    EXPECT_FALSE(key_direction('5'));
    EXPECT_FALSE(key_direction(215));
    EXPECT_EQ(key_direction('8'), 0);
    EXPECT_EQ(key_direction(211), 6);
    EXPECT_EQ(key_direction('3'), 7);
    EXPECT_FALSE(key_direction(220));
    EXPECT_FALSE(direction_of({0, 0}));
    // Offsets of unequal length still give a diagonal, here left and down.
    EXPECT_EQ(direction_of({-7, 3}), 6);
    EXPECT_EQ(direction_of({9, -1}), 5);
    // Directions run from 0 to 7; 8 gives no step.
    EXPECT_EQ(direction_step(8), (Point{0, 0}));
}

TEST(Camera, RotatedCameraAndViewport) {
    // 448 pixels are 14 columns, and 432 are 54 rows.
    const Rect view{32, 16, 448, 432};
    const auto bounds = camera_bounds(view, 1, {true, {}});
    // cols = 2 * 1 + 14 = 16, rows = 54: (128 - 16 - 8, min(118, 114) - 54), then clamped.
    EXPECT_EQ(rotated_camera({{8, 0}, {5, 5}}, view, 1, bounds), (Camera{{104, 60}, {0, 0}}));
    const auto vp = viewport_for({{3, 4}, {5, 6}}, view, 9, 2, true);
    EXPECT_EQ(vp.cell_x, 3);
    EXPECT_EQ(vp.cell_y, 4);
    EXPECT_EQ(vp.origin, (Point{32, 16}));
    EXPECT_EQ(vp.offset, (Point{5, 6}));
    EXPECT_EQ(vp.level, 9);
    EXPECT_EQ(vp.zoom, 2);
    EXPECT_TRUE(vp.rotated);
    EXPECT_FALSE(vp.clear || vp.edge_links || vp.exact_clip);
}

TEST(ScaledView, Conversions) {
    // A partly covered game pixel counts: 10 / 3 is rounded up to 4. Scales outside 1 to 3 are
    // clamped, so 0 acts as 1 and 7 as 3.
    EXPECT_EQ((ScaledView{{100, 0, 10, 10}, 3}).game_size(), (Size{4, 4}));
    EXPECT_EQ((ScaledView{{0, 0, 10, 10}, 0}).game_size(), (Size{10, 10}));
    EXPECT_EQ((ScaledView{{0, 0, 10, 10}, 7}).game_size(), (Size{4, 4}));
    const ScaledView v{{100, 50, 300, 300}, 3};
    // Two pixels left of the view are game pixel -1, not 0, because the division rounds down.
    EXPECT_EQ(to_game_pixel(v, {98, 50}), (Point{-1, 0}));
    EXPECT_EQ(to_game_pixel(v, {105, 52}), (Point{1, 0}));
    EXPECT_EQ(to_view_pixel(v, {1, 2}), (Point{103, 56}));
    EXPECT_EQ(to_view_rect(v, {1, 2, 3, 4}), (Rect{103, 56, 9, 12}));
}

TEST(ScaledView, UpscaleWritesOnlyTheOverlap) {
    Framebuffer8 game({4, 3});
    for (std::int32_t y = 0; y < 3; ++y)
        for (std::int32_t x = 0; x < 4; ++x)
            game.set({x, y}, static_cast<std::uint8_t>(10 * y + x + 1));
    Framebuffer8 canvas({10, 8}, 99);
    // Enlarged twice, the game covers 8 x 6 pixels from (-2, 1), less than the view's 40 x 40. The
    // two left pixels of each row fall off the canvas.
    upscale_view(game, canvas, {{-2, 1, 40, 40}, 2});
    for (std::int32_t y = 0; y < 8; ++y)
        for (std::int32_t x = 0; x < 10; ++x) {
            const bool inside = y >= 1 && y < 7 && x < 6;
            // Canvas pixel (0, 1) shows game column (0 + 2) / 2 = 1 of row 0, with value 2. Game
            // values end at 24, so 99 can only mean an unwritten pixel.
            const auto want = static_cast<std::uint8_t>(inside ? 10 * ((y - 1) / 2) + (x + 2) / 2 + 1 : 99);
            EXPECT_EQ(canvas.at({x, y}), want) << x << "," << y;
        }
}

} // namespace
