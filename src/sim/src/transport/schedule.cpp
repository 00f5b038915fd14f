/*
 * Traces a vehicle's route over the network in simulated steps, lists its stops as schedule rows,
 * and rewrites stop fields and junction choices so that the route meets the wanted stops.
 * build_view follows the stored choices round once, while route_to lets many branches explore
 * until one reaches its target and then writes that branch's choices. The branches share one
 * working vehicle, one record of what the last step met and one step count, so a branch's state is
 * loaded before its step and stored afterwards. edit_schedule changes the listed rows, writes or
 * reroutes them, and then traces the schedule afresh for its answer. Errors leave a code and
 * return route_failed; route_none means that no route or stop was found.
 */
#include <vlm/sim/transport/schedule.hpp>

#include <algorithm>
#include <cstdlib>

#include <vlm/core/log.hpp>
#include <vlm/sim/transport/movement.hpp>

namespace vlm::sim::transport {

namespace {

constexpr int branches = 64;
// The last branch is set apart for the route settled so far. The search uses branches 0 to 62 and
// copies the base into branch 0 before each attempt.
constexpr int base_branch = 63;
constexpr int branch_visits = 64;
// Visit id of a start that is no stop. It lies above the stop ids, and apply_route passes over it.
constexpr int placeholder = 255;
// Wildcard for a target's platform or direction. It has the same number as placeholder but is
// never used as a visit id.
constexpr int any = 255;
// The three limits apply to the shared step count: on the way to the first stop, on a full round
// and in the search. The count has 16 bits, so a limit must stay below 65536 to be reached.
constexpr int first_stop_limit = 5000;
constexpr int round_limit = 20000;
constexpr int search_limit = 999;
// Covers the worst case in route_to for a train: five platforms, each tried with the wanted
// direction and then with any, make 10 attempts.
constexpr int attempts = 12;
// A day in units of 52 ticks, six to the hour: 24 * 6 = 144.
constexpr int day_units = 144;
constexpr int portal_wait = 12;
constexpr int fork_wait = 2;
constexpr int last_platform = 4;
// far_behind starts to drop branches once this many are busy.
constexpr int crowded_branches = 15;
// Set in the mark of a junction visit with a single exit, so that apply_route leaves the stored
// choice alone.
constexpr std::uint8_t no_write = 0x80;
// Departure values 0 to 11 are hours within half a day; this one stands for a stay of six units,
// one hour, instead.
constexpr std::uint8_t stop_hour_nibble = 14;
constexpr int station_cells = 7;
/// The platform of each station cell.
constexpr int cell_platform[station_cells] = {0, 1, 2, 2, 3, 4, 4};
/// The stage-word bits of platforms 0..4.
constexpr unsigned platform_mask[last_platform + 1] = {1, 4, 64, 256, 4096};

// Stop-field columns of the station and bus-stop rows.
constexpr std::uint64_t turn_column = 34;
constexpr std::uint64_t departure_column = 42;

// One stop or junction on a route. An id below stop_limit is a stop; above it comes stop_limit
// plus the junction record. For a stop, info holds the platform in the high four bits and the
// direction in the low ones; for a junction it holds a single direction. The mark is what
// apply_route writes: the turn for a stop, the choice for a junction.
struct Visit {
    std::uint8_t id = 0;
    std::uint8_t info = 0;
    std::uint16_t time = 0;
    // Counts repeated passes of the same junction exit during a trace, so the visit list does not
    // grow with each lap.
    std::uint8_t passes = 0;
    // Set by the search when the same stop or junction is met again; one more meeting then ends
    // that branch.
    bool seen = false;
    std::uint8_t mark = 0;
};

// A dead branch keeps its visits: later branches still compare against them, and free_branch does
// not hand it out again during the same search.
struct Branch {
    std::array<Visit, branch_visits> visits{};
    int count = 0;
    bool dead = false;
    Vehicle state;
};

/// What the last step met.
struct StepFound {
    int stop = -1;
    int platform = 0;
    int wait = 0;
    bool junction = false;
    int entry = 0;
    // Indexed by choice number, -1 where there is no exit. A train uses the first two entries, a
    // bus up to three.
    std::array<int, 3> exits{-1, -1, -1};
    // False when the track ends beyond the stop, in which case stop_wait has already reversed the
    // vehicle.
    bool can_go_on = true;
};

/// A cell and level byte with the station and platform that cover it, sorted for lookup.
struct StationCell {
    std::uint32_t key = 0;
    std::uint8_t station = 0;
    std::uint8_t platform = 0;
    std::uint16_t order = 0;
};

// Packs row, column and the whole level byte, slope phase included: x 3, y 2 and level byte 0x41
// give 0x020341. A car partway up a slope therefore does not match a station on the flat.
std::uint32_t cell_key(int x, int y, std::uint8_t level) {
    return (static_cast<std::uint32_t>(y & 0xFF) << 16) | (static_cast<std::uint32_t>(x & 0xFF) << 8) | level;
}

// Turns the vehicle end for end: cars and motion swap order and each direction turns by half a
// circle, 1 to 5 and 5 to 1. Motion holds one entry more than the car cells. Applied twice it
// restores the vehicle, which trace_to_first_stop depends on.
void reverse_state(Vehicle& v) {
    const auto n = static_cast<std::ptrdiff_t>(v.car_cells());
    std::reverse(v.cars.begin(), v.cars.begin() + n);
    std::reverse(v.motion.begin(), v.motion.begin() + n + 1);
    for (auto& d : v.motion)
        d = static_cast<std::uint8_t>((d - 4) & 7);
    v.flags ^= reversed_flag;
}

// The vehicle's number within its own group, used to find its bits in the packed stop and junction
// rows.
int train_index(unsigned slot) {
    if (slot >= Network::first_extra_bus) return static_cast<int>(slot - 32);
    if (slot >= Network::first_bus) return static_cast<int>(slot - Network::first_bus);
    return static_cast<int>(slot);
}

/// Calls `visit` (cell, platform) for each platform cell of a station, in cell order.
template <typename Visit>
void for_platform_cells(const Network& network, std::uint64_t r, Visit&& visit) {
    const RecordTable& st = network.stations;
    const bool masked = network.rules.fix_transport_station_track_field;
    const int direction = st.byte(r, 3) & 7;
    Cell at{st.byte(r, 0), st.byte(r, 1)};
    for (unsigned j = 0; j < station_cells; ++j) {
        // The step comes before the first read, so the station's stored cell lies just ahead of
        // its first platform cell.
        at = step_cell(network.tables, at.x, at.y, direction);
        const std::uint8_t stage = st.byte(r, 58 + j / 4);
        // Two bits per cell, four cells to a byte: with the rule on, cell 2 of the byte 0x60 gives
        // (0x60 >> 4) & 3 = 2. Without it the byte is shifted by j & 3 and not masked.
        const int field = masked ? (stage >> (2 * (j & 3))) & 3 : stage >> (j & 3);
        // A zero field ends the station, whereas 3 only skips this cell and lets the walk go on.
        if (field == 0) break;
        if (field != 3) visit(at, cell_platform[j]);
    }
}

/// Whether the station has platform p: its stage word names the platforms by the rows they lie
/// on, whatever the walk over its cells finds.
bool has_platform(const Network& network, int station, int platform) {
    const RecordTable& st = network.stations;
    if (station < 0 || static_cast<std::uint64_t>(station) >= st.rows || platform < 0 || platform > last_platform)
        return false;
    const auto r = static_cast<std::uint64_t>(station);
    // A first byte of zero marks an unused row.
    if (st.byte(r, 0) == 0) return false;
    // The two stage bytes form one word, so platform 2 is bit 6 of byte 58 and platform 3, mask
    // 256, is bit 0 of byte 59.
    const unsigned word = st.byte(r, 59) * 256u + st.byte(r, 58);
    return (word & platform_mask[platform]) != 0;
}

/// The station's next platform above (`step_by` 1) or below (-1) `platform`; -1 when none.
int next_platform(const Network& network, int station, int platform, int step_by) {
    for (int p = platform + step_by; p >= 0 && p <= last_platform; p += step_by)
        if (has_platform(network, station, p)) return p;
    return -1;
}

} // namespace

// Leaves out the slots from first_project_train up to first_extra_bus and those past the end.
// Callers test this before they index the vehicles.
bool has_schedule(unsigned slot) {
    return slot < Network::first_project_train || (slot >= Network::first_extra_bus && slot < Network::vehicle_count);
}

// Working data of one Machine. Reads go through read and changes through write, which is null for
// a mere view. When both name the same network, a later route sees the choices an earlier one
// wrote.
struct Machine::State {
    const Network& read;
    Network* write;
    unsigned slot;
    bool train;
    bool extra;
    int index;
    int stop_limit; ///< visit ids below are stops; from here on junction records
    // The one vehicle that gets stepped. It stands for whichever branch is being worked on.
    Vehicle vehicle;
    // The vehicle as it was at construction, from which build_view and route_rows start over.
    Vehicle saved;
    // Time of day at construction in units of 52 ticks: hour 8, tick 104 gives 8 * 6 + 2 = 50.
    int start = 0;
    int hour = 0;
    int tick = 0;
    // Steps taken since the last reset. It also drives the clock, so resetting it sets the
    // simulated time back to the start.
    std::uint16_t count = 0;
    std::array<Branch, branches> branch{};
    int target_stop = -1, target_platform = any, target_direction = any;
    StepFound found;
    // Stops at which routes found by this machine begin or end. apply_route leaves the departure
    // fields of these alone.
    std::array<int, 3> ends{placeholder, placeholder, placeholder};
    int end_count = 0;
    ScheduleRows rows{};
    int row_count = 0;
    ScheduleError error = ScheduleError::none;
    // Sized for the full station table, so filling it needs no allocation and cannot run over.
    std::array<StationCell, Network::station_rows * station_cells> cells{};
    std::size_t cell_count = 0;

