// The city tools and management windows against their budgets, in one run over a new game of a
// game folder's MAP01 (real dry runs, the map drawn under the ghosts):
//   hover:  the building tool's poll when the pointer enters a new cell (dry run, ghost)
//                                                                vs  4 ms, a quarter of a frame
//   land:   the land tool's preview of a dragged 32 x 32 area    vs  half a 16.7 ms frame
//   project: a Super Project window's hover over the main map onto another line (its estimate, the
//           line's ghost beside the project's own)                vs  one frame
//   open:   opening each management window (its opening command, drawing) and closing it again
//                                                                vs  2 ms
//   app_city_bench FILES [rounds]   prints min and median of each and the median against its budget
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <vector>

#include <vlm/app/session.hpp>
#include <vlm/app/window_manager.hpp>
#include <vlm/core/log.hpp>
#include <vlm/formats/byte_source.hpp>
#include <vlm/ui/desktop.hpp>

#include "bench_support.hpp"
#include "headless_context.hpp"
#include "twin_game.hpp"

namespace {

using vlm::bench::median;
using vlm::bench::seconds_of;
using namespace vlm;

constexpr double frame_seconds = 0.0167;

int rows(test::HeadlessContext& ctx, int rounds) {
    ui::InputRouter& input = ctx.desktop()->input;
    const auto point = [&](int x, int y) {
        const auto at = ctx.cell_point(x, y);
        return at ? *at : render::Point{320, 240};
    };

    // The factories go on own land west of the rail loop, where the ground lies at level 3.
    if (ctx.issue(sim::cmd::LandBuy{0, 12, 8, 22, 15}).code != sim::cmd::Code::ok) {
        std::fputs("app_city_bench: the land for the factories was not bought\n", stderr);
        return 1;
    }
    ctx.centre(6, 22);
    if (!ctx.open_window("tool_factory")) {
        std::fputs("app_city_bench: the factory tool did not open\n", stderr);
        return 1;
    }
    std::vector<double> hover;
    for (int round = 0; round < rounds; ++round) {
        input.move_to(point(2 + round % 6, 18 + 2 * (round % 4)));
        hover.push_back(seconds_of([&] { ctx.manager.update(ctx); }));
    }
    vlm::bench::print_budget_row("MAP01 ", "the building tool's hover on a new cell", hover, frame_seconds / 4);
    ctx.manager.close_all(ctx);

    ctx.centre(100, 100);
    if (!ctx.open_window("tool_land")) {
        std::fputs("app_city_bench: the land tool did not open\n", stderr);
        return 1;
    }
    std::vector<double> land;
    for (int round = 0; round < rounds; ++round) {
        input.move_to(point(84, 84));
        input.set_button(false, true);
        ctx.manager.update(ctx);
        // Rows count twice the columns on the map: 32 columns on, 64 rows down.
        input.move_to(point(84 + 16 + round % 2, 84 + 32));
        land.push_back(seconds_of([&] { ctx.manager.update(ctx); }));
        // Back on the start cell: the drag ends without buying on the second click's release.
        input.move_to(point(84, 84));
        ctx.manager.update(ctx);
        input.set_button(false, false);
        ctx.manager.update(ctx);
        ctx.manager.close_all(ctx);
        ctx.open_window("tool_land");
    }
    vlm::bench::print_budget_row("MAP01 ", "the land drag preview over 32 x 32 cells", land, frame_seconds / 2);
    ctx.manager.close_all(ctx);

    // The project's own line stands; each round's hover is another line through the main map.
    ctx.set_switch("project_map", true);
    ctx.centre(60, 60);
    if (!ctx.open_window("tool_hgv") ||
        ctx.issue(sim::cmd::SuperProjectPick{0, 0, 30, 0, 0}).code != sim::cmd::Code::ok) {
        std::fputs("app_city_bench: the Super Project window did not open with a line\n", stderr);
        return 1;
    }
    std::vector<double> project;
    for (int round = 0; round < rounds; ++round) {
        input.move_to(round % 2 == 0 ? render::Point{440, 200} : render::Point{540, 300});
        project.push_back(seconds_of([&] { ctx.manager.update(ctx); }));
    }
    vlm::bench::print_budget_row("MAP01 ", "a Super Project estimate with its two ghosts", project, frame_seconds);
    ctx.manager.close_all(ctx);
    ctx.set_switch("project_map", false);

    // The bank and the exchange open in office hours.
    for (int t = 0; t < 312 * 10; ++t)
        ctx.session()->step();
    ctx.redraw();
    for (const char* name : {"bank", "stock_market", "subsidiaries", "growth", "report", "sales_bar"}) {
        std::vector<double> open;
        for (int round = 0; round < rounds; ++round) {
            open.push_back(seconds_of([&] { ctx.open_window(name); }));
            ctx.manager.close_all(ctx);
        }
        const std::string what = std::string("opening '") + name + "'";
        vlm::bench::print_budget_row("MAP01 ", what.c_str(), open, 2e-3);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: app_city_bench FILES [rounds]\n", stderr);
        return 2;
    }
    const std::filesystem::path files = argv[1];
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 21;
    log::Config config;
    config.default_levels = "warn";
    log::init(config);
    const world::GameTables tables =
        world::read_exe_tables_from(formats::FileSource(files / "_.EXE"), cli::test::sim_run_exe_builds());
    const auto game = app::GameSession::new_game(files / "MAP01", 1, &tables, {}, {}, nullptr, nullptr, false);
    test::HeadlessContext ctx(files, *game, tables, true);
    const int status = rows(ctx, rounds);
    log::shutdown();
    return status;
}
