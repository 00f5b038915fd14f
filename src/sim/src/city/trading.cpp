// Buying and selling subsidiaries, the figures the subsidiaries window shows of them, and the land
// counts of the land tool window.
#include <vlm/sim/city/trading.hpp>

#include <algorithm>
#include <optional>
#include <string_view>

#include <vlm/core/log.hpp>
#include <vlm/sim/city/detail.hpp>
#include <vlm/sim/city/market.hpp>
#include <vlm/sim/city/subsidiaries.hpp>
#include <vlm/sim/currency.hpp>
#include <vlm/sim/economy.hpp>
#include <vlm/sim/transport/network.hpp>

namespace vlm::sim::city {

namespace {

/// Where the city tables keep a category's value byte, followed by its margin in percent.
constexpr std::uint32_t value_bytes = 15874;
/// The subsidiaries window asks for entries of one page of 64.
constexpr unsigned figure_entries = 64;
constexpr std::int32_t ratio_cap = 999;
/// The scenario whose map has no mountains worth counting.
constexpr std::uint16_t flat_scenario = 5;
/// The storeys a tower has built (bits 0..2) and planned (bits 4..6), and the company's own mark.
constexpr std::uint8_t own_site_bit = 0x08;
/// The catalogue byte of the small factory, which covers six cells instead of nine.
constexpr std::uint8_t small_factory = 0x38;

using Cat = SubsidiaryCategory;

unsigned id(Cat category) {
    return static_cast<unsigned>(category);
}

std::int16_t low16(std::int64_t value) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint64_t>(value) & 0xFFFF));
}

std::int32_t wrap32(std::int64_t value) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(value) & 0xFFFF'FFFF));
}

std::int32_t divisor_of(const City& city) {
    return static_cast<std::int32_t>(price_divisor(city.network->rules.params));
}

SubsidiaryDeal refused(DealOutcome outcome) {
    return {outcome, 0, -1};
}

// The factory's cells as the original walked them from the entry's cell: a direction per step, -1
// for the first cell, which does not move.
constexpr int small_footprint[] = {-1, 3, 3, 5, 7, 7};
constexpr int large_footprint[] = {-1, 3, 3, 5, 7, 7, 5, 3, 3};

void demolish_factory(City& city, int x, int y) {
    transport::Network& network = *city.network;
    transport::MapLayers& layers = network.layers;
    const int level = layers.ground_level(x, y);
    const bool small = layers.catalogue_byte(x, y, level) == small_factory;
    VLM_LOG("city", debug, "sold factory at ({}, {}) level {}: footprint {}", x, y, level, small ? 0 : 1);
    const std::span<const int> steps =
        small ? std::span<const int>(small_footprint) : std::span<const int>(large_footprint);
    transport::Cell cell{x, y};
    for (const int d : steps) {
        if (d > 0) cell = transport::step_cell(network.tables, cell.x, cell.y, d);
        set_sprite(layers, cell.x, cell.y, level, 0);
        set_track(layers, cell.x, cell.y, level, 255);
    }
}

/// The table index of a category's owned entry; none (logged) where the counts of a damaged save put
/// it past the table's last place.
std::optional<std::uint32_t> owned_index(const Subsidiaries& table, unsigned category, unsigned entry,
                                         std::string_view caller) {
    if (const std::optional<std::uint32_t> k = table.index_of(category, entry)) return k;
    VLM_LOG("city", error, "{}: owned entry {} of category {} beyond the table", caller, entry, category);
    return std::nullopt;
}

} // namespace

OfferFigures figures_of(const City& city, const GameState& state, unsigned category, std::int16_t turnover,
                        std::int16_t last) {
    const std::int32_t div = divisor_of(city);
    const std::int32_t margin = city.tables.u8(value_bytes + 2 * category + 1);
    const std::int32_t t = turnover == 0 ? 1 : turnover;
    const std::int32_t tp = std::max(t, 1);
    const std::int32_t l = std::max<std::int32_t>(last, 1);
    OfferFigures f;
    f.turnover = tp / div;
    f.profit = (low16(std::int64_t{margin} * t / 100) * 10) / div;
    f.ratio = std::min(low16(std::int64_t{tp} * 100) / l, ratio_cap);
    const std::int32_t p = phase_price(state, value(city, state, static_cast<std::int32_t>(category),
                                                    static_cast<std::int16_t>(tp), static_cast<std::int16_t>(l)));
    f.value = p / div;
    f.commission = (p / 20) / div;
    return f;
}

