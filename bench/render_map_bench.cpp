// The map view of a busy map against the same sprite blits done by SDL2 on 8-bit surfaces with
// colour key 0, in the same run. The view-sized benchmarks take the view's width and height
// (640 x 480 is the game's) and report how their time grows with its area. The redraw is also
// timed in turns with SDL's blits, for a share of SDL's time that a loaded machine disturbs less.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <vlm/render/camera.hpp>
#include <vlm/render/full_map.hpp>
#include <vlm/render/ghost.hpp>
#include <vlm/render/hd_canvas.hpp>
#include <vlm/render/hd_map.hpp>
#include <vlm/render/hd_sprite_set.hpp>
#include <vlm/render/map_renderer.hpp>

using namespace vlm::render;

namespace {

constexpr Size frame{640, 480};
constexpr Rect window{0, 0, 640, 480};

/// The view sizes: a quarter of the game's, the game's and 2.25 times it.
void view_sizes(benchmark::internal::Benchmark* b) {
    for (const auto& [w, h] : {std::pair{320, 240}, {640, 480}, {960, 720}})
        b->Args({w, h});
    b->Complexity(benchmark::oN);
}

Rect view_window(const benchmark::State& state) {
    return {0, 0, static_cast<std::int32_t>(state.range(0)), static_cast<std::int32_t>(state.range(1))};
}

void count_view(benchmark::State& state) {
    state.SetComplexityN(state.range(0) * state.range(1));
}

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
    vlm::world::MapFiles f = vlm::world::standard_map_files();
    std::fill(f.db.begin(), f.db.end(), 255);
    std::fill(f.dr.begin(), f.dr.end(), 255);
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
    explicit Scene(const Rect& view_area = window)
        : area(view_area), view(viewport_for({{10, 20}, {0, 0}}, view_area, 15, 1, false)) {}
    Rect area;
    MapGraphics graphics = busy_graphics();
    vlm::world::MapData map = busy_map();
    MapRenderer renderer{graphics, busy_tables()};
    MapViewport view;
    Size size() const { return {area.width, area.height}; }
};

/// The sprite blits of one draw of the scene's view.
std::vector<TraceRecord> sprite_blits(Scene& scene) {
    Framebuffer8 fb(scene.size());
    std::vector<TraceRecord> trace;
    scene.renderer.trace = &trace;
    scene.renderer.draw(fb, scene.map, scene.view, {4, 0});
    scene.renderer.trace = nullptr;
    std::erase_if(trace, [](const TraceRecord& t) { return t.kind != TraceKind::sprite; });
    return trace;
}

void BM_MapRendererDraw(benchmark::State& state) {
    Scene scene(view_window(state));
    Framebuffer8 fb(scene.size());
    const std::size_t blits = sprite_blits(scene).size();
    for (auto _ : state) {
        scene.renderer.draw(fb, scene.map, scene.view, {4, 0});
        benchmark::DoNotOptimize(fb.pixels().data());
    }
    state.counters["blits"] = static_cast<double>(blits);
    count_view(state);
}
BENCHMARK(BM_MapRendererDraw)->Apply(view_sizes)->Unit(benchmark::kMicrosecond);

/// The busy map with three cells of other types: a small building placed in the middle of the view.
struct GhostScene : Scene {
    GhostScene() : after(map) {
        for (const auto& [x, y] : {std::pair{20, 40}, {21, 41}, {20, 42}})
            after.files.mb[static_cast<std::size_t>(128 * y + x)] = 7;
    }
    vlm::world::MapData after;
    GhostPainter painter = [this](Framebuffer8& target, const vlm::world::MapData& m, const MapViewport& vp) {
        renderer.draw(target, m, vp, {4, 0});
    };
};

/// Budget 1 ms: the ghost is made once per change, while the pointer moves.
void BM_DrawGhostThreeCells(benchmark::State& state) {
    GhostScene scene;
    GhostShape shape;
    for (auto _ : state) {
        draw_ghost(shape, scene.map, scene.after, scene.view, {window, 1}, window, scene.painter);
        benchmark::DoNotOptimize(shape.area);
    }
}
BENCHMARK(BM_DrawGhostThreeCells)->Unit(benchmark::kMicrosecond);

