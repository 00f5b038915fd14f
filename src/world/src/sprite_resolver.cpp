/*
 * Picks the sprite that stands for an id at a given map position. The constructor checks the
 * tables and works out where each building's words begin in the shared piece table. variant then
 * uses the id's mode to keep the id, choose a scatter sprite by a hash of the position, or choose
 * the building piece that falls on the cell. mirror can afterwards swap a sprite for a flipped one
 * through the TV.DAT table.
 */
#include <vlm/world/sprite_resolver.hpp>

#include <vlm/core/log.hpp>
#include <vlm/formats/format_error.hpp>

namespace vlm::world {
namespace {

using formats::throw_format_error;

constexpr std::uint16_t piece_mode = 2;
constexpr std::uint16_t scatter_mode = 1;

/// Scatter kinds of the building ids are their id minus 178.
constexpr std::int32_t scatter_kind_of(std::size_t k) {
    return static_cast<std::int32_t>(k) + first_building_id - 178;
}

// Must list the same kinds as the switch in scatter, which returns 0 for others.
bool scatter_defined(std::int32_t kind) {
    return kind == 1 || kind == 6 || kind == 10 || kind == 11 || kind == 30;
}

} // namespace

SpriteResolver::SpriteResolver(GameTables tables, std::vector<std::uint8_t> tv)
    : tables_(std::move(tables)), tv_(std::move(tv)) {
    if (!tv_.empty() && tv_.size() != tv_size)
        throw_format_error("TV.DAT must be ", tv_size, " bytes, found ", tv_.size());

    std::uint64_t sum = 0;
    for (std::size_t k = 0; k < building_ids; ++k) {
        // Footprints lie one after another, whatever their mode: sizes 2 x 2, 3 x 1 and 1 x 1
        // start at words 0, 4 and 7. Skipping one would shift the buildings after it.
        piece_start_[k] = sum;
        const std::uint8_t footprint = tables_.footprints[k];
        const std::uint32_t w = footprint_width(footprint);
        const std::uint32_t h = footprint_height(footprint);
        sum += std::uint64_t{w} * h;
        const std::uint16_t mode = tables_.variant_modes[k];
        const auto id = first_building_id + k;
        if (mode > piece_mode) throw_format_error("variant mode of id ", id, " is ", mode, ", expected 0..2");
        if (mode == piece_mode) {
            if (w == 0 || h == 0)
                throw_format_error("building id ", id, " has footprint byte ", footprint, " (width ", w, ", height ", h,
                                   ")");
            if (tables_.piece_words.size() < sum)
                throw_format_error("building id ", id, " needs piece words up to ", sum, " but the table has ",
                                   tables_.piece_words.size());
        }
        // The renderer resolves every visible cell each frame: say it once here rather than once per cell.
        if (mode == scatter_mode && !scatter_defined(scatter_kind_of(k))) {
            // One bit per building, read by variant to keep such ids; k must stay below 32.
            undefined_scatter_ |= 1u << k;
            VLM_LOG("world", warn, "scatter id {:#x} has kind {}, which is not defined; kept", id, scatter_kind_of(k));
        }
    }
}

std::uint16_t SpriteResolver::variant_mode(std::uint16_t id) const {
    if (id < first_building_id || id >= first_building_id + building_ids) return 0;
    return tables_.variant_modes[id - first_building_id];
}

std::uint16_t SpriteResolver::variant(std::uint16_t id, std::int32_t x, std::int32_t y, std::int32_t level,
                                      std::uint16_t cell_word) const {
    if (!has_variants(id)) return id;
    // Ids below the building range have no mode entry and share scatter kind 30.
    if (id < first_building_id) return scatter(30, x, y, cell_word);
    const std::size_t k = id - first_building_id;
    switch (tables_.variant_modes[k]) {
    case scatter_mode:
        if (undefined_scatter_ & (1u << k)) return id;
        return scatter(scatter_kind_of(k), x, y, cell_word);
    case piece_mode:
        return building_piece(k, x, y, level);
    default:
        return id;
    }
}

// A table entry counts from the start of the id's block of 64: id 130 with entry 5 gives 128 + 5 =
// 133, mirrored. Entry 255, an id past the table or an empty table leaves the sprite as it is.
ResolvedSprite SpriteResolver::mirror(std::uint16_t id) const {
    if (!tv_.empty() && id < tv_size && tv_[id] != 255)
        return {static_cast<std::uint16_t>((id & 0xFFC0) + tv_[id]), true};
    return {id, false};
}

// Lays the footprint over the whole grid as a repeating pattern, so neighbouring cells get
// neighbouring pieces without a stored anchor. For a 2 x 3 footprint, cell (10, 20) at level 2 has
// y1 = 16, p = 0 and q = 1, hence word 2 of the building.
std::uint16_t SpriteResolver::building_piece(std::size_t k, std::int32_t x, std::int32_t y, std::int32_t level) const {
    if (k >= building_ids) throw_format_error("building index ", k, " is outside 0..", building_ids - 1);
    const std::uint8_t footprint = tables_.footprints[k];
    const std::int64_t w = footprint_width(footprint);
    const std::int64_t h = footprint_height(footprint);
    const auto id = first_building_id + k;
    if (w == 0 || h == 0)
        throw_format_error("building id ", id, " has footprint byte ", footprint, " (width ", w, ", height ", h, ")");
    // 64-bit, so that no position or level can overflow; division and remainder truncate toward zero.
    const std::int64_t y1 = std::int64_t{y} - 2 * std::int64_t{level};
    // Adding 1000 * w leaves the remainder unchanged but keeps the dividend positive for ordinary
    // positions; farther out p or q can be negative and is refused below.
    const std::int64_t p = (x + y1 - y1 / 2 + 1000 * w) % w;
    const std::int64_t q = (y1 / 2 + 1000 * h - x) % h;
    const std::int64_t i = static_cast<std::int64_t>(piece_start_[k]) + p + w * q;
    const auto count = static_cast<std::int64_t>(tables_.piece_words.size());
    if (p < 0 || q < 0 || i >= count)
        throw_format_error("building id ", id, " at (", x, ", ", y, ") level ", level, ": piece index ", i, " (p ", p,
                           ", q ", q, ") outside the table of ", count, " words");
    return tables_.piece_words[static_cast<std::size_t>(i)];
}

std::uint16_t SpriteResolver::footprint_piece(std::size_t k, std::uint32_t p, std::uint32_t q) const {
    if (k >= building_ids) throw_format_error("building index ", k, " is outside 0..", building_ids - 1);
    const std::uint8_t footprint = tables_.footprints[k];
    const std::uint32_t w = footprint_width(footprint);
    const std::uint32_t h = footprint_height(footprint);
    const std::uint64_t i = piece_start_[k] + p + std::uint64_t{w} * q;
    // Testing i alone is not enough: in a 2-wide footprint p 2, q 0 would pass as piece (0, 1).
    if (p >= w || q >= h || i >= tables_.piece_words.size())
        throw_format_error("building id ", first_building_id + k, ": piece (p ", p, ", q ", q, ") is outside its ", w,
                           " x ", h, " footprint or the table of ", tables_.piece_words.size(), " words");
    return tables_.piece_words[i];
}

// Depends on the position alone, so a cell keeps its look from frame to frame. Cell (5, 3) gives
// (1 + 54) / 7 = 7 and 5 * 4 / 3 = 6, together 13; kind 30 then yields 48 + 13 % 3 = 49.
std::int32_t SpriteResolver::scatter_hash(std::int32_t x, std::int32_t y) {
    const std::int64_t a = (std::int64_t{x & y} + 18 * std::int64_t{y}) / 7;
    const std::int64_t b = (std::int64_t{x} * ((y & 3) + 1)) / 3;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a + b));
}

std::uint16_t SpriteResolver::scatter(std::int32_t kind, std::int32_t x, std::int32_t y, std::uint16_t cell_word) {
    const std::int32_t h = scatter_hash(x, y);
    std::int32_t result = 0;
    switch (kind) {
    case 1:
        result = 396 + h % 4;
        break;
    case 6: {
        const std::int32_t selector = cell_word >> 14;
        // Selectors 0 to 2 name sprites 408 to 410 directly; 3 leaves the choice among 411 to 413
        // to the hash.
        result = selector < 3 ? 408 + selector : 411 + h % 3;
        break;
    }
    case 10:
        result = 432 + h % 5;
        break;
    case 11:
        // The four results are 422, 423, 430 and 431.
        result = 422 + 8 * ((h % 4) / 2) + h % 2;
        break;
    case 30:
        result = 48 + h % 3;
        break;
    default:
        return 0;
    }
    return static_cast<std::uint16_t>(result);
}

} // namespace vlm::world
