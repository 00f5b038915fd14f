// The data-set scan against find(1) listing the same files with their sizes, in one run:
//   scan:  DataSet::scan of an imported folder of two editions, 5,000 files in all
//          vs  find <root> -type f -printf '%s\n' > /dev/null
//   find:  DataSet::find of a name that is not there, per call
//   viewer_data_set_bench [rounds]    prints the median times and the ratio
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <vlm/viewer/data_set.hpp>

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
    std::printf("scan of %zu files: %.2f ms, find -type f -printf: %.2f ms, ratio %.2f\n", listed,
                median(ours) * 1e3, median(peer) * 1e3, median(ours) / median(peer));
    std::printf("find of a missing name: %.0f ns per call\n", lookup / lookups * 1e9);
}
