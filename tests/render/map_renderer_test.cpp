#include <vlm/render/map_renderer.hpp>

#include <algorithm>
#include <random>
#include <string>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <vlm/formats/format_error.hpp>
#include <vlm/render/camera.hpp>

#include "format_error_text.hpp"
#include "log_capture.hpp"
#include "map_fixtures.hpp"
#include "test_support.hpp"

namespace {

using namespace vlm::render;
using namespace vlm::render::test;
using vlm::world::MapData;
using vlm::world::MapFiles;

constexpr std::uint32_t plain_type = 1;
constexpr std::uint8_t plain_code = 100;
constexpr std::uint8_t no_piece_code = 255;

/// Every cell of type 1, whose level 0 shows code 100: one sprite a cell.
MapFiles one_code_map() {
    MapFiles f = empty_map_files();
    std::fill(f.mb.begin(), f.mb.end(), plain_type);
    set_db(f, plain_type, 0, plain_code);
    return f;
}

/// One cell of type 1, showing code 100, on an empty map.
MapFiles one_cell_map(std::int32_t x, std::int32_t y) {
    MapFiles f = empty_map_files();
    set_cell_type(f, x, y, plain_type);
    set_db(f, plain_type, 0, plain_code);
    return f;
}

MapViewport view_at(std::int32_t cx, std::int32_t cy, Rect screen = {32, 16, 448, 432}) {
    return viewport_for({{cx, cy}, {0, 0}}, screen, 15, 1, false);
}

std::vector<TraceRecord> sprites_of(const std::vector<TraceRecord>& trace) {
    std::vector<TraceRecord> out;
    std::copy_if(trace.begin(), trace.end(), std::back_inserter(out),
                 [](const TraceRecord& t) { return t.kind == TraceKind::sprite; });
    return out;
}

TEST(MapTableBlock, EachLookupFindsItsTable) {
    const auto tables = distinct_art_tables();
    const auto& a = tables.art;
    const MapTableBlock block(a);
    using B = MapTableBlock;
    EXPECT_EQ(block.track_class(7), static_cast<std::int8_t>(a.bytes_1d32[7]));
    EXPECT_EQ(block.track_class(255), static_cast<std::int8_t>(a.bytes_1d32[255]));
    // The flag of the signed class -1 is the byte just before the flag of class 0.
    EXPECT_EQ(block.class_flag(-1), a.bytes_32f4[127]);
    EXPECT_EQ(block.byte(383), a.bytes_32f4[127]);
    EXPECT_EQ(block.class_flag(0), a.bytes_32f4[128]);
    EXPECT_EQ(block.class_flag(-128), a.bytes_32f4[0]);
    EXPECT_EQ(block.class_flag(127), a.bytes_32f4[255]);
    EXPECT_EQ(block.word(B::surface_codes, 13), a.words_3382[13]);
    EXPECT_EQ(block.word_at(540 + 2 * 31), a.words_3414[31]); // word 301
    EXPECT_EQ(block.byte(604 + 9 * 17), a.rows_01fe[17][0]);
    EXPECT_EQ(block.byte(605 + 9 * 3 + 7), a.rows_01fe[3][8]);
    EXPECT_EQ(block.word_at(2 * 383), a.words_3328[0]);
    EXPECT_EQ(block.word_at(2 * 418), a.words_334c[17]);
    EXPECT_EQ(block.word_at(2 * 419), a.slope_shapes[0]);
    EXPECT_EQ(block.word_at(2 * 444), a.slope_shape_table[0]);
    EXPECT_EQ(block.word_at(2 * 461), a.words_441e[8]);
    EXPECT_EQ(block.word_at(2 * 462), a.words_444c[0]);
    EXPECT_EQ(block.word_at(2 * 471), a.words_4456[4]);
    EXPECT_EQ(block.word_at(2 * 476), a.words_4460[4]);
    EXPECT_EQ(block.word_at(2 * 477), a.words_4556[0]);
    EXPECT_EQ(block.word_at(2 * 544), a.words_4556[67]);
    EXPECT_EQ(block.word_at(2 * 585), a.slope_colours[40]);
    EXPECT_EQ(block.word_at(2 * 625), a.slope_colours[80]);
    EXPECT_EQ(block.byte(1252 + 53), a.vehicle_colour_codes[53]);
    EXPECT_EQ(block.byte(1306 + 4 * 11 + 3), a.colours_16_19[11][3]);
    EXPECT_EQ(block.byte(1354 + 4 * 2 + 1), a.colours_236_239[2][1]);
    EXPECT_EQ(block.word_at(2 * 701), a.word_0ee2);
    EXPECT_EQ(block.word_at(2 * 702), a.words_4500[0]);
    EXPECT_EQ(block.word_at(2 * 710), a.words_4500[8]);
    EXPECT_EQ(block.byte(1422), a.bytes_3454[0]);
    EXPECT_EQ(block.byte(1665), a.bytes_3454[243]);
}

TEST(MapGraphics, LoadsAGameFolder) {
    vlm::test::TempDir dir;
    auto g = patterned_graphics();
    g.masks.resize(20000, 9);
    write_graphics_folder(g, dir / "game");
    const auto loaded = MapGraphics::load(dir / "game");
    EXPECT_EQ(loaded.masks.size(), 18432u);
    ASSERT_EQ(loaded.sprites.size(), 512u);
    // Sprite 65 is the second sprite of T02.X32.
    EXPECT_EQ(loaded.sprites[65], patterned_sprite(65));
    EXPECT_EQ(loaded.mirror_table, g.mirror_table);
}

TEST(MapGraphics, LoadErrorsNameTheFile) {
    vlm::test::TempDir dir;
    auto g = patterned_graphics();
    g.masks.resize(18431);
    write_graphics_folder(g, dir / "short");
    const auto mt = vlm::log::to_utf8(dir / "short" / "MT.X32");
    EXPECT_EQ(vlm::test::format_error_of([&] { MapGraphics::load(dir / "short"); }),
              mt + ": expected at least 18432 bytes, found 18431");

    // What stands in place of a file is named with what it is; only an absent file is not found.
    write_graphics_folder(patterned_graphics(), dir / "wide");
    const std::filesystem::path wide = dir / "wide" / "WIDE.DAT";
    std::filesystem::remove(wide);
    EXPECT_EQ(vlm::test::format_error_of([&] { MapGraphics::load(dir / "wide"); }),
              vlm::log::to_utf8(wide) + ": file not found (the map view needs it from the game folder)");
    std::filesystem::create_directory(wide);
    EXPECT_EQ(vlm::test::format_error_of([&] { MapGraphics::load(dir / "wide"); }),
              vlm::log::to_utf8(wide) + ": Is a directory");
    std::filesystem::remove(wide);
    ASSERT_EQ(::mkfifo(wide.c_str(), 0600), 0);
    EXPECT_EQ(vlm::test::format_error_of([&] { MapGraphics::load(dir / "wide"); }),
              vlm::log::to_utf8(wide) + ": not a regular file");
}

TEST(MapRenderer, ConstructorChecks) {
    struct Case {
        const char* what;
        void (*change)(MapGraphics&, vlm::world::GameTables&);
        std::string error;
    };
    const Case cases[] = {
        {"sprites", [](MapGraphics& g, vlm::world::GameTables&) { g.sprites.pop_back(); },
         "map graphics hold 511 sprites, expected 512"},
        {"masks", [](MapGraphics& g, vlm::world::GameTables&) { g.masks.resize(100); },
         "map graphics hold 100 mask bytes, expected 18432"},
        {"shape", [](MapGraphics&, vlm::world::GameTables& t) { t.art.slope_shapes[24] = 9; },
         "slope shape entry 24 is 9, expected 0..8"},
        {"colour", [](MapGraphics&, vlm::world::GameTables& t) { t.art.slope_colours[80] = 17; },
         "slope colour index entry 80 is 17, expected 0..16"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto g = patterned_graphics();
        vlm::world::GameTables t;
        c.change(g, t);
        EXPECT_EQ(vlm::test::format_error_of([&] { MapRenderer r(g, t); }), c.error);
    }
}

TEST(MapRenderer, RefusesBadViewsBeforeDrawing) {
    const auto g = patterned_graphics();
    MapRenderer r(g, {});
    const MapData map(one_code_map(), "m");
    Framebuffer8 fb({640, 480}, 7);
    auto vp = view_at(8, 0);
    vp.level = 16;
    EXPECT_EQ(vlm::test::format_error_of([&] { r.draw(fb, map, vp, {}); }),
              "map view: deepest level 16 is outside 0..15");
    vp.level = 15;
    vp.zoom = 3;
    EXPECT_EQ(vlm::test::format_error_of([&] { r.draw(fb, map, vp, {}); }),
              "map view: zoom 3 is not 1 (full size) or 2 (half size)");
    auto no_wide = g;
    no_wide.wide_flags.clear();
    MapRenderer half(no_wide, {});
    vp.zoom = 2;
    EXPECT_EQ(vlm::test::format_error_of([&] { half.draw(fb, map, vp, {}); }),
              "map view: the half-size view needs WIDE.DAT (512 bytes, have 0) and MT.X16 (4608 bytes, have 4608)");
    EXPECT_TRUE(std::all_of(fb.pixels().begin(), fb.pixels().end(), [](std::uint8_t p) { return p == 7; }));
}

TEST(MapRenderer, DrawsEachVisibleCellAtItsPosition) {
    const auto g = patterned_graphics();
    MapRenderer r(g, {});
    std::vector<TraceRecord> trace;
    r.trace = &trace;
    const MapData map(one_code_map(), "m");
    for (const Point offset : {Point{0, 0}, Point{5, 3}}) {
        SCOPED_TRACE(offset.x);
        trace.clear();
        Framebuffer8 fb({640, 480});
        auto vp = view_at(112, 90);
        vp.offset = offset;
        r.draw(fb, map, vp, {});
        const CellRange range = MapRenderer::visible_cells(vp);
        EXPECT_EQ(range.x1, 127);
        EXPECT_EQ(range.y1, 127);
        std::size_t expected = 0;
        trace = sprites_of(trace);
        for (const auto& t : trace) {
            EXPECT_LT(t.cell_x, 127);
            EXPECT_LT(t.cell_y, 127);
            const Point at = cell_position(vp, t.cell_x, t.cell_y);
            EXPECT_EQ(t.x, at.x);
            EXPECT_EQ(t.y, at.y - 16 + plain_code % 3);
            EXPECT_EQ(t.sprite, plain_code);
        }
        // Rows whose base line lies more than 16 pixels above the view end the cell at once.
        for (std::int32_t y = std::max(range.y0, 0); y < range.y1; ++y)
            if (cell_position(vp, 0, y).y >= vp.screen.y - 16)
                expected += static_cast<std::size_t>(range.x1 - std::max(range.x0, 0));
        EXPECT_EQ(trace.size(), expected);
        // The front-most cell covering a pixel wins: the last blit over it.
        const Point p{200, 200};
        std::uint8_t want = 0;
        for (const auto& t : trace) {
            const auto j = p.x - t.x;
            const auto row = p.y - t.y;
            if (j >= 0 && j < 32 && row >= 0 && row < static_cast<int>(4 + plain_code % 5) &&
                sprite_pixel(plain_code, static_cast<std::uint32_t>(j), static_cast<std::uint32_t>(row)) != 0)
                want = sprite_pixel(plain_code, static_cast<std::uint32_t>(j), static_cast<std::uint32_t>(row));
        }
        EXPECT_EQ(fb.at(p), want);
    }
}

TEST(MapRenderer, ClipsToTheViewAndKeepsTransparentPixels) {
    const auto g = patterned_graphics();
    MapRenderer r(g, {});
    const MapData map(one_code_map(), "m");
    Framebuffer8 fb({640, 480}, 250);
    const Rect screen{40, 30, 100, 50};
    r.draw(fb, map, view_at(8, 0, screen), {});
    for (std::int32_t y = 0; y < 480; ++y)
        for (std::int32_t x = 0; x < 640; ++x) {
            const bool inside = x >= 40 && x < 140 && y >= 30 && y < 80;
            if (!inside) {
                ASSERT_EQ(fb.at({x, y}), 250) << x << "," << y;
            }
        }
    std::size_t written = 0;
    for (std::int32_t y = 30; y < 80; ++y)
        for (std::int32_t x = 40; x < 140; ++x)
            written += fb.at({x, y}) != 250;
    EXPECT_GT(written, 0u);
}

TEST(MapRenderer, MirroredSpriteReadsRowsFromTheRight) {
    auto g = patterned_graphics();
    g.mirror_table[plain_code] = 2; // drawn as sprite 66, mirrored
    MapRenderer r(g, {});
    std::vector<TraceRecord> trace;
    r.trace = &trace;
    const MapData map(one_cell_map(10, 10), "m");
    Framebuffer8 fb({640, 480}, 250);
    const auto vp = view_at(8, 0);
    r.draw(fb, map, vp, {});
    trace = sprites_of(trace);
    ASSERT_EQ(trace.size(), 1u);
    EXPECT_EQ(trace[0].sprite, 66);
    EXPECT_TRUE(trace[0].mirrored);
    const Point at = cell_position(vp, 10, 10);
    const std::int32_t y = at.y - 16 + 66 % 3;
    for (std::uint32_t j = 0; j < 32; ++j) {
        const std::uint8_t want = sprite_pixel(66, 31 - j, 1);
        EXPECT_EQ(fb.at({at.x + static_cast<std::int32_t>(j), y + 1}), want == 0 ? 250 : want) << j;
    }
}

TEST(MapRenderer, TurnedViewShowsTheOppositeCellAndLeavesOutCodesWithoutATurnedForm) {
    auto tables = vlm::world::GameTables{};
    tables.art.bytes_3454[plain_code] = 101; // the turned form of code 100
    const auto g = patterned_graphics();
    MapRenderer r(g, tables);
    std::vector<TraceRecord> trace;
    r.trace = &trace;
    MapFiles f = empty_map_files();
    set_cell_type(f, 127 - 20, 127 - 30, plain_type);
    set_db(f, plain_type, 0, plain_code);
    set_cell_type(f, 127 - 21, 127 - 30, 2);
    set_db(f, 2, 0, 20); // no turned form
    for (const bool map_turned : {false, true}) {
        SCOPED_TRACE(map_turned);
        MapData map(f, "m");
        map.rotated = map_turned;
        auto vp = view_at(10, 20);
        vp.rotated = !map_turned;
        trace.clear();
        Framebuffer8 fb({640, 480});
        r.draw(fb, map, vp, {});
        trace = sprites_of(trace);
        ASSERT_EQ(trace.size(), 1u);
        EXPECT_EQ(trace[0].cell_x, 20);
        EXPECT_EQ(trace[0].cell_y, 30);
        EXPECT_EQ(trace[0].sprite, 101);
    }
}

TEST(MapRenderer, SkipsCellsOfUnknownTypesWithOneWarning) {
    vlm::test::LogCapture log;
    const auto g = patterned_graphics();
    MapRenderer r(g, {});
    std::vector<TraceRecord> trace;
    r.trace = &trace;
    MapFiles f = one_code_map();
    set_cell_type(f, 10, 10, 0x300 + plain_type);
    set_cell_type(f, 12, 10, 0x300 + plain_type);
    const MapData map(std::move(f), "m");
    Framebuffer8 fb({640, 480});
    r.draw(fb, map, view_at(8, 0), {});
    r.draw(fb, map, view_at(8, 0), {});
    EXPECT_EQ(log.lines_with("has cell type 769, DB.DAT holds only 512; cell skipped").size(), 1u);
    const auto at = [&](int x, int y) {
        return std::count_if(trace.begin(), trace.end(),
                             [&](const TraceRecord& t) { return t.cell_x == x && t.cell_y == y; });
    };
    EXPECT_EQ(at(10, 10), 0);
    EXPECT_EQ(at(11, 10), 2); // once a draw
}

TEST(MapRenderer, RecoloursCarsByTheirModel) {
    // A colour of 0 is still written: it covers what lies below instead of showing it.
    for (const int second : {201, 0}) {
        SCOPED_TRACE(second);
        auto tables = vlm::world::GameTables{};
        tables.art.bytes_1d32[40] = 1;             // a plain track piece
        tables.art.vehicle_colour_codes[3] = 0xE3; // third entry of the colour list
        tables.art.colours_16_19[2] = {200, static_cast<std::uint8_t>(second), 202, 203};
        tables.art.colours_236_239[2] = {210, 211, 212, 213};
        tables.art.vehicle_colour_codes[4] = 0x42; // not in the list: unchanged
        auto g = patterned_graphics();
        // Car sprite 321: a row of the recoloured indexes and one that stays.
        auto& car = g.sprites[321];
        car.aux = 0;
        for (std::uint32_t j = 0; j < 32; ++j) {
            car.pixels[j] = static_cast<std::uint8_t>(16 + j % 4);
            car.pixels[32 + j] = static_cast<std::uint8_t>(236 + j % 4);
            car.pixels[64 + j] = static_cast<std::uint8_t>(20 + j % 4);
        }
        MapRenderer r(g, tables);
        MapFiles f = empty_map_files();
        set_cell_type(f, 10, 10, plain_type);
        set_track(f, 10, 10, 5);
        set_dr(f, 5, 1, 40); // above the ground, which the cut face of level 0 draws instead
        set_cell_type(f, 14, 10, plain_type);
        set_track(f, 14, 10, 5);
        add_car(f, 0, 10, 10, 1, 1, 3);
        add_car(f, 1, 14, 10, 1, 1, 4);
        add_car(f, 2, 200, 10, 1, 1, 3); // off the map: skipped
        const MapData map(std::move(f), "m");
        Framebuffer8 fb({640, 480}, 77);
        const auto vp = view_at(8, 0);
        std::vector<TraceRecord> trace;
        r.trace = &trace;
        r.draw(fb, map, vp, {});
        EXPECT_EQ(std::count_if(trace.begin(), trace.end(), [](const TraceRecord& t) { return t.sprite == 321; }), 2);
        const Point a = cell_position(vp, 10, 10);
        const Point b = cell_position(vp, 14, 10);
        for (std::int32_t j = 0; j < 32; ++j) {
            if (j == 5) continue;
            EXPECT_EQ(fb.at({a.x + j, a.y - 32}), j % 4 == 1 ? second : 200 + j % 4);
            EXPECT_EQ(fb.at({a.x + j, a.y - 31}), 210 + j % 4);
            EXPECT_EQ(fb.at({a.x + j, a.y - 30}), 20 + j % 4);
            EXPECT_EQ(fb.at({b.x + j, b.y - 32}), 16 + j % 4);
        }
    }
}

TEST(MapRenderer, DefaultTablesDrawNoGround) {
    const auto g = patterned_graphics();
    MapRenderer r(g, {});
    MapFiles f = empty_map_files();
    std::fill(f.mb.begin(), f.mb.end(), plain_type);
    std::fill(f.mh.begin(), f.mh.end(), 20);
    const MapData map(std::move(f), "m");
    Framebuffer8 fb({640, 480});
    r.draw(fb, map, view_at(8, 0), {});
    EXPECT_TRUE(std::all_of(fb.pixels().begin(), fb.pixels().end(), [](std::uint8_t p) { return p == 0; }));
}

TEST(MapRenderer, DrawSpritePlacesOneCode) {
    const auto g = patterned_graphics();
    MapRenderer r(g, {});
    Framebuffer8 fb({64, 64});
    r.draw_sprite(fb, 7, {10, 20}, 0, {0, 0, 64, 64}, {});
    EXPECT_EQ(fb.at({10, 20 + 7 % 3}), sprite_pixel(7, 0, 0));
    EXPECT_EQ(fb.at({10 + 31, 20 + 7 % 3 + 1}), sprite_pixel(7, 31, 1));
    Framebuffer8 clipped({64, 64});
    r.draw_sprite(clipped, 7, {10, 20}, 0, {0, 0, 20, 64}, {});
    EXPECT_EQ(clipped.at({25, 21}), 0);
}

TEST(MapRenderer, HalfSizeDrawsShrunkSpritesAboutTheOrigin) {
    const auto g = patterned_graphics();
    MapRenderer r(g, {});
    std::vector<TraceRecord> trace;
    r.trace = &trace;
    const MapData map(one_cell_map(12, 14), "m");
    Framebuffer8 fb({640, 480});
    auto vp = view_at(8, 0);
    vp.zoom = 2;
    r.draw(fb, map, vp, {});
    trace = sprites_of(trace);
    ASSERT_EQ(trace.size(), 1u);
    const Point full = cell_position(vp, 12, 14);
    const auto half = vlm::formats::shrink_half(patterned_sprite(plain_code), 0);
    EXPECT_EQ(trace[0].x, vp.origin.x + (full.x - vp.origin.x) / 2);
    EXPECT_EQ(trace[0].y, vp.origin.y + (full.y - 16 - vp.origin.y) / 2 + half.aux);
    EXPECT_EQ(fb.at({trace[0].x, trace[0].y}), half.pixels[0]);
}

} // namespace

namespace {

/// Tables with one slope shape: 8 mask rows at the top offset 0, and side rows below them when
/// the south offset is large enough.
vlm::world::GameTables ground_tables(std::uint16_t south_offset) {
    vlm::world::GameTables t;
    t.art.words_441e[0] = 8; // rows of shape 0
    t.art.words_4460.fill(south_offset);
    return t;
}

/// Mask 0: byte 2 (shaded) in its left half, 1 in its right half, 8 rows.
MapGraphics ground_graphics() {
    auto g = patterned_graphics();
    for (std::size_t i = 0; i < 8; ++i)
        for (std::size_t j = 0; j < 32; ++j)
            g.masks[32 * i + j] = j < 16 ? 2 : 1;
    return g;
}

/// Flat ground at height 16 (surface level 4) everywhere: flat ground up to 12 is left to the codes.
MapData ground_map() {
    MapFiles f = empty_map_files();
    std::fill(f.mb.begin(), f.mb.end(), plain_type);
    std::fill(f.mh.begin(), f.mh.end(), 16);
    return MapData(std::move(f), "m");
}

} // namespace

TEST(MapRenderer, FlatGroundTakesTheGrassColoursOfTheGridChoice) {
    const auto g = ground_graphics();
    const MapData map = ground_map();
    struct Case {
        std::uint16_t code_base;
        std::uint8_t left, right;
    };
    // Grid lines (4) shade the mask byte 2; without them both halves are plain grass.
    for (const Case c : {Case{4, 30, 31}, Case{0, 31, 31}}) {
        SCOPED_TRACE(c.code_base);
        MapRenderer r(g, ground_tables(0));
        Framebuffer8 fb({640, 480});
        const auto vp = view_at(8, 0);
        r.draw(fb, map, vp, {c.code_base, 0});
        const Point at = cell_position(vp, 20, 20);
        const std::int32_t top = at.y - 4 * 16; // the north corner's height lifts the mask
        EXPECT_EQ(fb.at({at.x + 3, top + 2}), c.left);
        EXPECT_EQ(fb.at({at.x + 16 + 3, top + 2}), c.right);
    }
}

TEST(MapRenderer, GroundSideRowsAndEightColumnGroups) {
    const auto g = ground_graphics();
    const MapData map = ground_map();
    // Side rows: max(south, west) + 0 - 8 - 16 = 4 rows of grass below the mask.
    MapRenderer r(g, ground_tables(28));
    std::vector<TraceRecord> trace;
    r.trace = &trace;
    Framebuffer8 fb({640, 480}, 250);
    // A view whose right edge ends inside a cell's 8-column group: the group is left out whole,
    // unless the view asks for exact clipping.
    auto vp = view_at(8, 0, {32, 16, 452, 432});
    r.draw(fb, map, vp, {0, 0});
    const auto ground = std::find_if(trace.begin(), trace.end(), [](const TraceRecord& t) {
        return t.kind == TraceKind::ground && t.cell_x == 20 && t.cell_y == 20;
    });
    ASSERT_NE(ground, trace.end());
    EXPECT_EQ(ground->corners, (std::array<std::int32_t, 4>{16, 16, 16, 16}));
    EXPECT_EQ(ground->ground, (std::array<std::int32_t, 5>{0, 0, 2, 1, 0}));
    const Point at = cell_position(vp, 20, 20);
    const std::int32_t top = at.y - 4 * 16;
    for (std::int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(fb.at({at.x + 7, top + 8 + i}), 31) << i;
    // Columns 480..483 lie in the view but their group 480..487 does not end inside it.
    bool group_written = false;
    for (std::int32_t y = 16; y < 448; ++y)
        group_written = group_written || fb.at({481, y}) != 250;
    EXPECT_FALSE(group_written);
    vp.exact_clip = true;
    Framebuffer8 exact({640, 480}, 250);
    r.draw(exact, map, vp, {0, 0});
    bool written = false;
    for (std::int32_t y = 16; y < 448; ++y)
        written = written || exact.at({481, y}) != 250;
    EXPECT_TRUE(written);
    for (std::int32_t y = 0; y < 480; ++y)
        EXPECT_EQ(exact.at({484, y}), 250);
}

TEST(MapRenderer, FeedsTheHdCanvasAndDrawsHdSpritesAtFullSizeOnly) {
    const auto g = patterned_graphics();
    MapRenderer r(g, {});
    MapFiles f = one_cell_map(10, 10);
    set_cell_type(f, 12, 10, 2);
    set_db(f, 2, 0, 7);
    const MapData map(std::move(f), "m");
    HdSpriteSet set;
    set.scale = 2;
    set.sprites.resize(512);
    auto& hd = set.sprites[plain_code];
    hd.scale = 2;
    hd.width = 64;
    hd.height = 8;
    hd.pixels.assign(64 * 8, 222);
    HdCanvas canvas;
    canvas.reset({0, 0, 640, 480}, 2, 0);
    r.hd_canvas = &canvas;
    r.hd_sprites = &set;
    Framebuffer8 fb({640, 480});
    const auto vp = view_at(8, 0);
    r.draw(fb, map, vp, {});
    const Point a = cell_position(vp, 10, 10);
    const std::int32_t ya = a.y - 16 + plain_code % 3;
    // The HD version replaces sprite 100 on the canvas; the framebuffer keeps the game's sprite.
    EXPECT_EQ(canvas.index_at({2 * a.x + 11, 2 * ya + 1}), 222);
    EXPECT_EQ(fb.at({a.x + 5 / 2, ya}), sprite_pixel(plain_code, 2, 0));
    // Sprite 7 has no HD version: its pixels reach the canvas as 2 x 2 blocks.
    const Point b = cell_position(vp, 12, 10);
    const std::int32_t yb = b.y - 16 + 7 % 3;
    EXPECT_EQ(canvas.index_at({2 * b.x + 3, 2 * yb + 1}), sprite_pixel(7, 1, 0));
    // At half size the HD sprites are not used, the pixels still are.
    HdCanvas half_canvas;
    half_canvas.reset({0, 0, 640, 480}, 2, 0);
    r.hd_canvas = &half_canvas;
    auto half = vp;
    half.zoom = 2;
    Framebuffer8 half_fb({640, 480});
    r.draw(half_fb, map, half, {});
    for (std::int32_t y = 0; y < 960; ++y)
        for (std::int32_t x = 0; x < 1280; ++x)
            ASSERT_NE(half_canvas.index_at({x, y}), 222);
    EXPECT_EQ(half_canvas.index_at({2 * 100, 2 * 100}), half_fb.at({100, 100}));
}

TEST(MapRenderer, EdgeLinksCarryAPortalOverTheEmptyCellsToTheMapEdge) {
    auto tables = vlm::world::GameTables{};
    tables.art.bytes_1d32[8] = 1;  // the portal piece is a plain track piece
    tables.art.bytes_1d32[64] = 1; // so is the track it links to
    const auto g = patterned_graphics();
    MapRenderer r(g, tables);
    MapFiles f = empty_map_files();
    // Ground at height 8, so that level 0 lies below the cut level and is drawn.
    std::fill(f.mh.begin(), f.mh.end(), 8);
    set_track(f, 5, 120, 1);
    set_dr(f, 1, 0, 8);
    set_track(f, 5, 118, 2); // two rows up: direction 0
    set_dr(f, 2, 0, 64);
    const MapData map(std::move(f), "m");
    std::vector<TraceRecord> trace;
    r.trace = &trace;
    auto vp = view_at(0, 90);
    const auto sprites_at = [&](std::int32_t x, std::int32_t y) {
        std::vector<std::uint16_t> ids;
        for (const auto& t : sprites_of(trace))
            if (t.cell_x == x && t.cell_y == y) ids.push_back(t.sprite);
        return ids;
    };
    Framebuffer8 fb({640, 480});
    r.draw(fb, map, vp, {});
    EXPECT_EQ(sprites_at(5, 120), (std::vector<std::uint16_t>{8}));
    EXPECT_TRUE(sprites_at(5, 122).empty());
    vp.edge_links = true;
    trace.clear();
    r.draw(fb, map, vp, {});
    const std::vector<std::uint16_t> pair = {64, 69};
    EXPECT_EQ(sprites_at(5, 120), pair);
    // The rows below lie outside the inner area: the link walks on to the last drawn row.
    for (const std::int32_t y : {122, 124, 126})
        EXPECT_EQ(sprites_at(5, y), pair) << y;
    EXPECT_TRUE(sprites_at(5, 121).empty());
}

TEST(MapRenderer, EdgeLinksComeFromPortalsInTheOuterBandOnly) {
    // A portal whose track leads on into the map; the link walks back towards the near edge. Only
    // the two outer columns on each side belong to the band between its top and bottom rows.
    struct Case {
        const char* what;
        std::int32_t portal_x, towards;
        std::vector<std::int32_t> linked, plain;
        std::vector<std::uint16_t> codes;
    };
    // clang-format off
    const Case cases[] = {
        {"second column, track to the east",  1,   6, {0},   {},     {66, 69}},
        {"third column is inside the band",   2,   6, {},    {1, 0}, {}},
        {"third from the right, to the west", 125, 2, {126}, {},     {66, 71}},
    };
    // clang-format on
    auto tables = vlm::world::GameTables{};
    tables.art.bytes_1d32[8] = 1;
    tables.art.bytes_1d32[66] = 1;
    const auto g = patterned_graphics();
    constexpr std::int32_t row = 60;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MapRenderer r(g, tables);
        MapFiles f = empty_map_files();
        std::fill(f.mh.begin(), f.mh.end(), 8);
        set_track(f, c.portal_x, row, 1);
        set_dr(f, 1, 0, 8);
        set_track(f, c.portal_x + (c.towards == 6 ? 1 : -1), row, 2);
        set_dr(f, 2, 0, 66);
        const MapData map(std::move(f), "m");
        std::vector<TraceRecord> trace;
        r.trace = &trace;
        auto vp = view_at(c.portal_x < 64 ? 0 : 112, row - 20);
        vp.edge_links = true;
        Framebuffer8 fb({640, 480});
        r.draw(fb, map, vp, {});
        const auto sprites_at = [&](std::int32_t x) {
            std::vector<std::uint16_t> ids;
            for (const auto& t : sprites_of(trace))
                if (t.cell_x == x && t.cell_y == row) ids.push_back(t.sprite);
            return ids;
        };
        for (const std::int32_t x : c.linked)
            EXPECT_EQ(sprites_at(x), c.codes) << x;
        for (const std::int32_t x : c.plain)
            EXPECT_TRUE(sprites_at(x).empty()) << x;
    }
}

TEST(MapRenderer, ClearingTheViewGoesInStripsOf16Columns) {
    const auto g = patterned_graphics();
    MapRenderer r(g, {});
    std::vector<TraceRecord> trace;
    TileLog log;
    log.area = {0, 0, 640, 480};
    r.trace = &trace;
    r.tile_log = &log;
    const MapData map(empty_map_files(), "m");
    Framebuffer8 fb({640, 480}, 9);
    auto vp = view_at(8, 0, {-10, 20, 110, 30});
    vp.clear = true;
    r.draw(fb, map, vp, {});
    std::vector<std::int32_t> widths;
    for (const auto& t : trace)
        if (t.kind == TraceKind::cleared) widths.push_back(t.ground[0]);
    EXPECT_EQ(widths, (std::vector<std::int32_t>{16, 16, 16, 16, 16, 16, 4}));
    std::vector<std::uint16_t> masks;
    for (const auto& t : log.records)
        if (t.kind == TileRecord::Kind::cleared) masks.push_back(t.columns);
    EXPECT_EQ(masks, (std::vector<std::uint16_t>{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xF}));
    EXPECT_EQ(fb.at({99, 49}), 0);
    EXPECT_EQ(fb.at({100, 49}), 9);
    EXPECT_EQ(fb.at({0, 19}), 9);
}

namespace {

/// Tables whose track classes, flags, storeys, slopes and colours are random but in range.
vlm::world::GameTables random_tables(std::mt19937& rng) {
    vlm::world::GameTables t;
    auto& a = t.art;
    const std::uint8_t classes[] = {0, 0, 1, 2, 4, 5, 7, 8, 9, 10, 12, 13, 253};
    for (auto& c : a.bytes_1d32)
        c = classes[rng() % std::size(classes)];
    for (auto& f : a.bytes_32f4)
        f = static_cast<std::uint8_t>(rng() % 2);
    for (auto& w : a.words_3382)
        w = static_cast<std::uint16_t>(rng() % 256);
    for (auto& w : a.words_3414)
        w = static_cast<std::uint16_t>(rng() % 24);
    for (auto& row : a.rows_01fe)
        for (auto& b : row)
            b = static_cast<std::uint8_t>(rng() % 8 == 0 ? 7 : rng() % 200);
    for (auto& w : a.words_3328)
        w = static_cast<std::uint16_t>(rng() % 2 ? 277 : 256 + rng() % 200);
    for (auto& w : a.words_334c)
        w = static_cast<std::uint16_t>(rng() % 2 ? 279 : 256 + rng() % 200);
    for (auto& w : a.slope_shapes)
        w = static_cast<std::uint16_t>(rng() % 9);
    for (auto& w : a.slope_shape_table)
        w = static_cast<std::uint16_t>(rng() % 16);
    for (auto& w : a.words_441e)
        w = static_cast<std::uint16_t>(rng() % 20);
    for (auto* offsets : {&a.words_444c, &a.words_4456, &a.words_4460})
        for (auto& w : *offsets)
            w = static_cast<std::uint16_t>(rng() % 40);
    for (auto& w : a.words_4556)
        w = static_cast<std::uint16_t>(rng() % 256);
    for (auto& w : a.slope_colours)
        w = static_cast<std::uint16_t>(rng() % 17);
    for (auto& b : a.bytes_3454)
        b = static_cast<std::uint8_t>(rng() % 224);
    return t;
}

/// A map whose stacks mix empty levels with every code of its own drawing rule (ground cuts,
/// the level-3 ground cut, hidden codes, storeys, lifts), on rough ground, with track and cars.
MapFiles random_stack_map(std::mt19937& rng) {
    MapFiles f = empty_map_files();
    const std::uint8_t special[] = {0,   1,   15,  31,  52,  53,  54, 56, 59, 112, 115, 119, 150, 155,
                                    160, 167, 179, 188, 189, 199, 32, 40, 47, 100, 120, 200, 250};
    const auto code = [&](int empty_in_ten) -> std::uint8_t {
        if (static_cast<int>(rng() % 10) < empty_in_ten) return no_piece_code;
        return rng() % 2 ? special[rng() % std::size(special)] : static_cast<std::uint8_t>(2 + rng() % 240);
    };
    const std::uint32_t types = static_cast<std::uint32_t>(f.db.size() / 16);
    // Type 0 too: its codes are not drawn, but its level 3 still makes a ground-cut cell.
    for (std::uint32_t type = 0; type < types; ++type) {
        const int empty = static_cast<int>(rng() % 10);
        for (std::int32_t level = 0; level < 16; ++level)
            set_db(f, type, level, code(level < 4 ? empty / 2 : empty));
        if (type == 0 || rng() % 6 == 0) set_db(f, type, 3, 52); // a ground-cut cell
    }
    for (std::uint32_t entry = 1; entry < 1024; ++entry)
        for (std::int32_t level = 0; level < 12; ++level)
            set_dr(f, entry, level,
                   rng() % 3 ? no_piece_code
                             : (rng() % 4 ? static_cast<std::uint8_t>(rng() % 80) : static_cast<std::uint8_t>(8)));
    for (std::int32_t y = 0; y < 128; ++y)
        for (std::int32_t x = 0; x < 128; ++x) {
            const auto i = static_cast<std::size_t>(y * 128 + x);
            f.mb[i] = static_cast<std::uint8_t>(rng() % 8 == 0 ? 0 : rng() % 256);
            f.mh[i] = static_cast<std::uint8_t>(rng() % 4 ? 8 + rng() % 40 : rng());
            f.ma[i] = static_cast<std::uint8_t>(rng());
            if (rng() % 3 == 0) set_track(f, x, y, 1 + static_cast<std::uint32_t>(rng() % 1023));
        }
    for (std::size_t slot = 0; slot < 52; ++slot)
        add_car(f, slot, static_cast<std::uint8_t>(rng() % 128), static_cast<std::uint8_t>(rng() % 128),
                static_cast<std::uint8_t>(rng() % 12), static_cast<std::uint8_t>(rng() % 250),
                static_cast<std::uint8_t>(rng() % 54));
    return f;
}

/// The patterned sprites with ground masks of random shades, a third of each mask empty.
MapGraphics graphics_with_random_masks(std::mt19937& rng) {
    auto g = patterned_graphics();
    for (auto& m : g.masks)
        m = static_cast<std::uint8_t>(rng() % 3 ? rng() % 4 : 0);
    for (auto& m : g.masks_half)
        m = static_cast<std::uint8_t>(rng() % 3 ? rng() % 4 : 0);
    return g;
}

/// Sprites 32 wide of 4 to 32 rows whose longest run of whole rows without a 0 lies at the top, in
/// the middle, at the bottom, covers every row, is one row or is none, with mirrored codes.
MapGraphics graphics_with_opaque_rows(std::mt19937& rng) {
    auto g = graphics_with_random_masks(rng);
    for (std::size_t i = 64; i < 128; i += 4)
        g.mirror_table[i] = static_cast<std::uint8_t>(i % 64 + 1);
    for (std::uint32_t s = 0; s < g.sprites.size(); ++s) {
        auto& sprite = g.sprites[s];
        sprite.height = 4 + s % 29;
        const auto rows = static_cast<std::int32_t>(sprite.height);
        const std::int32_t places[][2] = {
            {0, rows - 2}, {2, rows - 1}, {rows / 2, rows}, {0, rows}, {rows / 3, rows / 3 + 1}, {0, 0}};
        const auto* run = places[s % 6];
        sprite.pixels.assign(32 * sprite.height, 0);
        for (std::int32_t r = 0; r < rows; ++r) {
            const bool opaque = r >= run[0] && r < run[1];
            for (std::size_t j = 0; j < 32; ++j)
                sprite.pixels[static_cast<std::size_t>(r) * 32 + j] =
                    static_cast<std::uint8_t>(opaque || rng() % 4 ? 1 + rng() % 255 : 0);
            if (!opaque) sprite.pixels[static_cast<std::size_t>(r) * 32 + rng() % 32] = 0;
        }
    }
    return g;
}

/// Everything a draw leaves behind: pixels, the trace, the tile log and the row below.
struct DrawResult {
    std::vector<std::uint8_t> pixels;
    std::vector<TraceRecord> trace;
    std::vector<TileRecord> tiles;
    std::vector<RowBelowPixel> row_below;
    bool operator==(const DrawResult&) const = default;
};

DrawResult draw_with(MapRenderer& r, MapRenderer::LevelWalk walk, const MapData& map, const MapViewport& vp,
                     const MapViewState& state) {
    DrawResult out;
    TileLog log;
    log.area = {0, 0, 640, 480};
    r.trace = &out.trace;
    r.tile_log = &log;
    r.level_walk = walk;
    Framebuffer8 fb({640, 480}, 3);
    r.draw(fb, map, vp, state);
    r.trace = nullptr;
    r.tile_log = nullptr;
    out.pixels.assign(fb.pixels().begin(), fb.pixels().end());
    out.tiles = std::move(log.records);
    out.row_below = r.row_below();
    return out;
}

} // namespace

TEST(MapRenderer, PassingOverQuietLevelsDrawsWhatTheWalkOverEveryLevelDraws) {
    std::mt19937 rng(42);
    const auto g = graphics_with_random_masks(rng);
    for (int round = 0; round < 4; ++round) {
        MapRenderer r(g, random_tables(rng));
        const MapData map(random_stack_map(rng), "m");
        for (int view = 0; view < 10; ++view) {
            const std::int32_t depth = view < 2 ? 15 : static_cast<std::int32_t>(rng() % 16);
            auto vp = viewport_for({{static_cast<std::int32_t>(rng() % 100), static_cast<std::int32_t>(rng() % 90)},
                                    {static_cast<std::int32_t>(rng() % 32), static_cast<std::int32_t>(rng() % 16)}},
                                   {0, 0, 640, 480}, depth, view % 3 == 2 ? 2 : 1, view % 4 == 1);
            vp.edge_links = view % 5 == 3;
            const MapViewState state{static_cast<std::uint16_t>(rng() % 2 ? 4 : 0), 0};
            SCOPED_TRACE(testing::Message() << "round " << round << " view " << view << " depth " << depth);
            const DrawResult plain = draw_with(r, MapRenderer::LevelWalk::every_level, map, vp, state);
            const DrawResult quick = draw_with(r, MapRenderer::LevelWalk::skip_quiet, map, vp, state);
            ASSERT_FALSE(plain.trace.empty());
            // The first record that differs, readably.
            const auto [q, p] =
                std::mismatch(quick.trace.begin(), quick.trace.end(), plain.trace.begin(), plain.trace.end());
            if (q != quick.trace.end() || p != plain.trace.end()) {
                const auto text = [](const auto it, const auto end) {
                    if (it == end) return std::string("the end");
                    return testing::PrintToString(std::array{static_cast<int>(it->kind), it->cell_x, it->cell_y,
                                                             it->level, static_cast<int>(it->sprite), it->x, it->y});
                };
                ADD_FAILURE() << "trace record " << q - quick.trace.begin() << ": " << text(q, quick.trace.end())
                              << " against " << text(p, plain.trace.end());
            }
            EXPECT_TRUE(quick == plain);
        }
    }
}

TEST(MapRenderer, APlainDrawGivesThePixelsOfATracedOne) {
    // A traced draw walks every cell; a plain one may pass over the cells right of a view that
    // ends inside the framebuffer, and those below it whose stacks, storeys, ground and cut codes
    // cannot reach up into it. Each draw has a renderer of its own, so that both start alike.
    std::mt19937 rng(43);
    const auto g = graphics_with_random_masks(rng);
    // Sprites whose whole rows without a 0 a plain draw copies: such rows at the top, in the
    // middle, at the bottom, every row, one row, none; some of them mirrored.
    std::mt19937 opaque_rng(47);
    const auto opaque = graphics_with_opaque_rows(opaque_rng);
    struct Case {
        const char* what;
        Rect area;
        std::int32_t zoom;
        bool turned;
        std::int32_t depth;
    };
    const Case cases[] = {
        {"narrow", {0, 0, 200, 480}, 1, false, 15},
        {"in the middle", {96, 40, 300, 300}, 1, false, 15},
        {"odd edge", {0, 0, 333, 480}, 1, false, 15},
        {"cut", {0, 0, 250, 480}, 1, false, 4},
        {"turned", {0, 0, 280, 400}, 1, true, 15},
        {"half", {0, 0, 300, 480}, 2, false, 15},
        {"whole framebuffer", {0, 0, 640, 480}, 1, false, 15},
        {"short", {0, 0, 640, 100}, 1, false, 15},
        {"short and cut", {0, 30, 500, 120}, 1, false, 5},
        {"short, storeys as codes", {0, 0, 640, 140}, 1, false, 2},
        {"short and turned", {40, 10, 560, 90}, 1, true, 15},
        {"past the framebuffer's bottom", {0, 380, 640, 400}, 1, false, 15},
    };
    for (const MapGraphics* graphics : {&g, &opaque})
        for (int round = 0; round < 3; ++round) {
            const auto tables = random_tables(rng);
            const MapData map(random_stack_map(rng), "m");
            for (const auto& c : cases) {
                auto vp = viewport_for({{static_cast<std::int32_t>(rng() % 100), static_cast<std::int32_t>(rng() % 90)},
                                        {static_cast<std::int32_t>(rng() % 32), static_cast<std::int32_t>(rng() % 16)}},
                                       c.area, c.depth, c.zoom, c.turned);
                const MapViewState state{static_cast<std::uint16_t>(rng() % 2 ? 4 : 0), 0};
                SCOPED_TRACE(testing::Message()
                             << (graphics == &g ? "patterned" : "opaque rows") << " round " << round << " " << c.what);
                MapRenderer traced(*graphics, tables);
                const DrawResult walked = draw_with(traced, MapRenderer::LevelWalk::skip_quiet, map, vp, state);
                MapRenderer r(*graphics, tables);
                Framebuffer8 fb({640, 480}, 3);
                r.draw(fb, map, vp, state);
                EXPECT_TRUE(
                    std::equal(walked.pixels.begin(), walked.pixels.end(), fb.pixels().begin(), fb.pixels().end()));
            }
        }
}

TEST(MapRenderer, ASpriteReplacedBetweenDrawsIsDrawnWithItsNewPixels) {
    // A renderer keeps what it found in each sprite across draws; once told that the sprites were
    // replaced, its next draw is that of a renderer that never saw the old ones.
    struct Case {
        const char* what;
        bool same_size;
    };
    const Case cases[] = {{"new pixels in the same rows", true}, {"new rows of another size", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::mt19937 rng(48);
        auto g = graphics_with_opaque_rows(rng);
        const auto tables = random_tables(rng);
        const MapData map(random_stack_map(rng), "m");
        const auto vp = viewport_for({{40, 40}, {8, 4}}, {0, 0, 640, 480}, 15, 1, false);
        const MapViewState state{4, 0};
        MapRenderer r(g, tables);
        Framebuffer8 before({640, 480}, 3);
        r.draw(before, map, vp, state);
        // Every sprite's opaque rows gain a 0 and its other rows lose theirs: what was copied
        // must now be blended, and what was blended may be copied.
        for (auto& sprite : g.sprites) {
            if (c.same_size) {
                for (std::size_t i = 0; i < sprite.pixels.size(); ++i)
                    sprite.pixels[i] = static_cast<std::uint8_t>(i % sprite.width == 3 ? 0 : 1 + (i + 7) % 250);
            } else {
                vlm::formats::Sprite other = sprite;
                other.height = sprite.height + 3;
                other.pixels.assign(static_cast<std::size_t>(other.width) * other.height, 0);
                for (std::size_t i = 0; i < other.pixels.size(); ++i)
                    other.pixels[i] = static_cast<std::uint8_t>(i / other.width % 9 == 0 ? 0 : 1 + (i + 3) % 250);
                sprite = std::move(other);
            }
        }
        r.drop_half_size_sprites();
        Framebuffer8 after({640, 480}, 3);
        r.draw(after, map, vp, state);
        MapRenderer fresh(g, tables);
        Framebuffer8 expected({640, 480}, 3);
        fresh.draw(expected, map, vp, state);
        EXPECT_FALSE(std::equal(before.pixels().begin(), before.pixels().end(), expected.pixels().begin(),
                                expected.pixels().end()));
        EXPECT_TRUE(std::equal(after.pixels().begin(), after.pixels().end(), expected.pixels().begin(),
                               expected.pixels().end()));
    }
}

TEST(MapRenderer, TheHdCanvasTakesExactlyThePixelsTheDrawWrites) {
    // A canvas without HD art takes the framebuffer pixels the draw wrote once it has drawn. Which
    // those are is told apart by drawing each view onto two framebuffers of different fills: a
    // pixel written holds the same index in both, one left alone holds each fill. Every other
    // canvas pixel keeps what the canvas held: its reset fill, or a rectangle filled before.
    std::mt19937 rng(44);
    auto g = graphics_with_random_masks(rng);
    for (std::size_t i = 64; i < 128; i += 4)
        g.mirror_table[i] = static_cast<std::uint8_t>(i % 64 + 1);
    // Car sprites whose pixels the models recolour.
    for (auto& sprite : g.sprites)
        for (std::size_t j = 0; j < sprite.pixels.size(); j += 7)
            sprite.pixels[j] = static_cast<std::uint8_t>(j % 2 ? 16 + j % 4 : 236 + j % 4);
    auto tables = random_tables(rng);
    // Half the models recolour (blended with their colours swapped), the other half turn a colour
    // into 0, which is drawn a pixel at a time.
    for (std::size_t m = 0; m < tables.art.vehicle_colour_codes.size(); ++m)
        tables.art.vehicle_colour_codes[m] = m % 2 ? 0xE3 : 0xAE;
    tables.art.colours_16_19[2] = {200, 201, 202, 203};
    tables.art.colours_16_19[3] = {204, 0, 206, 207};
    tables.art.colours_236_239[2] = {210, 211, 212, 213};
    tables.art.colours_236_239[3] = {0, 215, 216, 217};
    struct Case {
        const char* what;
        Rect view;
        Rect canvas;
        std::int32_t scale;
        std::int32_t depth = 15;
        std::int32_t zoom = 1;
        bool turned = false;
        bool exact_clip = false;
        bool clear = false;
        bool traced = false;
    };
    // clang-format off
    const Case cases[] = {
        {"whole framebuffer",             {0, 0, 640, 480},     {0, 0, 640, 480},     2},
        {"cut at every side",             {37, 29, 301, 277},   {0, 0, 640, 480},     2},
        {"canvas inside the view",        {0, 0, 640, 480},     {101, 61, 397, 301},  3},
        {"canvas round a small view",     {203, 100, 190, 150}, {0, 0, 640, 480},     1},
        {"canvas off the framebuffer",    {0, 0, 640, 480},     {-40, -24, 400, 300}, 2},
        {"narrower than a byte of marks", {3, 0, 5, 480},       {0, 0, 640, 480},     4},
        {"one row",                       {50, 200, 300, 1},    {0, 0, 640, 480},     2},
        {"turned",                        {16, 8, 500, 400},    {0, 0, 640, 480},     2, 15, 1, true},
        {"cut at depth",                  {0, 0, 333, 480},     {0, 0, 640, 480},     2, 4},
        {"half size, loosely clipped",    {45, 20, 300, 300},   {0, 0, 640, 480},     2, 15, 2},
        {"half size, exactly clipped",    {45, 20, 300, 300},   {0, 0, 640, 480},     2, 15, 2, false, true},
        {"cleared first",                 {20, 10, 400, 300},   {0, 0, 640, 480},     2, 15, 1, false, false, true},
        {"traced",                        {37, 29, 301, 277},   {0, 0, 640, 480},     2, 15, 1, false, false, false, true},
    };
    // clang-format on
    constexpr std::uint8_t fill_a = 3, fill_b = 5, canvas_fill = 77, rect_fill = 91;
    for (int round = 0; round < 3; ++round) {
        MapRenderer r(g, tables);
        const MapData map(random_stack_map(rng), "m");
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << "round " << round << " " << c.what);
            auto vp = viewport_for({{static_cast<std::int32_t>(rng() % 100), static_cast<std::int32_t>(rng() % 90)},
                                    {static_cast<std::int32_t>(rng() % 32), static_cast<std::int32_t>(rng() % 16)}},
                                   c.view, c.depth, c.zoom, c.turned);
            vp.exact_clip = c.exact_clip;
            vp.clear = c.clear;
            const MapViewState state{static_cast<std::uint16_t>(rng() % 2 ? 4 : 0), 0};
            // The canvas's own content: its fill, and a rectangle across the view's corner.
            HdCanvas canvas;
            canvas.reset(c.canvas, c.scale, canvas_fill);
            const Rect filled{c.view.x - 10, c.view.y - 6, c.view.width / 2 + 10, c.view.height / 2 + 6};
            canvas.fill(filled, rect_fill);
            std::vector<TraceRecord> trace;
            r.trace = c.traced ? &trace : nullptr;
            r.hd_canvas = &canvas;
            Framebuffer8 a({640, 480}, fill_a);
            r.draw(a, map, vp, state);
            r.hd_canvas = nullptr;
            r.trace = nullptr;
            Framebuffer8 b({640, 480}, fill_b);
            r.draw(b, map, vp, state);
            std::size_t written = 0, kept = 0, wrong = 0;
            const auto hd = canvas.indices();
            for (std::int32_t hy = 0; hy < canvas.size().height; ++hy)
                for (std::int32_t hx = 0; hx < canvas.size().width; ++hx) {
                    const Point p{c.canvas.x + hx / c.scale, c.canvas.y + hy / c.scale};
                    const bool on_fb = p.x >= 0 && p.y >= 0 && p.x < 640 && p.y < 480;
                    const bool drawn = on_fb && (a.at(p) != fill_a || b.at(p) != fill_b);
                    const std::uint8_t own = p.x >= filled.x && p.x < filled.x + filled.width && p.y >= filled.y &&
                                                     p.y < filled.y + filled.height
                                                 ? rect_fill
                                                 : canvas_fill;
                    const std::uint8_t want = drawn ? a.at(p) : own;
                    (drawn ? written : kept) += 1;
                    const std::uint8_t got = hd[canvas.offset_of({hx, hy})];
                    if (got != want && wrong++ == 0)
                        ADD_FAILURE() << "HD pixel (" << hx << ", " << hy << "), game pixel (" << p.x << ", " << p.y
                                      << ")" << (drawn ? " drawn" : " not drawn") << ": " << int{got} << ", not "
                                      << int{want};
                }
            EXPECT_EQ(wrong, 0u);
            EXPECT_GT(written, 0u);
            EXPECT_GT(kept, 0u);
            // The framebuffer ends as a draw without the canvas leaves it, whatever each of its
            // pixels held (0 among them), and a canvas like the first takes the same pixels.
            Framebuffer8 with_canvas({640, 480});
            auto pixels = with_canvas.pixels();
            for (std::size_t i = 0; i < pixels.size(); ++i)
                pixels[i] = static_cast<std::uint8_t>(i % 7 == 0 ? 0 : i * 13 + i / 640 * 5);
            Framebuffer8 without = with_canvas;
            HdCanvas again;
            again.reset(c.canvas, c.scale, canvas_fill);
            again.fill(filled, rect_fill);
            r.trace = c.traced ? &trace : nullptr;
            r.hd_canvas = &again;
            r.draw(with_canvas, map, vp, state);
            r.hd_canvas = nullptr;
            r.trace = nullptr;
            r.draw(without, map, vp, state);
            EXPECT_TRUE(std::equal(with_canvas.pixels().begin(), with_canvas.pixels().end(), without.pixels().begin(),
                                   without.pixels().end()));
            EXPECT_TRUE(std::equal(again.indices().begin(), again.indices().end(), canvas.indices().begin(),
                                   canvas.indices().end()));
        }
    }
}