/// Budget 0.3 ms: drawn and taken away in every frame the ghost is shown.
void BM_GhostShapeAndUndo(benchmark::State& state) {
    GhostScene scene;
    GhostShape shape;
    draw_ghost(shape, scene.map, scene.after, scene.view, {window, 1}, window, scene.painter);
    Framebuffer8 fb(frame);
    scene.renderer.draw(fb, scene.map, scene.view, {4, 0});
    vlm::formats::Palette palette;
    for (std::uint32_t i = 0; i < 256; ++i)
        palette.set_entry(i, static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i * 3),
                          static_cast<std::uint8_t>(i * 7));
    GhostShade shade(palette);
    const ClipRegion region(window);
    PixelLog log;
    for (auto _ : state) {
        draw_ghost_shape(fb, shape, 0, &shade, region, log);
        log.undo(fb);
    }
}
BENCHMARK(BM_GhostShapeAndUndo)->Unit(benchmark::kMicrosecond);

/// SDL's blits of the sprites one draw of the scene blits: one surface per sprite and per mirrored
/// sprite, colour key 0 like the renderer's transparency, into a surface over `fb` clipped to the view.
class SdlSameSprites {
public:
    SdlSameSprites(Scene& scene, Framebuffer8& fb) : sprites_(sprite_blits(scene)) {
        plain_.resize(MapGraphics::sprite_count);
        mirrored_.resize(MapGraphics::sprite_count);
        pixels_.reserve(2 * MapGraphics::sprite_count);
        for (std::size_t s = 0; s < MapGraphics::sprite_count; ++s)
            for (int m = 0; m < 2; ++m) {
                const auto& sprite = scene.graphics.sprites[s];
                auto bytes = sprite.pixels;
                if (m)
                    for (std::uint32_t r = 0; r < sprite.height; ++r)
                        std::reverse(bytes.begin() + 32 * r, bytes.begin() + 32 * (r + 1));
                pixels_.push_back(std::move(bytes));
                SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
                    pixels_.back().data(), 32, static_cast<int>(sprite.height), 8, 32, SDL_PIXELFORMAT_INDEX8);
                SDL_SetColorKey(surface, SDL_TRUE, 0);
                (m ? mirrored_ : plain_)[s] = surface;
            }
        target_ = SDL_CreateRGBSurfaceWithFormatFrom(fb.pixels().data(), fb.width(), fb.height(), 8, fb.width(),
                                                     SDL_PIXELFORMAT_INDEX8);
        SDL_Rect clip{scene.area.x, scene.area.y, scene.area.width, scene.area.height};
        SDL_SetClipRect(target_, &clip);
    }
    SdlSameSprites(const SdlSameSprites&) = delete;
    SdlSameSprites& operator=(const SdlSameSprites&) = delete;
    ~SdlSameSprites() {
        for (auto* s : plain_)
            SDL_FreeSurface(s);
        for (auto* s : mirrored_)
            SDL_FreeSurface(s);
        SDL_FreeSurface(target_);
    }

    void blit() {
        for (const auto& t : sprites_) {
            SDL_Rect at{t.x, t.y, 0, 0};
            SDL_BlitSurface((t.mirrored ? mirrored_ : plain_)[t.sprite], nullptr, target_, &at);
        }
    }
    std::size_t count() const { return sprites_.size(); }

private:
    std::vector<TraceRecord> sprites_;
    std::vector<std::vector<std::uint8_t>> pixels_;
    std::vector<SDL_Surface*> plain_, mirrored_;
    SDL_Surface* target_ = nullptr;
};

void BM_SdlBlitSameSprites(benchmark::State& state) {
    Scene scene(view_window(state));
    Framebuffer8 fb(scene.size());
    SdlSameSprites sdl(scene, fb);
    for (auto _ : state) {
        sdl.blit();
        benchmark::DoNotOptimize(fb.pixels().data());
    }
    state.counters["blits"] = static_cast<double>(sdl.count());
    count_view(state);
}
BENCHMARK(BM_SdlBlitSameSprites)->Apply(view_sizes)->Unit(benchmark::kMicrosecond);

