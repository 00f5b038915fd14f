#pragma once
#include <cstdint>
#include <initializer_list>
#include <utility>

#include <vlm/sim/game_state.hpp>
#include <vlm/sim/transport/movement.hpp>
#include <vlm/sim/transport/network.hpp>

namespace vlm::test {

/// Free of the test framework, so that the benchmarks build the same map.
/// A flat map whose steps follow the axes (1 +x, 3 +y, 5 -x, 7 -y) with a rail loop round
/// (10..20, 10..16) and a road loop round (10..20, 30..36), both at level 3, one station on the rail
/// loop's top row and one bus stop on the road loop's top row. Models: 1 passenger train, 33 goods
/// train, 31 monorail, 43 bus.
struct VehicleMap {
    static constexpr int level = 3;
    static constexpr std::uint8_t rail_ew = 10, rail_ns = 11, rail_tr = 12, rail_br = 13, rail_bl = 14, rail_tl = 15;
    static constexpr std::uint8_t road_ew = 60, road_ns = 61, road_tr = 62, road_br = 63, road_bl = 64, road_tl = 65;
    static constexpr std::uint8_t crossing_open = 133, crossing_closed = 137;

    VehicleMap() {
        auto& t = network.tables;
        for (int row = 0; row < 2; ++row)
            for (int d = 0; d < 8; ++d)
                t.set_u16(674 + 18 * static_cast<std::uint32_t>(row) + 2 * static_cast<std::uint32_t>(d),
                          static_cast<std::uint16_t>(d == 1   ? 1
                                                     : d == 5 ? -1
                                                              : 0));
        for (int d = 0; d < 8; ++d)
            t.set_u16(710 + 2 * static_cast<std::uint32_t>(d), static_cast<std::uint16_t>(d == 3   ? 1
                                                                                          : d == 7 ? -1
                                                                                                   : 0));
        for (std::uint32_t o = 14336; o <= 15311; ++o)
            t.set_u8(o, 0xFF);
        t.set_u8(7474 + 255, 0xFF);
        rail(rail_ew, {{1, 1}, {5, 5}});
        rail(rail_ns, {{3, 3}, {7, 7}});
        rail(rail_tr, {{1, 3}, {7, 5}});
        rail(rail_br, {{3, 5}, {1, 7}});
        rail(rail_bl, {{5, 7}, {3, 1}});
        rail(rail_tl, {{7, 1}, {5, 3}});
        road(road_ew, {{1, 1}, {5, 5}});
        road(road_ns, {{3, 3}, {7, 7}});
        road(road_tr, {{1, 3}, {7, 5}});
        road(road_br, {{3, 5}, {1, 7}});
        road(road_bl, {{5, 7}, {3, 1}});
        road(road_tl, {{7, 1}, {5, 3}});
        // The open crossing (133) and the closed one (137) take rail and road east-west.
        t.set_u8(7474 + crossing_open, 12);
        t.set_u8(7474 + crossing_closed, 13);
        for (const std::uint32_t start : {15136u, 15152u}) {
            t.set_u8(start + 1, 1); // pair row 0
            t.set_u8(start + 5, 5);
        }
        for (unsigned model = 0; model <= 54; ++model) { // the four tables lie back to back
            t.set_u8(122 + model, 0);                    // speed interval
            t.set_u8(454 + model, 20);                   // seats
            t.set_u16(344 + 2 * model, 100);             // fare
            t.set_u16(234 + 2 * model, 1000);            // base price
        }
        for (std::uint32_t d = 0; d <= 24; ++d)
            t.set_u8(19204 + d, static_cast<std::uint8_t>(50 + 5 * d));
        for (std::uint32_t h = 0; h < 24; ++h) {
            t.set_u8(14686 + h, 2);
            t.set_u8(14710 + h, 3);
        }
        network.layers.mh.fill(12);
        network.layers.recount_uses();
        network.city_inputs.planes[0].fill(0x23);
        network.city_inputs.planes[1].fill(0x11);
        loop(10, 20, 10, 16, rail_ew, rail_ns, rail_tr, rail_br, rail_bl, rail_tl);
        loop(10, 20, 30, 36, road_ew, road_ns, road_tr, road_br, road_bl, road_tl);
        // Station 0: origin (11, 10), platform east of it; masked fields 1, 1, 1.
        auto& s = network.stations;
        s.set_byte(0, 0, 11);
        s.set_byte(0, 1, 10);
        s.set_byte(0, 2, level);
        s.set_byte(0, 3, 1);
        s.set_byte(0, 58, 0x15);
        // Bus stop 0: stopping cell (13, 30).
        auto& b = network.bus_stops;
        b.set_byte(0, 0, 12);
        b.set_byte(0, 1, 30);
        b.set_byte(0, 2, level);
        b.set_byte(0, 3, 1);
        sim::economy::prepare_tick(state, network.rules);
        state.hour = 10;
        state.economy_index = 20;
    }

    void rail(std::uint8_t piece, std::initializer_list<std::pair<int, int>> exits) {
        network.tables.set_u8(7474 + piece, 1);
        for (const auto& [in, out] : exits)
            network.tables.set_u8(14296 + 8u * piece + static_cast<std::uint32_t>(in), static_cast<std::uint8_t>(out));
    }
    void road(std::uint8_t piece, std::initializer_list<std::pair<int, int>> exits) {
        network.tables.set_u8(7474 + piece, 6);
        for (const auto& [in, out] : exits)
            network.tables.set_u8(13960 + 8u * piece + static_cast<std::uint32_t>(in), static_cast<std::uint8_t>(out));
    }
    void put(int x, int y, std::uint8_t piece) { network.layers.set_track_sprite(x, y, level, piece); }
    void loop(int x0, int x1, int y0, int y1, std::uint8_t ew, std::uint8_t ns, std::uint8_t tr, std::uint8_t br,
              std::uint8_t bl, std::uint8_t tl) {
        for (int x = x0 + 1; x < x1; ++x) {
            put(x, y0, ew);
            put(x, y1, ew);
        }
        for (int y = y0 + 1; y < y1; ++y) {
            put(x0, y, ns);
            put(x1, y, ns);
        }
        put(x1, y0, tr);
        put(x1, y1, br);
        put(x0, y1, bl);
        put(x0, y0, tl);
    }

    /// Puts a vehicle on the map by hand, head first, all cars pointing in `direction`.
    sim::transport::Vehicle& place(unsigned slot, std::uint8_t model, std::initializer_list<std::pair<int, int>> cells,
                                   int direction) {
        auto& v = network.vehicles[slot];
        v = {};
        v.model = model;
        v.flags = sim::transport::on_map_flag | (model >= 33 && model <= 42 ? sim::transport::goods_flag : 0);
        v.state = 2;
        v.car_count = static_cast<std::uint8_t>(cells.size());
        std::size_t i = 0;
        for (const auto& [x, y] : cells) {
            v.cars[i] = {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), level};
            v.motion[i] = static_cast<std::uint8_t>(direction);
            ++i;
        }
        v.motion[i] = static_cast<std::uint8_t>(direction);
        return v;
    }

    sim::transport::Network network;
    sim::GameState state;
};

} // namespace vlm::test
