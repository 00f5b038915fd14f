/*
 * Buys, sells, places and removes vehicles and works out the money for each. An action tests its
 * conditions first and leaves through refuse with a reason, before any cash moves; one that
 * succeeds changes the vehicle, books the amount with the economy and returns it with the slot. A
 * bought vehicle starts off the map, placing sets its on-map flag, and it must be removed again
 * before it can be sold. Prices and fees all grow out of the base price word of the model.
 */
#include <vlm/sim/transport/commerce.hpp>

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include <vlm/core/log.hpp>
#include <vlm/sim/currency.hpp>
#include <vlm/sim/economy.hpp>
#include <vlm/sim/transport/movement.hpp>

namespace vlm::sim::transport {

namespace {

// Offsets into the network's tables: speed_intervals is indexed by model, slot_flag_bytes by slot,
// and base_prices by model in steps of two bytes.
constexpr std::uint32_t speed_intervals = 122;
constexpr std::uint32_t slot_flag_bytes = 178;
constexpr std::uint32_t base_prices = 234;

constexpr std::uint8_t kept_flags = 0x24; ///< the table bits and the goods bit survive leaving the map

std::int64_t base_price(const Network& network, unsigned model) {
    return base_price_word(network, model);
}

std::int64_t divisor(const Network& network) {
    return price_divisor(network.rules.params);
}

bool is_project_slot(unsigned slot) {
    return slot == Network::first_project_train || slot == Network::first_project_train + 1;
}

Category category_of(unsigned slot) {
    return is_bus_slot(slot) ? Category::buses : Category::trains;
}

/// Which piece kinds a model may stand on.
bool can_run(const Network& network, unsigned model, int kind) {
    switch (piece_class(model)) {
    case PieceClass::road:
        // Buses may also stand on monorail pieces unless fix_transport_bus_on_monorail is set.
        return kind == static_cast<int>(PieceKind::road) ||
               (kind == static_cast<int>(PieceKind::monorail) && !network.rules.fix_transport_bus_on_monorail);
    case PieceClass::monorail:
        return kind == static_cast<int>(PieceKind::monorail);
    default:
        return kind == static_cast<int>(PieceKind::rail) || kind == static_cast<int>(PieceKind::rail_station) ||
               kind == static_cast<int>(PieceKind::rail_station_alt);
    }
}

} // namespace

// The division rounds down, so a cheap vehicle can have a fee of 0.
std::int32_t placement_fee(const Network& network, unsigned slot, bool removal) {
    return static_cast<std::int32_t>(vehicle_running_cost(network, slot, removal) / divisor(network));
}

// With the fix rule on, the fee is that of the removed vehicle at the single rate. Otherwise it
// follows the vehicle selected in the tool, at the doubled rate, whichever vehicle is taken off.
std::int32_t removal_fee(const Network& network, unsigned removed, unsigned selected) {
    return network.rules.fix_transport_removal_fee ? placement_fee(network, removed, false)
                                                   : placement_fee(network, selected, true);
}

ActionResult refuse(Refusal reason, int slot) {
    VLM_LOG("transport", debug, "action refused: reason {} slot {}", static_cast<int>(reason), slot);
    return {reason, 0, slot};
}

std::uint16_t base_price_word(const Network& network, unsigned model) {
    // The mask keeps the index within 256 entries of two bytes each.
    return network.tables.u16(base_prices + 2 * (model & 0xFF));
}

std::int32_t bus_price(const Network& network, unsigned model) {
    return static_cast<std::int32_t>(base_price(network, model) * 25 / divisor(network));
}

// 15 against the 25 of bus_price, so a sale brings 60 percent of the price: with a base of 1000
// and a divisor of 100, a bus costs 250 and sells for 150.
std::int32_t bus_sale_price(const Network& network, unsigned model) {
    return static_cast<std::int32_t>(base_price(network, model) * 15 / divisor(network));
}

std::int32_t train_price(const Network& network, unsigned model, unsigned cars, bool sale) {
    const std::int64_t base = base_price(network, model);
    // Each car beyond the second adds a third of the base price up to model 32, and a sixth from
    // model 33 on.
    const std::int64_t k = model <= 32 ? 3 : 6;
    // Base 300, model 10, 4 cars and a divisor of 1000: 300 + 300 * 2 / 3 = 500, times 333 is
    // 166500, which gives 166. The sale takes 60 percent of that rounded price, so 99. Reordering
    // the divisions would change the rounding and so the prices.
    const std::int64_t price = (base + base * (static_cast<std::int64_t>(cars) - 2) / k) * 333 / divisor(network);
    return static_cast<std::int32_t>(sale ? price * 6 / 10 : price);
}

std::uint16_t vehicle_running_cost(const Network& network, unsigned slot, bool doubled) {
    // A slot past the end costs nothing, so removal_fee can pass on the selected slot unchecked.
    if (slot >= Network::vehicle_count) return 0;
    const Vehicle& v = network.vehicles[slot];
    // The base is divided by 50 and rounded down before the cars are counted: base 1020 with 3
    // cars gives 20 * 3 = 60, not 61.
    const auto cost = static_cast<std::uint16_t>(base_price(network, v.model) / 50 * v.car_count);
    return doubled ? static_cast<std::uint16_t>(cost * 2) : cost;
}

void set_vehicle_name(Vehicle& vehicle, std::string_view text) {
    vehicle.name.fill(0);
    // Longer text is cut so that at least one zero byte stays at the end.
    const std::size_t n = std::min(text.size(), vehicle.name.size() - 1);
    std::copy_n(text.begin(), n, vehicle.name.begin());
}

ActionResult buy_bus(Network& network, GameState& state, unsigned slot, unsigned model) {
    VLM_LOG_SCOPE("buy_bus", "slot={} model={} cash={}", slot, model, state.cash);
    const int s = static_cast<int>(slot);
    if (!is_bus_slot(slot) || model < 43 || model > 52) {
        VLM_LOG("transport", error, "buy_bus: invalid slot {} / model {} (30..49 or 52..61, 43..52)", slot, model);
        return refuse(Refusal::invalid, s);
    }
    // Slots 30 to 49 are buses 1 to 20 and slots 52 to 61 are buses 21 to 30; the two slots
    // between them are not for buses.
    const unsigned number = slot >= Network::first_extra_bus ? slot - 31 : slot - 29;
    if (slot >= Network::first_extra_bus && !network.rules.tweak_more_buses) {
        VLM_LOG("transport", warn, "buy_bus: slot {} is bus {}, which needs tweak.more_buses", slot, number);
        return refuse(Refusal::invalid, s);
    }
    Vehicle& v = network.vehicles[slot];
    if (v.model != 0) return refuse(Refusal::slot_occupied, s);
    const std::int32_t price = bus_price(network, model);
    if (!can_afford(state, price)) return refuse(Refusal::cannot_afford, s);
    // Comes after the last test, so a refused purchase leaves the slot as it was.
    v = {};
    v.model = static_cast<std::uint8_t>(model);
    v.car_count = 1;
    v.state = static_cast<std::uint8_t>(VehicleState::off_map);
    // The speed interval is kept in trade[0]; place_vehicle has to save and restore it around the
    // vehicle's first step.
    v.trade[0] = network.tables.u8(speed_intervals + model);
    set_vehicle_name(v, fmt::format("BUS {:02}", number));
    economy::book_expense(state, Category::buses, price);
    network.sync_state(state);
    return {Refusal::none, price, s};
}

ActionResult buy_train(Network& network, GameState& state, unsigned slot, unsigned model, unsigned cars) {
    VLM_LOG_SCOPE("buy_train", "slot={} model={} cars={} cash={}", slot, model, cars, state.cash);
    const int s = static_cast<int>(slot);
    if (slot >= Network::first_bus || model < 1 || model > 42 || cars < 2 || cars > 5) {
        VLM_LOG("transport", error, "buy_train: invalid slot {} / model {} / cars {} (0..29, 1..42, 2..5)", slot, model,
                cars);
        return refuse(Refusal::invalid, s);
    }
    Vehicle& v = network.vehicles[slot];
    if (v.model != 0) return refuse(Refusal::slot_occupied, s);
    const std::int32_t price = train_price(network, model, cars, false);
    if (!can_afford(state, price)) return refuse(Refusal::cannot_afford, s);
    v = {};
    // Freight stops are held by the network per slot, outside the Vehicle, so resetting v does not
    // clear them.
    network.freight_stops.clear_train(slot);
    // The slot's table byte goes in from bit 2 upwards, and models from 33 on also get the goods
    // flag.
    v.flags =
        static_cast<std::uint8_t>((network.tables.u8(slot_flag_bytes + slot) << 2) | (model >= 33 ? goods_flag : 0));
    v.model = static_cast<std::uint8_t>(model);
    v.car_count = static_cast<std::uint8_t>(cars);
    v.state = static_cast<std::uint8_t>(VehicleState::off_map);
    v.trade[0] = network.tables.u8(speed_intervals + model);
    std::string name = network.tables.train_name;
    if (name.size() >= 8) {
        // Adds the tens and units of the train number to the characters already there: if the
        // template has 00 at that place, slot 11 becomes 12. A shorter name is used unchanged.
        name[6] = static_cast<char>(name[6] + static_cast<char>((slot + 1) / 10));
        name[7] = static_cast<char>(name[7] + static_cast<char>((slot + 1) % 10));
    }
    set_vehicle_name(v, name);
    economy::book_expense(state, Category::trains, price);
    network.sync_state(state);
    VLM_LOG("transport", debug, "bought model {} x {} into slot {} for {}", model, cars, slot, price);
    return {Refusal::none, price, s};
}

ActionResult sell_bus(Network& network, GameState& state, unsigned slot) {
    VLM_LOG_SCOPE("sell_bus", "slot={} cash={}", slot, state.cash);
    const int s = static_cast<int>(slot);
    if (!is_bus_slot(slot)) return refuse(Refusal::invalid, s);
    Vehicle& v = network.vehicles[slot];
    if (v.model == 0) return refuse(Refusal::slot_empty, s);
    if ((v.flags & on_map_flag) != 0) return refuse(Refusal::on_map, s);
    // Worked out before v is cleared, as the price depends on the model.
    const std::int32_t proceeds = bus_sale_price(network, v.model);
    // Unless fix_transport_bus_sale is set, a bus sale must also pass can_afford for its own
    // proceeds. sell_train has no such test.
    if (!network.rules.fix_transport_bus_sale && !can_afford(state, proceeds)) return refuse(Refusal::cannot_afford, s);
    v = {};
    economy::book_income(state, Category::buses, proceeds);
    network.sync_state(state);
    return {Refusal::none, proceeds, s};
}

ActionResult sell_train(Network& network, GameState& state, unsigned slot) {
    VLM_LOG_SCOPE("sell_train", "slot={} cash={}", slot, state.cash);
    const int s = static_cast<int>(slot);
    if (slot >= Network::first_bus) return refuse(Refusal::invalid, s);
    Vehicle& v = network.vehicles[slot];
    if (v.model == 0) return refuse(Refusal::slot_empty, s);
    if ((v.flags & on_map_flag) != 0) return refuse(Refusal::on_map, s);
    // Needs the model and car count, so it too must come before the reset of v.
    const std::int32_t proceeds = train_price(network, v.model, v.car_count, true);
    v = {};
    network.freight_stops.clear_train(slot);
    economy::book_income(state, Category::trains, proceeds);
    network.sync_state(state);
    return {Refusal::none, proceeds, s};
}

ActionResult place_vehicle(Network& network, GameState& state, unsigned slot, int x, int y, int level, bool bus) {
    VLM_LOG_SCOPE("place_vehicle", "slot={} cell=({}, {}) level={} cash={}", slot, x, y, level, state.cash);
    const int s = static_cast<int>(slot);
    // The range test comes first, so the other two see only valid slots. Project trains are
    // refused for both tools.
    const bool fits = slot < Network::vehicle_count && !is_project_slot(slot) && is_bus_slot(slot) == bus;
    // Negative cells and levels are as far off the map as those past its end.
    if (!fits || !MapLayers::on_map(x, y) || level < 0 || level >= static_cast<int>(MapLayers::track_levels)) {
        VLM_LOG("transport", error, "place_vehicle: slot {} does not fit the {} tool or cell ({}, {}) L{} is invalid",
                slot, bus ? "bus" : "train", x, y, level);
        return refuse(Refusal::invalid, s);
    }
    Vehicle& v = network.vehicles[slot];
    if (v.model == 0) return refuse(Refusal::slot_empty, s);
    if ((v.flags & on_map_flag) != 0) return refuse(Refusal::invalid, s);
    const std::uint8_t t = network.piece_at(x, y, level);
    const int k = network.piece_kind(t);
    if (is_slope_kind(k) || t == Network::switch_piece ||
        (t >= Network::first_switch_piece && t <= Network::last_switch_piece))
        return refuse(Refusal::slope_or_switch, s);
    // no_track is given to trains only; for a bus, an empty cell is left to can_run.
    if (!bus && t == Network::no_piece) return refuse(Refusal::no_track, s);
    if (!can_run(network, v.model, k)) return refuse(Refusal::wrong_piece, s);
    if (network.vehicle_at(x, y, level, Network::vehicle_count) >= 0) return refuse(Refusal::cell_occupied, s);

    const PieceClass cls = piece_class(v.model);
    // The lowest of the eight directions in which the piece has an exit, or -1 if it has none,
    // which the loop below turns into layout_failed.
    int d = -1;
    for (int e = 0; e < 8 && d < 0; ++e)
        if (piece_exit(network, cls, t, e) != -1) d = e;
    const auto n = static_cast<std::size_t>(v.car_cells());
    // The cars are laid out in reverse, from the last index down to 0, with the reversed flag set
    // meanwhile. reverse_cars then turns the order round and the flag is cleared.
    v.flags = static_cast<std::uint8_t>(v.flags | on_map_flag | reversed_flag);
    v.state = static_cast<std::uint8_t>(VehicleState::moving);
    // Entry n lies one past the last car, so motion needs room for one more entry than there are
    // car cells.
    v.motion[n] = static_cast<std::uint8_t>(d & 7);
    Position p{x, y, static_cast<std::uint8_t>(level), d};
    for (std::size_t car = n; car-- > 0;) {
        if (d == -1 || next_position(network, slot, p, 0) != next::free) {
            // Takes the vehicle off the map again after a partial layout. Car cells already
            // written stay in the record, but without the on-map flag the vehicle can be placed
            // anew, and no fee has been booked.
            v.flags = static_cast<std::uint8_t>(v.flags & kept_flags);
            v.state = static_cast<std::uint8_t>(VehicleState::off_map);
            return refuse(Refusal::layout_failed, s);
        }
        v.cars[car] = {static_cast<std::uint8_t>(p.x), static_cast<std::uint8_t>(p.y), p.level};
        v.motion[car] = static_cast<std::uint8_t>(p.direction & 7);
    }
    v.schedule[1] = 255;
    network.reverse_cars(slot);
    v.flags = static_cast<std::uint8_t>(v.flags & ~reversed_flag);

    // Both trade bytes and the dwell are zero for this one vehicle_step. Without the restore
    // afterwards the vehicle would lose the speed interval set when it was bought.
    const std::uint8_t interval = v.trade[0];
    v.trade = {0, 0};
    v.dwell = 0;
    vehicle_step(network, state, slot);
    v.trade[0] = interval;

    // Charged only once the whole vehicle has been laid out; unlike a purchase, it is not tested
    // with can_afford.
    const std::int32_t amount = placement_fee(network, slot, false);
    economy::book_expense(state, category_of(slot), amount);
    VLM_LOG("transport", debug, "placed slot {} at ({}, {}) L{}, fee {}", slot, x, y, level, amount);
    return {Refusal::none, amount, s};
}

ActionResult remove_vehicle(Network& network, GameState& state, int x, int y, int level, bool bus, unsigned selected) {
    VLM_LOG_SCOPE("remove_vehicle", "cell=({}, {}) level={} selected={} cash={}", x, y, level, selected, state.cash);
    const int k = network.kind_at(x, y, level);
    // Vehicles on slopes can be removed only with fix_transport_remove_on_slope set. The piece is
    // tested before the search for a vehicle, so a wrong piece is reported even if the cell is
    // empty.
    const bool takes = k == 1 || k == 2 || k == 6 || k == 10 || k == 11 ||
                       (network.rules.fix_transport_remove_on_slope && is_slope_kind(k));
    if (!takes) return refuse(Refusal::wrong_piece, -1);
    const int found = network.vehicle_at(x, y, level, Network::vehicle_count);
    if (found < 0) return refuse(Refusal::no_vehicle, -1);
    const auto slot = static_cast<unsigned>(found);
    if (!bus && is_bus_slot(slot)) return refuse(Refusal::bus_in_train_tool, found);
    // The bus tool needs no such test, since the next line turns away whatever is not in a bus
    // slot.
    if (!bus && is_project_slot(slot)) return refuse(Refusal::project_train, found);
    if (bus && !is_bus_slot(slot)) return refuse(Refusal::train_in_bus_tool, found);

    const std::int32_t amount = removal_fee(network, slot, selected);
    Vehicle& v = network.vehicles[slot];
    // Clearing goes through the encoded record, byte by byte. Bytes 1, 23, 29 and those from 46 on
    // carry over and byte 0 keeps only kept_flags, so the vehicle is taken off the map without
    // being reset as in a sale. The offsets are bare numbers: a change to the layout of encode and
    // decode must be matched here.
    Vehicle::Record record = v.encode();
    record[0] = static_cast<std::uint8_t>(record[0] & kept_flags);
    record[28] = static_cast<std::uint8_t>(VehicleState::off_map);
    std::fill(record.begin() + 2, record.begin() + 23, std::uint8_t{0});
    std::fill(record.begin() + 24, record.begin() + 28, std::uint8_t{0});
    std::fill(record.begin() + 30, record.begin() + 46, std::uint8_t{0});
    v = Vehicle::decode(record);
    // Removing costs money as placing does; nothing is paid back here.
    economy::book_expense(state, category_of(slot), amount);
    VLM_LOG("transport", debug, "removed slot {} from ({}, {}) L{}, fee {}", slot, x, y, level, amount);
    return {Refusal::none, amount, found};
}

} // namespace vlm::sim::transport
