// Stand-ins for the planes, the ships and the subsidiary figures until their models land; each does
// the least the building tools rely on. Remove this file when planes.cpp, ships.cpp and trading.cpp
// define these functions.
#include <vlm/core/log.hpp>
#include <vlm/sim/city/planes.hpp>
#include <vlm/sim/city/ships.hpp>
#include <vlm/sim/city/trading.hpp>

namespace vlm::sim::city {

void planes_place(City&, GameState&, int x, int y) {
    VLM_LOG("city", debug, "airport at ({}, {}): no planes yet", x, y);
}

bool planes_remove_airport(City&, GameState&, int x, int y) {
    VLM_LOG("city", debug, "airport at ({}, {}) removed: no planes yet", x, y);
    return false;
}

void clear_planes(City&, GameState&) {}

int ship_add(City&, GameState&, int, int, int) {
    return -1;
}

void port_removed(GameState&, int, int) {}

int find_lane(const City&, int, int, int) {
    return -1;
}

int clear_ship_lane(transport::Network&, int, int, int) {
    return 0;
}

int port_direction(int rotation) {
    static constexpr int directions[] = {5, 3, 7, 1};
    return directions[rotation & 3];
}

OfferFigures cell_offer_figures(const City&, const GameState&, int, int, unsigned) {
    return {};
}

} // namespace vlm::sim::city
