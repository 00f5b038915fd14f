/*
 * Carries out the commands that build, extend, remove and rename stations and bus stops, and those
 * for portals. Each run checks its fields, passes the work and its booking to the transport code,
 * and translates the answer into a Result. Refusals are examined in a fixed order, because the
 * first match decides the code and message the player gets. Renaming is done here directly, on the
 * bytes of the record.
 */
#include "station_runs.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include <vlm/sim/city/city.hpp>
#include <vlm/sim/commands/run_helpers.hpp>
#include <vlm/sim/transport/portal.hpp>
#include <vlm/sim/transport/station_build.hpp>

namespace vlm::sim::cmd {

namespace {

/// The dialog that tells the player the money does not reach.
constexpr std::uint32_t not_enough_money = 12;

/// The message of a full cell catalogue.
constexpr std::array<std::uint8_t, 2> catalogue_message{35, 209};

/// Where a station or bus-stop record keeps its 18-byte name.
constexpr std::uint64_t name_column = 16;
// The name fills columns 16 to 33 of a record.
constexpr std::size_t name_size = 18;

// Both ends are inclusive.
bool in_range(std::int32_t value, std::int32_t lo, std::int32_t hi) {
    return value >= lo && value <= hi;
}

// The cursor row may be negative, down to -30, while the column may not.
bool valid(const StationTool& c) {
    return in_range(c.bus, 0, 1) && in_range(c.remove, 0, 1) && in_range(c.rails, 0, 1) && in_range(c.type, 0, 7) &&
           in_range(c.view_level, 0, 15) && in_range(c.x, 0, 127) && in_range(c.ys, -30, 127);
}

/// The city's price words for the station prices, when the target has a city with any of them set.
std::vector<std::int16_t> city_prices(const Target& target) {
    // An empty list stands for no city prices, both without a city and when all the words are 0.
    // One nonzero word is enough to pass the whole list on, zeros included.
    if (target.city == nullptr) return {};
    const auto& words = target.city->state.price_words;
    if (std::all_of(words.begin(), words.end(), [](std::int16_t w) { return w == 0; })) return {};
    return {words.begin(), words.end()};
}

} // namespace

Result run(const StationTool& c, const Target& target, bool free) {
    if (!valid(c)) return Result(Code::invalid_argument);
    const std::vector<std::int16_t> prices = city_prices(target);
    transport::StationRequest request;
    request.bus = c.bus != 0;
    request.type = static_cast<std::uint32_t>(c.type);
    request.remove = c.remove != 0;
    request.cursor_x = c.x;
    request.cursor_y = c.ys;
    request.view = c.view_level;
    request.prices = prices;
    request.rails = c.rails != 0;
    const transport::StationResult station =
        transport::station_tool(*target.network, *target.state, request, free, true);
    // A nonzero code is a refused position and is tested before the money, so a bad position is
    // reported even if the cash is short too.
    if (station.code != 0) {
        Result result(Code::position_refused);
        result.detail = station.code;
        return result;
    }
    if (station.cannot_afford) return Result(Code::cannot_afford, 0, not_enough_money);
    Code code = Code::ok;
    // The full catalogue has to be recognised first, since its message also starts with a nonzero
    // byte and would otherwise count as record_failed. Either way the result below still carries
    // stage, amount and record.
    if (station.message == catalogue_message)
        code = Code::catalogue_full;
    else if (station.message[0] != 0)
        code = Code::record_failed;
    Result result(code, station.message[0], station.message[1]);
    result.detail = station.stage;
    result.amount = station.booked;
    result.index = station.record;
    result.level = station.level;
    return result;
}

Result run(const StationStage& c, const Target& target, bool free) {
    if (!in_range(c.station, 0, static_cast<std::int32_t>(transport::Network::station_rows) - 1) ||
        !in_range(c.expand, 0, 1) || !in_range(c.view_level, 0, 15))
        return Result(Code::invalid_argument);
    const transport::ActionResult action = transport::apply_station_stage(
        *target.network, *target.state, static_cast<std::uint64_t>(c.station), c.expand != 0, c.view_level, free);
    Result result = detail::from_action(action, false);
    // Set whether or not the action succeeded, so the caller can tell which station was meant.
    result.index = c.station;
    return result;
}

Result run(const PortalBuild& c, const Target& target, bool free) {
    if (!in_range(c.x, 0, 127) || !in_range(c.y, 0, 127) || !in_range(c.level, 0, 11) || !in_range(c.remove, 0, 1))
        return Result(Code::invalid_argument);
    // Portals depend on a rule option, read from the network's copy of the rules.
    if (!target.network->rules.portals_enabled()) return Result(Code::unavailable);
    const transport::PortalResult portal =
        transport::portal_build(*target.network, *target.state, c.x, c.y, c.level, c.remove != 0, free);
    if (portal.cannot_afford) {
        Result result(Code::cannot_afford, 0, not_enough_money);
        // The fee goes along with this refusal, so the caller knows what the portal would have
        // cost.
        result.amount = portal.fee;
        return result;
    }
    if (portal.catalogue_full) return Result(Code::catalogue_full, portal.message[0], portal.message[1]);
    if (portal.refusal != transport::PortalRefusal::ok) {
        // Only a vehicle in the way gives cell_occupied; every other refusal becomes wrong_piece,
        // with the exact reason kept in detail.
        const Code code = portal.refusal == transport::PortalRefusal::vehicle ? Code::cell_occupied : Code::wrong_piece;
        Result result(code, portal.message[0], portal.message[1]);
        result.detail = static_cast<std::int32_t>(portal.refusal);
        return result;
    }
    Result result(Code::ok);
    result.amount = portal.booked;
    // Here the index is the level of the portal, not a record number.
    result.index = c.level;
    return result;
}

Result run(const StationRename& c, const Target& target, bool) {
    if (!in_range(c.bus, 0, 1) || c.station < 0) return Result(Code::invalid_argument);
    transport::RecordTable& table = c.bus != 0 ? target.network->bus_stops : target.network->stations;
    const auto row = static_cast<std::uint64_t>(c.station);
    // Rows past the end and rows whose first byte is 0, which are not in use, cannot be renamed.
    if (row >= table.rows || table.byte(row, 0) == 0) return Result(Code::invalid_argument);
    // The new name is stored into a copy of the 18 bytes. If store_name fails, the table has not
    // been touched, and bytes it leaves alone go back unchanged.
    std::array<std::uint8_t, name_size> name{};
    for (std::size_t i = 0; i < name_size; ++i)
        name[i] = table.byte(row, name_column + i);
    const PackedName packed{c.length, c.t0, c.t1, c.t2, c.t3, c.t4};
    if (!detail::store_name(name, packed)) return Result(Code::invalid_argument);
    for (std::size_t i = 0; i < name_size; ++i)
        table.set_byte(row, name_column + i, name[i]);
    Result result(Code::ok);
    result.index = c.station;
    return result;
}

} // namespace vlm::sim::cmd
