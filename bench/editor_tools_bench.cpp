// What the editor's map-making tools cost against the 16.7 ms of a frame, on the tests' twin map:
// a transport preview after a choice changed (its command and dry run), a station click that
// searches for a fitting placement (up to five dry runs), and the pick lists one frame of the
// panels builds. A hover that changes nothing must make no dry run; the count is printed.
#include <algorithm>
#include <cstdio>
#include <vector>

#include <benchmark/benchmark.h>

#include <vlm/editor/document.hpp>
#include <vlm/editor/tool_steps.hpp>
#include <vlm/editor_ui/choices.hpp>
#include <vlm/editor_ui/shell.hpp>
#include <vlm/editor_ui/transport_tool.hpp>
#include <vlm/world/exe_tables.hpp>

#include "bench_support.hpp"
#include "scratch_dir.hpp"
#include "twin_game.hpp"

namespace {

using vlm::bench::times_of;
using namespace vlm::editor_ui;

constexpr double frame = 1.0 / 60;

void print(const char* what, std::vector<double> t) {
    std::sort(t.begin(), t.end());
    std::printf("%-52s min %9.2f us  median %9.2f us  (%.4f of a frame)\n", what, t.front() * 1e6,
                vlm::bench::median(t) * 1e6, vlm::bench::median(t) / frame);
}

} // namespace

int main() {
    const vlm::bench::ScratchDir scratch("editor_tools_bench");
    const auto game = scratch.path() / "GAME";
    vlm::cli::test::write_twin_game(game);
    const auto tables =
        vlm::world::read_exe_tables(vlm::cli::test::twin_exe(), "_.EXE", vlm::cli::test::sim_run_exe_builds());
    vlm::save::IoReport report;
    const auto doc = vlm::editor::Document::open(game / "MAP03", vlm::editor::tables_from_game(tables), report);
    const auto& net = doc->network();

    TransportTool tool;
    // Each run flips the rail choice, so every preview builds its command and dry-runs it.
    print("transport preview after a key change", times_of(200, [&](int i) {
              tool.rail_choice = static_cast<std::uint8_t>(i % 2);
              benchmark::DoNotOptimize(tool.preview(*doc, Tool::rail, {10, 10}, {7, 10}, 3, false));
          }));

    const vlm::editor::MapCell anchor = vlm::editor::station_anchor(net, 0);
    print("station placement search", times_of(50, [&](int i) {
              tool.station_type = i % 8;
              benchmark::DoNotOptimize(
                  tool.command_at(*doc, Tool::station, {anchor.x + 3, anchor.y}, {anchor.x + 3, anchor.y}, 3, {}));
          }));

    print("choice lists of one frame", times_of(200, [&](int) {
              benchmark::DoNotOptimize(slope_choices(false, Lang::en));
              benchmark::DoNotOptimize(station_choices(net, false, Lang::en));
              benchmark::DoNotOptimize(track_piece_choices(Lang::en));
              benchmark::DoNotOptimize(ground_choices(Lang::en, 3));
              benchmark::DoNotOptimize(forest_stage_choices(Lang::en));
              benchmark::DoNotOptimize(town_choices(Lang::en, true, 3));
          }));

    const std::uint64_t before = tool.dry_runs();
    for (int i = 0; i < 1000; ++i)
        benchmark::DoNotOptimize(tool.preview(*doc, Tool::rail, {12, 12}, {9, 12}, 3, false));
    std::printf("dry runs of 1000 frames hovering one cell: %llu\n",
                static_cast<unsigned long long>(tool.dry_runs() - before));
    return 0;
}
