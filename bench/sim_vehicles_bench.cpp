/*
 * Times a month of `vehicle_step` calls on a map with two closed loops of traffic and sets single
 * calls against the budget of one tick. The map is built anew with timing paused, then one vehicle
 * slot is stepped per tick while the benchmark itself sets the clock fields. Per-tick times go
 * into one vector that the next iteration overwrites, so the percentiles describe the last
 * iteration, while the rate covers them all.
 */
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include <vlm/sim/transport/commerce.hpp>
#include <vlm/sim/transport/movement.hpp>

#include "../tests/sim/vehicle_fixture.hpp"

namespace {

using namespace vlm::sim::transport;
using vlm::test::VehicleMap;

// 312 sub-ticks x 24 hours x 30 days.
constexpr std::uint64_t month_ticks = 224'640;
/// The fast-forward budget of one tick: 12 ms of a frame over the 379 ticks due at speed 80 x 5.
constexpr double budget_us = 12'000.0 / 379.0;

/// A 300-cell rail loop with 30 five-car trains and a 310-cell road loop with 20 buses, each vehicle
/// stopping at a station or bus stop on its loop.
VehicleMap busy_map() {
    VehicleMap m;
    m.loop(5, 120, 50, 85, VehicleMap::rail_ew, VehicleMap::rail_ns, VehicleMap::rail_tr, VehicleMap::rail_br,
           VehicleMap::rail_bl, VehicleMap::rail_tl);
    m.loop(5, 120, 90, 130 - 5, VehicleMap::road_ew, VehicleMap::road_ns, VehicleMap::road_tr, VehicleMap::road_br,
           VehicleMap::road_bl, VehicleMap::road_tl);
    // Bytes 0 and 1 hold 30 and 50, a cell on the rail loop's y = 50 side; the bus stop's 30 and
    // 90 lie on the road loop.
    m.network.stations.set_byte(1, 0, 30);
    m.network.stations.set_byte(1, 1, 50);
    m.network.stations.set_byte(1, 2, VehicleMap::level);
    m.network.stations.set_byte(1, 3, 1);
    m.network.stations.set_byte(1, 58, 0x15);
    m.network.bus_stops.set_byte(1, 0, 30);
    m.network.bus_stops.set_byte(1, 1, 90);
    m.network.bus_stops.set_byte(1, 2, VehicleMap::level);
    m.network.bus_stops.set_byte(1, 3, 1);
    m.state.cash = 1'000'000'000;
    for (unsigned slot = 0; slot < 30; ++slot) {
        buy_train(m.network, m.state, slot, 1, 5);
        m.network.set_stop_entry(slot, 1, 0, 14, 0);
        // Fifteen trains go on each long side, 7 cells apart: slot 16 gets x = 15 on y = 85.
        const int x = 8 + 7 * static_cast<int>(slot % 15);
        place_vehicle(m.network, m.state, slot, x, slot < 15 ? 50 : 85, VehicleMap::level, false);
    }
    for (unsigned slot = 30; slot < 50; ++slot) {
        buy_bus(m.network, m.state, slot, 43);
        m.network.set_stop_entry(slot, 1, 0, 14, 0);
        place_vehicle(m.network, m.state, slot, 8 + 10 * static_cast<int>((slot - 30) % 10), slot < 40 ? 90 : 125,
                      VehicleMap::level, true);
    }
    return m;
}

void BM_VehicleMonth(benchmark::State& state) {
    std::vector<double> ticks(month_ticks);
    for (auto _ : state) {
        state.PauseTiming();
        VehicleMap m = busy_map();
        state.ResumeTiming();
        unsigned slot = 0;
        for (std::uint64_t t = 0; t < month_ticks; ++t) {
            const auto start = std::chrono::steady_clock::now();
            // Tick 1,000 becomes sub-tick 64 of hour 3.
            m.state.sub_tick = static_cast<std::uint16_t>(t % 312);
            m.state.hour = static_cast<std::uint16_t>((t / 312) % 24);
            vehicle_step(m.network, m.state, slot);
            // The round has 52 slots but vehicles are bought for 0 to 49, so 2 ticks in 52 meet a
            // slot that `busy_map` left alone; each slot gets 4,320 steps a month.
            slot = (slot + 1) % 52;
            ticks[t] = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
        }
        benchmark::DoNotOptimize(m.network.counters);
    }
    // Counts on a freshly built map, so the figure tells of the setup and not of the state after
    // the month.
    const VehicleMap check = busy_map();
    state.counters["on_map"] =
        static_cast<double>(std::count_if(check.network.vehicles.begin(), check.network.vehicles.end(),
                                          [](const Vehicle& v) { return (v.flags & on_map_flag) != 0; }));
    std::sort(ticks.begin(), ticks.end());
    state.counters["p50_of_budget"] = ticks[ticks.size() / 2] / budget_us;
    state.counters["p99_of_budget"] = ticks[ticks.size() * 99 / 100] / budget_us;
    state.counters["ticks_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * month_ticks), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_VehicleMonth)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
