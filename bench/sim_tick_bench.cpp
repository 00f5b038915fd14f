#include <cstdint>

#include <benchmark/benchmark.h>

#include <vlm/sim/simulation.hpp>
#include <vlm/sim/world.hpp>

namespace {

// A game without models: what the tick itself costs with the clock and the economy's jobs.
void BM_Tick(benchmark::State& state) {
    vlm::sim::GameState s;
    s.year = 1;
    s.month = 4;
    s.day = 1;
    s.cash = 10'000'000;
    vlm::sim::World world;
    vlm::sim::Simulation sim(s, world, vlm::sim::Rng(1, vlm::sim::RngClock::game), vlm::sim::RuleOptions{});
    std::uint64_t n = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(sim.tick());
        if (++n % 312 == 0) sim.events.clear();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_Tick);

} // namespace

BENCHMARK_MAIN();
