/*
 * Moves vehicles across the tile map one cell per turn and settles what happens where they halt:
 * boarding, unloading, goods exchange, fares and running costs. vehicle_step drives a slot: it
 * works off the waiting counters, asks next_position where the head goes, and then reverses, moves
 * or blocks the vehicle. A move shifts the train of cars and ends in station_stop or
 * portal_arrival, which set the dwell that later turns count down; boarding happens near the end
 * of that wait. Vehicles, track layers and stop records are shared through Network, while money,
 * clock and economy come from GameState. Positions pack the level into the low nibble and the
 * progress on a slope, here called phase, into the high nibble.
 */
#include <vlm/sim/transport/movement.hpp>

#include <algorithm>
#include <cstdlib>
#include <utility>

#include <vlm/core/log.hpp>
#include <vlm/sim/currency.hpp>
#include <vlm/sim/mod_hooks.hpp>

namespace vlm::sim::transport {

namespace {

// Transport table offsets read by the movement.
constexpr std::uint32_t step_x_words = 674;
// The x steps take two rows of 18 bytes, one for even and one for odd y, so they end at 674 + 36 =
// 710, where the y steps begin. The y steps do not depend on the row and need a single one.
constexpr std::uint32_t step_y_words = 710;
constexpr std::uint32_t fare_words = 344;
constexpr std::uint32_t fare_factors = 19204;
constexpr std::uint32_t seat_counts = 454;
constexpr std::uint32_t demand_e = 14686; ///< per hour, signed
// Begins right behind the 24 hourly bytes of demand_e (14686 + 24), so an hour above 23 would read
// from the wrong curve; cell_demand caps the hour for that reason.
constexpr std::uint32_t demand_f = 14710;
constexpr std::uint32_t road_slope_rises = 18766;
constexpr std::uint32_t rail_slope_rises = 18782;
constexpr std::uint32_t sprite_codes = 15168;
constexpr std::uint32_t road_sprite_codes = 15192;
constexpr std::uint32_t project_sprite_codes = 15200;
constexpr std::uint32_t branch_sprite_codes_low = 15220;
constexpr std::uint32_t branch_sprite_codes_high = 15228;
// Indexed with the whole piece number instead of its low bits: the first piece looked up here,
// 140, reads 15044 + 140 = 15184.
constexpr std::uint32_t far_road_sprite_codes = 15044;

/// One row of the exit tables: the pieces of a kind that a class enters, and where their exits lie.
/// A `base` of -1 addresses by piece (start + 8 piece + e), any other by pair row ((start + 8 row) | e).
struct ExitRow {
    std::uint8_t classes; ///< bit c: class c takes the kind
    std::int8_t kind;
    int base;
    std::uint32_t start;
};

// Packs classes into a bit set at compile time, one bit per enum value. piece_exit tests the same
// bit, so PieceClass needs values below 8 to fit the byte.
constexpr std::uint8_t cls(std::initializer_list<PieceClass> list) {
    std::uint8_t bits = 0;
    for (const PieceClass c : list)
        bits = static_cast<std::uint8_t>(bits | (1u << static_cast<unsigned>(c)));
    return bits;
}

constexpr auto R = PieceClass::rail;
constexpr auto B = PieceClass::road;
constexpr auto M = PieceClass::monorail;
constexpr auto P = PieceClass::project;

// clang-format off
//                       classes          kind  base  start
constexpr ExitRow exit_rows[] = {
    {cls({R, B, P}),    12,   132,  15136},
    {cls({R, B, P}),    13,   136,  15152},
    {cls({R, P}),        1,    -1,  14296},
    {cls({R, P}),        5,    -1,  14296},
    {cls({R}),           4,   112,  15064},
    {cls({R}),           9,    -1,  13848},
    {cls({R, P}),       10,    -1,  13816},
    {cls({R, P}),       11,    -1,  13816},
    {cls({B}),           6,    -1,  13960},
    {cls({B}),           7,    -1,  13880},
    {cls({B}),           8,   116,  15064},
    {cls({M}),           2,    -1,  14040},
};
// clang-format on

int kind_value(PieceKind kind) {
    return static_cast<int>(kind);
}

/// Whether a train branches at the switch of a cell; slots past the record's four bit bytes never do.
bool train_branches(const Network& network, unsigned slot, int x, int y, int level) {
    // A record starts with x, y and level; from byte 3 on there is one bit per slot. Slot 13 reads
    // byte 3 + 1, bit 5.
    const int r = find_junction_record(network.switches, Network::switch_records, Network::switch_width, x, y, level);
    if (r < 0 || slot >= 32) return false;
    const std::uint8_t bits = network.switches[static_cast<std::size_t>(r) * Network::switch_width + 3 + slot / 8];
    return ((bits >> (slot & 7)) & 1) != 0;
}

// Wraps instead of clamping: -1 becomes 255 and 256 becomes 0.
std::uint8_t byte_of(int value) {
    return static_cast<std::uint8_t>(value & 0xFF);
}

} // namespace

// Whatever no range claims falls through to rail, so model 0 and the goods models 33 to 42 use
// rail exits.
PieceClass piece_class(unsigned model) {
    if (model >= 43 && model <= 52) return PieceClass::road;
    if (model == 31 || model == 32) return PieceClass::monorail;
    if (model > 52) return PieceClass::project;
    return PieceClass::rail;
}

// Leaves out the monorail models 31 and 32 and those above 52. As vehicle_step and move_one_cell
// ask this before touching crossings, such vehicles neither close nor reopen them.
bool is_train_model(unsigned model) {
    return (model >= 1 && model <= 30) || is_goods_model(model);
}
bool is_goods_model(unsigned model) {
    return model >= 33 && model <= 42;
}

bool is_slope_kind(int kind) {
    return kind == kind_value(PieceKind::rail_slope) || kind == kind_value(PieceKind::road_slope);
}

// Hands on level_dir whole, phase included; next_position splits it into its nibbles.
Position head_position(const Vehicle& vehicle) {
    return {vehicle.cars[0].x, vehicle.cars[0].y, vehicle.cars[0].level_dir, vehicle.motion[0]};
}

// The sideways step depends on whether y is even or odd, as the rows of the map are staggered. For
// y = 5 and direction 2 the word lies at 674 + 18 + 4 = 696. The cast to 16 signed bits is what
// turns a stored 0xFFFF into -1.
int step_dx(const Tables& tables, int y, int direction) {
    return static_cast<std::int16_t>(tables.u16(step_x_words + 18 * static_cast<std::uint32_t>(y & 1) +
                                                2 * static_cast<std::uint32_t>(direction & 7)));
}

int step_dy(const Tables& tables, int direction) {
    return static_cast<std::int16_t>(tables.u16(step_y_words + 2 * static_cast<std::uint32_t>(direction & 7)));
}

std::uint16_t fare_word(const Tables& tables, unsigned model) {
    return tables.u16(fare_words + 2 * (model & 0xFF));
}

// Returns the index of the record for a cell, or -1. A record whose x is 0 ends the list, so
// records must be kept without gaps: one behind a cleared entry is not found. The vector must hold
// records * width bytes.
int find_junction_record(const std::vector<std::uint8_t>& bytes, std::size_t records, std::size_t width, int x, int y,
                         int level) {
    for (std::size_t r = 0; r < records; ++r) {
        const std::uint8_t* rec = &bytes[r * width];
        if (rec[0] == 0) break;
        if (rec[0] == x && rec[1] == y && rec[2] == level) return static_cast<int>(r);
    }
    return -1;
}

// Tells whether a bus leaving the cell in this direction finds road it can enter. A road slope
// counts at the same level if the cell's top two height bits are 0, or one level down if they are
// 3, where the bus would drive onto it from above.
bool road_continues(const Network& network, int x, int y, int level, int direction) {
    const Cell next_cell = step_cell(network.tables, x, y, direction);
    if (!MapLayers::on_map(next_cell.x, next_cell.y)) return false;
    const int top = network.layers.mh[MapLayers::cell_index(next_cell.x, next_cell.y)] >> 6;
    std::uint8_t piece = network.piece_at(next_cell.x, next_cell.y, level);
    const int kind = network.piece_kind(piece);
    bool found = kind == kind_value(PieceKind::road) || kind == kind_value(PieceKind::road_alt) ||
                 kind == kind_value(PieceKind::crossing_open) || kind == kind_value(PieceKind::crossing_closed) ||
                 (kind == kind_value(PieceKind::road_slope) && top == 0);
    // The piece is replaced along with the result, because the exit test at the end has to look at
    // the slope below and not at what lies on the upper level.
    if (!found && level > 0) {
        piece = network.piece_at(next_cell.x, next_cell.y, level - 1);
        found = network.piece_kind(piece) == kind_value(PieceKind::road_slope) && top == 3;
    }
    // The right kind is not enough: a road running across the direction of travel has no exit for
    // it and must not count.
    return found && piece_exit(network, PieceClass::road, piece, direction) != -1;
}

// Each piece has four entries, and two neighbouring directions share one: piece 20 with direction
// 5 reads entry 80 | 2 = 82. A kind that is not a slope gives 0, so it never changes the phase.
int slope_rise(const Network& network, int kind, std::uint8_t piece, int direction) {
    const std::uint32_t index =
        (static_cast<std::uint32_t>(piece) * 4) | ((static_cast<std::uint32_t>(direction) >> 1) & 3);
    if (kind == kind_value(PieceKind::rail_slope)) return network.tables.u8(rail_slope_rises + index);
    if (kind == kind_value(PieceKind::road_slope)) return network.tables.u8(road_slope_rises + index);
    return 0;
}

// Looks up how a piece is left when entered with heading `entry`, or -1 if the class cannot enter
// it that way. No kind appears twice in exit_rows, so the first matching row is the only one. The
// result may exceed 7: its low three bits are a heading, and values from 32 to 47 mean that
// junction_direction still has to choose the way.
int piece_exit(const Network& network, PieceClass c, std::uint8_t piece, int entry) {
    const int kind = network.piece_kind(piece);
    const auto e = static_cast<std::uint32_t>(entry & 7);
    for (const ExitRow& row : exit_rows) {
        if (row.kind != kind || ((row.classes >> static_cast<unsigned>(c)) & 1) == 0) continue;
        std::uint8_t value = 0;
        if (row.base < 0) {
            value = network.tables.u8(row.start + 8 * static_cast<std::uint32_t>(piece) + e);
        } else {
            // Two neighbouring pieces share a row. With base 132 and start 15136, pieces 134 and
            // 135 give pair 1, so entry 3 reads (15136 + 8) | 3 = 15147.
            const int pair = (piece - row.base) / 2;
            // Tests the piece and not the pair, since integer division rounds towards zero: piece
            // 131 would give (131 - 132) / 2 = 0 and pass for the first row.
            if (piece < row.base) return -1;
            value = network.tables.u8((row.start + 8 * static_cast<std::uint32_t>(pair)) | e);
        }
        return value == 0xFF ? -1 : value;
    }
    return -1;
}

// Picks the heading on a switch piece. Buses follow the choice stored for their slot as long as
// the road goes on that way; trains follow their branch bit and are not checked against the track
// ahead.
int junction_direction(const Network& network, unsigned slot, int x, int y, int level, std::uint8_t piece, int e) {
    if (is_bus_slot(slot)) {
        const int r =
            find_junction_record(network.junctions, Network::junction_records, Network::junction_width, x, y, level);
        // The choice holds two bits for each pair of headings. For e = 35 the shift is 35 & 6 = 2,
        // so bits 2 and 3 count: 1 turns by +2, 2 turns by -2, and 0, 3 or a missing record go
        // straight on.
        const int m = r < 0 ? -1 : (network.junction_choice(static_cast<std::uint64_t>(r), slot) >> (e & 6)) & 3;
        const int l = e & 7;
        // Tried in order: the stored choice, then straight on, then the two turns. With a heading
        // of 3 and choice 1 that is 5, 3, 5, 1. If no road continues, the straight heading is
        // returned and the next step has to deal with it.
        const int candidates[] = {m == 1 ? l + 2 : m == 2 ? l - 2 : l, l, l + 2, l - 2};
        for (const int c : candidates)
            if (road_continues(network, x, y, level, c & 7)) return c & 7;
        return l;
    }
    // A branching train turns by one eighth, to one side on pieces below 88 and to the other from
    // 88 up: e = 39 becomes 0 on piece 87 and 6 on piece 88.
    if (train_branches(network, slot, x, y, level)) return piece < 88 ? (e + 1) & 7 : (e - 1) & 7;
    return e & 7;
}

// Works out the head's next cell, level, phase and heading without changing the vehicle. `p` is
// rewritten when the head advances (free) or meets a crossing in crossing mode; with the other
// results it keeps its old value. A non-zero crossing_mode looks ahead along the track: it reports
// pieces 132 to 135 and ignores other vehicles.
int next_position(const Network& network, unsigned slot, Position& p, int crossing_mode) {
    if (slot >= Network::vehicle_count) return next::dead_end;
    const Vehicle& v = network.vehicles[slot];
    int level = p.level & 15;
    int phase = p.level >> 4;
    const int d = p.direction & 7;
    const std::uint8_t t0 = network.piece_at(p.x, p.y, level);
    const int k0 = network.piece_kind(t0);

    // The head already stands on a cell without a piece. It stays there and `free` comes back with
    // `p` unchanged, so each move pulls one more car onto the same cell; once the last one has
    // arrived the result is `portal`. After that portal_flag is set, this branch is skipped and
    // the vehicle can drive out again.
    if (k0 == kind_value(PieceKind::none) && (v.flags & portal_flag) == 0) {
        // A vehicle without cars has no last car to close up to; it goes no further.
        if (v.car_count == 0) return next::dead_end;
        const Car last = v.cars[static_cast<std::size_t>(v.car_cells() - 1)];
        if (last.x == p.x && last.y == p.y && last.level_dir == p.level) return next::portal;
        return next::free;
    }

    const Cell n = step_cell(network.tables, p.x, p.y, d);
    const bool s0 = is_slope_kind(k0);
    bool entered_down = false;
    // At the top of a slope, in the direction in which it rises, the next cell is looked for one
    // level up. From level 1, phase 4, onto another slope with rise 1, this gives level 2 and
    // phase 0 + 1, packed as 0x12.
    if (s0 && slope_rise(network, k0, t0, d) > 0 && phase == 4) {
        level += 1;
        phase = 0;
    } else {
        const std::uint8_t t1 = network.piece_at(n.x, n.y, level);
        const int k1 = network.piece_kind(t1);
        const bool top_is_3 =
            MapLayers::on_map(n.x, n.y) && (network.layers.mh[MapLayers::cell_index(n.x, n.y)] >> 6) == 3;
        // The way down from a plateau: the next cell is blocked at this level, but a slope lies
        // right below it and reaches up to here. The vehicle enters it at the top, hence phase 4.
        if (k1 == kind_value(PieceKind::blocked) && level > 0 && top_is_3 &&
            is_slope_kind(network.kind_at(n.x, n.y, level - 1))) {
            level -= 1;
            phase = 4;
            // Two slopes in a row must rise alike in the direction of travel; otherwise the track
            // breaks between them.
            entered_down = true;
        } else if (s0 && is_slope_kind(k1) && slope_rise(network, k1, t1, d) != slope_rise(network, k0, t0, d)) {
            return next::dead_end;
        }
    }

    // Read again, because the level may have changed since t1 was fetched.
    const std::uint8_t t2 = network.piece_at(n.x, n.y, level);
    const int k2 = network.piece_kind(t2);
    // A slope entered from above already has its phase. Applying the rise here as well would count
    // that cell twice.
    if (!entered_down) {
        if (is_slope_kind(k2)) {
            phase += slope_rise(network, k2, t2, d);
            if (phase < 1) {
                level -= 1;
                phase = 4;
            } else if (phase > 4) {
                level += 1;
                phase = 1;
            }
        } else {
            // Leaving a slope from phase 2 or higher ends one level up, from phase 1 at the foot
            // on the same level. The climb at phase 4 handled above has set the phase to 0, so it
            // is not raised a second time.
            if (phase > 1) level += 1;
            phase = 0;
        }
    }
    // The steps above can take the level to -1 or past the top. It has to be back in range before
    // it is packed into a nibble and used to address the layers.
    level = std::clamp(level, 0, static_cast<int>(MapLayers::track_levels) - 1);
    const auto level_byte = static_cast<std::uint8_t>(((phase & 15) << 4) | level);

    // Rolling onto a cell without a piece is allowed and keeps the heading; the next call then
    // takes the branch at the top of this function.
    if (k2 == kind_value(PieceKind::none)) {
        p = {n.x, n.y, level_byte, d};
        return next::free;
    }
    if (k2 < 1) return next::dead_end;
    if (crossing_mode != 0) {
        if (t2 >= 132 && t2 <= 135) {
            p = {n.x, n.y, level_byte, d};
            return next::crossing;
        }
    } else {
        // Pieces 136 to 139 are crossings closed to road traffic. Buses wait in front of them
        // while trains pass.
        if (is_bus_slot(slot) && t2 >= 136 && t2 <= 139) return next::wait;
        // vehicle_count matches no slot, so without the rule the vehicle's own cars can stand in
        // its way as well.
        const unsigned excluded = network.rules.fix_transport_no_self_block ? slot : Network::vehicle_count;
        const int o = network.vehicle_at(n.x, n.y, level, excluded);
        // All these results lead to blocked(); the difference between them ends up in the logged
        // reason.
        if (o >= 0) {
            if (v.state == static_cast<std::uint8_t>(VehicleState::blocked)) return next::wait;
            if (network.vehicles[static_cast<std::size_t>(o)].state == static_cast<std::uint8_t>(VehicleState::blocked))
                return next::ahead_blocked;
            return next::wait;
        }
    }
    const int e = piece_exit(network, piece_class(v.model), t2, d);
    if (e == -1) return next::dead_end;
    const int direction = e >= 32 && e <= 47 ? junction_direction(network, slot, n.x, n.y, level, t2, e) : e & 7;
    p = {n.x, n.y, level_byte, direction};
    return next::free;
}

// Finds the lowest slot with a car on the cell, or -1. The phase is masked off, so a car halfway
// up a slope still occupies its level. Vehicles that are waiting or resting count too, as long as
// they are on the map.
int Network::vehicle_at(int x, int y, int level, unsigned excluded) const {
    for (std::size_t s = 0; s < vehicle_count; ++s) {
        if (s == excluded) continue;
        const Vehicle& v = vehicles[s];
        if ((v.flags & on_map_flag) == 0) continue;
        for (int c = 0; c < v.car_cells(); ++c) {
            const Car& car = v.cars[static_cast<std::size_t>(c)];
            if (car.x == x && car.y == y && (car.level_dir & 15) == level) return static_cast<int>(s);
        }
    }
    return -1;
}

// Swaps front and rear in place without moving the vehicle to another cell.
void Network::reverse_cars(unsigned slot) {
    if (slot >= vehicle_count) return;
    Vehicle& v = vehicles[slot];
    const auto n = static_cast<std::size_t>(v.car_cells());
    std::reverse(v.cars.begin(), v.cars.begin() + static_cast<std::ptrdiff_t>(n));
    // There is one heading more than there are cars: car i was entered with motion[i + 1] and is
    // left with motion[i]. Turning round swaps the two roles, so n + 1 entries are reversed and
    // then each is turned by half a circle. For three cars, 2 2 3 4 becomes 4 3 2 2 and then 0 7 6
    // 6.
    std::reverse(v.motion.begin(), v.motion.begin() + static_cast<std::ptrdiff_t>(n + 1));
    for (auto& d : v.motion)
        d = static_cast<std::uint8_t>((d - 4) & 7);
    // Remembers at which end the engine is, which piece_sprite_code needs to number the wagons of
    // goods trains.
    v.flags ^= reversed_flag;
    update_car_sprites(slot, !rules.fix_transport_reversal_sprites);
    ++counter(Counter::reversals);
}

// Builds the sprite code of a car from the piece under it: the low nibble gives the shape, the
// high nibble the row for the class or load. `d` is the heading with which the car entered, and
// `e` must be the value piece_exit returned for it, not just its low bits.
std::uint8_t piece_sprite_code(const Network& network, unsigned slot, unsigned car, Car cell, std::uint8_t g, int d,
                               int e) {
    (void)cell;
    const Tables& t = network.tables;
    const Vehicle& v = network.vehicles[slot];
    const auto c = static_cast<int>(piece_class(v.model));
    int code = 0;
    if (g == Network::switch_piece) {
        code = t.u8(sprite_codes + static_cast<std::uint32_t>((d + v.motion[0]) / 2)) + 16;
    } else if (g >= Network::first_switch_piece && g <= Network::last_switch_piece) {
        const std::uint32_t straight = sprite_codes + (g & 7u);
        const std::uint32_t branch = (g < 88 ? branch_sprite_codes_low : branch_sprite_codes_high) + (g & 7u);
        // The upper part of the exit value tells how the switch is passed: 1 takes the branch
        // shape outright, 2 depends on the route taken.
        switch (e / 16) {
        case 0:
            code = c == 0 ? t.u8(straight)
                          : t.u8(static_cast<std::uint32_t>(static_cast<int>(sprite_codes) + e % 16)) + 16;
            break;
        case 1:
            code = t.u8(branch) + c * 16;
            break;
        case 2: {
            const Car head = v.cars[0];
            bool bit = train_branches(network, slot, head.x, head.y, head.level_dir & 15);
            // For cars behind the first, the comparison overrides the looked-up bit in both
            // directions: equal entry and exit headings always end as straight, different ones as
            // branch. This keeps the rear cars right when the head has already left the switch.
            if (car != 0) {
                const bool own = d == v.motion[car];
                if ((!bit && !own) || (bit && own)) bit = !bit;
            }
            code = t.u8(bit ? branch : straight) + c * 16;
            break;
        }
        default:
            VLM_LOG("transport", warn, "car_sprite_code: switch {:#04x} gave route value {} (slot {} car {})", g,
                    e / 16, slot, car);
            return 0;
        }
    } else {
        switch (c) {
        case 0:
            // From 120 up, two neighbouring pieces share an odd entry: 122 and 123 both read entry
            // 3.
            code = t.u8(sprite_codes + (g < 120 ? g & 15u : (g & 6u) | 1u));
            break;
        case 1:
            // Crossings use entries 4 to 7 whether open or closed: 133 and 137 both read entry 5,
            // so closing a crossing does not change the look of a vehicle on it.
            code = (g < 140 ? t.u8(road_sprite_codes + (g >= 132 ? (g & 3u) | 4u : g & 3u))
                            : t.u8(far_road_sprite_codes + g)) +
                   16;
            break;
        case 2:
            code = t.u8(sprite_codes + (g & 15u)) + 64;
            break;
        default:
            // Every car has its own block of four entries. With exits below 8, five cars end at
            // 15200 + 20 = 15220, where the branch codes start.
            code = t.u8(static_cast<std::uint32_t>(static_cast<int>(project_sprite_codes) + e / 2 +
                                                   4 * static_cast<int>(car))) +
                   80;
            break;
        }
    }
    if (is_goods_model(v.model)) {
        const int cars = v.car_cells();
        // Counts from the engine, whichever end leads, so number 0 is the engine and keeps its
        // code. With load 2, wagons 1 and 2 get row 48 and wagon 3 gets row 32.
        const int number = (v.flags & reversed_flag) != 0 ? cars - 1 - static_cast<int>(car) : static_cast<int>(car);
        if (number != 0) code = (v.load < number ? 32 : 48) | (code & 15);
    }
    code &= 0xFF;
    return code == 255 ? 0 : static_cast<std::uint8_t>(code);
}

// Looks up the sprite of one car on its current cell. `raw` uses level_dir unmasked as the level
// and leaves out the slope conversion below.
std::uint8_t car_sprite(const Network& network, unsigned slot, unsigned car, bool raw) {
    const Vehicle& v = network.vehicles[slot];
    const Car cell = v.cars[car];
    const std::uint8_t piece = network.piece_at(cell.x, cell.y, raw ? cell.level_dir : cell.level_dir & 15);
    const int direction = v.motion[car + 1];
    const int e = piece_exit(network, piece_class(v.model), piece, direction);
    const std::uint8_t code = e == -1 ? 0 : piece_sprite_code(network, slot, car, cell, piece, direction, e);
    // On a slope the sprite follows from the piece number rather than the shape: piece 112 with
    // code 0x05 in slot 3 gives 112 + 0 - 100 = 12. Slots from 30 up subtract 104 instead.
    if (!raw && cell.level_dir >= 16) return byte_of(piece + (code & 0xF0) - (slot < 30 ? 100 : 104));
    return code;
}

// The sprites are kept in `schedule` from index 2 on, one for each car. Call this after any change
// to cars, headings or load, since nothing is worked out again when drawing from these bytes.
void Network::update_car_sprites(unsigned slot, bool raw) {
    if (slot >= vehicle_count) return;
    for (unsigned car = 0; car < static_cast<unsigned>(vehicles[slot].car_cells()); ++car)
        vehicles[slot].schedule[2 + car] = car_sprite(*this, slot, car, raw);
}

// The whole amount goes to the budget, even for a slot out of range, which merely has no tally.
// The tally has 16 bits and wraps: 65530 plus 10 leaves 4.
void book_vehicle_cost(Network& network, GameState& state, unsigned slot, Category category, int amount) {
    economy::book_expense(state, category, amount);
    if (slot >= Network::vehicle_count) return;
    auto& tally = network.vehicles[slot].tally_b;
    tally = static_cast<std::uint16_t>(tally + static_cast<unsigned>(amount));
}

// Counterpart of book_vehicle_cost, with the income collected in tally_a under the same 16-bit
// wrap.
void book_vehicle_income(Network& network, GameState& state, unsigned slot, Category category, int amount) {
    economy::book_income(state, category, amount);
    if (slot >= Network::vehicle_count) return;
    auto& tally = network.vehicles[slot].tally_a;
    tally = static_cast<std::uint16_t>(tally + static_cast<unsigned>(amount));
}

// Stepping.

void advance_cars(Vehicle& v, const Position& p) {
    // Shifted from the rear forwards so that no entry is overwritten before it has been copied.
    // All five car places move whatever the car count, and motion has a sixth entry for the
    // heading with which the last car entered.
    for (int k = 3; k >= 0; --k)
        v.cars[static_cast<std::size_t>(k + 1)] = v.cars[static_cast<std::size_t>(k)];
    for (int k = 4; k >= 0; --k)
        v.motion[static_cast<std::size_t>(k + 1)] = v.motion[static_cast<std::size_t>(k)];
    for (int k = 3; k >= 0; --k)
        v.schedule[static_cast<std::size_t>(2 + k + 1)] = v.schedule[static_cast<std::size_t>(2 + k)];
    v.cars[0] = {byte_of(p.x), byte_of(p.y), p.level};
    // The new heading is the one for leaving the cell; the heading used to enter it has just been
    // shifted to motion[1].
    v.motion[0] = byte_of(p.direction & 7);
    v.state = static_cast<std::uint8_t>(VehicleState::moving);
}

// Marks the vehicle as blocked for this turn. The counter goes up on every failed attempt, so one
// vehicle stuck for ten turns adds ten.
void blocked(Network& network, GameState& state, unsigned slot, int reason) {
    Vehicle& v = network.vehicles[slot];
    // Reported in hour 8 only, and just once while blocked_news is non-zero, however many vehicles
    // are stuck.
    if (state.hour == 8 && network.blocked_news == 0) {
        const Event event{EventKind::vehicle_blocked, 3, static_cast<std::int32_t>(slot)};
        network.events.push_back(event);
        if (network.rules.mod_hooks != nullptr) hooks::post_sim_event(*network.rules.mod_hooks, event);
        network.blocked_news = 1;
        network.blocked_news_weeks = 1;
    }
    v.state = static_cast<std::uint8_t>(VehicleState::blocked);
    ++network.counter(Counter::blocked_vehicles);
    VLM_LOG("transport", trace, "slot {} blocked ({}) at ({}, {})", slot, reason, v.cars[0].x, v.cars[0].y);
}

// Walks a copy of the head position up to four cells ahead and closes the crossings it meets.
// Since next_position runs in crossing mode, a vehicle in the way does not end the search.
void close_crossings_ahead(Network& network, unsigned slot) {
    Position p = head_position(network.vehicles[slot]);
    for (int i = 0; i < 4; ++i) {
        const int r = next_position(network, slot, p, 1);
        if (r == next::crossing) {
            const int level = p.level & 15;
            const std::uint8_t piece = network.piece_at(p.x, p.y, level);
            // 133 becomes (133 & 3) | 0x88 = 137 and 135 becomes 139. The low two bits survive,
            // which lets move_one_cell restore the same crossing later.
            if (piece == 133 || piece == 135) {
                VLM_LOG("transport", trace, "slot {} closes crossing ({}, {}) L{}", slot, p.x, p.y, level);
                network.layers.set_track_sprite(p.x, p.y, level, static_cast<std::uint8_t>((piece & 3) | 0x88));
            }
            continue;
        }
        if (r != next::free) break;
    }
}

// Carries out a move that next_position has approved: charges the running cost, shifts the cars,
// handles the stop or portal, and reopens a crossing behind the train.
void move_one_cell(Network& network, GameState& state, unsigned slot, const Position& p, int result) {
    Vehicle& v = network.vehicles[slot];
    const RuleParams& params = network.rules.params;
    bool cost_charged = false;
    v.step_counter = static_cast<std::uint8_t>(v.step_counter + 1);
    // The counter is a byte tested for equality, so the interval has to lie within its range to be
    // met.
    if (static_cast<std::int32_t>(v.step_counter) == params.transport_running_cost_interval) {
        v.step_counter = 0;
        const bool bus = is_bus_slot(slot);
        // Trains are charged four times the rate over the price divisor, buses the plain rate.
        // Three cars at rate 5 with divisor 10 cost 3 * 5 * 4 / 10 = 6; multiplying first keeps
        // the fraction from being lost early.
        std::int64_t amount = bus ? std::int64_t{v.car_count} * params.transport_running_cost_bus
                                  : std::int64_t{v.car_count} * params.transport_running_cost_train * 4 /
                                        static_cast<std::int64_t>(price_divisor(params));
        amount = hooks::filter(network.rules, HookId::vehicle_running_cost, amount,
                               {static_cast<std::int64_t>(slot), v.car_count}, state);
        book_vehicle_cost(network, state, slot, bus ? Category::buses : Category::trains,
                          static_cast<int>(std::clamp<std::int64_t>(amount, INT32_MIN, INT32_MAX)));
        cost_charged = true;
    }
    // The cell about to be vacated has to be saved here: advance_cars overwrites it, and a stop
    // may reverse the cars as well.
    const Car last = v.cars[static_cast<std::size_t>(v.car_cells() - 1)];
    advance_cars(v, p);
    ++network.counter(Counter::cells_moved);
    if (result == next::portal) {
        portal_arrival(network, state, slot);
    } else {
        // Cleared before the stop is handled, since the vehicle has now left the portal and counts
        // as ordinary traffic again.
        v.flags = static_cast<std::uint8_t>(v.flags & ~portal_flag);
        station_stop(network, state, slot, cost_charged);
    }
    // Comes after the stop or portal, because both can reverse the vehicle or change the load that
    // the sprites show.
    network.update_car_sprites(slot, false);
    if (is_train_model(v.model)) {
        const int level = last.level_dir & 15;
        const std::uint8_t piece = network.piece_at(last.x, last.y, level);
        if (network.piece_kind(piece) == kind_value(PieceKind::crossing_closed)) {
            VLM_LOG("transport", trace, "slot {} reopens crossing ({}, {}) L{}", slot, last.x, last.y, level);
            // Undoes what close_crossings_ahead did: 137 becomes (137 & 3) | 0x84 = 133.
            network.layers.set_track_sprite(last.x, last.y, level, static_cast<std::uint8_t>((piece & 3) | 0x84));
        }
    }
}

// Gives one slot its turn. At most one thing happens per call: a counter runs down, or the vehicle
// reverses, moves a cell or is blocked.
void vehicle_step(Network& network, GameState& state, unsigned slot) {
    if (slot >= Network::vehicle_count) {
        VLM_LOG("transport", error, "vehicle_step: slot {} outside 0..61", slot);
        return;
    }
    Vehicle& v = network.vehicles[slot];
    if (v.model == 0 || (v.flags & on_map_flag) == 0) return;
    // A set bit rests the vehicle for that month, bit 0 being month 1. It stays on the map and so
    // still stands in the way of others.
    if (state.month >= 1 && state.month <= 12 && ((v.months >> (state.month - 1)) & 1) != 0) return;
    if (v.dwell != 0) {
        // A stop of 6 turns boards on its third turn, when the count reaches 3, and reports the
        // departure on its sixth; the vehicle tries to move on the turn after that. A stop that
        // starts at 3 or less never reaches 3 by counting down and boards nobody. Waiting in a
        // portal triggers neither.
        --v.dwell;
        if (v.dwell == 0 && (v.flags & portal_flag) == 0)
            hooks::notify(network.rules, HookId::vehicle_departed,
                          {static_cast<std::int64_t>(slot), v.stop_data, v.load});
        if (!is_goods_model(v.model) && (v.flags & portal_flag) == 0 && v.dwell == 3)
            board_passengers(network, state, slot);
        return;
    }
    // Pause between moves: trade[0] is the reload value and trade[1] the running count, so
    // trade[0] = 2 allows a move on every third turn.
    if (v.trade[1] != 0) {
        --v.trade[1];
        return;
    }
    v.trade[1] = v.trade[0];
    // Has to precede the train's own step, so that road traffic is held back before the train
    // reaches the crossing.
    if (is_train_model(v.model)) close_crossings_ahead(network, slot);
    Position p = head_position(v);
    const int r = next_position(network, slot, p, 0);
    // Reversing uses up the turn; the vehicle drives off in the new direction on a later one.
    if (r == next::dead_end)
        network.reverse_cars(slot);
    else if (r == next::free || r == next::portal)
        move_one_cell(network, state, slot, p, r);
    else
        blocked(network, state, slot, r);
}

} // namespace vlm::sim::transport

