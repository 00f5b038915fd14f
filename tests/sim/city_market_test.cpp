/*
 * Checks the share market and the list of subsidiaries on offer: trades, weekly volume, the
 * outside investor, prices and trends, the broker and the base prices. The Market fixture keeps a
 * game state next to a city on a flat map, and many tests run a table of cases against it, setting
 * again what an earlier row may have changed. Random steps are checked without a generator, where
 * a draw gives its lowest value, over many seeds by the set of outcomes, or by replaying the
 * logged draws in order. Options live in the network, so they carry over between rows until they
 * are reset.
 */
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <vlm/sim/city/market.hpp>
#include <vlm/sim/city/subsidiaries.hpp>
#include <vlm/sim/rule_catalogue.hpp>

#include "city_fixture.hpp"
#include "fake_hooks.hpp"
#include "test_support.hpp"

namespace {

using vlm::sim::Draw;
using vlm::sim::Event;
using vlm::sim::EventKind;
using vlm::sim::GameState;
using vlm::sim::HookId;
using vlm::sim::Rng;
using vlm::sim::RngClock;
using vlm::sim::RuleOptions;
using namespace vlm::sim::city;
using vlm::test::log_count;

/// The city's events without those of the news that the market fires, which the news tests cover.
std::vector<Event> market_events(const vlm::sim::city::City& city) {
    std::vector<Event> out;
    for (const Event& event : city.events)
        if (event.kind != EventKind::news_fired) out.push_back(event);
    return out;
}
using vlm::test::restart_city_log;

/// A city on a flat map whose exchange is open, with the shares outstanding of each company set in
/// its tables, and a game state at a working day's morning.
struct Market : vlm::test::CityOnFlatMap {
    Market() {
        state.year = 3;
        state.month = 6;
        state.day = 10;
        state.hour = 10;
        state.cash = 1'000'000;
        state.economy_index = 100;
        // The bounds leave room for the negative cash of the purchase tests, which goes down to
        // -6,010.
        state.cash_floor = -1'000'000'000;
        state.cash_ceiling = 2'000'000'000;
    }

    // The rules belong to the network, so a change made here reaches a copy of the city on the
    // same network as well and lasts until the test sets it back.
    RuleOptions& options() { return network.rules; }
    // The entries are 16-bit words in company order, so company 7 lies 14 bytes into the table.
    void set_shares(unsigned company, std::uint16_t shares) {
        city.tables.set_u16(shares_outstanding_table + 2 * company, shares);
    }
    /// Attaches a generator that logs its draws.
    void attach_rng(std::uint32_t seed) {
        // Assigning a new generator replaces the whole object, its log pointer included, so the
        // log is attached afterwards. The earlier draws are cleared as well, which lets a test
        // read draws[0] as the first draw of this seed.
        rng = Rng(seed, RngClock::game);
        draws.clear();
        rng.draws = &draws;
        city.rng = &rng;
    }
    // Gives the bounds without the results, so that the order of draws can be compared whatever
    // values the seed produced.
    std::vector<std::pair<std::int16_t, std::int16_t>> ranges() const {
        std::vector<std::pair<std::int16_t, std::int16_t>> out;
        for (const Draw& d : draws)
            out.emplace_back(d.lo, d.hi);
        return out;
    }

