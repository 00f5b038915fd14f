// CRC-32 of the sizes a package check meets (PNG chunks, small zip entries) and of long data,
// ours beside zlib's crc32_z, the peer it falls back to for long inputs.
//   formats_checksum_bench          Google Benchmark, bytes per second for each size
#include <cstdint>
#include <random>
#include <span>
#include <vector>

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <vlm/formats/checksum.hpp>

namespace {

const std::vector<std::uint8_t>& data() {
    static const std::vector<std::uint8_t> bytes = [] {
        std::vector<std::uint8_t> out(1 << 20);
        std::mt19937 random(7);
        for (auto& byte : out)
            byte = static_cast<std::uint8_t>(random());
        return out;
    }();
    return bytes;
}

void BM_Crc32(benchmark::State& state) {
    const std::span<const std::uint8_t> bytes(data().data(), static_cast<std::size_t>(state.range(0)));
    std::uint32_t crc = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(crc = vlm::formats::crc32_update(bytes, crc));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Crc32)->Arg(17)->Arg(80)->Arg(250)->Arg(1000)->Arg(4096)->Arg(1 << 20);

void BM_Crc32Zlib(benchmark::State& state) {
    const std::span<const std::uint8_t> bytes(data().data(), static_cast<std::size_t>(state.range(0)));
    unsigned long crc = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(crc = crc32_z(crc, bytes.data(), bytes.size()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Crc32Zlib)->Arg(17)->Arg(80)->Arg(250)->Arg(1000)->Arg(4096)->Arg(1 << 20);

} // namespace

BENCHMARK_MAIN();
