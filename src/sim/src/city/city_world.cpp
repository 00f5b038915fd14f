/*
 * Routes the game's clock and event callbacks to the city's steps and to the wrapped world inner_.
 * Handlers that run city steps bind the passed state first, because the valuation hooks take no
 * state and work on the bound one. Whether inner_ runs before or after the city's part differs by
 * event, and that order is part of the behaviour.
 */
#include <vlm/sim/city/city_world.hpp>

#include <vlm/core/log.hpp>
#include <vlm/sim/city/growth.hpp>
#include <vlm/sim/city/land.hpp>
#include <vlm/sim/city/market.hpp>
#include <vlm/sim/city/news.hpp>
#include <vlm/sim/city/planes.hpp>
#include <vlm/sim/city/ships.hpp>
#include <vlm/sim/city/subsidiaries.hpp>
#include <vlm/sim/currency.hpp>
#include <vlm/sim/mod_hooks.hpp>
#include <vlm/sim/transport/network.hpp>

namespace vlm::sim::city {

namespace {

/// The news of the year's result, the win-cash news, and the hour of the daily share prices.
constexpr unsigned news_good_year = 54, news_loss_year = 116, news_win_cash = 58;
constexpr std::uint16_t share_price_hour = 4;
/// The news of June whose year stops moving at year 999.
constexpr std::uint16_t frozen_news_year_limit = 1000;
/// The balance-sheet column of the closing fiscal year's totals.
constexpr std::size_t fiscal_year_column = 11;

const RuleOptions& rules_of(const City& city) {
    return city.network->rules;
}

} // namespace

// The fallback is one static object shared by all calls, so anything written to it persists into
// later calls.
GameState& CityWorld::bound(GameState* state) {
    static GameState defaults;
    if (state) return *state;
    VLM_LOG("city", error, "CityWorld: a valuation hook ran before any GameState was bound; using defaults");
    return defaults;
}

int CityWorld::land_row_value(unsigned row) {
    return city::land_row_value(*city_, row);
}

std::uint16_t CityWorld::vehicle_price(std::uint8_t model) {
    return inner_->vehicle_price(model);
}

int CityWorld::subsidiary_value_total() {
    return value_total(*city_, bound(bound_));
}

void CityWorld::subsidiary_month_results(std::vector<SubsidiaryMonth>& results) {
    month_results(*city_, bound(bound_), results);
}

// The inner world goes first, then the shares, and only then the hook event, so subscribers see
// the week's stock step already done. The news runs last.
void CityWorld::on_weekly(GameState& state) {
    bind(state);
    VLM_LOG_SCOPE("city_weekly", "date={}-{}-{}", state.year, state.month, state.day);
    inner_->on_weekly(state);
    stock_weekly(*city_, state);
    ModHooks* hooks = rules_of(*city_).mod_hooks;
    if (hooks && hooks->subscribed(HookId::market_weekly)) hooks::post_event(*hooks, HookId::market_weekly, {});
    news_countdowns(*city_, state);
    news_weekly(*city_, state);
}

void CityWorld::on_new_month(GameState& state) {
    bind(state);
    news_monthly(*city_, state);
}

void CityWorld::on_season_changed(GameState& state) {
    bind(state);
}

// Each call while the year is held brings the due year one closer: 1002 becomes 1001, and at 999
// it stops. The reference writes straight into the city state.
void CityWorld::on_year_frozen(GameState& state) {
    bind(state);
    inner_->on_year_frozen(state);
    std::uint16_t& year = city_->state.news28_year;
    if (year >= frozen_news_year_limit) {
        --year;
        VLM_LOG("city", info, "year frozen at 999: news 0x28 now due in June of year {}", year);
    }
}

void CityWorld::on_win_cash_reached(GameState& state) {
    bind(state);
    inner_->on_win_cash_reached(state);
    news_event(*city_, state, news_win_cash);
}

// Both must hold: a currency marked for the learning scenario, and scenario 1.
bool CityWorld::learning_mode() {
    return currency_info(rules_of(*city_).params.economy_currency).learning_scenario && city_->state.scenario == 1;
}

// Share prices move once, at hour 4, and only on days of type 0. Towers, city blocks and news run
// every hour, forests on odd hours, and factories on the odd hours from 9 to 19.
void CityWorld::on_hour(GameState& state) {
    bind(state);
    if (state.hour == share_price_hour && state.day_type == 0) stock_prices_daily(*city_, state);
    tower_storeys_hourly(*city_);
    if (state.hour % 2 == 1) {
        forest_hourly(*city_);
        // Called in both branches so that on odd hours it falls between the forests and the
        // factories.
        city_block_update_hourly(*city_, state);
        if (state.hour >= 9 && state.hour <= 19) factory_production(*city_, state);
    } else {
        city_block_update_hourly(*city_, state);
    }
    news_hourly(*city_, state);
}

void CityWorld::on_market_event(GameState& state) {
    bind(state);
    stock_broker_event(*city_, state);
}

void CityWorld::on_daily_start(GameState& state) {
    inner_->on_daily_start(state);
}

// Works on the game state alone; the city is not passed.
void CityWorld::on_weekday5(GameState& state) {
    bind(state);
    close_share_week(state);
}

void CityWorld::on_month_start(GameState& state) {
    inner_->on_month_start(state);
}

// The city closes its books before the two totals are read, and inner_ closes the year only after
// them.
void CityWorld::on_fiscal_year_close(GameState& state) {
    bind(state);
    close_fiscal_year(*city_);
    // Both figures are 32-bit; their difference is not, so it is formed in 64 bits.
    const std::int64_t expenses = state.year_expenses[fiscal_year_column];
    const std::int64_t profit = std::int64_t{state.revenue[fiscal_year_column]} - expenses;
    // The threshold is a tenth of expenses, rounded down. With expenses of 1005, a profit of 100
    // is good news and 99 brings none. Zero revenue and zero expenses also count as a good year.
    if (profit < 0)
        news_event(*city_, state, news_loss_year);
    else if (profit >= expenses / 10)
        news_event(*city_, state, news_good_year);
    inner_->on_fiscal_year_close(state);
}

void CityWorld::on_vehicle_step(GameState& state, unsigned slot) {
    bind(state);
    inner_->on_vehicle_step(state, slot);
    // The queue is taken out before the loop, so that events added to the network while news is
    // raised do not disturb the iteration. They wait for the next step.
    std::vector<Event> pending = std::move(city_->network->events);
    city_->network->events.clear();
    for (const Event& event : pending) {
        city_->events.push_back(event);
        // For a blocked vehicle, a carries the news number, and zero or less means no news.
        if (event.kind == EventKind::vehicle_blocked && event.a > 0)
            news_event(*city_, state, static_cast<unsigned>(event.a));
    }
}

// The city's planes move before inner_ gets the tick, the reverse of on_vehicle_step.
void CityWorld::on_planes_tick(GameState& state) {
    bind(state);
    planes_tick(*city_, state);
    inner_->on_planes_tick(state);
}

void CityWorld::on_ships_tick(GameState& state) {
    bind(state);
    ships_tick(*city_, state);
    inner_->on_ships_tick(state);
}

void CityWorld::on_projects_tick(GameState& state) {
    inner_->on_projects_tick(state);
}

void CityWorld::on_town_growth(GameState& state) {
    bind(state);
    town_growth_step(*city_, state);
}

void CityWorld::on_new_game_list(GameState& state) {
    bind(state);
    subsidiary_market_list(*city_, state);
}

// The same step as the daily one in on_hour, but without its hour and day test.
void CityWorld::on_new_game_prices(GameState& state) {
    bind(state);
    stock_prices_daily(*city_, state);
}

void CityWorld::on_new_game_shares(GameState& state) {
    bind(state);
    CityState& city = city_->state;
    // The holder is set before the weekly stock step, and the offered volumes are scaled after it,
    // so the logged volume is the scaled one.
    city.outside_holder = scenario_outside_holder(city.scenario, rules_of(*city_).params);
    stock_weekly(*city_, state);
    scale_offered_for_scenario(*city_);
    VLM_LOG("city", debug, "new game: outside holder {} R-IX volume {} (scenario {})", city.outside_holder,
            city.offered[0], city.scenario);
}

} // namespace vlm::sim::city
