/*
 * Tests that HdMap, which keeps its picture between frames and repaints only the tiles it has to,
 * ends up with the same pixels as a full draw. A frame follows a fixed order: begin() hands out a
 * tile log, the MapRenderer is pointed at it, draw() runs, and finish() completes the HD canvas.
 * The first tests count repainted tiles and query the change history through changes_since(). The
 * others compare canvases index by index, with an HdCanvas drawn directly or with a new HdMap that
 * has nothing to reuse.
 */
#include <vlm/render/hd_map.hpp>

#include <random>

#include <gtest/gtest.h>

#include <vlm/render/camera.hpp>

#include "log_capture.hpp"
#include "map_fixtures.hpp"

namespace {

using namespace vlm::render;

// At 32 game pixels a tile, 448 x 432 gives 14 columns and 13.5 rows, so the bottom row of tiles
// is just 16 pixels high. An origin other than (0, 0) makes a mix-up of screen and area
// coordinates visible in the expected rectangles.
constexpr Rect area{32, 16, 448, 432};

// Members are initialised in this order, so graphics must stay ahead of renderer and sprites ahead
// of setup. setup points at the sprites of this very object; in a copied Scene it would still
// point at the original's.
struct Scene {
    MapGraphics graphics = test::patterned_graphics();
    MapRenderer renderer{graphics, {}};
    vlm::world::MapData map = test::typed_cells_map();
    HdSpriteSet sprites = test::one_hd_sprite();
    HdMapSetup setup{area, 2, &sprites, 1};

    // The log pointer is cleared after the draw because the log comes from hd, while the renderer
    // lives on and is used with other HdMaps, such as fresh below.
    void frame(HdMap& hd, const MapViewport& view) {
        renderer.tile_log = &hd.begin(setup, view);
        Framebuffer8 fb({640, 480});
        renderer.draw(fb, map, view, {});
        renderer.tile_log = nullptr;
        hd.finish(renderer);
    }
};

MapViewport view_at(std::int32_t x, std::int32_t y, std::int32_t zoom = 1) {
    return viewport_for({{x, y}, {0, 0}}, area, 15, zoom, false);
}

TEST(HdMap, RedrawsOnlyWhatChanged) {
    Scene scene;
    HdMap hd;
    scene.frame(hd, view_at(20, 20));
    // A new HdMap has no picture to reuse, so the first frame paints all 14 * 14 = 196 tiles and
    // is reported as a full change.
    EXPECT_EQ(hd.tiles_drawn(), hd.tile_count());
    EXPECT_EQ(hd.tile_count(), 14u * 14u);
    EXPECT_TRUE(hd.changes_since(0).full);

    scene.frame(hd, view_at(20, 20));
    EXPECT_EQ(hd.tiles_drawn(), 0u);
    // The arguments 1, 2 and 3 in this test are the number of frames finished before the latest
    // one, so each query covers the latest frame alone.
    const auto same = hd.changes_since(1);
    EXPECT_FALSE(same.full);
    EXPECT_TRUE(same.rects.empty());

    // One column to the right: the picture moves 32 game pixels left, the right edge is drawn.
    scene.frame(hd, view_at(21, 20));
    EXPECT_GT(hd.tiles_drawn(), 0u);
    // The new column alone is 14 tiles and the limit is 196 / 4 = 49, which leaves slack for
    // neighbouring tiles but fails if the picture is not reused.
    EXPECT_LT(hd.tiles_drawn(), hd.tile_count() / 4);
    const auto moved = hd.changes_since(2);
    EXPECT_FALSE(moved.full);
    // The offset is in HD pixels: one cell of 32 game pixels at scale 2 is 64, negative because
    // the picture moves left.
    EXPECT_EQ(moved.offset, (Point{-64, 0}));
    // The kept picture equals a full redraw of the same view.
    HdMap fresh;
    scene.frame(fresh, view_at(21, 20));
    EXPECT_TRUE(std::equal(hd.canvas().indices().begin(), hd.canvas().indices().end(), fresh.canvas().indices().begin(),
                           fresh.canvas().indices().end()));
    // The HD sprite of code 93 replaced its pixels.
    EXPECT_NE(std::find(fresh.canvas().indices().begin(), fresh.canvas().indices().end(), 222),
              fresh.canvas().indices().end());

    // A kept picture is of no use at another zoom, so the same cell at zoom 2 is painted from
    // nothing.
    scene.frame(hd, view_at(21, 20, 2));
    EXPECT_EQ(hd.tiles_drawn(), hd.tile_count());
    EXPECT_TRUE(hd.changes_since(3).full);
    // A jump of 20 columns also repaints every tile, unlike the step of one column above.
    scene.frame(hd, view_at(21 + 20, 20, 2));
    EXPECT_EQ(hd.tiles_drawn(), hd.tile_count());
}

TEST(HdMap, ChangeHistoryAndInvalidation) {
    vlm::test::LogCapture log;
    Scene scene;
    HdMap hd;
    // finish() without a begin() must do no more than log one line; the capture has to exist
    // before the call to see it.
    hd.finish(scene.renderer);
    EXPECT_EQ(log.lines_with("HD map: finish() without begin(); ignored").size(), 1u);
    hd.reset(scene.setup);
    EXPECT_EQ(hd.frame(), 1u);
    EXPECT_FALSE(hd.changes_since(1).full);
    for (int i = 0; i < 9; ++i)
        hd.invalidate({0, 0, 40, 40});
    // reset() leaves the frame number at 1 and each of the nine invalidate() calls adds one, which
    // gives 10.
    EXPECT_EQ(hd.frame(), 10u);
    EXPECT_TRUE(hd.changes_since(1).full); // the history no longer reaches back
    // Frame 11 has not happened yet, so nothing can be said about changes since then and the
    // answer is a full change.
    EXPECT_TRUE(hd.changes_since(11).full);
    const auto recent = hd.changes_since(9);
    // The rectangle is in screen coordinates: 0..40 cut to the area leaves x 32..40 and y 16..40,
    // which is 8 x 24 game pixels at the area's corner, or 16 x 48 at scale 2.
    ASSERT_EQ(recent.rects.size(), 1u);
    // Only the part inside the area, at the HD scale.
    EXPECT_EQ(recent.rects[0], (Rect{0, 0, 16, 48}));
    // Tiles are numbered row by row in game pixels relative to the area. Tile 13 ends the first
    // row at x = 13 * 32 = 416, and tile 14 * 13 = 182 starts the last row, cut to 16 pixels.
    EXPECT_EQ(hd.tile_rect(13), (Rect{416, 0, 32, 32}));
    EXPECT_EQ(hd.tile_rect(14 * 13), (Rect{0, 416, 32, 16}));
}

} // namespace