// Stops, passengers and goods.

namespace vlm::sim::transport {

namespace {

/// Columns of the station and bus-stop records.
enum Column : std::uint64_t {
    col_x = 0,
    col_y = 1,
    col_level = 2,
    col_direction = 3,
    // From here to col_goods the counters are two-byte words, hence the step of 2 between columns.
    col_traffic = 4,
    col_passengers = 6,
    col_revenue = 8,
    col_goods = 10,
    col_last_boarding = 33,
    // Start of two bytes with a two-bit field for each platform cell: cells 0 to 3 in the first, 4
    // to 6 in the second.
    col_stage = 58,
};

/// The nibble with which a vehicle passes a stop without stopping.
constexpr int pass_nibble = 15;
// In units of four cells, so fares stop growing at 96 cells. It is also the last index used in the
// fare factor table.
constexpr int max_fare_distance = 24;

// Keeps the low 16 bits and reads them as signed: 40000 becomes -25536.
std::int32_t s16(std::int64_t value) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
}
std::uint16_t u16(std::int64_t value) {
    return static_cast<std::uint16_t>(value);
}

// A stop number means nothing without the slot: record 3 of a bus and record 3 of a train lie in
// different tables.
RecordTable& stop_table(Network& network, unsigned slot) {
    return is_bus_slot(slot) ? network.bus_stops : network.stations;
}

// Adds the distances along both axes, takes a quarter and caps it: dx 20 and dy -30 give 50 / 4 =
// 12, the index of the byte that is then divided by 5.
int fare_factor_for(const Network& network, int dx, int dy) {
    const int d = std::min((std::abs(dy) + std::abs(dx)) / 4, max_fare_distance);
    return network.tables.u8(fare_factors + static_cast<std::uint32_t>(d)) / 5;
}

/// The seats of a vehicle: cars x the model's seat byte x 2, taken to 16 bits.
std::uint16_t seat_cap(const Network& network, const Vehicle& v) {
    return u16(std::int64_t{v.car_count} * network.tables.u8(seat_counts + v.model) * 2);
}

// Limits passengers to the seats and the global maximum. `wanted` is reduced to 16 unsigned bits
// first, so -1 counts as 65535 and the seats decide; callers clip at 0 beforehand if negative
// demand is to mean nobody. The result is in persons, while v.load counts tens.
std::uint16_t passenger_cap(const Network& network, std::int64_t wanted, const Vehicle& v) {
    const std::uint16_t cap = u16(network.rules.params.transport_max_passengers);
    return std::min({u16(wanted), seat_cap(network, v), cap});
}

/// The stop entry a vehicle uses at a record; the Super Project trains have none and pass every stop.
StopEntry entry_at(const Network& network, unsigned slot, std::uint64_t record) {
    if (slot == Network::first_project_train || slot == Network::first_project_train + 1) return {0, 0, pass_nibble};
    return network.stop_entry(slot, record);
}

std::int32_t divisor(const Network& network) {
    return static_cast<std::int32_t>(price_divisor(network.rules.params));
}

// A zero third byte marks the entry as empty. Slots beyond the array have no origin and are
// ignored.
void clear_origin(Network& network, unsigned slot) {
    if (slot < network.freight_stops.origins.size()) network.freight_stops.origins[slot] = {0, 0, 0};
}

} // namespace

