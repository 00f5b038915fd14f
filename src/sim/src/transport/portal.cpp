/*
 * Turns a straight track piece at the edge of the map into a portal, or a portal back into track,
 * for a fee. portal_build first runs the build or remove check, then works out the fee, tests the
 * cash, sets the piece and last books the cost. Each step can end the call with its own mark in
 * the PortalResult. The checks use view coordinates as well as map cells, so what counts as the
 * edge depends on the level.
 */
#include <vlm/sim/transport/portal.hpp>

#include <algorithm>
#include <limits>

#include <vlm/core/log.hpp>
#include <vlm/sim/economy.hpp>
#include <vlm/sim/rule_options.hpp>
#include <vlm/sim/transport/track_build.hpp>

namespace vlm::sim {

bool RuleOptions::portals_enabled() const {
    return modern && tweak_player_portals;
}

// The size class is clamped to 0 to 4 and the sum formed in 64 bits: class 7 with a class amount
// of 100 and a base amount of 500 costs 4 * 100 + 500 = 900. Negative settings cannot give a
// negative fee.
std::int32_t RuleOptions::portal_fee(int size_class) const {
    const std::int64_t fee =
        std::int64_t{std::clamp(size_class, 0, 4)} * tweak_player_portals_class_amount + tweak_player_portals_amount;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(fee, 0, std::numeric_limits<std::int32_t>::max()));
}

std::int32_t RuleOptions::portal_removal_fee(int size_class) const {
    // The divisor is raised to at least 1, so a setting of 0 does not divide by zero. The division
    // drops the remainder.
    return portal_fee(size_class) / std::max(params.construction_remove_divisor, 1);
}

} // namespace vlm::sim

