#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <vlm/sim/city/buildings.hpp>
#include <vlm/sim/city/detail.hpp>
#include <vlm/sim/city/growth.hpp>
#include <vlm/sim/city/land.hpp>
#include <vlm/sim/rng.hpp>
#include <vlm/sim/rule_catalogue.hpp>

#include "city_fixture.hpp"
#include "fake_hooks.hpp"

namespace {

using vlm::sim::Draw;
using vlm::sim::GameState;
using vlm::sim::HookId;
using vlm::sim::Rng;
using vlm::sim::RngClock;
using vlm::sim::city::GrowthCandidate;
using vlm::sim::city::Reservation;
using vlm::sim::city::Statistic;
using vlm::sim::transport::Cell;
using vlm::test::log_count;
using vlm::test::restart_city_log;
namespace city_ns = vlm::sim::city;

/// Where the rule set writes a growth table's value into the city tables, which growth reads.
std::uint32_t table_offset(const std::string& key) {
    const vlm::sim::RuleParamInfo* row = vlm::sim::find_param_spec(key);
    EXPECT_NE(row, nullptr) << key;
    return row == nullptr ? 0 : static_cast<std::uint32_t>(row->offset);
}
std::uint32_t type_offset(int j) {
    return table_offset(fmt::format("city.growth.type.{}", j));
}
std::uint32_t chance_offset(int n, int j) {
    return table_offset(fmt::format("city.growth.chance.{}.{}", n, j));
}
std::uint32_t height_offset(int k) {
    return table_offset(fmt::format("city.tower.height.{}", k));
}

/// A flat city at ground level 2 with growth tables of the test's own. Without a random source every
/// draw gives its lower bound, so a site at (x, y) tries the cell (x - 7 - r, y - 12 - 2 r) on ring r.
struct CityGrowth : vlm::test::CityOnFlatMap {
    CityGrowth() {
        network.rules.mod_hooks = &hooks;
        hooks.set_subscribed(HookId::city_grew, true);
    }

    /// A station (sites 0..59) or bus stop (60..99) record in use at a cell, with its growth budget.
    void site(int s, int x, int y, int level, std::uint16_t budget) {
        auto& table = s < 60 ? network.stations : network.bus_stops;
        const auto row = static_cast<std::uint64_t>(s < 60 ? s : s - 60);
        table.set_byte(row, 0, static_cast<std::uint8_t>(x));
        table.set_byte(row, 1, static_cast<std::uint8_t>(y));
        table.set_byte(row, 2, static_cast<std::uint8_t>(level));
        table.set_word_be(row, 4, budget);
    }
    std::uint16_t budget(int s) const {
        const auto& table = s < 60 ? network.stations : network.bus_stops;
        return table.word_be(static_cast<std::uint64_t>(s < 60 ? s : s - 60), 4);
    }
    /// Every growth level yields `sprite` from the first draw of type 0.
    void grow_into(std::uint8_t sprite) {
        city.tables.set_u8(type_offset(0), sprite);
        for (int n = 0; n < 8; ++n)
            city.tables.set_u8(chance_offset(n, 0), 1);
    }
    /// A pile of goods on factory-yard ground beside a cell.
    void pile(int x, int y, std::uint8_t track = 254) { put(x, y, 2, 11, track); }
    int units_around() const {
        int units = 0;
        for (int y = 0; y < 128; ++y)
            for (int x = 0; x < 128; ++x)
                for (int level = 0; level < 12; ++level) {
                    const std::uint8_t t = network.layers.track_byte(x, y, level);
                    if (t >= 251 && t <= 254) units += t - 250;
                }
        return units;
    }
    std::uint8_t sprite(int x, int y, int level = 2) const { return network.layers.catalogue_byte(x, y, level); }
    std::uint64_t stat(Statistic s) { return city.state.statistic(s); }
    std::vector<vlm::sim::HookEvent> grew() const { return hooks.queue(); }

