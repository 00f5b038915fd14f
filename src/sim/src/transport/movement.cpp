#include <vlm/sim/transport/movement.hpp>

#include <algorithm>
#include <utility>

#include <vlm/core/log.hpp>
#include <vlm/sim/currency.hpp>
#include <vlm/sim/mod_hooks.hpp>

namespace vlm::sim::transport {

namespace {

// Transport table offsets read by the movement.
constexpr std::uint32_t step_x_words = 674;
constexpr std::uint32_t step_y_words = 710;
constexpr std::uint32_t fare_words = 344;
constexpr std::uint32_t road_slope_rises = 18766;
constexpr std::uint32_t rail_slope_rises = 18782;
constexpr std::uint32_t sprite_codes = 15168;
constexpr std::uint32_t road_sprite_codes = 15192;
constexpr std::uint32_t project_sprite_codes = 15200;
constexpr std::uint32_t branch_sprite_codes_low = 15220;
constexpr std::uint32_t branch_sprite_codes_high = 15228;
constexpr std::uint32_t far_road_sprite_codes = 15044;

constexpr std::uint8_t switch_piece = 142;
constexpr std::uint8_t no_track = 255;

/// One row of the exit tables: the pieces of a kind that a class enters, and where their exits lie.
/// A `base` of -1 addresses by piece (start + 8 piece + e), any other by pair row ((start + 8 row) | e).
struct ExitRow {
    std::uint8_t classes; ///< bit c: class c takes the kind
    std::int8_t kind;
    int base;
    std::uint32_t start;
};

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

/// The first record of a junction store whose x, y and level match; the list ends at x = 0.
int find_junction_record(const std::vector<std::uint8_t>& bytes, std::size_t records, std::size_t width, int x, int y,
                         int level) {
    for (std::size_t r = 0; r < records; ++r) {
        const std::uint8_t* rec = &bytes[r * width];
        if (rec[0] == 0) break;
        if (rec[0] == x && rec[1] == y && rec[2] == level) return static_cast<int>(r);
    }
    return -1;
}

/// Whether a train branches at the switch of a cell; slots past the record's four bit bytes never do.
bool train_branches(const Network& network, unsigned slot, int x, int y, int level) {
    const int r = find_junction_record(network.switches, Network::switch_records, Network::switch_width, x, y, level);
    if (r < 0 || slot >= 32) return false;
    const std::uint8_t bits = network.switches[static_cast<std::size_t>(r) * Network::switch_width + 3 + slot / 8];
    return ((bits >> (slot & 7)) & 1) != 0;
}

bool road_continues(const Network& network, int x, int y, int level, int direction) {
    const Cell next_cell = step_cell(network.tables, x, y, direction);
    if (!MapLayers::on_map(next_cell.x, next_cell.y)) return false;
    const int top = network.layers.mh[MapLayers::cell_index(next_cell.x, next_cell.y)] >> 6;
    std::uint8_t piece = network.piece_at(next_cell.x, next_cell.y, level);
    const int kind = network.piece_kind(piece);
    bool found = kind == kind_value(PieceKind::road) || kind == kind_value(PieceKind::road_alt) ||
                 kind == kind_value(PieceKind::crossing_open) || kind == kind_value(PieceKind::crossing_closed) ||
                 (kind == kind_value(PieceKind::road_slope) && top == 0);
    if (!found && level > 0) {
        piece = network.piece_at(next_cell.x, next_cell.y, level - 1);
        found = network.piece_kind(piece) == kind_value(PieceKind::road_slope) && top == 3;
    }
    return found && piece_exit(network, PieceClass::road, piece, direction) != -1;
}

std::uint8_t byte_of(int value) {
    return static_cast<std::uint8_t>(value & 0xFF);
}

} // namespace

PieceClass piece_class(unsigned model) {
    if (model >= 43 && model <= 52) return PieceClass::road;
    if (model == 31 || model == 32) return PieceClass::monorail;
    if (model > 52) return PieceClass::project;
    return PieceClass::rail;
}

bool is_train_model(unsigned model) {
    return (model >= 1 && model <= 30) || is_goods_model(model);
}
bool is_goods_model(unsigned model) {
    return model >= 33 && model <= 42;
}

bool is_slope_kind(int kind) {
    return kind == kind_value(PieceKind::rail_slope) || kind == kind_value(PieceKind::road_slope);
}

Position head_position(const Vehicle& vehicle) {
    return {vehicle.cars[0].x, vehicle.cars[0].y, vehicle.cars[0].level_dir, vehicle.motion[0]};
}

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

int slope_rise(const Network& network, int kind, std::uint8_t piece, int direction) {
    const std::uint32_t index =
        (static_cast<std::uint32_t>(piece) * 4) | ((static_cast<std::uint32_t>(direction) >> 1) & 3);
    if (kind == kind_value(PieceKind::rail_slope)) return network.tables.u8(rail_slope_rises + index);
    if (kind == kind_value(PieceKind::road_slope)) return network.tables.u8(road_slope_rises + index);
    return 0;
}

int piece_exit(const Network& network, PieceClass c, std::uint8_t piece, int entry) {
    const int kind = network.piece_kind(piece);
    const auto e = static_cast<std::uint32_t>(entry & 7);
    for (const ExitRow& row : exit_rows) {
        if (row.kind != kind || ((row.classes >> static_cast<unsigned>(c)) & 1) == 0) continue;
        std::uint8_t value = 0;
        if (row.base < 0) {
            value = network.tables.u8(row.start + 8 * static_cast<std::uint32_t>(piece) + e);
        } else {
            const int pair = (piece - row.base) / 2;
            if (piece < row.base) return -1;
            value = network.tables.u8((row.start + 8 * static_cast<std::uint32_t>(pair)) | e);
        }
        return value == 0xFF ? -1 : value;
    }
    return -1;
}

int junction_direction(const Network& network, unsigned slot, int x, int y, int level, std::uint8_t piece, int e) {
    if (is_bus_slot(slot)) {
        const int r =
            find_junction_record(network.junctions, Network::junction_records, Network::junction_width, x, y, level);
        const int m = r < 0 ? -1 : (network.junction_choice(static_cast<std::uint64_t>(r), slot) >> (e & 6)) & 3;
        const int l = e & 7;
        const int candidates[] = {m == 1 ? l + 2 : m == 2 ? l - 2 : l, l, l + 2, l - 2};
        for (const int c : candidates)
            if (road_continues(network, x, y, level, c & 7)) return c & 7;
        return l;
    }
    if (train_branches(network, slot, x, y, level)) return piece < 88 ? (e + 1) & 7 : (e - 1) & 7;
    return e & 7;
}

int next_position(const Network& network, unsigned slot, Position& p, int crossing_mode) {
    if (slot >= Network::vehicle_count) return next::dead_end;
    const Vehicle& v = network.vehicles[slot];
    int level = p.level & 15;
    int phase = p.level >> 4;
    const int d = p.direction & 7;
    const std::uint8_t t0 = network.piece_at(p.x, p.y, level);
    const int k0 = network.piece_kind(t0);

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
    if (s0 && slope_rise(network, k0, t0, d) > 0 && phase == 4) {
        level += 1;
        phase = 0;
    } else {
        const std::uint8_t t1 = network.piece_at(n.x, n.y, level);
        const int k1 = network.piece_kind(t1);
        const bool top_is_3 =
            MapLayers::on_map(n.x, n.y) && (network.layers.mh[MapLayers::cell_index(n.x, n.y)] >> 6) == 3;
        if (k1 == kind_value(PieceKind::blocked) && level > 0 && top_is_3 &&
            is_slope_kind(network.kind_at(n.x, n.y, level - 1))) {
            level -= 1;
            phase = 4;
            entered_down = true;
        } else if (s0 && is_slope_kind(k1) && slope_rise(network, k1, t1, d) != slope_rise(network, k0, t0, d)) {
            return next::dead_end;
        }
    }

    const std::uint8_t t2 = network.piece_at(n.x, n.y, level);
    const int k2 = network.piece_kind(t2);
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
            if (phase > 1) level += 1;
            phase = 0;
        }
    }
    level = std::clamp(level, 0, static_cast<int>(MapLayers::track_levels) - 1);
    const auto level_byte = static_cast<std::uint8_t>(((phase & 15) << 4) | level);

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
        if (is_bus_slot(slot) && t2 >= 136 && t2 <= 139) return next::wait;
        const unsigned excluded = network.rules.fix_transport_no_self_block ? slot : Network::vehicle_count;
        const int o = network.vehicle_at(n.x, n.y, level, excluded);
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

