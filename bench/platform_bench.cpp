// The window's presentation against the bare SDL2 calls it is built on, headless (dummy video
// driver, software renderer): a 640 x 480 canvas shown 1280 x 960, in a window of that size and in
// a larger one with backdrop bands around it, with a pointer; and the upload of a 5 % parts list
// against a whole upload (each less a present that uploads nothing).
#include <cstdlib>
#include <memory>
#include <vector>

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <vlm/platform/platform.hpp>
#include <vlm/platform/window.hpp>

namespace {

using namespace vlm::platform;
using vlm::render::Presentation;
using vlm::render::Rect;
using vlm::render::Rgba32Image;
using vlm::render::Size;

constexpr Size canvas_size{640, 480};
constexpr Size exact_window{1280, 960};
constexpr Size wide_window{1440, 1080};

Rgba32Image picture(Size size, std::uint8_t value) {
    return {size, std::vector<std::uint8_t>(std::size_t(size.width) * std::size_t(size.height) * 4, value)};
}

Platform& platform() {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_RENDER_DRIVER", "software", 1);
    static Platform instance{InitOptions{"velmora-bench", true}};
    return instance;
}

std::unique_ptr<Window> open_window(Size size) {
    platform();
    return std::make_unique<Window>(WindowOptions{"bench", size, false, false, false, false, {}});
}

Presentation centred(Size window) {
    return {canvas_size, {(window.width - 1280) / 2, (window.height - 960) / 2, 1280, 960}, 2, false};
}

void present_with_backdrop_and_pointer(benchmark::State& state, Size size) {
    auto window = open_window(size);
    const auto canvas = picture(canvas_size, 90);
    const auto backdrop = picture(size, 30);
    const auto pointer = picture({32, 32}, 255);
    window->set_backdrop(&backdrop, 1);
    window->set_pointer(&pointer, 1, {500, 400});
    for (auto _ : state)
        window->present(canvas, centred(size));
}

void bare_sdl(benchmark::State& state, Size size) {
    auto window = open_window(size);
    SDL_Renderer* renderer = SDL_GetRenderer(window->native_handle());
    SDL_Texture* texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STREAMING,
                                             canvas_size.width, canvas_size.height);
    const auto canvas = picture(canvas_size, 90);
    const auto dest = centred(size).dest;
    const SDL_Rect target{dest.x, dest.y, dest.width, dest.height};
    for (auto _ : state) {
        SDL_UpdateTexture(texture, nullptr, canvas.pixels.data(), canvas_size.width * 4);
        SDL_RenderCopy(renderer, texture, nullptr, &target);
        SDL_RenderPresent(renderer);
    }
    SDL_DestroyTexture(texture);
}

void BM_Present(benchmark::State& state) {
    present_with_backdrop_and_pointer(state, exact_window);
}
BENCHMARK(BM_Present)->Unit(benchmark::kMicrosecond);

void BM_SdlUploadCopyPresent(benchmark::State& state) {
    bare_sdl(state, exact_window);
}
BENCHMARK(BM_SdlUploadCopyPresent)->Unit(benchmark::kMicrosecond);

void BM_PresentWithBands(benchmark::State& state) {
    present_with_backdrop_and_pointer(state, wide_window);
}
BENCHMARK(BM_PresentWithBands)->Unit(benchmark::kMicrosecond);

void BM_SdlUploadCopyPresentWide(benchmark::State& state) {
    bare_sdl(state, wide_window);
}
BENCHMARK(BM_SdlUploadCopyPresentWide)->Unit(benchmark::kMicrosecond);

/// A tracked canvas shown 1 : 1 in a window of its size, uploading `parts`.
void present_parts(benchmark::State& state, const std::vector<Rect>& parts) {
    auto window = open_window(canvas_size);
    const auto canvas = picture(canvas_size, 90);
    const Presentation whole{canvas_size, {0, 0, canvas_size.width, canvas_size.height}, 1, false};
    window->present(canvas, whole, &parts);
    for (auto _ : state)
        window->present(canvas, whole, &parts);
}

void BM_PresentNoParts(benchmark::State& state) {
    present_parts(state, {});
}
BENCHMARK(BM_PresentNoParts)->Unit(benchmark::kMicrosecond);

void BM_PresentFivePercentParts(benchmark::State& state) {
    // Four rectangles of 160 x 24: 15,360 of 307,200 pixels.
    present_parts(state, {{0, 0, 160, 24}, {200, 100, 160, 24}, {400, 300, 160, 24}, {480, 456, 160, 24}});
}
BENCHMARK(BM_PresentFivePercentParts)->Unit(benchmark::kMicrosecond);

void BM_PresentWholeUpload(benchmark::State& state) {
    present_parts(state, {{0, 0, canvas_size.width, canvas_size.height}});
}
BENCHMARK(BM_PresentWholeUpload)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
