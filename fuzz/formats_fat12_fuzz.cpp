// Floppy images come from the player's own copies. Every image that opens has each file read
// whole through its cluster chain.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include <vlm/formats/fat12.hpp>

#include "fuzz_support.hpp"

namespace {

using namespace vlm::formats;
using vlm::fuzz::check;
using vlm::fuzz::refused_or_read;

} // namespace

VLM_FUZZ_QUIET_LOGGING

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto source = std::make_shared<vlm::fuzz::MemorySource>(std::span<const std::uint8_t>(data, size));
    refused_or_read([&] {
        const Fat12 fat = Fat12::open(source);
        check(fat.files().size() <= Fat12::entry_limit);
        // A file cannot hold more bytes than the image; bigger claims must be refused by the reads.
        std::vector<std::uint8_t> buffer;
        for (const FatFile& file : fat.files()) {
            refused_or_read([&] {
                buffer.resize(std::min<std::uint64_t>(file.size, size));
                fat.read(file, 0, buffer);
            });
            if (file.size != 0) {
                std::uint8_t last = 0;
                refused_or_read([&] { fat.read(file, file.size - 1, std::span(&last, 1)); });
            }
            refused_or_read([&] { fat.read(file, file.size, std::span(buffer.data(), buffer.empty() ? 0 : 1)); });
            refused_or_read([&] {
                const auto chain = fat.cluster_chain(file.first_cluster, file.path);
                (void)fat.read_clusters(chain, file.size);
            });
        }
    });
    return 0;
}