/// The map redraw and SDL's blits of the same sprites taken in turns, each pair within a few
/// milliseconds, so that a busy machine slows both alike: the time is the redraw's, "of_sdl" the
/// redraw's share of SDL's time over the repetition.
void BM_MapRendererDrawInTurnsWithSdl(benchmark::State& state) {
    Scene scene(view_window(state));
    Framebuffer8 fb(scene.size());
    SdlSameSprites sdl(scene, fb);
    double ours = 0;
    double theirs = 0;
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        const auto start = Clock::now();
        scene.renderer.draw(fb, scene.map, scene.view, {4, 0});
        benchmark::DoNotOptimize(fb.pixels().data());
        const auto drawn = Clock::now();
        sdl.blit();
        benchmark::DoNotOptimize(fb.pixels().data());
        const double draw_seconds = std::chrono::duration<double>(drawn - start).count();
        ours += draw_seconds;
        theirs += std::chrono::duration<double>(Clock::now() - drawn).count();
        state.SetIterationTime(draw_seconds);
    }
    state.counters["of_sdl"] = theirs > 0 ? ours / theirs : 0;
    state.counters["blits"] = static_cast<double>(sdl.count());
}
BENCHMARK(BM_MapRendererDrawInTurnsWithSdl)
    ->Args({320, 240})
    ->Args({640, 480})
    ->Args({960, 720})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

/// The HD view's canvases: 640 x 480 at scale 4 and 1280 x 960 at scale 2, both 2560 x 1920 pixels
/// out (arguments width, height, scale).
void hd_views(benchmark::internal::Benchmark* b) {
    b->Args({640, 480, 4})->Args({1280, 960, 2});
}

/// HD versions of the scene's sprites: each pixel `scale` times as wide and high.
HdSpriteSet hd_sprites_of(const MapGraphics& graphics, std::int32_t scale) {
    HdSpriteSet set;
    set.scale = scale;
    const auto s = static_cast<std::uint32_t>(scale);
    for (const vlm::formats::Sprite& sprite : graphics.sprites) {
        vlm::formats::HdImage image;
        image.scale = scale;
        image.width = sprite.width * s;
        image.height = sprite.height * s;
        image.pixels.resize(std::size_t{image.width} * image.height);
        for (std::uint32_t y = 0; y < image.height; ++y)
            for (std::uint32_t x = 0; x < image.width; ++x)
                image.pixels[std::size_t{y} * image.width + x] = sprite.pixels[y / s * sprite.width + x / s];
        set.sprites.push_back(std::move(image));
    }
    return set;
}

/// Frames of the HD view as a scroll makes them: the view a column further each time, the canvas
/// reset, the map drawn into it and the picture composed, so every row is converted. With
/// `hd_art` the sprites are drawn from an HD set, else from the original sprites scaled up.
class HdViewFrames {
public:
    HdViewFrames(const benchmark::State& state, bool hd_art)
        : area_(view_window(state)), scale_(static_cast<std::int32_t>(state.range(2))), scene_(area_),
          fb_(scene_.size()), set_(hd_art ? hd_sprites_of(scene_.graphics, scale_) : HdSpriteSet{}) {
        set_.scale = scale_;
    }
    HdViewFrames(const HdViewFrames&) = delete;
    HdViewFrames& operator=(const HdViewFrames&) = delete;
    ~HdViewFrames() {
        scene_.renderer.hd_canvas = nullptr;
        scene_.renderer.hd_sprites = nullptr;
    }

    void next() {
        const auto view = viewport_for({{10 + column_++ % 40, 20}, {0, 0}}, area_, 15, 1, false);
        canvas_.reset(scene_.area, scale_, 0);
        scene_.renderer.hd_canvas = &canvas_;
        scene_.renderer.hd_sprites = &set_;
        scene_.renderer.draw(fb_, scene_.map, view, {4, 0});
        canvas_.compose_all(palette_, palette_, {}, out_);
        benchmark::DoNotOptimize(out_.pixels.data());
    }
    Size picture_size() const { return {area_.width * scale_, area_.height * scale_}; }

private:
    Rect area_;
    std::int32_t scale_;
    Scene scene_;
    Framebuffer8 fb_;
    HdCanvas canvas_;
    HdSpriteSet set_;
    Rgba32Image out_;
    vlm::formats::Palette palette_ = vlm::formats::grey_palette();
    std::int32_t column_ = 0;
};

