#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include <vlm/core/log.hpp>
#include <vlm/sim/city/city.hpp>
#include <vlm/sim/transport/network.hpp>

#include "log_capture.hpp"

namespace vlm::test {

/// Restarts logging with every level kept in the ring, so tests can count lines.
inline void restart_city_log() {
    log::Config config;
    config.ring_level = log::Level::trace;
    restart_log(config);
    log::apply_level_spec("trace", nullptr);
}

/// A network on a flat map at ground level 2 whose steps follow the map axes: direction 1 is +x,
/// 3 is +y, 5 is -x and 7 is -y; the even directions stay put. A city points at it.
struct CityOnFlatMap : ::testing::Test {
    CityOnFlatMap() {
        restart_city_log();
        for (int row = 0; row < 2; ++row)
            for (int d = 0; d < 8; ++d) {
                const int dx = d == 1 ? 1 : d == 5 ? -1 : 0;
                network.tables.set_u16(674 + 18 * row + 2 * d, static_cast<std::uint16_t>(dx));
            }
        for (int d = 0; d < 8; ++d) {
            const int dy = d == 3 ? 1 : d == 7 ? -1 : 0;
            network.tables.set_u16(710 + 2 * d, static_cast<std::uint16_t>(dy));
        }
        network.layers.mh.fill(8);
        network.layers.recount_uses();
    }

    /// Sets the sprite and the track byte of a cell on a level.
    void put(int x, int y, int level, std::uint8_t sprite, std::uint8_t track = 255) {
        network.layers.set_cell_sprite(x, y, level, sprite);
        network.layers.set_track_sprite(x, y, level, track);
    }

    sim::transport::Network network;
    sim::city::City city{&network};
};

} // namespace vlm::test