namespace {

/// The HD map's canvas, drawn again from its tile log, against the canvas drawn directly, at both zooms.
void expect_replay_equals_direct(MapRenderer& renderer, const vlm::world::MapData& map) {
    for (const std::int32_t zoom : {1, 2}) {
        SCOPED_TRACE(zoom);
        // The pixel offset (5, 3) moves the cells off the tile grid, so pieces are cut by tile
        // edges.
        const auto view = viewport_for({{20, 20}, {5, 3}}, area, 15, zoom, false);
        HdMap hd;
        renderer.tile_log = &hd.begin({area, 2, nullptr, 0}, view);
        Framebuffer8 fb({640, 480});
        renderer.draw(fb, map, view, {4, 0});
        renderer.tile_log = nullptr;
        hd.finish(renderer);
        HdCanvas direct;
        // Area and scale must match the setup given to begin(), since the loop below uses one
        // index for both canvases. No HD sprites are set there, so both pictures come from the
        // plain graphics.
        direct.reset(area, 2, 0);
        renderer.hd_canvas = &direct;
        Framebuffer8 again({640, 480});
        renderer.draw(again, map, view, {4, 0});
        // direct ends with this pass of the loop but the renderer does not, so the pointer must
        // not stay behind.
        renderer.hd_canvas = nullptr;
        // Counting the differences gives one failure with a total instead of one for each pixel.
        std::size_t differ = 0;
        for (std::size_t i = 0; i < direct.indices().size(); ++i)
            differ += direct.indices()[i] != hd.canvas().indices()[i];
        EXPECT_EQ(differ, 0u);
    }
}

TEST(HdMap, ReplayEqualsTheDirectPictureAtBothZooms) {
    auto graphics = test::patterned_graphics();
    for (std::size_t i = 0; i < 8 * 32; ++i)
        graphics.masks[i] = static_cast<std::uint8_t>(1 + i % 2);
    for (std::size_t i = 0; i < 4 * 16; ++i)
        graphics.masks_half[i] = static_cast<std::uint8_t>(1 + i % 2);
    vlm::world::GameTables tables;
    tables.art.words_441e[0] = 8;
    tables.art.words_4460.fill(28);
    MapRenderer renderer(graphics, tables);
    auto f = test::empty_map_files();
    for (std::size_t i = 0; i < f.mb.size(); ++i) {
        f.mb[i] = static_cast<std::uint8_t>(1 + i % 7);
        f.mh[i] = static_cast<std::uint8_t>(16 + (i % 5 == 0 ? 4 : 0));
    }
    for (std::uint32_t t = 1; t <= 7; ++t)
        test::set_db(f, t, 1, static_cast<std::uint8_t>(90 + t));
    // The files are moved into the map, so every edit of f has to come before this line.
    const vlm::world::MapData map(std::move(f), "m");
    expect_replay_equals_direct(renderer, map);
}

TEST(HdMap, ReplayEqualsTheDirectPictureWithCarsAndMirroredSprites) {
    vlm::world::GameTables tables;
    for (std::size_t k = 0; k < 256; ++k)
        tables.art.bytes_1d32[k] = 1; // plain track pieces
    tables.art.vehicle_colour_codes[3] = 0xE3;
    tables.art.colours_16_19[2] = {200, 201, 202, 203};
    tables.art.colours_236_239[2] = {210, 211, 212, 213};
    auto graphics = test::patterned_graphics();
    // Codes 64.. show sprites 1.. turned round; car sprite 321 has pixels its model recolours.
    for (std::size_t i = 64; i < 128; i += 4)
        graphics.mirror_table[i] = static_cast<std::uint8_t>(i % 64 + 1);
    for (std::size_t j = 0; j < 32; j += 3)
        graphics.sprites[321].pixels[j] = static_cast<std::uint8_t>(j % 2 ? 16 + j % 4 : 236 + j % 4);
    MapRenderer renderer(graphics, tables);
    auto f = test::empty_map_files();
    for (std::size_t i = 0; i < f.mb.size(); ++i)
        f.mb[i] = static_cast<std::uint8_t>(1 + i % 7);
    // The codes are 63, 66, 69, 72, 75, 78 and 81. Of these only 72, for type 4, is a multiple of
    // 4 and has a mirror entry set above: 72 % 64 + 1 = 9.
    for (std::uint32_t t = 1; t <= 7; ++t)
        test::set_db(f, t, 0, static_cast<std::uint8_t>(60 + 3 * t));
    for (std::uint32_t entry = 1; entry < 8; ++entry)
        test::set_dr(f, entry, 1, static_cast<std::uint8_t>(40 + entry));
    for (std::uint8_t k = 0; k < 12; ++k) {
        const auto x = static_cast<std::uint8_t>(22 + k % 4);
        const auto y = static_cast<std::uint8_t>(24 + k);
        // Entries run from 1 to 7, the same ones that were given a code in DR.DAT just above. y
        // grows with k, so no two cars share a cell.
        test::set_track(f, x, y, 1u + k % 7);
        // Odd slots get model 3, whose colour code is set above, and even slots model 4, whose
        // code keeps its default, so both cases are drawn.
        test::add_car(f, k, x, y, 1, 1, static_cast<std::uint8_t>(k % 2 ? 3 : 4));
    }
    const vlm::world::MapData map(std::move(f), "m");
    expect_replay_equals_direct(renderer, map);
}

} // namespace

