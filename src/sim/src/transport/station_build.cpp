/*
 * Validates, prices and carries out the building, removal, enlarging and shrinking of stations and
 * bus stops, changing the record tables, the map layers and the cash together. A tool click enters
 * at station_tool and goes to station_click, directly or by way of station_with_rails, which lays
 * the track first; enlarging and shrinking enter at apply_station_stage. For stations these paths
 * meet in station_stage, which turns a request into a stage code, stores the new platform word in
 * the record and has rebuild_station_map stamp the rows. Geometry is read back from the record, so
 * a record must exist before its cells are stamped and must outlive their removal. Functions with
 * an apply flag of false report the outcome and leave the caller's network and state untouched.
 */
#include <vlm/sim/transport/station_build.hpp>

#include <algorithm>
#include <limits>

#include <vlm/core/log.hpp>
#include <vlm/sim/currency.hpp>
#include <vlm/sim/economy.hpp>
#include <vlm/sim/transport/construction.hpp>
#include <vlm/sim/transport/track_build.hpp>

namespace vlm::sim::transport {

namespace {

// Table offsets of the station tool and the stage machinery.
constexpr std::uint32_t across_dirs = 0x47C2;      ///< byte per orientation
constexpr std::uint32_t along_dirs = 0x47C6;       ///< byte per orientation
constexpr std::uint32_t straight_a1 = 0x47CA;      ///< word per orientation
constexpr std::uint32_t straight_a2 = 0x47DA;      ///< word per orientation
constexpr std::uint32_t stop_pieces = 0x47E2;      ///< byte per type
constexpr std::uint32_t patterns = 0x47EE;         ///< five bytes per pattern
constexpr std::uint32_t geometry_along = 0x482A;   ///< word per type
constexpr std::uint32_t platform_pattern = 0x483A; ///< signed word per type
constexpr std::uint32_t track_pattern = 0x484A;    ///< signed word per type
constexpr std::uint32_t special_column = 0x485A;   ///< signed word per type, counted from 1
constexpr std::uint32_t stage_masks = 0x486A;      ///< byte per stage code
constexpr std::uint32_t stage_low = 0x4872;        ///< byte per stage code, stride 2
constexpr std::uint32_t stage_high = 0x4880;       ///< byte per stage code, stride 2

// Record columns.
constexpr std::uint64_t col_x = 0, col_y = 1, col_level = 2, col_type = 3, col_name = 16, col_bits = 34,
                        col_nibbles = 42, col_stage = 58;
// Longest name without its terminator: create_record writes one byte more than this, and that last
// byte is then 0.
constexpr std::uint64_t name_bytes = 15;

// Every row of a station has five cells; column 2 is the middle one.
constexpr int row_cells = 5;
constexpr int station_tool_item = 3, bus_stop_tool_item = 8;
constexpr int monorail_kind = 2, road_kind = 6;
constexpr std::uint8_t track_bed = 1;
constexpr std::uint8_t shaft = 31, shaft_top = 30, underground = 54;

// Types 4 to 7 are the large variants of types 0 to 3; the low two bits hold the orientation in
// both.
bool is_large(int type) {
    return (type & 4) != 0;
}

bool modern(const Network& network) {
    return network.rules.modern;
}

std::uint32_t at(std::uint32_t base, int index) {
    return base + static_cast<std::uint32_t>(index);
}

int signed_word(const Network& network, std::uint32_t offset) {
    return static_cast<std::int16_t>(network.tables.u16(offset));
}

RecordTable& record_table(Network& network, bool bus) {
    return bus ? network.bus_stops : network.stations;
}

const char* tool_word(bool bus) {
    return bus ? "bus-stop" : "station";
}

// Prices are computed in 64 bits and saturate here, so an extreme sum sticks at the int limit and
// does not wrap to the other sign.
int clamp_int(std::int64_t value) {
    return static_cast<int>(
        std::clamp<std::int64_t>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

/// The two directions and the two accepted straight pieces of an orientation.
struct Orientation {
    int along = 0;
    int across = 0;
    // Both table entries are words, but only the low byte is kept, because it is compared with
    // one-byte track pieces.
    std::uint8_t a1 = 0;
    std::uint8_t a2 = 0;
};

Orientation orientation_of(const Network& network, int o) {
    const StationDirections dirs = station_directions(network, o);
    return {dirs.along, dirs.across, static_cast<std::uint8_t>(network.tables.u16(at(straight_a1, 2 * o))),
            static_cast<std::uint8_t>(network.tables.u16(at(straight_a2, 2 * o)))};
}

/// The station's cells, addressed by (row, column): column 2 of row 0 is the record's own cell.
struct Geometry {
    std::int32_t type = 0;
    std::int32_t orientation = 0;
    std::int32_t along = 0;
    std::int32_t across = 0;
    std::int32_t level = 0;
    // The position as stored in the record: y already includes the shift of two map rows per level
    // that station_click adds.
    std::int32_t x = 0;
    std::int32_t y = 0;
};

// Unpacks the type byte: the high nibble is the type, its low two bits the orientation, and the
// low nibble the across direction. For example 83 (0x53) gives type 5, orientation 1 and across 3.
// The across direction thus comes from the record, while the along direction is looked up by type.
Geometry station_geometry(const Network& network, std::uint64_t record) {
    const RecordTable& s = network.stations;
    Geometry g;
    const std::uint8_t type_byte = s.byte(record, col_type);
    g.type = (type_byte >> 4) & 15;
    g.orientation = (type_byte >> 4) & 3;
    g.along = network.tables.u16(at(geometry_along, 2 * g.type));
    g.across = type_byte & 15;
    g.level = s.byte(record, col_level);
    g.x = s.byte(record, col_x);
    g.y = s.byte(record, col_y);
    return g;
}

// Walks row steps across the tracks first and then along them. Columns 0 and 1 give step counts of
// -2 and -1, so column 2 of row 0 lands exactly on the record's cell.
Cell geometry_cell(const Network& network, const Geometry& g, int row, int column) {
    return step_cells(network.tables, step_cells(network.tables, {g.x, g.y}, g.across, row), g.along, column - 2);
}

// The platform word holds two bits per row, with row 1 in the lowest pair; row 0 has no bits and
// counts as present. For 0x0035 rows 1, 2 and 3 give 1, 1 and 3, and row 4 gives 0. In
// rebuild_station_map 1 stamps the track pattern and 3 the platform pattern, while 0 ends the
// station.
int stage_field(std::uint16_t word, int row) {
    if (row == 0) return 1;
    return (word >> (2 * row - 2)) & 3;
}

// The bit pairs of rows 3 and 6 in the platform word. A non-zero pair tells that the first or the
// second added platform exists.
constexpr std::uint16_t row3_mask = 0x0030, row6_mask = 0x0C00;

// Rows 0, 3 and 6 are platforms; the rows between them and row 7 carry track.
bool is_platform_row(int row) {
    return row % 3 == 0;
}

// Tells in which track rows the second straight piece of the orientation may already lie: in all
// of them under modern rules, otherwise only in row 7.
bool monorail_row(const Network& network, int row) {
    return row == 7 || modern(network);
}

// Track rows whose existing monorail is left alone by stamp_row. Modern rules keep it both when
// stamping and when removing; otherwise only row 7 keeps it, and only while stamping.
bool keeps_monorail(const Network& network, int row, bool remove) {
    return row >= 1 && row % 3 != 0 && (modern(network) || (row == 7 && !remove));
}

// Pieces 204 to 207 map to supports 40 to 43; of the others, even pieces take 45 and odd ones 44.
int station_support_piece(std::uint8_t piece) {
    if (piece >= 204 && piece <= 207) return piece - 164;
    return piece % 2 == 0 ? 45 : 44;
}

constexpr int station_supports = 6;

// Draws or clears one cell. Pieces below 192 are track and go to the track layer, the others are
// buildings and go to the cell layer. The flags choose a drawn variant and have no effect on
// removal.
void stamp_cell(Network& network, Cell c, int level, std::uint8_t piece, int flags, bool remove) {
    MapLayers& layers = network.layers;
    if (!MapLayers::on_map(c.x, c.y)) {
        VLM_LOG("transport", warn, "station stamp: cell ({}, {}) outside the map; skipped", c.x, c.y);
        return;
    }
    // What remains in the cell layer beneath track or after a building goes: a track bed where the
    // ground reaches this level, nothing where the cell hangs above it.
    const std::uint8_t base = layers.ground_level(c.x, c.y) >= level ? track_bed : Network::no_piece;
    if (piece < 192) {
        // Removal turns the station track piece back into a track piece 63 lower, so the line
        // itself stays; flag 1 picks the next higher piece when stamping.
        const auto track = static_cast<std::uint8_t>(remove ? piece - 63 : piece + (flags & 1));
        layers.set_track_sprite(c.x, c.y, level, track);
        layers.set_cell_sprite(c.x, c.y, level, base);
        if (!remove) place_supports(network, 0, 0x3F, c.x, c.y, level, false, 0);
    } else if (!remove) {
        // Flag 1 takes the piece two lower and flag 2 the piece two higher. The supports below are
        // still chosen from the unshifted table piece: 206 drawn as 208 keeps support 42, though
        // 208 itself would give 45.
        const auto q = static_cast<std::uint8_t>((flags & 1) != 0 ? piece - 2 : ((flags & 2) != 0 ? piece + 2 : piece));
        // A piece already in place keeps its supports; only the shaft is marked again.
        if (layers.catalogue_byte(c.x, c.y, level) != q) {
            layers.set_cell_sprite(c.x, c.y, level, q);
            place_supports(network, station_supports, station_support_piece(piece), c.x, c.y, level, false, 0);
        }
    } else {
        layers.set_cell_sprite(c.x, c.y, level, base);
        place_supports(network, station_supports, station_support_piece(piece), c.x, c.y, level, true, 0);
    }
    // Must come after the sprite is set, since mark_shaft reads the piece back from the map to
    // decide whether a shaft is needed.
    mark_shaft(network, c, level, remove);
}

void stamp_row(Network& network, const Geometry& g, int row, int pattern, bool remove, std::uint16_t word) {
    // Tells whether the platform belonging to this row exists: row 3 for rows 0 to 3, row 6 for
    // rows 4 to 6. Row 7 keeps 0.
    int factor = 0;
    if (row <= 3)
        factor = (word & row3_mask) != 0 ? 1 : 0;
    else if (row <= 6)
        factor = (word & row6_mask) != 0 ? 1 : 0;
    // The table counts columns from 1. With entry 3 and the platform present this gives 3 * 1 - 1
    // = 2, the middle column; with factor 0 it gives -1, which matches no column.
    const int special = signed_word(network, at(special_column, 2 * g.type)) * factor - 1;
    for (int i = 0; i < row_cells; ++i) {
        const Cell c = geometry_cell(network, g, row, i);
        if (keeps_monorail(network, row, remove) && network.kind_at(c.x, c.y, g.level) == monorail_kind) continue;
        int flags = 0;
        if (i == special) {
            flags = 1;
        } else if (i == 0 || i == row_cells - 1) {
            // End cells below level 3 count as covered without a look at the map. Higher up, a
            // piece from 192 to 216 on any level above, up to 11, covers them. The special column
            // is tested first, so it wins when it falls on an end.
            bool covered = g.level < 3;
            for (int l = g.level + 1; l <= 11 && !covered; ++l) {
                const std::uint8_t above = network.layers.catalogue_byte(c.x, c.y, l);
                covered = above >= 192 && above <= 216;
            }
            flags = covered ? 2 : 0;
        }
        stamp_cell(network, c, g.level, network.tables.u8(at(patterns, 5 * pattern + i)), flags, remove);
    }
}

/// 0, -1 when a row the stage adds is not free, -2 when a small station is off the ground.
int rebuild_station_map(Network& network, std::uint64_t r, unsigned mask, int view, bool country) {
    // Reads the record's platform word, so the caller must have stored the new word already. Bits
    // in mask name the rows to clear. The free-space tests finish before the first stamp, so a
    // refusal leaves the map unchanged.
    const Geometry g = station_geometry(network, r);
    const std::uint16_t word = stage_word(network, r);
    const Orientation o = orientation_of(network, g.orientation);
    const bool along_rows = g.orientation == 0 || g.orientation == 3;
    const int count = along_rows ? 1 : row_cells, n = along_rows ? row_cells : 1;
    // Only a stage that clears nothing is tested for free space, because only then can new rows
    // meet foreign cells.
    if (mask == 0) {
        // The rows to test follow from the outermost platform in the new word: 5 to 7 with row 6,
        // 2 to 4 with row 3, else 0 and 1. A country station adds rows 2 and 3 only.
        int first = 0, last = 1;
        if ((word & row6_mask) != 0) {
            first = 5;
            last = 7;
        } else if ((word & row3_mask) != 0) {
            first = 2;
            last = country ? 3 : 4;
        }
        int result = 0;
        for (int row = first; row <= last; ++row) {
            const Cell c0 = geometry_cell(network, g, row, 0);
            if (network.area_value_if_free(c0.x, c0.y, g.level, count, n, is_platform_row(row) ? 1u : 0u, view) == 0)
                result = -1;
            if (is_platform_row(row)) continue;
            for (int i = 0; i < row_cells; ++i) {
                const Cell c = geometry_cell(network, g, row, i);
                const std::uint8_t q = network.piece_at(c.x, c.y, g.level);
                // Track rows may run over existing track, but just over the straight piece of this
                // orientation, or the second piece in rows open to monorail. Curves, crossings and
                // other directions refuse the stage.
                if (q != Network::no_piece && q != o.a1 && !(monorail_row(network, row) && q == o.a2)) result = -1;
            }
        }
        // A small station must stand exactly on the ground, measured at the first cell of row 0.
        // This result replaces -1, so the ground error is reported when both apply.
        if (!is_large(g.type)) {
            const Cell c = geometry_cell(network, g, 0, 0);
            if (network.layers.ground_level(c.x, c.y) != g.level) result = -2;
        }
        if (result != 0) return result;
    }
    // Row 0 uses the type's own pattern; u serves the track rows and v the platforms added later.
    const int u = signed_word(network, at(track_pattern, 2 * g.type));
    const int v = signed_word(network, at(platform_pattern, 2 * g.type));
    stamp_row(network, g, 0, g.type, (mask & 1) != 0, word);
    stamp_row(network, g, 1, u, (mask & 2) != 0, word);
    // Walks outwards from the record's row. A row to be cleared is handled before its field is
    // read, since the new word may already show it as 0.
    for (int i = 2; i <= 7; ++i) {
        if ((mask & (1u << i)) != 0) {
            stamp_row(network, g, i, is_platform_row(i) ? v : u, true, word);
            continue;
        }
        const int field = stage_field(word, i);
        // Rows are contiguous, so the first empty one ends the station. Rows to be cleared must
        // therefore directly follow the kept ones; one behind a gap would not be reached.
        if (field == 0) break;
        if (field == 1) stamp_row(network, g, i, u, false, word);
        if (field == 3) stamp_row(network, g, i, v, false, word);
    }
    return 0;
}

// Looks only at the rows that stages 3 and 4 add, and says nothing against any other code. Cells
// off the map count as unsuitable and are caught before the layers are read.
bool new_rows_unsuitable(const Network& network, const Geometry& g, int code, bool country) {
    if (code != 3 && code != 4) return false;
    const int first = code == 3 ? 2 : 5;
    // A country station reaches this only with code 3, because station_stage refuses its expansion
    // unless the platform word is 1.
    const int last = country ? 3 : (code == 3 ? 4 : 7);
    for (int row = first; row <= last; ++row) {
        for (int column = 0; column < row_cells; ++column) {
            const Cell c = geometry_cell(network, g, row, column);
            if (!MapLayers::on_map(c.x, c.y)) {
                VLM_LOG("transport", debug, "station stage {}: row {} cell ({}, {}) is off the map", code, row, c.x,
                        c.y);
                return true;
            }
            const std::uint8_t sprite = network.layers.catalogue_byte(c.x, c.y, 3);
            if (sprite == 52 || sprite == 53 || network.project_cell_class(c.x, c.y) == 0) {
                VLM_LOG("transport", debug, "station stage {}: row {} cell ({}, {}) is over water", code, row, c.x,
                        c.y);
                return true;
            }
        }
    }
    return false;
}

// Picks the stage from the platforms already there. Expanding adds the row 3 group with 3, then
// the row 6 group with 4; reducing takes them back in the opposite order with 5, then 6. Positive
// codes index the stage tables, so a refusal must return before the lookup.
int stage_code(std::uint16_t word, StageKind kind) {
    switch (kind) {
    case StageKind::build:
        return 1;
    case StageKind::remove:
        return 2;
    case StageKind::expand:
        if ((word & row3_mask) == 0) return 3;
        return (word & row6_mask) != 0 ? static_cast<int>(StageCode::expand_refused) : 4;
    case StageKind::reduce:
        if ((word & row6_mask) != 0) return 5;
        return (word & row3_mask) != 0 ? 6 : static_cast<int>(StageCode::nothing_to_reduce);
    }
    // Reached when the int cast to StageKind by station_stage matches none of the cases.
    return static_cast<int>(StageCode::expand_refused);
}

/// The record's name pattern with its two digits raised to n.
std::string numbered_name(const std::string& pattern, int n) {
    std::string name = pattern;
    // Raises the characters at positions 9 and 10 by the tens and units of n, so 27 adds 2 and 7.
    // The sum stays a digit for n up to 99 when the pattern has 0 there. A shorter pattern is
    // returned without a number.
    if (name.size() >= 11) {
        name[9] = static_cast<char>(name[9] + n / 10);
        name[10] = static_cast<char>(name[10] + n % 10);
    }
    return name.substr(0, name_bytes);
}

// Records in use are packed from row 0 and the first x of 0 ends them. Returns from itself when no
// used row follows it.
std::uint64_t last_in_use(const RecordTable& table, std::uint64_t from) {
    std::uint64_t last = from;
    for (std::uint64_t i = from + 1; i < table.rows && table.byte(i, col_x) != 0; ++i)
        last = i;
    return last;
}

} // namespace

// The refusals for which station_tool tries again with track laid first; any other code goes back
// to the player as it is.
bool rails_can_help(int code) {
    return code == -1 || code == -4 || code == -5;
}

// Finds the topmost visible level at the cursor, scanning down from the view level, capped at 15.
// A level is drawn shifted by two map rows, so with view 3 and y 40 it looks at y 46, 44, 42 and
// 40. Levels below the ground count as hits even when empty; -1 means nothing was found.
int stop_level_at(const Network& network, Cell cell, int view) {
    const int ground = network.layers.ground_level(cell.x, cell.y);
    for (int i = std::min(view, 15); i >= 0; --i) {
        const int y = cell.y + 2 * i;
        if (!MapLayers::on_map(cell.x, y)) continue;
        if (network.piece_at(cell.x, y, i) != Network::no_piece ||
            network.layers.catalogue_byte(cell.x, y, i) != Network::no_piece || i < ground)
            return i;
    }
    return -1;
}

// Needs an exact match of x, y and level, with y including the level shift. The scan stops at the
// first free row, which is why remove_record must leave no gaps.
int find_record(const RecordTable& table, int x, int y, int level) {
    for (std::uint64_t r = 0; r < table.rows && table.byte(r, col_x) != 0; ++r)
        if (table.byte(r, col_x) == x && table.byte(r, col_y) == y && table.byte(r, col_level) == level)
            return static_cast<int>(r);
    return -1;
}

std::string record_name(const RecordTable& table, std::uint64_t index) {
    std::string name;
    // Reads up to 16 bytes but stops at a zero byte or the table's width, so an unterminated name
    // cannot run into the next record.
    for (std::uint64_t i = 0; i <= name_bytes && col_name + i < table.width; ++i) {
        const std::uint8_t byte = table.byte(index, col_name + i);
        if (byte == 0) break;
        name.push_back(static_cast<char>(byte));
    }
    return name;
}

// Returns the new row, -1 when x is 0 or the table is full, and -2 when a record already stands on
// this cell. A station's platform word is not written here: the caller has to run the build stage
// next.
int create_record(Network& network, bool bus, Cell cell, int level, int type, int across) {
    RecordTable& table = record_table(network, bus);
    // A record whose x is 0 reads as a free one: the next record would take its place.
    if (cell.x == 0) return -1;
    if (find_record(table, cell.x, cell.y, level) >= 0) return -2;
    std::uint64_t index = 0;
    // Takes the first free row, which keeps the used rows packed.
    while (index < table.rows && table.byte(index, col_x) != 0)
        ++index;
    if (index >= table.rows) return -1;

    const std::string& pattern = bus ? network.tables.bus_stop_name : network.tables.station_name;
    int n = 1;
    std::string name = numbered_name(pattern, n);
    for (;;) {
        bool taken = false;
        for (std::uint64_t r = 0; r < table.rows && table.byte(r, col_x) != 0 && !taken; ++r)
            taken = record_name(table, r) == name;
        // Counts up until the name is unused. At 99 the search ends and that name is taken even if
        // another record bears it.
        if (!taken || n + 1 >= 100) break;
        name = numbered_name(pattern, ++n);
    }

    table.set_byte(index, col_x, static_cast<std::uint8_t>(cell.x));
    table.set_byte(index, col_y, static_cast<std::uint8_t>(cell.y));
    table.set_byte(index, col_level, static_cast<std::uint8_t>(level));
    // Type in the high nibble, across direction in the low one, as station_geometry unpacks them:
    // type 5 with across 3 gives 5 * 16 + 3 = 83.
    table.set_byte(index, col_type, static_cast<std::uint8_t>(type * 16 + across));
    for (std::uint64_t c = 4; c < col_name; ++c)
        table.set_byte(index, c, 0);
    // Writes 16 bytes, padding with zeros. numbered_name cuts names to 15, so record_name finds a
    // terminator.
    for (std::uint64_t i = 0; i <= name_bytes; ++i)
        table.set_byte(index, col_name + i, i < name.size() ? static_cast<std::uint8_t>(name[i]) : 0);
    for (std::uint64_t c = col_bits; c < col_nibbles; ++c)
        table.set_byte(index, c, 0);
    // For stations the fill stops before the platform word; with 0xEE in it station_stage would
    // see rows that do not exist.
    const std::uint64_t nibbles_end = bus ? Network::bus_stop_width : col_stage;
    for (std::uint64_t c = col_nibbles; c < nibbles_end; ++c)
        table.set_byte(index, c, 0xEE);

    // Data kept outside the table goes by the same row number, so it is reset lest the new record
    // inherit that of an earlier one.
    if (bus)
        network.extra_bus_data.reset_stop_record(index);
    else
        network.freight_stops.clear_station(index);
    return static_cast<int>(index);
}

// Closes the gap by moving later records down one row. Removing row 2 with row 5 the last in use
// moves rows 3 to 5 to 2 to 4 and clears row 5. Any row number above index that a caller still
// holds is then one too high.
void remove_record(Network& network, bool bus, std::uint64_t index) {
    RecordTable& table = record_table(network, bus);
    if (index >= table.rows) return;
    const std::uint64_t last = last_in_use(table, index);
    const auto width = static_cast<std::ptrdiff_t>(table.width);
    const auto from = table.bytes.begin() + static_cast<std::ptrdiff_t>(index) * width;
    const auto end = table.bytes.begin() + static_cast<std::ptrdiff_t>(last + 1) * width;
    // The ranges overlap, but the target lies before the source, which a forward copy handles
    // correctly.
    std::copy(from + width, end, from);
    std::fill(end - width, end, std::uint8_t{0});
    // The data kept beside the table must shift by the same row, or later records would be paired
    // with a neighbour's.
    if (bus)
        network.extra_bus_data.remove_stop_record(index, last);
    else
        network.freight_stops.remove_station(index);
}

// Types 0, 3, 4 and 7 are five wide and one high, the others one wide and five high. Type 0 works
// because -1 has every bit set.
Footprint footprint(int type) {
    return ((type - 1) & 2) != 0 ? Footprint{5, 1} : Footprint{1, 5};
}

std::uint16_t stage_word(const Network& network, std::uint64_t record) {
    // Low byte first; the shift binds tighter than the or.
    return static_cast<std::uint16_t>(network.stations.byte(record, col_stage) |
                                      network.stations.byte(record, col_stage + 1) << 8);
}

void set_stage_word(Network& network, std::uint64_t record, std::uint16_t word) {
    network.stations.set_byte(record, col_stage, static_cast<std::uint8_t>(word));
    network.stations.set_byte(record, col_stage + 1, static_cast<std::uint8_t>(word >> 8));
}

// Links an underground platform or stop to the surface, or takes that link away. Only levels 0 to
// 2 have shafts; other levels and cells off the map are ignored.
void mark_shaft(Network& network, Cell c, int level, bool remove) {
    if (level < 0 || level > 2 || !MapLayers::on_map(c.x, c.y)) return;
    MapLayers& layers = network.layers;
    const int ground = layers.ground_level(c.x, c.y);
    if (!remove) {
        const std::uint8_t piece = layers.catalogue_byte(c.x, c.y, level);
        // Only these pieces get a shaft. Track and other buildings pass through stamp_cell too and
        // leave the map above them alone.
        if (!((piece >= 204 && piece <= 207) || (piece >= 220 && piece <= 223))) return;
        // Fills just empty or plain underground cells, so the platform piece at the bottom stays.
        // From level 1 with ground 4, free cells on levels 2 and 3 become shaft and level 4 gets
        // the top.
        for (int l = level; l < ground; ++l) {
            const std::uint8_t b = layers.catalogue_byte(c.x, c.y, l);
            if (b == Network::no_piece || b == underground) layers.set_cell_sprite(c.x, c.y, l, shaft);
        }
        layers.set_cell_sprite(c.x, c.y, ground, shaft_top);
        return;
    }
    // Undoes only what is still a shaft piece, so anything else in the column survives. Below
    // level 3 the cell becomes plain underground, from level 3 up it becomes empty.
    for (int l = level; l < ground; ++l)
        if (layers.catalogue_byte(c.x, c.y, l) == shaft)
            layers.set_cell_sprite(c.x, c.y, l, l < 3 ? underground : Network::no_piece);
    // The surface cell returns to a track bed only if it still shows the shaft top.
    if (layers.catalogue_byte(c.x, c.y, ground) == shaft_top) layers.set_cell_sprite(c.x, c.y, ground, track_bed);
}

// Moves a station to its next stage and returns the stage code, or a negative code with word and
// map as they were. It takes no money; pricing and booking are up to the callers.
int station_stage(Network& network, std::uint64_t record, int kind, int view) {
    const std::uint16_t old = stage_word(network, record);
    int code = stage_code(old, static_cast<StageKind>(kind));
    const bool country = kind == static_cast<int>(StageKind::expand) && network.country_station_expandable(record);
    // Bit 0x40 of the type byte is bit 2 of the type, the same test as is_large.
    const bool large = (network.stations.byte(record, col_type) & 0x40) != 0;
    // A country station can expand once, from word 1 only. A small station that already has the
    // country word cannot expand, even if it no longer counts as expandable.
    if (kind == static_cast<int>(StageKind::expand) && ((country && old != 1) || (old == country_stage_word && !large)))
        code = static_cast<int>(StageCode::expand_refused);
    if (code < 0) {
        VLM_LOG("transport", debug, "station {} stage code {} refused: {} (platform word {:#06x})", record, kind, code,
                old);
        return code;
    }
    if (modern(network) && kind == static_cast<int>(StageKind::expand) &&
        new_rows_unsuitable(network, station_geometry(network, record), code, country))
        return static_cast<int>(StageCode::new_rows_unsuitable);

    // One bit per existing row, with bit 0 for row 0. The old word 0x0035 gives rows 0 to 3, so
    // 0x0F.
    unsigned present = 1;
    for (int i = 1; i <= 7; ++i)
        if (stage_field(old, i) != 0) present |= 1u << i;
    // Limits the table's removal mask to rows that exist, so stamping never clears cells that were
    // not part of the station.
    const unsigned mask = network.tables.u8(at(stage_masks, code)) & present;
    const std::uint16_t word = country ? country_stage_word
                                       : static_cast<std::uint16_t>(network.tables.u8(at(stage_low, 2 * code)) |
                                                                    network.tables.u8(at(stage_high, 2 * code)) << 8);
    // The new word must be in the record before the rebuild, which reads it from there. On refusal
    // the old word is put back, and that suffices because the rebuild has not touched the map by
    // then.
    set_stage_word(network, record, word);
    const int result = rebuild_station_map(network, record, mask, view, country);
    if (result < 0) {
        set_stage_word(network, record, old);
        VLM_LOG("transport", debug, "station {} stage {}: map rebuild refused ({})", record, code, result);
        return static_cast<int>(result == -1 ? StageCode::new_rows_unsuitable : StageCode::off_ground);
    }
    VLM_LOG("transport", debug, "station {} stage {}: platform word {:#06x} -> {:#06x}, removal mask {:#04x}", record,
            code, old, word, mask);
    return code;
}

int station_land_value(const Network& network, std::uint64_t record) {
    const Footprint f = footprint(network.last_direction);
    return network.area_land_value(network.stations.byte(record, col_x), network.stations.byte(record, col_y), f.w,
                                   f.h);
}

// Enlarges or shrinks a station for the player. Row, cash and catalogue space are checked first,
// and the booking follows a successful stage, so a refusal costs nothing.
ActionResult apply_station_stage(Network& network, GameState& state, std::uint64_t station, bool expand, int view,
                                 bool free) {
    VLM_LOG_SCOPE("apply_station_stage", "station={} expand={} view={} free={} cash={}", station, expand, view, free,
                  state.cash);
    if (station >= network.stations.rows || network.stations.byte(station, col_x) == 0) {
        VLM_LOG("transport", error, "apply_station_stage: station {} is not in use", station);
        return refuse(Refusal::invalid, -1);
    }
    // Only expanding counts the land value in its price.
    const int price = expand ? network.station_sale_value(station, station_land_value(network, station))
                             : network.station_value(station);
    const int total =
        network.filtered_cost(state, station_tool_item, 1, network.stations.byte(station, col_level), !expand, price);
    // At least 1, so a zero divisor in the rules cannot cause a division by zero. The same
    // quotient is tested against the cash and booked.
    const auto d = static_cast<std::int32_t>(std::max<std::uint32_t>(price_divisor(network.rules.params), 1));
    if (!free && !can_afford(state, total / d)) return refuse(Refusal::cannot_afford, -1);
    const Footprint f = footprint(network.last_direction);
    if (network.layers.over_original_capacity(f.w, f.h)) {
        VLM_LOG("transport", debug, "station {} stage: cell catalogue nearly full ({} used)", station,
                network.layers.used_catalogue_rows());
        return refuse(Refusal::catalogue_full, -1);
    }
    const int code = station_stage(network, station, expand ? 2 : 3, view);
    if (code == static_cast<int>(StageCode::expand_refused) || code == static_cast<int>(StageCode::nothing_to_reduce))
        return refuse(Refusal::stage_refused, -1);
    // The remaining negative codes come from unsuitable rows or a station off the ground, which
    // the player sees as a failed rebuild.
    if (code < 0) return refuse(Refusal::rebuild_failed, -1);
    const std::int32_t amount = free ? 0 : total / d;
    if (!free) economy::book_expense(state, Category::trains, amount);
    network.sync_state(state);
    VLM_LOG("transport", debug, "station {} stage {}: price {} booked {}", station, code, total, amount);
    return {Refusal::none, amount, -1};
}

// Collects the sprite changes that give country stations a matching second platform and changes
// nothing itself. The list is empty unless the rule is on. In each edit the last value is the new
// track piece, or -1 when only the cell's piece changes.
std::vector<CellEdit> country_station_edits(const Network& network) {
    std::vector<CellEdit> edits;
    if (!network.rules.tweak_larger_country_station) return edits;
    const MapLayers& layers = network.layers;
    for (std::uint64_t r = 0; r < network.stations.rows; ++r) {
        if (!network.country_station_expandable(r) || stage_word(network, r) != country_stage_word) continue;
        const Geometry g = station_geometry(network, r);
        const int k = signed_word(network, at(special_column, 2 * g.type));
        auto building = [&](int column) { return network.tables.u8(at(patterns, 5 * g.type + column)); };
        // Takes back the special look of column k, which stamp_row gave the cells when row 3 was
        // added: building pieces two lower go up by two here, and track pieces one higher go down
        // by one.
        if (k >= 1 && k <= 5) {
            for (const int row : {0, 3}) {
                const Cell c = geometry_cell(network, g, row, k - 1);
                if (!MapLayers::on_map(c.x, c.y)) continue;
                const std::uint8_t b = layers.catalogue_byte(c.x, c.y, g.level);
                if (b == 208 || b == 209) edits.push_back({c.x, c.y, g.level, static_cast<std::uint8_t>(b + 2), -1});
            }
            for (const int row : {1, 2}) {
                const Cell c = geometry_cell(network, g, row, k - 1);
                if (!MapLayers::on_map(c.x, c.y)) continue;
                const std::uint8_t t = layers.track_byte(c.x, c.y, g.level);
                if (t == 129 || t == 131) edits.push_back({c.x, c.y, g.level, 255, t - 1});
            }
            const Cell c = geometry_cell(network, g, 0, k - 1);
            const std::uint8_t p = building(k - 1);
            if (MapLayers::on_map(c.x, c.y) && p >= 200 && p <= 207 &&
                p == layers.catalogue_byte(c.x, c.y, g.level) + 2)
                edits.push_back({c.x, c.y, g.level, p, -1});
        }
        // Mirrors the building pieces of row 0 onto row 3, turned by half a circle: column j goes
        // to column 4 - j.
        for (int j = 0; j < row_cells; ++j) {
            const std::uint8_t p = building(j);
            if (p < 200 || p > 207) continue;
            const Cell a = geometry_cell(network, g, 0, j);
            const Cell b = geometry_cell(network, g, 3, 4 - j);
            if (!MapLayers::on_map(a.x, a.y) || !MapLayers::on_map(b.x, b.y)) continue;
            // The offset records the variant drawn, such as +2 for a covered end, and is carried
            // over to the mirrored piece.
            int o = layers.catalogue_byte(a.x, a.y, g.level) - p;
            // The layers still show the special variant here, since the edit above is only listed.
            // Its offset therefore counts as 0, as it will once that edit is made.
            if (j == k - 1 && o == -2) o = 0;
            // A larger difference means that another piece than this platform's stands in the
            // cell.
            if (o < -2 || o > 2) continue;
            // The opposite orientation of the same size: type 5 has orientation 1, so (3 - 1) | 4
            // = 6.
            const int mirrored = (3 - g.orientation) | (g.type & 4);
            edits.push_back({b.x, b.y, g.level,
                             static_cast<std::uint8_t>(network.tables.u8(at(patterns, 5 * mirrored + j)) + o), -1});
        }
    }
    return edits;
}

// The station tool.

namespace {

/// Below 0 when the build stage would refuse a new station here: its code. The record and the stage
/// are tried on a copy, so a refused station is neither charged nor left as a record without its
/// cells. 0 when the record itself cannot be made: the click answers that on its own.
int build_stage_refusal(const Network& network, Cell cell, int level, int type, int across, int view) {
    Network trial = network;
    const int record = create_record(trial, false, cell, level, type, across);
    if (record < 0) return 0;
    const int stage =
        station_stage(trial, static_cast<std::uint64_t>(record), static_cast<int>(StageKind::build), view);
    // Success returns a positive stage code, which becomes 0 here because the caller takes any
    // other value as a refusal.
    return std::min(stage, 0);
}

} // namespace

StationDirections station_directions(const Network& network, int orientation) {
    // Masking lets callers pass a full type; type 6 uses orientation 2.
    const int o = orientation & 3;
    return {network.tables.u8(at(along_dirs, o)), network.tables.u8(at(across_dirs, o))};
}

// Works in a fixed order: find the level and cell, check the site, compute the price, test cash
// and catalogue, then change the game if apply is set. A non-zero code, a message or cannot_afford
// marks a refusal.
StationResult station_click(Network& network, GameState& state, const StationRequest& request, bool free, bool apply) {
    StationResult result;
    const int o = static_cast<int>(request.type & 3), t = static_cast<int>(request.type & 7);
    const Orientation dirs = orientation_of(network, o);
    const bool bus = request.bus;
    // Later stage changes take their footprint from this type, so a dry run must leave it alone.
    if (apply) network.last_direction = static_cast<std::int16_t>(t);
    const Cell cursor{request.cursor_x, request.cursor_y};
    // The cursor points at column 0 of a station, while its record lies in column 2, two steps
    // along. A bus stop has one cell, its own.
    const Cell p = bus ? cursor : step_cells(network.tables, cursor, dirs.along, 2);

    // A new station or stop takes its level from the track one step across from the record's cell.
    // Removing a bus stop goes by the visible cell under the cursor.
    const int level = bus && request.remove
                          ? stop_level_at(network, cursor, request.view)
                          : track_level_at(network, step_cells(network.tables, p, dirs.across, 1), request.view);
    result.level = level;
    result.x = p.x;
    // Map rows shift by two per level: y 40 on level 3 is stored as 46.
    result.y = p.y + 2 * level;
    RecordTable& table = record_table(network, bus);

    int code = 0;
    if (request.remove) {
        if (level < 0) {
            code = static_cast<int>(StationCode::remove_no_level);
        } else {
            result.record = find_record(table, result.x, result.y, level);
            if (result.record < 0) code = static_cast<int>(bus ? StationCode::no_bus_stop : StationCode::no_station);
        }
    } else if (level < 0) {
        code = static_cast<int>(StationCode::no_level);
    } else {
        const Cell first{cursor.x, cursor.y + 2 * level};
        // Off the map the ground counts as 0, because the layer cannot be read there.
        const int ground = MapLayers::on_map(first.x, first.y) ? network.layers.ground_level(first.x, first.y) : 0;
        const int count = bus ? 1 : row_cells;
        // Small stations and bus stops must lie at ground level; a large-type bus stop may also
        // lie below it. Large stations have no such limit here.
        if (!is_large(t) || bus) {
            if (level > ground)
                code = static_cast<int>(StationCode::above_ground);
            else if (level < ground && !(bus && is_large(t)))
                code = static_cast<int>(StationCode::below_ground);
        }
        // An underground build needs the column above the record's cell free up to and including
        // the ground, where the shaft top goes. Only the level varies; the map cell stays the
        // same.
        if (code == 0 && level < ground)
            for (int l = level; l <= ground && code == 0; ++l)
                if (network.area_value_if_free(p.x, p.y + 2 * level, l, 1, 1, 1, request.view) == 0)
                    code = static_cast<int>(StationCode::shaft_taken);
        int monorail = 0;
        // The track a station needs is its row 1, one step across from the platform row.
        const Cell track_start = step_cells(network.tables, first, dirs.across, 1);
        for (int k = 0; k < count && code == 0; ++k) {
            const Cell c = step_cells(network.tables, track_start, dirs.along, k);
            const std::uint8_t q = network.piece_at(c.x, c.y, level);
            const int kind = network.piece_kind(q);
            if (bus) {
                if (kind != road_kind) code = static_cast<int>(StationCode::not_track);
            } else if (kind == monorail_kind) {
                // Monorail is accepted only under modern rules and only as the straight piece of
                // this orientation. It is counted, because a platform has to be all monorail or
                // none.
                if (q == dirs.a2 && modern(network))
                    ++monorail;
                else
                    code = static_cast<int>(StationCode::not_track);
            } else if (kind <= 0) {
                code = static_cast<int>(StationCode::not_track);
            } else if (q != dirs.a1 && q != dirs.a2) {
                code = static_cast<int>(StationCode::not_straight);
            }
        }
        // With three monorail cells out of five the station is refused; none or all five pass.
        if (code == 0 && monorail > 0 && monorail < count) code = static_cast<int>(StationCode::not_straight);
        result.on_monorail = code == 0 && monorail == count;
        // The platform row itself must carry no track on this level and be free at the ground.
        for (int l = 0; l < count && code == 0; ++l) {
            const Cell c = step_cells(network.tables, first, dirs.along, l);
            if (network.kind_at(c.x, c.y, level) != 0 ||
                network.area_value_if_free(c.x, c.y, ground, 1, 1, 1, request.view) == 0)
                code = static_cast<int>(StationCode::building_taken);
        }
        // The record's own cell cannot lie in column 0 (its record would read as free).
        if (code == 0 && result.x == 0) code = static_cast<int>(StationCode::building_taken);
        // Runs last, since it copies the whole network and is pointless once a cheaper check has
        // failed.
        if (code == 0 && !bus)
            code = build_stage_refusal(network, {result.x, result.y}, level, t, dirs.across, request.view);
    }
    if (code != 0) {
        result.code = code;
        VLM_LOG("transport", debug, "{} tool: cursor ({}, {}) refused with code {} (level {})", tool_word(bus),
                cursor.x, cursor.y, code, level);
        return result;
    }

    const auto d = static_cast<std::int64_t>(std::max<std::uint32_t>(price_divisor(network.rules.params), 1));
    const Footprint f = footprint(t);
    const int item = bus ? bus_stop_tool_item : station_tool_item;
    // Multiplies before dividing to keep the fraction: price 25 with divisor 10 gives 2500, where
    // dividing first would give 2000. The 64-bit product cannot overflow on the way.
    const std::int64_t base = std::int64_t{network.tables.tool_price(item, t, request.prices)} * 1000 / d;
    if (request.remove) {
        // Removal costs a fraction of the building price and no land; the divisor is held to at
        // least 1.
        result.price = clamp_int(base / std::max(network.rules.params.construction_remove_divisor, 1));
        result.land = 0;
    } else {
        result.price = clamp_int(base);
        result.land = clamp_int(network.area_land_value(result.x, result.y, f.w, f.h) / d);
    }
    // The cost filter sees price and land as one sum. Land is then taken off again, so the two
    // reported parts still add up to the filtered total.
    const int total = network.filtered_cost(state, item, f.w * f.h, level, request.remove,
                                            clamp_int(std::int64_t{result.price} + result.land));
    result.price = clamp_int(std::int64_t{total} - result.land);

    if (!free) {
        const std::int64_t tested = network.rules.fix_construction_station_price ? total : total / d;
        if (!can_afford(state, clamp_int(tested))) {
            result.cannot_afford = true;
            return result;
        }
    }
    if (network.layers.over_original_capacity(f.w, f.h)) {
        result.message = station_catalogue_full;
        return result;
    }
    // A dry run ends here with level, cell and price filled in and nothing booked.
    if (!apply) return result;

    const Category category = bus ? Category::buses : Category::trains;
    if (!free) {
        economy::book_expense(state, category, total);
        result.booked = total;
    }
    const Cell cell{result.x, result.y};
    if (request.remove) {
        const auto record = static_cast<std::uint64_t>(result.record);
        if (bus) {
            network.layers.set_cell_sprite(cell.x, cell.y, level, track_bed);
            mark_shaft(network, cell, level, true);
        } else {
            // The cells must be cleared while the record still exists, as its type, position and
            // platform word tell which they are. remove_record would put another station in that
            // row.
            result.stage = station_stage(network, record, static_cast<int>(StageKind::remove), request.view);
        }
        remove_record(network, bus, record);
    } else {
        result.record = create_record(network, bus, cell, level, t, dirs.across);
        if (result.record < 0) {
            result.message = station_record_failed;
            // Under this rule an equal negative entry reverses the charge booked above, and booked
            // returns to 0 to match.
            if (network.rules.fix_construction_station_price && result.booked != 0) {
                economy::book_expense(state, category, -result.booked);
                result.booked = 0;
            }
            VLM_LOG("transport", debug, "{} record for ({}, {}) L{} not created: {}", bus ? "SB" : "AS", cell.x, cell.y,
                    level, result.record);
            result.record = -1;
            return result;
        }
        if (bus) {
            network.layers.set_cell_sprite(cell.x, cell.y, level, network.tables.u8(at(stop_pieces, t)));
            // Follows the sprite, because mark_shaft looks at the stop's piece to decide whether
            // it needs a shaft.
            mark_shaft(network, cell, level, false);
        } else {
            result.stage = station_stage(network, static_cast<std::uint64_t>(result.record),
                                         static_cast<int>(StageKind::build), request.view);
            if (result.on_monorail) network.monorail_station_track = 1;
        }
    }
    network.sync_state(state);
    VLM_LOG("transport", debug, "{} tool {} at ({}, {}) L{} type {}: record {}, stage {}, price {} + {}, booked {}",
            tool_word(bus), request.remove ? "remove" : "build", cell.x, cell.y, level, t, result.record, result.stage,
            result.price, result.land, result.booked);
    return result;
}

// Lays five cells of rail and builds the station on them as one step. Both run on copies that
// replace the originals only if all succeeds, so rails are never left without their station. No
// value means the rails themselves were refused, so the caller keeps its first answer.
std::optional<StationResult> station_with_rails(Network& network, GameState& state, const StationRequest& request,
                                                bool free, bool apply) {
    const Orientation dirs = orientation_of(network, static_cast<int>(request.type & 3));
    // The rails start at column 0 of row 1, where station_click looks for track.
    const Cell s = step_cells(network.tables, {request.cursor_x, request.cursor_y}, dirs.across, 1);
    Network net = network;
    GameState copy = state;
    DragRequest drag_request;
    drag_request.tool = TrackTool::rail;
    drag_request.x = s.x;
    drag_request.ys = s.y;
    drag_request.view_level = request.view;
    drag_request.dir = dirs.along;
    // Four steps from the start cell make the five cells of a row.
    drag_request.steps = row_cells - 1;
    // Applied even in a dry run, because the station check must find the rails; only the copies
    // change.
    const DragResult drag = track_drag(net, copy, drag_request, free, true);
    if (drag.cash_refused) {
        VLM_LOG("transport", debug, "station rails: the drag from ({}, {}) dir {} cannot be paid", s.x, s.y,
                dirs.along);
        StationResult result;
        result.cannot_afford = true;
        result.level = drag.level;
        result.x = 0;
        result.record = -1;
        return result;
    }
    if (drag.message_group != 0 || drag.message_id != 0 || drag.level < 0) {
        VLM_LOG("transport", debug, "station rails: the drag from ({}, {}) dir {} is refused ({:#x}, {:#x})", s.x, s.y,
                dirs.along, drag.message_group, drag.message_id);
        return std::nullopt;
    }
    // Uses the cash left after the rails, so the player must be able to afford both.
    StationResult result = station_click(net, copy, request, free, true);
    // The station may pick up other track in the same view; unless it stands on the level of the
    // new rails, the result is refused.
    if (result.code == 0 && result.level != drag.level) result.code = static_cast<int>(StationCode::no_level);
    if (result.code == 0 && result.message[0] == 0 && !result.cannot_afford) {
        result.rail_cells = drag.built;
        result.rail_price = drag.booked;
        // The reported total covers rails and station, while rail_price keeps the rails' share.
        result.booked = clamp_int(std::int64_t{result.booked} + result.rail_price);
        if (apply) {
            network = std::move(net);
            state = std::move(copy);
        }
        VLM_LOG("transport", debug, "station rails: {} cells laid at L{} for {}, station record {}, total {}",
                result.rail_cells, drag.level, result.rail_price, result.record, result.booked);
        return result;
    }
    VLM_LOG("transport", debug,
            "station rails: station refused after the drag at L{} (code {}, message ({:#x}, {:#x}), cash {})",
            drag.level, result.code, result.message[0], result.message[1], result.cannot_afford);
    // Record, booking and stage belong to the discarded copy, so they are cleared before the
    // refusal is returned.
    result.record = -1;
    result.booked = 0;
    result.stage = 0;
    return result;
}

// Rails are laid only for a new station. A dry click comes first, so existing track is used when
// it will do and rails are tried only for the refusals named in rails_can_help.
StationResult station_tool(Network& network, GameState& state, const StationRequest& request, bool free, bool apply) {
    VLM_LOG_SCOPE("station_tool", "bus={} type={} remove={} cursor=({}, {}) view={} rails={} free={} apply={}",
                  request.bus, request.type, request.remove, request.cursor_x, request.cursor_y, request.view,
                  request.rails, free, apply);
    if (!request.rails || request.bus || request.remove) return station_click(network, state, request, free, apply);
    const StationResult dry = station_click(network, state, request, free, false);
    if (!rails_can_help(dry.code)) return apply ? station_click(network, state, request, free, true) : dry;
    // station_with_rails sets the direction on its copy only, so it is stored here as well and
    // holds even when the attempt fails.
    if (apply) network.last_direction = static_cast<std::int16_t>(request.type & 7);
    if (auto with_rails = station_with_rails(network, state, request, free, apply)) return *with_rails;
    // The rails could not be laid, so the player gets the reason the plain station was refused.
    return dry;
}

} // namespace vlm::sim::transport
