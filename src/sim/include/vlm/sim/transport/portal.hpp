#pragma once
#include <array>
#include <cstdint>
#include <string_view>

#include <vlm/sim/game_state.hpp>
#include <vlm/sim/transport/network.hpp>

namespace vlm::sim::transport {

/// Why a portal was not built or removed.
enum class PortalRefusal : std::uint8_t {
    ok = 0,
    disabled = 1,     ///< not Modern mode, or player portals off
    outside = 2,      ///< the level is above 11, or the cell is no edge cell
    not_straight = 3, ///< building: no straight rail piece in the cell
    no_exit = 4,      ///< building: the line leaves the map within two cells in neither direction
    station = 5,
    vehicle = 6,
    no_portal = 7, ///< removal: the cell holds no portal
};

/// "ok", "disabled", ...; "?" for a value outside the enumeration.
std::string_view refusal_name(PortalRefusal refusal);

struct PortalResult {
    PortalRefusal refusal = PortalRefusal::ok;
    std::array<std::uint8_t, 2> message{}; ///< (35, 209) when the track catalogue is full
    bool cannot_afford = false;
    bool catalogue_full = false;
    std::int32_t fee = 0;
    std::int32_t booked = 0;
    bool operator==(const PortalResult&) const = default;
};

/// The portal's track piece.
inline constexpr std::uint8_t portal_piece = 8;

struct PortalCandidate {
    Cell cell;
    std::int32_t level = 0;
    bool found = false;
    bool operator==(const PortalCandidate&) const = default;
};

/// Opens (or with `remove` closes) a portal for its fee; `free`: no cash test and no booking.
PortalResult portal_build(Network& network, GameState& state, int x, int y, int level, bool remove, bool free);
PortalRefusal portal_build_check(const Network& network, int x, int y, int level);
PortalRefusal portal_remove_check(const Network& network, int x, int y, int level);
/// `end` first, then `start`: the first that takes a portal.
PortalCandidate portal_candidate(const Network& network, Cell start, Cell end, int level);
/// A cell at the edge of the map or of its drawn area at that level.
bool is_edge_cell(int x, int y, int level);

} // namespace vlm::sim::transport
