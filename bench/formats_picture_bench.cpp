// Decoding a large compressed ILBM and writing it as PNG.
//   formats_picture_bench                     Google Benchmark of read_lbm + PNG encoding
//   formats_picture_bench make PIC.lbm        writes the 4096x4096 8-plane compressed ILBM
//   formats_picture_bench convert PIC.lbm OUT.png
//                                             one conversion, for hyperfine against netpbm
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <random>
#include <string>

#include <optional>

#include <benchmark/benchmark.h>

#include "tool_main.hpp"

#include <vlm/formats/picture.hpp>
#include <vlm/formats/png.hpp>
#include <vlm/formats/write_file.hpp>

#include "scratch_dir.hpp"

namespace {

constexpr unsigned side = 4096;

// 256 colours in horizontal runs of varying length, so ByteRun1 finds both runs and literals;
// netpbm's ppmtoilbm writes the ILBM.
void make_picture(const std::filesystem::path& lbm) {
    // The PPM lies beside the ILBM under the same stem; a file already there is overwritten and
    // removed at the end.
    const auto ppm = std::filesystem::path(lbm).replace_extension(".ppm");
    std::FILE* out = std::fopen(ppm.c_str(), "wb");
    if (!out) throw std::runtime_error("cannot write " + ppm.string());
    std::fprintf(out, "P6\n%u %u\n255\n", side, side);
    // The fixed seed makes every run produce the same picture, so timings can be compared.
    std::mt19937 random(42);
    std::string row(side * 3, '\0');
    for (unsigned y = 0; y < side; ++y) {
        for (unsigned x = 0; x < side;) {
            // Every fourth row has runs of 1 or 2 pixels, which give mostly literals; the other
            // rows have runs of 1 to 40.
            const unsigned run = 1 + static_cast<unsigned>(random() % (y % 4 == 0 ? 2 : 40));
            // The largest sum is 63 + 127 + 2 = 192, so at most 193 colours occur and eight planes
            // are enough. At x 640, y 320 the colour is 20, 21 or 22.
            const unsigned colour = (x / 64 + y / 32 + static_cast<unsigned>(random() % 3)) % 256;
            // Moves x itself, which is why the outer loop has no step, and cuts the last run at
            // the end of the row.
            for (unsigned k = 0; k < run && x < side; ++k, ++x) {
                row[x * 3] = static_cast<char>(colour);
                row[x * 3 + 1] = static_cast<char>(255 - colour);
                // Wraps at 256: colour 100 gives the pixel 100, 155, 244. All three bytes depend
                // on the colour alone, so the picture has no more RGB values than colours.
                row[x * 3 + 2] = static_cast<char>(colour * 5);
            }
        }
        std::fwrite(row.data(), 1, row.size(), out);
    }
    // Has to come before the command, because closing flushes the rows still buffered to the file
    // that ppmtoilbm reads.
    std::fclose(out);
    const std::string command =
        "ppmtoilbm -quiet -fixplanes 8 -compress '" + ppm.string() + "' > '" + lbm.string() + "'";
    // The shell's redirection creates the ILBM even when the tool fails, so the status is what
    // tells. On failure the PPM stays behind.
    if (std::system(command.c_str()) != 0) throw std::runtime_error("ppmtoilbm failed");
    std::filesystem::remove(ppm);
}

void convert(const std::filesystem::path& lbm, const std::filesystem::path& png) {
    const auto picture = vlm::formats::read_lbm(vlm::formats::FileSource(lbm));
    vlm::formats::write_indexed_png(png, picture.image, picture.palette);
}

// Created at the first call, so the make and convert modes, which never call it, leave no scratch
// folder.
const vlm::bench::ScratchDir& scratch() {
    static const vlm::bench::ScratchDir dir("vlm-picture-bench");
    return dir;
}

const std::filesystem::path& fixture() {
    // Generated once and shared by all the benchmarks, since making 16.8 million pixels and
    // running ppmtoilbm is slow.
    static const std::filesystem::path path = [] {
        auto p = scratch() / "picture.lbm";
        make_picture(p);
        return p;
    }();
    return path;
}

void BM_DecodeIlbm(benchmark::State& state) {
    const vlm::formats::FileSource source(fixture());
    for (auto _ : state)
        benchmark::DoNotOptimize(vlm::formats::read_lbm(source));
    // Items are pixels, 4096 x 4096 for each pass.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * side * side);
}
BENCHMARK(BM_DecodeIlbm)->Unit(benchmark::kMillisecond);

// The whole path of the convert mode: each pass opens the ILBM, decodes it, encodes it and
// overwrites the same PNG.
void BM_IlbmToPng(benchmark::State& state) {
    const auto out = scratch() / "picture.png";
    for (auto _ : state)
        convert(fixture(), out);
    std::filesystem::remove(out);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * side * side);
}
BENCHMARK(BM_IlbmToPng)->Unit(benchmark::kMillisecond);

void BM_EncodeIndexedPng(benchmark::State& state) {
    // Decoded before the loop, so only the encoding is timed, and no file is written.
    const auto picture = vlm::formats::read_lbm(vlm::formats::FileSource(fixture()));
    for (auto _ : state)
        benchmark::DoNotOptimize(vlm::formats::encode_indexed_png(picture.image, picture.palette));
    // Bytes of input at one palette index per pixel, not the size of the PNG.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * side * side);
}
BENCHMARK(BM_EncodeIndexedPng)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return vlm::bench::main_with_helper(argc, argv, "formats_picture_bench",
                                        [](int count, char** words) -> std::optional<int> {
                                            const std::string mode = count > 1 ? words[1] : "";
                                            // `count` includes the program's name, so `make
                                            // PIC.lbm` is 3 and `convert PIC.lbm OUT.png` is 4.
                                            if (mode == "make" && count == 3) {
                                                make_picture(words[2]);
                                                return 0;
                                            }
                                            if (mode == "convert" && count == 4) {
                                                convert(words[2], words[3]);
                                                return 0;
                                            }
                                            // Reached without a mode, with an unknown one, or with
                                            // a known one and the wrong number of words.
                                            return std::nullopt;
                                        });
}
