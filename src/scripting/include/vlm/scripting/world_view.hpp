#pragma once

namespace vlm::sim {
struct RuleOptions;
class RuleSet;
namespace transport {
class Network;
}
namespace city {
class City;
}
} // namespace vlm::sim

namespace vlm::scripting {

/// What the mods' read functions may look at besides the game state; borrowed from the game
/// session, any of it may be missing.
struct WorldView {
    const sim::transport::Network* network = nullptr;
    const sim::city::City* city = nullptr;
    const sim::RuleOptions* options = nullptr;
    const sim::RuleSet* rules = nullptr;
};

} // namespace vlm::scripting
