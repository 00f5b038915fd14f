#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include <vlm/app/data_error.hpp>
#include <vlm/app/import_screen.hpp>
#include <vlm/app/loaded_data.hpp>
#include <vlm/app/map_painter.hpp>
#include <vlm/formats/bitmap_font.hpp>
#include <vlm/formats/message_table.hpp>
#include <vlm/formats/r9fmt.hpp>

#include "map_fixtures.hpp"
#include "test_support.hpp"
#include "twin_game.hpp"

using namespace vlm;
namespace fs = std::filesystem;

namespace {

std::string error_of(const fs::path& path) {
    try {
        app::read_program_file(path);
    } catch (const app::DataError& e) {
        return e.what();
    }
    return "no error";
}

} // namespace

TEST(ProgramFile, ReadsRegularFilesUpToTheLimitAndNeverWaits) {
    test::TempDir dir;
    test::write_file(dir / "_.EXE", "MZ program");
    EXPECT_EQ(app::read_program_file(dir / "_.EXE"),
              (std::vector<std::uint8_t>{'M', 'Z', ' ', 'p', 'r', 'o', 'g', 'r', 'a', 'm'}));
    // A pipe under the name would block a plain open until someone writes to it.
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    EXPECT_EQ(error_of(dir / "pipe"), (dir / "pipe").string() + ": not a regular file");
    fs::create_directory(dir / "folder");
    EXPECT_EQ(error_of(dir / "folder"), (dir / "folder").string() + ": not a regular file");
    // The system's own wording, which follows the locale the tests also run under.
    EXPECT_EQ(error_of(dir / "missing"),
              (dir / "missing").string() + ": cannot open: " + std::generic_category().message(ENOENT));
    // Sparse: the size is refused before any byte is read.
    test::write_file(dir / "big", "");
    fs::resize_file(dir / "big", app::max_program_file_bytes + 1);
    EXPECT_EQ(error_of(dir / "big"), (dir / "big").string() + ": 16777217 bytes, more than the limit of 16777216");
}

// The other edition's program file is looked up in the builds the program was started with, as
// the data's own is: the twin's builds are not among the shipped ones.
TEST(LoadedData, TheOtherEditionsClockNamesComeFromABuildOfTheProgramsTable) {
    test::TempDir dir;
    const fs::path game = dir / "game";
    test::run_tool_ok({"python3", VLM_GAME_DATA_SCRIPT, game.string(), "--files-writer", VLM_GAME_FILES});
    const fs::path english = game / "editions" / "en-twin";
    test::write_file(english / "manifest.tsv", "format\t1\npriority\t20\nlanguage\ten\n");
    fs::create_directories(english / "files");
    const fs::path german = game / "editions" / "de-twin" / "files";
    for (const char* name : {"R9.FMT", "_.EXE"})
        fs::copy_file(german / name, english / "files" / name);
    const auto data = std::make_unique<app::LoadedData>(game, cli::test::sim_run_exe_builds());
    EXPECT_EQ(data->game_data.language, app::Language::de);
    ASSERT_TRUE(data->other_texts);
    EXPECT_EQ(data->other_texts->edition, "en-twin");
    ASSERT_TRUE(data->other_texts->clock_names);
    EXPECT_EQ(data->other_texts->clock_names->weekdays[1], "DIE");
    EXPECT_EQ(data->other_texts->clock_names->months[11], "DEZ");
}

