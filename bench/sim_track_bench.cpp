#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include <vlm/sim/transport/track_build.hpp>

#include "../tests/sim/track_fixture.hpp"

namespace {

using namespace vlm::sim::transport;
using vlm::test::TrackMap;

/// A preview runs per mouse move: each operation is measured against this budget.
constexpr double budget_ms = 1.0;

/// The track map with a cell catalogue of `rows` rows with stacks of their own. With `spread_free`
/// every other row is free (a catalogue that cells have left here and there); without it all but the
/// last 256 rows are in use, so that every new stack is found only at the catalogue's end.
TrackMap big_catalogue_map(bool spread_free = false, std::size_t rows = MapLayers::max_rows) {
    TrackMap m;
    MapLayers& layers = m.network.layers;
    layers.unlimited = true;
    std::vector<std::uint8_t> catalogue(rows * MapLayers::cell_levels, 0xFF);
    std::copy_n(layers.catalogue.begin(), MapLayers::cell_levels, catalogue.begin());
    layers.extra_uses.assign(rows - MapLayers::original_rows, 0);
    for (std::size_t row = 1; row + 256 < rows || (spread_free && row < rows); ++row) {
        if (spread_free && row % 2 == 0) continue;
        std::uint8_t* stack = &catalogue[row * MapLayers::cell_levels];
        for (std::size_t l = 0; l < MapLayers::cell_levels; ++l)
            stack[l] = l < 3 ? TrackMap::earth : 0xFF;
        stack[3] = static_cast<std::uint8_t>(150 + row % 18);
        stack[4] = static_cast<std::uint8_t>(row % 251);
        stack[5] = static_cast<std::uint8_t>(row / 251);
        if (row < MapLayers::original_rows)
            layers.uses[row] = 1;
        else
            layers.extra_uses[row - MapLayers::original_rows] = 1;
    }
    layers.catalogue = std::move(catalogue);
    m.state.cash = 1'000'000'000;
    return m;
}

DragRequest long_line() {
    DragRequest r;
    r.tool = TrackTool::rail;
    r.x = 0;
    r.ys = 64 - 6;
    r.view_level = 3;
    r.dir = 1;
    r.steps = 127;
    return r;
}

/// The mean time of one operation as a share of the budget.
void report(benchmark::State& state, std::chrono::steady_clock::duration spent) {
    const double ms = std::chrono::duration<double, std::milli>(spent).count();
    state.counters["x_budget"] = ms / static_cast<double>(state.iterations()) / budget_ms;
}

void BM_Drag128Cells(benchmark::State& state) {
    const TrackMap base = big_catalogue_map(state.range(0) != 0);
    int built = 0;
    std::chrono::steady_clock::duration spent{};
    for (auto _ : state) {
        state.PauseTiming();
        TrackMap m = base;
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        built = track_drag(m.network, m.state, long_line(), false, true).built;
        spent += std::chrono::steady_clock::now() - start;
        benchmark::DoNotOptimize(built);
    }
    if (built != 128) state.SkipWithError("the drag did not build its 128 cells");
    report(state, spent);
}
BENCHMARK(BM_Drag128Cells)->ArgName("spread_free")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

/// The same drag over catalogues of 2,048 to 32,768 rows, all but the last 256 in use: the growth
/// with the catalogue's size, which the index keeps out of the search for an equal row.
void BM_Drag128CellsByRows(benchmark::State& state) {
    const TrackMap base = big_catalogue_map(false, static_cast<std::size_t>(state.range(0)));
    int built = 0;
    for (auto _ : state) {
        state.PauseTiming();
        TrackMap m = base;
        state.ResumeTiming();
        built = track_drag(m.network, m.state, long_line(), false, true).built;
        benchmark::DoNotOptimize(built);
    }
    if (built != 128) state.SkipWithError("the drag did not build its 128 cells");
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_Drag128CellsByRows)
    ->ArgName("rows")
    ->RangeMultiplier(2)
    ->Range(2048, MapLayers::max_rows)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);

void BM_NetworkCopy(benchmark::State& state) {
    const TrackMap base = big_catalogue_map();
    std::chrono::steady_clock::duration spent{};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        Network copy = base.network;
        benchmark::DoNotOptimize(copy.layers.catalogue.data());
        spent += std::chrono::steady_clock::now() - start;
    }
    report(state, spent);
}
BENCHMARK(BM_NetworkCopy)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
