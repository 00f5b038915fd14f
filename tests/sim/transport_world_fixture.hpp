#pragma once
#include <cstdint>
#include <string>

#include <vlm/core/sha256.hpp>
#include <vlm/sim/simulation.hpp>
#include <vlm/sim/transport/commerce.hpp>
#include <vlm/sim/transport/project.hpp>
#include <vlm/sim/transport/transport_world.hpp>

#include "vehicle_fixture.hpp"

namespace vlm::test {

/// Free of the test framework, so that the benchmark runs the same game.
/// The vehicle fixture's axes grown to a 300-cell rail loop with 30 five-car trains and a 310-cell road
/// loop with 30 buses (20 in the original slots, 10 extra), each stopping at a station or bus stop on
/// its loop, and both Super Projects finished on lines clear of the loops with their trains on them.
struct BusyGame {
    static constexpr std::uint64_t month_ticks = 224'640;

    BusyGame() {
        auto& n = m.network;
        m.loop(5, 120, 50, 85, VehicleMap::rail_ew, VehicleMap::rail_ns, VehicleMap::rail_tr, VehicleMap::rail_br,
               VehicleMap::rail_bl, VehicleMap::rail_tl);
        m.loop(5, 120, 90, 125, VehicleMap::road_ew, VehicleMap::road_ns, VehicleMap::road_tr, VehicleMap::road_br,
               VehicleMap::road_bl, VehicleMap::road_tl);
        n.stations.set_byte(1, 0, 30);
        n.stations.set_byte(1, 1, 50);
        n.stations.set_byte(1, 2, VehicleMap::level);
        n.stations.set_byte(1, 3, 1);
        n.stations.set_byte(1, 58, 0x15);
        n.bus_stops.set_byte(1, 0, 30);
        n.bus_stops.set_byte(1, 1, 90);
        n.bus_stops.set_byte(1, 2, VehicleMap::level);
        n.bus_stops.set_byte(1, 3, 1);
        rules.tweak_more_buses = true;
        n.rules = rules;
        m.state.cash = 1'000'000'000;
        for (unsigned slot = 0; slot < 30; ++slot) {
            sim::transport::buy_train(n, m.state, slot, 1, 5);
            n.set_stop_entry(slot, 1, 0, 14, 0);
            const int x = 8 + 7 * static_cast<int>(slot % 15);
            sim::transport::place_vehicle(n, m.state, slot, x, slot < 15 ? 50 : 85, VehicleMap::level, false);
            // Both rows run the same way round the loop.
            if (slot >= 15) n.reverse_cars(slot);
        }
        for (unsigned i = 0; i < 30; ++i) {
            const unsigned slot = i < 20 ? 30 + i : 52 + (i - 20);
            sim::transport::buy_bus(n, m.state, slot, 43);
            n.set_stop_entry(slot, 1, 0, 14, 0);
            sim::transport::place_vehicle(n, m.state, slot, 8 + 7 * static_cast<int>(i % 15), i < 15 ? 90 : 125,
                                          VehicleMap::level, true);
            if (i >= 15) n.reverse_cars(slot);
        }
        // The rail runs down column 2, the maglev leftwards along row 20 from column 127.
        sim::transport::project_finished_line(n, 0, 0, 2, 0, sim::transport::highest_line_level, nullptr);
        sim::transport::project_finished_line(n, 1, 1, 127, 14, sim::transport::lowest_line_level, nullptr);
        m.state.year = 1;
        m.state.month = 4;
        m.state.day = 1;
        m.state.hour = 0;
        m.state.sub_tick = 1;
        m.state.aktiva.fill(20'000'000);
        m.state.economy_index = 100;
    }

    /// The simulation of this game through its transport world; `attach` ties it to the network.
    sim::Simulation simulation(sim::transport::TransportWorld& world) {
        return sim::Simulation(m.state, world, sim::Rng(1, sim::RngClock::game), rules);
    }
    void attach(sim::Simulation& s) { s.attach(&m.network, nullptr); }

    static std::string network_hash(const sim::transport::Network& n) {
        std::string bytes;
        const auto at = n.encode_vehicles();
        bytes.append(at.begin(), at.end());
        bytes.append(n.stations.bytes.begin(), n.stations.bytes.end());
        bytes.append(n.bus_stops.bytes.begin(), n.bus_stops.bytes.end());
        for (std::size_t slot = sim::transport::Network::original_vehicles; slot < n.vehicles.size(); ++slot) {
            const auto record = n.vehicles[slot].encode();
            bytes.append(record.begin(), record.end());
        }
        return core::sha256_hex(bytes);
    }

    VehicleMap m;
    sim::RuleOptions rules;
};

} // namespace vlm::test