/// The frames above; the share of the 8 ms frame goal is reported beside the time.
void hd_view_frames(benchmark::State& state, bool hd_art) {
    HdViewFrames frames(state, hd_art);
    for (auto _ : state)
        frames.next();
    state.counters["of_8ms"] =
        benchmark::Counter(0.008, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_HdViewScrolledAndCompose(benchmark::State& state) {
    hd_view_frames(state, false);
}
BENCHMARK(BM_HdViewScrolledAndCompose)->Apply(hd_views)->Unit(benchmark::kMillisecond);

void BM_HdViewScrolledWithHdSprites(benchmark::State& state) {
    hd_view_frames(state, true);
}
BENCHMARK(BM_HdViewScrolledWithHdSprites)->Apply(hd_views)->Unit(benchmark::kMillisecond);

/// The HD canvas of a view (arguments as above) at scale 4.
HdCanvas patterned_canvas(const benchmark::State& state) {
    const Rect area = view_window(state);
    HdCanvas canvas;
    canvas.reset(area, 4, 0);
    for (std::int32_t y = 0; y < area.height; ++y)
        for (std::int32_t x = 0; x < area.width; ++x)
            canvas.set({x, y}, static_cast<std::uint8_t>(x * 3 + y * 7));
    return canvas;
}

/// Every row converted: the picture is taken as new each time.
void BM_ComposeAllScale4(benchmark::State& state) {
    const HdCanvas canvas = patterned_canvas(state);
    const auto palette = vlm::formats::grey_palette();
    Rgba32Image out;
    for (auto _ : state) {
        out.composed = 0;
        canvas.compose_all(palette, palette, {}, out);
        benchmark::DoNotOptimize(out.pixels.data());
    }
    count_view(state);
}
BENCHMARK(BM_ComposeAllScale4)->Apply(view_sizes)->Unit(benchmark::kMicrosecond);

/// The same picture composed again after one game row changed: only its HD rows are converted.
void BM_ComposeAllOneRowChangedScale4(benchmark::State& state) {
    HdCanvas canvas = patterned_canvas(state);
    const auto palette = vlm::formats::grey_palette();
    Rgba32Image out;
    canvas.compose_all(palette, palette, {}, out);
    std::uint8_t value = 0;
    for (auto _ : state) {
        canvas.fill({0, 7, canvas.area().width, 1}, ++value);
        canvas.compose_all(palette, palette, {}, out);
        benchmark::DoNotOptimize(out.pixels.data());
    }
    count_view(state);
}
BENCHMARK(BM_ComposeAllOneRowChangedScale4)->Apply(view_sizes)->Unit(benchmark::kMicrosecond);

/// SDL's 8 to 32-bit conversion of a picture of palette indices (which it only reads), in grey.
class SdlConversion {
public:
    SdlConversion(const std::uint8_t* pixels, Size size)
        : source_(SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint8_t*>(pixels), size.width, size.height, 8,
                                                     size.width, SDL_PIXELFORMAT_INDEX8)),
          target_(SDL_CreateRGBSurfaceWithFormat(0, size.width, size.height, 32, SDL_PIXELFORMAT_RGBA32)) {
        std::vector<SDL_Color> colours(256);
        for (std::size_t i = 0; i < colours.size(); ++i)
            colours[i] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i),
                          255};
        SDL_SetPaletteColors(source_->format->palette, colours.data(), 0, 256);
    }
    SdlConversion(const SdlConversion&) = delete;
    SdlConversion& operator=(const SdlConversion&) = delete;
    ~SdlConversion() {
        SDL_FreeSurface(source_);
        SDL_FreeSurface(target_);
    }

    void convert() {
        SDL_BlitSurface(source_, nullptr, target_, nullptr);
        benchmark::DoNotOptimize(target_->pixels);
    }
    const void* source() const { return source_->pixels; }

private:
    SDL_Surface* source_;
    SDL_Surface* target_;
};

void sdl_blit_8_to_rgba32(benchmark::State& state, std::vector<std::uint8_t> pixels, Size size) {
    SdlConversion sdl(pixels.data(), size);
    for (auto _ : state)
        sdl.convert();
}