// Finds the bus stop served from this cell. The record names the stop itself, and the bus halts on
// the neighbouring cell in the recorded direction. The level is compared with the whole level_dir,
// phase included.
int Network::stop_record_at(Car cell) const {
    for (std::uint64_t i = 0; i < bus_stops.rows; ++i) {
        if (bus_stops.byte(i, col_x) == 0) break;
        const Cell stop =
            step_cell(tables, bus_stops.byte(i, col_x), bus_stops.byte(i, col_y), bus_stops.byte(i, col_direction) & 7);
        if (stop.x == cell.x && stop.y == cell.y && bus_stops.byte(i, col_level) == cell.level_dir)
            return static_cast<int>(i);
    }
    return -1;
}

// Walks from the station cell along its direction over up to seven platform cells and returns the
// station that owns the given one. A field of 0 ends the platform; a field of 3 cannot match, but
// the walk goes on behind it.
int Network::station_record_at(Car cell) const {
    const bool masked = rules.fix_transport_station_track_field;
    for (std::uint64_t r = 0; r < stations.rows; ++r) {
        if (stations.byte(r, col_x) == 0) break;
        const int direction = stations.byte(r, col_direction) & 7;
        Cell at{stations.byte(r, col_x), stations.byte(r, col_y)};
        for (unsigned j = 0; j < 7; ++j) {
            at = step_cell(tables, at.x, at.y, direction);
            const std::uint8_t stage = stations.byte(r, col_stage + j / 4);
            // The two readings differ from the second cell on: for stage 0x05 and j = 1, the
            // masked one gives (5 >> 2) & 3 = 1, the other 5 >> 1 = 2.
            const int field = masked ? (stage >> (2 * (j & 3))) & 3 : stage >> (j & 3);
            if (field == 0) break;
            if (field != 3 && at.x == cell.x && at.y == cell.y && stations.byte(r, col_level) == cell.level_dir)
                return static_cast<int>(r);
        }
    }
    return -1;
}

