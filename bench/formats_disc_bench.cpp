// Extracting every file of a large CD image, ours against the system's tools on the same input.
// The image (about 600 MB of random data in a few hundred files) is made once per run with xorriso
// in a scratch folder of the run's own, removed at the end; nothing of it goes into the source tree.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <vlm/formats/iso9660.hpp>
#include <vlm/formats/open_disc_image.hpp>

#include "scratch_dir.hpp"

namespace {

namespace fs = std::filesystem;

// These globals are built top to bottom, and each path below is derived from this folder, so it
// has to stay the first of them.
const vlm::bench::ScratchDir scratch("vlm-disc-bench");
const fs::path& work = scratch.path();
const fs::path iso = work / "big.iso";
const fs::path bin = work / "big.bin";
const fs::path cue = work / "big.cue";

// Goes through the shell, so quotes and redirections in `command` work. Any non-zero status ends
// the whole program, since a benchmark without its input or its peer has nothing to measure.
void run(const std::string& command) {
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
}

void make_images() {
    // The sheet is written last, so its presence means the ISO and the BIN are done too. Every
    // benchmark calls this function, and the first one to run does the work, whichever a filter
    // selects.
    if (fs::exists(cue)) return;
    fs::create_directories(work / "tree");
    std::mt19937_64 rng(11);
    std::vector<std::uint64_t> block(1 << 17); // 1 MiB
    for (int f = 0; f < 300; ++f) {
        const fs::path file = work / "tree" / ("DIR" + std::to_string(f / 50)) / ("FILE" + std::to_string(f) + ".BIN");
        fs::create_directories(file.parent_path());
        std::ofstream out(file, std::ios::binary);
        // From 1 MiB to just under 3 MiB, about 2 MiB on average, which over 300 files gives the
        // 600 MB.
        const std::size_t bytes = (1u << 20) + (static_cast<std::size_t>(rng()) % (2u << 20));
        for (std::size_t done = 0; done < bytes; done += block.size() * 8) {
            for (auto& v : block)
                v = rng();
            // The last block is cut to what is left: a file of 1.5 MiB gets 1 MiB, then 512 KiB.
            out.write(reinterpret_cast<const char*>(block.data()),
                      static_cast<std::streamsize>(std::min(bytes - done, block.size() * 8)));
        }
    }
    run("xorriso -as mkisofs -quiet -o '" + iso.string() + "' '" + (work / "tree").string() + "'");
    fs::remove_all(work / "tree");
    // The same sectors as raw MODE1/2352 with a sheet, as a CD ripping tool would store them.
    std::ifstream in(iso, std::ios::binary);
    std::ofstream out(bin, std::ios::binary);
    std::vector<char> user(2048), raw(2352);
    for (std::uint32_t lba = 0; in.read(user.data(), 2048); ++lba) {
        std::fill(raw.begin(), raw.end(), 0);
        // The sync pattern is a zero, ten 0xFF bytes and a zero; bytes 0 and 11 keep the zero from
        // the fill above.
        std::fill(raw.begin() + 1, raw.begin() + 11, '\xFF');
        // Sector addresses on a disc start at two seconds, 150 sectors at 75 a second.
        const std::uint32_t a = lba + 150;
        const auto bcd = [](std::uint32_t v) { return static_cast<char>((v / 10) << 4 | (v % 10)); };
        // Minute, second and frame in BCD, then the mode. Sector 16 becomes 166, which is 00:02:16
        // and is stored as 0x00 0x02 0x16.
        raw[12] = bcd(a / 4500), raw[13] = bcd(a / 75 % 60), raw[14] = bcd(a % 75), raw[15] = 1;
        // User data fills bytes 16 to 2063; the 288 bytes of error detection and correction after
        // it stay zero.
        std::copy(user.begin(), user.end(), raw.begin() + 16);
        out.write(raw.data(), 2352);
    }
    std::ofstream(cue) << "FILE \"big.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n";
}

// Every file of the volume copied out into `out` through the ranged read, 1 MiB at a time.
std::uint64_t extract_all(const fs::path& image, const fs::path& out) {
    const vlm::formats::Iso9660 volume(vlm::formats::open_disc_image(image));
    std::vector<std::uint8_t> buffer(1 << 20);
    std::uint64_t total = 0;
    // Relies on paths without a leading slash, which would make `out / path` drop `out`, and on a
    // directory coming before its files, because opening a file creates no folders.
    volume.walk_tree("/", [&](const std::string& path, const vlm::formats::IsoEntry& e) {
        const fs::path target = out / path;
        if (e.is_directory) {
            fs::create_directories(target);
            return;
        }
        std::ofstream file(target, std::ios::binary);
        // An empty file skips this loop but has already been created by the open above.
        for (std::uint64_t offset = 0; offset < e.size; offset += buffer.size()) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), e.size - offset));
            volume.read(e, offset, {buffer.data(), n});
            file.write(reinterpret_cast<const char*>(buffer.data()), static_cast<std::streamsize>(n));
        }
        total += e.size;
    });
    return total;
}

// Clearing first makes each pass create its files anew instead of overwriting those of the pass
// before.
void fresh(const fs::path& out) {
    fs::remove_all(out);
    fs::create_directories(out);
}

void BM_ExtractIso(benchmark::State& state) {
    make_images();
    std::int64_t bytes = 0;
    for (auto _ : state) {
        // Deleting the previous pass's tree is kept off the clock.
        state.PauseTiming();
        fresh(work / "ours");
        state.ResumeTiming();
        bytes += static_cast<std::int64_t>(extract_all(iso, work / "ours"));
    }
    state.SetBytesProcessed(bytes);
}
// Wall time, because the peers work in child processes whose processor time would not be counted
// here.
BENCHMARK(BM_ExtractIso)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_OsirroxExtractIso(benchmark::State& state) {
    make_images();
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(work / "peer");
        state.ResumeTiming();
        run("osirrox -indev '" + iso.string() + "' -extract / '" + (work / "peer").string() + "' >/dev/null 2>&1");
    }
}
BENCHMARK(BM_OsirroxExtractIso)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The same extraction through the sheet, so each 2048 bytes of user data must be picked out of a
// 2352-byte raw sector.
void BM_ExtractBin(benchmark::State& state) {
    make_images();
    std::int64_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fresh(work / "ours");
        state.ResumeTiming();
        bytes += static_cast<std::int64_t>(extract_all(cue, work / "ours"));
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_ExtractBin)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// bchunk turns the raw track back into an image and unpacks no files, so its time covers a
// different job from BM_ExtractBin's.
void BM_BchunkBin(benchmark::State& state) {
    make_images();
    for (auto _ : state) {
        state.PauseTiming();
        fresh(work / "peer");
        state.ResumeTiming();
        run("bchunk '" + bin.string() + "' '" + cue.string() + "' '" + (work / "peer" / "track").string() +
            "' >/dev/null 2>&1");
    }
}
BENCHMARK(BM_BchunkBin)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

BENCHMARK_MAIN();
