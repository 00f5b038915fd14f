// The player's input on the map screen of MAP01 of a game folder, in one run:
//   scripted click: the three platform events of a click (pointer motion, button down, button up)
//                   through the event translation into the application  vs  the 20 us budget
//   preview_map:    AppWindowContext::preview_map of a 3-cell track drag over the main view (the
//                   dry run, kept while the game stays as it is, and both pictures)  vs
//                   render::draw_ghost of the same two maps, 1.1 x
//   autosave:       GameApp::autosave into the rotating slot  vs  cp -r of that slot and sync -f of
//                   the copy, 1.5 x
//   app_input_bench GAME_FILES [rounds]   (GAME_FILES holds _.EXE, PLT1..3.COL and MAP01)
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <vlm/app/app_window_context.hpp>
#include <vlm/app/game_app.hpp>
#include <vlm/app/map_painter.hpp>
#include <vlm/app/platform_input.hpp>
#include <vlm/app/save_store.hpp>
#include <vlm/app/session.hpp>
#include <vlm/app/user_dirs.hpp>
#include <vlm/render/ghost.hpp>
#include <vlm/sim/commands/command.hpp>
#include <vlm/ui/desktop.hpp>

#include "bench_game.hpp"
#include "bench_map_screen.hpp"
#include "bench_support.hpp"

namespace {

constexpr int clicks_per_round = 1000;

vlm::platform::MouseButtonEvent left_button(bool down, float x, float y) {
    vlm::platform::MouseButtonEvent e;
    e.down = down;
    e.button = 1;
    e.clicks = 1;
    e.x = x;
    e.y = y;
    return e;
}

void print_ratio_row(const char* what, const std::vector<double>& ours, const char* peer_name,
                     const std::vector<double>& peer, double limit) {
    const double ratio = vlm::bench::median(ours) / vlm::bench::median(peer);
    std::printf("%s: ours min %.4f ms median %.4f ms, %s min %.4f ms median %.4f ms, ratio %.3f (limit %.2f)\n", what,
                *std::min_element(ours.begin(), ours.end()) * 1e3, vlm::bench::median(ours) * 1e3, peer_name,
                *std::min_element(peer.begin(), peer.end()) * 1e3, vlm::bench::median(peer) * 1e3, ratio, limit);
}

/// Three cells of track eastwards over open land of MAP01.
vlm::sim::cmd::TrackDrag three_cells() {
    vlm::sim::cmd::TrackDrag drag;
    drag.x = 3;
    drag.ys = 9;
    drag.view_level = 15;
    drag.tunnel_level = 11;
    drag.dir = 1;
    drag.steps = 3;
    return drag;
}

/// A preview against the bare ghost of the same change, in alternating order.
void preview_rows(vlm::app::GameApp& app, int rounds) {
    constexpr int previews_per_round = 20;
    vlm::app::AppWindowContext& ctx = *app.window_context();
    ctx.centre_map(5, 12, 0);
    const vlm::sim::cmd::TrackDrag drag = three_cells();
    const vlm::render::Rect clip = app.main_view();
    const auto after = app.session->preview_map(drag, false).map;
    if (!after || !ctx.preview_map(drag, false, clip) || ctx.preview_map(drag, false, clip)->rect.empty()) {
        std::fprintf(stderr, "app_input_bench: the track drag changes nothing on screen\n");
        std::exit(1);
    }
    vlm::app::MapPainter* painter = app.resources.painter;
    const vlm::render::GhostPainter draw = [painter](vlm::render::Framebuffer8& target, const vlm::world::MapData& map,
                                                     const vlm::render::MapViewport& v) {
        painter->draw(target, map, v);
    };
    std::vector<double> ours, peer;
    for (int round = 0; round < rounds; ++round)
        vlm::bench::alternate(
            round,
            [&] {
                ours.push_back(vlm::bench::seconds_of([&] {
                                   for (int i = 0; i < previews_per_round; ++i)
                                       if (!ctx.preview_map(drag, false, clip)) std::exit(1);
                               }) /
                               previews_per_round);
            },
            [&] {
                peer.push_back(vlm::bench::seconds_of([&] {
                                   for (int i = 0; i < previews_per_round; ++i) {
                                       vlm::render::GhostShape shape;
                                       vlm::render::draw_ghost(shape, app.session->current_map(), *after,
                                                               app.view_viewport(0), {clip, 1}, clip, draw);
                                   }
                               }) /
                               previews_per_round);
            });
    print_ratio_row("preview_map of 3 cells", ours, "draw_ghost", peer, 1.1);
}

/// The autosave against copying its slot and syncing the copy, in alternating order.
void autosave_rows(vlm::app::GameApp& app, int rounds) {
    namespace fs = std::filesystem;
    const fs::path user = fs::temp_directory_path() / fmt::format("app_input_bench.{}", ::getpid());
    fs::remove_all(user);
    app.run_options.dirs = vlm::app::make_user_dirs(user, false);
    fs::create_directories(app.run_options.dirs.saves);
    if (!app.autosave()) std::exit(1);
    const fs::path copy = user / "copy";
    std::vector<double> ours, peer;
    for (int round = 0; round < rounds; ++round)
        vlm::bench::alternate(
            round,
            [&] {
                ours.push_back(vlm::bench::seconds_of([&] {
                    if (!app.autosave()) std::exit(1);
                }));
            },
            [&] {
                const fs::path slot = vlm::app::autosave_slot_name(app.run_options.dirs, 1);
                fs::remove_all(copy);
                peer.push_back(vlm::bench::seconds_of([&] {
                    vlm::bench::shell(
                        fmt::format("cp -r '{}' '{}' && sync -f '{}'", slot.string(), copy.string(), copy.string()));
                }));
            });
    print_ratio_row("autosave", ours, "cp -r + sync -f", peer, 1.5);
    fs::remove_all(user);
}

} // namespace

int main(int argc, char** argv) {
    const vlm::bench::BenchArgs args(argc, argv, "app_input_bench");
    // The message boxes off: the intro of the first game would hold the map screen.
    vlm::app::Settings settings;
    settings.messages = false;
    vlm::bench::MapScreen screen(args.files, settings);
    vlm::app::GameApp& app = *screen.app;
    vlm::app::PlatformInput input(app);
    vlm::app::PointerGeometry geometry;
    geometry.presentation.canvas = app.canvas();
    geometry.presentation.dest = {0, 0, app.canvas().width, app.canvas().height};
    vlm::ui::InputRouter& router = app.screen_desktop->input;

    // A script's click: the pointer moves to the spot, the button goes down and comes up again.
    std::vector<double> clicks;
    for (int round = 0; round < args.rounds; ++round) {
        clicks.push_back(
            vlm::bench::seconds_of([&] {
                for (int i = 0; i < clicks_per_round; ++i) {
                    const float x = static_cast<float>(100 + i % 200);
                    const float y = static_cast<float>(100 + i % 150);
                    input.translate_platform_event(vlm::platform::MouseMotionEvent{x, y, 0, 0}, geometry, 0);
                    input.translate_platform_event(left_button(true, x, y), geometry, 0);
                    input.translate_platform_event(left_button(false, x, y), geometry, 0);
                }
            }) /
            clicks_per_round);
        // The clicks were for the events' road only: no window takes them.
        router.left_presses = 0;
        router.right_presses = 0;
    }
    vlm::bench::print_budget_row("", "a scripted click's three events", clicks, 20e-6);
    preview_rows(app, args.rounds);
    autosave_rows(app, args.rounds);
    return 0;
}
