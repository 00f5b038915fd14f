/*
 * Measures SHA-256 speed on one shared 256 MiB buffer of pseudo-random bytes, made on first use.
 * Two benchmarks hash it straight from memory, one through the Sha256 class and one through the
 * portable compression function alone. The third writes the buffer to a scratch file and times
 * both of these, reading through read_file_into, beside sha256sum and openssl on that file, then
 * reports medians and their ratios.
 */
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <vlm/core/sha256.hpp>

#include "bench_support.hpp"

namespace {

using vlm::bench::median;
using vlm::bench::seconds_of;
using vlm::bench::shell;

const std::vector<std::uint8_t>& buffer() {
    static const std::vector<std::uint8_t> data = [] {
        // 268,435,456 bytes, which is 4,194,304 blocks of 64. The portable passes hand over size /
        // 64 blocks, so a size that is no multiple of 64 would leave its tail unhashed.
        std::vector<std::uint8_t> bytes(256u << 20);
        // The fixed seed gives the same bytes in every run.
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
        // Starting from zeros and without padding, the result is no real SHA-256 digest; only the
        // time of the compression matters here.
        std::uint32_t hash[8] = {};
        vlm::core::detail::sha256_compress_portable(hash, data.data(), data.size() / 64);
        benchmark::DoNotOptimize(hash);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(data.size()));
}
BENCHMARK(BM_Sha256Portable)->Unit(benchmark::kMillisecond);

/// Reads the file in 1 MiB pieces and gives each to `hash`, as a tool hashing a file does.
void read_file_into(const std::string& path, const std::function<void(const std::uint8_t*, std::size_t)>& hash) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) throw std::runtime_error("cannot open " + path);
    // A full piece is 16,384 blocks, so the 256 MiB file arrives as 256 whole pieces and the
    // caller's n / 64 drops nothing.
    std::vector<std::uint8_t> piece(1u << 20);
    while (const std::size_t n = std::fread(piece.data(), 1, piece.size(), file))
        hash(piece.data(), n);
    std::fclose(file);
}

// Ours and the command-line tools over the same file (in the page cache), taken in turn in each
// iteration so that a noisy machine slows all of them alike. The counters are median seconds per
// pass and the ratios ours / peer: below 1 means ours is faster.
void BM_Sha256AgainstPeers(benchmark::State& state) {
    const auto& data = buffer();
    const vlm::bench::ScratchDir dir("vlm-core-bench");
    const std::string file = (dir / "data.bin").string();
    // The temporary stream closes at the end of this statement, so the file is flushed before any
    // pass reads it.
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    std::vector<double> portable, ours, sha256sum, openssl;
    for (auto _ : state) {
        portable.push_back(seconds_of([&] {
            std::uint32_t hash[8] = {};
            // The file is a whole number of blocks, so the padding (one block) is left out.
            read_file_into(file, [&](const std::uint8_t* bytes, std::size_t n) {
                vlm::core::detail::sha256_compress_portable(hash, bytes, n / 64);
            });
            benchmark::DoNotOptimize(hash);
        }));
        ours.push_back(seconds_of([&] {
            vlm::core::Sha256 sha;
            read_file_into(file, [&](const std::uint8_t* bytes, std::size_t n) { sha.update({bytes, n}); });
            benchmark::DoNotOptimize(sha.finish());
        }));
        // This time includes starting the shell and the tool, which the two passes above do not
        // have.
        sha256sum.push_back(seconds_of([&] { shell("sha256sum '" + file + "' >/dev/null"); }));
        openssl.push_back(seconds_of([&] { shell("openssl dgst -sha256 '" + file + "' >/dev/null"); }));
    }
    state.counters["portable_s"] = median(portable);
    state.counters["ours_s"] = median(ours);
    state.counters["sha256sum_s"] = median(sha256sum);
    state.counters["openssl_s"] = median(openssl);
    state.counters["portable/sha256sum"] = median(portable) / median(sha256sum);
    state.counters["portable/openssl"] = median(portable) / median(openssl);
    state.counters["ours/sha256sum"] = median(ours) / median(sha256sum);
    state.counters["ours/openssl"] = median(ours) / median(openssl);
    state.SetLabel(vlm::core::Sha256::uses_cpu_extensions() ? "ours: sha extensions" : "ours: portable");
}
// A fixed count gives each vector seven samples, so median takes the sorted element 7 / 2 = 3, the
// middle one.
BENCHMARK(BM_Sha256AgainstPeers)->Unit(benchmark::kSecond)->Iterations(7);

} // namespace

BENCHMARK_MAIN();