    State(const Network& r, Network* w, unsigned s, int h, int t)
        : read(r), write(w), slot(s), train(!is_bus_slot(s)), extra(s >= Network::first_extra_bus),
          index(train_index(s)), stop_limit(is_bus_slot(s) ? 40 : 60), hour(h), tick(t) {
        // A slot past the table leaves the default vehicle in place instead of reading beyond the
        // end.
        if (s < Network::vehicle_count) vehicle = r.vehicles[s];
        saved = vehicle;
        start = h * 6 + t / 52;
        index_stations();
    }

    /// The station cells in table order, so that a cell finds the first station that covers it.
    void index_stations() {
        const RecordTable& st = read.stations;
        for (std::uint64_t r = 0; r < st.rows; ++r) {
            // The first unused row ends the table, so used rows must lie together from row 0.
            if (st.byte(r, 0) == 0) break;
            const std::uint8_t level = st.byte(r, 2);
            for_platform_cells(read, r, [&](Cell at, int p) {
                cells[cell_count] = {cell_key(at.x, at.y, level), static_cast<std::uint8_t>(r),
                                     static_cast<std::uint8_t>(p), static_cast<std::uint16_t>(cell_count)};
                ++cell_count;
            });
        }
        // Sorted in place by cell, table order kept among the stations of one cell.
        std::sort(cells.begin(), cells.begin() + static_cast<std::ptrdiff_t>(cell_count),
                  [](const StationCell& a, const StationCell& b) {
                      return a.key != b.key ? a.key < b.key : a.order < b.order;
                  });
    }

    const StationCell* station_at(Car car) const {
        const std::uint32_t key = cell_key(car.x, car.y, car.level_dir);
        const auto end = cells.begin() + static_cast<std::ptrdiff_t>(cell_count);
        const auto it =
            std::lower_bound(cells.begin(), end, key, [](const StationCell& c, std::uint32_t k) { return c.key < k; });
        return it != end && it->key == key ? &*it : nullptr;
    }

    bool fail(ScheduleError e) {
        error = e;
        return false;
    }

    StopEntry entry(int stop) const {
        // Negative means no stop and gets a default entry, since the cast below would turn it into
        // a huge row number.
        if (stop < 0) return {};
        return read.stop_entry(slot, static_cast<std::uint64_t>(stop));
    }

    bool is_stop_id(int id) const { return id < stop_limit; }

    // The visits themselves stay in memory; a count of zero makes them unreachable.
    void reset_branches() {
        for (Branch& b : branch) {
            b.count = 0;
            b.dead = false;
        }
        count = 0;
    }

    // The cell move: the movement's next position without vehicles and crossings.
    int cell_move(Position& p) {
        // Finds where the head goes next without moving the cars. The position changes only with a
        // result of free; for a dead end or a portal it stays as it was. On the way it records the
        // junction, the entry direction and the exits in found, which the junction methods read
        // afterwards.
        found.junction = false;
        found.exits = {-1, -1, -1};
        // The low four bits of the level byte are the level and the high four the phase on a
        // slope.
        int level = p.level & 15;
        int phase = p.level >> 4;
        const int d = p.direction & 7;
        found.entry = d;
        const std::uint8_t t0 = read.piece_at(p.x, p.y, level);
        const int k0 = read.piece_kind(t0);
        // A head on a cell of this kind waits there: free comes back with the position unchanged
        // while the cars close up. Once the last car has reached the same cell the answer is
        // portal. The portal flag skips this block, so that the vehicle can drive out again.
        if (k0 == -1 && (vehicle.flags & portal_flag) == 0) {
            const Car last = vehicle.cars[static_cast<std::size_t>(vehicle.car_cells() - 1)];
            if (last.x == p.x && last.y == p.y && last.level_dir == p.level) return next::portal;
            return next::free;
        }
        const Cell n = step_cell(read.tables, p.x, p.y, d);
        bool descending = false;
        // Phase 4 is the top of a rising slope, so the next cell is looked up one level higher. In
        // the other branch an empty cell ahead means the way may lead down, and the cell below is
        // entered at its top, phase 4.
        if (is_slope_kind(k0) && slope_rise(read, k0, t0, d) > 0 && phase == 4) {
            phase = 0;
            level += 1;
        } else if (read.kind_at(n.x, n.y, level) == 0 && level > 0) {
            phase = 4;
            level -= 1;
            descending = true;
        }
        const std::uint8_t t1 = read.piece_at(n.x, n.y, level);
        const int k1 = read.piece_kind(t1);
        if (!descending) {
            if (is_slope_kind(k1)) {
                // A slope that runs on over a level boundary wraps the phase: phase 4 with a rise
                // of 1 makes 5 and becomes phase 1 a level higher, while phase 1 with a rise of -1
                // makes 0 and becomes phase 4 a level lower.
                phase += slope_rise(read, k1, t1, d);
                if (phase < 1) {
                    phase = 4;
                    level -= 1;
                } else if (phase >= 5) {
                    phase = 1;
                    level += 1;
                }
            } else {
                // Onto a piece that is no slope, a phase above 1 rounds up to the next level; 0
                // and 1 stay on this one.
                if (phase > 1) level += 1;
                phase = 0;
            }
        }
        // The steps above can leave the range of the track levels, so the level is brought back
        // before it is packed.
        level = std::clamp(level, 0, static_cast<int>(MapLayers::track_levels) - 1);
        const auto level_byte = static_cast<std::uint8_t>(((phase & 15) << 4) | level);
        if (k1 == -1) {
            p = {n.x, n.y, level_byte, d};
            return next::free;
        }
        if (k1 <= 0) return next::dead_end;
        // An exit of -1 means the piece cannot be entered from this side. Values 32 to 47 mark a
        // choice of exits, with the main direction in the low three bits.
        const int e = piece_exit(read, piece_class(vehicle.model), t1, d);
        if (e == -1) return next::dead_end;
        found.junction =
            train ? t1 >= Network::first_switch_piece && t1 <= Network::last_switch_piece : t1 == Network::switch_piece;
        if (e >= 32 && e <= 47) {
            const int e0 = e & 7;
            if (train) {
                found.exits[0] = e0;
                // A train's second exit lies one eighth of a turn beside the first, on the side
                // the piece number decides: from exit 1 it is 2 for pieces up to 87 and 0 above.
                found.exits[1] = (t1 <= 87 ? e0 + 1 : e0 - 1) & 7;
            } else {
                // A bus may take the main exit or a quarter turn to either side, so main exit 1
                // also offers 3 and 7. Exits where the road does not continue stay at -1, and the
                // index kept is the stored choice number.
                const int candidates[3] = {e0, (e0 + 2) & 7, (e0 - 2) & 7};
                for (int k = 0; k < 3; ++k)
                    if (road_continues(read, n.x, n.y, level, candidates[k]))
                        found.exits[static_cast<std::size_t>(k)] = candidates[k];
            }
        }
        p = {n.x, n.y, level_byte, e & 7};
        return next::free;
    }

    /// The stop the vehicle stands at, with its platform; -1 when none.
    int stop_here(int& platform) const {
        platform = 0;
        const Vehicle& v = vehicle;
        if (!train) {
            if ((v.motion[0] & 1) == 0) return -1;
            return read.stop_record_at(v.cars[0]);
        }
        // With 5 cars the middle is index 2 and with 4 it is index 1; the clamp covers a count of
        // zero.
        const int middle = std::clamp((v.car_count - 1) / 2, 0, 4);
        const std::uint8_t d = v.motion[static_cast<std::size_t>(middle)];
        if ((d & 1) == 0) return -1;
        const int n = std::min<int>(v.car_count, 6);
        for (int k = 0; k < n; ++k)
            if (v.motion[static_cast<std::size_t>(k)] != d) return -1;
        const StationCell* c = station_at(v.cars[static_cast<std::size_t>(middle)]);
        if (c == nullptr) return -1;
        platform = c->platform;
        return c->station;
    }

    // Units to wait at a stop from the simulated time. At hour 10, unit 60, a departure with pm 1
    // and nibble 2 is due at 72 + 12 = 84 and gives 24. A departure due right now waits the full
    // 144, and values above 11 other than 14 do not wait.
    int wait_at(int stop) const {
        const StopEntry e = entry(stop);
        if (e.nibble > 11) return e.nibble == stop_hour_nibble ? 6 : 0;
        const int now = tick / 52 + hour * 6;
        const int due = e.pm * 72 + e.nibble * 6;
        return now < due ? due - now : due - now + day_units;
    }

