// The tile directory and the sprite sheets come from the player's copy and from mods. The input
// is tried as a directory and as a sheet, with a directory made of its own first bytes, so
// offsets and heights nobody checked meet a sheet of any size.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include <vlm/formats/sprite.hpp>

#include "fuzz_support.hpp"

namespace {

using namespace vlm::formats;
using vlm::fuzz::check;
using vlm::fuzz::refused_or_read;

constexpr std::size_t directory_size = 4096;

void check_sprite(const Sprite& sprite) {
    check(sprite.width == SpriteSheet::row_bytes);
    check(sprite.pixels.size() == std::size_t{sprite.width} * sprite.height);
    for (const unsigned parity : {0u, 1u}) {
        const Sprite half = shrink_half(sprite, parity);
        check(half.width == sprite.width / 2 && half.height == sprite.height / 2);
        check(half.pixels.size() == std::size_t{half.width} * half.height);
    }
}

} // namespace

VLM_FUZZ_QUIET_LOGGING

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const vlm::fuzz::MemorySource source(bytes);

    refused_or_read([&] {
        const TileDirectory directory = read_tile_dat(source);
        check(directory.used() <= directory.size());
        refused_or_read([&] { (void)directory.entry(directory.size()); });
    });

    std::vector<std::uint8_t> own(directory_size, 0);
    std::copy_n(data, std::min(size, directory_size), own.begin());
    const vlm::fuzz::MemorySource own_source(own, "TILE.DAT");
    const TileDirectory directory = read_tile_dat(own_source);
    // One sheet index per input keeps the runs quick; the row count picks it so every index is met.
    const std::uint64_t index = size / SpriteSheet::row_bytes % (SpriteSheet::max_index + 1);
    refused_or_read([&] {
        const SpriteSheet sheet(index, source);
        check(sheet.size() == size);
        const std::uint64_t first = index * TileDirectory::sprites_per_sheet;
        for (std::uint64_t id = first; id < first + TileDirectory::sprites_per_sheet; ++id)
            refused_or_read([&] { check_sprite(sheet.sprite(directory, id)); });
        // A sprite of another sheet is refused, never read from this one.
        refused_or_read([&] { (void)sheet.sprite(directory, (first + 64) % directory.size()); });
    });
    refused_or_read([&] { (void)SpriteSheet(SpriteSheet::max_index + 1, source); });
    return 0;
}
