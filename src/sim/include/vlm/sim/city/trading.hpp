#pragma once
#include <array>
#include <cstdint>
#include <utility>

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

/// Which list an entry index counts in.
enum class TradeList : std::uint8_t { owned = 0, market = 1 };

/// How a purchase or a sale of a subsidiary ended.
enum class DealOutcome : std::uint8_t {
    ok = 0,
    invalid = 1, ///< no such category, offer or entry
    no_cash = 2,
    table_full = 3,
    category_refused = 4,
    none_owned = 5,
    sales_limit = 6,
    under_construction = 7,
};

/// The outcome of a trade: the money moved (internal units) and the entry's table index, -1 refused.
struct SubsidiaryDeal {
    DealOutcome outcome = DealOutcome::invalid;
    std::int32_t amount = 0;
    std::int32_t index = -1;
    bool operator==(const SubsidiaryDeal&) const = default;
};

/// The land classes the land tool counts, in the order of `land_class_counts`.
enum class LandClass : std::uint8_t { road_rail = 0, open_land = 1, mountain = 2, farmland = 3 };

/// Buys offer `entry` of a category from the market list into the subsidiary table.
SubsidiaryDeal buy_subsidiary(City& city, GameState& state, unsigned category, unsigned entry);
/// Sells the owned entry `entry` of a category; a factory is torn down on the map.
SubsidiaryDeal sell_subsidiary(City& city, GameState& state, unsigned category, unsigned entry);

/// The figures of an offer or an owned entry; zero figures for a request out of range.
OfferFigures offer_figures(const City& city, const GameState& state, TradeList list, unsigned category, unsigned entry);
/// The figures of the town site on a cell as a subsidiary of a category.
OfferFigures cell_offer_figures(const City& city, const GameState& state, int x, int y, unsigned category);
/// The figures of a category from a turnover and the previous year's figure.
OfferFigures figures_of(const City& city, const GameState& state, unsigned category, std::int16_t turnover,
                        std::int16_t last);

/// The cells of the whole map per `LandClass`; in scenario 5 the mountains count 0.
std::array<std::int32_t, 4> land_class_counts(const City& city);

/// The message (speaker, dialog) shown for a refused deal; (0, 0) for the others.
std::pair<std::uint32_t, std::uint32_t> deal_message(DealOutcome outcome);

} // namespace vlm::sim::city