void Network::reverse_cars(unsigned slot) {
    if (slot >= vehicle_count) return;
    Vehicle& v = vehicles[slot];
    const auto n = static_cast<std::size_t>(v.car_cells());
    std::reverse(v.cars.begin(), v.cars.begin() + static_cast<std::ptrdiff_t>(n));
    std::reverse(v.motion.begin(), v.motion.begin() + static_cast<std::ptrdiff_t>(n + 1));
    for (auto& d : v.motion)
        d = static_cast<std::uint8_t>((d - 4) & 7);
    v.flags ^= reversed_flag;
    update_car_sprites(slot, !rules.fix_transport_reversal_sprites);
    ++counter(Counter::reversals);
}

std::uint8_t piece_sprite_code(const Network& network, unsigned slot, unsigned car, Car cell, std::uint8_t g, int d,
                               int e) {
    (void)cell;
    const Tables& t = network.tables;
    const Vehicle& v = network.vehicles[slot];
    const auto c = static_cast<int>(piece_class(v.model));
    int code = 0;
    if (g == switch_piece) {
        code = t.u8(sprite_codes + static_cast<std::uint32_t>((d + v.motion[0]) / 2)) + 16;
    } else if (g >= 80 && g <= 95) {
        const std::uint32_t straight = sprite_codes + (g & 7u);
        const std::uint32_t branch = (g < 88 ? branch_sprite_codes_low : branch_sprite_codes_high) + (g & 7u);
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
            code = t.u8(sprite_codes + (g < 120 ? g & 15u : (g & 6u) | 1u));
            break;
        case 1:
            code = (g < 140 ? t.u8(road_sprite_codes + (g >= 132 ? (g & 3u) | 4u : g & 3u))
                            : t.u8(far_road_sprite_codes + g)) +
                   16;
            break;
        case 2:
            code = t.u8(sprite_codes + (g & 15u)) + 64;
            break;
        default:
            code = t.u8(static_cast<std::uint32_t>(static_cast<int>(project_sprite_codes) + e / 2 +
                                                   4 * static_cast<int>(car))) +
                   80;
            break;
        }
    }
    if (is_goods_model(v.model)) {
        const int cars = v.car_cells();
        const int number = (v.flags & reversed_flag) != 0 ? cars - 1 - static_cast<int>(car) : static_cast<int>(car);
        if (number != 0) code = (v.load < number ? 32 : 48) | (code & 15);
    }
    code &= 0xFF;
    return code == 255 ? 0 : static_cast<std::uint8_t>(code);
}

