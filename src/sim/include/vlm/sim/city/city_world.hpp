#pragma once
#include <cstdint>
#include <vector>

#include <vlm/sim/city/city.hpp>
#include <vlm/sim/world.hpp>

namespace vlm::sim::city {

/// The city's part of the world: turns the clock's, the economy's and the tick's operations into the
/// city's jobs in a fixed order, forwarding to the next world (the transport world) where that world
/// has work of its own. Holds the city and the next world without owning them.
///
/// The operations that carry a game state remember it, so that the two value queries without one
/// (the subsidiaries' total value and their month results) read the state of the last such call.
class CityWorld final : public World {
public:
    CityWorld(City* city, World* inner) : city_(city), inner_(inner) {}

    int land_row_value(unsigned row) override;
    std::uint16_t vehicle_price(std::uint8_t model) override;
    int subsidiary_value_total() override;
    void subsidiary_month_results(std::vector<SubsidiaryMonth>& results) override;
    void on_weekly(GameState& state) override;
    void on_new_month(GameState& state) override;
    void on_season_changed(GameState& state) override;
    void on_year_frozen(GameState& state) override;
    void on_win_cash_reached(GameState& state) override;
    bool learning_mode() override;
    void on_hour(GameState& state) override;
    void on_market_event(GameState& state) override;
    void on_daily_start(GameState& state) override;
    void on_weekday5(GameState& state) override;
    void on_month_start(GameState& state) override;
    void on_fiscal_year_close(GameState& state) override;
    void on_vehicle_step(GameState& state, unsigned slot) override;
    void on_planes_tick(GameState& state) override;
    void on_ships_tick(GameState& state) override;
    void on_projects_tick(GameState& state) override;
    void on_town_growth(GameState& state) override;
    void on_new_game_list(GameState& state) override;
    void on_new_game_prices(GameState& state) override;
    void on_new_game_shares(GameState& state) override;

    /// The state of the last operation that carried one; null before the first.
    const GameState* bound_state() const { return bound_; }
    /// The pointed-to state, or, for null, one default state of the process (logged as an error).
    static GameState& bound(GameState* state);

private:
    void bind(GameState& state) { bound_ = &state; }

    City* city_;
    World* inner_;
    GameState* bound_ = nullptr;
};

} // namespace vlm::sim::city
