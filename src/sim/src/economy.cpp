/*
 * Does the bookkeeping: moves cash, keeps running totals with their history, values the company's
 * assets and derives a balance sheet. prepare_tick has to copy the limits into the state before
 * bookings, since the booking functions receive no options. Bookings feed the year totals, the
 * monthly valuation fills the asset fields, and balance_sheet_update reads both, so an old
 * valuation carries over into the balance. Sums run in 64 bits and are then clamped or cut to the
 * width of their field.
 */
#include <vlm/sim/economy.hpp>

#include <algorithm>
#include <limits>

#include <vlm/core/log.hpp>
#include <vlm/sim/currency.hpp>

namespace vlm::sim::economy {

namespace {

constexpr std::int64_t i32_min = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t i32_max = std::numeric_limits<std::int32_t>::max();

std::int64_t account_clamp(std::int64_t value) {
    return std::clamp(value, account_min, account_max);
}

/// A 64-bit amount in a 32-bit field: clamped while saturating, else its low 32 bits.
std::int64_t to_i32(std::int64_t value, bool saturating) {
    if (saturating) return std::clamp(value, i32_min, i32_max);
    // Keeps the low 32 bits: 3000000000 becomes -1294967296 here, while the clamping branch gives
    // 2147483647. The result stays 64-bit for further arithmetic, so callers cast it when storing.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(value)));
}

// Takes the cash change apart from the booked amount, because an expense lowers cash but is stored
// as a positive total.
void book(GameState& state, Category category, std::int64_t cash_delta, std::int32_t amount,
          std::array<std::array<std::int32_t, 36>, 3>& rows) {
    state.cash = state.saturated_cash(cash_delta);
    auto& row = rows[static_cast<std::size_t>(category) % 3];
    for (std::size_t period = 0; period < 3; ++period) {
        // A row is three blocks of 12 entries starting at 0, 12 and 24; the first entry of each
        // block is the running total, the other 11 its history. One booking counts in all three
        // blocks.
        std::int32_t& entry = row[period * 12];
        entry = static_cast<std::int32_t>(account_clamp(std::int64_t{entry} + amount));
    }
}

} // namespace

void prepare_tick(GameState& state, const RuleOptions& options) {
    state.cash_ceiling = options.cash_limit();
    // The floor is held at or below the ceiling, so a rule minimum above the cash limit cannot
    // produce an inverted range.
    state.cash_floor = std::min<std::int64_t>(options.params.economy_cash_min, state.cash_ceiling);
    state.saturating = options.saturating_money();
}

void book_income(GameState& state, Category category, std::int32_t amount) {
    VLM_LOG("sim", trace, "book_income cat={} v={} cash={}", static_cast<int>(category), amount, state.cash);
    book(state, category, amount, amount, state.income);
}

void book_expense(GameState& state, Category category, std::int32_t amount) {
    VLM_LOG("sim", trace, "book_expense cat={} v={} cash={}", static_cast<int>(category), amount, state.cash);
    book(state, category, -std::int64_t{amount}, amount, state.expenses);
}

void accounts_roll(GameState& state, unsigned period) {
    if (period > 2) {
        VLM_LOG("sim", fatal, "accounts_roll: invalid period {} (year {} month {} day {})", period, state.year,
                state.month, state.day);
        return;
    }
    VLM_LOG("sim", trace, "accounts_roll period={} cash={}", period, state.cash);
    auto& history = state.cash_hist[period];
    // Shifts from the end towards the start; the ranges overlap, and a forward copy would spread
    // the newest entry over the whole history. The oldest value drops out.
    std::copy_backward(history.begin(), history.end() - 1, history.end());
    history[0] = state.cash;
    for (auto* rows : {&state.income, &state.expenses})
        for (auto& row : *rows) {
            auto* ages = row.data() + period * 12;
            std::copy_backward(ages, ages + 11, ages + 12);
            ages[0] = 0;
        }
}

// Scales the price by the number of cars, with two as the neutral point, then applies 333 /
// divisor. Price 3000, model 10, 5 cars and divisor 4 give 3000 + 3 * 3000 / 3 = 6000, then
// 499500, and 299700 in sell mode. Fewer than two cars lower the value. Each division truncates,
// so the order of the steps affects the result.
std::int64_t vehicle_value(std::uint16_t price, std::uint8_t model, std::uint8_t cars, bool sell_mode,
                           std::int32_t divisor) {
    const std::int64_t step = model < 33 ? 3 : 6;
    std::int64_t v = price + (std::int64_t{cars} - 2) * price / step;
    v = v * 333 / (divisor == 0 ? 1 : divisor);
    if (sell_mode) v = v * 6 / 10;
    return v;
}

void assets_monthly_valuation(GameState& state, World& world, const RuleOptions& options) {
    VLM_LOG_SCOPE("assets_monthly_valuation", "date={}-{}-{} cash={}", state.year, state.month, state.day, state.cash);
    const RuleParams& params = options.params;

    std::int64_t shares = 0;
    std::uint16_t held_total = 0;
    for (std::size_t i = 0; i < state.shares_held.size(); ++i) {
        shares = account_clamp(shares + std::int64_t{state.shares_held[i]} * state.share_price[i]);
        // Wraps at 16 bits and is then stored as signed: 40000 shares in total appear as -25536.
        held_total = static_cast<std::uint16_t>(held_total + state.shares_held[i]);
    }
    state.portfolio_value = static_cast<std::int32_t>(account_clamp(shares));
    state.total_shares_held = static_cast<std::int16_t>(held_total);

    // The month's sum is held in the account range like every other running sum here; the bank keeps
    // its own wrapping sum in the same field after each change until the next valuation.
    std::int64_t loans = 0;
    for (const Loan& loan : state.loans)
        loans = account_clamp(loans + loan.amount);
    state.loans_total = static_cast<std::int32_t>(loans);

    // Takes over the sum of the hourly land scan. The scan starts on day 20 and handles one row an
    // hour, so it has normally finished by the first of the month.
    state.land_holdings = state.valuation_sum;

    std::int64_t buildings = 0;
    for (const StationSummary& station : state.station_summaries) {
        if (station.in_use == 0) continue;
        std::int64_t value =
            (station.size & 0x40) ? params.economy_value_station_large : params.economy_value_station_small;
        // The 0x1000 flag wins over 0x40: a station with both counts three times its base value,
        // not six.
        if (station.flags & 0x1000)
            value *= 3;
        else if (station.flags & 0x40)
            value *= 2;
        buildings = account_clamp(buildings + value);
    }
    for (const StopSummary& stop : state.stop_summaries)
        if (stop.in_use != 0)
            buildings = account_clamp(
                buildings + ((stop.size & 0x0F) ? params.economy_value_stop_built : params.economy_value_stop_plain));
    state.asset_values[0] = static_cast<std::int32_t>(account_clamp(buildings));

    const bool sell_mode = state.train_sell_mode != 0 && !options.fix_economy_vehicle_value_sell_mode;
    const auto divisor = static_cast<std::int32_t>(price_divisor(params));
    std::int64_t vehicles = 0;
    for (const VehicleSummary& vehicle : state.vehicle_summaries) {
        if (vehicle.type == 0) continue;
        const std::int64_t value =
            vehicle_value(world.vehicle_price(vehicle.type), vehicle.type, vehicle.cars, sell_mode, divisor);
        vehicles = account_clamp(vehicles + static_cast<std::int32_t>(static_cast<std::uint32_t>(value)));
    }
    state.asset_values[1] = static_cast<std::int32_t>(account_clamp(vehicles));
    state.asset_values[2] = world.subsidiary_value_total();

    VLM_LOG("sim", debug, "assets: land={} buildings={} vehicles={} subsidiaries={} shares={} loans={} (held {})",
            state.land_holdings, state.asset_values[0], state.asset_values[1], state.asset_values[2],
            state.portfolio_value, state.loans_total, state.total_shares_held);
}

void balance_sheet_update(GameState& state, const RuleOptions& options) {
    VLM_LOG_SCOPE("balance_sheet_update", "date={}-{}-{} cash={}", state.year, state.month, state.day, state.cash);
    if (state.month < 1 || state.month > 12) {
        VLM_LOG("sim", fatal, "balance_sheet_update: invalid month {} (year {} day {} cash {})", state.month,
                state.year, state.day, state.cash);
        return;
    }
    const bool sat = state.saturating;
    const bool wide = options.tweak_cash_64bit;
    const unsigned c = balance_column(state.month);

    std::int64_t revenue = std::int64_t{state.subsidiary_sales} + state.interest_income;
    std::int64_t expenses = std::int64_t{state.park_investment} + state.purchase_expenses + state.interest_paid;
    for (std::size_t cat = 0; cat < 3; ++cat) {
        revenue += state.income[cat][24];
        expenses += state.expenses[cat][24];
    }
    state.revenue[c] = static_cast<std::int32_t>(to_i32(revenue, sat));
    state.year_expenses[c] = static_cast<std::int32_t>(to_i32(expenses, sat));
    // When saturating, the result comes from the unclamped sums: 3000000000 against 2500000000
    // gives 500000000 although both stored fields read 2147483647. Otherwise it is built from the
    // stored fields and wraps with them.
    state.year_result =
        static_cast<std::int32_t>(sat ? to_i32(revenue - expenses, true)
                                      : to_i32(std::int64_t{state.revenue[c]} - state.year_expenses[c], false));

    const std::int64_t valued = std::int64_t{state.land_holdings} + state.asset_values[0] + state.asset_values[1] +
                                state.asset_values[2] + state.portfolio_value;
    std::int64_t assets = state.cash + valued;
    if (!sat) assets = to_i32(assets, false);
    state.aktiva[c] = wide ? assets : to_i32(assets, sat);

    // A loss counts as zero profit, yet the minimum is still added. Raising the divisor to at
    // least 1 avoids a division by zero.
    const std::int64_t income_tax =
        std::max(state.year_result, 0) / std::max(options.params.economy_tax_income_divisor, 1) +
        std::int64_t{options.params.economy_tax_income_minimum};
    state.income_tax = static_cast<std::int32_t>(to_i32(income_tax, sat));

    // What remains is land, buildings and subsidiaries; cash, shares and vehicles are not part of
    // the wealth tax base.
    const std::int64_t wealth_base = to_i32(assets - state.portfolio_value - state.asset_values[1] - state.cash, sat);
    state.wealth_tax = static_cast<std::int32_t>(wealth_base / std::max(options.params.economy_tax_wealth_divisor, 1));

    // Contains both taxes and the loans, which is why the tax due is later obtained as liabilities
    // minus loans.
    const std::int64_t liabilities = std::int64_t{state.income_tax} + state.loans_total + state.wealth_tax;
    std::int64_t equity = 0;
    state.liabilities[c] = static_cast<std::int32_t>(to_i32(liabilities, sat));
    if (sat)
        equity = assets - liabilities;
    else
        equity = state.aktiva[c] - state.liabilities[c];

    if (wide) {
        state.profit = equity - state.share_capital;
        state.capital[c] = equity;
    } else {
        // The narrow form rebuilds the capital from the profit already cut to 32 bits, then
        // applies the same limit to that sum.
        const std::int64_t r = to_i32(equity - state.share_capital, sat);
        state.profit = r;
        state.capital[c] = to_i32(state.share_capital + r, sat);
    }

    // A stored 0 stands for no low recorded yet; deposit_interest resets the field after each
    // payout, so this tracks the lowest balance seen since then.
    if (state.min_cash == 0 || state.cash < state.min_cash) state.min_cash = state.cash;
    VLM_LOG("sim", debug,
            "balance col={} revenue={} expenses={} ytd={} aktiva={} income_tax={} wealth_tax={} liabilities={} "
            "profit={} min_cash={}",
            c, state.revenue[c], state.year_expenses[c], state.year_result, state.aktiva[c], state.income_tax,
            state.wealth_tax, state.liabilities[c], state.profit, state.min_cash);
}

} // namespace vlm::sim::economy
