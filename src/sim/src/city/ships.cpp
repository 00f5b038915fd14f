/*
 * Sails one ship at a time from the map's edge to a port and back, carrying material in or out. On
 * its sub-tick, the tick either starts a voyage at the start hour or advances the current one: in
 * along the lane, sideways into the dock, trade and wait, sideways out, and off the map. The
 * shared ship state holds hull, phase and load, while each port's record holds the dock, the route
 * and whether the next ship comes loaded. Old positions must be saved before a move, because
 * drawing clears the cells the hull has left.
 */
#include <vlm/sim/city/ships.hpp>

#include <array>
#include <optional>
#include <utility>

#include <vlm/core/log.hpp>
#include <vlm/sim/city/detail.hpp>
#include <vlm/sim/city/goods.hpp>
#include <vlm/sim/currency.hpp>
#include <vlm/sim/economy.hpp>
#include <vlm/sim/transport/network.hpp>

namespace vlm::sim::city {

namespace {

using transport::Cell;

// The dock counter is 1 after the trading tick and the ship leaves once it passes 24, so the phase
// changes on the 24th tick after trading.
constexpr int dock_hours = 24;
constexpr int trade_rings = 12;
constexpr int full_load = 2;
/// Unloaded material goes onto the player's land; loaded material comes from the goods grounds.
constexpr std::uint8_t bought_land = 1;
constexpr std::uint8_t any_ground = 255;
// Two units loaded bring 180, one brings 90 and none brings 0.
constexpr std::int32_t load_income = 180, load_income_per_missing_unit = 90;

std::int16_t s16(int value) {
    return static_cast<std::int16_t>(value);
}

Cell cell_of(ShipCell c) {
    return {c.x, c.y};
}

ShipCell ship_cell(Cell c) {
    return {s16(c.x), s16(c.y)};
}

ShipPhase phase_of(const Ships& ships) {
    return static_cast<ShipPhase>(ships.phase);
}

void set_phase(Ships& ships, ShipPhase phase) {
    ships.phase = static_cast<std::int16_t>(phase);
}

Cell step_packed(const transport::Network& network, Cell c, int direction) {
    return transport::step_cell(network.tables, c.x, c.y, direction);
}

// Pillars are obstacles here, while ship_lane_cells reads them as water.
bool is_water(const transport::Network& network, Cell c) {
    return LaneProbe{network, false}.water(c);
}

/// Turns the ship round to a heading, its hull in place.
void turn_to(Ships& ships, int heading) {
    // Swapping the ends fits a half turn only; callers pass the opposite of the present or of the
    // inbound heading. If the ship already has that heading, the ends must stay as they are.
    if (ships.heading != heading) std::swap(ships.front, ships.back);
    ships.heading = s16(heading);
}

/// Works out a port's way in from the map's edge; the edge cell the ship sets out from, or none.
std::optional<Cell> plan_route(const transport::Network& network, ShipRecord& r) {
    const Cell dock{r.dock_x, r.dock_y};
    const int lane = LaneProbe{network, false}.find_lane(dock, r.dock_direction);
    if (lane < 0) return std::nullopt;
    // A lane value of 23 gives heading 7 and an entry 1 + 1 = 2 cells out from the dock.
    r.inbound_heading = s16(lane & 7);
    const Cell entry = transport::step_cells(network.tables, dock, r.dock_direction, 1 + (lane >> 4));
    r.entry_x = s16(entry.x);
    r.entry_y = s16(entry.y);
    Cell edge = entry;
    const int out = (lane + 4) & 7;
    // The loop normally stops on the first cell off the map, so the ship sets out from just
    // outside it. beyond_map accepts -1 and 128, so the voyage does not end where it starts.
    for (int i = 0; i < 128 && transport::MapLayers::on_map(edge.x, edge.y); ++i)
        edge = step_packed(network, edge, out);
    r.edge_x = s16(edge.x);
    r.edge_y = s16(edge.y);
    return edge;
}

/// The voyage of the ship to and from the port of the current record.
class Voyage {
public:
    Voyage(City& city, GameState& state, Ships& ships, ShipRecord& record)
        : city_(city), state_(state), ships_(ships), record_(record) {}

