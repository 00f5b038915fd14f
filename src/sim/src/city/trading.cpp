// Subsidiary trading is not built yet: a town site has no offer figures, so a bought town building
// is priced at 0 when it is built over.
#include <vlm/sim/city/trading.hpp>

namespace vlm::sim::city {

OfferFigures cell_offer_figures(const City&, const GameState&, int, int, unsigned) {
    return {};
}

} // namespace vlm::sim::city
