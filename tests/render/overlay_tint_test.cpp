/*
 * Checks OverlayTint, which recolours framebuffer pixels in place and returns how many changed,
 * against two independent models. One is a Python script reached through binary files, the other a
 * slow C++ loop that visits map quads front to back. Helpers build palettes, heights, grids and
 * pixel patterns from fixed seeds, so a failing case can be run again. The colour-blind setting is
 * global state: a test sets it before the tint and before any model that reads it, then switches
 * it off so that later tests start from the normal colours. Since the tint overwrites its input, a
 * reference or a copy of the pixels has to be taken first.
 */
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <vlm/render/cell_geometry.hpp>
#include <vlm/render/overlay_tint.hpp>
#include <vlm/render/palette_match.hpp>

#include "test_support.hpp"

namespace {

using namespace vlm::render;

// Holds 256 colours of three bytes each, with colour i at bytes 3i to 3i + 2. The seed is local,
// so every call returns the same bytes; callers that want another palette have to alter the
// result.
std::array<std::uint8_t, 768> test_palette() {
    std::array<std::uint8_t, 768> palette{};
    std::mt19937 rng(7);
    for (auto& byte : palette)
        byte = static_cast<std::uint8_t>(rng());
    return palette;
}

/// Hills and single steep vertices, so that diamonds are uneven and some overlap those behind.
std::vector<std::uint8_t> test_heights() {
    std::vector<std::uint8_t> heights(128 * 128);
    std::mt19937 rng(11);
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x)
            heights[static_cast<std::size_t>(x + 128 * y)] =
                static_cast<std::uint8_t>((rng() % 4) << 6 | ((x / 7 + y / 5) % 4 + (rng() % 9 == 0 ? 3 : 0)));
    return heights;
}

// Noise rather than a flat fill, so a tint written to the wrong pixel is likely to show up. Equal
// sizes give equal patterns.
Framebuffer8 patterned(Size size) {
    Framebuffer8 fb(size);
    std::mt19937 rng(3);
    for (auto& pixel : fb.pixels())
        pixel = static_cast<std::uint8_t>(rng());
    return fb;
}

OverlayGrid test_grid(OverlayKind kind) {
    OverlayGrid grid;
    grid.kind = kind;
    // Since 7 and 8 share no factor, any eight neighbours in a row take all eight levels: cells 0,
    // 1 and 2 get 0, 7 and 6. The i / 128 term shifts each row by one, so cell 128 gets 1 and
    // columns do not repeat a single level.
    for (std::size_t i = 0; i < grid.levels.size(); ++i)
        grid.levels[i] = static_cast<std::uint8_t>((i * 7 + i / 128) % 8); // 0..7: untinted cells and level 7 too
    return grid;
}

template <typename T>
void put(std::string& out, T value) {
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    out.append(bytes, sizeof(T));
}

// What a model expects: the whole framebuffer after tinting, and the number of pixels whose
// palette index differs from before.
struct Reference {
    std::vector<std::uint8_t> pixels;
    std::uint64_t changed = 0;
};

// Runs the Python model on a copy of the inputs and leaves fb untouched. The colour-blind choice
// travels in the data, so this call does not depend on the global switch.
Reference python_tint(const Framebuffer8& fb, const MapViewport& vp, const std::array<std::uint8_t, 768>& palette,
                      const std::vector<std::uint8_t>& heights, const OverlayGrid& grid, bool blind) {
    vlm::test::TempDir dir;
    std::string in;
    // The order and widths are a contract with the script: fifteen 32-bit integers, then pixels,
    // palette, heights, one byte of kind, levels and one byte for the colour-blind flag. The
    // framebuffer size comes before the pixels because their number depends on it. A field added
    // here must be added to the reader too.
    for (const std::int32_t v :
         {vp.cell_x, vp.cell_y, vp.origin.x, vp.origin.y, vp.screen.x, vp.screen.y, vp.screen.width, vp.screen.height,
          vp.level, vp.zoom, vp.rotated ? 1 : 0, vp.offset.x, vp.offset.y, fb.width(), fb.height()})
        put(in, v);
    in.append(fb.pixels().begin(), fb.pixels().end());
    in.append(palette.begin(), palette.end());
    in.append(heights.begin(), heights.end());
    in.push_back(static_cast<char>(grid.kind));
    in.append(grid.levels.begin(), grid.levels.end());
    in.push_back(blind ? 1 : 0);
    vlm::test::write_file(dir.path() / "in.bin", in);
    vlm::test::run_tool_ok({"python3", std::string(VLM_RENDER_TEST_DIR) + "/overlay_reference.py",
                            (dir.path() / "in.bin").string(), (dir.path() / "out.bin").string()});
    const std::string out = vlm::test::read_file(dir.path() / "out.bin");
    Reference ref;
    // The output is the pixels followed by an eight-byte count in host order, so the last eight
    // bytes are split off.
    ref.pixels.assign(out.begin(), out.end() - 8);
    std::memcpy(&ref.changed, out.data() + out.size() - 8, 8);
    return ref;
}

