// Map and save folders come from the player's copy and from mods. Their files have fixed sizes, so
// what matters is their contents: the input is repeated over every file of a map (and the
// optional layers its first byte asks for), and the cells it names are read with every accessor.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include <vlm/world/map_data.hpp>
#include <vlm/world/sprite_resolver.hpp>

#include "fuzz_support.hpp"

namespace {

using namespace vlm::world;
using vlm::fuzz::check;
using vlm::fuzz::refused_or_read;
using vlm::fuzz::Repeat;

constexpr std::size_t cells = map_cells;

/// Resolver tables that pass the resolver's checks, with modes and footprints from the input.
GameTables tables_from(Repeat& in) {
    GameTables tables;
    std::size_t pieces = 0;
    for (std::size_t k = 0; k < building_ids; ++k) {
        tables.variant_modes[k] = in.next() % 3;
        // Building pieces need a footprint at least one cell on each side.
        std::uint8_t footprint = in.next();
        if ((footprint & 0x0F) == 0) footprint |= 0x01;
        if ((footprint & 0xF0) == 0) footprint |= 0x10;
        tables.footprints[k] = footprint;
        pieces += footprint_width(tables.footprints[k]) * footprint_height(tables.footprints[k]);
    }
    for (std::size_t i = 0; i < pieces; ++i)
        tables.piece_words.push_back(static_cast<std::uint16_t>(in.next() | in.next() << 8));
    return tables;
}

// A cell whose pieces the tables do not hold is refused; the next cell is read all the same.
void read_cell(const MapData& map, const SpriteResolver& resolver, std::int32_t x, std::int32_t y,
               std::vector<CellSprite>& sprites) {
    refused_or_read([&] {
        (void)map.cell_type(x, y);
        (void)map.track_index(x, y);
        (void)map.building_state(x, y);
        const CornerHeights heights = map.corner_heights(x, y);
        check(heights.lowest() <= heights.highest());
        for (const bool skip_54 : {false, true}) {
            for (const CellStackEntry& entry : map.cell_stack(x, y, skip_54))
                (void)map.piece_anchor(x, y, static_cast<std::int32_t>(entry.level));
            map.cell_sprites(x, y, resolver, skip_54, sprites);
        }
    });
}

} // namespace

VLM_FUZZ_QUIET_LOGGING

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Repeat in(std::span<const std::uint8_t>(data, size));
    const std::uint8_t options = in.next();
    const bool typed = options & 1;

    MapFiles files;
    files.mb = in.take(cells);
    files.mr = in.take(2 * cells);
    files.mh = in.take(cells);
    files.ma = in.take(cells);
    files.db = in.take(typed ? 8192 + 16 * (options >> 5) : 8192);
    files.dr = in.take(12288);
    files.dc = in.take(3072);
    files.av = in.take(7168);
    if (options & 2) files.at = in.take(52 * vehicle_record_size);
    if (typed) files.type_layer = in.take(cells);
    if (options & 4)
        for (std::size_t i = 0; i < cells; ++i)
            files.piece_layer.push_back(static_cast<std::uint16_t>(in.next() | in.next() << 8));
    if (options & 8) files.extra_vehicles = in.take(vehicle_record_size * (1 + in.next() % 4));

    GameTables tables = tables_from(in);
    std::vector<std::uint8_t> tv;
    if (options & 16) tv = in.take(SpriteResolver::tv_size);
    const SpriteResolver resolver(std::move(tables), std::move(tv));

    MapData map(std::move(files), "MAP");
    map.rotated = in.next() & 1;
    std::vector<CellSprite> sprites;
    read_cell(map, resolver, 0, 0, sprites);
    read_cell(map, resolver, map_side - 1, map_side - 1, sprites);
    for (int i = 0; i < 48; ++i)
        read_cell(map, resolver, in.next() % map_side, in.next() % map_side, sprites);
    for (const auto& cell : {std::pair{-1, 0}, {0, map_side}, {map_side, -5}})
        refused_or_read([&] { (void)map.height(cell.first, cell.second); });

    check(map.cell_type_counts().size() >= 1024);
    refused_or_read([&] { (void)map.vehicle_cars(); });
    refused_or_read([&] { (void)map.summary(); });

    // Each file at a wrong size is refused.
    refused_or_read([&] {
        MapFiles short_files = map.files;
        short_files.mh.pop_back();
        (void)MapData(std::move(short_files), "MAP");
    });
    return 0;
}
