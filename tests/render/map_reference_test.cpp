/*
 * Checks MapRenderer pixel for pixel against a Python model of the same drawing. ReferenceScene
 * builds one random map with its graphics and tables, keeps it in memory for the renderer and
 * writes it to a temporary folder for the script. For each view the test draws into a framebuffer,
 * runs the script on the same viewport and compares the two 640 x 480 images byte by byte. Both
 * sides must see the same scene, so changes to it belong before the writes at the end of the
 * constructor.
 */
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <vlm/render/camera.hpp>
#include <vlm/render/map_renderer.hpp>

#include "map_fixtures.hpp"
#include "test_support.hpp"

namespace {

using namespace vlm::render;

/// Codes without drawing rules of their own, which the reference model draws as plain sprites.
bool plain_code(int c) {
    // A code let through here can turn up in stacks, tracks and turned forms: 120 can, while 115
    // falls in 112..119 and cannot.
    return c >= 2 && c != 15 && c != 31 && !(c >= 48 && c <= 50) && !(c >= 52 && c <= 54) && c != 56 && c != 59 &&
           !(c >= 112 && c <= 119) && !(c >= 150 && c <= 167) && c != 179 && c != 188 && c != 189 && c != 199 &&
           c != 255;
}

struct ReferenceScene {
    vlm::test::TempDir dir;
    MapGraphics graphics = test::patterned_graphics();
    vlm::world::GameTables tables;
    vlm::world::MapFiles files = test::empty_map_files();

    ReferenceScene() {
        // The fixed seed gives the same scene on every run; adding or moving one rng() call
        // changes everything drawn after it.
        std::mt19937 rng(7);
        std::vector<std::uint8_t> plain;
        for (int c = 0; c < 256; ++c)
            if (plain_code(c)) plain.push_back(static_cast<std::uint8_t>(c));
        const auto pick = [&] { return plain[rng() % plain.size()]; };
        for (std::size_t c = 0; c < 256; ++c) {
            // Two-part classes only where the code before is plain too.
            const int classes[] = {0, 1, 1, 4, 8, -3, 5, 9, 2};
            int t = classes[rng() % std::size(classes)];
            // Code 60 falls back to class 1, for example, because 59 is not plain; testing c > 0
            // first keeps code 0 from looking at -1.
            if ((t == 5 || t == 9) && !(c > 0 && plain_code(static_cast<int>(c) - 1))) t = 1;
            // Class -3 is stored as 253 and becomes negative again when the byte is read as
            // signed.
            tables.art.bytes_1d32[c] = static_cast<std::uint8_t>(t);
            tables.art.bytes_32f4[c] = static_cast<std::uint8_t>(rng() % 2);
        }
        // Turned forms are plain codes too, so the turned views need no extra drawing rules.
        for (std::size_t c = 0; c < 244; ++c)
            tables.art.bytes_3454[c] = pick();
        // An entry picks a sprite within the code's own group of 64: code 100 with entry 2 is
        // drawn as sprite 66, mirrored.
        for (std::size_t i = 0; i < 512; ++i)
            if (rng() % 5 == 0) graphics.mirror_table[i] = static_cast<std::uint8_t>(rng() % 64);
        for (std::size_t i = 0; i < 512; ++i)
            graphics.wide_flags[i] = static_cast<std::uint8_t>(rng() % 2);
        // Types 1 to 39 match the rng() % 40 of the cells below, as entries 1 to 29 match the % 30
        // of the tracks.
        for (std::uint32_t type = 1; type < 40; ++type)
            for (int level = 0; level < 16; ++level)
                if (rng() % 3 == 0) test::set_db(files, type, level, pick());
        for (std::uint32_t entry = 1; entry < 30; ++entry)
            for (int level = 0; level < 12; ++level)
                if (rng() % 3 == 0) test::set_dr(files, entry, level, pick());
        for (std::int32_t y = 0; y < 128; ++y)
            for (std::int32_t x = 0; x < 128; ++x) {
                const auto i = static_cast<std::size_t>(128 * y + x);
                test::set_cell_type(files, x, y, static_cast<std::uint32_t>(rng() % 40));
                if (rng() % 4 == 0) test::set_track(files, x, y, static_cast<std::uint32_t>(rng() % 30));
                // Heights step through 8, 12, 16, 20 and 24 in blocks of 9 x 13 cells: x 20, y 30
                // gives (2 + 2) % 5 * 4 + 8 = 24.
                const int hill = 8 + (x / 9 + y / 13) % 5 * 4;
                // The orientation takes the top two bits and the height the low six; the largest
                // height, 24 + 2, fits.
                files.mh[i] = static_cast<std::uint8_t>((rng() % 4) << 6 | (hill + (rng() % 7 == 0 ? 2 : 0)));
            }
        // Set after the loop, which would otherwise overwrite it.
        files.mh[128 * 40 + 50] = 3; // a hole
        test::write_graphics_folder(graphics, dir / "scene");
        // The renderer gets all of files but the script only these layers, so filling another one
        // above would make the two sides differ.
        const std::pair<const char*, const std::vector<std::uint8_t>*> layers[] = {{"MB.DAT", &files.mb},
                                                                                   {"MR.DAT", &files.mr},
                                                                                   {"MH.DAT", &files.mh},
                                                                                   {"DB.DAT", &files.db},
                                                                                   {"DR.DAT", &files.dr}};
        for (const auto& [name, bytes] : layers)
            vlm::test::write_file(dir / "scene" / name, std::string(bytes->begin(), bytes->end()));
        // The tables follow each other without header or lengths, so their order here is the
        // format the script reads.
        std::string t;
        t.append(tables.art.bytes_1d32.begin(), tables.art.bytes_1d32.end());
        t.append(tables.art.bytes_32f4.begin(), tables.art.bytes_32f4.end());
        t.append(tables.art.bytes_3454.begin(), tables.art.bytes_3454.end());
        vlm::test::write_file(dir / "scene" / "TABLES.BIN", t);
    }

