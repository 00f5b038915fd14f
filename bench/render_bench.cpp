// The frame conversion and the edge fill against their budgets, and the palette conversion against
// SDL2's 8-bit to RGBA32 blit on the same frame in the same run.
#include <cstdio>
#include <vector>

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <vlm/render/edge_fill.hpp>

using namespace vlm::render;

namespace {

constexpr Size full_hd{1920, 1080};

// The sum wraps to a byte, so at x = 100, y = 50 the value is 300 + 350 + 312 = 962, stored as
// 194. The product term keeps a row from being merely the row above shifted along, and with no
// random source each benchmark here gets the same frame.
Framebuffer8 patterned(Size size) {
    Framebuffer8 canvas(size);
    for (std::int32_t y = 0; y < size.height; ++y) {
        auto line = canvas.row(y);
        for (std::int32_t x = 0; x < size.width; ++x)
            line[static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(x * 3 + y * 7 + (x * y) / 16);
    }
    return canvas;
}

// Red alone already tells the 256 entries apart, since it equals the index; green wraps, so entry
// 100 is (100, 244, 155).
vlm::formats::Palette distinct_palette() {
    vlm::formats::Palette palette;
    for (std::size_t i = 0; i < vlm::formats::Palette::entries; ++i)
        palette.set_entry(i, static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i * 5),
                          static_cast<std::uint8_t>(255 - i));
    return palette;
}

void BM_ToRgba(benchmark::State& state) {
    const auto canvas = patterned(full_hd);
    const auto palette = distinct_palette();
    Rgba32Image out;
    for (auto _ : state) {
        canvas.to_rgba(palette, out);
        benchmark::DoNotOptimize(out.pixels.data());
    }
}
BENCHMARK(BM_ToRgba)->Unit(benchmark::kMicrosecond);

void BM_SdlBlit8ToRgba32(benchmark::State& state) {
    // Not const, because SDL takes a writable pixel pointer. The source surface refers to these
    // pixels without copying them, so the canvas has to outlive it; at one byte per pixel the
    // pitch equals the width.
    auto canvas = patterned(full_hd);
    const auto palette = distinct_palette();
    SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(canvas.pixels().data(), full_hd.width, full_hd.height, 8,
                                                             full_hd.width, SDL_PIXELFORMAT_INDEX8);
    SDL_Surface* target = SDL_CreateRGBSurfaceWithFormat(0, full_hd.width, full_hd.height, 32, SDL_PIXELFORMAT_RGBA32);
    if (source == nullptr || target == nullptr) {
        state.SkipWithError(SDL_GetError());
        return;
    }
    std::vector<SDL_Color> colours(256);
    for (std::size_t i = 0; i < colours.size(); ++i) {
        const auto entry = palette.entry(i);
        colours[i] = {entry[0], entry[1], entry[2], 255};
    }
    SDL_SetPaletteColors(source->format->palette, colours.data(), 0, 256);
    // With blending off the blit is a plain palette lookup and store, the same kind of work as the
    // conversion it is compared with.
    SDL_SetSurfaceBlendMode(source, SDL_BLENDMODE_NONE);
    for (auto _ : state) {
        SDL_BlitSurface(source, nullptr, target, nullptr);
        benchmark::DoNotOptimize(target->pixels);
    }
    SDL_FreeSurface(target);
    SDL_FreeSurface(source);
}
BENCHMARK(BM_SdlBlit8ToRgba32)->Unit(benchmark::kMicrosecond);

/// Four rectangles of 480 x 54 = 103,680 pixels: 5 % of a 1920 x 1080 frame.
std::vector<Rect> five_percent_parts() {
    // The parts do not overlap, and the last one ends exactly at the frame's corner: 1440 + 480 =
    // 1920 and 1026 + 54 = 1080.
    return {{0, 0, 480, 54}, {500, 300, 480, 54}, {1000, 600, 480, 54}, {1440, 1026, 480, 54}};
}

void BM_UpdateRgbaFivePercent(benchmark::State& state) {
    const auto canvas = patterned(full_hd);
    const auto palette = distinct_palette();
    const auto parts = five_percent_parts();
    Rgba32Image out;
    // One full conversion before the timing starts, so that the partial updates work on a complete
    // picture of the frame.
    canvas.to_rgba(palette, out);
    for (auto _ : state) {
        canvas.update_rgba(palette, parts, out);
        benchmark::DoNotOptimize(out.pixels.data());
    }
}
BENCHMARK(BM_UpdateRgbaFivePercent)->Unit(benchmark::kMicrosecond);

// The order of the members matters: the picture is built from the canvas's pixels, so the canvas
// must be declared first. The presentation leaves bands 320 wide at the sides and 60 high above
// and below.
struct EdgeScene {
    Framebuffer8 canvas = patterned({640, 480});
    vlm::formats::IndexedImage picture{640, 480, {canvas.pixels().begin(), canvas.pixels().end()}};
    vlm::formats::Palette palette = distinct_palette();
    Presentation presentation = [] {
        DisplaySettings settings;
        settings.mode = ScaleMode::fixed;
        return layout_presentation(full_hd, settings); // 1280 x 960 at (320, 60)
    }();
};

void BM_EdgeFill1080p(benchmark::State& state) {
    EdgeScene scene;
    EdgeFill fill;
    for (auto _ : state) {
        // The byte wraps from 255 to 0, so two successive updates never get the same palette.
        scene.palette.bytes[0] = static_cast<std::uint8_t>(scene.palette.bytes[0] + 1); // a new input each time
        benchmark::DoNotOptimize(
            fill.update(scene.picture, scene.palette, full_hd, scene.presentation, standard_edge_band));
    }
}
BENCHMARK(BM_EdgeFill1080p)->Unit(benchmark::kMicrosecond);

void BM_EdgeFill1080pUnchanged(benchmark::State& state) {
    EdgeScene scene;
    EdgeFill fill;
    // This untimed call gives the fill its first input; the loop must go on with the same object
    // and unchanged arguments, or it would time a first fill instead of a repeated one.
    fill.update(scene.picture, scene.palette, full_hd, scene.presentation, standard_edge_band);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            fill.update(scene.picture, scene.palette, full_hd, scene.presentation, standard_edge_band));
}
BENCHMARK(BM_EdgeFill1080pUnchanged)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