TEST(OverlayTint, EqualsThePythonModel) {
    const auto palette = test_palette();
    const auto heights = test_heights();
    struct Case {
        const char* what;
        MapViewport view;
        OverlayKind kind;
        bool blind;
    };
    MapViewport plain;
    plain.cell_x = 40;
    plain.cell_y = 30;
    plain.origin = {20, 24};
    plain.screen = {8, 6, 180, 130};
    MapViewport rotated = plain;
    rotated.rotated = true;
    rotated.offset = {5, 3};
    MapViewport cut = plain;
    cut.level = 2;
    cut.zoom = 2;
    MapViewport past_edge = plain;
    past_edge.cell_x = 120;
    past_edge.cell_y = 118;
    past_edge.screen = {-20, -10, 260, 200}; // clipped to the framebuffer
    const Case cases[] = {
        {"plain", plain, OverlayKind::land_value, false},
        {"rotated with fine scroll", rotated, OverlayKind::catchment, false},
        {"cut and halved", cut, OverlayKind::passenger_demand, true},
        {"past the map's edge", past_edge, OverlayKind::material, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const OverlayGrid grid = test_grid(c.kind);
        Framebuffer8 fb = patterned({210, 160});
        // Has to come before apply, which overwrites fb.
        const Reference ref = python_tint(fb, c.view, palette, heights, grid, c.blind);
        set_colour_blind_overlays(c.blind);
        OverlayTint tint;
        tint.set_palette(palette);
        const std::uint64_t changed = tint.apply(fb, c.view, heights, grid);
        set_colour_blind_overlays(false);
        EXPECT_EQ(changed, ref.changed);
        // Guards against a view that misses the map, where both sides would agree on having done
        // nothing.
        EXPECT_GT(changed, 0u);
        EXPECT_TRUE(std::equal(fb.pixels().begin(), fb.pixels().end(), ref.pixels.begin(), ref.pixels.end()));
    }
}

/// The tint pixel by pixel as the overlay defines it: cells front to back, every pixel of a
/// diamond's bounding box kept by the first cell whose quad holds it; no shared shapes, no runs.
Reference plain_tint(Framebuffer8 fb, const MapViewport& vp, const std::array<std::uint8_t, 768>& palette,
                     std::span<const std::uint8_t> heights, const OverlayGrid& grid) {
    Reference ref;
    const Rect view = clip_rect(vp.screen, fb.size());
    std::vector<bool> visited(static_cast<std::size_t>(fb.width()) * static_cast<std::size_t>(fb.height()));
    const auto mix = [](std::uint8_t base, std::uint8_t over) {
        // Adding 0.5 before the cast rounds to the nearest integer: base 101 and over 200 give
        // 55.55 + 90 + 0.5 = 146.05, so 146. The weights sum to one, so two bytes never mix to
        // more than 255.
        return static_cast<std::int32_t>(0.55 * base + 0.45 * over + 0.5);
    };
    // Starts at 126, giving 127 rows and columns of quads for 128 cells a side. Counting down
    // visits the front cells first, which lets them claim pixels before the cells behind them.
    for (std::int32_t row = 126; row >= 0 && !view.empty(); --row)
        for (std::int32_t column = 126; column >= 0; --column) {
            // Rotation mirrors both axes, so the visiting order on screen stays front to back.
            // Column 126 becomes cell 1 and column 0 becomes cell 127, so rotated views use cells
            // 1 to 127 instead of 0 to 126.
            const Point cell = vp.rotated ? Point{127 - column, 127 - row} : Point{column, row};
            const CellQuad q = cell_quad(vp, heights, cell, {});
            const std::uint8_t level = grid.levels[static_cast<std::size_t>(cell.x + 128 * cell.y)];
            const Rgb over = overlay_colour(grid.kind, level);
            // Takes the extremes of all four corners, because on steep ground any corner may be
            // the highest or lowest on screen. Clamping to the view also keeps the pixel index
            // below within the framebuffer.
            const std::int32_t top = std::max({std::min({q.top.y, q.left.y, q.right.y, q.bottom.y}), view.y});
            const std::int32_t bottom =
                std::min({std::max({q.top.y, q.left.y, q.right.y, q.bottom.y}), view.y + view.height - 1});
            for (std::int32_t y = top; y <= bottom; ++y)
                for (std::int32_t x = std::max(q.left.x, view.x); x <= std::min(q.right.x, view.x + view.width - 1);
                     ++x) {
                    const auto at = static_cast<std::size_t>(y) * static_cast<std::size_t>(fb.width()) +
                                    static_cast<std::size_t>(x);
                    if (visited[at] || !quad_contains(q, {x, y})) continue;
                    // Marked before the level is tested: an untinted cell in front still hides a
                    // tinted one behind it. Moving this below the next line would let the hidden
                    // cell's colour show through.
                    visited[at] = true;
                    if (level < 1 || level > 6) continue;
                    const std::uint8_t old = fb.pixels()[at];
                    const std::uint8_t tinted =
                        nearest_palette_index(palette, mix(palette[3u * old], over.r),
                                              mix(palette[3u * old + 1], over.g), mix(palette[3u * old + 2], over.b));
                    // A pixel whose nearest match is its old index is not counted, although it was
                    // tinted. Each pixel is claimed once, so old is still the colour from before
                    // the tint.
                    ref.changed += tinted != old;
                    fb.pixels()[at] = tinted;
                }
        }
    ref.pixels.assign(fb.pixels().begin(), fb.pixels().end());
    return ref;
}

/// Random heights with flat stretches, gentle slopes, cliffs and stray high bits; random levels in
/// patches, some untinted and some past the scales.
struct RandomMap {
    // Takes the generator by reference, so successive maps continue one sequence and differ. The
    // style is drawn once and holds for the whole map.
    explicit RandomMap(std::mt19937& rng) : heights(128 * 128) {
        const int style = static_cast<int>(rng() % 3);
        for (int y = 0; y < 128; ++y)
            for (int x = 0; x < 128; ++x) {
                int h = 0;
                if (style == 0) h = (x / 9 + y / 13) % 3;                          // terraces
                if (style == 1) h = static_cast<int>(rng() % 64);                  // anything
                if (style == 2) h = (x + y) / 16 % 5 + (rng() % 11 == 0 ? 20 : 0); // slopes and spikes
                // Every style keeps h below 64 (at most 2, 63 and 24), so the random top two bits
                // never mix with the height.
                heights[static_cast<std::size_t>(x + 128 * y)] = static_cast<std::uint8_t>((rng() % 4) << 6 | h);
            }
        grid.kind = static_cast<OverlayKind>(1 + rng() % 5);
        // Each patch writes six levels and the next starts one to six cells later, so there are no
        // gaps and later patches overwrite the tail of earlier ones. With a step of 2, cells 0 and
        // 1 keep the first level and cells 2 to 7 take the second.
        for (std::size_t i = 0; i < grid.levels.size(); i += 1 + rng() % 6) {
            // Gives 0 to 8: 0 is untinted, 1 to 6 are coloured, and 7 and 8 lie past the scales.
            const auto level = static_cast<std::uint8_t>(rng() % 9);
            for (std::size_t k = i; k < std::min(i + 6, grid.levels.size()); ++k)
                grid.levels[k] = level;
        }
    }
    std::vector<std::uint8_t> heights;
    OverlayGrid grid;
};

TEST(OverlayTint, EqualsThePlainTintOnRandomMapsAndViews) {
    std::mt19937 rng(2024);
    OverlayTint tint; // one tint for every case: what it keeps between views must fit each new one
    auto palette = test_palette();
    tint.set_palette(palette);
    int tinted_views = 0;
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        const RandomMap map(rng);
        // Rounds 9, 19 and so on to 59 swap the palette in the middle of the run, so colours
        // remembered for the old one would show as wrong pixels. The shuffle moves single bytes,
        // not triples, which makes new colours rather than reordering the old ones.
        if (round % 10 == 9) {
            palette = test_palette();
            std::shuffle(palette.begin(), palette.end(), rng);
            tint.set_palette(palette);
        }
        // Some views wider than the tint's blocks of pixels, at widths that leave odd tails.
        const bool wide = round % 4 == 0;
        const Size size{static_cast<std::int32_t>(wide ? 500 + rng() % 900 : 40 + rng() % 300),
                        static_cast<std::int32_t>(wide ? 40 + rng() % 100 : 30 + rng() % 250)};
        MapViewport vp;
        vp.cell_x = static_cast<std::int32_t>(rng() % 128);
        vp.cell_y = static_cast<std::int32_t>(rng() % 128);
        vp.origin = {static_cast<std::int32_t>(rng() % 400) - 100, static_cast<std::int32_t>(rng() % 400) - 100};
        // The rectangle may start up to 40 pixels outside the framebuffer, reach past its far
        // edges, or have zero width or height, so clipping and empty views are covered as well.
        vp.screen = {static_cast<std::int32_t>(rng() % 80) - 40, static_cast<std::int32_t>(rng() % 80) - 40,
                     static_cast<std::int32_t>(rng() % (size.width + 100)), static_cast<std::int32_t>(rng() % 320)};
        // About one round in three cuts the map at a level from 0 to 15; the others use top_level.
        vp.level = rng() % 3 == 0 ? static_cast<std::int32_t>(rng() % 16) : top_level;
        vp.zoom = rng() % 3 == 0 ? 2 : 1;
        vp.rotated = rng() % 2 == 0;
        vp.offset = {static_cast<std::int32_t>(rng() % 64) - 32, static_cast<std::int32_t>(rng() % 64) - 32};
        const bool blind = rng() % 4 == 0;
        Framebuffer8 fb(size);
        for (auto& pixel : fb.pixels())
            pixel = static_cast<std::uint8_t>(rng() % 96);
        // Set before both calls, since plain_tint and apply take no colour-blind argument.
        set_colour_blind_overlays(blind);
        const Reference ref = plain_tint(fb, vp, palette, map.heights, map.grid);
        const std::uint64_t changed = tint.apply(fb, vp, map.heights, map.grid);
        set_colour_blind_overlays(false);
        EXPECT_EQ(changed, ref.changed);
        EXPECT_TRUE(std::equal(fb.pixels().begin(), fb.pixels().end(), ref.pixels.begin(), ref.pixels.end()));
        tinted_views += changed > 0;
    }
    EXPECT_GT(tinted_views, 30); // the views mostly show the map, not only its surroundings
}

