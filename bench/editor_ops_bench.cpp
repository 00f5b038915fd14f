// What the editor's map operations cost against the 16.7 ms of a frame: a terrain preview of the
// widest brush, and a cell's new stack on a catalogue of 511 stacks and on an unlimited one of
// 16,384 stacks. main prints each with min and median and its share of the frame.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include <benchmark/benchmark.h>

#include <vlm/editor/catalogue.hpp>
#include <vlm/editor/document.hpp>
#include <vlm/editor/terrain.hpp>

#include "bench_support.hpp"

namespace {

using vlm::bench::times_of;
using vlm::editor::Stack;
using vlm::sim::transport::MapLayers;

constexpr double frame = 1.0 / 60;

void print(const char* what, std::vector<double> t) {
    std::sort(t.begin(), t.end());
    std::printf("%-52s min %9.2f us  median %9.2f us  (%.4f of a frame)\n", what, t.front() * 1e6,
                vlm::bench::median(t) * 1e6, vlm::bench::median(t) / frame);
}

Stack numbered(int i) {
    Stack s;
    s.fill(255);
    s[3] = static_cast<std::uint8_t>(i % 100);
    s[4] = static_cast<std::uint8_t>(i / 100 % 100);
    s[5] = static_cast<std::uint8_t>(i / 10000);
    return s;
}

/// `count` stacks in use, one per cell from (0, 0) on.
MapLayers catalogue_of(const MapLayers& blank, int count, bool unlimited) {
    MapLayers layers = blank;
    layers.unlimited = unlimited;
    for (int i = 0; i < count; ++i)
        vlm::editor::set_cell_stack(layers, i % 128, i / 128, numbered(i));
    return layers;
}

} // namespace

int main() {
    vlm::bench::quiet_logs();
    const auto doc = vlm::editor::Document::create_blank(vlm::editor::Tables{}, 3, "OPS");
    const MapLayers& blank = doc->network().layers;
    vlm::editor::terrain::point_graph();

    const auto preview = times_of(100, [&](int i) {
        benchmark::DoNotOptimize(
            vlm::editor::terrain::plan(blank, vlm::editor::TerrainEdit{"raise", 40 + i % 40, 60, 8, 16, 12, i % 2}));
    });
    print("terrain::plan, radius 8", preview);

    // A cell that swaps between two stacks in use: the lookup of an equal row is the work.
    for (const auto& [rows, unlimited] : {std::pair{510, false}, std::pair{16383, true}}) {
        MapLayers layers = catalogue_of(blank, rows, unlimited);
        const Stack a = numbered(0), b = numbered(rows - 1);
        const auto swaps = times_of(2000, [&](int i) {
            benchmark::DoNotOptimize(vlm::editor::set_cell_stack(layers, 127, 127, i % 2 ? a : b));
        });
        char what[80];
        std::snprintf(what, sizeof what, "set_cell_stack, %zu rows", layers.row_count());
        print(what, swaps);
    }
    return 0;
}