    GameState state;
    // The city keeps a pointer to this generator, and the generator one to the log, so both must
    // live as long as the city draws.
    Rng rng{1, RngClock::game};
    std::vector<Draw> draws;
};

TEST_F(Market, SharesOutstandingLieWhereTheRuleSetWritesThem) {
    const auto* row = vlm::sim::find_param_spec("market.company.7.shares");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(static_cast<std::uint32_t>(row->offset), shares_outstanding_table + 14);
}

TEST_F(Market, BuyShares) {
    // A purchase costs price x quantity plus that product divided by the fee divisor: 300 shares
    // at 100 cost 30,000 + 300, which leaves 969,700 of 1,000,000. A divisor of 0 means no fee.
    // The opening hours are tested before the arguments, so company 36 at a closed market gets
    // market_closed and not invalid.
    struct Case {
        const char* name;
        unsigned company;
        std::uint16_t quantity;
        std::int64_t cash;
        std::uint16_t price;
        bool open;
        bool cash_64bit;
        bool saturating_fix;
        std::int32_t fee_divisor;
        TradeResult result;
        std::int64_t cash_after;
        std::int32_t fee_after;
    };
    // clang-format off
    //   name                          co  qty    cash           price  open   64bit  sat    D    result                      cash after     fee
    const Case cases[] = {
        {"the whole volume",           4,  300,   1'000'000,     100,   true,  false, false, 100, TradeResult::ok,            969'700,       300},
        {"one over the volume",        4,  301,   1'000'000,     100,   true,  false, false, 100, TradeResult::over_volume,   1'000'000,     0},
        {"closed before invalid",      36, 1,     1'000'000,     100,   false, false, false, 100, TradeResult::market_closed, 1'000'000,     0},
        {"company 36",                 36, 1,     1'000'000,     100,   true,  false, false, 100, TradeResult::invalid,       1'000'000,     0},
        {"quantity 0",                 4,  0,     1'000'000,     100,   true,  false, false, 100, TradeResult::invalid,       1'000'000,     0},
        {"no fee without divisor",     4,  10,    1'000'000,     100,   true,  false, false, 0,   TradeResult::ok,            999'000,       0},
        {"exactly affordable",         4,  100,   10'100,        100,   true,  false, false, 100, TradeResult::ok,            0,             100},
        {"one short",                  4,  100,   10'099,        100,   true,  false, false, 100, TradeResult::no_cash,       10'099,        0},
        // The 32-bit test takes a negative cash as a large unsigned number; 64-bit cash refuses.
        {"negative cash passes",       4,  10,    -5'000,        100,   true,  false, false, 100, TradeResult::ok,            -6'010,        10},
        {"negative cash, 64-bit",      4,  10,    -5'000,        100,   true,  true,  false, 100, TradeResult::no_cash,       -5'000,        0},
        {"negative cash, saturating",  4,  10,    -5'000,        100,   true,  false, true,  100, TradeResult::no_cash,       -5'000,        0},
        // 65,535 x 65,535 wraps to -131,071 in 32 bits: the original's purchase pays the player.
        {"wrapped product",            5,  65535, 5'000'000'000, 65535, true,  false, true,  100, TradeResult::ok,            5'000'132'381, -1'310},
        {"64-bit product",             5,  65535, 5'000'000'000, 65535, true,  true,  false, 100, TradeResult::ok,            662'215'413,   42'948'362},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restart_city_log();
        options() = RuleOptions{};
        options().tweak_cash_64bit = c.cash_64bit;
        // This option refuses a negative cash but leaves the product at 32 bits: the wrapped row
        // has it on and still ends with a fee of -1,310 and 132,381 more cash.
        options().fix_economy_saturating_cash = c.saturating_fix;
        options().params.market_fee_divisor = c.fee_divisor;
        city.state.offered = {};
        city.state.offered[4] = 300;
        city.state.offered[5] = 65535;
        GameState s = state;
        s.cash = c.cash;
        // The last two rows start with 5,000,000,000, above the fixture's ceiling of
        // 2,000,000,000, so the ceiling is raised to keep it out of the result.
        s.cash_ceiling = 999'999'999'999'999;
        s.office_hours = c.open ? 0 : 1;
        s.share_price[4] = s.share_price[5] = c.price;
        const GameState before = s;
        const auto offered_before = city.state.offered;

        EXPECT_EQ(buy_shares(city, s, c.company, c.quantity), c.result);
        EXPECT_EQ(s.cash, c.cash_after);
        EXPECT_EQ(s.purchase_expenses, c.fee_after);
        if (c.result == TradeResult::ok) {
            EXPECT_EQ(s.shares_held[c.company], c.quantity);
            EXPECT_EQ(city.state.offered[c.company], offered_before[c.company] - c.quantity);
            // The portfolio is valued at full width even where the cost wrapped: 65,535 x 65,535
            // is 4,294,836,225, which the cap brings down to 2,000,000,000.
            EXPECT_EQ(s.portfolio_value, std::min<std::int64_t>(std::int64_t{c.price} * c.quantity, 2'000'000'000));
        } else {
            // A refusal must leave the whole game state as it was, so money or shares moved before
            // the last check would show here.
            EXPECT_EQ(s, before);
            EXPECT_EQ(city.state.offered, offered_before);
        }
        EXPECT_EQ(log_count(fmt::format("buy_shares: company {} / quantity {} invalid", c.company, c.quantity)),
                  c.result == TradeResult::invalid ? 1u : 0u);
    }
}

TEST_F(Market, SellShares) {
    // In each accepted row the player receives the gross less the fee, 10,000 - 100. The amount
    // booked as an expense is a separate figure: 35 % of the gross, 3,500, with a denominator of
    // 20, but the plain fee of 100 with the option on or with a denominator of 0, by which nothing
    // can be divided.
    struct Case {
        const char* name;
        unsigned company;
        std::uint16_t quantity;
        bool open;
        bool fix_sell_fee;
        std::int32_t denominator;
        TradeResult result;
        std::int64_t cash_after;
        std::int32_t booked;
    };
    // 200 of 200 held at 50: gross 10,000, fee 100.
    // clang-format off
    //   name                        co  qty  open   fix    den  result                      cash after  booked
    const Case cases[] = {
        {"all held, 35 % booked",    2,  200, true,  false, 20,  TradeResult::ok,            1'009'900,  3'500},
        {"with the fee fix",         2,  200, true,  true,  20,  TradeResult::ok,            1'009'900,  100},
        {"denominator 0",            2,  200, true,  false, 0,   TradeResult::ok,            1'009'900,  100},
        {"one over held",            2,  201, true,  false, 20,  TradeResult::over_held,     1'000'000,  0},
        {"quantity 0",               2,  0,   true,  false, 20,  TradeResult::invalid,       1'000'000,  0},
        {"closed",                   40, 0,   false, false, 20,  TradeResult::market_closed, 1'000'000,  0},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restart_city_log();
        options() = RuleOptions{};
        options().fix_market_sell_fee = c.fix_sell_fee;
        options().params.market_sell_fee_denominator = c.denominator;
        GameState s = state;
        // Here the day type closes the exchange, where the purchase test uses the office hours.
        // The closed row also has an invalid company and quantity, which must not be reported
        // first.
        s.day_type = c.open ? 0 : 2;
        s.shares_held[2] = 200;
        s.share_price[2] = 50;
        city.state.offered = {};
        const GameState before = s;

        EXPECT_EQ(sell_shares(city, s, c.company, c.quantity), c.result);
        EXPECT_EQ(s.cash, c.cash_after);
        EXPECT_EQ(s.purchase_expenses, c.booked);
        // Shares that are sold do not return to the volume on offer, which stays at zero.
        EXPECT_EQ(city.state.offered, decltype(city.state.offered){});
        if (c.result == TradeResult::ok)
            EXPECT_EQ(s.shares_held[2], 0);
        else
            EXPECT_EQ(s, before);
        EXPECT_EQ(log_count(fmt::format("sell_shares: company {} / quantity {} invalid", c.company, c.quantity)),
                  c.result == TradeResult::invalid ? 1u : 0u);
    }
}

TEST_F(Market, MajorityIsRememberedForCompaniesUpTo31) {
    // Company n has bit n % 16 of word n / 16, so company 16 is bit 0 of the second word. Company
    // 0 gets no bit although it would have a place, and 33 lies past the 32 bits.
    struct Case {
        unsigned company;
        std::array<std::uint16_t, 2> flags;
    };
    const Case cases[] = {{0, {0, 0}},  {3, {1 << 3, 0}},   {15, {1 << 15, 0}},
                          {16, {0, 1}}, {31, {0, 1 << 15}}, {33, {0, 0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.company);
        set_shares(c.company, 1000);
        city.state.majority_flags = {};
        city.state.offered[c.company] = 1000;
        GameState s = state;
        s.share_price[c.company] = 1;
        ASSERT_EQ(buy_shares(city, s, c.company, 500), TradeResult::ok); // half is not above half
        EXPECT_EQ(city.state.majority_flags, (std::array<std::uint16_t, 2>{}));
        ASSERT_EQ(buy_shares(city, s, c.company, 1), TradeResult::ok);
        EXPECT_EQ(city.state.majority_flags, c.flags);
        // The holding drops to 499, below half, and comes back to 501; the flag set by the first
        // crossing is still there afterwards.
        ASSERT_EQ(sell_shares(city, s, c.company, 2), TradeResult::ok);
        ASSERT_EQ(buy_shares(city, s, c.company, 2), TradeResult::ok);
        EXPECT_EQ(city.state.majority_flags, c.flags);
    }
}

/// Records the news the city asks to fire and cancels them, so that their effects stay out of the test.
struct NewsWatch {
    // The filter captures this object and the options point at its hooks. A watch must therefore
    // stay where it was built, and the options must be cleared before they are used again once it
    // is gone.
    explicit NewsWatch(RuleOptions& options) {
        hooks.set_subscribed(HookId::news_fire, true);
        hooks.filter = [this](HookId, std::int64_t value, std::span<const std::int64_t>) -> std::int64_t {
            fired.push_back(value);
            return 0;
        };
        options.mod_hooks = &hooks;
    }
    vlm::test::FakeHooks hooks;
    std::vector<std::int64_t> fired;
};

TEST_F(Market, MajorityNewsComesOnceUpTo31AndOnEveryCrossingAbove) {
    struct Case {
        unsigned company;
        std::vector<std::int64_t> fired;
    };
    // Each row crosses half twice: up to 501, down to 499 and up to 501 again. News 8 comes a
    // second time only where no flag remembers the first crossing, as with 32 and 33. Company 0
    // gives no majority news.
    const Case cases[] = {{0, {}}, {3, {8}}, {31, {8}}, {32, {8, 8}}, {33, {8, 8}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.company);
        NewsWatch news(options());
        set_shares(c.company, 1000);
        city.state.majority_flags = {};
        city.state.offered[c.company] = 1000;
        GameState s = state;
        s.share_price[c.company] = 1;
        ASSERT_EQ(buy_shares(city, s, c.company, 501), TradeResult::ok);
        ASSERT_EQ(sell_shares(city, s, c.company, 2), TradeResult::ok);
        ASSERT_EQ(buy_shares(city, s, c.company, 2), TradeResult::ok);
        EXPECT_EQ(news.fired, c.fired);
        // The watch ends with this pass of the loop, and the rules must not go on pointing at its
        // hooks.
        options().mod_hooks = nullptr;
    }
}

TEST_F(Market, TakeoverAndBoomFireTheirNews) {
    NewsWatch news(options());
    set_shares(0, 10'000);
    state.economy_phase = 6;
    // One more than half of the 10,000 shares, which brings the takeover news 0x17.
    city.state.outside_holder = 5'001;
    stock_weekly(city, state);
    EXPECT_EQ(news.fired, (std::vector<std::int64_t>{0x17}));

    news.fired.clear();
    state.economy_index = 131; // a calm market that is not hot: the broker leaves it to the news
    state.share_price.fill(100);
    // The pointer word holds the base prices of companies 0 and 1 in its low and high half, and
    // the slices hold the others as words with the low byte first. Writing 100 to the even bytes
    // gives a price of 100 as long as the odd bytes are 0.
    city.state.base_prices.pointer_word = 100 | 100 << 16;
    for (auto& slice : city.state.base_prices.slices)
        for (std::size_t i = 0; i < slice.size(); i += 2)
            slice[i] = 100;
    std::size_t spoke = 0;
    for (std::uint32_t seed = 1; seed < 60; ++seed) {
        attach_rng(seed);
        // With a running trend the broker speaks without drawing, and draws[0] below would not
        // exist.
        city.state.market_trend = 0;
        stock_broker_event(city, state);
        spoke += draws[0].result == 1 ? 1 : 0;
    }
    EXPECT_GT(spoke, 0u);
    // One news 9 for each seed whose first draw was 1, and nothing for the other seeds.
    EXPECT_EQ(news.fired, std::vector<std::int64_t>(spoke, 9));
    // Cancelled news leaves no event behind, and the broker adds no message of its own for a boom.
    EXPECT_TRUE(city.events.empty());
}

TEST_F(Market, WeeklyVolumeOfTheOriginalAndWithTheFullVolumeTweak) {
    set_shares(0, 18'500);
    state.economy_phase = 6; // no investor trade
    for (const bool full : {false, true}) {
        SCOPED_TRACE(full);
        options().tweak_full_share_volume = full;
        std::set<std::uint16_t> seen;
        for (std::uint32_t seed = 1; seed < 300; ++seed) {
            attach_rng(seed);
            city.state.outside_holder = 0;
            stock_weekly(city, state);
            seen.insert(city.state.offered[0]);
        }
        // 4 to 9 % of 18,500; the original kept 18,500 x p to 16 bits before it divided.
        const std::set<std::uint16_t> expected = full ? std::set<std::uint16_t>{740, 925, 1110, 1295, 1480, 1665}
                                                      : std::set<std::uint16_t>{84, 269, 454, 639, 169, 354};
        // At 4 %, 18,500 x 4 = 74,000 wraps to 8,464 and gives 84; at 7 %, 129,500 wraps to 63,964
        // and gives 639. At full width these are 740 and 1,295. Comparing whole sets means that
        // each of the six percentages must turn up over the seeds and that no other volume may.
        EXPECT_EQ(seen, expected);
    }
}

TEST_F(Market, WeeklyVolumeStaysWithinTheFreeShares) {
    // Free shares are those outstanding less what the player and the outside holder have, and the
    // volume is cut to them: 18,500 - 18,000 - 400 leaves 100. Where the two hold more than exist,
    // 18,600 here, the holder loses the excess, going from 600 to 500. With nothing free there is
    // no draw.
    struct Case {
        const char* name;
        std::uint16_t held;
        std::uint16_t outside;
        std::uint16_t volume;
        std::uint16_t outside_after;
        std::size_t draws;
    };
    // 18,500 R-IX shares, the full-volume tweak and draws at their lowest: 4 % is 740.
    // clang-format off
    //   name                        held    outside  volume  outside after  draws
    const Case cases[] = {
        {"plenty free",              0,      0,       740,    0,             1},
        {"100 free",                 18'400, 0,       100,    0,             1},
        {"outside holds the rest",   18'000, 400,     100,    400,           1},
        {"outside holds more",       18'000, 600,     0,      500,           0},
        {"all held",                 18'500, 0,       0,      0,             0},
    };
    // clang-format on
    set_shares(0, 18'500);
    options().tweak_full_share_volume = true;
    state.economy_phase = -1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        attach_rng(7);
        city.rng = nullptr; // every draw its lowest value
        state.shares_held[0] = c.held;
        city.state.outside_holder = c.outside;
        stock_weekly(city, state);
        EXPECT_EQ(city.state.offered[0], c.volume);
        EXPECT_EQ(city.state.outside_holder, c.outside_after);
        // The draws of a generator: companies 1..35 have no shares and draw nothing.
        city.rng = &rng;
        draws.clear();
        // The first run may have cut the holder, as from 600 to 500, so the holding is set again
        // to give both runs the same start.
        city.state.outside_holder = c.outside;
        stock_weekly(city, state);
        EXPECT_EQ(draws.size(), c.draws);
    }
}

TEST_F(Market, OutsideInvestorTradesByEconomyPhase) {
    // A trade moves shares between the volume and the holder, so their sum stays 1,400 in each
    // row. Phases 0 and 1 buy 30 % of 400, which is 120; phases 4 and 5 sell 5 % of 1,000, which
    // is 50.
    struct Case {
        std::int8_t phase;
        std::uint16_t volume;
        std::uint16_t outside_after;
    };
    // 10,000 shares, 1,000 outside: a lowest draw gives a volume of 400 (offered), then the phase's trade.
    // clang-format off
    //   phase  volume         outside after
    const Case cases[] = {
        {0,     400 - 120,     1'000 + 120},  // 30 % of the volume
        {1,     400 - 120,     1'000 + 120},
        {2,     400,           1'000},        // 0 %
        {3,     400,           1'000},
        {4,     400 + 50,      1'000 - 50},   // 5 % of the outside holding
        {5,     400 + 50,      1'000 - 50},
        {6,     400,           1'000},
        {-1,    400,           1'000},
    };
    // clang-format on
    set_shares(0, 10'000);
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.phase));
        state.economy_phase = c.phase;
        city.state.outside_holder = 1'000;
        stock_weekly(city, state);
        EXPECT_EQ(city.state.offered[0], c.volume);
        EXPECT_EQ(city.state.outside_holder, c.outside_after);
    }
}

TEST_F(Market, TakeoverCheck) {
    struct Case {
        const char* name;
        std::uint16_t shares;
        std::uint16_t outside;
        std::uint16_t held;
        bool no_takeover;
        bool fix_check;
        bool fix_warning;
        bool warning;
        bool takeover;
    };
    // Phase 6: the investor does not trade. Holding all free shares leaves no volume.
    // clang-format off
    //   name                                  shares   outside  held    no_to  check  warn   warning takeover
    const Case cases[] = {
        {"above half",                         10'000,  5'001,   0,      false, false, false, false,  true},
        {"above half, takeover off",           10'000,  5'001,   0,      true,  false, false, true,   false},
        {"above half, no volume",              10'000,  5'001,   4'999,  false, false, false, false,  false},
        {"above half, no volume, fixed",       10'000,  5'001,   4'999,  false, true,  false, false,  true},
        {"above the warning line",             10'000,  2'596,   0,      false, false, false, true,   false},
        {"on the warning line",                10'000,  2'595,   0,      false, false, false, false,  false},
        {"player holds half",                  10'000,  4'000,   5'000,  false, false, false, false,  false},
        {"few shares: the line wraps",         4'808,   2'000,   0,      false, false, false, false,  false},
        {"few shares, fixed",                  4'808,   2'000,   0,      false, false, true,  true,   false},
    };
    // clang-format on
    state.economy_phase = 6;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restart_city_log();
        options() = RuleOptions{};
        // With takeovers off, a holding above half still counts for the warning, so the same 5,001
        // shares give a warning in place of the end of the game.
        options().tweak_no_takeover = c.no_takeover;
        options().fix_market_takeover_check = c.fix_check;
        options().fix_market_takeover_warning = c.fix_warning;
        set_shares(0, c.shares);
        state.shares_held[0] = c.held;
        // 5,001 outside and 4,999 held use up the 10,000 shares, so the week has no volume. The
        // takeover is then looked at only with fix_market_takeover_check on.
        city.state.outside_holder = c.outside;
        city.events.clear();
        stock_weekly(city, state);
        const std::vector<Event> warned = {
            {EventKind::takeover_warning, c.outside, static_cast<std::int32_t>(c.shares / 2)}};
        // The warning carries the holding and half of the shares, such as 5,001 and 5,000. News
        // events are filtered out here, and the takeover is recognised by its log line instead.
        EXPECT_EQ(market_events(city), c.warning ? warned : std::vector<Event>{});
        EXPECT_EQ(log_count("-> news 0x17, game over"), c.takeover ? 1u : 0u);
    }
}

TEST_F(Market, WithoutTakeoverTheWarningComesEveryWeek) {
    options().tweak_no_takeover = true;
    set_shares(0, 10'000);
    state.economy_phase = 2; // the investor buys 0 % of a lowest draw's volume
    // Nothing is bought, so the holding stays at 6,000 and the three events are equal. They are
    // compared unfiltered, which also shows that no news was fired.
    city.state.outside_holder = 6'000;
    for (int week = 0; week < 3; ++week)
        stock_weekly(city, state);
    const Event warning{EventKind::takeover_warning, 6'000, 5'000};
    EXPECT_EQ(city.events, (std::vector<Event>{warning, warning, warning}));
}

TEST_F(Market, PriceStepWithDrawsAtTheirLowest) {
    // The row "rise, 16-bit percent" runs 1,000 x 100 = 100,000, which wraps to 34,464 and gives
    // 344. That is below 1.5 B = 600, so 101 % makes it 347, and a noise draw of 0 takes off a
    // twentieth of the base, 20, for 327. The row "strong fall above base" goes from 800 to 480 at
    // 60 %, then to 484 and 464.
    struct Case {
        const char* name;
        std::int16_t trend;
        std::uint16_t price;
        std::uint16_t base;
        std::uint16_t last;
        bool fix_percent;
        std::uint16_t expected;
    };
    // Volatility 30 for company 0, economy index 120 (no drift), DM bounds 25..1525, week 250 up and 200
    // down. Lowest draws: the chance always holds, pulls take 85 or 101 %, no noise, bounds add nothing.
    // clang-format off
    //   name                                 trend  price  base  last   fix    expected
    const Case cases[] = {
        {"zero base pulls down",              0,     500,   0,    500,   false, 425},
        {"between 1.5 B and 4 B",             0,     500,   200,  500,   false, 490},
        {"below 1.5 B pulled up",             0,     200,   200,  200,   false, 192},
        {"rise, 16-bit percent",              4,     1000,  400,  400,   false, 327},
        {"rise, full percent",                4,     1000,  400,  1000,  true,  980},
        {"strong rise below 4 B",             5,     600,   400,  600,   true,  700},
        {"strong rise at 4 B",                5,     1600,  400,  1600,  true,  1525},
        {"rise ends",                         6,     600,   400,  600,   false, 610},
        {"strong fall above base",            9,     800,   400,  500,   true,  464},
        {"fall ends",                         10,    800,   400,  600,   true,  545},
        {"floor",                             0,     10,    0,    10,    false, 25},
        {"ceiling",                           0,     1600,  1000, 1600,  false, 1525},
        {"week up",                           4,     600,   400,  300,   true,  550},
        {"week down",                         8,     900,   200,  1200,  true,  1000},
    };
    // clang-format on
    state.economy_index = 120;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        options().fix_market_percent_overflow = c.fix_percent;
        state.share_price[0] = c.price;
        // The weekly limits count from this price, not from the current one: 300 + 250 holds a
        // price of 580 down to 550, and 1,200 - 200 lifts one of 678 to 1,000.
        state.last_price[0] = c.last;
        EXPECT_EQ(next_price(city, state, 0, c.base, c.trend), c.expected);
    }
}

TEST_F(Market, PriceStepDrawsInOrder) {
    using Ranges = std::vector<std::pair<std::int16_t, std::int16_t>>;
    // The draws come in the order trend, pull towards the base, a roll of 0 to 100 and the noise.
    // Trends 4 and 8 move the price without a chance of their own. Under trend 10 a price that is
    // not above the base skips the move but still rolls its chance.
    struct Case {
        const char* name;
        std::int16_t trend;
        std::uint16_t price;
        Ranges ranges;
        // Placed last with a default, so that only the row with the top bit set has to name a
        // base. There the noise takes all 16 bits: 0x8190 is 33,168, and a tenth of it is 3,316.
        std::uint16_t base = 400;
    };
    // Base 400: 4 B is 1600, 1.5 B is 600; noise rr(0, 40). Volatility 70 makes every chance hold.
    // clang-format off
    const Case cases[] = {
        {"calm, no pull",        0,  800,  {{0, 100}, {0, 40}}},
        {"calm, pulled down",    0,  1700, {{85, 99}, {0, 100}, {0, 40}}},
        {"calm, pulled up",      0,  500,  {{101, 115}, {0, 100}, {0, 40}}},
        {"rise starts",          4,  800,  {{100, 110}, {0, 100}, {0, 40}}},
        {"strong rise",          5,  800,  {{0, 100}, {120, 140}, {0, 100}, {0, 40}}},
        {"strong rise above 4 B", 5, 1700, {{0, 100}, {100, 110}, {85, 99}, {0, 100}, {0, 40}}},
        {"rise ends above 4 B",  6,  1700, {{0, 100}, {85, 99}, {0, 100}, {0, 40}}},
        {"fall starts",          8,  800,  {{90, 100}, {0, 100}, {0, 40}}},
        {"strong fall",          9,  1000, {{0, 100}, {60, 80}, {0, 100}, {0, 40}}},
        {"fall ends",            10, 1000, {{0, 100}, {70, 95}, {0, 100}, {0, 40}}},
        {"fall ends at base",    10, 400,  {{0, 100}, {101, 115}, {0, 100}, {0, 40}}},
        {"other trend",          7,  800,  {{0, 100}, {0, 40}}},
        // A fall compares with the base's low 15 bits: 800 is above 0x8190's 400 and moves.
        {"fall, base's top bit", 10, 800,  {{0, 100}, {70, 95}, {101, 115}, {0, 100}, {0, 3316}}, 0x8190},
    };
    // clang-format on
    options().params.market_company_volatility[0] = 70;
    // The prices of the table stay clear of bounds this wide, so the bounds add no draw to the
    // lists.
    options().params.market_price_floor = 0;
    options().params.market_price_ceiling = 60'000;
    options().params.market_price_week_up = 60'000;
    options().params.market_price_week_down = 60'000;
    // In 16 bits, 800 at 100 % would wrap to 144, fall below 600 and bring in a pull that the rows
    // do not expect.
    options().fix_market_percent_overflow = true;
    state.economy_index = 120;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        attach_rng(11);
        state.share_price[0] = c.price;
        state.last_price[0] = c.price;
        next_price(city, state, 0, c.base, c.trend);
        EXPECT_EQ(ranges(), c.ranges);
    }
}

TEST_F(Market, BoundsLeaveAtMostOneSpreadOutside) {
    state.economy_index = 120;
    std::set<std::uint16_t> seen;
    for (std::uint32_t seed = 1; seed < 400; ++seed) {
        attach_rng(seed);
        // A price of 5 ends below the floor of 25, and the result is the floor less a spread of 0
        // to 19. Both extremes, 6 and 25, must appear over the seeds.
        state.share_price[0] = 5;
        state.last_price[0] = 5;
        const std::uint16_t p = next_price(city, state, 0, 0, 0);
        EXPECT_GE(p, 25 - 19);
        EXPECT_LE(p, 25);
        seen.insert(p);
    }
    EXPECT_TRUE(seen.count(6) == 1 && seen.count(25) == 1);
}

TEST_F(Market, TrendSteps) {
    using Draws = std::vector<Draw>;
    /// The next trend for the draws made, or -1 when the draws are not the ones the step must make.
    using Rule = std::int16_t (*)(const Draws&);
    // Trends 5 and 9 move on without a draw, while 4, 6, 8 and 10 move on when a roll gives less
    // than 75. From the other values tried, a rise can start at 4 or a fall at 8; if neither does,
    // the value stays as it was, even 7 or 12.
    struct Case {
        const char* name;
        std::int16_t trend;
        std::uint32_t prices; ///< average S
        std::uint32_t base;   ///< average A
        std::int16_t economy; ///< against the reference index 100
        Rule next;
    };
    // S 600, A 100 is hot (400 < 720) and A + A / 2 <= S x 80 %; S 100, A 100 is calm and above it;
    // S 100, A 40 is calm and below it.
    // clang-format off
    const Case cases[] = {
        {"4 goes on below 75",     4,  100, 100, 100, [](const Draws& d) -> std::int16_t { return d.size() != 1 || d[0].hi != 100 ? -1 : d[0].result < 75 ? 5 : 4; }},
        {"5 goes on",              5,  100, 100, 100, [](const Draws& d) -> std::int16_t { return d.empty() ? 6 : -1; }},
        {"6 ends below 75",        6,  100, 100, 100, [](const Draws& d) -> std::int16_t { return d.size() != 1 || d[0].hi != 100 ? -1 : d[0].result < 75 ? 0 : 6; }},
        {"8 goes on below 75",     8,  100, 100, 100, [](const Draws& d) -> std::int16_t { return d.size() != 1 || d[0].hi != 100 ? -1 : d[0].result < 75 ? 9 : 8; }},
        {"9 goes on",              9,  100, 100, 100, [](const Draws& d) -> std::int16_t { return d.empty() ? 10 : -1; }},
        {"10 ends below 75",       10, 100, 100, 100, [](const Draws& d) -> std::int16_t { return d.size() != 1 || d[0].hi != 100 ? -1 : d[0].result < 75 ? 0 : 10; }},
        {"hot",                    0,  600, 100, 100, [](const Draws& d) -> std::int16_t { return d.size() != 1 || d[0].hi != 20 ? -1 : d[0].result == 1 ? 8 : 0; }},
        {"hot, economy low",       12, 600, 100, 84,  [](const Draws& d) -> std::int16_t { return d.empty() || d[0].hi != 20 ? -1 : d[0].result == 1 ? (d.size() == 1 ? 8 : -1) : d.size() != 2 || d[1].hi != 4 ? -1 : d[1].result == 1 ? 8 : 12; }},
        {"calm, economy high",     0,  100, 100, 116, [](const Draws& d) -> std::int16_t { return d.empty() || d[0].hi != 4 ? -1 : d[0].result == 1 ? (d.size() == 1 ? 4 : -1) : d.size() != 2 || d[1].hi != 20 ? -1 : d[1].result == 1 ? 4 : 0; }},
        {"calm, above base",       7,  100, 100, 100, [](const Draws& d) -> std::int16_t { return d.size() != 1 || d[0].hi != 20 ? -1 : d[0].result == 1 ? 4 : 7; }},
        {"calm below, economy low", 3, 100, 40,  84,  [](const Draws& d) -> std::int16_t { return d.size() != 1 || d[0].hi != 4 ? -1 : d[0].result == 1 ? 8 : 3; }},
        {"calm below",             3,  100, 40,  100, [](const Draws& d) -> std::int16_t { return d.empty() ? 3 : -1; }},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::set<std::int16_t> outcomes;
        for (std::uint32_t seed = 1; seed < 200; ++seed) {
            attach_rng(seed);
            // 84 and 116 are far enough from the reference of 100 to count as low and high, which
            // brings in a roll up to 4. A hot market in a low economy rolls up to 20 first and up
            // to 4 only if that was not a 1; a calm market in a high economy rolls in the opposite
            // order.
            state.economy_index = c.economy;
            const std::int16_t next = next_trend(city, state, c.trend, {c.prices, c.base});
            // The rule works from the draws logged since attach_rng and checks their number and
            // upper bounds before their results, so a step that rolled something else gives -1.
            const std::int16_t expected = c.next(draws);
            ASSERT_NE(expected, -1) << "draws not as the step makes them";
            EXPECT_EQ(next, expected);
            outcomes.insert(next);
        }
        // A rule that rejects an empty list depends on a draw, so both of its outcomes must have
        // come up over the seeds. One that accepts an empty list has a single outcome.
        EXPECT_EQ(outcomes.size(), c.next(Draws{}) == -1 ? 2u : 1u);
    }
}

TEST_F(Market, DailyPricesGoThroughTheModsFilter) {
    vlm::test::FakeHooks hooks;
    hooks.set_subscribed(HookId::market_prices, true);
    std::vector<std::vector<std::int64_t>> contexts;
    // The context holds the company and its price before the step, and the return value replaces
    // the new price. 70,000 does not fit in 16 bits, so company 3 keeps the price worked out
    // before the filter.
    hooks.filter = [&](HookId, std::int64_t value, std::span<const std::int64_t> context) -> std::int64_t {
        contexts.emplace_back(context.begin(), context.end());
        return context[0] == 3 ? 70'000 : value + 1; // company 3's result is out of range
    };
    options().mod_hooks = &hooks;
    state.economy_index = 120;
    state.share_price.fill(500);
    state.last_price.fill(500);
    // The copy is put on the same network and so shares its options, which is why the hooks are
    // taken off while it runs. Its prices are the ones without a filter, and with no generator
    // attached both runs take the same lowest draws.
    City plain = city;
    GameState unfiltered = state;
    plain.network = city.network;
    options().mod_hooks = nullptr;
    stock_prices_daily(plain, unfiltered);
    options().mod_hooks = &hooks;
    stock_prices_daily(city, state);
    ASSERT_EQ(contexts.size(), company_count);
    for (std::size_t i = 0; i < company_count; ++i) // company by company, with the old price
        EXPECT_EQ(contexts[i], (std::vector<std::int64_t>{static_cast<std::int64_t>(i), 500}));
    for (std::size_t i = 0; i < company_count; ++i)
        EXPECT_EQ(state.share_price[i], unfiltered.share_price[i] + (i == 3 ? 0 : 1)) << i;
}

TEST_F(Market, BrokerSpeaksOfTheTrend) {
    struct Case {
        std::int16_t trend;
        std::int32_t message;
    };
    const Case cases[] = {{4, 0x15}, {5, 0x1B}, {6, 0x17}, {8, 0x18}, {9, 0x1D}, {10, 0x1A}};
    vlm::test::FakeHooks hooks;
    hooks.set_subscribed(HookId::market_broker_event, true);
    options().mod_hooks = &hooks;
    // Attached so that a draw would be logged: with a running trend the broker must make none.
    attach_rng(3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trend);
        city.events.clear();
        // Empties what the last row queued, so that the single entry checked below belongs to this
        // row.
        hooks.take_queue();
        draws.clear();
        city.state.market_trend = c.trend;
        stock_broker_event(city, state);
        EXPECT_EQ(city.events, (std::vector<Event>{{EventKind::broker_message, c.message, broker_speaker}}));
        ASSERT_EQ(hooks.queue().size(), 1u);
        EXPECT_EQ(hooks.queue()[0].id, HookId::market_broker_event);
        EXPECT_TRUE(draws.empty());
    }
}

TEST_F(Market, BrokerOnACalmMarket) {
    // An economy of 130 and one of 131 lie on either side of the boom line. The boom row expects
    // no event because market_events leaves the news out; TakeoverAndBoomFireTheirNews checks the
    // news itself.
    struct Case {
        const char* name;
        std::int16_t economy;
        std::uint16_t price; ///< against base prices of 100
        std::vector<Event> events;
    };
    // clang-format off
    const Case cases[] = {
        {"slump",            69,  100, {{EventKind::broker_message, 0x19, broker_speaker}}},
        {"hot",              100, 600, {{EventKind::broker_message, 0x1C, broker_speaker}}},
        {"boom fires news",  131, 100, {}},
        {"nothing to say",   130, 100, {}},
    };
    // clang-format on
    city.state.base_prices.pointer_word = 100 | 100 << 16;
    for (auto& slice : city.state.base_prices.slices)
        for (std::size_t i = 0; i < slice.size(); i += 2)
            slice[i] = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool spoke = false;
        for (std::uint32_t seed = 1; seed < 100; ++seed) {
            restart_city_log();
            attach_rng(seed);
            city.events.clear();
            city.state.market_trend = 0;
            state.economy_index = c.economy;
            state.share_price.fill(c.price);
            stock_broker_event(city, state);
            // The broker rolls once, up to 3, and speaks on a 1. On another result silence is
            // expected, whatever the market is like.
            ASSERT_EQ(draws.size(), 1u);
            EXPECT_EQ(draws[0].hi, 3);
            const bool speaks = draws[0].result == 1;
            EXPECT_EQ(market_events(city), speaks ? c.events : std::vector<Event>{});
            spoke = spoke || speaks;
        }
        // Without a seed under which the broker spoke, the loop would have compared nothing but
        // empty lists.
        EXPECT_TRUE(spoke);
    }
}

TEST_F(Market, SaturdayClose) {
    for (std::size_t i = 0; i < company_count; ++i) {
        state.share_price[i] = static_cast<std::uint16_t>(1000 + i);
        state.last_price[i] = static_cast<std::uint16_t>(900 + i);
        // The values carry both the week and the company, so a shift by the wrong amount or a
        // price from another company shows.
        for (std::size_t w = 0; w < 11; ++w)
            state.price_history[i][w] = static_cast<std::uint16_t>(100 * w + i);
    }
    // The old last price must enter the history before the current price replaces it. For company
    // 0, price_history[0] becomes 900 and last_price becomes 1,000, while the current price stays
    // at 1,000.
    close_share_week(state);
    for (std::size_t i = 0; i < company_count; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(state.last_price[i], 1000 + i);
        EXPECT_EQ(state.share_price[i], 1000 + i);
        EXPECT_EQ(state.price_history[i][0], 900 + i);
        for (std::size_t w = 1; w < 11; ++w)
            EXPECT_EQ(state.price_history[i][w], 100 * (w - 1) + i); // the oldest, 1000 + i, is dropped
    }
}

TEST_F(Market, ScenarioScalesTheVolumes) {
    struct Case {
        std::uint16_t scenario;
        std::uint16_t divisor;
    };
    // Scenarios 2 to 5 have divisors of their own, and the other numbers tried, 0 and 11 among
    // them, use 5. The division drops the remainder: 1,013 / 7 gives 144.
    const Case cases[] = {{0, 5}, {1, 5}, {2, 2}, {3, 2}, {4, 3}, {5, 7}, {6, 5}, {10, 5}, {11, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scenario);
        city.state.scenario = c.scenario;
        // Scaling works in place, so the volumes are filled again for each scenario.
        for (std::size_t i = 0; i < company_count; ++i)
            city.state.offered[i] = static_cast<std::uint16_t>(1000 + 13 * i);
        scale_offered_for_scenario(city);
        for (std::size_t i = 0; i < company_count; ++i)
            EXPECT_EQ(city.state.offered[i], (1000 + 13 * i) / c.divisor);
    }
}

TEST(MarketRules, OutsideHolderAtTheStart) {
    vlm::sim::RuleParams params;
    // Entry 9 belongs to scenario 10, since the list begins with scenario 1. The numbers 0, 11 and
    // 65,535 fall outside it and get 4,000.
    params.market_scenario_outside_holder[9] = 1234;
    struct Case {
        std::uint32_t scenario;
        std::uint16_t holder;
    };
    const Case cases[] = {{0, 4000}, {1, 0}, {2, 2000}, {5, 4000}, {10, 1234}, {11, 4000}, {65535, 4000}};
    for (const Case& c : cases)
        EXPECT_EQ(scenario_outside_holder(c.scenario, params), c.holder) << c.scenario;
}

TEST_F(Market, ExchangeHours) {
    struct Case {
        std::uint8_t day_type;
        std::uint8_t office_hours;
        bool always_open;
        bool open;
    };
    // The exchange is open where day type and office hours are both 0. The last row breaks both
    // conditions and is open through the option alone.
    const Case cases[] = {
        {0, 0, false, true}, {1, 0, false, false}, {0, 1, false, false}, {0, 2, false, false}, {3, 2, true, true}};
    for (const Case& c : cases) {
        options().tweak_bank_always_open = c.always_open;
        state.day_type = c.day_type;
        state.office_hours = c.office_hours;
        state.bank_closed = true; // the bank's closure by news does not close the exchange
        EXPECT_EQ(exchange_open(city, state), c.open) << int{c.day_type} << " " << int{c.office_hours};
    }
}

TEST(MarketPortfolio, ClampsTheValueAndWrapsTheCount) {
    GameState s;
    s.share_price.fill(65535);
    s.shares_held.fill(65535);
    update_portfolio(s);
    EXPECT_EQ(s.portfolio_value, 2'000'000'000);
    // 36 x 65,535 = 2,359,260 leaves 65,500 modulo 65,536, which is -36 as a signed 16-bit number.
    EXPECT_EQ(s.total_shares_held, static_cast<std::int16_t>(36 * 65535 % 65536));
    s.share_price = {};
    // Company 35 is the last one, so a sum that stopped one short would give 0 here.
    s.share_price[35] = 3;
    s.shares_held = {};
    s.shares_held[35] = 7;
    update_portfolio(s);
    EXPECT_EQ(s.portfolio_value, 21);
    EXPECT_EQ(s.total_shares_held, 7);
}

TEST_F(Market, BasePricesByPaletteSliceOrFile) {
    // The 24 slices are three groups of eight: seasons 0 and 1 use the first, 2 the second and 3
    // the third. Without day_night slice 3 of the group is taken whatever the hour. With it the
    // hour chooses, such as slice 7 at midnight and slice 0 at 6:00.
    struct Case {
        const char* name;
        bool fix;
        bool day_night;
        std::uint16_t season;
        std::uint16_t hour;
        std::size_t slice; ///< the slice B(2..35) come from; 99 for the price file
    };
    // clang-format off
    const Case cases[] = {
        {"winter daylight",        false, false, 0, 0,  3},
        {"spring daylight",        false, false, 1, 22, 3},
        {"summer daylight",        false, false, 2, 5,  8 + 3},
        {"autumn daylight",        false, false, 3, 5,  16 + 3},
        {"winter midnight",        false, true,  0, 0,  7},
        {"winter 21:00",           false, true,  1, 21, 5},
        {"summer 21:00",           false, true,  2, 21, 8 + 4},
        {"autumn 6:00",            false, true,  3, 6,  16 + 0},
        {"autumn 23:00",           false, true,  3, 23, 16 + 7},
        {"the price file",         true,  true,  3, 23, 99},
    };
    // clang-format on
    BasePriceSource& source = city.state.base_prices;
    // Each word has the slice number as its low byte and its own position as its high byte: word 1
    // of slice 19 is 0x0113. One price thus tells both the slice and the place it was read from.
    for (std::size_t k = 0; k < source.slices.size(); ++k)
        for (std::size_t b = 0; b < source.slices[k].size(); ++b)
            source.slices[k][b] = static_cast<std::uint8_t>(b % 2 == 0 ? k : b / 2);
    for (std::size_t i = 0; i < company_count; ++i)
        source.file_prices[i] = static_cast<std::uint16_t>(7000 + i);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        options().fix_market_stock_base_prices = c.fix;
        source.day_night = c.day_night;
        state.season = c.season;
        state.hour = c.hour;
        const BasePrices base = base_prices(city, state);
        if (c.slice == 99) {
            // The price file supplies all 36 companies, 0 and 1 included, so the pointer word
            // plays no part in this row.
            EXPECT_EQ(base, source.file_prices);
            continue;
        }
        EXPECT_EQ(base[0], 0);      // the pointer word's low word
        EXPECT_EQ(base[1], 0x7629); // and its high word
        // Companies 0 and 1 are served by the pointer word, so company i reads word i - 2 of the
        // slice.
        for (std::size_t i = 2; i < company_count; ++i)
            EXPECT_EQ(base[i], c.slice | (i - 2) << 8) << i;
    }
}

TEST(MarketBasePrices, FillFromPaletteAndPriceFiles) {
    // A palette file counts only at exactly 6,144 bytes; with one byte more or less its eight
    // slices are cleared. The price file is taken by whole words: 71 bytes give 35 prices, 1 byte
    // gives none, and 200 bytes give the 36 that are needed.
    struct Case {
        const char* name;
        std::array<std::size_t, 3> sizes;
        std::size_t price_file_size;
        unsigned used;
        std::size_t prices;
    };
    // clang-format off
    const Case cases[] = {
        {"all three",           {6144, 6144, 6144}, 72, 3, 36},
        {"one byte too many",   {6144, 6145, 6144}, 72, 2, 36},
        {"short and missing",   {6143, 0,    6144}, 71, 1, 35},
        {"none",                {0,    0,    0},    1,  0, 0},
        {"long price file",     {6144, 0,    0},    200, 1, 36},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::array<std::vector<std::uint8_t>, 3> files;
        for (std::size_t f = 0; f < 3; ++f) {
            files[f].resize(c.sizes[f]);
            // Adding f makes the three files differ, so that data put under the wrong file would
            // show.
            for (std::size_t b = 0; b < files[f].size(); ++b)
                files[f][b] = static_cast<std::uint8_t>(b * 7 + f);
        }
        std::vector<std::uint8_t> prices(c.price_file_size);
        for (std::size_t b = 0; b < prices.size(); ++b)
            prices[b] = static_cast<std::uint8_t>(b + 1);
        BasePriceSource source;
        for (auto& slice : source.slices)
            slice.fill(0xEE); // what a file left out must clear
        source.file_prices.fill(0xEEEE);
        source.pointer_word = 0x12345678;
        source.day_night = true;
        EXPECT_EQ(fill_base_prices(source, {files[0], files[1], files[2]}, prices), c.used);
        for (std::size_t f = 0; f < 3; ++f)
            for (std::size_t j = 0; j < 8; ++j)
                for (std::size_t b = 0; b < BasePriceSource::slice_size; ++b) {
                    // The slices start 768 bytes apart in the file, eight of them making up the
                    // 6,144 bytes.
                    const std::uint8_t want =
                        files[f].size() == palette_file_size ? files[f][768 * j + b] : std::uint8_t{0};
                    ASSERT_EQ(source.slices[8 * f + j][b], want) << f << " " << j << " " << b;
                }
        for (std::size_t i = 0; i < company_count; ++i)
            EXPECT_EQ(source.file_prices[i], i < c.prices ? (2 * i + 1) | (2 * i + 2) << 8 : 0) << i;
        // The fill replaces slices and file prices; the pointer word and the day_night setting
        // must come through unchanged.
        EXPECT_EQ(source.pointer_word, 0x12345678u);
        EXPECT_TRUE(source.day_night);
    }
}

/// Houses on a block of cells, for the market list to offer.
struct MarketList : Market {
    static constexpr std::uint8_t houses = 0x93;
    static constexpr std::int32_t houses_category = 16;

    // The houses stand in rows of ten from (10, 20), so 20 of them fill y 20 and 21, and 100 reach
    // down to y 29.
    void build_houses(int count) {
        for (int i = 0; i < count; ++i)
            put(10 + i % 10, 20 + i / 10, 3, houses);
    }
};

TEST_F(MarketList, DrawsOffersAndMarksInOrder) {
    build_houses(20);
    std::int32_t category = -1;
    turnover(city, state, 10, 20, category);
    ASSERT_EQ(category, houses_category);
    // The offered turnover covers the part of the year since April: month 4 counts 1 of 12 months,
    // month 6 counts 3, and month 3 the full 12.
    for (const int month : {4, 6, 3}) {
        SCOPED_TRACE(month);
        state.month = static_cast<std::uint16_t>(month);
        attach_rng(5);
        const std::uint32_t listed = subsidiary_market_list(city, state);
        ASSERT_GE(draws.size(), 2u);
        EXPECT_EQ(draws[0].hi, 127);
        EXPECT_EQ(draws[1].hi, 127);
        const std::int32_t ox = draws[0].result;
        const std::int32_t oy = draws[1].result;
        // Two offsets, one roll for each of the 16,384 cells, one more for each listed site, then
        // the marks of 21 categories with 64 offers each and of 512 entries. Unused slots get a
        // mark as well, so that part does not depend on how many sites were listed.
        ASSERT_EQ(draws.size(), 2 + 16'384 + listed + 21 * 64 + 512);

        // Replay the visits: each cell draws rr(0, 60) and, when listed, rr(45, 145).
        const std::int64_t months = (month + 8) % 12 + 1;
        std::size_t at = 2;
        std::uint32_t offers = 0;
        std::set<std::pair<int, int>> visited;
        // The map is walked in 16 x 16 passes, each taking 64 cells that lie 16 apart, with the
        // two offsets added modulo 128. The replay must keep this order, because it decides which
        // draw belongs to which cell.
        for (int a = 0; a < 16; ++a)
            for (int b = 0; b < 16; ++b)
                for (int kx = 0; kx < 128; kx += 16)
                    for (int ky = 0; ky < 128; ky += 16) {
                        const int x = (a + kx + ox) % 128;
                        const int y = (b + ky + oy) % 128;
                        visited.insert({x, y});
                        ASSERT_EQ(draws[at].hi, 60);
                        // The roll is used up whether or not the cell has anything to offer, so
                        // the index moves on before the category is looked at. A roll of 0 or 1
                        // passes over a site that could be listed.
                        const bool skipped = draws[at++].result <= 1;
                        std::int32_t c = -1;
                        const std::int32_t t = turnover(city, state, x, y, c);
                        if (skipped || c < 0) continue;
                        ASSERT_EQ(c, houses_category);
                        const SubsidiaryOffer& offer = city.state.offers[16][offers++];
                        EXPECT_EQ(offer.x, x);
                        EXPECT_EQ(offer.y, y);
                        EXPECT_EQ(offer.turnover, static_cast<std::int16_t>(t * months / 12));
                        ASSERT_EQ(draws[at].lo, 45);
                        // The offer keeps 16 bits, so the product of draw and turnover is cut to
                        // the same width before it is compared.
                        EXPECT_EQ(offer.second, static_cast<std::int16_t>(draws[at++].result * t));
                    }
        // As many different cells as visits, so no cell is visited twice and none is left out.
        EXPECT_EQ(visited.size(), 16'384u);
        EXPECT_EQ(offers, listed);
        EXPECT_EQ(city.state.offer_count[16], listed);
        // Most of the 20 houses must be listed, otherwise the replay would have checked few
        // offers.
        EXPECT_GT(listed, 15u);
        for (const auto& record : city.state.offers)
            for (const SubsidiaryOffer& offer : record) {
                ASSERT_EQ(draws[at].hi, 20);
                EXPECT_EQ(offer.mark, draws[at++].result);
            }
        for (const std::uint8_t mark : city.state.entry_marks) {
            ASSERT_EQ(draws[at].hi, 20);
            EXPECT_EQ(mark, draws[at++].result);
        }
    }
}

TEST_F(MarketList, AtMost63OffersPerCategory) {
    // 100 houses are more than can be listed: the list stops at 63, although a category has 64
    // slots.
    build_houses(100);
    attach_rng(9);
    city.state.offer_count[2] = 17; // a new list starts from nothing
    EXPECT_EQ(subsidiary_market_list(city, state), 63u);
    EXPECT_EQ(city.state.offer_count[houses_category], offer_limit);
    EXPECT_EQ(city.state.offer_count[2], 0);
}

TEST_F(MarketList, PassesOverSitesOwnedInTheirCategory) {
    build_houses(1);
    // A seed under which the house at (10, 20) is listed.
    std::uint32_t seed = 1;
    // The seed is kept because it repeats the same rolls later. The house is listed under it, so a
    // count of 0 further down can come only from the holdings.
    for (; seed < 100; ++seed) {
        attach_rng(seed);
        if (subsidiary_market_list(city, state) == 1) break;
    }
    ASSERT_LT(seed, 100u);
    struct Case {
        std::uint32_t category;
        std::uint32_t listed;
    };
    // The house belongs to category 16, so a holding of that category on its cell hides it, while
    // one of 15 or 17 does not.
    const Case cases[] = {{houses_category, 0}, {17, 1}, {15, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.category);
        // Each row starts without holdings. Category 3 goes in first, so a search that stopped at
        // the first holding on the cell would miss the one that counts.
        city.state.subsidiaries = {};
        city.state.subsidiaries.alloc(3, 10, 20); // another category on the same cell, before it
        city.state.subsidiaries.alloc(c.category, 10, 20);
        attach_rng(seed);
        EXPECT_EQ(subsidiary_market_list(city, state), c.listed);
    }
}

TEST_F(MarketList, WithoutAGeneratorEveryCellIsPassedOver) {
    build_houses(5);
    city.rng = nullptr;
    // A roll of 0 is one of the two that pass a cell over, and the marks drawn afterwards come out
    // as 0 too.
    EXPECT_EQ(subsidiary_market_list(city, state), 0u); // rr(0, 60) gives 0
    EXPECT_EQ(city.state.entry_marks, decltype(city.state.entry_marks){});
}

// The price file's words are its first 72 bytes: a longer file still gives them (a large one is not
// read whole), and the bytes taken are told, so that a short file is warned about by what it gave.
TEST(BasePriceFiles, TakeTheFirstWordsOfThePriceFile) {
    vlm::test::TempDir dir;
    // Word i has i + 1 as its low byte and 1 as its high byte, so price i reads back as 0x100 + i
    // + 1 and none of the words is 0.
    std::string words;
    for (int i = 0; i < 36; ++i)
        words += std::string{static_cast<char>(i + 1), '\x01'};
    struct Case {
        std::string name;
        std::uint64_t size; ///< the file's size; its start holds as much of `words` as fits
        std::size_t taken;
    };
    const Case cases[] = {
        {"exact", 72, 72}, {"longer", 73, 72}, {"sparse 3 GiB", 3ull << 30, 72}, {"short", 10, 10}, {"empty", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vlm::test::write_file(dir / "BASE.DAT",
                              words.substr(0, static_cast<std::size_t>(std::min<std::uint64_t>(c.size, 72))));
        // Gives the file the size of the row; bytes added past the 72 read as zero. The 3 GiB file
        // is mostly a hole, so it takes little disk space where the file system supports that.
        std::filesystem::resize_file(dir / "BASE.DAT", c.size);
        BasePriceSource source;
        // 99 is not a count that a row expects, so a call that failed to set it would show.
        std::size_t taken = 99;
        load_base_prices(source, dir.path(), &taken);
        EXPECT_EQ(taken, c.taken);
        // A price needs both of its bytes: 10 bytes give companies 0 to 4 a price and leave the
        // others at 0.
        for (std::size_t i = 0; i < source.file_prices.size(); ++i)
            EXPECT_EQ(source.file_prices[i], 2 * i + 1 < c.taken ? 0x100 + i + 1 : 0) << i;
    }
    // A pipe is not waited on, and gives nothing.
    std::filesystem::remove(dir / "BASE.DAT");
    // Opening a pipe for reading normally waits for a writer, and none comes here, so a loader
    // that did so would hang the test. The file is removed first because mkfifo fails on a name
    // that exists.
    ASSERT_EQ(::mkfifo((dir / "BASE.DAT").c_str(), 0600), 0);
    BasePriceSource source;
    std::size_t taken = 99;
    load_base_prices(source, dir.path(), &taken);
    EXPECT_EQ(taken, 0u);
    EXPECT_EQ(source.file_prices, decltype(source.file_prices){});
}

} // namespace
