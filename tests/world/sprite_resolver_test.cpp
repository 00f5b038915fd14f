/*
 * Checks how a building or terrain id at a map cell becomes a sprite id, from the table checks at
 * construction through scatter and footprint pieces to mirroring. The tests start from
 * resolver_tables(), whose piece words run from 1000 upwards, so an expected sprite id minus 1000
 * is the index into the piece table. Tables are indexed by id minus 168, which is why index 22
 * appears as id 190 in the messages.
 */
#include <functional>

#include <gtest/gtest.h>

#include "fixtures.hpp"

#include <vlm/formats/format_error.hpp>
#include <vlm/world/sprite_resolver.hpp>

namespace {

using namespace vlm::world;
using namespace vlm::world::test;

TEST(SpriteResolver, ConstructionChecks) {
    struct Case {
        const char* what;
        std::function<void(GameTables&)> change;
        std::size_t tv_size;
        std::string error;
    };
    // A tv_size of 0 passes an empty mirror table, so those cases can fail only on the game
    // tables. In the last case the footprints of ids 168 and 169 take 4 + 3 = 7 words, one more
    // than the 6 left.
    const Case cases[] = {
        {"fits", [](GameTables&) {}, 512, "(no error)"},
        {"short TV.DAT", [](GameTables&) {}, 511, "TV.DAT must be 512 bytes, found 511"},
        {"mode 3", [](GameTables& t) { t.variant_modes[5] = 3; }, 0, "variant mode of id 173 is 3, expected 0..2"},
        {"piece without height", [](GameTables& t) { t.variant_modes[22] = 2, t.footprints[22] = 0x0F; }, 0,
         "building id 190 has footprint byte 15 (width 16, height 0)"},
        {"too few words", [](GameTables& t) { t.piece_words.resize(6); }, 0,
         "building id 169 needs piece words up to 7 but the table has 6"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case changes its own fresh tables, so no change carries over to the next.
        GameTables tables = resolver_tables();
        c.change(tables);
        EXPECT_EQ(error_of([&] { SpriteResolver(std::move(tables), std::vector<std::uint8_t>(c.tv_size, 255)); }),
                  c.error);
    }
}

// Each entry is the running sum of the footprint cells before it: 2 x 2 for index 0 gives 4, three
// more for index 1 give 7, and an entry equal to the next one has no pieces.
TEST(SpriteResolver, PieceStartCountsEveryFootprint) {
    const SpriteResolver resolver(resolver_tables(), {});
    const auto& start = resolver.piece_start();
    EXPECT_EQ(start[0], 0u);
    EXPECT_EQ(start[1], 4u);
    EXPECT_EQ(start[2], 7u);
    EXPECT_EQ(start[11], 7u);
    EXPECT_EQ(start[12], 8u);
    EXPECT_EQ(start[16], 8u);
    EXPECT_EQ(start[22], 9u);
    EXPECT_EQ(start[23], 25u); // a width nibble of 15 counts 16 cells
}

TEST(SpriteResolver, ScatterHashAndKinds) {
    EXPECT_EQ(SpriteResolver::scatter_hash(7, 3), 17);
    EXPECT_EQ(SpriteResolver::scatter_hash(0, 0), 0);
    // Pins truncating division with a negative x: -5 & 2 is 2, so 38 / 7 = 5, and -15 / 3 = -5,
    // which sum to 0.
    EXPECT_EQ(SpriteResolver::scatter_hash(-5, 2), ((-5 & 2) + 36) / 7 + (-5 * 3) / 3);
    EXPECT_EQ(SpriteResolver::scatter(1, 7, 3, 0), 397);
    EXPECT_EQ(SpriteResolver::scatter(10, 7, 3, 0), 434);
    EXPECT_EQ(SpriteResolver::scatter(11, 7, 3, 0), 423);
    EXPECT_EQ(SpriteResolver::scatter(30, 7, 3, 0), 50);
    // A kind that is not defined gives 0, which variant() must not pass on as a sprite.
    EXPECT_EQ(SpriteResolver::scatter(2, 7, 3, 0), 0);
}

TEST(SpriteResolver, Variants) {
    const SpriteResolver resolver(resolver_tables(), {});
    EXPECT_EQ(resolver.variant(47, 3, 4, 0, 0), 47);
    EXPECT_EQ(resolver.variant(192, 3, 4, 0, 0), 192);
    EXPECT_EQ(resolver.variant(170, 3, 4, 0, 0), 170); // mode 0
    EXPECT_EQ(resolver.variant(48, 0, 0, 0, 0), 48);
    EXPECT_EQ(resolver.variant(50, 7, 3, 0, 0), 50);
    // The scatter kind is the id minus 178, so id 179 is kind 1 and matches scatter(1, 7, 3, 0)
    // above.
    EXPECT_EQ(resolver.variant(179, 7, 3, 0, 0), 397);
    // For this id the top two bits of the last argument choose the result; only with both set does
    // the cell's hash matter.
    EXPECT_EQ(resolver.variant(184, 7, 3, 0, 0x8000), 410);
    EXPECT_EQ(resolver.variant(184, 7, 3, 0, 0x4000), 409);
    for (int x = 0; x < 6; ++x) {
        const int h = SpriteResolver::scatter_hash(x, 1);
        EXPECT_EQ(resolver.variant(184, x, 1, 0, 0xC000), 411 + h % 3) << x;
    }
    EXPECT_EQ(resolver.variant(168, 0, 0, 0, 0), 1000);
    EXPECT_EQ(resolver.variant(168, 1, 0, 0, 0), 1003); // one cell right: one step along each axis
    EXPECT_EQ(resolver.variant(168, 0, 1, 0, 0), 1001); // the odd row lies half a cell to the right
    EXPECT_EQ(resolver.variant(168, 0, 2, 1, 0), 1000); // a level lifts the footprint by two rows
}

TEST(SpriteResolver, BuildingPieceFollowsTheFootprintAxes) {
    const SpriteResolver resolver(resolver_tables(), {});
    for (int level : {0, 3})
        for (int y = 2 * level; y < 2 * level + 6; ++y)
            for (int x = 0; x < 6; ++x) {
                const int y1 = y - 2 * level;
                // Staggered rows are turned into steps along the two footprint axes. Cell (1, 0)
                // gives u = 1 and v = -1, hence 1000 + 1 + 2 * 1 = 1003. The added 2000 keeps the
                // remainder from going negative when v is.
                const int u = x + y1 - y1 / 2, v = y1 / 2 - x;
                const std::uint16_t expected = static_cast<std::uint16_t>(1000 + (u & 1) + 2 * ((v + 2000) % 2));
                EXPECT_EQ(resolver.building_piece(0, x, y, level), expected) << x << "," << y << " L" << level;
                EXPECT_EQ(resolver.building_piece(1, x, y, level), 1004 + (u + 3000) % 3);
            }
    EXPECT_EQ(resolver.footprint_piece(0, 1, 1), 1003);
    // Index 22 starts at word 9, so its last piece, p 15, is word 24, the end of the table.
    EXPECT_EQ(resolver.footprint_piece(22, 15, 0), 1024);
}

TEST(SpriteResolver, PiecesOutsideTheTableAreRefused) {
    const SpriteResolver resolver(resolver_tables(), {});
    // Far enough out the remainder turns negative: p = -2 from start 4 gives index 2, a word of id
    // 168. The call must fail although 2 is below 25.
    EXPECT_EQ(error_of([&] { resolver.building_piece(1, -5000, 0, 0); }),
              "building id 169 at (-5000, 0) level 0: piece index 2 (p -2, q 0) outside the table of 25 words");
    EXPECT_EQ(error_of([&] { resolver.building_piece(0, 0, -4005, 0); }),
              "building id 168 at (0, -4005) level 0: piece index -1 (p -1, q 0) outside the table of 25 words");
    // Word 2 exists, but p 2 would wrap into the second row of a footprint two cells wide.
    EXPECT_EQ(error_of([&] { resolver.footprint_piece(0, 2, 0); }),
              "building id 168: piece (p 2, q 0) is outside its 2 x 2 footprint or the table of 25 words");
}

TEST(SpriteResolver, Mirror) {
    // An entry of 255 means no mirror. Otherwise it replaces the low six bits of the id: 200 lies
    // in the block from 192, so 5 gives 197, and 63 maps 511 to itself with the flag still set.
    std::vector<std::uint8_t> tv(512, 255);
    tv[200] = 5;
    tv[511] = 63;
    const SpriteResolver with(resolver_tables(), tv);
    const SpriteResolver without(resolver_tables(), {});
    EXPECT_EQ(with.mirror(200), (ResolvedSprite{197, true}));
    EXPECT_EQ(with.mirror(511), (ResolvedSprite{511, true}));
    EXPECT_EQ(with.mirror(201), (ResolvedSprite{201, false}));
    EXPECT_EQ(with.mirror(512), (ResolvedSprite{512, false}));
    EXPECT_EQ(without.mirror(200), (ResolvedSprite{200, false}));
    EXPECT_EQ(with.resolve(168, 0, 1, 0, 0), (ResolvedSprite{1001, false}));
}

TEST(SpriteResolver, UndefinedScatterKindWarnsOnceAndKeepsTheId) {
    GameTables tables = resolver_tables();
    tables.variant_modes[2] = 1; // id 170: kind -8
    // Restarting the log before the resolver exists keeps earlier tests' lines out of the count.
    restart_log();
    const SpriteResolver resolver(std::move(tables), {});
    for (int x = 0; x < 10; ++x)
        EXPECT_EQ(resolver.variant(170, x, 0, 0, 0), 170);
    EXPECT_EQ(log_lines("scatter id 0xaa has kind -8, which is not defined; kept").size(), 1u);
}

} // namespace
