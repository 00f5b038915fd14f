/*
 * Measures how fast Opl2Synth and four AdPlug emulators turn one stream of register writes into
 * sound. dense_stream builds the stream, one list of writes per tick, and render plays it: it
 * applies a tick's writes, then asks for that tick's samples. Each benchmark hands render two
 * callables, one that writes a register and one that generates samples, so all the chips get the
 * same work. A chip keeps its state from one pass to the next, and the setup in the first tick is
 * simply written again.
 */
#include <cstdint>
#include <memory>
#include <vector>

#include <adplug/emuopl.h>
#include <adplug/kemuopl.h>
#include <adplug/nemuopl.h>
#include <adplug/wemuopl.h>
#include <benchmark/benchmark.h>

#include <vlm/formats/opl2.hpp>

namespace {

using vlm::formats::Opl2Synth;

constexpr int rate = static_cast<int>(Opl2Synth::sample_rate);
constexpr int seconds = 60;
constexpr int tick = rate / 60;

struct Write {
    std::uint8_t reg, value;
};

/// One tick's writes for 60 s of music keeping every voice busy: six melodic voices and the three
/// drum channels retuned and re-struck at every tick, with instruments that use feedback,
/// vibrato, tremolo and all four waveforms.
std::vector<std::vector<Write>> dense_stream() {
    std::vector<std::vector<Write>> ticks(seconds * 60);
    // The first tick holds the instruments; the loop further down appends its notes after them.
    auto& setup = ticks[0];
    // Enables waveform selection, without which an OPL2 ignores the 0xE0 registers written below.
    setup.push_back({0x01, 0x20});
    for (int c = 0; c < 9; ++c) {
        // Operator offsets come in groups of three, eight apart: channel 4 has its modulator at 9
        // and its carrier at 12.
        const int m = (c % 3) + (c / 3) * 8;
        for (int s : {m, m + 3}) {
            setup.push_back({std::uint8_t(0x20 + s), std::uint8_t(0xC0 | (1 + c % 4))});
            setup.push_back({std::uint8_t(0x40 + s), std::uint8_t(s == m ? 0x14 : 0x02)});
            setup.push_back({std::uint8_t(0x60 + s), 0xD4});
            setup.push_back({std::uint8_t(0x80 + s), 0x45});
            setup.push_back({std::uint8_t(0xE0 + s), std::uint8_t(c % 4)});
        }
        // Feedback of 0 to 6 sits above the connection bit, which is set for odd channels: channel
        // 5 gets 0x0B.
        setup.push_back({std::uint8_t(0xC0 + c), std::uint8_t((c % 7) << 1 | (c & 1))});
    }
    for (std::size_t t = 0; t < ticks.size(); ++t) {
        auto& w = ticks[t];
        // Keeps rhythm mode on but releases all five drums, so the write that ends the tick
        // strikes them again.
        w.push_back({0xBD, 0xE0});
        for (int c = 0; c < 9; ++c) {
            // Stays within 343 to 682, inside the chip's ten bits. Channel 0 at tick 0 has 343
            // (0x157) in block 2, so it writes 0x09, 0x57 and 0x29.
            const std::uint16_t f = std::uint16_t(343 + (t * 37 + c * 53) % 340);
            const std::uint8_t block = std::uint8_t(2 + (t / 8 + c) % 4);
            // Key off first: a note starts only when the key bit goes from 0 to 1.
            w.push_back({std::uint8_t(0xB0 + c), std::uint8_t(block << 2 | f >> 8)});
            w.push_back({std::uint8_t(0xA0 + c), std::uint8_t(f & 0xFF)});
            w.push_back({std::uint8_t(0xB0 + c), std::uint8_t(0x20 | block << 2 | f >> 8)});
        }
        // Odd ticks strike all five drums, even ones the bass drum, tom-tom and hi-hat.
        w.push_back({0xBD, std::uint8_t(0xE0 | ((t % 2) ? 0x1F : 0x15))});
    }
    return ticks;
}

template <typename Write_, typename Generate>
void render(benchmark::State& state, Write_&& write, Generate&& generate) {
    // Each benchmark instantiates this template with its own lambdas and so builds its own copy,
    // before the timed loop.
    static const auto stream = dense_stream();
    std::vector<short> buffer(2 * (tick + 1)); // room for the stereo output of the OPL3 reference
    for (auto _ : state) {
        for (const auto& writes : stream) {
            for (const auto& w : writes)
                write(w.reg, w.value);
            generate(buffer.data(), tick);
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    // Counts points in time, not shorts, so stereo output is not counted twice.
    const auto samples = state.iterations() * std::int64_t(stream.size()) * tick;
    state.SetItemsProcessed(samples);
    // Seconds of sound per second of CPU time: the speed as a multiple of real time.
    state.counters["x_real_time"] = benchmark::Counter(double(samples) / rate, benchmark::Counter::kIsRate);
}

void BM_Ours(benchmark::State& state) {
    Opl2Synth synth;
    render(
        state, [&](std::uint8_t r, std::uint8_t v) { synth.write(r, v); },
        [&](short* out, int n) { synth.generate(std::span<std::int16_t>(out, n)); });
}

template <typename Emulator>
void BM_Reference(benchmark::State& state, std::unique_ptr<Copl> opl) {
    opl->init();
    render(
        state, [&](std::uint8_t r, std::uint8_t v) { opl->write(r, v); },
        [&](short* out, int n) { opl->update(out, n); });
}

void BM_ReferenceMame(benchmark::State& state) {
    // The flags ask for 16-bit mono, which matches the buffer of shorts.
    BM_Reference<CEmuopl>(state, std::make_unique<CEmuopl>(rate, true, false));
}
void BM_ReferenceKen(benchmark::State& state) {
    BM_Reference<CKemuopl>(state, std::make_unique<CKemuopl>(rate, true, false));
}
void BM_ReferenceWoody(benchmark::State& state) {
    BM_Reference<CWemuopl>(state, std::make_unique<CWemuopl>(rate, true, false));
}
void BM_ReferenceNuked(benchmark::State& state) {
    BM_Reference<CNemuopl>(state, std::make_unique<CNemuopl>(rate));
}

BENCHMARK(BM_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferenceMame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferenceKen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferenceWoody)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferenceNuked)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
