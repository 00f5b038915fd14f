// The game's own pages and the map editor started from the game program, each against its budget,
// in one run over the generated game folder:
//   - each insight page opened, drawn and closed again over MAP01's map screen, with every vehicle
//     slot, station and bus stop in use and 12000 months of history, against 2 ms (of the 16.7 ms
//     frame);
//   - `run_editor_mode` to the first editor frame (headless, software renderer, the loaded data's
//     graphics) against 100 ms;
//   - each page of the game information (overview, line map, diagram) opened and drawn over a
//     running game of MAP01 against 2 ms;
//   - the key help opened and drawn over MAP01's map screen (`open_help`) against 2 ms, an eighth of
//     a 16.7 ms frame;
//   - `GameApp::refresh_overlays` of two map views whose overlay grids are up to date, per view,
//     against 1 us;
//   - `MapOverlay::refresh` computing the grid of each overlay kind again against 0.5 ms;
//   app_pages_bench [rounds]   prints min and median of each and the median's ratio to the budget
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <vlm/app/app_window_context.hpp>
#include <vlm/app/game_app.hpp>
#include <vlm/app/insight_window.hpp>
#include <vlm/app/loaded_data.hpp>
#include <vlm/app/map_overlay.hpp>
#include <vlm/app/session.hpp>
#include <vlm/app/user_dirs.hpp>
#include <vlm/app/window_manager.hpp>
#include <vlm/app/window_registry.hpp>
#include <vlm/core/os.hpp>
#include <vlm/platform/platform.hpp>
#include <vlm/platform/window.hpp>

#include "bench_map_screen.hpp"
#include "bench_support.hpp"
#include "game_run.hpp"
#include "twin_game.hpp"

