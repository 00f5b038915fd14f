// The window's presentation against the bare SDL2 calls it is built on, headless (dummy video
// driver, software renderer): a 640 x 480 canvas shown 1280 x 960, in a window of that size and in
// a larger one with backdrop bands around it, with a pointer; and the upload of a 5 % parts list,
// as 4 rectangles and as 240 small ones, against a whole upload (each less a present that uploads
// nothing).
//
// The ratios come from the BM_*Against* benchmarks: they run ours and the peer alternately in one
// loop after a warm-up, so that a change of the machine's load hits both alike, and compare the
// medians of many repetitions. The single benchmarks after them time each case alone.
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <vlm/platform/platform.hpp>
#include <vlm/platform/window.hpp>

#include "bench_support.hpp"

namespace {

using namespace vlm::platform;
using vlm::bench::median;
using vlm::render::Presentation;
using vlm::render::Rect;
using vlm::render::Rgba32Image;
using vlm::render::Size;

constexpr Size canvas_size{640, 480};
constexpr Size exact_window{1280, 960};
constexpr Size wide_window{1440, 1080};
constexpr Size pointer_size{32, 32};
constexpr int warm_up_rounds = 10;
constexpr int present_rounds = 201;
constexpr int upload_rounds = 1001;

/// Pixels from a fixed seed, opaque, so that every run draws the same frames.
Rgba32Image picture(Size size, std::uint32_t seed) {
    std::mt19937 random(seed);
    Rgba32Image image{size, std::vector<std::uint8_t>(Rgba32Image::byte_count(size))};
    for (std::size_t i = 0; i < image.pixels.size(); ++i)
        image.pixels[i] = i % 4 == 3 ? 255 : static_cast<std::uint8_t>(random());
    return image;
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

double thread_seconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

/// Microseconds of this thread's processor time for one call: all of the frame's work is done on
/// it, and on a shared machine the wall clock also counts the time other programs had the core.
double micros(const std::function<void()>& work) {
    const double start = thread_seconds();
    work();
    return (thread_seconds() - start) * 1e6;
}

/// The bare SDL2 peer on a window's renderer: one texture upload, one copy, one present.
class BareSdl {
public:
    BareSdl(Window& window, const Rgba32Image& canvas, const Rect& dest)
        : renderer_(SDL_GetRenderer(window.native_handle())),
          texture_(SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STREAMING, canvas.size.width,
                                     canvas.size.height)),
          canvas_(canvas), target_{dest.x, dest.y, dest.width, dest.height} {}
    BareSdl(const BareSdl&) = delete;
    BareSdl& operator=(const BareSdl&) = delete;
    ~BareSdl() { SDL_DestroyTexture(texture_); }

    void upload() { SDL_UpdateTexture(texture_, nullptr, canvas_.pixels.data(), canvas_.size.width * 4); }
    void draw() {
        SDL_RenderCopy(renderer_, texture_, nullptr, &target_);
        SDL_RenderPresent(renderer_);
    }
    void frame() {
        upload();
        draw();
    }

private:
    SDL_Renderer* renderer_;
    SDL_Texture* texture_;
    const Rgba32Image& canvas_;
    SDL_Rect target_;
};

/// A window of `size` showing the canvas centred at twice its size, with a backdrop and a pointer.
struct Scene {
    explicit Scene(Size window_size)
        : size(window_size), window(open_window(size)), canvas(picture(canvas_size, 1)), backdrop(picture(size, 2)),
          pointer(picture(pointer_size, 3)) {
        window->set_backdrop(&backdrop, 1);
        window->set_pointer(&pointer, 1, {500, 400});
    }
    void present() { window->present(canvas, centred(size)); }

