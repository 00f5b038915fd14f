// The import against the shell tools doing the same work on the same files, in one run:
//   cold:      import_sources into an empty data folder
//              vs  sha256sum of the files + cp -r of them + sha256sum of the copies
//              vs  openssl dgst -sha256 of the files + cp -r + sync of the copies + openssl of the copies
//   re-import: import_sources finding every file present and verified
//              vs  sha256sum of the copied files
//   identify:  identify of the CD image  vs  openssl dgst -sha256 of the files
// The medium is a made-up 600 MB CD: an ISO that xorriso makes of a tree of random files.
//   content_import_bench [rounds] [megabytes]    prints the median times and their ratios
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <vlm/content/identify.hpp>
#include <vlm/content/import.hpp>
#include <vlm/content/source.hpp>
#include <vlm/core/sha256.hpp>
#include <vlm/core/work_pool.hpp>

#include "bench_support.hpp"

#include "scratch_dir.hpp"

namespace {

using vlm::bench::median;
using vlm::bench::seconds_of;
using vlm::bench::shell;

namespace fs = std::filesystem;
using namespace vlm::content;

constexpr std::uint64_t file_bytes = 10'000'000;

/// A file of pseudo-random bytes (xorshift, so that nothing compresses or repeats), and its edition line.
ManifestFile write_random(const fs::path& root, const std::string& path, std::uint64_t size, std::uint64_t seed) {
    fs::create_directories((root / path).parent_path());
    std::ofstream out(root / path, std::ios::binary);
    vlm::core::Sha256 sha;
    std::vector<std::uint64_t> block(65'536);
    std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
    for (std::uint64_t left = size; left > 0;) {
        for (std::uint64_t& word : block) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            word = x;
        }
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size() * 8));
        const std::string_view bytes(reinterpret_cast<const char*>(block.data()), n);
        out.write(bytes.data(), static_cast<std::streamsize>(n));
        sha.update(bytes);
        left -= n;
    }
    if (!out) throw std::runtime_error("cannot write " + (root / path).string());
    return {path, FileKind::game, size, vlm::core::to_hex(sha.finish())};
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    const std::uint64_t megabytes = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 600;
    const vlm::bench::ScratchDir scratch("vlm-import-bench");
    const fs::path& dir = scratch.path();
    const fs::path tree = dir / "tree";

    Edition edition;
    edition.id = "bench-cd";
    edition.name = "Benchmark CD";
    edition.language = "en";
    edition.medium = "cd";
    const ManifestFile exe = write_random(tree, "GAME.EXE", 500'000, 0);
    edition.exe = exe.path;
    edition.exe_size = exe.size;
    edition.exe_sha256 = exe.sha256;
    edition.files.push_back(exe);
    const std::uint64_t count = megabytes * 1'000'000 / file_bytes;
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::string name = "DATA/F" + std::to_string(100 + i) + ".DAT";
        edition.files.push_back(write_random(tree, name, file_bytes, i + 1));
    }
    std::sort(edition.files.begin(), edition.files.end(), [](auto& a, auto& b) { return a.path < b.path; });
    const fs::path iso = dir / "cd.iso";
    shell("xorriso -as mkisofs -quiet -o '" + iso.string() + "' '" + tree.string() + "'");
    EditionDb db;
    db.add(edition);

    ImportOptions options;
    options.sources = {iso};
    options.target = dir / "data";
    options.convert_audio = false;
    const fs::path copy = dir / "copy";
    const auto quoted = [](const fs::path& path) { return "'" + path.string() + "'"; };
    const auto hash_all = [&](const fs::path& folder, const std::string& tool) {
        return "cd " + quoted(folder) + " && find . -type f -exec " + tool + " {} + >/dev/null";
    };
    const std::string peer_cold = hash_all(tree, "sha256sum") + " && cp -r " + quoted(tree) + " " + quoted(copy) +
                                  " && " + hash_all(copy, "sha256sum");
    // Flushes each copied file as the import does before it verifies and renames a file.
    const std::string openssl_cold = hash_all(tree, "openssl dgst -sha256") + " && cp -r " + quoted(tree) + " " +
                                     quoted(copy) + " && find " + quoted(copy) + " -type f -exec sync {} + && " +
                                     hash_all(copy, "openssl dgst -sha256");
    const std::string peer_again = hash_all(copy, "sha256sum");
    const std::string openssl_identify = hash_all(tree, "openssl dgst -sha256");
    const std::unique_ptr<Source> cd = open_source(iso);

    std::vector<double> ours_cold, theirs_cold, openssl_cold_s, ours_again, theirs_again, ours_identify,
        openssl_identify_s;
    for (int round = 0; round < rounds; ++round) {
        fs::remove_all(options.target);
        fs::remove_all(copy);
        ours_cold.push_back(seconds_of([&] {
            if (import_sources(options, db).status != ImportStatus::ok) throw std::runtime_error("import failed");
        }));
        theirs_cold.push_back(seconds_of([&] { shell(peer_cold); }));
        fs::remove_all(copy);
        openssl_cold_s.push_back(seconds_of([&] { shell(openssl_cold); }));
        ours_again.push_back(seconds_of([&] {
            const ImportResult result = import_sources(options, db);
            if (result.status != ImportStatus::ok || result.editions[0].files_copied != 0)
                throw std::runtime_error("re-import copied files");
        }));
        theirs_again.push_back(seconds_of([&] { shell(peer_again); }));
        ours_identify.push_back(seconds_of([&] {
            if (!identify(*cd, db, {}).complete()) throw std::runtime_error("identify found the CD incomplete");
        }));
        openssl_identify_s.push_back(seconds_of([&] { shell(openssl_identify); }));
    }
    std::printf("%llu MB in %zu files, %d rounds, %zu threads, median seconds\n",
                static_cast<unsigned long long>(megabytes), edition.files.size(), rounds, vlm::core::work_threads());
    std::printf("cold import %.3f  vs sha256sum + cp -r + sha256sum %.3f  ratio %.2f\n", median(ours_cold),
                median(theirs_cold), median(ours_cold) / median(theirs_cold));
    std::printf("cold import %.3f  vs openssl + cp -r + sync + openssl %.3f  ratio %.2f\n", median(ours_cold),
                median(openssl_cold_s), median(ours_cold) / median(openssl_cold_s));
    std::printf("re-import   %.3f  vs sha256sum %.3f  ratio %.2f\n", median(ours_again), median(theirs_again),
                median(ours_again) / median(theirs_again));
    std::printf("identify    %.3f  vs openssl dgst -sha256 %.3f  ratio %.2f\n", median(ours_identify),
                median(openssl_identify_s), median(ours_identify) / median(openssl_identify_s));
    return 0;
}
