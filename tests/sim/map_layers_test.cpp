/*
 * Checks the map's cell layers and the two row tables they point into: 16-byte catalogue rows and
 * 12-byte track rows. An edit of one byte moves the cell to another row, new or shared with cells
 * that have equal bytes, and use counts tell which rows are free. Tests of edits start from
 * `counted`, so that the kept counts can be compared with a fresh recount. Edits grow the
 * catalogue past 512 rows only with the unlimited flag, and the extra rows travel in a separate
 * extension block. Later tests cover that block, compaction, the piece layer and steps between
 * cells.
 */
#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include <vlm/sim/transport/map_layers.hpp>

#include "track_fixture.hpp"

namespace {

using vlm::sim::transport::MapLayers;

/// A consistent empty map: every cell on void row 0 and track row 0.
MapLayers counted(bool unlimited = false) {
    MapLayers layers;
    layers.unlimited = unlimited;
    // Without this the counts would not describe the cells; after it row 0 stands at 16384, one
    // for each cell of the 128 by 128 map.
    layers.recount_uses();
    return layers;
}

void expect_counts_match(const MapLayers& layers) {
    MapLayers recounted = layers;
    recounted.recount_uses();
    EXPECT_EQ(layers.uses, recounted.uses);
    EXPECT_EQ(layers.extra_uses, recounted.extra_uses);
}

TEST(MapLayers, AssignFilesChecksEverySize) {
    // 16384 is one byte for each cell and 32768 two bytes for each; 8192 is 512 rows of 16 and
    // 12288 is 1024 rows of 12. The short table lacks exactly one row.
    const std::vector<std::uint8_t> mb(16384, 1), mr(32768, 0), mh(16384, 20), ma(16384, 0), db(8192, 7), dr(12288, 9),
        dc(3072, 0), short_db(8176, 7);
    MapLayers layers;
    const MapLayers before = layers;
    EXPECT_FALSE(layers.assign_files(mb, mr, mh, ma, short_db, dr, dc));
    EXPECT_EQ(layers, before);
    ASSERT_TRUE(layers.assign_files(mb, mr, mh, ma, db, dr, dc));
    EXPECT_EQ(layers.catalogue_byte(3, 4, 2), 7);
    EXPECT_EQ(layers.track_byte(3, 4, 11), 9);
    EXPECT_EQ(layers.ground_level(3, 4), 5);
}

TEST(MapLayers, CellAccessorsCheckTheMap) {
    MapLayers layers = counted();
    layers.mb[MapLayers::cell_index(1, 1)] = 5;
    layers.mr[MapLayers::cell_index(1, 1)] = 0x3000 | 0x0C00 | 7;
    layers.index_high[MapLayers::cell_index(1, 1)] = 2;
    // 5 + 768 + 1024 = 1797: the two bits under 0x3000 count in steps of 256 and `index_high` in
    // steps of 512.
    EXPECT_EQ(layers.catalogue_index(1, 1), 5 + 3 * 256 + 1024);
    // 1285 is 2 * 512 + 256 + 5. The setter puts whole 512s into `index_high` and leaves bit
    // 0x2000 clear, while the bits below 0x1000, with the track row 7 among them, must survive.
    layers.set_catalogue_index(1, 1, 1285);
    EXPECT_EQ(layers.mb[MapLayers::cell_index(1, 1)], 5);
    EXPECT_EQ(layers.mr[MapLayers::cell_index(1, 1)], 0x1000 | 0x0C00 | 7);
    EXPECT_EQ(layers.index_high[MapLayers::cell_index(1, 1)], 2);
    EXPECT_EQ(layers.catalogue_index(1, 1), 1285);
    EXPECT_EQ(layers.catalogue_byte(1, 1, 0), 255); // past the row count

    // Off the map every accessor answers its neutral value and changes nothing.
    const MapLayers before = layers;
    for (auto [x, y] : {std::pair{-1, 0}, {128, 0}, {0, -1}, {0, 128}, {200, -3}}) {
        EXPECT_EQ(layers.catalogue_index(x, y), 0);
        EXPECT_EQ(layers.catalogue_byte(x, y, 0), 255);
        EXPECT_EQ(layers.track_byte(x, y, 0), 255);
        EXPECT_EQ(layers.piece_word(x, y), 0);
        layers.set_catalogue_index(x, y, 9);
        EXPECT_FALSE(layers.set_cell_sprite(x, y, 0, 1));
        EXPECT_FALSE(layers.set_track_sprite(x, y, 0, 1));
        EXPECT_FALSE(layers.set_piece_entry(x, y, 1));
    }
    // x = 128 on row 0 would be cell 0 of row 1 by its linear index alone.
    EXPECT_EQ(layers.track_byte(128, 0, 0), 255);
    EXPECT_EQ(layers.catalogue_byte(0, 0, 16), 255);
    EXPECT_EQ(layers.track_byte(0, 0, 12), 255);
    EXPECT_EQ(layers, before);
}

TEST(MapLayers, CornersAndGround) {
    MapLayers layers;
    layers.mh[MapLayers::cell_index(5, 2)] = 13;        // row y - 1 for odd y = 3, column x + 1
    layers.mh[MapLayers::cell_index(4, 3)] = 14 | 0xC0; // the top bits are not height
    layers.mh[MapLayers::cell_index(5, 3)] = 15;
    layers.mh[MapLayers::cell_index(5, 4)] = 16;
    EXPECT_EQ(layers.corner_heights(4, 3), (std::array<int, 4>{13, 14, 15, 16}));
    // Four height units make a level: 13 to 15 lie in level 3 and 16 begins level 4, so the ground
    // level does not follow the highest corner.
    EXPECT_EQ(layers.ground_level(4, 3), 3);
    EXPECT_EQ(layers.top_corner_height(4, 3), 16);
    EXPECT_EQ(layers.corner_heights(0, 0), (std::array<int, 4>{12, 12, 12, 12})); // clamped to the map
}

TEST(MapLayers, CopyOnWriteKeepsTheCounts) {
    MapLayers layers = counted();
    EXPECT_TRUE(layers.set_cell_sprite(3, 3, 2, 0xFF)); // its current byte: nothing changes
    EXPECT_EQ(layers.uses[0], 16384);
    // Row 0 is shared with 16383 other cells, so the edit must not change it in place; row 1 is
    // the first free one.
    ASSERT_TRUE(layers.set_cell_sprite(3, 3, 2, 0x10));
    EXPECT_EQ(layers.catalogue_index(3, 3), 1);
    EXPECT_EQ(layers.uses[1], 1);
    ASSERT_TRUE(layers.set_cell_sprite(3, 3, 5, 0x20)); // sole user: a new row, the old one freed
    EXPECT_EQ(layers.catalogue_index(3, 3), 2);
    EXPECT_EQ(layers.uses[1], 0);
    EXPECT_EQ(std::vector<std::uint8_t>(layers.catalogue.begin() + 16, layers.catalogue.begin() + 32),
              std::vector<std::uint8_t>(16, 0xFF));
    ASSERT_TRUE(layers.set_track_sprite(3, 3, 1, 0x44));
    EXPECT_EQ(layers.track_byte(3, 3, 1), 0x44);
    EXPECT_EQ(layers.mr[MapLayers::cell_index(3, 3)] & 0x3FF, 1);

    // Random edits of a few values on a small patch share and free rows; the counts stay exact.
    std::mt19937 random(1234);
    for (int i = 0; i < 3000; ++i) {
        const int x = static_cast<int>(random() % 12), y = static_cast<int>(random() % 12);
        const auto value = static_cast<std::uint8_t>(random() % 4);
        if (random() % 3 == 0)
            layers.set_track_sprite(x, y, static_cast<int>(random() % 12), value);
        else
            layers.set_cell_sprite(x, y, static_cast<int>(random() % 16), value);
    }
    expect_counts_match(layers);

    // The full map and 200 values force more than 512 rows, so `extra_uses` takes part in the
    // recount too.
    MapLayers growing = counted(true);
    for (int i = 0; i < 20000; ++i)
        growing.set_cell_sprite(static_cast<int>(random() % 128), static_cast<int>(random() % 128),
                                static_cast<int>(random() % 16), static_cast<std::uint8_t>(random() % 200));
    EXPECT_GT(growing.row_count(), 512u);
    expect_counts_match(growing);
}

TEST(MapLayers, SharedRowIsTheOneThePlainScanFinds) {
    // Few values on a patch share rows and free them; some cells far apart make the catalogue
    // grow past the original rows. Between the edits every writer of the bytes has its turn, most
    // often copying one row over another, so that equal rows lie before and after each other.
    std::mt19937 random(42);
    const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    MapLayers layers = counted(true);
    for (int i = 0; i < 1200; ++i)
        layers.set_cell_sprite(static_cast<int>(pick(128)), static_cast<int>(pick(128)), static_cast<int>(pick(16)),
                               static_cast<std::uint8_t>(pick(200)));
    ASSERT_GT(layers.row_count(), 600u);
    using Writer = void (*)(MapLayers&, std::size_t from, std::size_t to, std::mt19937&);
    // The writers capture nothing, so that they convert to a plain function pointer; the random
    // engine has to come in as an argument for that reason.
    struct Case {
        const char* name;
        Writer write;
    };
    const Case writers[] = {
        {"byte by byte",
         [](MapLayers& l, std::size_t from, std::size_t to, std::mt19937&) {
             for (std::size_t k = 0; k < 16; ++k)
                 l.catalogue[to * 16 + k] = l.catalogue[from * 16 + k];
         }},
        {"one byte",
         [](MapLayers& l, std::size_t, std::size_t to, std::mt19937& r) { l.catalogue[to * 16 + r() % 16] = 1; }},
        {"row at once",
         [](MapLayers& l, std::size_t from, std::size_t to, std::mt19937&) {
             const std::vector<std::uint8_t> row(l.catalogue.begin() + static_cast<std::ptrdiff_t>(from * 16),
                                                 l.catalogue.begin() + static_cast<std::ptrdiff_t>(from * 16 + 16));
             l.catalogue.write(to * 16, row);
         }},
        {"across rows", [](MapLayers& l, std::size_t, std::size_t to,
                           std::mt19937&) { l.catalogue.write(to * 16 + 9, std::vector<std::uint8_t>(30, 0x21)); }},
        {"filled",
         [](MapLayers& l, std::size_t, std::size_t to, std::mt19937&) { l.catalogue.fill(to * 16, 16, 0xFF); }},
        {"whole table",
         [](MapLayers& l, std::size_t from, std::size_t to, std::mt19937&) {
             std::vector<std::uint8_t> table = l.catalogue.bytes();
             std::copy_n(table.begin() + static_cast<std::ptrdiff_t>(from * 16), 16,
                         table.begin() + static_cast<std::ptrdiff_t>(to * 16));
             l.catalogue = std::move(table);
         }},
        {"cut to part of a row and back",
         [](MapLayers& l, std::size_t, std::size_t to, std::mt19937&) {
             const std::size_t size = l.catalogue.size();
             // With `to` = 2 this keeps 39 bytes: row 2 retains 7 of its own and gets 9 of 0xFF
             // back, and the rows after it return as 0xFF throughout.
             l.catalogue.resize(to * 16 + 7);
             l.catalogue.resize(size, 0xFF);
         }},
        {"extension reloaded",
         [](MapLayers& l, std::size_t from, std::size_t to, std::mt19937&) {
             std::vector<std::uint8_t> block = l.extension_block();
             // 8 header bytes and one byte for each of the 16384 cells come before the extra rows,
             // so row 600 starts at 16392 + 88 * 16 = 17800. Below 512 the unsigned subtraction
             // would wrap, hence the check before the copy.
             const auto row = [](std::size_t r) { return static_cast<std::ptrdiff_t>(16392 + (r - 512) * 16); };
             if (from >= 512 && to >= 512) std::copy_n(block.begin() + row(from), 16, block.begin() + row(to));
             // ASSERT_TRUE needs a function returning void; on failure it leaves this lambda, not
             // the test.
             ASSERT_TRUE(l.load_extension(block));
         }},
        {"counted and trimmed",
         [](MapLayers& l, std::size_t, std::size_t, std::mt19937&) {
             l.recount_uses();
             l.trim_catalogue();
         }},
    };
    for (int round = 0; round < 3; ++round)
        for (const auto& writer : writers) {
            SCOPED_TRACE(testing::Message() << writer.name << ", round " << round);
            const std::size_t from = pick(layers.row_count()), to = pick(layers.row_count());
            const MapLayers before = layers;
            writer.write(layers, from, to, random);
            EXPECT_EQ(vlm::test::shared_row_mismatches(layers, random), 0);
            // A copy keeps its own index: changing the one leaves the other's answers right.
            EXPECT_EQ(vlm::test::shared_row_mismatches(before, random), 0);
            for (int i = 0; i < 40; ++i)
                layers.set_cell_sprite(static_cast<int>(pick(16)), static_cast<int>(pick(16)),
                                       static_cast<int>(pick(16)), static_cast<std::uint8_t>(pick(3)));
            EXPECT_EQ(vlm::test::shared_row_mismatches(layers, random), 0);
        }
    expect_counts_match(layers);
    // Moving the extra rows down rewrites the original rows.
    while (layers.used_catalogue_rows() > 500)
        layers.set_cell_sprite(static_cast<int>(pick(128)), static_cast<int>(pick(128)), 0, 0xFF);
    // At most 500 rows are in use at this point. More edits are made only if the catalogue has no
    // row past the original 512, since the compaction needs one to move.
    for (int i = 0; i < 20000 && layers.row_count() <= 512; ++i)
        layers.set_cell_sprite(static_cast<int>(pick(128)), static_cast<int>(pick(128)), 15,
                               static_cast<std::uint8_t>(pick(250)));
    ASSERT_TRUE(layers.compact_catalogue());
    EXPECT_EQ(vlm::test::shared_row_mismatches(layers, random), 0);
}

TEST(MapLayers, FullCatalogueKeepsTheCellOrGrows) {
    for (bool unlimited : {false, true}) {
        SCOPED_TRACE(unlimited);
        // Rows 1 to 249 change byte 0, 250 to 499 byte 1 and 500 to 511 byte 2; row 300, for
        // instance, writes 50 into byte 1. Values stay below 250, so none equals the 0xFF already
        // there and no two of these cells end up with equal rows.
        MapLayers layers = counted(unlimited);
        // One change per cell makes 511 distinct rows: the catalogue is full.
        for (int row = 1; row < 512; ++row)
            ASSERT_TRUE(layers.set_cell_sprite(row % 128, row / 128, row / 250, static_cast<std::uint8_t>(row % 250)));
        const int used = layers.used_catalogue_rows();
        EXPECT_TRUE(layers.over_original_capacity(1, 1) || unlimited);
        const std::uint16_t before = layers.catalogue_index(0, 100);
        // Cell (0, 100) still shares row 0, so this edit needs a 513th row. It is refused under
        // the limit; without the limit it adds row 512, which is 1 in `index_high`.
        EXPECT_EQ(layers.set_cell_sprite(0, 100, 3, 0x77), unlimited);
        if (unlimited) {
            EXPECT_EQ(layers.row_count(), 513u);
            EXPECT_EQ(layers.index_high[MapLayers::cell_index(0, 100)], 1);
        } else {
            EXPECT_EQ(layers.catalogue_index(0, 100), before);
            EXPECT_EQ(layers.used_catalogue_rows(), used);
        }
        expect_counts_match(layers);
    }
}

TEST(MapLayers, ExtensionBlockRoundTrips) {
    MapLayers layers = counted(true);
    EXPECT_TRUE(layers.extension_block().empty());
    // The pair i % 250 and i / 250 is different for all 600 cells, 300 giving 50 and 1, so more
    // than 512 rows are needed. The comma makes both edits the body of the loop.
    for (int i = 0; i < 600; ++i)
        layers.set_cell_sprite(i % 128, i / 128, 0, static_cast<std::uint8_t>(i % 250)),
            layers.set_cell_sprite(i % 128, i / 128, 1, static_cast<std::uint8_t>(i / 250));
    const std::size_t rows = layers.row_count();
    ASSERT_GT(rows, 512u);
    const auto block = layers.extension_block();
    // 8 header bytes, 16384 cell bytes and 18 for each row past 512: 16392 + 18 * (rows - 512)
    // equals 18 * rows + 7176.
    EXPECT_EQ(block.size(), 18 * rows + 7176);

    // The block carries what the original files cannot; those come along as they are.
    MapLayers copy = counted(true);
    copy.mb = layers.mb;
    copy.mr = layers.mr;
    copy.uses = layers.uses;
    copy.catalogue.write(0, {layers.catalogue.data(), 512 * 16});
    ASSERT_TRUE(copy.load_extension(block));
    EXPECT_EQ(copy, layers);
    EXPECT_EQ(copy.index_high, layers.index_high);
    EXPECT_EQ(copy.extra_uses, layers.extra_uses);
    EXPECT_EQ(copy.extension_block(), block);
    // An empty block means no extra rows, so loading it cuts the catalogue back.
    EXPECT_TRUE(copy.load_extension({}));
    EXPECT_EQ(copy.row_count(), 512u);
}

TEST(MapLayers, ExtensionBlockErrors) {
    // Builds a block of zeros with a valid mark and the row count behind it, low byte first: 600
    // becomes 0x58, 0x02, 0, 0.
    const auto header = [](std::uint32_t rows, std::size_t size) {
        std::vector<std::uint8_t> block(size, 0);
        block[0] = 'V', block[1] = 'L', block[2] = 'M', block[3] = 'X';
        for (int i = 0; i < 4; ++i)
            block[4 + i] = static_cast<std::uint8_t>(rows >> (8 * i));
        return block;
    };
    MapLayers layers = counted();
    const MapLayers before = layers;
    // 600 rows take 16392 + 88 * 18 = 17976 bytes, so this block is one short; the next, which has
    // no extra rows, is one too long.
    EXPECT_FALSE(layers.load_extension(header(600, 17975)));
    EXPECT_FALSE(layers.load_extension(header(300, 16393)));
    EXPECT_FALSE(layers.load_extension(header(0xFFFFFFFF, 16392))); // no size computed from it
    // The size fits the count here, so it is the count itself that must be refused.
    EXPECT_FALSE(layers.load_extension(header(40000, 18 * 40000 + 7176)));
    std::vector<std::uint8_t> plain(16392, 0);
    EXPECT_FALSE(layers.load_extension(plain));
    EXPECT_FALSE(layers.load_extension(std::vector<std::uint8_t>{'V', 'L', 'M', 'X'}));
    // A cell naming a row past the catalogue is refused.
    auto stray = header(600, 17976);
    stray[8 + 77] = 2; // cell 77 now names row 1024
    EXPECT_FALSE(layers.load_extension(stray));
    EXPECT_EQ(layers, before);
    EXPECT_TRUE(layers.load_extension(header(300, 16392)));
    EXPECT_TRUE(layers.load_extension(header(600, 17976)));
    EXPECT_EQ(layers.row_count(), 600u);
}

TEST(MapLayers, CompactMovesExtraRowsIntoFreeOriginalRows) {
    MapLayers layers = counted();
    // Marks rows as used by hand so that 7 and 9 are the lowest free ones.
    for (int row = 1; row <= 9; ++row)
        if (row != 7 && row != 9) layers.uses[row] = 1;
    layers.catalogue.resize(514 * 16, 0x33);
    // One use for each extra row, matching the two cells set next. Both rows hold the same bytes
    // and are still moved separately, to 7 and 9.
    layers.extra_uses = {1, 1};
    layers.set_catalogue_index(10, 10, 512);
    layers.set_catalogue_index(11, 10, 513);
    ASSERT_TRUE(layers.compact_catalogue());
    EXPECT_EQ(layers.catalogue_index(10, 10), 7);
    EXPECT_EQ(layers.catalogue_index(11, 10), 9);
    EXPECT_EQ(layers.row_count(), 512u);
    EXPECT_EQ(layers.uses[7], 1);
    EXPECT_EQ(layers.catalogue[7 * 16], 0x33);
    EXPECT_TRUE(layers.extension_block().empty());
}

TEST(MapLayers, PieceLayer) {
    MapLayers layers;
    EXPECT_TRUE(layers.set_piece_entry(2, 2, 0));
    EXPECT_TRUE(layers.pieces.empty());
    EXPECT_TRUE(layers.set_piece_entry(2, 2, 0x0305));
    // The high byte of an entry is its level, so 0x0305 is found on level 3 and not on level 4.
    EXPECT_EQ(layers.piece_on_level(2, 2, 3), 0x0305);
    EXPECT_EQ(layers.piece_on_level(2, 2, 4), 0);
    const auto bytes = layers.piece_layer_bytes();
    EXPECT_EQ(bytes.size(), 32768u);
    MapLayers copy;
    EXPECT_TRUE(copy.load_piece_bytes(bytes));
    EXPECT_EQ(copy.pieces, layers.pieces);
    // A wrong size is refused and also empties the layer, unlike a refused extension block, which
    // changes nothing.
    EXPECT_FALSE(copy.load_piece_bytes(std::vector<std::uint8_t>(100)));
    EXPECT_TRUE(copy.pieces.empty());
    EXPECT_TRUE(layers.set_piece_entry(2, 2, 0));
    EXPECT_TRUE(layers.pieces.empty());
}

TEST(MapLayers, StepsFollowTheTableOffsets) {
    vlm::sim::transport::Tables tables;
    // Three tables lie 18 bytes apart: x steps for even rows, x steps for odd rows, then y steps.
    // Negative steps are stored as their 16-bit pattern, -4 as 0xFFFC.
    for (int d = 0; d < 8; ++d) {
        tables.set_u16(674 + 2 * d, static_cast<std::uint16_t>(d - 4));      // even rows
        tables.set_u16(674 + 18 + 2 * d, static_cast<std::uint16_t>(d - 3)); // odd rows
        tables.set_u16(710 + 2 * d, static_cast<std::uint16_t>(d % 3 - 1));
    }
    using vlm::sim::transport::Cell;
    EXPECT_EQ(vlm::sim::transport::step_cell(tables, 10, 10, 1), (Cell{7, 10}));
    // Direction 9 wraps to 1, and row 11 is odd, so x changes by 1 - 3 = -2.
    EXPECT_EQ(vlm::sim::transport::step_cell(tables, 10, 11, 9), (Cell{8, 11}));
    // Direction 2 moves by (-2, 1) from even row 10 to (8, 11), then by (-1, 1) from the odd row
    // to (7, 12).
    EXPECT_EQ(vlm::sim::transport::step_cells(tables, {10, 10}, 2, 2), (Cell{7, 12}));
    // A negative count walks the opposite direction, 6, which moves by (2, -1) from an even row.
    EXPECT_EQ(vlm::sim::transport::step_cells(tables, {10, 10}, 2, -1), (Cell{12, 9}));
    // The smallest 32-bit number has no positive counterpart in its type; the cell is expected to
    // stay where it is.
    EXPECT_EQ(vlm::sim::transport::step_cells(tables, {10, 10}, 2, std::numeric_limits<std::int32_t>::min()),
              (Cell{10, 10}));
}

} // namespace