    // Sailing straight, only the cell ahead is tested, because the rest of the hull follows the
    // front. A sidestep shifts all three cells, so hull_fits tests each of them. The heading stays
    // the same either way, and a ship with no way forward keeps its place until the next tick.
    void cruise() {
        keep_previous();
        const int h = ships_.heading;
        const Cell ahead = step_packed(network(), cell_of(ships_.front), h);
        if (is_water(network(), ahead)) return move_hull(ahead);
        for (const int d : {(h + 1) & 7, (h - 1) & 7}) {
            const Cell n = step_packed(network(), cell_of(ships_.front), d);
            if (hull_fits(n)) return move_hull(n);
        }
        VLM_LOG("city", trace, "ship {}: blocked at ({}, {}) heading {}", ships_.ship_current, ships_.middle.x,
                ships_.middle.y, h);
    }

    /// Moves the hull sideways into or out of the dock; a blocked slide gives up and sails home.
    void slide(int direction) {
        // The hull moves sideways with its heading unchanged. The caller has to run keep_previous
        // first, as slide draws but does not save the old cells.
        const Cell n = step_packed(network(), cell_of(ships_.front), direction);
        if (hull_fits(n)) {
            move_hull(n);
        } else {
            set_phase(ships_, ShipPhase::sailing_out);
            // On the way into the dock this turns the ship round with its load untouched. On the
            // way out it already has this heading, and turn_to changes nothing.
            turn_to(ships_, (record_.inbound_heading + 4) & 7);
        }
        draw();
    }

    void draw() {
        const int h = ships_.heading;
        // The piece table is indexed by h / 2, which maps 1, 3, 5 and 7 to rows 0 to 3. An even
        // heading would silently pick a wrong row.
        if (h != 1 && h != 3 && h != 5 && h != 7) {
            VLM_LOG("city", error, "ship {}: heading {} is not 1, 3, 5 or 7; not drawn (phase {}, mid ({}, {}))",
                    ships_.ship_current, h, ships_.phase, ships_.middle.x, ships_.middle.y);
            return;
        }
        // Old cells that still belong to the hull are skipped, as they are overwritten below. When
        // the ship sails straight, only the former back cell is cleared.
        const std::array<ShipCell, 3> now = {ships_.front, ships_.middle, ships_.back};
        for (const ShipCell p : {ships_.previous_front, ships_.previous_middle, ships_.previous_back})
            if (p != now[0] && p != now[1] && p != now[2]) set_track(layers(), p.x, p.y, sea_level, 255);
        struct HullPieces {
            std::uint8_t front_full, front_light, middle, back_loaded, back_empty;
        };
        // clang-format off
        //                                           front, 2 units  front, 0-1  middle  back, 1-2  back, 0
        constexpr std::array<HullPieces, 4> pieces = {{{0x12,           0x15,       0x13,   0x14,      0x17},   // heading 1
                                                       {0x1A,           0x1D,       0x19,   0x18,      0x1B},   // heading 3
                                                       {0x14,           0x17,       0x13,   0x12,      0x15},   // heading 5
                                                       {0x18,           0x1B,       0x19,   0x1A,      0x1D}}}; // heading 7
        // clang-format on
        const HullPieces& p = pieces[static_cast<std::size_t>(h / 2)];
        // A single unit shows as a light front with a loaded back.
        const int units = ships_.units;
        set_track(layers(), ships_.front.x, ships_.front.y, sea_level,
                  units >= full_load ? p.front_full : p.front_light);
        set_track(layers(), ships_.middle.x, ships_.middle.y, sea_level, p.middle);
        set_track(layers(), ships_.back.x, ships_.back.y, sea_level, units > 0 ? p.back_loaded : p.back_empty);
    }

