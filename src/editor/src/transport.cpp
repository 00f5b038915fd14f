/*
 * Applies the track, portal, stop name and junction repair commands to the network. Each command
 * checks its arguments and the cell before it writes, and reports a refusal with a reason instead
 * of throwing. Junctions live in two places, as a piece in the layers and as a record in the AP or
 * PB table; SetTrackPiece keeps the two in step for one cell, and repair_table rebuilds a whole
 * table from the pieces on the map. A record with byte 0 = 0 ends a table, which is why x = 0 gets
 * special treatment throughout.
 */
#include <vlm/editor/transport.hpp>

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include <vlm/core/log.hpp>
#include <vlm/formats/game_text.hpp>
#include <vlm/sim/transport/portal.hpp>
#include <vlm/sim/transport/track_build.hpp>

#include "operations.hpp"

namespace vlm::editor {

using sim::transport::MapLayers;
using sim::transport::Network;
using sim::transport::RecordInsert;

namespace {

constexpr std::uint8_t portal_piece = 0x08;
constexpr std::uint8_t no_piece = Network::no_piece;

// One comparison tests the range 0 to limit: a negative value becomes a huge unsigned one, so -1
// turns into 4294967295 and fails.
bool at_most(std::int32_t value, std::uint32_t limit) {
    return static_cast<std::uint32_t>(value) <= limit;
}

// The same set of kinds as in the validator rule F-TRACK-KIND; the two belong together when a kind
// is added.
bool known_kind(int kind) {
    return kind == -99 || kind == -98 || (kind >= -8 && kind <= 13);
}

// Describes a junction table as a flat run of records, each width bytes long. The pointer refers
// to the network's own vector, so a shape is only good while that network lives, and writing
// through it changes the network.
struct TableShape {
    std::vector<std::uint8_t>* bytes;
    std::size_t width;
    std::size_t records;
    const char* name;
};

// Everything except pb is answered with the AP table, including none, so callers settle first that
// they have a junction.
TableShape shape_of(Network& network, JunctionTable table) {
    if (table == JunctionTable::pb)
        return {&network.junctions, Network::junction_width, Network::junction_records, "PB"};
    return {&network.switches, Network::switch_width, Network::switch_records, "AP"};
}

} // namespace

// Zero selects the stations and any other value the bus stops. The flag is not checked here, so a
// caller that needs exactly 0 or 1 tests it itself.
const sim::transport::RecordTable& stop_table(const Network& network, std::int32_t bus) {
    return bus == 0 ? network.stations : network.bus_stops;
}
sim::transport::RecordTable& stop_table(Network& network, std::int32_t bus) {
    return bus == 0 ? network.stations : network.bus_stops;
}

// The length limit counts the converted text, not the UTF-8 input, in which one character can take
// several bytes. Empty text is refused too. A question mark typed by the user appears once on both
// sides and passes.
std::optional<std::string> game_name(std::string_view utf8, std::size_t max_bytes) {
    const std::string text = formats::utf8_to_game_text(utf8);
    if (text.empty() || text.size() > max_bytes) return std::nullopt;
    // A character without a game code comes out as "?": more of them than the name holds means
    // the font lacks one.
    if (std::count(text.begin(), text.end(), '?') != std::count(utf8.begin(), utf8.end(), '?')) return std::nullopt;
    return text;
}

// Rebuilds one table in two passes. Old records that still have their junction piece are kept in
// their order, the first of any duplicates winning; then pieces without a record get a new one at
// the end. With old records A, B, C, a map that holds pieces at A, C and D gives A, C, D and the
// counts 1 removed and 1 added. Pieces that find the table full are only counted.
RepairCount repair_table(Network& network, JunctionTable table) {
    const bool road = table == JunctionTable::pb;
    const TableShape shape = shape_of(network, road ? JunctionTable::pb : JunctionTable::ap);
    constexpr std::size_t extra = sim::transport::ExtraBusData::buses;
    using Key = std::array<std::uint8_t, 3>;
    // Every junction piece of this table's kind on the map, starting at x = 1 because a record for
    // x = 0 would read as the end of the table. Coordinates below 128 and levels below 12 fit the
    // byte keys.
    std::vector<Key> pieces;
    for (int y = 0; y < MapLayers::size; ++y)
        for (int x = 1; x < MapLayers::size; ++x)
            for (int level = 0; level < static_cast<int>(MapLayers::track_levels); ++level)
                if (junction_kind(network.piece_at(x, y, level)) == (road ? JunctionTable::pb : JunctionTable::ap))
                    pieces.push_back(
                        {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), static_cast<std::uint8_t>(level)});
    // The sorted copy serves the binary search; the scan order of pieces decides in which order
    // new records are added.
    std::vector<Key> sorted = pieces;
    std::sort(sorted.begin(), sorted.end());

