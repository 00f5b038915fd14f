#include <atomic>
#include <cstdlib>
#include <new>

#include <gtest/gtest.h>

#include <vlm/sim/simulation.hpp>
#include <vlm/sim/world.hpp>

// Every allocation of this test program goes through here; only the marked stretch is counted.
namespace {
std::atomic<bool> counting{false};
std::atomic<std::size_t> allocations{0};
} // namespace

void* operator new(std::size_t size) {
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
// The replaced operator new takes its memory from malloc, so free is the matching release.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

TEST(SimulationAllocations, ASteadyTickAllocatesNothing) {
    vlm::sim::GameState s;
    s.year = 1;
    s.month = 4;
    s.day = 1;
    s.cash = 10'000'000;
    vlm::sim::World world;
    vlm::sim::Simulation sim(s, world, vlm::sim::Rng(1, vlm::sim::RngClock::game), vlm::sim::RuleOptions{});
    constexpr int ticks_per_day = 24 * 312;
    // The first days grow the event list to what a day needs; the counted days reuse it.
    for (int day = 0; day < 40; ++day) {
        sim.run_ticks(ticks_per_day);
        sim.events.clear();
    }
    counting = true;
    for (int day = 0; day < 40; ++day) {
        sim.run_ticks(ticks_per_day);
        sim.events.clear();
    }
    counting = false;
    EXPECT_EQ(sim.outcome, vlm::sim::Outcome::running);
    EXPECT_EQ(allocations.load(), 0u);

    // The count sees the simulation's allocations: a command grows the journal.
    counting = true;
    sim.execute_now(vlm::sim::cmd::BankOpen{}, false);
    counting = false;
    EXPECT_GT(allocations.load(), 0u);
}

} // namespace