/// SDL's 8 to 32-bit conversion of the same HD canvas: /640/480 converts 2560 x 1920 pixels.
void BM_SdlBlit8ToRgba32Scale4(benchmark::State& state) {
    const HdCanvas canvas = patterned_canvas(state);
    sdl_blit_8_to_rgba32(state, {canvas.indices().begin(), canvas.indices().end()}, canvas.size());
    count_view(state);
}
BENCHMARK(BM_SdlBlit8ToRgba32Scale4)->Apply(view_sizes)->Unit(benchmark::kMicrosecond);

/// Palette indices of a picture of `size` in a pattern.
std::vector<std::uint8_t> patterned_picture(Size size) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height));
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<std::uint8_t>(i * 7 + i / 2560 * 3);
    return pixels;
}

/// SDL's conversion of a picture the size of the HD view's (arguments as there).
void BM_SdlBlit8ToRgba32HdView(benchmark::State& state) {
    const auto scale = static_cast<std::int32_t>(state.range(2));
    const Size size{static_cast<std::int32_t>(state.range(0)) * scale,
                    static_cast<std::int32_t>(state.range(1)) * scale};
    sdl_blit_8_to_rgba32(state, patterned_picture(size), size);
}
BENCHMARK(BM_SdlBlit8ToRgba32HdView)->Apply(hd_views)->Unit(benchmark::kMillisecond);

/// The HD view's composition alone against SDL's conversion of the same frame's indices, taken in
/// turns: each iteration scrolls the view a column (not timed), composes the picture (the time)
/// and lets SDL convert the same canvas to a picture of the same size; "of_sdl" is the
/// composition's share of SDL's time over the repetition, "rows_changed" the share of HD rows
/// that differ from the frame before, which composition converts again.
void BM_HdViewComposeInTurnsWithSdl(benchmark::State& state) {
    const Rect area = view_window(state);
    const auto scale = static_cast<std::int32_t>(state.range(2));
    Scene scene(area);
    Framebuffer8 fb(scene.size());
    HdCanvas canvas;
    HdSpriteSet set;
    set.scale = scale;
    scene.renderer.hd_canvas = &canvas;
    scene.renderer.hd_sprites = &set;
    std::int32_t column = 0;
    const auto draw_next = [&] {
        const auto view = viewport_for({{10 + column++ % 40, 20}, {0, 0}}, area, 15, 1, false);
        canvas.reset(scene.area, scale, 0);
        scene.renderer.draw(fb, scene.map, view, {4, 0});
    };
    // The share of changed rows over the frames the iterations cycle through.
    std::int64_t changed = 0;
    std::int64_t rows = 0;
    draw_next();
    std::vector<std::uint8_t> before(canvas.indices().begin(), canvas.indices().end());
    for (int k = 0; k < 40; ++k) {
        draw_next();
        const auto width = static_cast<std::size_t>(canvas.size().width);
        for (std::size_t at = 0; at < before.size(); at += width, ++rows)
            changed += std::memcmp(before.data() + at, canvas.indices().data() + at, width) != 0;
        before.assign(canvas.indices().begin(), canvas.indices().end());
    }
    // SDL reads the canvas's own indices, wherever the canvas keeps them from frame to frame.
    std::vector<std::unique_ptr<SdlConversion>> conversions;
    const auto sdl_for = [&](const std::uint8_t* indices) -> SdlConversion& {
        for (auto& c : conversions)
            if (c->source() == indices) return *c;
        return *conversions.emplace_back(std::make_unique<SdlConversion>(indices, canvas.size()));
    };
    const auto palette = vlm::formats::grey_palette();
    Rgba32Image out;
    canvas.compose_all(palette, palette, {}, out);
    double ours = 0;
    double theirs = 0;
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        draw_next();
        const auto start = Clock::now();
        canvas.compose_all(palette, palette, {}, out);
        benchmark::DoNotOptimize(out.pixels.data());
        const double compose_seconds = std::chrono::duration<double>(Clock::now() - start).count();
        SdlConversion& sdl = sdl_for(canvas.indices().data());
        const auto converting = Clock::now();
        sdl.convert();
        ours += compose_seconds;
        theirs += std::chrono::duration<double>(Clock::now() - converting).count();
        state.SetIterationTime(compose_seconds);
    }
    scene.renderer.hd_canvas = nullptr;
    scene.renderer.hd_sprites = nullptr;
    state.counters["of_sdl"] = theirs > 0 ? ours / theirs : 0;
    state.counters["rows_changed"] = rows > 0 ? static_cast<double>(changed) / static_cast<double>(rows) : 0;
}
BENCHMARK(BM_HdViewComposeInTurnsWithSdl)->Apply(hd_views)->UseManualTime()->Unit(benchmark::kMillisecond);