std::uint16_t Network::cell_demand(const GameState& state, int x, int y) const {
    x = std::clamp(x, 0, MapLayers::size - 1);
    y = std::clamp(y, 0, MapLayers::size - 1);
    // Demand is kept in blocks of 8 by 8 cells, 16 to a row: x = 20, y = 35 lies in block 4 * 16 +
    // 2 = 66.
    const std::size_t block = static_cast<std::size_t>(y / 8) * 16 + static_cast<std::size_t>(x / 8);
    const int a = city_inputs.planes[0][block];
    const int b = city_inputs.planes[1][block];
    const auto h = static_cast<std::uint32_t>(std::min<int>(state.hour, 23));
    const int e = static_cast<std::int8_t>(tables.u8(demand_e + h));
    const int f = static_cast<std::int8_t>(tables.u8(demand_f + h));
    const int bsum = (b >> 4) + (b & 15);
    // The day type decides which nibble of `a` counts in full and which by a fifth. With a = 0x52,
    // b = 0x13, e = 3 and f = 2, day type 0 gives 4 + 2 + 3 + 12 = 21 and the others give 25 + 0 +
    // 2 = 27.
    const int demand = state.day_type == 0 ? (a & 15) * f + f * (a >> 4) / 5 + e * (a >> 4) / 5 + bsum * e
                                           : (a >> 4) * (f + e) + ((a & 15) * f) / 5 + (bsum * e) / 5;
    // The curves are signed, so the sum can be negative; it then leaves as a large unsigned word,
    // which boarding_demand casts back.
    return u16(demand);
}

