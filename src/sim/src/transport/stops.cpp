/*
 * Handles a vehicle's halt at a bus stop, station or map portal: finding the stop, choosing the
 * dwell, exchanging the load and booking the money. station_stop matches the vehicle to a record,
 * stores that record in stop_data, then hands the load to unload_passengers or freight_exchange.
 * board_passengers later picks the same record up from stop_data, so it relies on an earlier
 * station_stop. Freight moves through exchange_goods_around, which spirals over the map and
 * changes stock cell by cell in exchange_goods_at. Fares depend on the distance from last_stop_x
 * and last_stop_y, which station_stop and portal_arrival both update.
 */
#include <algorithm>
#include <cstdlib>

#include <vlm/core/log.hpp>
#include <vlm/sim/currency.hpp>
#include <vlm/sim/mod_hooks.hpp>
#include <vlm/sim/transport/movement.hpp>

namespace vlm::sim::transport {

namespace {

// Offsets into the byte tables. Fare factors are read at 0 to 24, the capped distance; each demand
// curve is read at 0 to 23, the hour, so demand_f starts right where demand_e ends (14686 + 24 =
// 14710).
constexpr std::uint32_t fare_factors = 19204;
constexpr std::uint32_t seat_counts = 454;
constexpr std::uint32_t demand_e = 14686;
constexpr std::uint32_t demand_f = 14710;

/// Columns of the station and bus-stop records.
enum Column : std::uint64_t {
    col_x = 0,
    col_y = 1,
    col_level = 2,
    col_direction = 3,
    col_traffic = 4,
    col_passengers = 6,
    col_revenue = 8,
    col_goods = 10,
    // Hour of the latest boarding. Zero doubles as "no boarding yet", so a boarding in hour 0 also
    // reads as none.
    col_last_boarding = 33,
    // First of two bytes: station_record_at takes track cells 0 to 3 from column 58 and cells 4 to
    // 6 from column 59.
    col_stage = 58,
};

/// The nibble with which a vehicle passes a stop without stopping.
constexpr int pass_nibble = 15;
constexpr int max_fare_distance = 24;

// Keeps the low 16 bits and reads them as signed, so 40000 becomes -25536.
std::int32_t s16(std::int64_t value) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
}
std::uint16_t u16(std::int64_t value) {
    return static_cast<std::uint16_t>(value);
}

RecordTable& stop_table(Network& network, unsigned slot) {
    return is_bus_slot(slot) ? network.bus_stops : network.stations;
}

// Takes a quarter of the Manhattan distance as the table index. For dx 30 and dy -10 that is 40 /
// 4 = 10; from 96 cells on the index stays at 24, so longer trips earn no higher factor.
int fare_factor_for(const Network& network, int dx, int dy) {
    const int d = std::min((std::abs(dy) + std::abs(dx)) / 4, max_fare_distance);
    return network.tables.u8(fare_factors + static_cast<std::uint32_t>(d)) / 5;
}

/// The seats of a vehicle: cars x the model's seat byte x 2, taken to 16 bits.
std::uint16_t seat_cap(const Network& network, const Vehicle& v) {
    return u16(std::int64_t{v.car_count} * network.tables.u8(seat_counts + v.model) * 2);
}

// The wanted number is cut to unsigned 16 bits before the comparison, so a negative one turns
// large (-1 becomes 65535) and the seats or the rule's maximum decide instead.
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

// Slots beyond the origins array are ignored, so callers may pass any slot number.
void clear_origin(Network& network, unsigned slot) {
    if (slot < network.freight_stops.origins.size()) network.freight_stops.origins[slot] = {0, 0, 0};
}

} // namespace

// Returns the first bus stop whose served cell, one step from the record's own cell in its
// direction, holds the car; -1 if none does. A zero x ends the table, so records must be packed
// without gaps.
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

// Walks up to seven cells from the station in its direction and returns the first record with a
// usable track cell under the car, or -1. A field of 0 ends the track, while 3 skips its cell but
// lets the walk go on.
int Network::station_record_at(Car cell) const {
    const bool masked = rules.fix_transport_station_track_field;
    for (std::uint64_t r = 0; r < stations.rows; ++r) {
        if (stations.byte(r, col_x) == 0) break;
        const int direction = stations.byte(r, col_direction) & 7;
        Cell at{stations.byte(r, col_x), stations.byte(r, col_y)};
        for (unsigned j = 0; j < 7; ++j) {
            at = step_cell(tables, at.x, at.y, direction);
            const std::uint8_t stage = stations.byte(r, col_stage + j / 4);
            // The rule changes how far a track reaches. With stage byte 5, the masked form reads
            // 1, 1, 0 and gives two cells; the other form shifts by single bits and reads 5, 2, 1,
            // 0, giving three.
            const int field = masked ? (stage >> (2 * (j & 3))) & 3 : stage >> (j & 3);
            if (field == 0) break;
            if (field != 3 && at.x == cell.x && at.y == cell.y && stations.byte(r, col_level) == cell.level_dir)
                return static_cast<int>(r);
        }
    }
    return -1;
}

