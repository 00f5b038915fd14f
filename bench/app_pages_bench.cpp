// The game's own pages and map overlays on the map screen of MAP01 of a game folder, in one run,
// each row against its budget:
//   refresh_overlays:  GameApp::refresh_overlays of two views with overlays whose grids are up to
//                      date, per view  vs  1 us
//   recompute:         MapOverlay::refresh that computes the grid of a kind again  vs  0.5 ms
//   app_pages_bench GAME_FILES [rounds]   (GAME_FILES holds _.EXE, PLT1..3.COL and MAP01)
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <vlm/app/game_app.hpp>
#include <vlm/app/map_overlay.hpp>
#include <vlm/app/session.hpp>

#include "bench_game.hpp"
#include "bench_map_screen.hpp"
#include "bench_support.hpp"

namespace {

using vlm::bench::seconds_of;
using vlm::render::OverlayKind;

constexpr int refreshes_per_round = 20000;

void overlay_rows(vlm::app::GameApp& app, int rounds) {
    app.set_dual(true);
    app.frame(vlm::bench::MapScreen::frame_us, false);
    app.set_overlay_kind(OverlayKind::land_value, 0);
    app.set_overlay_kind(OverlayKind::catchment, 1);
    if (!app.dual_view || app.overlays[0].refreshes == 0 || app.overlays[1].refreshes == 0) std::abort();
    constexpr int views = 2;
    std::vector<double> fresh;
    for (int round = 0; round < rounds; ++round)
        fresh.push_back(seconds_of([&] {
                            for (int i = 0; i < refreshes_per_round; ++i)
                                benchmark::DoNotOptimize(app.refresh_overlays());
                        }) /
                        (refreshes_per_round * views));
    vlm::bench::print_budget_row("", "refresh_overlays of up-to-date grids, a view", fresh, 1e-6);

    constexpr OverlayKind kinds[] = {OverlayKind::land_value, OverlayKind::population_density,
                                     OverlayKind::passenger_demand, OverlayKind::catchment, OverlayKind::material};
    for (const OverlayKind kind : kinds) {
        vlm::app::MapOverlay overlay;
        overlay.set_kind(kind);
        std::vector<double> computed;
        for (int round = 0; round < rounds; ++round) {
            overlay.valid = false;
            computed.push_back(
                seconds_of([&] { benchmark::DoNotOptimize(overlay.refresh(*app.session, {}, nullptr)); }));
        }
        if (overlay.refreshes != static_cast<std::uint64_t>(rounds)) std::abort();
        const std::string what = fmt::format("MapOverlay::refresh recomputing {}", vlm::app::overlay_kind_name(kind));
        vlm::bench::print_budget_row("", what.c_str(), computed, 0.5e-3);
    }
    app.set_dual(false);
}

} // namespace

int main(int argc, char** argv) {
    const vlm::bench::BenchArgs args(argc, argv, "app_pages_bench");
    // The message boxes off: the intro of the first game would hold the map screen.
    vlm::app::Settings settings;
    settings.messages = false;
    vlm::bench::MapScreen screen(args.files, settings);
    overlay_rows(*screen.app, args.rounds);
    return 0;
}