namespace vlm::sim::transport {

namespace {

constexpr std::uint8_t first_straight = 64, last_straight = 67;
constexpr int top_level = 11;

/// Message pairs of the portal tool.
constexpr std::array<std::uint8_t, 2> build_refused{20, 79}, removal_refused{20, 40}, vehicle_there{20, 99},
    track_catalogue_full{35, 209};

// Pieces 64 to 67 give directions 0 to 3, any other piece -1.
int straight_dir(std::uint8_t piece) {
    return piece >= first_straight && piece <= last_straight ? piece - first_straight : -1;
}

bool on_map_border(int x, int y) {
    return MapLayers::on_map(x, y) && (x <= 1 || y <= 1 || x >= 126 || y >= 126);
}

// Columns count half cells, because odd rows sit half a cell to the right.
int view_column(int x, int y) {
    return 2 * x + (y & 1);
}

// Each level lifts a cell by two rows in the view.
int view_row(int y, int level) {
    return y - 2 * level;
}

bool in_view_area(int x, int y, int level) {
    const int column = view_column(x, y), row = view_row(y, level);
    return column >= 2 && column <= 250 && row >= 0 && row <= 114;
}

// True if either of the next two cells in this direction leaves the map or the view area; the
// level stays the same for both steps.
bool leads_off_map(const Network& network, int x, int y, int level, int dir) {
    Cell cell{x, y};
    for (int step = 0; step < 2; ++step) {
        cell = step_cell(network.tables, cell.x, cell.y, dir);
        if (!MapLayers::on_map(cell.x, cell.y) || !in_view_area(cell.x, cell.y, level)) return true;
    }
    return false;
}

PortalRefusal common_check(const Network& network, int x, int y, int level) {
    if (!network.rules.portals_enabled()) return PortalRefusal::disabled;
    if (level > top_level || level < 0 || !is_edge_cell(x, y, level)) return PortalRefusal::outside;
    if (station_at(network, x, y, level).station >= 0) return PortalRefusal::station;
    if (network.vehicle_at(x, y, level, Network::vehicle_count) >= 0) return PortalRefusal::vehicle;
    return PortalRefusal::ok;
}

// Picks the direction for the track that replaces a portal. A straight neighbour that points at
// this cell wins: piece 66 at step 6 has direction 2, which equals 6 & 3. Failing that, the odd
// steps are searched for other track and then for another portal, giving 1 or 3, or -1 if there is
// nothing to join.
int restored_track_dir(const Network& network, int x, int y, int level) {
    for (int i = 0; i < 8; ++i) {
        const Cell n = step_cell(network.tables, x, y, i);
        if (MapLayers::on_map(n.x, n.y) && straight_dir(network.piece_at(n.x, n.y, level)) == (i & 3)) return i & 3;
    }
    const auto diagonal_side = [&](auto accepts) {
        for (const int i : {1, 3, 5, 7}) {
            const Cell n = step_cell(network.tables, x, y, i);
            if (MapLayers::on_map(n.x, n.y) && accepts(network.piece_at(n.x, n.y, level)))
                return i == 1 || i == 5 ? 1 : 3;
        }
        return -1;
    };
    const int track =
        diagonal_side([&](std::uint8_t piece) { return piece != Network::no_piece && network.piece_kind(piece) > 0; });
    if (track >= 0) return track;
    return diagonal_side([](std::uint8_t piece) { return piece == portal_piece; });
}

std::array<std::uint8_t, 2> refusal_message(PortalRefusal refusal, bool remove) {
    switch (refusal) {
    case PortalRefusal::ok:
    // No message pair belongs to these two, so both bytes are 0.
    case PortalRefusal::disabled:
        return {};
    case PortalRefusal::vehicle:
        return vehicle_there;
    case PortalRefusal::outside:
    case PortalRefusal::station:
        return remove ? removal_refused : build_refused;
    case PortalRefusal::no_portal:
        return removal_refused;
    default:
        return build_refused;
    }
}

} // namespace

std::string_view refusal_name(PortalRefusal refusal) {
    // The names must stay in the order of the PortalRefusal values, as they are looked up by
    // index.
    constexpr std::array<std::string_view, 8> names = {"ok",      "disabled", "outside", "not_straight",
                                                       "no_exit", "station",  "vehicle", "no_portal"};
    const auto index = static_cast<std::size_t>(refusal);
    return index < names.size() ? names[index] : "?";
}

bool is_edge_cell(int x, int y, int level) {
    if (!MapLayers::on_map(x, y)) return false;
    const int column = view_column(x, y), row = view_row(y, level);
    // A cell inside the map can still be an edge cell on a high level: (60, 21) at level 10 has
    // view row 1, at level 0 it has row 21.
    return on_map_border(x, y) || row < 2 || row > 112 || column < 4 || column > 248;
}

PortalRefusal portal_build_check(const Network& network, int x, int y, int level) {
    const PortalRefusal common = common_check(network, x, y, level);
    if (common != PortalRefusal::ok) return common;
    const int d = straight_dir(network.piece_at(x, y, level));
    if (d < 0) return PortalRefusal::not_straight;
    // d and d + 4 are the two ends of the same track, and one of them leading off the map is
    // enough.
    return leads_off_map(network, x, y, level, d) || leads_off_map(network, x, y, level, d + 4)
               ? PortalRefusal::ok
               : PortalRefusal::no_exit;
}

PortalRefusal portal_remove_check(const Network& network, int x, int y, int level) {
    const PortalRefusal common = common_check(network, x, y, level);
    if (common != PortalRefusal::ok) return common;
    return network.piece_at(x, y, level) == portal_piece ? PortalRefusal::ok : PortalRefusal::no_portal;
}

PortalCandidate portal_candidate(const Network& network, Cell start, Cell end, int level) {
    // The end of the drag is tried first, so it wins when both cells qualify.
    for (const Cell cell : {end, start})
        if (portal_build_check(network, cell.x, cell.y, level) == PortalRefusal::ok) return {cell, level, true};
    return {};
}

PortalResult portal_build(Network& network, GameState& state, int x, int y, int level, bool remove, bool free) {
    PortalResult result;
    const char* action = remove ? "remove" : "build";
    result.refusal = remove ? portal_remove_check(network, x, y, level) : portal_build_check(network, x, y, level);
    // Only the checks set refusal. It stays ok when the cash or the catalogue stops the call, so
    // callers must also look at cannot_afford and catalogue_full.
    if (result.refusal != PortalRefusal::ok) {
        result.message = refusal_message(result.refusal, remove);
        VLM_LOG("transport", debug, "portal {} ({}, {}) L{}: refused, {}", action, x, y, level,
                refusal_name(result.refusal));
        return result;
    }
    const int c = network.city_inputs.size_class;
    result.fee = remove ? network.rules.portal_removal_fee(c) : network.rules.portal_fee(c);
    if (!free && !can_afford(state, result.fee)) {
        result.cannot_afford = true;
        VLM_LOG("transport", debug, "portal ({}, {}) L{}: {} units not affordable (cash {})", x, y, level, result.fee,
                state.cash);
        return result;
    }
    std::uint8_t piece = portal_piece;
    if (remove) {
        const int d = restored_track_dir(network, x, y, level);
        // Without a direction to restore, the cell is left empty.
        piece = d < 0 ? Network::no_piece : static_cast<std::uint8_t>(first_straight + d);
    }
    if (!network.layers.set_track_sprite(x, y, level, piece)) {
        result.catalogue_full = true;
        result.message = track_catalogue_full;
        VLM_LOG("transport", warn, "portal ({}, {}) L{}: the track catalogue is full", x, y, level);
        return result;
    }
    // The cost is booked only after the piece was set, so a full catalogue costs nothing. A free
    // call still reports the fee but books none of it.
    if (!free) {
        economy::book_expense(state, Category::trains, result.fee);
        result.booked = result.fee;
        network.player_portal_built = 1;
    }
    VLM_LOG("transport", info, "portal {} at ({}, {}) L{}: piece {:#04x}, {} units booked (size class {})",
            remove ? "removed" : "built", x, y, level, piece, result.booked, c);
    return result;
}

} // namespace vlm::sim::transport