namespace {

TEST(HdMap, AKeptPictureEqualsAFullRedrawAfterAnyMove) {
    // Moves by whole cells and by single pixels (which change how the ground's columns are
    // clipped), changed cells between frames, on views whose edges lie on and off the tiles.
    auto graphics = test::patterned_graphics();
    for (std::size_t i = 0; i < graphics.masks.size(); ++i)
        graphics.masks[i] = static_cast<std::uint8_t>(i / 7 % 3);
    vlm::world::GameTables tables;
    tables.art.words_441e[0] = 8;
    tables.art.words_4460.fill(28);
    tables.art.bytes_1d32.fill(1);
    MapRenderer renderer(graphics, tables);
    HdSpriteSet sprites;
    sprites.scale = 2;
    sprites.sprites.resize(512);
    // These ids are among the codes placed below: 41 by type 1 on level 2 and by track entry 1, 93
    // and 95 by types 3 and 5 on level 0. The other codes have no HD art, so both kinds meet in
    // one picture.
    for (const std::size_t id : {41u, 93u, 95u}) {
        auto& hd = sprites.sprites[id];
        hd.scale = 2;
        hd.width = 64;
        hd.height = static_cast<std::uint32_t>(2 * (4 + id % 5));
        hd.pixels.assign(std::size_t{hd.width} * hd.height, static_cast<std::uint8_t>(200 + id % 50));
        for (std::size_t p = 0; p < hd.pixels.size(); p += 7)
            hd.pixels[p] = 0;
    }
    // The fixed seed lets a failing step, named by the traces, be repeated.
    std::mt19937 rng(5);
    const auto below = [&rng](std::uint32_t n) { return static_cast<std::int32_t>(rng() % n); };
    auto f = test::empty_map_files();
    for (std::size_t i = 0; i < f.mb.size(); ++i) {
        f.mb[i] = static_cast<std::uint8_t>(1 + below(7));
        f.mh[i] = static_cast<std::uint8_t>(below(5) == 0 ? 20 : 16);
    }
    for (std::uint32_t t = 1; t <= 7; ++t) {
        test::set_db(f, t, 0, static_cast<std::uint8_t>(90 + t));
        test::set_db(f, t, 2, static_cast<std::uint8_t>(40 + t));
    }
    for (std::uint32_t entry = 1; entry < 5; ++entry)
        test::set_dr(f, entry, 1, static_cast<std::uint8_t>(40 + entry));
    for (int k = 0; k < 300; ++k)
        test::set_track(f, below(128), below(128), static_cast<std::uint32_t>(1 + below(4)));
    vlm::world::MapData map(std::move(f), "m");
    // map is captured by reference, so cells changed between steps appear in the next draw.
    const auto draw = [&](HdMap& hd, const HdMapSetup& setup, const MapViewport& view) {
        renderer.tile_log = &hd.begin(setup, view);
        // Wide enough for the largest view, which ends at x = 5 + 640 = 645 and y = 7 + 400 = 407.
        Framebuffer8 fb({700, 480});
        renderer.draw(fb, map, view, {});
        renderer.tile_log = nullptr;
        hd.finish(renderer);
    };
    for (const Rect& view_rect : {area, Rect{0, 0, 301, 203}, Rect{5, 7, 640, 400}}) {
        SCOPED_TRACE(testing::Message() << view_rect.width << "x" << view_rect.height);
        const HdMapSetup setup{view_rect, 2, &sprites, 1};
        HdMap kept;
        Camera camera{{20, 20}, {0, 0}};
        for (int step = 0; step < 40; ++step) {
            SCOPED_TRACE(step);
            switch (below(5)) {
            case 0:
                camera.offset = {below(32), below(8)};
                break;
            case 1:
                camera.cell.x += below(5) - 2;
                break;
            case 2:
                // The cells are changed behind the HdMap's back, with no invalidate(), so kept has
                // to notice the difference from the frame itself.
                for (int k = 0; k < 5; ++k)
                    map.files.mb[static_cast<std::size_t>(below(16384))] = static_cast<std::uint8_t>(1 + below(7));
                break;
            default:
                camera = move_camera(camera, {below(21) - 10, below(11) - 5}, camera_bounds(view_rect, 1, {}));
            }
            MapViewport view = viewport_for(camera, view_rect, 15, 1, false);
            // Both flags are switched on for the third rectangle alone, the one with x = 5.
            view.clear = view.exact_clip = view_rect.x == 5;
            draw(kept, setup, view);
            HdMap fresh;
            draw(fresh, setup, view);
            // Each step builds on the kept picture, so the test stops at the first mismatch
            // instead of reporting its consequences.
            ASSERT_TRUE(std::ranges::equal(kept.canvas().indices(), fresh.canvas().indices()));
        }
    }
}

} // namespace
