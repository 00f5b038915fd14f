// The map screen's frame is redrawn whenever the screen is rebuilt, within a frame of 16.7 ms:
// drawing it on a 1920 x 1080 canvas is timed against copying that canvas once (memcpy, the peer
// in the same program). A picture show's open and close, with its 640 x 480 save and restore, is
// timed against a memcpy of the same bytes.
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>

#include "ui_pictures.hpp"

#include <vlm/ui/desktop.hpp>
#include <vlm/ui/map_frame.hpp>
#include <vlm/ui/picture_show.hpp>

namespace {

using vlm::formats::IndexedImage;
using vlm::render::Framebuffer8;

IndexedImage picture(std::uint32_t width, std::uint32_t height, std::uint8_t seed) {
    IndexedImage image{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height)};
    for (std::size_t i = 0; i < image.pixels.size(); ++i)
        image.pixels[i] = static_cast<std::uint8_t>(seed + i % 251);
    return image;
}

using Pictures = vlm::bench::MemoryPictures;

struct Screen {
    explicit Screen(vlm::render::Size size) : fb(size, 0), desktop(fb, resources(), vlm::ui::CursorImage{}) {
        // clang-format off
        struct Picture { const char* name; std::uint32_t width, height; };
        //                       name            width  height
        constexpr Picture sizes[] = {
            {"MENUTTL1.256", 248,   16},
            {"MENUSYS1.256", 144,   16},
            {"MENUDAY.256",  248,   16},
            {"MENUC1A.256",  32,    216},
            {"MENUC3A.256",  32,    216},
            {"MENUSAT3.256", 160,   216},
            {"MENUSATC.256", 160,   216},
            {"MENURPT.256",  640,   32},
            {"NEWS.256",     640,   480},
        };
        // clang-format on
        std::uint8_t seed = 10;
        for (const auto& s : sizes)
            pictures.pictures[s.name] = picture(s.width, s.height, seed += 7);
    }
    vlm::ui::DesktopResources resources() {
        vlm::ui::DesktopResources r;
        r.pictures = &pictures;
        return r;
    }
    Pictures pictures;
    Framebuffer8 fb;
    vlm::ui::Desktop desktop;
};

void BM_DrawMapFrame1920x1080(benchmark::State& state) {
    Screen screen({1920, 1080});
    const vlm::ui::Extension extension = vlm::ui::layout_extension({1920, 1080}, 3);
    vlm::ui::MapFrameOptions options;
    options.satellite_stage = 3;
    for (auto _ : state) {
        vlm::ui::draw_map_frame(screen.desktop, extension, options, {}, {}, {});
        benchmark::DoNotOptimize(screen.fb.pixels().data());
    }
}
BENCHMARK(BM_DrawMapFrame1920x1080);

void BM_PictureShowOpenClose(benchmark::State& state) {
    Screen screen({640, 480});
    const IndexedImage& news = screen.pictures.pictures["NEWS.256"];
    vlm::ui::PictureShow show;
    for (auto _ : state) {
        show.open(screen.desktop, news, {0, 0}, nullptr, {"", true, false, {}});
        show.close(screen.desktop);
        benchmark::DoNotOptimize(screen.fb.pixels().data());
    }
}
BENCHMARK(BM_PictureShowOpenClose);

void BM_MemcpyPeer(benchmark::State& state) {
    const auto bytes = static_cast<std::size_t>(state.range(0));
    std::vector<std::uint8_t> from(bytes, 7), to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
    }
}
BENCHMARK(BM_MemcpyPeer)->Arg(1920 * 1080)->Arg(640 * 480);

} // namespace

BENCHMARK_MAIN();
