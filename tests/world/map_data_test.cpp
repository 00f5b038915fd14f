/*
 * Checks how MapData accepts, refuses and reads the files of a map. The tests start from the
 * patterned files, change a few bytes through the small helpers below, and hand the result over
 * either as a folder on disk or directly to the constructor, where the label "m" stands in for the
 * folder in error texts. Expected values come from the pattern formulas or from rows a test wrote
 * itself. The helpers address stored cells, so a test of a rotated map has to turn the coordinates
 * round itself. Tests that count log lines restart the log first.
 */
#include <algorithm>
#include <filesystem>
#include <functional>
#include <numeric>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "test_support.hpp"

#include <vlm/formats/format_error.hpp>
#include <vlm/world/map_data.hpp>
#include <vlm/world/sprite_resolver.hpp>

namespace {

using namespace vlm::world;
using namespace vlm::world::test;
using vlm::test::TempDir;

std::size_t at(int x, int y) {
    return static_cast<std::size_t>(y) * 128 + static_cast<std::size_t>(x);
}

/// Makes stored cell (x, y) show cell type `type` and track entry `track`.
void place(MapFiles& f, int x, int y, std::uint32_t type, std::uint32_t track) {
    // The low eight bits of the type go to MB, the next two to bits 12 and 13 of the MR word. Type
    // 300 with track 1000 gives MB 0x2C and MR 0x13E8. The whole word is replaced, so land and
    // selector become 0. `type` and `track` must stay below 1024, or they spill into neighbouring
    // fields.
    f.mb[at(x, y)] = static_cast<std::uint8_t>(type);
    set_word(f.mr, 2 * at(x, y), static_cast<std::uint16_t>(track | (type >> 8) << 12));
}

// Fills the row with 255 first, so that no patterned id of another level is left to turn up in a
// cell stack.
void set_row(std::vector<std::uint8_t>& catalogue, std::size_t width, std::size_t row,
             std::initializer_list<std::pair<int, std::uint8_t>> entries) {
    std::fill_n(catalogue.begin() + static_cast<std::ptrdiff_t>(row * width), width, 255);
    for (const auto& [level, id] : entries)
        catalogue[row * width + static_cast<std::size_t>(level)] = id;
}

/// The stored cell p steps along the footprint's u axis and q along its v axis from an anchor, at a level.
std::pair<int, int> step_from(int ax, int ay, int level, int p, int q) {
    // A level shifts a cell by two rows, so the steps are taken on the ground row `ay1` and the
    // shift is added back at the end. Example: anchor (11, 22) at level 1 has ay1 = 20, u = 21 and
    // v = -1; one step along u gives y1 = 21 and x = 22 - 21 + 10 = 11, so the cell is (11, 23).
    // Halving truncates toward zero on the way in and on the way out, which matters because `ay1`
    // can be negative. The result may lie outside the map, and the caller has to check that.
    const int ay1 = ay - 2 * level;
    const int u = ax + ay1 - ay1 / 2 + p;
    const int v = ay1 / 2 - ax + q;
    const int y1 = u + v;
    const int x = u - y1 + y1 / 2;
    EXPECT_EQ(y1 / 2 - x, v);
    return {x, y1 + 2 * level};
}

// Bit 15 says that the cell belongs to a placed piece; the level sits in bits 8 to 11, q in 4 to 7
// and p in 0 to 3. Level 1, p = 1, q = 1 gives 0x8111. Each value must fit its four bits.
std::uint16_t piece_word(int level, int p, int q) {
    return static_cast<std::uint16_t>(0x8000 | level << 8 | q << 4 | p);
}

// The same bytes go through both spellings, so one set of expectations covers both folders. The
// optional layers are not part of a folder and have to come back empty.
TEST(MapData, LoadsAFolderInEitherLetterCase) {
    TempDir dir;
    const MapFiles files = patterned_map_files();
    write_map_folder(dir / "MAP01", files);
    write_map_folder(dir / "lower", files, true);
    for (const auto* folder : {"MAP01", "lower"}) {
        SCOPED_TRACE(folder);
        const MapData map = MapData::load(dir / folder);
        EXPECT_FALSE(map.rotated);
        EXPECT_EQ(map.files.dc, files.dc);
        EXPECT_EQ(map.files.at, files.at);
        EXPECT_TRUE(map.files.type_layer.empty() && map.files.piece_layer.empty() && map.files.extra_vehicles.empty());
        for (int y = 0; y < 128; y += 7)
            for (int x = 0; x < 128; x += 3) {
                SCOPED_TRACE(testing::Message() << x << "," << y);
                // Both type bits, 12 and 13, take part in the cell type even though the pattern
                // only sets bit 12.
                const std::uint16_t word = mr_at(x, y);
                EXPECT_EQ(map.mr_word(x, y), word);
                EXPECT_EQ(map.track_index(x, y), word & 0x3FF);
                EXPECT_EQ(map.cell_type(x, y), mb_at(x, y) + 256 * ((word >> 12) & 3));
                EXPECT_EQ(map.height(x, y), mh_at(x, y));
                EXPECT_EQ(map.building_state(x, y), ma_at(x, y));
            }
        const MapSummary summary = map.summary();
        EXPECT_EQ(summary.name, "TEST MAP");
        EXPECT_EQ(summary.year, 1995);
        EXPECT_EQ(summary.month, 7);
        EXPECT_EQ(summary.day, 14);
        EXPECT_EQ(summary.hour, 9);
    }
}

TEST(MapData, FolderWithoutVehiclesWarnsOnce) {
    TempDir dir;
    MapFiles files = patterned_map_files();
    // An empty member is not written, which makes this a folder without AT.DAT.
    files.at.clear();
    write_map_folder(dir / "MAP02", files);
    // Forgets earlier messages, so that the count below covers this load and the call after it.
    restart_log();
    const MapData map = MapData::load(dir / "MAP02");
    EXPECT_TRUE(map.vehicle_cars().empty());
    const auto lines = log_lines("no AT.DAT");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find((dir / "MAP02").string() + ": no AT.DAT, the map has no vehicles"), std::string::npos);
}

