/*
 * Checks how elapsed frame time becomes simulation ticks and what the clock asks of its host along
 * the way. Plain tables cover the free functions for speed, splitting and autosave months; the
 * clock itself runs a real session behind a fake host that counts the calls it gets. Control goes
 * from run_ticks into the session and comes back through the host's callbacks. Unspent time and
 * the pause flags stay in the clock between calls, so the order of calls within a test matters.
 */
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <vlm/app/game_clock.hpp>
#include <vlm/app/session.hpp>

#include "log_capture.hpp"
#include "test_support.hpp"
#include "twin_game.hpp"

namespace fs = std::filesystem;
using namespace vlm;
using app::GameClock;
using app::GameSession;
using app::TickSplit;

namespace {

// One frame at 60 Hz, rounded to a whole microsecond.
constexpr std::int64_t frame_us = 16667;

/// Records what the clock asks of the application around a real session of the twin map.
struct FakeHost final : app::ClockHost {
    // Owned here and lent out as a raw pointer by session(); it stays null until a test sets it,
    // which stands for having no game.
    std::unique_ptr<GameSession> game;
    bool hold = false;
    bool classic_on = false;
    int autosave_value = 0;
    bool replay = false;
    /// A message appears after this many ticks (never when negative).
    std::int64_t message_after = -1;

    std::int64_t ticks = 0;
    std::int64_t replay_us = 0;
    int banners = 0;
    int autosaves = 0;
    std::int64_t hours = 0;
    std::int64_t days = 0;
    std::vector<std::pair<bool, std::int32_t>> ends;

    GameSession* session() override { return game.get(); }
    bool held() const override { return hold; }
    bool classic() const override { return classic_on; }
    int autosave_setting() const override { return autosave_value; }
    bool watching_replay() const override { return replay; }
    void step_replay(std::int64_t us) override { replay_us += us; }
    void open_pause_banner() override { ++banners; }
    void on_tick(const sim::GameState&) override { ++ticks; }
    void autosave() override { ++autosaves; }
    void hour_passed() override { ++hours; }
    void day_passed() override { ++days; }
    void end_game(bool won, std::int32_t reason) override { ends.emplace_back(won, reason); }
    // Reads the count that on_tick raises, so the answer can turn true in the middle of a batch of
    // ticks.
    bool messages_pending() const override { return message_after >= 0 && ticks >= message_after; }

    sim::GameState& state() { return game->simulation().state; }
};

// The map is written once for the suite, while each test gets its own session and clock, so no
// ticks or remainder leak between tests.
struct ClockTest : testing::Test {
    static void SetUpTestSuite() {
        dir = std::make_unique<test::TempDir>();
        cli::test::write_twin_game(dir->path());
    }
    static void TearDownTestSuite() { dir.reset(); }
    void SetUp() override {
        host.game =
            GameSession::new_game(dir->path() / "MAP03", 3, &cli::test::twin_tables(), {}, {}, nullptr, nullptr, false);
    }
    static inline std::unique_ptr<test::TempDir> dir;
    FakeHost host;
    GameClock clock;
};

// A clock whose every reading is 5 ms after the last, for the fast-forward budget.
GameClock::Clock::time_point slow_clock() {
    static GameClock::Clock::time_point t{};
    t += std::chrono::milliseconds(5);
    return t;
}

} // namespace

TEST(GameSpeed, PeriodsFactorsAndClamps) {
    // Settings are clamped to 0..80, and each step takes 280 us off the period: speed 5 gives
    // 22620 - 5 * 280 = 21220.
    struct Row {
        int value;
        int speed;
        std::int64_t period_us;
        std::int64_t period_tenths;
        // The same value read as a fast-forward setting, in tenths so that x1.5 stays an integer
        // (15). It stops growing at 5, hence 50 for 6, 80 and 200.
        int factor;
    };
    // clang-format off
    const Row rows[] = {
        {-5,   0, 22620, 226200, 10},
        { 0,   0, 22620, 226200, 10},
        { 1,   1, 22340, 223400, 15},
        { 5,   5, 21220, 212200, 50},
        { 6,   6, 20940, 209400, 50},
        {80,  80,   220,   2200, 50},
        {200, 80,   220,   2200, 50},
    };
    // clang-format on
    for (const Row& r : rows) {
        SCOPED_TRACE(r.value);
        EXPECT_EQ(app::clamp_speed(r.value), r.speed);
        EXPECT_EQ(app::tick_period_us(r.value), r.period_us);
        EXPECT_EQ(app::tick_period_tenths(r.value), r.period_tenths);
        EXPECT_EQ(app::turbo_tenths(r.value), r.factor);
    }
    EXPECT_EQ(app::turbo_tenths(2), 20);
    EXPECT_EQ(app::turbo_tenths(3), 30);
    EXPECT_EQ(app::turbo_tenths(4), 40);
}

