#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include <vlm/sim/city/planes.hpp>
#include <vlm/sim/currency.hpp>
#include <vlm/sim/transport/network.hpp>

#include "city_fixture.hpp"
#include "log_capture.hpp"

namespace {

using vlm::sim::GameState;
using vlm::sim::PlaneRecord;
using vlm::sim::city::plane_piece;
using vlm::sim::city::PlaneState;
using vlm::sim::transport::Cell;
using vlm::sim::transport::MapLayers;
namespace city = vlm::sim::city;

// On the flat map direction 3 is +y and 7 is -y: the planes take off toward row 0 and come back in
// from beyond the bottom edge. An airport at (50, 20) parks its planes at (48, 27) and (47, 27).
constexpr int airport_x = 50, airport_y = 20;
constexpr Cell park{48, 27};
constexpr int flat_ground = 2;
constexpr int step_limit = 5000;

struct Planes : vlm::test::CityOnFlatMap {
    Planes() {
        state.cash_floor = -1'000'000'000;
        state.cash_ceiling = 1'000'000'000;
    }

    void place(int x = airport_x, int y = airport_y) {
        ++city.state.airport_count;
        city::planes_place(city, state, x, y);
    }

    PlaneRecord& plane(std::size_t i) { return state.planes[i]; }
    PlaneState state_of(std::size_t i) { return static_cast<PlaneState>(plane(i).state); }

    /// Runs ticks until record `i` has made one step; the record moves on ticks of its parity only.
    void step_once(std::size_t i) {
        const int turn = i % 2 == 0 ? 1 : 7; // the countdown before the tick that moves the record
        for (;;) {
            const int before = state.plane_countdown;
            city::planes_tick(city, state);
            if (before == turn) return;
        }
    }

    /// Steps of record `i` until `done` holds; -1 past the limit.
    int steps_until(std::size_t i, const std::function<bool()>& done) {
        for (int n = 1; n <= step_limit; ++n) {
            step_once(i);
            if (done()) return n;
        }
        return -1;
    }

    std::uint8_t sprite(int x, int y, int level) const { return network.layers.catalogue_byte(x, y, level); }
    std::uint8_t track(int x, int y, int level) const { return network.layers.track_byte(x, y, level); }

    GameState state;

    // Table cases build a fresh game each.
    void TestBody() override {}
};

TEST_F(Planes, ANewAirportsPairStartsAwayAndComesInAtItsFirstStep) {
    place();
    ASSERT_EQ(state.planes.size(), 2u);
    EXPECT_EQ(state.plane_current, 1);
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const PlaneRecord& r = plane(i);
        EXPECT_EQ(r.active, 1);
        EXPECT_EQ(state_of(i), PlaneState::away);
        EXPECT_EQ(r.timer, 0);
        EXPECT_EQ((Cell{r.park_x, r.park_y}), (Cell{park.x - static_cast<int>(i), park.y}));
        EXPECT_EQ(r.ground, flat_ground);
        EXPECT_EQ((Cell{r.taxi_end_x, r.taxi_end_y}), (Cell{r.park_x, park.y - 4}));
        EXPECT_EQ((Cell{r.descent_x, r.descent_y}), (Cell{r.park_x, park.y + 35 - 2 * flat_ground}));
        // Six cells on the ground, climbing a level per two cells to 15, then level past row 142.
        EXPECT_EQ((Cell{r.entry_x, r.entry_y}), (Cell{r.park_x, 143}));
        EXPECT_EQ(r.entry_level, 15);
        EXPECT_EQ(static_cast<PlaneState>(r.after_entry), PlaneState::cruising);
        EXPECT_EQ((Cell{r.x, r.y}), (Cell{r.entry_x, r.entry_y}));
    }
    // From a countdown of 0 the odd record moves first, 6 ticks before the even one.
    step_once(1);
    EXPECT_EQ(state_of(1), PlaneState::cruising);
    EXPECT_EQ(state_of(0), PlaneState::away);
    EXPECT_EQ(state.plane_current, 1);
    for (int tick = 0; tick < 5; ++tick)
        city::planes_tick(city, state);
    EXPECT_EQ(state_of(0), PlaneState::away);
    city::planes_tick(city, state);
    EXPECT_EQ(state_of(0), PlaneState::cruising);
    EXPECT_EQ(state.plane_current, 0);
    EXPECT_EQ(state.plane_countdown, 11);
}