    vlm::test::FakeHooks hooks;
    GameState state;
};

TEST_F(CityGrowth, VisitLaysAPassageAndGrowsAHouse) {
    site(0, 40, 40, 2, 101);
    put(33, 28, 2, 0x36); // ring 0: a passage base on a cell that draws the town
    network.layers.mr[33 + 128 * 28] |= 1 << 10;
    put(32, 26, 2, 0); // ring 1: open land
    pile(34, 26, 252);
    grow_into(189);
    city_ns::town_growth_site(city, state, 0);

    EXPECT_EQ(network.layers.track_byte(33, 28, 2), 0x30);
    EXPECT_EQ(sprite(32, 26), 189);
    EXPECT_EQ(network.layers.track_byte(34, 26, 2), 251); // one unit of material
    EXPECT_EQ(budget(0), 0);                              // 100 less two steps of 50
    EXPECT_EQ(stat(Statistic::growth_sites_visited), 1u);
    EXPECT_EQ(stat(Statistic::passages_built), 1u);
    EXPECT_EQ(stat(Statistic::buildings_grown), 1u);
    ASSERT_EQ(grew().size(), 1u);
    EXPECT_EQ(grew()[0].id, HookId::city_grew);
    EXPECT_EQ(grew()[0].args, (std::array<std::int64_t, 4>{32, 26, 2, 189}));
    EXPECT_EQ(log_count("growth: passage at (33, 28) L2 -> track 0x30 (budget 50)"), 1u);
    EXPECT_EQ(log_count("growth: (32, 26) L2 0x00 -> 0xbd (budget 0)"), 1u);

    // Without a subscription nothing is posted.
    hooks.take_queue();
    hooks.set_subscribed(HookId::city_grew, false);
    site(1, 40, 40, 2, 101);
    put(32, 26, 2, 0);
    city_ns::town_growth_site(city, state, 1);
    EXPECT_EQ(sprite(32, 26), 189);
    EXPECT_TRUE(grew().empty());
}

TEST_F(CityGrowth, BudgetsOfAVisit) {
    struct Case {
        int site;
        std::uint16_t stored, after;
        bool visited;
    };
    const Case cases[] = {
        {0, 100, 99, false},    // waits
        {0, 101, 100, true},    // grows
        {0, 1, 0, true},        // declines in the same visit
        {0, 0, 0, true},        //
        {0, 501, 500, true},    //
        {0, 502, 500, true},    // clamped
        {60, 60000, 500, true}, // the first bus stop
        {99, 50, 49, false},    // the last one
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.site << " " << c.stored);
        city.state.statistics = {};
        site(c.site, 40, 40, 2, c.stored); // nothing around can change
        city_ns::town_growth_site(city, state, c.site);
        EXPECT_EQ(budget(c.site), c.after);
        EXPECT_EQ(stat(Statistic::growth_sites_visited), c.visited ? 1u : 0u);
    }
    network.rules.params.city_growth_budget_max = 200;
    site(5, 40, 40, 2, 300);
    city_ns::town_growth_site(city, state, 5);
    EXPECT_EQ(budget(5), 200);

    // A record not in use keeps its budget; a site number off the list only logs.
    site(6, 0, 40, 2, 700);
    city.state.statistics = {};
    city_ns::town_growth_site(city, state, 6);
    EXPECT_EQ(budget(6), 700);
    city_ns::town_growth_site(city, state, 100);
    city_ns::town_growth_site(city, state, -1);
    EXPECT_EQ(log_count("town_growth_site: site 100 outside 0..99"), 1u);
    EXPECT_EQ(log_count("town_growth_site: site -1 outside 0..99"), 1u);
    EXPECT_EQ(stat(Statistic::growth_sites_visited), 0u);
}

