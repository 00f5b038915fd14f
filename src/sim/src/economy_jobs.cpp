/*
 * Runs the scheduled economy work: hourly picks jobs by the hour, and daily handles the change of
 * day, month and fiscal year. The order within daily carries meaning: results are booked and
 * assets valued, the annual report reads the closing year, the running totals roll, and upkeep and
 * the balance sheet then belong to the new day. Several amounts pass through mod hooks before they
 * touch cash, and outcomes are announced through raise. Land is valued one map row an hour, with
 * the progress kept in the state.
 */
#include <algorithm>
#include <limits>

#include <vlm/core/log.hpp>
#include <vlm/sim/bank.hpp>
#include <vlm/sim/clock.hpp>
#include <vlm/sim/economy.hpp>
#include <vlm/sim/mod_hooks.hpp>

namespace vlm::sim::economy {

namespace {

bool first_of_month(const GameState& state) {
    return state.day == 1;
}
bool fiscal_new_year(const GameState& state) {
    return state.day == 1 && state.month == 4;
}

/// A month's turnover and costs in cash units; the product is taken in 64 bits and clamped where the
/// original's 32-bit product could wrap.
std::int32_t hundredfold(std::int64_t value) {
    return clamp_i32(value * 100);
}

// Books turnover as income and turnover minus result as expense, so cash changes by the result:
// turnover 50 and result 20 book 5000 and 3000, a gain of 2000. A hook may replace the result but
// not the turnover. A loss makes the expense larger than the income.
void book_subsidiary_results(GameState& state, World& world, const RuleOptions& options) {
    std::vector<SubsidiaryMonth> results;
    world.subsidiary_month_results(results);
    for (std::size_t i = 0; i < results.size(); ++i) {
        const std::int64_t turnover = results[i].turnover;
        const std::int64_t result = hooks::filter(options, HookId::economy_monthly_result, results[i].profit,
                                                  {static_cast<std::int64_t>(i), turnover}, state);
        book_income(state, Category::subsidiaries, hundredfold(turnover));
        book_expense(state, Category::subsidiaries, hundredfold(turnover - result));
    }
}

void annual_report(GameState& state, World& world, std::vector<Event>& events, const RuleOptions& options) {
    balance_sheet_update(state, options);
    const std::int32_t expenses = state.year_expenses[11];
    const auto profit =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(state.revenue[11]) - static_cast<std::uint32_t>(expenses));
    // Picks 109 for a loss, 110 for a profit of at least a tenth of expenses and 111 for a smaller
    // one: with expenses of 1000000, a profit of 100000 gives 110 and 99999 gives 111.
    const std::int32_t text = profit < 0 ? 109 : (profit >= expenses / 10 ? 110 : 111);
    VLM_LOG("sim", debug, "annual report: profit={} expenses={} text={:#x}", profit, expenses, text);
    raise(events, options, Event{EventKind::annual_report, profit, text});
    world.on_fiscal_year_close(state);
}

void open_fiscal_year(GameState& state, const RuleOptions& options) {
    accounts_roll(state, static_cast<unsigned>(Period::year));
    const std::int32_t liabilities = state.liabilities[11];
    const auto due = static_cast<std::int32_t>(static_cast<std::uint32_t>(liabilities) -
                                               static_cast<std::uint32_t>(state.loans_total));
    state.tax_due =
        clamp_i32(hooks::filter(options, HookId::economy_tax_due, due, {liabilities, state.loans_total}, state));
    VLM_LOG("sim", debug, "tax due fixed: {} (liabilities {} - loans {})", state.tax_due, liabilities,
            state.loans_total);
    std::copy_backward(state.population.begin(), state.population.end() - 1, state.population.end());
    // Clears columns 0 to 10; column 11, which the annual report and the tax due are taken from,
    // is kept.
    for (std::size_t c = 0; c < 11; ++c) {
        state.aktiva[c] = 0;
        state.year_expenses[c] = 0;
        state.liabilities[c] = 0;
        state.capital[c] = 0;
        state.revenue[c] = 0;
    }
    // These counters feed the year's revenue and expenses in balance_sheet_update, so they restart
    // together with the rolled year totals.
    state.subsidiary_sales = 0;
    state.interest_income = 0;
    state.park_investment = 0;
    state.purchase_expenses = 0;
    state.interest_paid = 0;
}

} // namespace

