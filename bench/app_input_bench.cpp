// The player's input on the map screen of MAP01 of a game folder, in one run:
//   scripted click: the three platform events of a click (pointer motion, button down, button up)
//                   through the event translation into the application  vs  the 20 us budget
//   app_input_bench GAME_FILES [rounds]   (GAME_FILES holds _.EXE, PLT1..3.COL and MAP01)
#include <vector>

#include <vlm/app/game_app.hpp>
#include <vlm/app/platform_input.hpp>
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

} // namespace

int main(int argc, char** argv) {
    const vlm::bench::BenchArgs args(argc, argv, "app_input_bench");
    vlm::bench::MapScreen screen(args.files);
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
    return 0;
}
