/*
 * Builds, removes and prices track on a map of stacked levels: joined pieces, tunnels, bridges,
 * monorail and four-cell slopes, with their supports and junction records. track_drag lets
 * plan_drag find the start level, refuse or accept it and price the line, and then changes the
 * cells one by one through write_piece. slope_tool sets a slope against existing track and, if
 * asked, first opens an end with two small drags on a copy of the network. Cursor rows are those
 * of level 0: the map row at level n is the cursor row plus 2n.
 */
#include <vlm/sim/transport/track_build.hpp>

#include <algorithm>
#include <iterator>
#include <limits>
#include <string_view>

#include <vlm/core/log.hpp>
#include <vlm/sim/economy.hpp>
#include <vlm/sim/transport/movement.hpp>

namespace vlm::sim::transport {

namespace {

/// One of the two junction stores, with its shape and log name.
struct JunctionTable {
    // Refers to the network's own vector, so writes through record() change the network at once.
    std::vector<std::uint8_t>& bytes;
    std::size_t records;
    std::size_t width;
    std::string_view name;

    // There is no bounds check. Callers keep i below records; one past the last used record serves
    // just as the end of a copy.
    std::uint8_t* record(std::size_t i) { return bytes.data() + i * width; }
};

JunctionTable table_of(Network& network, bool road) {
    if (road) return {network.junctions, Network::junction_records, Network::junction_width, "PB"};
    return {network.switches, Network::switch_records, Network::switch_width, "AP"};
}

// The key bytes are compared as ints, so a coordinate outside 0..255 matches no record.
// junction_delete relies on this, as it does not check its key first.
bool has_key(const std::uint8_t* record, int x, int y, int level) {
    return record[0] == x && record[1] == y && record[2] == level;
}

constexpr std::uint64_t station_direction = 3;
constexpr std::uint64_t station_stage = 58;
constexpr int row_cells = 5;

} // namespace

// Tells what junction_insert would do with this key and changes nothing. track_drag uses it alone
// when the record is to be added after the piece has been written.
RecordInsert junction_room(const Network& network, bool road, int x, int y, int level) {
    // Byte 0 = 0 ends the table, and a key is three bytes: such a cell could not be found again.
    if (x < 1 || x > 255 || y < 0 || y > 255 || level < 0 || level > 255) return RecordInsert::bad_key;
    const std::vector<std::uint8_t>& bytes = road ? network.junctions : network.switches;
    const std::size_t width = road ? Network::junction_width : Network::switch_width;
    for (std::size_t i = 0; i < bytes.size() / width; ++i) {
        const std::uint8_t* record = bytes.data() + i * width;
        // The first free record ends the search, so the used records must stay packed at the
        // front. A key behind a gap would be missed and could be inserted twice.
        if (record[0] == 0) return RecordInsert::inserted;
        if (has_key(record, x, y, level)) return RecordInsert::present;
    }
    return RecordInsert::full;
}

RecordInsert junction_insert(Network& network, bool road, int x, int y, int level) {
    JunctionTable table = table_of(network, road);
    const RecordInsert room = junction_room(network, road, x, y, level);
    if (room == RecordInsert::bad_key) {
        VLM_LOG("transport", debug, "{}: ({}, {}) L{} cannot be a record key", table.name, x, y, level);
        return room;
    }
    if (room == RecordInsert::full) {
        VLM_LOG("transport", debug, "{} table full: no record for ({}, {}) L{}", table.name, x, y, level);
        return room;
    }
    if (room == RecordInsert::present) return room;
    // junction_room has just answered that a free record exists, so this scan stops inside the
    // table without a bound of its own.
    std::size_t i = 0;
    while (table.record(i)[0] != 0)
        ++i;
    std::uint8_t* record = table.record(i);
    // The key fills three bytes; the rest of the record is cleared so that a new junction starts
    // without leftover state.
    std::fill_n(record, table.width, std::uint8_t{0});
    record[0] = static_cast<std::uint8_t>(x);
    record[1] = static_cast<std::uint8_t>(y);
    record[2] = static_cast<std::uint8_t>(level);
    // The extra bus data is kept by the same record index as the road table, so the slot must be
    // reset together with its record.
    if (road) network.extra_bus_data.clear_junction_record(i);
    VLM_LOG("transport", trace, "{} record {} inserted for ({}, {}) L{}", table.name, i, x, y, level);
    return RecordInsert::inserted;
}

bool junction_delete(Network& network, bool road, int x, int y, int level) {
    JunctionTable table = table_of(network, road);
    // The record count stands for "not found". The loop keeps the first match and goes on to the
    // end of the used records, because the position of the last one is needed below.
    std::size_t found = table.records;
    std::size_t last = 0;
    std::size_t used = 0;
    while (used < table.records && table.record(used)[0] != 0) {
        if (found == table.records && has_key(table.record(used), x, y, level)) found = used;
        ++used;
    }
    if (found == table.records) return false;
    last = used - 1;
    // Closes the gap to keep the table packed. With five records and a match at 1, records 2 to 4
    // move to 1 to 3 and record 4 is zeroed. The target lies before the source, which std::copy
    // allows; if the match is the last record, nothing is copied.
    std::copy(table.record(found + 1), table.record(last + 1), table.record(found));
    std::fill_n(table.record(last), table.width, std::uint8_t{0});
    // The parallel data must shift by the same two indices, or later junctions would take over
    // their neighbour's data.
    if (road) network.extra_bus_data.remove_junction_record(found, last);
    VLM_LOG("transport", trace, "{} record {} deleted for ({}, {}) L{}", table.name, found, x, y, level);
    return true;
}

// Finds the station covering a cell by walking the cells of each station on that level. The answer
// names the station row, the part (0 first row, 1 each later third row, 2 the rows between) and a
// number within that part. The first station that covers the cell wins.
StationSpot station_at(const Network& network, int x, int y, int level) {
    const RecordTable& s = network.stations;
    for (std::uint64_t i = 0; i < s.rows; ++i) {
        // A free row is all zero and would claim cells near (0, 0).
        if (s.byte(i, 0) == 0 || s.byte(i, 2) != level) continue;
        const int d = s.byte(i, station_direction) & 15;
        // Bits 4 and 5 of two bytes set the depth: 2 or 5 rows, plus 3 if the second byte has
        // either bit. That allows 2, 5 or 8 rows.
        const int rows =
            ((s.byte(i, station_stage) & 0x30) != 0 ? 5 : 2) + ((s.byte(i, station_stage + 1) & 0x30) != 0 ? 3 : 0);
        // The stored cell is the middle of the first row of five. Direction d + 6 is a quarter
        // turn from d, so two steps that way reach one end, and the inner loop walks back across
        // in d + 2. For d = 1 the row starts two cells toward 7 and runs toward 3.
        Cell first = step_cells(network.tables, {s.byte(i, 0), s.byte(i, 1)}, (d + 6) % 8, 2);
        for (int j = 0; j < rows; ++j) {
            Cell cell = first;
            for (int c = 0; c < row_cells; ++c) {
                if (cell.x == x && cell.y == y) {
                    const auto station = static_cast<std::int32_t>(i);
                    if (j == 0) return {station, 0, 0};
                    if (j % 3 == 0) return {station, 1, j / 3};
                    // Numbers the part 2 rows without the rows between them: j = 1, 2, 4, 5, 7
                    // give 0, 1, 2, 3, 4. For j = 7 this is 2 * 2 + 0 = 4, the monorail_track_row,
                    // which therefore exists just in stations of 8 rows.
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
    // Taking both sides modulo 4 makes opposite directions equal. The added 4 is needed because a
    // C++ remainder of a negative number is negative: for c = 1, -1 % 4 is -1 and becomes 3, so
    // directions 3 and 7 run along the station.
    return dir % 4 == ((c - 2) % 4 + 4) % 4;
}

int track_level_at(const Network& network, Cell cell, int view) {
    // Looks down from the view level along one cursor column; the map row moves by 2 with each
    // level, so cell.y must be the level 0 row and not a map row.
    for (int n = std::min(view, static_cast<int>(MapLayers::track_levels) - 1); n >= 0; --n) {
        const int y = cell.y + 2 * n;
        if (!MapLayers::on_map(cell.x, y)) continue;
        const std::uint8_t piece = network.piece_at(cell.x, y, n);
        if (piece == Network::no_piece) continue;
        // The first piece met decides. A support has a negative kind and so gives -1, even if
        // there is track further down.
        return network.piece_kind(piece) > 0 ? n : -1;
    }
    return -1;
}

// Build levels and tunnel lines.

namespace {

constexpr int top_level = static_cast<int>(MapLayers::track_levels) - 1;
constexpr int ground = 3; ///< the ordinary ground level

/// Content classes that construction tells apart.
enum ContentClass : int {
    open_ground = 0x80,
    monorail_only = 0x81, ///< monorail supports may stand here, other supports may not
    water = 0x82,         ///< gets the water support piece
    first_buildable = 0x82,
    last_buildable = 0x85,
    // place_supports gives up at this class for rail, road and monorail, leaving the piece without
    // supports but not refused.
    stops_supports = 0xFD,
    filled = 0xFE, ///< the ground below a cell's ground level
};

constexpr std::uint8_t water_support = 0x0F;
constexpr std::uint8_t track_bed = 1;        ///< the cell sprite under a track piece
constexpr std::uint8_t building_base = 0xB3; ///< a sprite that keeps its picture under track
constexpr std::uint8_t grass = 0x00;
constexpr std::uint8_t earth = 0x36;

bool near_map_edge(Cell cell) {
    return cell.x < 8 || cell.x > 120 || cell.y < 8 || cell.y > 120;
}

/// Whether a kind counts as the tool's own track when looking for it under the cursor.
bool own_kind(const Network& network, const ToolKinds& kinds, int kind, int x, int y) {
    // A slope counts just in phase 0, its lowest cell, because that is where track at the same
    // level can join it. The upper cells lead to the level above, which network_level tests
    // separately.
    return kind == kinds.own || kind == kinds.tunnel || kind == kinds.extra ||
           kind == static_cast<int>(PieceKind::rail_station) || kind == static_cast<int>(PieceKind::rail_station_alt) ||
           (kind == kinds.slope && slope_phase(network, x, y) == 0);
}

} // namespace

bool flexible_tunnels_on(const RuleOptions& rules) {
    return rules.modern && rules.tweak_flexible_tunnels;
}

bool monorail_any_on(const RuleOptions& rules) {
    return rules.modern && rules.tweak_monorail_any_platform;
}

// Splits the test into a column and a row check and adds in 64 bits, so a wild cursor row cannot
// overflow before it is compared.
bool row_on_map(int x, int ys, int level) {
    return MapLayers::on_map(x, 0) &&
           MapLayers::on_map(0, static_cast<int>(std::int64_t{ys} + 2 * std::int64_t{level}));
}

// The top two bits of the mh byte number the cells of a slope from 0 at the low end to 3 at the
// high end. Phase 0 is also the value of a cell without a slope, so callers needing to tell them
// apart look at the piece kind too.
int slope_phase(const Network& network, int x, int y) {
    if (!MapLayers::on_map(x, y)) return 0;
    return network.layers.mh[MapLayers::cell_index(x, y)] >> 6;
}

// The class comes from a table indexed by the cell sprite. Where the table has 0, a level below
// the ground level still counts as filled, so searches going down stop in the terrain. Cells off
// the map and levels out of range give 0.
int content_class(const Network& network, int x, int y, int level) {
    if (!MapLayers::on_map(x, y) || level < 0 || level >= static_cast<int>(MapLayers::cell_levels)) return 0;
    const int value = network.tables.u8(Tables::content_classes + network.layers.catalogue_byte(x, y, level));
    if (value != 0) return value;
    return level < network.layers.ground_level(x, y) ? filled : 0;
}

// Counts the levels without content from the given level down. With level 5 and the first content
// at 3 the answer is 2; content at 5 itself gives 0, and a column with none gives 6.
int clearance(const Network& network, int x, int y, int level) {
    for (int n = level; n >= 0; --n)
        if (std::int64_t{y} + 2 * n < MapLayers::size && MapLayers::on_map(x, y) &&
            content_class(network, x, y, n) != 0)
            return level - n;
    return level + 1;
}

// Gives the requested height when it applies and -1 when the normal start level holds. It applies
// to building with rail, road and bridge tools under modern rules, for heights from 4 up to the
// top level, and not above the current view level.
int build_height(const RuleOptions& rules, const DragRequest& request) {
    const TrackTool tool = request.tool;
    if (tool != TrackTool::rail && tool != TrackTool::road && !is_bridge_tool(tool)) return -1;
    if (!rules.modern || request.remove || request.height < 4 || request.height > top_level) return -1;
    return request.view_level < request.height ? -1 : request.height;
}

// Searches downward for track the tool can join. The flag bits choose what counts: 2 is a piece at
// level n, 1 is the high end of a slope at n - 1, and 4 is a piece at n + 1. Drag starts and the
// low end of a slope pass 3; the top end of a slope passes 4.
int network_level(const Network& network, const ToolKinds& kinds, int x, int ys, int from, unsigned flags,
                  std::uint8_t& piece) {
    // Receives the last piece read, also when the result is -1, so a caller must look at the level
    // before it trusts the piece.
    piece = Network::no_piece;
    for (int n = std::min(from, top_level); n >= 0; --n) {
        if (!row_on_map(x, ys, n)) continue;
        const int y = ys + 2 * n;
        if ((flags & 2) != 0) {
            piece = network.piece_at(x, y, n);
            const int kind = network.piece_kind(piece);
            if (own_kind(network, kinds, kind, x, y)) return n;
            // Other track, a support or an upper slope cell hides what lies under it, so the
            // search ends instead of joining something out of sight.
            if (kind != 0) return -1;
        }
        if ((flags & 1) != 0 && n > 0) {
            piece = network.piece_at(x, y, n - 1);
            // Phase 3 is the high end of a slope, and track leaving it runs one level above the
            // slope's own level: a slope at 3 is joined at 4.
            if (network.piece_kind(piece) == kinds.slope && slope_phase(network, x, y) == 3) return n;
        }
        if ((flags & 4) != 0) {
            piece = network.piece_at(x, y, n + 1);
            // The piece lies one level up in the same map cell, so the answer is the level a slope
            // must have for its high end to meet that track.
            if (own_kind(network, kinds, network.piece_kind(piece), x, y)) return n;
        }
    }
    return -1;
}

// Compares two candidates: m, the level of buildable ground under the cursor, and e, the level of
// track the tool can join. Track wins when it is at or above the ground found. Otherwise a
// requested build height comes first, then the ground.
StartLevel start_level(const Network& network, const DragRequest& request) {
    const int x = request.x, ys = request.ys;
    const MapLayers& layers = network.layers;
    int m = -1;
    // Tunnels begin inside terrain, where looking for open ground says nothing, so they use the
    // caller's tunnel level. Just a flexible tunnel viewed from above the top level searches like
    // the other tools.
    if (!is_tunnel_tool(request.tool) || (flexible_tunnels_on(network.rules) && request.view_level > top_level)) {
        for (int n = std::min(request.view_level, top_level); n >= 0; --n) {
            if (!row_on_map(x, ys, n)) continue;
            const int y = ys + 2 * n;
            // Empty air, meaning no piece, no sprite and not inside the ground, is passed over.
            // The first cell that is anything else settles m, so an unbuildable cell gives -1 and
            // not the ground below it.
            const std::uint8_t sprite = layers.catalogue_byte(x, y, n);
            if (network.piece_at(x, y, n) == Network::no_piece && sprite == 255 && n >= layers.ground_level(x, y))
                continue;
            const int c = content_class(network, x, y, n);
            const bool buildable = c == open_ground || (c >= first_buildable && c <= last_buildable) || c == filled;
            m = buildable && sprite != 255 ? n : -1;
            break;
        }
    } else {
        m = request.tunnel_level;
    }
    std::uint8_t piece = Network::no_piece;
    const int e = network_level(network, tool_kinds(request.tool), x, ys, request.view_level, 3, piece);
    if (e < 0 || e < m) {
        const int h = build_height(network.rules, request);
        // A height inside the terrain or off the map ends the search without a start. It does not
        // fall back to the ground, which would build at a level the player did not choose.
        if (h >= 0) {
            if (row_on_map(x, ys, h) && h >= layers.ground_level(x, ys + 2 * h))
                return {h, network.kind_at(x, ys + 2 * h, h)};
            VLM_LOG("transport", debug, "build height {} at ({}, {}): outside the map or inside the terrain", h, x,
                    std::int64_t{ys} + 2 * h);
            return {};
        }
        // The kind -100 marks a start on ground without track. Rail and road starts accept it in
        // refuse_start, while the monorail, which must begin at monorail or station track, does
        // not.
        if (e < m) return {m, -100};
    }
    return {e, network.piece_kind(piece)};
}

// Finds both mouths of a tunnel by running from the start in the drag direction and in the
// opposite one until the terrain ends. The drag length matters just for flexible tunnels, where it
// limits the search for the hill.
TunnelLine tunnel_line(const Network& network, Cell start, int level, int dir, int steps) {
    const MapLayers& layers = network.layers;
    const bool flexible = flexible_tunnels_on(network.rules);
    // Terrain heights count four units to a level. A cell is outside once its highest corner is no
    // higher than the floor of the tunnel level: at level 3 that is a height of 12 or less.
    const auto outside_hill = [&](Cell cell) { return layers.top_corner_height(cell.x, cell.y) <= 4 * level; };
    if (flexible) {
        Cell cell = start;
        bool failed = false;
        // A flexible drag may begin in the open; the start then moves forward to the first cell
        // inside the hill. Using up the drag's steps or coming near the map edge makes the whole
        // line fail, and with steps = 0 an outside start fails at once.
        for (int taken = 0; outside_hill(cell) && !failed; ++taken) {
            if (taken >= steps) {
                failed = true;
                break;
            }
            cell = step_cell(network.tables, cell.x, cell.y, dir);
            failed = near_map_edge(cell);
        }
        if (failed) {
            VLM_LOG("transport", debug,
                    "flexible tunnel: the drag from ({}, {}) d {} over {} cells never enters the terrain at level {}",
                    start.x, start.y, dir, steps, level);
            return {};
        }
        start = cell;
    }
    const int limit = flexible ? 128 : 32;
    const auto run = [&](int d) {
        Cell cell = start;
        for (int i = 0;; ++i) {
            // The test comes before the step, so the length is the number of steps from the start
            // to the first outside cell: coming out on the third step gives 3. The last value
            // tells whether the run came out; reaching the limit or the map edge gives false.
            if (outside_hill(cell)) return TunnelRun{cell, i, true};
            if (i == limit) return TunnelRun{cell, limit, false};
            cell = step_cell(network.tables, cell.x, cell.y, d);
            if (near_map_edge(cell)) return TunnelRun{cell, i + 1, false};
        }
    };
    return {true, run(dir), run((dir + 4) & 7)};
}

// Piece placement and joining.

namespace {

// Three signed bytes per entry name the sides, as directions, that a piece connects; -1 fills the
// unused places.
constexpr std::uint32_t piece_sides = 0x4B4E;
constexpr int road_first_entry = 32;
constexpr int road_last_entry = 38;
constexpr int rail_last_entry = 31;

// A piece code is its family's base plus its entry. Road entries begin at 32, so the first road
// piece is 108 + 32 = 140, which is 0x8C.
constexpr std::uint8_t road_code_base = 108;
constexpr std::uint8_t monorail_code_base = 96;
constexpr std::uint8_t rail_code_base = 64;
constexpr std::uint8_t rail_bridge_high_base = 124;

constexpr std::uint8_t first_slope_piece = 0x70;
constexpr std::uint8_t last_slope_piece = 0x77;

bool is_road_family(TrackTool tool) {
    return tool_kinds(tool).network == 1;
}

bool is_slope_piece(std::uint8_t piece) {
    return piece >= first_slope_piece && piece <= last_slope_piece;
}

// The table knows three sides per piece. Slots four and five of a SideSet just hold sides that
// were added beyond these, so that a piece with too many sides can be noticed.
bool in_first_three(const SideSet& set, int side) {
    return std::find(set.begin(), set.begin() + 3, side) != set.begin() + 3;
}

// Counts all five slots, so four or five joined sides show up as more than three.
int count_sides(const SideSet& set) {
    return static_cast<int>(std::count_if(set.begin(), set.end(), [](std::int32_t s) { return s != -1; }));
}

// Directions wrap around at 8: 7 and 0 give 7 here and count as neighbours, just as 2 and 1 do.
bool differ_by_one(int a, int b) {
    const int d = (a - b + 8) & 7;
    return d == 1 || d == 7;
}

} // namespace

// A negative side means "no side" and is ignored, which lets callers pass an unused side_a. A side
// already in the first three slots is not added again.
void add_side(SideSet& set, int side) {
    if (side < 0 || in_first_three(set, side)) return;
    const auto free = std::find(set.begin(), set.end(), -1);
    if (free != set.end()) *free = side;
}

// Leaves a hole of -1 in place, so the set must be sorted before find_piece sees it. Dropping -1
// itself changes nothing, which a removal click without a direction depends on.
void drop_side(SideSet& set, int side) {
    const auto found = std::find(set.begin(), set.end(), side);
    if (found != set.end()) *found = -1;
}

// Puts the empty slots first, which gives {5, -1, 1} the form {-1, 1, 5}. find_piece compares slot
// by slot and join_piece reads set[0] and set[1] in this order.
void sort_sides(SideSet& set) {
    std::sort(set.begin(), set.begin() + 3);
}

std::uint8_t piece_code(TrackTool tool, int entry) {
    if (is_road_family(tool)) return static_cast<std::uint8_t>(road_code_base + entry);
    if (tool == TrackTool::monorail) return static_cast<std::uint8_t>(monorail_code_base + entry);
    return static_cast<std::uint8_t>(rail_code_base + entry);
}

// The reverse of piece_code: for road, 0x8D is 141 - 108 = entry 33. Rail bridge pieces come in
// two ranges, so codes 65 and 125 both give entry 1.
int piece_index(TrackTool tool, std::uint8_t piece) {
    int entry = piece - rail_code_base;
    if (tool == TrackTool::road || tool == TrackTool::road_bridge)
        entry = piece - road_code_base;
    else if (tool == TrackTool::rail_bridge)
        entry = piece < rail_bridge_high_base ? piece - rail_code_base : piece - rail_bridge_high_base;
    else if (tool == TrackTool::monorail)
        entry = piece - monorail_code_base;
    // Past its family's entries a piece has none: the table rows there belong to the other family.
    const bool road_entries = tool == TrackTool::road || tool == TrackTool::road_bridge;
    const int first = road_entries ? road_first_entry : 0;
    const int last = road_entries ? road_last_entry : rail_last_entry;
    return entry >= first && entry <= last ? entry : -1;
}

// An entry outside the table gives an empty set, so the -1 of piece_index can be passed straight
// in.
SideSet entry_sides(const Network& network, int entry) {
    SideSet set{-1, -1, -1, -1, -1};
    if (entry < 0 || entry > road_last_entry) return set;
    for (std::uint32_t j = 0; j < 3; ++j)
        set[j] = static_cast<std::int8_t>(network.tables.u8(piece_sides + 3 * static_cast<std::uint32_t>(entry) + j));
    return set;
}

// Looks for an exact match of the first three slots within the tool's family. Slots four and five
// are not compared, so callers must rule out sets with more than three sides beforehand.
int find_piece(const Network& network, TrackTool tool, const SideSet& set) {
    const bool road = is_road_family(tool);
    for (int entry = road ? road_first_entry : 0, last = road ? road_last_entry : rail_last_entry; entry <= last;
         ++entry) {
        const SideSet sides = entry_sides(network, entry);
        if (std::equal(sides.begin(), sides.begin() + 3, set.begin())) return entry;
    }
    return -1;
}

namespace {

/// The support piece of each tool's elevated pieces and the class of the rules it stands by.
struct ToolSupport {
    int piece;
    int cls;
};

// clang-format off
//                                         piece  class
constexpr ToolSupport tool_supports[] = {
    {0x3F,  0},  // rail
    {0x3E,  1},  // road
    {-1,    5},  // rail tunnel
    {-1,    5},  // road tunnel
    {0x3D,  3},  // rail bridge
    {0x37,  4},  // road bridge
    {0x3C,  2},  // monorail
};
// clang-format on
static_assert(std::size(tool_supports) == static_cast<std::size_t>(TrackTool::monorail) + 1);

/// A value outside the enumeration gets the rail row, as `tool_kinds` gives it.
const ToolSupport& support_of(TrackTool tool) {
    const auto i = static_cast<std::size_t>(tool);
    return tool_supports[i < std::size(tool_supports) ? i : 0];
}

} // namespace

int support_piece(TrackTool tool) {
    return support_of(tool).piece;
}

int support_class(TrackTool tool) {
    return support_of(tool).cls;
}

namespace {

constexpr int rail_supports = 0, road_supports = 1, monorail_supports = 2, rail_bridge_supports = 3,
              road_bridge_supports = 4, tunnel_supports = 5;
constexpr std::int8_t support_kind_low = -3, support_kind_high = -2;

bool is_bridge_class(int cls) {
    return cls == rail_bridge_supports || cls == road_bridge_supports;
}

// Bridge classes accept two particular sprites; the other classes go by the content kind. In
// either case a cell that already holds a track piece is not free.
bool support_cell_free(const Network& network, int cls, int x, int y, int level) {
    if (network.piece_at(x, y, level) != Network::no_piece) return false;
    const std::uint8_t c = network.layers.catalogue_byte(x, y, level);
    if (is_bridge_class(cls)) return c == 52 || c == 255;
    return content_kind(c) != 0;
}

bool is_support_kind(int kind) {
    return kind == support_kind_low || kind == support_kind_high;
}

} // namespace

// Fills or clears the column under an elevated piece. It returns -1 when the piece may not stand
// there and 0 otherwise, also when it decides to place nothing. Writing happens just in the last
// loop, so a return from the earlier steps leaves the map as it was.
int place_supports(Network& network, int cls, int support, int x, int y, int level, bool removing,
                   std::uint16_t count) {
    if (level < 1) return 0;
    const int g = network.layers.ground_level(x, y);
    // Plain rail and road may not be raised to the ordinary ground level or higher where the
    // terrain lies below it; such gaps need another tool.
    if ((cls == rail_supports || cls == road_supports) && g < ground && level > ground - 1) return -1;
    // One occupied cell between terrain and piece cancels the whole column, so no half-built
    // support appears. The piece itself is still allowed.
    if (!removing)
        for (int l = std::max(g, 0); l < level; ++l)
            if (!support_cell_free(network, cls, x, y, l)) return 0;
    int b = 0;
    for (int l = level - 1; l >= 0; --l) {
        // Track passes underneath, and a support would stand on it. This too means no supports and
        // not a refusal.
        if (network.kind_at(x, y, l) > 0) return 0;
        const int v = content_class(network, x, y, l);
        if (v == 0) continue;
        bool start = false;
        // A tunnel piece accepts just water or filled ground below. write_piece ignores this -1
        // for tunnel tools, so its effect there is that no support cells are touched.
        if (cls == tunnel_supports) {
            if (v != water && v != filled) return -1;
            start = true;
        } else if (cls == rail_supports || cls == road_supports || cls == monorail_supports) {
            if (v == stops_supports) return 0;
            if (v == monorail_only) {
                if (cls != monorail_supports) return -1;
                start = true;
            } else {
                // Open ground does not end the search: the column goes on down through it to the
                // first other class, which becomes its foot.
                start = v != open_ground;
            }
        } else if (is_bridge_class(cls)) {
            start = v == water || v == filled;
        }
        if (start) {
            b = l;
            break;
        }
    }
    // When no level qualified as a foot, b is still 0 and the column starts at the bottom. Removal
    // clears support pieces alone, so track and other pieces in the column survive.
    for (int l = b; l < level; ++l) {
        if (removing) {
            if (is_support_kind(network.kind_at(x, y, l))) network.layers.set_track_sprite(x, y, l, Network::no_piece);
            continue;
        }
        const int v = content_class(network, x, y, l);
        // Water gets its own piece regardless of the tool. Elsewhere a bridge skips its pillar
        // when count % 3 is 2: track_drag counts from 1, so cells 2, 5 and 8 of a line have none.
        if (v == water)
            network.layers.set_track_sprite(x, y, l, water_support);
        else if (v != filled && support >= 0 && !(is_bridge_class(cls) && count % 3 == 2))
            network.layers.set_track_sprite(x, y, l, static_cast<std::uint8_t>(support));
    }
    return 0;
}

// Writes one piece with its supports and ground sprites; no_piece removes. It returns -1 if the
// cell refuses and 0 if it was handled. The refusals come before the first change, so a refused
// cell keeps its state.
int write_piece(Network& network, const GameState& state, TrackTool tool, int x, int y, int level, std::uint8_t piece,
                int view) {
    MapLayers& layers = network.layers;
    if (network.project_guideway_at(state, x, y, level)) return -1;
    const bool removing = piece == Network::no_piece;
    const bool plain = tool == TrackTool::rail || tool == TrackTool::road || tool == TrackTool::monorail;
    if (!removing && plain && network.area_value_if_free(x, y, level, 1, 1, 0, view) == 0) return -1;
    // The terrain must stay at or below the floor of the piece for bridges and monorail. Bridges
    // in addition need ground lower than the ordinary level, so they cross water or dips and not
    // plain land.
    if (is_bridge_tool(tool) || tool == TrackTool::monorail) {
        if (layers.top_corner_height(x, y) > 4 * level) return -1;
        if (is_bridge_tool(tool) && layers.ground_level(x, y) >= ground) return -1;
    }
    const int r = place_supports(network, support_class(tool), support_piece(tool), x, y, level, removing,
                                 static_cast<std::uint16_t>(network.drag_piece_count));
    if (r < 0 && !is_tunnel_tool(tool)) return -1;
    // Below ordinary ground a slope cuts through the level above it, which is therefore emptied
    // and refilled on removal, with grass for level 3 and earth for lower ones. This reads the old
    // piece, so it must run before the new piece is set.
    if (level < ground) {
        if (is_slope_piece(piece))
            layers.set_cell_sprite(x, y, level + 1, 0xFF);
        else if (removing && is_slope_piece(network.piece_at(x, y, level)))
            layers.set_cell_sprite(x, y, level + 1, level == ground - 1 ? grass : earth);
    }
    // An empty sprite stays empty, as under elevated track. A building base keeps its picture
    // while track is laid on it and turns into track bed once the track is removed.
    const std::uint8_t c = layers.catalogue_byte(x, y, level);
    if ((c != 0xFF && c != building_base) || (removing && c == building_base))
        layers.set_cell_sprite(x, y, level, track_bed);
    // A failure to store the sprite is logged but still answers 0, so the cell counts as built and
    // is charged. Code that must know what is really there reads the piece back.
    if (!layers.set_track_sprite(x, y, level, piece))
        VLM_LOG("transport", debug, "write_piece ({}, {}) L{} = {:#04x}: track catalogue full, counted as built", x, y,
                level, piece);
    return 0;
}

// Takes the sides a piece has by its table entry and keeps those where the neighbour can be
// entered in that direction. Dropped sides leave -1 in place, so the result is unsorted.
SideSet connected_sides(const Network& network, TrackTool tool, std::uint8_t piece, int x, int y, int level) {
    SideSet set = entry_sides(network, piece_index(tool, piece));
    const ToolKinds kinds = tool_kinds(tool);
    const auto cls = static_cast<PieceClass>(kinds.network);
    for (std::size_t j = 0; j < 3; ++j) {
        const int s = set[j];
        if (s < 0) continue;
        const Cell n = step_cell(network.tables, x, y, s);
        const std::uint8_t p = network.piece_at(n.x, n.y, level);
        const int k = network.piece_kind(p);
        bool joins = (k == kinds.own || k == kinds.slope || k == kinds.extra) && piece_exit(network, cls, p, s) != -1;
        // A neighbour may also be the high end of a slope one level down, which comes out at this
        // level. Without this test, track at the top of a slope would look unconnected.
        if (!joins && level > 0) {
            const std::uint8_t below = network.piece_at(n.x, n.y, level - 1);
            joins = network.piece_kind(below) == kinds.slope && piece_exit(network, cls, below, s) != -1 &&
                    slope_phase(network, n.x, n.y) == 3;
        }
        if (!joins) set[j] = -1;
    }
    return set;
}

// Works out the piece that keeps the present connections and adds the sides of the drag. If no
// table entry fits, the old piece comes back unchanged. Sides that led nowhere are forgotten
// first, so a loose end can be turned toward the new line.
std::uint8_t join_piece(const Network& network, TrackTool tool, std::uint8_t cur, int x, int y, int level, int side_b,
                        int side_a) {
    SideSet set = connected_sides(network, tool, cur, x, y, level);
    add_side(set, side_b);
    add_side(set, side_a);
    const int t = count_sides(set);
    // Monorail has no junctions, and road uses one piece for each junction of three or more sides.
    // Rail may have three sides, which the table covers with its switches.
    if (tool == TrackTool::monorail && t > 2) return cur;
    if (is_road_family(tool) && t > 2) return Network::switch_piece;
    if (t > 3) return cur;
    sort_sides(set);
    if (set[0] == -1) {
        // Fewer than three sides are known. A lone side 1 is completed with 5 to a straight. For
        // rail, sides 1 and 2 with side_b = 2 get o = 6, giving {1, 2, 6}: a straight from 2 to 6
        // with a branch at 1.
        const int o = (side_b + 4) & 7;
        if (set[1] == -1)
            set[1] = o; // a single side becomes a straight piece
        else if ((tool == TrackTool::rail || tool == TrackTool::rail_bridge) && differ_by_one(set[1], set[2]))
            set[0] = o; // a bend of 45 degrees becomes a switch
        sort_sides(set);
    }
    const int entry = find_piece(network, tool, set);
    return entry < 0 ? cur : piece_code(tool, entry);
}

// The counterpart of join_piece for removal. When no entry has exactly the remaining sides, the
// piece vanishes, whereas join_piece would keep the old one.
std::uint8_t trim_piece(const Network& network, TrackTool tool, std::uint8_t cur, int x, int y, int level, int side_b,
                        int side_a) {
    SideSet set = connected_sides(network, tool, cur, x, y, level);
    drop_side(set, side_b);
    if (side_a >= 0) drop_side(set, side_a);
    sort_sides(set);
    const int entry = find_piece(network, tool, set);
    return entry < 0 ? Network::no_piece : piece_code(tool, entry);
}

// Lists each way out of a piece entered in the given direction; an empty list means it cannot be
// entered. The first exit is the one piece_exit reports, reduced to a direction of 0..7.
std::vector<int> piece_exits(const Network& network, int cls, std::uint8_t piece, int entry) {
    if (cls < 0 || cls > static_cast<int>(PieceClass::project)) return {};
    const int e = piece_exit(network, static_cast<PieceClass>(cls), piece, entry);
    if (e < 0) return {};
    std::vector<int> exits{e & 7};
    // Values from 32 to 47 mark a junction. For road, 33 gives 1, 3 and 7: straight on and both
    // quarter turns. Other classes have a single branch, so 33 gives 1 and 2 for a piece below 88,
    // and 1 and 0 from there on.
    if (e >= 32 && e < 48) {
        if (cls == static_cast<int>(PieceClass::road)) {
            exits.push_back((e + 2) & 7);
            exits.push_back((e - 2) & 7);
        } else {
            exits.push_back(piece < 88 ? (e + 1) & 7 : (e - 1) & 7);
        }
    }
    return exits;
}

namespace {

bool is_switch(std::uint8_t piece) {
    return piece >= Network::first_switch_piece && piece <= Network::last_switch_piece;
}

bool is_junction_piece(std::uint8_t piece) {
    return is_switch(piece) || piece == Network::switch_piece;
}

/// After a write: the cell's switch and road-junction records follow the piece that is now there.
void follow_written_piece(Network& network, int x, int y, int level, std::uint8_t before) {
    // Reads the cell back instead of relying on the requested piece, because the write may have
    // been refused or the sprite not stored. Records change just where the cell became or ceased
    // to be a junction.
    const std::uint8_t after = network.piece_at(x, y, level);
    if (is_switch(before) && !is_switch(after)) junction_delete(network, false, x, y, level);
    if (before == Network::switch_piece && after != Network::switch_piece) junction_delete(network, true, x, y, level);
    if (is_switch(after) && !is_switch(before)) junction_insert(network, false, x, y, level);
    if (after == Network::switch_piece && before != Network::switch_piece) junction_insert(network, true, x, y, level);
}

// A slope also takes up the level above it, so callers skip such a cell before writing track
// there.
bool slope_below(const Network& network, int x, int y, int level) {
    return level > 0 && is_slope_kind(network.kind_at(x, y, level - 1));
}

} // namespace

// After a removal, visits the eight neighbours of each removed line cell and takes away sides that
// now point at nothing. Returns the number of pieces changed. Cells with vehicles and road
// junction pieces are left alone.
int clean_open_ends(Network& network, const GameState& state, TrackTool tool, Cell start, int dir, int steps, int level,
                    int view) {
    const ToolKinds kinds = tool_kinds(tool);
    const bool follow = network.rules.fix_construction_junction_records;
    int count = 0;
    Cell cell = start;
    for (int i = 0; i <= steps; ++i) {
        if (i > 0) cell = step_cell(network.tables, cell.x, cell.y, dir);
        for (int j = 0; j < 8; ++j) {
            const Cell n = step_cell(network.tables, cell.x, cell.y, j);
            if (!MapLayers::on_map(n.x, n.y) || network.vehicle_at(n.x, n.y, level, Network::vehicle_count) >= 0)
                continue;
            const std::uint8_t w = network.piece_at(n.x, n.y, level);
            const int entry = piece_index(tool, w);
            if (network.piece_kind(w) != kinds.own || w == Network::switch_piece || entry < 0) continue;
            const int b = (j + 4) & 7;
            SideSet sides = entry_sides(network, entry);
            // A piece is changed when its shape has side b but nothing is connected there. A
            // switch with sides {1, 2, 6} that lost its neighbour at 1 is looked up as {-1, 2, 6};
            // if no piece has the remaining sides, it stays as it is.
            if (!in_first_three(sides, b) || in_first_three(connected_sides(network, tool, w, n.x, n.y, level), b))
                continue;
            drop_side(sides, b);
            sort_sides(sides);
            const int f_entry = find_piece(network, tool, sides);
            if (f_entry < 0) continue;
            const std::uint8_t f = piece_code(tool, f_entry);
            if (f == w || slope_below(network, n.x, n.y, level)) continue;
            // The record is removed up front here, while with the rule on follow_written_piece
            // decides after the write from what the cell really holds.
            if (!follow && is_switch(w)) junction_delete(network, false, n.x, n.y, level);
            const int written = write_piece(network, state, tool, n.x, n.y, level, f, view);
            if (follow) follow_written_piece(network, n.x, n.y, level, w);
            if (written == 0) {
                ++count;
                VLM_LOG("transport", debug, "auto-connect: piece {:#x} at ({}, {}) L{} loses the open side {} -> {:#x}",
                        w, n.x, n.y, level, b, f);
            }
        }
    }
    return count;
}

// Answers whether fewer than n track rows are free. Row 0 is not available, so the loop starts at
// 1 and the limit is the row count minus one; a slope asks for four.
bool Network::track_rows_full(int n) const {
    int used = 0;
    for (std::size_t row = 1; row < MapLayers::track_row_count; ++row)
        used += layers.uses[MapLayers::original_rows + row] != 0 ? 1 : 0;
    return std::int64_t{n} + used > static_cast<std::int64_t>(MapLayers::track_row_count) - 1;
}

// Track drag.

namespace {

// Each tool's row has eight bytes, one for each direction, and holds the piece for a straight line
// that way; 255 means there is none.
constexpr std::uint32_t rail_straights = 0x4B2E;
constexpr std::uint32_t rail_bridge_straights = 0x4B36;
constexpr std::uint32_t road_straights = 0x4B3E;
constexpr std::uint32_t monorail_straights = 0x4B46;

constexpr std::uint8_t rail_tunnel_piece = 0x45, road_tunnel_piece = 0x79;
constexpr std::uint8_t rail_along = 0x41, rail_across = 0x43; ///< straight rail in directions 1/5 and 3/7
constexpr std::uint8_t road_along = 0x8C, road_across = 0x8D;
/// Crossings: 0x85 rail along and road across, 0x87 rail across and road along; 0x89 and 0x8B are
/// their closed forms.
constexpr std::uint8_t crossing_rail_along = 0x85, crossing_rail_across = 0x87;
constexpr std::uint8_t closed_rail_along = 0x89, closed_rail_across = 0x8B;
constexpr std::uint8_t monorail_platform_start = 0x80, monorail_platform_next = 0x81;
constexpr std::uint8_t monorail_platform_end = 0x61, monorail_platform_track = 0x63;
constexpr int monorail_track_row = 4;
constexpr int rail_kind = static_cast<int>(PieceKind::rail), road_kind = static_cast<int>(PieceKind::road);
constexpr int rail_tunnel_kind = static_cast<int>(PieceKind::rail_alt);
constexpr int road_tunnel_kind = static_cast<int>(PieceKind::road_alt);

bool along(int d) {
    return d == 1 || d == 5;
}

bool across(int d) {
    return d == 3 || d == 7;
}

bool is_crossing_kind(int kind) {
    return kind == static_cast<int>(PieceKind::crossing_open) || kind == static_cast<int>(PieceKind::crossing_closed);
}

bool is_station_kind(int kind) {
    return kind == static_cast<int>(PieceKind::rail_station) || kind == static_cast<int>(PieceKind::rail_station_alt);
}

void set_message(DragResult& result, std::uint16_t word) {
    // A message word carries the group in its low byte and the id in its high byte; slope_tool
    // puts the two together again in the same order.
    result.message_group = static_cast<std::uint8_t>(word & 0xFF);
    result.message_id = static_cast<std::uint8_t>(word >> 8);
}

std::uint16_t word(TrackMessage message) {
    return static_cast<std::uint16_t>(message);
}

int clamp_price(std::int64_t value) {
    return static_cast<int>(std::clamp<std::int64_t>(value, 0, std::numeric_limits<std::int32_t>::max()));
}

std::uint32_t straight_row(TrackTool tool) {
    if (tool == TrackTool::rail_bridge) return rail_bridge_straights;
    if (is_road_family(tool)) return road_straights;
    if (tool == TrackTool::monorail) return monorail_straights;
    return rail_straights;
}

/// What one cell of the line becomes; the line's constants and the cell's sides.
struct CellPlan {
    TrackTool tool;
    ToolKinds kinds;
    int level;
    int dir;
    // The clearance at the cursor cell, taken once for the whole line; build_piece makes level
    // crossings just when it is 0.
    int c0;
    // The side the line leaves or ends by, and the opposite side for cells in the middle, else -1.
    int side_b;
    int side_a;
};

/// The piece a build drag gives the cell, -1 for none. `any_platform` is set for a monorail piece laid
/// on a platform other than the one the monorail normally takes.
int build_piece(const Network& network, const CellPlan& p, Cell cell, std::uint8_t cur, bool& any_platform) {
    const int ck = network.piece_kind(cur);
    const int d = p.dir & 7;
    const bool has_content = network.layers.catalogue_byte(cell.x, cell.y, p.level) != 255;
    // Monorail on a station replaces the platform's own piece and needs a cell in a part 2 row.
    // Row 4 is open to it without conditions; other rows need the rule for any platform and a drag
    // parallel to the rows.
    if (p.tool == TrackTool::monorail && !has_content && is_station_kind(ck)) {
        const StationSpot spot = station_at(network, cell.x, cell.y, p.level);
        if (spot.part != 2) return -1;
        if (spot.row == monorail_track_row)
            return cur == monorail_platform_start ? monorail_platform_end : monorail_platform_track;
        if (monorail_any_on(network.rules) && runs_along_station(network, spot.station, p.dir)) {
            any_platform = true;
            return cur == monorail_platform_start || cur == monorail_platform_next ? monorail_platform_end
                                                                                   : monorail_platform_track;
        }
        return -1;
    }
    if (ck == 0 && !(p.tool == TrackTool::monorail && has_content)) {
        // d & 2 is 0 for directions 1 and 5 and 2 for 3 and 7, so the same base gives both
        // orientations: 0x45 or 0x47 for rail.
        if (p.tool == TrackTool::rail_tunnel) return rail_tunnel_piece | (d & 2);
        if (p.tool == TrackTool::road_tunnel) return road_tunnel_piece | (d & 2);
        const std::uint8_t straight = network.tables.u8(straight_row(p.tool) + static_cast<std::uint32_t>(d));
        return straight == 255 ? -1 : straight;
    }
    // Existing track of the tool's own network is merged with the line, keeping its other
    // connections. Tunnel tools do not merge, so they leave such a cell as it is.
    if (ck == p.kinds.own || ck == p.kinds.extra) {
        if (is_tunnel_tool(p.tool)) return -1;
        return join_piece(network, p.tool, cur, cell.x, cell.y, p.level, p.side_b, p.side_a);
    }
    // What remains is a crossing of rail and road. It is made at content level alone, and just
    // from a straight piece met at a right angle; a bend or a parallel drag leaves the cell
    // unchanged.
    if (p.c0 != 0) return -1;
    if (p.kinds.own == rail_kind) {
        if (cur == road_along && across(d)) return crossing_rail_across;
        if (cur == road_across && along(d)) return crossing_rail_along;
    } else if (p.kinds.own == road_kind) {
        if (cur == rail_along && across(d)) return crossing_rail_along;
        if (cur == rail_across && along(d)) return crossing_rail_across;
    }
    return -1;
}

/// The piece a removal drag leaves in the cell (no_piece: nothing), -1 for leaving the cell alone.
int removal_piece(const Network& network, const CellPlan& p, Cell cell, std::uint8_t cur) {
    const int ck = network.piece_kind(cur);
    const ToolKinds& k = p.kinds;
    int piece = -1;
    // A rail tool can also take out road tunnels and the other way round, while on the surface
    // each tool removes just its own network.
    if ((!is_tunnel_tool(p.tool) && ck == k.own) || ck == k.tunnel || ck == k.extra ||
        (k.tunnel == rail_tunnel_kind && ck == road_tunnel_kind) ||
        (k.tunnel == road_tunnel_kind && ck == rail_tunnel_kind))
        piece = trim_piece(network, p.tool, cur, cell.x, cell.y, p.level, p.side_b, p.side_a);
    if (is_crossing_kind(ck)) {
        // A crossing loses the track that runs in the drag direction and keeps the other as a
        // straight piece. A click has no direction, so e stays -1, neither test holds, and the
        // crossing is not touched.
        const int e = p.dir < 0 ? -1 : p.dir & 7;
        const bool rail_across_there = cur == crossing_rail_across || cur == closed_rail_across;
        const bool rail_along_there = cur == crossing_rail_along || cur == closed_rail_along;
        if (k.own == rail_kind) {
            if (rail_across_there && across(e)) piece = road_along;
            if (rail_along_there && along(e)) piece = road_across;
        } else if (k.own == road_kind) {
            if (rail_along_there && across(e)) piece = rail_along;
            if (rail_across_there && along(e)) piece = rail_across;
        }
    }
    // Tunnel pieces are not trimmed to their remaining sides; this replaces whatever trim_piece
    // answered and clears the cell.
    if (ck == rail_tunnel_kind || ck == road_tunnel_kind) piece = Network::no_piece;
    return piece;
}

} // namespace

// Returns the message for a start the tool may not use, or 0. It changes nothing, so
// tunnel_preview can call it as well as plan_drag.
std::uint16_t refuse_start(const Network& network, const DragRequest& request, StartLevel start) {
    const TrackTool tool = request.tool;
    const ToolKinds kinds = tool_kinds(tool);
    const int level = start.level, k = start.kind;
    const bool own = k == kinds.own || k == kinds.tunnel || k == kinds.extra;
    const bool tunnel_kind = k == rail_tunnel_kind || k == road_tunnel_kind;
    if (request.remove) {
        // Removal must begin on track of the tool. Plain rail and road also accept a crossing but
        // not a tunnel piece, and tunnel tools accept a tunnel piece of either network.
        bool accepted = own;
        if (tool == TrackTool::rail || tool == TrackTool::road)
            accepted = is_crossing_kind(k) || (!tunnel_kind && own);
        else if (is_tunnel_tool(tool))
            accepted = tunnel_kind;
        if (!accepted) return word(TrackMessage::wrong_start);
    }
    if (level < 0 || level > top_level) return word(TrackMessage::no_level);
    const int y = request.ys + 2 * level;
    if (is_tunnel_tool(tool)) {
        // Without flexible tunnels the start must already touch the hill. With them, an outside
        // start passes here and tunnel_line moves it into the terrain.
        if (network.layers.top_corner_height(request.x, y) < 4 * level && !flexible_tunnels_on(network.rules))
            return word(TrackMessage::no_level);
    } else if (kinds.start_class == 0) {
        if (k == road_kind || k == road_tunnel_kind || k == static_cast<int>(PieceKind::road_slope) ||
            k == static_cast<int>(PieceKind::monorail))
            return word(TrackMessage::other_network);
    } else if (kinds.start_class == 1) {
        if (k == rail_kind || k == static_cast<int>(PieceKind::monorail) ||
            k == static_cast<int>(PieceKind::rail_slope) || k == rail_tunnel_kind)
            return word(TrackMessage::other_network);
    } else {
        if (k != static_cast<int>(PieceKind::monorail) && k != static_cast<int>(PieceKind::rail_station_alt))
            return word(TrackMessage::other_network);
        const StationSpot spot = station_at(network, request.x, y, level);
        if (spot.station < 0) {
            // Away from a station just a piece of monorail will do. Inside one the cell must be in
            // a part 2 row, and that row must be number 4 unless the rule opens the others.
            if (k != static_cast<int>(PieceKind::monorail)) return word(TrackMessage::start_not_here);
        } else if (spot.part != 2 || (spot.row != monorail_track_row && !monorail_any_on(network.rules))) {
            return word(TrackMessage::monorail_platform);
        }
    }
    // Bridges and monorail need at least one empty level beneath the start and a level of 4 or
    // more.
    if ((is_bridge_tool(tool) || tool == TrackTool::monorail) &&
        (clearance(network, request.x, y, level) <= 0 || level <= ground))
        return word(request.remove ? TrackMessage::wrong_start : TrackMessage::start_not_here);
    return 0;
}

DragPrice drag_price(const Network& network, GameState& state, const DragRequest& request, int level, Cell start,
                     int dir, int steps) {
    std::int64_t land = 0;
    Cell cell = start;
    for (int i = 0; i <= steps; ++i) {
        if (i > 0) cell = step_cell(network.tables, cell.x, cell.y, dir);
        // Land is summed over steps + 1 cells, both ends included, in 64 bits, and brought into
        // the int range before the price formula sees it.
        land += network.area_value_if_free(cell.x, cell.y, level, 1, 1, 0, request.view_level);
    }
    const DragPrice parts =
        drag_price_formula(request.tool, request.remove, steps, clamp_price(land), level, dir >= 0 && dir % 2 == 0,
                           network.rules.fix_construction_drag_price_overflow, network.rules.params);
    const int total =
        clamp_price(network.filtered_cost(state, item_code(request.tool), steps + 1, level, request.remove,
                                          clamp_price(std::int64_t{parts.price} + parts.land)));
    // A filter may answer less than the land part; the drag then costs the filtered total, so the land
    // share is cut to it rather than the tool share being held at 0 on top of the whole land part.
    const int land_price = std::min(parts.land, total);
    // With a tool price of 30 and a land price of 70, a filtered total of 90 is split into 20 and
    // 70, and a total of 50 into 0 and 50. The two shares therefore add up to the total the cash
    // test uses.
    return {total - land_price, land_price};
}

// Turns a request into a start cell, direction, step count and price in the result. Just a plan of
// DragPlan::line goes on to change cells; a click or a refused tunnel still carries a price where
// one could be worked out.
DragPlan plan_drag(const Network& network, GameState& state, const DragRequest& request, DragResult& result) {
    const StartLevel s = start_level(network, request);
    result.level = s.level;
    if (const std::uint16_t m = refuse_start(network, request, s); m != 0) {
        set_message(result, m);
        VLM_LOG("transport", debug, "drag refused at the start: ({:#x}, {:#x}) level {} kind {}", result.message_group,
                result.message_id, s.level, s.kind);
        return DragPlan::refused;
    }
    Cell start{request.x, request.ys + 2 * s.level};
    int dir = request.dir, steps = request.steps;
    DragPlan plan = DragPlan::line;
    const bool tunnel = is_tunnel_tool(request.tool);
    // A click has no direction. For building it is just priced, while a removal click stays a line
    // of one cell with direction -1.
    if (dir < 0) {
        steps = 0;
        if (!request.remove && !tunnel) plan = DragPlan::click;
    }
    if (tunnel) {
        if (dir < 0) {
            set_message(result, word(TrackMessage::wrong_start));
            return DragPlan::tunnel_refused;
        }
        const TunnelLine t = tunnel_line(network, start, s.level, dir, steps);
        const int length = t.forward.length + t.back.length;
        if (!t.usable()) {
            set_message(result, word(TrackMessage::wrong_start));
            if (t.ok) {
                const DragPrice price =
                    drag_price(network, state, request, s.level, t.forward.end, (dir + 4) & 7, length);
                result.tool_price = price.price;
                result.land_price = price.land;
            }
            return DragPlan::tunnel_refused;
        }
        // A tunnel is laid from its forward mouth back through the start to the other mouth, so
        // the direction turns around. Runs of 3 and 5 steps make 8 steps, or 9 cells.
        start = t.forward.end;
        dir = (dir + 4) & 7;
        steps = length;
    }
    result.x = start.x;
    result.y = start.y;
    result.dir = dir;
    result.steps = steps;
    const DragPrice price = drag_price(network, state, request, s.level, start, dir, steps);
    result.tool_price = price.price;
    result.land_price = price.land;
    return plan;
}

// With apply false this answers price and refusals and leaves the network unchanged. With free
// true the cash test and the booking are skipped, but the price is still reported.
DragResult track_drag(Network& network, GameState& state, const DragRequest& request, bool free, bool apply) {
    VLM_LOG_SCOPE("track_drag", "tool={} remove={} cursor=({}, {}) view={} dir={} steps={} free={} apply={}",
                  static_cast<int>(request.tool), request.remove, request.x, request.ys, request.view_level,
                  request.dir, request.steps, free, apply);
    DragResult result;
    if (apply) network.last_direction = 0;
    const DragPlan plan = plan_drag(network, state, request, result);
    if (plan == DragPlan::refused) return result;
    if (apply) network.drag_piece_count = 0;
    if (plan != DragPlan::line) return result;

    const int level = result.level, d = result.dir, n = result.steps;
    const int total = clamp_price(std::int64_t{result.tool_price} + result.land_price);
    // Cash must cover the whole line, although cells may be skipped later and just a share is
    // booked.
    if (!free && !can_afford(state, total)) {
        result.cash_refused = true;
        VLM_LOG("transport", debug, "drag refused: cash {} < price {}", state.cash, total);
        return result;
    }
    if (!apply) return result;

    CellPlan p{request.tool,
               tool_kinds(request.tool),
               level,
               d,
               clearance(network, request.x, request.ys + 2 * level, level),
               -1,
               -1};
    const bool follow = network.rules.fix_construction_junction_records;
    Cell cell{result.x, result.y};
    for (int i = 0; i <= n; ++i) {
        if (i > 0) cell = step_cell(network.tables, cell.x, cell.y, d);
        ++result.visited;
        // Counts skipped cells too, so the spacing of bridge pillars follows the position in the
        // line and not the number of pieces built.
        if (!request.remove) network.drag_piece_count = static_cast<std::int16_t>(network.drag_piece_count + 1);
        // End cells open just toward the line, middle cells both ways. With d = 1 and n = 2, cell
        // 0 gets side 1, cell 1 gets 1 and 5, and cell 2 gets 5.
        p.side_b = i == n && n > 0 ? (d + 4) & 7 : d;
        p.side_a = i > 0 && i < n ? (d + 4) & 7 : -1;
        if (network.vehicle_at(cell.x, cell.y, level, Network::vehicle_count) >= 0) continue;
        const std::uint8_t cur = network.piece_at(cell.x, cell.y, level);
        bool any_platform = false;
        const int next =
            request.remove ? removal_piece(network, p, cell, cur) : build_piece(network, p, cell, cur, any_platform);
        if (next < 0) continue;
        const auto piece = static_cast<std::uint8_t>(next);
        if (is_junction_piece(piece)) {
            const bool road = piece == Network::switch_piece;
            // With the rule on, this just asks for room, and the record is made after the write,
            // once the piece is really there. A full table skips this cell with a notice, and the
            // line goes on behind it.
            const RecordInsert r = follow ? junction_room(network, road, cell.x, cell.y, level)
                                          : junction_insert(network, road, cell.x, cell.y, level);
            if (r == RecordInsert::full) {
                result.notices.push_back(message_for_network(TrackMessage::switch_table_full, p.kinds.network));
                continue;
            }
            if (r == RecordInsert::present) continue;
        }
        if (!follow) {
            if (is_switch(cur)) junction_delete(network, false, cell.x, cell.y, level);
            if (cur == Network::switch_piece) junction_delete(network, true, cell.x, cell.y, level);
        }
        if (slope_below(network, cell.x, cell.y, level)) continue;
        const int written = write_piece(network, state, request.tool, cell.x, cell.y, level, piece, request.view_level);
        if (follow) follow_written_piece(network, cell.x, cell.y, level, cur);
        if (written == 0) {
            // Refused cells count as visited but not as built, and that ratio decides how much of
            // the price is booked.
            ++result.built;
            if (any_platform) network.monorail_station_track = 1;
        }
    }
    // Tidying waits until the whole line is gone, since a neighbour's side may point at a cell
    // that is removed later. The pieces it changes are reported in cleaned and not charged,
    // because booking uses built.
    if (request.remove && request.connect && (request.tool == TrackTool::rail || request.tool == TrackTool::road))
        result.cleaned =
            clean_open_ends(network, state, request.tool, {result.x, result.y}, d, n, level, request.view_level);
    if (result.built > 0 && !free) {
        result.booked = pro_rata(total, result.built, result.visited);
        book_drag(state, request.tool, total, result.built, result.visited);
    }
    VLM_LOG("transport", debug,
            "drag tool {} {} from ({}, {}) L{} dir {} steps {}: built {} of {} cells, price {} + {}, booked {}",
            static_cast<int>(request.tool), request.remove ? "remove" : "build", result.x, result.y, level, d, n,
            result.built, result.visited, result.tool_price, result.land_price, result.booked);
    return result;
}

// Runs the same start and tunnel search as a real drag without price or changes. If the line never
// enters the terrain, it returns the two ends of the drag itself, marked as not usable.
std::optional<TunnelPreview> tunnel_preview(const Network& network, const DragRequest& request) {
    if (!is_tunnel_tool(request.tool) || request.dir < 0) return std::nullopt;
    const StartLevel s = start_level(network, request);
    if (refuse_start(network, request, s) != 0) return std::nullopt;
    const Cell c{request.x, request.ys + 2 * s.level};
    const TunnelLine t = tunnel_line(network, c, s.level, request.dir, request.steps);
    if (t.ok) return TunnelPreview{s.level, t.forward.end, t.back.end, t.usable()};
    return TunnelPreview{s.level, step_cells(network.tables, c, request.dir, request.steps), c, false};
}

// Slope tool.

namespace {

/// A slope variant: its upward direction, the steps from the cursor to the top end, and its piece.
struct SlopeVariant {
    int dir;
    // Puts the cursor on an end cell of the slope: with 1 step it is on the highest of the four
    // cells, with 4 steps on the lowest.
    int steps;
    // Added to 0x70 and four times the network: network 1 with variant 2 gives 0x70 + 4 + 3 =
    // 0x77.
    int base;
};

// clang-format off
//                                      dir  steps  base
constexpr SlopeVariant slope_variants[] = {
    {1,   1,     0},
    {3,   4,     3},
    {5,   4,     1},
    {7,   1,     2},
};
// clang-format on
constexpr int slope_cells = 4;
// Must agree with base and dir in slope_variants: variant 3 has base 1, and entry 1 here is its
// direction 5.
constexpr int slope_up[4] = {1, 5, 7, 3}; ///< a slope piece's upward direction by piece mod 4

const SlopeVariant& variant_of(int v) {
    return slope_variants[static_cast<std::size_t>(v - 1)];
}

TrackTool slope_track_tool(bool road) {
    return road ? TrackTool::road : TrackTool::rail;
}

void set_message(SlopeResult& result, std::uint16_t message) {
    result.message_group = static_cast<std::uint8_t>(message & 0xFF);
    result.message_id = static_cast<std::uint8_t>(message >> 8);
}

// The two cells just outside the slope with the track found there. A found level means the tool
// has track at that end; a link level means this track can also be entered from the slope as it
// is.
struct SlopeEnds {
    int dir = 0;
    Cell top;
    Cell low;
    std::uint8_t top_piece = Network::no_piece;
    std::uint8_t low_piece = Network::no_piece;
    int top_found = -1;
    int low_found = -1;
    int top_link = -1;
    int low_link = -1;
};

SlopeEnds slope_ends(const Network& network, const ToolKinds& kinds, const SlopeRequest& request) {
    const SlopeVariant& v = variant_of(request.variant);
    const auto cls = static_cast<PieceClass>(kinds.network);
    SlopeEnds e;
    e.dir = v.dir;
    e.top = step_cells(network.tables, {request.x, request.ys}, v.dir, v.steps);
    // Four slope cells lie between the ends, so the low end is five steps back from the top end.
    // Both are cursor rows for level 0 and get their map row once a level is known.
    e.low = step_cells(network.tables, e.top, (v.dir + 4) & 7, 5);
    e.top_found = network_level(network, kinds, e.top.x, e.top.y, request.view_level, 4, e.top_piece);
    e.low_found = network_level(network, kinds, e.low.x, e.low.y, request.view_level, 3, e.low_piece);
    // Travelling down, the low track is entered against the slope's direction; travelling up, the
    // top track is entered along it. Without an exit that way, the track is there but does not
    // join.
    if (e.low_found >= 0 && piece_exit(network, cls, e.low_piece, (v.dir + 4) & 7) != -1) e.low_link = e.low_found;
    if (e.top_found >= 0 && piece_exit(network, cls, e.top_piece, v.dir) != -1) e.top_link = e.top_found;
    return e;
}

/// The first refusal of a slope cell to be built at a level; 0 when it can take the slope.
std::uint16_t refuse_slope_cell(const Network& network, Cell c, int level, int view, bool apply) {
    // The catalogue test covers the four cells together and runs just when building, so a price
    // preview does not report it.
    if (apply && network.track_rows_full(slope_cells)) return word(TrackMessage::catalogue_full);
    if (slope_phase(network, c.x, c.y) != 0) return word(TrackMessage::slope_there);
    if (network.kind_at(c.x, c.y, level) != 0) return word(TrackMessage::piece_there);
    // A slope occupies its level and the one above, so the land must allow both.
    if (network.area_value_if_free(c.x, c.y, level, 1, 1, 1, view) == 0 ||
        network.area_value_if_free(c.x, c.y, level + 1, 1, 1, 1, view) == 0)
        return word(TrackMessage::land_refuses);
    if (content_class(network, c.x, c.y, ground) == monorail_only) return word(TrackMessage::level3_forbids);
    return 0;
}

bool vehicle_on(const Network& network, Cell c, int level) {
    return network.vehicle_at(c.x, c.y, level, Network::vehicle_count) >= 0;
}

// Builds or removes one four-cell slope against the track as it stands, without opening ends. All
// four cells are tested before the first is written.
SlopeResult slope_click(Network& network, GameState& state, const SlopeRequest& request, bool free, bool apply) {
    SlopeResult result;
    const TrackTool tool = slope_track_tool(request.road);
    const ToolKinds kinds = tool_kinds(tool);
    const SlopeVariant& v = variant_of(request.variant);
    if (apply) network.last_direction = static_cast<std::int16_t>(request.variant);
    std::array<Cell, slope_cells> cells{};
    std::uint16_t refusal = 0;
    if (!request.remove) {
        const SlopeEnds e = slope_ends(network, kinds, request);
        // The higher link sets the level. Since the top end reports the level below its track, a
        // low track at 3 and a top track at 4 both give 3.
        result.level = std::max(e.top_link, e.low_link);
        if (result.level < 0) {
            refusal = message_for_network(TrackMessage::no_rail_to_join, kinds.network);
        } else if (result.level >= top_level) {
            // The high end comes out one level up, so a slope on the top level would lead to a
            // level without track.
            refusal = word(TrackMessage::slope_too_high);
        } else {
            Cell c{e.low.x, e.low.y + 2 * result.level};
            for (int k = 0; k < slope_cells && refusal == 0; ++k) {
                c = step_cell(network.tables, c.x, c.y, e.dir);
                cells[static_cast<std::size_t>(k)] = c;
                refusal = refuse_slope_cell(network, c, result.level, request.view_level, apply);
            }
        }
    } else {
        result.level = track_level_at(network, {request.x, request.ys}, request.view_level);
        const Cell click{request.x, request.ys + 2 * result.level};
        const std::uint8_t piece = network.piece_at(click.x, click.y, result.level);
        const int slope_kind = static_cast<int>(request.road ? PieceKind::road_slope : PieceKind::rail_slope);
        if (result.level < 0) {
            refusal = word(TrackMessage::no_level);
        } else if (network.piece_kind(piece) != slope_kind) {
            refusal = message_for_network(TrackMessage::not_rail_slope, kinds.network);
        } else {
            const int u = slope_up[piece & 3];
            Cell c = click;
            // Walks down from the clicked cell to phase 0, at most three steps: a click on phase 2
            // goes two cells back. From there the four cells are listed upward, whatever variant
            // the request names.
            for (int s = 0; s < slope_cells - 1 && slope_phase(network, c.x, c.y) != 0; ++s)
                c = step_cell(network.tables, c.x, c.y, (u + 4) & 7);
            for (int k = 0; k < slope_cells; ++k) {
                cells[static_cast<std::size_t>(k)] = c;
                c = step_cell(network.tables, c.x, c.y, u);
            }
            // The cells the click names and the cells that are cleared can differ when the variant's
            // direction is not the slope's; a vehicle on either would be left without its track.
            Cell tested = click;
            for (int k = 0; k < slope_cells && refusal == 0; ++k) {
                if (vehicle_on(network, tested, result.level) ||
                    vehicle_on(network, cells[static_cast<std::size_t>(k)], result.level))
                    refusal = word(TrackMessage::vehicle_on_slope);
                tested = step_cell(network.tables, tested.x, tested.y, v.dir);
            }
        }
    }
    if (refusal != 0) {
        set_message(result, refusal);
        VLM_LOG("transport", debug, "slope refused: ({:#x}, {:#x}) level {}", result.message_group, result.message_id,
                result.level);
        return result;
    }
    const RuleParams& params = network.rules.params;
    result.price = network.filtered_cost(state, item_code(tool), 1, result.level, request.remove,
                                         slope_price(result.level, request.remove, params));
    const int tested_amount = network.rules.fix_construction_slope_price
                                  ? result.price
                                  : static_cast<int>(result.price / static_cast<std::int64_t>(price_divisor(params)));
    if (!free && !can_afford(state, tested_amount)) {
        result.cash_refused = true;
        return result;
    }
    if (!apply) return result;
    const auto piece = static_cast<std::uint8_t>(first_slope_piece + 4 * kinds.network + v.base);
    for (int k = 0; k < slope_cells; ++k) {
        const Cell c = cells[static_cast<std::size_t>(k)];
        if (!MapLayers::on_map(c.x, c.y)) {
            VLM_LOG("transport", warn, "slope cell ({}, {}) outside the map; skipped", c.x, c.y);
            continue;
        }
        std::uint8_t& mh = network.layers.mh[MapLayers::cell_index(c.x, c.y)];
        const std::uint8_t old = mh;
        const int phase = request.remove ? 0 : k;
        // Stores the cell's place in the slope in the top two bits and keeps the other six. k runs
        // upward from the low end, so phase 3 is the cell that track above joins. If the write is
        // refused, the old byte is put back, so no phase is left without its piece.
        mh = static_cast<std::uint8_t>((old & 0x3F) | (phase << 6));
        if (write_piece(network, state, tool, c.x, c.y, result.level, request.remove ? Network::no_piece : piece,
                        request.view_level) == 0)
            ++result.written;
        else
            mh = old;
    }
    if (!free) {
        // A slope is charged as a whole; unlike a drag, the amount does not shrink with the number
        // of cells written.
        result.booked = clamp_price(std::int64_t{result.price} + result.extra_cost);
        economy::book_expense(state, request.road ? Category::buses : Category::trains, result.booked);
    }
    VLM_LOG("transport", debug, "slope {} variant {} at L{}: {} cells written, price {}, booked {}",
            request.remove ? "remove" : "build", request.variant, result.level, result.written, result.price,
            result.booked);
    return result;
}

// Opens the track at one slope end by laying a one-step stub toward the slope and taking the stub
// away again, which leaves the end piece with the new side. Steps already done are not undone on
// failure, so callers pass copies of the network and state.
bool open_end(Network& network, GameState& state, TrackTool tool, const SlopeEnds& e, const OpenableEnd& end, bool free,
              int& cost, bool& cash_flag) {
    const Cell row = end.top ? e.top : e.low;
    const int d = end.top ? (e.dir + 4) & 7 : e.dir;
    const int level = end.top ? end.level + 1 : end.level;
    const Cell cell{row.x, row.y + 2 * end.level};
    if (!MapLayers::on_map(cell.x, cell.y)) return false;
    const ToolKinds kinds = tool_kinds(tool);
    // Must be read before the first drag changes the piece; the last test compares the new exits
    // with these old connections.
    const SideSet s0 = connected_sides(network, tool, network.piece_at(cell.x, cell.y, level), cell.x, cell.y, level);
    const Cell n = step_cell(network.tables, cell.x, cell.y, d);

    // track_drag adds 2 * level to the row again, so it is taken off here. For a top end with row
    // 40 and end level 3, the cell row is 46 and the level 4; the request gets row 38, and 38 + 8
    // is 46 again.
    DragRequest lay{tool, false, cell.x, cell.y - 2 * level, level, 0, d, 1, false, -1};
    const DragResult r1 = track_drag(network, state, lay, free, true);
    cash_flag = cash_flag || r1.cash_refused;
    if (r1.message_group != 0 || r1.cash_refused || r1.built <= 0 || r1.level != level ||
        network.kind_at(n.x, n.y, level) != kinds.own)
        return false;
    // Removing the stub with a click, not a drag, trims the stub cell alone. A drag toward the end
    // piece would take its new side away as well.
    DragRequest take{tool, true, n.x, n.y - 2 * level, level, 0, -1, 0, false, -1};
    const DragResult r2 = track_drag(network, state, take, free, true);
    cash_flag = cash_flag || r2.cash_refused;
    if (r2.message_group != 0 || r2.cash_refused || r2.level != level ||
        network.piece_at(n.x, n.y, level) != Network::no_piece)
        return false;
    cost = clamp_price(std::int64_t{cost} + r1.booked + r2.booked);
    // The opened piece must let traffic coming from the slope through to a side that was connected
    // before. A piece that had no connections just needs some exit.
    const std::vector<int> exits =
        piece_exits(network, kinds.network, network.piece_at(cell.x, cell.y, level), (d + 4) & 7);
    if (exits.empty()) return false;
    if (std::all_of(s0.begin(), s0.begin() + 3, [](int s) { return s < 0; })) return true;
    return std::any_of(exits.begin(), exits.end(), [&](int x) { return in_first_three(s0, x); });
}

} // namespace

SlopeResult slope_tool(Network& network, GameState& state, const SlopeRequest& request, bool free, bool apply) {
    VLM_LOG_SCOPE("slope_tool", "road={} variant={} remove={} cursor=({}, {}) view={} connect={} free={} apply={}",
                  request.road, request.variant, request.remove, request.x, request.ys, request.view_level,
                  request.connect, free, apply);
    if (request.variant < 1 || request.variant > 4) {
        VLM_LOG("transport", error, "slope_tool: variant {} outside 1..4", request.variant);
        SlopeResult refused;
        set_message(refused, word(TrackMessage::no_level));
        return refused;
    }
    // Removal and requests without the connect option need no search for ends and act on the
    // network directly.
    if (!request.connect || request.remove) return slope_click(network, state, request, free, apply);

    const TrackTool tool = slope_track_tool(request.road);
    const ToolKinds kinds = tool_kinds(tool);
    const SlopeEnds e = slope_ends(network, kinds, request);
    std::vector<OpenableEnd> candidates;
    // Just ends that have the tool's own plain track but no link are worth opening; linked ends
    // and slopes are left out.
    if (e.low_found >= 0 && e.low_link < 0 && network.piece_kind(e.low_piece) == kinds.own)
        candidates.push_back({false, e.low_found});
    if (e.top_found >= 0 && e.top_link < 0 && network.piece_kind(e.top_piece) == kinds.own)
        candidates.push_back({true, e.top_found});
    int best = std::max(e.top_link, e.low_link);

    bool cash_noted = false;
    std::optional<std::uint16_t> kept;
    const auto try_connect = [&](const std::vector<OpenableEnd>& ends, int level) -> std::optional<SlopeResult> {
        // Openings and slope are carried out for real on these copies, also for a preview. The
        // originals are replaced together at the end, so a try that fails halfway leaves no stub
        // and no expense behind.
        Network net = network;
        GameState copy = state;
        int cost = 0, bits = 0;
        for (const OpenableEnd& end : ends) {
            if (!open_end(net, copy, tool, e, end, free, cost, cash_noted)) {
                VLM_LOG("transport", debug, "auto-connect: the {} end at L{} cannot be opened", end.top ? "top" : "low",
                        end.level);
                return std::nullopt;
            }
            bits |= end.top ? 2 : 1;
        }
        SlopeRequest plain = request;
        plain.connect = false;
        SlopeResult r = slope_click(net, copy, plain, free, true);
        if (r.message_group != 0 || r.cash_refused || r.level != level) {
            cash_noted = cash_noted || r.cash_refused;
            // A refusal at the wanted level tells why the slope itself did not fit; one at another
            // level belongs to a different slope and is not kept.
            if (r.level == level && r.message_group != 0)
                kept = static_cast<std::uint16_t>(r.message_group | r.message_id << 8);
            VLM_LOG("transport", debug, "auto-connect: slope refused after opening ({:#x}, {:#x}) L{}", r.message_group,
                    r.message_id, r.level);
            return std::nullopt;
        }
        r.opened = bits;
        r.connect_cost = cost;
        // Booked covers the openings and the slope together, while price stays that of the slope
        // alone.
        r.booked = clamp_price(std::int64_t{cost} + r.booked);
        if (apply) {
            network = std::move(net);
            state = std::move(copy);
        }
        return r;
    };

    std::vector<std::vector<OpenableEnd>> combinations;
    // No end joins yet, so each candidate is opened on its own copy to see which ones can be. The
    // highest level among those becomes the slope's level.
    if (best < 0) {
        std::vector<OpenableEnd> opened;
        for (const OpenableEnd& end : candidates) {
            Network net = network;
            GameState copy = state;
            int cost = 0;
            if (open_end(net, copy, tool, e, end, free, cost, cash_noted)) opened.push_back(end);
        }
        for (const OpenableEnd& end : opened)
            best = std::max(best, end.level);
        std::vector<OpenableEnd> same;
        for (const OpenableEnd& end : opened)
            if (end.level == best) same.push_back(end);
        if (!same.empty()) combinations.push_back(same);
        // Opening both ends is tried first because it joins the slope at top and bottom. If that
        // fails, each end is tried alone.
        if (same.size() == 2) {
            combinations.push_back({same[0]});
            combinations.push_back({same[1]});
        }
    } else {
        // One end is already linked and fixes the level. The other is opened just when it fits the
        // same level; otherwise the list stays empty and the plain slope is built below.
        for (const OpenableEnd& end : candidates)
            if (end.level == best) combinations.push_back({end});
    }
    for (const auto& ends : combinations)
        if (std::optional<SlopeResult> r = try_connect(ends, best)) {
            VLM_LOG("transport", info, "auto-connect: slope at L{} with ends {:#x} opened, connect cost {}", r->level,
                    r->opened, r->connect_cost);
            return *r;
        }
    // The plain click builds with the existing link or gives its own refusal. When no end could be
    // opened and cash stopped an attempt, it would just report missing track, so the cash refusal
    // is returned instead.
    if (best >= 0 || (!cash_noted && !kept)) return slope_click(network, state, request, free, apply);
    SlopeResult refused;
    if (kept) set_message(refused, *kept);
    refused.cash_refused = !kept;
    refused.level = best;
    return refused;
}

} // namespace vlm::sim::transport
