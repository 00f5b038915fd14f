#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <utility>

#include <vlm/sim/economy.hpp>
#include <vlm/sim/game_state.hpp>
#include <vlm/sim/transport/movement.hpp>
#include <vlm/sim/transport/network.hpp>

namespace vlm::test {

/// Free of the test framework, so that the benchmarks build the same map.
/// A flat map at the ordinary ground level 3 with grass on level 3 and earth below, and transport tables
/// whose pieces, sides, exits and straight rows agree with each other. Steps follow the axes and the
/// diagonals: 0 (+1, -1), 1 +x, 2 (+1, +1), 3 +y, 4 (-1, +1), 5 -x, 6 (-1, -1), 7 -y.
/// Rail entries 0..3 are the straights (0x40..0x43), 5 and 7 the tunnels 0x45 and 0x47, 8..15 the
/// bends of 45 degrees (sides a, a + 3), 16..31 the switches 0x50..0x5F (a straight a, a + 4 and the
/// branch a + 5 for 0x50..0x57 or a + 3 for 0x58..0x5F); road entries 32 and 33 the straights 0x8C and
/// 0x8D, 34 the junction 0x8E, 35..38 the bends 0x8F..0x92 of 90 degrees. Monorail uses the rail shapes
/// at 0x60..0x6F.
struct TrackMap {
    static constexpr int level = 3;
    static constexpr std::uint8_t grass = 0x00, bed = 0x01, shore = 0x02, pillars_only = 0x03, earth = 0x36, water = 52;
    static constexpr std::uint8_t support_kind = 0xFD;

    static constexpr std::array<std::array<int, 2>, 8> steps = {
        {{1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}}};

    TrackMap() {
        auto& t = network.tables;
        for (std::uint32_t row = 0; row < 2; ++row)
            for (std::uint32_t d = 0; d < 8; ++d)
                t.set_u16(674 + 18 * row + 2 * d, static_cast<std::uint16_t>(steps[d][0]));
        for (std::uint32_t d = 0; d < 8; ++d)
            t.set_u16(710 + 2 * d, static_cast<std::uint16_t>(steps[d][1]));
        for (std::uint32_t o = 0x3800; o < 0x3BD0; ++o)
            t.set_u8(o, 0xFF);
        // Content classes: grass and track bed open ground, the shore takes water supports.
        t.set_u8(0x1C32 + grass, 0x80);
        t.set_u8(0x1C32 + bed, 0x80);
        t.set_u8(0x1C32 + shore, 0x82);
        t.set_u8(0x1C32 + water, 0x82);
        t.set_u8(0x1C32 + pillars_only, 0x81);
        for (const int support : {0x0F, 0x37, 0x3C, 0x3D, 0x3E, 0x3F})
            kind(static_cast<std::uint8_t>(support), support_kind);
        for (int i = 0; i < 32; ++i)
            rail_entry(i);
        for (int i = 32; i <= 38; ++i)
            road_entry(i);
        // Straight pieces by direction.
        for (std::uint32_t d = 0; d < 8; ++d) {
            t.set_u8(0x4B2E + d, static_cast<std::uint8_t>(0x40 + d % 4));
            t.set_u8(0x4B36 + d, static_cast<std::uint8_t>(0x40 + d % 4));
            t.set_u8(0x4B3E + d, d % 2 == 0 ? 0xFF : static_cast<std::uint8_t>(d % 4 == 1 ? 0x8C : 0x8D));
            t.set_u8(0x4B46 + d, static_cast<std::uint8_t>(0x60 + d % 4));
        }
        // Tunnels of both networks run straight.
        kind(0x45, 5);
        kind(0x47, 5);
        kind(0x79, 7);
        kind(0x7B, 7);
        straight(13880 + 8u * 0x79, {1, 5});
        straight(13880 + 8u * 0x7B, {3, 7});
        // Slopes: 0x70 + 4 network + base, pair rows shared by both networks; all run straight.
        for (std::uint8_t p = 0x70; p <= 0x77; ++p)
            kind(p, p < 0x74 ? 4 : 8);
        straight(15064, {1, 5});
        straight(15072, {3, 7});
        // Crossings 0x85 and 0x87, closed 0x89 and 0x8B: every axis runs straight through.
        kind(0x85, 12);
        kind(0x87, 12);
        kind(0x89, 13);
        kind(0x8B, 13);
        for (const std::uint32_t start : {15136u, 15144u, 15152u, 15160u})
            straight(start, {1, 3, 5, 7});
        for (std::uint8_t p = 0x60; p <= 0x6F; ++p)
            kind(p, 2);
        t.set_u8(7474 + 255, 0);

        auto& layers = network.layers;
        for (std::size_t l = 0; l < 16; ++l)
            layers.catalogue[l] = l < 3 ? earth : (l == 3 ? grass : 0xFF);
        layers.recount_uses();
        sim::economy::prepare_tick(state, network.rules);
        state.cash = 10'000'000;
    }