    Size size;
    std::unique_ptr<Window> window;
    Rgba32Image canvas, backdrop, pointer;
};

/// Ours with backdrop and pointer against the bare peer, alternately on one window; the peer's
/// frame is also split into its upload and its copy + present, which show where the time goes.
void present_against_sdl(benchmark::State& state, Size size) {
    Scene scene(size);
    BareSdl peer(*scene.window, scene.canvas, centred(size).dest);
    for (int i = 0; i < warm_up_rounds; ++i) {
        scene.present();
        peer.frame();
    }
    std::vector<double> ours, bare, upload, draw;
    for (auto _ : state) {
        ours.push_back(micros([&] { scene.present(); }));
        bare.push_back(micros([&] { peer.frame(); }));
        upload.push_back(micros([&] { peer.upload(); }));
        draw.push_back(micros([&] { peer.draw(); }));
    }
    state.counters["ours_us"] = median(ours);
    state.counters["sdl_us"] = median(bare);
    state.counters["sdl_upload_us"] = median(upload);
    state.counters["sdl_copy_present_us"] = median(draw);
    state.counters["ours/sdl"] = median(ours) / median(bare);
}

void BM_PresentAgainstSdl(benchmark::State& state) {
    present_against_sdl(state, exact_window);
}
BENCHMARK(BM_PresentAgainstSdl)->Unit(benchmark::kMillisecond)->Iterations(present_rounds);

void BM_PresentWithBandsAgainstSdl(benchmark::State& state) {
    present_against_sdl(state, wide_window);
}
BENCHMARK(BM_PresentWithBandsAgainstSdl)->Unit(benchmark::kMillisecond)->Iterations(present_rounds);

// Four rectangles of 160 x 24: 15,360 of 307,200 pixels.
const std::vector<Rect> few_parts = {{0, 0, 160, 24}, {200, 100, 160, 24}, {400, 300, 160, 24}, {480, 456, 160, 24}};

/// The same 5 % in 240 rectangles of 8 x 8, scattered as a moving map's sprites would be.
std::vector<Rect> many_parts() {
    std::vector<Rect> parts;
    for (std::int32_t i = 0; i < 240; ++i)
        parts.push_back({(i * 37) % 79 * 8, (i * 13) % 59 * 8, 8, 8});
    return parts;
}

/// A tracked canvas shown 1 : 1 in a window of its size: presents that upload nothing, `parts` and
/// the whole canvas, alternately; each upload is its present less the median present without one.
void BM_PartsAgainstWholeUpload(benchmark::State& state) {
    auto window = open_window(canvas_size);
    const auto canvas = picture(canvas_size, 1);
    const Presentation whole{canvas_size, {0, 0, canvas_size.width, canvas_size.height}, 1, false};
    const std::vector<Rect> none;
    const std::vector<Rect> all = {{0, 0, canvas_size.width, canvas_size.height}};
    const auto many = many_parts();
    const auto present = [&](const std::vector<Rect>& parts) {
        return micros([&] { window->present(canvas, whole, &parts); });
    };
    for (int i = 0; i < warm_up_rounds; ++i)
        for (const auto* parts : {&none, &few_parts, &many, &all})
            present(*parts);
    std::vector<double> nothing, few, scattered, everything;
    for (auto _ : state) {
        nothing.push_back(present(none));
        few.push_back(present(few_parts));
        scattered.push_back(present(many));
        everything.push_back(present(all));
    }
    const double base = median(nothing);
    const double whole_upload = median(everything) - base;
    state.counters["present_us"] = base;
    state.counters["whole_upload_us"] = whole_upload;
    state.counters["4_parts_us"] = median(few) - base;
    state.counters["240_parts_us"] = median(scattered) - base;
    state.counters["4_parts/whole"] = (median(few) - base) / whole_upload;
    state.counters["240_parts/whole"] = (median(scattered) - base) / whole_upload;
}
BENCHMARK(BM_PartsAgainstWholeUpload)->Unit(benchmark::kMillisecond)->Iterations(upload_rounds);

void present_with_backdrop_and_pointer(benchmark::State& state, Size size) {
    Scene scene(size);
    for (auto _ : state)
        scene.present();
}

void bare_sdl(benchmark::State& state, Size size) {
    auto window = open_window(size);
    const auto canvas = picture(canvas_size, 1);
    BareSdl peer(*window, canvas, centred(size).dest);
    for (auto _ : state)
        peer.frame();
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
    const auto canvas = picture(canvas_size, 1);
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
    present_parts(state, few_parts);
}
BENCHMARK(BM_PresentFivePercentParts)->Unit(benchmark::kMicrosecond);

void BM_PresentFivePercentManyParts(benchmark::State& state) {
    present_parts(state, many_parts());
}
BENCHMARK(BM_PresentFivePercentManyParts)->Unit(benchmark::kMicrosecond);

void BM_PresentWholeUpload(benchmark::State& state) {
    present_parts(state, {{0, 0, canvas_size.width, canvas_size.height}});
}
BENCHMARK(BM_PresentWholeUpload)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
