// Stand-in for the subsidiary figures of a town site until subsidiary trading lands; it values every
// site at nothing, so that town buildings cost their removal alone. Remove this file when trading.cpp
// defines `cell_offer_figures`.
#include <vlm/sim/city/trading.hpp>

namespace vlm::sim::city {

OfferFigures cell_offer_figures(const City&, const GameState&, int, int, unsigned) {
    return {};
}

} // namespace vlm::sim::city
