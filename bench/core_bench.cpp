#include <cstdint>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include <vlm/core/sha256.hpp>

namespace {

const std::vector<std::uint8_t>& buffer() {
    static const std::vector<std::uint8_t> data = [] {
        std::vector<std::uint8_t> bytes(256u << 20);
        std::mt19937_64 rng(7);
        for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
            const std::uint64_t v = rng();
            for (int k = 0; k < 8; ++k)
                bytes[i + k] = static_cast<std::uint8_t>(v >> (8 * k));
        }
        return bytes;
    }();
    return data;
}

void BM_Sha256(benchmark::State& state) {
    const auto& data = buffer();
    for (auto _ : state) {
        vlm::core::Sha256 sha;
        sha.update(data);
        benchmark::DoNotOptimize(sha.finish());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(data.size()));
    state.SetLabel(vlm::core::Sha256::uses_cpu_extensions() ? "sha extensions" : "portable");
}
BENCHMARK(BM_Sha256)->Unit(benchmark::kMillisecond);

void BM_Sha256Portable(benchmark::State& state) {
    const auto& data = buffer();
    for (auto _ : state) {
        std::uint32_t hash[8] = {};
        vlm::core::detail::sha256_compress_portable(hash, data.data(), data.size() / 64);
        benchmark::DoNotOptimize(hash);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(data.size()));
}
BENCHMARK(BM_Sha256Portable)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