    /// The stop wait after a move: records the stop, tests whether the vehicle can go on from it and
    /// sets the stop timer.
    void stop_wait() {
        int platform = 0;
        const int stop = stop_here(platform);
        if (stop < 0) return;
        found.stop = stop;
        found.platform = platform;
        found.wait = wait_at(stop);
        // The end of the track is looked for ahead of the head, and vehicles with fewer cars look
        // farther: two cells for counts 0 and 2, one for 3 and 4, none for the rest.
        const int ahead = vehicle.car_count == 0 || vehicle.car_count == 2   ? 2
                          : vehicle.car_count == 3 || vehicle.car_count == 4 ? 1
                                                                             : 0;
        Position p = head_position(vehicle);
        for (int k = 0; k < ahead; ++k) {
            const Cell c = step_cell(read.tables, p.x, p.y, p.direction & 7);
            p.x = c.x;
            p.y = c.y;
        }
        // cell_move overwrites the junction data of the step just made, so found is put back after
        // this probe; otherwise the caller would treat the wrong cell as a junction.
        const StepFound keep = found;
        const bool blocked = cell_move(p) == next::dead_end;
        found = keep;
        found.can_go_on = !blocked;
        // Turning here lets the next move lead back out. Later code must not turn the vehicle
        // again for its turn bit, which is why trace tests can_go_on first.
        if (blocked) reverse_state(vehicle);
        // A wait is at most 144 units, so it fits the byte.
        vehicle.dwell = static_cast<std::uint8_t>(found.wait);
    }

    // Advances the working vehicle by one unit: it waits out a stop, counts down to the next move,
    // or moves one cell. A reversal at a dead end or portal uses up the step without a move.
    void step() {
        found = {};
        Vehicle& v = vehicle;
        if (v.dwell != 0) {
            --v.dwell;
            return;
        }
        if (v.trade[1] != 0) {
            --v.trade[1];
            return;
        }
        // trade[0] sets the pace: with 3 in it the vehicle moves once in four steps while it has
        // no stop to wait out.
        v.trade[1] = v.trade[0];
        Position p = head_position(v);
        const int r = cell_move(p);
        if (r == next::dead_end) {
            reverse_state(v);
            return;
        }
        // The flag keeps the next cell_move from seeing the same portal again. It is cleared after
        // the move that leads out.
        if (r == next::portal) {
            reverse_state(v);
            v.dwell = portal_wait;
            v.flags |= portal_flag;
            return;
        }
        // The trace must not take over the state that advance_cars sets, so the old value is put
        // back.
        const std::uint8_t keep_state = v.state;
        advance_cars(v, p);
        v.state = keep_state;
        v.flags = static_cast<std::uint8_t>(v.flags & ~portal_flag);
        stop_wait();
    }

    // wait_at reads hour and tick, so the tracing loops refresh them before a step. With start 50
    // and count 10 there are 60 units, which is hour 10, tick 0.
    void tick_clock() {
        const int units = count + start;
        hour = (units / 6) % 24;
        tick = (units % 6) * 52;
    }

    /// Appends a visit; false (error 2) when the branch is full.
    bool append(Branch& b, Visit visit) {
        // A branch holds 63 visits at most; the last place of the array stays unused.
        if (b.count >= branch_visits - 1) return fail(ScheduleError::table_full);
        b.visits[static_cast<std::size_t>(b.count++)] = visit;
        return true;
    }

    // Trains and buses keep their junctions in separate tables, matched by cell and level without
    // the slope phase.
    int junction_record_at(const Position& p) const {
        return train ? find_junction_record(read.switches, Network::switch_records, Network::switch_width, p.x, p.y,
                                            p.level & 15)
                     : find_junction_record(read.junctions, Network::junction_records, Network::junction_width, p.x,
                                            p.y, p.level & 15);
    }

    // One bit per train from the record's fourth byte on: train 10 has bit 2 of byte 3 + 1 = 4. A
    // set bit means the second exit.
    bool train_choice(int record) const {
        const std::size_t at =
            static_cast<std::size_t>(record) * Network::switch_width + 3 + static_cast<std::size_t>(index / 8);
        return ((read.switches[at] >> (index & 7)) & 1) != 0;
    }

    // Returns 0, 1 (a loop) or route_failed.
    int pass_junction(int b) {
        // Sends the vehicle the way its stored choice says and notes the visit. It must follow a
        // step that met a junction, since entry and exits come from found.
        const Position p = head_position(vehicle);
        const int record = junction_record_at(p);
        int leave = p.direction & 7;
        if (train) {
            if (record < 0) {
                VLM_LOG("transport", warn, "route trace: junction piece without AP record at ({}, {})", p.x, p.y);
                return 0;
            }
            if (found.exits[1] >= 0 && train_choice(record)) leave = found.exits[1];
        } else {
            if (record < 0) return 0;
            const int d = found.entry;
            // A bus has two bits per odd entry direction: entry 5 masks to 4 and reads bits 4 and
            // 5. The remainder by 3 folds a stored 3 back to 0.
            const int choice = (read.junction_choice(static_cast<std::uint64_t>(record), slot) >> (d & 6)) & 3;
            int k = choice % 3;
            int tries = 0;
            // If the chosen exit does not exist, the next number that does is taken, going round
            // from 2 to 0.
            while (found.exits[static_cast<std::size_t>(k)] < 0 && tries < 3) {
                k = (k + 1) % 3;
                ++tries;
            }
            if (found.exits[static_cast<std::size_t>(k)] < 0) return fail(ScheduleError::no_exit), route_failed;
            leave = found.exits[static_cast<std::size_t>(k)];
        }
        // The first motion entry is the direction of the head, so setting it decides the next
        // move.
        vehicle.motion[0] = static_cast<std::uint8_t>(leave);
        Branch& br = branch[static_cast<std::size_t>(b)];
        const auto id = static_cast<std::uint8_t>(stop_limit + record);
        // Leaving the same junction the same way again only raises a counter. When that is full,
        // the caller is told the vehicle goes round without end.
        for (int i = 0; i < br.count; ++i) {
            Visit& visit = br.visits[static_cast<std::size_t>(i)];
            if (visit.id != id || visit.info != leave) continue;
            if (visit.passes == 255) return 1;
            ++visit.passes;
            return 0;
        }
        return append(br, {id, static_cast<std::uint8_t>(leave), 0, 0, false, 0}) ? 0 : route_failed;
    }

    bool turn_bit(int stop) const { return entry(stop).turn != 0; }

    bool same_head(const Position& a, const Position& b) const {
        return a.x == b.x && a.y == b.y && a.direction == b.direction;
    }

    /// Steps to the first stop; 0 at a stop, `route_none` when the vehicle circles without one.
    int trace_to_first_stop() {
        const bool modern = read.rules.modern;
        // A vehicle that is waiting already stands at a stop, so nothing is stepped. Under the
        // modern rule a wait with the portal flag set is not taken for a stop, and the vehicle is
        // traced on.
        if (vehicle.dwell != 0 && !((vehicle.flags & portal_flag) != 0 && modern)) {
            int platform = 0;
            int stop = stop_here(platform);
            // A train may be standing turned round at its stop, so the lookup is repeated from its
            // other end. The second reversal restores the vehicle whatever the lookup found.
            if (stop < 0 && train) {
                reverse_state(vehicle);
                stop = stop_here(platform);
                reverse_state(vehicle);
            }
            if (stop < 0) return fail(ScheduleError::no_exit), route_failed;
            found.stop = stop;
            found.platform = platform;
        } else {
            const Position origin = head_position(vehicle);
            bool moved = false;
            while (true) {
                step();
                if (++count > first_stop_limit) return fail(ScheduleError::step_limit), route_failed;
                if (found.junction && pass_junction(base_branch) == route_failed) return route_failed;
                if (found.stop >= 0) break;
                const Position now = head_position(vehicle);
                // The first steps may pass without a move, so the origin counts as a closed circle
                // only after the head has been somewhere else.
                if (!same_head(now, origin))
                    moved = true;
                else if (moved) {
                    rows = {};
                    row_count = 0;
                    return route_none;
                }
            }
        }
        // Leaves the vehicle facing the way it will depart, as trace does at each stop where it
        // turns.
        if (turn_bit(found.stop)) reverse_state(vehicle);
        return 0;
    }

    // Platform 2 and direction 5 pack to 2 * 16 + 5 = 37, or 0x25. The direction is that of the
    // head, so a turn must be made before this is called.
    std::uint8_t stop_info(int platform) const {
        return static_cast<std::uint8_t>(platform * 16 + (vehicle.motion[0] & 7));
    }

    // At a stop with no way on the wanted direction is ignored, and a platform or direction of 255
    // matches everything.
    bool is_target(int stop, int platform, int direction, bool can_go_on) const {
        return stop == target_stop && (target_platform == any || target_platform == platform) &&
               (target_direction == any || target_direction == direction || !can_go_on);
    }

