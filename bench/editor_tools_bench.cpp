// What the editor's map-making tools cost against the 16.7 ms of a frame, on the generated game's
// first map: a transport preview after a choice changed (its command and dry run), a station click
// on a straight rail that searches every placement (five dry runs), and the pick lists one frame of
// the panels builds. A hover that changes nothing must make no dry run; the count is printed.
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

void print(const char* what, const std::vector<double>& t, double budget) {
    vlm::bench::print_budget_row("MAP01 ", what, t, budget);
    std::printf("MAP01 %s: median / frame %.4f\n", what, vlm::bench::median(t) / frame);
}

} // namespace

int main() {
    const vlm::bench::ScratchDir scratch("editor_tools_bench");
    const auto game = scratch.path() / "GAME";
    // The first map of the generated game folder: the long rail loop and the open town.
    vlm::cli::test::TwinMap map01;
    map01.long_rail_loop = true;
    map01.open_town = true;
    vlm::cli::test::write_twin_map(game / "MAP01", map01);
    const auto tables =
        vlm::world::read_exe_tables(vlm::cli::test::twin_exe(), "_.EXE", vlm::cli::test::sim_run_exe_builds());
    vlm::save::IoReport report;
    const auto doc = vlm::editor::Document::open(game / "MAP01", vlm::editor::tables_from_game(tables), report);
    const auto& net = doc->network();

    TransportTool tool;
    // Each run flips the rail choice, so every preview builds its command and dry-runs it.
    print("transport preview after a key change",
          times_of(200,
                   [&](int i) {
                       tool.rail_choice = static_cast<std::uint8_t>(i % 2);
                       benchmark::DoNotOptimize(tool.preview(*doc, Tool::rail, {22, 24}, {12, 24}, 3, false));
                   }),
          1.5e-3);

    // On the straight rail itself no placement fits, so all five are dry-run.
    print("station placement search",
          times_of(50,
                   [&](int i) {
                       tool.station_type = i % 8;
                       benchmark::DoNotOptimize(tool.command_at(*doc, Tool::station, {30, 14}, {30, 14}, 3, {}));
                   }),
          5e-3);

    print("choice lists of one frame",
          times_of(200,
                   [&](int) {
                       benchmark::DoNotOptimize(slope_choices(net, false, Lang::en));
                       benchmark::DoNotOptimize(station_choices(net, false, Lang::en));
                       benchmark::DoNotOptimize(track_piece_choices(Lang::en));
                       benchmark::DoNotOptimize(ground_choices(Lang::en, 3));
                       benchmark::DoNotOptimize(forest_stage_choices(Lang::en));
                       benchmark::DoNotOptimize(town_choices(Lang::en, true, 3));
                       benchmark::DoNotOptimize(building_choice_groups(doc->city(), false, Lang::en));
                       benchmark::DoNotOptimize(project_choices(net, Lang::en));
                       benchmark::DoNotOptimize(line_choices(Lang::en));
                   }),
          0.5e-3);

    const std::uint64_t before = tool.dry_runs();
    for (int i = 0; i < 1000; ++i)
        benchmark::DoNotOptimize(tool.preview(*doc, Tool::rail, {2, 2}, {2, 8}, 3, false));
    std::printf("MAP01 dry runs of 1000 frames hovering one cell: %llu\n",
                static_cast<unsigned long long>(tool.dry_runs() - before));
    return 0;
}