// Scales a quarter of the signed demand by the economy. Demand 200 at index 50 gives 50 * 18 / 20
// = 45. The product is cut to 16 bits before the division.
int boarding_demand(const Network& network, const GameState& state, int x, int y) {
    const std::int32_t quarter = s16(static_cast<std::int16_t>(network.cell_demand(state, x, y)) / 4);
    return s16(std::int64_t{quarter} * (state.economy_index / 10 + 13)) / 20;
}

// Uses the demand as an unsigned word and skips the quartering and the division by 20, so its
// values are not on the scale of boarding_demand.
std::int32_t demand_overlay(const Network& network, const GameState& state, int x, int y) {
    return std::int32_t{network.cell_demand(state, x, y)} * (state.economy_index / 10 + 13);
}

// Checks whether the vehicle has reached a stop it serves and, if so, sets the length of the stop,
// settles load and fare, and turns the vehicle round where needed. It returns early, with nothing
// changed, if no record matches or the entry says to pass.
void station_stop(Network& network, GameState& state, unsigned slot, bool cost_charged) {
    Vehicle& v = network.vehicles[slot];
    const bool bus = is_bus_slot(slot);
    int m = -1;
    if (bus) {
        if ((v.motion[0] & 1) != 0) m = network.stop_record_at(v.cars[0]);
    } else {
        const int n = v.car_cells();
        const std::uint8_t middle = v.motion[static_cast<std::size_t>((n - 1) / 2)];
        // A train stops only when it stands in a straight line with its middle car at the
        // platform. With four cars that is car 1, and the headings of all four have to agree.
        const bool aligned =
            std::all_of(v.motion.begin(), v.motion.begin() + n, [&](std::uint8_t d) { return d == middle; });
        if (aligned && (middle & 1) != 0) m = network.station_record_at(v.cars[static_cast<std::size_t>((n - 1) / 2)]);
    }
    if (m < 0) return;
    const auto record = static_cast<std::uint64_t>(m);
    const StopEntry entry = entry_at(network, slot, record);
    if (entry.nibble == pass_nibble) {
        VLM_LOG("transport", trace, "slot {} passes stop {}", slot, m);
        return;
    }
    int h = 0;
    if ((entry.nibble == 12 || entry.nibble == 13) && !network.rules.fix_transport_schedule_12_13) {
        h = cost_charged ? 231 : v.cars[0].level_dir >> 4;
        VLM_LOG("transport", debug,
                "slot {} at stop {}: schedule nibble {} leaves the stop length open, stale value {}", slot, m,
                entry.nibble, h);
    } else if (entry.nibble >= 12) {
        // From 12 up the nibble names no hour, and the stop lasts a fixed 6 turns; 15 has already
        // returned above.
        h = 6;
    } else {
        // Time is counted in sixths of an hour, 144 to the day. A departure at nibble 3 with pm 1
        // is 6 * 15 = 90; at 22:00 the clock shows 132, so the wait is 90 - 132 + 144 = 102.
        // Arriving exactly at departure time means waiting a full day.
        const int departure = 6 * (entry.nibble + 12 * entry.pm);
        const int now = state.sub_tick / 52 + state.hour * 6;
        h = departure - now;
        if (now >= departure) h += 144;
    }
    const RecordTable& table = stop_table(network, slot);
    const int sx = table.byte(record, col_x);
    const int sy = table.byte(record, col_y);
    // `d` is used in the log line alone; fare_factor_for repeats the sum for the fare. Both need
    // the previous stop, so they come before last_stop is overwritten, or every trip would have
    // length 0.
    const int d = std::min((std::abs(v.last_stop_y - sy) + std::abs(v.last_stop_x - sx)) / 4, max_fare_distance);
    const int f = fare_factor_for(network, v.last_stop_x - sx, v.last_stop_y - sy);
    v.last_stop_x = static_cast<std::uint8_t>(sx);
    v.last_stop_y = static_cast<std::uint8_t>(sy);
    v.state = static_cast<std::uint8_t>(h < 7 ? VehicleState::short_stop : VehicleState::long_stop);
    v.dwell = static_cast<std::uint8_t>(h);
    v.stop_data = static_cast<std::uint8_t>(m);
    ++network.counter(Counter::station_stops);

    // Taken before the exchange, which changes v.load; the arrival hook reports the load the
    // vehicle came in with.
    const int load_before = v.load;
    const int revenue = is_goods_model(v.model) ? freight_exchange(network, state, slot, record, f)
                                                : unload_passengers(network, state, slot, record, f);
    hooks::notify(network.rules, HookId::vehicle_arrived, {static_cast<std::int64_t>(slot), m, load_before, revenue});
    VLM_LOG("transport", debug, "slot {} stops at {} {} for {} turns (d {} f {}, turn {})", slot,
            bus ? "bus stop" : "station", m, h, d, f, entry.turn);
    if (entry.turn != 0) network.reverse_cars(slot);
    if (bus || entry.turn != 0) return;

    const int n = v.car_cells();
    // Looks past the platform for the end of the track, starting one or two cells in front of the
    // head for short trains. Crossing mode makes the probe ignore other vehicles, so a queue ahead
    // does not turn the train round.
    const int ahead = n == 2 ? 2 : (n == 3 || n == 4) ? 1 : 0;
    Position p = head_position(v);
    const Cell at = step_cells(network.tables, {p.x, p.y}, p.direction, ahead);
    p.x = at.x;
    p.y = at.y;
    if (next_position(network, slot, p, 1) == next::dead_end) network.reverse_cars(slot);
}