TEST_F(CityGrowth, SiteCycle) {
    // Every site waits with a budget of 50, so a visit shows as a budget of 49.
    struct Case {
        std::int16_t counter;
        bool fix;
        std::int16_t after;
        int visited; ///< -1: none
    };
    const Case cases[] = {
        {-2, false, 0, 0},  {-1, false, 0, 0},  {0, false, 1, 1},   {98, false, 99, 99}, {99, false, 100, -1},
        {100, false, 0, 0}, {150, false, 0, 0}, {98, true, 99, 99}, {99, true, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.counter << " " << c.fix);
        for (int s = 0; s < 100; ++s)
            site(s, 40, 40, 2, 50);
        network.rules.fix_city_growth_period = c.fix;
        city.state.growth_site = c.counter;
        city_ns::town_growth_step(city, state);
        EXPECT_EQ(city.state.growth_site, c.after);
        for (int s = 0; s < 100; ++s)
            EXPECT_EQ(budget(s), s == c.visited ? 49 : 50) << s;
    }

    // A whole round: 101 calls, or 100 with the fix, visit every site once.
    for (const bool fix : {false, true}) {
        SCOPED_TRACE(fix);
        network.rules.fix_city_growth_period = fix;
        for (int s = 0; s < 100; ++s)
            site(s, 40, 40, 2, 0);
        city.state.growth_site = 0;
        city.state.statistics = {};
        int calls = 0;
        do {
            city_ns::town_growth_step(city, state);
            ++calls;
        } while (city.state.growth_site != 0);
        EXPECT_EQ(calls, fix ? 100 : 101);
        EXPECT_EQ(stat(Statistic::growth_sites_visited), 100u);
    }
}

TEST_F(CityGrowth, Decline) {
    struct Case {
        std::uint8_t ring0, ring1; ///< sprites of the first two candidates
        std::uint8_t ma;           ///< of the first candidate
        std::uint8_t ring0_after, ring1_after;
        std::uint64_t changes, towers_removed;
    };
    // clang-format off
    //        ring 0  ring 1  MA     after        changes removed
    const Case cases[] = {
        {0,     189,  0,     179, 189,    1, 0},
        {188,   189,  0,     0,   189,    1, 0},
        {189,   189,  0,     0,   189,    1, 0},
        {179,   189,  0,     179, 189,    0, 0}, // farmland stays and ends the pass
        {232,   189,  0,     232, 0,      1, 0}, // a business building lets the next candidate decline
        {152,   189,  0x53,  0,   189,    0, 1}, // a high-rise goes
        {152,   189,  0x5B,  152, 189,    0, 0}, // unless the player's company owns it
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int{c.ring0} << " " << int{c.ma});
        city.state.statistics = {};
        site(0, 40, 40, 2, 1);
        put(33, 28, 2, c.ring0);
        put(32, 26, 2, c.ring1);
        network.layers.ma[33 + 128 * 28] = c.ma;
        city_ns::town_growth_site(city, state, 0);
        EXPECT_EQ(sprite(33, 28), c.ring0_after);
        EXPECT_EQ(sprite(32, 26), c.ring1_after);
        EXPECT_EQ(stat(Statistic::decline_changes), c.changes);
        EXPECT_EQ(stat(Statistic::towers_removed), c.towers_removed);
        EXPECT_EQ(network.layers.ma[33 + 128 * 28], c.towers_removed == 1 ? 0 : c.ma);
        EXPECT_EQ(budget(0), 0);
    }

    // A passage near a spent site goes.
    city.state.statistics = {};
    site(0, 40, 40, 1, 0);
    put(33, 28, 1, 0x36, 0x30);
    city_ns::town_growth_site(city, state, 0);
    EXPECT_EQ(network.layers.track_byte(33, 28, 1), 255);
    EXPECT_EQ(stat(Statistic::passages_removed), 1u);
    EXPECT_TRUE(grew().empty());
}

TEST_F(CityGrowth, SlopedCandidateIsSkipped) {
    site(0, 40, 40, 2, 101);
    put(33, 28, 2, 0);
    network.layers.mh[33 + 128 * 28] = 12; // the left corner of ring 0's cell
    put(32, 26, 2, 0);
    pile(34, 26);
    grow_into(189);
    city_ns::town_growth_site(city, state, 0);
    EXPECT_EQ(sprite(33, 28), 0);
    EXPECT_EQ(sprite(32, 26), 189);
    EXPECT_EQ(budget(0), 50);
}

