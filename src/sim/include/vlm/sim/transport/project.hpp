#pragma once
#include <array>
#include <bitset>
#include <cstdint>
#include <optional>
#include <vector>

#include <vlm/sim/currency.hpp>
#include <vlm/sim/game_state.hpp>
#include <vlm/sim/transport/construction.hpp>
#include <vlm/sim/transport/network.hpp>

namespace vlm::sim::transport {

/// The two Super Projects: the high-speed rail (0) and the maglev (1). Each is one straight elevated
/// line from a map edge across the map, built one cell per building time on weekdays, and finished with
/// its own train in slot 50 or 51.
inline constexpr int project_count = 2;

/// A record's `state` word.
enum class ProjectState : std::int16_t { open = 0, building = 1, finished = 2 };

/// Track bytes that the line writes.
enum ProjectPiece : std::uint8_t {
    line_end = 8,
    guideway_deck = 28,
    pillar = 55,
    guideway_f1_above = 65,
    guideway_f0_above = 67,
    guideway_f1_ground = 69,
    guideway_f0_ground = 71,
    pillar_top = 100, ///< + 1 for direction 0, + 2 when no pillar stands below
};

/// The lowest line level and the highest; a line's guideway lies one level higher.
inline constexpr int lowest_line_level = 3, highest_line_level = 4;
/// The cell direction of a line in direction 0 and 1, and the way back.
inline constexpr std::array<int, 2> line_directions = {3, 5};
inline constexpr std::array<int, 2> back_directions = {7, 1};
/// A line's first cell lies this many rows below the picked place.
inline constexpr int line_row_offset = 6;
/// The project trains' models and slots, project 0 first.
inline constexpr std::array<std::uint8_t, 2> project_models = {53, 54};
inline constexpr int project_cars = 5;

/// One bit per map cell, y x 128 + x: the cells where ships sail and no pillar may stand.
using ShipLanes = std::bitset<MapLayers::cells>;

/// The cell direction of a record's direction word (0: 3, anything else: 5).
int line_direction(int direction);

/// Something stands at the level: a catalogue piece, a track byte, or a building reaching above it.
/// Cells off the map are never taken.
bool project_cell_taken(const Network& network, int x, int y, int level);
/// Not taken, nothing on the track level above, no building and not of class 4.
bool project_cell_free(const Network& network, int x, int y, int level);
/// The guideway at `level` stands above the cell's highest corner.
bool project_above_ground(const Network& network, int x, int y, int level);

/// The line's cells from (x, y + 6) to the map edge; the city prices the buy-out from them.
std::vector<Cell> project_line(const Network& network, int direction, int x, int y);
bool project_line_clear(const Network& network, int cell_direction, int x, int y, int level);
/// 3 or 4, or -1 when the line from (x, y) fits at neither.
int project_line_level(const Network& network, int direction, int x, int y);

/// The survey of a line from its stored start.
struct LineEstimate {
    std::int32_t cells = 0;
    std::int32_t land = 0;
    std::int32_t weight = 0;
    bool operator==(const LineEstimate&) const = default;
};
LineEstimate project_line_estimate(const Network& network, int direction, int x, int y);
/// Land and weight are cut to 16 bits first, also with `wide` on.
CostLines project_cost_lines(int project, const LineEstimate& estimate, bool wide, Currency currency);
std::uint32_t project_unit_price(int project, Currency currency);
/// The record's five lines summed times the unit price. Without `wide` the sum is cut to a signed
/// 16-bit value, so large lines give a negative price as the original's did.
std::int32_t project_cost(int project, const SuperProject& record, bool wide, Currency currency);

struct ProjectTotal {
    std::int32_t value = 0;
    bool ok = false;
    bool operator==(const ProjectTotal&) const = default;
};
/// The price with the buy-out of the buildings on the line; a negative part is not ok, except that the
/// original form (no `wide`, no buy-out) passes the cost as it is.
ProjectTotal project_total(std::int32_t cost, bool wide, bool bought, std::int32_t buy_out);

struct PickResult {
    bool handled = false;
    bool accepted = false;
    std::array<std::uint8_t, 2> message{};
    bool operator==(const PickResult&) const = default;
};
/// Picks the place (x, y) of a project in state 0; `level_network` answers the level test (the network
/// with the bought-out buildings cleared when the player builds over them).
PickResult project_pick(const Network& network, GameState& state, int project, int x, int y,
                        const Network& level_network);
/// False, changing nothing, once the project has started.
bool project_set_direction(GameState& state, int project, int direction);
/// 0 when the project has started; 1 when both records have the same direction and start; else 2.
int project_start_check(const GameState& state, int project);
/// What starting a project would come to: its cost, and whether it may start.
struct ProjectQuote {
    enum Status : int { started = 0, same_pick = 1, ok = 2 };
    Status status = started;
    std::int32_t cost = 0; ///< 0 once the project has started
    bool operator==(const ProjectQuote&) const = default;
};
/// The start check with the project's cost, `wide` and `currency` as `project_cost` takes them.
ProjectQuote project_quote(const GameState& state, int project, bool wide, Currency currency);
/// The same with the cost switch and the currency of the network's rule options.
ProjectQuote project_quote(const Network& network, const GameState& state, int project);
bool project_pick_valid(int direction, int x, int y);
/// The place whose line passes through the map cell, found by walking back along the line to row 6
/// or to the edge column it starts from (rows 7..126); none when the walk leaves rows 6..126 or the
/// map first, or takes more than 128 steps. The game and the map editor share this one search.
std::optional<Cell> project_pick_from_cell(const Network& network, int direction, int x, int y);
/// The project window's small map: 2 points per map column and one per row from row 6 on, so its
/// points run over 0..254 across and 0..120 down.
inline constexpr int small_map_right = 254, small_map_bottom = 120;
/// A line on the small map from (x0, y0) on its top or left edge (its right edge in direction 0) to
/// (x1, y1) on the opposite side or the bottom.
struct SmallMapLine {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool operator==(const SmallMapLine&) const = default;
};
/// The diagonal through the small-map point (px, py) that a project in `direction` would take; none
/// off the small map. Direction 0 runs mirrored, down and to the left.
std::optional<SmallMapLine> reduced_line(int direction, int px, int py);
/// The place of a click at (u, v) on the project window's small map: the start of its line.
std::optional<Cell> project_small_map_pick(int direction, int u, int v);

/// One building step from `head`, moving it on: 0 built, 1 the line has left the map, -1 blocked.
/// `finishing` skips the free-cell test; `lanes` (may be null) keeps pillars off ship lanes.
int build_step(Network& network, int project, int direction, Cell& head, int level, bool finishing,
               const ShipLanes* lanes);
/// The building timetable, on every tick: the index of a project finished now, else -1.
int project_build_tick(Network& network, GameState& state);

struct BuildSteps {
    int steps = 0;
    bool finished = false;
    bool blocked = false;
    bool operator==(const BuildSteps&) const = default;
};
/// For the map editor: building steps from the line's first cell; a negative count has no limit.
BuildSteps project_build_steps(Network& network, int project, SuperProject& record, int count);
/// The line's end pieces and the project's train.
void project_complete(Network& network, int project, const SuperProject& record);

struct ReplayResult {
    int steps = 0;
    bool finished = false;
    bool kept = false;
    bool operator==(const ReplayResult&) const = default;
};
/// Builds a finished line at once, putting back what stood on its taken cells; with `ships` (may be
/// null) no pillar stands on their lanes in a Modern game.
ReplayResult project_finished_line(Network& network, int project, int direction, int x, int y, int level,
                                   const Ships* ships);

bool project_pillar_at(const Network& network, int x, int y);
/// Clears a pillar's column under its guideway; false, changing nothing, when no pillar stands there.
bool remove_project_pillar(Network& network, int x, int y);

/// One cell of the project window's ghost.
struct PlanCell {
    Cell cell;
    bool blocked = false;
    bool above = false;
    bool building = false;
    bool operator==(const PlanCell&) const = default;
};
struct LinePlan {
    int level = -1;
    int shown_level = -1;
    Cell first;
    std::vector<PlanCell> cells;
    LineEstimate estimate;
    CostLines cost;
    bool operator==(const LinePlan&) const = default;
};
LinePlan project_line_plan(const Network& network, int project, int direction, int x, int y);

// The construction-step driver's view of the projects.

/// One building step from the record's head with its direction and level, not finishing, no ship
/// lanes; the head moves on in the record.
int project_line_step(Network& network, int project, SuperProject& record);
/// Whether the cell at the level belongs to a project's guideway.
bool project_line_end_ok(const Network& network, const GameState& state, int x, int y, int level);
struct ProjectPosition {
    int x = 0;
    int y = 0;
    bool found = false;
    bool operator==(const ProjectPosition&) const = default;
};
/// The record's picked place, found when its level is a line level.
ProjectPosition project_position(const GameState& state, int project);

} // namespace vlm::sim::transport
