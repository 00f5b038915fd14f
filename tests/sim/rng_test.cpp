#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include <vlm/sim/rng.hpp>

namespace {

using vlm::sim::Draw;
using vlm::sim::Rng;
using vlm::sim::RngClock;

TEST(Rng, FirstOutputsFromStateOne) {
    Rng rng(1, RngClock::game);
    EXPECT_EQ(rng.next(), 41);
    EXPECT_EQ(rng.state, 2745024u);
    EXPECT_EQ(rng.next(), 18467);
    EXPECT_EQ(rng.next(), 6334);
}

TEST(Rng, RangeFoldsTheDrawIntoLoToHiExclusive) {
    Rng rng(1, RngClock::game);
    EXPECT_EQ(rng.random_range(1, 100, 0), 42); // 1 + 41 rem 99
    // The next draw is 18467: v = 67 + term 100, so 1 + 167 rem 99.
    EXPECT_EQ(rng.random_range(1, 100, 100), 69);
}

TEST(Rng, EmptyAndDegenerateRangesGiveLoButStillDraw) {
    std::vector<Draw> draws;
    Rng rng(1, RngClock::game);
    rng.draws = &draws;
    EXPECT_EQ(rng.random_range(5, 5, 9), 5);
    EXPECT_EQ(rng.random_range(7, 3, 9), 7);
    EXPECT_EQ(rng.random_range(-32768, 32767, 9), -32768);
    EXPECT_EQ(draws, (std::vector<Draw>{{5, 5, 5}, {7, 3, 7}, {-32768, 32767, -32768}}));
    Rng fresh(1, RngClock::game);
    for (int i = 0; i < 3; ++i)
        fresh.next();
    EXPECT_EQ(rng.state, fresh.state);
}

TEST(Rng, SixteenBitWraps) {
    // 10 + 32760 passes 32767 and wraps to -32766; its magnitude folds into the range. From state 1 the
    // first draw is 41, so a term of 32769 gives r rem 100 + term = 32810 -> -32726 -> 32726.
    Rng rng(1, RngClock::game);
    EXPECT_EQ(rng.random_range(0, 1000, 32769), 32726 % 1000);

    // A counter of -1 (65535 fast-forward ticks) enters the sum as -1.
    Rng counted(1, RngClock::game);
    counted.actions = -1;
    EXPECT_EQ(counted.random_range(1, 100, 0), 1 + 40);

    // A range wider than 32767 wraps its difference: -30000..30000 has d = -5536, so the result
    // lies in lo .. lo + 5535.
    Rng wide(1, RngClock::game);
    EXPECT_EQ(wide.random_range(-30000, 30000, 0), -30000 + 41);
}

TEST(Rng, SumOfMinus32768StaysInTheRange) {
    // r rem 100 = 41 and the term 32727 sum to 32768, which is -32768 in 16 bits. Its magnitude is
    // taken in 32 bits (32768), so the result is 1 + 32768 rem 99 = 99, never below lo.
    Rng rng(1, RngClock::game);
    EXPECT_EQ(rng.random_range(1, 100, 32727), 1 + 32768 % 99);
    Rng index(1, RngClock::game);
    EXPECT_EQ(index.random_range(0, 5, 32727), 32768 % 5);
}

TEST(Rng, NominalAndRealTimeTerms) {
    EXPECT_EQ(vlm::sim::nominal_term(0), 0);
    EXPECT_EQ(vlm::sim::nominal_term(720), 7);
    // ticks x 7 wraps at 2^64: 2^63 x 7 = 2^63 (mod 2^64), and 2^63 / 720 = 12810238940076077.
    EXPECT_EQ(vlm::sim::nominal_term(std::uint64_t{1} << 63), static_cast<std::uint16_t>(12810238940076077ull));

    Rng rng(1, RngClock::nominal);
    rng.ticks = 720;
    EXPECT_EQ(rng.term(5), 7);
    rng.clock = RngClock::game;
    EXPECT_EQ(rng.term(5), 5);

    // 18.2065 BIOS ticks per second; a run of years does not overflow the product.
    EXPECT_EQ(vlm::sim::real_time_term(1'000'000'000), 18);
    EXPECT_EQ(vlm::sim::real_time_term(100'000'000'000), 1820);
    const std::int64_t ten_years_ns = 315'360'000'000'000'000;
    EXPECT_EQ(vlm::sim::real_time_term(ten_years_ns), static_cast<std::uint16_t>(5741601840ll));
}

} // namespace
