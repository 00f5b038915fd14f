/*
 * Finds the command that removes or places something at a map cell by building candidates and
 * trying them with the document's dry run. `demolish_candidates` lists removals in order of
 * preference, and `demolish_command` returns the first that is accepted and affects at least one
 * cell. `station_placement` works alike for stations and bus stops, shifting the start cell and
 * turning the piece until one fits. The document is const throughout, so the caller has to run the
 * returned command. Two small lookups at the end classify sprites for display.
 */
#include <vlm/editor/tool_commands.hpp>

#include <array>

#include <vlm/core/log.hpp>

namespace vlm::editor {
namespace {

bool on_map(MapCell c) {
    return c.x >= 0 && c.x < 128 && c.y >= 0 && c.y < 128;
}

std::int32_t type_of(const sim::transport::RecordTable& table, std::int32_t record) {
    // The type is in bits 4 to 6 of the record's byte 3, so 0x2F gives 2.
    return (table.byte(static_cast<std::uint64_t>(record), 3) >> 4) & 7;
}

/// The line tools that may have laid a piece of this kind, and whether slopes are tried first.
struct Removals {
    bool slopes = false;
    std::vector<std::int32_t> tools;
};

// Narrows the tools by piece kind to keep the number of dry runs small. An unlisted kind gets
// slopes and all seven tools.
Removals removals_for(std::int32_t kind, std::uint8_t piece) {
    switch (kind) {
    case 1:
    case 9:
        return {false, {0, 4}};
    case 12:
    case 13:
        return {false, {0, 1}};
    case 6:
        return {false, {1, 5}};
    case 7:
        return piece == 0x79 || piece == 0x7B ? Removals{false, {3}} : Removals{false, {1, 5}};
    case 2:
    case 3:
        return {false, {6}};
    case 5:
        return {false, {2}};
    case 4:
    case 8:
        return {true, {}};
    default:
        return {true, {0, 1, 6, 4, 5, 2, 3}};
    }
}

} // namespace

// The order matters, because `demolish_command` stops at the first candidate that works: station,
// bus stop, portal, slopes, line tools, then the general demolition. A cell off the map or a level
// outside 0..15 gives an empty list.
std::vector<Command> demolish_candidates(const Document& doc, MapCell cell, std::int32_t level, Strictness strictness) {
    std::vector<Command> out;
    if (!on_map(cell) || level < 0 || level > 15) return out;
    const auto& net = doc.network();
    // A station can be hit on any of its cells, so the command uses the anchor and the level from
    // its record instead of the cell pointed at.
    if (const auto s = station_on_cell(net, cell.x, cell.y, level))
        out.emplace_back(SimCommand{station_command(false, type_of(net.stations, *s), true, station_anchor(net, *s),
                                                    net.stations.byte(static_cast<std::uint64_t>(*s), 2))});
    if (const auto b = bus_stop_at(net, cell, level))
        out.emplace_back(SimCommand{station_command(true, type_of(net.bus_stops, *b), true, cell, level)});
    // Track bytes are read below level 12 only; higher levels count as having no piece.
    const std::uint8_t piece = level < 12 ? net.layers.track_byte(cell.x, cell.y, level) : std::uint8_t{255};
    if (piece != 255) {
        constexpr std::uint8_t portal = 0x08;
        if (piece == portal && strictness == Strictness::format_only)
            out.emplace_back(SetPortal{cell.x, cell.y, level, 1});
        const Removals removals = removals_for(net.piece_kind(piece), piece);
        if (removals.slopes)
            for (const bool road : {false, true})
                out.emplace_back(SimCommand{slope_command(road, 1, true, cell, level, false)});
        for (const std::int32_t tool : removals.tools) {
            // These tools are tried in odd directions only: 1 and 3 for tools 2 and 3, and 1, 3, 5
            // and 7 for tools 1 and 5. The others try all of 0 to 7. The drag's row is moved up by
            // two per level, so row 40 on level 3 is passed as 34.
            const bool odd = tool == 1 || tool == 2 || tool == 3 || tool == 5;
            const std::int32_t last = tool == 2 || tool == 3 ? 3 : 7;
            for (std::int32_t dir = odd ? 1 : 0; dir <= last; dir += odd ? 2 : 1)
                out.emplace_back(
                    SimCommand{sim::cmd::TrackDrag{tool, 1, cell.x, cell.y - 2 * level, level, level, dir, 0, 0, -1}});
        }
    }
    out.emplace_back(SimCommand{sim::cmd::Demolish{cell.x, cell.y, level}});
    return out;
}

std::optional<Command> demolish_command(const Document& doc, MapCell cell, std::int32_t level, Strictness strictness) {
    for (Command& candidate : demolish_candidates(doc, cell, level, strictness)) {
        const DryRun dry = doc.dry_run(candidate);
        // A command can succeed without affecting a cell; taking it would end the search with
        // nothing removed.
        if (!dry.result.ok() || dry.cells.empty()) continue;
        VLM_LOG("editor.cmd", debug, "demolish ({}, {}) L{}: {}", cell.x, cell.y, level,
                log::printable(describe_command(candidate)));
        return candidate;
    }
    return std::nullopt;
}

bool accepted(const Document& doc, const sim::cmd::StationTool& command) {
    return doc.dry_run(SimCommand{command}).result.ok();
}

std::optional<sim::cmd::StationTool> station_placement(const Document& doc, bool bus, std::int32_t type, MapCell cell,
                                                       std::int32_t level, bool remove) {
    const auto& net = doc.network();
    if (remove) {
        if (bus) {
            const auto b = bus_stop_at(net, cell, level);
            if (!b) return std::nullopt;
            return station_command(true, type_of(net.bus_stops, *b), true, cell, level);
        }
        const auto s = station_on_cell(net, cell.x, cell.y, level);
        if (!s) return std::nullopt;
        return station_command(false, type_of(net.stations, *s), true, station_anchor(net, *s), level);
    }
    const auto first = station_command(bus, type & 7, false, cell, level);
    if (accepted(doc, first)) return first;
    // Tries the four orientations beginning with the requested one and keeps bit 2 of the type:
    // type 6 gives 6, 7, 4, 5.
    for (std::int32_t i = 0; i < 4; ++i) {
        const std::int32_t o = (i + type) & 3;
        const sim::transport::StationDirections dirs = sim::transport::station_directions(net, o);
        // Adding 4 modulo 8 reverses a direction. The start moves back one cell across, and for a
        // station two more along, so the cell pointed at need not be the start cell.
        MapCell start = step_cells(net, cell, (dirs.across + 4) % 8, 1);
        if (!bus) start = step_cells(net, start, (dirs.along + 4) % 8, 2);
        if (!on_map(start)) continue;
        const auto tried = station_command(bus, o + ((type & 4) != 0 ? 4 : 0), false, start, level);
        if (accepted(doc, tried)) return tried;
    }
    return std::nullopt;
}

SpriteHint sprite_hint(std::int32_t sprite) {
    switch (sprite) {
    case 48:
    case 49:
    case 50:
        return SpriteHint::scatter;
    case 179:
    case 188:
    case 189:
        return SpriteHint::by_coordinates;
    case 184:
        return SpriteHint::forest_stage;
    case 170:
    case 171:
    case 172:
    case 174:
    case 175:
    case 178:
    case 190:
    case 191:
        return SpriteHint::multi_cell;
    default:
        return SpriteHint::none;
    }
}

std::string_view hint_name(SpriteHint hint) {
    // clang-format off
    constexpr std::array<std::string_view, 5> names = {"", "scatter", "by coordinates", "forest stage", "multi-cell"};
    // clang-format on
    const auto i = static_cast<std::size_t>(hint);
    // The names follow the order of `SpriteHint`; a value beyond them gives an empty view.
    return i < names.size() ? names[i] : std::string_view{};
}

} // namespace vlm::editor
