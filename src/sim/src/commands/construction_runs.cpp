/*
 * Carries out the player's and the map editor's land, building and goods commands. Each run
 * overload checks its record's ranges, turns it into a request for the city model and translates
 * the outcome into a Result with code, dialog, amount and news. Building outcomes pass through
 * from_building, which also fires their news, so it belongs after the model call and must run once
 * per outcome. The free flag marks the map editor's use; several commands refuse it. Where the
 * action counter is raised relative to the checks differs between commands and is part of their
 * behaviour.
 */
#include "construction_runs.hpp"

#include <cstdint>
#include <optional>

#include <vlm/core/log.hpp>
#include <vlm/sim/city/buildings.hpp>
#include <vlm/sim/city/goods.hpp>
#include <vlm/sim/city/land.hpp>
#include <vlm/sim/city/land_tool.hpp>
#include <vlm/sim/city/news.hpp>
#include <vlm/sim/commands/run_helpers.hpp>
#include <vlm/sim/commands/world_copy.hpp>
#include <vlm/sim/economy.hpp>
#include <vlm/sim/messages.hpp>
#include <vlm/sim/transport/network.hpp>

namespace vlm::sim::cmd {

namespace {

namespace code = city::building_code;
namespace message = city::building_message;

/// The rings of cells round a goods pile searched for a free cell to move it to.
constexpr int goods_rings = 6;

bool in_range(std::int32_t value, std::int32_t lo, std::int32_t hi) {
    return value >= lo && value <= hi;
}

// A message pair packs the speaker in the low byte and the dialog in the high byte: 0x1203 is
// speaker 3, dialog 18.
std::uint32_t speaker_of(std::uint16_t pair) {
    return pair & 0xFFu;
}

std::uint32_t dialog_of(std::uint16_t pair) {
    return static_cast<std::uint32_t>(pair >> 8);
}

Result with_message(Code code, std::uint16_t pair) {
    return Result(code, speaker_of(pair), dialog_of(pair));
}

/// Nothing that can be removed stands where the player pointed.
Result nothing_there() {
    Result result = with_message(Code::building_refused, message::not_there);
    result.detail = code::no_building;
    return result;
}

// ys is the map row shifted up by two per level, which is why it may go below zero: row 0 at level
// 15 gives 0 - 2 * 15 = -30.
bool valid_position(std::int32_t x, std::int32_t ys, std::int32_t view_level) {
    return in_range(x, 0, 127) && in_range(ys, -30, 127) && in_range(view_level, 0, 15);
}

/// The checks every building command makes of its tool, group and position.
bool valid_building(std::int32_t tool, std::int32_t group, std::int32_t x, std::int32_t ys, std::int32_t view_level) {
    // Tools 19 to 21 are refused. The variant is not checked here; names_building settles whether
    // tool, variant and group together name a building.
    return (in_range(tool, 10, 18) || in_range(tool, 22, 23)) && in_range(group, 0, 2) &&
           valid_position(x, ys, view_level);
}

template <typename Record>
bool valid_building(const Record& c) {
    return valid_building(c.tool, c.group, c.x, c.ys, c.view_level) && in_range(c.storeys, 0, 16);
}

template <typename Record>
city::BuildingRequest request_of(const Record& c) {
    city::BuildingRequest request;
    request.tool = c.tool;
    request.variant = c.variant;
    request.group = c.group;
    // Records without a storeys field leave the request's own default in place.
    if constexpr (requires { c.storeys; }) request.storeys = c.storeys;
    request.x = c.x;
    request.ys = c.ys;
    request.view_level = c.view_level;
    return request;
}

bool names_building(const city::City& city, const city::BuildingRequest& request) {
    return city::building_of(city, request.tool, request.variant, request.group).kind != city::BuildingKind::none;
}

/// The player's building tool: the action is counted even when the request names no building.
Result place_building(const city::BuildingRequest& request, const Target& target, bool free) {
    detail::count_action(target);
    if (!names_building(*target.city, request)) return Result(Code::invalid_argument);
    const city::BuildingResult building = city::building_tool(*target.city, *target.state, request, free, true);
    return detail::from_building(building, *target.city, *target.state, free);
}

Result land_run(std::int32_t sell, std::int32_t x0, std::int32_t ys0, std::int32_t x1, std::int32_t ys1,
                std::int32_t view_level, const Target& target, bool free) {
    if (!in_range(x0, 0, 127) || !in_range(x1, 0, 127) || !in_range(ys0, -30, 127) || !in_range(ys1, -30, 127) ||
        !in_range(view_level, 0, 15))
        return Result(Code::invalid_argument);
    // Counted once the coordinates have passed but before the land tool runs, so a purchase
    // refused for ground or money still counts.
    detail::count_action(target);
    const city::LandResult land =
        city::land_tool(*target.city, *target.state, {sell, x0, ys0, x1, ys1, view_level}, free, true);
    // A message from the tool outranks the lack of money when both are set.
    if (land.message != 0) return with_message(Code::no_ground, land.message);
    if (land.no_money) return Result(Code::cannot_afford, msg::no_speaker, msg::no_money);
    Result result(Code::ok);
    result.detail = static_cast<std::int32_t>(land.cells);
    result.amount = land.booked;
    return result;
}

/// One build-over on the target given: the bought town buildings' price is reported with the
/// building's own, and a town building that may not be bought refuses whatever the tool said.
Result replace_on(const city::BuildingRequest& request, const Target& target) {
    const city::ReplaceResult replaced = city::building_replace(*target.city, *target.state, request);
    Result result = detail::from_building(replaced.result, *target.city, *target.state, false);
    // Without money the full total is reported, so the player learns what was needed; on success
    // it is what was actually booked. Other refusals keep the amount from_building chose.
    if (replaced.result.no_money != 0)
        result.amount = replaced.total;
    else if (result.code == Code::ok)
        result.amount = replaced.booked;
    // Comes last so that it overrides both success and a lack of money.
    if (replaced.result.code == code::town_own || replaced.result.code == code::town_track)
        result.code = Code::building_refused;
    return result;
}

} // namespace

namespace detail {

// Translates a building outcome into a Result. Lack of money is tested first, then the material
// and catalogue messages, and only then does a nonzero building code turn into a plain refusal.
// Firing the news changes the city and state, so calling this twice for one outcome would raise
// the news twice.
Result from_building(const city::BuildingResult& building, city::City& city, GameState& state, bool free) {
    Result result(Code::ok, speaker_of(building.message), dialog_of(building.message));
    result.detail = building.code;
    result.amount = building.booked;
    result.index = building.subsidiary;
    result.level = building.level;
    bool unpaid = true;
    if (building.no_money != 0) {
        result.code = Code::cannot_afford;
        // Only the dialog is replaced; the speaker from the building's message stays.
        result.dialog = msg::no_money;
    } else if (building.message == message::material_short) {
        result.code = Code::no_materials;
    } else if (building.message == message::catalogue_full) {
        result.code = Code::catalogue_full;
    } else {
        unpaid = false;
        if (result.detail != 0) result.code = Code::building_refused;
    }
    // Nothing was booked in these cases, so the amount shows what the building would have cost
    // with its land. The sum is formed in 64 bits because two large 32-bit prices could overflow.
    if (unpaid && result.detail == 0 && result.amount == 0)
        result.amount = economy::clamp_i32(std::int64_t{building.price} + building.land);
    if (!free)
        for (const std::int32_t news : building.news)
            if (city::news_event(city, state, static_cast<unsigned>(news)) != 0) result.news = true;
    return result;
}

// Does nothing without a city or a random generator attached, so callers need not check.
void count_action(const Target& target) {
    if (target.city == nullptr || target.city->rng == nullptr) return;
    Rng& rng = *target.city->rng;
    // Adding in unsigned arithmetic makes the counter wrap from 32767 to -32768 instead of
    // overflowing.
    rng.actions = static_cast<std::int16_t>(static_cast<std::uint16_t>(rng.actions) + 1u);
}

bool hgv_news(const Target& target, unsigned news) {
    if (target.city == nullptr) {
        VLM_LOG("cmd", warn, "super project news {:#x} skipped: no city model attached", news);
        return false;
    }
    city::City& city = *target.city;
    // Whether the news appeared is read from the change in the fired-news statistic, not from the
    // return value of news_event.
    const std::uint64_t before = city.state.statistic(city::Statistic::news_fired);
    city::news_event(city, *target.state, news);
    return city.state.statistic(city::Statistic::news_fired) != before;
}

} // namespace detail

Result run(const LandBuy& c, const Target& target, bool free) {
    return land_run(0, c.x0, c.ys0, c.x1, c.ys1, c.view_level, target, free);
}

Result run(const LandSell& c, const Target& target, bool free) {
    return land_run(1, c.x0, c.ys0, c.x1, c.ys1, c.view_level, target, free);
}

Result run(const Demolish& c, const Target& target, bool free) {
    if (!in_range(c.x, 0, 127) || !in_range(c.y, 0, 127) || !in_range(c.level, 0, 15))
        return Result(Code::invalid_argument);
    city::BuildingRequest request;
    request.tool = 10;
    request.view_level = 3;
    if (!city::identify_building(*target.city, c.x, c.y, c.level, request)) {
        // place_building does its own counting, so only this early exit has to count; either way
        // the command adds one action.
        detail::count_action(target);
        return nothing_there();
    }
    request.remove = 1;
    request.x = c.x;
    // Converts the map row to the shifted row the request uses: row 40 at level 3 becomes 34. The
    // ranges checked above keep the result within -30 to 127.
    request.ys = c.y - 2 * c.level;
    request.view_level = c.level;
    return place_building(request, target, free);
}

Result run(const BuildingPlace& c, const Target& target, bool free) {
    if (!valid_building(c)) return Result(Code::invalid_argument);
    return place_building(request_of(c), target, free);
}

// Taking a reservation returns before place_building and so is not counted as an action.
Result run(const BuildingRemove& c, const Target& target, bool free) {
    if (!valid_building(c.tool, c.group, c.x, c.ys, c.view_level)) return Result(Code::invalid_argument);
    // The player's removal takes a reservation first; the map editor's never does.
    if (!free && city::unreserve_at(*target.city, c.x, c.ys)) return Result(Code::ok);
    city::BuildingRequest request = request_of(c);
    request.remove = 1;
    return place_building(request, target, free);
}

Result run(const BuildingReplace& c, const Target& target, bool free) {
    // The map editor has no build-over, so free is refused along with bad ranges.
    if (free || !valid_building(c)) return Result(Code::invalid_argument);
    const city::BuildingRequest request = request_of(c);
    if (!names_building(*target.city, request)) return Result(Code::invalid_argument);
    // Counted here on the real game, since replace_on does not count; the trial and the real run
    // together add one action.
    detail::count_action(target);
    // The build-over clears the bought cells before its own checks, so it runs on a copy first and
    // reaches the real game only when the copy accepted it whole.
    {
        WorldCopy copy(target);
        // The trial also fires its news, but on the copy's city and state, so the real game gets
        // them only from the second run.
        const Result dry = replace_on(request, copy.target);
        if (dry.code != Code::ok) return dry;
    }
    return replace_on(request, target);
}

Result run(const BuildingReserve& c, const Target& target, bool free) {
    // Reservations belong to the player alone, and unlike placing a building they leave the action
    // counter untouched.
    if (free || !valid_building(c)) return Result(Code::invalid_argument);
    const city::BuildingRequest request = request_of(c);
    if (!names_building(*target.city, request)) return Result(Code::invalid_argument);
    const city::BuildingResult reserved = city::reserve_building(*target.city, *target.state, request, true);
    // A reservation raises no news.
    return detail::from_building(reserved, *target.city, *target.state, true);
}

Result run(const BuildingDemolish& c, const Target& target, bool free) {
    if (!valid_position(c.x, c.ys, c.view_level)) return Result(Code::invalid_argument);
    detail::count_action(target);
    // A reservation under the pointer is taken away first and ends the command, so a building
    // there needs a second one. The action has already been counted.
    if (!free && city::unreserve_at(*target.city, c.x, c.ys)) return Result(Code::ok);
    const city::DemolishResult demolished =
        city::building_demolish(*target.city, *target.state, c.x, c.ys, c.view_level, free);
    // An own building brings a full building outcome, with its news, and goes through
    // from_building. The branches below handle the remaining kinds, which carry their message,
    // code and amounts directly.
    if (demolished.kind == city::DemolishKind::own) {
        Result result = detail::from_building(demolished.result, *target.city, *target.state, free);
        if (demolished.result.no_money != 0) result.amount = demolished.total;
        return result;
    }
    if (demolished.no_money != 0) {
        Result result(Code::cannot_afford, msg::no_speaker, msg::no_money);
        result.amount = demolished.total;
        return result;
    }
    // A message whose speaker byte is 0 does not count as a refusal by itself; with code 0 it ends
    // in success.
    if (demolished.code != 0 || speaker_of(demolished.message) != 0) {
        Result result = with_message(Code::building_refused, demolished.message);
        result.detail = demolished.code;
        return result;
    }
    Result result(Code::ok);
    result.amount = demolished.booked;
    return result;
}

// Deletes the pile when remove is 1 and moves it to a free cell when it is 0. Free use and classic
// rules are refused before the action is counted, while pointing at a spot without goods is
// counted.
Result run(const DemolishGoods& c, const Target& target, bool free) {
    if (!valid_position(c.x, c.ys, c.view_level) || !in_range(c.remove, 0, 1) || free)
        return Result(Code::invalid_argument);
    transport::Network& network = *target.network;
    if (!network.rules.modern) return Result(Code::rules_classic);
    detail::count_action(target);
    const std::optional<city::GoodsPile> pile = city::goods_at(network, c.x, c.ys, c.view_level);
    if (!pile) return nothing_there();
    if (c.remove == 1) {
        city::goods_remove(network, *pile);
        VLM_LOG("cmd", info, "goods pile of {} unit(s) at ({}, {}) L{} deleted", pile->units, pile->x, pile->y,
                pile->level);
    } else {
        // The search only picks a cell; nothing has changed yet, so finding none leaves the pile
        // where it was.
        const std::optional<transport::Cell> cell = city::goods_free_cell(network, target.city, *pile);
        if (!cell) {
            VLM_LOG("cmd", info, "goods pile at ({}, {}) L{}: no free cell within {} rings", pile->x, pile->y,
                    pile->level, goods_rings);
            return Result(Code::no_goods_room);
        }
        if (!city::goods_move(network, *pile, *cell)) return Result(Code::invalid_argument);
        VLM_LOG("cmd", info, "goods pile of {} unit(s) moved ({}, {}) -> ({}, {}) L{}", pile->units, pile->x, pile->y,
                cell->x, cell->y, pile->level);
    }
    Result result(Code::ok);
    // The index carries the pile's level, which a move does not change.
    result.index = pile->level;
    return result;
}

} // namespace vlm::sim::cmd