OfferFigures offer_figures(const City& city, const GameState& state, TradeList list, unsigned category,
                           unsigned entry) {
    if (category >= Subsidiaries::categories || entry >= figure_entries) {
        VLM_LOG("city", error, "offer_figures: category {} entry {} out of range", category, entry);
        return {};
    }
    if (list == TradeList::market)
        return figures_of(city, state, category, city.state.offers[category][entry].turnover, 1);
    const Subsidiaries& table = city.state.subsidiaries;
    // The window asks for entries of its own page, so the entry is not held to the category's count.
    const std::optional<std::uint32_t> k = owned_index(table, category, entry, "offer_figures");
    if (!k) return {};
    return figures_of(city, state, category, table.this_year[*k], table.last_year[*k]);
}

OfferFigures cell_offer_figures(const City& city, const GameState& state, int x, int y, unsigned category) {
    if (category >= Subsidiaries::categories) {
        VLM_LOG("city", error, "cell_offer_figures: category {} out of range", category);
        return {};
    }
    std::int32_t k = -1;
    std::int32_t t = turnover(city, state, x, y, k);
    if (k != static_cast<std::int32_t>(category) || t < 0) {
        VLM_LOG("city", debug, "cell_offer_figures ({}, {}): turnover {} of category {}, wanted {}; counted as 0", x, y,
                t, k, category);
        t = 0;
    }
    // The turnover of the fiscal year's months so far, the year starting in April.
    const std::int64_t months = ((state.month + 8) % 12) + 1;
    return figures_of(city, state, category, low16(months * t / 12), 1);
}

SubsidiaryDeal buy_subsidiary(City& city, GameState& state, unsigned category, unsigned entry) {
    VLM_LOG_SCOPE("buy_subsidiary", "category={} entry={} cash={}", category, entry, state.cash);
    if (category == id(Cat::marina) || category == id(Cat::skyscraper)) return refused(DealOutcome::category_refused);
    if (category >= Subsidiaries::categories || entry >= city.state.offer_count[category] || entry >= offer_limit)
        return refused(DealOutcome::invalid);
    CityState& cs = city.state;
    SubsidiaryOffer& offer = cs.offers[category][entry];
    // A site without turnover is sold as one of turnover 1; the raise stays even when refused.
    if (offer.turnover == 0) offer.turnover = 1;
    const OfferFigures f = offer_figures(city, state, TradeList::market, category, entry);
    // The original formed the price in 32 bits; forming it in 64 bits first keeps the product defined.
    const std::int32_t needed = wrap32((std::int64_t{f.value} + f.commission) * 100);
    if (state.cash < needed) return refused(DealOutcome::no_cash);
    const std::int32_t k = cs.subsidiaries.alloc(category, offer.x, offer.y);
    if (k < 0) return refused(DealOutcome::table_full);

    const auto at = static_cast<std::size_t>(k);
    std::copy_backward(cs.entry_marks.begin() + static_cast<std::ptrdiff_t>(at), cs.entry_marks.end() - 1,
                       cs.entry_marks.end());
    // The original drew here and dropped the number; the draw keeps replays in step.
    static_cast<void>(detail::rr(city, state, 0, 20));
    cs.entry_marks[at] = offer.mark;
    cs.subsidiaries.this_year[at] = offer.turnover;
    cs.subsidiaries.last_year[at] = offer.second;
    if (category >= Subsidiaries::first_tower && category <= id(Cat::high_rise))
        ma_write(city, offer.x, offer.y, static_cast<std::uint8_t>(ma_read(city, offer.x, offer.y) | own_site_bit));

    auto& list = cs.offers[category];
    std::copy(list.begin() + entry + 1, list.begin() + offer_limit, list.begin() + entry);
    --cs.offer_count[category];

    const std::int64_t commission = std::int64_t{f.commission} * 100;
    state.purchase_expenses = state.money_plus(state.purchase_expenses, commission);
    state.cash = state.cash_plus(-commission, false);
    economy::book_expense(state, Category::subsidiaries, wrap32((std::int64_t{f.value} - f.commission) * 100));
    VLM_LOG("city", debug, "bought subsidiary: category {} at ({}, {}) -> entry {}, value {} commission {}", category,
            cs.subsidiaries.x[at], cs.subsidiaries.y[at], k, f.value, f.commission);
    return {DealOutcome::ok, wrap32(std::int64_t{f.value} * 100), k};
}

