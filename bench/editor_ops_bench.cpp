// What the editor's map operations cost against the 16.7 ms of a frame: a terrain preview of the
// widest brush, a cell's new stack on a catalogue of 511 stacks and on an unlimited one at its cap
// of 32,768 rows, and on the tests' twin map a dry run of a track drag (with its model copy against a
// plain copy of as many bytes) and the demolish tool's pick. main prints each with min and median
// and its share of the frame.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include <vlm/editor/catalogue.hpp>
#include <vlm/editor/document.hpp>
#include <vlm/editor/terrain.hpp>
#include <vlm/editor/tool_commands.hpp>
#include <vlm/editor/tool_steps.hpp>
#include <vlm/world/exe_tables.hpp>

#include "bench_support.hpp"
#include "scratch_dir.hpp"
#include "twin_game.hpp"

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

/// `count` stacks in use, one per cell from (0, 0) on; past the map's cells the rows are those of
/// stacks counted in use without a cell, up to the unlimited catalogue's cap.
MapLayers catalogue_of(const MapLayers& blank, int count, bool unlimited) {
    MapLayers layers = blank;
    layers.unlimited = unlimited;
    const int on_cells = std::min(count, static_cast<int>(MapLayers::cells) - 1);
    for (int i = 0; i < on_cells; ++i)
        vlm::editor::set_cell_stack(layers, i % 128, i / 128, numbered(i));
    const std::size_t first = layers.row_count();
    const std::size_t extra =
        std::min<std::size_t>(static_cast<std::size_t>(count - on_cells), MapLayers::max_rows - first);
    layers.catalogue.resize((first + extra) * MapLayers::cell_levels, 0xFF);
    for (std::size_t k = 0; k < extra; ++k)
        layers.catalogue.write((first + k) * MapLayers::cell_levels, numbered(on_cells + static_cast<int>(k)));
    layers.extra_uses.resize(layers.extra_uses.size() + extra, 1);
    return layers;
}

/// The bytes a copy of the network moves: the object and the blocks it owns.
std::size_t network_bytes(const vlm::sim::transport::Network& n) {
    return sizeof n + n.layers.catalogue.size() + n.layers.extra_uses.size() * 2 + n.switches.size() +
           n.junctions.size() + n.stations.bytes.size() + n.bus_stops.bytes.size();
}

void twin_rows() {
    using vlm::editor::Document;
    using vlm::editor::MapCell;
    const vlm::bench::ScratchDir scratch("editor_ops_bench");
    const auto game = scratch.path() / "GAME";
    vlm::cli::test::write_twin_game(game);
    const auto tables =
        vlm::world::read_exe_tables(vlm::cli::test::twin_exe(), "_.EXE", vlm::cli::test::sim_run_exe_builds());
    vlm::save::IoReport report;
    const auto doc = Document::open(game / "MAP03", vlm::editor::tables_from_game(tables), report);
    const auto& net = doc->network();

    // A rail spur off the loop, as the track tool previews it on every hover change.
    const vlm::editor::Command drag =
        vlm::editor::SimCommand{vlm::editor::track_drag_command(net, 0, false, {10, 10}, {7, 10}, 3)};
    if (const auto tried = doc->dry_run(drag); !tried.result.ok())
        std::printf("(the drag is refused on the twin map: %s)\n", tried.result.message.c_str());
    print("dry_run of a track drag", times_of(200, [&](int) { benchmark::DoNotOptimize(doc->dry_run(drag)); }));

    const std::size_t bytes = network_bytes(net);
    std::vector<std::uint8_t> source(bytes, 1), to(bytes);
    const auto copies = times_of(200, [&](int) {
        auto copy = std::make_unique<vlm::sim::transport::Network>(net);
        benchmark::DoNotOptimize(copy.get());
    });
    const auto plain = times_of(200, [&](int) {
        std::memcpy(to.data(), source.data(), bytes);
        benchmark::DoNotOptimize(to.data());
    });
    print("  its model copy (the network)", copies);
    char what[96];
    std::snprintf(what, sizeof what, "  memcpy of the same %zu bytes", bytes);
    print(what, plain);
    std::printf("  copy / memcpy (medians): %.2f\n", vlm::bench::median(copies) / vlm::bench::median(plain));

    // The worst case of the demolish pick: a piece no line tool removes, so every candidate is tried.
    auto worst = Document::open(game / "MAP03", vlm::editor::tables_from_game(tables), report);
    worst->execute(vlm::editor::SetTrackSprite{70, 40, 3, 0xFE});
    const MapCell cell{70, 40};
    const auto candidates = vlm::editor::demolish_candidates(*worst, cell, 3, vlm::editor::Strictness::format_only);
    const auto demolish = times_of(20, [&](int) {
        benchmark::DoNotOptimize(vlm::editor::demolish_command(*worst, cell, 3, vlm::editor::Strictness::format_only));
    });
    std::snprintf(what, sizeof what, "demolish_command, %zu candidates", candidates.size());
    print(what, demolish);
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
    for (const auto& [rows, unlimited] :
         {std::pair{510, false}, std::pair{static_cast<int>(MapLayers::max_rows) - 2, true}}) {
        MapLayers layers = catalogue_of(blank, rows, unlimited);
        const Stack a = numbered(0), b = numbered(rows - 1);
        const auto swaps = times_of(2000, [&](int i) {
            benchmark::DoNotOptimize(vlm::editor::set_cell_stack(layers, 127, 127, i % 2 ? a : b));
        });
        char what[80];
        std::snprintf(what, sizeof what, "set_cell_stack, %zu rows", layers.row_count());
        print(what, swaps);
    }
    twin_rows();
    return 0;
}