    const std::vector<std::uint8_t>& old = *shape.bytes;
    // Same size as the old table and all zero, so whatever is not filled below reads as free and
    // the table ends properly.
    std::vector<std::uint8_t> fresh(old.size(), 0);
    const auto& old_choices = network.extra_bus_data.junction_choice;
    // Zeroed as well, so a record added below starts with choice 0 for each extra bus.
    std::remove_cvref_t<decltype(old_choices)> new_choices{};
    std::vector<Key> kept;
    const auto is_kept = [&](const Key& k) { return std::find(kept.begin(), kept.end(), k) != kept.end(); };
    RepairCount count;
    bool ended = false;
    for (std::size_t r = 0; r < shape.records; ++r) {
        const std::uint8_t* record = old.data() + r * shape.width;
        // Records behind the terminator are not taken over, even if their cell has a junction;
        // such a piece gets a new record in the second pass. Only those with a byte other than
        // zero count as removed.
        if (ended) {
            if (std::any_of(record, record + shape.width, [](std::uint8_t b) { return b != 0; })) ++count.removed;
            continue;
        }
        if (record[0] == 0) {
            ended = true;
            continue;
        }
        const Key key{record[0], record[1], record[2]};
        // Drops a record if no matching piece stands at its position or if an earlier record
        // already has the same key.
        if (!std::binary_search(sorted.begin(), sorted.end(), key) || is_kept(key)) {
            ++count.removed;
            continue;
        }
        // The size of kept is the next free slot. Both copies must use it before push_back moves
        // it on, or the choices of the extra buses would end up beside another junction's record.
        std::copy_n(record, shape.width, fresh.begin() + static_cast<std::ptrdiff_t>(kept.size() * shape.width));
        if (road)
            std::copy_n(old_choices.begin() + static_cast<std::ptrdiff_t>(r * extra), extra,
                        new_choices.begin() + static_cast<std::ptrdiff_t>(kept.size() * extra));
        kept.push_back(key);
    }
    for (const Key& key : pieces) {
        if (is_kept(key)) continue;
        if (kept.size() == shape.records) {
            ++count.without_room;
            continue;
        }
        // Only the three key bytes are written; the rest of a new record stays zero.
        std::copy(key.begin(), key.end(), fresh.begin() + static_cast<std::ptrdiff_t>(kept.size() * shape.width));
        kept.push_back(key);
        ++count.added;
    }
    *shape.bytes = std::move(fresh);
    // The choices are indexed by PB record number, so they are replaced together with the table.
    // For AP they are left alone.
    if (road) network.extra_bus_data.junction_choice = new_choices;
    return count;
}

