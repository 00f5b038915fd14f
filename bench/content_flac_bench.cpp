// FLAC encoding of CD audio at the import's level.
//   content_flac_bench                          Google Benchmark of encode_flac / decode_flac
//   content_flac_bench encode IN.raw OUT.flac   one encoding of raw CD-audio PCM, for hyperfine
//                                               against `flac -8` on the same file
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include <optional>

#include <benchmark/benchmark.h>

#include "bench_support.hpp"
#include "tool_main.hpp"

#include <vlm/content/flac.hpp>

#include "scratch_dir.hpp"

namespace {

constexpr unsigned import_level = 8;

using vlm::bench::read_all;

void write_all(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A stream that did not open stays failed through the write, so this check reports a failed
    // open as well.
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

// One minute of music-like sound from sox: two tones and some noise.
const std::vector<std::uint8_t>& fixture() {
    // Built on the first call and then shared, so the encode command, which never calls this, does
    // not run sox. The sound is 60 s x 44,100 x 2 channels x 2 bytes = 10,584,000 bytes.
    static const std::vector<std::uint8_t> pcm = [] {
        const vlm::bench::ScratchDir scratch("vlm-flac-bench");
        const auto path = scratch / "music.raw";
        const std::string command = "sox -n -r 44100 -c 2 -b 16 -e signed-integer -L '" + path.string() +
                                    "' synth 60 sine 440 sine 660 pinknoise vol 0.5";
        if (std::system(command.c_str()) != 0) throw std::runtime_error("sox failed");
        // The bytes are in memory before scratch goes out of scope, so the file is not needed
        // later.
        return read_all(path);
    }();
    return pcm;
}

void BM_EncodeFlac(benchmark::State& state) {
    const auto& pcm = fixture();
    std::size_t size = 0;
    for (auto _ : state)
        size = vlm::content::encode_flac(pcm, static_cast<unsigned>(state.range(0))).size();
    // Counts raw PCM bytes, as the decoder's benchmark does, so the two throughputs can be
    // compared.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * pcm.size()));
    // Encoded size over raw size, from the last pass: 0.6 means the FLAC takes 60% of the PCM, so
    // lower is better.
    state.counters["ratio"] = static_cast<double>(size) / static_cast<double>(pcm.size());
}
// Each Arg is one run's compression level, read back through state.range(0).
BENCHMARK(BM_EncodeFlac)->Arg(0)->Arg(5)->Arg(import_level)->Unit(benchmark::kMillisecond);

void BM_DecodeFlac(benchmark::State& state) {
    // Encoded before the loop, so only decoding is timed.
    const auto flac = vlm::content::encode_flac(fixture(), import_level);
    for (auto _ : state)
        benchmark::DoNotOptimize(vlm::content::decode_flac(flac, vlm::content::no_frame_limit));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fixture().size()));
}
BENCHMARK(BM_DecodeFlac)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return vlm::bench::main_with_helper(
        argc, argv, "content_flac_bench", [](int count, char** words) -> std::optional<int> {
            // The program's own name counts too: name, encode, input and output make four.
            if (count == 4 && std::string(words[1]) == "encode") {
                write_all(words[3], vlm::content::encode_flac(read_all(words[2]), import_level));
                return 0;
            }
            // Unlike 0, an empty optional says that the words named no encoding job.
            return std::nullopt;
        });
}
