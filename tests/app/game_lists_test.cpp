// The System menu's map and slot lists: how long the save list grows, the drives of the maps, the
// rows of each list in both presentations and languages, and the slots' thumbnails.
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include <vlm/app/game_app.hpp>
#include <vlm/app/game_art.hpp>
#include <vlm/app/game_lists.hpp>
#include <vlm/app/save_store.hpp>
#include <vlm/app/session.hpp>
#include <vlm/app/user_dirs.hpp>
#include <vlm/formats/checksum.hpp>
#include <vlm/ui/desktop.hpp>
#include <vlm/ui/system_menu.hpp>

#include "game_app_fixture.hpp"
#include "test_support.hpp"

namespace fs = std::filesystem;
using namespace vlm;

namespace {

// Checks the lists in two ways: the pure functions for row counts, drive letters and row texts are
// fed made-up values, and a running GameApp is asked for its rows after real saves to disk. A list
// is chosen by its System menu row and, for loading, by load_drive, after which list_rows,
// slot_entries and draw_list_extra work on that choice. Thumbnails are judged by painting over a
// blank area of the framebuffer and counting the changed pixels, so that area must be filled with
// 255 before the first draw.
constexpr std::int64_t frame_us = 16'667;
constexpr std::uint16_t new_game_list = ui::menu_row::new_game;
constexpr std::uint16_t load_list = ui::menu_row::load_game;
constexpr std::uint16_t save_list = ui::menu_row::save_game;

/// The pixels that a row's thumbnail painted over a blank (255) box, the first row's at (100, 100)
/// and each row 20 pixels below the one before.
int thumbnail_pixels(ui::Desktop& desktop, std::int32_t row = 0) {
    // The area looked at is 24 by 16 pixels inside the row's box. A thumbnail pixel that is itself
    // 255 is not counted, so the result only tells whether something was drawn, not how much.
    int drawn = 0;
    for (std::int32_t y = 101 + 20 * row; y < 117 + 20 * row; ++y)
        for (std::int32_t x = 104; x < 128; ++x)
            drawn += desktop.canvas.framebuffer().at({x, y}) != 255;
    return drawn;
}

// The count grows in fives from 10 up to 40, covering the highest used slot and leaving five rows
// free. Five used slots fit in 10, a sixth needs 11 and so gives 15. Slot 12 alone also forces 15,
// and slot 36 forces 40, while slot 35 just fits in 35.
TEST(GameLists, TheSaveListKeepsFiveFreeRowsWhileItCanGrow) {
    struct Row {
        std::vector<int> used;
        std::uint32_t rows;
    };
    // clang-format off
    const Row rows[] = {
        {{},               10},
        {{1, 2, 3, 4, 5},  10},
        {{1, 2, 3, 4, 5, 6}, 15},
        {{1, 2, 12},       15},
        {{10},             10},
        {{11},             15},
        {{36},             40},
        {{35},             35},
    };
    // clang-format on
    for (const Row& r : rows) {
        std::array<bool, 40> occupied{};
        // Slots are numbered from 1, the array from 0.
        for (const int n : r.used)
            occupied[static_cast<std::size_t>(n - 1)] = true;
        EXPECT_EQ(app::save_list_rows(occupied), r.rows) << ::testing::PrintToString(r.used);
    }
}

TEST(GameLists, MapsAreGroupedByTheirDrives) {
    // clang-format off
    const std::pair<std::size_t, char> drives[] = {{0, 'D'}, {1, 'C'}, {2, 'E'}, {9, 'L'}, {10, 'N'}, {12, 'P'}};
    // clang-format on
    for (const auto& [k, drive] : drives)
        EXPECT_EQ(app::edition_drive(k), drive) << k;

    // Two editions and one mod, interleaved on purpose, so that grouping has to collect maps that
    // do not lie next to each other.
    std::vector<app::GameMap> maps(5);
    maps[0].edition = "de-cd";
    maps[1].mod = "rails";
    maps[2].edition = "en-floppy";
    maps[3].edition = "de-cd";
    maps[4].mod = "rails";
    // The indices of the maps to group. The groups below hold such indices too, not positions
    // within a group.
    const std::vector<std::size_t> all = {0, 1, 2, 3, 4};
    const std::vector<app::MapGroup> groups = app::group_maps(maps, all);
    // The first edition leads, the mods' maps follow, the second edition comes last.
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0], (app::MapGroup{'D', {0, 3}}));
    EXPECT_EQ(groups[1], (app::MapGroup{'M', {1, 4}}));
    EXPECT_EQ(groups[2], (app::MapGroup{'C', {2}}));
}

