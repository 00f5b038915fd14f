/*
 * Splits the vehicle slots into trains (0..29) and buses (30..49 and 52..61), and answers queries
 * and runs edits on that split. The slot kind selects the table that is read or written: trains
 * use the switch records, buses the junction records. Finding a vehicle starts from a map cell:
 * the slot found there is filtered to the editable ones and then packed into a remove command. The
 * two edits check their arguments before touching anything; the junction choice is then written
 * straight into the network, while the name goes through a simulation command.
 */
#include <vlm/editor/vehicle.hpp>

#include <fmt/format.h>

#include <vlm/core/log.hpp>
#include <vlm/editor/transport.hpp>
#include <vlm/sim/commands/text_form.hpp>
#include <vlm/sim/transport/movement.hpp>

#include "operations.hpp"

namespace vlm::editor {

using sim::transport::MapLayers;
using sim::transport::Network;

namespace {

// Tests both bounds with one unsigned comparison: a value below `low` wraps to a huge number and
// fails. For 52..61, slot 51 gives 4294967295, which is greater than 9. It needs `low` <= `high`.
bool within(std::int32_t value, std::uint32_t low, std::uint32_t high) {
    return static_cast<std::uint32_t>(value) - low <= high - low;
}

// Returned by `departure_at` when the slot is not editable or the record lies outside the stop
// table.
constexpr std::uint8_t no_departure = 14;

} // namespace

bool is_editable_slot(std::int32_t slot) {
    return within(slot, 0, 49) || within(slot, 52, 61);
}

bool is_bus_slot(std::int32_t slot) {
    return within(slot, 30, 49) || within(slot, 52, 61);
}

// Closes the gap at 50 and 51 so that buses count 0..29 without a hole: slot 49 gives 19 and slot
// 52 gives 20. Trains keep their number, so a train and a bus can share an index; any other slot
// comes back unchanged.
std::int32_t choice_index(std::int32_t slot) {
    if (within(slot, 30, 49)) return slot - 30;
    if (within(slot, 52, 61)) return slot - 52 + 20;
    return slot;
}

// Both ends belong to the range, and buses continue where trains stop. {0, 0} stands for a slot
// that cannot be edited, as model 0 marks an empty slot.
ModelRange model_range(std::int32_t slot) {
    if (!is_editable_slot(slot)) return {0, 0};
    return is_bus_slot(slot) ? ModelRange{43, 52} : ModelRange{1, 42};
}

std::vector<JunctionEntry> junction_entries(const Network& network, std::int32_t slot) {
    std::vector<JunctionEntry> out;
    if (!is_editable_slot(slot)) return out;
    const bool bus = is_bus_slot(slot);
    const std::vector<std::uint8_t>& bytes = bus ? network.junctions : network.switches;
    const std::size_t width = bus ? Network::junction_width : Network::switch_width;
    const auto s = static_cast<unsigned>(slot);
    // A record whose first byte, its x, is 0 ends the list, even if more bytes follow. The
    // division drops an incomplete record at the end.
    for (std::size_t r = 0; r < bytes.size() / width && bytes[r * width] != 0; ++r) {
        const std::uint8_t* record = bytes.data() + r * width;
        JunctionEntry e;
        e.record = static_cast<std::int32_t>(r);
        e.x = record[0], e.y = record[1], e.level = record[2];
        // The position is checked before the track lookup; a record pointing off the map or above
        // the track levels is still listed, with `no_piece`.
        e.piece = MapLayers::on_map(e.x, e.y) && e.level < static_cast<std::int32_t>(MapLayers::track_levels)
                      ? network.piece_at(e.x, e.y, e.level)
                      : Network::no_piece;
        if (bus) {
            const std::uint8_t choice = network.junction_choice(r, s);
            // One byte holds four choices of two bits, lowest first: 0xE4 unpacks to 0, 1, 2, 3.
            for (unsigned f = 0; f < 4; ++f)
                e.choices[f] = choice >> (2 * f) & 3;
        } else {
            // After the three position bytes, each train slot has one bit: slot 13 is bit 5 of
            // byte 4.
            e.choices[0] = record[3 + s / 8] >> (s % 8) & 1;
        }
        out.push_back(e);
    }
    return out;
}

// Reports any vehicle found, including slots 50 and 51; `editable_slot_at` filters those out.
std::optional<std::int32_t> vehicle_on_cell(const Network& network, MapCell cell, std::int32_t level) {
    if (!MapLayers::on_map(cell.x, cell.y) || !within(level, 0, 11)) return std::nullopt;
    const int slot = network.vehicle_at(cell.x, cell.y, level, Network::vehicle_count);
    if (slot < 0) return std::nullopt;
    return slot;
}

std::optional<std::int32_t> editable_slot_at(const Network& network, MapCell cell, std::int32_t level) {
    const auto slot = vehicle_on_cell(network, cell, level);
    if (!slot || !is_editable_slot(*slot)) return std::nullopt;
    return slot;
}

std::optional<sim::cmd::VehicleRemove> remove_command(const Network& network, MapCell cell, std::int32_t level) {
    const auto slot = editable_slot_at(network, cell, level);
    if (!slot) return std::nullopt;
    sim::cmd::VehicleRemove c;
    c.x = cell.x, c.y = cell.y, c.level = level;
    // The tool flag and the selected slot both come from the vehicle found on the cell, so they
    // cannot disagree.
    c.bus_tool = is_bus_slot(*slot) ? 1 : 0;
    c.selected = *slot;
    return c;
}

std::int32_t departure_at(const Network& network, std::int32_t slot, std::int32_t record) {
    if (!is_editable_slot(slot)) return no_departure;
    const std::uint64_t rows = stop_table(network, is_bus_slot(slot) ? 1 : 0).rows;
    if (!within(record, 0, static_cast<std::uint32_t>(rows - 1))) return no_departure;
    return network.stop_entry(static_cast<unsigned>(slot), static_cast<std::uint64_t>(record)).nibble;
}

namespace detail {

Result run_vehicle(const SetJunctionChoice& c, Network& network) {
    // These checks come first because the slot then indexes `vehicles` and is cast to unsigned.
    if (!is_editable_slot(c.slot) || !MapLayers::on_map(c.x, c.y) || !within(c.level, 0, 11))
        return refused(Refusal::invalid_argument,
                       fmt::format("set_junction_choice ({}, {}) L{} slot {}: outside the map, levels 0..11 or slots "
                                   "0..49 / 52..61 (50/51 are the Super Project trains)",
                                   c.x, c.y, c.level, c.slot));
    const auto slot = static_cast<unsigned>(c.slot);
    if (network.vehicles[slot].model == 0)
        return refused(Refusal::invalid_argument,
                       fmt::format("set_junction_choice slot {}: the slot is empty (choices only for vehicles that "
                                   "exist)",
                                   c.slot));
    const bool bus = is_bus_slot(c.slot);
    // The conditional spans both alternatives: buses have fields 0..3 with values 0..3, trains
    // only field 0 with 0 or 1. Larger values would spill into neighbouring bits below.
    if (bus ? !within(c.field, 0, 3) || !within(c.value, 0, 3) : c.field != 0 || !within(c.value, 0, 1))
        return refused(Refusal::invalid_argument, fmt::format("set_junction_choice slot {}: field {} value {} (trains: "
                                                              "field 0, value 0..1; buses: field 0..3, value 0..3)",
                                                              c.slot, c.field, c.value));
    const std::size_t width = bus ? Network::junction_width : Network::switch_width;
    std::vector<std::uint8_t>& bytes = bus ? network.junctions : network.switches;
    const int record = sim::transport::find_junction_record(bytes, bytes.size() / width, width, c.x, c.y, c.level);
    const char* table = bus ? "PB" : "AP";
    // Must be tested before the cast to `std::size_t`, which would turn a negative result into a
    // huge index.
    if (record < 0)
        return refused(Refusal::invalid_argument,
                       fmt::format("set_junction_choice ({}, {}) L{}: no {} record there (build the junction with the "
                                   "track tools or run repair_junctions)",
                                   c.x, c.y, c.level, table));
    const auto r = static_cast<std::size_t>(record);
    std::uint8_t before = 0, after = 0;
    if (bus) {
        before = network.junction_choice(r, slot);
        const unsigned shift = 2 * static_cast<unsigned>(c.field);
        // Clears the two bits of the field, then inserts the value, leaving the other three fields
        // alone. With 0xE4, field 1 and value 3, the shift is 2 and the result 0xEC.
        after = static_cast<std::uint8_t>((before & ~(3u << shift)) | static_cast<unsigned>(c.value) << shift);
        sim::transport::set_pb_field_byte(network, r, slot, after);
    } else {
        // Eight train slots share this byte, so only the slot's own bit may change. The reference
        // writes directly into the switch table.
        std::uint8_t& byte = bytes[r * width + 3 + slot / 8];
        before = byte;
        const auto bit = static_cast<std::uint8_t>(1u << (slot % 8));
        byte = static_cast<std::uint8_t>(c.value == 1 ? byte | bit : byte & ~bit);
        after = byte;
    }
    VLM_LOG("editor.cmd", debug, "set_junction_choice {} record {} slot {}: byte {:#04x} -> {:#04x}", table, record,
            c.slot, before, after);
    return {};
}

Result run_vehicle(const SetVehicleName& c, const sim::cmd::Target& target) {
    if (!is_editable_slot(c.slot))
        return refused(Refusal::invalid_argument,
                       fmt::format("set_vehicle_name slot {}: the editor edits slots 0..49 and 52..61 (50/51 are the "
                                   "Super Project trains)",
                                   c.slot));
    if (target.network->vehicles[static_cast<std::size_t>(c.slot)].model == 0)
        return refused(Refusal::invalid_argument, fmt::format("set_vehicle_name slot {}: the slot is empty", c.slot));
    constexpr std::size_t name_bytes = 17;
    // The name is converted and checked before packing; without a result nothing reaches the
    // simulation.
    const auto name = game_name(c.name, name_bytes);
    if (!name)
        return refused(Refusal::invalid_argument,
                       fmt::format("set_vehicle_name \"{}\": 1..17 characters of the game font (letters, digits, "
                                   "punctuation, umlauts)",
                                   log::printable(c.name)));
    const sim::cmd::PackedName packed = sim::cmd::make_name(*name);
    sim::cmd::VehicleRename rename;
    rename.slot = c.slot;
    rename.length = packed.length;
    rename.t0 = packed.t0, rename.t1 = packed.t1, rename.t2 = packed.t2, rename.t3 = packed.t3, rename.t4 = packed.t4;
    Result result;
    const sim::cmd::Command command{rename};
    // The simulation's result is kept in both cases, so a caller can read its code as well as the
    // refusal set below.
    result.sim = sim::cmd::apply(command, target, true);
    if (result.sim.code != sim::cmd::Code::ok) {
        result.refusal = Refusal::sim_refused;
        result.message = fmt::format("set_vehicle_name \"{}\": {} refused ({})", log::printable(c.name),
                                     sim::cmd::describe(command), sim::cmd::code_name(result.sim.code));
    }
    return result;
}

} // namespace detail
} // namespace vlm::editor