// Every case damages one file of an otherwise complete folder, so the error can only come from
// that file. The text has to name the full path and, where the file cannot be used at all, the
// size that was needed.
TEST(MapData, LoadRefusesBrokenFolders) {
    TempDir dir;
    const MapFiles files = patterned_map_files();
    struct Case {
        const char* what;
        std::function<void(const std::filesystem::path&)> damage;
        std::string error; // after the folder's path
    };
    const Case cases[] = {
        {"missing", [](const auto& f) { std::filesystem::remove(f / "MB.DAT"); },
         "/MB.DAT: file not found (a map or save folder needs MB.DAT, 16384 bytes)"},
        {"directory",
         [](const auto& f) {
             std::filesystem::remove(f / "DR.DAT");
             std::filesystem::create_directory(f / "DR.DAT");
         },
         "/DR.DAT: Is a directory (a map or save folder needs DR.DAT, 12288 bytes)"},
        {"link",
         [](const auto& f) {
             // The link leads to the real file with its right size, so it is refused for being a
             // link and not for its content.
             std::filesystem::rename(f / "AV.DAT", f / "real");
             std::filesystem::create_symlink(f / "real", f / "AV.DAT");
         },
         "/AV.DAT: a symbolic link (a map or save folder needs AV.DAT, 7168 bytes)"},
        // What stands there in place of the file is named, in any spelling, and a pipe is not waited on.
        {"pipe",
         [](const auto& f) {
             std::filesystem::remove(f / "MH.DAT");
             // Nobody writes to this pipe, so a plain blocking open for reading would hang the
             // test. The pipe is found under the lower-case name, while the message keeps the
             // upper-case one. A failed ASSERT here only leaves the lambda, and the case then goes
             // on to the load.
             ASSERT_EQ(::mkfifo((f / "mh.dat").c_str(), 0600), 0);
         },
         "/MH.DAT: not a regular file (a map or save folder needs MH.DAT, 16384 bytes)"},
        {"short AT.DAT", [](const auto& f) { std::filesystem::resize_file(f / "AT.DAT", 3327); },
         "/AT.DAT: expected 3328 bytes, found 3327"},
        {"long MR.DAT", [](const auto& f) { std::filesystem::resize_file(f / "MR.DAT", 32769); },
         "/MR.DAT: expected 32768 bytes, found 32769"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A folder per case keeps one case's damage away from the next.
        const auto folder = dir / c.what;
        write_map_folder(folder, files);
        c.damage(folder);
        EXPECT_EQ(error_of([&] { MapData::load(folder); }), folder.string() + c.error);
    }
    // A path through a file is no folder: the system's reason, not a missing file.
    write_map_folder(dir / "file", files);
    // MB.DAT is the file that gets reported, hence its name twice in the path: once as the
    // supposed folder and once as the file looked for in it.
    EXPECT_EQ(error_of([&] { MapData::load(dir / "file" / "MB.DAT"); }),
              (dir / "file" / "MB.DAT" / "MB.DAT").string() +
                  ": Not a directory (a map or save folder needs MB.DAT, 16384 bytes)");
}

TEST(MapData, LoadOfAFolderThatMayNotBeReadGivesTheSystemsReason) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder; the permission case cannot fail here";
    TempDir dir;
    const MapFiles files = patterned_map_files();
    write_map_folder(dir / "locked", files);
    std::filesystem::permissions(dir / "locked", std::filesystem::perms::none);
    const std::string locked = error_of([&] { MapData::load(dir / "locked"); });
    // The rights come back before the comparison, because a folder that cannot be listed cannot be
    // emptied and removed either.
    std::filesystem::permissions(dir / "locked", std::filesystem::perms::owner_all);
    EXPECT_EQ(locked, (dir / "locked" / "MB.DAT").string() +
                          ": Permission denied (a map or save folder needs MB.DAT, 16384 bytes)");
}