TEST_F(CityGrowth, TowersAndBusinessBuildingsGrowOnApartmentBlocks) {
    struct Case {
        std::uint8_t type; ///< T[0]
        bool material_fix;
        int units; ///< material on the spiral
        std::uint8_t after;
        int units_after;
        std::uint64_t refusals;
        std::uint16_t budget;
    };
    // clang-format off
    //        type  fix    units  after units refusals budget
    const Case cases[] = {
        {152,  false,  8,    152,  2,    0,  50},
        {152,  false,  3,    152,  0,    0,  50}, // the original takes what it finds
        {152,  true,   3,    188,  3,    7,  100},
        {152,  false,  0,    188,  0,    7,  100},
        {254,  false,  8,    232,  5,    0,  50},
        {255,  true,   2,    188,  2,    7,  100},
        {189,  false,  8,    188,  8,    0,  100}, // an apartment block does not become houses
    };
    // clang-format on
    const auto clean_network = network;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int{c.type} << " " << c.material_fix << " " << c.units);
        network = clean_network;
        city.state = {};
        hooks.take_queue();
        CityGrowth& f = *this;
        f.network.rules.fix_city_material_check = c.material_fix;
        f.city.tables.set_u8(height_offset(0), 4); // F[0] 4: no storeys above the base
        f.site(0, 40, 40, 2, 101);
        f.put(33, 28, 2, 188);
        if (c.units > 4) {
            f.pile(34, 28, 254);
            f.pile(34, 29, static_cast<std::uint8_t>(250 + c.units - 4));
        } else if (c.units > 0) {
            f.pile(34, 28, static_cast<std::uint8_t>(250 + c.units));
        }
        f.grow_into(c.type);
        city_ns::town_growth_site(f.city, f.state, 0);
        EXPECT_EQ(f.sprite(33, 28), c.after);
        EXPECT_EQ(f.units_around(), c.units_after);
        EXPECT_EQ(f.stat(Statistic::material_refusals), c.refusals);
        EXPECT_EQ(f.budget(0), c.budget);
        if (c.after == 152) {
            EXPECT_EQ(f.network.layers.ma[33 + 128 * 28], 0x80); // growing, no storeys to add
            EXPECT_EQ(f.stat(Statistic::towers_started), 1u);
            ASSERT_EQ(f.grew().size(), 1u);
            EXPECT_EQ(f.grew()[0].args[3], 152);
        }
        if (c.after == 232) {
            EXPECT_EQ(f.stat(Statistic::business_buildings_built), 1u);
            EXPECT_EQ(log_count("growth: business building 0xe8 at (33, 28) L2 (budget 50)"), 1u);
        }
    }
}

TEST_F(CityGrowth, TowerWithoutClearanceKeepsItsCostAndBuildsNothing) {
    // Apartment blocks all round the site with material on the level above: any storey meets a
    // level that cannot be built on.
    for (int y = 44; y <= 82; ++y)
        for (int x = 50; x <= 75; ++x) {
            put(x, y, 2, 188);
            put(x, y, 3, 11, 254);
        }
    for (int j = 0; j < 8; ++j) {
        city.tables.set_u8(type_offset(j), 152);
        city.tables.set_u8(height_offset(j), 10);
        for (int n = 0; n < 8; ++n)
            city.tables.set_u8(chance_offset(n, j), 10);
    }
    const int units = units_around();
    bool failed = false, built = false;
    for (std::uint32_t seed = 1; seed < 200 && !(failed && built); ++seed) {
        SCOPED_TRACE(seed);
        CityGrowth& f = *this;
        const auto map = f.network.layers;
        Rng rng(seed, RngClock::game);
        f.city.rng = &rng;
        restart_city_log();
        f.city.state.statistics = {};
        f.site(0, 64, 64, 2, 101);
        city_ns::town_growth_site(f.city, f.state, 0);
        EXPECT_EQ(f.budget(0), 50);
        EXPECT_EQ(f.units_around(), units - 6);
        if (log_count("tower_start: (") > 0 && log_count("not free (height") == 1) {
            failed = true;
            EXPECT_EQ(f.stat(Statistic::towers_started), 0u);
            EXPECT_EQ(f.network.layers.catalogue, map.catalogue);
            EXPECT_EQ(f.network.layers.ma, map.ma);
        } else {
            built = f.stat(Statistic::towers_started) == 1 || built;
        }
        f.network.layers = map;
        f.city.rng = nullptr;
    }
    EXPECT_TRUE(failed);
    EXPECT_TRUE(built);
}

