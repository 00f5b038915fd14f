#include <chrono>
#include <cstdint>

#include <benchmark/benchmark.h>

#include <vlm/sim/city/buildings.hpp>

#include "../tests/sim/track_fixture.hpp"

namespace {

namespace city = vlm::sim::city;
using vlm::test::TrackMap;

/// The building tool's preview runs per mouse move on a copy of the game: measured against this budget.
constexpr double budget_ms = 1.0;

/// The track map with what the building tools read: every tool's variants, the sizes of the multi-cell
/// buildings (the airport 3 x 3) and the price words.
struct BuildingMap {
    BuildingMap() {
        for (int tool = 10; tool <= 23; ++tool)
            map.network.tables.set_u16(
                vlm::sim::transport::Tables::variant_counts + 2 * static_cast<std::uint32_t>(tool), tool >= 22 ? 1 : 4);
        for (std::uint32_t id = 168; id <= 191; ++id)
            city.tables.set_u8(vlm::sim::city::CityTables::building_sizes + id - 168, id == 186 ? 0x33 : 0x22);
        city.state.price_words.fill(100);
    }
    TrackMap map;
    city::City city{&map.network};
};

void report(benchmark::State& state, std::chrono::steady_clock::duration spent) {
    const double ms = std::chrono::duration<double, std::milli>(spent).count();
    state.counters["x_budget"] = ms / static_cast<double>(state.iterations()) / budget_ms;
}

/// A copy of the city and the game, then a dry placement of the airport on it.
void BM_PlacementPreviewOnACopy(benchmark::State& state) {
    const BuildingMap base;
    city::BuildingRequest request;
    request.tool = 22;
    request.x = 64;
    request.ys = 64 - 2 * TrackMap::level;
    request.view_level = TrackMap::level;
    std::chrono::steady_clock::duration spent{};
    std::uint8_t accepted = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        city::CityCopy copy(base.city, base.map.state);
        accepted = city::building_tool(copy.city, copy.state, request, false, false).accepted;
        spent += std::chrono::steady_clock::now() - start;
        benchmark::DoNotOptimize(accepted);
    }
    if (accepted == 0) state.SkipWithError("the airport was not accepted");
    report(state, spent);
}
BENCHMARK(BM_PlacementPreviewOnACopy)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