// Demand is held per block of 8 x 8 cells, 16 blocks to a row: cell (20, 9) lies in block 1 * 16 +
// 2 = 18. Coordinates off the map are clamped to its edge.
std::uint16_t Network::cell_demand(const GameState& state, int x, int y) const {
    x = std::clamp(x, 0, MapLayers::size - 1);
    y = std::clamp(y, 0, MapLayers::size - 1);
    const std::size_t block = static_cast<std::size_t>(y / 8) * 16 + static_cast<std::size_t>(x / 8);
    const int a = block_planes[0][block];
    const int b = block_planes[1][block];
    const auto h = static_cast<std::uint32_t>(std::min<int>(state.hour, 23));
    // The curve bytes are signed, so a total can fall below zero. It is returned in 16 unsigned
    // bits, and boarding_demand casts it back to signed to recover the sign.
    const int e = static_cast<std::int8_t>(tables.u8(demand_e + h));
    const int f = static_cast<std::int8_t>(tables.u8(demand_f + h));
    const int bsum = (b >> 4) + (b & 15);
    // Day type 0 gives full weight to the low nibble of a and to both nibbles of b, and a fifth to
    // the high nibble of a; other days swap these weights. Each fifth is truncated by itself, so
    // merging the terms would change results.
    const int demand = state.day_type == 0 ? (a & 15) * f + f * (a >> 4) / 5 + e * (a >> 4) / 5 + bsum * e
                                           : (a >> 4) * (f + e) + ((a & 15) * f) / 5 + (bsum * e) / 5;
    return u16(demand);
}

// Scales a quarter of the cell demand by the economy. With demand 400 and index 70 this is 100 *
// (7 + 13) / 20 = 100, so index 70 is neutral. The product is cut to signed 16 bits before the
// division by 20, so the order matters.
int boarding_demand(const Network& network, const GameState& state, int x, int y) {
    const std::int32_t quarter = s16(static_cast<std::int16_t>(network.cell_demand(state, x, y)) / 4);
    return s16(std::int64_t{quarter} * (state.economy_index / 10 + 13)) / 20;
}

// Skips the quartering, the 16-bit cut and the division by 20, so its values run about 80 times
// those of boarding_demand: 8000 against 100 for demand 400 at index 70.
std::int32_t demand_overlay(const Network& network, const GameState& state, int x, int y) {
    return std::int32_t{network.cell_demand(state, x, y)} * (state.economy_index / 10 + 13);
}