TEST(MapRenderer, AViewCoveredWholeReachesTheHdCanvasToItsLastRow) {
    // Every cell shows one opaque sprite taller than a row of cells, so every pixel of the view
    // is drawn: the canvas takes all of them, to the view's last row, and nothing beside it.
    auto g = patterned_graphics();
    auto& sprite = g.sprites[plain_code];
    sprite.height = 48;
    sprite.pixels.assign(32 * 48, 0);
    for (std::size_t i = 0; i < sprite.pixels.size(); ++i)
        sprite.pixels[i] = static_cast<std::uint8_t>(1 + i % 200);
    MapRenderer r(g, {});
    const MapData map(one_code_map(), "m");
    struct Case {
        const char* what;
        Rect view;
    };
    const Case cases[] = {
        {"whole framebuffer", {0, 0, 640, 480}},
        {"ending above the bottom", {0, 0, 640, 300}},
        {"in the middle", {100, 50, 301, 200}},
    };
    // Neither is a sprite index.
    constexpr std::uint8_t fill = 250, canvas_fill = 251;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HdCanvas canvas;
        canvas.reset({0, 0, 640, 480}, 2, canvas_fill);
        r.hd_canvas = &canvas;
        Framebuffer8 fb({640, 480}, fill);
        r.draw(fb, map, viewport_for({{30, 30}, {0, 0}}, c.view, 15, 1, false), {});
        r.hd_canvas = nullptr;
        std::size_t wrong = 0;
        for (std::int32_t y = 0; y < 480; ++y)
            for (std::int32_t x = 0; x < 640; ++x) {
                const bool inside =
                    x >= c.view.x && x < c.view.x + c.view.width && y >= c.view.y && y < c.view.y + c.view.height;
                if (inside) {
                    ASSERT_NE(fb.at({x, y}), fill) << x << ", " << y;
                }
                const std::uint8_t want = inside ? fb.at({x, y}) : canvas_fill;
                for (const Point hd : {Point{2 * x, 2 * y}, Point{2 * x + 1, 2 * y + 1}})
                    if (canvas.index_at(hd) != want && wrong++ == 0)
                        ADD_FAILURE() << "game pixel (" << x << ", " << y << "): " << int{canvas.index_at(hd)}
                                      << ", not " << int{want};
            }
        EXPECT_EQ(wrong, 0u);
    }
}

