// The map editor's frames in a 1280 x 960 window, headless (dummy video driver, software
// renderer), against a loop that presents the same canvas with five empty GUI windows: the idle
// frame (nothing changed), the redraw frame (the whole map drawn again) and the stroke frame (one
// radius-8 terrain step, then the map drawn again). Ours and the peer run alternately on one
// window; the figures are medians (and minima) of this thread's processor time, as ratios to the
// peer and to a 60 Hz frame of 16.7 ms.
#include <ctime>
#include <fstream>
#include <functional>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>
#include <imgui.h>
#include <stdlib.h>

#include <vlm/app/preview_graphics.hpp>
#include <vlm/editor_ui/run.hpp>
#include <vlm/platform/platform.hpp>
#include <vlm/platform/window.hpp>

#include "bench_support.hpp"
#ifdef VLM_BENCH_PATTERNED
#include "map_fixtures.hpp"
#endif

namespace {

using namespace vlm;
using vlm::bench::median;

constexpr double frame_ms = 1000.0 / 60.0;
constexpr int warm_up_rounds = 10;
constexpr int rounds = 101;

double thread_seconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double millis(const std::function<void()>& work) {
    const double start = thread_seconds();
    work();
    return (thread_seconds() - start) * 1e3;
}

double minimum(const std::vector<double>& v) {
    return *std::min_element(v.begin(), v.end());
}

/// A map with three sprites on every cell (levels 3 to 5) and a few hills.
std::filesystem::path write_map(const std::filesystem::path& folder) {
    auto document = editor::Document::create_blank({}, 1, "HILLS");
    for (int i = 0; i < 12; ++i) {
        editor::TerrainEdit hill;
        hill.x = 10 + 9 * i;
        hill.y = 20 + 7 * i;
        hill.radius = 6;
        hill.strength = 8;
        document->execute(hill);
    }
    document->write_copy(folder);
    std::fstream db(folder / "DB.DAT", std::ios::in | std::ios::out | std::ios::binary);
    const char row[16] = {'\xff', '\xff', '\xff', 20,     33,     47,     '\xff', '\xff',
                          '\xff', '\xff', '\xff', '\xff', '\xff', '\xff', '\xff', '\xff'};
    db.seekp(16);
    db.write(row, sizeof row);
    return folder;
}

/// The window, the editor on a map in it, and the peer's canvas.
struct Bench {
    std::unique_ptr<platform::Platform> platform;
    std::unique_ptr<platform::Window> window;
    app::PreviewGraphics preview = app::make_preview_graphics();
    render::MapGraphics graphics;
    editor_ui::EditorResources resources;
    std::unique_ptr<editor_ui::EditorShell> shell;
    render::Rgba32Image rgba, peer_canvas;
    bench::ScratchDir scratch{"editor-shell-bench"};

    Bench() {
        bench::quiet_logs();
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_RENDER_DRIVER", "software", 1);
        platform = std::make_unique<platform::Platform>(platform::InitOptions{"editor-shell-bench", true});
        platform::WindowOptions options;
        options.size = {1280, 960};
        options.ui = true;
        window = std::make_unique<platform::Window>(options);
#ifdef VLM_BENCH_PATTERNED
        graphics = render::test::patterned_graphics();
#else
        graphics = preview.graphics;
#endif
        resources.graphics = &graphics;
        resources.tables = editor::tables_from_game(resources.game_tables);
        editor_ui::EditorConfig config;
        config.ui_scale = 100;
        shell = std::make_unique<editor_ui::EditorShell>(resources, config);
        const auto folder = write_map(scratch.path() / "HILLS");
        if (!shell->open(folder)) throw std::runtime_error(shell->status_text());
        editor_frame();
        peer_canvas = rgba;
    }

    void editor_frame() {
        editor_ui::poll_editor_events(*window, *shell);
        const auto presentation = editor_ui::editor_frame(*window, *shell);
        const auto changed = editor_ui::convert_picture(*shell, resources.palette, rgba);
        window->present(rgba, presentation, &changed);
    }

    /// What a frame loop with the same canvas and five empty windows costs.
    void peer_frame() {
        while (window->poll_event()) {
        }
        window->begin_ui_frame();
        for (std::size_t i = 0; i < editor_ui::dock_panel_count; ++i) {
            const auto r = shell->dock().rect(static_cast<editor_ui::DockPanel>(i));
            ImGui::SetNextWindowPos(ImVec2(r.x, r.y));
            ImGui::SetNextWindowSize(ImVec2(r.w, r.h));
            ImGui::Begin(std::string(editor_ui::dock_panel_id(static_cast<editor_ui::DockPanel>(i))).c_str());
            ImGui::End();
        }
        shell->map_picture().to_rgba(resources.palette, peer_canvas);
        window->present(peer_canvas, render::layout_presentation(window->pixel_size(), {}));
    }
};

void report(benchmark::State& state, const std::vector<double>& ours, const char* name) {
    state.counters[std::string(name) + "_median_ms"] = median(ours);
    state.counters[std::string(name) + "_min_ms"] = minimum(ours);
    state.counters["median/frame"] = median(ours) / frame_ms;
    state.counters["min/frame"] = minimum(ours) / frame_ms;
}

void BM_IdleFrameAgainstPeer(benchmark::State& state) {
    Bench b;
    for (int i = 0; i < warm_up_rounds; ++i) {
        b.editor_frame();
        b.peer_frame();
    }
    std::vector<double> ours, peer;
    int round = 0;
    for (auto _ : state)
        bench::alternate(
            round++, [&] { ours.push_back(millis([&] { b.editor_frame(); })); },
            [&] { peer.push_back(millis([&] { b.peer_frame(); })); });
    report(state, ours, "idle");
    state.counters["peer_median_ms"] = median(peer);
    state.counters["idle/peer"] = median(ours) / median(peer);
}
BENCHMARK(BM_IdleFrameAgainstPeer)->Unit(benchmark::kMillisecond)->Iterations(rounds);

void BM_RedrawFrame(benchmark::State& state) {
    Bench b;
    std::vector<double> ours;
    for (auto _ : state)
        ours.push_back(millis([&] {
            // The game's grid switched: the whole map is drawn again.
            b.shell->run_action(editor_ui::Action::mesh);
            b.editor_frame();
        }));
    report(state, ours, "redraw");
}
BENCHMARK(BM_RedrawFrame)->Unit(benchmark::kMillisecond)->Iterations(rounds);

void BM_StrokeFrame(benchmark::State& state) {
    Bench b;
    b.shell->set_tool(editor_ui::Tool::terrain);
    b.shell->set_brush(9);
    std::vector<double> ours;
    int i = 0;
    for (auto _ : state) {
        // Raise and lower in turn, across the visible map, so that the heights stay in range.
        const render::Point cell{20 + (i % 20), 10 + (i / 20) % 30};
        const bool lower = (i / 600) % 2 == 1;
        ++i;
        ours.push_back(millis([&] {
            b.shell->stroke_terrain(cell, lower);
            b.editor_frame();
        }));
    }
    report(state, ours, "stroke");
}
BENCHMARK(BM_StrokeFrame)->Unit(benchmark::kMillisecond)->Iterations(rounds);

} // namespace

BENCHMARK_MAIN();
