// The cell-catalogue extension of a map with the most rows a catalogue can have (32768) as a save
// and a load handle it: the layers stored into a set and its sidecar, the sidecar's text written
// and read, and the catalogue loaded back with its checks, against python3's json.loads +
// json.dumps of the same sidecar text in the same run, a pass of python's and one of ours in turn.
// `vs_python` compares the median wall times, `vs_python_cpu` the median processor times (which a
// busy machine disturbs less) and `min_vs_python_cpu` the shortest ones; below 1 is faster.
#include <algorithm>
#include <chrono>
#include <ctime>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <vlm/save/catalogue_extension.hpp>
#include <vlm/save/sidecar.hpp>

#include "json_peer.hpp"
#include "scratch_dir.hpp"

namespace {

using vlm::save::SaveSet;
using vlm::sim::transport::MapLayers;

// Every cell its own stack, the odd rows up to the last one: nothing can be compacted or trimmed.
MapLayers full_catalogue() {
    MapLayers layers;
    layers.unlimited = true;
    layers.catalogue.resize(MapLayers::max_rows * MapLayers::cell_levels);
    for (std::size_t i = 0; i < layers.catalogue.size(); ++i)
        layers.catalogue[i] = static_cast<std::uint8_t>(i * 31 + i / 4096);
    for (int y = 0; y < MapLayers::size; ++y)
        for (int x = 0; x < MapLayers::size; ++x)
            layers.set_catalogue_index(x, y, static_cast<std::uint16_t>(2 * MapLayers::cell_index(x, y) + 1));
    layers.recount_uses();
    return layers;
}

struct Scratch {
    vlm::bench::ScratchDir dir{"vlm-save-catalogue-bench"};
    MapLayers layers = full_catalogue();
    std::string text;
    std::string document = (dir / "VELMORA.JSON").string();
    Scratch() {
        SaveSet set(vlm::save::SetKind::save);
        if (!vlm::save::store_map_layers(layers, set)) throw std::logic_error("no catalogue extension was stored");
        text = set.sidecar().to_json();
        std::ofstream(document, std::ios::binary) << text;
    }
};

const Scratch& scratch() {
    static const Scratch made;
    return made;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void store_and_load(const MapLayers& layers) {
    SaveSet set(vlm::save::SetKind::save);
    vlm::save::store_map_layers(layers, set);
    const std::string text = set.sidecar().to_json();
    set.sidecar() = vlm::save::Sidecar::from_json_text(text);
    MapLayers back;
    if (const auto error = vlm::save::load_catalogue_checked(set, back, true)) throw std::runtime_error(*error);
    if (back.row_count() != MapLayers::max_rows) throw std::logic_error("the catalogue came back changed");
    benchmark::DoNotOptimize(back);
}

void BM_CatalogueStoreAndLoad(benchmark::State& state) {
    const auto& s = scratch();
    vlm::bench::PythonPeer peer(s.document);
    peer.pass(); // its first pass warms the interpreter's allocator, as the first of ours does
    store_and_load(s.layers);
    std::vector<double> walls, cpus, peer_walls, peer_cpus;
    for (auto _ : state) {
        // Python's pass and ours in turn, so that both meet the same load on the machine.
        state.PauseTiming();
        const auto python = peer.pass();
        peer_walls.push_back(python.wall);
        peer_cpus.push_back(python.cpu);
        state.ResumeTiming();
        const auto wall = std::chrono::steady_clock::now();
        const std::clock_t cpu = std::clock();
        store_and_load(s.layers);
        cpus.push_back(static_cast<double>(std::clock() - cpu) / CLOCKS_PER_SEC);
        walls.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.text.size()));
    state.counters["rows"] = static_cast<double>(MapLayers::max_rows);
    state.counters["cpu_ms"] = median(cpus) * 1000;
    state.counters["python_cpu_ms"] = median(peer_cpus) * 1000;
    state.counters["vs_python"] = median(walls) / median(peer_walls);
    state.counters["vs_python_cpu"] = median(cpus) / median(peer_cpus);
    state.counters["min_vs_python_cpu"] =
        *std::min_element(cpus.begin(), cpus.end()) / *std::min_element(peer_cpus.begin(), peer_cpus.end());
}
BENCHMARK(BM_CatalogueStoreAndLoad)->Unit(benchmark::kMillisecond)->Iterations(21);

} // namespace

BENCHMARK_MAIN();