TEST(MapRenderer, ACellJustBelowTheViewThatReachesIntoItIsDrawn) {
    // A cell whose only level is its cut level, at a base line just below the view: a plain draw
    // must not pass over it where a row of its drawing still lies inside the view.
    struct Case {
        const char* what;
        std::uint8_t code;
        std::uint8_t orientation;
        bool flat;
        /// How far the cell's base line lies below the view.
        std::int32_t below;
        /// How far the code's sprite rises above its place at 16 pixels over the base line.
        std::int32_t lift;
    };
    const Case cases[] = {
        // The level is drawn while its base line is less than 16 pixels below the view.
        {"level at the band's edge", 60, 0, true, 15, 0},
        // Its base line 16 pixels below: the level draws nothing, but the cut face of rough ground
        // draws the code, and a lift code on a cell of orientation 3 rises 12 pixels.
        {"lift code at the cut face", 112, 3, false, 16, 12},
    };
    constexpr std::uint32_t type = 2;
    const std::int32_t x = 12;
    const std::int32_t y = 40;
    const auto g = patterned_graphics();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MapFiles f = empty_map_files();
        set_db(f, type, 0, c.code);
        set_cell_type(f, x, y, type);
        f.mh[static_cast<std::size_t>(y * 128 + x)] = static_cast<std::uint8_t>(c.orientation << 6);
        if (!c.flat) f.mh[static_cast<std::size_t>((y - 1) * 128 + x + y % 2)] = 1; // the north corner
        const MapData map(f, "m");
        const Point at = cell_position(viewport_for({{10, 10}, {0, 0}}, {0, 0, 640, 480}, 15, 1, false), x, y);
        const auto vp = viewport_for({{10, 10}, {0, 0}}, {0, 0, 640, at.y - c.below}, 15, 1, false);
        MapRenderer traced(g, {});
        const DrawResult walked = draw_with(traced, MapRenderer::LevelWalk::skip_quiet, map, vp, {});
        const std::int32_t row = at.y - 16 - c.lift + patterned_sprite(c.code).aux;
        ASSERT_LT(row, at.y - c.below);
        ASSERT_EQ(walked.pixels[static_cast<std::size_t>(row * 640 + at.x)], sprite_pixel(c.code, 0, 0));
        MapRenderer r(g, {});
        Framebuffer8 fb({640, 480}, 3);
        r.draw(fb, map, vp, {});
        EXPECT_TRUE(std::equal(walked.pixels.begin(), walked.pixels.end(), fb.pixels().begin(), fb.pixels().end()));
    }
}