TEST(OverlayTint, StaysRightWhenAMapHasMoreShapesThanItKeeps) {
    // Heights at random give nearly every cell a shape of its own, far more than are kept between
    // views, so that what is kept is dropped and built again while views go on.
    std::mt19937 rng(77);
    std::vector<std::uint8_t> heights(128 * 128);
    for (auto& height : heights)
        height = static_cast<std::uint8_t>(rng() % 64);
    OverlayGrid grid = test_grid(OverlayKind::material);
    const auto palette = test_palette();
    OverlayTint tint;
    tint.set_palette(palette);
    // The views move from cell (10, 20) to (100, 95) and alternate between plain and rotated, so
    // each one brings in many new shapes.
    for (int view = 0; view < 6; ++view) {
        SCOPED_TRACE(view);
        MapViewport vp;
        vp.cell_x = 10 + 18 * view;
        vp.cell_y = 20 + 15 * view;
        vp.origin = {0, 0};
        vp.screen = {0, 0, 640, 400};
        vp.rotated = view % 2 == 1;
        Framebuffer8 fb = patterned({640, 400});
        // plain_tint works on its own copy, so the apply in the next check still starts from the
        // untinted pattern.
        const Reference ref = plain_tint(fb, vp, palette, heights, grid);
        EXPECT_EQ(tint.apply(fb, vp, heights, grid), ref.changed);
        EXPECT_TRUE(std::equal(fb.pixels().begin(), fb.pixels().end(), ref.pixels.begin(), ref.pixels.end()));
    }
}

