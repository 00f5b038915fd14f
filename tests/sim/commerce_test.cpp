/*
 * Tests buying, selling, placing and removing trains and buses on a small prepared map, then runs
 * them for a simulated month. Each trade call returns a refusal code, an amount and a slot, and
 * the tests compare all three as well as the cash and vehicle fields the call leaves behind. The
 * network holds vehicles, tables and rules while the game state holds the cash, so most calls take
 * both. Slot numbers decide the kind of vehicle, with trains in the low slots, buses from 30 and
 * extra buses from 52. The month run uses the same calls for its setup and is done twice to show
 * that it is deterministic.
 */
#include <functional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include <vlm/core/sha256.hpp>
#include <vlm/sim/transport/commerce.hpp>
#include <vlm/sim/transport/movement.hpp>

#include "network_parts.hpp"
#include "vehicle_fixture.hpp"

using namespace vlm::sim::transport;
using vlm::test::expect_same_network;
using vlm::test::VehicleMap;

namespace {

// The fixture's track level, shortened because nearly every placement below passes it.
constexpr int L = VehicleMap::level;

std::string name_of(const Vehicle& v) {
    // Reads the name up to its first zero byte, so padding after the text does not take part in
    // comparisons.
    return std::string(reinterpret_cast<const char*>(v.name.data()));
}

} // namespace

TEST(VehicleTrade, Prices) {
    VehicleMap m; // base 1000 for every model, divisor 4
    // Prices are integer arithmetic, so the order of operations counts. The bus costs 6250 and
    // sells for 3750. Cars beyond the second raise a train's base, here by a sixth each for model
    // 33 and a third each for model 32: five cars give (1000 + 500) * 333 / 4 = 124875 and 2000 *
    // 333 / 4 = 166500. The last flag asks for the sale price, six tenths: 99900.
    EXPECT_EQ(bus_price(m.network, 43), 1000 * 25 / 4);
    EXPECT_EQ(bus_sale_price(m.network, 43), 1000 * 15 / 4);
    EXPECT_EQ(train_price(m.network, 33, 2, false), 1000 * 333 / 4);
    EXPECT_EQ(train_price(m.network, 33, 5, false), (1000 + 1000 * 3 / 6) * 333 / 4);
    EXPECT_EQ(train_price(m.network, 32, 5, false), (1000 + 1000 * 3 / 3) * 333 / 4);
    EXPECT_EQ(train_price(m.network, 32, 5, true), (1000 + 1000 * 3 / 3) * 333 / 4 * 6 / 10);
    m.network.vehicles[3].model = 1;
    m.network.vehicles[3].car_count = 4;
    // A fiftieth of the base price per car: 20 * 4 = 80, doubled to 160 when the flag is set. Slot
    // 62, which is given no vehicle here, costs 0.
    EXPECT_EQ(vehicle_running_cost(m.network, 3, false), 1000 / 50 * 4);
    EXPECT_EQ(vehicle_running_cost(m.network, 3, true), 1000 / 50 * 8);
    EXPECT_EQ(vehicle_running_cost(m.network, 62, true), 0);
}

TEST(VehicleTrade, BuyRefusals) {
    struct Case {
        std::string_view name;
        std::function<ActionResult(VehicleMap&)> run;
        Refusal refusal;
    };
    // Sets the cash to an exact figure; the bus case uses 6249, one below the price of 6250.
    const auto cash = [](VehicleMap& m, std::int64_t c) { m.state.cash = c; };
    // The cases that expect cannot_afford have a valid slot and model, so that nothing but the
    // money stands in the way. The train case relies on the fixture's starting cash being below
    // the 83250 that two cars cost.
    const Case cases[] = {
        {"bus 21 without tweak.more_buses", [](VehicleMap& m) { return buy_bus(m.network, m.state, 52, 43); },
         Refusal::invalid},
        {"bus into a Super Project slot", [](VehicleMap& m) { return buy_bus(m.network, m.state, 50, 43); },
         Refusal::invalid},
        {"bus of a train model", [](VehicleMap& m) { return buy_bus(m.network, m.state, 30, 42); }, Refusal::invalid},
        {"bus model 53", [](VehicleMap& m) { return buy_bus(m.network, m.state, 30, 53); }, Refusal::invalid},
        {"bus into a used slot",
         [](VehicleMap& m) {
             m.network.vehicles[31].model = 44;
             return buy_bus(m.network, m.state, 31, 43);
         },
         Refusal::slot_occupied},
        {"bus one short of its price",
         [&](VehicleMap& m) {
             cash(m, 6249);
             return buy_bus(m.network, m.state, 30, 43);
         },
         Refusal::cannot_afford},
        {"train with one car", [](VehicleMap& m) { return buy_train(m.network, m.state, 0, 1, 1); }, Refusal::invalid},
        {"train into a bus slot", [](VehicleMap& m) { return buy_train(m.network, m.state, 30, 1, 2); },
         Refusal::invalid},
        {"train of a bus model", [](VehicleMap& m) { return buy_train(m.network, m.state, 0, 43, 2); },
         Refusal::invalid},
        {"train without the cash", [](VehicleMap& m) { return buy_train(m.network, m.state, 0, 1, 2); },
         Refusal::cannot_afford},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new map for each case, so that a slot filled or cash changed by one case cannot decide
        // the next.
        VehicleMap m;
        const auto result = c.run(m);
        EXPECT_EQ(result.refusal, c.refusal);
        // A refused purchase reports no amount, so a caller cannot mistake the price for money
        // spent.
        EXPECT_EQ(result.amount, 0);
    }
}