// Does nothing unless the vehicle stands on a stop it serves. Buses are tested by their head car
// and trains by their middle one, and both need an odd direction.
void station_stop(Network& network, GameState& state, unsigned slot, bool cost_charged) {
    Vehicle& v = network.vehicles[slot];
    const bool bus = is_bus_slot(slot);
    int m = -1;
    if (bus) {
        if ((v.motion[0] & 1) != 0) m = network.stop_record_at(v.cars[0]);
    } else {
        const int n = v.car_cells();
        const std::uint8_t middle = v.motion[static_cast<std::size_t>((n - 1) / 2)];
        // A train counts as standing in the station only when all its cars share one direction, so
        // one still in a bend is not matched.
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
    // Length of the stop in steps of a sixth of an hour, stored below as the dwell.
    int h = 0;
    if ((entry.nibble == 12 || entry.nibble == 13) && !network.rules.fix_transport_schedule_12_13) {
        h = cost_charged ? 231 : v.cars[0].level_dir >> 4;
        VLM_LOG("transport", debug,
                "slot {} at stop {}: schedule nibble {} leaves the stop length open, stale value {}", slot, m,
                entry.nibble, h);
    } else if (entry.nibble >= 12) {
        h = 6;
    } else {
        // Nibbles 0 to 11 name a departure hour, with pm adding 12. Nibble 8 in the morning is
        // step 48; at hour 7 and sub_tick 104 it is step 44, so the vehicle waits 4. Arriving
        // exactly at step 48 waits a whole day, 144 steps, so the result is not zero.
        const int departure = 6 * (entry.nibble + 12 * entry.pm);
        const int now = state.sub_tick / 52 + state.hour * 6;
        h = departure - now;
        if (now >= departure) h += 144;
    }
    const RecordTable& table = stop_table(network, slot);
    const int sx = table.byte(record, col_x);
    const int sy = table.byte(record, col_y);
    // The distance and fare factor must be taken before last_stop is overwritten just below, or
    // each trip would measure zero.
    const int d = std::min((std::abs(v.last_stop_y - sy) + std::abs(v.last_stop_x - sx)) / 4, max_fare_distance);
    const int f = fare_factor_for(network, v.last_stop_x - sx, v.last_stop_y - sy);
    v.last_stop_x = static_cast<std::uint8_t>(sx);
    v.last_stop_y = static_cast<std::uint8_t>(sy);
    v.state = static_cast<std::uint8_t>(h < 7 ? VehicleState::short_stop : VehicleState::long_stop);
    v.dwell = static_cast<std::uint8_t>(h);
    // board_passengers reads the record number back from here.
    v.stop_data = static_cast<std::uint8_t>(m);
    ++network.counter(Counter::station_stops);

    // Kept for the hook, because the exchange that follows changes v.load.
    const int load_before = v.load;
    const int revenue = is_goods_model(v.model) ? freight_exchange(network, state, slot, record, f)
                                                : unload_passengers(network, state, slot, record, f);
    hooks::notify(network.rules, HookId::vehicle_arrived, {static_cast<std::int64_t>(slot), m, load_before, revenue});
    VLM_LOG("transport", debug, "slot {} stops at {} {} for {} turns (d {} f {}, turn {})", slot,
            bus ? "bus stop" : "station", m, h, d, f, entry.turn);
    if (entry.turn != 0) network.reverse_cars(slot);
    // A train already turned by its schedule must leave here, since the dead-end test below could
    // turn it a second time.
    if (bus || entry.turn != 0) return;

    // Looks past the head by an offset that depends on train length: two cells for 2 cars, one for
    // 3 or 4, none otherwise. Only the copy p moves; the train itself stays put unless the track
    // ends there.
    const int n = v.car_cells();
    const int ahead = n == 2 ? 2 : (n == 3 || n == 4) ? 1 : 0;
    Position p = head_position(v);
    const Cell at = step_cells(network.tables, {p.x, p.y}, p.direction, ahead);
    p.x = at.x;
    p.y = at.y;
    if (next_position(network, slot, p, 1) == next::dead_end) network.reverse_cars(slot);
}

// Sets the load, counted in tens of passengers, from local demand and the hours since the last
// boarding. It replaces v.load instead of adding to it, which fits because unload_passengers
// leaves zero behind.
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
    // Buses draw half the demand. Under the signed rule a negative demand boards nobody; otherwise
    // it passes through the 16-bit conversions and comes out as a positive number.
    if (bus)
        demand = signed_demand ? std::max<std::int64_t>(demand / 2, 0) : u16(demand) / 2;
    else if (signed_demand && demand < 0)
        demand = 0;
    const std::uint8_t last = table.byte(m, col_last_boarding);
    int wait = 12;
    if (last != 0) {
        // The wait is held between 2 and 12 hours. After midnight the difference is negative and
        // wraps high, for example 1 - 22 gives 65515, which counts as 12.
        const std::uint16_t since = u16(state.hour - last);
        wait = since >= 13 ? 12 : since < 2 ? 2 : since;
    }
    table.set_byte(m, col_last_boarding, static_cast<std::uint8_t>(state.hour));
    // With demand 100 and a wait of 6, 600 / 12 = 50 passengers board if seats and the rule's
    // maximum allow, stored as load 5. The wait is multiplied in before the 16-bit cut and the
    // division by 12.
    const std::uint16_t load = passenger_cap(network, u16(demand * wait) / 12, v) / 10;
    v.load = static_cast<std::uint8_t>(load);
    const Category category =
        bus && network.rules.fix_transport_boarding_cost_category ? Category::buses : Category::trains;
    book_vehicle_cost(network, state, slot, category, load / 10 * 2 / divisor(network));
    table.add_word_capped(m, col_passengers, load, network.rules.fix_transport_station_stat_cap);
    ++network.counter(Counter::boarding_runs);
    VLM_LOG("transport", trace, "slot {} boards at stop {}: demand {} f {} -> load {}", slot, m, demand, wait, load);
}

