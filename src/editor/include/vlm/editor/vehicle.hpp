#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include <vlm/editor/tool_steps.hpp>
#include <vlm/sim/commands/command.hpp>
#include <vlm/sim/transport/network.hpp>

namespace vlm::editor {

/// Slots 0..49 and 52..61; the Super Project trains 50 and 51 are read-only.
bool is_editable_slot(std::int32_t slot);
/// Buses: 30..49 and the extra buses 52..61.
bool is_bus_slot(std::int32_t slot);
/// Buses 30..49 give 0..19, buses 52..61 20..29, any other slot itself.
std::int32_t choice_index(std::int32_t slot);

struct ModelRange {
    std::int32_t low = 0;
    std::int32_t high = 0;
    bool operator==(const ModelRange&) const = default;
};
/// Trains 1..42, buses 43..52, 0..0 for a slot the editor does not edit.
ModelRange model_range(std::int32_t slot);

/// One junction record as the vehicle tool lists it: for a bus the four fields of its choice byte,
/// for a train its bit in choice 0.
struct JunctionEntry {
    std::int32_t record = 0;
    std::int32_t x = 0, y = 0, level = 0;
    std::uint8_t piece = 0;
    std::array<std::int32_t, 4> choices{};
    bool operator==(const JunctionEntry&) const = default;
};
/// The records of the slot's table (PB for a bus, AP for a train) up to the table's end; empty for a
/// slot the editor does not edit.
std::vector<JunctionEntry> junction_entries(const sim::transport::Network& network, std::int32_t slot);

/// The slot with a car on the cell and level (all 62 searched); none off the map or levels 0..11.
std::optional<std::int32_t> vehicle_on_cell(const sim::transport::Network& network, MapCell cell, std::int32_t level);
/// The player's removal of the vehicle on the cell, when its slot is one the editor edits.
std::optional<sim::cmd::VehicleRemove> remove_command(const sim::transport::Network& network, MapCell cell,
                                                      std::int32_t level);
/// The editable slot with a car on the cell (for a reversal).
std::optional<std::int32_t> editable_slot_at(const sim::transport::Network& network, MapCell cell, std::int32_t level);
/// The slot's 4-bit departure value at a station (trains) or bus-stop (buses) record; 14 for a slot
/// the editor does not edit or a record outside the table.
std::int32_t departure_at(const sim::transport::Network& network, std::int32_t slot, std::int32_t record);

} // namespace vlm::editor