std::uint8_t car_sprite(const Network& network, unsigned slot, unsigned car, bool raw) {
    const Vehicle& v = network.vehicles[slot];
    const Car cell = v.cars[car];
    const std::uint8_t piece = network.piece_at(cell.x, cell.y, raw ? cell.level_dir : cell.level_dir & 15);
    const int direction = v.motion[car + 1];
    const int e = piece_exit(network, piece_class(v.model), piece, direction);
    const std::uint8_t code = e == -1 ? 0 : piece_sprite_code(network, slot, car, cell, piece, direction, e);
    if (!raw && cell.level_dir >= 16) return byte_of(piece + (code & 0xF0) - (slot < 30 ? 100 : 104));
    return code;
}

void Network::update_car_sprites(unsigned slot, bool raw) {
    if (slot >= vehicle_count) return;
    for (unsigned car = 0; car < static_cast<unsigned>(vehicles[slot].car_cells()); ++car)
        vehicles[slot].schedule[2 + car] = car_sprite(*this, slot, car, raw);
}

void book_vehicle_cost(Network& network, GameState& state, unsigned slot, Category category, int amount) {
    economy::book_expense(state, category, amount);
    if (slot >= Network::vehicle_count) return;
    auto& tally = network.vehicles[slot].tally_b;
    tally = static_cast<std::uint16_t>(tally + static_cast<unsigned>(amount));
}

void book_vehicle_income(Network& network, GameState& state, unsigned slot, Category category, int amount) {
    economy::book_income(state, category, amount);
    if (slot >= Network::vehicle_count) return;
    auto& tally = network.vehicles[slot].tally_a;
    tally = static_cast<std::uint16_t>(tally + static_cast<unsigned>(amount));
}

// Stepping.

void advance_cars(Vehicle& v, const Position& p) {
    for (int k = 3; k >= 0; --k)
        v.cars[static_cast<std::size_t>(k + 1)] = v.cars[static_cast<std::size_t>(k)];
    for (int k = 4; k >= 0; --k)
        v.motion[static_cast<std::size_t>(k + 1)] = v.motion[static_cast<std::size_t>(k)];
    for (int k = 3; k >= 0; --k)
        v.schedule[static_cast<std::size_t>(2 + k + 1)] = v.schedule[static_cast<std::size_t>(2 + k)];
    v.cars[0] = {byte_of(p.x), byte_of(p.y), p.level};
    v.motion[0] = byte_of(p.direction & 7);
    v.state = static_cast<std::uint8_t>(VehicleState::moving);
}