void raise(std::vector<Event>& events, const RuleOptions& options, Event event) {
    events.push_back(event);
    // The event list is filled whether or not mods are present. Code that pushes to the list
    // directly would bypass the mods.
    if (options.mod_hooks != nullptr) hooks::post_sim_event(*options.mod_hooks, event);
}

void hourly(GameState& state, World& world, Rng& rng, std::vector<Event>& events, const RuleOptions& options) {
    VLM_LOG_SCOPE("sim_hourly", "date={}-{}-{} hour={} cash={}", state.year, state.month, state.day, state.hour,
                  state.cash);
    switch (state.hour) {
    case 0:
        state.day_type = clock::day_type(state, options);
        break;
    case 9:
        tax_payment_9h(state, events, options);
        break;
    case 10:
        // When 1 July falls on weekday 1, the market event comes first, so dividends work with
        // whatever it has changed in the state.
        if (state.weekday == 1) world.on_market_event(state);
        if (state.month == 7 && state.day == 1) dividends(state, events, options);
        break;
    case 11:
        if (state.day == 24) deposit_interest(state, events, options);
        bank::process_loans_11h(state, events, options);
        break;
    case 22:
        economy_index_drift(state, rng, options);
        break;
    default:
        break;
    }
    land_valuation_row(state, world, options);
    world.on_hour(state);
}

void daily(GameState& state, World& world, std::vector<Event>& events, const RuleOptions& options) {
    VLM_LOG_SCOPE("sim_daily", "date={}-{}-{} cash={}", state.year, state.month, state.day, state.cash);
    if (first_of_month(state)) {
        if (options.tweak_monthly_payment && !state.new_game_setup && !state.no_report) {
            const std::int64_t before = state.cash;
            state.cash = state.saturated_cash(options.tweak_monthly_payment_amount);
            VLM_LOG("sim", debug, "tweak.monthly_payment: cash {} -> {}", before, state.cash);
        }
        // Comes before the rolls below, so the results count towards the day, month and year being
        // closed. The valuation follows at once because the annual report's balance reads the
        // asset values.
        book_subsidiary_results(state, world, options);
        assets_monthly_valuation(state, world, options);
    }
    // Must precede open_fiscal_year, which restarts the year totals and counters from zero.
    if (fiscal_new_year(state) && !state.new_game_setup && !state.no_report)
        annual_report(state, world, events, options);
    world.on_daily_start(state);
    accounts_roll(state, static_cast<unsigned>(Period::day));
    if (state.weekday == 5) world.on_weekday5(state);
    if (state.day == 20) land_valuation_start(state);
    if (first_of_month(state)) {
        world.on_month_start(state);
        const int step = world.learning_mode() ? 4 : 3;
        state.sales_counter = static_cast<std::int16_t>(std::max(state.sales_counter - step, 0));
        accounts_roll(state, static_cast<unsigned>(Period::month));
        if (fiscal_new_year(state)) open_fiscal_year(state, options);
    }
    // Placed after the rolls, so upkeep belongs to the new day and, on the first, to the new
    // month. The balance sheet comes last in order to include it and to let min_cash see the
    // lowered cash.
    station_upkeep(state, options);
    balance_sheet_update(state, options);
}

// Outside April to June a pending tax is dropped; inside, it is collected once, on 1 June, even
// when cash does not cover it. tweak_no_tax skips the payment and its event, but the due amount is
// cleared all the same.
void tax_payment_9h(GameState& state, std::vector<Event>& events, const RuleOptions& options) {
    if (state.month < 4 || state.month > 6) {
        state.tax_due = 0;
        return;
    }
    if (state.month != 6 || state.day != 1) return;
    const std::int32_t amount =
        clamp_i32(hooks::filter(options, HookId::economy_tax_pay, state.tax_due, {state.tax_due, state.cash}, state));
    if (options.tweak_no_tax) {
        VLM_LOG("sim", debug, "tax: tweak.no_tax, due {} not paid", amount);
    } else {
        if (amount > state.cash && !options.fix_economy_no_milestone_marker) state.milestone_level = 16;
        const std::int64_t before = state.cash;
        state.cash = state.cash_plus(-std::int64_t{amount}, options.fix_economy_saturating_cash);
        VLM_LOG("sim", debug, "tax paid: due={} cash {} -> {}", amount, before, state.cash);
        raise(events, options, Event{EventKind::tax_paid, amount, 0});
    }
    state.tax_due = 0;
}

