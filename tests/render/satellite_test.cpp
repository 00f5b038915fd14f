#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <vlm/formats/format_error.hpp>
#include <vlm/render/satellite.hpp>

#include "map_fixtures.hpp"
#include "test_support.hpp"

namespace {

using namespace vlm::render;

/// A map of every kind of cell: track with and without coloured pieces, valid and invalid cell
/// types, and uneven ground.
vlm::world::MapFiles patterned_map() {
    vlm::world::MapFiles files = test::empty_map_files();
    std::mt19937 rng(21);
    const auto types = static_cast<std::uint32_t>(files.db.size() / 16);
    for (auto& byte : files.db)
        byte = static_cast<std::uint8_t>(rng());
    for (std::uint32_t entry = 1; entry < 1024; ++entry)
        for (std::int32_t level = 0; level < 12; ++level)
            if (rng() % 3 == 0) test::set_dr(files, entry, level, static_cast<std::uint8_t>(rng()));
    for (std::int32_t y = 0; y < 128; ++y)
        for (std::int32_t x = 0; x < 128; ++x) {
            const auto kind = static_cast<std::uint32_t>(rng() % 4);
            if (kind == 1) test::set_track(files, x, y, static_cast<std::uint32_t>(1 + rng() % 1023));
            if (kind >= 2)
                test::set_cell_type(files, x, y,
                                    static_cast<std::uint32_t>(rng() % (types + 4))); // some past the catalogue
            files.mh[static_cast<std::size_t>(128 * y + x)] = static_cast<std::uint8_t>(rng() % 64);
        }
    return files;
}

struct SatelliteScene {
    SatelliteScene() : map(patterned_map(), "satellite") {
        const std::pair<const char*, const std::vector<std::uint8_t>*> files[] = {{"MB.DAT", &map.files.mb},
                                                                                  {"MR.DAT", &map.files.mr},
                                                                                  {"MH.DAT", &map.files.mh},
                                                                                  {"DB.DAT", &map.files.db},
                                                                                  {"DR.DAT", &map.files.dr}};
        for (const auto& [name, bytes] : files)
            vlm::test::write_file(dir / name, std::string(bytes->begin(), bytes->end()));
        vlm::test::run_tool_ok(
            {"python3", std::string(VLM_RENDER_TEST_DIR) + "/satellite_reference.py", dir.path().string()});
        const std::string bytes = vlm::test::read_file(dir / "SAT.BIN");
        table.assign(bytes.begin(), bytes.end());
    }
    SatelliteMap satellite() const {
        return SatelliteMap(std::span<const std::uint8_t, SatelliteMap::table_size>(table.data(), table.size()));
    }
    vlm::test::TempDir dir;
    vlm::world::MapData map;
    std::vector<std::uint8_t> table;
};

TEST(Satellite, OverviewEqualsThePythonModel) {
    SatelliteScene scene;
    const SatelliteMap satellite = scene.satellite();
    Framebuffer8 fb({256, 121}, 99);
    satellite.draw_overview(fb, scene.map, {0, 0});
    const std::string reference = vlm::test::read_file(scene.dir / "OVERVIEW.BIN");
    ASSERT_EQ(reference.size(), fb.pixels().size());
    for (std::size_t i = 0; i < reference.size(); ++i)
        ASSERT_EQ(fb.pixels()[i], static_cast<std::uint8_t>(reference[i])) << "pixel " << i % 256 << "," << i / 256;
    for (std::int32_t y = 1; y < 121; y += 2) // map rows 7, 9, ...: the stagger starts with colour 0
        EXPECT_EQ(fb.at({0, y}), 0) << y;
}

TEST(Satellite, OverviewPartlyOffTheFramebufferIsClipped) {
    SatelliteScene scene;
    const SatelliteMap satellite = scene.satellite();
    Framebuffer8 whole({256, 121});
    satellite.draw_overview(whole, scene.map, {0, 0});
    for (const Point origin : {Point{-7, -3}, Point{5, 9}, Point{-300, 0}, Point{40, -200}}) {
        SCOPED_TRACE(testing::Message() << origin.x << "," << origin.y);
        Framebuffer8 part({200, 100}, 99);
        satellite.draw_overview(part, scene.map, origin);
        for (std::int32_t y = 0; y < part.height(); ++y)
            for (std::int32_t x = 0; x < part.width(); ++x) {
                const Point from{x - origin.x, y - origin.y};
                const bool drawn = from.x >= 0 && from.y >= 0 && from.x < 256 && from.y < 121;
                ASSERT_EQ(part.at({x, y}), drawn ? whole.at(from) : 99) << x << "," << y;
            }
    }
}

TEST(Satellite, RefusesAZeroThumbStep) {
    std::vector<std::uint8_t> table(SatelliteMap::table_size, 1);
    table[260] = 0;
    try {
        SatelliteMap map(std::span<const std::uint8_t, SatelliteMap::table_size>(table.data(), table.size()));
        FAIL() << "accepted";
    } catch (const vlm::formats::FormatError& e) {
        EXPECT_STREQ(e.what(), "satellite stage 2: thumb step is 0 (DS:0x489A)");
    }
}

TEST(Satellite, GeometryOfTheStages) {
    struct Case {
        std::int32_t stage;
        bool wide;
        std::int32_t want_stage, right, columns;
        bool clip;
    };
    const Case cases[] = {{0, false, 1, 135, 12, false}, {1, false, 1, 135, 12, false}, {2, false, 2, 175, 28, false},
                          {3, false, 3, 238, 60, false}, {7, false, 3, 238, 60, false}, {3, true, 3, 244, 63, true},
                          {2, true, 2, 175, 28, false}};
    for (const Case& c : cases) {
        const SatelliteGeometry g = make_satellite_geometry(c.stage, {100, 50}, c.wide);
        EXPECT_EQ(g.stage, c.want_stage) << c.stage;
        EXPECT_EQ(g.left, 118);
        EXPECT_EQ(g.right, c.right) << c.stage;
        EXPECT_EQ(g.top, 57);
        EXPECT_EQ(g.bottom, 177);
        EXPECT_EQ(g.bar_top, 179);
        EXPECT_EQ(g.bar_bottom, 186);
        EXPECT_EQ(g.columns, c.columns) << c.stage;
        EXPECT_EQ(g.clip_right, c.clip) << c.stage;
    }
}

TEST(Satellite, ThumbAndScroll) {
    SatelliteScene scene;
    const SatelliteMap satellite = scene.satellite();
    const SatelliteGeometry g = make_satellite_geometry(3, {0, 0}, false); // step 8, offset 5, width 8
    // Past the end: against the right edge, with the largest value the bar can show.
    const SatelliteThumb end = satellite.thumb_for_scroll(g, 10'000);
    EXPECT_EQ(end.x1, g.right);
    EXPECT_EQ(end.x0, g.right - 8 - 5);
    EXPECT_EQ(end.value, (g.right - 8 - 5 - g.left) * 8 / 2);
    EXPECT_EQ(satellite.scroll_at(g, 10'000), end.value);
    // Negative: against the left edge, value 0.
    EXPECT_EQ(satellite.thumb_for_scroll(g, -40), (SatelliteThumb{g.left, g.left + 5 + 8, 0}));
    // In between the value comes back.
    EXPECT_EQ(satellite.thumb_for_scroll(g, 40).value, 40);
    // The bar draws the thumb and returns what it shows.
    Framebuffer8 fb({300, 200});
    EXPECT_EQ(satellite.draw_bar(fb, g, 10'000), end.value);
    EXPECT_EQ(fb.at({g.left, g.bar_top}), 15);
    EXPECT_EQ(fb.at({end.x0, g.bar_top}), 144);
    EXPECT_EQ(fb.at({end.x0 + 1, g.bar_top + 1}), 191);
    // The drag box stays inside the bar.
    EXPECT_EQ(satellite.drag_box(g, {0, 0}), (BoxEdges{g.left, g.bar_top, g.left + 13, g.bar_top + 7}));
}

// The bar returns the value its thumb stands for, and the caller draws the bar with it again: that
// draws the same thumb, odd steps (half a step a pixel) and the thumb against either end included.
TEST(Satellite, TheValueShownDrawsTheSameThumbAgain) {
    SatelliteScene scene;
    for (const int step : {1, 2, 3, 7, 8}) {
        std::vector<std::uint8_t> table = scene.table;
        for (std::size_t stage = 0; stage < 3; ++stage)
            table[259 + stage] = static_cast<std::uint8_t>(step);
        const SatelliteMap satellite(
            std::span<const std::uint8_t, SatelliteMap::table_size>(table.data(), table.size()));
        for (const std::int32_t stage : {1, 2, 3})
            for (const bool wide : {false, true}) {
                const SatelliteGeometry g = make_satellite_geometry(stage, {0, 0}, wide);
                const std::string where =
                    "step " + std::to_string(step) + ", stage " + std::to_string(stage) + (wide ? ", wide" : "");
                std::string moved;
                for (std::int32_t scroll = -3; scroll < 500 && moved.empty(); ++scroll) {
                    const SatelliteThumb thumb = satellite.thumb_for_scroll(g, scroll);
                    const SatelliteThumb again = satellite.thumb_for_scroll(g, thumb.value);
                    if (again != thumb)
                        moved = "scroll " + std::to_string(scroll) + ": thumb at " + std::to_string(thumb.x0) +
                                ", drawn again at " + std::to_string(again.x0);
                }
                EXPECT_EQ(moved, "") << where;
                EXPECT_EQ(satellite.thumb_for_scroll(g, 10'000).x1, g.right) << where;
                EXPECT_EQ(satellite.thumb_for_scroll(g, -40).x0, g.left) << where;
            }
    }
}

TEST(Satellite, StripPastTheMapShowsNoColourAndBorders) {
    SatelliteScene scene;
    const SatelliteMap satellite = scene.satellite();
    const SatelliteGeometry g = make_satellite_geometry(3, {0, 0}, false);
    Framebuffer8 fb({300, 200}, 7);
    satellite.draw_strip(fb, scene.map, g, 100, 0, 200); // columns 100..159, rows 6..126
    for (std::int32_t r = 6; r < 127; ++r) {
        const std::int32_t y = g.top + r - 6;
        EXPECT_EQ(fb.at({g.left, y}), 191);
        EXPECT_EQ(fb.at({g.left + 1, y}), 187);
        for (std::int32_t column = 128; column < 160; ++column) // a cell's first pixel, one later on odd rows
            EXPECT_EQ(fb.at({g.left + 2 * (column - 100) + (r % 2), y}), 195) << column << "," << r;
        const std::int32_t column = 101;
        EXPECT_EQ(fb.at({g.left + 2 * (column - 100) + (r % 2), y}), satellite.cell_colour(scene.map, column, r));
    }
    EXPECT_EQ(fb.at({g.left + 4, g.top - 1}), 7); // row 5 is not drawn
    // Scrolled before the first column (a fault of the scroll) the strip shows no colour there too.
    satellite.draw_strip(fb, scene.map, g, -8, 6, 7);
    EXPECT_EQ(fb.at({g.left + 2, g.top}), 195);
    // A cell without track and without a valid type has no colour, and the overview's empty colour.
    vlm::world::MapFiles plain = test::empty_map_files();
    const vlm::world::MapData empty(plain, "empty");
    EXPECT_EQ(satellite.cell_colour(empty, 5, 5), 195);
    EXPECT_EQ(satellite.overview_colour(empty, 5, 5, false), 178);
}

TEST(Satellite, SmallMapAndClippedMapFollowTheCellColours) {
    SatelliteScene scene;
    const SatelliteMap satellite = scene.satellite();
    // The whole map: 128 cells of two pixels, rows 6..126 as rows 0..120, odd rows one pixel on.
    Framebuffer8 whole({300, 130}, 7);
    draw_small_map(satellite, whole, scene.map, {10, 3});
    for (std::int32_t r = 6; r < 127; ++r)
        for (std::int32_t column : {0, 1, 64, 127})
            EXPECT_EQ(whole.at({10 + 2 * column + 1, 3 + r - 6}), satellite.cell_colour(scene.map, column, r))
                << column << "," << r;
    EXPECT_EQ(whole.at({10, 2}), 7);   // nothing above row 6
    EXPECT_EQ(whole.at({10, 124}), 7); // nor below row 126
    EXPECT_EQ(whole.at({266, 10}), 7); // nor right of the 256 pixels
    // From column 100 into a box of 64 columns that ends early: columns past the map have no
    // colour, and nothing outside the box is drawn.
    Framebuffer8 part({300, 130}, 7);
    satellite.draw_map(part, scene.map, {20, 0, 100, 50}, 100);
    EXPECT_EQ(part.at({20 + 2 * 10 + 1, 0}), satellite.cell_colour(scene.map, 110, 6));
    EXPECT_EQ(part.at({20 + 2 * 30, 0}), 195);
    EXPECT_EQ(part.at({120, 0}), 7);
    EXPECT_EQ(part.at({20, 50}), 7);
}

TEST(Satellite, ViewMarkerClickAndOutline) {
    const SatelliteGeometry g = make_satellite_geometry(3, {0, 0}, false);
    const Rect view{32, 0, 640, 480}; // 20 x 30 satellite cells
    EXPECT_EQ(g.view_marker(10, {10, 4}, view, 1), (BoxEdges{g.left, g.top + 4, g.left + 40, g.top + 4 + 60}));
    // A click near the picture's top left keeps the box inside it, snapped to whole cells.
    EXPECT_EQ(g.click_box({g.left + 3, g.top + 2}, view, 1), (BoxEdges{g.left, g.top, g.left + 40, g.top + 60}));
    EXPECT_EQ(g.camera_for_click(10, {g.left + 3, g.top + 2}, view, 1, 0), (Point{10, 0}));
    EXPECT_TRUE(g.in_picture({g.left, g.bottom}));
    EXPECT_FALSE(g.in_picture({g.left, g.bar_top}));
    EXPECT_TRUE(g.in_bar({g.right, g.bar_bottom}));
    // Twice drawn, an outline is gone; its corners never change; nothing outside the clip moves.
    Framebuffer8 fb({80, 60});
    for (std::int32_t i = 0; i < 80 * 60; ++i)
        fb.pixels()[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i * 7);
    const std::vector<std::uint8_t> before(fb.pixels().begin(), fb.pixels().end());
    const BoxEdges clip{10, 10, 50, 40}, box{5, 20, 45, 1000};
    xor_outline(fb, clip, box, 15);
    EXPECT_EQ(fb.at({45, 20}), before[20 * 80 + 45]); // a corner
    EXPECT_NE(fb.at({30, 20}), before[20 * 80 + 30]); // the top edge
    EXPECT_EQ(fb.at({5, 30}), before[30 * 80 + 5]);   // left edge, outside the clip
    xor_outline(fb, clip, box, 15);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), fb.pixels().begin()));
}

} // namespace
