// The land tool, the land a Super Project line claims with the town buildings on it, and the
// low-cash warning of the tool windows.
#include <vlm/sim/city/land_tool.hpp>

#include <algorithm>
#include <limits>

#include <vlm/core/log.hpp>
#include <vlm/sim/city/building_catalogue.hpp>
#include <vlm/sim/city/detail.hpp>
#include <vlm/sim/city/land.hpp>
#include <vlm/sim/city/trading.hpp>
#include <vlm/sim/currency.hpp>
#include <vlm/sim/transport/network.hpp>
#include <vlm/sim/transport/project.hpp>

namespace vlm::sim::city {

namespace {

using transport::Cell;

constexpr int land_tool_id = 19;
constexpr std::uint8_t own_land = sprite_code::own_land;
constexpr std::uint8_t no_track = 255;
constexpr std::uint8_t no_sprite = 255;
/// Sold land becomes grass on the low levels and open ground above them.
constexpr std::uint8_t low_grass = 54;
constexpr int first_open_level = 3;
/// Houses stay standing beside a project line and their ground is not claimed.
constexpr std::uint8_t house_sprites[] = {188, 189};
/// Tools without a price of their own: none past the last, the demolition and the view tools.
constexpr int last_priced_tool = 26;
constexpr int unpriced_tools[] = {4, 9};
// Held unsigned so that the cell count can be compared with it before the cast to int.
constexpr std::uint32_t money_max = std::numeric_limits<std::int32_t>::max();

/// A sum kept within 0..2,147,483,647 after each addition.
std::int32_t clamp_sum(std::int64_t value) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, 0, money_max));
}

/// The diagonal coordinates of a view position at a level.
struct Diagonal {
    int u = 0;
    int v = 0;
};

// Turns a view position into map y and then into u and v. With x 10, ys 20 and level 1, y is 22, u
// is 21 and v is 1. The halving of y cancels out, so u + v gives y back exactly, odd values
// included.
Diagonal diagonal(int x, int ys, int level) {
    const int y = ys + 2 * level;
    return {x + y - y / 2, y / 2 - x};
}

/// Walks the rectangle between two corners, u outer and v inner, giving each cell.
template <typename Visit>
void walk_rectangle(const LandRequest& request, int level, Visit&& visit) {
    // The corners may come in any order, as the loops run from the smaller to the larger
    // coordinate on each axis.
    const Diagonal a = diagonal(request.x0, request.ys0, level);
    const Diagonal b = diagonal(request.x1, request.ys1, level);
    // Map cells have u = x + y - y / 2 in 0..191 and v = y / 2 - x in -127..63; cells beyond never
    // count, so corners far off the map (any 16-bit position) walk no further than the map.
    constexpr int lowest_u = 0, highest_u = 191, lowest_v = -127, highest_v = 63;
    const int u_end = std::min(std::max(a.u, b.u), highest_u);
    const int v_end = std::min(std::max(a.v, b.v), highest_v);
    for (int u = std::max(std::min(a.u, b.u), lowest_u); u <= u_end; ++u) {
        for (int v = std::max(std::min(a.v, b.v), lowest_v); v <= v_end; ++v) {
            // The inverse of diagonal(). The limits form a box around the map and not its exact
            // outline: u 0 with v -1 gives y -1, so the visitor must cope with cells off the map.
            const int y = u + v;
            visit(y / 2 - v, y);
        }
    }
}

std::int64_t cash_after(const GameState& state, std::int64_t delta) {
    return state.cash_plus(delta, false);
}

} // namespace

