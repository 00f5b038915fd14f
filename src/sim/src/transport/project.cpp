/*
 * Surveys, prices, builds and finishes the lines of the two super projects. A pick chooses a level
 * for the line and stores its start, head, level and cost lines in the project's record, which
 * accepts this only while its state is open. Once the state is building, a tick advances the head
 * by one cell through build_step, until the next cell lies off the map; project_complete then sets
 * the end pieces and a train. The replay functions run the same build_step in a loop, without the
 * calendar. The record's start_y is the pick row, line_row_offset less than the first cell's row,
 * while head_y is already a cell row, so the offset is added to the start alone.
 */
#include <vlm/sim/transport/project.hpp>

#include <algorithm>
#include <limits>

#include <vlm/core/log.hpp>
#include <vlm/sim/city/land.hpp>
#include <vlm/sim/city/ship_lanes.hpp>
#include <vlm/sim/economy.hpp>
#include <vlm/sim/transport/track_build.hpp>

namespace vlm::sim::transport {

namespace {

/// How a line survey weighs the cell classes 0..4.
constexpr std::array<int, 5> class_weights = {5, 1, 6, 2, 2};
// This class stops a line even where nothing stands on the cell. It still has an entry in
// class_weights because the survey adds up cells without testing whether the line can pass them.
constexpr int blocking_class = 4;
/// The most cells a line walk takes: one map width and the first cell.
constexpr int max_line_steps = 128;
// Bounds the replay loops, which otherwise end only when build_step reports the map edge or a
// blocked cell.
constexpr int max_replay_steps = 257;
/// The messages of an unsuitable place: the project window's group and its line.
constexpr std::array<std::uint8_t, 2> unsuitable_place = {22, 57};
/// Bit 3 of a building byte: the building is a tall one, eight levels above its ground.
constexpr std::uint8_t tall_building = 0x08;
// Added to the ground level in project_cell_taken to find the first level above a tall building.
constexpr int tall_levels = 8;

/// The building byte of a cell; a head or start read from a save may lie off the map, where there is
/// no building.
std::uint8_t building_byte(const Network& network, int x, int y) {
    if (!MapLayers::on_map(x, y)) return 0;
    return network.layers.ma[MapLayers::cell_index(x, y)];
}

// A project number other than 0 selects the second record, so a stray number cannot index past the
// pair.
SuperProject& record_of(GameState& state, int project) {
    return state.super_projects[static_cast<std::size_t>(project == 0 ? 0 : 1)];
}

const SuperProject& record_of(const GameState& state, int project) {
    return state.super_projects[static_cast<std::size_t>(project == 0 ? 0 : 1)];
}

// Decides in project_cost whether the sum of the cost lines stays whole or wraps to 16 bits, and
// in project_total whether a plain cost passes through unchecked.
bool wide_costs(const Network& network) {
    return network.rules.fix_construction_super_project_cost;
}

Currency currency_of(const Network& network) {
    return currency_info(network.rules.params.economy_currency).currency;
}

// Leads from the head to the cell the line has just left; build_step uses it to finish that cell
// and project_pick_from_cell to find the start of a line.
int back_direction(int direction) {
    return back_directions[direction == 0 ? 0 : 1];
}

bool set_track(Network& network, Cell cell, int level, std::uint8_t piece) {
    return network.layers.set_track_sprite(cell.x, cell.y, level, piece);
}

/// The walk of a line's cells from `first`, the first included, while they lie on the map.
template <typename Visit>
void walk_line(const Network& network, Cell first, int cell_direction, int max_cells, Visit&& visit) {
    Cell cell = first;
    // The map test comes before the visit, so a first cell off the map gives no visit at all.
    for (int i = 0; i < max_cells && MapLayers::on_map(cell.x, cell.y); ++i) {
        // A visitor that returns false ends the walk early.
        if (!visit(cell)) return;
        cell = step_cell(network.tables, cell.x, cell.y, cell_direction);
    }
}

// Describes the cells of a line at one level for the plan. A cell is blocked when the level itself
// is taken or its class stops the line, and the level above is tested too because the guideway
// runs there.
std::vector<PlanCell> plan_cells(const Network& network, Cell first, int cell_direction, int level) {
    std::vector<PlanCell> cells;
    walk_line(network, first, cell_direction, max_line_steps + 1, [&](Cell cell) {
        PlanCell c{cell,
                   project_cell_taken(network, cell.x, cell.y, level) ||
                       network.project_cell_class(cell.x, cell.y) == blocking_class,
                   project_cell_taken(network, cell.x, cell.y, level + 1), building_byte(network, cell.x, cell.y) != 0};
        // The first cell follows the exemption in project_line_clear: on class 1 or 2 something
        // may stand there without stopping the line. Such a cell is unblocked but marked as a
        // building, so the plan can still show it.
        if (cells.empty()) {
            const int cls = network.project_cell_class(cell.x, cell.y);
            if (cls == 1 || cls == 2) {
                if (c.blocked) c.building = true;
                c.blocked = false;
            }
        } else if (c.blocked || c.above) {
            // On later cells a stop outweighs the building mark, which therefore stays only where
            // the line could pass.
            c.building = false;
        }
        cells.push_back(c);
        return true;
    });
    return cells;
}

// Index of the first cell that stops the line. A line with no such cell gives the cell count, so a
// clear line compares as longer than one of equal length that is blocked.
std::size_t first_stop(const std::vector<PlanCell>& cells) {
    const auto it = std::find_if(cells.begin(), cells.end(), [](const PlanCell& c) { return c.blocked || c.above; });
    return static_cast<std::size_t>(it - cells.begin());
}

} // namespace

// Turns the record's direction flag into a step direction; a nonzero flag counts as 1.
int line_direction(int direction) {
    return line_directions[direction == 0 ? 0 : 1];
}

// Tests one level of a cell against catalogue objects, track and buildings, in that order. Off the
// map the answer is false, so a caller that wants to build must test the map itself, as
// project_cell_free does.
bool project_cell_taken(const Network& network, int x, int y, int level) {
    if (!MapLayers::on_map(x, y)) return false;
    if (network.layers.catalogue_byte(x, y, level) != 255) return true;
    // The bound keeps a level past the track levels away from piece_at; up there only the
    // catalogue byte and the building count.
    if (level < static_cast<int>(MapLayers::track_levels) && network.piece_at(x, y, level) != Network::no_piece)
        return true;
    const std::uint8_t building = building_byte(network, x, y);
    if (building == 0) return false;
    const int ground = network.layers.ground_level(x, y);
    // With ground level 2, a tall building takes the levels below 10 and another building those
    // below 2, so level 5 is taken by the first and not by the second.
    return (building & tall_building) != 0 ? level < ground + tall_levels : level < ground;
}

// Stricter than project_cell_taken: a building refuses the cell whatever its height, and the
// guideway level above must hold no track piece. The build step relies on this before it writes on
// the head cell.
bool project_cell_free(const Network& network, int x, int y, int level) {
    // Nothing is built off the map, whatever a saved head says.
    if (!MapLayers::on_map(x, y)) return false;
    return !project_cell_taken(network, x, y, level) && network.piece_at(x, y, level + 1) == Network::no_piece &&
           building_byte(network, x, y) == 0 && network.project_cell_class(x, y) != blocking_class;
}

// Corner heights count four to a level. Level 3 stands at 12, so a top corner of 12 still counts
// as above ground and one of 13 does not.
bool project_above_ground(const Network& network, int x, int y, int level) {
    return level * 4 >= network.layers.top_corner_height(x, y);
}

// Lists the cells from the first one to the map edge, without asking whether the line can be built
// there. The row passed in is the pick row, hence the offset.
std::vector<Cell> project_line(const Network& network, int direction, int x, int y) {
    std::vector<Cell> cells;
    walk_line(network, {x, y + line_row_offset}, line_direction(direction), max_line_steps + 1, [&](Cell cell) {
        cells.push_back(cell);
        return true;
    });
    return cells;
}

// Tests a single level along the line, from a cell whose row already includes the offset. The
// start cell may be taken if its class is 1 or 2; a later cell may not be, and running off the map
// counts as success.
bool project_line_clear(const Network& network, int cell_direction, int x, int y, int level) {
    const int start_class = network.project_cell_class(x, y);
    if (project_cell_taken(network, x, y, level) && start_class != 1 && start_class != 2) return false;
    Cell cell{x, y};
    for (int step = 0; step < max_line_steps; ++step) {
        cell = step_cell(network.tables, cell.x, cell.y, cell_direction);
        if (!MapLayers::on_map(cell.x, cell.y)) break;
        if (project_cell_taken(network, cell.x, cell.y, level) ||
            network.project_cell_class(cell.x, cell.y) == blocking_class)
            return false;
    }
    return true;
}

// highest_line_level must be clear for either answer. The lower level then wins if it is clear
// too; otherwise the higher one is used, provided the level above it is also clear. The result is
// -1 when neither fits.
int project_line_level(const Network& network, int direction, int x, int y) {
    const int d = line_direction(direction);
    if (!project_line_clear(network, d, x, y, highest_line_level)) return -1;
    if (project_line_clear(network, d, x, y, lowest_line_level)) return lowest_line_level;
    if (project_line_clear(network, d, x, y, highest_line_level + 1)) return highest_line_level;
    return -1;
}

// Adds up cells, land value and class weight after the given cell, which is not counted itself.
// Three cells of classes 0, 1 and 2 give 3 cells and a weight of 5 + 1 + 6 = 12. The pick and the
// plan both pass the pick row without the offset, so their estimates agree.
LineEstimate project_line_estimate(const Network& network, int direction, int x, int y) {
    LineEstimate estimate;
    const int d = line_direction(direction);
    Cell cell{x, y};
    for (int step = 0; step < max_line_steps; ++step) {
        cell = step_cell(network.tables, cell.x, cell.y, d);
        // The bottom row ends the survey, so a cell on it adds nothing.
        if (cell.x < 0 || cell.x >= MapLayers::size || cell.y < 0 || cell.y >= MapLayers::size - 1) break;
        ++estimate.cells;
        estimate.land += city::cell_land_value(network, cell.x, cell.y);
        const int cls = network.project_cell_class(cell.x, cell.y);
        // A negative class has no weight, but the cell has already been counted with its land
        // value.
        if (cls >= 0) estimate.weight += class_weights[static_cast<std::size_t>(cls)];
    }
    return estimate;
}

// Land and weight are narrowed to signed 16 bits before cost_lines sees them, so a land sum of
// 40000 arrives as -25536.
CostLines project_cost_lines(int project, const LineEstimate& estimate, bool wide, Currency currency) {
    return cost_lines(project, estimate.cells, static_cast<std::int16_t>(estimate.land),
                      static_cast<std::int16_t>(estimate.weight), wide, currency);
}

std::uint32_t project_unit_price(int project, Currency currency) {
    return currency_info_at(currency).project_price[static_cast<std::size_t>(project == 0 ? 0 : 1)];
}

// The stored lines are signed 16-bit fields but are read as unsigned, so a line of 40000 survives
// the storage. The product with the unit price is formed in 64 bits and then clamped to 32.
std::int32_t project_cost(int project, const SuperProject& record, bool wide, Currency currency) {
    std::int64_t sum = 0;
    for (const std::int16_t line : record.lines)
        sum += static_cast<std::uint16_t>(line);
    // Without the wide rule the sum wraps to signed 16 bits: lines that add up to 40000 become
    // -25536 and the cost turns negative. With the rule the sum stays 40000.
    if (!wide) sum = static_cast<std::int16_t>(static_cast<std::uint16_t>(sum & 0xFFFF));
    return economy::clamp_i32(sum * project_unit_price(project, currency));
}

// Without the wide rule and without a purchase the cost passes through as it is, even when
// negative. Otherwise a negative part gives a zero total with a false flag, and the sum stops at
// the 32-bit maximum: 2000000000 plus 500000000 gives 2147483647.
ProjectTotal project_total(std::int32_t cost, bool wide, bool bought, std::int32_t buy_out) {
    if (!wide && !bought) return {cost, true};
    if (cost < 0 || buy_out < 0) return {0, false};
    const std::int64_t sum = std::int64_t{cost} + buy_out;
    return {static_cast<std::int32_t>(std::min<std::int64_t>(sum, std::numeric_limits<std::int32_t>::max())), true};
}

// Fills the record from a picked start and reports whether the pick was taken and whether the
// place suits. The level is chosen on level_network, while the survey and the currency come from
// network, so the two may differ. A record that is not open is left untouched.
PickResult project_pick(const Network& network, GameState& state, int project, int x, int y,
                        const Network& level_network) {
    SuperProject& record = record_of(state, project);
    if (record.state != static_cast<std::int16_t>(ProjectState::open)) return {};
    // Project 1 keeps the new start even when the place proves unsuitable below, whereas project 0
    // keeps its earlier one. project_start_check compares these starts.
    if (project != 0) {
        record.start_x = static_cast<std::int16_t>(x);
        record.start_y = static_cast<std::int16_t>(y);
    }
    const int level = project_line_level(level_network, record.direction, x, y + line_row_offset);
    if (level < 0) {
        // The level of -1 makes project_position report no place. Head and cost lines keep the
        // values of the last suitable pick.
        record.level = -1;
        VLM_LOG("sim", debug, "super project {} pick P ({}, {}) flag {}: unsuitable", project, x, y, record.direction);
        return {true, false, unsuitable_place};
    }
    record.start_x = static_cast<std::int16_t>(x);
    record.start_y = static_cast<std::int16_t>(y);
    record.head_x = static_cast<std::int16_t>(x);
    // The head is the first cell to build, so it takes the offset here, while start_y above stays
    // the pick row.
    record.head_y = static_cast<std::int16_t>(y + line_row_offset);
    record.level = static_cast<std::int16_t>(level);
    const LineEstimate estimate = project_line_estimate(network, record.direction, x, y);
    const bool wide = wide_costs(network);
    const CostLines lines = project_cost_lines(project, estimate, wide, currency_of(network));
    // The record stores only the cost lines; project_cost works the price out again from them on
    // request.
    for (std::size_t i = 0; i < record.lines.size(); ++i)
        record.lines[i] = static_cast<std::int16_t>(lines.lines[i]);
    VLM_LOG("sim", debug, "super project {} pick P ({}, {}) flag {}: L {} survey n {} land {} T {} total {} (wide {})",
            project, x, y, record.direction, level, estimate.cells, estimate.land, estimate.weight,
            project_cost(project, record, wide, currency_of(network)), wide);
    return {true, true, {}};
}

// Changes the flag alone. Level, head and cost lines keep the values of the last pick until
// project_pick runs again.
bool project_set_direction(GameState& state, int project, int direction) {
    SuperProject& record = record_of(state, project);
    if (record.state != static_cast<std::int16_t>(ProjectState::open)) return false;
    record.direction = static_cast<std::int16_t>(direction);
    return true;
}

// Returns 0 when the project is no longer open, 1 when both projects share direction and start,
// and 2 otherwise. project_quote casts the number to its status, so the values must stay in step
// with that enumeration.
int project_start_check(const GameState& state, int project) {
    if (record_of(state, project).state != static_cast<std::int16_t>(ProjectState::open)) return 0;
    const SuperProject& a = state.super_projects[0];
    const SuperProject& b = state.super_projects[1];
    return a.direction == b.direction && a.start_x == b.start_x && a.start_y == b.start_y ? 1 : 2;
}

// A started project gives an empty quote. The other two statuses carry the cost, including the one
// for a start shared with the other project.
ProjectQuote project_quote(const GameState& state, int project, bool wide, Currency currency) {
    const auto status = static_cast<ProjectQuote::Status>(project_start_check(state, project));
    if (status == ProjectQuote::started) return {};
    return {status, project_cost(project, record_of(state, project), wide, currency)};
}

ProjectQuote project_quote(const Network& network, const GameState& state, int project) {
    return project_quote(state, project, wide_costs(network), currency_of(network));
}

// Takes the pick row, without the offset. Row 0 allows any column; rows 1 to 120 allow only the
// last column for direction 0 and column 0 otherwise. In direction 1, (0, 50) is valid and (1, 50)
// is not.
bool project_pick_valid(int direction, int x, int y) {
    if (y == 0) return x >= 0 && x < MapLayers::size;
    if (y >= 1 && y <= 120) return x == (direction == 0 ? MapLayers::size - 1 : 0);
    return false;
}

// Finds the pick whose line runs through a given cell. The row returned has the offset taken off,
// so it can go straight into project_pick. A walk that meets the last row, a row below the offset
// or the map edge first gives nothing.
std::optional<Cell> project_pick_from_cell(const Network& network, int direction, int x, int y) {
    const int back = back_direction(direction);
    Cell cell{x, y};
    // Back along the line to where it starts: row 6 in any column, or a lower row in the edge column
    // it runs away from, where the small map starts a line too.
    for (int step = 0; step <= max_line_steps; ++step) {
        if (!MapLayers::on_map(cell.x, cell.y) || cell.y < line_row_offset || cell.y > MapLayers::size - 2)
            return std::nullopt;
        if (project_pick_valid(direction, cell.x, cell.y - line_row_offset))
            return Cell{cell.x, cell.y - line_row_offset};
        cell = step_cell(network.tables, cell.x, cell.y, back);
    }
    return std::nullopt;
}

// Clips the diagonal through a point to the small map's frame and returns its two ends. For
// direction 1 the point (30, 10) starts at x0 = 30 - 10 = 20 on the top border, and (10, 30)
// starts at y0 = 20 on the left one.
std::optional<SmallMapLine> reduced_line(int direction, int px, int py) {
    if (px < 0 || px > small_map_right || py < 0 || py > small_map_bottom) return std::nullopt;
    // Direction 0 is direction 1 seen in a mirror: x - y stays constant along the line.
    const int u = direction == 0 ? small_map_right - px : px;
    SmallMapLine line;
    if (py < u)
        line.x0 = u - py;
    else
        line.y0 = py - u;
    // The border reached in fewer steps ends the line. At equal distance the second branch yields
    // the corner itself, since u - py + small_map_bottom then equals small_map_right.
    if (small_map_right - u < small_map_bottom - py) {
        line.x1 = small_map_right;
        line.y1 = py - u + small_map_right;
    } else {
        line.x1 = u - py + small_map_bottom;
        line.y1 = small_map_bottom;
    }
    // The calculation ran in mirrored columns, so both ends are mirrored back.
    if (direction == 0) {
        line.x0 = small_map_right - line.x0;
        line.x1 = small_map_right - line.x1;
    }
    return line;
}

// The small map has two columns to a map cell but one row, so only x is halved: an x0 of 21 gives
// column 10.
std::optional<Cell> project_small_map_pick(int direction, int u, int v) {
    const auto line = reduced_line(direction, u, v);
    if (!line) return std::nullopt;
    return Cell{line->x0 / 2, line->y0};
}

// Builds one cell of the line: final guideway behind the head, a top and deck on the head, and a
// support under the next cell. It returns 1 at the map edge, -1 when blocked and 0 after moving
// the head. The head stays where it is for 1 and -1, so a blocked step can be tried again. With
// finishing set, occupied cells do not stop it.
int build_step(Network& network, int project, int direction, Cell& head, int level, bool finishing,
               const ShipLanes* lanes) {
    const bool f0 = direction == 0;
    const int guideway = level + 1;
    const Cell behind = step_cell(network.tables, head.x, head.y, back_direction(direction));
    // This runs before the edge and free tests, so the cell behind gets its final piece even when
    // the step ends with 1 or -1.
    if (MapLayers::on_map(behind.x, behind.y)) {
        const bool above = project_above_ground(network, behind.x, behind.y, guideway);
        set_track(network, behind, guideway,
                  f0 ? (above ? guideway_f0_above : guideway_f0_ground)
                     : (above ? guideway_f1_above : guideway_f1_ground));
    }
    const Cell next = step_cell(network.tables, head.x, head.y, line_direction(direction));
    // The last cell gets no top or deck here; project_complete puts the end piece on it.
    if (!MapLayers::on_map(next.x, next.y)) return 1;
    // Both cells are tested before anything is written on them. The supports laid by the step
    // before lie under this level, so they do not make the head count as taken.
    if (!finishing &&
        (!project_cell_free(network, head.x, head.y, level) || !project_cell_free(network, next.x, next.y, level)))
        return -1;
    if (project_above_ground(network, head.x, head.y, guideway)) {
        const bool on_pillar = network.piece_at(head.x, head.y, level - 1) == pillar;
        // Four pieces follow pillar_top: 0 and 1 stand on a pillar, 2 and 3 do not, and the odd
        // ones belong to direction 0. Direction 0 without a pillar thus gives pillar_top + 3.
        // remove_project_pillar relies on the distance of 2.
        set_track(network, head, level, static_cast<std::uint8_t>(pillar_top + (f0 ? 1 : 0) + (on_pillar ? 0 : 2)));
        set_track(network, head, guideway, guideway_deck);
    }
    // Supports stand only on even rows and on classes below 2. They are laid one cell ahead, so
    // that the next step finds the pillar under its head and picks the matching top.
    if (network.project_cell_class(next.x, next.y) < 2 && next.y % 2 == 0) {
        // A null lane mask switches this test off, and the support is then laid without regard to
        // ships.
        if (lanes != nullptr && lanes->test(MapLayers::cell_index(next.x, next.y)))
            VLM_LOG("sim", debug, "super project {}: no pillar at ({}, {}), a ship lane (Modern)", project, next.x,
                    next.y);
        else
            place_supports(network, project_support_class, pillar, next.x, next.y, level, false, 0);
    }
    VLM_LOG("sim", trace, "super project {} step: H ({}, {}) -> ({}, {}) L {}", project, head.x, head.y, next.x, next.y,
            level);
    head = next;
    return 0;
}

// Advances at most one project by one cell per call and returns its number only when that step
// finished the line. A blocked step also gives -1, leaves the state at building, and is tried
// again at the next build time.
int project_build_tick(Network& network, GameState& state) {
    struct BuildTime {
        int project, hour, sub_tick;
    };
    // clang-format off
    //                                  project  hour  sub-hour tick
    constexpr BuildTime build_times[] = {{1,       15,   21},
                                         {0,       16,   55}};
    // clang-format on
    constexpr int saturday = 5, sunday = 6;
    if (state.weekday == saturday || state.weekday == sunday) return -1;
    const auto time = std::find_if(std::begin(build_times), std::end(build_times), [&](const BuildTime& t) {
        return state.hour == t.hour && state.sub_tick == t.sub_tick;
    });
    if (time == std::end(build_times)) return -1;
    const int project = time->project;
    SuperProject& record = record_of(state, project);
    if (record.state != static_cast<std::int16_t>(ProjectState::building)) return -1;
    std::optional<ShipLanes> lanes;
    if (network.rules.modern) lanes = city::ship_lane_mask(network, state.ships);
    Cell head{record.head_x, record.head_y};
    const int result =
        build_step(network, project, record.direction, head, record.level, false, lanes ? &*lanes : nullptr);
    // The head is stored before the result is examined, because project_complete reads the last
    // cell from the record.
    record.head_x = static_cast<std::int16_t>(head.x);
    record.head_y = static_cast<std::int16_t>(head.y);
    if (result != 1) return -1;
    record.state = static_cast<std::int16_t>(ProjectState::finished);
    project_complete(network, project, record);
    return project;
}

// Replays a line from its start, not from the stored head. A negative count runs until the line
// ends, is blocked or meets the cap. The step that reports the end is counted as well. The
// record's state stays as it is, and end pieces and train are left to project_complete.
BuildSteps project_build_steps(Network& network, int project, SuperProject& record, int count) {
    BuildSteps out;
    Cell head{record.start_x, record.start_y + line_row_offset};
    while (out.steps < max_replay_steps && (count < 0 || out.steps < count)) {
        const int result = build_step(network, project, record.direction, head, record.level, false, nullptr);
        ++out.steps;
        if (result == 1) {
            out.finished = true;
            break;
        }
        if (result < 0) {
            out.blocked = true;
            break;
        }
    }
    record.head_x = static_cast<std::int16_t>(head.x);
    record.head_y = static_cast<std::int16_t>(head.y);
    return out;
}

// Needs a record whose head is the last cell of the line. Both ends get their end piece on the
// guideway level, one above the record's level.
void project_complete(Network& network, int project, const SuperProject& record) {
    const int index = project == 0 ? 0 : 1;
    const int level = record.level + 1;
    set_track(network, {record.start_x, record.start_y + line_row_offset}, level, line_end);
    set_track(network, {record.head_x, record.head_y}, level, line_end);
    const std::size_t slot = Network::first_project_train + static_cast<std::size_t>(index);
    Vehicle train;
    train.flags = 1;
    train.model = project_models[static_cast<std::size_t>(index)];
    // The cars all start on the head cell, one on top of the other, and each motion entry holds
    // the line's direction.
    train.cars.fill(Car{static_cast<std::uint8_t>(record.head_x), static_cast<std::uint8_t>(record.head_y),
                        static_cast<std::uint8_t>(level)});
    train.motion.fill(static_cast<std::uint8_t>(line_direction(record.direction)));
    train.car_count = project_cars;
    // The slot belongs to the project, so whatever vehicle it held is replaced.
    network.vehicles[slot] = train;
    VLM_LOG("sim", info, "super project {} finished: S ({}, {}) -> H ({}, {}) L {}; train model {} in slot {}", project,
            record.start_x, record.start_y + line_row_offset, record.head_x, record.head_y, record.level, train.model,
            slot);
}

// Lays a whole line at once, even across occupied cells, and then puts back the track that was
// there. The bytes must be saved before the first step and restored after project_complete, since
// both write pieces on the line.
ReplayResult project_finished_line(Network& network, int project, int direction, int x, int y, int level,
                                   const Ships* ships) {
    struct Kept {
        Cell cell;
        std::array<std::uint8_t, MapLayers::track_levels> bytes;
    };
    std::vector<Kept> kept;
    const Cell first{x, y + line_row_offset};
    walk_line(network, first, line_direction(direction), max_line_steps + 1, [&](Cell cell) {
        // Only cells the build would have refused are remembered; the free ones keep the new
        // pieces.
        if (!project_cell_free(network, cell.x, cell.y, level)) {
            Kept k{cell, {}};
            for (std::size_t l = 0; l < k.bytes.size(); ++l)
                k.bytes[l] = network.piece_at(cell.x, cell.y, static_cast<int>(l));
            kept.push_back(k);
        }
        return true;
    });
    std::optional<ShipLanes> lanes;
    if (ships != nullptr && network.rules.modern) lanes = city::ship_lane_mask(network, *ships);
    ReplayResult out;
    Cell head = first;
    for (int i = 0; i < max_replay_steps; ++i) {
        // With finishing set, build_step cannot return -1, so the loop ends at the map edge or at
        // the cap. The final step is not added to the count here, unlike in project_build_steps.
        if (build_step(network, project, direction, head, level, true, lanes ? &*lanes : nullptr) == 1) {
            out.finished = true;
            break;
        }
        ++out.steps;
    }
    if (out.finished) {
        // A local record serves project_complete, so the game state's own record of the project is
        // not touched.
        SuperProject record;
        record.state = static_cast<std::int16_t>(ProjectState::building);
        record.direction = static_cast<std::int16_t>(direction);
        record.level = static_cast<std::int16_t>(level);
        record.start_x = static_cast<std::int16_t>(x);
        record.start_y = static_cast<std::int16_t>(y);
        record.head_x = static_cast<std::int16_t>(head.x);
        record.head_y = static_cast<std::int16_t>(head.y);
        project_complete(network, project, record);
    }
    for (const Kept& k : kept)
        for (std::size_t l = 0; l < k.bytes.size(); ++l)
            if (network.piece_at(k.cell.x, k.cell.y, static_cast<int>(l)) != k.bytes[l])
                set_track(network, k.cell, static_cast<int>(l), k.bytes[l]);
    out.kept = !kept.empty();
    VLM_LOG("sim", trace,
            "super project {} finished line: S ({}, {}) -> H ({}, {}) L {}, {} cells, {} kept as they are", project, x,
            first.y, head.x, head.y, level, out.steps, kept.size());
    return out;
}

// Looks for a pillar on lowest_line_level that continues without a gap up to a supported top,
// pillar_top or the piece after it. The tops without a pillar, 2 and 3 above pillar_top, do not
// count.
bool project_pillar_at(const Network& network, int x, int y) {
    if (!MapLayers::on_map(x, y) || network.piece_at(x, y, lowest_line_level) != pillar) return false;
    for (int l = lowest_line_level + 1; l < static_cast<int>(MapLayers::track_levels); ++l) {
        const std::uint8_t piece = network.piece_at(x, y, l);
        if (piece != pillar) return piece == pillar_top || piece == pillar_top + 1;
    }
    return false;
}

bool remove_project_pillar(Network& network, int x, int y) {
    if (!project_pillar_at(network, x, y)) return false;
    int top = lowest_line_level + 1;
    // project_pillar_at has already proved that a top ends this run, so the loop cannot pass the
    // track levels.
    while (network.piece_at(x, y, top) == pillar)
        ++top;
    constexpr std::uint8_t water_support = 15;
    // Clears downwards from just under the top and stops at the first piece that belongs to
    // neither kind of support.
    for (int l = top - 1; l >= 0; --l) {
        const std::uint8_t piece = network.piece_at(x, y, l);
        if (piece != pillar && piece != water_support) break;
        network.layers.set_track_sprite(x, y, l, Network::no_piece);
    }
    // Adding 2 turns a supported top into the one without a pillar for the same direction,
    // following the numbering in build_step. The guideway itself stays.
    const auto bare_top = static_cast<std::uint8_t>(network.piece_at(x, y, top) + 2);
    network.layers.set_track_sprite(x, y, top, bare_top);
    VLM_LOG("sim", debug, "super project pillar at ({}, {}) removed; guideway {:#04x} on level {}", x, y, bare_top,
            top);
    return true;
}

// Gathers level, cells, estimate and cost for a start without changing the network or a record.
LinePlan project_line_plan(const Network& network, int project, int direction, int x, int y) {
    LinePlan plan;
    plan.first = {x, y + line_row_offset};
    plan.level = project_line_level(network, direction, x, y + line_row_offset);
    const int d = line_direction(direction);
    // With no usable level the plan still shows a line: the candidate level that gets farther
    // before its first stop, and the lower one when they tie.
    if (plan.level <= 0) {
        auto low = plan_cells(network, plan.first, d, lowest_line_level);
        auto high = plan_cells(network, plan.first, d, highest_line_level);
        const bool high_wins = first_stop(high) > first_stop(low);
        plan.shown_level = high_wins ? highest_line_level : lowest_line_level;
        plan.cells = high_wins ? std::move(high) : std::move(low);
    } else {
        plan.shown_level = plan.level;
        plan.cells = plan_cells(network, plan.first, d, plan.level);
    }
    plan.estimate = project_line_estimate(network, direction, x, y);
    plan.cost = project_cost_lines(project, plan.estimate, wide_costs(network), currency_of(network));
    return plan;
}

// One build step without the calendar. The head is saved, but the state is left alone and
// completing the line after a result of 1 is up to the caller.
int project_line_step(Network& network, int project, SuperProject& record) {
    Cell head{record.head_x, record.head_y};
    const int result = build_step(network, project, record.direction, head, record.level, false, nullptr);
    record.head_x = static_cast<std::int16_t>(head.x);
    record.head_y = static_cast<std::int16_t>(head.y);
    return result;
}

bool project_line_end_ok(const Network& network, const GameState& state, int x, int y, int level) {
    return network.project_guideway_at(state, x, y, level);
}

// The level doubles as the mark of a placed project: only the two line levels count, so the -1 of
// an unsuitable pick gives no position.
ProjectPosition project_position(const GameState& state, int project) {
    const SuperProject& record = record_of(state, project);
    const bool found = record.level == lowest_line_level || record.level == highest_line_level;
    if (!found) return {};
    return {record.start_x, record.start_y, true};
}

} // namespace vlm::sim::transport
