// Installer archives come from the player's own copies. Every archive that is read has each entry
// extracted; the Implode decoder is also fed the input directly, with its options and output
// size taken from the first three bytes.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <vlm/formats/pak_archive.hpp>

#include "fuzz_support.hpp"

namespace {

using namespace vlm::formats;
using vlm::fuzz::check;
using vlm::fuzz::refused_or_read;

} // namespace

VLM_FUZZ_QUIET_LOGGING

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    refused_or_read([&] {
        const PakArchive pak = read_pak_archive(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), "fuzz.pak");
        for (const PakEntry& entry : pak.entries())
            refused_or_read([&] { check(pak.extract(entry).size() == entry.unpacked_size); });
    });
    if (size >= 3) {
        const std::uint64_t wanted = std::uint64_t{data[1]} << 8 | data[2];
        refused_or_read([&] {
            const auto out = explode(bytes.subspan(3), wanted, data[0] & 1, data[0] & 2, "fuzz");
            check(out.size() == wanted);
        });
    }
    return 0;
}
