#include <vlm/sim/transport/track_build.hpp>

#include <algorithm>
#include <string_view>

#include <vlm/core/log.hpp>

namespace vlm::sim::transport {

namespace {

/// One of the two junction stores, with its shape and log name.
struct JunctionTable {
    std::vector<std::uint8_t>& bytes;
    std::size_t records;
    std::size_t width;
    std::string_view name;

    std::uint8_t* record(std::size_t i) { return bytes.data() + i * width; }
};

JunctionTable table_of(Network& network, bool road) {
    if (road) return {network.junctions, Network::junction_records, Network::junction_width, "PB"};
    return {network.switches, Network::switch_records, Network::switch_width, "AP"};
}

bool has_key(const std::uint8_t* record, int x, int y, int level) {
    return record[0] == x && record[1] == y && record[2] == level;
}

constexpr std::uint64_t station_direction = 3;
constexpr std::uint64_t station_stage = 58;
constexpr int row_cells = 5;

} // namespace

RecordInsert junction_insert(Network& network, bool road, int x, int y, int level) {
    JunctionTable table = table_of(network, road);
    // Byte 0 = 0 ends the table, and a key is three bytes: such a cell could not be found again.
    if (x < 1 || x > 255 || y < 0 || y > 255 || level < 0 || level > 255) {
        VLM_LOG("transport", debug, "{}: ({}, {}) L{} cannot be a record key", table.name, x, y, level);
        return RecordInsert::bad_key;
    }
    for (std::size_t i = 0; i < table.records; ++i) {
        std::uint8_t* record = table.record(i);
        if (record[0] == 0) {
            std::fill_n(record, table.width, std::uint8_t{0});
            record[0] = static_cast<std::uint8_t>(x);
            record[1] = static_cast<std::uint8_t>(y);
            record[2] = static_cast<std::uint8_t>(level);
            if (road) network.extra_bus_data.clear_junction_record(i);
            VLM_LOG("transport", trace, "{} record {} inserted for ({}, {}) L{}", table.name, i, x, y, level);
            return RecordInsert::inserted;
        }
        if (has_key(record, x, y, level)) return RecordInsert::present;
    }
    VLM_LOG("transport", debug, "{} table full: no record for ({}, {}) L{}", table.name, x, y, level);
    return RecordInsert::full;
}

bool junction_delete(Network& network, bool road, int x, int y, int level) {
    JunctionTable table = table_of(network, road);
    std::size_t found = table.records;
    std::size_t last = 0;
    std::size_t used = 0;
    while (used < table.records && table.record(used)[0] != 0) {
        if (found == table.records && has_key(table.record(used), x, y, level)) found = used;
        ++used;
    }
    if (found == table.records) return false;
    last = used - 1;
    std::copy(table.record(found + 1), table.record(last + 1), table.record(found));
    std::fill_n(table.record(last), table.width, std::uint8_t{0});
    if (road) network.extra_bus_data.remove_junction_record(found, last);
    VLM_LOG("transport", trace, "{} record {} deleted for ({}, {}) L{}", table.name, found, x, y, level);
    return true;
}

StationSpot station_at(const Network& network, int x, int y, int level) {
    const RecordTable& s = network.stations;
    for (std::uint64_t i = 0; i < s.rows; ++i) {
        // A free row is all zero and would claim cells near (0, 0).
        if (s.byte(i, 0) == 0 || s.byte(i, 2) != level) continue;
        const int d = s.byte(i, station_direction) & 15;
        const int rows =
            ((s.byte(i, station_stage) & 0x30) != 0 ? 5 : 2) + ((s.byte(i, station_stage + 1) & 0x30) != 0 ? 3 : 0);
        Cell first = step_cells(network.tables, {s.byte(i, 0), s.byte(i, 1)}, (d + 6) % 8, 2);
        for (int j = 0; j < rows; ++j) {
            Cell cell = first;
            for (int c = 0; c < row_cells; ++c) {
                if (cell.x == x && cell.y == y) {
                    const auto station = static_cast<std::int32_t>(i);
                    if (j == 0) return {station, 0, 0};
                    if (j % 3 == 0) return {station, 1, j / 3};
                    return {station, 2, 2 * (j / 3) + (j % 3 == 2 ? 1 : 0)};
                }
                cell = step_cell(network.tables, cell.x, cell.y, (d + 2) % 8);
            }
            first = step_cell(network.tables, first.x, first.y, d);
        }
    }
    return {};
}

bool runs_along_station(const Network& network, int station, int dir) {
    if (dir < 0 || station < 0 || static_cast<std::uint64_t>(station) >= network.stations.rows) return false;
    const int c = network.stations.byte(static_cast<std::uint64_t>(station), station_direction);
    return dir % 4 == ((c - 2) % 4 + 4) % 4;
}

int track_level_at(const Network& network, Cell cell, int view) {
    for (int n = std::min(view, static_cast<int>(MapLayers::track_levels) - 1); n >= 0; --n) {
        const int y = cell.y + 2 * n;
        if (!MapLayers::on_map(cell.x, y)) continue;
        const std::uint8_t piece = network.piece_at(cell.x, y, n);
        if (piece == Network::no_piece) continue;
        return network.piece_kind(piece) > 0 ? n : -1;
    }
    return -1;
}

} // namespace vlm::sim::transport