TEST(GameLists, SlotRowsShowTheSaveTimeOrTheGameDate) {
    app::SlotInfo info;
    info.used = true;
    info.year = 3;
    info.month = 7;
    info.day = 9;
    info.hour = 14;
    info.minute = 5;
    info.scenario = 4;
    EXPECT_EQ(app::slot_row_text("MEIN SPIEL", "", info), "MEIN SPIEL\v3-07-09 14:05");
    // Month 13 and hour 99 make the time invalid, so it is treated like a missing one and the
    // game's date is shown.
    EXPECT_EQ(app::slot_row_text("X", "2026-13-40T99:00:00Z", info), "X\v3-07-09 14:05");
    const std::string stamped = app::slot_row_text("X", "2026-06-01T12:00:00Z", info);
    // The text depends on the machine's time zone, so the expected value comes from the same
    // formatter, and the next line pins only its length.
    EXPECT_EQ(stamped, "X\v" + app::format_local_timestamp("2026-06-01T12:00:00Z"));
    EXPECT_EQ(stamped.size(), std::string("X\v2026-06-01 12:00:00").size());

    // Only used and the language change, while the date stays that of the info above. The German
    // row leaves the minutes at 00, the English one shows 14:05. An empty slot is a line of dashes
    // in German and an empty text in English.
    struct Row {
        bool used;
        bool german;
        std::string_view text;
    };
    // clang-format off
    const Row rows[] = {
        {false, true,  "PL\t-\t-- --- -----\t--:--"},
        {false, false, ""},
        {true,  true,  "PL\t4\t09 JUL J 003\t14:00"},
        {true,  false, "MAP4 Y 003 JUL 09 14:05"},
    };
    // clang-format on
    for (const Row& r : rows) {
        info.used = r.used;
        EXPECT_EQ(app::classic_slot_row(info, "JUL", r.german), r.text) << r.used << r.german;
    }
}

// A fixture of its own name, since GoogleTest does not allow TEST and TEST_F to share one suite
// name.
class GameListsOverData : public test::GameAppOverGeneratedData {};

TEST_F(GameListsOverData, TheLoadAndSaveListsShowTheSlots) {
    const auto app = make_app();
    const app::GameArt* art = data_->art.get();
    // The lambda keeps a plain pointer to the art that data_ holds, so data_ must outlive the
    // app's use of the lookup.
    app->palette_lookup = [art](const app::PaletteChoice& choice) { return art->palette(choice.file, choice.index); };
    app->frame(frame_us, false);
    EXPECT_TRUE(app->list_rows(load_list).empty());
    ASSERT_TRUE(app->new_game(0));
    app->frame(frame_us, false);
    ASSERT_TRUE(app->save_slot(2, "MEIN SPIEL"));
    ASSERT_TRUE(app->save_slot(12, ""));
    // Two autosaves, so that their order can be checked below.
    ASSERT_TRUE(app->autosave());
    ASSERT_TRUE(app->autosave());

    // The saves in slot order; the slot without a label shows the map's name.
    std::vector<std::string> rows = app->list_rows(load_list);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_TRUE(rows[0].starts_with("MEIN SPIEL\v")) << rows[0];
    // An empty name column would begin with the separator, so this shows that the map's name
    // stepped in for the missing label.
    EXPECT_FALSE(rows[1].starts_with("\v")) << rows[1];
    // The autosaves newest first, with an empty name column.
    app->load_drive = 1;
    const std::vector<app::SlotRef> autos = app->slot_entries(load_list);
    ASSERT_EQ(autos.size(), 2u);
    EXPECT_EQ(autos[0].number, 2u);
    EXPECT_EQ(autos[1].number, 1u);
    EXPECT_TRUE(app->list_rows(load_list)[0].starts_with("\v"));
    EXPECT_EQ(app->list_drive(load_list), 'A');
    app->load_drive = 2;
    EXPECT_TRUE(app->list_rows(load_list).empty());
    EXPECT_EQ(app->list_drive(load_list), 'S');

    // Slots 2 and 12 in use: the save list offers 15, the empty ones as "--".
    rows = app->list_rows(save_list);
    ASSERT_EQ(rows.size(), 15u);
    EXPECT_EQ(rows[0], "--\v\v");
    EXPECT_TRUE(rows[1].starts_with("MEIN SPIEL\v"));

    // A malformed save time shows the game's date.
    const fs::path slot2 = app::save_slot_name(app->run_options.dirs, 2);
    app::SlotMeta meta = *app::read_slot_meta(slot2);
    // Only the time is spoilt. The label must still be read from the same file.
    meta.saved_at = "yesterday";
    test::write_file(slot2 / "SLOT.JSON", app::slot_meta_to_json(meta));
    const app::SlotInfo info = app::read_slot_info(slot2);
    EXPECT_EQ(app->slot_row({app::SlotKind::named, 2}), fmt::format("MEIN SPIEL\v{}-{:02}-{:02} {:02}:{:02}", info.year,
                                                                    info.month, info.day, info.hour, info.minute));
    EXPECT_EQ(info.year, 1);

    // The thumbnails are drawn beside the rows and read once until their file changes.
    app->load_drive = 0;
    ui::Desktop& desktop = *app->screen_desktop;
    const std::vector<render::Rect> boxes = {{100, 100, 200, 18}, {100, 120, 200, 18}};
    // One fill covers the thumbnail areas of both rows.
    desktop.canvas.framebuffer().fill({100, 100, 40, 40}, 255);
    app->draw_list_extra(desktop, load_list, 0, boxes);
    const int drawn = thumbnail_pixels(desktop);
    EXPECT_GT(drawn, 0);
    EXPECT_EQ(app->thumb_cache.size(), 2u);
    // The cached file time. If the second draw left it unchanged, the entry still matches the
    // file.
    const auto cached = app->thumb_cache.begin()->second.written;
    app->draw_list_extra(desktop, load_list, 0, boxes);
    EXPECT_EQ(app->thumb_cache.begin()->second.written, cached);
}