TEST_F(Planes, ComingInFromBelowTheMapShowsOnItsLastRowsOneLevelLowerPerTwoRows) {
    place();
    step_once(0); // enters at (48, 143) level 15
    struct Seen {
        int y, level;
    };
    // The plane at y 142 shows on row 126 at level 7, at y 141 on row 127 at level 8, and so on.
    const Seen seen[] = {{126, 7}, {127, 8}, {126, 8}, {127, 9}};
    for (const Seen& s : seen) {
        SCOPED_TRACE(s.y);
        step_once(0);
        EXPECT_EQ(sprite(park.x, s.y, s.level), plane_piece);
    }
    // The last picture moved on: its cell holds nothing again.
    EXPECT_EQ(sprite(park.x, 126, 7), 255);
}

TEST_F(Planes, ALandingParksThePlaneOnTheGroundAndBooksTheLandingIncome) {
    using vlm::sim::Currency;
    struct Case {
        Currency currency;
        std::int64_t income;
    };
    const Case cases[] = {{Currency::dm, 700}, {Currency::dollars, 466}, {Currency::pounds, 280}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.currency));
        Planes m;
        m.network.rules.params.economy_currency = static_cast<std::int32_t>(c.currency);
        m.place();
        ASSERT_GT(m.steps_until(0, [&] { return m.state_of(0) == PlaneState::parked; }), 0);
        // The odd plane came in 6 ticks earlier and has landed too.
        EXPECT_EQ(m.state_of(1), PlaneState::parked);
        EXPECT_EQ(m.state.cash, 2 * c.income);
        EXPECT_EQ(m.state.income[2][0], 2 * c.income);
        EXPECT_EQ(m.plane(0).timer, 300);
        EXPECT_EQ(m.track(park.x, park.y, flat_ground), plane_piece);
        EXPECT_EQ(m.sprite(park.x, park.y + 1, flat_ground + 1), 255);
        EXPECT_EQ(m.track(park.x, park.y + 1, flat_ground), 255);
        EXPECT_EQ(vlm::test::log_count("plane 0: landed at (48, 27), income " + std::to_string(c.income)), 1u);
    }
}

TEST_F(Planes, ALandedPlaneStaysParked301StepsThenTaxisClimbsAndLeavesTheMap) {
    place();
    ASSERT_GT(steps_until(0, [&] { return state_of(0) == PlaneState::parked; }), 0);
    EXPECT_EQ(steps_until(0, [&] { return state_of(0) != PlaneState::parked; }), 301);
    EXPECT_EQ(state_of(0), PlaneState::taxiing);
    // Four cells along the ground to the runway end, then a level per cell.
    EXPECT_EQ(steps_until(0, [&] { return state_of(0) == PlaneState::climbing; }), 4);
    EXPECT_EQ(track(park.x, park.y - 4, flat_ground), plane_piece);
    EXPECT_EQ(track(park.x, park.y, flat_ground), 255);
    step_once(0);
    EXPECT_EQ(sprite(park.x, park.y - 5, flat_ground + 1), plane_piece);
    // Rows park.y - 6 down to 0, then the step to row -1 that leaves the map.
    EXPECT_EQ(steps_until(0, [&] { return state_of(0) == PlaneState::away; }), park.y - 4);
}