// Books the fare for the whole load, empties the vehicle and returns the revenue before the
// currency divisor. Traffic counts each unit twice, passengers once.
int unload_passengers(Network& network, GameState& state, unsigned slot, std::uint64_t m, int fare_factor) {
    Vehicle& v = network.vehicles[slot];
    RecordTable& table = stop_table(network, slot);
    const bool capped = network.rules.fix_transport_station_stat_cap;
    const bool bus = is_bus_slot(slot);
    const unsigned e = v.load;
    table.add_word_capped(m, col_traffic, 2 * e, capped);
    table.add_word_capped(m, col_passengers, e, capped);
    // Short trips still pay, as the factor never drops below 1. With fare word 50, factor 9, load
    // 20 and 100 percent the revenue is 50 * 2 * 20 / 100 = 20.
    const int t = std::max(fare_factor / 4, 1);
    const std::int64_t q = bus ? currency_info(network.rules.params.economy_currency).bus_fare_percent : 100;
    std::int64_t revenue = std::int64_t{fare_word(network.tables, v.model)} * t * e / std::max<std::int64_t>(q, 1);
    revenue = hooks::filter(network.rules, HookId::vehicle_revenue, revenue,
                            {static_cast<std::int64_t>(slot), static_cast<std::int64_t>(m), e}, state);
    const auto r = static_cast<int>(std::clamp<std::int64_t>(revenue, INT32_MIN, INT32_MAX));
    // Only trains are divided by the price divisor; buses already had the currency's own fare
    // percentage applied above.
    const int booked = bus ? r : r / divisor(network);
    book_vehicle_income(network, state, slot, bus ? Category::buses : Category::trains, booked);
    const int stat = !bus && network.rules.fix_transport_station_revenue_stat ? booked : r;
    table.add_word_capped(m, col_revenue, u16(stat), capped);
    VLM_LOG("transport", trace, "slot {} unloads {} tens at stop {} (f {}): revenue {}", slot, e, m, fare_factor, r);
    v.load = 0;
    return r;
}

