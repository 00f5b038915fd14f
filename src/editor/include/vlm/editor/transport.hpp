#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <vlm/editor/tool_steps.hpp>
#include <vlm/sim/transport/network.hpp>

namespace vlm::editor {

/// What repairing one junction table did: records dropped (stray, duplicated or on no junction
/// piece), records made for pieces without one, and pieces left without a record for lack of room.
struct RepairCount {
    std::int32_t removed = 0;
    std::int32_t added = 0;
    std::int32_t without_room = 0;
    bool operator==(const RepairCount&) const = default;
};

/// Rebuilds the AP or PB table from the junction pieces on the map (columns 1..127): kept records
/// keep their order and choices, the table ends packed with no key twice.
RepairCount repair_table(sim::transport::Network& network, JunctionTable table);

/// The station table (AS) for `bus` 0, the bus-stop table (SB) otherwise.
const sim::transport::RecordTable& stop_table(const sim::transport::Network& network, std::int32_t bus);
sim::transport::RecordTable& stop_table(sim::transport::Network& network, std::int32_t bus);

/// A station, bus-stop, vehicle or map name in the game's code page: 1..`max_bytes` bytes and no
/// character the game font lacks (a "?" the name itself holds is fine). Empty when it does not fit.
std::optional<std::string> game_name(std::string_view utf8, std::size_t max_bytes);

} // namespace vlm::editor
