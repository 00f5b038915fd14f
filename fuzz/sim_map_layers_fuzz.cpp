// A map's cell layers come from save folders, map files and mods, and its extension block and
// piece layer from saves this program wrote but players may damage. The input is repeated over
// every original layer file; its first byte asks for an extension block and a piece layer, shaped
// so that most of them pass the size checks (or raw, to try those checks), and then names cells to
// change. Whatever is loaded and changed must write out to a block that loads back the same.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include <vlm/sim/transport/map_layers.hpp>

#include "fuzz_support.hpp"

namespace {

using vlm::fuzz::check;
using vlm::fuzz::Repeat;
using vlm::sim::transport::MapLayers;

// The header, the row count and the cells' high index bytes kept below the rows the count gives.
std::vector<std::uint8_t> shaped_extension(Repeat& in) {
    const std::size_t rows = MapLayers::original_rows + (in.next() | in.next() << 8) % 2048;
    std::vector<std::uint8_t> block = {'V', 'L', 'M', 'X'};
    for (int shift = 0; shift < 32; shift += 8)
        block.push_back(static_cast<std::uint8_t>(rows >> shift));
    const std::size_t highs = rows / MapLayers::original_rows;
    for (std::size_t i = 0; i < MapLayers::cells; ++i)
        block.push_back(static_cast<std::uint8_t>(in.next() % highs));
    const std::vector<std::uint8_t> rest = in.take(18 * (rows - MapLayers::original_rows));
    block.insert(block.end(), rest.begin(), rest.end());
    return block;
}

} // namespace

VLM_FUZZ_QUIET_LOGGING

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    Repeat in(bytes);
    const std::uint8_t options = in.next();

    auto layers = std::make_unique<MapLayers>();
    constexpr std::size_t cells = MapLayers::cells;
    const auto mb = in.take(cells), mr = in.take(2 * cells), mh = in.take(cells), ma = in.take(cells);
    const auto db = in.take(MapLayers::original_rows * MapLayers::cell_levels);
    const auto dr = in.take(MapLayers::track_row_count * MapLayers::track_levels);
    const auto dc = in.take(layers->uses.size() * 2);
    check(layers->assign_files(mb, mr, mh, ma, db, dr, dc));
    // One file a byte short is refused and leaves the layers as they were.
    const MapLayers assigned = *layers;
    check(!layers->assign_files(mb, std::span(mr).first(mr.size() - 1), mh, ma, db, dr, dc));
    check(*layers == assigned);

    if (options & 1) {
        const std::vector<std::uint8_t> block = options & 2 ? shaped_extension(in) : in.take(in.next() * 97);
        const bool loaded = layers->load_extension(block);
        if (!loaded) check(*layers == assigned);
        if (loaded && !block.empty() && block.size() > MapLayers::extension_header)
            check(layers->extension_block() == block);
    }
    (void)layers->load_extension(bytes);
    if (options & 4) {
        const bool whole = options & 8;
        const std::vector<std::uint8_t> piece = in.take(whole ? 2 * cells : in.next());
        const bool loaded = layers->load_piece_bytes(piece);
        check(loaded == (piece.empty() || whole));
        if (loaded) check(layers->piece_layer_bytes().empty() || layers->piece_layer_bytes() == piece);
    }
    (void)layers->load_piece_bytes(bytes);
    layers->unlimited = options & 16;
    // DC.DAT's counts are not trusted: every reader of a map recounts them, as here.
    layers->recount_uses();
    layers->trim_catalogue();

    // Changes by the input, on the map and off it.
    for (int i = 0; i < 24; ++i) {
        const int x = static_cast<int>(in.next() % 136) - 4;
        const int y = static_cast<int>(in.next() % 136) - 4;
        const int level = static_cast<int>(in.next() % 20) - 2;
        const std::uint8_t value = in.next();
        switch (in.next() % 4) {
        case 0:
            if (layers->set_cell_sprite(x, y, level, value)) check(layers->catalogue_byte(x, y, level) == value);
            break;
        case 1:
            if (layers->set_track_sprite(x, y, level, value)) check(layers->track_byte(x, y, level) == value);
            break;
        case 2:
            if (layers->set_piece_entry(x, y, static_cast<std::uint16_t>(value | in.next() << 8)))
                check(MapLayers::on_map(x, y));
            break;
        default:
            (void)layers->piece_on_level(x, y, level);
            (void)layers->ground_level(x, y);
            (void)layers->top_corner_height(x, y);
            break;
        }
        check(layers->row_count() <= MapLayers::max_rows);
    }
    (void)layers->used_catalogue_rows();
    (void)layers->over_original_capacity(in.next(), in.next());

    // What was loaded and changed writes out and loads back as the same layers, unless the map
    // files had cells naming rows past the catalogue, which an extension block refuses.
    bool consistent = true;
    for (int y = 0; y < MapLayers::size; ++y)
        for (int x = 0; x < MapLayers::size; ++x)
            consistent = consistent && layers->catalogue_index(x, y) < layers->row_count();
    auto again = std::make_unique<MapLayers>(*layers);
    again->reset_extension();
    const bool reloaded = again->load_extension(layers->extension_block());
    check(reloaded || !consistent);
    check(again->load_piece_bytes(layers->piece_layer_bytes()));
    if (reloaded) check(*again == *layers);

    const auto before = std::make_unique<MapLayers>(*layers);
    if (layers->compact_catalogue() && before->row_count() > MapLayers::original_rows) {
        check(layers->row_count() == MapLayers::original_rows && layers->extension_block().empty());
        // Every cell keeps its stack; one that named no row still names none.
        constexpr std::size_t row = MapLayers::cell_levels;
        for (int y = 0; y < MapLayers::size; ++y)
            for (int x = 0; x < MapLayers::size; ++x) {
                const std::size_t was = before->catalogue_index(x, y), now = layers->catalogue_index(x, y);
                if (was >= before->row_count()) {
                    check(now == was);
                    continue;
                }
                check(now < MapLayers::original_rows);
                check(std::memcmp(&layers->catalogue[now * row], &before->catalogue[was * row], row) == 0);
            }
    }
    return 0;
}
