#include <algorithm>
#include <chrono>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "../tests/sim/transport_world_fixture.hpp"

namespace {

using vlm::test::BusyGame;

/// The fast-forward budget of one tick: 12 ms of a frame over the 379 ticks due at speed 80 x 5.
constexpr double budget_us = 12'000.0 / 379.0;

/// Per-tick figures of one kind of tick, as shares of the budget.
void report(benchmark::State& state, const char* name, std::vector<double>& ticks) {
    if (ticks.empty()) return;
    std::sort(ticks.begin(), ticks.end());
    const std::string prefix(name);
    state.counters[prefix + "_p50"] = ticks[ticks.size() / 2] / budget_us;
    state.counters[prefix + "_p99"] = ticks[ticks.size() * 99 / 100] / budget_us;
    state.counters[prefix + "_max"] = ticks.back() / budget_us;
    state.counters[prefix + "_n"] = static_cast<double>(ticks.size());
}

/// A month of the busy loop through `Simulation` and `TransportWorld`: hour ticks (the economy's hourly
/// jobs) and midnight ticks (its daily jobs too) apart from the plain ones.
void BM_TransportWorldMonth(benchmark::State& state) {
    std::vector<double> plain, hour, midnight;
    std::set<std::string> hashes;
    for (auto _ : state) {
        state.PauseTiming();
        plain.clear();
        hour.clear();
        midnight.clear();
        BusyGame game;
        vlm::sim::transport::TransportWorld world(game.m.network, vlm::sim::default_world());
        auto sim = game.simulation(world);
        game.attach(sim);
        state.ResumeTiming();
        for (std::uint64_t t = 0; t < BusyGame::month_ticks; ++t) {
            const bool new_hour = sim.state.sub_tick == 311;
            const bool new_day = new_hour && sim.state.hour == 23;
            const auto start = std::chrono::steady_clock::now();
            sim.tick();
            const double us =
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
            (new_day ? midnight : new_hour ? hour : plain).push_back(us);
        }
        state.PauseTiming();
        hashes.insert(BusyGame::network_hash(game.m.network) + "/" + std::to_string(sim.state.cash));
        state.ResumeTiming();
    }
    report(state, "tick", plain);
    report(state, "hour", hour);
    report(state, "midnight", midnight);
    state.counters["equal_hashes"] = hashes.size() == 1 ? 1 : 0;
    state.counters["ticks_per_s"] = benchmark::Counter(static_cast<double>(state.iterations() * BusyGame::month_ticks),
                                                       benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TransportWorldMonth)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

BENCHMARK_MAIN();
