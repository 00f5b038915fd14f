// Memory snapshots come from outside scripts: the manifest's text, the two memory images and the
// map files they are compared with all come from the input.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include <vlm/world/memory_snapshot.hpp>

#include "fuzz_support.hpp"

namespace {

using namespace vlm::world;
using vlm::fuzz::check;
using vlm::fuzz::refused_or_read;
using vlm::fuzz::Repeat;

} // namespace

VLM_FUZZ_QUIET_LOGGING

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The first byte gives the text's length, capped at the bytes after it; the test for an empty
    // input keeps size - 1 from wrapping.
    const std::size_t text_size = size == 0 ? 0 : std::min<std::size_t>(data[0], size - 1);
    const std::string_view text(reinterpret_cast<const char*>(data) + (size ? 1 : 0), text_size);
    refused_or_read([&] { (void)parse_dgroup_base(text, "manifest.json"); });

    // Reading starts over at the first byte, so the manifest text's bytes also shape the base and
    // the images.
    Repeat in(std::span<const std::uint8_t>(data, size));
    // The base runs from 0x64450 to 0x164440 in steps of 16, while the low image is 0x60000 to
    // 0x15F000 bytes long, so the base can lie past its end.
    const std::uint64_t base = 0x64450 + 16 * (std::uint64_t{in.next()} << 8 | in.next());
    const std::size_t low = std::size_t{in.next()} << 12;
    const std::size_t high = std::size_t{in.next()} << 10;
    const MemorySnapshot snapshot(in.take(0x60000 + low), in.take(high), base, "S");
    for (int i = 0; i < 16; ++i) {
        const std::uint64_t address = std::uint64_t{in.next()} << 16 | std::uint64_t{in.next()} << 8 | in.next();
        // Counts near the top of 64 bits make address plus count wrap: 0x1000 with UINT64_MAX - 5
        // comes to 0xFFA.
        const std::uint64_t count = in.next() % 8 == 0 ? UINT64_MAX - in.next() : in.next();
        refused_or_read([&] { check(snapshot.read(address, count).size() == count); });
        refused_or_read([&] { (void)snapshot.read_ds_u16(address); });
    }
    MapFiles files;
    files.mb = in.take(map_cells);
    files.mr = in.take(2 * map_cells);
    files.mh = in.take(map_cells);
    files.ma = in.take(map_cells);
    files.db = in.take(8192);
    files.dr = in.take(12288);
    // Declared outside the lambda so that rows added before a refusal are still checked below.
    std::vector<SnapshotLayerReport> report;
    refused_or_read([&] {
        const MapFiles taken = snapshot_map_files(files, snapshot, in.next() & 1, &report);
        check(taken.mb.size() == files.mb.size() && taken.at.size() == 3328);
    });
    for (const auto& row : report)
        check(row.differing <= row.size);
    return 0;
}
