/*
 * Checks the buying and selling of businesses and the figures shown for a deal. A deal first
 * passes a row of refusals; once accepted it moves an offer into the owned table or takes an entry
 * out of it, keeps the entry marks in step and books the money, at 100 for each unit of value.
 * Several refusals are compared with a copy of the whole city state, because apart from one raised
 * turnover they must leave it unchanged. The last tests cover the figures themselves and the count
 * of land classes.
 */
#include <cstdint>
#include <numeric>

#include <gtest/gtest.h>

#include <vlm/sim/city/city.hpp>
#include <vlm/sim/city/detail.hpp>
#include <vlm/sim/city/subsidiaries.hpp>
#include <vlm/sim/city/trading.hpp>

#include "city_fixture.hpp"

namespace {

using namespace vlm::sim;
using namespace vlm::sim::city;
using Cat = SubsidiaryCategory;

// Unsigned here, because the numbers serve as array indexes and as arguments of the deal calls.
unsigned id(Cat c) {
    return static_cast<unsigned>(c);
}

// Start of one byte pair per category: the value byte at + 2c and the margin percent at + 2c + 1,
// so category 3 has its margin at 15874 + 7 = 15881.
constexpr std::uint32_t value_bytes = 15874;

/// The flat map in DM at economy index 100, with value bytes and margins for every category and a
/// market list of five amusement offers.
struct Trading : vlm::test::CityOnFlatMap {
    Trading() {
        state.month = 5;
        state.economy_index = 100;
        state.economy_phase = 2;
        for (std::uint32_t c = 0; c < Subsidiaries::categories; ++c) {
            city.tables.set_u8(value_bytes + 2 * c, 100);
            city.tables.set_u8(value_bytes + 2 * c + 1, 20);
        }
        // Each offer has its own turnover, so offer 2 can be recognised by its 300, and 150 as
        // second figure, after it has moved.
        for (std::uint16_t e = 0; e < 5; ++e)
            offer(Cat::amusement, e, static_cast<std::int16_t>(100 * (e + 1)));
        prepare();
    }
    void offer(Cat c, std::uint16_t e, std::int16_t turnover) {
        SubsidiaryOffer& o = city.state.offers[id(c)][e];
        o.turnover = turnover;
        o.second = static_cast<std::int16_t>(turnover / 2);
        o.x = static_cast<std::uint8_t>(10 + e);
        o.y = static_cast<std::uint8_t>(20 + e);
        o.mark = static_cast<std::uint8_t>(0x40 + e);
        // The count only grows, to cover the highest index written. Rewriting an offer at a lower
        // index leaves it alone.
        city.state.offer_count[id(c)] = std::max<std::uint16_t>(city.state.offer_count[id(c)], e + 1);
    }
    void prepare() {
        // Ample cash between wide limits, so a deal fails for lack of money only where a test
        // lowers the cash.
        state.cash = 1'000'000'000;
        state.cash_floor = -2'000'000'000;
        state.cash_ceiling = 2'000'000'000;
    }
    GameState state;
};

// The category is judged before the entry: the marina with entry 900 is refused for its category
// and not as a bad index. Category 21 is past the last one.
TEST_F(Trading, BuyRefusalsComeInTheirOrder) {
    struct Case {
        unsigned category;
        unsigned entry;
        DealOutcome outcome;
    };
    city.state.offer_count[id(Cat::golf_club)] = 63;
    const Case cases[] = {
        {id(Cat::marina), 900, DealOutcome::category_refused},
        {id(Cat::skyscraper), 0, DealOutcome::category_refused},
        {21, 0, DealOutcome::invalid},
        {id(Cat::amusement), 5, DealOutcome::invalid},
        // At most 63 offers are listed, so index 63 names none even with the count at 63.
        {id(Cat::golf_club), 63, DealOutcome::invalid},
    };
    const CityState before = city.state;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.category << " " << c.entry);
        EXPECT_EQ(buy_subsidiary(city, state, c.category, c.entry), (SubsidiaryDeal{c.outcome, 0, -1}));
    }
    EXPECT_EQ(city.state, before);
    EXPECT_EQ(deal_message(DealOutcome::category_refused), std::make_pair(35u, 207u));
    EXPECT_EQ(deal_message(DealOutcome::invalid), std::make_pair(0u, 0u));
}