TEST(RendererPainter, KeepsTheRowBelowAHalfSizeView) {
    render::MapGraphics graphics = render::test::patterned_graphics();
    // Half-size ground masks that reach their last row, where a view's half-size ground spills over.
    std::fill(graphics.masks_half.begin(), graphics.masks_half.end(), std::uint8_t{2});
    world::GameTables tables = cli::test::twin_tables();
    // Slope tables that put each cell's ground on screen, 12 rows high and without sides.
    auto& art = tables.art;
    std::fill(art.slope_shapes.begin(), art.slope_shapes.end(), std::uint16_t{0});
    std::fill(art.slope_shape_table.begin(), art.slope_shape_table.end(), std::uint16_t{8});
    std::fill(art.words_441e.begin(), art.words_441e.end(), std::uint16_t{12});
    for (auto* offsets : {&art.words_444c, &art.words_4456, &art.words_4460})
        std::fill(offsets->begin(), offsets->end(), std::uint16_t{16});
    std::fill(art.words_4556.begin(), art.words_4556.end(), std::uint16_t{5});
    std::fill(art.slope_colours.begin(), art.slope_colours.end(), std::uint16_t{0});
    std::fill(art.words_4500.begin(), art.words_4500.end(), std::uint16_t{0});
    world::MapFiles files = render::test::empty_map_files();
    // Ground of every cell type, each with a ground-cut level, on corners at most two apart in
    // height: steeper cells draw no ground.
    for (std::uint32_t type = 0; type < files.db.size() / 16; ++type)
        render::test::set_db(files, type, 3, 52);
    for (std::size_t i = 0; i < files.mh.size(); ++i) {
        files.mb[i] = static_cast<std::uint8_t>(i * 37 % 251);
        files.mh[i] = static_cast<std::uint8_t>(12 + i * 13 % 3);
    }
    const world::MapData map(files, "m");
    render::MapViewport viewport;
    viewport.zoom = 2;
    viewport.origin = {0, 0};
    viewport.cell_x = 20;
    viewport.cell_y = 20;

    struct Case {
        render::Rect screen;
        bool row_kept;
    };
    const Case cases[] = {
        {{0, 0, 640, 400}, true},   // row 400 lies inside the framebuffer
        {{0, 0, 640, 480}, false},  // ends at the last row: nothing to keep
        {{0, 0, -1, 400}, true},    // -1: to the end of the row
        {{-8, 0, 640, 400}, false}, // left of the framebuffer
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::array{c.screen.x, c.screen.width, c.screen.height}));
        viewport.screen = c.screen;
        app::RendererPainter painter(graphics, tables);
        EXPECT_EQ(painter.default_view_state.code_base, 4);
        render::Framebuffer8 plain({640, 480}, 3);
        render::MapRenderer plain_renderer(graphics, tables);
        plain_renderer.draw(plain, map, viewport, painter.default_view_state);
        // The plain draw writes the row below the view: the painter has something to keep.
        if (c.row_kept) {
            EXPECT_FALSE(plain_renderer.row_below().empty());
        }
        render::Framebuffer8 kept({640, 480}, 3);
        painter.draw(kept, map, viewport);
        const std::int32_t row = c.screen.y + c.screen.height;
        if (c.screen.width > 0) {
            EXPECT_FALSE(
                std::all_of(plain.pixels().begin(), plain.pixels().end(), [](std::uint8_t p) { return p == 3; }));
        }
        if (c.row_kept) {
            const auto line = kept.pixels().subspan(static_cast<std::size_t>(row) * 640, 640);
            EXPECT_TRUE(std::all_of(line.begin(), line.end(), [](std::uint8_t p) { return p == 3; }));
            // Everything above the row is the plain draw.
            EXPECT_TRUE(std::equal(kept.pixels().begin(), kept.pixels().begin() + row * 640, plain.pixels().begin()));
        } else {
            EXPECT_TRUE(std::equal(kept.pixels().begin(), kept.pixels().end(), plain.pixels().begin()));
        }
    }
}

TEST(RendererPainter, EachKitIsASnapshotOfItsOwn) {
    render::MapGraphics graphics = render::test::patterned_graphics();
    world::GameTables tables = cli::test::twin_tables();
    const app::RendererPainter painter(graphics, tables);
    const auto first = painter.render_kit();
    const auto second = painter.render_kit();
    ASSERT_TRUE(first && second);
    EXPECT_NE(first.get(), second.get());
    const auto pixel = graphics.sprites[5].pixels;
    graphics.sprites[5].pixels.assign(pixel.size(), 9);
    tables.footprints[0] ^= 0xFF;
    EXPECT_EQ(first->graphics.sprites[5].pixels, pixel);
    EXPECT_NE(first->tables.footprints[0], tables.footprints[0]);
}

TEST(ImportSources, TypedPathsAndTheirComparison) {
    EXPECT_EQ(app::trim_path_text("  \"/media/cd/game.cue\"\t"), "/media/cd/game.cue");
    EXPECT_EQ(app::trim_path_text(" \" \"\t "), "");
    EXPECT_EQ(app::trim_path_text("a b"), "a b");
    EXPECT_TRUE(app::same_source("/media//cd/", "/media/cd/"));
    EXPECT_TRUE(app::same_source("game", "game"));
    EXPECT_FALSE(app::same_source("/media/CD", "/media/cd"));
    EXPECT_FALSE(app::same_source("/media/cd/", "/media/cd"));
}