// Pays interest on the lowest cash recorded since the last payout, not on the present balance: a
// low of 400000 with divisor 100 gives 4000 even if cash now stands at a million. A negative low
// yields negative interest, which reduces cash.
void deposit_interest(GameState& state, std::vector<Event>& events, const RuleOptions& options) {
    const std::int64_t divisor = std::max(options.params.economy_interest_divisor, 1);
    const std::int32_t interest = clamp_i32(hooks::filter(
        options, HookId::economy_deposit_interest, clamp_i32(state.min_cash / divisor), {state.min_cash}, state));
    VLM_LOG("sim", debug, "deposit interest: min_cash={} interest={} cash={}", state.min_cash, interest, state.cash);
    state.cash = state.cash_plus(interest, options.fix_economy_saturating_cash);
    // With bankruptcy switched off, overdraft interest is stored as a positive expense; otherwise
    // a negative amount lowers interest_income.
    if (interest < 0 && options.tweak_no_bankruptcy) {
        const std::int64_t overdraft = -std::int64_t{interest};
        VLM_LOG("sim", debug, "overdraft interest: {} booked as interest expense", overdraft);
        state.interest_paid = state.money_plus(state.interest_paid, overdraft);
    } else {
        state.interest_income = state.money_plus(state.interest_income, interest);
    }
    state.min_cash = 0;
    raise(events, options, Event{EventKind::interest_paid, interest, 0});
}

void dividends(GameState& state, std::vector<Event>& events, const RuleOptions& options) {
    const RuleParams& params = options.params;
    std::int32_t total = 0;
    for (std::size_t company = 0; company < state.shares_held.size(); ++company) {
        const std::uint16_t held = state.shares_held[company];
        if (held == 0) continue;
        const std::uint16_t price = state.share_price[company];
        const std::uint16_t last = state.last_price[company];
        // Without the option the difference is taken in unsigned 16 bits: a fall from 100 to 90
        // counts as 65526, with it as -10.
        const std::int64_t change = options.fix_economy_dividend_signed_change
                                        ? std::int64_t{price} - last
                                        : static_cast<std::uint16_t>(price - last);
        const std::int64_t unclamped =
            change / std::max(params.economy_dividend_divisor, 1) + params.economy_dividend_base;
        // Applies the lower bound first and then tests the unbounded rate against the upper one,
        // so the maximum wins if the two limits cross. The hook runs afterwards and may leave the
        // range.
        std::int64_t rate = std::max<std::int64_t>(unclamped, params.economy_dividend_rate_min);
        if (unclamped > params.economy_dividend_rate_max) rate = params.economy_dividend_rate_max;
        rate = hooks::filter(options, HookId::economy_dividend_rate, rate,
                             {static_cast<std::int64_t>(company), price, last}, state);
        // 64-bit product: a high rate and many shares overflow the original's 32 bits.
        const std::int32_t dividend = clamp_i32(rate * params.economy_dividend_per_share * held / 100);
        VLM_LOG("sim", trace, "dividend company={} held={} price={} price2={} r={} -> {}", company, held, price, last,
                rate, dividend);
        total = state.money_plus(total, dividend);
    }
    VLM_LOG("sim", debug, "dividends total={} cash={}", total, state.cash);
    state.cash = state.cash_plus(total, options.fix_economy_saturating_cash);
    // Dividends share this counter with deposit interest, so the balance sheet counts them as
    // revenue without a booking in the income rows.
    state.interest_income = state.money_plus(state.interest_income, total);
    raise(events, options, Event{EventKind::dividends_paid, total, 0});
}

