#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <vlm/app/insights.hpp>
#include <vlm/sim/game_state.hpp>
#include <vlm/sim/transport/network.hpp>

namespace vlm::app {

/// One row of the station list: a station or a bus stop.
struct StationRow {
    std::size_t index = 0;
    std::uint8_t kind = 0; ///< 0 station, 1 bus stop
    std::string name;      ///< game character set
    std::int64_t passengers = 0;
    std::int64_t freight = 0;
    std::int64_t revenue = 0;
    std::int64_t demand = 0;
    int x = 0;
    int y = 0;
    int level = 0;
    bool operator==(const StationRow&) const = default;
};

/// One row of the vehicle list.
struct VehicleRow {
    std::size_t slot = 0;
    bool bus = false;
    std::string name; ///< game character set
    std::uint8_t model = 0;
    std::int32_t age_months = 0;
    std::int64_t profit = 0;
    std::int64_t last_profit = 0;
    std::int32_t load = -1; ///< per mille; -1 without a reading
    std::uint8_t state = 0;
    bool on_map = false;
    int x = 0;
    int y = 0;
    int level = 0;
    bool operator==(const VehicleRow&) const = default;
};

/// The leading run of used records of the station table, then of the bus-stop table.
std::vector<StationRow> station_rows(const sim::GameState& state, const sim::transport::Network& network);
/// Every occupied vehicle slot with what its insight record gathered.
std::vector<VehicleRow> vehicle_rows(const Insights& insights, const sim::GameState& state,
                                     const sim::transport::Network& network);
/// Base order first (stations before stops, by index), then a stable sort by the column (0..5);
/// equal keys keep the base order in both directions.
void sort_station_rows(std::vector<StationRow>& rows, int column, bool descending);
/// The same by slot, then by the column (0..6).
void sort_vehicle_rows(std::vector<VehicleRow>& rows, int column, bool descending);
/// 1234567 as "1,2MIO" (German) or "1.2M"; amounts below 10000 as they are.
std::string short_money(std::int64_t amount, bool german);
std::string_view vehicle_state_text(const VehicleRow& row, bool german);

} // namespace vlm::app
