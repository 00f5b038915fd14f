/*
 * Checks the data a city keeps: the subsidiary table, the state filled from program tables, the
 * event list, random draws, news flags and reservations. Each test builds its own objects and
 * often writes counts or entries straight into them, so an edge case needs no long run of calls.
 * The usual check of a refused call compares the object with a copy taken beforehand and looks for
 * the line it logs. Tests that count log lines restart the log first, so an expected count of 1
 * belongs to that test alone.
 */
#include <algorithm>
#include <cstdint>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <vlm/sim/city/buildings.hpp>
#include <vlm/sim/city/city.hpp>

#include "city_fixture.hpp"

namespace {

using vlm::sim::GameState;
using vlm::sim::city::City;
using vlm::sim::city::Reservation;
using vlm::sim::city::Subsidiaries;
using vlm::sim::transport::Cell;
using vlm::sim::transport::MapLayers;

using vlm::test::log_count;
constexpr auto restart_log = vlm::test::restart_city_log;

/// Gives entry i of the table recognisable contents.
void tag(Subsidiaries& table, std::uint32_t i, std::uint8_t value) {
    table.x[i] = value;
    // The four fields get different values, so a field left behind when entries shift shows up: 20
    // gives y 21, this_year 200 and last_year -20.
    table.y[i] = static_cast<std::uint8_t>(value + 1);
    table.this_year[i] = static_cast<std::int16_t>(value * 10);
    table.last_year[i] = static_cast<std::int16_t>(-value);
}

// Entries lie in one run ordered by category, and a category starts where the counts before it
// end. With one entry in category 2 and two in category 5, first_of(5) is 1 and first_of(6) is 1 +
// 2 = 3. The index alloc returns holds only until a later alloc puts an entry in front of it.
TEST(Subsidiaries, AllocKeepsCategoriesInOrder) {
    Subsidiaries table;
    EXPECT_EQ(table.alloc(5, 7, 8), 0);
    table.this_year[0] = 99;
    table.last_year[0] = -4;
    EXPECT_EQ(table.alloc(2, 3, 4), 0); // before category 5, which moves up with all four fields
    EXPECT_EQ(table.x[1], 7);
    EXPECT_EQ(table.y[1], 8);
    EXPECT_EQ(table.this_year[1], 99);
    EXPECT_EQ(table.last_year[1], -4);
    EXPECT_EQ(table.x[0], 3);
    EXPECT_EQ(table.this_year[0], 0);
    EXPECT_EQ(table.alloc(5, 9, 9), 2); // after the category's last entry
    EXPECT_EQ(table.alloc(20, 1, 1), 3);
    EXPECT_EQ(table.count[2], 1);
    EXPECT_EQ(table.count[5], 2);
    EXPECT_EQ(table.count_all(), 4u);
    EXPECT_EQ(table.first_of(5), 1u);
    EXPECT_EQ(table.first_of(6), 3u);
    // Past the last category, 20, the start is the total count, so first_of(c + 1) can serve as
    // the end of category c even for c = 20.
    EXPECT_EQ(table.first_of(21), table.count_all());
    EXPECT_EQ(table.first_of(100), table.count_all());
}

TEST(Subsidiaries, AllocRefusals) {
    restart_log();
    Subsidiaries table;
    const Subsidiaries empty = table;
    EXPECT_EQ(table.alloc(21, 0, 0), -1);
    EXPECT_EQ(table, empty);
    EXPECT_EQ(log_count("subsidiary_alloc: category 21 refused (0 entries in use)"), 1u);

    // Only the counts are set, since the place of a new entry follows from them: 300 + 211 = 511.
    table.count[0] = 300;
    table.count[20] = 211; // 511 in use: the new entry of category 20 takes the last slot
    EXPECT_EQ(table.alloc(20, 5, 6), 511);
    EXPECT_EQ(table.x[511], 5);
    const Subsidiaries full = table;
    // Category 3 is itself empty; the limit is on the 512 places all categories share.
    EXPECT_EQ(table.alloc(3, 0, 0), -1);
    EXPECT_EQ(table, full);
    EXPECT_EQ(log_count("subsidiary_alloc: category 3 refused (512 entries in use)"), 1u);
}

TEST(Subsidiaries, RemoveMovesLaterEntriesDown) {
    restart_log();
    MapLayers layers;
    Subsidiaries table;
    table.count = {};
    // Places 0 and 1 belong to category 1 and place 2 to category 4. Place 3 is tagged but not
    // counted.
    table.count[1] = 2;
    table.count[4] = 1;
    for (std::uint8_t i = 0; i < 4; ++i)
        tag(table, i, static_cast<std::uint8_t>(10 + i));

    const Subsidiaries before = table;
    // The second argument counts within the category, from 0. Entry 2 is one too many here, and
    // place 2, which it would reach, is category 4's entry.
    EXPECT_FALSE(table.remove(1, 2, layers));
    EXPECT_EQ(log_count("subsidiary_free: category 1 has no entry 2 (2 entries)"), 1u);
    EXPECT_FALSE(table.remove(21, 0, layers));
    EXPECT_EQ(log_count("subsidiary_free: category 21 has no entry 0 (0 entries)"), 1u);
    EXPECT_EQ(table, before);

    ASSERT_TRUE(table.remove(1, 0, layers));
    EXPECT_EQ(table.count[1], 1);
    EXPECT_EQ(table.x[0], 11);
    EXPECT_EQ(table.this_year[0], 110);
    EXPECT_EQ(table.x[1], 12);
    EXPECT_EQ(table.last_year[1], -12);
    EXPECT_EQ(table.count_all(), 2u);
}

TEST(Subsidiaries, RemoveOfAFullTableKeepsTheLastBytes) {
    MapLayers layers;
    Subsidiaries table;
    // Removing the first entry moves 511 others down. Nothing follows place 511, so it keeps its
    // old bytes and ends up equal to place 510; the lower count alone marks it as free.
    table.count[7] = 512;
    for (std::uint32_t i = 0; i < 512; ++i)
        tag(table, i, static_cast<std::uint8_t>(i));
    ASSERT_TRUE(table.remove(7, 0, layers));
    EXPECT_EQ(table.x[0], 1);
    EXPECT_EQ(table.x[510], 511 & 0xFF);
    EXPECT_EQ(table.x[511], 511 & 0xFF);
    EXPECT_EQ(table.count_all(), 511u);
}

TEST(Subsidiaries, RemovingATowerClearsOnlyItsPlayerBit) {
    MapLayers layers;
    layers.ma.fill(0xFF);
    Subsidiaries table;
    table.count[19] = 2;
    table.x[0] = 5;
    table.y[0] = 9;
    table.x[1] = 3;
    table.y[1] = 0xF0; // row -16 as the original reads it: no cell is touched
    // The later entry goes first: removing entry 0 would move the other tower down to place 0, and
    // entry 1 would then no longer exist.
    ASSERT_TRUE(table.remove(19, 1, layers));
    ASSERT_TRUE(table.remove(19, 0, layers));
    for (std::size_t i = 0; i < layers.ma.size(); ++i) {
        // 0xF7 is 0xFF without bit 3 (0x08); the other seven bits of the tower's cell must
        // survive.
        if (i == MapLayers::cell_index(5, 9))
            EXPECT_EQ(layers.ma[i], 0xF7);
        else
            ASSERT_EQ(layers.ma[i], 0xFF) << i;
    }
    // Other categories never touch the map.
    table.count[17] = 1;
    // Both towers are gone, so the one entry of category 17 sits at place 0, and these are its
    // coordinates.
    table.x[0] = 1;
    table.y[0] = 1;
    ASSERT_TRUE(table.remove(17, 0, layers));
    EXPECT_EQ(layers.ma[MapLayers::cell_index(1, 1)], 0xFF);
}

// Counts that add up past the table's 512 places (a damaged save) leave entries without a place:
// removing one is refused and changes neither the table nor the map; the entry in place 511 goes.
TEST(Subsidiaries, RemovingAnEntryPastTheTableIsRefused) {
    struct Case {
        std::uint16_t before; ///< entries of category 0, ahead of the towers
        std::uint16_t towers; ///< entries of category 19
        std::uint32_t category, n;
        bool removed;
    };
    // An entry's place is the count ahead of it plus n: 511 + 0 is the last valid place, while 512
    // + 0 and 600 + 1 lie past the end. In the last two cases n is below the category's count of
    // 513, so checking n against that count is not enough.
    const Case cases[] = {
        {511, 1, 19, 0, true},   {512, 1, 19, 0, false}, {600, 2, 19, 1, false},
        {513, 0, 0, 512, false}, {513, 0, 0, 511, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} + {}: entry {} of category {}", c.before, c.towers, c.n, c.category));
        restart_log();
        MapLayers layers;
        layers.ma.fill(0xFF);
        Subsidiaries table;
        table.count[0] = c.before;
        table.count[19] = c.towers;
        // Puts the entry of place 511 on cell (20, 21), the one a removed tower must clear.
        tag(table, 511, 20);
        // The bytes an index one past the table would read as its cell: (21, 20).
        table.y[0] = 21;
        table.this_year[0] = 20;
        const Subsidiaries kept = table;
        EXPECT_EQ(table.remove(c.category, c.n, layers), c.removed);
        if (c.removed) {
            EXPECT_EQ(table.count[c.category] + 1u, kept.count[c.category]);
            EXPECT_EQ(layers.ma[MapLayers::cell_index(20, 21)], c.category == 19 ? 0xF7 : 0xFF);
        } else {
            EXPECT_EQ(table, kept);
            EXPECT_EQ(log_count(fmt::format("subsidiary_free: entry {} of category {} beyond the table ({} entries "
                                            "counted)",
                                            c.n, c.category, c.before + c.towers)),
                      1u);
        }
        // Counts changed cells over the whole map, so a write to a wrong cell such as (21, 20) is
        // caught too.
        const auto marked = std::count_if(layers.ma.begin(), layers.ma.end(), [](std::uint8_t m) { return m != 0xFF; });
        EXPECT_EQ(marked, c.removed && c.category == 19 ? 1 : 0);
    }
}

TEST(City, DefaultsAndTables) {
    City city;
    EXPECT_EQ(city.network, nullptr);
    EXPECT_EQ(city.rng, nullptr);
    EXPECT_EQ(city.state.scenario, 1);
    EXPECT_EQ(city.state.dominant_category, 4);
    EXPECT_EQ(city.state.reference_index, 100);
    EXPECT_EQ(city.state.footprint_width, 1);
    EXPECT_EQ(city.state.footprint_height, 1);
    EXPECT_EQ(city.state.view_level, 3);
    EXPECT_EQ(city.state.base_prices.pointer_word, 0x76290000u);
    EXPECT_EQ(city.state.news_memory, std::vector<std::uint8_t>(936, 0));

    // The 164 bytes make 82 price words, low byte first: bytes 1 and 8 give 1 + 8 * 256 = 2049.
    // Both patterns vary from byte to byte, so a copy from a shifted offset would not match.
    std::vector<std::uint8_t> prices(164), news(936);
    for (std::size_t i = 0; i < prices.size(); ++i)
        prices[i] = static_cast<std::uint8_t>(i * 7 + 1);
    for (std::size_t i = 0; i < news.size(); ++i)
        news[i] = static_cast<std::uint8_t>(i ^ 0x5A);
    city.tables.fill(3842, prices);
    city.tables.fill(21536, news);
    city.refresh_tables();
    EXPECT_EQ(city.state.news_memory, news);
    EXPECT_EQ(city.state.price_words[0], static_cast<std::int16_t>(1 + 8 * 256));
    EXPECT_EQ(city.state.price_words[81], static_cast<std::int16_t>(prices[162] + prices[163] * 256));
}

TEST(City, TakeEventsEmptiesTheList) {
    City city;
    city.events.push_back({vlm::sim::EventKind::news_fired, 4, 5});
    city.events.push_back({vlm::sim::EventKind::greeting, 0, 0});
    const auto first = city.take_events();
    ASSERT_EQ(first.size(), 2u);
    // The extra parentheses keep the macro from splitting the braced value at its commas.
    EXPECT_EQ(first[0], (vlm::sim::Event{vlm::sim::EventKind::news_fired, 4, 5}));
    EXPECT_TRUE(city.events.empty());
    EXPECT_TRUE(city.take_events().empty());
}

TEST(CityDetail, RandomDraws) {
    restart_log();
    City city;
    GameState state;
    state.hour = 300; // the time term wraps in 16 bits
    state.sub_tick = 17;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(vlm::sim::city::detail::rr(city, state, 3, 9), 3);
    // Reported at most once per process, which other tests may have used up.
    EXPECT_LE(log_count("random_range(3, 9) without an attached Rng (City::rng); returning lo, no draw"), 1u);

    // The copy starts from the same state, so it predicts each draw. Equal states at the end show
    // that rr used up no extra draws.
    vlm::sim::Rng rng(1234, vlm::sim::RngClock::game), same = rng;
    city.rng = &rng;
    // 300 * 312 + 17 = 93617, which wraps to 28081.
    const auto term = static_cast<std::uint16_t>(300 * 312 + 17);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(vlm::sim::city::detail::rr(city, state, -5, 40), same.random_range(-5, 40, term));
    EXPECT_EQ(rng.state, same.state);
}

TEST(CityDetail, NewsFlags) {
    restart_log();
    using vlm::sim::city::detail::flag;
    using vlm::sim::city::detail::set_flag;
    City city;
    GameState state;
    // A flag's index is its address less 0x253D, so 0x253F is byte 2 and 0x2547 byte 10. These two
    // are kept in the game state's news_flags[0] and [1], and the city's own bytes are bypassed
    // for them.
    city.state.news_flags[2] = 1; // the byte behind 0x253F, which the game state keeps instead
    EXPECT_FALSE(flag(city, state, 0x253F));
    set_flag(city, state, 0x253F, true);
    set_flag(city, state, 0x2547, true);
    EXPECT_EQ(state.news_flags[0], 1);
    EXPECT_EQ(state.news_flags[1], 1);
    EXPECT_EQ(city.state.news_flags[10], 0);
    EXPECT_TRUE(flag(city, state, 0x253F));

    set_flag(city, state, 0x253D, true);
    set_flag(city, state, 0x2559, true);
    EXPECT_EQ(city.state.news_flags[0], 1);
    EXPECT_EQ(city.state.news_flags[28], 1);
    city.state.news_flags[5] = 7; // any non-zero byte reads true
    EXPECT_TRUE(flag(city, state, 0x2542));
    set_flag(city, state, 0x2559, false);
    EXPECT_FALSE(flag(city, state, 0x2559));

    const auto before = city.state;
    const GameState state_before = state;
    // One address past the end and one before the start: the read gives false, the write changes
    // nothing, and each logs a line.
    EXPECT_FALSE(flag(city, state, 0x255A));
    set_flag(city, state, 0x253C, true);
    EXPECT_EQ(city.state, before);
    EXPECT_EQ(state, state_before);
    EXPECT_EQ(log_count("news flag DS:0x255a outside 0x253D..0x2559"), 1u);
    EXPECT_EQ(log_count("news flag DS:0x253c outside 0x253D..0x2559"), 1u);
}

// The variant is derived from the tool, which is why tool 12 is logged with variant 13 further
// down.
Reservation reservation(int tool, int level, std::vector<Cell> cells) {
    Reservation r;
    r.tool = tool;
    r.variant = tool + 1;
    r.level = level;
    r.cells = std::move(cells);
    return r;
}

TEST(Reservations, Lookups) {
    using namespace vlm::sim::city;
    City city;
    EXPECT_EQ(reservation_at(city, 4, 4), -1);
    EXPECT_FALSE(cell_reserved(city, 4, 4));
    // At view position (4, 2) the first entry on level 1 covers (4, 4) and the second on level 2 (4, 6).
    city.state.reservations = {reservation(10, 1, {{4, 4}, {5, 4}}), reservation(11, 2, {{4, 6}, {4, 4}})};
    city.state.has_reservations = 1;
    // A view position is matched against row y + 2 * level of each entry. Here (4, 2) means (4, 4)
    // on level 1 and (4, 6) on level 2; both entries match and the lower index wins.
    EXPECT_EQ(reservation_at(city, 4, 2), 0);
    EXPECT_EQ(reservation_at(city, 5, 2), 0);
    EXPECT_EQ(reservation_at(city, 4, 0), 1); // (4, 4) on level 2 belongs to the second
    EXPECT_EQ(reservation_at(city, 5, 0), -1);
    // cell_reserved takes map cells, not view positions, and no level.
    EXPECT_TRUE(cell_reserved(city, 4, 6));
    EXPECT_FALSE(cell_reserved(city, 6, 4));

    const std::vector<Cell> probe = {{9, 9}, {4, 4}};
    // Both entries hold (4, 4), so the level alone decides which is found; one shared cell is
    // enough.
    EXPECT_EQ(reservation_overlapping(city, probe, 2), 1);
    EXPECT_EQ(reservation_overlapping(city, probe, 1), 0);
    EXPECT_EQ(reservation_overlapping(city, probe, 3), -1);
    EXPECT_EQ(reservation_overlapping(city, std::span<const Cell>{}, 1), -1);
}

TEST(Reservations, UnreserveKeepsTheOrderAndTheMark) {
    restart_log();
    using namespace vlm::sim::city;
    City city;
    city.state.reservations = {reservation(10, 0, {{1, 1}}), reservation(12, 0, {{2, 2}}),
                               reservation(14, 3, {{3, 9}})};
    city.state.has_reservations = 1;
    EXPECT_FALSE(unreserve_at(city, 7, 7));
    EXPECT_EQ(city.state.reservations.size(), 3u);
    ASSERT_TRUE(unreserve_at(city, 2, 2));
    EXPECT_EQ(log_count("reservation of tool 12 variant 13 at (2, 2) L0 removed"), 1u);
    ASSERT_EQ(city.state.reservations.size(), 2u);
    EXPECT_EQ(city.state.reservations[0].tool, 10);
    EXPECT_EQ(city.state.reservations[1].tool, 14);
    // The entry on level 3 is found from row 3 because 3 + 2 * 3 = 9, the row of its cell.
    ASSERT_TRUE(unreserve_at(city, 3, 3));
    ASSERT_TRUE(unreserve_at(city, 1, 1));
    EXPECT_TRUE(city.state.reservations.empty());
    // The mark outlasts the last reservation, so it cannot be used to tell whether the list is
    // empty.
    EXPECT_EQ(city.state.has_reservations, 1);
}

} // namespace