void economy_index_drift(GameState& state, Rng& rng, const RuleOptions& options) {
    const RuleParams& params = options.params;
    const auto key = static_cast<std::uint16_t>(state.hour * clock::ticks_per_hour + state.sub_tick);
    const std::int32_t r = rng.random_range(1, 100, key);
    const std::int16_t before = state.economy_index;
    if (r > params.economy_index_drift_threshold) {
        // At r = 90 the step is +20 by default, -30 in phases 0 and 1, and -10 in phases 2 and 3.
        // All three formulas reach 0 at r = 100, so the largest moves come just above the
        // threshold.
        std::int32_t step = 200 - 2 * r;
        if (state.economy_phase <= 1)
            step = 3 * r - 300;
        else if (state.economy_phase <= 3)
            step = r - 100;
        const std::int32_t unclamped = state.economy_index + step;
        std::int32_t index = std::max(unclamped, params.economy_index_min);
        if (unclamped > params.economy_index_max) index = params.economy_index_max;
        state.economy_index = static_cast<std::int16_t>(index);
    }
    VLM_LOG("sim", debug, "economy index drift: r={} phase={} index {} -> {}", r, state.economy_phase, before,
            state.economy_index);
}

void land_valuation_start(GameState& state) {
    VLM_LOG("sim", debug, "land valuation starts (day {} month {} year {})", state.day, state.month, state.year);
    state.valuation_running = true;
    state.valuation_sum = 0;
    state.valuation_row = 0;
}

void land_valuation_row(GameState& state, World& world, const RuleOptions& options) {
    if (!state.valuation_running) return;
    const std::int64_t value = world.land_row_value(state.valuation_row);
    state.valuation_sum = static_cast<std::int32_t>(std::clamp(state.valuation_sum + value, account_min, account_max));
    VLM_LOG("sim", trace, "land row {} value {} sum {}", state.valuation_row, value, state.valuation_sum);
    ++state.valuation_row;
    // Covers rows 0 to 126, or 0 to 127 with the option. At one row an hour that takes a little
    // over five days, so a scan begun on day 20 ends around day 25. This function replaces
    // land_holdings only at the end, so the old figure stands meanwhile.
    if (state.valuation_row >= (options.fix_land_last_row ? 128 : 127)) {
        state.land_holdings = state.valuation_sum;
        state.valuation_running = false;
        VLM_LOG("sim", debug, "land valuation done: land={} ({}-{}-{} {}:00)", state.land_holdings, state.year,
                state.month, state.day, state.hour);
    }
}

void station_upkeep(GameState& state, const RuleOptions& options) {
    const RuleParams& params = options.params;
    std::int64_t stations = 0;
    for (const StationSummary& station : state.station_summaries) {
        if (station.in_use == 0) continue;
        std::int32_t upkeep =
            (station.size & 0x40) ? params.economy_upkeep_station_large : params.economy_upkeep_station_small;
        // Both bits of a pair must be set for the extra charge; a station with both pairs complete
        // pays it twice.
        if ((station.flags & 0x30) == 0x30) upkeep += params.economy_upkeep_station_extra;
        if ((station.flags & 0xC00) == 0xC00) upkeep += params.economy_upkeep_station_extra;
        book_expense(state, Category::trains, upkeep);
        stations += upkeep;
    }
    std::int64_t stops = 0;
    for (std::size_t i = 0; i < state.stop_summaries.size(); ++i) {
        if (state.stop_summaries[i].in_use == 0) continue;
        // Without the option the kind is read from the station with the same index as the stop, so
        // station_summaries must be at least as long as stop_summaries.
        const std::uint8_t kind =
            options.fix_economy_stop_upkeep_size ? state.stop_summaries[i].size : state.station_summaries[i].size;
        const std::int32_t upkeep = (kind & 0x40) ? params.economy_upkeep_stop_large : params.economy_upkeep_stop_small;
        book_expense(state, Category::buses, upkeep);
        stops += upkeep;
    }
    VLM_LOG("sim", debug, "station_upkeep stations={} stops={} cash={}", stations, stops, state.cash);
}

} // namespace vlm::sim::economy