    /// A full round from branch b: ends at the target after having been elsewhere, or at a stop met
    /// before.
    int trace(int b, bool elsewhere) {
        Branch& br = branch[static_cast<std::size_t>(b)];
        while (true) {
            // The clock goes first because a stop met in this step works out its wait from it.
            tick_clock();
            step();
            if (++count > round_limit) return fail(ScheduleError::step_limit), route_failed;
            if (found.junction) {
                const int r = pass_junction(b);
                if (r == 1) return 0;
                if (r == route_failed) return route_failed;
            }
            if (found.stop < 0) continue;
            // At the end of a track stop_wait has turned the vehicle already, and a second turn
            // would undo that.
            if (turn_bit(found.stop) && found.can_go_on) reverse_state(vehicle);
            const std::uint8_t info = stop_info(train ? found.platform : 0);
            bool seen = false;
            // The comparison runs before the new visit is appended, or it would find itself. Where
            // the vehicle cannot go on, stop and platform are enough and the direction is not
            // compared.
            for (int i = 0; i < br.count && !seen; ++i) {
                const Visit& v = br.visits[static_cast<std::size_t>(i)];
                seen = v.id == found.stop && (v.info >> 4) == (info >> 4) &&
                       (!found.can_go_on || (v.info & 15) == (info & 15));
            }
            if (!append(br, {static_cast<std::uint8_t>(found.stop), info, count, 0, false, 0})) return route_failed;
            br.state = vehicle;
            const bool at_target = found.stop == target_stop && (!train || (info >> 4) == target_platform) &&
                                   (info & 15) == target_direction;
            // A start at the target does not count as an arrival until another stop, or another
            // platform or direction of this one, has come in between.
            if (at_target && elsewhere) return 0;
            if (!at_target) elsewhere = true;
            if (seen) return 0;
        }
    }

    // An unused branch has no visits, so a search branch must keep at least one; this is why the
    // start gets a placeholder visit.
    int free_branch() const {
        for (int b = 0; b < base_branch; ++b)
            if (branch[static_cast<std::size_t>(b)].count == 0 && !branch[static_cast<std::size_t>(b)].dead) return b;
        return -1;
    }

    /// A free branch taking branch a's visits and the vehicle as it stands, two units later; null
    /// (error 2) when every branch is busy.
    Branch* fork_of(int a) {
        const int f = free_branch();
        if (f < 0) {
            error = ScheduleError::table_full;
            return nullptr;
        }
        const Branch& br = branch[static_cast<std::size_t>(a)];
        Branch& fork = branch[static_cast<std::size_t>(f)];
        fork.visits = br.visits;
        fork.count = br.count;
        fork.dead = false;
        fork.state = vehicle;
        // The extra wait puts a fork behind the branch it came from, so of two equal ways the one
        // already stored tends to arrive first.
        fork.state.dwell = static_cast<std::uint8_t>(fork.state.dwell + fork_wait);
        return &fork;
    }

    /// Records a stop visit on branch a; 128 + a at the target, 1 for a loop, route_failed.
    int record_stop(int a, int stop, int platform) {
        bool seen = false;
        if (stop != placeholder) {
            // Looks through the search branches, dead ones included. The first repeat of a stop
            // and platform is allowed and marks the earlier visits; a further one finds the mark
            // and ends the branch.
            for (int b = 0; b < base_branch; ++b) {
                Branch& br = branch[static_cast<std::size_t>(b)];
                for (int i = 0; i < br.count; ++i) {
                    Visit& v = br.visits[static_cast<std::size_t>(i)];
                    if (v.id != stop || (v.info >> 4) != platform) continue;
                    if (v.seen) return 1;
                    v.seen = true;
                    seen = true;
                }
            }
        }
        const bool turn = stop != placeholder && turn_bit(stop);
        if (turn) reverse_state(vehicle);
        Branch& br = branch[static_cast<std::size_t>(a)];
        const std::uint8_t info = stop_info(platform);
        // The visit is noted after the turn, with the turn as its mark, so apply_route writes the
        // same turn back if this branch wins.
        if (!append(br, {static_cast<std::uint8_t>(stop), info, count, 0, false, static_cast<std::uint8_t>(turn)}))
            return route_failed;
        if (is_target(stop, platform, info & 15, found.can_go_on)) return 128 + a;
        if (seen || stop == placeholder) return 0;
        // On the first visit a second branch tries the stop with the opposite turn. Its visit gets
        // the reverse direction, 0x21 becoming 0x25, and its mark is flipped to match.
        Branch* fork = fork_of(a);
        if (fork == nullptr) return route_failed;
        reverse_state(fork->state);
        Visit& last = fork->visits[static_cast<std::size_t>(fork->count - 1)];
        last.info = static_cast<std::uint8_t>((last.info & 0xF0) | ((last.info + 4) & 7));
        last.mark = static_cast<std::uint8_t>(last.mark ^ 1);
        return 0;
    }

    /// Copies branch a with its head turned to `direction` and `mark` on its last visit. A train's
    /// junction visit names the exit it leaves by; a bus's keeps its entry direction.
    bool fork_to(int a, int direction, std::uint8_t mark) {
        Branch* fork = fork_of(a);
        if (fork == nullptr) return false;
        fork->state.motion[0] = static_cast<std::uint8_t>(direction);
        Visit& last = fork->visits[static_cast<std::size_t>(fork->count - 1)];
        if (train) last.info = static_cast<std::uint8_t>(direction);
        last.mark = mark;
        return true;
    }

    /// Marks earlier visits of a junction seen; 1 when one was seen already. `earlier`, when
    /// given, tells whether there was any.
    int mark_junction(std::uint8_t id, int info, bool* earlier = nullptr) {
        for (int b = 0; b < base_branch; ++b) {
            Branch& br = branch[static_cast<std::size_t>(b)];
            for (int i = 0; i < br.count; ++i) {
                Visit& v = br.visits[static_cast<std::size_t>(i)];
                if (v.id != id || (info >= 0 && v.info != info)) continue;
                if (v.seen) return 1;
                v.seen = true;
                if (earlier != nullptr) *earlier = true;
            }
        }
        return 0;
    }

    Cell stop_cell(int stop) const {
        const RecordTable& table = train ? read.stations : read.bus_stops;
        if (stop < 0 || static_cast<std::uint64_t>(stop) >= table.rows) return {};
        return {table.byte(static_cast<std::uint64_t>(stop), 0), table.byte(static_cast<std::uint64_t>(stop), 1)};
    }

    /// Whether a crowded search drops branch b, whose head is far from the target.
    bool far_behind(int b) const {
        // The base branch holds the route so far and is never one of the search's own.
        int busy = 0;
        for (int o = 0; o < base_branch; ++o)
            if (branch[static_cast<std::size_t>(o)].count > 0 && !branch[static_cast<std::size_t>(o)].dead) ++busy;
        // With fewer busy branches nothing is dropped, and the distances need not be worked out.
        if (busy < crowded_branches) return false;
        const Cell goal = stop_cell(target_stop);
        const Position head = head_position(vehicle);
        // Distance is counted as columns plus rows between the head and the target stop.
        const int mine = std::abs(head.x - goal.x) + std::abs(head.y - goal.y);
        int nearest = -1;
        for (int o = 0; o < base_branch; ++o) {
            const Branch& br = branch[static_cast<std::size_t>(o)];
            if (o == b || br.count == 0 || br.dead) continue;
            const Visit& last = br.visits[static_cast<std::size_t>(br.count - 1)];
            // A branch takes part only if its last visit is a junction, whose cell stands in the
            // first two bytes of the junction record. These are the road junctions, and the method
            // is called on the bus path alone.
            if (last.id == placeholder || is_stop_id(last.id)) continue;
            const std::size_t at = static_cast<std::size_t>(last.id - stop_limit) * Network::junction_width;
            const int dist = std::abs(read.junctions[at] - goal.x) + std::abs(read.junctions[at + 1] - goal.y);
            if (nearest < 0 || dist < nearest) nearest = dist;
        }
        // Two cells of slack are allowed: with the nearest rival at 10, a branch at 12 stays and
        // one at 13 is dropped. Without a rival to compare, the branch stays.
        return nearest >= 0 && mine > nearest + 2;
    }

