/*
 * Finds, removes, moves and transfers piles of goods that live in the map's track layer, one byte
 * per cell and level, where 251 to 254 means a pile of one to four units and 255 means no track. A
 * pile picked with goods_at is only a snapshot, so removing or moving it reads the track byte
 * again and fails when no pile is there. Bulk transfers go through pile_spread, which walks a
 * spiral of cells and lets pile_transfer handle each one. The map layers hold all the state.
 */
#include <vlm/sim/city/goods.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>

#include <vlm/core/log.hpp>
#include <vlm/sim/city/buildings.hpp>
#include <vlm/sim/city/detail.hpp>
#include <vlm/sim/transport/network.hpp>

namespace vlm::sim::city {

namespace {

constexpr std::uint8_t no_track = 255;
constexpr std::uint8_t one_unit = 251;
constexpr std::uint8_t four_units = 254;

bool is_pile(std::uint8_t track) {
    return track >= one_unit && track <= four_units;
}

/// The ground kinds goods are taken from and searched on.
bool goods_ground(std::uint8_t sprite) {
    return sprite == 1 || sprite == 11;
}

/// Walks the square spiral round a cell (rings of two legs of r steps, turning after each leg) and
/// calls `visit` with each cell until it answers true or `rings` rings are done.
template <typename Visit>
void walk_spiral(const transport::Tables& tables, transport::Cell cell, int rings, Visit visit) {
    // The walk steps before it visits, so the start cell itself is not passed to `visit`. Two legs
    // per ring make rings * (rings + 1) cells, 42 for six rings. Nothing stops it at the map's
    // edge, so `visit` has to check the cell.
    int direction = 1;
    for (int ring = 1; ring <= rings; ++ring)
        for (int leg = 0; leg < 2; ++leg) {
            for (int step = 0; step < ring; ++step) {
                cell = transport::step_cell(tables, cell.x, cell.y, direction);
                if (visit(cell)) return;
            }
            direction = (direction + 2) % 8;
        }
}

} // namespace

std::optional<GoodsPile> goods_at(const transport::Network& network, int x, int ys, int view_level) {
    const auto& layers = network.layers;
    for (int level = std::min(view_level, 11); level >= 0; --level) {
        // The cell looked at shifts two rows per level: with ys 40, level 3 tests y 46 and level 0
        // tests y 40. The highest pile wins.
        const int y = ys + 2 * level;
        if (!transport::MapLayers::on_map(x, y)) continue;
        if (view_level >= 12 && level < detail::cell_ground_level(layers, x, y)) return std::nullopt;
        const std::uint8_t track = layers.track_byte(x, y, level);
        if (track == no_track) continue;
        if (!is_pile(track)) return std::nullopt;
        return GoodsPile{x, y, level, track - 250, layers.catalogue_byte(x, y, level)};
    }
    return std::nullopt;
}

bool goods_remove(transport::Network& network, const GoodsPile& pile) {
    auto& layers = network.layers;
    if (!is_pile(layers.track_byte(pile.x, pile.y, pile.level))) return false;
    return layers.set_track_sprite(pile.x, pile.y, pile.level, no_track);
}

bool goods_move(transport::Network& network, const GoodsPile& pile, transport::Cell target) {
    auto& layers = network.layers;
    const std::uint8_t track = layers.track_byte(pile.x, pile.y, pile.level);
    if (is_pile(track) && transport::MapLayers::on_map(target.x, target.y) &&
        layers.catalogue_byte(target.x, target.y, pile.level) == pile.ground &&
        layers.track_byte(target.x, target.y, pile.level) == no_track) {
        // The target is written before the source is cleared, so a refused first write leaves the
        // pile where it was.
        if (!layers.set_track_sprite(target.x, target.y, pile.level, track)) return false;
        return layers.set_track_sprite(pile.x, pile.y, pile.level, no_track);
    }
    VLM_LOG("city", warn, "goods move ({}, {}) L{} -> ({}, {}): cells not as expected", pile.x, pile.y, pile.level,
            target.x, target.y);
    return false;
}

std::optional<transport::Cell> goods_free_cell(const transport::Network& network, const City* city,
                                               const GoodsPile& pile) {
    if (!goods_ground(pile.ground)) return std::nullopt;
    const auto& layers = network.layers;
    std::optional<transport::Cell> found;
    walk_spiral(network.tables, {pile.x, pile.y}, 6, [&](transport::Cell cell) {
        if (!transport::MapLayers::on_map(cell.x, cell.y) ||
            layers.catalogue_byte(cell.x, cell.y, pile.level) != pile.ground ||
            layers.track_byte(cell.x, cell.y, pile.level) != no_track ||
            (city != nullptr && cell_reserved(*city, cell.x, cell.y)))
            return false;
        found = cell;
        return true;
    });
    return found;
}

int pile_transfer(City& city, int x, int y, int level_hint, int amount, bool take, std::uint8_t ground, bool dry_run) {
    if (!transport::MapLayers::on_map(x, y) || amount <= 0) return 0;
    amount = std::min(amount, 4);
    if (!take && cell_reserved(city, x, y)) return 0;
    auto& layers = city.network->layers;
    // A hint below 3 tries that level and the one above; a higher hint tries the cell's ground
    // level and then level 2.
    const std::array<int, 2> levels = level_hint < 3 ? std::array<int, 2>{level_hint, level_hint + 1}
                                                     : std::array<int, 2>{detail::cell_ground_level(layers, x, y), 2};
    int left = amount;
    for (const int level : levels) {
        if (left <= 0) break;
        const std::uint8_t sprite = layers.catalogue_byte(x, y, level);
        // Taking ignores the `ground` argument and accepts either goods ground; putting down needs
        // an exact match.
        if (take ? !goods_ground(sprite) : sprite != ground) continue;
        const std::uint8_t track = layers.track_byte(x, y, level);
        if (track != no_track && !is_pile(track)) continue;
        const int units = track == no_track ? 0 : track - 250;
        int n = take ? std::min(units, left) : std::min(4 - units, left);
        if (n > 0 && !dry_run) {
            const int now = take ? units - n : units + n;
            // An emptied pile becomes 255, not 250. Taking 2 from byte 253 leaves 251; putting 3
            // on 253 adds one to reach 254 and carries 2 to the next level.
            const auto written = static_cast<std::uint8_t>(now == 0 ? no_track : 250 + now);
            if (!layers.set_track_sprite(x, y, level, written)) n = 0;
        }
        left -= n;
    }
    return amount - left;
}

int pile_spread(City& city, int x, int y, int level_hint, int amount, bool take, int rings, std::uint8_t ground) {
    // The sign selects the mode: -5 asks whether five units could be transferred and writes
    // nothing, 5 transfers them. Either way the result is the part left over, so 0 means full
    // success.
    const bool dry_run = amount < 0;
    // Widened before abs, because the lowest int has no positive int counterpart.
    std::int64_t left = std::abs(std::int64_t{amount});
    if (left == 0) return 0;
    walk_spiral(city.network->tables, {x, y}, rings, [&](transport::Cell cell) {
        const int part = static_cast<int>(std::min<std::int64_t>(left, 4));
        left -= pile_transfer(city, cell.x, cell.y, level_hint, part, take, ground, dry_run);
        return left <= 0;
    });
    return static_cast<int>(std::min<std::int64_t>(left, INT32_MAX));
}

} // namespace vlm::sim::city
