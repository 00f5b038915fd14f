/*
 * Runs the share exchange and draws up the list of subsidiaries on offer. Each day
 * stock_prices_daily moves one market trend on and lets next_price work out every company's price
 * from it. Each week stock_weekly sets how many shares are on offer, which buy_shares then uses
 * up, and checks the outside holder for a takeover; close_share_week stores the closing prices
 * that limit the following daily moves. Prices, holdings and cash live in GameState, while the
 * trend, the offered shares and the outside holder live in the city's state.
 */
#include <vlm/sim/city/market.hpp>

#include <algorithm>
#include <limits>
#include <numeric>
#include <vector>

#include <vlm/core/log.hpp>
#include <vlm/sim/city/news.hpp>
#include <vlm/sim/city/subsidiaries.hpp>
#include <vlm/sim/currency.hpp>
#include <vlm/sim/economy.hpp>
#include <vlm/sim/mod_hooks.hpp>
#include <vlm/sim/transport/network.hpp>

namespace vlm::sim::city {

namespace {

/// Trend states: 4..6 a rise, 8..10 a fall, anything else calm.
enum Trend : std::int16_t {
    // The three states of a rise, and those of a fall, must stay consecutive: next_trend moves
    // from one to the next by adding 1.
    rise_start = 4,
    rise_strong = 5,
    rise_end = 6,
    fall_start = 8,
    fall_strong = 9,
    fall_end = 10,
    calm = 0,
};

/// The palette slot the base prices take at each hour when day and night are shown, per palette file.
// clang-format off
//                                                       hours 0..23
constexpr std::array<std::array<std::uint8_t, 24>, palette_file_count> hour_slots = {{
    {7, 0, 0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 3, 4, 4, 5, 6, 6},
    {7, 0, 0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 3, 4, 4, 4, 5, 6},
    {7, 0, 0, 0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 3, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7},
}};
// clang-format on
constexpr std::uint8_t daylight_slot = 3;
// Distance in bytes between the eight palettes of one file.
constexpr std::size_t palette_size = 768;

const RuleOptions& options_of(const City& city) {
    return city.network->rules;
}

std::int16_t draw(const City& city, const GameState& state, std::int32_t lo, std::int32_t hi) {
    return detail::rr(city, state, lo, hi);
}

/// p percent of a 16-bit value: the original kept the product to 16 bits; `full` takes it whole and
/// caps the result instead.
std::uint16_t pct(std::uint16_t v, std::int32_t p, bool full) {
    // With 30,000 and 120 percent the product is 3,600,000. Taken whole it gives 36,000; kept to
    // 16 bits it is 61,056 and gives 610. In full mode 50,000 at 140 percent is capped at 65,535.
    const std::int64_t product = std::int64_t{v} * p;
    if (full) return static_cast<std::uint16_t>(std::clamp<std::int64_t>(product / 100, 0, 65535));
    return static_cast<std::uint16_t>(static_cast<std::uint16_t>(product) / 100);
}

std::uint16_t shares_outstanding(const City& city, std::size_t company) {
    return city.tables.u16(shares_outstanding_table + 2 * static_cast<std::uint32_t>(company));
}

// Keeps the low 16 bits, so -1 becomes 65,535.
std::uint16_t u16(std::int64_t value) {
    return static_cast<std::uint16_t>(value);
}

/// The bit of `majority_flags` that remembers a company's majority news; none for 0 and past 31.
struct MajorityBit {
    std::size_t word = 0;
    std::uint16_t mask = 0;
};

// Company 20 gives word 1 and mask 16. A mask of 0 means nothing can be remembered, and buy_shares
// then reports each new majority.
MajorityBit majority_bit(unsigned company) {
    if (company == 0 || company >= 32) return {};
    return {company / 16, static_cast<std::uint16_t>(1u << (company % 16))};
}

void raise_city_event(City& city, Event event) {
    economy::raise(city.events, options_of(city), event);
}

/// The trade's money: the original multiplied and added in signed 32 bits, 64-bit cash does not.
std::int64_t money(std::int64_t value, bool wide) {
    // Without wide the value wraps: 3,000,000,000 becomes -1,294,967,296. The trades apply this
    // after each step, so every intermediate amount wraps in the same way.
    return wide ? value : std::int64_t{static_cast<std::int32_t>(value)};
}

} // namespace

// A rise or fall under way runs through its own three states, whatever the averages say. Only a
// calm market looks at the economy and the averages to decide whether a new move starts.
std::int16_t next_trend(const City& city, const GameState& state, std::int16_t trend, const MarketAverages& averages) {
    switch (trend) {
    case rise_start:
    case fall_start:
        // A draw of 75 or more keeps the state for another call, so the start and the end of a
        // move can last several days.
        return draw(city, state, 0, 100) < 75 ? static_cast<std::int16_t>(trend + 1) : trend;
    case rise_strong:
    case fall_strong:
        // The strong state lasts a single call.
        return static_cast<std::int16_t>(trend + 1);
    case rise_end:
    case fall_end:
        return draw(city, state, 0, 100) < 75 ? static_cast<std::int16_t>(calm) : trend;
    default:
        break;
    }
    const std::int32_t e = state.economy_index;
    const std::int32_t r = city.state.reference_index;
    // A hot market can only turn to a fall here, and a lead of the economy index over the
    // reference starts a rise only while the market is not hot. If no draw hits, the next test
    // still gets its turn.
    if (averages.hot()) {
        if (draw(city, state, 0, 20) == 1) return fall_start;
    } else if (e - r > 15 && draw(city, state, 0, 4) == 1) {
        return rise_start;
    }
    const std::int64_t a = averages.average_base;
    const std::int64_t s = averages.average_price;
    // Compares one and a half times the average base with 80 percent of the average price. With a
    // base of 100 an average price up to 187 leads to the rise draw (187 gives 149, below 150);
    // from 188 on a fall is considered instead.
    if (a + a / 2 > s * 80 / 100) {
        if (draw(city, state, 0, 20) == 1) return rise_start;
    } else if (r - e > 15 && draw(city, state, 0, 4) == 1) {
        return fall_start;
    }
    return trend;
}

bool exchange_open(const City& city, const GameState& state) {
    return options_of(city).tweak_bank_always_open || (state.day_type == 0 && state.office_hours == 0);
}

// Rebuilds both totals from the holdings, so it has to run after shares_held changes; both trades
// end with it. The value is clamped after each company and so cannot overflow.
void update_portfolio(GameState& state) {
    std::int64_t value = 0;
    std::uint16_t held = 0;
    for (std::size_t i = 0; i < company_count; ++i) {
        value = std::clamp<std::int64_t>(value + std::int64_t{state.share_price[i]} * state.shares_held[i],
                                         economy::account_min, economy::account_max);
        held = static_cast<std::uint16_t>(held + state.shares_held[i]);
    }
    state.portfolio_value = static_cast<std::int32_t>(value);
    // Stored as a signed 16-bit number: 40,000 shares read back as -25,536. shares_held_total
    // gives the unwrapped count.
    state.total_shares_held = static_cast<std::int16_t>(held);
}

// The 32-bit start value makes the whole sum run in 32 bits.
std::uint32_t shares_held_total(const GameState& state) {
    return std::accumulate(state.shares_held.begin(), state.shares_held.end(), std::uint32_t{0});
}

// Every refusal returns before the first change, so a failed purchase leaves cash, holdings and
// offered shares alone. The buyer pays the fee on top of the shares.
TradeResult buy_shares(City& city, GameState& state, unsigned company, std::uint16_t quantity) {
    VLM_LOG_SCOPE("buy_shares", "company={} quantity={} cash={}", company, quantity, state.cash);
    const RuleOptions& options = options_of(city);
    if (!exchange_open(city, state)) return TradeResult::market_closed;
    if (company >= company_count || quantity == 0) {
        VLM_LOG("city", error, "buy_shares: company {} / quantity {} invalid", company, quantity);
        return TradeResult::invalid;
    }
    // Keeps the subtraction from the offered shares below from wrapping under 0.
    if (quantity > city.state.offered[company]) return TradeResult::over_volume;

    const bool wide = options.tweak_cash_64bit;
    const std::int32_t divisor = options.params.market_fee_divisor;
    const std::int64_t cost = money(std::int64_t{state.share_price[company]} * quantity, wide);
    // At price 500 for 200 shares the cost is 100,000; a divisor of 100 makes the fee 1,000 and
    // the total 101,000. A divisor of 0 means no fee.
    const std::int64_t fee = divisor == 0 ? 0 : money(cost / divisor, wide);
    const std::int64_t total = money(cost + fee, wide);
    bool affordable = false;
    if (wide) {
        affordable = total <= state.cash;
    } else {
        // The original compared the total as an unsigned number with the cash's low 32 bits taken
        // unsigned too, so a negative cash passes; saturating money compares with the whole cash.
        const std::uint32_t unsigned_total = static_cast<std::uint32_t>(total);
        affordable = state.saturating || options.fix_economy_saturating_cash
                         ? std::int64_t{unsigned_total} <= state.cash
                         : unsigned_total <= static_cast<std::uint32_t>(state.cash);
    }
    if (!affordable) return TradeResult::no_cash;

    state.cash = state.cash_plus(-total, options.fix_economy_saturating_cash);
    // Only the fee is booked as an expense; the price of the shares shows up in the portfolio
    // value.
    state.purchase_expenses = state.money_plus(state.purchase_expenses, fee);
    // The count before the purchase is kept to tell a newly won majority from one already held.
    const std::uint16_t old = state.shares_held[company];
    state.shares_held[company] = static_cast<std::uint16_t>(old + quantity);
    city.state.offered[company] = static_cast<std::uint16_t>(city.state.offered[company] - quantity);

    const std::uint16_t half = shares_outstanding(city, company) / 2;
    // The news belongs to the purchase that crosses the half. With 10,000 shares outstanding,
    // going from 4,900 to 5,001 counts, while going from 5,001 to 5,100 does not. Company 0 is
    // left out.
    if (company != 0 && old <= half && state.shares_held[company] > half) {
        const MajorityBit bit = majority_bit(company);
        // Read before the bit is set, so that a majority lost and won again is not reported a
        // second time.
        const bool given = (city.state.majority_flags[bit.word] & bit.mask) != 0;
        city.state.majority_flags[bit.word] =
            static_cast<std::uint16_t>(city.state.majority_flags[bit.word] | bit.mask);
        if (bit.mask == 0 || !given) news_event(city, state, static_cast<unsigned>(MarketNews::majority));
    }
    update_portfolio(state);
    VLM_LOG("city", debug, "bought {} shares of company {} for {} (held {})", quantity, company, total,
            state.shares_held[company]);
    return TradeResult::ok;
}

// Mirrors buy_shares, but the fee comes off the proceeds. Sold shares do not return to the offered
// volume; stock_weekly draws that afresh.
TradeResult sell_shares(City& city, GameState& state, unsigned company, std::uint16_t quantity) {
    VLM_LOG_SCOPE("sell_shares", "company={} quantity={} cash={}", company, quantity, state.cash);
    const RuleOptions& options = options_of(city);
    if (!exchange_open(city, state)) return TradeResult::market_closed;
    if (company >= company_count || quantity == 0) {
        VLM_LOG("city", error, "sell_shares: company {} / quantity {} invalid", company, quantity);
        return TradeResult::invalid;
    }
    // Also guards the 16-bit subtraction from the holdings further down.
    if (quantity > state.shares_held[company]) return TradeResult::over_held;

    const bool wide = options.tweak_cash_64bit;
    const RuleParams& params = options.params;
    const std::int64_t gross = money(std::int64_t{state.share_price[company]} * quantity, wide);
    const std::int64_t fee = params.market_fee_divisor == 0 ? 0 : money(gross / params.market_fee_divisor, wide);
    const std::int64_t proceeds = money(gross - fee, wide);
    // The booked expense can differ from the fee taken. With gross 100,000, divisor 100 and a
    // booking rate of 3 over 200, cash grows by 99,000 while 1,500 is booked. The fix rule or a
    // denominator of 0 books the fee itself.
    const std::int64_t booked =
        options.fix_market_sell_fee || params.market_sell_fee_denominator == 0
            ? fee
            : money(money(gross * params.market_sell_fee_numerator, wide) / params.market_sell_fee_denominator, wide);

    state.cash = state.cash_plus(proceeds, options.fix_economy_saturating_cash);
    state.purchase_expenses = state.money_plus(state.purchase_expenses, booked);
    state.shares_held[company] = static_cast<std::uint16_t>(state.shares_held[company] - quantity);
    update_portfolio(state);
    VLM_LOG("city", debug, "sold {} shares of company {} for {} (held {})", quantity, company, proceeds,
            state.shares_held[company]);
    return TradeResult::ok;
}

// The rule option takes the prices straight from the price file. Otherwise companies 0 and 1 get
// the low and high halves of pointer_word, and the others are read from the palette slice for the
// season and hour.
BasePrices base_prices(const City& city, const GameState& state) {
    BasePrices base{};
    const BasePriceSource& source = city.state.base_prices;
    if (options_of(city).fix_market_stock_base_prices) return source.file_prices;
    const std::size_t file = state.season <= 1 ? 0 : state.season == 2 ? 1 : 2;
    // In season 2 at hour 20 with day and night shown, the file is 1 and the slot 4, which selects
    // slice 12.
    const std::size_t slot = source.day_night ? hour_slots[file][state.hour % 24] : daylight_slot;
    const auto& slice = source.slices[8 * file + slot];
    base[0] = static_cast<std::uint16_t>(source.pointer_word);
    base[1] = static_cast<std::uint16_t>(source.pointer_word >> 16);
    // Company 2 starts at slice byte 0, and each price takes two bytes, low byte first.
    for (std::size_t i = 2; i < company_count; ++i)
        base[i] = static_cast<std::uint16_t>(slice[2 * (i - 2)] | slice[2 * (i - 2) + 1] << 8);
    return base;
}

// Both averages are cut to whole numbers, and they include company 0.
MarketAverages market_averages(const GameState& state, const BasePrices& base) {
    std::uint32_t prices = 0;
    std::uint32_t bases = 0;
    for (std::size_t i = 0; i < company_count; ++i) {
        prices += state.share_price[i];
        bases += base[i];
    }
    constexpr auto n = static_cast<std::uint32_t>(company_count);
    return {prices / n, bases / n};
}

// Works out one new price without storing it. The trend moves it first, then it is pulled towards
// its base, then the economy and chance shift it, and last the floor, ceiling and weekly limits
// apply. Each step starts from the result of the one before.
std::uint16_t next_price(const City& city, const GameState& state, unsigned company, std::uint16_t base,
                         std::int16_t trend) {
    const RuleOptions& options = options_of(city);
    const RuleParams& params = options.params;
    const bool full = options.fix_market_percent_overflow;
    const std::int32_t v = company < company_count ? params.market_company_volatility[company] : 0;
    const std::uint16_t base4 = u16(4 * std::int64_t{base});
    const std::uint16_t base_low = base & 0x7FFF;
    std::uint16_t p = state.share_price[company % company_count];
    // The odds grow with the company's volatility: at 20 a draw below 50 succeeds.
    const auto chance = [&] { return u16(draw(city, state, 0, 100)) < u16(v + 30); };
    // Replaces the price with a drawn percentage of itself, so moves made one after another
    // multiply.
    const auto move = [&](std::int32_t lo, std::int32_t hi) { p = pct(p, draw(city, state, lo, hi), full); };

    // A rise or fall moves the price first; its strong days move it further while it is not yet far
    // from its base.
    switch (trend) {
    case rise_start:
        move(100, 110);
        break;
    case rise_strong:
        // chance() stands first, so its draw is made even when the price is already too high for
        // the large move.
        if (chance() && p < base4)
            move(120, 140);
        else
            move(100, 110);
        break;
    case rise_end:
        // Unlike the strong state there is no smaller move to fall back on: if the test fails, the
        // trend leaves the price alone.
        if (chance() && p < base4) move(105, 130);
        break;
    case fall_start:
        move(90, 100);
        break;
    case fall_strong:
        if (chance() && p > base_low)
            move(60, 80);
        else
            move(90, 100);
        break;
    case fall_end:
        if (chance() && p > base_low) move(70, 95);
        break;
    default:
        break;
    }

    // With a base of 1000, a price above 4000 is pushed down, one below 1500 is pushed up, and
    // anything between stays. This works against moves that carry the price far from its base.
    if (p > base4)
        move(85, 99);
    else if (p < u16(base + base / 2))
        move(101, 115);

    // An index of 120 is neutral for share prices.
    const std::int32_t e = state.economy_index - 120;
    // An index of 200 gives e = 80 and a shift of 10 or 5 points; the stronger one becomes
    // likelier with volatility. Negative values round down, so an index of 100 gives -3 or -2.
    std::int32_t d = draw(city, state, 0, 100) <= v ? e >> 3 : e >> 4;
    // Caps only the gain; a weak economy has no matching limit here.
    d = std::min(d, 30);
    // The last two terms roughly cancel out: with a base of 1000 they are -50 plus a draw from 0
    // to 100.
    p = u16(std::int64_t{p} + d - base / 20 + draw(city, state, 0, base / 10));

    const CurrencyInfo& currency = currency_info(params.economy_currency);
    const std::int32_t floor_spread = static_cast<std::int32_t>(currency.market_draw[0]);
    const std::int32_t ceiling_spread = static_cast<std::int32_t>(currency.market_draw[1]);
    const std::int32_t week_spread = static_cast<std::int32_t>(currency.market_draw[2]);
    // The price at the last weekly close, which stays the same for all daily moves until
    // close_share_week runs again.
    const std::int64_t week = state.last_price[company % company_count];
    const auto bound_floor_ceiling = [&] {
        // The draw goes outward, so the result may lie below the floor by up to the spread, and
        // likewise above the ceiling. Prices therefore do not all stick at one identical limit.
        if (p < params.market_price_floor)
            p = u16(std::int64_t{params.market_price_floor} - draw(city, state, 0, floor_spread));
        if (p > params.market_price_ceiling)
            p = u16(std::int64_t{params.market_price_ceiling} + draw(city, state, 0, ceiling_spread));
    };
    bound_floor_ceiling();
    // With a close of 1000 and a limit of 200, a price of 1300 becomes 1200 plus a draw. The lower
    // limit works the same way and also adds its draw.
    if (p > week + params.market_price_week_up)
        p = u16(week + params.market_price_week_up + draw(city, state, 0, week_spread));
    if (p + std::int64_t{params.market_price_week_down} < week)
        p = u16(week - params.market_price_week_down + draw(city, state, 0, week_spread));
    // Needed again because the weekly limits may have carried the price back past the floor or the
    // ceiling.
    bound_floor_ceiling();
    return p;
}

void stock_prices_daily(City& city, GameState& state) {
    const RuleOptions& options = options_of(city);
    const BasePrices base = base_prices(city, state);
    // Taken before any price changes, so the trend rests on the previous prices and is the same
    // for every company.
    const MarketAverages averages = market_averages(state, base);
    const std::int16_t old_trend = city.state.market_trend;
    city.state.market_trend = next_trend(city, state, old_trend, averages);
    for (unsigned i = 0; i < company_count; ++i) {
        const std::uint16_t old = state.share_price[i];
        const std::uint16_t next = next_price(city, state, i, base[i], city.state.market_trend);
        // The hook has the last word: its result is stored without passing the floor, ceiling or
        // weekly limits again.
        state.share_price[i] = u16(hooks::filter(options, HookId::market_prices, next, {i, old}, state));
    }
    VLM_LOG("city", debug, "stock prices {}-{}-{}: trend {} -> {}, S {} Bavg {}, R-IX {}", state.year, state.month,
            state.day, old_trend, city.state.market_trend, averages.average_price, averages.average_base,
            state.share_price[0]);
}

// Sets the new weekly volume for every company, lets the outside holder trade in company 0, and
// then checks for a takeover or its warning.
void stock_weekly(City& city, GameState& state) {
    const RuleOptions& options = options_of(city);
    const RuleParams& params = options.params;
    const bool full = options.tweak_full_share_volume;
    CityState& cs = city.state;
    for (std::size_t i = 0; i < company_count; ++i) {
        const std::uint16_t outstanding = shares_outstanding(city, i);
        std::uint16_t free = static_cast<std::uint16_t>(outstanding - state.shares_held[i]);
        // In company 0 the outside holder owns shares too. With 10,000 outstanding, 7,000 held by
        // the player and 4,000 by the outside holder, only 3,000 are left, so the outside holder
        // is cut to 3,000 and none are offered.
        if (i == 0) {
            if (cs.outside_holder >= free) {
                cs.outside_holder = free;
                free = 0;
            } else {
                free = static_cast<std::uint16_t>(free - cs.outside_holder);
            }
        }
        // A draw of 5 percent from 10,000 shares offers 500, or just 300 if no more than that are
        // free. No draw is made when none are free.
        cs.offered[i] = free == 0 ? 0 : std::min(pct(outstanding, draw(city, state, 4, 10), full), free);
    }

    const std::uint16_t volume = cs.offered[0];
    const std::int8_t phase = state.economy_phase;
    // With no volume in company 0 the week ends here, takeover check included, unless the rule
    // option asks for the check.
    if (volume == 0 && !options.fix_market_takeover_check) return;
    if (volume != 0) {
        // In phases 0 and 1 the outside holder buys 30 to 55 percent of the volume, in 2 and 3 up
        // to 30 percent. Shares only change sides: at 40 percent of 1,000 the offer drops to 600
        // and the outside holder gains 400.
        if (phase >= 0 && phase <= 3) {
            const std::uint16_t buy =
                phase <= 1 ? pct(volume, draw(city, state, 30, 55), full) : pct(volume, draw(city, state, 0, 30), full);
            cs.offered[0] = static_cast<std::uint16_t>(volume - buy);
            cs.outside_holder = static_cast<std::uint16_t>(cs.outside_holder + buy);
        } else if (phase == 4 || phase == 5) {
            // In phases 4 and 5 the outside holder puts 5 percent of its shares on offer, 200 out
            // of 4,000.
            const std::uint16_t sell =
                static_cast<std::uint16_t>(static_cast<std::uint16_t>(cs.outside_holder * 5) / 100);
            cs.offered[0] = static_cast<std::uint16_t>(volume + sell);
            cs.outside_holder = static_cast<std::uint16_t>(cs.outside_holder - sell);
        }
    }

    const std::uint16_t outstanding = shares_outstanding(city, 0);
    const std::uint16_t half = outstanding / 2;
    const std::uint16_t held = state.shares_held[0];
    VLM_LOG("city", debug,
            "weekly stock volume {}-{:02}-{:02}: phase {} R-IX volume {} outside holder {} (half {}) held {}",
            state.year, state.month, state.day, phase, cs.offered[0], cs.outside_holder, half, held);
    // Exactly half is not enough for a takeover. Either outcome returns, so the ordinary warning
    // below cannot follow in the same week.
    if (cs.outside_holder > half) {
        if (!options.tweak_no_takeover) {
            VLM_LOG("city", info,
                    "takeover: outside holder {} > half {} of the {} R-IX shares (player holds {}, phase {}, R-IX "
                    "volume left {}) -> news 0x17, game over",
                    cs.outside_holder, half, outstanding, held, phase, cs.offered[0]);
            news_event(city, state, static_cast<unsigned>(MarketNews::takeover));
        } else {
            VLM_LOG("city", info,
                    "takeover off (tweak.no_takeover): outside holder {} > half {} of the {} R-IX shares (player "
                    "holds {}) -> warning only",
                    cs.outside_holder, half, outstanding, held);
            raise_city_event(city, {EventKind::takeover_warning, cs.outside_holder, half});
        }
        return;
    }
    // A player who holds at least half gets no warning.
    if (half <= held) return;
    // The original took the line in 16 bits, so that with fewer than twice the margin's shares it
    // wraps above every holding and no warning comes.
    const std::int64_t line = options.fix_market_takeover_warning
                                  ? std::int64_t{half} - params.market_takeover_warning_margin
                                  : u16(std::int64_t{half} - params.market_takeover_warning_margin);
    // With a half of 5,000 and a margin of 500 the warning comes from 4,501 shares on.
    if (cs.outside_holder > line) {
        VLM_LOG("city", info,
                "takeover warning: outside holder {} of {} R-IX shares (takeover above {}; player holds {})",
                cs.outside_holder, outstanding, half, held);
        raise_city_event(city, {EventKind::takeover_warning, cs.outside_holder, half});
    }
}

// Moves every history one place towards the older end and drops the oldest entry. Entry 0 receives
// the previous close and not today's price, so the history runs one week behind; last_price must
// be saved there before it is overwritten.
void close_share_week(GameState& state) {
    for (std::size_t i = 0; i < company_count; ++i) {
        auto& history = state.price_history[i];
        // The ranges overlap with the target further back, so the copy has to run from the end, or
        // the first entry would be repeated throughout.
        std::copy_backward(history.begin(), history.end() - 1, history.end());
        history[0] = state.last_price[i];
        state.last_price[i] = state.share_price[i];
    }
}

// Divides the offered shares in place, so it has to follow the weekly draw, and a second call
// would divide them again. In scenario 5 an offer of 500 becomes 71.
void scale_offered_for_scenario(City& city) {
    const std::uint16_t scenario = city.state.scenario;
    const std::uint16_t divisor = scenario == 2 || scenario == 3 ? 2 : scenario == 4 ? 3 : scenario == 5 ? 7 : 5;
    for (std::uint16_t& offered : city.state.offered)
        offered = static_cast<std::uint16_t>(offered / divisor);
}

// Scenarios count from 1 while the rule's list counts from 0. Numbers outside 1..10 get 4000.
std::uint16_t scenario_outside_holder(std::uint32_t scenario, const RuleParams& params) {
    if (scenario < 1 || scenario > 10) return 4000;
    return static_cast<std::uint16_t>(params.market_scenario_outside_holder[scenario - 1]);
}

// A rise or fall always brings the message for its state. A calm market speaks only on a matching
// draw, and then by the economy and the averages.
void stock_broker_event(City& city, GameState& state) {
    const std::int16_t trend = city.state.market_trend;
    BrokerMessage message{};
    switch (trend) {
    case rise_start:
        message = BrokerMessage::rise_starts;
        break;
    case rise_strong:
        message = BrokerMessage::rise_strong;
        break;
    case rise_end:
        message = BrokerMessage::rise_ends;
        break;
    case fall_start:
        message = BrokerMessage::fall_starts;
        break;
    case fall_strong:
        message = BrokerMessage::fall_strong;
        break;
    case fall_end:
        message = BrokerMessage::fall_ends;
        break;
    default:
        if (draw(city, state, 0, 3) != 1) return;
        // The slump is tested first, so a weak economy hides a hot market. An index above 130
        // brings a news event in place of a broker message, and anything left over stays silent.
        if (state.economy_index < 70) {
            message = BrokerMessage::slump;
        } else if (market_averages(state, base_prices(city, state)).hot()) {
            message = BrokerMessage::hot_market;
        } else {
            if (state.economy_index > 130) news_event(city, state, static_cast<unsigned>(MarketNews::boom));
            return;
        }
    }
    raise_city_event(city, {EventKind::broker_message, static_cast<std::int32_t>(message), broker_speaker});
    VLM_LOG("city", debug, "broker message {:#04x} (trend {})", static_cast<std::int32_t>(message), trend);
}

// Loads both sources that base_prices chooses from and returns how many palette files had the
// expected size.
unsigned fill_base_prices(BasePriceSource& source,
                          const std::array<std::span<const std::uint8_t>, palette_file_count>& palettes,
                          std::span<const std::uint8_t> price_file) {
    unsigned used = 0;
    for (std::size_t f = 0; f < palette_file_count; ++f) {
        const bool fits = palettes[f].size() == palette_file_size;
        // Each slice holds the first bytes of one palette. A file of the wrong size leaves its
        // eight slices at zero, so no old prices survive a reload.
        for (std::size_t j = 0; j < 8; ++j) {
            auto& slice = source.slices[8 * f + j];
            slice.fill(0);
            if (fits)
                std::copy_n(palettes[f].begin() + static_cast<std::ptrdiff_t>(palette_size * j), slice.size(),
                            slice.begin());
        }
        if (fits) ++used;
    }
    source.file_prices.fill(0);
    // A price needs both of its bytes: a file of five bytes fills two prices, and the rest stay 0.
    for (std::size_t i = 0; i < company_count && 2 * i + 1 < price_file.size(); ++i)
        source.file_prices[i] = static_cast<std::uint16_t>(price_file[2 * i] | price_file[2 * i + 1] << 8);
    return used;
}

// Rebuilds the offers by visiting the map in a scattered order and listing cells whose turnover
// belongs to a category with room left and that the player does not already own in that category.
std::uint32_t subsidiary_market_list(City& city, GameState& state) {
    VLM_LOG_SCOPE("subsidiary_market_list", "date={}-{}-{} {}:{}", state.year, state.month, state.day, state.hour,
                  state.sub_tick);
    CityState& cs = city.state;
    // Only the counts are reset. Entries past a category's count may be old ones, so readers must
    // go by the count.
    cs.offer_count.fill(0);
    // Months run from April: month 4 gives 1, month 6 gives 3 and month 3 gives 12.
    const std::int64_t months = (state.month + 8) % 12 + 1;
    const std::int32_t ox = draw(city, state, 0, 127);
    const std::int32_t oy = draw(city, state, 0, 127);

    // Which categories the player owns on each cell, so that a visit tests one word.
    const Subsidiaries& owned = cs.subsidiaries;
    // One bit per category, which limits the categories to 32. Looking through the owned list on
    // every visit would cost far more.
    std::vector<std::uint32_t> owned_at(transport::MapLayers::cells);
    for (std::uint32_t c = 0; c < Subsidiaries::categories; ++c) {
        const std::uint32_t first = owned.first_of(c);
        for (std::uint32_t k = first; k < first + owned.count[c] && k < Subsidiaries::capacity; ++k)
            if (owned.x[k] < 128 && owned.y[k] < 128) owned_at[owned.y[k] * 128u + owned.x[k]] |= 1u << c;
    }

    std::uint32_t listed = 0;
    // The inner loops jump 16 cells at a time, so each step of the outer pair visits 64 cells
    // spread over the map, and all 16,384 cells come up once. Offers are therefore not taken from
    // one corner when a category fills early.
    for (std::int32_t a = 0; a < 16; ++a)
        for (std::int32_t b = 0; b < 16; ++b)
            for (std::int32_t kx = 0; kx < 128; kx += 16) {
                // The mask wraps at the map edge: 15 + 112 + 100 = 227 becomes 99.
                const std::int32_t x = (a + kx + ox) & 127;
                for (std::int32_t ky = 0; ky < 128; ky += 16) {
                    const std::int32_t y = (b + ky + oy) & 127;
                    // Leaves out a few cells at random before the turnover is worked out.
                    if (draw(city, state, 0, 60) <= 1) continue;
                    std::int32_t category = -1;
                    const std::int32_t t = turnover(city, state, x, y, category);
                    if (category < 0 || category >= static_cast<std::int32_t>(Subsidiaries::categories) || t < 0)
                        continue;
                    const auto c = static_cast<std::size_t>(category);
                    if (cs.offer_count[c] >= offer_limit ||
                        (owned_at[static_cast<std::size_t>(y * 128 + x)] >> c & 1u) != 0)
                        continue;
                    SubsidiaryOffer& offer = cs.offers[c][cs.offer_count[c]];
                    offer.x = static_cast<std::uint8_t>(x);
                    offer.y = static_cast<std::uint8_t>(y);
                    // The yearly figure is scaled to the months counted so far: 1200 in month 6
                    // gives 300.
                    offer.turnover = static_cast<std::int16_t>(t * months / 12);
                    offer.second = static_cast<std::int16_t>(draw(city, state, 45, 145) * std::int64_t{t});
                    ++cs.offer_count[c];
                    ++listed;
                }
            }

    // Every slot gets a mark, filled or not.
    for (auto& category : cs.offers)
        for (SubsidiaryOffer& offer : category)
            offer.mark = static_cast<std::uint8_t>(draw(city, state, 0, 20));
    for (std::uint8_t& mark : cs.entry_marks)
        mark = static_cast<std::uint8_t>(draw(city, state, 0, 20));
    VLM_LOG("city", debug, "subsidiary market list: origin ({}, {}), {} entries", ox, oy, listed);
    return listed;
}

} // namespace vlm::sim::city
