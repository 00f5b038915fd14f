// The map view of a busy map against the same sprite blits done by SDL2 on 8-bit surfaces with
// colour key 0, in the same run.
#include <vector>

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <vlm/render/camera.hpp>
#include <vlm/render/map_renderer.hpp>

using namespace vlm::render;

namespace {

constexpr Size frame{640, 480};
constexpr Rect window{0, 0, 640, 480};

MapGraphics busy_graphics() {
    MapGraphics g;
    for (std::uint32_t s = 0; s < MapGraphics::sprite_count; ++s) {
        vlm::formats::Sprite sprite;
        sprite.width = 32;
        sprite.height = 16 + s % 32;
        sprite.aux = static_cast<std::uint16_t>(s % 4);
        sprite.pixels.resize(32 * sprite.height);
        for (std::uint32_t r = 0; r < sprite.height; ++r)
            for (std::uint32_t j = 0; j < 32; ++j) {
                // A diamond-like shape: the corners are transparent, as in the map sprites.
                const std::uint32_t edge = r < 8 ? 16 - 2 * r : 0;
                sprite.pixels[32 * r + j] =
                    (j < edge || j >= 32 - edge) ? 0 : static_cast<std::uint8_t>(1 + (s + r + j) % 250);
            }
        g.sprites.push_back(std::move(sprite));
    }
    g.masks.assign(MapGraphics::mask_bytes, 0);
    g.mirror_table.assign(MapGraphics::mirror_bytes, 255);
    for (std::size_t i = 64; i < 128; i += 4)
        g.mirror_table[i] = static_cast<std::uint8_t>(i % 64 + 1);
    g.masks_half.assign(MapGraphics::half_mask_bytes, 0);
    g.wide_flags.assign(MapGraphics::wide_bytes, 0);
    return g;
}

/// Every cell a stack of three codes, a quarter with a track piece, 200 cars.
vlm::world::MapData busy_map() {
    vlm::world::MapFiles f;
    f.mb.assign(16384, 0);
    f.mr.assign(32768, 0);
    f.mh.assign(16384, 0);
    f.ma.assign(16384, 0);
    f.db.assign(8192, 255);
    f.dr.assign(12288, 255);
    f.dc.assign(3072, 0);
    f.av.assign(7168, 0);
    f.at.assign(3328, 0);
    for (std::uint32_t type = 1; type < 256; ++type)
        for (std::uint32_t level = 0; level < 3; ++level)
            f.db[16 * type + level] = static_cast<std::uint8_t>(60 + (type * 3 + level * 11) % 90);
    for (std::uint32_t entry = 1; entry < 64; ++entry)
        f.dr[12 * entry + 1] = static_cast<std::uint8_t>(30 + entry % 20);
    for (std::size_t i = 0; i < 16384; ++i) {
        f.mb[i] = static_cast<std::uint8_t>(1 + i % 255);
        if (i % 4 == 0) f.mr[2 * i] = static_cast<std::uint8_t>(1 + i % 63);
    }
    // 52 slots of up to 4 cars each on tracked cells near the view.
    int cars = 0;
    for (std::size_t slot = 0; slot < 52 && cars < 200; ++slot) {
        std::uint8_t* r = f.at.data() + 64 * slot;
        r[0] = 1;
        r[1] = static_cast<std::uint8_t>(slot % 54);
        r[23] = 4;
        for (int j = 0; j < 4; ++j, ++cars) {
            const std::size_t cell = (slot * 4 + static_cast<std::size_t>(j)) * 4 % 2000 + 20 * 128;
            r[2 + 3 * j] = static_cast<std::uint8_t>(cell % 128 % 20 + 8);
            r[3 + 3 * j] = static_cast<std::uint8_t>(cell / 128 % 60);
            r[4 + 3 * j] = 1;
            r[39 + j] = static_cast<std::uint8_t>(j);
        }
    }
    return vlm::world::MapData(std::move(f), "busy");
}

vlm::world::GameTables busy_tables() {
    vlm::world::GameTables t;
    for (std::size_t k = 0; k < 256; ++k)
        t.art.bytes_1d32[k] = 1; // a plain track class
    return t;
}

struct Scene {
    MapGraphics graphics = busy_graphics();
    vlm::world::MapData map = busy_map();
    MapRenderer renderer{graphics, busy_tables()};
    MapViewport view = viewport_for({{10, 20}, {0, 0}}, window, 15, 1, false);
};

void BM_MapRendererDraw(benchmark::State& state) {
    Scene scene;
    Framebuffer8 fb(frame);
    std::vector<TraceRecord> trace;
    scene.renderer.trace = &trace;
    scene.renderer.draw(fb, scene.map, scene.view, {4, 0});
    scene.renderer.trace = nullptr;
    std::size_t blits = 0;
    for (const auto& t : trace)
        blits += t.kind == TraceKind::sprite;
    for (auto _ : state) {
        scene.renderer.draw(fb, scene.map, scene.view, {4, 0});
        benchmark::DoNotOptimize(fb.pixels().data());
    }
    state.counters["blits"] = static_cast<double>(blits);
}
BENCHMARK(BM_MapRendererDraw)->Unit(benchmark::kMicrosecond);

void BM_SdlBlitSameSprites(benchmark::State& state) {
    Scene scene;
    Framebuffer8 fb(frame);
    std::vector<TraceRecord> trace;
    scene.renderer.trace = &trace;
    scene.renderer.draw(fb, scene.map, scene.view, {4, 0});
    // One surface per sprite and per mirrored sprite, colour key 0 like the renderer's transparency.
    std::vector<std::vector<std::uint8_t>> pixels;
    std::vector<SDL_Surface*> plain(MapGraphics::sprite_count), mirrored(MapGraphics::sprite_count);
    pixels.reserve(2 * MapGraphics::sprite_count);
    for (std::size_t s = 0; s < MapGraphics::sprite_count; ++s)
        for (int m = 0; m < 2; ++m) {
            const auto& sprite = scene.graphics.sprites[s];
            auto bytes = sprite.pixels;
            if (m)
                for (std::uint32_t r = 0; r < sprite.height; ++r)
                    std::reverse(bytes.begin() + 32 * r, bytes.begin() + 32 * (r + 1));
            pixels.push_back(std::move(bytes));
            SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
                pixels.back().data(), 32, static_cast<int>(sprite.height), 8, 32, SDL_PIXELFORMAT_INDEX8);
            SDL_SetColorKey(surface, SDL_TRUE, 0);
            (m ? mirrored : plain)[s] = surface;
        }
    SDL_Surface* target = SDL_CreateRGBSurfaceWithFormatFrom(fb.pixels().data(), frame.width, frame.height, 8,
                                                             frame.width, SDL_PIXELFORMAT_INDEX8);
    SDL_Rect clip{window.x, window.y, window.width, window.height};
    SDL_SetClipRect(target, &clip);
    std::vector<TraceRecord> sprites;
    for (const auto& t : trace)
        if (t.kind == TraceKind::sprite) sprites.push_back(t);
    for (auto _ : state) {
        for (const auto& t : sprites) {
            SDL_Rect at{t.x, t.y, 0, 0};
            SDL_BlitSurface((t.mirrored ? mirrored : plain)[t.sprite], nullptr, target, &at);
        }
        benchmark::DoNotOptimize(fb.pixels().data());
    }
    state.counters["blits"] = static_cast<double>(sprites.size());
    for (auto* s : plain)
        SDL_FreeSurface(s);
    for (auto* s : mirrored)
        SDL_FreeSurface(s);
    SDL_FreeSurface(target);
}
BENCHMARK(BM_SdlBlitSameSprites)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