    /// Unloads the material on board onto the player's land by the dock, or loads material lying there.
    void trade() {
        // One stay either unloads or loads: a ship that has just unloaded takes nothing on board,
        // even if it is now empty.
        const Cell dock{record_.dock_x, record_.dock_y};
        if (ships_.units > 0) {
            const int left =
                pile_spread(city_, dock.x, dock.y, sea_level, ships_.units, false, trade_rings, bought_land);
            const auto price =
                static_cast<std::int32_t>(currency_info(network().rules.params.economy_currency).ship_trade_unit);
            // `left` is the number of units that found no place. With 2 on board and 1 left, one
            // unit is paid for and the other sails out again.
            economy::book_expense(state_, Category::subsidiaries, (full_load - left) * price);
            VLM_LOG("city", debug, "ship {}: unloaded {} of {} unit(s) at ({}, {})", ships_.ship_current,
                    ships_.units - left, ships_.units, dock.x, dock.y);
            ships_.units = s16(left);
            // A port with no room for material is sent none next time.
            record_.cargo = left == full_load ? 0 : 1;
        } else {
            // `missing` is what the load falls short of 2. If one unit is found, the ship leaves
            // with 1 and `cargo` becomes 0, so the next ship comes empty to load again.
            const int missing = pile_spread(city_, dock.x, dock.y, sea_level, full_load, true, trade_rings, any_ground);
            economy::book_income(state_, Category::trains, load_income - load_income_per_missing_unit * missing);
            ships_.units = s16(full_load - missing);
            // A port with no material to ship out is sent some next time.
            record_.cargo = missing == full_load ? 1 : 0;
            VLM_LOG("city", debug, "ship {}: loaded {} unit(s) at ({}, {})", ships_.ship_current, ships_.units, dock.x,
                    dock.y);
        }
        draw();
    }

    // This lays the hull out just as move_hull does, back from the front along the present
    // heading. move_hull does not test for water itself, so the two must stay in step.
    bool hull_fits(Cell front) const {
        const int back = (ships_.heading + 4) & 7;
        const Cell middle = step_packed(network(), front, back);
        return is_water(network(), front) && is_water(network(), middle) &&
               is_water(network(), step_packed(network(), middle, back));
    }

    // draw finds the cells to clear from these copies. A move without this call first would leave
    // pieces of the hull behind on the map.
    void keep_previous() {
        ships_.previous_front = ships_.front;
        ships_.previous_middle = ships_.middle;
        ships_.previous_back = ships_.back;
    }

private:
    const transport::Network& network() const { return *city_.network; }
    transport::MapLayers& layers() { return city_.network->layers; }

    void move_hull(Cell front) {
        const int back = (ships_.heading + 4) & 7;
        const Cell middle = step_packed(network(), front, back);
        ships_.front = ship_cell(front);
        ships_.middle = ship_cell(middle);
        ships_.back = ship_cell(step_packed(network(), middle, back));
    }