TEST(VehicleTrade, RefusalsChangeNothing) {
    VehicleMap m;
    m.state.cash = 100;
    // Slot 2 is owned but not on the map, which the placement attempts need; slot 4 stands on (13,
    // 10) and (12, 10) for the occupied-cell, sale and removal cases.
    m.network.vehicles[2].model = 1;
    m.network.vehicles[2].car_count = 2;
    m.network.vehicles[2].state = 1;
    m.place(4, 1, {{13, 10}, {12, 10}}, 1);
    // Copied after the setup and before the first call; taking the copies any later would hide a
    // change made by an early refusal.
    const auto network = m.network;
    const auto state = m.state;
    // Elements of a braced list are evaluated from left to right, so the calls run in this order
    // on the same map and line up with the expected codes below. A call that did change something
    // could also alter the results after it.
    const ActionResult results[] = {
        buy_train(m.network, m.state, 0, 1, 2),
        sell_train(m.network, m.state, 4),
        sell_bus(m.network, m.state, 30),
        place_vehicle(m.network, m.state, 2, -1, 10, L, false),
        place_vehicle(m.network, m.state, 2, 12, 10, 12, false),
        place_vehicle(m.network, m.state, 2, 12, 11, L, false),
        place_vehicle(m.network, m.state, 2, 12, 10, L, true),
        place_vehicle(m.network, m.state, 2, 13, 10, L, false),
        remove_vehicle(m.network, m.state, 15, 10, L, false, 0),
        remove_vehicle(m.network, m.state, 13, 10, L, true, 0),
    };
    const Refusal expected[] = {Refusal::cannot_afford,    Refusal::on_map,        Refusal::slot_empty,
                                Refusal::invalid,          Refusal::invalid,       Refusal::no_track,
                                Refusal::invalid,          Refusal::cell_occupied, Refusal::no_vehicle,
                                Refusal::train_in_bus_tool};
    for (std::size_t i = 0; i < std::size(results); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(results[i].refusal, expected[i]);
    }
    // Compares the whole network and state, not just the slots used, so a side effect anywhere
    // fails.
    expect_same_network(m.network, network);
    EXPECT_EQ(m.state, state);
}

TEST(VehicleTrade, BuyingNamesAndBooks) {
    VehicleMap m;
    // Exactly the price, so the purchase must succeed and leave 0: the check is for less than the
    // price, not for less or equal.
    m.state.cash = 6250;
    m.network.rules.tweak_more_buses = true;
    EXPECT_EQ(buy_bus(m.network, m.state, 52, 43), (ActionResult{Refusal::none, 6250, 52}));
    EXPECT_EQ(m.state.cash, 0);
    // Extra buses continue the numbering of the ordinary ones: slot 52 is bus 21. Trains are
    // numbered slot + 1, so slot 9 becomes 10.
    EXPECT_EQ(name_of(m.network.vehicles[52]), "BUS 21");
    EXPECT_EQ(m.network.vehicles[52].state, 1);
    m.state.cash = 1'000'000;
    m.network.tables.set_u8(178 + 9, 1);
    ASSERT_EQ(buy_train(m.network, m.state, 9, 33, 3).refusal, Refusal::none);
    const Vehicle& train = m.network.vehicles[9];
    EXPECT_EQ(name_of(train), "ZUG   10");
    // The whole flag word is compared, so a train that has just been bought must not count as
    // being on the map.
    EXPECT_EQ(train.flags, (1 << 2) | goods_flag);
    EXPECT_EQ(train.car_count, 3);
}