    std::string reference(const MapViewport& vp) {
        // Every call uses this one path, so the result is read into memory before the next view.
        const std::string out = (dir / "ref.bin").string();
        const auto argv = test::map_reference_command(std::string(VLM_RENDER_TEST_DIR) + "/map_reference.py",
                                                      dir / "scene", vp, {640, 480}, out);
        vlm::test::run_tool_ok(argv);
        return vlm::test::read_file(out);
    }
};

TEST(MapRendererReference, EqualsThePythonModel) {
    ReferenceScene scene;
    MapRenderer renderer(scene.graphics, scene.tables);
    const vlm::world::MapData map(scene.files, "scene");
    struct Case {
        const char* what;
        MapViewport view;
    };
    auto offset = viewport_for({{30, 40}, {13, 5}}, {32, 16, 448, 432}, 15, 1, false);
    // Starts 20 pixels left of the framebuffer and ends at row 700, below its last row 479.
    auto clipped = viewport_for({{60, 20}, {0, 0}}, {-20, 100, 300, 600}, 15, 1, false);
    auto cut = viewport_for({{20, 50}, {0, 0}}, {32, 16, 448, 432}, 3, 1, false);
    auto half = viewport_for({{10, 10}, {7, 3}}, {32, 16, 448, 432}, 15, 2, false);
    auto turned = viewport_for({{40, 30}, {0, 0}}, {32, 16, 448, 432}, 15, 1, true);
    auto turned_cut_half = viewport_for({{5, 0}, {0, 0}}, {40, 24, 600, 400}, 5, 2, true);
    auto corner = viewport_for({{100, 90}, {31, 7}}, {0, 0, 640, 480}, 15, 1, false);
    const Case cases[] = {{"offset", offset},
                          {"clipped", clipped},
                          {"cut", cut},
                          {"half", half},
                          {"turned", turned},
                          {"turned cut half", turned_cut_half},
                          {"bottom-right corner", corner}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts as all 0, so the comparison also catches pixels written outside the view.
        Framebuffer8 fb({640, 480});
        renderer.draw(fb, map, c.view, {});
        const std::string want = scene.reference(c.view);
        // Stops the test here, because the loop below indexes the framebuffer by the size of want.
        ASSERT_EQ(want.size(), fb.pixels().size());
        std::size_t differ = 0, first = want.size();
        // The cast matters where char is signed: a byte of 200 would otherwise compare as -56.
        for (std::size_t i = 0; i < want.size(); ++i)
            if (static_cast<std::uint8_t>(want[i]) != fb.pixels()[i]) {
                ++differ;
                first = std::min(first, i);
            }
        // One message per view: a first difference at index 12850 reads as x 50, y 20.
        EXPECT_EQ(differ, 0u) << "first at x " << first % 640 << " y " << first / 640;
        // Two blank images would also be equal, so some pixels must have been drawn.
        std::size_t drawn = 0;
        for (const auto p : fb.pixels())
            drawn += p != 0;
        EXPECT_GT(drawn, 1000u);
    }
}

} // namespace
