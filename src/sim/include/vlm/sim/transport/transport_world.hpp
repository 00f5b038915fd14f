#pragma once
#include <cstdint>
#include <vector>

#include <vlm/sim/transport/network.hpp>
#include <vlm/sim/world.hpp>

namespace vlm::sim::transport {

/// The transport game's part of the world: steps the vehicles and the Super Projects, resets the
/// network's day, week and month figures and prices vehicles, and forwards the rest to the next world.
/// Holds the network and the next world without owning them.
class TransportWorld final : public World {
public:
    /// The extra buses 52..61 step right after the bus this many slots lower.
    static constexpr unsigned extra_bus_offset = static_cast<unsigned>(Network::first_extra_bus - Network::first_bus);

    TransportWorld(Network& network, World& next) : network_(network), next_(next) {}

    int land_row_value(unsigned row) override;
    std::uint16_t vehicle_price(std::uint8_t model) override;
    int subsidiary_value_total() override;
    void subsidiary_month_results(std::vector<SubsidiaryMonth>& results) override;
    void on_weekly(GameState& state) override;
    void on_new_month(GameState& state) override;
    void on_season_changed(GameState& state) override;
    void on_year_frozen(GameState& state) override;
    void on_hour(GameState& state) override;
    void on_market_event(GameState& state) override;
    void on_daily_start(GameState& state) override;
    void on_weekday5(GameState& state) override;
    void on_month_start(GameState& state) override;
    void on_fiscal_year_close(GameState& state) override;
    void on_vehicle_step(GameState& state, unsigned slot) override;
    void on_projects_tick(GameState& state) override;
    void on_town_growth(GameState& state) override;

    Network& network() { return network_; }

private:
    Network& network_;
    World& next_;
};

} // namespace vlm::sim::transport