    /// A junction met by branch b in the search; false when the branch dies, with `failed` on error.
    bool search_junction(int b, bool& failed) {
        const Position p = head_position(vehicle);
        const int record = junction_record_at(p);
        if (train) {
            if (record < 0) {
                VLM_LOG("transport", warn, "route trace: junction piece without AP record at ({}, {})", p.x, p.y);
                return true;
            }
            const int e0 = found.exits[0] < 0 ? p.direction & 7 : found.exits[0];
            const int e1 = found.exits[1];
            const bool bit = train_choice(record);
            // The branch itself follows the stored choice and the fork takes the other exit, so
            // the route in force is explored first.
            const int take = bit && e1 >= 0 ? e1 : e0;
            const int other = take == e0 ? e1 : e0;
            const auto id = static_cast<std::uint8_t>(stop_limit + record);
            bool other_seen = false;
            // An earlier visit that left by the other exit means that way is explored already and
            // needs no second fork.
            for (int o = 0; o < base_branch && other >= 0; ++o) {
                const Branch& br = branch[static_cast<std::size_t>(o)];
                for (int i = 0; i < br.count; ++i)
                    if (br.visits[static_cast<std::size_t>(i)].id == id &&
                        br.visits[static_cast<std::size_t>(i)].info == other)
                        other_seen = true;
            }
            // A train may come through the same junction twice in a search; the third time the
            // branch ends here.
            if (mark_junction(id, -1) == 1) return false;
            // With one exit there is nothing to choose, so the stored bit must not be rewritten
            // for this visit.
            const auto flag = static_cast<std::uint8_t>(e1 < 0 ? no_write : 0);
            vehicle.motion[0] = static_cast<std::uint8_t>(take);
            if (!append(branch[static_cast<std::size_t>(b)],
                        {id, static_cast<std::uint8_t>(take), 0, 0, false, static_cast<std::uint8_t>(bit | flag)})) {
                failed = true;
                return false;
            }
            if (e1 >= 0 && !other_seen && !fork_to(b, other, static_cast<std::uint8_t>((bit ? 0 : 1) | flag))) {
                failed = true;
                return false;
            }
            return true;
        }
        if (record < 0) return true;
        const int d = found.entry;
        // Exits in the order tried, with the choice that names each.
        const int order[3] = {0, 2, 1};
        // Only odd entry directions have stored choice bits; an even one starts from choice 0.
        int choice = (d & 1) == 0 ? 0 : (read.junction_choice(static_cast<std::uint64_t>(record), slot) >> (d & 6)) & 3;
        choice %= 3;
        int tries = 0;
        while (found.exits[static_cast<std::size_t>(choice)] < 0 && tries < 3) {
            choice = (choice + 1) % 3;
            ++tries;
        }
        if (found.exits[static_cast<std::size_t>(choice)] < 0) {
            failed = true;
            return fail(ScheduleError::no_exit);
        }
        int exits = 0;
        for (const int e : found.exits)
            if (e >= 0) ++exits;
        // Several exits may call for forks, so a full table fails here, before visits are marked
        // or added.
        if (exits >= 2 && free_branch() < 0) {
            failed = true;
            return fail(ScheduleError::table_full);
        }
        const bool dropped = far_behind(b);
        if (dropped) return false;
        const auto id = static_cast<std::uint8_t>(stop_limit + record);
        bool earlier = false;
        if (mark_junction(id, d, &earlier) == 1) return false;
        vehicle.motion[0] = static_cast<std::uint8_t>(found.exits[static_cast<std::size_t>(choice)]);
        // The visit stores the entry direction and the choice, the pair set_junction_choice needs
        // to find and set the two bits.
        if (!append(branch[static_cast<std::size_t>(b)],
                    {id, static_cast<std::uint8_t>(d), 0, 0, false, static_cast<std::uint8_t>(choice)})) {
            failed = true;
            return false;
        }
        // A junction met before by this entry has had its other exits forked then.
        if (exits < 2 || earlier) return true;
        // The remaining exits each get a branch of their own, marked with the choice number that
        // leads there.
        for (const int k : order) {
            if (k == choice || found.exits[static_cast<std::size_t>(k)] < 0) continue;
            if (!fork_to(b, found.exits[static_cast<std::size_t>(k)], static_cast<std::uint8_t>(k))) {
                failed = true;
                return false;
            }
        }
        return true;
    }

    // Turns a stop visit into a schedule row, with its kind of stop read from the stop entry. The
    // method returns nothing, so a full table shows only in error, which the loop in list_rows
    // watches.
    void add_row(const Visit& v, int time, bool first, int& offset) {
        if (row_count >= static_cast<int>(schedule_rows)) {
            error = ScheduleError::table_full;
            return;
        }
        ScheduleRow& row = rows[static_cast<std::size_t>(row_count++)];
        row.station = v.id;
        row.platform = static_cast<std::uint8_t>(v.info >> 4);
        row.direction = static_cast<std::uint8_t>(v.info & 15);
        // With start 50, time 20 and no offset the arrival is 70 / 6 = 11 o'clock.
        const int arrival = ((time + start + offset) / 6) % 24;
        row.arrival = static_cast<std::uint8_t>(arrival);
        const StopEntry e = entry(v.id);
        if (e.nibble == stop_hour_nibble) {
            row.flags = ScheduleRow::stops_one_hour;
            row.departure = static_cast<std::uint8_t>((arrival + 1) % 24);
        } else if (e.nibble == ScheduleRow::passes) {
            row.flags = 0;
            row.departure = ScheduleRow::passes;
        } else {
            row.flags = ScheduleRow::departs;
            // Nibble 3 with pm 1 is 15 o'clock. A fixed departure also ends the shift carried over
            // from the round before, so the offset goes back to 0.
            row.departure = static_cast<std::uint8_t>((e.nibble + 12 * e.pm) % 24);
            offset = 0;
        }
        // A turn where the vehicle would pass makes it stop there for the turn.
        if (e.turn != 0)
            row.flags = static_cast<std::uint8_t>(row.flags == 0 ? ScheduleRow::stops_one_hour | ScheduleRow::turns
                                                                 : row.flags + ScheduleRow::turns);
        if (first) row.flags = static_cast<std::uint8_t>(row.flags | ScheduleRow::first_station);
    }

    /// Lists the stop visits of the base branch from the first station, going round once.
    void list_rows(int first, int direction) {
        rows = {};
        row_count = 0;
        const Branch& br = branch[base_branch];
        int at = 0;
        // Without a first station the list simply begins at the first visit and does not wrap.
        const bool from_first = first != placeholder;
        if (from_first) {
            at = -1;
            for (int i = 0; i < br.count && at < 0; ++i) {
                const Visit& v = br.visits[static_cast<std::size_t>(i)];
                if (is_stop_id(v.id) && v.id == first && (v.info & 15) == direction) at = i;
            }
            // A first station that is not on the route gives an empty list; schedule_view then
            // asks again without one.
            if (at < 0) return;
        }
        int offset = 0;
        int last = -1;
        // The number of visits handled bounds the loop even when the list wraps.
        for (int handled = 0; handled < br.count && error == ScheduleError::none;) {
            if (at >= br.count) {
                if (!from_first || last < 0) break;
                const Visit& end = br.visits[static_cast<std::size_t>(last)];
                int equal = 0;
                // At the end of the visits the list goes on after the earliest visit equal to the
                // last one listed. That last visit matches itself, so the search cannot run off
                // the end.
                while (br.visits[static_cast<std::size_t>(equal)].id != end.id ||
                       br.visits[static_cast<std::size_t>(equal)].info != end.info)
                    ++equal;
                // Only the visit itself was found, so the trace did not close into a round and
                // there is nothing to continue with.
                if (equal == last) break;
                // Adds the length of a round to later times: from 100 back to 20 the offset grows
                // by 80, and the hours run on instead of jumping back.
                offset += end.time - br.visits[static_cast<std::size_t>(equal)].time;
                at = equal + 1;
                continue;
            }
            const Visit& v = br.visits[static_cast<std::size_t>(at)];
            ++handled;
            if (is_stop_id(v.id)) {
                // A stop listed already closes the round.
                const bool again = std::any_of(rows.begin(), rows.begin() + row_count, [&](const ScheduleRow& r) {
                    return r.station == v.id && r.platform == (v.info >> 4) && r.direction == (v.info & 15);
                });
                if (again) break;
                add_row(v, v.time, from_first && row_count == 0, offset);
                last = at;
            }
            ++at;
        }
    }

    // Traces the current schedule without writing. It resets the branches, the vehicle and the
    // error first, so it can be called twice on one machine. The result is 0 with rows, route_none
    // with none, and route_failed on an error.
    int build_view(int first, int direction) {
        reset_branches();
        vehicle = saved;
        error = ScheduleError::none;
        rows = {};
        row_count = 0;
        const int r = trace_to_first_stop();
        if (r != 0) return r;
        Branch& base = branch[base_branch];
        const std::uint8_t info = stop_info(train ? found.platform : 0);
        if (!append(base, {static_cast<std::uint8_t>(found.stop), info, count, 0, false, 0})) return route_failed;
        base.state = vehicle;
        // The first stop, with its platform and direction, becomes the target, so the trace ends
        // when the vehicle comes back to it.
        target_stop = found.stop;
        target_platform = info >> 4;
        target_direction = info & 15;
        if (trace(base_branch, false) == route_failed) return route_failed;
        list_rows(first, direction);
        if (error != ScheduleError::none) return route_failed;
        return row_count == 0 ? route_none : 0;
    }

    // Changes one vehicle's bits in a shared byte and keeps those of the others. Vehicle 5 has bit
    // 5 of the first byte at width 1, and the upper half of the third byte at width 4.
    void write_bits(int stop, std::uint64_t column, int width, unsigned mask, unsigned value) {
        const RecordTable& table = train ? read.stations : read.bus_stops;
        if (write == nullptr || stop < 0 || static_cast<std::uint64_t>(stop) >= table.rows) {
            VLM_LOG("transport", warn, "schedule router: station {} outside the table, write skipped", stop);
            return;
        }
        RecordTable& out = train ? write->stations : write->bus_stops;
        const auto v = static_cast<unsigned>(index);
        const std::uint64_t at = column + (width == 1 ? v / 8 : v / 2);
        const unsigned shift = width == 1 ? v % 8 : (v % 2) * 4;
        const auto row = static_cast<std::uint64_t>(stop);
        const unsigned old = out.byte(row, at);
        out.set_byte(row, at, static_cast<std::uint8_t>((old & ~(mask << shift)) | ((mask & value) << shift)));
    }