// The factory holds place 0, so the new entry lands on place 1. The marks have to shift with the
// table: 0x22 moves from 1 to 2, and the offer's own mark 0x42 takes its place.
TEST_F(Trading, BuyingMovesTheOfferIntoTheTableAndThePriceOutOfTheCash) {
    city.state.subsidiaries.alloc(id(Cat::factory), 1, 1);
    city.state.entry_marks[0] = 0x11;
    city.state.entry_marks[1] = 0x22;
    // Read before the purchase, because afterwards index 2 names a different offer.
    const OfferFigures f = offer_figures(city, state, TradeList::market, id(Cat::amusement), 2);
    ASSERT_GT(f.value, 0);
    ASSERT_GT(f.commission, 0);
    const std::int64_t cash = state.cash;

    const SubsidiaryDeal deal = buy_subsidiary(city, state, id(Cat::amusement), 2);
    EXPECT_EQ(deal, (SubsidiaryDeal{DealOutcome::ok, f.value * 100, 1}));
    const Subsidiaries& table = city.state.subsidiaries;
    EXPECT_EQ(table.count[id(Cat::amusement)], 1);
    EXPECT_EQ(table.x[1], 12);
    EXPECT_EQ(table.y[1], 22);
    EXPECT_EQ(table.this_year[1], 300);
    EXPECT_EQ(table.last_year[1], 150);
    EXPECT_EQ(city.state.entry_marks[0], 0x11);
    EXPECT_EQ(city.state.entry_marks[1], 0x42);
    EXPECT_EQ(city.state.entry_marks[2], 0x22);
    // The former offer 3 is offer 2 now.
    EXPECT_EQ(city.state.offer_count[id(Cat::amusement)], 4);
    EXPECT_EQ(city.state.offers[id(Cat::amusement)][2].turnover, 400);
    EXPECT_EQ(city.state.offers[id(Cat::amusement)][3].turnover, 500);
    // The cash falls by the value, though the check asked for the value and the commission.
    EXPECT_EQ(state.cash, cash - f.value * 100);
    EXPECT_EQ(state.purchase_expenses, f.commission * 100);
}

TEST_F(Trading, BuyingNeedsTheValueAndTheCommission) {
    const OfferFigures f = offer_figures(city, state, TradeList::market, id(Cat::amusement), 0);
    // One unit below the value plus the commission is refused, and the exact sum is enough. The
    // value is widened first, so the sum and the product are 64-bit.
    state.cash = (std::int64_t{f.value} + f.commission) * 100 - 1;
    EXPECT_EQ(buy_subsidiary(city, state, id(Cat::amusement), 0).outcome, DealOutcome::no_cash);
    EXPECT_EQ(deal_message(DealOutcome::no_cash), std::make_pair(31u, 12u));
    state.cash += 1;
    EXPECT_EQ(buy_subsidiary(city, state, id(Cat::amusement), 0).outcome, DealOutcome::ok);
}

// A turnover of 0 is raised to 1 before the cash check, and the offer keeps it even when that
// check refuses the deal.
TEST_F(Trading, RefusedPurchaseKeepsTheRaisedTurnoverOnly) {
    offer(Cat::store, 0, 0);
    state.cash = 0;
    const CityState before = city.state;
    EXPECT_EQ(buy_subsidiary(city, state, id(Cat::store), 0).outcome, DealOutcome::no_cash);
    EXPECT_EQ(city.state.offers[id(Cat::store)][0].turnover, 1);
    // The one permitted change is taken back so that the rest can be compared as a whole.
    city.state.offers[id(Cat::store)][0].turnover = 0;
    EXPECT_EQ(city.state, before);
    EXPECT_EQ(state.cash, 0);
}

