/*
 * Checks growth_budget effects, which add an amount to the big-endian word at byte 4 of a site's
 * record in the network. Sites up to 59 index the stations, and from 60 on the bus stops. Each
 * test fills records, sends a list of effects through the helper `apply` and reads the bytes back;
 * a refused list must leave cash and records as they were.
 */
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <vlm/sim/economy.hpp>
#include <vlm/sim/mod_hooks.hpp>
#include <vlm/sim/transport/network.hpp>

namespace {

using vlm::sim::Effect;
using vlm::sim::EffectKind;
using vlm::sim::GameState;
using vlm::sim::transport::Network;

struct Applied {
    bool ok;
    std::string error;
};

Applied apply(GameState& s, Network& network, const std::vector<Effect>& effects) {
    std::vector<vlm::sim::HookEvent> emitted;
    vlm::sim::EffectTargets targets;
    targets.network = &network;
    Applied result;
    result.ok = vlm::sim::hooks::apply_effects(s, {}, "testmod", effects, 0, emitted, result.error, targets);
    return result;
}

Effect budget(std::int64_t site, std::int64_t amount) {
    return Effect{EffectKind::growth_budget, site, amount, 0, 0, {}};
}

Effect book_income(std::int64_t amount) {
    return Effect{EffectKind::book, 0, 0, amount, 0, {}};
}

TEST(GrowthBudget, AddsToTheSitesRecordWithinItsRange) {
    Network network;
    network.stations.set_byte(59, 0, 1);
    network.stations.set_word_be(59, 4, 29990);
    network.bus_stops.set_byte(0, 0, 1);
    network.bus_stops.set_word_be(0, 4, 50);
    network.bus_stops.set_byte(39, 0, 1);
    network.bus_stops.set_word_be(39, 4, 0x0102);
    GameState s;
    // 29990 + 100 is held at 30000 and 50 - 100 at 0, while 0x0102 + 0x0203 gives 0x0305 with no
    // limit in the way.
    const Applied result = apply(s, network, {budget(59, 100), budget(60, -100), budget(99, 0x0203)});
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(network.stations.word_be(59, 4), 30000);
    EXPECT_EQ(network.bus_stops.word_be(0, 4), 0); // site 60 is bus stop 0
    // Single bytes show the order, high byte first, and that the write ends before byte 6.
    EXPECT_EQ(network.bus_stops.byte(39, 4), 0x03);
    EXPECT_EQ(network.bus_stops.byte(39, 5), 0x05);
    EXPECT_EQ(network.bus_stops.byte(39, 6), 0);
}

TEST(GrowthBudget, AnEmptySiteRefusesTheWholeCall) {
    struct Case {
        std::int64_t site;
        std::string error;
    };
    const Case cases[] = {
        {5, "growth_budget: site 5 has no station"},
        {61, "growth_budget: site 61 has no bus stop"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.site);
        Network network;
        network.stations.set_byte(0, 0, 1);
        GameState s;
        vlm::sim::economy::prepare_tick(s, {});
        // Two acceptable effects stand before the bad one, so a list applied piece by piece would
        // show in the cash and in station 0.
        const Applied result = apply(s, network, {book_income(10), budget(0, 5), budget(c.site, 5)});
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.error, c.error);
        EXPECT_EQ(s.cash, 0);
        EXPECT_EQ(network.stations.word_be(0, 4), 0);
    }
}

} // namespace