TEST_F(CityGrowth, BusinessBuildingDraws) {
    // Apartment blocks all round the site, every growth draw a business building, material near each.
    for (int y = 44; y <= 82; ++y)
        for (int x = 50; x <= 75; ++x) {
            put(x, y, 2, 188);
            put(x, y, 3, 11, 254);
        }
    for (int j = 0; j < 8; ++j) {
        city.tables.set_u8(type_offset(j), 254);
        for (int n = 0; n < 8; ++n)
            city.tables.set_u8(chance_offset(n, j), 10);
    }
    const auto map = network.layers;
    for (const bool fix : {false, true})
        for (std::uint32_t seed = 1; seed <= 20; ++seed) {
            SCOPED_TRACE(testing::Message() << fix << " " << seed);
            network.layers = map;
            network.rules.fix_city_all_building_types = fix;
            std::vector<Draw> draws;
            Rng rng(seed, RngClock::game);
            rng.draws = &draws;
            city.rng = &rng;
            site(0, 64, 64, 2, 101);
            city_ns::town_growth_site(city, state, 0);
            // The pass ends with the building: its two draws are the visit's last.
            ASSERT_GE(draws.size(), 2u);
            const Draw v = draws[draws.size() - 2], w = draws.back();
            EXPECT_EQ(v.hi, fix ? 5 : 4);
            EXPECT_EQ(w.hi, fix ? 3 : 2);
            const std::array<int, 5> bases = {232, 235, 240, 243, 248};
            int built = 0;
            for (int y = 44; y <= 82; ++y)
                for (int x = 50; x <= 75; ++x)
                    if (sprite(x, y) != 188) {
                        EXPECT_EQ(sprite(x, y), bases[static_cast<std::size_t>(v.result)] + w.result);
                        ++built;
                    }
            EXPECT_EQ(built, 1);
        }
    city.rng = nullptr;
}

TEST_F(CityGrowth, CandidateDrawsInOrder) {
    std::vector<Draw> draws;
    Rng rng(7, RngClock::game);
    rng.draws = &draws;
    city.rng = &rng;
    struct Site {
        int x, y;
    };
    for (const Site s : {Site{0, 0}, Site{64, 64}, Site{127, 127}, Site{3, 120}})
        for (const int ring : {0, 1, 4}) {
            SCOPED_TRACE(testing::Message() << s.x << " " << s.y << " " << ring);
            for (int n = 0; n < 40; ++n) {
                draws.clear();
                const GrowthCandidate c = city_ns::growth_candidate(city, state, s.x, s.y, ring);
                ASSERT_GE(draws.size(), 1u);
                EXPECT_EQ(draws[0], (Draw{static_cast<std::int16_t>(95 - ring), static_cast<std::int16_t>(105 + ring),
                                          draws[0].result}));
                const int x1 = s.x + draws[0].result;
                if (x1 < 100 || x1 > 227) {
                    EXPECT_EQ(draws.size(), 1u);
                    EXPECT_FALSE(c.ok);
                    continue;
                }
                ASSERT_GE(draws.size(), 2u);
                EXPECT_EQ(draws[1].lo, 90 - 2 * ring);
                EXPECT_EQ(draws[1].hi, 110 + 2 * ring);
                const int y1 = s.y + draws[1].result;
                if (y1 < 100 || y1 > 227) {
                    EXPECT_EQ(draws.size(), 2u);
                    EXPECT_FALSE(c.ok);
                    continue;
                }
                ASSERT_EQ(draws.size(), 4u);
                EXPECT_EQ(draws[2], (Draw{8, 12, draws[2].result}));
                EXPECT_EQ(draws[3], (Draw{8, 12, draws[3].result}));
                EXPECT_TRUE(c.ok);
                EXPECT_EQ(c.x, x1 - 110 + draws[3].result);
                EXPECT_EQ(c.y, y1 - 110 + draws[2].result);
                EXPECT_GE(c.x - s.x, -7 - ring);
                EXPECT_LE(c.x - s.x, 5 + ring);
                EXPECT_GE(c.y - s.y, -12 - 2 * ring);
                EXPECT_LE(c.y - s.y, 10 + 2 * ring);
            }
        }
}

