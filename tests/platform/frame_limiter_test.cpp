#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include <vlm/platform/frame_limiter.hpp>

namespace {

using vlm::platform::FrameLimiter;

/// A clock that moves only when told to, or when slept on; it records each sleep's target.
class FakeClock final : public vlm::platform::FrameClock {
public:
    std::uint64_t tick = 1'000;
    std::vector<std::uint64_t> sleeps;

    std::uint64_t now() override { return tick; }
    void sleep_until(std::uint64_t due) override {
        sleeps.push_back(due);
        if (due > tick) tick = due;
    }
};

TEST(FrameLimiter, Rates) {
    struct Case {
        std::int32_t rate;
        std::uint32_t stored;
        std::uint64_t period;
    };
    const Case cases[] = {{60, 60, 16'666'666},
                          {30, 30, 33'333'333},
                          {1000, 1000, 1'000'000},
                          {1, 1, 1'000'000'000},
                          {0, 0, 0},
                          {-5, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        FakeClock clock;
        FrameLimiter limiter(c.rate, clock);
        EXPECT_EQ(limiter.rate(), c.stored);
        EXPECT_EQ(limiter.period(), c.period);
        EXPECT_EQ(limiter.next_due(), clock.tick + c.period);
        EXPECT_EQ(limiter.fps(), 0.0);
        EXPECT_EQ(limiter.total_frames(), 0u);
    }
}

TEST(FrameLimiter, SchedulesFromTheDueTimeNotFromTheWakeUp) {
    FakeClock clock;
    const std::uint64_t start = clock.tick;
    const std::uint64_t period = 16'666'666;
    FrameLimiter limiter(60, clock);
    // Work of 5 ms a frame: each wait sleeps to the due time, which moves by exactly one period.
    for (int i = 1; i <= 4; ++i) {
        clock.tick += 5'000'000;
        limiter.wait();
        EXPECT_EQ(clock.tick, start + i * period);
        EXPECT_EQ(limiter.next_due(), start + (i + 1) * period);
    }
    EXPECT_EQ(clock.sleeps.size(), 4u);
    EXPECT_DOUBLE_EQ(limiter.frame_ms(), period / 1e6);
    EXPECT_EQ(limiter.total_frames(), 4u);

    // A frame that is late but not by a whole period does not sleep, and keeps the schedule.
    clock.tick = start + 5 * period + 100;
    limiter.wait();
    EXPECT_EQ(clock.sleeps.size(), 4u);
    EXPECT_EQ(limiter.next_due(), start + 6 * period);

    // Falling far behind starts over from now instead of running unpaced frames to catch up.
    clock.tick = start + 20 * period;
    limiter.wait();
    EXPECT_EQ(clock.sleeps.size(), 4u);
    EXPECT_EQ(limiter.next_due(), clock.tick + period);
    clock.tick += 1;
    limiter.wait();
    EXPECT_EQ(clock.sleeps.size(), 5u);
}

TEST(FrameLimiter, UnlimitedOnlyMeasures) {
    FakeClock clock;
    FrameLimiter limiter(0, clock);
    // 10 ms frames: the half-second window closes on the 50th, not the 49th.
    for (int i = 1; i <= 49; ++i) {
        clock.tick += 10'000'000;
        limiter.wait();
    }
    EXPECT_EQ(limiter.fps(), 0.0);
    EXPECT_DOUBLE_EQ(limiter.frame_ms(), 10.0);
    clock.tick += 9'999'999;
    limiter.wait();
    EXPECT_EQ(limiter.fps(), 0.0) << "the window closes at half a second, not a nanosecond before";
    clock.tick += 1;
    limiter.wait();
    EXPECT_DOUBLE_EQ(limiter.fps(), 51.0 * 2);
    EXPECT_TRUE(clock.sleeps.empty());
    // The next window counts afresh.
    for (int i = 0; i < 25; ++i) {
        clock.tick += 20'000'000;
        limiter.wait();
    }
    EXPECT_DOUBLE_EQ(limiter.fps(), 50.0);
    EXPECT_EQ(limiter.total_frames(), 76u);
}

TEST(FrameLimiter, NewRateKeepsTheFrameAlreadyDue) {
    FakeClock clock;
    const std::uint64_t start = clock.tick;
    FrameLimiter limiter(10, clock);
    limiter.set_rate(100);
    EXPECT_EQ(limiter.next_due(), start + 100'000'000);
    limiter.wait();
    EXPECT_EQ(clock.tick, start + 100'000'000);
    EXPECT_EQ(limiter.next_due(), start + 110'000'000);
    limiter.set_rate(0);
    limiter.wait();
    EXPECT_EQ(clock.sleeps.size(), 1u);
    EXPECT_EQ(limiter.next_due(), start + 110'000'000);
}

TEST(FrameLimiter, SteadyClockPaces) {
    const auto begin = std::chrono::steady_clock::now();
    FrameLimiter limiter(200);
    for (int i = 0; i < 10; ++i)
        limiter.wait();
    // Ten periods of 5 ms from construction.
    EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(50));
}

} // namespace
