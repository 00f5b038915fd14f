// The tables of the program file come from the player's copy, which may be patched or damaged.
// Only known builds are read, so the input is made into one: a build table of our own records
// its size and digest with each known layout, moved so that the data segment starts 4 KiB into
// the file. The input is then the header and name templates followed by the data segment, and
// no large padding has to be hashed for every run.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <vlm/core/sha256.hpp>
#include <vlm/formats/exe_dgroup.hpp>
#include <vlm/world/exe_tables.hpp>
#include <vlm/world/sprite_resolver.hpp>

#include "fuzz_support.hpp"

namespace {

using namespace vlm::world;
using vlm::fuzz::check;
using vlm::fuzz::refused_or_read;

constexpr std::uint64_t segment_base = 4096;

void use_tables(const GameTables& tables) {
    for (const auto* windows :
         {&tables.transport_windows, &tables.city_windows, &tables.tool_windows, &tables.text_windows}) {
        for (const DgroupWindow& window : *windows) {
            const auto end = std::uint32_t{window.ds} + static_cast<std::uint32_t>(window.bytes.size());
            // Windows may overlap (texts of other builds are filed under the reference offsets), so
            // only the presence of a byte is certain.
            if (!window.bytes.empty()) check(dgroup_byte(*windows, window.ds).has_value());
            (void)dgroup_word(*windows, static_cast<std::int32_t>(end) - 1);
            (void)dgroup_text(*windows, window.ds);
        }
    }
    refused_or_read([&] {
        const SpriteResolver resolver(tables, {});
        for (std::uint16_t id = 0; id < 512; ++id)
            (void)resolver.resolve(id, id % 128, id / 4 % 128, id % 8, id);
        for (std::size_t k = 0; k < building_ids; ++k)
            for (std::uint32_t q = 0; q < footprint_height(tables.footprints[k]); ++q)
                for (std::uint32_t p = 0; p < footprint_width(tables.footprints[k]); ++p)
                    (void)resolver.footprint_piece(k, p, q);
    });
}

} // namespace

VLM_FUZZ_QUIET_LOGGING

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const std::string digest = vlm::core::sha256_hex(bytes);
    std::vector<vlm::formats::ExeLayout> layouts;
    for (const auto& build : vlm::formats::exe_builds()) {
        if (std::any_of(layouts.begin(), layouts.end(), [&](const auto& l) { return l.name == build.layout.name; }))
            continue;
        layouts.push_back(build.layout);
        layouts.back().ds_base = segment_base;
    }
    for (const vlm::formats::ExeLayout& layout : layouts) {
        const vlm::formats::ExeBuild build{layout.name, size, digest, layout};
        const std::span<const vlm::formats::ExeBuild> builds(&build, 1);
        check(is_known_exe(bytes, builds));
        refused_or_read([&] { use_tables(read_exe_tables(bytes, "_.EXE", builds)); });
    }
    // A file that matches no build is refused whatever it holds.
    refused_or_read([&] {
        (void)read_exe_tables(bytes, "_.EXE", vlm::formats::exe_builds());
        check(is_known_exe(bytes, vlm::formats::exe_builds()));
    });
    return 0;
}
