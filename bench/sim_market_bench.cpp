// The subsidiary market list visits every map cell when the player opens the market, inside one
// frame of the game: it is measured against the 12 ms a frame has.
#include <chrono>
#include <cstdint>

#include <benchmark/benchmark.h>

#include <vlm/sim/city/city.hpp>
#include <vlm/sim/city/market.hpp>
#include <vlm/sim/rng.hpp>
#include <vlm/sim/transport/network.hpp>

namespace {

using namespace vlm::sim;

constexpr double frame_seconds = 0.012;

/// A town of a building on every third cell, taking turns through the building sprites the market
/// lists, and a full table of 512 subsidiaries on the same cells.
struct Town {
    Town() {
        network.layers.mh.fill(8);
        static constexpr std::uint8_t sprites[] = {0x93, 0x96, 0x98, 0x9D, 0xE0, 0xE3, 0xE8, 0xEB, 0xF0, 0xF3, 0xF8};
        int n = 0;
        for (int y = 0; y < 128; ++y)
            for (int x = 0; x < 128; ++x)
                if ((x + 3 * y) % 3 == 0) network.layers.set_cell_sprite(x, y, 3, sprites[n++ % std::size(sprites)]);
        network.layers.recount_uses();
        for (std::uint32_t i = 0; i < city::Subsidiaries::capacity; ++i)
            city.state.subsidiaries.alloc(i % 21, static_cast<std::uint8_t>(3 * (i % 42)),
                                          static_cast<std::uint8_t>(i / 4));
        city.rng = &rng;
        state.year = 5;
        state.month = 9;
        state.day = 14;
        state.hour = 11;
        state.economy_index = 110;
    }

    transport::Network network;
    city::City city{&network};
    Rng rng{12345, RngClock::game};
    GameState state;
};

void BM_SubsidiaryMarketList(benchmark::State& bench) {
    Town town;
    double seconds = 0;
    std::uint32_t listed = 0;
    for (auto _ : bench) {
        const auto start = std::chrono::steady_clock::now();
        listed = city::subsidiary_market_list(town.city, town.state);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(listed);
    }
    const double per_call = seconds / static_cast<double>(bench.iterations());
    bench.counters["ms_per_list"] = per_call * 1000;
    bench.counters["frame_ratio"] = per_call / frame_seconds; // below 1: the list fits into one frame
    bench.counters["listed"] = listed;
}
BENCHMARK(BM_SubsidiaryMarketList)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