TEST(VehicleTrade, SellingTestsCashOnlyForBusesWithoutTheFix) {
    for (const bool fix : {false, true}) {
        SCOPED_TRACE(fix);
        VehicleMap m;
        m.network.rules.fix_transport_bus_sale = fix;
        // Fields are written directly instead of buying, because a purchase would need cash and
        // this test has to start from 0.
        m.network.vehicles[30].model = 43;
        m.network.vehicles[0].model = 1;
        m.network.vehicles[0].car_count = 2;
        m.state.cash = 0;
        // With cash at 0 the rule alone decides whether the bus can be sold, although a sale
        // brings money in.
        EXPECT_EQ(sell_bus(m.network, m.state, 30).refusal, fix ? Refusal::none : Refusal::cannot_afford);
        // The train sells in both passes: 83250 * 6 / 10 = 49950. Its slot then equals a default
        // vehicle, so nothing is left over for the next purchase.
        EXPECT_EQ(sell_train(m.network, m.state, 0), (ActionResult{Refusal::none, 1000 * 333 / 4 * 6 / 10, 0}));
        EXPECT_EQ(m.network.vehicles[0], Vehicle{});
    }
}

TEST(VehicleTrade, PlacingLaysTheCarsBesideTheClickAndSteps) {
    VehicleMap m;
    m.state.cash = 1'000'000;
    m.network.set_stop_entry(0, 0, 0, 15, 0);
    ASSERT_EQ(buy_train(m.network, m.state, 0, 1, 3).refusal, Refusal::none);
    // Read after the purchase, so the difference checked below comes from placing alone.
    const auto cash = m.state.cash;
    const ActionResult placed = place_vehicle(m.network, m.state, 0, 15, 10, L, false);
    // The fee is a quarter of the running cost: 1000 / 50 = 20, times 3 cars is 60, divided by 4
    // is 15.
    EXPECT_EQ(placed, (ActionResult{Refusal::none, 1000 / 50 * 3 / 4, 0}));
    // Placing also takes the step that follows, and what that step books in tally_b leaves the
    // cash on top of the fee.
    EXPECT_EQ(m.state.cash, cash - placed.amount - m.network.vehicles[0].tally_b);
    const Vehicle& v = m.network.vehicles[0];
    // Laid east of (15, 10), turned round, then one step west onto the clicked cell.
    EXPECT_EQ(v.cars[0], (Car{15, 10, L}));
    EXPECT_EQ(v.cars[1], (Car{16, 10, L}));
    EXPECT_EQ(v.cars[2], (Car{17, 10, L}));
    EXPECT_EQ(v.motion[0], 5);
    // Just these two bits are tested: the train is on the map, and although it was turned round
    // while being laid, it does not end up marked as reversed.
    EXPECT_EQ(v.flags & (on_map_flag | reversed_flag), on_map_flag);
    EXPECT_EQ(v.schedule[1], 255);
    // The vehicle is already on the map, so a second placement is refused until it has been
    // removed.
    EXPECT_EQ(place_vehicle(m.network, m.state, 0, 12, 10, L, false).refusal, Refusal::invalid);
}

TEST(VehicleTrade, PlacingRefusesSlopesAndWrongPieces) {
    VehicleMap m;
    // The tables hold a byte for each track piece from 7474 on; the value 4 for piece 112 is what
    // gets the train refused on that cell. It has to be set before the placement, which looks the
    // piece up.
    m.network.tables.set_u8(7474 + 112, 4);
    m.put(13, 10, 112);
    m.network.vehicles[0].model = 1;
    m.network.vehicles[0].car_count = 2;
    m.network.vehicles[30].model = 43;
    m.network.vehicles[30].car_count = 1;
    EXPECT_EQ(place_vehicle(m.network, m.state, 0, 13, 10, L, false).refusal, Refusal::slope_or_switch);
    // Vehicle and way must match: a bus is refused on the rails of row 10, and two lines below a
    // train is refused on row 30, where the buses run.
    EXPECT_EQ(place_vehicle(m.network, m.state, 30, 14, 10, L, true).refusal, Refusal::wrong_piece);
    EXPECT_EQ(place_vehicle(m.network, m.state, 30, 14, 11, L, true).refusal, Refusal::wrong_piece);
    EXPECT_EQ(place_vehicle(m.network, m.state, 0, 14, 30, L, false).refusal, Refusal::wrong_piece);
    EXPECT_EQ(place_vehicle(m.network, m.state, 50, 14, 10, L, false).refusal, Refusal::invalid);
    EXPECT_EQ(place_vehicle(m.network, m.state, 0, 12, 10, -1, false).refusal, Refusal::invalid);
}

