// The canvas's full-screen primitives against SDL2 doing the same on 8-bit surfaces, in one run:
// a 640 x 480 picture copied onto a 640 x 480 frame (without and with a layer plane) against
// SDL_BlitSurface without colour key, and a fill of the whole frame against SDL_FillRect.
#include <cstdint>
#include <vector>

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <vlm/ui/canvas.hpp>

namespace {

constexpr vlm::render::Size screen{640, 480};

vlm::formats::IndexedImage patterned_picture() {
    vlm::formats::IndexedImage picture{640, 480, std::vector<std::uint8_t>(640 * 480)};
    for (std::size_t i = 0; i < picture.pixels.size(); ++i)
        picture.pixels[i] = static_cast<std::uint8_t>(i * 7 + i / 640);
    return picture;
}

void BM_CanvasDrawPicture(benchmark::State& state) {
    const auto picture = patterned_picture();
    vlm::render::Framebuffer8 fb(screen);
    vlm::ui::LayerPlane plane;
    plane.reset(screen);
    vlm::ui::Canvas canvas(fb);
    if (state.range(0) != 0) canvas.plane = &plane;
    std::int32_t shift = 0;
    for (auto _ : state) {
        // A picture one pixel further each time, so that the plane's tags change as they do when
        // a screen is built anew.
        canvas.draw_picture(picture, shift, 0);
        shift ^= 1;
        benchmark::DoNotOptimize(fb.pixels().data());
    }
}
BENCHMARK(BM_CanvasDrawPicture)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_SdlBlit8(benchmark::State& state) {
    auto picture = patterned_picture();
    vlm::render::Framebuffer8 fb(screen);
    SDL_Surface* source =
        SDL_CreateRGBSurfaceWithFormatFrom(picture.pixels.data(), 640, 480, 8, 640, SDL_PIXELFORMAT_INDEX8);
    SDL_Surface* target =
        SDL_CreateRGBSurfaceWithFormatFrom(fb.pixels().data(), 640, 480, 8, 640, SDL_PIXELFORMAT_INDEX8);
    if (source == nullptr || target == nullptr) {
        state.SkipWithError(SDL_GetError());
        return;
    }
    // Both surfaces share one palette, so that the blit copies indices as they are.
    SDL_SetSurfacePalette(source, target->format->palette);
    SDL_SetSurfaceBlendMode(source, SDL_BLENDMODE_NONE);
    SDL_Rect place{0, 0, 640, 480};
    for (auto _ : state) {
        SDL_BlitSurface(source, nullptr, target, &place);
        place.x ^= 1;
        benchmark::DoNotOptimize(fb.pixels().data());
    }
    SDL_FreeSurface(target);
    SDL_FreeSurface(source);
}
BENCHMARK(BM_SdlBlit8)->Unit(benchmark::kMicrosecond);

void BM_CanvasFillRect(benchmark::State& state) {
    vlm::render::Framebuffer8 fb(screen);
    vlm::ui::Canvas canvas(fb);
    std::uint8_t colour = 0;
    for (auto _ : state) {
        canvas.fill_rect(0, 0, 639, 479, ++colour);
        benchmark::DoNotOptimize(fb.pixels().data());
    }
}
BENCHMARK(BM_CanvasFillRect)->Unit(benchmark::kMicrosecond);

void BM_SdlFillRect(benchmark::State& state) {
    vlm::render::Framebuffer8 fb(screen);
    SDL_Surface* target =
        SDL_CreateRGBSurfaceWithFormatFrom(fb.pixels().data(), 640, 480, 8, 640, SDL_PIXELFORMAT_INDEX8);
    if (target == nullptr) {
        state.SkipWithError(SDL_GetError());
        return;
    }
    std::uint8_t colour = 0;
    for (auto _ : state) {
        SDL_FillRect(target, nullptr, ++colour);
        benchmark::DoNotOptimize(fb.pixels().data());
    }
    SDL_FreeSurface(target);
}
BENCHMARK(BM_SdlFillRect)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