TEST(MapRenderer, AGroundCutCellRightOfTheViewStillOpensCode52ForTheNextRow) {
    // A ground-cut cell (level 3 holds code 52) that stands at height 60 ends its walk at its cut
    // level 15 with codes 52 and 53 let through; the first cell of the next row, cut at level 0,
    // then draws its code 52 from its cut face. A plain draw must not lose that by passing over
    // the cell, which lies right of the view.
    constexpr std::uint32_t ground_cut_type = 2;
    constexpr std::uint32_t code_52_type = 3;
    constexpr std::uint8_t ground_cut = 52;
    MapFiles f = empty_map_files();
    set_db(f, ground_cut_type, 3, ground_cut);
    set_db(f, code_52_type, 0, ground_cut);
    const auto vp = viewport_for({{10, 10}, {0, 0}}, {0, 0, 200, 480}, 15, 1, false);
    const CellRange range = MapRenderer::visible_cells(vp);
    const std::int32_t y = 10 + 30;
    const std::int32_t last = range.x1 - 1;
    const std::int32_t first = std::max(range.x0, 0);
    ASSERT_GE(cell_position(vp, last, y).x, 200);
    const auto height = [&f](std::int32_t x, std::int32_t row, std::uint8_t h) {
        f.mh[static_cast<std::size_t>(row * 128 + x)] = h;
    };
    set_cell_type(f, last, y, ground_cut_type);
    const std::int32_t odd = y % 2;
    for (const auto& [vx, vy] : {std::pair{last + odd, y - 1}, {last, y}, {last + 1, y}, {last + odd, y + 1}})
        height(vx, vy, 60);
    // Not flat, so that its cut face draws the code.
    set_cell_type(f, first, y + 1, code_52_type);
    height(first, y + 1, 1);
    const MapData map(f, "m");
    const auto g = patterned_graphics();
    MapRenderer traced(g, {});
    const DrawResult walked = draw_with(traced, MapRenderer::LevelWalk::skip_quiet, map, vp, {});
    const Point at = cell_position(vp, first, y + 1);
    const std::int32_t column = 20;
    const auto row0 = static_cast<std::size_t>(at.y - 16 + patterned_sprite(ground_cut).aux);
    ASSERT_EQ(walked.pixels[row0 * 640 + static_cast<std::size_t>(at.x + column)],
              sprite_pixel(ground_cut, static_cast<std::uint32_t>(column), 0));
    MapRenderer r(g, {});
    Framebuffer8 fb({640, 480}, 3);
    r.draw(fb, map, vp, {});
    EXPECT_TRUE(std::equal(walked.pixels.begin(), walked.pixels.end(), fb.pixels().begin(), fb.pixels().end()));
}