    void kind(std::uint8_t piece, std::uint8_t value) { network.tables.set_u8(7474 + piece, value); }
    /// An exit row in which every listed direction runs straight on.
    void straight(std::uint32_t row, std::initializer_list<int> directions) {
        for (const int d : directions)
            network.tables.set_u8(row + static_cast<std::uint32_t>(d), static_cast<std::uint8_t>(d));
    }

    static std::array<int, 3> rail_sides(int i) {
        if (i < 4) return {-1, i, i + 4};
        if (i == 4 || i == 6) return {4, 4, 4}; // matches no side set
        if (i == 5) return {-1, 1, 5};
        if (i == 7) return {-1, 3, 7};
        if (i < 16) return sorted(-1, i - 8, (i - 8 + 3) % 8);
        const int a = (i - 16) % 8;
        return sorted(a, (a + 4) % 8, i < 24 ? (a + 5) % 8 : (a + 3) % 8);
    }
    static std::array<int, 3> road_sides(int i) {
        switch (i) {
        case 32:
            return {-1, 1, 5};
        case 33:
            return {-1, 3, 7};
        case 34:
            return {1, 3, 5};
        case 35:
            return {-1, 1, 3};
        case 36:
            return {-1, 3, 5};
        case 37:
            return {-1, 5, 7};
        default:
            return {-1, 1, 7};
        }
    }
    static std::array<int, 3> sorted(int a, int b, int c) {
        std::array<int, 3> s{a, b, c};
        for (int i = 0; i < 3; ++i)
            for (int j = i + 1; j < 3; ++j)
                if (s[static_cast<std::size_t>(j)] < s[static_cast<std::size_t>(i)])
                    std::swap(s[static_cast<std::size_t>(i)], s[static_cast<std::size_t>(j)]);
        return s;
    }

    void sides(int entry, const std::array<int, 3>& s) {
        for (std::uint32_t j = 0; j < 3; ++j)
            network.tables.set_u8(0x4B4E + 3 * static_cast<std::uint32_t>(entry) + j, static_cast<std::uint8_t>(s[j]));
    }

    /// Exits of a piece of plain sides: entering through one side leaves by the other.
    void plain_exits(std::uint32_t table, std::uint8_t piece, const std::array<int, 3>& s) {
        if (s[0] != -1) { // the road junction: straight through on every axis
            straight(table + 8u * piece, {1, 3, 5, 7});
            return;
        }
        network.tables.set_u8(table + 8u * piece + static_cast<std::uint32_t>((s[1] + 4) % 8),
                              static_cast<std::uint8_t>(s[2]));
        network.tables.set_u8(table + 8u * piece + static_cast<std::uint32_t>((s[2] + 4) % 8),
                              static_cast<std::uint8_t>(s[1]));
    }