    void write_extra(int stop, int turn, int departure) {
        if (write == nullptr || stop < 0 ||
            !write->set_stop_entry(slot, static_cast<std::uint64_t>(stop), turn, departure, -1))
            VLM_LOG("transport", warn, "schedule router: bus stop {} outside the table, write skipped", stop);
    }

    // Stores one branch's decision at a junction: a single bit for a train, two bits per odd entry
    // direction for a bus. Entry 5 gives shift 4, the same place pass_junction reads. An even
    // entry has no bits and is left out.
    void set_junction_choice(int record, int choice, int entry_direction) {
        if (write == nullptr || record < 0) {
            VLM_LOG("transport", warn, "schedule router: junction record {} not written", record);
            return;
        }
        const auto r = static_cast<std::size_t>(record);
        if (train) {
            if (r >= Network::switch_records) return;
            std::uint8_t& byte = write->switches[r * Network::switch_width + 3 + static_cast<std::size_t>(index / 8)];
            const unsigned bit = 1u << (index & 7);
            byte = static_cast<std::uint8_t>((choice & 1) != 0 ? byte | bit : byte & ~bit);
            return;
        }
        if ((entry_direction & 1) == 0 || r >= Network::junction_records) return;
        const unsigned shift = static_cast<unsigned>((entry_direction >> 1) & 3) * 2;
        const unsigned old = write->junction_choice(r, slot);
        const auto value =
            static_cast<std::uint8_t>((old & ~(3u << shift)) | ((static_cast<unsigned>(choice) & 3) << shift));
        set_pb_field_byte(*write, r, slot, value);
    }

    bool is_end(int id) const { return std::find(ends.begin(), ends.end(), id) != ends.end(); }

    // Writes the visits from first up to, but not including, end into the network, so that the
    // vehicle follows this branch from now on.
    void apply_route(int b, int first, int end) {
        const Branch& br = branch[static_cast<std::size_t>(b)];
        for (int i = first; i < end; ++i) {
            const Visit& v = br.visits[static_cast<std::size_t>(i)];
            VLM_LOG("transport", trace, "router: apply entry {} st {} b1 {} choice {}", i, v.id, v.info, v.mark);
            if (v.id == placeholder) continue;
            if (is_stop_id(v.id)) {
                // End stops and stops where the vehicle turns get only their turn written; their
                // departure time stays as the player set it.
                if (is_end(v.id) || v.mark != 0) {
                    if (extra)
                        write_extra(v.id, v.mark & 1, -1);
                    else
                        write_bits(v.id, turn_column, 1, 1, v.mark);
                } else if (v.id != saved.schedule[1]) {
                    // A stop that is merely on the way becomes a pass without a turn. The
                    // vehicle's first station is exempt and keeps its fields.
                    if (extra) {
                        write_extra(v.id, 0, ScheduleRow::passes);
                    } else {
                        write_bits(v.id, turn_column, 1, 1, 0);
                        write_bits(v.id, departure_column, 4, 15, ScheduleRow::passes);
                    }
                }
            } else if ((v.mark & no_write) == 0) {
                // A train's visit carries no entry direction and needs none, because its choice is
                // one bit for the whole switch.
                set_junction_choice(v.id - stop_limit, v.mark, train ? 0 : v.info);
            }
        }
    }

    // Finds a way from the end of the base branch to a stop and writes it to the network. It
    // returns the number of the winning branch, route_none or route_failed. The base then holds
    // the new route, so a further call carries on from there.
    int route_to(int stop, int platform, int direction, int mode) {
        // Mode 0 does not insist on the platform given: it begins at 0 and works upwards. Modes 1
        // and 2 begin at the given platform and try others only upwards or only downwards.
        if (mode == 0 && platform != any) platform = 0;
        if (!train) {
            platform = 0;
            direction = any;
        }
        // Each attempt restarts from the base branch, but the step count runs on, so search_limit
        // bounds the attempts together.
        for (int attempt = 0;; ++attempt) {
            if (attempt >= attempts) return fail(ScheduleError::unreachable), route_failed;
            for (int b = 0; b < base_branch; ++b) {
                branch[static_cast<std::size_t>(b)].count = 0;
                branch[static_cast<std::size_t>(b)].dead = false;
            }
            Branch& base = branch[base_branch];
            // Marks left by the attempt before would end the new branches at once.
            for (int i = 0; i < base.count; ++i)
                base.visits[static_cast<std::size_t>(i)].seen = false;
            Branch& zero = branch[0];
            zero.visits = base.visits;
            zero.count = base.count;
            zero.state = base.state;
            const int first = zero.count - 1;
            target_stop = stop;
            target_platform = platform;
            target_direction = direction;
            vehicle = zero.state;
            found = {};
            int r = route_none;
            const Visit start_visit = zero.visits[static_cast<std::size_t>(std::max(first, 0))];
            // A base that ends at a junction is searched from directly. One that ends at a stop or
            // placeholder has that visit recorded again first, because record_stop also sets off
            // the branch with the opposite turn.
            if (first >= 0 && start_visit.id != placeholder && !is_stop_id(start_visit.id)) {
                r = search();
            } else {
                int at_platform = 0;
                const int here = stop_here(at_platform);
                if (here >= 0) {
                    found.stop = here;
                    found.platform = at_platform;
                    vehicle.dwell = static_cast<std::uint8_t>(wait_at(here));
                }
                // Taken off because record_stop appends it again; otherwise the search would find
                // its own start as a repeat.
                if (first >= 0) --zero.count;
                const int id = first >= 0 ? start_visit.id : placeholder;
                // The trace that brought the vehicle here has turned it already; turned back,
                // record_stop's own turn leaves the visit and its turn mark the same way round.
                if (here >= 0 && id != placeholder && turn_bit(here)) reverse_state(vehicle);
                const int rec = record_stop(0, id, first >= 0 ? start_visit.info >> 4 : 0);
                zero.state = vehicle;
                if (rec == route_failed) return route_failed;
                if (rec == 1) return fail(ScheduleError::no_exit), route_failed;
                // A result of 128 or more means the start is the target already, and no search is
                // needed.
                r = rec >= 128 ? rec - 128 : search();
            }
            if (r == route_failed) return route_failed;
            if (r >= 0) {
                const Branch& found_branch = branch[static_cast<std::size_t>(r)];
                const int begin = std::max(first, 0);
                // The placeholder start and an end met again take no place among the three.
                for (const int id :
                     {static_cast<int>(found_branch.visits[static_cast<std::size_t>(begin)].id),
                      static_cast<int>(found_branch.visits[static_cast<std::size_t>(found_branch.count - 1)].id)})
                    if (id != placeholder && !is_end(id) && end_count < 3)
                        ends[static_cast<std::size_t>(end_count++)] = id;
                // The winner replaces the base with its full history, while only the part from
                // begin on is written below.
                base.visits = found_branch.visits;
                base.count = found_branch.count;
                base.state = vehicle;
                VLM_LOG("transport", trace,
                        "router: stop {} pl {} dir {} found in route {} entries {}..{} ends {} {} {} n {}", stop,
                        platform, direction, r, begin, found_branch.count - 1, ends[0], ends[1], ends[2], end_count);
                apply_route(base_branch, begin, base.count);
                return r;
            }
            // No route: try the next platform or any direction.
            if (mode == 1 || mode == 2) {
                const int p = next_platform(read, stop, platform, mode == 1 ? 1 : -1);
                // Moving a platform up or down has no other way out: without a further platform in
                // that direction the request ends.
                if (p < 0) return route_none;
                platform = p;
            } else if (!train || platform == any) {
                // A bus has neither platform nor direction left to relax, so it fails here after
                // one attempt.
                if (direction == any) return fail(ScheduleError::unreachable), route_failed;
                direction = any;
            } else {
                // A train with platforms 0, 1 and 3 tries those three with the wanted direction,
                // then the same three with any direction, and then gives up.
                const int p = next_platform(read, stop, platform, 1);
                if (p >= 0) {
                    platform = p;
                } else {
                    if (direction == any) return route_none;
                    platform = 0;
                    direction = any;
                }
            }
        }
    }

