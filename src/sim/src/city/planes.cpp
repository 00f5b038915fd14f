/*
 * Flies the city's planes, which are kept in pairs of records, through a cycle of states: away,
 * coming in, parked, taxiing, climbing and away again. Placing an airport works out each plane's
 * fixed points once, and every later move only compares the plane's cell with them. The tick
 * drives even and odd records at different values of one shared countdown, so the two planes of a
 * pair never move on the same tick. Pictures are written straight into the map layers, so a
 * record's picture has to be erased before the record is dropped.
 */
#include <vlm/sim/city/planes.hpp>

#include <array>

#include <vlm/core/log.hpp>
#include <vlm/sim/city/detail.hpp>
#include <vlm/sim/currency.hpp>
#include <vlm/sim/economy.hpp>
#include <vlm/sim/transport/network.hpp>
#include <vlm/sim/transport/project.hpp>

namespace vlm::sim::city {

namespace {

using transport::Cell;

/// The planes fly along one axis: out and in by this heading, back toward the edge the other way.
constexpr int plane_heading = 7;
// Direction 3 is the half turn of plane_heading, as (7 + 4) & 7 is 3, so walking outward from the
// park cell traces in reverse the line on which a plane comes in.
constexpr int outward = 3;
constexpr int side = 5;
constexpr int top_level = 15;
constexpr int no_piece = 255;

// planes_tick decrements before it tests, so the values run from 10 to 0 and a record gets one
// turn in 11 ticks: odd records at 6, even ones at 0, just before the reset.
constexpr int countdown_start = 11;
/// The countdown at which the even and the odd records move.
constexpr int even_turn = 0, odd_turn = 6;
// Timers are decremented first and run out below zero, so with 300 a plane starts to taxi on its
// 301st turn.
constexpr int parked_steps = 300;
constexpr int blocked_wait_steps = 100;
constexpr int entry_search_steps = 200;

std::int16_t s16(int value) {
    return static_cast<std::int16_t>(value);
}

// The cast is unchecked; step leaves a record with an unknown state alone through its default
// branch.
PlaneState state_of(const PlaneRecord& r) {
    return static_cast<PlaneState>(r.state);
}

void set_state(PlaneRecord& r, PlaneState s) {
    r.state = static_cast<std::int16_t>(s);
}

PlaneCell current_of(const PlaneRecord& r) {
    return {r.x, r.y, r.level};
}

void set_current(PlaneRecord& r, PlaneCell c) {
    r.x = c.x;
    r.y = c.y;
    r.level = c.level;
}

PlaneCell plane_step(const transport::Network& network, PlaneCell c, int direction) {
    const Cell next = transport::step_cell(network.tables, c.x, c.y, direction);
    return {s16(next.x), s16(next.y), c.level};
}

Cell steps(const transport::Network& network, Cell c, int direction, int n) {
    return transport::step_cells(network.tables, c, direction, n);
}

// Placement and removal both derive the park cell here, and removal finds its pair by comparing
// the result. Changing these offsets would leave pairs placed under the old ones unmatched.
Cell park_cell(const transport::Network& network, int x, int y) {
    return steps(network, steps(network, {x, y}, side, 2), outward, 7);
}

/// Steps a plane stays off the map, longer in a small town.
int away_steps(int size_class) {
    constexpr std::array<int, 5> by_class = {700, 600, 500, 400, 300};
    return size_class >= 0 && size_class < static_cast<int>(by_class.size())
               ? by_class[static_cast<std::size_t>(size_class)]
               : 200;
}

/// Writes a piece where the plane is, as a sprite above the airport's ground and as a track piece on
/// it. Below the map's bottom edge the plane shows on the last two rows, lower by a level per two rows.
void put(transport::Network& network, const PlaneRecord& record, PlaneCell cell, std::uint8_t piece) {
    int x = cell.x, y = cell.y, level = cell.level;
    if (y >= 127) {
        // Row 127 stays as it is, since (127 - 126) / 2 is 0. For y 131 at level 15, t is 2 and
        // the piece goes to row 127 at level 13.
        const int t = (y - 126) / 2;
        level -= t;
        y -= 2 * t;
    }
    // Planes enter and leave beyond the map's edges, so a cell out of range is normal here and is
    // dropped without a message.
    if (level < 1 || x < 0 || x > 127 || y < 0 || y > 127) return;
    const bool written = level > record.ground ? set_sprite(network.layers, x, y, level, piece)
                                               : set_track(network.layers, x, y, level, piece);
    if (!written)
        VLM_LOG("city", debug, "plane piece {:#04x} at ({}, {}) level {} not written (catalogue full or level range)",
                piece, x, y, level);
}

// The old cell is cleared before the new one is written, so a plane that stays on its cell remains
// visible. fly has to set the state before this call, because a plane that has just gone away is
// not drawn.
void draw_plane(transport::Network& network, const PlaneRecord& r) {
    if (state_of(r) == PlaneState::away) return;
    put(network, r, {r.previous_x, r.previous_y, r.previous_level}, no_piece);
    put(network, r, current_of(r), plane_piece);
}

// Resets the record except for `spare` and lays out the whole flight from the park cell. The plane
// starts away, so its first arrival also has to pass the blocked-approach test in step.
void setup(transport::Network& network, PlaneRecord& r, Cell park) {
    const int ground = detail::cell_ground_level(network.layers, park.x, park.y);
    const auto spare = r.spare;
    r = PlaneRecord{};
    r.spare = spare;
    r.active = 1;
    r.heading = plane_heading;
    set_state(r, PlaneState::away);
    r.park_x = s16(park.x);
    r.park_y = s16(park.y);
    r.ground = s16(ground);
    // fly recognises this cell and the descent point by equality, so both must lie on the flight
    // line through the park cell; a point beside it would be passed unnoticed.
    const Cell taxi_end = steps(network, park, plane_heading, 4);
    r.taxi_end_x = s16(taxi_end.x);
    r.taxi_end_y = s16(taxi_end.y);
    // Room for the descent from the top level to the ground at a level per two cells, and a roll-out.
    const Cell descent = steps(network, park, outward, std::max(0, 35 - 2 * ground));
    // With ground level 3 the point is 35 - 6 = 29 cells out: 12 levels at two cells each use 24,
    // and five cells are left to roll.
    r.descent_x = s16(descent.x);
    r.descent_y = s16(descent.y);
    Cell c = park;
    int altitude = ground;
    for (int i = 0; i < entry_search_steps; ++i) {
        c = transport::step_cell(network.tables, c.x, c.y, outward);
        // The walk mirrors the descent: six flat cells, then two cells per level up to 15. From
        // ground level 3 it reaches 15 after 6 + 22 + 1 = 29 cells, as far out as the descent
        // point. An entry met sooner therefore gets a lower level from which the plane can still
        // come down in time.
        if (i > 5) {
            altitude = std::min(altitude + 1, top_level);
            if (altitude < top_level) c = transport::step_cell(network.tables, c.x, c.y, outward);
        }
        if (c.x <= 0 || c.y > 142) {
            r.entry_x = s16(c.x);
            r.entry_y = s16(c.y);
            r.entry_level = s16(altitude);
            // A descent point with the larger y lies farther out than the entry. A cruising plane
            // would never meet it, so such a plane enters already descending.
            r.after_entry =
                static_cast<std::int16_t>(r.descent_y > r.entry_y ? PlaneState::descending : PlaneState::cruising);
            set_current(r, {r.entry_x, r.entry_y, r.entry_level});
            r.previous_x = r.entry_x;
            r.previous_y = r.entry_y;
            r.previous_level = r.entry_level;
            return;
        }
    }
    // The record stays active, but step does nothing in this state. planes_remove_airport can
    // still find it by its park cell.
    set_state(r, PlaneState::off);
    VLM_LOG("city", warn, "plane at ({}, {}): no entry within {} cells; the plane stays switched off", park.x, park.y,
            entry_search_steps);
}

/// Six cells out from the park cell, then thirteen cells of climb at a level per cell.
bool climb_path_blocked(const transport::Network& network, int direction, PlaneCell c) {
    for (int i = 0; i < 6; ++i)
        c = plane_step(network, c, direction);
    for (int i = 0; i < 13; ++i) {
        c = plane_step(network, c, direction);
        // Leaving the inner map or rising past level 15 ends the test as clear. From ground level
        // 3 the first cell tested is the seventh, at level 4.
        if (c.x < 1 || c.y < 1 || c.x > 126 || c.y > 125) return false;
        if (++c.level > top_level) return false;
        if (transport::project_cell_taken(network, c.x, c.y, c.level)) return true;
    }
    return false;
}

// Both the approach side and the take-off side are tested before the plane comes in, because fly
// itself moves without looking for obstacles.
bool approach_blocked(const transport::Network& network, const PlaneRecord& r) {
    const PlaneCell park{r.park_x, r.park_y, r.ground};
    return climb_path_blocked(network, outward, park) || climb_path_blocked(network, plane_heading, park);
}

void fly(City& city, GameState& state, PlaneRecord& r, std::size_t index) {
    transport::Network& network = *city.network;
    r.previous_x = r.x;
    r.previous_y = r.y;
    r.previous_level = r.level;
    // step zeroes this count on entry, so a plane that enters descending waits at 1 and moves at
    // 2. On a waiting turn nothing is redrawn and the picture stays.
    ++r.step_count;
    // The descent runs at half speed.
    if (state_of(r) == PlaneState::descending && r.step_count % 2 != 0) return;
    // The cases test the cell being moved to, so the state changes on the very turn the plane
    // arrives there. The cell is stored and drawn only after the switch.
    PlaneCell q = plane_step(network, current_of(r), r.heading);
    switch (state_of(r)) {
    case PlaneState::taxiing:
        if (q.x == r.taxi_end_x && q.y == r.taxi_end_y) set_state(r, PlaneState::climbing);
        break;
    case PlaneState::climbing:
        q.level = s16(std::min(q.level + 1, top_level));
        if (q.x > 128 || q.y < 0) {
            set_state(r, PlaneState::away);
            // The countdown is 0 when even records move and 6 when odd ones do, so odd planes stay
            // away 60 steps longer: 360 against 300 in size class 4.
            r.timer = s16(away_steps(network.city_inputs.size_class) + 10 * state.plane_countdown);
            VLM_LOG("city", debug, "plane {}: left the map at ({}, {}), away for {} steps", index, q.x, q.y, r.timer);
        }
        break;
    case PlaneState::cruising:
        if (q.x == r.descent_x && q.y == r.descent_y) set_state(r, PlaneState::descending);
        break;
    case PlaneState::descending:
        // In the air the plane takes a second cell for each level it loses; on the ground it rolls
        // one cell per move. These single cells keep the equality test below from jumping over the
        // park cell.
        if (q.level - 1 < r.ground)
            q.level = r.ground;
        else
            q = plane_step(network, {q.x, q.y, s16(q.level - 1)}, r.heading);
        if (q.x == r.park_x && q.y == r.park_y) {
            set_state(r, PlaneState::parked);
            r.timer = parked_steps;
            const auto income =
                static_cast<std::int32_t>(currency_info(network.rules.params.economy_currency).plane_income);
            economy::book_income(state, Category::subsidiaries, income);
            ++city.state.statistic(Statistic::plane_landings);
            VLM_LOG("city", debug, "plane {}: landed at ({}, {}), income {}", index, q.x, q.y, income);
        }
        break;
    default:
        break;
    }
    set_current(r, q);
    draw_plane(network, r);
}

void step(City& city, GameState& state, std::size_t index) {
    // Set before the active test, so this is the last index visited even if that record is unused.
    // clear_planes may take its ground level from it.
    state.plane_current = s16(static_cast<int>(index));
    PlaneRecord& r = state.planes[index];
    if (r.active == 0) return;
    switch (state_of(r)) {
    case PlaneState::parked:
        if (--r.timer < 0) set_state(r, PlaneState::taxiing);
        break;
    case PlaneState::away:
        if (--r.timer >= 0) break;
        if (approach_blocked(*city.network, r)) {
            r.timer = blocked_wait_steps;
            VLM_LOG("city", trace, "plane {}: approach to ({}, {}) blocked, waits", index, r.park_x, r.park_y);
            break;
        }
        r.timer = 0;
        // Nothing is drawn on this turn; fly draws the plane after its first move.
        r.state = r.after_entry;
        set_current(r, {r.entry_x, r.entry_y, r.entry_level});
        r.step_count = 0;
        break;
    case PlaneState::taxiing:
    case PlaneState::climbing:
    case PlaneState::cruising:
    case PlaneState::descending:
        fly(city, state, r, index);
        break;
    default:
        break;
    }
}

// `ground_from` supplies the ground level by which put chooses between sprite and track. It
// differs from `r` only in clear_planes.
void erase(transport::Network& network, const PlaneRecord& ground_from, const PlaneRecord& r) {
    put(network, ground_from, current_of(r), no_piece);
}

} // namespace

void planes_place(City& city, GameState& state, int x, int y) {
    transport::Network& network = *city.network;
    const Cell park = park_cell(network, x, y);
    // Every game keeps at least the original's pair.
    if (state.planes.size() < 2) state.planes.resize(2);
    std::size_t n = 0;
    // With the tweak on, an airport count above 1 appends a new pair. In the other cases records 0
    // and 1 are taken over.
    if (network.rules.tweak_more_airports && city.state.airport_count > 1) {
        n = state.planes.size();
        if (n + 2 <= max_plane_records) {
            state.planes.resize(n + 2);
        } else {
            // The first pair's pictures would otherwise stay on the map where it last flew.
            n = 0;
            erase(network, state.planes[0], state.planes[0]);
            erase(network, state.planes[1], state.planes[1]);
        }
    }
    setup(network, state.planes[n], park);
    setup(network, state.planes[n + 1], steps(network, park, side, 1));
    state.plane_current = s16(static_cast<int>(n + 1));
    const PlaneRecord& a = state.planes[n];
    const PlaneRecord& b = state.planes[n + 1];
    VLM_LOG("city", debug,
            "airport at ({}, {}): planes {} / {} park at ({}, {}) and ({}, {}), entries ({}, {}) / ({}, {})", x, y, n,
            n + 1, a.park_x, a.park_y, b.park_x, b.park_y, a.entry_x, a.entry_y, b.entry_x, b.entry_y);
}

bool planes_remove_airport(City& city, GameState& state, int x, int y) {
    transport::Network& network = *city.network;
    const Cell park = park_cell(network, x, y);
    auto& planes = state.planes;
    // Pairs start at even indices and are removed whole, so the records behind them keep their
    // even or odd turn.
    for (std::size_t i = 0; i + 1 < planes.size(); i += 2) {
        if (planes[i].park_x != park.x || planes[i].park_y != park.y) continue;
        erase(network, planes[i], planes[i]);
        erase(network, planes[i + 1], planes[i + 1]);
        planes.erase(planes.begin() + static_cast<std::ptrdiff_t>(i),
                     planes.begin() + static_cast<std::ptrdiff_t>(i + 2));
        if (planes.size() < 2) planes.resize(2);
        if (state.plane_current >= static_cast<int>(planes.size()))
            state.plane_current = s16(static_cast<int>(planes.size()) - 1);
        VLM_LOG("city", debug, "airport at ({}, {}) removed: plane records {} / {} erased, {} left", x, y, i, i + 1,
                planes.size());
        return true;
    }
    VLM_LOG("city", warn, "airport at ({}, {}) removed: no plane pair parks at ({}, {})", x, y, park.x, park.y);
    return false;
}

void clear_planes(City& city, GameState& state) {
    transport::Network& network = *city.network;
    auto& planes = state.planes;
    // With the tweak on, each record's own ground level picks the layer to erase from. Otherwise
    // the record at plane_current decides for all, unless that index is out of range.
    const bool own_ground = network.rules.tweak_more_airports;
    const bool current_valid =
        state.plane_current >= 0 && static_cast<std::size_t>(state.plane_current) < planes.size();
    for (PlaneRecord& r : planes) {
        // An inactive record's picture went with it; its old cell may hold something else by now.
        if (r.active == 0) continue;
        r.active = 0;
        const PlaneRecord& ground_from =
            own_ground || !current_valid ? r : planes[static_cast<std::size_t>(state.plane_current)];
        erase(network, ground_from, r);
    }
    // The list is cut only after the loop, since `ground_from` may refer to a record in the part
    // that goes.
    planes.resize(2);
    if (state.plane_current > 1) state.plane_current = 1;
}

void planes_tick(City& city, GameState& state) {
    if (city.state.airport_count == 0) return clear_planes(city, state);
    --state.plane_countdown;
    if (state.plane_countdown == even_turn)
        for (std::size_t i = 0; i < state.planes.size(); i += 2)
            step(city, state, i);
    if (state.plane_countdown == odd_turn)
        for (std::size_t i = 1; i < state.planes.size(); i += 2)
            step(city, state, i);
    if (state.plane_countdown < 1) state.plane_countdown = countdown_start;
}

} // namespace vlm::sim::city