TEST_F(GameListsOverData, TheLoadListReadsTheSlotsFilesThroughLinks) {
    const auto app = make_app();
    const app::GameArt* art = data_->art.get();
    app->palette_lookup = [art](const app::PaletteChoice& choice) { return art->palette(choice.file, choice.index); };
    ASSERT_TRUE(app->new_game(0));
    app->frame(frame_us, false);
    ASSERT_TRUE(app->save_slot(2, "MEIN SPIEL"));
    // The slot's name and picture kept elsewhere, the slot holding links to them.
    const fs::path slot = app::save_slot_name(app->run_options.dirs, 2);
    const fs::path elsewhere = app->run_options.dirs.root / "elsewhere";
    fs::create_directories(elsewhere);
    // Both files are moved away and linked back under their old names, so the row's text and its
    // picture each have to be read through a link.
    for (const std::string_view name : {app::slot_meta_file_name, app::thumbnail_file_name}) {
        fs::rename(slot / name, elsewhere / name);
        fs::create_symlink(elsewhere / name, slot / name);
    }

    const std::vector<std::string> rows = app->list_rows(load_list);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(rows[0].starts_with("MEIN SPIEL\v")) << rows[0];
    ui::Desktop& desktop = *app->screen_desktop;
    desktop.canvas.framebuffer().fill({100, 100, 40, 40}, 255);
    const std::vector<render::Rect> boxes = {{100, 100, 200, 18}};
    app->draw_list_extra(desktop, load_list, 0, boxes);
    const int drawn = thumbnail_pixels(desktop);
    EXPECT_GT(drawn, 0) << "the thumbnail is drawn";
}

/// The file's PNG with a text chunk before its end chunk that makes it `size` bytes long.
std::string png_of_size(const std::string& png, std::size_t size) {
    // A PNG chunk has 4 bytes each for length, type and checksum around its data. The end chunk
    // has no data, so it is exactly those 12 bytes and can be cut off by size.
    constexpr std::size_t chunk_frame = 12, end_chunk = 12;
    std::string chunk = "tEXt";
    // The new size must be at least the old one plus 12, or the unsigned subtraction wraps around.
    // A file of 1000 bytes brought to 1100 gets 88 filler bytes.
    chunk.append(size - png.size() - chunk_frame, 'x');
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(chunk.data());
    // The checksum covers the type and the data but not the length, which is why the chunk text
    // already starts with its type.
    const std::uint32_t crc = formats::crc32_update({bytes, chunk.size()}, 0);
    const auto big_endian = [](std::uint32_t value) {
        return std::string{static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                           static_cast<char>(value >> 8), static_cast<char>(value)};
    };
    std::string out = png.substr(0, png.size() - end_chunk);
    // The length field counts the data alone, so the 4 letters of the type come off.
    out += big_endian(static_cast<std::uint32_t>(chunk.size() - 4)) + chunk + big_endian(crc);
    return out + png.substr(png.size() - end_chunk);
}