TEST_F(CityGrowth, CandidatesOffTheMapAndOnReservations) {
    struct Case {
        int x, y;
        bool fix;
        GrowthCandidate expected;
    };
    const Case cases[] = {
        {40, 40, false, {33, 28, true}},
        {5, 40, false, {-2, 28, true}}, // two cells past the edge, as the original read it
        {5, 40, true, {}},
        {4, 40, false, {}}, // the first draw already leaves the map
        {40, 10, false, {33, -2, true}},
        {40, 10, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << " " << c.y << " " << c.fix);
        network.rules.fix_city_jitter_range_check = c.fix;
        EXPECT_EQ(city_ns::growth_candidate(city, state, c.x, c.y, 0), c.expected);
    }
    network.rules.fix_city_jitter_range_check = false;
    city.state.reservations.push_back(Reservation{.cells = {{1, 1}, {33, 28}}});
    EXPECT_FALSE(city_ns::growth_candidate(city, state, 40, 40, 0).ok);
    EXPECT_TRUE(city_ns::growth_candidate(city, state, 41, 40, 0).ok);
}

TEST_F(CityGrowth, TypeDraws) {
    struct Case {
        int level;
        int chance_row; ///< the row of P that the level reads
        std::uint8_t chance;
        int expected;
    };
    const Case cases[] = {
        {2, 2, 1, 189}, {-3, 0, 1, 189}, {9, 7, 1, 189}, {2, 2, 0, -1}, {2, 2, 0xFF, -1}, // a negative chance
    };
    city.tables.set_u8(type_offset(0), 189);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        for (int n = 0; n < 8; ++n)
            city.tables.set_u8(chance_offset(n, 0), n == c.chance_row ? c.chance : 0);
        EXPECT_EQ(city_ns::draw_growth_type(city, state, c.level), c.expected);
    }

    // Ten pairs of draws at most; type 7 only with the fix.
    std::vector<Draw> draws;
    Rng rng(3, RngClock::game);
    rng.draws = &draws;
    city.rng = &rng;
    for (const bool fix : {false, true}) {
        SCOPED_TRACE(fix);
        network.rules.fix_city_all_building_types = fix;
        draws.clear();
        EXPECT_EQ(city_ns::draw_growth_type(city, state, 1), -1); // P[1] is all 0
        ASSERT_EQ(draws.size(), 20u);
        for (std::size_t k = 0; k < 20; k += 2) {
            EXPECT_EQ(draws[k].hi, fix ? 8 : 7);
            EXPECT_EQ(draws[k + 1].hi, 99);
        }
    }
}

TEST_F(CityGrowth, MaterialCheck) {
    struct Case {
        int sprite, available;
        bool fix;
        int result, left;
    };
    const Case cases[] = {
        {157, 12, false, 0, 2}, {157, 3, false, 0, 0}, {157, 3, true, -1, 3},
        {157, 12, true, 0, 2},  {0, 1, false, 0, 1}, // nothing to take, but one unit must lie near
        {0, 0, false, -1, 0},   {0, 0, true, -1, 0},   {189, 1, true, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sprite << " " << c.available << " " << c.fix);
        network.rules.fix_city_material_check = c.fix;
        for (int i = 0; i < 3; ++i) {
            const int units = std::clamp(c.available - 4 * i, 0, 4);
            put(21 + i, 20, 2, 11, units == 0 ? 255 : static_cast<std::uint8_t>(250 + units));
        }
        EXPECT_EQ(city_ns::take_growth_material(city, 20, 20, 2, c.sprite), c.result);
        EXPECT_EQ(units_around(), c.left);
    }
}

