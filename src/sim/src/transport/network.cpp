/*
 * Keeps the transport network as raw byte tables plus decoded vehicles, and answers questions
 * about single slots, records and offsets. load_files fills all of it from five buffers, and
 * far_byte and set_far_byte reach the same data through one flat offset space. Stop and junction
 * values sit in the record tables for ordinary slots and in extra_bus_data for the extra buses, so
 * the accessors choose the store by slot. sync_state copies a short extract into the GameState.
 */
#include <vlm/sim/transport/network.hpp>

#include <algorithm>

#include <vlm/core/log.hpp>

namespace vlm::sim::transport {

namespace {

bool check_size(const char* name, std::size_t actual, std::size_t expected) {
    if (actual == expected) return true;
    VLM_LOG("transport", error, "Network: {} has {} bytes, expected {}", name, actual, expected);
    return false;
}

bool is_extra_bus(unsigned slot) {
    return slot >= Network::first_extra_bus && slot < Network::vehicle_count;
}

/// The Super Project trains have no stop entries: their index within the trains would address bits
/// of the next record, and at the last record fall off the table.
bool has_stop_entries(unsigned slot) {
    return slot < Network::vehicle_count && (slot < Network::first_project_train || slot >= Network::first_extra_bus);
}

// Offset in the tables of one signed byte per piece, read by piece_kind.
constexpr std::uint32_t piece_kinds = 0x1D32;

// Both ends are inclusive, so a range covers last - first + 1 bytes: far_switches spans 0x7C07 -
// 0x794C + 1 = 700.
struct FarRange {
    std::uint32_t first;
    std::uint32_t last;
};

// The ranges leave gaps, such as 0x1A5E to 0x1D45 and 0x7946 to 0x794B, where far_byte reads 0 and
// logs a warning.
constexpr FarRange far_bus_stops{0x04C4, 0x0CE3};
constexpr FarRange far_junctions{0x0CE4, 0x1A5D};
constexpr FarRange far_catalogue{0x1D46, 0x3D45};
constexpr FarRange far_uses{0x3D46, 0x4945};
constexpr FarRange far_track_rows{0x4946, 0x7945};
constexpr FarRange far_switches{0x794C, 0x7C07};
constexpr FarRange far_stations{0x7C08, 0x8A17};
constexpr FarRange far_vehicles{0x8A18, 0x9717};

bool in(FarRange range, std::uint32_t offset) {
    return offset >= range.first && offset <= range.last;
}

/// The byte at `index` of a store, when the store is that large.
template <typename Bytes>
bool read_store(const Bytes& bytes, std::size_t index, std::uint8_t& out) {
    if (index >= bytes.size()) return false;
    out = bytes[index];
    return true;
}

} // namespace

bool is_tunnel_tool(TrackTool tool) {
    return tool == TrackTool::rail_tunnel || tool == TrackTool::road_tunnel;
}

bool is_bridge_tool(TrackTool tool) {
    return tool == TrackTool::rail_bridge || tool == TrackTool::road_bridge;
}

std::string_view tool_name(TrackTool tool) {
    switch (tool) {
    case TrackTool::rail:
        return "rail";
    case TrackTool::road:
        return "road";
    case TrackTool::rail_tunnel:
        return "rail tunnel";
    case TrackTool::road_tunnel:
        return "road tunnel";
    case TrackTool::rail_bridge:
        return "rail bridge";
    case TrackTool::road_bridge:
        return "road bridge";
    case TrackTool::monorail:
        return "monorail";
    }
    return "track";
}

std::uint64_t pack_cell(Cell cell) {
    // Going through uint32 first stops a negative x from sign-extending over y in the upper half:
    // {-1, 2} packs to 0x00000002FFFFFFFF.
    return std::uint64_t{static_cast<std::uint32_t>(cell.x)} | std::uint64_t{static_cast<std::uint32_t>(cell.y)} << 32;
}

Cell unpack_cell(std::uint64_t packed) {
    return Cell{static_cast<std::int32_t>(static_cast<std::uint32_t>(packed)),
                static_cast<std::int32_t>(static_cast<std::uint32_t>(packed >> 32))};
}

ToolKinds tool_kinds(TrackTool tool) {
    switch (tool) {
    case TrackTool::road:
    case TrackTool::road_bridge:
        return {6, 8, 7, -9, 1, 1};
    case TrackTool::rail_tunnel:
        return {-3, -9, 5, -9, 0, 0};
    case TrackTool::road_tunnel:
        return {-4, -9, 7, -9, 1, 0};
    case TrackTool::monorail:
        return {2, -9, -9, -9, 2, 2};
    // Takes rail and rail_bridge, and any value without a case of its own.
    default:
        return {1, 4, 5, 9, 0, 0};
    }
}

bool is_bus_slot(unsigned slot) {
    return (slot >= Network::first_bus && slot < Network::first_project_train) ||
           (slot >= Network::first_extra_bus && slot < Network::vehicle_count);
}

Network::Network() = default;

std::int8_t Network::piece_kind(std::uint8_t piece) const {
    // The table byte is signed: 0xFD comes back as -3.
    return static_cast<std::int8_t>(tables.u8(piece_kinds + piece));
}

// Checks the size of all five buffers before changing anything, so a wrong size leaves the network
// as it was. Checking stops at the first mismatch, and just that one is logged.
bool Network::load_files(std::span<const std::uint8_t> at, std::span<const std::uint8_t> as,
                         std::span<const std::uint8_t> sb, std::span<const std::uint8_t> ap,
                         std::span<const std::uint8_t> pb) {
    if (!check_size("AT", at.size(), at_size) || !check_size("AS", as.size(), stations.bytes.size()) ||
        !check_size("SB", sb.size(), bus_stops.bytes.size()) || !check_size("AP", ap.size(), switches.size()) ||
        !check_size("PB", pb.size(), junctions.size()))
        return false;
    for (std::size_t i = 0; i < original_vehicles; ++i)
        vehicles[i] = Vehicle::decode(at.subspan(i * Vehicle::record_size, Vehicle::record_size));
    // AT covers just the first original_vehicles slots. The rest are reset along with
    // extra_bus_data, or extra buses held before the load would survive it.
    for (std::size_t i = original_vehicles; i < vehicle_count; ++i)
        vehicles[i] = Vehicle{};
    extra_bus_data = ExtraBusData{};
    std::copy(as.begin(), as.end(), stations.bytes.begin());
    std::copy(sb.begin(), sb.end(), bus_stops.bytes.begin());
    std::copy(ap.begin(), ap.end(), switches.begin());
    std::copy(pb.begin(), pb.end(), junctions.begin());
    return true;
}

// Slots from original_vehicles on are left out. A name whose last byte was not 0 in AT is written
// with 0 there, since decode clears it.
std::vector<std::uint8_t> Network::encode_vehicles() const {
    std::vector<std::uint8_t> out;
    out.reserve(at_size);
    for (std::size_t i = 0; i < original_vehicles; ++i) {
        const Vehicle::Record record = vehicles[i].encode();
        out.insert(out.end(), record.begin(), record.end());
    }
    return out;
}

// Finds the range that holds the offset and subtracts its first offset to get an index into that
// store. An offset in a gap, or past the end of a store smaller than its range, gives 0.
std::uint8_t Network::far_byte(std::uint32_t offset) const {
    std::uint8_t out = 0;
    bool found = false;
    if (in(far_bus_stops, offset)) {
        found = read_store(bus_stops.bytes, offset - far_bus_stops.first, out);
    } else if (in(far_junctions, offset)) {
        found = read_store(junctions, offset - far_junctions.first, out);
    } else if (in(far_catalogue, offset)) {
        found = read_store(layers.catalogue, offset - far_catalogue.first, out);
    } else if (in(far_uses, offset)) {
        const std::size_t k = offset - far_uses.first;
        if (k / 2 < layers.uses.size()) {
            const std::uint16_t word = layers.uses[k / 2];
            // The words are served low byte first: offset 0x3D49 gives k = 3, the high byte of
            // word 1.
            out = static_cast<std::uint8_t>(k % 2 == 0 ? word : word >> 8);
            found = true;
        }
    } else if (in(far_track_rows, offset)) {
        found = read_store(layers.track_rows, offset - far_track_rows.first, out);
    } else if (in(far_switches, offset)) {
        found = read_store(switches, offset - far_switches.first, out);
    } else if (in(far_stations, offset)) {
        found = read_store(stations.bytes, offset - far_stations.first, out);
    } else if (in(far_vehicles, offset)) {
        // Only the one addressed record is encoded.
        const std::size_t k = offset - far_vehicles.first;
        out = vehicles[k / Vehicle::record_size].encode()[k % Vehicle::record_size];
        found = true;
    }
    if (!found)
        VLM_LOG("transport", warn, "far_byte: 5c31:{:04X} is not modelled (outside the transport buffers), reading 0",
                offset);
    return found ? out : 0;
}

bool Network::set_far_byte(std::uint32_t offset, std::uint8_t value) {
    if (!in(far_vehicles, offset)) {
        VLM_LOG("transport", warn, "set_far_byte: 5c31:{:04X} is not in AT, write of {:#04x} skipped", offset, value);
        return false;
    }
    const std::size_t k = offset - far_vehicles.first;
    Vehicle& vehicle = vehicles[k / Vehicle::record_size];
    // Vehicles are held as decoded fields, so changing one byte means encoding the record,
    // patching it and decoding it again. The decode clears the last name byte, so a value written
    // there does not stay.
    Vehicle::Record record = vehicle.encode();
    record[k % Vehicle::record_size] = value;
    vehicle = Vehicle::decode(record);
    return true;
}

bool Network::has_extra_buses() const {
    return std::any_of(vehicles.begin() + first_extra_bus, vehicles.end(),
                       [](const Vehicle& v) { return v.model != 0; });
}

// A slot that is no bus and a record past the table both read as 0, which a caller cannot tell
// from a stored 0.
std::uint8_t Network::junction_choice(std::uint64_t record, unsigned slot) const {
    if (record >= junction_records || !is_bus_slot(slot)) return 0;
    const auto r = static_cast<std::size_t>(record);
    if (is_extra_bus(slot)) return extra_bus_data.junction_choice[r * ExtraBusData::buses + (slot - first_extra_bus)];
    // The choices start 3 bytes into a junction record, one byte per bus: record 2 and slot
    // first_bus + 4 give byte 2 * junction_width + 7.
    const std::size_t at = r * junction_width + 3 + (slot - first_bus);
    return at < junctions.size() ? junctions[at] : 0;
}

void set_pb_field_byte(Network& network, std::uint64_t record, unsigned slot, std::uint8_t value) {
    // This can wrap for a slot below first_bus; it is used as an index only after the condition
    // below has ruled such slots out.
    const std::size_t at = static_cast<std::size_t>(record) * Network::junction_width + 3 + (slot - Network::first_bus);
    if (record >= Network::junction_records || !is_bus_slot(slot) ||
        (!is_extra_bus(slot) && at >= network.junctions.size())) {
        VLM_LOG("transport", warn, "PB field of slot {} in record {} not written (no bus or outside the table)", slot,
                record);
        return;
    }
    if (is_extra_bus(slot))
        network.extra_bus_data.junction_choice[static_cast<std::size_t>(record) * ExtraBusData::buses +
                                               (slot - Network::first_extra_bus)] = value;
    else
        network.junctions[at] = value;
}

// Buses have their entries in bus_stops, trains in stations. A slot without entries or a record
// past the table gives a default StopEntry.
StopEntry Network::stop_entry(unsigned slot, std::uint64_t record) const {
    const RecordTable& table = is_bus_slot(slot) ? bus_stops : stations;
    if (!has_stop_entries(slot) || record >= table.rows) return {};
    if (is_extra_bus(slot)) {
        const std::size_t at = static_cast<std::size_t>(record) * ExtraBusData::buses + (slot - first_extra_bus);
        return {extra_bus_data.turn[at], extra_bus_data.pm[at], extra_bus_data.nibble[at]};
    }
    // Each table counts its own kind of vehicle from 0. With d = 13 the turn is bit 5 of byte 35,
    // pm is bit 5 of byte 39 and the nibble is the upper half of byte 48.
    const unsigned d = is_bus_slot(slot) ? static_cast<unsigned>(slot - first_bus) : slot;
    const unsigned bit = d % 8;
    // Two entries share a byte, even d in the low half. The three areas start at 34, 38 and 42, so
    // d must stay below 32 or the turn bits would run into the pm bits.
    const std::uint8_t nibbles = table.byte(record, 42 + d / 2);
    return {(table.byte(record, 34 + d / 8) >> bit) & 1, (table.byte(record, 38 + d / 8) >> bit) & 1,
            d % 2 == 0 ? nibbles & 0x0F : nibbles >> 4};
}

// A negative turn, nibble or pm leaves that value alone, so one can be set without knowing the
// others. The result is false when the entry does not exist, and true even if nothing was to
// change.
bool Network::set_stop_entry(unsigned slot, std::uint64_t record, int turn, int nibble, int pm) {
    RecordTable& table = is_bus_slot(slot) ? bus_stops : stations;
    if (!has_stop_entries(slot) || record >= table.rows) return false;
    if (is_extra_bus(slot)) {
        const std::size_t at = static_cast<std::size_t>(record) * ExtraBusData::buses + (slot - first_extra_bus);
        if (turn >= 0) extra_bus_data.turn[at] = turn != 0 ? 1 : 0;
        if (pm >= 0) extra_bus_data.pm[at] = pm != 0 ? 1 : 0;
        if (nibble >= 0) extra_bus_data.nibble[at] = static_cast<std::uint8_t>(nibble & 0x0F);
        return true;
    }
    const unsigned d = is_bus_slot(slot) ? static_cast<unsigned>(slot - first_bus) : slot;
    // Writes the other seven bits back as read, since they belong to other vehicles.
    const auto set_bit = [&](std::uint64_t column, int value) {
        if (value < 0) return;
        const auto mask = static_cast<std::uint8_t>(1u << (d % 8));
        const std::uint8_t old = table.byte(record, column);
        table.set_byte(record, column, static_cast<std::uint8_t>(value != 0 ? old | mask : old & ~mask));
    };
    set_bit(34 + d / 8, turn);
    set_bit(38 + d / 8, pm);
    if (nibble >= 0) {
        const std::uint64_t column = 42 + d / 2;
        const std::uint8_t old = table.byte(record, column);
        const auto low = static_cast<std::uint8_t>(nibble & 0x0F);
        // The neighbour's half is kept: with 0x53 stored and 9 to write, even d gives 0x59 and odd
        // d gives 0x93.
        table.set_byte(record, column,
                       static_cast<std::uint8_t>(d % 2 == 0 ? (old & 0xF0) | low : (old & 0x0F) | low << 4));
    }
    return true;
}

void Network::sync_state(GameState& state) const {
    for (std::size_t r = 0; r < state.station_summaries.size(); ++r) {
        StationSummary& s = state.station_summaries[r];
        // The summary array may be longer than the table. Entries past the last row are cleared,
        // so no old data stay and byte is not asked for a missing row.
        if (r >= stations.rows) {
            s = {};
            continue;
        }
        s.in_use = stations.byte(r, 0) != 0 ? 1 : 0;
        s.size = stations.byte(r, 3);
        s.flags = static_cast<std::uint16_t>(stations.byte(r, 58) | stations.byte(r, 59) << 8);
    }
    for (std::size_t r = 0; r < state.stop_summaries.size(); ++r) {
        StopSummary& s = state.stop_summaries[r];
        if (r >= bus_stops.rows) {
            s = {};
            continue;
        }
        s.in_use = bus_stops.byte(r, 0) != 0 ? 1 : 0;
        s.size = bus_stops.byte(r, 3);
    }
    // The Super Project trains have no summary entry: slots 0..49, then the extra buses.
    std::size_t entry = 0;
    for (std::size_t slot = 0; slot < vehicle_count; ++slot) {
        if (slot >= first_project_train && slot < first_extra_bus) continue;
        // entry falls behind slot once the project trains are skipped: the first extra bus lands
        // at entry first_project_train, so readers must not index the summaries by slot.
        state.vehicle_summaries[entry++] = {vehicles[slot].model, vehicles[slot].car_count};
    }
}

} // namespace vlm::sim::transport