TEST(MapData, ConstructorChecksSizes) {
    struct Case {
        const char* what;
        std::function<void(MapFiles&)> change;
        std::string error; // empty: accepted
    };
    // A type layer is what allows a longer DB.DAT, and then only in whole rows of 16 bytes and at
    // least 512 of them: 8208 bytes are 513 rows and pass, 8200 are 512 and a half, 8176 are 511.
    // Without the layer the size has to be exactly 8192. The piece layer is counted in 16-bit
    // entries, the other layers in bytes.
    const Case cases[] = {
        {"type layer", [](MapFiles& f) { f.type_layer.resize(100); },
         "m: the unlimited catalogue's type layer has 100 bytes, expected 16384"},
        {"one more row alone", [](MapFiles& f) { f.db.resize(8192 + 16); },
         "m/DB.DAT: expected 8192 bytes, found 8208"},
        {"one more row with types",
         [](MapFiles& f) {
             f.db.resize(8192 + 16);
             f.type_layer.resize(16384);
         },
         ""},
        {"half a row with types",
         [](MapFiles& f) {
             f.db.resize(8192 + 8);
             f.type_layer.resize(16384);
         },
         "m/DB.DAT: 8200 bytes are not whole rows of at least 512 cell types"},
        {"too few rows with types",
         [](MapFiles& f) {
             f.db.resize(8176);
             f.type_layer.resize(16384);
         },
         "m/DB.DAT: 8176 bytes are not whole rows of at least 512 cell types"},
        {"short DC.DAT", [](MapFiles& f) { f.dc.pop_back(); }, "m/DC.DAT: expected 3072 bytes, found 3071"},
        {"extra vehicles", [](MapFiles& f) { f.extra_vehicles.resize(65); },
         "m: the extra vehicle records have 65 bytes, not whole records of 64"},
        {"piece layer", [](MapFiles& f) { f.piece_layer.resize(16383); },
         "m: the piece layer has 16383 entries, expected 16384"},
        {"AT.DAT", [](MapFiles& f) { f.at.resize(64); }, "m/AT.DAT: expected 3328 bytes, found 64"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh set for every case, since the constructor call below moves it away.
        MapFiles files = patterned_map_files();
        c.change(files);
        const std::string error = error_of([&] { MapData(std::move(files), "m"); });
        EXPECT_EQ(error, c.error.empty() ? "(no error)" : c.error);
    }
}

// Coordinates, types, entries and levels are refused on either side of their range instead of
// being wrapped or clamped. The last two lines read the highest type, level and track entry to
// show that the limits themselves still work.
TEST(MapData, CellsOutsideTheMapAreRefused) {
    const MapData map(patterned_map_files(), "m");
    EXPECT_EQ(error_of([&] { map.cell_index(128, 0); }), "map cell (128, 0) is outside 0..127");
    EXPECT_EQ(error_of([&] { map.cell_type(-1, 5); }), "map cell (-1, 5) is outside 0..127");
    EXPECT_EQ(error_of([&] { map.corner_heights(0, 128); }), "map cell (0, 128) is outside 0..127");
    EXPECT_EQ(error_of([&] { map.piece_anchor(0, -3, 0); }), "(no error)"); // no piece layer: nothing to read
    EXPECT_EQ(error_of([&] { map.cell_type_entry(512, 0); }),
              "DB.DAT has 512 cell types x 16 levels, asked for type 512 level 0");
    EXPECT_EQ(error_of([&] { map.cell_type_entry(3, 16); }),
              "DB.DAT has 512 cell types x 16 levels, asked for type 3 level 16");
    EXPECT_EQ(error_of([&] { map.track_entry(1024, 0); }),
              "DR.DAT has 1024 track entries x 12 levels, asked for entry 1024 level 0");
    EXPECT_EQ(error_of([&] { map.track_entry(0, -1); }),
              "DR.DAT has 1024 track entries x 12 levels, asked for entry 0 level -1");
    EXPECT_EQ(map.cell_type_entry(511, 15), db_at(511, 15));
    EXPECT_EQ(map.track_entry(1023, 1), dr_at(1023, 1));
}

TEST(MapData, RotatedMapReadsTheOppositeCell) {
    MapData map(patterned_map_files(), "m");
    // Rotation is a flag read at each access and moves no data: view cell (x, y) reads stored cell
    // (127 - x, 127 - y), so (3, 120) becomes (124, 7).
    map.rotated = true;
    EXPECT_EQ(map.cell_index(0, 0), 16383u);
    EXPECT_EQ(map.cell_type(0, 0), mb_at(127, 127) + 256 * ((mr_at(127, 127) >> 12) & 3));
    EXPECT_EQ(map.height(3, 120), mh_at(124, 7));
    EXPECT_EQ(map.mr_word(127, 0), mr_at(0, 127));
}

TEST(MapData, CornerHeights) {
    MapFiles files = patterned_map_files();
    files.mh[at(5, 0)] = 0xC5; // flags above bit 5 are not part of the height
    const MapData map(std::move(files), "m");
    // `height` returns the raw byte with its flags, so the mask has to be applied here before
    // comparing with the corners.
    const auto h = [&](int x, int y) { return static_cast<std::int32_t>(map.height(x, y) & 0x3F); };

    // In row 0 the upper neighbour does not exist and the cell itself takes its place. The literal
    // 5 below checks the masking without the lambda: 0xC5 & 0x3F is 5.
    const CornerHeights top = map.corner_heights(5, 0);
    EXPECT_EQ(top.corners, (std::array{h(5, 0), h(5, 0), h(6, 0), h(5, 1)}));
    EXPECT_EQ(top.corners[0], 5);
    // Odd rows sit half a cell to the right. The neighbours above and below therefore have the
    // cell's own x in an even row and x + 1 in an odd one.
    const CornerHeights even = map.corner_heights(5, 4);
    EXPECT_EQ(even.corners, (std::array{h(5, 3), h(5, 4), h(6, 4), h(5, 5)}));
    const CornerHeights odd = map.corner_heights(5, 3);
    EXPECT_EQ(odd.corners, (std::array{h(6, 2), h(5, 3), h(6, 3), h(6, 4)}));
    // At the last cell x + 1 and y + 1 are both held at 127, so three of the four corners read the
    // same height.
    const CornerHeights corner = map.corner_heights(127, 127);
    EXPECT_EQ(corner.corners, (std::array{h(127, 126), h(127, 127), h(127, 127), h(127, 127)}));
    EXPECT_EQ(odd.highest(), *std::max_element(odd.corners.begin(), odd.corners.end()));
    EXPECT_EQ(odd.lowest(), *std::min_element(odd.corners.begin(), odd.corners.end()));
}

TEST(MapData, CellStackOrderAndSkips) {
    MapFiles files = patterned_map_files();
    place(files, 9, 9, 300, 1000);
    // The two rows interleave by level, so the expected order comes from merging both catalogues
    // and not from listing one after the other. Id 54 stands in both, because the skip has to drop
    // it from cell types and track entries alike.
    set_row(files.db, 16, 300, {{0, 7}, {3, 54}, {13, 20}});
    set_row(files.dr, 12, 1000, {{1, 54}, {11, 9}});
    const MapData map(std::move(files), "m");
    EXPECT_EQ(
        map.cell_stack(9, 9, false),
        (std::vector<CellStackEntry>{{0, 7, false}, {1, 54, true}, {3, 54, false}, {11, 9, true}, {13, 20, false}}));
    EXPECT_EQ(map.cell_stack(9, 9, true), (std::vector<CellStackEntry>{{0, 7, false}, {11, 9, true}, {13, 20, false}}));
}

TEST(MapData, CellTypeBeyondTheCatalogue) {
    MapFiles files = patterned_map_files();
    files.type_layer.assign(16384, 0);
    // A layer value adds 512 times itself to the type. Cell (4, 2) has MB 26 and no high bits, so
    // its type becomes 538, one that the 512 rows of DB.DAT do not hold.
    files.type_layer[at(4, 2)] = 1;
    // 102400 wraps to 36864, which is still past the 1024 counters, so the cell must be left out
    // and not counted under a wrong type.
    files.type_layer[at(5, 2)] = 200; // 512 * 200 wraps in 16 bits
    const MapData map(std::move(files), "m");
    const std::uint16_t type = map.cell_type(4, 2);
    EXPECT_EQ(type, 512 + mb_at(4, 2) + 256 * ((mr_at(4, 2) >> 12) & 3));
    EXPECT_EQ(error_of([&] { map.cell_stack(4, 2, false); }),
              "cell (4, 2) has cell type " + std::to_string(type) + " but DB.DAT only holds 512 types");
    const auto counts = map.cell_type_counts();
    // There are 1024 counters whatever the length of DB.DAT, so type 538 is counted although its
    // stack cannot be read.
    ASSERT_EQ(counts.size(), 1024u);
    EXPECT_EQ(std::accumulate(counts.begin(), counts.end(), std::uint64_t{0}), 16384u - 1); // (5, 2) is dropped
    EXPECT_EQ(counts[type], 1u);
}

TEST(MapData, PieceAnchorStepsBackToTheFirstPiece) {
    MapFiles files = patterned_map_files();
    files.piece_layer.assign(16384, 0);
    MapData map(std::move(files), "m");
    // The steps of 3 and 5 hit both 0 and 15, so the ends of the four-bit fields are covered, as
    // are the lowest and highest level.
    for (const int level : {0, 1, 5, 15})
        for (int ay = 0; ay < 128; ay += 9)
            for (int ax = 0; ax < 128; ax += 13)
                for (int p = 0; p < 16; p += 3)
                    for (int q = 0; q < 16; q += 5) {
                        const auto [x, y] = step_from(ax, ay, level, p, q);
                        if (x < 0 || y < 0 || x > 127 || y > 127) continue;
                        SCOPED_TRACE(testing::Message()
                                     << "anchor " << ax << "," << ay << " L" << level << " p" << p << " q" << q);
                        map.files.piece_layer[at(x, y)] = piece_word(level, p, q);
                        map.rotated = false;
                        EXPECT_EQ(map.piece_anchor(x, y, level), std::make_pair(ax, ay));
                        // A word that belongs to another level does not apply, and the cell is
                        // then its own anchor.
                        EXPECT_EQ(map.piece_anchor(x, y, (level + 1) % 16), std::make_pair(x, y));
                        // Only the view turns; the stored word stays as it is. Both the cell asked
                        // for and the anchor returned are in view coordinates.
                        map.rotated = true;
                        EXPECT_EQ(map.piece_anchor(127 - x, 127 - y, level), std::make_pair(127 - ax, 127 - ay));
                        // With bit 15 cleared the remaining bits mean nothing, even though they
                        // still hold a level and steps.
                        map.files.piece_layer[at(x, y)] = piece_word(level, p, q) & 0x7FFF;
                        EXPECT_EQ(map.piece_anchor(127 - x, 127 - y, level), std::make_pair(127 - x, 127 - y));
                        // Emptied again, so that each round finds just its own word in the layer.
                        map.files.piece_layer[at(x, y)] = 0;
                    }
}

TEST(MapData, CellSpritesOfAFreelyPlacedBuilding) {
    // A 2 x 2 building (id 168, pieces 1000 + p + 2q) whose anchor is off the grid of its footprint, at level 1.
    const SpriteResolver resolver(resolver_tables(), {});
    MapFiles files = patterned_map_files();
    files.piece_layer.assign(16384, 0);
    set_row(files.db, 16, 300, {{1, 168}});
    set_row(files.db, 16, 301, {{1, 48}});
    set_row(files.dr, 12, 1000, {{0, 5}});
    const int level = 1;
    const int ax = 11, ay = 22; // u = 21 and v = -1: off the grid along both axes
    // Worked out from the grid, this cell would show the last piece, p = 1 and q = 1, so 1000 + 1
    // + 2. The piece layer makes it the first piece, 1000. This check proves that the two answers
    // differ; without it the test could pass with the layer ignored.
    ASSERT_EQ(resolver.building_piece(0, ax, ay, level), 1003);
    std::vector<std::pair<int, int>> cells;
    // q is the outer loop, so that cell number i holds piece p + 2q = i. The checks below rely on
    // this order.
    for (int q = 0; q < 2; ++q)
        for (int p = 0; p < 2; ++p) {
            const auto [x, y] = step_from(ax, ay, level, p, q);
            cells.emplace_back(x, y);
            place(files, x, y, 300, 1000);
            files.piece_layer[at(x, y)] = piece_word(level, p, q);
        }
    // A scatter sprite on a freely placed building takes its variant from the anchor, the same on every cell.
    const int sx = 40, sy = 40;
    for (int p = 0; p < 2; ++p) {
        const auto [x, y] = step_from(sx, sy, level, p, 0);
        place(files, x, y, 301, 1000);
        files.piece_layer[at(x, y)] = piece_word(level, p, 0);
    }

    MapData map(std::move(files), "m");
    for (int i = 0; i < 4; ++i) {
        const auto [x, y] = cells[static_cast<std::size_t>(i)];
        SCOPED_TRACE(i);
        // The track sprite at level 0 comes first and the building at level 1 second, which is why
        // the later checks look at index 1.
        const auto sprites = map.cell_sprites(x, y, resolver, false);
        ASSERT_EQ(sprites.size(), 2u);
        EXPECT_EQ(sprites[0], (CellSprite{0, true, 5, 5, false}));
        EXPECT_EQ(sprites[1], (CellSprite{1, false, 168, static_cast<std::uint16_t>(1000 + i), false}));
    }
    const std::uint16_t scattered = SpriteResolver::scatter(30, sx, sy, 0);
    for (int p = 0; p < 2; ++p) {
        const auto [x, y] = step_from(sx, sy, level, p, 0);
        EXPECT_EQ(map.cell_sprites(x, y, resolver, false)[1].sprite, scattered);
    }

    // Seen turned round, the same building shows its pieces from the far corner.
    map.rotated = true;
    for (int i = 0; i < 4; ++i) {
        const auto [x, y] = cells[static_cast<std::size_t>(i)];
        // Turning swaps (p, q) for (1 - p, 1 - q), so the cell with piece i shows piece 3 - i.
        EXPECT_EQ(map.cell_sprites(127 - x, 127 - y, resolver, false)[1].sprite, 1000 + (3 - i)) << i;
    }
}

TEST(MapData, CellSpritesOnTheGridAndMirrored) {
    // In this table 255 means that a sprite has no mirrored twin; any other value is the sprite
    // drawn mirrored in its place, as 5 becomes 9 here.
    std::vector<std::uint8_t> tv(512, 255);
    tv[5] = 9;
    tv[48] = 1;
    const SpriteResolver resolver(resolver_tables(), tv);
    MapFiles files = patterned_map_files();
    set_row(files.db, 16, 300, {{0, 168}, {2, 48}});
    // Id 54 at level 4 is there to be skipped, which leaves three sprites.
    set_row(files.dr, 12, 1000, {{0, 5}, {4, 54}});
    for (int x = 20; x < 24; ++x)
        place(files, x, 30, 300, 1000);
    const MapData map(std::move(files), "m");
    for (int x = 20; x < 24; ++x) {
        SCOPED_TRACE(x);
        const auto sprites = map.cell_sprites(x, 30, resolver, true);
        ASSERT_EQ(sprites.size(), 3u);
        // At equal levels the cell type's sprite comes before the track's. Without a piece layer
        // the piece follows from the cell's place on the grid.
        EXPECT_EQ(sprites[0], (CellSprite{0, false, 168, resolver.building_piece(0, x, 30, 0), false}));
        EXPECT_EQ(sprites[1], (CellSprite{0, true, 5, 9, true}));
        // The variant is chosen first and the mirror table is then asked about that variant, not
        // about id 48.
        const auto scattered = resolver.mirror(SpriteResolver::scatter(30, x, 30, map.mr_word(x, 30)));
        EXPECT_EQ(sprites[2], (CellSprite{2, false, 48, scattered.id, scattered.mirrored}));
        std::vector<CellSprite> reused;
        // The overload that fills the caller's vector has to give the same list as the one that
        // returns it.
        map.cell_sprites(x, 30, resolver, true, reused);
        EXPECT_EQ(reused, sprites);
    }
}

TEST(MapData, VehicleCars) {
    MapFiles files = patterned_map_files();
    std::uint8_t* crowded = files.at.data() + 5 * 64;
    crowded[0] = 1;
    crowded[1] = 2;
    crowded[23] = 7;
    // Seven position triples end at byte 22, just before the count at 23. Only the first five are
    // read, and sprite byte 96 lies past the last valid one, so the third car drops out and four
    // remain.
    for (int j = 0; j < 7; ++j) {
        crowded[2 + 3 * j] = static_cast<std::uint8_t>(50 + j);
        crowded[3 + 3 * j] = 60;
        crowded[4 + 3 * j] = 1;
        crowded[39 + j] = static_cast<std::uint8_t>(j == 2 ? 96 : j);
    }
    std::uint8_t* idle = files.at.data() + 6 * 64;
    // This slot claims one car, but its first byte is 2 and it must add nothing to the list.
    idle[0] = 2;
    idle[23] = 1;
    files.extra_vehicles.resize(2 * 64);
    // Extra records are numbered on from the 52 slots of AT.DAT. The first is all zero and gives
    // no car, yet it keeps its number, so this second one is slot 53.
    files.extra_vehicles[64 + 0] = 1;
    files.extra_vehicles[64 + 1] = 9;
    files.extra_vehicles[64 + 23] = 1;
    files.extra_vehicles[64 + 2] = 1, files.extra_vehicles[64 + 3] = 2, files.extra_vehicles[64 + 4] = 3;
    files.extra_vehicles[64 + 39] = 4;

    restart_log();
    const MapData map(files, "m");
    // The fourth value is 320 plus the car's sprite byte, so 95 gives 415; then come the slot's
    // second byte and the slot number.
    const std::vector<VehicleCar> expected = {
        {10, 20, 3, 320, 7, 0}, {11, 20, 3, 415, 7, 0}, {50, 60, 1, 320, 2, 5},      {51, 60, 1, 321, 2, 5},
        {53, 60, 1, 323, 2, 5}, {54, 60, 1, 324, 2, 5}, {127, 127, 15, 362, 53, 51}, {1, 2, 3, 324, 9, 53},
    };
    EXPECT_EQ(map.vehicle_cars(), expected);
    EXPECT_EQ(log_lines("vehicle slot 5 claims 7 cars, only 5 positions exist; drawing 5").size(), 1u);

    // The extra records are still present here: without AT.DAT they are not drawn either.
    files.at.clear();
    EXPECT_TRUE(MapData(std::move(files), "m").vehicle_cars().empty());
}

TEST(MapData, SummaryOfABlankName) {
    MapFiles files = patterned_map_files();
    std::fill_n(files.av.begin() + 32, 16, ' ');
    // A zero in the middle of the 16 name bytes leaves spaces on both sides of it, and the name
    // still has to come out empty.
    files.av[40] = 0;
    EXPECT_EQ(MapData(std::move(files), "m").summary().name, "");
}

} // namespace
