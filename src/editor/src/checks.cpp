/*
 * Examines a map's layers, network, projects and subsidiaries and hands every broken rule it tests
 * for to a Collector, with a code, a place and a text. run_checks is the entry and calls the
 * checks in a fixed order. They receive the map as const and pass no results to each other; where
 * a trial has to change something, it works on a copy. A finding without a cell on the map carries
 * (-1, -1). In the stop and junction tables an x of 0 marks an unused record, which is why many
 * loops stop there.
 */
#include <algorithm>
#include <array>
#include <set>
#include <tuple>

#include <fmt/format.h>

#include <vlm/core/bytes.hpp>
#include <vlm/save/av.hpp>
#include <vlm/sim/city/city.hpp>
#include <vlm/sim/transport/movement.hpp>
#include <vlm/sim/transport/network.hpp>
#include <vlm/sim/transport/portal.hpp>
#include <vlm/sim/transport/project.hpp>

#include "collector.hpp"

namespace vlm::editor::detail {
namespace {

using sim::transport::Cell;
using sim::transport::MapLayers;
using sim::transport::Network;
using sim::transport::RecordTable;
using sim::transport::Vehicle;

constexpr int map_size = MapLayers::size;
constexpr int track_levels = static_cast<int>(MapLayers::track_levels);
constexpr int cell_levels = static_cast<int>(MapLayers::cell_levels);
constexpr std::uint8_t no_piece = Network::no_piece;
constexpr std::uint8_t portal_piece = 0x08;

bool inside(int x, int y) {
    return MapLayers::on_map(x, y);
}

/// The finding's place: the cell when it lies on the map, else none.
std::pair<int, int> place(int x, int y) {
    return inside(x, y) ? std::pair{x, y} : std::pair{-1, -1};
}

using Key = std::tuple<int, int, int>;

/// The 12 track pieces of a cell on the map, levels 0..11: one lookup per cell where a scan over
/// every level would look the cell up again for each.
std::span<const std::uint8_t, MapLayers::track_levels> track_row(const MapLayers& layers, int x, int y) {
    // The low ten bits of the MR word pick the track row, 0..1023; the higher bits belong to the
    // cell type and the stage. 0x4805 therefore reads row 5.
    const std::size_t row = layers.mr[MapLayers::cell_index(x, y)] & 0x3FFu;
    return std::span<const std::uint8_t, MapLayers::track_levels>(
        layers.track_rows.data() + row * MapLayers::track_levels, MapLayers::track_levels);
}

// Compares the highest and the lowest of a cell's four corners. Heights 8, 10, 12, 8 differ by 4
// and pass; with 13 in place of 12 the cell is reported.
void check_terrain(const MapLayers& layers, Collector& out) {
    for (int y = 0; y < map_size; ++y)
        for (int x = 0; x < map_size; ++x) {
            const auto c = layers.corner_heights(x, y);
            const auto [lo, hi] = std::minmax_element(c.begin(), c.end());
            if (*hi - *lo > 4)
                out.add("F-TERRAIN-SPREAD", x, y,
                        fmt::format("corner heights {} {} {} {} (top, left, right, bottom) differ by {} quarters "
                                    "(max 4)",
                                    c[0], c[1], c[2], c[3], *hi - *lo));
        }
}

// First notes which cell types and track entries the cells use, then looks for used entries whose
// use count is 0, and last compares the stored counts with a fresh recount. The two arrays hold
// the first cell that uses an entry, or -1, so that a finding about an entry can point at a place
// on the map.
void check_catalogue(const MapLayers& layers, bool modified, Collector& out) {
    const std::size_t rows = layers.row_count();
    constexpr std::size_t track_entries = MapLayers::track_row_count;
    std::vector<std::int32_t> first_row_user(rows, -1);
    std::array<std::int32_t, track_entries> first_track_user;
    first_track_user.fill(-1);
    for (int y = 0; y < map_size; ++y)
        for (int x = 0; x < map_size; ++x) {
            const std::size_t i = MapLayers::cell_index(x, y);
            const std::uint16_t w = layers.mr[i];
            // Bits 12 and 13 count as 256 each step on top of the MB byte. Bit 13 alone with MB 7
            // gives 2 * 256 + 7 = 519, past the last row 511. Such a cell is skipped, so neither
            // its type nor its track entry is noted as used.
            if (w & 0x2000) {
                out.add("F-CELLTYPE-RANGE", x, y,
                        fmt::format("MR 0x{:04x} has bit 13 set: cell type {} is outside DB (0..511)", w,
                                    ((w >> 12) & 3) * 256 + layers.mb[i]));
                continue;
            }
            const std::size_t k = layers.catalogue_index(x, y);
            // This test must precede the next lines, since k indexes an array with one element per
            // row.
            if (k >= rows) {
                out.add("F-CELLTYPE-RANGE", x, y,
                        fmt::format("cell type {} is outside the {} DB rows (unlimited catalogue)", k, rows));
                continue;
            }
            if (first_row_user[k] < 0) first_row_user[k] = static_cast<std::int32_t>(i);
            if (first_track_user[w & 0x3FF] < 0) first_track_user[w & 0x3FF] = static_cast<std::int32_t>(i);
        }
    // Turns a cell index back into x and y; -1, an entry that no cell uses, becomes the place
    // "none".
    const auto cell_of = [](std::int32_t i) {
        return i < 0 ? std::pair{-1, -1} : std::pair{i % map_size, i / map_size};
    };
    for (std::size_t k = 0; k < rows; ++k)
        if (first_row_user[k] >= 0 && layers.row_uses(k) == 0) {
            const auto [x, y] = cell_of(first_row_user[k]);
            out.add("F-CATALOGUE-UNCOUNTED", x, y, fmt::format("cell type {} (DB row) is used but DC[{}] = 0", k, k));
        }
    // The counts of the track entries follow the 512 cell type counts in the same array, hence the
    // offset.
    for (std::size_t e = 0; e < track_entries; ++e)
        if (first_track_user[e] >= 0 && layers.uses[512 + e] == 0) {
            const auto [x, y] = cell_of(first_track_user[e]);
            out.add("F-CATALOGUE-UNCOUNTED", x, y,
                    fmt::format("track entry {} (DR row) is used but DC[{}] = 0", e, 512 + e));
        }
    // The recount is compared only for a catalogue of at most the original size without extra
    // counts; the loop below covers just the fixed `uses` array.
    if (rows > MapLayers::original_rows || !layers.extra_uses.empty()) return;
    // recount_uses overwrites the counts, so it runs on a copy and the stored ones stay available
    // for the comparison.
    MapLayers copy = layers;
    copy.recount_uses();
    for (std::size_t k = 0; k < layers.uses.size(); ++k) {
        if (layers.uses[k] == copy.uses[k]) continue;
        const bool row = k < 512;
        // Here an entry may have a count although no cell uses it. Its user is then -1 and the
        // finding has no place.
        const std::int32_t user = row ? first_row_user[k] : first_track_user[k - 512];
        const auto [x, y] = cell_of(user);
        // For a modified map the finding is passed as a warning, since saving repairs the count;
        // otherwise no severity is given here.
        out.add("F-DC-MISMATCH", x, y,
                fmt::format("DC[{}] ({} {}) is {}, the recount gives {}{}", k, row ? "cell type" : "track entry",
                            row ? k : k - 512, layers.uses[k], copy.uses[k], modified ? "; repaired on save" : ""),
                modified ? std::optional(Severity::warning) : std::nullopt);
    }
}

void check_track_kinds(const Network& network, Collector& out) {
    for (int y = 0; y < map_size; ++y)
        for (int x = 0; x < map_size; ++x)
            for (int level = 0; level < track_levels; ++level) {
                const std::uint8_t p = track_row(network.layers, x, y)[static_cast<std::size_t>(level)];
                if (p == no_piece) continue;
                const int kind = network.piece_kind(p);
                // Kinds -8..13 and the two separate values -99 and -98 are accepted. Everything
                // else is reported, for instance 14 or -9.
                if ((kind >= -8 && kind <= 13) || kind == -99 || kind == -98) continue;
                out.add("F-TRACK-KIND", x, y,
                        fmt::format("track sprite 0x{:02x} at level {} has kind {}", p, level, kind));
            }
}

bool is_tower_sprite(std::uint8_t sprite) {
    return sprite >= 0x96 && sprite <= 0xA7;
}

// Checks each cell's MA byte against the tower sprite in its stack. The lowest tower sprite counts
// as the tower, and a cell without one must have MA 0.
void check_towers(const MapLayers& layers, Collector& out) {
    for (int y = 0; y < map_size; ++y)
        for (int x = 0; x < map_size; ++x) {
            const std::uint8_t m = layers.ma[MapLayers::cell_index(x, y)];
            const std::size_t row = layers.catalogue_index(x, y);
            // A cell type beyond the rows reads as an empty stack, which keeps the index inside
            // the catalogue; check_catalogue reports the type itself.
            const auto sprite = [&](int level) {
                return row < layers.row_count()
                           ? layers.catalogue[row * MapLayers::cell_levels + static_cast<std::size_t>(level)]
                           : std::uint8_t{0xFF};
            };
            int t = 0;
            while (t < cell_levels && !is_tower_sprite(sprite(t)))
                ++t;
            if (t == cell_levels) {
                if (m != 0)
                    out.add("B-MA-NO-TOWER", x, y, fmt::format("MA 0x{:02x} on a cell without a tower sprite", m));
                continue;
            }
            // The low three bits hold the storeys built less one, bits 4 to 6 the target on the
            // same scale. MA 0x52 means built 2, so three storeys, and target 5.
            const int built = m & 7, target = (m >> 4) & 7, storeys = built + 1;
            if (t + storeys + 1 > 15)
                out.add("F-TOWER-RANGE", x, y,
                        fmt::format("tower at level {} with {} storeys: the roof would be at level {} (max 15)", t,
                                    storeys, t + storeys));
            // Nothing may stand in the stack above the tower sprite. Only the lowest such sprite
            // is reported, so a cell gets this finding at most once.
            for (int level = t + 1; level < cell_levels; ++level)
                if (const std::uint8_t s = sprite(level); s != 0xFF) {
                    out.add("F-TOWER-STACK", x, y,
                            fmt::format("sprite 0x{:02x} at level {} above the tower (level {})", s, level, t));
                    break;
                }
            // Both values are one below the storey count, so they compare directly: MA 0x25 has
            // built 5 over target 2 and is reported.
            if (built > target)
                out.add("B-TOWER-GROWTH", x, y,
                        fmt::format("MA 0x{:02x}: {} storeys built, target {}", m, built, target));
        }
}

constexpr std::size_t stop_name_offset = 16, stop_name_size = 16;

// Goes through the whole table, also past free records, because used records must come first
// without gaps. check_stops ends at the first free record, so records behind a gap get their
// position and name checked here alone.
void check_stop_table(const RecordTable& table, std::string_view name, Collector& out) {
    bool passed_free = false;
    for (std::uint64_t i = 0; i < table.rows; ++i) {
        const int x = table.byte(i, 0), y = table.byte(i, 1);
        if (x == 0) {
            passed_free = true;
            continue;
        }
        const auto [px, py] = place(x, y);
        // The flag is not reset, so every used record behind the first free one is reported, not
        // just the next.
        if (passed_free)
            out.add("F-STOP-DENSE", px, py, fmt::format("{} record {} is in use after a free record", name, i));
        if (!inside(x, y))
            out.add("F-STOP-POSITION", -1, -1,
                    fmt::format("{} record {} at ({}, {}) is outside the map", name, i, x, y));
        for (std::size_t at = 0; at < stop_name_size; ++at) {
            const std::uint8_t b = table.byte(i, stop_name_offset + at);
            // A zero byte is allowed and does not end the loop, so bytes behind the end of the
            // name are tested as well. The first control character closes the record's check.
            if (b >= 0x01 && b <= 0x1F) {
                out.add("F-STOP-NAME", px, py,
                        fmt::format("{} record {}: control character 0x{:02x} at name position {}", name, i, b, at));
                break;
            }
        }
    }
}

// The first record with x 0 ends the table, and all bytes of the records behind it must be zero.
// The terminating record's own other bytes are not examined. Bytes at the end that do not fill a
// whole record are ignored by the division.
void check_junction_table(std::span<const std::uint8_t> bytes, std::size_t width, std::string_view name,
                          Collector& out) {
    const std::size_t count = bytes.size() / width;
    bool terminated = false;
    for (std::size_t i = 0; i < count; ++i) {
        const auto record = bytes.subspan(i * width, width);
        const int x = record[0], y = record[1];
        if (!terminated) {
            if (x == 0)
                terminated = true;
            else if (!inside(x, y))
                out.add("F-JUNCTION-POSITION", -1, -1,
                        fmt::format("{} record {} at ({}, {}) is outside the map", name, i, x, y));
            continue;
        }
        if (std::any_of(record.begin(), record.end(), [](std::uint8_t b) { return b != 0; })) {
            const auto [px, py] = place(x, y);
            out.add("F-JUNCTION-TERMINATOR", px, py,
                    fmt::format("{} record {} follows the terminating record", name, i));
        }
    }
}

// Checks the records of one table, stations or bus stops, against each other and against the map.
// Records off the map are passed over here, as check_stop_table has reported them, and so are the
// tests that read pieces or sprites when `with_tables` is false.
void check_stops(const Network& network, bool stations, bool with_tables, Collector& out) {
    const RecordTable& table = stations ? network.stations : network.bus_stops;
    const std::string_view name = stations ? "AS" : "SB";
    std::set<Key> keys;
    for (std::uint64_t i = 0; i < table.rows; ++i) {
        const int x = table.byte(i, 0), y = table.byte(i, 1), level = table.byte(i, 2);
        if (x == 0) break;
        if (!inside(x, y)) continue;
        // insert reports whether the key was new, so the second and each later record with the
        // same cell and level is a duplicate.
        if (!keys.insert({x, y, level}).second)
            out.add("F-STOP-DUPLICATE", x, y,
                    fmt::format("{} record {}: key ({}, {}, L{}) is used twice", name, i, x, y, level));
        if (stations) {
            const std::uint8_t b3 = table.byte(i, 3);
            // The platform word is stored low byte first: bytes 0x75 and 0x1D give 0x1D75.
            const int w = table.byte(i, 58) | table.byte(i, 59) << 8;
            const bool small = (b3 & 0x40) == 0;
            // 0x0035 is a stage of small stations only; with bit 6 of byte 3 set, the same word is
            // reported.
            const bool stage = w == 0x0000 || w == 0x0001 || w == 0x0075 || w == 0x1D75 || (w == 0x0035 && small);
            if (!stage)
                out.add("F-STOP-STAGE", x, y,
                        fmt::format("AS record {}: platform word 0x{:04x} is no stage value", i, w));
            // A small station is expected to have word 0 or 1. With 0x0035 it passes the stage
            // test above and still gets this finding.
            if (w > 1 && small)
                out.add("B-STATION-SIZE", x, y,
                        fmt::format("AS record {}: small station (type {}) with platform word 0x{:04x}", i,
                                    (b3 >> 4) & 7, w));
            if (with_tables && w != 0) {
                // The station's track is not in the record's own cell but one step away, in the
                // direction held in the low three bits of byte 3. Word 0 skips the test.
                const Cell c = sim::transport::step_cell(network.tables, x, y, b3 & 7);
                const std::uint8_t piece = network.layers.track_byte(c.x, c.y, level);
                if (!inside(c.x, c.y) || piece < 0x80 || piece > 0x83)
                    out.add("F-STOP-PIECE", x, y,
                            fmt::format("AS record {}: track piece {:#04x} at ({}, {}) L{} is no station track", i,
                                        piece, c.x, c.y, level));
            }
        } else if (with_tables) {
            // Unlike a station, a bus stop is looked up in the record's own cell, and in the
            // catalogue rather than the track.
            const std::uint8_t sprite = network.layers.catalogue_byte(x, y, level);
            if (sprite < 0xD8 || sprite > 0xDF)
                out.add(
                    "F-STOP-PIECE", x, y,
                    fmt::format("SB record {}: sprite {:#04x} at L{} is no bus stop (0xD8..0xDF)", i, sprite, level));
        }
    }
}

// What check_junctions needs to treat rail switches and road junctions with the same loop. The
// span only refers to the network's bytes, so an object must not outlive the network.
struct JunctionTable {
    std::span<const std::uint8_t> bytes;
    std::size_t width;
    std::string_view name;
    std::string_view piece_text;
    bool (*is_piece)(std::uint8_t);
};

bool is_rail_switch(std::uint8_t p) {
    return p >= Network::first_switch_piece && p <= Network::last_switch_piece;
}
bool is_road_junction(std::uint8_t p) {
    return p == Network::switch_piece;
}

// Compares tables and map in both directions: each record must lie on a matching piece, and each
// matching piece must have a record. The portal test at the end is separate and looks at pieces
// only.
void check_junctions(const Network& network, Collector& out) {
    const MapLayers& layers = network.layers;
    const JunctionTable tables[] = {
        {network.switches, Network::switch_width, "AP", "rail switch (0x50..0x5F)", is_rail_switch},
        {network.junctions, Network::junction_width, "PB", "road junction (0x8E)", is_road_junction},
    };
    for (const JunctionTable& t : tables) {
        std::set<Key> keys;
        for (std::size_t i = 0; i < t.bytes.size() / t.width; ++i) {
            const int x = t.bytes[i * t.width], y = t.bytes[i * t.width + 1], level = t.bytes[i * t.width + 2];
            // Keys behind the terminator are not collected, so a piece whose record stands there
            // is later reported as having none.
            if (x == 0) break;
            if (!inside(x, y)) continue;
            if (!keys.insert({x, y, level}).second)
                out.add("F-JUNCTION-DUPLICATE", x, y,
                        fmt::format("{} record {}: key ({}, {}, L{}) is used twice", t.name, i, x, y, level));
            const std::uint8_t piece = layers.track_byte(x, y, level);
            if (!t.is_piece(piece))
                out.add(
                    "F-JUNCTION-CELL", x, y,
                    fmt::format("{} record {} at L{}: piece {:#04x} is no {}", t.name, i, level, piece, t.piece_text));
        }
        // x starts at 1 because a record with x 0 would read as the terminator, so a piece in
        // column 0 cannot have one.
        for (int y = 0; y < map_size; ++y)
            for (int x = 1; x < map_size; ++x) {
                const auto pieces = track_row(layers, x, y);
                for (int level = 0; level < track_levels; ++level) {
                    const std::uint8_t piece = pieces[static_cast<std::size_t>(level)];
                    if (t.is_piece(piece) && !keys.count({x, y, level}))
                        out.add("B-JUNCTION-RECORD", x, y,
                                fmt::format("junction piece {:#04x} at L{} has no {} record", piece, level, t.name));
                }
            }
    }
    // Here column 0 is included, as portals belong at the map's edge.
    for (int y = 0; y < map_size; ++y)
        for (int x = 0; x < map_size; ++x)
            for (int level = 0; level < track_levels; ++level)
                if (track_row(layers, x, y)[static_cast<std::size_t>(level)] == portal_piece &&
                    !sim::transport::is_edge_cell(x, y, level))
                    out.add("B-PORTAL-EDGE", x, y,
                            fmt::format("portal (0x08) at L{} is not in the map-edge band", level));
}

// A vehicle with the portal flag counts as off the map even when its on-map flag is set, so the
// position and track checks leave it out.
bool on_the_map(const Vehicle& v) {
    return (v.flags & sim::transport::on_map_flag) && !(v.flags & sim::transport::portal_flag);
}

// Slots below first_bus take models 1..42, the project slots 50 and 51 take 53 or 54, and the
// remaining ones 43..52. Which of the two project models belongs in which slot is left to
// check_super_projects.
bool model_fits(std::size_t slot, unsigned model) {
    if (slot < Network::first_bus) return model >= 1 && model <= 42;
    if (slot == 50 || slot == 51) return model == 53 || model == 54;
    return model >= 43 && model <= 52;
}

// Checks each used slot's record and then the cells its cars occupy. A bad record does not end the
// slot's checks, so one vehicle can have several findings.
void check_vehicles(const Network& network, std::span<const std::uint8_t> at, Collector& out) {
    // The slot that first claimed each cell, or -1. Levels are not part of the key, so two
    // vehicles above each other in one cell count as sharing it.
    std::array<int, MapLayers::cells> claimed;
    claimed.fill(-1);
    for (std::size_t s = 0; s < Network::vehicle_count; ++s) {
        const Vehicle& v = network.vehicles[s];
        if (v.model == 0) continue;
        if (!model_fits(s, v.model))
            out.add("F-VEHICLE-RECORD", -1, -1, fmt::format("slot {}: model {} does not fit the slot", s, v.model));
        if (v.car_count < 1 || v.car_count > 5)
            out.add("F-VEHICLE-RECORD", -1, -1, fmt::format("slot {}: {} cars (1..{})", s, v.car_count, 5));
        if (v.state > 6) out.add("F-VEHICLE-RECORD", -1, -1, fmt::format("slot {}: state {} (0..6)", s, v.state));
        // The model forces the last name byte to 0; the file's own byte is what the original reads.
        const std::size_t last = (s + 1) * Vehicle::record_size - 1;
        const std::uint8_t last_name_byte = last < at.size() ? at[last] : v.name.back();
        if (last_name_byte != 0)
            out.add("F-VEHICLE-RECORD", -1, -1, fmt::format("slot {}: the name is not NUL-terminated", s));
        if (!on_the_map(v)) continue;
        for (int j = 0; j < v.car_cells(); ++j) {
            const int x = v.cars[static_cast<std::size_t>(j)].x, y = v.cars[static_cast<std::size_t>(j)].y;
            if (!inside(x, y)) {
                out.add("F-VEHICLE-CELL", -1, -1,
                        fmt::format("slot {}: car {} at ({}, {}) is outside the map", s, j, x, y));
                continue;
            }
            int& owner = claimed[MapLayers::cell_index(x, y)];
            // Several cars of one vehicle may share a cell; only another slot is an overlap. The
            // first owner stays, so a third vehicle is reported against the first, not the second.
            if (owner < 0)
                owner = static_cast<int>(s);
            else if (owner != static_cast<int>(s))
                out.add("F-VEHICLE-OVERLAP", x, y,
                        fmt::format("slots {} and {} share the cell ({}, {})", owner, s, x, y));
        }
    }
}

// Tests that each car stands on a piece its vehicle class can use and that it follows the car
// ahead. Cars off the map are skipped, since check_vehicles has reported them.
void check_vehicle_track(const Network& network, Collector& out) {
    for (std::size_t s = 0; s < Network::vehicle_count; ++s) {
        const Vehicle& v = network.vehicles[s];
        if (v.model == 0 || !on_the_map(v)) continue;
        const auto cls = sim::transport::piece_class(v.model);
        for (int j = 0; j < v.car_cells(); ++j) {
            const auto& car = v.cars[static_cast<std::size_t>(j)];
            // The low four bits of the byte are the level.
            const int x = car.x, y = car.y, level = car.level_dir & 0x0F;
            if (!inside(x, y)) continue;
            const std::uint8_t p = network.layers.track_byte(x, y, level);
            const int kind = network.piece_kind(p);
            // A project's train stands in its portal, as every vehicle that comes out of one does.
            bool drivable = kind == -1 || p == sim::transport::portal_piece;
            // One direction with an exit is enough to make the piece drivable. An empty level is
            // never asked for exits, so it fails unless its kind is -1.
            for (int d = 0; d < 8 && !drivable && p != no_piece; ++d)
                drivable = sim::transport::piece_exit(network, cls, p, d) != -1;
            if (!drivable)
                out.add("F-VEHICLE-PIECE", x, y,
                        fmt::format("slot {} (model {}, class {}): car {} at L{} stands on piece {:#04x} (kind {})", s,
                                    v.model, static_cast<int>(cls), j, level, p, kind));
            // The first car has no car ahead to compare with.
            if (j == 0) continue;
            const auto& prev = v.cars[static_cast<std::size_t>(j - 1)];
            // Two cars may stand in the same cell; otherwise the car must lie one step in any of
            // the eight directions from the one ahead.
            bool next = prev.x == x && prev.y == y;
            for (int d = 0; d < 8 && !next; ++d)
                next = sim::transport::step_cell(network.tables, prev.x, prev.y, d) == Cell{x, y};
            if (!next)
                out.add("F-VEHICLE-CHAIN", x, y,
                        fmt::format("slot {}: car {} at ({}, {}) is no neighbour of car {} at ({}, {})", s, j, x, y,
                                    j - 1, prev.x, prev.y));
        }
    }
}

void check_vehicle_flags(const Network& network, Collector& out) {
    for (std::size_t s = 0; s < Network::vehicle_count; ++s) {
        const Vehicle& v = network.vehicles[s];
        if (v.model == 0) continue;
        const bool freight_model = v.model >= 33 && v.model <= 42;
        // The test works both ways: a freight model without the goods flag is reported, and so is
        // any other model that has it.
        if (bool(v.flags & sim::transport::goods_flag) != freight_model)
            out.add("B-VEHICLE-FLAGS", -1, -1,
                    fmt::format("slot {}: model {} with flags {:#04x} (bit 5 is the freight bit of models 33..42)", s,
                                v.model, v.flags));
        // The two project slots get the flag test above, but their stop entries are not examined.
        if (s == 50 || s == 51) continue;
        const bool bus = s >= Network::first_bus;
        const RecordTable& table = bus ? network.bus_stops : network.stations;
        for (std::uint64_t r = 0; r < table.rows; ++r) {
            const int x = table.byte(r, 0), y = table.byte(r, 1);
            if (x == 0) break;
            const int nibble = network.stop_entry(static_cast<unsigned>(s), r).nibble;
            // Only the departure nibbles 12 and 13 are reported. The record may lie off the map,
            // so the place goes through place().
            if (nibble == 12 || nibble == 13) {
                const auto [px, py] = place(x, y);
                out.add("B-SCHEDULE-DEPARTURE", px, py,
                        fmt::format("{} record {}: slot {} has departure nibble {}", bus ? "SB" : "AS", r, s, nibble));
            }
        }
    }
}

void check_extra_buses(const Network& network, Collector& out) {
    // Reports every used slot from first_extra_bus on; the bus number in the text is the slot
    // number less 31.
    for (std::size_t s = Network::first_extra_bus; s < Network::vehicle_count; ++s)
        if (network.vehicles[s].model != 0)
            out.add("R-EXTRA-BUSES", -1, -1,
                    fmt::format("slot {} (bus {}) is not part of the original map format: a MAPnn export drops it", s,
                                s - 31));
}

constexpr std::array<std::string_view, 2> project_names = {"HGV", "Schwebebahn"};

// A start lies either in row 0 at any column, or in rows 1..120 at one side: the last column for
// flag 0, column 0 otherwise. With flag 0, (0, 50) is refused and (0, 0) accepted.
bool dialog_start(int flag, int px, int py) {
    if (py == 0) return px >= 0 && px < map_size;
    return py >= 1 && py <= 120 && px == (flag == 0 ? map_size - 1 : 0);
}

// Checks both projects, going further the more their state promises: in state 0 only the words and
// the quote, in states 1 and 2 the start, the line and its track. Each stage ends with `continue`
// on a failure, because the next one relies on the values just checked. The project's number also
// selects its name, its train slot and its model, 53 or 54.
void check_super_projects(const Network& network, const sim::GameState& state, Collector& out) {
    const MapLayers& layers = network.layers;
    for (int a = 0; a < 2; ++a) {
        const sim::SuperProject& p = state.super_projects[static_cast<std::size_t>(a)];
        const std::string_view name = project_names[static_cast<std::size_t>(a)];
        const std::size_t slot = Network::first_project_train + static_cast<std::size_t>(a);
        const unsigned model = 53 + static_cast<unsigned>(a);
        const Vehicle& train = network.vehicles[slot];
        // The stored start row is six less than the map row: a start at (20, 0) means cell (20,
        // 6).
        const int sx = p.start_x, sy = p.start_y + 6;
        const auto [px, py] = place(sx, sy);
        // Only state 2 has a train, and then the slot must hold this project's own model with flag
        // bit 0 set. In any other state, an invalid one included, the slot must be empty.
        if ((p.state == 2 && !(train.model == model && (train.flags & 1))) || (p.state != 2 && train.model != 0))
            out.add("F-PROJECT-TRAIN", px, py,
                    fmt::format("{} state {}: slot {} holds model {} (flags {:#04x})", name, p.state, slot, train.model,
                                train.flags));
        if (p.state < 0 || p.state > 2) {
            out.add("F-PROJECT-RECORD", -1, -1, fmt::format("{}: state {} (0..2)", name, p.state));
            continue;
        }
        const bool flag_ok = p.direction == 0 || p.direction == 1;
        // Levels -1 and 0 with a valid flag need no more checks, and 3 and 4 go straight to the
        // quote. Everything else is reported, but a level above 0 is still quoted: flag 7 with
        // level 3 gets both.
        if (p.state == 0) {
            bool cost_test = false;
            if (flag_ok && (p.level == -1 || p.level == 0)) continue;
            if (flag_ok && (p.level == 3 || p.level == 4)) {
                cost_test = true;
            } else {
                out.add("B-PROJECT-WORDS", -1, -1, fmt::format("{}: flag {} L {}", name, p.direction, p.level));
                cost_test = p.level > 0;
            }
            if (cost_test) {
                const std::int32_t cost = sim::transport::project_quote(network, state, a).cost;
                if (cost < 0)
                    out.add("B-PROJECT-NEGATIVE", px, py,
                            fmt::format("{}: total {} units (lines {}, {}, {}, {}, {})", name, cost, p.lines[0],
                                        p.lines[1], p.lines[2], p.lines[3], p.lines[4]));
            }
            continue;
        }
        // The walk below takes its start and direction from these words, so they must be valid
        // first.
        if (!flag_ok || (p.level != 3 && p.level != 4) || !dialog_start(p.direction, p.start_x, p.start_y)) {
            out.add("F-PROJECT-RECORD", px, py,
                    fmt::format("{} state {}: flag {} L {} P ({}, {})", name, p.state, p.direction, p.level, p.start_x,
                                p.start_y));
            continue;
        }
        // Flag 0 runs in step direction 3, flag 1 in direction 5.
        const int d = p.direction == 0 ? 3 : 5;
        std::vector<Cell> line;
        Cell c{sx, sy};
        bool at_head = false;
        // Follows the line from the start until it meets the head or leaves the map. The step
        // limit ends the walk after 257 cells at the latest, whatever the step tables give.
        for (int steps = 0; steps <= 256 && inside(c.x, c.y); ++steps) {
            line.push_back(c);
            if (c == Cell{p.head_x, p.head_y}) {
                at_head = true;
                break;
            }
            c = sim::transport::step_cell(network.tables, c.x, c.y, d);
        }
        if (!at_head) {
            out.add("F-PROJECT-RECORD", px, py,
                    fmt::format("{}: head ({}, {}) is not on the line from ({}, {}) in direction {}", name, p.head_x,
                                p.head_y, sx, sy, d));
            continue;
        }
        // The line's track lies one level above the stored one: 3 means track on level 4.
        const int level = p.level + 1;
        // The last cell, the head, is left out here; for a finished project the portal test below
        // covers it. A line of one cell has nothing to test.
        for (std::size_t j = 0; j + 1 < line.size(); ++j)
            if (layers.track_byte(line[j].x, line[j].y, level) == no_piece)
                out.add("B-PROJECT-LINE", line[j].x, line[j].y,
                        fmt::format("{}: no piece on level {} of line cell {}", name, level, j));
        const bool portal_start = layers.track_byte(sx, sy, level) == portal_piece;
        // A finished line needs portals at both ends, while one under construction must not yet
        // have one at the start.
        if (p.state == 2 && !(portal_start && layers.track_byte(p.head_x, p.head_y, level) == portal_piece))
            out.add("B-PROJECT-LINE", px, py, fmt::format("{} finished: portals 0x08 missing at the ends", name));
        if (p.state == 1 && portal_start)
            out.add("B-PROJECT-LINE", px, py, fmt::format("{} under construction: a portal at the start", name));
        const sim::SuperProject& other = state.super_projects[1];
        // Asked for the first project only, so a shared start is reported once instead of once for
        // each project.
        if (a == 0 && other.state > 0 && other.direction == p.direction && other.start_x == p.start_x &&
            other.start_y == p.start_y)
            out.add("B-PROJECT-DUPLICATE", px, py,
                    fmt::format("both projects start at P ({}, {}) with flag {}", p.start_x, p.start_y, p.direction));
        if (p.state == 1) {
            // Tries the next build step on a copy of the network and of the head, because
            // build_step takes both as changeable arguments. A negative result means that
            // construction cannot go on from the present head.
            Network copy = network;
            Cell head{p.head_x, p.head_y};
            if (sim::transport::build_step(copy, a, p.direction, head, p.level, false, nullptr) < 0)
                out.add(
                    "B-PROJECT-STALL", p.head_x, p.head_y,
                    fmt::format("{}: the build step after ({}, {}) is blocked now{}", name, p.head_x, p.head_y,
                                p.head_x == sx && p.head_y == sy ? " (at the start: for good unless cleared)" : ""));
        }
    }
}

void check_subsidiaries(const sim::city::Subsidiaries& table, Collector& out) {
    const std::uint32_t n = table.count_all();
    // A count above the capacity ends the check at once, as the loop would read x and y past the
    // table's end.
    if (n > sim::city::Subsidiaries::capacity) {
        out.add("F-SUBSIDIARY-TABLE", -1, -1, fmt::format("the categories count {} subsidiaries (max 512)", n));
        return;
    }
    for (std::uint32_t i = 0; i < n; ++i) {
        const int x = table.x[i], y = table.y[i];
        if (!inside(x, y))
            out.add("F-SUBSIDIARY-TABLE", -1, -1, fmt::format("subsidiary {} at ({}, {}) is outside the map", i, x, y));
    }
}

// Needs a block of exactly av_size bytes, since the offsets are read without a test and the check
// value takes a span of that fixed size; run_checks compares the size before it calls.
void check_av(std::span<const std::uint8_t> av, Collector& out) {
    const unsigned scenario = core::le16(av, save::av_offset::scenario);
    if (scenario < 1 || scenario > 10)
        out.add("F-AV-SCENARIO", -1, -1, fmt::format("scenario number {} (1..10)", scenario));
    for (std::size_t i = 0; i < save::av_offset::name_size; ++i) {
        const std::uint8_t b = av[save::av_offset::name + i];
        // Stricter than the stop names, as 0x7F is refused too. Zero bytes pass, and only the
        // first bad character is reported.
        if ((b >= 0x01 && b <= 0x1F) || b == 0x7F) {
            out.add("F-AV-NAME", -1, -1, fmt::format("control character 0x{:02x} at name position {}", b, i));
            break;
        }
    }
    for (int window = 0; window < 2; ++window) {
        // The zooms are two 16-bit words next to each other, at 0x54 and 0x56.
        const unsigned zoom = core::le16(av, 0x54 + 2 * static_cast<std::size_t>(window));
        if (zoom != 1 && zoom != 2)
            out.add("F-AV-ZOOM", -1, -1, fmt::format("zoom of map window {} is {} (1 or 2)", window, zoom));
    }
    // Both values are brought to signed 16 bits before the comparison, so that they match in form;
    // a stored 0xFFFF appears as -1.
    const auto stored = static_cast<std::int16_t>(core::le16(av, save::av_offset::check_value));
    const auto computed = static_cast<std::int16_t>(
        save::av_check_value(std::span<const std::uint8_t, save::av_size>(av.data(), save::av_size)));
    if (stored != computed)
        out.add("F-AV-CHECK", -1, -1, fmt::format("check value {} stored, {} computed", stored, computed));
}

} // namespace

// Runs the checks on one input. `with_tables` switches off the track kinds, the vehicles' track
// and the piece tests inside check_stops. An AV block of another size than av_size is passed over
// without a finding.
void run_checks(const CheckInput& in, Collector& out) {
    const Network& network = in.network;
    check_terrain(network.layers, out);
    check_catalogue(network.layers, in.modified, out);
    if (in.with_tables) check_track_kinds(network, out);
    check_towers(network.layers, out);
    check_stop_table(network.stations, "AS", out);
    check_stop_table(network.bus_stops, "SB", out);
    check_junction_table(network.switches, Network::switch_width, "AP", out);
    check_junction_table(network.junctions, Network::junction_width, "PB", out);
    check_stops(network, true, in.with_tables, out);
    check_stops(network, false, in.with_tables, out);
    check_junctions(network, out);
    check_vehicles(network, in.at, out);
    if (in.with_tables) check_vehicle_track(network, out);
    check_vehicle_flags(network, out);
    check_extra_buses(network, out);
    check_super_projects(network, in.state.state, out);
    check_subsidiaries(in.subsidiaries, out);
    if (in.av.size() == save::av_size) check_av(in.av, out);
}

} // namespace vlm::editor::detail