    City& city_;
    GameState& state_;
    Ships& ships_;
    ShipRecord& record_;
};

void start_next(City& city, GameState& state) {
    Ships& ships = state.ships;
    const auto n = static_cast<std::int64_t>(ships.records.size());
    std::optional<std::size_t> next;
    for (std::int64_t k = 1; k <= n && !next; ++k) {
        // The search starts behind ship_current and comes to that record last, so ports take
        // turns. The second modulo lifts a negative remainder: index -2 with k = 1 and 4 records
        // gives -1, then 3. With no records the loop is not entered, so there is no division by
        // zero.
        const auto i = static_cast<std::size_t>(((ships.ship_current + k) % n + n) % n);
        if (ships.records[i].in_use != 0) next = i;
    }
    if (!next) return set_phase(ships, ShipPhase::no_port);
    // Stored before the route is known, so a port without a lane uses up its turn and the next
    // start hour moves on to the following port.
    ships.ship_current = s16(static_cast<int>(*next));
    ShipRecord& r = ships.records[*next];
    transport::Network& network = *city.network;
    // This has to come before plan_route, which takes pillars for obstacles and could find no
    // lane.
    if (network.rules.modern) clear_ship_lane(network, r.dock_x, r.dock_y, r.dock_direction);
    const std::optional<Cell> edge = plan_route(network, r);
    if (!edge) {
        VLM_LOG("city", debug, "ship {}: no trip (dock ({}, {}), edge ({}, {}))", *next, r.dock_x, r.dock_y, r.edge_x,
                r.edge_y);
        return;
    }
    set_phase(ships, ShipPhase::sailing_in);
    const ShipCell e = ship_cell(*edge);
    // The whole hull starts on one cell; the first move_hull spreads it out along the heading.
    ships.middle = ships.front = ships.back = e;
    ships.previous_middle = ships.previous_front = ships.previous_back = e;
    ships.heading = r.inbound_heading;
    // `cargo` is set to 0 or 1 in this code, so a ship sets out empty to load, or with 2 units to
    // unload.
    ships.units = s16(full_load * r.cargo);
    ships.dock_counter = 0;
    ++city.state.statistic(Statistic::ship_voyages);
    VLM_LOG("city", debug, "ship {}: sets out from ({}, {}) heading {} to dock ({}, {}) with {} unit(s)", *next, e.x,
            e.y, ships.heading, r.dock_x, r.dock_y, ships.units);
}

/// The dock cell or one of the three cells out from it: where the ship stops sailing and slides in.
bool on_dock_axis(const transport::Network& network, const ShipRecord& r, ShipCell middle) {
    // Sidesteps in cruise can bring the ship in on another row than planned, so the entry cell
    // alone would not be enough.
    Cell c{r.dock_x, r.dock_y};
    for (int i = 0; i < 4; ++i, c = step_packed(network, c, r.dock_direction))
        if (cell_of(middle) == c) return true;
    return false;
}

bool beyond_map(ShipCell c) {
    return c.x < -1 || c.y < -1 || c.x > 128 || c.y > 128;
}

} // namespace

void ships_tick(City& city, GameState& state) {
    if (state.sub_tick != ship_sub_tick) return;
    Ships& ships = state.ships;
    // This relies on the numeric order of ShipPhase: values below sailing_in mean that no voyage
    // is running. port_removed uses the same comparison.
    if (ships.phase < static_cast<std::int16_t>(ShipPhase::sailing_in)) {
        if (state.hour == ship_start_hour) start_next(city, state);
        return;
    }
    if (ships.ship_current < 0 || static_cast<std::size_t>(ships.ship_current) >= ships.records.size()) {
        VLM_LOG("city", error, "ship record index {} outside 0..{} (phase {}); the ship stops", ships.ship_current,
                static_cast<std::int64_t>(ships.records.size()) - 1, ships.phase);
        return;
    }
    ShipRecord& r = ships.records[static_cast<std::size_t>(ships.ship_current)];
    Voyage voyage(city, state, ships, r);
    const transport::Network& network = *city.network;
    switch (phase_of(ships)) {
    case ShipPhase::sailing_in:
        voyage.cruise();
        voyage.draw();
        if (on_dock_axis(network, r, ships.middle)) {
            set_phase(ships, ShipPhase::sliding_in);
            ships.dock_counter = 0;
        }
        break;
    case ShipPhase::sliding_in:
        // Also needed on the tick of arrival: it makes the old cells equal to the hull, so the
        // draw at the end of trade clears nothing.
        voyage.keep_previous();
        if (ships.middle == ShipCell{r.dock_x, r.dock_y}) {
            set_phase(ships, ShipPhase::at_dock);
            ships.dock_counter = 0;
        } else {
            voyage.slide((r.dock_direction + 4) & 7);
        }
        break;
    case ShipPhase::at_dock:
        if (ships.dock_counter == 0) {
            // Turning comes first, so that trade draws the ship already facing out. It then slides
            // out and sails away with this heading.
            turn_to(ships, (ships.heading + 4) & 7);
            voyage.trade();
            ships.dock_counter = 1;
        } else if (++ships.dock_counter > dock_hours) {
            set_phase(ships, ShipPhase::leaving);
            ships.dock_counter = 0;
        }
        break;
    case ShipPhase::leaving:
        voyage.keep_previous();
        // plan_route puts the entry 1 to 3 cells out on the dock's axis, so a ship sliding out
        // from the dock meets it exactly.
        if (ships.middle == ShipCell{r.entry_x, r.entry_y}) {
            set_phase(ships, ShipPhase::sailing_out);
            ships.dock_counter = 0;
        } else {
            voyage.slide(r.dock_direction);
        }
        break;
    case ShipPhase::sailing_out:
        voyage.cruise();
        voyage.draw();
        break;
    default:
        break;
    }
    if (beyond_map(ships.middle)) {
        set_phase(ships, ShipPhase::idle);
        ships.dock_counter = 0;
    }
}

// Reuses the first free record before adding one. It returns the record's index, or -1 when all
// are taken and the list may not grow, in which case the port gets no ship.
int ship_add(City& city, GameState& state, int dock_x, int dock_y, int dock_direction) {
    auto& records = state.ships.records;
    std::size_t i = 0;
    while (i < records.size() && records[i].in_use != 0)
        ++i;
    if (i == records.size()) {
        if (!city.network->rules.tweak_more_ports || records.size() >= max_ship_records) {
            VLM_LOG("city", debug, "port at dock ({}, {}): all {} ship records in use, no ship", dock_x, dock_y,
                    records.size());
            return -1;
        }
        records.emplace_back();
    }
    ShipRecord& r = records[i];
    r.in_use = 1;
    r.dock_x = s16(dock_x);
    r.dock_y = s16(dock_y);
    r.cargo = 1;
    r.dock_direction = s16(dock_direction);
    // A port without a route still keeps its record, because start_next plans the route afresh
    // before each voyage.
    plan_route(*city.network, r);
    VLM_LOG("city", debug, "ship record {}: dock ({}, {}) direction {}, entry ({}, {}), edge ({}, {})", i, dock_x,
            dock_y, dock_direction, r.entry_x, r.entry_y, r.edge_x, r.edge_y);
    return static_cast<int>(i);
}

void port_removed(GameState& state, int dock_x, int dock_y) {
    Ships& ships = state.ships;
    auto& records = ships.records;
    for (std::size_t i = 0; i < records.size(); ++i) {
        ShipRecord& r = records[i];
        if (r.dock_x != dock_x || r.dock_y != dock_y) continue;
        // Only the flag is cleared. The record stays in the list, because ships_tick still looks
        // it up while the ship sails out.
        r.in_use = 0;
        // Only a ship on a voyage turns; an idle one would otherwise set sail from where it last was.
        const bool under_way = ships.phase >= static_cast<std::int16_t>(ShipPhase::sailing_in);
        if (ships.ship_current >= 0 && static_cast<std::size_t>(ships.ship_current) == i && under_way) {
            set_phase(ships, ShipPhase::sailing_out);
            turn_to(ships, (r.inbound_heading + 4) & 7);
        }
    }
    // Only records at the end are dropped, so the indices of the others stay valid. The current
    // ship's record is kept even when unused. A negative ship_current converts to a huge number
    // and matches none.
    while (records.size() > original_ship_records && records.back().in_use == 0 &&
           static_cast<std::size_t>(ships.ship_current) != records.size() - 1)
        records.pop_back();
}

int find_lane(const City& city, int dock_x, int dock_y, int dock_direction) {
    return LaneProbe{*city.network, false}.find_lane({dock_x, dock_y}, dock_direction);
}

int port_direction(int rotation) {
    // The mask brings any number into 0 to 3, so rotation 6 counts as 2 and gives direction 7.
    constexpr std::array<int, 4> by_rotation = {5, 3, 7, 1};
    return by_rotation[static_cast<std::size_t>(rotation & 3)];
}

} // namespace vlm::sim::city