TEST_F(CityGrowth, ClearanceOnAndOffTheMap) {
    // On the map the network's area test decides.
    put(10, 10, 2, 188);
    EXPECT_EQ(city_ns::growth_cell_free(city, 10, 10, 2, 1), network.area_value_if_free(10, 10, 2, 1, 1, 1, 3));
    EXPECT_GT(city_ns::growth_cell_free(city, 10, 10, 2, 1), 0);
    put(10, 10, 2, 200);
    EXPECT_EQ(city_ns::growth_cell_free(city, 10, 10, 2, 1), 0);
    // The player's view level reaches the test unless growth looks from level 3 always.
    put(10, 10, 2, 255);
    city.state.view_level = 1;
    EXPECT_EQ(city_ns::growth_cell_free(city, 10, 10, 2, 1), 0);
    network.rules.fix_city_growth_view_independent = true;
    EXPECT_GT(city_ns::growth_cell_free(city, 10, 10, 2, 1), 0);
    network.rules.fix_city_growth_view_independent = false;

    // (128, 5) reads the layers of (0, 6) through the original's offsets.
    struct Case {
        std::uint8_t sprite2, sprite3, track2;
        std::uint8_t ma;
        int level;
        unsigned flags;
        int view_level;
        bool fix_view;
        bool free;
    };
    // clang-format off
    //        level 2  3    track  MA    level flags  view fix   free
    const Case cases[] = {
        {188,  255,  255,  0,    2,  1,     3,  false, true},
        {200,  255,  255,  0,    2,  1,     3,  false, false}, // no building ground
        {188,  0x36, 255,  0,    3,  1,     3,  false, false}, // a passage base above level 2
        {188,  188,  255,  0,    1,  1,     3,  false, false}, // level 1 lies below the ground
        {255,  255,  255,  0,    2,  1,     1,  false, false}, // nothing, seen from a low view
        {255,  255,  255,  0,    2,  1,     1,  true,  true},
        {188,  255,  255,  0,    2,  4,     3,  false, false}, // a track piece is asked for
        {188,  255,  17,   0,    2,  1,     3,  false, false}, // a track piece is in the way
        {155,  255,  255,  0x20, 3,  1,     3,  false, false}, // two storeys above a tall building
        {155,  255,  255,  0x20, 6,  1,     3,  false, true},
        {188,  255,  255,  0,    3,  0x101, 3,  false, false}, // empty space above the ground
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int{c.sprite2} << " " << int{c.sprite3} << " " << c.level << " " << c.flags);
        restart_city_log();
        put(0, 6, 2, c.sprite2, c.track2);
        put(0, 6, 3, c.sprite3);
        put(0, 6, 1, c.sprite2 == 188 && c.level == 1 ? 188 : 255);
        network.layers.ma[6 * 128] = c.ma;
        city.state.view_level = c.view_level;
        network.rules.fix_city_growth_view_independent = c.fix_view;
        const int free = city_ns::growth_cell_free(city, 128, 5, c.level, c.flags);
        EXPECT_EQ(free, c.free ? 1 + city_ns::cell_land_value(city, 128, 5) : 0);
        EXPECT_EQ(log_count("growth cell_free: off-map cell (128, 5) level"), c.free ? 1u : 0u);
    }
}

TEST_F(CityGrowth, TowerOffTheMapWritesMaOnlyThroughTheVehicleWindow) {
    // MA index 40 - 256 lies in the vehicle data (5c31:9644); the sprite write is refused.
    const auto map = network.layers;
    const std::uint8_t before = network.far_byte(0x9644);
    city_ns::tower_start(city, state, 40, -2, 2, 0);
    EXPECT_EQ(city.state.statistic(Statistic::towers_started), 1u);
    EXPECT_EQ(network.far_byte(0x9644), 0x80);
    EXPECT_NE(before, 0x80);
    EXPECT_EQ(network.layers, map);
}

