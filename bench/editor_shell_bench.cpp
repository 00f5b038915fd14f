// The map editor's frames in a 1280 x 960 window, headless (dummy video driver, software
// renderer): the idle frame (nothing changed) against a loop that presents the same canvas with
// five empty GUI windows and against a bare present of the same canvas (no GUI), the redraw frame
// (the whole map drawn again) and the stroke frame (one radius-8 terrain step, then the map drawn
// again). Ours and the peer run alternately on one window; an idle frame of ours follows an
// unmeasured frame of ours, since the peer's present leaves its own canvas in the window. The
// figures are medians (and minima) of this thread's processor time, as ratios to the peer and to
// a 60 Hz frame of 16.7 ms.
#include <array>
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
constexpr int settle_frames = 2;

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

/// The three sprites of every cell: buildings and track, which the terrain tools refuse to move,
/// or ground that they move.
using CellSprites = std::array<std::uint8_t, 3>;
constexpr CellSprites built_cells{20, 33, 47};
constexpr CellSprites ground_cells{48, 52, 112};

/// A map with three sprites on every cell (levels 3 to 5) and a few hills.
std::filesystem::path write_map(const std::filesystem::path& folder, const CellSprites& sprites) {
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
    std::array<char, 16> row;
    row.fill('\xff');
    for (std::size_t i = 0; i < sprites.size(); ++i)
        row[3 + i] = static_cast<char>(sprites[i]);
    db.seekp(16);
    db.write(row.data(), row.size());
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

    explicit Bench(const CellSprites& sprites = built_cells) {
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
        const auto folder = write_map(scratch.path() / "HILLS", sprites);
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

    /// The same canvas presented whole, without events, GUI or conversion.
    void bare_present() {
        window->present(peer_canvas, render::layout_presentation(window->pixel_size(), {}));
    }

    /// An idle frame of ours: unmeasured frames first show our canvas and GUI again (the GUI
    /// takes two frames to settle after the peer's windows).
    double idle_frame_ms() {
        for (int i = 0; i < settle_frames; ++i)
            editor_frame();
        const auto drawn = window->present_counts().drawn;
        const double ms = millis([&] { editor_frame(); });
        measured_drawn += window->present_counts().drawn - drawn;
        return ms;
    }

    /// A measured frame of ours after `change`.
    double changed_frame_ms(const std::function<void()>& change) {
        const auto drawn = window->present_counts().drawn;
        const double ms = millis([&] {
            change();
            editor_frame();
        });
        measured_drawn += window->present_counts().drawn - drawn;
        return ms;
    }

    /// How many of the measured frames of ours drew their frame instead of showing the last one.
    std::uint64_t measured_drawn = 0;
};

void report(benchmark::State& state, const std::vector<double>& ours, const char* name, const Bench& b) {
    state.counters["drawn_frames"] = static_cast<double>(b.measured_drawn);
    state.counters[std::string(name) + "_median_ms"] = median(ours);
    state.counters[std::string(name) + "_min_ms"] = minimum(ours);
    state.counters["median/frame"] = median(ours) / frame_ms;
    state.counters["min/frame"] = minimum(ours) / frame_ms;
}

/// Idle frames of ours and frames of `peer` in turn, after a warm-up of both; the peer's times.
std::vector<double> idle_against(benchmark::State& state, Bench& b, void (Bench::*peer_frame)()) {
    for (int i = 0; i < warm_up_rounds; ++i) {
        b.editor_frame();
        (b.*peer_frame)();
    }
    std::vector<double> ours, peer;
    int round = 0;
    for (auto _ : state)
        bench::alternate(
            round++, [&] { ours.push_back(b.idle_frame_ms()); },
            [&] { peer.push_back(millis([&] { (b.*peer_frame)(); })); });
    report(state, ours, "idle", b);
    state.counters["idle/peer"] = median(ours) / median(peer);
    return peer;
}

void BM_IdleFrameAgainstPeer(benchmark::State& state) {
    Bench b;
    const auto peer = idle_against(state, b, &Bench::peer_frame);
    state.counters["peer_median_ms"] = median(peer);
}
BENCHMARK(BM_IdleFrameAgainstPeer)->Unit(benchmark::kMillisecond)->Iterations(rounds);

void BM_IdleFrameAgainstBarePresent(benchmark::State& state) {
    Bench b;
    const auto peer = idle_against(state, b, &Bench::bare_present);
    state.counters["peer_median_ms"] = median(peer);
    state.counters["peer_min_ms"] = minimum(peer);
    state.counters["peer_median/frame"] = median(peer) / frame_ms;
}
BENCHMARK(BM_IdleFrameAgainstBarePresent)->Unit(benchmark::kMillisecond)->Iterations(rounds);

void BM_RedrawFrame(benchmark::State& state) {
    Bench b;
    std::vector<double> ours;
    for (auto _ : state)
        // The game's grid switched: the whole map is drawn again.
        ours.push_back(b.changed_frame_ms([&] { b.shell->run_action(editor_ui::Action::mesh); }));
    report(state, ours, "redraw", b);
}
BENCHMARK(BM_RedrawFrame)->Unit(benchmark::kMillisecond)->Iterations(rounds);

void BM_StrokeFrame(benchmark::State& state) {
    // On ground, which the terrain tools move; on the built map every step is refused.
    Bench b(ground_cells);
    b.shell->set_tool(editor_ui::Tool::terrain);
    b.shell->set_brush(9);
    std::vector<double> ours;
    int i = 0;
    for (auto _ : state) {
        // Raise and lower in turn, across the visible map, so that the heights stay in range.
        const int step = i / 2;
        const render::Point cell{20 + (step % 20), 10 + (step / 20) % 30};
        const bool lower = i % 2 == 1;
        ++i;
        ours.push_back(b.changed_frame_ms([&] { b.shell->stroke_terrain(cell, lower); }));
    }
    report(state, ours, "stroke", b);
}
BENCHMARK(BM_StrokeFrame)->Unit(benchmark::kMillisecond)->Iterations(rounds);

} // namespace

BENCHMARK_MAIN();