// Runs while the vehicle still stands at the stop, and relies on stop_data from station_stop. The
// load is set, not added to, as unload_passengers has emptied the vehicle on arrival.
void board_passengers(Network& network, GameState& state, unsigned slot) {
    Vehicle& v = network.vehicles[slot];
    RecordTable& table = stop_table(network, slot);
    const std::uint64_t m = v.stop_data;
    if (m >= table.rows) {
        VLM_LOG("transport", error, "slot {} boards at stop {} but the table has {} records; skipped", slot, m,
                table.rows);
        return;
    }
    const bool bus = is_bus_slot(slot);
    const bool signed_demand = network.rules.fix_transport_signed_demand;
    std::int64_t demand = boarding_demand(network, state, v.cars[0].x, v.cars[0].y);
    if (bus)
        demand = signed_demand ? std::max<std::int64_t>(demand / 2, 0) : u16(demand) / 2;
    else if (signed_demand && demand < 0)
        demand = 0;
    // Passengers gather with the hours since the last boarding, from 2 up to 12. Hour 2 after a
    // boarding in hour 23 wraps to 65515 and counts as 12. A stored 0 stands for no boarding, so
    // one in hour 0 also counts as 12.
    const std::uint8_t last = table.byte(m, col_last_boarding);
    int wait = 12;
    if (last != 0) {
        const std::uint16_t since = u16(state.hour - last);
        wait = since >= 13 ? 12 : since < 2 ? 2 : since;
    }
    table.set_byte(m, col_last_boarding, static_cast<std::uint8_t>(state.hour));
    // Converts persons to tens: demand 45 after 6 hours gives 270 / 12 = 22, hence load 2, if
    // seats allow.
    const std::uint16_t load = passenger_cap(network, u16(demand * wait) / 12, v) / 10;
    v.load = static_cast<std::uint8_t>(load);
    const Category category =
        bus && network.rules.fix_transport_boarding_cost_category ? Category::buses : Category::trains;
    // The integer division comes first, so a load below 10 costs nothing and 25 costs 4 before the
    // price divisor.
    book_vehicle_cost(network, state, slot, category, load / 10 * 2 / divisor(network));
    table.add_word_capped(m, col_passengers, load, network.rules.fix_transport_station_stat_cap);
    ++network.counter(Counter::boarding_runs);
    VLM_LOG("transport", trace, "slot {} boards at stop {}: demand {} f {} -> load {}", slot, m, demand, wait, load);
}

