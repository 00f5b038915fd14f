#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include <vlm/world/map_data.hpp>
#include <vlm/world/sprite_resolver.hpp>

namespace {
std::atomic<std::uint64_t> allocations{0};
} // namespace

// Counts every allocation of the process, so that the benchmark can show that resolving a map makes none.
// g++ cannot see that these replace the global pair and warns that malloc's memory reaches delete.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

using namespace vlm::world;

GameTables bench_tables() {
    GameTables t;
    t.footprints[0] = 0x22; // 168: 2 x 2 building
    t.footprints[1] = 0x33; // 169: 3 x 3 building
    t.variant_modes[0] = 2;
    t.variant_modes[1] = 2;
    t.variant_modes[11] = 1; // 179
    t.variant_modes[16] = 1; // 184
    t.footprints[11] = t.footprints[16] = 0x11;
    for (std::uint16_t i = 0; i < 4 + 9 + 2; ++i)
        t.piece_words.push_back(static_cast<std::uint16_t>(256 + i));
    return t;
}

/// A full map whose cell types stack ground, scatter, building and plain sprites on several levels, with track
/// on a quarter of the cells and freely placed buildings in the piece layer.
MapData bench_map() {
    std::mt19937 rng(11);
    MapFiles f;
    f.mb.resize(16384);
    f.mr.resize(32768);
    f.mh.resize(16384);
    f.ma.resize(16384);
    f.db.assign(8192, 255);
    f.dr.assign(12288, 255);
    f.dc.resize(3072);
    f.av.resize(7168);
    f.piece_layer.resize(16384);
    const std::uint8_t kinds[] = {5, 48, 168, 169, 179, 184, 90, 49};
    for (std::size_t t = 0; t < 512; ++t)
        for (std::size_t level = 0; level < 6; ++level)
            if (rng() % 3 != 0) f.db[16 * t + level] = kinds[rng() % 8];
    for (std::size_t e = 1; e < 1024; ++e)
        for (std::size_t level = 0; level < 3; ++level)
            f.dr[12 * e + level] = static_cast<std::uint8_t>(rng() % 120);
    for (std::size_t i = 0; i < 16384; ++i) {
        f.mb[i] = static_cast<std::uint8_t>(rng());
        const std::uint16_t track = rng() % 4 == 0 ? static_cast<std::uint16_t>(rng() % 1024) : 0;
        const std::uint16_t word = static_cast<std::uint16_t>(track | (rng() & 1) << 12 | (rng() & 3) << 14);
        f.mr[2 * i] = static_cast<std::uint8_t>(word);
        f.mr[2 * i + 1] = static_cast<std::uint8_t>(word >> 8);
        if (rng() % 8 == 0)
            f.piece_layer[i] = static_cast<std::uint16_t>(0x8000 | (rng() % 3) << 8 | (rng() % 2) << 4 | rng() % 2);
    }
    return MapData(std::move(f), "bench");
}

void BM_CellSpritesFullMap(benchmark::State& state) {
    const MapData map = bench_map();
    std::vector<std::uint8_t> tv(512);
    for (std::size_t i = 0; i < tv.size(); ++i)
        tv[i] = i % 3 == 0 ? 255 : static_cast<std::uint8_t>(i % 64);
    const SpriteResolver resolver(bench_tables(), tv);
    std::vector<CellSprite> sprites;
    sprites.reserve(32);
    std::uint64_t drawn = 0;
    std::uint64_t allocated = 0;
    for (auto _ : state) {
        const std::uint64_t before = allocations.load(std::memory_order_relaxed);
        for (std::int32_t y = 0; y < map_side; ++y)
            for (std::int32_t x = 0; x < map_side; ++x) {
                map.cell_sprites(x, y, resolver, false, sprites);
                for (const auto& s : sprites)
                    drawn += s.sprite;
            }
        allocated += allocations.load(std::memory_order_relaxed) - before;
        benchmark::DoNotOptimize(drawn);
    }
    const double cells = static_cast<double>(state.iterations()) * static_cast<double>(map_cells);
    // Printed in seconds with a prefix: "221n" is 221 ns per cell.
    state.counters["time_per_cell"] =
        benchmark::Counter(cells, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["allocs_per_cell"] = static_cast<double>(allocated) / cells;
}
BENCHMARK(BM_CellSpritesFullMap)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
