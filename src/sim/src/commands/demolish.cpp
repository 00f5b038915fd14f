/*
 * Works out which command would take away whatever lies at a chosen map position, and what that
 * command would answer. find_removable walks down from the viewed level to the first removable
 * thing; plan_demolish weighs that against building reservations and the building preview, while
 * plan_removal accepts only track and slopes for a given mode. plan_transport turns the find into
 * a station, slope or drag command, trying track drags on copies of the world. The chosen command
 * goes through the caller's dry run, so a plan carries both command and result. Positions come as
 * x and ys, where ys is the cell's row less twice its level.
 */
#include <vlm/sim/commands/demolish.hpp>

#include <array>
#include <stdexcept>

#include <vlm/core/log.hpp>
#include <vlm/sim/city/buildings.hpp>
#include <vlm/sim/city/goods.hpp>
#include <vlm/sim/commands/run_helpers.hpp>
#include <vlm/sim/commands/text_form.hpp>
#include <vlm/sim/game_state.hpp>
#include <vlm/sim/mod_hooks.hpp>
#include <vlm/sim/transport/network.hpp>
#include <vlm/sim/transport/track_build.hpp>

namespace vlm::sim::cmd {

namespace {

/// The deepest level a removal looks at; below it lies only what the tunnel tools dig.
constexpr int top_search_level = 11;
/// Track bytes: 255 is an empty level, 251..254 a goods pile of 1..4 units.
constexpr std::uint8_t no_track = 255;
constexpr std::uint8_t first_goods = 251;
/// Piece classes of the rail and road slopes.
constexpr int rail_slope_class = 4;
constexpr int road_slope_class = 8;
/// The building tools standing for a station and a bus stop.
constexpr std::int32_t station_tool = 3;
constexpr std::int32_t bus_stop_tool = 8;
/// A station's own cell lies two steps from the cell its removal names, along this direction.
constexpr std::array<int, 4> station_directions{3, 5, 5, 3};
/// The window round a found station cell that its other cells lie in.
constexpr int station_reach_x = 6, station_reach_y = 12;
/// "Nothing there to remove": speaker 20, dialog 40.
constexpr std::uint32_t nothing_speaker = 20, nothing_dialog = 40;

// Stands in for an ok from a dry run when no removing command was found, so that a plan without a
// command does not read as a success.
Result nothing_removed() {
    return Result(Code::start_refused, nothing_speaker, nothing_dialog);
}

// The check comes only when a command is really tested, so a missing dry run goes unnoticed where
// a plan ends earlier, as for a goods pile with no free cell.
Result dry(const DryRun& dry_run, const Command& command) {
    if (!dry_run) throw std::invalid_argument("demolish planning needs a dry run");
    return dry_run(command);
}

// Rows worked out from ys can run off the lower edge: ys 120 on level 4 gives row 128, one past
// the last.
bool on_map(int x, int y) {
    return x >= 0 && x < 128 && y >= 0 && y < 128;
}

// Expects a find of kind track or slope, whose track byte is a real piece and not an empty level
// or goods pile.
int piece_class_at(const transport::Network& network, const Found& found) {
    return network.piece_kind(network.layers.track_byte(found.x, found.y, found.level));
}

void log_planned(const Found& found, const Command& command, const Result& result) {
    VLM_LOG("cmd", debug, "demolish plan at ({}, {}) L{}: {} -> {} amount {}", found.x, found.y, found.level,
            describe(command), code_name(result.code), result.amount);
}

/// The track drags that could take away the piece, in the order they are tried.
std::vector<TrackDrag> drag_candidates(const Found& found, const std::vector<int>& tools) {
    std::vector<TrackDrag> out;
    for (const int tool : tools) {
        // Tools 1, 2, 3 and 5 take odd directions only, the others all eight. Tool 1 thus gives 1,
        // 3, 5, 7, tool 2 stops at 1, 3, and tool 0 runs from 0 to 7.
        const int first = tool == 1 || tool == 2 || tool == 3 || tool == 5 ? 1 : 0;
        const int limit = tool == 2 || tool == 3 ? 4 : 8;
        for (int d = first; d < limit; d += first + 1) {
            TrackDrag drag;
            drag.tool = tool;
            drag.remove = 1;
            drag.x = found.x;
            // Reverses the sum in find_removable: row 40 on level 3 becomes ys 34, and 34 + 2 * 3
            // leads back to row 40.
            drag.ys = found.y - 2 * found.level;
            drag.view_level = found.level;
            drag.tunnel_level = found.level;
            drag.dir = d;
            out.push_back(drag);
        }
    }
    return out;
}

BuildingDemolish building_demolish_at(int x, int ys, int view_level) {
    BuildingDemolish command;
    command.x = x;
    command.ys = ys;
    command.view_level = view_level;
    return command;
}

DemolishGoods goods_command_at(int x, int ys, int view_level, int remove) {
    DemolishGoods command;
    command.x = x;
    command.ys = ys;
    command.view_level = view_level;
    command.remove = remove;
    return command;
}

// The command with remove 1 is always handed out in goods_command, but plan.command is set only if
// the pile has a free cell to go to. A caller must therefore check goods_movable before using
// goods_target.
DemolishPlan plan_goods(const transport::Network& network, city::City* city, const Found& found, int x, int ys,
                        int view_level, const DryRun& dry_run) {
    DemolishPlan plan;
    plan.kind = DemolishKind::goods;
    plan.level = found.level;
    plan.cells = {{found.x, found.y}};
    plan.goods_command = goods_command_at(x, ys, view_level, 1);
    if (const std::optional<city::GoodsPile> pile = city::goods_at(network, x, ys, view_level)) {
        if (const std::optional<transport::Cell> cell = city::goods_free_cell(network, city, *pile)) {
            plan.goods_target = *cell;
            plan.goods_movable = true;
        }
    }
    if (!plan.goods_movable) {
        // This answer is made without a dry run, and plan.command stays empty.
        plan.result = Result(Code::no_goods_room);
        return plan;
    }
    plan.command = goods_command_at(x, ys, view_level, 0);
    plan.result = dry(dry_run, *plan.command);
    return plan;
}

} // namespace

// One position names a different row on each level: ys 34 seen from level 3 means rows 40, 38, 36
// and 34 in turn. The first level with something on it wins, so things higher up hide those below.
// A negative view level skips the loop and yields the empty find.
Found find_removable(const transport::Network& network, int x, int ys, int view_level) {
    const transport::MapLayers& layers = network.layers;
    for (int level = std::min(view_level, top_search_level); level >= 0; --level) {
        const int y = ys + 2 * level;
        if (!on_map(x, y)) continue;
        // Seen from above the highest level, the search ends at the ground: what lies under it is not
        // shown, so it is not offered for removal.
        if (view_level > top_search_level && level < layers.ground_level(x, y)) break;
        // Stations and stops are asked for before the track byte is read; the other way round, a
        // piece lying in such a cell would be reported as plain track.
        const transport::StationSpot spot = transport::station_at(network, x, y, level);
        if (spot.station >= 0) return {DemolishKind::station, level, x, y, spot.station};
        if (const std::optional<std::int32_t> stop = stop_at(network, x, y, level))
            return {DemolishKind::bus_stop, level, x, y, *stop};
        const std::uint8_t piece = layers.track_byte(x, y, level);
        if (piece == no_track) continue;
        // Empty levels were passed over just above, so only 251 to 254 get here.
        if (piece >= first_goods) return {DemolishKind::goods, level, x, y, -1};
        const int cls = network.piece_kind(piece);
        const bool slope = cls == rail_slope_class || cls == road_slope_class;
        return {slope ? DemolishKind::slope : DemolishKind::track, level, x, y, -1};
    }
    return {};
}

// The used rows stand together at the front of the table, and the first row with 0 in byte 0 ends
// the search. The answer is the row number, which plan_transport uses to read the stop's record
// again.
std::optional<std::int32_t> stop_at(const transport::Network& network, int x, int y, int level) {
    const transport::RecordTable& stops = network.bus_stops;
    for (std::uint64_t i = 0; i < stops.rows && stops.byte(i, 0) != 0; ++i)
        if (stops.byte(i, 0) == x && stops.byte(i, 1) == y && stops.byte(i, 2) == level)
            return static_cast<std::int32_t>(i);
    return std::nullopt;
}

// The centre is whichever cell was hit, not the middle of the station, so the window reaches
// equally far both ways: 13 columns by 25 rows. Near the edge on_map trims it; a centre in row 5
// starts at row -7, and the negative rows drop out.
std::vector<transport::Cell> station_cells(const transport::Network& network, int station, transport::Cell centre,
                                           int level) {
    std::vector<transport::Cell> cells;
    for (int y = centre.y - station_reach_y; y <= centre.y + station_reach_y; ++y)
        for (int x = centre.x - station_reach_x; x <= centre.x + station_reach_x; ++x)
            if (on_map(x, y) && transport::station_at(network, x, y, level).station == station) cells.push_back({x, y});
    return cells;
}

// The order counts, since plan_transport keeps the first drag that works. A class without its own
// case gets all seven tools, which costs the most trials.
std::vector<int> tools_for_piece(int piece_class, int piece) {
    switch (piece_class) {
    case 1:
    case 9:
        return {0, 4};
    case 12:
    case 13:
        return {0, 1};
    case 6:
        return {1, 5};
    case 7:
        if (piece == 121 || piece == 123) return {3};
        return {1, 5};
    case 2:
    case 3:
        return {6};
    case 5:
        return {2};
    default:
        return {0, 1, 6, 4, 5, 2, 3};
    }
}

// Tries one drag on full copies, leaving the caller's network and state as they were. Each
// candidate pays for a copy of both: the seven-tool list makes up to 36 drags, so keeping the
// lists of tools_for_piece short matters.
bool removes_found(const transport::Network& network, const GameState& state, const TrackDrag& drag,
                   const Found& found) {
    transport::Network net = network;
    HookSuspension suspension;
    // The hooks of the copied network are held before the drag runs, and suspension has to live
    // until the drag is over.
    suspension.hold(net.rules.mod_hooks);
    GameState copy = state;
    const transport::DragResult result = transport::track_drag(net, copy, detail::drag_request(drag), true, true);
    if (result.message_group != 0 || result.cash_refused) return false;
    // A drag may go through and still leave this piece alone, so success is judged by the byte in
    // the found cell, compared with the untouched network.
    return net.layers.track_byte(found.x, found.y, found.level) !=
           network.layers.track_byte(found.x, found.y, found.level);
}

// Fills the plan passed in. Stations, stops and slopes have exactly one fitting command; track has
// to be searched for. The tools argument matters for track only, where it replaces the list chosen
// by piece class.
void plan_transport(const transport::Network& network, const GameState& state, const Found& found,
                    const DryRun& dry_run, DemolishPlan& plan, const std::optional<std::vector<int>>& tools) {
    plan.kind = found.kind;
    plan.level = found.level;
    plan.cells = {{found.x, found.y}};
    const int ys = found.y - 2 * found.level;

    std::optional<Command> single;
    switch (found.kind) {
    case DemolishKind::station: {
        plan.whole = true;
        const transport::RecordTable& s = network.stations;
        const auto row = static_cast<std::uint64_t>(found.index);
        const int b3 = s.byte(row, 3);
        // Adding 4 of 8 turns the direction round, because the walk goes from the station's own
        // cell to the named one. With b3 = 0x20 the index is 2, the table gives 5, and the step
        // direction is 1.
        const int direction = (station_directions[static_cast<std::size_t>((b3 >> 4) & 3)] + 4) % 8;
        const transport::Cell named =
            transport::step_cells(network.tables, {s.byte(row, 0), s.byte(row, 1)}, direction, 2);
        StationTool command;
        // The type takes three bits of the same byte, while the direction above uses just the
        // lower two of them.
        command.type = (b3 >> 4) & 7;
        command.remove = 1;
        command.x = named.x;
        // Uses the row of the named cell, not of the cell that was hit, so the ys computed above
        // does not fit here.
        command.ys = named.y - 2 * found.level;
        command.view_level = found.level;
        single = command;
        plan.cells = station_cells(network, found.index, {found.x, found.y}, found.level);
        break;
    }
    case DemolishKind::bus_stop: {
        plan.whole = true;
        StationTool command;
        command.bus = 1;
        command.type = (network.bus_stops.byte(static_cast<std::uint64_t>(found.index), 3) >> 4) & 7;
        command.remove = 1;
        command.x = found.x;
        command.ys = ys;
        command.view_level = found.level;
        single = command;
        break;
    }
    case DemolishKind::slope: {
        TrackSlope command;
        // A slope find has one of the two slope classes, so anything but road is rail.
        command.road = piece_class_at(network, found) == road_slope_class ? 1 : 0;
        command.variant = 1;
        command.remove = 1;
        command.x = found.x;
        command.ys = ys;
        command.view_level = found.level;
        single = command;
        break;
    }
    case DemolishKind::track:
        break;
    default:
        return;
    }
    if (single) {
        // The command is kept even if the dry run refuses it, so the caller gets the reason
        // together with the command.
        plan.command = single;
        plan.result = dry(dry_run, *single);
        log_planned(found, *single, plan.result);
        return;
    }

    const std::vector<int> tried = tools ? *tools
                                         : tools_for_piece(piece_class_at(network, found),
                                                           network.layers.track_byte(found.x, found.y, found.level));
    const std::vector<TrackDrag> candidates = drag_candidates(found, tried);
    for (const TrackDrag& drag : candidates) {
        // The trial only shows that the piece would go; the dry run below still decides the result
        // the plan reports, and may refuse.
        if (!removes_found(network, state, drag, found)) continue;
        plan.command = drag;
        plan.result = dry(dry_run, drag);
        log_planned(found, drag, plan.result);
        return;
    }
    // No drag removes the piece, so the first candidate is run once more just for its refusal
    // message. If that drag is accepted although it leaves the piece standing, the ok is replaced.
    // plan.command stays empty either way.
    plan.result = candidates.empty() ? Result{} : dry(dry_run, candidates.front());
    if (plan.result.code == Code::ok) plan.result = nothing_removed();
    VLM_LOG("cmd", debug, "demolish plan at ({}, {}) L{}: {} candidates, none removes anything (message {:#x}, {:#x})",
            found.x, found.y, found.level, candidates.size(), plan.result.speaker, plan.result.dialog);
}

// Asks in a fixed order: reservation, building, then network. With a scope other than everything,
// only reservations, buildings of kind own, stations and bus stops yield a plan; anything else
// gives an empty one.
DemolishPlan plan_demolish(const transport::Network& network, city::City* city, const GameState& state, int x, int ys,
                           int view_level, DemolishScope scope, const DryRun& dry_run) {
    DemolishPlan plan;
    const bool everything = scope == DemolishScope::everything;
    if (city != nullptr) {
        const int reserved = city::reservation_at(*city, x, ys);
        // A reservation wins over all else at the position, in either scope and without comparing
        // levels.
        if (reserved >= 0) {
            const city::Reservation& r = city->state.reservations[static_cast<std::size_t>(reserved)];
            plan.kind = DemolishKind::building;
            plan.level = r.level;
            plan.cells = r.cells;
            plan.whole = true;
            plan.command = building_demolish_at(x, ys, view_level);
            plan.result = dry(dry_run, *plan.command);
            return plan;
        }
    }
    std::optional<city::DemolishResult> building;
    if (city != nullptr && city->network != nullptr) building = city::demolish_preview(*city, state, x, ys, view_level);
    const Found found = find_removable(network, x, ys, view_level);

    if (building) {
        const bool nothing = building->kind == city::DemolishKind::nothing;
        // Nothing recognised leaves the position to the network; a building that is recognised but may
        // not be removed gives way to a goods pile lying there.
        const bool to_network =
            nothing && (building->code != city::building_code::not_a_subsidiary || found.kind == DemolishKind::goods);
        // The higher thing wins and a tie goes to the building: track on level 3 beats a building
        // on level 2, but track on level 2 does not.
        if (!to_network && building->level >= found.level) {
            plan.kind = DemolishKind::building;
            plan.level = building->level;
            plan.cells = building->cells;
            plan.whole = building->kind == city::DemolishKind::own;
            plan.tool = plan.whole ? building->request.tool : -1;
            // Returns a fresh plan because the fields above are already filled.
            if (!everything && !plan.whole) return DemolishPlan{};
            const Command command = building_demolish_at(x, ys, view_level);
            plan.result = dry(dry_run, command);
            // For a building that may not be removed the plan holds the refusal but no command.
            if (!nothing) plan.command = command;
            return plan;
        }
    }

    switch (found.kind) {
    case DemolishKind::goods:
        // Nothing has been written to plan on the way here, so this is the empty plan.
        if (!everything) return plan;
        return plan_goods(network, city, found, x, ys, view_level, dry_run);
    case DemolishKind::station:
    case DemolishKind::bus_stop:
        plan_transport(network, state, found, dry_run, plan, std::nullopt);
        plan.tool = found.kind == DemolishKind::station ? station_tool : bus_stop_tool;
        return plan;
    case DemolishKind::track:
    case DemolishKind::slope:
        if (!everything) return plan;
        plan_transport(network, state, found, dry_run, plan, std::nullopt);
        return plan;
    default:
        break;
    }
    if (!everything) return plan;
    // With nothing found, the building command is tested only to obtain its message, and is not
    // put into the plan.
    plan.result = dry(dry_run, building_demolish_at(x, ys, view_level));
    if (plan.result.code == Code::ok) plan.result = nothing_removed();
    return plan;
}

// Mode 0 takes class 5 and the two special pieces of class 7, mode 1 takes four other classes from
// level 4 up, and mode 2 takes slopes. A piece that does not suit the mode yields an empty plan
// without any dry run.
DemolishPlan plan_removal(const transport::Network& network, const GameState& state, int x, int ys, int view_level,
                          std::uint8_t mode, const DryRun& dry_run) {
    DemolishPlan plan;
    const Found found = find_removable(network, x, ys, view_level);
    if (found.kind != DemolishKind::track && found.kind != DemolishKind::slope) return plan;
    const int cls = piece_class_at(network, found);
    const int piece = network.layers.track_byte(found.x, found.y, found.level);
    // Must name the same pieces as tools_for_piece, which gives them tool 3 alone.
    const bool project_tunnel = cls == 7 && (piece == 121 || piece == 123);
    std::optional<std::vector<int>> tools;
    switch (mode) {
    case 0:
        if (cls == 5)
            tools = std::vector<int>{2};
        else if (project_tunnel)
            tools = std::vector<int>{3};
        break;
    case 1:
        // The lists here are narrower than the usual ones: class 6 on level 5 is tried with tool 5
        // only, and on level 3 tools stays unset, so nothing is planned.
        if (found.level >= 4) {
            if (cls == 1 || cls == 9)
                tools = std::vector<int>{4};
            else if (cls == 6 || (cls == 7 && !project_tunnel))
                tools = std::vector<int>{5};
        }
        break;
    case 2:
        if (found.kind == DemolishKind::slope) plan_transport(network, state, found, dry_run, plan, std::nullopt);
        return plan;
    default:
        return plan;
    }
    // The kind is tested again because a slope can reach this point in modes 0 and 1, which do not
    // handle it.
    if (found.kind == DemolishKind::track && tools) plan_transport(network, state, found, dry_run, plan, tools);
    return plan;
}

} // namespace vlm::sim::cmd