TEST(GameSpeed, FramesSplitIntoTicks) {
    // Time is counted in tenths of a microsecond, elapsed times factor plus remainder. The first
    // row has 16667 * 10 = 166670, which holds 75 periods of 2200 and leaves 1670.
    struct Row {
        std::int64_t elapsed_us;
        int speed;
        int factor;
        // The speed 0 rows chain: 166670 is short of one period of 226200, so it is carried; the
        // next frame makes 333340, one tick with 107140 left.
        std::int64_t remainder;
        // A split holds at most 2000 ticks. Whole ticks beyond that are dropped, not carried, so
        // 2001 periods leave a remainder of 0. Negative time counts as none and keeps the old
        // remainder.
        TickSplit split;
    };
    // clang-format off
    const Row rows[] = {
        {frame_us,        80, 10,      0, {75, 1670}},
        {frame_us,         0, 10,      0, {0, 166670}},
        {frame_us,         0, 10, 166670, {1, 107140}},
        {frame_us,         0, 10, 107140, {1, 47610}},
        {frame_us,        80, 50,      0, {378, 1750}},   // fast forward at x5.0
        {frame_us,        80,  0,      0, {7, 1267}},     // a factor below one tenth counts as one
        {2001 * 220,      80, 10,      0, {2000, 0}},
        {2000 * 220,      80, 10,    100, {2000, 100}},
        {-1000,           80, 10,    500, {0, 500}},
        {INT64_MAX,       80, 50,      0, {2000, 0}},
        {INT64_MIN,        0, 10,      0, {0, 0}},
    };
    // clang-format on
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.elapsed_us << " us at speed " << r.speed << " x" << r.factor);
        EXPECT_EQ(app::split_ticks(r.elapsed_us, r.speed, r.factor, r.remainder), r.split);
    }
}

TEST(GameSpeed, AutosaveMonths) {
    for (int month = 1; month <= 12; ++month) {
        SCOPED_TRACE(month);
        EXPECT_FALSE(app::autosave_due(0, month));
        EXPECT_TRUE(app::autosave_due(1, month));
        // Quarterly saves fall in months 1, 4, 7 and 10.
        EXPECT_EQ(app::autosave_due(2, month), month % 3 == 1);
    }
}

TEST_F(ClockTest, FramesRunTheirTicks) {
    struct Row {
        int speed;
        // Shows that the remainder is carried: at speed 80, 60 * 166670 / 2200 gives 4545, where
        // 75 whole ticks a frame would give only 4500.
        std::int64_t ticks; // over 60 frames
    };
    const Row rows[] = {{0, 44}, {40, 87}, {80, 4545}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.speed);
        FakeHost run;
        run.game =
            GameSession::new_game(dir->path() / "MAP03", 3, &cli::test::twin_tables(), {}, {}, nullptr, nullptr, false);
        GameClock c;
        for (int frame = 0; frame < 60; ++frame)
            c.run_ticks(run, frame_us, r.speed, false, 0);
        EXPECT_EQ(run.game->ticks(), static_cast<std::uint64_t>(r.ticks));
        EXPECT_EQ(run.ticks, r.ticks);
        EXPECT_GT(c.frame_sim_ns, 0);
    }
}

TEST_F(ClockTest, HeldGamesAndPausesRunNoTick) {
    host.hold = true;
    clock.tick_remainder = 1234;
    clock.run_ticks(host, frame_us, 80, false, 0);
    EXPECT_EQ(host.ticks, 0);
    EXPECT_EQ(clock.tick_remainder, 1234); // nothing accumulated while held

    host.hold = false;
    clock.auto_pause_pending = true;
    {
        test::LogCapture log;
        // The pending pause uses up the whole call: the banner opens, the flag clears and no tick
        // runs.
        clock.run_ticks(host, frame_us, 80, false, 0);
        EXPECT_EQ(log.lines_with("auto-pause after a message").size(), 1u);
    }
    EXPECT_EQ(host.ticks, 0);
    EXPECT_EQ(host.banners, 1);
    EXPECT_FALSE(clock.auto_pause_pending);

    host.replay = true;
    clock.auto_pause_pending = true;
    // While a replay is watched the flag is cleared without a banner, and the frame time goes to
    // step_replay instead of to ticks.
    clock.run_ticks(host, frame_us, 80, false, 0);
    EXPECT_FALSE(clock.auto_pause_pending);
    EXPECT_EQ(host.banners, 1);
    EXPECT_EQ(host.replay_us, frame_us);
    EXPECT_EQ(host.ticks, 0);

    FakeHost none;
    clock.run_ticks(none, frame_us, 80, false, 0); // no game: nothing happens
    EXPECT_EQ(none.ticks, 0);
}

