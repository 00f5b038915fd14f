/*
 * Compares two versions of a map and checks the preview drawn over the current frame where they
 * differ. Changed cells are found first; the ghost then holds a picture of the area before and
 * after, and drawing blends these into the frame pixel by pixel. Overwritten pixels go through a
 * log, so undoing it must restore the frame exactly. Drawing and marking take a clip region and an
 * optional shade, and the tests cover both with and without a shade.
 */
#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include <vlm/render/camera.hpp>
#include <vlm/render/cell_geometry.hpp>
#include <vlm/render/ghost.hpp>

#include "log_capture.hpp"
#include "map_fixtures.hpp"

namespace {

using namespace vlm::render;
using vlm::world::MapData;
using vlm::world::MapFiles;

// Cell types: the value stored for a cell and also the catalogue row that describes it.
constexpr std::uint32_t grass = 1, house = 2;

/// Grass everywhere, with a few houses; the catalogue rows show patterned sprites.
MapFiles town() {
    MapFiles f = test::empty_map_files();
    std::fill(f.mb.begin(), f.mb.end(), static_cast<std::uint8_t>(grass));
    test::set_db(f, grass, 0, 10);
    test::set_db(f, house, 0, 11);
    test::set_db(f, house, 1, 12);
    // The three house cells; a change to the house row must report exactly these.
    for (const auto& [x, y] : {std::pair{12, 20}, {30, 40}, {31, 44}})
        test::set_cell_type(f, x, y, house);
    return f;
}

// Captures the renderer by reference, so it must outlive the painter returned here.
GhostPainter real_painter(MapRenderer& renderer) {
    return [&renderer](Framebuffer8& target, const MapData& map, const MapViewport& viewport) {
        renderer.draw(target, map, viewport, {});
    };
}

// Red equals the index, so no two entries match until a test overwrites some of them.
vlm::formats::Palette ramp_palette() {
    vlm::formats::Palette p;
    for (std::uint32_t i = 0; i < 256; ++i)
        p.set_entry(i, static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                    static_cast<std::uint8_t>(i / 2));
    return p;
}

TEST(GhostCells, LayersAndCatalogueRows) {
    const MapData a(town(), "a");
    EXPECT_TRUE(changed_cells(a, a).empty());
    // Three cells changed in their own bytes.
    MapFiles changed = town();
    test::set_cell_type(changed, 5, 6, house);
    // Layers are stored row by row, 128 cells wide, so 128 * 7 + 9 is cell (9, 7). The result is
    // expected in that order too, by y and then x.
    changed.mh[128 * 7 + 9] = 4;
    changed.ma[128 * 100 + 3] = 1;
    EXPECT_EQ(changed_cells(a, MapData(changed, "b")), (std::vector<Point>{{5, 6}, {9, 7}, {3, 100}}));
    // A catalogue row marks every cell of its type, and a track row every cell of its entry.
    MapFiles rows = town();
    // Both maps get this value and the track cell; only the copy below changes. The cell layers
    // therefore stay equal, and the differences come from the tables alone.
    test::set_db(rows, house, 3, 99);
    test::set_track(rows, 70, 71, 5);
    MapFiles rows_after = rows;
    test::set_db(rows_after, house, 3, 98);
    test::set_dr(rows_after, 5, 2, 7);
    EXPECT_EQ(changed_cells(MapData(rows, "a"), MapData(rows_after, "b")),
              (std::vector<Point>{{12, 20}, {30, 40}, {31, 44}, {70, 71}}));
    // A catalogue of another size counts as unchanged.
    MapData shorter(rows_after, "b");
    // Shortened after construction. The house row still differs, but the catalogue is now skipped,
    // which leaves only the track cell.
    shorter.files.db.resize(shorter.files.db.size() - 16);
    EXPECT_EQ(changed_cells(MapData(rows, "a"), shorter), (std::vector<Point>{{70, 71}}));
}

TEST(GhostCells, LayersOfTheWrongSizeAreNamed) {
    vlm::test::LogCapture log;
    const MapData a(town(), "a");
    MapData short_mb(town(), "b");
    // One byte short of 128 x 128. Even that must give an empty result and a logged line rather
    // than a partial comparison.
    short_mb.files.mb.resize(16383);
    EXPECT_TRUE(changed_cells(a, short_mb).empty());
    EXPECT_EQ(log.lines_with("ghost preview: map layers of 16384 / 16383 bytes, expected 16384").size(), 1u);
    MapData short_mr(town(), "c");
    short_mr.files.mr.resize(100);
    EXPECT_TRUE(changed_cells(short_mr, a).empty());
    // Sizes are printed in argument order, so the short layer comes first here. This layer has two
    // bytes per cell, 32768 in all.
    EXPECT_EQ(log.lines_with("ghost preview: map layers of 100 / 32768 bytes, expected 32768").size(), 1u);
}

TEST(GhostShade, BlendsAndTints) {
    vlm::formats::Palette p = ramp_palette();
    p.set_entry(40, 60, 195, 30); // the colour of entry 60 (60, 195, 30) once more, lower
    // The ramp makes entry 0 (0, 255, 0); the tints below are worked out from black.
    p.set_entry(0, 0, 0, 0);
    p.set_entry(200, 108, 14, 14);
    GhostShade shade(p);
    EXPECT_EQ(shade.mix(10, 200), shade.mix(200, 10));
    // Mixing a colour with itself keeps the colour, but 40 and 60 now share it and the lower index
    // wins.
    EXPECT_EQ(shade.mix(60, 60), 40);
    EXPECT_EQ(shade.tint_red(0), 200); // (108, 14, 14)
    EXPECT_EQ(shade.nearest(108, 14, 14), 200);
    // For red (45 x 48 + 50) / 100 = 22.1 gives 22. The palette has no entry of exactly this
    // colour, so the expected index comes from the same nearest search.
    EXPECT_EQ(shade.tint_green(0), shade.nearest(22, 94, 29)); // (45 x 48 + 50) / 100, ...
    EXPECT_EQ(shade.tint_amber(0), shade.nearest(115, 86, 22));
}

TEST(GhostShape, KindsWithoutAShade) {
    GhostShape shape;
    shape.area = {0, 0, 6, 4};
    shape.before = Framebuffer8({6, 4}, 1);
    shape.after = Framebuffer8({6, 4}, 2);
    shape.after.set({3, 2}, 1); // the same before and after: never written
    const ClipRegion region({0, 0, 6, 4});
    struct Case {
        std::uint8_t kind;
        std::uint8_t checker, other; // what odd and even x + y become (0 = left as 9)
    };
    // Kind 1 puts 187 on the checker pixels and the after picture (2) on the others; kind 0 leaves
    // the checker pixels alone. Kind 6 writes nothing.
    const Case cases[] = {{0, 9, 2}, {1, 187, 2}, {2, 183, 9}, {3, 187, 9}, {5, 203, 9}, {6, 9, 9}};
    for (const Case& c : cases) {
        Framebuffer8 frame({6, 4}, 9);
        PixelLog log;
        draw_ghost_shape(frame, shape, c.kind, nullptr, region, log);
        for (std::int32_t y = 0; y < 4; ++y)
            for (std::int32_t x = 0; x < 6; ++x) {
                // The unchanged pixel is tested first, because it lies on the checker pattern and
                // would otherwise be expected to take the checker value.
                const std::uint8_t want = (x == 3 && y == 2) ? 9 : ghost_checker({x, y}) ? c.checker : c.other;
                EXPECT_EQ(frame.at({x, y}), want) << int(c.kind) << " at " << x << "," << y;
            }
    }
    Framebuffer8 frame({6, 4}, 9);
    PixelLog log;
    // Kind 4 does not follow the checker: it shows the after picture only where x and y are both
    // even, 6 of the 24 pixels.
    draw_ghost_shape(frame, shape, 4, nullptr, region, log);
    for (std::int32_t y = 0; y < 4; ++y)
        for (std::int32_t x = 0; x < 6; ++x)
            EXPECT_EQ(frame.at({x, y}), x % 2 == 0 && y % 2 == 0 && !(x == 3 && y == 2) ? 2 : 9) << x << "," << y;
}

TEST(GhostShape, PixelLogPutsPixelsBack) {
    Framebuffer8 frame({8, 8}, 5);
    PixelLog log;
    // Writes outside the frame are neither made nor recorded, so undoing has nothing to restore
    // there.
    log.set(frame, {-1, 0}, 7);
    log.set(frame, {8, 0}, 7);
    EXPECT_TRUE(log.empty());
    log.set(frame, {2, 2}, 7);
    // Undoing in the order of writing would restore 5 and then 7, leaving 7 in the frame.
    log.set(frame, {2, 2}, 8); // written twice: the oldest value comes back
    log.set(frame, {6, 6}, 7);
    log.undo(frame);
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(std::all_of(frame.pixels().begin(), frame.pixels().end(), [](std::uint8_t p) { return p == 5; }));
    log.set(frame, {1, 1}, 7);
    log.set(frame, {6, 6}, 7);
    const Rect window{5, 5, 3, 3};
    // Pixels outside the window get their old value back. Those inside keep the current one, yet
    // their entries are dropped as well, so a later undo cannot write over the window.
    log.undo_outside(frame, std::span(&window, 1));
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(frame.at({1, 1}), 5);
    EXPECT_EQ(frame.at({6, 6}), 7); // covered: keeps what covers it
}

// Two maps that differ in three cells, with a renderer and a view onto them. Members are
// initialised in declaration order, so graphics has to stay above renderer, which is built from
// it. The changed map is optional because it is only built in the constructor body.
struct GhostScene {
    GhostScene() : graphics(test::patterned_graphics()), renderer(graphics, {}), before(town(), "before") {
        MapFiles changed = town();
        for (const auto& [x, y] : {std::pair{20, 30}, {22, 31}, {25, 30}})
            test::set_cell_type(changed, x, y, house);
        after.emplace(changed, "after");
        viewport = viewport_for({{10, 20}, {0, 0}}, {0, 0, 640, 400}, 15, 1, false);
    }
    MapGraphics graphics;
    MapRenderer renderer;
    MapData before;
    std::optional<MapData> after;
    MapViewport viewport;
};

TEST(GhostShape, AChangeDrawnAndTakenAway) {
    GhostScene scene;
    GhostShape shape;
    draw_ghost(shape, scene.before, *scene.after, scene.viewport, {{0, 0, 640, 400}, 1}, {0, 0, 640, 400},
               real_painter(scene.renderer));
    // Start values beyond any real coordinate, so the first cell replaces both.
    std::int32_t least = 1 << 30, greatest = -(1 << 30);
    for (const Point cell : {Point{20, 30}, {22, 31}, {25, 30}}) {
        const CellQuad q = cell_quad(scene.viewport, scene.after->files.mh, cell, {0, true});
        least = std::min(least, q.left.x);
        greatest = std::max(greatest, q.right.x);
    }
    // The ghost reaches 32 pixels past the outermost cell corners on each side, hence + 64 in the
    // width, and takes the full height of the view.
    EXPECT_EQ(shape.area, (Rect{least - 32, 0, greatest - least + 64, 400}));
    // The two pictures are the map as drawn before and after.
    Framebuffer8 frame({640, 400});
    scene.renderer.draw(frame, scene.before, scene.viewport, {});
    // A copy taken before the ghost is drawn, as the frame is changed and undone once for each
    // shade below.
    const std::vector<std::uint8_t> drawn(frame.pixels().begin(), frame.pixels().end());
    // The ghost's pictures have their own origin, so the area's x is subtracted before the lookup.
    for (std::int32_t y = 0; y < 400; y += 7)
        for (std::int32_t x = shape.area.x; x < shape.area.x + shape.area.width; x += 5)
            ASSERT_EQ(shape.before.at({x - shape.area.x, y}), frame.at({x, y})) << x << "," << y;
    ClipRegion region({0, 0, 640, 400});
    region.exclude({0, 0, 640, 20});
    GhostShade palette_shade(ramp_palette());
    // The cast gives both list elements the same type; a bare nullptr would stop the list type
    // from being deduced.
    for (GhostShade* shade : {static_cast<GhostShade*>(nullptr), &palette_shade}) {
        PixelLog log;
        draw_ghost_shape(frame, shape, 0, shade, region, log);
        EXPECT_FALSE(log.empty());
        for (const auto& entry : log.entries())
            EXPECT_GE(entry.at.y, 20); // not under the excluded rectangle
        log.undo(frame);
        EXPECT_TRUE(std::equal(drawn.begin(), drawn.end(), frame.pixels().begin()));
    }
    // Points are marked inside the region only.
    PixelLog log;
    // The first point is inside the region, the second in the excluded top 20 rows, the third left
    // of the frame. Only the first may be written and logged.
    const std::vector<Point> points = {{101, 30}, {101, 10}, {-1, 30}};
    mark_ghost_points(frame, points, nullptr, region, log, true);
    ASSERT_EQ(log.entries().size(), 1u);
    EXPECT_EQ(frame.at({101, 30}), 183);
    log.undo(frame);
}

TEST(GhostShape, ScalesAndEdges) {
    GhostScene scene;
    const auto painter = real_painter(scene.renderer);
    GhostShape one, zero, three, five, moved;
    // The 2000 x 2000 bounds exceed the largest view used here, 1920 x 1200, so they do not cut a
    // ghost. Scale 0 must act like 1.
    draw_ghost(one, scene.before, *scene.after, scene.viewport, {{0, 0, 640, 400}, 1}, {0, 0, 2000, 2000}, painter);
    draw_ghost(zero, scene.before, *scene.after, scene.viewport, {{0, 0, 640, 400}, 0}, {0, 0, 2000, 2000}, painter);
    draw_ghost(moved, scene.before, *scene.after, scene.viewport, {{50, 60, 640, 400}, 1}, {0, 0, 2000, 2000}, painter);
    EXPECT_EQ(zero.area, one.area);
    EXPECT_EQ(moved.area, one.area); // at scale 1 the view's rectangle does not move the ghost
    draw_ghost(three, scene.before, *scene.after, scene.viewport, {{0, 0, 1920, 1200}, 3}, {0, 0, 2000, 2000}, painter);
    draw_ghost(five, scene.before, *scene.after, scene.viewport, {{0, 0, 1920, 1200}, 5}, {0, 0, 2000, 2000}, painter);
    // Scale 5 gives the same area as scale 3.
    EXPECT_EQ(three.area, five.area);
    EXPECT_EQ(three.area.width, 3 * one.area.width);
    // At scale 3 a small pixel becomes a 3 x 3 block, so (4, 4) shows small pixel (1, 1), as 4 / 3
    // = 1.
    EXPECT_EQ(three.after.at({4, 4}), one.after.at({1, 1}));
    // A change at the view's left edge starts the ghost at the edge, not 32 pixels before it.
    MapFiles edge = town();
    test::set_cell_type(edge, 10, 30, house);
    GhostShape left;
    draw_ghost(left, scene.before, MapData(edge, "edge"), scene.viewport, {{0, 0, 640, 400}, 1}, {0, 0, 640, 400},
               painter);
    EXPECT_EQ(left.area.x, 0);
    // No change, or no painter: no ghost.
    GhostShape none;
    draw_ghost(none, scene.before, scene.before, scene.viewport, {{0, 0, 640, 400}, 1}, {0, 0, 640, 400}, painter);
    EXPECT_EQ(none.area, Rect{});
    draw_ghost(none, scene.before, *scene.after, scene.viewport, {{0, 0, 640, 400}, 1}, {0, 0, 640, 400}, {});
    EXPECT_EQ(none.area, Rect{});
}

} // namespace