// Empties the vehicle, books the fare and returns the revenue before the price divisor is applied.
// For trains the returned figure can therefore be larger than the one booked.
int unload_passengers(Network& network, GameState& state, unsigned slot, std::uint64_t m, int fare_factor) {
    Vehicle& v = network.vehicles[slot];
    RecordTable& table = stop_table(network, slot);
    const bool capped = network.rules.fix_transport_station_stat_cap;
    const bool bus = is_bus_slot(slot);
    const unsigned e = v.load;
    // Traffic counts the load twice, the passenger column once.
    table.add_word_capped(m, col_traffic, 2 * e, capped);
    table.add_word_capped(m, col_passengers, e, capped);
    // At least 1, so that even the shortest trip earns a fare. With fare word 50, t = 3 and load
    // 8, a train earns 50 * 3 * 8 / 100 = 12.
    const int t = std::max(fare_factor / 4, 1);
    const std::int64_t q = bus ? currency_info(network.rules.params.economy_currency).bus_fare_percent : 100;
    std::int64_t revenue = std::int64_t{fare_word(network.tables, v.model)} * t * e / std::max<std::int64_t>(q, 1);
    revenue = hooks::filter(network.rules, HookId::vehicle_revenue, revenue,
                            {static_cast<std::int64_t>(slot), static_cast<std::int64_t>(m), e}, state);
    const auto r = static_cast<int>(std::clamp<std::int64_t>(revenue, INT32_MIN, INT32_MAX));
    const int booked = bus ? r : r / divisor(network);
    book_vehicle_income(network, state, slot, bus ? Category::buses : Category::trains, booked);
    const int stat = !bus && network.rules.fix_transport_station_revenue_stat ? booked : r;
    table.add_word_capped(m, col_revenue, u16(stat), capped);
    VLM_LOG("transport", trace, "slot {} unloads {} tens at stop {} (f {}): revenue {}", slot, e, m, fare_factor, r);
    v.load = 0;
    return r;
}