    // Routes the vehicle through an edited row: it traces to the nearest earlier row with another
    // station, routes from there to row i, and then on to the next row with another station. The
    // later row is included because the new way may leave the old one before it.
    int route_rows(const ScheduleRows& edited, int i, int mode) {
        rows = edited;
        const ScheduleRow& row = edited[static_cast<std::size_t>(i)];
        // Removing the last row leaves no stop to route to; the stop fields stay as they are.
        if (row.station == ScheduleRow::empty) return route_none;
        // In mode 0 the platform and direction in the row are only leftovers, so both are left
        // open. The platform modes keep them.
        int platform = mode != 0 ? row.platform : any;
        int direction = mode != 0 ? row.direction : any;
        reset_branches();
        vehicle = saved;
        error = ScheduleError::none;
        int previous = -1;
        for (int k = i - 1; k >= 0 && previous < 0; --k) {
            const ScheduleRow& p = edited[static_cast<std::size_t>(k)];
            if (p.station == ScheduleRow::empty) continue;
            if (p.station == row.station) {
                // The station stands in the list twice with different platforms, so the platform
                // must be named to tell the two apart.
                if (p.platform != row.platform) platform = row.platform;
                continue;
            }
            previous = k;
        }
        Branch& base = branch[base_branch];
        if (previous >= 0) {
            const ScheduleRow& p = edited[static_cast<std::size_t>(previous)];
            target_stop = p.station;
            target_platform = train ? p.platform : 0;
            target_direction = p.direction;
            Branch& zero = branch[0];
            // Runs under the stored choices to the previous row's stop. The vehicle counts as
            // having been elsewhere, so the first arrival ends it.
            if (trace(0, true) == route_failed) return route_failed;
            if (zero.count == 0) return fail(ScheduleError::unreachable), route_failed;
            const Visit last = zero.visits[static_cast<std::size_t>(zero.count - 1)];
            // The trace also ends at a repeated stop or an endless junction loop, so the last
            // visit must be checked against the stop wanted.
            if (last.id != p.station) return fail(ScheduleError::unreachable), route_failed;
            base.visits[0] = last;
            base.count = 1;
            base.state = vehicle;
        } else {
            // With no earlier station the route starts where the vehicle is now, and the
            // placeholder keeps the branch from being empty.
            base.visits[0] = {placeholder, 0, 0, 0, false, 0};
            base.count = 1;
            base.state = vehicle;
        }
        const int r = route_to(row.station, platform, direction, mode);
        if (r < 0) return r;
        for (std::size_t k = static_cast<std::size_t>(i) + 1; k < schedule_rows; ++k) {
            const ScheduleRow& n = edited[k];
            if (n.station == ScheduleRow::empty || n.station == row.station) continue;
            // Only the next different station is joined up, and its result replaces that of the
            // edited row.
            return route_to(n.station, n.platform, n.direction, 0);
        }
        return r;
    }

    // Steps the live branches side by side, one unit per round, so the first to reach the target
    // is the quickest in simulated time among those kept. It returns that branch's number, or
    // route_none once all of them are dead.
    int search() {
        while (true) {
            if (++count > search_limit) return fail(ScheduleError::step_limit), route_failed;
            tick_clock();
            bool alive = false;
            for (int b = 0; b < base_branch; ++b) {
                Branch& br = branch[static_cast<std::size_t>(b)];
                if (br.count == 0 || br.dead) continue;
                alive = true;
                // The shared vehicle stands in for this branch until its state is stored again;
                // leaving early without storing is right only for a branch that dies.
                vehicle = br.state;
                step();
                // The junction is handled before the stop, so the direction of the head is settled
                // before record_stop notes it.
                if (found.junction) {
                    bool failed = false;
                    if (!search_junction(b, failed)) {
                        if (failed) return route_failed;
                        br.dead = true;
                        continue;
                    }
                }
                if (found.stop >= 0) {
                    const int r = record_stop(b, found.stop, train ? found.platform : 0);
                    if (r == route_failed) return route_failed;
                    if (r >= 128) {
                        br.state = vehicle;
                        return r - 128;
                    }
                    if (r == 1) {
                        br.dead = true;
                        continue;
                    }
                }
                br.state = vehicle;
            }
            if (!alive) return route_none;
        }
    }
};

Machine::Machine(const Network& read, Network* write, unsigned slot, int hour, int tick)
    : s_(std::make_unique<State>(read, write, slot, hour, tick)) {}

Machine::~Machine() = default;

const ScheduleRows& Machine::rows() const {
    return s_->rows;
}
std::int32_t Machine::row_count() const {
    return s_->row_count;
}
ScheduleError Machine::error() const {
    return s_->error;
}
std::uint16_t Machine::steps() const {
    return s_->count;
}
void Machine::set_steps(std::uint16_t steps) {
    s_->count = steps;
}

// Reads the base branch left by the last trace and compares stop and direction but not the
// platform.
bool Machine::visited(int station, int direction) const {
    const Branch& br = s_->branch[base_branch];
    for (int i = 0; i < br.count; ++i) {
        const Visit& v = br.visits[static_cast<std::size_t>(i)];
        if (s_->is_stop_id(v.id) && v.id == station && (v.info & 15) == direction) return true;
    }
    return false;
}

} // namespace vlm::sim::transport