TEST(VehicleTrade, RemovalFee) {
    for (const bool fix : {false, true}) {
        SCOPED_TRACE(fix);
        VehicleMap m;
        m.network.rules.fix_transport_removal_fee = fix;
        Vehicle& bus = m.place(30, 43, {{13, 30}}, 1);
        bus.trade[0] = 7;
        bus.tally_a = 9;
        set_vehicle_name(bus, "BUS 01");
        // A second bus of another model, whose slot is passed to the removal as its last argument.
        // It is never on the map; it is there to show whose price sets the fee.
        m.network.vehicles[31].model = 44;
        m.network.vehicles[31].car_count = 1;
        // Base prices are 16-bit entries from 234 on, two bytes per model, so this raises model 44
        // to 5000 and leaves model 43 at 1000.
        m.network.tables.set_u16(234 + 2 * 44, 5000);
        const ActionResult r = remove_vehicle(m.network, m.state, 13, 30, L, true, 31);
        // With the rule on, the fee comes from the removed bus: 1000 / 50 / 4 = 5. With it off, it
        // comes from the slot passed in, at the doubled rate: 5000 / 50 * 2 / 4 = 50. The result
        // names the removed slot, 30, both times.
        EXPECT_EQ(r, (ActionResult{Refusal::none, fix ? 1000 / 50 / 4 : 5000 / 50 * 2 / 4, 30}));
        // Removal takes the bus off the map but not out of ownership: flags, cars and the running
        // tally are cleared, while the state, trade figures and name stay.
        EXPECT_EQ(bus.state, 1);
        EXPECT_EQ(bus.flags, 0);
        EXPECT_EQ(bus.cars[0], Car{});
        EXPECT_EQ(bus.tally_a, 0);
        EXPECT_EQ(bus.trade[0], 7);
        EXPECT_EQ(name_of(bus), "BUS 01");
    }
}

