/*
 * Checks byte access to the MA layer by cell, where a cell becomes the index x + 128 * y without
 * being held to the map. An index inside the layer reaches the layer; one outside it becomes a
 * data segment offset, with cell (0, 0) at 0x971C, and ends in a modelled variable, in the vehicle
 * data or in a logged refusal. The last test covers sprite and track writes, which return false
 * for a cell outside the map. Results are checked in the state behind the calls and in the log.
 */
#include <cstdint>

#include <gtest/gtest.h>

#include <vlm/sim/city/detail.hpp>

#include "city_fixture.hpp"

namespace {

using vlm::test::log_count;
using CityMa = vlm::test::CityOnFlatMap;
using vlm::sim::city::ma_read;
using vlm::sim::city::ma_write;

TEST_F(CityMa, LayerAndOutsideHolder) {
    ma_write(city, 3, 4, 0x5A);
    EXPECT_EQ(network.layers.ma[3 + 128 * 4], 0x5A);
    EXPECT_EQ(ma_read(city, 3, 4), 0x5A);
    EXPECT_EQ(ma_read(city, 127, 127), 0);

    // The holder is a 16-bit word with its low byte first, so index 16396 reads 0x34 and 16397
    // reads 0x12. A write replaces one half: 0xAB in the low byte gives 0x12AB, logged as 4660 ->
    // 4779.
    city.state.outside_holder = 0x1234;
    EXPECT_EQ(ma_read(city, 12, 128), 0x34); // index 16396
    EXPECT_EQ(ma_read(city, 13, 128), 0x12);
    EXPECT_EQ(vlm::sim::city::detail::ma_read_impl(network, 12, 128), 0); // the network does not hold it
    ma_write(city, 12, 128, 0xAB);
    EXPECT_EQ(city.state.outside_holder, 0x12AB);
    EXPECT_EQ(log_count("MA write 0xab of (12, 128) lands in the outside R-IX holder 5c31:D728: 4660 -> 4779"), 1u);
    ma_write(city, 13, 128, 0x00);
    EXPECT_EQ(city.state.outside_holder, 0x00AB);
}

TEST_F(CityMa, IndexesPastTheLayer) {
    struct Case {
        int x, y;
        std::uint8_t read;
        const char* refusal; // null: not refused
    };
    // The offsets follow from 0x971C + x + 128 * y: cell (3, 129) is index 16515 and so 0xD79F.
    // Several rows sit on either side of an edge between two variables, such as 0xD79F and 0xD7A0.
    const Case cases[] = {
        {-4, 0, 0x00, "5c31:9718 would change the MR far pointer"},
        {-1, 0, 0xE4, "5c31:971B would change the MR far pointer"},
        {0, 128, 0x00, "5c31:D71C would change the MB / MH far pointer"},
        {3, 128, 0xE0, "5c31:D71F would change the MB / MH far pointer"},
        {7, 128, 0xEC, "5c31:D723 would change the MB / MH far pointer"},
        {8, 128, 0x00, "5c31:D724 would change an unmodelled variable"},
        {28, 128, 0x00, "5c31:D738 would change the BIOS tick base of the random term"},
        {100, 128, 0x00, "5c31:D780 would change the DIP.DAT buffer (options, no simulation effect)"},
        {3, 129, 0x00, "5c31:D79F would change the DIP.DAT buffer (options, no simulation effect)"},
        {4, 129, 0x00, "5c31:D7A0 would change an unmodelled variable"},
        {-3333, 0, 0x00, "5c31:8A17 would change an unmodelled variable"},
        {1 << 30, 1 << 30, 0x00, "5c31:971C would change an unmodelled variable"}, // index 2^30 after the wrap
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        EXPECT_EQ(ma_read(city, c.x, c.y), c.read);
        // Layers, city state and vehicles are compared whole, so a refused write that strayed into
        // another field shows too.
        const auto before_network = network.layers;
        const auto before_state = city.state;
        const auto vehicles = network.encode_vehicles();
        ma_write(city, c.x, c.y, 0x77);
        EXPECT_EQ(network.layers, before_network);
        EXPECT_EQ(city.state, before_state);
        EXPECT_EQ(network.encode_vehicles(), vehicles);
        // The log is not restarted between rows; each text names its own offset and so is counted
        // once.
        EXPECT_EQ(log_count(c.refusal), 1u);
    }
    EXPECT_EQ(log_count("MA read of (8, 128) at 5c31:D724 is not modelled, reading 0"), 1u);
    EXPECT_EQ(log_count("MA read of (-1, 0)"), 0u); // a modelled constant
}

TEST_F(CityMa, VehicleDataThroughTheNetwork) {
    // (124, -26) is index -3204, data segment offset 0x8A98.
    const auto before = network.encode_vehicles();
    ma_write(city, 124, -26, 0x3C);
    EXPECT_EQ(network.far_byte(0x8A98), 0x3C);
    EXPECT_EQ(ma_read(city, 124, -26), 0x3C);
    EXPECT_EQ(log_count("MA write 0x3c of (124, -26) lands in AT at 5c31:8A98"), 1u);
    const auto after = network.encode_vehicles();
    // Counting the differing bytes shows that no neighbour of the written byte changed.
    std::size_t changed = 0;
    for (std::size_t i = 0; i < after.size(); ++i)
        changed += after[i] != before[i];
    EXPECT_EQ(changed, 1u);
    // Both ends of the vehicle data are reached; what the vehicle record keeps of a byte is its own affair.
    ma_write(city, -3332, 0, 0x11);
    EXPECT_EQ(network.far_byte(0x8A18), 0x11);
    ma_write(city, -5, 0, 0x22);
    EXPECT_EQ(log_count("MA write 0x22 of (-5, 0) lands in AT at 5c31:9717"), 1u);
    EXPECT_EQ(log_count("would change"), 0u);
}

TEST_F(CityMa, SpriteAndTrackWritesCheckTheMap) {
    using vlm::sim::city::set_sprite;
    using vlm::sim::city::set_track;
    auto& layers = network.layers;
    EXPECT_TRUE(set_sprite(layers, 5, 5, 15, 42));
    EXPECT_EQ(layers.catalogue_byte(5, 5, 15), 42);
    EXPECT_TRUE(set_track(layers, 5, 5, 11, 7));
    EXPECT_EQ(layers.track_byte(5, 5, 11), 7);

    const auto before = layers;
    EXPECT_FALSE(set_sprite(layers, 5, 5, 16, 42));
    EXPECT_EQ(log_count("set_sprite: cell (5, 5) level 16 outside the map; refused like the original"), 1u);
    EXPECT_FALSE(set_sprite(layers, -1, 5, 0, 42));
    EXPECT_FALSE(set_track(layers, 5, 128, 0, 7));
    EXPECT_EQ(log_count("set_track: cell (5, 128) outside the map; refused like the original"), 1u);
    // The track level goes on to the map layers, which refuse it there.
    EXPECT_FALSE(set_track(layers, 5, 5, 16, 7));
    EXPECT_EQ(log_count("set_track: cell (5, 5)"), 0u);
    EXPECT_EQ(layers, before);
}

} // namespace