SubsidiaryDeal sell_subsidiary(City& city, GameState& state, unsigned category, unsigned entry) {
    VLM_LOG_SCOPE("sell_subsidiary", "category={} entry={} cash={} sales={}", category, entry, state.cash,
                  state.sales_counter);
    if (category >= Subsidiaries::categories) return refused(DealOutcome::invalid);
    CityState& cs = city.state;
    Subsidiaries& table = cs.subsidiaries;
    if (table.count[category] == 0) return refused(DealOutcome::none_owned);
    if (entry >= table.count[category]) return refused(DealOutcome::invalid);
    if (state.sales_counter > state.economy_index / 3 + 10) return refused(DealOutcome::sales_limit);
    // Counts that add up past the table (a damaged save) leave entries without a place to sell.
    const std::optional<std::uint32_t> at = owned_index(table, category, entry, "sell_subsidiary");
    if (!at) return refused(DealOutcome::invalid);
    const std::uint32_t k = *at;
    const int x = table.x[k];
    const int y = table.y[k];
    const std::uint8_t ma = ma_read(city, x, y);
    if ((ma & 0x07) != ((ma >> 4) & 0x07)) return refused(DealOutcome::under_construction);

    ++state.sales_counter;
    if (category == id(Cat::factory)) demolish_factory(city, x & 127, y & 127);
    const OfferFigures f = offer_figures(city, state, TradeList::owned, category, entry);
    table.remove(category, entry, city.network->layers);
    std::copy(cs.entry_marks.begin() + k + 1, cs.entry_marks.end(), cs.entry_marks.begin() + k);

    state.subsidiary_sales = state.money_plus(state.subsidiary_sales, std::int64_t{f.value} * 100);
    state.purchase_expenses = state.money_plus(state.purchase_expenses, std::int64_t{f.commission} * 100);
    const std::int64_t paid = (std::int64_t{f.value} - f.commission) * 100;
    state.cash = state.saturated_cash(paid);
    VLM_LOG("city", debug, "sold subsidiary: category {} entry {}, value {} commission {}, sales counter {}", category,
            k, f.value, f.commission, state.sales_counter);
    return {DealOutcome::ok, wrap32(paid), static_cast<std::int32_t>(k)};
}

std::array<std::int32_t, 4> land_class_counts(const City& city) {
    const transport::MapLayers& layers = city.network->layers;
    std::array<std::int32_t, 4> counts{};
    LandClass before = LandClass::road_rail;
    for (int y = 0; y < transport::MapLayers::size; ++y) {
        for (int x = 0; x < transport::MapLayers::size; ++x) {
            LandClass c = before;
            if (!detail::is_flat(layers, x, y)) {
                c = LandClass::mountain;
            } else {
                const int level = layers.ground_level(x, y);
                const std::uint8_t s = layers.catalogue_byte(x, y, level);
                const std::uint8_t t = layers.track_byte(x, y, level);
                if (s == 255) {
                    c = before;
                } else if (t != 255 || s == 1 || s == 5) {
                    c = LandClass::road_rail;
                } else if (s == 0xB3) {
                    c = LandClass::farmland;
                } else if (s == 0 || s == 4 || s == 0xB8 || s == 0xE6 || s == 0xE7 || s == 0xEE || s == 0xEF ||
                           s == 0xF6 || s == 0xF7) {
                    c = LandClass::open_land;
                }
            }
            ++counts[static_cast<std::size_t>(c)];
            before = c;
        }
    }
    if (city.state.scenario == flat_scenario) counts[static_cast<std::size_t>(LandClass::mountain)] = 0;
    return counts;
}

std::pair<std::uint32_t, std::uint32_t> deal_message(DealOutcome outcome) {
    switch (outcome) {
    case DealOutcome::no_cash:
        return {31, 12};
    case DealOutcome::table_full:
        return {31, 15};
    case DealOutcome::category_refused:
        return {35, 207};
    case DealOutcome::none_owned:
        return {31, 16};
    case DealOutcome::sales_limit:
        return {35, 19};
    case DealOutcome::under_construction:
        return {35, 206};
    default:
        return {0, 0};
    }
}

} // namespace vlm::sim::city
