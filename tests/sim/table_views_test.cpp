/*
 * Checks the two byte views that hold game tables by offset, one for transport and one for city
 * data. A view covers a few separate ranges: reads outside them give 0 and a log line, writes
 * outside them are dropped with a log line. Most tests first fill a view so that each byte equals
 * the low bits of its offset, which lets an expected value be read off the offset, then overwrite
 * the few words they need. The log is shared by both views, so restart_log comes before a group of
 * counted messages.
 */
#include <numeric>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <vlm/sim/city/city_tables.hpp>
#include <vlm/sim/rule_set.hpp>
#include <vlm/sim/transport/tables.hpp>

#include "log_capture.hpp"

namespace {

using vlm::sim::city::CityTables;
using vlm::sim::transport::Tables;

// The rule set reads and writes its values through both views.
static_assert(vlm::sim::TableBytes<Tables> && vlm::sim::TableBytes<CityTables>);

using vlm::test::log_count;
using vlm::test::restart_log;

// Builds the exact line a missed read logs. The width of 6 includes the 0x, so 0x6F appears as
// 0x006f, while 0x10000 simply takes one more digit.
std::string outside_read(std::uint32_t offset) {
    return fmt::format("Tables: DGROUP offset {:#06x} is outside the loaded transport ranges, reading 0", offset);
}

/// Every byte of every range, each byte the low bits of its offset plus `salt`.
template <typename View>
void fill_all(View& view, std::uint8_t salt = 0) {
    // Each range gets its own fill call, because a fill does not carry on past the end of the
    // range it lands in. The end of a range is exclusive, so the byte count is end - start.
    for (const auto& range : View::ranges) {
        std::vector<std::uint8_t> bytes(range.end - range.start);
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<std::uint8_t>(range.start + i + salt);
        view.fill(range.start, bytes);
    }
}

TEST(TransportTables, FillAndComplete) {
    restart_log();
    Tables tables;
    EXPECT_EQ(tables.u8(0x0070), 0);
    EXPECT_EQ(log_count("DGROUP"), 0u);
    EXPECT_FALSE(tables.complete());
    // 672 bytes are 0x2A0, which covers 0x0070 to 0x030F, the whole first range. The view stays
    // incomplete because the other ranges have not been filled.
    tables.fill(0x0070, std::vector<std::uint8_t>(672, 1));
    EXPECT_FALSE(tables.complete());

    // A window that runs past the end of its range keeps only what lands in it, without a word.
    std::vector<std::uint8_t> window(32);
    std::iota(window.begin(), window.end(), std::uint8_t{100});
    // Only 16 of the 32 bytes fit before the range ends at 0x0310, so the last one kept is 100 +
    // 15 = 115.
    tables.fill(0x0300, window);
    EXPECT_EQ(tables.u8(0x0300), 100);
    EXPECT_EQ(tables.u8(0x030F), 115);
    // Offsets past the end of the segment do not wrap round to its start.
    tables.fill(0xFFF0, std::vector<std::uint8_t>(0x100, 9));
    EXPECT_EQ(tables.u8(0x0070), 1);
    EXPECT_EQ(log_count("DGROUP"), 0u);

    fill_all(tables);
    EXPECT_TRUE(tables.complete());
    EXPECT_EQ(tables.u8(0x0FA5), 0xA5);
    EXPECT_EQ(tables.u8(0x4C0F), 0x0F);
    // Words are stored low byte first: 0xC0 at 0x47C0 and 0xC1 at 0x47C1 read as 0xC1C0.
    EXPECT_EQ(tables.u16(0x47C0), 0xC1C0);
    EXPECT_EQ(tables.train_name, "ZUG   00");
    EXPECT_EQ(tables.station_name, "BAHNHOF  00");
    EXPECT_EQ(tables.bus_stop_name, "BUSSTAT. 00");
}

TEST(TransportTables, ReadsAndWritesAcrossRangeEnds) {
    Tables tables;
    fill_all(tables);
    restart_log();
    // The offsets are the byte before the first range, the byte after it, the byte after the last
    // range, and one that no longer fits in 16 bits and must not be cut down to 0.
    for (const std::uint32_t offset : {0x006Fu, 0x0310u, 0x4C10u, 0x10000u}) {
        EXPECT_EQ(tables.u8(offset), 0) << offset;
        EXPECT_EQ(log_count(outside_read(offset)), 1u) << offset;
    }
    // A table read again and again reports its miss once.
    for (int tick = 0; tick < 100; ++tick)
        tables.u8(0x006F);
    EXPECT_EQ(log_count(outside_read(0x006F)), 1u);

    // A word across the end of a range keeps its low byte and reports the missing high byte.
    Tables fresh;
    // A second view is needed because the first has already reported its miss at 0x0310 and would
    // not report it again.
    fill_all(fresh);
    restart_log();
    EXPECT_EQ(fresh.u16(0x030F), 0x0F);
    EXPECT_EQ(log_count("offset 0x030f"), 0u);
    EXPECT_EQ(log_count(outside_read(0x0310)), 1u);

    restart_log();
    // Refused writes are not held back like repeated misses: this one and the high byte of the
    // word below are logged separately, which makes the count 2.
    tables.set_u8(0x0310, 7);
    EXPECT_EQ(log_count("Tables: cannot write DGROUP offset 0x0310 (outside the transport ranges)"), 1u);
    tables.set_u16(0x030F, 0xBBAA); // the low byte lands, the high byte is refused
    EXPECT_EQ(tables.u8(0x030F), 0xAA);
    EXPECT_EQ(log_count("cannot write DGROUP offset 0x0310"), 2u);
    tables.set_u16(0x0F02, 0x1234);
    EXPECT_EQ(tables.u16(0x0F02), 0x1234);

    // The copy owns its bytes. After the original's low byte is cleared, the copy still reads 0x34
    // from the word 0x1234.
    const Tables copy = tables;
    tables.set_u8(0x0F02, 0);
    EXPECT_EQ(copy.u8(0x0F02), 0x34);
}

// A run is handed out only when all its bytes lie in one range, otherwise it is empty. The last
// two cases guard the bounds test against wrapping: in 32 bits 0xFFFFFFFF + 2 would come out as 1,
// and a count of -1 as an unsigned size would put the end before the start.
TEST(TransportTables, RunsLieWholeInOneRange) {
    Tables tables;
    tables.set_u8(0x0070, 1);
    tables.set_u8(0x030F, 2);
    struct Case {
        std::uint32_t offset;
        std::size_t count;
        bool found;
    };
    // clang-format off
    const Case cases[] = {
        {0x0070, 0x02A0, true},  // a whole range
        {0x0070, 0x02A1, false}, // one byte past its end
        {0x030F, 1,      true},  // its last byte
        {0x0310, 1,      false}, // the first byte after it
        {0x006F, 2,      false}, // starting before it
        {0x0F00, 0x10,   false}, // across the start of the next range
        {0x4C10, 0,      false}, // after the last range
        {0xFFFFFFFF, 2,  false}, // an offset near the top of 32 bits
        {0x0070, static_cast<std::size_t>(-1), false},
    };
    // clang-format on
    for (const Case& c : cases) {
        const auto run = tables.run(c.offset, c.count);
        EXPECT_EQ(!run.empty() || (c.found && c.count == 0), c.found) << c.offset << "+" << c.count;
        if (!run.empty()) {
            EXPECT_EQ(run.size(), c.count);
            EXPECT_EQ(run[0], tables.u8(c.offset));
            // The last byte is at offset + count - 1. For the whole first range that is 0x0070 +
            // 0x02A0 - 1 = 0x030F.
            EXPECT_EQ(run.back(), tables.u8(c.offset + static_cast<std::uint32_t>(c.count) - 1));
        }
    }
}

TEST(TransportTables, ToolPrices) {
    Tables tables;
    fill_all(tables);
    // A price index is the sum of the variant counts of all earlier tools plus the variant. With
    // counts 0, 1, 2, 3 repeating, tool 3 variant 1 gives 0 + 1 + 2 + 1 = 4.
    for (int t = 0; t < 30; ++t)
        tables.set_u16(Tables::variant_counts + 2 * static_cast<std::uint32_t>(t), static_cast<std::uint16_t>(t % 4));
    for (int i = 0; i < 82; ++i)
        tables.set_u16(Tables::price_words + 2 * static_cast<std::uint32_t>(i), static_cast<std::uint16_t>(10 * i));
    tables.set_u16(Tables::price_words + 2 * 3, static_cast<std::uint16_t>(-250));

    // Tools 0 to 27 make seven groups of 6, and tools 28 and 29 add 0 and 1, so the total is 43.
    // Tools 30 and 40 both give it, since the sum stops after thirty counts.
    const int all_counts = 7 * (0 + 1 + 2 + 3) + 0 + 1; // tools 0..29
    restart_log();
    EXPECT_EQ(tables.price_index(0, 5), 5);
    EXPECT_EQ(tables.price_index(-3, 5), 5);
    EXPECT_EQ(tables.price_index(3, 1), 0 + 1 + 2 + 1);
    EXPECT_EQ(tables.price_index(40, 0), all_counts);
    EXPECT_EQ(tables.price_index(30, 0), all_counts);
    EXPECT_EQ(log_count("outside the loaded transport ranges"), 0u); // no count beyond the thirty is read

    // With -2 for tool 0 and 1 for tool 1, tool 2 starts at index -1. The last price check below
    // relies on this to get below the table.
    tables.set_u16(Tables::variant_counts, static_cast<std::uint16_t>(-2)); // a signed count
    EXPECT_EQ(tables.price_index(2, 0), -2 + 1);

    // Overrides replace price words by index as far as they reach. Five entries cover words 0 to
    // 4, so word 4 gives -5 and word 5 falls back to the table's 10 * 5 = 50.
    const std::vector<std::int16_t> overrides = {-1, -2, -3, -4, -5};
    EXPECT_EQ(tables.tool_price(0, 2, {}), 20);
    EXPECT_EQ(tables.tool_price(0, 3, {}), -250);
    EXPECT_EQ(tables.tool_price(0, 4, overrides), -5);
    EXPECT_EQ(tables.tool_price(0, 5, overrides), 50);
    EXPECT_EQ(tables.tool_price(0, 81, overrides), 810);
    restart_log();
    EXPECT_EQ(tables.tool_price(0, 82, overrides), 0);
    EXPECT_EQ(tables.tool_price(2, 0, overrides), 0);
    EXPECT_EQ(log_count("tool_price: tool 0 variant 82 gives price word 82, outside 0..81; using 0"), 1u);
    EXPECT_EQ(log_count("tool_price: tool 2 variant 0 gives price word -1, outside 0..81; using 0"), 1u);
}

TEST(CityTables, BuildingPieces) {
    CityTables city;
    fill_all(city);
    for (std::uint32_t b = 0; b < 24; ++b)
        city.set_u8(CityTables::building_sizes + b, 0);
    // A building's words start after those of all buildings before it, so the other sizes were
    // cleared first. Building 0 takes 3 * 2 = 6 words, building 2 takes 2 * 16 = 32 from word 6,
    // and building 3 has the single word 38, which holds 538.
    city.set_u8(CityTables::building_sizes + 0, 0x23); // 3 wide, 2 high
    city.set_u8(CityTables::building_sizes + 2, 0xF2); // 2 wide, 16 high
    city.set_u8(CityTables::building_sizes + 3, 0x11);
    for (std::uint32_t i = 0; i < 6 + 32 + 1; ++i)
        city.set_u16(CityTables::piece_words + 2 * i, static_cast<std::uint16_t>(500 + i));

    restart_log();
    EXPECT_EQ(city.building_piece(24, 0, 0, 0), 0);
    EXPECT_EQ(city.building_piece(1, 0, 0, 0), 0); // a size byte of 0: no pieces
    for (int level : {0, 2})
        for (int y = 2 * level; y < 2 * level + 5; ++y)
            for (int x = 0; x < 5; ++x) {
                // Each level shifts the pattern by two rows. The large multiples added to v keep
                // the remainder from going negative. For building 0 at x = 4, shifted = 1: u = 5
                // and v = -4, so the word is 5 % 3 + 3 * (1996 % 2) = 2 and the piece 502.
                const int shifted = y - 2 * level;
                const int u = x + shifted - shifted / 2, v = shifted / 2 - x;
                EXPECT_EQ(city.building_piece(0, x, y, level), 500 + (u % 3) + 3 * ((v + 2000) % 2));
                EXPECT_EQ(city.building_piece(2, x, y, level), 506 + (u % 2) + 2 * ((v + 16000) % 16));
            }
    EXPECT_EQ(city.building_piece(3, 9, 9, 0), 538);
    EXPECT_EQ(log_count("building_piece"), 0u);

    // Here u is -5000, and a remainder keeps the sign of its dividend: -5000 % 3 = -2. That points
    // two words before the table, at 0x3558, so the result is 0 and a log line.
    EXPECT_EQ(city.building_piece(0, -5000, 0, 0), 0);
    EXPECT_EQ(log_count(fmt::format("building_piece: id 0xa8 at (-5000, 0) L0: piece word {:#06x} outside the table",
                                    0x355C + 2 * (0 + 0 * 3 - 2))),
              1u);
    // A size byte of 0xFF counts as 16 by 16, or 256 words. Building 23 then starts 23 * 256 words
    // in, far past the end of the table.
    for (std::uint32_t b = 0; b < 24; ++b)
        city.set_u8(CityTables::building_sizes + b, 0xFF);
    EXPECT_EQ(city.building_piece(23, 0, 0, 0), 0);
    EXPECT_EQ(log_count(fmt::format("building_piece: id 0xbf at (0, 0) L0: piece word {:#06x} outside the table",
                                    0x355C + 2 * 23 * 256)),
              1u);
}

// The views share offsets but no bytes. The salt of 1 makes transport differ from city at the same
// offset: its word at 0x0F02 is 0x0403, and it must stay so after city writes 0xCAFE there.
TEST(CityTables, RangeBytesAndIndependence) {
    CityTables city;
    Tables transport;
    fill_all(city);
    fill_all(transport, 1);
    EXPECT_TRUE(city.complete());
    EXPECT_TRUE(city.range_bytes(0x0F10, 0x0F10).empty());
    EXPECT_TRUE(city.range_bytes(0x0F10, 0x0F00).empty());
    restart_log();
    // The first two bytes are the last of their range. The other two read as 0 and are logged one
    // by one, as their offsets differ.
    EXPECT_EQ(city.range_bytes(0x0FFE, 0x1002), (std::vector<std::uint8_t>{0xFE, 0xFF, 0, 0}));
    EXPECT_EQ(log_count("CityTables: DGROUP offset 0x1000 is outside the loaded city ranges, reading 0"), 1u);
    EXPECT_EQ(log_count("CityTables: DGROUP offset 0x1001 is outside the loaded city ranges, reading 0"), 1u);
    city.set_u8(0x5000, 1);
    EXPECT_EQ(log_count("CityTables: cannot write DGROUP offset 0x5000 (outside the city ranges)"), 1u);

    city.set_u16(0x0F02, 0xCAFE);
    EXPECT_EQ(transport.u16(0x0F02), 0x0403);
    transport.set_u8(0x0FA5, 0);
    EXPECT_EQ(city.u8(0x0FA5), 0xA5);
}

} // namespace