// Loads or unloads a goods train at the yard beside the station. One car is the engine, so n cars
// carry at most n - 1 units. Returns the revenue, or 0 if nothing was delivered.
int freight_exchange(Network& network, GameState& state, unsigned slot, std::uint64_t m, int fare_factor) {
    Vehicle& v = network.vehicles[slot];
    RecordTable& table = network.stations;
    const int old_load = v.load;
    const int n = v.car_cells();
    const int sx = table.byte(m, col_x);
    const int sy = table.byte(m, col_y);
    const Cell yard = step_cell(network.tables, sx, sy, table.byte(m, col_direction) & 7);
    const std::uint8_t level = v.cars[0].level_dir;
    const bool control = network.rules.tweak_freight_stop_control && slot < 30;
    bool may_load = true;
    bool unload = true;
    if (control) {
        // Setting bits per slot and station: bit 0 forbids loading, bit 1 forbids unloading.
        // Stations from 60 up have no setting and allow both.
        const std::uint8_t s = m < 60 ? network.freight_stops.stops[slot][m] : 0;
        may_load = (s & 1) == 0;
        unload = (s & 2) == 0;
        if (s != 0)
            VLM_LOG("transport", trace, "slot {} at station {}: freight setting {} (load {} -> {})", slot, m, s,
                    may_load, unload);
    } else {
        clear_origin(network, slot);
    }
    int load = old_load;
    // exchange_goods_around returns what it could not place. After loading, that is subtracted:
    // five cars with 1 unit not found carry 4 - 1 = 3. After unloading, it is the new load itself.
    // The third case, topping up, is reached only where unloading is forbidden.
    if (old_load == 0 && may_load)
        load = (n - 1) - exchange_goods_around(network, yard.x, yard.y, level, n - 1, true);
    else if (old_load > 0 && unload)
        load = exchange_goods_around(network, yard.x, yard.y, level, old_load, false);
    else if (old_load > 0 && may_load && old_load < n - 1)
        load = old_load + (n - old_load - 1) -
               exchange_goods_around(network, yard.x, yard.y, level, n - old_load - 1, true);
    v.load = static_cast<std::uint8_t>(load);

    const std::int32_t div = divisor(network);
    std::int64_t revenue = 0;
    const bool has_origin = slot < 30 && network.freight_stops.origins[slot][2] != 0;
    if (load > old_load) {
        book_vehicle_cost(network, state, slot, Category::trains, (load - old_load) * 2 / div);
        // Keeps the first pick-up as the origin; topping up at a later station does not move it.
        if (control && !has_origin)
            network.freight_stops.origins[slot] = {static_cast<std::uint8_t>(sx), static_cast<std::uint8_t>(sy), 1};
    } else if (load < old_load) {
        const int g = old_load - load;
        int factor = fare_factor;
        // With stop control on, the delivery is paid by the distance from the pick-up, so stations
        // passed in between do not shorten the trip.
        if (control && has_origin) {
            const auto& origin = network.freight_stops.origins[slot];
            factor = fare_factor_for(network, origin[0] - sx, origin[1] - sy);
            VLM_LOG("transport", trace, "slot {}: delivery paid from the pick-up ({}, {}): f {} instead of {}", slot,
                    origin[0], origin[1], factor, fare_factor);
        }
        const std::uint16_t w = fare_word(network.tables, v.model);
        // The rule decides whether the product keeps 32 bits or is cut to 16 after each step. With
        // w = 9000, g = 4 and factor 10, that is 360000 or 32320, and so 2400 or 215 after the
        // division by 150.
        const std::int64_t product = network.rules.fix_transport_freight_income
                                         ? static_cast<std::int32_t>(std::int64_t{w} * g * factor)
                                         : u16(std::int64_t{u16(std::int64_t{g} * w)} * factor);
        revenue = static_cast<std::uint32_t>(product) / 150u / static_cast<std::uint32_t>(div);
        revenue = hooks::filter(network.rules, HookId::vehicle_revenue, revenue,
                                {static_cast<std::int64_t>(slot), static_cast<std::int64_t>(m), g}, state);
        book_vehicle_income(network, state, slot, Category::trains,
                            static_cast<int>(std::clamp<std::int64_t>(revenue, INT32_MIN, INT32_MAX)));
        // Kept after a partial delivery, so the rest is still paid from its pick-up.
        if (load == 0) clear_origin(network, slot);
    }
    const bool capped = network.rules.fix_transport_station_stat_cap;
    if (load != old_load) {
        const auto g = static_cast<unsigned>(std::abs(load - old_load));
        table.add_word_capped(m, col_goods, g, capped);
        table.add_word_capped(m, col_traffic, g, capped);
        ++network.counter(Counter::freight_exchanges);
    }
    table.add_word_capped(m, col_revenue, 0, capped);
    return static_cast<int>(std::clamp<std::int64_t>(revenue, INT32_MIN, INT32_MAX));
}

// Moves units between the train and one yard cell and returns how many are left to move; returning
// `count` means nothing happened. Pieces 251 to 254 hold 1 to 4 units and 255 is an empty yard.
// Unloading needs catalogue value 1, loading accepts 1 or 11.
int exchange_goods_at(Network& network, int x, int y, int level, int count, bool load) {
    if (!MapLayers::on_map(x, y) || count < 1 || count > 4) return count;
    const std::uint8_t cat = network.layers.catalogue_byte(x, y, level);
    const std::uint8_t piece = network.piece_at(x, y, level);
    int new_piece = piece;
    int left = count;
    if (!load && cat == 1 && piece > 250) {
        // An empty yard is treated as 250, one below the first filled piece. Unloading 3 units
        // onto 252 stops at 254 and leaves 3 - 2 = 1.
        const int base = piece == 255 ? 250 : piece;
        new_piece = std::min(base + count, 254);
        left = count - (new_piece - base);
    } else if (load && (cat == 1 || cat == 11) && piece >= 251 && piece <= 254) {
        const int have = piece - 250;
        // Taking the last unit gives 255, not 250: from 253, taking 2 leaves 251 and taking 3
        // leaves 255.
        new_piece = have <= count ? 255 : piece - count;
        left = std::max(count - have, 0);
    } else {
        return count;
    }
    if (left == count) return count;
    // If the map refuses the change, all units stay with the caller, so goods are neither lost nor
    // doubled.
    if (!network.layers.set_track_sprite(x, y, level, static_cast<std::uint8_t>(new_piece))) return count;
    return left;
}

// Searches for yard cells in a spiral around the start: two legs of each length from 1 to 18 with
// a quarter turn after each, 342 cells at most. The start cell itself is not visited. The search
// ends as soon as no units are left.
int exchange_goods_around(Network& network, int x, int y, std::uint8_t c, int count, bool load) {
    constexpr int longest_leg = 18;
    Cell at{x, y};
    int direction = 1;
    for (int length = 1; length <= longest_leg && count > 0; ++length) {
        for (int leg = 0; leg < 2 && count > 0; ++leg) {
            for (int i = 0; i < length && count > 0; ++i) {
                at = step_cell(network.tables, at.x, at.y, direction);
                // Cells off the map are skipped but still walked over, so the spiral keeps its
                // shape near the edge.
                if (!MapLayers::on_map(at.x, at.y)) continue;
                // `c` is the whole level_dir, so a phase also takes it above 2. In that case the
                // ground level is tried first and then level 2; otherwise the given level and the
                // one above.
                const int first = c > 2 ? network.layers.ground_level(at.x, at.y) : c;
                const int second = c > 2 ? 2 : c + 1;
                // exchange_goods_at refuses more than 4 units, so larger amounts are spread over
                // several cells.
                const int units = std::min(count, 4);
                int left = exchange_goods_at(network, at.x, at.y, first, units, load);
                if (left > 0) left = exchange_goods_at(network, at.x, at.y, second, left, load);
                count -= units - left;
            }
            direction = (direction + 2) & 7;
        }
    }
    return count;
}

// Runs once the whole vehicle has gathered on the portal cell. It turns the vehicle round, gives
// it a new load and lets it wait before it comes back; no fare is booked here.
void portal_arrival(Network& network, GameState& state, unsigned slot) {
    network.reverse_cars(slot);
    Vehicle& v = network.vehicles[slot];
    const int n = v.car_cells();
    if ((v.flags & goods_flag) != 0) {
        // Goods trains swap their state outside: loaded ones return empty, empty ones return with
        // every wagon full.
        v.load = static_cast<std::uint8_t>(v.load != 0 ? 0 : n - 1);
        if (slot < 30) {
            clear_origin(network, slot);
            if (network.rules.tweak_freight_stop_control && v.load != 0)
                network.freight_stops.origins[slot] = {v.cars[0].x, v.cars[0].y, 1};
        }
    } else {
        std::int64_t wanted = std::int64_t{boarding_demand(network, state, v.cars[0].x, v.cars[0].y)} *
                                  network.city_inputs.size_class * 2 +
                              network.tables.u8(seat_counts + v.model);
        if (wanted < 0 && network.rules.fix_transport_signed_demand) wanted = 0;
        v.load = static_cast<std::uint8_t>(passenger_cap(network, wanted, v) / 10);
    }
    // The portal counts as the last stop, so the next fare is measured from here.
    v.last_stop_x = v.cars[0].x;
    v.last_stop_y = v.cars[0].y;
    // Larger size classes shorten the wait: class 0 gives 255, class 1 gives 191 and class 3 gives
    // 159. 255 is also the most the byte can hold.
    v.dwell = static_cast<std::uint8_t>(128 / (network.city_inputs.size_class + 1) + 127);
    // Lets next_position drive out of the cell without a piece, and keeps vehicle_step from
    // boarding or reporting a departure during the wait. The next ordinary move clears it.
    v.flags |= portal_flag;
    ++network.counter(Counter::portal_arrivals);
    VLM_LOG("transport", debug, "slot {} drained into portal ({}, {}): load {} countdown {}", slot, v.cars[0].x,
            v.cars[0].y, v.load, v.dwell);
}

} // namespace vlm::sim::transport
