/*
 * Plays a new game tick by tick for thirteen months and compares the log with stored golden lines,
 * so a change in the order or size of a booking shows up as a differing line. In a tick the bounds
 * are prepared first, then the clock advances, then the hourly and daily jobs run.
 */
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <vlm/sim/bank.hpp>
#include <vlm/sim/clock.hpp>
#include <vlm/sim/economy.hpp>

#include "golden_economy.hpp"

namespace {

using vlm::sim::Event;
using vlm::sim::GameState;
using vlm::sim::RuleOptions;
namespace economy = vlm::sim::economy;

TEST(EconomyRun, ThirteenMonthsFromANewGame) {
    std::vector<std::string> log;
    vlm::test::GoldenWorld world;
    world.log = &log;
    RuleOptions options;
    GameState s = vlm::test::golden_start(world, options);
    vlm::test::GoldenWatch watch(s);

    // The fixed seed makes the run repeatable, which the comparison with stored lines depends on.
    vlm::sim::Rng rng(7, vlm::sim::RngClock::game);
    std::vector<Event> events;
    while (!vlm::test::golden_done(s)) {
        events.clear();
        economy::prepare_tick(s, options);
        if (vlm::sim::clock::advance(s, world, events, options)) {
            economy::hourly(s, world, rng, events, options);
            // The daily jobs follow the hourly ones of hour 0; swapping them could change the
            // logged values.
            if (s.hour == 0) economy::daily(s, world, events, options);
        }
        if (vlm::test::golden_loan_time(s)) {
            const auto opening = vlm::sim::bank::open(s, options);
            const auto loan = vlm::sim::bank::take_loan(s, 1'000'000, 1, options);
            world.line(s, fmt::format("loan refusal {} result {} interest {} cash {}", fmt::underlying(opening.refusal),
                                      fmt::underlying(loan.result), loan.interest, s.cash));
        }
        watch.after_tick(world, s, events);
        if (s.sub_tick == 0) {
            ASSERT_EQ(economy::check_game_end(s, events, options, &world), vlm::sim::Outcome::running);
        }
    }
    EXPECT_EQ(log, vlm::test::golden_lines);
}

} // namespace
