#pragma once
#include <cstdint>

#include <vlm/sim/city/city.hpp>

namespace vlm::sim::city {

/// What the subsidiaries window shows of an offer or an owned entry, in display units.
struct OfferFigures {
    std::int32_t turnover = 0;
    std::int32_t profit = 0;
    std::int32_t ratio = 0;
    std::int32_t value = 0;      ///< the price of the subsidiary
    std::int32_t commission = 0; ///< on top of the price
    bool operator==(const OfferFigures&) const = default;
};

/// The figures of the town site on a cell as a subsidiary of a category.
OfferFigures cell_offer_figures(const City& city, const GameState& state, int x, int y, unsigned category);

} // namespace vlm::sim::city