namespace {

/// Steps slot by slot as the tick does, the extra buses right after buses 30..39.
void run_ticks(VehicleMap& m, std::uint64_t ticks) {
    unsigned slot = 0;
    for (std::uint64_t t = 0; t < ticks; ++t) {
        // 312 ticks make an hour and 24 hours a day. The hour wraps but the date is never advanced
        // here, so date-driven work plays no part in the run.
        m.state.sub_tick = static_cast<std::uint16_t>(t % 312);
        m.state.hour = static_cast<std::uint16_t>((t / 312) % 24);
        vehicle_step(m.network, m.state, slot);
        // Slots 52 to 61 are reached by adding 22 to 30 to 39, and only when a bus is there. They
        // need this because the main counter never goes past 51.
        if (slot >= 30 && slot <= 39 && m.network.vehicles[slot + 22].model != 0)
            vehicle_step(m.network, m.state, slot + 22);
        // Each of the 52 slots gets one step every 52 ticks.
        slot = (slot + 1) % 52;
    }
}

// Covers vehicles, stations and bus stops in their stored byte form and nothing else, so the
// caller compares the network and the game state as well.
std::string network_hash(const Network& n) {
    std::string bytes;
    const auto at = n.encode_vehicles();
    bytes.append(at.begin(), at.end());
    bytes.append(n.stations.bytes.begin(), n.stations.bytes.end());
    bytes.append(n.bus_stops.bytes.begin(), n.bus_stops.bytes.end());
    return vlm::core::sha256_hex(bytes);
}

VehicleMap month_run() {
    VehicleMap m;
    // Two adjacent tables of 24 hourly bytes, 14686 + 24 = 14710. Each is filled with one value,
    // so these figures do not vary with the hour.
    for (std::uint32_t h = 0; h < 24; ++h) {
        m.network.tables.set_u8(14686 + h, 20);
        m.network.tables.set_u8(14710 + h, 30);
    }
    m.network.rules.tweak_more_buses = true;
    m.state.cash = 100'000'000;
    // A second station on the bottom row, a second bus stop on the bottom road.
    m.network.stations.set_byte(1, 0, 19);
    m.network.stations.set_byte(1, 1, 16);
    m.network.stations.set_byte(1, 2, L);
    m.network.stations.set_byte(1, 3, 5);
    m.network.stations.set_byte(1, 58, 0x15);
    m.network.bus_stops.set_byte(1, 0, 18);
    m.network.bus_stops.set_byte(1, 1, 36);
    m.network.bus_stops.set_byte(1, 2, L);
    m.network.bus_stops.set_byte(1, 3, 5);
    const int train_x[] = {12, 16};
    const int bus_x[] = {12, 16, 18};
    for (unsigned i = 0; i < 2; ++i) {
        EXPECT_EQ(buy_train(m.network, m.state, i, 1, 2).refusal, Refusal::none);
        // Both stops get an entry for every vehicle, so that stations and bus stops 0 and 1 both
        // see traffic.
        for (unsigned s = 0; s < 2; ++s)
            m.network.set_stop_entry(i, s, 0, 14, 0);
        EXPECT_EQ(place_vehicle(m.network, m.state, i, train_x[i], 16, L, false).refusal, Refusal::none);
    }
    for (unsigned i = 0; i < 3; ++i) {
        // The third bus goes into slot 52, so the run also exercises the extra-bus path in
        // run_ticks; buying it depends on tweak_more_buses being set above.
        const unsigned slot = i == 2 ? 52 : 30 + i;
        EXPECT_EQ(buy_bus(m.network, m.state, slot, 43).refusal, Refusal::none);
        for (unsigned s = 0; s < 2; ++s)
            m.network.set_stop_entry(slot, s, 0, 14, 0);
        EXPECT_EQ(place_vehicle(m.network, m.state, slot, bus_x[i], 36, L, true).refusal, Refusal::none);
    }
    // 30 days of 24 * 312 ticks are 224640, which gives each ordinary slot 4320 steps.
    run_ticks(m, 224'640);
    return m;
}

} // namespace

TEST(VehicleRun, AMonthOnTheLoopStopsBoardsEarnsAndPays) {
    const VehicleMap a = month_run();
    const auto& counters = a.network.counters;
    // Lower bounds rather than exact counts: they show that the vehicles kept running and were not
    // stuck after the first stop. Without them, two idle runs would also agree with each other.
    EXPECT_GT(counters[static_cast<std::size_t>(Counter::station_stops)], 100u);
    EXPECT_GT(counters[static_cast<std::size_t>(Counter::boarding_runs)], 100u);
    EXPECT_GT(a.network.stations.word_be(0, 8), 0);
    EXPECT_GT(a.network.stations.word_be(1, 8), 0);
    EXPECT_GT(a.network.bus_stops.word_be(0, 8), 0);
    EXPECT_GT(a.network.bus_stops.word_be(1, 8), 0);
    EXPECT_GT(a.state.income[0][0] + a.state.income[1][0], 0);
    // Built again from nothing, so any dependence on leftover or uninitialised data would show up
    // as a difference.
    const VehicleMap b = month_run();
    EXPECT_EQ(network_hash(a.network), network_hash(b.network));
    expect_same_network(a.network, b.network);
    EXPECT_EQ(a.state, b.state);
}

TEST(VehicleTrade, PlacingWhereTheCarsDoNotFitFails) {
    VehicleMap m;
    // Two lone pieces whose directions do not connect: the clicked cell is valid rail, but there
    // is no room to lay three cars from it.
    m.put(50, 50, VehicleMap::rail_ew);
    m.put(51, 50, VehicleMap::rail_ns);
    Vehicle& v = m.network.vehicles[0];
    v.model = 33;
    v.car_count = 3;
    v.state = 1;
    v.flags = goods_flag | 0x04;
    const auto cash = m.state.cash;
    EXPECT_EQ(place_vehicle(m.network, m.state, 0, 50, 50, L, false).refusal, Refusal::layout_failed);
    // The failure is found only once laying has begun, so flags, state and cash must come out
    // exactly as they were before the call.
    EXPECT_EQ(v.flags, goods_flag | 0x04);
    EXPECT_EQ(v.state, 1);
    EXPECT_EQ(m.state.cash, cash);
}