TEST(OverlayTint, LeavesPixelsOutsideEveryDiamondAndUntintedGrids) {
    const auto palette = test_palette();
    const auto heights = test_heights();
    MapViewport vp;
    vp.cell_x = 0;
    vp.cell_y = 0;
    vp.origin = {0, 0};
    vp.screen = {0, 0, 120, 80};
    OverlayTint tint;
    tint.set_palette(palette);
    // All levels 0: nothing changes and nothing is counted.
    OverlayGrid empty;
    empty.kind = OverlayKind::land_value;
    Framebuffer8 fb = patterned({120, 80});
    const std::vector<std::uint8_t> before(fb.pixels().begin(), fb.pixels().end());
    EXPECT_EQ(tint.apply(fb, vp, heights, empty), 0u);
    EXPECT_TRUE(std::equal(fb.pixels().begin(), fb.pixels().end(), before.begin()));
    // Above and left of the map's first cells no diamond lies: those pixels keep their colour.
    OverlayGrid all = test_grid(OverlayKind::population_density);
    // One tinted level everywhere, so a pixel that keeps its colour does so because no diamond
    // covers it, not because its cell is untinted.
    all.levels.fill(3);
    // The first apply left fb as it was, so the earlier copy still holds the colours from before
    // this one.
    tint.apply(fb, vp, heights, all);
    for (std::int32_t y = 0; y < 80; ++y)
        for (std::int32_t x = 0; x < 120; ++x) {
            // Searches the 127 by 127 quads directly and stops at the first hit. Pixels inside a
            // diamond are not compared here; the tests against the models cover their colours.
            bool inside = false;
            for (std::int32_t cy = 0; cy < 127 && !inside; ++cy)
                for (std::int32_t cx = 0; cx < 127 && !inside; ++cx)
                    inside = quad_contains(cell_quad(vp, heights, {cx, cy}, {}), {x, y});
            if (!inside) {
                EXPECT_EQ(fb.at({x, y}), before[static_cast<std::size_t>(y * 120 + x)]) << x << "," << y;
            }
        }
}

