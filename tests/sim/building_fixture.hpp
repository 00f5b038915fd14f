#pragma once
#include <cstdint>

#include <vlm/sim/city/building_catalogue.hpp>
#include <vlm/sim/economy.hpp>

#include "city_fixture.hpp"

namespace vlm::test {

/// A flat map with its ground at level 3, own land on every cell there, and just enough of the program's
/// catalogue tables for the building tools: variant counts, sizes of the multi-cell buildings, pieces,
/// ground classes, price words and tower data. Steps follow the map axes (5 is -x, 3 is +y), so a
/// block from (x, y) covers x, x-1, ... and y, y+1, ...
struct BuildingsOnMap : CityOnFlatMap {
    static constexpr int ground = 3;

    BuildingsOnMap() {
        network.layers.mh.fill(4 * ground);
        // Every cell shares the one catalogue row of own land.
        network.layers.set_cell_sprite(0, 0, ground, sim::city::sprite_code::own_land);
        const std::uint16_t row = network.layers.catalogue_index(0, 0);
        for (int y = 0; y < 128; ++y)
            for (int x = 0; x < 128; ++x)
                network.layers.set_catalogue_index(x, y, row);
        network.layers.recount_uses();

        auto& t = network.tables;
        const auto content = [&](int sprite, std::uint8_t value) {
            t.set_u8(sim::transport::Tables::content_classes + static_cast<std::uint32_t>(sprite), value);
        };
        content(1, 128);
        content(52, 129);
        for (int id = 150; id <= 166; ++id)
            content(id, 253);
        for (int id : {224, 225, 226, 235, 236, 237, 240, 241, 242})
            content(id, 12 + 128);
        // clang-format off
        //                       tool: 10  11  12  13  14  15  16  17  18  19  20  21  22  23
        const int variants[] = {        2,  4,  9,  6,  6,  8,  3,  9, 15,  1,  0,  0,  1,  1};
        // clang-format on
        for (int tool = 10; tool <= 23; ++tool)
            t.set_u16(sim::transport::Tables::variant_counts + 2 * static_cast<std::uint32_t>(tool),
                      static_cast<std::uint16_t>(variants[tool - 10]));

        // Sizes: factories 3 x 3, the leisure sites 2 x 2 and 2 x 3 (so that the pier's pieces start at 32),
        // the pier 2 x 2, everything else up to 191 2 x 2; the airport 3 x 3.
        for (int id = 168; id <= 191; ++id)
            set_size(id, 0x22);
        set_size(168, 0x33);
        set_size(169, 0x33);
        set_size(172, 0x32);
        set_size(186, 0x33);
        // Piece k shows sprite 60 + k (kept clear of the ids and ground sprites used here).
        for (std::uint32_t k = 0; k < 120; ++k)
            city.tables.set_u16(13660 + 2 * k, static_cast<std::uint16_t>(60 + k % 80));
        city.state.price_words.fill(100);
        // Towers: height limit 12, storeys 4, office default storeys 3; the extra cells of 162..166 lie
        // along +x.
        for (int id = 150; id <= 166; ++id) {
            city.tables.set_u8(static_cast<std::uint32_t>(9 * id - 840), 12);
            city.tables.set_u16(3762 + 2 * static_cast<std::uint32_t>(id), 4);
        }
        for (std::uint32_t s = 0; s < 15; ++s)
            city.tables.set_u16(4066 + 2 * s, 3);
        for (std::uint32_t n = 0; n < 7; ++n)
            city.tables.set_u16(15976 + 2 * n, 1);
        city.tables.set_u16(15976 + 2 * 7, 0xFFFF); // the other towers' extra cell is the anchor itself

        state.cash = 10'000'000;
        sim::economy::prepare_tick(state, network.rules);
    }

    void set_size(int id, std::uint8_t byte) { city.tables.set_u8(14100 + static_cast<std::uint32_t>(id - 168), byte); }

    /// Four units of goods on each of n cells in a row from (x, y).
    void goods(int x, int y, int n) {
        for (int i = 0; i < n; ++i)
            network.layers.set_track_sprite(x + i, y, ground, 254);
    }

    /// A placement on the ground level, seen from view level 3.
    static sim::city::BuildingRequest at(int tool, int variant, int x, int y, bool remove = false) {
        sim::city::BuildingRequest r;
        r.tool = tool;
        r.variant = variant;
        r.remove = remove ? 1 : 0;
        r.x = x;
        r.ys = y - 2 * ground;
        r.view_level = ground;
        return r;
    }

    std::uint8_t sprite(int x, int y, int level = ground) const { return network.layers.catalogue_byte(x, y, level); }

    sim::GameState state;
};

} // namespace vlm::test
