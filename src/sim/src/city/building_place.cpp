/*
 * Runs the building tool: it quotes, builds or removes one building for a request. building_tool
 * finds the building and level, checks the site and reservations, sets the prices, and hands over
 * to click only when the run is to be applied. click tests money and limits, takes material, books
 * the cost and passes on to place, remove_pier or remove_normal. BuildingResult travels through
 * these steps and gathers codes, prices, news and effects. Registration and the port count come
 * before the news, since a count of 1 is what marks a first building.
 */
#include <vlm/sim/city/buildings.hpp>

#include <algorithm>

#include <vlm/core/log.hpp>
#include <vlm/sim/city/detail.hpp>
#include <vlm/sim/city/goods.hpp>
#include <vlm/sim/city/land.hpp>
#include <vlm/sim/city/planes.hpp>
#include <vlm/sim/city/ships.hpp>
#include <vlm/sim/currency.hpp>
#include <vlm/sim/economy.hpp>
#include <vlm/sim/transport/network.hpp>

namespace vlm::sim::city {

namespace {

using transport::Cell;

constexpr std::uint32_t material_words = 15650; // construction material per price index
constexpr int last_price_index = static_cast<int>(CityState::price_word_count) - 1;
constexpr int material_rings = 32;
constexpr std::uint32_t max_subsidiaries = Subsidiaries::capacity;
constexpr std::uint16_t max_ports = 5;

/// News that a placement brings.
namespace news {
constexpr std::int32_t first_airport = 57;
constexpr std::int32_t building_191 = 61;
constexpr std::int32_t first_landmark_178 = 102;
constexpr std::int32_t green_park = 98;
constexpr std::int32_t first_leisure_172 = 39;
constexpr std::int32_t first_pier = 131;
constexpr std::int32_t first_leisure_170 = 83;
constexpr std::int32_t first_marina = 69;
constexpr std::int32_t first_port = 132;
constexpr std::int32_t first_landmark_151 = 103;
} // namespace news

void refuse(BuildingResult& result, std::int32_t code) {
    result.code = code;
    result.message = refusal_message(code);
}

/// The network's free-area value of a block; no building stands below level 3.
int free_area(const City& city, Cell anchor, int level, int w, int h, unsigned flags, int view_level) {
    // check_building reads this 0 as ground_taken. Slopes and piers are checked by other means and
    // do not come through here, so the limit does not bind them.
    if (level <= 2) return 0;
    return city.network->area_value_if_free(anchor.x, anchor.y, level, w, h, flags, view_level);
}

constexpr unsigned no_track = 257; // no track piece on the cells, and empty space above the ground is taken
constexpr unsigned no_track_piece = 1;

std::int32_t check_removal(City& city, const BuildingRequest& request, BuildingResult& result) {
    using namespace building_code;
    const Cell anchor{result.x, result.y};
    const int level = result.level;
    const auto kind = result.kind;
    // A slope goes on even at level -1, so it is answered with a slope code instead of
    // no_building.
    if ((level >= 0 && static_cast<int>(kind) > 7) || (level < 0 && kind != BuildingKind::slope)) return no_building;
    switch (kind) {
    case BuildingKind::block:
    case BuildingKind::pieced_block:
        return building_intact(city, result.id, kind == BuildingKind::pieced_block, anchor, level) ? accepted
                                                                                                   : no_building;
    case BuildingKind::single:
        // The test goes by ground class, 128 + tool, and not by id, so the variant in the request
        // plays no part in it.
        return ground_class(city, anchor, level) == request.tool + 128 ? accepted : no_building;
    case BuildingKind::tower:
        for (const Cell cell : tower_extra_cells(city, result.id, anchor))
            if (city.network->layers.catalogue_byte(cell.x, cell.y, level) != result.id) return no_building;
        return ground_class(city, anchor, level) == ground_code::tower_site ? accepted : no_building;
    case BuildingKind::slope:
        return slope_fits(city, anchor, result.id) ? slope_building(city, anchor, level, result.id, true, false)
                                                   : slope_unfit;
    default: {
        // pier_orientation_at counts from 1 with 0 for no pier, so the stored orientation is -1
        // when the removal is refused.
        const int r = pier_orientation_at(city, kind, anchor, level);
        result.orientation = r - 1;
        return r == 0 ? no_building : accepted;
    }
    }
}

// Returns the first refusal and changes nothing on the map. The orientation of a pier is stored in
// the result on the way, since draw_building and place need it later.
std::int32_t check_building(City& city, const BuildingRequest& request, BuildingResult& result, int w, int h) {
    using namespace building_code;
    if (request.remove != 0) return check_removal(city, request, result);
    const Cell anchor{result.x, result.y};
    const int level = result.level;
    const auto kind = result.kind;
    if (is_pier(kind)) {
        if (level < 0) return no_pier_site;
        result.orientation = pier_orientation(city, anchor, level, w, h);
        return result.orientation < 0 ? no_pier_site : accepted;
    }
    if (level < 0) return no_level;
    if (kind == BuildingKind::slope)
        return slope_fits(city, anchor, result.id) ? slope_building(city, anchor, level, result.id, false, false)
                                                   : slope_unfit;
    // A value of 0 means the ground is taken and one below 0 that the area is out of range; the
    // two must be told apart to give the right code.
    const int area = free_area(city, anchor, level, w, h, no_track, request.view_level);
    if (area == 0) return ground_taken;
    if (area < 0) return area_out_of_range;
    if (kind == BuildingKind::tower) {
        const auto extra = tower_extra_cells(city, result.id, anchor);
        for (const Cell cell : extra)
            if (free_area(city, cell, level, 1, 1, no_track, request.view_level) == 0) return ground_taken;
        const int n = tower_height_limit(city, result.id);
        // The extra cells also need room above them, up to level + n - 2: a limit of 10 at level 3
        // tests levels 4 to 11. The ground level itself was tested before, with the stricter
        // flags.
        for (int above = level + 1; above <= level + n - 2; ++above)
            for (const Cell cell : extra)
                if (free_area(city, cell, above, 1, 1, no_track_piece, request.view_level) == 0) return no_tower_room;
    }
    return accepted;
}

void set_prices(City& city, GameState& state, const BuildingRequest& request, BuildingResult& result, int w, int h) {
    const int index = building_price_index(city, request);
    int word = price_word(city, index);
    int m = index >= 0 && index <= last_price_index
                ? static_cast<std::int16_t>(city.tables.u16(material_words + 2 * static_cast<std::uint32_t>(index)))
                : 0;
    // Office prices and material follow the requested storeys. Both words are cut back to 16 bits
    // after the scaling.
    if (is_tool(request.tool, BuildingTool::office)) {
        word = static_cast<std::int16_t>(tower_scale(city, request, word));
        m = static_cast<std::int16_t>(tower_scale(city, request, m));
    }
    // A negative material word would make the take below put goods down; a building needs at least one unit.
    result.material = m > 0 ? m : 1;
    // The lower bound of 1 keeps the divisions below from dividing by 0.
    const std::int32_t d =
        static_cast<std::int32_t>(std::max<std::uint32_t>(price_divisor(city.network->rules.params), 1));
    const std::int32_t price =
        word * (is_tool(request.tool, BuildingTool::port) ? port_price_factor : building_price_factor) / d;
    // A removal pays nothing for land. The call takes h before w, unlike the other calls here.
    const std::int32_t land = request.remove != 0 ? 0 : area_land_value(city, result.x, result.y, h, w) * 16 / d;
    result.land = land;
    const std::int32_t total = economy::clamp_i32(std::int64_t{price} + land);
    // filtered_cost works on building and land together. Taking the land off again keeps the two
    // parts separate, and click adds them up to the filtered total. If the filter turns a total of
    // 500 with 100 of land into 450, the price is 350 and the cost again 450.
    result.price = economy::clamp_i32(std::int64_t{city.network->filtered_cost(state, request.tool, w * h, result.level,
                                                                               request.remove != 0, total)} -
                                      land);
}

/// Sets the city's footprint words for this run; they keep their last value where the run sets none.
void set_footprint(City& city, const BuildingRequest& request, const BuildingResult& result) {
    auto& st = city.state;
    const auto store = [&](BlockSize size) {
        st.footprint_width = static_cast<std::int16_t>(size.w);
        st.footprint_height = static_cast<std::int16_t>(size.h);
    };
    if (is_pier(result.kind)) {
        if (request.remove != 0 || result.level >= 0) store(footprint_size(city, result.id, result.kind));
        return;
    }
    // Removing anything but a pier, or finding no level to build on, keeps the words of an earlier
    // run. building_tool still reads them and passes them on as w and h.
    if (request.remove != 0 || result.level < 0) return;
    if (result.kind == BuildingKind::single || result.kind == BuildingKind::tower)
        store({1, 1});
    else
        store(building_size(city, result.id));
}

// Building looks for buildable ground, or for water in the case of a pier. Removal has to hit the
// building itself, so it accepts any occupied level; a slope is the exception and is looked for
// from its ground.
int pick_for(const City& city, const BuildingRequest& request, BuildingKind kind) {
    if (request.remove != 0)
        return kind == BuildingKind::slope ? pick_build_level(city, request.x, request.ys, request.view_level)
                                           : pick_any_level(city, request.x, request.ys, request.view_level);
    return is_pier(kind) ? pick_water_level(city, request.x, request.ys, request.view_level)
                         : pick_build_level(city, request.x, request.ys, request.view_level);
}

// Means first only when asked after register_building, which raises the count. It is true again
// whenever the category is back to a single building.
bool category_holds_one(const City& city, std::uint32_t category) {
    return city.state.subsidiaries.count[category] == 1;
}

void append_news(const City& city, const BuildingResult& result, std::vector<std::int32_t>& out) {
    const int id = result.id;
    if (id == 191) out.push_back(news::building_191);
    if (id == 178 && category_holds_one(city, 14)) out.push_back(news::first_landmark_178);
    if (id >= 180 && id <= 183) out.push_back(news::green_park);
    if (id == 172 && category_holds_one(city, 2)) out.push_back(news::first_leisure_172);
    if (id == 173 && category_holds_one(city, 3)) out.push_back(news::first_pier);
    if ((id == 170 || id == 171) && category_holds_one(city, 1)) out.push_back(news::first_leisure_170);
    if (result.kind == BuildingKind::marina && category_holds_one(city, 11)) out.push_back(news::first_marina);
    if (result.kind == BuildingKind::port && city.state.port_count == 1) out.push_back(news::first_port);
}

// Parks bypass the expense category: the cost comes straight off the cash and, when building, is
// added to the park investment. Removing a park costs cash but leaves the investment as it is. A
// free run does not come here, so booked keeps its initial value.
void book(GameState& state, const BuildingRequest& request, BuildingResult& result, std::int32_t cost) {
    if (is_tool(request.tool, BuildingTool::park)) {
        state.cash = state.saturated_cash(-std::int64_t{cost});
        if (request.remove == 0) state.park_investment = state.money_plus(state.park_investment, cost);
    } else {
        economy::book_expense(state, Category::subsidiaries, cost);
    }
    result.booked = cost;
}

/// Takes the building's material from the goods piles around it; false, taking nothing, when short.
bool take_material(City& city, const BuildingRequest& request, const BuildingResult& result) {
    if (is_tool(request.tool, BuildingTool::park) && result.id >= 180 && result.id <= 184 &&
        city.network->rules.tweak_green_without_material) {
        VLM_LOG("city", debug, "building {:#04x}: no material needed (tweak.green_without_material, {} units kept)",
                result.id, result.material);
        return true;
    }
    // The call with the negated amount only asks; a result above 0 means that the piles fall
    // short. The material is taken by the second call, with the positive amount.
    if (pile_spread(city, result.x, result.y, result.level, -result.material, true, material_rings,
                    sprite_code::nothing) > 0)
        return false;
    pile_spread(city, result.x, result.y, result.level, result.material, true, material_rings, sprite_code::nothing);
    return true;
}

// The record goes first and the sprites after it, so a refusal leaves the pier standing. A port
// has no subsidiary entry and is tracked by port_count alone.
void remove_pier(City& city, GameState& state, const BuildingRequest&, BuildingResult& result) {
    auto& st = city.state;
    const Cell anchor{result.x, result.y};
    if (result.kind == BuildingKind::port) {
        if (st.port_count == 0) return refuse(result, building_code::no_port);
        --st.port_count;
    } else if (const std::int32_t code = unregister_building(city, result.id, anchor); code != 0) {
        return refuse(result, code);
    }
    const int r = pier_orientation_at(city, result.kind, anchor, result.level);
    if (r > 0) clear_pier(city, result.kind, anchor, result.level, r - 1);
    if (result.kind == BuildingKind::port) {
        // The dock lies two rows below the anchor, the same row that place uses for the port's
        // ship.
        port_removed(state, result.x, result.y + 2);
        result.effects.push_back({BuildingEffect::ships_removed, result.x, result.y + 2, -1});
    }
}

void remove_normal(City& city, GameState& state, const BuildingRequest& request, BuildingResult& result) {
    auto& st = city.state;
    const bool more_airports = city.network->rules.tweak_more_airports;
    if (is_tool(request.tool, BuildingTool::airport)) {
        // The last airport takes its planes with it through clear_planes. With two or more, one
        // can be removed only under the tweak, and only the planes side of this airport is told.
        if (st.airport_count < 2) {
            if (st.airport_count != 1) return refuse(result, building_code::no_airport);
            st.airport_count = 0;
            clear_planes(city, state);
        } else {
            if (!more_airports) return refuse(result, building_code::no_airport);
            --st.airport_count;
            planes_remove_airport(city, state, result.x, result.y);
        }
        result.effects.push_back({BuildingEffect::airport_removed, result.x, result.y, -1});
    }
    // Parks and airports have no category, so unregister_building would answer not_a_subsidiary
    // and block their removal.
    if (!is_tool(request.tool, BuildingTool::park) && !is_tool(request.tool, BuildingTool::airport))
        if (const std::int32_t code = unregister_building(city, result.id, {result.x, result.y}); code != 0)
            return refuse(result, code);
    erase_building(city, request, result);
}

// Registers before it draws, so a full subsidiary table leaves the map unchanged. The news follow
// the registration because category_holds_one reads the raised count. click has already raised
// port_count for a port.
void place(City& city, GameState& state, const BuildingRequest& request, BuildingResult& result) {
    auto& st = city.state;
    const auto& rules = city.network->rules;
    if (is_tool(request.tool, BuildingTool::airport)) {
        if (st.airport_count == 0) {
            result.news.push_back(news::first_airport);
            st.airport_count = 1;
        } else {
            if (!rules.tweak_more_airports) return refuse(result, building_code::airport_limit);
            ++st.airport_count;
        }
        planes_place(city, state, result.x, result.y);
        result.effects.push_back({BuildingEffect::airport_placed, result.x, result.y, -1});
    } else if (!is_tool(request.tool, BuildingTool::park) && result.kind != BuildingKind::port &&
               subsidiary_category(result.id) >= 0) {
        result.subsidiary = register_building(city, result.id, {result.x, result.y});
        if (result.subsidiary < 0) return refuse(result, building_code::subsidiaries_full);
    }
    draw_building(city, request, result);
    append_news(city, result, result.news);
    if (result.kind == BuildingKind::port) {
        const int direction = port_direction(result.orientation);
        const int dock_y = result.y + 2;
        // Under modern rules the lane is cleared before find_lane looks for one, so the order of
        // the two calls matters.
        if (rules.modern) clear_ship_lane(*city.network, result.x, dock_y, direction);
        // Only a ship that got a record sails; the effect says what happened.
        if (find_lane(city, result.x, dock_y, direction) >= 0 &&
            ship_add(city, state, result.x, dock_y, direction) >= 0)
            result.effects.push_back({BuildingEffect::ship_added, result.x, dock_y, direction});
    }
    if (result.id == 151 && category_holds_one(city, 13)) result.news.push_back(news::first_landmark_151);
}

} // namespace

// Several codes share a message, and a code without a row gives 0, which click and building_tool
// treat as no message.
std::uint16_t refusal_message(int code) {
    namespace c = building_code;
    namespace m = building_message;
    struct Row {
        std::int32_t code;
        std::uint16_t message;
    };
    // clang-format off
    //                  code                         message
    static constexpr Row rows[] = {
        {c::no_pier_site,           m::no_pier_site},
        {-2,                        m::not_there},
        {c::subsidiary_not_removed, m::subsidiary_not_removed},
        {c::ground_taken,           m::ground_taken},
        {-5,                        m::not_there},
        {c::no_level,               m::ground_taken},
        {c::no_building,            m::not_there},
        {-8,                        m::not_a_subsidiary},
        {c::not_a_subsidiary,       m::not_a_subsidiary},
        {c::slope_unfit,            m::slope_unfit},
        {c::subsidiaries_full,      m::subsidiaries_full},
        {c::slope_incomplete,       m::not_there},
        {c::slope_taken,            m::ground_taken},
        {c::airport_limit,          m::airport_limit},
        {c::port_limit,             m::port_limit},
        {c::no_tower_room,          m::no_tower_room},
        {c::reserved,               m::ground_taken},
        {c::reserve_not_own_land,   m::ground_taken},
        {c::reserve_kind,           m::ground_taken},
    };
    // clang-format on
    for (const Row& row : rows)
        if (row.code == code) return row.message;
    return 0;
}

// The office comes first because it steps by group as well: group 2, variant 3 adds 13 to the
// tool's base. Tools outside factory to land have a single price, at the base itself.
int building_price_index(const City& city, const BuildingRequest& request) {
    int index = city.network->tables.price_index(request.tool, 0);
    if (is_tool(request.tool, BuildingTool::office))
        index += 5 * request.group + request.variant;
    else if (request.tool >= static_cast<int>(BuildingTool::factory) &&
             request.tool <= static_cast<int>(BuildingTool::land))
        index += request.variant;
    return index;
}

int price_word(const City& city, int index) {
    if (index < 0 || index > last_price_index) {
        VLM_LOG("city", error, "building tool: price word {} outside 0..{}", index, last_price_index);
        return 0;
    }
    const auto& words = city.state.price_words;
    // One nonzero word makes the city's own list valid as a whole, so a 0 in it then counts as a
    // price of 0. Only a list of nothing but zeros falls back to the table.
    if (std::any_of(words.begin(), words.end(), [](std::int16_t w) { return w != 0; }))
        return words[static_cast<std::size_t>(index)];
    return static_cast<std::int16_t>(
        city.tables.u16(CityState::price_words_begin + 2 * static_cast<std::uint32_t>(index)));
}

// Scales a value by storeys over the height limit: 10 storeys of a limit of 20 turn 300 into 10 *
// 4 * 300 / 80 = 150. The product is formed in 64 bits, and the quotient is cut towards 0. Storeys
// of 0 or less mean the default count.
int tower_scale(const City& city, const BuildingRequest& request, int value) {
    const int s = 5 * request.group + request.variant;
    const int limit = tower_height_limit(city, s + 152);
    if (limit == 0) {
        VLM_LOG("city", error, "building tool: tower {} has height limit 0", s);
        return 0;
    }
    const std::int64_t storeys = request.storeys > 0 ? request.storeys : office_default_storeys(city, s);
    return static_cast<int>(storeys * 4 * value / (std::int64_t{limit} * 4));
}

bool several_airports(const City& city) {
    return city.state.airport_count > 1;
}

bool ports_beyond_five(const City& city, const GameState& state) {
    if (city.state.port_count > max_ports || state.ships.ship_current >= 5) return true;
    const auto& records = state.ships.records;
    // The minimum stops the start at the end of a list with fewer than five records; only records
    // from index 5 on are searched.
    return std::any_of(records.begin() + std::min<std::ptrdiff_t>(5, std::ssize(records)), records.end(),
                       [](const ShipRecord& r) { return r.in_use != 0; });
}

// An id without category gives 0, which is also a possible entry number, so place asks for the
// category first. A negative result means that no entry could be had. The coordinates are stored
// as bytes, and unregister_building compares them in the same form.
std::int32_t register_building(City& city, int id, Cell anchor) {
    const std::int32_t category = subsidiary_category(id);
    if (category < 0) return 0;
    auto& table = city.state.subsidiaries;
    const std::int32_t entry = table.alloc(static_cast<std::uint32_t>(category), static_cast<std::uint8_t>(anchor.x),
                                           static_cast<std::uint8_t>(anchor.y));
    if (entry < 0) return -1;
    table.this_year[static_cast<std::size_t>(entry)] = 2;
    table.last_year[static_cast<std::size_t>(entry)] = 100;
    return entry;
}

// Entries of a category lie in one run from first_of, so only count[c] places are searched. The
// building is identified by category and anchor alone. remove takes the position n within the
// category, not the table index e. The answer 0 means success.
std::int32_t unregister_building(City& city, int id, Cell anchor) {
    const std::int32_t category = subsidiary_category(id);
    if (category < 0) return building_code::not_a_subsidiary;
    auto& table = city.state.subsidiaries;
    const auto c = static_cast<std::uint32_t>(category);
    const std::uint32_t first = table.first_of(c);
    for (std::uint32_t n = 0; n < table.count[c]; ++n) {
        const std::uint32_t e = first + n;
        if (e >= Subsidiaries::capacity) break;
        if (table.x[e] == static_cast<std::uint8_t>(anchor.x) && table.y[e] == static_cast<std::uint8_t>(anchor.y))
            return table.remove(c, n, city.network->layers) ? 0 : building_code::subsidiary_not_removed;
    }
    return building_code::not_a_subsidiary;
}

// Money and the layer capacity are tested before anything changes. A cost equal to the cash is
// accepted, since only a balance below 0 stops the click. A free run skips the money test, the
// material and the booking, but not the capacity or the limits on ports and subsidiaries.
void click(City& city, GameState& state, const BuildingRequest& request, bool free, BuildingResult& result, int w,
           int h) {
    const std::int32_t cost = economy::clamp_i32(std::int64_t{result.price} + result.land);
    if (!free && state.cash - cost < 0) {
        result.no_money = 1;
        return;
    }
    if (city.network->layers.over_original_capacity(w, h)) {
        result.message = building_message::catalogue_full;
        return;
    }
    // Set before the limits and the material are tested, so it does not prove that a building was
    // placed; code and message have to be read as well.
    result.applied = 1;
    if (request.remove == 0) {
        auto& st = city.state;
        const bool port = result.kind == BuildingKind::port;
        if (port) {
            if (st.port_count >= max_ports && !city.network->rules.tweak_more_ports)
                return refuse(result, building_code::port_limit);
            // Counted before place runs, because append_news announces the first port when the
            // count is 1. If the material then falls short, the count is taken back below.
            ++st.port_count;
        } else if (subsidiary_category(result.id) >= 0 && st.subsidiaries.count_all() >= max_subsidiaries) {
            return refuse(result, building_code::subsidiaries_full);
        }
        if (!free) {
            // Material comes before money, so a shortage leaves the cash untouched.
            if (!take_material(city, request, result)) {
                result.message = building_message::material_short;
                if (port) --st.port_count;
                return;
            }
            book(state, request, result, cost);
        }
        return place(city, state, request, result);
    }
    if (!free) book(state, request, result, cost);
    if (is_pier(result.kind)) return remove_pier(city, state, request, result);
    remove_normal(city, state, request, result);
}

// With apply false the call is a quote: it fills in level, code and prices and leaves the
// buildings and the cash alone. Even then it stores the footprint words in the city. A refusal
// returns before the prices are set.
BuildingResult building_tool(City& city, GameState& state, const BuildingRequest& request, bool free, bool apply) {
    BuildingResult result;
    const Building building = building_of(city, request.tool, request.variant, request.group);
    result.id = building.id;
    result.kind = building.kind;
    if (building.kind == BuildingKind::none) {
        VLM_LOG("city", error, "building tool: tool {} variant {} group {} has no building", request.tool,
                request.variant, request.group);
        result.code = building_code::no_building;
        return result;
    }
    const int level = pick_for(city, request, building.kind);
    result.level = level;
    result.x = request.x;
    // Turns the view position into the map row: ys 40 at level 3 is row 46. Without a level the
    // row is ys - 2, and the checks below deal with level -1.
    result.y = request.ys + 2 * level;
    set_footprint(city, request, result);
    const int w = city.state.footprint_width;
    const int h = city.state.footprint_height;

    if (const std::int32_t code = check_building(city, request, result, w, h); code != 0) {
        refuse(result, code);
        VLM_LOG("city", debug, "building tool {} variant {} at ({}, {}) L{}: refused with {}", request.tool,
                request.variant, result.x, result.y, level, code);
        return result;
    }

    int reservation = -1;
    // Reservations bind building on land only; removals and piers pass without a look at them.
    if (request.remove == 0 && !is_pier(building.kind) && !city.state.reservations.empty()) {
        const Cell anchor{result.x, result.y};
        const auto cells = building_cells(city, building.id, building.kind, anchor);
        reservation = reservation_overlapping(city, cells, level);
        if (reservation >= 0) {
            const Reservation& r = city.state.reservations[static_cast<std::size_t>(reservation)];
            // A reserved place may be built on only by the building it is kept for: same tool,
            // variant, group and level, with the anchor on one of the reserved cells. It need not
            // be the reservation's own anchor.
            const bool matches = r.tool == request.tool && r.variant == request.variant && r.group == request.group &&
                                 r.level == level && std::find(r.cells.begin(), r.cells.end(), anchor) != r.cells.end();
            if (!matches) {
                refuse(result, building_code::reserved);
                return result;
            }
        }
    }

    result.accepted = 1;
    set_prices(city, state, request, result, w, h);
    if (!apply) return result;

    click(city, state, request, free, result, w, h);
    // The reservation is used up only when the click went through; a refusal, a message or a lack
    // of money keeps it for the next try.
    if (reservation >= 0 && result.code == 0 && result.message == 0 && result.no_money == 0) {
        city.state.reservations.erase(static_cast<std::size_t>(reservation));
    }
    VLM_LOG("city", debug, "building tool {} variant {} {} id {:#04x} at ({}, {}) L{}: code {}, booked {}, news {}",
            request.tool, request.variant, request.remove != 0 ? "remove" : "build", result.id, result.x, result.y,
            level, result.code, result.booked, result.news.size());
    return result;
}

} // namespace vlm::sim::city