TEST(OverlayTint, CacheFollowsPaletteKindAndColourBlindSwitch) {
    const auto palette = test_palette();
    const auto heights = test_heights();
    MapViewport vp;
    vp.cell_x = 10;
    vp.cell_y = 10;
    vp.origin = {16, 16};
    vp.screen = {0, 0, 100, 70};
    // Every call starts from the same pattern and a single level, so two results can differ only
    // through the kind, the switch or what the tint holds. The tint is passed by reference so that
    // its state carries over from call to call.
    const auto tinted = [&](OverlayTint& tint, OverlayKind kind, bool blind) {
        set_colour_blind_overlays(blind);
        Framebuffer8 fb = patterned({100, 70});
        OverlayGrid grid = test_grid(kind);
        grid.levels.fill(2);
        tint.apply(fb, vp, heights, grid);
        set_colour_blind_overlays(false);
        return std::vector<std::uint8_t>(fb.pixels().begin(), fb.pixels().end());
    };
    for (const OverlayKind kind : {OverlayKind::land_value, OverlayKind::population_density,
                                   OverlayKind::passenger_demand, OverlayKind::catchment, OverlayKind::material}) {
        OverlayTint tint;
        tint.set_palette(palette);
        // The same tint draws both pictures in turn, so colours kept from the normal one would
        // make the second wrong.
        const auto normal = tinted(tint, kind, false);
        const auto blind = tinted(tint, kind, true);
        const bool has_blind_scale = kind == OverlayKind::land_value || kind == OverlayKind::passenger_demand;
        // Works in both directions: the two kinds with a scale of their own must change, and the
        // other three must stay exactly the same.
        EXPECT_EQ(normal != blind, has_blind_scale) << static_cast<int>(kind);
    }
    // The same palette bytes keep the cache; other bytes give other colours.
    OverlayTint tint;
    tint.set_palette(palette);
    const auto first = tinted(tint, OverlayKind::catchment, false);
    tint.set_palette(palette);
    EXPECT_EQ(tinted(tint, OverlayKind::catchment, false), first);
    auto other = palette;
    for (auto& byte : other)
        byte = static_cast<std::uint8_t>(255 - byte);
    tint.set_palette(other);
    EXPECT_NE(tinted(tint, OverlayKind::catchment, false), first);
}

TEST(OverlayTint, LevelsAndColours) {
    struct Case {
        std::uint32_t value, maximum, level;
    };
    // The expected levels fit five steps rounded up: 3 of 10 is 1.5 steps, so level 2. A zero
    // value or zero maximum gives 0, and 50 of 10 stays at 5. In the last case, five times the
    // value would wrap in 32 bits.
    const Case cases[] = {
        {10, 10, 5}, {1, 10, 1}, {3, 10, 2}, {0, 10, 0}, {5, 0, 0}, {50, 10, 5}, {4294967295u, 4294967295u, 5}};
    for (const Case& c : cases)
        EXPECT_EQ(overlay_level(c.value, c.maximum), c.level) << c.value << "/" << c.maximum;
    EXPECT_EQ(overlay_colour(OverlayKind::catchment, 6), (Rgb{255, 230, 60}));
    // A level past the scale, or the kind none, yields a default Rgb.
    EXPECT_EQ(overlay_colour(OverlayKind::catchment, 7), (Rgb{}));
    EXPECT_EQ(overlay_colour(OverlayKind::none, 1), (Rgb{}));
    set_colour_blind_overlays(true);
    EXPECT_EQ(overlay_colour(OverlayKind::land_value, 1), (Rgb{253, 231, 37}));
    EXPECT_EQ(overlay_colour(OverlayKind::material, 1), (Rgb{230, 200, 150}));
    // The checks above are EXPECT, which carry on after a failure, so this reset is reached even
    // when one of them fails.
    set_colour_blind_overlays(false);
}

} // namespace
