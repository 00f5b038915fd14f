// What one edit costs on a busy map: a one-cell command with its undo step, and the document's
// hash against a plain SHA-256 of the same bytes. main prints both with min and median.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

#include <benchmark/benchmark.h>

#include <vlm/core/log.hpp>
#include <vlm/core/sha256.hpp>
#include <vlm/editor/document.hpp>

#include "bench_support.hpp"

namespace {

using vlm::bench::times_of;
using vlm::editor::Document;

/// A blank map with 400 distinct cell stacks and varied heights.
std::unique_ptr<Document> busy_map() {
    auto doc = Document::create_blank(vlm::editor::Tables{}, 1, "BUSY");
    for (int i = 0; i < 400; ++i) {
        doc->execute(vlm::editor::SetCellSprite{(i * 7) % 128, (i * 13) % 128, 4 + i % 8, i % 200});
        doc->execute(vlm::editor::SetHeight{(i * 11) % 128, (i * 5) % 128, 12 + i % 20});
    }
    return doc;
}

void print(const char* what, std::vector<double> t) {
    std::sort(t.begin(), t.end());
    std::printf("%-40s min %9.1f us  median %9.1f us\n", what, t.front() * 1e6, vlm::bench::median(t) * 1e6);
}

} // namespace

int main() {
    vlm::bench::quiet_logs();
    auto doc = busy_map();
    std::vector<std::uint8_t> all;
    for (const auto& p : doc->parts())
        all.insert(all.end(), p.begin(), p.end());

    const auto edit = times_of(200, [&](int i) {
        benchmark::DoNotOptimize(doc->execute(vlm::editor::SetHeight{i % 128, 64, 20 + i % 2}));
    });
    // The hash alone, by the routine the document hashes its parts with.
    const auto hash = times_of(200, [&](int) { benchmark::DoNotOptimize(vlm::editor::parts_hash(doc->parts())); });
    const auto sha = times_of(200, [&](int) {
        vlm::core::Sha256 s;
        s.update(all);
        benchmark::DoNotOptimize(s.finish());
    });
    print("one-cell execute with its undo step", edit);
    print("document hash of the 16 parts", hash);
    print("core::Sha256 of the same bytes", sha);
    std::printf("document hash / core::Sha256, medians: %.3f\n", vlm::bench::median(hash) / vlm::bench::median(sha));
    return 0;
}
