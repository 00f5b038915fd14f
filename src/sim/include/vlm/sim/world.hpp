#pragma once
#include <cstdint>
#include <vector>

#include <vlm/sim/game_state.hpp>

namespace vlm::sim {

/// One subsidiary's result of a month, as the city reports it to the economy.
struct SubsidiaryMonth {
    std::int32_t turnover = 0;
    std::int32_t profit = 0; ///< the month's margin
    bool operator==(const SubsidiaryMonth&) const = default;
};

/// How the clock, the economy jobs and the tick reach the city and transport models without knowing
/// them. The models chain as decorators, each forwarding what it does not model to the next world;
/// every operation has a body here, so the base class is a complete world with no model attached.
class World {
public:
    virtual ~World();

    virtual int land_row_value(unsigned row);
    virtual std::uint16_t vehicle_price(std::uint8_t model);
    virtual int subsidiary_value_total();
    virtual void subsidiary_month_results(std::vector<SubsidiaryMonth>& results);
    virtual void on_weekly(GameState& state);
    virtual void on_new_month(GameState& state);
    virtual void on_season_changed(GameState& state);
    virtual void on_year_frozen(GameState& state);
    virtual void on_win_cash_reached(GameState& state);
    virtual bool learning_mode();
    virtual void on_hour(GameState& state);
    virtual void on_market_event(GameState& state);
    virtual void on_daily_start(GameState& state);
    virtual void on_weekday5(GameState& state);
    virtual void on_month_start(GameState& state);
    virtual void on_fiscal_year_close(GameState& state);
    virtual void on_vehicle_step(GameState& state, unsigned slot);
    virtual void on_planes_tick(GameState& state);
    virtual void on_ships_tick(GameState& state);
    virtual void on_projects_tick(GameState& state);
    virtual void on_town_growth(GameState& state);
    virtual void on_new_game_list(GameState& state);
    virtual void on_new_game_prices(GameState& state);
    virtual void on_new_game_shares(GameState& state);
};

/// The one shared world without models; it has no state, so every run in the process may use it.
World& default_world();

} // namespace vlm::sim