namespace detail {

Result refused(Refusal refusal, std::string message) {
    Result result;
    result.refusal = refusal;
    result.message = std::move(message);
    return result;
}

// The order of steps keeps piece and record together: first the new record, which can fail for
// lack of room, then the piece, and last the removal of the old record. Replacing 0x52 by 0x8E
// inserts a PB record, sets the piece and deletes the AP record. Replacing 0x52 by 0x53 stays
// within AP, so the record is left as it is.
Result run_transport(const SetTrackPiece& c, Network& network) {
    if (!MapLayers::on_map(c.x, c.y) || !at_most(c.level, 11) || !at_most(c.sprite, 255))
        return refused(Refusal::invalid_argument,
                       fmt::format("set_track_piece ({}, {}) L{} = {:#x}: outside the map, levels 0..11 or sprites "
                                   "0..255",
                                   c.x, c.y, c.level, c.sprite));
    const auto sprite = static_cast<std::uint8_t>(c.sprite);
    // Clearing a cell has no kind to look up, so the test applies to real pieces only.
    if (sprite != no_piece) {
        const int kind = network.piece_kind(sprite);
        if (!known_kind(kind))
            return refused(Refusal::invalid_argument,
                           fmt::format("set_track_piece {:#04x}: kind {} is outside the known set (-99, -98, -8..13)",
                                       sprite, kind));
    }
    const std::uint8_t old = network.piece_at(c.x, c.y, c.level);
    // Setting the piece that is already there changes nothing and ends before the station test, so
    // it is accepted on a station cell as well.
    if (old == sprite) return {};
    if (const auto station = station_on_cell(network, c.x, c.y, c.level))
        return refused(Refusal::occupied, fmt::format("set_track_piece ({}, {}) L{}: the cell belongs to station {}",
                                                      c.x, c.y, c.level, *station));
    const JunctionTable from = junction_kind(old), to = junction_kind(sprite);
    bool inserted = false;
    if (to != JunctionTable::none && to != from) {
        if (c.x == 0)
            return refused(Refusal::invalid_argument,
                           fmt::format("set_track_piece ({}, {}) L{}: a junction at x = 0 cannot have a record (byte "
                                       "0 = 0 ends the table)",
                                       c.x, c.y, c.level));
        const RecordInsert insert =
            sim::transport::junction_insert(network, to == JunctionTable::pb, c.x, c.y, c.level);
        // Both results mean that no record was made, and both are reported as a full table. The
        // map is still untouched at this point.
        if (insert == RecordInsert::full || insert == RecordInsert::bad_key) {
            const TableShape shape = shape_of(network, to);
            return refused(Refusal::table_full, fmt::format("set_track_piece ({}, {}) L{}: the {} table is full ({} "
                                                            "records)",
                                                            c.x, c.y, c.level, shape.name, shape.records));
        }
        // Remembers whether this call made the record, so that a failure below takes back only its
        // own record and not one that was there before.
        inserted = insert == RecordInsert::inserted;
    }
    if (!network.layers.set_track_sprite(c.x, c.y, c.level, sprite)) {
        if (inserted) sim::transport::junction_delete(network, to == JunctionTable::pb, c.x, c.y, c.level);
        return refused(Refusal::catalogue_full,
                       fmt::format("set_track_piece ({}, {}) L{} = {:#04x}: the track catalogue is full", c.x, c.y,
                                   c.level, sprite));
    }
    // The old record goes only once the new piece is in place; any refusal above leaves it in the
    // table.
    if (from != JunctionTable::none && from != to)
        sim::transport::junction_delete(network, from == JunctionTable::pb, c.x, c.y, c.level);
    return {};
}

// Placing works on an empty cell or on an existing portal, removing only on a portal. Because no
// other piece can be overwritten, no junction record has to be updated here.
Result run_transport(const SetPortal& c, Network& network) {
    if (!MapLayers::on_map(c.x, c.y) || !at_most(c.level, 11) || !at_most(c.remove, 1))
        return refused(Refusal::invalid_argument,
                       fmt::format("set_portal ({}, {}) L{} remove={}: outside the map, levels 0..11 or remove 0/1",
                                   c.x, c.y, c.level, c.remove));
    if (!sim::transport::is_edge_cell(c.x, c.y, c.level))
        return refused(Refusal::invalid_argument,
                       fmt::format("set_portal ({}, {}) L{}: portals only in the map-edge band (x or y 0, 1, 126, "
                                   "127) or the last two screen rows the view shows of the level",
                                   c.x, c.y, c.level));
    const std::uint8_t old = network.piece_at(c.x, c.y, c.level);
    if (const auto station = station_on_cell(network, c.x, c.y, c.level))
        return refused(Refusal::occupied, fmt::format("set_portal ({}, {}) L{}: the cell belongs to station {}", c.x,
                                                      c.y, c.level, *station));
    std::uint8_t wanted = portal_piece;
    if (c.remove == 1) {
        if (old != portal_piece)
            return refused(Refusal::invalid_argument, fmt::format("set_portal ({}, {}) L{} remove: piece {:#04x} is "
                                                                  "no portal",
                                                                  c.x, c.y, c.level, old));
        wanted = no_piece;
    } else if (old != portal_piece && old != no_piece) {
        return refused(Refusal::occupied, fmt::format("set_portal ({}, {}) L{}: track piece {:#04x} is already there",
                                                      c.x, c.y, c.level, old));
    }
    // A portal placed on a portal needs no write, so the setter is not called and a full catalogue
    // cannot refuse it.
    if (old != wanted && !network.layers.set_track_sprite(c.x, c.y, c.level, wanted))
        return refused(Refusal::catalogue_full,
                       fmt::format("set_portal ({}, {}) L{}: the track catalogue is full", c.x, c.y, c.level));
    return {};
}

Result run_transport(const SetStopName& c, Network& network) {
    const bool station = c.bus == 0;
    sim::transport::RecordTable& table = stop_table(network, c.bus);
    // The order matters: byte 0 is read only after the record number has passed the range test.
    // The table was already picked with the raw flag, which does no harm because a flag other than
    // 0 or 1 is refused here before any write.
    if (!at_most(c.bus, 1) || !at_most(c.record, static_cast<std::uint32_t>(table.rows - 1)) ||
        table.byte(static_cast<std::uint64_t>(c.record), 0) == 0)
        return refused(Refusal::invalid_argument,
                       fmt::format("set_stop_name {} {}: no such {} record in use", station ? "AS" : "SB", c.record,
                                   station ? "station" : "bus stop"));
    constexpr std::size_t name_at = 16, name_size = 16;
    // Converted and checked before the first byte is written, so a refused name leaves the old one
    // as it was.
    const auto name = game_name(c.name, name_size);
    if (!name)
        return refused(Refusal::invalid_argument,
                       fmt::format("set_stop_name \"{}\": 1..16 characters of the game font (letters, digits, "
                                   "punctuation, umlauts)",
                                   log::printable(c.name)));
    const auto row = static_cast<std::uint64_t>(c.record);
    // Fills the whole field, so no tail of a longer old name remains: a name of 3 bytes is
    // followed by 13 zeros. A name of 16 bytes fills the field without a closing zero.
    for (std::size_t i = 0; i < name_size; ++i)
        table.set_byte(row, name_at + i, i < name->size() ? static_cast<std::uint8_t>((*name)[i]) : 0);
    return {};
}

// Repairs both tables and returns the counts as the message. Junctions without room do not make it
// a refusal; they raise the log entry from debug to warn.
Result run_transport(const RepairJunctions&, Network& network) {
    const RepairCount ap = repair_table(network, JunctionTable::ap);
    const RepairCount pb = repair_table(network, JunctionTable::pb);
    const std::string summary =
        fmt::format("AP: {} removed, {} added, {} without room; PB: {} removed, {} added, {} without room", ap.removed,
                    ap.added, ap.without_room, pb.removed, pb.added, pb.without_room);
    if (ap.without_room + pb.without_room > 0)
        VLM_LOG("editor.cmd", warn, "repair_junctions: {}", summary);
    else
        VLM_LOG("editor.cmd", debug, "repair_junctions: {}", summary);
    Result result;
    result.message = summary;
    return result;
}

} // namespace detail
} // namespace vlm::editor