// The window descriptions, the fonts and the message files are refused by their size before they
// are read, with the file and both numbers in what the player is told.
TEST(LoadedData, RefusesAWindowFileOrFontAboveItsLimit) {
    test::TempDir dir;
    const fs::path game = dir / "game";
    test::run_tool_ok({"python3", VLM_GAME_DATA_SCRIPT, game.string(), "--files-writer", VLM_GAME_FILES});
    const auto find = [&](const std::string& name) {
        for (const auto& entry : fs::recursive_directory_iterator(game))
            if (entry.path().filename() == name) return entry.path();
        return fs::path();
    };
    using formats::max_font_bytes;
    using formats::max_message_table_bytes;
    using formats::max_r9fmt_bytes;
    struct Case {
        std::string name;
        std::uint64_t size, limit;
    };
    const Case cases[] = {
        {"R9.FMT", max_r9fmt_bytes + 1, max_r9fmt_bytes},
        {"R9.FMT", 10ull << 30, max_r9fmt_bytes}, // sparse: no room on the disk, and never read
        {"ASC16L.M16", max_font_bytes + 32, max_font_bytes},
        {"ASC08S.M08", 10ull << 30, max_font_bytes},
        {"DIALH.TXT", max_message_table_bytes + 1, max_message_table_bytes},
        {"PNAME.TXT", 10ull << 30, max_message_table_bytes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " " + std::to_string(c.size));
        const fs::path file = find(c.name);
        ASSERT_FALSE(file.empty());
        const std::string original = test::read_file(file);
        fs::resize_file(file, c.size);
        std::string error = "no error";
        try {
            app::LoadedData data(game, cli::test::sim_run_exe_builds());
        } catch (const std::exception& e) {
            error = e.what();
        }
        EXPECT_NE(error.find(file.string() + ": " + std::to_string(c.size) + " bytes, more than the limit of " +
                             std::to_string(c.limit)),
                  std::string::npos)
            << error;
        test::write_file(file, original);
    }
}

TEST(LoadedData, SpritesTheArtReplacesShowAtBothSizes) {
    test::TempDir dir;
    const fs::path game = dir / "game";
    test::run_tool_ok({"python3", VLM_GAME_DATA_SCRIPT, game.string(), "--files-writer", VLM_GAME_FILES});
    const auto data = std::make_unique<app::LoadedData>(game, cli::test::sim_run_exe_builds());
    world::MapFiles files = render::test::empty_map_files();
    for (std::uint32_t type = 0; type < files.db.size() / 16; ++type)
        render::test::set_db(files, type, 1, static_cast<std::uint8_t>(60 + type % 150));
    for (std::size_t i = 0; i < files.mb.size(); ++i)
        files.mb[i] = static_cast<std::uint8_t>(i * 37 % 251);
    const world::MapData map(files, "m");
    render::MapViewport viewport;
    viewport.screen = {0, 0, 640, 400};
    viewport.zoom = 2;
    viewport.cell_x = 20;
    viewport.cell_y = 20;
    const auto half_size = [&](app::MapPainter& painter) {
        render::Framebuffer8 framebuffer({640, 480}, 3);
        painter.draw(framebuffer, map, viewport);
        return std::vector<std::uint8_t>(framebuffer.pixels().begin(), framebuffer.pixels().end());
    };
    const auto full_size = [&] {
        render::Framebuffer8 framebuffer({640, 480}, 3);
        for (std::uint16_t code = 0; code < 256; ++code)
            data->sprite_painter->draw(framebuffer, code, {64 + code % 16 * 32, 64 + code / 16 * 24}, 0,
                                       {0, 0, 640, 480});
        return std::vector<std::uint8_t>(framebuffer.pixels().begin(), framebuffer.pixels().end());
    };
    // Drawn once, so that the half-size sprites are prepared, and a picture is cached.
    const auto half_before = half_size(*data->painter);
    const auto full_before = full_size();
    data->sprite_painter->cache[1] = {1, 2, 3};

    // The art puts other sprites in place (as a mod layer's would be): every drawn pixel of each
    // sprite changes colour.
    for (auto& sprite : data->art->base_sprites)
        for (auto& p : sprite.pixels)
            if (p != 0) p = static_cast<std::uint8_t>(p % 7 + 200);
    data->art->apply_mods(nullptr);

    const auto half_after = half_size(*data->painter);
    app::RendererPainter fresh(data->map_graphics, data->tables);
    // Compared whole, without printing the framebuffers.
    EXPECT_TRUE(half_after != half_before);
    EXPECT_TRUE(half_after == half_size(fresh));
    EXPECT_TRUE(full_size() != full_before);
    EXPECT_TRUE(data->sprite_painter->cache.empty());
}
