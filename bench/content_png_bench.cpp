// Reading a 4096 x 4096 RGBA PNG.
//   content_png_bench                       Google Benchmark of read_png
//   content_png_bench make OUT.png          writes the picture (netpbm's pamtopng compresses it)
//   content_png_bench decode IN.png         one read_png of a file, for hyperfine
//   content_png_bench compare               hyperfine of decode against `pngtopam -alphapam` on the
//                                           same picture in a scratch folder; prints the ratio
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <optional>

#include <benchmark/benchmark.h>

#include "bench_support.hpp"
#include "tool_main.hpp"

#include <vlm/content/png.hpp>
#include <vlm/core/os.hpp>

namespace {

constexpr unsigned side = 4096;
constexpr vlm::content::PngLimits limits{0, 0, std::uint64_t{side} * side};

using vlm::bench::read_all;
using vlm::bench::shell;

// Art-like content: smooth gradients with some noise, shapes with hard edges, and alpha that is
// opaque, clear or soft in regions; pamtopng picks its filters row by row as most tools do.
void make_picture(const std::filesystem::path& png) {
    const auto pam = std::filesystem::path(png).replace_extension(".pam");
    std::FILE* out = std::fopen(pam.c_str(), "wb");
    if (!out) throw std::runtime_error("cannot write " + pam.string());
    std::fprintf(out, "P7\nWIDTH %u\nHEIGHT %u\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n", side, side);
    std::mt19937 random(7);
    std::vector<unsigned char> row(side * 4);
    for (unsigned y = 0; y < side; ++y) {
        for (unsigned x = 0; x < side; ++x) {
            const bool shape = ((x / 256) + (y / 256)) % 3 == 0;
            const unsigned noise = random() % 8;
            row[x * 4] = static_cast<unsigned char>(shape ? 200 : (x / 16 + noise) % 256);
            row[x * 4 + 1] = static_cast<unsigned char>(shape ? 40 + noise : (y / 16) % 256);
            row[x * 4 + 2] = static_cast<unsigned char>((x + y) / 32 % 256);
            const unsigned region = (x / 512 + y / 512) % 4;
            row[x * 4 + 3] = static_cast<unsigned char>(region == 0 ? 0 : region == 1 ? x % 256 : 255);
        }
        std::fwrite(row.data(), 1, row.size(), out);
    }
    std::fclose(out);
    shell("pamtopng '" + pam.string() + "' > '" + png.string() + "'");
    std::filesystem::remove(pam);
}

// A scratch folder from mkdtemp below $TMPDIR, removed with its contents.
class Scratch {
public:
    Scratch() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vlm-png-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path = pattern;
    }
    ~Scratch() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::filesystem::path path;
};

void BM_ReadPng(benchmark::State& state) {
    const Scratch scratch;
    make_picture(scratch.path / "big.png");
    const auto bytes = read_all(scratch.path / "big.png");
    for (auto _ : state)
        benchmark::DoNotOptimize(vlm::content::read_png(bytes, "big.png", limits));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * std::uint64_t{side} * side * 4));
}
BENCHMARK(BM_ReadPng)->Unit(benchmark::kMillisecond);

double mean_of(const std::string& json, std::size_t command) {
    std::size_t at = 0;
    for (std::size_t i = 0; i <= command; ++i) {
        at = json.find("\"mean\":", at);
        if (at == std::string::npos) throw std::runtime_error("hyperfine: no mean");
        at += 7;
    }
    return std::stod(json.substr(at));
}

void compare(const std::string& self) {
    const Scratch scratch;
    const auto png = scratch.path / "big.png";
    const auto json = scratch.path / "times.json";
    make_picture(png);
    shell("hyperfine -N -w 2 -r 10 --export-json '" + json.string() + "' '" + self + " decode " + png.string() +
          "' 'pngtopam -alphapam " + png.string() + "' --output=null");
    const auto bytes = read_all(json);
    const std::string text(bytes.begin(), bytes.end());
    std::printf("read_png / pngtopam -alphapam: %.2f\n", mean_of(text, 0) / mean_of(text, 1));
}

} // namespace

int main(int argc, char** argv) {
    return vlm::bench::main_with_helper(
        argc, argv, "content_png_bench", [](int count, char** words) -> std::optional<int> {
            if (count == 3 && std::string(words[1]) == "make") {
                make_picture(words[2]);
                return 0;
            }
            if (count == 3 && std::string(words[1]) == "decode") {
                const auto image = vlm::content::read_png(read_all(words[2]), words[2], limits);
                return image.rgba.empty() && image.pixels.empty() ? 1 : 0;
            }
            if (count == 2 && std::string(words[1]) == "compare") {
                compare(vlm::os::program_path().string());
                return 0;
            }
            return std::nullopt;
        });
}
