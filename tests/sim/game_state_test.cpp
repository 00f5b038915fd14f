/*
 * Checks that saturated_cash clamps a sum without storing it, and that copying a GameState also
 * copies its lists.
 */
#include <limits>

#include <gtest/gtest.h>

#include <vlm/sim/game_state.hpp>

namespace {

using vlm::sim::GameState;

TEST(GameState, SaturatedCashStaysInsideTheBounds) {
    GameState state;
    state.cash_floor = -1000;
    state.cash_ceiling = 5000;
    state.cash = 100;
    // 100 + 200 fits. 100 - 5000 = -4900 stops at the floor of -1000, and 9100 stops at the
    // ceiling of 5000.
    EXPECT_EQ(state.saturated_cash(200), 300);
    EXPECT_EQ(state.saturated_cash(-5000), -1000);
    EXPECT_EQ(state.saturated_cash(9000), 5000);
    EXPECT_EQ(state.cash, 100);

    // Sums past the 64-bit ends saturate instead of wrapping.
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    state.cash_floor = min;
    state.cash_ceiling = max;
    state.cash = max - 1;
    EXPECT_EQ(state.saturated_cash(10), max);
    state.cash = min + 1;
    EXPECT_EQ(state.saturated_cash(-10), min);
}

TEST(GameState, CopiesAreDeep) {
    GameState state;
    EXPECT_EQ(state.ships.records.size(), 5u);
    EXPECT_EQ(state.ships.records[0].cargo, 1);
    EXPECT_EQ(state.planes.size(), 2u);
    // Growing and editing the copy must leave the original's five ships and its plane timer alone.
    GameState copy = state;
    copy.ships.records.push_back({});
    copy.planes[1].timer = 4;
    EXPECT_EQ(state.ships.records.size(), 5u);
    EXPECT_EQ(state.planes[1].timer, 0);
    EXPECT_NE(copy, state);
    // Checked at compile time, so a new field that changes a record's size stops the build.
    static_assert(sizeof(vlm::sim::PlaneRecord) == 48);
    static_assert(sizeof(vlm::sim::ShipRecord) == 20);
    static_assert(sizeof(vlm::sim::SuperProject) == 24);
}

} // namespace