TEST_F(CityGrowth, StoreysRiseOnTheScannedCells) {
    // cell_order(60) is (40, 20), cell_order(45) is (57, 5).
    const Cell scanned = city_ns::cell_order(60), later = city_ns::cell_order(45);
    ASSERT_EQ(scanned, (Cell{40, 20}));
    for (const Cell c : {scanned, later}) {
        put(c.x, c.y, 2, 155);
        network.layers.ma[static_cast<std::size_t>(c.x + 128 * c.y)] = 0xB9; // growing, owned, 1 of 3
        pile(c.x + 1, c.y);
        pile(c.x + 1, c.y + 1, 252);
    }
    city_ns::tower_storeys_hourly(city); // cells 50..99
    EXPECT_EQ(city.state.tower_scan, 50);
    EXPECT_EQ(network.layers.ma[40 + 128 * 20], 0xBA);
    EXPECT_EQ(network.layers.ma[57 + 128 * 5], 0xB9);
    EXPECT_EQ(units_around(), 12 - 6);
    EXPECT_EQ(log_count("tower storey: (40, 20) 2 of 3"), 1u);

    city.state.tower_scan = 16334; // 16384 is past the map: the scan starts again at 0
    city_ns::tower_storeys_hourly(city);
    EXPECT_EQ(city.state.tower_scan, 0);
    EXPECT_EQ(network.layers.ma[57 + 128 * 5], 0xBA);

    // A building at its height, or without material near, waits.
    network.layers.ma[57 + 128 * 5] = 0x33;
    city.state.tower_scan = 16334;
    city_ns::tower_storeys_hourly(city);
    EXPECT_EQ(network.layers.ma[57 + 128 * 5], 0x33);
    network.layers.ma[57 + 128 * 5] = 0x31;
    put(58, 5, 2, 11);
    put(58, 6, 2, 11);
    city.state.tower_scan = 16334;
    city_ns::tower_storeys_hourly(city);
    EXPECT_EQ(network.layers.ma[57 + 128 * 5], 0x31);
    EXPECT_EQ(city.state.statistic(Statistic::storeys_added), 2u);
}

TEST(GrowthSprites, KindsAndMaterial) {
    struct Case {
        int sprite;
        bool business, tower;
        int units;
    };
    const Case cases[] = {
        {0, false, false, 0},   {151, false, false, 0}, {152, false, true, 6},  {156, false, true, 6},
        {157, false, true, 10}, {161, false, true, 10}, {162, false, false, 0}, {188, false, false, 3},
        {189, false, false, 1}, {231, false, false, 0}, {232, true, false, 3},  {237, true, false, 3},
        {238, false, false, 0}, {239, false, false, 0}, {240, true, false, 4},  {245, true, false, 4},
        {246, false, false, 0}, {247, false, false, 0}, {248, true, false, 4},  {250, true, false, 4},
        {251, false, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sprite);
        EXPECT_EQ(city_ns::is_business_building(c.sprite), c.business);
        EXPECT_EQ(city_ns::is_tower_sprite(c.sprite), c.tower);
        EXPECT_EQ(city_ns::material_units(c.sprite), c.units);
    }
}

TEST(ReservationMap, FollowsTheList) {
    city_ns::ReservationList list{Reservation{.cells = {{4, 4}, {5, 4}}}, Reservation{.cells = {{4, 4}, {-1, 7}}}};
    EXPECT_TRUE(list.covers(4, 4));
    EXPECT_TRUE(list.covers(-1, 7)); // a cell off the map matches only itself
    EXPECT_FALSE(list.covers(127, 6));
    list.erase(0);
    EXPECT_TRUE(list.covers(4, 4)); // still held by the other entry
    EXPECT_FALSE(list.covers(5, 4));
    list.push_back(Reservation{.cells = {{127, 127}}});
    EXPECT_TRUE(list.covers(127, 127));
    const city_ns::ReservationList copy = list;
    list.erase(5); // past the end: nothing
    EXPECT_EQ(list, copy);
    list.clear();
    EXPECT_FALSE(list.covers(4, 4));
    EXPECT_FALSE(list.covers(-1, 7));
    EXPECT_TRUE(copy.covers(-1, 7));
}

} // namespace