namespace {

using namespace vlm;
namespace fs = std::filesystem;

/// The map editor over the loaded data for exactly one frame, as the title menu starts it.
void editor_rows(const fs::path& game, const fs::path& user, int rounds) {
    const auto data = std::make_unique<app::LoadedData>(game, cli::test::sim_run_exe_builds());
    const platform::Platform platform({"velmora", true});
    platform::WindowOptions window_options;
    window_options.title = "Velmora";
    window_options.size = {640, 480};
    window_options.ui = true;
    platform::Window window(window_options);
    app::program::Options options;
    options.data = game;
    options.user_dir = user;
    options.headless = true;
    options.frames = 1;
    const app::UserDirs dirs = app::make_user_dirs(user, false);
    const app::program::Knowledge knowledge;
    bool back = false;
    const auto first_frame = [&] {
        std::optional<os::InterruptCatcher> interrupts;
        if (app::program::run_editor_mode(options, dirs, window, data.get(), app::Language::en, &back, knowledge,
                                          interrupts) != 0)
            throw std::runtime_error("the editor did not run");
    };
    first_frame(); // the GUI's fonts and textures are made once per window
    const std::vector<double> seconds = bench::times_of(rounds, [&](int) { first_frame(); });
    bench::print_budget_row("", "run_editor_mode to the first editor frame", seconds, 0.100);
}

/// The running game's network with every vehicle slot, station and bus stop in use.
sim::transport::Network busy_network(const sim::transport::Network& game) {
    sim::transport::Network network = game;
    for (std::size_t slot = 0; slot < sim::transport::Network::vehicle_count; ++slot) {
        auto& v = network.vehicles[slot];
        v.model = static_cast<std::uint8_t>(1 + slot % 54);
        v.flags = 0x01;
        v.state = 2;
        v.cars[0] = {static_cast<std::uint8_t>(slot * 2), static_cast<std::uint8_t>(slot), 0x03};
    }
    for (auto* table : {&network.stations, &network.bus_stops})
        for (std::uint64_t r = 0; r < table->rows; ++r) {
            table->set_byte(r, 0, static_cast<std::uint8_t>(1 + r % 126));
            table->set_byte(r, 1, static_cast<std::uint8_t>(r * 7 % 128));
            for (std::uint64_t i = 16; i < table->width && i < 30; ++i)
                table->set_byte(r, i, static_cast<std::uint8_t>('A' + (r * 3 + i) % 26));
        }
    return network;
}

app::Insights long_history() {
    app::Insights insights;
    for (std::size_t k = 0; k < app::Insights::max_samples; ++k)
        insights.samples.push_back({static_cast<std::int16_t>(k / 12), static_cast<std::uint8_t>(1 + k % 12),
                                    static_cast<std::int64_t>(k * k % 100'003) - 50'000,
                                    static_cast<std::int64_t>(k % 977), static_cast<std::int32_t>(k), 100});
    return insights;
}

/// Each insight page opened over the map screen, drawn whole and closed again.
void insight_rows(const fs::path& game, int rounds) {
    bench::MapScreen screen(game);
    ui::Desktop& desktop = *screen.app->screen_desktop;
    const sim::GameState& state = screen.app->session->simulation().state;
    const sim::transport::Network network = busy_network(*screen.app->session->network());
    const app::Insights insights = long_history();
    struct Row {
        const char* what;
        app::InsightKind kind;
    };
    const Row rows[] = {{"insight vehicles (62) opened and drawn", app::InsightKind::vehicles},
                        {"insight stations (all rows) opened and drawn", app::InsightKind::stations},
                        {"insight history (12000 months) opened and drawn", app::InsightKind::history}};
    for (const Row& row : rows) {
        app::InsightWindow window;
        const auto page = [&] {
            if (!window.open(desktop, app::Language::en, row.kind, state, &network, insights, sim::Currency::dm))
                throw std::runtime_error("the insight page did not open");
            window.close(desktop);
        };
        page();
        bench::print_budget_row("", row.what, bench::times_of(rounds, [&](int) { page(); }), 0.002);
    }
}

/// Each page of the game information opened over the map screen; closed again between rounds, so
/// that every opening draws its page whole.
void game_info_rows(const fs::path& files, int rounds) {
    app::Settings settings;
    settings.messages = false; // the intro of the first game would hold the map screen
    bench::MapScreen screen(files, settings);
    app::GameApp& game = *screen.app;
    for (const char* page : {"info_overview", "info_lines", "info_diagram"}) {
        const app::WindowEntry& entry = *app::find_window_entry(page);
        std::vector<double> seconds;
        for (int i = 0; i <= rounds; ++i) {
            const double s = bench::seconds_of([&] {
                if (!game.open_registered(entry)) throw std::runtime_error(std::string(page) + " did not open");
            });
            game.window_manager->close_named(*game.window_context(), page);
            if (i > 0) seconds.push_back(s); // the first opening also fills the caches of the fonts
        }
        bench::print_budget_row("", (std::string("game information page '") + page + "' opened and drawn").c_str(),
                                seconds, 0.002);
    }
}

/// The key help opened over a running game, each time from closed: its lines built, the screen
/// under it saved and the page drawn. Closing it again is not timed.
void help_rows(const fs::path& game, int rounds) {
    app::Settings settings;
    settings.messages = false; // the intro of the first game would hold the map screen
    bench::MapScreen screen(game, settings);
    app::GameApp& app = *screen.app;
    std::vector<double> seconds;
    for (int i = 0; i < rounds; ++i) {
        seconds.push_back(bench::seconds_of([&] {
            if (!app.open_help()) throw std::runtime_error("the help did not open");
        }));
        app.help_window.close(*app.screen_desktop);
    }
    bench::print_budget_row("", "help page opened and drawn", seconds, 0.002);
}

/// The overlays of MAP01's map screen: the refresh of every frame, and a grid computed again.
void overlay_rows(const fs::path& game, int rounds) {
    using render::OverlayKind;
    constexpr int refreshes_per_round = 20000;
    constexpr int views = 2;
    // The message boxes off: the intro of the first game would hold the map screen.
    app::Settings settings;
    settings.messages = false;
    bench::MapScreen screen(game, settings);
    app::GameApp& a = *screen.app;
    a.set_dual(true);
    a.frame(bench::MapScreen::frame_us, false);
    a.set_overlay_kind(OverlayKind::land_value, 0);
    a.set_overlay_kind(OverlayKind::catchment, 1);
    if (!a.dual_view || a.overlays[0].refreshes == 0 || a.overlays[1].refreshes == 0)
        throw std::runtime_error("the overlays did not come up");
    const std::vector<double> fresh = bench::times_of(rounds, [&](int) {
        for (int i = 0; i < refreshes_per_round; ++i)
            benchmark::DoNotOptimize(a.refresh_overlays());
    });
    std::vector<double> per_view;
    for (const double s : fresh)
        per_view.push_back(s / (refreshes_per_round * views));
    bench::print_budget_row("", "refresh_overlays of up-to-date grids, a view", per_view, 1e-6);

    constexpr OverlayKind kinds[] = {OverlayKind::land_value, OverlayKind::population_density,
                                     OverlayKind::passenger_demand, OverlayKind::catchment, OverlayKind::material};
    for (const OverlayKind kind : kinds) {
        app::MapOverlay overlay;
        overlay.set_kind(kind);
        const std::vector<double> computed = bench::times_of(rounds, [&](int) {
            overlay.valid = false;
            benchmark::DoNotOptimize(overlay.refresh(*a.session, {}, nullptr));
        });
        if (overlay.refreshes != static_cast<std::uint64_t>(rounds))
            throw std::runtime_error("a grid was not computed");
        const std::string what = fmt::format("MapOverlay::refresh computing {} again", app::overlay_kind_name(kind));
        bench::print_budget_row("", what.c_str(), computed, 0.5e-3);
    }
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    try {
        bench::ScratchDir scratch("velmora-pages");
        const fs::path game = scratch.path() / "game";
        bench::shell("python3 " VLM_GAME_DATA_SCRIPT " " + game.string() + " --files-writer " VLM_GAME_FILES +
                     " > /dev/null");
        bench::quiet_logs();
        insight_rows(game, rounds);
        game_info_rows(game, rounds);
        editor_rows(game, scratch.path() / "user", rounds);
        help_rows(game, rounds);
        overlay_rows(game, rounds);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "app_pages_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
