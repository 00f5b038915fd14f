#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include <vlm/save/json.hpp>
#include <vlm/sim/game_state.hpp>
#include <vlm/sim/transport/network.hpp>

namespace vlm::save {

// What the original files cannot hold travels in four sidecar members: the ship and plane records
// beyond AV.DAT's ("count_limits"), the extra bus slots 52..61 ("extra_buses"), the trains' freight
// stops ("freight_stops") and money beyond 32 bits ("money64"). Each writer gives null when
// nothing lies beyond the original files. Each reader runs after the original files were read and
// only fills in: every entry is checked on its own, and a bad one is noted (in `*problems` when
// given) and skipped. A reader takes the member as found in the sidecar, or null.

// The limits of the readers.
inline constexpr std::size_t max_ship_records = 1000;
inline constexpr std::size_t max_plane_records = 512;
inline constexpr std::int64_t max_cash_value = 999'999'999'999'999;      ///< cash, min_cash, cash_hist
inline constexpr std::int64_t max_balance_value = 1'999'999'999'999'998; ///< aktiva, capital, profit

Json count_limits_to_json(const sim::GameState& state);
/// Appends the further ships when AV.DAT counts more than five ports and the further plane pairs
/// when it counts an airport; the number of records appended.
std::uint64_t apply_count_limits(const Json& member, std::uint16_t ports, std::uint16_t airports, sim::GameState& state,
                                 std::vector<std::string>* problems);

Json extra_buses_to_json(const sim::transport::Network& network);
/// Nothing is reset first: what the member does not name keeps its state. The entries taken.
std::uint64_t apply_extra_buses(const Json& member, sim::transport::Network& network,
                                std::vector<std::string>* problems);

Json freight_stops_to_json(const sim::transport::FreightStops& stops);
/// Empties the freight stops, then fills them; the entries taken.
std::uint64_t apply_freight_stops(const Json& member, sim::transport::FreightStops& stops,
                                  std::vector<std::string>* problems);

Json money64_to_json(const sim::GameState& state);
/// A full value replaces the state's only where AV.DAT holds it clamped; the values taken.
std::uint64_t apply_money64(const Json& member, sim::GameState& state, std::vector<std::string>* problems);

} // namespace vlm::save