TEST_F(Planes, AfterLeavingTheMapTheOddPlaneStaysAway60StepsLonger) {
    struct Case {
        int size_class, away;
    };
    const Case cases[] = {{0, 700}, {1, 600}, {2, 500}, {3, 400}, {4, 300}, {5, 200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size_class);
        Planes m;
        m.network.city_inputs.size_class = static_cast<std::uint16_t>(c.size_class);
        m.place();
        std::array<int, 2> left_with{};
        for (std::size_t i = 0; i < 2; ++i) {
            ASSERT_GT(m.steps_until(i, [&] { return m.state_of(i) == PlaneState::parked; }), 0);
            ASSERT_GT(m.steps_until(i, [&] { return m.state_of(i) == PlaneState::away; }), 0);
            left_with[i] = m.plane(i).timer;
        }
        EXPECT_EQ(left_with[0], c.away);
        EXPECT_EQ(left_with[1], c.away + 60);
        EXPECT_EQ(vlm::test::log_count("plane 1: left the map at (47, -1), away for " + std::to_string(c.away + 60)),
                  1u);
        // Away means timer + 1 steps off the map before it comes in again.
        EXPECT_EQ(m.steps_until(1, [&] { return m.state_of(1) != PlaneState::away; }), c.away + 61);
    }
}