// The factories alone fill the table here, so room is counted over all categories together. The
// refusal has to come before the offer is removed or the cash is touched.
TEST_F(Trading, FullTableRefusesAndChangesNothing) {
    city.state.subsidiaries.count[id(Cat::factory)] = Subsidiaries::capacity;
    const CityState before = city.state;
    const std::int64_t cash = state.cash;
    EXPECT_EQ(buy_subsidiary(city, state, id(Cat::amusement), 1), (SubsidiaryDeal{DealOutcome::table_full, 0, -1}));
    EXPECT_EQ(city.state, before);
    EXPECT_EQ(state.cash, cash);
}

// Bit 3 of the site's ma byte marks the office as owned. Offer 0 stands on (10, 20), and the mark
// has to follow the entry in and out of the table.
TEST_F(Trading, BuyingAnOfficeMarksTheSiteAsOwn) {
    offer(Cat::offices, 0, 200);
    ASSERT_EQ(buy_subsidiary(city, state, id(Cat::offices), 0).outcome, DealOutcome::ok);
    EXPECT_EQ(ma_read(city, 10, 20) & 0x08, 0x08);
    // Selling it clears the mark again.
    ASSERT_EQ(sell_subsidiary(city, state, id(Cat::offices), 0).outcome, DealOutcome::ok);
    EXPECT_EQ(ma_read(city, 10, 20) & 0x08, 0);
}

// The hotel keeps place 0 and the store is place 1, so removing the store pulls the mark 0x99 down
// from 2. The sales account takes the full value and the expenses take the commission; the cash
// gets the difference.
TEST_F(Trading, SellingPaysTheValueLessTheCommission) {
    Subsidiaries& table = city.state.subsidiaries;
    table.alloc(id(Cat::hotel), 30, 30);
    const std::int32_t k = table.alloc(id(Cat::store), 31, 31);
    table.this_year[static_cast<std::size_t>(k)] = 300;
    table.last_year[static_cast<std::size_t>(k)] = 150;
    city.state.entry_marks[1] = 0x77;
    city.state.entry_marks[2] = 0x99;
    const OfferFigures f = offer_figures(city, state, TradeList::owned, id(Cat::store), 0);
    // This year as a percentage of last year: 300 x 100 / 150.
    EXPECT_EQ(f.ratio, 200);
    const std::int64_t cash = state.cash;

    const SubsidiaryDeal deal = sell_subsidiary(city, state, id(Cat::store), 0);
    EXPECT_EQ(deal, (SubsidiaryDeal{DealOutcome::ok, (f.value - f.commission) * 100, 1}));
    EXPECT_EQ(table.count[id(Cat::store)], 0);
    EXPECT_EQ(city.state.entry_marks[1], 0x99);
    EXPECT_EQ(state.cash, cash + (f.value - f.commission) * 100);
    EXPECT_EQ(state.subsidiary_sales, f.value * 100);
    EXPECT_EQ(state.purchase_expenses, f.commission * 100);
    EXPECT_EQ(state.sales_counter, 1);

    // A category without entries has its own outcome, apart from an index past the count: one
    // hotel is owned, so its entry 1 is invalid.
    EXPECT_EQ(sell_subsidiary(city, state, id(Cat::store), 0).outcome, DealOutcome::none_owned);
    EXPECT_EQ(sell_subsidiary(city, state, id(Cat::hotel), 1).outcome, DealOutcome::invalid);
    EXPECT_EQ(sell_subsidiary(city, state, 21, 0).outcome, DealOutcome::invalid);
}

