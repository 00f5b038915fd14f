#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include <vlm/sim/city/buildings.hpp>
#include <vlm/sim/city/city.hpp>

namespace vlm::sim::city {

/// A land tool request over the rectangle of two view corners.
struct LandRequest {
    std::int32_t sell = 0; ///< 0 buy, 1 sell
    std::int32_t x0 = 0;
    std::int32_t ys0 = 0;
    std::int32_t x1 = 0;
    std::int32_t ys1 = 0;
    std::int32_t view_level = 0;
    bool operator==(const LandRequest&) const = default;
};

/// The message of a land request whose first corner has no level to build on.
inline constexpr std::uint16_t no_land_level_message = 0x3923;

struct LandResult {
    std::uint16_t message = 0;
    bool no_money = false;
    std::int32_t level = -1;
    std::uint32_t cells = 0; ///< bought or sold
    std::int32_t price = 0;
    std::int32_t booked = 0; ///< -price bought, +price sold, 0 when free or not applied
    bool operator==(const LandResult&) const = default;
};

struct LandCell {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t level = 0;
    bool operator==(const LandCell&) const = default;
};

/// What clearing a Super Project line costs: the town buildings on it and the land it claims. Every
/// sum stays within 0..2,147,483,647.
struct LineBuyOut {
    std::vector<ReplacedBuilding> buildings;
    std::int32_t purchase = 0;
    std::int32_t removal = 0;
    std::int32_t buildings_total = 0;
    std::vector<LandCell> land;
    std::int32_t land_price = 0;
    std::int32_t total = 0;
    bool operator==(const LineBuyOut&) const = default;
};

struct LineLand {
    std::vector<LandCell> cells;
    std::int32_t price = 0;
};

/// Buys open ground as own land, or sells own land back; without `apply` only prices it.
LandResult land_tool(City& city, GameState& state, const LandRequest& request, bool free, bool apply);
/// Prices the town buildings and land on the line of a project from (x, y) in direction `flag`.
LineBuyOut project_line_buy_out(const City& city, const GameState& state, int flag, int x, int y);
/// The cells of a project line that become own land, and their price.
LineLand line_land(const City& city, const GameState& state, int flag, int x, int y);
/// Makes the cells own land; cells off the map are skipped.
void claim_land(transport::MapLayers& layers, const std::vector<LandCell>& cells);
/// Clears the bought buildings of a buy-out and claims its land; books nothing.
void commit_land(transport::MapLayers& layers, const LineBuyOut& buy_out);
/// The average price of a tool's variants, in internal units.
int average_tool_price(const City& city, int tool);
/// Whether a tool window should warn that the cash is close to running out.
bool low_cash_warning_due(const City& city, const GameState& state, int tool);

struct LandValue {
    std::int32_t value = 0;
    bool found = false;
    bool operator==(const LandValue&) const = default;
};
/// The land value under the cursor of the land tool.
LandValue land_value_at(const City& city, int x, int ys, int view_level);
/// The four land counts of the land tool window (see `land_class_counts`).
std::array<std::int32_t, 4> land_counts(const City& city);

} // namespace vlm::sim::city