namespace vlm::sim::transport {

std::int32_t Machine::build_view(int first, int direction) {
    return s_->build_view(first, direction);
}

std::int32_t Machine::route_rows(const ScheduleRows& rows, int row, int mode) {
    return s_->route_rows(rows, row, mode);
}

std::int32_t Machine::route_to(int stop, int platform, int direction, int mode) {
    return s_->route_to(stop, platform, direction, mode);
}

// Runs a bare search from the vehicle's own place and writes nothing to the network. Only branch 0
// is set up, with a placeholder visit so that it does not pass for a free one.
std::int32_t Machine::search_from_start(int stop, int platform, int direction) {
    State& s = *s_;
    s.target_stop = stop;
    s.target_platform = platform;
    s.target_direction = direction;
    Branch& zero = s.branch[0];
    zero.count = 0;
    zero.dead = false;
    zero.state = s.saved;
    zero.visits[0] = {placeholder, 0, 0, 0, false, 0};
    zero.count = 1;
    return s.search();
}

namespace {

/// The machine's vehicle checks: error 6 for no vehicle, 7 off the map.
ScheduleError vehicle_error(const Network& network, unsigned slot) {
    // This test comes first because it also keeps the slot inside the vehicle table.
    if (!has_schedule(slot)) return ScheduleError::no_vehicle;
    const Vehicle& v = network.vehicles[slot];
    if (v.model == 0) return ScheduleError::no_vehicle;
    if ((v.flags & on_map_flag) == 0) return ScheduleError::off_map;
    return ScheduleError::none;
}

std::uint8_t window_of(unsigned slot) {
    return is_bus_slot(slot) ? bus_schedule_window : train_schedule_window;
}

// The messages follow schedule_error_message in the order of the error numbers.
std::uint8_t error_message(ScheduleError error) {
    return static_cast<std::uint8_t>(schedule_error_message + static_cast<int>(error));
}

/// The stop fields a row's flags stand for, in the mode-0 write.
struct RowWrite {
    int turn;
    int nibble;
    int pm;
};

// Translates row flags into stop fields, splitting the hour into a half-day nibble and pm: 15
// gives nibble 3 and pm 1. Flags that ask for a one-hour stay write nibble 14 in place of an hour.
RowWrite row_write(int code, int departure) {
    const int hour_nibble = departure % 12, hour_pm = departure / 12;
    switch (code) {
    case 0:
        return {0, ScheduleRow::passes, -1};
    case 1:
    case 3:
        return {0, 0, 0};
    case 2:
    case 7:
    case 10:
    case 11:
        return {-1, stop_hour_nibble, -1};
    case 5:
        return {1, hour_nibble, hour_pm};
    case 6:
        return {1, stop_hour_nibble, -1};
    default:
        return {-1, hour_nibble, hour_pm};
    }
}

void write_row(Network& network, unsigned slot, const ScheduleRow& row, int mode) {
    // Adding 64 moves the flags past the listed cases, so mode 1 ends in the default branch and
    // writes the hour whatever the flags are.
    const int code = mode == 0 ? row.flags : 64 + row.flags;
    const RowWrite w = row_write(code, row.departure);
    write_schedule(network, slot, row.station, w.turn, w.nibble, w.pm);
}

/// Routes the edited rows; the result of the route, or `route_failed` with the error.
std::int32_t reroute(Network& network, unsigned slot, const ScheduleRows& rows, int row, int mode,
                     const ScheduleRequest& request, ScheduleError& error) {
    // The checks run before a Machine is built, so a refused vehicle leaves the network untouched.
    error = vehicle_error(network, slot);
    if (error != ScheduleError::none) return route_failed;
    Machine machine(network, &network, slot, request.hour, request.tick);
    const std::int32_t r = machine.route_rows(rows, row, mode);
    error = machine.error();
    return r;
}

} // namespace

ScheduleView schedule_view(const Network& network, unsigned slot, int hour, int tick) {
    ScheduleView view;
    const ScheduleError error = vehicle_error(network, slot);
    if (error != ScheduleError::none) {
        view.result = route_failed;
        view.error = error;
        return view;
    }
    // The null writer marks this machine as one that only looks.
    Machine machine(network, nullptr, slot, hour, tick);
    const Vehicle& v = network.vehicles[slot];
    int first = v.schedule[1];
    int direction = v.schedule[0];
    std::int32_t result = machine.build_view(first, direction);
    // The first station may no longer lie on the route. The list is then built again from the
    // first visit and the loss is reported; clearing it in the vehicle is left to edit_schedule.
    if (result != route_failed && first != ScheduleRow::empty && !machine.visited(first, direction)) {
        first = ScheduleRow::empty;
        direction = ScheduleRow::empty;
        result = machine.build_view(first, direction);
        view.first_station_missing = true;
    }
    view.rows = machine.rows();
    view.count = machine.row_count();
    view.result = result;
    view.error = machine.error();
    return view;
}

// Opens an empty row by moving the rows from position on down by one. It refuses when the table is
// full or the row there is empty already.
bool insert_schedule_row(ScheduleRows& rows, int position) {
    if (position < 0 || position >= static_cast<int>(schedule_rows)) return false;
    const int last = last_schedule_row(rows);
    if (last >= static_cast<int>(schedule_rows) - 1) return false;
    if (rows[static_cast<std::size_t>(position)].station == ScheduleRow::empty) return false;
    // Goes from the end upwards, so no row is overwritten before it has been copied.
    for (int k = last; k >= position; --k)
        rows[static_cast<std::size_t>(k + 1)] = rows[static_cast<std::size_t>(k)];
    // Only the station is cleared. The other fields still hold those of the row that moved down.
    rows[static_cast<std::size_t>(position)].station = ScheduleRow::empty;
    return true;
}

int last_schedule_row(const ScheduleRows& rows) {
    // The result does not fall below row 8, even for an empty list, so callers cannot take it as
    // proof that the row is filled.
    constexpr int least = 8;
    for (int k = static_cast<int>(schedule_rows) - 1; k >= least; --k)
        if (rows[static_cast<std::size_t>(k)].station != ScheduleRow::empty) return k;
    return least;
}

void write_schedule(Network& network, unsigned slot, int station, int turn, int departure, int pm) {
    if (station < 0 || !network.set_stop_entry(slot, static_cast<std::uint64_t>(station), turn, departure, pm))
        VLM_LOG("transport", warn, "schedule: station {} outside the table", station);
}

bool schedule_set(Network& network, unsigned slot, int stop, bool turn, int departure, bool pm) {
    // A negative stop is refused before the cast, which would turn it into a very large row
    // number.
    if (stop < 0) return false;
    return network.set_stop_entry(slot, static_cast<std::uint64_t>(stop), turn ? 1 : 0, departure, pm ? 1 : 0);
}

// Applies one request to a vehicle's schedule. The rows are traced from the network, changed as
// asked, then either written as stop fields or used for a new route. The view returned is traced
// again afterwards, so it shows what the network now holds and not the rows edited here.
ScheduleEdit edit_schedule(Network& network, const ScheduleRequest& request) {
    ScheduleEdit result;
    const unsigned slot = request.slot;
    if (!has_schedule(slot) || network.vehicles[slot].model == 0) return result;
    Vehicle& vehicle = network.vehicles[slot];
    const std::uint8_t window = window_of(slot);

    ScheduleView view = schedule_view(network, slot, request.hour, request.tick);
    // Done before the edit, so the routing does not spare a first station that the vehicle no
    // longer meets.
    if (view.first_station_missing) vehicle.schedule[1] = ScheduleRow::empty;
    ScheduleRows rows = view.rows;
    for (unsigned k = 0; k < 4; ++k) {
        // Each of the four bytes names a row to open, the lowest byte first, and counts in the
        // rows as already moved. A byte of schedule_rows or more asks for nothing.
        const auto at = static_cast<int>((request.extend >> (8 * k)) & 0xFF);
        if (at < static_cast<int>(schedule_rows)) insert_schedule_row(rows, at);
    }
    const int i = request.row;
    auto refuse = [&](ScheduleError error) {
        result.refused = true;
        result.message = {window, error_message(error)};
    };
    if (i >= 0 && i < static_cast<int>(schedule_rows)) {
        ScheduleRow& row = rows[static_cast<std::size_t>(i)];
        const int value = request.value;
        const bool has_station = row.station != ScheduleRow::empty;
        const bool train = !is_bus_slot(slot);
        ScheduleError error = ScheduleError::none;
        // Only route_failed refuses the request. With route_none the edit counts as not done, but
        // no error message is set here.
        const auto routed = [&](int mode) {
            const std::int32_t r = reroute(network, slot, rows, i, mode, request, error);
            if (r == route_failed) refuse(error);
            return r >= 0;
        };
        const auto hour_row = [&](ScheduleRow& r) {
            r.flags = static_cast<std::uint8_t>((r.flags & ~ScheduleRow::stops_one_hour) | ScheduleRow::departs);
            r.departure = static_cast<std::uint8_t>(value);
            write_row(network, slot, r, 1);
        };
        switch (request.kind) {
        case ScheduleEditKind::stop_mode: {
            if (!has_station || value < 0 || value > 4) break;
            // A row that was passed has no stop to modify, so it first becomes a one-hour stop;
            // the turn and first-station modes then build on that.
            if (row.flags == 0 && value != 0) row.flags = ScheduleRow::stops_one_hour;
            const auto mode = static_cast<StopMode>(value);
            if (mode == StopMode::passes || mode == StopMode::departs) {
                row.flags = mode == StopMode::passes
                                ? std::uint8_t{0}
                                : static_cast<std::uint8_t>((row.flags & ScheduleRow::stops_one_hour) + 1);
                // A passed stop or one with a fixed departure gives up its role as the first
                // station.
                if (row.station == vehicle.schedule[1]) vehicle.schedule[1] = ScheduleRow::empty;
            } else if (mode == StopMode::turns) {
                row.flags = static_cast<std::uint8_t>(row.flags + ScheduleRow::turns);
            } else if (mode == StopMode::first_station) {
                // The flag is taken off the other rows first, so that one row at most carries it.
                // The vehicle keeps station and direction, the two values list_rows looks for.
                for (ScheduleRow& r : rows)
                    r.flags = static_cast<std::uint8_t>(r.flags & ~ScheduleRow::first_station);
                row.flags = static_cast<std::uint8_t>(row.flags | ScheduleRow::first_station);
                vehicle.schedule[1] = row.station;
                vehicle.schedule[0] = row.direction;
            } else {
                // Bits 4 and 8 survive, while the low two are replaced by the one-hour stop.
                row.flags = static_cast<std::uint8_t>((row.flags & 12) + ScheduleRow::stops_one_hour);
            }
            write_row(network, slot, row, 0);
            result.changed = true;
            break;
        }
        case ScheduleEditKind::departure:
            if (!has_station || value < 0 || value > 23) break;
            hour_row(row);
            result.changed = true;
            break;
        case ScheduleEditKind::departure_from_here:
            if (value < 0 || value > 23) break;
            // Sets the same hour from this row down to the first empty one.
            for (std::size_t k = static_cast<std::size_t>(i); k < schedule_rows; ++k) {
                if (rows[k].station == ScheduleRow::empty) break;
                hour_row(rows[k]);
                result.changed = true;
            }
            break;
        case ScheduleEditKind::remove_row: {
            const int last = last_schedule_row(rows);
            for (int k = i; k < last; ++k)
                rows[static_cast<std::size_t>(k)] = rows[static_cast<std::size_t>(k + 1)];
            // The last row was copied up by one, so its old place is emptied or it would appear
            // twice.
            if (last >= i && last < static_cast<int>(schedule_rows)) rows[static_cast<std::size_t>(last)] = {};
            // After the shift row i holds the stop that followed the removed one, and the route is
            // joined up to that.
            result.changed = routed(0);
            break;
        }
        case ScheduleEditKind::platform_up:
        case ScheduleEditKind::platform_down: {
            const bool up = request.kind == ScheduleEditKind::platform_up;
            if (!train || !has_station || (up ? row.platform >= 4 : row.platform == 0)) break;
            const int next = next_platform(network, row.station, row.platform, up ? 1 : -1);
            if (next < 0) break;
            row.platform = static_cast<std::uint8_t>(next);
            // Modes 1 and 2 let the router go on in the same direction if the neighbouring
            // platform cannot be reached.
            result.changed = routed(up ? 1 : 2);
            break;
        }
        case ScheduleEditKind::replace_stop: {
            const RecordTable& table = is_bus_slot(slot) ? network.bus_stops : network.stations;
            // Out-of-range values, unused table rows and the stop already in the row are ignored
            // without a message.
            if (value < 0 || static_cast<std::uint64_t>(value) >= table.rows ||
                table.byte(static_cast<std::uint64_t>(value), 0) == 0 || value == row.station)
                break;
            const int old = row.station;
            row.station = static_cast<std::uint8_t>(value);
            if (routed(0)) {
                // The first station follows the replacement, but only once a route to the new stop
                // exists.
                if (old == vehicle.schedule[1]) {
                    vehicle.schedule[1] = row.station;
                    vehicle.schedule[0] = row.direction;
                }
                result.changed = true;
            }
            break;
        }
        }
    }
    result.view = schedule_view(network, slot, request.hour, request.tick);
    if (!result.refused) {
        // The edit can succeed and the new trace still fail, so that error is reported too. A
        // refusal from the edit itself is not overwritten.
        if (result.view.result == route_failed)
            refuse(result.view.error);
        else if (result.view.count == 0) {
            // A schedule left without rows is refused with its own message, since no error code
            // goes with it.
            result.refused = true;
            result.message = {window, schedule_empty_message};
        }
    }
    return result;
}

} // namespace vlm::sim::transport