// Quotes and, if asked, carries out a purchase or sale. The first walk counts and prices the
// cells; without apply the method ends there, before it books money or changes a sprite. With free
// the money step is skipped, but the price is still reported and the cells still change.
LandResult land_tool(City& city, GameState& state, const LandRequest& request, bool free, bool apply) {
    transport::Network& network = *city.network;
    transport::MapLayers& layers = network.layers;
    LandResult result;
    // The first corner alone decides the level, and the whole rectangle is then worked at that
    // level.
    const int level = pick_build_level(city, request.x0, request.ys0, request.view_level);
    result.level = level;
    if (level < 0) {
        result.message = no_land_level_message;
        return result;
    }
    const bool sell = request.sell != 0;
    std::int64_t sum = 0;
    std::uint32_t count = 0;
    // Which cells count; the same test picks them when the rectangle is walked again to apply.
    const auto counts = [&](int x, int y) {
        const std::uint8_t s = layers.catalogue_byte(x, y, level);
        if (sell) return s == own_land && layers.track_byte(x, y, level) == no_track;
        // A purchase takes only cells whose area is free, that have a sprite and that are not own
        // land yet, so land already held is not paid for twice.
        return network.area_value_if_free(x, y, level, 1, 1, 0, request.view_level) != 0 && s != no_sprite &&
               s != own_land;
    };
    walk_rectangle(request, level, [&](int x, int y) {
        if (!counts(x, y)) return;
        ++count;
        // The area covers four cells and is worth at most 300, so this is at most 600. A sale adds
        // it as it stands; a purchase passes it to the content price. Bought cells that carry
        // track are counted and claimed but add nothing to the sum.
        const int value = 2 * area_land_value(city, x, y, 1, 1);
        if (sell)
            sum += value;
        else if (layers.track_byte(x, y, level) == no_track)
            sum += land_content_price(city, layers.catalogue_byte(x, y, level), value);
    });
    result.cells = count;
    // Cells that add up to nothing, such as a purchase made up only of track cells, are charged
    // from a base of 100. With no cells the sum stays 0.
    const std::int64_t value = sum <= 0 && count > 0 ? 100 : sum;
    // Multiplied in 64 bits and clamped before the cast. A sum of 1200 with a divisor of 10 gives
    // 600.
    const auto amount =
        static_cast<int>(std::clamp<std::int64_t>(value * 5 / price_divisor(network.rules.params),
                                                  std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    result.price = network.filtered_cost(
        state, land_tool_id, static_cast<int>(std::min<std::uint32_t>(count, money_max)), level, sell, amount);
    if (!apply) return result;

    if (!free) {
        if (!sell) {
            // Checked before any cell or account is touched, so a refused purchase leaves both as
            // they were and still returns its price.
            if (!can_afford(state, result.price)) {
                result.no_money = true;
                return result;
            }
            state.cash = cash_after(state, -std::int64_t{result.price});
            state.land_holdings = state.money_plus(state.land_holdings, result.price);
            // booked is signed from the player's side: negative for a purchase, positive for a
            // sale.
            result.booked = -result.price;
        } else {
            state.cash = cash_after(state, result.price);
            // Selling most of the holdings at once writes the rest down to an eighth.
            if (result.price >= (state.land_holdings / 10) * 8)
                state.land_holdings = state.land_holdings / 8;
            else
                state.land_holdings = state.money_plus(state.land_holdings, -std::int64_t{result.price});
            result.booked = result.price;
        }
    }
    // The cells are collected before the first one changes. counts() reads the live map, so
    // changing sprites during the walk could alter the answer for cells still to come.
    std::vector<Cell> changed;
    walk_rectangle(request, level, [&](int x, int y) {
        if (counts(x, y)) changed.push_back({x, y});
    });
    for (const Cell c : changed) {
        // Sold cells on levels 0..2 get sprite 54, those from level 3 up get sprite 0.
        const std::uint8_t sprite = !sell ? own_land : level < first_open_level ? low_grass : 0;
        set_sprite(layers, c.x, c.y, level, sprite);
    }
    VLM_LOG("city", debug, "land tool {} ({}, {})-({}, {}) L{}: {} cells, price {}", sell ? "sell" : "buy", request.x0,
            request.ys0, request.x1, request.ys1, level, count, result.price);
    return result;
}

// Gathers the line's cells that still have to be bought and prices them as one group. Cells that
// are not free, already own land, houses, without a sprite or under track are left out. Each cell
// keeps its own ground level, which claim_land needs later.
LineLand line_land(const City& city, const GameState& state, int flag, int x, int y) {
    const transport::Network& network = *city.network;
    const transport::MapLayers& layers = network.layers;
    LineLand land;
    for (const Cell c : transport::project_line(network, flag, x, y)) {
        const int level = layers.ground_level(c.x, c.y);
        if (network.area_value_if_free(c.x, c.y, level, 1, 1, 0, 3) == 0) continue;
        const std::uint8_t s = layers.catalogue_byte(c.x, c.y, level);
        if (s == own_land || s == house_sprites[0] || s == house_sprites[1] || s == no_sprite) continue;
        if (layers.track_byte(c.x, c.y, level) != no_track) continue;
        land.cells.push_back({c.x, c.y, level});
    }
    // Must come before the pricing, which reads the first cell's level. An empty list returns with
    // the price LineLand starts with.
    if (land.cells.empty()) return land;
    std::vector<Cell> cells;
    cells.reserve(land.cells.size());
    for (const LandCell& c : land.cells)
        cells.push_back({c.x, c.y});
    // The price filter may run a mod's code; a copy keeps the caller's state as it was.
    GameState scratch = state;
    // The whole group is priced at the level of its first cell, even where the line crosses
    // several levels.
    land.price = land_price(city, scratch, cells, land.cells.front().level);
    return land;
}

// Works out what a line costs in buildings and land without changing the map; commit_land carries
// out the result.
LineBuyOut project_line_buy_out(const City& city, const GameState& state, int flag, int x, int y) {
    const transport::Network& network = *city.network;
    LineBuyOut out;
    std::int64_t purchase = 0;
    std::int64_t removal = 0;
    for (const Cell c : transport::project_line(network, flag, x, y)) {
        const int level = network.layers.ground_level(c.x, c.y);
        const std::uint8_t s = network.layers.catalogue_byte(c.x, c.y, level);
        const std::optional<TownBuilding> town = town_building_at(city, state, c.x, c.y, level);
        // Only single-cell town buildings stand on a line's cells by themselves.
        if (!town || !town->record.cells.empty()) continue;
        // A building with a status other than 0 stays standing and adds nothing to the cost.
        if (town->status != 0) {
            VLM_LOG("city", trace, "sp build over: ({}, {}) L{} sprite {:#04x} stays ({})", c.x, c.y, level, s,
                    town->status);
            continue;
        }
        ReplacedBuilding record = town->record;
        // The purchase is clamped first because it is the upper bound for the land part on the
        // next line, and std::clamp needs a bound that is not below 0 there.
        record.purchase = clamp_sum(record.purchase);
        record.land = std::clamp(record.land, 0, record.purchase);
        record.removal = clamp_sum(record.removal);
        purchase = clamp_sum(purchase + record.purchase);
        removal = clamp_sum(removal + record.removal);
        out.buildings.push_back(std::move(record));
    }
    // Both sums were clamped after every addition, so these casts lose nothing.
    out.purchase = static_cast<std::int32_t>(purchase);
    out.removal = static_cast<std::int32_t>(removal);
    out.buildings_total = clamp_sum(purchase + removal);
    LineLand land = line_land(city, state, flag, x, y);
    out.land = std::move(land.cells);
    out.land_price = land.price;
    // Widened before adding, as two 32-bit amounts near the maximum would overflow. The total then
    // stops at 2,147,483,647.
    out.total = clamp_sum(std::int64_t{out.buildings_total} + out.land_price);
    VLM_LOG("city", trace,
            "sp build over: flag {} P ({}, {}): {} building(s), purchase {}, removal {}; {} land cell(s), {}", flag, x,
            y, out.buildings.size(), out.purchase, out.removal, out.land.size(), out.land_price);
    return out;
}

// A cell off the map is logged and skipped, and the remaining cells are still claimed.
void claim_land(transport::MapLayers& layers, const std::vector<LandCell>& cells) {
    for (const LandCell& c : cells) {
        if (!transport::MapLayers::on_map(c.x, c.y)) {
            VLM_LOG("city", warn, "sp build over: land cell ({}, {}) outside the map skipped", c.x, c.y);
            continue;
        }
        set_sprite(layers, c.x, c.y, c.level, own_land);
    }
}

// Clears first and claims second, so a cell in both lists ends up as own land. No money moves
// here; the caller has to book the buy-out.
void commit_land(transport::MapLayers& layers, const LineBuyOut& buy_out) {
    clear_bought(layers, buy_out.buildings);
    claim_land(layers, buy_out.land);
}

// Averages the tool's consecutive price words, in units of 1000. A count word of 0 gives 1, and
// one with its top bit set gives 0.
int average_tool_price(const City& city, int tool) {
    const transport::Tables& tables = city.network->tables;
    const std::uint16_t word = tables.u16(transport::Tables::variant_counts + 2 * static_cast<std::uint32_t>(tool));
    if (word == 0) return 1;
    if ((word & 0x8000) != 0) return 0;
    const int base = tables.price_index(tool, 0);
    std::int64_t sum = 0;
    for (int i = 0; i < word; ++i)
        sum += price_word(city, base + i);
    // The division comes before the factor 1000, so the fraction is lost: price words 3 and 4
    // average to 3 and give 3000.
    return static_cast<int>(
        std::clamp<std::int64_t>(sum / word * 1000, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// Warns when the cash left after one average purchase falls below the limit. The tools without a
// price and currencies that have the warning turned off never warn.
bool low_cash_warning_due(const City& city, const GameState& state, int tool) {
    if (tool > last_priced_tool || tool == unpriced_tools[0] || tool == unpriced_tools[1]) return false;
    const RuleParams& params = city.network->rules.params;
    if (!currency_info(params.economy_currency).low_cash_warning) return false;
    const int price = average_tool_price(city, tool);
    const std::int64_t diff = state.cash - price;
    const std::int64_t limit = params.economy_low_cash_warning;
    // Strictly below: cash 50,000 less price 30,000 leaves 20,000, which warns at a limit of
    // 25,000 but not at 20,000.
    const bool warn = diff < limit;
    VLM_LOG("city", debug, "low-cash check, tool {}: cash {} - price {} = {} (limit {}): {}", tool, state.cash, price,
            diff, limit, warn ? "warn" : "ok");
    return warn;
}

// Gives an empty result if no level can be picked or the area is not free. Otherwise the value is
// four times the area price, at most 1200, which is twice the figure land_tool starts from for
// each cell.
LandValue land_value_at(const City& city, int x, int ys, int view_level) {
    const int level = pick_build_level(city, x, ys, view_level);
    if (level < 0) return {};
    const int y = ys + 2 * level;
    if (city.network->area_value_if_free(x, y, level, 1, 1, 257, view_level) == 0) return {};
    return {4 * area_land_value(city, x, y, 1, 1), true};
}

std::array<std::int32_t, 4> land_counts(const City& city) {
    return land_class_counts(city);
}

} // namespace vlm::sim::city