// Loads or unloads goods around the station and returns the income after the divisor. Capacity is
// one unit per car cell except one, n - 1. Only one direction happens per stop, so a train that
// unloads here does not refill on the same visit.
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
        // Bit 0 of the setting forbids loading and bit 1 forbids unloading; 0 allows both.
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
    // exchange_goods_around returns the units it could not move. When loading, these are
    // subtracted from the room asked for: with n 5 and load 1, asking for 3 and getting 1 back
    // gives load 3. When unloading, they are what stays aboard.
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
        // Only the first pick-up is recorded. Topping up at a later station keeps the old origin,
        // so payment runs from where the first goods came aboard.
        if (control && !has_origin)
            network.freight_stops.origins[slot] = {static_cast<std::uint8_t>(sx), static_cast<std::uint8_t>(sy), 1};
    } else if (load < old_load) {
        const int g = old_load - load;
        int factor = fare_factor;
        if (control && has_origin) {
            const auto& origin = network.freight_stops.origins[slot];
            factor = fare_factor_for(network, origin[0] - sx, origin[1] - sy);
            VLM_LOG("transport", trace, "slot {}: delivery paid from the pick-up ({}, {}): f {} instead of {}", slot,
                    origin[0], origin[1], factor, fare_factor);
        }
        const std::uint16_t w = fare_word(network.tables, v.model);
        // With word 500, 4 units and factor 40 the product is 80000, giving 533 after the division
        // by 150. Without the rule it is cut to 16 bits, 14464, giving 96.
        const std::int64_t product = network.rules.fix_transport_freight_income
                                         ? static_cast<std::int32_t>(std::int64_t{w} * g * factor)
                                         : u16(std::int64_t{u16(std::int64_t{g} * w)} * factor);
        revenue = static_cast<std::uint32_t>(product) / 150u / static_cast<std::uint32_t>(div);
        revenue = hooks::filter(network.rules, HookId::vehicle_revenue, revenue,
                                {static_cast<std::int64_t>(slot), static_cast<std::int64_t>(m), g}, state);
        book_vehicle_income(network, state, slot, Category::trains,
                            static_cast<int>(std::clamp<std::int64_t>(revenue, INT32_MIN, INT32_MAX)));
        // A partial delivery keeps the origin, so the remaining goods are still paid from their
        // pick-up.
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

// Moves goods between the train and one map cell and returns the units left over; a refused cell
// returns count unchanged. Pieces 251 to 254 hold 1 to 4 units and 255 is an empty yard. Category
// 11 can be loaded from but not unloaded onto.
int exchange_goods_at(Network& network, int x, int y, int level, int count, bool load) {
    if (!MapLayers::on_map(x, y) || count < 1 || count > 4) return count;
    const std::uint8_t cat = network.layers.catalogue_byte(x, y, level);
    const std::uint8_t piece = network.piece_at(x, y, level);
    int new_piece = piece;
    int left = count;
    if (!load && cat == 1 && piece > 250) {
        const int base = piece == 255 ? 250 : piece;
        // A cell holds at most 4 units: piece 252 plus 3 stops at 254, so 2 are placed and 1 is
        // left.
        new_piece = std::min(base + count, 254);
        left = count - (new_piece - base);
    } else if (load && (cat == 1 || cat == 11) && piece >= 251 && piece <= 254) {
        const int have = piece - 250;
        new_piece = have <= count ? 255 : piece - count;
        left = std::max(count - have, 0);
    } else {
        return count;
    }
    if (left == count) return count;
    // If the sprite cannot be set nothing has moved, so the full count goes back to the caller.
    if (!network.layers.set_track_sprite(x, y, level, static_cast<std::uint8_t>(new_piece))) return count;
    return left;
}

// Walks a square spiral, two legs for each length from 1 to 18, up to 342 cells, until count is
// used up. The starting cell itself is not visited. Returns the units that found no place or no
// stock.
int exchange_goods_around(Network& network, int x, int y, std::uint8_t c, int count, bool load) {
    constexpr int longest_leg = 18;
    Cell at{x, y};
    int direction = 1;
    for (int length = 1; length <= longest_leg && count > 0; ++length) {
        for (int leg = 0; leg < 2 && count > 0; ++leg) {
            for (int i = 0; i < length && count > 0; ++i) {
                at = step_cell(network.tables, at.x, at.y, direction);
                // Cells off the map are skipped but still stepped over, which keeps the spiral's
                // shape when it comes back onto the map.
                if (!MapLayers::on_map(at.x, at.y)) continue;
                const int first = c > 2 ? network.layers.ground_level(at.x, at.y) : c;
                const int second = c > 2 ? 2 : c + 1;
                const int units = std::min(count, 4);
                int left = exchange_goods_at(network, at.x, at.y, first, units, load);
                // The second level gets only what the first left, so one cell moves at most 4
                // units over both levels.
                if (left > 0) left = exchange_goods_at(network, at.x, at.y, second, left, load);
                count -= units - left;
            }
            direction = (direction + 2) & 7;
        }
    }
    return count;
}

// Turns the vehicle round and gives it a new load, without booking income. The turn comes first
// because the origin, demand and last stop below are read from cars[0].
void portal_arrival(Network& network, GameState& state, unsigned slot) {
    network.reverse_cars(slot);
    Vehicle& v = network.vehicles[slot];
    const int n = v.car_cells();
    if ((v.flags & goods_flag) != 0) {
        // Goods trains swap state: a loaded one comes back empty, an empty one comes back full
        // with n - 1 units.
        v.load = static_cast<std::uint8_t>(v.load != 0 ? 0 : n - 1);
        if (slot < 30) {
            clear_origin(network, slot);
            if (network.rules.tweak_freight_stop_control && v.load != 0)
                network.freight_stops.origins[slot] = {v.cars[0].x, v.cars[0].y, 1};
        }
    } else {
        std::int64_t wanted =
            std::int64_t{boarding_demand(network, state, v.cars[0].x, v.cars[0].y)} * network.town_size_class * 2 +
            network.tables.u8(seat_counts + v.model);
        if (wanted < 0 && network.rules.fix_transport_signed_demand) wanted = 0;
        v.load = static_cast<std::uint8_t>(passenger_cap(network, wanted, v) / 10);
    }
    // The portal counts as the last stop, so the next fare is measured from here.
    v.last_stop_x = v.cars[0].x;
    v.last_stop_y = v.cars[0].y;
    // Larger towns shorten the countdown: class 0 gives 255, class 1 gives 191 and class 3 gives
    // 159. The 255 just fits the byte.
    v.dwell = static_cast<std::uint8_t>(128 / (network.town_size_class + 1) + 127);
    v.flags |= portal_flag;
    ++network.counter(Counter::portal_arrivals);
    VLM_LOG("transport", debug, "slot {} drained into portal ({}, {}): load {} countdown {}", slot, v.cars[0].x,
            v.cars[0].y, v.load, v.dwell);
}

} // namespace vlm::sim::transport