/// Whole frames of the HD view, exactly as `hd_view_frames` makes them (a column's scroll, the
/// canvas reset, the draw and the composition), each followed by SDL's 8 to 32-bit conversion of
/// a picture of the same output size, in turns, so that a busy machine slows both alike: the time
/// is the frame's, "of_sdl" the frames' share of SDL's time over the repetition.
void BM_HdViewFrameInTurnsWithSdl(benchmark::State& state) {
    HdViewFrames frames(state, false);
    const std::vector<std::uint8_t> pixels = patterned_picture(frames.picture_size());
    SdlConversion sdl(pixels.data(), frames.picture_size());
    double ours = 0;
    double theirs = 0;
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        const auto start = Clock::now();
        frames.next();
        const auto framed = Clock::now();
        sdl.convert();
        const double frame_seconds = std::chrono::duration<double>(framed - start).count();
        ours += frame_seconds;
        theirs += std::chrono::duration<double>(Clock::now() - framed).count();
        state.SetIterationTime(frame_seconds);
    }
    state.counters["of_sdl"] = theirs > 0 ? ours / theirs : 0;
}
BENCHMARK(BM_HdViewFrameInTurnsWithSdl)->Apply(hd_views)->UseManualTime()->Unit(benchmark::kMillisecond);

/// Frames of an HD map at scale 2: redrawn in full (first argument 0) or after a one-column scroll
/// (1); then the view's width and height.
void BM_HdMapFrame(benchmark::State& state) {
    const Rect area{0, 0, static_cast<std::int32_t>(state.range(1)), static_cast<std::int32_t>(state.range(2))};
    Scene scene(area);
    Framebuffer8 fb(scene.size());
    HdSpriteSet set;
    set.scale = 2;
    const HdMapSetup setup{area, 2, &set, 1};
    HdMap hd;
    std::int32_t column = 10;
    for (auto _ : state) {
        state.PauseTiming();
        if (state.range(0) == 0) hd.invalidate_all();
        const auto view = viewport_for({{state.range(0) ? ++column % 40 + 10 : 10, 20}, {0, 0}}, area, 15, 1, false);
        scene.renderer.tile_log = &hd.begin(setup, view);
        scene.renderer.draw(fb, scene.map, view, {4, 0});
        scene.renderer.tile_log = nullptr;
        state.ResumeTiming();
        hd.finish(scene.renderer);
    }
    state.counters["tiles"] = static_cast<double>(hd.tiles_drawn());
    state.SetComplexityN(state.range(1) * state.range(2));
}

/// One family per kind of frame, so that each gets its own growth.
template <int scroll>
void hd_map_sizes(benchmark::internal::Benchmark* b) {
    for (const auto& [w, h] : {std::pair{320, 240}, {640, 480}, {960, 720}})
        b->Args({scroll, w, h});
    b->Complexity(benchmark::oN);
}
BENCHMARK(BM_HdMapFrame)->Apply(hd_map_sizes<0>)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HdMapFrame)->Apply(hd_map_sizes<1>)->Unit(benchmark::kMicrosecond);

void BM_FullMap(benchmark::State& state) {
    Scene scene;
    HdSpriteSet set;
    set.scale = static_cast<std::int32_t>(state.range(0));
    FullMapOptions options;
    options.view = {4, 0};
    options.hd_sprites = set.scale > 1 ? &set : nullptr;
    options.hd_scale = set.scale;
    for (auto _ : state) {
        auto picture = render_full_map(scene.renderer, scene.map, vlm::formats::grey_palette(), options);
        benchmark::DoNotOptimize(picture->pixels.data());
    }
}
BENCHMARK(BM_FullMap)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

BENCHMARK_MAIN();
