// The data-set scan against find(1) listing the same files with their sizes, in one run:
//   scan:  DataSet::scan of an imported folder of two editions, 5,000 files in all
//          vs  find <root> -type f -printf '%s\n' > /dev/null
//   find:  DataSet::find of a name that is not there, per call
//   self test: run_selftest of a plain folder of 2,000 pictures, each loaded once
//   viewer_data_set_bench [rounds]    prints the median times and the ratio
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <vlm/viewer/data_set.hpp>
#include <vlm/viewer/selftest.hpp>

#include "bench_support.hpp"

namespace {

namespace fs = std::filesystem;
using vlm::bench::median;
using vlm::bench::seconds_of;
using vlm::viewer::DataSet;

constexpr int files_per_edition = 2'500;

void write_edition(const fs::path& edition, int priority) {
    fs::create_directories(edition / "files");
    std::ofstream(edition / "manifest.tsv") << "format\t1\npriority\t" << priority << "\nlanguage\ten\n";
    for (int i = 0; i < files_per_edition; ++i) {
        static const char* const extensions[] = {".256", ".COL", ".X32", ".TXT", ".DAT", ".M16"};
        std::ofstream(edition / "files" / ("F" + std::to_string(i) + extensions[i % 6])) << i;
    }
}

/// A raw 256-colour picture of 32 x 16 pixels: name, flags, height and width in the header.
std::string small_picture(int seed) {
    std::string bytes = "PICTURE";
    bytes.resize(24, '\0');
    for (const int v : {0, 16, 32, 0}) {
        bytes.push_back(static_cast<char>(v & 0xFF));
        bytes.push_back(static_cast<char>(v >> 8));
    }
    for (int i = 0; i < 32 * 16; ++i)
        bytes.push_back(static_cast<char>((seed + i) % 256));
    return bytes;
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 21;
    const vlm::bench::ScratchDir scratch("vlm-data-set-bench");
    const fs::path root = scratch.path() / "data";
    write_edition(root / "editions" / "a", 10);
    write_edition(root / "editions" / "b", 20);

    const std::string find_command = "find '" + root.string() + "' -type f -printf '%s\\n' > /dev/null";
    std::vector<double> ours, peer;
    std::size_t listed = 0;
    for (int round = 0; round < rounds; ++round) {
        ours.push_back(seconds_of([&] { listed = DataSet::scan(root).files.size(); }));
        peer.push_back(seconds_of([&] { vlm::bench::shell(find_command); }));
    }
    const DataSet set = DataSet::scan(root);
    constexpr int lookups = 1'000'000;
    const double lookup = seconds_of([&] {
        for (int i = 0; i < lookups; ++i)
            if (set.find("NOT.THERE") != nullptr) std::abort();
    });
    std::printf("scan of %zu files: %.2f ms, find -type f -printf: %.2f ms, ratio %.2f\n", listed, median(ours) * 1e3,
                median(peer) * 1e3, median(ours) / median(peer));
    std::printf("find of a missing name: %.0f ns per call\n", lookup / lookups * 1e9);

    const fs::path pictures = scratch.path() / "pictures";
    fs::create_directories(pictures);
    constexpr int picture_count = 2'000;
    for (int i = 0; i < picture_count; ++i)
        std::ofstream(pictures / ("P" + std::to_string(i) + ".256"), std::ios::binary) << small_picture(i);
    const DataSet picture_set = DataSet::scan(pictures);
    std::vector<double> tests;
    std::uint64_t loaded = 0;
    for (int round = 0; round < std::max(1, rounds / 4); ++round)
        tests.push_back(
            seconds_of([&] { loaded = vlm::viewer::run_selftest(picture_set, nullptr).kinds.at(0).loaded; }));
    std::printf("self test of %d pictures (%llu loaded): %.2f ms\n", picture_count,
                static_cast<unsigned long long>(loaded), median(tests) * 1e3);
}