TEST_F(GameListsOverData, TheLoadListShowsAThumbnailUpToItsSizeLimit) {
    const auto app = make_app();
    const app::GameArt* art = data_->art.get();
    app->palette_lookup = [art](const app::PaletteChoice& choice) { return art->palette(choice.file, choice.index); };
    ASSERT_TRUE(app->new_game(0));
    app->frame(frame_us, false);
    struct Row {
        std::uint32_t slot;
        std::size_t size;
        bool shown;
    };
    const std::size_t limit = app::thumbnail_max_bytes;
    // The limit itself is still allowed; one byte more is refused.
    const Row rows[] = {{2, limit, true}, {3, limit + 1, false}};
    for (const Row& r : rows) {
        ASSERT_TRUE(app->save_slot(r.slot, "MEIN SPIEL"));
        const fs::path thumb = app::save_slot_name(app->run_options.dirs, static_cast<int>(r.slot)) / "THUMB.PNG";
        test::write_file(thumb, png_of_size(test::read_file(thumb), r.size));
        // Makes sure the padding hit the size exactly, as a single byte decides the outcome.
        ASSERT_EQ(fs::file_size(thumb), r.size);
    }

    // Each slot's row in the load list, one below the other.
    ui::Desktop& desktop = *app->screen_desktop;
    desktop.canvas.framebuffer().fill({100, 100, 40, 40}, 255);
    const std::vector<render::Rect> boxes = {{100, 100, 200, 18}, {100, 120, 200, 18}};
    app->draw_list_extra(desktop, load_list, 0, boxes);
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        // Slots 2 and 3 are the only saves, so they fill the first two list rows in the order of
        // the table.
        const int drawn = thumbnail_pixels(desktop, static_cast<std::int32_t>(i));
        EXPECT_EQ(drawn > 0, rows[i].shown) << rows[i].size << " bytes: " << drawn << " pixels";
    }
}

TEST_F(GameListsOverData, ClassicListsKeepTheGamesLineLayout) {
    for (const app::Language language : {app::Language::de, app::Language::en}) {
        app::Settings settings = first_start();
        settings.modern.set_classic();
        settings.language = language;
        const auto app = make_app(settings);
        ASSERT_TRUE(app->new_game(0));
        ASSERT_TRUE(app->save_slot(3, ""));
        const std::vector<std::string> rows = app->list_rows(load_list);
        // Classic shows ten rows whatever is in use, so slot 3 sits at index 2 with the empty
        // slots around it, and loading and saving share one layout.
        ASSERT_EQ(rows.size(), 10u);
        EXPECT_EQ(app->list_rows(save_list), rows);
        if (language == app::Language::de) {
            EXPECT_EQ(rows[0], "PL\t-\t-- --- -----\t--:--");
            EXPECT_TRUE(rows[2].starts_with("PL\t1\t01 ")) << rows[2];
        } else {
            EXPECT_EQ(rows[0], "");
            EXPECT_TRUE(rows[2].starts_with("MAP1 Y 001 ")) << rows[2];
        }
        EXPECT_EQ(app->list_drive(load_list), 'C');
    }
}

TEST_F(GameListsOverData, TheNewGameListShowsTheDrivesMaps) {
    const auto app = make_app();
    const std::vector<std::string> rows = app->list_rows(new_game_list);
    ASSERT_GE(rows.size(), 10u);
    // Filler rows pad a short list to ten; a longer one shows its maps and no filler.
    EXPECT_EQ(rows.size(), std::max<std::size_t>(10, data_->game_data.maps.size()));
    EXPECT_TRUE(rows[0].starts_with("PLAN ")) << rows[0];
    // The first row holds a real map and not the filler text.
    EXPECT_NE(rows[0], "PLAN --------");
    EXPECT_EQ(app->list_drive(new_game_list), 'D');
    // The chosen group past the last one is the last; without maps ten filler rows remain.
    app->map_list_index = 99;
    EXPECT_EQ(app->list_rows(new_game_list), rows);
    // With the maps gone there is no group left to choose, and the list and its drive letter must
    // still have an answer.
    app->run_options.maps.clear();
    EXPECT_EQ(app->list_rows(new_game_list), std::vector<std::string>(10, "PLAN --------"));
    EXPECT_EQ(app->list_drive(new_game_list), 'D');
}

} // namespace