TEST_F(ClockTest, FastForwardBudgetOutsideClassic) {
    clock.now = &slow_clock;
    clock.run_ticks(host, frame_us, 80, true, 5);
    // 378 asked; the clock reads 5 ms later after every tick, so the third tick passes 12 ms.
    EXPECT_EQ(host.ticks, 3);
    EXPECT_EQ(clock.tick_remainder, 1750); // the ticks that did not fit are lost

    host.classic_on = true;
    // The 1750 left above would add a tick: 833350 + 1750 holds 379 periods of 2200, not 378.
    clock.tick_remainder = 0;
    clock.run_ticks(host, frame_us, 80, true, 5);
    EXPECT_EQ(host.ticks, 3 + 378);
}

TEST_F(ClockTest, AMessageStopsTheBatch) {
    host.message_after = 1;
    // 75 ticks are due, but the pending message is noticed after the first.
    clock.run_ticks(host, frame_us, 80, false, 0);
    EXPECT_EQ(host.ticks, 1);
}

TEST_F(ClockTest, ProgrammedPauseAndTheEndOfTheGame) {
    const sim::GameState& s = host.state();
    // Armed for the current date, so the first tick already reaches it and ends the batch.
    clock.programmed_pause = {true, s.year, s.month, s.day};
    {
        test::LogCapture log;
        clock.run_ticks(host, frame_us, 80, false, 0);
        EXPECT_EQ(
            log.lines_with(fmt::format("programmed pause reached at {:03}-{:02}-{:02}", s.year, s.month, s.day)).size(),
            1u);
    }
    EXPECT_EQ(host.ticks, 1);
    EXPECT_EQ(host.banners, 1);
    EXPECT_FALSE(clock.programmed_pause.armed);

    // A bankrupt game ends at its next bankruptcy check. Until then every tick reaches the pause
    // again; the tick that ends the game ends it, and leaves the pause armed.
    host.state().cash = -5;
    int banners = host.banners;
    for (int frame = 0; frame < 1000 && host.ends.empty(); ++frame) {
        // Taken before each call, so after the loop it holds the count from before the tick that
        // ended the game.
        banners = host.banners;
        clock.programmed_pause.armed = true;
        clock.run_ticks(host, frame_us, 80, false, 0);
    }
    ASSERT_EQ(host.ends.size(), 1u);
    EXPECT_EQ(host.ends[0], std::make_pair(false, 0));
    EXPECT_TRUE(clock.programmed_pause.armed);
    EXPECT_EQ(host.banners, banners);
    EXPECT_GT(host.banners, 1);
}

TEST_F(ClockTest, HoursDaysAndAutosaves) {
    for (int frame = 0; frame < 20; ++frame)
        clock.run_ticks(host, 1'000'000, 80, false, 0); // 2000 ticks a frame
    // An hour is 312 ticks. The 40000 ticks here make 128 hours, or 5 days; the tolerance of one
    // allows for a start partway through an hour or day.
    const std::int64_t hours = host.ticks / 312;
    EXPECT_LE(std::abs(host.hours - hours), 1);
    EXPECT_LE(std::abs(host.days - hours / 24), 1);
    EXPECT_EQ(host.autosaves, 0); // no month turned

    struct Row {
        int setting;
        bool classic;
        int month; // the month that ends
        int autosaves;
    };
    // clang-format off
    const Row rows[] = {
        {1, false, 4, 1},  // monthly
        {1, true,  4, 0},  // never in Classic
        {2, false, 4, 0},  // quarterly: not May
        {2, false, 6, 1},  // quarterly: July
        {0, false, 6, 0},
    };
    // clang-format on
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "setting " << r.setting << " classic " << r.classic << " month " << r.month);
        FakeHost run;
        run.game =
            GameSession::new_game(dir->path() / "MAP03", 3, &cli::test::twin_tables(), {}, {}, nullptr, nullptr, false);
        run.autosave_value = r.setting;
        run.classic_on = r.classic;
        sim::GameState& s = run.state();
        // Starts in the last hour of day 30 so that the month turns soon. The setting is judged by
        // the month that begins: 4 leads to 5, which is no quarterly month, and 6 leads to 7,
        // which is.
        s.month = static_cast<std::uint16_t>(r.month);
        s.day = 30;
        s.hour = 23;
        GameClock c;
        // Stops as soon as the month turns, so one turn at most is counted.
        for (int frame = 0; frame < 10 && s.month == r.month; ++frame)
            c.run_ticks(run, 1'000'000, 80, false, 0);
        ASSERT_EQ(s.month, r.month + 1);
        EXPECT_EQ(run.autosaves, r.autosaves);
    }
}