    void rail_entry(int i) {
        const auto s = rail_sides(i);
        sides(i, s);
        const auto piece = static_cast<std::uint8_t>(0x40 + i);
        if (i == 4 || i == 6) return;
        if (i != 5 && i != 7) kind(piece, 1);
        if (i < 16) {
            plain_exits(14296, piece, s);
            return;
        }
        const int a = (i - 16) % 8, b = (a + 4) % 8, branch = i < 24 ? (a + 5) % 8 : (a + 3) % 8;
        // Entering at a the train may branch; from the far end or the branch it runs on to a.
        network.tables.set_u8(14296 + 8u * piece + static_cast<std::uint32_t>(b), static_cast<std::uint8_t>(32 + b));
        network.tables.set_u8(14296 + 8u * piece + static_cast<std::uint32_t>(a), static_cast<std::uint8_t>(a));
        network.tables.set_u8(14296 + 8u * piece + static_cast<std::uint32_t>((branch + 4) % 8),
                              static_cast<std::uint8_t>(a));
    }

    void road_entry(int i) {
        const auto s = road_sides(i);
        sides(i, s);
        const auto piece = static_cast<std::uint8_t>(108 + i);
        kind(piece, 6);
        plain_exits(13960, piece, s);
    }

    std::uint8_t piece(int x, int y, int l = level) const { return network.piece_at(x, y, l); }
    void put(int x, int y, std::uint8_t p, int l = level) { network.layers.set_track_sprite(x, y, l, p); }

    /// A one-car vehicle standing on a cell.
    void park(unsigned slot, int x, int y, int l = level) {
        auto& v = network.vehicles[slot];
        v = {};
        v.model = slot < 30 ? 1 : 43;
        v.flags = sim::transport::on_map_flag;
        v.state = 2;
        v.car_count = 1;
        v.cars[0] = {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), static_cast<std::uint8_t>(l)};
    }

    /// Marks every track catalogue row in use with contents no cell asks for.
    void fill_track_catalogue() {
        auto& layers = network.layers;
        for (std::size_t row = 1; row < sim::transport::MapLayers::track_row_count; ++row) {
            if (layers.uses[sim::transport::MapLayers::original_rows + row] != 0) continue;
            layers.uses[sim::transport::MapLayers::original_rows + row] = 1;
            for (std::size_t l = 0; l < sim::transport::MapLayers::track_levels; ++l)
                layers.track_rows[row * sim::transport::MapLayers::track_levels + l] =
                    static_cast<std::uint8_t>(l == 11 ? 0x20 + row % 7 : (l == 10 ? row / 7 % 200 : 0xFD));
        }
    }

    sim::transport::Network network;
    sim::GameState state;
};

using Stack = std::array<std::uint8_t, sim::transport::MapLayers::cell_levels>;

inline Stack row_stack(const sim::transport::MapLayers& layers, std::size_t row) {
    Stack stack;
    std::copy_n(layers.catalogue.begin() + static_cast<std::ptrdiff_t>(row * stack.size()), stack.size(),
                stack.begin());
    return stack;
}

/// The row a cell given this stack shares, found by reading every row in order: what the
/// catalogue's index must answer.
inline std::size_t plain_shared_row(const sim::transport::MapLayers& layers, const Stack& stack) {
    for (std::size_t row = 0; row < layers.row_count(); ++row)
        if ((row == 0 || layers.row_uses(row) != 0) && row_stack(layers, row) == stack) return row;
    return layers.row_count();
}

/// The stacks for which the index and the plain scan disagree, asked for every row's stack, the
/// same with one level changed, and the empty stack.
template <class Random>
int shared_row_mismatches(const sim::transport::MapLayers& layers, Random& random) {
    int mismatches = 0;
    const auto check = [&](const Stack& stack) {
        mismatches += layers.shared_row(stack) == plain_shared_row(layers, stack) ? 0 : 1;
    };
    Stack empty;
    empty.fill(0xFF);
    check(empty);
    for (std::size_t row = 0; row < layers.row_count(); ++row) {
        Stack stack = row_stack(layers, row);
        check(stack);
        stack[random() % stack.size()] = static_cast<std::uint8_t>(random() % 4);
        check(stack);
    }
    return mismatches;
}

} // namespace vlm::test