// At index 100 the limit is 44 sales. The counter is compared before it is raised, so 43 still
// allows a sale and 44 does not.
TEST_F(Trading, SalesLimitFollowsTheEconomyIndex) {
    for (int i = 0; i < 3; ++i)
        city.state.subsidiaries.alloc(id(Cat::inn), 40, static_cast<std::uint8_t>(40 + i));
    state.sales_counter = 43;
    EXPECT_EQ(sell_subsidiary(city, state, id(Cat::inn), 0).outcome, DealOutcome::ok);
    EXPECT_EQ(state.sales_counter, 44);
    EXPECT_EQ(sell_subsidiary(city, state, id(Cat::inn), 0), (SubsidiaryDeal{DealOutcome::sales_limit, 0, -1}));
    EXPECT_EQ(deal_message(DealOutcome::sales_limit), std::make_pair(35u, 19u));
}

TEST_F(Trading, GrowingTowerCannotBeSold) {
    city.state.subsidiaries.alloc(id(Cat::offices), 50, 50);
    // The halves 4 and 2 differ, which marks a tower still being built. The refusal must neither
    // remove the entry nor use up a sale.
    ma_write(city, 50, 50, 0x42);
    const CityState before = city.state;
    EXPECT_EQ(sell_subsidiary(city, state, id(Cat::offices), 0).outcome, DealOutcome::under_construction);
    EXPECT_EQ(city.state, before);
    EXPECT_EQ(state.sales_counter, 0);
}

// Selling a factory also clears its cells on the map, 6 for sprite 0x38 and 9 for 0x39. A cleared
// cell has catalogue byte 0 and track byte 255.
TEST_F(Trading, SoldFactoryIsTornDown) {
    struct Case {
        std::uint8_t sprite;
        int cells;
    };
    for (const Case c : {Case{0x38, 6}, Case{0x39, 9}}) {
        SCOPED_TRACE(int{c.sprite});
        Subsidiaries& table = city.state.subsidiaries;
        table = Subsidiaries{};
        table.alloc(id(Cat::factory), 60, 60);
        const int level = network.layers.ground_level(60, 60);
        // All 49 cells around the factory are filled, so a walk that clears too many shows up in
        // the count.
        for (int x = 58; x <= 64; ++x)
            for (int y = 58; y <= 64; ++y)
                put(x, y, level, 0x39, 7);
        put(60, 60, level, c.sprite, 7);
        ASSERT_EQ(sell_subsidiary(city, state, id(Cat::factory), 0).outcome, DealOutcome::ok);
        int cleared = 0;
        for (int x = 58; x <= 64; ++x)
            for (int y = 58; y <= 64; ++y)
                if (network.layers.catalogue_byte(x, y, level) == 0 && network.layers.track_byte(x, y, level) == 255)
                    ++cleared;
        EXPECT_EQ(cleared, c.cells);
        // The walk starts at the entry's cell and steps +y twice first.
        EXPECT_EQ(network.layers.catalogue_byte(60, 60, level), 0);
        EXPECT_EQ(network.layers.catalogue_byte(60, 62, level), 0);
    }
}

// The product turnover x 100 is cut to 16 bits before the division, so -25,536 / 100 gives -255.
// 300 x 100 = 30,000 still fits: divided by 1 it is held at 999, and by 31 it gives 967.
TEST_F(Trading, FiguresKeepTheOriginalSixteenBitProducts) {
    const OfferFigures f = figures_of(city, state, id(Cat::store), 400, 100);
    // 400 x 100 = 40,000 reads as -25,536 in 16 bits.
    EXPECT_EQ(f.ratio, -255);
    EXPECT_EQ(f.turnover, 100);
    EXPECT_EQ(f.profit, (400 * 20 / 100) * 10 / 4);
    EXPECT_EQ(figures_of(city, state, id(Cat::store), 300, 1).ratio, 999);
    EXPECT_EQ(figures_of(city, state, id(Cat::store), 300, 31).ratio, 967);
    // A negative turnover makes a negative profit but counts as 1 for the rest.
    const OfferFigures negative = figures_of(city, state, id(Cat::store), -500, 1);
    // The loss is -100 x 10 / 4 = -250. The ratio uses the replacement 1, so 1 x 100 / 1 = 100,
    // and the turnover shown is 1 / 4 = 0.
    EXPECT_EQ(negative.profit, (-500 * 20 / 100) * 10 / 4);
    EXPECT_EQ(negative.turnover, 0);
    EXPECT_EQ(negative.ratio, 100);

    EXPECT_EQ(offer_figures(city, state, TradeList::market, 21, 0), OfferFigures{});
    // Indexes run from 0 to 63, so 64 is the first that gives empty figures.
    EXPECT_EQ(offer_figures(city, state, TradeList::owned, 3, 64), OfferFigures{});
}