void blocked(Network& network, GameState& state, unsigned slot, int reason) {
    Vehicle& v = network.vehicles[slot];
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

void close_crossings_ahead(Network& network, unsigned slot) {
    Position p = head_position(network.vehicles[slot]);
    for (int i = 0; i < 4; ++i) {
        const int r = next_position(network, slot, p, 1);
        if (r == next::crossing) {
            const int level = p.level & 15;
            const std::uint8_t piece = network.piece_at(p.x, p.y, level);
            if (piece == 133 || piece == 135) {
                VLM_LOG("transport", trace, "slot {} closes crossing ({}, {}) L{}", slot, p.x, p.y, level);
                network.layers.set_track_sprite(p.x, p.y, level, static_cast<std::uint8_t>((piece & 3) | 0x88));
            }
            continue;
        }
        if (r != next::free) break;
    }
}

void move_one_cell(Network& network, GameState& state, unsigned slot, const Position& p, int result) {
    Vehicle& v = network.vehicles[slot];
    const RuleParams& params = network.rules.params;
    bool cost_charged = false;
    v.step_counter = static_cast<std::uint8_t>(v.step_counter + 1);
    if (static_cast<std::int32_t>(v.step_counter) == params.transport_running_cost_interval) {
        v.step_counter = 0;
        const bool bus = is_bus_slot(slot);
        std::int64_t amount = bus ? std::int64_t{v.car_count} * params.transport_running_cost_bus
                                  : std::int64_t{v.car_count} * params.transport_running_cost_train * 4 /
                                        static_cast<std::int64_t>(price_divisor(params));
        amount = hooks::filter(network.rules, HookId::vehicle_running_cost, amount,
                               {static_cast<std::int64_t>(slot), v.car_count}, state);
        book_vehicle_cost(network, state, slot, bus ? Category::buses : Category::trains,
                          static_cast<int>(std::clamp<std::int64_t>(amount, INT32_MIN, INT32_MAX)));
        cost_charged = true;
    }
    const Car last = v.cars[static_cast<std::size_t>(v.car_cells() - 1)];
    advance_cars(v, p);
    ++network.counter(Counter::cells_moved);
    if (result == next::portal) {
        portal_arrival(network, state, slot);
    } else {
        v.flags = static_cast<std::uint8_t>(v.flags & ~portal_flag);
        station_stop(network, state, slot, cost_charged);
    }
    network.update_car_sprites(slot, false);
    if (is_train_model(v.model)) {
        const int level = last.level_dir & 15;
        const std::uint8_t piece = network.piece_at(last.x, last.y, level);
        if (network.piece_kind(piece) == kind_value(PieceKind::crossing_closed)) {
            VLM_LOG("transport", trace, "slot {} reopens crossing ({}, {}) L{}", slot, last.x, last.y, level);
            network.layers.set_track_sprite(last.x, last.y, level, static_cast<std::uint8_t>((piece & 3) | 0x84));
        }
    }
}

void vehicle_step(Network& network, GameState& state, unsigned slot) {
    if (slot >= Network::vehicle_count) {
        VLM_LOG("transport", error, "vehicle_step: slot {} outside 0..61", slot);
        return;
    }
    Vehicle& v = network.vehicles[slot];
    if (v.model == 0 || (v.flags & on_map_flag) == 0) return;
    if (state.month >= 1 && state.month <= 12 && ((v.months >> (state.month - 1)) & 1) != 0) return;
    if (v.dwell != 0) {
        --v.dwell;
        if (v.dwell == 0 && (v.flags & portal_flag) == 0)
            hooks::notify(network.rules, HookId::vehicle_departed,
                          {static_cast<std::int64_t>(slot), v.stop_data, v.load});
        if (!is_goods_model(v.model) && (v.flags & portal_flag) == 0 && v.dwell == 3)
            board_passengers(network, state, slot);
        return;
    }
    if (v.trade[1] != 0) {
        --v.trade[1];
        return;
    }
    v.trade[1] = v.trade[0];
    if (is_train_model(v.model)) close_crossings_ahead(network, slot);
    Position p = head_position(v);
    const int r = next_position(network, slot, p, 0);
    if (r == next::dead_end)
        network.reverse_cars(slot);
    else if (r == next::free || r == next::portal)
        move_one_cell(network, state, slot, p, r);
    else
        blocked(network, state, slot, r);
}

} // namespace vlm::sim::transport
