// Pieces of a map-screen frame (budget 16.7 ms): the overlay tint of a full-HD map view, with the tint
// cache filled, as in every frame after the first, and with an empty one, as after a palette or
// overlay change; the satellite overview of a whole map.
#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include <vlm/render/overlay_tint.hpp>
#include <vlm/render/satellite.hpp>

namespace {

using namespace vlm::render;

struct Scene {
    Scene() : frame({1920, 1080}) {
        std::mt19937 rng(5);
        for (auto& byte : palette)
            byte = static_cast<std::uint8_t>(rng());
        heights.resize(128 * 128);
        for (std::size_t i = 0; i < heights.size(); ++i)
            heights[i] = static_cast<std::uint8_t>((i / 7 + i / 640) % 5);
        for (auto& pixel : frame.pixels())
            pixel = static_cast<std::uint8_t>(rng() % 64); // a map picture uses few colours
        grid.kind = OverlayKind::land_value;
        for (std::size_t i = 0; i < grid.levels.size(); ++i)
            grid.levels[i] = static_cast<std::uint8_t>(i % 7);
        view.cell_x = 20;
        view.cell_y = 0;
        view.origin = {0, 0};
        view.screen = {0, 0, 1920, 1080};
    }
    std::array<std::uint8_t, 768> palette{};
    std::vector<std::uint8_t> heights;
    Framebuffer8 frame;
    OverlayGrid grid;
    MapViewport view;
};

void BM_OverlayTintFilledCache1920x1080(benchmark::State& state) {
    Scene scene;
    OverlayTint tint;
    tint.set_palette(scene.palette);
    Framebuffer8 work = scene.frame;
    tint.apply(work, scene.view, scene.heights, scene.grid);
    for (auto _ : state) {
        work = scene.frame;
        benchmark::DoNotOptimize(tint.apply(work, scene.view, scene.heights, scene.grid));
    }
}
BENCHMARK(BM_OverlayTintFilledCache1920x1080)->Unit(benchmark::kMillisecond);

void BM_OverlayTintFirst1920x1080(benchmark::State& state) {
    Scene scene;
    Framebuffer8 work = scene.frame;
    for (auto _ : state) {
        work = scene.frame;
        OverlayTint tint;
        tint.set_palette(scene.palette);
        benchmark::DoNotOptimize(tint.apply(work, scene.view, scene.heights, scene.grid));
    }
}
BENCHMARK(BM_OverlayTintFirst1920x1080)->Unit(benchmark::kMillisecond);

/// What the copy of the frame that each run starts from costs on its own.
void BM_FrameCopy1920x1080(benchmark::State& state) {
    Scene scene;
    Framebuffer8 work = scene.frame;
    for (auto _ : state) {
        work = scene.frame;
        benchmark::DoNotOptimize(work.pixels().data());
    }
}
BENCHMARK(BM_FrameCopy1920x1080)->Unit(benchmark::kMillisecond);

void BM_SatelliteOverview(benchmark::State& state) {
    vlm::world::MapFiles files = vlm::world::standard_map_files();
    std::mt19937 rng(9);
    for (std::size_t i = 0; i < vlm::world::map_cells; ++i) {
        files.mb[i] = static_cast<std::uint8_t>(rng() % 4);
        if (rng() % 3 == 0) files.mr[2 * i] = static_cast<std::uint8_t>(1 + rng() % 200);
        files.mh[i] = static_cast<std::uint8_t>(rng() % 32);
    }
    for (auto& byte : files.db)
        byte = static_cast<std::uint8_t>(rng());
    for (auto& byte : files.dr)
        byte = static_cast<std::uint8_t>(rng());
    const vlm::world::MapData map(files, "bench");
    std::array<std::uint8_t, SatelliteMap::table_size> table{};
    for (auto& byte : table)
        byte = static_cast<std::uint8_t>(rng() | 1);
    const SatelliteMap satellite(table);
    Framebuffer8 fb({256, 121});
    for (auto _ : state) {
        satellite.draw_overview(fb, map, {0, 0});
        benchmark::DoNotOptimize(fb.pixels().data());
    }
}
BENCHMARK(BM_SatelliteOverview)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