TEST_F(Trading, CellOfAnotherCategoryCountsAsTurnoverZero) {
    // The flat map holds no building, so every cell is of no category.
    const OfferFigures f = cell_offer_figures(city, state, 5, 5, id(Cat::hotel));
    EXPECT_EQ(f, figures_of(city, state, id(Cat::hotel), 0, 1));
    EXPECT_EQ(f.turnover, 0);
    // A number past the last category gives empty figures, not those of a turnover of zero.
    EXPECT_EQ(cell_offer_figures(city, state, 5, 5, 21), OfferFigures{});
}

// Each of the 128 x 128 = 16,384 cells falls into one of four classes. A sprite of no class takes
// the class of the cell counted before it, so the result depends on the order of the walk.
TEST_F(Trading, LandCountsCoverTheMapExceptMountainsInScenarioFive) {
    const int level = network.layers.ground_level(3, 3);
    put(3, 3, level, 0xB3);
    put(4, 3, level, 0x01);
    put(5, 3, level, 0x77); // counted as the class before it: road/rail
    network.layers.mh[vlm::sim::transport::MapLayers::cell_index(9, 9)] = 12;
    const std::array<std::int32_t, 4> counts = land_class_counts(city);
    EXPECT_EQ(std::accumulate(counts.begin(), counts.end(), 0), 16'384);
    EXPECT_EQ(counts[static_cast<std::size_t>(LandClass::farmland)], 1);
    EXPECT_GE(counts[static_cast<std::size_t>(LandClass::road_rail)], 2);
    // Taken from the first count instead of written down. Scenario 5 leaves the mountains out
    // without giving them another class, so the total must fall by exactly this number.
    const std::int32_t mountains = counts[static_cast<std::size_t>(LandClass::mountain)];
    EXPECT_GT(mountains, 0);
    city.state.scenario = 5;
    const std::array<std::int32_t, 4> flat = land_class_counts(city);
    EXPECT_EQ(flat[static_cast<std::size_t>(LandClass::mountain)], 0);
    EXPECT_EQ(std::accumulate(flat.begin(), flat.end(), 0), 16'384 - mountains);
}

// The place read is the category's first place plus the index, with no look at the count. The
// hotels start at place 0, so index 1 reaches the inn and its 200.
TEST_F(Trading, OwnedFiguresReadPastTheCategorysCount) {
    Subsidiaries& table = city.state.subsidiaries;
    table.alloc(id(Cat::hotel), 30, 30);
    const std::int32_t k = table.alloc(id(Cat::inn), 31, 31);
    table.this_year[static_cast<std::size_t>(k)] = 200;
    // Entry 1 of the hotels is the inn's entry: the window's page, not the count, bounds it.
    EXPECT_EQ(offer_figures(city, state, TradeList::owned, id(Cat::hotel), 1),
              figures_of(city, state, id(Cat::hotel), 200, 0));
    // No skyscraper is owned, and the index leads to an unused place whose counters are zero.
    EXPECT_EQ(offer_figures(city, state, TradeList::owned, id(Cat::skyscraper), 63),
              figures_of(city, state, id(Cat::skyscraper), 0, 0));
}

} // namespace