TEST_F(Planes, ABlockedApproachWaits101StepsBeforeTheNextTry) {
    struct Case {
        std::string_view name;
        Cell cell;
        int level;
        bool blocks;
    };
    // The climb paths run six cells out from the park cell, then thirteen cells a level higher each.
    const Case cases[] = {
        {"first climb cell outward", {park.x, park.y + 7}, flat_ground + 1, true},
        {"last climb cell outward", {park.x, park.y + 19}, flat_ground + 13, true},
        {"first climb cell toward the runway", {park.x, park.y - 7}, flat_ground + 1, true},
        {"below the climb", {park.x, park.y + 7}, flat_ground, false},
        {"within the six flat cells", {park.x, park.y + 6}, flat_ground + 1, false},
        {"past the thirteenth climb cell", {park.x, park.y + 20}, flat_ground + 14, false},
        {"beside the path", {park.x + 1, park.y + 7}, flat_ground + 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Planes m;
        m.place();
        m.network.layers.set_cell_sprite(c.cell.x, c.cell.y, c.level, 0x40);
        m.step_once(0);
        if (!c.blocks) {
            EXPECT_EQ(m.state_of(0), PlaneState::cruising);
            continue;
        }
        EXPECT_EQ(m.state_of(0), PlaneState::away);
        EXPECT_EQ(m.plane(0).timer, 100);
        EXPECT_EQ(vlm::test::log_count("plane 0: approach to (48, 27) blocked, waits"), 1u);
        m.network.layers.set_cell_sprite(c.cell.x, c.cell.y, c.level, 255);
        EXPECT_EQ(m.steps_until(0, [&] { return m.state_of(0) != PlaneState::away; }), 101);
        EXPECT_EQ(m.state_of(0), PlaneState::cruising);
    }
}

TEST_F(Planes, ADescentFromLevel15OntoGround3ReachesTheGround5CellsOutAndRollsTheRest) {
    network.layers.mh.fill(12); // ground level 3
    place();
    ASSERT_EQ(plane(0).ground, 3);
    ASSERT_GT(steps_until(0, [&] { return state_of(0) == PlaneState::descending; }), 0);
    struct Where {
        int out, level; ///< cells out from the park cell
        bool operator==(const Where&) const = default;
    };
    std::vector<Where> expected;
    for (int k = 0; k <= 12; ++k)
        expected.push_back({29 - 2 * k, 15 - k});
    for (int out = 4; out >= 0; --out)
        expected.push_back({out, 3});
    std::vector<Where> seen{{plane(0).y - park.y, plane(0).level}};
    int steps = 0;
    while (state_of(0) == PlaneState::descending && steps < step_limit) {
        step_once(0);
        ++steps;
        const Where w{plane(0).y - park.y, plane(0).level};
        if (w == seen.back()) continue;
        seen.push_back(w);
        // In the air the plane is a sprite; on the ground a track piece on the ground level.
        if (w.level > 3)
            EXPECT_EQ(sprite(park.x, park.y + w.out, w.level), plane_piece) << w.out;
        else
            EXPECT_EQ(track(park.x, park.y + w.out, 3), plane_piece) << w.out;
    }
    EXPECT_EQ(seen, expected);
    // Half speed: one move per two steps; the first may come after one, by the parity of the steps so far.
    const int moves = static_cast<int>(expected.size()) - 1;
    EXPECT_GE(steps, 2 * moves - 1);
    EXPECT_LE(steps, 2 * moves);
    EXPECT_EQ(state_of(0), PlaneState::parked);
}

TEST_F(Planes, TheAirportCountAndTheTweakDecideWhichRecordsANewPairTakes) {
    struct Case {
        std::string_view name;
        bool tweak;
        std::size_t records_before;
        std::uint16_t airports_before;
        std::size_t first, records_after;
    };
    const Case cases[] = {
        {"one airport", false, 2, 0, 0, 2},
        {"a second airport without the tweak", false, 2, 1, 0, 2},
        {"the first airport with the tweak", true, 2, 0, 0, 2},
        {"a second airport with the tweak", true, 2, 1, 2, 4},
        {"a fourth airport with the tweak", true, 6, 3, 6, 8},
        {"510 records with the tweak", true, 510, 255, 510, 512},
        {"512 records with the tweak", true, 512, 256, 0, 512},
        {"no records", false, 0, 0, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Planes m;
        m.network.rules.tweak_more_airports = c.tweak;
        m.state.planes.resize(c.records_before);
        m.city.state.airport_count = c.airports_before;
        m.place(30, 60);
        ASSERT_EQ(m.state.planes.size(), c.records_after);
        EXPECT_EQ(m.state.plane_current, static_cast<int>(c.first + 1));
        EXPECT_EQ((Cell{m.plane(c.first).park_x, m.plane(c.first).park_y}), (Cell{28, 67}));
        EXPECT_EQ((Cell{m.plane(c.first + 1).park_x, m.plane(c.first + 1).park_y}), (Cell{27, 67}));
        EXPECT_EQ(m.plane(c.first).active, 1);
    }
}

TEST_F(Planes, ResettingTheFirstPairAt512RecordsErasesItsPictures) {
    network.rules.tweak_more_airports = true;
    place();
    ASSERT_GT(steps_until(0, [&] { return state_of(0) == PlaneState::parked; }), 0);
    ASSERT_EQ(track(park.x, park.y, flat_ground), plane_piece);
    state.planes.resize(city::max_plane_records);
    city.state.airport_count = 256;
    place(30, 60);
    EXPECT_EQ(plane(0).park_x, 28);
    EXPECT_EQ(track(park.x, park.y, flat_ground), 255);
}

TEST_F(Planes, RemovingAnAirportTakesAwayItsPairAndKeepsTheOthersInOrder) {
    network.rules.tweak_more_airports = true;
    place(50, 20);
    place(30, 60);
    place(70, 60);
    ASSERT_EQ(state.planes.size(), 6u);
    for (std::size_t i = 0; i < 6; i += 2)
        ASSERT_GT(steps_until(i, [&] { return state_of(i) == PlaneState::parked; }), 0);
    const PlaneRecord third = plane(4);
    state.plane_current = 5;

    EXPECT_TRUE(city::planes_remove_airport(city, state, 30, 60));
    ASSERT_EQ(state.planes.size(), 4u);
    EXPECT_EQ(plane(2), third);
    EXPECT_EQ(state.plane_current, 3);
    EXPECT_EQ(track(28, 67, flat_ground), 255);
    EXPECT_EQ(track(park.x, park.y, flat_ground), plane_piece);
    EXPECT_EQ(vlm::test::log_count("airport at (30, 60) removed: plane records 2 / 3 erased, 4 left"), 1u);

    const auto before = state.planes;
    EXPECT_FALSE(city::planes_remove_airport(city, state, 30, 60));
    EXPECT_EQ(state.planes, before);
    EXPECT_EQ(vlm::test::log_count("airport at (30, 60) removed: no plane pair parks at (28, 67)"), 1u);

    EXPECT_TRUE(city::planes_remove_airport(city, state, 50, 20));
    EXPECT_TRUE(city::planes_remove_airport(city, state, 70, 60));
    ASSERT_EQ(state.planes.size(), 2u);
    EXPECT_EQ(plane(0), PlaneRecord{});
    EXPECT_EQ(plane(1), PlaneRecord{});
    EXPECT_EQ(state.plane_current, 1);
}

TEST_F(Planes, ClearingErasesEveryPictureOnTheGroundItWasDrawnOn) {
    // Two airports on different ground: 2 at the first, 4 at the second.
    for (int y = 55; y < 128; ++y)
        for (int x = 0; x < 128; ++x)
            network.layers.mh[MapLayers::cell_index(x, y)] = 16;
    struct Case {
        bool tweak;
        bool second_erased; ///< the second airport's parked plane, drawn as a track piece on level 4
    };
    // Without the tweak the ground is the current plane's, as in the original, which had one pair.
    const Case cases[] = {{true, true}, {false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tweak);
        Planes m;
        m.network.layers.mh = network.layers.mh;
        m.state.cash_floor = -1'000'000'000;
        m.network.rules.tweak_more_airports = true;
        m.place(50, 20);
        m.place(30, 60);
        for (std::size_t i = 0; i < 4; i += 2)
            ASSERT_GT(m.steps_until(i, [&] { return m.state_of(i) == PlaneState::parked; }), 0);
        ASSERT_EQ(m.track(28, 67, 4), plane_piece);
        m.network.rules.tweak_more_airports = c.tweak;
        m.state.plane_current = 0;
        city::clear_planes(m.city, m.state);
        EXPECT_EQ(m.state.planes.size(), 2u);
        EXPECT_EQ(m.plane(0).active, 0);
        EXPECT_EQ(m.plane(1).active, 0);
        EXPECT_EQ(m.track(park.x, park.y, flat_ground), 255);
        EXPECT_EQ(m.track(28, 67, 4), c.second_erased ? 255 : plane_piece);
    }
}

TEST_F(Planes, WithoutAirportsTheTickClearsThePlanesOnceAndLeavesTheirOldCellsAlone) {
    place();
    ASSERT_GT(steps_until(0, [&] { return state_of(0) == PlaneState::parked; }), 0);
    city.state.airport_count = 0;
    city::planes_tick(city, state);
    EXPECT_EQ(plane(0).active, 0);
    EXPECT_EQ(track(park.x, park.y, flat_ground), 255);
    // Something built where the plane stood stays through later ticks.
    network.layers.set_track_sprite(park.x, park.y, flat_ground, 0x40);
    for (int i = 0; i < 30; ++i)
        city::planes_tick(city, state);
    EXPECT_EQ(track(park.x, park.y, flat_ground), 0x40);
}

TEST_F(Planes, AParkCellWithoutAWayInLeavesThePlaneSwitchedOff) {
    // Steps of direction 3 that stay put never reach the map's edge.
    for (int row = 0; row < 2; ++row)
        network.tables.set_u16(674 + 18 * row + 2 * 3, 0);
    network.tables.set_u16(710 + 2 * 3, 0);
    place();
    EXPECT_EQ(state_of(0), PlaneState::off);
    EXPECT_EQ(vlm::test::log_count("plane at (48, 20): no entry within 200 cells; the plane stays switched off"), 1u);
    const auto before = state.planes;
    for (int i = 0; i < 40; ++i)
        city::planes_tick(city, state);
    EXPECT_EQ(state.planes[0], before[0]);
}

} // namespace
